/*
 * Asks the user for a colour-table file and for whether to merge or replace. The chooser loads the
 * extension and filter texts, runs the open or the save form and hands the results out only after
 * OK. Both forms share DoModal, which builds one backend request from the values fixed at
 * construction and from the folder and choice members, which may be set until it runs.
 */
#include "shading/ui/color_table_dialogs.h"

#include <utility>

#include "platform/ui/core/backend.h"
#include "platform/ui/core/dialog.h"
#include "shading/ui/shader_dialog_support.h"

namespace ui = quandor::ui;

namespace {

constexpr int kTextColorTableExt = 28604;
constexpr int kTextColorTableFilter = 28605;
constexpr int kTextMergeRadio = 28607;
constexpr int kTextReplaceRadio = 28608;

}  // namespace

CColorTableFileDlg::CColorTableFileDlg(std::string default_extension, std::string filter, unsigned flags,
                                       ui::Window* parent)
    : CColorTableFileDlg(true, std::move(default_extension), std::move(filter), flags, kHelpId, parent) {}

CColorTableFileDlg::CColorTableFileDlg(bool open, std::string default_extension, std::string filter, unsigned flags,
                                       int help_id, ui::Window* parent)
    : m_replace(open ? kMerge : kReplace),
      open_(open),
      default_extension_(std::move(default_extension)),
      filter_(std::move(filter)),
      flags_(flags),
      help_id_(help_id),
      parent_(parent) {}

int CColorTableFileDlg::DoModal() {
  ui::FileDialogRequest request;
  request.open = open_;
  request.default_extension = default_extension_;
  request.filter = filter_;
  request.flags = flags_;
  request.initial_folder = m_initialDir;
  request.parent = parent_;
  // The two radio buttons in group order: 101 merge, 102 replace.
  request.choices = {quandor::shading::LoadText(kTextMergeRadio), quandor::shading::LoadText(kTextReplaceRadio)};
  // Any value other than 1 counts as merge, both here and on the way back, so m_replace is 0 or 1
  // after OK.
  request.choice = m_replace == kReplace ? kReplace : kMerge;
  const ui::FileDialogResult r = ui::backend().file_dialog(request);
  // An accepted result without a usable path is treated as Cancel, and path_ and m_replace then
  // keep their earlier values. Only the first path is used.
  if (!r.accepted || r.paths.empty() || r.paths.front().empty()) return ui::kIdCancel;
  path_ = r.paths.front();
  m_replace = r.choice == kReplace ? kReplace : kMerge;
  return ui::kIdOk;
}

// kHelpId and kFlags are this class's own constants, which hide the base's, so a save dialog gets
// 75568 and 0xA814 by default.
CColorTableSaveDlg::CColorTableSaveDlg(std::string default_extension, std::string filter, unsigned flags,
                                       ui::Window* parent)
    : CColorTableFileDlg(false, std::move(default_extension), std::move(filter), flags, kHelpId, parent) {}

bool ColorTableDialogChooser::choose(bool save, const std::string& initial_directory, std::string& path,
                                     int& replace) {
  const std::string ext = quandor::shading::LoadText(kTextColorTableExt);
  const std::string filter = quandor::shading::LoadText(kTextColorTableFilter);
  // Each run is a new dialog, so it starts with its own default choice.
  CColorTableFileDlg open_dialog(ext, filter);
  CColorTableSaveDlg save_dialog(ext, filter);
  // A base reference is enough because DoModal is not virtual: the open_ member set by each
  // constructor selects the form. On Cancel `path` and `replace` stay untouched.
  CColorTableFileDlg& dialog = save ? save_dialog : open_dialog;
  dialog.m_initialDir = initial_directory;
  if (dialog.DoModal() != ui::kIdOk) return false;
  path = dialog.GetPathName();
  replace = dialog.m_replace;
  return true;
}
