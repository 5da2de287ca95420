// The shared raster library and the system library with their component
// records and reference lists, the environment file, and the prerequisite
// and product-list helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "setup/deliver/deliver.h"
#include "setup/tsdk/tsdk.h"

namespace fs = std::filesystem;

namespace quandor::deliver {

// Looks after what several products use together: the raster library, the system library and the
// environment file, along with the prerequisite check and the product list. SetupRKL compares
// versions and queues the raster library before the copying, and RegEdtRKL records it afterwards;
// VMHandleSystemDLL does both steps for the system library in one call. Each library has a record
// whose RefList names the products that use it. Installation writes go through the journal inside
// shared(), which marks them as shared. RegRemoveRKL, RemoveEnvironmentLines and PruneMadeFolders
// undo parts of this and do not use the journal.
bool SetValue(reg::Hive hive, const std::string& key, const std::string& name, const reg::Value& v);
bool SetString(reg::Hive hive, const std::string& key, const std::string& name, const std::string& s);
bool SetDword(reg::Hive hive, const std::string& key, const std::string& name, uint32_t d);
bool WriteFile(const std::string& path, const std::string& content, unsigned mode);
bool MakeDirs(const std::string& folder);

namespace {
const char* kTorvane = "Software\\Torvane";

// A value of another type is treated like a missing one, so callers need just one fallback.
std::optional<std::string> get_string(const std::string& key, const std::string& name) {
  reg::Type t;
  auto v = tsdk::TSDKQueryRegValue(g_scope.hive(), key, name, &t);
  if (!v || t != reg::Type::String) return std::nullopt;
  return v;
}

// Runs `f` with the journal marking what it writes as shared.
template <typename F>
auto shared(F f) {
  // The earlier mark is put back and not simply cleared, so calls can nest: RegEdtRKL calls
  // TRVNGetShareDir, whose own shared() must not end the outer one. The result is stored in
  // between, which is why f has to return a value, if only 0.
  const bool was = g_journal ? g_journal->shared() : false;
  if (g_journal) g_journal->set_shared(true);
  auto r = f();
  if (g_journal) g_journal->set_shared(was);
  return r;
}

// Keeps the first two numbers with two digits each, so 2.5.1 gives 02.05. Releases that differ
// just in later numbers share one record.
std::string record_name(const std::string& version) {
  int v[4];
  parseVersion(version, v);
  char b[16];
  std::snprintf(b, sizeof b, "%02d.%02d", v[0] % 100, v[1] % 100);
  return b;
}
}  // namespace

// --- versions and lists -------------------------------------------------------------------------
void parseVersion(const std::string& text, int out[4]) {
  // Missing parts and parts that do not start with a digit count as 0, and text behind the digits
  // is skipped up to the next dot: 2.10b.3 gives 2, 10, 3, 0.
  for (int i = 0; i < 4; ++i) out[i] = 0;
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    long n = 0;
    size_t p = pos;
    // The limit is tested before each digit, so the largest result is 999999999, which still fits
    // an int.
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p])) && n < 100000000) {
      n = n * 10 + (text[p] - '0');
      ++p;
    }
    out[i] = static_cast<int>(n);
    if (i == 3) break;
    size_t dot = text.find('.', pos);
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
}

// Gives 1 when ours is newer or equal, 0 when the installed version is newer. The parts are
// compared as numbers, so 2.10 is newer than 2.9.
int compareVersions(const int ours[4], const int installed[4]) {
  for (int i = 0; i < 4; ++i) {
    if (ours[i] > installed[i]) return 1;
    if (ours[i] < installed[i]) return 0;
  }
  return 1;
}

// A result longer than 2048 characters is dropped: the list stays as it was and 0 is returned, on
// which add_reference writes nothing.
int appendToRegValue(std::string& list, const std::string& entry) {
  int added = 0;
  std::string r = tsdk::TSDKAppendStringA(&added, list, entry, ';', false);
  if (r.size() > 2048) return 0;
  list = r;
  return added;
}

