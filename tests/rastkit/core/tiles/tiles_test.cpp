// The tile layer: single tiles and blocks, line access through the tile row
// cache and the collected tile row, edge tiles, out-of-order tile writes,
// compressed tile data, and refusals of hostile geometry.
#include "tile_fixture.h"
#include "rastkit/src/codecs/jpeg/jpeg_codec.h"

#include <cstring>
#include <limits>

namespace tiles_test {

using namespace rktest;
using namespace tiletest;

namespace {

// Header id 702 gives the error word kept in the handle, which the run-length test compares with
// the global rkl_int_error. The return code of the query is dropped; word starts at 0 so that a
// query that stores nothing does not yield a stray value.
int handle_error(RFILE *h) {
    int word = 0;
    rkl_get_hdr_data(h, 702, &word);
    return word;
}

// ---- geometry and edges ------------------------------------------------------

TEST(RastkitTiles, EdgeTilesOfA1000By700ImageWith256Tiles) {
    // 1000 pixels in tiles of 256 need 4 columns, the last one 1000 - 768 = 232 pixels wide; 700
    // lines need 3 rows, the last one 700 - 512 = 188 lines high. That makes tiles 0 to 11,
    // numbered row by row.
    TempDir dir;
    const std::string path = dir.file("edge.img");
    write_file(path, {});
    RFILE *h = open_tiled(path, Slots::Lines, 1000, 700, 2, 1, 256, 256);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->tile_info->tiles_across, 4);
    EXPECT_EQ(h->tile_info->tiles_down, 3);
    // The scope has to be alive before the first line goes out: the block writer reports each
    // stored tile through the record_tile hook of standard 21, and without that hook the directory
    // checked below would stay at zero.
    AccessScope scope;
    const Bytes image = pattern(1000 * 700, 3);
    for (int y = 0; y < 700; ++y) ASSERT_EQ(rkl_put_line(h, const_cast<unsigned char *>(&image[y * 1000])), 0) << y;
    // The last tile row holds 188 lines, the last tile column 232 pixels.
    const int64_t *d = directory(h);
    // Slot 3 * tile + 1 of the directory is the stored byte count. Tile 3 ends the first row, tile
    // 8 = 2 * 4 starts the last row and tile 11 is the corner, so the four checks cover a full
    // tile, a narrow one, a short one and one that is both.
    EXPECT_EQ(d[3 * 0 + 1], 256 * 256);
    EXPECT_EQ(d[3 * 3 + 1], 232 * 256);
    EXPECT_EQ(d[3 * 8 + 1], 256 * 188);
    EXPECT_EQ(d[3 * 11 + 1], 232 * 188);

    // The last tile comes back at the full row length with the inside part.
    ASSERT_EQ(rkl_seek(h, 11), 0);
    Bytes tile(256 * 256, 0xEE);
    int result = 0;
    ASSERT_EQ(rkl_get_tile(h, tile.data(), &result), 0);
    EXPECT_EQ(result, -1);
    for (int y = 0; y < 188; ++y)
        ASSERT_EQ(std::memcmp(&tile[y * 256], &image[(512 + y) * 1000 + 768], 232), 0) << y;

