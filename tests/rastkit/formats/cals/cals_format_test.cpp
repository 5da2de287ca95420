// CALS files: round trips of type I and of every type II form, the text
// header and document bytes of the worked examples, checkpoint reads, the
// header data ids and hostile files.
#include "tests/rastkit/formats/cals/cals_test_util.h"

#include <filesystem>

#include "rastkit/src/core/tiling.h"
#include "rastkit/src/formats/cals/cals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cals_format_test {

using namespace calstest;
using rktest::Bytes;

namespace {

// These setters drop the result of rkl_set_hdr_data, so a refused value shows only through later
// checks. Tests that expect a refusal call rkl_set_hdr_data directly.
void set_char(RFILE *w, char c) { rkl_set_hdr_data(w, 644, &c); }
void set_int(RFILE *w, int id, int v) { rkl_set_hdr_data(w, id, &v); }
void set_double(RFILE *w, int id, double v) { rkl_set_hdr_data(w, id, &v); }

// Searches the raw bytes at any offset, so a match proves that the sequence is present, not where
// it stands. Needles carry tags and lengths along with the values to make a chance match unlikely.
bool contains(const Bytes &hay, const Bytes &needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// One layout to write and read back. A tile of 0 leaves the file untiled and a level of 0 leaves
// field 671 unset, so the library's own default applies.
struct Form {
    const char *name;
    int width, height, dtype;
    int type;         // CALS type
    int tile;         // 0 or 512
    double level;     // profile level (3.2 carries the tile-kind list)
};

class CalsRoundTrip : public ::testing::TestWithParam<Form> {};

// Writes one bitmap in the given layout, then checks it three ways through one handle: the header
// fields, the packed lines, and after a rewind the same lines as runs.
TEST_P(CalsRoundTrip, WrittenFileReadsBackToTheSamePels) {
    const Form f = GetParam();
    rktest::TempDir dir;
    const std::string path = dir.file("t.cal");
    const Bitmap b = make_bitmap(f.width, f.height, 7);
    ASSERT_TRUE(write_cals(path, b, f.dtype, [&](RFILE *w) {
        // The type goes in before the tile size, since the two are checked against each other:
        // type 1 is refused once a tile size is set (see OrientationOutsideTheTableIsRefused).
        set_int(w, 670, f.type);
        if (f.level != 0) set_double(w, 671, f.level);
        if (f.tile != 0) {
            int t = f.tile;
            EXPECT_EQ(rkl_set_hdr_data(w, 100, &t), 0);
        }
    })) << f.name;
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr) << f.name << " " << std::hex << rkl_int_error;
    int type = 0, dtype = 0, tile = -1, tile_height = -1;
    rkl_get_hdr_data(h, 670, &type);
    rkl_get_hdr_data(h, 3, &dtype);
    rkl_get_hdr_data(h, 100, &tile);
    rkl_get_hdr_data(h, 104, &tile_height);
    EXPECT_EQ(type, f.type);
    EXPECT_EQ(dtype, f.dtype);
    EXPECT_EQ(tile, f.tile);
    // Square tiles: a caller sizes its tile buffers by both sides.
    EXPECT_EQ(tile_height, f.tile);
    EXPECT_EQ(read_all(h), b) << f.name;
    // Run-length lines cover the width.
    rkl_rewind(h);
    // A line whose pels all alternate needs about one word a pel plus an empty run at an end, so
    // the width plus 8 words is enough.
    std::vector<uint16_t> runs(static_cast<size_t>(f.width) + 8);
    for (int y = 0; y < f.height; ++y) {
        // The size is in bytes and works both ways: capacity going in, bytes used coming out. It
        // must be set again for each line, or the next call would see the shorter length of the
        // line before.
        int size = static_cast<int>(runs.size() * 2);
        ASSERT_EQ(rkl_get_rle_line(h, runs.data(), &size), 0) << f.name << " line " << y;
        // A remainder of 2 means an odd number of 16-bit runs, so a line begins and ends with a
        // run of the same colour, empty if need be. A fully black row of 512 is 0, 512, 0: three
        // words, 6 bytes, and 6 % 4 is 2.
        ASSERT_EQ(size % 4, 2);
        std::vector<uint16_t> p((f.width + 15) / 16 + 1, 0);
        rkl_rle_to_packed(f.width, runs.data(), p.data());
        ASSERT_EQ(unpack(p.data(), f.width), b[y]) << f.name << " line " << y;
    }
    rkl_close(h);
}

// Width 17 leaves a single pel in its second word. The 520 x 515 case leaves only 8 columns and 3
// rows of picture in its edge tiles, so clipping at the right and the bottom is exercised.
INSTANTIATE_TEST_SUITE_P(
    Forms, CalsRoundTrip,
    ::testing::Values(Form{"type1_g4", 213, 97, 24, 1, 0, 0}, Form{"type1_width17", 17, 5, 24, 1, 0, 0},
                      Form{"type2_g4", 300, 120, 24, 2, 0, 0}, Form{"type2_plain", 17, 9, 1, 2, 0, 0},
                      Form{"type2_plain_wide", 333, 40, 1, 2, 0, 0},
                      Form{"type2_tiled_g4_kinds", 1000, 700, 24, 2, 512, 3.2},
                      Form{"type2_tiled_g4_nokinds", 600, 530, 24, 2, 512, 3.3},
                      Form{"type2_tiled_plain", 520, 515, 1, 2, 512, 3.2}),
    [](const auto &info) { return std::string(info.param.name); });

// Pins the text records byte for byte, first for the kind written by default and then for kind A,
// where the records are fewer and the same fields stand at other positions.
TEST(CalsHeader, KindBDefaultsAndKindA) {
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(40, 3);
    ASSERT_TRUE(write_cals(dir.file("b.cal"), b, 24));
    const Bytes fb = rktest::read_file(dir.file("b.cal"));
    ASSERT_GE(fb.size(), 2048u);
    // Header text has no line ends: record r is simply the 128 bytes from offset 128 * r, and 16
    // of them fill the 2048 bytes checked above.
    auto record = [&](const Bytes &f, int r) { return std::string(f.begin() + 128 * r, f.begin() + 128 * (r + 1)); };
    // The text must not exceed 128 characters, as the unsigned subtraction would wrap round.
    // Blanks inside the literals, as after "dtype: 1", belong to the expected value but look the
    // same as the padding.
    auto padded = [](std::string s) { return s + std::string(128 - s.size(), ' '); };
    EXPECT_EQ(record(fb, 0), padded("specversion: MIL-R-28002B, 1, 19930930"));
    EXPECT_EQ(record(fb, 1), padded("srcdocid: NONE"));
    EXPECT_EQ(record(fb, 5), padded("dtype: 1   "));
    EXPECT_EQ(record(fb, 6), padded("rorient:   0,270"));
    EXPECT_EQ(record(fb, 7), padded("rpelcnt:     40,     3"));
    EXPECT_EQ(record(fb, 13), std::string(128, ' '));

    ASSERT_TRUE(write_cals(dir.file("a.cal"), b, 24, [](RFILE *w) { set_char(w, 'A'); }));
    const Bytes fa = rktest::read_file(dir.file("a.cal"));
    EXPECT_EQ(record(fa, 0), padded("srcdocid: none "));
    EXPECT_EQ(record(fa, 6), padded("rtype: 1   "));
    EXPECT_EQ(record(fa, 10), padded("notes: none "));
    EXPECT_EQ(record(fa, 11), std::string(128, ' '));
    RFILE *h = rkl_open_r(dir.file("a.cal").c_str());
    ASSERT_NE(h, nullptr);
    char kind = 0;
    rkl_get_hdr_data(h, 644, &kind);
    EXPECT_EQ(kind, 'A');
    char text[128];
    // A field that the kind does not have gives 1 and RKL_BADFIELD, and the handle stays usable:
    // the reads below still succeed.
    EXPECT_EQ(rkl_get_hdr_data(h, 649, text), 1);  // kind B only
    EXPECT_EQ(rkl_int_error, RKL_BADFIELD);
    double aspect = 0;
    rkl_get_hdr_data(h, 26, &aspect);
    EXPECT_EQ(aspect, 1.0);
    EXPECT_EQ(read_all(h), b);
    rkl_close(h);
}

TEST(CalsHeader, LongTextsAreCutToTheRecord) {
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(16, 2);
    // The label "srcdocid: " takes 10 characters of the record and the last one stays blank, so
    // 128 - 10 - 1 = 117 characters of the 127 survive.
    const std::string long_text(127, 'x');
    ASSERT_TRUE(write_cals(dir.file("l.cal"), b, 24,
                           [&](RFILE *w) { rkl_set_hdr_data(w, 640, const_cast<char *>(long_text.c_str())); }));
    const Bytes f = rktest::read_file(dir.file("l.cal"));
    EXPECT_EQ(f[128 + 127], ' ');  // the 128th character stays blank
    RFILE *h = rkl_open_r(dir.file("l.cal").c_str());
    ASSERT_NE(h, nullptr);
    char text[128] = {};
    rkl_get_hdr_data(h, 640, text);
    EXPECT_EQ(std::string(text), std::string(117, 'x'));
    rkl_close(h);
}

// Checks values when they are set, before any line is written. Each refusal is followed by an
// accepted value on the same handle, so a failed set must not spoil the writer.
TEST(CalsHeader, OrientationOutsideTheTableIsRefused) {
    rktest::TempDir dir;
    RFILE *w = rkl_open_w(dir.file("o.cal").c_str());
    ASSERT_EQ(rkl_select_standard(w, 11), 0);
    int v = 9;
    EXPECT_EQ(rkl_set_hdr_data(w, 9, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADVALUE);
    v = 2;
    EXPECT_EQ(rkl_set_hdr_data(w, 9, &v), 0);
    v = 256;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_TILESIZE);
    v = 512;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0);
    // The tile size of 512 accepted just above is what makes type 1 fail here, so the order of
    // these two sets matters.
    v = 1;
    EXPECT_EQ(rkl_set_hdr_data(w, 670, &v), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNTILEDFILE);
    rkl_close(w);
}

