// Copy lists, the installation sequence, the product record, desktop
// entries, launchers, the uninstall entry and the administrator and
// workstation installations.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "setup/deliver/deliver.h"
#include "setup/tsdk/tsdk.h"

namespace fs = std::filesystem;

namespace quandor::deliver {

namespace {
// Carries out an installation from copy list to menu entry. BuildCopyList turns the installation
// type or the chosen options into a copy list and sets the load flags and statRKL; Install copies
// the list and then reads those flags to decide which records, desktop entries and launchers to
// write. The list must therefore be built in its final pass before Install runs. SetValue,
// WriteFile and MakeDirs go through the journal when one is open and act directly otherwise, while
// the copy steps need an open journal. The administrator and workstation installations build their
// own lists and share the later steps as far as they need them.
std::string strip(const std::string& folder) {
  std::string s = folder;
  StripSlash(s);
  return s;
}
// The search goes on behind the inserted text, so a replacement that contains the searched word is
// not expanded again. The searched word must not be empty, since find would then match at every
// position and the loop would not end.
std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  size_t p = 0;
  while ((p = text.find(what, p)) != std::string::npos) {
    text.replace(p, what.size(), with);
    p += with.size();
  }
  return text;
}
bool is_on(int option) { return setup::GetListItem("CheckItemsState", option) == "ON"; }

// Strings are stored with their closing zero, so AB takes three bytes: 0x41, 0x42, 0x00.
reg::Value string_value(const std::string& s) {
  reg::Value v;
  v.type = reg::Type::String;
  v.data.assign(s.begin(), s.end());
  v.data.push_back(0);
  return v;
}
// The lowest byte goes first whatever the machine's own order: 0x01020304 is stored as 04 03 02
// 01.
reg::Value dword_value(uint32_t d) {
  reg::Value v;
  v.type = reg::Type::Dword;
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(d >> (8 * i)));
  return v;
}
}  // namespace

// Writes one registry value through the journal when one is open.
bool SetValue(reg::Hive hive, const std::string& key, const std::string& name, const reg::Value& v) {
  if (g_journal) return g_journal->set_reg_value(hive, key, name, v);
  reg::Key k;
  return reg::Key::create(hive, key, k) == reg::kOk && k.set(name, v) == reg::kOk;
}
bool SetString(reg::Hive hive, const std::string& key, const std::string& name, const std::string& s) {
  return SetValue(hive, key, name, string_value(s));
}
bool SetDword(reg::Hive hive, const std::string& key, const std::string& name, uint32_t d) {
  return SetValue(hive, key, name, dword_value(d));
}
bool WriteFile(const std::string& path, const std::string& content, unsigned mode) {
  if (g_journal) return g_journal->write_file(path, content, mode);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  // The mode is set by chmod after the file exists, because the umask limits the mode a new file
  // is created with.
  return static_cast<bool>(f) && ::chmod(path.c_str(), mode) == 0;
}
bool MakeDirs(const std::string& folder) {
  if (g_journal) return g_journal->make_dirs(folder);
  std::error_code ec;
  // create_directories returns false for a folder that is already there, so success is read from
  // the error code and not from the result.
  fs::create_directories(folder, ec);
  return !ec;
}

