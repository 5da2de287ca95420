// TIFF files (raster standard 1).
//
// What it is: an 8-byte header ("II" or "MM", 42, first directory offset)
// and a chain of image file directories, each describing one image or
// reduced-resolution overview stored in strips or tiles.
//
// Read: both byte orders; 1, 3 or 4 samples (bilevel, grey, palette, RGB,
// CMYK) of 1 to 32 bits; strips or tiles, chunky or planar; compressions
// none, LZW (with horizontal predictor, by sample), PackBits, CCITT modified
// Huffman, Group 3 (one- and two-dimensional, tag 292) and Group 4, either
// fill order; several images or overviews; colour maps, application packets
// (tag 33918), the overview block (tag 33919) and any tag by number; the
// TIFF section of encapsulated PostScript files (through the EPS reader).
// Written: Intel byte order, the same data types and compressions (Group 3
// one-dimensional with end-of-line codes), strips or tiles, chunky or
// planar, overviews and several images, packets, user tags, precompressed
// single-strip data (rkl_put_comp_data).
// Known limits: at most 4 samples per pixel and 4096 directories; images of
// at most 2^24 pixels a side and strips or tiles of at most 256 MB; files
// of at most 4 GB (classic TIFF offsets); binary tiles read through lines
// need widths in whole 16-bit words; the first directory is written at the
// header, later ones after their data; files are not opened for
// modification in place.  Tile sides above 1024 are shown bounded by the
// image (the rest is padding).
//
// The code: tiff_open.cpp (directories, open for reading), tiff_read.cpp
// (strips, tiles, lines), tiff_write.cpp (layout, strips, tiles,
// directories), tiff_info.cpp (header data, images, overviews, tags),
// tiff_extra.cpp (run tiles and lines, copies, precompressed data).  The
// codecs live in codecs/lzw, codecs/packbits and codecs/ccitt.
#include "rastkit/src/formats/formats.h"
#include "rastkit/src/formats/tiff/tiff.h"

#include <cstring>
#include <utility>

using namespace rastkit;
using namespace rastkit::comp;

namespace {

bool is_tiff(RklProbe &p) {
    return std::memcmp(p.head, "II*", 3) == 0 || std::memcmp(p.head, "MM", 2) == 0;
}

RFILE *open_tiff(RklProbe &p) { return tif_open_read(p.h); }

void tiff_rows(RklCapabilityRows &b) {
    auto tiff = [&](int bits, int bands, uint32_t t, int32_t code, const char *c) {
        b.add(1, "TIFF", bits, bands, t, code, c, 0, 0x7E0);
    };
    tiff(1, 1, 23, 2, kG3b);
    tiff(1, 1, 24, 4, kG4);
    tiff(1, 1, 1, 1, kUncomp);
    for (int bits = 2; bits <= 8; ++bits) tiff(bits, 1, 2, 1, kUncomp);
    for (int bits = 1; bits <= 8; ++bits) tiff(bits, 3, 28, 1, kUncomp);
    for (int bits = 1; bits <= 8; ++bits) tiff(bits, 4, 69, 1, kUncomp);
    for (auto [code, name] : {std::pair<int32_t, const char *>{5, kLzw}, {32773, kPackbits}}) {
        tiff(1, 1, 9, code, name);
        for (int bits = 2; bits <= 8; ++bits) tiff(bits, 1, 29, code, name);
        for (int bits = 1; bits <= 8; ++bits) tiff(bits, 3, 27, code, name);
        for (int bits = 1; bits <= 8; ++bits) tiff(bits, 4, 67, code, name);
    }
}

const RklStandard kTiffStd[] = {{1, "TIFF", false}};

}  // namespace

const RklFormat kTiffFormat = {"TIFF", is_tiff, open_tiff, tif_open_write, kTiffStd, 1, tiff_rows,
                               kFormatOwnCompDataWord, RKL_UNSUP_TIFF, tif_tile_access, nullptr};
