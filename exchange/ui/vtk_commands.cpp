// The VTK file commands (see vtk_commands.h).
#include "exchange/ui/vtk_commands.h"

#include <cstring>
#include <map>

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/graphics_cache.h"
#include "exchange/ui/design_files.h"
#include "exchange/vtk/vtk_dataset.h"
#include "exchange/vtk/vtk_displays.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/volume_io.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/frame/application.h"
#include "views/views.h"

#include <GL/gl.h>

namespace ui = quandor::ui;
namespace hooks = quandor::hooks;

namespace {

constexpr unsigned kExportBrowseFlags = ui::kOfnOverwritePrompt | ui::kOfnHideReadOnly | ui::kOfnPathMustExist;
constexpr unsigned kImportBrowseFlags = ui::kOfnHideReadOnly | ui::kOfnPathMustExist | ui::kOfnFileMustExist;
// The remembered folder of VTK files.
constexpr int kDirVtk = 16;

enum VtkText : int {
  kTextVtkFiles = 28960,
  kTextImageData = 28961,
  kTextStructuredGrids = 28962,
  kTextPolyData = 28963,
  kTextUnstructuredGrids = 28964,
  kTextMultiBlock = 28967,
};

std::string text(int id) {
  std::string t;
  LoadMessageString(id, t);
  return t;
}

// One entry of a dialog filter, label then pattern, each ended by a bar: "vtp" gives "...
// (*.vtp)|*.vtp|". Entries can be joined as they are, but the whole list needs one more bar at its
// end.
std::string filter_row(int id, const char* ext) {
  return text(id) + " (*." + ext + ")|*." + ext + "|";
}

std::string all_files() { return text(kTextAllFilesName) + " (*.*)|*.*||"; }

// The chosen file, "" when none. The first dialog of a run opens in the
// remembered folder of VTK files; the folder chosen is remembered.
std::string browse(ui::FileDialogRequest request) {
  request.parent = nullptr;
  GetRememberedDirectory(request.initial_folder, kDirVtk);
  const ui::FileDialogResult result = ui::backend().file_dialog(request);
  if (!result.accepted || result.paths.empty()) return std::string();
  RememberDirectory(result.paths.front().c_str(), kDirVtk);
  return result.paths.front();
}

void show_refusal(const VtkStatus& s) {
  std::string message = s.message;
  if (message.empty()) LoadMessageString(s.code, message);
  hooks::ui().message_box(message, quandor::status::kMessageBoxCaption, hooks::kMbOk | hooks::kMbIconError);
}

int written(const std::string& path) {
  ShowMessage(kMsgVtkWritten, kShowStatusBar, 0, "%s", path.c_str());
  return kStatusSuccess;
}

}  // namespace

int OnExportVtkFile() {
  Dataset* ds = nullptr;
  int code = 0;
  if (VMget_current_dataset(&ds, &code) != kStatusSuccess || !ds) {
    ShowStatus(code, kShowMessageBox);
    return code;
  }
  VtkForm form;
  // Checked before the dialog opens, so the user isn't asked for a file name that could not be
  // used.
  if (!VtkFormOf(ds, &form)) {
    show_refusal(VtkMakeStatus(kMsgVtkKindNotWritten, {}));
    return kMsgVtkKindNotWritten;
  }
  ui::FileDialogRequest request;
  request.open = false;
  switch (form) {
    case VtkForm::kImageData:
      // A regular dataset may also go as a structured grid.
      request.filter = filter_row(kTextImageData, "vti") + filter_row(kTextStructuredGrids, "vts");
      break;
    case VtkForm::kStructuredGrid: request.filter = filter_row(kTextStructuredGrids, "vts"); break;
    case VtkForm::kPolyData: request.filter = filter_row(kTextPolyData, "vtp"); break;
    case VtkForm::kUnstructuredGrid: request.filter = filter_row(kTextUnstructuredGrids, "vtu"); break;
  }
  request.filter += "|";
  // VtkFormExtension gives the extension with its dot, which the file name below needs; the
  // dialog's default extension goes without it, so + 1 turns ".vtp" into "vtp".
  request.default_extension = VtkFormExtension(form) + 1;
  request.file_name = std::string(ds->name ? ds->name : "dataset") + VtkFormExtension(form);
  request.flags = kExportBrowseFlags;
  const std::string path = browse(request);
  if (path.empty()) return kStatusCancelled;
  ui::begin_wait_cursor();
  // The writer gets no form, only the path: when a regular dataset is to go as a structured grid,
  // the .vts in the name is what carries that choice.
  const VtkStatus s = VtkWriteDataset(ds, path);
  ui::end_wait_cursor();
  if (!s.ok()) {
    show_refusal(s);
    return s.code;
  }
  return written(path);
}