    // A block of the whole image into an image-shaped buffer.
    Bytes back(1000 * 700, 0);
    // The position now counts tiles, not lines, so 0 means the first tile. The same cur_line
    // serves both kinds of access, which is why the tests seek whenever they switch between them.
    ASSERT_EQ(rkl_seek(h, 0), 0);
    ASSERT_EQ(rkl_get_tile_block(h, back.data(), 1000, 4, 3), 0);
    EXPECT_EQ(back, image);
    // The block covered tiles 0 to 11, and a block read leaves the position one past its last
    // tile.
    EXPECT_EQ(rkl_tell(h), 12);
    rkl_close(h);
}

// ---- round trips across data types ---------------------------------------------

struct RoundTrip {
    // Becomes the first part of the generated test name, so it has to stay within letters, digits
    // and underscores.
    const char *name;
    int dtype;
    int bands;
    int width, height, tile_width, tile_height;
    // Picks how the fixture stores tiles: whole tiles at fixed places, or lines appended and found
    // again through the directory. The same image has to survive both.
    Slots slots;
    bool write_lines;  // through rkl_put_*_line, else one block
    bool read_lines;   // through the row cache, else one block
};

// Carries no state of its own; every case builds its folder, hooks and handle inside the test
// body.
class RastkitTileRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Writes an image by lines or as one block, reads it back by lines or as one block, and compares
// whole planes including the padding at the end of each line. The direction and storage form come
// from the parameter, so a failure in one combination points at one path.
TEST_P(RastkitTileRoundTrip, ComesBackByteForByte) {
    const RoundTrip &p = GetParam();
    TempDir dir;
    const std::string path = dir.file("rt.img");
    write_file(path, {});
    AccessScope scope;
    RFILE *h = open_tiled(path, p.slots, p.width, p.height, p.dtype, p.bands, p.tile_width, p.tile_height);
    ASSERT_NE(h, nullptr);
    // line_bytes is the distance between lines in the caller's planes, used is the part filled by
    // pixels. image_planes zeroes the gap between the two, so the final comparison can cover
    // complete lines.
    const int64_t line_bytes = rastkit::tile_line_bytes(h, p.width);
    const int64_t used = rastkit::tile_row_bytes(h, p.width);
    const int planes = rastkit::tile_row_planes(h);
    // Seeding with the data type gives each type its own bytes, and image_planes shifts the seed
    // by 13 per plane, so swapped planes would show up.
    const std::vector<Bytes> written = image_planes(planes, p.height, line_bytes, used, static_cast<unsigned>(p.dtype));
    // The put calls take non-const pointers. They get this copy, so the expected image is built
    // from data that the library has not had in its hands.
    std::vector<Bytes> writable = written;
    // The pixels past the width in the last word of a one-bit line come back
    // clear, whatever the caller wrote there.
    std::vector<Bytes> image = written;
    if (p.dtype == 1) {
        for (Bytes &plane : image)
            for (int y = 0; y < p.height; ++y)
                for (int64_t x = p.width; x < line_bytes * 8; ++x) {
                    // The bit is cleared inside a 16-bit word in machine byte order, counting
                    // pixels from the top bit. For width 77, pixel 77 lies in word 4 at byte
                    // offset 77 / 16 * 2 = 8, and its mask is 0x8000 >> 13 = 4; pixels 78 and 79
                    // have masks 2 and 1. memcpy is used because the byte buffer promises no
                    // alignment for a uint16_t.
                    uint16_t word;
                    unsigned char *at = &plane[static_cast<size_t>(y * line_bytes + x / 16 * 2)];
                    std::memcpy(&word, at, 2);
                    word = static_cast<uint16_t>(word & ~(0x8000u >> (x % 16)));
                    std::memcpy(at, &word, 2);
                }
    }
    // One pointer per plane, in plane order, as the multiband calls expect them.
    std::vector<void *> in(static_cast<size_t>(planes));
    for (int b = 0; b < planes; ++b) in[static_cast<size_t>(b)] = writable[static_cast<size_t>(b)].data();

    if (p.write_lines) {
        for (int y = 0; y < p.height; ++y) {
            // Each line call needs its own pointer list, with every plane advanced by y lines.
            // Lines go out in ascending order because a tile row is collected from consecutive
            // lines before it is written.
            std::vector<void *> line(in.size());
            for (size_t b = 0; b < in.size(); ++b) line[b] = static_cast<unsigned char *>(in[b]) + y * line_bytes;
            ASSERT_EQ(rkl_put_multiband_line(h, planes, line.data()), 0) << "line " << y;
        }
    } else {
        // Block writes start at the current tile, and this one names the full tile grid so that
        // edge tiles are part of it.
        ASSERT_EQ(rkl_seek(h, 0), 0);
        const int across = h->tile_info->tiles_across, down = h->tile_info->tiles_down;
        // One and three planes have block exports that return 0 on success. Other counts go
        // straight to the engine call, whose result is read the other way round: nonzero means
        // that it worked.
        if (planes == 1) {
            ASSERT_EQ(rkl_put_tile_block(h, in[0], static_cast<int>(line_bytes), across, down), 0);
        } else if (planes == 3) {
            ASSERT_EQ(rkl_put_rgb_tile_block(h, in[0], in[1], in[2], static_cast<int>(line_bytes), across, down), 0);
        } else {
            // No export writes blocks of other band counts; the engine does.
            ASSERT_NE(rkl_put_tiles_from_buffer(h, planes, in.data(), static_cast<int>(line_bytes), across, down), 0);
        }
    }

    // Starting from zero matters for the padding: bytes that the library leaves alone have to
    // match the zeroed padding of the expected image.
    std::vector<Bytes> back(static_cast<size_t>(planes), Bytes(static_cast<size_t>(p.height * line_bytes), 0));
    std::vector<void *> out(static_cast<size_t>(planes));
    for (int b = 0; b < planes; ++b) out[static_cast<size_t>(b)] = back[static_cast<size_t>(b)].data();
    ASSERT_EQ(rkl_seek(h, 0), 0);
    if (p.read_lines) {
        for (int y = 0; y < p.height; ++y) {
            std::vector<void *> line(out.size());
            for (size_t b = 0; b < out.size(); ++b) line[b] = static_cast<unsigned char *>(out[b]) + y * line_bytes;
            ASSERT_EQ(rkl_get_multiband_line(h, planes, line.data()), 0) << "line " << y;
        }
    } else {
        // Unlike the write side, a single multiband export reads blocks of any plane count used
        // here, so no choice by plane count is needed.
        ASSERT_EQ(rkl_get_multiband_tile_block(h, planes, out.data(), static_cast<int>(line_bytes),
                                               h->tile_info->tiles_across, h->tile_info->tiles_down),
                  0);
    }
    // Compares with image rather than written, since the two differ for one-bit data in the bits
    // past the width.
    for (int b = 0; b < planes; ++b) EXPECT_EQ(back[static_cast<size_t>(b)], image[static_cast<size_t>(b)]) << "plane " << b;
    rkl_close(h);
}

// Builds 11 types x 2 storage forms x 3 modes = 66 cases and adds 3 special sizes. The common size
// of 77 x 45 in 32 x 16 tiles gives 3 x 3 tiles whose last column is 13 pixels wide and whose last
// row is 13 lines high, so each type meets edge tiles in both directions.
std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> cases;
    struct Type {
        const char *name;
        int dtype, bands;
    };
    const Type types[] = {{"binary", 1, 1}, {"byte", 2, 1},   {"short", 3, 1},  {"long", 4, 1},
                          {"float", 5, 1},  {"double", 6, 1}, {"double7", 7, 1}, {"complex", 8, 1},
                          {"rgb", 25, 3},   {"cmyk", 67, 4},  {"bands2", 2, 2}};
    for (const Type &t : types) {
        for (Slots s : {Slots::Whole, Slots::Lines}) {
            for (int mode = 0; mode < 3; ++mode) {
                // Mode 0 writes and reads lines, mode 1 writes a block and reads lines, mode 2
                // writes lines and reads a block. A block write followed by a block read is left
                // to other tests.
                RoundTrip r{t.name, t.dtype, t.bands, 77, 45, 32, 16, s, mode != 1, mode != 2};
                cases.push_back(r);
            }
        }
    }
    // Exact multiples of the tile size, and tiles larger than the image.
    cases.push_back({"exact", 2, 1, 64, 48, 16, 16, Slots::Lines, true, true});
    // The single 64 x 64 tile covers a 10 x 7 image, so the right and bottom edges both fall
    // inside the first tile.
    cases.push_back({"one_tile", 2, 1, 10, 7, 64, 64, Slots::Whole, true, true});
    // 33 pixels in tiles of 8 leave a last column one pixel wide, and 70 lines in tiles of 64
    // leave a last row of 6 lines.
    cases.push_back({"tall_tiles", 3, 1, 33, 70, 8, 64, Slots::Lines, false, true});
    return cases;
}

// Gives names such as binary_whole_wl_rl_0. The trailing index keeps names unique even if two
// cases share all their other parts, which the test framework requires. The name also ends up in
// the path of the temporary folder.
std::string round_trip_name(const ::testing::TestParamInfo<RoundTrip> &info) {
    const RoundTrip &r = info.param;
    return std::string(r.name) + (r.slots == Slots::Whole ? "_whole" : "_lines") + (r.write_lines ? "_wl" : "_wb") +
           (r.read_lines ? "_rl" : "_rb") + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Types, RastkitTileRoundTrip, ::testing::ValuesIn(round_trips()), round_trip_name);

// ---- out-of-order writes -----------------------------------------------------

