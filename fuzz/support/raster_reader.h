// Body of the fuzz targets of the simple raster readers (PNM, Sun, BMP,
// GIF, JFIF): the bytes are opened as a memory image; an open must refuse
// cleanly or give a handle whose header data, status, every line (as
// bytes, as three planes and as runs), seeks, rewinds, squetch views and
// the extra reads (rectangles, 16-bit lines, interleaved pixels) work
// without faults.
#pragma once

#include "rastkit.h"
#include "fuzz/support/extra_reads.h"
#include "fuzz/support/line_sizes.h"
#include "fuzz/support/memory_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

// Reads `lines` lines of `width` pixels of the handle's data type in one
// form: 0 samples, 1 colour planes, 2 runs.  Each band buffer is its own
// block of exactly one line.
inline void read_every_line(RFILE *h, const RasterStat &stat, int width, int lines, int form) {
    const int64_t bytes = form == 1 ? plane_bytes(stat.dtype, width) : band_bytes(stat.dtype, width);
    std::vector<uint8_t> band[3] = {exact_buffer(bytes), exact_buffer(bytes), exact_buffer(bytes)};
    std::vector<uint16_t> runs(static_cast<size_t>(width) * 4 + 64);
    for (int y = 0; y < lines; ++y) {
        int r = 0;
        switch (form) {
            case 0: r = rkl_get_line(h, band[0].data()); break;
            case 1: r = rkl_get_rgb_line(h, band[0].data(), band[1].data(), band[2].data()); break;
            default: {
                int size = static_cast<int>(runs.size() * 2);
                r = rkl_get_rle_line(h, runs.data(), &size);
                if (r != 0 && rkl_int_error == RKL_RLEBUFSMALL && size > 0 && size < (1 << 22)) {
                    runs.resize(static_cast<size_t>(size) / 2 + 1);
                    size = static_cast<int>(runs.size() * 2);
                    r = rkl_get_rle_line(h, runs.data(), &size);
                }
                break;
            }
        }
        // A failed sample read always carries an error word.
        if (r != 0 && form != 2 && rkl_int_error == 0) __builtin_trap();
    }
}

inline int fuzz_raster_reader(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    for_each_open(data, size, 3, [&](RFILE *h, int form) {
        RasterStat stat{};
        rkl_get_stat(h, &stat);
        int v = 0;
        for (int id_ : {1, 2, 3, 5, 6, 8, 9, 19, 21, 200, 400, 401, 402, 403, 501, 503, 660}) rkl_get_hdr_data(h, id_, &v);
        double d = 0;
        rkl_get_hdr_data(h, 26, &d);
        uint8_t vlt[256 * 8];
        rkl_get_vlt(h, vlt);
        if (stat.ysize > 0 && line_fits(stat, size)) {
            const int lines = lines_to_read(stat, size, 512);
            read_every_line(h, stat, stat.xsize, lines, form);
            if (lines > 2) {
                rkl_seek(h, lines / 2);
                read_every_line(h, stat, stat.xsize, 1, form);
                rkl_rewind(h);
                read_every_line(h, stat, stat.xsize, 2, form);
            }
            if (form == 1) read_extras(h, stat, size);
            if (form == 0 && stat.ysize <= 2048 && stat.xsize <= 2048 &&
                rkl_squetch_line(h, stat.xsize / 2 + 1, stat.ysize / 2 + 1) == 0)
                read_every_line(h, stat, stat.xsize / 2 + 1, stat.ysize / 2 + 1 < 8 ? stat.ysize / 2 + 1 : 8, 0);
        }
    });
    return 0;
}

}  // namespace fuzzsupport
