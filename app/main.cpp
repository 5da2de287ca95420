// The main program.
//
//   cubrix [--headless] [--exit-after-start] [--test-dataset] [WORKSPACE]
//   cubrix --snapshot FILE [--size WIDTHxHEIGHT] [WORKSPACE]
//   cubrix --register-desktop
//   cubrix --help | -h | --version
//
// Normally the program opens its main frame and runs until the user ends
// it. --test-dataset makes the test dataset and adds an isosurface through
// the command table once the frame is up. With --headless (or when there
// is no display) it starts as far as the ready status without any window:
// status-bar pane 0 texts go to standard output and message boxes to
// standard error. --exit-after-start (or QUANDOR_EXIT_AFTER_START=1) shows
// the frame, writes the text of status-bar pane 0 to standard output and
// closes the frame as the Exit command would, for smoke tests under a
// virtual display.
//
// --snapshot FILE draws the workspace file WORKSPACE (the test dataset with
// an isosurface without one) on a headless surface (no display server
// needed) and writes the picture to FILE: the first view the workspace
// keeps, or, for a workspace that keeps none, standard view 7 of the whole
// scene; the extension picks the format
// (.bmp, .trv, .pcx, .tif, .tga; any other is refused, exit code 2, as is a
// malformed --size). --register-desktop writes a desktop entry
// and the MIME type of workspace files for the user, and nothing else.
// --help (-h) prints the usage and --version the program's version, both to
// standard output; an option the program does not know is refused with the
// usage on standard error and exit code 2, before any window opens.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/language_library.h"
#include "app/main_frame.h"
#include "app/quva_app.h"
#include "app/quva_view.h"
#include "app/snapshot.h"
#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/ui/display_dialogs.h"
#include "display/ui/edit_session.h"
#include "exchange/ui/workspace_commands.h"
#include "exchange/workspace/workspace_file.h"
#include "model/mbstring.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/test_dataset.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/res/locale_id.h"
#include "platform/sys/process.h"
#include "shading/model_hooks.h"
#include "shading/ui/name_conflict_dialog.h"
#include "shading/ui/shader_dialog_support.h"
#include "views/ogl_view.h"
#include "views/views.h"

#ifdef QUANDOR_CUBRIX_GUI
#include "platform/ui/frame/application.h"
#include "platform/ui/frame/qt/windowed.h"
#endif

namespace {

// Headless hooks that also make the user-visible texts visible on the
// console.
class ConsoleHooks : public quandor::hooks::HeadlessHooks {
 public:
  bool set_status_text(int pane, const std::string& text) override {
    bool ok = HeadlessHooks::set_status_text(pane, text);
    if (ok && pane == 0) {
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
    }
    return ok;
  }
  int message_box(const std::string& text, const std::string& caption, unsigned style) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return HeadlessHooks::message_box(text, caption, style);
  }
};

bool load_language_library() {
  std::vector<std::string> errors;
  if (StartLanguageLibrary(quandor::sys::program_folder(), quandor::res::user_default_language_id(), &errors)) {
    VMload_display_kind_names();
    return true;
  }
  for (const std::string& e : errors) std::fprintf(stderr, "  %s\n", e.c_str());
  return false;
}

int run_headless() {
  ConsoleHooks console;
  quandor::hooks::install(&console);
  if (!load_language_library()) {
    quandor::hooks::install(nullptr);
    return kExitNoLanguageLibrary;
  }
  ShowReadyStatus();
  FreeLanguageLibrary();
  quandor::hooks::install(nullptr);
  return 0;
}

// Batch runs accept every display dialog as it opens (its defaults).
class AcceptDefaults : public DisplayDialogRunner {
 public:
  int run(DisplayEditSession&, int) override { return 1; }
};

// The exit code of a windowed start without a display server.
constexpr int kExitNoDisplay = 3;
// The exit code of a command line the program cannot follow.
constexpr int kExitBadArguments = 2;