TEST(RastkitTiles, TilesWrittenOutOfOrderReadBackInPlace) {
    // 40 x 30 pixels in 16 x 16 tiles give 3 x 2 tiles, the last column 8 pixels wide and the last
    // row 14 lines high. Both storage forms run in turn on the same path.
    TempDir dir;
    const std::string path = dir.file("ooo.img");
    write_file(path, {});
    for (Slots slots : {Slots::Whole, Slots::Lines}) {
        AccessScope scope;
        RFILE *h = open_tiled(path, slots, 40, 30, 2, 1, 16, 16);
        ASSERT_NE(h, nullptr);
        const Bytes image = pattern(40 * 30, 9);
        Bytes src = image;
        // One tile at a time through single-tile blocks, in a scrambled order.
        for (int tile : {5, 2, 0, 4, 1, 3}) {
            // The seek is what makes the order free: each write goes to the current tile and then
            // moves on, so without it the tiles would land at consecutive numbers.
            ASSERT_EQ(rkl_seek(h, tile), 0);
            const int col = tile % 3, row = tile / 3;
            ASSERT_EQ(rkl_put_tile_block(h, &src[row * 16 * 40 + col * 16], 40, 1, 1), 0) << tile;
            EXPECT_EQ(rkl_tell(h), tile + 1);
        }
        if (slots == Slots::Lines) {
            // Appended in the order written: tile 5 first, tile 2 after it.
            const int64_t *d = directory(h);
            // Slot 3 * tile is the file offset. Rising offsets in writing order show that tiles
            // were appended and not placed by number, so the line reads below depend on the
            // directory.
            EXPECT_LT(d[3 * 5], d[3 * 2]);
            EXPECT_LT(d[3 * 2], d[3 * 0]);
        }
        Bytes back(40 * 30, 0);
        ASSERT_EQ(rkl_seek(h, 0), 0);
        for (int y = 0; y < 30; ++y) ASSERT_EQ(rkl_get_line(h, &back[y * 40]), 0) << y;
        EXPECT_EQ(back, image);
        rkl_close(h);
        // Empties the file after the handle is closed, so the second storage form cannot pass by
        // reading tiles left by the first.
        write_file(path, {});
    }
}

// Needs no hooks, because the Whole form computes a tile's place from its number. With 64-byte
// tiles after a 16-byte start, tile 7 lies at 16 + 7 * 64 = 464 and tile 3 at 208, so writing 7
// first leaves a gap that tile 3 later falls into.
TEST(RastkitTiles, SingleTilesGoToTheSlotsAtTheCurrentTile) {
    TempDir dir;
    const std::string path = dir.file("single.img");
    write_file(path, {});
    RFILE *h = open_tiled(path, Slots::Whole, 20, 20, 2, 1, 8, 8);
    ASSERT_NE(h, nullptr);
    // Different seeds tell the two tiles apart; single tiles are handed over at full size, also
    // for tile 7 in the short last row.
    Bytes a = pattern(64, 1), b = pattern(64, 2);
    ASSERT_EQ(rkl_seek(h, 7), 0);
    ASSERT_EQ(rkl_put_tile(h, a.data()), 0);
    ASSERT_EQ(rkl_seek(h, 3), 0);
    ASSERT_EQ(rkl_put_tile(h, b.data()), 0);
    Bytes out(64);
    ASSERT_EQ(rkl_seek(h, 7), 0);
    ASSERT_EQ(rkl_get_tile(h, out.data(), nullptr), 0);
    EXPECT_EQ(out, a);
    ASSERT_EQ(rkl_seek(h, 3), 0);
    ASSERT_EQ(rkl_get_tile(h, out.data(), nullptr), 0);
    EXPECT_EQ(out, b);
    // Past the last tile (3 x 3 tiles).
    ASSERT_EQ(rkl_seek(h, 9), 0);
    // The seek to 9 is accepted, since the fixture's Seek just stores the number. The range check
    // therefore belongs to the transfer, and reads and writes both have to make it.
    EXPECT_EQ(rkl_get_tile(h, out.data(), nullptr), 1);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);
    EXPECT_EQ(rkl_put_tile(h, out.data()), 1);
    EXPECT_EQ(rkl_int_error, RKL_PASTEND);

    // The counters are globals shared by all tests in the program, so a test sets them to zero
    // right before the calls that it counts.
    g_puttile_calls = 0;
    ASSERT_EQ(rkl_seek(h, 0), 0);
    // A solid tile reaches Puttile as a pointer to its value in the uniform argument. The fixture
    // notes the value and moves on without writing to the stream.
    ASSERT_EQ(rkl_put_solid_tile(h, 0x102030), 0);
    EXPECT_EQ(g_puttile_calls, 1);
    EXPECT_EQ(g_last_put_count, 1);
    EXPECT_EQ(g_last_uniform, 0x102030);
    rkl_close(h);
}

// ---- line order ----------------------------------------------------------------

TEST(RastkitTiles, LinesMustBeWrittenInOrder) {
    TempDir dir;
    const std::string path = dir.file("order.img");
    write_file(path, {});
    AccessScope scope;
    RFILE *h = open_tiled(path, Slots::Lines, 300, 600, 2, 1, 256, 256);
    ASSERT_NE(h, nullptr);
    Bytes line = pattern(300);
    for (int y = 0; y < 256; ++y) ASSERT_EQ(rkl_put_line(h, line.data()), 0) << y;
    EXPECT_NE(directory(h)[3 * 0], 0);  // the first tile row went out with line 255
    ASSERT_EQ(rkl_seek(h, 300), 0);
    EXPECT_EQ(rkl_put_line(h, line.data()), 1);
    EXPECT_EQ(rkl_int_error, RKL_TILEORDER);
    // Line 256 is the next one; writing it again while its row collects is fine.
    ASSERT_EQ(rkl_seek(h, 256), 0);
    EXPECT_EQ(rkl_put_line(h, line.data()), 0);
    ASSERT_EQ(rkl_seek(h, 256), 0);
    EXPECT_EQ(rkl_put_line(h, line.data()), 0);
    // A row already written cannot be reopened.
    ASSERT_EQ(rkl_seek(h, 10), 0);
    EXPECT_EQ(rkl_put_line(h, line.data()), 1);
    EXPECT_EQ(rkl_int_error, RKL_TILEORDER);
    rkl_close(h);
}