TEST(CalsLines, CallersLineIsNotChanged) {
    rktest::TempDir dir;
    RFILE *w = rkl_open_w(dir.file("c.cal").c_str());
    ASSERT_EQ(rkl_select_standard(w, 11), 0);
    set_int(w, 1, 17);
    set_int(w, 2, 1);
    set_int(w, 3, 1);
    set_int(w, 670, 2);
    // Seventeen pels take two words, the last pel being the top bit of the second. The words are
    // in native order while the file holds 12 34 80 00, so a writer that swapped bytes in place
    // would alter the caller's buffer.
    uint16_t line[2] = {0x1234, 0x8000};
    ASSERT_EQ(rkl_put_line(w, line), 0);
    EXPECT_EQ(line[0], 0x1234);
    EXPECT_EQ(line[1], 0x8000);
    rkl_close(w);
    const Bytes f = rktest::read_file(dir.file("c.cal"));
    // The content header declares the four bytes written (two words).
    const Bytes tail = {0x04, 0x81, 0x04, 0x12, 0x34, 0x80, 0x00, 0x00, 0x00};
    // Must come before the comparison, which steps back nine bytes from the end and would leave
    // the buffer on a shorter file. The nine are tag 04, the length as 81 04, four data bytes and
    // a closing 00 00.
    ASSERT_GE(f.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), f.end() - static_cast<long>(tail.size())));
}

