// The main program. For now it starts as far as the language library and
// the ready status; the application frame grows from here.
//
//   cubrix [--headless] [FILE]
//
// Until the windowed frame exists every run is headless: status-bar pane 0
// texts go to standard output and message boxes to standard error.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/language_library.h"
#include "model/mbstring.h"
#include "model/status.h"
#include "platform/hooks/hooks.h"
#include "platform/res/locale_id.h"
#include "platform/sys/process.h"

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

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) continue;  // the only mode so far
  }
  MbsUseUtf8Locale();

  ConsoleHooks console;
  quandor::hooks::install(&console);

  std::vector<std::string> errors;
  if (!StartLanguageLibrary(quandor::sys::program_folder(), quandor::res::user_default_language_id(), &errors)) {
    for (const std::string& e : errors) std::fprintf(stderr, "  %s\n", e.c_str());
    quandor::hooks::install(nullptr);
    return kExitNoLanguageLibrary;
  }

  ShowReadyStatus();

  FreeLanguageLibrary();
  quandor::hooks::install(nullptr);
  return 0;
}
