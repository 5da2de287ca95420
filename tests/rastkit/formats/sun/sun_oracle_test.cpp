// Sun raster against netpbm: rasttopnm decodes our files to the source
// pixels; files of pnmtorast (-standard, -rle) read with ours to the pixels
// netpbm started from.
#include "tests/rastkit/formats/image_test_util.h"

namespace sun_oracle_test {

using namespace imgtest;

namespace {

struct Case {
    const char *name;
    int dtype, bands;
};

class SunOracle : public ::testing::TestWithParam<Case> {};

TEST_P(SunOracle, NetpbmBothWays) {
    if (!have("rasttopnm") || !have("pnmtorast")) GTEST_SKIP() << "netpbm missing";
    const Case c = GetParam();
    rktest::TempDir dir;
    const bool bits = c.dtype == 9;
    // pnmtorast (netpbm 11.1) drops the last pixels of one-bit rows whose
    // width is not a multiple of 8: bitmaps are 24 wide.
    const int width = bits ? 24 : 21;
    Image im = make_image(width, 9, c.bands, 4);
    if (bits)
        for (int y = 0; y < 9; ++y) im.planes[0][y] = packed_line(width, [&](int x) { return (x / 4 + y) % 2 == 0; });
    const int line_bytes = bits ? static_cast<int>(im.planes[0][0].size()) : -1;
    // Ours decoded by rasttopnm, compared through our PNM reader.
    const std::string ours = dir.file("ours.ras");
    ASSERT_EQ(write_image(ours, 15, c.dtype, im), 0);
    const std::string back = dir.file("back.pnm");
    ASSERT_TRUE(run("rasttopnm " + ours + " > " + back + " 2>/dev/null"));
    EXPECT_TRUE(same_pixels(read_file_image(back, line_bytes), im)) << c.name;
    // netpbm's files read by ours.
    for (const char *option : {"-standard", "-rle"}) {
        const std::string theirs = dir.file("theirs.ras");
        ASSERT_TRUE(run(std::string("pnmtorast ") + option + " " + back + " > " + theirs + " 2>/dev/null"));
        // pnmtorast maps images of few colours: read those through the map.
        RFILE *h = rkl_open_r(theirs.c_str());
        ASSERT_NE(h, nullptr);
        int map = 0;
        rkl_get_hdr_data(h, 5, &map);
        Image got;
        if (map != 0 && !bits) {
            for (int y = 0; y < 9; ++y) {
                Bytes r(width), g(width), b(width);
                ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0);
                got.planes[0].push_back(r);
                if (c.bands == 3) {
                    got.planes[1].push_back(g);
                    got.planes[2].push_back(b);
                }
            }
            got.width = width;
            got.height = 9;
            got.bands = c.bands;
        } else {
            got = read_all(h, line_bytes);
        }
        rkl_close(h);
        EXPECT_TRUE(same_pixels(got, im)) << c.name << " " << option;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SunOracle,
                         ::testing::Values(Case{"bits", 9, 1}, Case{"grey", 2, 1}, Case{"colour", 27, 3}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace

}  // namespace sun_oracle_test
