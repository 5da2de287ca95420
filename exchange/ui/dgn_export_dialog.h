// The design-file export dialog (template 208). It owns the design-file
// capture (exchange/design/reference/reference_capture.h) that receives the captured
// primitives while ExportCaptureMode is 1; its capture operations are thin
// entries to it.
//
// It chooses the output file (an existing one is extended, Yes, or
// replaced, No), which display kinds are written as outlines and as filled
// shapes, which layers and which view take part, the design-file level of
// the written elements and whether the vertical exaggeration is kept, and
// estimates the size of the export by drawing the chosen displays in its
// estimating state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "display/display_kinds.h"
#include "display/graphics_cache.h"
#include "exchange/design/reference/reference_capture.h"
#include "exchange/design/reference/reference_export.h"
#include "platform/ui/core/dialog.h"

class CDgnExportDlg : public quandor::ui::Dialog, public CadCaptureSink {
 public:
  static constexpr int IDD = 208;
  enum : int {
    kIdcKeepExaggeration = 1133,
    kIdcFile = 1287,
    kIdcOneView = 1091,
    kIdcChosenLayers = 1167,
    kIdcLayerText = 1667,
    kIdcViewList = 1138,
    kIdcLevelText = 1666,
    kIdcLayers = 1665,
    kIdcLevel = 1036,
    kIdcBrowse = 1019,
    kIdcAllShapesOn = 1030,
    kIdcAllFilledOn = 1031,
    kIdcAllShapesOff = 1032,
    kIdcAllFilledOff = 1033,
    kIdcEstimate = 1034,
    kIdcOk = 1688,
  };
  static constexpr int kKinds = kDisplayKindCount;

  explicit CDgnExportDlg(quandor::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;  // the Enter key: nothing
  void OnCancel() override;

  void OnAllShapesOn();
  void OnAllFilledOn();
  void OnAllShapesOff();
  void OnAllFilledOff();
  void OnLayerCheck();
  void OnViewCheck();
  void OnEstimateSize();
  void OnFileKillFocus();
  void OnBrowse();
  void OnLayers();
  void OnLevel();
  void OnOkButton();

  // The capture operations: entries to m_capture.
  void SetCaptureFlags(int shape_flag, int filled_flag);
  void CaptureTriangles(const StripCapture& strip, int has_normals, int has_colors) override;
  void CaptureLineString(const LineCapture& lines, int has_colors) override;

  // The check boxes of a kind's shape and filled-shape flags (0 none).
  static int ShapeBox(int kind);
  static int FilledBox(int kind);

  // ---- members -------------------------------------------------------------
  DesignExportCapture m_capture;  // what the export and the estimate capture into
  std::uint16_t m_layerMask[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::string m_pathToWrite;
  std::string m_targetPath;  // the existing file extended; "" written in place
  int m_keepExaggeration = 0;
  int m_shape[kKinds] = {};   // per display kind
  int m_filled[kKinds] = {};  // per display kind
  int m_viewIndex = -1;       // -1: all views
  int m_level = 0;
  // The blocks of the last estimate (what message 28545 showed).
  long long m_lastBlocks = 0;

 private:
  void SetAll(int* flags, int value);
  void TakeFile(const std::string& text);
};

// The flags of a display kind for `exporter`: 1 when either is set (both 0
// for kinds whose row has no export boxes: 1, 12, 14 to 18).
int GetExportKindFlags(const CDgnExportDlg* exporter, int kind, int* shape_flag, int* filled_flag);