TEST(RastkitTiles, InterleavedLinesThroughTheTileRows) {
    TempDir dir;
    const std::string path = dir.file("il.img");
    write_file(path, {});
    AccessScope scope;
    RFILE *h = open_tiled(path, Slots::Lines, 50, 21, 2, 3, 16, 8);
    ASSERT_NE(h, nullptr);
    // An interleaved line holds 50 * 3 = 150 bytes. The 16 x 8 tiles give 4 x 3 tiles, with 2
    // pixels in the last column and 5 lines in the last row, so whole pixels have to be cut at
    // tile edges.
    const Bytes image = pattern(50 * 3 * 21, 4);
    Bytes src = image;
    for (int y = 0; y < 21; ++y) ASSERT_EQ(rkl_put_interleaved_line(h, &src[y * 150]), 0) << y;
    Bytes back(image.size(), 0);
    ASSERT_EQ(rkl_seek(h, 0), 0);
    for (int y = 0; y < 21; ++y) ASSERT_EQ(rkl_get_interleaved_line(h, &back[y * 150]), 0) << y;
    EXPECT_EQ(back, image);
    rkl_close(h);
}

TEST(RastkitTiles, RandomLineReadsRefillTheCache) {
    TempDir dir;
    const std::string path = dir.file("rand.img");
    write_file(path, {});
    RFILE *h = open_tiled(path, Slots::Whole, 64, 64, 2, 1, 16, 16);
    ASSERT_NE(h, nullptr);
    const Bytes image = pattern(64 * 64, 6);
    Bytes src = image;
    ASSERT_EQ(rkl_put_tile_block(h, src.data(), 64, 4, 4), 0);
    Bytes line(64);
    // Counting starts after the block write. The order of lines is chosen for a cache of one tile
    // row of 16 lines: 40, 41 and 47 share row 2, 3 is in row 0, 63 in row 3, and the second 40
    // has to load row 2 again because row 3 replaced it.
    g_gettile_calls = 0;
    for (int y : {40, 41, 47, 3, 63, 40}) {
        ASSERT_EQ(rkl_seek(h, y), 0);
        ASSERT_EQ(rkl_get_line(h, line.data()), 0);
        EXPECT_EQ(std::memcmp(line.data(), &image[y * 64], 64), 0) << y;
        // A line read moves the position by one line even when it is served from the cache and no
        // tile is fetched.
        EXPECT_EQ(rkl_tell(h), y + 1);
    }
    // Rows 2, 0, 3, 2 were read: four rows of four tiles.
    EXPECT_EQ(g_gettile_calls, 16);
    rkl_close(h);
}

// Interleaved tile calls pass one buffer of complete pixels, 8 * 8 * 3 = 192 bytes, where the
// plain calls pass one buffer per band.
TEST(RastkitTiles, InterleavedTilesHoldWholePixels) {
    TempDir dir;
    const std::string path = dir.file("itile.img");
    write_file(path, {});
    RFILE *h = open_tiled(path, Slots::Whole, 16, 16, 2, 3, 8, 8);
    ASSERT_NE(h, nullptr);
    const Bytes pixels = pattern(8 * 8 * 3, 23);
    Bytes src = pixels;
    ASSERT_EQ(rkl_seek(h, 2), 0);
    ASSERT_EQ(rkl_put_interleaved_tile(h, src.data()), 0);
    // The interleaving flag must not outlast the call: later tile and line calls on the same
    // handle size their buffers by it.
    EXPECT_FALSE(h->flags & kFlagInterleaving);
    // Eight extra bytes behind the 192 of the tile act as a guard; they have to keep their fill
    // value after the read.
    Bytes back(pixels.size() + 8, 0x5A);
    ASSERT_EQ(rkl_seek(h, 2), 0);
    ASSERT_EQ(rkl_get_interleaved_tile(h, back.data()), 0);
    EXPECT_FALSE(h->flags & kFlagInterleaving);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 192), pixels);
    EXPECT_EQ(Bytes(back.begin() + 192, back.end()), Bytes(8, 0x5A));
    rkl_close(h);
}

TEST(RastkitTiles, SixteenBitCountsUseTheSixteenBitSlots) {
    TempDir dir;
    const std::string path = dir.file("c16.img");
    write_file(path, {});
    AccessScope scope;
    RFILE *h = open_tiled(path, Slots::Lines, 30, 20, 10, 1, 16, 8);
    ASSERT_NE(h, nullptr);
    // With this flag the fixture stores two bytes per pixel whatever the data type says. It is set
    // before the first transfer so that every buffer size is computed the same way. Here an image
    // line is 30 * 2 = 60 bytes.
    h->flags |= kFlagRle16;
    const Bytes image = pattern(30 * 2 * 20, 17);
    Bytes src = image;
    ASSERT_EQ(rkl_put_tile_block(h, src.data(), 60, 2, 3), 0);
    Bytes back(image.size(), 0);
    ASSERT_EQ(rkl_seek(h, 0), 0);
    g_gettile_calls = 0;
    ASSERT_EQ(rkl_get_tile_block(h, back.data(), 60, 2, 3), 0);
    // 30 x 20 pixels in 16 x 8 tiles are 2 x 3 tiles, each fetched once. The 16-bit slot forwards
    // to the general one, where the counter sits.
    EXPECT_EQ(g_gettile_calls, 6);
    EXPECT_EQ(back, image);
    // Clears the result of the block read, so the line reads have to deliver the image on their
    // own.
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(rkl_seek(h, 0), 0);
    for (int y = 0; y < 20; ++y) ASSERT_EQ(rkl_get_line(h, &back[static_cast<size_t>(y) * 60]), 0) << y;
    EXPECT_EQ(back, image);
    rkl_close(h);
}

TEST(RastkitTiles, JpegTileBlocksOpenAndEndTheDriverConnection) {
    TempDir dir;
    const std::string path = dir.file("jpeg.img");
    write_file(path, {});
    RFILE *h = open_tiled(path, Slots::Whole, 32, 32, 30, 1, 16, 16);
    ASSERT_NE(h, nullptr);
    // The fixture's slots store bytes as they get them and compress nothing. That is why the data
    // read back can be compared for equality despite the JPEG data type.
    Bytes buf(32 * 32, 9);
    // Without a JPEG record there is nothing to connect.
    EXPECT_EQ(rkl_put_tile_block(h, buf.data(), 32, 2, 2), 1);
    EXPECT_EQ(rkl_int_error, RKL_JPEGHW2);
    // The record has to be attached to the handle before a block call, which otherwise fails as
    // just checked.
    h->jpeg = rkl_jpeg_new_record(0);
    ASSERT_NE(h->jpeg, nullptr);
    trv_set_jpeg_quality(static_cast<RasterJpegPacket *>(h->jpeg), 15, nullptr);
    ASSERT_EQ(rkl_seek(h, 0), 0);
    ASSERT_EQ(rkl_put_tile_block(h, buf.data(), 32, 2, 2), 0);
    // A block opens the connection for its own tiles and ends it when done, while the keep flag
    // stays set. The check after the read expects the connection to be closed again as well.
    EXPECT_FALSE(h->codec_flags & kCodecOpen);
    EXPECT_TRUE(h->codec_flags & kCodecKeepForTiles);
    ASSERT_EQ(rkl_seek(h, 0), 0);
    Bytes back(buf.size(), 0);
    ASSERT_EQ(rkl_get_tile_block(h, back.data(), 32, 2, 2), 0);
    EXPECT_EQ(back, buf);
    EXPECT_FALSE(h->codec_flags & kCodecOpen);
    // Driver JPEG switched on for good keeps the connection.
    h->codec_flags |= kCodecOn;
    ASSERT_EQ(rkl_seek(h, 0), 0);
    // With kCodecOn set beforehand, the same read leaves the connection open, so the end of a
    // block has to look at that flag.
    ASSERT_EQ(rkl_get_tile_block(h, back.data(), 32, 2, 2), 0);
    EXPECT_TRUE(h->codec_flags & kCodecOpen);
    rkl_close(h);
}

