/*
 * Runs a modal dialog that picks a dataset and one of its displays, and marks the pick in the
 * views by adding a flagged copy of the display record to the dataset. A handler that changes the
 * pick takes the copy out first, then changes the dataset and display members, then calls
 * Highlight, which copies the pick as it stands at that moment. Names read from the combos are
 * only keys: the records behind them are looked up again in the model. The caller's pick goes in
 * through the public members, and the final one is read from them after the modal loop.
 */
#include "analysis/ui/display_list_dlg.h"

#include "dialog_kit/dialog_combos.h"
#include "display/graphics_cache.h"
#include "display/ui/display_dialogs.h"
#include "display/ui/edit_session.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

namespace {

constexpr int kDisplayListSuccess = 28433;

// A null dataset counts as no mesh, so SetButtons can pass its member unchecked.
bool is_mesh(const Dataset* d) { return d && d->type == kGridFemMesh; }

}  // namespace

CDisplayListDlg::CDisplayListDlg() : ui::Dialog(IDD) {
  on(kDatasets, ui::Notify::SelChange, [this] { OnDatasetSelected(); });
  on(kDisplays, ui::Notify::SelChange, [this] { OnDisplaySelected(); });
  on(kDeleteDataset, ui::Notify::Clicked, [this] { OnDeleteDataset(); });
  on(kEditDisplay, ui::Notify::Clicked, [this] { OnEditDisplay(); });
  on(kDeleteDisplay, ui::Notify::Clicked, [this] { OnDeleteDisplay(); });
}

CDisplayListDlg::~CDisplayListDlg() {
  // The copy lives in this object: it never outlives it in a ring.
  RemoveHighlight();
}

void CDisplayListDlg::DoDataExchange(ui::DataExchange& dx) {
  // The names are read from the lists; the lists are filled by the
  // handlers, never from the members.
  if (!dx.save()) return;
  ui::exchange_combo_string(dx, kDatasets, dataset_name);
  ui::exchange_combo_string(dx, kDisplays, display_name);
}

void CDisplayListDlg::Highlight() {
  // A copy already on show is kept, even if the pick has changed since; callers that change the
  // pick must call RemoveHighlight first.
  if (!display || !dataset || highlighted_) return;
  VMcopy_display(&copy_, display);
  // The copy must not share what the chosen display owns: drawing it
  // builds caches of its own, and nothing done to it reaches the
  // original's caches or saved copy.
  copy_.body_cache = nullptr;
  copy_.outline_cache = nullptr;
  copy_.saved_copy = nullptr;
  copy_.saved_copy_valid = 0;
  // The copy enters VMadd_display linked to nothing, whatever links came over from the original.
  copy_.next = copy_.prev = nullptr;
  copy_.flags |= kDisplayChanged | kDisplayHighlighted;
  // The cache-valid bits must go together with the cache pointers cleared above, or the flags
  // would claim caches the copy does not have.
  copy_.flags &= ~static_cast<std::uint32_t>(kDisplayVisible | kDisplayOutlineCacheValid | kDisplayBodyCacheValid |
                                             kDisplayHighlightDrawn);
  copy_.level = 255;
  int st = kDisplayListSuccess;
  // When the add fails, highlighted_ stays false, so RemoveHighlight does not try to unlink or
  // free anything.
  if (VMadd_display(dataset, &copy_, &st) != kDisplayListSuccess) return;
  highlighted_ = true;
  quandor::views::draw_in_all_views(&copy_);
}

void CDisplayListDlg::RemoveHighlight() {
  if (!highlighted_) return;
  // The copy is drawn once more with the highlight bit off, and this has to happen before the
  // removal, while it still belongs to the dataset.
  copy_.flags &= ~static_cast<std::uint32_t>(kDisplayHighlighted);
  copy_.level = 255;
  copy_.flags |= kDisplayChanged;
  quandor::views::draw_in_all_views(&copy_);
  // Read before the removal, so the last step does not depend on what VMremove_display leaves in
  // the record.
  Dataset* owner = copy_.dataset;
  VMremove_display(&copy_);
  highlighted_ = false;
  // What drawing the copy built is the copy's own.
  VMcache_free(copy_.body_cache);
  VMcache_free(copy_.outline_cache);
  copy_.body_cache = copy_.outline_cache = nullptr;
  // The edit and delete calls take no argument and work on the current display, so the chosen
  // record, not the copy, has to be current once the highlight is gone. The owner test keeps a
  // display of another dataset from being set here.
  if (owner && display && display->dataset == owner) owner->current_display = display;
}

void CDisplayListDlg::SetButtons() {
  EnableDlgItem(kDeleteDisplay, display != nullptr);
  EnableDlgItem(kEditDisplay, display != nullptr && !is_mesh(dataset));
}

void CDisplayListDlg::ChooseDisplayOfDataset() {
  FillDisplayCombo(GetDlgItem(kDisplays), dataset);
  // A dataset without displays gives null, which disables both buttons and makes Highlight return
  // at once.
  display = dataset ? (dataset->current_display ? dataset->current_display : dataset->displays) : nullptr;
  SetButtons();
  Highlight();
}

