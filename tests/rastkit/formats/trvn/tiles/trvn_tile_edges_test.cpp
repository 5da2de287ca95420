// Tiled TRVN images at their edges: bilevel edge columns that end inside a
// 16-bit word, and multi-image files that mix tiled and untiled images.
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

#include "rastkit/include/rastkit.h"
#include "rastkit/src/core/rfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tiles_trvn_tile_edges_test {

using rktest::Bytes;
using rktest::TempDir;
using namespace trvntest;

namespace {

// Packed lines: 16-bit little-endian words, the first pixel in bit 15.
int words(int width) { return (width + 15) / 16; }

// The division picks the word and the remainder the bit within it: pixel 17 lies in bytes 2 and 3,
// at bit 14. The low byte comes first, so pixel 0 is the top bit of byte 1, not of byte 0. The
// caller must keep x inside the words the line holds.
int bit(const unsigned char *line, int x) {
    const unsigned w = line[x / 16 * 2] | (line[x / 16 * 2 + 1] << 8);
    return static_cast<int>((w >> (15 - x % 16)) & 1);
}

// Bits are ORed in and not cleared, so the line has to start out zeroed. The high byte is written
// back as well because pixels 0 to 7 of a word live there.
void set_bit(Bytes &line, int x) {
    const size_t at = static_cast<size_t>(x / 16 * 2);
    unsigned w = line[at] | (line[at + 1] << 8);
    w |= 1u << (15 - x % 16);
    line[at] = static_cast<unsigned char>(w);
    line[at + 1] = static_cast<unsigned char>(w >> 8);
}

// A bilevel pattern whose last columns are all set, so that an edge copy
// that drops them shows.
bool pixel(int x, int y, int width) { return x >= width - 3 || (x * 7 + y * 3) % 5 == 0 || (x / 9 + y / 4) % 4 == 0; }

// Rounds the line up to whole words and leaves the spare bits zero: 100 pixels take 7 words, 14
// bytes, with 12 bits of padding after the last pixel.
Bytes pattern_line(int y, int width) {
    Bytes l(static_cast<size_t>(words(width) * 2), 0);
    for (int x = 0; x < width; ++x)
        if (pixel(x, y, width)) set_bit(l, x);
    return l;
}

// Opens a file for writing and sets its shape through numbered header items: 1 takes the width, 2
// the height, 3 the data type. The caller gets the open handle, or nullptr if the open fails, and
// has to close it. The checks are EXPECT because ASSERT can't be used in a function that returns a
// value.
RFILE *create(const std::string &path, int dtype, int xs, int ys, int tile) {
    RFILE *w = rkl_open_w(path.c_str());
    if (w == nullptr) return nullptr;
    int v = xs;
    EXPECT_EQ(rkl_set_hdr_data(w, 1, &v), 0);
    v = ys;
    EXPECT_EQ(rkl_set_hdr_data(w, 2, &v), 0);
    v = dtype;
    EXPECT_EQ(rkl_set_hdr_data(w, 3, &v), 0) << std::hex << rkl_int_error;
    // A tile size of 0 skips item 100 and so leaves the image untiled; callers use this for the
    // plain file that tiled results are compared with.
    if (tile > 0) {
        v = tile;
        EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0) << std::hex << rkl_int_error;
    }
    return w;
}

// One image shape for the bilevel test; tile is the side of a square tile, in pixels.
struct EdgeCase {
    int dtype, xs, ys, tile;
};

// Last tile columns of 4, 6 and 6 pixels: one byte of a two-byte word.
const EdgeCase kEdges[] = {
    {1, 100, 70, 96},   {9, 100, 70, 96},   {1, 1030, 65, 128},  {9, 1030, 65, 128},
    {23, 1030, 600, 512}, {24, 1030, 600, 512}, {24, 1033, 70, 512}, {1, 1037, 40, 32},
};

class BilevelEdges : public ::testing::TestWithParam<EdgeCase> {};

// Writes the pattern line by line, then reads it back over two paths, as lines and as one block of
// tiles, and compares pixel by pixel. Both reads have to carry the few columns held by the last
// tile column, which pixel() sets in the last three places.
TEST_P(BilevelEdges, LineAndBlockReadsKeepTheLastTileColumn) {
    const EdgeCase c = GetParam();
    TempDir dir;
    const std::string path = dir.file("e.trv");
    RFILE *w = create(path, c.dtype, c.xs, c.ys, c.tile);
    ASSERT_NE(w, nullptr);
    for (int y = 0; y < c.ys; ++y) {
        Bytes l = pattern_line(y, c.xs);
        ASSERT_EQ(rkl_put_line(w, l.data()), 0) << y << std::hex << " " << rkl_int_error;
    }
    rkl_close(w);
    // An error left behind by the close stops the test here, before it could be mistaken for a
    // fault in reading.
    ASSERT_EQ(rkl_int_error, 0);

    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    for (int y = 0; y < c.ys; ++y) {
        // A fresh zeroed line for each read keeps pixels of the line before from hiding a column
        // that was not copied.
        Bytes l(static_cast<size_t>(words(c.xs) * 2), 0);
        ASSERT_EQ(rkl_get_line(r, l.data()), 0) << y << std::hex << " " << rkl_int_error;
        for (int x = 0; x < c.xs; ++x) ASSERT_EQ(bit(l.data(), x), pixel(x, y, c.xs) ? 1 : 0) << "line " << y << " pixel " << x;
    }
    // The whole image as one block of tiles, lines of whole words.
    const int across = (c.xs + c.tile - 1) / c.tile, down = (c.ys + c.tile - 1) / c.tile;
    const int line_bytes = words(c.xs) * 2;
    // Height is rounded up to whole tiles while the width stays that of the image. For 100 x 70
    // with tiles of 96 there are 2 x 1 tiles, so the block has 96 lines of 14 bytes, though two
    // tiles side by side span 192 pixels. The read must therefore cut the last column to the line
    // length.
    Bytes block(static_cast<size_t>(line_bytes) * static_cast<size_t>(down * c.tile), 0);
    // The block read starts at the current tile, and the line reads have moved the position, so it
    // is set back to tile 0.
    ASSERT_EQ(rkl_seek(r, 0), 0);
    ASSERT_EQ(rkl_get_tile_block(r, block.data(), line_bytes, across, down), 0) << std::hex << rkl_int_error;
    for (int y = 0; y < c.ys; ++y)
        for (int x = 0; x < c.xs; ++x)
            ASSERT_EQ(bit(&block[static_cast<size_t>(y * line_bytes)], x), pixel(x, y, c.xs) ? 1 : 0)
                << "block line " << y << " pixel " << x;
    rkl_close(r);
}

