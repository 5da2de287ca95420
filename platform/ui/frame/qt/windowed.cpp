#include "platform/ui/frame/qt/windowed.h"

#include <QApplication>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/hooks/hooks.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/frame/application.h"
#include "platform/ui/frame/qt/frame_qt.h"
#include "platform/ui/qt/qt_backend.h"

namespace quandor::ui {

bool window_system_available() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

int run_windowed(int& argc, char** argv, const std::function<std::unique_ptr<Application>()>& make_app,
                 const WindowedOptions& options) {
  QApplication qapp(argc, argv);
  // The application object takes the user's locale for every category.
  // Numbers in the program's files are always written and read with a
  // decimal point, whatever the user's LC_NUMERIC says, so the numeric
  // category goes back to "C" (text and messages keep the user's locale).
  std::setlocale(LC_NUMERIC, "C");
  qt::install_frame_ui();
  if (options.answer_boxes_on_console) {
    qt::qt_hooks().responder = [](const std::string& text, const std::string& caption, unsigned) {
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      return int{hooks::kIdOk};
    };
  }
  int code = 1;
  {
    std::unique_ptr<Application> app = make_app ? make_app() : nullptr;
    if (app) code = app->Run();
  }
  qt::qt_hooks().responder = nullptr;
  qt::qt_hooks().status_sink = nullptr;
  qt::qt_hooks().dataset_combo_sink = nullptr;
  hooks::install(nullptr);
  install_frame_backend(nullptr);
  install_backend(nullptr);
  return code;
}

void run_later(int milliseconds, std::function<void()> task) {
  QTimer::singleShot(milliseconds, [task = std::move(task)] { task(); });
}

}  // namespace quandor::ui
