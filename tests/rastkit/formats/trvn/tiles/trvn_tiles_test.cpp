// Tiled TRVN images through the library's tile and line exports.
#include "tests/rastkit/formats/trvn/trvn_test_util.h"

#include "rastkit/include/rastkit.h"
#include "rastkit/src/core/rfile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tiles_trvn_tiles_test {

using rktest::Bytes;
using rktest::TempDir;
using namespace trvntest;

namespace {

// One row of the type table below. The band count picks the tile call in put and get, and the
// sample size fixes the row length and how pixels are compared.
struct TypeCase {
    int dtype;
    // 1 goes through the plain tile calls, 3 through the RGB calls and 4 through the CMYK calls;
    // any other value would fall into the one-band branch of put and get.
    int bands;        // buffers the tile calls take
    int sample_bytes; // 0: binary, 8 pixels a byte
};

// Every data type whose tiles are stored line by line or in one piece.
const TypeCase kTypes[] = {
    {1, 1, 0},  {2, 1, 1},  {3, 1, 2},  {4, 1, 4},  {5, 1, 4},  {6, 1, 8},  {7, 1, 8},
    {8, 1, 16}, {9, 1, 0},  {10, 1, 1}, {25, 3, 1}, {26, 1, 1}, {27, 3, 1}, {28, 3, 1},
    {29, 1, 1}, {67, 4, 1}, {69, 4, 1},
};

constexpr int kX = 100, kY = 70, kT = 32;  // 4 x 3 tiles, edge tiles 4 wide and 6 high

// Bytes in one tile row of one band: 32 / 8 = 4 for binary data, 32 * 16 = 512 for type 8. A full
// tile is kT such rows, also at the image edge, where only part of it is compared.
int64_t row_bytes(const TypeCase &c) { return c.sample_bytes == 0 ? kT / 8 : int64_t{kT} * c.sample_bytes; }

// Source tiles: band planes of one tile, with runs so that the run-length
// forms have something to compress.
std::vector<Bytes> make_tile(const TypeCase &c, int tile, unsigned seed) {
    // The seed mixes data type and tile number, so each tile of a test gets its own content and a
    // failing case repeats exactly on the next run.
    std::mt19937 rng(seed * 977 + static_cast<unsigned>(tile));
    std::vector<Bytes> planes;
    for (int b = 0; b < c.bands; ++b) {
        Bytes p(static_cast<size_t>(row_bytes(c) * kT));
        // One byte in four is drawn afresh and the others copy their neighbour, which gives short
        // runs mixed with literals. The very first byte has no neighbour and falls back to 7.
        for (size_t i = 0; i < p.size(); ++i) p[i] = (rng() % 4 == 0) ? static_cast<unsigned char>(rng()) : (i ? p[i - 1] : 7);
        planes.push_back(std::move(p));
    }
    return planes;
}

// Size of the part of a tile that lies inside the image. Tile 3 is in column 3 and gets 100 - 96 =
// 4 columns; tile 11 is in row 2 and gets 70 - 64 = 6 rows.
void edge(int tile, int *w, int *h) {
    // Tiles are numbered row by row from the top left, four to a row, so tile 6 is column 2 of row
    // 1.
    const int col = tile % 4, row = tile / 4;
    *w = std::min(kT, kX - col * kT);
    *h = std::min(kT, kY - row * kT);
}

// True when pixel x of row r matches in both tiles.
bool pixel_equal(const TypeCase &c, const Bytes &a, const Bytes &b, int r, int x) {
    const int64_t rb = row_bytes(c);
    if (c.sample_bytes == 0) {
        // Tile rows of binary data are the 16-bit words of the line form.
        const size_t word = static_cast<size_t>(r * rb + (x / 16) * 2);
        // The first pixel sits in the top bit of a word stored low byte first: pixel 0 is bit 15,
        // in the second byte, and pixel 8 is bit 7, in the first. Comparing bytes from left to
        // right would therefore mix up pixels at a tile edge that is not a multiple of 16.
        const unsigned bit = 15 - x % 16;
        const unsigned wa = a[word] | (a[word + 1] << 8), wb = b[word] | (b[word + 1] << 8);
        return ((wa >> bit) & 1) == ((wb >> bit) & 1);
    }
    // Samples are compared as raw bytes, so floating-point and complex types must come back bit
    // for bit and a NaN pattern in the random data still equals itself.
    return std::memcmp(&a[static_cast<size_t>(r * rb + x * c.sample_bytes)],
                       &b[static_cast<size_t>(r * rb + x * c.sample_bytes)], static_cast<size_t>(c.sample_bytes)) == 0;
}

// Writes one tile at the handle's current tile position with the call that fits the band count.
// The result is the library's: 0 on success, 1 on failure with the reason in rkl_int_error.
int put(RFILE *h, const TypeCase &c, std::vector<Bytes> &p) {
    switch (c.bands) {
        case 3: return rkl_put_rgb_tile(h, p[0].data(), p[1].data(), p[2].data());
        case 4: return rkl_put_cmyk_tile(h, p[0].data(), p[1].data(), p[2].data(), p[3].data());
        default: return rkl_put_tile(h, p[0].data());
    }
}

// Counterpart of put. The planes must already have full tile size, since the library writes
// straight into them.
int get(RFILE *h, const TypeCase &c, std::vector<Bytes> &p, int *result) {
    switch (c.bands) {
        case 3: return rkl_get_rgb_tile(h, p[0].data(), p[1].data(), p[2].data(), result);
        case 4: return rkl_get_cmyk_tile(h, p[0].data(), p[1].data(), p[2].data(), p[3].data(), result);
        default: return rkl_get_tile(h, p[0].data(), result);
    }
}

// Opens a file for writing and sets width, height, data type and tile size; a tile size of 0 gives
// an untiled image. Returns null if the open fails, otherwise a handle the caller must close.
// Failed settings are reported with EXPECT because the fatal ASSERT macros work only in functions
// that return void.
RFILE *create(const std::string &path, int dtype, int xs, int ys, int tile) {
    RFILE *w = rkl_open_w(path.c_str());
    if (w == nullptr) return nullptr;
    int v = xs;
    EXPECT_EQ(rkl_set_hdr_data(w, 1, &v), 0);
    v = ys;
    EXPECT_EQ(rkl_set_hdr_data(w, 2, &v), 0);
    v = dtype;
    EXPECT_EQ(rkl_set_hdr_data(w, 3, &v), 0) << std::hex << rkl_int_error;
    // The tile size comes after the data type because the sizes allowed depend on the type: 64 is
    // taken for type 2 but refused for type 24.
    v = tile;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0) << std::hex << rkl_int_error;
    return w;
}

// Parameterised by the rows of kTypes, so the test body below runs once for each data type.
class TileRoundTrip : public ::testing::TestWithParam<TypeCase> {};

