// Sun raster files: header words in both byte orders, colour maps, the
// byte-encoded runs (across rows, the byte 0x80), the data length, seeks
// and hostile headers.
#include "tests/rastkit/formats/image_test_util.h"

namespace sun_format_test {

using namespace imgtest;
using rktest::MemImage;

namespace {

void put32(Bytes &b, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

Bytes header(uint32_t w, uint32_t h, uint32_t depth, uint32_t type, uint32_t maptype, uint32_t maplength,
             bool big = true) {
    Bytes b;
    for (uint32_t v : {0x59A66A95u, w, h, depth, 0u, type, maptype, maplength}) put32(b, v, big);
    return b;
}

Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SunRead, MapOfEitherByteOrder) {
    Bytes map(768);
    for (int i = 0; i < 256; ++i) {
        map[i] = static_cast<unsigned char>(i);
        map[256 + i] = static_cast<unsigned char>(255 - i);
        map[512 + i] = static_cast<unsigned char>(i / 2);
    }
    const Bytes pixels = {0, 1, 200, 255};
    for (bool big : {true, false}) {
        MemImage m(cat(cat(header(4, 1, 8, 1, 1, 768, big), map), pixels));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr) << big;
        int entries = 0;
        ASSERT_EQ(rkl_get_hdr_data(h, 6, &entries), 0);
        EXPECT_EQ(entries, 256);
        uint16_t vlt[256 * 4] = {};
        ASSERT_EQ(rkl_get_vlt(h, vlt), 0);
        EXPECT_EQ(vlt[4 * 200 + 1], 200 << 8);
        EXPECT_EQ(vlt[4 * 200 + 2], 55 << 8);
        EXPECT_EQ(vlt[4 * 200 + 3], 100 << 8);
        unsigned char r[4], g[4], b[4];
        ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
        EXPECT_EQ(r[2], 200);
        EXPECT_EQ(g[2], 55);
        EXPECT_EQ(b[3], 127);
        rkl_close(h);
    }
}

// A grey map of type 2 longer than 256 entries is clamped, not overrun.
TEST(SunRead, LongRawMapClamped) {
    Bytes map(1000, 7);
    MemImage m(cat(cat(header(2, 1, 8, 1, 2, 1000), map), Bytes{3, 4}));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    unsigned char r[2], g[2], b[2];
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    EXPECT_EQ(r[0], 7);
    EXPECT_EQ(b[1], 7);
    rkl_close(h);
}

// Type 2, depth 1: a run of 0xFF crossing from row 0 into row 1.
TEST(SunRead, RunCrossingRows) {
    // Width 16: two bytes a row.  Row 0: 0x0F then the run of five 0xFF
    // covers one byte of row 0 and both of row 1 and one byte of row 2.
    Bytes data = {0x0F, 0x80, 0x03, 0xFF, 0x80, 0x00};
    MemImage m(cat(header(16, 3, 1, 2, 0, 0), data));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    const uint16_t expect[3] = {0x0FFF, 0xFFFF, 0xFF80};  // as stored: a Sun 1 is black
    for (int y = 0; y < 3; ++y) {
        uint16_t w = 0xAAAA;
        ASSERT_EQ(rkl_get_line(h, &w), 0) << y;
        EXPECT_EQ(w, expect[y]) << y;
    }
    rkl_close(h);
}

// Type 2 files of depth 8 and 24 are decoded at their depth.
TEST(SunRead, ByteEncodedDeepImages) {
    {
        Bytes data = {0x80, 0x03, 9, 5};  // four 9s, then 5 and a pad byte 0
        data.push_back(0);
        MemImage m(cat(header(5, 1, 8, 2, 0, 0), data));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        unsigned char line[6] = {};
        ASSERT_EQ(rkl_get_line(h, line), 0);
        EXPECT_EQ(Bytes(line, line + 5), (Bytes{9, 9, 9, 9, 5}));
        rkl_close(h);
    }
    {
        // Two pixels stored B, G, R, coded as runs; a pad byte closes the row.
        Bytes data = {0x80, 0x02, 10, 20, 30, 40, 50, 0};
        MemImage m(cat(header(2, 1, 24, 2, 0, 0), data));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        unsigned char r[2], g[2], b[2];
        ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
        EXPECT_EQ(b[0], 10);
        EXPECT_EQ(g[0], 10);
        EXPECT_EQ(r[0], 10);
        EXPECT_EQ(b[1], 20);
        EXPECT_EQ(g[1], 30);
        EXPECT_EQ(r[1], 40);
        rkl_close(h);
    }
}

// The byte order of deep pixels: B, G, R and X, B, G, R in types 0 to 2;
// R, G, B and X, R, G, B in type 3.
TEST(SunRead, DeepPixelOrders) {
    struct Case {
        uint32_t depth, type;
        Bytes pixel;
    };
    const Case cases[] = {{24, 1, {3, 2, 1, 0}}, {32, 1, {0, 3, 2, 1}}, {24, 3, {1, 2, 3, 0}},
                          {32, 3, {0, 1, 2, 3}}, {24, 0, {3, 2, 1, 0}}};
    for (const Case &c : cases) {
        MemImage m(cat(header(1, 1, c.depth, c.type, 0, 0), c.pixel));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr) << c.depth << "/" << c.type;
        unsigned char r = 0, g = 0, b = 0;
        ASSERT_EQ(rkl_get_rgb_line(h, &r, &g, &b), 0);
        EXPECT_EQ(r, 1) << c.depth << "/" << c.type;
        EXPECT_EQ(g, 2);
        EXPECT_EQ(b, 3);
        rkl_close(h);
    }
}

