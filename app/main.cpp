// The main program.
//
//   cubrix [--headless] [--exit-after-start] [FILE]
//
// Normally the program opens its main frame (menus 128, the status bar
// with "Ready") and runs until the user ends it. With --headless (or when
// there is no display) it starts as far as the ready status without any
// window: status-bar pane 0 texts go to standard output and message boxes
// to standard error. --exit-after-start (or QUANDOR_EXIT_AFTER_START=1 in
// the environment) shows the frame, writes the text of status-bar pane 0
// to standard output and closes the frame as the Exit command would, so
// smoke tests can start the program under a virtual display; message boxes
// are then written to standard error instead of waiting for an answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/interrupt.h"
#include "app/language_library.h"
#include "app/shader_dialog_wiring.h"
#include "display/display_kinds.h"
#include "display/display_record.h"
#include "model/mbstring.h"
#include "model/status.h"
#include "platform/hooks/hooks.h"
#include "platform/res/locale_id.h"
#include "platform/sys/process.h"
#include "shading/model_hooks.h"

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

#ifdef QUANDOR_CUBRIX_GUI

namespace ui = quandor::ui;

constexpr int kMainFrameResource = 128;
constexpr int kCoordinateBar = 104;

// The frame the program starts with: its status bar 59393 (pane 0 for
// texts, panes 1 and 2 kept for the progress display, then the keyboard
// indicators) and the hidden second bar 104 for cursor coordinates.
class StartFrame : public ui::MdiFrame {
 public:
  int OnCreate() override {
    ui::StatusBar& status = CreateStatusBar(ui::kIdViewStatusBar);
    if (!status.SetIndicators({0, 0, 0, ui::kIdIndicatorCaps, ui::kIdIndicatorNum, ui::kIdIndicatorScroll}))
      return -1;
    status.SetPaneInfo(1, 0, ui::kSbpsNoBorders, 0);
    status.SetPaneInfo(2, 0, ui::kSbpsNoBorders, 0);
    ui::StatusBar& coordinates = CreateStatusBar(kCoordinateBar, false);
    if (!coordinates.SetIndicators({0, 0, 0, 0})) return -1;
    coordinates.SetPaneInfo(0, 0, ui::kSbpsStretch | ui::kSbpsNoBorders, -1);
    for (int i = 1; i <= 3; ++i) coordinates.SetPaneInfo(i, 0, ui::kSbpsNormal, 150);
    return 0;
  }
};

class CubrixApp : public ui::Application {
 public:
  explicit CubrixApp(bool exit_after_start) : exit_after_start_(exit_after_start) {}

  bool InitInstance() override {
    if (!load_language_library()) {
      failure_code_ = kExitNoLanguageLibrary;
      return false;
    }
    language_loaded_ = true;
    // The stop window of long operations, on a thread of its own.
    StartInterruptThread();
    auto frame = std::make_unique<StartFrame>();
    if (!frame->LoadFrame(kMainFrameResource)) {
      std::fprintf(stderr, "cubrix: the main frame cannot be created: %s\n", frame->error().c_str());
      failure_code_ = 1;
      return false;
    }
    set_main_frame(std::move(frame));
    main_frame()->show(true);
    ShowReadyStatus();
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

  int ExitInstance() override {
    // First: the interrupt thread is asked to end and joined.
    StopInterruptThread();
    const int code = Application::ExitInstance();
    if (language_loaded_) FreeLanguageLibrary();
    return failure_code_ != 0 ? failure_code_ : code;
  }

 private:
  bool exit_after_start_;
  bool language_loaded_ = false;
  int failure_code_ = 0;
};

int run_windowed(int& argc, char** argv, bool exit_after_start) {
  ui::WindowedOptions options;
  // Nobody is there to answer a message box.
  options.answer_boxes_on_console = exit_after_start;
  return ui::run_windowed(
      argc, argv, [exit_after_start] { return std::make_unique<CubrixApp>(exit_after_start); }, options);
}

#endif

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  bool exit_after_start = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
    if (std::strcmp(argv[i], "--exit-after-start") == 0) exit_after_start = true;
  }
  if (const char* e = std::getenv("QUANDOR_EXIT_AFTER_START"); e && std::strcmp(e, "1") == 0) exit_after_start = true;
  MbsUseUtf8Locale();
  // The layers above the model free what the model owns of theirs and
  // answer its name-conflict questions.
  quandor::display::install_model_hooks();
  quandor::shading::install_model_hooks();
  InstallShaderDialogServices();

#ifdef QUANDOR_CUBRIX_GUI
  if (!headless) {
    if (quandor::ui::window_system_available()) return run_windowed(argc, argv, exit_after_start);
    std::fprintf(stderr, "cubrix: no display; starting without windows\n");
  }
#else
  (void)headless;
  (void)exit_after_start;
#endif
  return run_headless();
}
