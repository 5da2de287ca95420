// PCX files (standard 5): the routines of the reader and writer.
#pragma once

#include "rastkit/src/core/rfile.h"

extern "C" {
RFILE *pcx_open_read(RFILE *h);
int pcx_open_write(RFILE *h);
int pcx_get_line(RFILE *h, int count, void **buffers);
int pcx_get_rle_line(RFILE *h, int count, void **buffers);
int pcx_putline(RFILE *h, int count, void **buffers);
int pcx_put_rle_line(RFILE *h, int count, void **buffers);
int pcx_get_hdr_data(RFILE *h, int id, void *value);
int pcx_set_hdr_data(RFILE *h, int id, void *value);
int pcx_get_stat(RFILE *h, RasterStat *stat);
int pcx_set_stat(RFILE *h, RasterStat *stat);
int pcx_get_vlt(RFILE *h, void *table);
int pcx_get_format(RFILE *h);
int pcx_set_layout(RFILE *h, int dtype);
int pcx_write_header(RFILE *h);
int pcx_seek(RFILE *h, int line);
void pcx_rewind(RFILE *h);
void pcx_close(RFILE *h);
void pcx_free_specs(RFILE *h);
// Codes one plane of `visible` bytes padded with zeros to `bytes_per_line`
// in PCX run-length form; returns the coded length.
size_t pcx_encode_plane(const unsigned char *in, int visible, int bytes_per_line, unsigned char *out);
}
