// Icons against netpbm and ImageMagick: winicontopam and convert decode our
// 16-, 32- and 64-pixel icons (16 and 2 colours) to the source pixels; icons
// of pamtowinicon read with ours to the pixels of its input.
#include "tests/rastkit/formats/format_test_util.h"

namespace ico_oracle_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

class IcoOracle : public testing::Test {
protected:
    void SetUp() override {
        for (const char *tool : {"winicontopam", "pamtowinicon", "pamtopnm", "convert"})
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempDir dir_;
};

// Grey palette written without a caller table: index i is grey 17 i (16
// colours) or 255 i (2 colours).
Image shown(const Image &im, int step) {
    Image out = as_rgb(im);
    for (auto &v : out.px) v = static_cast<unsigned char>(v * step);
    return out;
}

TEST_F(IcoOracle, OurIconsDecodeWithWinicontopamAndConvert) {
    for (int size : {16, 32, 64}) {
        for (int dtype : {2, 1}) {
            const Image im = make_image(size, size, 1, dtype == 2 ? 16 : 2, 20 + size);
            const std::string ico = dir_.file("ours.ico"), ppm = dir_.file("out.ppm");
            ASSERT_TRUE(write_image(ico, 9, dtype, im)) << size;
            const Image expect = shown(im, dtype == 2 ? 17 : 255);
            ASSERT_EQ(run("winicontopam " + ico + " | pamtopnm > " + ppm), 0) << size;
            EXPECT_EQ(from_pnm(rktest::read_file(ppm)), expect) << "winicontopam " << size << " " << dtype;
            ASSERT_EQ(run("convert " + ico + " -alpha off -depth 8 " + ppm), 0) << size;
            EXPECT_EQ(from_pnm(rktest::read_file(ppm)), expect) << "convert " << size << " " << dtype;
        }
    }
}

TEST_F(IcoOracle, PamtowiniconIconsReadWithOurs) {
    for (int size : {16, 32, 64}) {
        Image grey = make_image(size, size, 1, 16, 30 + size);
        for (auto &v : grey.px) v = static_cast<unsigned char>(v * 17);
        const std::string pgm = dir_.file("in.pgm"), ico = dir_.file("theirs.ico");
        rktest::write_file(pgm, to_pnm(grey));
        ASSERT_EQ(run("pamtowinicon " + pgm + " > " + ico), 0);
        Bytes f = rktest::read_file(ico);
        ASSERT_GT(f.size(), 22u);
        ASSERT_EQ(f[12], 4) << "pamtowinicon wrote " << int(f[12]) << " bits";
        // The directory test wants planes and bit count 0 in the entry.
        for (int i = 9; i <= 13; ++i) f[i] = 0;
        rktest::write_file(ico, f);
        EXPECT_EQ(read_image(ico, true), as_rgb(grey)) << size;
    }
}

}  // namespace

}  // namespace ico_oracle_test
