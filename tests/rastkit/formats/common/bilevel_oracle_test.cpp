// One bilevel convention for every format: a black page with a white border
// made by the peers (netpbm, ImageMagick, libtiff, GDAL) in each bilevel
// format reads as set bits where the page is black, and the same page
// written by the library from set-bit-black lines comes out black where it
// should in the peers' readers.
#include "tests/rastkit/formats/common/peer_util.h"

#include <functional>

using namespace peertest;
using rktest::TempDir;

namespace {

constexpr int kBorder = 3;

struct Page {
    int width, height;
    bool black(int x, int y) const {
        return x >= kBorder && x < width - kBorder && y >= kBorder && y < height - kBorder;
    }
};

bool binary_type(int dtype) { return dtype == 1 || dtype == 9 || dtype == 23 || dtype == 24; }

// Black pixels of a file as the library reads it: set bits of one-bit data,
// dark pixels of any other (a peer may store the page as a palette image).
std::vector<bool> black_as_read(const std::string &path, int *dtype, std::string *why) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) {
        *why = "open failed, error " + std::to_string(rkl_int_error);
        return {};
    }
    int w = 0, hh = 0;
    rkl_get_hdr_data(h, 1, &w);
    rkl_get_hdr_data(h, 2, &hh);
    rkl_get_hdr_data(h, 3, dtype);
    std::vector<bool> out(static_cast<size_t>(w) * hh);
    std::vector<unsigned char> r(static_cast<size_t>(w) + 32), g(r.size()), b(r.size());
    for (int y = 0; y < hh; ++y) {
        const int rc = binary_type(*dtype) ? rkl_get_line(h, r.data()) : rkl_get_rgb_line(h, r.data(), g.data(), b.data());
        if (rc != 0) {
            *why = "line " + std::to_string(y) + " error " + std::to_string(rkl_int_error);
            rkl_close(h);
            return {};
        }
        for (int x = 0; x < w; ++x) {
            if (binary_type(*dtype)) {
                const auto *words = reinterpret_cast<const uint16_t *>(r.data());
                out[static_cast<size_t>(y) * w + x] = (words[x / 16] >> (15 - x % 16)) & 1;
            } else {
                out[static_cast<size_t>(y) * w + x] = (77 * r[x] + 150 * g[x] + 29 * b[x]) >> 8 < 128;
            }
        }
    }
    rkl_close(h);
    return out;
}

// ---- pages written by the peers ------------------------------------------------

struct PeerFile {
    const char *name;
    const char *tool;     // the program that must be there
    const char *command;  // {in}: the page as PBM (or a bilevel TIFF for GDAL), {out}: the file made
    int width, height;
    bool expect_binary;   // the peer writes one-bit data
};

