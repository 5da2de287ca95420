// PCX files: coder examples, round trips, run-length lines, random access,
// hostile headers and the end palette of new files.
#include "tests/rastkit/formats/format_test_util.h"
#include "rastkit/src/formats/pcx/pcx.h"

namespace pcx_format_test {

using namespace fmttest;
using rktest::MemImage;
using rktest::TempDir;

namespace {

// The limits are inclusive and the minimums stay 0, so xmax 99 means 100 pixels. 16-bit fields are
// stored low byte first. Whatever is not set here, such as the resolution, is zero.
Bytes header(int version, int bits, int planes, int xmax, int ymax, int bpl, int encoding = 1) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = static_cast<unsigned char>(version);
    b[2] = static_cast<unsigned char>(encoding);
    b[3] = static_cast<unsigned char>(bits);
    b[8] = static_cast<unsigned char>(xmax);
    b[9] = static_cast<unsigned char>(xmax >> 8);
    b[10] = static_cast<unsigned char>(ymax);
    b[11] = static_cast<unsigned char>(ymax >> 8);
    b[65] = static_cast<unsigned char>(planes);
    b[66] = static_cast<unsigned char>(bpl);
    b[67] = static_cast<unsigned char>(bpl >> 8);
    return b;
}

TEST(PcxCoder, CodedExamples) {
    struct Case {
        const char *label;
        Bytes in;
        int bpl;
        Bytes coded;
    };
    // A byte with its two top bits set would read as a count, so 200 and 0xC0 need a count of one,
    // 0xC1, in front. A run holds at most 63 bytes: 70 equal ones become 63 (0xFF) and 7 (0xC7).
    // Input shorter than bpl is filled up with zeros.
    const Case cases[] = {
        {"byte 200 alone", {200}, 2, {0xC1, 200, 0}},
        {"70 equal bytes", Bytes(70, 5), 70, {0xFF, 5, 0xC7, 5}},
        {"literal bytes", {1, 2, 3}, 4, {1, 2, 3, 0}},
        {"run then literal", {9, 9, 9, 0xC0}, 4, {0xC3, 9, 0xC1, 0xC0}},
    };
    for (const Case &c : cases) {
        // No byte codes to more than two, so twice the line length is enough; the returned length
        // then trims the buffer.
        Bytes out(c.bpl * 2 + 8);
        const size_t n = pcx_encode_plane(c.in.data(), static_cast<int>(c.in.size()), c.bpl, out.data());
        out.resize(n);
        EXPECT_EQ(out, c.coded) << c.label;
    }
}

// The data types used are 9 for packed bilevel, 29 for one byte per pixel and 27 for three bands;
// bands must match dtype. The label also becomes the test name.
struct RoundTrip {
    const char *label;
    int dtype;
    int width, height, bands, levels;
};

class PcxRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(PcxRoundTrip, ReadsBackWhatItWrote) {
    const RoundTrip &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("t.pcx");
    const Image im = make_image(c.width, c.height, c.bands, c.levels, 7);
    ASSERT_TRUE(write_image(path, 5, c.dtype, im));
    EXPECT_EQ(read_image(path), im) << c.label;
    // Random access: line 5 first gives the same pixels as in order.
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    // Falls back to the last line for short images, so the seek always stays inside the file.
    const int line = c.height > 5 ? 5 : c.height - 1;
    ASSERT_EQ(rkl_seek(h, line), 0);
    // The first buffer serves all layouts: packed bits, grey bytes, or the red plane of a colour
    // line.
    std::vector<unsigned char> a(c.width + 16), g(a.size()), b(a.size());
    if (c.bands == 3) ASSERT_EQ(rkl_get_rgb_line(h, a.data(), g.data(), b.data()), 0);
    else ASSERT_EQ(rkl_get_line(h, a.data()), 0);
    if (c.dtype == 9) {
        // The buffer is longer than a packed row, so only the bytes of the row are compared.
        EXPECT_EQ(std::vector<unsigned char>(a.begin(), a.begin() + pack_row(im, line).size()), pack_row(im, line));
    } else {
        // For 24-bit images this checks red; the full read above has already compared all three
        // bands.
        for (int x = 0; x < c.width; ++x) EXPECT_EQ(a[x], im.at(0, x, line)) << x;
    }
    rkl_close(h);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PcxRoundTrip,
                         testing::Values(RoundTrip{"bilevel", 9, 37, 9, 1, 2}, RoundTrip{"bilevel wide", 9, 200, 7, 1, 2},
                                         RoundTrip{"8-bit", 29, 64, 10, 1, 256},
                                         RoundTrip{"8-bit odd width", 29, 7, 8, 1, 256},
                                         RoundTrip{"24-bit", 27, 33, 12, 3, 256}),
                         [](const auto &info) {
                             std::string s = info.param.label;
                             // GoogleTest names allow letters, digits and underscores only, so
                             // "8-bit odd width" becomes 8_bit_odd_width.
                             for (char &ch : s) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return s;
                         });

TEST(PcxFile, OddWidthLinesHaveEvenBytesAndAPaddingZero) {
    TempDir dir;
    const std::string path = dir.file("odd.pcx");
    // Values below 0xC0 without repeats are stored as they are, which lets the test compare file
    // bytes directly.
    Image im{7, 1, 1, {1, 2, 3, 4, 5, 6, 7}};
    ASSERT_TRUE(write_image(path, 5, 29, im));
    const Bytes f = rktest::read_file(path);
    // Low byte of the bytes per line: 7 pixels are rounded up to the even number 8.
    EXPECT_EQ(f[66], 8);
    EXPECT_EQ(Bytes(f.begin() + 128, f.begin() + 136), (Bytes{1, 2, 3, 4, 5, 6, 7, 0}));
    // The end palette follows: 12 and 768 bytes.
    ASSERT_EQ(f.size(), 136u + 769u);
    EXPECT_EQ(f[136], 12);
}

TEST(PcxFile, ResolutionFromMicrometresOrDotsPerInch) {
    TempDir dir;
    // A positive value is the pixel pitch in micrometres: 25400 / 85 = 298.8, rounded to 299, and
    // 25400 / 254 = 100. A negative one is dots per inch with the sign turned.
    for (auto [value, dpi] : {std::pair{85, 299}, {-300, 300}, {254, 100}}) {
        const std::string path = dir.file("res.pcx");
        Image im = make_image(8, 2, 1, 2, 1);
        // The value is copied under a new name because a lambda cannot capture a structured
        // binding before C++20.
        ASSERT_TRUE(write_image(path, 5, 9, im, [v = value](RFILE *w) {
            int r = v;
            rkl_set_hdr_data(w, 8, &r);
        }));
        const Bytes f = rktest::read_file(path);
        // Horizontal and vertical resolution sit side by side, low byte first, and both get the
        // same value.
        EXPECT_EQ(f[12] | (f[13] << 8), dpi) << value;
        EXPECT_EQ(f[14] | (f[15] << 8), dpi) << value;
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr);
        int got = 0;
        rkl_get_hdr_data(h, 8, &got);
        // Reading reports dots per inch as a negative number, so the 85 that was written comes
        // back as -299.
        EXPECT_EQ(got, -dpi);
        rkl_close(h);
    }
}

