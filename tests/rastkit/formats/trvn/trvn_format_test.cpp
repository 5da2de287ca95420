// TRVN bytes against the format tables: files built by hand are read,
// files the writer makes are compared byte for byte, hostile headers are
// refused with error words, and the mended faults stay mended.
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

#include <cmath>
#include <memory>

namespace trvn_format_test {

using namespace rktest;
using namespace trvntest;

namespace {

// Opens a memory image; the image must outlive the handle.
RFILE *open_mem(MemImage &m) { return rkl_open_r(m.name()); }

// Writes an image through the exports; `fill` puts the lines.
template <class Fill>
Bytes write_image(int dtype, int x, int y, bool scan, Fill &&fill) {
    // The directory belongs to this call, so the file is read back whole before it goes away. The
    // size, type and scan-line flag are set before `fill` puts a line, and the handle is closed
    // before the file is read.
    TempDir dir;
    const std::string path = dir.file("w.trv");
    RFILE *w = rkl_open_w(path.c_str());
    EXPECT_NE(w, nullptr);
    if (w == nullptr) return {};
    int v = x;
    rkl_set_hdr_data(w, 1, &v);
    v = y;
    rkl_set_hdr_data(w, 2, &v);
    v = dtype;
    EXPECT_EQ(rkl_set_hdr_data(w, 3, &v), 0);
    v = scan ? 1 : 0;
    rkl_set_hdr_data(w, 19, &v);
    fill(w);
    rkl_close(w);
    return read_file(path);
}

// The default fits a header of two 512-byte blocks. A file with a type 1 colour table has 1536
// header bytes and needs the second argument.
Bytes data_of(const Bytes &file, size_t header = 1024) { return Bytes(file.begin() + static_cast<long>(header), file.end()); }

// Stores each word low byte first, so 0x0201 becomes the bytes 01 02.
Bytes words(const std::vector<uint16_t> &w) {
    Bytes b;
    for (uint16_t v : w) add16(b, v);
    return b;
}

// ---- detection and header validation --------------------------------------------

TEST(TrvnHeader, DetectionFollowsTheFirstFourBytes) {
    // 08 09 FE 01: detected (and valid); FE FF at offset 2 is not TRVN.
    Bytes ok = cat(header(2, 4, 1), Bytes(4, 7));
    MemImage good(ok);
    RFILE *h = open_mem(good);
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    // Starts at -1, a value the check below rejects, so a query that leaves the variable alone
    // fails the test.
    int std_ = -1;
    rkl_get_hdr_data(h, 500, &std_);
    EXPECT_EQ(std_, 0);
    rkl_close(h);

    Bytes bad = ok;
    le16(bad, 2, 0xFFFE);
    MemImage m(bad);
    EXPECT_EQ(rkl_open_r(m.name()), nullptr);
}

TEST(TrvnHeader, WriterHeaderMatchesTheTable) {
    // Two lines of three bytes give 6 data bytes after the header, and the fields are checked at
    // their fixed offsets in the raw file, without going through the reader.
    const Bytes f = write_image(2, 3, 2, false, [](RFILE *w) {
        unsigned char line[3] = {1, 2, 3};
        rkl_put_line(w, line);
        rkl_put_line(w, line);
    });
    ASSERT_EQ(f.size(), 1024u + 6u);
    EXPECT_EQ(rd16(f, 0), 0x0908u);
    // Counts the 16-bit words after the first two: 2 * (510 + 2) = 1024 header bytes. In the same
    // way 254 means 512 and 766 means 1536.
    EXPECT_EQ(rd16(f, 2), 510u);
    EXPECT_EQ(rd16(f, 4), 2u);
    EXPECT_EQ(rd16(f, 6), 0u);  // app_type
    EXPECT_EQ(rd32(f, 184), 3u);
    EXPECT_EQ(rd32(f, 188), 2u);
    EXPECT_EQ(f[194], 4);
    EXPECT_EQ(f[195], 0);
    EXPECT_EQ(f[511], 3);
    EXPECT_EQ(data_of(f), (Bytes{1, 2, 3, 1, 2, 3}));
}

TEST(TrvnHeader, OneBlockHeaderHasNoSecondBlock) {
    // words_to_follow 254: data at 512; bytes 512.. are data, not block 2.
    Bytes f = header(2, 4, 1, false, 254);
    f = cat(f, Bytes{9, 8, 7, 6});
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    // Starts at 0 so that the expected 1.0 must come from the reader. With no second block in the
    // file, the value cannot be taken from bytes past 512, which are pixels here.
    double aspect = 0;
    rkl_get_hdr_data(h, 26, &aspect);
    EXPECT_EQ(aspect, 1.0);
    int vt = -1;
    rkl_get_hdr_data(h, 5, &vt);
    EXPECT_EQ(vt, 0);
    unsigned char line[4] = {};
    ASSERT_EQ(rkl_get_line(h, line), 0);
    EXPECT_EQ(Bytes(line, line + 4), (Bytes{9, 8, 7, 6}));
    rkl_close(h);
}

TEST(TrvnHeader, LegacyHeaderOfTypeZeroIsAccepted) {
    for (int app : {2, 3}) {
        Bytes f = cat(header(3, 2, 1), Bytes(4, 1));
        // Clears the first word but leaves the second at 510, so the header differs from a normal
        // one in its type word and then in the application type at offset 6. Type 0 passes with
        // application 2 and is refused with 3.
        le16(f, 0, 0);
        le16(f, 6, static_cast<uint32_t>(app));
        MemImage m(f);
        RFILE *h = open_mem(m);
        if (app == 2) {
            ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
            rkl_close(h);
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(rkl_int_error, RKL_READFAIL);
        }
    }
}

TEST(TrvnHeader, ShortFileWithAValidHeaderOpens) {
    Bytes f = header(2, 8, 1);
    // Leaves the first 512-byte block whole, 88 bytes of the second and no pixels at all. Opening
    // must still succeed; no line is read.
    f.resize(600);  // short header read
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    rkl_close(h);
}

TEST(TrvnHeader, ColourTableOfTypeOneMakesA1536ByteHeader) {
    TempDir dir;
    const std::string path = dir.file("v.trv");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    int v = 2;
    rkl_set_hdr_data(w, 1, &v);
    v = 1;
    rkl_set_hdr_data(w, 2, &v);
    // v is still 1 from the height, which makes this colour table type 1.
    rkl_set_hdr_data(w, 5, &v);  // vlt_type 1
    std::vector<uint16_t> table(256 * 4);  // {slot, red, green, blue}, 8 bits in the high byte
    for (int i = 0; i < 256; ++i) {
        table[4 * i] = static_cast<uint16_t>(i);
        for (int c = 1; c < 4; ++c) table[4 * i + c] = static_cast<uint16_t>(i << 8);
    }
    ASSERT_EQ(rkl_put_vlt(w, table.data()), 0);
    unsigned char line[2] = {5, 6};
    ASSERT_EQ(rkl_put_line(w, line), 0);
    rkl_close(w);
    const Bytes f = read_file(path);
    ASSERT_EQ(f.size(), 1536u + 2u);
    // 2 * (766 + 2) = 1536 bytes: the two usual blocks and 512 more, because a 768-byte table that
    // starts at 768 ends at 1536.
    EXPECT_EQ(rd16(f, 2), 766u);
    EXPECT_EQ(rd16(f, 532), 1u);
    // Three bytes for each slot, red first, so the red of slot 5 is at 768 + 15.
    EXPECT_EQ(f[768 + 3 * 5], 5);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    std::vector<uint16_t> back(256 * 4);
    ASSERT_EQ(rkl_get_vlt(h, back.data()), 0);
    // Equality holds because the table above has zero low bytes; type 1 keeps the high bytes
    // alone.
    EXPECT_EQ(back, table);
    unsigned char r[2], g[2], b[2];
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);  // expanded through the table
    // Pixel 1 has the value 6, and the red of slot 6 is 0x0600, whose high byte comes back.
    EXPECT_EQ(r[1], 6);
    rkl_close(h);
}

// The caller's entries name their slots: type 2 keeps them as given, full
// 16-bit intensities included; type 1 puts each entry's high bytes at its
// slot of the 768-byte table.
TEST(TrvnHeader, CallersEntriesNameTheirSlots) {
    // The slots are out of order (7, 2, 0) and the low bytes are not zero, so storing by position
    // instead of by slot, or dropping low bytes in type 2, would show.
    const uint16_t entries[3][4] = {{7, 0x1234, 0x5678, 0x9ABC}, {2, 0xFF01, 0x0080, 0x4000}, {0, 0x0100, 0x0200, 0x0300}};
    for (int type : {1, 2}) {
        std::vector<uint16_t> table(256 * 4);
        std::memcpy(table.data(), entries, sizeof entries);
        const Bytes f = write_image(2, 2, 1, false, [&](RFILE *w) {
            int v = type;
            rkl_set_hdr_data(w, 5, &v);
            // Id 6 is the number of entries. The buffer has room for 256, but the first 3 are the
            // ones that count.
            v = 3;
            rkl_set_hdr_data(w, 6, &v);
            ASSERT_EQ(rkl_put_vlt(w, table.data()), 0);
            unsigned char line[2] = {7, 2};
            ASSERT_EQ(rkl_put_line(w, line), 0);
        });
        if (type == 2) {
            // Three entries take 24 bytes, yet the file must reach 1024 + 512 = 1536: the table
            // area has room for at least 64 entries of 8 bytes.
            ASSERT_GE(f.size(), 1024u + 64u * 8u);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 4; ++k) EXPECT_EQ(rd16(f, 1024 + 8 * i + 2 * k), entries[i][k]) << i << " " << k;
        } else {
            ASSERT_GE(f.size(), 1536u);
            // Slot 7 starts at 768 + 7 * 3 = 768 + 21 and holds the high bytes of 0x1234, 0x5678
            // and 0x9ABC.
            EXPECT_EQ(Bytes(f.begin() + 768 + 21, f.begin() + 768 + 24), (Bytes{0x12, 0x56, 0x9A}));
            // The green 0x0080 becomes 0x00: the low byte is cut off, not rounded up.
            EXPECT_EQ(Bytes(f.begin() + 768 + 6, f.begin() + 768 + 9), (Bytes{0xFF, 0x00, 0x40}));
            EXPECT_EQ(Bytes(f.begin() + 768, f.begin() + 768 + 3), (Bytes{0x01, 0x02, 0x03}));
            // Slot 1 is named by no entry and stays black.
            EXPECT_EQ(Bytes(f.begin() + 768 + 3, f.begin() + 768 + 6), (Bytes{0, 0, 0}));
        }
        MemImage m(f);
        RFILE *h = open_mem(m);
        ASSERT_NE(h, nullptr);
        // The trailing () zeroes the array, so entries the call does not fill have a known value.
        std::unique_ptr<uint16_t[]> back(new uint16_t[256 * 4]());
        ASSERT_EQ(rkl_get_vlt(h, back.get()), 0);
        if (type == 2) {
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 4; ++k) EXPECT_EQ(back[4 * i + k], entries[i][k]);
        } else {
            // The stored byte returns in the high half with a zero low half, so 0x1234 reads back
            // as 0x1200.
            const uint16_t slot7[4] = {7, 0x1200, 0x5600, 0x9A00};
            for (int k = 0; k < 4; ++k) EXPECT_EQ(back[4 * 7 + k], slot7[k]);
            // A type 1 table comes back with all its slots numbered, including the last one, which
            // no entry named.
            EXPECT_EQ(back[4 * 255], 255);
        }
        rkl_close(h);
    }
}

