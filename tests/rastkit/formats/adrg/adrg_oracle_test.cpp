// ADRG products written by gdal_translate -of ADRG: read through the image
// file's name and compared with what GDAL reads from the .GEN; edited copies
// of such a product (lower-case names, a map flag 'N', empty tiles, tiles
// stored out of map order) and hostile companion files.
#include "tests/rastkit/formats/format_test_util.h"

#include <filesystem>

namespace adrg_oracle_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

// The tests let gdal_translate build an ADRG product and take its own reading of the .GEN as the
// expected picture, so the library is measured against a second reader. make_product leaves the
// GEN and IMG pair in a temporary directory, and the library is given just the IMG name and has to
// find the GEN beside it. The editing tests load both files, change bytes in memory and write the
// pair to a fresh directory under names that still match. Without gdal_translate the tests are
// skipped.
struct Product {
    std::string gen, img;
    Image pels;  // as GDAL reads the .GEN
};

bool make_product(const TempDir &dir, int w, int h, Product &out) {
    const std::string src = dir.file("src.ppm");
    rktest::write_file(src, to_pnm(make_image(w, h, 3, 256, static_cast<unsigned>(w))));
    out.gen = dir.file("ABCDEF01.GEN");
    out.img = dir.file("ABCDEF01.IMG");
    if (run("gdal_translate -q -of ADRG -a_srs EPSG:4326 -a_ullr 10 50 10.3 49.8 " + src + " " + out.gen) != 0)
        return false;
    const std::string ppm = dir.file("gdal.ppm");
    if (run("gdal_translate -q -of PNM " + out.gen + " " + ppm) != 0) return false;
    out.pels = from_pnm(rktest::read_file(ppm));
    return out.pels.width > 0;
}

// The offset of the GEN file's tile-index flag ('Y' or 'N') in the image's
// record, found as the reader finds it: after the image name, 243 + 6 + 29.
size_t flag_offset(const Bytes &gen) {
    const std::string s(gen.begin(), gen.end());
    const size_t name = s.rfind("ADRGABCDEF01") + 4;
    // The 9 covers the eight characters of the name and the byte after them, so the flag lies 287
    // bytes past the start of the name. EditedProducts checks that a 'Y' or 'N' stands there
    // before it relies on the offset.
    return name + 9 + 243 + 6 + 29;
}

TEST(AdrgOracle, ReadsGdalProducts) {
    if (!have_tool("gdal_translate")) GTEST_SKIP() << "gdal_translate not installed";
    // The sizes cover part-filled tiles, exactly one tile, and a second row of tiles entered by
    // just two lines. GDAL's picture spans whole tiles, so 300 x 200 is compared as 384 x 256.
    for (auto [w, h] : {std::pair{300, 200}, std::pair{128, 128}, std::pair{520, 130}}) {
        TempDir dir;
        Product p;
        ASSERT_TRUE(make_product(dir, w, h, p)) << w;
        RFILE *f = rkl_open_r(p.img.c_str());
        ASSERT_NE(f, nullptr) << std::hex << rkl_int_error;
        int v = 0;
        rkl_get_hdr_data(f, 500, &v);
        EXPECT_EQ(v, 8);
        EXPECT_EQ(read_lines(f), p.pels) << w;
        // Tile by tile, in reverse order.
        int across = 0, down = 0;
        rkl_get_hdr_data(f, 101, &across);
        rkl_get_hdr_data(f, 102, &down);
        std::vector<unsigned char> r(128 * 128), g(r.size()), b(r.size());
        // Going backwards makes each read depend on its own seek. With 3 tiles across, tile 5
        // starts at x 256, y 128. The steps of 17 and 13 sample 80 pels per tile.
        for (int t = across * down - 1; t >= 0; --t) {
            ASSERT_EQ(rkl_seek(f, t), 0);
            ASSERT_EQ(rkl_get_rgb_tile(f, r.data(), g.data(), b.data(), nullptr), 0) << t;
            const int x0 = (t % across) * 128, y0 = (t / across) * 128;
            for (int y = 0; y < 128; y += 17)
                for (int x = 0; x < 128; x += 13) {
                    ASSERT_EQ(r[y * 128 + x], p.pels.at(0, x0 + x, y0 + y));
                    ASSERT_EQ(b[y * 128 + x], p.pels.at(2, x0 + x, y0 + y));
                }
        }
        // Tiles count from 0, so the tile count itself is already past the end, and the seek
        // refuses it.
        EXPECT_NE(rkl_seek(f, across * down), 0);
        EXPECT_EQ(rkl_int_error, RKL_PASTEND);
        rkl_close(f);
    }
}

