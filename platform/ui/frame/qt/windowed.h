// Starting the windowed program. The toolkit's application object, the Qt
// sides of the dialog and frame layers, the application's loop and the
// tear-down in the right order are all here, and no Qt type shows in this
// header, so the program's main() stays free of the toolkit.
#pragma once

#include <functional>
#include <memory>

namespace quandor::ui {

class Application;

// True when a window system is reachable: QT_QPA_PLATFORM, DISPLAY or
// WAYLAND_DISPLAY is set and not empty.
bool window_system_available();

struct WindowedOptions {
  // Nobody is there to answer: message boxes are written to standard error
  // as "caption: text" and answered OK instead of being shown.
  bool answer_boxes_on_console = false;
};

// Creates the toolkit's application from argc and argv, installs the frame
// UI (platform/ui/frame/qt/frame_qt.h), makes the application object with
// `make_app`, runs it (Application::Run) and, after the object is gone,
// uninstalls the hooks and backends again. Returns the exit code of Run, or
// 1 when `make_app` gives nothing.
int run_windowed(int& argc, char** argv, const std::function<std::unique_ptr<Application>()>& make_app,
                 const WindowedOptions& options = {});

// Runs `task` once from the event loop, `milliseconds` after the loop gets
// to it (inside run_windowed only).
void run_later(int milliseconds, std::function<void()> task);

}  // namespace quandor::ui
