// X y z text grids: layouts, value factors, refusals, and the two probes on
// grid files written by the grid library and on x y z files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/gridding/layers/layers_test_util.h"
#include "tests/support/decimal_comma.h"

using namespace layertest;

namespace {

// Small x y z texts are written to disk and read back, and the status, shape, cell positions and
// stored values of the resulting grid are checked. Status 28433 stands for a good read, 28034 for
// a text the x y z reader refuses, and 28045 for a path that the probes or the layer reader cannot
// use. Cells hold the file's value times a factor, so most expectations are in stored units. Grids
// that were read or built are released with GRfree, while a refused read must give a null pointer.
const std::string kRowsDown = "10 20 1.5\n12 20 2.5\n14 20 3.5\n10 16 4.5\n12 16 5.5\n14 16 6.5\n";
// The same six points with y ascending, so the first line belongs to grid row 1, not row 0.
const std::string kRowsUp = "10 16 4.5\n12 16 5.5\n14 16 6.5\n10 20 1.5\n12 20 2.5\n14 20 3.5\n";
// The same points again with y running fastest: x changes on every second line.
const std::string kColumns = "10 20 1.5\n10 16 4.5\n12 20 2.5\n12 16 5.5\n14 20 3.5\n14 16 6.5\n";

class XyzTest : public LayersTest {
 protected:
  void check_three_layouts();
  // Each call overwrites the same g.xyz, so only one text exists at a time. The caller frees the
  // returned grid.
  GridHeader* read(const std::string& text, int precision, int* status) {
    GridHeader* g = nullptr;
    VMread_xyz_grid(write_text("g.xyz", text).c_str(), precision, &g, status);
    return g;
  }
};

// The grid of the three layouts: 3 x 2 cells from x 10 and y 20 by 2 and
// 4, values 1.5 to 6.5 at two decimals.
void XyzTest::check_three_layouts() {
  for (const std::string& text : {kRowsDown, kRowsUp, kColumns}) {
    int st = 0;
    GridHeader* g = read(text, 2, &st);
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(st, 28433) << text;
    EXPECT_EQ(g->columns, 3);
    EXPECT_EQ(g->rows, 2);
    EXPECT_EQ(g->data_type, 4);
    // Two decimals give 10 x 10 = 100, so 1.5 is stored as 150.
    EXPECT_EQ(g->app_packet.value_factor(), 100);
    EXPECT_STREQ(g->app_packet.value_units(), "m");
    double x = 0, y = 0;
    GRcell_to_world(g, 0, 0, &x, &y, nullptr);
    EXPECT_DOUBLE_EQ(x, 10);
    EXPECT_DOUBLE_EQ(y, 20);
    // Column comes before row here, but row before column in GRget_value. Column 2, row 1 is x =
    // 10 + 2 x 2 = 14 and y = 20 - 4 = 16.
    GRcell_to_world(g, 2, 1, &x, &y, nullptr);
    EXPECT_DOUBLE_EQ(x, 14);
    EXPECT_DOUBLE_EQ(y, 16);
    const double expected[2][3] = {{150, 250, 350}, {450, 550, 650}};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        int32_t gs = 0;
        GRget_value(g, r, c, &v, &gs);
        EXPECT_EQ(v, expected[r][c]) << r << " " << c;
      }
    // The extremes are in stored units as well: 150, not 1.5.
    EXPECT_EQ(g->minimum, 150);
    EXPECT_EQ(g->maximum, 650);
    GRfree(g, nullptr);
  }
}

TEST_F(XyzTest, ThreeLayoutsGiveTheSameGrid) { check_three_layouts(); }

// A calling program's decimal-comma locale does not cut the numbers of the
// file at their point.
TEST_F(XyzTest, ThreeLayoutsGiveTheSameGridUnderADecimalCommaLocale) {
  quandor::test::DecimalCommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no German locale is installed";
  check_three_layouts();
  int st = 0;
  double z = 0;
  VMgrid_file_mid_level(write_text("mid.xyz", kRowsDown).c_str(), 2, &z, &st);
  EXPECT_EQ(st, 28433);
  // The level is in the file's own units: the middle of 1.5 and 6.5, not a stored 400.
  EXPECT_DOUBLE_EQ(z, 4.0);
}