// The result tells whether entries remain, not whether the entry was found: 0 means the list is
// now empty.
int removeFromRegValue(std::string& list, const std::string& entry) {
  int removed = 0;
  list = tsdk::TSDKRemoveStringA(&removed, list, entry, ';', false);
  return list.empty() ? 0 : 1;
}

std::string RklRecordKey() { return std::string(kTorvane) + "\\RKL\\" + record_name(kRklVersion); }
std::string SplineRecordKey() { return std::string(kTorvane) + "\\SPK"; }

// --- shared folder and the raster library ------------------------------------------------------
std::string TRVNGetShareDir(int* mask) {
  if (mask) *mask = 0;
  auto common = get_string(kTorvane, "Common");
  // A recorded folder is preferred, so that products installed later use the same one. If it no
  // longer passes FValidDir, the scope's default takes its place.
  std::string folder = common && setup::FValidDir(*common) ? *common : g_scope.shared_folder();
  AppendSlash(folder);
  // The setting is recorded only by a journalled run, so that costing an
  // installation that is then cancelled leaves nothing behind.
  if (g_journal && (!common || *common != folder) &&
      !shared([&] { return SetString(g_scope.hive(), kTorvane, "Common", folder); }))
    SetupError(5);
  return folder;
}

// Prepares the shared folder and the environment file and decides whether our library is copied.
// The result is 2 when no version is recorded, 1 when ours is newer or equal, and 0 when the
// installed one is newer and stays. RegEdtRKL takes this number as its action.
int SetupRKL() {
  int mask = 0;
  const std::string folder = TRVNGetShareDir(&mask);
  if (!shared([&] { return MakeDirs(folder); })) SetupError(3);
  if (!shared([&] { return UpdateEnvironmentFile(); })) SetupError(5);
  int ours[4], installed[4];
  parseVersion(kRklVersion, ours);
  auto v = get_string(RklRecordKey(), "Version");
  int result;
  if (!v || v->empty()) {
    result = 2;
  } else {
    parseVersion(*v, installed);
    result = compareVersions(ours, installed);
  }
  // An equal version is queued again, which replaces the installed files with the same release.
  if (result >= 1) setup::AddSectionFilesToCopyList("RKL", szSrcDir, folder, true);
  return result;
}

namespace {
// Lists the full paths of a section's files, separated by semicolons, for the Files value of a
// record. With the folder /s/, a file a in subfolder x becomes /s/x/a, and a subfolder of "." adds
// nothing. A missing section gives an empty string.
std::string section_files(const char* section, const std::string& folder) {
  std::string out;
  auto it = setup::CurrentInf().sections.find(section);
  if (it == setup::CurrentInf().sections.end()) return out;
  for (const auto& e : it->second) {
    fs::path d(folder);
    if (e.subfolder != ".") d /= e.subfolder;
    d /= e.name;
    out += (out.empty() ? "" : ";") + d.lexically_normal().string();
  }
  return out;
}

// A missing or empty list starts with this entry. Otherwise the list is written back just when
// appendToRegValue reports a change.
void add_reference(const std::string& key, const std::string& entry) {
  auto list = get_string(key, "RefList");
  bool ok = true;
  if (!list || list->empty()) {
    ok = SetString(g_scope.hive(), key, "RefList", entry);
  } else {
    std::string l = *list;
    if (appendToRegValue(l, entry)) ok = SetString(g_scope.hive(), key, "RefList", l);
  }
  if (!ok) SetupError(5);
}
}  // namespace

