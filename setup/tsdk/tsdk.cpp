/*
 * Gives the setup programs a common set of helpers for text, separated lists, files and folders,
 * registry values, message texts, INI-style profiles and paths. Failures generally show in the
 * return value (0, no value or an empty string), with the reason in a per-thread error code that
 * TSDKLastErrorText turns into words. That code has to be read at once, since later calls may
 * overwrite it, and not every success resets it. Several narrow-character functions convert to
 * wide text, do the work there and convert back. Message texts come from a resource bundle, pass
 * through TSDKFormatString and reach the user through the UI hook.
 */
#include "setup/tsdk/tsdk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>

#include "platform/hooks/hooks.h"

namespace quandor::tsdk {

namespace {
// Kept per thread, so a failure on one thread does not disturb the code another is about to read.
// The rights flag below is shared by the whole process.
thread_local uint32_t g_last_error = 0;
bool g_rights_refused = false;

// Errors without a named code are moved up by 10000 so they cannot be mistaken for one;
// TSDKLastErrorText subtracts it again. On Linux, ENOTEMPTY (39) becomes 10039 and is later
// described by strerror(39).
uint32_t from_errno(int e) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case ENOMEM: return kErrorNotEnoughMemory;
    default: return static_cast<uint32_t>(e) + 10000;
  }
}

// Case is folded one character at a time under the current locale, so the lengths must already
// agree.
bool equal_items(const std::wstring& a, const std::wstring& b, bool case_sensitive) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (!case_sensitive) {
      x = static_cast<wchar_t>(std::towlower(x));
      y = static_cast<wchar_t>(std::towlower(y));
    }
    if (x != y) return false;
  }
  return true;
}

// Returns one item more than there are separators, and keeps empty ones: "a;;b" gives "a", "" and
// "b", and an empty list gives a single empty item. Callers deal with the empty items themselves.
std::vector<std::wstring> split(const std::wstring& list, wchar_t sep) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (true) {
    size_t p = list.find(sep, start);
    out.push_back(list.substr(start, p == std::wstring::npos ? std::wstring::npos : p - start));
    if (p == std::wstring::npos) break;
    start = p + 1;
  }
  return out;
}
}  // namespace

uint32_t TSDKGetLastError() { return g_last_error; }
void TSDKSetLastError(uint32_t code) { g_last_error = code; }

int TSDKGetPlatform() { return kPlatformLinux; }

// While set, TSDKCheckForAdministrator refuses every folder without looking at the disk. The flag
// stays until it is set back.
void TSDKSetRightsRefusedForTest(bool refused) { g_rights_refused = refused; }

uint32_t TSDKErrorFromErrno(int e) { return from_errno(e); }