// A type I file is one Group 4 image: uncompressed lines (data type 1)
// would make a file no reader takes, so the first line refuses them and the
// file is not left behind; type II takes them.
TEST(CalsLines, TypeOneRefusesUncompressedLines) {
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(37, 11);
    EXPECT_FALSE(write_cals(dir.file("one.cal"), b, 1));
    // Passes when no file exists, and also when one exists but cannot be opened. The && keeps
    // rkl_open_r from being tried on a missing file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("one.cal")) && rkl_open_r(dir.file("one.cal").c_str()) != nullptr);
    ASSERT_TRUE(write_cals(dir.file("two.cal"), b, 1, [](RFILE *w) { set_int(w, 670, 2); }));
    EXPECT_EQ(read_cals(dir.file("two.cal")), b);
}

TEST(CalsLines, GroupFourAfterDataTypeOne) {
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(64, 20);
    // The file keeps the default type, which refuses data type 1, so this succeeds only because
    // the callback replaces it with 24 before the first line is written.
    ASSERT_TRUE(write_cals(dir.file("g.cal"), b, 1, [](RFILE *w) { set_int(w, 3, 24); }));
    EXPECT_EQ(read_cals(dir.file("g.cal")), b);
}

TEST(CalsLines, CheckpointReadsEqualSequentialReads) {
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(500, 300, 3);
    ASSERT_TRUE(write_cals(dir.file("k.cal"), b, 24));
    RFILE *h = rkl_open_r(dir.file("k.cal").c_str());
    ASSERT_NE(h, nullptr);
    // Field 32 is set on the reading handle before the first line is read. The lines below jump
    // back and forth and include both sides of a multiple of 64 (63 and 64), exact multiples (0,
    // 128) and the last line, 299.
    int per = 64;
    ASSERT_EQ(rkl_set_hdr_data(h, 32, &per), 0);
    // A line of 500 pels needs 32 words; the rest is slack.
    std::vector<uint16_t> line(40);
    for (int y : {250, 3, 299, 64, 63, 0, 128, 200}) {
        ASSERT_EQ(rkl_seek(h, y), 0);
        ASSERT_EQ(rkl_get_line(h, line.data()), 0) << y;
        EXPECT_EQ(unpack(line.data(), 500), b[y]) << y;
    }
    rkl_close(h);
}

