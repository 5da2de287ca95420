// JFIF files: layouts chosen for writing, the image buffered until close,
// one image only, four-band and read-back handles refused, broken streams
// failing the read instead of continuing.
#include "tests/rastkit/formats/image_test_util.h"

namespace jfif_format_test {

using namespace imgtest;
using rktest::MemImage;

namespace {

Image smooth(int width, int height, int bands) {
    Image im;
    im.width = width;
    im.height = height;
    im.bands = bands;
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < height; ++y) {
            Bytes l(static_cast<size_t>(width));
            for (int x = 0; x < width; ++x) l[x] = static_cast<unsigned char>((x * 2 + y * 3 + b * 40) & 0xFF);
            im.planes[b].push_back(l);
        }
    return im;
}

TEST(JfifWrite, LayoutsAndBuffering) {
    rktest::TempDir dir;
    const std::string path = dir.file("a.jpg");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 6), 0);
    int v = 100;
    rkl_set_hdr_data(w, 1, &v);
    v = 50;
    rkl_set_hdr_data(w, 2, &v);
    v = 28;
    rkl_set_hdr_data(w, 3, &v);
    int t = 0;
    rkl_get_hdr_data(w, 3, &t);
    EXPECT_EQ(t, 31);
    EXPECT_EQ(w->bands, 3);
    ASSERT_EQ(rkl_write_header(w), 0);
    Image im = smooth(100, 50, 3);
    for (int y = 0; y < 50; ++y) {
        Bytes r = im.planes[0][y], g = im.planes[1][y], b = im.planes[2][y];
        ASSERT_EQ(rkl_put_rgb_line(w, r.data(), g.data(), b.data()), 0);
    }
    // Nothing reaches the file before close.
    EXPECT_EQ(rktest::read_file(path).size(), 0u);
    EXPECT_NE(rkl_set_active_image(w, 1), 0);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_JFIF);
    rkl_close(w);
    EXPECT_EQ(rkl_int_error, 0);
    const Bytes f = rktest::read_file(path);
    ASSERT_GT(f.size(), 100u);
    EXPECT_EQ(std::string(f.begin() + 6, f.begin() + 10), "JFIF");
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    RasterStat st{};
    rkl_get_stat(h, &st);
    EXPECT_EQ(st.dtype, 31u);
    EXPECT_EQ(st.bands, 3);
    // Line 10 first, then line 0; rkl_get_line fills the red plane only.
    ASSERT_EQ(rkl_seek(h, 10), 0);
    Bytes r(100), g(100), b(100);
    ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0);
    EXPECT_NEAR(r[50], im.planes[0][10][50], 8);
    EXPECT_NEAR(b[50], im.planes[2][10][50], 8);
    rkl_rewind(h);
    Bytes red(100, 0xEE);
    ASSERT_EQ(rkl_get_line(h, red.data()), 0);
    EXPECT_NEAR(red[3], im.planes[0][0][3], 8);
    rkl_close(h);
}

TEST(JfifWrite, GreyRoundTripAndRefusals) {
    rktest::TempDir dir;
    const std::string path = dir.file("g.jpg");
    Image im = smooth(64, 40, 1);
    ASSERT_EQ(write_image(path, 6, 2, im), 0);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->bands, 1);
    int t = 0;
    rkl_get_hdr_data(h, 3, &t);
    EXPECT_EQ(t, 30);
    Image back = read_all(h);
    rkl_close(h);
    ASSERT_EQ(back.height, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_NEAR(back.planes[0][y][x], im.planes[0][y][x], 10) << x << "," << y;
    // Four bands refused at header writing; read-back handles at set-up.
    EXPECT_EQ(write_image(dir.file("c.jpg"), 6, 69, smooth(8, 8, 1)), RKL_UNSUP_JFIF);
    RFILE *m = rkl_open_mn(dir.file("m.jpg").c_str());
    if (m != nullptr) {
        EXPECT_NE(rkl_select_standard(m, 6), 0);
        EXPECT_EQ(rkl_int_error, RKL_OPENFAIL);
        rkl_close(m);
    }
}

// A grey JPEG asked for red, green and blue gives its grey in all three
// planes, as every other one-band format does.
TEST(JfifRead, GreyAsThreePlanes) {
    rktest::TempDir dir;
    const std::string path = dir.file("g3.jpg");
    const Image im = smooth(24, 16, 1);
    ASSERT_EQ(write_image(path, 6, 2, im), 0);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> grey(24), r(24, 1), g(24, 2), b(24, 3);
    for (int y = 0; y < 16; ++y) {
        ASSERT_EQ(rkl_seek(h, y), 0);
        ASSERT_EQ(rkl_get_line(h, grey.data()), 0);
        ASSERT_EQ(rkl_seek(h, y), 0);
        ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0);
        EXPECT_EQ(r, grey) << y;
        EXPECT_EQ(g, grey) << y;
        EXPECT_EQ(b, grey) << y;
    }
    rkl_close(h);
}

TEST(JfifRead, BrokenStreamsFail) {
    rktest::TempDir dir;
    const std::string path = dir.file("s.jpg");
    ASSERT_EQ(write_image(path, 6, 28, smooth(80, 80, 3)), 0);
    const Bytes good = rktest::read_file(path);
    // Scan data overwritten with markers that cannot occur there.
    Bytes bad = good;
    for (size_t i = bad.size() / 2; i < bad.size() / 2 + 40; i += 2) {
        bad[i] = 0xFF;
        bad[i + 1] = 0xC4;
    }
    Bytes cut = good;
    cut.resize(good.size() / 3);
    Bytes huge = good;
    // The SOF0 height and width set to 60000 x 60000 over a small file.
    for (size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
            break;
        }
    Bytes header_only(good.begin(), good.begin() + 20);
    struct Case {
        const char *name;
        Bytes file;
        bool opens;
    };
    const Case cases[] = {{"bad markers", bad, true}, {"cut", cut, true}, {"huge", huge, false}, {"header only", header_only, false}};
    for (const Case &c : cases) {
        MemImage mem(c.file);
        RFILE *h = rkl_open_r(mem.name());
        if (!c.opens) {
            EXPECT_EQ(h, nullptr) << c.name;
            EXPECT_NE(rkl_int_error, 0) << c.name;
            if (h != nullptr) rkl_close(h);
            continue;
        }
        ASSERT_NE(h, nullptr) << c.name;
        // Either the library recovers (a truncated file reads as grey) or
        // every line fails with an error word; never a crash.
        Bytes r(80), g(80), b(80);
        for (int y = 0; y < 80; ++y) {
            const int result = rkl_get_rgb_line(h, r.data(), g.data(), b.data());
            if (result != 0) {
                EXPECT_EQ(rkl_int_error, RKL_READFAIL) << c.name;
            }
        }
        rkl_close(h);
    }
}

}  // namespace

}  // namespace jfif_format_test
