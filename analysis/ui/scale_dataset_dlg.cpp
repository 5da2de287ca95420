/*
 * Turns percentages, typed or dragged, into scale steps on the current dataset. The edits pass
 * through typed_ and the zero check into values_, which ApplyValues hands to ApplyScale; a drag
 * writes one axis of values_ directly. The session holds the dataset, the saved matrix, the undo
 * list and the pending flag. With live preview a drag writes into the grid matrix, so that matrix
 * is set back from session_.saved before each new preview and before the step itself.
 */
#include "analysis/ui/scale_dataset_dlg.h"

#include <cstring>

#include "model/extents.h"
#include "model/grid.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/data_exchange.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kScaleEdits[3] = {CScaleDatasetDlg::kX, CScaleDatasetDlg::kY, CScaleDatasetDlg::kZ};
constexpr int kScaleAxes[3] = {CScaleDatasetDlg::kAxisX, CScaleDatasetDlg::kAxisY, CScaleDatasetDlg::kAxisZ};

// An axis other than 0 or 1 gives z, even -1, so callers bring the axis into range first.
float* percent_of(CScaleUndoRecord& v, int axis) { return axis == 0 ? &v.x : axis == 1 ? &v.y : &v.z; }

}  // namespace

CScaleDatasetDlg::CScaleDatasetDlg(ui::Window* owner)
    : CTransformToolDlg(IDD, owner, {UM_SCALE_DATASET_DOWN, UM_SCALE_DATASET_DRAG, UM_SCALE_DATASET_UP}) {
  for (int a = 0; a < 3; ++a) {
    on(kScaleEdits[a], ui::Notify::KillFocus, [this] { ReadValues(true); });
    on(kScaleEdits[a], ui::Notify::SetFocus, [this, a] { OnEditFocused(a); });
    on(kScaleAxes[a], ui::Notify::Clicked, [this] { OnAxisChosen(); });
  }
}

CScaleDatasetDlg::~CScaleDatasetDlg() = default;

void CScaleDatasetDlg::DoDataExchange(ui::DataExchange& dx) {
  for (int a = 0; a < 3; ++a) ui::exchange_text(dx, kScaleEdits[a], typed_[a]);
  ui::exchange_radio(dx, kAxisX, axis_);
  ui::exchange_check(dx, kLive, live_);
}

// The radios are written from axis_ as it stands, so a caller that changes the axis sets it before
// this call.
void CScaleDatasetDlg::ShowValues() {
  typed_[0] = values_.x, typed_[1] = values_.y, typed_[2] = values_.z;
  UpdateData(false);
}

void CScaleDatasetDlg::EnableAxes(bool on_) {
  for (int id : kScaleAxes) EnableDlgItem(id, on_);
}

int CScaleDatasetDlg::TakeCurrentDataset() {
  preview_ = nullptr;
  Dataset* d = CurrentDatasetForTool();
  if (!TakeTransformDataset(session_, d, values_)) return 0;
  MakePreview(d, false);
  ShowValues();
  return 1;
}

bool CScaleDatasetDlg::ReadValues(bool kill_focus) {
  if (!UpdateData(true)) {
    if (kill_focus) Undo();
    return false;
  }
  // All three are checked before values_ changes, so one zero refuses the whole entry. With 100,
  // 100, 100 in force, typing 50, 0, 100 puts 100 back in all three edits.
  for (int a = 0; a < 3; ++a) {
    if (ScalePercentAllowed(typed_[a])) continue;
    // 0 % would collapse the dataset onto a plane that no step undoes.
    quandor::hooks::ui().message_box(TransformToolText(kZeroPercentText), "Quandor",
                                     quandor::hooks::kMbOk | quandor::hooks::kMbIconWarning);
    ShowValues();
    return false;
  }
  // Must come before the assignment below, which would hide the difference. Unchanged values leave
  // the flag alone, so a dragged value stays pending.
  if (typed_[0] != values_.x || typed_[1] != values_.y || typed_[2] != values_.z) session_.pending = true;
  values_.x = typed_[0], values_.y = typed_[1], values_.z = typed_[2];
  return true;
}

