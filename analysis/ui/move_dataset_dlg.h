// The move tool (template 229): a modeless window that moves the current
// dataset in the scene by a distance typed in working units or dragged in
// a view, keeping every applied step on an undo list. A grid-outline
// display of the dataset previews the drag while live preview is on.
#pragma once

#include <functional>
#include <string>

#include "analysis/ops/transform.h"
#include "platform/ui/core/dialog.h"

struct Dataset;
struct DisplayRecord;

// What the transform tools tell the main frame (the application installs
// them): the tool whose window closed (template id), and that the frame's
// click modes (re-centre, light) end while a tool is open.
struct TransformToolServices {
  std::function<void(int template_id)> tool_closed;
  std::function<void()> click_modes_off;
};
TransformToolServices& TransformTools();

class CMoveDatasetDlg : public quandor::ui::Dialog {
 public:
  static constexpr int IDD = 229;
  enum : int {
    kDataset = 1170, kDx = 1552, kDy = 1553, kDz = 1554, kUnitX = 1577, kUnitY = 1578, kUnitZ = 1579,
    kLive = 1007, kApply = 3, kUndo = 1357,
  };

  explicit CMoveDatasetDlg(quandor::ui::Window* owner);
  ~CMoveDatasetDlg() override;

  bool Create();
  bool OnInitDialog() override;
  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  long OnMessage(const quandor::ui::Message& message) override;
  void OnOK() override;
  void OnCancel() override;
  void PostNcDestroy() override { delete this; }

  // Takes the current dataset: 1, or 0 without one (status 28106).
  int TakeCurrentDataset();
  // Reads dx, dy, dz from the edits (working units) into storage units.
  // Text the number exchange refuses runs Undo on a focus change; a point
  // the unit conversion refuses keeps the previous values and shows why.
  void ReadValues(bool kill_focus);
  void Apply();
  void Undo();
  void OnDatasetSelected();
  void OnViewPress();
  void OnViewDrag(int x, int y, int press_x, int press_y);
  void OnViewRelease(int x, int y, int press_x, int press_y);
  void ShowValues();

  Dataset* dataset() const { return session_.dataset; }
  DisplayRecord* preview() const { return preview_; }
  const CMoveUndoRecord& values() const { return values_; }
  std::size_t undo_count() const { return session_.undo.size(); }

 private:
  void AfterChange();
  void FreePreview();
  void Close(bool apply);

  quandor::ui::Window* owner_;
  MoveSession session_;
  CMoveUndoRecord values_;
  // What the edits hold as plain numbers (working units) for the exchange.
  float typed_[3] = {0, 0, 0};
  DisplayRecord* preview_ = nullptr;
  int live_ = 0;
  std::string units_[3];
  std::string shown_[3];  // the value texts last written
};
