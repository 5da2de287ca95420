#include "platform/reg/store.h"

#include <array>
#include <cstring>

namespace quandor::reg {

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'R', 'E', 'G'};

// Little-endian reader over a byte range; every read checks the bytes left.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t remaining() const { return size_ - pos_; }
  bool u32(uint32_t& v) {
    if (remaining() < 4) return false;
    const uint8_t* p = data_ + pos_;
    v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    pos_ += 4;
    return true;
  }
  bool u64(uint64_t& v) {
    uint32_t lo = 0, hi = 0;
    if (remaining() < 8 || !u32(lo) || !u32(hi)) return false;
    v = static_cast<uint64_t>(hi) << 32 | lo;
    return true;
  }
  bool bytes(size_t n, const uint8_t*& p) {
    if (remaining() < n) return false;
    p = data_ + pos_;
    pos_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class ByteWriter {
 public:
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void put_u32_at(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void put_u64_at(size_t offset, uint64_t v) {
    put_u32_at(offset, static_cast<uint32_t>(v));
    put_u32_at(offset + 4, static_cast<uint32_t>(v >> 32));
  }
  std::vector<uint8_t>& out() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

bool valid_type(uint32_t t) {
  return t == static_cast<uint32_t>(Type::String) || t == static_cast<uint32_t>(Type::Binary) ||
         t == static_cast<uint32_t>(Type::Dword);
}

std::string parent_of(const std::string& folded_path) {
  size_t slash = folded_path.rfind('\\');
  return slash == std::string::npos ? std::string() : folded_path.substr(0, slash);
}

}  // namespace

uint32_t crc32_ieee(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string fold_name(const std::string& name) {
  std::string s = name;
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
  if (data == nullptr || size < kStoreHeaderSize + kStoreTrailerSize || size > kMaxStoreSize) return kCorrupt;
  ByteReader header(data, kStoreHeaderSize);
  const uint8_t* magic = nullptr;
  uint32_t version = 0;
  uint64_t payload_len = 0;
  if (!header.bytes(4, magic) || std::memcmp(magic, kMagic, 4) != 0) return kCorrupt;
  if (!header.u32(version) || version != kStoreVersion) return kCorrupt;
  if (!header.u64(payload_len)) return kCorrupt;
  // The length must account for every byte of the file.
  if (payload_len != static_cast<uint64_t>(size) - kStoreHeaderSize - kStoreTrailerSize) return kCorrupt;
  const size_t body_end = kStoreHeaderSize + static_cast<size_t>(payload_len);
  ByteReader trailer(data + body_end, kStoreTrailerSize);
  uint32_t stored_crc = 0;
  if (!trailer.u32(stored_crc) || stored_crc != crc32_ieee(data, body_end)) return kCorrupt;

  ByteReader in(data + kStoreHeaderSize, static_cast<size_t>(payload_len));
  Store store;
  uint32_t key_count = 0;
  if (!in.u32(key_count)) return kCorrupt;
  // A key takes at least 8 bytes, so a count beyond that is a lie.
  if (key_count > in.remaining() / 8) return kCorrupt;
  std::vector<std::string> parts;
  for (uint32_t k = 0; k < key_count; ++k) {
    uint32_t path_len = 0, value_count = 0;
    const uint8_t* path_bytes = nullptr;
    if (!in.u32(path_len) || path_len > kMaxKeyPath || !in.bytes(path_len, path_bytes)) return kCorrupt;
    std::string path(reinterpret_cast<const char*>(path_bytes), path_len);
    if (split_key_path(path, parts) != kOk) return kCorrupt;
    std::string folded = fold_name(path);
    if (!folded.empty()) {
      if (store.keys.count(folded)) return kCorrupt;
    } else if (!store.keys.at(folded).values.empty() || k > 0) {
      return kCorrupt;  // the root, when written, comes first and only once
    }
    if (!in.u32(value_count) || value_count > in.remaining() / 12) return kCorrupt;
    StoreKey key;
    key.path = path;
    for (uint32_t v = 0; v < value_count; ++v) {
      uint32_t name_len = 0, type = 0, data_len = 0;
      const uint8_t* name_bytes = nullptr;
      const uint8_t* value_bytes = nullptr;
      if (!in.u32(name_len) || name_len > kMaxValueName || !in.bytes(name_len, name_bytes)) return kCorrupt;
      if (!in.u32(type) || !valid_type(type)) return kCorrupt;
      if (!in.u32(data_len) || data_len > kMaxValueData || !in.bytes(data_len, value_bytes)) return kCorrupt;
      StoreValue value;
      value.name.assign(reinterpret_cast<const char*>(name_bytes), name_len);
      if (value.name.find('\0') != std::string::npos) return kCorrupt;
      const std::string folded_name = fold_name(value.name);
      for (const StoreValue& other : key.values)
        if (fold_name(other.name) == folded_name) return kCorrupt;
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
  const size_t payload_len = w.out().size() - kStoreHeaderSize;
  w.put_u64_at(8, payload_len);
  w.u32(crc32_ieee(w.out().data(), w.out().size()));
  return std::move(w.out());
}

}  // namespace quandor::reg
