// USGS rasters (standard 16): the routines of the reader and writer.
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstdint>

struct UsgsSpecs {
    char blocks[4][400];  // the kept part of the four header lines
    int16_t plane_code;   // 1 one plane, 5 three planes one after the other
    int16_t second_code;
    int16_t compression;
};

extern "C" {
int usg_open_write(RFILE *h);
RFILE *usg_open_read(RFILE *h);
int usg_get_line(RFILE *h, int count, void **buffers);
int usg_get_rle_line(RFILE *h, int count, void **buffers);
int usg_put_line(RFILE *h, int count, void **buffers);
int usg_get_hdr_data(RFILE *h, int id, void *value);
int usg_set_hdr_data(RFILE *h, int id, void *value);
int usg_get_stat(RFILE *h, RasterStat *stat);
int usg_set_stat(RFILE *h, RasterStat *stat);
int usg_get_format(RFILE *h);
int usg_write_header(RFILE *h);
int usg_seek(RFILE *h, int line);
void usg_close(RFILE *h);
void usg_free_specs(RFILE *h);
}
