/*
 * Provides the services an installation script runs on: symbols, the parsed setup.inf, the copy
 * list with its costing, dialogs, and a journal that can undo what was done. ReadInfFile fills
 * g_inf, AddSectionFilesToCopyList turns its sections into copy items, GetCopyListCost weighs
 * them, and CopyFilesInCopyList carries them out through a Journal. The caller then ends with
 * commit, which gives up the backups, or with rollback, which undoes the entries newest first and
 * deletes files only where the PathFence permits. Symbols, script, copy list and drive table are
 * file-wide state without locks, so calls share one installation and must not run in parallel.
 */
#include "platform/setup/toolkit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sys/files.h"

namespace fs = std::filesystem;

namespace quandor::setup {

// --- symbols ----------------------------------------------------------------
namespace {
// The one table behind scalars and lists, built on first use so that static initialisation order
// does not matter. A scalar is a list of one item: SetSymbolValue on a list's name replaces the
// whole list, and GetSymbolValue on a list gives its first item.
std::map<std::string, std::vector<std::string>>& symbols() {
  static std::map<std::string, std::vector<std::string>> s;
  return s;
}
}  // namespace

void SetSymbolValue(const std::string& name, const std::string& value) { symbols()[name] = {value}; }
std::string GetSymbolValue(const std::string& name) {
  auto it = symbols().find(name);
  return it == symbols().end() || it->second.empty() ? std::string() : it->second.front();
}
void FRemoveSymbol(const std::string& name) { symbols().erase(name); }
void AddListItem(const std::string& name, const std::string& value) { symbols()[name].push_back(value); }
// Positions count from 1. An unknown name or a position outside the list gives an empty string,
// which a caller cannot tell from an item that is empty.
std::string GetListItem(const std::string& name, int n) {
  auto it = symbols().find(name);
  if (it == symbols().end() || n < 1 || static_cast<size_t>(n) > it->second.size()) return {};
  return it->second[static_cast<size_t>(n - 1)];
}
// Never lengthens the list: a position that does not exist yet gives false and changes nothing.
bool ReplaceListItem(const std::string& name, int n, const std::string& value) {
  auto it = symbols().find(name);
  if (it == symbols().end() || n < 1 || static_cast<size_t>(n) > it->second.size()) return false;
  it->second[static_cast<size_t>(n - 1)] = value;
  return true;
}
int GetListLength(const std::string& name) {
  auto it = symbols().find(name);
  return it == symbols().end() ? 0 : static_cast<int>(it->second.size());
}
void ResetSymbols() { symbols().clear(); }

// --- setup.inf ---------------------------------------------------------------
namespace {
InfFile g_inf;

// Accepts "." alone or a relative path whose parts are all real names. "a/../b", "a//b" and
// "a/./b" are refused, while one trailing slash as in "a/b/" passes because getline yields no
// empty part after it.
bool safe_relative(const std::string& p) {
  if (p.empty() || p[0] == '/') return false;
  std::stringstream ss(p);
  std::string part;
  while (std::getline(ss, part, '/'))
    if (part.empty() || part == ".." || (part == "." && p != ".")) return false;
  for (unsigned char c : p)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}
}  // namespace

// Parses into a local InfFile and moves it to `out` only after the last line, so a script with an
// error leaves `out` as it was.
bool ParseInfText(const std::string& text, InfFile& out, std::string& error) {
  InfFile inf;
  std::string section;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    // Trims blanks at both ends. For "  a b " the first non-blank is at 2 and the last at 4, so 4
    // - 2 + 1 = 3 characters remain: "a b". The check above has already ruled out a line with no
    // such character.
    line = line.substr(b, line.find_last_not_of(" \t") - b + 1);
    auto bad = [&](const std::string& why) {
      error = "setup.inf line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) return bad("a section header needs a name in brackets");
      section = line.substr(1, line.size() - 2);
      // Indexing creates the section even when no entry follows, so an empty section still counts
      // as found later. A repeated header continues the section of that name.
      inf.sections[section];
      continue;
    }
    if (section.empty()) return bad("an entry outside any section");
    // Words are split at white space with no quoting, so a name or path in the script cannot
    // contain a blank.
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string s; ls >> s;) w.push_back(s);
    InfEntry e;
    // It takes four words to make a link entry. "link a b" has three and is read as an ordinary
    // file: source "link", subfolder "a", name "b".
    if (w.size() == 4 && w[0] == "link") {
      e.link = true;
      e.name = w[1];
      e.source = w[2];
      e.subfolder = w[3];
      if (e.name.find('/') != std::string::npos || !safe_relative(e.name) || !safe_relative(e.source))
        return bad("a link needs a plain name and a relative target");
    } else if (w.size() == 2 || w.size() == 3) {
      e.source = w[0];
      e.subfolder = w[1];
      // Without a third word the file keeps the last part of its source, so "bin/tool" is
      // installed as "tool".
      e.name = w.size() == 3 ? w[2] : fs::path(e.source).filename().string();
      if (e.name.find('/') != std::string::npos || !safe_relative(e.name)) return bad("the name must be a plain file name");
      if (!safe_relative(e.source) || e.source == ".") return bad("the source must be a relative file name");
    } else {
      return bad("expected \"SOURCE SUBFOLDER [NAME]\" or \"link NAME TARGET SUBFOLDER\"");
    }
    if (!safe_relative(e.subfolder)) return bad("the destination subfolder must be relative");
    inf.sections[section].push_back(e);
  }
  out = std::move(inf);
  return true;
}

// Reads the whole file before checking its size; up to 1 << 20 = 1048576 bytes are accepted. On
// any failure g_inf keeps the script that was read before.
bool ReadInfFile(const std::string& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  if (ss.str().size() > (1u << 20)) {
    error = path + " is too large for an installation script";
    return false;
  }
  return ParseInfText(ss.str(), g_inf, error);
}
const InfFile& CurrentInf() { return g_inf; }

