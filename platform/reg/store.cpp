/*
 * Converts one hive between its on-disk byte image and an in-memory map of keys, and supplies the
 * name folding and path checking that reading relies on. parse_store checks the frame first (size,
 * magic, version, length, checksum), then walks the payload into a local Store and hands it over
 * only when all bytes are accounted for. serialize_store emits the same layout in the map's sorted
 * order, so the parser meets parents before children. Lookups and duplicate checks compare folded
 * names, while keys and values keep their original spelling.
 */
#include "platform/reg/store.h"

#include "platform/bytes/byte_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

namespace quandor::reg {

using bytes::ByteReader;
using bytes::ByteWriter;
using bytes::crc32;

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'R', 'E', 'G'};

bool valid_type(uint32_t t) {
  return t == static_cast<uint32_t>(Type::String) || t == static_cast<uint32_t>(Type::Binary) ||
         t == static_cast<uint32_t>(Type::Dword);
}

// Takes a path that is already folded: software\torvane gives software, and a top-level software
// gives the empty string, the root's map key.
std::string parent_of(const std::string& folded_path) {
  size_t slash = folded_path.rfind('\\');
  return slash == std::string::npos ? std::string() : folded_path.substr(0, slash);
}

}  // namespace

std::string fold_name(const std::string& name) {
  std::string s = name;
  // Only A to Z change, whatever the locale; bytes of non-ASCII characters stay as they are, so
  // those match only byte for byte.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Result split_key_path(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  if (path.empty()) return kOk;
  if (path.size() > kMaxKeyPath || path.find('\0') != std::string::npos) return kInvalid;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('\\', start);
    size_t len = (end == std::string::npos ? path.size() : end) - start;
    if (len == 0 || len > kMaxKeyComponent) return kInvalid;
    parts.push_back(path.substr(start, len));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return kOk;
}

// The root entry exists from the start, so top-level keys pass the parent check in parse_store.
Store::Store() { keys.emplace(std::string(), StoreKey{}); }

StoreKey* Store::find(const std::string& path) {
  auto it = keys.find(fold_name(path));
  return it == keys.end() ? nullptr : &it->second;
}

const StoreKey* Store::find(const std::string& path) const {
  auto it = keys.find(fold_name(path));
  return it == keys.end() ? nullptr : &it->second;
}

