// Start-up, command line, language bundle, dialogs, the answer file and the
// install-type choices of the installer.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/res/locale_id.h"
#include "setup/deliver/deliver.h"
#include "setup/tsdk/tsdk.h"

namespace fs = std::filesystem;

namespace quandor::deliver {

// Set from --answer-file. SetupError uses it to choose between a line in the result log with exit
// code 1 and a dialog with exit code 0.
int batchMode = 0;
std::string CmdLine, IniFile, ResultLog, szUI_DLL;
// Non-owning view of the bundle held in g_bundle. SetUIBundle changes the two together, so the
// pointer must not be kept across a bundle change.
const res::Bundle* hUI_DLL = nullptr;
std::string szWinDrive = "/";
std::string szProdName, szProdDesc, szProdID, szProdVer, szProdRelDate, szProdType;
std::string szCurDir, szSrcDir, szInstallPath;
int FromAdmin = 0;
// 1 switches all four options on, 2 only the first, 3 takes them one by one. OptCur holds the same
// choice as a digit in text, ready for the radio dialog's default.
int installType = 1;
std::string OptCur = "1";
int statRKL = 2;
int loadClient_Part, loadBase, loadExamples, loadHelp, loadUsersGuide, loadRmvFiles, loadRKL;
Scope g_scope;
// Points to the journal that lives on DeliverMain's stack, and is null until BeginJournal has
// opened it. Code that reports errors must therefore test it first, as SetupError does.
setup::Journal* g_journal = nullptr;

namespace {
std::unique_ptr<res::Bundle> g_bundle;
// Set when SetupError first reports, and cleared only by ResetGlobals, so a second stop in the
// same run throws again without another dialog or log line.
bool g_error_active = false;
std::string g_failure;
}  // namespace

// Replaces whatever was noted before. SetupError only makes up a reason when this text is empty,
// so call this just before SetupError to have the precise cause shown.
void NoteFailure(const std::string& what) { g_failure = what; }
const std::string& LastFailure() { return g_failure; }

// Puts the globals back to their start values so that another run in the same process begins
// fresh. The journal pointer is only dropped here, since the journal belongs to DeliverMain.
void ResetGlobals() {
  batchMode = 0;
  CmdLine.clear();
  IniFile.clear();
  ResultLog.clear();
  szUI_DLL.clear();
  szProdName = szProdDesc = szProdID = szProdVer = szProdRelDate = szProdType = "";
  szCurDir = szSrcDir = szInstallPath = "";
  FromAdmin = 0;
  installType = 1;
  OptCur = "1";
  statRKL = 2;
  loadClient_Part = loadBase = loadExamples = loadHelp = loadUsersGuide = loadRmvFiles = loadRKL = 0;
  g_scope = Scope{};
  g_journal = nullptr;
  g_error_active = false;
  g_failure.clear();
  szWinDrive = "/";
  // Goes through the setter so that hUI_DLL does not keep pointing at the bundle freed here.
  SetUIBundle(nullptr);
  ResetDeliverState();
  setup::ResetSymbols();
  setup::ClearCopyList();
  setup::SetSilentMode(false);
}

// --- scope ------------------------------------------------------------------------
std::string Scope::menu_folder() const {
  // With sysconfdir "/etc" a system installation gets "/etc/xdg/menus/applications-merged/", while
  // a user's "/home/u/.config" gets no "xdg" level. The result ends in a slash, which
  // InstallationFence strips again.
  return user ? sysconfdir + "/menus/applications-merged/" : sysconfdir + "/xdg/menus/applications-merged/";
}
std::string Scope::environment_file() const {
  return user ? sysconfdir + "/quandor/profile.sh" : sysconfdir + "/profile.d/quandor.sh";
}

// Folders given on the command line win; only empty fields are filled in from the environment or
// the fixed system defaults. The result is written back into scope even when the check at the end
// fails, so callers must not use it after false.
bool ResolveScope(Scope& scope, std::string& error) {
  auto env = [](const char* n) -> std::string {
    const char* v = std::getenv(n);
    // A relative value counts as unset, because these folders must be absolute and must not depend
    // on the current directory.
    return v && *v == '/' ? v : "";
  };
  std::string home = env("HOME");
  if (scope.user) {
    std::string data = env("XDG_DATA_HOME"), config = env("XDG_CONFIG_HOME");
    if (data.empty() && !home.empty()) data = home + "/.local/share";
    if (config.empty() && !home.empty()) config = home + "/.config";
    if (scope.prefix.empty() && !home.empty()) scope.prefix = home + "/.local/opt/torvane";
    if (scope.datadir.empty()) scope.datadir = data;
    if (scope.sysconfdir.empty()) scope.sysconfdir = config;
  } else {
    if (scope.prefix.empty()) scope.prefix = "/opt/torvane";
    if (scope.datadir.empty()) scope.datadir = "/usr/local/share";
    if (scope.sysconfdir.empty()) scope.sysconfdir = "/etc";
  }
  // Trailing slashes go because other code joins with "/" itself: "/opt/torvane//" becomes
  // "/opt/torvane". The size test keeps the root "/" from shrinking to an empty name.
  for (std::string* s : {&scope.prefix, &scope.datadir, &scope.sysconfdir}) {
    while (s->size() > 1 && s->back() == '/') s->pop_back();
    if (!setup::FValidDir(*s)) {
      error = "The folder \"" + *s + "\" is not an absolute folder name (set HOME or give the folder).";
      return false;
    }
  }
  return true;
}

// --- language bundle ------------------------------------------------------------------
std::unique_ptr<res::Bundle> LoadLanguageBundle(const std::string& folder, uint16_t language,
                                                std::string& loaded, std::string& tried) {
  // The folder must already end in a separator, since the name is simply appended. The exact
  // language is tried first, then its primary language; loaded is set only on success, and tried
  // names the first candidate even when the second one failed too.
  char name[32];
  std::string error;
  // The number is padded to four lower-case hex digits, so 0x407 gives "ui0407.qrb".
  std::snprintf(name, sizeof name, "ui%04x.qrb", language);
  tried = folder + name;
  if (auto b = res::Bundle::load_file(tried, error)) {
    loaded = tried;
    return b;
  }
  std::snprintf(name, sizeof name, "ui%04x.qrb", res::primary_language(language));
  if (auto b = res::Bundle::load_file(folder + name, error)) {
    loaded = folder + name;
    return b;
  }
  return nullptr;
}
const res::Bundle* UIBundle() { return g_bundle.get(); }
// Takes ownership and frees the bundle held before. Passing null unloads it, after which LoadText
// finds nothing.
void SetUIBundle(std::unique_ptr<res::Bundle> bundle) {
  g_bundle = std::move(bundle);
  hUI_DLL = g_bundle.get();
}
// No bundle and an unknown id both give nullopt, while a text that exists but is empty comes back
// as an empty string. The caller gets a copy, which outlives a change of bundle.
std::optional<std::string> LoadText(int id) {
  if (!g_bundle) return std::nullopt;
  const std::string* s = g_bundle->string(id);
  if (!s) return std::nullopt;
  return *s;
}

// --- command line and result log -------------------------------------------------------
CommandLine TrvnParseCmdLineEx(const std::vector<std::string>& args) {
  CommandLine c;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the value and moves the loop's own index past it, so the value is
    // not parsed as an option. When the option is the last argument, nothing is consumed and
    // c.error is set.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        c.error = "The option " + a + " needs a value.";
        return;
      }
      out = args[++i];
    };
    if (a == "--answer-file") {
      value(c.answer_file);
      c.batch = true;
    } else if (a == "--result-log") {
      value(c.result_log);
    } else if (a == "--admin") {
      c.admin = true;
    } else if (a == "--network") {
      c.network = true;
    } else if (a == "--user") {
      c.scope.user = true;
    } else if (a == "--prefix") {
      value(c.scope.prefix);
    } else if (a == "--datadir") {
      value(c.scope.datadir);
    } else if (a == "--sysconfdir") {
      value(c.scope.sysconfdir);
    } else if (a == "--recover") {
      c.recover = true;
    } else {
      c.error = "Unknown argument: " + a;
    }
    // Stops at the first error so that a later argument cannot overwrite its message.
    if (!c.error.empty()) return c;
  }
  // Combinations are checked after the loop, which makes the order of the options irrelevant.
  if (c.admin && c.network) c.error = "--admin and --network exclude each other.";
  if (c.batch && (c.admin || c.network)) c.error = "Administrator and workstation installations are interactive only.";
  // DeliverMain compares these words to choose the kind of installation; the empty mode is the
  // normal one.
  c.mode = c.admin ? "ADMIN" : c.network ? "NETWORK" : "";
  return c;
}

