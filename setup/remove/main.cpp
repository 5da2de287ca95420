// remove: takes the product off this computer again. Interactive runs show
// their window under a display; without one, use -s.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/res/locale_id.h"
#include "platform/setup/template_runner.h"
#include "platform/sys/process.h"
#include "setup/remove/remove.h"

#ifdef QUANDOR_SETUP_GUI
#include <QApplication>

#include "platform/ui/qt/qt_backend.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string folder = quandor::sys::program_folder();
#ifdef QUANDOR_SETUP_GUI
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland)) {
    QApplication app(argc, argv);
    quandor::ui::qt::install_qt_backend();
    std::string loaded, tried;
    auto bundle = quandor::deliver::LoadLanguageBundle(quandor::deliver::CanonicalFolder(folder),
                                                       quandor::res::user_default_language_id(), loaded, tried);
    quandor::setup::TemplateDialogRunner runner(bundle.get());
    quandor::setup::SetDialogRunner(&runner);
    const int code = quandor::remove::RemoveMain(args, folder);
    quandor::setup::SetDialogRunner(nullptr);
    return code;
  }
#endif
  // Without a display the confirmation is taken as given (the headless
  // runner continues); the result goes to standard error.
  return quandor::remove::RemoveMain(args, folder);
}
