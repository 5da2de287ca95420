#include "setup/remove/remove.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "platform/res/locale_id.h"
#include "setup/tsdk/tsdk.h"

namespace fs = std::filesystem;

namespace quandor::remove {

const RemoveFileTable kStandaloneTable[] = {
    {"CTL3D32.DLL", "f"}, {"MANIFEST.TXT", "f"}, {"PROD.INI", "f"}, {"README.TXT", "f"}, {"install.log", "f"},
    {"BIN", "d"},         {"CFG", "d"},          {"CSO", "d"},      {"SAMPLES", "d"},    {nullptr, nullptr}};
const RemoveFileTable kWorkstationTable[] = {
    {"CTL3D32.DLL", "f"}, {"install.log", "f"}, {"CFG", "d"}, {nullptr, nullptr}};

bool g_silent = false;
std::string g_title = "Quandor";
std::string g_product = "Cubrix";
deliver::Scope g_scope;
std::vector<std::string> g_messages;

namespace {
std::unique_ptr<res::Bundle> g_bundle;
bool g_box_left_open = false;
int g_timer_ms = 10000;

// The program's own texts, used when no language bundle is found.
const std::map<int, const char*>& own_texts() {
  static const std::map<int, const char*> t = {
      {10010, "Cubrix"},
      {10100, "Quandor"},
      {10120, "Version 02.00.00.22"},
      {10200, "Quandor"},
      {11102, "Processing %1!s!..."},
      {11200, "Remove command line usage error.%n%nUsage:  %1!s! [%2!s!%3!s!]%n%n    where %4!s!%5!s! indicates silent mode operation."},
      {11201, "You are unable to execute the %1!s! Remove process.%n%n%2!s!"},
      {11202, "The Remove process cannot determine required product information from the registry: %n%n%1!s!%n%n%2!s!%n"},
      {11204, "The Remove process has detected an error with the product directory:%n%n%1!s!%n%n%2!s!"},
      {11207, "The Remove process is unable to delete the file:%n%n%1!s!%n%n%2!s!"},
      {11208, "The Remove process is unable to delete the directory:%n%n%1!s!%n%n%2!s!"},
      {11210, "The Remove process is unable to delete the registry key:%n%n%1!s!%n%n%2!s!"},
      {11211, "The Remove process has determined that the product directory:%n%n%1!s!%n%nis empty.  Do you want to delete the product directory?"},
      {11213, "The Remove process is unable to change the current working directory to:%n%n%1!s!%n%n%2!s!"},
      {11215, "The Remove process is unable to remove all product files."},
      {11219, "The Remove process is complete."},
      {11220, "The Remove process is complete with errors."},
      {11221, "The Remove process is aborted."},
      {11222, "The Remove process is aborted with system errors."},
      {11230, "The shared library %1!s! stays: it is still used by %2!s!."},
      {11231, "The shared library %1!s! is no longer used and was removed."},
  };
  return t;
}

void show(const std::string& text) {
  g_messages.push_back(text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string record_key() { return "Software\\Torvane\\" + g_product + "\\CurrentVersion"; }
std::string hive_text() {
  return g_scope.hive() == reg::Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}
}  // namespace

void ResetRemove() {
  g_silent = false;
  g_title = "Quandor";
  g_product = "Cubrix";
  g_scope = deliver::Scope{};
  g_messages.clear();
  g_bundle.reset();
  g_box_left_open = false;
  g_timer_ms = 10000;
}

void SetBoxLeftOpenForTest(bool open) { g_box_left_open = open; }
void SetTimerForTest(int milliseconds) { g_timer_ms = milliseconds; }

std::string LoadText(int id) {
  if (g_bundle)
    if (const std::string* s = g_bundle->string(id)) return *s;
  auto it = own_texts().find(id);
  return it == own_texts().end() ? std::string() : it->second;
}
std::string FormatText(int id, const std::vector<std::string>& args) {
  return tsdk::TSDKFormatString(LoadText(id), args);
}

int ErrorBox(int id, const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  a.push_back(tsdk::TSDKLastErrorText());
  show(FormatText(id, a));
  if (g_silent) return kAborted;
  while (true) {
    std::string w = setup::UIStartDlg(id, "MessageBox", 0, "");
    if (w == "ABORT") return kAborted;
    if (w == "RETRY") return -1;
    if (w.empty()) return kAbortedSystem;
    return kCompleteWithErrors;  // Ignore (and the headless default)
  }
}

int DeleteOneFile(const std::string& path) {
  while (true) {
    if (tsdk::TSDKDeleteFile(path, true)) return kComplete;
    uint32_t e = tsdk::TSDKGetLastError();
    if (e == tsdk::kErrorFileNotFound || e == tsdk::kErrorPathNotFound) return kComplete;
    int r = ErrorBox(11207, {path});
    if (r != -1) return r;
  }
}

int DeleteDirectoryTree(const std::string& folder) {
  while (true) {
    if (tsdk::TSDKDeleteDirectory(folder)) return kComplete;
    uint32_t e = tsdk::TSDKGetLastError();
    if (e == tsdk::kErrorPathNotFound || e == tsdk::kErrorFileNotFound) return kComplete;
    int r = ErrorBox(11208, {folder});
    if (r != -1) return r;
  }
}

int DeleteFileTable(const RemoveFileTable* table, const std::string& folder) {
  // Table names match the folder's entries without regard to case.
  std::vector<std::string> present;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) present.emplace_back(e->d_name);
    closedir(d);
  }
  int result = kComplete;
  for (const RemoveFileTable* t = table; t->name; ++t) {
    for (const auto& name : present) {
      if (upper(name) != upper(t->name)) continue;
      const std::string path = deliver::CanonicalFolder(folder) + name;
      int r = std::strcmp(t->kind, "d") == 0 ? DeleteDirectoryTree(path) : DeleteOneFile(path);
      if (r >= kAborted) return r;
      if (r == kCompleteWithErrors) result = r;
    }
  }
  return result;
}

int DeleteRegKeyChecked(reg::Hive root, const std::string& key, const std::string& subkey) {
  while (true) {
    if (tsdk::TSDKDeleteRegKey(root, key, subkey)) return kComplete;
    if (tsdk::TSDKGetLastError() == tsdk::kErrorFileNotFound) return kComplete;
    int r = ErrorBox(11210, {hive_text() + "\\" + key + "\\" + subkey});
    if (r != -1) return r;
  }
}

int DeleteProductKeys(reg::Hive root, const std::string& product, const std::string& version_key) {
  if (root != g_scope.hive()) {
    tsdk::TSDKSetLastError(tsdk::kErrorInvalidParameter);
    return kCompleteWithErrors;
  }
  const std::string pkey = "Software\\Torvane\\" + product;
  int r = DeleteRegKeyChecked(root, pkey, version_key);
  if (r == kComplete) {
    int subkeys = 0, values = 0;
    if (tsdk::TSDKKeyValuesExist(root, pkey, &subkeys, &values) && subkeys == 0)
      r = DeleteRegKeyChecked(root, "Software\\Torvane", product);
  }
  if (r >= kAborted) return r;
  int u = DeleteRegKeyChecked(root, "Software\\Torvane\\Uninstall", product);
  return std::max(r, u);
}

namespace {
// The product folder must be an absolute folder strictly below the scope's
// prefix that holds the installation's manifest or the remover: anything
// else (an empty or "/" PathName, a folder elsewhere) is refused rather
// than used as the root of recursive deletes.
bool acceptable_product_folder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || !setup::FValidDir(folder)) return false;
  if (!deliver::UnderPrefix(folder)) return false;
  const std::string f = deliver::CanonicalFolder(folder);
  struct stat st;
  if (lstat(f.substr(0, f.size() - 1).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return setup::DoesFileExist(f + "MANIFEST.TXT") || setup::DoesFileExist(f + "remove");
}

bool dir_empty(const std::string& folder) {
  int d = 0, f = 0;
  return tsdk::TSDKDirFilesExist(folder, &d, &f) && d == 0 && f == 0;
}

bool key_empty(reg::Hive h, const std::string& key) {
  int s = 0, v = 0;
  return tsdk::TSDKKeyValuesExist(h, key, &s, &v) && s == 0 && v == 0;
}
}  // namespace

int DeleteAppPath(const std::string& executable) {
  const std::string name = fs::path(executable).filename().string();
  if (name.empty()) return kAbortedSystem;
  return DeleteOneFile(deliver::LauncherName(executable));
}

int ProgmanDeleteGroup(const std::string& group) {
  if (group.size() >= 64) return 0;
  std::string base;
  for (char c : g_product) base += static_cast<char>(std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '-');
  base = "quandor-" + base;
  bool ok = true;
  for (const std::string& f : {g_scope.datadir + "/desktop-directories/" + base + ".directory",
                               g_scope.menu_folder() + base + ".menu"})
    if (!tsdk::TSDKDeleteFile(f, true) && tsdk::TSDKGetLastError() != tsdk::kErrorFileNotFound) ok = false;
  return ok ? 1 : 0;
}

int DeleteProgramGroup(const std::string& group) {
  if (ProgmanDeleteGroup(group)) return kComplete;
  show(tsdk::TSDKFormatString(LoadText(11216).empty() ? "The Remove process is unable to delete the common program group:%n%n%1!s!"
                                                         : LoadText(11216),
                              {group}));
  return kCompleteWithErrors;
}

int ScheduleRebootDelete(const std::string& file) { return DeleteOneFile(file); }

void RebootMachine(int kind) { (void)kind; }

int RemoveProduct(const std::string& title, std::vector<setup::JournalEntry>* manifest) {
  (void)title;
  const reg::Hive h = g_scope.hive();
  reg::Type t;
  auto mode = tsdk::TSDKQueryRegValue(h, record_key(), "InstallMode", &t);
  const RemoveFileTable* table = nullptr;
  std::string value_name;
  if (mode && *mode == "Standalone") {
    table = kStandaloneTable;
    value_name = "PathName";
  } else if (mode && *mode == "Workstation") {
    table = kWorkstationTable;
    value_name = "LocalPathName";
  } else {
    show(FormatText(11202, {hive_text() + "\\" + record_key() + "\\InstallMode", tsdk::TSDKLastErrorText()}));
    return kAborted;
  }
  auto folder = tsdk::TSDKQueryRegValue(h, record_key(), value_name, &t);
  if (!folder || !acceptable_product_folder(*folder)) {
    if (folder) tsdk::TSDKSetLastError(tsdk::kErrorInvalidParameter);
    show(FormatText(11202, {hive_text() + "\\" + record_key() + "\\" + value_name, tsdk::TSDKLastErrorText()}));
    return kAborted;
  }
  const std::string product_folder = deliver::CanonicalFolder(*folder);
  int remembered = kComplete;
  auto step = [&](int r) {
    if (r == kCompleteWithErrors) remembered = r;
    return r >= kAborted;
  };
  while (!tsdk::TSDKDirFilesExist(product_folder, nullptr, nullptr)) {
    int r = ErrorBox(11204, {product_folder});
    if (r == -1) continue;
    if (step(r)) return r;
    break;
  }
  if (chdir("/") != 0) {
    if (int r = ErrorBox(11213, {"/"}); r != -1 && step(r)) return r;
  }
  std::vector<setup::JournalEntry> entries;
  setup::Journal::read(product_folder + "MANIFEST.TXT", entries);
  if (manifest) *manifest = entries;
  // The fixed table first, then everything the installation recorded, last
  // first; the shared components' entries are left to the shared step.
  int r;
  while (true) {
    r = DeleteFileTable(table, product_folder);
    if (r >= kAborted) return r;
    if (r == kCompleteWithErrors) {
      int b = ErrorBox(11215, {});
      if (b == -1) continue;
      if (step(b)) return b;
    }
    break;
  }
  bool clean = r == kComplete;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const auto& e = *it;
    if (e.shared) continue;
    if ((e.kind == "file" || e.kind == "link" || e.kind == "repl") && !e.fields.empty()) {
      int x = DeleteOneFile(e.fields[0]);
      if (x != kComplete) clean = false;
      if (step(x)) return x;
    } else if (e.kind == "val" && e.fields.size() == 4) {
      if (auto hv = setup::hive_from_name(e.fields[0])) tsdk::TSDKDeleteRegValue(*hv, e.fields[1], e.fields[2]);
    }
  }
  // The manifest itself (the workstation table does not name it).
  if (int x = DeleteOneFile(product_folder + "MANIFEST.TXT"); step(x)) return x;
  // The emptied folders and keys the installation made, also in silent mode.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const auto& e = *it;
    if (e.shared) continue;
    if (e.kind == "dir" && e.fields.size() == 1 && dir_empty(e.fields[0])) ::rmdir(e.fields[0].c_str());
  }
  if (!g_silent && clean && setup::DoesDirExist(product_folder) && dir_empty(product_folder)) {
    show(FormatText(11211, {product_folder}));
    if (setup::UIStartDlg(11211, "MessageBox", 0, "") != "NO") {
      if (step(DeleteDirectoryTree(product_folder))) return kAborted;
    }
  }
  if (step(DeleteProgramGroup(LoadText(10200)))) return kAborted;
  if (step(DeleteProductKeys(h, g_product, "CurrentVersion"))) return kAborted;
  for (const char* p : {"BIN/cubrix", "BIN/rurorid2i"})
    if (step(DeleteAppPath(product_folder + p))) return kAborted;
  if (step(ScheduleRebootDelete(product_folder + "remove"))) return kAborted;
  if (step(ScheduleRebootDelete(product_folder + "ui0409.qrb"))) return kAborted;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const auto& e = *it;
    if (e.shared || e.kind != "key" || e.fields.size() != 2) continue;
    if (auto hv = setup::hive_from_name(e.fields[0]); hv && key_empty(*hv, e.fields[1])) reg::Key::remove(*hv, e.fields[1]);
  }
  return remembered;
}