TEST(CalsDocument, GoldenBytesOfTheExamples) {
    rktest::TempDir dir;
    // 1728 x 2200 at 200 pels per inch: 10368 x 13200 BMU, dimensions in the profile.
    const Bitmap b = make_bitmap(1728, 2200);
    ASSERT_TRUE(write_cals(dir.file("d.cal"), b, 24, [](RFILE *w) {
        set_int(w, 670, 2);
        // At 200 pels an inch each pel counts as 6 units, 1200 to the inch: 1728 * 6 = 10368 =
        // 0x2880 and 2200 * 6 = 13200 = 0x3390, the two values searched for below.
        set_int(w, 8, -200);
    }));
    const Bytes f = rktest::read_file(dir.file("d.cal"));
    // The document starts right behind the 2048 bytes of header text.
    EXPECT_EQ(f[2048], 0xA0);
    // 0xA2 L 0x30 L 0x80 0x02 (10368) 0x80 0x02 (13200)
    EXPECT_TRUE(contains(f, {0xA2, 0x0A, 0x30, 0x08, 0x80, 0x02, 0x28, 0x80, 0x80, 0x02, 0x33, 0x90}));
    EXPECT_TRUE(contains(f, {0x81, 0x01, 0x31}));
    // The document reference falls back to the notes ("NONE" by default).
    EXPECT_TRUE(contains(f, {0xA3, 0x0A, 0xA7, 0x08, 0xA5, 0x06, 0x43, 0x04, 'N', 'O', 'N', 'E'}));
    RFILE *h = rkl_open_r(dir.file("d.cal").c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    int res = 0;
    rkl_get_hdr_data(h, 8, &res);
    EXPECT_EQ(res, -200);
    EXPECT_EQ(read_all(h), b);
    rkl_close(h);

    // Two images: identifiers "0 1"; content headers of 100 and 300 bytes.
    ASSERT_TRUE(write_cals(dir.file("two.cal"), make_bitmap(16, 2), 24, [](RFILE *w) {
        set_int(w, 670, 2);
        // The whole structure is fetched first and only the image count changed, so that setting
        // it back leaves the other fields as they were.
        RasterStat st{};
        rkl_get_stat(w, &st);
        st.images = 2;
        rkl_set_stat(w, &st);
    }));
    EXPECT_TRUE(contains(rktest::read_file(dir.file("two.cal")), {0xA0, 0x05, 0x12, 0x03, '0', ' ', '1'}));
    // Only the first image of a document of several is read; another image
    // is refused with a failure.
    h = rkl_open_r(dir.file("two.cal").c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    EXPECT_EQ(read_all(h), make_bitmap(16, 2));
    EXPECT_NE(rkl_set_active_image(h, 1), 0);
    EXPECT_NE(rkl_int_error, 0);
    rkl_close(h);
    unsigned char head[8];
    // The return value is the number of bytes put. Even 100, which would fit a single length byte,
    // gets the long form 81 64; 300 is 0x012C and needs two bytes after the 82.
    EXPECT_EQ(cals::put_content_length(head, 100), 2);
    EXPECT_EQ(Bytes(head, head + 2), (Bytes{0x81, 0x64}));
    EXPECT_EQ(cals::put_content_length(head, 300), 3);
    EXPECT_EQ(Bytes(head, head + 3), (Bytes{0x82, 0x01, 0x2C}));
}

TEST(CalsTiles, UncompressedTileHeaderAndKindList) {
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(1000, 1000);
    ASSERT_TRUE(write_cals(dir.file("t.cal"), b, 1, [](RFILE *w) {
        set_int(w, 670, 2);
        set_double(w, 671, 3.2);
        int t = 512;
        rkl_set_hdr_data(w, 100, &t);
    }));
    const Bytes f = rktest::read_file(dir.file("t.cal"));
    // An uncompressed tile is 512 * 512 / 8 = 32768 bytes, or 0x8000, hence the length 82 80 00
    // after the tag 04.
    EXPECT_TRUE(contains(f, {0x04, 0x82, 0x80, 0x00}));
    // The list length 0x0C is 12 bytes: four entries of three bytes, 02 01 05. Only the first two
    // entries are compared.
    EXPECT_TRUE(contains(f, {0xA9, 0x0C, 0x02, 0x01, 0x05, 0x02, 0x01, 0x05}));  // 2 x 2 tiles
    RFILE *h = rkl_open_r(dir.file("t.cal").c_str());
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> tile(32768);
    int result = 0;
    ASSERT_EQ(rkl_seek(h, 3), 0);
    ASSERT_EQ(rkl_get_tile(h, tile.data(), &result), 0);
    const auto *words = reinterpret_cast<const uint16_t *>(tile.data());
    // Tile rows are always 512 pels, or 32 words, apart, even though only 488 columns and 488 rows
    // of this tile lie inside the picture. Every 97th row is sampled.
    for (int y = 0; y < 1000 - 512; y += 97)
        EXPECT_EQ(unpack(words + y * 32, 1000 - 512), std::vector<uint8_t>(b[512 + y].begin() + 512, b[512 + y].end()));
    rkl_close(h);
}

TEST(CalsTiles, RunLengthTilesAndNullTiles) {
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(600, 520, 4);
    ASSERT_TRUE(write_cals(dir.file("r.cal"), b, 24, [](RFILE *w) {
        set_int(w, 670, 2);
        set_double(w, 671, 3.2);
        int t = 512;
        rkl_set_hdr_data(w, 100, &t);
    }));
    // The last tile becomes a null tile of kind 1 (its data stay unread).
    Bytes f = rktest::read_file(dir.file("r.cal"));
    // The list has two bytes of tag and length, then three bytes a tile, so the kind of tile k is
    // at offset 4 + 3 * k: 13 for tile 3. Changing that one byte moves nothing else in the file.
    // The search takes the first match, so this pair must not occur earlier.
    const Bytes list = {0xA9, 0x0C};
    auto at = std::search(f.begin(), f.end(), list.begin(), list.end());
    ASSERT_NE(at, f.end());
    *(at + 13) = 1;
    rktest::write_file(dir.file("n.cal"), f);
    RFILE *h = rkl_open_r(dir.file("n.cal").c_str());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    // Tile 3 (kind 1): 512 rows of one black run each.
    std::vector<uint16_t> runs(8);
    // Eight words are deliberately too few. The refused call reports the bytes needed in size, 512
    // rows * 3 runs * 2 bytes = 3072, and the buffer is then resized from that.
    int size = static_cast<int>(runs.size() * 2), result = 0;
    ASSERT_EQ(rkl_seek(h, 3), 0);
    EXPECT_EQ(rkl_get_rle_tile(h, runs.data(), &size, &result), 1);
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    EXPECT_EQ(size, 512 * 3 * 2);
    runs.resize(static_cast<size_t>(size) / 2);
    // Seeks again so that the retry starts at tile 3 whatever the refused call did to the
    // position.
    ASSERT_EQ(rkl_seek(h, 3), 0);
    ASSERT_EQ(rkl_get_rle_tile(h, runs.data(), &size, &result), 0);
    EXPECT_EQ(runs[0], 0);
    EXPECT_EQ(runs[1], 512);
    EXPECT_EQ(runs[2], 0);
    // Run-length lines join the rows of tiles, null tiles included.
    std::vector<uint16_t> line(700);
    for (int y : {0, 515, 519}) {
        ASSERT_EQ(rkl_seek(h, y), 0);
        int bytes = static_cast<int>(line.size() * 2);
        ASSERT_EQ(rkl_get_rle_line(h, line.data(), &bytes), 0) << y;
        std::vector<uint16_t> p(40, 0);
        rkl_rle_to_packed(600, line.data(), p.data());
        std::vector<uint8_t> expected = b[y];
        // The null tile covers lines from 512 on and columns 512 to 599, so those 88 pels are
        // expected black in place of the source pels.
        if (y >= 512) std::fill(expected.begin() + 512, expected.end(), 1);
        EXPECT_EQ(unpack(p.data(), 600), expected) << y;
    }
    rkl_close(h);
}

// Random pels defeat Group 4 coding: the codes come out longer than the 32768 bytes of the plain
// bitmap. Both profile levels must still give the same pels back.
TEST(CalsTiles, CodedTilesLargerThanTheBitmap) {
    rktest::TempDir dir;
    Bitmap noise(512, std::vector<uint8_t>(512));
    unsigned r = 5;
    for (auto &row : noise)
        for (auto &p : row) {
            // A fixed seed and unsigned arithmetic, which wraps by definition, give the same noise
            // on each run. The pel is taken from bit 16 because the low bits of such a generator
            // repeat after short periods.
            r = r * 1103515245u + 12345u;
            p = (r >> 16) & 1;
        }
    for (double level : {3.2, 3.3}) {
        ASSERT_TRUE(write_cals(dir.file("z.cal"), noise, 24, [&](RFILE *w) {
            set_int(w, 670, 2);
            set_double(w, 671, level);
            int t = 512;
            rkl_set_hdr_data(w, 100, &t);
        }));
        const Bytes f = rktest::read_file(dir.file("z.cal"));
        // With a tile-kind list the tile is stored as its bitmap, kind 5;
        // without one it stays coded.
        EXPECT_EQ(contains(f, {0xA9, 0x03, 0x02, 0x01, 0x05}), level == 3.2) << level;
        EXPECT_EQ(contains(f, {0x04, 0x82, 0x80, 0x00}), level == 3.2) << level;
        EXPECT_EQ(read_cals(dir.file("z.cal")), noise) << level;
    }
}

TEST(CalsTiles, TilePacketEntryWords) {
    rktest::TempDir dir;
    // The word counts fit three words a tile, rounded up to an even number: 1000 pels give 2 x 2
    // tiles and 12 words, 1500 give 3 x 3 tiles and 27, made 28. The byte counts checked below are
    // then 2 * 12 + 60 = 84 and 2 * 28 + 60 = 116.
    for (auto [side, words] : {std::pair{1000, 12}, std::pair{1500, 28}}) {
        ASSERT_TRUE(write_cals(dir.file("p.cal"), make_bitmap(side, side, 2), 1, [](RFILE *w) {
            set_int(w, 670, 2);
            int t = 512;
            rkl_set_hdr_data(w, 100, &t);
        }));
        RFILE *h = rkl_open_r(dir.file("p.cal").c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->tile_info, nullptr);
        const auto *p = static_cast<const unsigned char *>(h->tile_info->directory);
        ASSERT_NE(p, nullptr);
        uint32_t count = 0;
        // Copied out in native byte order, as the directory is only known as bytes here. It is
        // reached through the handle, so it is read before rkl_close.
        std::memcpy(&count, p + 4, 4);
        EXPECT_EQ(count, static_cast<uint32_t>(2 * words + 60)) << side;
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[2], 7);
        rkl_close(h);
    }
}

struct Hostile {
    const char *name;
    // Placed at offset 0 of the file; it may hold several 128-byte records joined together, up to
    // the 2048 bytes of the header.
    std::string header;  // first record
    uint32_t word;
};

class CalsHostile : public ::testing::TestWithParam<Hostile> {};

// Each file must fail at the open itself, with a null handle and the exact error word, not later
// when lines are read.
TEST_P(CalsHostile, RefusedWithItsWord) {
    const Hostile c = GetParam();
    rktest::TempDir dir;
    // Blanks fill whatever the case leaves of the header, and 64 zero bytes follow as data, so a
    // case fails for its header text and not for a short file.
    std::string text(2048, ' ');
    std::memcpy(text.data(), c.header.data(), std::min<size_t>(c.header.size(), 2048));
    rktest::write_file(dir.file("h.cal"), rktest::bytes_of(text + std::string(64, '\0')));
    RFILE *h = rkl_open_r(dir.file("h.cal").c_str());
    EXPECT_EQ(h, nullptr) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(rkl_int_error), c.word) << c.name;
}

