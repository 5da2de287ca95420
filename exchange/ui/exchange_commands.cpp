// The exchange command rows (see exchange_commands.h).
#include "exchange/ui/exchange_commands.h"

#include "exchange/ui/ascii_convert_dialog.h"
#include "exchange/ui/design_files.h"
#include "exchange/ui/point_import_dialog.h"
#include "exchange/ui/survey_dialogs.h"
#include "exchange/ui/volume_file_commands.h"
#include "exchange/ui/vtk_commands.h"
#include "exchange/ui/working_units_dialog.h"
#include "exchange/ui/workspace_commands.h"
#include "exchange/workspace/workspace_file.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/workspace.h"

namespace {

using R = EnableRule;

constexpr int kMessageNewWorkspace = 28258;
constexpr int kMessageSaveWorkspace = 28273;
constexpr const char* kDefaultWorkspaceTitle = "default.qux";

void run_new_workspace(CommandHost& host) {
  int st = 0;
  ShowMessage(kMessageNewWorkspace, kShowStatusBar, 0, nullptr);
  OnNewWorkspace(1, &st);
  if (st == kStatusSuccess) host.SetCommandTitle(kDefaultWorkspaceTitle);
  // Made, cancelled or refused: the creating is over either way, and its
  // text must not stay to describe whatever the user does next.
  ShowReadyStatus();
}

void run_save_workspace(CommandHost& host) {
  int st = 0;
  OnSaveWorkspace(&st);
  // A workspace without a name went through Save As and may have one now.
  host.SetCommandTitle(WorkspaceWindowTitle());
  // Saved, cancelled or refused: the saving is over either way.
  ShowReadyStatus();
}

const CommandRow kExchangeCommandRows[] = {
    {57600, R::kNone, true, "new workspace", run_new_workspace},
    {57603, R::kDataset, true, "save the workspace",
     [](CommandHost& host) {
       ShowMessage(kMessageSaveWorkspace, kShowStatusBar, 0, nullptr);
       run_save_workspace(host);
     }},
    {32771, R::kNone, true, "open a workspace",
     [](CommandHost& host) {
       int st = 0;
       OnOpenWorkspace(&st);
       host.SetCommandTitle(WorkspaceWindowTitle());
       // Opened, cancelled or kept: no saving text stays behind.
       ShowReadyStatus();
     }},
    // Save and Save As have nothing to save without a dataset (a drawing
    // alone is not kept in a workspace): grey, as the toolbar's Save is.
    {32774, R::kDataset, true, "save the workspace", run_save_workspace},
    {32854, R::kDataset, true, "save the workspace as",
     [](CommandHost& host) {
       int st = 0;
       OnSaveWorkspaceAs(&st);
       host.SetCommandTitle(WorkspaceWindowTitle());
       ShowReadyStatus();
     }},
    {32775, R::kNone, true, "open a volume file",
     [](CommandHost&) {
       int st = 0;
       OnOpenVolumeFile(&st);
     }},
    {32777, R::kDataset, true, "save the current dataset",
     [](CommandHost&) {
       int st = 0;
       OnSaveDataset(&st);
     }},
    {32855, R::kDataset, true, "save the current dataset as",
     [](CommandHost&) {
       int st = 0;
       OnSaveDatasetAs(&st);
     }},
    {32819, R::kDataset, true, "delete the current dataset",
     [](CommandHost&) {
       OnDeleteDataset();
       ShowReadyStatus();  // deleted or kept, the deleting is over
     }},
    {32905, R::kAlways, true, "ASCII exchange import",
     [](CommandHost&) {
       CAsciiImportDlg dlg;
       dlg.DoModal();
     }},
    {32904, R::kAlways, true, "ASCII exchange export",
     [](CommandHost&) {
       CAsciiExportDlg dlg;
       dlg.DoModal();
     }},
    {32907, R::kNone, true, "working units", [](CommandHost&) { OnWorkingUnits(); }},
    {32866, R::kNone, true, "scattered-point import", [](CommandHost&) { OnImportPointFiles(); }},
    {32897, R::kNone, true, "survey file import", [](CommandHost&) { OnImportSurveyFile(); }},
    {32789, R::kGridDataset, true, "survey file export", [](CommandHost&) { OnExportSurveyFile(); }},
    // The design-file commands discard their status: they show what went
    // wrong themselves. Their working and closing texts give way to the
    // ready text once they are over.
    {32781, R::kAlways, true, "attach a design file",
     [](CommandHost&) {
       int st = 0;
       OnAttachCadReference(&st);
       ShowReadyStatus();
     }},
    {32788, R::kDataset, true, "design-file export",
     [](CommandHost&) {
       int st = 0;
       OnExportCad(&st);
       ShowReadyStatus();
     }},
    // The VTK commands show their refusals themselves.
    {kCommandExportVtk, R::kDataset, true, "VTK file export", [](CommandHost&) { OnExportVtkFile(); }},
    {kCommandImportVtk, R::kNone, true, "VTK file import", [](CommandHost&) { OnImportVtkFile(); }},
    {kCommandExportDisplaysVtk, R::kAnyDisplay, true, "displays as VTK", [](CommandHost&) { OnExportDisplaysVtk(); }},
};

}  // namespace

CommandRows ExchangeCommands() { return kExchangeCommandRows; }

std::string WorkspaceWindowTitle() {
  Workspace* ws = nullptr;
  int code = 0;
  // A workspace never loaded or saved has no file of its own yet: Save
  // writes it to default.qux, whatever name it was made with.
  if (VMget_workspace(&ws, &code) != kStatusSuccess || !ws || !ws->name[0] || !(ws->flags & kWorkspaceNamedByFile))
    return kDefaultWorkspaceTitle;
  // The title names the workspace file as a file opened from the command
  // line names it: its file name, without the folders.
  const std::string path = ws->name;
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? std::string(kDefaultWorkspaceTitle) : name;
}