// --- copy lists ---------------------------------------------------------------------------
void AddOptFilesToCopyList(int option, bool final_pass) {
  // An option whose check item is not ON adds nothing and leaves its load flags as they are;
  // BuildCopyList has set them to 0 before.
  if (!is_on(option)) return;
  switch (option) {
    case 1:
      setup::AddSectionFilesToCopyList("Client_Part", szSrcDir, szInstallPath);
      setup::AddSectionFilesToCopyList("Base", szSrcDir, szInstallPath);
      setup::AddSectionFilesToCopyList("RmvFiles", szSrcDir, szInstallPath);
      loadClient_Part = loadBase = loadRmvFiles = 1;
      if (final_pass) {
        // SetupRKL adds the RKL section itself, and just when our version is not older than the
        // recorded one. Its result is kept for RegEdtRKL, which runs after the copying.
        statRKL = SetupRKL();
        loadRKL = 1;
      } else {
        // This pass counts both shared sections without asking which versions are installed, so
        // the cost is the largest possible. SysLib does not come back in the final pass, because
        // VMHandleSystemDLL copies it on its own after Install.
        int mask = 0;
        setup::AddSectionFilesToCopyList("RKL", szSrcDir, TRVNGetShareDir(&mask), true);
        setup::AddSectionFilesToCopyList("SysLib", szSrcDir, g_scope.lib_folder(), true);
      }
      break;
    case 2:
      setup::AddSectionFilesToCopyList("Examples", szSrcDir, szInstallPath);
      loadExamples = 1;
      break;
    case 3:
      setup::AddSectionFilesToCopyList("Help", szSrcDir, szInstallPath);
      loadHelp = 1;
      break;
    case 4:
      setup::AddSectionFilesToCopyList("UsersGuide", szSrcDir, szInstallPath);
      loadUsersGuide = 1;
      break;
    default:
      break;
  }
}

// Rebuilds the list from nothing, so it can be called again after each change of type or options.
// With final_pass false SetupRKL is not called, which leaves the shared folder and the environment
// file untouched. A type outside 1 to 3 gives an empty list.
void BuildCopyList(bool final_pass) {
  setup::ClearCopyList();
  // Flags left over from an earlier choice would make Install create menu entries for parts that
  // are not copied.
  loadClient_Part = loadBase = loadExamples = loadHelp = loadUsersGuide = loadRmvFiles = loadRKL = 0;
  auto rkl = [&] {
    if (final_pass) {
      statRKL = SetupRKL();
      loadRKL = 1;
    } else {
      int mask = 0;
      setup::AddSectionFilesToCopyList("RKL", szSrcDir, TRVNGetShareDir(&mask), true);
      setup::AddSectionFilesToCopyList("SysLib", szSrcDir, g_scope.lib_folder(), true);
    }
  };
  auto add = [&](const char* s, int& flag) {
    setup::AddSectionFilesToCopyList(s, szSrcDir, szInstallPath);
    flag = 1;
  };
  switch (installType) {
    case 1:
      add("Client_Part", loadClient_Part);
      add("Base", loadBase);
      add("Examples", loadExamples);
      add("Help", loadHelp);
      add("UsersGuide", loadUsersGuide);
      add("RmvFiles", loadRmvFiles);
      rkl();
      break;
    case 2:
      add("Client_Part", loadClient_Part);
      add("Base", loadBase);
      add("RmvFiles", loadRmvFiles);
      rkl();
      break;
    case 3:
      // Option 1 brings the base parts and the raster library. Without it loadBase and loadRKL
      // stay 0, and Install writes no launchers and no library reference.
      for (int o = 1; o <= 4; ++o) AddOptFilesToCopyList(o, final_pass);
      break;
    default:
      break;
  }
}

void BuildLists() {
  BuildCopyList(true);
  DlgModeless(5001);
  DlgModeless(5002);
}

// --- product record -------------------------------------------------------------------------
int TrvnSetRegKey(reg::Hive root, const std::string& product, const std::string& version_key,
                  const TrvnReg& record) {
  // The record goes into the hive of the current scope or nowhere: another hive or an empty name
  // sets kErrorInvalidParameter before anything is written.
  if (product.empty() || version_key.empty() || root != g_scope.hive()) {
    tsdk::TSDKSetLastError(tsdk::kErrorInvalidParameter);
    return 0;
  }
  const std::string key = "Software\\Torvane\\" + product + "\\" + version_key;
  if (!SetDword(root, key, "InstallDate", static_cast<uint32_t>(std::time(nullptr)))) return 0;
  const std::pair<const char*, const char*> fields[] = {
      {"Description", record.Description}, {"IDNumber", record.IDNumber},
      {"InstallMode", record.InstallMode}, {"PathName", record.PathName},
      {"RefList", record.RefList},         {"RelDate", record.RelDate},
      {"SoftwareType", record.SoftwareType}, {"Version", record.Version},
      {"LocalPathName", record.LocalPathName}};
  for (const auto& f : fields) {
    // A null field is skipped and not written as an empty string, so a value left by an earlier
    // record under this key stays as it was.
    if (!f.second) continue;
    if (!SetString(root, key, f.first, f.second)) {
      tsdk::TSDKSetLastError(tsdk::kErrorAccessDenied);
      return 0;
    }
  }
  tsdk::TSDKSetLastError(0);
  return 1;
}