void RegEdtRKL(int action, const std::string& entry) {
  shared([&] {
    int mask = 0;
    const std::string folder = TRVNGetShareDir(&mask);
    const std::string key = RklRecordKey();
    const reg::Hive h = g_scope.hive();
    if (action > 0) {
      bool ok = true;
      // Just a new record starts with an empty list. With action 1 the entries of other products
      // must survive, or removing one of them could make the library look unused.
      if (action > 1) ok = SetString(h, key, "RefList", "");
      ok = ok && SetDword(h, key, "InstallDate", static_cast<uint32_t>(std::time(nullptr))) &&
           SetString(h, key, "SoftwareType", "Application") &&
           SetString(h, key, "Description", "RKL Raster I/O Runtime Library is an Torvane shared component.") &&
           SetString(h, key, "RelDate", "18-MAY-1995") && SetString(h, key, "Version", kRklVersion) &&
           SetString(h, key, "IDNumber", "N/A") && SetString(h, key, "PathName", folder) &&
           SetString(h, key, "Files", section_files("RKL", folder));
      if (!ok) SetupError(5);
    }
    // Done even for action 0: the product then uses the newer library already there and has to be
    // counted among its users.
    add_reference(key, entry);
    return 0;
  });
}

// Gives 1 when no product refers to the library after this entry is taken out. A missing folder
// setting or a missing list gives 0, the same answer as for a library still in use.
int RegRemoveRKL(const std::string& entry) {
  if (!get_string(kTorvane, "Common")) return 0;
  const std::string key = RklRecordKey();
  reg::Type t;
  auto list = tsdk::TSDKQueryRegValue(g_scope.hive(), key, "RefList", &t);
  if (!list) return 0;
  std::string l = *list;
  removeFromRegValue(l, entry);
  reg::Key k;
  if (reg::Key::open(g_scope.hive(), key, k) == reg::kOk) k.set_string("RefList", l);
  return l.empty() ? 1 : 0;
}

// --- system library ------------------------------------------------------------------------------
std::string VersionFromRealName(const std::string& file_name) {
  // For libsplinekit.so.1.2.3 the mark is found at 12, and the text from 16 on is 1.2.3. A name
  // without it gives 0, which parseVersion reads as all zeros.
  size_t p = file_name.find(".so.");
  if (p == std::string::npos) return "0";
  return file_name.substr(p + 4);
}

// Installs the system library when none is there or ours is newer, and adds the product's
// reference either way. It returns without doing anything when the SysLib section is missing or
// names no real file. The copying needs an open journal.
void VMHandleSystemDLL(const std::string& source_name, const std::string& system_name) {
  (void)source_name;
  auto it = setup::CurrentInf().sections.find("SysLib");
  if (it == setup::CurrentInf().sections.end()) return;
  const setup::InfEntry* real = nullptr;
  // If several entries are not links, the last one is taken as the real file.
  for (const auto& e : it->second)
    if (!e.link) real = &e;
  if (!real) return;
  const std::string lib = g_scope.lib_folder();
  // The installed real file: the highest-versioned regular file of the name.
  std::string installed;
  int best[4] = {-1, -1, -1, -1};
  std::error_code ec;
  if (fs::is_directory(lib, ec))
    for (auto& d : fs::directory_iterator(lib, ec)) {
      std::string n = d.path().filename().string();
      // symlink_status looks at the entry itself, so version links such as libsplinekit.so.1 are
      // passed over and just real files compete.
      if (n.rfind(system_name + ".", 0) != 0 || !fs::is_regular_file(fs::symlink_status(d.path(), ec))) continue;
      int v[4];
      parseVersion(VersionFromRealName(n), v);
      // compareVersions gives 0 when its first argument is older, so the negated call means that
      // best is older than v. Of two files with equal versions, the one listed last is kept.
      if (installed.empty() || !compareVersions(best, v) || std::equal(best, best + 4, v)) {
        if (installed.empty() || compareVersions(v, best)) {
          installed = n;
          std::copy(v, v + 4, best);
        }
      }
    }
  int ours[4];
  parseVersion(VersionFromRealName(real->name), ours);
  bool overwrite = installed.empty();
  if (!overwrite) {
    for (int i = 0; i < 4; ++i) {
      if (best[i] < ours[i]) {
        overwrite = true;
        break;
      }
      if (best[i] > ours[i]) break;
    }
  }
  shared([&] {
    if (overwrite) {
      // The new library is written under a temporary name and renamed into
      // place; the journal keeps the old one until the installation ends.
      if (!g_journal->copy_file(szSrcDir + real->source, lib + real->name)) SetupError(5);
      // The links are switched after the real file is in place, so that their new target already
      // exists.
      for (const auto& e : it->second)
        if (e.link && !g_journal->make_link(lib + e.name, e.source)) SetupError(5);
      // The old file goes last, when the links have been remade. If it has the same name as ours,
      // the copy above has already replaced it and it must stay.
      if (!installed.empty() && installed != real->name && !g_journal->remove_file(lib + installed)) SetupError(5);
      const reg::Hive h = g_scope.hive();
      const std::string key = SplineRecordKey();
      char v[64];
      std::snprintf(v, sizeof v, "%02d.%02d.%02d.%02d", ours[0], ours[1], ours[2], ours[3]);
      if (!SetString(h, key, "Version", v) || !SetString(h, key, "PathName", lib) ||
          !SetString(h, key, "Files", section_files("SysLib", lib)) ||
          !SetDword(h, key, "InstallDate", static_cast<uint32_t>(std::time(nullptr))))
        SetupError(5);
    }
    // Reached whether or not the library was copied, because the product uses it in both cases.
    add_reference(SplineRecordKey(), szProdName + "\\CurrentVersion");
    return 0;
  });
}

