// TIFF files (raster standard 1): directories, strips and tiles, read and
// written.  Private to formats/tiff; the core reaches it through the open
// routine, the write set-up and the slots they install.
#pragma once

#include "rastkit/src/codecs/lzw/lzw.h"
#include "rastkit/src/core/rfile.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// One colour-table entry as rkl_get_vlt and rkl_put_vlt exchange it (an
// 8-bit component is carried in the high byte).
struct RasterVltEntry {
    uint16_t index;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

struct RasterDecodeState;
struct RasterTileFormatAccess;

// The tile hooks of TIFF handles (precompressed strip data).
const RasterTileFormatAccess *tif_tile_access();

// Largest samples per pixel the library keeps per-sample values for.
inline constexpr int kTiffMaxSamples = 4;
// Largest image side and strip buffer the reader accepts from a file.
inline constexpr int64_t kTiffMaxSide = int64_t{1} << 24;
inline constexpr int64_t kTiffMaxStripBytes = int64_t{1} << 28;

// Directory flags.
inline constexpr uint32_t kTdCopied = 0x1, kTdGrayResponse = 0x2, kTdTransfer = 0x4, kTdColourMap = 0x8,
                          kTdTiled = 0x10, kTdMatrix = 0x20, kTdNotWritten = 0x100, kTdWritten = 0x200,
                          kTdUserTagsChanged = 0x400, kTdNoEntries = 0x800, kTdStripsNew = 0x1000,
                          kTdStripsStored = 0x2000, kTdStripsChanged = 0x4000;

struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;                // inline value (left-aligned, file order) or offset
    std::vector<uint8_t> data;     // value bytes to write when they do not fit (writing)
};

struct TiffUserTag {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> data;     // value bytes in little-endian order
};

// One image file directory in memory, chained in file order.
struct TiffDirectory {
    uint32_t dir_offset = 0;
    uint32_t link_pos = 0;
    uint32_t length = 0, width = 0;
    uint32_t subfile_type = 0;
    int32_t max_value[kTiffMaxSamples] = {}, min_value[kTiffMaxSamples] = {};
    uint16_t byte_order = 0x4949;
    uint16_t samples = 1;
    uint16_t bits[kTiffMaxSamples] = {1, 1, 1, 1};
    uint16_t compression = 1, predictor = 1, photometric = 0, planar = 1, res_unit = 2, orientation = 1;
    uint16_t overview_count = 0;
    uint32_t rows_per_strip = 0xFFFFFFFF;
    uint32_t rows_in_last = 0;
    std::vector<uint32_t> byte_counts, offsets;
    uint32_t tile_width = 0, tile_length = 0, tiles_across = 0, tiles_down = 0;
    // The tile as the handle shows it: the stored tile's sides bounded by
    // the image (width rounded up to 16), since padding beyond it is not
    // data.  Tile indices are the same either way.
    uint32_t shown_tile_width = 0, shown_tile_length = 0;
    uint32_t xres[2] = {72, 1}, yres[2] = {72, 1};
    uint32_t group3_options = 0;   // tag 292
    uint32_t packet_words = 0;
    std::vector<uint16_t> packets;
    uint32_t packet_offset = 0;
    uint32_t flags = 0;
    int32_t cur_strip = -1;
    // reading: one decoded strip or tile per plane, and how many of its
    // rows the stored data filled
    struct Decoded {
        int32_t index = -1;
        std::vector<uint8_t> data;
        int64_t rows = 0;
    } cache[kTiffMaxSamples];
    uint32_t offsets_given = 0, counts_given = 0;  // entries the file gave
    std::vector<uint8_t> strip_in;   // read-ahead block of stored strip bytes
    int64_t block_start = -1;        // its file offset (relative), -1 when empty
    size_t block_bytes = 0;
    int64_t file_bytes = -1;         // size of the file, taken once while reading
    uint64_t strip_size = 0;
    int32_t strip_count = 1;
    // writing
    std::vector<uint8_t> pending;        // uncompressed rows of the strip being assembled (per plane parts)
    int32_t strip_rows = 0;              // rows collected
    std::vector<TiffEntry> entries;      // built entry table (writing) or as read
    std::vector<TiffUserTag> user_tags;
    uint32_t offsets_at = 0, counts_at = 0;  // where the strip arrays' values lie (writing)
    bool layout_done = false;
    int32_t pending_strip = -1;          // strip whose rows `pending` collects
    int32_t pending_written = -1;        // rows of it already written out by a move (seek, rewind)
    uint32_t last_link = 0;              // first directory: link word of the last directory written
    TiffLzwEncoder lzw{};
    double matrix[16] = {};
    double pixel_aspect = 0;
    int32_t overview_block[16] = {};
    uint16_t gray_response[256] = {};
    uint16_t colour_map[3 * 256] = {};
    int32_t colour_entries = 0;
    TiffDirectory *next = nullptr, *prev = nullptr;

    ~TiffDirectory();
};

// Request of header id 509 (any tag by number): the value itself when it
// fits in 4 bytes, otherwise the address of the caller's buffer.
struct TiffTagRequest {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};