int TSDKCheckForAdministrator(const std::string& folder) {
  if (g_rights_refused) {
    TSDKSetLastError(kErrorPrivilegeNotHeld);
    return 0;
  }
  std::filesystem::path p(folder);
  std::error_code ec;
  // The target folder may not exist yet, so the test climbs to the nearest folder that does: for
  // /opt/x/y with only /opt present, /opt is checked. The parent of "/" is "/" itself, which is
  // why the loop needs its own stop there.
  while (!p.empty() && !std::filesystem::is_directory(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  // Creating entries in a folder takes both write and search permission. access() judges by the
  // real user ID, not the effective one.
  if (p.empty() || access(p.c_str(), W_OK | X_OK) != 0) {
    TSDKSetLastError(kErrorPrivilegeNotHeld);
    return 0;
  }
  TSDKSetLastError(0);
  return 1;
}

// Decodes by the current locale and does not fail: each byte that cannot be decoded becomes one
// character of the same value, so later text is still converted.
std::wstring TSDKGetWideString(const std::string& text) {
  std::wstring out;
  std::mbstate_t st{};
  const char* s = text.data();
  size_t left = text.size();
  while (left > 0) {
    wchar_t w;
    size_t n = std::mbrtowc(&w, s, left, &st);
    // mbrtowc returns 0 for a null character. Counting it as one byte keeps embedded nulls and
    // lets the loop advance.
    if (n == 0) n = 1, w = L'\0';
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      // Not valid in the current locale: keep the byte as it is.
      w = static_cast<wchar_t>(static_cast<unsigned char>(*s));
      n = 1;
      // The conversion state is unspecified after an encoding error, so the next byte has to start
      // from a fresh one.
      st = std::mbstate_t{};
    }
    out.push_back(w);
    s += n;
    left -= n;
  }
  return out;
}

std::string TSDKGetMultiString(const std::wstring& text) {
  std::string out;
  std::mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (wchar_t w : text) {
    size_t n = std::wcrtomb(buf, w, &st);
    if (n == static_cast<size_t>(-1)) {
      // A character the locale cannot encode is reduced to its low 8 bits, and the state is reset
      // for the same reason as in TSDKGetWideString.
      out.push_back(static_cast<char>(w & 0xFF));
      st = std::mbstate_t{};
    } else {
      out.append(buf, n);
    }
  }
  return out;
}

std::string TSDKStrCatN(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += t;
  return out;
}
std::string TSDKStrCpy(const std::string& text) { return text; }

// Empty text stays empty; otherwise a missing folder name would turn into "/", the root.
std::string TSDKAppendSeparatorA(const std::string& text, char c) {
  if (text.empty() || text.back() == c) return text;
  return text + c;
}
std::wstring TSDKAppendSeparatorW(const std::wstring& text, wchar_t c) {
  if (text.empty() || text.back() == c) return text;
  return text + c;
}
// Takes off one separator at most: "a//" becomes "a/", and "/" becomes empty.
std::string TSDKRemoveSeparatorA(const std::string& text, char c) {
  if (!text.empty() && text.back() == c) return text.substr(0, text.size() - 1);
  return text;
}
std::wstring TSDKRemoveSeparatorW(const std::wstring& text, wchar_t c) {
  if (!text.empty() && text.back() == c) return text.substr(0, text.size() - 1);
  return text;
}

// Adds the item only if no entry equals it; on a duplicate the list comes back unchanged and
// *added is 0. Ignoring case, "B" added to "a;b" changes nothing. The item must be a single entry,
// because one that contains the separator can never match.
std::wstring TSDKAppendStringW(int* added, const std::wstring& list, const std::wstring& item,
                               wchar_t separator, bool case_sensitive) {
  if (added) *added = 0;
  if (list.empty()) {
    if (added) *added = 1;
    return item;
  }
  for (const auto& e : split(list, separator))
    if (equal_items(e, item, case_sensitive)) return list;
  if (added) *added = 1;
  return list + separator + item;
}

std::string TSDKAppendStringA(int* added, const std::string& list, const std::string& item,
                              char separator, bool case_sensitive) {
  // Goes through the wide form so that case is compared by whole characters, not by the bytes of a
  // multibyte one.
  return TSDKGetMultiString(TSDKAppendStringW(added, TSDKGetWideString(list), TSDKGetWideString(item),
                                              static_cast<wchar_t>(separator), case_sensitive));
}

// Removes every matching entry, not just the first, and drops empty entries on the way. The result
// can therefore differ from the list although nothing matched: "a;;b" without "c" gives "a;b" with
// *removed 0. Use *removed, not a comparison of the texts, to learn whether the item was there.
std::wstring TSDKRemoveStringW(int* removed, const std::wstring& list, const std::wstring& item,
                               wchar_t separator, bool case_sensitive) {
  if (removed) *removed = 0;
  std::wstring out;
  for (const auto& e : split(list, separator)) {
    if (e.empty()) continue;
    if (equal_items(e, item, case_sensitive)) {
      if (removed) *removed = 1;
      continue;
    }
    if (!out.empty()) out += separator;
    out += e;
  }
  return out;
}

std::string TSDKRemoveStringA(int* removed, const std::string& list, const std::string& item,
                              char separator, bool case_sensitive) {
  return TSDKGetMultiString(TSDKRemoveStringW(removed, TSDKGetWideString(list), TSDKGetWideString(item),
                                              static_cast<wchar_t>(separator), case_sensitive));
}

std::wstring TSDKRemoveCharW(const std::wstring& text, wchar_t c, int* count) {
  std::wstring out;
  int n = 0;
  for (wchar_t w : text) {
    if (w == c) ++n;
    else out.push_back(w);
  }
  if (count) *count = n;
  return out;
}
std::string TSDKRemoveCharA(const std::string& text, char c, int* count) {
  return TSDKGetMultiString(TSDKRemoveCharW(TSDKGetWideString(text), static_cast<wchar_t>(c), count));
}

// Only a space triggers the quotes; tabs do not, and quotes already in the text are not escaped.
std::wstring TSDKQuoteStringW(const std::wstring& text) {
  if (text.find(L' ') == std::wstring::npos) return text;
  return L"\"" + text + L"\"";
}
std::string TSDKQuoteStringA(const std::string& text) {
  return TSDKGetMultiString(TSDKQuoteStringW(TSDKGetWideString(text)));
}

// Splits a command line at white space outside quotes and leaves the quotes in the arguments: a "b
// c" d gives three, the second still quoted. The caller's line is changed, since each separator is
// overwritten with a null. Nulls do not count as white space here, so the same line cannot be
// split a second time.
int TSDKParseLineW(std::wstring* line, int* count, std::vector<std::wstring>* args) {
  if (!line) {
    TSDKSetLastError(kErrorInvalidParameter);
    return 0;
  }
  std::vector<std::wstring> out;
  std::wstring& s = *line;
  size_t i = 0;
  auto space = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; };
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) s[i++] = L'\0';
    if (i >= s.size()) break;
    size_t start = i;
    while (i < s.size() && !space(s[i])) {
      // A quote may open in the middle of an argument, so x="a b" stays whole. Without a closing
      // quote the argument runs to the end of the line.
      if (s[i] == L'"') {
        ++i;
        while (i < s.size() && s[i] != L'"') ++i;
        if (i < s.size()) ++i;
      } else {
        ++i;
      }
    }
    out.push_back(s.substr(start, i - start));
  }
  if (count) *count = static_cast<int>(out.size());
  if (args) *args = std::move(out);
  return 1;
}

