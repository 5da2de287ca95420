// USGS files built by the tests: the four header lines and the planes.
#pragma once

#include "tests/rastkit/formats/format_test_util.h"

#include <cstdio>

namespace usgstest {

using fmttest::Bytes;
using fmttest::Image;

inline void field(Bytes &b, size_t at, const std::string &text) { std::memcpy(b.data() + at, text.data(), text.size()); }

inline std::string num(long v, int width) {
    char t[32];
    std::snprintf(t, sizeof t, "%*ld", width, v);
    return t;
}

// A file of the layout: four header lines of `width` bytes, then the planes.
inline Bytes make_file(const Image &im, int plane_code) {
    const size_t w = static_cast<size_t>(im.width);
    Bytes b(w * 4, ' ');
    field(b, 38, "NW");
    field(b, 141, num(1, 3));
    field(b, 144, num(im.height, 6));
    field(b, 150, num(im.width, 6));
    field(b, 156, num(plane_code, 3));
    field(b, 159, num(0, 3));
    field(b, 162, num(0, 3));
    field(b, 165, " 0 1 1");
    field(b, 171, "        1.50000000000000");
    field(b, 3 * w + 59, "   2.000D+00");
    field(b, 3 * w + 71, "       -3.25");
    field(b, 2 * w + 288, "         4.5000000000D+5");
    field(b, 2 * w + 312, "                   125.0");
    field(b, 3 * w + 276, "   300");
    b.insert(b.end(), im.px.begin(), im.px.end());
    return b;
}

}  // namespace usgstest
