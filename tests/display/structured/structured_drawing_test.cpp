// Structured-grid drawing through the capture path, headless: isosurfaces,
// value bands, plane slices, envelopes, blocks and cut-away blocks, checked
// against closed forms; the check worker's row skipping against drawing
// every row; and the failures of the worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "capture_fixture.h"
#include "platform/hooks/hooks.h"
#include "platform/hooks/posted.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"

using namespace capture_test;

namespace {

constexpr double kPi = 3.14159265358979323846;

class Structured : public ::testing::Test {
 protected:
  void SetUp() override {
    g_drawColorMode = 1;
    g_drawNormals = 0;
    g_drawValueColors = 0;
    g_drawTransparency = 0;
    g_drawShader = nullptr;
    g_abortRequested.store(0);
    quandor::hooks::headless().boxes.clear();
    quandor::display::testing::set_row_skipping(true);
  }
  void TearDown() override {
    quandor::display::testing::fail_sync_after(0);
    quandor::display::testing::fail_next_thread_start(0);
    quandor::display::testing::set_row_skipping(true);
    if (shader) FreeShader(shader);
    g_drawShader = nullptr;
    g_graphicsCaching = 0;
  }
  // A shader with levels 0, 0.1, ..., 1 in smooth colouring.
  void use_shader(int mode) {
    ASSERT_EQ(DuplicateShader(&shader, nullptr), kStatusSuccess);
    ASSERT_EQ(ResizeShaderLevels(shader, 11), kStatusSuccess);
    for (int i = 0; i < 11; ++i) {
      shader->level[i] = 0.1f * float(i);
      shader->color[i][0] = 0.05f * float(i);
      shader->color[i][1] = 0.5f;
      shader->color[i][2] = 1.0f - 0.05f * float(i);
    }
    shader->flags = (shader->flags & ~std::uint32_t(kShaderModeMask)) | std::uint32_t(mode) | kShaderEdited;
    BuildShaderRamp(shader);
    g_drawShader = shader;
    g_drawColorMode = mode;
    g_drawValueColors = 1;
  }
  Shader* shader = nullptr;
};

const float kUnitBox[6] = {0, 1, 0, 1, 0, 1};
const float kCentredBox[6] = {-1, 1, -1, 1, -1, 1};

// ---- isosurfaces ----------------------------------------------------------------

TEST_F(Structured, SphereIsClosedAndItsAreaConverges) {
  const double r = 0.71;
  double previous_error = 1e9;
  for (unsigned n : {32u, 64u, 128u}) {
    GridField g(kCentredBox, n, n, n, [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); });
    const IndexBlock b = g.whole();
    auto s = record([&] { EXPECT_EQ(VMdraw_isosurface(g.grid, g.field, g.field, &b, r), kStatusSuccess); });
    int open = 0;
    EXPECT_TRUE(s.closed_and_oriented(&open)) << n << ": " << open << " open edges";
    const double exact = 4 * kPi * r * r;
    const double error = std::abs(s.total_area() - exact) / exact;
    std::printf("sphere isosurface %u^3: %zu triangles, area relative error %.3e\n", n, s.tris.size(), error);
    EXPECT_LT(error, previous_error);
    previous_error = error;
    // Facing outward: the enclosed volume is that of the ball.
    EXPECT_NEAR(s.signed_volume(), 4.0 / 3.0 * kPi * r * r * r, 0.02);
  }
  EXPECT_LT(previous_error, 2e-3);
}

TEST_F(Structured, IsosurfaceOfConstantSidesDrawsNothing) {
  for (double t : {-1.0, 5.0, 0.5}) {
    GridField g(kUnitBox, 6, 6, 6, [](double, double, double) { return 0.5; });
    const IndexBlock b = g.whole();
    auto s = record([&] { EXPECT_EQ(VMdraw_isosurface(g.grid, g.field, g.field, &b, t), kStatusSuccess); });
    EXPECT_EQ(s.tris.size(), 0u) << t;  // a node at the threshold counts as below
  }
}