// --- the environment file -------------------------------------------------------------------------
namespace {
// Just the text is lowered for the comparison, so the word must be given in lower case. A text
// that ends before the word does is no match.
bool istarts(const std::wstring& s, size_t at, const wchar_t* word) {
  for (size_t i = 0; word[i]; ++i)
    if (at + i >= s.size() || std::towlower(s[at + i]) != static_cast<wint_t>(word[i])) return false;
  return true;
}
size_t skip_blanks(const std::wstring& s, size_t i) {
  while (i < s.size() && (s[i] == L' ' || s[i] == L'\t')) ++i;
  return i;
}
}  // namespace

// Counts up to the line end, a zero or 0x1A, the end-of-file mark of DOS text files.
size_t cbLineLength(const std::wstring& line) {
  size_t i = 0;
  while (i < line.size() && line[i] != L'\r' && line[i] != L'\n' && line[i] != 0x1A && line[i] != 0) ++i;
  return i;
}

// Returns the line at start and sets next to where the following one begins. The line end is
// overwritten with zeros, so the pointer is a finished string, good until text is changed in size.
// CR LF counts as one end, while two equal characters are two lines: in a, CR, LF, b the line a
// ends at 1 and next becomes 3.
const wchar_t* WszNextFileLine(std::wstring& text, size_t start, size_t* next) {
  if (start >= text.size() || text[start] == 0x1A || text[start] == 0) {
    if (next) *next = text.size();
    return nullptr;
  }
  size_t i = start + cbLineLength(text.substr(start));
  if (i < text.size() && (text[i] == L'\r' || text[i] == L'\n')) {
    wchar_t first = text[i];
    text[i++] = 0;
    if (i < text.size() && (text[i] == L'\r' || text[i] == L'\n') && text[i] != first) text[i++] = 0;
  }
  i = skip_blanks(text, i);
  if (next) *next = i;
  return text.c_str() + start;
}

// Finds where the value of a PATH assignment begins, or nothing if the line is none. It accepts
// path and set path in either case of letters, with @ or export in front. In export PATH="/a" the
// name starts at 7 and the value, with its quote, at 12.
std::optional<size_t> WszFindPath(const std::wstring& line, bool* echo_off) {
  size_t i = skip_blanks(line, 0);
  if (echo_off) *echo_off = false;
  if (i < line.size() && line[i] == L'@') {
    if (echo_off) *echo_off = true;
    ++i;
  }
  if (istarts(line, i, L"export ")) i = skip_blanks(line, i + 7);
  // The name is tested right behind export, so a line that sets LD_LIBRARY_PATH does not count as
  // a PATH assignment.
  if (istarts(line, i, L"path ") || istarts(line, i, L"path=")) {
    i += 4;
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t' || line[i] == L'=')) ++i;
    return i;
  }
  if (istarts(line, i, L"set ")) {
    i = skip_blanks(line, i + 4);
    if (!istarts(line, i, L"path")) return std::nullopt;
    i = skip_blanks(line, i + 4);
    if (i >= line.size() || line[i] != L'=') return std::nullopt;
    return skip_blanks(line, i + 1);
  }
  return std::nullopt;
}

