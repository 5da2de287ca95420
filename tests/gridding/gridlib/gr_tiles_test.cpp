// Tile-buffered grids in temporary files and line-block input grids, with
// TMPDIR pointed at the test's own folder.
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "tests/gridding/gridlib/gr_test_util.h"

namespace {

using grtest::GridPtr;
using grtest::TempFolder;

GridPtr tile_grid(int data_type, int rows, int columns, int side, uint8_t scan = 4) {
  GridPtr templ = grtest::make_grid(data_type, rows, columns, scan);
  GridPtr g(GRnew());
  int32_t st = 0;
  EXPECT_EQ(GRopen_output(templ.get(), "", g.get(), side, &st), 0) << std::hex << st;
  return g;
}

TEST(TileGrids, ResidentTileCounts) {
  struct Case {
    int rows, columns, side;
    int across, down, resident;
  };
  const Case cases[] = {
      {100, 200, -1, 4, 2, 8}, {50, 1000, -1, 16, 1, 16}, {100, 100, 32, 4, 4, 4},
      {1000, 50, -1, 1, 16, 16}, {64, 64, -1, 1, 1, 1}, {200, 100, -1, 2, 4, 8},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    GridPtr g = tile_grid(2, c.rows, c.columns, c.side);
    EXPECT_EQ(g->storage, kGrStoreTiles);
    EXPECT_EQ(g->tiles_across, c.across) << c.rows << "x" << c.columns;
    EXPECT_EQ(g->tiles_down, c.down) << c.rows << "x" << c.columns;
    EXPECT_EQ(g->resident_tiles, c.resident) << c.rows << "x" << c.columns;
  }
  EXPECT_TRUE(folder.entries().empty());
}

TEST(TileGrids, SideMustBeAPowerOfTwo) {
  TempFolder folder;
  for (int side : {48, 0, -2, 96}) {
    GridPtr templ = grtest::make_grid(2, 10, 10, 4);
    GridPtr g(GRnew());
    int32_t st = 0;
    EXPECT_EQ(GRopen_output(templ.get(), "", g.get(), side, &st), 1) << side;
    EXPECT_EQ(st, kGrOutOfRange);
  }
  EXPECT_TRUE(folder.entries().empty());
}

TEST(TileGrids, TileFileIsPrivateAndNamedByPattern) {
  TempFolder folder;
  GridPtr g = tile_grid(3, 10, 10, -1);
  const auto names = folder.entries();
  ASSERT_EQ(names.size(), 1u);
  char pid[8];
  std::snprintf(pid, sizeof pid, "%05d", static_cast<int>(getpid()) % 100000);
  const std::string stem = std::string("tf") + pid + ".";
  EXPECT_EQ(names[0].size(), stem.size() + 3) << names[0];
  EXPECT_EQ(names[0].rfind(stem, 0), 0u) << names[0];
  EXPECT_EQ(names[0].find_first_not_of("0123456789", stem.size()), std::string::npos) << names[0];
  struct stat st {};
  ASSERT_EQ(stat(folder.file(names[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A name already taken is skipped, never opened.
  GridPtr second = tile_grid(3, 10, 10, -1);
  EXPECT_EQ(folder.entries().size(), 2u);
  g.reset();
  second.reset();
  EXPECT_TRUE(folder.entries().empty());
}

TEST(TileGrids, TemporaryFolderChoice) {
  TempFolder folder;
  setenv("PLXTMP", "/some/where", 1);
  EXPECT_STREQ(GRtemp_dir(), "/some/where");
  unsetenv("PLXTMP");
  EXPECT_EQ(std::string(GRtemp_dir()), folder.path());
  unsetenv("TMPDIR");
  EXPECT_STREQ(GRtemp_dir(), "/tmp");
  setenv("TMPDIR", folder.path().c_str(), 1);
}

// Far more tiles than buffers: written by rows, read back by columns.
TEST(TileGrids, LargeGridHoldsEveryCell) {
  TempFolder folder;
  for (uint8_t scan : {uint8_t{4}, uint8_t{0}}) {
    GridPtr g = tile_grid(3, 300, 250, 32, scan);
    EXPECT_EQ(g->resident_tiles, 10);
    EXPECT_EQ(g->tiles_across * g->tiles_down, 80);
    for (int r = 0; r < 300; ++r)
      for (int c = 0; c < 250; ++c) ASSERT_EQ(g->access.put_rc(g.get(), r, c, (r * 251 + c) % 30000), 0);
    for (int c = 0; c < 250; ++c)
      for (int r = 0; r < 300; ++r) ASSERT_EQ(g->access.get_rc(g.get(), r, c), (r * 251 + c) % 30000) << r << "," << c;
    // Index access and the double-valued calls agree.
    int32_t st = 0;
    double v = 0;
    EXPECT_EQ(GRget_value(g.get(), 299, 249, &v, &st), 0);
    EXPECT_EQ(v, (299 * 251 + 249) % 30000);
    EXPECT_EQ(GRput_value(g.get(), 7, 9, -12, &st), 0);
    EXPECT_EQ(g->access.get_rc(g.get(), 7, 9), -12);
    EXPECT_EQ(GRminmax(g.get(), &st), 0);
    EXPECT_EQ(g->minimum, -12);
  }
  EXPECT_TRUE(folder.entries().empty());
}

TEST(TileGrids, NewTilesReadVoid) {
  TempFolder folder;
  GridPtr g = tile_grid(4, 70, 70, 32);
  for (int r = 0; r < 70; r += 13)
    for (int c = 0; c < 70; c += 11) EXPECT_EQ(g->access.get_rc(g.get(), r, c), INT32_MIN);
}

TEST(TileGrids, FailedSwapGivesVoidAndAnError) {
  TempFolder folder;
  GridPtr g = tile_grid(2, 128, 128, 64);
  ASSERT_EQ(g->access.put_rc(g.get(), 0, 0, 5), 0);
  // A stream that cannot be written stands in for a full disk.
  std::fclose(g->tile_file);
  g->tile_file = std::fopen("/dev/null", "rb");
  ASSERT_NE(g->tile_file, nullptr);
  EXPECT_EQ(g->access.get_rc(g.get(), 100, 100), -128);
  EXPECT_EQ(gr_last_status, kGrIoFailed);
  EXPECT_EQ(g->access.put_rc(g.get(), 100, 100, 1), 1);
  EXPECT_EQ(gr_last_status, kGrIoFailed);
  double v = 0;
  int32_t st = 0;
  EXPECT_EQ(GRget_value(g.get(), 100, 100, &v, &st), 1);
  EXPECT_EQ(st, kGrIoFailed);
  // The tile that could not leave keeps its cells.
  EXPECT_EQ(g->access.get_rc(g.get(), 0, 0), 5);
}

// A grid file written from memory; optionally tiled at `side`; scan lines
// are rows (scan order 4) or columns (0).
GridPtr write_source(const TempFolder& folder, const std::string& name, int type, int rows, int columns, int side,
                     uint8_t scan = 4) {
  GridPtr g = grtest::make_grid(type, rows, columns, scan);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // 16-bit cells get values beyond a byte.
      const int v = (r * 7 + c * 3) % 100 * ((type == 3 || type == 10) ? 300 : 1);
      g->access.put_rc(g.get(), r, c, (type == 9 || type == 24) ? v % 2 : v);
    }
  g->file_tile_side = side;
  GridHeader* out = GRnew();
  int32_t st = 0;
  EXPECT_EQ(GRopen_scanline_output(g.get(), folder.file(name).c_str(), out, &st), 0) << std::hex << st;
  for (int64_t i = 0; i < int64_t{rows} * columns; ++i) {
    if (out->access.put_at(out, i, g->access.get_at(g.get(), i)) != 0) {
      ADD_FAILURE() << "line write " << std::hex << rkl_int_error << " at " << std::dec << i;
      break;
    }
  }
  GRfree(out, &st);
  return g;
}

TEST(TileGrids, SourcesAreReadDirectlyOrThroughATiledCopy) {
  struct Case {
    int file_side;
    int type;
    bool copied;
    int side;
    int given = -1;
    int rows = 150;
  };
  // A side that is not a power of two cannot be addressed by shifts: such a
  // source is copied like an untiled one.
  // A run-length source (type 10) of 65 rows ends in a row of tiles one
  // line high; its copy keeps the source's scan-line headers.
  const Case cases[] = {{0, 2, true, 64},        {64, 2, false, 64},       {96, 3, true, 64}, {0, 24, true, 64},
                        {32, 3, false, 32},      {0, 4, true, 64},         {0, 10, true, 64}, {64, 2, true, 32, 32},
                        {32, 2, false, 32, 32}, {0, 10, true, 64, -1, 65}};
  for (const Case& c : cases) {
    TempFolder folder;
    SCOPED_TRACE("file side " + std::to_string(c.file_side) + " type " + std::to_string(c.type) + " rows " +
                 std::to_string(c.rows));
    GridPtr mem = write_source(folder, "src.trv", c.type, c.rows, 130, c.file_side);
    GridPtr templ(GRnew());
    int32_t st = 0;
    ASSERT_EQ(GRread_header(folder.file("src.trv").c_str(), templ.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
    EXPECT_EQ(templ->file_tile_side, c.file_side);
    GridPtr g(GRnew());
    ASSERT_EQ(GRopen_output(templ.get(), folder.file("src.trv").c_str(), g.get(), c.given, &st), 0) << std::hex << st;
    EXPECT_EQ(g->tile_side, c.side);
    bool has_copy = false;
    for (const auto& n : folder.entries())
      if (n.rfind("ti", 0) == 0) has_copy = true;
    EXPECT_EQ(has_copy, c.copied) << c.file_side;
    for (int r = 0; r < c.rows; ++r)
      for (int col = 0; col < 130; ++col)
        ASSERT_EQ(g->access.get_rc(g.get(), r, col), mem->access.get_rc(mem.get(), r, col))
            << c.file_side << "/" << c.type << " " << r << "," << col;
    // Cells can be changed; the source file is not touched.
    EXPECT_EQ(g->access.put_rc(g.get(), c.rows - 1, 129, 1), 0);
    EXPECT_EQ(g->access.get_rc(g.get(), c.rows - 1, 129), 1);
    g.reset();
    const auto names = folder.entries();
    EXPECT_EQ(names, (std::vector<std::string>{"grdinuse", "src.trv"}));
    std::ifstream log(folder.file("grdinuse"));
    std::string line;
    std::getline(log, line);
    char pid[16];
    std::snprintf(pid, sizeof pid, "%6d ", static_cast<int>(getpid()));
    EXPECT_EQ(line.rfind(pid, 0), 0u) << line;
  }
}

// A Group 4 TIFF bilevel picture (tiffcp) of 40 x 70 pixels in tiles 32
// wide and 64 high: tiles as wide as the tile side but higher do not fill
// a tile of cells each, so the grid reads them through a tiled copy and
// holds the cells that reading the lines gives.
TEST(TileGrids, SourceOfRectangularTilesIsReadThroughACopy) {
  TempFolder folder;
  const std::string path =
      std::string(QUANDOR_SOURCE_DIR) + "/tests/gridding/gridlib/data/bilevel_40x70_g4_tiles_32x64.tif";
  int32_t st = 0;
  GridPtr lines(GRnew());
  ASSERT_EQ(GRread(path.c_str(), lines.get(), kGrAllApplications, kGrAllDataTypes, &st), 0) << std::hex << st;
  GridPtr templ(GRnew());
  ASSERT_EQ(GRread_header(path.c_str(), templ.get(), kGrAllApplications, kGrAllDataTypes, &st), 0) << std::hex << st;
  ASSERT_EQ(templ->file_tile_side, 32);
  ASSERT_EQ(templ->rows, 70);
  ASSERT_EQ(templ->columns, 40);
  GridPtr g(GRnew());
  ASSERT_EQ(GRopen_output(templ.get(), path.c_str(), g.get(), -1, &st), 0) << std::hex << st;
  EXPECT_EQ(g->tile_side, 32);
  bool has_copy = false;
  for (const auto& n : folder.entries())
    if (n.rfind("ti", 0) == 0) has_copy = true;
  EXPECT_TRUE(has_copy);
  int64_t set = 0;
  for (int r = 0; r < 70; ++r)
    for (int col = 0; col < 40; ++col) {
      const int64_t v = lines->access.get_rc(lines.get(), r, col);
      set += v;
      ASSERT_EQ(g->access.get_rc(g.get(), r, col), v) << r << "," << col;
    }
  EXPECT_GT(set, 0);
  EXPECT_LT(set, 70 * 40);
}

// Tile buffering is for grids larger than memory: an untiled source whose
// cells exceed the memory budget (and so cannot be read whole) is copied
// into tiles line by line and holds every cell.
TEST(TileGrids, SourceLargerThanTheMemoryBudgetIsBufferedThroughACopy) {
  TempFolder folder;
  const int rows = 1100, columns = 1000;  // 2.2 MB of 16-bit cells
  GridPtr mem = write_source(folder, "big.trv", 10, rows, columns, 0);
  const std::string path = folder.file("big.trv");
  const grtest::ScopedEnv budget("QUANDOR_MEMORY_BUDGET", "1M");
  int32_t st = 0;
  GridPtr whole(GRnew());
  EXPECT_EQ(GRread(path.c_str(), whole.get(), kGrAllApplications, kGrAllDataTypes, &st), 1);
  EXPECT_EQ(st, kGrNoMemory);
  GridPtr templ(GRnew());
  ASSERT_EQ(GRread_header(path.c_str(), templ.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  GridPtr g(GRnew());
  ASSERT_EQ(GRopen_output(templ.get(), path.c_str(), g.get(), -1, &st), 0) << std::hex << st;
  EXPECT_LT(g->resident_tiles, g->tiles_across * g->tiles_down);
  bool has_copy = false;
  for (const auto& n : folder.entries())
    if (n.rfind("ti", 0) == 0) has_copy = true;
  EXPECT_TRUE(has_copy);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      ASSERT_EQ(g->access.get_rc(g.get(), r, c), mem->access.get_rc(mem.get(), r, c)) << r << "," << c;
  EXPECT_EQ(GRminmax(g.get(), &st), 0) << std::hex << st;
  EXPECT_EQ(GRminmax(mem.get(), &st), 0);
  EXPECT_EQ(g->minimum, mem->minimum);
  EXPECT_EQ(g->maximum, mem->maximum);
}

TEST(TileGrids, UsageLogIsNeverFollowedThroughALink) {
  TempFolder folder;
  write_source(folder, "src.trv", 2, 40, 40, 0);
  std::ofstream(folder.file("victim")) << "keep";
  std::filesystem::create_symlink(folder.file("victim"), folder.file("grdinuse"));
  GridPtr templ(GRnew());
  int32_t st = 0;
  ASSERT_EQ(GRread_header(folder.file("src.trv").c_str(), templ.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  GridPtr g(GRnew());
  EXPECT_EQ(GRopen_output(templ.get(), folder.file("src.trv").c_str(), g.get(), -1, &st), 1);
  EXPECT_EQ(st, kGrRefused);
  std::ifstream in(folder.file("victim"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep");
  g.reset();
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"grdinuse", "src.trv", "victim"}));
}

TEST(TileGrids, SourceOfAnotherShapeIsRefused) {
  TempFolder folder;
  write_source(folder, "src.trv", 2, 40, 40, 0);
  GridPtr templ = grtest::make_grid(2, 41, 40, 4);
  GridPtr g(GRnew());
  int32_t st = 0;
  EXPECT_EQ(GRopen_output(templ.get(), folder.file("src.trv").c_str(), g.get(), -1, &st), 1);
  EXPECT_EQ(st, kGrOutOfRange);
  EXPECT_EQ(GRopen_output(templ.get(), folder.file("none.trv").c_str(), g.get(), -1, &st), 1);
  EXPECT_EQ(st, kGrOpenFailed);
}

// Lines as rows and as columns, from untiled and tiled files: a tiled file
// has fewer tiles than lines, and a line is sought by its number.
TEST(LineBlocks, EveryCellInAnyOrder) {
  TempFolder folder;
  for (int side : {0, 64})
    for (uint8_t scan : {uint8_t{4}, uint8_t{0}})
      for (int type : {2, 3, 9, 10}) {
        if (side != 0 && type == 10) continue;  // 16-bit line calls write no tiles
        SCOPED_TRACE("type " + std::to_string(type) + " scan " + std::to_string(scan) + " side " + std::to_string(side));
        GridPtr mem = write_source(folder, "lines.trv", type, 50, 37, side, scan);
        GridPtr g(GRnew());
        int32_t st = 0;
        ASSERT_EQ(GRopen_line_blocks(folder.file("lines.trv").c_str(), g.get(), 4, 3, &st), 0) << std::hex << st;
        EXPECT_EQ(g->storage, kGrStoreLineBlocks);
        for (int k = 0; k < 50 * 37; ++k) {
          const int64_t i = (int64_t{k} * 7919) % (50 * 37);
          ASSERT_EQ(g->access.get_at(g.get(), i), mem->access.get_at(mem.get(), i)) << i;
        }
        for (int r = 49; r >= 0; --r) ASSERT_EQ(g->access.get_rc(g.get(), r, 36), mem->access.get_rc(mem.get(), r, 36));
        double v = 0;
        EXPECT_EQ(GRget_value(g.get(), 10, 10, &v, &st) == 1, false);
        EXPECT_EQ(GRput_value(g.get(), 0, 0, 1, &st), 1);
        EXPECT_EQ(st, kGrRefused);
        g.reset();
        std::filesystem::remove(folder.file("lines.trv"));
      }
  GridPtr g(GRnew());
  int32_t st = 0;
  EXPECT_EQ(GRopen_line_blocks(folder.file("missing.trv").c_str(), g.get(), 3, 2, &st), 1);
  EXPECT_EQ(st, kGrOutOfRange);
}

// GRminmax over every storage kind of the same grid file gives the range
// of its valid cells as the mode table reads them, computed here from the
// values written. A line-block grid reads each block once for the walk,
// whichever way its lines run.
TEST(GridWalks, RangeOfEveryStorageKindAndOrder) {
  struct Case {
    int type, application;
  };
  // Signed cells with voids (modes 1 and 2), unsigned ones (4), one-bit
  // cells void only in mode 2.
  const Case cases[] = {{2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 4}, {29, 4}, {9, 2}, {9, 1}, {10, 4}};
  const int rows = 70, columns = 45;
  for (const Case& c : cases)
    for (uint8_t scan : {uint8_t{0}, uint8_t{4}})
      for (int side : {0, 32}) {
        if (side != 0 && c.type == 10) continue;  // 16-bit line calls write no tiles
        SCOPED_TRACE("type " + std::to_string(c.type) + " mode " + std::to_string(c.application) + " scan " +
                     std::to_string(scan) + " side " + std::to_string(side));
        TempFolder folder;
        GridPtr src = grtest::make_grid(c.type, rows, columns, scan);
        src->application = static_cast<int16_t>(c.application);
        src->unsigned_cells = (c.application == 1 || c.application == 2) ? 0 : 1;
        GRbind_access(src.get());
        const bool bit = c.type == 9;
        const bool is_signed = !bit && !src->unsigned_cells;
        const int bits = c.type == 3 || c.type == 10 ? 16 : c.type == 4 ? 32 : 8;
        const int64_t lowest = is_signed ? -(int64_t{1} << (bits - 1)) : 0;
        const int64_t span = bit ? 1 : (int64_t{1} << bits) - 1;
        const bool voids = bit ? c.application == 2 : c.application == 1 || c.application == 2;
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int r = 0; r < rows; ++r)
          for (int col = 0; col < columns; ++col) {
            // Spread over the type's range; every eleventh cell the lowest
            // value (void where the mode has voids), none in the first column.
            const uint64_t h = (uint64_t(r) * 7919 + uint64_t(col) * 104729) * 2654435761ull;
            int64_t v = bit ? ((r * 3 + col) % 5 == 0 ? 0 : 1) : lowest + static_cast<int64_t>(h % uint64_t(span + 1));
            if (col > 0 && (r + col) % 11 == 0) v = lowest;
            ASSERT_EQ(src->access.put_rc(src.get(), r, col, v), 0) << v;
            if (voids && v == (bit ? 0 : lowest)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
        src->file_tile_side = side;
        const std::string path = folder.file("grid.trv");
        {
          GridHeader* out = GRnew();
          int32_t st = 0;
          ASSERT_EQ(GRopen_scanline_output(src.get(), path.c_str(), out, &st), 0) << std::hex << st;
          for (int64_t i = 0; i < int64_t{rows} * columns; ++i)
            ASSERT_EQ(out->access.put_at(out, i, src->access.get_at(src.get(), i)), 0) << i;
          GRfree(out, &st);
        }
        int32_t st = 0;
        auto expect_range = [&](GridHeader* g, const char* kind) {
          ASSERT_EQ(GRminmax(g, &st), 0) << kind << " " << std::hex << st;
          EXPECT_EQ(st, kGrSuccess) << kind;
          EXPECT_EQ(g->minimum, static_cast<double>(lo)) << kind;
          EXPECT_EQ(g->maximum, static_cast<double>(hi)) << kind;
        };
        expect_range(src.get(), "cells written");
        GridPtr mem(GRnew());
        ASSERT_NE(GRread(path.c_str(), mem.get(), kGrAllApplications, kGrAllDataTypes, &st), 1) << std::hex << st;
        expect_range(mem.get(), "memory");

        GridPtr blocks(GRnew());
        ASSERT_EQ(GRopen_line_blocks(path.c_str(), blocks.get(), 4, 2, &st), 0) << std::hex << st;
        expect_range(blocks.get(), "line blocks");
        const int lines = scan == 4 ? rows : columns;
        EXPECT_EQ(blocks->block_clock - 1, (lines + 3) / 4) << "block reads of one walk";

        GridPtr templ(GRnew());
        ASSERT_EQ(GRread_header(path.c_str(), templ.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
        GridPtr tiles(GRnew());
        ASSERT_EQ(GRopen_output(templ.get(), path.c_str(), tiles.get(), 32, &st), 0) << std::hex << st;
        expect_range(tiles.get(), "tiles");
      }
}

// A walk over a tile grid with fewer tile buffers than tiles, and over a
// scan-line output grid, which changes over to tiles when it is read.
TEST(GridWalks, TilesSwappedAndScanlineChangedOver) {
  TempFolder folder;
  GridPtr g = tile_grid(3, 300, 250, 32, 0);
  ASSERT_LT(g->resident_tiles, g->tiles_across * g->tiles_down);
  for (int c = 0; c < 250; ++c)
    for (int r = 0; r < 300; ++r) ASSERT_EQ(g->access.put_rc(g.get(), r, c, (r * 251 + c) % 30000 - 15000), 0);
  ASSERT_EQ(g->access.put_rc(g.get(), 299, 249, -32768), 0);  // void
  int32_t st = 0;
  EXPECT_EQ(GRminmax(g.get(), &st), 0);
  EXPECT_EQ(g->minimum, -15000);
  EXPECT_EQ(g->maximum, 14999);

  GridPtr templ = grtest::make_grid(2, 3, 5, 4);
  GridPtr out(GRnew());
  ASSERT_EQ(GRopen_scanline_output(templ.get(), folder.file("out.trv").c_str(), out.get(), &st), 0);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(out->access.put_at(out.get(), i, i * 3 - 5), 0);
  EXPECT_EQ(GRminmax(out.get(), &st), 0);
  EXPECT_EQ(out->storage, kGrStoreTilesChanged);
  EXPECT_EQ(out->minimum, -5);
  EXPECT_EQ(out->maximum, 13);
}

}  // namespace