// --- seams ------------------------------------------------------------------
namespace seam {
namespace {
// Operation numbers start at 1, so 0 in g_fail_at or g_kill_at means that nothing is set to
// happen.
long g_fail_at = 0, g_kill_at = 0, g_count = 0;
std::optional<uint64_t> g_free;
// The type lets request_stop be called from a signal handler.
volatile sig_atomic_t g_stop = 0;
}  // namespace
void fail_operation_at(long n) { g_fail_at = n; }
void kill_at_operation(long n) { g_kill_at = n; }
void set_free_bytes(std::optional<uint64_t> bytes) { g_free = bytes; }
// The journal asks this before its steps that change the disk or registry; false means the step
// must not be done. With fail_operation_at(3) the third call alone is refused and the fourth
// passes again, whereas a requested stop refuses each later call until reset. SIGKILL cannot be
// caught, so no cleanup runs after it.
bool tick() {
  ++g_count;
  if (g_kill_at && g_count == g_kill_at) raise(SIGKILL);
  if (g_stop) return false;
  return !(g_fail_at && g_count == g_fail_at);
}
long operations() { return g_count; }
void reset() {
  g_fail_at = g_kill_at = g_count = 0;
  g_free.reset();
  g_stop = 0;
}
void request_stop() { g_stop = 1; }
bool stop_requested() { return g_stop != 0; }
std::optional<uint64_t> free_override() { return g_free; }
}  // namespace seam