// Shortens a path in place to at most width characters, replacing folders near the front with
// "..." and keeping the end as long as it can. With width 19, /a/bcdefgh/ijk/file.txt (23
// characters) first becomes /a/...efgh/ijk/file.txt, then loses "efgh" and ends as
// /a/.../ijk/file.txt, exactly 19.
void TSDKChopDir(std::string& path, int width) {
  if (width < 0) width = 0;
  const size_t w = static_cast<size_t>(width);
  if (path.size() <= w) return;
  // Too narrow for three leading characters, the dots and anything more, so only the last
  // characters are kept. A width of 0 or less leaves an empty path.
  if (w < 7) {
    path = path.substr(path.size() - w);
    return;
  }
  const char sep = '/';
  path.replace(3, 3, "...");
  auto last = [&] { return path.rfind(sep); };
  size_t trim;
  size_t lb = last();
  if (lb == 2) {
    trim = 6;
  } else {
    size_t n = path.find(sep, 6);
    // Each round removes the text between the dots and the next separator, until the path fits or
    // only the last part remains.
    while (n != std::string::npos && lb != std::string::npos && lb >= n && path.size() > w) {
      path.erase(6, n - 6);
      if (path.size() <= w) break;
      lb = last();
      if (path[6] == sep) {
        n = 7;
      } else {
        if (lb == std::string::npos || lb < 7) break;
        n = path.find(sep, 7);
      }
      if (n == 7) {
        // The next round removes the separator at position 6 alone.
        path.erase(6, 1);
        lb = last();
        if (path.size() <= w || lb == std::string::npos || lb < 7) break;
        n = path.find(sep, 6);
      }
    }
    lb = last();
    // If the path is still too long, characters go from the last separator onwards, so the end of
    // the file name survives. Position 6, just after the dots, is the lower limit.
    trim = lb == std::string::npos || lb < 6 ? 6 : lb;
  }
  while (path.size() > w && trim < path.size()) path.erase(trim, 1);
  // Reached when removing everything from the trim position was not enough; it guarantees the
  // width.
  if (path.size() > w) path.resize(w);
}

