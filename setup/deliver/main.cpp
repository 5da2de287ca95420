// deliver: installs the product from the distribution folder that holds
// this program and setup.inf. Interactive runs show their dialogs in
// windows; without a display, use --answer-file.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/res/locale_id.h"
#include "platform/setup/template_runner.h"
#include "platform/sys/process.h"
#include "setup/deliver/deliver.h"

#ifdef QUANDOR_SETUP_GUI
#include <QApplication>

#include "platform/ui/qt/qt_backend.h"
#endif

// Chooses how the run gets its answers before DeliverMain does the work. With --answer-file or
// --recover it calls DeliverMain at once, without a dialog runner. Otherwise a GUI build that
// finds a display starts Qt, loads the language bundle and registers a runner around the same
// call; failing that, the program ends with code 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string folder = quandor::sys::program_folder();
  bool interactive = true;
  for (const auto& a : args)
    if (a == "--answer-file" || a == "--recover") interactive = false;
  if (!interactive) return quandor::deliver::DeliverMain(args, folder);
#ifdef QUANDOR_SETUP_GUI
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display, because QApplication ends the process
  // when it cannot connect.
  if ((display && *display) || (wayland && *wayland)) {
    QApplication app(argc, argv);
    quandor::ui::qt::install_qt_backend();
    std::string loaded, tried;
    auto bundle = quandor::deliver::LoadLanguageBundle(quandor::deliver::CanonicalFolder(folder),
                                                       quandor::res::user_default_language_id(), loaded, tried);
    quandor::setup::TemplateDialogRunner runner(bundle.get());
    quandor::setup::SetDialogRunner(&runner);
    const int code = quandor::deliver::DeliverMain(args, folder);
    // The runner is a local object, so its pointer is withdrawn before it goes out of scope.
    quandor::setup::SetDialogRunner(nullptr);
    return code;
  }
#endif
  std::fprintf(stderr, "deliver: no display for the dialogs; install with --answer-file FILE.\n");
  return 2;
}