// --- the removal fence ----------------------------------------------------------
namespace {
// The parts of an absolute path; false for a relative path or one with a
// "." or ".." part or a control character. Repeated and trailing slashes
// are dropped.
bool split_plain(const std::string& path, std::vector<std::string>& parts, std::string* why) {
  parts.clear();
  auto bad = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (path.empty() || path[0] != '/') return bad("\"" + path + "\" is not an absolute path");
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return bad("\"" + path + "\" holds a control character");
  std::stringstream ss(path);
  for (std::string p; std::getline(ss, p, '/');) {
    if (p.empty()) continue;
    if (p == "." || p == "..") return bad("\"" + path + "\" climbs with \"" + p + "\"");
    parts.push_back(p);
  }
  return true;
}

// Joins the first `n` parts: "opt" and "app" with n = 1 give "/opt", and n = 0 gives "/". `n` must
// not exceed the number of parts.
std::string join_parts(const std::vector<std::string>& parts, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "/" + parts[i];
  return out.empty() ? "/" : out;
}

// Compares whole parts, so "/opt/app" is a prefix of "/opt/app/bin" but not of "/opt/application".
// Equal paths also count as a prefix.
bool starts_with_parts(const std::vector<std::string>& path, const std::vector<std::string>& root) {
  if (root.size() > path.size()) return false;
  return std::equal(root.begin(), root.end(), path.begin());
}

using Fd = sys::UniqueFd;

PathFence::Result refused(const std::string& why) { return {PathFence::Outcome::kRefused, 0, why}; }
PathFence::Result failed(int error, const std::string& what) {
  return {PathFence::Outcome::kFailed, error, what + ": " + std::strerror(error)};
}

// Opens the folder parts[0..n) starting at the folder `first` parts long,
// which is opened as it is; every later part is opened without following a
// symbolic link. On failure `out` holds the outcome.
bool open_folder(const std::vector<std::string>& parts, size_t first, size_t n, Fd& fd, PathFence::Result& out) {
  const std::string start = join_parts(parts, first);
  fd = Fd(::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    out = errno == ENOENT ? PathFence::Result{PathFence::Outcome::kMissing, ENOENT, ""}
                          : failed(errno, "cannot open the folder " + start);
    return false;
  }
  for (size_t i = first; i < n; ++i) {
    // Each part is looked up in the folder already held open, not by its full path. Renaming a
    // parent or swapping it for a link during the walk therefore cannot lead the rest of the walk
    // elsewhere.
    Fd next(::openat(fd.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      // Saved at once, because building the message or the fstatat call below may change errno.
      const int e = errno;
      const std::string here = join_parts(parts, i + 1);
      if (e == ENOENT) {
        out = {PathFence::Outcome::kMissing, ENOENT, ""};
      } else if (e == ELOOP || e == ENOTDIR) {
        // With O_DIRECTORY and O_NOFOLLOW a symbolic link can be reported as ENOTDIR, just like a
        // plain file, so the error code alone does not tell the two apart.
        struct stat st;
        const bool link = fstatat(fd.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        // Below a file nothing can lie: only a link is refused.
        out = link ? refused("a symbolic link stands in place of the folder " + here)
                   : PathFence::Result{PathFence::Outcome::kMissing, ENOTDIR, ""};
      } else {
        out = failed(e, "cannot open the folder " + here);
      }
      return false;
    }
    fd = std::move(next);
  }
  return true;
}
}  // namespace

// Permits what lies below `folder`; empty `names` permits every name there. A folder that is not
// plain is ignored, so it permits nothing. `base` counts the leading parts that are opened as they
// are, links included: "/srv/data/app" with base "/srv" gives 1, and without a usable base it
// gives 3, the folder's full length.
void PathFence::allow(const std::string& folder, std::vector<std::string> names, const std::string& base) {
  Root r;
  if (!split_plain(folder, r.parts, nullptr) || r.parts.empty()) return;   // never the whole tree
  r.names = std::move(names);
  r.base = r.parts.size();
  std::vector<std::string> b;
  if (!base.empty() && split_plain(base, b, nullptr) && !b.empty() && starts_with_parts(r.parts, b)) r.base = b.size();
  roots_.push_back(std::move(r));
}

// Permits removing the folder itself and the folders above it, but nothing inside it: root_of
// skips roots whose `inside` is false.
void PathFence::allow_made_folder(const std::string& folder) {
  Root r;
  if (!split_plain(folder, r.parts, nullptr) || r.parts.empty()) return;
  r.inside = false;
  r.base = r.parts.size();
  roots_.push_back(std::move(r));
}

// Finds the root that `parts` lies strictly below; the root folder itself does not match. Only the
// first part under the root is compared, and each allowed name works as a prefix: "tool" covers
// "tool", "tool.deliver-old" and anything under a folder "tool". This is how backups and
// temporaries beside a target are covered too.
const PathFence::Root* PathFence::root_of(const std::vector<std::string>& parts, std::string* why) const {
  const Root* inside = nullptr;
  for (const Root& r : roots_) {
    if (!r.inside || parts.size() <= r.parts.size() || !starts_with_parts(parts, r.parts)) continue;
    // Remembered only for the message: the path lies in a known folder but its name matched
    // nothing there. The search goes on, since a later root may still allow it.
    inside = &r;
    const std::string& name = parts[r.parts.size()];
    if (r.names.empty()) return &r;
    for (const auto& n : r.names)
      if (name.compare(0, n.size(), n) == 0) return &r;
  }
  if (why) {
    const std::string p = join_parts(parts, parts.size());
    *why = inside ? p + " is not a name the installation gives in " + join_parts(inside->parts, inside->parts.size())
                  : p + " lies outside the installation's folders";
  }
  return nullptr;
}

size_t PathFence::base_for(const std::vector<std::string>& parts) const {
  // Inside a fence folder: from its base. A fence folder itself or a folder
  // between it and its base: from that base too. Above every base: from
  // the parent, opened as it is.
  if (const Root* r = root_of(parts, nullptr)) return r->base;
  // Needs at least one part, so callers turn away "/" first. For "/srv/data/app" as a root with
  // base 1, this starts at 2 and the loop lowers it to 1: "/srv" is opened as it is and "data"
  // without following a link.
  size_t best = parts.size() - 1;
  for (const Root& r : roots_)
    if (starts_with_parts(r.parts, parts) && parts.size() > r.base) best = std::min(best, r.base);
  return best;
}

bool PathFence::permits(const std::string& path, std::string* why) const {
  std::vector<std::string> parts;
  if (!split_plain(path, parts, why)) return false;
  return root_of(parts, why) != nullptr;
}

// Wider than permits: it also accepts the fence folders and their ancestors, because make_dirs may
// have had to create those to reach the installation folder.
bool PathFence::permits_folder(const std::string& folder, std::string* why) const {
  std::vector<std::string> parts;
  if (!split_plain(folder, parts, why)) return false;
  if (parts.empty()) {
    if (why) *why = "the root folder is never removed";
    return false;
  }
  // A fence folder or one of its ancestors: made on the way.
  for (const Root& r : roots_)
    if (starts_with_parts(r.parts, parts)) return true;
  return root_of(parts, why) != nullptr;
}

// Opens the parent through the fence and unlinks the last part relative to it. A symbolic link at
// `path` is removed itself, its target stays, and a folder is not removed by this call. A file
// already gone gives kMissing, so an undo can be repeated.
PathFence::Result PathFence::remove_file(const std::string& path) const {
  std::vector<std::string> parts;
  std::string why;
  if (!split_plain(path, parts, &why)) return refused(why);
  if (!root_of(parts, &why)) return refused(why);
  Fd fd;
  Result out;
  if (!open_folder(parts, base_for(parts), parts.size() - 1, fd, out)) return out;
  if (::unlinkat(fd.get(), parts.back().c_str(), 0) != 0) {
    if (errno == ENOENT) return {Outcome::kMissing, ENOENT, ""};
    return failed(errno, "cannot delete " + path);
  }
  return {};
}

PathFence::Result PathFence::remove_folder(const std::string& folder) const {
  std::vector<std::string> parts;
  std::string why;
  if (!permits_folder(folder, &why)) return refused(why);
  // Cannot fail here: permits_folder has split the same text and refused "/", so `parts` has a
  // last element for the lines below.
  split_plain(folder, parts, nullptr);
  Fd fd;
  Result out;
  if (!open_folder(parts, base_for(parts), parts.size() - 1, fd, out)) return out;
  const char* name = parts.back().c_str();
  // Takes only an empty folder. One that still holds something, for instance a user's own files,
  // stays where it is and the call reports a failure.
  if (::unlinkat(fd.get(), name, AT_REMOVEDIR) == 0) return {};
  const int e = errno;
  if (e == ENOENT) return {Outcome::kMissing, ENOENT, ""};
  struct stat st;
  // A link now stands where the folder was recorded. The link alone is deleted; the folder it
  // points to and its contents are not touched.
  if (e == ENOTDIR && fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    if (::unlinkat(fd.get(), name, 0) == 0) return {};
    return failed(errno, "cannot delete the link " + folder);
  }
  // POSIX allows either code for a folder that is not empty; folding them into ENOTEMPTY leaves
  // callers one code to test.
  if (e == EEXIST) return failed(ENOTEMPTY, "cannot delete the folder " + folder);
  return failed(e, "cannot delete the folder " + folder);
}

// Renames the backup over `path`, replacing whatever stands there in one step. Both names must be
// permitted. A backup that was journalled but never made gives kMissing and leaves `path` alone.
PathFence::Result PathFence::restore(const std::string& backup, const std::string& path) const {
  std::vector<std::string> parts, bparts;
  std::string why;
  if (!split_plain(path, parts, &why) || !split_plain(backup, bparts, &why)) return refused(why);
  if (!root_of(parts, &why) || !root_of(bparts, &why)) return refused(why);
  // The sizes are compared first because std::equal reads as many parts of the backup as `path`
  // has. Only the last part may differ, which lets one open folder serve both names in the rename.
  if (bparts.size() != parts.size() || !std::equal(parts.begin(), parts.end() - 1, bparts.begin()))
    return refused(backup + " does not lie beside " + path);
  Fd fd;
  Result out;
  if (!open_folder(parts, base_for(parts), parts.size() - 1, fd, out)) return out;
  if (::renameat(fd.get(), bparts.back().c_str(), fd.get(), parts.back().c_str()) != 0) {
    if (errno == ENOENT) return {Outcome::kMissing, ENOENT, ""};
    return failed(errno, "cannot restore " + path);
  }
  return {};
}

// --- journal ----------------------------------------------------------------
namespace {
// Tabs separate fields and line ends separate entries, so both are written as % and two hex
// digits, and % itself as well to keep the text reversible: "50%" becomes "50%25" and a tab "%09".
std::string escape(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
      o += b;
    } else {
      o.push_back(c);
    }
  }
  return o;
}
// Reverses escape. A % without two hex digits after it is kept as it stands, so text that was
// never escaped does not fail.
std::string unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      o.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      o.push_back(s[i]);
    }
  }
  return o;
}
// Writes one line such as "file", "P", "/opt/a", separated by tabs. The kind is not escaped and so
// must be a word without tabs or line ends.
std::string format_entry(const JournalEntry& e) {
  std::string line = e.kind + "\t" + (e.shared ? "S" : "P");
  for (const auto& f : e.fields) line += "\t" + escape(f);
  return line + "\n";
}
// write may take only part of the data or be interrupted by a signal, so the loop goes on from
// `off` until everything is handed over. On false, errno still holds the reason.
bool write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}
// Syncing a file does not make its name durable; a created or renamed entry needs its folder
// synced as well. This is best effort: a failure is not reported.
void sync_dir_of(const std::string& path) {
  int d = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (d >= 0) {
    fsync(d);
    ::close(d);
  }
}
}  // namespace