// What the command line takes (the lines above, for the user).
constexpr const char* kUsage =
    "usage: cubrix [--headless] [--exit-after-start] [--test-dataset] [WORKSPACE]\n"
    "       cubrix --snapshot FILE [--size WIDTHxHEIGHT] [WORKSPACE]\n"
    "       cubrix --register-desktop\n"
    "       cubrix --help | --version\n"
    "\n"
    "  WORKSPACE            a workspace file (.qux) to open\n"
    "  --headless           start as far as the ready status without any window\n"
    "  --exit-after-start   show the main window, print its status text and exit\n"
    "  --test-dataset       make the test dataset with an isosurface once started\n"
    "  --snapshot FILE      draw WORKSPACE (or the test dataset) into FILE\n"
    "                       (.bmp, .trv, .pcx, .tif or .tga) without a display\n"
    "  --size WIDTHxHEIGHT  the snapshot's size, each 16 to 8192 (default 640x480)\n"
    "  --register-desktop   write a desktop entry and the workspace MIME type\n"
    "  -h, --help           print this text and exit\n"
    "  --version            print the program's version and exit\n";

// The snapshot format an extension names (an index into the snapshot
// format table), or -1 for an extension the program does not write.
int snapshot_format_for(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return -1;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "bmp") return 0;
  if (ext == "trv") return 2;
  if (ext == "pcx") return 3;
  if (ext == "tif" || ext == "tiff") return 5;
  if (ext == "tga") return 7;
  return -1;
}

constexpr const char* kSnapshotExtensions = ".bmp, .trv, .pcx, .tif (.tiff) or .tga";

// Why a snapshot cannot be written under `path` (empty when it can be
// tried): the name must be a file's, in a folder that exists, with an
// extension the program writes.
std::string snapshot_path_problem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.back() == '/' || fs::is_directory(path, ec)) return path + " is a folder; --snapshot wants a file name";
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) return "the folder " + folder.string() + " does not exist";
  if (snapshot_format_for(path) < 0) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? "snapshots are not written as ." + path.substr(dot + 1) : path + " has no extension") +
           "; the name must end in " + kSnapshotExtensions;
  }
  return {};
}

// "WIDTHxHEIGHT", both 16 to 8192, and nothing else.
bool parse_size(const char* text, int* width, int* height) {
  const char* p = text;
  long v[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      v[i] = v[i] * 10 + (*p++ - '0');
      if (v[i] > 8192) return false;
    }
    if (i == 0 && *p++ != 'x') return false;
  }
  if (*p != '\0' || v[0] < 16 || v[1] < 16) return false;
  *width = int(v[0]);
  *height = int(v[1]);
  return true;
}

// The test dataset with an isosurface, drawn on a headless surface and
// written to `path`.
int run_snapshot(const std::string& path, int width, int height, const std::string& workspace_file) {
  ConsoleHooks console;
  quandor::hooks::install(&console);
  int code = 1;
  if (!load_language_library()) {
    quandor::hooks::install(nullptr);
    return kExitNoLanguageLibrary;
  }
  std::string error;
  std::unique_ptr<quandor::gl::ViewSurface> surface = quandor::gl::make_headless_surface(width, height, &error);
  if (!surface) {
    std::fprintf(stderr, "cubrix: no headless OpenGL surface: %s\n", error.c_str());
  } else {
    AcceptDefaults accept;
    InstallDisplayDialogRunner(&accept);
    COglView view;
    view.Init(nullptr, surface.get());
    bool drawn = true;
    // Standard view 7 of the whole scene, unless the workspace keeps its
    // views: then the first of them as it was saved.
    bool kept_view = false;
    if (workspace_file.empty()) {
      VMmake_test_dataset(3, 3, 3);
      VMnew_display(kDisplayIsosurface);
      view.FitToCurrentDataset();
    } else {
      // The workspace's datasets and displays, the whole scene in view.
      InstallWorkspaceCommands();
      quandor::views::use_as_active_view(&view);
      // Nobody is there to answer a name clash: the name the question
      // offers is taken, and said on standard error.
      UnattendedNameConflictPrompt unattended_names;
      InstallNameConflictPrompt(&unattended_names);
      int status = kStatusSuccess;
      OpenWorkspaceFile(workspace_file, &status);
      InstallNameConflictPrompt(nullptr);
      // Datasets left out have said so (on standard error); the rest is
      // drawn. A workspace of which nothing loaded cannot be.
      Workspace* ws = nullptr;
      int code_ws = 0;
      drawn = VMget_workspace(&ws, &code_ws) == kStatusSuccess && ws && ws->ndatasets > 0;
      kept_view = !VMws_views().views.empty();
      if (!kept_view) view.FitToScene();
    }
    if (!kept_view) view.SetStandardView(7, 1, 1);
    view.RenderFrame();
    quandor::views::use_as_active_view(nullptr);
    std::vector<std::uint8_t> rgba = view.ReadImage();
    if (!drawn) {
      std::fprintf(stderr, "cubrix: the workspace %s cannot be drawn\n", workspace_file.c_str());
    } else if (rgba.empty()) {
      std::fprintf(stderr, "cubrix: the picture cannot be read back\n");
    } else {
      ImageSnapshotSource source(std::move(rgba), width, height);
      InitSnapshotSettings(&g_snapshotSettings);
      g_snapshotSettingsReady = 1;
      g_snapshotSettings.path = path;
      g_snapshotSettings.format = snapshot_format_for(path);
      g_snapshotSettings.auto_number = 0;
      // The whole picture: the captured columns and rows lie inside the
      // rectangle's edges.
      const int status = TakeSnapshot(&source, -1, -1, width, height);
      if (status == kStatusSuccess) code = 0;
      else ShowMessage(status, kShowMessageBox, 0, nullptr);
    }
    InstallDisplayDialogRunner(nullptr);
  }
  FreeLanguageLibrary();
  quandor::hooks::install(nullptr);
  return code;
}