TEST(PcxFile, RunLengthLines) {
    TempDir dir;
    const std::string path = dir.file("runs.pcx");
    Image im{10, 2, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}};
    ASSERT_TRUE(write_image(path, 5, 9, im));
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    uint16_t runs[16] = {};
    // In bytes, not entries: on entry the room in the buffer, on return what was used. It must be
    // set again before each call.
    int size = sizeof runs;
    ASSERT_EQ(rkl_get_rle_line(h, runs, &size), 0);
    // One run of 10 zeros fills the line, so a single 16-bit entry is enough.
    EXPECT_EQ(size, 2);
    EXPECT_EQ(runs[0], 10);
    size = sizeof runs;
    ASSERT_EQ(rkl_get_rle_line(h, runs, &size), 0);
    // Runs alternate and start with zeros: 3 zeros, 7 ones, then an empty run of zeros to close a
    // line that ends in ones.
    ASSERT_EQ(size, 6);
    EXPECT_EQ(runs[0], 3);
    EXPECT_EQ(runs[1], 7);
    EXPECT_EQ(runs[2], 0);
    rkl_close(h);
}

TEST(PcxFile, LongRunsSplitAt32767) {
    TempDir dir;
    const std::string path = dir.file("long.pcx");
    Image im{40000, 1, 1, std::vector<unsigned char>(40000, 1)};
    ASSERT_TRUE(write_image(path, 5, 9, im));
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    // Too small a buffer: the needed size comes back and the line stays.
    uint16_t runs[8] = {};
    // Room for two entries, while this line needs five.
    int size = 4;
    EXPECT_NE(rkl_get_rle_line(h, runs, &size), 0);
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    EXPECT_GT(size, 4);
    size = sizeof runs;
    ASSERT_EQ(rkl_get_rle_line(h, runs, &size), 0);
    // Five entries of two bytes. The line starts with ones, so the first run of zeros is empty;
    // 40000 is split into 32767 and 7233, and another empty run between them keeps the
    // alternation.
    ASSERT_EQ(size, 10);
    EXPECT_EQ(runs[0], 0);
    EXPECT_EQ(runs[1], 32767);
    EXPECT_EQ(runs[2], 0);
    EXPECT_EQ(runs[3], 40000 - 32767);
    EXPECT_EQ(runs[4], 0);
    rkl_close(h);
}

