// The workspace commands (see workspace_commands.h).
#include "exchange/ui/workspace_commands.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "dialog_kit/dialog_helpers.h"
#include "display/display_record.h"
#include "display/ui/legend.h"
#include "exchange/design/reference/reference_list.h"
#include "exchange/ui/working_units_dialog.h"
#include "exchange/workspace/workspace_file.h"
#include "model/extents.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/error.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/frame/application.h"
#include "shading/shader.h"
#include "views/axis_annotation.h"
#include "views/views.h"

namespace ui = quandor::ui;
namespace fs = std::filesystem;

namespace {

constexpr int kMessageSaveWorkspace = 28273;
constexpr int kMessageSaveQuestion = 28570;
// The file %1 is not opened as a workspace.
constexpr int kMessageWorkspaceNotOpened = 28748;
// %1 of the %2 views the workspace keeps were not opened (at most %3 are).
constexpr int kMessageViewsNotOpened = 28877;
constexpr int kHelpOpenWorkspace = 75565;
constexpr int kHelpSaveWorkspaceAs = 75566;

int finish(int* status, int code) {
  if (status) *status = code;
  return code;
}

Workspace* current_workspace() {
  Workspace* ws = nullptr;
  int code = 0;
  return VMget_workspace(&ws, &code) == kStatusSuccess ? ws : nullptr;
}

bool has_datasets(const Workspace* ws) { return ws && ws->ndatasets > 0 && ws->datasets; }

std::string text_of(int id) {
  std::string s;
  LoadMessageString(id, s);
  return s;
}

// "Workspace files (*.qux)|*.qux||" and its extension.
std::string workspace_filter(std::string* extension) {
  const std::string name = text_of(kTextWorkspaceFilterName), ext = text_of(kTextWorkspaceFilesExt);
  if (extension) *extension = ext;
  return name + " (*." + ext + ")|*." + ext + "||";
}

// The legend the views show goes into the workspace and comes back from it.
void legend_to_workspace() {
  WorkspaceLegend& l = VMws_legend();
  l = WorkspaceLegend();
  if (!LegendSettingsDefined()) return;
  std::unique_ptr<LegendSettings> s;
  int code = 0;
  GetLegendSettings(&s, &code);
  if (!s) return;
  l.present = true;
  l.title = s->title;
  l.bottom_label = s->bottom_label;
  l.vertical = s->vertical;
  l.precision = s->precision;
  l.shader_name = s->shader_name;
}

void legend_from_workspace() {
  const WorkspaceLegend& l = VMws_legend();
  ResetLegendSettings();
  if (!l.present) return;
  std::unique_ptr<LegendSettings> s;
  int code = 0;
  GetLegendSettings(&s, &code);  // the defaults, then what the file keeps
  LegendSettings settings = s ? *s : LegendSettings{};
  std::snprintf(settings.title, sizeof settings.title, "%s", l.title.c_str());
  std::snprintf(settings.bottom_label, sizeof settings.bottom_label, "%s", l.bottom_label.c_str());
  std::snprintf(settings.shader_name, sizeof settings.shader_name, "%s", l.shader_name.c_str());
  settings.vertical = static_cast<std::uint8_t>(l.vertical ? 1 : 0);
  settings.precision = l.precision;
  settings.show_values = 1;
  settings.show_labels = 1;
  SetLegendSettings(&settings, &code);
}

// The views go into the workspace and come back from it: a workspace that
// keeps views shows them again (further views open for the ones beyond the
// windows open, up to the most a workspace opens: the rest are kept
// without a window, said in a message, and saved with the workspace
// again); one that keeps none (written before views were kept, or whose
// views could not be read) shows the whole scene in every view.
void views_from_workspace() {
  const WorkspaceViews& kept = VMws_views();
  if (kept.views.empty()) {
    quandor::views::fit_all_to_scene();
    return;
  }
  quandor::views::restore_views(kept.views);
  const std::size_t total = kept.views.size();
  if (total > static_cast<std::size_t>(quandor::views::kMaxWorkspaceViews)) {
    const int left = static_cast<int>(quandor::views::views_not_opened().size());
    ShowMessage(kMessageViewsNotOpened, kShowBoth, 0, "%d%d%d", left, static_cast<int>(total),
                quandor::views::kMaxWorkspaceViews);
  }
}

// A workspace file that could not be written: where, why (the system's
// reason, an errno value), and whether the file that was there is kept as
// it was or no file was made (a save writes beside the target and replaces
// it only once the whole text is written).
void report_not_written(const std::string& path, int why) {
  std::error_code ec;
  const bool kept = fs::exists(fs::symlink_status(path, ec));
  ShowMessage(kept ? kStatusWorkspaceNotWritten : kStatusWorkspaceNotMade, kShowMessageBox, 0, "%s%s", path.c_str(),
              quandor::sys::system_reason(why).c_str());
}

// A file that cannot be opened as a workspace, named.
void report_not_opened(const std::string& path) {
  ShowMessage(kMessageWorkspaceNotOpened, kShowMessageBox, 0, "%s", path.c_str());
}

// A failed save says where it could not write and why (a dataset's volume
// file that failed has said so already).
void report_save(int code, const std::string& path, int why) {
  if (code == kStatusWorkspaceNotWritten)
    report_not_written(path, why);
  else if (code == kStatusNoMemory)
    report_not_written(path, ENOMEM);
  else if (code == kStatusSaveAsCancelled)
    ShowMessage(kStatusSaveAsCancelled, kShowStatusBar, 0, nullptr);
}

// A file name as a full path (relative names are in the current folder).
std::string full_path(const std::string& name) {
  std::error_code ec;
  const fs::path full = fs::absolute(name, ec).lexically_normal();
  return ec ? name : full.string();
}

bool named_by_file(const Workspace* ws) { return (ws->flags & kWorkspaceNamedByFile) != 0; }

// `name` ending in "." and the workspace extension (in any letter case).
bool has_extension(const std::string& name, const std::string& ext) {
  const std::string dotted = "." + ext;
  if (name.size() <= dotted.size()) return false;
  for (std::size_t i = 0; i < dotted.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - dotted.size() + i])) !=
        std::tolower(static_cast<unsigned char>(dotted[i])))
      return false;
  return true;
}

