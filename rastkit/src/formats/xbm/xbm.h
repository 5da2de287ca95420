// X bitmaps (standard 13): the routines of the reader and writer.
#pragma once

#include "rastkit/src/core/rfile.h"

extern "C" {
// Declares, with C linkage, the X bitmap routines that open, read, write, position and close an
// image, all working on the RFILE handle passed to them.
int xbm_is_xbm(const char *name, RFILE *h);
RFILE *xbm_open_read(RFILE *h);
int xbm_open_write(RFILE *h);
int xbm_parse_define(RFILE *h, int specs_present);
// Has the same signature as xbm_get_line, so the compiler will not notice if one is used for the
// other.
int xbm_getline(RFILE *h, int count, void **buffers);
int xbm_get_line(RFILE *h, int count, void **buffers);
int xbm_put_line(RFILE *h, int count, void **buffers);
int xbm_write_header(RFILE *h);
int xbm_seek(RFILE *h, int line);
void xbm_rewind(RFILE *h);
int xbm_get_hdr_data(RFILE *h, int id, void *value);
int xbm_set_hdr_data(RFILE *h, int id, void *value);
int xbm_get_stat(RFILE *h, RasterStat *stat);
int xbm_set_stat(RFILE *h, RasterStat *stat);
int xbm_copy_data(RFILE *src, RFILE *dst);
void xbm_close(RFILE *h);
void xbm_free_specs(RFILE *h);
}