// Test names need to be unique and may hold just letters, digits and underscores, hence the whole
// shape in the name: type 24 occurs with two sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, BilevelEdges, ::testing::ValuesIn(kEdges), [](const auto &i) {
    return "type" + std::to_string(i.param.dtype) + "_" + std::to_string(i.param.xs) + "x" +
           std::to_string(i.param.ys) + "_t" + std::to_string(i.param.tile);
});

// Image k of the mixed file: byte data whose value tells image, line and pixel.
unsigned char value(int image, int x, int y) { return static_cast<unsigned char>(image * 50 + x * 3 + y * 7); }

// Shape of one image in the mixed file, used both to write it and to check it.
struct ImageShape {
    int xs, ys, tile;  // tile 0: untiled
};
// Tiled and untiled images alternate, and sizes and tile sizes all differ, so a width or tiling
// left over from another image can't pass by chance.
const ImageShape kImages[] = {{100, 70, 32}, {50, 40, 0}, {90, 33, 64}, {47, 21, 0}};
constexpr int kImageCount = 4;

// Writes the four images into one file, one after the other, and returns its path. Image 0 gets
// its shape from create(); the later ones are selected first and then given theirs, since the
// header items apply to the active image.
std::string mixed_file(TempDir &dir) {
    const std::string path = dir.file("mixed.trv");
    RFILE *w = create(path, 2, kImages[0].xs, kImages[0].ys, kImages[0].tile);
    EXPECT_NE(w, nullptr);
    if (w == nullptr) return path;
    int v = kImageCount;
    // The number of images is set before the loop selects any image beyond the first.
    EXPECT_EQ(rkl_set_hdr_data(w, 402, &v), 0);
    for (int k = 0; k < kImageCount; ++k) {
        const ImageShape &s = kImages[k];
        if (k > 0) {
            EXPECT_EQ(rkl_set_active_image(w, k), 0) << std::hex << rkl_int_error;
            v = s.xs;
            EXPECT_EQ(rkl_set_hdr_data(w, 1, &v), 0);
            v = s.ys;
            EXPECT_EQ(rkl_set_hdr_data(w, 2, &v), 0);
            // Untiled images leave item 100 alone, and expect_image() later wants 0 from it. A
            // tile size carried over from the tiled image before would show there.
            if (s.tile > 0) {
                v = s.tile;
                EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0) << std::hex << rkl_int_error;
            }
        }
        Bytes line(static_cast<size_t>(s.xs));
        for (int y = 0; y < s.ys; ++y) {
            // Sums wrap at 256: image 3 at x 46, y 20 gives 150 + 138 + 140 = 428, stored as 172.
            // The check uses the same function, so the wrap does no harm.
            for (int x = 0; x < s.xs; ++x) line[static_cast<size_t>(x)] = value(k, x, y);
            EXPECT_EQ(rkl_put_line(w, line.data()), 0) << "image " << k << " line " << y << std::hex << " " << rkl_int_error;
        }
    }
    rkl_close(w);
    EXPECT_EQ(rkl_int_error, 0);
    return path;
}

// Reads image k line by line (and by tile blocks when tiled) and checks it.
void expect_image(RFILE *r, int k, const std::string &how) {
    const ImageShape &s = kImages[k];
    // Starting from -1 makes a call that reports success without storing anything fail the
    // comparison.
    int v = -1;
    ASSERT_EQ(rkl_get_hdr_data(r, 1, &v), 0);
    ASSERT_EQ(v, s.xs) << how;
    ASSERT_EQ(rkl_get_hdr_data(r, 100, &v), 0);
    EXPECT_EQ(v, s.tile) << how << ": image " << k << " answers the tile size of another image";
    // The 64 bytes past the line are spare room and are not compared. The 0xEE filling helps to
    // show pixels that the first read leaves untouched.
    Bytes line(static_cast<size_t>(s.xs) + 64, 0xEE);
    for (int y = 0; y < s.ys; ++y) {
        ASSERT_EQ(rkl_get_line(r, line.data()), 0) << how << " image " << k << " line " << y << std::hex << " " << rkl_int_error;
        for (int x = 0; x < s.xs; ++x) ASSERT_EQ(line[static_cast<size_t>(x)], value(k, x, y)) << how << " image " << k << " " << x << "," << y;
    }
    if (s.tile > 0) {
        // Image 2 is 90 x 33 with tiles of 64, so this gives 2 x 1 tiles. The block below then has
        // 64 lines of 90 bytes, of which the first 33 are compared.
        const int across = (s.xs + s.tile - 1) / s.tile, down = (s.ys + s.tile - 1) / s.tile;
        Bytes block(static_cast<size_t>(s.xs) * static_cast<size_t>(down * s.tile), 0);
        ASSERT_EQ(rkl_seek(r, 0), 0);
        ASSERT_EQ(rkl_get_tile_block(r, block.data(), s.xs, across, down), 0) << how << std::hex << " " << rkl_int_error;
        for (int y = 0; y < s.ys; ++y)
            for (int x = 0; x < s.xs; ++x) ASSERT_EQ(block[static_cast<size_t>(y * s.xs + x)], value(k, x, y)) << how;
    } else {
        Bytes block(static_cast<size_t>(s.xs) * 64, 0);
        // On an untiled image the tile block call has to refuse with 1 and name the reason, even
        // right after a tiled image was active on the same handle.
        EXPECT_EQ(rkl_get_tile_block(r, block.data(), s.xs, 1, 1), 1) << how;
        EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_UNTILEDFILE)) << how;
    }
}