// Writes the twelve tiles backwards, checks the directory bytes in the file, then compares each
// tile and, for one-band types of whole bytes, each line with the source planes.
TEST_P(TileRoundTrip, OutOfOrderWritesReadBackByTileAndByLine) {
    const TypeCase c = GetParam();
    TempDir dir;
    const std::string path = dir.file("t.trv");
    std::vector<std::vector<Bytes>> src;
    for (int t = 0; t < 12; ++t) src.push_back(make_tile(c, t, static_cast<unsigned>(c.dtype)));

    RFILE *w = create(path, c.dtype, kX, kY, kT);
    ASSERT_NE(w, nullptr);
    // Backward order separates a tile's number from its place in the file, so code that took tile
    // n to be the n-th block of data would fail here.
    for (int t = 11; t >= 0; --t) {  // last tile first
        // Writing steps the position forward by one tile, so each tile of the backward order needs
        // its own seek.
        ASSERT_EQ(rkl_seek(w, t), 0) << std::hex << rkl_int_error;
        ASSERT_EQ(put(w, c, src[static_cast<size_t>(t)]), 0) << "tile " << t << std::hex << " " << rkl_int_error;
    }
    rkl_close(w);

    const Bytes file = rktest::read_file(path);
    // The image header takes 1024 bytes and the directory follows it: 128 fixed bytes plus 12
    // entries of 12 bytes make 272.
    ASSERT_GE(file.size(), 1024u + 272u);
    EXPECT_EQ(rd16(file, 4), 65u);
    EXPECT_EQ(file[511], 3);
    // Offset 18 of the directory holds the data type, so the tiles' type is recorded there and not
    // only in the header.
    EXPECT_EQ(rd16(file, 1024 + 18), static_cast<uint32_t>(c.dtype));
    // 12 tiles: 128 + 144 bytes; the last tile (written first) follows the directory.
    EXPECT_EQ(rd32(file, 1024 + 4), (128u + 144u) / 2 - 4);
    // Entry 11 starts 128 + 11 * 12 = 260 bytes into the directory, and its first word is the
    // tile's offset counted from the start of the directory, not of the file. As the first tile
    // written, it begins at 272.
    EXPECT_EQ(rd32(file, 1024 + 128 + 11 * 12), 272u);

    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    int v = 0;
    EXPECT_EQ(rkl_get_hdr_data(r, 3, &v), 0);
    EXPECT_EQ(v, c.dtype);
    EXPECT_EQ(rkl_get_hdr_data(r, 100, &v), 0);
    EXPECT_EQ(v, kT);
    for (int t = 0; t < 12; ++t) {
        ASSERT_EQ(rkl_seek(r, t), 0);
        // The 0xEE fill marks bytes the library did not write, which the check below the pixel
        // loops relies on.
        std::vector<Bytes> got(static_cast<size_t>(c.bands), Bytes(static_cast<size_t>(row_bytes(c) * kT), 0xEE));
        int result = 0;
        ASSERT_EQ(get(r, c, got, &result), 0) << "tile " << t << std::hex << " " << rkl_int_error;
        int tw, th;
        edge(t, &tw, &th);
        for (int b = 0; b < c.bands; ++b) {
            // Only the part inside the image is compared. What the source held beyond the edge is
            // not expected to survive.
            for (int y = 0; y < th; ++y) {
                for (int x = 0; x < tw; ++x) {
                    ASSERT_TRUE(pixel_equal(c, got[static_cast<size_t>(b)], src[static_cast<size_t>(t)][static_cast<size_t>(b)], y, x))
                        << "tile " << t << " band " << b << " at " << x << "," << y;
                }
            }
        }
        // Rows below the edge tile's height stay untouched.
        if (th < kT) {
            // Looks at the first byte below the stored rows. For type 2 in the bottom tile row
            // that is byte 32 * 6 = 192, which must still hold the fill value.
            EXPECT_EQ(got[0][static_cast<size_t>(row_bytes(c) * th)], 0xEE);
        }
    }
    rkl_close(r);

    // One-band types also read back line by line through the tile cache.
    if (c.bands == 1 && c.sample_bytes != 0) {
        r = rkl_open_r(path.c_str());
        ASSERT_NE(r, nullptr);
        Bytes line(static_cast<size_t>(kX * c.sample_bytes + 16));
        for (int y = 0; y < kY; ++y) {
            ASSERT_EQ(rkl_get_line(r, line.data()), 0) << "line " << y << std::hex << " " << rkl_int_error;
            for (int x = 0; x < kX; ++x) {
                const int t = (y / kT) * 4 + x / kT;
                const Bytes &p = src[static_cast<size_t>(t)][0];
                ASSERT_EQ(0, std::memcmp(&line[static_cast<size_t>(x * c.sample_bytes)],
                                         &p[static_cast<size_t>((y % kT) * row_bytes(c) + (x % kT) * c.sample_bytes)],
                                         static_cast<size_t>(c.sample_bytes)))
                    << "line " << y << " pixel " << x;
            }
        }
        rkl_close(r);
    }
}

// The name generator puts the data type into the test name, such as type25, so a failure shows its
// type without counting table rows.
INSTANTIATE_TEST_SUITE_P(Types, TileRoundTrip, ::testing::ValuesIn(kTypes),
                         [](const auto &info) { return "type" + std::to_string(info.param.dtype); });

// On a tiled handle the position is a tile for the tile calls and a line
// for the line calls: a line is sought by its number also past the number
// of tiles (12 tiles, 70 lines), as a reader of blocks of lines does.
TEST(TrvnTiles, LinesPastTheNumberOfTilesAreSought) {
    TempDir dir;
    const std::string path = dir.file("lines.trv");
    // Since 7 is odd, 7 * y takes a different value modulo 256 for each of the 70 lines, so a line
    // read from the wrong place cannot match.
    auto pixel = [](int x, int y) { return static_cast<unsigned char>(x * 3 + y * 7); };
    RFILE *w = create(path, 2, kX, kY, kT);
    ASSERT_NE(w, nullptr);
    Bytes line(kX);
    for (int y = 0; y < kY; ++y) {
        for (int x = 0; x < kX; ++x) line[static_cast<size_t>(x)] = pixel(x, y);
        ASSERT_EQ(rkl_put_line(w, line.data()), 0) << y;
    }
    rkl_close(w);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    for (int y : {40, 12, 69, 11, 0, 55}) {
        ASSERT_EQ(rkl_seek(r, y), 0) << y << std::hex << " " << rkl_int_error;
        ASSERT_EQ(rkl_get_line(r, line.data()), 0) << y;
        for (int x = 0; x < kX; ++x) ASSERT_EQ(line[static_cast<size_t>(x)], pixel(x, y)) << x << "," << y;
    }
    // Past both the lines and the tiles, or before the first, is refused.
    EXPECT_EQ(rkl_seek(r, kY), 1);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    EXPECT_EQ(rkl_seek(r, -1), 1);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    rkl_close(r);
}

