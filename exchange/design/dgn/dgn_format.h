// The byte forms of DGN version 7 (ISFF) design files shared by the reader
// and the writer.
//
// A file is a sequence of elements ended by the word 0xFFFF. Every element
// starts with four bytes: level (low 6 bits) with the complex bit 0x80,
// type (low 7 bits) with the deleted bit 0x80, and the number of 16-bit words
// that follow. Graphic elements then carry their range (six 32-bit values in
// "binary offset" form: the value plus 2^31), graphic group, attribute index,
// properties, style and weight, and colour index (bytes 4 to 35).
//
// 32-bit integers are stored as two little-endian 16-bit words, the high
// word first; doubles are VAX D-floating numbers stored as four
// little-endian words, the most significant first. The first element is the
// type-9 control block (1536 bytes) holding the working units, the global
// origin and the 3-D flag.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dgn {

inline constexpr int kTcbBytes = 1536;
inline constexpr int kTcbSubunitsPerMaster = 1112;
inline constexpr int kTcbUorPerSubunit = 1116;
inline constexpr int kTcbMasterName = 1120;
inline constexpr int kTcbSubName = 1122;
inline constexpr int kTcbFlags = 1214;  // bit 0x40: 3-D file
inline constexpr int kTcbOrigin = 1240;  // three doubles, units of resolution

inline constexpr int kMaxPointsPerElement = 101;
inline constexpr std::uint16_t kPropertyAttributes = 0x0800;
inline constexpr std::uint16_t kPropertyHole = 0x8000;
inline constexpr int kLinkageShapeFill = 0x0041;

inline std::int32_t GetInt32(const std::uint8_t* p) {
  const std::uint32_t v = std::uint32_t{p[2]} | (std::uint32_t{p[3]} << 8) | (std::uint32_t{p[0]} << 16) |
                          (std::uint32_t{p[1]} << 24);
  return static_cast<std::int32_t>(v);
}

inline void PutInt32(std::uint8_t* p, std::int32_t value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<std::uint8_t>(v >> 16);
  p[1] = static_cast<std::uint8_t>(v >> 24);
  p[2] = static_cast<std::uint8_t>(v);
  p[3] = static_cast<std::uint8_t>(v >> 8);
}

inline std::uint16_t GetUint16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void PutUint16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// VAX D-floating to IEEE: the 55-bit fraction loses its three low bits (kept
// sticky in the lowest bit), the exponent's bias moves from 128 (with the
// fraction taken as 0.1f) to 1023 (1.f).
inline double GetDouble(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int w = 0; w < 4; ++w) v = (v << 16) | GetUint16(p + 2 * w);
  const std::uint64_t sign = v >> 63;
  const std::uint64_t exponent = (v >> 55) & 0xFF;
  if (exponent == 0) return 0.0;
  std::uint64_t fraction = v & ((std::uint64_t{1} << 55) - 1);
  const bool sticky = (fraction & 7) != 0;
  fraction >>= 3;
  if (sticky) fraction |= 1;
  const std::uint64_t bits = (sign << 63) | ((exponent + 894) << 52) | fraction;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// IEEE to VAX D-floating; values too large become the largest VAX number,
// too small (and denormals) zero.
inline void PutDouble(std::uint8_t* p, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const std::uint64_t sign = bits >> 63;
  const std::int64_t exponent = static_cast<std::int64_t>((bits >> 52) & 0x7FF) - 894;
  std::uint64_t v = 0;
  if (((bits >> 52) & 0x7FF) == 0 || exponent <= 0) {
    v = 0;
  } else if (exponent > 255) {
    v = (sign << 63) | (std::uint64_t{0xFF} << 55) | ((std::uint64_t{1} << 55) - 1);
  } else {
    v = (sign << 63) | (static_cast<std::uint64_t>(exponent) << 55) | ((bits & ((std::uint64_t{1} << 52) - 1)) << 3);
  }
  for (int w = 3; w >= 0; --w) {
    PutUint16(p + 2 * w, static_cast<std::uint16_t>(v));
    v >>= 16;
  }
}

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

// The colour table a file without its own uses: fifteen fixed colours, then
// fifteen intensity steps (240 down to 30) of cyan, white, blue, green, red,
// yellow, magenta and orange, each twice; the last two entries are light
// grey and a dark violet.
inline Palette DefaultPalette() {
  Palette p{};
  const std::uint8_t fixed[15][3] = {{255, 255, 255}, {0, 0, 255},   {0, 255, 0},     {255, 0, 0},   {255, 255, 0},
                                     {255, 0, 255},   {255, 127, 0}, {0, 255, 255},   {64, 64, 64},  {192, 192, 192},
                                     {254, 0, 96},    {160, 224, 0}, {0, 254, 160},   {128, 0, 160}, {176, 176, 176}};
  for (int i = 0; i < 15; ++i) p[i] = {fixed[i][0], fixed[i][1], fixed[i][2]};
  for (int step = 0; step < 15; ++step) {
    const int v = 240 - 15 * step;
    const std::uint8_t c = static_cast<std::uint8_t>(v);
    const std::uint8_t orange = static_cast<std::uint8_t>(v / 3 + 42);
    const std::array<std::uint8_t, 3> hues[8] = {{0, c, c}, {c, c, c}, {0, 0, c}, {0, c, 0},
                                                 {c, 0, 0}, {c, c, 0}, {c, 0, c}, {c, orange, 0}};
    for (int k = 0; k < 16; ++k) {
      const int index = 15 + 16 * step + k;
      if (index < 254) p[index] = hues[k % 8];
    }
  }
  p[254] = {192, 192, 192};
  p[255] = {28, 0, 100};
  return p;
}

// A colour-table element (type 5 on level 1) holds entry 255 first, then
// entries 0 to 254, after a screen word at byte 36.
inline constexpr int kColorTableBytes = 38 + 256 * 3;

}  // namespace dgn