std::string hive_name(reg::Hive hive) { return hive == reg::Hive::LocalMachine ? "HKLM" : "HKCU"; }
std::optional<reg::Hive> hive_from_name(const std::string& name) {
  if (name == "HKLM") return reg::Hive::LocalMachine;
  if (name == "HKCU") return reg::Hive::CurrentUser;
  return std::nullopt;
}
// The type in decimal, a colon, then two hex digits a byte: type 4 with the bytes 01 00 00 00
// gives "4:01000000". The colon is always there, so the text can never equal the "-" that
// set_reg_value writes for a value that did not exist.
std::string encode_value(const reg::Value& v) {
  std::string o = std::to_string(static_cast<uint32_t>(v.type)) + ":";
  char b[3];
  for (uint8_t c : v.data) {
    std::snprintf(b, sizeof b, "%02x", c);
    o += b;
  }
  return o;
}
// Gives no value for a missing colon, an odd number of digits, a character that is not a hex digit
// or a type other than 1, 3 and 4. Text such as "4:" is accepted and has no data.
std::optional<reg::Value> decode_value(const std::string& text) {
  size_t c = text.find(':');
  if (c == std::string::npos || (text.size() - c - 1) % 2) return std::nullopt;
  reg::Value v;
  int t = std::atoi(text.substr(0, c).c_str());
  if (t != 1 && t != 3 && t != 4) return std::nullopt;
  v.type = static_cast<reg::Type>(t);
  for (size_t i = c + 1; i + 1 < text.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
      return std::nullopt;
    v.data.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return v;
}

// An empty path keeps the entries in memory only: rollback still works in this run, but nothing is
// left to undo from after a kill.
bool Journal::open(const std::string& path, std::string& error) {
  path_ = path;
  entries_.clear();
  if (path.empty()) return true;
  // O_EXCL makes this fail when the file exists, so a journal left by another run is not
  // overwritten and its entries are not lost.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = "cannot create the journal " + path + ": " + std::strerror(errno);
    return false;
  }
  sync_dir_of(path);
  return true;
}

// Returns false and leaves `out` alone only when the file cannot be opened. Lines are split at raw
// tabs before unescaping, so a tab inside a field, stored as "%09", does not split it.
bool Journal::read(const std::string& path, std::vector<JournalEntry>& out) {
  std::ifstream f(path);
  if (!f) return false;
  out.clear();
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
      size_t t = line.find('\t', start);
      parts.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
      if (t == std::string::npos) break;
      start = t + 1;
    }
    if (parts.size() < 2 || (parts[1] != "P" && parts[1] != "S")) continue;  // torn last line
    JournalEntry e;
    e.kind = parts[0];
    e.shared = parts[1] == "S";
    for (size_t i = 2; i < parts.size(); ++i) e.fields.push_back(unescape(parts[i]));
    out.push_back(std::move(e));
  }
  return true;
}

// Returns true only once the entry is on disk, synced, when there is a journal file. Callers
// append before they make a change, so a kill at any moment leaves at most a note for something
// not done, never a change without a note. While set_shared is on, every entry is marked shared.
bool Journal::append(JournalEntry e) {
  e.shared = e.shared || shared_;
  if (fd_ >= 0) {
    if (!write_all(fd_, format_entry(e)) || fsync(fd_) != 0) {
      error_ = std::string("cannot write the journal: ") + std::strerror(errno);
      return false;
    }
  }
  entries_.push_back(std::move(e));
  return true;
}

// Climbs from the folder to the first ancestor that exists, then creates the missing ones from the
// outermost in. With only "/opt" present, "/opt/a/b" collects "/opt/a/b" and "/opt/a" and makes
// them in reverse. Folders that already exist get no entry, so a rollback does not try to remove
// them.
bool Journal::make_dirs(const std::string& folder) {
  std::vector<fs::path> missing;
  std::error_code ec;
  fs::path start = fs::path(folder).lexically_normal();
  // A path with a trailing slash has no last name; its parent_path is the same folder without the
  // slash. Otherwise that folder would be listed twice.
  if (!start.has_filename()) start = start.parent_path();
  for (fs::path p = start; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    // symlink_status looks at the link itself, so a link whose target is missing counts as
    // existing.
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!seam::tick()) {
      error_ = "cannot create the folder " + it->string() + ": the operation was refused";
      return false;
    }
    // Journal first: a kill between the two leaves a note for a folder that
    // may not exist, which the rollback skips.
    if (!append({"dir", false, {it->string()}})) return false;
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
      error_ = "cannot create the folder " + it->string() + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// On failure the entries already appended stay, and the caller is expected to roll back; undoing a
// file that was never made is harmless because it is just missing. A call uses two ticks of its
// own, one before anything is written and one before the file is put in place, besides those of
// make_dirs.
bool Journal::write_file(const std::string& to, const std::string& content, unsigned mode) {
  if (!make_dirs(fs::path(to).parent_path().string())) return false;
  if (!seam::tick()) {
    error_ = "cannot write " + to + ": the operation was refused";
    return false;
  }
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(to, ec));
  std::string backup;
  if (existed) {
    backup = to + ".deliver-old";
    // Takes the first free name, ".deliver-old", then ".deliver-old1", ".deliver-old2" and so on,
    // so that an older backup is not overwritten. The chosen name is journalled because the
    // rollback cannot work it out again.
    for (int i = 1; fs::exists(fs::symlink_status(backup, ec)); ++i) backup = to + ".deliver-old" + std::to_string(i);
    if (!append({"repl", false, {to, backup}})) return false;
  } else {
    if (!append({"file", false, {to}})) return false;
  }
  // The new content goes to a temporary file beside the target and is
  // renamed over it, so the target is never half written. The temporary is
  // journalled before it is made: a run killed while writing it (a large
  // program being copied) leaves a file that the rollback knows to remove,
  // so the folders around it empty and go too.
  std::string temp = to + ".deliver-new";
  for (int i = 1; fs::exists(fs::symlink_status(temp, ec)); ++i) temp = to + ".deliver-new" + std::to_string(i);
  if (!append({"temp", false, {temp}})) return false;
  // Only the owner can read the file while it is incomplete. fchmod then sets the final mode,
  // which unlike a mode given to open is not reduced by the umask.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = "cannot write " + to + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write_all(fd, content) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // close and unlink may change errno, so the reason is kept here, and the steps below store
  // theirs in the same variable through the comma expression, whose value is false.
  int err = errno;
  ::close(fd);
  // Written but not yet in place: a kill here is a kill while copying.
  if (ok && !seam::tick()) {
    ::unlink(temp.c_str());
    error_ = "cannot write " + to + ": the operation was refused";
    return false;
  }
  // A hard link keeps the old content under the backup name while the target stays in place, so
  // there is no moment at which the target is missing. Moving the old file away first would leave
  // such a gap until the rename.
  if (ok && existed) ok = ::link(to.c_str(), backup.c_str()) == 0 || (err = errno, false);
  if (ok) ok = ::rename(temp.c_str(), to.c_str()) == 0 || (err = errno, false);
  if (!ok) {
    ::unlink(temp.c_str());
    error_ = "cannot write " + to + ": " + std::strerror(err);
    return false;
  }
  sync_dir_of(to);
  return true;
}