// Matches whole entries: the folder must be bounded by a separator, a double quote or the end of
// the value on both sides. Thus /usr/bin is not found in /usr/bin2:/a.
std::optional<size_t> WszFindDirInPath(const std::wstring& folder, const std::wstring& value) {
  if (folder.empty()) return std::nullopt;
  for (size_t p = 0; p + folder.size() <= value.size(); ++p) {
    bool eq = true;
    for (size_t k = 0; k < folder.size() && eq; ++k) eq = std::towlower(value[p + k]) == std::towlower(folder[k]);
    if (!eq) continue;
    const bool starts = p == 0 || value[p - 1] == L':' || value[p - 1] == L';' || value[p - 1] == L'"';
    const size_t e = p + folder.size();
    const bool ends = e == value.size() || value[e] == L':' || value[e] == L';' || value[e] == L'"';
    if (starts && ends) return p;
  }
  return std::nullopt;
}

// Tells whether an assignment builds on the earlier PATH. Such a line inherits a folder added
// further up and does not need it again.
bool FPathRefInPath(const std::wstring& value) {
  for (size_t i = 0; i < value.size(); ++i)
    if (istarts(value, i, L"%path%") || istarts(value, i, L"$path") || istarts(value, i, L"${path}")) return true;
  return false;
}

bool FWinInLine(const std::wstring& line) {
  // A line that starts the window system has no counterpart in a shell
  // start-up file; the test is kept for files carried over.
  std::wstring l = line.substr(0, cbLineLength(line));
  // The last part of the path is compared as a whole, so C:\WIN\win matches but a command with
  // arguments does not.
  size_t b = l.rfind(L'\\');
  std::wstring last = b == std::wstring::npos ? l : l.substr(b + 1);
  for (auto& c : last) c = static_cast<wchar_t>(std::towlower(c));
  return last == L"win" || last == L"win.com";
}

// Writes a copy of old_file with the folder added to PATH and leaves old_file itself alone. An
// empty old_file gives a file with just the new line. changed tells whether the folder was added.
// On 0 the new file may be incomplete and must not be used.
int TSDKAppendToAEPathEx(int* changed, const std::string& old_file, const std::string& new_file,
                         const std::string& folder_in) {
  if (changed) *changed = 0;
  std::ofstream out(new_file, std::ios::binary | std::ios::trunc);
  if (!out) return 0;
  std::string folder = folder_in;
  // The length test keeps the root folder, a single slash, from becoming empty.
  if (folder.size() > 1) folder = tsdk::TSDKRemoveSeparatorA(folder, '/');
  if (folder.size() > 1023) folder.resize(1023);
  const std::wstring wfolder = tsdk::TSDKGetWideString(folder);
  auto new_line = [&] { return "export PATH=\"$PATH:" + folder + "\"\n"; };
  if (old_file.empty()) {
    out << new_line();
    if (changed) *changed = 1;
    return out ? 1 : 0;
  }
  std::ifstream in(old_file, std::ios::binary);
  if (!in) return 0;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  // tellg gives -1 on failure. The largest size accepted is 327599 bytes.
  if (size < 0 || static_cast<long long>(size) + 1 >= 327601) return 0;
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), size);
  std::wstring text = tsdk::TSDKGetWideString(bytes);
  int seen = 0;
  size_t pos = 0, next = 0;
  while (const wchar_t* l = WszNextFileLine(text, pos, &next)) {
    std::wstring line(l, cbLineLength(std::wstring(l)));
    bool echo = false;
    auto v = WszFindPath(line, &echo);
    std::string written;
    // The first assignment gets the folder; a later one gets it just if it sets PATH anew. After
    // PATH=/a the line PATH=$PATH:/b is left alone, while PATH=/c needs the folder as well.
    if (v && (seen == 0 || !FPathRefInPath(line.substr(*v)))) {
      ++seen;
      std::wstring value = line.substr(*v);
      if (!WszFindDirInPath(wfolder, value)) {
        std::wstring head = line.substr(0, *v);
        // Keep the assignment's own form; put the folder inside a closing quote.
        if (!value.empty() && (value.back() == L'"' || value.back() == L'\'')) {
          // The folder must go inside the closing quote: "$PATH:/a" with /b added becomes
          // "$PATH:/a:/b".
          wchar_t q = value.back();
          value.pop_back();
          value += L":" + wfolder + q;
        } else {
          value += L":" + wfolder;
        }
        written = tsdk::TSDKGetMultiString(head + value);
        if (changed) *changed = 1;
      } else {
        written = tsdk::TSDKGetMultiString(line);
      }
    } else if (seen == 0 && FWinInLine(line)) {
      ++seen;
      out << new_line();
      if (changed) *changed = 1;
      written = tsdk::TSDKGetMultiString(line);
    } else {
      written = tsdk::TSDKGetMultiString(line);
    }
    out << written << "\n";
    if (!out) return 0;
    pos = next;
  }
  // No line set PATH, so an assignment is added at the end.
  if (seen == 0) {
    out << new_line();
    if (changed) *changed = 1;
  }
  out.flush();
  return out ? 1 : 0;
}

