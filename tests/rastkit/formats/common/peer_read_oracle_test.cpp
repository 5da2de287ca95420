// Files that the peers write (ImageMagick, libtiff's tools, netpbm, GDAL,
// libjpeg's tools), read here the way a caller reads them: every line and,
// for a tiled image, every tile into buffers of exactly the size the
// header gives (the data type, bands, width and tile size the library
// reports), each followed by guard bytes that no read may touch.  The
// pixels are compared with the peer's own reading of the same file.
//
// One row is one peer's file.  TIFF covers 1 to 32 bits a sample, 1, 3 and
// 4 samples, chunky and planar samples, strips and tiles that do not divide
// the image, and both byte orders; the other formats cover what their
// peers write.  Files of a kind the library does not read must be refused
// with the format's own error word, at the open or at the first line,
// without a byte written past the caller's buffers.
//
// Lines are read with header id 701 set (samples as stored: palette
// indices and samples of fewer than 8 bits unscaled); a one-band image
// with a colour table is read once more as colour planes through its
// table, and an image of several 8-bit bands once more with its bands side
// by side (interleaved).  Lines come in the order the file stores them (header id 9: 6 and
// 7 put the bottom line first, 5 and 7 the right pixel first).  Samples
// wider than the delivered ones are scaled to them, v x 2^bits / maximum
// (their top bits when the maximum is 2^n - 1).
#include "tests/rastkit/formats/common/peer_util.h"
#include "fuzz/support/line_sizes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>

// A named namespace: the tests of a folder are compiled together.
namespace peerread {

using peertest::have_tool;
using peertest::Pnm;
using rktest::Bytes;
using rktest::TempDir;

// ---- the source images -------------------------------------------------------

enum class Src { Bits, Grey, Grey16, Pal16, Pal200, Rgb, Rgb16 };

// Runs of equal pixels and noise, so that run-length coders meet both.
Bytes make_source(Src s, int w, int h) {
    uint32_t seed = 12345u + static_cast<uint32_t>(s) * 977u;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    auto run = [](int x, int y) { return (x / 5 + y) % 3 == 0; };
    std::string head;
    Bytes body;
    switch (s) {
        case Src::Bits: return peertest::make_pbm(w, h, [&](int x, int y) { return run(x, y) ? (y % 2 == 0) : (next() & 1) != 0; });
        case Src::Grey:
        case Src::Grey16: {
            const bool wide = s == Src::Grey16;
            head = "P5\n" + std::to_string(w) + " " + std::to_string(h) + (wide ? "\n65535\n" : "\n255\n");
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = run(x, y) ? static_cast<uint32_t>(y * 997) : next();
                    if (wide) body.push_back(static_cast<unsigned char>(v >> 8));
                    body.push_back(static_cast<unsigned char>(v));
                }
            break;
        }
        case Src::Pal16:
        case Src::Pal200:
        case Src::Rgb:
        case Src::Rgb16: {
            const bool wide = s == Src::Rgb16;
            const uint32_t colours = s == Src::Pal16 ? 16 : 200;
            head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + (wide ? "\n65535\n" : "\n255\n");
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // A palette image takes its colours from a fixed table of
                    // distinct colours; the others are free.
                    const uint32_t index = run(x, y) ? static_cast<uint32_t>(y) % colours : next() % colours;
                    for (int c = 0; c < 3; ++c) {
                        uint32_t v;
                        if (s == Src::Pal16 || s == Src::Pal200) v = (index * (37u + 40u * c) + 11u * c) % 251u;
                        else v = run(x, y) ? static_cast<uint32_t>(y * 1013 + c * 7) : next();
                        if (wide) body.push_back(static_cast<unsigned char>(v >> 8));
                        body.push_back(static_cast<unsigned char>(v));
                    }
                }
            break;
        }
    }
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// ---- the rows ----------------------------------------------------------------

// How the peer shows what it read: a PNM file (visual values: black,
// grey, colours) or GDAL's ENVI form (raw samples band by band).
enum class Dump { Pnm, Envi };

enum class Expect { Reads, Refused };

struct Row {
    const char *name;
    const char *ext;   // the fixture's extension
    Src src;
    // Shell commands: {src} the source PNM, {out} the fixture, {tmp} a
    // scratch name prefix, {dump} the peer's reading.
    const char *make;
    const char *dump;
    Dump form = Dump::Pnm;
    Expect expect = Expect::Reads;
    uint32_t refusal = 0;  // the error word of a refusal
    int width = 37, height = 23;
    const char *file = nullptr;  // the fixture's name when the peer needs one
    const char *open = nullptr;  // the file the library opens (default: the fixture)
};

std::ostream &operator<<(std::ostream &os, const Row &r) { return os << r.name; }

// GDAL's raw samples of a file; 1-bit files are shown by the visual peers
// (GDAL leaves MinIsWhite samples as they are stored).
constexpr const char *kGdalRaw = "gdal_translate -q -of ENVI -co INTERLEAVE=BSQ {out} {dump}";
constexpr const char *kGdalRawCmyk = "gdal_translate -q -of ENVI -co INTERLEAVE=BSQ GTIFF_RAW:{out} {dump}";
constexpr const char *kTiffToPnm = "tifftopnm -byrow {out} > {dump}";
constexpr const char *kConvertPnm = "convert {out} -depth 8 pnm:{dump}";
constexpr const char *kConvertPbm = "convert {out} pbm:{dump}";

