// PostScript pages (standard 21): the routines of the writer.
#pragma once

#include "rastkit/src/core/rfile.h"

extern "C" {
int ps_open_write(RFILE *h);
int ps_write_header(RFILE *h);
int ps_put_line(RFILE *h, int count, void **buffers);
int ps_set_stat(RFILE *h, RasterStat *stat);
void ps_close(RFILE *h);
void ps_free_specs(RFILE *h);
}
