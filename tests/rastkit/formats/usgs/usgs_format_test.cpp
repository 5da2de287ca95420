// USGS rasters: the content test, the header written and read, one- and
// three-plane files, run lines, seeks and hostile headers.
#include "tests/rastkit/formats/usgs/usgs_test_util.h"

#include "platform/sys/fail_inject.h"
#include "tests/support/decimal_comma.h"

namespace usgs_format_test {

using namespace fmttest;
using namespace usgstest;
using rktest::MemImage;
using rktest::TempDir;

namespace {

// Tests the USGS reader and writer from both sides: files built byte by byte are opened through
// the library, and files the library writes are checked byte by byte and read back. Recognition is
// judged by header id 500, which is 16 for this format; this helper returns that number, or -1
// when the open fails. Most bad-input tests start from one good file and change a single field, so
// a failure points at that field. Writing tests select standard 16 first, then set header values,
// then put lines.
int standard_of(const Bytes &b) {
    MemImage mem(b);
    RFILE *h = rkl_open_r(mem.name());
    if (h == nullptr) return -1;
    int s = -1;
    rkl_get_hdr_data(h, 500, &s);
    rkl_close(h);
    return s;
}

// The header's angle (id 29) as a file's reader gives it; NaN when the
// file does not open.
double angle_of(const Bytes &b) {
    MemImage mem(b);
    RFILE *h = rkl_open_r(mem.name());
    // NaN compares unequal to everything, so a file that does not open fails the callers'
    // comparison with 1.5.
    if (h == nullptr) return std::nan("");
    double a = 0;
    rkl_get_hdr_data(h, 29, &a);
    rkl_close(h);
    return a;
}

TEST(UsgsFile, ContentTest) {
    const Image im = make_image(400, 3, 1, 256, 1);
    const Bytes good = make_file(im, 1);
    // The text overwrites the bytes from offset at and leaves the file length alone, so nothing
    // but that field differs from the good file.
    struct Case {
        const char *label;
        size_t at;
        std::string text;
        bool found;
    };
    const Case cases[] = {
        {"as built", 0, "", true},
        {"N and W", 38, "NW", true},
        {"blank letters", 38, "  ", true},
        {"X at 38", 38, "X", false},
        {"line feed", 20, "\n", false},
        {"code 141 of 3", 141, "  3", false},
        {"height 0", 144, "     0", false},
        {"plane code 10", 156, " 10", false},
        {"compression 3", 159, "  3", false},
        {"angle above 2 pi", 171, "                     6.3", false},
        {"control byte in line 3", 2 * 400 + 5, "\x01", false},
    };
    for (const Case &c : cases) {
        Bytes b = good;
        field(b, c.at, c.text);
        // A failed open (-1) and a file taken for another standard both count as not found.
        EXPECT_EQ(standard_of(b) == 16, c.found) << c.label;
    }
}

TEST(UsgsFile, WrittenHeaderAndRoundTrip) {
    TempDir dir;
    // A width of 400 leaves no padding in the header lines; 401 and 777 need 1 and 377 blanks.
    for (int width : {400, 401, 777}) {
        const std::string path = dir.file("one.usg");
        const Image im = make_image(width, 9, 1, 256, static_cast<unsigned>(width));
        ASSERT_TRUE(write_image(path, 16, 2, im, [](RFILE *w) {
            double a = 1.5;
            EXPECT_EQ(rkl_set_hdr_data(w, 29, &a), 0);
        }));
        const Bytes b = rktest::read_file(path);
        // The four header lines are as long as an image row, so width 400 with 9 rows gives 400 *
        // 13 = 5200 bytes.
        ASSERT_EQ(b.size(), static_cast<size_t>(width) * (4 + 9));
        // Three right-aligned fields lie side by side here: height in 6 bytes, width in 6, plane
        // code in 3.
        EXPECT_EQ(std::string(b.begin() + 144, b.begin() + 159), "     9" + num(width, 6) + "  1");
        EXPECT_EQ(std::string(b.begin() + 171, b.begin() + 195), "        1.50000000000000");
        // Columns from 400 on carry no fields and must be blanks in the four header lines. At
        // width 400 the inner loop has nothing to check.
        for (int k = 0; k < 4; ++k)
            for (int x = 400; x < width; ++x) EXPECT_EQ(b[static_cast<size_t>(k) * width + x], ' ');
        EXPECT_EQ(read_image(path), im);
        EXPECT_EQ(angle_of(b), 1.5);
    }
}

// A calling program's decimal-comma locale changes neither the angle
// written into the header nor the value read back from it.
TEST(UsgsFile, HeaderNumbersKeepTheirPointUnderADecimalCommaLocale) {
    TempDir dir;
    const std::string path = dir.file("de.usg");
    const Image im = make_image(400, 3, 1, 256, 7);
    // Declared ahead of the write and living to the end of the test, so the angle is both
    // formatted and parsed while the locale is in force.
    quandor::test::DecimalCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no German locale is installed";
    ASSERT_TRUE(write_image(path, 16, 2, im, [](RFILE *w) {
        double a = 1.5;
        EXPECT_EQ(rkl_set_hdr_data(w, 29, &a), 0);
    }));
    const Bytes b = rktest::read_file(path);
    // Guards the range below, which reads up to byte 195.
    ASSERT_GE(b.size(), size_t{195});
    EXPECT_EQ(std::string(b.begin() + 171, b.begin() + 195), "        1.50000000000000");
    EXPECT_EQ(angle_of(b), 1.5);
}

TEST(UsgsFile, ValuesThatDoNotFitAreRefused) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("bad.usg").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 16), 0);
    // One value lies below zero, one just above 2 pi (about 6.283), and one is far out of range.
    for (double a : {-0.1, 6.3, 1e30}) {
        EXPECT_NE(rkl_set_hdr_data(w, 29, &a), 0) << a;
        EXPECT_EQ(rkl_int_error, RKL_BADVALUE);
    }
    // Seven digits do not fit the six-byte width field.
    int v = 1000000;
    EXPECT_NE(rkl_set_hdr_data(w, 1, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_BADVALUE);
    v = 7;
    EXPECT_NE(rkl_set_hdr_data(w, 3, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
    // A header line is only as long as a row, so the width limits the room for header fields. 399
    // is one byte short of the smallest width the other tests write, and the refusal is expected
    // when the header is written.
    v = 399;
    rkl_set_hdr_data(w, 1, &v);
    v = 2;
    rkl_set_hdr_data(w, 2, &v);
    EXPECT_NE(rkl_write_header(w), 0);
    EXPECT_EQ(rkl_int_error, RKL_HDRFULL);
    rkl_close(w);
}

// Lines written without a header call land behind the header.
TEST(UsgsFile, HeaderGoesBeforeTheFirstLine) {
    TempDir dir;
    const std::string path = dir.file("nohdr.usg");
    const Image im = make_image(450, 4, 1, 256, 3);
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 16), 0);
    int v = 450;
    rkl_set_hdr_data(w, 1, &v);
    v = 4;
    rkl_set_hdr_data(w, 2, &v);
    for (int y = 0; y < 4; ++y) ASSERT_EQ(rkl_put_line(w, const_cast<unsigned char *>(&im.px[y * 450])), 0);
    // The height is 4, so a fifth line is refused. The comparison at the end also shows that the
    // refused line did not disturb the four already written.
    EXPECT_NE(rkl_put_line(w, const_cast<unsigned char *>(im.px.data())), 0);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    rkl_close(w);
    EXPECT_EQ(read_image(path), im);
}