const PeerFile kPeerFiles[] = {
    {"pbm", "cp", "cp {in} {out}", 40, 20, true},
    {"tiff_netpbm", "pnmtotiff", "pnmtotiff {in} > {out}", 40, 20, true},
    {"tiff_netpbm_miniswhite", "pnmtotiff", "pnmtotiff -miniswhite {in} > {out}", 40, 20, true},
    {"tiff_netpbm_g3", "pnmtotiff", "pnmtotiff -g3 {in} > {out}", 40, 20, true},
    {"tiff_netpbm_g4", "pnmtotiff", "pnmtotiff -g4 {in} > {out}", 40, 20, true},
    {"tiff_imagemagick", "convert", "convert {in} -compress none tiff:{out}", 40, 20, true},
    {"tiff_imagemagick_packbits", "convert", "convert {in} -compress rle tiff:{out}", 40, 20, true},
    {"tiff_imagemagick_g4", "convert", "convert {in} -compress group4 tiff:{out}", 40, 20, true},
    {"bmp_netpbm", "ppmtobmp", "ppmtobmp {in} > {out}", 40, 20, true},
    {"bmp_imagemagick", "convert", "convert {in} -monochrome bmp3:{out}", 40, 20, true},
    // ImageMagick's own header version (124 bytes).
    {"bmp_imagemagick_v5", "convert", "convert {in} -monochrome bmp:{out}", 40, 20, true},
    {"gif_netpbm", "pamtogif", "pamtogif {in} > {out}", 40, 20, true},
    {"gif_imagemagick", "convert", "convert {in} gif:{out}", 40, 20, true},
    {"pcx_netpbm", "ppmtopcx", "ppmtopcx {in} > {out}", 40, 20, true},
    {"pcx_imagemagick", "convert", "convert {in} pcx:{out}", 40, 20, false},
    {"sun_netpbm", "pnmtorast", "pnmtorast {in} > {out}", 40, 20, true},
    {"sun_netpbm_standard", "pnmtorast", "pnmtorast -standard {in} > {out}", 40, 20, true},
    {"sun_imagemagick", "convert", "convert {in} sun:{out}", 40, 20, false},
    {"ico_netpbm", "ppmtowinicon", "ppmtowinicon {in} > {out}", 32, 32, true},
    {"xbm_netpbm", "pbmtoxbm", "pbmtoxbm {in} > {out}", 40, 20, true},
    {"xbm_imagemagick", "convert", "convert {in} xbm:{out}", 40, 20, true},
    {"cals_gdal", "gdal_translate", "pnmtotiff -miniswhite {in} > {in}.tif && gdal_translate -q -of CALS {in}.tif {out}",
     40, 20, true},
    // GDAL's one-bit TIFFs carry a two-entry colour map; CCITT modified
    // Huffman (compression 2) and one-dimensional Group 3 come from no other peer.
    {"tiff_gdal_ccittrle", "gdal_translate",
     "pnmtotiff {in} > {in}.tif && gdal_translate -q -co COMPRESS=CCITTRLE -co NBITS=1 {in}.tif {out}", 40, 20, true},
    {"tiff_gdal_ccittfax3", "gdal_translate",
     "pnmtotiff {in} > {in}.tif && gdal_translate -q -co COMPRESS=CCITTFAX3 -co NBITS=1 {in}.tif {out}", 40, 20, true},
    {"tiff_gdal_ccittfax4_tiles", "gdal_translate",
     "pnmtotiff {in} > {in}.tif && gdal_translate -q -co COMPRESS=CCITTFAX4 -co NBITS=1 -co TILED=YES "
     "-co BLOCKXSIZE=16 -co BLOCKYSIZE=16 {in}.tif {out}", 40, 20, true},
};

void PrintTo(const PeerFile &c, std::ostream *os) { *os << c.name; }

class BilevelFromPeers : public testing::TestWithParam<PeerFile> {};

TEST_P(BilevelFromPeers, BlackReadsAsSetBits) {
    const PeerFile &c = GetParam();
    if (!have_tool(c.tool)) GTEST_SKIP() << c.tool << " not installed";
    TempDir dir;
    const Page page{c.width, c.height};
    const std::string in = dir.file("page.pbm"), out = dir.file(std::string("peer.") + c.name);
    rktest::write_file(in, make_pbm(page.width, page.height, [&](int x, int y) { return page.black(x, y); }));
    std::string cmd = c.command;
    for (size_t at; (at = cmd.find("{in}")) != std::string::npos;) cmd.replace(at, 4, in);
    for (size_t at; (at = cmd.find("{out}")) != std::string::npos;) cmd.replace(at, 5, out);
    ASSERT_TRUE(run(cmd)) << cmd;
    int dtype = 0;
    std::string why;
    const std::vector<bool> black = black_as_read(out, &dtype, &why);
    ASSERT_FALSE(black.empty()) << why;
    ASSERT_EQ(black.size(), static_cast<size_t>(page.width) * page.height);
    if (c.expect_binary) {
        EXPECT_TRUE(binary_type(dtype)) << "data type " << dtype;
    }
    int wrong = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) wrong += black[static_cast<size_t>(y) * page.width + x] != page.black(x, y);
    EXPECT_EQ(wrong, 0) << "pixels of the wrong colour (data type " << dtype << ")";
}

INSTANTIATE_TEST_SUITE_P(Peers, BilevelFromPeers, testing::ValuesIn(kPeerFiles),
                         [](const testing::TestParamInfo<PeerFile> &i) { return std::string(i.param.name); });

