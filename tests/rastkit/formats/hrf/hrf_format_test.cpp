// HRF tiled files: the header and tile directory written, the byte-run code
// of one-bit rows, round trips of every data type, variant 0 and
// big-endian files, the creation date through the fixed clock, hostile
// headers.
#include "tests/rastkit/formats/hrf/hrf_test_util.h"

#include "rastkit/src/formats/hrf/hrf.h"

namespace hrf_format_test {

using namespace fmttest;
using namespace hrftest;
using rktest::MemImage;
using rktest::TempDir;

namespace {

// The top two bits of a code byte pick its kind: 00 a run of 0x00, 10 literal bytes, 11 a run of
// 0xFF, while 0x40 ends the row. Bit 0x20 marks a 13-bit count, made of the low five bits and the
// whole next byte; without it the low five bits are the count. So 0x20 0x32 is 50 zeros and 0xE0
// 0x28 is 40 bytes of 0xFF.
TEST(HrfFile, RowCodeExamples) {
    struct Case {
        Bytes row, code;
    };
    // Forty bytes of 0xFF, the literals 1 to 5 and five zeros bring all three kinds into one row;
    // 0x85 heads the literals and 0x05 is the closing zero run.
    Bytes mixed(50, 0);
    std::fill(mixed.begin(), mixed.begin() + 40, 0xFF);
    for (int i = 0; i < 5; ++i) mixed[40 + i] = static_cast<unsigned char>(1 + i);
    // The values stay within 1 to 200, so no 0x00 or 0xFF run can split the row and it is coded as
    // a single literal.
    Bytes long_lit(300);
    for (size_t i = 0; i < long_lit.size(); ++i) long_lit[i] = static_cast<unsigned char>(1 + i % 200);
    Bytes long_code(2 + long_lit.size());
    long_code[0] = 0xA1;  // literal, long count: 300 = 0x12C
    long_code[1] = 0x2C;
    std::copy(long_lit.begin(), long_lit.end(), long_code.begin() + 2);
    // A 13-bit count ends at 8191, so the row of 8194 bytes needs two codes: 0xFF 0xFF for 8191
    // and 0xC3 for the other three.
    const Case cases[] = {
        {Bytes(50, 0), {0x20, 0x32}},
        {mixed, {0xE0, 0x28, 0x85, 1, 2, 3, 4, 5, 0x05}},
        {Bytes(8191 + 3, 0xFF), {0xFF, 0xFF, 0xC3}},
        {long_lit, long_code},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> out(c.row.size() * 2 + 4);
        const int n = hrf_encode_row(c.row.data(), static_cast<int>(c.row.size()), out.data());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.code);
        Bytes back(c.row.size(), 0x55);
        int64_t used = 0;
        EXPECT_EQ(hrf_decode_row(c.code.data(), static_cast<int64_t>(c.code.size()), &used, back.data(),
                                 static_cast<int>(back.size())),
                  static_cast<int>(c.row.size()));
        EXPECT_EQ(used, static_cast<int64_t>(c.code.size()));
        EXPECT_EQ(back, c.row);
    }
    // Runs past the row are cut; a code 0x40 ends the row.
    const Bytes hostile = {0x3F, 0xFF, 0x9F, 1, 2};
    // 0x3F 0xFF asks for 8191 zeros, but the row has room for ten, so the decoder returns 10.
    Bytes row(10, 0x55);
    int64_t used = 0;
    EXPECT_EQ(hrf_decode_row(hostile.data(), 5, &used, row.data(), 10), 10);
    // 0x02 writes two zeros and 0x40 stops there, so the result is 2 and the five zeros of 0x05
    // are not added.
    const Bytes stop = {0x02, 0x40, 0x05};
    EXPECT_EQ(hrf_decode_row(stop.data(), 3, &used, row.data(), 10), 2);
}

TEST(HrfFile, HeaderAndDirectoryOf300By200) {
    TempDir dir;
    hrf_clock = [] { return std::time_t{1700000000}; };  // 14 Nov 2023 (UTC)
    const std::string path = dir.file("grey.hrf");
    const Image im = make_image(300, 200, 1, 256, 1);
    ASSERT_TRUE(write_image(path, 19, 2, im));
    const Bytes b = rktest::read_file(path);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 11), "CADC/KR RST");
    EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 20), "0300");
    // The expected date uses local time, as the same instant is 11/14/23 in UTC but already
    // 11/15/23 two hours further east. Each part is padded to two places, which fills bytes 20 to
    // 27 exactly.
    std::tm t{};
    const std::time_t when = 1700000000;
    localtime_r(&when, &t);
    char date[32];
    std::snprintf(date, sizeof date, "%2d/%2d/%2d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 28), date);
    EXPECT_EQ(b[35], 1);
    EXPECT_EQ(le(b, 256, 4), 1024u);
    EXPECT_EQ(le(b, 268, 4), 2048u);
    EXPECT_EQ(le(b, 280, 4), 2368u);
    EXPECT_EQ(le(b, 292, 4), 1u);
    // Building the string from a bare pointer stops at the first zero byte, so the terminator
    // after the name is checked as well.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 1024)), "_MANAGE");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 1088)), "_LAYER0");
    EXPECT_EQ(b[2368 + 2], 1);
    EXPECT_EQ(b[kLayer + 2], 3);
    EXPECT_EQ(le(b, kLayer + 50, 2), 0u);
    EXPECT_EQ(le(b, kLayer + 52, 4), 200u);
    EXPECT_EQ(le(b, kLayer + 56, 4), 300u);
    // Tiles are 120 wide and 128 high, so 300 x 200 pels need 3 columns and 2 rows, six tiles in
    // all.
    EXPECT_EQ(le(b, kLayer + 84, 2), 3u);
    EXPECT_EQ(le(b, kLayer + 86, 2), 2u);
    EXPECT_EQ(le(b, kLayer + 88, 4), 120u);
    EXPECT_EQ(le(b, kLayer + 92, 4), 128u);
    EXPECT_EQ(le(b, kLayer + 108, 2), 8u);
    // The directory record counts its own 4-byte head in its length: 4 + 6 tiles x 8 bytes = 52. A
    // 4-byte record of type 2 follows it and ends the file.
    const uint32_t d = directory_offset(b);
    EXPECT_EQ(le(b, d, 2), 52u);
    EXPECT_EQ(b[d + 2], 4);
    EXPECT_EQ(b.size(), d + 52u + 4u);
    EXPECT_EQ(le(b, d + 52, 2), 4u);
    EXPECT_EQ(b[d + 54], 2);
    // Plain tiles: tile 4 (row 1, column 1) holds the image's pels.
    const Bytes t4 = tile_data(b, 4);
    ASSERT_EQ(t4.size(), 120u * 128u);
    EXPECT_EQ(t4[0], im.at(0, 120, 128));
    EXPECT_EQ(read_image(path), im);
    hrf_clock = [] { return std::time(nullptr); };
}