int OnImportVtkFile() {
  ui::FileDialogRequest request;
  request.open = true;
  request.filter = text(kTextVtkFiles) + " (*.vti;*.vts;*.vtp;*.vtu)|*.vti;*.vts;*.vtp;*.vtu|" +
                   filter_row(kTextImageData, "vti") + filter_row(kTextStructuredGrids, "vts") +
                   filter_row(kTextPolyData, "vtp") + filter_row(kTextUnstructuredGrids, "vtu") + all_files();
  request.flags = kImportBrowseFlags;
  const std::string path = browse(request);
  if (path.empty()) return kStatusCancelled;
  ui::begin_wait_cursor();
  Dataset* made = nullptr;
  const VtkStatus s = VtkImportDataset(path, &made);
  ui::end_wait_cursor();
  if (!s.ok()) {
    // A cancelled name question has said all there is to say.
    if (s.code != kStatusCancelled) show_refusal(s);
    return s.code;
  }
  quandor::views::redraw_all();
  ShowReadyStatus();
  return kStatusSuccess;
}

// Puts a capture in the place of the global primitive sink, draws the view for export, and cuts
// what arrives into one VtkData a display at the callbacks. Both output lists are emptied first
// and grow together, so names[i] belongs to displays[i].
void CaptureViewDisplays(COglView* view, std::vector<VtkData>* displays, std::vector<std::string>* names) {
  displays->clear();
  names->clear();
  VtkDisplayCapture capture;
  // Reads GL state, so a GL context must be current whenever the capture asks for the colour.
  capture.current_color = [](float rgba[4]) { glGetFloatv(GL_CURRENT_COLOR, rgba); };
  std::map<std::string, int> counts;
  // Closes the display being captured. When End returns false neither list grows, which keeps them
  // in step.
  auto finish = [&] {
    VtkData d;
    std::string name;
    if (capture.End(&d, &name)) {
      displays->push_back(std::move(d));
      names->push_back(name);
    }
  };
  const Dataset* current = nullptr;
  // The capture is a local object: the old sink must be back before this returns, or later drawing
  // would go to an object that no longer exists.
  PrimitiveSink* const saved_sink = ActiveCadExporter;
  const int saved_mode = ExportCaptureMode;
  ActiveCadExporter = &capture;
  ExportCaptureMode = 1;
  VMsuspend_redraw();
  DrawDisplaysForExport(
      view, true,
      [&](DisplayRecord* d) {
        finish();
        // A kind outside the name table gives an empty word instead of a read past its end.
        const char* kind = d->kind >= 0 && d->kind < kDisplayKindCount ? g_displayKindNames[d->kind] : "";
        std::string name = std::string(current && current->name ? current->name : "") + " " + kind;
        // The count is kept under the name without its number and starts at 0, so two displays of
        // kind K in dataset A become "A K 1" and "A K 2", while another kind starts again at 1.
        name += " " + std::to_string(++counts[name]);
        capture.Begin(current, name);
        return true;
      },
      [&](const Dataset* dataset) {
        // The open display is closed before the dataset changes; displays that come after this
        // take the new dataset for their names and captures.
        finish();
        current = dataset;
      });
  // No callback follows the last display, so it is closed here.
  finish();
  VMresume_redraw();
  ExportCaptureMode = saved_mode;
  ActiveCadExporter = saved_sink;
}

int OnExportDisplaysVtk() {
  COglView* view = quandor::views::active_view();
  ui::FileDialogRequest request;
  request.open = false;
  request.filter = filter_row(kTextPolyData, "vtp") + filter_row(kTextMultiBlock, "vtm") + "|";
  request.default_extension = "vtp";
  request.file_name = "displays.vtp";
  request.flags = kExportBrowseFlags;
  const std::string path = browse(request);
  if (path.empty()) return kStatusCancelled;
  const std::size_t dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
  // Lower case lets "OUT.VTM" choose the multiblock too; other endings, or none, do not. The cast
  // is needed because tolower is undefined for negative char values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ui::begin_wait_cursor();
  std::vector<VtkData> displays;
  std::vector<std::string> names;
  // With no active view both lists stay empty and the writer is still called; its status decides
  // what the user is told.
  if (view) CaptureViewDisplays(view, &displays, &names);
  std::vector<std::string> files;
  const VtkStatus s = VtkWriteDisplays(displays, names, path, ext == ".vtm", &files);
  ui::end_wait_cursor();
  // What the drawing left in the views is drawn again as it was.
  quandor::views::redraw_all();
  if (!s.ok()) {
    show_refusal(s);
    return s.code;
  }
  return written(path);
}