TEST(UsgsFile, ThreePlanesAndHeaderValues) {
    const Image im = make_image(420, 30, 3, 256, 5);
    MemImage mem(make_file(im, 5));
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    int dtype = 0;
    rkl_get_hdr_data(h, 3, &dtype);
    EXPECT_EQ(dtype, 28);
    int res = 0;
    rkl_get_hdr_data(h, 8, &res);
    EXPECT_EQ(res, 300);
    double m[16];
    // The file holds 2.000D+00 and 4.5000000000D+5, so the reader has to take D as a power-of-ten
    // exponent; -3.25 and 125.0 come from fields without one.
    rkl_get_hdr_data(h, 4, m);
    EXPECT_DOUBLE_EQ(m[0], 2.0);
    EXPECT_DOUBLE_EQ(m[3], 450000.0);
    EXPECT_DOUBLE_EQ(m[5], -3.25);
    EXPECT_DOUBLE_EQ(m[7], 125.0);
    EXPECT_DOUBLE_EQ(m[15], 1.0);
    std::vector<unsigned char> r(420), g(420), b(420);
    // The order jumps forward, back to the first line, to the last line and back again. The planes
    // follow one another in the file, so a seek has to position red, green and blue together.
    for (int line : {10, 0, 29, 11}) {
        ASSERT_EQ(rkl_seek(h, line), 0);
        ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0) << line;
        for (int x = 0; x < 420; ++x) {
            ASSERT_EQ(r[x], im.at(0, x, line));
            ASSERT_EQ(g[x], im.at(1, x, line));
            ASSERT_EQ(b[x], im.at(2, x, line));
        }
    }
    // A run line that does not fit: the retry reads the same line.
    ASSERT_EQ(rkl_seek(h, 7), 0);
    // The worst case is one four-byte run for each pel, 420 * 4 bytes, plus some spare room.
    std::vector<unsigned char> runs(420 * 4 + 16);
    // The size is the buffer's capacity on the way in and the bytes used on the way out, so it
    // must be set again before the retry.
    int size = 8;
    EXPECT_NE(rkl_get_rle_line(h, runs.data(), &size), 0);
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    size = static_cast<int>(runs.size());
    ASSERT_EQ(rkl_get_rle_line(h, runs.data(), &size), 0);
    int x = 0;
    // A run is red, green, blue and a one-byte count. A count cannot exceed 255, so this 420-pel
    // line takes at least two runs.
    for (int i = 0; i + 3 < size; i += 4) {
        for (int k = 0; k < runs[i + 3]; ++k, ++x) {
            ASSERT_EQ(runs[i], im.at(0, x, 7));
            ASSERT_EQ(runs[i + 1], im.at(1, x, 7));
            ASSERT_EQ(runs[i + 2], im.at(2, x, 7));
        }
    }
    // The counts must add up to the full width; a short line would pass the pel checks above.
    EXPECT_EQ(x, 420);
    rkl_close(h);
}

