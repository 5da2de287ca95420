// BMP against netpbm and ImageMagick: bmptopnm decodes our files to the
// source pixels; files of ppmtobmp (-bpp 1/4/8/24, -os2) and of convert
// (run-length 4 and 8 bits, top-down) read with ours to the pixels the
// tools decode themselves (compare -metric AE).
#include "tests/rastkit/formats/image_test_util.h"

#include <algorithm>

namespace bmp_oracle_test {

using namespace imgtest;

namespace {

// A BMP read with ours as colour planes, top line first.
Image read_rgb_top_first(const std::string &path) {
    Image im;
    RFILE *h = rkl_open_r(path.c_str());
    EXPECT_NE(h, nullptr) << path << std::hex << " " << rkl_int_error;
    if (h == nullptr) return im;
    RasterStat st{};
    rkl_get_stat(h, &st);
    im.width = st.xsize;
    im.height = st.ysize;
    im.bands = 3;
    for (int y = 0; y < st.ysize; ++y) {
        Bytes r(static_cast<size_t>(st.xsize)), g(r), b(r);
        if (st.dtype == 1) {
            Bytes packed((static_cast<size_t>(st.xsize) + 15) / 16 * 2);
            EXPECT_EQ(rkl_get_line(h, packed.data()), 0);
            uint16_t vlt[8] = {};
            rkl_get_vlt(h, vlt);
            // A set bit is black: the darker of the two palette colours.
            auto weight = [&](int i) { return 77 * (vlt[4 * i + 1] >> 8) + 150 * (vlt[4 * i + 2] >> 8) + 29 * (vlt[4 * i + 3] >> 8); };
            const int dark = weight(1) < weight(0) ? 1 : 0;
            for (int x = 0; x < st.xsize; ++x) {
                const int i = packed_bit(packed, x) ? dark : 1 - dark;
                r[x] = static_cast<unsigned char>(vlt[4 * i + 1] >> 8);
                g[x] = static_cast<unsigned char>(vlt[4 * i + 2] >> 8);
                b[x] = static_cast<unsigned char>(vlt[4 * i + 3] >> 8);
            }
        } else {
            EXPECT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0) << y;
        }
        im.planes[0].push_back(r);
        im.planes[1].push_back(g);
        im.planes[2].push_back(b);
    }
    int orientation = 0;
    rkl_get_hdr_data(h, 9, &orientation);
    rkl_close(h);
    if (orientation == 6)
        for (auto &p : im.planes) std::reverse(p.begin(), p.end());
    return im;
}

// Pixels of a file as ImageMagick decodes them, differing pixels counted.
long differing(const std::string &a_ppm, const std::string &b) {
    const std::string out = a_ppm + ".ae";
    run("compare -metric AE " + a_ppm + " " + b + " null: 2> " + out);
    const Bytes text = rktest::read_file(out);
    return std::strtol(std::string(text.begin(), text.end()).c_str(), nullptr, 10);
}

struct Ours {
    const char *name;
    int dtype, bits, bands;
};

class BmpOurs : public ::testing::TestWithParam<Ours> {};

TEST_P(BmpOurs, DecodedByBmptopnmAndImageMagick) {
    if (!have("bmptopnm") || !have("compare")) GTEST_SKIP() << "netpbm or ImageMagick missing";
    const Ours c = GetParam();
    rktest::TempDir dir;
    Image im = make_image(27, 9, c.bands, 6);
    if (c.bits == 4)
        for (auto &l : im.planes[0])
            for (auto &v : l) v = static_cast<unsigned char>((v / 30) & 0x0F);
    if (c.bits == 1)
        for (int y = 0; y < 9; ++y) im.planes[0][y] = packed_line(27, [&](int x) { return (x / 3 + y) % 2 == 0; });
    const std::string path = dir.file("ours.bmp");
    ASSERT_EQ(write_image(path, 4, c.dtype, im, {{507, c.bits}, {9, 4}}), 0);
    // bmptopnm gives the palette colours: grey ramps (i * 17 for 4 bits),
    // black and white for 1 bit.
    const std::string pnm = dir.file("back.pnm");
    ASSERT_TRUE(run("bmptopnm " + path + " > " + pnm + " 2>/dev/null"));
    Image want = im;
    if (c.bits == 4)
        for (auto &l : want.planes[0])
            for (auto &v : l) v = static_cast<unsigned char>(v * 17);
    const int line_bytes = c.bits == 1 ? static_cast<int>(im.planes[0][0].size()) : -1;
    EXPECT_TRUE(same_pixels(read_file_image(pnm, line_bytes), want)) << c.name;
    // ImageMagick decodes the same pixels as we do.
    Image ours = read_rgb_top_first(path);
    const std::string ppm = dir.file("ours.ppm");
    rktest::write_file(ppm, to_ppm(ours));
    EXPECT_EQ(differing(ppm, path), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpOurs,
                         ::testing::Values(Ours{"bits1", 1, 1, 1}, Ours{"bits4", 2, 4, 1}, Ours{"bits8", 2, 8, 1},
                                           Ours{"rle4", 29, 4, 1}, Ours{"rle8", 29, 8, 1}, Ours{"rgb24", 28, 8, 3}),
                         [](const auto &i) { return std::string(i.param.name); });

// A source image of few colours, so that every depth can hold it.
std::string few_colours(rktest::TempDir &dir, int colours) {
    Image im = make_image(23, 10, 3, 2);
    const unsigned char palette[16][3] = {{0, 0, 0},     {255, 255, 255}, {200, 10, 10},  {10, 200, 10},
                                          {10, 10, 200}, {90, 90, 90},    {250, 200, 0},  {0, 120, 240},
                                          {70, 0, 70},   {1, 2, 3},       {33, 66, 99},   {128, 128, 0},
                                          {0, 128, 128}, {222, 111, 0},   {17, 17, 170},  {240, 240, 100}};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 23; ++x) {
            const int i = ((x / 2) * 5 + y * 3) % colours;
            for (int b = 0; b < 3; ++b) im.planes[b][y][x] = palette[i][b];
        }
    const std::string path = dir.file("src" + std::to_string(colours) + ".ppm");
    rktest::write_file(path, to_ppm(im));
    return path;
}

TEST(BmpTheirs, PpmtobmpLayoutsRead) {
    if (!have("ppmtobmp") || !have("compare")) GTEST_SKIP() << "netpbm or ImageMagick missing";
    rktest::TempDir dir;
    struct Case {
        const char *options;
        int colours;
    };
    for (Case c : {Case{"-bpp 1", 2}, Case{"-bpp 4", 16}, Case{"-bpp 8", 16}, Case{"-bpp 24", 16},
                   Case{"-os2 -bpp 1", 2}, Case{"-os2 -bpp 4", 16}, Case{"-os2 -bpp 8", 16}, Case{"-os2 -bpp 24", 16}}) {
        const std::string src = few_colours(dir, c.colours);
        const std::string path = dir.file("theirs.bmp");
        ASSERT_TRUE(run(std::string("ppmtobmp ") + c.options + " " + src + " > " + path + " 2>/dev/null")) << c.options;
        Image ours = read_rgb_top_first(path);
        EXPECT_TRUE(same_pixels(ours, parse_pnm(rktest::read_file(src)))) << c.options;
    }
}

TEST(BmpTheirs, ImageMagickRunLengthAndTopDown) {
    if (!have("convert") || !have("compare")) GTEST_SKIP() << "ImageMagick missing";
    rktest::TempDir dir;
    struct Case {
        const char *name;
        int colours;
        const char *options;
    };
    // ImageMagick 6 writes run-length BMPs of 8 bits only; our 4-bit
    // run-length files are decoded by it in BmpOurs.
    for (Case c : {Case{"rle8", 16, "-type Palette -colors 16 -compress RLE BMP3:"},
                   Case{"plain8", 16, "-type Palette BMP3:"}}) {
        const std::string src = few_colours(dir, c.colours);
        const std::string path = dir.file(std::string(c.name) + ".bmp");
        ASSERT_TRUE(run("convert " + src + " " + c.options + path + " 2>/dev/null")) << c.name;
        const Bytes f = rktest::read_file(path);
        ASSERT_GT(f.size(), 54u);
        Image ours = read_rgb_top_first(path);
        const std::string ppm = dir.file("ours.ppm");
        rktest::write_file(ppm, to_ppm(ours));
        // (The quantised palette may differ from the source colours.)
        EXPECT_EQ(differing(ppm, path), 0) << c.name << " compression " << int(f[30]) << " bits " << int(f[28]);
    }
    // Top-down: a bottom-up file of ImageMagick turned over by hand
    // (negated height, rows reversed) reads the same.
    const std::string src = few_colours(dir, 16);
    const std::string up = dir.file("up.bmp");
    ASSERT_TRUE(run("convert " + src + " BMP3:" + up));
    Bytes f = rktest::read_file(up);
    const uint32_t off = f[10] | (f[11] << 8) | (f[12] << 16) | (f[13] << 24);
    const int32_t height = static_cast<int32_t>(f[22] | (f[23] << 8) | (f[24] << 16) | (f[25] << 24));
    const size_t row = (f.size() - off) / static_cast<size_t>(height);
    Bytes down(f.begin(), f.begin() + off);
    for (int y = height - 1; y >= 0; --y) down.insert(down.end(), f.begin() + off + y * row, f.begin() + off + (y + 1) * row);
    const uint32_t neg = static_cast<uint32_t>(-height);
    for (int i = 0; i < 4; ++i) down[22 + i] = static_cast<unsigned char>(neg >> (8 * i));
    const std::string top = dir.file("top.bmp");
    rktest::write_file(top, down);
    Image ours = read_rgb_top_first(top);
    const std::string ppm = dir.file("top.ppm");
    rktest::write_file(ppm, to_ppm(ours));
    EXPECT_EQ(differing(ppm, top), 0);
    EXPECT_TRUE(same_pixels(ours, parse_pnm(rktest::read_file(src))));
}

}  // namespace

}  // namespace bmp_oracle_test
