#include "platform/reg/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/reg/store.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"

namespace quandor::reg {

namespace {

constexpr const char* kStoreFileName = "registry.store";

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string hive_folder(Hive hive) {
  const std::string root = env_or_empty("QUANDOR_REGISTRY_ROOT");
  if (hive == Hive::LocalMachine) return root.empty() ? std::string("/etc/quandor") : root + "/machine";
  if (!root.empty()) return root;
  const std::string xdg = env_or_empty("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg + "/quandor";
  std::string home = env_or_empty("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir ? pw->pw_dir : "";
  }
  if (home.empty()) home = "/tmp";
  return home + "/.config/quandor";
}

Result result_from_errno(int err) {
  switch (err) {
    case ENOENT: return kNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kAccessDenied;
    default: return kAccessDenied;
  }
}

// Creates a folder and its missing parents.
Result make_folders(const std::string& folder, mode_t mode) {
  if (folder.empty()) return kOk;
  size_t pos = 0;
  do {
    pos = folder.find('/', pos + 1);
    std::string part = folder.substr(0, pos);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return result_from_errno(errno);
  } while (pos != std::string::npos);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kAccessDenied;
  return kOk;
}

using Fd = sys::UniqueFd;

std::atomic<uint64_t> g_parse_count{0};

// What identifies one version of a store file. Every change replaces the
// file by a rename, which gives it a new inode; size and the change and
// modification times catch a file rewritten in place by other means.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileStamp of(const struct stat& st) {
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return s;
  }
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// Reads the store of a hive. A missing file is an empty registry. `stamp`
// (optional) receives the version of the file that was read.
Result read_store_file(const std::string& path, Store& out, FileStamp* stamp = nullptr) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      out = Store();
      if (stamp) *stamp = FileStamp{};
      return kOk;
    }
    return result_from_errno(errno);
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return kAccessDenied;
  if (stamp) *stamp = FileStamp::of(st);
  if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxStoreSize)
    return kCorrupt;
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    // Tests make reads fail here (platform/sys/fail_inject.h).
    if (sys::fail::io_allowed(sys::fail::kRead, bytes.size() - got) < bytes.size() - got) return kAccessDenied;
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kAccessDenied;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != bytes.size()) return kCorrupt;
  g_parse_count.fetch_add(1, std::memory_order_relaxed);
  return parse_store(bytes.data(), bytes.size(), out);
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t put = 0;
  while (put < bytes.size()) {
    // Tests make writes stop short here, as on a full disk.
    const size_t allowed = sys::fail::io_allowed(sys::fail::kWrite, bytes.size() - put);
    if (allowed == 0) return false;
    ssize_t n = ::write(fd, bytes.data() + put, allowed);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the store file atomically: temporary file, fsync, rename, and an
// fsync of the folder so that the rename itself is durable. The store gets
// `mode` (less the file-creation mask) whatever the file it replaces had.
Result write_store_file(const std::string& path, const Store& store, mode_t mode) {
  const std::vector<uint8_t> bytes = serialize_store(store);
  // Never put down a store that would not read back.
  Store check;
  if (parse_store(bytes.data(), bytes.size(), check) != kOk) return kInvalid;
  sys::ReplacingFile out;
  out.set_permissions(mode);
  out.set_durable(true);
  const int fd = out.create(path, ".tmpXXXXXX") ? out.open_fd() : -1;
  if (fd < 0) return result_from_errno(out.error());
  if (!write_all(fd, bytes)) return kAccessDenied;
  if (out.commit()) return kOk;
  // A failed creation or rename tells why (an injected failure, errno 0,
  // is a refusal); a failed write is a refusal.
  return out.failed_step() == sys::ReplacingFile::Step::kWrite ? kAccessDenied : result_from_errno(out.error());
}

// A parsed store with its values indexed by folded key path and folded
// value name.
struct ParsedStore {
  Store store;
  std::unordered_map<std::string, std::unordered_map<std::string, size_t>> values;
};

// The last store read of each hive, kept while its file stays the same:
// reads parse the file once per change instead of once per call.
struct StoreCache {
  std::mutex mutex;
  std::string path;
  FileStamp stamp;
  std::shared_ptr<const ParsedStore> parsed;
};

StoreCache& cache_of(Hive hive) {
  static StoreCache caches[2];
  return caches[hive == Hive::LocalMachine ? 1 : 0];
}

Result read_store(Hive hive, std::shared_ptr<const ParsedStore>& out) {
  const std::string path = store_path(hive);
  StoreCache& cache = cache_of(hive);
  std::lock_guard<std::mutex> hold(cache.mutex);
  struct stat st {};
  FileStamp now;
  if (::stat(path.c_str(), &st) == 0) {
    now = FileStamp::of(st);
  } else if (errno != ENOENT) {
    return result_from_errno(errno);
  }
  if (cache.parsed && cache.path == path && cache.stamp == now) {
    out = cache.parsed;
    return kOk;
  }
  auto parsed = std::make_shared<ParsedStore>();
  FileStamp read_stamp;
  if (Result r = read_store_file(path, parsed->store, &read_stamp); r != kOk) {
    cache.parsed.reset();
    return r;
  }
  for (const auto& [folded, key] : parsed->store.keys) {
    auto& names = parsed->values[folded];
    names.reserve(key.values.size());
    for (size_t v = 0; v < key.values.size(); ++v) names.emplace(fold_name(key.values[v].name), v);
  }
  cache.path = path;
  cache.stamp = read_stamp;
  cache.parsed = parsed;
  out = std::move(parsed);
  return kOk;
}

// The value `name` of the key at `path` in a parsed store; null when either
// is missing.
const StoreValue* lookup_value(const ParsedStore& parsed, const std::string& path, const std::string& name) {
  auto key = parsed.values.find(fold_name(path));
  if (key == parsed.values.end()) return nullptr;
  auto value = key->second.find(fold_name(name));
  if (value == key->second.end()) return nullptr;
  return &parsed.store.keys.at(key->first).values[value->second];
}

// Runs one change under the hive's lock: read, apply, write. `apply`
// returns kOk to write, or another result to leave the store as it was;
// it sets `changed` to false when nothing needs writing.
template <typename Apply>
Result modify_store(Hive hive, Apply apply) {
  const std::string folder = hive_folder(hive);
  const bool machine = hive == Hive::LocalMachine;
  if (Result r = make_folders(folder, machine ? 0755 : 0700); r != kOk) return r;
  const std::string path = folder + "/" + kStoreFileName;
  const std::string lock_path = path + ".lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return result_from_errno(errno);
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return kAccessDenied;
  }
  // The lock is released when the descriptor closes.
  Store store;
  if (Result r = read_store_file(path, store); r != kOk) return r;  // never write over a bad store
  bool changed = true;
  if (Result r = apply(store, changed); r != kOk) return r;
  if (!changed) return kOk;
  return write_store_file(path, store, machine ? 0644 : 0600);
}