std::vector<Row> rows() {
    const Expect refused = Expect::Refused;
    return {
        // TIFF: one bit, every compression the reader knows, strips, tiles,
        // big-endian.
        {"tiff_bits", "tif", Src::Bits, "convert {src} -compress none {out}", kTiffToPnm},
        {"tiff_bits_packbits_strips", "tif", Src::Bits, "convert {src} {tmp}.tif && tiffcp -c packbits -r 5 {tmp}.tif {out}", kTiffToPnm},
        {"tiff_bits_lzw_be", "tif", Src::Bits, "convert {src} {tmp}.tif && tiffcp -B -c lzw -r 4 {tmp}.tif {out}", kTiffToPnm},
        {"tiff_bits_g3", "tif", Src::Bits, "convert {src} {tmp}.tif && tiffcp -c g3 {tmp}.tif {out}", kTiffToPnm},
        {"tiff_bits_g3_2d_be", "tif", Src::Bits, "convert {src} {tmp}.tif && tiffcp -B -c g3:2d -r 7 {tmp}.tif {out}", kTiffToPnm},
        {"tiff_bits_g4", "tif", Src::Bits, "convert {src} {tmp}.tif && tiffcp -c g4 {tmp}.tif {out}", kTiffToPnm},
        {"tiff_bits_g4_lsb_first", "tif", Src::Bits, "convert {src} {tmp}.tif && tiffcp -c g4 -f lsb2msb -r 8 {tmp}.tif {out}", kTiffToPnm},
        {"tiff_bits_tiles", "tif", Src::Bits, "convert {src} {tmp}.tif && tiffcp -t -w 16 -l 16 {tmp}.tif {out}", kConvertPbm},
        {"tiff_bits_minisblack_gdal", "tif", Src::Bits, "convert {src} {tmp}.tif && gdal_translate -q -co NBITS=1 {tmp}.tif {out}", kTiffToPnm},
        // Two and four bits, grey and palette.
        {"tiff_grey2", "tif", Src::Grey, "convert {src} -depth 2 {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey2_be_gdal", "tif", Src::Grey, "convert {src} {tmp}.tif && gdal_translate -q -scale 0 255 0 3 -co NBITS=2 -co ENDIANNESS=BIG {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey4", "tif", Src::Grey, "convert {src} -depth 4 {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey4_be_lzw", "tif", Src::Grey, "convert {src} -depth 4 {tmp}.tif && tiffcp -B -c lzw -r 6 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey4_tiles", "tif", Src::Grey, "convert {src} -depth 4 {tmp}.tif && tiffcp -t -w 16 -l 16 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_palette4", "tif", Src::Pal16, "convert {src} -type Palette -depth 4 {out}", kConvertPnm},
        {"tiff_palette8_packbits", "tif", Src::Pal200, "convert {src} -type Palette -compress RLE {out}", kConvertPnm},
        // Eight bits: strips that do not divide the image, LZW with and
        // without the predictor, PackBits, tiles of every uneven shape.
        {"tiff_grey8", "tif", Src::Grey, "convert {src} -compress none {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey8_strips5", "tif", Src::Grey, "convert {src} {tmp}.tif && tiffcp -c none -r 5 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey8_lzw_predictor_be", "tif", Src::Grey, "convert {src} {tmp}.tif && tiffcp -B -c lzw:2 -r 6 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey8_packbits", "tif", Src::Grey, "convert {src} {tmp}.tif && tiffcp -c packbits -r 9 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey8_tiles16", "tif", Src::Grey, "convert {src} {tmp}.tif && tiffcp -t -w 16 -l 16 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey8_tiles16x32", "tif", Src::Grey, "convert {src} {tmp}.tif && tiffcp -t -w 16 -l 32 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey8_tiles32x16_lzw_be", "tif", Src::Grey, "convert {src} {tmp}.tif && tiffcp -B -c lzw -t -w 32 -l 16 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey8_tiles_tiffcrop", "tif", Src::Grey, "convert {src} {tmp}.tif && tiffcrop -t -w 16 -l 48 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey8_tiles_gdal_packbits", "tif", Src::Grey, "convert {src} {tmp}.tif && gdal_translate -q -co TILED=YES -co BLOCKXSIZE=32 -co BLOCKYSIZE=16 -co COMPRESS=PACKBITS {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        // Sixteen and thirty-two bits.
        {"tiff_grey16", "tif", Src::Grey16, "convert {src} -depth 16 -compress none {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey16_be_strips", "tif", Src::Grey16, "convert {src} -depth 16 {tmp}.tif && tiffcp -B -r 5 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey16_lzw", "tif", Src::Grey16, "convert {src} -depth 16 {tmp}.tif && tiffcp -c lzw -r 8 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey16_tiles_be", "tif", Src::Grey16, "convert {src} -depth 16 {tmp}.tif && tiffcp -B -t -w 16 -l 16 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey32", "tif", Src::Grey16, "convert {src} -depth 32 -compress none {out}", kGdalRaw, Dump::Envi},
        {"tiff_grey32_be_tiles_gdal", "tif", Src::Grey16, "convert {src} -depth 32 {tmp}.tif && gdal_translate -q -co ENDIANNESS=BIG -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        // Three samples: chunky and planar, strips and tiles, both orders.
        {"tiff_rgb", "tif", Src::Rgb, "convert {src} -compress none {out}", kGdalRaw, Dump::Envi},
        {"tiff_rgb_planar", "tif", Src::Rgb, "convert {src} {tmp}.tif && tiffcp -p separate -r 5 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_rgb_planar_be_lzw", "tif", Src::Rgb, "convert {src} {tmp}.tif && tiffcp -B -p separate -c lzw -r 7 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_rgb_lzw_predictor", "tif", Src::Rgb, "convert {src} {tmp}.tif && tiffcp -c lzw:2 -r 4 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_rgb_packbits_be", "tif", Src::Rgb, "convert {src} {tmp}.tif && tiffcp -B -c packbits -r 3 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_rgb_tiles", "tif", Src::Rgb, "convert {src} {tmp}.tif && tiffcp -t -w 16 -l 16 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_rgb_tiles_planar", "tif", Src::Rgb, "convert {src} {tmp}.tif && tiffcp -p separate -t -w 32 -l 16 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        {"tiff_rgb_tiles_planar_packbits_be", "tif", Src::Rgb, "convert {src} {tmp}.tif && tiffcp -B -p separate -c packbits -t -w 16 -l 32 {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        // Sixteen-bit colour: the colour types carry a byte a sample, so the
        // reader gives each sample's top 8 bits.
        {"tiff_rgb16", "tif", Src::Rgb16, "convert {src} -depth 16 -compress none {out}", kGdalRaw, Dump::Envi},
        {"tiff_rgb16_planar_be", "tif", Src::Rgb16, "convert {src} -depth 16 {tmp}.tif && gdal_translate -q -co INTERLEAVE=BAND -co ENDIANNESS=BIG {tmp}.tif {out}", kGdalRaw, Dump::Envi},
        // Four samples (CMYK): chunky, planar, tiles, sixteen bits.
        {"tiff_cmyk", "tif", Src::Rgb, "convert {src} -colorspace CMYK -compress none {out}", kGdalRawCmyk, Dump::Envi},
        {"tiff_cmyk_planar_be", "tif", Src::Rgb, "convert {src} -colorspace CMYK {tmp}.tif && tiffcp -B -p separate -r 6 {tmp}.tif {out}", kGdalRawCmyk, Dump::Envi},
        {"tiff_cmyk_tiles_lzw", "tif", Src::Rgb, "convert {src} -colorspace CMYK {tmp}.tif && tiffcp -c lzw -t -w 16 -l 16 {tmp}.tif {out}", kGdalRawCmyk, Dump::Envi},
        {"tiff_cmyk16", "tif", Src::Rgb16, "convert {src} -colorspace CMYK -depth 16 -compress none {out}", kGdalRawCmyk, Dump::Envi},
        // Windows bitmaps: 1, 4, 8 and 24 bits, run-length, the OS/2 core
        // header; 16-bit bit fields and 32-bit pixels are refused at the open.
        {"bmp_bits", "bmp", Src::Bits, "ppmtobmp -bpp 1 {src} > {out}", "bmptopnm {out} > {dump}"},
        {"bmp_4", "bmp", Src::Pal16, "ppmtobmp -bpp 4 {src} > {out}", "bmptopnm {out} > {dump}"},
        {"bmp_8", "bmp", Src::Pal200, "ppmtobmp -bpp 8 {src} > {out}", "bmptopnm {out} > {dump}"},
        {"bmp_24", "bmp", Src::Rgb, "ppmtobmp -bpp 24 {src} > {out}", "bmptopnm {out} > {dump}"},
        {"bmp_os2_4", "bmp", Src::Pal16, "ppmtobmp -os2 -bpp 4 {src} > {out}", "bmptopnm {out} > {dump}"},
        {"bmp_os2_24", "bmp", Src::Rgb, "ppmtobmp -os2 -bpp 24 {src} > {out}", "bmptopnm {out} > {dump}"},
        {"bmp_rle8", "bmp", Src::Pal200, "convert {src} -type Palette -compress RLE BMP3:{out}", kConvertPnm},
        {"bmp_grey8_magick", "bmp", Src::Grey, "convert {src} -type Grayscale BMP3:{out}", kConvertPnm},
        {"bmp_16", "bmp", Src::Rgb, "convert {src} -define bmp:subtype=RGB565 {out}", kConvertPnm, Dump::Pnm, refused, RKL_READFAIL},
        {"bmp_32", "bmp", Src::Rgb, "convert {src} -alpha set -define bmp:format=bmp4 {out}", kConvertPnm, Dump::Pnm, refused, RKL_READFAIL},
        // GIF: two colours (one bit), 16 and 200 colours, interlaced.
        {"gif_bits", "gif", Src::Bits, "pamtogif {src} > {out}", "giftopnm {out} > {dump}"},
        {"gif_16", "gif", Src::Pal16, "pamtogif {src} > {out}", "giftopnm {out} > {dump}"},
        {"gif_200", "gif", Src::Pal200, "pamtogif {src} > {out}", "giftopnm {out} > {dump}"},
        {"gif_200_interlaced", "gif", Src::Pal200, "pamtogif -interlace {src} > {out}", "giftopnm {out} > {dump}"},
        {"gif_magick", "gif", Src::Pal16, "convert {src} {out}", kConvertPnm},
        // PCX: one bit, 8-bit palette, 24-bit planes; four planes of one
        // bit and packed 2- and 4-bit pixels are refused at the first line.
        {"pcx_bits", "pcx", Src::Bits, "ppmtopcx {src} > {out}", "pcxtoppm {out} > {dump}"},
        {"pcx_8", "pcx", Src::Pal200, "ppmtopcx -8bit {src} > {out}", "pcxtoppm {out} > {dump}"},
        {"pcx_24", "pcx", Src::Rgb, "ppmtopcx -24bit {src} > {out}", "pcxtoppm {out} > {dump}"},
        {"pcx_24_magick", "pcx", Src::Rgb, "convert {src} {out}", kConvertPnm},
        {"pcx_4planes", "pcx", Src::Pal16, "ppmtopcx -planes 4 {src} > {out}", "pcxtoppm {out} > {dump}", Dump::Pnm, refused, RKL_UNSUP_PCX},
        {"pcx_packed4", "pcx", Src::Pal16, "ppmtopcx -packed {src} > {out}", "pcxtoppm {out} > {dump}", Dump::Pnm, refused, RKL_UNSUP_PCX},
        // PNM: every form, 16-bit samples and other maximum values.
        {"pnm_p1", "pbm", Src::Bits, "pnmtoplainpnm {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p2", "pgm", Src::Grey, "pnmtoplainpnm {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p3", "ppm", Src::Rgb, "pnmtoplainpnm {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p4", "pbm", Src::Bits, "pnmtopnm {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p5", "pgm", Src::Grey, "pnmtopnm {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p6", "ppm", Src::Rgb, "pnmtopnm {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p5_16", "pgm", Src::Grey16, "pnmtopnm {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p6_16", "ppm", Src::Rgb16, "pnmtopnm {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p2_16", "pgm", Src::Grey16, "pnmtoplainpnm {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p5_max15", "pgm", Src::Grey, "pnmdepth 15 {src} > {out}", "pamtopnm {out} > {dump}"},
        {"pnm_p6_max1000", "ppm", Src::Rgb, "pnmdepth 1000 {src} > {out}", "pamtopnm {out} > {dump}"},
        // Sun raster: one bit standard and byte-encoded, 8 bits with a map,
        // 24 bits.
        {"sun_bits", "ras", Src::Bits, "pnmtorast -standard {src} > {out}", "rasttopnm {out} > {dump}"},
        {"sun_bits_rle", "ras", Src::Bits, "pnmtorast -rle {src} > {out}", "rasttopnm {out} > {dump}"},
        {"sun_8", "ras", Src::Pal200, "pnmtorast -standard {src} > {out}", "rasttopnm {out} > {dump}"},
        {"sun_grey", "ras", Src::Grey, "pnmtorast -standard {src} > {out}", "rasttopnm {out} > {dump}"},
        {"sun_24", "ras", Src::Rgb, "pnmtorast -standard {src} > {out}", "rasttopnm {out} > {dump}"},
        {"sun_24_magick", "ras", Src::Rgb, "convert {src} SUN:{out}", kConvertPnm},
        // Targa: grey, colour map, true colour, each plain and run-length;
        // 32-bit and 16-bit pixels (five bits a sample).
        {"tga_grey", "tga", Src::Grey, "pamtotga -mono -norle {src} > {out}", "tgatoppm {out} > {dump}"},
        {"tga_grey_rle", "tga", Src::Grey, "pamtotga -mono {src} > {out}", "tgatoppm {out} > {dump}"},
        {"tga_cmap", "tga", Src::Pal200, "pamtotga -cmap -norle {src} > {out}", "tgatoppm {out} > {dump}"},
        {"tga_cmap_rle", "tga", Src::Pal200, "pamtotga -cmap {src} > {out}", "tgatoppm {out} > {dump}"},
        {"tga_rgb", "tga", Src::Rgb, "pamtotga -rgb -norle {src} > {out}", "tgatoppm {out} > {dump}"},
        {"tga_rgb_rle", "tga", Src::Rgb, "pamtotga -rgb {src} > {out}", "tgatoppm {out} > {dump}"},
        {"tga_rgb_magick", "tga", Src::Rgb, "convert {src} -compress none {out}", "tgatoppm {out} > {dump}"},
        {"tga_rgba_magick", "tga", Src::Rgb, "convert {src} -alpha set -compress RLE {out}", "tgatoppm {out} > {dump}"},
        {"tga_rgb16_magick", "tga", Src::Rgb, "convert {src} -depth 5 -compress none {out}", "tgatoppm {out} > {dump}"},
        // X bitmaps.
        {"xbm_netpbm", "xbm", Src::Bits, "pbmtoxbm {src} > {out}", "xbmtopbm {out} > {dump}"},
        {"xbm_magick", "xbm", Src::Bits, "convert {src} {out}", "xbmtopbm {out} > {dump}"},
        // JFIF: grey, colour, progressive; lossy, so the peer's decoder
        // (djpeg) gives the pixels.  A JPEG without the JFIF marker (an
        // Adobe CMYK file) is not taken for one: no format reads it.
        {"jfif_grey", "jpg", Src::Grey, "cjpeg -grayscale {src} > {out}", "djpeg -pnm {out} > {dump}"},
        {"jfif_rgb", "jpg", Src::Rgb, "cjpeg {src} > {out}", "djpeg -pnm {out} > {dump}"},
        {"jfif_rgb_progressive", "jpg", Src::Rgb, "cjpeg -progressive -optimize {src} > {out}", "djpeg -pnm {out} > {dump}"},
        {"jpeg_adobe_cmyk", "jpg", Src::Rgb, "convert {src} -colorspace CMYK {out}", kConvertPnm, Dump::Pnm, refused, RKL_READFAIL},
        // Icons of 16, 32 or 64 pixels a side: 16 colours and one bit read;
        // 256 colours are refused at the open.
        {"ico_16_netpbm", "ico", Src::Pal16, "pamtowinicon {src} > {out}", "winicontopam {out} | pamtopnm > {dump}", Dump::Pnm, Expect::Reads, 0, 32, 32},
        {"ico_16_magick", "ico", Src::Pal16, "convert {src} -type Palette -depth 4 {out}", "winicontopam {out} | pamtopnm > {dump}", Dump::Pnm, Expect::Reads, 0, 16, 16},
        {"ico_bits_netpbm", "ico", Src::Bits, "pamtowinicon {src} > {out}", "winicontopam {out} | pamtopnm > {dump}", Dump::Pnm, Expect::Reads, 0, 64, 64},
        {"ico_256_magick", "ico", Src::Pal200, "convert {src} -type Palette {out}", kConvertPnm, Dump::Pnm, refused, RKL_UNSUP_ICO, 32, 32},
        // NITF: GDAL writes version 2.1 (and NSIF) only, which the library
        // refuses at the open; it reads 2.0.
        {"nitf21_grey8", "ntf", Src::Grey, "gdal_translate -q -of NITF {src} {out}", kGdalRaw, Dump::Envi, refused, RKL_UNSUP_NITF},
        {"nitf21_grey16_blocks", "ntf", Src::Grey16, "gdal_translate -q -of NITF -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 {src} {out}", kGdalRaw, Dump::Envi, refused, RKL_UNSUP_NITF},
        // ADRG through GDAL: a tiled image (128 x 128 tiles) in three planes,
        // opened through its image file.
        {.name = "adrg_gdal", .ext = "GEN", .src = Src::Rgb,
         .make = "gdal_translate -q -of ADRG -a_srs EPSG:4326 -a_ullr 10 50 10.3 49.8 {src} {out}",
         .dump = "gdal_translate -q -of PNM {out} {dump}", .file = "ABCDEF01.GEN", .open = "ABCDEF01.IMG"},
        // A USGS elevation model (text profiles) is not the USGS raster of
        // 8-bit lines the library reads: no format takes it.
        {"usgs_dem_gdal", "dem", Src::Grey16, "gdal_translate -q -ot Int16 -a_srs EPSG:32617 -a_ullr 500000 4000230 500370 4000000 {src} {tmp}.tif && gdal_translate -q -of USGSDEM {tmp}.tif {out}", kGdalRaw, Dump::Envi, refused, RKL_READFAIL},
        // CALS type I through GDAL.
        {"cals_gdal", "cal", Src::Bits, "convert {src} -compress none {tmp}.tif && gdal_translate -q -of CALS {tmp}.tif {out}", "gdal_translate -q -of PNM -expand gray {out} {dump}"},
    };
}

// ---- the peer's reading ------------------------------------------------------------

// The peer's pixels: `channels` samples a pixel of `bits` bits each (raw
// samples), or visual values from a PNM (a bitmap's 1 is black).
struct Peer {
    int width = 0, height = 0, channels = 0, bits = 0;
    uint32_t maxval = 0;  // the largest sample
    bool bitmap = false;
    std::vector<uint32_t> v;  // pixel-interleaved, row by row
    uint32_t at(int x, int y, int c) const { return v[(static_cast<size_t>(y) * width + x) * channels + c]; }
    bool grey() const {
        if (channels == 1) return true;
        for (size_t i = 0; i + 2 < v.size(); i += 3)
            if (v[i] != v[i + 1] || v[i] != v[i + 2]) return false;
        return true;
    }
    bool black(int x, int y) const {
        if (bitmap) return at(x, y, 0) != 0;
        uint64_t g = at(x, y, 0);
        if (channels == 3) g = (77 * g + 150 * at(x, y, 1) + 29 * at(x, y, 2)) >> 8;
        return g * 255 / maxval < 128;
    }
};

int bits_for(uint32_t maxval) {
    int b = 1;
    while (b < 32 && (uint64_t{1} << b) - 1 < maxval) ++b;
    return b;
}

Peer from_pnm(const std::string &path) {
    const Pnm p = peertest::read_pnm(path);
    Peer out;
    out.width = p.width;
    out.height = p.height;
    out.channels = p.channels;
    out.bitmap = p.bitmap;
    out.maxval = p.bitmap ? 1 : static_cast<uint32_t>(p.maxval);
    out.bits = bits_for(out.maxval);
    out.v = p.samples;
    return out;
}

// GDAL's ENVI output: a header of "key = value" lines and band-sequential
// samples.
Peer from_envi(const std::string &path) {
    std::map<std::string, std::string> keys;
    {
        const Bytes h = rktest::read_file(path + ".hdr");
        std::istringstream in(std::string(h.begin(), h.end()));
        std::string line;
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            auto trim = [](std::string s) {
                s.erase(0, s.find_first_not_of(" \t\r"));
                s.erase(s.find_last_not_of(" \t\r") + 1);
                return s;
            };
            keys[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
        }
    }
    Peer out;
    if (keys.count("samples") == 0 || keys.count("lines") == 0) return out;
    out.width = std::stoi(keys["samples"]);
    out.height = std::stoi(keys["lines"]);
    out.channels = keys.count("bands") ? std::stoi(keys["bands"]) : 1;
    const int type = keys.count("data type") ? std::stoi(keys["data type"]) : 1;
    const bool big = keys.count("byte order") && keys["byte order"] == "1";
    int bytes = 0;
    switch (type) {
        case 1: bytes = 1; break;
        case 2: case 12: bytes = 2; break;
        case 3: case 13: bytes = 4; break;
        default: return Peer{};
    }
    out.bits = 8 * bytes;
    out.maxval = static_cast<uint32_t>((uint64_t{1} << out.bits) - 1);
    const Bytes raw = rktest::read_file(path);
    const size_t plane = static_cast<size_t>(out.width) * out.height;
    if (raw.size() < plane * out.channels * bytes) return Peer{};
    out.v.assign(plane * out.channels, 0);
    for (int c = 0; c < out.channels; ++c)
        for (size_t i = 0; i < plane; ++i) {
            const unsigned char *s = &raw[(c * plane + i) * bytes];
            uint32_t v = 0;
            for (int k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(s[big ? bytes - 1 - k : k]) << (8 * k);
            out.v[i * out.channels + c] = v;
        }
    return out;
}

// ---- reading through the library -------------------------------------------------

constexpr unsigned char kGuardByte = 0xA5;

// A caller's buffer of exactly `size` bytes, followed by `guard` bytes that
// a read must leave alone: room for what an overrunning read may write, so
// that it is seen here instead of corrupting the heap and ending the test
// program.
struct Guarded {
    size_t size;
    std::vector<unsigned char> bytes;
    Guarded(int64_t n, size_t guard) : size(static_cast<size_t>(std::max<int64_t>(n, 0))), bytes(size + guard, kGuardByte) {}
    unsigned char *data() { return bytes.data(); }
    bool intact() const {
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(size), bytes.end(),
                           [](unsigned char b) { return b == kGuardByte; });
    }
    // Sample `i` of `bits` bits (1: packed words, bit 15 first).
    uint32_t sample(size_t i, int bits) const {
        const unsigned char *p = bytes.data();
        switch (bits) {
            case 1: {
                uint16_t w;
                std::memcpy(&w, p + (i / 16) * 2, 2);
                return (w >> (15 - i % 16)) & 1;
            }
            case 16: {
                uint16_t w;
                std::memcpy(&w, p + i * 2, 2);
                return w;
            }
            case 32: {
                uint32_t w;
                std::memcpy(&w, p + i * 4, 4);
                return w;
            }
            default: return p[i];
        }
    }
};

bool binary(int dtype) { return fuzzsupport::binary_dtype(dtype); }
bool three_band(int dtype) { return dtype == 25 || dtype == 27 || dtype == 28 || dtype == 31; }
bool four_band(int dtype) { return dtype == 32 || dtype == 67 || dtype == 69; }

// Bits of one delivered sample of a data type.
int sample_bits(int dtype) {
    if (binary(dtype)) return 1;
    switch (dtype) {
        case 3: return 16;
        case 4: case 5: return 32;
        default: return 8;
    }
}

// What the library delivered: planes of samples in stored order.
struct Got {
    int width = 0, height = 0, bits = 8;
    std::vector<std::vector<uint32_t>> planes;
    uint32_t at(int p, int x, int y) const { return planes[static_cast<size_t>(p)][static_cast<size_t>(y) * width + x]; }
};

struct Header {
    RasterStat stat{};
    int dtype = 0, tile_width = 0, tile_height = 0, tiles_across = 0, tiles_down = 0, orientation = 4;
};

// The buffers of one read: `planes` of `bytes` each.
struct Buffers {
    std::vector<Guarded> g;
    std::vector<void *> ptr;
    Buffers(int planes, int64_t bytes, size_t guard) {
        for (int p = 0; p < planes; ++p) g.emplace_back(bytes, guard);
        for (auto &b : g) ptr.push_back(b.data());
    }
    bool intact() const {
        return std::all_of(g.begin(), g.end(), [](const Guarded &b) { return b.intact(); });
    }
};

// Guard bytes after a buffer: room for 16-byte samples in four planes over
// a line, or over a tile as high as the image and one more tile (the
// header's tile height may be wrong, 0 included).
size_t line_guard(const Header &hd) { return 32 + 64 * (static_cast<size_t>(std::max(0, hd.stat.xsize)) + 16); }
size_t tile_guard(const Header &hd) {
    const size_t w = static_cast<size_t>(std::max(0, hd.tile_width)) + 16;
    const size_t h = static_cast<size_t>(std::max(0, hd.stat.ysize)) + static_cast<size_t>(std::max(0, hd.tile_height)) + 16;
    return 32 + 64 * w * h;
}

// Calls the read of a line (a tile) of `planes` planes: the colour types'
// own calls, the multi-band call for other images of several bands.
int read_line(RFILE *h, int dtype, int planes, Buffers &b) {
    if (planes == 1) return rkl_get_line(h, b.ptr[0]);
    if (planes == 3 && three_band(dtype)) return rkl_get_rgb_line(h, b.ptr[0], b.ptr[1], b.ptr[2]);
    if (planes == 4 && four_band(dtype)) return rkl_get_cmyk_line(h, b.ptr[0], b.ptr[1], b.ptr[2], b.ptr[3]);
    return rkl_get_multiband_line(h, planes, b.ptr.data());
}

int read_tile(RFILE *h, int dtype, int planes, Buffers &b) {
    int result = 0;
    if (planes == 1) return rkl_get_tile(h, b.ptr[0], &result);
    if (planes == 3 && three_band(dtype)) return rkl_get_rgb_tile(h, b.ptr[0], b.ptr[1], b.ptr[2], &result);
    if (planes == 4 && four_band(dtype)) return rkl_get_cmyk_tile(h, b.ptr[0], b.ptr[1], b.ptr[2], b.ptr[3], &result);
    return rkl_get_multiband_tile(h, planes, b.ptr.data(), &result);
}

// The planes a natural read of the image gives: the colour types' planes,
// the bands of a multi-band image, else one.
int natural_planes(const Header &hd) {
    if (three_band(hd.dtype)) return 3;
    if (four_band(hd.dtype)) return 4;
    return std::max(1, hd.stat.bands);
}

// Outcome of a read: "" when every line (tile) was read, else what went
// wrong; `*error` the error word of a failed read (0 when none failed).
std::string read_lines(RFILE *h, const Header &hd, int planes, bool colour_planes, Got *got, uint32_t *error) {
    *error = 0;
    const int w = hd.stat.xsize, ht = hd.stat.ysize;
    const int dtype = hd.dtype;
    const int64_t bytes = colour_planes ? w : fuzzsupport::band_bytes(dtype, w);
    got->width = w;
    got->height = ht;
    got->bits = colour_planes ? 8 : sample_bits(dtype);
    got->planes.assign(static_cast<size_t>(planes), std::vector<uint32_t>(static_cast<size_t>(w) * ht, 0));
    if (rkl_seek(h, 0) != 0) return "seek to line 0: error " + std::to_string(rkl_int_error);
    Buffers b(planes, bytes, line_guard(hd));
    for (int y = 0; y < ht; ++y) {
        const int rc = colour_planes ? rkl_get_rgb_line(h, b.ptr[0], b.ptr[1], b.ptr[2]) : read_line(h, dtype, planes, b);
        if (!b.intact()) return "line " + std::to_string(y) + " wrote past the " + std::to_string(bytes) + " bytes of its buffer";
        if (rc != 0) {
            *error = static_cast<uint32_t>(rkl_int_error);
            return "line " + std::to_string(y) + ": error " + std::to_string(rkl_int_error);
        }
        for (int p = 0; p < planes; ++p)
            for (int x = 0; x < w; ++x)
                got->planes[static_cast<size_t>(p)][static_cast<size_t>(y) * w + x] = b.g[static_cast<size_t>(p)].sample(static_cast<size_t>(x), got->bits);
    }
    return "";
}

// One-buffer lines of a colour image: its first band.
std::string read_first_band(RFILE *h, const Header &hd, const Got &lines) {
    const int64_t bytes = fuzzsupport::band_bytes(hd.dtype, hd.stat.xsize);
    if (rkl_seek(h, 0) != 0) return "seek to line 0: error " + std::to_string(rkl_int_error);
    Buffers b(1, bytes, line_guard(hd));
    int wrong = 0;
    for (int y = 0; y < hd.stat.ysize; ++y) {
        const int rc = rkl_get_line(h, b.ptr[0]);
        if (!b.intact()) return "one-buffer line " + std::to_string(y) + " wrote past the " + std::to_string(bytes) + " bytes of its buffer";
        if (rc != 0) return "one-buffer line " + std::to_string(y) + ": error " + std::to_string(rkl_int_error);
        for (int x = 0; x < hd.stat.xsize; ++x) wrong += b.g[0].sample(static_cast<size_t>(x), lines.bits) != lines.at(0, x, y);
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " samples of the first band differ";
}

// Interleaved lines and tiles of an image of several 8-bit bands (pixels
// with their bands side by side, `bands` bytes a pixel), compared with the
// planes read before.
std::string read_interleaved(RFILE *h, const Header &hd, const Got &lines) {
    const int bands = static_cast<int>(lines.planes.size());
    const int w = hd.stat.xsize;
    const int64_t line_bytes = fuzzsupport::interleaved_bytes(h, hd.stat);
    if (line_bytes != int64_t{bands} * w) return "interleaved lines of " + std::to_string(line_bytes) + " bytes for " + std::to_string(bands) + " bands";
    int wrong = 0;
    if (rkl_seek(h, 0) != 0) return "seek to line 0: error " + std::to_string(rkl_int_error);
    Guarded line(line_bytes, line_guard(hd));
    for (int y = 0; y < hd.stat.ysize; ++y) {
        const int rc = rkl_get_interleaved_line(h, line.data());
        if (!line.intact()) return "interleaved line " + std::to_string(y) + " wrote past the " + std::to_string(line_bytes) + " bytes of its buffer";
        if (rc != 0) return "interleaved line " + std::to_string(y) + ": error " + std::to_string(rkl_int_error);
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bands; ++b) wrong += line.bytes[static_cast<size_t>(x) * bands + b] != lines.at(b, x, y);
    }
    if (hd.tile_width > 0) {
        const int tw = hd.tile_width, th = hd.tile_height;
        const int64_t tile_bytes = int64_t{bands} * fuzzsupport::tile_bytes(hd.dtype, tw, th);
        if (rkl_seek(h, 0) != 0) return "seek to tile 0: error " + std::to_string(rkl_int_error);
        Guarded tile(tile_bytes, tile_guard(hd));
        for (int t = 0; t < hd.tiles_across * hd.tiles_down; ++t) {
            const int rc = rkl_get_interleaved_tile(h, tile.data());
            if (!tile.intact()) return "interleaved tile " + std::to_string(t) + " wrote past the " + std::to_string(tile_bytes) + " bytes of its buffer";
            if (rc != 0) return "interleaved tile " + std::to_string(t) + ": error " + std::to_string(rkl_int_error);
            const int x0 = (t % hd.tiles_across) * tw, y0 = (t / hd.tiles_across) * th;
            for (int r = 0; r < th && y0 + r < lines.height; ++r)
                for (int c = 0; c < tw && x0 + c < lines.width; ++c)
                    for (int b = 0; b < bands; ++b)
                        wrong += tile.bytes[(static_cast<size_t>(r) * tw + c) * bands + b] != lines.at(b, x0 + c, y0 + r);
        }
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " interleaved samples differ from the planes";
}

// Every tile, compared with the lines read before.
std::string read_tiles(RFILE *h, const Header &hd, int planes, const Got &lines) {
    const int tw = hd.tile_width, th = hd.tile_height;
    const int64_t bytes = fuzzsupport::tile_bytes(hd.dtype, tw, th);
    const int64_t row = th > 0 ? bytes / th : 0;
    const int bits = sample_bits(hd.dtype);
    const int tiles = hd.tiles_across * hd.tiles_down;
    if (rkl_seek(h, 0) != 0) return "seek to tile 0: error " + std::to_string(rkl_int_error);
    int wrong = 0;
    Buffers b(planes, bytes, tile_guard(hd));
    for (int t = 0; t < tiles; ++t) {
        const int rc = read_tile(h, hd.dtype, planes, b);
        if (!b.intact())
            return "tile " + std::to_string(t) + " wrote past the " + std::to_string(bytes) + " bytes of its buffer (" +
                   std::to_string(tw) + " x " + std::to_string(th) + ")";
        if (rc != 0) return "tile " + std::to_string(t) + ": error " + std::to_string(rkl_int_error);
        const int x0 = (t % hd.tiles_across) * tw, y0 = (t / hd.tiles_across) * th;
        for (int p = 0; p < planes; ++p)
            for (int r = 0; r < th && y0 + r < lines.height; ++r)
                for (int c = 0; c < tw && x0 + c < lines.width; ++c) {
                    const Guarded &g = b.g[static_cast<size_t>(p)];
                    uint32_t v;
                    if (bits == 1) {
                        uint16_t word;
                        std::memcpy(&word, g.bytes.data() + r * row + (c / 16) * 2, 2);
                        v = (word >> (15 - c % 16)) & 1;
                    } else {
                        v = g.sample(static_cast<size_t>(r) * static_cast<size_t>(row) * 8 / bits + static_cast<size_t>(c), bits);
                    }
                    wrong += v != lines.at(p, x0 + c, y0 + r);
                }
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " tile samples differ from the lines";
}

// The delivered image against the peer's.
std::string compare(const Got &got, const Peer &peer, int orientation) {
    if (got.width != peer.width || got.height != peer.height)
        return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) + ", the peer's " +
               std::to_string(peer.width) + " x " + std::to_string(peer.height);
    const int planes = static_cast<int>(got.planes.size());
    // A grey image may come in one plane and be shown in three equal
    // channels, or come in three equal planes and be shown in one.
    if (got.bits != 1 && planes != peer.channels && !(planes == 1 && peer.grey()) && !(peer.channels == 1))
        return std::to_string(planes) + " planes, the peer shows " + std::to_string(peer.channels);
    const bool bottom_first = orientation == 6 || orientation == 7, right_first = orientation == 5 || orientation == 7;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            const int py = bottom_first ? peer.height - 1 - y : y, px = right_first ? peer.width - 1 - x : x;
            for (int p = 0; p < planes; ++p) {
                uint32_t want;
                if (got.bits == 1) {
                    want = peer.black(px, py) ? 1 : 0;
                } else {
                    want = peer.at(px, py, peer.channels == 1 ? 0 : p);
                    // A wider sample is scaled to the delivered width (for
                    // a maximum of 2^n - 1, its top bits).
                    const uint64_t top = (uint64_t{1} << got.bits) - 1;
                    if (peer.maxval > top) want = static_cast<uint32_t>(std::min<uint64_t>(top, uint64_t{want} * (top + 1) / peer.maxval));
                }
                const uint32_t have = got.at(p, x, y);
                if (have != want && wrong++ == 0)
                    first = "plane " + std::to_string(p) + " pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") is " + std::to_string(have) + ", the peer's " + std::to_string(want);
            }
        }
    return wrong == 0 ? "" : std::to_string(wrong) + " samples differ; " + first;
}

std::string fill_in(std::string cmd, const std::string &key, const std::string &value) {
    for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), value);
    return cmd;
}

// The programs a command line runs.
std::vector<std::string> programs(const std::string &cmd) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < cmd.size()) {
        size_t end = cmd.size();
        for (const char *sep : {"&&", "|", ";"}) end = std::min(end, cmd.find(sep, at));
        const std::string part = cmd.substr(at, end - at);
        std::istringstream words(part);
        std::string first;
        if (words >> first) out.push_back(first);
        if (end == cmd.size()) break;
        at = end + (cmd.compare(end, 2, "&&") == 0 ? 2 : 1);
    }
    return out;
}