// Run-length lines of a tiled colour-run image (type 25, tiles written in
// random order) are the run-length lines of the same image untiled.
TEST(TrvnTiles, RunLinesOfTiledColourRunsEqualTheUntiledOnes) {
    TempDir dir;
    // Neither side is a multiple of 64: the last tile column is 333 - 320 = 13 pixels wide and the
    // last tile row 201 - 192 = 9 lines high, so the run lines must also end correctly inside edge
    // tiles.
    constexpr int W = 333, H = 201, T = 64;
    std::mt19937 rng(25);
    Bytes planes[3];
    for (auto &p : planes) {
        p.resize(static_cast<size_t>(W) * H);
        // Only the values 0 to 3 occur and a new one is drawn for one byte in five, which makes
        // long runs. Many of them cross a tile border, where the tiled reader has to join the
        // pieces to match the flat file.
        for (size_t i = 0; i < p.size(); ++i) p[i] = (rng() % 5 == 0) ? static_cast<unsigned char>(rng() % 4) : (i ? p[i - 1] : 1);
    }
    const std::string flat = dir.file("flat.trv"), tiled = dir.file("tiled.trv");
    RFILE *w = create(flat, 25, W, H, 0);
    ASSERT_NE(w, nullptr);
    for (int y = 0; y < H; ++y)
        ASSERT_EQ(rkl_put_rgb_line(w, &planes[0][static_cast<size_t>(y) * W], &planes[1][static_cast<size_t>(y) * W],
                                   &planes[2][static_cast<size_t>(y) * W]),
                  0);
    rkl_close(w);
    w = create(tiled, 25, W, H, T);
    ASSERT_NE(w, nullptr);
    // Rounded up, so partly filled tiles count: (333 + 63) / 64 = 6 across and (201 + 63) / 64 = 4
    // down, 24 tiles in all.
    const int across = (W + T - 1) / T, down = (H + T - 1) / T;
    std::vector<int> order(static_cast<size_t>(across * down));
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // std::shuffle may order the tiles differently in another standard library, so nothing below
    // depends on a particular order. The pixel planes are drawn before it and stay the same.
    std::shuffle(order.begin(), order.end(), rng);
    for (int t : order) {
        std::vector<Bytes> tile(3, Bytes(static_cast<size_t>(T) * T, 0));
        for (int b = 0; b < 3; ++b)
            for (int y = 0; y < T; ++y)
                for (int x = 0; x < T; ++x) {
                    // Image position of the tile pixel. Tile 7 is column 1 of row 1 and starts at
                    // (64, 64).
                    const int px = (t % across) * T + x, py = (t / across) * T + y;
                    // Pixels outside the image keep the zero they were created with; they must not
                    // show up in the run lines, as the flat file has nothing there.
                    if (px < W && py < H) tile[b][static_cast<size_t>(y) * T + x] = planes[b][static_cast<size_t>(py) * W + px];
                }
        ASSERT_EQ(rkl_seek(w, t), 0);
        ASSERT_EQ(rkl_put_rgb_tile(w, tile[0].data(), tile[1].data(), tile[2].data()), 0) << t;
    }
    rkl_close(w);
    RFILE *a = rkl_open_r(flat.c_str()), *b = rkl_open_r(tiled.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Room for 8 * 333 + 64 = 2728 words a line, counted in 16-bit units, while the sizes passed
    // to the library are in bytes.
    std::vector<uint16_t> ra(8 * W + 64), rb(8 * W + 64);
    for (int y = 0; y < H; ++y) {
        // The size is both input and output: it goes in as the buffer's capacity and comes back as
        // the bytes used. It must be set again for each line, or the next call would be given the
        // previous line's length as its capacity.
        int sa = static_cast<int>(ra.size() * 2), sb = static_cast<int>(rb.size() * 2);
        ASSERT_EQ(rkl_get_rle_line(a, ra.data(), &sa), 0) << y << std::hex << " " << rkl_int_error;
        ASSERT_EQ(rkl_get_rle_line(b, rb.data(), &sb), 0) << y << std::hex << " " << rkl_int_error;
        // Equal lengths are required first, because the comparison that follows takes its range
        // from sa alone.
        ASSERT_EQ(sa, sb) << y;
        ASSERT_TRUE(std::equal(ra.begin(), ra.begin() + sa / 2, rb.begin())) << y;
    }
    rkl_close(a);
    rkl_close(b);
}

// The reverse path of the round trip above: lines go in, the library gathers them into tiles, and
// each tile must hold its cut-out of the image.
TEST(TrvnTiles, LinesWrittenToATiledImageReadBackAsTiles) {
    TempDir dir;
    const std::string path = dir.file("l.trv");
    RFILE *w = create(path, 2, kX, kY, kT);
    ASSERT_NE(w, nullptr);
    Bytes img(static_cast<size_t>(kX * kY));
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<unsigned char>(i * 7 / 3);
    for (int y = 0; y < kY; ++y) ASSERT_EQ(rkl_put_line(w, &img[static_cast<size_t>(y * kX)]), 0) << std::hex << rkl_int_error;
    rkl_close(w);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    // No seek is made: reading starts at tile 0 and each call moves on by one. The index below
    // undoes the tiling, so row 8, column 6 of tile 6 is image byte (32 + 8) * 100 + 64 + 6 =
    // 4070.
    for (int t = 0; t < 12; ++t) {
        Bytes got(kT * kT);
        int result = 0;
        ASSERT_EQ(rkl_get_tile(r, got.data(), &result), 0) << t;
        int tw, th;
        edge(t, &tw, &th);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x)
                ASSERT_EQ(got[static_cast<size_t>(y * kT + x)],
                          img[static_cast<size_t>(((t / 4) * kT + y) * kX + (t % 4) * kT + x)]);
    }
    rkl_close(r);
}

// Pins the directory layout byte by byte. Nine entries need 128 + 9 * 12 = 236 bytes, and four
// bytes of padding bring them to 240.
TEST(TrvnTiles, DirectoryOfThreeByThreeTilesIs240Bytes) {
    TempDir dir;
    const std::string path = dir.file("d.trv");
    RFILE *w = create(path, 2, 96, 96, 32);
    ASSERT_NE(w, nullptr);
    Bytes tile(32 * 32, 5);
    // Only tiles 3 and 1 are written, in that order, which leaves seven entries to show how a tile
    // that was never stored is recorded.
    ASSERT_EQ(rkl_seek(w, 3), 0);
    ASSERT_EQ(rkl_put_tile(w, tile.data()), 0);
    ASSERT_EQ(rkl_seek(w, 1), 0);
    ASSERT_EQ(rkl_put_tile(w, tile.data()), 0);
    rkl_close(w);
    const Bytes f = rktest::read_file(path);
    EXPECT_EQ(rd16(f, 1024), 1u);
    EXPECT_EQ(rd16(f, 1026), 7u);
    // The length word counts 16-bit words and leaves out the first eight bytes of the directory:
    // 240 / 2 - 4 = 116. The padding is included.
    EXPECT_EQ(rd32(f, 1028), 116u);
    EXPECT_EQ(rd16(f, 1032), 1u);
    EXPECT_EQ(rd16(f, 1034), 1u);
    EXPECT_EQ(rd16(f, 1040), 1u);   // dir_flags without overviews
    EXPECT_EQ(rd32(f, 1024 + 120), 32u);
    // Tile 3 went first, right after the 240-byte directory; tile 1 after it.
    EXPECT_EQ(rd32(f, 1024 + 128 + 3 * 12), 240u);
    // The second word of an entry is the stored byte count, here one plain tile of 32 * 32 bytes;
    // the third has the same value for this uncompressed type.
    EXPECT_EQ(rd32(f, 1024 + 128 + 3 * 12 + 4), 1024u);
    EXPECT_EQ(rd32(f, 1024 + 128 + 3 * 12 + 8), 1024u);
    // Data is laid down in writing order, so tile 1 follows the 1024 bytes of tile 3.
    EXPECT_EQ(rd32(f, 1024 + 128 + 1 * 12), 240u + 1024u);
    EXPECT_EQ(rd32(f, 1024 + 128), 0u);  // tile 0 not stored
    EXPECT_EQ(rd32(f, 1024 + 236), 0u);  // padding of the odd count
    // Header, directory and two tiles of 1024 bytes: tiles that were not written take up no file
    // space beyond their entries.
    EXPECT_EQ(f.size(), 1024u + 240u + 2048u);
}