// Every failing read or open inside the three-plane open: no handle is
// handed out that could not read its green and blue planes.
TEST(UsgsFile, PlaneStreamFailuresFailTheOpen) {
    namespace fail = quandor::sys::fail;
    TempDir dir;
    const std::string path = dir.file("rgb.usg");
    const Image im = make_image(400, 5, 3, 256, 6);
    rktest::write_file(path, make_file(im, 5));
    bool refused = false;
    // The failure point moves one read further each round. Once n exceeds the reads an open makes,
    // the open succeeds and the line check below applies.
    for (long long n = 1; n < 40; ++n) {
        fail::arm(fail::Plan::io_call(fail::kRead, n));
        RFILE *h = rkl_open_r(path.c_str());
        // Saved at once, before later calls can change the shared error word.
        const int word = rkl_int_error;
        // Disarmed before any line is read, so a failing line below cannot be blamed on the
        // injected fault.
        fail::disarm();
        if (h == nullptr) {
            refused = true;
            EXPECT_NE(word, 0) << n;
            continue;
        }
        if (rkl_get_stat(h, nullptr), h != nullptr) {
            int dtype = 0;
            rkl_get_hdr_data(h, 3, &dtype);
            // A handle that reports another data type makes no promise about three planes, so its
            // lines are not tested.
            if (dtype == 28) {
                std::vector<unsigned char> r(400), g(400), b(400);
                EXPECT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0) << n;
            }
        }
        rkl_close(h);
    }
    // Without this the test would pass even if no injected failure ever reached an open.
    EXPECT_TRUE(refused);
}

TEST(UsgsFile, HostileHeaders) {
    const Image im = make_image(400, 6, 1, 256, 2);
    const Bytes good = make_file(im, 1);
    // The opens flag means recognised as standard 16, not merely a non-null handle; lines_fail
    // means at least one of the lines tried fails.
    struct Case {
        const char *label;
        std::function<void(Bytes &)> edit;
        bool opens, lines_fail;
    };
    const Case cases[] = {
        {"height beyond the file", [](Bytes &b) { field(b, 144, "999999"); }, true, true},
        {"width beyond the file", [](Bytes &b) { field(b, 150, "   401"); }, false, false},
        {"compressed", [](Bytes &b) { field(b, 159, "  1"); }, true, true},
        {"plane code 3", [](Bytes &b) { field(b, 156, "  3"); }, true, true},
        {"truncated lines", [](Bytes &b) { b.erase(b.end() - 100, b.end()); }, true, true},
    };
    for (const Case &c : cases) {
        Bytes b = good;
        c.edit(b);
        MemImage mem(b);
        RFILE *h = rkl_open_r(mem.name());
        int s = -1;
        if (h != nullptr) rkl_get_hdr_data(h, 500, &s);
        EXPECT_EQ(s == 16, c.opens) << c.label;
        if (h == nullptr) continue;
        if (s == 16) {
            std::vector<unsigned char> row(400);
            bool failed = false;
            int height = 0;
            rkl_get_hdr_data(h, 2, &height);
            // The read stands left of the || so that it still runs after an earlier failure. The
            // cap of 8 keeps the 999999-line case short, yet goes past the 6 rows present; in the
            // truncated case it is the sixth row, 100 bytes short, that fails.
            for (int y = 0; y < height && y < 8; ++y) failed = rkl_get_line(h, row.data()) != 0 || failed;
            EXPECT_EQ(failed, c.lines_fail) << c.label;
        }
        rkl_close(h);
    }
}

}  // namespace

}  // namespace usgs_format_test
