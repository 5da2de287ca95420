/*
 * Places the current dataset by writing a new translation into its grid matrix, from coordinates
 * typed in the edits or from a point picked in a view. Both ways meet in xyz_, the position in
 * storage units, which ShowPosition writes to the edits and OnApply sends to the grid and the undo
 * list. LoadDataset must run first: it fills xyz_ from the matrix and makes the marker display,
 * and OnPick, OnApply and OnUndo return at once while dataset_ is null. Redraw stays suspended
 * from OnInitDialog until Close or the destructor.
 */
#include "views/tools/pick_point_tool.h"

#include <cstdio>

#include "dialog_kit/dialog_combos.h"
#include "display/display_record.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "views/tools/view_tools.h"
#include "views/view_settings.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kPickPointSuccess = 28433;

std::string message_text(int code) {
  std::string t;
  LoadMessageString(code, t);
  return t;
}

}  // namespace

// The click tool flag is set for the whole life of the object and cleared in the destructor. The
// hook in ViewTools may be empty, so it is tested before the call.
CPickPointDlg::CPickPointDlg(ui::Window* owner) : ui::Dialog(IDD, nullptr), owner_(owner) {
  g_clickToolOpen = 1;
  if (ViewTools().click_modes_off) ViewTools().click_modes_off();
  for (int id : {kX, kY, kZ}) on(id, ui::Notify::KillFocus, [this] { ReadEdits(true); });
  on(kLivePreview, ui::Notify::Clicked, [this] { ReadEdits(false); });
  on(kApply, ui::Notify::Clicked, [this] {
    SetDlgItemText(ui::kIdCancel, message_text(28533));
    OnApply();
  });
  on(kUndo, ui::Notify::Clicked, [this] { OnUndo(); });
  on(kDataset, ui::Notify::SelChange, [this] { OnDatasetChanged(); });
}

CPickPointDlg::~CPickPointDlg() {
  FreeMarker();
  undo_.clear();
  g_clickToolOpen = 0;
  // Close clears suspended_ after resuming, so this runs only when the window went away by another
  // path, and each suspend is matched by one resume.
  if (suspended_) VMresume_redraw();
}

bool CPickPointDlg::Create() { return ui::Dialog::Create(); }

// The box is laid out as minimum and maximum per axis, so entries 0, 2 and 4 are the minimum
// corner. With world x 110, origin 100 and box minimum 2, the translation is 8. In z the
// difference is scaled last: (50 - 0 - 10) with zs 2 gives 80.
void CPickPointDlg::PlacementOfWorldPoint(const double world[3], const float box[6], float zs, double out[3],
                                          const double origin_in[3]) {
  const double none[3] = {0, 0, 0};
  const double* o = origin_in ? origin_in : none;
  out[0] = world[0] - o[0] - box[0];
  out[1] = world[1] - o[1] - box[2];
  out[2] = (world[2] - o[2] - box[4]) * zs;
}

void CPickPointDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kX, xyz_[0]);
  ui::exchange_text(dx, kY, xyz_[1]);
  ui::exchange_text(dx, kZ, xyz_[2]);
  ui::exchange_check(dx, kLivePreview, live_preview_);
}

// Does nothing without a marker and leaves marker_ null, so the destructor can call it again after
// a dataset change.
void CPickPointDlg::FreeMarker() {
  if (!marker_) return;
  marker_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted | kDisplayHighlightDrawn);
  marker_->flags |= kDisplayChanged;
  VMremove_display(marker_);
  VMfree_display(marker_);
  marker_ = nullptr;
}

// The plain numbers go to the edits first; the formatted working-unit texts then replace them. If
// formatting does not succeed, the plain storage values stay visible.
void CPickPointDlg::ShowPosition() {
  UpdateData(false);
  if (!dataset_) return;
  std::string xv, xu, yv, yu, zv, zu, design;
  GetActiveDesignFile(design);
  if (VMformat_point_parts(xv, xu, yv, yu, zv, zu, xyz_, design.c_str(), nullptr) != kPickPointSuccess) return;
  SetDlgItemText(kX, xv);
  SetDlgItemText(kY, yv);
  SetDlgItemText(kZ, zv);
  SetDlgItemText(kUnitX, xu);
  SetDlgItemText(kUnitY, yu);
  SetDlgItemText(kUnitZ, zu);
}

