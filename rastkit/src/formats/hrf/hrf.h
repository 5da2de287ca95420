// HRF tiled raster files (standard 19): the routines of the reader and
// writer.
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstdint>
#include <ctime>

// The layer header as kept in memory.
struct HrfLayer {
    uint16_t compressed;
    uint32_t height, width;
    uint16_t x_resolution, y_resolution;  // dots per inch
    uint16_t unit_code, second_unit_code;
    uint16_t tiles_across, tiles_down;
    uint32_t tile_width, tile_height;
    uint32_t directory_offset;
    uint16_t column_offset, row_offset;
    uint16_t bits;
};

struct HrfSpecs {
    char version[2];
    uint8_t byte_order;   // 0 little-endian
    uint8_t variant;      // layout variant (1 or other)
    uint32_t layer_offset;
    HrfLayer layer;
    double aspect;        // id 26 as given, 0 when not set
    uint32_t *tiles;      // file offset of each tile record, row order
    int64_t tile_count;
    int64_t directory_field;  // file position of the tile-directory offset field
    int32_t current;      // the current tile
};

// The clock the creation date comes from (tests fix it).
using HrfClock = std::time_t (*)();
extern HrfClock hrf_clock;

extern "C" {
RFILE *hrf_open_read(RFILE *h);
int hrf_open_write(RFILE *h);
int hrf_get_tile(RFILE *h, int count, void **buffers, int *results);
int hrf_get_rle_tile(RFILE *h, int count, void **buffers, int *results);
int hrf_getrleline(RFILE *h, int count, void **buffers);
int hrf_put_tile(RFILE *h, int count, void **buffers, void **uniform);
int hrf_putline(RFILE *h, int count, void **buffers);
int hrf_seek(RFILE *h, int tile);
void hrf_rewind(RFILE *h);
int hrf_get_hdr_data(RFILE *h, int id, void *value);
int hrf_set_hdr_data(RFILE *h, int id, void *value);
int hrf_get_stat(RFILE *h, RasterStat *stat);
int hrf_set_stat(RFILE *h, RasterStat *stat);
int hrf_get_format(RFILE *h);
int hrf_set_format(RFILE *h, int dtype);
int hrf_write_header(RFILE *h);
void hrf_close(RFILE *h);
void hrf_free_specs(RFILE *h);
int hrf_randomize(RFILE *h);
// One row of one-bit tile data: encoded into `out` (room for 2 x bytes + 2),
// decoded from `in` (at most `in_len` bytes, *used set) into `bytes` bytes.
int hrf_encode_row(const unsigned char *row, int bytes, unsigned char *out);
int hrf_decode_row(const unsigned char *in, int64_t in_len, int64_t *used, unsigned char *row, int bytes);
}
