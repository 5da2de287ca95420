// The volume cut (command 32807, template 238): a tetrahedral copy of the
// current dataset cut again and again, by a plane (pitch, yaw, distance)
// or by a value of one of its fields, keeping one side each time. The
// working mesh W is shown by a boundary display (kind 19, the first display
// of W) and the cut to come by a preview (kind 15 plane or kind 16
// isosurface, the second); the mesh before the last cut U is kept for one
// Undo. The dialog also measures the volume of W (ComputeMeshVolume) with
// running totals. On OK W stays as a new dataset; on Cancel it is freed.
//
// Failures never lose W: a cut whose value buffer or clipping cannot be
// had reports that failure with W as it was (and U kept when the buffer
// was refused).
#pragma once

#include <string>

#include "platform/ui/core/dialog.h"

struct Dataset;
struct DisplayRecord;
struct Field;
struct Shader;

class CVolumeCutDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 238;
  enum : int {
    kIdcName = 1625,
    kIdcModePlane = 1638,
    kIdcModeValue = 1639,
    kIdcPitch = 1326,
    kIdcYaw = 1327,
    kIdcDistance = 1328,
    kIdcPitchBar = 1642,
    kIdcYawBar = 1165,
    kIdcDistanceBar = 1166,
    kIdcPlaneKeepFront = 1640,
    kIdcPlaneKeepBack = 1641,
    kIdcValueField = 1643,
    kIdcThreshold = 1329,
    kIdcThresholdBar = 1644,
    kIdcLow = 1645,
    kIdcHigh = 1646,
    kIdcValueKeepAbove = 1647,
    kIdcValueKeepBelow = 1648,
    kIdcColorField = 1619,
    kIdcShader = 1620,
    kIdcEditShader = 1621,
    kIdcCut = 1622,
    kIdcUndo = 1623,
    kIdcReset = 1624,
    kIdcLevel = 1626,
    kIdcLevelButton = 1627,
    kIdcWeighting = 1628,
    kIdcComputeVolume = 1629,
    kIdcAdd = 1630,
    kIdcSubtract = 1631,
    kIdcClearTotals = 1632,
    kIdcVolume = 1633,
    kIdcTotalVolume = 1634,
    kIdcWeightField = 1635,
    kIdcWeighted = 1636,
    kIdcTotalWeighted = 1637,
    kIdcVolumeUnit = 1660,
    kIdcTotalUnit = 1661,
    kIdcWeightedUnit = 1662,
    kIdcTotalWeightedUnit = 1663,
  };

  CVolumeCutDlg();
  ~CVolumeCutDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnHScroll(int code, int position, quandor::ui::Control* bar) override;

  // Set by the command.
  int m_sourceType = -1;
  Dataset* m_gridSource = nullptr;
  Dataset* m_meshSource = nullptr;
  Dataset* m_mesh = nullptr;      // W
  Dataset* m_undoMesh = nullptr;  // U
  DisplayRecord* m_boundary = nullptr;
  DisplayRecord* m_preview = nullptr;

  int m_mode = 0;  // 0 plane, 1 value
  double m_pitch = 0.0, m_yaw = 0.0, m_distance = 0.0;
  int m_pitchPos = 0, m_yawPos = 0, m_distancePos = 0;
  int m_valueField = 0;
  std::string m_valueName;
  double m_threshold = 0.0;
  int m_thresholdPos = 0;
  int m_keepSide = 1;  // 1: keep the values at or above the cut value
  int m_planeSide = 0, m_valueSide = 0;  // radio groups: 0 means keep side 1
  int m_colorField = 0;
  std::string m_colorName;
  Shader* m_shaderHead = nullptr;
  Shader* m_shader = nullptr;   // the chosen list shader
  Shader* m_ownCopy = nullptr;  // a duplicate whose copy_of is m_shader
  int m_hasOwnCopy = 0, m_copyEdited = 0;
  std::string m_shaderName;
  int m_level = 1;
  double m_cutValue = 0.0;
  std::string m_datasetName;

  // The volume measurement.
  int m_weighting = 0;
  int m_weightField = 0;
  std::string m_weightName;
  double m_volume = 0.0, m_weighted = 0.0, m_totalVolume = 0.0, m_totalWeighted = 0.0;
  std::string m_volumeText, m_weightedText, m_totalText, m_totalWeightedText;
  std::string m_volumeUnit, m_weightedUnit, m_totalUnit, m_totalWeightedUnit;
  int m_headerDue = 1;

  void UpdateCutPlanePreview();
  void UpdateCutValuePreview();
  void SetCutThresholdControls(double low, double high, double threshold);
  void SetCutPlaneSliders();
  void ShowCutModeControls();
  void ResetVolumeCut();
  void EnableCutWeightControls();
  void WriteCutVolumeReport(int precision);

  void OnCut();
  void OnUndo();
  void OnModeChanged();
  void OnPlaneSide();
  void OnValueSide();
  void OnValueFieldChanged();
  void OnColorFieldChanged();
  void OnShaderChanged();
  void OnEditShader();
  void OnLevelEdited();
  void OnLevelButton();
  void OnPlaneEdited(int id);
  void OnThresholdEdited();
  void OnWeightingSwitch();
  void OnWeightFieldChanged();
  void OnComputeVolume();
  void OnAddVolume();
  void OnSubtractVolume();
  void OnClearVolumeTotals();

 private:
  Field* field_at(int index) const;
  void ValueRange(double* low, double* high) const;
  bool MakePreview();
  void DropPreview();
  bool MakeBoundary();
  void EraseDisplay(DisplayRecord* d);
  void DrawPreviewUnderEdit();
  void SetLevel(int level);
  void InitVolumeMeasurement();
  void FormatResultTexts();
  bool TakeNewMesh(Dataset* mesh);
};

// Index of `field` among the dataset's slots; 0 when it is not there.
int FieldIndexOf(const Dataset* dataset, const Field* field);
// Renames the dataset to its name without the last character followed by
// the first n = 1, 2, ... that no other dataset of the workspace bears.
void UniqueDatasetName(Dataset* dataset);
// The command.
void OnVolumeCut();
