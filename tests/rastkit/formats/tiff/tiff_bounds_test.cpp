// TIFF files that declare more than they hold: tile sides far beyond the
// image, millions of tiles in a few hundred bytes, bit depths past the
// samples, strips of no bytes.  The reader allocates by what the file
// holds, never by what it declares, and every read ends in data or in an
// error word.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/rastkit/codecs/ccitt/ccitt_test_util.h"
#include "tests/rastkit/formats/tiff/tiff_test_util.h"

using rktest::Bytes;
using rktest::MemImage;

namespace {

struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

// A little-endian TIFF with one directory at 8 and `tail` at `tail_at`.
Bytes build(std::vector<Entry> entries, const Bytes &tail = {}, uint32_t tail_at = 0) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(static_cast<uint32_t>(entries.size()));
    for (const Entry &e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        if (e.type == 3 && e.count == 1) {
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(0);
    if (tail_at > b.size()) b.resize(tail_at, 0);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Bytes the process holds from the allocator (heap and mapped blocks).
size_t held() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Opens `file`, reads every line it can and a tile; returns the most the
// handle held while open above what was held before, and the error word
// of the open or of the first failed read (0 when all succeeded).
struct Outcome {
    size_t held_bytes;
    int word;
};
Outcome open_and_read(const Bytes &file, int max_lines = 64) {
    MemImage mem(file);
    const size_t before = held();
    size_t most = 0;
    rkl_int_error = 0;
    RFILE *h = rkl_open_r(mem.name());
    if (h == nullptr) return {0, rkl_int_error != 0 ? rkl_int_error : -1};
    most = std::max(most, held() - std::min(held(), before));
    int word = 0;
    RasterStat st{};
    rkl_get_stat(h, &st);
    std::vector<uint8_t> line(static_cast<size_t>(std::clamp(st.xsize, 1, 1 << 16)) * 16 + 64);
    for (int y = 0; y < st.ysize && y < max_lines && st.xsize <= (1 << 16); ++y) {
        if (rkl_get_line(h, line.data()) != 0 && word == 0) word = rkl_int_error;
        most = std::max(most, held() - std::min(held(), before));
    }
    if (st.tile_width > 0 && st.tile_width <= 4096) {
        // The caller's own tile buffer is not the library's.
        std::vector<uint8_t> tile(static_cast<size_t>(st.tile_width) * st.tile_width * 16);
        const size_t with_tile = held();
        int result = 0;
        rkl_seek(h, 0);
        if (rkl_get_tile(h, tile.data(), &result) != 0 && word == 0) word = rkl_int_error;
        most = std::max(most, held() - std::min(held(), with_tile) + (with_tile - std::min(with_tile, before + tile.size())));
    }
    rkl_close(h);
    return {most, word};
}

constexpr size_t kSmall = size_t{8} << 20;

// Sizes come from SHORT or LONG entries only. A second width, length or
// rows-per-strip entry of another type (type 0, ASCII, RATIONAL, UNDEFINED)
// after the real one is passed over, as libtiff does, instead of taking its
// four bytes as a size (a 17-pixel image read as 4,260,350 pixels wide);
// tile sides of another type do not make the image tiled.
TEST(TiffBounds, SizesOfOtherTypesArePassedOver) {
    const std::vector<std::vector<Entry>> extras = {
        {{256, 0, 1, 0x004101FEu}}, {{256, 2, 1, 0x004101FEu}}, {{256, 5, 1, 0x004101FEu}},
        {{257, 0, 1, 0x004101FEu}}, {{278, 0, 1, 0x004101FEu}}, {{278, 7, 1, 0x004101FEu}},
        {{322, 0, 1, 16}, {323, 2, 1, 16}}};
    for (const std::vector<Entry> &extra : extras) {
        SCOPED_TRACE(testing::Message() << "tag " << extra[0].tag << " type " << extra[0].type);
        std::vector<Entry> entries = {{256, 3, 1, 17}, {257, 3, 1, 5}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                      {262, 3, 1, 1}, {273, 4, 1, 200}, {277, 3, 1, 1}, {278, 3, 1, 5},
                                      {279, 4, 1, 85}};
        entries.insert(entries.end(), extra.begin(), extra.end());
        MemImage mem(build(entries, Bytes(85, 7), 200));
        RFILE *h = rkl_open_r(mem.name());
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        RasterStat st{};
        ASSERT_EQ(rkl_get_stat(h, &st), 0);
        EXPECT_EQ(st.xsize, 17);
        EXPECT_EQ(st.ysize, 5);
        EXPECT_LE(st.tile_width, 0);
        std::vector<uint8_t> line(17);
        for (int y = 0; y < 5; ++y) {
            ASSERT_EQ(rkl_get_line(h, line.data()), 0) << y;
            EXPECT_EQ(line, std::vector<uint8_t>(17, 7));
        }
        rkl_close(h);
    }
}

// A 32 x 32 grey image in tiles of 11792 x 11792: the tile's padding beyond
// the image is not data, so the handle's tiles are bounded (by the image,
// or 1024 when that is larger) and nothing near the declared tile (139 MB
// a plane) is allocated.
TEST(TiffBounds, TileSidesAreBoundedByTheImage) {
    const Bytes data(64, 9);
    const Bytes file = build({{256, 3, 1, 32}, {257, 3, 1, 32}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                              {277, 3, 1, 1}, {322, 3, 1, 11792}, {323, 3, 1, 11792}, {324, 4, 1, 400}, {325, 4, 1, 64}},
                             data, 400);
    MemImage mem(file);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    RasterStat st{};
    ASSERT_EQ(rkl_get_stat(h, &st), 0);
    EXPECT_EQ(st.tile_width, 1024);
    EXPECT_EQ(st.tiles_across, 1);
    EXPECT_EQ(st.tiles_down, 1);
    rkl_close(h);
    const Outcome o = open_and_read(file);
    EXPECT_LT(o.held_bytes, kSmall);
    // The stored bytes cover part of the first row only: the lines fail.
    EXPECT_EQ(o.word, RKL_READFAIL);
}

// The same with the tile's first rows present: they read; the padding of
// the stored rows (past the image's 32 columns) is skipped.
TEST(TiffBounds, WideTilesReadTheirImageColumns) {
    Bytes data(11792 * 2, 0);
    for (int x = 0; x < 32; ++x) {
        data[static_cast<size_t>(x)] = static_cast<uint8_t>(x);
        data[static_cast<size_t>(11792 + x)] = static_cast<uint8_t>(100 + x);
    }
    const Bytes file = build({{256, 3, 1, 32}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                              {277, 3, 1, 1}, {322, 3, 1, 11792}, {323, 3, 1, 16}, {324, 4, 1, 400},
                              {325, 4, 1, static_cast<uint32_t>(data.size())}},
                             data, 400);
    MemImage mem(file);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    uint8_t line[64] = {};
    for (int y = 0; y < 2; ++y) {
        ASSERT_EQ(rkl_get_line(h, line), 0) << y << " " << std::hex << rkl_int_error;
        for (int x = 0; x < 32; ++x) EXPECT_EQ(line[x], y * 100 + x) << x << "," << y;
    }
    rkl_close(h);
}

// 64032 x 66067 pixels in 16 x 16 tiles: 16.5 million tiles declared by a
// file of a few hundred bytes.  The offset and byte-count arrays hold what
// the file gives, not one entry per declared tile.
TEST(TiffBounds, StripArraysAreBoundedByTheFile) {
    const Bytes data(256, 3);
    const Bytes file = build({{256, 4, 1, 64032}, {257, 4, 1, 66067}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                              {277, 3, 1, 1}, {322, 3, 1, 16}, {323, 3, 1, 16}, {324, 4, 1, 240}, {325, 4, 1, 256}},
                             data, 240);
    ASSERT_LT(file.size(), 600u);
    const Outcome o = open_and_read(file, 4);
    EXPECT_LT(o.held_bytes, kSmall);
    // Lines need the tiles across that the file does not hold.
    EXPECT_NE(o.word, 0);
}

// Offset and count arrays that declare 1.6 billion values from inside a
// 500-byte file (16.5 million tiles in the layout): nothing of their length
// is allocated before the file is found too short for them.
TEST(TiffBounds, ArraysLongerThanTheFileAreNotAllocated) {
    const Bytes data(256, 3);
    const Bytes file = build({{256, 4, 1, 64032}, {257, 4, 1, 66067}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                              {277, 3, 1, 1}, {322, 3, 1, 16}, {323, 3, 1, 16}, {324, 4, 0x5E5E5E01u, 240},
                              {325, 4, 0x5E5E5E01u, 240}},
                             data, 240);
    ASSERT_LT(file.size(), 600u);
    const long before = rktest::peak_kib();
    const Outcome o = open_and_read(file, 4);
    const long after = rktest::peak_kib();
    EXPECT_NE(o.word, 0);
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 8L * 1024) << "KiB allocated for a " << file.size() << "-byte file";
    }
}

// Bits per sample given for four samples of a one-sample image: the values
// past the samples are not used (a shift by 866 would be undefined).
TEST(TiffBounds, BitsPastTheSamplesAreNotUsed) {
    const Bytes bits = {8, 0, 0x62, 0x03, 0x62, 0x03, 0x62, 0x03};  // 8, 866, 866, 866
    const Bytes data(32, 5);
    Bytes tail = bits;
    tail.resize(40, 0);
    tail.insert(tail.end(), data.begin(), data.end());
    const Bytes file = build({{256, 3, 1, 8}, {257, 3, 1, 4}, {258, 3, 4, 300}, {259, 3, 1, 1}, {262, 3, 1, 1},
                              {273, 4, 1, 340}, {277, 3, 1, 1}, {278, 3, 1, 4}, {279, 4, 1, 32}},
                             tail, 300);
    EXPECT_EQ(open_and_read(file).word, 0);
    // 12 bits: the odd-depth range is computed for the one sample.
    Bytes tail12 = {12, 0, 0x62, 0x03, 0x62, 0x03, 0x62, 0x03};
    tail12.resize(40, 0);
    tail12.insert(tail12.end(), 48, 1);
    const Bytes file12 = build({{256, 3, 1, 8}, {257, 3, 1, 4}, {258, 3, 4, 300}, {259, 3, 1, 1}, {262, 3, 1, 1},
                                {273, 4, 1, 340}, {277, 3, 1, 1}, {278, 3, 1, 4}, {279, 4, 1, 48}},
                               tail12, 300);
    EXPECT_EQ(open_and_read(file12).word, 0);
}

// Strips whose byte count is 0 (or whose offset is the end of the file)
// hold no bytes: every compression reports the read as failed.
TEST(TiffBounds, EmptyStripsFailEveryCompression) {
    for (uint32_t compression : {1u, 2u, 3u, 4u, 5u, 32773u}) {
        const uint16_t bits = compression >= 2 && compression <= 4 ? 1 : 8;
        for (uint32_t count : {0u, 16u}) {
            const Bytes file = build({{256, 3, 1, 16}, {257, 3, 1, 2}, {258, 3, 1, bits}, {259, 3, 1, compression},
                                      {262, 3, 1, 0}, {273, 4, 1, 200}, {277, 3, 1, 1}, {278, 3, 1, 2},
                                      {279, 4, 1, count}},
                                     {}, 200);
            EXPECT_NE(open_and_read(file).word, 0) << compression << " " << count;
        }
    }
}

// A bilevel image in tiles 24 pixels wide: a tile row of the library is
// 3 bytes, too short for the 16-bit words of its packed form, so tile reads
// are refused (RKL_TILESIZE) instead of writing a byte past each row.
TEST(TiffBounds, BilevelTilesOfPartWordsAreRefused) {
    const Bytes data(24 * 2, 0x5A);
    const Bytes file = build({{256, 3, 1, 24}, {257, 3, 1, 16}, {258, 3, 1, 1}, {259, 3, 1, 1}, {262, 3, 1, 0},
                              {277, 3, 1, 1}, {322, 3, 1, 24}, {323, 3, 1, 16}, {324, 4, 1, 200}, {325, 4, 1, 48}},
                             data, 200);
    MemImage mem(file);
    RFILE *h = rkl_open_r(mem.name());
    ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
    int tw = 0, th = 0;
    ASSERT_EQ(rkl_get_hdr_data(h, 100, &tw), 0);
    ASSERT_EQ(rkl_get_hdr_data(h, 104, &th), 0);
    ASSERT_EQ(tw, 24);
    ASSERT_EQ(th, 16);
    tifftest::Guarded tile(static_cast<size_t>((tw + 7) / 8 * th));
    int result = 0;
    ASSERT_EQ(rkl_seek(h, 0), 0);
    EXPECT_EQ(rkl_get_tile(h, tile.data(), &result), 1);
    EXPECT_EQ(static_cast<uint32_t>(rkl_int_error), 0x0C2A8096u);
    EXPECT_TRUE(tile.intact());
    tifftest::Guarded line(4);
    rkl_rewind(h);
    EXPECT_EQ(rkl_get_line(h, line.data()), 1);
    EXPECT_TRUE(line.intact());
    rkl_close(h);
}

// Fax images that declare millions of rows in one strip (or tile) of a few
// hundred bytes: the rows the data hold read as coded, the next one fails,
// and nothing is sized by the declared rows (every decode took 4 bytes a
// declared row, 52 MB for a 126-byte file, and the time to fill them).  A
// tile of a million rows is the image's, and the reader's buffer of one
// tile (4 MB) is its due; its run index is not.
TEST(TiffBounds, FaxStripsOfMillionsOfRowsAreSizedByTheirBytes) {
    using ccitt_test::Scheme;
    struct Case {
        uint32_t compression, t4_options;
        Scheme scheme;
        uint32_t length, tile_length;  // tile_length 0: one strip
    };
    const Case cases[] = {
        {2, 0, Scheme::MH, 13041683, 0},    {3, 0, Scheme::G3_1D, 13041683, 0}, {3, 1, Scheme::G3_2D, 16777216, 0},
        {4, 0, Scheme::G4, 16777216, 0},    {4, 0, Scheme::G4, 1048576, 1048576},
    };
    constexpr int kWidth = 32, kCoded = 20;
    const ccitt_test::Bitmap b = ccitt_test::random_bitmap(kWidth, kCoded, 0.3, 77);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "compression " << c.compression << " options " << c.t4_options << " tile "
                                        << c.tile_length);
        const ccitt_test::Encoded e = ccitt_test::encode(b, c.scheme);
        ASSERT_EQ(e.status, CIT_OK);
        Bytes data = e.bytes;
        cit_reverse_bits(data.data(), data.size());  // fill order 1: first bit in bit 7
        const auto bytes = static_cast<uint32_t>(data.size());
        std::vector<Entry> entries = {{256, 3, 1, kWidth}, {257, 4, 1, c.length}, {258, 3, 1, 1},
                                      {259, 3, 1, c.compression}, {262, 3, 1, 0}, {277, 3, 1, 1}};
        if (c.t4_options != 0) entries.push_back({292, 4, 1, c.t4_options});
        if (c.tile_length != 0) {
            entries.insert(entries.end(), {{322, 3, 1, kWidth}, {323, 4, 1, c.tile_length}, {324, 4, 1, 400}, {325, 4, 1, bytes}});
        } else {
            entries.insert(entries.end(), {{273, 4, 1, 400}, {279, 4, 1, bytes}});
        }
        const Bytes file = build(entries, data, 400);
        MemImage mem(file);
        const bool measured = rktest::reset_resident_peak();
        const long before = rktest::resident_peak_kib();
        RFILE *h = rkl_open_r(mem.name());
        ASSERT_NE(h, nullptr) << std::hex << rkl_int_error;
        // A tile is read whole: one with rows past its data fails.
        const int readable = c.tile_length != 0 ? 0 : kCoded;
        uint16_t line[kWidth / 16] = {};
        for (int y = 0; y < readable; ++y) {
            ASSERT_EQ(rkl_get_line(h, line), 0) << y << " " << std::hex << rkl_int_error;
            const std::vector<uint16_t> want = ccitt_test::pack_row(b.row(y), kWidth);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), line)) << "line " << y;
        }
        EXPECT_NE(rkl_get_line(h, line), 0);
        EXPECT_EQ(rkl_int_error, RKL_READFAIL);
        rkl_close(h);
        const long after = rktest::resident_peak_kib();
        if (measured && before > 0 && after > 0) {
            const long tile_kib = int64_t{c.tile_length} * kWidth / 8 / 1024;
            // Room for the allocator's own keeping (the sanitizers' red zones
            // and quarantine), far below a run index of every declared row
            // (tens of megabytes a strip).
            EXPECT_LT(after - before, tile_kib + 4096) << "KiB resident for a " << file.size() << "-byte file";
        }
    }
}

}  // namespace
