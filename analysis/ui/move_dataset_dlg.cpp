#include "analysis/ui/move_dataset_dlg.h"

#include <cstdio>

#include "dialog_kit/dialog_combos.h"
#include "display/display_record.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "views/view_messages.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kSuccess = 28433;
constexpr int kNoDataset = 28106;
constexpr int kCloseText = 28533;
constexpr int kCancelText = 28536;

std::string message_text(int code) {
  std::string t;
  LoadMessageString(code, t);
  return t;
}

// The storage point of the working origin (0, 0, 0). The tool's values are
// distances, while the unit routines convert points (working origin
// included): a distance is shown as the point origin + d and read back as
// the typed point minus the origin, so 0 always means "not moved".
bool working_origin(float out[3]) {
  std::string design;
  GetActiveDesignFile(design);
  out[0] = out[1] = out[2] = 0.0f;
  return VMparse_point("0", "0", "0", out, design.c_str(), nullptr) == kSuccess;
}

}  // namespace

TransformToolServices& TransformTools() {
  static TransformToolServices services;
  return services;
}

CMoveDatasetDlg::CMoveDatasetDlg(ui::Window* owner) : ui::Dialog(IDD, nullptr), owner_(owner) {
  g_clickToolOpen = 1;
  if (TransformTools().click_modes_off) TransformTools().click_modes_off();
  for (int id : {kDx, kDy, kDz}) on(id, ui::Notify::KillFocus, [this] { ReadValues(true); });
  on(kLive, ui::Notify::Clicked, [this] { ReadValues(false); });
  on(kApply, ui::Notify::Clicked, [this] {
    SetDlgItemText(ui::kIdCancel, message_text(kCloseText));
    Apply();
  });
  on(kUndo, ui::Notify::Clicked, [this] { Undo(); });
  on(kDataset, ui::Notify::SelChange, [this] { OnDatasetSelected(); });
}

CMoveDatasetDlg::~CMoveDatasetDlg() {
  FreePreview();
  g_clickToolOpen = 0;
}

bool CMoveDatasetDlg::Create() { return ui::Dialog::Create(); }

void CMoveDatasetDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kDx, typed_[0]);
  ui::exchange_text(dx, kDy, typed_[1]);
  ui::exchange_text(dx, kDz, typed_[2]);
  ui::exchange_check(dx, kLive, live_);
}

void CMoveDatasetDlg::FreePreview() {
  if (!preview_) return;
  preview_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted | kDisplayHighlightDrawn);
  preview_->flags |= kDisplayChanged;
  VMremove_display(preview_);
  VMfree_display(preview_);
  preview_ = nullptr;
}

void CMoveDatasetDlg::ShowValues() {
  std::string v[3], u[3], design;
  GetActiveDesignFile(design);
  const float d[3] = {values_.dx, values_.dy, values_.dz};
  float o[3];
  working_origin(o);
  const float p[3] = {d[0] + o[0], d[1] + o[1], d[2] + o[2]};
  if (VMformat_point_parts(v[0], u[0], v[1], u[1], v[2], u[2], p, design.c_str(), nullptr) == kSuccess) {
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
  int st = kSuccess;
  FillDatasetCombo(GetDlgItem(kDataset), &st);
  Dataset* d = nullptr;
  VMget_current_dataset(&d, nullptr);
  if (!TakeTransformDataset(session_, d, values_)) {
    ShowStatus(kNoDataset, kShowStatusBar);
    return 0;
  }
  int made = kSuccess;
  VMcreate_display(kDisplayGridOutline, d, &preview_, &made);
  if (preview_) {
    preview_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted | kDisplayVisible);
    preview_->level = 255;
    int added = kSuccess;
    VMadd_display(d, preview_, &added);
  }
  ShowValues();
  return 1;
}