Result parse_store(const uint8_t* data, size_t size, Store& out) {
  // At least 20 bytes must be present, so the subtractions and the trailer position below cannot
  // wrap or leave the buffer.
  if (data == nullptr || size < kStoreHeaderSize + kStoreTrailerSize || size > kMaxStoreSize) return kCorrupt;
  ByteReader header(data, kStoreHeaderSize);
  const uint8_t* magic = nullptr;
  uint32_t version = 0;
  uint64_t payload_len = 0;
  if (!header.view(4, magic) || std::memcmp(magic, kMagic, 4) != 0) return kCorrupt;
  version = header.u32();
  payload_len = header.u64();
  if (!header.ok() || version != kStoreVersion) return kCorrupt;
  // The length must account for every byte of the file.
  if (payload_len != static_cast<uint64_t>(size) - kStoreHeaderSize - kStoreTrailerSize) return kCorrupt;
  const size_t body_end = kStoreHeaderSize + static_cast<size_t>(payload_len);
  ByteReader trailer(data + body_end, kStoreTrailerSize);
  uint32_t stored_crc = 0;
  stored_crc = trailer.u32();
  // The checksum also covers the header, and it is tested before any count or length in the
  // payload is used.
  if (!trailer.ok() || stored_crc != crc32(data, body_end)) return kCorrupt;

  ByteReader in(data + kStoreHeaderSize, static_cast<size_t>(payload_len));
  Store store;
  uint32_t key_count = 0;
  key_count = in.u32();
  if (!in.ok()) return kCorrupt;
  // A key takes at least 8 bytes, so a count beyond that is a lie.
  if (key_count > in.remaining() / 8) return kCorrupt;
  std::vector<std::string> parts;
  for (uint32_t k = 0; k < key_count; ++k) {
    uint32_t path_len = 0, value_count = 0;
    const uint8_t* path_bytes = nullptr;
    path_len = in.u32();
    if (!in.ok() || path_len > kMaxKeyPath || !in.view(path_len, path_bytes)) return kCorrupt;
    std::string path(reinterpret_cast<const char*>(path_bytes), path_len);
    if (split_key_path(path, parts) != kOk) return kCorrupt;
    std::string folded = fold_name(path);
    // The new Store already holds an empty root, so mere presence cannot reveal a second one; the
    // position k does.
    if (!folded.empty()) {
      if (store.keys.count(folded)) return kCorrupt;
    } else if (!store.keys.at(folded).values.empty() || k > 0) {
      return kCorrupt;  // the root, when written, comes first and only once
    }
    value_count = in.u32();
    // A value has three 4-byte fields even when its name and data are empty, hence 12: with 30
    // bytes left, at most 2 values are accepted.
    if (!in.ok() || value_count > in.remaining() / 12) return kCorrupt;
    StoreKey key;
    key.path = path;
    std::unordered_set<std::string> names;  // folded, for the duplicate check
    names.reserve(std::min<uint32_t>(value_count, 4096));
    for (uint32_t v = 0; v < value_count; ++v) {
      uint32_t name_len = 0, type = 0, data_len = 0;
      const uint8_t* name_bytes = nullptr;
      const uint8_t* value_bytes = nullptr;
      name_len = in.u32();
      if (!in.ok() || name_len > kMaxValueName || !in.view(name_len, name_bytes)) return kCorrupt;
      type = in.u32();
      if (!in.ok() || !valid_type(type)) return kCorrupt;
      data_len = in.u32();
      if (!in.ok() || data_len > kMaxValueData || !in.view(data_len, value_bytes)) return kCorrupt;
      StoreValue value;
      value.name.assign(reinterpret_cast<const char*>(name_bytes), name_len);
      if (value.name.find('\0') != std::string::npos) return kCorrupt;
      if (!names.insert(fold_name(value.name)).second) return kCorrupt;
      value.type = static_cast<Type>(type);
      value.data.assign(value_bytes, value_bytes + data_len);
      key.values.push_back(std::move(value));
    }
    // Parents are written before their children.
    if (!folded.empty() && !store.keys.count(parent_of(folded))) return kCorrupt;
    store.keys[folded] = std::move(key);
  }
  if (in.remaining() != 0) return kCorrupt;
  out = std::move(store);
  return kOk;
}

std::vector<uint8_t> serialize_store(const Store& store) {
  ByteWriter w;
  w.bytes(kMagic, 4);
  w.u32(kStoreVersion);
  w.u64(0);  // payload length, filled in below
  w.u32(static_cast<uint32_t>(store.keys.size()));
  // The map's order puts every parent before its children: a parent's folded
  // path is a proper prefix of the child's, and a prefix sorts first.
  for (const auto& [folded, key] : store.keys) {
    w.u32(static_cast<uint32_t>(key.path.size()));
    w.bytes(key.path.data(), key.path.size());
    w.u32(static_cast<uint32_t>(key.values.size()));
    for (const StoreValue& v : key.values) {
      w.u32(static_cast<uint32_t>(v.name.size()));
      w.bytes(v.name.data(), v.name.size());
      w.u32(static_cast<uint32_t>(v.type));
      w.u32(static_cast<uint32_t>(v.data.size()));
      w.bytes(v.data.data(), v.data.size());
    }
  }
  // Taken before the checksum is appended, since the length leaves the trailer out; offset 8 is
  // where the length field follows magic and version.
  const size_t payload_len = w.size() - kStoreHeaderSize;
  w.patch_u64(8, payload_len);
  // Must come after the patch, or the checksum would cover a zero length and parse_store would
  // refuse the image.
  w.u32(crc32(w.data().data(), w.size()));
  return std::move(w.data());
}

}  // namespace quandor::reg