TEST_F(Structured, PlanarIsosurfaceHasTheAreaOfTheBlockCut) {
  // x + 2y at 1.1 over the unit cube: a rectangle of height 1 along the
  // line from (0, 0.55) to (1, 0.05), exact under linear interpolation.
  GridField g(kUnitBox, 9, 7, 5, [](double x, double y, double) { return x + 2 * y; });
  const IndexBlock b = g.whole();
  auto s = record([&] { VMdraw_isosurface(g.grid, g.field, g.field, &b, 1.1); });
  EXPECT_NEAR(s.total_area(), std::hypot(1.0, 0.5), 1e-5);
}

TEST_F(Structured, BandColouredIsosurfaceKeepsItsArea) {
  use_shader(kShaderModeSmooth);
  GridField g(kCentredBox, 24, 24, 24, [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); });
  StructuredGrid* grid = g.grid;
  Field* colour = nullptr;
  ASSERT_EQ(VMcreate_field(&colour, grid, 0, kNumberFloat32, 1, grid->node_count), kStatusSuccess);
  VMfill_field_from_function(grid, colour, [](double x, double, double) { return 0.5 + 0.5 * x; });
  const IndexBlock b = g.whole();
  auto plain = record([&] {
    g_drawColorMode = 1;
    VMdraw_isosurface(grid, g.field, colour, &b, 0.6);
  });
  auto banded = record([&] {
    g_drawColorMode = kShaderModeSmooth;
    VMdraw_isosurface(grid, g.field, colour, &b, 0.6);
  });
  EXPECT_GT(banded.strip_count, plain.strip_count);  // triangles split at the levels
  EXPECT_NEAR(banded.total_area(), plain.total_area(), 1e-4 * plain.total_area());
  VMfree_field(colour);
}

// ---- value bands -------------------------------------------------------------------

struct BandCase {
  const char* name;
  double (*fn)(double, double, double);
  double low, high;
  double face_area;  // on the face k = 0 of the unit cube
};

TEST_F(Structured, BandAreasOfLinearFieldsEqualTheClosedForm) {
  const BandCase cases[] = {
      {"x", [](double x, double, double) { return x; }, 0.3, 0.7, 0.4},
      {"x+y", [](double x, double y, double) { return x + y; }, 0.3, 0.7, (0.49 - 0.09) / 2},
      {"x+y wide", [](double x, double y, double) { return x + y; }, 0.5, 1.5, 1 - 0.125 - 0.125},
      {"2x-y", [](double x, double y, double) { return 2 * x - y; }, -0.2, 0.9, -1},
      {"open", [](double x, double, double) { return x; }, -1e20, 1e20, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridField g(kUnitBox, 11, 9, 3, c.fn);
    const IndexBlock b = g.whole();
    auto s = record([&] {
      EXPECT_EQ(VMdraw_band_face(g.grid, g.field, g.field, &b, c.low, c.high, 0, 0, 1, 2), kStatusSuccess);
    });
    double expect = c.face_area;
    if (expect < 0) {
      // Monte Carlo-free closed form: integrate the band of 2x - y over the square.
      double sum = 0;
      const int n = 2000;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const double v = 2 * (i + 0.5) / n - (j + 0.5) / n;
          if (v > c.low && v <= c.high) sum += 1.0 / (double(n) * n);
        }
      expect = sum;
      EXPECT_NEAR(s.total_area(), expect, 2e-3);
    } else {
      EXPECT_NEAR(s.total_area(), expect, 1e-5);
    }
    // The face k = 0 faces decreasing k.
    for (const auto& t : s.tris)
      if (area(t) > 1e-9) {
        EXPECT_LT(cross(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0]))[2], 0);
      }
  }
}

TEST_F(Structured, BandFacesOfABlock) {
  // The six faces of the unit cube with the band 0.3 < x <= 0.7: the faces
  // x = 0 and x = 1 lie outside it, the four others hold a strip of 0.4.
  GridField g(kUnitBox, 6, 5, 4, [](double x, double, double) { return x; });
  const IndexBlock b = g.whole();
  const int faces[6][4] = {{0, 1, 2, 0}, {0, 2, 1, 0}, {0, 2, 0, 1}, {1, 0, 2, 1}, {0, 0, 1, 2}, {1, 1, 0, 2}};
  const unsigned* up = &b.i0;
  auto s = record([&] {
    for (const auto& f : faces) {
      const int axis = f[3];
      const int index = int(up[2 * axis + f[0]]);
      VMdraw_band_face(g.grid, g.field, g.field, &b, 0.3, 0.7, index, f[1], f[2], axis);
    }
  });
  EXPECT_NEAR(s.total_area(), 1.6, 1e-5);
}

