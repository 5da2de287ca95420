/*
 * Shows and edits the index order and axis reversals of a structured grid's geometry and of one
 * field's values. TakeCurrentDataset loads grid_ and field_ from the workspace's current dataset.
 * The click handlers for rows and reversals change the data at once, then call ShowGeometry or
 * ShowValues, which set the buttons again from the stored orientation bytes. The buttons thus hold
 * no state of their own, and a null grid_ or field_ is what turns a side off. Views are redrawn on
 * the Redraw button or OK.
 */
#include "analysis/ui/axis_order_dialog.h"

#include <string>

#include "analysis/ops/axis_order.h"
#include "dialog_kit/dialog_combos.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

// The position in this array is the object number kept in object_ and used as index into
// grid_->orientation, so position 3 must stay the whole grid.
constexpr int kObjectIds[4] = {CAxisOrderDlg::kObjectX, CAxisOrderDlg::kObjectY, CAxisOrderDlg::kObjectZ,
                               CAxisOrderDlg::kObjectGrid};

}  // namespace

CAxisOrderDlg::CAxisOrderDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kDataset, ui::Notify::SelChange, [this] { OnDatasetSelected(); });
  on(kField, ui::Notify::SelChange, [this] { OnFieldSelected(); });
  for (int o = 0; o < 4; ++o) on(kObjectIds[o], ui::Notify::Clicked, [this, o] { OnGeometryObject(o); });
  for (int k = 0; k < 3; ++k) {
    on(kGeometryReverse[k], ui::Notify::Clicked, [this, k] { OnGeometryReverse(k); });
    on(kValueReverse[k], ui::Notify::Clicked, [this, k] { OnValueReverse(k); });
  }
  for (int r = 0; r < 6; ++r) {
    on(kGeometryRows[r], ui::Notify::Clicked, [this, r] { OnGeometryRow(r); });
    on(kValueRows[r], ui::Notify::Clicked, [this, r] { OnValueRow(r); });
  }
  on(kRedraw, ui::Notify::Clicked, [this] {
    quandor::views::redraw_changed();
    std::string text;
    LoadMessageString(28533, text);
    SetDlgItemText(ui::kIdCancel, text);
  });
}

bool CAxisOrderDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  int status = 0;
  FillDatasetCombo(GetDlgItem(kDataset), &status);
  TakeCurrentDataset();
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CAxisOrderDlg::TakeCurrentDataset() {
  int status = 0;
  dataset_ = nullptr;
  VMget_current_dataset(&dataset_, &status);
  // The static_cast below checks nothing at run time, so the type is tested on both the dataset
  // and its grid first.
  const bool structured = dataset_ && dataset_->type == kGridStructured && dataset_->grid &&
                          dataset_->grid->type == kGridStructured;
  grid_ = structured ? static_cast<StructuredGrid*>(dataset_->grid) : nullptr;
  field_ = nullptr;
  if (structured) {
    FillFieldComboCurrent(GetDlgItem(kField), dataset_);
    GetSelectedFieldEx(GetDlgItem(kField), 0, &field_);
  }
  object_ = kAxisObjectGrid;
  // Without a structured grid both sides stay disabled.
  for (int id : kObjectIds) EnableDlgItem(id, grid_ != nullptr);
  EnableDlgItem(kField, grid_ != nullptr);
  ShowGeometry();
  ShowValues();
}

void CAxisOrderDlg::ShowGeometry() {
  const AxisEnableMasks masks = GeometryEnableMasks(grid_, object_);
  const std::uint8_t state = grid_ ? grid_->orientation[object_] : 0;
  for (int o = 0; o < 4; ++o) CheckDlgButton(kObjectIds[o], grid_ && o == object_ ? 1 : 0);
  for (int k = 0; k < 3; ++k) {
    // Bits 3 to 5 of an orientation byte hold the reversals of axes 0 to 2, and the low three bits
    // hold the row. A state of 20 (16 + 4) checks the reversal of axis 1 and row 4; a low value of
    // 6 or 7 would check no row.
    CheckDlgButton(kGeometryReverse[k], (state >> (3 + k)) & 1);
    EnableDlgItem(kGeometryReverse[k], (masks.reversals >> k) & 1);
  }
  for (int r = 0; r < 6; ++r) {
    CheckDlgButton(kGeometryRows[r], grid_ && (state & 7) == r ? 1 : 0);
    EnableDlgItem(kGeometryRows[r], (masks.rows >> r) & 1);
  }
}

void CAxisOrderDlg::ShowValues() {
  const bool on = grid_ && field_;
  const std::uint8_t state = on ? field_->orientation : 0;
  for (int k = 0; k < 3; ++k) {
    CheckDlgButton(kValueReverse[k], (state >> (3 + k)) & 1);
    EnableDlgItem(kValueReverse[k], on);
  }
  for (int r = 0; r < 6; ++r) {
    CheckDlgButton(kValueRows[r], on && (state & 7) == r ? 1 : 0);
    EnableDlgItem(kValueRows[r], on);
  }
}

void CAxisOrderDlg::OnDatasetSelected() {
  Dataset* dataset = nullptr;
  int status = 0;
  GetSelectedDataset(GetDlgItem(kDataset), &dataset, &status);
  if (!dataset) return;
  VMset_current_dataset(dataset, &status);
  // Loading again from the workspace also refills the field list and puts object_ back to the
  // whole grid.
  TakeCurrentDataset();
}

void CAxisOrderDlg::OnGeometryObject(int object) {
  if (!grid_) return;
  object_ = object;
  ShowGeometry();
}

void CAxisOrderDlg::OnFieldSelected() {
  Field* f = nullptr;
  if (GetSelectedFieldEx(GetDlgItem(kField), 0, &f)) field_ = f;
  ShowValues();
}

void CAxisOrderDlg::OnGeometryReverse(int axis) {
  if (grid_) ReverseGeometryAxis(grid_, object_, axis);
  // The buttons are set from the stored state even when nothing was changed, so a click cannot
  // leave them out of step with the grid.
  ShowGeometry();
}

void CAxisOrderDlg::OnGeometryRow(int row) {
  if (grid_) ChooseGeometryRow(grid_, object_, row);
  ShowGeometry();
}

void CAxisOrderDlg::OnValueReverse(int axis) {
  if (grid_ && field_) ReverseValueAxis(field_, axis);
  ShowValues();
}

void CAxisOrderDlg::OnValueRow(int row) {
  // ShowValues follows in the failing case too and puts the radio buttons back to the unchanged
  // order.
  if (grid_ && field_ && ChooseValueRow(field_, row) == kStatusNoMemory) ShowMessage(kStatusNoMemory, kShowMessageBox, 0, "%s", "");
  ShowValues();
}

void CAxisOrderDlg::OnOK() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
  quandor::views::redraw_changed();
}

void CAxisOrderDlg::OnCancel() {
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}
