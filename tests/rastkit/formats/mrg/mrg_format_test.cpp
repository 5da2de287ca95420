// MRG map rasters: the planes of each tile column, the raster file's name,
// the colour table, the map matrix and header record, hostile headers.
#include "tests/rastkit/formats/format_test_util.h"

#include "rastkit/src/formats/mrg/mrg.h"

#include <cmath>
#include <cstdio>

namespace mrg_format_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

// Builds small MRG products in memory, a fixed-column text header and a bit-plane raster, writes
// them as two files and opens only the header through the reader. Product is the shared
// description: header_of and raster_of both take their sizes from it, so the image given to
// write_product must have the product's width and height and fit its bit depth. Lines, tiles,
// colours, matrix and header record are then compared with values worked out here. The hostile
// cases edit the header text after it is built and so depend on the same column offsets.
void put(std::string &h, size_t at, const std::string &t) { h.replace(at, t.size(), t); }
// The width is a minimum. A value with more digits gives a longer text, and put would then
// overwrite the columns after the field.
std::string num(long v, int w) {
    char t[32];
    std::snprintf(t, sizeof t, "%*ld", w, v);
    return t;
}

// kind selects one of two header layouts. The width has to be a multiple of 256 and the height of
// 32, because the header stores only the quotients: 512 by 320 becomes 2 and 10.
struct Product {
    int kind = 2;
    int width = 512, height = 320, bits = 2;
    std::vector<std::array<int, 3>> colours;
    char colour_scale = '0';
};

// The header file's bytes.
std::string header_of(const Product &p) {
    // Columns not set below stay blank. The last field of either layout ends exactly at this
    // length (216 + 2 = 218, 458 + 1 = 459), so the colour entries appended at the end start right
    // behind it.
    std::string h(p.kind == 1 ? 218 : 459, ' ');
    if (p.kind == 1) {
        put(h, 0, "KIND ONE SHEET");
        put(h, 20, "25000");
        put(h, 111, "TC ");
        put(h, 114, "9000000.00E");  // hundredths of seconds
        put(h, 125, "   1234.500");
        put(h, 200, num(p.width / 256, 6));
        put(h, 206, num(p.height / 32, 7));
        put(h, 213, num(p.bits, 2));
        put(h, 216, num(static_cast<long>(p.colours.size()), 2));
    } else {
        put(h, 189, "A MAP SHEET NAME");
        put(h, 220, "50000");
        put(h, 311, "UTM");
        // Degrees, minutes and seconds run together: 0153000.00E is 15 degrees 30 minutes and
        // reads back as 15.5, while the W further down turns 10 degrees into -10.
        put(h, 314, "0153000.00E");
        put(h, 325, "0453000.00N");
        put(h, 336, "0100000.00W");
        put(h, 347, "0000000.00S");
        put(h, 358, "0013000.00");
        put(h, 369, "0020000.00");
        put(h, 432, "-1");
        put(h, 442, num(p.width / 256, 6));
        put(h, 448, num(p.height / 32, 7));
        put(h, 455, num(p.bits, 1));
        put(h, 456, num(static_cast<long>(p.colours.size()), 2));
        h[458] = p.colour_scale;
    }
    // Nine characters per colour, without separators.
    for (const auto &c : p.colours) h += num(c[0], 3) + num(c[1], 3) + num(c[2], 3);
    return h;
}

// The raster file: per tile column, each plane of the whole column.
Bytes raster_of(const Product &p, const Image &im) {
    Bytes out;
    for (int c = 0; c < p.width / 256; ++c) {
        for (int k = 0; k < p.bits; ++k) {
            for (int y = 0; y < p.height; ++y) {
                for (int i = 0; i < 32; ++i) {
                    // Plane 0 carries the lowest bit of the samples, and the leftmost pixel of a
                    // byte is its highest bit. A sample of 2 at x = 9 leaves plane 0 clear and
                    // sets 0x40 in byte 1 of its line in plane 1.
                    unsigned char b = 0;
                    for (int bit = 0; bit < 8; ++bit)
                        if ((im.at(0, c * 256 + i * 8 + bit, y) >> k) & 1) b |= static_cast<unsigned char>(0x80 >> bit);
                    out.push_back(b);
                }
            }
        }
    }
    return out;
}

// Returns the header's path only. The raster's name is never passed to the reader, which has to
// derive it from the header's name.
std::string write_product(const TempDir &dir, const std::string &header_name, const std::string &raster_name,
                          const Product &p, const Image &im) {
    const std::string hs = header_of(p);
    rktest::write_file(dir.file(header_name), Bytes(hs.begin(), hs.end()));
    rktest::write_file(dir.file(raster_name), raster_of(p, im));
    return dir.file(header_name);
}