TEST_F(Structured, BandFaceOutsideTheBlockDrawsNothing) {
  GridField g(kUnitBox, 4, 4, 4, [](double x, double, double) { return x; });
  IndexBlock b = g.whole();
  b.k0 = 1;
  auto s = record([&] { EXPECT_EQ(VMdraw_band_face(g.grid, g.field, g.field, &b, 0, 1, 0, 0, 1, 2), kStatusSuccess); });
  EXPECT_EQ(s.tris.size(), 0u);
}

// ---- plane slices -------------------------------------------------------------------

TEST_F(Structured, PlaneSliceAreasEqualTheBoxCut) {
  struct Plane {
    const char* name;
    double p[4];
    double area;
  };
  const Plane planes[] = {
      {"z = 0.37", {0, 0, 1, -0.37}, 1.0},
      {"x + y = 1", {1, 1, 0, -1}, std::sqrt(2.0)},
      {"x + y + z = 1.5", {1, 1, 1, -1.5}, 3 * std::sqrt(3.0) / 4},
      {"x + y + z = 0.5", {1, 1, 1, -0.5}, std::sqrt(3.0) / 8},
      {"misses", {1, 0, 0, -2}, 0.0},
  };
  GridField g(kUnitBox, 9, 8, 7, [](double x, double, double) { return x; });
  const IndexBlock b = g.whole();
  for (const auto& pl : planes) {
    SCOPED_TRACE(pl.name);
    auto s = record([&] { EXPECT_EQ(VMdraw_plane_slice(g.grid, g.field, &b, pl.p), kStatusSuccess); });
    EXPECT_NEAR(s.total_area(), pl.area, 1e-5);
    // Facing the positive side of the plane.
    for (const auto& t : s.tris)
      if (area(t) > 1e-9) {
        EXPECT_GT(dot(cross(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0])), {pl.p[0], pl.p[1], pl.p[2]}), 0);
      }
  }
}

// ---- envelopes ------------------------------------------------------------------------

TEST_F(Structured, SingleNodeEnvelopeIsAClosedBoxOfSixSquares) {
  const float box[6] = {0, 4, 0, 4, 0, 4};
  GridField g(box, 5, 5, 5, [](double, double, double) { return 0.0; });
  g.set(2, 2, 2, 1.0);
  const IndexBlock b = g.whole();
  auto s = record([&] { EXPECT_EQ(VMdraw_envelope(g.grid, g.field, g.field, &b, 1.0, 0.5), kStatusSuccess); });
  EXPECT_NEAR(s.total_area(), 6.0, 1e-6);
  // Closed: every edge shared by two triangles (the quarter squares' table
  // fixes their strip order, not which way each faces).
  int open = 0;
  EXPECT_TRUE(s.closed(&open)) << open;
  EXPECT_EQ(s.strip_count, 24);  // six squares of four quarter squares
  // Every vertex lies on the box around the node.
  for (const auto& t : s.tris)
    for (const auto& p : t.p) {
      double m = 0;
      for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(p[c] - 2.0));
      EXPECT_NEAR(m, 0.5, 1e-6);
    }
}

TEST_F(Structured, EnvelopeToleranceIsExclusive) {
  const float box[6] = {0, 4, 0, 4, 0, 4};
  GridField g(box, 5, 5, 5, [](double, double, double) { return 0.0; });
  g.set(2, 2, 2, 1.5);
  const IndexBlock b = g.whole();
  auto s = record([&] { VMdraw_envelope(g.grid, g.field, g.field, &b, 1.0, 0.5); });
  EXPECT_EQ(s.tris.size(), 0u);
}

TEST_F(Structured, EnvelopeFaceShowsTheSquareAroundANodeOnIt) {
  const float box[6] = {0, 4, 0, 4, 0, 4};
  GridField g(box, 5, 5, 5, [](double, double, double) { return 0.0; });
  g.set(2, 2, 0, 1.0);
  const IndexBlock b = g.whole();
  ASSERT_EQ(VMstart_isopara_thread(), kStatusSuccess);
  auto s = record([&] { EXPECT_EQ(VMdraw_envelope_face(g.grid, g.field, g.field, &b, 1.0, 0.5, 0, 0, 1, 2), kStatusSuccess); });
  EXPECT_EQ(VMdraw_envelope_face(g.grid, g.field, g.field, &b, 1.0, 0.5, 9, 0, 1, 2), kStatusBadArgument);
  VMstop_isopara_thread();
  EXPECT_NEAR(s.total_area(), 1.0, 1e-6);
  EXPECT_EQ(s.strip_count, 4);
}

