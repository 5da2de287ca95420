#include "setup/remove/remove.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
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
// Where the current step may delete, and what it refused to.
setup::PathFence g_fence;
std::vector<std::string> g_skipped;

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
      {11232, "The Remove process left these files in the product directory; the installation did not make them:%n%n%1!s!"},
      {11233, "The Remove process did not delete these entries of the installation's record, which lie outside the installation's folders or are reached through a symbolic link:%n%n%1!s!"},
      {11234, "The Remove process finished undoing an interrupted installation in %1!s!."},
      {11240, "The switch may also be written %1!s!%2!s!.  The options --user, --prefix FOLDER, --datadir FOLDER and --sysconfdir FOLDER, given before it, name the installation's scope (by default the one its MANIFEST.TXT records).%n%nExit codes: 0 done (interactive: whatever the result), 2 no right to change the installation, 4 a usage or rights message left open for 10 seconds, 5 a usage error, 6 silent removal complete with errors, 7 silent removal aborted, 8 silent removal aborted with system errors."},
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
  g_fence = setup::PathFence{};
  g_skipped.clear();
}

void SetRemovalFence(setup::PathFence fence) { g_fence = std::move(fence); }
const std::vector<std::string>& SkippedEntries() { return g_skipped; }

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

namespace {
// A fence's outcome as a step result: refused entries are noted and
// skipped, missing ones count as done; a failure is put to the user with
// `box` (-1: retry).
int fenced(const setup::PathFence::Result& r, int box, const std::string& path) {
  using O = setup::PathFence::Outcome;
  if (r.outcome == O::kDone || r.outcome == O::kMissing) return kComplete;
  if (r.outcome == O::kRefused) {
    g_skipped.push_back(r.why);
    return kComplete;
  }
  tsdk::TSDKSetLastError(tsdk::TSDKErrorFromErrno(r.error));
  return ErrorBox(box, {path});
}
}  // namespace

// Every deletion counts as one operation of the test seam (a kill point).
int DeleteOneFile(const std::string& path) {
  (void)setup::seam::tick();
  while (true) {
    int r = fenced(g_fence.remove_file(path), 11207, path);
    if (r != -1) return r;
  }
}

