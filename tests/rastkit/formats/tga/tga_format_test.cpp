// Targa files: coder example, hand-built 15-, 16- and 32-bit files and colour
// maps, round trips, orientation, hostile headers.
#include "tests/rastkit/formats/format_test_util.h"
#include "rastkit/src/formats/tga/tga.h"

namespace tga_format_test {

using namespace fmttest;
using rktest::MemImage;
using rktest::TempDir;

namespace {

// Tests the Targa coder, reader and writer. The row coder is called directly, headers and pixels
// assembled by hand are opened from memory, and files written through a handle are checked in
// their bytes and then read back. Hand-built files start from an 18-byte header, followed by any
// colour map and then the pixels or packets. Stored pixels run blue, green, red, while the
// expected results are listed red first.
Bytes tga_header(int id_len, int map_type, int type, int first, int length, int entry, int w, int h, int depth,
                 int descriptor) {
    // Bytes 8 to 11, the image's position on the screen, stay 0.
    Bytes b(18, 0);
    b[0] = static_cast<unsigned char>(id_len);
    b[1] = static_cast<unsigned char>(map_type);
    b[2] = static_cast<unsigned char>(type);
    // Fields of 16 bits are stored low byte first: 5000 entries become 0x88, 0x13 in bytes 5 and
    // 6.
    b[3] = static_cast<unsigned char>(first);
    b[4] = static_cast<unsigned char>(first >> 8);
    b[5] = static_cast<unsigned char>(length);
    b[6] = static_cast<unsigned char>(length >> 8);
    b[7] = static_cast<unsigned char>(entry);
    b[12] = static_cast<unsigned char>(w);
    b[13] = static_cast<unsigned char>(w >> 8);
    b[14] = static_cast<unsigned char>(h);
    b[15] = static_cast<unsigned char>(h >> 8);
    b[16] = static_cast<unsigned char>(depth);
    // Bit 0x20 puts the first row at the top, the low four bits count attribute bits per pixel,
    // and the two highest bits ask for interleaving.
    b[17] = static_cast<unsigned char>(descriptor);
    return b;
}

void append(Bytes &b, std::initializer_list<int> v) {
    for (int x : v) b.push_back(static_cast<unsigned char>(x));
}

TEST(TgaCoder, RowExample) {
    const unsigned char row[] = {5, 5, 5, 1, 2};
    unsigned char out[16];
    const size_t n = tga_encode_row(row, 5, 1, out);
    // The high bit of a packet byte marks a run and the low seven hold the count less one: 0x82 is
    // a run of 3, 0x01 a raw packet of 2.
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x82, 5, 0x01, 1, 2}));
    // Runs longer than 128 pixels are split; triples keep their byte order.
    std::vector<unsigned char> long_run(300 * 3, 7);
    // Room for a packet byte before each of the 300 triples, with a little to spare.
    std::vector<unsigned char> coded(300 * 4 + 4);
    const size_t m = tga_encode_row(long_run.data(), 300, 3, coded.data());
    // 300 pixels split into 128 + 128 + 44, and the last packet byte is 0x80 + 43 = 0xAB.
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + m), (Bytes{0xFF, 7, 7, 7, 0xFF, 7, 7, 7, 0xAB, 7, 7, 7}));
}

