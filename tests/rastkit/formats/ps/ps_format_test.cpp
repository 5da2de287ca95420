// PostScript pages: the header lines, sample lines, grey codes, trailer and
// errors of the page writer.
#include "tests/rastkit/formats/format_test_util.h"

namespace ps_format_test {

using namespace fmttest;
using rktest::MemImage;
using rktest::TempDir;

namespace {

// The tests write pages as format 21 and, where the write succeeds, read the file back as plain
// text and compare header lines or the hexadecimal samples after the scale line. The refusal tests
// drive the writer call by call instead, selecting the format, setting the size, writing the
// header and then putting lines, and check rkl_int_error.
std::string page_of(const std::string &path) {
    const Bytes f = rktest::read_file(path);
    return std::string(f.begin(), f.end());
}

std::vector<std::string> lines_of(const std::string &s) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < s.size()) {
        const size_t e = s.find('\n', p);
        // Without a final line feed the count is larger than what is left, and substr stops at the
        // end of the text. A final feed adds no empty entry, so back() is the last real line.
        out.push_back(s.substr(p, e - p));
        p = e == std::string::npos ? s.size() : e + 1;
    }
    return out;
}

TEST(PsPage, TransformAndBoundingBox) {
    struct Case {
        int w, h;
        const char *transform;
        const char *box;
    };
    // The image is turned by 90 degrees and fitted into 540 by 720 points, centred on a 612 by 792
    // page. For 540 by 720 pixels the scale is min(720 / 540, 540 / 720) = 0.75, giving 405 by
    // 540; the lower margin is (792 - 405) / 2 = 193.5, written as 194, and 194 + 405 = 599.
    const Case cases[] = {
        {720, 540, "576 36 translate 90 rotate 720 540 scale screen", "%%BoundingBox: 36 36 576 756 "},
        {100, 100, "576 126 translate 90 rotate 540 540 scale screen", "%%BoundingBox: 36 126 576 666 "},
        {540, 720, "576 194 translate 90 rotate 405 540 scale screen", "%%BoundingBox: 36 194 576 599 "},
    };
    TempDir dir;
    for (const Case &c : cases) {
        const std::string path = dir.file("page.ps");
        ASSERT_TRUE(write_image(path, 21, 2, make_image(c.w, c.h, 1, 256, 1)));
        const auto lines = lines_of(page_of(path));
        ASSERT_GT(lines.size(), 10u);
        EXPECT_EQ(lines[0], "%!PS-Adobe-2.0");
        EXPECT_EQ(lines[1], c.box);
        EXPECT_EQ(lines[2], "%%EndComments");
        EXPECT_EQ(lines[6], "/picstr " + std::to_string(c.w) + " string def");
        EXPECT_EQ(lines[9], c.transform);
        EXPECT_EQ(lines[lines.size() - 2], "%%Trailer");
        EXPECT_EQ(lines.back(), "showpage");
    }
}

TEST(PsPage, SampleLinesOfForty) {
    TempDir dir;
    const std::string path = dir.file("line.ps");
    Image im{100, 1, 1, std::vector<unsigned char>(100)};
    for (int x = 0; x < 100; ++x) im.px[x] = static_cast<unsigned char>(x);
    ASSERT_TRUE(write_image(path, 21, 2, im));
    const std::string s = page_of(path);
    // The 13 skips the searched text itself, its line feed included.
    const size_t start = s.find("scale screen\n") + 13;
    const size_t end = s.find("%%Trailer");
    const auto lines = lines_of(s.substr(start, end - start));
    // Each sample is two hex digits and a line holds 40 samples, so 100 samples give 80, 80 and 40
    // digits after the empty first line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].size(), 80u);
    EXPECT_EQ(lines[2].size(), 80u);
    EXPECT_EQ(lines[3].size(), 40u);
    EXPECT_EQ(lines[1].substr(0, 6), "000102");
    // The last sample is 99, or 0x63.
    EXPECT_EQ(lines[3].substr(38), "63");
}

TEST(PsPage, RgbPixelsBecomeGrey) {
    TempDir dir;
    const std::string path = dir.file("rgb.ps");
    // The samples are stored plane by plane, so the three pixels are white, pure red and pure
    // green.
    Image im{3, 1, 3, {255, 255, 0, 255, 0, 255, 255, 0, 0}};
    ASSERT_TRUE(write_image(path, 21, 28, im));
    const std::string s = page_of(path);
    // Red gives 0x4C = 76 and green 0x95 = 149, near 0.299 and 0.587 of 255.
    EXPECT_NE(s.find("scale screen\n\nFF4C95\n%%Trailer"), std::string::npos) << s;
}

TEST(PsPage, ColourTablePositionsOutsideThePaletteAreNotUsed) {
    TempDir dir;
    const std::string path = dir.file("vlt.ps");
    // Each entry is four words: a palette position, then red, green and blue with the 8-bit level
    // in the high byte.
    std::vector<uint16_t> vlt(256 * 4, 0);
    for (int i = 0; i < 256; ++i) vlt[4 * i] = static_cast<uint16_t>(i);
    vlt[4 * 1] = 0xFFFF;  // an entry naming position 65535
    vlt[4 * 2 + 1] = vlt[4 * 2 + 2] = vlt[4 * 2 + 3] = 0xFF00;
    Image im{3, 1, 1, {0, 1, 2}};
    ASSERT_TRUE(write_image(path, 21, 2, im, [&](RFILE *w) { rkl_put_vlt(w, vlt.data()); }));
    const std::string s = page_of(path);
    // Entry 1 names position 65535: palette position 1 keeps its grey.
    EXPECT_NE(s.find("scale screen\n\n0001FF\n%%Trailer"), std::string::npos) << s;
}

TEST(PsPage, TwoPlanesAreRefused) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("two.ps").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 21), 0);
    int v = 4;
    rkl_set_hdr_data(w, 1, &v);
    rkl_set_hdr_data(w, 2, &v);
    ASSERT_EQ(rkl_write_header(w), 0);
    unsigned char a[4] = {}, b[4] = {};
    void *bufs[2] = {a, b};
    // The plane count is known only when a line is put, so the header before it succeeds.
    EXPECT_NE(rkl_put_multiband_line(w, 2, bufs), 0);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_IR);
    rkl_close(w);
}

TEST(PsPage, AFullStreamIsAWriteFailure) {
    Bytes room(600, 0);
    MemImage mem(room);
    RFILE *w = rkl_open_w(mem.name());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 21), 0);
    int v = 200;
    rkl_set_hdr_data(w, 1, &v);
    rkl_set_hdr_data(w, 2, &v);
    ASSERT_EQ(rkl_write_header(w), 0);
    std::vector<unsigned char> line(200, 7);
    int failed = 0;
    // The 200 rows need 80000 hex digits against 600 bytes of room. The loop does not fix which
    // row fails, and it keeps the error word of the first failure.
    for (int y = 0; y < 200 && failed == 0; ++y) {
        if (rkl_put_line(w, line.data()) != 0) failed = rkl_int_error;
    }
    EXPECT_EQ(failed, RKL_WRITEFAIL);
    rkl_close(w);
}

}  // namespace

}  // namespace ps_format_test