TEST(HrfFile, RoundTripsOfEveryType) {
    struct Case {
        int dtype, bands, levels, width, height;
    };
    // The 121 x 129 case is one pel wider and one line higher than a 120 x 128 tile, so its right
    // and bottom tiles hold a single column or line of the image.
    for (const Case &c : {Case{9, 1, 2, 850, 700}, Case{1, 1, 2, 400, 320}, Case{29, 1, 256, 300, 200},
                          Case{2, 1, 256, 121, 129}, Case{27, 3, 256, 250, 140}, Case{28, 3, 256, 100, 60}}) {
        TempDir dir;
        const std::string path = dir.file("rt.hrf");
        const Image im = make_image(c.width, c.height, c.bands, c.levels, static_cast<unsigned>(c.dtype));
        ASSERT_TRUE(write_image(path, 19, c.dtype, im)) << c.dtype;
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr) << c.dtype << std::hex << rkl_int_error;
        int dtype = 0;
        rkl_get_hdr_data(h, 3, &dtype);
        EXPECT_EQ(dtype, c.dtype);
        EXPECT_EQ(read_lines(h), im) << c.dtype;
        rkl_close(h);
    }
}

TEST(HrfFile, ResolutionAndAspect) {
    TempDir dir;
    // A negative value is dots per inch and comes back unchanged. The positive 127 comes back as
    // -200, which fits a pel spacing in micrometres: 25400 / 127 = 200. Zero stays zero.
    for (auto [given, dpi] : {std::pair{-300, 300}, std::pair{127, 200}, std::pair{0, 0}}) {
        const std::string path = dir.file("r.hrf");
        const Image im = make_image(16, 8, 1, 2, 1);
        ASSERT_TRUE(write_image(path, 19, 1, im, [given](RFILE *f) {
            int r = given;
            rkl_set_hdr_data(f, 8, &r);
        }));
        RFILE *h = rkl_open_r(path.c_str());
        ASSERT_NE(h, nullptr);
        // Starting from 1 keeps the zero case from passing when the call leaves r untouched.
        int r = 1;
        rkl_get_hdr_data(h, 8, &r);
        EXPECT_EQ(r, -dpi) << given;
        rkl_close(h);
    }
}

