// Helpers of the format tests: images written through the library's
// exports with a chosen standard, images read back whole, and outside
// programs run through the shell (oracle tests).
#pragma once

#include "tests/rastkit/core/rk_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace imgtest {

using rktest::Bytes;

// An image as the library exchanges it: one plane of bytes per band (or
// packed 16-bit words in plane 0 for one-bit images).
struct Image {
    int width = 0, height = 0, bands = 1;
    std::vector<Bytes> planes[3];  // [band][line]
};

inline Image make_image(int width, int height, int bands, unsigned seed) {
    Image im;
    im.width = width;
    im.height = height;
    im.bands = bands;
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < height; ++y) {
            Bytes line(static_cast<size_t>(width));
            for (int x = 0; x < width; ++x)
                line[static_cast<size_t>(x)] =
                    static_cast<unsigned char>(((x / 3) * 37 + y * 11 + b * 71 + seed * 13 + (x * y) % 7) & 0xFF);
            im.planes[b].push_back(line);
        }
    return im;
}

// Packed one-bit line of `width` pixels from a pixel rule.
template <class Bit>
Bytes packed_line(int width, Bit bit) {
    Bytes line(((static_cast<size_t>(width) + 15) / 16) * 2, 0);
    auto *w = reinterpret_cast<uint16_t *>(line.data());
    for (int x = 0; x < width; ++x)
        if (bit(x)) w[x / 16] |= static_cast<uint16_t>(0x8000u >> (x % 16));
    return line;
}
inline bool packed_bit(const Bytes &line, int x) {
    const auto *w = reinterpret_cast<const uint16_t *>(line.data());
    return (w[x / 16] & (0x8000u >> (x % 16))) != 0;
}

// Writes `im` with a standard and a data type; extra header ids go before
// the header.  Returns the failing step's error word, or 0.
inline int write_image(const std::string &path, int standard, int dtype, const Image &im,
                       const std::vector<std::pair<int, int>> &ids = {}) {
    RFILE *w = rkl_open_w(path.c_str());
    if (w == nullptr) return rkl_int_error != 0 ? rkl_int_error : -1;
    int result = 0;
    auto step = [&](int r) {
        if (r != 0 && result == 0) result = rkl_int_error != 0 ? rkl_int_error : -1;
    };
    step(rkl_select_standard(w, standard));
    int v = im.width;
    if (result == 0) step(rkl_set_hdr_data(w, 1, &v));
    v = im.height;
    if (result == 0) step(rkl_set_hdr_data(w, 2, &v));
    v = dtype;
    if (result == 0) step(rkl_set_hdr_data(w, 3, &v));
    for (auto [id, value] : ids) {
        int x = value;
        if (result == 0) step(rkl_set_hdr_data(w, id, &x));
    }
    if (result == 0) step(rkl_write_header(w));
    for (int y = 0; result == 0 && y < im.height; ++y) {
        if (im.bands == 3) {
            Bytes r = im.planes[0][y], g = im.planes[1][y], b = im.planes[2][y];
            step(rkl_put_rgb_line(w, r.data(), g.data(), b.data()));
        } else {
            Bytes l = im.planes[0][y];
            step(rkl_put_line(w, l.data()));
        }
    }
    rkl_close(w);
    if (result == 0 && rkl_int_error != 0) result = rkl_int_error;
    return result;
}

// Reads every line of an open handle: three planes for three-band data,
// else one plane of `line_bytes` bytes.
inline Image read_all(RFILE *h, int line_bytes = -1) {
    Image im;
    RasterStat st{};
    rkl_get_stat(h, &st);
    im.width = st.xsize;
    im.height = st.ysize;
    im.bands = st.bands == 3 ? 3 : 1;
    const size_t n = line_bytes >= 0 ? static_cast<size_t>(line_bytes) : static_cast<size_t>(st.xsize);
    for (int y = 0; y < st.ysize; ++y) {
        Bytes a(n + 32, 0), b(n + 32, 0), c(n + 32, 0);
        int r;
        if (im.bands == 3) r = rkl_get_rgb_line(h, a.data(), b.data(), c.data());
        else r = rkl_get_line(h, a.data());
        EXPECT_EQ(r, 0) << "line " << y << " error " << std::hex << rkl_int_error;
        a.resize(n);
        b.resize(n);
        c.resize(n);
        im.planes[0].push_back(a);
        if (im.bands == 3) {
            im.planes[1].push_back(b);
            im.planes[2].push_back(c);
        }
    }
    return im;
}

inline Image read_file_image(const std::string &path, int line_bytes = -1) {
    RFILE *h = rkl_open_r(path.c_str());
    EXPECT_NE(h, nullptr) << path << " error " << std::hex << rkl_int_error;
    if (h == nullptr) return {};
    Image im = read_all(h, line_bytes);
    rkl_close(h);
    return im;
}

// Runs a shell command; true on exit status 0.
inline bool run(const std::string &command) { return std::system(command.c_str()) == 0; }
inline bool have(const char *program) { return run(std::string("command -v ") + program + " >/dev/null 2>&1"); }

// A PPM or PGM (P5/P6, maxval 255) as planes.
inline Image parse_pnm(const Bytes &file) {
    Image im;
    size_t at = 2;
    auto number = [&]() {
        while (at < file.size() && (std::isspace(file[at]) || file[at] == '#')) {
            if (file[at] == '#')
                while (at < file.size() && file[at] != '\n') ++at;
            else
                ++at;
        }
        int v = 0;
        while (at < file.size() && std::isdigit(file[at])) v = v * 10 + (file[at++] - '0');
        return v;
    };
    if (file.size() < 3 || file[0] != 'P') return im;
    const int kind = file[1] - '0';
    im.width = number();
    im.height = number();
    const int maxval = number();
    ++at;
    im.bands = kind == 6 ? 3 : 1;
    if (maxval != 255) return Image{};
    for (int y = 0; y < im.height; ++y)
        for (int b = 0; b < im.bands; ++b) im.planes[b].push_back(Bytes(static_cast<size_t>(im.width)));
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            for (int b = 0; b < im.bands; ++b)
                if (at < file.size()) im.planes[b][y][x] = file[at++];
    return im;
}

inline Bytes to_ppm(const Image &im) {
    std::string head = std::string(im.bands == 3 ? "P6\n" : "P5\n") + std::to_string(im.width) + " " +
                       std::to_string(im.height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            for (int b = 0; b < im.bands; ++b) out.push_back(im.planes[b][y][x]);
    return out;
}

inline bool same_pixels(const Image &a, const Image &b) {
    if (a.width != b.width || a.height != b.height || a.bands != b.bands) return false;
    for (int band = 0; band < a.bands; ++band)
        if (a.planes[band] != b.planes[band]) return false;
    return true;
}

}  // namespace imgtest