// --- desktop entries, launchers, uninstall ---------------------------------------------------
std::string SubDestInstall(const std::string& text) { return replace_all(text, "DESTDIR", strip(szInstallPath)); }
std::string SubClntInstall(const std::string& text) { return replace_all(text, "CLNTDIR", strip(szInstallPath)); }
// Gives DESTDIR its workstation meaning, the source folder in place of the installation folder.
// The folder passes through strip because the templates bring their own slash, as in DESTDIR/BIN.
std::string SubDestSrc(const std::string& text) { return replace_all(text, "DESTDIR", strip(szSrcDir)); }
std::string SubDlivSrc(const std::string& text) { return replace_all(text, "DLIVDIR", strip(szSrcDir)); }

// Makes one argument for the Exec line. A percent sign is doubled since a single one starts a
// field code, and an argument that is empty or holds a reserved character is put in double quotes:
// /opt/a b/50% becomes "/opt/a b/50%%". An empty argument without quotes would vanish from the
// line.
std::string EscapeExecArgument(const std::string& arg) {
  static const char* reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return quote ? "\"" + out + "\"" : out;
}

namespace {
// A string value of a desktop entry: backslash and control characters escaped.
std::string entry_value(const std::string& s) {
  // For an Exec line this is a second layer on top of EscapeExecArgument. One backslash in an
  // argument is doubled there and doubled again here, so the file holds four.
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}
// A name as a file-name part: lower-case letters and digits, runs of
// anything else as one '-'.
std::string slug(const std::string& s) { return MenuBaseName(s).substr(std::strlen("quandor-")); }
// Groups whose menu files this run has written, so that several items of one group write them
// once. ResetDeliverState has to empty the set before another installation in the same process, or
// that one would get no menu files for a group already listed.
std::set<std::string> g_groups_made;

bool make_group(const std::string& group) {
  if (g_groups_made.count(group)) return true;
  const std::string base = MenuBaseName(szProdName);
  std::string dir = "[Desktop Entry]\nType=Directory\nName=" + entry_value(group) + "\n";
  if (!WriteFile(g_scope.datadir + "/desktop-directories/" + base + ".directory", dir, 0644)) return false;
  // The submenu gathers its items by the category X-Quandor, which TSTPProgmanItem writes into its
  // desktop entries. The two spellings must stay equal or the submenu stays empty.
  std::string menu =
      "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
      "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" + group + "</Name>\n"
      "    <Directory>" + base + ".directory</Directory>\n"
      "    <Include><Category>X-Quandor</Category></Include>\n  </Menu>\n</Menu>\n";
  if (!WriteFile(g_scope.menu_folder() + base + ".menu", menu, 0644)) return false;
  // The group is noted after both files are written, so a failed attempt is not taken for a
  // finished one.
  g_groups_made.insert(group);
  return true;
}

// Reads the folders back from the "# path: " comment that write_launcher puts into the script,
// which saves undoing the shell quoting. The 8 is the length of that prefix. A missing file or a
// script without the comment gives an empty list.
std::vector<std::string> launcher_path_list(const std::string& launcher) {
  std::ifstream f(launcher);
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("# path: ", 0) == 0) {
      std::vector<std::string> out;
      std::stringstream ss(line.substr(8));
      for (std::string p; std::getline(ss, p, ':');)
        if (!p.empty()) out.push_back(p);
      return out;
    }
  return {};
}
// A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
// opens them again: it's becomes 'it'\''s'.
std::string sh_quote(const std::string& s) { return "'" + replace_all(s, "'", "'\\''") + "'"; }

