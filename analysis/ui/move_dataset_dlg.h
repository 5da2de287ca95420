// The move tool (template 229): a modeless window that moves the current
// dataset in the scene by a distance typed in working units or dragged in
// a view, keeping every applied step on an undo list. A grid-outline
// display of the dataset previews the drag while live preview is on.
#pragma once

#include <string>

#include "analysis/ops/transform.h"
#include "analysis/ui/transform_tool.h"

class CMoveDatasetDlg : public CTransformToolDlg {
 public:
  static constexpr int IDD = 229;
  enum : int { kDx = 1552, kDy = 1553, kDz = 1554, kUnitX = 1577, kUnitY = 1578, kUnitZ = 1579 };

  explicit CMoveDatasetDlg(quandor::ui::Window* owner);
  ~CMoveDatasetDlg() override;

  void DoDataExchange(quandor::ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;

  int TakeCurrentDataset() override;
  // Reads dx, dy, dz from the edits (working units) into storage units.
  // Text the number exchange refuses runs Undo on a focus change; a point
  // the unit conversion refuses keeps the previous values and shows why.
  // False when the values could not be read.
  bool ReadValues(bool kill_focus) override;
  void Apply() override;
  void Undo() override;
  void OnViewPress(int x, int y) override;
  void OnViewDrag(int x, int y, int press_x, int press_y) override;
  void OnViewRelease(int x, int y, int press_x, int press_y) override;
  void ShowValues();

  Dataset* dataset() const { return session_.dataset; }
  const CMoveUndoRecord& values() const { return values_; }
  std::size_t undo_count() const { return session_.undo.size(); }

 private:
  void Close(bool apply);
  // True when the values keep the dataset within the views' reach;
  // otherwise says which moves do, and nothing is applied.
  bool WithinReach();

  MoveSession session_;
  CMoveUndoRecord values_;
  // What the edits hold as plain numbers (working units) for the exchange.
  double typed_[3] = {0, 0, 0};
  std::string units_[3];
  std::string shown_[3];  // the value texts last written
};
