// Body of the fuzz targets of the raster readers with several images or
// format-specific header fields (PCX, Targa, icons, XBM): the bytes are
// opened as a memory image; an open must refuse cleanly or give a handle
// whose header data, palette, mask, every line (as samples, colour planes and
// runs), seeks, squetch views and every further image work without faults.
#pragma once

#include "rastkit.h"
#include "fuzz/support/extra_reads.h"
#include "fuzz/support/line_sizes.h"
#include "fuzz/support/memory_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {
namespace walk {

inline constexpr int kMaxLines = 512;

// Every line as samples, as colour planes and as run lengths, then seeks.
// `input_size` (the bytes of the input) bounds the lines read.
inline void read_all(RFILE *h, size_t input_size) {
    RasterStat stat{};
    if (rkl_get_stat(h, &stat) != 0) return;
    int v = 0;
    for (int id : {3, 5, 6, 8, 9, 402, 501, 503, 507, 650, 651}) rkl_get_hdr_data(h, id, &v);
    double d[16];
    rkl_get_hdr_data(h, 4, d);
    rkl_get_hdr_data(h, 26, d);
    char text[1024];
    rkl_get_hdr_data(h, 652, text);
    unsigned char mask[64 * 64 / 8 + 8];
    rkl_get_hdr_data(h, 630, mask);
    std::vector<uint16_t> vlt(256 * 4);
    rkl_get_vlt(h, vlt.data());
    if (stat.xsize <= 0 || stat.ysize <= 0 || !line_fits(stat, input_size)) return;
    read_extras(h, stat, input_size);
    const int64_t planes = plane_line_bytes(stat);
    auto line = exact_buffer(line_bytes(stat));
    auto a = exact_buffer(planes), b = exact_buffer(planes), c = exact_buffer(planes);
    std::vector<uint16_t> runs(static_cast<size_t>(stat.xsize) * 2 + 192);
    const int lines = lines_to_read(stat, input_size, kMaxLines);
    for (int y = 0; y < lines; ++y) rkl_get_line(h, line.data());
    rkl_rewind(h);
    for (int y = 0; y < lines; ++y) rkl_get_rgb_line(h, a.data(), b.data(), c.data());
    rkl_rewind(h);
    for (int y = 0; y < lines; ++y) {
        int size = static_cast<int>(runs.size() * 2);
        rkl_get_rle_line(h, runs.data(), &size);
    }
    if (lines > 2) {
        rkl_seek(h, lines - 1);
        rkl_get_line(h, line.data());
        rkl_seek(h, lines / 2);
        rkl_get_line(h, line.data());
        rkl_seek(h, 0);
        rkl_get_line(h, line.data());
    }
    if (stat.ysize <= 4096 && stat.xsize <= 4096 && rkl_squetch_line(h, stat.xsize / 2 + 1, stat.ysize / 2 + 1) == 0) {
        // View lines are half as wide.
        auto view = exact_buffer(band_bytes(stat.dtype, stat.xsize / 2 + 1));
        rkl_seek(h, 1);
        rkl_get_line(h, view.data());
    }
}

}  // namespace walk

inline int fuzz_image_walk(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    for_each_open(data, size, 1, [&](RFILE *h, int) {
        walk::read_all(h, size);
        // Every further image (icons hold several).
        for (int image = 1; image < 8 && rkl_set_active_image(h, image) == 0; ++image) walk::read_all(h, size);
        rkl_set_active_image(h, 99);
    });
    return 0;
}

}  // namespace fuzzsupport