// Replaces %1 to %9 with arguments, %n with a line break and %% with a percent sign. Only one
// digit is read, so %10 is the first argument followed by "0". Inserted arguments are not scanned
// again, so a percent sign in a file name is left alone.
std::string TSDKFormatString(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char c = text[i + 1];
    if (c == 'n') {
      out.push_back('\n');
      ++i;
    } else if (c >= '1' && c <= '9') {
      size_t k = static_cast<size_t>(c - '1');
      // A placeholder without an argument becomes empty text, not an error.
      out += k < args.size() ? args[k] : std::string();
      ++i;
      // Skips a format specification, so "%1!s!" gives just the argument. Without the closing
      // mark, the "!" stays as ordinary text.
      if (i + 1 < text.size() && text[i + 1] == '!') {
        size_t close = text.find('!', i + 2);
        if (close != std::string::npos) i = close;
      }
    } else if (c == '%') {
      out.push_back('%');
      ++i;
    } else {
      // An unknown sequence keeps its percent sign, and the character after it is copied by the
      // next round.
      out.push_back('%');
    }
  }
  return out;
}

std::string TSDKLastErrorText() {
  switch (g_last_error) {
    case 0: return "The operation completed successfully.";
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorPathNotFound: return "The system cannot find the path specified.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorNotEnoughMemory: return "Not enough storage is available to process this command.";
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kErrorPrivilegeNotHeld: return "A required privilege is not held by the client.";
    default:
      // Undoes the shift made by from_errno.
      if (g_last_error > 10000) return std::strerror(static_cast<int>(g_last_error - 10000));
      return "Error " + std::to_string(g_last_error) + ".";
  }
}

// Tells an unset variable (no value) from one set to empty text. Success leaves the last error as
// it was.
std::optional<std::string> TSDKGetEnvironmentVariable(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) {
    TSDKSetLastError(203);
    return std::nullopt;
  }
  return std::string(v);
}

// The name is reserved by creating the file, which stays on disk, empty, for the caller to use and
// delete. An empty folder means the current one. On failure the result is an empty string.
std::string TSDKGetTempFileName(const std::string& folder, const std::string& prefix) {
  std::string tmpl = TSDKAppendSeparatorA(folder.empty() ? "." : folder, '/') +
                     (prefix.empty() ? std::string("~qs") : prefix) + "XXXXXX";
  // mkstemp writes the final name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) {
    TSDKSetLastError(from_errno(errno));
    return {};
  }
  close(fd);
  return std::string(buf.data());
}

int TSDKDeleteFile(const std::string& name, bool force) {
  struct stat st;
  // lstat looks at the link itself, so a link to a folder is deleted as a link and not refused as
  // a folder.
  if (lstat(name.c_str(), &st) != 0) {
    TSDKSetLastError(from_errno(errno));
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    TSDKSetLastError(kErrorAccessDenied);
    return 0;
  }
  bool changed = false;
  // chmod follows links, so a link is left out here; otherwise the permissions of its target would
  // change.
  if (force && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    changed = chmod(name.c_str(), st.st_mode | S_IWUSR) == 0;
  }
  if (unlink(name.c_str()) != 0) {
    // errno is saved first because the chmod that restores the old permissions may overwrite it.
    int e = errno;
    if (changed) chmod(name.c_str(), st.st_mode & 07777);
    TSDKSetLastError(from_errno(e));
    return 0;
  }
  TSDKSetLastError(0);
  return 1;
}