// Overwrites marker_ without freeing it, so a caller that already has a marker must run FreeMarker
// first. Without a dataset that has a grid it shows a status and returns 0.
int CPickPointDlg::LoadDataset() {
  marker_ = nullptr;
  marker_status_ = kPickPointSuccess;
  std::string xy, z;
  VMget_unit_names(xy, z, nullptr);
  units_[0] = units_[1] = xy;
  units_[2] = z;
  int st = kPickPointSuccess;
  FillDatasetCombo(GetDlgItem(kDataset), &st);
  Dataset* d = nullptr;
  VMget_current_dataset(&d, nullptr);
  dataset_ = d && d->grid ? d : nullptr;
  loaded_ = dataset_ != nullptr;
  if (!dataset_) {
    ShowStatus(28106, kShowStatusBar);
    return 0;
  }
  double m[16];
  VMgrid_matrix(dataset_->grid, m);
  // The translation stands in the last column of the row-ordered 4 x 4 matrix, entries 3, 7 and
  // 11; SetTranslation writes the same three.
  xyz_[0] = m[3], xyz_[1] = m[7], xyz_[2] = m[11];
  for (int a = 0; a < 3; ++a) initial_[a] = xyz_[a];
  // The starting position is the first undo record, so a list of size one means nothing has been
  // applied yet.
  undo_.push_back(std::make_unique<CPickPointRecord>(xyz_[0], xyz_[1], xyz_[2]));
  // Keeps just the derived bit of the flags, which OnUndo puts back when it returns to the start.
  initial_changed_ = dataset_->flags & kDatasetDerived;
  ShowStatus(28370, kShowStatusBar);
  VMcreate_display(kDisplayGridOutline, dataset_, &marker_, &marker_status_);
  if (marker_) {
    marker_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted | kDisplayVisible);
    VMadd_display(dataset_, marker_, &add_status_);
  }
  ShowPosition();
  return 1;
}

bool CPickPointDlg::OnInitDialog() {
  set_icon_id(128);
  ui::Dialog::OnInitDialog();
  VMsuspend_redraw();
  suspended_ = true;
  if (LoadDataset() == 1) {
    EnableDlgItem(kUndo, false);
    RestoreWindowPlacement(this, IDD);
  }
  return true;
}

// The exchange leaves the typed numbers in xyz_, still in working units. They are printed again as
// text so that VMparse_point can convert them with the units of the active design file.
void CPickPointDlg::ReadEdits(bool kill_focus) {
  const double before[3] = {xyz_[0], xyz_[1], xyz_[2]};
  const bool ok = UpdateData(true);
  if (!ok && kill_focus) {
    OnUndo();
    return;
  }
  if (!dataset_) return;
  char x[64], y[64], z[64];
  std::snprintf(x, sizeof x, "%f", xyz_[0]);
  std::snprintf(y, sizeof y, "%f", xyz_[1]);
  std::snprintf(z, sizeof z, "%f", xyz_[2]);
  std::string design;
  GetActiveDesignFile(design);
  double point[3] = {before[0], before[1], before[2]};
  // A text that does not parse keeps the position as it was.
  if (VMparse_point(x, y, z, point, design.c_str(), nullptr) == kPickPointSuccess)
    for (int a = 0; a < 3; ++a) xyz_[a] = point[a];
  else
    for (int a = 0; a < 3; ++a) xyz_[a] = before[a];
}

// Reads the whole matrix and replaces three entries, so rotation and scale in the others are kept.
void CPickPointDlg::SetTranslation(const double xyz[3]) {
  if (!dataset_ || !dataset_->grid) return;
  double m[16];
  VMgrid_matrix(dataset_->grid, m);
  m[3] = xyz[0], m[7] = xyz[1], m[11] = xyz[2];
  VMgrid_set_matrix(dataset_->grid, m);
}

// The marker is taken off the dataset while the changed displays are redrawn, then added again.
void CPickPointDlg::RedrawAround() {
  VMupdate_workspace_extents();
  VMupdate_dataset_transform(dataset_);
  VMremove_display(marker_);
  int st = kPickPointSuccess;
  COglViewList::RedrawChangedDisplays(&st);
  if (marker_) VMadd_display(dataset_, marker_, &add_status_);
}

// The new position is pushed before the grid moves, so the last undo record is the placement now
// in force.
void CPickPointDlg::OnApply() {
  if (!dataset_) return;
  ReadEdits(false);
  undo_.push_back(std::make_unique<CPickPointRecord>(xyz_[0], xyz_[1], xyz_[2]));
  SetTranslation(xyz_);
  dataset_->flags |= kDatasetDerived;
  RedrawAround();
  EnableDlgItem(kUndo, true);
}