TEST(TrvnTiles, SolidColourTileReadsAsBandsOrAsFillWord) {
    TempDir dir;
    const std::string path = dir.file("s.trv");
    RFILE *w = create(path, 28, 64, 64, 32);
    ASSERT_NE(w, nullptr);
    // No seek is needed because a new handle stands at tile 0. The first band takes the high byte
    // of the colour, 0x10, and the third the low byte, 0x30.
    ASSERT_EQ(rkl_put_solid_tile(w, 0x102030), 0) << std::hex << rkl_int_error;
    rkl_close(w);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    Bytes a(32 * 32), b(32 * 32), c(32 * 32);
    // With a null result pointer the caller has no way to learn of a uniform tile, so the library
    // has to expand the colour into the buffers.
    ASSERT_EQ(rkl_get_rgb_tile(r, a.data(), b.data(), c.data(), nullptr), 0);
    EXPECT_EQ(a[500], 0x10);
    EXPECT_EQ(b[500], 0x20);
    EXPECT_EQ(c[1023], 0x30);
    // The read above moved on to tile 1, so the solid tile has to be sought again.
    ASSERT_EQ(rkl_seek(r, 0), 0);
    int fill = 0;
    Bytes g(32 * 32, 0xEE);
    // With a result pointer the uniform value comes back through it and the buffer is left alone.
    // Null buffers skip their bands, so with only the second one given the word is that band's
    // byte, 0x20.
    ASSERT_EQ(rkl_get_rgb_tile(r, nullptr, g.data(), nullptr, &fill), 0);
    EXPECT_EQ(fill, 0x20);
    EXPECT_EQ(g[0], 0xEE);  // nothing filled
    // A tile never written is uniform 0.
    ASSERT_EQ(rkl_seek(r, 3), 0);
    ASSERT_EQ(rkl_get_rgb_tile(r, a.data(), b.data(), c.data(), nullptr), 0);
    EXPECT_EQ(a[7], 0);
    rkl_close(r);
}

// 100 pixels in tiles of 64 leave 36, so tile 3 is cut on both sides. The test checks that only 36
// * 36 bytes are stored and that reading leaves the rest of the buffer as it was.
TEST(TrvnTiles, EdgeTileOf100By100WithTilesOf64UsesOnlyItsPart) {
    TempDir dir;
    const std::string path = dir.file("e.trv");
    RFILE *w = create(path, 2, 100, 100, 64);
    ASSERT_NE(w, nullptr);
    int v = 0;
    EXPECT_EQ(rkl_get_hdr_data(w, 101, &v), 0);
    // Two tiles of 64 are needed to cover 100 pixels.
    EXPECT_EQ(v, 2);
    Bytes tile(64 * 64);
    for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(rkl_seek(w, 3), 0);
    ASSERT_EQ(rkl_put_tile(w, tile.data()), 0);
    rkl_close(w);
    const Bytes f = rktest::read_file(path);
    const size_t dir_bytes = 128 + 48;
    // The byte count of entry 3, at 128 + 3 * 12 + 4. It is 36 * 36 = 1296, not 64 * 64 = 4096:
    // the rows are packed to the edge width before they are stored.
    EXPECT_EQ(rd32(f, 1024 + 128 + 36 + 4), 36u * 36u);
    // An even number of entries needs no padding, so the directory is 128 + 4 * 12 = 176 bytes and
    // the file 1024 + 176 + 1296 = 2496.
    EXPECT_EQ(f.size(), 1024 + dir_bytes + 36 * 36);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(rkl_seek(r, 3), 0);
    Bytes got(64 * 64, 0xEE);
    ASSERT_EQ(rkl_get_tile(r, got.data(), nullptr), 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(got[static_cast<size_t>(y * 64 + x)], (x < 36 && y < 36) ? tile[static_cast<size_t>(y * 64 + x)] : 0xEE)
                << x << "," << y;
    rkl_close(r);
}

// Type 2 tiles have a fixed length and can be replaced where they are. Type 29 tiles are
// run-length coded, so new content may not fit the old space and goes to the end. The offset of
// tile 1 before and after the change tells the two apart.
TEST(TrvnTiles, ModifyRewritesUncompressedTilesInPlaceAndAppendsRunLengthTiles) {
    TempDir dir;
    for (int dtype : {2, 29}) {
        const std::string path = dir.file("m" + std::to_string(dtype) + ".trv");
        RFILE *w = create(path, dtype, 64, 64, 32);
        ASSERT_NE(w, nullptr);
        Bytes a(32 * 32, 1), b(32 * 32, 2);
        for (int t = 0; t < 4; ++t) ASSERT_EQ(rkl_put_tile(w, a.data()), 0);
        rkl_close(w);
        // Offset of tile 1, the first word of the second entry, taken before the file is opened
        // for modification.
        const uint32_t before = rd32(rktest::read_file(path), 1024 + 128 + 12);
        RFILE *m = rkl_open_rm(path.c_str(), 1);
        ASSERT_NE(m, nullptr) << std::hex << rkl_int_error;
        ASSERT_EQ(rkl_seek(m, 1), 0);
        // Runs of three bytes replace one run over the whole tile, so the coded form differs in
        // length from the one already stored.
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i / 3);
        ASSERT_EQ(rkl_put_tile(m, b.data()), 0) << std::hex << rkl_int_error;
        rkl_close(m);
        const Bytes f = rktest::read_file(path);
        const uint32_t after = rd32(f, 1024 + 128 + 12);
        if (dtype == 2) {
            EXPECT_EQ(after, before);
        } else {
            // The tiles were first written in order, which makes tile 3 the last in the file; an
            // offset beyond it means that the new data was appended.
            EXPECT_GT(after, rd32(f, 1024 + 128 + 3 * 12));
        }
        RFILE *r = rkl_open_r(path.c_str());
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(rkl_seek(r, 1), 0);
        Bytes got(32 * 32);
        ASSERT_EQ(rkl_get_tile(r, got.data(), nullptr), 0);
        EXPECT_EQ(got, b);
        ASSERT_EQ(rkl_get_tile(r, got.data(), nullptr), 0);  // tile 2 untouched
        EXPECT_EQ(got, a);
        rkl_close(r);
    }
}

// A file of data type 2, 64 x 64 in tiles of 32, with a hand-built directory.
Bytes tiled_file(const std::vector<std::array<int32_t, 3>> &entries, int tile_size = 32, int32_t words = -1) {
    Bytes f = header(65, 64, 64);
    const size_t d = f.size();
    f.resize(d + 128 + 12 * entries.size(), 0);
    le16(f, d, 1);
    le16(f, d + 2, 7);
    // Only words is tested for its sign here; any value from 0 up replaces the matching length,
    // which lets a case declare a directory shorter than its entries.
    le32(f, d + 4, static_cast<uint32_t>(words >= 0 ? words : static_cast<int32_t>((128 + 12 * entries.size()) / 2 - 4)));
    le16(f, d + 8, 1);
    le16(f, d + 10, 1);
    le16(f, d + 16, 1);
    le16(f, d + 18, 2);
    le32(f, d + 120, static_cast<uint32_t>(tile_size));
    for (size_t i = 0; i < entries.size(); ++i)
        for (int k = 0; k < 3; ++k) le32(f, d + 128 + 12 * i + 4 * k, static_cast<uint32_t>(entries[i][static_cast<size_t>(k)]));
    return f;
}