bool write_launcher(const std::string& executable, const std::vector<std::string>& path) {
  // The same folders are kept in two forms: joined is the plain text for launcher_path_list,
  // quoted is what the shell runs.
  std::string joined, quoted;
  for (const auto& p : path) {
    joined += (joined.empty() ? "" : ":") + p;
    quoted += (quoted.empty() ? "" : ":") + sh_quote(p);
  }
  // The old LD_LIBRARY_PATH is added with its colon just when it is not empty, because the loader
  // takes an empty entry as the current folder. exec replaces the shell, so the caller gets the
  // program's own exit status.
  std::string text =
      "#!/bin/sh\n"
      "# Starts " + fs::path(executable).filename().string() + " with the product's libraries.\n"
      "# path: " + joined + "\n"
      "LD_LIBRARY_PATH=" + quoted + "${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}\n"
      "export LD_LIBRARY_PATH\n"
      "exec " + sh_quote(executable) + " \"$@\"\n";
  return WriteFile(LauncherName(executable), text, 0755);
}
}  // namespace

void ResetDeliverState() { g_groups_made.clear(); }

// slug cuts the prefix "quandor-" off MenuBaseName's result by its length, so that result must be
// at least that long or substr throws. Items whose names give the same slug share one file.
std::string DesktopFileName(const std::string& item_name) {
  return g_scope.datadir + "/applications/" + MenuBaseName(szProdName) + "-" + slug(item_name) + ".desktop";
}

// Makes the group if needed and then one desktop entry in it. An empty item name stops after the
// group, which is how CreateProgmanGroupEx uses it. Failures end in SetupError, so the result is
// 1.
int TSTPProgmanItem(const std::string& group, int common, const std::string& item_name,
                    const std::string& command, const std::string& icon, bool open_document,
                    const std::vector<std::string>& extra_args) {
  (void)common;
  // The limit counts bytes: 24 pass and 25 stop, and a letter outside ASCII takes more than one
  // byte in UTF-8.
  if (group.empty() || group.size() > 24) {
    NoteFailure("the menu group name \"" + group + "\" is empty or longer than 24 characters");
    SetupError(87);
  }
  if (!make_group(group)) SetupError(5);
  if (item_name.empty()) return 1;
  // A document goes to xdg-open, which picks the user's program for its kind; a program is started
  // by its own path.
  std::string exec = open_document ? "xdg-open " + EscapeExecArgument(command) : EscapeExecArgument(command);
  for (const auto& a : extra_args) exec += " " + EscapeExecArgument(a);
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entry_value(item_name) +
                     "\nExec=" + entry_value(exec) + "\n";
  if (!icon.empty()) text += "Icon=" + entry_value(icon) + "\n";
  text += "Terminal=false\nCategories=Science;X-Quandor;\n";
  if (!WriteFile(DesktopFileName(item_name), text, 0644)) SetupError(5);
  return 1;
}

int CreateProgmanGroup(const std::string& group) { return CreateProgmanGroupEx(group, 1); }
int CreateProgmanGroupEx(const std::string& group, int common) {
  return TSTPProgmanItem(group, common, "", "", "", false, {});
}
int CreateProgmanItem(const std::string& group, const std::string& item, const std::string& command,
                      const std::string& icon) {
  return CreateProgmanItemEx(group, 1, item, command, icon, false);
}
int CreateProgmanItemEx(const std::string& group, int common, const std::string& item,
                        const std::string& command, const std::string& icon, bool open_document) {
  return TSTPProgmanItem(group, common, item, command, icon, open_document, {});
}

// Drops the folder and lowers the case, so /opt/q/BIN/Cubrix gets the launcher cubrix in the bin
// folder. Executables that differ just in folder or case share one launcher. The name is appended
// directly, so bin_folder must end in a slash.
std::string LauncherName(const std::string& executable) {
  std::string name = fs::path(executable).filename().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return g_scope.bin_folder() + name;
}