// Pixels of 15 and 16 bits are both two little-endian bytes of 5-bit red,
// green and blue, plain or in run-length packets.
TEST(TgaFile, FifteenAndSixteenBitPixels) {
    struct Case {
        const char *label;
        int type, depth;
        std::initializer_list<int> pixels;
    };
    // 0x7C00 red, 0x03E0 green; the run-length files as one raw packet of
    // two pixels.
    const Case cases[] = {
        {"16 plain", 2, 16, {0x00, 0x7C, 0xE0, 0x03}},
        {"15 plain", 2, 15, {0x00, 0x7C, 0xE0, 0x03}},
        {"16 run-length", 10, 16, {0x01, 0x00, 0x7C, 0xE0, 0x03}},
        {"15 run-length", 10, 15, {0x01, 0x00, 0x7C, 0xE0, 0x03}},
    };
    for (const Case &c : cases) {
        Bytes f = tga_header(0, 0, c.type, 0, 0, 0, 2, 1, c.depth, 0x20);
        append(f, c.pixels);
        f.insert(f.end(), 26, 0);
        MemImage mem(f);
        RFILE *h = rkl_open_r(mem.name());
        ASSERT_NE(h, nullptr) << c.label;
        int bits = 0;
        rkl_get_hdr_data(h, 507, &bits);
        // Item 507 gives the bits per component, 5 for both depths.
        EXPECT_EQ(bits, 5) << c.label;
        unsigned char r[4], g[4], b[4];
        ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0) << c.label;
        // Components are widened by a shift of 3, so full red 31 becomes 248, not 255.
        EXPECT_EQ((Bytes{r[0], g[0], b[0], r[1], g[1], b[1]}), (Bytes{248, 0, 0, 0, 248, 0})) << c.label;
        int raw = 1;
        // With item 701 set, the same line comes back as the stored 5-bit values, 31 instead of
        // 248.
        rkl_set_hdr_data(h, 701, &raw);
        // The first read used up the only line, so the handle must go back before it can be read
        // again.
        ASSERT_EQ(rkl_seek(h, 0), 0) << c.label;
        ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0) << c.label;
        EXPECT_EQ((Bytes{r[0], g[0], b[0]}), (Bytes{31, 0, 0})) << c.label;
        rkl_close(h);
    }
}

TEST(TgaFile, ThirtyTwoBitPixelsWithAttributeBitsAreFourBytesApart) {
    Bytes f = tga_header(0, 0, 2, 0, 0, 0, 3, 1, 32, 0x28);
    // The fourth byte of each pixel varies over 255, 128 and 0 and must not affect the colours. A
    // step of three bytes would take 255 as the second pixel's blue.
    append(f, {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0});
    MemImage mem(f);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    unsigned char r[4], g[4], b[4];
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    EXPECT_EQ((Bytes{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]}), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    rkl_close(h);
}

TEST(TgaFile, ColourMapOfSixteenBitEntriesAndItsClamp) {
    // Map entries 250..259 of a map beginning at 250: the handle keeps 256.
    Bytes f = tga_header(0, 1, 1, 250, 10, 16, 2, 1, 8, 0x20);
    for (int i = 0; i < 10; ++i) append(f, {0x00, 0x7C});
    // The pixels use the first and last entries kept. They are stored after all ten entries, so
    // the reader must pass over the four it drops as well.
    append(f, {250, 255});
    f.insert(f.end(), 26, 0);
    MemImage mem(f);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    // The filler shows which entries the call sets: 249, just below the map's start, must still
    // hold it afterwards.
    std::vector<uint16_t> vlt(256 * 4, 0xABCD);
    ASSERT_EQ(rkl_get_vlt(h, vlt.data()), 0);
    EXPECT_EQ(vlt[4 * 250], 250);
    // Each entry is four words: index, red, green, blue. A 5-bit value sits at the top of its
    // 16-bit word, so reading the high byte gives 248.
    EXPECT_EQ(vlt[4 * 250 + 1], 31 << 11);
    EXPECT_EQ(vlt[4 * 255 + 1], 31 << 11);
    EXPECT_EQ(vlt[4 * 249], 0xABCD);
    unsigned char r[4], g[4], b[4];
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    EXPECT_EQ((Bytes{r[0], g[0], r[1]}), (Bytes{248, 0, 248}));
    rkl_close(h);
}