// ---- blocks ------------------------------------------------------------------------------

struct Solid {
  double area;
  double volume;
  std::size_t triangles;
};

Solid measure(const TriangleSink& s) { return {s.total_area(), s.signed_volume(), s.tris.size()}; }

TEST_F(Structured, BlockFacesCountOrientationAndArea) {
  const float box[6] = {0, 4, 0, 3, 0, 2};
  GridField g(box, 5, 4, 3, [](double x, double, double) { return x; });
  struct Case {
    IndexBlock block;
    double area, volume;
    std::size_t triangles;
  };
  const Case cases[] = {
      {{0, 4, 0, 3, 0, 2}, 2 * (12 + 8 + 6), 24, 2 * 2 * (12 + 8 + 6)},
      {{1, 3, 1, 2, 0, 1}, 2 * (2 + 2 + 1), 2, 2 * 2 * (2 + 2 + 1)},
      // One node thick on j: the faces i0, j0, k0, i1 and k1; the two i
      // and k faces are one node thick and draw nothing: only j = j0.
      {{0, 4, 1, 1, 0, 2}, 8, 0, 16},
  };
  for (const auto& c : cases) {
    auto s = record([&] { EXPECT_EQ(VMdraw_block(g.grid, g.field, &c.block), kStatusSuccess); });
    const Solid m = measure(s);
    EXPECT_NEAR(m.area, c.area, 1e-5);
    EXPECT_EQ(m.triangles, c.triangles);
    if (c.volume > 0) {
      EXPECT_NEAR(m.volume, c.volume, 1e-5);  // every face facing out
      int open = 0;
      EXPECT_TRUE(s.closed_and_oriented(&open)) << open;
    }
  }
}

TEST_F(Structured, CutawayFacesForEveryCorner) {
  const float box[6] = {0, 4, 0, 4, 0, 4};
  GridField g(box, 5, 5, 5, [](double x, double, double) { return x; });
  const IndexBlock b = g.whole();
  for (int corner = 0; corner < 16; ++corner) {
    SCOPED_TRACE(corner);
    auto s = record([&] { EXPECT_EQ(VMdraw_cutaway_block(g.grid, g.field, &b, 1, 3, 2, corner), kStatusSuccess); });
    const int k = corner & 7;
    const bool hi[3] = {k == 1 || k == 2 || k == 5 || k == 6, k == 2 || k == 3 || k == 6 || k == 7, k >= 4};
    const int cut[3] = {1, 3, 2};
    double oct = 1;
    for (int x = 0; x < 3; ++x) oct *= hi[x] ? 4 - cut[x] : cut[x];
    EXPECT_NEAR(s.total_area(), 96, 1e-4);  // removing a corner keeps the surface area
    EXPECT_NEAR(s.signed_volume(), 64 - oct, 1e-4);
    int open = 0;
    EXPECT_TRUE(s.closed_and_oriented(&open)) << open;
  }
}

TEST_F(Structured, CutawayEdgeCases) {
  const float box[6] = {0, 4, 0, 4, 0, 4};
  GridField g(box, 5, 5, 5, [](double x, double, double) { return x; });
  const IndexBlock b = g.whole();
  // A cut point at the removed corner removes nothing.
  auto whole = record([&] { VMdraw_cutaway_block(g.grid, g.field, &b, 0, 0, 0, 0); });
  EXPECT_NEAR(whole.signed_volume(), 64, 1e-4);
  // A cut point outside the block is clamped onto it.
  auto outside = record([&] { VMdraw_cutaway_block(g.grid, g.field, &b, 9, -3, 2, 6); });
  auto clamped = record([&] { VMdraw_cutaway_block(g.grid, g.field, &b, 4, 0, 2, 6); });
  EXPECT_EQ(outside.strips, clamped.strips);
  EXPECT_NEAR(outside.signed_volume(), 64, 1e-4);
  // A block one node thick draws its single face.
  const IndexBlock flat{0, 4, 0, 4, 2, 2};
  auto single = record([&] { VMdraw_cutaway_block(g.grid, g.field, &flat, 2, 2, 2, 0); });
  EXPECT_NEAR(single.total_area(), 16, 1e-5);
}