// Starts a new launcher whose library path holds just the executable's own folder, replacing the
// list of an earlier one. A relative path is refused because the script must work from whatever
// folder it is called in.
int TSTPRegisterAppPath(const std::string& executable) {
  fs::path p(executable);
  if (!p.has_filename() || !p.is_absolute()) return 0;
  return write_launcher(executable, {p.parent_path().string()}) ? 1 : 0;
}

// Extends an existing launcher and returns 0 when there is none, so TSTPRegisterAppPath has to
// come first. The new folder goes to the end and is searched after those already listed.
int TSTPAddRegisterAppPath(const std::string& executable, const std::string& folder) {
  const std::string launcher = LauncherName(executable);
  if (!setup::DoesFileExist(launcher)) return 0;
  std::vector<std::string> path = launcher_path_list(launcher);
  std::string f = strip(folder);
  // A folder already in the list is not added twice, but the script is still rewritten.
  for (const auto& p : path)
    if (p == f) return write_launcher(executable, path) ? 1 : 0;
  path.push_back(f);
  return write_launcher(executable, path) ? 1 : 0;
}

int TSTPRegisterUninstall(const std::string& product_key, const std::string& display_name,
                          const std::string& command) {
  const std::string key = "Software\\Torvane\\Uninstall\\" + product_key;
  return SetString(g_scope.hive(), key, "DisplayName", display_name) &&
         SetString(g_scope.hive(), key, "UninstallString", command);
}

namespace {
// Callers use the text without a check, so a missing string has to end the run here: SetupError
// must not return, as the value is read right after it.
std::string text_or_stop(int id) {
  auto t = LoadText(id);
  if (!t) {
    NoteFailure("The Setup Process is unable to locate a required resource (string " + std::to_string(id) + ").");
    SetupError(12010);
  }
  return *t;
}
bool carried(const std::string& relative) { return setup::DoesFileExist(szSrcDir + relative); }

// The items of an installation; `workstation` points the commands into the
// server image.
void create_items(bool workstation) {
  // DESTDIR is the server image for a workstation and the installation folder otherwise, while
  // CLNTDIR stays the local folder and DLIVDIR the source folder. A workstation thus starts
  // programs from the server but takes its icons from its own disk.
  auto sub = [&](const std::string& s) {
    std::string r = workstation ? SubDestSrc(s) : SubDestInstall(s);
    return SubDlivSrc(SubClntInstall(r));
  };
  const std::string icon = sub("CLNTDIR/CFG/quva.png");
  const std::string s2v_icon = sub("CLNTDIR/CFG/s2v.png");
  if (workstation || loadBase)
    TSTPProgmanItem(text_or_stop(10200), 1, text_or_stop(10210), sub("DESTDIR/README.TXT"), "", true, {});
  if (workstation || loadHelp)
    TSTPProgmanItem(text_or_stop(10201), 1, text_or_stop(10220), sub("DESTDIR/BIN/cubrix.html"), icon, true, {});
  if (workstation || loadUsersGuide)
    TSTPProgmanItem(text_or_stop(10202), 1, text_or_stop(10230), sub("DESTDIR/BIN/caug.html"), icon, true, {});
  if (!workstation) {
    // Documents that were not copied are opened from the source folder instead: at its top level
    // here, and in its BIN folder when FromAdmin is 1.
    if (!loadHelp && FromAdmin != 1)
      TSTPProgmanItem(text_or_stop(10203), 1, text_or_stop(10240), sub("DLIVDIR/cubrix.html"), icon, true, {});
    if (!loadUsersGuide && FromAdmin != 1)
      TSTPProgmanItem(text_or_stop(10204), 1, text_or_stop(10250), sub("DLIVDIR/caug.html"), icon, true, {});
    if (!loadHelp && FromAdmin == 1)
      TSTPProgmanItem(text_or_stop(12025), 1, text_or_stop(10260), sub("DLIVDIR/BIN/cubrix.html"), icon, true, {});
    if (!loadUsersGuide && FromAdmin == 1)
      TSTPProgmanItem(text_or_stop(12011), 1, text_or_stop(10270), sub("DLIVDIR/BIN/caug.html"), icon, true, {});
  }
  // The companion program is not part of every distribution.
  if ((workstation || loadBase) && carried("BIN/rurorid2i"))
    TSTPProgmanItem(text_or_stop(12012), 1, text_or_stop(10280),
                    LauncherName(sub("DESTDIR/BIN/rurorid2i")), s2v_icon, false, {});
  // The entry starts the launcher and not the program itself, since the launcher sets the library
  // path. app_paths_and_uninstall writes that script afterwards.
  if (workstation || loadBase)
    TSTPProgmanItem(text_or_stop(12013), 1, text_or_stop(10290), LauncherName(sub("DESTDIR/BIN/cubrix")), icon,
                    false, {});
}

void app_paths_and_uninstall(const std::string& root) {
  int mask = 0;
  const std::string share = TRVNGetShareDir(&mask);
  // The main program always; the companion only when the distribution
  // carries it.
  std::vector<std::string> programs;
  // programs is empty just for the first name, which is therefore taken without looking for its
  // file. The main program has to stay first in kLaunchedPrograms.
  for (const char* p : kLaunchedPrograms)
    if (programs.empty() || carried(p)) programs.push_back(p);
  for (const auto& p : programs) {
    // root must end in a slash. The calls below run in this order because the first creates the
    // launcher the others extend; the library path ends up as program folder, shared folder,
    // system library folder.
    const std::string exe = root + p;
    if (!TSTPRegisterAppPath(exe) || !TSTPAddRegisterAppPath(exe, share) ||
        !TSTPAddRegisterAppPath(exe, g_scope.lib_folder()))
      SetupError(5);
  }
  // The uninstall command lies in the local folder even when root is the server image.
  if (!TSTPRegisterUninstall(szProdName, text_or_stop(10200), szInstallPath + "remove"))
    SetupError(5);
}
}  // namespace

