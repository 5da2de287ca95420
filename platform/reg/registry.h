// The registry: hierarchical keys holding DWORD, string and binary values,
// kept in files. The user hive lives under $QUANDOR_REGISTRY_ROOT (or
// $XDG_CONFIG_HOME/quandor, or ~/.config/quandor); the machine hive under
// $QUANDOR_REGISTRY_ROOT/machine (or /etc/quandor). Every change is written
// to the store atomically (write to a temporary file, fsync, rename) under
// an advisory file lock, so two processes never lose each other's values and
// a crash never leaves a half-written store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandor::reg {

enum class Hive { CurrentUser, LocalMachine };
enum class Type : uint32_t { String = 1, Binary = 3, Dword = 4 };

// Results, numbered like the window system's registry errors. Every call
// returns kCorrupt, and changes nothing, while the hive's store file is
// damaged (truncated, extended, altered or of an unknown version); the file
// is left as it is for the user to inspect or remove. Names of keys and
// values match without regard to ASCII case and keep the case they were
// created with; a key path is backslash-separated with no empty part ("" is
// the hive root).
enum Result : long { kOk = 0, kNotFound = 2, kAccessDenied = 5, kInvalid = 13, kCorrupt = 1015 };

struct Value {
  Type type = Type::Binary;
  std::vector<uint8_t> data;   // DWORD: 4 bytes little-endian; String: bytes + NUL
};

// A handle on one key: a hive and a backslash-separated path such as
// "Software\\Torvane\\Quandor\\02.00\\Preferences". Cheap to copy. Reads
// see every change made by any process: the store is parsed again whenever
// its file changed (another inode, size or time) and values are looked up
// by name in an index; every change reads, changes and writes the store
// under the lock.
class Key {
 public:
  // Opens an existing key; kNotFound when it does not exist.
  static Result open(Hive hive, const std::string& path, Key& out);
  // Opens a key, creating it and its parents when missing.
  static Result create(Hive hive, const std::string& path, Key& out);
  // Deletes a key with its values and sub-keys.
  static Result remove(Hive hive, const std::string& path);

  Result query(const std::string& name, Value& out) const;
  Result set(const std::string& name, const Value& value) const;
  Result remove_value(const std::string& name) const;
  Result value_names(std::vector<std::string>& out) const;
  Result subkey_names(std::vector<std::string>& out) const;

  // Conveniences over query/set. get_dword gives a value only when it is a
  // DWORD of exactly 4 bytes, get_string only for a string (without its
  // terminating NUL); get_binary gives the bytes of a value of any type.
  // All three give nothing when the value is missing or the store cannot be
  // read; use query() to tell these apart.
  std::optional<uint32_t> get_dword(const std::string& name) const;
  std::optional<std::string> get_string(const std::string& name) const;
  std::optional<std::vector<uint8_t>> get_binary(const std::string& name) const;
  Result set_dword(const std::string& name, uint32_t v) const;
  Result set_string(const std::string& name, const std::string& v) const;
  Result set_binary(const std::string& name, const std::vector<uint8_t>& v) const;

  Hive hive() const { return hive_; }
  const std::string& path() const { return path_; }

 private:
  Hive hive_ = Hive::CurrentUser;
  std::string path_;
};

// The store file of a hive (for diagnostics and tests).
std::string store_path(Hive hive);
// Deletes the hive's store file and its lock file when the hive holds no
// key and no value (an empty hive reads the same without them). kOk when
// deleted or already absent, kInvalid when the hive is not empty; the
// folder is left to whoever made it.
Result remove_empty_store(Hive hive);
// A sentence for a result ("access denied", ...).
std::string result_text(Result r);
// How many times a store file has been parsed in this process (for
// diagnostics and tests).
uint64_t store_parse_count();

}  // namespace quandor::reg
