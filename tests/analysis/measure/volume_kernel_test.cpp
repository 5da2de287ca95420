// The threshold volume kernel: its case table against the splits (the
// known rows, the row-length histogram, positive orientation), closed
// forms (unit cells of both parities, one corner in, complementary sides,
// plane cuts of a box, constant weights), the sphere's convergence, a
// mirrored grid and the abort flag.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "analysis/measure/volume_kernel.h"
#include "tests/analysis/measure/measure_fixture.h"

namespace {

using namespace measure_test;

// Unit-cube positions of the 26 points of a cell of the parity.
void unit_point(int parity, int p, double out[3]) {
  static const int pos[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  static const int edges[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                                   {7, 6}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  if (p < 8) {
    for (int a = 0; a < 3; ++a) out[a] = pos[p][a];
    return;
  }
  int c0, c1;
  if (p < 20) c0 = edges[p - 8][0], c1 = edges[p - 8][1];
  else c0 = TetraPointTable[parity][p - 20][0], c1 = TetraPointTable[parity][p - 20][1];
  for (int a = 0; a < 3; ++a) out[a] = 0.5 * (pos[c0][a] + pos[c1][a]);
}

double unit_det(int parity, const std::uint8_t* t) {
  double p[4][3];
  for (int v = 0; v < 4; ++v) unit_point(parity, t[v], p[v]);
  double d[3][3];
  for (int r = 0; r < 3; ++r)
    for (int a = 0; a < 3; ++a) d[r][a] = p[r + 1][a] - p[0][a];
  return d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) - d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
         d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
}

std::vector<std::array<int, 4>> row_of(int parity, int cs) {
  std::vector<std::array<int, 4>> out;
  const TetraCase& r = TetraCaseTable[parity * 256 + cs];
  for (int t = 0; t < r.length; t += 4) out.push_back({r.points[t], r.points[t + 1], r.points[t + 2], r.points[t + 3]});
  return out;
}

class VolumeKernelTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_abortRequested = 0;
  }
  void TearDown() override {
    g_abortRequested = 0;
    ModelTest::TearDown();
  }
  static double volume_of(const StructuredGrid* g, const Field* f, double threshold, int side,
                          const Field* weight = nullptr, double* weighted = nullptr, const IndexBlock* block = nullptr) {
    double v = -1, w = -1;
    ComputeIsosurfaceVolume(g, f, weight, block ? *block : whole(g), threshold, side, &v, &w);
    if (weighted) *weighted = w;
    return v;
  }
};

}  // namespace

TEST_F(VolumeKernelTest, TheKnownRowsOfTheCornerCase) {
  using Row = std::vector<std::array<int, 4>>;
  EXPECT_EQ(row_of(0, 0x80), (Row{{0, 11, 16, 8}}));
  // Parity 1: c0 is a corner of the central tetrahedron, four are cut. The
  // tetrahedra may start elsewhere; compare each as its point set with its
  // orientation checked separately.
  auto as_sets = [](Row r) {
    std::multiset<std::array<int, 4>> s;
    for (auto t : r) {
      std::sort(t.begin(), t.end());
      s.insert(t);
    }
    return s;
  };
  EXPECT_EQ(as_sets(row_of(1, 0x80)), as_sets(Row{{0, 24, 23, 20}, {0, 11, 23, 24}, {0, 24, 20, 8}, {0, 16, 20, 23}}));
  EXPECT_TRUE(row_of(0, 0).empty());
  EXPECT_TRUE(row_of(1, 0).empty());
  EXPECT_EQ(row_of(0, 255).size(), 5u);
  EXPECT_EQ(row_of(1, 255).size(), 5u);
}

TEST_F(VolumeKernelTest, TheRowLengthHistogramOverAllRows) {
  std::map<int, int> rows_with;
  for (int r = 0; r < 512; ++r) {
    ASSERT_EQ(TetraCaseTable[r].length % 4, 0) << r;
    ASSERT_LE(TetraCaseTable[r].length, 60) << r;
    ++rows_with[TetraCaseTable[r].length / 4];
  }
  const std::map<int, int> expected = {{0, 2},  {1, 8},  {2, 12},  {3, 8},  {4, 10},   {5, 10},  {6, 24},
                                       {7, 32}, {8, 24}, {9, 36}, {10, 8}, {11, 64}, {13, 162}, {15, 112}};
  EXPECT_EQ(rows_with, expected);
}