// Does nothing unless --result-log was given. Each call appends one line, so results of earlier
// runs stay in the file; SetupError passes 0 for a failed answer-file run.
void TrvnLogInstallResult(int result, const std::string& product, const std::string& id,
                          const std::string& folder) {
  if (ResultLog.empty()) return;
  std::ofstream f(ResultLog, std::ios::app);
  f << result << " " << product << " " << id << " " << folder << "\n";
}

// --- dialogs --------------------------------------------------------------------------------
namespace {
// Returns the runner's event as text. Most callers turn it into a number with WordSum, while
// custom_dialog compares the words directly.
std::string run(int id, const char* proc, int help = 900) {
  return setup::UIStartDlg(id, proc, help, "FHelpDlgProc");
}
// Throws instead of exiting, so DeliverMain's handler can undo the journal and close the toolkit.
// The exit is not marked as failed, and no failure message is printed for it.
[[noreturn]] void quit_process(int code) {
  setup::UIPopAll();
  throw SetupExit{code};
}
}  // namespace

// Returns only when the user chooses to go on; Cancel and Exit leave by exception, and other
// events show the question again. Only its own dialog is popped, so the caller's dialog is still
// there to return to.
void DlgQuit(int id) {
  while (true) {
    int w = setup::WordSum(run(id, "FQuitDlgProc"));
    if (w == kCancel || w == kExit) quit_process(0);
    if (w == kContinue) {
      setup::UIPop(1);
      return;
    }
  }
}
void AskQuit() { DlgQuit(200); }

// Gives back kBack or kContinue with the dialog already popped. Cancel and Exit ask first; if the
// user decides to stay, the loop shows the same dialog again.
int DlgInfo(int id, int help_id) {
  while (true) {
    int w = setup::WordSum(run(id, "FInfoDlgProc", help_id));
    if (w == kBack || w == kContinue) {
      setup::UIPop(1);
      return w;
    }
    if (w == kCancel || w == kExit) DlgQuit(200);
  }
}

// Unlike DlgInfo it leaves the dialog on the stack and quits on Cancel without asking. DlgExit can
// rely on that because quit_process pops everything.
int DlgInfo0(int id) {
  while (true) {
    int w = setup::WordSum(run(id, "FInfo0DlgProc", 0));
    if (w == kBack || w == kContinue) return w;
    if (w == kCancel) quit_process(0);
  }
}

// An id of 0 skips that dialog. The function never returns normally.
void DlgExit(int id1, int id2) {
  if (id1) DlgInfo0(id1);
  if (id2) DlgInfo0(id2);
  quit_process(0);
}

// The chosen button is not returned: the caller reads it from the symbol "ButtonChecked"
// afterwards. Back is not handled here and simply shows the dialog again.
void DlgRadio(int id, int help_id) {
  while (true) {
    int w = setup::WordSum(run(id, "FRadioDlgProc", help_id));
    if (w == kContinue) {
      setup::UIPop(1);
      return;
    }
    if (w == kCancel || w == kExit) DlgQuit(200);
  }
}

void DlgModeless(int id) { setup::GetDialogRunner()->modeless(id); }

// An empty path is treated as the root, so it ends up as "/" and not as an empty string. Callers
// that must tell the two apart have to test for empty beforehand.
void AppendSlash(std::string& path) {
  std::wstring w = tsdk::TSDKGetWideString(path);
  path = tsdk::TSDKGetMultiString(tsdk::TSDKAppendSeparatorW(w.empty() ? L"/" : w, L'/'));
}
// The size test keeps the root "/" from becoming an empty path.
void StripSlash(std::string& path) {
  if (path.size() > 1) path = tsdk::TSDKRemoveSeparatorA(path, '/');
}