TEST(MrgFile, PlanesNamesAndTiles) {
    struct Case {
        const char *header, *raster;
        int kind, bits;
    };
    for (const Case &c : {Case{"sheeth.mrg", "sheetr.mrg", 2, 2}, Case{"SHEETH.MRG", "SHEETR.MRG", 2, 4},
                          Case{"sheetp.mrg", "sheetr.mrg", 2, 1}, Case{"map241.mrg", "map243.mrg", 1, 3}}) {
        // A new directory per case, since two cases use the same raster name and a leftover file
        // could hide a wrong name.
        TempDir dir;
        Product p;
        p.kind = c.kind;
        p.bits = c.bits;
        const Image im = make_image(p.width, p.height, 1, 1 << c.bits, static_cast<unsigned>(c.bits));
        const std::string path = write_product(dir, c.header, c.raster, p, im);
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr) << c.header << std::hex << rkl_int_error;
        int v = 0;
        rkl_get_hdr_data(h, 500, &v);
        EXPECT_EQ(v, 17);
        rkl_get_hdr_data(h, 102, &v);
        EXPECT_EQ(v, 2);  // height 320: two tile rows
        EXPECT_EQ(read_lines(h), im) << c.header;
        // The second tile row has 64 lines of plane data.
        std::vector<unsigned char> tile(256 * 256);
        // Tile 3 is the last of the 2 by 2 tiles, at column 1 and row 1, hence the offset of 256
        // in both directions.
        ASSERT_EQ(rkl_seek(h, 3), 0);
        ASSERT_EQ(rkl_get_tile(h, tile.data(), nullptr), 0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 256; ++x) ASSERT_EQ(tile[y * 256 + x], im.at(0, 256 + x, 256 + y));
        for (int y = 64; y < 256; ++y) EXPECT_EQ(tile[y * 256], 0);
        rkl_close(h);
    }
}

TEST(MrgFile, ColourTable) {
    TempDir dir;
    Product p;
    p.colours = {{100, 100, 50}, {0, 10, 200}, {1, 2, 3}};
    p.colour_scale = '1';
    const Image im = make_image(p.width, p.height, 1, 4, 1);
    const std::string path = write_product(dir, "ch.mrg", "cr.mrg", p, im);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    int v = 0;
    rkl_get_hdr_data(h, 6, &v);
    // Three colours in the file, but four entries: index 0 is white and the file's colours start
    // at index 1.
    EXPECT_EQ(v, 4);
    // The fill value gives away entries that the call leaves untouched.
    std::vector<uint16_t> vlt(256 * 4, 0xAAAA);
    ASSERT_EQ(rkl_get_vlt(h, vlt.data()), 0);
    // With scale '1' components run from 0 to 100 and are stretched to 255, rounding down: 50
    // gives 127, 10 gives 25 and 3 gives 7. The 200 is above the range and is held at 255.
    const int expect[4][3] = {{255, 255, 255}, {255, 255, 127}, {0, 25, 255}, {2, 5, 7}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vlt[4 * i], i);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(vlt[4 * i + 1 + c], expect[i][c] << 8) << i << "," << c;
    }
    EXPECT_EQ(vlt[4 * 254], 254);
    EXPECT_EQ(vlt[4 * 255], 255);
    std::vector<unsigned char> r(p.width), g(p.width), b(p.width);
    ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0);
    for (int x = 0; x < p.width; ++x) {
        const int i = im.at(0, x, 0);
        ASSERT_EQ(r[x], expect[i][0]);
        ASSERT_EQ(b[x], expect[i][2]);
    }
    rkl_close(h);
}