int TSDKAppendToAEPath(const std::string& old_file, const std::string& new_file, const std::string& folder) {
  return TSDKAppendToAEPathEx(nullptr, old_file, new_file, folder);
}

// Takes the first free name from .000 to .999. symlink_status makes a dangling link count as
// taken. An empty result means that no name is left.
std::string EnvironmentBackupName(const std::string& file) {
  for (int i = 0; i < 1000; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, ".%03d", i);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file + b, ec))) return file + b;
  }
  return {};
}

namespace {
// RemoveEnvironmentLines finds this line by its exact text, as it does the one from ld_line. If
// either wording changes, lines already written to users' files are no longer recognized.
const char* kEnvComment = "# Quandor: its programs and the shared raster library.";
std::string ld_line(const std::string& folder) {
  return "export LD_LIBRARY_PATH=\"" + folder + "${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}\"";
}
std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
}  // namespace

// Builds the new contents in a temporary file, reads them back and writes them through WriteFile,
// so an open journal covers the change. If the file already exists and has to change, a journal is
// required for the backup.
bool UpdateEnvironmentFile() {
  const std::string file = g_scope.environment_file();
  std::string bin = g_scope.bin_folder(), share = g_scope.shared_folder();
  StripSlash(bin);
  StripSlash(share);
  const bool existed = setup::DoesFileExist(file);
  std::error_code ec;
  fs::path folder = fs::path(file).parent_path();
  std::string tmp_folder = fs::is_directory(folder, ec) ? folder.string() : fs::temp_directory_path(ec).string();
  std::string tmp = tsdk::TSDKGetTempFileName(tmp_folder, ".quandor-env");
  if (tmp.empty()) {
    // errno is saved first, because building the message may change it.
    const int e = errno;
    NoteFailure("cannot write the environment file " + file + ": cannot create a file in " + tmp_folder + " (" +
                std::strerror(e) + ")");
    return false;
  }
  int changed = 0;
  int ok = TSDKAppendToAEPathEx(&changed, existed ? file : "", tmp, bin);
  std::string content = read_all(tmp);
  ::unlink(tmp.c_str());
  if (!ok) {
    NoteFailure("cannot read the environment file " + file);
    return false;
  }
  // The exact line is looked for, so a second installation does not add it again.
  if (content.find(ld_line(share)) == std::string::npos) {
    content += ld_line(share) + "\n";
    changed = 1;
  }
  if (!existed) content = std::string(kEnvComment) + "\n" + content;
  // Nothing was added, so the file is not rewritten and no backup name is used up.
  if (!changed) return true;
  if (existed) {
    std::string backup = EnvironmentBackupName(file);
    if (backup.empty()) {
      // Every backup name is taken: the file is left as it is.
      std::fprintf(stderr, "deliver: %s.000 to .999 all exist; %s was not changed.\n", file.c_str(), file.c_str());
      return true;
    }
    if (!g_journal->copy_file(file, backup)) return false;
  }
  return WriteFile(file, content, 0644);
}