std::string with_extension(const std::string& name, const std::string& ext) {
  return ext.empty() || has_extension(name, ext) ? name : name + "." + ext;
}

// The file name Save As proposes: the workspace file's own name, or for a
// workspace never loaded or saved the name it was made with (the default
// name, or the dataset's a survey import made it for); either way a
// workspace file's name.
std::string proposed_file_name(const Workspace* ws, const std::string& ext) {
  std::string name = fs::path(ws->name).filename().string();
  if (name.empty() || name == "." || name == "..") name = kDefaultWorkspaceName;
  return with_extension(name, ext);
}

int save_to(const std::string& path) {
  legend_to_workspace();
  VMws_views() = WorkspaceViews();
  VMws_views().views = quandor::views::view_records();
  // The annotation confirmed in the dialog goes into the workspace's record
  // again: loading a dataset since then has discarded that record.
  g_axisAnnotation.StoreInWorkspace();
  int why = 0;
  const int code = VMws_save(path.c_str(), &why);
  report_save(code, path, why);
  return code;
}

// The volume files' dialogs and wait cursor through the window system.
class BackendVolumeFileUi : public VolumeFileUi {
 public:
  bool run_file_dialog(const VolumeFileDialogRequest& request, std::vector<std::string>& paths) override {
    ui::FileDialogRequest r;
    r.open = request.open;
    r.title = request.title;
    r.filter = request.filter;
    r.initial_folder = request.initial_folder;
    r.file_name = request.file_name;
    r.default_extension = request.default_extension;
    r.flags = request.flags | (request.multiple ? ui::kOfnAllowMultiSelect : 0u);
    const ui::FileDialogResult result = ui::backend().file_dialog(r);
    paths = result.paths;
    return result.accepted && !paths.empty();
  }
  void begin_wait_cursor() override { ui::begin_wait_cursor(); }
  void end_wait_cursor() override { ui::end_wait_cursor(); }
};

}  // namespace