// Deletes a folder with everything below it. The first failure ends the work with the last error
// set by the step that failed; entries already deleted are not brought back.
int TSDKDeleteDirectory(const std::string& folder) {
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) {
    TSDKSetLastError(errno == ENOENT ? kErrorPathNotFound : from_errno(errno));
    return 0;
  }
  // A symbolic link is removed as a link; what it points to is left alone.
  if (!S_ISDIR(st.st_mode)) return TSDKDeleteFile(folder, true);
  DIR* d = opendir(folder.c_str());
  if (!d) {
    TSDKSetLastError(from_errno(errno));
    return 0;
  }
  // The names are collected and the folder closed before anything is deleted. The listing is thus
  // not changed while it is read, and deep trees do not hold one open handle per level.
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  for (const auto& n : names) {
    std::string p = folder + "/" + n;
    struct stat cs;
    // An entry that has vanished since the listing is no error. If it is in fact still there,
    // rmdir below fails and reports it.
    if (lstat(p.c_str(), &cs) != 0) continue;
    int ok = S_ISDIR(cs.st_mode) ? TSDKDeleteDirectory(p) : TSDKDeleteFile(p, true);
    if (!ok) return 0;
  }
  if (rmdir(folder.c_str()) != 0) {
    TSDKSetLastError(from_errno(errno));
    return 0;
  }
  TSDKSetLastError(0);
  return 1;
}

// Counts direct entries only. Links to folders, and entries that cannot be examined, count as
// files.
int TSDKDirFilesExist(const std::string& folder, int* folders, int* files) {
  DIR* d = opendir(folder.c_str());
  if (!d) {
    TSDKSetLastError(errno == ENOENT ? kErrorPathNotFound : from_errno(errno));
    return 0;
  }
  int nd = 0, nf = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    std::string p = folder + "/" + e->d_name;
    if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ++nd;
    else ++nf;
  }
  closedir(d);
  if (folders) *folders = nd;
  if (files) *files = nf;
  return 1;
}

std::optional<std::string> TSDKQueryRegValue(reg::Hive root, const std::string& key,
                                             const std::string& name, reg::Type* type) {
  reg::Key k;
  reg::Result r = reg::Key::open(root, key, k);
  reg::Value v;
  // Each step runs only if the one before succeeded, so r keeps the first failure; the other
  // registry functions use the same chain.
  if (r == reg::kOk) r = k.query(name, v);
  if (r != reg::kOk) {
    TSDKSetLastError(static_cast<uint32_t>(r));
    return std::nullopt;
  }
  if (type) *type = v.type;
  std::string s(v.data.begin(), v.data.end());
  // One terminating null is dropped from strings; other types are returned as their raw bytes.
  if (v.type == reg::Type::String && !s.empty() && s.back() == '\0') s.pop_back();
  TSDKSetLastError(0);
  return s;
}

int TSDKDeleteRegKey(reg::Hive root, const std::string& key, const std::string& subkey) {
  // Joins with a backslash only when both parts are given, so either may be empty without leaving
  // a stray separator.
  std::string path = key.empty() ? subkey : subkey.empty() ? key : key + "\\" + subkey;
  reg::Key k;
  reg::Result r = reg::Key::open(root, path, k);
  if (r == reg::kOk) r = reg::Key::remove(root, path);
  TSDKSetLastError(static_cast<uint32_t>(r));
  return r == reg::kOk;
}

// The counts are written only when both listings succeed, and either pointer may be null.
int TSDKKeyValuesExist(reg::Hive root, const std::string& key, int* subkeys, int* values) {
  reg::Key k;
  reg::Result r = reg::Key::open(root, key, k);
  std::vector<std::string> s, v;
  if (r == reg::kOk) r = k.subkey_names(s);
  if (r == reg::kOk) r = k.value_names(v);
  TSDKSetLastError(static_cast<uint32_t>(r));
  if (r != reg::kOk) return 0;
  if (subkeys) *subkeys = static_cast<int>(s.size());
  if (values) *values = static_cast<int>(v.size());
  return 1;
}