TEST_F(VolumeKernelTest, EveryListedTetrahedronIsPositivelyOrientedAndRowsAddUp) {
  // With every cut at its midpoint, the in-part of case c and of its
  // complement fill the unit cube together.
  for (int parity = 0; parity < 2; ++parity)
    for (int cs = 0; cs < 256; ++cs) {
      double sum = 0;
      for (int side = 0; side < 2; ++side) {
        const TetraCase& r = TetraCaseTable[parity * 256 + (side ? 255 - cs : cs)];
        for (int t = 0; t < r.length; t += 4) {
          const double d = unit_det(parity, r.points + t);
          EXPECT_GT(d, 0.0) << "parity " << parity << " case " << cs;
          sum += d / 6.0;
        }
      }
      EXPECT_NEAR(sum, 1.0, 1e-12) << "parity " << parity << " case " << cs;
    }
}

TEST_F(VolumeKernelTest, AUnitCellIsOneInBothParitiesAndOneCornerIsAFortyEighthOrFive) {
  for (int parity = 0; parity < 2; ++parity) {
    Owned o;
    // Two cells along k: cell k = 0 has parity 0, k = 1 parity 1.
    o.grid = box_grid(3, 2, 2, 0, 2, 0, 1, 0, 1);
    Field* zero = o.add(value_field(o.grid, std::vector<double>(12, 0.0)));
    const std::uint32_t k = static_cast<std::uint32_t>(parity);
    IndexBlock cell{0, 1, 0, 1, k, k + 1};  // i0, i1, j0, j1, k0, k1
    EXPECT_NEAR(volume_of(o.grid, zero, -1.0, 0, nullptr, nullptr, &cell), 1.0, 1e-12) << parity;
    EXPECT_NEAR(volume_of(o.grid, zero, -1.0, 0xFF, nullptr, nullptr, &cell), 0.0, 1e-12) << parity;
    // c0 (node (0, 0, parity)) alone at 1.
    std::vector<double> v(12, 0.0);
    v[parity] = 1.0;
    Field* corner = o.add(value_field(o.grid, v));
    const double expect = parity == 0 ? 1.0 / 48.0 : 5.0 / 48.0;
    EXPECT_NEAR(volume_of(o.grid, corner, 0.5, 0, nullptr, nullptr, &cell), expect, 1e-9) << parity;
    EXPECT_NEAR(volume_of(o.grid, corner, 0.5, 0xFF, nullptr, nullptr, &cell), 1.0 - expect, 1e-9) << parity;
  }
}

TEST_F(VolumeKernelTest, ALinearFieldGivesTheExactVolumeOfTheBoxCutByThePlane) {
  Owned o;
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);  // unit cells, volume 60
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  EXPECT_NEAR(volume_of(o.grid, z, 2.5, 0), 12.0 * 2.5, 1e-9);
  EXPECT_NEAR(volume_of(o.grid, z, 2.5, 0xFF), 12.0 * 2.5, 1e-9);
  // x + y + z > 6 inside [0,3]x[0,4]x[0,5]: the box minus the part below.
  Field* s = o.add(function_field(o.grid, [](double x, double y, double z) { return x + y + z; }));
  // Volume where x + y + z <= 6 by inclusion-exclusion over the corner
  // simplices (t^3 / 6 for each corner past which the plane passes).
  auto below = [](double t) {
    auto c = [](double u) { return u > 0 ? u * u * u / 6.0 : 0.0; };
    return c(t) - c(t - 3) - c(t - 4) - c(t - 5) + c(t - 7) + c(t - 8) + c(t - 9) - c(t - 12);
  };
  for (double t : {1.5, 6.0, 7.25, 10.0}) {
    const double lo = volume_of(o.grid, s, t, 0xFF), hi = volume_of(o.grid, s, t, 0);
    EXPECT_NEAR(lo, below(t), 1e-9 * 60) << t;
    EXPECT_NEAR(hi, 60.0 - below(t), 1e-9 * 60) << t;
    EXPECT_NEAR(lo + hi, 60.0, 1e-9) << t;
  }
}

