// Targa against netpbm and ImageMagick: tgatoppm and convert decode our
// files to the source pixels; files of pamtotga (-cmap, -mono, -rgb,
// -norle) and of convert (run-length, both origins, 32 bits with alpha)
// read with ours to the pixels of their input.
#include "tests/rastkit/formats/format_test_util.h"

namespace tga_oracle_test {

using namespace fmttest;
using rktest::TempDir;

namespace {

class TgaOracle : public testing::Test {
protected:
    void SetUp() override {
        for (const char *tool : {"tgatoppm", "pamtotga", "convert", "compare"})
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempDir dir_;
};

// Reads a file with its rows top first whatever its origin.
Image read_upright(const std::string &path, bool rgb) {
    RFILE *h = rkl_open_r(path.c_str());
    if (h == nullptr) {
        ADD_FAILURE() << path << " does not open";
        return {};
    }
    int orient = 0;
    rkl_get_hdr_data(h, 9, &orient);
    Image got = read_lines(h, rgb);
    rkl_close(h);
    if (orient != 6) return got;
    Image flipped = got;
    for (int b = 0; b < got.bands; ++b)
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) flipped.at(b, x, y) = got.at(b, x, got.height - 1 - y);
    return flipped;
}

Image grey_rgb(Image im) {
    const size_t n = im.px.size() / 3;
    for (size_t i = 0; i < n; ++i) im.px[n + i] = im.px[2 * n + i] = im.px[i];
    return im;
}

TEST_F(TgaOracle, OurFilesDecodeWithTgatoppmAndConvert) {
    struct Case {
        const char *label;
        int dtype, bands, levels;
    };
    const Case cases[] = {{"grey", 2, 1, 256}, {"grey rle", 29, 1, 5}, {"rgb", 28, 3, 256}, {"rgb rle", 27, 3, 3}};
    for (const Case &c : cases) {
        const Image im = make_image(41, 17, c.bands, c.levels, 6);
        const std::string tga = dir_.file("ours.tga"), ppm = dir_.file("ours.ppm"), png = dir_.file("src.png");
        ASSERT_TRUE(write_image(tga, 3, c.dtype, im)) << c.label;
        ASSERT_EQ(run("tgatoppm " + tga + " > " + ppm), 0) << c.label;
        const Image expect = c.bands == 3 ? im : as_rgb(im);
        EXPECT_EQ(from_pnm(rktest::read_file(ppm)), expect) << c.label;
        // ImageMagick counts no differing pixel against the source.
        rktest::write_file(ppm, to_pnm(expect));
        ASSERT_EQ(run("convert " + ppm + " " + png), 0);
        const std::string ae = dir_.file("ae.txt");
        std::system(("compare -metric AE " + tga + " " + png + " null: 2> " + ae).c_str());
        const Bytes text = rktest::read_file(ae);
        EXPECT_EQ(std::string(text.begin(), text.end()).substr(0, 1), "0") << c.label;
    }
}

TEST_F(TgaOracle, PamtotgaFilesReadWithOurs) {
    struct Case {
        const char *label;
        const char *option;
        bool grey;
    };
    const Case cases[] = {{"cmap", "-cmap", false},  {"mono", "-mono", true}, {"rgb", "-rgb", false},
                          {"rgb norle", "-rgb -norle", false}, {"cmap norle", "-cmap -norle", false}};
    for (const Case &c : cases) {
        Image im = make_image(23, 11, 3, c.grey ? 256 : 6, 8);
        if (c.grey) im = grey_rgb(im);
        for (auto &v : im.px) v = static_cast<unsigned char>(c.grey ? v : v * 51);
        const std::string ppm = dir_.file("in.ppm"), tga = dir_.file("theirs.tga");
        rktest::write_file(ppm, to_pnm(im));
        ASSERT_EQ(run(std::string("pamtotga ") + c.option + " " + ppm + " > " + tga), 0) << c.label;
        EXPECT_EQ(read_upright(tga, true), im) << c.label;
    }
}

Image flip(const Image &im) {
    Image out = im;
    for (int b = 0; b < im.bands; ++b)
        for (int y = 0; y < im.height; ++y)
            for (int x = 0; x < im.width; ++x) out.at(b, x, y) = im.at(b, x, im.height - 1 - y);
    return out;
}

TEST_F(TgaOracle, ConvertFilesReadWithOursAndBothOrigins) {
    const Image im = make_image(19, 9, 3, 256, 12);
    const std::string ppm = dir_.file("in.ppm");
    rktest::write_file(ppm, to_pnm(im));
    for (const char *args : {"-compress RLE", "-compress None", "-type TrueColor -compress RLE"}) {
        const std::string tga = dir_.file("im.tga");
        ASSERT_EQ(run(std::string("convert ") + ppm + " " + args + " " + tga), 0) << args;
        // ImageMagick keeps the rows in stored order whatever the origin it
        // records, so the lines are compared as stored.
        RFILE *h = rkl_open_r(tga.c_str());
        ASSERT_NE(h, nullptr) << args;
        EXPECT_EQ(read_lines(h, true), im) << args;
        rkl_close(h);
    }
    // Our files with the origin at the bottom left (id 9 = 6) or top left:
    // both keep their rows in stored order for ImageMagick, and tgatoppm
    // shows them in the order the origin says.
    for (int orient : {4, 6}) {
        for (int dtype : {27, 28}) {
            const std::string tga = dir_.file("ours.tga"), out = dir_.file("out.ppm");
            ASSERT_TRUE(write_image(tga, 3, dtype, im, [orient](RFILE *w) {
                int v = orient;
                rkl_set_hdr_data(w, 9, &v);
            }));
            ASSERT_EQ(run("convert " + tga + " " + out), 0);
            EXPECT_EQ(from_pnm(rktest::read_file(out)), im) << orient << " " << dtype;
            ASSERT_EQ(run("tgatoppm " + tga + " > " + out), 0);
            EXPECT_EQ(from_pnm(rktest::read_file(out)), orient == 6 ? flip(im) : im) << orient << " " << dtype;
        }
    }
    // 32 bits with an alpha channel: colour read, alpha skipped.
    const std::string rgba = dir_.file("rgba.tga");
    ASSERT_EQ(run("convert " + ppm + " -alpha set -channel A -evaluate set 50% +channel -depth 8 TGA:" + rgba), 0);
    const Bytes file = rktest::read_file(rgba);
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(file[16], 32);
    EXPECT_EQ(file[17] & 0x0F, 8);
    RFILE *h = rkl_open_r(rgba.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(read_lines(h, true), im);
    rkl_close(h);
}

// Files of 15-bit pixels, plain and run-length: ImageMagick widens each
// 5-bit component to 8 bits by scaling, ours by a shift of 3 bits, so the
// two decodes agree on the 5-bit values.
TEST_F(TgaOracle, FifteenBitFilesReadAsConvertReadsThem) {
    for (const char *name : {"rgb15.tga", "rgb15_rle.tga"}) {
        const std::string tga = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/tga/" + name;
        const std::string ppm = dir_.file("theirs.ppm");
        ASSERT_EQ(run("convert " + tga + " -depth 8 " + ppm), 0) << name;
        Image theirs = from_pnm(rktest::read_file(ppm));
        RFILE *h = rkl_open_r(tga.c_str());
        ASSERT_NE(h, nullptr) << name;
        int bits = 0;
        rkl_get_hdr_data(h, 507, &bits);
        EXPECT_EQ(bits, 5) << name;
        // Both keep the rows in stored order.
        Image ours = read_lines(h, true);
        rkl_close(h);
        ASSERT_EQ(ours.width, 9) << name;
        ASSERT_EQ(ours.height, 4) << name;
        for (auto &v : theirs.px) v = static_cast<unsigned char>((v * 31 + 127) / 255);
        for (auto &v : ours.px) v = static_cast<unsigned char>(v >> 3);
        EXPECT_EQ(ours, theirs) << name;
    }
}

}  // namespace

}  // namespace tga_oracle_test