Result check_value_name(const std::string& name) {
  if (name.size() > kMaxValueName || name.find('\0') != std::string::npos) return kInvalid;
  return kOk;
}

StoreValue* find_value(StoreKey& key, const std::string& name) {
  const std::string folded = fold_name(name);
  for (StoreValue& v : key.values)
    if (fold_name(v.name) == folded) return &v;
  return nullptr;
}

}  // namespace

std::string store_path(Hive hive) { return hive_folder(hive) + "/" + kStoreFileName; }

Result remove_empty_store(Hive hive) {
  const std::string path = store_path(hive);
  const std::string lock_path = path + ".lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CLOEXEC));
  if (lock.get() < 0) {
    if (errno != ENOENT) return result_from_errno(errno);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kOk : result_from_errno(errno);
  } else {
    while (flock(lock.get(), LOCK_EX) != 0)
      if (errno != EINTR) return kAccessDenied;
  }
  Store store;
  if (Result r = read_store_file(path, store); r != kOk) return r;
  for (const auto& [folded, key] : store.keys)
    if (!folded.empty() || !key.values.empty()) return kInvalid;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return result_from_errno(errno);
  // Deleted while held: a writer waiting for the lock then finds no store
  // and starts a new one.
  if (lock.get() >= 0) ::unlink(lock_path.c_str());
  return kOk;
}

std::string result_text(Result r) {
  switch (r) {
    case kOk: return "done";
    case kNotFound: return "not found";
    case kAccessDenied: return "access denied";
    case kInvalid: return "invalid name or value";
    case kCorrupt: return "the store file is damaged";
  }
  return "error " + std::to_string(static_cast<long>(r));
}

uint64_t store_parse_count() { return g_parse_count.load(std::memory_order_relaxed); }

Result Key::open(Hive hive, const std::string& path, Key& out) {
  std::vector<std::string> parts;
  if (Result r = split_key_path(path, parts); r != kOk) return r;
  std::shared_ptr<const ParsedStore> parsed;
  if (Result r = read_store(hive, parsed); r != kOk) return r;
  const StoreKey* key = parsed->store.find(path);
  if (!key) return kNotFound;
  out.hive_ = hive;
  out.path_ = path.empty() ? std::string() : key->path;
  return kOk;
}

Result Key::create(Hive hive, const std::string& path, Key& out) {
  std::vector<std::string> parts;
  if (Result r = split_key_path(path, parts); r != kOk) return r;
  std::string stored_path;
  Result r = modify_store(hive, [&](Store& store, bool& changed) {
    changed = false;
    std::string prefix;
    for (const std::string& part : parts) {
      prefix = prefix.empty() ? part : prefix + "\\" + part;
      const std::string folded = fold_name(prefix);
      auto it = store.keys.find(folded);
      if (it == store.keys.end()) {
        it = store.keys.emplace(folded, StoreKey{prefix, {}}).first;
        changed = true;
      }
      // Keep the case of keys that existed before.
      prefix = it->second.path;
    }
    stored_path = prefix;
    return kOk;
  });
  if (r != kOk) return r;
  out.hive_ = hive;
  out.path_ = stored_path;
  return kOk;
}