// Where the cut point lies at the block's end away from the removed corner
// on an axis, the octant runs through the block on that axis: the solid
// left is the block's cells outside the octant, and the drawing is its
// surface, each face once and facing out. On the 4 x 4 x 4 cells of a
// lattice 0..4, the area drawn is counted face by face from the cells
// kept, the volume is theirs, and where no cell is left nothing is drawn
// (no faces over each other where the octant takes everything away).
TEST_F(Structured, CutawayOctantsReachingTheFarEndOfTheBlock) {
  const float box[6] = {0, 4, 0, 4, 0, 4};
  GridField g(box, 5, 5, 5, [](double x, double, double) { return x; });
  const IndexBlock b = g.whole();
  struct Case {
    int cut[3];
    int corner;
  } const cases[] = {
      {{1, 3, 2}, 3},  // inside the block on every axis
      {{4, 4, 4}, 0},  // the whole block
      {{0, 0, 0}, 6},
      {{9, 9, 9}, 0},  // beyond the block: brought onto its far corner
      {{0, 4, 4}, 1},
      {{4, 2, 1}, 0},  // through the block along x
      {{2, 0, 3}, 3},  // along y
      {{3, 1, 0}, 6},  // along z
      {{4, 4, 1}, 0},  // along x and y: a layer
      {{0, 4, 2}, 5},
      {{0, 2, 4}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cut[0]) + " " + std::to_string(c.cut[1]) + " " + std::to_string(c.cut[2]) +
                 " corner " + std::to_string(c.corner));
    auto s = record([&] {
      EXPECT_EQ(VMdraw_cutaway_block(g.grid, g.field, &b, c.cut[0], c.cut[1], c.cut[2], c.corner), kStatusSuccess);
    });
    const int k = c.corner;
    const bool hi[3] = {k == 1 || k == 2 || k == 5 || k == 6, k == 2 || k == 3 || k == 6 || k == 7, k >= 4};
    int lo_oct[3], hi_oct[3];
    for (int x = 0; x < 3; ++x) {
      const int cut = std::clamp(c.cut[x], 0, 4);
      lo_oct[x] = hi[x] ? cut : 0, hi_oct[x] = hi[x] ? 4 : cut;
    }
    auto kept = [&](int i, int j, int l) {
      const int at[3] = {i, j, l};
      bool removed = true;
      for (int x = 0; x < 3; ++x) {
        if (at[x] < 0 || at[x] > 3) return false;
        removed = removed && at[x] >= lo_oct[x] && at[x] + 1 <= hi_oct[x];
      }
      return !removed;
    };
    double area = 0, volume = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int l = 0; l < 4; ++l) {
          if (!kept(i, j, l)) continue;
          volume += 1;
          area += !kept(i - 1, j, l) + !kept(i + 1, j, l) + !kept(i, j - 1, l) + !kept(i, j + 1, l) +
                  !kept(i, j, l - 1) + !kept(i, j, l + 1);
        }
    EXPECT_NEAR(s.total_area(), area, 1e-4);
    EXPECT_NEAR(s.signed_volume(), volume, 1e-4);
    if (volume > 0) {
      int open = 0;
      EXPECT_TRUE(s.closed_and_oriented(&open)) << open;
    } else {
      EXPECT_EQ(s.tris.size(), 0u);
    }
  }
}

TEST_F(Structured, IsoparaOutsideTheBlockIsRefused) {
  GridField g(kUnitBox, 4, 4, 4, [](double x, double, double) { return x; });
  const IndexBlock b{0, 3, 0, 3, 1, 2};
  ASSERT_EQ(VMstart_isopara_thread(), kStatusSuccess);
  EXPECT_EQ(VMdraw_isopara(g.grid, g.field, &b, 0, 0, 1, 2), kStatusBadArgument);
  const IndexBlock thin{0, 3, 2, 2, 0, 3};
  auto s = record([&] { EXPECT_EQ(VMdraw_isopara(g.grid, g.field, &thin, 1, 0, 1, 2), kStatusSuccess); });
  VMstop_isopara_thread();
  EXPECT_EQ(s.tris.size(), 0u);
}

