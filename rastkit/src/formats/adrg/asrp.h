// ASRP and USRP map images (standards 18 and 22, read only): the routines of
// the reader.  The image files are recognised by the ISO 8211 file-kind test
// of the ADRG reader (answer 3).
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstdint>

struct AsrpSpecs {
    double corners[4];      // the four 10-character numbers after the product text
    double spacing;         // five characters
    double origin[2];       // two 10-character numbers
    int32_t scale;          // nine characters
    int32_t block[4];       // four 6-digit integers of the tile block
    int32_t across, down;   // tiles
    int32_t tile_width, tile_height;
    int32_t count_bits;     // 0 uncompressed, 4 or 8 run-length counts
    int32_t value_bits;     // 0 or 8
    int32_t band[2];        // two 5-digit integers
    int32_t current;        // the next tile read
    int32_t dtype;          // 2
    int32_t colours;        // number of colours of the quality file
    int32_t *map;           // per tile in row order: > 0 its position, else empty
    int32_t kind;           // 1 ASRP, 2 USRP
    void *stream;           // the image file's own stream
    char record_type[5];
    char product[9];
    uint32_t flags;         // 0x1 'Y' in the general record, 0x2/0x4/0x8 tile block, 0x10 map present
    char image_name[13];
    char band_text[6];
};

extern "C" {
int asr_ddr_kind(const unsigned char *ddr, int length);
RFILE *asr_open_read(RFILE *h, const char *name);
int asr_read_header(RFILE *h, const char *name);
int asr_get_tile(RFILE *h, int count, void **buffers, int *offset);
int asr_read_tile(RFILE *h, int count, void **buffers, int *offset);
int RKL_asrp_seek(RFILE *h, int tile);
int asr_get_hdr_data(RFILE *h, int id, void *value);
int asr_get_stat(RFILE *h, RasterStat *stat);
int asr_get_format(RFILE *h);
int asr_get_vlt(RFILE *h, void *table);
void asr_free_specs(RFILE *h);
}
