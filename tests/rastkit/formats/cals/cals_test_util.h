// Helpers of the CALS tests: bitmaps as rows of 0/1 pels, written and read
// through the library's exports as packed lines.
#pragma once

#include "tests/rastkit/core/rk_test_util.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace calstest {

using Bitmap = std::vector<std::vector<uint8_t>>;  // [y][x] 0 white, 1 black

inline Bitmap make_bitmap(int w, int h, unsigned seed = 1) {
    Bitmap b(static_cast<size_t>(h), std::vector<uint8_t>(static_cast<size_t>(w)));
    unsigned r = seed;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            r = r * 1103515245u + 12345u;
            // Blocks and text-like noise so that coding uses every mode.
            const bool block = ((x / 13 + y / 7) % 3) == 0;
            b[y][x] = static_cast<uint8_t>(block ? 1 : ((r >> 16) % 11 == 0));
        }
    }
    return b;
}

inline std::vector<uint16_t> pack(const std::vector<uint8_t> &row) {
    std::vector<uint16_t> p((row.size() + 15) / 16 + 1, 0);
    for (size_t x = 0; x < row.size(); ++x)
        if (row[x]) p[x / 16] |= static_cast<uint16_t>(0x8000u >> (x % 16));
    return p;
}

inline std::vector<uint8_t> unpack(const uint16_t *p, int w) {
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) row[x] = (p[x / 16] >> (15 - x % 16)) & 1;
    return row;
}

// Writes a CALS file: size, data type, then `setup` before the first line.
inline bool write_cals(const std::string &path, const Bitmap &b, int dtype,
                       const std::function<void(RFILE *)> &setup = {}) {
    RFILE *w = rkl_open_w(path.c_str());
    if (w == nullptr) return false;
    bool ok = rkl_select_standard(w, 11) == 0;
    int v = static_cast<int>(b[0].size());
    ok = ok && rkl_set_hdr_data(w, 1, &v) == 0;
    v = static_cast<int>(b.size());
    ok = ok && rkl_set_hdr_data(w, 2, &v) == 0;
    v = dtype;
    ok = ok && rkl_set_hdr_data(w, 3, &v) == 0;
    if (setup) setup(w);
    for (const auto &row : b) {
        auto p = pack(row);
        ok = ok && rkl_put_line(w, p.data()) == 0;
    }
    rkl_close(w);
    return ok && rkl_int_error == 0;
}

inline Bitmap read_all(RFILE *h) {
    int w = 0, ht = 0;
    rkl_get_hdr_data(h, 1, &w);
    rkl_get_hdr_data(h, 2, &ht);
    Bitmap b;
    std::vector<uint16_t> line(static_cast<size_t>(w) / 16 + 2);
    for (int y = 0; y < ht; ++y) {
        if (rkl_get_line(h, line.data()) != 0) break;
        b.push_back(unpack(line.data(), w));
    }
    return b;
}

inline Bitmap read_cals(const std::string &path) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) return {};
    Bitmap b = read_all(h);
    rkl_close(h);
    return b;
}

}  // namespace calstest