// Reads the whole source into memory. stat follows links, so a linked source gives the content and
// mode of its target. The mask 0777 passes on the permission bits alone and drops set-user-id,
// set-group-id and sticky.
bool Journal::copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  struct stat st;
  if (!in || stat(from.c_str(), &st) != 0) {
    error_ = "cannot read " + from;
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return write_file(to, ss.str(), st.st_mode & 0777);
}

// The target is stored as text and need not exist yet; a relative one is resolved from the folder
// of the link.
bool Journal::make_link(const std::string& name, const std::string& target) {
  if (!make_dirs(fs::path(name).parent_path().string())) return false;
  if (!seam::tick()) {
    error_ = "cannot create the link " + name + ": the operation was refused";
    return false;
  }
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(name, ec))) {
    std::string backup = name + ".deliver-old";
    if (!append({"repl", false, {name, backup}})) return false;
    // symlink does not replace an existing name, so the old link has to be moved aside first. The
    // entry above lets a rollback move it back.
    if (::rename(name.c_str(), backup.c_str()) != 0) {
      error_ = "cannot replace the link " + name;
      return false;
    }
  } else {
    if (!append({"link", false, {name}})) return false;
  }
  if (::symlink(target.c_str(), name.c_str()) != 0) {
    error_ = "cannot create the link " + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Walks the key one level at a time: for "A\B\C" it tries "A", "A\B" and "A\B\C". Levels that open
// are left out of the journal; each one created gets its own entry, so the rollback, going
// backwards, removes the deepest first.
bool Journal::ensure_key(reg::Hive hive, const std::string& key) {
  std::vector<std::string> parts;
  std::string path;
  std::stringstream ss(key);
  for (std::string p; std::getline(ss, p, '\\');) {
    path = path.empty() ? p : path + "\\" + p;
    reg::Key k;
    if (reg::Key::open(hive, path, k) == reg::kOk) continue;
    if (!seam::tick()) {
      error_ = "cannot create the registry key " + path + ": the operation was refused";
      return false;
    }
    // Must come before the key's entry: read backwards, the keys are then removed before the store
    // that holds them.
    if (!note_new_store(hive)) return false;
    if (!append({"key", false, {hive_name(hive), path}})) return false;
    if (const reg::Result r = reg::Key::create(hive, path, k); r != reg::kOk) {
      error_ = "cannot create the registry key " + path + " in " + reg::store_path(hive) + ": " + reg::result_text(r);
      return false;
    }
  }
  return true;
}

// Records the hive's store once if its file does not exist yet, since creating the first key
// brings it into being. Folders are noted before the store, outermost first, so the rollback meets
// the store first and then its folders from the inside out. Nothing is created here.
bool Journal::note_new_store(reg::Hive hive) {
  const std::string store = reg::store_path(hive);
  for (const auto& e : entries_)
    if (e.kind == "store" && e.fields.size() == 1 && e.fields[0] == hive_name(hive)) return true;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(store, ec))) return true;
  // The store and the folders made for it are shared: other products and
  // the program keep their records there too.
  std::vector<fs::path> missing;
  for (fs::path p = fs::path(store).parent_path(); !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (!append({"dir", true, {it->string()}})) return false;
  return append({"store", true, {hive_name(hive)}});
}

// Journals the value's earlier content before overwriting it. Writing the same value twice gives
// two entries; undone newest first, the last one applied restores what stood there before the
// first write.
bool Journal::set_reg_value(reg::Hive hive, const std::string& key, const std::string& name,
                            const reg::Value& value) {
  if (!ensure_key(hive, key)) return false;
  if (!seam::tick()) {
    error_ = "cannot write the registry value " + key + "\\" + name + ": the operation was refused";
    return false;
  }
  reg::Key k;
  reg::Key::open(hive, key, k);
  reg::Value old;
  std::string old_text = k.query(name, old) == reg::kOk ? encode_value(old) : "-";
  if (!append({"val", false, {hive_name(hive), key, name, old_text}})) return false;
  if (const reg::Result r = k.set(name, value); r != reg::kOk) {
    error_ = "cannot write the registry value " + key + "\\" + name + " in " + reg::store_path(hive) + ": " +
             reg::result_text(r);
    return false;
  }
  return true;
}

// Changes nothing on disk besides the journal. Tabs in the text are escaped as part of the field,
// so a note can carry its own tab-separated parts, as recorded_scope expects.
bool Journal::note(const std::string& text) { return append({"note", false, {text}}); }

// Records a folder without creating it, so that a rollback or removal tries to remove it too.
bool Journal::record_dir(const std::string& folder, bool shared) {
  return append({"dir", shared, {folder}});
}