// Resolves links in the part of the path that exists, so it also works for a folder not yet
// created. If that fails, it falls back to a purely textual clean-up. The closing slash lets
// callers compare whole folder names.
std::string CanonicalFolder(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(folder), ec);
  std::string s = ec ? fs::path(folder).lexically_normal().string() : p.string();
  AppendSlash(s);
  return s;
}

// Returns 1 only for Continue with a non-empty choice shorter than size; with 255 that means at
// most 254 bytes. In the other cases result is set to initial, so it is always assigned.
int GetCustomDirectory(const std::string& initial, std::string& result, size_t size) {
  // The headless browse dialog: the runner leaves its choice in the symbol
  // "BrowseResult" (empty: the dialog was left without a choice).
  std::string w = run(400, "FBrowseDlgProc", 0);
  std::string chosen = setup::GetSymbolValue("BrowseResult");
  if (setup::WordSum(w) == kContinue && !chosen.empty() && chosen.size() < size) {
    result = chosen;
    return 1;
  }
  result = initial;
  return 0;
}

namespace {
// Refusal dialog 6400: Cancel asks whether to quit.
void refuse(const std::string& why) {
  // Comes back normally if the user decides not to quit; ValidateDirectory then returns 0 and the
  // caller shows its folder dialog again.
  setup::SetSymbolValue("Text1In", why);
  if (setup::WordSum(run(6400, "FInfo0DlgProc", 0)) == kCancel) {
    setup::UIPop(1);
    AskQuit();
  } else {
    setup::UIPop(1);
  }
}
// 1 means go on, 0 means back to the folder choice. After Cancel the dialog is popped before the
// quit question, then shown anew if the user stays.
int decide(int id, const char* proc) {
  while (true) {
    int w = setup::WordSum(run(id, proc, 0));
    if (w == kBack) {
      setup::UIPop(1);
      return 0;
    }
    if (w == kContinue) {
      setup::UIPop(1);
      return 1;
    }
    if (w == kCancel) {
      setup::UIPop(1);
      AskQuit();
    }
  }
}
}  // namespace

// Accepts only folders strictly below the prefix. For "/opt/torvane" the compared text is
// "/opt/torvane/": "/opt/torvane/x/" passes, the prefix itself fails on length, and
// "/opt/torvane2/" fails at the slash. Both sides are canonical, so a link or ".." leading outside
// does not pass.
bool UnderPrefix(const std::string& folder) {
  std::string prefix = CanonicalFolder(g_scope.prefix);
  std::string f = CanonicalFolder(folder);
  return f.size() > prefix.size() && f.compare(0, prefix.size(), prefix) == 0;
}

// Returns 1 if the folder may be used and 0 if another must be chosen. Hard refusals come first:
// empty, invalid, not writable, outside the prefix, or the source itself. Only then is the user
// asked to confirm a folder that does not exist yet or already holds test_file. An empty test_file
// skips that last question.
int ValidateDirectory(const std::string& folder, const std::string& test_file) {
  if (folder.empty()) {
    refuse("The destination folder is empty.");
    return 0;
  }
  std::string f = folder;
  // The separator is needed before test_file is appended further down.
  AppendSlash(f);
  if (!setup::FValidDir(f) || !setup::IsDirWritable(f) || !UnderPrefix(f)) {
    refuse("The destination folder is not valid.");
    return 0;
  }
  // Folder names are case-sensitive here: the canonical folders are compared.
  if (CanonicalFolder(f) == CanonicalFolder(szSrcDir)) {
    refuse("The destination folder is the source folder.");
    return 0;
  }
  if (!setup::DoesDirExist(f)) {
    // Only this copy is shortened to 40 for display; the real path stays whole.
    std::string shown = f;
    tsdk::TSDKChopDir(shown, 40);
    setup::SetSymbolValue("Text1In", shown);
    return decide(1100, "FInfo1DlgProc");
  }
  if (!test_file.empty() && setup::DoesFileExist(f + test_file)) return decide(1000, "FInfoDlgProc");
  return 1;
}

// Edits a copy, so folder keeps its old value until a choice has passed ValidateDirectory. It then
// ends in a slash, which later joins with file names depend on. Quitting leaves by exception, so 0
// is the only return value.
int DlgDir(std::string& folder, const std::string& test_file, int id, int help_id) {
  std::string work = folder;
  while (true) {
    setup::SetSymbolValue("DirName", work);
    int w = setup::WordSum(run(id, "FDirDlgProc", help_id));
    if (w == kCancel || w == kExit) {
      DlgQuit(200);
    } else if (w == kBrowse) {
      // GetCustomDirectory writes its result into work, so the start value goes in as a separate
      // string.
      std::string shown = work;
      GetCustomDirectory(shown, work, 255);
    } else if (w == kContinue) {
      // A runner with an editable folder leaves its text in "DirName".
      if (!setup::GetSymbolValue("DirName").empty()) work = setup::GetSymbolValue("DirName");
      // A refusal keeps the loop going with the rejected text still in the dialog, ready to be
      // corrected.
      if (ValidateDirectory(work, test_file)) {
        setup::UIPop(1);
        AppendSlash(work);
        folder = work;
        return 0;
      }
    }
  }
}

namespace {
// What a stop without a noted failure says, by the number it was given.
std::string failure_text(int error) {
  // Used only when nothing was noted, no signal arrived and the journal has no error of its own.
  switch (error) {
    case 3: return "a folder could not be created";
    case 5: return "a file or registry value could not be written";
    case 13: return "the installation script could not be read";
    case 87: return "the product's name is not usable as a folder name";
    case 112: return "there is not enough free space";
    case 1314: return "you may not write to " + g_scope.prefix;
    case 12010: return "a text of the setup language bundle is missing";
    default: return "error " + std::to_string(error);
  }
}
}  // namespace