// Takes out the lines that UpdateEnvironmentFile added and cuts the bin folder from other lines
// that hold it. A missing file counts as success.
bool RemoveEnvironmentLines(const Scope& scope) {
  const std::string file = scope.environment_file();
  if (!setup::DoesFileExist(file)) return true;
  std::string bin = scope.bin_folder(), share = scope.shared_folder();
  // Removes the closing slash that the folder functions return, since the lines were written
  // without it.
  if (bin.size() > 1) bin.pop_back();
  if (share.size() > 1) share.pop_back();
  std::istringstream in(read_all(file));
  std::string out, line;
  bool meaningful = false;
  while (std::getline(in, line)) {
    if (line == kEnvComment || line == ld_line(share) || line == "export PATH=\"$PATH:" + bin + "\"") continue;
    size_t p = line.find(":" + bin);
    if (p != std::string::npos) {
      // The character behind the match must end the entry, so /q/bin2 is not cut when /q/bin is
      // removed. From "$PATH:/a:/q/bin" the line keeps "$PATH:/a".
      size_t e = p + 1 + bin.size();
      if (e == line.size() || line[e] == ':' || line[e] == '"' || line[e] == '\'') line.erase(p, 1 + bin.size());
    }
    out += line + "\n";
    if (!line.empty()) meaningful = true;
  }
  // With nothing but empty lines left, the file itself is removed.
  if (!meaningful) return ::unlink(file.c_str()) == 0;
  std::string tmp = file + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  // The temporary file lies beside the old one, so the rename stays on one file system and
  // replaces it in one step. mkstemp writes the final name into its argument, hence the char
  // buffer, and creates the file with mode 0600, hence the fchmod below.
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  bool ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) && fchmod(fd, 0644) == 0;
  // A failed close can be the first report of a failed write: keep the old file then.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(name.data(), file.c_str()) != 0) {
    ::unlink(name.data());
    return false;
  }
  return true;
}

// --- folders made outside the product folder ----------------------------------------------------
void RecordMadeFolders() {
  if (!g_journal) return;
  std::string list;
  if (auto v = get_string(kTorvane, "Folders")) list = *v;
  int added = 0;
  for (const auto& e : g_journal->entries()) {
    if (e.kind != "dir" || e.fields.size() != 1) continue;
    const std::string& d = e.fields[0];
    // Folders in the product folder are left out. The added slash makes the product folder itself
    // match too: /opt/q becomes /opt/q/, which is how szInstallPath is written.
    if ((d + "/").rfind(szInstallPath, 0) == 0) continue;
    int a = 0;
    list = tsdk::TSDKAppendStringA(&a, list, d, ';', true);
    added |= a;
  }
  if (added && !shared([&] { return SetString(g_scope.hive(), kTorvane, "Folders", list); })) SetupError(5);
}

// Tries to remove the folders that RecordMadeFolders listed and returns those that could not be
// removed. Sorting by length is enough for the order, because a folder's path is longer than its
// parent's.
std::vector<std::string> PruneMadeFolders(const Scope& scope, const setup::PathFence& fence) {
  reg::Type t;
  auto v = tsdk::TSDKQueryRegValue(scope.hive(), kTorvane, "Folders", &t);
  if (!v) return {};
  std::vector<std::string> folders;
  std::stringstream ss(*v);
  for (std::string f; std::getline(ss, f, ';');)
    if (!f.empty()) folders.push_back(f);
  // Deepest first, so that a parent is empty when its turn comes.
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::vector<std::string> kept;
  for (const auto& f : folders)
    if (!fence.remove_folder(f).ok()) kept.push_back(f);
  // Folders that remain are written back, so a later removal can try them again; when none remain
  // the value is deleted.
  reg::Key k;
  if (reg::Key::open(scope.hive(), kTorvane, k) == reg::kOk) {
    std::string list;
    for (const auto& f : kept) list += (list.empty() ? "" : ";") + f;
    if (kept.empty()) k.remove_value("Folders");
    else k.set_string("Folders", list);
  }
  return kept;
}