// ---- pages written by the library ------------------------------------------------

struct LibraryFile {
    const char *name;
    int standard, dtype;
    int width, height;
    const char *tool;
    const char *command;  // {in}: the library's file, {out}: a PNM the peer made
    std::function<void(RFILE *)> setup;
    // How a peer pixel is black; by default a grey level below half.
    std::function<bool(const Pnm &, int, int)> is_black;
};

bool dark(const Pnm &p, int x, int y) { return p.grey(x, y) < 128; }
// NITF one-bit data without a look-up table are grey levels 0 and 1.
bool zero(const Pnm &p, int x, int y) { return p.at(x, y) == 0; }

const LibraryFile kLibraryFiles[] = {
    {"pbm_netpbm", 14, 1, 40, 20, "pamtopnm", "pamtopnm {in} > {out}", {}, dark},
    {"pbm_text_netpbm", 14, 1, 40, 20, "pamtopnm", "pamtopnm {in} > {out}",
     [](RFILE *h) { int v = 1; rkl_set_hdr_data(h, 660, &v); }, dark},
    {"tiff_netpbm", 1, 1, 40, 20, "tifftopnm", "tifftopnm {in} > {out}", {}, dark},
    {"tiff_imagemagick", 1, 1, 40, 20, "convert", "convert tiff:{in} pbm:{out}", {}, dark},
    {"tiff_packbits_netpbm", 1, 9, 40, 20, "tifftopnm", "tifftopnm {in} > {out}", {}, dark},
    {"tiff_g3_netpbm", 1, 23, 40, 20, "tifftopnm", "tifftopnm {in} > {out}", {}, dark},
    {"tiff_g4_netpbm", 1, 24, 40, 20, "tifftopnm", "tifftopnm {in} > {out}", {}, dark},
    {"tiff_g4_imagemagick", 1, 24, 40, 20, "convert", "convert tiff:{in} pbm:{out}", {}, dark},
    {"bmp_netpbm", 4, 1, 40, 20, "bmptopnm", "bmptopnm {in} > {out}", {}, dark},
    {"bmp_imagemagick", 4, 1, 40, 20, "convert", "convert bmp:{in} pbm:{out}", {}, dark},
    {"gif_netpbm", 2, 1, 40, 20, "giftopnm", "giftopnm {in} > {out}", {}, dark},
    {"gif_imagemagick", 2, 1, 40, 20, "convert", "convert gif:{in} pbm:{out}", {}, dark},
    {"pcx_netpbm", 5, 9, 40, 20, "pcxtoppm", "pcxtoppm {in} > {out}", {}, dark},
    // (ImageMagick 6.9 reads one-bit PCX files without their palette and so
    // shows netpbm's files inverted too: it is no judge of this.)
    {"sun_netpbm", 15, 1, 40, 20, "rasttopnm", "rasttopnm {in} > {out}", {}, dark},
    {"sun_imagemagick", 15, 1, 40, 20, "convert", "convert sun:{in} pbm:{out}", {}, dark},
    {"ico_netpbm", 9, 1, 32, 32, "winicontopam", "winicontopam {in} | pamtopnm > {out}", {}, dark},
    {"ico_imagemagick", 9, 1, 32, 32, "convert", "convert ico:{in} pbm:{out}", {}, dark},
    {"xbm_netpbm", 13, 1, 40, 20, "xbmtopbm", "xbmtopbm {in} > {out}", {}, dark},
    {"xbm_imagemagick", 13, 1, 40, 20, "convert", "convert xbm:{in} pbm:{out}", {}, dark},
    // GDAL reads the type I files of the first record set ("srcdocid:").
    {"cals_gdal", 11, 24, 40, 20, "gdal_translate", "gdal_translate -q -of PNM -expand gray {in} {out}",
     [](RFILE *h) { char kind = 'A'; rkl_set_hdr_data(h, 644, &kind); }, dark},
    // NITF takes one-bit images through the bits per sample (id 507).
    {"nitf_gdal", 12, 0, 40, 20, "gdal_translate", "gdal_translate -q -of PNM {in} {out}",
     [](RFILE *h) { int bits = 1; rkl_set_hdr_data(h, 507, &bits); }, zero},
};

