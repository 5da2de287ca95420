// PNM files: header parsing, the six forms read and written, scaling of
// other maximum values, runs, seeks, and hostile headers refused.
#include "tests/rastkit/formats/image_test_util.h"
#include "rastkit/src/core/line_runs.h"

namespace pnm_format_test {

using namespace imgtest;
using rktest::bytes_of;
using rktest::MemImage;

namespace {

// The tests build a small PNM file in memory with MemImage, or write one into a TempDir, then open
// it through the rkl_ calls and compare each decoded line with known pixels. Refusals are checked
// in two steps, first the return value or null handle and then rkl_int_error. The run converters
// are called directly on arrays, without a file. FormCase carries the parameters of the round
// trip, which writes and rereads each of the six forms at several widths. On the write side the
// numbered header fields are set before the header is written, and lines follow it.
RFILE *open_text(MemImage &m) { return rkl_open_r(m.name()); }

TEST(PnmRead, CommentAndMaxval15Rescale) {
    Bytes f = bytes_of("P5\n# a comment line\n4 2\n15\n");
    // A maximum below 256 means one raw byte a sample, so these eight bytes are the two whole rows
    // of four.
    for (unsigned char v : {15, 8, 0, 1, 2, 3, 4, 5}) f.push_back(v);
    MemImage m(f);
    RFILE *h = open_text(m);
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    RasterStat st{};
    ASSERT_EQ(rkl_get_stat(h, &st), 0);
    EXPECT_EQ(st.xsize, 4);
    EXPECT_EQ(st.ysize, 2);
    EXPECT_EQ(st.dtype, 2u);
    unsigned char line[8] = {};
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(line[0], 255);
    // Samples are scaled by 255 / 15 = 17, so 15 gives 255, 8 gives 8 * 17 = 136 and 0 stays 0.
    EXPECT_EQ(line[1], 136);
    EXPECT_EQ(line[2], 0);
    rkl_close(h);
}

// A PBM 1 is black, and a set bit of a line is black: pixels 1, 2, 7 and 8.
TEST(PnmRead, P1Width9Packs0x6180) {
    MemImage m(bytes_of("P1\n9 1\n0 1 1 0 0 0 0 1 1\n"));
    RFILE *h = open_text(m);
    ASSERT_NE(h, nullptr);
    // Both words start with all bits set, so the test notices pad bits left uncleared in the first
    // word as well as a write into the second.
    uint16_t words[2] = {0xFFFF, 0xFFFF};
    ASSERT_EQ(rkl_get_line(h, words), 0);
    // Pixel 0 is the top bit: 0110 0001 1 followed by seven clear pad bits is 0x6180.
    EXPECT_EQ(words[0], 0x6180);
    EXPECT_EQ(words[1], 0xFFFF);  // nine pixels take one word: the next is untouched
    rkl_close(h);
}

TEST(PnmRead, P1BadCharacterFails) {
    MemImage m(bytes_of("P1\n3 1\n0 2 1\n"));
    RFILE *h = open_text(m);
    // The open succeeds because the text body is long enough; the digit 2 is only found when its
    // line is decoded.
    ASSERT_NE(h, nullptr);
    uint16_t words[1] = {};
    EXPECT_NE(rkl_get_line(h, words), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
}

TEST(PnmRead, P4Width10ReadsTwoBytes) {
    Bytes f = bytes_of("P4\n10 2\n");
    // Ten pixels take two bytes a row, the last six bits being padding. Row 0 has pixels 0 and 9
    // set; row 1 has all ten set.
    for (unsigned char v : {0x80, 0x40, 0xFF, 0xC0}) f.push_back(v);
    MemImage m(f);
    RFILE *h = open_text(m);
    ASSERT_NE(h, nullptr);
    uint16_t w[1] = {};
    ASSERT_EQ(rkl_get_line(h, w), 0);
    // The first byte of the file is the high half of the word, whatever the byte order of the
    // host.
    EXPECT_EQ(w[0], 0x8040);  // black pixels set, as stored
    ASSERT_EQ(rkl_get_line(h, w), 0);
    EXPECT_EQ(w[0], 0xFFC0);  // padding clear
    rkl_close(h);
}

// Two bytes a sample above maxval 255, rescaled as the text forms are.  The
// keep-unscaled flag (header id 701) keeps samples below 255 as stored but
// never cuts wider samples: they are always scaled to a byte.
TEST(PnmRead, SixteenBitSamplesRescaled) {
    struct Case {
        const char *head;
        int bands;
        unsigned first, second;           // the samples, each band alike
        int keep;                         // header id 701
        unsigned char want_first, want_second;
    };
    // The value 128 shows that scaling rounds to nearest: 32768 * 255 / 65535 is just above 127.5
    // and 500 * 255 / 1000 is exactly 127.5, and cutting the fraction would give 127 for both.
    // With the flag set, 15 and 8 of maximum 15 come back unchanged instead of as 255 and 136.
    for (Case c : {Case{"P5\n2 1\n65535\n", 1, 65535, 32768, 0, 255, 128}, Case{"P5\n2 1\n65535\n", 1, 65535, 32768, 1, 255, 128},
                   Case{"P6\n2 1\n65535\n", 3, 65535, 32768, 0, 255, 128}, Case{"P6\n2 1\n65535\n", 3, 65535, 32768, 1, 255, 128},
                   Case{"P5\n2 1\n1000\n", 1, 1000, 500, 1, 255, 128}, Case{"P5\n2 1\n15\n", 1, 15, 8, 0, 255, 136},
                   Case{"P5\n2 1\n15\n", 1, 15, 8, 1, 15, 8}}) {
        Bytes f = bytes_of(c.head);
        // In every case the first sample equals the maximum of its header, so it also tells the
        // sample width.
        const bool wide = c.first > 255;  // a maximum above 255: two bytes a sample
        for (unsigned v : {c.first, c.second})
            for (int b = 0; b < c.bands; ++b) {
                // Wide samples are stored with the high byte first.
                if (wide) f.push_back(static_cast<unsigned char>(v >> 8));
                f.push_back(static_cast<unsigned char>(v));
            }
        MemImage m(f);
        RFILE *h = open_text(m);
        ASSERT_NE(h, nullptr) << c.head;
        int keep = c.keep;
        // The flag is set after the open and before the first line is read, because it changes how
        // lines are decoded.
        rkl_set_hdr_data(h, 701, &keep);
        unsigned char r[4] = {}, g[4] = {}, b[4] = {};
        ASSERT_EQ(c.bands == 3 ? rkl_get_rgb_line(h, r, g, b) : rkl_get_line(h, r), 0) << c.head;
        for (const unsigned char *plane : {r, g, b}) {
            EXPECT_EQ(plane[0], c.want_first) << c.head << " keep " << c.keep;
            EXPECT_EQ(plane[1], c.want_second) << c.head << " keep " << c.keep;
            // A grey read fills only the first plane; the other two are still zero and must not be
            // compared.
            if (c.bands == 1) break;
        }
        rkl_close(h);
    }
}

TEST(PnmRead, HostileHeadersRefused) {
    struct Case {
        const char *name;
        std::string text;
        int word;
    };
    // All of these have to fail at open, before a caller sizes a buffer from the header. The huge
    // size needs 100000 * 100000 * 3 bytes, which is more than 32 bits can count, so the
    // comparison with the three bytes present must not wrap. The short text needs 10000 samples
    // and has three.
    const Case cases[] = {
        {"maxval 0", "P5\n2 2\n0\n\1\1\1\1", RKL_BADVALUE},
        {"maxval 70000", "P5\n1 1\n70000\n\1\1", RKL_BADVALUE},
        {"zero width", "P5\n0 2\n255\n", RKL_BADSIZE},
        {"huge size", "P6\n100000 100000\n255\n\1\2\3", RKL_READFAIL},
        {"overflowing number", "P5\n99999999999 1\n255\n", RKL_READFAIL},
        {"truncated data", "P5\n4 4\n255\n\1\2\3", RKL_READFAIL},
        {"truncated header", "P6\n4", RKL_READFAIL},
        {"letters", "P2\nab cd\n", RKL_READFAIL},
        {"text too short", "P2\n100 100\n255\n1 2 3", RKL_READFAIL},
    };
    for (const Case &c : cases) {
        MemImage m(bytes_of(c.text));
        RFILE *h = open_text(m);
        // This is an expectation and not an assertion, so that one failing case does not hide the
        // others; a handle that was opened after all is closed below.
        EXPECT_EQ(h, nullptr) << c.name;
        EXPECT_EQ(rkl_int_error, c.word) << c.name;
        if (h != nullptr) rkl_close(h);
    }
}

// Byte runs are pairs of value and length, so 5 5 7 becomes 5,2 and 7,1. The size argument goes in
// as the room in bytes and comes out as the bytes used, here four words or 8 bytes; the return
// value is the number of pixels covered.
TEST(PnmRunConverters, ByteRunsOnWorkedExamples) {
    struct Case {
        std::vector<unsigned char> line;
        std::vector<uint16_t> runs;
    };
    const Case cases[] = {{{5, 5, 7}, {5, 2, 7, 1}}, {{1, 2, 3}, {1, 1, 2, 1, 3, 1}}, {{9}, {9, 1}}};
    for (const Case &c : cases) {
        uint16_t runs[16] = {};
        int size = sizeof runs;
        EXPECT_EQ(pnm_runs_from_byte_line(&size, static_cast<int>(c.line.size()), c.line.data(), runs),
                  static_cast<int>(c.line.size()));
        ASSERT_EQ(size, static_cast<int>(c.runs.size() * 2));
        for (size_t i = 0; i < c.runs.size(); ++i) EXPECT_EQ(runs[i], c.runs[i]);
    }
    // Room for one pair only: covers 2 pixels and asks for more.
    const unsigned char line[] = {5, 5, 7};
    uint16_t runs[2] = {};
    int size = 4;
    // Four bytes hold the pair 5,2 and nothing more. A return below the width together with a size
    // above the room given tells the caller to retry with a larger buffer, here of 260 bytes.
    EXPECT_EQ(pnm_runs_from_byte_line(&size, 3, line, runs), 2);
    EXPECT_EQ(size, 2 * (2 + 128));
}

// Bit runs are bare lengths that alternate between clear and set, starting with clear. A line
// whose pixel 0 is set therefore opens with a zero run, and one that ends in set pixels closes
// with a zero run, which keeps the count odd. In the first case 0, 1, 2, 4, 2 add up to the width
// of 9.
TEST(PnmRunConverters, BitRunsStartClearAndAreOdd) {
    struct Case {
        int width;
        std::vector<int> set;  // set pixels
        std::vector<uint16_t> runs;
    };
    const Case cases[] = {
        {9, {0, 3, 4, 5, 6}, {0, 1, 2, 4, 2}},
        {5, {}, {5}},
        {4, {2, 3}, {2, 2, 0}},
    };
    for (const Case &c : cases) {
        Bytes line = packed_line(c.width, [&](int x) {
            for (int s : c.set)
                if (s == x) return true;
            return false;
        });
        uint16_t runs[16] = {};
        int size = sizeof runs;
        EXPECT_EQ(pnm_runs_from_bit_line(&size, c.width, reinterpret_cast<uint16_t *>(line.data()), runs), c.width);
        ASSERT_EQ(size, static_cast<int>(c.runs.size() * 2));
        for (size_t i = 0; i < c.runs.size(); ++i) EXPECT_EQ(runs[i], c.runs[i]) << i;
    }
}

// A line that ends with set bits needs a closing zero run: when the room
// holds the runs but not that closing run, the converter reports less than
// the width as covered (what it wrote is not a whole line), so the reader
// asks for a larger buffer instead of handing out an even run count.
TEST(PnmRunConverters, BitRunsWithoutRoomForTheClosingRunAreNotWhole) {
    const uint16_t line[1] = {0x0F00};  // 4 clear, 4 set: runs 4, 4, 0
    uint16_t runs[8] = {};
    int size = 4;  // room for two runs
    const int covered = pnm_runs_from_bit_line(&size, 8, line, runs);
    EXPECT_LT(covered, 8);
    EXPECT_GT(size, 4);  // the room it asks for
    // Three runs take exactly six bytes, so this is the smallest room that works. The size must be
    // set again because the call above replaced it.
    size = 6;
    EXPECT_EQ(pnm_runs_from_bit_line(&size, 8, line, runs), 8);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(runs[0], 4);
    EXPECT_EQ(runs[1], 4);
    EXPECT_EQ(runs[2], 0);
}

// RGB runs are four bytes each, red, green, blue and a length that cannot pass 255. The 299 equal
// pixels split into 255 + 44, and the differing last pixel adds a run of 1, so three runs make 12
// bytes.
TEST(PnmRunConverters, RgbRunsSplitAt255) {
    std::vector<unsigned char> r(300, 10), g(300, 20), b(300, 30);
    b[299] = 31;
    unsigned char runs[64] = {};
    int size = sizeof runs;
    EXPECT_EQ(pnm_runs_from_rgb_line(&size, 300, r.data(), g.data(), b.data(), runs), 300);
    ASSERT_EQ(size, 12);
    const unsigned char expect[] = {10, 20, 30, 255, 10, 20, 30, 44, 10, 20, 31, 1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(runs[i], expect[i]) << i;
}

// One form of the round trip. In these tests dtype 1 is packed bits, 2 is grey bytes and 27 is
// three colour planes; text selects the plain form through header field 660.
struct FormCase {
    const char *name;
    int dtype;
    bool text;
    int bands;
};

class PnmRoundTrip : public ::testing::TestWithParam<FormCase> {};

TEST_P(PnmRoundTrip, WrittenAndReadBack) {
    const FormCase c = GetParam();
    rktest::TempDir dir;
    const std::string path = dir.file("a.pnm");
    // Widths 1, 9 and 17 leave a partly filled last byte in packed rows, while 40 fills five bytes
    // exactly.
    for (int width : {1, 9, 17, 40}) {
        Image im = make_image(width, 5, c.bands, static_cast<unsigned>(width));
        // Bilevel rows have to be packed bits, so they replace the byte samples from make_image.
        if (c.dtype == 1)
            for (int y = 0; y < 5; ++y) im.planes[0][y] = packed_line(width, [&](int x) { return (x * 7 + y) % 3 == 0; });
        std::vector<std::pair<int, int>> ids;
        if (c.text) ids.push_back({660, 1});
        ASSERT_EQ(write_image(path, 14, c.dtype, im, ids), 0) << c.name;
        const Bytes file = rktest::read_file(path);
        ASSERT_GE(file.size(), 2u);
        // The binary forms are P4 to P6 and each text form is numbered three lower, so grey text
        // is 5 - 3 = 2.
        const int pnum = (c.dtype == 1 ? 4 : c.dtype == 2 ? 5 : 6) - (c.text ? 3 : 0);
        EXPECT_EQ(file[1], '0' + pnum);
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr);
        int v = 0;
        ASSERT_EQ(rkl_get_hdr_data(h, 660, &v), 0);
        EXPECT_EQ(v, c.text ? 1 : 0);
        // For packed rows the stored row length is passed, since the width counts pixels and not
        // bytes.
        Image back = read_all(h, c.dtype == 1 ? static_cast<int>(im.planes[0][0].size()) : -1);
        rkl_close(h);
        EXPECT_TRUE(same_pixels(back, im)) << c.name << " width " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PnmRoundTrip,
                         ::testing::Values(FormCase{"P4", 1, false, 1}, FormCase{"P5", 2, false, 1},
                                           FormCase{"P6", 27, false, 3}, FormCase{"P1", 1, true, 1},
                                           FormCase{"P2", 2, true, 1}, FormCase{"P3", 27, true, 3}),
                         [](const auto &i) { return std::string(i.param.name); });

// The body has one line feed for 16 samples and two for 17. It ends in a feed both times, so a
// full line is not followed by an empty one.
TEST(PnmWrite, P2LineFeeds) {
    rktest::TempDir dir;
    for (auto [width, feeds] : {std::pair{16, 1}, std::pair{17, 2}}) {
        Image im = make_image(width, 1, 1, 3);
        ASSERT_EQ(write_image(dir.file("g.pgm"), 14, 2, im, {{660, 1}}), 0);
        const Bytes f = rktest::read_file(dir.file("g.pgm"));
        const std::string s(f.begin(), f.end());
        // The body is taken from after the first line feed, so the counts hold only while the
        // whole header is on one line.
        const std::string body = s.substr(s.find('\n') + 1);
        EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), feeds) << width;
        EXPECT_EQ(body.back(), '\n');
    }
}

TEST(PnmWrite, RgbWithOnePlaneIsRefused) {
    rktest::TempDir dir;
    RFILE *w = rkl_open_w(dir.file("c.ppm").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 14), 0);
    int v = 4;
    rkl_set_hdr_data(w, 1, &v);
    rkl_set_hdr_data(w, 2, &v);
    v = 27;
    rkl_set_hdr_data(w, 3, &v);
    // The header alone is accepted; the mismatch between three-plane pixels and a single buffer
    // shows only when a line is put.
    ASSERT_EQ(rkl_write_header(w), 0);
    unsigned char line[4] = {};
    EXPECT_NE(rkl_put_line(w, line), 0);
    EXPECT_EQ(rkl_int_error, RKL_NOOUTBUF);
    v = 77;
    // An unknown pixel type is refused by the setter itself.
    EXPECT_NE(rkl_set_hdr_data(w, 3, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_BADFIELD);
    rkl_close(w);
}

TEST(PnmRead, RunLinesRewindAndSeek) {
    rktest::TempDir dir;
    const std::string path = dir.file("r.pgm");
    Image im = make_image(30, 12, 1, 5);
    ASSERT_EQ(write_image(path, 14, 2, im), 0);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    for (int y = 0; y < 12; ++y) {
        // Thirty pixels need at most 30 pairs, or 60 words, so this buffer cannot be too small.
        uint16_t runs[128];
        int size = sizeof runs;
        ASSERT_EQ(rkl_get_rle_line(h, runs, &size), 0) << y;
        // Expand the pairs and compare.
        Bytes line;
        // The size comes back in bytes, so size / 2 is the number of words, and each step takes
        // one pair of value and length.
        for (int i = 0; i < size / 2; i += 2) line.insert(line.end(), runs[i + 1], static_cast<unsigned char>(runs[i]));
        EXPECT_EQ(line, im.planes[0][y]) << y;
    }
    // Lines fetched as runs advance the position just as plain lines do.
    EXPECT_EQ(h->cur_line, 12);
    // A run buffer too small: an error, the line is not lost.
    rkl_rewind(h);
    uint16_t small[2];
    int size = 4;
    EXPECT_NE(rkl_get_rle_line(h, small, &size), 0);
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    EXPECT_GT(size, 4);
    unsigned char line[30];
    // There is no rewind after the failed call, so getting row 0 here proves that the call did not
    // move the position.
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(Bytes(line, line + 30), im.planes[0][0]);
    // Rewind after 10 lines; seeks forward (unindexed) and back.
    for (int y = 1; y < 10; ++y) ASSERT_EQ(rkl_get_line(h, line), 0);
    rkl_rewind(h);
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(Bytes(line, line + 30), im.planes[0][0]);
    rkl_close(h);
    h = rkl_open_r(path.c_str());
    ASSERT_EQ(rkl_seek(h, 7), 0);
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(Bytes(line, line + 30), im.planes[0][7]);
    ASSERT_EQ(rkl_seek(h, 2), 0);
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(Bytes(line, line + 30), im.planes[0][2]);
    // Lines count from 0, so 11 is the last of 12 and a seek to the height itself is refused.
    EXPECT_NE(rkl_seek(h, 12), 0);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    rkl_close(h);
}

}  // namespace

}  // namespace pnm_format_test
