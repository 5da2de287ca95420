// Symbol (font) rasters: the file layout written, cells with offsets read,
// round trips of several characters, size limits and hostile files.
#include "tests/rastkit/formats/format_test_util.h"

namespace sym_format_test {

using namespace fmttest;
using rktest::MemImage;
using rktest::TempDir;

namespace {

// Checks the symbol format from both sides: fonts written through raster handles are inspected
// byte by byte and read back, and fonts built by hand in memory are opened to test the reader.
// Writing follows a fixed order, with the standard first, then the number of characters, then for
// each character its selection, its sizes and its rows. The byte positions used throughout are a
// code table at 12, a directory of 8-byte entries at 268, and the bitmaps after it. Refusals are
// checked twice, by the failed call and by the code left in rkl_int_error.
uint32_t le32(const Bytes &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The size is kept beside the pixels because write_font sets it as header items before it packs
// any row.
struct Glyph {
    int width, height;
    Image im;
};

// Writes the glyphs as characters 0..n-1; true when every call succeeded.
bool write_font(const std::string &path, const std::vector<Glyph> &glyphs) {
    RFILE *w = rkl_open_w(path.c_str());
    if (w == nullptr) return false;
    bool ok = rkl_select_standard(w, 10) == 0;
    int n = static_cast<int>(glyphs.size());
    // The count goes in before any selection, because an index at or above the count is refused
    // with RKL_NOIMAGE.
    ok = ok && rkl_set_hdr_data(w, 402, &n) == 0;
    // Once ok turns false the remaining calls are skipped, but control still reaches the close
    // below.
    for (int k = 0; k < n && ok; ++k) {
        ok = rkl_set_active_image(w, k) == 0;
        int v = glyphs[k].width;
        ok = ok && rkl_set_hdr_data(w, 1, &v) == 0;
        v = glyphs[k].height;
        ok = ok && rkl_set_hdr_data(w, 2, &v) == 0;
        v = 1;
        ok = ok && rkl_set_hdr_data(w, 3, &v) == 0;
        for (int y = 0; y < glyphs[k].height && ok; ++y) {
            auto row = pack_row(glyphs[k].im, y);
            ok = rkl_put_line(w, row.data()) == 0;
        }
    }
    rkl_close(w);
    // The error code is looked at after the close, so an error recorded while closing also counts
    // as failure.
    return ok && rkl_int_error == 0;
}

// EXPECT is used because ASSERT cannot return from a function that yields a value; a failed
// selection is recorded and the read still runs.
Image read_char(RFILE *h, int k) {
    EXPECT_EQ(rkl_set_active_image(h, k), 0);
    return read_lines(h);
}

TEST(SymFile, WrittenLayoutPlacesBitmapsAtEvenOffsets) {
    TempDir dir;
    const std::string path = dir.file("three.sym");
    std::vector<Glyph> g = {{9, 9, make_image(9, 9, 1, 2, 1)},
                            {8, 8, make_image(8, 8, 1, 2, 2)},
                            {5, 5, make_image(5, 5, 1, 2, 3)}};
    ASSERT_TRUE(write_font(path, g));
    const Bytes b = rktest::read_file(path);
    // Guards the indexing below: 268 bytes of header and table plus three directory entries must
    // exist.
    ASSERT_GE(b.size(), 268u + 24u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FONT");
    // The length leaves out the tag and itself: the file has 323 bytes, so 315 is stored.
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    // This offset counts from byte 8: 8 + 284 = 292, the first byte after the three directory
    // entries.
    EXPECT_EQ(le32(b, 8), 260u + 8 * 3);
    // Character k sits at code k and stores k + 1, so that 0 can mean a code without a character.
    EXPECT_EQ(b[12 + 0], 1);
    EXPECT_EQ(b[12 + 1], 2);
    EXPECT_EQ(b[12 + 2], 3);
    EXPECT_EQ(b[12 + 3], 0);
    // Offsets count from the bitmap area. Nine rows of 9 pixels take 2 bytes each, giving 18;
    // eight rows of one byte bring the third to 26.
    const int offsets[] = {0, 18, 26};
    for (int k = 0; k < 3; ++k) {
        const size_t e = 268 + 8 * k;
        // An entry holds a 16-bit offset, the bitmap's width and height, its x and y within the
        // cell, and the cell's width and height. Written characters fill their cell, so both sizes
        // agree and the position is 0.
        EXPECT_EQ(b[e] | b[e + 1] << 8, offsets[k]) << k;
        EXPECT_EQ(b[e + 2], g[k].width);
        EXPECT_EQ(b[e + 3], g[k].height);
        EXPECT_EQ(b[e + 4], 0);
        EXPECT_EQ(b[e + 5], 0);
        EXPECT_EQ(b[e + 6], g[k].width);
        EXPECT_EQ(b[e + 7], g[k].height);
    }
    // Bits least significant first: the first row of character 0.
    unsigned char first = 0;
    for (int x = 0; x < 8; ++x) first |= static_cast<unsigned char>(g[0].im.at(0, x, 0) << x);
    EXPECT_EQ(b[268 + 24], first);
    EXPECT_EQ(b.size(), 268u + 24u + 26u + 5u);

    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    int images = 0;
    rkl_get_hdr_data(h, 402, &images);
    EXPECT_EQ(images, 3);
    // Reading backwards shows that selecting a character finds its bitmap without relying on file
    // order.
    for (int k = 2; k >= 0; --k) EXPECT_EQ(read_char(h, k), g[k].im) << k;
    rkl_close(h);
}

// A character placed inside a larger cell with offsets, built by hand.
TEST(SymFile, CellWithOffsetsReadsBlankBorders) {
    // One directory entry and 12 rows of 10 pixels, each row rounded up to 2 bytes.
    Bytes b(268 + 8 + 2 * 12, 0);
    std::memcpy(b.data(), "FONT", 4);
    put32(b, 4, static_cast<uint32_t>(b.size() - 8));
    put32(b, 8, 260 + 8);
    b[12 + 'A'] = 1;
    // A 10 x 12 bitmap at offset 0, placed at x 3, y 4 in a cell of 16 x 20.
    const unsigned char entry[8] = {0, 0, 10, 12, 3, 4, 16, 20};
    std::memcpy(b.data() + 268, entry, 8);
    for (int r = 0; r < 12; ++r) {
        b[276 + 2 * r] = static_cast<unsigned char>(0x55 ^ r);
        // Only the two low bits belong to the bitmap, as pixels 8 and 9 of the row.
        b[276 + 2 * r + 1] = static_cast<unsigned char>(r & 3);
    }
    MemImage mem(b);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    const Image im = read_lines(h);
    rkl_close(h);
    ASSERT_EQ(im.width, 16);
    ASSERT_EQ(im.height, 20);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 16; ++x) {
            int expect = 0;
            // The bitmap covers x 3 to 12 and y 4 to 15. Pixel (11, 5) becomes i = 8, r = 1, which
            // is bit 0 of the row's second byte.
            if (y >= 4 && y < 16 && x >= 3 && x < 13) {
                const int i = x - 3, r = y - 4;
                expect = (b[276 + 2 * r + i / 8] >> (i % 8)) & 1;
            }
            EXPECT_EQ(im.at(0, x, y), expect) << x << "," << y;
        }
    }
}

// The stored values 9, 1 and 250 are neither consecutive nor in code order, yet three non-zero
// bytes must give three characters. The length at byte 4 stays 0, and the file must still open.
TEST(SymFile, CountComesFromNonZeroCodes) {
    Bytes b(268 + 3 * 8 + 8, 0);
    std::memcpy(b.data(), "FONT", 4);
    put32(b, 8, 260 + 24);
    b[12 + 200] = 9;
    b[12 + 7] = 1;
    b[12 + 100] = 250;
    for (int k = 0; k < 3; ++k) {
        b[268 + 8 * k + 2] = 8;
        b[268 + 8 * k + 3] = 1;
        // Cell widths 8, 9 and 10 tell the entries apart, so width 10 proves that index 2 reads
        // the third entry.
        b[268 + 8 * k + 6] = static_cast<unsigned char>(8 + k);
        b[268 + 8 * k + 7] = 1;
    }
    MemImage mem(b);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr);
    int images = 0;
    rkl_get_hdr_data(h, 402, &images);
    EXPECT_EQ(images, 3);
    EXPECT_EQ(rkl_set_active_image(h, 2), 0);
    int w = 0;
    rkl_get_hdr_data(h, 1, &w);
    EXPECT_EQ(w, 10);
    EXPECT_NE(rkl_set_active_image(h, 3), 0);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    rkl_close(h);
}

// Cell sizes are stored in single bytes, so 255 is the largest. The limit must hold both for
// single header items and for a whole stat record.
TEST(SymFile, SizeLimits) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("limits.sym").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 10), 0);
    int v = 255;
    EXPECT_EQ(rkl_set_hdr_data(w, 1, &v), 0);
    v = 256;
    EXPECT_NE(rkl_set_hdr_data(w, 1, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_BADSIZE);
    v = 2;
    EXPECT_NE(rkl_set_hdr_data(w, 3, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
    RasterStat st{};
    rkl_get_stat(w, &st);
    st.xsize = 255;
    st.ysize = 255;
    st.dtype = 1;
    EXPECT_EQ(rkl_set_stat(w, &st), 0);
    st.ysize = 256;
    EXPECT_NE(rkl_set_stat(w, &st), 0);
    EXPECT_EQ(rkl_int_error, RKL_BADSIZE);
    // Code 255 would need a table byte of 256: 255 characters at most.
    v = 256;
    EXPECT_NE(rkl_set_hdr_data(w, 402, &v), 0);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    v = 255;
    EXPECT_EQ(rkl_set_hdr_data(w, 402, &v), 0);
    // With 255 characters the last index is 254.
    EXPECT_EQ(rkl_set_active_image(w, 254), 0);
    EXPECT_NE(rkl_set_active_image(w, 255), 0);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    rkl_close(w);
}

// Rows past the cell would overwrite the next character.
TEST(SymFile, RowsPastTheCellAreRefused) {
    TempDir dir;
    const std::string path = dir.file("past.sym");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_select_standard(w, 10), 0);
    int v = 2;
    rkl_set_hdr_data(w, 402, &v);
    v = 8;
    rkl_set_hdr_data(w, 1, &v);
    v = 2;
    rkl_set_hdr_data(w, 2, &v);
    // The first eight pixels of a packed row lie in its second byte, so this row reads back as
    // ones.
    unsigned char row[2] = {0, 0xFF};
    EXPECT_EQ(rkl_put_line(w, row), 0);
    EXPECT_EQ(rkl_put_line(w, row), 0);
    // The cell has two rows, so the third is refused.
    EXPECT_NE(rkl_put_line(w, row), 0);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    ASSERT_EQ(rkl_set_active_image(w, 1), 0);
    unsigned char zero[2] = {0, 0};
    EXPECT_EQ(rkl_put_line(w, zero), 0);
    EXPECT_EQ(rkl_put_line(w, zero), 0);
    rkl_close(w);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    Image a = read_char(h, 0);
    for (unsigned char p : a.px) EXPECT_EQ(p, 1);
    Image b = read_char(h, 1);
    for (unsigned char p : b.px) EXPECT_EQ(p, 0);
    rkl_close(h);
}

TEST(SymFile, HostileFilesAreRefusedOrReadSafely) {
    TempDir dir;
    const std::string path = dir.file("good.sym");
    ASSERT_TRUE(write_font(path, {{12, 6, make_image(12, 6, 1, 2, 9)}, {7, 3, make_image(7, 3, 1, 2, 4)}}));
    const Bytes good = rktest::read_file(path);
    struct Case {
        const char *label;
        std::function<void(Bytes &)> edit;
        // Some damage only shows when lines are read, so a case states separately whether the open
        // succeeds and which error the lines give.
        bool opens;
        uint32_t line_error;
    };
    // The edits hit character 0, whose cell is 12 x 6. A bitmap 16 wide at x 5 would reach column
    // 21, yet its lines must read without error.
    const Case cases[] = {
        {"truncated table", [](Bytes &b) { b.resize(100); }, false, 0},
        {"truncated directory", [](Bytes &b) { b.resize(270); }, false, 0},
        {"no characters", [](Bytes &b) { std::memset(b.data() + 12, 0, 256); }, false, 0},
        {"bitmap past the end", [](Bytes &b) { b[268] = 0xF0; b[269] = 0xFF; }, true, RKL_READFAIL},
        {"bitmap wider than its cell", [](Bytes &b) { b[270] = 16; b[272] = 5; }, true, 0},
        {"area offset past the end", [](Bytes &b) { put32(b, 8, 0xFFFFFFF0u); }, true, RKL_READFAIL},
    };
    for (const Case &c : cases) {
        Bytes b = good;
        c.edit(b);
        MemImage mem(b);
        RFILE *h = rkl_open_r(mem.name());
        EXPECT_EQ(h != nullptr, c.opens) << c.label;
        if (h == nullptr) {
            EXPECT_NE(rkl_int_error, 0) << c.label;
            continue;
        }
        std::vector<unsigned char> row(64);
        uint32_t seen = 0;
        for (int y = 0; y < 6; ++y) {
            // Keeps the first error only and goes on, so lines after a failure are exercised too.
            if (rkl_get_line(h, row.data()) != 0 && seen == 0) seen = static_cast<uint32_t>(rkl_int_error);
        }
        EXPECT_EQ(seen, c.line_error) << c.label;
        rkl_close(h);
    }
}

}  // namespace

}  // namespace sym_format_test
