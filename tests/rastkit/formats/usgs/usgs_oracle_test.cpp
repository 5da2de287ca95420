// USGS rasters against GDAL's DOQ1 driver: one-plane files we write read to
// the same pels through gdal_translate.
#include "tests/rastkit/formats/usgs/usgs_test_util.h"

namespace usgs_oracle_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

TEST(UsgsOracle, Doq1ReadsOurOnePlaneFiles) {
    if (!have_tool("gdal_translate")) GTEST_SKIP() << "gdal_translate not installed";
    TempDir dir;
    for (auto [w, h] : {std::pair{500, 500}, std::pair{613, 521}}) {
        const std::string path = dir.file("ours.usg"), pgm = dir.file("gdal.pgm");
        const Image im = make_image(w, h, 1, 256, static_cast<unsigned>(w));
        ASSERT_TRUE(write_image(path, 16, 2, im));
        ASSERT_EQ(run("gdal_translate -q -of PNM " + path + " " + pgm), 0) << w;
        EXPECT_EQ(from_pnm(rktest::read_file(pgm)), im) << w;
    }
}

}  // namespace

}  // namespace usgs_oracle_test