// ---- blocks --------------------------------------------------------------------

TEST(RastkitTiles, ABlockWithOnlyNullBuffersReadsNothing) {
    TempDir dir;
    const std::string path = dir.file("null.img");
    write_file(path, Bytes(64 * 64, 1));
    RFILE *h = open_tiled(path, Slots::Whole, 64, 64, 2, 1, 16, 16);
    ASSERT_NE(h, nullptr);
    g_gettile_calls = 0;
    // These refusals must come before any tile is fetched; the call counter has to be still 0
    // after both calls.
    EXPECT_EQ(rkl_get_tile_block(h, nullptr, 64, 2, 2), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOOUTBUF);
    EXPECT_EQ(rkl_get_rgb_tile_block(h, nullptr, nullptr, nullptr, 64, 2, 2), 1);
    EXPECT_EQ(g_gettile_calls, 0);
    Bytes buf(64 * 64);
    // Zero as the line length, as a tile count or as the band count is a bad value, even when the
    // buffer itself is good.
    EXPECT_EQ(rkl_get_tile_block(h, buf.data(), 0, 2, 2), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADVALUE);
    EXPECT_EQ(rkl_get_tile_block(h, buf.data(), 64, 0, 2), 1);
    EXPECT_EQ(rkl_get_multiband_tile_block(h, 0, nullptr, 64, 1, 1), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADVALUE);
    rkl_close(h);
}

