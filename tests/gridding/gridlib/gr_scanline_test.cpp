// Scan-line output grids: in-order writing, the change-over to tiles when a
// cell arrives out of order or is read, and failures that must show.
#include <cstring>
#include <filesystem>

#include "tests/gridding/gridlib/gr_test_util.h"

namespace {

using grtest::GridPtr;
using grtest::TempFolder;

// Writes cells by index through the access handlers of a grid opened with GRopen_scanline_output,
// and watches when its storage changes. Cells put in order stay in scan-line storage, and
// last_index holds the last one accepted, starting at -1. A skipped cell or a read moves the cells
// into a temporary tile file. Tests that look at the folder or file after closing reset the
// GridPtr first, and the TempFolder is declared before the grid so that it outlives it.
GridPtr scanline_grid(const TempFolder& folder, int data_type, int rows, int columns, uint8_t scan,
                      const std::string& name = "out.trv") {
  GridPtr templ = grtest::make_grid(data_type, rows, columns, scan);
  GridPtr g(GRnew());
  int32_t st = 0;
  EXPECT_EQ(GRopen_scanline_output(templ.get(), folder.file(name).c_str(), g.get(), &st), 0) << std::hex << st;
  EXPECT_EQ(g->storage, kGrStoreScanline);
  EXPECT_EQ(g->last_index, -1);
  return g;
}

// Reads one cell by storage index; `result` optionally receives the return code, which is 2 for a
// void cell.
double cell(GridHeader* g, int64_t index, int* result = nullptr) {
  double v = 0;
  int32_t st = 0;
  const int r = GRget_at_index(g, index, &v, &st);
  if (result != nullptr) *result = r;
  return v;
}

TEST(ScanlineOutput, OutOfOrderPutChangesOverToTiles) {
  TempFolder folder;
  GridPtr g = scanline_grid(folder, 2, 2, 3, 4);
  // Cells 0 to 2 fill the first line of three, so the put at 4 below skips cell 3 and breaks the
  // order.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(g->access.put_at(g.get(), i, 10 + i), 0);
  EXPECT_EQ(g->last_index, 2);
  // The change-over notice is looked for on stderr with this variable set, so it has to be in
  // place before the put that triggers it.
  setenv("GRPRINT_ALL", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(g->access.put_at(g.get(), 4, 44), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  unsetenv("GRPRINT_ALL");
  EXPECT_NE(said.find("Changing over to tiling now"), std::string::npos);
  EXPECT_EQ(g->storage, kGrStoreTilesChanged);
  EXPECT_EQ(g->line_buffer, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cell(g.get(), i), 10 + i);
  EXPECT_EQ(cell(g.get(), 4), 44);
  int r = 0;
  // Cells that were never put read as void: the lowest value of the type, with result 2.
  EXPECT_EQ(cell(g.get(), 3, &r), -128);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(cell(g.get(), 5, &r), -128);
  EXPECT_EQ(r, 2);
  // The partly written output file is gone; the tile file lives until GRfree.
  EXPECT_FALSE(std::filesystem::exists(folder.file("out.trv")));
  // The single entry left is the tile file.
  EXPECT_EQ(folder.entries().size(), 1u);
  g.reset();
  EXPECT_TRUE(folder.entries().empty());
}

TEST(ScanlineOutput, UnfinishedLineIsCarriedOver) {
  TempFolder folder;
  GridPtr g = scanline_grid(folder, 3, 1, 4, 4);
  ASSERT_EQ(g->access.put_at(g.get(), 0, 1234), 0);
  // Cell 0 is still only in the line buffer, since the line of four is not complete; the
  // change-over must take it from there and not from the output file.
  ASSERT_EQ(g->access.put_at(g.get(), 2, -55), 0);
  EXPECT_EQ(g->storage, kGrStoreTilesChanged);
  EXPECT_EQ(cell(g.get(), 0), 1234);
  EXPECT_EQ(cell(g.get(), 2), -55);
  int r = 0;
  EXPECT_EQ(cell(g.get(), 1, &r), -32768);
  EXPECT_EQ(r, 2);
}

TEST(ScanlineOutput, FirstReadChangesOver) {
  struct Case {
    uint8_t scan;
    bool rc_form;
  };
  for (const Case c : {Case{4, false}, Case{0, false}, Case{4, true}, Case{0, true}}) {
    TempFolder folder;
    GridPtr g = scanline_grid(folder, 4, 3, 2, c.scan);
    const int32_t L = g->line_length;
    // Two full lines are put before the read. With scan order 4 a line is a row of 2 cells, so 4
    // of the 6 cells are written; with 0 it is a column of 3, so all 6 are. Cell 3 is written
    // either way and holds 100000 * 4.
    for (int i = 0; i < 2 * L; ++i) ASSERT_EQ(g->access.put_at(g.get(), i, 100000 * (i + 1)), 0);
    int64_t got;
    if (c.rc_form) {
      // Cell 3 in storage order.
      const int row = c.scan & 4 ? 3 / g->columns : 3 % g->rows;
      // For cell 3 of the 3 by 2 grid this gives row 1, column 1 in scan order 4, and row 0,
      // column 1 in scan order 0.
      const int column = c.scan & 4 ? 3 % g->columns : 3 / g->rows;
      got = g->access.get_rc(g.get(), row, column);
    } else {
      got = g->access.get_at(g.get(), 3);
    }
    EXPECT_EQ(got, 400000);
    EXPECT_EQ(g->storage, kGrStoreTilesChanged);
    for (int i = 0; i < 2 * L; ++i) EXPECT_EQ(cell(g.get(), i), 100000 * (i + 1));
  }
}

// GRget_value and GRput_value serve scan-line grids through their handlers.
TEST(ScanlineOutput, ValueCallsGoThroughTheHandlers) {
  TempFolder folder;
  GridPtr g = scanline_grid(folder, 2, 2, 2, 4);
  int32_t st = 0;
  EXPECT_EQ(GRput_value(g.get(), 0, 0, 5, &st), 0);
  EXPECT_EQ(GRput_value(g.get(), 0, 1, 6, &st), 0);
  EXPECT_EQ(g->storage, kGrStoreScanline);
  double v = 0;
  EXPECT_EQ(GRget_value(g.get(), 0, 1, &v, &st), 0);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(g->storage, kGrStoreTilesChanged);
  // The second row was never put; its void cells are left out of the range, which stays 5 to 6.
  EXPECT_EQ(GRminmax(g.get(), &st), 0);
  EXPECT_EQ(g->minimum, 5);
  EXPECT_EQ(g->maximum, 6);
}

TEST(ScanlineOutput, RangeIsCheckedBeforeTheOrder) {
  struct Case {
    int type;
    int uns;
    int64_t value;
  };
  // Each value lies outside its cell type: 300 is above 255, -129 below -128, 70000 above 65535,
  // -1 below zero, and 2^31 is one more than a signed 32-bit cell holds.
  const Case cases[] = {{2, 1, 300}, {2, 0, -129}, {3, 1, 70000}, {4, 1, -1}, {4, 0, int64_t{1} << 31}};
  for (const Case& c : cases) {
    TempFolder folder;
    GridPtr templ = grtest::make_grid(c.type, 2, 2, 4);
    // The sign setting has to be on the template before the output is opened from it.
    templ->unsigned_cells = static_cast<int16_t>(c.uns);
    templ->application = c.uns ? 4 : 1;
    GridPtr g(GRnew());
    int32_t st = 0;
    ASSERT_EQ(GRopen_scanline_output(templ.get(), folder.file("o.trv").c_str(), g.get(), &st), 0);
    ASSERT_EQ(g->access.put_at(g.get(), 0, 1), 0);
    // Index 3 is also out of order after 0. As the range is tested first, the put is refused with
    // no change-over and last_index stays at 0.
    EXPECT_EQ(g->access.put_at(g.get(), 3, c.value), 1) << c.type;
    EXPECT_EQ(gr_last_status, kGrOutOfRange);
    EXPECT_EQ(g->last_index, 0);
    EXPECT_EQ(g->storage, kGrStoreScanline);
  }
}

TEST(ScanlineOutput, FailedLineWriteIsReported) {
  TempFolder folder;
  GridPtr other = scanline_grid(folder, 2, 1, 2, 4, "other.trv");
  other->access.put_at(other.get(), 0, 1);
  other->access.put_at(other.get(), 1, 2);
  // Closes the finished file so that it can be opened for reading below.
  other.reset();
  GridPtr g = scanline_grid(folder, 2, 2, 2, 4);
  // A handle that cannot take lines stands in for a failing disk.
  rkl_close(g->raster);
  g->raster = rkl_open_r(folder.file("other.trv").c_str());
  ASSERT_NE(g->raster, nullptr);
  // The first put only fills the buffer and succeeds; the second completes the line of two cells,
  // and the failed write surfaces there.
  EXPECT_EQ(g->access.put_at(g.get(), 0, 1), 0);
  EXPECT_EQ(g->access.put_at(g.get(), 1, 2), 1);
  EXPECT_EQ(gr_last_status, kGrIoFailed);
}

TEST(ScanlineOutput, FailedChangeOverKeepsThePartlyWrittenFile) {
  TempFolder folder;
  GridPtr g = scanline_grid(folder, 2, 2, 2, 4);
  ASSERT_EQ(g->access.put_at(g.get(), 0, 1), 0);
  ASSERT_EQ(g->access.put_at(g.get(), 1, 2), 0);
  // No temporary folder for the tile file.
  setenv("TMPDIR", folder.file("missing").c_str(), 1);
  // Index 3 skips 2 and asks for a change-over, which fails because the tile file cannot be
  // created in a folder that does not exist.
  EXPECT_EQ(g->access.put_at(g.get(), 3, 4), 1);
  EXPECT_EQ(gr_last_status, kGrOpenFailed);
  // The output has already been closed at this point, so the file can be opened again below.
  EXPECT_EQ(g->raster, nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder.file("out.trv")));
  setenv("TMPDIR", folder.path().c_str(), 1);
  // The flushed line is in the file.
  GridPtr back(GRnew());
  int32_t st = 0;
  ASSERT_EQ(GRread_header(folder.file("out.trv").c_str(), back.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
  RFILE* h = rkl_open_r(folder.file("out.trv").c_str());
  ASSERT_NE(h, nullptr);
  uint8_t line[64] = {};
  ASSERT_EQ(rkl_get_line(h, line), 0);
  EXPECT_EQ(line[0], 1);
  EXPECT_EQ(line[1], 2);
  rkl_close(h);
}

TEST(ScanlineOutput, CompletedGridIsReadBack) {
  TempFolder folder;
  // All three types go through the same file name, which is why each round removes the file at its
  // end.
  for (int type : {9, 10, 29}) {
    // Scan order 0 makes each line a column, so the file has 33 lines of 3 cells.
    GridPtr g = scanline_grid(folder, type, 3, 33, 0, "full.trv");
    const int64_t n = 3 * 33;
    // (i * 5) % 2 alternates 0 and 1, values that also fit one-bit cells.
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(g->access.put_at(g.get(), i, (i * 5) % 2), 0);
    EXPECT_EQ(g->storage, kGrStoreScanline);
    // Freeing the grid closes the output; it must happen before GRread opens the same file.
    g.reset();
    GridPtr back(GRnew());
    int32_t st = 0;
    ASSERT_EQ(GRread(folder.file("full.trv").c_str(), back.get(), kGrAllApplications, kGrAllDataTypes, &st), 0);
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(back->access.get_at(back.get(), i), (i * 5) % 2) << type;
    std::filesystem::remove(folder.file("full.trv"));
  }
}

}  // namespace
