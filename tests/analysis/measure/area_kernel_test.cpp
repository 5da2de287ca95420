// The isosurface area kernel: its case table against the rules and the
// known rows, closed forms (one cut corner, plane sections, scaling by the
// grid matrix and the unit factors), the sphere's convergence, and the
// abort flag and symbolic weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "analysis/measure/area_kernel.h"
#include "analysis/measure/report_text.h"
#include "analysis/measure/volume_kernel.h"
#include "display/structured/isopara.h"
#include "tests/analysis/measure/measure_fixture.h"

namespace {

using namespace measure_test;
using Triangle = std::array<int, 3>;

// A triangle turned to start at its smallest edge (the winding kept).
Triangle rotated(Triangle t) {
  std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  return t;
}

std::vector<Triangle> triangles_of(int cs) {
  std::vector<Triangle> out;
  const AreaCase& row = AreaCaseTable[cs];
  for (int t = 0; t < row.count; ++t)
    out.push_back(rotated({row.edges[3 * t], row.edges[3 * t + 1], row.edges[3 * t + 2]}));
  std::sort(out.begin(), out.end());
  return out;
}

class AreaKernelTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_abortRequested = 0;
  }
  void TearDown() override {
    g_abortRequested = 0;
    ModelTest::TearDown();
  }
  static double area_of(const StructuredGrid* g, const Field* f, double threshold, double xy = 1.0, double z = 1.0,
                        const Field* weight = nullptr, double* weighted = nullptr) {
    double area = 0, w = 0;
    ComputeIsosurfaceArea(weight ? 1 : 0, g, f, weight, whole(g), threshold, xy, z, &area, &w);
    if (weighted) *weighted = w;
    return area;
  }
};

}  // namespace

TEST_F(AreaKernelTest, TheEdgeNumberingIsTheDrawingsOne) {
  for (int e = 0; e < 12; ++e) {
    EXPECT_EQ(CubeEdgeTable[0][e], g_cubeEdgeCorners[0][e]);
    EXPECT_EQ(CubeEdgeTable[1][e], g_cubeEdgeCorners[1][e]);
  }
  const int expected[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                               {7, 6}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int e = 0; e < 12; ++e) {
    EXPECT_EQ(CubeEdgeTable[0][e], expected[e][0]) << e;
    EXPECT_EQ(CubeEdgeTable[1][e], expected[e][1]) << e;
  }
}

TEST_F(AreaKernelTest, TheTableHoldsEightHundredTwentyTrianglesInTheKnownRowCounts) {
  std::map<int, int> rows_with;
  int total = 0;
  for (int cs = 0; cs < 256; ++cs) {
    ++rows_with[AreaCaseTable[cs].count];
    total += AreaCaseTable[cs].count;
  }
  EXPECT_EQ(total, 820);
  const std::map<int, int> expected = {{0, 2}, {1, 16}, {2, 50}, {3, 80}, {4, 76}, {5, 32}};
  EXPECT_EQ(rows_with, expected);
}

TEST_F(AreaKernelTest, MasksListTheCutEdgesAndComplementRowsShareThem) {
  for (int cs = 0; cs < 256; ++cs) {
    std::uint32_t mask = 0;
    for (int e = 0; e < 12; ++e) {
      const bool a = (cs >> (7 - CubeEdgeTable[0][e])) & 1, b = (cs >> (7 - CubeEdgeTable[1][e])) & 1;
      if (a != b) mask |= 1u << e;
    }
    EXPECT_EQ(AreaCaseTable[cs].edge_mask(), mask) << cs;
    EXPECT_EQ(AreaCaseTable[cs].edge_mask(), AreaCaseTable[255 - cs].edge_mask()) << cs;
    // Every triangle uses cut edges only; the unused triples are zero.
    const AreaCase& row = AreaCaseTable[cs];
    for (int t = 0; t < 15; ++t) {
      if (t < 3 * row.count) EXPECT_TRUE(mask & (1u << row.edges[t])) << cs;
      else EXPECT_EQ(row.edges[t], 0) << cs;
    }
  }
  EXPECT_EQ(AreaCaseTable[0].count, 0);
  EXPECT_EQ(AreaCaseTable[255].count, 0);
}