void PrintTo(const LibraryFile &c, std::ostream *os) { *os << c.name; }

class BilevelToPeers : public testing::TestWithParam<LibraryFile> {};

TEST_P(BilevelToPeers, SetBitsComeOutBlack) {
    const LibraryFile &c = GetParam();
    if (!have_tool(c.tool)) GTEST_SKIP() << c.tool << " not installed";
    TempDir dir;
    const Page page{c.width, c.height};
    const std::string file = dir.file(std::string("page.") + c.name), out = dir.file("peer.pnm");
    RFILE *h = rkl_open_w(file.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rkl_select_standard(h, c.standard), 0) << std::hex << rkl_int_error;
    int v = page.width;
    rkl_set_hdr_data(h, 1, &v);
    v = page.height;
    rkl_set_hdr_data(h, 2, &v);
    v = c.dtype;
    if (v != 0) {
        ASSERT_EQ(rkl_set_hdr_data(h, 3, &v), 0) << std::hex << rkl_int_error;
    }
    if (c.setup) c.setup(h);
    for (int y = 0; y < page.height; ++y) {
        std::vector<uint16_t> line((static_cast<size_t>(page.width) + 15) / 16, 0);
        for (int x = 0; x < page.width; ++x)
            if (page.black(x, y)) line[static_cast<size_t>(x / 16)] |= static_cast<uint16_t>(0x8000u >> (x % 16));
        ASSERT_EQ(rkl_put_line(h, line.data()), 0) << "line " << y << " error " << std::hex << rkl_int_error;
    }
    rkl_close(h);
    ASSERT_EQ(rkl_int_error, 0) << std::hex << rkl_int_error;
    std::string cmd = c.command;
    cmd.replace(cmd.find("{in}"), 4, file);
    cmd.replace(cmd.find("{out}"), 5, out);
    ASSERT_TRUE(run(cmd)) << cmd;
    const Pnm p = read_pnm(out);
    ASSERT_EQ(p.width, page.width);
    ASSERT_EQ(p.height, page.height);
    int wrong = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) wrong += c.is_black(p, x, y) != page.black(x, y);
    EXPECT_EQ(wrong, 0) << "pixels of the wrong colour in the peer's reading";
    // And the library reads its own file the same way.
    int dtype = 0;
    std::string why;
    const std::vector<bool> black = black_as_read(file, &dtype, &why);
    ASSERT_FALSE(black.empty()) << why;
    wrong = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) wrong += black[static_cast<size_t>(y) * page.width + x] != page.black(x, y);
    EXPECT_EQ(wrong, 0) << "pixels of the wrong colour read back";
}

INSTANTIATE_TEST_SUITE_P(Peers, BilevelToPeers, testing::ValuesIn(kLibraryFiles),
                         [](const testing::TestParamInfo<LibraryFile> &i) { return std::string(i.param.name); });

// ---- one picture as strips and as tiles -------------------------------------------