// --- prerequisite and product list -------------------------------------------------------------------
int CheckPrerequisite(const std::string& product, const std::string& version) {
  // The answers are 0 for not found, 1 for a product found with no version asked, 2 for a version
  // with its own record, and 3 when the current version has the same first two numbers. Asking for
  // 3.1 looks for the key 03.01 first; failing that, a current version of 3.1.4 gives 3.
  const std::string key = std::string(kTorvane) + "\\" + product;
  reg::Key k;
  if (version.empty()) return reg::Key::open(g_scope.hive(), key, k) == reg::kOk ? 1 : 0;
  if (reg::Key::open(g_scope.hive(), key + "\\" + record_name(version), k) == reg::kOk) return 2;
  auto v = get_string(key + "\\CurrentVersion", "Version");
  if (!v) return 0;
  int a[4], b[4];
  parseVersion(version, a);
  parseVersion(*v, b);
  return a[0] == b[0] && a[1] == b[1] ? 3 : 0;
}

// Puts the product's line into the product list, replacing an earlier one. The result is 0 when
// done, 1 when no list can be located, 3 or 5 when the temporary file cannot be created or opened,
// and 4 when writing or replacing fails. On these errors the old list stays in place.
int UpdatePlxPrd(const std::string& acronym, const std::string& title, const std::string& version,
                 int data_model, int priority, const std::string& variable, int client) {
  std::string list;
  if (auto e = tsdk::TSDKGetEnvironmentVariable("PLXPRD"); e && !e->empty()) {
    list = *e;
  } else {
    auto p = get_string(std::string(kTorvane) + "\\PLXBASE\\CurrentVersion", "PathName");
    if (!p) return 1;
    list = tsdk::TSDKRemoveSeparatorA(*p, '/') + "/plx.prd";
  }
  std::string folder = client == 1 ? szSrcDir : szInstallPath;
  if (folder.size() > 1) folder = tsdk::TSDKRemoveSeparatorA(folder, '/');
  char line[4096];
  // A data model other than 0 takes the place of the version in the line. Otherwise the first two
  // numbers are written, so 7.2 appears as 07.02.
  if (data_model != 0) {
    std::snprintf(line, sizeof line, "%s %s \"%s\" %d %d %s\n", acronym.c_str(), folder.c_str(), title.c_str(),
                  data_model, priority, variable.c_str());
  } else {
    int v[4];
    parseVersion(version, v);
    std::snprintf(line, sizeof line, "%s %s \"%s\" %02d.%02d %d %s\n", acronym.c_str(), folder.c_str(),
                  title.c_str(), v[0], v[1], priority, variable.c_str());
  }
  // A unique temporary file beside the list, whole lines, renamed over it.
  std::string dir = fs::path(list).parent_path().string();
  std::string tmp = tsdk::TSDKGetTempFileName(dir.empty() ? "." : dir, ".plx.prd.");
  if (tmp.empty()) return 3;
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  if (!out) {
    ::unlink(tmp.c_str());
    return 5;
  }
  std::ifstream in(list, std::ios::binary);
  // The space belongs to the comparison: without it, updating AB would also drop the line of ABC.
  const std::string mine = acronym + " ";
  for (std::string l; in && std::getline(in, l);)
    if (l.rfind(mine, 0) != 0) out << l << "\n";
  out << line;
  out.flush();
  struct stat st;
  // The renamed file replaces the old one, so it takes over that file's permissions; a new list
  // gets 0644.
  mode_t mode = ::stat(list.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
  if (!out || ::chmod(tmp.c_str(), mode) != 0) {
    ::unlink(tmp.c_str());
    return 4;
  }
  out.close();
  if (::rename(tmp.c_str(), list.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return 4;
  }
  return 0;
}

}  // namespace quandor::deliver