TEST(TrvnTiles, StoredByteCountNeverOverrunsTheTileBuffer) {
    TempDir dir;
    const std::string path = dir.file("big.trv");
    // Tile 0 claims a million bytes; the file holds 2048 bytes of tile data.
    Bytes f = tiled_file({{176, 1000000, 1000000}, {0, 0, 9}, {0, 0, 9}, {0, 0, 9}});
    // Offset 176 is the first byte after a directory of four entries, so the claimed tile begins
    // with the first byte pushed here.
    for (int i = 0; i < 2048; ++i) f.push_back(static_cast<unsigned char>(i));
    rktest::write_file(path, f);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    std::vector<unsigned char> tile(32 * 32);  // exactly one tile: ASan catches any overrun
    // The read succeeds despite the wrong count: a tile of this type is 32 * 32 = 1024 bytes, and
    // these are present in the file.
    ASSERT_EQ(rkl_get_tile(r, tile.data(), nullptr), 0) << std::hex << rkl_int_error;
    for (size_t i = 0; i < tile.size(); ++i) ASSERT_EQ(tile[i], static_cast<unsigned char>(i));
    rkl_close(r);
}

// One malformed file, with the name that its failure messages print.
struct Hostile {
    const char *name;
    Bytes file;
    bool opens;  // the open succeeds and tile 0 fails
};