TEST(TrvnHeader, ColourTableOfTypeTwoWithTooManyEntriesIsIgnored) {
    // The file does hold 600 entries of 8 bytes and 2 bytes after them, so the table is not merely
    // cut short; the count at 536 is what rules it out. The open succeeds, and asking for the
    // table returns 1.
    Bytes f = cat(header(2, 2, 1), Bytes(600 * 8 + 2, 0));
    le16(f, 532, 2);
    le32(f, 536, 600);
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    std::vector<uint16_t> t(256 * 4);
    EXPECT_EQ(rkl_get_vlt(h, t.data()), 1);
    rkl_close(h);
}

// ---- hostile headers: error words, never a crash ------------------------------------

struct Hostile {
    const char *name;
    Bytes file;
    // The value rkl_int_error must have after the refused open.
    int word;
};

// Takes the bytes by value and returns the patched copy, so the caller's base stays intact and
// calls can be nested to patch two fields, as the CCITT case does with type and width.
Bytes with(Bytes b, size_t at, uint32_t v, int width = 4) {
    if (width == 2) le16(b, at, v); else le32(b, at, v);
    return b;
}

// Offset 2 is the count of words to follow, 4 the data type, 184 the width and 188 the height. The
// negative cases rely on signed fields: 0x80FE is -32514 as a 16-bit value, and 0xFFFFFFF0 is -16
// as a 32-bit one.
std::vector<Hostile> hostile_headers() {
    // A valid image of 4 x 2 with all of its 8 data bytes, so a refusal comes from the patched
    // field and not from missing pixels.
    const Bytes base = cat(header(2, 4, 2), Bytes(8, 1));
    return {
        {"bad_data_type", with(base, 4, 11, 2), RKL_READFAIL},
        {"negative_words_to_follow", with(base, 2, 0x80FE, 2), RKL_READFAIL},
        {"negative_width", with(base, 184, 0xFFFFFFF0u), RKL_BADSIZE},
        {"zero_width", with(base, 184, 0), RKL_BADSIZE},
        {"huge_width", with(base, 184, 0x7FFFFFFF), RKL_BADSIZE},
        {"negative_height", with(base, 188, 0x80000000u), RKL_BADSIZE},
        {"tiled_without_directory", with(base, 4, 65, 2), RKL_READFAIL},
        {"ccitt_too_wide", with(with(base, 4, 24, 2), 184, 70000), RKL_BADSIZE},
        {"empty", Bytes{0, 0, 0xFE, 0x01}, RKL_READFAIL},
    };
}

