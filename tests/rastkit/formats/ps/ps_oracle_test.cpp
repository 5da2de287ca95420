// PostScript pages rendered by Ghostscript (pgmraw at 72 dpi): the image's
// grey levels appear where the transform puts them, and the page outside the
// bounding box stays white.
#include "tests/rastkit/formats/format_test_util.h"

namespace ps_oracle_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

TEST(PsOracle, GhostscriptRendersTheGreyLevelsInPlace) {
    if (!have_tool("gs")) GTEST_SKIP() << "gs (ghostscript) is not installed";
    TempDir dir;
    // 720 x 540 at scale 1: image row r, column c lands at page x = 36 + r,
    // y = 36 + c (points from the bottom left).
    Image im{720, 540, 1, std::vector<unsigned char>(720 * 540)};
    auto level = [](int c, int r) { return static_cast<unsigned char>(0x20 + 0x30 * (c / 240) + 0x60 * (r / 270)); };
    for (int r = 0; r < 540; ++r)
        for (int c = 0; c < 720; ++c) im.at(0, c, r) = level(c, r);
    const std::string ps = dir.file("page.ps"), pgm = dir.file("page.pgm");
    ASSERT_TRUE(write_image(ps, 21, 2, im));
    ASSERT_EQ(run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r72 -g612x792 -sOutputFile=" + pgm + " " + ps), 0);
    const Image page = from_pnm(rktest::read_file(pgm));
    ASSERT_EQ(page.width, 612);
    ASSERT_EQ(page.height, 792);
    for (int r = 135; r < 540; r += 270) {
        for (int c = 120; c < 720; c += 240) {
            const int x = 36 + r, y = 792 - 1 - (36 + c);
            EXPECT_NEAR(page.at(0, x, y), level(c, r), 2) << r << " " << c;
        }
    }
    EXPECT_EQ(page.at(0, 10, 10), 255);
    EXPECT_EQ(page.at(0, 600, 780), 255);
    EXPECT_EQ(page.at(0, 590, 400), 255);
}

}  // namespace

}  // namespace ps_oracle_test