TEST(AdrgOracle, EditedProducts) {
    if (!have_tool("gdal_translate")) GTEST_SKIP() << "gdal_translate not installed";
    TempDir dir;
    Product p;
    ASSERT_TRUE(make_product(dir, 300, 200, p));
    const Bytes gen = rktest::read_file(p.gen), img = rktest::read_file(p.img);
    const size_t flag = flag_offset(gen);
    ASSERT_LT(flag, gen.size());
    ASSERT_TRUE(gen[flag] == 'Y' || gen[flag] == 'N') << gen[flag];

    // Lower-case copies.
    {
        TempDir low;
        std::string g(gen.begin(), gen.end());
        // The new name has the same length, so the record lengths and field positions in the GEN
        // stay valid.
        const size_t at = g.rfind("ADRGABCDEF01") + 4;
        g.replace(at, 8, "abcdef01");
        rktest::write_file(low.file("abcdef01.gen"), Bytes(g.begin(), g.end()));
        rktest::write_file(low.file("abcdef01.img"), img);
        RFILE *f = rkl_open_r(low.file("abcdef01.img").c_str());
        ASSERT_NE(f, nullptr) << std::hex << rkl_int_error;
        EXPECT_EQ(read_lines(f), p.pels);
        rkl_close(f);
    }
    // A 'Y' map: tile 1 marked empty reads as zeros; tiles 0 and 2 swapped
    // in the file read right through the map.
    if (gen[flag] == 'Y') {
        TempDir ed;
        Bytes g = gen, im = img;
        // The map starts 47 bytes after the flag byte and holds five digits per tile. The values
        // count from 1, and 00000 marks an empty tile.
        const size_t map = flag + 1 + 47;
        auto put = [&](int t, const char *five) { std::memcpy(g.data() + map + 5 * t, five, 5); };
        put(1, "00000");
        put(0, "00003");
        put(2, "00001");
        // A stored tile is three colour planes of 128 x 128 bytes, 49152 in all, and the first
        // begins at byte 2048. Map value 3 therefore means byte 2048 + 2 * 49152 = 100352, where
        // the swap puts the pels of tile 0.
        const size_t tile = 3 * 16384;
        std::swap_ranges(im.begin() + 2048, im.begin() + 2048 + tile, im.begin() + 2048 + 2 * tile);
        rktest::write_file(ed.file("ABCDEF01.GEN"), g);
        rktest::write_file(ed.file("ABCDEF01.IMG"), im);
        RFILE *f = rkl_open_r(ed.file("ABCDEF01.IMG").c_str());
        ASSERT_NE(f, nullptr);
        Image expect = p.pels;
        for (int b = 0; b < 3; ++b)
            for (int y = 0; y < 128; ++y)
                for (int x = 128; x < 256; ++x) expect.at(b, x, y) = 0;
        EXPECT_EQ(read_lines(f), expect);
        rkl_close(f);
    }
    // An 'N' map: tiles in storage order, no map numbers.
    {
        TempDir nd;
        Bytes g = gen;
        // Only the flag changes. The expected picture stays the same because the product already
        // stores its tiles in map order.
        g[flag] = 'N';
        rktest::write_file(nd.file("ABCDEF01.GEN"), g);
        rktest::write_file(nd.file("ABCDEF01.IMG"), img);
        RFILE *f = rkl_open_r(nd.file("ABCDEF01.IMG").c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_lines(f), p.pels);
        rkl_close(f);
    }
}

TEST(AdrgOracle, HostileCompanions) {
    if (!have_tool("gdal_translate")) GTEST_SKIP() << "gdal_translate not installed";
    TempDir dir;
    Product p;
    ASSERT_TRUE(make_product(dir, 300, 200, p));
    const Bytes gen = rktest::read_file(p.gen), img = rktest::read_file(p.img);
    struct Case {
        const char *label;
        std::function<void(Bytes &, Bytes &)> edit;
        bool opens;
    };
    // The replacements keep the length of what they overwrite, so each case disturbs one thing.
    // The first five digits of the GEN are the length of its first record and so give the start of
    // the second. An image of 3000 bytes ends 952 bytes into its first tile: the product opens and
    // the damage shows when lines are read.
    const Case cases[] = {
        {"no GEN", [](Bytes &g, Bytes &) { g.clear(); }, false},
        {"GEN cut short", [](Bytes &g, Bytes &) { g.resize(600); }, false},
        {"record length 0", [](Bytes &g, Bytes &) { std::memcpy(g.data(), "00000", 5); }, false},
        {"record past the end", [](Bytes &g, Bytes &) {
             const size_t first = static_cast<size_t>(std::stoi(std::string(g.begin(), g.begin() + 5)));
             std::memcpy(g.data() + first, "99999", 5);
         }, false},
        {"image not named", [](Bytes &g, Bytes &) {
             std::string s(g.begin(), g.end());
             const size_t at = s.rfind("ADRGABCDEF01") + 4;
             std::memcpy(g.data() + at, "ZZZZZZ01", 8);
         }, false},
        {"image cut short", [](Bytes &, Bytes &i) { i.resize(3000); }, true},
    };
    for (const Case &c : cases) {
        // A directory per case keeps the GEN of an earlier case from serving the one that has
        // none.
        TempDir d;
        Bytes g = gen, i = img;
        c.edit(g, i);
        if (!g.empty()) rktest::write_file(d.file("ABCDEF01.GEN"), g);
        rktest::write_file(d.file("ABCDEF01.IMG"), i);
        RFILE *f = rkl_open_r(d.file("ABCDEF01.IMG").c_str());
        EXPECT_EQ(f != nullptr, c.opens) << c.label << " " << std::hex << rkl_int_error;
        if (f == nullptr) {
            EXPECT_NE(rkl_int_error, 0) << c.label;
            continue;
        }
        std::vector<unsigned char> r(384), g2(384), b(384);
        bool failed = false;
        // The read stands to the left of the || so that all 256 lines are tried even after one has
        // failed.
        for (int y = 0; y < 256; ++y) failed = rkl_get_rgb_line(f, r.data(), g2.data(), b.data()) != 0 || failed;
        EXPECT_TRUE(failed) << c.label;
        rkl_close(f);
    }
}

}  // namespace

}  // namespace adrg_oracle_test