TEST(TrvnHostile, HeadersAreRefusedWithErrorWords) {
    for (const Hostile &c : hostile_headers()) {
        MemImage m(c.file);
        RFILE *h = open_mem(m);
        EXPECT_EQ(h, nullptr) << c.name;
        EXPECT_EQ(rkl_int_error, c.word) << c.name << std::hex << " got " << rkl_int_error;
        // Reached with a handle only when the check above has failed; the close keeps that one
        // failure from leaking a handle into the next cases.
        if (h != nullptr) rkl_close(h);
    }
}

TEST(TrvnHostile, PacketAreaBeyondTheFileIsDropped) {
    // Packet offset and word counts far beyond the file: the open succeeds
    // without allocating what the counts ask for.
    for (uint32_t words : {0x7FFFFFFFu, 300u, 5u}) {
        // The file is 1026 bytes. Counts of 0x7FFFFFFF and 300 words, the latter 600 bytes from
        // offset 600, run past its end. Five words fit, so in that round it is the packet's own
        // length that is too large.
        Bytes f = cat(header(2, 2, 1), Bytes{1, 2});
        le32(f, 540, 600);
        le32(f, 544, words);
        le16(f, 600, 1);  // an overview packet head claiming a huge length
        le16(f, 602, 10);
        le32(f, 604, 0x7FFFFFF0);
        MemImage m(f);
        RFILE *h = open_mem(m);
        ASSERT_NE(h, nullptr) << words;
        int n = -1;
        rkl_get_hdr_data(h, 7, &n);
        unsigned char line[2];
        // The pixels do not depend on the packet area, so the line must still read.
        EXPECT_EQ(rkl_get_line(h, line), 0);
        rkl_close(h);
    }
}

TEST(TrvnHostile, LinesPastTheDataFailCleanly) {
    for (int dtype : {1, 2, 3, 9, 10, 25, 26, 27, 28, 29, 67, 69, 23, 24}) {
        for (bool scan : {false, true}) {
            // Eight data bytes stand against a declared 300 x 1000 image, and the same bytes go to
            // each type, with and without scan-line headers.
            Bytes f = cat(header(dtype, 300, 1000, scan), Bytes{0x01, 0x59, 0xFF, 0xFF, 0x00, 0x00, 0x03, 0x00});
            MemImage m(f);
            RFILE *h = open_mem(m);
            ASSERT_NE(h, nullptr) << dtype;
            // 16 bytes a pixel for each plane, so the caller's buffers leave ample room whatever
            // the sample size.
            std::vector<unsigned char> a(300 * 16), b(300 * 16), c(300 * 16), d(300 * 16);
            bool failed = false;
            // Stops at the first failure. The loop is bounded by the height, so an image whose
            // absent lines read as zeros runs through all 1000.
            for (int y = 0; y < 1000 && !failed; ++y) failed = rkl_get_cmyk_line(h, a.data(), b.data(), c.data(), d.data()) != 0;
            // Plain lines run out of data; scan-line images read absent lines as zeros.
            if (!scan) {
                EXPECT_TRUE(failed) << dtype;
            }
            rkl_close(h);
        }
    }
}

// ---- line storage forms built by hand ---------------------------------------------

TEST(TrvnLines, BinaryRunsWithClosingZeroReadAsBitsAndRuns) {
    // Runs {3, 5, 0}: three clear, five set, closing zero run.
    Bytes f = cat(header(9, 8, 2), words({3, 5, 0, 8}));
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    uint16_t runs[8];
    // Goes in as the capacity in bytes and comes back as the bytes used, so three 16-bit runs give
    // 6.
    int size = sizeof runs;
    ASSERT_EQ(rkl_get_rle_line(h, runs, &size), 0);
    ASSERT_EQ(size, 6);
    EXPECT_EQ(std::vector<uint16_t>(runs, runs + 3), (std::vector<uint16_t>{3, 5, 0}));
    uint16_t packed[1] = {0xFFFF};
    ASSERT_EQ(rkl_get_line(h, packed), 0);
    // Eight pixels fill the high byte; the low byte is beyond the line and is not checked.
    EXPECT_EQ(packed[0] & 0xFF00, 0);
    rkl_close(h);
}

TEST(TrvnLines, RunLengthBufferTooSmallAsksForTheSizeNeeded) {
    MemImage m(cat(header(2, 100, 1), Bytes(100, 4)));
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    uint16_t runs[4];
    int size = 8;
    EXPECT_EQ(rkl_get_rle_line(h, runs, &size), 1);
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    // The worst case, in which each of the 100 pixels is a run of its own: 100 pairs of two 16-bit
    // words, 400 bytes.
    EXPECT_EQ(size, 400);
    std::vector<uint16_t> big(200);
    size = 400;
    // The refused call must not have used up the line: the image has just one, and it is read
    // here.
    ASSERT_EQ(rkl_get_rle_line(h, big.data(), &size), 0);
    // What the line really takes is one pair, the value 4 repeated 100 times.
    EXPECT_EQ(size, 4);
    EXPECT_EQ(big[0], 4);
    EXPECT_EQ(big[1], 100);
    rkl_close(h);
}