TEST(PcxFile, RunLengthLinesWritten) {
    TempDir dir;
    const std::string path = dir.file("putruns.pcx");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 5), 0);
    int v = 10;
    rkl_set_hdr_data(w, 1, &v);
    v = 1;
    rkl_set_hdr_data(w, 2, &v);
    v = 9;
    rkl_set_hdr_data(w, 3, &v);
    // The header values must be set before this call, and the header written before the first run
    // line.
    ASSERT_EQ(rkl_write_header(w), 0);
    uint16_t runs[3] = {3, 7, 0};
    // Here the count is in entries, whereas the reading call takes and returns bytes.
    int count = 3;
    ASSERT_EQ(rkl_put_rle_line(w, runs, &count), 0);
    rkl_close(w);
    const Image im = read_image(path);
    EXPECT_EQ(im.px, (std::vector<unsigned char>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(PcxFile, EndPaletteOfANewFileIsAppendedWhateverTheData) {
    // Before the fix, a data byte 12 at 769 bytes before the end made close
    // overwrite the image with the palette.
    TempDir dir;
    const std::string path = dir.file("twelve.pcx");
    Image im{1000, 1, 1, std::vector<unsigned char>(1000)};
    // Neighbours differ and stay below 0xC0, so each pixel is one coded byte. Before the palette
    // the file has 1128 bytes; 769 from its end is offset 359, which is pixel 231, an odd one and
    // therefore 12.
    for (int x = 0; x < 1000; ++x) im.px[x] = x % 2 ? 12 : 11;
    ASSERT_TRUE(write_image(path, 5, 29, im));
    EXPECT_EQ(rktest::read_file(path).size(), 128u + 1000u + 769u);
    EXPECT_EQ(read_image(path), im);
}

TEST(PcxFile, PaletteReadBack) {
    TempDir dir;
    const std::string path = dir.file("pal.pcx");
    // Index, red, green and blue per entry. The file keeps 8 bits per colour, so the low bytes
    // must be zero for the table to come back equal.
    std::vector<uint16_t> vlt(256 * 4);
    for (int i = 0; i < 256; ++i) {
        vlt[4 * i] = static_cast<uint16_t>(i);
        vlt[4 * i + 1] = static_cast<uint16_t>(i << 8);
        vlt[4 * i + 2] = static_cast<uint16_t>((255 - i) << 8);
        vlt[4 * i + 3] = static_cast<uint16_t>((i / 2) << 8);
    }
    const Image im = make_image(16, 4, 1, 256, 3);
    ASSERT_TRUE(write_image(path, 5, 29, im, [&](RFILE *w) {
        int n = 256;
        rkl_set_hdr_data(w, 6, &n);
        rkl_put_vlt(w, vlt.data());
    }));
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    int entries = 0;
    rkl_get_hdr_data(h, 6, &entries);
    EXPECT_EQ(entries, 256);
    std::vector<uint16_t> got(256 * 4);
    ASSERT_EQ(rkl_get_vlt(h, got.data()), 0);
    EXPECT_EQ(got, vlt);
    // Reads through the palette, so the result holds colours: red equals the index and green is
    // 255 minus it, as the table above defines.
    const Image rgb = read_lines(h, true);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(rgb.at(0, x, 0), im.at(0, x, 0));
        EXPECT_EQ(rgb.at(1, x, 0), 255 - im.at(0, x, 0));
    }
    rkl_close(h);
}

struct Hostile {
    const char *label;
    Bytes file;
    // The value rkl_int_error must hold after the refused open.
    int word;
};

// Takes the header by value, so the caller's copy stays unchanged, and appends n bytes of v as
// image data.
Bytes with_data(Bytes head, size_t n, unsigned char v = 0) {
    head.insert(head.end(), n, v);
    return head;
}

TEST(PcxFile, HostileHeadersAreRefused) {
    // Each header breaks one rule: 100 pixels of 8 bits cannot fit in 10 bytes per line, 65536
    // lines cannot come from 100 bytes, and 2 or 0 planes are no supported layout. Damaged headers
    // give the read error, odd layouts the unsupported one.
    const Hostile cases[] = {
        {"xmax below xmin", [] {
             Bytes b = header(5, 8, 1, 0, 0, 4);
             b[4] = 10;  // xmin 10, xmax 0
             return with_data(b, 64);
         }(), RKL_READFAIL},
        {"too few bytes per line", with_data(header(5, 8, 1, 99, 0, 10), 200), RKL_READFAIL},
        {"65536 lines in a small file", with_data(header(5, 8, 1, 3, 0xFFFF, 4), 100), RKL_READFAIL},
        {"two planes", with_data(header(5, 8, 2, 3, 0, 4), 100), RKL_UNSUP_PCX},
        {"no planes", with_data(header(5, 8, 0, 3, 0, 4), 100), RKL_UNSUP_PCX},
        {"short header", Bytes{10, 5, 1, 8, 0, 0}, RKL_READFAIL},
    };
    for (const Hostile &c : cases) {
        MemImage mem(c.file);
        // Cleared for each case, so that the word checked below comes from this open and not from
        // the one before.
        rkl_int_error = 0;
        EXPECT_EQ(rkl_open_r(mem.name()), nullptr) << c.label;
        EXPECT_EQ(rkl_int_error, c.word) << c.label;
    }
}

TEST(PcxFile, TruncatedDataFailsTheLine) {
    Bytes b = header(5, 8, 1, 63, 3, 64);
    b.push_back(0xFF);
    b.push_back(1);  // 63 bytes of line 0, then the file ends
    b.insert(b.end(), 10, 0);
    MemImage mem(b);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> line(64);
    EXPECT_EQ(rkl_get_line(h, line.data()), 0);
    EXPECT_NE(rkl_get_line(h, line.data()), 0);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
    rkl_close(h);
}

TEST(PcxFile, FourPlaneBilevelOpensButLinesAreRefused) {
    // 16 pixels by 2 lines with 4 planes of 2 bytes need 16 bytes, and 64 follow. The refusal
    // below is therefore about the layout, not about missing data.
    MemImage mem(with_data(header(5, 1, 4, 15, 1, 2), 64, 0x01));
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    int dtype = 0;
    rkl_get_hdr_data(h, 3, &dtype);
    // The open reports the colour type, so the line has to be asked for with the three-plane call.
    EXPECT_EQ(dtype, 27);
    std::vector<unsigned char> r(32), g(32), b(32);
    EXPECT_NE(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_PCX);
    rkl_close(h);
}

}  // namespace

}  // namespace pcx_format_test