// Moves the file to a backup instead of deleting it, so a rollback can bring it back. The content
// goes for good only when commit unlinks the backup.
bool Journal::remove_file(const std::string& path) {
  if (!seam::tick()) {
    error_ = "cannot remove " + path + ": the operation was refused";
    return false;
  }
  std::string backup = path + ".deliver-old";
  if (!append({"repl", false, {path, backup}})) return false;
  if (::rename(path.c_str(), backup.c_str()) != 0) {
    error_ = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Goes from the newest entry to the oldest, so files leave before their folders and keys before
// their store. The undo does not stop at a problem: refusals are collected in `refused`, while
// missing things and other failures pass without a report. Entries of an unknown kind or with the
// wrong number of fields are skipped.
void Journal::rollback_entries(const std::vector<JournalEntry>& entries, const std::string& journal,
                               const PathFence& fence, std::vector<std::string>* refused) {
  auto note = [&](const PathFence::Result& r) {
    if (r.outcome == PathFence::Outcome::kRefused && refused) refused->push_back(r.why);
  };
  // Folders holding the journal itself go last, after the journal.
  std::vector<std::string> deferred;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const JournalEntry& e = *it;
    const auto& f = e.fields;
    if (e.kind == "dir" && f.size() == 1) {
      // rfind from position 0 is a test for a prefix. With the journal at "/opt/app/j", the entry
      // "/opt/app" is put off, because the folder cannot be empty while the journal lies in it.
      if (!journal.empty() && journal.rfind(f[0] + "/", 0) == 0) deferred.push_back(f[0]);
      else note(fence.remove_folder(f[0]));
    } else if ((e.kind == "file" || e.kind == "link" || e.kind == "temp") && f.size() == 1) {
      note(fence.remove_file(f[0]));
    } else if (e.kind == "repl" && f.size() == 2) {
      note(fence.restore(f[1], f[0]));
    } else if (e.kind == "key" && f.size() == 2) {
      auto hive = hive_from_name(f[0]);
      reg::Key k;
      std::vector<std::string> subs, vals;
      // The key goes only when it has neither subkeys nor values left, so one that another program
      // has since written to is kept.
      if (hive && reg::Key::open(*hive, f[1], k) == reg::kOk && k.subkey_names(subs) == reg::kOk &&
          k.value_names(vals) == reg::kOk && subs.empty() && vals.empty())
        reg::Key::remove(*hive, f[1]);
    } else if (e.kind == "val" && f.size() == 4) {
      auto hive = hive_from_name(f[0]);
      reg::Key k;
      if (!hive || reg::Key::open(*hive, f[1], k) != reg::kOk) continue;
      if (f[3] == "-") {
        k.remove_value(f[2]);
      } else if (auto v = decode_value(f[3])) {
        k.set(f[2], *v);
      }
    } else if (e.kind == "store" && f.size() == 1) {
      if (auto hive = hive_from_name(f[0])) reg::remove_empty_store(*hive);
    }
  }
  // Removed only after the entries are undone: a rollback that is killed halfway still finds the
  // journal and can be run again. The deferred folders were collected innermost first, which is
  // the order in which they can become empty.
  if (!journal.empty()) ::unlink(journal.c_str());
  for (const auto& d : deferred) note(fence.remove_folder(d));
}

// Looks for the first note of exactly five parts that begins with "scope" and then "user" or
// "system", and returns the four parts after "scope". Without such a note the result is empty.
std::vector<std::string> Journal::recorded_scope(const std::vector<JournalEntry>& entries) {
  for (const auto& e : entries) {
    if (e.kind != "note" || e.fields.empty()) continue;
    std::vector<std::string> parts;
    std::stringstream ss(e.fields[0]);
    for (std::string p; std::getline(ss, p, '\t');) parts.push_back(p);
    if (parts.size() == 5 && parts[0] == "scope" && (parts[1] == "user" || parts[1] == "system"))
      return {parts.begin() + 1, parts.end()};
  }
  return {};
}

// Writes a new file and renames it over `path`, so a reader or a kill finds either the old list or
// the new one, whole. A leftover ".new" file is unlinked first because O_EXCL would otherwise
// refuse to create it.
bool Journal::save(const std::string& path, const std::vector<JournalEntry>& entries, std::string& error) {
  std::string text;
  for (const auto& e : entries) text += format_entry(e);
  const std::string temp = path + ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write_all(fd, text) && fsync(fd) == 0;
  int err = errno;
  if (fd >= 0) ::close(fd);
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0 || (err = errno, false);
  if (!ok) {
    ::unlink(temp.c_str());
    error = "cannot write " + path + ": " + std::strerror(err);
    return false;
  }
  sync_dir_of(path);
  return true;
}

// Closes the journal before rollback_entries deletes it. The entries are cleared afterwards, so a
// second call has none left to undo.
void Journal::rollback(std::vector<std::string>* refused) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  rollback_entries(entries_, path_, fence_, refused);
  entries_.clear();
}

// Unlinking the backups comes first and cannot be taken back: from here on a rollback could no
// longer restore replaced files. An empty `manifest` deletes the journal; otherwise the journal
// file is renamed and becomes the manifest. A journal kept in memory has no file, so no manifest
// is written for it.
bool Journal::commit(const std::string& manifest) {
  for (const auto& e : entries_)
    if (e.kind == "repl" && e.fields.size() == 2) ::unlink(e.fields[1].c_str());
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (path_.empty()) return true;
  if (manifest.empty()) return ::unlink(path_.c_str()) == 0;
  // An installation over an earlier one keeps the earlier manifest's
  // entries first, so that the removal still knows what that one made.
  std::vector<JournalEntry> earlier;
  if (read(manifest, earlier) && !earlier.empty()) {
    std::string text;
    for (const auto& e : earlier) text += format_entry(e);
    for (const auto& e : entries_) text += format_entry(e);
    int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write_all(fd, text) && fsync(fd) == 0;
    ::close(fd);
    if (!ok) return false;
  }
  // When there was no earlier manifest the journal already holds every entry on disk, so the
  // rename is all that is needed.
  if (::rename(path_.c_str(), manifest.c_str()) != 0) return false;
  sync_dir_of(manifest);
  return true;
}

// --- copy list and costing -----------------------------------------------------
namespace {
std::vector<CopyItem> g_copy;
std::string g_prefix;
// A drive's number is its index plus 3.
std::vector<dev_t> g_devices;   // index 0 is drive C

// Climbs to the nearest folder that exists, since stat, statvfs and access need a real path and a
// destination is often not made yet. When nothing is left to climb to, as with an empty path, the
// answer is "/".
fs::path existing_ancestor(fs::path p) {
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec)) {
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  return p.empty() ? fs::path("/") : p;
}
}  // namespace