TEST_F(VolumeKernelTest, AConstantWeightGivesItsMultipleAndALinearWeightItsIntegral) {
  Owned o;
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  Field* c = o.add(value_field(o.grid, std::vector<double>(o.grid->node_count, 2.5)));
  Field* x = o.add(function_field(o.grid, [](double x, double, double) { return x; }));
  double weighted = 0;
  const double v = volume_of(o.grid, z, 1.75, 0, c, &weighted);
  EXPECT_NEAR(v, 12.0 * 3.25, 1e-9);
  EXPECT_NEAR(weighted, 2.5 * v, 1e-9);
  // The integral of x over [0,3]x[0,4]x[1.75,5] is 4.5 * 4 * 3.25.
  volume_of(o.grid, z, 1.75, 0, x, &weighted);
  EXPECT_NEAR(weighted, 4.5 * 4 * 3.25, 1e-6);
  // Without a weight the weighted result is 0.
  volume_of(o.grid, z, 1.75, 0, nullptr, &weighted);
  EXPECT_EQ(weighted, 0.0);
}

TEST_F(VolumeKernelTest, TheGridMatrixScalesAndAMirroredGridMeasuresPositive) {
  Owned o;
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  o.grid->matrix[0] = 2, o.grid->matrix[5] = -3, o.grid->matrix[10] = 0.5;
  EXPECT_NEAR(volume_of(o.grid, z, 2.5, 0), 30.0 * 3.0, 1e-9);
  // z falling with i: the mirrored orientation. The magnitude is reported.
  Owned m;
  m.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 5, 0);
  Field* mz = m.add(function_field(m.grid, [](double, double, double z) { return z; }));
  Field* two = m.add(value_field(m.grid, std::vector<double>(m.grid->node_count, 2.0)));
  double weighted = 0;
  const double v = volume_of(m.grid, mz, 1.5, 0xFF, two, &weighted);
  EXPECT_NEAR(v, 12.0 * 1.5, 1e-9);
  EXPECT_NEAR(weighted, 2.0 * v, 1e-9);
}

TEST_F(VolumeKernelTest, TheSphereConverges) {
  const double r = 0.7, exact = 4.0 * M_PI * r * r * r / 3.0;
  double errors[3];
  const unsigned sizes[3] = {32, 64, 128};
  for (int s = 0; s < 3; ++s) {
    Owned o;
    o.grid = box_grid(sizes[s], sizes[s], sizes[s], -1, 1, -1, 1, -1, 1);
    Field* f = o.add(function_field(o.grid, [](double x, double y, double z) { return x * x + y * y + z * z; }));
    errors[s] = std::fabs(volume_of(o.grid, f, r * r, 0xFF) - exact);
  }
  EXPECT_LT(errors[0] / exact, 1e-2);
  EXPECT_GT(errors[0] / errors[1], 3.0) << errors[0] << " " << errors[1];
  EXPECT_GT(errors[1] / errors[2], 3.0) << errors[1] << " " << errors[2];
}

TEST_F(VolumeKernelTest, EmptyBlocksAndTheAbortFlagGiveZero) {
  Owned o;
  o.grid = box_grid(4, 5, 6, 0, 3, 0, 4, 0, 5);
  Field* z = o.add(function_field(o.grid, [](double, double, double z) { return z; }));
  IndexBlock empty{1, 1, 0, 4, 0, 5};
  EXPECT_EQ(volume_of(o.grid, z, 2.5, 0, nullptr, nullptr, &empty), 0.0);
  g_abortRequested = 1;
  double weighted = 3;
  EXPECT_EQ(volume_of(o.grid, z, 2.5, 0, z, &weighted), 0.0);
  EXPECT_EQ(weighted, 0.0);
}
