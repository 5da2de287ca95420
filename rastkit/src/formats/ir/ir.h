// Run-length scan files (standard 20): the routines of the reader and writer.
#pragma once

#include "rastkit/src/core/rfile.h"

#include <cstdint>

// One entry of the trailer, as in the file.
struct IrTrailerEntry {
    uint16_t type;
    uint16_t kind;
    uint16_t word1;
    uint16_t word2;
    uint32_t offset;
    uint32_t size;
};

struct IrSpecs {
    unsigned char trailer[344];
    unsigned char image_header[8 + 256];  // the 8 bytes and the block
    uint32_t histogram[257];              // 256, then the counts
    unsigned char grey_map[256];
    int32_t kind;                         // 2 (one-bit) or 262 (grey)
    int32_t header_type;                  // image-header entry type: 2 or 14
    uint32_t header_size;                 // 544 or 600
    int32_t next_line;                    // the line the stream stands at
    bool big_endian;                      // lines in "MM" order
    double resolution;                    // dots per inch
    uint16_t *code;                       // coding buffer
    int32_t code_size;                    // values it holds
};

extern "C" {
RFILE *ir_open_read(RFILE *h);
int ir_open_write(RFILE *h);
int ir_read_trailer(RFILE *h);
int ir_get_line(RFILE *h, int count, void **buffers);
int ir_read_binary_line(RFILE *h, unsigned char *line);
int ir_read_grey_line(RFILE *h, unsigned char *line);
int ir_getrleline(RFILE *h, int count, void **buffers);
int ir_put_line(RFILE *h, int count, void **buffers);
int ir_write_binary_line(RFILE *h, const unsigned char *line);
int ir_write_grey_line(RFILE *h, const unsigned char *line);
int ir_black_runs(const unsigned char *line, int width, uint16_t *pairs);
int ir_seek(RFILE *h, int line);
void ir_rewind(RFILE *h);
int ir_write_header(RFILE *h);
int ir_write_trailer(RFILE *h);
int ir_get_hdr_data(RFILE *h, int id, void *value);
int ir_set_hdr_data(RFILE *h, int id, void *value);
int ir_get_stat(RFILE *h, RasterStat *stat);
int ir_set_stat(RFILE *h, RasterStat *stat);
int ir_get_format(RFILE *h);
int ir_set_format(RFILE *h, int dtype);
void ir_close(RFILE *h);
void ir_free_specs(RFILE *h);
int ir_number_of_images(RFILE *h);
int ir_set_number_of_images(RFILE *h, int count);
int ir_set_active_image(RFILE *h, int image);
int ir_randomize(RFILE *h);
}
