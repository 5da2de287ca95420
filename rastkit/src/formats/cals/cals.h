// CALS raster files: the format record and the routines shared by the
// files of formats/cals (text header and slots in cals.cpp, the ODA document
// of type II files in cals_oda.cpp, pel data and tiles in cals_data.cpp).
#pragma once

#include "rastkit/src/formats/formats.h"

#include <cstdint>

struct RasterDecodeState;

// Per-image record of the document reader: what the document gave (flags)
// and the values, starting from the profile defaults.
struct CalsImage {
    uint32_t given;            // kCalsGiven* bits
    int32_t dims[2];           // dimensions in BMU (page or profile)
    int32_t area[2];           // area in BMU
    int32_t clip[4];
    int32_t pel_path;          // 0..3 (angle / 90)
    int32_t line_progression;  // 90 or 270
    int32_t spacing[2];        // pel spacing a / b (BMU per pel)
    int32_t ratio[2];          // spacing ratio
    int32_t pels;              // pels per line
    int32_t lines;             // number of lines
    int32_t tile_size;         // 512 or 0
    uint8_t coding[4];         // the four bytes of the type of coding
    int32_t kind_count;        // entries of `kinds`
    uint8_t *kinds;            // tile kinds (malloc), one per tile
};

constexpr uint32_t kCalsGivenDims = 0x1, kCalsGivenArea = 0x4, kCalsGivenPelPath = 0x10,
                   kCalsGivenLineProg = 0x20, kCalsGivenSpacing = 0x40, kCalsGivenRatio = 0x100,
                   kCalsGivenCoding = 0x1000, kCalsGivenPels = 0x2000, kCalsGivenLines = 0x4000,
                   kCalsGivenTiling = 0x8000, kCalsGivenKinds = 0x10000, kCalsGivenClip = 0x20000;

// Kind A texts (index into CalsSpecs::a_text) and kind B texts (b_text).
enum CalsAText { kA_srcdocid, kA_dstdocid, kA_txtfilid, kA_figid, kA_srcgph, kA_doccls, kA_notes, kATextCount };
enum CalsBText {
    kB_specversion, kB_srcdocid, kB_dstdocid, kB_datfilid, kB_moduleid, kB_didid, kB_doccls, kB_fosipubid, kB_notes,
    kBTextCount
};

// The format record of an open CALS file (calloc'ed, plain data only).
struct CalsSpecs {
    double aspect;
    void *stream;
    int32_t orient;          // 0..7, -1 while parsing
    int32_t pels, lines;     // width and height
    int32_t density;         // pels per inch
    int32_t cals_type;       // 1 or 2
    int32_t dtype;           // 24 or 1
    int32_t data_offset;
    int32_t spacing[2];      // spacing-ratio pair (id 28)
    int32_t clipping[2];     // id 27
    int32_t tile_offset[2];
    int32_t tile_size;
    int32_t tile_counter;
    int32_t profile_level;   // 32 or 33
    int32_t images;
    char a_text[kATextCount][128];
    char b_text[kBTextCount][128];
    char doc_ref[128], visible_name[128], comments[128];
    CalsImage *image_records;  // type II read: `images` records (malloc)
    char kind;                 // 'A', 'B' or ' '

    // Reader: the untiled image's data (after its content header) and the
    // tile directory built at open.
    int64_t content_start, content_length;
    int32_t tile_count;
    int64_t *tile_offsets;   // data start of each tile (0 for null tiles)
    int32_t *tile_lengths;
    uint8_t *tile_kinds;
    // Writer: where the first tile-kind byte and the tile sequence length are.
    int64_t kind_pos;
    int64_t seq_length_pos;
    int32_t content_header_done;
};

namespace cals {

inline CalsSpecs *specs_of(RFILE *h) { return static_cast<CalsSpecs *>(h->specs); }

// Orientation table: index -> (pel path, line progression) in degrees.
extern const int kOrientation[8][2];

// Bytes of one stored uncompressed line (whole 16-bit words).
inline int64_t stored_line_bytes(int64_t width) { return 2 * ((width + 15) / 16); }

// Long-form length of a content header: 0x81 n below 128, else 0x80 + k and k bytes.
int put_content_length(unsigned char *out, int64_t length);

// ODA document (cals_oda.cpp): 0 on success, else a status of the document routines.
int write_document(RFILE *h);
int read_document(RFILE *h, int64_t file_size);

// Pel data (cals_data.cpp).
extern const rastkit::RklSlots kDataSlots;  // line and tile slots of both opens
extern const rastkit::RklSlots kReadTileSlots, kWriteTileSlots;  // what each open adds
void free_data(CalsSpecs *s);

}  // namespace cals

extern "C" {
int cals_get_line(RFILE *h, int count, void **buffers);
int cals_read_line(RFILE *h, int count, void **buffers);
int cals_get_rle_line(RFILE *h, int count, void **buffers);
int cals_putline(RFILE *h, int count, void **buffers);
int cals_put_line(RFILE *h, int count, void **buffers);
int cals_put_rle_line(RFILE *h, int count, void **buffers);
int cals_get_tile(RFILE *h, int count, void **buffers, int *results);
int cals_put_tile(RFILE *h, int count, void **buffers, void **uniform);
int cals_get_rle_tile(RFILE *h, int count, void **buffers, int *results);
int cals_getrleline_tiled(RFILE *h, void *buffer);
int cals_encode_g4_line(RFILE *h, const unsigned short *packed);
int Init_tile_pkt(RFILE *h);
int cals_write_header(RFILE *h);
}