TEST(RastkitTiles, BlocksAreClippedToTheImageAndTheCallersLine) {
    TempDir dir;
    const std::string path = dir.file("clip.img");
    write_file(path, {});
    RFILE *h = open_tiled(path, Slots::Whole, 40, 40, 2, 1, 16, 16);
    ASSERT_NE(h, nullptr);
    const Bytes image = pattern(40 * 40, 8);
    Bytes src = image;
    ASSERT_EQ(rkl_put_tile_block(h, src.data(), 40, 3, 3), 0);
    // From tile 4 (centre), ask for 5 x 5 tiles: 2 x 2 remain.  The caller's
    // line is 20 bytes: the second tile column gives only 4 of its 8 bytes.
    ASSERT_EQ(rkl_seek(h, 4), 0);
    Bytes out(20 * 32 + 16, 0xAB);
    ASSERT_EQ(rkl_get_tile_block(h, out.data(), 20, 5, 5), 0);
    // Each 20-byte output line joins 16 bytes of the first tile column with the 4 bytes of the
    // second that still fit. Writing the remaining bytes would spill into the next output line.
    for (int y = 0; y < 24; ++y) EXPECT_EQ(std::memcmp(&out[y * 20], &image[(16 + y) * 40 + 16], 20), 0) << y;
    // Nothing past the last image line (tile row 2 holds 8 lines).
    for (size_t i = 24 * 20; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
    // Tiles 4, 5, 7 and 8 were read, and the position is one past the last of them, not past the 5
    // x 5 tiles asked for.
    EXPECT_EQ(rkl_tell(h), 9);
    rkl_close(h);
}

// ---- the raw format ---------------------------------------------------------------

TEST(RastkitTiles, RawTiledImagesReadTileByTileAndLineByLine) {
    TempDir dir;
    const std::string path = dir.file("tiled.raw");
    // 100 x 70 pixels in 32 x 32 tiles stored one after the other.
    const int w = 100, hgt = 70, ts = 32, across = 4, down = 3;
    const Bytes image = pattern(static_cast<size_t>(w * hgt), 12);
    Bytes file;
    for (int tr = 0; tr < down; ++tr)
        for (int tc = 0; tc < across; ++tc)
            for (int y = 0; y < ts; ++y)
                for (int x = 0; x < ts; ++x) {
                    // Image position of pixel (x, y) of the tile at row tr, column tc. In the last
                    // column tc = 3, so x = 4 gives ix = 100, already outside; such pixels are
                    // stored as 0 to keep every tile at 1024 bytes.
                    const int iy = tr * ts + y, ix = tc * ts + x;
                    file.push_back(iy < hgt && ix < w ? image[static_cast<size_t>(iy * w + ix)] : 0);
                }
    write_file(path, file);

    RFILE *h = rkl_open_raw_r(path.c_str(), w, hgt, 1, 0);
    ASSERT_NE(h, nullptr);
    // A tile height of 0 stands for square tiles: the width is taken for the height, as the next
    // check shows.
    ASSERT_EQ(rkl_set_tiling(h, ts, 0), 0);
    EXPECT_EQ(h->tile_info->tile_height, ts);
    Bytes tile(ts * ts);
    // Works without seeks, because each tile read moves on to the next tile; the tiles have to
    // match the file in stored order, zero filling included.
    for (int t = 0; t < across * down; ++t) {
        ASSERT_EQ(rkl_get_tile(h, tile.data(), nullptr), 0) << t;
        EXPECT_EQ(std::memcmp(tile.data(), &file[static_cast<size_t>(t) * ts * ts], tile.size()), 0) << t;
    }
    rkl_close(h);

    // A new handle starts at position 0 again, and without tile or cache state from the first
    // pass.
    h = rkl_open_raw_r(path.c_str(), w, hgt, 1, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(rkl_set_tiling(h, ts, ts), 0);
    h->Getline = rkl_generic_getline;  // line reads through the tile rows
    Bytes back(image.size());
    for (int y = 0; y < hgt; ++y) ASSERT_EQ(rkl_get_line(h, &back[static_cast<size_t>(y * w)]), 0) << y;
    EXPECT_EQ(back, image);
    rkl_close(h);
}

// The tile height query (header id 104) answers the height the tile reads
// fill, also for a format whose slot does not know the id: a raw image in
// tiles of 32 x 16 reports 16, and each tile read fills 16 rows of 32.
TEST(RastkitTiles, TileHeightIsAnsweredForEveryTiledHandle) {
    TempDir dir;
    const std::string path = dir.file("tiled.raw");
    const int w = 64, hgt = 32, tw = 32, th = 16;
    write_file(path, pattern(static_cast<size_t>(w * hgt), 5));
    RFILE *h = rkl_open_raw_r(path.c_str(), w, hgt, 1, 0);
    ASSERT_NE(h, nullptr);
    // Starting from -1, here and before the next query, shows that the call really stored an
    // answer, including the answer 0 for an untiled handle.
    int v = -1;
    ASSERT_EQ(rkl_get_hdr_data(h, 104, &v), 0);
    EXPECT_EQ(v, 0);  // untiled
    ASSERT_EQ(rkl_set_tiling(h, tw, th), 0);
    v = -1;
    ASSERT_EQ(rkl_get_hdr_data(h, 104, &v), 0) << std::hex << rkl_int_error;
    EXPECT_EQ(v, th);
    // The answer has to come without an error word left behind, not just with a return code of 0.
    EXPECT_EQ(rkl_int_error, 0);
    // Id 100 is the tile width. Width 32 and height 16 differ so that a mix-up of the two ids
    // would be noticed.
    ASSERT_EQ(rkl_get_hdr_data(h, 100, &v), 0);
    EXPECT_EQ(v, tw);
    rkl_close(h);
}

TEST(RastkitTiles, RawWriteHandlesCannotBeTiled) {
    TempDir dir;
    const std::string path = dir.file("w.raw");
    write_file(path, {});
    RFILE *h = rkl_open_raw_w(path.c_str(), 16, 16, 1);
    ASSERT_NE(h, nullptr);
    int size = 8;
    // Setting the tile size by header id 100 succeeds on a raw write handle. The refusal comes
    // with the first tile or block write.
    ASSERT_EQ(rkl_set_hdr_data(h, 100, &size), 0);
    Bytes tile(64, 1);
    EXPECT_EQ(rkl_put_tile(h, tile.data()), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
    EXPECT_EQ(rkl_put_tile_block(h, tile.data(), 16, 1, 1), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADFORMAT);
    rkl_close(h);
    // Checked after closing, when buffered output would have reached the file: the refused writes
    // must leave no bytes.
    EXPECT_TRUE(read_file(path).empty());
}

// ---- refusals ------------------------------------------------------------------

TEST(RastkitTiles, UntiledAndUnreadableHandlesAreRefused) {
    TempDir dir;
    const std::string path = dir.file("plain.raw");
    write_file(path, Bytes(256, 7));
    RFILE *h = rkl_open_raw_r(path.c_str(), 16, 16, 1, 0);
    ASSERT_NE(h, nullptr);
    Bytes buf(256);
    // The handle is readable but untiled, so single tiles and blocks both report the missing
    // tiling.
    EXPECT_EQ(rkl_get_tile(h, buf.data(), nullptr), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNTILEDFILE);
    EXPECT_EQ(rkl_get_tile_block(h, buf.data(), 16, 1, 1), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNTILEDFILE);
    // This handle is both untiled and opened for reading. The error word shows that the check for
    // writing comes first.
    EXPECT_EQ(rkl_put_tile(h, buf.data()), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOTWRITABLE);
    // A null handle is answered with an error word instead of being dereferenced.
    EXPECT_EQ(rkl_get_tile(nullptr, buf.data(), nullptr), 1);
    EXPECT_EQ(rkl_int_error, RKL_BADRFILE);
    rkl_close(h);
}

TEST(RastkitTiles, HostileTileSizesAreRefusedBeforeAllocation) {
    TempDir dir;
    const std::string path = dir.file("hostile.raw");
    write_file(path, Bytes(4096, 3));
    struct Case {
        int dtype, tile_width, tile_height;
        int word;
    };
    const Case cases[] = {
        {2, 1 << 30, 1 << 30, RKL_TILESIZE},   // far beyond any buffer
        {8, 1 << 16, 1 << 16, RKL_TILESIZE},   // 64 GB of complex samples
        {2, 0x7FFFFFFF, 1, RKL_TILESIZE},      // one row wider than the buffer limit
        {1, 12, 16, RKL_TILESIZE},             // binary tiles need whole bytes
    };
    for (const Case &c : cases) {
        RFILE *h = rkl_open_raw_r(path.c_str(), 64, 64, 1, 0);
        ASSERT_NE(h, nullptr);
        h->dtype = c.dtype;
        // The tiling call accepts these sizes; the limit is applied when a transfer first needs a
        // tile buffer. Both the block path and the line path have to make that check.
        ASSERT_EQ(rkl_set_tiling(h, c.tile_width, c.tile_height), 0);
        // Sends line reads through the tile rows, so that rkl_get_line meets the same size check
        // as the block read.
        h->Getline = rkl_generic_getline;
        // Sized at 16 bytes per pixel, the widest type in the cases, so the caller's buffer is not
        // the reason for a refusal.
        Bytes buf(64 * 64 * 16);
        EXPECT_EQ(rkl_get_tile_block(h, buf.data(), 64 * 16, 1, 1), 1);
        EXPECT_EQ(rkl_int_error, c.word) << c.tile_width;
        EXPECT_EQ(rkl_get_line(h, buf.data()), 1);
        EXPECT_EQ(rkl_int_error, c.word) << c.tile_width;
        rkl_close(h);
    }
    RFILE *h = rkl_open_raw_r(path.c_str(), 64, 64, 1, 0);
    ASSERT_NE(h, nullptr);
    // A negative size, in contrast to an oversized one, is refused by the tiling call itself,
    // which leaves the handle untiled and puts the reason in the handle's own last_error.
    EXPECT_EQ(rkl_set_tiling(h, -4, 4), 1);
    EXPECT_EQ(static_cast<int>(h->last_error), RKL_BADVALUE);
    EXPECT_EQ(h->tile_info, nullptr);
    rkl_close(h);
}

TEST(RastkitTiles, StoredByteCountsNeverOverrunTheTileBuffer) {
    TempDir dir;
    const std::string path = dir.file("big.raw");
    write_file(path, pattern(8192, 2));
    RFILE *h = rkl_open_raw_r(path.c_str(), 64, 64, 1, 0);
    ASSERT_NE(h, nullptr);
    // A directory that claims 8192 bytes for a 1024-byte tile.
    std::vector<unsigned char> tile(1024);
    // The file does hold 8192 bytes, so it is the capacity argument of 1024 that stops the read
    // and not the end of the file. The return value is the number of bytes delivered: 1024 here, 0
    // for a negative count, and the full count when it fits.
    EXPECT_EQ(rastkit::read_tile_bytes(h, tile.data(), 8192, 1024), 1024);
    EXPECT_EQ(std::memcmp(tile.data(), pattern(8192, 2).data(), 1024), 0);
    EXPECT_EQ(rastkit::read_tile_bytes(h, tile.data(), -5, 1024), 0);
    EXPECT_EQ(rastkit::read_tile_bytes(h, tile.data(), 100, 1024), 100);
    rkl_close(h);
}

TEST(RastkitTiles, ChangingTheTileSizeDropsTheRowCache) {
    TempDir dir;
    const std::string path = dir.file("resize.img");
    write_file(path, {});
    RFILE *h = open_tiled(path, Slots::Whole, 32, 32, 2, 1, 16, 16);
    ASSERT_NE(h, nullptr);
    Bytes src = pattern(32 * 32, 5);
    ASSERT_EQ(rkl_put_tile_block(h, src.data(), 32, 2, 2), 0);
    Bytes line(32);
    ASSERT_EQ(rkl_seek(h, 0), 0);
    // Reading a line loads tile row 0 into the row buffer, which gives the size change something
    // to drop.
    ASSERT_EQ(rkl_get_line(h, line.data()), 0);
    EXPECT_NE(h->tile_info->row_buffer, nullptr);
    // The buffer was laid out for tiles of 16 x 16. Kept after the change to 8 x 8, it would serve
    // lines from the wrong geometry; a row_start of -1 marks that no row is held.
    ASSERT_EQ(rkl_set_tiling(h, 8, 8), 0);
    EXPECT_EQ(h->tile_info->row_buffer, nullptr);
    EXPECT_EQ(h->tile_info->row_start, -1);
    EXPECT_EQ(h->tile_info->tiles_across, 4);
    // A size of 0 x 0 takes the tiling away altogether, record and flag together, so that code
    // testing either one sees an untiled handle.
    ASSERT_EQ(rkl_set_tiling(h, 0, 0), 0);
    EXPECT_EQ(h->tile_info, nullptr);
    EXPECT_FALSE(h->flags & kFlagTiled);
    rkl_close(h);
}

// ---- run-length tiles and compressed data ----------------------------------------

TEST(RastkitTiles, RunLengthTilesCannotBeWritten) {
    TempDir dir;
    const std::string path = dir.file("rle.img");
    write_file(path, {});
    RFILE *h = open_tiled(path, Slots::Whole, 32, 32, 24, 1, 16, 16);
    ASSERT_NE(h, nullptr);
    int size = 10;
    // The refusal is the same word in the global error and in the handle, with a null buffer and a
    // positive size.
    EXPECT_EQ(rkl_put_rle_tile(h, nullptr, &size), 1);
    EXPECT_EQ(rkl_int_error, 0x0C2A8136);
    EXPECT_EQ(handle_error(h), 0x0C2A8136);
    rkl_close(h);
}

// Holds an open handle on a 40 x 20 image in two 20 x 20 tiles for the compressed data tests: one
// tile with stored bytes and one that exists just as a value in the directory.
class RastkitTileCompData : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.file("comp.img");
        write_file(path_, {});
        h_ = open_tiled(path_, Slots::Lines, 40, 20, 2, 1, 20, 20);
        ASSERT_NE(h_, nullptr);
        // Tile 0 stored as 400 bytes, tile 1 a uniform value.
        AccessScope lines;
        Bytes src = pattern(40 * 20, 21);
        ASSERT_EQ(rkl_put_tile_block(h_, src.data(), 40, 1, 1), 0);
        // Slot 2 of an entry is the uniform value. Offset and byte count of tile 1 stay 0, which
        // is how a tile without stored data looks.
        directory(h_)[3 * 1 + 2] = 0x55;
        image_ = src;
        // The tile had to be written under the fixture's standard, where its hooks are installed.
        // From here on the library looks under standard 0, so each test installs the hooks it
        // wants there.
        h_->standard = 0;
    }
    void TearDown() override { rkl_close(h_); }

    // Created with the fixture object for each test and removed after TearDown has closed the
    // handle.
    TempDir dir_;
    std::string path_;
    RFILE *h_ = nullptr;
    Bytes image_;
};

TEST_F(RastkitTileCompData, ATooSmallBufferGetsTheSizeNeeded) {
    AccessScope trvn(0);
    Bytes buf(400, 0);
    // size goes in as the buffer's capacity and comes back as the tile's byte count. The first
    // call offers 100 and gets 400, and because the position stays on tile 0 the call can simply
    // be repeated with the updated value.
    int size = 100, result = 0;
    ASSERT_EQ(rkl_seek(h_, 0), 0);
    EXPECT_EQ(rkl_get_comp_data(h_, buf.data(), &result, &size), 1);
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    EXPECT_EQ(size, 400);
    EXPECT_EQ(rkl_tell(h_), 0);
    ASSERT_EQ(rkl_get_comp_data(h_, buf.data(), &result, &size), 0);
    EXPECT_EQ(size, 400);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(std::memcmp(&buf[y * 20], &image_[y * 40], 20), 0) << y;
    EXPECT_EQ(h_->tile_info->current_tile_size, 400);
    EXPECT_EQ(rkl_tell(h_), 1);
    // The uniform tile needs no buffer; its value goes to the result word.
    size = 0;
    // The read before moved on to tile 1, so no seek is needed. Size 0 and a null buffer are fine
    // here because the tile has no stored bytes.
    ASSERT_EQ(rkl_get_comp_data(h_, nullptr, &result, &size), 0);
    EXPECT_EQ(result, 0x55);
    EXPECT_EQ(size, 0);
    // ... but a result word.
    ASSERT_EQ(rkl_seek(h_, 1), 0);
    EXPECT_EQ(rkl_get_comp_data(h_, nullptr, nullptr, &size), 1);
    EXPECT_EQ(rkl_int_error, RKL_READFAIL);
}

TEST_F(RastkitTileCompData, ANullBufferOnlyMovesOn) {
    AccessScope trvn(0);
    int size = 999;
    ASSERT_EQ(rkl_seek(h_, 0), 0);
    // Tile 0 does have stored bytes, so a null buffer counts as a failure, yet the size is set to
    // 0 and the position moves to the next tile. That differs from a buffer that is too small,
    // which leaves the position alone.
    EXPECT_EQ(rkl_get_comp_data(h_, nullptr, nullptr, &size), 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(rkl_tell(h_), 1);
}

TEST_F(RastkitTileCompData, OnlyTrvnFilesDeliverCompressedData) {
    AccessScope trvn(0);
    // Hooks are installed under standard 0, but the handle now names another standard, so the
    // request is refused even though the buffer is large enough.
    h_->standard = 7;
    Bytes buf(400);
    int size = 400;
    EXPECT_EQ(rkl_get_comp_data(h_, buf.data(), nullptr, &size), 1);
    EXPECT_EQ(rkl_int_error, RKL_UNSUP_TRVN);
}

// Directory entries straight from a hostile file.
int64_t g_entry[4];
// Hands out whatever the test put in g_entry and reports success, so a refusal has to come from
// the library's own checks of base, offset and byte count.
int hostile_entry(RFILE *, int, int64_t *base, int64_t *offset, int64_t *bytes, int32_t *value) {
    *base = g_entry[0];
    *offset = g_entry[1];
    *bytes = g_entry[2];
    *value = 0;
    return 0;
}
// Only the entry lookup is provided; the remaining hooks are null.
const RasterTileFormatAccess kHostile = {hostile_entry, nullptr, nullptr, nullptr};

TEST_F(RastkitTileCompData, HostileDirectoryEntriesFailCleanly) {
    AccessScope trvn(0, &kHostile);
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t entries[][3] = {{0, 10, int64_t{1} << 40},  // more than a buffer size can say
                                  {max, max, 16},             // offset overflows
                                  {0, max - 8, 16},           // far past the end
                                  {0, 100000, 16},            // past the end
                                  {0, 390, 100}};             // short read at the end
    for (const auto &e : entries) {
        g_entry[0] = e[0];
        g_entry[1] = e[1];
        g_entry[2] = e[2];
        // 128 bytes hold the counts 16 and 100, so those cases pass the capacity check and have to
        // fail on the offset or the read. The first case, 2 to the power of 40 bytes, may be
        // stopped by either check, hence the two accepted error words.
        Bytes buf(128, 0);
        int size = 128;
        ASSERT_EQ(rkl_seek(h_, 0), 0);
        EXPECT_EQ(rkl_get_comp_data(h_, buf.data(), nullptr, &size), 1) << e[1];
        EXPECT_TRUE(rkl_int_error == RKL_READFAIL || rkl_int_error == RKL_RLEBUFSMALL) << e[1];
    }
}

TEST(RastkitTiles, UntiledCompressedDataIsTheWholeImage) {
    TempDir dir;
    const std::string path = dir.file("untiled.img");
    const Bytes data = pattern(600, 31);
    write_file(path, data);
    RFILE *h = rkl_open_raw_r(path.c_str(), 10, 10, 1, 0);
    ASSERT_NE(h, nullptr);
    h->standard = 0;
    // For an untiled image the second hook gives the start and length of the data, here 300 bytes
    // from offset 100. The table is static so that it outlives the scope that installs it, and the
    // lambdas capture nothing, which lets them convert to plain function pointers.
    static const RasterTileFormatAccess extent = {
        nullptr,
        [](RFILE *, int64_t *start, int64_t *length) {
            *start = 100;
            *length = 300;
            return 0;
        },
        nullptr, nullptr};
    AccessScope trvn(0, &extent);
    Bytes buf(300);
    // One byte short of the 300 needed, to test the limit exactly. The call corrects size, and the
    // second call passes it back unchanged.
    int size = 299;
    EXPECT_EQ(rkl_get_comp_data(h, buf.data(), nullptr, &size), 1);
    EXPECT_EQ(rkl_int_error, RKL_RLEBUFSMALL);
    EXPECT_EQ(size, 300);
    ASSERT_EQ(rkl_get_comp_data(h, buf.data(), nullptr, &size), 0);
    EXPECT_EQ(Bytes(data.begin() + 100, data.begin() + 400), buf);
    // The position ends on the last of the 10 lines, not one past it as after a tile.
    EXPECT_EQ(rkl_tell(h), 9);
    rkl_close(h);
}

// Runs the same 77 bytes against several standards and a tiled handle. In the table, word is the
// expected error, with 0 for success, and written tells whether the bytes should be in the file.
TEST(RastkitTiles, PrecompressedDataIsWrittenOnlyWhereTheFormatTakesIt) {
    TempDir dir;
    const std::string path = dir.file("pre.img");
    Bytes data = pattern(77, 5);
    struct Case {
        int standard;
        bool tiled;
        int word;
        bool written;
    };
    const Case cases[] = {{0, false, 0, true},  {11, false, 0, true},          {1, false, RKL_UNSUP_TIFF, false},
                          {5, false, RKL_UNSUPPORTED, false}, {0, true, RKL_BADFORMAT, false}};
    for (const Case &c : cases) {
        write_file(path, {});
        RFILE *h = rkl_open_raw_m(path.c_str(), 10, 10, 1, 0);
        ASSERT_NE(h, nullptr);
        h->standard = c.standard;
        if (c.tiled) {
            ASSERT_EQ(rkl_set_tiling(h, 8, 8), 0);
        }
        EXPECT_EQ(rkl_put_comp_data(h, data.data(), 77), c.word == 0 ? 0 : 1) << c.standard;
        EXPECT_EQ(rkl_int_error, c.word) << c.standard;
        // Success counts as having written all 10 lines of the image; a refusal leaves the
        // position at 0.
        EXPECT_EQ(rkl_tell(h), c.word == 0 ? 10 : 0);
        rkl_close(h);
        // The size is taken after the close, once buffered output is in the file. The data starts
        // at offset 0, so a successful write gives exactly 77 bytes.
        EXPECT_EQ(read_file(path).size(), c.written ? 77u : 0u) << c.standard;
    }
    RFILE *r = rkl_open_raw_r(path.c_str(), 10, 10, 1, 0);
    ASSERT_NE(r, nullptr);
    // The mode check on a handle opened for reading, with the standard left as the raw open set
    // it.
    EXPECT_EQ(rkl_put_comp_data(r, data.data(), 77), 1);
    EXPECT_EQ(rkl_int_error, RKL_NOTWRITABLE);
    rkl_close(r);
}

}  // namespace

}  // namespace tiles_test