// Damage to the directory as a whole must make the open fail; a damaged single entry must let the
// open succeed and fail only when its tile is read, by tile or by line.
TEST(TrvnTiles, HostileDirectoriesGiveErrorWords) {
    TempDir dir;
    std::vector<Hostile> cases = {
        {"tile beyond the file", tiled_file({{900000, 1024, 1024}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), true},
        {"negative offset", tiled_file({{-5000, 1024, 1024}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), true},
        {"negative byte count", tiled_file({{176, -1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), true},
        {"tile size 0", tiled_file({{0, 0, 0}}, 0), false},
        {"tile size 33", tiled_file({{0, 0, 0}}, 33), false},
        {"huge tile size", tiled_file({{0, 0, 0}}, 0x40000000), false},
        {"tile size far beyond the image", tiled_file({{0, 0, 0}}, 8192), false},
        {"directory shorter than its entries", tiled_file({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 32, 10), false},
        {"truncated directory", tiled_file({{0, 0, 0}}), false},  // 64 x 64 needs four entries
        {"no directory", header(65, 64, 64), false},
    };
    Bytes wrong = tiled_file({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    // Offset 2 of the directory normally holds 7, so this changes that one field and leaves the
    // remainder well formed.
    le16(wrong, 1024 + 2, 8);
    cases.push_back({"wrong subtype", wrong, false});
    Bytes short_tile = tiled_file({{176, 1024, 1024}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    // The entry promises 1024 bytes but only 100 follow the directory, so the read runs into the
    // end of the file.
    short_tile.resize(short_tile.size() + 100);
    cases.push_back({"short tile data", short_tile, true});
    for (const Hostile &c : cases) {
        const std::string path = dir.file("h.trv");
        rktest::write_file(path, c.file);
        // Cleared for each case, so that an error left by the previous one cannot pass for this
        // one's.
        rkl_int_error = 0;
        RFILE *r = rkl_open_r(path.c_str());
        if (!c.opens) {
            EXPECT_EQ(r, nullptr) << c.name;
            EXPECT_NE(rkl_int_error, 0) << c.name;
            if (r != nullptr) rkl_close(r);
            continue;
        }
        ASSERT_NE(r, nullptr) << c.name << std::hex << " " << rkl_int_error;
        Bytes tile(32 * 32);
        EXPECT_EQ(rkl_get_tile(r, tile.data(), nullptr), 1) << c.name;
        EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_READFAIL)) << c.name << std::hex << " " << rkl_int_error;
        Bytes line(64);
        rkl_seek(r, 0);
        EXPECT_EQ(rkl_get_line(r, line.data()), 1) << c.name;
        rkl_close(r);
    }
}

// 48 is a multiple of 16 but not of 32, so it separates the required step from a looser one.
TEST(TrvnTiles, TileSizeMustBeAMultipleOf32) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("z.trv").c_str());
    ASSERT_NE(w, nullptr);
    int v = 48;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 1);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_TILESIZE));
    rkl_close(w);
}

// Two round trips: interleaved RGB tiles, read back both interleaved and as separate bands, and
// 16-bit tiles with a short bottom row.
TEST(TrvnTiles, InterleavedAnd16BitTilesRoundTrip) {
    TempDir dir;
    const std::string path = dir.file("i.trv");
    RFILE *w = create(path, 28, 40, 40, 32);
    ASSERT_NE(w, nullptr);
    Bytes px(32 * 32 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 13 / 7);
    ASSERT_EQ(rkl_put_interleaved_tile(w, px.data()), 0) << std::hex << rkl_int_error;
    // The position is now tile 1, which covers columns 32 to 39 of the 40-pixel image.
    ASSERT_EQ(rkl_put_interleaved_tile(w, px.data()), 0) << std::hex << rkl_int_error;  // edge tile 8 wide
    rkl_close(w);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    Bytes got(32 * 32 * 3);
    // Tile 0 lies wholly inside the image, so the entire buffer can be compared, unlike tile 1
    // below.
    ASSERT_EQ(rkl_get_interleaved_tile(r, got.data()), 0) << std::hex << rkl_int_error;
    EXPECT_EQ(got, px);
    Bytes red(32 * 32), green(32 * 32), blue(32 * 32);
    ASSERT_EQ(rkl_get_rgb_tile(r, red.data(), green.data(), blue.data(), nullptr), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 8; ++x) {
            // Rows keep the full tile pitch of 32 although only 8 columns are valid, so the index
            // steps by 32, not by 8.
            const size_t i = static_cast<size_t>(y * 32 + x);
            ASSERT_EQ(red[i], px[3 * i]);
            ASSERT_EQ(blue[i], px[3 * i + 2]);
        }
    rkl_close(r);

    const std::string p16 = dir.file("w.trv");
    w = create(p16, 3, 64, 40, 32);
    ASSERT_NE(w, nullptr);
    std::vector<uint16_t> s(32 * 32);
    // The largest value is 1023 * 61 = 62403, which fits 16 bits, so all samples of the tile
    // differ. 0xEEEE is no multiple of 61 and cannot be mistaken for one of them.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint16_t>(i * 61);
    for (int t = 0; t < 4; ++t) ASSERT_EQ(rkl_put_tile16(w, s.data()), 0) << t << std::hex << " " << rkl_int_error;
    rkl_close(w);
    r = rkl_open_r(p16.c_str());
    ASSERT_NE(r, nullptr);
    for (int t = 0; t < 4; ++t) {
        std::vector<uint16_t> g(32 * 32, 0xEEEE);
        ASSERT_EQ(rkl_get_tile16(r, g.data(), nullptr), 0) << t;
        // The image is 40 lines high, so tiles 2 and 3 have 8 rows. Its width of 64 is two full
        // tiles, which is why whole rows can be compared.
        const int rows = t < 2 ? 32 : 8;
        for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(g[static_cast<size_t>(i)], i < rows * 32 ? s[static_cast<size_t>(i)] : 0xEEEE) << t << " " << i;
    }
    rkl_close(r);
}

// A one-band tile read interleaved is its band, one byte a pixel: uniform
// tiles and stored ones (plain and byte-run coded) fill exactly the tile,
// never the bytes after it.
TEST(TrvnTiles, OneBandTileReadInterleavedFillsOnlyTheTile) {
    constexpr size_t kTile = 32 * 32, kGuard = 64;
    for (int dtype : {2, 29}) {
        TempDir dir;
        const std::string path = dir.file("one_band.trv");
        RFILE *w = create(path, dtype, 64, 32, 32);
        ASSERT_NE(w, nullptr) << dtype;
        ASSERT_EQ(rkl_put_solid_tile(w, 0x5A), 0) << dtype << std::hex << " " << rkl_int_error;
        // The solid tile above took position 0, so this one becomes tile 1. Its runs of seven
        // bytes give the byte-run coded type something to compress.
        Bytes stored(kTile);
        for (size_t i = 0; i < kTile; ++i) stored[i] = static_cast<unsigned char>((i / 7) * 3);
        ASSERT_EQ(rkl_put_tile(w, stored.data()), 0) << dtype << std::hex << " " << rkl_int_error;
        rkl_close(w);
        RFILE *r = rkl_open_r(path.c_str());
        ASSERT_NE(r, nullptr) << dtype;
        for (int t = 0; t < 2; ++t) {
            // The 64 guard bytes lie directly behind the tile. Filling three bytes a pixel for
            // this one-band image would overwrite them.
            Bytes got(kTile + kGuard, 0xEE);
            ASSERT_EQ(rkl_seek(r, t), 0) << dtype;
            EXPECT_EQ(rkl_get_interleaved_tile(r, got.data()), 0) << dtype << " tile " << t << std::hex << " " << rkl_int_error;
            const Bytes want = t == 0 ? Bytes(kTile, 0x5A) : stored;
            EXPECT_EQ(Bytes(got.begin(), got.begin() + kTile), want) << dtype << " tile " << t;
            EXPECT_EQ(Bytes(got.begin() + kTile, got.end()), Bytes(kGuard, 0xEE)) << dtype << " tile " << t << " wrote past the tile";
        }
        rkl_close(r);
    }
}

}  // namespace

// Tiles go only into the last image of a multi-image file: an earlier
// image's data ends where the next image's header begins.
TEST(TrvnTiles, OnlyTheLastImageOfAMultiImageFileTakesTiles) {
    TempDir dir;
    const std::string path = dir.file("multi.trv");
    Bytes a(32 * 32, 5), b(32 * 32, 9), c(32 * 32, 0);
    for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<unsigned char>(i * 13);
    RFILE *w = create(path, 2, 64, 32, 32);
    ASSERT_NE(w, nullptr);
    int v = 2;
    ASSERT_EQ(rkl_set_hdr_data(w, 402, &v), 0);
    // Image 0 must be complete before image 1 is made active, because its data cannot grow once
    // another header follows it.
    for (int t = 0; t < 2; ++t) ASSERT_EQ(rkl_put_tile(w, a.data()), 0) << std::hex << rkl_int_error;
    ASSERT_EQ(rkl_set_active_image(w, 1), 0) << std::hex << rkl_int_error;
    // The appended image takes the sizes and data type, not the tiling.
    v = 32;
    ASSERT_EQ(rkl_set_hdr_data(w, 100, &v), 0) << std::hex << rkl_int_error;
    for (int t = 0; t < 2; ++t) ASSERT_EQ(rkl_put_tile(w, b.data()), 0) << std::hex << rkl_int_error;
    rkl_close(w);
    // The close is not tested by a return value, so an error while finishing the file has to be
    // read from the error word.
    ASSERT_EQ(rkl_int_error, 0);
    const Bytes before = rktest::read_file(path);

    RFILE *m = rkl_open_rm(path.c_str(), 1);
    ASSERT_NE(m, nullptr) << std::hex << rkl_int_error;
    // The handle opens on image 0, which is no longer the last one, so the plain and the solid
    // tile call are both refused with RKL_NOIMAGE.
    EXPECT_EQ(rkl_put_tile(m, c.data()), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    int fill = 3;
    EXPECT_EQ(rkl_put_solid_tile(m, fill), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOIMAGE);
    ASSERT_EQ(rkl_set_active_image(m, 1), 0) << std::hex << rkl_int_error;
    // Only tile 1 of the second image is replaced; tile 0 must still hold b at the end.
    ASSERT_EQ(rkl_seek(m, 1), 0);
    ASSERT_EQ(rkl_put_tile(m, c.data()), 0) << std::hex << rkl_int_error;
    rkl_close(m);
    // The refusals above left RKL_NOIMAGE in this word, so a zero also shows that a later
    // successful call reset it.
    ASSERT_EQ(rkl_int_error, 0);

    // Image 0 is byte for byte as it was.
    const Bytes after = rktest::read_file(path);
    // The word at 528 in the first header gives where the second image begins, so the range
    // compared below covers the header, directory and tiles of image 0. Zero would make that
    // comparison empty, hence the check that follows.
    const size_t second = rd32(before, 528);
    ASSERT_GT(second, 0u);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(second)),
              Bytes(before.begin(), before.begin() + static_cast<long>(second)));
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    Bytes got(32 * 32);
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(rkl_get_tile(r, got.data(), nullptr), 0);
        EXPECT_EQ(got, a) << "image 0 tile " << t;
    }
    // Making an image active puts the handle at its first tile, so the reads that follow return
    // tiles 0 and 1 of image 1 without a seek.
    ASSERT_EQ(rkl_set_active_image(r, 1), 0);
    ASSERT_EQ(rkl_get_tile(r, got.data(), nullptr), 0);
    EXPECT_EQ(got, b);
    ASSERT_EQ(rkl_get_tile(r, got.data(), nullptr), 0);
    EXPECT_EQ(got, c);
    rkl_close(r);
}