int RemoveSharedComponents(const std::vector<setup::JournalEntry>& manifest) {
  deliver::g_scope = g_scope;
  const reg::Hive h = g_scope.hive();
  const std::string entry = g_product + "\\CurrentVersion";
  int result = kComplete;
  auto drop_files = [&](const std::string& key) {
    reg::Type t;
    auto files = tsdk::TSDKQueryRegValue(h, key, "Files", &t);
    if (!files) return;
    std::stringstream ss(*files);
    for (std::string f; std::getline(ss, f, ';');) {
      // Only files inside the prefix are deleted.
      if (!f.empty() && deliver::UnderPrefix(f) && DeleteOneFile(f) != kComplete) result = kCompleteWithErrors;
    }
  };
  // The raster library.
  const std::string rkl = deliver::RklRecordKey();
  if (tsdk::TSDKQueryRegValue(h, rkl, "RefList", nullptr)) {
    if (deliver::RegRemoveRKL(entry)) {
      drop_files(rkl);
      tsdk::TSDKDeleteRegKey(h, rkl, "");
      deliver::RemoveEnvironmentLines(g_scope);
      tsdk::TSDKDeleteRegValue(h, "Software\\Torvane", "Common");
      show(FormatText(11231, {"librastkit.so"}));
    } else {
      auto users = tsdk::TSDKQueryRegValue(h, rkl, "RefList", nullptr);
      show(FormatText(11230, {"librastkit.so", users ? *users : ""}));
    }
  }
  // The system library.
  const std::string spk = deliver::SplineRecordKey();
  if (auto list = tsdk::TSDKQueryRegValue(h, spk, "RefList", nullptr)) {
    std::string l = *list;
    deliver::removeFromRegValue(l, entry);
    if (l.empty()) {
      drop_files(spk);
      tsdk::TSDKDeleteRegKey(h, spk, "");
      show(FormatText(11231, {"libsplinekit.so"}));
    } else {
      reg::Key k;
      if (reg::Key::open(h, spk, k) == reg::kOk) k.set_string("RefList", l);
      show(FormatText(11230, {"libsplinekit.so", l}));
    }
  }
  // Emptied shared folders and keys: those this installation made, then the
  // prefix's own folders and the vendor keys, which the last product takes.
  for (const std::string& d : {g_scope.shared_folder(), g_scope.lib_folder(), g_scope.bin_folder(), g_scope.prefix + "/"})
    if (dir_empty(d)) ::rmdir(d.c_str());
  deliver::PruneMadeFolders(g_scope);
  for (auto it = manifest.rbegin(); it != manifest.rend(); ++it) {
    const auto& e = *it;
    if (!e.shared) continue;
    if (e.kind == "dir" && e.fields.size() == 1 && dir_empty(e.fields[0])) ::rmdir(e.fields[0].c_str());
    if (e.kind == "key" && e.fields.size() == 2)
      if (auto hv = setup::hive_from_name(e.fields[0]); hv && key_empty(*hv, e.fields[1])) reg::Key::remove(*hv, e.fields[1]);
  }
  for (const char* k : {"Software\\Torvane\\RKL", "Software\\Torvane\\Uninstall", "Software\\Torvane", "Software"})
    if (key_empty(h, k)) reg::Key::remove(h, k);
  return result;
}