// A file laid out by hand: variant 0 or 1, either byte order, plain 8-bit
// tiles of 16 x 8 over an image of 20 x 10.
Bytes hand_file(int variant, bool big) {
    // Offset 280 points to the layer block at 2000, whose layer header starts 24 bytes in, at
    // 2024. Tile records run from 2200 to 2728 and the directory follows them. HostileHeaders
    // edits bytes by these positions, so moving a block means changing its cases too.
    Bytes b(2400, 0);
    // `put` writes the low byte first, or last when `big` is set. Byte 33 of the header tells the
    // reader which order applies.
    auto put = [&](size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + (big ? n - 1 - i : i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    std::memcpy(b.data(), "CADC/KR RST", 11);
    b[16] = '0', b[17] = '2';
    b[33] = big ? 1 : 0;
    b[35] = static_cast<unsigned char>(variant);
    put(280, 2000, 4);
    b[2000 + 2] = 1;
    const size_t l = 2024;
    b[l + 2] = 3;
    put(l + 50, 0, 2);
    put(l + 52, 10, 4);
    put(l + 56, 20, 4);
    // The two variants keep the resolution words at different places, 60 or 76 bytes into the
    // layer header.
    const size_t words = variant == 1 ? l + 76 : l + 60;
    put(words, 150, 2);
    put(words + 2, 150, 2);
    put(words + 4, 32, 2);
    // 20 x 10 pels in tiles of 16 x 8 need 2 columns and 2 rows, so the right and bottom tiles
    // reach past the image.
    put(l + 84, 2, 2);
    put(l + 86, 2, 2);
    put(l + 88, 16, 4);
    put(l + 92, 8, 4);
    put(l + 108, variant == 1 ? 8 : 0, 2);
    b.resize(2200);
    std::vector<uint32_t> at;
    // Each record is a 4-byte head and 16 x 8 = 128 pels, and its length of 132 includes the head.
    // Pel i of tile t is t * 50 + i modulo 256, so a pel read from the wrong tile or place shows.
    for (int t = 0; t < 4; ++t) {
        at.push_back(static_cast<uint32_t>(b.size()));
        const size_t r = b.size();
        b.resize(r + 4 + 128);
        put(r, 132, 2);
        b[r + 2] = 5;
        for (int i = 0; i < 128; ++i) b[r + 4 + i] = static_cast<unsigned char>(t * 50 + i);
    }
    const size_t d = b.size();
    const int entry = variant == 1 ? 8 : 6;
    b.resize(d + 4 + 4 * static_cast<size_t>(entry));
    put(l + 96, d, 4);
    put(d, 4 + 4 * entry, 2);
    b[d + 2] = 4;
    // Each entry begins with the absolute offset of its tile record; the remaining 4 bytes
    // (variant 1) or 2 bytes (variant 0) stay zero.
    for (int t = 0; t < 4; ++t) put(d + 4 + static_cast<size_t>(t * entry), at[t], 4);
    return b;
}

TEST(HrfFile, VariantsAndByteOrders) {
    for (int variant : {0, 1})
        for (bool big : {false, true}) {
            MemImage mem(hand_file(variant, big));
            RFILE *h = rkl_open_r(mem.name());
            ASSERT_NE(h, nullptr) << variant << big << std::hex << rkl_int_error;
            int v = 0;
            rkl_get_hdr_data(h, 3, &v);
            EXPECT_EQ(v, variant == 1 ? 2 : 1) << variant;
            rkl_get_hdr_data(h, 8, &v);
            EXPECT_EQ(v, -150);
            rkl_get_hdr_data(h, 21, &v);
            EXPECT_EQ(v, -2);
            if (variant == 1) {
                const Image im = read_lines(h);
                ASSERT_EQ(im.width, 20);
                EXPECT_EQ(im.at(0, 0, 0), 0);
                EXPECT_EQ(im.at(0, 17, 1), 50 + 16 + 1);
                EXPECT_EQ(im.at(0, 3, 9), 100 + 16 + 3);
            }
            rkl_close(h);
        }
}

TEST(HrfFile, HostileHeaders) {
    const Bytes good = hand_file(1, false);
    struct Case {
        const char *label;
        std::function<void(Bytes &)> edit;
        int word;  // 0: opens, lines may fail
    };
    // The edits rely on little-endian order. Byte 90 of the layer header raises the tile width by
    // 0x7F0000, one grid column covers only 16 of 20 pels, and a record length of 3 is less than
    // the record's own head.
    const Case cases[] = {
        {"version 04", [](Bytes &b) { b[17] = '4'; }, RKL_BADFORMAT},
        {"layer block type", [](Bytes &b) { b[2002] = 2; }, RKL_READFAIL},
        {"layer type", [](Bytes &b) { b[2026] = 4; }, RKL_READFAIL},
        {"directory type", [](Bytes &b) { b[hrftest::le(b, 2024 + 96, 4) + 2] = 7; }, RKL_BADFORMAT2},
        {"huge tiles", [](Bytes &b) { b[2024 + 90] = 0x7F; }, RKL_READFAIL},
        {"grid too small", [](Bytes &b) { b[2024 + 84] = 1; }, RKL_READFAIL},
        {"directory past the end", [](Bytes &b) { b[2024 + 99] = 0x40; }, RKL_READFAIL},
        {"tile offset past the end", [](Bytes &b) { b[hrftest::le(b, 2024 + 96, 4) + 7] = 0x10; }, 0},
        {"tile record too short", [](Bytes &b) { b[2200] = 3; }, 0},
        {"tile record type", [](Bytes &b) { b[2202] = 6; }, 0},
        {"short header", [](Bytes &b) { b.resize(100); }, RKL_READFAIL},
    };
    for (const Case &c : cases) {
        Bytes b = good;
        c.edit(b);
        MemImage mem(b);
        RFILE *h = rkl_open_r(mem.name());
        if (c.word != 0) {
            EXPECT_EQ(h, nullptr) << c.label;
            EXPECT_EQ(rkl_int_error, c.word) << c.label;
            if (h != nullptr) rkl_close(h);
            continue;
        }
        ASSERT_NE(h, nullptr) << c.label;
        std::vector<unsigned char> row(64);
        bool failed = false;
        // The call stands left of ||, so all ten lines are requested even after one has failed; a
        // single failing line is enough.
        for (int y = 0; y < 10; ++y) failed = rkl_get_line(h, row.data()) != 0 || failed;
        EXPECT_TRUE(failed) << c.label;
        rkl_close(h);
    }
}

}  // namespace

}  // namespace hrf_format_test
