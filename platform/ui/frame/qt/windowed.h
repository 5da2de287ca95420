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

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/core/geometry.h"

namespace quandor::ui {
class MdiFrame;
}

namespace quandor::ui::qt {

// Where the model's redraw and refit requests go (the views' table).
void set_view_request_sinks(std::function<void(bool all)> redraw, std::function<void(const double* box)> model_box);
// Opens a local file in the user's browser.
bool open_local_page(const std::string& path);
// Views show in GL view widgets that serve as their ViewWindow.
void install_gl_view_windows();
// An RGBA8 image (rows top-down) on the clipboard as an image, with its
// size at the screen's resolution; false without a clipboard.
bool set_clipboard_image(const std::vector<std::uint8_t>& rgba, int width, int height);
bool clipboard_image(std::vector<std::uint8_t>* rgba, int* width, int* height);
// A page of PDF with the image at 3 * (s * s / 100) / s printer units per
// pixel (300 dots per inch), s the scale percent.
bool write_pdf_image(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height,
                     int scale_percent = 100);
// A rectangle of the screen (screen coordinates) as the frame's own
// windows show it; other programs' windows are not grabbed.
bool grab_frame_rect(const MdiFrame& frame, const Rect& screen, std::vector<std::uint8_t>* rgba, int* width,
                     int* height);

// The screen-region modes of a frame: while `active` says so, mouse
// presses, moves and releases anywhere in the program go to the three
// callbacks (screen coordinates) instead of the windows under them, and a
// rubber band over the frame shows the dragged rectangle (`band`: an empty
// rectangle hides it). The band is a widget over the frame, never drawn on
// the screen itself.
struct RegionCapture {
  std::function<bool()> active;
  std::function<void(Point)> down;
  std::function<void(Point)> move;
  std::function<void(Point)> up;
};
void install_region_capture(MdiFrame& frame, RegionCapture capture);
void show_region_band(MdiFrame& frame, const Rect& screen);

}  // namespace quandor::ui::qt
