/*
 * Handles the window, dataset list, preview outline and button texts that the transform tools
 * share, and leaves the transform itself to their virtual methods. Control notifications and the
 * views' mouse messages are routed to those virtuals. The preview display is the main shared
 * state: it belongs to one dataset at a time and has to be freed before another is made. CloseTool
 * comes last, since it destroys the window and with it the object.
 */
#include "analysis/ui/transform_tool.h"

#include <cstring>

#include "dialog_kit/dialog_combos.h"
#include "display/display_record.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/workspace.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kSuccess = 28433;
constexpr int kNoDataset = 28106;
constexpr int kCloseText = 28533;
constexpr int kCancelText = 28536;

}  // namespace

TransformToolServices& TransformTools() {
  // The one instance is made on the first call and shared by every tool; its callbacks start
  // empty, so each is tested before it is called.
  static TransformToolServices services;
  return services;
}

std::string TransformToolText(int code) {
  std::string t;
  LoadMessageString(code, t);
  return t;
}

CTransformToolDlg::CTransformToolDlg(int template_id, ui::Window* owner, ViewMessageIds messages)
    : ui::Dialog(template_id, nullptr), owner_(owner), messages_(messages) {
  g_clickToolOpen = 1;
  if (TransformTools().click_modes_off) TransformTools().click_modes_off();
  on(kLive, ui::Notify::Clicked, [this] { ReadValues(false); });
  on(kApply, ui::Notify::Clicked, [this] {
    CancelReadsClose();
    Apply();
  });
  on(kUndo, ui::Notify::Clicked, [this] { Undo(); });
  on(kDataset, ui::Notify::SelChange, [this] { OnDatasetSelected(); });
}

bool CTransformToolDlg::OnInitDialog() {
  set_icon_id(128);
  ui::Dialog::OnInitDialog();
  if (!TakeCurrentDataset()) return false;
  EnableDlgItem(kUndo, false);
  RestoreWindowPlacement(this, template_id());
  return true;
}

long CTransformToolDlg::OnMessage(const ui::Message& message) {
  // A message carries either a pair, current point first and press point second, or a single point
  // that then serves as both. A message with neither is ignored.
  const ViewMessagePoints* pair = message.get<ViewMessagePoints>();
  const ui::Point* p = pair ? &pair->first : message.get<ui::Point>();
  if (!p) return 0;
  const ui::Point& press = pair ? pair->second : *p;
  if (message.id == messages_.press)
    OnViewPress(p->x, p->y);
  else if (message.id == messages_.drag)
    OnViewDrag(p->x, p->y, press.x, press.y);
  else if (message.id == messages_.release)
    OnViewRelease(p->x, p->y, press.x, press.y);
  return 0;
}

void CTransformToolDlg::OnDatasetSelected() {
  ReadValues(false);
  if (!ChooseSelectedDataset()) return;
  CancelReadsClose();
  // The old outline has to leave its dataset before the new session starts, because MakePreview
  // overwrites preview_ without freeing it.
  FreePreview();
  TakeCurrentDataset();
  EnableDlgItem(kUndo, false);
}

CTransformToolDlg::~CTransformToolDlg() {
  FreePreview();
  g_clickToolOpen = 0;
}

Dataset* CTransformToolDlg::CurrentDatasetForTool() {
  int st = kSuccess;
  // The list is filled before the grid is checked, so another dataset can still be picked when the
  // current one has no grid.
  FillDatasetCombo(GetDlgItem(kDataset), &st);
  Dataset* d = nullptr;
  VMget_current_dataset(&d, nullptr);
  if (!d || !d->grid) {
    ShowStatus(kNoDataset, kShowStatusBar);
    return nullptr;
  }
  return d;
}

void CTransformToolDlg::MakePreview(Dataset* d, bool top_level) {
  preview_ = nullptr;
  int made = kSuccess;
  VMcreate_display(kDisplayGridOutline, d, &preview_, &made);
  if (!preview_) return;
  preview_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted | kDisplayVisible);
  if (top_level) preview_->level = 255;
  int added = kSuccess;
  VMadd_display(d, preview_, &added);
}

void CTransformToolDlg::FreePreview() {
  // preview_ is null after the first call, so the destructor may call this again after an earlier
  // release.
  if (!preview_) return;
  preview_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted | kDisplayHighlightDrawn);
  preview_->flags |= kDisplayChanged;
  VMremove_display(preview_);
  VMfree_display(preview_);
  preview_ = nullptr;
}

Dataset* CTransformToolDlg::ChooseSelectedDataset() {
  Dataset* chosen = nullptr;
  int st = kSuccess;
  GetSelectedDataset(GetDlgItem(kDataset), &chosen, &st);
  if (!chosen || st != kSuccess) return nullptr;
  VMset_current_dataset(chosen, nullptr);
  return chosen;
}

void CTransformToolDlg::MarkPreviewPressed() {
  if (!preview_) return;
  preview_->flags |= kDisplayHighlighted | kDisplayChanged;
  preview_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlightDrawn);
  quandor::views::draw_in_all_views(preview_);
}

void CTransformToolDlg::WriteWithPreview(const std::function<void()>& write) {
  if (!preview_) {
    write();
    return;
  }
  // The first draw must run while the matrix still holds the old place, since that is where the
  // outline is erased. Moving write before it would leave the old outline behind.
  preview_->flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted);
  preview_->flags |= kDisplayChanged;
  quandor::views::draw_in_all_views(preview_);
  write();
  preview_->flags |= kDisplayHighlighted | kDisplayChanged;
  quandor::views::draw_in_all_views(preview_);
}

void CTransformToolDlg::RedrawAfterStep(Dataset* d) {
  // The preview is only detached, not freed, so the same record can go back after the redraw.
  if (preview_) VMremove_display(preview_);
  quandor::views::redraw_changed();
  if (preview_ && d) {
    int added = kSuccess;
    VMadd_display(d, preview_, &added);
  }
}

void CTransformToolDlg::DropUnappliedMatrix(Dataset* d, const float saved[16]) {
  // The comparison is bitwise, so an unchanged matrix costs neither a transform update nor a
  // redraw.
  if (!d || !d->grid || std::memcmp(d->grid->matrix, saved, 16 * sizeof(float)) == 0) return;
  std::memcpy(d->grid->matrix, saved, 16 * sizeof(float));
  VMupdate_dataset_transform(d);
  RedrawAfterStep(d);
}

void CTransformToolDlg::CancelReadsClose() { SetDlgItemText(ui::kIdCancel, TransformToolText(kCloseText)); }
void CTransformToolDlg::CancelReadsCancel() { SetDlgItemText(ui::kIdCancel, TransformToolText(kCancelText)); }

void CTransformToolDlg::CloseTool() {
  // The placement is saved while the window still exists, and no member may be touched after
  // DestroyWindow.
  SaveWindowPlacement(this, template_id());
  g_viewToolActive = 0;
  if (TransformTools().tool_closed) TransformTools().tool_closed(template_id());
  DestroyWindow();  // deletes this
}
