// Entry points of library parts that are not built yet (tile cache, CCITT
// decode state).  Each stub fails cleanly with
// RKL_UNSUPPORTED or does nothing when the record it serves cannot exist.
// The part that builds the real routine deletes the stub from pending.cpp.
#pragma once

#include "rastkit/src/core/rfile.h"

extern "C" {
// Tile cache: writes a line into the buffered tile row (Putline of tiled files).
int rkl_put_line_to_tiles(RFILE *h, int count, void **buffers);
// Interleaved line from / to the tile cache.
int rkl_tile_get_interleaved(RFILE *h, void *pixels);
int rkl_tile_put_interleaved(RFILE *h, void *pixels);

// Decode state of run-length and CCITT data.
void rkl_free_decode_state(RFILE *h);
int rkl_decode_checkpoint_lines(RFILE *h);  // header id 32; -1 without a decode state
// Decodes a whole CCITT Group 4 image; 0 on success.
int rkl_decode_rle_image(RFILE *h, void **runs, void **run_index);

}