TEST_F(AreaKernelTest, TheNineKnownRows) {
  const struct {
    int cs;
    std::uint32_t mask;
    std::vector<Triangle> triangles;
  } rows[] = {
      {1, 0x8C0, {{11, 7, 6}}},
      {3, 0xCA0, {{11, 7, 5}, {11, 5, 10}}},
      {5, 0xAF0, {{6, 11, 7}, {5, 4, 9}}},
      {7, 0xE90, {{4, 9, 7}, {7, 9, 11}, {9, 10, 11}}},
      {15, 0xF00, {{9, 10, 8}, {8, 10, 11}}},
      {128, 0x109, {{8, 3, 0}}},
      {224, 0x70C, {{2, 10, 3}, {3, 10, 8}, {10, 9, 8}}},
      {240, 0xF00, {{8, 11, 9}, {9, 11, 10}}},
      {254, 0x8C0, {{11, 6, 7}}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(AreaCaseTable[r.cs].edge_mask(), r.mask) << r.cs;
    std::vector<Triangle> expected;
    for (const Triangle& t : r.triangles) expected.push_back(rotated(t));
    std::sort(expected.begin(), expected.end());
    // The same triangles with the same winding (each may start elsewhere).
    EXPECT_EQ(triangles_of(r.cs), expected) << "case " << r.cs;
  }
}

TEST_F(AreaKernelTest, EveryRowMeasuresTheTrianglesTheDrawingDraws) {
  // The drawing's row unfolded (strips alternate their winding), against the
  // measured row: the same triangles with the same winding in all 256 cases,
  // so a non-planar polygon is split along the same diagonals for both.
  int differing = 0;
  for (int cs = 0; cs < 256; ++cs) {
    const CubeCase& c = g_cubeCaseTable[cs];
    std::vector<Triangle> drawn;
    int at = 0;
    for (int g = 0; g < 2; ++g) {
      const int kind = c.group[g][0], count = c.group[g][1];
      if (kind == 1) {
        for (int m = 0; m + 2 < count; ++m)
          drawn.push_back(rotated(m % 2 == 0 ? Triangle{c.edges[at + m], c.edges[at + m + 1], c.edges[at + m + 2]}
                                             : Triangle{c.edges[at + m + 1], c.edges[at + m], c.edges[at + m + 2]}));
        at += count;
      } else if (kind == 2) {
        for (int t = 0; t < count; ++t, at += 3) drawn.push_back(rotated({c.edges[at], c.edges[at + 1], c.edges[at + 2]}));
      }
    }
    std::sort(drawn.begin(), drawn.end());
    if (drawn != triangles_of(cs)) ++differing;
    EXPECT_EQ(drawn, triangles_of(cs)) << "case " << cs;
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(AreaKernelTest, CellsWithANonFiniteCornerAreLeftOutAndCounted) {
  // 4 x 4 x 4 unit cells, field x, threshold 1.5: the plane crosses the 16
  // cells of the second column (area 16), 24 of the 64 lie at or below it.
  // A bad node at x = 1 (i = j = 2) touches 8 cells, 4 of them cut and half
  // below, 4 wholly below: area 12, volume 24 - 4 - 2 = 18.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::size_t bad_node = (2 * 5 + 2) * 5 + 1;
  struct Case {
    const char* name;
    double bad_value;  // at bad_node; 0 for none
    bool all_nan;
    double area, volume;
    long long left_out;
  } cases[] = {
      {"finite", 0.0, false, 16.0, 24.0, 0},
      {"one NaN node", nan, false, 12.0, 18.0, 8},
      {"one infinite node", inf, false, 12.0, 18.0, 8},
      {"all NaN", 0.0, true, 0.0, 0.0, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Owned o;
    o.grid = box_grid(5, 5, 5, 0, 4, 0, 4, 0, 4);
    Field* f = o.add(function_field(o.grid, [&](double x, double, double) { return c.all_nan ? nan : x; }));
    if (c.bad_value != 0.0) f->set_value(f, bad_node, c.bad_value);
    double area = -1, weighted = 0, volume = -1, vweighted = 0;
    long long area_left = -1, volume_left = -1;
    ComputeIsosurfaceArea(0, o.grid, f, nullptr, whole(o.grid), 1.5, 1, 1, &(area = 0), &weighted, &area_left);
    ComputeIsosurfaceVolume(o.grid, f, nullptr, whole(o.grid), 1.5, 0xFF, &volume, &vweighted, &volume_left);
    EXPECT_NEAR(area, c.area, 1e-5);
    EXPECT_NEAR(volume, c.volume, 1e-5);
    EXPECT_EQ(area_left, c.left_out);
    EXPECT_EQ(volume_left, c.left_out);
  }
  EXPECT_EQ(LeftOutCellsLine(0), "");
  EXPECT_EQ(LeftOutCellsLine(8), "      8 cells left out: a corner value is not a number\n");
}

// The same values measured on a grid whose rows of nodes are long (37
// nodes along x, classified many at a time) and, mirrored, on one whose
// rows are short (5 nodes along x, the long axis along z): the same cells
// left out and the same area, but for the cases whose split into triangles
// the mirroring changes (a few parts in ten thousand here), with values on
// either side of a threshold that no float holds and values that are not
// finite numbers.
TEST_F(AreaKernelTest, LongAndShortRowsClassifyAlike) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double threshold = 2.1;
  const float below = 2.1f;  // the float nearest 2.1 lies under it
  const float above = std::nextafter(below, 3.0f);
  ASSERT_LT(double(below), threshold);
  ASSERT_GT(double(above), threshold);
  // Value at (a, b, c): a along the long axis.
  auto value = [&](int a, int b, int c) -> double {
    if (b == 4 && c == 1 && a == 7) return below;
    if (b == 4 && c == 2 && a == 8) return above;
    if (b == 4 && c == 3 && a == 20) return nan;
    if (b == 4 && c == 0 && a == 29) return inf;
    if (b == 1 && c == 4 && a == 34) return -inf;
    return 0.3 * a + 0.05 * b - 0.02 * c - 0.01 * ((a * 7 + b * 3 + c) % 5) + (a > 24 ? 2.0 - 0.15 * (a - 24) : 0.0);
  };
  const int n = 37, m = 5;
  Owned longer, shorter;
  longer.grid = box_grid(n, m, m, 0, float(n - 1), 0, float(m - 1), 0, float(m - 1));
  shorter.grid = box_grid(m, m, n, 0, float(m - 1), 0, float(m - 1), 0, float(n - 1));
  std::vector<double> long_values, short_values;
  for (int c = 0; c < m; ++c)
    for (int b = 0; b < m; ++b)
      for (int a = 0; a < n; ++a) long_values.push_back(value(a, b, c));
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < m; ++b)
      for (int c = 0; c < m; ++c) short_values.push_back(value(a, b, c));
  const Field* fl = longer.add(value_field(longer.grid, long_values));
  const Field* fs = shorter.add(value_field(shorter.grid, short_values));
  double area_long = 0, area_short = 0, w = 0;
  long long left_long = -1, left_short = -1;
  ComputeIsosurfaceArea(0, longer.grid, fl, nullptr, whole(longer.grid), threshold, 1, 1, &area_long, &w, &left_long);
  ComputeIsosurfaceArea(0, shorter.grid, fs, nullptr, whole(shorter.grid), threshold, 1, 1, &area_short, &w,
                        &left_short);
  EXPECT_GT(area_long, 1.0);
  EXPECT_NEAR(area_long, area_short, 1e-3 * area_long);
  EXPECT_EQ(left_long, left_short);
  EXPECT_GT(left_long, 0);
}

TEST_F(AreaKernelTest, OneCornerAboveCutsTheMidpointTriangle) {
  Owned o;
  o.grid = box_grid(2, 2, 2, 0, 1, 0, 1, 0, 1);
  // c0 is node (0, 0, 0): value 1, all others 0.
  Field* f = o.add(value_field(o.grid, {1, 0, 0, 0, 0, 0, 0, 0}));
  Field* four = o.add(value_field(o.grid, std::vector<double>(8, 4.0)));
  double weighted = 0;
  const double area = area_of(o.grid, f, 0.5, 1, 1, four, &weighted);
  EXPECT_NEAR(area, std::sqrt(3.0) / 8.0, 1e-7);
  EXPECT_NEAR(weighted, 4.0 * area, 1e-7);
  // A node equal to the threshold counts as not above: at threshold 1 no
  // corner is above; at threshold 0 the cut points (t = 1) lie on c0's
  // three neighbours.
  EXPECT_EQ(area_of(o.grid, f, 1.0), 0.0);
  EXPECT_NEAR(area_of(o.grid, f, 0.0), std::sqrt(3.0) / 2.0, 1e-7);
}

TEST_F(AreaKernelTest, ALinearFieldMeasuresThePlaneSectionOfTheBlock) {
  Owned o;
  // 4 x 5 x 6 nodes with unit spacing: x 0..3, y 0..4, z 0..5.
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  EXPECT_NEAR(area_of(o.grid, z, 2.5), 12.0, 1e-9);
  // x + z = 3 is tilted by 45 degrees about y: sqrt(2) times its projection
  // on the x-y plane (x from 0 to 3, y from 0 to 4).
  Field* xz = o.add(function_field(o.grid, [](double x, double, double z) { return x + z; }));
  EXPECT_NEAR(area_of(o.grid, xz, 3.0), std::sqrt(2.0) * 12.0, 1e-5);
  Field* f = o.add(function_field(o.grid, [](double x, double y, double) { return 2 * x + y; }));
  // 2x + y = 3 runs from (0, 3) to (1.5, 0) across all six z units.
  EXPECT_NEAR(area_of(o.grid, f, 3.0), std::hypot(1.5, 3.0) * 5.0, 1e-5);
  // Entirely above or below, or everywhere equal: nothing.
  EXPECT_EQ(area_of(o.grid, z, -1.0), 0.0);
  EXPECT_EQ(area_of(o.grid, z, 9.0), 0.0);
}

TEST_F(AreaKernelTest, TheGridMatrixAndTheUnitFactorsScaleTheArea) {
  Owned o;
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  Field* x = o.add(function_field(o.grid, [](double x, double, double) { return x; }));
  // The z plane spans x and y: factors xy^2; the x plane spans y and z.
  EXPECT_NEAR(area_of(o.grid, z, 2.5, 2.0, 7.0), 12.0 * 4.0, 1e-9);
  EXPECT_NEAR(area_of(o.grid, x, 1.5, 2.0, 7.0), 20.0 * 2.0 * 7.0, 1e-9);
  // A scaling matrix: the z plane grows by sx * sy.
  o.grid->matrix[0] = 2, o.grid->matrix[5] = 3, o.grid->matrix[10] = 4;
  o.grid->matrix[3] = 100, o.grid->matrix[7] = -5;  // the translation plays no part
  EXPECT_NEAR(area_of(o.grid, z, 2.5), 12.0 * 6.0, 1e-9);
  EXPECT_NEAR(area_of(o.grid, x, 1.5), 20.0 * 12.0, 1e-9);
  // A rotation keeps areas; the factors apply before the matrix.
  const double c = std::cos(0.3), s = std::sin(0.3);
  float rot[16] = {float(c), float(-s), 0, 0, float(s), float(c), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(rot, rot + 16, o.grid->matrix);
  EXPECT_NEAR(area_of(o.grid, z, 2.5), 12.0, 1e-5);
  EXPECT_NEAR(area_of(o.grid, z, 2.5, 0.5, 1.0), 3.0, 1e-5);
}

TEST_F(AreaKernelTest, ASubBlockMeasuresOnlyItsCells) {
  Owned o;
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  double area = 0, w = 0;
  // Cells i 2 (z 2..3), j 0..2 (y 0..3), k 1..2 (x 1..3).
  IndexBlock b{2, 3, 0, 3, 1, 3};
  ComputeIsosurfaceArea(0, o.grid, z, nullptr, b, 2.5, 1, 1, &area, &w);
  EXPECT_NEAR(area, 2.0 * 3.0, 1e-9);
  // An empty range on any axis measures nothing; a block beyond the grid
  // is clamped to it.
  area = 0;
  ComputeIsosurfaceArea(0, o.grid, z, nullptr, IndexBlock{2, 3, 0, 3, 2, 2}, 2.5, 1, 1, &area, &w);
  EXPECT_EQ(area, 0.0);
  ComputeIsosurfaceArea(0, o.grid, z, nullptr, IndexBlock{0, 99, 0, 99, 0, 99}, 2.5, 1, 1, &area, &w);
  EXPECT_NEAR(area, 12.0, 1e-9);
}

TEST_F(AreaKernelTest, TheSphereConvergesAtSecondOrder) {
  const double r = 0.7, exact = 4 * M_PI * r * r;
  double errors[3];
  const unsigned sizes[3] = {32, 64, 128};
  for (int s = 0; s < 3; ++s) {
    Owned o;
    o.grid = box_grid(sizes[s], sizes[s], sizes[s], -1, 1, -1, 1, -1, 1);
    Field* f = o.add(function_field(o.grid, [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }));
    errors[s] = std::fabs(area_of(o.grid, f, r) - exact);
  }
  EXPECT_LT(errors[0] / exact, 1e-2);
  EXPECT_GT(errors[0] / errors[1], 3.0) << errors[0] << " " << errors[1];
  EXPECT_GT(errors[1] / errors[2], 3.0) << errors[1] << " " << errors[2];
}

TEST_F(AreaKernelTest, TheAbortFlagGivesZero) {
  Owned o;
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  double area = 5, weighted = 7;
  g_abortRequested = 1;
  ComputeIsosurfaceArea(1, o.grid, z, z, whole(o.grid), 2.5, 1, 1, &area, &weighted);
  EXPECT_EQ(area, 0.0);
  EXPECT_EQ(weighted, 0.0);
  // Without a weighted integral being formed, the weighted result stays.
  area = 5, weighted = 7;
  ComputeIsosurfaceArea(0, o.grid, z, z, whole(o.grid), 2.5, 1, 1, &area, &weighted);
  EXPECT_EQ(area, 0.0);
  EXPECT_EQ(weighted, 7.0);
}

TEST_F(AreaKernelTest, ASymbolicWeightLeavesTheWeightedResultAndAWeightIsIntegrated) {
  Owned o;
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  Field* y = o.add(function_field(o.grid, [](double, double y, double) { return y; }));
  double area = 0, weighted = 0;
  ComputeIsosurfaceArea(1, o.grid, z, y, whole(o.grid), 2.5, 1, 1, &area, &weighted);
  EXPECT_NEAR(area, 12.0, 1e-9);
  EXPECT_NEAR(weighted, 3.0 * 8.0, 1e-6);  // integral of y over [0,3] x [0,4]
  y->flags |= kFieldSymbol;
  area = 0, weighted = 0.25;
  ComputeIsosurfaceArea(1, o.grid, z, y, whole(o.grid), 2.5, 1, 1, &area, &weighted);
  EXPECT_NEAR(area, 12.0, 1e-9);
  EXPECT_EQ(weighted, 0.25);
  // The results are added to what the caller holds.
  area = 1.0;
  ComputeIsosurfaceArea(0, o.grid, z, nullptr, whole(o.grid), 2.5, 1, 1, &area, &weighted);
  EXPECT_NEAR(area, 13.0, 1e-9);
}

TEST_F(AreaKernelTest, FieldsThatDoNotCoverTheGridAreNotRead) {
  Owned o;
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  Field* small = nullptr;
  ASSERT_EQ(VMcreate_field(&small, o.grid, 0, kNumberFloat32, 1, 10), kStatusSuccess);
  o.add(small);
  double area = 0, weighted = 0;
  ComputeIsosurfaceArea(1, o.grid, small, nullptr, whole(o.grid), 0.5, 1, 1, &area, &weighted);
  EXPECT_EQ(area, 0.0);
  ComputeIsosurfaceArea(1, o.grid, z, small, whole(o.grid), 2.5, 1, 1, &area, &weighted);
  EXPECT_NEAR(area, 12.0, 1e-9);
  EXPECT_EQ(weighted, 0.0);
}