TEST(MrgFile, MatrixAndHeaderRecord) {
    TempDir dir;
    Product p;
    const Image im = make_image(p.width, p.height, 1, 4, 2);
    RFILE *h = rkl_open_r(write_product(dir, "mh.mrg", "mr.mrg", p, im).c_str());
    ASSERT_NE(h, nullptr);
    double m[16];
    rkl_get_hdr_data(h, 4, m);
    EXPECT_DOUBLE_EQ(m[0], 5.0);
    EXPECT_DOUBLE_EQ(m[5], 5.0);
    EXPECT_DOUBLE_EQ(m[10], 1.0);
    EXPECT_DOUBLE_EQ(m[15], 1.0);
    // The corner is given in radians: 0013000.00 is 1 degree 30 minutes, thus 1.5 * pi / 180.
    EXPECT_NEAR(m[3], 1.5 * M_PI / 180, 1e-12);
    EXPECT_NEAR(m[7], 2.0 * M_PI / 180, 1e-12);
    MrgHeader r{};
    ASSERT_EQ(rkl_get_hdr_data(h, 730, &r), 0);
    EXPECT_STREQ(std::string(r.name, 16).c_str(), "A MAP SHEET NAME");
    EXPECT_STREQ(r.projection, "UTM");
    EXPECT_NEAR(r.coordinates[0], 15.5, 1e-12);
    EXPECT_NEAR(r.coordinates[1], 45.5, 1e-12);
    EXPECT_NEAR(r.coordinates[2], -10.0, 1e-12);
    // 15.5 degrees east lies in UTM zone 33, which spans 12 to 18 degrees.
    EXPECT_EQ(r.zone, 33);
    EXPECT_EQ(r.hemisphere, 's');
    rkl_close(h);

    Product one;
    one.kind = 1;
    RFILE *k1 = rkl_open_r(write_product(dir, "x241.mrg", "x243.mrg", one, im).c_str());
    ASSERT_NE(k1, nullptr);
    ASSERT_EQ(rkl_get_hdr_data(k1, 730, &r), 0);
    EXPECT_STREQ(r.projection, "TC ");
    EXPECT_NEAR(r.coordinates[0], 9.0, 1e-12);
    rkl_close(k1);
}

TEST(MrgFile, HostileHeaders) {
    struct Case {
        const char *label;
        std::function<void(std::string &)> edit;
        bool raster_present;
        int word;
    };
    // Each edit spoils one property of a header that is otherwise complete. The count of 40
    // colours, for example, calls for 360 bytes where the file has nine.
    const Case cases[] = {
        {"bits 0", [](std::string &h) { h[455] = '0'; }, true, RKL_READFAIL},
        {"bits 5", [](std::string &h) { h[455] = '5'; }, true, RKL_READFAIL},
        {"width 0", [](std::string &h) { put(h, 442, "     0"); }, true, RKL_READFAIL},
        {"short header", [](std::string &h) { h.resize(300); }, true, RKL_READFAIL},
        {"colours missing", [](std::string &h) { put(h, 456, "40"); }, true, RKL_READFAIL},
        {"no raster file", [](std::string &) {}, false, RKL_OPENFAIL},
    };
    for (const Case &c : cases) {
        // The last case needs a directory without the raster that the earlier cases wrote under
        // the same name.
        TempDir dir;
        Product p;
        p.colours = {{1, 2, 3}};
        std::string hs = header_of(p);
        c.edit(hs);
        rktest::write_file(dir.file("hh.mrg"), Bytes(hs.begin(), hs.end()));
        if (c.raster_present) rktest::write_file(dir.file("hr.mrg"), Bytes(100, 0));
        RFILE *h = rkl_open_r(dir.file("hh.mrg").c_str());
        EXPECT_EQ(h, nullptr) << c.label;
        EXPECT_EQ(rkl_int_error, c.word) << c.label;
        if (h != nullptr) rkl_close(h);
    }
    // Tile numbers that do not fit are refused; huge sizes over a small
    // raster file fail at the tiles, nothing is allocated for them.
    {
        TempDir big;
        Product q;
        std::string t = header_of(q);
        // 999999 tile columns by 1250000 tile rows make about 1.25e12 tiles, far beyond 32 bits.
        put(t, 442, "999999");
        put(t, 448, "9999999");
        rktest::write_file(big.file("gh.mrg"), Bytes(t.begin(), t.end()));
        rktest::write_file(big.file("gr.mrg"), Bytes(10, 0));
        EXPECT_EQ(rkl_open_r(big.file("gh.mrg").c_str()), nullptr);
        EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    }
    TempDir dir;
    Product p;
    std::string hs = header_of(p);
    // 100 by 1250000 tiles is 125 million, which fits, so the file opens. Its 9000 bytes cover
    // plane 0 of the first tile (256 lines of 32 bytes, 8192), but plane 1 begins only after
    // 319999968 such lines, about 10 GB in, so reading the tile has to fail.
    put(hs, 442, "   100");
    put(hs, 448, "9999999");
    rktest::write_file(dir.file("bh.mrg"), Bytes(hs.begin(), hs.end()));
    rktest::write_file(dir.file("br.mrg"), Bytes(9000, 0xFF));
    RFILE *h = rkl_open_r(dir.file("bh.mrg").c_str());
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> tile(256 * 256);
    EXPECT_NE(rkl_get_tile(h, tile.data(), nullptr), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    std::vector<unsigned char> line(1 << 20);
    EXPECT_NE(rkl_get_line(h, line.data()), 0);
    rkl_close(h);
}

}  // namespace

}  // namespace mrg_format_test
