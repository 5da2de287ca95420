// Code tables of ITU-T T.4 / T.6 and the decoding tables built from them.
#include "rastkit/src/codecs/ccitt/ccitt_tables.h"

#include <cstring>

namespace rastkit::cit {
namespace {

// Codes in transmission order, first bit first. Index = run length (terminating
// codes) or run length / 64 - 1 (make-up codes).
const char* const kWhiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};

// Runs 2 and 3 have the shortest codes, two bits each, while the longest codes here take 12 bits.
const char* const kBlackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};

// 64 .. 1728
const char* const kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

// These codes reach 13 bits, the longest run codes of either colour. That length is why the run
// tables are indexed by 13 bits and have 8192 entries.
const char* const kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};

// 1792 .. 2560, common to both colours.
const char* const kExtMakeup[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

// Two-dimensional mode codes, in the order of the Mode enumeration.
const char* const kModeCodes[10] = {
    "",         // unused (0 = invalid)
    "0001",     // pass
    "001",      // horizontal
    "0000010",  // VL3
    "000010",   // VL2
    "010",      // VL1
    "1",        // V0
    "011",      // VR1
    "000011",   // VR2
    "0000011",  // VR3
};

// Character i of the text becomes bit i, so the first transmitted bit ends up lowest, matching the
// order in which the decoding tables are indexed. For example "0111" gives bits 14 (binary 1110)
// and length 4.
Code make_code(const char* text) {
  Code c{0, 0};
  const size_t n = std::strlen(text);
  for (size_t i = 0; i < n; ++i)
    if (text[i] == '1') c.bits = static_cast<uint16_t>(c.bits | (1u << i));
  c.len = static_cast<uint8_t>(n);
  return c;
}

// Enters `value` for every 13-bit index whose low bits are the code.
bool enter(uint16_t* table, int index_bits, const Code& c, uint16_t value) {
  bool ok = true;
  // Indexes that agree in the low `len` bits lie 1 << len apart. The code "0111" therefore starts
  // at 14 and fills 14, 30, 46 and so on, 512 of the 8192 entries, one for each value of the nine
  // bits that follow it.
  const int step = 1 << c.len;
  for (int i = c.bits; i < (1 << index_bits); i += step) {
    // An occupied entry means that one code is the prefix of another. The later code still
    // overwrites it; only the returned flag tells of the clash.
    if (table[i] != 0) ok = false;
    table[i] = value;
  }
  return ok;
}

// Fills the coding tables and the decoding tables from the same strings, so the two directions
// cannot disagree about a code.
Tables build() {
  Tables t;
  // Zero has to be in place before the first code is entered: it marks an index without a code,
  // and the clash test relies on it. Real entries are non-zero because they include the code
  // length.
  std::memset(&t, 0, sizeof t);
  bool ok = true;
  for (int colour = 0; colour < 2; ++colour) {
    const char* const* term = colour ? kBlackTerm : kWhiteTerm;
    const char* const* makeup = colour ? kBlackMakeup : kWhiteMakeup;
    uint16_t* dec = t.run_dec[colour];
    for (int r = 0; r < 64; ++r) {
      t.term[colour][r] = make_code(term[r]);
      // The low four bits hold the length, which is at most 13. White run 2, "0111", is stored as
      // 2 * 16 + 4 = 36.
      ok &= enter(dec, 13, t.term[colour][r], static_cast<uint16_t>(r * 16 + t.term[colour][r].len));
    }
    for (int m = 0; m < 27; ++m) {
      t.makeup[colour][m] = make_code(makeup[m]);
      const int run = (m + 1) * 64;
      ok &= enter(dec, 13, t.makeup[colour][m], static_cast<uint16_t>(run * 16 + t.makeup[colour][m].len));
    }
    for (int m = 0; m < 13; ++m) {
      // The extended codes go into the run table of each colour, so a decoder needs no separate
      // lookup for them. The largest entry, 2560 * 16 + 12 = 40972, still fits 16 bits.
      const Code c = make_code(kExtMakeup[m]);
      t.ext_makeup[m] = c;
      const int run = 1792 + m * 64;
      ok &= enter(dec, 13, c, static_cast<uint16_t>(run * 16 + c.len));
    }
  }
  // Mode 0 stands for an invalid code and gets no entry.
  for (int m = 1; m < 10; ++m) {
    t.mode[m] = make_code(kModeCodes[m]);
    // Three bits are enough for the length, as mode codes have at most seven bits. V0, the single
    // bit "1", is stored as 6 << 3 | 1 = 49 at every odd index; the largest value, 79 for VR3,
    // fits a byte.
    uint16_t value = static_cast<uint16_t>((m << 3) | t.mode[m].len);
    const int step = 1 << t.mode[m].len;
    for (int i = t.mode[m].bits; i < 128; i += step) {
      if (t.mode_dec[i] != 0) ok = false;
      t.mode_dec[i] = static_cast<uint8_t>(value);
    }
  }
  // A clash does not stop the build; it is only recorded here for callers to test.
  t.consistent = ok;
  return t;
}

}  // namespace

// The tables are built on the first call, and the language makes that initialisation happen once
// even with several threads. Callers share the one read-only object.
const Tables& tables() {
  static const Tables t = build();
  return t;
}

}  // namespace rastkit::cit