class PeerRead : public testing::TestWithParam<Row> {};

TEST_P(PeerRead, EveryLineAndTileFitsTheHeaderAndMatchesThePeer) {
    const Row &row = GetParam();
    for (const std::string &cmd : {std::string(row.make), std::string(row.dump)})
        for (const std::string &tool : programs(cmd))
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    const std::string src = dir.file(row.src == Src::Bits ? "src.pbm" : (row.src == Src::Grey || row.src == Src::Grey16) ? "src.pgm" : "src.ppm");
    const std::string out = dir.file(row.file != nullptr ? row.file : std::string("fixture.") + row.ext);
    const std::string opened = row.open != nullptr ? dir.file(row.open) : out, dump = dir.file("dump"), tmp = dir.file("tmp");
    rktest::write_file(src, make_source(row.src, row.width, row.height));
    auto expand = [&](const char *c) { return fill_in(fill_in(fill_in(fill_in(c, "{src}", src), "{out}", out), "{tmp}", tmp), "{dump}", dump); };
    ASSERT_TRUE(peertest::run(expand(row.make))) << expand(row.make);

    RFILE *h = rkl_open_r(opened.c_str());
    if (h == nullptr) {
        ASSERT_NE(row.expect, Expect::Reads) << "the open failed, error " << rkl_int_error;
        EXPECT_EQ(static_cast<uint32_t>(rkl_int_error), row.refusal) << "refused, but not with the format's word";
        return;
    }
    int keep = 1;
    rkl_set_hdr_data(h, 701, &keep);
    Header hd;
    ASSERT_EQ(rkl_get_stat(h, &hd.stat), 0) << rkl_int_error;
    rkl_get_hdr_data(h, 3, &hd.dtype);
    rkl_get_hdr_data(h, 9, &hd.orientation);
    if (hd.stat.dtype == 0) hd.stat.dtype = hd.dtype;
    if (rkl_get_hdr_data(h, 100, &hd.tile_width) == 0 && hd.tile_width > 0) {
        rkl_get_hdr_data(h, 104, &hd.tile_height);
        hd.tiles_across = hd.stat.tiles_across;
        hd.tiles_down = hd.stat.tiles_down;
    }
    RecordProperty("header", "dtype " + std::to_string(hd.dtype) + " bands " + std::to_string(hd.stat.bands) + " bits " +
                                 std::to_string(hd.stat.bits) + " tiles " + std::to_string(hd.tile_width) + "x" +
                                 std::to_string(hd.tile_height));

    const int planes = natural_planes(hd);
    Got got;
    uint32_t error = 0;
    std::string why = read_lines(h, hd, planes, false, &got, &error);
    if (!why.empty() && error != 0 && row.expect != Expect::Reads) {
        rkl_close(h);
        EXPECT_EQ(error, row.refusal) << "refused, but not with the format's word: " << why;
        return;
    }
    ASSERT_EQ(why, "") << "dtype " << hd.dtype << ", bands " << hd.stat.bands << ", bits " << hd.stat.bits;
    ASSERT_NE(row.expect, Expect::Refused) << "read a file of a kind the library refuses";
    ASSERT_TRUE(peertest::run(expand(row.dump))) << expand(row.dump);
    const Peer peer = row.form == Dump::Envi ? from_envi(dump) : from_pnm(dump);
    ASSERT_GT(peer.width, 0) << "the peer's reading could not be parsed";

    // A one-band image with a colour table shows its colours through it.
    const bool palette = planes == 1 && !binary(hd.dtype) && hd.stat.vlt_type != 0;
    if (palette && !peer.grey()) {
        Got colours;
        why = read_lines(h, hd, 3, true, &colours, &error);
        EXPECT_EQ(why, "") << "as colour planes";
        if (why.empty()) {
            EXPECT_EQ(compare(colours, peer, hd.orientation), "") << "as colour planes";
        }
    } else {
        EXPECT_EQ(compare(got, peer, hd.orientation), "");
    }
    if (hd.tile_width > 0) {
        EXPECT_GT(hd.tile_height, 0) << "a tiled image without a tile height";
        EXPECT_EQ(read_tiles(h, hd, planes, got), "");
    }
    // A colour image read into one buffer gives its first band; several
    // bands of bytes also come side by side.
    if (three_band(hd.dtype) || four_band(hd.dtype)) EXPECT_EQ(read_first_band(h, hd, got), "");
    if (planes > 1 && hd.stat.bits == 8 && sample_bits(hd.dtype) == 8) EXPECT_EQ(read_interleaved(h, hd, got), "");
    rkl_close(h);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerRead, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row> &i) { return std::string(i.param.name); });

}  // namespace peerread
