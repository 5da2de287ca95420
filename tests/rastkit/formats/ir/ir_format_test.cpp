// Run-length scan files: the line codes and the trailer written, round trips
// of one-bit and grey images, seeks, sizes, and hostile files.
#include "tests/rastkit/formats/format_test_util.h"

namespace ir_format_test {

using namespace fmttest;
using rktest::MemImage;
using rktest::TempDir;

namespace {

// The sizes at the start and the one-bit line codes are stored high byte first; the image header,
// the trailer and the histogram are low byte first and go through le16 and le32.
uint16_t be16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint16_t le16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// The top byte is widened to unsigned before its shift, since 0x80 << 24 does not fit a 32-bit
// int.
uint32_t le32(const Bytes &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A line is the number of its runs of 1 pixels, then a start and an end for each, the end being
// one past the last pixel. Pixels 10 to 19 and pixel 50 give 2, 10, 20, 50, 51.
TEST(IrFile, OneBitLineIsCountAndPairs) {
    TempDir dir;
    const std::string path = dir.file("bits.ir");
    Image im{100, 3, 1, std::vector<unsigned char>(300, 0)};
    for (int x = 10; x < 20; ++x) im.at(0, x, 0) = 1;
    im.at(0, 50, 0) = 1;
    for (int x = 0; x < 100; ++x) im.at(0, x, 2) = 1;
    ASSERT_TRUE(write_image(path, 20, 9, im));
    const Bytes b = rktest::read_file(path);
    EXPECT_EQ(be16(b, 0), 3);
    EXPECT_EQ(be16(b, 2), 100);
    const uint16_t line0[] = {2, 10, 20, 50, 51};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(be16(b, 4 + 2 * i), line0[i]) << i;
    EXPECT_EQ(be16(b, 14), 0);                          // an all-0 line
    EXPECT_EQ(be16(b, 16), 1);                          // an all-1 line: {0, width}
    EXPECT_EQ(be16(b, 18), 0);
    EXPECT_EQ(be16(b, 20), 100);
    // Image header, block and trailer behind the lines.
    ASSERT_EQ(b.size(), 22u + 8 + 200 + 344);
    EXPECT_EQ(le16(b, 22), 0x4D4D);
    EXPECT_EQ(le16(b, 26), 3);
    EXPECT_EQ(le16(b, 28), 100);
    // The trailer is the last 344 bytes. Its entry count is at t + 22 and entries of 16 bytes
    // start at t + 24, each with its tag at +0, kind at +2, offset at +8 and length at +12. The
    // edits in HostileFiles rely on the same positions.
    const size_t t = b.size() - 344;
    const unsigned char sig[8] = {0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};
    EXPECT_EQ(std::memcmp(b.data() + t + 8, sig, 8), 0);
    EXPECT_EQ(le16(b, t + 16), 0x4949);
    EXPECT_EQ(le16(b, t + 18), 0xFFFF);
    EXPECT_EQ(le16(b, t + 20), 2);
    EXPECT_EQ(le16(b, t + 22), 2);
    EXPECT_EQ(le16(b, t + 24), 1);
    EXPECT_EQ(le16(b, t + 26), 2);
    // The first entry covers bytes 0 to 21, the sizes and the lines; the second one points at the
    // image header behind them.
    EXPECT_EQ(le32(b, t + 32), 0u);
    EXPECT_EQ(le32(b, t + 36), 22u);
    EXPECT_EQ(le16(b, t + 40), 2);
    EXPECT_EQ(le32(b, t + 48), 22u);
    // 544 is the 200-byte block plus the 344-byte trailer; the 8 bytes of the image header are not
    // counted.
    EXPECT_EQ(le32(b, t + 52), 544u);
    EXPECT_EQ(read_image(path), im);
}

// Twelve pixels of 7 followed by 1 to 8 bring out both kinds of record: 12, 7 is the run, and 0, 8
// gives the length of the eight literal bytes behind it.
TEST(IrFile, GreyLineIsRunAndLiteralRecords) {
    TempDir dir;
    const std::string path = dir.file("grey.ir");
    Image im{20, 1, 1, std::vector<unsigned char>(20, 7)};
    for (int i = 0; i < 8; ++i) im.px[12 + i] = static_cast<unsigned char>(i + 1);
    ASSERT_TRUE(write_image(path, 20, 29, im));
    const Bytes b = rktest::read_file(path);
    const Bytes expect = {0, 1, 0, 20, 0, 2, 12, 7, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    ASSERT_GE(b.size(), expect.size());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(expect.size())), expect);
    const size_t t = b.size() - 344;
    EXPECT_EQ(le16(b, t + 22), 4);
    EXPECT_EQ(le16(b, t + 26), 262);
    EXPECT_EQ(le16(b, t + 40), 14);
    EXPECT_EQ(le32(b, t + 52), 600u);
    // Histogram: 256, then the counts.
    const size_t hist = le32(b, t + 24 + 32 + 8);
    // The counts start one word in, so value v is counted at hist + 4 * (1 + v). Value 7 occurs 13
    // times: 12 in the run and once among the literals.
    EXPECT_EQ(le32(b, hist), 256u);
    EXPECT_EQ(le32(b, hist + 4 * (1 + 7)), 13u);
    EXPECT_EQ(le32(b, hist + 4 * (1 + 1)), 1u);
    EXPECT_EQ(read_image(path), im);
}

TEST(IrFile, RoundTripsOfBothTypes) {
    TempDir dir;
    struct Case {
        int width, height, dtype, levels;
    };
    // Widths 1, 97, 33 and 17 are not multiples of 16, so one-bit lines end inside a packed word;
    // the two widest cases are there for the long run set below.
    for (const Case &c : {Case{1, 1, 9, 2}, Case{97, 41, 9, 2}, Case{600, 30, 29, 256}, Case{300, 12, 29, 3},
                          Case{33, 5, 2, 256}, Case{17, 4, 1, 2}}) {
        const std::string path = dir.file("rt.ir");
        Image im = make_image(c.width, c.height, 1, c.levels, static_cast<unsigned>(c.width));
        // Long runs past 255 and up to the line's end.
        if (c.levels > 2 && c.width >= 300)
            for (int x = 0; x < 290; ++x) im.at(0, x, 0) = 9;
        ASSERT_TRUE(write_image(path, 20, c.dtype, im)) << c.width;
        EXPECT_EQ(read_image(path), im) << c.width;
    }
}

TEST(IrFile, DetectionNeedsTheWholeTrailer) {
    TempDir dir;
    const std::string path = dir.file("d.ir");
    Image im = make_image(16, 4, 1, 2, 3);
    ASSERT_TRUE(write_image(path, 20, 9, im));
    Bytes b = rktest::read_file(path);
    MemImage whole(b);
    RFILE *h = rkl_open_r(whole.name());
    ASSERT_NE(h, nullptr);
    int standard = 0;
    rkl_get_hdr_data(h, 500, &standard);
    EXPECT_EQ(standard, 20);
    rkl_close(h);
    // 343 bytes ending like a trailer: not of this format.
    Bytes tail(b.end() - 343, b.end());
    MemImage shortened(tail);
    h = rkl_open_r(shortened.name());
    // Another reader may take these bytes, so an open handle is no failure in itself; it just must
    // not report standard 20.
    if (h != nullptr) {
        rkl_get_hdr_data(h, 500, &standard);
        EXPECT_NE(standard, 20);
        rkl_close(h);
    }
}

// Coded lines differ in length, so a line's place cannot be computed from its number. The order
// jumps ahead over unread lines, goes back, touches the last and first lines and returns to 40
// once its place has been passed.
TEST(IrFile, SeekFillsTheLineIndex) {
    TempDir dir;
    const std::string path = dir.file("seek.ir");
    Image im = make_image(70, 60, 1, 256, 11);
    ASSERT_TRUE(write_image(path, 20, 29, im));
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> row(80);
    for (int line : {40, 3, 59, 0, 41, 40}) {
        ASSERT_EQ(rkl_seek(h, line), 0) << line;
        ASSERT_EQ(rkl_get_line(h, row.data()), 0) << line;
        EXPECT_EQ(std::memcmp(row.data(), &im.px[static_cast<size_t>(line) * 70], 70), 0) << line;
    }
    EXPECT_NE(rkl_seek(h, 60), 0);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    rkl_close(h);
}

TEST(IrFile, RunLinesOfOneBitImages) {
    TempDir dir;
    const std::string path = dir.file("runs.ir");
    Image im{40, 2, 1, std::vector<unsigned char>(80, 0)};
    for (int x = 5; x < 40; ++x) im.at(0, x, 0) = 1;
    ASSERT_TRUE(write_image(path, 20, 9, im));
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    uint16_t runs[64];
    int size = 4;
    EXPECT_NE(rkl_get_rle_line(h, runs, &size), 0);
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    size = sizeof runs;
    ASSERT_EQ(rkl_get_rle_line(h, runs, &size), 0);
    // Unlike the start and end pairs in the file, the caller gets run lengths beginning with the 0
    // pixels: 5, then 35, then a closing 0, which makes 6 bytes.
    EXPECT_EQ(size, 6);
    EXPECT_EQ(runs[0], 5);
    EXPECT_EQ(runs[1], 35);
    EXPECT_EQ(runs[2], 0);
    rkl_close(h);
}

TEST(IrFile, SizesResolutionAndImages) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("s.ir").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 20), 0);
    // Sizes are stored as 16-bit words, so 65535 is the largest accepted and 65536 is refused at
    // the header call, before anything is written.
    int v = 65535;
    EXPECT_EQ(rkl_set_hdr_data(w, 1, &v), 0);
    v = 65536;
    EXPECT_NE(rkl_set_hdr_data(w, 2, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_IR);
    v = 3;
    EXPECT_NE(rkl_set_hdr_data(w, 3, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_IR);
    v = 2;
    rkl_set_hdr_data(w, 402, &v);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_IR);
    rkl_set_active_image(w, 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_IR);
    rkl_close(w);
    // Resolution: negative values are dots per inch, positive a pel size in
    // micrometres.
    for (auto [given, dpi] : {std::pair{-300, 300}, std::pair{127, 200}, std::pair{0, 0}}) {
        const std::string path = dir.file("r.ir");
        Image im = make_image(8, 2, 1, 2, 1);
        ASSERT_TRUE(write_image(path, 20, 9, im, [given](RFILE *f) {
            int r = given;
            rkl_set_hdr_data(f, 8, &r);
        }));
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr);
        // Starts at 1 so that a call that leaves r alone fails even in the case that expects 0.
        int r = 1;
        rkl_get_hdr_data(h, 8, &r);
        // Resolutions read back as negative dots per inch, whichever way they were given: 127
        // micrometres is 25400 / 127 = 200 dpi, so -200.
        EXPECT_EQ(r, -dpi) << given;
        rkl_close(h);
    }
}