TEST(TgaFile, WrittenMapsOfSixteenAndTwentyFourBitEntries) {
    TempDir dir;
    std::vector<uint16_t> vlt(256 * 4);
    // Three different ramps in the high bytes, so that swapped components would show.
    for (int i = 0; i < 256; ++i) {
        vlt[4 * i] = static_cast<uint16_t>(i);
        vlt[4 * i + 1] = static_cast<uint16_t>(i << 8);
        vlt[4 * i + 2] = static_cast<uint16_t>((255 - i) << 8);
        vlt[4 * i + 3] = static_cast<uint16_t>((i ^ 0x55) << 8);
    }
    // Sixteen levels keep the indices below the map length of 16 set below.
    const Image im = make_image(12, 5, 1, 16, 4);
    for (int entry : {16, 24, 32}) {
        const std::string path = dir.file("map.tga");
        ASSERT_TRUE(write_image(path, 3, 2, im, [&](RFILE *w) {
            int v = 16;
            rkl_set_hdr_data(w, 6, &v);
            v = entry;
            rkl_set_hdr_data(w, 603, &v);
            rkl_put_vlt(w, vlt.data());
        })) << entry;
        const Bytes file = rktest::read_file(path);
        // Header, map and one byte for each of the 60 pixels: 110 bytes with 16-bit entries, 126
        // with 24 and 142 with 32.
        EXPECT_EQ(file.size(), 18u + 16u * entry / 8 + 60u) << entry;
        EXPECT_EQ(file[2], 1);
        if (entry == 16) {
            // Entry 1 is red 1, green 254, blue 0x54. Cut to 5 bits these are 0, 31 and 10, which
            // pack to 0x03EA.
            EXPECT_EQ(file[18 + 2] | (file[19 + 2] << 8), ((1 >> 3) << 10) | ((254 >> 3) << 5) | (0x54 >> 3));
        }
        // Without the map applied the indices must come back exactly, whatever the entry size.
        EXPECT_EQ(read_image(path), im) << entry;
        const Image rgb = read_image(path, true);
        // A 16-bit entry loses the low three bits of each component: green 252 for index 3 returns
        // as 248.
        const int mask = entry == 16 ? 0xF8 : 0xFF;
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(rgb.at(0, x, 0), im.at(0, x, 0) & mask);
            EXPECT_EQ(rgb.at(1, x, 0), (255 - im.at(0, x, 0)) & mask);
        }
    }
}

struct RoundTrip {
    const char *label;
    int dtype, bands, levels;
    bool map;
    // The type byte expected in the file; run-length types are the plain ones plus 8, such as 2
    // and 10.
    int image_type;
};

class TgaRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(TgaRoundTrip, ReadsBackWhatItWrote) {
    const RoundTrip &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("t.tga");
    // A width of 300 needs both bytes of the header field and more than one packet per row, since
    // a packet holds at most 128 pixels.
    const Image im = make_image(300, 7, c.bands, c.levels, 3);
    ASSERT_TRUE(write_image(path, 3, c.dtype, im, [&](RFILE *w) {
        // The mapped cases set only a map length and no colours, which is enough because indices
        // are compared.
        int v = c.map ? 256 : 0;
        if (c.map) rkl_set_hdr_data(w, 6, &v);
    }));
    EXPECT_EQ(rktest::read_file(path)[2], c.image_type);
    EXPECT_EQ(read_image(path), im) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TgaRoundTrip,
                         testing::Values(RoundTrip{"grey", 2, 1, 256, false, 3}, RoundTrip{"grey_rle", 29, 1, 4, false, 11},
                                         RoundTrip{"mapped", 2, 1, 256, true, 1},
                                         RoundTrip{"mapped_rle", 29, 1, 256, true, 9},
                                         RoundTrip{"rgb", 28, 3, 256, false, 2}, RoundTrip{"rgb_rle", 27, 3, 3, false, 10}),
                         [](const auto &info) { return std::string(info.param.label); });

// Lines come in stored order and are not turned over. A caller that wants the top row first must
// check item 9, where 6 means the bottom row comes first.
TEST(TgaFile, BottomLeftOriginReturnsTheBottomRowFirst) {
    Bytes f = tga_header(0, 0, 3, 0, 0, 0, 2, 2, 8, 0x00);
    append(f, {1, 2, 3, 4});
    f.insert(f.end(), 26, 0);
    MemImage mem(f);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    int orient = 0;
    rkl_get_hdr_data(h, 9, &orient);
    EXPECT_EQ(orient, 6);
    unsigned char line[4];
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(line[0], 1);
    rkl_close(h);
}