#ifdef QUANDOR_CUBRIX_GUI

namespace ui = quandor::ui;

class CubrixApp : public CQuvaApp {
 public:
  CubrixApp(std::string file, bool exit_after_start, bool test_dataset)
      : CQuvaApp(std::move(file)), exit_after_start_(exit_after_start), test_dataset_(test_dataset) {}

  bool InitInstance() override {
    if (!CQuvaApp::InitInstance()) return false;
    // New and edited displays open their property dialogs; legends are
    // stamped into the view the user clicks.
    InstallDisplayDialogs();
    if (CMainFrame* frame = GetMainFrame()) {
      frame->grab_screen = [frame](const ui::Rect& r, std::vector<std::uint8_t>* rgba, int* w, int* h) {
        return ui::qt::grab_frame_rect(*frame, r, rgba, w, h);
      };
      frame->show_rubber_band = [frame](const ui::Rect& r) { ui::qt::show_region_band(*frame, r); };
      ui::qt::RegionCapture capture;
      capture.active = [frame] { return frame->capturing != 0 || frame->dragging != 0; };
      capture.down = [frame](ui::Point p) { frame->OnRegionLButtonDown(p); };
      capture.move = [frame](ui::Point p) { frame->OnRegionMouseMove(p); };
      capture.up = [frame](ui::Point p) { frame->OnRegionLButtonUp(p); };
      ui::qt::install_region_capture(*frame, std::move(capture));
    }
    if (test_dataset_) {
      ui::run_later(50, [] {
        if (ui::MdiFrame* f = ui::Application::instance()->main_frame()) {
          // The example's isosurface takes its defaults; later displays
          // open their dialogs.
          static AcceptDefaults accept;
          InstallDisplayDialogRunner(&accept);
          f->route_command(32853);
          f->route_command(32794);
          InstallDisplayDialogs();
        }
      });
    }
    if (exit_after_start_) {
      // Once the loop runs and the frame is on screen.
      ui::run_later(100, [this] {
        if (ui::MdiFrame* f = main_frame()) {
          if (ui::StatusBar* bar = f->status_bar(ui::kIdViewStatusBar)) {
            std::printf("%s\n", bar->GetPaneText(0).c_str());
            std::fflush(stdout);
          }
          f->route_command(ui::kIdAppExit);
        }
      });
    }
    return true;
  }

 private:
  bool exit_after_start_;
  bool test_dataset_;
};

