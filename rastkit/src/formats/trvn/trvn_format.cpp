// TRVN, the library's own raster format (standard 0, the default for new
// files), and its text-headed variant "Raster!".
//
// What it is: a 1024-byte little-endian header (sizes, data type, matrix,
// names, colour table and packet areas) followed by the image data; a file
// may hold several images (chained by the next-image offset), each with
// overviews (reduced copies), application packets and a JPEG packet.
//
// Read and written (the data types of its capability rows):
//   - uncompressed samples of 1 to 64 bits (data types 1 to 7), three-band
//     (28) and four-band (69) colour;
//   - run length (9, 10, 26) and modified run length (27, 29, 67);
//   - CCITT Group 3 and Group 4 (23, 24), whole images or tiles;
//   - JPEG through the codec driver (30, 31), whole images or tiles;
//   - tiled images with a tile directory, overviews, multi-image files,
//     scan-line headers, colour tables, packets; precompressed data in and
//     out (rkl_get_comp_data, rkl_put_comp_data), decoded Group 4 images as
//     run lists (rkl_get_rle_image);
//   - "Raster!" files (an RGB text header, then the data) are read only.
// Known limits: offsets and sizes in the header are 32-bit, so an image
// must end within 2 GB; untiled JPEG images need sizes that are multiples
// of 8; the "Raster!" variant is not written; old-style application data
// may not overwrite the header.
//
// The code: trvn.cpp (open, close, header data, packets), trvn_read.cpp
// (lines), trvn_write.cpp and trvn_header_write.cpp (writing),
// trvn_tiles.cpp (tiles and the directory), trvn_jpeg.cpp (JPEG data and
// the JPEG packet), trvn_images.cpp (multi-image files).  This file holds
// the descriptors.
#include "rastkit/src/formats/trvn/trvn.h"
#include "rastkit/src/formats/trvn/trvn_tiles.h"

#include <cstring>

using namespace rastkit;
using namespace rastkit::comp;

namespace {

// Byte 2 is 0xFE and byte 3 is not 0xFF; byte 0 is 0, 8 or 9; byte 1 is 0 or 9.
bool is_trvn(RklProbe &p) {
    const unsigned char *b = p.head;
    return b[2] == 0xFE && b[3] != 0xFF && (b[0] == 0 || b[0] == 8 || b[0] == 9) && (b[1] == 0 || b[1] == 9);
}
bool is_raster_text(RklProbe &p) { return std::memcmp(p.head, "Raster!", 7) == 0; }

RFILE *open_trvn(RklProbe &p) { return trv_open_read(p.h, p.name); }
RFILE *open_raster_text(RklProbe &p) { return trv_open_rgb_text(p.h); }

void trvn_rows(RklCapabilityRows &b) {
    auto trvn = [&](int bits, int bands, uint32_t t, const char *c, uint32_t mask = 0x7E0) {
        b.add(0, "TRVN", bits, bands, t, -1, c, 79, mask);
    };
    trvn(1, 1, 1, kUncomp);
    trvn(8, 1, 2, kUncomp);
    trvn(16, 1, 3, kUncomp);
    trvn(32, 1, 4, kUncomp);
    trvn(32, 1, 5, kUncomp);
    trvn(64, 1, 6, kUncomp);
    trvn(64, 1, 7, kUncomp);
    trvn(1, 1, 9, kRle);
    trvn(8, 1, 10, kRle);
    trvn(1, 1, 23, kG3, 0x200);
    trvn(1, 1, 24, kG4, 0x200);
    trvn(8, 1, 26, kRle);
    trvn(16, 1, 26, kRle);
    trvn(8, 1, 29, kModRle);
    trvn(8, 1, 30, kJpeg);
    trvn(8, 3, 27, kModRle);
    trvn(8, 3, 28, kUncomp);
    trvn(8, 3, 31, kJpeg);
    trvn(8, 4, 67, kModRle);
    trvn(8, 4, 69, kUncomp);
}

const RklStandard kTrvnStandards[] = {{0, "TRVN", false}};

}  // namespace

const RklFormat kTrvnFormat = {
    "TRVN", is_trvn, open_trvn, trv_open_write, kTrvnStandards, 1, trvn_rows,
    kFormatReadsCompData | kFormatWritesCompDataAsIs | kFormatRleImage | kFormatProtectsHeader |
        kFormatTakesTilesWhenModified,
    RKL_UNSUP_TRVN, trv_tile_access, nullptr};

// "Raster!" files open as TRVN handles (standard 0); they have no standard
// of their own.
const RklFormat kRasterTextFormat = {"Raster!", is_raster_text, open_raster_text, nullptr, nullptr, 0, nullptr,
                                     0, RKL_UNSUP_TRVN, nullptr, nullptr};