// Never returns. The reason is taken from the noted failure first, then a stop signal, then the
// journal's last error, and last the general text for the number. The exception is marked as
// failed, which makes DeliverMain print the reason and the outcome of the rollback.
void SetupError(int error) {
  if (g_failure.empty()) {
    if (setup::seam::stop_requested()) g_failure = "the installation was stopped by a signal";
    else if (g_journal && !g_journal->last_error().empty()) g_failure = g_journal->last_error();
    else g_failure = failure_text(error);
  }
  if (!g_error_active) {
    g_error_active = true;
    // Clears all open dialogs before the error dialog is shown, whatever depth the failure came
    // from.
    setup::UIPopAll();
    setup::SetSymbolValue("Text1In", g_failure);
    if (batchMode) {
      TrvnLogInstallResult(0, szProdName, szProdID, szInstallPath);
    } else {
      while (true) {
        int w = setup::WordSum(run(500, "FInfo0DlgProc", 0));
        if (w == kCancel || w == kContinue) break;
      }
      setup::UIPop(1);
    }
  }
  // An interactive run has already told the user and therefore exits with 0; an answer-file run
  // reports 1 to its caller.
  throw SetupExit{batchMode ? 1 : 0, true};
}

// --- answer file --------------------------------------------------------------------------
namespace {
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // A line of blanks alone is handled here, because there is no last character to cut at.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter: tolower is undefined for negative values, which plain char can hold for
  // bytes above 127.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
std::vector<std::pair<std::string, std::string>> ini_section(const std::string& file, const std::string& section,
                                                             bool* found) {
  // A file that cannot be opened yields no entries and leaves found false, like a missing section.
  // Sections that appear twice are merged, and repeated keys are kept in file order.
  std::ifstream f(file);
  std::vector<std::pair<std::string, std::string>> out;
  *found = false;
  std::string line, current;
  bool in = false;
  while (std::getline(f, line)) {
    line = trim(line);
    // Comments are recognised only at the start of a line; a ";" after a value is part of that
    // value.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      in = iequal(line.substr(1, line.size() - 2), section);
      if (in) *found = true;
      continue;
    }
    // Splits at the first "=", so "DestPath=/a=b" gives the value "/a=b". Lines before the wanted
    // section or without "=" are ignored.
    size_t eq = line.find('=');
    if (in && eq != std::string::npos) {
      std::string v = trim(line.substr(eq + 1));
      if (v.size() > 2048) v.resize(2048);
      out.emplace_back(trim(line.substr(0, eq)), v);
    }
  }
  return out;
}
}  // namespace

bool DoesIniSectionExist(const std::string& file, const std::string& section) {
  bool found;
  ini_section(file, section, &found);
  return found;
}
// The first matching key wins, without regard to case. A key with nothing after "=" returns an
// empty string, a missing one nullopt. The file is read anew on every call.
std::optional<std::string> GetIniKeyString(const std::string& file, const std::string& section,
                                           const std::string& key) {
  bool found;
  for (auto& kv : ini_section(file, section, &found))
    if (iequal(kv.first, key)) return kv.second;
  return std::nullopt;
}

// Needs InitOptions to have run, because it replaces items in lists built there. An unusable
// DestPath is not an error: the product's default folder takes its place, by the same tests that
// ValidateDirectory applies but without dialogs.
void RunBatchMode() {
  setup::SetSilentMode(true);
  std::string def = g_scope.product_folder(szProdName);
  if (auto d = GetIniKeyString(IniFile, "Standard", "DestPath")) {
    std::string p = *d;
    AppendSlash(p);
    // The raw value is tested for empty because AppendSlash has already turned an empty p into
    // "/".
    if (!d->empty() && setup::FValidDir(p) && setup::IsDirWritable(p) && UnderPrefix(p) &&
        CanonicalFolder(p) != CanonicalFolder(szSrcDir))
      szInstallPath = p;
    else
      szInstallPath = def;
  } else {
    szInstallPath = def;
  }
  setup::ReplaceListItem("DriveStatusText", 7, szInstallPath);
  auto t = GetIniKeyString(IniFile, "Standard", "InstallType");
  installType = 1;
  OptCur = "1";
  if (t && *t == "compact") installType = 2, OptCur = "2";
  else if (t && *t == "custom") installType = 3, OptCur = "3";
  // Without an [Options] section a custom installation keeps all four options ON, as InitOptions
  // left them. With the section, a missing key or a value other than "yes" switches its option
  // OFF.
  if (installType == 3 && DoesIniSectionExist(IniFile, "Options")) {
    const char* keys[] = {"Base", "Examples", "Help", "UsersGuide"};
    for (int i = 0; i < 4; ++i) {
      auto v = GetIniKeyString(IniFile, "Options", keys[i]);
      setup::ReplaceListItem("CheckItemsState", i + 1, v && iequal(*v, "yes") ? "ON" : "OFF");
      RecalcOptFiles(i + 1);
    }
  }
  if (installType == 2) {
    setup::ReplaceListItem("CheckItemsState", 1, "ON");
    for (int i = 2; i <= 4; ++i) setup::ReplaceListItem("CheckItemsState", i, "OFF");
  }
  // Unlike an unchecked copy, an answer-file run fails before copying
  // anything when the files do not fit.
  if (const uint64_t missing = CostAllNeeds(); missing > 0) {
    // Noted with the exact number of bytes, so the general text for 112 is not used.
    NoteFailure("there is not enough free space for the files (" + std::to_string(missing) + " bytes missing)");
    SetupError(112);
  }
}

// --- install type, options and space -------------------------------------------------------
void InitOptions() {
  // The lists are removed first so that a second call does not append to the old ones. They are
  // filled to their full length here because later code only replaces items by position, counting
  // from 1.
  for (const char* l : {"CheckItemsState", "StatusItemsText", "DriveStatusText", "BigList", "ExtraCosts"})
    setup::FRemoveSymbol(l);
  for (int i = 0; i < 4; ++i) {
    setup::AddListItem("CheckItemsState", "ON");
    setup::AddListItem("StatusItemsText", "");
    setup::AddListItem("BigList", "");
  }
  // Items 1 to 3 hold letter, need and free space for the installation folder's drive, 4 to 6 the
  // same for drive C, and 7 the folder itself.
  for (int i = 0; i < 7; ++i) setup::AddListItem("DriveStatusText", "");
  setup::ReplaceListItem("DriveStatusText", 7, szInstallPath);
  // One entry for each drive letter from A to Z.
  for (int i = 0; i < 26; ++i) setup::AddListItem("ExtraCosts", "0");
  OptCur = "1";
  // Must come before SetDriveStatus, which adds up the need lists that this fills.
  RecalcPath();
  SetDriveStatus();
}

