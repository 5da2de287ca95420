// Reads the fuzz targets of the raster readers add to their walks: a small
// rectangle in one plane and in three (the area reader sizes its rows from
// what the format's line reader writes), 16-bit lines, interleaved pixels
// and the first tiles.  Every buffer is bounded here, never sized from what
// a file declares alone.
#pragma once

#include "rastkit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsupport {

inline constexpr int kMaxAreaSide = 64;
inline constexpr int kMaxTileSide = 1024;

inline void read_extras(RFILE *h, const RasterStat &stat) {
    if (stat.xsize <= 0 || stat.ysize <= 0 || stat.xsize > (1 << 16)) return;
    const int w = stat.xsize < kMaxAreaSide ? stat.xsize : kMaxAreaSide;
    const int lines = stat.ysize < 8 ? stat.ysize : 8;
    // Up to 16 bytes a pixel (the widest data type) in each plane.
    std::vector<uint8_t> a(static_cast<size_t>(w) * lines * 16 + 64), b(a.size()), c(a.size());
    rkl_get_file_area(h, 0, 0, w - 1, lines, a.data(), nullptr, nullptr);
    rkl_get_file_area(h, 0, 0, w - 1, lines, a.data(), b.data(), c.data());
    rkl_get_file_area(h, w - 1, lines, 1, 0, a.data(), b.data(), c.data());
    std::vector<uint8_t> line(static_cast<size_t>(stat.xsize) * 16 + 64);
    rkl_rewind(h);
    for (int y = 0; y < lines; ++y) rkl_get_line16(h, line.data());
    rkl_rewind(h);
    for (int y = 0; y < lines; ++y) rkl_get_interleaved_line(h, line.data());
    if (stat.tile_width > 0 && stat.tile_width <= kMaxTileSide) {
        std::vector<uint8_t> tile(static_cast<size_t>(stat.tile_width) * stat.tile_width * 16 + 64);
        const long long tiles = static_cast<long long>(stat.tiles_across) * stat.tiles_down;
        for (long long t = 0; t < tiles && t < 4; ++t) {
            int result = 0;
            if (rkl_seek(h, static_cast<int>(t)) != 0) break;
            rkl_get_tile(h, tile.data(), &result);
            rkl_seek(h, static_cast<int>(t));
            rkl_get_tile16(h, tile.data(), &result);
        }
    }
    rkl_rewind(h);
}

}  // namespace fuzzsupport