TEST(TrvnLines, PairsWithScanHeadersAsRunLengthLines) {
    Bytes f = header(10, 10, 2, true);
    // The pairs are value then count: 7 four times and 9 six times, 10 pixels in all. No record is
    // made for the second line.
    record(f, 1, 0, {7, 4, 9, 6});
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    uint16_t runs[16];
    int size = sizeof runs;
    ASSERT_EQ(rkl_get_rle_line(h, runs, &size), 0);
    // The returned header differs from the stored one: its count covers the data words alone (4),
    // and the line number is 0 where the record has 1.
    EXPECT_EQ(std::vector<uint16_t>(runs, runs + size / 2), (std::vector<uint16_t>{0x5900, 4, 0, 0, 7, 4, 9, 6}));
    std::vector<uint16_t> wide(10);
    ASSERT_EQ(rkl_get_line16(h, wide.data()), 0);  // line 1 is absent: zeros
    EXPECT_EQ(wide, std::vector<uint16_t>(10, 0));
    rkl_close(h);
}

TEST(TrvnLines, ByteRunRowControlBytes) {
    // 0x00 carries no data; 0x80 repeats the next byte 128 times; 02 a b literal.
    Bytes f = cat(header(29, 130, 1), Bytes{0x00, 0x80, 7, 0x02, 1, 2});
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> line(130);
    ASSERT_EQ(rkl_get_line(h, line.data()), 0) << std::hex << rkl_int_error;
    // The two control bytes that carry data produce 128 + 2 = 130 pixels, exactly the width, so a
    // 0x00 that produced a pixel or swallowed a byte would spoil the line.
    Bytes want(128, 7);
    want.push_back(1);
    want.push_back(2);
    EXPECT_EQ(line, want);
    rkl_close(h);
}

TEST(TrvnLines, ScanRecordsSkipLinesAndStartAtTheirFirstPixel) {
    // Line 1 (1-based) has one record from pixel 10; lines 2 and 3 absent;
    // line 4 continues over two records; lines 5 and 6 absent.
    Bytes f = header(2, 16, 6, true);
    // Three words hold six pixels, low byte first, which fill 10 to 15, the end of the 16-pixel
    // line.
    record(f, 1, 10, {0x0201, 0x0403, 0x0605});
    record(f, 4, 0, {0x0B0A});
    record(f, 4, 2, {0x0D0C});
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    std::vector<Bytes> want(6, Bytes(16, 0));
    for (int i = 0; i < 6; ++i) want[0][static_cast<size_t>(10 + i)] = static_cast<unsigned char>(i + 1);
    want[3][0] = 10;
    want[3][1] = 11;
    want[3][2] = 12;
    want[3][3] = 13;
    for (int y = 0; y < 6; ++y) {
        // The filler 0xEE would remain wherever the reader skipped a pixel, so absent lines and
        // gaps have to be zeroed by the reader itself.
        Bytes line(16, 0xEE);
        ASSERT_EQ(rkl_get_line(h, line.data()), 0) << y;
        EXPECT_EQ(line, want[static_cast<size_t>(y)]) << "line " << y;
    }
    // Random access over the same records.
    ASSERT_EQ(rkl_randomize(h), 0);
    for (int y : {3, 0, 5, 3}) {
        ASSERT_EQ(rkl_seek(h, y), 0);
        Bytes line(16, 0xEE);
        ASSERT_EQ(rkl_get_line(h, line.data()), 0);
        EXPECT_EQ(line, want[static_cast<size_t>(y)]) << "seek " << y;
    }
    rkl_close(h);
}

TEST(TrvnLines, ScanLinesCountedFromZero) {
    Bytes f = header(2, 2, 2, true);
    // A record numbered 0 means the file counts from zero, so record 1 is the second line here,
    // whereas in the test above record 1 is the first.
    record(f, 0, 0, {0x0201});
    record(f, 1, 0, {0x0403});
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    unsigned char a[2], b[2];
    ASSERT_EQ(rkl_get_line(h, a), 0);
    ASSERT_EQ(rkl_get_line(h, b), 0);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(b[1], 4);
    rkl_close(h);
}

TEST(TrvnLines, OddWidthPixelsWithPadBytes) {
    // Code 28, width 3: 9 bytes a line plus one pad byte (data = 3*x*y + y).
    Bytes data;
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < 9; ++i) data.push_back(static_cast<unsigned char>(y * 10 + i));
        data.push_back(0);
    }
    MemImage m(cat(header(28, 3, 2), data));
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    unsigned char r[3], g[3], b[3];
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    EXPECT_EQ(r[0], 10);
    EXPECT_EQ(b[2], 18);
    rkl_close(h);
}

// Scan-line records of 3-byte pixels that hold no whole pixel: a record of
// one word (shorter than a pixel) and a record without data words leave
// their lines zero, and the records after them are read where they stand.
TEST(TrvnLines, PixelRecordsWithoutAWholePixel) {
    Bytes f = header(28, 2, 4, true);
    // Two bytes of data where a pixel needs three. Reading a whole pixel would take its last byte
    // from the next record's header.
    record(f, 1, 0, {0x0201});
    record(f, 2, 0, {});
    // Six bytes make two pixels, (1, 2, 3) and (4, 5, 6). The fourth line has no record and must
    // read as zeros.
    record(f, 3, 0, {0x0201, 0x0403, 0x0605});
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    const Bytes zero(2, 0);
    const struct {
        Bytes r, g, b;
    } want[] = {{zero, zero, zero}, {zero, zero, zero}, {{1, 4}, {2, 5}, {3, 6}}, {zero, zero, zero}};
    for (int y = 0; y < 4; ++y) {
        Bytes r(2, 0xEE), g(2, 0xEE), b(2, 0xEE);
        ASSERT_EQ(rkl_get_rgb_line(h, r.data(), g.data(), b.data()), 0) << "line " << y << std::hex << " "
                                                                        << rkl_int_error;
        EXPECT_EQ(r, want[y].r) << "line " << y;
        EXPECT_EQ(g, want[y].g) << "line " << y;
        EXPECT_EQ(b, want[y].b) << "line " << y;
    }
    rkl_close(h);
}

