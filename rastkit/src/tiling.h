// Tiling record of a handle.  The core creates and sizes it (header ids 100
// and 104, rkl_set_stat); the tile module adds the buffered tile row, tile
// cache, run buffers and tile directory.
#pragma once

#include "rfile.h"

struct RasterTileInfo {
    int32_t tile_width;
    int32_t tile_height;
    int32_t tiles_across;
    int32_t tiles_down;
    int32_t tile_data_offset;   // byte offset of the first tile, for formats that keep it here
    int32_t row_start;          // first line of the buffered tile row, -1 when none
    unsigned char *row_buffer;  // buffered tile row (owned)
    int64_t row_buffer_size;
    int32_t tile_data_length;   // length of the current tile's data
};

extern "C" {
// Frees the tile record with its buffers; the handle's pointer becomes null.
void rkl_free_tile_info(RFILE *h);
// Drops the buffered tile row.
void rkl_drop_tile_row(RFILE *h);
}