// Measures one option on its own: puts its files on the shared copy list, costs them into
// "Opt<n>Needs" and clears the list again. Whatever was on the copy list before is lost, so call
// this only before the real list is built.
void RecalcOptFiles(int option) {
  setup::ClearCopyList();
  AddOptFilesToCopyList(option, false);
  std::string list = "Opt" + std::to_string(option) + "Needs";
  uint64_t missing = setup::GetCopyListCost("ExtraCosts", list);
  uint64_t sum = 0;
  // Adds the need on all 26 drives. The K figure below is rounded down: 5000 bytes show as "4 K".
  for (int i = 1; i <= 26; ++i) sum += std::strtoull(setup::GetListItem(list, i).c_str(), nullptr, 10);
  setup::ReplaceListItem("StatusItemsText", option, std::to_string(sum / 1024) + " K");
  // any_big only asks whether the item is non-empty, so an option that fits must be written back
  // as an empty text.
  setup::ReplaceListItem("BigList", option, missing > 0 ? "YES" : "");
  setup::ClearCopyList();
}

void RecalcPath() {
  for (int i = 1; i <= 4; ++i) RecalcOptFiles(i);
}

std::string FormatValue(uint64_t value) {
  char buf[64];
  const double v = static_cast<double>(value);
  // The limits are exclusive: 1024 prints "1024 bytes", 1536 prints "1.50 KB", and 1048576 still
  // prints "1024.00 KB".
  if (value > 1073741824ull) std::snprintf(buf, sizeof buf, "%.2f %s", v / 1073741824.0, "GB");
  else if (value > 1048576ull) std::snprintf(buf, sizeof buf, "%.2f %s", v / 1048576.0, "MB");
  else if (value > 1024ull) std::snprintf(buf, sizeof buf, "%.2f %s", v / 1024.0, "KB");
  else std::snprintf(buf, sizeof buf, "%llu %s", static_cast<unsigned long long>(value), "bytes");
  return buf;
}

// Reads the need lists written by RecalcOptFiles, so those must be current for the present folder
// and options. Before a folder is chosen the prefix decides the drive.
void SetDriveStatus() {
  const int n = setup::DriveOfPath(szInstallPath.empty() ? g_scope.prefix : szInstallPath);
  uint64_t sum = 0;
  for (int o = 1; o <= 4; ++o)
    sum += std::strtoull(setup::GetListItem("Opt" + std::to_string(o) + "Needs", n).c_str(), nullptr, 10);
  // Drive numbers count from 1: 3 gives 'A' + 2, which is "C".
  std::string letter(1, static_cast<char>('A' + n - 1));
  setup::ReplaceListItem("DriveStatusText", 1, letter + ":");
  setup::ReplaceListItem("DriveStatusText", 2, std::to_string(sum / 1024) + " K");
  setup::ReplaceListItem("DriveStatusText", 3, FormatValue(setup::GetFreeSpaceForPath(szInstallPath)));
  // "The system drive" is the prefix's filesystem, drive C.
  const int w = 3;
  uint64_t wsum = 0;
  if (w != n)
    for (int o = 1; o <= 4; ++o)
      wsum += std::strtoull(setup::GetListItem("Opt" + std::to_string(o) + "Needs", w).c_str(), nullptr, 10);
  // The second group is blanked when the folder is itself on drive C, which would list it twice,
  // or when nothing goes there. Blanking also removes figures from an earlier folder.
  if (w == n || wsum == 0) {
    for (int i = 4; i <= 6; ++i) setup::ReplaceListItem("DriveStatusText", i, "");
  } else {
    setup::ReplaceListItem("DriveStatusText", 4, "C:");
    setup::ReplaceListItem("DriveStatusText", 5, std::to_string(wsum / 1024) + " K");
    setup::ReplaceListItem("DriveStatusText", 6, FormatValue(setup::GetFreeSpaceForPath(g_scope.prefix)));
  }
}

// Returns the bytes missing for the whole current selection, 0 when it fits. The list "AllNeeds"
// stays behind, while the copy list is left empty.
uint64_t CostAllNeeds() {
  setup::ClearCopyList();
  BuildCopyList(false);
  uint64_t missing = setup::GetCopyListCost("ExtraCosts", "AllNeeds");
  setup::ClearCopyList();
  return missing;
}

namespace {
// Valid only after GetCopyListCost has written "AllNeeds" for the selection in question.
uint64_t all_needs_sum() {
  uint64_t s = 0;
  for (int i = 1; i <= 26; ++i) s += std::strtoull(setup::GetListItem("AllNeeds", i).c_str(), nullptr, 10);
  return s;
}
void too_big() {
  // Reactivating the dialog measures again, since space may have been freed meanwhile; any other
  // answer closes it.
  while (setup::WordSum(run(6300, "FInfo0DlgProc", 0)) == kReactivate) {
    RecalcPath();
    SetDriveStatus();
  }
  setup::UIPop(1);
}
bool any_big() {
  for (int i = 1; i <= 4; ++i)
    if (!setup::GetListItem("BigList", i).empty()) return true;
  return false;
}
// Returns only on CONTINUE with no option flagged in BigList; quitting leaves by exception. Each
// change of folder or check box refreshes the figures before the dialog is shown again.
void custom_dialog() {
  while (true) {
    std::string w = run(6200, "FCustInstDlgProc");
    if (w == "CONTINUE") {
      if (any_big()) {
        too_big();
        continue;
      }
      setup::UIPop(1);
      return;
    }
    if (w == "PATH") {
      std::string chosen;
      if (GetCustomDirectory(szInstallPath, chosen, 255)) {
        // A refused folder leaves szInstallPath as it was. The stored path stays whole, and only
        // the displayed copy is shortened.
        if (ValidateDirectory(chosen, "")) {
          AppendSlash(chosen);
          szInstallPath = chosen;
          std::string shown = chosen;
          tsdk::TSDKChopDir(shown, 40);
          setup::ReplaceListItem("DriveStatusText", 7, shown);
        }
        RecalcPath();
        SetDriveStatus();
      }
    } else if (w.size() == 4 && w.compare(0, 3, "CHK") == 0 && w[3] >= '1' && w[3] <= '4') {
      // The last character is the option number, so "CHK3" recalculates option 3 alone.
      RecalcOptFiles(w[3] - '0');
      SetDriveStatus();
    } else if (w == "EXIT") {
      AskQuit();
    }
  }
}
}  // namespace