TEST(SunRead, HostileHeadersRefused) {
    struct Case {
        const char *name;
        Bytes file;
        int word;
    };
    const Case cases[] = {
        {"short header", Bytes(20, 0x59), RKL_READFAIL},
        {"huge size", cat(header(60000, 60000, 24, 1, 0, 0), Bytes(16)), RKL_READFAIL},
        {"zero width", header(0, 1, 8, 1, 0, 0), RKL_BADSIZE},
        {"map past the end", cat(header(1, 1, 8, 1, 1, 0x7FFFFFF0), Bytes(4)), RKL_READFAIL},
        {"type 4", cat(header(1, 1, 8, 4, 0, 0), Bytes(4)), RKL_UNSUPPORTED},
        {"type 9", cat(header(1, 1, 8, 9, 0, 0), Bytes(4)), RKL_UNSUPPORTED},
        {"depth 7", cat(header(1, 1, 7, 1, 0, 0), Bytes(4)), RKL_UNSUPPORTED},
        {"runs too short", cat(header(4000, 4000, 8, 2, 0, 0), Bytes(30)), RKL_READFAIL},
    };
    for (const Case &c : cases) {
        MemImage m(c.file);
        RFILE *h = rkl_open_r(m.name());
        EXPECT_EQ(h, nullptr) << c.name;
        EXPECT_EQ(rkl_int_error, c.word) << c.name;
        if (h != nullptr) rkl_close(h);
    }
    // A truncated row fails the read with an error word.
    MemImage m(cat(header(16, 4, 1, 2, 0, 0), Bytes{0x80, 0x02, 0xFF}));
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr);
    uint16_t w[1];
    EXPECT_EQ(rkl_get_line(h, w), 0);
    EXPECT_NE(rkl_get_line(h, w), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
}

TEST(SunWrite, ByteEncodedRowsAndDataLength) {
    rktest::TempDir dir;
    const std::string path = dir.file("a.ras");
    // A row whose first stored byte is 0x80 (pixel 0 black, a Sun 1), then
    // 2399 white pixels (stored bytes 0x00: one run split at 256).
    Image im;
    im.width = 2400;  // 300 stored bytes a row
    im.height = 2;
    im.bands = 1;
    for (int y = 0; y < 2; ++y)
        im.planes[0].push_back(packed_line(2400, [](int x) { return x == 0; }));
    ASSERT_EQ(write_image(path, 15, 9, im), 0);
    const Bytes f = rktest::read_file(path);
    ASSERT_GT(f.size(), 40u);
    EXPECT_EQ(f[32], 0x80);
    EXPECT_EQ(f[33], 0x00);
    // 299 stored zero bytes: a run of 256 and one of 43.
    EXPECT_EQ(Bytes(f.begin() + 34, f.begin() + 40), (Bytes{0x80, 255, 0, 0x80, 42, 0}));
    const uint32_t length = (f[16] << 24) | (f[17] << 16) | (f[18] << 8) | f[19];
    EXPECT_EQ(length, f.size() - 32);
    EXPECT_EQ((f[20] << 24) | (f[21] << 16) | (f[22] << 8) | f[23], 2);  // type 2
    EXPECT_TRUE(same_pixels(read_file_image(path, 300), im));
}

