// PNM against netpbm: our binary files turned into the text forms by
// pnmtoplainpnm read the same; 16-bit files made by pamdepth read as the
// source scaled; netpbm reads what we write.
#include "tests/rastkit/formats/image_test_util.h"

namespace pnm_oracle_test {

using namespace imgtest;

namespace {

struct Case {
    const char *name;
    int dtype;
    int bands;
};

class PnmOracle : public ::testing::TestWithParam<Case> {};

TEST_P(PnmOracle, NetpbmBothWays) {
    if (!have("pnmtoplainpnm") || !have("pamdepth")) GTEST_SKIP() << "netpbm missing";
    const Case c = GetParam();
    rktest::TempDir dir;
    const std::string ours = dir.file("ours.pnm");
    Image im = make_image(23, 7, c.bands, 9);
    if (c.dtype == 1)
        for (int y = 0; y < 7; ++y) im.planes[0][y] = packed_line(23, [&](int x) { return (x + y) % 4 == 0; });
    ASSERT_EQ(write_image(ours, 14, c.dtype, im), 0);
    const int line_bytes = c.dtype == 1 ? static_cast<int>(im.planes[0][0].size()) : -1;
    // netpbm reads ours: pnmtopnm -plain gives the text form, which we read.
    const std::string plain = dir.file("plain.pnm");
    ASSERT_TRUE(run("pnmtoplainpnm " + ours + " > " + plain));
    EXPECT_TRUE(same_pixels(read_file_image(plain, line_bytes), im)) << c.name;
    // pnmtopnm normalises: the binary form back, byte for byte ours.
    const std::string again = dir.file("again.pnm");
    ASSERT_TRUE(run("pnmtopnm " + plain + " > " + again));
    EXPECT_TRUE(same_pixels(read_file_image(again, line_bytes), im)) << c.name;
    if (c.dtype == 1) return;
    // pamdepth: 16-bit samples (two bytes each) and 4-bit ones, rescaled.
    for (int depth : {65535, 15}) {
        const std::string deep = dir.file("deep.pnm");
        ASSERT_TRUE(run("pamdepth " + std::to_string(depth) + " " + ours + " 2>/dev/null | pnmtopnm > " + deep));
        Image back = read_file_image(deep);
        ASSERT_EQ(back.height, im.height);
        for (int b = 0; b < c.bands; ++b)
            for (int y = 0; y < im.height; ++y)
                for (int x = 0; x < im.width; ++x) {
                    const int want = im.planes[b][y][x];
                    const int got = back.planes[b][y][x];
                    EXPECT_LE(std::abs(got - want), depth == 15 ? 17 : 1) << depth << " " << x << "," << y;
                }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PnmOracle,
                         ::testing::Values(Case{"pbm", 1, 1}, Case{"pgm", 2, 1}, Case{"ppm", 27, 3}),
                         [](const auto &i) { return std::string(i.param.name); });

}  // namespace

}  // namespace pnm_oracle_test