TEST(TgaFile, RunPastTheImageEndIsCut) {
    Bytes f = tga_header(0, 0, 10, 0, 0, 0, 2, 2, 24, 0x20);
    // The first run already fills both rows of the 2 x 2 image, so a packet may cross a row end;
    // nothing of the second may appear.
    append(f, {0x83, 1, 2, 3, 0x83, 4, 5, 6});  // 8 pixels for an image of 4
    MemImage mem(f);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    const Image im = read_lines(h);
    // The planes follow one another, red first, so the stored 1, 2, 3 gives four 3s, four 2s and
    // four 1s.
    EXPECT_EQ(im.px, (std::vector<unsigned char>{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
    rkl_close(h);
}

TEST(TgaFile, HostileHeadersAreRefused) {
    struct Case {
        const char *label;
        Bytes file;
    };
    // Zero bytes after the header stand for pixels. The 2 x 2 grey files need only a few of the
    // 64, so their refusal has to come from a header field and not from missing data.
    auto padded = [](Bytes b, size_t n) {
        b.insert(b.end(), n, 0);
        return b;
    };
    // Even coded, 10000 x 10000 pixels need 781250 packets of 128, far beyond 82 bytes, so the
    // open can refuse the size from the file length alone.
    const Case cases[] = {
        {"zero width", padded(tga_header(0, 0, 3, 0, 0, 0, 0, 2, 8, 0x20), 64)},
        {"depth 12", padded(tga_header(0, 0, 3, 0, 0, 0, 2, 2, 12, 0x20), 64)},
        {"grey of 15 bits", padded(tga_header(0, 0, 3, 0, 0, 0, 2, 2, 15, 0x20), 64)},
        {"interleaved", padded(tga_header(0, 0, 3, 0, 0, 0, 2, 2, 8, 0x60), 64)},
        {"map of 5000 entries", padded(tga_header(0, 1, 1, 0, 5000, 24, 2, 2, 8, 0x20), 64)},
        {"map entry of 8 bits", padded(tga_header(0, 1, 1, 0, 4, 8, 2, 2, 8, 0x20), 64)},
        {"mapped image without a map", padded(tga_header(0, 0, 1, 0, 0, 0, 2, 2, 8, 0x20), 64)},
        {"10000 x 10000 plain pixels in 100 bytes", padded(tga_header(0, 0, 2, 0, 0, 0, 10000, 10000, 24, 0x20), 82)},
        {"10000 x 10000 coded pixels in 100 bytes", padded(tga_header(0, 0, 10, 0, 0, 0, 10000, 10000, 24, 0x20), 82)},
        {"map beyond the end", padded(tga_header(0, 1, 1, 0, 256, 24, 2, 2, 8, 0x20), 40)},
        {"short header", Bytes{0, 0, 2, 0, 0}},
    };
    for (const Case &c : cases) {
        MemImage mem(c.file);
        // Cleared each time so that the code checked below comes from this open and not from the
        // case before.
        rkl_int_error = 0;
        EXPECT_EQ(rkl_open_r(mem.name()), nullptr) << c.label;
        EXPECT_EQ(rkl_int_error, RKL_READFAIL) << c.label;
    }
}

TEST(TgaFile, TruncatedPacketsFailTheLine) {
    Bytes f = tga_header(0, 0, 11, 0, 0, 0, 100, 4, 8, 0x20);
    append(f, {0xFF, 1, 0xFF, 1});  // 256 pixels of 400
    MemImage mem(f);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    unsigned char line[128];
    // The first line must fail even though its 100 pixels lie within the first run of 128: the
    // file opens, but missing data further on already counts here.
    EXPECT_NE(rkl_get_line(h, line), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
}

}  // namespace

}  // namespace tga_format_test
