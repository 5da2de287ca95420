// Windows icons: the written layout, padded and unpadded maps, masks,
// several images with their own sizes and palettes, refused requests.
#include "tests/rastkit/formats/format_test_util.h"

namespace ico_format_test {

using namespace fmttest;
using rktest::MemImage;
using rktest::TempDir;

namespace {

// The top byte is widened before the shift, because a value of 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t le32(const Bytes &b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); }

// An entry takes four words: its index, then red, green and blue in the high bytes. `shift` moves
// red and blue, so the images get different palettes: with shift 40, entry 3 is red 88, green 207,
// blue 61.
std::vector<uint16_t> palette(int shift) {
    std::vector<uint16_t> v(256 * 4);
    for (int i = 0; i < 256; ++i) {
        v[4 * i] = static_cast<uint16_t>(i);
        v[4 * i + 1] = static_cast<uint16_t>(((i * 16 + shift) & 0xFF) << 8);
        v[4 * i + 2] = static_cast<uint16_t>(((255 - i * 16) & 0xFF) << 8);
        v[4 * i + 3] = static_cast<uint16_t>(((i * 7 + shift) & 0xFF) << 8);
    }
    return v;
}

TEST(IcoFile, OneSixteenPixelImage) {
    TempDir dir;
    const std::string path = dir.file("one.ico");
    const Image im = make_image(16, 16, 1, 16, 2);
    ASSERT_TRUE(write_image(path, 9, 2, im));
    const Bytes f = rktest::read_file(path);
    // 22 bytes are the 6-byte file header and one 16-byte directory entry; the other 296 are the
    // image itself.
    ASSERT_EQ(f.size(), 22u + 296u);
    EXPECT_EQ((Bytes{f[0], f[1], f[2], f[3], f[4], f[5]}), (Bytes{0, 0, 1, 0, 1, 0}));
    EXPECT_EQ((Bytes{f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13]}), (Bytes{16, 16, 16, 0, 0, 0, 0, 0}));
    // 40 + 64 palette + 128 colour map + 64 mask (rows padded to 32 bits).
    EXPECT_EQ(le32(f, 14), 296u);
    // The image follows the directory directly, at offset 22, and starts with its 40-byte bitmap
    // header.
    EXPECT_EQ(le32(f, 18), 22u);
    EXPECT_EQ(le32(f, 22), 40u);
    EXPECT_EQ(le32(f, 26), 16u);
    // The bitmap header counts the colour map and the mask as one height, so a 16-line icon states
    // 32.
    EXPECT_EQ(le32(f, 30), 32u);
    EXPECT_EQ(read_image(path), im);
}

TEST(IcoFile, TopLineIsTheLastRowOfTheColourMap) {
    TempDir dir;
    const std::string path = dir.file("top.ico");
    Image im = make_image(32, 32, 1, 16, 3);
    for (int x = 0; x < 32; ++x) im.at(0, x, 0) = static_cast<unsigned char>(x % 16);
    ASSERT_TRUE(write_image(path, 9, 2, im));
    const Bytes f = rktest::read_file(path);
    const size_t map = 22 + 40 + 64;
    for (int x = 0; x < 32; x += 2)
        EXPECT_EQ(f[map + 496 + x / 2], ((x % 16) << 4) | ((x + 1) % 16)) << x;
}

TEST(IcoFile, MaskRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("mask.ico");
    // The caller's mask has 2 bytes a row, while the file pads each row to 4, so padding must be
    // added on writing and dropped on reading. The 32 byte values are all different, which shows
    // up swapped rows or bytes.
    Bytes mask(16 * 16 / 8);
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<unsigned char>(i * 37 + 1);
    const Image im = make_image(16, 16, 1, 16, 4);
    ASSERT_TRUE(write_image(path, 9, 2, im, [&](RFILE *w) { EXPECT_EQ(rkl_set_hdr_data(w, 630, mask.data()), 0); }));
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    Bytes got(mask.size());
    ASSERT_EQ(rkl_get_hdr_data(h, 630, got.data()), 0);
    EXPECT_EQ(got, mask);
    rkl_close(h);
}

TEST(IcoFile, SizesOtherThan16_32_64AreRefused) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("bad.ico").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 9), 0);
    // Both refusals come from the set call itself, before a header is written, and each has its
    // own error word.
    int v = 48;
    EXPECT_NE(rkl_set_hdr_data(w, 1, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_BADVALUE);
    v = 5;
    EXPECT_NE(rkl_set_hdr_data(w, 3, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
    rkl_close(w);
}

TEST(IcoFile, SeveralImagesEachWithItsSizesAndPalette) {
    TempDir dir;
    const std::string path = dir.file("three.ico");
    const int sizes[3] = {16, 32, 64};
    std::vector<Image> images;
    std::vector<std::vector<uint16_t>> pals;
    for (int k = 0; k < 3; ++k) {
        images.push_back(make_image(sizes[k], sizes[k], 1, 16, 10 + k));
        pals.push_back(palette(k * 40));
    }
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 9), 0);
    int v = 3;
    // The image count is set before the first image is selected. Each image then goes through the
    // same order: select it, set size and type, give the palette, write the header, put the lines.
    ASSERT_EQ(rkl_set_hdr_data(w, 402, &v), 0);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(rkl_set_active_image(w, k), 0);
        v = sizes[k];
        ASSERT_EQ(rkl_set_hdr_data(w, 1, &v), 0);
        ASSERT_EQ(rkl_set_hdr_data(w, 2, &v), 0);
        v = 2;
        ASSERT_EQ(rkl_set_hdr_data(w, 3, &v), 0);
        rkl_put_vlt(w, pals[k].data());
        ASSERT_EQ(rkl_write_header(w), 0);
        for (int y = 0; y < sizes[k]; ++y) {
            std::vector<unsigned char> row(images[k].px.begin() + y * sizes[k], images[k].px.begin() + (y + 1) * sizes[k]);
            ASSERT_EQ(rkl_put_line(w, row.data()), 0) << k << " " << y;
        }
    }
    // With three images the valid indices are 0 to 2, so 3 is the first one refused.
    EXPECT_NE(rkl_set_active_image(w, 3), 0);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    rkl_close(w);
    // The refused selection left RKL_NOIMAGE in rkl_int_error, so a zero here comes from the close
    // that followed it.
    ASSERT_EQ(rkl_int_error, 0);

    const Bytes f = rktest::read_file(path);
    uint32_t offset = 6 + 3 * 16;
    for (int k = 0; k < 3; ++k) {
        const size_t e = 6 + 16 * k;
        EXPECT_EQ(f[e], sizes[k]);
        // The terms are header, palette, colour map at half a byte a pixel, and mask with rows
        // padded to 32 bits. Sizes 16, 32 and 64 give 296, 744 and 2664 bytes, so the images start
        // at 54, 350 and 1094.
        const uint32_t bytes = 40 + 64 + sizes[k] * sizes[k] / 2 + sizes[k] * ((sizes[k] + 31) / 32 * 4);
        EXPECT_EQ(le32(f, e + 8), bytes) << k;
        EXPECT_EQ(le32(f, e + 12), offset) << k;
        EXPECT_EQ(le32(f, offset + 8), 2u * sizes[k]) << k;
        offset += bytes;
    }
    // The running offset has reached 3758, and an equal file size shows that nothing trails the
    // last image.
    EXPECT_EQ(f.size(), offset);

    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    int n = 0;
    rkl_get_hdr_data(h, 402, &n);
    EXPECT_EQ(n, 3);
    // Going from the last image to the first shows that selection does not depend on the order in
    // which the file stores them.
    for (int k = 2; k >= 0; --k) {
        ASSERT_EQ(rkl_set_active_image(h, k), 0);
        int x = 0;
        rkl_get_hdr_data(h, 1, &x);
        EXPECT_EQ(x, sizes[k]);
        // The selected image's palette expands its lines.
        const Image rgb = read_lines(h, true);
        for (int i = 0; i < sizes[k]; ++i) {
            const int idx = images[k].at(0, i, 0);
            EXPECT_EQ(rgb.at(0, i, 0), pals[k][4 * idx + 1] >> 8) << k;
            EXPECT_EQ(rgb.at(2, i, 0), pals[k][4 * idx + 3] >> 8) << k;
        }
        // The colour pass has used up the lines, so the image is rewound before the second pass
        // reads the same lines as indices.
        rkl_rewind(h);
        EXPECT_EQ(read_lines(h), images[k]) << k;
    }
    EXPECT_NE(rkl_set_active_image(h, 3), 0);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    EXPECT_NE(rkl_set_active_image(h, -1), 0);
    rkl_close(h);
}

