// The application object (see quva_app.h).
#include "app/quva_app.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/frame_port.h"
#include "app/language_library.h"
#include "app/main_frame.h"
#include "app/preferences.h"
#include "app/quva_view.h"
#include "app/snapshot.h"
#include "display/display_kinds.h"
#include "display/display_record.h"
#include "exchange/design/translator.h"
#include "exchange/ui/cad_options_dialog.h"
#include "exchange/ui/design_files.h"
#include "exchange/ui/workspace_commands.h"
#include "gridding/ui/gridding_commands.h"
#include "model/redraw_suspend.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "platform/hooks/hooks.h"
#include "platform/res/locale_id.h"
#include "platform/sys/process.h"
#include "shading/ui/color_table_dialogs.h"
#include "shading/ui/name_conflict_dialog.h"
#include "views/interrupt.h"
#include "views/ogl_view.h"
#include "views/ogl_view_list.h"
#include "views/tools/view_dialogs.h"
#include "views/views.h"

namespace ui = quandor::ui;

int g_noPalette = 1;
CSplashWnd* g_splashWnd = nullptr;

namespace {
constexpr int kMainFrameResource = 128;
constexpr int kDocTemplateResource = 224;
}  // namespace

bool CSplashWnd::Create() {
  set_title("");
  return true;
}

void ShowSplash() {
  if (g_splashWnd) return;
  g_splashWnd = new CSplashWnd;
  g_splashWnd->Create();
}

void HideSplash() {
  delete g_splashWnd;
  g_splashWnd = nullptr;
}

bool (*g_openHelpPage)(const std::string& path) = nullptr;

std::string HelpPagePath() {
  const std::string folder = quandor::sys::program_folder();
  for (const std::string& p : {folder + "/help.html", folder + "/../share/doc/quandor/help.html"})
    if (std::filesystem::exists(p)) return p;
  return {};
}

bool CQuvaApp::WinHelp(unsigned long data, unsigned command) {
  if (data == 0x20080 || data == 0x20081 || data == 0x200E0) {
    data = 0;
    command = 3;  // the contents, not a context topic
  }
  help_data = data;
  help_command = command;
  const std::string page = HelpPagePath();
  if (page.empty() || !g_openHelpPage || !g_openHelpPage(page)) {
    quandor::hooks::ui().set_status_text(0, "The help page is not installed (help.html beside the program).");
    return false;
  }
  return true;
}

CQuvaApp::CQuvaApp(std::string file) : file_(std::move(file)) {
  // Help index, help on help, help, context help, default help: the
  // contents of the local help page.
  on_command_range(57666, 57670, [this](int) { WinHelp(0x20080, 0); });
  on_command(ui::kIdAppAbout, [] {
    ui::Dialog about(100);
    about.DoModal();
  });
}

CQuvaApp::~CQuvaApp() = default;

bool CQuvaApp::LoadLanguage() {
  std::vector<std::string> errors;
  return StartLanguageLibrary(quandor::sys::program_folder(), quandor::res::user_default_language_id(), &errors);
}

void CQuvaApp::FreeLanguage() { FreeLanguageLibrary(); }
void CQuvaApp::StartInterrupt() { StartInterruptThread(); }
void CQuvaApp::StopInterrupt() { StopInterruptThread(); }
void CQuvaApp::FatalMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

bool CQuvaApp::InitInstance() {
  // 1. The language library; without one the program cannot say anything
  // more and ends with a non-zero code.
  log("language");
  if (!LoadLanguage()) {
    failure_code = kExitNoLanguageLibrary;
    return false;
  }
  language_loaded_ = true;
  // 2-4.
  log("splash");
  ShowSplash();
  log("preferences");
  LoadPreferences();
  // 5. The document template.
  log("template");
  AddDocTemplate(std::make_unique<ui::DocTemplate>(kDocTemplateResource, "CQuvaDoc", "CQuvaMDIChildWnd", "CQuvaView"));
  // 6. The main frame.
  log("frame");
  auto frame = std::make_unique<CMainFrame>();
  if (!frame->LoadFrame(kMainFrameResource)) {
    std::fprintf(stderr, "cubrix: the main frame cannot be created: %s\n", frame->error().c_str());
    failure_code = 1;
    return false;
  }
  // A captured screen region becomes a snapshot or goes to the clipboard.
  frame->region_captured = [](bool copy, std::vector<std::uint8_t> rgba, int w, int h) {
    ImageSnapshotSource source(std::move(rgba), w, h);
    // The rectangle is relative to the grabbed image.
    if (copy)
      CopyRectToClipboard(&source, 0, 0, w, h);
    else
      TakeSnapshot(&source, 0, 0, w, h);
  };
  set_main_frame(std::move(frame));
  // Long reads and conversions below the application show their progress
  // in this frame's status bar.
  quandor::hooks::install_progress_display({ShowProgress, ClearProgress});
  // 7. Every display here is true-colour.
  log("palette");
  g_noPalette = 1;
  // 8. Desktop registration happens only on request (--register-desktop).
  // 9.
  log("core");
  CoreStartup();
  // 10. The first document window.
  log("document");
  // A workspace that keeps more views than windows are open opens a
  // window for each further one.
  quandor::views::set_view_opener([this]() -> COglView* {
    ui::Document* doc = OpenDocumentFile("");
    CQuvaView* view = doc && !doc->views().empty() ? dynamic_cast<CQuvaView*>(doc->views().front()) : nullptr;
    return view ? &view->view_object() : nullptr;
  });
  // The main window is not up yet: a name clash in the workspace named on
  // the command line takes the name the question offers, and says so.
  static UnattendedNameConflictPrompt unattended_names;
  InstallNameConflictPrompt(&unattended_names);
  if (!file_.empty())
    OpenDocumentFile(file_);
  else
    OnFileNew();
  // 11.
  log("drop");
  main_frame()->DragAcceptFiles(true);
  // 12.
  log("interrupt");
  StartInterrupt();
  // 13.
  log("cache");
  InitComponentCache();
  // 14. The outside library's call of the original has nothing to do here.
  // 15-16.
  log("hide-splash");
  HideSplash();
  // Names that clash (a dataset or shader brought in under a name in
  // use) are asked of the user in the name-conflict dialog.
  static DialogNameConflictPrompt name_conflict_dialog;
  InstallNameConflictPrompt(&name_conflict_dialog);
  // The colour-table commands choose their files in the file dialogs.
  static ColorTableDialogChooser color_table_dialogs;
  InstallColorTableFileChooser(&color_table_dialogs);
  log("show");
  main_frame()->show(true);
  return true;
}

