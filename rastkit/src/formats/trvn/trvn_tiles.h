// TRVN tiles: the tile directory (packet type 1 subtype 7 at the start of
// the image data of a tiled image) and the tile slots.
//
// The directory is kept in memory as the bytes of the file, in the tile
// record's `directory`, its byte length in the record's `format_word`:
//   0 u16 type 1, 2 u16 subtype 7, 4 i32 words (total words - 4),
//   8 u16 1, 10 u16 1, 12 i32 0, 16 u16 dir_flags, 18 u16 tile data type,
//   20 reserved, 120 i32 tile size, 124 reserved,
//   128 one 12-byte entry per tile (i32 offset from the image data,
//   i32 stored bytes, i32 value), plus 4 zero bytes when the count is odd.
// A tile that is not stored (offset 0) is uniform: its value fills it.
// New tile data is appended at `data_end` (bytes from the image data);
// tiles are never moved, and only uncompressed tiles of a file opened for
// modify are rewritten in place.
#pragma once

#include "rastkit/src/formats/trvn/trvn.h"

namespace trvn {
constexpr int kDirHeadBytes = 128;
constexpr int kDirEntryBytes = 12;
constexpr int kDirFlags = 16, kDirDataType = 18, kDirTileSize = 120;
}  // namespace trvn

// Creates the directory of the image from the tile record (all entries 0);
// nothing when one exists or the tile size is 0.  0, or 1 with RKL_MALLOC.
int trv_init_tile_directory(RFILE *h);
// Moves data_end past the last stored tile that starts at or after it.
void trv_find_tile_end(RFILE *h);

// Tile slots.
int trv_get_tile(RFILE *h, int count, void **buffers, int *fill);
int trv_get_tile16(RFILE *h, void *buffer, int *fill);
int trv_put_tile(RFILE *h, int count, void **buffers, void **fill);
int trv_put_tile16(RFILE *h, void *buffer);
// Seek slot of TRVN handles: tile indices on a tiled handle, lines otherwise.
int trv_tile_seek(RFILE *h, int index);

// Byte length of a directory for `tiles` entries (128 + 12n, + 4 when n is odd).
int64_t trv_tile_directory_bytes(int64_t tiles);
// Opening a tiled image: reads and checks the directory at the image data,
// takes the real data type and sizes from it, sets up the tile record.
// 0, or 1 with the error word (RKL_READFAIL, RKL_BADFORMAT, RKL_TILESIZE,
// RKL_MALLOC).
int trv_open_tiled_image(RFILE *h);
// Header writer's part for a tiled image: sizes the tile grid, creates the
// directory and writes it at the current stream position (just after the
// header); the first tile data follows it.  0 or 1 with the error word.
int trv_write_tile_directory_at_header(RFILE *h);
// Writes the directory back when it changed (flag 0x200).  0 or 1.
int trv_flush_tile_directory(RFILE *h);
// Sets tiling from header id 100 / the status record: 0 removes it.
int trv_set_tile_size(RFILE *h, int size);
// Opening a tiled view of `xs` x `ys` pixels whose directory starts at
// trv_data_start(h) (the full-resolution image or the active overview).
int trv_open_tiled_view(RFILE *h, int64_t xs, int64_t ys);
// Leaving a tiled view: a changed directory goes back to the file and the
// tile record is released; a write-only handle leaving its full-resolution
// image keeps the directory in the specs for its return.  0 or 1.
int trv_leave_tiled_view(RFILE *h);
// A write-only handle returning to its tiled full-resolution image.  0 or 1.
int trv_resume_full_tiles(RFILE *h);
// Header ids 100/104 while an overview is active: tiles the overview
// (0 removes the tiling).  Only writers of the overview's data may.
int trv_set_overview_tile_size(RFILE *h, int size);
// A tiled overview being written gets its directory, written at once at
// the overview's start, as soon as its sizes and tile size are known.
int trv_overview_tiles_ready(RFILE *h);
// The format's tile hooks (its descriptor's tile_access).
const RasterTileFormatAccess *trv_tile_access();