// One handle moves between the images of the mixed file, and after each move the size, the tile
// size, the lines and the tile blocks must be those of the selected image.
TEST(TrvnMixedImages, EveryChangeOfImageDropsOrRebuildsTheTiling) {
    TempDir dir;
    const std::string path = mixed_file(dir);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    expect_image(r, 0, "open");
    // The order covers the kinds of change: tiled to untiled (0 to 1), untiled to tiled (1 to 2),
    // tiled to tiled with another tile size (0 to 2) and untiled to untiled (1 to 3).
    for (int k : {1, 2, 3, 0, 2, 1, 3, 1, 0}) {
        // No rewind follows, so selecting an image is itself expected to put the handle at that
        // image's first line.
        ASSERT_EQ(rkl_set_active_image(r, k), 0) << k << std::hex << " " << rkl_int_error;
        expect_image(r, k, "select " + std::to_string(k));
        // Selecting the full-resolution view again keeps the image as it is.
        ASSERT_EQ(rkl_set_active_ov(r, -1), 0) << std::hex << rkl_int_error;
        rkl_rewind(r);
        expect_image(r, k, "overview -1 on " + std::to_string(k));
    }
    rkl_close(r);
}

// Counts the bytes the handle reads from its stream.
size_t g_bytes_read = 0;
// The handle's own read function, saved so that counting_read() can pass calls on to it; it must
// be set before counting_read() is installed.
RklIoRead g_read = nullptr;
// Stands in for the handle's read function. The result counts items, as with fread, so it is
// multiplied by the item size to get bytes, and a short read adds just what arrived.
size_t counting_read(void *buffer, size_t size, size_t count, void *stream) {
    const size_t n = g_read(buffer, size, count, stream);
    g_bytes_read += n * size;
    return n;
}

// Damages one tile in a finished file and counts stream bytes to tell a repeated decode from a
// remembered failure. The error must come back on each retry, but without new reading until a seek
// changes the position.
TEST(TrvnTileRows, ARowThatFailedToDecodeIsNotDecodedAgainUntilThePositionChanges) {
    TempDir dir;
    const std::string path = dir.file("bad.trv");
    // 1030 x 600 with tiles of 512 makes 3 x 2 tiles, so any line of the first tile row needs
    // tiles 0, 1 and 2.
    RFILE *w = create(path, 24, 1030, 600, 512);
    ASSERT_NE(w, nullptr);
    for (int y = 0; y < 600; ++y) {
        Bytes l = pattern_line(y, 1030);
        ASSERT_EQ(rkl_put_line(w, l.data()), 0) << y;
    }
    rkl_close(w);
    // Spoil the coded data of tile 1 (the second tile of the first row).
    Bytes f = rktest::read_file(path);
    // The tile directory follows the 1024 bytes of header. After 128 bytes of its own come entries
    // of 12 bytes, so the entry of tile 1 starts at 1024 + 128 + 12 = 1164.
    const size_t dir_at = 1024, entry = dir_at + 128 + 12;
    // The first field of an entry is the tile's offset, counted from the directory and not from
    // the start of the file, which is why 1024 is added when the bytes are overwritten; the second
    // is its length in bytes.
    const size_t off = rd32(f, entry), bytes = rd32(f, entry + 4);
    // Makes sure there is coded data to overwrite; with an empty entry the loop would change
    // nothing and the read would not fail as intended.
    ASSERT_GT(bytes, 8u);
    for (size_t i = 0; i < bytes; ++i) f[1024 + off + i] = 0x00;
    rktest::write_file(path, f);

    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    // The counter goes in after the open, so what the open read from the header and directory is
    // not counted.
    g_read = r->io_read;
    r->io_read = counting_read;
    Bytes l(static_cast<size_t>(words(1030) * 2));
    ASSERT_EQ(rkl_get_line(r, l.data()), 1);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_READFAIL));
    const size_t after_first = g_bytes_read;
    EXPECT_GT(after_first, 0u);
    for (int retry = 0; retry < 5; ++retry) {
        ASSERT_EQ(rkl_get_line(r, l.data()), 1);
        EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_READFAIL));
    }
    EXPECT_EQ(g_bytes_read, after_first) << "the failed tile row was decoded again";
    // Another position (on a tiled handle the seek takes a tile index that
    // the line read then takes as its line) tries again.
    ASSERT_EQ(rkl_seek(r, 3), 0);
    const size_t before_retry = g_bytes_read;
    EXPECT_EQ(rkl_get_line(r, l.data()), 1);
    EXPECT_GT(g_bytes_read, before_retry);
    // The sound tiles still read.
    Bytes tile(static_cast<size_t>(512 / 8 * 512));
    // Tile 2 sits in the same row as the bad tile. Read by itself it must succeed, which shows
    // that the remembered failure of the row does not block single tiles.
    ASSERT_EQ(rkl_seek(r, 2), 0);
    EXPECT_EQ(rkl_get_tile(r, tile.data(), nullptr), 0) << std::hex << rkl_int_error;
    rkl_close(r);
}

