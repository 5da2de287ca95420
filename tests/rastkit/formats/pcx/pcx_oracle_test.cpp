// PCX against netpbm: pcxtoppm decodes our files to the source pixels, and
// the files ppmtopcx writes (-8bit, -24bit, -planes 1) read with ours to the
// pixels of its input.
#include "tests/rastkit/formats/format_test_util.h"

namespace pcx_oracle_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

class PcxOracle : public testing::Test {
protected:
    void SetUp() override {
        for (const char *tool : {"pcxtoppm", "ppmtopcx"})
            if (!have_tool(tool)) GTEST_SKIP() << tool << " (netpbm) is not installed";
    }
    TempDir dir_;
};

// Pixels as pcxtoppm shows them: bilevel lines have their set bits (1)
// black; 8-bit through the grey palette written without a caller table.
Image expected_rgb(const Image &im, int dtype) {
    Image out = im.bands == 3 ? im : as_rgb(im);
    if (dtype == 9)
        for (auto &v : out.px) v = v ? 0 : 255;
    return out;
}

TEST_F(PcxOracle, OurFilesDecodeWithPcxtoppm) {
    struct Case {
        const char *label;
        int dtype, width, height, bands, levels;
    };
    const Case cases[] = {{"bilevel", 9, 45, 11, 1, 2},
                          {"8-bit", 29, 31, 9, 1, 256},
                          {"24-bit", 27, 50, 8, 3, 256}};
    for (const Case &c : cases) {
        const Image im = make_image(c.width, c.height, c.bands, c.levels, 5);
        const std::string pcx = dir_.file("ours.pcx"), ppm = dir_.file("ours.ppm");
        ASSERT_TRUE(write_image(pcx, 5, c.dtype, im)) << c.label;
        ASSERT_EQ(run("pcxtoppm " + pcx + " > " + ppm), 0) << c.label;
        EXPECT_EQ(from_pnm(rktest::read_file(ppm)), expected_rgb(im, c.dtype)) << c.label;
    }
}

TEST_F(PcxOracle, PpmtopcxFilesReadWithOurs) {
    struct Case {
        const char *label;
        const char *option;
        int levels;
    };
    const Case cases[] = {{"8-bit", "-8bit", 200}, {"24-bit", "-24bit", 256}, {"one plane", "-planes 1", 2}};
    for (const Case &c : cases) {
        Image im = make_image(29, 13, 3, c.levels, 9);
        if (c.levels == 2) {
            for (auto &v : im.px) v = v ? 255 : 0;
            // Two colours: black and white.
            for (size_t i = 0; i < im.px.size() / 3; ++i) im.px[i + im.px.size() / 3] = im.px[i + 2 * im.px.size() / 3] = im.px[i];
        } else if (c.levels == 200) {
            // At most 256 colours: grey levels.
            for (size_t i = 0; i < im.px.size() / 3; ++i) im.px[i + im.px.size() / 3] = im.px[i + 2 * im.px.size() / 3] = im.px[i];
        }
        const std::string ppm = dir_.file("in.ppm"), pcx = dir_.file("theirs.pcx");
        rktest::write_file(ppm, to_pnm(im));
        ASSERT_EQ(run(std::string("ppmtopcx ") + c.option + " " + ppm + " > " + pcx), 0) << c.label;
        if (c.levels == 2) {
            // One plane of one bit: palette entry 0 black, 1 white; the
            // black pixels are the set bits of the lines.
            Image bits{im.width, im.height, 1, std::vector<unsigned char>(im.px.begin(), im.px.begin() + im.px.size() / 3)};
            for (auto &v : bits.px) v = v ? 0 : 1;
            EXPECT_EQ(read_image(pcx), bits) << c.label;
            continue;
        }
        EXPECT_EQ(read_image(pcx, true), im) << c.label;
    }
}

}  // namespace

}  // namespace pcx_oracle_test
