/*
 * Turns typed or dragged angles into rotation steps on the current dataset. Edits and radios pass
 * through typed_ and axis_ into values_, the record that ApplyValues hands to ApplyRotate. A drag
 * writes values_ directly and puts a preview into the grid matrix, and the release makes it a
 * step. TakeCurrentDataset has to succeed first, since the session holds the dataset, its saved
 * matrix, the undo list and the pending flag that tells OK whether anything is left to apply.
 */
#include "analysis/ui/rotate_dataset_dlg.h"

#include "dialog_kit/dialog_helpers.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/workspace.h"
#include "platform/ui/core/data_exchange.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kRotateEdits[3] = {CRotateDatasetDlg::kAngleX, CRotateDatasetDlg::kAngleY, CRotateDatasetDlg::kAngleZ};
constexpr int kRotateAxes[3] = {CRotateDatasetDlg::kAxisX, CRotateDatasetDlg::kAxisY, CRotateDatasetDlg::kAxisZ};

// Maps an axis outside 0 to 2 to x, so the result can index the three-element arrays; -1 and 3
// both give 0.
int valid_axis(int axis) { return axis < 0 || axis > 2 ? 0 : axis; }

}  // namespace

CRotateDatasetDlg::CRotateDatasetDlg(ui::Window* owner)
    : CTransformToolDlg(IDD, owner, {UM_ROTATE_DATASET_DOWN, UM_ROTATE_DATASET_DRAG, UM_ROTATE_DATASET_UP}) {
  for (int a = 0; a < 3; ++a) {
    on(kRotateEdits[a], ui::Notify::KillFocus, [this] { ReadValues(true); });
    on(kRotateEdits[a], ui::Notify::SetFocus, [this, a] { OnEditFocused(a); });
    on(kRotateAxes[a], ui::Notify::Clicked, [this] { OnAxisChosen(); });
  }
}

CRotateDatasetDlg::~CRotateDatasetDlg() = default;

void CRotateDatasetDlg::DoDataExchange(ui::DataExchange& dx) {
  for (int a = 0; a < 3; ++a) {
    if (dx.save()) {
      ui::exchange_text(dx, kRotateEdits[a], typed_[a]);
    } else {
      // Angles show with the Precision preference, trailing zeros removed.
      SetDlgItemFloat(this, kRotateEdits[a], typed_[a]);
      // Read back from the control rather than formatted separately, so ReadValues compares with
      // exactly what the edit holds.
      shown_[a] = GetDlgItemText(kRotateEdits[a]);
    }
  }
  ui::exchange_radio(dx, kAxisX, axis_);
  ui::exchange_check(dx, kLive, live_);
}

void CRotateDatasetDlg::ShowValues() {
  for (int a = 0; a < 3; ++a) typed_[a] = values_.angle[a];
  axis_ = valid_axis(values_.axis);
  UpdateData(false);
}

void CRotateDatasetDlg::EnableAngleEdit(int axis) {
  for (int a = 0; a < 3; ++a) EnableDlgItem(kRotateEdits[a], a == axis);
}

// The axis is brought into range before the loop compares with it. Angles (30, 0, 45) with axis 2
// become (0, 0, 45).
void CRotateDatasetDlg::KeepOnlyAxis(int axis) {
  values_.axis = valid_axis(axis);
  for (int a = 0; a < 3; ++a)
    if (a != values_.axis) values_.angle[a] = 0.0f;
}

int CRotateDatasetDlg::TakeCurrentDataset() {
  // Cleared before the dataset is taken, so a refusal, which returns 0, leaves no preview of the
  // earlier dataset.
  preview_ = nullptr;
  Dataset* d = CurrentDatasetForTool();
  if (!TakeTransformDataset(session_, d, values_)) return 0;
  MakePreview(d, true);
  ShowValues();
  EnableAngleEdit(valid_axis(values_.axis));
  return 1;
}