// 16-bit lines of tiled images: written through the row of tiles being
// collected, read through the tile row cache, and the same samples as the
// 16-bit tiles.
class TiledLines16 : public ::testing::TestWithParam<int> {};

// Writes 16-bit lines, reads them back as lines and then compares the 16-bit tiles with the same
// formula, so an error made alike by the line writer and the line reader still shows in the tiles.
TEST_P(TiledLines16, LinesRoundTripAndMatchTheTiles) {
    const int dtype = GetParam();
    // These sizes give 4 x 3 tiles, with a last column of 4 pixels and a last row of 6 lines; the
    // loop over 12 tiles and the divisions by 4 below depend on them.
    constexpr int kW = 100, kH = 70, kTile = 32;
    TempDir dir;
    const std::string path = dir.file("w16.trv");
    auto sample = [](int x, int y) { return static_cast<uint16_t>((x / 3) * 611 + y * 97 + (x > 90 ? 40000 : 0)); };
    RFILE *w = create(path, dtype, kW, kH, kTile);
    ASSERT_NE(w, nullptr);
    std::vector<uint16_t> line(kW);
    for (int y = 0; y < kH; ++y) {
        // The samples use the high byte and wrap at 65536: x 99, y 69 gives 20163 + 6693 + 40000 =
        // 66856, stored as 1320.
        for (int x = 0; x < kW; ++x) line[static_cast<size_t>(x)] = sample(x, y);
        ASSERT_EQ(rkl_put_line16(w, line.data()), 0) << y << std::hex << " " << rkl_int_error;
    }
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0);

    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    int v = 0;
    // The result of the call is not checked; v starts at 0, so a failed read of the item is caught
    // by the comparison with the tile size.
    rkl_get_hdr_data(r, 100, &v);
    ASSERT_EQ(v, kTile);
    for (int y = 0; y < kH; ++y) {
        std::vector<uint16_t> got(kW + 8, 0xEEEE);
        ASSERT_EQ(rkl_get_line16(r, got.data()), 0) << y << std::hex << " " << rkl_int_error;
        for (int x = 0; x < kW; ++x) ASSERT_EQ(got[static_cast<size_t>(x)], sample(x, y)) << x << "," << y;
    }
    // The 16-bit tiles hold the same samples.
    for (int t = 0; t < 12; ++t) {
        std::vector<uint16_t> tile(kTile * kTile);
        ASSERT_EQ(rkl_seek(r, t), 0);
        ASSERT_EQ(rkl_get_tile16(r, tile.data(), nullptr), 0) << t << std::hex << " " << rkl_int_error;
        // Part of the tile that lies inside the image. Tile 11 is column 3, row 2, so it holds 100
        // - 96 = 4 by 70 - 64 = 6 pixels; what lies beyond is not compared.
        const int tw = std::min(kTile, kW - (t % 4) * kTile), th = std::min(kTile, kH - (t / 4) * kTile);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                ASSERT_EQ(tile[static_cast<size_t>(y * kTile + x)], sample((t % 4) * kTile + x, (t / 4) * kTile + y)) << t;
    }
    rkl_close(r);
}

INSTANTIATE_TEST_SUITE_P(Types, TiledLines16, ::testing::Values(3, 10),
                         [](const auto &i) { return "type" + std::to_string(i.param); });

// A solid tile of binary data read into three band buffers: each buffer
// receives the tile in binary form (8 pixels a byte), never a byte a pixel.
TEST(TrvnSolidTiles, BinarySolidTilesFillOnlyTheirPackedBytes) {
    TempDir dir;
    const std::string path = dir.file("solid.trv");
    // An image of 64 x 32 with tiles of 32 is exactly two tiles side by side, one solid set and
    // one solid clear.
    RFILE *w = create(path, 1, 64, 32, 32);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rkl_put_solid_tile(w, 1), 0) << std::hex << rkl_int_error;
    // There is no seek between the two calls: a solid tile goes to the current position and moves
    // it on, so this one becomes tile 1.
    ASSERT_EQ(rkl_put_solid_tile(w, 0), 0) << std::hex << rkl_int_error;
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    constexpr int kLine = 8;  // 64 pixels
    // The filling 0x55 is neither 0xFF nor 0x00, so a byte that the read leaves out can't pass for
    // solid data.
    std::vector<Bytes> planes(3, Bytes(kLine * 32, 0x55));
    ASSERT_EQ(rkl_seek(r, 0), 0);
    ASSERT_EQ(rkl_get_rgb_tile_block(r, planes[0].data(), planes[1].data(), planes[2].data(), kLine, 2, 1), 0)
        << std::hex << rkl_int_error;
    // The image has one band, and the same data is wanted in all three buffers. In a line of 8
    // bytes, bytes 0 to 3 are the 32 set pixels of tile 0 and bytes 4 to 7 the clear ones of tile
    // 1.
    for (const Bytes &p : planes)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < kLine; ++x) ASSERT_EQ(p[static_cast<size_t>(y * kLine + x)], x < 4 ? 0xFF : 0x00) << x << "," << y;
    // Three buffers of one tile each, sized for binary data.
    std::vector<Bytes> tiles(3, Bytes(32 / 8 * 32 + 1, 0x55));
    ASSERT_EQ(rkl_seek(r, 0), 0);
    ASSERT_EQ(rkl_get_rgb_tile(r, tiles[0].data(), tiles[1].data(), tiles[2].data(), nullptr), 0);
    // A packed tile takes 4 x 32 = 128 bytes, and byte 129 is a guard. Filling one byte a pixel
    // would run over it and change its 0x55.
    for (const Bytes &t : tiles) {
        EXPECT_EQ(Bytes(t.begin(), t.end() - 1), Bytes(t.size() - 1, 0xFF));
        EXPECT_EQ(t.back(), 0x55);
    }
    rkl_close(r);
}

