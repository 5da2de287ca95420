// The reference options dialog (template 207).
#include "exchange/ui/cad_options_dialog.h"

#include <algorithm>

#include "dialog_kit/dialog_helpers.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"
#include "views/views.h"

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

namespace {

constexpr int kCaptionAttach = 32781;
constexpr int kCadOptionsNoFileName = 28529;
constexpr int kMsgNoSuchDesignFile = 28530;
constexpr unsigned kOpenFlags = ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnShowHelp | ui::kOfnHideReadOnly;

// The controls that follow the mode (the seven element-kind boxes with them).
constexpr int kModeControls[] = {CCadOptionsDlg::kIdcLevels, CCadOptionsDlg::kIdcLevelText,
                                 CCadOptionsDlg::kIdcOptionA, CCadOptionsDlg::kIdcOptionB};

}  // namespace

// The one editor of the process, returned by reference so that it can be installed from outside.
// It may be empty, so test it before calling, as EditDesignLevelMask does.
CadLevelsEditor& cad_levels_editor() {
  static CadLevelsEditor editor;
  return editor;
}

// Loads a message text and keeps only its first line: "abc\ndef" gives "abc", and a text without a
// line feed is returned whole.
std::string DesignFileText(int id) {
  std::string s;
  LoadMessageString(id, s);
  const std::size_t nl = s.find('\n');
  if (nl != std::string::npos) s.erase(nl);
  return s;
}

std::string DesignFileFilter() {
  const std::string dgn = DesignFileText(kTextDesignFilesExt), dxf = DesignFileText(kTextDrawingFilesExt1),
                    dwg = DesignFileText(kTextDrawingFilesExt2);
  return DesignFileText(kTextDesignFilesName) + " (*." + dgn + ")|*." + dgn + "|" +
         DesignFileText(kTextDrawingFilesName) + " (*." + dxf + ";*." + dwg + ")|*." + dxf + ";*." + dwg + "||";
}

void ShowDesignFileError(int id) {
  hooks::ui().message_box(DesignFileText(id), DesignFileText(kCaptionAttach), hooks::kMbOk | hooks::kMbIconError);
}

// The dialog keeps the block pointer and edits the block in place, so the block must outlive the
// dialog.
CCadOptionsDlg::CCadOptionsDlg(CadEditBlock* block, ui::Window* parent) : ui::Dialog(IDD, parent), block_(block) {
  set_enter_inert(true);
  on(kIdcBrowse, ui::Notify::Clicked, [this] { OnBrowse(); });
  on(kIdcFile, ui::Notify::KillFocus, [this] { OnFileKillFocus(); });
  on(kIdcDefaultOptions, ui::Notify::Clicked, [this] { OnDefaultOptions(); });
  on(kIdcSavedOptions, ui::Notify::Clicked, [this] { OnSavedOptions(); });
  on(kIdcLevels, ui::Notify::Clicked, [this] { OnLevels(); });
  on(kIdcOk, ui::Notify::Clicked, [this] { OnOkButton(); });
}

// Only the check boxes and the radio group pass through here. The path and the level mask live in
// block_->edit_copy and are kept up to date by their own handlers.
void CCadOptionsDlg::DoDataExchange(ui::DataExchange& dx) {
  for (int i = 0; i < 7; ++i) ui::exchange_check(dx, CCadOptionsDlg::kKindBoxes[i], m_kinds[i]);
  ui::exchange_radio(dx, kIdcReplace, m_addMode);
  ui::exchange_check(dx, kIdcFill, m_fill);
}

bool CCadOptionsDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  block_->edit_mode = 0;
  block_->add_mode = 0;
  // ApplyOptionMode indexes entry 0 without a check, so it must exist from here on. The resize
  // also has to come before the reference below is taken.
  if (block_->option_records.empty()) block_->option_records.resize(1);
  const CadFileEntry& saved = block_->option_records[0];
  std::copy(saved.flags, saved.flags + 7, m_kinds);
  m_fill = saved.flags[kCadFill];
  m_addMode = block_->add_mode;
  UpdateData(false);
  // ApplyOptionMode(0) first stores the boxes and this mask as the remembered options. Loading
  // both from the saved entry beforehand makes that store write back the same values; a mask left
  // from an earlier run would otherwise replace the remembered one.
  std::copy(saved.level_mask, saved.level_mask + 4, block_->edit_copy.level_mask);
  // The file edit opens empty, and so does the path it stands for: OK
  // without a file chosen in this run asks for one.
  block_->edit_copy.path.clear();
  ApplyOptionMode(0);
  ui::RestoreWindowPlacement(this, IDD);
  return true;
}

// Mode 2 loads the remembered options into the working copy and enables their controls; any other
// mode remembers the current boxes and mask, then resets the copy to its defaults and disables
// them. Going from saved to default and back therefore brings the user's choices back. Callers
// must have the boxes read into the members first.
void CCadOptionsDlg::ApplyOptionMode(int mode) {
  CadFileEntry& copy = block_->edit_copy;
  CadFileEntry& saved = block_->option_records[0];
  const bool saved_mode = mode == 2;
  if (saved_mode) {
    std::copy(saved.level_mask, saved.level_mask + 4, copy.level_mask);
    std::copy(saved.flags, saved.flags + kCadFlagCount, copy.flags);
    CheckRadioButton(kIdcDefaultOptions, kIdcSavedOptions, kIdcSavedOptions);
    std::string text;
    FormatLayerMask(copy.level_mask, text);
    SetDlgItemText(kIdcLevelText, text);
  } else {
    block_->edit_mode = 0;
    // The boxes as they are become the remembered options.
    std::copy(copy.level_mask, copy.level_mask + 4, saved.level_mask);
    std::copy(m_kinds, m_kinds + 7, saved.flags);
    saved.flags[kCadFill] = m_fill;
    // The reset below would also wipe the chosen file, which does not depend on the mode, so the
    // path is carried across it.
    const std::string path = copy.path;
    copy = CadFileEntry{};
    copy.path = path;
    CheckRadioButton(kIdcDefaultOptions, kIdcSavedOptions, kIdcDefaultOptions);
    SetDlgItemText(kIdcLevelText, "");
  }
  for (int id : kModeControls) EnableDlgItem(id, saved_mode);
  for (int id : CCadOptionsDlg::kKindBoxes) EnableDlgItem(id, saved_mode);
  // Only the seven kind boxes are reloaded; m_fill and m_addMode keep what the user set in either
  // mode.
  std::copy(copy.flags, copy.flags + 7, m_kinds);
  UpdateData(false);
}

