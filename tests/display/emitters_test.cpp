/*
 * Tests how vertices get a class and colour from shader levels, how triangles are cut into band
 * strips and contour segments, and how node gradients are estimated. The emitter tests share a
 * fixture whose observer copies emitted strips into `out`, so a test emits first and then inspects
 * that list. Classification depends on global drawing state, so use() has to install a shader
 * before vertex() builds classified vertices. The gradient tests need no shader; they sample an
 * analytic function on a small grid and compare against its known derivative.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "display/emitters.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "shading/shader.h"

namespace {

struct Emitted {
  std::vector<std::vector<NodeVertex>> strips;
};

// ctx is the Emitted registered in SetUp. The vertices are copied, so a strip stays readable after
// the emitter has returned.
void collect(const NodeVertex* v, int n, void* ctx) {
  static_cast<Emitted*>(ctx)->strips.emplace_back(v, v + n);
}

// The caller owns the result and releases it with FreeShader. The ramp is built last, once levels,
// colours and flags are in place. Red repeats every ten levels, so neighbouring levels differ in
// colour.
Shader* make_shader(const std::vector<float>& levels) {
  Shader* s = nullptr;
  EXPECT_EQ(DuplicateShader(&s, nullptr), kStatusSuccess);
  EXPECT_EQ(ResizeShaderLevels(s, int(levels.size())), kStatusSuccess);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    s->level[i] = levels[i];
    s->color[i][0] = 0.1f * float(i % 10);
    s->color[i][1] = 0.5f;
    s->color[i][2] = 0.2f;
  }
  // The mode bits are cleared before smooth is set, so an earlier mode cannot mix with it; the
  // other flags survive.
  s->flags = (s->flags & ~std::uint32_t(kShaderModeMask)) | kShaderModeSmooth | kShaderEdited;
  BuildShaderRamp(s);
  return s;
}

class EmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_graphicsCaching = 0;
    g_drawColorMode = 2;
    g_drawValueColors = 1;
    VMset_emit_observer(collect, &out);
  }
  // The observer goes first because it points at `out`, which dies with the fixture. The shader is
  // null when a test never called use() or freed it itself.
  void TearDown() override {
    VMset_emit_observer(nullptr, nullptr);
    if (shader) FreeShader(shader);
    g_drawShader = nullptr;
  }
  // Uses a new cursor per call, so the class depends on the value and the current globals alone,
  // not on earlier vertices.
  NodeVertex vertex(float x, float y, float value) {
    NodeVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.normal[2] = 1;
    v.field_value = value;
    v.color[3] = 1;
    ClassCursor c{};
    VMinit_class_cursor(&c, 1.0f);
    VMcolor_vertex(&c, &v, value);
    return v;
  }
  // Overwrites the shader pointer without freeing it, so a test calling this again must free the
  // previous shader first.
  void use(const std::vector<float>& levels) {
    shader = make_shader(levels);
    g_drawShader = shader;
  }
  Emitted out;
  Shader* shader = nullptr;
};

// Sums half the absolute cross product of each three consecutive vertices, in x and y only.
// Winding alternates along a strip, so signed areas would cancel. For (0,0), (4,0), (0,4) it gives
// 0.5 * 16 = 8; fewer than three vertices give 0.
double strip_area(const std::vector<NodeVertex>& s) {
  double a = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const float* p = s[i - 2].position;
    const float* q = s[i - 1].position;
    const float* r = s[i].position;
    a += 0.5 * std::fabs((double(q[0]) - p[0]) * (double(r[1]) - p[1]) - (double(r[0]) - p[0]) * (double(q[1]) - p[1]));
  }
  return a;
}

TEST_F(EmitterTest, LerpFromEitherEnd) {
  NodeVertex a{}, b{}, o1{}, o2{};
  a.position[0] = 1, b.position[0] = 5;
  a.normal[1] = 2, b.normal[1] = -2;
  // Both signs must name the same point: 1 + 0.25 * (5 - 1) = 2, and for the normal 2 + 0.25 * (-2
  // - 2) = 1.
  VMlerp_point(&a, &b, &o1, 0.25f);
  VMlerp_point(&a, &b, &o2, -0.25f);
  EXPECT_FLOAT_EQ(o1.position[0], 2.0f);
  EXPECT_FLOAT_EQ(o2.position[0], 2.0f);
  VMlerp_normal(&a, &b, &o1, 0.25f);
  VMlerp_normal(&a, &b, &o2, -0.25f);
  EXPECT_FLOAT_EQ(o1.normal[1], 1.0f);
  EXPECT_FLOAT_EQ(o2.normal[1], 1.0f);
}

TEST_F(EmitterTest, OneBandIsOneStripOfThreeWithCornerColours) {
  use({0, 10, 20});
  VMemit_class_triangle(vertex(0, 0, 1), vertex(1, 0, 2), vertex(0, 1, 3), nullptr);
  ASSERT_EQ(out.strips.size(), 1u);
  EXPECT_EQ(out.strips[0].size(), 3u);
  EXPECT_EQ(out.strips[0][0].cls, 0);
}

TEST_F(EmitterTest, ThreeBandsShareTheirBoundaryPoints) {
  use({0, 10, 20, 30});
  // The corner values 5, 25 and 15 lie in three different bands, so levels 10 and 20 both cut the
  // triangle. Its area is 4 * 4 / 2 = 8, and a gap or an overlap would change the sum.
  VMemit_class_triangle(vertex(0, 0, 5), vertex(4, 0, 25), vertex(0, 4, 15), nullptr);
  ASSERT_EQ(out.strips.size(), 3u);
  double area = 0;
  for (auto& s : out.strips) area += strip_area(s);
  EXPECT_NEAR(area, 8.0, 1e-5);
}

TEST_F(EmitterTest, HiddenBandLeavesAHole) {
  use({0, 10, 20, 30});
  shader->help[2].start_color[0] = -1;  // band 1 (10..20) not drawn
  VMemit_class_triangle(vertex(0, 0, 5), vertex(4, 0, 25), vertex(0, 4, 15), nullptr);
  EXPECT_EQ(out.strips.size(), 2u);
}

TEST_F(EmitterTest, ContoursOneSegmentPerLevelCrossed) {
  use({0, 10, 20, 30});
  // Values 1 to 3 cross no level, so nothing is emitted and the next count covers the second
  // triangle alone. There 10 and 20 lie between 5 and 25, giving two segments.
  VMemit_class_contours(vertex(0, 0, 1), vertex(1, 0, 2), vertex(0, 1, 3));
  EXPECT_TRUE(out.strips.empty());
  VMemit_class_contours(vertex(0, 0, 5), vertex(4, 0, 25), vertex(0, 4, 15));
  ASSERT_EQ(out.strips.size(), 2u);
  for (auto& s : out.strips) EXPECT_EQ(s.size(), 2u);
}

// Random triangles over a jittered grid, random values and levels: every
// band polygon tiles its triangle, and the cut points on each shared edge
// are bit-identical from both sides.
TEST_F(EmitterTest, RandomMeshIsCrackFree) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(0, 1);
  for (int round = 0; round < 20; ++round) {
    std::vector<float> levels(2 + rng() % 8);
    for (auto& l : levels) l = u(rng) * 100;
    std::sort(levels.begin(), levels.end());
    // unique removes only adjacent duplicates, hence the sort before it. Equal levels would
    // otherwise form a band of zero width.
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    if (shader) FreeShader(shader);
    use(levels);
    const int n = 8;
    std::vector<NodeVertex> nodes;
    // Jitter below 0.3 keeps the unit cells from folding over. Values run from -5 to 105, so some
    // lie outside the levels, and those parts must be emitted too for the areas to match.
    for (int y = 0; y <= n; ++y)
      for (int x = 0; x <= n; ++x)
        nodes.push_back(vertex(x + 0.3f * u(rng), y + 0.3f * u(rng), u(rng) * 110 - 5));
    auto id = [&](int x, int y) { return y * (n + 1) + x; };
    // edge key -> set of cut-point bit patterns, per triangle side
    std::map<std::pair<int, int>, std::vector<std::set<std::vector<std::uint32_t>>>> cuts;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // Both triangles use the diagonal from (x, y) to (x + 1, y + 1), so it is tested as a
        // shared edge as well.
        const int quads[2][3] = {{id(x, y), id(x + 1, y), id(x + 1, y + 1)}, {id(x, y), id(x + 1, y + 1), id(x, y + 1)}};
        for (const auto& t : quads) {
          out.strips.clear();
          const NodeVertex& p = nodes[t[0]];
          const NodeVertex& q = nodes[t[1]];
          const NodeVertex& r = nodes[t[2]];
          VMemit_class_triangle(p, q, r, nullptr);
          const double tri = strip_area({p, q, r});
          double area = 0;
          for (auto& s : out.strips) area += strip_area(s);
          EXPECT_NEAR(area, tri, 1e-4 * std::max(1.0, tri));
          // Cut points: emitted vertices that are not corners, assigned to
          // the edge they lie on.
          std::set<std::vector<std::uint32_t>> per_edge[3];
          for (auto& s : out.strips)
            for (auto& v : s) {
              bool corner = false;
              for (int c = 0; c < 3; ++c)
                corner |= std::memcmp(v.position, nodes[t[c]].position, sizeof v.position) == 0;
              if (corner) continue;
              int best = -1;
              // Also the largest distance accepted: a cut point further than this from all three
              // edges leaves best at -1 and fails the assertion below.
              double best_d = 1e-3;
              for (int e = 0; e < 3; ++e) {
                const float* a = nodes[t[e]].position;
                const float* b = nodes[t[(e + 1) % 3]].position;
                const double cross = (double(b[0]) - a[0]) * (double(v.position[1]) - a[1]) -
                                     (double(b[1]) - a[1]) * (double(v.position[0]) - a[0]);
                const double len = std::hypot(double(b[0]) - a[0], double(b[1]) - a[1]);
                const double d = std::fabs(cross) / len;
                if (d < best_d) best_d = d, best = e;
              }
              ASSERT_GE(best, 0);
              // Comparing bits instead of floats with a tolerance makes even a last-digit
              // difference count as a crack. The set keeps a point once although neighbouring
              // strips both emit it.
              std::vector<std::uint32_t> bits(3);
              std::memcpy(bits.data(), v.position, 12);
              per_edge[best].insert(bits);
            }
          for (int e = 0; e < 3; ++e) {
            const int a = t[e], b = t[(e + 1) % 3];
            // Ordering the two node ids lets both triangles reach the same entry whichever way
            // they run along the edge. Empty sets are stored too, so an edge cut from one side
            // only is caught.
            cuts[{std::min(a, b), std::max(a, b)}].push_back(per_edge[e]);
          }
        }
      }
    int shared = 0;
    for (auto& [edge, sides] : cuts) {
      // Edges on the mesh border belong to one triangle and have nothing to compare with.
      if (sides.size() != 2) continue;
      ++shared;
      EXPECT_EQ(sides[0], sides[1]) << "crack on edge " << edge.first << "-" << edge.second;
    }
    EXPECT_GT(shared, 0);
  }
}

TEST_F(EmitterTest, ClassesAtTheLevels) {
  use({0, 10, 20});
  struct Case {
    float value;
    int cls;
  } cases[] = {{0, 0}, {5, 0}, {10, 1}, {20, 1}, {20.5f, 3}, {-1, -1}};
  for (auto c : cases) EXPECT_EQ(vertex(0, 0, c.value).cls, c.cls) << c.value;
  // In this mode the expected classes ignore the levels and follow the value truncated toward
  // zero: -0.5 gives 0, where rounding down would give -1.
  g_drawColorMode = 7;
  EXPECT_EQ(vertex(0, 0, -0.5f).cls, 0);
  EXPECT_EQ(vertex(0, 0, 2.7f).cls, 2);
  EXPECT_EQ(vertex(0, 0, 3.0f).cls, 3);
}

TEST_F(EmitterTest, OneLevelShader) {
  use({7});
  EXPECT_EQ(vertex(0, 0, 7).cls, 0);
  EXPECT_EQ(vertex(0, 0, 6).cls, -1);
  EXPECT_EQ(vertex(0, 0, 8).cls, 1);
}

// A vertex's class and colour do not depend on the values the cursor saw
// before: the band it keeps is only a shortcut. A value equal to the top
// level lies in the last band also right after a value above the levels,
// and with one level a value equal to it is class 0 after one above it.
TEST_F(EmitterTest, ClassesDoNotDependOnTheValuesBefore) {
  struct Case {
    std::vector<float> levels;
    std::vector<float> values;  // in the order one cursor colours them
  } cases[] = {
      {{0, 10, 20}, {25, 20}},
      {{0, 10, 20}, {20.5f, 20, 21, 20, 10, 0, -1, 0, 20}},
      {{7}, {8, 7, 6, 7}},
      {{0, 10}, {11, 10, 10.5f, 10, -3, 0}},
  };
  for (const Case& c : cases) {
    use(c.levels);
    ClassCursor shared{};
    VMinit_class_cursor(&shared, 1.0f);
    for (float value : c.values) {
      NodeVertex seen{};
      VMcolor_vertex(&shared, &seen, value);
      const NodeVertex fresh = vertex(0, 0, value);
      EXPECT_EQ(seen.cls, fresh.cls) << c.levels.size() << " levels, value " << value;
      for (int k = 0; k < 4; ++k) EXPECT_EQ(seen.color[k], fresh.color[k]) << value;
    }
    // Freed here because the next use() replaces the pointer; nulled so that TearDown does not
    // free it again.
    FreeShader(shader);
    shader = nullptr;
  }
  // Random values and levels hit exactly, against a fresh cursor each.
  use({-1, 0, 0.5f, 2, 3});
  std::mt19937 rng(5);
  // Holds each of the five levels exactly, plus values between them, below -1 and above 3.
  const float pool[] = {-2, -1, -0.5f, 0, 0.25f, 0.5f, 1, 2, 2.5f, 3, 3.5f, 9};
  ClassCursor shared{};
  VMinit_class_cursor(&shared, 1.0f);
  for (int n = 0; n < 2000; ++n) {
    const float value = pool[rng() % (sizeof pool / sizeof pool[0])];
    NodeVertex seen{};
    VMcolor_vertex(&shared, &seen, value);
    const NodeVertex fresh = vertex(0, 0, value);
    ASSERT_EQ(seen.cls, fresh.cls) << "value " << value << " at " << n;
    for (int k = 0; k < 4; ++k) ASSERT_EQ(seen.color[k], fresh.color[k]) << value;
  }
}

// Owns a grid over a 2 by 3 by 4 box and a one-component field filled from fn. d0, d1 and d2 count
// nodes, not cells. The field is freed before the grid it was created on.
struct GradientFixture {
  StructuredGrid* grid = nullptr;
  Field* field = nullptr;
  GradientFixture(unsigned d0, unsigned d1, unsigned d2, double (*fn)(double, double, double)) {
    const float box[6] = {0, 2, 0, 3, 0, 4};
    const unsigned dims[3] = {d0, d1, d2};
    const int methods[3] = {0, 0, 0};
    EXPECT_EQ(VMcreate_grid(&grid, box, dims, methods), kStatusSuccess);
    EXPECT_EQ(VMcreate_field(&field, grid, 0, kNumberFloat32, 1, grid->node_count), kStatusSuccess);
    VMfill_field_from_function(grid, field, fn);
  }
  ~GradientFixture() {
    VMfree_field(field);
    VMfree_grid(grid);
  }
};

TEST(NodeGradients, LinearFieldGivesItsGradient) {
  GradientFixture f(4, 5, 6, [](double x, double y, double z) { return 2 * x - 3 * y + 0.5 * z; });
  const int nodes[][3] = {{0, 0, 0}, {3, 4, 5}, {1, 2, 3}, {0, 4, 2}};
  for (auto& n : nodes) {
    float g[3], c[3];
    // The indices go in reversed, last axis first, while the gradient comes back in x, y, z order.
    VMgrid_gradient(g, f.field, n[2], n[1], n[0]);
    VMcurvi_gradient(c, f.field, n[2], n[1], n[0]);
    const float want[3] = {2, -3, 0.5f};
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(g[a], want[a], 1e-4);
      EXPECT_NEAR(c[a], want[a], 1e-4);
    }
  }
}

TEST(NodeGradients, DegenerateNeighbourhoodsGiveZero) {
  // One node along one axis: the grid gradient's component is 0 and the
  // least-squares matrix is singular.
  GradientFixture f(4, 1, 3, [](double x, double y, double z) { return x + y + z; });
  float g[3], c[3];
  VMgrid_gradient(g, f.field, 1, 0, 1);
  EXPECT_FLOAT_EQ(g[1], 0.0f);
  EXPECT_NEAR(g[0], 1.0f, 1e-5);
  // All three components must be exactly 0, even along the axes that do have neighbours, unlike
  // the grid gradient, which still finds 1 along x.
  VMcurvi_gradient(c, f.field, 1, 0, 1);
  for (float v : c) EXPECT_EQ(v, 0.0f);
  for (float v : g) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
