// Helpers of the TIFF tests: images written and read through the library's
// exports, described by one record per case.
#pragma once

#include "tests/rastkit/core/rk_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
#define TIFFTEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIFFTEST_ASAN 1
#endif
#endif
#ifdef TIFFTEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tifftest {

// A caller's buffer of exactly `size` bytes followed by guard bytes that a
// read must leave alone.  Under the address sanitizer the guard is poisoned,
// so a write past the buffer stops at once; otherwise intact() finds it.
class Guarded {
public:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kFill = 0xA5;
    explicit Guarded(size_t size) : size_(size), mem_(size + kGuard, kFill) { poison(true); }
    ~Guarded() { poison(false); }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;
    uint8_t *data() { return mem_.data(); }
    size_t size() const { return size_; }
    uint8_t operator[](size_t i) const { return mem_[i]; }
    uint16_t u16(size_t i) const { return static_cast<uint16_t>(mem_[2 * i] | mem_[2 * i + 1] << 8); }
    uint32_t u32(size_t i) const {
        return static_cast<uint32_t>(mem_[4 * i]) | static_cast<uint32_t>(mem_[4 * i + 1]) << 8 |
               static_cast<uint32_t>(mem_[4 * i + 2]) << 16 | static_cast<uint32_t>(mem_[4 * i + 3]) << 24;
    }
    bool intact() {
        poison(false);
        bool ok = true;
        for (size_t i = size_; i < mem_.size(); ++i) ok = ok && mem_[i] == kFill;
        poison(true);
        return ok;
    }

private:
    void poison(bool on) {
#ifdef TIFFTEST_ASAN
        if (on) ASAN_POISON_MEMORY_REGION(mem_.data() + size_, kGuard);
        else ASAN_UNPOISON_MEMORY_REGION(mem_.data() + size_, kGuard);
#else
        (void)on;
#endif
    }
    size_t size_;
    std::vector<uint8_t> mem_;
};

struct Layout {
    int dtype = 2;          // 1 bilevel, 2 grey, 3 16-bit grey, 28 RGB, 69 CMYK
    int compression = 1;    // TIFF compression number
    int predictor = 1;
    int planar = 1;
    int tile = 0;           // square tile size, 0 for strips
    int rows_per_strip = 0; // 0: the library's default
    int width = 67;
    int height = 45;
    const char *name() const {
        static thread_local char text[96];
        std::snprintf(text, sizeof text, "dtype %d comp %d pred %d planar %d tile %d rps %d %dx%d", dtype, compression,
                      predictor, planar, tile, rows_per_strip, width, height);
        return text;
    }
};

inline int bands_of(int dtype) { return dtype == 28 ? 3 : dtype == 69 ? 4 : 1; }
// Bytes of one plane line as the line exports carry it.
inline size_t line_bytes(int dtype, int width) {
    if (dtype == 1) return static_cast<size_t>((width + 15) / 16 * 2);
    if (dtype == 3) return static_cast<size_t>(width) * 2;
    return static_cast<size_t>(width);
}

// Plane p of line y: photo-like values (smooth with noise).
inline std::vector<uint8_t> plane_line(const Layout &l, int p, int y) {
    std::vector<uint8_t> v(line_bytes(l.dtype, l.width), 0);
    if (l.dtype == 1) {
        auto *w = reinterpret_cast<uint16_t *>(v.data());
        for (int x = 0; x < l.width; ++x) {
            if (((x / 5 + y / 3) % 3 == 0) || (x * y) % 17 == 1) w[x / 16] |= static_cast<uint16_t>(0x8000u >> (x % 16));
        }
    } else if (l.dtype == 3) {
        auto *w = reinterpret_cast<uint16_t *>(v.data());
        for (int x = 0; x < l.width; ++x) w[x] = static_cast<uint16_t>(x * 977 + y * 131 + p * 7 + ((x * y) % 5) * 300);
    } else {
        for (int x = 0; x < l.width; ++x) v[static_cast<size_t>(x)] = static_cast<uint8_t>(x * 3 + y * 2 + p * 60 + (x * y) % 7);
    }
    return v;
}

inline void set(RFILE *h, int id, int v) { rkl_set_hdr_data(h, id, &v); }

// Writes the layout to `path` with the library; 0 on success.
inline int write_image(const std::string &path, const Layout &l) {
    const rktest::ScopedEnv tiff_standard("RKL_STANDARD", "1");
    RFILE *h = rkl_open_w(path.c_str());
    if (h == nullptr) return -1;
    set(h, 1, l.width);
    set(h, 2, l.height);
    set(h, 3, l.dtype);
    set(h, 501, l.compression);
    if (l.predictor != 1) set(h, 502, l.predictor);
    if (l.planar != 1) set(h, 503, l.planar);
    if (l.rows_per_strip != 0) set(h, 505, l.rows_per_strip);
    if (l.tile != 0) set(h, 100, l.tile);
    int bad = rkl_write_header(h);
    for (int y = 0; y < l.height && bad == 0; ++y) {
        std::vector<std::vector<uint8_t>> planes;
        for (int p = 0; p < bands_of(l.dtype); ++p) planes.push_back(plane_line(l, p, y));
        int r;
        if (bands_of(l.dtype) == 3) r = rkl_put_rgb_line(h, planes[0].data(), planes[1].data(), planes[2].data());
        else if (bands_of(l.dtype) == 4) r = rkl_put_cmyk_line(h, planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data());
        else r = rkl_put_line(h, planes[0].data());
        if (r != 0) bad = rkl_int_error != 0 ? rkl_int_error : -2;
    }
    rkl_close(h);
    if (bad == 0 && rkl_int_error != 0) bad = rkl_int_error;
    return bad;
}

// Reads every line with the library and compares with the layout's pixels;
// returns the first line that differs, -1 when all agree, -2 when the file
// does not open.
inline int first_bad_line(const std::string &path, const Layout &l) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) return -2;
    int bad = -1;
    const int bands = bands_of(l.dtype);
    for (int y = 0; y < l.height && bad < 0; ++y) {
        std::vector<std::vector<uint8_t>> got(4, std::vector<uint8_t>(line_bytes(l.dtype, l.width) + 8, 0xEE));
        int r;
        if (bands == 3) r = rkl_get_rgb_line(h, got[0].data(), got[1].data(), got[2].data());
        else if (bands == 4) r = rkl_get_cmyk_line(h, got[0].data(), got[1].data(), got[2].data(), got[3].data());
        else r = rkl_get_line(h, got[0].data());
        if (r != 0) { bad = y; break; }
        for (int p = 0; p < bands; ++p) {
            const auto want = plane_line(l, p, y);
            if (std::memcmp(want.data(), got[static_cast<size_t>(p)].data(), want.size()) != 0) bad = y;
        }
    }
    rkl_close(h);
    return bad;
}

}  // namespace tifftest