TEST(TrvnLines, BadBandCountAndSeekPastTheEnd) {
    MemImage m(cat(header(2, 2, 2), Bytes(4, 3)));
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    unsigned char a[2], b[2];
    void *bufs[2] = {a, b};
    // Asking for two bands of a type 2 image is refused with an error word, and the handle stays
    // usable for the seeks below.
    EXPECT_EQ(rkl_get_multiband_line(h, 2, bufs), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_TRVN);
    EXPECT_EQ(rkl_seek(h, 2), 1);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    // A refused seek does not spoil the handle: a valid one succeeds right after it.
    EXPECT_EQ(rkl_seek(h, 0), 0);
    rkl_close(h);
}

// ---- what the writer stores -------------------------------------------------------

TEST(TrvnWriter, LongSetRunsAreSplitWithZeroRuns) {
    const int x = 70000;
    const Bytes f = write_image(9, x, 1, false, [&](RFILE *w) {
        std::vector<uint16_t> packed((x + 15) / 16, 0xFFFF);
        ASSERT_EQ(rkl_put_line(w, packed.data()), 0);
    });
    // Runs alternate between clear and set, starting with clear, so a set run cut at 32767 needs a
    // clear run of 0 before its next part. 32767 + 32767 + 4466 = 70000, and the last 0 closes the
    // line.
    EXPECT_EQ(data_of(f), words({0, 32767, 0, 32767, 0, 4466, 0}));
}

TEST(TrvnWriter, LongValueRunsBecomeTwoPairsInOneRecord) {
    const int x = 40000;
    const Bytes f = write_image(10, x, 1, false, [&](RFILE *w) {
        std::vector<unsigned char> line(x, 5);
        ASSERT_EQ(rkl_put_line(w, line.data()), 0);
    });
    EXPECT_EQ(f[195], 1);  // code 10 always carries scan-line headers
    // The run is cut into 32767 + 7233 = 40000 pixels. The stored count 6 is the four data words
    // plus the line and first-pixel words; the line number 1 is the first line.
    EXPECT_EQ(data_of(f), words({0x5900, 6, 1, 0, 5, 32767, 5, 7233}));
}

TEST(TrvnWriter, PackedPairsWithACountThatDoesNotFit) {
    const Bytes f = write_image(26, 302, 1, false, [&](RFILE *w) {
        std::vector<unsigned char> line(302, 9);
        line[300] = 1;
        line[301] = 1;
        ASSERT_EQ(rkl_put_line(w, line.data()), 0);
    });
    // A pair has the value in its low byte and the count in its high byte. 300 does not fit a
    // byte, so the count is stored as 0 and the real one follows as a full word; the two ones at
    // the end fit in 0x0201.
    EXPECT_EQ(data_of(f), words({0x0009, 300, 0x0201}));
}

TEST(TrvnWriter, ColourRunsOfMoreThan255Pixels) {
    const Bytes f = write_image(25, 600, 1, false, [&](RFILE *w) {
        std::vector<unsigned char> r(600, 1), g(600, 2), b(600, 3);
        ASSERT_EQ(rkl_put_rgb_line(w, r.data(), g.data(), b.data()), 0);
    });
    // Each run is stored as blue, green, red and a one-byte count, so 600 pixels need 255 + 255 +
    // 90.
    EXPECT_EQ(data_of(f), (Bytes{3, 2, 1, 255, 3, 2, 1, 255, 3, 2, 1, 90}));
}

TEST(TrvnWriter, MissingBandsOfByteRunRowsAreZeroRows) {
    const Bytes f = write_image(27, 4, 1, false, [&](RFILE *w) {
        unsigned char r[4] = {1, 2, 3, 4};
        ASSERT_EQ(rkl_put_rgb_line(w, r, nullptr, nullptr), 0);
    });
    // The red row is four literals behind the control byte 4. Each missing band is one repeat,
    // where 0xFC stands for 256 - 252 = 4 zeros.
    EXPECT_EQ(data_of(f), (Bytes{4, 1, 2, 3, 4, 0xFC, 0, 0xFC, 0}));
}

TEST(TrvnWriter, ByteRunRowsUseRepeatsAndLiterals) {
    const Bytes f = write_image(29, 140, 1, false, [&](RFILE *w) {
        std::vector<unsigned char> line(140, 7);
        line[130] = 1;
        line[131] = 2;
        for (int i = 132; i < 140; ++i) line[static_cast<size_t>(i)] = 3;
        ASSERT_EQ(rkl_put_line(w, line.data()), 0);
    });
    // The 130 sevens exceed the longest repeat of 128 and become 0x80 and 0xFE, that is 128 + 2.
    // Then come two literals and 0xF8, a repeat of 256 - 248 = 8 threes.
    EXPECT_EQ(data_of(f), (Bytes{0x80, 7, 0xFE, 7, 2, 1, 2, 0xF8, 3}));
}

TEST(TrvnWriter, PuttingPastTheLastLineFails) {
    write_image(2, 2, 1, false, [](RFILE *w) {
        unsigned char line[2] = {1, 2};
        ASSERT_EQ(rkl_put_line(w, line), 0);
        // The height is 1, so the second put has no line left to fill and must report it.
        EXPECT_EQ(rkl_put_line(w, line), 1);
        EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    });
}

// ---- mended faults ------------------------------------------------------------------