// An icon whose mask rows lack the 32-bit padding (bytes in resource 264).
TEST(IcoFile, UnpaddedMapsAreReadToo) {
    // The size field holds 0x108 = 264, which is 40 + 64 + 128 + 32. Only the mask differs from a
    // padded icon, with 2 bytes a row instead of 4; colour rows of 8 bytes are a multiple of 4
    // already.
    Bytes f = {0, 0, 1, 0, 1, 0, 16, 16, 16, 0, 0, 0, 0, 0, 0x08, 0x01, 0, 0, 22, 0, 0, 0};
    Bytes head(40, 0);
    head[0] = 40;
    head[4] = 16;
    head[8] = 32;
    head[12] = 1;
    head[14] = 4;
    f.insert(f.end(), head.begin(), head.end());
    for (int i = 0; i < 16; ++i) f.insert(f.end(), {static_cast<unsigned char>(i), 0, 0, 0});
    // Each byte holds the stored row number in its high nibble, so the first pixel of a line tells
    // which row it came from.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) f.push_back(static_cast<unsigned char>(((y & 15) << 4) | (x & 15)));
    for (int i = 0; i < 32; ++i) f.push_back(static_cast<unsigned char>(i));
    ASSERT_EQ(f.size(), 22u + 264u);
    MemImage mem(f);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    Bytes mask(32);
    rkl_get_hdr_data(h, 630, mask.data());
    // The mask comes back in file order, unlike the lines, which are turned top first.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(mask[i], i);
    unsigned char line[16];
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(line[0], 15);  // top line = stored row 15, high nibble first
    rkl_close(h);
}