bool CDisplayListDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  FillDatasetCombo(GetDlgItem(kDatasets), &status);
  FillDisplayCombo(GetDlgItem(kDisplays), dataset);
  if (display && display->dataset != dataset) display = nullptr;  // only a display of the shown dataset
  SetButtons();
  Highlight();
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CDisplayListDlg::OnDatasetSelected() {
  // Runs while the members still hold the old pick: the old dataset gets its chosen display back
  // as current, and ChooseDisplayOfDataset finds it there when the user returns to that dataset.
  RemoveHighlight();
  Dataset* chosen = nullptr;
  int st = kDisplayListSuccess;
  GetSelectedDataset(GetDlgItem(kDatasets), &chosen, &st);
  status = st;
  if (chosen) {
    dataset = chosen;
    VMset_current_dataset(chosen, nullptr);
    ChooseDisplayOfDataset();
  } else {
    // A name that is not found leaves the shown dataset as it was.
    Highlight();
  }
}

void CDisplayListDlg::OnDisplaySelected() {
  RemoveHighlight();
  UpdateData(true);
  if (!display_name.empty() && dataset) {
    DisplayRecord* found = nullptr;
    FindDisplayByListName(dataset, display_name, &found);
    if (found) {
      display = found;
      dataset->current_display = display;
    }
  }
  // The chosen display (the new one, or the old one when the name was not
  // found) stays highlighted.
  SetButtons();
  Highlight();
}

void CDisplayListDlg::OnEditDisplay() {
  // The copy is taken from the record again after the edit call, so it does not go on showing the
  // values from before.
  RemoveHighlight();
  VMedit_current_display();
  Highlight();
}

void CDisplayListDlg::OnDeleteDisplay() {
  if (!display) return;
  RemoveHighlight();
  VMdelete_current_display();
  ChooseDisplayOfDataset();
}

void CDisplayListDlg::OnDeleteDataset() {
  UpdateData(true);
  if (dataset_name.empty()) return;
  answer = hooks::ui().message_box("Are you sure you want to delete " + dataset_name + "?", "Warning",
                                   hooks::kMbOkCancel | hooks::kMbIconError);
  // Any other answer leaves before the highlight is touched, so the dialog stays as it was.
  if (answer != hooks::kIdOk) return;
  Dataset* doomed = nullptr;
  int st = kDisplayListSuccess;
  GetSelectedDataset(GetDlgItem(kDatasets), &doomed, &st);
  if (!doomed) return;
  // The copy must leave the dataset before the dataset is freed; a later removal would go through
  // a dead owner pointer.
  RemoveHighlight();
  VMfree_dataset(doomed);
  if (doomed == dataset) {
    dataset = nullptr;
    display = nullptr;
  }
  VMupdate_workspace_extents();
  quandor::views::redraw_all();
  status = kDisplayListSuccess;
  FillDatasetCombo(GetDlgItem(kDatasets), &status);
  Dataset* shown = nullptr;
  // The refilled combo decides which dataset is shown next. A failed fill leaves shown null and
  // ends the dialog just as an empty list does.
  if (status == kDisplayListSuccess) GetSelectedDataset(GetDlgItem(kDatasets), &shown, &status);
  if (!shown) {
    // No dataset is left: the dialog ends at once.
    dataset = nullptr;
    display = nullptr;
    EndDialog(ui::kIdCancel);
    return;
  }
  dataset = shown;
  ChooseDisplayOfDataset();
}

void CDisplayListDlg::OnKeyDown(ui::Key key) {
  // The enabled test keeps the key from doing what a greyed button refuses.
  if (key != ui::Key::Delete || !focus() || !focus()->enabled()) return;
  if (focus()->id() == kDeleteDataset) OnDeleteDataset();
  else if (focus()->id() == kDeleteDisplay) OnDeleteDisplay();
}

void CDisplayListDlg::Close(int result) {
  // The destructor repeats this call, which then does nothing because highlighted_ is already
  // false.
  RemoveHighlight();
  SaveWindowPlacement(this, IDD);
  EndDialog(result);
}

void CDisplayListDlg::OnOK() { Close(ui::kIdOk); }
void CDisplayListDlg::OnCancel() { Close(ui::kIdCancel); }

int RunDisplayListDialog(Dataset* dataset, DisplayRecord* display, Dataset** chosen_dataset,
                         DisplayRecord** chosen_display) {
  CDisplayListDlg dialog;
  dialog.dataset = dataset;
  dialog.display = display;
  // The result is not looked at: OK and Cancel both hand back the last pick.
  dialog.DoModal();
  if (chosen_dataset) *chosen_dataset = dialog.dataset;
  if (chosen_display) *chosen_display = dialog.dataset ? dialog.display : nullptr;
  return dialog.dataset ? 1 : 0;
}

void InstallDisplayList() { InstallDisplayListDialog(&RunDisplayListDialog); }
