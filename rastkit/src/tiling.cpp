// Tiling record: creation, sizing and release.
#include "tiling.h"

#include <cstdlib>

using namespace rastkit;

extern "C" {

// Keeps a handle's tile record: rkl_set_tiling creates or resizes it and derives the tile grid
// from the image size at that moment, while two zero dimensions release it. Resizing and release
// both drop the buffered row first.
void rkl_drop_tile_row(RFILE *h) {
    if (h->tile_info == nullptr) return;
    std::free(h->tile_info->row_buffer);
    h->tile_info->row_buffer = nullptr;
    h->tile_info->row_buffer_size = 0;
    h->tile_info->row_start = -1;
}

void rkl_free_tile_info(RFILE *h) {
    if (h->tile_info != nullptr) {
        rkl_drop_tile_row(h);
        std::free(h->tile_info);
        h->tile_info = nullptr;
    }
    h->flags &= ~kFlagTiled;
}

int rkl_set_tiling(RFILE *h, int tile_width, int tile_height) {
    if (tile_width < 0 || tile_height < 0) return RKL_RAISE(h, RKL_BADVALUE, "rkl_set_tiling");
    if (tile_width == 0 && tile_height == 0) {
        rkl_free_tile_info(h);
        return 0;
    }
    // One zero dimension means square tiles: 64 by 0 becomes 64 by 64.
    if (tile_height == 0) tile_height = tile_width;
    if (tile_width == 0) tile_width = tile_height;
    if (h->tile_info == nullptr) {
        h->tile_info = static_cast<RasterTileInfo *>(std::calloc(1, sizeof(RasterTileInfo)));
        if (h->tile_info == nullptr) return RKL_RAISE(h, RKL_MALLOC, "Malloc Failed");
        h->tile_info->row_start = -1;
    }
    rkl_drop_tile_row(h);
    RasterTileInfo *t = h->tile_info;
    t->tile_width = tile_width;
    t->tile_height = tile_height;
    const int64_t x = h->xsize > 0 ? h->xsize : 0;
    const int64_t y = h->ysize > 0 ? h->ysize : 0;
    // Rounds up so a partial tile counts: 100 pixels in 64-wide tiles give 163 / 64 = 2. The
    // 64-bit sum avoids int overflow.
    t->tiles_across = static_cast<int32_t>((x + tile_width - 1) / tile_width);
    t->tiles_down = static_cast<int32_t>((y + tile_height - 1) / tile_height);
    h->flags |= kFlagTiled;
    return 0;
}

}  // extern "C"