namespace {

// CCITT tiles: 512 square, each tile one coded image of its edge sizes.
constexpr int kCX = 700, kCY = 600, kCT = 512, kCRow = kCT / 8;  // 2 x 2 tiles, edges 188 and 88

// Pixel x of row r of a packed tile (16-bit words, first pixel in bit 15).
int ccitt_bit(const Bytes &t, int r, int x) {
    const size_t at = static_cast<size_t>(r * kCRow + (x / 16) * 2);
    const unsigned w = t[at] | (t[at + 1] << 8);
    return (w >> (15 - x % 16)) & 1;
}

// Full 512 x 512 tile of 64 * 512 = 32768 bytes. Most bytes repeat the one before, starting from
// 0, so long runs and irregular changes both reach the coder.
Bytes ccitt_tile(int tile, unsigned seed) {
    std::mt19937 rng(seed * 31 + static_cast<unsigned>(tile));
    Bytes p(static_cast<size_t>(kCRow * kCT));
    for (size_t i = 0; i < p.size(); ++i) p[i] = (rng() % 5 == 0) ? static_cast<unsigned char>(rng()) : (i ? p[i - 1] : 0);
    return p;
}

void ccitt_edge(int tile, int *w, int *h) {
    *w = std::min(kCT, kCX - (tile % 2) * kCT);
    *h = std::min(kCT, kCY - (tile / 2) * kCT);
}

// Compares only the pixels inside the image, since those beyond the edge are not stored. A failing
// ASSERT leaves this function but not the calling test, which carries on with its next step.
void expect_ccitt_tile(const Bytes &got, const Bytes &want, int tile, const std::string &what) {
    int w, h;
    ccitt_edge(tile, &w, &h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(ccitt_bit(got, r, x), ccitt_bit(want, r, x)) << what << " tile " << tile << " at " << x << "," << r;
}

// The parameter is the data type; the suite is instantiated below for 23 and 24.
class CcittTiles : public ::testing::TestWithParam<int> {};

// Three coded tiles are written out of order and the fourth as a solid one, then all are read back
// whole and as lines that join two tiles.
TEST_P(CcittTiles, TilesRoundTripByTileAndByLine) {
    const int dtype = GetParam();
    TempDir dir;
    const std::string path = dir.file("c.trv");
    std::vector<Bytes> src;
    for (int t = 0; t < 4; ++t) src.push_back(ccitt_tile(t, static_cast<unsigned>(dtype)));
    RFILE *w = create(path, dtype, kCX, kCY, kCT);
    ASSERT_NE(w, nullptr);
    for (int t : {3, 0, 1}) {
        ASSERT_EQ(rkl_seek(w, t), 0);
        ASSERT_EQ(rkl_put_tile(w, src[static_cast<size_t>(t)].data()), 0) << t << std::hex << " " << rkl_int_error;
    }
    ASSERT_EQ(rkl_seek(w, 2), 0);
    ASSERT_EQ(rkl_put_solid_tile(w, 1), 0);
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0);
    // The directory names the CCITT type; the solid tile stores nothing.
    const Bytes f = rktest::read_file(path);
    EXPECT_EQ(rd16(f, 1024 + 18), static_cast<uint32_t>(dtype));
    EXPECT_EQ(rd32(f, 1024 + 120), static_cast<uint32_t>(kCT));
    // Byte count of entry 0. The size depends on the coding, so only its presence is checked.
    EXPECT_GT(rd32(f, 1024 + 128 + 4), 0u);
    EXPECT_EQ(rd32(f, 1024 + 128 + 2 * 12), 0u);

    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr) << std::hex << rkl_int_error;
    for (int t = 0; t < 4; ++t) {
        Bytes got(static_cast<size_t>(kCRow * kCT), 0x55);
        ASSERT_EQ(rkl_get_tile(r, got.data(), nullptr), 0) << t << std::hex << " " << rkl_int_error;
        if (t == 2) {
            // A uniform tile fills the whole buffer with ones, including the rows below its 88
            // valid lines. For coded tiles only the edge part is checked.
            EXPECT_EQ(got, Bytes(got.size(), 0xFF));
        } else {
            expect_ccitt_tile(got, src[static_cast<size_t>(t)], t, "tile read");
        }
    }
    // Lines cross both tiles of a tile row.
    rkl_rewind(r);
    for (int y = 0; y < kCY; ++y) {
        // A line is padded to whole 16-bit words: (700 + 15) / 16 = 44 words, or 88 bytes.
        Bytes line((kCX + 15) / 16 * 2, 0);
        ASSERT_EQ(rkl_get_line(r, line.data()), 0) << y << std::hex << " " << rkl_int_error;
        for (int x = 0; x < kCX; ++x) {
            const int tile = (y / kCT) * 2 + x / kCT;
            // Tile 2 was written as solid 1, so its source data in src never reached the file and
            // must not be used here.
            const int want = tile == 2 ? 1 : ccitt_bit(src[static_cast<size_t>(tile)], y % kCT, x % kCT);
            const unsigned word = line[static_cast<size_t>(x / 16 * 2)] | (line[static_cast<size_t>(x / 16 * 2 + 1)] << 8);
            ASSERT_EQ(static_cast<int>((word >> (15 - x % 16)) & 1), want) << "line " << y << " pixel " << x;
        }
    }
    rkl_close(r);
}

TEST_P(CcittTiles, LinesWrittenReadBackAsTiles) {
    const int dtype = GetParam();
    TempDir dir;
    const std::string path = dir.file("l.trv");
    RFILE *w = create(path, dtype, kCX, kCY, kCT);
    ASSERT_NE(w, nullptr);
    const int words = (kCX + 15) / 16;
    std::vector<Bytes> lines;
    for (int y = 0; y < kCY; ++y) {
        Bytes l(static_cast<size_t>(words * 2));
        for (int x = 0; x < kCX; ++x) {
            if (((x / 7 + y / 5) % 3) == 0) {
                const size_t at = static_cast<size_t>(x / 16 * 2);
                // The word is put together low byte first, changed and stored back in the same
                // order, so the layout is the same whatever the byte order of the machine.
                unsigned v = l[at] | (l[at + 1] << 8);
                v |= 1u << (15 - x % 16);
                l[at] = static_cast<unsigned char>(v);
                l[at + 1] = static_cast<unsigned char>(v >> 8);
            }
        }
        ASSERT_EQ(rkl_put_line(w, l.data()), 0) << y << std::hex << " " << rkl_int_error;
        // Kept until the tiles are checked; it can be moved only now because the write above still
        // needed it.
        lines.push_back(std::move(l));
    }
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0);
    RFILE *r = rkl_open_r(path.c_str());
    ASSERT_NE(r, nullptr);
    for (int t = 0; t < 4; ++t) {
        Bytes got(static_cast<size_t>(kCRow * kCT));
        ASSERT_EQ(rkl_get_tile(r, got.data(), nullptr), 0) << t;
        int tw, th;
        ccitt_edge(t, &tw, &th);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                const Bytes &l = lines[static_cast<size_t>((t / 2) * kCT + y)];
                // Column in the whole image: pixel 10 of tile 1 is 512 + 10 = 522, found in word
                // 32 at bit 15 - 10 = 5.
                const int gx = (t % 2) * kCT + x;
                const unsigned word = l[static_cast<size_t>(gx / 16 * 2)] | (l[static_cast<size_t>(gx / 16 * 2 + 1)] << 8);
                ASSERT_EQ(ccitt_bit(got, y, x), static_cast<int>((word >> (15 - gx % 16)) & 1)) << t << " " << x << "," << y;
            }
    }
    rkl_close(r);
}

INSTANTIATE_TEST_SUITE_P(Groups, CcittTiles, ::testing::Values(23, 24),
                         [](const auto &i) { return "type" + std::to_string(i.param); });

