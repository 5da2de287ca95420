// MRG map rasters (standard 17, read only): the routines of the reader.
#pragma once

#include "rastkit/src/core/rfile.h"

// Header record answered by header-data id 730.
struct MrgHeader {
    char name[32];
    char projection[4];
    char second_code[4];
    char third_code[4];
    double coordinates[4];  // degrees
    int zone;
    char hemisphere;        // 'n' or 's'
};

struct MrgSpecs {
    char *header;            // the header copy (218 or 459 bytes)
    unsigned char *colours;  // the colour records (9 characters each)
    unsigned char *plane;    // one plane of a tile (8192 bytes)
    int kind;                // 1 ("241" names) or 2
    int colour_count;
};

extern "C" {
RFILE *mrg_open_read(RFILE *h, const char *name, int modify);
int mrg_get_tile(RFILE *h, int count, void **buffers, int *results);
int mrg_read_tile(RFILE *h, unsigned char *tile);
int mrg_seek(RFILE *h, int tile);
void mrg_rewind(RFILE *h);
int mrg_get_hdr_data(RFILE *h, int id, void *value);
int mrg_get_stat(RFILE *h, RasterStat *stat);
int mrg_get_vlt(RFILE *h, void *table);
void mrg_free_specs(RFILE *h);
}
