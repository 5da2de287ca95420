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
// colours).  Two-colour images are bilevel lines: a set bit (1) is black.
Image shown(const Image &im, int dtype) {
    Image out = as_rgb(im);
    for (auto &v : out.px) v = static_cast<unsigned char>(dtype == 2 ? v * 17 : (v != 0 ? 0 : 255));
    return out;
}

TEST_F(IcoOracle, OurIconsDecodeWithWinicontopamAndConvert) {
    for (int size : {16, 32, 64}) {
        for (int dtype : {2, 1}) {
            const Image im = make_image(size, size, 1, dtype == 2 ? 16 : 2, 20 + size);
            const std::string ico = dir_.file("ours.ico"), ppm = dir_.file("out.ppm");
            ASSERT_TRUE(write_image(ico, 9, dtype, im)) << size;
            const Image expect = shown(im, dtype);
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
        // Its directory entry gives planes 1 and the bit count, as most
        // programs write it; the file opens as it is.
        ASSERT_EQ(f[12], 4) << "pamtowinicon wrote " << int(f[12]) << " bits";
        EXPECT_EQ(read_image(ico, true), as_rgb(grey)) << size;
    }
}

// Icons as netpbm's ppmtowinicon writes them (planes 1 and the bit count
// in the directory entry) open; ImageMagick's 32-bit icons are recognised
// and refused as a layout the reader does not take, not as unknown files.
TEST_F(IcoOracle, OrdinaryIconsAreRecognised) {
    if (!have_tool("ppmtowinicon")) GTEST_SKIP() << "ppmtowinicon is not installed";
    Image grey = make_image(32, 32, 1, 2, 7);
    for (auto &v : grey.px) v = static_cast<unsigned char>(v * 255);
    const std::string pgm = dir_.file("in.pgm"), ico = dir_.file("netpbm.ico"), im_ico = dir_.file("im.ico");
    rktest::write_file(pgm, to_pnm(grey));
    ASSERT_EQ(run("ppmtowinicon " + pgm + " > " + ico), 0);
    const Bytes f = rktest::read_file(ico);
    ASSERT_GT(f.size(), 22u);
    EXPECT_EQ(f[10], 1) << "planes";
    // A two-colour icon: bilevel lines whose set bits (1) are the black pixels.
    Image bits = grey;
    for (auto &v : bits.px) v = v == 0 ? 1 : 0;
    EXPECT_EQ(read_image(ico), bits);
    ASSERT_EQ(run("convert " + pgm + " ico:" + im_ico), 0);
    RFILE *h = rkl_open_r(im_ico.c_str());
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_ICO);
    if (h != nullptr) rkl_close(h);
}

}  // namespace

}  // namespace ico_oracle_test
