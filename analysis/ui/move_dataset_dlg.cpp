#include "analysis/ui/move_dataset_dlg.h"

#include <cstdio>

#include "dialog_kit/dialog_combos.h"
#include "display/display_record.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/data_exchange.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kMoveDatasetSuccess = 28433;

// The storage point of the working origin (0, 0, 0). The tool's values are
// distances, while the unit routines convert points (working origin
// included): a distance is shown as the point origin + d and read back as
// the typed point minus the origin, so 0 always means "not moved".
bool working_origin(float out[3]) {
  std::string design;
  GetActiveDesignFile(design);
  out[0] = out[1] = out[2] = 0.0f;
  return VMparse_point("0", "0", "0", out, design.c_str(), nullptr) == kMoveDatasetSuccess;
}

}  // namespace

CMoveDatasetDlg::CMoveDatasetDlg(ui::Window* owner)
    : CTransformToolDlg(IDD, owner, {UM_MOVE_DATASET_DOWN, UM_MOVE_DATASET_DRAG, UM_MOVE_DATASET_UP}) {
  std::string xy, z;
  VMget_unit_names(xy, z, nullptr);
  units_[0] = units_[1] = xy;
  units_[2] = z;
  for (int id : {kDx, kDy, kDz}) on(id, ui::Notify::KillFocus, [this] { ReadValues(true); });
}

CMoveDatasetDlg::~CMoveDatasetDlg() = default;

void CMoveDatasetDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kDx, typed_[0]);
  ui::exchange_text(dx, kDy, typed_[1]);
  ui::exchange_text(dx, kDz, typed_[2]);
  ui::exchange_check(dx, kLive, live_);
}

void CMoveDatasetDlg::ShowValues() {
  std::string v[3], u[3], design;
  GetActiveDesignFile(design);
  const float d[3] = {values_.dx, values_.dy, values_.dz};
  float o[3];
  working_origin(o);
  const float p[3] = {d[0] + o[0], d[1] + o[1], d[2] + o[2]};
  if (VMformat_point_parts(v[0], u[0], v[1], u[1], v[2], u[2], p, design.c_str(), nullptr) == kMoveDatasetSuccess) {
    for (int a = 0; a < 3; ++a) units_[a] = u[a];
  } else {
    for (int a = 0; a < 3; ++a) {
      char t[64];
      std::snprintf(t, sizeof t, "%g", double(d[a]));
      v[a] = t;
    }
  }
  const int value_ids[3] = {kDx, kDy, kDz}, unit_ids[3] = {kUnitX, kUnitY, kUnitZ};
  for (int a = 0; a < 3; ++a) {
    shown_[a] = v[a];
    SetDlgItemText(value_ids[a], v[a]);
    SetDlgItemText(unit_ids[a], units_[a]);
  }
}

int CMoveDatasetDlg::TakeCurrentDataset() {
  preview_ = nullptr;
  Dataset* d = CurrentDatasetForTool();
  if (!TakeTransformDataset(session_, d, values_)) return 0;
  MakePreview(d, true);
  ShowValues();
  return 1;
}

bool CMoveDatasetDlg::ReadValues(bool kill_focus) {
  const bool ok = UpdateData(true);
  if (!ok) {
    if (kill_focus) Undo();
    return false;
  }
  // Edits still showing what the tool wrote keep the exact values behind
  // them (the texts are rounded).
  if (GetDlgItemText(kDx) == shown_[0] && GetDlgItemText(kDy) == shown_[1] && GetDlgItemText(kDz) == shown_[2])
    return true;
  char x[64], y[64], z[64];
  std::snprintf(x, sizeof x, "%f", double(typed_[0]));
  std::snprintf(y, sizeof y, "%f", double(typed_[1]));
  std::snprintf(z, sizeof z, "%f", double(typed_[2]));
  std::string design;
  GetActiveDesignFile(design);
  float point[3] = {values_.dx, values_.dy, values_.dz}, o[3];
  int code = kMoveDatasetSuccess;
  if (!working_origin(o) || VMparse_point(x, y, z, point, design.c_str(), &code) != kMoveDatasetSuccess) {
    // Values the unit conversion refuses: keep what was there and say why.
    ShowStatus(code == kMoveDatasetSuccess ? int(kStatusBadArgument) : code, kShowStatusBar);
    ShowValues();
    return false;
  }
  for (int a = 0; a < 3; ++a) point[a] -= o[a];
  if (point[0] != values_.dx || point[1] != values_.dy || point[2] != values_.dz) session_.pending = true;
  values_.dx = point[0], values_.dy = point[1], values_.dz = point[2];
  return true;
}

