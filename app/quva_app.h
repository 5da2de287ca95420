// The application object: start-up in a fixed order, idle processing of an
// animating view, and the tear-down at exit.
//
// InitInstance: language library, splash window, preferences, document
// template (CQuvaDoc, CQuvaMDIChildWnd, CQuvaView), main frame, palette
// test, core start-up, the first document window (named after the file on
// the command line, else a new one), dropped files, the interrupt thread,
// the component cache, the outside library's call (nothing here), the
// splash window removed and the frame shown. Each step that touches the
// platform is a virtual function, so a test can run the order with a fake
// platform; every step appends its name to startup_log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/window.h"
#include "platform/ui/frame/application.h"

// 1 when the display is not palette-based (always so on this platform).
extern int g_noPalette;

// The splash window (bitmap 256 of the language library): a window record
// while it exists.
class CSplashWnd : public quandor::ui::Window {
 public:
  bool Create();
};
extern CSplashWnd* g_splashWnd;
void ShowSplash();
void HideSplash();

class CQuvaApp : public quandor::ui::Application {
 public:
  // `file`: the file named on the command line (may be empty).
  explicit CQuvaApp(std::string file = {});
  ~CQuvaApp() override;

  bool InitInstance() override;
  // The message filter: passes straight to the base.
  bool PreTranslateMessage(const quandor::ui::Message& message) override;
  int ExitInstance() override;
  bool OnIdle(long count) override;

  // Help requests: the contexts of the main frame (0x20080, 0x20081) and
  // of the document template (0x200E0) open the contents; every request
  // opens the local help page (`HelpPagePath`). False when there is none.
  bool WinHelp(unsigned long data, unsigned command);
  // The last help request as it was passed on (data, command).
  unsigned long help_data = 0;
  unsigned help_command = 0;

  // The steps in the order they ran.
  std::vector<std::string> startup_log;
  // The exit code when start-up failed (the language library: 1).
  int failure_code = 0;

  // --- platform steps (overridable for tests) ---
  virtual bool LoadLanguage();
  virtual void FreeLanguage();
  virtual void StartInterrupt();
  virtual void StopInterrupt();
  // The design-file translator components (exchange/design/translator.h).
  virtual void InitComponentCache();
  virtual void FreeComponentCache();
  // Messages of the start-up (the language failure box).
  virtual void FatalMessage(const std::string& text);

  // Core start-up (step 9): TLXDIR, display kind names, status texts,
  // working units, the redraw counter.
  void CoreStartup();

 private:
  void log(const char* step) { startup_log.emplace_back(step); }
  std::string file_;
  bool language_loaded_ = false;
};

// The local help page: help.html beside the program or in
// ../share/doc/quandor; empty when neither exists.
std::string HelpPagePath();
// Opens a page in the user's browser (the windowed program installs it).
extern bool (*g_openHelpPage)(const std::string& path);

// Writes a desktop entry and a MIME type for workspace files (.qux) under
// `data_home` (the user's XDG data folder): applications/cubrix.desktop and
// mime/packages/quandor-workspace.xml. Only on request (cubrix
// --register-desktop); never at start-up. False when a file cannot be
// written.
bool RegisterDesktopEntry(const std::string& data_home, const std::string& program_path);
