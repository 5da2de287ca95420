// Helpers of the TRVN tests: headers built by hand from the format tables,
// images written and read through the library's exports, line contents.
#pragma once

#include "tests/rastkit/core/rk_test_util.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trvntest {

using rktest::Bytes;

inline void le16(Bytes &b, size_t at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline void le32(Bytes &b, size_t at, uint32_t v) {
    le16(b, at, v & 0xFFFF);
    le16(b, at + 2, v >> 16);
}
inline uint32_t rd16(const Bytes &b, size_t at) { return b[at] | (b[at + 1] << 8); }
inline uint32_t rd32(const Bytes &b, size_t at) { return rd16(b, at) | (rd16(b, at + 2) << 16); }
inline void add16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// A 1024-byte header (or `words_to_follow` + 2 words), laid out by hand:
// type 0x0908 at 0, words to follow at 2, data type at 4, sizes at 184 and
// 188, orientation 4 at 194, scan flags at 195, version 3 at 511.
inline Bytes header(int dtype, int xsize, int ysize, bool scan = false, int words_to_follow = 510) {
    Bytes b(static_cast<size_t>(2 * (words_to_follow + 2)), 0);
    le16(b, 0, 0x0908);
    le16(b, 2, static_cast<uint32_t>(words_to_follow));
    le16(b, 4, static_cast<uint32_t>(dtype));
    le32(b, 184, static_cast<uint32_t>(xsize));
    le32(b, 188, static_cast<uint32_t>(ysize));
    b[194] = 4;
    b[195] = scan ? 1 : 0;
    b[511] = 3;
    return b;
}

// A scan-line record: header {0x5900, words + 2, line, first} and its words.
inline void record(Bytes &b, int line, int first, const std::vector<uint16_t> &words) {
    add16(b, 0x5900);
    add16(b, static_cast<uint32_t>(words.size() + 2));
    add16(b, static_cast<uint32_t>(line));
    add16(b, static_cast<uint32_t>(first));
    for (uint16_t w : words) add16(b, w);
}

inline Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace trvntest
