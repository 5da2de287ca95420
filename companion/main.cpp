// The companion program rurorid2i: scattered samples to a volume from the
// command line (companion/companion_options.h gives the arguments).
// Started without arguments (as the main program's command 32790 starts
// it) with a display at hand, it opens its window instead, which takes the
// same choices; without a display it prints the usage.
//
// Progress goes to standard error: a bar redrawn in place on a terminal,
// else a line at every tenth of a stage. Ctrl+C stops the run through the
// gridding engine's abort flag: the run ends at its next check and writes
// nothing; a second Ctrl+C ends the program at once.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "companion/companion_options.h"
#include "companion/companion_run.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/process.h"

#ifdef QUANDOR_COMPANION_GUI
#include <memory>

#include "companion/companion_window.h"
#include "platform/ui/frame/application.h"
#include "platform/ui/frame/qt/windowed.h"
#endif

namespace {

void on_interrupt(int) {
  g_abortRequested.store(1);
  std::signal(SIGINT, SIG_DFL);
}

// Draws the progress of a stage on standard error.
class ProgressBar {
 public:
  ProgressBar() : terminal_(::isatty(2) != 0) {}
  ~ProgressBar() { end(); }
  void show(const std::string& stage, double fraction) {
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    const int percent = static_cast<int>(fraction * 100.0);
    if (terminal_) {
      if (stage == stage_ && percent == percent_) return;
      constexpr int kWidth = 30;
      const int filled = static_cast<int>(fraction * kWidth);
      std::string bar(static_cast<std::size_t>(filled), '#');
      bar.append(static_cast<std::size_t>(kWidth - filled), '.');
      std::fprintf(stderr, "\r%-36.36s [%s] %3d%%", stage.c_str(), bar.c_str(), percent);
      open_ = true;
    } else {
      const int tenth = percent / 10;
      if (stage == stage_ && tenth == percent_ / 10) return;
      std::fprintf(stderr, "%s: %d%%\n", stage.c_str(), tenth * 10);
    }
    std::fflush(stderr);
    stage_ = stage;
    percent_ = percent;
  }
  // Ends the bar's line before other text is written.
  void end() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
  }

 private:
  bool terminal_;
  bool open_ = false;
  std::string stage_;
  int percent_ = -1;
};

#ifdef QUANDOR_COMPANION_GUI
// The window as the whole program: shown modal from the start, the program
// ends when it closes.
class CompanionApplication : public quandor::ui::Application {
 public:
  bool InitInstance() override {
    CompanionWindow window;
    window.DoModal();
    return false;
  }
};

int run_window(int& argc, char** argv) {
  std::string error;
  if (!StartCompanion(quandor::sys::program_folder(), &error)) {
    std::fprintf(stderr, "rurorid2i: the language library cannot be loaded: %s\n", error.c_str());
    return kCompanionExitFailed;
  }
  quandor::ui::run_windowed(argc, argv, [] { return std::make_unique<CompanionApplication>(); });
  return kCompanionExitSuccess;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CompanionOptions options;
  std::string error;
  if (args.empty()) {
#ifdef QUANDOR_COMPANION_GUI
    if (quandor::ui::window_system_available()) return run_window(argc, argv);
#endif
    std::fputs(kCompanionUsage, stderr);
    return kCompanionExitUsage;
  }
  if (!ParseCompanionArguments(args, &options, &error)) {
    std::fprintf(stderr, "rurorid2i: %s\n\n%s", error.c_str(), kCompanionUsage);
    return kCompanionExitUsage;
  }
  if (options.help) {
    std::fputs(kCompanionUsage, stdout);
    return kCompanionExitSuccess;
  }
  if (!StartCompanion(quandor::sys::program_folder(), &error)) {
    std::fprintf(stderr, "rurorid2i: the language library cannot be loaded: %s\n", error.c_str());
    return kCompanionExitFailed;
  }
  std::signal(SIGINT, on_interrupt);
  ProgressBar bar;
  CompanionConsole console;
  console.message = [&bar](const std::string& text) {
    bar.end();
    std::fprintf(stderr, "rurorid2i: %s\n", text.c_str());
  };
  console.report = [&bar](const std::string& text) {
    bar.end();
    std::fputs(text.c_str(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  console.progress = [&bar](const std::string& stage, double fraction) { bar.show(stage, fraction); };
  int code = 0;
  {
    CompanionScope scope(console);
    code = RunCompanion(options, console);
  }
  bar.end();
  if (code == kCompanionExitStopped) std::fputs("rurorid2i: stopped; nothing was written.\n", stderr);
  return code;
}