TEST_F(XyzTest, ValuesAreTruncatedTowardZero) {
  int st = 0;
  GridHeader* g = read("0 0 1.239\n1 0 -1.239\n0 1 0.001\n1 1 -0.009\n", 2, &st);
  ASSERT_EQ(st, 28433);
  double v = 0;
  int32_t gs = 0;
  // y ascends: the second file row is grid row 0.
  GRget_value(g, 1, 0, &v, &gs);
  // 1.239 x 100 = 123.9 becomes 123, where rounding would give 124.
  EXPECT_EQ(v, 123);
  EXPECT_DOUBLE_EQ(v / g->app_packet.value_factor(), 1.23);
  GRget_value(g, 1, 1, &v, &gs);
  // -123.9 becomes -123; rounding down would give -124.
  EXPECT_EQ(v, -123);
  GRget_value(g, 0, 0, &v, &gs);
  EXPECT_EQ(v, 0);
  GRget_value(g, 0, 1, &v, &gs);
  EXPECT_EQ(v, 0);
  GRfree(g, nullptr);
}

TEST_F(XyzTest, ValueFactorFitsThe32BitCells) {
  struct Case {
    double z;
    int precision;
    int factor;  // 0: refused
  };
  // The precision asked for is an upper limit. 2147.49 x 1000000 = 2147490000 exceeds the 32-bit
  // maximum 2147483647, so the factor drops to 100000, while 2147.48 gives 2147480000 and keeps
  // it. 3e9 does not fit even at factor 1 and is refused; a negative precision ends at factor 1.
  for (const Case& k : std::vector<Case>{{2147.49, 6, 100000}, {2147.484, 6, 100000}, {2147.48, 6, 1000000},
                                         {-5000, 6, 100000}, {3e9, 6, 0}, {1e12, 0, 0}, {12.5, 12, 100000000},
                                         {7, -3, 1}}) {
    const std::string text = "0 0 1\n1 0 " + std::to_string(k.z) + "\n0 1 2\n1 1 3\n";
    int st = 0;
    GridHeader* g = read(text, k.precision, &st);
    if (k.factor == 0) {
      EXPECT_EQ(st, 28034) << k.z;
      EXPECT_EQ(g, nullptr);
      continue;
    }
    ASSERT_EQ(st, 28433) << k.z;
    EXPECT_EQ(g->app_packet.value_factor(), k.factor) << k.z;
    double v = 0;
    int32_t gs = 0;
    // The tested value is on the second line, and y ascends, so it lies in row 1, column 1.
    GRget_value(g, 1, 1, &v, &gs);
    EXPECT_EQ(gs, kGrSuccess);
    // std::to_string writes six decimals, so the expectation starts from the text the reader saw.
    EXPECT_EQ(v, std::trunc(std::stod(std::to_string(k.z)) * k.factor)) << k.z;
    GRfree(g, nullptr);
  }
}

TEST_F(XyzTest, RefusedFiles) {
  // The 300 ones make a finite double of about 1.1e299, far beyond a 32-bit cell at any factor
  // from 1 up.
  const std::string long_line = "0 0 " + std::string(300, '1') + "\n1 0 2\n0 1 3\n1 1 4\n";
  for (const std::string& text :
       {std::string("10 20 1\n12 20 2\n14 20 3\n"),              // one row: y never changes
        std::string("10 20 1\n10 16 2\n10 12 3\n"),              // one column: x never changes
        std::string("10 20 1\n12 16 2\n14 20 3\n10 16 4\n"),     // first two points differ in x and y
        std::string("10 20 1\n10 20 2\n12 20 3\n12 20 4\n"),     // first two points coincide
        std::string("10 20 1\n"),                                // one point
        std::string(""),                                         // empty
        std::string("10 20 1\n12 20 2\n10 16 3\n12 16\n"),       // a line without three numbers
        std::string("10 20 1\n12 20 2\n10 16 3\n12 16 4\n\n"),   // trailing blank line
        std::string("10 20 1\n12 20 2\n10 16 3\n12 16 4\n10 12 5\n"),  // group cut short
        std::string("10 20 1\n12 20 nan\n10 16 3\n12 16 4\n"),   // not a finite number
        long_line}) {
    int st = 0;
    GridHeader* g = read(text, 2, &st);
    EXPECT_EQ(st, 28034) << text.substr(0, 60);
    EXPECT_EQ(g, nullptr);
  }
  int st = 0;
  GridHeader* g = nullptr;
  VMread_xyz_grid(file("missing.xyz").c_str(), 2, &g, &st);
  EXPECT_EQ(st, 28034);
}

