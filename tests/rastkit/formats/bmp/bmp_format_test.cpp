// BMP files: run-length coding, resolution, padded rows, orientation,
// palettes, run-length positioning and hostile headers.
#include "tests/rastkit/formats/image_test_util.h"

namespace bmp_format_test {

using namespace imgtest;
using rktest::MemImage;

namespace {

// Low byte first, the byte order of BMP headers on any host. The cast keeps 8 bits a time, so bits
// of v above the sixteenth are dropped.
void put16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
// Low half first, so the whole value is little-endian: 0x01020304 is stored as 04 03 02 01.
void put32(Bytes &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A file built by hand: headers, `entries` palette entries (i, i, i) and the data.
Bytes bmp(int width, int height, int bits, int compression, int used, int entries, const Bytes &data,
          int offset = -1) {
    Bytes b = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte information header, and each palette entry
    // takes 4 bytes: 256 entries put the data at 1078. A non-negative `offset` replaces this value
    // in the header.
    const int off = offset >= 0 ? offset : 54 + 4 * entries;
    put32(b, static_cast<uint32_t>(off + data.size()));
    put32(b, 0);
    put32(b, static_cast<uint32_t>(off));
    put32(b, 40);
    put32(b, static_cast<uint32_t>(width));
    // A negative height passes through the cast as its two's complement, -2 as 0xFFFFFFFE, which
    // is how BMP marks a file stored top-down.
    put32(b, static_cast<uint32_t>(height));
    put16(b, 1);
    put16(b, static_cast<uint32_t>(bits));
    put32(b, static_cast<uint32_t>(compression));
    // The image size stays 0, for run-length data too, and so do both resolutions; a reader has to
    // find the end of the data by other means.
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, static_cast<uint32_t>(used));
    put32(b, 0);
    for (int i = 0; i < entries; ++i) b.insert(b.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(i), static_cast<unsigned char>(i), 0});
    while (static_cast<int>(b.size()) < off) b.push_back(0);
    // The zero fill before this line only lengthens the file. A larger `offset` leaves a gap
    // before the data, while one smaller than headers and palette changes the header field but not
    // where the data lands.
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Everything from the data offset (bytes 10 to 13, little-endian) to the end of the file. The
// bytes are indexed unchecked, so call it only after the write has been asserted to succeed.
Bytes data_of(const std::string &path) {
    const Bytes f = rktest::read_file(path);
    const uint32_t off = f[10] | (f[11] << 8) | (f[12] << 16) | (f[13] << 24);
    return Bytes(f.begin() + off, f.end());
}

// A one-plane image whose height is the number of lines. The height must be taken before the lines
// are moved away. Each line should hold `width` samples, which is not checked here.
Image rows(int width, std::vector<Bytes> lines) {
    Image im;
    im.width = width;
    im.height = static_cast<int>(lines.size());
    im.planes[0] = std::move(lines);
    return im;
}

TEST(BmpWrite, RunLengthWorkedExamples) {
    struct Case {
        const char *name;
        Bytes row;
        Bytes codes;
    };
    // Codes are count and value pairs, and 0 0 ends a row. A count is one byte, so 300 splits into
    // 255 + 45. In the second case 0 3 announces three literal bytes, a 0 pads them to an even
    // length, and the last pixel becomes a run of one, 1 4.
    const Case cases[] = {
        {"300 equal", Bytes(300, 7), {255, 7, 45, 7, 0, 0}},
        {"1 2 3 4", {1, 2, 3, 4}, {0, 3, 1, 2, 3, 0, 1, 4, 0, 0}},
        {"one byte", {9}, {1, 9, 0, 0}},
        {"pair then run", {1, 2, 2, 2}, {1, 1, 3, 2, 0, 0}},
    };
    rktest::TempDir dir;
    for (const Case &c : cases) {
        const std::string path = dir.file("r.bmp");
        ASSERT_EQ(write_image(path, 4, 29, rows(static_cast<int>(c.row.size()), {c.row})), 0) << c.name;
        Bytes d = data_of(path);
        // Keeps d.end() - 2 below inside the buffer when the data comes out empty.
        ASSERT_GE(d.size(), 2u);
        EXPECT_EQ(Bytes(d.begin(), d.end() - 2), c.codes) << c.name;  // an end-of-bitmap code closes the data
        EXPECT_TRUE(same_pixels(read_file_image(path), rows(static_cast<int>(c.row.size()), {c.row}))) << c.name;
    }
}

TEST(BmpWrite, FourBitRowsArePadded) {
    rktest::TempDir dir;
    // Pairs of width and stored bytes per row. Two pixels share a byte and rows are filled up to a
    // multiple of four: width 9 needs 5 bytes and takes 8, width 1 needs 1 and takes 4.
    for (auto [width, bytes] : {std::pair{8, 4}, std::pair{9, 8}, std::pair{1, 4}, std::pair{16, 8}}) {
        Image im = make_image(width, 3, 1, 2);
        // Samples must fit in 4 bits, or the comparison after reading back would fail on the lost
        // high bits.
        for (auto &l : im.planes[0])
            for (auto &v : l) v &= 0x0F;
        const std::string path = dir.file("f.bmp");
        ASSERT_EQ(write_image(path, 4, 2, im, {{507, 4}}), 0);
        EXPECT_EQ(data_of(path).size(), static_cast<size_t>(3 * bytes)) << width;
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr);
        int v = 0;
        rkl_set_hdr_data(h, 701, &(v = 1));  // keep samples unscaled
        Image back = read_all(h);
        rkl_close(h);
        EXPECT_TRUE(same_pixels(back, im)) << width;
    }
}

TEST(BmpWrite, ByteImagesOfOtherDepthsRefused) {
    rktest::TempDir dir;
    Image im = make_image(4, 2, 1, 1);
    // Type 2 is written at 4 and 8 bits elsewhere in these tests, so here the depth of 6 alone
    // causes the refusal; the next call changes the type instead.
    EXPECT_EQ(write_image(dir.file("x.bmp"), 4, 2, im, {{507, 6}}), RKL_UNSUP_BMP);
    EXPECT_EQ(write_image(dir.file("y.bmp"), 4, 5, im), RKL_UNSUP_BMP);
}

TEST(BmpHeader, ResolutionRoundTrip) {
    rktest::TempDir dir;
    const std::string path = dir.file("d.bmp");
    Image im = make_image(3, 2, 1, 1);
    ASSERT_EQ(write_image(path, 4, 2, im, {{8, -300}}), 0);
    const Bytes f = rktest::read_file(path);
    // BMP stores pixels per metre, at byte 38 across and byte 42 down: 300 per inch / 0.0254 =
    // 11811.02, stored as 11811. That is below 65536, so the two low bytes are enough.
    EXPECT_EQ(f[38] | (f[39] << 8), 11811);
    EXPECT_EQ(f[42] | (f[43] << 8), 11811);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    int v = 0;
    ASSERT_EQ(rkl_get_hdr_data(h, 8, &v), 0);
    // The round trip loses one: 11811 x 0.0254 = 299.9994, which is cut to 299 rather than
    // rounded. The sign comes back as it was set.
    EXPECT_EQ(v, -299);
    double ratio = 0;
    ASSERT_EQ(rkl_get_hdr_data(h, 26, &ratio), 0);
    EXPECT_EQ(ratio, 1.0);
    rkl_close(h);
}

// One way of storing pixels: `dtype` is the type given to write_image, `bits` goes into header
// item 507, and `bands` is the number of planes.
struct Layout {
    const char *name;
    int dtype, bits, bands;
};

class BmpRoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(BmpRoundTrip, BothOrientations) {
    const Layout c = GetParam();
    rktest::TempDir dir;
    // Widths on both sides of the four-byte row unit: at 1 bit, widths 1 and 9 fit in 4 bytes, 33
    // needs 5 and takes 8, and 70 needs 9 and takes 12. Odd widths also leave half a byte over at
    // 4 bits.
    for (int width : {1, 9, 33, 70}) {
        Image im = make_image(width, 11, c.bands, static_cast<unsigned>(width));
        // Division by 40 maps 0 ... 255 to 0 ... 6, which fits in 4 bits and gives the run-length
        // layout more equal neighbours.
        if (c.bits == 4)
            for (auto &l : im.planes[0])
                for (auto &v : l) v = static_cast<unsigned char>((v / 40) & 0x0F);
        if (c.bits == 8 && c.bands == 1)
            for (auto &l : im.planes[0])
                for (auto &v : l) v = static_cast<unsigned char>(v / 50);  // runs to code
        // The samples are replaced by packed bits. The pattern moves by one pixel from row to row,
        // so misplaced rows are likely to show.
        if (c.bits == 1)
            for (int y = 0; y < 11; ++y) im.planes[0][y] = packed_line(width, [&](int x) { return (x + y) % 3 == 0; });
        Image reversed = im;
        for (int b = 0; b < c.bands; ++b) std::reverse(reversed.planes[b].begin(), reversed.planes[b].end());
        const std::string up = dir.file("up.bmp"), down = dir.file("down.bmp");
        ASSERT_EQ(write_image(up, 4, c.dtype, im, {{507, c.bits}}), 0) << c.name;
        ASSERT_EQ(write_image(down, 4, c.dtype, reversed, {{507, c.bits}, {9, 4}}), 0) << c.name;
        // Orientation 4 writes the rows reversed: the same file.
        EXPECT_EQ(rktest::read_file(up), rktest::read_file(down)) << c.name << " " << width;
        RFILE *h = rkl_open_r(up.c_str());
        ASSERT_NE(h, nullptr);
        int v = 1;
        rkl_set_hdr_data(h, 701, &v);
        // For 1-bit images the length of a packed line is passed along, since the width counts
        // pixels and not bytes there.
        Image back = read_all(h, c.bits == 1 ? static_cast<int>(im.planes[0][0].size()) : -1);
        int orientation = 0;
        rkl_get_hdr_data(h, 9, &orientation);
        // Orientation 6 describes the file, and the lines still come back in the order they were
        // written, as the comparison with `im` shows.
        EXPECT_EQ(orientation, 6);
        rkl_close(h);
        EXPECT_TRUE(same_pixels(back, im)) << c.name << " " << width;
    }
}

// The last argument names each test after its layout; GoogleTest needs these names unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, BmpRoundTrip,
                         ::testing::Values(Layout{"bits1", 1, 1, 1}, Layout{"bits4", 2, 4, 1},
                                           Layout{"bits8", 2, 8, 1}, Layout{"rle4", 29, 4, 1},
                                           Layout{"rle8", 29, 8, 1}, Layout{"rgb24", 28, 8, 3}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(BmpRead, OrientationColoursUsedAndWideBits) {
    {
        // Negative height: top-down, orientation 4.
        Bytes data = {1, 2, 0, 0, 3, 4, 0, 0};
        // Two 8-bit pixels fill up to four bytes, so each stored row is followed by two zeros. The
        // first line read must be the first one stored.
        MemImage m(bmp(2, -2, 8, 0, 0, 256, data));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        int v = 0;
        rkl_get_hdr_data(h, 9, &v);
        EXPECT_EQ(v, 4);
        unsigned char line[2];
        ASSERT_EQ(rkl_get_line(h, line), 0);
        EXPECT_EQ(line[0], 1);
        rkl_close(h);
    }
    {
        // Colours used 5 on 4 bits: five entries; 300 on 8 bits: at most 256.
        for (auto [bits, used, want] : {std::tuple{4, 5, 5}, std::tuple{8, 300, 256}, std::tuple{24, 7, 0}}) {
            // The palette is written with as many entries as the reader should count, so the data
            // starts right behind it. For 24 bits the 7 in the header must count for nothing.
            const int entries = want;
            Bytes data(static_cast<size_t>(bits == 24 ? 4 : 4), 0);
            MemImage m(bmp(1, 1, bits, 0, used, entries, data));
            RFILE *h = rkl_open_r(m.name());
            ASSERT_NE(h, nullptr) << bits;
            int v = -1;
            rkl_get_hdr_data(h, 6, &v);
            EXPECT_EQ(v, want) << bits;
            rkl_close(h);
        }
    }
    {
        // A 1-bit row of width 33: 8 bytes, three words, first pixel in bit
        // 15.  Index 1 (1, 1, 1) is the lighter colour of the palette, so a
        // stored 0 is black, a set bit of the line: the bits come inverted,
        // the padding clear.
        Bytes data = {0x80, 0x01, 0xFF, 0x00, 0x80, 0, 0, 0};
        MemImage m(bmp(33, 1, 1, 0, 0, 2, data));
        RFILE *h = rkl_open_r(m.name());
        ASSERT_NE(h, nullptr);
        uint16_t w[3] = {};
        ASSERT_EQ(rkl_get_line(h, w), 0);
        // Bytes 80 01 form 0x8001, inverted 0x7FFE; FF 00 becomes 0x00FF. The third word holds
        // only pixel 33: its set bit inverts to 0, and the 15 padding bits must stay 0 instead of
        // turning into ones.
        EXPECT_EQ(w[0], 0x7FFE);
        EXPECT_EQ(w[1], 0x00FF);
        EXPECT_EQ(w[2], 0x0000);
        rkl_close(h);
    }
}

TEST(BmpRead, RunLengthPositioning) {
    rktest::TempDir dir;
    const std::string path = dir.file("p.bmp");
    Image im = make_image(40, 14, 1, 8);
    for (auto &l : im.planes[0])
        for (auto &v : l) v = static_cast<unsigned char>(v / 64);
    ASSERT_EQ(write_image(path, 4, 29, im), 0);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    unsigned char line[40];
    // Run-length rows differ in length, so the place of row 10 cannot be computed from the width;
    // it depends on the codes of the rows before it.
    ASSERT_EQ(rkl_seek(h, 10), 0);
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(Bytes(line, line + 40), im.planes[0][10]);
    // Going back after reading row 10 checks that the position is found again and not just carried
    // forward.
    ASSERT_EQ(rkl_seek(h, 3), 0);
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(Bytes(line, line + 40), im.planes[0][3]);
    rkl_close(h);
}

TEST(BmpRead, RunLengthEscapes) {
    // Delta escape: the line fails.  End of bitmap: the rest is index 0.
    MemImage delta(bmp(4, 2, 8, 1, 0, 256, {2, 5, 0, 2, 1, 1, 0, 0, 4, 1, 0, 0}));
    RFILE *h = rkl_open_r(delta.name());
    ASSERT_NE(h, nullptr);
    unsigned char line[4];
    // The codes 2 5 give two pixels, then 0 2 1 1 asks for a move of one pixel and one row. The
    // whole line fails, although its first pixels were decoded.
    EXPECT_NE(rkl_get_line(h, line), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
    MemImage early(bmp(4, 3, 8, 1, 0, 256, {4, 9, 0, 0, 2, 7, 0, 1}));
    h = rkl_open_r(early.name());
    ASSERT_NE(h, nullptr);
    // 4 9 fills the first row. 2 7 covers half of the second before 0 1 ends the bitmap, so the
    // rest of that row and all of the third are 0, and reading them still succeeds.
    const Bytes want[3] = {{9, 9, 9, 9}, {7, 7, 0, 0}, {0, 0, 0, 0}};
    for (const Bytes &w : want) {
        ASSERT_EQ(rkl_get_line(h, line), 0);
        EXPECT_EQ(Bytes(line, line + 4), w);
    }
    rkl_close(h);
    // A pixel of padding past the width (ImageMagick's odd rows) is
    // dropped; a row far longer than the width fails.
    MemImage longer(bmp(2, 1, 8, 1, 0, 256, {3, 9, 0, 0}));
    h = rkl_open_r(longer.name());
    ASSERT_NE(h, nullptr);
    // The run of three overshoots the width of 2 by one pixel.
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(Bytes(line, line + 2), (Bytes{9, 9}));
    rkl_close(h);
    MemImage far(bmp(2, 1, 8, 1, 0, 256, {255, 9, 255, 9, 0, 0}));
    h = rkl_open_r(far.name());
    ASSERT_NE(h, nullptr);
    // Two runs of 255 make 510 pixels for a row of 2.
    EXPECT_NE(rkl_get_line(h, line), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
}

// A run-length file of a few hundred bytes may declare 268 million lines
// (they are background after its end-of-bitmap code): opening it, reading
// its lines and seeking far down allocate only for the rows it codes.
TEST(BmpRead, DeclaredRunLengthHeightIsNotAllocated) {
    // 268435455 rows of 7 pixels would take about 1.9 billion bytes if decoded in full. The codes
    // hold just two rows: 7 5, then 3 6 and 4 0.
    const int height = (1 << 28) - 1;
    MemImage m(bmp(7, height, 8, 1, 0, 256, {7, 5, 0, 0, 3, 6, 4, 0, 0, 0, 0, 1}));
    // A peak does not fall again, so a large buffer that is freed before the second reading still
    // shows in the difference.
    const long before = rktest::peak_kib();
    RFILE *h = rkl_open_r(m.name());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    unsigned char line[7];
    const Bytes want[3] = {{5, 5, 5, 5, 5, 5, 5}, {6, 6, 6, 0, 0, 0, 0}, Bytes(7, 0)};
    for (const Bytes &w : want) {
        ASSERT_EQ(rkl_get_line(h, line), 0) << std::hex << rkl_int_error;
        EXPECT_EQ(Bytes(line, line + 7), w);
    }
    // The last declared row lies far past the end-of-bitmap code and must read as background; the
    // seek after it returns to a coded row, which must still be intact.
    ASSERT_EQ(rkl_seek(h, height - 1), 0);
    ASSERT_EQ(rkl_get_line(h, line), 0) << std::hex << rkl_int_error;
    EXPECT_EQ(Bytes(line, line + 7), Bytes(7, 0));
    ASSERT_EQ(rkl_seek(h, 1), 0);
    ASSERT_EQ(rkl_get_line(h, line), 0) << std::hex << rkl_int_error;
    EXPECT_EQ(Bytes(line, line + 7), want[1]);
    const long after = rktest::peak_kib();
    rkl_close(h);
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 8L * 1024) << "KiB allocated for a " << m.data().size() << "-byte file";
    }
}

TEST(BmpRead, HostileHeadersRefused) {
    struct Case {
        const char *name;
        Bytes file;
        int word;
    };
    Bytes bad_header = bmp(1, 1, 8, 0, 0, 0, Bytes(4));
    // Byte 14 is the low byte of the information header's size, changed here from 40 to 64.
    bad_header[14] = 64;
    Bytes short_palette = bmp(1, 1, 8, 0, 0, 256, Bytes(4));
    // The palette runs from byte 54 to 1078, so a cut at 100 leaves 11 whole entries and part of
    // another.
    short_palette.resize(100);
    Bytes past_end = bmp(1, 1, 8, 0, 0, 256, Bytes(4));
    // The offset was 1078, 0x0436; replacing its second byte gives 0x2036, beyond the file's 1082
    // bytes.
    past_end[11] = 0x20;  // data offset 8192 + 54
    // The expected word tells the refusals apart: a width of 0 or 100000000 is a bad size, while a
    // run-length width of 1000000 with four bytes of data is a read failure. The 60000 x 60000
    // case declares 10.8 billion bytes, more than 32 bits can count.
    const Case cases[] = {
        {"huge size", bmp(60000, 60000, 24, 0, 0, 0, Bytes(16)), RKL_READFAIL},
        {"16 bits", bmp(1, 1, 16, 0, 0, 0, Bytes(4)), RKL_READFAIL},
        {"bit fields", bmp(1, 1, 8, 3, 0, 256, Bytes(4)), RKL_UNSUP_BMP},
        {"rle 24", bmp(1, 1, 24, 1, 0, 0, Bytes(4)), RKL_UNSUP_BMP},
        {"header size 64", bad_header, RKL_READFAIL},
        {"offset past end", past_end, RKL_READFAIL},
        {"zero width", bmp(0, 1, 8, 0, 0, 256, Bytes(4)), RKL_BADSIZE},
        {"short palette", short_palette, RKL_READFAIL},
        {"truncated", Bytes{'B', 'M', 1, 2}, RKL_READFAIL},
        {"too wide", bmp(100000000, 1, 8, 1, 0, 256, Bytes(4)), RKL_BADSIZE},
        {"wide run-length", bmp(1000000, 1, 8, 1, 0, 256, Bytes(4)), RKL_READFAIL},
    };
    for (const Case &c : cases) {
        MemImage m(c.file);
        RFILE *h = rkl_open_r(m.name());
        // Each refusal has to come from opening, before a line is asked for. The close below runs
        // only when a file was opened after all, so that a failed check leaks no handle.
        EXPECT_EQ(h, nullptr) << c.name;
        EXPECT_EQ(rkl_int_error, c.word) << c.name;
        if (h != nullptr) rkl_close(h);
    }
}

TEST(BmpWrite, RowsNeverWrittenAreZero) {
    rktest::TempDir dir;
    const std::string path = dir.file("z.bmp");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    // The order matters: the format is selected first, then width (item 1), height (item 2) and
    // type (item 3) are set, and the header is written before the first line.
    ASSERT_EQ(rkl_select_standard(w, 4), 0);
    int v = 5;
    rkl_set_hdr_data(w, 1, &v);
    v = 3;
    rkl_set_hdr_data(w, 2, &v);
    v = 2;
    rkl_set_hdr_data(w, 3, &v);
    ASSERT_EQ(rkl_write_header(w), 0);
    unsigned char line[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(rkl_put_line(w, line), 0);
    // Closed after one line of three. The file must still be complete, as the read below expects
    // the full height with zeros in the last row.
    rkl_close(w);
    Image back = read_file_image(path);
    ASSERT_EQ(back.height, 3);
    EXPECT_EQ(back.planes[0][0], (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(back.planes[0][2], Bytes(5, 0));
}

}  // namespace

}  // namespace bmp_format_test
