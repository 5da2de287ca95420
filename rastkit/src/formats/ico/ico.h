// Windows icon files (standard 9): the routines of the reader and writer.
#pragma once

#include "rastkit/src/core/rfile.h"

extern "C" {
// Declares the C-linkage entry points of the icon format: an open routine attaches the format's
// data and slot table to a handle, and the others work on that handle until ico_close writes
// pending output and frees the data.
RFILE *ico_open_read(RFILE *h);
int ico_open_write(RFILE *h);
int ico_get_line(RFILE *h, int count, void **buffers);
int ico_putline(RFILE *h, int count, void **buffers);
int ico_get_hdr_data(RFILE *h, int id, void *value);
int ico_set_hdr_data(RFILE *h, int id, void *value);
int ico_get_stat(RFILE *h, RasterStat *stat);
int ico_set_stat(RFILE *h, RasterStat *stat);
int ico_get_vlt(RFILE *h, void *table);
int ico_get_format(RFILE *h);
int ico_write_header(RFILE *h);
int ico_seek(RFILE *h, int line);
void ico_rewind(RFILE *h);
int ico_number_of_images(RFILE *h);
int ico_set_number_of_images(RFILE *h, int count);
int ico_set_active_image(RFILE *h, int image);
void ico_close(RFILE *h);
void ico_free_specs(RFILE *h);
}