// Choosing an axis starts afresh: the percentages just read are dropped, while the live setting
// read with them is kept.
void CScaleDatasetDlg::OnAxisChosen() {
  ReadValues(false);
  for (int a = 0; a < 3; ++a)
    if (IsDlgButtonChecked(kScaleAxes[a])) axis_ = a;
  values_ = CScaleUndoRecord{};
  session_.pending = false;  // 100 % everywhere: nothing to apply
  ShowValues();
}

void CScaleDatasetDlg::OnEditFocused(int axis) {
  ReadValues(false);
  // Set after ReadValues, which reads axis_ from the radios and would overwrite it. ShowValues
  // then moves the radio to the focused edit's axis.
  axis_ = axis;
  ShowValues();
}

void CScaleDatasetDlg::ApplyValues() {
  // A live drag may have left a preview in the grid matrix.
  std::memcpy(session_.dataset->grid->matrix, session_.saved, sizeof session_.saved);
  ApplyScale(session_, values_, z_scale);
  if (TransformMovesType(session_.dataset->type)) RedrawAfterStep(session_.dataset);
  // The step is on the list either way, so Undo and the axes come back
  // also for datasets that do not scale.
  EnableAxes(true);
  EnableDlgItem(kUndo, true);
}

void CScaleDatasetDlg::Apply() {
  // Values that cannot be read are not applied (the reason is shown).
  if (session_.dataset && ReadValues(false)) ApplyValues();
}

void CScaleDatasetDlg::Undo() {
  if (!session_.dataset) return;
  // With -1 no axis is selected; the next drag falls back to x unless an axis is chosen before it.
  axis_ = -1;
  CScaleUndoRecord shown;
  if (UndoScale(session_, &shown, z_scale)) {
    if (TransformMovesType(session_.dataset->type)) RedrawAfterStep(session_.dataset);
  } else {
    EnableDlgItem(kUndo, false);
    CancelReadsCancel();
  }
  // Taken in both cases, so the edits show what UndoScale left in the record and not the values
  // typed before.
  values_ = shown;
  ShowValues();
}

// The axis cannot be changed during a drag; ApplyValues enables the radios again on release.
void CScaleDatasetDlg::OnViewPress(int, int) {
  MarkPreviewPressed();
  EnableAxes(false);
}

void CScaleDatasetDlg::OnViewDrag(int x, int /*y*/, int press_x, int /*press_y*/) {
  CancelReadsClose();
  if (!quandor::views::active_view() || !session_.dataset) return;
  // After an Undo the axis is -1, for which percent_of would pick z.
  if (axis_ < 0 || axis_ > 2) axis_ = 0;
  *percent_of(values_, axis_) = ScaleDragPercent(press_x, x);
  // Set without live preview too, as the dragged percentage then exists only in values_ until it
  // is applied.
  session_.pending = true;
  if (live_) {
    Dataset* d = session_.dataset;
    WriteWithPreview([this, d] {
      // Each preview starts from the saved matrix, so the percentages of successive drag events do
      // not multiply. For a type that does not move, the matrix is only restored.
      std::memcpy(d->grid->matrix, session_.saved, sizeof session_.saved);
      if (TransformMovesType(d->type)) PreviewScale(session_, values_, axis_, z_scale, d->grid->matrix);
    });
  }
  ShowValues();
}

void CScaleDatasetDlg::OnViewRelease(int, int, int, int) {
  // The step of the last drag as it was computed (the edits are not read
  // back).
  if (session_.dataset) ApplyValues();
}

void CScaleDatasetDlg::Close(bool apply) {
  // OK applies only values not applied yet.
  if (apply && session_.dataset && ReadValues(false) && session_.pending) ApplyValues();
  // On Cancel only the matrix of a drag not applied is dropped; Close itself undoes no applied
  // step.
  if (!apply) DropUnappliedMatrix(session_.dataset, session_.saved);
  CloseTool();
}

void CScaleDatasetDlg::OnOK() { Close(true); }
void CScaleDatasetDlg::OnCancel() { Close(false); }
