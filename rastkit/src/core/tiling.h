// Tiling record of a handle and the tile layer's services.
//
// A tiled image is a grid of tiles numbered row by row (index = tile row x
// tiles across + tile column).  While tiles are read or written one at a
// time the handle's `cur_line` holds the tile index; the formats fill the
// Gettile / Puttile (and 16-bit) slots and position with their Seek slot.
// On top of those slots this layer offers:
//   - block reads and writes of several tiles into or from image-shaped
//     buffers (rkl_get_tiles_to_buffer, rkl_put_tiles_from_buffer);
//   - line access to tiled files: reads come from a cached row of tiles,
//     writes are collected into a row of tiles written when complete
//     (rkl_getline_from_tiles, rkl_put_line_to_tiles);
//   - compressed tile data as stored (rkl_get_comp_data / rkl_put_comp_data)
//     and, in codecs/jpeg/tile_codec.cpp, JPEG coding of caller-held tiles.
//
// Tile buffers: one buffer per band of tile height rows of `tile_row_bytes`
// (the full tile width); an interleaved tile is one buffer of pixels.  Edge
// tiles (last column, last row) use only the part inside the image, at the
// full row length.  Binary data packs 8 pixels a byte in tiles, so binary
// tiles need a tile width that is a multiple of 8.
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstddef>
#include <cstdint>

// The tile directory in memory differs from the file.
constexpr uint32_t kFlagTileDirectoryChanged = 0x200;

// Largest single tile buffer and largest row cache the layer allocates; a
// tile geometry that needs more is refused with RKL_TILESIZE.
constexpr int64_t kMaxTileBufferBytes = int64_t{1} << 28;
constexpr int64_t kMaxTileRowBytes = int64_t{1} << 29;

// What the row buffer holds.
enum class TileRowUse : int32_t { None = 0, ReadCache = 1, WriteCollect = 2 };

struct RasterTileInfo {
    int32_t tile_width;         // pixels
    int32_t tile_height;        // lines
    int32_t tiles_across;       // ceil(xsize / tile_width)
    int32_t tiles_down;         // ceil(ysize / tile_height)
    int32_t format_word;        // free for the format
    int32_t data_length;        // bytes of tile data written so far, from the image's data offset
    int32_t data_end;           // free for the format (TRVN: where new tile data is appended)
    int32_t current_tile_size;  // stored size of the tile last delivered by rkl_get_comp_data
    int32_t row_start;          // first line of the cached / collected tile row, -1 when none
    int32_t row_next;           // collected row: the line after the highest line written

    // Row buffer: the read cache or the write collection of one row of tiles
    // (owned; dropped whenever the tile size changes).
    unsigned char *row_buffer;
    int64_t row_buffer_size;
    TileRowUse row_use;
    int32_t row_planes;         // planes held in the row buffer
    int64_t row_line_bytes;     // bytes of one line of one plane
    uint32_t row_flags;         // interleave / 16-bit flags the row was built with
    // A row of tiles that failed to decode is not decoded again while the
    // line reads stay at the line that failed: 1 + that line (0 when none)
    // and the error word it gave.
    int32_t row_failed_line;
    uint32_t row_failed_error;

    // Per-column run buffers of formats that join the run lists of the tiles
    // across (tiles_across entries each, every entry from malloc; owned).
    void **column_runs;
    int32_t *column_run_sizes;
    int32_t column_count;

    void *format_buffer;        // a buffer of the format (malloc; owned)
    void *directory;            // the format's tile directory (malloc; owned)
};