void CQuvaApp::CoreStartup() {
  // The coordinate-system data lie in the program's own folder tree.
  quandor::sys::set_env("TLXDIR", quandor::sys::program_folder() + "/../cso");
  VMload_display_kind_names();
  // The volume files' dialogs and the working-units dialog's workspace
  // reader.
  InstallWorkspaceCommands();
  // The working-units dialog's reader of design files, and the levels
  // dialog of the design-file dialogs.
  InstallDesignFileReaders();
  cad_levels_editor() = [](std::uint16_t mask[4], ui::Window* parent) {
    CViewLevelsDlg levels("", mask, parent);
    levels.DoModal();
    std::copy(levels.mask(), levels.mask() + 4, mask);
  };
  ShowMessage(kStatusStarting, 0, 0, nullptr);
  VMreset_working_units();
  ShowStatus(kStatusStarted, 0);
  ShowStatus(kStatusReady, 0);
  g_redrawSuspendCount = 0;
}

void CQuvaApp::InitComponentCache() { ::InitComponentCache(); }

void CQuvaApp::FreeComponentCache() { ::FreeComponentCache(); }

bool CQuvaApp::PreTranslateMessage(const ui::Message& message) { return Application::PreTranslateMessage(message); }

bool CQuvaApp::OnIdle(long count) {
  SweepClosedToolWindows();
  if (CMainFrame* f = GetMainFrame(); f && count == 0) f->SyncDatasetCombo();
  if (g_animatingViews == 0) return ui::Application::OnIdle(count);
  ui::Application::OnIdle(count);
  CQuvaView* view = GetActiveQuvaView();
  if (!view) return false;
  if (view->view_object().animation_on) {
    view->view_object().AnimateStep();
    view->view_object().UpdateTitle();
    ui::broadcast(ui::Message{UM_ANIMATION_FRAME, 0, {}});
  }
  return true;
}

int CQuvaApp::ExitInstance() {
  quandor::views::set_view_opener(nullptr);
  InstallNameConflictPrompt(nullptr);
  InstallColorTableFileChooser(nullptr);
  quandor::hooks::install_progress_display({});
  log("exit-interrupt");
  StopInterrupt();
  log("exit-cache");
  FreeComponentCache();
  const int code = ui::Application::ExitInstance();
  if (language_loaded_) {
    log("exit-language");
    FreeLanguage();
  }
  return failure_code != 0 ? failure_code : code;
}

bool RegisterDesktopEntry(const std::string& data_home, const std::string& program_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path apps = fs::path(data_home) / "applications";
  const fs::path mime = fs::path(data_home) / "mime" / "packages";
  fs::create_directories(apps, ec);
  fs::create_directories(mime, ec);
  {
    std::ofstream out(apps / "cubrix.desktop");
    out << "[Desktop Entry]\nType=Application\nName=Quandor\nComment=Volume modelling and visualisation\n"
        << "Exec=\"" << program_path << "\" %f\nMimeType=application/x-quandor-workspace;\n"
        << "Categories=Science;Graphics;\nTerminal=false\n";
    if (!out) return false;
  }
  std::ofstream out(mime / "quandor-workspace.xml");
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      << "  <mime-type type=\"application/x-quandor-workspace\">\n"
      << "    <comment>Quandor workspace</comment>\n"
      << "    <magic><match type=\"string\" offset=\"0\" value=\"QUVA_WORKSPACE\"/></magic>\n"
      << "    <glob pattern=\"*.qux\"/>\n  </mime-type>\n</mime-info>\n";
  return bool(out);
}