int run_windowed(int& argc, char** argv, const std::string& file, bool exit_after_start, bool test_dataset) {
  ui::WindowedOptions options;
  // Nobody is there to answer a message box.
  options.answer_boxes_on_console = exit_after_start;
  return ui::run_windowed(
      argc, argv,
      [&]() -> std::unique_ptr<ui::Application> {
        ui::qt::install_gl_view_windows();
        // The model's redraw and refit requests reach the views here.
        ui::qt::set_view_request_sinks(
            [](bool all) {
              if (all)
                quandor::views::redraw_all();
              else
                quandor::views::redraw_changed();
            },
            [](const double* box) { quandor::views::set_model_box_all(box); });
        snapshot_services().set_clipboard_image = ui::qt::set_clipboard_image;
        g_writePdfImage = ui::qt::write_pdf_image;
        g_openHelpPage = ui::qt::open_local_page;
        return std::make_unique<CubrixApp>(file, exit_after_start, test_dataset);
      },
      options);
}

#endif

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  bool exit_after_start = false;
  bool test_dataset = false;
  bool register_desktop = false;
  std::string snapshot, file;
  int width = 640, height = 480;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0)
      headless = true;
    else if (std::strcmp(argv[i], "--exit-after-start") == 0)
      exit_after_start = true;
    else if (std::strcmp(argv[i], "--test-dataset") == 0)
      test_dataset = true;
    else if (std::strcmp(argv[i], "--register-desktop") == 0)
      register_desktop = true;
    else if (std::strcmp(argv[i], "--snapshot") == 0 || std::strcmp(argv[i], "--size") == 0) {
      const bool is_size = std::strcmp(argv[i], "--size") == 0;
      if (i + 1 >= argc || argv[i + 1][0] == '\0' || std::strncmp(argv[i + 1], "--", 2) == 0) {
        std::fprintf(stderr, "cubrix: %s wants a value: %s\n", argv[i], is_size ? "WIDTHxHEIGHT" : "a file name");
        return kExitBadArguments;
      }
      if (!is_size) {
        snapshot = argv[++i];
      } else if (!parse_size(argv[++i], &width, &height)) {
        std::fprintf(stderr, "cubrix: --size %s: the size is WIDTHxHEIGHT, each between 16 and 8192 (e.g. 800x600)\n",
                     argv[i]);
        return kExitBadArguments;
      }
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("cubrix (Quandor) %s\n", QUANDOR_VERSION);
      return 0;
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "cubrix: unknown option %s\n%s", argv[i], kUsage);
      return kExitBadArguments;
    } else if (file.empty()) {
      file = argv[i];
    }
  }
  if (register_desktop) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string folder = data && *data ? data : std::string(home ? home : ".") + "/.local/share";
    if (!RegisterDesktopEntry(folder, quandor::sys::program_path())) {
      std::fprintf(stderr, "cubrix: cannot write the desktop entry under %s\n", folder.c_str());
      return 1;
    }
    std::printf("Desktop entry and workspace MIME type written under %s\n", folder.c_str());
    return 0;
  }
  if (const char* e = std::getenv("QUANDOR_EXIT_AFTER_START"); e && std::strcmp(e, "1") == 0) exit_after_start = true;
  MbsUseUtf8Locale();
  // The layers above the model free what the model owns of theirs and
  // answer its name-conflict questions.
  quandor::display::install_model_hooks();
  quandor::shading::install_model_hooks();
  quandor::shading::install_dialogs();
  if (!snapshot.empty()) {
    if (const std::string problem = snapshot_path_problem(snapshot); !problem.empty()) {
      std::fprintf(stderr, "cubrix: --snapshot %s: %s\n", snapshot.c_str(), problem.c_str());
      return kExitBadArguments;
    }
    return run_snapshot(snapshot, width, height, file);
  }

#ifdef QUANDOR_CUBRIX_GUI
  if (!headless) {
    if (quandor::ui::window_system_available()) return run_windowed(argc, argv, file, exit_after_start, test_dataset);
    // Without a display server the windowed program cannot start; say so
    // and what works instead.
    std::fprintf(stderr,
                 "cubrix: no display server (neither DISPLAY nor WAYLAND_DISPLAY is set); the windowed program cannot "
                 "start. Use --headless to start without windows or --snapshot FILE to draw a picture.\n");
    return kExitNoDisplay;
  }
#else
  (void)headless;
  (void)exit_after_start;
  (void)test_dataset;
#endif
  return run_headless();
}