void ClearCopyList() { g_copy.clear(); }
const std::vector<CopyItem>& CopyList() { return g_copy; }

// Appends to the list, so several sections add up until ClearCopyList. False means the section is
// unknown; an empty section succeeds and adds nothing. With the destination "/opt/app", subfolder
// "bin" and name "tool" give "/opt/app/bin/tool", and the subfolder "." gives "/opt/app/tool".
bool AddSectionFilesToCopyList(const std::string& section, const std::string& source_folder,
                               const std::string& destination_folder, bool shared) {
  auto it = g_inf.sections.find(section);
  if (it == g_inf.sections.end()) return false;
  for (const auto& e : it->second) {
    fs::path d = fs::path(destination_folder);
    if (e.subfolder != ".") d /= e.subfolder;
    d /= e.name;
    g_copy.push_back({e, source_folder, d.lexically_normal().string(), shared});
  }
  return true;
}

// Starts the drive table afresh with the prefix's device as drive 3, so numbers handed out before
// no longer hold. Call it before DriveOfPath, or the first path asked about takes number 3
// instead.
void SetPrefixForDrives(const std::string& prefix) {
  g_prefix = prefix;
  g_devices.clear();
  struct stat st;
  if (stat(existing_ancestor(prefix).c_str(), &st) == 0) g_devices.push_back(st.st_dev);
}

// Gives each filesystem a drive number in the order it is first seen: the second device makes the
// table 2 long and gets 2 + 2 = 4. A path that cannot be examined counts as drive 3.
int DriveOfPath(const std::string& path) {
  struct stat st;
  if (stat(existing_ancestor(path).c_str(), &st) != 0) return 3;
  for (size_t i = 0; i < g_devices.size(); ++i)
    if (g_devices[i] == st.st_dev) return static_cast<int>(i) + 3;
  // 24 devices fill the numbers 3 to 26; any further one shares 26, so callers can index tables of
  // 26 entries.
  if (g_devices.size() >= 24) return 26;
  g_devices.push_back(st.st_dev);
  return static_cast<int>(g_devices.size()) + 2;
}

uint64_t GetFreeSpaceForPath(const std::string& path) {
  if (auto f = seam::free_override()) return *f;
  struct statvfs v;
  if (statvfs(existing_ancestor(path).c_str(), &v) != 0) return 0;
  // f_bavail is the space an ordinary user may take, without the blocks reserved for root, and it
  // is counted in units of f_frsize.
  return static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
}

uint64_t GetFreeSpaceForDrive(int drive) {
  if (auto f = seam::free_override()) return *f;
  size_t i = static_cast<size_t>(drive - 3);
  if (drive < 3 || i >= g_devices.size()) return 0;
  if (i == 0) return GetFreeSpaceForPath(g_prefix);
  return 0;
}

// Returns how many bytes are lacking over all drives, 0 when everything fits, and writes the 26
// needs to `needs_list`. Drive 3 is index 2 here and item 3 in both lists. The two lists must have
// different names, because the needs are cleared before the extras are read.
uint64_t GetCopyListCost(const std::string& extra_list, const std::string& needs_list) {
  std::vector<uint64_t> need(26, 0);
  std::vector<uint64_t> free_of(26, 0);
  std::vector<bool> seen(26, false);
  for (const auto& item : g_copy) {
    int d = DriveOfPath(item.destination);
    uint64_t size = 0;
    if (!item.entry.link) {
      struct stat st;
      if (stat((fs::path(item.source_folder) / item.entry.source).c_str(), &st) == 0)
        size = static_cast<uint64_t>(st.st_size);
    }
    // Whole blocks, as the filesystem allocates them.
    size = (size + 4095) / 4096 * 4096;
    need[static_cast<size_t>(d - 1)] += size;
    // Free space is asked once for each drive, at its first item.
    if (!seen[static_cast<size_t>(d - 1)]) {
      seen[static_cast<size_t>(d - 1)] = true;
      free_of[static_cast<size_t>(d - 1)] = GetFreeSpaceForPath(item.destination);
    }
  }
  // AddListItem appends, so without this a second costing would leave 52 items, with the old needs
  // in front.
  FRemoveSymbol(needs_list);
  uint64_t missing = 0;
  for (int i = 0; i < 26; ++i) {
    // A missing item is an empty string and reads as 0. The extra counts only on a drive that
    // receives data: 8192 needed plus 4096 extra with 10000 free gives 12288 and 2288 missing.
    uint64_t extra = std::strtoull(GetListItem(extra_list, i + 1).c_str(), nullptr, 10);
    uint64_t n = need[static_cast<size_t>(i)] + (need[static_cast<size_t>(i)] ? extra : 0);
    AddListItem(needs_list, std::to_string(n));
    if (seen[static_cast<size_t>(i)] && n > free_of[static_cast<size_t>(i)])
      missing += n - free_of[static_cast<size_t>(i)];
  }
  return missing;
}

// Stops at the first item that fails and leaves the journal as it is, so the rollback is up to the
// caller. `log` names only the items that were completed.
bool CopyFilesInCopyList(Journal& journal, std::string* log, std::string& error) {
  const bool was_shared = journal.shared();
  for (const auto& item : g_copy) {
    // An item can add the shared mark but not take it away from a journal that is shared as a
    // whole. Both ways out put the earlier setting back.
    journal.set_shared(was_shared || item.shared);
    bool ok;
    if (item.entry.link) ok = journal.make_link(item.destination, item.entry.source);
    else ok = journal.copy_file((fs::path(item.source_folder) / item.entry.source).string(), item.destination);
    if (!ok) {
      journal.set_shared(was_shared);
      error = journal.last_error();
      return false;
    }
    if (log) *log += item.destination + "\n";
  }
  journal.set_shared(was_shared);
  return true;
}

