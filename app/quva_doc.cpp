// The document (see quva_doc.h).
#include "app/quva_doc.h"

#include "exchange/ui/exchange_commands.h"
#include "exchange/ui/workspace_commands.h"
#include "exchange/workspace/workspace_file.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/process.h"
#include "views/views.h"

namespace ui = quandor::ui;

namespace {

constexpr int kMessageCompanionCaption = 28542;
constexpr int kMessageCompanionFailed = 28543;
constexpr int kMessageSaveQuestion = 28570;

// Message-box styles and answers of the window system.
constexpr unsigned kMbYesNoCancel = 0x3;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconHand = 0x10;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;

}  // namespace

// ---- the companion program ---------------------------------------------------

std::string CompanionProgramPath() { return quandor::sys::program_folder() + "/rurorid2i"; }

void LaunchCompanionProgram() { LaunchCompanionProgramAt(CompanionProgramPath()); }

void LaunchCompanionProgramAt(const std::string& path) {
  VMsuspend_redraw();
  g_viewToolActive = 1;
  quandor::sys::Process process;
  std::string why;
  if (quandor::sys::launch_process(path, {}, process, &why) == 0) {
    quandor::sys::detach_process(process);
  } else {
    std::string text, caption;
    LoadMessageString(kMessageCompanionFailed, text);
    LoadMessageString(kMessageCompanionCaption, caption);
    if (!why.empty()) text += "\n\n" + why;
    quandor::hooks::ui().message_box(text, caption, kMbIconHand);
  }
  g_viewToolActive = 0;
  VMresume_redraw();
}

// ---- the document ---------------------------------------------------------------

QUANDOR_REGISTER_CLASS(CQuvaDoc);

CQuvaDoc::CQuvaDoc() {
  for (const CommandRow& row : CommandTable()) {
    const CommandRow* r = &row;
    on_command(row.id, [this, r] { RunCommand(*r); });
    if (!row.available) {
      on_update(row.id, [](ui::CommandUi& u) { u.Enable(false); });
      continue;
    }
    // A command with neither a rule nor a check mark has no update
    // handler: it is enabled because its handler exists.
    if (row.rule == EnableRule::kNone && !row.running) continue;
    on_update(row.id, [this, r](ui::CommandUi& u) {
      if (r->rule != EnableRule::kNone) u.Enable(RuleEnabled(r->rule));
      if (r->running) u.SetCheck(this->*(r->running));
    });
  }
}

void CQuvaDoc::RunCommand(const CommandRow& row) {
  if (!row.available) {
    ShowNotAvailable(row.id);
    return;
  }
  if (row.run) {
    if (row.running) this->*(row.running) = 1;
    row.run(*this);
    if (row.running) this->*(row.running) = 0;
  }
  // Datasets may have come or gone: the toolbar's combo follows.
  if (FramePort* f = GetFramePort()) f->SyncDatasetCombo();
}

bool CQuvaDoc::OnNewDocument() {
  if (!ui::Document::OnNewDocument()) return false;
  SetTitle(WorkspaceWindowTitle());
  return true;
}

bool CQuvaDoc::OnOpenDocument(const std::string& path) {
  // The file named on the command line or dropped on the frame: a
  // workspace file, loaded without asking. The document's view is not on
  // screen yet; it fits the current dataset when it first shows. A file
  // that cannot be loaded has said so; the window is an empty workspace's
  // then.
  int st = kStatusSuccess;
  Workspace* ws = nullptr;
  // A file dropped on a frame that shows a workspace: the user may save it
  // first, as Open offers, or keep it: on Cancel, or when the save did not
  // go through, nothing is loaded and no window opens.
  if (VMws_check_header(path.c_str()) == kStatusSuccess && VMget_workspace(&ws, &st) == kStatusSuccess && ws &&
      ws->ndatasets > 0) {
    OnNewWorkspace(1, &st);
    if (st != kStatusSuccess) return false;
  }
  LoadWorkspaceFile(path, &st);
  if (st == kStatusSuccess)
    SetPathName(path);
  else
    SetTitle(WorkspaceWindowTitle());
  if (FramePort* f = GetFramePort()) f->SyncDatasetCombo();
  return true;
}

bool CQuvaDoc::SaveModified() {
  std::string text;
  LoadMessageString(kMessageSaveQuestion, text);
  const int answer = quandor::hooks::ui().message_box(text, "Quandor", kMbYesNoCancel | kMbIconQuestion);
  if (answer == kIdCancel) return false;
  if (answer == kIdYes) {
    // Save As; the window stays open when the user cancels it or the file
    // cannot be written (nothing is lost). A workspace without datasets has
    // nothing to keep.
    int st = kStatusSuccess;
    OnSaveWorkspaceAs(&st);
    if (st != kStatusSuccess && st != kStatusNothingToSave) {
      ShowReadyStatus();  // the saving is over; the window stays
      return false;
    }
    return true;
  }
  return ui::Document::SaveModified();
}