TEST(IcoFile, HostileDirectoriesAreRefused) {
    struct Case {
        const char *label;
        Bytes file;
        int word;
    };
    // The file header and one entry of 32 x 32 make 22 bytes, with the entry's size field left at
    // zero. The offset goes in low byte first, and zeros fill the file up to `total`.
    auto dir_with = [](int count, uint32_t offset, size_t total) {
        Bytes f = {0, 0, 1, 0, static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8), 32, 32, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<unsigned char>(offset >> (8 * i)));
        f.resize(total, 0);
        return f;
    };
    // 65535 entries would take over a million bytes. The offset 0x7FFFFFF0 is so near the signed
    // 32-bit limit that adding a 40-byte header passes it. In the third case the zero fill gives a
    // header size of 0 instead of 40, and the last file ends right after its header, at 22 + 40 =
    // 62.
    const Case cases[] = {
        {"65535 images in 200 bytes", dir_with(0xFFFF, 22, 200), RKL_READFAIL},
        {"image beyond the end", dir_with(1, 0x7FFFFFF0, 200), RKL_READFAIL},
        {"header of another size", dir_with(1, 22, 2000), RKL_UNSUP_ICO},
        {"maps cut short", [&] {
             Bytes f = dir_with(1, 22, 62);
             f[22] = 40;
             f[26] = 32;
             f[30] = 64;
             f[34] = 1;
             f[36] = 4;
             return f;
         }(), RKL_READFAIL},
    };
    for (const Case &c : cases) {
        MemImage mem(c.file);
        // Several cases expect the same word, so it is cleared to show that this open has set it.
        rkl_int_error = 0;
        EXPECT_EQ(rkl_open_r(mem.name()), nullptr) << c.label;
        EXPECT_EQ(rkl_int_error, c.word) << c.label;
    }
}


