// ADRG and ADRI map images (standard 8, read only): the routines of the
// reader.  ASRP and USRP image files are recognised by the same file-kind
// test.
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstdint>

struct AdrgSpecs {
    void *stream;       // the image file's own stream
    int32_t dtype;      // 27 ADRG, 2 ADRI
    int32_t tile_size;  // 128
    int32_t across, down;
    int32_t *map;       // per tile in row order: k > 0 the k-th stored tile, else empty
    int32_t current;    // the next tile read sequentially
    int64_t position;   // the image stream's position
};

extern "C" {
int adr_name_index(const char *text, const char *path);
int adr_gen_kind(RFILE *h, const char *name);
RFILE *adr_open_read(RFILE *h, const char *name);
int adr_read_header(RFILE *h, const char *name);
int adr_get_tile(RFILE *h, int count, void **buffers, int *offset);
int adr_read_tile(RFILE *h, int count, void **buffers);
int cdras_seek(RFILE *h, int tile);
int adr_get_hdr_data(RFILE *h, int id, void *value);
int adr_get_stat(RFILE *h, RasterStat *stat);
int adr_get_format(RFILE *h);
void adr_free_specs(RFILE *h);
}