int RunRemoveSteps(const std::string& title) {
  setup::GetDialogRunner()->modeless(107);
  show(FormatText(11102, {title}));
  std::vector<setup::JournalEntry> manifest;
  int product = RemoveProduct(title, &manifest);
  setup::UIPop(1);
  if (product >= kAborted) return product;
  int shared = RemoveSharedComponents(manifest);
  return product != kComplete ? product : shared;
}

int SilentExitCode(int result) {
  switch (result) {
    case kComplete: return 0;
    case kCompleteWithErrors: return 6;
    case kAborted: return 7;
    default: return 8;
  }
}

namespace {
// A message box that the timer closes: exit code 4 when it stays open.
int timed_box(int closed_code) {
  if (g_box_left_open) {
    std::this_thread::sleep_for(std::chrono::milliseconds(g_timer_ms));
    return 4;
  }
  return closed_code;
}

std::vector<std::string> scope_from_manifest(const std::string& folder) {
  std::vector<setup::JournalEntry> entries;
  if (!setup::Journal::read(folder + "MANIFEST.TXT", entries)) return {};
  for (const auto& e : entries) {
    if (e.kind != "note" || e.fields.empty()) continue;
    std::vector<std::string> parts;
    std::stringstream ss(e.fields[0]);
    for (std::string p; std::getline(ss, p, '\t');) parts.push_back(p);
    if (parts.size() == 5 && parts[0] == "scope") return parts;
  }
  return {};
}
}  // namespace