// --- folders ------------------------------------------------------------------------
bool DoesDirExist(const std::string& folder) {
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool DoesFileExist(const std::string& file) {
  struct stat st;
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// Judges the text alone and does not look at the disk. Repeated slashes are fine; a "." or ".."
// part, a control character or more than 4000 characters is not.
bool FValidDir(const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || folder.size() > 4000) return false;
  for (unsigned char c : folder)
    if (c < 0x20 || c == 0x7f) return false;
  std::stringstream ss(folder);
  for (std::string p; std::getline(ss, p, '/');)
    if (p == "." || p == "..") return false;
  return true;
}
bool IsDirWritable(const std::string& folder) {
  // Making an entry in a folder needs both write and search permission. For a folder that does not
  // exist yet the nearest existing ancestor decides, as the first missing folder would be made
  // there.
  return access(existing_ancestor(folder).c_str(), W_OK | X_OK) == 0;
}

// --- dialogs -------------------------------------------------------------------------
namespace {
ScriptedRunner g_default_runner;
DialogRunner* g_runner = nullptr;
bool g_silent = false;
}  // namespace

// An answer queued for this dialog id comes first and does not use up the common answers; next
// comes the common list in order, and then "CONTINUE". on_show runs before the answer is picked,
// so what it queues already counts for this dialog.
std::string ScriptedRunner::run(int id, const std::string& procedure) {
  (void)procedure;
  shown.push_back(id);
  if (on_show) on_show(id);
  auto it = per_dialog.find(id);
  if (it != per_dialog.end() && !it->second.empty()) {
    std::string w = it->second.front();
    it->second.erase(it->second.begin());
    return w;
  }
  if (next_ < answers_.size()) return answers_[next_++];
  return "CONTINUE";
}

// The runner is not owned and must outlive its use here. Null goes back to the default scripted
// runner.
void SetDialogRunner(DialogRunner* runner) { g_runner = runner; }
DialogRunner* GetDialogRunner() { return g_runner ? g_runner : &g_default_runner; }
std::string UIStartDlg(int id, const std::string& procedure, int help_id, const std::string& help_procedure) {
  (void)help_id;
  (void)help_procedure;
  return GetDialogRunner()->run(id, procedure);
}
void UIPop(int n) { GetDialogRunner()->pop(n); }
void UIPopAll() { GetDialogRunner()->pop_all(); }
// Adds the codes of the first two characters only: "CANCEL" gives 67 + 65 = 132 and "CONTINUE" 67
// + 79 = 146. Words that begin alike share a number, so "CHK1" to "CHK4" all give 139.
int WordSum(const std::string& word) {
  if (word.size() < 2) return word.empty() ? 0 : static_cast<unsigned char>(word[0]);
  return (static_cast<unsigned char>(word[0]) + static_cast<unsigned char>(word[1])) & 0xFFFF;
}
void SetSilentMode(bool silent) { g_silent = silent; }
bool SilentMode() { return g_silent; }

// --- frame, log, registry and restart services ----------------------------------------
namespace {
std::string g_log_file;
}  // namespace

int InitSetupToolkit(const std::string& command_line) {
  SetSymbolValue("STF_CMDLINE", command_line);
  return 1;
}
// Closes the dialogs only; symbols, copy list and parsed script keep their contents.
void EndSetupToolkit() {
  UIPopAll();
}
void SetBitmap(int id) { SetSymbolValue("STF_BITMAP", std::to_string(id)); }
void SetTitle(const std::string& title) { SetSymbolValue("STF_TITLE", title); }
void SetAbout(const std::string& line1, const std::string& line2) {
  SetSymbolValue("STF_ABOUT1", line1);
  SetSymbolValue("STF_ABOUT2", line2);
}
int FInitRegDb() { return 1; }
void TerminateRegDb() {}
void ShowWaitCursor() {}
void RestoreCursor() {}
// Only remembers the name; no file is opened or created by this call.
void OpenLogFile(const std::string& path) { g_log_file = path; }
void CloseLogFile() { g_log_file.clear(); }
std::string LogFileName() { return g_log_file; }

// Leaves no journal entry, unlike Journal::make_dirs, so a rollback does not remove what it makes.
// The answer comes from looking at the result, so a folder that was already there is a success.
int CreateDir(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return DoesDirExist(folder) ? 1 : 0;
}

std::string GetWindowsDir() { return g_prefix; }

// Takes the version from the file's name and never opens it: "libx.so.1.2" gives "1.2", and a name
// without ".so." gives an empty string.
std::string GetVersionOfFile(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  size_t p = name.find(".so.");
  return p == std::string::npos ? std::string() : name.substr(p + 4);
}

// Fields count from 1, so field 2 of "1.4.7" is 4. A missing field gives 0, the same as a field
// that really is 0.
int GetVersionNthField(const std::string& version, int n) {
  std::stringstream ss(version);
  std::string field;
  for (int i = 1; std::getline(ss, field, '.'); ++i)
    if (i == n) return std::atoi(field.c_str());
  return 0;
}

std::string SzCatStr(const std::string& a, const std::string& b) { return a + b; }

// This and the registry functions below act on the store directly, without the journal, so a
// rollback does not undo their writes.
int CreateRegKeyEx(reg::Hive hive, const std::string& key) {
  reg::Key k;
  return reg::Key::create(hive, key, k) == reg::kOk ? 1 : 0;
}
int CreateRegKeyValueEx(reg::Hive hive, const std::string& key, const std::string& name, const reg::Value& value) {
  reg::Key k;
  return reg::Key::create(hive, key, k) == reg::kOk && k.set(name, value) == reg::kOk ? 1 : 0;
}
// Needs the key to exist and returns 0 otherwise, where CreateRegKeyValueEx would create it.
int SetRegKeyValueEx(reg::Hive hive, const std::string& key, const std::string& name, const reg::Value& value) {
  reg::Key k;
  return reg::Key::open(hive, key, k) == reg::kOk && k.set(name, value) == reg::kOk ? 1 : 0;
}
std::optional<reg::Value> GetRegKeyValueEx(reg::Hive hive, const std::string& key, const std::string& name) {
  reg::Key k;
  reg::Value v;
  if (reg::Key::open(hive, key, k) != reg::kOk || k.query(name, v) != reg::kOk) return std::nullopt;
  return v;
}
int DoesRegKeyExistEx(reg::Hive hive, const std::string& key) {
  reg::Key k;
  return reg::Key::open(hive, key, k) == reg::kOk ? 1 : 0;
}

void SetRestartDir(const std::string& folder) { SetSymbolValue("STF_RESTARTDIR", folder); }
bool RestartListEmpty() { return true; }
int ExitExecRestart() { return 0; }

}  // namespace quandor::setup