// A colour-run line with scan-line headers longer than one buffer is split
// into records whose word counts and first pixels are right.
TEST(TrvnFaults, LongColourRunLineIsSplitIntoCorrectRecords) {
    const int x = 40000;  // 40000 single-pixel runs: more than one record
    std::vector<unsigned char> r(x), g(x), b(x);
    for (int i = 0; i < x; ++i) {
        // Red changes at every pixel, so no two neighbours form a run. That makes 40000 runs of 4
        // bytes, or 80000 words, more than one 16-bit word count can state.
        r[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
        g[static_cast<size_t>(i)] = static_cast<unsigned char>(i >> 8);
        b[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7);
    }
    const Bytes f = write_image(25, x, 1, true, [&](RFILE *w) {
        ASSERT_EQ(rkl_put_rgb_line(w, r.data(), g.data(), b.data()), 0);
    });
    // Walk the records: each header's word count covers exactly its data
    // and its first pixel is the sum of the counts before it.
    size_t at = 1024;
    uint32_t pixel = 0;
    int records = 0;
    while (at < f.size()) {
        ASSERT_EQ(rd16(f, at), 0x5900u);
        const uint32_t words_ = rd16(f, at + 2);
        EXPECT_EQ(rd16(f, at + 4), 1u);
        // Holds the whole position, because 40000 still fits in the 16-bit field.
        EXPECT_EQ(rd16(f, at + 6), pixel);
        // The count includes the line and first-pixel words, so the data is two words shorter: a
        // count of 6 means 8 bytes.
        const size_t data = 2 * (words_ - 2);
        ASSERT_LE(at + 8 + data, f.size());
        // The run length is the fourth byte of each colour run; the sum is the first pixel the
        // next record must name.
        for (size_t k = 0; k < data; k += 4) pixel += f[at + 8 + k + 3];
        // The header is four words, or 8 bytes: mark, count, line and first pixel.
        at += 8 + data;
        ++records;
    }
    EXPECT_EQ(pixel, static_cast<uint32_t>(x));
    EXPECT_GE(records, 3);
    TempDir dir;
    write_file(dir.file("c.trv"), f);
    RFILE *h = rkl_open_r(dir.file("c.trv").c_str());
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> r2(x), g2(x), b2(x);
    ASSERT_EQ(rkl_get_rgb_line(h, r2.data(), g2.data(), b2.data()), 0);
    EXPECT_EQ(r2, r);
    EXPECT_EQ(g2, g);
    EXPECT_EQ(b2, b);
    rkl_close(h);
}

// An absent binary line of a scan-line image is clear, also as runs.
TEST(TrvnFaults, AbsentBinaryLineIsAllClear) {
    Bytes f = header(9, 20, 3, true);
    record(f, 1, 0, {2, 18});
    record(f, 3, 0, {0, 20, 0});
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rkl_seek(h, 1), 0);
    uint16_t runs[16];
    int size = sizeof runs;
    ASSERT_EQ(rkl_get_rle_line(h, runs, &size), 0) << std::hex << rkl_int_error;
    // Header {0x5900, count, line, 0}, then the runs of an all-clear line.
    ASSERT_GE(size, 10);
    EXPECT_EQ(runs[0], 0x5900);
    EXPECT_EQ(runs[2], 1);
    EXPECT_EQ(runs[4], 20);  // one clear run over the whole line
    int covered_set = 0;
    // After the four header words the even positions are clear runs and the odd ones set runs, so
    // this adds up set pixels alone. Zero-length runs that close the line are allowed.
    for (int i = 5; i < size / 2; i += 2) covered_set += runs[i];
    EXPECT_EQ(covered_set, 0);
    uint16_t packed[2] = {0xFFFF, 0xFFFF};
    // Reading the runs has moved past the line, so it is sought again before the packed read.
    ASSERT_EQ(rkl_seek(h, 1), 0);
    ASSERT_EQ(rkl_get_line(h, packed), 0);
    EXPECT_EQ(packed[0], 0);
    rkl_close(h);
}

// Skipping lines of run-length and packed types without headers or index
// moves the stream, so that a seek returns the line asked for.
TEST(TrvnFaults, SeekingForwardOverRunLengthLinesReturnsTheRightLine) {
    for (int dtype : {1, 25, 26}) {
        const int x = 20, y = 6;
        // Each line is filled with its own number plus one, so a seek that lands on a wrong line
        // shows in the first byte.
        const Bytes f = write_image(dtype, x, y, false, [&](RFILE *w) {
            for (int line = 0; line < y; ++line) {
                std::vector<unsigned char> b(static_cast<size_t>(x), static_cast<unsigned char>(line + 1));
                std::vector<uint16_t> packed(2, static_cast<uint16_t>(0x1111 * (line + 1)));
                void *p = dtype == 1 ? static_cast<void *>(packed.data()) : b.data();
                if (dtype == 25) ASSERT_EQ(rkl_put_rgb_line(w, b.data(), b.data(), b.data()), 0);
                else ASSERT_EQ(rkl_put_line(w, p), 0);
            }
        });
        TempDir dir;
        write_file(dir.file("s.trv"), f);
        RFILE *h = rkl_open_r(dir.file("s.trv").c_str());
        ASSERT_NE(h, nullptr);
        // Skips lines from the start (3), then one line beyond the line just read (5), and last
        // goes back (1).
        for (int line : {3, 5, 1}) {
            ASSERT_EQ(rkl_seek(h, line), 0);
            std::vector<unsigned char> b(64, 0), g(64), bl(64);
            ASSERT_EQ(dtype == 25 ? rkl_get_rgb_line(h, b.data(), g.data(), bl.data()) : rkl_get_line(h, b.data()), 0);
            if (dtype == 1) {
                EXPECT_EQ(b[0], static_cast<unsigned char>(0x11 * (line + 1))) << "line " << line;
            } else {
                EXPECT_EQ(b[0], line + 1) << "type " << dtype << " line " << line;
            }
        }
        rkl_close(h);
    }
}

