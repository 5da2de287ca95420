// Supertile catalogues: the routines of the catalogue format.
#pragma once

#include "rastkit/src/core/rfile.h"
#include "rastkit/src/formats/formats.h"

#include <cstdint>

// One level of a catalogue: the full image (the head of the list) or one
// overview.  The handle's `specs` points at the active level, whose first
// member is the view of its tile files that the core's subfile exports use.
struct SutLevel {
    SupertileCatalog files;  // tile-file handles and names; open count; selected file (-1 none)
    void *stream;            // the catalogue stream (head)
    int32_t width, height;   // IMAGEX, IMAGEY
    int32_t super_width, super_height;  // pixels of one supertile
    int32_t tiles_across, tiles_down;
    int32_t tiles_x, tiles_y;           // TILESX, TILESY
    int32_t files_across, files_down;
    int32_t file_count;
    int32_t tile_size;
    int32_t dtype;           // FORMAT
    int32_t standard;        // standard of the tile files
    int32_t cache_limit;     // starts at 100, only shrinks
    int32_t tile_size_given;
    int32_t overview;        // -1 full image; on the head while reading: the level being described
    int32_t overview_count;  // head only
    SutLevel *next;          // next overview, by ascending number
    SutLevel *active;        // head only
    SutLevel *head;          // every level: the head of its list
    char *folder;            // head only: the catalogue's folder ("" or ending in '/')
    // Writing tile files of a standard that cannot take tiles once closed:
    // per file the tiles still to come (-1: not created yet, 0: complete
    // and closed).  Null when tile files are reopened as tiles arrive.
    int32_t *tiles_left;
};

extern "C" {
RFILE *sut_open_read(RFILE *h, const char *name);
int sut_open_write(RFILE *h);
int sut_copy_data(RFILE *src, RFILE *dst);
int sut_first_tile_file(RFILE **slot);
int sut_select_tile_file(RFILE *h);
int sut_create_tile_files(RFILE *h, SutLevel *level);

int sut_getline(RFILE *h, int count, void **buffers);
int sut_get_line(RFILE *h, int count, void **buffers);
int sut_get_tile(RFILE *h, int count, void **buffers, int *results);
int sut_putline(RFILE *h, int count, void **buffers);
int sut_put_line(RFILE *h, int count, void **buffers);
int sut_putrleline(RFILE *h, int count, void **buffers);
int sut_put_tile(RFILE *h, int count, void **buffers, void **uniform);
int sut_seek(RFILE *h, int position);
void sut_rewind(RFILE *h);
int sut_get_image_offset(RFILE *h);
int sut_get_hdr_data(RFILE *h, int id, void *value);
int sut_set_hdr_data(RFILE *h, int id, void *value);
int sut_get_stat(RFILE *h, RasterStat *stat);
int sut_set_stat(RFILE *h, RasterStat *stat);
int sut_get_vlt(RFILE *h, void *table);
int sut_get_packet(RFILE *h, void *packet);
int sut_put_packet(RFILE *h, void *packet);
int sut_write_header(RFILE *h);
int sut_get_format(RFILE *h);
int sut_set_active_ov(RFILE *h, int overview);
void sut_close(RFILE *h);
void sut_free_specs(RFILE *h);
void sut_ckjpeg(RFILE *h);
int sut_copydata(RFILE *src, RFILE *dst);
int sut_init_std_hdr(RFILE *nw, RFILE *model);
int sut_init_ov(RFILE *packet_handle, RFILE *h);
int sut_set_number_of_images(RFILE *h, int count);
int sut_number_of_images(RFILE *h);
int sut_set_active_image(RFILE *h, int image);
}