// Run-length lines of tiled images, against the run-length lines of the
// same image stored untiled.
struct RleCase {
    // Data type and tile side, shared by the run-length line and run-length tile tests.
    int dtype, tile;
};

class TiledRleLines : public ::testing::TestWithParam<RleCase> {};

// Stores the same lines twice, tiled and untiled, and wants identical run-length words from both.
// Runs that are split at a tile border in the tiled file would change the size or the words.
TEST_P(TiledRleLines, MatchTheUntiledImage) {
    const RleCase c = GetParam();
    constexpr int kW = 100, kH = 70;
    const bool binary = c.dtype == 1 || c.dtype == 9 || c.dtype == 23 || c.dtype == 24;
    // With 100 pixels an image would fit into a single tile of 512; 530 adds a second tile column
    // of 18 pixels, so lines cross a tile border for these types too.
    const int w = c.dtype == 24 || c.dtype == 23 ? 530 : kW;
    TempDir dir;
    std::string paths[2] = {dir.file("tiled.trv"), dir.file("plain.trv")};
    for (int k = 0; k < 2; ++k) {
        RFILE *f = create(paths[k], c.dtype, w, kH, k == 0 ? c.tile : 0);
        ASSERT_NE(f, nullptr);
        for (int y = 0; y < kH; ++y) {
            Bytes l;
            if (binary) {
                l = pattern_line(y, w);
            } else {
                l.assign(static_cast<size_t>(w), 0);
                // Blocks of 7 pixels by 3 lines share a value, which gives real runs whose ends
                // don't fall together with the tile borders: x 13, y 4 gives (1 + 1) % 5 * 40 =
                // 80.
                for (int x = 0; x < w; ++x) l[static_cast<size_t>(x)] = static_cast<unsigned char>((x / 7 + y / 3) % 5 * 40);
            }
            ASSERT_EQ(rkl_put_line(f, l.data()), 0) << std::hex << rkl_int_error;
        }
        rkl_close(f);
        ASSERT_EQ(rkl_int_error, 0);
    }
    RFILE *t = rkl_open_r(paths[0].c_str());
    RFILE *p = rkl_open_r(paths[1].c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < kH; ++y) {
        std::vector<uint16_t> a(4 * w + 16), b(4 * w + 16);
        // Sizes are passed in bytes while the buffers hold 16-bit words: for 100 pixels, 416 words
        // or 832 bytes. The call replaces the size with the bytes it used, so it has to be set
        // again for each line.
        int sa = static_cast<int>(a.size() * 2), sb = static_cast<int>(b.size() * 2);
        ASSERT_EQ(rkl_get_rle_line(t, a.data(), &sa), 0) << y << std::hex << " " << rkl_int_error;
        ASSERT_EQ(rkl_get_rle_line(p, b.data(), &sb), 0) << y << std::hex << " " << rkl_int_error;
        // Sizes are compared first; the buffers are then cut to the used words so that their
        // unused ends take no part in the comparison.
        ASSERT_EQ(sa, sb) << "line " << y;
        a.resize(static_cast<size_t>(sa / 2));
        b.resize(static_cast<size_t>(sb / 2));
        ASSERT_EQ(a, b) << "line " << y;
    }
    // Too small a buffer: the size needed, and the same line again.
    rkl_rewind(t);
    std::vector<uint16_t> tiny(2);
    int size = 4;
    // Room for two words is too little for the first line. The call must fail, put the needed byte
    // count into size and leave the position where it is.
    EXPECT_EQ(rkl_get_rle_line(t, tiny.data(), &size), 1);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_RLEBUFSMALL));
    EXPECT_GT(size, 4);
    // Halving turns bytes into words, and the extra word covers the rounding down.
    std::vector<uint16_t> big(static_cast<size_t>(size / 2 + 1));
    int again = static_cast<int>(big.size() * 2);
    EXPECT_EQ(rkl_get_rle_line(t, big.data(), &again), 0) << std::hex << rkl_int_error;
    // One line has been consumed, not two, so the failed call did not advance the position.
    EXPECT_EQ(rkl_tell(t), 1);
    rkl_close(t);
    rkl_close(p);
}

INSTANTIATE_TEST_SUITE_P(Types, TiledRleLines,
                         ::testing::Values(RleCase{2, 32}, RleCase{29, 64}, RleCase{9, 96},
                                           RleCase{24, 512}, RleCase{23, 512}),
                         [](const auto &i) { return "type" + std::to_string(i.param.dtype); });

// Run-length tiles: every line of the tile's part inside the image as
// runs, checked against the tile read as samples; tiles not stored give
// their value or synthetic runs.
class RleTiles : public ::testing::TestWithParam<RleCase> {};