void InstallWorkspaceCommands() {
  static BackendVolumeFileUi volume_ui;
  InstallVolumeFileUi(&volume_ui);
  working_units_file_readers().load_workspace_units = [](const char* path) { return VMws_load_workingunits(path); };
}

int LoadWorkspaceFile(const std::string& path, int* status) {
  if (VMws_check_header(path.c_str()) != kStatusSuccess) {
    report_not_opened(path);
    return finish(status, kStatusWorkspaceNotOpened);
  }
  int code = kStatusSuccess;
  {
    ui::WaitCursor wait;
    code = VMws_load(path.c_str());
  }
  legend_from_workspace();
  views_from_workspace();
  // Datasets left out have said why; this says only that nothing loaded.
  if (!has_datasets(current_workspace())) ShowMessage(kStatusWorkspaceNoDataset, kShowMessageBox, 0, nullptr);
  return finish(status, code);
}

int OpenWorkspaceFile(const std::string& path, int* status) {
  const int code = LoadWorkspaceFile(path, status);
  if (code == kStatusWorkspaceNotOpened) return code;
  quandor::views::redraw_all();
  return finish(status, code);
}

int OnOpenWorkspace(int* status) {
  ui::FileDialogRequest request;
  request.open = true;
  request.filter = workspace_filter(&request.default_extension);
  request.flags = ui::kOfnHideReadOnly | ui::kOfnShowHelp | ui::kOfnPathMustExist | ui::kOfnFileMustExist;
  GetRememberedDirectory(request.initial_folder, kDirectoryWorkspaceFiles);
  (void)kHelpOpenWorkspace;
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  if (!result.accepted || result.paths.empty() || result.paths.front().empty()) return finish(status, kStatusSuccess);
  const std::string path = result.paths.front();
  RememberDirectory(fs::path(path).parent_path().string().c_str(), kDirectoryWorkspaceFiles);
  // A file that is no workspace leaves the current one alone.
  if (VMws_check_header(path.c_str()) != kStatusSuccess) {
    report_not_opened(path);
    return finish(status, kStatusWorkspaceNotOpened);
  }
  const bool had_data = has_datasets(current_workspace());
  int code = kStatusSuccess;
  // The user may save the current workspace first, or keep it and open
  // nothing (Cancel, or a save that did not go through).
  OnNewWorkspace(1, &code);
  if (code != kStatusSuccess) return finish(status, code);
  if (had_data) {
    int loaded = kStatusSuccess;
    {
      ui::WaitCursor wait;
      loaded = VMws_load(path.c_str());
    }
    legend_from_workspace();
    views_from_workspace();
    quandor::views::redraw_all();
    if (!has_datasets(current_workspace())) ShowMessage(kStatusWorkspaceNoDataset, kShowMessageBox, 0, nullptr);
    return finish(status, loaded);
  }
  return OpenWorkspaceFile(path, status);
}

