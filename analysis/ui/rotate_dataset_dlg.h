// The rotate tool (template 230): a modeless window that turns the current
// dataset about the centre of its grid box around one coordinate axis, by
// an angle typed in degrees or dragged around the press point in a view,
// keeping every applied step on an undo list.
#pragma once

#include <string>

#include "analysis/ops/transform.h"
#include "analysis/ui/transform_tool.h"

class CRotateDatasetDlg : public CTransformToolDlg {
 public:
  static constexpr int IDD = 230;
  enum : int { kAngleX = 1549, kAngleY = 1550, kAngleZ = 1551, kAxisX = 1664, kAxisY = 1665, kAxisZ = 1666 };

  explicit CRotateDatasetDlg(quandor::ui::Window* owner);
  ~CRotateDatasetDlg() override;

  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  int TakeCurrentDataset() override;
  // Reads the angles, the axis and live. Unreadable text runs Undo on a
  // focus change. False when the values could not be read.
  bool ReadValues(bool kill_focus) override;
  void Apply() override;
  void Undo() override;
  void OnAxisChosen();
  void OnEditFocused(int axis);
  void OnViewPress(int x, int y) override;
  // Q = (x, y) the current point, P = (press_x, press_y) the press point.
  void OnViewDrag(int x, int y, int press_x, int press_y) override;
  void OnViewRelease(int x, int y, int press_x, int press_y) override;
  void ShowValues();

  Dataset* dataset() const { return session_.dataset; }
  const CRotateUndoRecord& values() const { return values_; }
  std::size_t undo_count() const { return session_.undo.size(); }

 private:
  void Close(bool apply);
  // Records the shown values as a step and turns the dataset by them.
  void ApplyValues();
  // Only the angle edit of `axis` takes input.
  void EnableAngleEdit(int axis);
  // The selected axis's angle alone (the other two 0).
  void KeepOnlyAxis(int axis);

  RotateSession session_;
  CRotateUndoRecord values_;
  float typed_[3] = {0, 0, 0};
  int axis_ = 0;
  int press_x_ = 0;
  bool pressed_ = false;
  std::string shown_[3];  // the angle texts last written
};
