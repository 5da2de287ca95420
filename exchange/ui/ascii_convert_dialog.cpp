/*
 * Runs the shared behaviour of both converter dialogs, with import_ deciding which side is the
 * ASCII file. Paths reach m_source and m_target by a browse, by an edit losing focus, and by the
 * UpdateData that starts a conversion, which has the last word. Convert then hands them to
 * AsciiImport or AsciiExport, empties both fields and leaves the dialog open for another pair. The
 * first-use flags belong to the process, not to one dialog, so reopening a dialog does not set
 * them again.
 */
#include "exchange/ui/ascii_convert_dialog.h"

#include "dialog_kit/dialog_helpers.h"
#include "exchange/ascii_exchange.h"
#include "exchange/ascii_reader.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/data_exchange.h"
#include "platform/ui/core/placement.h"

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

namespace {

constexpr int kDirVolume = 1;  // remembered-directory types
constexpr int kDirAscii = 8;

// First use of each browse button in this run: import source, import
// target, export source, export target.
bool g_first_use[4] = {true, true, true, true};

std::string ascii_convert_text(int code) {
  std::string s;
  LoadMessageString(code, s);
  return s;
}

void show_message(int code, const std::string& argument) { ShowMessage(code, kShowMessageBox, 0, "%s", argument.c_str()); }

}  // namespace

void CAsciiConvertDlg::ResetFirstUseForTesting() {
  for (bool& f : g_first_use) f = true;
}

CAsciiConvertDlg::CAsciiConvertDlg(int template_id, bool import, ui::Window* parent)
    : ui::Dialog(template_id, parent), import_(import) {
  on(kIdcBrowseSource, ui::Notify::Clicked, [this] { Browse(true); });
  on(kIdcBrowseTarget, ui::Notify::Clicked, [this] { Browse(false); });
  on(kIdcSource, ui::Notify::KillFocus, [this] { CheckSource(); });
  on(kIdcTarget, ui::Notify::KillFocus, [this] { CheckTarget(); });
  on(kIdcConvert, ui::Notify::Clicked, [this] { Convert(true); });
}

bool CAsciiConvertDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  UpdateData(false);
  RestoreWindowPlacement(this, template_id());
  return true;
}

void CAsciiConvertDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::exchange_text(dx, kIdcSource, m_source);
  ui::exchange_text(dx, kIdcTarget, m_target);
}

void CAsciiConvertDlg::Browse(bool source) {
  // The ASCII file is the source of an import and the target of an export.
  const bool ascii = source == import_;
  const int name_id = ascii ? 28572 : 28541;
  const int ext_id = ascii ? 28571 : 28540;
  const std::string name = ascii_convert_text(name_id), ext = ascii_convert_text(ext_id), all = ascii_convert_text(kTextAllFilesName);
  ui::FileDialogRequest request;
  request.open = source;
  request.filter = name + " (*." + ext + ")|*." + ext + "|" + all + " (*.*)|*.*||";
  request.default_extension = ext;
  request.flags = source ? ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnHideReadOnly | ui::kOfnShowHelp
                         : ui::kOfnOverwritePrompt | ui::kOfnHideReadOnly | ui::kOfnShowHelp | ui::kOfnPathMustExist;
  request.parent = this;
  // Import uses slots 0 and 1, export slots 2 and 3: the target of an export gives 2 + 1 = 3.
  bool& first = g_first_use[(import_ ? 0 : 2) + (source ? 0 : 1)];
  if (first) {
    // Cleared before the file dialog runs, so a cancelled browse also counts as the first use.
    // Later requests leave initial_folder unset.
    first = false;
    GetRememberedDirectory(request.initial_folder, ascii ? kDirAscii : kDirVolume);
  }
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  if (!result.accepted || result.paths.empty()) return;
  std::string path = result.paths.front();
  // An existing target that cannot be written is refused here. The emptied path still goes through
  // the lines below, so the member and the edit both lose any earlier choice.
  if (!source && FileExists(path) && !FileWritable(path)) {
    show_message(28466, path);
    path.clear();
  }
  (source ? m_source : m_target) = path;
  SetDlgItemText(source ? kIdcSource : kIdcTarget, path);
  set_focus(source ? kIdcSource : kIdcTarget);
}

void CAsciiConvertDlg::CheckSource() {
  m_source = GetDlgItemText(kIdcSource);
  if (!m_source.empty() && !FileExists(m_source)) show_message(28469, m_source);
}

void CAsciiConvertDlg::CheckTarget() {
  m_target = GetDlgItemText(kIdcTarget);
  if (m_target.empty() || !FileExists(m_target)) return;
  // Reached only for a target that already exists. The edit is rewritten from m_target afterwards,
  // so that the two agree whatever the call left there.
  ConfirmFileToCreate(m_target);
  SetDlgItemText(kIdcTarget, m_target);
}

// Both paths must be filled in, and a missing source is reported before a missing target. In
// either case nothing is converted and the fields keep their text.
void CAsciiConvertDlg::Convert(bool from_button) {
  UpdateData(true);
  if (m_source.empty()) {
    show_message(28467, "");
  } else if (m_target.empty()) {
    show_message(28468, "");
  } else {
    if (import_) {
      int status = 0;
      AsciiImport(m_source.c_str(), m_target.c_str(), &status);
    } else {
      AsciiExport(m_source.c_str(), m_target.c_str());
    }
    hooks::ui().clear_progress();
    ShowStatus(kStatusReady, kShowStatusBar);
    m_source.clear();
    m_target.clear();
    UpdateData(false);
  }
  // Done after a refused conversion too, but only for the button: OnOK passes false and leaves the
  // label alone.
  if (from_button) SetDlgItemText(ui::kIdCancel, ascii_convert_text(28533));
}

void CAsciiConvertDlg::OnOK() { Convert(false); }

void CAsciiConvertDlg::OnCancel() {
  SaveWindowPlacement(this, template_id());
  EndDialog(ui::kIdCancel);
}
