// The scale tool (template 231): a modeless window that scales the current
// dataset about the centre of its grid box by a percentage per axis, typed
// or dragged sideways in a view (one axis at a time), keeping every
// applied step on an undo list.
#pragma once

#include "analysis/ops/transform.h"
#include "analysis/ui/transform_tool.h"

class CScaleDatasetDlg : public CTransformToolDlg {
 public:
  static constexpr int IDD = 231;
  enum : int { kX = 1555, kY = 1556, kZ = 1374, kAxisX = 1664, kAxisY = 1665, kAxisZ = 1666 };
  // The message shown when a percentage of 0 is typed.
  static constexpr int kZeroPercentText = 28703;

  explicit CScaleDatasetDlg(quandor::ui::Window* owner);
  ~CScaleDatasetDlg() override;

  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  int TakeCurrentDataset() override;
  // Reads the percentages, the axis and live. Unreadable text runs Undo on
  // a focus change; a percentage of 0 is refused with a message and the
  // last value stays. False when the values could not be read.
  bool ReadValues(bool kill_focus) override;
  void Apply() override;
  void Undo() override;
  void OnAxisChosen();
  void OnEditFocused(int axis);
  void OnViewPress(int x, int y) override;
  void OnViewDrag(int x, int y, int press_x, int press_y) override;
  void OnViewRelease(int x, int y, int press_x, int press_y) override;
  void ShowValues();

  Dataset* dataset() const { return session_.dataset; }
  const CScaleUndoRecord& values() const { return values_; }
  int axis() const { return axis_; }
  std::size_t undo_count() const { return session_.undo.size(); }

 private:
  void Close(bool apply);
  // Records the shown values as a step and scales the dataset by them.
  void ApplyValues();
  void EnableAxes(bool on);

  ScaleSession session_;
  CScaleUndoRecord values_;
  float typed_[3] = {100, 100, 100};
  int axis_ = 0;  // 0 x, 1 y, 2 z; -1 after an Undo
};