// Runs folder, type and, for type 3, single options. If the selection does not fit, the loop
// starts over at the folder dialog, so on return types 1 and 2 have been checked against the free
// space.
void RunInteractiveChoices() {
  while (true) {
    DlgDir(szInstallPath, "", 300, 900);
    std::string shown = szInstallPath;
    tsdk::TSDKChopDir(shown, 40);
    setup::ReplaceListItem("DriveStatusText", 7, shown);
    RecalcPath();
    SetDriveStatus();
    // Measures types 1 and 2 in turn so the radio dialog can show both sizes. BuildCopyList takes
    // no type argument, so the global installType is borrowed for this; the button read below sets
    // the real choice.
    for (int t = 1; t <= 2; ++t) {
      installType = t;
      setup::ClearCopyList();
      BuildCopyList(false);
      setup::GetCopyListCost("ExtraCosts", "AllNeeds");
      setup::SetSymbolValue(t == 1 ? "Text1In" : "Text2In", std::to_string(all_needs_sum() / 1024) + " KB");
      setup::ClearCopyList();
    }
    std::string s36 = szInstallPath;
    tsdk::TSDKChopDir(s36, 36);
    setup::SetSymbolValue("Text3In", s36);
    setup::SetSymbolValue("Text4In", FormatValue(setup::GetFreeSpaceForPath(szInstallPath)));
    // On a second pass through the loop this preselects the type chosen before.
    setup::SetSymbolValue("RadioDefault", OptCur);
    DlgRadio(800, 900);
    std::string b = setup::GetSymbolValue("ButtonChecked");
    if (!b.empty() && b[0] >= '1' && b[0] <= '3') {
      installType = b[0] - '0';
      OptCur = std::string(1, b[0]);
    }
    if (installType == 3) {
      custom_dialog();
      return;
    }
    // Both cases write all four states, because an earlier pass may have left them differently:
    // after type 2 was too big, type 1 has to switch options 2 to 4 back ON.
    if (installType == 1) {
      for (int i = 1; i <= 4; ++i) setup::ReplaceListItem("CheckItemsState", i, "ON");
    } else {
      setup::ReplaceListItem("CheckItemsState", 1, "ON");
      for (int i = 2; i <= 4; ++i) setup::ReplaceListItem("CheckItemsState", i, "OFF");
    }
    RecalcPath();
    if (CostAllNeeds() > 0) {
      too_big();
      continue;
    }
    return;
  }
}