// Drops the newest record and goes back to the one below. With start, A and B on the list, the
// first call restores A and the second the start, where the derived bit and initial_ come back
// too. The first record is never popped.
void CPickPointDlg::OnUndo() {
  if (!dataset_) return;
  auto back_to_start = [this] {
    EnableDlgItem(kUndo, false);
    SetDlgItemText(ui::kIdCancel, message_text(28536));
    dataset_->flags = (dataset_->flags & ~kDatasetDerived) | initial_changed_;
    for (int a = 0; a < 3; ++a) xyz_[a] = initial_[a];
  };
  if (undo_.size() > 1) {
    undo_.pop_back();
    if (undo_.size() > 1) {
      const CPickPointRecord& r = *undo_.back();
      xyz_[0] = r.x, xyz_[1] = r.y, xyz_[2] = r.z;
    } else {
      back_to_start();
    }
    SetTranslation(xyz_);
    RedrawAround();
  } else {
    back_to_start();
  }
  ShowPosition();
}

void CPickPointDlg::OnDatasetChanged() {
  ReadEdits(false);
  Dataset* chosen = nullptr;
  int st = kPickPointSuccess;
  GetSelectedDataset(GetDlgItem(kDataset), &chosen, &st);
  if (!chosen || st != kPickPointSuccess) return;
  VMset_current_dataset(chosen, nullptr);
  SetDlgItemText(ui::kIdCancel, message_text(28533));
  // The old marker must go before LoadDataset replaces the pointer, and the chosen dataset must
  // already be current because LoadDataset asks for the current one.
  FreeMarker();
  LoadDataset();
}

// Turns the client point into a placement in xyz_. The grid itself moves here only with live
// preview on; otherwise just the edits change until OnApply.
void CPickPointDlg::OnPick(int phase, int x, int y) {
  COglView* view = quandor::views::active_view();
  if (!view || !dataset_) return;
  const double point[2] = {static_cast<double>(x), static_cast<double>(y)};
  double world[3];
  if (view->ScreenToWorld(point, world)) {
    PlacementOfWorldPoint(world, dataset_->grid->box, z_scale, xyz_, dataset_->grid->origin);
    if (live_preview_ && marker_) {
      if (phase == 0) {
        SetTranslation(xyz_);
        marker_->flags |= kDisplayHighlighted | kDisplayChanged;
        marker_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlightDrawn);
        COglViewList::DrawObjectInAllViews(marker_);
      } else {
        // The marker is drawn without its highlight while the grid still has the old translation,
        // then moved and drawn highlighted at the new one. Moving first would make the first draw
        // use the wrong place.
        marker_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted);
        marker_->flags |= kDisplayChanged;
        COglViewList::DrawObjectInAllViews(marker_);
        SetTranslation(xyz_);
        marker_->flags |= kDisplayHighlighted | kDisplayChanged;
        COglViewList::DrawObjectInAllViews(marker_);
      }
    }
  }
  SetDlgItemText(ui::kIdCancel, message_text(28533));
  ShowPosition();
}

long CPickPointDlg::OnMessage(const ui::Message& message) {
  // The views send their points as a pair (the first is the click).
  const ui::Point* p = message.get<ui::Point>();
  if (!p) {
    if (const ViewMessagePoints* pair = message.get<ViewMessagePoints>()) p = &pair->first;
  }
  if (!p) return 0;
  switch (message.id) {
    case UM_PICK_POINT_DOWN: OnPick(0, p->x, p->y); break;
    case UM_PICK_POINT_DRAG: OnPick(1, p->x, p->y); break;
    case UM_PICK_POINT_UP:
      OnPick(1, p->x, p->y);
      // OnApply reads the edits again, which OnPick has just filled, so the applied position
      // passes through the displayed text.
      OnApply();
      break;
    default: break;
  }
  return 0;
}

// OK applies the edits first; Cancel leaves earlier applied placements in force. DestroyWindow
// ends in PostNcDestroy, which deletes the object, so no member may be touched after it.
void CPickPointDlg::Close(bool apply) {
  if (apply) OnApply();
  ShowStatus(28170, kShowStatusBar);
  SaveWindowPlacement(this, IDD);
  if (suspended_) {
    VMresume_redraw();
    suspended_ = false;
  }
  g_viewToolActive = 0;
  if (ViewTools().tool_closed) ViewTools().tool_closed(IDD);
  DestroyWindow();  // deletes this
}

void CPickPointDlg::OnOK() { Close(true); }
void CPickPointDlg::OnCancel() { Close(false); }