// VAX doubles stored in ids 27-30 do not survive into a version-3 file:
// the header writer turns them back into IEEE values.
TEST(TrvnFaults, NoVaxDoublesInAVersion3File) {
    TempDir dir;
    const std::string path = dir.file("vax.trv");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    int v = 2;
    rkl_set_hdr_data(w, 1, &v);
    v = 1;
    rkl_set_hdr_data(w, 2, &v);
    v = 1;
    rkl_set_hdr_data(w, 10, &v);  // app_type 1: VAX doubles
    double triple[3] = {1.5, -2.25, 1e6};
    // The application type is set first, so these doubles are already held in VAX form when the
    // packet below raises the version.
    ASSERT_EQ(rkl_set_hdr_data(w, 27, triple), 0);
    double angle = 30.0;
    ASSERT_EQ(rkl_set_hdr_data(w, 29, &angle), 0);
    int version = 0;
    rkl_get_hdr_data(w, 21, &version);
    EXPECT_EQ(version, 2);
    // A caller packet makes the file version 3.
    std::vector<uint16_t> packet = {0x0100, 0x0001, 2, 0, 0xAAAA, 0xBBBB};
    // Id 7 is the packet size in words and is set before the data. The 6 words are a head of four,
    // whose length of 2 is stored low word first, and the two data words.
    v = static_cast<int>(packet.size());
    rkl_set_hdr_data(w, 7, &v);
    ASSERT_EQ(rkl_put_packet_data(w, packet.data()), 0);
    unsigned char line[2] = {1, 2};
    ASSERT_EQ(rkl_put_line(w, line), 0);
    rkl_close(w);

    const Bytes f = read_file(path);
    EXPECT_EQ(f[511], 3);
    double raw;
    // Reads the bytes straight from the file, so a VAX value left in the header cannot be hidden
    // by a conversion in the reader.
    std::memcpy(&raw, f.data() + 8, 8);  // triple_a[0] as IEEE (little-endian host)
    EXPECT_EQ(raw, 1.5);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    double back[3] = {};
    rkl_get_hdr_data(h, 27, back);
    EXPECT_EQ(back[0], 1.5);
    EXPECT_EQ(back[1], -2.25);
    EXPECT_EQ(back[2], 1e6);
    double a = 0;
    rkl_get_hdr_data(h, 29, &a);
    EXPECT_EQ(a, 30.0);
    int n = 0;
    rkl_get_hdr_data(h, 7, &n);
    EXPECT_EQ(n, 6);
    std::vector<uint16_t> got(6);
    ASSERT_EQ(rkl_get_packet_data(h, got.data()), 0);
    EXPECT_EQ(got, packet);
    rkl_close(h);
}

TEST(TrvnFaults, VaxDoublesStayVaxInAVersion2File) {
    TempDir dir;
    const std::string path = dir.file("vax2.trv");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    int v = 1;
    rkl_set_hdr_data(w, 1, &v);
    // v is still 1, which makes a 1 x 1 image. No packet is put in this test, so the version stays
    // 2.
    rkl_set_hdr_data(w, 2, &v);
    v = 2;
    rkl_set_hdr_data(w, 10, &v);
    double angle = -7.5;
    rkl_set_hdr_data(w, 30, &angle);
    unsigned char line[1] = {1};
    ASSERT_EQ(rkl_put_line(w, line), 0);
    rkl_close(w);
    const Bytes f = read_file(path);
    EXPECT_EQ(f[511], 2);
    double vax_as_ieee;
    std::memcpy(&vax_as_ieee, f.data() + 204, 8);
    // Taken as IEEE the stored bytes must not give -7.5, which shows that they are still in VAX
    // form; the reader below has to convert them back.
    EXPECT_NE(vax_as_ieee, -7.5);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    double a = 0;
    rkl_get_hdr_data(h, 30, &a);
    EXPECT_EQ(a, -7.5);
    rkl_close(h);
}

// ---- header data --------------------------------------------------------------------

TEST(TrvnHeaderData, ExtendedFieldsNeedApplicationType9) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("e.trv").c_str());
    ASSERT_NE(w, nullptr);
    int v = 0;
    EXPECT_EQ(rkl_get_hdr_data(w, 11, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_HDRVERSION);
    char text[200] = "extended";
    // Setting an extended field is what changes the application type to 9. After that, id 11,
    // refused a moment ago, can be read.
    ASSERT_EQ(rkl_set_hdr_data(w, 15, text), 0);
    rkl_get_hdr_data(w, 10, &v);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(rkl_get_hdr_data(w, 11, &v), 0);
    rkl_close(w);
}

TEST(TrvnHeaderData, NamesKeepAllTheirCharactersTextsTheirTerminator) {
    TempDir dir;
    const std::string path = dir.file("names.trv");
    RFILE *w = rkl_open_w(path.c_str());
    ASSERT_NE(w, nullptr);
    // id, field size, whether the field's last byte stays zero
    const struct {
        int id;
        size_t size;
        bool terminated;
    } fields[] = {{14, 80, true}, {15, 200, true}, {16, 66, false}, {17, 66, false}, {18, 66, false}};
    for (const auto &f : fields) {
        // Each field gets its own letter, A for id 14 up to E for id 18, so text spilling over
        // into a neighbouring field would be seen.
        std::string text(f.size + 5, static_cast<char>('A' + f.id - 14));  // longer than the field
        ASSERT_EQ(rkl_set_hdr_data(w, f.id, text.data()), 0) << f.id;
    }
    int v = 8;
    rkl_set_hdr_data(w, 1, &v);
    rkl_set_hdr_data(w, 2, &v);
    v = 2;
    rkl_set_hdr_data(w, 3, &v);
    std::vector<unsigned char> line(8, 0);
    // All eight lines are put, so that the close can finish a complete image and leave the error
    // word at 0.
    for (int y = 0; y < 8; ++y) ASSERT_EQ(rkl_put_line(w, line.data()), 0);
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0);
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    for (const auto &f : fields) {
        // One byte more than the field, all zero, so a name that fills its 66 bytes without a
        // terminator still ends inside the buffer.
        std::string got(f.size + 1, '\0');
        ASSERT_EQ(rkl_get_hdr_data(h, f.id, got.data()), 0) << f.id;
        // The ids 14 and 15 keep 79 and 199 characters; the names keep all 66.
        const size_t kept = f.terminated ? f.size - 1 : f.size;
        EXPECT_EQ(std::string(got.c_str()), std::string(kept, static_cast<char>('A' + f.id - 14))) << f.id;
    }
    rkl_close(h);
}

TEST(TrvnHeaderData, TextsShorterThanAnIntAtAnyAddress) {
    // A text of two characters and its terminator at the very end of its
    // allocation, at an odd address: only the text is read.
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("short.trv").c_str());
    ASSERT_NE(w, nullptr);
    for (int id : {14, 15, 16, 17, 18}) {
        // The text fills bytes 1 to 3 of the four, so loading a 4-byte int from its address would
        // read past the allocation.
        auto block = std::make_unique<char[]>(4);
        char *text = block.get() + 1;
        std::memcpy(text, "ab", 3);
        EXPECT_EQ(rkl_set_hdr_data(w, id, text), 0) << id;
        // Room for the longest field, 200 bytes, and a terminator.
        char got[201] = {};
        ASSERT_EQ(rkl_get_hdr_data(w, id, got), 0);
        EXPECT_STREQ(got, "ab") << id;
    }
    rkl_close(w);
}