namespace tiff {

inline TiffDirectory *active(RFILE *h) { return static_cast<TiffDirectory *>(h->specs); }
TiffDirectory *first(RFILE *h);
// Bytes of one row of `pixels` samples of `bits` bits (samples per row given).
inline int64_t row_bytes(int64_t pixels, int bits) { return (pixels * bits + 7) / 8; }
// Samples in one stored row of a strip (chunky: times samples per pixel).
int64_t stored_row_bytes(const TiffDirectory *d, int64_t width);
// Bits of one sample as line and tile reads deliver it, and as the handle
// reports it: a one-sample image keeps its samples (1 to 32 bits); the data
// types of several bands carry a byte a band, so an image of several
// samples delivers samples of more than 8 bits by their most significant 8
// bits (and its lines written by a caller take a byte a sample).
int delivered_bits(const TiffDirectory *d);
// Bytes of one delivered sample (1, 2 or 4).
int delivered_bytes(const TiffDirectory *d);
// Samples one pixel of the caller's interleaved pixels takes: the image's
// samples, or four when header id 35 asks for four bytes a pixel.
int pixel_step(const RFILE *h, const TiffDirectory *d);
// One-bit images whose stored 1 is white (photometric 1, or a colour map
// whose second colour is the lighter): their rows are inverted between the
// file and the library's lines, whose set bits are black.
bool ones_white(const TiffDirectory *d);
// Writes the strip being collected as it stands (a handle that moves while
// writing); true when there was none or it was written.
bool flush_pending_strip(RFILE *h);
// Derives the strip or tile layout of a directory read from a file; false
// when it is unusable (error word raised).
bool derive_layout(RFILE *h, TiffDirectory *d);
void install_slots(RFILE *h, bool reading);
void tif_find_matrix_packet(TiffDirectory *d);
void install_extra_slots(RFILE *h);
void tif_copy_settings(TiffDirectory *dst, const TiffDirectory *src);
// Stored row `row` of tile `tile` (plane 0), or null with the error raised.
const uint8_t *tile_row(RFILE *h, TiffDirectory *d, int64_t tile, int64_t row);
void set_handle_from(RFILE *h, TiffDirectory *d);
void set_compression_kind(RFILE *h, int compression);
// Frees the whole chain of the handle and clears its specs pointer.
void free_chain(RFILE *h);
// Finishes the active image of a handle being written (pending strip,
// directory, strip arrays).  0, or 1 with RKL_WRITEFAIL / RKL_MALLOC.
int finish_image(RFILE *h);
// Drops the decoded strip of a directory.
void drop_strip(TiffDirectory *d);

}  // namespace tiff

extern "C" {
RFILE *tif_open_read(RFILE *h);
int tif_read_directories(RFILE *h);
int tif_open_write(RFILE *h);

int tif_get_line(RFILE *h, int count, void **buffers);
int tif_get_interleaved(RFILE *h, void *pixels);
int tif_get_rle_line(RFILE *h, int count, void **buffers);
int tif_get_tile(RFILE *h, int count, void **buffers, int *results);
int tif_seek(RFILE *h, int line);
void tif_rewind(RFILE *h);
int tif_randomize(RFILE *h);
int tif_image_offset(RFILE *h);

int tif_put_line(RFILE *h, int count, void **buffers);
int tif_put_line_by_photometric(RFILE *h, int count, void **buffers);
int tif_put_tile(RFILE *h, int count, void **buffers, void **uniform);
int tif_write_plane_line(RFILE *h, int count, void **buffers);
int tif_write_rgb_line(RFILE *h, int count, void **buffers);
int tif_write_cmyk_line(RFILE *h, int count, void **buffers);
int tif_write_mh_line(RFILE *h, int count, void **buffers);
int tif_write_t4_line(RFILE *h, int count, void **buffers);
int tif_write_g4_line(RFILE *h, int count, void **buffers);
int tif_collect_line(RFILE *h, int count, void **buffers);
int tif_write_plane_tile(RFILE *h, int count, void **buffers, void **uniform);
int tif_write_multiplane_tile(RFILE *h, int count, void **buffers, void **uniform);

int tif_write_header(RFILE *h);
void tif_close(RFILE *h);
void tif_free_specs(RFILE *h);
int tif_compute_layout(RFILE *h, TiffDirectory *d);

int tif_get_hdr_data(RFILE *h, int id, void *value);
int tif_set_hdr_data(RFILE *h, int id, void *value);
int tif_get_stat(RFILE *h, RasterStat *stat);
int tif_set_stat(RFILE *h, RasterStat *stat);
int tif_get_vlt(RFILE *h, void *entries);
int tif_get_format(RFILE *h);
int tif_get_packet(RFILE *h, void *words);
int tif_put_packet(RFILE *h, void *words);
int tif_init_ov(RFILE *src, RFILE *dst);
int tif_set_active_ov(RFILE *h, int overview);
int tif_number_of_images(RFILE *h);
int tif_set_number_of_images(RFILE *h, int n);
int tif_set_active_image(RFILE *h, int image);
int tif_resolution(const TiffDirectory *d);
int tif_get_rle_tile(RFILE *h, int count, void **buffers, int *results);
int tif_getline16(RFILE *h, int count, void **buffers);
int tif_putline16(RFILE *h, int count, void **buffers);
int tif_get_tile16(RFILE *h, void *buffer, int *result);
int tif_put_tile16(RFILE *h, void *buffer);
int tif_put_rle_line(RFILE *h, int count, void **buffers);
int tif_copy_data(RFILE *src, RFILE *dst);
int tif_init_std_hdr(RFILE *dst, RFILE *src);
}