TEST_F(XyzTest, CarriageReturnsAndNoFinalLineEnd) {
  int st = 0;
  // Precision 0 keeps factor 1, and the maximum of 4 can only come from the unterminated last
  // line.
  GridHeader* g = read("0 0 1\r\n1 0 2\r\n0 -1 3\r\n1 -1 4", 0, &st);
  ASSERT_EQ(st, 28433);
  EXPECT_EQ(g->rows, 2);
  EXPECT_EQ(g->maximum, 4);
  GRfree(g, nullptr);
}

TEST_F(XyzTest, ProbesOnGridFilesAndXyzFiles) {
  const std::string xyz = write_text("p.xyz", kRowsDown);
  GridHeader* flat = flat_grid(40, 3, 3);
  const std::string trv = write_grid(flat, "flat.trv");
  GridHeader* holes = flat_grid(40, 3, 3);
  int32_t gs = 0;
  // The lowest 32-bit integer marks a cell as void. The middle expected below stays 40, so a void
  // must not count as a value.
  GRput_value(holes, 2, 2, -2147483648.0, &gs);
  GRminmax(holes, &gs);
  const std::string void_trv = write_grid(holes, "holes.trv");
  // The explicit length covers three control bytes and seven letters.
  const std::string junk = write_text("junk.bin", std::string("\x01\x02\x03garbage", 10));
  struct Case {
    std::string path;
    int status;
    double middle;
    int voids;
  };
  for (const Case& k : std::vector<Case>{{xyz, 28433, 4.0, 0},
                                         {trv, 28433, 40.0, 0},
                                         {void_trv, 28433, 40.0, 1},
                                         {junk, 28045, 0.0, 0},
                                         {file("none"), 28045, 0.0, 0}}) {
    // Starting at -1 shows that the probes write 0 to their outputs on failure too, instead of
    // leaving them alone.
    double z = -1;
    int st = 0;
    VMgrid_file_mid_level(k.path.c_str(), 2, &z, &st);
    EXPECT_EQ(st, k.status) << k.path;
    EXPECT_NEAR(z, k.middle, 1e-6) << k.path;
    int flag = -1;
    VMgrid_has_voids(k.path.c_str(), 2, &flag, &st);
    EXPECT_EQ(st, k.status) << k.path;
    EXPECT_EQ(flag, k.voids) << k.path;
  }
  GRfree(flat, nullptr);
  GRfree(holes, nullptr);
}

TEST_F(XyzTest, LayerGridsFromBothKindsOfFile) {
  // Two rows by five columns, unequal so that swapped dimensions would show.
  GridHeader* g = flat_grid(3, 2, 5);
  const std::string trv = write_grid(g, "g.trv");
  GRfree(g, nullptr);
  GridHeader* back = nullptr;
  ASSERT_EQ(VMread_layer_grid(trv.c_str(), 2, &back), 28433);
  EXPECT_EQ(back->rows, 2);
  EXPECT_EQ(back->columns, 5);
  GRfree(back, nullptr);
  ASSERT_EQ(VMread_layer_grid(write_text("k.xyz", kColumns).c_str(), 2, &back), 28433);
  EXPECT_EQ(back->columns, 3);
  GRfree(back, nullptr);
  // An empty path gets the same status as an unusable file in the probes, not the text reader's
  // 28034.
  EXPECT_EQ(VMread_layer_grid("", 2, &back), 28045);
  EXPECT_EQ(back, nullptr);
}

}  // namespace