// --- where removals may happen -------------------------------------------------------------------
std::string MenuBaseName(const std::string& product) {
  // Runs of other characters become a single "-", and leading or trailing ones vanish: "Draw  2.1"
  // gives "quandor-draw-2-1". InstallationFence builds its menu names from this, so the two must
  // agree with the names actually installed.
  std::string out;
  for (char c : product) {
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return "quandor-" + out;
}

// Builds the list of places where undoing or removing may touch anything, for one of three
// purposes. Whatever is installed in a new place needs an entry here as well.
setup::PathFence InstallationFence(const Scope& scope, const std::string& product, FenceKind kind,
                                   const std::string& product_folder) {
  setup::PathFence f;
  auto strip = [](std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  // The entries below add "-" or "." to this name. Without that end mark "quandor-draw" would also
  // be the beginning of "quandor-drawer-", another product's files.
  const std::string base = MenuBaseName(product);
  const std::string apps = scope.datadir + "/applications";
  const std::string dirs = scope.datadir + "/desktop-directories";
  const std::string menus = strip(scope.menu_folder());
  const fs::path env(scope.environment_file());
  const std::string store_folder = fs::path(reg::store_path(scope.hive())).parent_path().string();
  // The shared raster library lies where the shared-folder setting says.
  std::string share = scope.shared_folder();
  reg::Type t;
  // The registry value replaces the default folder only if it is a string and a valid folder name.
  if (auto common = tsdk::TSDKQueryRegValue(scope.hive(), "Software\\Torvane", "Common", &t);
      common && t == reg::Type::String && setup::FValidDir(*common))
    share = *common;
  // Folders below the scope's own locations are walked to from there, so
  // that a link put in place of one of them is never followed.
  auto menu_entries = [&] {
    f.allow(apps, {base + "-"}, scope.datadir);
    f.allow(dirs, {base + "."}, scope.datadir);
    f.allow(menus, {base + "."}, scope.sysconfdir);
  };
  switch (kind) {
    case FenceKind::kJournal:
      // Undoing an interrupted run may need any folder of the prefix, so the whole prefix is
      // entered, unlike the other two kinds.
      f.allow(scope.prefix);
      f.allow(strip(share), {"librastkit"}, scope.prefix);
      menu_entries();
      f.allow(env.parent_path().string(), {env.filename().string()}, scope.sysconfdir);
      f.allow_made_folder(store_folder);
      break;
    case FenceKind::kProduct: {
      // A product may touch its own folder, its launchers by exact file name and its menu entries,
      // but not the shared libraries, which belong to kShared.
      f.allow(strip(product_folder), {}, scope.prefix);
      std::vector<std::string> launchers;
      for (const char* p : kLaunchedPrograms) launchers.push_back(fs::path(LauncherName(p)).filename().string());
      f.allow(strip(scope.bin_folder()), launchers, scope.prefix);
      menu_entries();
      break;
    }
    case FenceKind::kShared:
      f.allow(strip(scope.lib_folder()), {"libsplinekit"}, scope.prefix);
      f.allow(strip(share), {"librastkit"}, scope.prefix);
      f.allow(env.parent_path().string(), {env.filename().string()}, scope.sysconfdir);
      for (const std::string& d : {scope.prefix, strip(scope.bin_folder()), apps, dirs, menus, store_folder})
        f.allow_made_folder(d);
      break;
  }
  return f;
}

// --- entry ------------------------------------------------------------------------------------
namespace {
// Only passes on the request. Dialogs and rollback run later in normal code, as little is
// permitted inside a signal handler.
void on_signal(int) { setup::seam::request_stop(); }

// For example "/opt/torvane/.Draw.journal". RecoverInterrupted and ScopeOfInterruptedRun look for
// names of this form, so all three must change together.
std::string journal_path() { return g_scope.prefix + "/." + szProdName + ".journal"; }

// The scope a journal records when it lies in that scope's prefix.
std::optional<Scope> recorded_scope_in(const std::vector<setup::JournalEntry>& entries, const fs::path& prefix) {
  const auto s = setup::Journal::recorded_scope(entries);
  if (s.empty()) return std::nullopt;
  Scope scope;
  // The order of the fields is the one BeginJournal writes: kind, prefix, datadir, sysconfdir.
  scope.user = s[0] == "user";
  scope.prefix = s[1];
  scope.datadir = s[2];
  scope.sysconfdir = s[3];
  std::string error;
  if (!ResolveScope(scope, error)) return std::nullopt;
  std::error_code a, b;
  // A journal that names another prefix than the one it lies in is not believed, nor is one whose
  // paths cannot be resolved. Both sides are canonical, so a prefix reached through a link still
  // matches.
  if (fs::weakly_canonical(scope.prefix, a) != fs::weakly_canonical(prefix, b) || a || b) return std::nullopt;
  return scope;
}
}  // namespace

// Returns how many journals were rolled back; a prefix that does not exist yet gives 0. Journals
// that cannot be read are skipped and not counted.
int RecoverInterrupted(const Scope& scope, std::vector<std::string>* refused) {
  std::error_code ec;
  int n = 0;
  if (!fs::is_directory(scope.prefix, ec)) return 0;
  for (auto& e : fs::directory_iterator(scope.prefix, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() > 9 && name[0] == '.' && name.compare(name.size() - 8, 8, ".journal") == 0) {
      std::vector<setup::JournalEntry> entries;
      if (!setup::Journal::read(e.path().string(), entries)) continue;
      // The datadir and sysconfdir of the run that was interrupted; the
      // prefix is the one the journal lies in.
      const Scope run = recorded_scope_in(entries, scope.prefix).value_or(scope);
      // Takes off the leading dot and the 8 characters of ".journal": ".Draw.journal" has 13
      // characters, and 13 - 9 leaves the 4 of "Draw". The length test above guarantees at least
      // one character here.
      const std::string product = name.substr(1, name.size() - 9);
      setup::Journal::rollback_entries(entries, e.path().string(),
                                       InstallationFence(run, product, FenceKind::kJournal), refused);
      ++n;
    }
  }
  return n;
}

// Walks from the folder up to the root and lets the first readable journal decide, even if its
// scope is then rejected. For "/opt/torvane/Draw/" and product "Draw" it comes to
// "/opt/torvane/.Draw.journal".
std::optional<Scope> ScopeOfInterruptedRun(const std::string& folder, const std::string& product) {
  std::error_code ec;
  for (fs::path p = fs::path(folder).lexically_normal(); !p.empty(); p = p.parent_path()) {
    if (p.has_filename()) {
      // An installation's journal, or a removal's.
      for (const char* kind : {".journal", ".removal"}) {
        const fs::path journal = p / ("." + product + kind);
        std::vector<setup::JournalEntry> entries;
        // The status is taken without following links, so a link bearing the journal's name is
        // passed over.
        if (fs::is_regular_file(fs::symlink_status(journal, ec)) && setup::Journal::read(journal.string(), entries))
          return recorded_scope_in(entries, p);
      }
    }
    // The root is its own parent; without this test the loop would not end.
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

// Opens the journal in the prefix, creating the prefix (and noting the
// folders it made) first.
void BeginJournal(setup::Journal& journal) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Collects the missing folders from the deepest upwards and stops at the first that exists. A
  // dangling link counts as existing, because links are not followed.
  for (fs::path p(g_scope.prefix); !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
  }
  // Runs backwards so that parents are made before their children.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0755) != 0) {
      NoteFailure("cannot create the folder " + it->string() + ": " + std::strerror(errno));
      SetupError(3);
    }
  std::string error;
  if (!journal.open(journal_path(), error)) {
    // Here the order is forwards, deepest first, since rmdir removes only empty folders.
    for (const auto& p : missing) ::rmdir(p.c_str());
    NoteFailure(error);
    SetupError(5);
  }
  // The fence is set before anything is recorded, so a rollback at any later point is already
  // bounded by it.
  journal.set_fence(InstallationFence(g_scope, szProdName, FenceKind::kJournal));
  g_journal = &journal;
  std::ostringstream scope;
  scope << "scope\t" << (g_scope.user ? "user" : "system") << "\t" << g_scope.prefix << "\t" << g_scope.datadir
        << "\t" << g_scope.sysconfdir;
  // Written before the other records, so a later run can find out which datadir and sysconfdir to
  // clean. The new folders can only be recorded afterwards, as the journal itself lies inside
  // them.
  journal.note(scope.str());
  // Folders of the prefix are shared by every product installed in it.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) journal.record_dir(it->string(), true);
}

namespace {
const char* kUsage =
    "Usage: deliver [--answer-file FILE] [--result-log FILE] [--admin | --network]\n"
    "               [--user] [--prefix FOLDER] [--datadir FOLDER] [--sysconfdir FOLDER] [--recover]\n"
    "Exit codes: 0 installed (an interactive run also when quit or stopped), 1 an answer-file\n"
    "installation failed (what failed is printed, and what was undone), 2 a usage error or no\n"
    "display for the dialogs.\n";
}  // namespace

int DeliverMain(const std::vector<std::string>& args, const std::string& program_folder) {
  std::setlocale(LC_ALL, "");
  CommandLine cmd = TrvnParseCmdLineEx(args);
  if (!cmd.error.empty()) {
    std::fprintf(stderr, "deliver: %s\n%s", cmd.error.c_str(), kUsage);
    return 2;
  }
  batchMode = cmd.batch;
  IniFile = cmd.answer_file;
  ResultLog = cmd.result_log;
  g_scope = cmd.scope;
  std::string error;
  if (!ResolveScope(g_scope, error)) {
    std::fprintf(stderr, "deliver: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  std::vector<std::string> refused;
  // Leftovers of an earlier run are undone before anything new begins. No language bundle is
  // loaded yet, so the messages go to stderr in fixed words.
  const int recovered = RecoverInterrupted(g_scope, &refused);
  for (const auto& r : refused) std::fprintf(stderr, "deliver: left alone while undoing an interrupted run: %s\n", r.c_str());
  if (recovered) std::fprintf(stderr, "deliver: an interrupted installation in %s was undone.\n", g_scope.prefix.c_str());
  // With --recover the run ends here with 0, whether or not there was anything to undo.
  if (cmd.recover) return 0;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  // The slash that CanonicalFolder adds is needed, because the bundle name and "setup.inf" are
  // appended directly.
  szCurDir = CanonicalFolder(program_folder);
  std::string tried;
  auto bundle = LoadLanguageBundle(szCurDir, res::user_default_language_id(), szUI_DLL, tried);
  if (!bundle) {
    std::fprintf(stderr, "%s\n",
                 tsdk::TSDKFormatString("The Setup Process is unable to locate the resource dll: %1!s!%n%n%2!s!",
                                        {tried, "The system cannot find the file specified."})
                     .c_str());
    return batchMode ? 1 : 0;
  }
  SetUIBundle(std::move(bundle));
  // Declared outside the try block so that the handler below can still roll it back.
  setup::Journal journal;
  int code = 0;
  try {
    // The two arrays run in parallel, so a new text needs its entry at the same position in both.
    // A missing or empty text stops the installation.
    std::string* fields[] = {&szProdName, &szProdDesc, &szProdID, &szProdVer, &szProdRelDate, &szProdType};
    const int ids[] = {10010, 10020, 10030, 10040, 10050, 10060};
    for (int i = 0; i < 6; ++i) {
      auto t = LoadText(ids[i]);
      if (!t || t->empty()) {
        NoteFailure("The Setup Process is unable to locate a required resource (string " + std::to_string(ids[i]) +
                    " of " + szUI_DLL + ").");
        SetupError(12010);
      }
      *fields[i] = *t;
    }
    setup::InitSetupToolkit(CmdLine);
    setup::SetBitmap(101);
    setup::SetTitle(LoadText(10100).value_or(szProdName));
    setup::SetAbout(LoadText(10110).value_or(""), LoadText(10120).value_or(""));
    setup::FInitRegDb();
    // The product name becomes a folder and a registry key name.
    if (szProdName.find_first_of("/\\ \t.") != std::string::npos) SetupError(87);
    // Tested before the first change to the disk. In an interactive run the user sees dialog 1500
    // first and may also quit from there.
    if (!tsdk::TSDKCheckForAdministrator(g_scope.prefix)) {
      if (!batchMode) DlgInfo(1500, 900);
      NoteFailure("you may not write to " + g_scope.prefix + " (" + tsdk::TSDKLastErrorText() + ")");
      SetupError(1314);
    }
    if (!setup::ReadInfFile(szCurDir + "setup.inf", error)) {
      NoteFailure(error);
      SetupError(13);
    }
    szSrcDir = szCurDir;
    setup::SetSymbolValue("STF_SRCDIR", szSrcDir);
    setup::SetSymbolValue("STF_MODE", cmd.mode);
    // Set before any space is measured, since the cost figures treat the prefix's file system as
    // drive C.
    setup::SetPrefixForDrives(g_scope.prefix);
    // Where the original kept the Windows folder's drive: the root of the
    // file system that holds the prefix.
    szWinDrive = fs::path(setup::GetWindowsDir()).root_path().string();
    if (szWinDrive.empty()) szWinDrive = "/";
    szInstallPath = g_scope.product_folder(szProdName);
    FromAdmin = from_admin();
    // szInstallPath is read when this is called, not here, so it holds the folder chosen in the
    // meantime. A failure throws into the handler below, which undoes the whole installation.
    auto commit = [&] {
      if (!journal.commit(szInstallPath + "MANIFEST.TXT")) {
        NoteFailure("cannot write " + szInstallPath + "MANIFEST.TXT: " + std::strerror(errno));
        SetupError(5);
      }
    };
    if (cmd.mode == "ADMIN") {
      BeginJournal(journal);
      Do_Admin_Setup();
      commit();
    } else if (cmd.mode == "NETWORK") {
      BeginJournal(journal);
      Do_Workstation_Setup();
      commit();
    } else {
      // The journal is opened only after all choices are made, so quitting from the dialogs does
      // not even create the prefix.
      InitOptions();
      if (batchMode) {
        RunBatchMode();
      } else {
        DlgInfo(100, 900);
        RunInteractiveChoices();
      }
      BeginJournal(journal);
      RunNormalInstallation();
      commit();
    }
  } catch (const SetupExit& e) {
    code = e.code;
    std::vector<std::string> left;
    // Runs for a plain quit as well as for a failure, but only a failure is reported, with either
    // the items left over or the statement that all was undone.
    journal.rollback(&left);
    if (e.failed) {
      std::fprintf(stderr, "deliver: the installation failed: %s.\n", g_failure.c_str());
      if (left.empty()) {
        std::fprintf(stderr, "deliver: everything it had changed was undone.\n");
      } else {
        for (const auto& l : left) std::fprintf(stderr, "deliver: not undone: %s\n", l.c_str());
      }
    }
  }
  // The journal is a local object, so the global pointer must be cleared before this function
  // returns.
  g_journal = nullptr;
  setup::ClearCopyList();
  setup::TerminateRegDb();
  setup::EndSetupToolkit();
  return code;
}

}  // namespace quandor::deliver