bool CMoveDatasetDlg::OnInitDialog() {
  set_icon_id(128);
  ui::Dialog::OnInitDialog();
  std::string xy, z;
  VMget_unit_names(xy, z, nullptr);
  units_[0] = units_[1] = xy;
  units_[2] = z;
  if (!TakeCurrentDataset()) return false;
  EnableDlgItem(kUndo, false);
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CMoveDatasetDlg::ReadValues(bool kill_focus) {
  const bool ok = UpdateData(true);
  if (!ok) {
    if (kill_focus) Undo();
    return;
  }
  // Edits still showing what the tool wrote keep the exact values behind
  // them (the texts are rounded).
  if (GetDlgItemText(kDx) == shown_[0] && GetDlgItemText(kDy) == shown_[1] && GetDlgItemText(kDz) == shown_[2])
    return;
  char x[64], y[64], z[64];
  std::snprintf(x, sizeof x, "%f", double(typed_[0]));
  std::snprintf(y, sizeof y, "%f", double(typed_[1]));
  std::snprintf(z, sizeof z, "%f", double(typed_[2]));
  std::string design;
  GetActiveDesignFile(design);
  float point[3] = {values_.dx, values_.dy, values_.dz}, o[3];
  int code = kSuccess;
  if (!working_origin(o) || VMparse_point(x, y, z, point, design.c_str(), &code) != kSuccess) {
    // Values the unit conversion refuses: keep what was there and say why.
    ShowStatus(code == kSuccess ? int(kStatusBadArgument) : code, kShowStatusBar);
    ShowValues();
    return;
  }
  for (int a = 0; a < 3; ++a) point[a] -= o[a];
  if (point[0] != values_.dx || point[1] != values_.dy || point[2] != values_.dz) session_.pending = true;
  values_.dx = point[0], values_.dy = point[1], values_.dz = point[2];
}

void CMoveDatasetDlg::AfterChange() {
  // The session has updated the extents and the transform; redraw what
  // changed without the preview, then put the preview back.
  Dataset* d = session_.dataset;
  if (preview_) VMremove_display(preview_);
  int st = kSuccess;
  COglViewList::RedrawChangedDisplays(&st);
  if (preview_ && d) {
    int added = kSuccess;
    VMadd_display(d, preview_, &added);
  }
}

void CMoveDatasetDlg::Apply() {
  if (!session_.dataset) return;
  ReadValues(false);
  ApplyMove(session_, values_);
  AfterChange();
  EnableDlgItem(kUndo, true);
}

void CMoveDatasetDlg::Undo() {
  if (!session_.dataset) return;
  CMoveUndoRecord shown;
  if (UndoMove(session_, &shown)) {
    AfterChange();
  } else {
    EnableDlgItem(kUndo, false);
    SetDlgItemText(ui::kIdCancel, message_text(kCancelText));
  }
  values_ = shown;
  ShowValues();
}

void CMoveDatasetDlg::OnDatasetSelected() {
  ReadValues(false);
  Dataset* chosen = nullptr;
  int st = kSuccess;
  GetSelectedDataset(GetDlgItem(kDataset), &chosen, &st);
  if (!chosen || st != kSuccess) return;
  VMset_current_dataset(chosen, nullptr);
  SetDlgItemText(ui::kIdCancel, message_text(kCloseText));
  FreePreview();
  TakeCurrentDataset();
  EnableDlgItem(kUndo, false);
}

void CMoveDatasetDlg::OnViewPress() {
  if (!preview_) return;
  preview_->flags |= kDisplayHighlighted | kDisplayChanged;
  preview_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlightDrawn);
  COglViewList::DrawObjectInAllViews(preview_);
}

void CMoveDatasetDlg::OnViewDrag(int x, int y, int press_x, int press_y) {
  SetDlgItemText(ui::kIdCancel, message_text(kCloseText));
  COglView* view = quandor::views::active_view();
  if (!view || !session_.dataset) return;
  const double q[2] = {double(x), double(y)}, p[2] = {double(press_x), double(press_y)};
  double Q[3], P[3];
  if (view->ScreenToWorld(q, Q) && view->ScreenToWorld(p, P)) {
    float d[3];
    MoveDragDelta(P, Q, z_scale, d);
    values_.dx = d[0], values_.dy = d[1], values_.dz = d[2];
    session_.pending = true;
  }
  if (live_ && preview_ && TransformMovesType(session_.dataset->type)) {
    preview_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted);
    preview_->flags |= kDisplayChanged;
    COglViewList::DrawObjectInAllViews(preview_);
    PreviewMove(session_, values_, session_.dataset->grid->matrix);
    preview_->flags |= kDisplayHighlighted | kDisplayChanged;
    COglViewList::DrawObjectInAllViews(preview_);
  }
  ShowValues();
}

void CMoveDatasetDlg::OnViewRelease(int x, int y, int press_x, int press_y) {
  OnViewDrag(x, y, press_x, press_y);
  if (!session_.dataset) return;
  // The release records the dragged step as it was computed (the edits
  // show rounded working units; reading them back would lose digits).
  ApplyMove(session_, values_);
  AfterChange();
  EnableDlgItem(kUndo, true);
}

long CMoveDatasetDlg::OnMessage(const ui::Message& message) {
  const ViewMessagePoints* pair = message.get<ViewMessagePoints>();
  const ui::Point* p = pair ? &pair->first : message.get<ui::Point>();
  const ui::Point* press = pair ? &pair->second : p;
  switch (message.id) {
    case UM_MOVE_DATASET_DOWN: OnViewPress(); break;
    case UM_MOVE_DATASET_DRAG:
      if (p) OnViewDrag(p->x, p->y, press->x, press->y);
      break;
    case UM_MOVE_DATASET_UP:
      if (p) OnViewRelease(p->x, p->y, press->x, press->y);
      break;
    default: break;
  }
  return 0;
}

void CMoveDatasetDlg::Close(bool apply) {
  SaveWindowPlacement(this, IDD);
  if (apply && session_.dataset) {
    // OK applies only values not applied yet (a release or Apply already
    // moved the dataset by the shown values).
    ReadValues(false);
    if (session_.pending) {
      ApplyMove(session_, values_);
      AfterChange();
    }
  }
  g_viewToolActive = 0;
  if (TransformTools().tool_closed) TransformTools().tool_closed(IDD);
  DestroyWindow();  // deletes this
}

void CMoveDatasetDlg::OnOK() { Close(true); }
void CMoveDatasetDlg::OnCancel() { Close(false); }