// Lines written without a header call land behind the sizes.
TEST(IrFile, LinesWithoutHeaderCallKeepTheHeader) {
    TempDir dir;
    const std::string path = dir.file("nohdr.ir");
    Image im = make_image(24, 5, 1, 2, 4);
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 20), 0);
    int v = 24;
    rkl_set_hdr_data(w, 1, &v);
    v = 5;
    rkl_set_hdr_data(w, 2, &v);
    v = 9;
    rkl_set_hdr_data(w, 3, &v);
    for (int y = 0; y < 5; ++y) {
        auto row = pack_row(im, y);
        ASSERT_EQ(rkl_put_line(w, row.data()), 0);
    }
    // With a height of 5 the sixth line is refused, and the refusal must not spoil the file, which
    // still has to read as the five lines.
    auto row = pack_row(im, 0);
    EXPECT_NE(rkl_put_line(w, row.data()), 0);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    rkl_close(w);
    EXPECT_EQ(read_image(path), im);
}

TEST(IrFile, HostileFiles) {
    TempDir dir;
    const std::string path = dir.file("good.ir");
    Image im = make_image(30, 6, 1, 256, 8);
    ASSERT_TRUE(write_image(path, 20, 29, im));
    const Bytes good = rktest::read_file(path);
    const size_t t = good.size() - 344;
    // One edit of a good grey file. With open_error 0 the file must open, and lines_fail then
    // tells whether at least one line read has to fail.
    struct Case {
        const char *label;
        std::function<void(Bytes &)> edit;
        uint32_t open_error;  // 0: opens
        bool lines_fail;
    };
    // Edits at t + 24 + 16 n hit entry n, and a change at +11 there sets the top byte of its
    // offset. The last case steps back from the trailer over 258, 1028 and 256 bytes to the final
    // word of the image header, the width, and makes it 65535.
    const Case cases[] = {
        {"no image-data entry", [t](Bytes &b) { b[t + 24] = 7; }, RKL_BADFORMAT2, false},
        {"wrong kind", [t](Bytes &b) { b[t + 26] = 3; }, RKL_BADFORMAT2, false},
        {"no grey map", [t](Bytes &b) { b[t + 24 + 48] = 99; }, RKL_BADFORMAT2, false},
        {"header past the end", [t](Bytes &b) { b[t + 24 + 16 + 11] = 0x7F; }, RKL_READFAIL, false},
        {"entry count 9999", [t](Bytes &b) { b[t + 22] = 0x0F; b[t + 23] = 0x27; }, 0, false},
        {"lines past the end", [t](Bytes &b) { b[t + 24 + 11] = 0x10; }, 0, true},
        {"runs past the width", [](Bytes &b) { b[6] = 0xFF; }, 0, true},
        {"huge sizes", [t](Bytes &b) { b[t - 258 - 1028 - 256 - 2] = 0xFF; b[t - 258 - 1028 - 256 - 1] = 0xFF; }, 0, true},
    };
    for (const Case &c : cases) {
        Bytes b = good;
        c.edit(b);
        MemImage mem(b);
        RFILE *h = rkl_open_r(mem.name());
        if (c.open_error != 0) {
            EXPECT_EQ(h, nullptr) << c.label;
            EXPECT_EQ(static_cast<uint32_t>(rkl_int_error), c.open_error) << c.label;
            if (h != nullptr) rkl_close(h);
            continue;
        }
        ASSERT_NE(h, nullptr) << c.label << std::hex << rkl_int_error;
        int width = 0, height = 0;
        rkl_get_hdr_data(h, 1, &width);
        rkl_get_hdr_data(h, 2, &height);
        // Sized from the width the edited file reports, not from the original 30 pixels, as the
        // last case changes it.
        std::vector<unsigned char> row(static_cast<size_t>(width) + 16);
        bool failed = false;
        // The read stands left of the || so that later lines are still read after a failure; the
        // bound of 64 limits the work if an edited height is huge.
        for (int y = 0; y < height && y < 64; ++y) failed = rkl_get_line(h, row.data()) != 0 || failed;
        EXPECT_EQ(failed, c.lines_fail) << c.label;
        rkl_close(h);
    }
}

}  // namespace

}  // namespace ir_format_test