int TSDKSetRegValue(reg::Hive root, const std::string& key, const std::string& name,
                    const reg::Value& value) {
  reg::Key k;
  reg::Result r = reg::Key::create(root, key, k);
  if (r == reg::kOk) r = k.set(name, value);
  TSDKSetLastError(static_cast<uint32_t>(r));
  return r == reg::kOk;
}

int TSDKDeleteRegValue(reg::Hive root, const std::string& key, const std::string& name) {
  reg::Key k;
  reg::Result r = reg::Key::open(root, key, k);
  if (r == reg::kOk) r = k.remove_value(name);
  TSDKSetLastError(static_cast<uint32_t>(r));
  return r == reg::kOk;
}

// --- texts and message boxes ---------------------------------------------------
std::optional<std::string> TSDKLoadString(const res::Bundle* module, int id) {
  // A null bundle and an unknown id end the same way: no value, and the same error code.
  const std::string* s = module ? module->string(id) : nullptr;
  if (!s) {
    TSDKSetLastError(kErrorNotEnoughMemory);
    return std::nullopt;
  }
  TSDKSetLastError(0);
  return *s;
}

// The language has no influence; the text is whatever the given bundle holds.
std::optional<std::string> TSDKFormatMessage(const res::Bundle* module, const std::vector<std::string>* args,
                                             int id, uint16_t language, unsigned flags) {
  (void)language;
  return TSDKFormatStringId(module, args, id, flags);
}

std::optional<std::string> TSDKFormatStringId(const res::Bundle* module, const std::vector<std::string>* args,
                                              int id, unsigned flags) {
  (void)flags;
  auto s = TSDKLoadString(module, id);
  if (!s) return std::nullopt;
  return TSDKFormatString(*s, args ? *args : std::vector<std::string>{});
}

// The text is always formatted, even without arguments. Finished text must therefore double its
// percent signs, or "%1" in it would disappear.
int TSDKStringBox(void* window, const std::string& text, const std::vector<std::string>* args, uint16_t language,
                  const std::string& caption, unsigned flags, unsigned type) {
  (void)window;
  (void)language;
  (void)flags;
  return hooks::ui().message_box(TSDKFormatString(text, args ? *args : std::vector<std::string>{}), caption, type);
}

int TSDKMessageBox(void* window, const res::Bundle* module, const std::vector<std::string>* args, int id,
                   uint16_t language, const std::string& caption, unsigned flags, unsigned type) {
  auto s = TSDKLoadString(module, id);
  // With no text for the id, no box is shown and 0 is returned.
  if (!s) return 0;
  return TSDKStringBox(window, *s, args, language, caption, flags, type);
}

int TSDKStringIdBox(void* window, const res::Bundle* module, const std::vector<std::string>* args, int id,
                    uint16_t language, const std::string& caption, unsigned flags, unsigned type) {
  return TSDKMessageBox(window, module, args, id, language, caption, flags, type);
}

// Shows the code as it stands now, so nothing that sets the last error may run between the failure
// and this call.
int TSDKLastErrorBox(void* window, uint16_t language, const std::string& caption, unsigned flags, unsigned type) {
  return TSDKStringBox(window, TSDKLastErrorText(), nullptr, language, caption, flags, type);
}

void TSDKPLastError(std::FILE* out, uint16_t language, unsigned flags) {
  (void)language;
  (void)flags;
  std::fprintf(out ? out : stderr, "%s\n", TSDKLastErrorText().c_str());
}