// A 16-colour icon of netpbm's ppmtowinicon (32 x 32, 4 bits, its own
// palette order and image size field) reads to the pixels it was made from:
// the colour of (x, y) is colour (x / 2 + 3 y + (x y) mod 5) mod 16 of the
// table below, the pattern the fixture's source image was drawn with.
TEST(IcoFile, PpmtowiniconSixteenColoursReadToTheirSourcePixels) {
    const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/tests/rastkit/formats/ico/data/ppmtowinicon_16_colours_32.ico";
    // Pixel (5, 3) has k = 2 + 9 + 0 = 11, which gives the colour 187, 68, 71. Expected values are
    // colours and not indices, so the palette order in the file does not matter.
    auto colour = [](int x, int y, int c) {
        const int k = (x / 2 + y * 3 + (x * y) % 5) % 16;
        const int rgb[3] = {17 * k, 255 - 17 * k, (k * 53) % 256};
        return static_cast<unsigned char>(rgb[c]);
    };
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    RasterStat st{};
    ASSERT_EQ(rkl_get_stat(h, &st), 0);
    EXPECT_EQ(st.xsize, 32);
    EXPECT_EQ(st.ysize, 32);
    EXPECT_EQ(st.dtype, 2);
    EXPECT_EQ(st.bits, 4);
    // Colour planes line by line.
    std::vector<unsigned char> r(32), g(32), b(32);
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
        ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0) << y;
        for (int x = 0; x < 32; ++x)
            if (r[x] != colour(x, y, 0) || g[x] != colour(x, y, 1) || b[x] != colour(x, y, 2)) {
                // Only the first wrong pixel is reported by place; the total is checked once after
                // the loop.
                if (wrong++ == 0) ADD_FAILURE() << "first wrong pixel at (" << x << ", " << y << ")";
            }
    }
    EXPECT_EQ(wrong, 0);
    // Palette indices through the file's colour table.
    uint16_t vlt[256 * 4] = {};
    ASSERT_EQ(rkl_get_vlt(h, vlt), 0);
    // The colour lines were read to the end, so the file is rewound before the same rows are read
    // as indices.
    rkl_rewind(h);
    std::vector<unsigned char> line(32);
    wrong = 0;
    for (int y = 0; y < 32; ++y) {
        ASSERT_EQ(rkl_get_line(h, line.data()), 0) << y;
        for (int x = 0; x < 32; ++x) {
            const int k = line[x];
            // An index above 15 would point past the icon's 16 colours, so it stops the test
            // before the table is used.
            ASSERT_LT(k, 16);
            // The first word of an entry is skipped, and the high bytes of the next three are
            // compared with red, green and blue.
            for (int c = 0; c < 3; ++c) wrong += (vlt[4 * k + 1 + c] >> 8) != colour(x, y, c);
        }
    }
    EXPECT_EQ(wrong, 0);
    // The whole image as a rectangle in three planes.
    std::vector<unsigned char> ar(32 * 32), ag(32 * 32), ab(32 * 32);
    // 31 is the last column, counted in, while 32 is the number of rows. There is no rewind after
    // the index pass, so the area read has to find its own starting row.
    ASSERT_EQ(rkl_get_file_area(h, 0, 0, 31, 32, ar.data(), ag.data(), ab.data()), 0);
    wrong = 0;
    for (int i = 0; i < 32 * 32; ++i)
        wrong += ar[i] != colour(i % 32, i / 32, 0) || ag[i] != colour(i % 32, i / 32, 1) || ab[i] != colour(i % 32, i / 32, 2);
    EXPECT_EQ(wrong, 0);
    rkl_close(h);
}

}  // namespace

}  // namespace ico_format_test