int RemoveMain(const std::vector<std::string>& args, const std::string& program_folder) {
  std::setlocale(LC_ALL, "");
  const std::string folder = deliver::CanonicalFolder(program_folder);
  std::string loaded, tried;
  g_bundle = deliver::LoadLanguageBundle(folder, res::user_default_language_id(), loaded, tried);
  g_title = LoadText(10100);
  g_product = LoadText(10010);
  // Scope options, else what the installation recorded beside the program.
  size_t i = 0;
  bool scope_given = false;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--user") {
      g_scope.user = true;
    } else if ((a == "--prefix" || a == "--datadir" || a == "--sysconfdir") && i + 1 < args.size()) {
      (a == "--prefix" ? g_scope.prefix : a == "--datadir" ? g_scope.datadir : g_scope.sysconfdir) = args[++i];
    } else {
      break;
    }
    scope_given = true;
  }
  if (!scope_given) {
    auto s = scope_from_manifest(folder);
    if (!s.empty()) {
      g_scope.user = s[1] == "user";
      g_scope.prefix = s[2];
      g_scope.datadir = s[3];
      g_scope.sysconfdir = s[4];
    }
  }
  std::string error;
  if (!deliver::ResolveScope(g_scope, error)) {
    show(error);
    return 5;
  }
  deliver::g_scope = g_scope;
  // The command line proper: the program alone, or one silent switch.
  std::wstring line = L"remove";
  for (size_t k = i; k < args.size(); ++k) line += L" " + tsdk::TSDKGetWideString(args[k]);
  int count = 0;
  std::vector<std::wstring> words;
  tsdk::TSDKParseLineW(&line, &count, &words);
  if (count == 2 && words[1].size() >= 2 && (words[1][0] == L'/' || words[1][0] == L'-') && words[1][1] == L's') {
    g_silent = true;
  } else if (count != 1) {
    show(FormatText(11200, {"remove", "/", "s", "/", "s"}));
    return timed_box(5);
  }
  deliver::RecoverInterrupted(g_scope);
  if (!tsdk::TSDKCheckForAdministrator(g_scope.prefix)) {
    show(FormatText(11201, {g_title, tsdk::TSDKLastErrorText()}));
    return timed_box(2);
  }
  if (g_silent) return SilentExitCode(RunRemoveSteps(g_title));
  std::string w = setup::UIStartDlg(106, "RemoveDlgProc", 0, "");
  if (setup::WordSum(w) != deliver::kContinue) return 0;
  setup::UIPop(1);
  int r = RunRemoveSteps(g_title);
  show(LoadText(11219 + r));
  setup::UIStartDlg(11219 + r, "MessageBox", 0, "");
  return 0;
}

}  // namespace quandor::remove
