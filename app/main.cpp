// The main program.
//
//   cubrix [--headless] [--exit-after-start] [--test-dataset] [FILE]
//   cubrix --snapshot FILE [--size WIDTHxHEIGHT]
//   cubrix --register-desktop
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
// --snapshot FILE draws the test dataset with an isosurface on a headless
// surface (no display server needed) and writes the picture to FILE; the
// extension picks the format (.bmp, .tif, .pcx, .tga; anything else: the
// raster library's own format). --register-desktop writes a desktop entry
// and the MIME type of workspace files for the user, and nothing else.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "model/mbstring.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/test_dataset.h"
#include "platform/hooks/hooks.h"
#include "platform/res/locale_id.h"
#include "platform/sys/process.h"
#include "shading/model_hooks.h"
#include "shading/ui/shader_dialog_support.h"
#include "views/interrupt.h"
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

int snapshot_format_for(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "bmp") return 0;
  if (ext == "pcx") return 3;
  if (ext == "tif" || ext == "tiff") return 5;
  if (ext == "tga") return 7;
  return 2;
}

// The test dataset with an isosurface, drawn on a headless surface and
// written to `path`.
int run_snapshot(const std::string& path, int width, int height) {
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
    VMmake_test_dataset(3, 3, 3);
    VMnew_display(kDisplayIsosurface);
    view.FitToCurrentDataset();
    view.SetStandardView(7, 1, 1);
    view.RenderFrame();
    std::vector<std::uint8_t> rgba = view.ReadImage();
    if (rgba.empty()) {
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
            [](const float* box) { quandor::views::set_model_box_all(box); });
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
    else if (std::strcmp(argv[i], "--snapshot") == 0 && i + 1 < argc)
      snapshot = argv[++i];
    else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 16 || height < 16 || width > 8192 ||
          height > 8192) {
        std::fprintf(stderr, "cubrix: --size wants WIDTHxHEIGHT between 16 and 8192\n");
        return 2;
      }
    } else if (argv[i][0] != '-' && file.empty())
      file = argv[i];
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
  if (!snapshot.empty()) return run_snapshot(snapshot, width, height);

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
