// Helpers of the tests that hand files to the peer programs (netpbm,
// ImageMagick, libtiff's tools, GDAL) and back: running a command, reading
// the PNM files the peers write (every form, 8- and 16-bit samples).
#pragma once

#include "tests/rastkit/core/rk_test_util.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace peertest {

using rktest::Bytes;

inline bool have_tool(const std::string &name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command with its error output dropped; true on exit 0.
inline bool run(const std::string &cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

// A decoded PNM file: samples per pixel (1 or 3), each up to maxval.
struct Pnm {
    int width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<uint32_t> samples;  // channels per pixel, row by row
    bool bitmap = false;            // P1 or P4: samples are 1 for black
    uint32_t at(int x, int y, int c = 0) const {
        return samples[(static_cast<size_t>(y) * width + x) * channels + c];
    }
    // Grey level of a pixel on a 0..255 scale (a bitmap's black is 0).
    int grey(int x, int y) const {
        if (bitmap) return at(x, y) ? 0 : 255;
        uint64_t v = at(x, y);
        if (channels == 3) v = (77 * at(x, y, 0) + 150 * at(x, y, 1) + 29 * at(x, y, 2)) >> 8;
        return static_cast<int>(v * 255 / (maxval > 0 ? maxval : 255));
    }
};

inline Pnm parse_pnm(const Bytes &d) {
    Pnm p;
    size_t i = 0;
    auto skip = [&] {
        for (;;) {
            while (i < d.size() && std::isspace(d[i])) ++i;
            if (i < d.size() && d[i] == '#') {
                while (i < d.size() && d[i] != '\n') ++i;
                continue;
            }
            return;
        }
    };
    auto number = [&] {
        skip();
        long v = 0;
        bool any = false;
        while (i < d.size() && std::isdigit(d[i])) v = v * 10 + (d[i++] - '0'), any = true;
        return any ? v : -1L;
    };
    if (d.size() < 2 || d[0] != 'P' || d[1] < '1' || d[1] > '6') return p;
    const int kind = d[1] - '0';
    i = 2;
    p.width = static_cast<int>(number());
    p.height = static_cast<int>(number());
    p.bitmap = kind == 1 || kind == 4;
    p.maxval = p.bitmap ? 1 : static_cast<int>(number());
    p.channels = (kind == 3 || kind == 6) ? 3 : 1;
    if (p.width <= 0 || p.height <= 0 || p.maxval <= 0) return Pnm{};
    const size_t n = static_cast<size_t>(p.width) * p.height * p.channels;
    p.samples.assign(n, 0);
    if (kind <= 3) {
        for (size_t k = 0; k < n; ++k) {
            if (kind == 1) {
                skip();
                p.samples[k] = i < d.size() && d[i++] == '1' ? 1 : 0;
            } else {
                p.samples[k] = static_cast<uint32_t>(std::max(0L, number()));
            }
        }
        return p;
    }
    ++i;  // the one blank after the header
    if (kind == 4) {
        const size_t row = (static_cast<size_t>(p.width) + 7) / 8;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const size_t at = i + y * row + x / 8;
                p.samples[static_cast<size_t>(y) * p.width + x] = at < d.size() ? (d[at] >> (7 - x % 8)) & 1 : 0;
            }
        return p;
    }
    const int bps = p.maxval > 255 ? 2 : 1;
    for (size_t k = 0; k < n; ++k) {
        const size_t at = i + k * bps;
        if (at + bps > d.size()) break;
        p.samples[k] = bps == 2 ? static_cast<uint32_t>(d[at] << 8 | d[at + 1]) : d[at];
    }
    return p;
}

inline Pnm read_pnm(const std::string &path) { return parse_pnm(rktest::read_file(path)); }

// A P4 bitmap (a true bit is black).
template <class Black>
Bytes make_pbm(int width, int height, Black black) {
    const std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    Bytes out(head.begin(), head.end());
    for (int y = 0; y < height; ++y) {
        Bytes row((static_cast<size_t>(width) + 7) / 8, 0);
        for (int x = 0; x < width; ++x)
            if (black(x, y)) row[static_cast<size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace peertest
