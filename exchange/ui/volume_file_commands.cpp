// The volume-file commands (see volume_file_commands.h).
#include "exchange/ui/volume_file_commands.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "exchange/points/point_file.h"
#include "model/extents.h"
#include "model/grid.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/files.h"
#include "platform/ui/core/backend.h"

namespace ui = quandor::ui;

namespace {

// A volume file that was not loaded (%1 its path, %2 why), and the reason
// for a file that is no volume file at all.
constexpr int kMessageVolumeNotLoaded = 28745;
constexpr int kTextNotVolumeFile = 28746;
constexpr int kTextVolumeFileEmpty = 28091;

// Why `path` did not load with status `code`: an empty file and a file
// that is no volume file are said as such, else the status's own text.
std::string why_not_loaded(const std::string& path, int code) {
  std::string why;
  if (quandor::sys::regular_file_size(path.c_str()) == 0)
    LoadMessageString(kTextVolumeFileEmpty, why);
  else if (code == kStatusVolumeOpenFailed && !IsHdfFile(path.c_str()))
    LoadMessageString(kTextNotVolumeFile, why);
  if (why.empty()) LoadMessageString(code, why);
  if (why.empty()) why = "status " + std::to_string(code);
  return why;
}

// The window system's file-dialog flags that have no name in the backend.
constexpr unsigned kOfnCreatePromptFlag = 0x2000;
constexpr unsigned kOfnNoReadOnlyReturnFlag = 0x8000;

std::string folder_of_volume_file(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

// "Name (*.ext)|*.ext||" of the volume files.
std::string volume_file_filter() {
  std::string ext, name;
  LoadMessageString(kTextVolumeFilesExt, ext);
  LoadMessageString(kTextVolumeFilesName, name);
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, "%s (*.%s)|*.%s||", name.c_str(), ext.c_str(), ext.c_str());
  return buffer;
}

}  // namespace

namespace {

// Asks for a file and saves the dataset there; with `propose` the dialog
// offers a free file named after the dataset. A file another dataset of
// the workspace lives in is refused by the save (SaveDatasetVolume).
int save_dataset_as(const Dataset* ds, bool propose, int* status) {
  VolumeFileDialogRequest request;
  request.open = false;
  const std::string own = ds->volume_file;
  if (own.find('/') != std::string::npos)
    request.initial_folder = folder_of_volume_file(own);
  else
    GetRememberedDirectory(request.initial_folder, kDirectoryVolumeFiles);
  if (propose) request.file_name = FreeVolumeFileName(ds, request.initial_folder);
  LoadMessageString(kTextVolumeFilesExt, request.default_extension);
  request.filter = volume_file_filter();
  request.flags = ui::kOfnOverwritePrompt | ui::kOfnHideReadOnly | ui::kOfnShowHelp | ui::kOfnPathMustExist |
                  kOfnCreatePromptFlag | kOfnNoReadOnlyReturnFlag;
  request.help_context = kHelpSaveDatasetAs;
  std::vector<std::string> paths;
  if (!volume_file_ui().run_file_dialog(request, paths) || paths.empty()) {
    if (status) *status = kStatusCancelled;
    return kStatusCancelled;
  }
  std::string chosen = paths.front();
  return SaveDatasetVolume(status, &chosen);
}

// Whether saving the dataset to its own volume file loses nothing: the
// file holds just the dataset, under its name (or is not there any more),
// and no other dataset of the workspace lives in it. A dataset loaded
// under another name (the name question's offer, or renamed since) would
// write over the object its file holds under that name, and a dataset of a
// file of several objects would take the others with it.
bool saves_to_own_file(const Dataset* ds) {
  return VolumeFileTakesDataset(ds) && !VolumeFileResident(ds->volume_file, ds);
}

}  // namespace

int OnSaveDataset(int* status) {
  Dataset* ds = nullptr;
  int code = kStatusSuccess;
  // Without a dataset, or with one no volume file keeps, the engine says
  // why; a dataset whose own file cannot take it is saved as a new file.
  if (VMget_current_dataset(&ds, &code) != kStatusSuccess || ds->type != kGridStructured || saves_to_own_file(ds))
    return SaveDatasetVolume(status, nullptr);
  return save_dataset_as(ds, true, status);
}

int OnSaveDatasetAs(int* status) {
  Dataset* ds = nullptr;
  int code = kStatusSuccess;
  if (VMget_current_dataset(&ds, &code) != kStatusSuccess) {
    if (status) *status = code;
    return code;
  }
  return save_dataset_as(ds, false, status);
}

int OnOpenVolumeFile(int* status) {
  int code = kStatusSuccess;
  VolumeFileDialogRequest request;
  request.open = true;
  request.multiple = true;
  LoadMessageString(kTextVolumeFilesExt, request.default_extension);
  request.filter = volume_file_filter();
  request.flags = ui::kOfnAllowMultiSelect | ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnHideReadOnly |
                  ui::kOfnShowHelp;
  request.help_context = kHelpOpenVolumeFile;
  GetRememberedDirectory(request.initial_folder, kDirectoryVolumeFiles);
  std::vector<std::string> paths;
  VMsuspend_redraw();
  const bool ok = volume_file_ui().run_file_dialog(request, paths);
  VMresume_redraw();
  if (ok) {
    VolumeFileUi& ui = volume_file_ui();
    ui.begin_wait_cursor();
    // A file that does not load is named with the reason, and the files
    // after it are still loaded; a name question the user cancelled has
    // nothing to add.
    struct Failure {
      std::string path;
      int code;
      std::string why;
    };
    std::vector<Failure> failed;
    for (const std::string& p : paths) {
      std::string why;
      LoadVolumeFile(p.c_str(), &code, &why);
      if (code == kStatusSuccess)
        RememberDirectory(p.c_str(), kDirectoryVolumeFiles);
      else if (code != kStatusCancelled)
        failed.push_back({p, code, why});
    }
    ui.end_wait_cursor();
    for (const auto& [p, c, said] : failed) {
      const std::string why = said.empty() ? why_not_loaded(p, c) : said;
      ShowMessage(kMessageVolumeNotLoaded, kShowBoth, 0, "%s%s", p.c_str(), why.c_str());
    }
  }
  if (status) *status = code;
  return code;
}

int OnDeleteDataset() {
  ShowStatus(kStatusVolumeDeleting, 0);
  Dataset* ds = nullptr;
  if (VMget_current_dataset(&ds, nullptr) != kStatusSuccess || !ds) return 1;
  const std::string text = std::string("Are you sure you want to delete ") + (ds->name ? ds->name : "") + "?";
  const int answer = quandor::hooks::ui().message_box(
      text, "Warning", quandor::hooks::kMbOkCancel | quandor::hooks::kMbIconError);
  if (answer == quandor::hooks::kIdOk) {
    volume_file_ui().clear_view_dirty_flags();
    VMfree_dataset(ds);
    VMupdate_workspace_extents();
    quandor::hooks::ui().request_redraw(true);
  }
  return 1;
}