// Reads each tile twice, as samples and as runs, and expands the runs against the samples. Runs
// cover just the part of the tile inside the image, line after line without gaps, so the index
// into them must end exactly at the reported size.
TEST_P(RleTiles, RunsOfEveryTileLineMatchTheTile) {
    const RleCase c = GetParam();
    const bool binary = c.dtype == 9 || c.dtype == 23 || c.dtype == 24;
    const int w = binary ? 530 : 100, h = 70;
    TempDir dir;
    const std::string path = dir.file("rt.trv");
    RFILE *f = create(path, c.dtype, w, h, c.tile);
    ASSERT_NE(f, nullptr);
    for (int y = 0; y < h; ++y) {
        Bytes l;
        if (binary) {
            l = pattern_line(y, w);
        } else {
            l.assign(static_cast<size_t>(w), 0);
            for (int x = 0; x < w; ++x) l[static_cast<size_t>(x)] = static_cast<unsigned char>((x / 7 + y / 3) % 5 * 40);
        }
        ASSERT_EQ(rkl_put_line(f, l.data()), 0) << std::hex << rkl_int_error;
    }
    rkl_close(f);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    const int across = (w + c.tile - 1) / c.tile, down = (h + c.tile - 1) / c.tile;
    // Bytes in a row of the sample tile: at 8 pixels a byte a tile of 96 has 12, otherwise one
    // byte a pixel.
    const int row = binary ? c.tile / 8 : c.tile;
    for (int t = 0; t < across * down; ++t) {
        // Width and height of the part inside the image. For 530 pixels and tiles of 96 the sixth
        // tile has m = 530 - 480 = 50.
        const int m = std::min(c.tile, w - (t % across) * c.tile), n = std::min(c.tile, h - (t / across) * c.tile);
        Bytes tile(static_cast<size_t>(row * c.tile));
        ASSERT_EQ(rkl_seek(r, t), 0);
        ASSERT_EQ(rkl_get_tile(r, tile.data(), nullptr), 0);
        // The run-length read takes the tile at the current position, so the handle is set back to
        // t after the sample read.
        ASSERT_EQ(rkl_seek(r, t), 0);
        // Room for the worst case of byte data, where each pixel is a run of its own and takes two
        // words, a value and a count.
        std::vector<uint16_t> runs(static_cast<size_t>(c.tile) * c.tile * 2 + 64);
        int size = 8, result = 0;
        // A buffer far too small first: the size to ask for, same tile.
        ASSERT_EQ(rkl_get_rle_tile(r, runs.data(), &size, &result), 1);
        ASSERT_EQ(rkl_int_error, static_cast<int>(RKL_RLEBUFSMALL));
        ASSERT_GT(size, 8);
        ASSERT_EQ(rkl_tell(r), t);
        size = static_cast<int>(runs.size() * 2);
        ASSERT_EQ(rkl_get_rle_tile(r, runs.data(), &size, &result), 0) << t << std::hex << " " << rkl_int_error;
        // -1 says that the tile is stored and its runs were delivered; a tile that is not stored
        // gives its value here instead.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(rkl_tell(r), t + 1);
        size_t at = 0;
        for (int y = 0; y < n; ++y) {
            int x = 0;
            if (binary) {
                // Binary lines hold bare run lengths of alternating colour, starting with clear. A
                // line that begins with set pixels therefore starts with a run of 0, and one that
                // ends with set pixels closes with a run of 0, so the number of runs is odd. That
                // is why the loop goes on at x == m while count is even.
                int colour = 0, count = 0;
                while (x < m || count % 2 == 0) {
                    ASSERT_LT(at, static_cast<size_t>(size / 2)) << t;
                    const int run = runs[at++];
                    for (int k = 0; k < run; ++k, ++x) ASSERT_EQ(bit(&tile[static_cast<size_t>(y * row)], x), colour) << t << " " << x << "," << y;
                    colour ^= 1;
                    ++count;
                    if (x >= m && count % 2 == 1) break;
                }
            } else {
                // Byte data comes as pairs of value and length. A length of 0 is refused, as it
                // would leave x where it is and the loop would not advance.
                while (x < m) {
                    ASSERT_LT(at + 1, static_cast<size_t>(size / 2) + 1) << t;
                    const int value = runs[at], run = runs[at + 1];
                    at += 2;
                    ASSERT_GT(run, 0);
                    for (int k = 0; k < run; ++k, ++x) ASSERT_EQ(tile[static_cast<size_t>(y * row + x)], value) << t << " " << x << "," << y;
                }
            }
            // A run reaching past the part inside the image would make x larger than m, so this
            // catches runs that include the tile's filling.
            ASSERT_EQ(x, m) << "tile " << t << " line " << y;
        }
        EXPECT_EQ(at, static_cast<size_t>(size / 2)) << t;
    }
    rkl_close(r);
}

INSTANTIATE_TEST_SUITE_P(Types, RleTiles,
                         ::testing::Values(RleCase{2, 32}, RleCase{29, 64}, RleCase{9, 96}, RleCase{24, 512},
                                           RleCase{23, 512}),
                         [](const auto &i) { return "type" + std::to_string(i.param.dtype); });

// Solid tiles have no coded data to return. The test asks for tile 0 with a place for the value
// and for tile 1 without one, and expects the bare value first and made-up runs second.
TEST(RleTiles, TilesNotStoredGiveTheirValueOrSyntheticRuns) {
    TempDir dir;
    for (int dtype : {9, 2}) {
        const std::string path = dir.file("s" + std::to_string(dtype) + ".trv");
        RFILE *f = create(path, dtype, 40, 40, 32);  // tile 0 is 32 x 32, tile 1 8 x 32
        ASSERT_NE(f, nullptr);
        for (int t = 0; t < 4; ++t) ASSERT_EQ(rkl_put_solid_tile(f, dtype == 9 ? 1 : 7), 0);
        rkl_close(f);
        RFILE *r = rkl_open_r(path.c_str());
        ASSERT_NE(r, nullptr);
        std::vector<uint16_t> runs(4096);
        int size = 8192, result = 0;
        // With a result pointer the value is the whole answer: no runs, a size of 0, and the
        // position moves on to tile 1.
        ASSERT_EQ(rkl_get_rle_tile(r, runs.data(), &size, &result), 0);
        EXPECT_EQ(result, dtype == 9 ? 1 : 7);
        EXPECT_EQ(size, 0);
        // The call before set size to 0, so the room in the buffer has to be stated again.
        size = 8192;
        ASSERT_EQ(rkl_get_rle_tile(r, runs.data(), &size, nullptr), 0) << std::hex << rkl_int_error;
        if (dtype == 9) {
            // Tile 1 is cut to 8 pixels by the image width, so each of the 32 lines is 0 clear, 8
            // set, 0 clear: three words, 6 bytes, 192 in total.
            ASSERT_EQ(size, 32 * 6);
            for (int y = 0; y < 32; ++y) {
                EXPECT_EQ(runs[static_cast<size_t>(3 * y)], 0);
                EXPECT_EQ(runs[static_cast<size_t>(3 * y + 1)], 8);
                EXPECT_EQ(runs[static_cast<size_t>(3 * y + 2)], 0);
            }
        } else {
            // Here a line is one pair, value 7 and length 8: two words, 4 bytes, 128 in total.
            ASSERT_EQ(size, 32 * 4);
            for (int y = 0; y < 32; ++y) {
                EXPECT_EQ(runs[static_cast<size_t>(2 * y)], 7);
                EXPECT_EQ(runs[static_cast<size_t>(2 * y + 1)], 8);
            }
        }
        rkl_close(r);
    }
}