// The folder goes when what the installation made in it is gone and it is
// empty; files someone else put there stay (the removal names them).
int DeleteDirectoryTree(const std::string& folder) {
  (void)setup::seam::tick();
  while (true) {
    const auto r = g_fence.remove_folder(folder);
    if (r.outcome == setup::PathFence::Outcome::kFailed && r.error == ENOTEMPTY) return kComplete;
    int x = fenced(r, 11208, folder);
    if (x != -1) return x;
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
  const std::string base = deliver::MenuBaseName(g_product);
  bool ok = true;
  for (const std::string& f : {g_scope.datadir + "/desktop-directories/" + base + ".directory",
                               g_scope.menu_folder() + base + ".menu"})
    if (DeleteOneFile(f) != kComplete) ok = false;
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

namespace {
// Names a list of paths in a message: one a line, at most 20.
std::string path_list(const std::vector<std::string>& paths) {
  std::string out;
  for (size_t i = 0; i < paths.size() && i < 20; ++i) out += (i ? "\n" : "") + paths[i];
  if (paths.size() > 20) out += "\n... and " + std::to_string(paths.size() - 20) + " more";
  return out;
}

// What is left below the product folder: files, links and empty folders,
// found without following links.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (lstat(it->path().c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) || fs::is_empty(it->path(), ec)) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A registry value the installation's record may name: one of the
// product family's own, in the scope's hive.
bool product_value(const std::string& hive, const std::string& key) {
  return setup::hive_from_name(hive) == g_scope.hive() && key.rfind("Software\\Torvane\\", 0) == 0;
}

// The journal of a removal in progress. Written before the first deletion,
// it keeps what the removal deletes on its way and needs to go on: the
// install mode, the product folder and the installation's record. A
// removal that was interrupted (killed while deleting the remover itself,
// say, after the manifest and the product record were gone) is finished
// by the next one from it; the removal that gets through deletes it.
struct RemovalJournal {
  std::string mode;
  std::string folder;
  std::vector<setup::JournalEntry> entries;
};

std::optional<RemovalJournal> read_removal_journal() {
  const std::string path = RemovalJournalPath();
  struct stat st;
  std::vector<setup::JournalEntry> all;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !setup::Journal::read(path, all)) return std::nullopt;
  RemovalJournal j;
  for (auto& e : all) {
    if (j.mode.empty() && e.kind == "note" && e.fields.size() == 1 && e.fields[0].rfind("removal\t", 0) == 0) {
      const std::string& n = e.fields[0];
      const size_t a = n.find('\t'), b = n.find('\t', a + 1);
      if (b == std::string::npos) return std::nullopt;
      j.mode = n.substr(a + 1, b - a - 1);
      j.folder = n.substr(b + 1);
      continue;
    }
    j.entries.push_back(std::move(e));
  }
  if ((j.mode != "Standalone" && j.mode != "Workstation") || !setup::FValidDir(j.folder) ||
      !deliver::UnderPrefix(j.folder))
    return std::nullopt;
  return j;
}

bool write_removal_journal(const std::string& mode, const std::string& folder,
                           const std::vector<setup::JournalEntry>& entries) {
  std::vector<setup::JournalEntry> all;
  all.push_back({"note", false,
                 {"scope\t" + std::string(g_scope.user ? "user" : "system") + "\t" + g_scope.prefix + "\t" +
                  g_scope.datadir + "\t" + g_scope.sysconfdir}});
  all.push_back({"note", false, {"removal\t" + mode + "\t" + folder}});
  all.insert(all.end(), entries.begin(), entries.end());
  std::string error;
  if (setup::Journal::save(RemovalJournalPath(), all, error)) return true;
  show(error);
  return false;
}

// The folder of an interrupted removal: below the prefix, and either gone
// already or a folder (not a link in its place).
bool resumable_product_folder(const std::string& folder) {
  if (!setup::FValidDir(folder) || !deliver::UnderPrefix(folder)) return false;
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  struct stat st;
  if (lstat(f.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISDIR(st.st_mode);
}
}  // namespace

std::string RemovalJournalPath() { return g_scope.prefix + "/." + g_product + ".removal"; }

int RemoveProduct(const std::string& title, std::vector<setup::JournalEntry>* manifest) {
  (void)title;
  const reg::Hive h = g_scope.hive();
  reg::Type t;
  auto mode = tsdk::TSDKQueryRegValue(h, record_key(), "InstallMode", &t);
  // Without a product record, an interrupted removal's journal says what
  // was being removed; with one, its entries join the manifest's.
  const std::optional<RemovalJournal> interrupted = read_removal_journal();
  const bool resuming = !mode && interrupted;
  if (resuming) mode = interrupted->mode;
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
  auto folder = resuming ? std::optional<std::string>(interrupted->folder)
                         : tsdk::TSDKQueryRegValue(h, record_key(), value_name, &t);
  if (!folder || !(resuming ? resumable_product_folder(*folder) : acceptable_product_folder(*folder))) {
    if (folder) tsdk::TSDKSetLastError(tsdk::kErrorInvalidParameter);
    show(FormatText(11202, {hive_text() + "\\" + record_key() + "\\" + value_name, tsdk::TSDKLastErrorText()}));
    return kAborted;
  }
  const std::string product_folder = deliver::CanonicalFolder(*folder);
  // Deletions stay inside the product's own folders: its folder (as the
  // record names it and as it resolves), its launchers, its menu entries.
  setup::PathFence fence = deliver::InstallationFence(g_scope, g_product, deliver::FenceKind::kProduct, *folder);
  fence.allow(product_folder, {}, deliver::CanonicalFolder(g_scope.prefix));
  // An installation over an interrupted removal in another folder: what
  // that removal left there goes too.
  if (interrupted && !resuming && deliver::CanonicalFolder(interrupted->folder) != product_folder)
    fence.allow(deliver::CanonicalFolder(interrupted->folder), {}, deliver::CanonicalFolder(g_scope.prefix));
  g_fence = fence;
  int remembered = kComplete;
  auto step = [&](int r) {
    if (r == kCompleteWithErrors) remembered = r;
    return r >= kAborted;
  };
  while (!(resuming && !setup::DoesDirExist(product_folder)) &&
         !tsdk::TSDKDirFilesExist(product_folder, nullptr, nullptr)) {
    int r = ErrorBox(11204, {product_folder});
    if (r == -1) continue;
    if (step(r)) return r;
    break;
  }
  if (chdir("/") != 0) {
    if (int r = ErrorBox(11213, {"/"}); r != -1 && step(r)) return r;
  }
  std::vector<setup::JournalEntry> entries;
  if (resuming) {
    entries = interrupted->entries;
  } else {
    setup::Journal::read(product_folder + "MANIFEST.TXT", entries);
    if (interrupted) entries.insert(entries.begin(), interrupted->entries.begin(), interrupted->entries.end());
    // Recorded before anything is deleted: the manifest and the product
    // record go on the way.
    if (!write_removal_journal(*mode, product_folder, entries)) return kAbortedSystem;
  }
  if (manifest) *manifest = entries;
  // What the installation recorded, last first (the shared components'
  // entries are left to the shared step); then the fixed table, whose
  // folders go only once they are empty; then the folders it made.
  bool clean = true;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const auto& e = *it;
    if (e.shared) continue;
    if ((e.kind == "file" || e.kind == "link" || e.kind == "repl") && !e.fields.empty()) {
      int x = DeleteOneFile(e.fields[0]);
      if (x != kComplete) clean = false;
      if (step(x)) return x;
    } else if (e.kind == "val" && e.fields.size() == 4) {
      if (product_value(e.fields[0], e.fields[1])) tsdk::TSDKDeleteRegValue(h, e.fields[1], e.fields[2]);
      else g_skipped.push_back(e.fields[0] + "\\" + e.fields[1] + "\\" + e.fields[2] + " is not a value of the product");
    }
  }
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
  clean = clean && r == kComplete;
  // The manifest itself (the workstation table does not name it).
  if (int x = DeleteOneFile(product_folder + "MANIFEST.TXT"); step(x)) return x;
  // The emptied folders the installation made, also in silent mode.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const auto& e = *it;
    if (e.shared || e.kind != "dir" || e.fields.size() != 1) continue;
    if (int x = DeleteDirectoryTree(e.fields[0]); step(x)) return x;
  }
  if (!g_silent && clean && setup::DoesDirExist(product_folder) && dir_empty(product_folder)) {
    show(FormatText(11211, {product_folder}));
    if (setup::UIStartDlg(11211, "MessageBox", 0, "") != "NO") {
      if (step(DeleteDirectoryTree(product_folder))) return kAborted;
    }
  }
  if (step(DeleteProgramGroup(LoadText(10200)))) return kAborted;
  if (step(DeleteProductKeys(h, g_product, "CurrentVersion"))) return kAborted;
  for (const char* p : deliver::kLaunchedPrograms)
    if (step(DeleteAppPath(product_folder + p))) return kAborted;
  if (step(ScheduleRebootDelete(product_folder + "remove"))) return kAborted;
  if (step(ScheduleRebootDelete(product_folder + "ui0409.qrb"))) return kAborted;
  // Someone else's files stay where they are, and are named.
  if (std::vector<std::string> left = leftovers(product_folder); !left.empty()) {
    for (auto& l : left) l = l.substr(std::min(l.size(), product_folder.size()));
    show(FormatText(11232, {product_folder + ":\n" + path_list(left)}));
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const auto& e = *it;
    if (e.shared || e.kind != "key" || e.fields.size() != 2 || !product_value(e.fields[0], e.fields[1])) continue;
    if (key_empty(h, e.fields[1])) reg::Key::remove(h, e.fields[1]);
  }
  return remembered;
}

int RemoveSharedComponents(const std::vector<setup::JournalEntry>& manifest) {
  deliver::g_scope = g_scope;
  const reg::Hive h = g_scope.hive();
  const std::string entry = g_product + "\\CurrentVersion";
  g_fence = deliver::InstallationFence(g_scope, g_product, deliver::FenceKind::kShared);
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
  for (const std::string& d : {g_scope.shared_folder(), g_scope.lib_folder(), g_scope.bin_folder()})
    if (dir_empty(d)) g_fence.remove_folder(d);
  std::vector<std::string> kept = deliver::PruneMadeFolders(g_scope, g_fence);
  std::vector<std::string> made;
  for (auto it = manifest.rbegin(); it != manifest.rend(); ++it) {
    const auto& e = *it;
    if (!e.shared) continue;
    if (e.kind == "dir" && e.fields.size() == 1) {
      if (!g_fence.remove_folder(e.fields[0]).ok()) made.push_back(e.fields[0]);
    }
    if (e.kind == "key" && e.fields.size() == 2 && product_value(e.fields[0], e.fields[1]) && key_empty(h, e.fields[1]))
      reg::Key::remove(h, e.fields[1]);
  }
  for (const char* k : {"Software\\Torvane\\RKL", "Software\\Torvane\\Uninstall"})
    if (key_empty(h, k)) reg::Key::remove(h, k);
  // The last product: the vendor key holds nothing but the list of folders
  // made outside the products, which go now.
  reg::Key vendor;
  std::vector<std::string> subs, values;
  if (reg::Key::open(h, "Software\\Torvane", vendor) == reg::kOk && vendor.subkey_names(subs) == reg::kOk &&
      vendor.value_names(values) == reg::kOk && subs.empty() && values.size() == 1 && values[0] == "Folders")
    vendor.remove_value("Folders");
  for (const char* k : {"Software\\Torvane", "Software"})
    if (key_empty(h, k)) reg::Key::remove(h, k);
  // An empty registry store goes too, and with it the folders made for it.
  if (reg::remove_empty_store(h) == reg::kOk) {
    made.insert(made.end(), kept.begin(), kept.end());
    std::sort(made.begin(), made.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& d : made) g_fence.remove_folder(d);
  }
  // The removal is through: its journal goes, and then the folders that
  // only it kept from being empty (the prefix and those above it).
  ::unlink(RemovalJournalPath().c_str());
  ::unlink((RemovalJournalPath() + ".new").c_str());
  made.push_back(g_scope.prefix);
  std::sort(made.begin(), made.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& d : made)
    if (dir_empty(d)) g_fence.remove_folder(d);
  return result;
}

int RunRemoveSteps(const std::string& title) {
  setup::GetDialogRunner()->modeless(107);
  show(FormatText(11102, {title}));
  std::vector<setup::JournalEntry> manifest;
  int product = RemoveProduct(title, &manifest);
  setup::UIPop(1);
  int result = product;
  if (product < kAborted) {
    int shared = RemoveSharedComponents(manifest);
    result = product != kComplete ? product : shared;
  }
  // What the record named but the fences refused was skipped; say so.
  if (!g_skipped.empty()) show(FormatText(11233, {path_list(g_skipped)}));
  return result;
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

void use_recorded_scope(const std::vector<std::string>& s) {
  g_scope.user = s[0] == "user";
  g_scope.prefix = s[1];
  g_scope.datadir = s[2];
  g_scope.sysconfdir = s[3];
}
}  // namespace

int RemoveMain(const std::vector<std::string>& args, const std::string& program_folder) {
  std::setlocale(LC_ALL, "");
  const std::string folder = deliver::CanonicalFolder(program_folder);
  std::string loaded, tried;
  g_bundle = deliver::LoadLanguageBundle(folder, res::user_default_language_id(), loaded, tried);
  g_title = LoadText(10100);
  g_product = LoadText(10010);
  // Scope options, else what the installation recorded beside the program,
  // else what an interrupted installation's journal above it records.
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
    std::vector<setup::JournalEntry> entries;
    if (setup::Journal::read(folder + "MANIFEST.TXT", entries) && !setup::Journal::recorded_scope(entries).empty())
      use_recorded_scope(setup::Journal::recorded_scope(entries));
    else if (auto s = deliver::ScopeOfInterruptedRun(folder, g_product))
      g_scope = *s;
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
    show(FormatText(11200, {"remove", "/", "s", "/", "s"}) + "\n\n" + FormatText(11240, {"-", "s"}));
    return timed_box(5);
  }
  // An installation that was interrupted is undone first, in the scope its
  // journal records.
  std::vector<std::string> refused;
  const int recovered = deliver::RecoverInterrupted(g_scope, &refused);
  g_skipped.insert(g_skipped.end(), refused.begin(), refused.end());
  if (recovered) show(FormatText(11234, {g_scope.prefix}));
  if (!tsdk::TSDKCheckForAdministrator(g_scope.prefix)) {
    show(FormatText(11201, {g_title, tsdk::TSDKLastErrorText()}));
    return timed_box(2);
  }
  // Undoing it was all there was to do: no earlier installation stays.
  reg::Key record;
  if (recovered && reg::Key::open(g_scope.hive(), record_key(), record) != reg::kOk &&
      !setup::DoesFileExist(RemovalJournalPath())) {
    if (!g_skipped.empty()) show(FormatText(11233, {path_list(g_skipped)}));
    return 0;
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