// --- profiles, folders and names --------------------------------------------------
namespace {
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // Blank text must be caught here, because the length calculation below needs valid positions.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
// Reads the file anew on each call and collects the pairs of every section with this name, in file
// order. Only a file that cannot be opened gives no value; a missing section gives an empty list,
// and the callers decide what that means.
std::optional<std::vector<std::pair<std::string, std::string>>> profile_section(const std::string& section,
                                                                                const std::string& file) {
  std::ifstream f(file);
  if (!f) {
    TSDKSetLastError(kErrorFileNotFound);
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> out;
  bool in = false;
  for (std::string line; std::getline(f, line);) {
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      in = name.size() == section.size() &&
           std::equal(name.begin(), name.end(), section.begin(), [](char a, char b) {
             // std::tolower is undefined for negative values, which a plain char above 127 can be,
             // hence the casts.
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
      continue;
    }
    size_t eq = line.find('=');
    // Splits at the first "=", so "a = b=c" gives the key "a" and the value "b=c". Lines without
    // "=" are ignored.
    if (in && eq != std::string::npos) out.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  return out;
}
}  // namespace

std::optional<std::vector<std::string>> TSDKGetPrivateProfileSec(const std::string& section, const std::string& file,
                                                                 size_t* size) {
  auto s = profile_section(section, file);
  if (!s) return std::nullopt;
  if (s->empty()) {
    TSDKSetLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  std::vector<std::string> out;
  size_t n = 0;
  for (auto& kv : *s) {
    out.push_back(kv.first + "=" + kv.second);
    n += out.back().size() + 1;
  }
  // An empty entry closes the list, so callers walking it must stop there. The size counts a null
  // after each entry and one at the end: "a=1" and "b=22" give 4 + 5 + 1 = 10.
  out.emplace_back();
  if (size) *size = n + 1;
  return out;
}

std::optional<std::string> TSDKGetPrivateProfileStr(const std::string& section, const std::string& key,
                                                    const std::string& file, size_t* size) {
  auto s = profile_section(section, file);
  if (!s) return std::nullopt;
  for (auto& kv : *s) {
    if (kv.first.size() != key.size() ||
        !std::equal(kv.first.begin(), kv.first.end(), key.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      continue;
    // An empty value counts as missing, and the search ends here even if the key appears again
    // further down.
    if (kv.second.empty()) break;
    if (size) *size = kv.second.size() + 1;
    return kv.second;
  }
  TSDKSetLastError(kErrorInvalidParameter);
  return std::nullopt;
}

// Asks Linux for the running program's own path; the result is empty if the link cannot be read.
std::string TSDKGetModuleFileName() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string TSDKGetCurrentDirectory() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// Every folder returned ends in "/" unless its base is empty: with an empty prefix, kind 2 is
// empty and kind 1 is the relative "lib/".
std::optional<std::string> TSDKGetDirectory(int kind, const std::string& prefix) {
  switch (kind) {
    case 0: return TSDKAppendSeparatorA(TSDKGetCurrentDirectory(), '/');
    case 1: return TSDKAppendSeparatorA(prefix, '/') + "lib/";
    case 2: return TSDKAppendSeparatorA(prefix, '/');
    default:
      TSDKSetLastError(kErrorInvalidParameter);
      return std::nullopt;
  }
}

std::string TSDKGetFullPathName(const std::string& name, size_t* file_part) {
  // Works on the text alone: the name need not exist and links are not resolved, so /a/link/../b
  // becomes /a/b wherever the link points.
  std::filesystem::path p = std::filesystem::absolute(name).lexically_normal();
  std::string s = p.string();
  if (file_part) {
    size_t slash = s.rfind('/');
    *file_part = slash == std::string::npos ? 0 : slash + 1;
  }
  return s;
}

std::string TSDKGetTempPath() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one. Whether the folder exists is not checked.
  return TSDKAppendSeparatorA(t && *t ? t : "/tmp", '/');
}

std::string TSDKGetShortPathName(const std::string& path) { return path; }

// The child array holds x, y, width and height, and only the position is changed. A 400 by 200
// child in an 800 by 600 parent goes to 200, 200; one larger than its parent is held at 0 so that
// its top left corner stays visible. Returns 1 only if the position changed.
int TSDKCenterWindow(int parent_width, int parent_height, int child[4]) {
  int x = std::max(0, (parent_width - child[2]) / 2);
  int y = std::max(0, (parent_height - child[3]) / 2);
  bool moved = x != child[0] || y != child[1];
  child[0] = x;
  child[1] = y;
  return moved ? 1 : 0;
}

}  // namespace quandor::tsdk