bool CRotateDatasetDlg::ReadValues(bool kill_focus) {
  if (!UpdateData(true)) {
    // Undo ends in ShowValues, which replaces the unreadable text. Without a focus change the text
    // stays for the user to correct.
    if (kill_focus) Undo();
    return false;
  }
  CRotateUndoRecord read = values_;
  read.axis = valid_axis(axis_);
  // Edits still showing what the tool wrote keep the exact values behind
  // them (the texts are rounded to the Precision preference).
  for (int a = 0; a < 3; ++a)
    if (GetDlgItemText(kRotateEdits[a]) != shown_[a]) read.angle[a] = typed_[a];
  // Compared before values_ is replaced; a changed angle or axis marks work that OK still has to
  // apply. The flag is only ever set here, so a drag not applied yet stays pending.
  if (read.axis != values_.axis || read.angle[0] != values_.angle[0] || read.angle[1] != values_.angle[1] ||
      read.angle[2] != values_.angle[2])
    session_.pending = true;
  values_ = read;
  return true;
}

void CRotateDatasetDlg::OnAxisChosen() {
  ReadValues(false);
  // ReadValues may have failed and left the old axis in values_, so the radios are asked directly.
  int axis = values_.axis;
  for (int a = 0; a < 3; ++a)
    if (IsDlgButtonChecked(kRotateAxes[a])) axis = a;
  KeepOnlyAxis(axis);
  EnableAngleEdit(values_.axis);
  ShowValues();
}

// The edit being left is read first, then the other two angles are zeroed, so a step turns about a
// single axis.
void CRotateDatasetDlg::OnEditFocused(int axis) {
  ReadValues(false);
  KeepOnlyAxis(axis);
  ShowValues();
}

// Needs a dataset in the session, which the callers check. Undo is enabled even for a type that
// does not move, whose views are not redrawn.
void CRotateDatasetDlg::ApplyValues() {
  ApplyRotate(session_, values_, z_scale);
  if (TransformMovesType(session_.dataset->type)) RedrawAfterStep(session_.dataset);
  EnableDlgItem(kUndo, true);
}

void CRotateDatasetDlg::Apply() {
  // Values that cannot be read are not applied (the reason is shown).
  if (session_.dataset && ReadValues(false)) ApplyValues();
}

void CRotateDatasetDlg::Undo() {
  if (!session_.dataset) return;
  // What UndoRotate leaves in this record becomes the current values whether or not a step was
  // undone.
  CRotateUndoRecord shown;
  if (UndoRotate(session_, &shown, z_scale)) {
    if (TransformMovesType(session_.dataset->type)) RedrawAfterStep(session_.dataset);
  } else {
    EnableDlgItem(kUndo, false);
    CancelReadsCancel();
  }
  values_ = shown;
  EnableAngleEdit(valid_axis(values_.axis));
  ShowValues();
}

void CRotateDatasetDlg::OnViewPress(int x, int /*y*/) {
  press_x_ = x;
  pressed_ = true;
  MarkPreviewPressed();
}

void CRotateDatasetDlg::OnViewDrag(int x, int y, int press_x, int press_y) {
  CancelReadsClose();
  if (!quandor::views::active_view() || !session_.dataset) return;
  if (pressed_ && x == press_x_) return;
  double theta = 0;
  // When no angle can be had from the two points, the values and the preview stay as they were.
  if (!DragAngleDegrees(press_x, press_y, x, y, &theta)) return;
  KeepOnlyAxis(values_.axis);
  values_.angle[values_.axis] = float(theta);
  session_.pending = true;
  ShowValues();
  Dataset* d = session_.dataset;
  // The matrix is written with or without live preview; live_ only decides whether the write goes
  // through WriteWithPreview. Leaving by Cancel therefore has to drop it again.
  auto write = [this, d] { PreviewRotate(session_, values_, z_scale, d->grid->matrix); };
  if (live_)
    WriteWithPreview(write);
  else
    write();
}

void CRotateDatasetDlg::OnViewRelease(int x, int y, int press_x, int press_y) {
  // Brings the angle up to the release point before the step is made.
  OnViewDrag(x, y, press_x, press_y);
  // The step of the drag as it was computed (the edits are not read back).
  if (session_.dataset) ApplyValues();
}

void CRotateDatasetDlg::Close(bool apply) {
  // OK applies only values not applied yet.
  if (apply && session_.dataset && ReadValues(false) && session_.pending) ApplyValues();
  if (!apply) DropUnappliedMatrix(session_.dataset, session_.saved);
  CloseTool();
}

void CRotateDatasetDlg::OnOK() { Close(true); }
void CRotateDatasetDlg::OnCancel() { Close(false); }