TEST(TrvnHeaderData, TileSizesAreChecked) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("t.trv").c_str());
    ASSERT_NE(w, nullptr);
    int v = 48;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_TILESIZE);
    v = 64;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0);
    // Size 0 means no tiles. It is restored before the type changes, because 64 is not allowed for
    // CCITT data.
    v = 0;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0);
    v = 24;  // CCITT tiles are 512 pixels or none
    ASSERT_EQ(rkl_set_hdr_data(w, 3, &v), 0);
    v = 64;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_TILESIZE);
    v = 0;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0);
    rkl_close(w);
}

// ---- the "Raster!" variant -------------------------------------------------------------

TEST(TrvnRasterText, TextHeaderAndByteRunRows) {
    // The first part of the test takes just the first 8 characters of this text; the long name is
    // used further down.
    std::string text = "Raster!\n1 " + std::string(2000, 'n');  // an over-long name token
    Bytes f = bytes_of(text.substr(0, 8) + "1 name 3 2 10 20 30 99\nA description\nmore text\n");
    // The text is padded with zeros to 1024 bytes, where the pixel rows begin.
    f.resize(1024, 0);
    // Two lines of three rows each.
    for (int y = 0; y < 2; ++y)
        for (int band = 0; band < 3; ++band) {
            f.push_back(0xFD);  // repeat 3 times
            f.push_back(static_cast<unsigned char>(y * 10 + band));
        }
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    int v = 0;
    rkl_get_hdr_data(h, 1, &v);
    EXPECT_EQ(v, 3);
    rkl_get_hdr_data(h, 3, &v);
    // The variant is presented as type 27, with three byte-run rows to a line, though its text
    // header does not name a type.
    EXPECT_EQ(v, 27);
    char desc[80] = {};
    rkl_get_hdr_data(h, 14, desc);
    // The description is the first line after the header line; the text behind it is not part of
    // it.
    EXPECT_STREQ(desc, "A description");
    unsigned char r[3], g[3], b[3];
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    ASSERT_EQ(rkl_get_rgb_line(h, r, g, b), 0);
    EXPECT_EQ(r[0], 10);
    EXPECT_EQ(b[2], 12);
    rkl_close(h);

    // Over-long tokens and another version.
    Bytes longer = bytes_of(text);
    // Cuts the 2010 characters to 1100, so the name runs to the end of the file without a
    // separator.
    longer.resize(1100, 'x');
    MemImage m2(longer);
    EXPECT_EQ(rkl_open_r(m2.name()), nullptr);
    Bytes v2 = bytes_of("Raster!\n2 name 3 2\n");
    v2.resize(1100, 0);
    MemImage m3(v2);
    EXPECT_EQ(rkl_open_r(m3.name()), nullptr);
    // The 2 after the first line is the version, and it is refused with its own error word.
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT2);
}

// ---- CCITT data through the handle ------------------------------------------------------

TEST(TrvnCcitt, CorruptStreamReportsAnErrorNotSuccess) {
    for (int dtype : {23, 24}) {
        Bytes f = cat(header(dtype, 64, 4), Bytes(16, 0x00));  // no valid code
        MemImage m(f);
        RFILE *h = open_mem(m);
        ASSERT_NE(h, nullptr);
        uint16_t packed[4];
        // The open does not decode anything that would refuse the file; the error comes with the
        // first line asked for.
        EXPECT_EQ(rkl_get_line(h, packed), 1) << dtype;
        EXPECT_EQ(rkl_int_error, RKL_READFAIL) << dtype;
        uint16_t runs[16];
        int size = sizeof runs;
        // The run-length form of the same line must fail as well, not return runs from the failed
        // decode.
        EXPECT_EQ(rkl_get_rle_line(h, runs, &size), 1) << dtype;
        rkl_close(h);
    }
}

TEST(TrvnCcitt, HugeLineCountWithLittleDataFailsCleanly) {
    // The declared line count alone does not stop the open. The first read must fail soon with
    // some error word; which one is left open.
    Bytes f = cat(header(24, 64, 0x7FFFFFF0), Bytes(8, 0));
    MemImage m(f);
    RFILE *h = open_mem(m);
    ASSERT_NE(h, nullptr);
    uint16_t packed[4];
    EXPECT_EQ(rkl_get_line(h, packed), 1);
    EXPECT_NE(rkl_int_error, 0);
    rkl_close(h);
}

TEST(TrvnCcitt, CheckpointedGroup4ReadsBlockByBlock) {
    const int x = 50, y = 20;
    const Bytes f = write_image(24, x, y, false, [&](RFILE *w) {
        for (int line = 0; line < y; ++line) {
            std::vector<uint16_t> p(4, 0);
            p[static_cast<size_t>(line % 3)] = static_cast<uint16_t>(0x00F0 << (line % 4));
            ASSERT_EQ(rkl_put_line(w, p.data()), 0);
        }
    });
    TempDir dir;
    write_file(dir.file("g4.trv"), f);
    RFILE *h = rkl_open_r(dir.file("g4.trv").c_str());
    ASSERT_NE(h, nullptr);
    // Id 32 is set on a handle open for reading. With 6 lines to a block, the 20 lines make three
    // full blocks and one of two lines.
    int per = 6;
    ASSERT_EQ(rkl_set_hdr_data(h, 32, &per), 0);
    int got = 0;
    rkl_get_hdr_data(h, 32, &got);
    EXPECT_EQ(got, 6);
    // The lines jump back and forth between blocks. Group 4 codes a line against the one above it,
    // so each read has to begin at a point where that line is known.
    for (int line : {13, 2, 19, 7}) {
        h->cur_line = line;  // checkpointed seeks count strips; lines are addressed directly here
        std::vector<uint16_t> p(4, 0xAAAA);
        ASSERT_EQ(rkl_get_line(h, p.data()), 0) << line << std::hex << " " << rkl_int_error;
        std::vector<uint16_t> want(4, 0);
        want[static_cast<size_t>(line % 3)] = static_cast<uint16_t>(0x00F0 << (line % 4));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p[static_cast<size_t>(i)], want[static_cast<size_t>(i)]) << line;
        // The line is 50 pixels, 48 in the first three words, so just the top two bits of the
        // fourth belong to it.
        EXPECT_EQ(p[3] & 0xC000, want[3] & 0xC000) << line;
    }
    rkl_close(h);
}

}  // namespace

}  // namespace trvn_format_test