void CCadOptionsDlg::OnDefaultOptions() {
  block_->edit_mode = 0;
  // Reads the boxes before the mode changes, because ApplyOptionMode stores them from m_kinds and
  // then overwrites the controls.
  UpdateData(true);
  ApplyOptionMode(block_->edit_mode);
}

void CCadOptionsDlg::OnSavedOptions() {
  block_->edit_mode = 2;
  UpdateData(true);
  ApplyOptionMode(block_->edit_mode);
}

void CCadOptionsDlg::OnFileKillFocus() {
  std::string text = GetDlgItemText(kIdcFile);
  if (text.size() > kCadPathMax) text.resize(kCadPathMax);
  // Cleared before the checks, so edit_copy.path is non-empty only when the file existed at the
  // last check. OnOkButton relies on this.
  block_->edit_copy.path.clear();
  if (text.empty()) return;
  if (FileExists(text)) {
    block_->edit_copy.path = text;
    return;
  }
  ShowDesignFileError(kMsgNoSuchDesignFile);
  SetDlgItemText(kIdcFile, "");
}

void CCadOptionsDlg::OnBrowse() {
  ui::FileDialogRequest request;
  request.open = true;
  request.filter = DesignFileFilter();
  request.filter_index = 1;
  request.default_extension = DesignFileText(kTextDesignFilesExt);
  request.flags = kOpenFlags;
  request.parent = this;
  const ui::FileDialogResult r = ui::backend().file_dialog(request);
  SetDlgItemText(kIdcFile, r.accepted && !r.paths.empty() ? r.paths.front() : std::string());
  // Setting the text from code is not a loss of focus, so the check is run by hand. After a
  // cancelled browse it sees the emptied edit and leaves the path empty.
  OnFileKillFocus();
}

// Edits the four 16-bit words, 64 bits in all, in a local copy and writes them back through mask
// into the caller's array. With no editor installed the mask stays as it was and only its text is
// refreshed.
void EditDesignLevelMask(ui::Dialog* dialog, std::uint16_t mask[4], int text_id) {
  COglView* view = quandor::views::active_view();
  std::uint16_t previous[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  // Must be read before the editor runs, since it may change what the view shows.
  if (view) quandor::views::previous_layers(*view, previous);
  std::uint16_t edited[4];
  std::copy(mask, mask + 4, edited);
  if (cad_levels_editor()) cad_levels_editor()(edited, dialog);
  std::copy(edited, edited + 4, mask);
  std::string text;
  FormatLayerMask(mask, text);
  dialog->SetDlgItemText(text_id, text);
  // The levels dialog may have shown its choice in the active view; the
  // view goes back to the layers it showed before.
  if (view) quandor::views::show_layers(*view, previous);
}

void CCadOptionsDlg::OnLevels() { EditDesignLevelMask(this, block_->edit_copy.level_mask, kIdcLevelText); }

void CCadOptionsDlg::OnOkButton() {
  if (block_->edit_copy.path.empty()) {
    ShowDesignFileError(kCadOptionsNoFileName);
    return;
  }
  if (!UpdateData(true)) return;
  CadFileEntry& copy = block_->edit_copy;
  // The level mask is already in the copy, but the boxes reach it only here. In default mode the
  // disabled kind boxes hold the copy's own defaults, so this changes none of the seven.
  std::copy(m_kinds, m_kinds + 7, copy.flags);
  copy.flags[kCadFill] = m_fill;
  block_->add_mode = m_addMode;
  ui::SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdOk);
}

// Deliberately empty: the dialog is accepted only through OnOkButton, which first insists on a
// file.
void CCadOptionsDlg::OnOK() {}

void CCadOptionsDlg::OnCancel() {
  ui::SaveWindowPlacement(this, IDD);
  EndDialog(ui::kIdCancel);
}

// Fills the last entry of the list, which the caller must have added beforehand: with file_count 3
// it is files[2]. On cancel that entry is untouched, though list->edit keeps what the dialog
// changed. The add mode is not copied to the entry and stays in list->edit.
int RunCadOptionsDialog(CadReferenceList* list) {
  if (!list || list->file_count < 1) return kStatusBadArgument;
  CCadOptionsDlg dialog(&list->edit, nullptr);
  if (dialog.DoModal() != ui::kIdOk) return kStatusDesignCancelled;
  CadFileEntry& entry = list->files[static_cast<std::size_t>(list->file_count) - 1];
  const CadFileEntry& copy = list->edit.edit_copy;
  std::copy(copy.level_mask, copy.level_mask + 4, entry.level_mask);
  std::copy(copy.flags, copy.flags + kCadFlagCount, entry.flags);
  entry.path = copy.path;
  return kStatusSuccess;
}