// A picture 37 pixels wide stored by ImageMagick as TIFF strips and turned
// into tiles by tiffcp (which leaves bytes of the previous tile in the
// padding of the right-hand tiles) and by ImageMagick: every file reads as
// the same lines, byte for byte, the lines rkl_pack_binary makes of the
// picture's pixels (bits past the width clear).
TEST(BilevelStripsAndTiles, PeerFilesGiveTheSameLines) {
    if (!have_tool("convert") || !have_tool("tiffcp")) GTEST_SKIP() << "convert or tiffcp not installed";
    constexpr int kWidth = 37, kHeight = 40;
    auto black = [](int x, int y) { return (x / 5 + y / 3) % 3 == 0 || (x * y) % 17 == 1; };
    TempDir dir;
    const std::string pbm = dir.file("picture.pbm"), strips = dir.file("imagemagick.tif");
    rktest::write_file(pbm, make_pbm(kWidth, kHeight, black));
    ASSERT_TRUE(run("convert " + pbm + " -compress none tiff:" + strips));
    struct Variant {
        const char *name;
        std::string command;  // {in}: the strips, {out}: the file made
    };
    const Variant variants[] = {
        {"strips", "cp {in} {out}"},
        {"tiffcp_tiles_16", "tiffcp -c none -t -w 16 -l 16 {in} {out}"},
        {"tiffcp_g4_tiles_16", "tiffcp -c g4 -t -w 16 -l 16 {in} {out}"},
        {"tiffcp_packbits_tiles_32x16", "tiffcp -c packbits -t -w 32 -l 16 {in} {out}"},
        {"tiffcp_lzw_tiles_16x32", "tiffcp -c lzw -t -w 16 -l 32 {in} {out}"},
        {"tiffcp_g4_strips", "tiffcp -c g4 {in} {out}"},
        {"imagemagick_g4_tiles_16", "convert {in} -compress group4 -define tiff:tile-geometry=16x16 tiff:{out}"},
    };
    const size_t words = (kWidth + 15) / 16;
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        const std::string out = dir.file(std::string(v.name) + ".tif");
        std::string cmd = v.command;
        cmd.replace(cmd.find("{in}"), 4, strips);
        cmd.replace(cmd.find("{out}"), 5, out);
        ASSERT_TRUE(run(cmd)) << cmd;
        RFILE *h = rkl_open_r(out.c_str());
        ASSERT_NE(h, nullptr) << rkl_int_error;
        int w = 0, tiled = 0;
        rkl_get_hdr_data(h, 1, &w);
        rkl_get_hdr_data(h, 100, &tiled);
        ASSERT_EQ(w, kWidth);
        EXPECT_EQ(tiled != 0, std::string(v.name).find("tiles") != std::string::npos);
        for (int y = 0; y < kHeight; ++y) {
            std::vector<unsigned char> pixels(kWidth);
            for (int x = 0; x < kWidth; ++x) pixels[static_cast<size_t>(x)] = black(x, y) ? 1 : 0;
            std::vector<uint16_t> want(words, 0), got(words, 0);
            rkl_pack_binary(want.data(), pixels.data(), kWidth, 1);
            ASSERT_EQ(rkl_get_line(h, got.data()), 0) << "line " << y << " error " << rkl_int_error;
            ASSERT_EQ(got, want) << "line " << y;
        }
        rkl_close(h);
    }
}

// PostScript is written only: Ghostscript prints the page; the middle of the
// image is black and its border white.
TEST(BilevelPostScript, SetBitsPrintBlack) {
    if (!have_tool("gs")) GTEST_SKIP() << "gs not installed";
    TempDir dir;
    const Page page{40, 20};
    const std::string file = dir.file("page.ps"), out = dir.file("page.pgm");
    RFILE *h = rkl_open_w(file.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rkl_select_standard(h, 21), 0);
    int v = page.width;
    rkl_set_hdr_data(h, 1, &v);
    v = page.height;
    rkl_set_hdr_data(h, 2, &v);
    v = 1;
    rkl_set_hdr_data(h, 3, &v);
    for (int y = 0; y < page.height; ++y) {
        std::vector<uint16_t> line((static_cast<size_t>(page.width) + 15) / 16, 0);
        for (int x = 0; x < page.width; ++x)
            if (page.black(x, y)) line[static_cast<size_t>(x / 16)] |= static_cast<uint16_t>(0x8000u >> (x % 16));
        ASSERT_EQ(rkl_put_line(h, line.data()), 0);
    }
    rkl_close(h);
    ASSERT_TRUE(run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r36 -sOutputFile=" + out + " " + file));
    const Pnm p = read_pnm(out);
    ASSERT_GT(p.width, 0);
    // 612 x 792 points at 36 dpi: the image (rotated, 720 x 360 points at
    // most) is centred; its border is 3 / 20 of its shorter side.
    EXPECT_LT(p.grey(p.width / 2, p.height / 2), 64) << "the middle of the page is not black";
    const int border_x = p.width / 2 - static_cast<int>(180 / 2.0 * 0.9);  // inside the image, in its white border
    EXPECT_GT(p.grey(border_x, p.height / 2), 192) << "the image's border is not white";
}

}  // namespace