TEST_F(Structured, IsoparaColouringModes) {
  use_shader(kShaderModeSmooth);
  GridField g(kUnitBox, 7, 6, 3, [](double x, double, double) { return x; });
  const IndexBlock b = g.whole();
  for (int mode : {1, 2, 5, 7, 8}) {
    SCOPED_TRACE(mode);
    g_drawColorMode = mode;
    auto s = record([&] {
      VMstart_isopara_thread();
      VMdraw_isopara(g.grid, g.field, &b, 0, 0, 1, 2);
      VMstop_isopara_thread();
    });
    EXPECT_NEAR(s.total_area(), 1.0, 1e-5);
  }
}

// ---- the check worker --------------------------------------------------------------

TEST_F(Structured, RowSkippingChangesNothing) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> u(0, 1);
  // Rows narrower than a word and rows of several words (classified 64
  // nodes at a time), with nodes at the float nearest the threshold.
  for (int round = 0; round < 6; ++round) {
    const unsigned width = round < 4 ? 13 + round : 64 * round - 123;
    GridField g(kCentredBox, width, 11, 9, [](double, double, double) { return 0.0; });
    for (unsigned k = 0; k < 9; ++k)
      for (unsigned j = 0; j < 11; ++j)
        for (unsigned i = 0; i < g.grid->dims[0]; ++i)
          g.set(i, j, k, u(rng) < 0.08 ? (u(rng) < 0.2 ? 0.2 : u(rng)) : 0.0);
    const IndexBlock b = g.whole();
    const double plane[4] = {0.3, -0.5, 0.8, 0.1};
    auto draw_all = [&] {
      VMdraw_isosurface(g.grid, g.field, g.field, &b, 0.2);
      VMdraw_plane_slice(g.grid, g.field, &b, plane);
      VMdraw_envelope(g.grid, g.field, g.field, &b, 0.6, 0.2);
    };
    quandor::display::testing::set_row_skipping(true);
    auto skipped = record(draw_all);
    quandor::display::testing::set_row_skipping(false);
    auto full = record(draw_all);
    EXPECT_GT(skipped.strip_count, 0);
    EXPECT_EQ(skipped.strips, full.strips) << round;
  }
}

// ---- failures --------------------------------------------------------------------------

// Records on which threads message boxes were shown.
class ThreadRecordingHooks : public quandor::hooks::HeadlessHooks {
 public:
  int message_box(const std::string& text, const std::string& caption, unsigned style) override {
    threads.push_back(std::this_thread::get_id());
    return HeadlessHooks::message_box(text, caption, style);
  }
  std::vector<std::thread::id> threads;
};

TEST_F(Structured, SynchronisationFailureEndsThePassAndIsShownOnTheMainThread) {
  GridField g(kCentredBox, 20, 20, 20, [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); });
  const IndexBlock b = g.whole();
  auto reference = record([&] { VMdraw_isosurface(g.grid, g.field, g.field, &b, 0.7); });
  // The first six operations of a pass are the hand-outs of the pass to
  // the check worker and the two row workers and, at the latest, the
  // collection of their passes; the sleeps and wakes of the ring may come
  // between them, and every one of them ends the pass when it fails.
  for (int n : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(n);
    ThreadRecordingHooks hooks;
    quandor::hooks::install(&hooks);
    quandor::display::testing::fail_sync_after(n);
    int status = 0;
    auto s = record([&] { status = VMdraw_isosurface(g.grid, g.field, g.field, &b, 0.7); });
    quandor::display::testing::fail_sync_after(0);
    quandor::hooks::install(nullptr);
    EXPECT_NE(status, kStatusSuccess);
    EXPECT_FALSE(hooks.boxes.empty());
    for (auto id : hooks.threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(quandor::hooks::posted_message_count(), 0);
    // What was drawn before the failure is a prefix of the full drawing.
    ASSERT_LE(s.strips.size(), reference.strips.size());
    for (std::size_t i = 0; i < s.strips.size(); ++i) EXPECT_EQ(s.strips[i], reference.strips[i]);
    // The next pass works again.
    auto again = record([&] { VMdraw_isosurface(g.grid, g.field, g.field, &b, 0.7); });
    EXPECT_EQ(again.strips, reference.strips);
  }
}