// Takes at most 128 characters, since the subtraction is unsigned. Full padding matters: a shorter
// record would shift the ones joined behind it off their 128-byte boundaries.
std::string rec(const std::string &s) { return s + std::string(128 - s.size(), ' '); }

// The huge_width case gives valid type and orientation records first, so that the width is what
// gets refused. The last case puts the byte A0, which opens the document in the golden test, at
// offset 0 where header text would stand.
INSTANTIATE_TEST_SUITE_P(
    Files, CalsHostile,
    ::testing::Values(
        Hostile{"blank", rec("srcdocid: x"), RKL_BADFORMAT2},
        Hostile{"bad_orient", rec("srcdocid: x") + rec("rorient: 0,0"), RKL_BADVALUE},
        Hostile{"one_count", rec("srcdocid: x") + rec("rpelcnt: 100"), RKL_BADVALUE},
        Hostile{"capitals", rec("srcdocid: x") + rec("RTYPE: 1"), RKL_BADFIELD},
        Hostile{"huge_width", rec("srcdocid: x") + rec("rtype: 1") + rec("rorient: 0,270") + rec("rpelcnt: 999999,10"),
                RKL_BADSIZE},
        Hostile{"bare_document_garbage", std::string("\xA0\x05\x01\x02", 4), RKL_BADFORMAT2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CalsHostileData, TruncatedGroupFourData) {
    rktest::TempDir dir;
    const Bitmap b = make_bitmap(200, 50);
    ASSERT_TRUE(write_cals(dir.file("t.cal"), b, 24));
    Bytes f = rktest::read_file(dir.file("t.cal"));
    // Keeps the whole header and half of the coded data, so the file still opens and the damage is
    // met only while decoding.
    f.resize(2048 + (f.size() - 2048) / 2);
    rktest::write_file(dir.file("t.cal"), f);
    RFILE *h = rkl_open_r(dir.file("t.cal").c_str());
    ASSERT_NE(h, nullptr);
    std::vector<uint16_t> line(16);
    int ok = 0;
    // Counts the lines that decode. Those before the cut may succeed, but not all 50 may, and the
    // reader must return from every call.
    for (int y = 0; y < 50; ++y) ok += rkl_get_line(h, line.data()) == 0;
    EXPECT_LT(ok, 50);
    rkl_close(h);
}

}  // namespace

}  // namespace cals_format_test
