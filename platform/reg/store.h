// The registry's store file: every key of one hive with its values.
//
// Layout (all integers little-endian):
//   0   4 bytes  magic "QREG"
//   4   u32      format version (1)
//   8   u64      payload length L
//   16  L bytes  payload
//   16+L u32     CRC-32 (IEEE) of bytes 0 .. 16+L
// The file is exactly 20 + L bytes long, so a truncated or extended file is
// refused, and the checksum catches changed bytes.
// Payload:
//   u32 key count, then per key:
//     u32 path length, path bytes (backslash-separated, "" is the hive root),
//     u32 value count, then per value:
//       u32 name length, name bytes, u32 type (1 string, 3 binary, 4 DWORD),
//       u32 data length, data bytes.
// Every key's parent key is present; key paths and value names are unique
// without regard to ASCII case (the registry matches names that way while
// keeping the case they were created with).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/reg/registry.h"

namespace quandor::reg {

inline constexpr uint32_t kStoreVersion = 1;
inline constexpr size_t kStoreHeaderSize = 16;
inline constexpr size_t kStoreTrailerSize = 4;
// Limits shared by the store reader and the Key functions.
inline constexpr size_t kMaxKeyComponent = 255;
inline constexpr size_t kMaxKeyPath = 32767;
inline constexpr size_t kMaxValueName = 16383;
inline constexpr size_t kMaxValueData = 16u << 20;
inline constexpr size_t kMaxStoreSize = 256u << 20;

struct StoreValue {
  std::string name;
  Type type = Type::Binary;
  std::vector<uint8_t> data;
};

struct StoreKey {
  std::string path;                 // as created, e.g. "Software\\Torvane"
  std::vector<StoreValue> values;   // in the order they were first set
};

struct Store {
  // Keyed by the folded (ASCII lower-case) path; the root "" is always there.
  std::map<std::string, StoreKey> keys;

  Store();
  StoreKey* find(const std::string& path);
  const StoreKey* find(const std::string& path) const;
};

// ASCII lower-case form used to compare names.
std::string fold_name(const std::string& name);

// Splits a key path into its components. kInvalid for an empty component
// (leading, trailing or doubled backslash), a component longer than 255
// bytes, a NUL byte or a path longer than 32767 bytes. "" gives no
// components (the hive root).
Result split_key_path(const std::string& path, std::vector<std::string>& parts);

// Reads a store image from memory. kCorrupt for anything that is not a
// complete, consistent store of this version; `out` is only changed on kOk.
Result parse_store(const uint8_t* data, size_t size, Store& out);

// The image of a store, as parse_store reads it.
std::vector<uint8_t> serialize_store(const Store& store);

}  // namespace quandor::reg
