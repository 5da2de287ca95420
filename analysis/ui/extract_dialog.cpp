/*
 * Cuts an index block out of a structured-grid dataset into a new dataset, with the block chosen
 * on a temporary preview display. Picking a dataset makes it current and proposes a name and
 * description for the result. The block button adds the preview to the current dataset and lets
 * the block-range dialog edit the preview's own block, which OK then reads into a request for
 * ExtractSubVolume. OK and Cancel both remove the preview and give the proposed name back unless a
 * new dataset took it.
 */
#include "analysis/ui/extract_dialog.h"

#include <cstdint>
#include <string>

#include "analysis/ops/extract.h"
#include "dialog_kit/dialog_combos.h"
#include "dialog_kit/dialog_helpers.h"
#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/res/bundle.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kDescriptionText = 28474;  // the proposed description, the source's in its %1

}  // namespace

CExtractBlockDlg::CExtractBlockDlg(ui::Window* parent) : ui::Dialog(IDD, parent) {
  on(kDataset, ui::Notify::SelChange, [this] { OnDatasetSelected(); });
  on(kName, ui::Notify::Change, [this] { OnNameChanged(); });
  on(kDescription, ui::Notify::Change, [this] { OnDescriptionChanged(); });
  on(kBlock, ui::Notify::Clicked, [this] { OnSelectBlock(); });
}

void CExtractBlockDlg::OnNameChanged() { name_ = GetDlgItemText(kName); }

void CExtractBlockDlg::OnDescriptionChanged() { description_ = GetDlgItemText(kDescription); }

// A dialog torn down without OK or Cancel (its parent closing) still takes
// its preview off the dataset, so no display is left behind half-owned.
CExtractBlockDlg::~CExtractBlockDlg() { EndPreview(); }

bool CExtractBlockDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  int status = 0;
  FillDatasetCombo(GetDlgItem(kDataset), &status);
  preview_ = nullptr;
  preview_dataset_ = nullptr;
  Dataset* dataset = nullptr;
  VMget_current_dataset(&dataset, &status);
  if (dataset) Propose(dataset);
  ShowMembers();
  RestoreWindowPlacement(this, IDD);
  return true;
}

void CExtractBlockDlg::Propose(const Dataset* dataset) {
  // The earlier proposal goes back first, while proposed_base_ still holds the name it was made
  // from.
  GiveBackProposedName();
  proposed_base_ = dataset->name ? dataset->name : "";
  name_ = proposed_base_;
  AppendNameCounter(name_);
  // Kept apart from name_, which follows the edit box, so the counter gets back the name it handed
  // out even after the user has typed another.
  proposed_ = name_;
  const std::string piece = dataset->description ? dataset->description : "";
  description_ = quandor::res::format_string_resource(kDescriptionText, &piece, 1);
}

void CExtractBlockDlg::GiveBackProposedName() {
  // An empty proposed_ means there is nothing to give back, so repeated calls are harmless.
  if (!proposed_.empty()) GiveBackNameCounter(proposed_base_, proposed_);
  proposed_.clear();
}

void CExtractBlockDlg::ShowMembers() {
  SetDlgItemText(kName, name_);
  SetDlgItemText(kDescription, description_);
}

void CExtractBlockDlg::OnDatasetSelected() {
  Dataset* dataset = nullptr;
  int status = 0;
  GetSelectedDataset(GetDlgItem(kDataset), &dataset, &status);
  if (!dataset) return;
  VMset_current_dataset(dataset, &status);
  if (status == kStatusSuccess) Propose(dataset);
  ShowMembers();
}

void CExtractBlockDlg::EndPreview() {
  if (!preview_) return;
  preview_->flags &= ~std::uint32_t{kDisplayHighlighted | kDisplayVisible};
  // Taken out of the dataset before it is freed, so the dataset is not left pointing at a dead
  // record.
  VMremove_display(preview_);
  VMfree_display(preview_);
  preview_ = nullptr;
  preview_dataset_ = nullptr;
}

void CExtractBlockDlg::OnSelectBlock() {
  // At most one preview exists: pressing the button again drops the earlier block, even if no new
  // one can be made.
  EndPreview();
  Dataset* dataset = nullptr;
  int status = 0;
  VMget_current_dataset(&dataset, &status);
  if (!dataset || !dataset->grid || dataset->grid->type != kGridStructured) return;
  DisplayRecord* display = nullptr;
  if (VMcreate_display(kDisplayBlock, dataset, &display, &status) != kStatusSuccess || !display) return;
  if (VMadd_display(dataset, display, &status) != kStatusSuccess) {
    // The display did not get into the dataset, so it is still this function's to free.
    VMfree_display(display);
    return;
  }
  preview_ = display;
  preview_dataset_ = dataset;
  display->flags = (display->flags | kDisplayHighlighted) & ~std::uint32_t{kDisplayVisible};
  const auto* grid = static_cast<const StructuredGrid*>(dataset->grid);
  // The sizes go in last axis first: dims of 10, 20, 30 are passed as 30, 20, 10.
  if (IndexBlock* block = VMdisplay_block(display))
    RunBlockRangeDialog(grid->dims[2], grid->dims[1], grid->dims[0], block, display);
  ShowMembers();
  quandor::views::redraw_all();
  set_focus(ui::kIdOk);
}

void CExtractBlockDlg::OnOK() {
  name_ = GetDlgItemText(kName);
  description_ = GetDlgItemText(kDescription);
  if (preview_) {
    const IndexBlock* block = VMdisplay_block(preview_);
    if (block) {
      SubVolumeRequest request;
      // The request points into the two member strings, so they must not change until the
      // extraction returns.
      request.name = name_.c_str();
      request.description = description_.c_str();
      // The axes run k, j, i: a block with i 2 to 5, j 0 to 9 and k 4 to 4 gives first1 and last1
      // 4, first2 0, last2 9, first3 2, last3 5.
      request.first1 = static_cast<int>(block->k0);
      request.last1 = static_cast<int>(block->k1);
      request.first2 = static_cast<int>(block->j0);
      request.last2 = static_cast<int>(block->j1);
      request.first3 = static_cast<int>(block->i0);
      request.last3 = static_cast<int>(block->i1);
      ExtractSubVolume(preview_dataset_, request, &last_status_);
      // A dataset made under the proposed name keeps it.
      if (last_status_ == kStatusSuccess && name_ == proposed_) proposed_.clear();
    }
    // Comes after the extraction, because the block read above belongs to the preview.
    EndPreview();
    quandor::views::redraw_all();
  }
  GiveBackProposedName();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

void CExtractBlockDlg::OnCancel() {
  if (preview_) {
    preview_->flags &= ~std::uint32_t{kDisplayHighlighted | kDisplayVisible};
    // The views are redrawn with the preview's flags off while it is still in the dataset;
    // EndPreview frees it afterwards.
    quandor::views::redraw_all();
    EndPreview();
  }
  GiveBackProposedName();
  SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}
