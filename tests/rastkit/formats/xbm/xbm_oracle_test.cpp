// X bitmaps against netpbm: xbmtopbm decodes our files, and files of
// pbmtoxbm (X11 and X10 forms) read with ours, to the same pixels.
#include "tests/rastkit/formats/format_test_util.h"

namespace xbm_oracle_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

TEST(XbmOracle, BothWays) {
    for (const char *tool : {"xbmtopbm", "pbmtoxbm"})
        if (!have_tool(tool)) GTEST_SKIP() << tool << " (netpbm) is not installed";
    TempDir dir;
    for (auto [w, h] : {std::pair{16, 2}, {37, 11}, {200, 5}}) {
        const Image im = make_image(w, h, 1, 2, static_cast<unsigned>(w));
        const std::string xbm = dir.file("ours.xbm"), pbm = dir.file("out.pbm");
        ASSERT_TRUE(write_image(xbm, 13, 1, im));
        ASSERT_EQ(run("xbmtopbm " + xbm + " > " + pbm), 0) << w;
        EXPECT_EQ(from_pnm(rktest::read_file(pbm)), im) << w;
        // X11 form (bytes) and X10 form (16-bit words, "static short").
        for (const char *opt : {"-x11", "-x10"}) {
            const std::string in = dir.file("in.pbm"), theirs = dir.file("theirs.xbm");
            rktest::write_file(in, to_pnm(im, true));
            ASSERT_EQ(run(std::string("pbmtoxbm ") + opt + " " + in + " > " + theirs), 0) << w;
            EXPECT_EQ(read_image(theirs), im) << w << " " << opt;
        }
    }
}

}  // namespace

}  // namespace xbm_oracle_test