// Needs an open journal and a list from the final pass. The files are copied first, so a failed
// copy stops the run before the product record, menu entries and launchers are written.
void Install() {
  std::string log, error;
  if (!setup::CopyFilesInCopyList(*g_journal, &log, error)) {
    NoteFailure(error);
    SetupError(5);
  }
  DlgModeless(6005);
  TrvnReg rec;
  // The record holds bare pointers into these strings, which must not change until TrvnSetRegKey
  // has returned.
  rec.Description = szProdDesc.c_str();
  rec.IDNumber = szProdID.c_str();
  rec.InstallMode = "Standalone";
  rec.PathName = szInstallPath.c_str();
  rec.RelDate = szProdRelDate.c_str();
  rec.SoftwareType = szProdType.c_str();
  rec.Version = szProdVer.c_str();
  if (!TrvnSetRegKey(g_scope.hive(), szProdName, "CurrentVersion", rec)) SetupError(5);
  if (loadRKL) RegEdtRKL(statRKL, szProdName + "\\CurrentVersion");
  create_items(false);
  // Without the base part there is no program to launch, but the product still needs its uninstall
  // entry, which the other branch writes.
  if (loadBase) app_paths_and_uninstall(szInstallPath);
  else if (!TSTPRegisterUninstall(szProdName, text_or_stop(10200), szInstallPath + "remove")) SetupError(5);
  if (!g_journal->write_file(szInstallPath + "INSTALL.LOG", log, 0644)) SetupError(5);
  setup::UIPop(1);
  // Reads the journal's entries, so it comes after the steps above that may have made folders.
  RecordMadeFolders();
}

void RunNormalInstallation() {
  // The log file is opened inside this folder, so the folder must exist first.
  if (!MakeDirs(szInstallPath)) SetupError(3);
  setup::OpenLogFile(szInstallPath + "INSTALL.LOG");
  BuildLists();
  setup::SetRestartDir(szInstallPath);
  Install();
  // The final copy list holds no SysLib section, so the system library is checked and copied here.
  if (loadRKL) VMHandleSystemDLL("", "libsplinekit.so");
  if (batchMode) {
    TrvnLogInstallResult(1, szProdName, szProdID, szInstallPath);
  } else {
    DlgInfo(700, 900);
    DlgInfo(8000, 900);
  }
  setup::CloseLogFile();
  setup::ClearCopyList();
}

