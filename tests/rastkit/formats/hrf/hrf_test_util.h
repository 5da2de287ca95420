// HRF files for the tests: readers of the fields the library writes.
#pragma once

#include "tests/rastkit/formats/format_test_util.h"

namespace hrftest {

using fmttest::Bytes;

inline uint32_t le(const Bytes &b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// Layer header fields of a file written by the library (variant 1).
constexpr size_t kLayer = 2368 + 24;
inline uint32_t directory_offset(const Bytes &b) { return le(b, kLayer + 96, 4); }
inline uint32_t tile_offset(const Bytes &b, int t) { return le(b, directory_offset(b) + 4 + 8 * static_cast<size_t>(t), 4); }
// The data bytes of tile t's record.
inline Bytes tile_data(const Bytes &b, int t) {
    const uint32_t at = tile_offset(b, t);
    const uint32_t len = le(b, at, 2);
    return Bytes(b.begin() + at + 4, b.begin() + at + len);
}

}  // namespace hrftest