// Hooks of a format that keeps a tile directory or stores compressed data
// that the tile layer exposes.  A format's descriptor supplies them
// (RklFormat::tile_access); every hook may be null.
struct RasterTileFormatAccess {
    // Directory entry of tile `tile`: its data lies at *base + *offset with
    // *bytes stored bytes; *offset <= 0 means the tile is not stored and
    // *value holds its uniform value.  0, or 1 when there is no entry.
    int (*tile_entry)(RFILE *h, int tile, int64_t *base, int64_t *offset, int64_t *bytes, int32_t *value);
    // Stored data of the untiled active image (or overview): absolute start
    // and byte length.  0 or 1.
    int (*image_extent)(RFILE *h, int64_t *start, int64_t *length);
    // A tile that the block writer wrote line by line occupies the absolute
    // byte range [start, start + bytes).
    void (*record_tile)(RFILE *h, int tile, int64_t start, int64_t bytes);
    // Writes already compressed image data (for formats other than the ones
    // that take the bytes as they are).  0, or 1 with the handle's error set.
    int (*put_comp_data)(RFILE *h, const unsigned char *data, int64_t bytes);
};

extern "C" {
// Frees the tile record with its buffers; the handle's pointer becomes null
// and the tiled flag is cleared.
void rkl_free_tile_info(RFILE *h);
// Drops the row buffer (read cache or write collection).
void rkl_drop_tile_row(RFILE *h);

// Tile checks: 0, or 1 with the error word raised.
int rkl_check_tile_read(RFILE *h);
int rkl_check_tile_write(RFILE *h);

// Block engines: `count` bands, caller buffers of `line_bytes` bytes a line,
// starting at tile `cur_line`.  Result: the last slot result (non-zero on
// success), 0 on failure.
int rkl_get_tiles_to_buffer(RFILE *h, int count, void **buffers, int line_bytes, int tiles_across, int tile_rows);
int rkl_put_tiles_from_buffer(RFILE *h, int count, void **buffers, int line_bytes, int tiles_across, int tile_rows);

// Line access to tiled files (slot conventions: xsize on success, 0 on failure).
int rkl_getline_from_tiles(RFILE *h, int count, void **buffers);
int rkl_read_tile_row(RFILE *h, int64_t plane_size);
int rkl_put_line_to_tiles(RFILE *h, int count, void **buffers);
int rkl_write_tile_row(RFILE *h, int64_t plane_size);
int rkl_tile_get_interleaved(RFILE *h, void *pixels);
int rkl_tile_put_interleaved(RFILE *h, void *pixels);
}

// Run-length lines of tiled images (core/tile_runs.cpp): the current line
// from the tile row cache as runs (binary) or value / count pairs, for the
// formats' Getrleline slots; the joins of stored tile run lists refuse with
// RKL_UNSUP_TRVN.
int trv_getrleline(RFILE *h, void *buffer);
int trv_join_binary_tile_runs(RFILE *h, void *buffer);
int trv_join_byte_tile_runs(RFILE *h, void *buffer);
int trv_load_tile_row_runs(RFILE *h);

namespace rastkit {

// Bytes in one tile row of `width` pixels of the handle's data type and
// access (interleaved access multiplies by 4 or `bands`).
int64_t tile_row_bytes(const RFILE *h, int64_t width);
// Bytes in one line of `width` pixels as the line exports see it (binary:
// whole 16-bit words), times the interleave factor when interleaving.
int64_t tile_line_bytes(const RFILE *h, int64_t width);
// Planes a row of tiles holds for line access of the handle.
int tile_row_planes(const RFILE *h);

// The tile hooks of a standard: those of its descriptor, unless replaced.
const RasterTileFormatAccess *tile_format_access(int standard);
// Replaces the hooks of a standard (tests and fuzz targets drive the tile
// layer with their own); null gives the descriptor's hooks back.
void set_tile_format_access(int standard, const RasterTileFormatAccess *access);

// Reads the stored bytes of one tile into a buffer that holds `expected`
// bytes: never more than `expected`, whatever `stored` (a count from the
// file) says.  Returns the bytes read (short on end of data or error).
int64_t read_tile_bytes(RFILE *h, void *buffer, int64_t stored, int64_t expected);

// True when a slot still holds the library's default (the format did not
// supply it).
bool default_put_line(const RFILE *h);
bool default_image_offset(const RFILE *h);

}  // namespace rastkit
