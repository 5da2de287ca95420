// Reads the fuzz targets of the raster readers add to their walks: a small
// rectangle in one plane and in three (the area reader sizes its rows from
// what the format's line reader writes), 16-bit lines, interleaved pixels
// and the first tiles.  Every buffer is bounded here, never sized from what
// a file declares alone, and holds exactly what the library documents for
// the read (fuzz/support/line_sizes.h), so an overrun shows.
#pragma once

#include "rastkit.h"
#include "fuzz/support/line_sizes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

inline constexpr int kMaxAreaSide = 64;
inline constexpr int kMaxTileSide = 1024;

// The tile height of a tiled handle as its header answers (header id 104),
// or 0 when it gives none: tiles are then not read, never guessed square.
inline int tile_height_of(RFILE *h, const RasterStat &stat) {
    int th = 0;
    if (stat.tile_width <= 0 || rkl_get_hdr_data(h, 104, &th) != 0 || th <= 0) return 0;
    return th;
}

inline void read_extras(RFILE *h, const RasterStat &stat, size_t input_size) {
    if (stat.xsize <= 0 || stat.ysize <= 0 || !line_fits(stat, input_size)) return;
    const int w = stat.xsize < kMaxAreaSide ? stat.xsize : kMaxAreaSide;
    const int lines = stat.ysize < 8 ? stat.ysize : 8;
    {
        const int64_t bytes = area_bytes(stat.dtype, w, lines);
        auto a = exact_buffer(bytes), b = exact_buffer(bytes), c = exact_buffer(bytes);
        rkl_get_file_area(h, 0, 0, w - 1, lines, a.data(), nullptr, nullptr);
        rkl_get_file_area(h, 0, 0, w - 1, lines, a.data(), b.data(), c.data());
        rkl_get_file_area(h, w - 1, lines, 1, 0, a.data(), b.data(), c.data());
    }
    {
        auto line = exact_buffer(line16_bytes(stat));
        rkl_rewind(h);
        for (int y = 0; y < lines; ++y) rkl_get_line16(h, line.data());
    }
    if (stat.bands <= kMaxInterleavedBands) {
        auto line = exact_buffer(interleaved_bytes(h, stat));
        rkl_rewind(h);
        for (int y = 0; y < lines; ++y) rkl_get_interleaved_line(h, line.data());
    }
    const int th = tile_height_of(h, stat);
    if (stat.tile_width > 0 && stat.tile_width <= kMaxTileSide && th > 0 && th <= kMaxTileSide) {
        auto tile = exact_buffer(tile_bytes(stat.dtype, stat.tile_width, th));
        auto tile16 = exact_buffer(tile16_bytes(stat.tile_width, th));
        const long long tiles = static_cast<long long>(stat.tiles_across) * stat.tiles_down;
        for (long long t = 0; t < tiles && t < 4; ++t) {
            int result = 0;
            if (rkl_seek(h, static_cast<int>(t)) != 0) break;
            rkl_get_tile(h, tile.data(), &result);
            rkl_seek(h, static_cast<int>(t));
            rkl_get_tile16(h, tile16.data(), &result);
        }
    }
    rkl_rewind(h);
}

}  // namespace fuzzsupport