// 16-bit tiles of CCITT data: one sample a pixel, 1 for set and 0 for clear,
// rows of the full tile width.
TEST(CcittTiles16, SamplesMatchThePackedTile) {
    for (int dtype : {23, 24}) {
        TempDir dir;
        const std::string path = dir.file("c16.trv");
        RFILE *f = create(path, dtype, 530, 40, 512);
        ASSERT_NE(f, nullptr);
        for (int y = 0; y < 40; ++y) {
            Bytes l = pattern_line(y, 530);
            ASSERT_EQ(rkl_put_line(f, l.data()), 0);
        }
        rkl_close(f);
        RFILE *r = rkl_open_r(path.c_str());
        ASSERT_NE(r, nullptr);
        for (int t = 0; t < 2; ++t) {
            // Tile 0 is filled across its width, while tile 1 holds the last 530 - 512 = 18
            // pixels. Both have 40 lines of image, so the rows below are not compared.
            const int m = t == 0 ? 512 : 18;
            Bytes packed(512 / 8 * 512);
            std::vector<uint16_t> wide(512 * 512 + 1, 0x7777);
            ASSERT_EQ(rkl_seek(r, t), 0);
            ASSERT_EQ(rkl_get_tile(r, packed.data(), nullptr), 0);
            ASSERT_EQ(rkl_seek(r, t), 0);
            ASSERT_EQ(rkl_get_tile16(r, wide.data(), nullptr), 0) << dtype << " " << t << std::hex << " " << rkl_int_error;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < m; ++x)
                    ASSERT_EQ(wide[static_cast<size_t>(y * 512 + x)], bit(&packed[static_cast<size_t>(y * 64)], x)) << t << " " << x << "," << y;
            // The last element lies one past the 512 x 512 samples and shows a write beyond the
            // tile.
            EXPECT_EQ(wide.back(), 0x7777);
        }
        rkl_close(r);
    }
}

// Tiled images written line by line, plain and with scan-line headers, at
// sizes around the tile edges (last rows and columns of tiles one pixel
// wide or high among them), read back by line and by tile pixel for pixel.
struct LineTileCase {
    // Data type, and whether the file is written with scan-line headers, which is header item 19.
    int dtype;
    bool scan;
};

class TiledLineRoundTrip : public ::testing::TestWithParam<LineTileCase> {};

// Runs each combination of width and height through write, line read and tile read. The lambdas
// sample() and stored() give the expected value and the value found in a buffer, so one body
// serves packed, 8-bit and 16-bit data.
TEST_P(TiledLineRoundTrip, EveryPixelAtSizesAroundTheTileEdges) {
    const LineTileCase c = GetParam();
    constexpr int kTile = 64;
    const bool packed = c.dtype == 1 || c.dtype == 9;
    const int sb = c.dtype == 3 ? 2 : 1;  // bytes of a sample
    // Sample y, x: 16-bit samples use their high byte too.
    auto sample = [&](int x, int y) -> unsigned {
        const unsigned v = static_cast<unsigned>(x * 5 + y * 11 + (x / 7) * (y % 3));
        if (packed) return ((x + y) % 3 == 0 || x % 11 == 5) ? 1u : 0u;
        // The factor 263 spreads small values over both bytes: x 10, y 2 gives v = 50 + 22 + 2 =
        // 74, and 74 * 263 = 19462, which is 0x4C06.
        return sb == 2 ? (v * 263u) & 0xFFFFu : v & 0xFFu;
    };
    auto stored = [&](const unsigned char *row, int x) -> unsigned {
        if (packed) return static_cast<unsigned>(bit(row, x));
        return sb == 2 ? row[2 * x] | (row[2 * x + 1] << 8) : row[x];
    };
    // With tiles of 64 these widths give a single pixel, one short of a tile, a full tile, one
    // over, and third columns of one and two pixels.
    const int widths[] = {1, 63, 64, 65, 129, 130};
    const int heights[] = {1, 2, 63, 64, 65, 129, 130};
    for (int xs : widths)
        for (int ys : heights) {
            // The failing size is added to any message from this pass, since the assertions inside
            // name just the line, tile and pixel.
            SCOPED_TRACE(std::to_string(xs) + " x " + std::to_string(ys));
            TempDir dir;
            const std::string path = dir.file("s.trv");
            RFILE *w = create(path, c.dtype, xs, ys, kTile);
            ASSERT_NE(w, nullptr);
            int v = c.scan ? 1 : 0;
            ASSERT_EQ(rkl_set_hdr_data(w, 19, &v), 0);
            // Packed lines are rounded up to whole words, so 65 pixels take 10 bytes; other types
            // take the bytes of their samples with no padding.
            const size_t line_bytes = packed ? static_cast<size_t>(words(xs) * 2) : static_cast<size_t>(xs * sb);
            for (int y = 0; y < ys; ++y) {
                Bytes l(line_bytes, 0);
                for (int x = 0; x < xs; ++x) {
                    const unsigned s = sample(x, y);
                    if (packed) {
                        if (s) set_bit(l, x);
                    } else {
                        l[static_cast<size_t>(x * sb)] = static_cast<unsigned char>(s);
                        if (sb == 2) l[static_cast<size_t>(x * sb + 1)] = static_cast<unsigned char>(s >> 8);
                    }
                }
                ASSERT_EQ(rkl_put_line(w, l.data()), 0) << y << std::hex << " " << rkl_int_error;
            }
            rkl_close(w);
            ASSERT_EQ(rkl_int_error, 0);

            RFILE *r = rkl_open_r(path.c_str());
            ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
            rkl_get_hdr_data(r, 19, &v);
            EXPECT_EQ(v, c.scan || c.dtype == 10 ? 1 : 0);
            for (int y = 0; y < ys; ++y) {
                // The nonzero filling shows bytes that the read leaves unwritten, which matters
                // where the expected sample is 0.
                Bytes l(line_bytes, 0xEE);
                ASSERT_EQ(rkl_get_line(r, l.data()), 0) << y << std::hex << " " << rkl_int_error;
                for (int x = 0; x < xs; ++x) ASSERT_EQ(stored(l.data(), x), sample(x, y)) << "line " << y << " pixel " << x;
            }
            const int across = (xs + kTile - 1) / kTile, down = (ys + kTile - 1) / kTile;
            const size_t row = packed ? kTile / 8 : static_cast<size_t>(kTile * sb);
            for (int t = 0; t < across * down; ++t) {
                Bytes tile(row * kTile, 0xEE);
                ASSERT_EQ(rkl_seek(r, t), 0);
                ASSERT_EQ(rkl_get_tile(r, tile.data(), nullptr), 0) << t << std::hex << " " << rkl_int_error;
                // Image position of the tile's first pixel: at width 130 there are 3 tiles across,
                // so tile 5 starts at x 128, y 64.
                const int x0 = (t % across) * kTile, y0 = (t / across) * kTile;
                // Stops at the image's edge: filling beyond it is left unchecked, as its content
                // is not part of this test.
                for (int y = 0; y < std::min(kTile, ys - y0); ++y)
                    for (int x = 0; x < std::min(kTile, xs - x0); ++x)
                        ASSERT_EQ(stored(&tile[y * row], x), sample(x0 + x, y0 + y)) << "tile " << t << " " << x << "," << y;
            }
            rkl_close(r);
        }
}

