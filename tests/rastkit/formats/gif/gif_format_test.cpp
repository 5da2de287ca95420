// GIF files: interlace order, colour tables (global, local, none), skipped
// extensions, deferred-clear and broken LZW streams, round trips and
// hostile files.
#include "tests/rastkit/formats/gif/gif_stream.h"

namespace gif_format_test {

using namespace imgtest;
using namespace giftest;
using rktest::MemImage;

namespace {

Bytes rows_of(int width, int height) {
    Bytes p;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.push_back(static_cast<unsigned char>(y));
    return p;
}

TEST(GifRead, InterlaceOrderOfTenRows) {
    MemImage m(gif_file(3, 10, 4, lzw(rows_of(3, 10), 4, false), 4, {}, 0x40));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    const int stored[10] = {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
    int v = 1;
    rkl_set_hdr_data(h, 701, &v);
    for (int c = 0; c < 10; ++c) {
        unsigned char line[3];
        ASSERT_EQ(rkl_get_line(h, line), 0);
        EXPECT_EQ(line[0], stored[c]) << c;
    }
    rkl_close(h);
}

// A one-bit GIF read as a rectangle with three outputs: the area reader
// reads packed lines (the GIF line reader writes a byte a pixel into each
// of three planes, which packed rows could not hold) into the first output.
TEST(GifRead, OneBitAreaWithThreeOutputs) {
    Bytes px(40 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>((i / 3) % 2);
    MemImage m(gif_file(40, 3, 1, lzw(px, 2, false), 2));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> out1(6 * 3 + 16, 0xA5), out2(64, 0xA5), out3(64, 0xA5);
    ASSERT_EQ(rkl_get_file_area(h, 0, 0, 39, 3, out1.data(), out2.data(), out3.data()), 0);
    EXPECT_EQ(rkl_int_error, 0);
    rkl_close(h);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x) {
            // Index 0 is the black of the grey table: a set bit.
            const int want = px[static_cast<size_t>(y) * 40 + x] == 0 ? 1 : 0;
            const unsigned char byte = out1[static_cast<size_t>(y) * 6 + (x / 16) * 2 + ((x % 16) < 8 ? 1 : 0)];
            EXPECT_EQ((byte >> (7 - x % 8)) & 1, want) << x << "," << y;
        }
    for (size_t i = 18; i < out1.size(); ++i) EXPECT_EQ(out1[i], 0xA5) << i;
    for (unsigned char v : out2) EXPECT_EQ(v, 0xA5);
    for (unsigned char v : out3) EXPECT_EQ(v, 0xA5);
}

TEST(GifRead, TablesAndTypes) {
    // Two colours: data type 9, one bit, packed lines whose set bits are
    // the black pixels (index 0 of the grey table).
    {
        const Bytes px = {0, 1, 1, 0, 1};
        MemImage m(gif_file(5, 1, 1, lzw(px, 2, false), 2));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        int t = 0, bits = 0;
        rkl_get_hdr_data(h, 3, &t);
        rkl_get_hdr_data(h, 507, &bits);
        EXPECT_EQ(t, 9);
        EXPECT_EQ(bits, 1);
        uint16_t w = 0;
        ASSERT_EQ(rkl_get_line(h, &w), 0);
        EXPECT_EQ(w, 0x9000);
        rkl_close(h);
    }
    // Sixteen colours: type 29, four bits.
    {
        MemImage m(gif_file(4, 2, 4, lzw(noisy(8, 4, 1), 4, false), 4));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        int t = 0, bits = 0;
        rkl_get_hdr_data(h, 3, &t);
        rkl_get_hdr_data(h, 507, &bits);
        EXPECT_EQ(t, 29);
        EXPECT_EQ(bits, 4);
        rkl_close(h);
    }
    // No global table: grey ramp, id 6 answers 0.
    {
        Bytes f = gif_file(2, 1, 1, lzw(Bytes{0, 1}, 2, false), 2);
        f[10] = 0;                       // no global table ...
        f.erase(f.begin() + 13, f.begin() + 19);  // ... and its six bytes gone
        MemImage m(f);
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        int entries = -1;
        rkl_get_hdr_data(h, 6, &entries);
        EXPECT_EQ(entries, 0);
        unsigned char r[2], g[2], b[2];
        ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
        EXPECT_EQ(r[1], 1);
        rkl_close(h);
    }
    // A local table is used, and extensions before the image are skipped.
    {
        const Bytes ext = {'!', 0xF9, 4, 1, 0, 0, 0, 0, '!', 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
        const Bytes local = {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3};
        MemImage m(gif_file(4, 1, 1, lzw(Bytes{0, 1, 2, 3}, 2, false), 2, ext, 0x81, local));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        unsigned char r[4], g[4], b[4];
        ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
        EXPECT_EQ(r[0], 10);
        EXPECT_EQ(g[1], 50);
        EXPECT_EQ(b[2], 90);
        EXPECT_EQ(r[3], 1);
        rkl_close(h);
    }
}

// Encoders that defer the clear code: coding goes on at 12 bits with a
// full table; the image reads whole.
TEST(GifRead, DeferredClearStreams) {
    for (int bits : {2, 8}) {
        const Bytes px = noisy(200 * 150, bits, 7);
        MemImage m(gif_file(200, 150, bits, lzw(px, bits, true), bits));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        int v = 1;
        rkl_set_hdr_data(h, 701, &v);
        for (int y = 0; y < 150; ++y) {
            unsigned char line[200];
            ASSERT_EQ(rkl_get_line(h, line), 0) << y;
            ASSERT_EQ(Bytes(line, line + 200), Bytes(px.begin() + y * 200, px.begin() + (y + 1) * 200)) << bits << " " << y;
        }
        rkl_close(h);
    }
}

TEST(GifRead, BrokenStreamsFailEveryLine) {
    struct Case {
        const char *name;
        Bytes file;
    };
    // A code past the next free one: clear (4), then code 7 with width 3.
    const Bytes past = {0x3C, 0x00};
    Bytes big_min = gif_file(2, 2, 2, lzw(Bytes{0, 1, 2, 3}, 2, false), 2);
    big_min[13 + 12 + 10] = 12;  // minimum code size 12
    Bytes truncated = gif_file(4, 4, 2, lzw(noisy(16, 2, 3), 2, false), 2);
    truncated.resize(truncated.size() - 4);
    const Case cases[] = {{"code past next", gif_file(2, 2, 2, past, 2)},
                          {"minimum code size 12", big_min},
                          {"sub-blocks cut off", truncated}};
    for (const Case &c : cases) {
        MemImage m(c.file);
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr) << c.name;
        unsigned char line[4];
        for (int k = 0; k < 2; ++k) {
            EXPECT_NE(rkl_get_line(h, line), 0) << c.name;
            EXPECT_EQ(rkl_int_error, RKL_READFAIL) << c.name;
        }
        rkl_close(h);
    }
}

TEST(GifRead, HostileFilesRefused) {
    struct Case {
        const char *name;
        Bytes file;
    };
    Bytes no_image = gif_file(2, 2, 1, {}, 2);
    no_image.resize(13 + 6);
    Bytes only_trailer = no_image;
    only_trailer.push_back(';');
    Bytes bad_ext = no_image;
    bad_ext.insert(bad_ext.end(), {'!', 0xFE, 200, 1, 2});
    const Case cases[] = {{"no separator", no_image}, {"trailer only", only_trailer},
                          {"extension cut off", bad_ext}, {"short header", Bytes{'G', 'I', 'F', '8', '9', 'a', 1}}};
    for (const Case &c : cases) {
        MemImage m(c.file);
        RFILE *h = rkl_open_r(m.name());
        EXPECT_EQ(h, nullptr) << c.name;
        EXPECT_EQ(rkl_int_error, RKL_READFAIL) << c.name;
        if (h != nullptr) rkl_close(h);
    }
    // A huge image over a few bytes of data fails at the first line.
    MemImage m(gif_file(65535, 65535, 2, Bytes{0x04, 0x00}, 2));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    unsigned char line[8];
    EXPECT_NE(rkl_get_line(h, line), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
}

TEST(GifWrite, GreyPaletteOfFourBits) {
    rktest::TempDir dir;
    const std::string path = dir.file("g.gif");
    Image im = make_image(5, 2, 1, 1);
    for (auto &l : im.planes[0])
        for (auto &v : l) v &= 0x0F;
    ASSERT_EQ(write_image(path, 2, 29, im, {{507, 4}}), 0);
    const Bytes f = rktest::read_file(path);
    ASSERT_GT(f.size(), 13u + 768u);
    for (int i = 0; i < 256; ++i) {
        const int want = i < 16 ? i * 17 : i;
        ASSERT_EQ(f[13 + 3 * i], want) << i;
        ASSERT_EQ(f[13 + 3 * i + 2], want) << i;
    }
    EXPECT_EQ(f[f.size() - 1], ';');
    MemImage m(f);
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    int v = 1;
    rkl_set_hdr_data(h, 701, &v);
    EXPECT_TRUE(same_pixels(read_all(h), im));
    rkl_close(h);
}

TEST(GifWrite, LargeRandomImageRoundTrip) {
    rktest::TempDir dir;
    const std::string path = dir.file("big.gif");
    Image im;
    im.width = 400;
    im.height = 300;
    const Bytes px = noisy(400 * 300, 8, 11);
    for (int y = 0; y < 300; ++y) im.planes[0].push_back(Bytes(px.begin() + y * 400, px.begin() + (y + 1) * 400));
    ASSERT_EQ(write_image(path, 2, 2, im), 0);
    EXPECT_TRUE(same_pixels(read_file_image(path), im));
}

TEST(GifWrite, BitmapRoundTripAndThreeBandsRefused) {
    rktest::TempDir dir;
    const std::string path = dir.file("b.gif");
    Image im;
    im.width = 21;
    im.height = 4;
    for (int y = 0; y < 4; ++y) im.planes[0].push_back(packed_line(21, [&](int x) { return (x + y) % 3 == 0; }));
    ASSERT_EQ(write_image(path, 2, 9, im), 0);
    // Written with a 256-entry table: read back as bytes 0 and 1.  A set
    // bit is black: index 0, the black of the table (index 1 is white).
    Image back = read_file_image(path);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 21; ++x) EXPECT_EQ(back.planes[0][y][x], packed_bit(im.planes[0][y], x) ? 0 : 1);
    EXPECT_EQ(write_image(dir.file("c.gif"), 2, 28, make_image(3, 2, 3, 1)), RKL_BADFORMAT);
    RFILE *w = rkl_open_w(dir.file("d.gif").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 2), 0);
    int v = 3;
    rkl_set_hdr_data(w, 1, &v);
    rkl_set_hdr_data(w, 2, &v);
    ASSERT_EQ(rkl_write_header(w), 0);
    unsigned char r[3] = {}, g[3] = {}, b[3] = {};
    EXPECT_NE(rkl_put_rgb_line(w, r, g, b), 0);
    EXPECT_EQ(rkl_int_error, RKL_UNSUPPORTED);
    rkl_close(w);
}

}  // namespace

}  // namespace gif_format_test