Result Key::remove(Hive hive, const std::string& path) {
  std::vector<std::string> parts;
  if (Result r = split_key_path(path, parts); r != kOk) return r;
  if (parts.empty()) return kAccessDenied;  // the hive root stays
  return modify_store(hive, [&](Store& store, bool&) {
    const std::string folded = fold_name(path);
    auto it = store.keys.find(folded);
    if (it == store.keys.end()) return kNotFound;
    store.keys.erase(it);
    // Sub-keys sort together after "<path>\\", though not always right
    // after the key itself ("a2" sorts between "a" and "a\\b").
    const std::string child_prefix = folded + "\\";
    auto child = store.keys.lower_bound(child_prefix);
    while (child != store.keys.end() && child->first.compare(0, child_prefix.size(), child_prefix) == 0)
      child = store.keys.erase(child);
    return kOk;
  });
}

Result Key::query(const std::string& name, Value& out) const {
  if (Result r = check_value_name(name); r != kOk) return r;
  std::shared_ptr<const ParsedStore> parsed;
  if (Result r = read_store(hive_, parsed); r != kOk) return r;
  const StoreValue* v = lookup_value(*parsed, path_, name);
  if (!v) return kNotFound;
  out.type = v->type;
  out.data = v->data;
  return kOk;
}

Result Key::set(const std::string& name, const Value& value) const {
  if (Result r = check_value_name(name); r != kOk) return r;
  if (value.type != Type::String && value.type != Type::Binary && value.type != Type::Dword) return kInvalid;
  if (value.data.size() > kMaxValueData) return kInvalid;
  return modify_store(hive_, [&](Store& store, bool&) {
    StoreKey* key = store.find(path_);
    if (!key) return kNotFound;  // deleted meanwhile: not silently recreated
    if (StoreValue* v = find_value(*key, name)) {
      v->type = value.type;
      v->data = value.data;
    } else {
      key->values.push_back(StoreValue{name, value.type, value.data});
    }
    return kOk;
  });
}

Result Key::remove_value(const std::string& name) const {
  if (Result r = check_value_name(name); r != kOk) return r;
  return modify_store(hive_, [&](Store& store, bool&) {
    StoreKey* key = store.find(path_);
    if (!key) return kNotFound;
    const std::string folded = fold_name(name);
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
      if (fold_name(it->name) == folded) {
        key->values.erase(it);
        return kOk;
      }
    }
    return kNotFound;
  });
}

Result Key::value_names(std::vector<std::string>& out) const {
  std::shared_ptr<const ParsedStore> parsed;
  if (Result r = read_store(hive_, parsed); r != kOk) return r;
  const StoreKey* key = parsed->store.find(path_);
  if (!key) return kNotFound;
  out.clear();
  for (const StoreValue& v : key->values) out.push_back(v.name);
  return kOk;
}

Result Key::subkey_names(std::vector<std::string>& out) const {
  std::shared_ptr<const ParsedStore> parsed;
  if (Result r = read_store(hive_, parsed); r != kOk) return r;
  const Store& store = parsed->store;
  if (!store.find(path_)) return kNotFound;
  const std::string prefix = path_.empty() ? std::string() : fold_name(path_) + "\\";
  out.clear();
  for (auto it = store.keys.lower_bound(prefix); it != store.keys.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (it->first.size() == prefix.size()) continue;  // the root itself
    if (it->first.find('\\', prefix.size()) != std::string::npos) continue;  // deeper
    out.push_back(it->second.path.substr(prefix.size()));
  }
  return kOk;
}

std::optional<uint32_t> Key::get_dword(const std::string& name) const {
  Value v;
  if (query(name, v) != kOk || v.type != Type::Dword || v.data.size() != 4) return std::nullopt;
  return static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
         static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
}

std::optional<std::string> Key::get_string(const std::string& name) const {
  Value v;
  if (query(name, v) != kOk || v.type != Type::String) return std::nullopt;
  std::string s(v.data.begin(), v.data.end());
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::optional<std::vector<uint8_t>> Key::get_binary(const std::string& name) const {
  Value v;
  if (query(name, v) != kOk) return std::nullopt;
  return std::move(v.data);
}

Result Key::set_dword(const std::string& name, uint32_t v) const {
  Value value;
  value.type = Type::Dword;
  value.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 24)};
  return set(name, value);
}

Result Key::set_string(const std::string& name, const std::string& v) const {
  Value value;
  value.type = Type::String;
  value.data.assign(v.begin(), v.end());
  value.data.push_back(0);
  return set(name, value);
}

Result Key::set_binary(const std::string& name, const std::vector<uint8_t>& v) const {
  Value value;
  value.type = Type::Binary;
  value.data = v;
  return set(name, value);
}

}  // namespace quandor::reg