int OnSaveWorkspaceAs(int* status) {
  ShowMessage(kMessageSaveWorkspace, kShowStatusBar, 0, nullptr);
  Workspace* ws = current_workspace();
  if (!has_datasets(ws)) return finish(status, kStatusNothingToSave);
  ui::FileDialogRequest request;
  request.open = false;
  request.filter = workspace_filter(&request.default_extension);
  request.flags = ui::kOfnOverwritePrompt | ui::kOfnHideReadOnly | ui::kOfnShowHelp | ui::kOfnPathMustExist;
  // Beside the workspace's file; a workspace that has none starts in the
  // current folder.
  const fs::path own(ws->name);
  request.initial_folder =
      named_by_file(ws) && own.has_parent_path() ? own.parent_path().string() : std::string(".");
  request.file_name = proposed_file_name(ws, request.default_extension);
  (void)kHelpSaveWorkspaceAs;
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  if (!result.accepted || result.paths.empty() || result.paths.front().empty())
    return finish(status, kStatusSaveAsCancelled);
  // A workspace file's name ends in the workspace extension: a name chosen
  // without it gets it, and a file of that name is replaced only when the
  // user says so (the dialog asked about the name without it).
  const std::string chosen = full_path(result.paths.front());
  std::string path = with_extension(chosen, request.default_extension);
  if (path != chosen && !ConfirmFileToCreate(path)) return finish(status, kStatusSaveAsCancelled);
  if (path.size() >= sizeof ws->name) {
    report_not_written(path, ENAMETOOLONG);
    return finish(status, kStatusWorkspaceNotWritten);
  }
  RememberDirectory(fs::path(path).parent_path().string().c_str(), kDirectoryWorkspaceFiles);
  const int code = save_to(path);
  // The workspace takes the new name only once its file is there: a Save
  // As cancelled or failed leaves its name, and so its title, as they were.
  if (code == kStatusSuccess) {
    std::memcpy(ws->name, path.c_str(), path.size() + 1);
    ws->flags |= kWorkspaceNamedByFile;
  }
  return finish(status, code);
}

int OnSaveWorkspace(int* status) {
  Workspace* ws = current_workspace();
  if (!has_datasets(ws)) return finish(status, kStatusNothingToSave);
  if (!ws->name[0]) return OnSaveWorkspaceAs(status);
  // Back to the workspace's own file, the one it was loaded from or last
  // saved to. A workspace never loaded or saved goes to default.qux in the
  // current folder, whatever name it was made with (the default name, or
  // the name of the dataset a survey import made it for, which is no file).
  const std::string target = full_path(named_by_file(ws) ? std::string(ws->name) : std::string(kDefaultWorkspaceName));
  const int code = save_to(target);
  if (code == kStatusSuccess && target.size() < sizeof ws->name) {
    std::memcpy(ws->name, target.c_str(), target.size() + 1);
    ws->flags |= kWorkspaceNamedByFile;
  }
  return finish(status, code);
}

int OnNewWorkspace(int ask_with_cancel, int* status) {
  if (current_workspace()) {
    const unsigned style =
        (ask_with_cancel ? quandor::hooks::kMbYesNoCancel : quandor::hooks::kMbYesNo) | quandor::hooks::kMbIconQuestion;
    const int answer = quandor::hooks::ui().message_box(text_of(kMessageSaveQuestion), "Quandor", style);
    if (answer == quandor::hooks::kIdCancel && ask_with_cancel) return finish(status, kStatusNewCancelled);
    if (answer == quandor::hooks::kIdYes) {
      int saved = kStatusSuccess;
      OnSaveWorkspaceAs(&saved);
      // The saving is over, whatever came of it: its text must not stay.
      ShowReadyStatus();
      // A workspace the user wanted kept but that was not written (the
      // file dialog cancelled, the file or a dataset's volume file not
      // writable) stays as it is, with its datasets and displays; the
      // command stops. A workspace without datasets has nothing to lose.
      if (saved != kStatusSuccess && saved != kStatusNothingToSave) return finish(status, saved);
    }
  }
  int code = kStatusSuccess;
  VMset_workspace(nullptr, &code);
  FreeCadReferenceGeometry();
  quandor::views::clear_reference_geometry();
  quandor::views::redraw_all();
  z_scale = 1.0f;
  g_currentLayer = 1;
  SetActiveShader(nullptr);
  SetNameCounter(0);
  ResetLegendSettings();
  VMws_legend() = WorkspaceLegend();
  VMws_views() = WorkspaceViews();
  quandor::views::forget_views_not_opened();
  return finish(status, code);
}
