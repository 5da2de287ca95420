// Targa files (standard 3): the routines of the reader and writer.
#pragma once

#include "rastkit/src/core/rfile.h"

extern "C" {
RFILE *tga_open_read(RFILE *h);
int tga_open_write(RFILE *h);
int tga_get_line(RFILE *h, int count, void **buffers);
int tga_putline(RFILE *h, int count, void **buffers);
int tga_get_hdr_data(RFILE *h, int id, void *value);
int tga_set_hdr_data(RFILE *h, int id, void *value);
int tga_get_stat(RFILE *h, RasterStat *stat);
int tga_set_stat(RFILE *h, RasterStat *stat);
int tga_get_vlt(RFILE *h, void *table);
int tga_get_format(RFILE *h);
int tga_set_layout(RFILE *h, int dtype);
int tga_write_header(RFILE *h);
int tga_seek(RFILE *h, int line);
void tga_rewind(RFILE *h);
void tga_close(RFILE *h);
void tga_free_specs(RFILE *h);
// Codes `count` pixels of `size` bytes each as Targa packets; returns the
// coded length (out needs count x (size + 1) bytes).
size_t tga_encode_row(const unsigned char *pixels, int count, int size, unsigned char *out);
}
