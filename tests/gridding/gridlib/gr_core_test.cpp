// Grid records and cell access: indexing, void cells, put ranges per data
// type and mode, transforms, range computation and the typed handlers.
#include <cmath>
#include <cstdint>

#include "tests/gridding/gridlib/gr_test_util.h"

namespace {

using grtest::make_grid;

// Cell (row, column) of a 3 x 2 grid lands at its storage index.
TEST(GridIndexing, ThreeByTwoByColumnsAndByRows) {
  // Scan order 0 stores column after column, index = column * 3 + row; scan order 4 stores row
  // after row, index = row * 2 + column. Cell (1, 1) is therefore index 4 in the first and 3 in
  // the second.
  struct Case {
    uint8_t scan;
    int row, column;
    int64_t index;
  };
  const Case cases[] = {
      {0, 2, 1, 5}, {4, 2, 1, 5}, {0, 1, 1, 4}, {4, 1, 1, 3}, {0, 0, 0, 0}, {4, 0, 1, 1}, {0, 0, 1, 3}, {0, 2, 0, 2},
  };
  for (const Case& c : cases) {
    auto g = make_grid(2, 3, 2, c.scan);
    ASSERT_TRUE(g);
    int32_t st = 0;
    // Written by row and column but read by storage index, so an error shared by both kinds of
    // access cannot hide.
    ASSERT_EQ(GRput_value(g.get(), c.row, c.column, 42.0, &st), 0);
    double v = 0;
    EXPECT_EQ(GRget_at_index(g.get(), c.index, &v, &st), 0) << int(c.scan) << " " << c.row << "," << c.column;
    EXPECT_EQ(v, 42.0);
    // Every other cell is still void.
    for (int64_t i = 0; i < 6; ++i)
      if (i != c.index) {
        // Result 2 means a void cell, as against 0 for a value and 1 for a refusal.
        EXPECT_EQ(GRget_at_index(g.get(), i, &v, &st), 2);
      }
  }
}

TEST(GridCells, NewGridReadsVoidPerType) {
  struct Case {
    int type;
    double void_value;
  };
  // The signed types use their lowest number as void; types 9 and 24 use 0.
  const Case cases[] = {{2, -128}, {29, -128}, {3, -32768}, {10, -32768}, {4, -2147483648.0}, {9, 0}, {24, 0}};
  for (const Case& c : cases) {
    auto g = make_grid(c.type, 2, 3, 4);
    ASSERT_TRUE(g) << c.type;
    for (int r = 0; r < 2; ++r)
      for (int col = 0; col < 3; ++col) {
        // Starts at 1, which is no void value in the table, so the last check proves that v is
        // written even when the result is 2.
        double v = 1;
        int32_t st = 0;
        EXPECT_EQ(GRget_value(g.get(), r, col, &v, &st), 2) << c.type;
        EXPECT_EQ(st, kGrVoidCell);
        // The global status must agree with the one handed back through the pointer.
        EXPECT_EQ(gr_last_status, kGrVoidCell);
        EXPECT_EQ(v, c.void_value);
      }
  }
}

TEST(GridCells, FillValueAndOutsideCells) {
  const double fill = 7;
  auto g = make_grid(3, 2, 2, 0, &fill);
  ASSERT_TRUE(g);
  double v = 0;
  int32_t st = 0;
  // Cells created with a fill value count as written and read as 0, not as void.
  EXPECT_EQ(GRget_value(g.get(), 1, 1, &v, &st), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(st, kGrSuccess);
  // Stored by columns, (2, 0) would compute to index 2, which is a cell of this grid, namely (0,
  // 1). Row and column must each be tested, not just the index.
  EXPECT_EQ(GRget_value(g.get(), 2, 0, &v, &st), 1);
  EXPECT_EQ(st, kGrOutOfRange);
  EXPECT_EQ(GRget_value(g.get(), 0, -1, &v, &st), 1);
  EXPECT_EQ(st, kGrOutOfRange);
  EXPECT_EQ(GRput_value(g.get(), 0, 2, 1.0, &st), 1);
  EXPECT_EQ(st, kGrOutOfRange);
  // Four cells have the indices 0 to 3, so 4 is the first one outside.
  EXPECT_EQ(GRget_at_index(g.get(), 4, &v, &st), 1);
  EXPECT_EQ(st, kGrOutOfRange);
}

TEST(GridCells, PutRangesPerTypeAndMode) {
  // `stored` is what a successful put reads back as; after a refused put the fill value 0 is
  // expected instead.
  struct Case {
    int type;
    int app;
    int uns;
    double value;
    int result;
    int32_t status;
    double stored;
  };
  // Halves round away from zero, 2.5 to 3 and -2.5 to -3. The application can make cells unsigned
  // by itself: 40000 fits a 16-bit cell under application 4 without the unsigned flag, but not
  // under 1. Applications that do not go with the data type are refused with a status of their
  // own.
  const Case cases[] = {
      {2, 1, 0, 2.5, 0, kGrSuccess, 3},
      {2, 1, 0, -2.5, 0, kGrSuccess, -3},
      {2, 1, 0, 127.4, 1, kGrOutOfRange, 0},  // the unrounded value is tested
      {2, 1, 0, 127, 0, kGrSuccess, 127},
      {2, 1, 0, -127, 0, kGrSuccess, -127},
      {2, 1, 0, -128.2, 1, kGrOutOfRange, 0},
      {2, 0, 1, 255.2, 1, kGrOutOfRange, 0},
      {2, 0, 1, 255, 0, kGrSuccess, 255},
      {2, 0, 0, 200, 1, kGrOutOfRange, 0},
      {29, 3, 0, 200, 0, kGrSuccess, 200},
      {29, 3, 0, -1, 1, kGrOutOfRange, 0},
      {3, 4, 0, 40000, 0, kGrSuccess, 40000},
      {3, 4, 1, 65535, 0, kGrSuccess, 65535},
      {3, 1, 0, 40000, 1, kGrOutOfRange, 0},
      {3, 3, 0, 40000, 1, kGrBadApplication, 0},
      {10, 0, 0, -32767, 0, kGrSuccess, -32767},
      {4, 1, 0, 2147483647, 0, kGrSuccess, 2147483647},
      {4, 1, 0, 2147483648.0, 1, kGrOutOfRange, 0},
      {4, 1, 0, -2147483647, 0, kGrSuccess, -2147483647},
      {4, 4, 0, 4294967295.0, 0, kGrSuccess, 4294967295.0},
      {4, 8, 1, 3000000000.0, 0, kGrSuccess, 3000000000.0},
      {4, 4, 0, -1, 1, kGrOutOfRange, 0},
      {4, 6, 0, 1, 1, kGrBadApplication, 0},
      {9, 1, 0, 1, 0, kGrSuccess, 1},
      {9, 1, 0, 2, 1, kGrOutOfRange, 0},
      {24, 0, 1, -0.2, 1, kGrOutOfRange, 0},
  };
  for (const Case& c : cases) {
    // A known value in every cell, so that a refused put which wrote anyway would show.
    const double fill = 0;
    auto g = make_grid(c.type, 2, 2, 4, &fill);
    ASSERT_TRUE(g);
    g->application = static_cast<int16_t>(c.app);
    g->unsigned_cells = static_cast<int16_t>(c.uns);
    // Has to follow the two assignments: the access functions are bound for the data type,
    // application and signedness the record has at this moment.
    GRbind_access(g.get());
    int32_t st = 0;
    const int r = GRput_value(g.get(), 1, 0, c.value, &st);
    EXPECT_EQ(r, c.result) << c.type << "/" << c.app << " " << c.value;
    EXPECT_EQ(st, c.status) << c.type << "/" << c.app << " " << c.value;
    double v = -1;
    // Applications 3 and 6 are checked by the put's result and status alone.
    if (c.app != 3 && c.app != 6) {
      GRget_value(g.get(), 1, 0, &v, &st);
      EXPECT_EQ(v, c.result == 0 ? c.stored : 0.0) << c.type << "/" << c.app << " " << c.value;
    }
  }
}

// The typed puts check every width, 32-bit cells included.
TEST(GridHandlers, TypedPutsCheckTheirRange) {
  // The values are 64-bit integers, so 1 << 32 arrives whole and must be refused rather than wrap
  // to 0. Unlike GRput_value these functions do no rounding.
  struct Case {
    int type;
    int uns;
    int64_t value;
    int result;
  };
  const Case cases[] = {
      {2, 0, 300, 1}, {2, 0, -128, 0}, {2, 1, 255, 0}, {2, 1, -1, 1},
      {3, 0, 32768, 1}, {3, 1, 65535, 0}, {4, 0, int64_t{1} << 31, 1}, {4, 0, INT32_MIN, 0},
      {4, 1, -1, 1}, {4, 1, 4294967295LL, 0}, {4, 1, int64_t{1} << 32, 1},
  };
  for (const Case& c : cases) {
    auto g = make_grid(c.type, 1, 1, 4);
    ASSERT_TRUE(g);
    g->unsigned_cells = static_cast<int16_t>(c.uns);
    if (c.uns) g->application = 4;
    GRbind_access(g.get());
    // The grid has one cell, so (0, 0) and index 0 are the same cell and both ways of writing must
    // give the same answer.
    EXPECT_EQ(g->access.put_rc(g.get(), 0, 0, c.value), c.result) << c.type << " " << c.value;
    EXPECT_EQ(g->access.put_at(g.get(), 0, c.value), c.result) << c.type << " " << c.value;
    if (c.result == 1) {
      EXPECT_EQ(gr_last_status, kGrOutOfRange);
    } else {
      // Read back with its sign intact: 255 in an unsigned byte must not return as -1.
      EXPECT_EQ(g->access.get_rc(g.get(), 0, 0), c.value);
    }
  }
}

TEST(GridHandlers, RangeMessageOnlyWithPrintVariable) {
  auto g = make_grid(2, 2, 2, 4);
  ASSERT_TRUE(g);
  // Cleared first, so that the environment the tests are started in cannot change the outcome.
  unsetenv("GRPRINT_ALL");
  testing::internal::CaptureStderr();
  EXPECT_EQ(g->access.put_rc(g.get(), 1, 0, 300), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // An empty value is enough: it is the presence of the variable that counts, not its content.
  setenv("GRPRINT_ALL", "", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(g->access.put_rc(g.get(), 1, 0, 300), 1);
  const std::string text = testing::internal::GetCapturedStderr();
  // Unset before the text is compared, so later tests run without the message.
  unsetenv("GRPRINT_ALL");
  EXPECT_EQ(text, "\a\n\nVALUE 300 OUT OF RANGE IN PUT FUNC AT (1, 0) - dtc=2,utc=1\n\n");
}

// A record without cells refuses cell access instead of touching memory.
TEST(GridHandlers, RecordWithoutCellsRefuses) {
  GridHeader* g = GRnew();
  ASSERT_NE(g, nullptr);
  g->data_type = 2;
  g->rows = 2;
  g->columns = 2;
  g->scan_order = 4;
  // Binding succeeds for a record that has a type and a size but no cells. Cell (1, 1) is inside 2
  // x 2, so the refusals below come from the missing cells and not from the range check.
  GRbind_access(g);
  double v = 0;
  int32_t st = 0;
  EXPECT_EQ(GRget_value(g, 1, 1, &v, &st), 1);
  EXPECT_EQ(st, kGrRefused);
  EXPECT_EQ(GRput_value(g, 1, 1, 3.0, &st), 1);
  EXPECT_EQ(st, kGrRefused);
  EXPECT_EQ(GRminmax(g, &st), 1);
  EXPECT_EQ(st, kGrRefused);
  GRfree(g, &st);
  EXPECT_EQ(st, kGrSuccess);
  // Freeing null is allowed and reports success.
  GRfree(nullptr, &st);
  EXPECT_EQ(st, kGrSuccess);
}

TEST(GridGeometry, TransformsRoundTrip) {
  struct Case {
    double rotation, axis;
  };
  // Includes an oblique axis angle of 75, a negative rotation and a half turn, so an inverse that
  // holds only for right angles or small rotations fails.
  const Case cases[] = {{0, 90}, {30, 90}, {30, 75}, {-45, 90}, {180, 90}};
  for (const Case& c : cases) {
    auto g = make_grid(2, 4, 5, 4);
    ASSERT_TRUE(g);
    g->origin[0] = 1000;
    g->origin[1] = 2000;
    g->cell_size[0] = 2.5;
    g->cell_size[1] = 4;
    g->rotation = c.rotation;
    g->axis_angle = c.axis;
    int32_t st = 0;
    // The transform is computed from the fields above and has to be set again after any of them
    // changes.
    GRset_transform(g.get(), &st);
    double x, y;
    // Column comes before row in this call, the reverse of GRget_value. Cell (0, 0) lies on the
    // origin whatever the rotation.
    GRcell_to_world(g.get(), 0, 0, &x, &y, &st);
    EXPECT_DOUBLE_EQ(x, 1000);
    EXPECT_DOUBLE_EQ(y, 2000);
    if (c.rotation == 0) {
      GRcell_to_world(g.get(), 1, 1, &x, &y, &st);
      EXPECT_DOUBLE_EQ(x, 1002.5);
      // Rows run against y: one row down takes the cell height off, 2000 - 4.
      EXPECT_DOUBLE_EQ(y, 1996);
    }
    for (double col : {0.0, 1.0, 3.5}) {
      for (double row : {0.0, 1.0, 2.25}) {
        GRcell_to_world(g.get(), col, row, &x, &y, &st);
        double c2, r2;
        // Cell positions are real numbers: 3.5 and 2.25 must come back as they are, not rounded to
        // a cell.
        EXPECT_EQ(GRworld_to_cell(g.get(), x, y, &c2, &r2, &st), 0);
        EXPECT_NEAR(c2, col, 1e-9) << c.rotation << " " << c.axis;
        EXPECT_NEAR(r2, row, 1e-9) << c.rotation << " " << c.axis;
      }
    }
  }
}

TEST(GridGeometry, RotationThirtyFollowsTheAngles) {
  auto g = make_grid(2, 2, 2, 4);
  g->cell_size[0] = 2;
  g->cell_size[1] = 3;
  g->rotation = 30;
  g->axis_angle = 90;
  // The status pointer may be null here and in the calls below.
  GRset_transform(g.get(), nullptr);
  double x, y;
  GRcell_to_world(g.get(), 1, 0, &x, &y, nullptr);
  // One column is a step of 2 in the direction of 30 degrees, about (1.732, 1).
  EXPECT_NEAR(x, 2 * std::cos(M_PI / 6), 1e-12);
  EXPECT_NEAR(y, 2 * std::sin(M_PI / 6), 1e-12);
  GRcell_to_world(g.get(), 0, 1, &x, &y, nullptr);
  // One row is a step of 3 against the direction of 30 + 90 = 120 degrees, about (1.5, -2.598).
  EXPECT_NEAR(x, -3 * std::cos(M_PI / 6 + M_PI / 2), 1e-12);
  EXPECT_NEAR(y, -3 * std::sin(M_PI / 6 + M_PI / 2), 1e-12);
}

TEST(GridRange, MinmaxSkipsVoidCells) {
  auto g = make_grid(2, 2, 3, 4);
  int32_t st = 0;
  // A grid with only void cells is no failure: both ends of the range become the void value.
  EXPECT_EQ(GRminmax(g.get(), &st), 0);
  EXPECT_EQ(g->minimum, -128);
  EXPECT_EQ(g->maximum, -128);
  GRput_value(g.get(), 0, 1, 5, &st);
  GRput_value(g.get(), 1, 2, -7, &st);
  GRput_value(g.get(), 1, 0, 100, &st);
  EXPECT_EQ(GRminmax(g.get(), &st), 0);
  // Three cells are still void; were they counted, the minimum would be -128.
  EXPECT_EQ(g->minimum, -7);
  EXPECT_EQ(g->maximum, 100);

  // Unsigned cells: zero is a value, the all-void rule gives 0.
  auto u = make_grid(3, 2, 2, 0);
  u->application = 4;
  u->unsigned_cells = 1;
  // The put functions bound for signed cells would refuse the 60000 below.
  GRbind_access(u.get());
  for (int i = 0; i < 4; ++i) GRput_at_index(u.get(), i, 0, &st);
  GRput_at_index(u.get(), 2, 60000, &st);
  EXPECT_EQ(GRminmax(u.get(), &st), 0);
  EXPECT_EQ(u->minimum, 0);
  EXPECT_EQ(u->maximum, 60000);

  // Modes other than 0, 1, 2 read 16-bit cells unsigned in the range.
  u->application = 6;
  // Only the range is computed again, over the cells already stored. Read as signed 16-bit
  // numbers, 60000 would come out as -5536 and the maximum would be 0.
  EXPECT_EQ(GRminmax(u.get(), &st), 0);
  EXPECT_EQ(u->maximum, 60000);
}

TEST(GridRange, TypeRangeAndCellBytes) {
  struct Case {
    int type, app, uns;
    double lo, hi;
    int bytes;
  };
  // The signed ranges include the void value, -128 for type 2. Types 9 and 24 hold only 0 and 1
  // but still take a byte per cell.
  const Case cases[] = {
      {2, 1, 0, -128, 127, 1},       {2, 0, 1, 0, 255, 1},
      {3, 2, 0, -32768, 32767, 2},   {10, 4, 1, 0, 65535, 2},
      {4, 0, 0, -2147483648.0, 2147483647.0, 4}, {4, 8, 1, 0, 4294967295.0, 4},
      {9, 1, 0, 0, 1, 1},            {24, 0, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // A bare record is enough, since range and cell size follow from type, application and
    // signedness without any cells.
    GridHeader* g = GRnew();
    g->data_type = static_cast<int16_t>(c.type);
    g->application = static_cast<int16_t>(c.app);
    g->unsigned_cells = static_cast<int16_t>(c.uns);
    double lo, hi;
    int32_t st = 0, bytes = 0;
    EXPECT_EQ(GRtype_range(g, &lo, &hi, &st), 0);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(GRcell_bytes(g, &bytes, &st), 0);
    EXPECT_EQ(bytes, c.bytes);
    GRfree(g, nullptr);
  }
  GridHeader* g = GRnew();
  // No valid data type: each function must refuse it by itself instead of falling back on some
  // default size.
  g->data_type = 6;
  int32_t st = 0, bytes = 0;
  double lo, hi;
  EXPECT_EQ(GRcell_bytes(g, &bytes, &st), 1);
  EXPECT_EQ(st, kGrBadDataType);
  EXPECT_EQ(GRtype_range(g, &lo, &hi, &st), 1);
  EXPECT_EQ(GRbind_access(g), 1);
  EXPECT_EQ(gr_last_status, kGrBadDataType);
  GRfree(g, nullptr);
  GridCreateParams p{};
  p.data_type = 6;
  p.rows = 2;
  p.columns = 2;
  // Without a status pointer the reason can be read only from the global status.
  EXPECT_EQ(GRcreate(&p, nullptr), nullptr);
  EXPECT_EQ(gr_last_status, kGrBadDataType);
}

TEST(GridGeometry, WorldMatrixReportsFailedInversion) {
  auto g = make_grid(2, 2, 2, 4);
  g->cell_size[0] = 2;
  g->cell_size[1] = 3;
  g->axis_angle = 90;
  GRset_transform(g.get(), nullptr);
  int32_t st = 0;
  EXPECT_EQ(GRupdate_world_matrix(g.get(), &st), 0);
  EXPECT_EQ(st, kGrSuccess);
  // With the axes at right angles these entries are the reciprocals of the cell sizes 2 and 3.
  EXPECT_DOUBLE_EQ(g->world_inverse[0], 0.5);
  EXPECT_DOUBLE_EQ(g->world_inverse[5], 1.0 / 3);
  // A matrix of zeros has no inverse.
  std::fill(std::begin(g->grid_matrix), std::end(g->grid_matrix), 0.0);
  EXPECT_EQ(GRupdate_world_matrix(g.get(), &st), 1);
  EXPECT_EQ(st, kGrOutOfRange);
  // The inverse from the successful call above must not survive the failure; it is cleared, so
  // stale values cannot be taken for a result.
  for (double v : g->world_inverse) EXPECT_EQ(v, 0.0);
}

TEST(GridRecord, ReleaseOfUnknownStorageStillFrees) {
  auto g = make_grid(2, 2, 2, 4);
  // No known kind of storage. The release reports that, yet must still give up the cells and clear
  // the pointer.
  g->storage = 77;
  int32_t st = 0;
  EXPECT_EQ(GRrelease_storage(g.get(), &st), 1);
  EXPECT_EQ(st, kGrBadStorage);
  EXPECT_EQ(g->cells, nullptr);
  // Put back to a known kind, so that the release when g goes out of scope does not meet the
  // unknown one again.
  g->storage = kGrStoreMemory;
}

TEST(GridRecord, CreateCopiesParameters) {
  // Parameters not set below stay zero, the application among them; the record nevertheless ends
  // up with application 1.
  GridCreateParams p{};
  p.data_type = 0x10003;  // only the low 16 bits count
  p.rows = 3;
  p.columns = 4;
  p.value_factor = 100;
  std::snprintf(p.units, sizeof p.units, "cm");
  std::snprintf(p.description, sizeof p.description, "depth");
  p.row_spacing = -0.0;
  p.column_spacing = 2;
  p.origin_x = 5;
  p.origin_y = 6;
  p.rotation = 10;
  p.axis_angle = 80;
  p.minimum = -1;
  p.maximum = 9;
  p.scan_order = 4;
  GridHeader* g = GRcreate(&p, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->data_type, 3);
  EXPECT_EQ(g->application, 1);
  EXPECT_EQ(g->app_packet.value_factor(), 100);
  EXPECT_STREQ(g->app_packet.value_units(), "cm");
  EXPECT_STREQ(g->description, "depth");
  // Index 0 is the size along a row, taken from the column spacing; index 1 comes from the row
  // spacing. The comparison with 0 holds for -0.0 too, so the sign is not tested.
  EXPECT_EQ(g->cell_size[0], 2);
  EXPECT_EQ(g->cell_size[1], 0);
  EXPECT_EQ(g->origin[1], 6);
  EXPECT_EQ(g->maximum, 9);
  EXPECT_EQ(g->header_version, 3);
  EXPECT_EQ(g->has_void, 1);
  // Not a parameter: the void value follows from the data type, 3 here.
  EXPECT_EQ(g->void_value, -32768);
  // Creating a record only copies the geometry; the matrix stays zero until GRset_transform is
  // called.
  for (double v : g->grid_matrix) EXPECT_EQ(v, 0.0);
  GRfree(g, nullptr);
}

}  // namespace