TEST_F(Structured, SingleWorkerSynchronisationFailureEndsTheFace) {
  GridField g(kUnitBox, 8, 8, 8, [](double x, double, double) { return x; });
  const IndexBlock b = g.whole();
  for (int n : {1, 2, 5}) {
    ThreadRecordingHooks hooks;
    quandor::hooks::install(&hooks);
    quandor::display::testing::fail_sync_after(n);
    auto s = record([&] { VMdraw_block(g.grid, g.field, &b); });
    quandor::display::testing::fail_sync_after(0);
    quandor::hooks::install(nullptr);
    EXPECT_FALSE(hooks.boxes.empty()) << n;
    for (auto id : hooks.threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_LT(s.total_area(), 6.0) << n;
  }
  auto s = record([&] { VMdraw_block(g.grid, g.field, &b); });
  EXPECT_NEAR(s.total_area(), 6.0, 1e-5);
}

TEST_F(Structured, BandWorkerThatFailsToStartIsShownOnceAndRecordsNothing) {
  GridField g(kUnitBox, 5, 5, 5, [](double x, double, double) { return x; });
  const IndexBlock b = g.whole();
  quandor::display::testing::fail_next_thread_start(1);
  auto s = record([&] { EXPECT_EQ(VMdraw_band_face(g.grid, g.field, g.field, &b, 0.2, 0.8, 0, 0, 1, 2), kStatusSuccess); });
  EXPECT_EQ(s.strip_count, 0);
  ASSERT_EQ(quandor::hooks::headless().boxes.size(), 1u);
  // The pipeline's start failures are returned.
  quandor::display::testing::fail_next_thread_start(1);
  auto t = record([&] { EXPECT_EQ(VMdraw_isosurface(g.grid, g.field, g.field, &b, 0.5), kIsoparaThreadFailed); });
  EXPECT_EQ(t.strip_count, 0);
  quandor::display::testing::fail_next_thread_start(1);
  EXPECT_EQ(VMdraw_block(g.grid, g.field, &b), kIsoparaThreadFailed);
}

TEST_F(Structured, RowMemoryFailureIsShownAndDrawsNothing) {
  GridField g(kCentredBox, 12, 12, 12, [](double x, double y, double z) { return x * x + y * y + z * z; });
  const IndexBlock b = g.whole();
  int refused = 0;
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    quandor::hooks::headless().boxes.clear();
    int status = 0;
    TriangleSink s;
    {
      quandor::sys::fail::Armed plan(quandor::sys::fail::Plan::alloc(n));
      s = record([&] { status = VMdraw_isosurface(g.grid, g.field, g.field, &b, 0.5); });
      if (!plan.fired()) break;
    }
    // The recording cache may be the allocation that fails: the drawing then
    // goes on unrecorded. A row allocation refuses the pass, shown once.
    if (status == kStatusSuccess) continue;
    ++refused;
    EXPECT_EQ(status, kIsoparaNoRowMemory);
    EXPECT_EQ(s.strip_count, 0);
    EXPECT_EQ(quandor::hooks::headless().boxes.size(), 1u);
  }
  EXPECT_GT(refused, 0);
}

TEST_F(Structured, AbortStopsTheIsosurfaceAndKeepsWhatWasDrawn) {
  GridField g(kCentredBox, 16, 16, 16, [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); });
  const IndexBlock b = g.whole();
  g_abortRequested.store(1);
  auto s = record([&] { EXPECT_EQ(VMdraw_isosurface(g.grid, g.field, g.field, &b, 0.5), kStatusSuccess); });
  g_abortRequested.store(0);
  EXPECT_EQ(s.tris.size(), 0u);
}

TEST_F(Structured, SemaphoreNamesCarryWorkerIndexAndProcess) {
  // A second start while the workers run would clash only if the names were
  // shared between the single worker and the pipeline's workers.
  ASSERT_EQ(VMstart_isopara_thread(), kStatusSuccess);
  GridField g(kCentredBox, 10, 10, 10, [](double x, double y, double z) { return x * x + y * y + z * z; });
  const IndexBlock b = g.whole();
  auto s = record([&] { EXPECT_EQ(VMdraw_isosurface(g.grid, g.field, g.field, &b, 0.5), kStatusSuccess); });
  VMstop_isopara_thread();
  EXPECT_GT(s.tris.size(), 0u);
}

}  // namespace