// For CCITT types a tile size of 64 is refused, while 512 and 0, which means no tiles, are
// accepted. The same rule holds when a directory read from a file names the size.
TEST(TrvnTiles, CcittTilesAre512Square) {
    TempDir dir;
    RFILE *w = rkl_open_w(dir.file("s.trv").c_str());
    ASSERT_NE(w, nullptr);
    int v = 24;
    ASSERT_EQ(rkl_set_hdr_data(w, 3, &v), 0);
    v = 64;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 1);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_TILESIZE));
    v = 512;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0);
    v = 0;
    EXPECT_EQ(rkl_set_hdr_data(w, 100, &v), 0);
    rkl_close(w);
    // A directory of CCITT data with another tile size is refused.
    Bytes f = tiled_file({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    // Low byte of the data type in the directory; the high byte is already 0. The tile size stays
    // at 32, which type 24 does not allow.
    f[1024 + 18] = 24;
    const std::string path = dir.file("bad.trv");
    rktest::write_file(path, f);
    EXPECT_EQ(rkl_open_r(path.c_str()), nullptr);
    EXPECT_EQ(rkl_int_error, static_cast<int>(RKL_TILESIZE));
}

}  // namespace

// ---- four-band tiles handed over whole -------------------------------------------

namespace fourband {

// What the format's Puttile received for each tile.
struct Seen {
    // The count argument of the call, which is 1 when the bands arrive as one interleaved buffer.
    int count = 0;
    bool interleaved = false;
    Bytes pixels;  // the first buffer, four bytes a pixel when interleaved
};
// Kept at namespace scope because the replacement function has no argument through which a test
// could pass its own state. A test has to clear the list and set the other two values before it
// writes.
std::vector<Seen> seen;
RklPuttileFn format_puttile = nullptr;
// Bytes of one band of a tile, 32 * 32 = 1024 in the test below; an interleaved buffer is four
// times as long.
int tile_bytes = 0;

// Stands in for the format's own Puttile: it records the call, then passes the same arguments on,
// so the file is still written normally.
int recording_puttile(RFILE *h, int count, void **buffers, void **uniform) {
    Seen s;
    s.count = count;
    s.interleaved = (h->flags & kFlagInterleaving) != 0;
    // Either the array or its first buffer may be null, in which case the pixels stay empty and
    // only the count and the flag are recorded.
    if (buffers != nullptr && buffers[0] != nullptr) {
        const auto *p = static_cast<const unsigned char *>(buffers[0]);
        // The pixels are copied because the buffer belongs to the caller and may be reused for the
        // next tile.
        s.pixels.assign(p, p + (s.interleaved ? 4 : 1) * tile_bytes);
    }
    seen.push_back(std::move(s));
    return format_puttile(h, count, buffers, uniform);
}

}  // namespace fourband

TEST(TileBlocks, FourBandTilesWrittenWholeArePixelInterleavedAndReadBack) {
    // Lines as long as whole tiles (0x100000) make the block engine hand
    // each tile to the format whole; the four bands go as one buffer of
    // interleaved pixels.
    TempDir dir;
    const std::string path = dir.file("four.trv");
    // Lines are 4 * 32 = 128 pixels long instead of 100. The 28 extra columns carry random data
    // too, but the checks stop at the image edge.
    const int across = (kX + kT - 1) / kT, down = (kY + kT - 1) / kT, wide = across * kT;
    std::mt19937 rng(69);
    std::vector<Bytes> band(4, Bytes(static_cast<size_t>(wide) * kY));
    for (auto &b : band)
        for (auto &v : b) v = static_cast<unsigned char>(rng());

    RFILE *w = create(path, 69, kX, kY, kT);
    ASSERT_NE(w, nullptr);
    w->flags |= kFlagWideTileLines;
    fourband::seen.clear();
    // The original function must be saved before it is replaced, or the recorder would end up
    // calling itself.
    fourband::format_puttile = w->Puttile;
    fourband::tile_bytes = kT * kT;
    w->Puttile = fourband::recording_puttile;
    for (int y = 0; y < kY; ++y) {
        const size_t at = static_cast<size_t>(y) * wide;
        ASSERT_EQ(rkl_put_cmyk_line(w, &band[0][at], &band[1][at], &band[2][at], &band[3][at]), 0)
            << "line " << y << std::hex << " " << rkl_int_error << " after " << fourband::seen.size() << " tiles";
    }
    rkl_close(w);
    ASSERT_EQ(rkl_int_error, 0) << std::hex << rkl_int_error;

    // Every tile went over as one interleaved buffer, band b of pixel x at 4x + b.
    ASSERT_EQ(fourband::seen.size(), static_cast<size_t>(across * down));
    for (int t = 0; t < across * down; ++t) {
        const fourband::Seen &s = fourband::seen[static_cast<size_t>(t)];
        SCOPED_TRACE(t);
        EXPECT_EQ(s.count, 1);
        ASSERT_TRUE(s.interleaved);
        int tw = 0, th = 0;
        edge(t, &tw, &th);
        // Top left pixel of the tile in the image: tile 6 starts at x 64, y 32. Source rows are
        // found with the wide pitch of 128, recorded rows with the tile pitch of 32.
        const int x0 = (t % across) * kT, y0 = (t / across) * kT;
        for (int r = 0; r < th; ++r)
            for (int x = 0; x < tw; ++x)
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(s.pixels[static_cast<size_t>((r * kT + x) * 4 + b)],
                              band[static_cast<size_t>(b)][static_cast<size_t>((y0 + r) * wide + x0 + x)])
                        << "row " << r << " pixel " << x << " band " << b;
    }

    // Read back tile by tile and line by line.
    RFILE *h = rkl_open_r(path.c_str());
    ASSERT_NE(h, nullptr);
    std::vector<Bytes> tile(4, Bytes(static_cast<size_t>(kT * kT)));
    for (int t = 0; t < across * down; ++t) {
        ASSERT_EQ(rkl_seek(h, t), 0);
        int result = 0;
        ASSERT_EQ(rkl_get_cmyk_tile(h, tile[0].data(), tile[1].data(), tile[2].data(), tile[3].data(), &result), 0)
            << "tile " << t << std::hex << " " << rkl_int_error;
        int tw = 0, th = 0;
        // Tiles are now compared as separate bands, each row only up to the edge width.
        edge(t, &tw, &th);
        const int x0 = (t % across) * kT, y0 = (t / across) * kT;
        for (int b = 0; b < 4; ++b)
            for (int r = 0; r < th; ++r)
                ASSERT_EQ(std::memcmp(&tile[static_cast<size_t>(b)][static_cast<size_t>(r * kT)],
                                      &band[static_cast<size_t>(b)][static_cast<size_t>((y0 + r) * wide + x0)],
                                      static_cast<size_t>(tw)),
                          0)
                    << "tile " << t << " band " << b << " row " << r;
    }
    rkl_rewind(h);
    // This handle was opened without the wide-line flag, so a line is 100 pixels and the buffers
    // need no room for the columns beyond the image.
    std::vector<Bytes> line(4, Bytes(static_cast<size_t>(kX)));
    for (int y = 0; y < kY; ++y) {
        ASSERT_EQ(rkl_get_cmyk_line(h, line[0].data(), line[1].data(), line[2].data(), line[3].data()), 0) << y;
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ(std::memcmp(line[static_cast<size_t>(b)].data(),
                                  &band[static_cast<size_t>(b)][static_cast<size_t>(y) * wide], kX),
                      0)
                << "line " << y << " band " << b;
    }
    rkl_close(h);
}

}  // namespace tiles_trvn_tiles_test