INSTANTIATE_TEST_SUITE_P(Types, TiledLineRoundTrip,
                         ::testing::Values(LineTileCase{1, false}, LineTileCase{1, true}, LineTileCase{2, false},
                                           LineTileCase{2, true}, LineTileCase{3, false}, LineTileCase{3, true},
                                           LineTileCase{9, true}, LineTileCase{10, true}),
                         [](const auto &i) {
                             // The type alone would repeat, as types 1, 2 and 3 run both ways, so
                             // the suffix keeps the names unique.
                             return "type" + std::to_string(i.param.dtype) + (i.param.scan ? "_scan" : "_plain");
                         });

// A stored tile with scan-line headers whose last lines have no record:
// they are lines of zeros. The next tile's records, numbered from 1 again,
// belong to that tile alone.
TEST(TiledScanLines, RecordsOfTheNextTileAreNotTakenForMissingLines) {
    TempDir dir;
    const std::string path = dir.file("gap.trv");
    Bytes f = header(65, 32, 64, true);
    // The directory starts right behind the header, and the tile offsets written below are counted
    // from d.
    const size_t d = f.size();
    // Directory of 1 x 2 tiles (even count: no padding), then the tiles.
    f.resize(d + 128 + 24, 0);
    le16(f, d, 1);
    le16(f, d + 2, 7);
    // The length is given in 16-bit words: (128 + 24) / 2 - 4 = 72.
    le32(f, d + 4, (128 + 24) / 2 - 4);
    le16(f, d + 8, 1);
    le16(f, d + 10, 1);
    le16(f, d + 16, 1);
    le16(f, d + 18, 2);
    le32(f, d + 120, 32);
    // Sixteen words with the same value in both bytes make 32 pixels, one full line, whatever the
    // byte order.
    const std::vector<uint16_t> fives(16, 0x0505), sevens(16, 0x0707);
    // Tile 0: its first line only.
    const size_t tile0 = f.size();
    record(f, 1, 0, fives);
    const size_t tile1 = f.size();
    for (int line = 1; line <= 32; ++line) record(f, line, 0, sevens);
    // The entries can be filled in only now that both tiles are in place. Each has the offset and
    // then the length twice; tile 0 starts at 128 + 24 = 152 from the directory, and the entry of
    // tile 1 follows 12 bytes later at d + 140.
    le32(f, d + 128, static_cast<uint32_t>(tile0 - d));
    le32(f, d + 132, static_cast<uint32_t>(tile1 - tile0));
    le32(f, d + 136, static_cast<uint32_t>(tile1 - tile0));
    le32(f, d + 140, static_cast<uint32_t>(tile1 - d));
    le32(f, d + 144, static_cast<uint32_t>(f.size() - tile1));
    le32(f, d + 148, static_cast<uint32_t>(f.size() - tile1));
    rktest::write_file(path, f);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    for (int y = 0; y < 64; ++y) {
        // The filling is not 0, so the missing lines pass only if the read writes zeros into them.
        Bytes l(32, 0xEE);
        ASSERT_EQ(rkl_get_line(r, l.data()), 0) << y << std::hex << " " << rkl_int_error;
        const unsigned char want = y == 0 ? 5 : y < 32 ? 0 : 7;
        for (int x = 0; x < 32; ++x) ASSERT_EQ(l[static_cast<size_t>(x)], want) << "line " << y << " pixel " << x;
    }
    rkl_close(r);
}

}  // namespace

}  // namespace tiles_trvn_tile_edges_test
