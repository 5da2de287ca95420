// Symbol (font) rasters (standard 10): the routines of the reader and writer.
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstdint>

// One directory entry as kept in memory.
struct SymCharEntry {
    uint16_t bitmap_offset;  // inside the bitmap area
    uint8_t bitmap_height;
    uint8_t bitmap_width;
    uint8_t top_offset;
    uint8_t left_offset;
    uint8_t cell_height;
    uint8_t cell_width;
};

struct SymSpecs {
    void *stream;
    char magic[4];
    uint32_t data_length;
    uint32_t bitmap_area;      // start of the bitmap area minus 8
    unsigned char codes[256];  // code -> entry number + 1, 0 for none
    int32_t count;             // characters (directory entries)
    SymCharEntry *directory;
    unsigned char *row;        // one row of file bytes
    int32_t row_size;
};

extern "C" {
RFILE *sym_open_read(RFILE *h);
int sym_open_write(RFILE *h);
int sym_get_line(RFILE *h, int count, void **buffers);
int sym_put_line(RFILE *h, int count, void **buffers);
int sym_seek(RFILE *h, int line);
void sym_rewind(RFILE *h);
int sym_get_hdr_data(RFILE *h, int id, void *value);
int sym_set_hdr_data(RFILE *h, int id, void *value);
int sym_get_stat(RFILE *h, RasterStat *stat);
int sym_set_stat(RFILE *h, RasterStat *stat);
int sym_get_vlt(RFILE *h, void *vlt);
int sym_get_format(RFILE *h);
int sym_write_header(RFILE *h);
void sym_close(RFILE *h);
void sym_free_specs(RFILE *h);
int sym_number_of_images(RFILE *h);
int sym_set_number_of_images(RFILE *h, int count);
int sym_set_active_image(RFILE *h, int image);
int sym_randomize(RFILE *h);
}