bool CMoveDatasetDlg::WithinReach() {
  if (MoveKeepsDatasetInView(session_.dataset, session_.saved, values_)) return true;
  double low[3], high[3];
  MoveRangeInView(session_.dataset, session_.saved, low, high);
  const WorkingUnits& u = VMworking_units();
  const double per_unit[3] = {u.xy_storage_units, u.xy_storage_units, u.z_storage_units};
  std::string text =
      "The dataset cannot be moved that far: the views show a dataset only within 65536 times its size of the "
      "origin. Moves that keep it there:";
  const char* names[3] = {"dX", "dY", "dZ"};
  for (int a = 0; a < 3; ++a) {
    const double scale = per_unit[a] > 0 ? per_unit[a] : 1.0;
    char range[160];
    std::snprintf(range, sizeof range, "%s %s from %.6g to %.6g %s", a ? (a == 2 ? " and" : ",") : "", names[a],
                  low[a] / scale, high[a] / scale, units_[a].c_str());
    text += range;
  }
  text += ".";
  quandor::hooks::ui().message_box(text, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
  return false;
}

void CMoveDatasetDlg::Apply() {
  // Values that cannot be read are not applied (the reason is shown), nor
  // values that would move the dataset beyond the views' reach.
  if (!session_.dataset || !ReadValues(false) || !WithinReach()) return;
  ApplyMove(session_, values_);
  RedrawAfterStep(session_.dataset);
  EnableDlgItem(kUndo, true);
}

void CMoveDatasetDlg::Undo() {
  if (!session_.dataset) return;
  CMoveUndoRecord shown;
  if (UndoMove(session_, &shown)) {
    RedrawAfterStep(session_.dataset);
  } else {
    EnableDlgItem(kUndo, false);
    CancelReadsCancel();
  }
  values_ = shown;
  ShowValues();
}

void CMoveDatasetDlg::OnViewPress(int, int) { MarkPreviewPressed(); }

void CMoveDatasetDlg::OnViewDrag(int x, int y, int press_x, int press_y) {
  CancelReadsClose();
  COglView* view = quandor::views::active_view();
  if (!view || !session_.dataset) return;
  const double q[2] = {double(x), double(y)}, p[2] = {double(press_x), double(press_y)};
  double Q[3], P[3];
  if (quandor::views::screen_to_world(*view, q, Q) && quandor::views::screen_to_world(*view, p, P)) {
    float d[3];
    MoveDragDelta(P, Q, z_scale, d);
    values_.dx = d[0], values_.dy = d[1], values_.dz = d[2];
    session_.pending = true;
  }
  if (live_ && preview_ && TransformMovesType(session_.dataset->type))
    WriteWithPreview([this] { PreviewMove(session_, values_, session_.dataset->grid->matrix); });
  ShowValues();
}

void CMoveDatasetDlg::OnViewRelease(int x, int y, int press_x, int press_y) {
  OnViewDrag(x, y, press_x, press_y);
  if (!session_.dataset) return;
  // The release records the dragged step as it was computed (the edits
  // show rounded working units; reading them back would lose digits).
  if (!WithinReach()) return;
  ApplyMove(session_, values_);
  RedrawAfterStep(session_.dataset);
  EnableDlgItem(kUndo, true);
}

void CMoveDatasetDlg::Close(bool apply) {
  if (apply && session_.dataset) {
    // OK applies only values not applied yet (a release or Apply already
    // moved the dataset by the shown values); values beyond the views'
    // reach keep the tool open.
    if (ReadValues(false) && session_.pending) {
      if (!WithinReach()) return;
      ApplyMove(session_, values_);
      RedrawAfterStep(session_.dataset);
    }
  }
  if (!apply) DropUnappliedMatrix(session_.dataset, session_.saved);
  CloseTool();
}

void CMoveDatasetDlg::OnOK() { Close(true); }
void CMoveDatasetDlg::OnCancel() { Close(false); }