// --- administrator and workstation --------------------------------------------------------------
int files_identical(const std::string& a, const std::string& b) {
  std::ifstream fa(a), fb(b);
  // A file that cannot be opened counts as different, so two missing files give 0.
  if (!fa || !fb) return 0;
  std::ostringstream sa, sb;
  sa << fa.rdbuf();
  sb << fb.rdbuf();
  return sa.str() == sb.str() ? 1 : 0;
}

// Gives 1 when setup.lst and client.lst in the source folder have the same contents.
int from_admin() { return files_identical(szSrcDir + "setup.lst", szSrcDir + "client.lst"); }

// Fills a folder from which workstations can later be set up. It copies files and writes the log
// but makes no product record, menu entry or launcher.
void Do_Admin_Setup() {
  DlgInfo(8100, 900);
  std::string log, error;
  while (true) {
    DlgDir(szInstallPath, "", 8250, 900);
    setup::ClearCopyList();
    // The shared sections go into the chosen folder too, not into the shared and library folders.
    // The list is rebuilt each round because its entries depend on the folder just chosen.
    for (const char* s : {"Client_Part", "Base", "Examples", "Help", "UsersGuide", "RmvFiles", "RKL", "SysLib", "WSetup"})
      setup::AddSectionFilesToCopyList(s, szSrcDir, szInstallPath);
    // A positive cost leads back to the folder dialog, and the loop ends when the files fit.
    if (setup::GetCopyListCost("ExtraCosts", "AllNeeds") > 0) {
      DlgInfo(8300, 900);
      continue;
    }
    break;
  }
  if (!MakeDirs(szInstallPath)) SetupError(3);
  if (!setup::CopyFilesInCopyList(*g_journal, &log, error)) {
    NoteFailure(error);
    SetupError(5);
  }
  if (!g_journal->write_file(szInstallPath + "INSTALL.LOG", log, 0644)) SetupError(5);
  DlgInfo(8400, 900);
  DlgInfo(8000, 900);
  setup::ClearCopyList();
}

void Do_Workstation_Setup() {
  DlgInfo(8700, 900);
  if (!MakeDirs(szInstallPath)) SetupError(3);
  setup::ClearCopyList();
  setup::AddSectionFilesToCopyList("Client_Part", szSrcDir, szInstallPath);
  setup::AddSectionFilesToCopyList("RmvFiles", szSrcDir, szInstallPath);
  // Must come before the cost check and the copying, because it may add the RKL section to the
  // list.
  statRKL = SetupRKL();
  if (setup::GetCopyListCost("ExtraCosts", "AllNeeds") > 0) DlgExit(8900, 9100);
  std::string log, error;
  if (!setup::CopyFilesInCopyList(*g_journal, &log, error)) {
    NoteFailure(error);
    SetupError(5);
  }
  TrvnReg rec;
  rec.Description = szProdDesc.c_str();
  rec.IDNumber = szProdID.c_str();
  rec.InstallMode = "Workstation";
  // Here PathName is the server image and LocalPathName the local folder, while a standalone
  // record has the local folder in PathName.
  rec.PathName = szSrcDir.c_str();
  rec.RelDate = szProdRelDate.c_str();
  rec.SoftwareType = szProdType.c_str();
  rec.Version = szProdVer.c_str();
  rec.LocalPathName = szInstallPath.c_str();
  if (!TrvnSetRegKey(g_scope.hive(), szProdName, "CurrentVersion", rec)) SetupError(5);
  RegEdtRKL(statRKL, szProdName + "\\CurrentVersion");
  create_items(true);
  // The launchers point at the programs in the source folder, since Base is not copied to a
  // workstation.
  app_paths_and_uninstall(szSrcDir);
  VMHandleSystemDLL("", "libsplinekit.so");
  if (!g_journal->write_file(szInstallPath + "INSTALL.LOG", log, 0644)) SetupError(5);
  RecordMadeFolders();
  DlgInfo(9000, 900);
  setup::ClearCopyList();
}

}  // namespace quandor::deliver