TEST(SunWrite, Width20BitsTakeFourBytes) {
    rktest::TempDir dir;
    const std::string path = dir.file("b.ras");
    Image im;
    im.width = 20;
    im.height = 3;
    for (int y = 0; y < 3; ++y) im.planes[0].push_back(packed_line(20, [&](int x) { return (x + y) % 3 == 0; }));
    ASSERT_EQ(write_image(path, 15, 1, im), 0);
    EXPECT_EQ(rktest::read_file(path).size(), 32u + 3 * 4);
    EXPECT_TRUE(same_pixels(read_file_image(path, 4), im));
}

struct KindCase {
    const char *name;
    int dtype, bands, width;
};

class SunRoundTrip : public ::testing::TestWithParam<KindCase> {};

TEST_P(SunRoundTrip, WrittenReadSoughtAndRun) {
    const KindCase c = GetParam();
    rktest::TempDir dir;
    const std::string path = dir.file("r.ras");
    Image im = make_image(c.width, 10, c.bands, 3);
    ASSERT_EQ(write_image(path, 15, c.dtype, im), 0);
    EXPECT_TRUE(same_pixels(read_file_image(path), im)) << c.name;
    // Seeking to line 7 right after opening gives line 7.
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rkl_seek(h, 7), 0);
    Bytes a(c.width), g(c.width), b(c.width);
    ASSERT_EQ(c.bands == 3 ? rkl_get_rgb_line(h, a.data(), g.data(), b.data()) : rkl_get_line(h, a.data()), 0);
    EXPECT_EQ(a, im.planes[0][7]);
    // Run lines of every row.
    rkl_rewind(h);
    for (int y = 0; y < 10; ++y) {
        std::vector<uint16_t> runs(4 * c.width + 8);
        int size = static_cast<int>(runs.size() * 2);
        ASSERT_EQ(rkl_get_rle_line(h, runs.data(), &size), 0) << y;
        Bytes red;
        if (c.bands == 1) {
            for (int i = 0; i < size / 2; i += 2) red.insert(red.end(), runs[i + 1], static_cast<unsigned char>(runs[i]));
        } else {
            const auto *e = reinterpret_cast<const unsigned char *>(runs.data());
            for (int i = 0; i < size; i += 4) red.insert(red.end(), e[i + 3], e[i]);
        }
        EXPECT_EQ(red, im.planes[0][y]) << y;
    }
    rkl_close(h);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SunRoundTrip,
                         ::testing::Values(KindCase{"grey_odd", 2, 1, 13}, KindCase{"grey_even", 2, 1, 12},
                                           KindCase{"rgb_odd", 27, 3, 7}, KindCase{"rgb_even", 27, 3, 8}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(SunWrite, ColourMapFromTheCallersTable) {
    rktest::TempDir dir;
    const std::string path = dir.file("m.ras");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 15), 0);
    int v = 2;
    rkl_set_hdr_data(w, 1, &v);
    v = 1;
    rkl_set_hdr_data(w, 2, &v);
    v = 2;
    rkl_set_hdr_data(w, 3, &v);
    rkl_set_hdr_data(w, 5, &v);
    v = 2;
    rkl_set_hdr_data(w, 6, &v);
    uint16_t table[8] = {0, 0x1000, 0x2000, 0x3000, 1, 0x4000, 0x5000, 0x6000};
    ASSERT_EQ(rkl_put_vlt(w, table), 0);
    ASSERT_EQ(rkl_write_header(w), 0);
    unsigned char line[2] = {1, 0};
    ASSERT_EQ(rkl_put_line(w, line), 0);
    rkl_close(w);
    const Bytes f = rktest::read_file(path);
    EXPECT_EQ(Bytes(f.begin() + 32, f.begin() + 38), (Bytes{0x10, 0x40, 0x20, 0x50, 0x30, 0x60}));
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    unsigned char r[2], g[2], b[2];
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(b[1], 0x30);
    rkl_close(h);
}

}  // namespace

}  // namespace sun_format_test
