// A minimal little-endian TIFF writer and reader (one strip, bilevel) for
// the tests that hand CCITT streams to libtiff's tools and read theirs back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/rastkit/codecs/ccitt/ccitt_test_util.h"

namespace ccitt_test {

namespace tiff_detail {
// Only the low 16 bits are written, low byte first, so 0x0102 comes out as 02 01. Higher bits are
// dropped without notice, so a value that needs more than 16 bits has to go through put32.
inline void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
}  // namespace tiff_detail

struct TiffOut {
  int width = 0;
  int height = 0;
  int compression = 1;  // 1 none, 2 MH, 3 G3, 4 G4
  int fill_order = 1;
  // Written only when compression is 3; for the other schemes build_tiff ignores it.
  uint32_t t4_options = 0;
  // Bytes already encoded by the caller and in the bit order fill_order announces; build_tiff
  // copies them without reversing anything.
  std::vector<uint8_t> strip;
};

// Little-endian TIFF, Photometric 0 (0 = white), one strip.
inline std::vector<uint8_t> build_tiff(const TiffOut& t) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  // TIFF wants directory entries in ascending tag order. The list is sorted by hand, and the
  // optional 292 or 293 can simply be appended because both are higher than 279.
  std::vector<Entry> e = {{256, 4, static_cast<uint32_t>(t.width)},
                          {257, 4, static_cast<uint32_t>(t.height)},
                          {258, 3, 1},
                          {259, 3, static_cast<uint32_t>(t.compression)},
                          {262, 3, 0},
                          {266, 3, static_cast<uint32_t>(t.fill_order)},
                          {273, 4, 0},  // strip offset, filled below
                          {277, 3, 1},
                          {278, 4, static_cast<uint32_t>(t.height)},
                          {279, 4, static_cast<uint32_t>(t.strip.size())}};
  if (t.compression == 3) e.push_back({292, 4, t.t4_options});
  if (t.compression == 4) e.push_back({293, 4, 0});
  // A directory is a 2-byte entry count, 12 bytes per entry and a 4-byte link to the next one. Ten
  // entries give 126 bytes, so the strip starts at 134 after the 8-byte header; with an eleventh
  // entry it starts at 146.
  const uint32_t ifd_size = 2 + 12 * static_cast<uint32_t>(e.size()) + 4;
  const uint32_t data_offset = 8 + ifd_size;
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  using namespace tiff_detail;
  put32(out, 8);
  put16(out, static_cast<uint32_t>(e.size()));
  for (auto& x : e) {
    put16(out, x.tag);
    put16(out, x.type);
    // Every entry holds a single value, so it always fits in the 4-byte value field and nothing
    // has to be stored out of line.
    put32(out, 1);
    const uint32_t v = x.tag == 273 ? data_offset : x.value;
    // A 16-bit value sits in the first two bytes of the field, and the zero padding keeps the
    // entry at 12 bytes.
    if (x.type == 3) {
      put16(out, v);
      put16(out, 0);
    } else {
      put32(out, v);
    }
  }
  // A zero link marks this directory as the last.
  put32(out, 0);
  out.insert(out.end(), t.strip.begin(), t.strip.end());
  return out;
}

inline std::vector<uint8_t> uncompressed_strip(const Bitmap& b) {
  // Rows are padded to whole bytes and the leftmost pixel is the top bit: at width 10 the stride
  // is 2, and x = 9 sets 0x40 in the second byte.
  const int stride = (b.width + 7) / 8;
  std::vector<uint8_t> s(static_cast<size_t>(stride) * b.height, 0);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y)) s[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return s;
}

struct TiffIn {
  int width = 0;
  int height = 0;
  int compression = 0;
  int photometric = 0;
  int fill_order = 1;
  uint32_t t4_options = 0;
  std::vector<uint8_t> data;  // all strips, concatenated
};

inline std::optional<TiffIn> parse_tiff(const std::vector<uint8_t>& f) {
  if (f.size() < 8) return std::nullopt;
  // Any first byte other than 'I' selects big-endian reading.
  const bool le = f[0] == 'I';
  auto rd16 = [&](size_t o) -> uint32_t {
    // Reads past the end yield 0, so a truncated directory turns into zero tags and counts instead
    // of an access outside the buffer.
    if (o + 2 > f.size()) return 0;
    return le ? (f[o] | f[o + 1] << 8) : (f[o] << 8 | f[o + 1]);
  };
  auto rd32 = [&](size_t o) -> uint32_t {
    return le ? (rd16(o) | rd16(o + 2) << 16) : (rd16(o) << 16 | rd16(o + 2));
  };
  TiffIn t;
  const size_t ifd = rd32(4);
  const uint32_t n = rd16(ifd);
  std::vector<uint32_t> offsets, counts;
  auto values = [&](size_t entry) {
    const uint32_t type = rd16(entry + 2);
    const uint32_t cnt = rd32(entry + 4);
    const uint32_t size = type == 3 ? 2 : 4;
    size_t at = entry + 8;
    // Values sit inside the entry when they fit in 4 bytes, otherwise the field is an offset to
    // them: two shorts are inline, three shorts (6 bytes) are elsewhere.
    if (cnt * size > 4) at = rd32(entry + 8);
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < cnt; ++i) v.push_back(size == 2 ? rd16(at + 2 * i) : rd32(at + 4 * i));
    return v;
  };
  for (uint32_t i = 0; i < n; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    const uint32_t tag = rd16(entry);
    const auto v = values(entry);
    if (v.empty()) continue;
    switch (tag) {
      case 256: t.width = static_cast<int>(v[0]); break;
      case 257: t.height = static_cast<int>(v[0]); break;
      case 259: t.compression = static_cast<int>(v[0]); break;
      case 262: t.photometric = static_cast<int>(v[0]); break;
      case 266: t.fill_order = static_cast<int>(v[0]); break;
      case 273: offsets = v; break;
      case 279: counts = v; break;
      case 292: t.t4_options = v[0]; break;
      default: break;
    }
  }
  // Offsets and counts are paired by index. A file with neither tag passes here and ends with
  // empty data.
  if (offsets.size() != counts.size()) return std::nullopt;
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (size_t{offsets[i]} + counts[i] > f.size()) return std::nullopt;
    t.data.insert(t.data.end(), f.begin() + offsets[i], f.begin() + offsets[i] + counts[i]);
  }
  return t;
}

// Pixels of an uncompressed bilevel TIFF as a bitmap (1 = black).
inline std::optional<Bitmap> tiff_pixels(const TiffIn& t) {
  if (t.compression != 1) return std::nullopt;
  const int stride = (t.width + 7) / 8;
  if (t.data.size() < static_cast<size_t>(stride) * t.height) return std::nullopt;
  Bitmap b = make_bitmap(t.width, t.height);
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x) {
      uint8_t byte = t.data[static_cast<size_t>(y) * stride + x / 8];
      // Reversing the byte first puts the leftmost pixel back in bit 7, so the shift below serves
      // both fill orders.
      if (t.fill_order == 2) byte = cit_bit_reverse_table[byte];
      int bit = (byte >> (7 - x % 8)) & 1;
      // Photometric 1 stores white as 1, the opposite of the bitmap's convention.
      if (t.photometric == 1) bit ^= 1;
      b.at(x, y) = static_cast<uint8_t>(bit);
    }
  return b;
}

}  // namespace ccitt_test
