// Grid lines, face lattices and the boundary display through the capture
// path, headless: captured vertices against the grid's nodes on
// rectilinear and curvilinear grids, capture pieces, face selection, and
// the boundary's colour-band pieces and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/emitters.h"
#include "display/graphics_cache.h"
#include "display/lines/grid_lines.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"
#include "shading/shader.h"

namespace lines_grid_lines_test {

namespace {

// One replayed line piece. c holds one RGBA entry per vertex of p, or stays empty when the piece
// came without colours.
struct Strip {
  std::vector<std::array<float, 3>> p;
  std::vector<std::array<float, 4>> c;
};

// Keeps line pieces and drops everything else the replay sends, so a test that draws triangles by
// mistake would see an empty strips list.
class LineSink : public CacheReplaySink {
 public:
  std::vector<Strip> strips;
  void color(const float*) override {}
  void material(const float*) override {}
  void strip(int, const float*, bool, bool) override {}
  void lines(int n, const float* data, bool colors) override {
    Strip s;
    // Vertices are interleaved: four colour floats, when present, followed by three position
    // floats. Reading the position from the end of the stride (offsets 4 to 6 of 7, or 0 to 2 of
    // 3) serves both layouts.
    const int stride = colors ? 7 : 3;
    for (int v = 0; v < n; ++v) {
      const float* d = data + v * stride;
      if (colors) s.c.push_back({d[0], d[1], d[2], d[3]});
      s.p.push_back({d[stride - 3], d[stride - 2], d[stride - 1]});
    }
    strips.push_back(s);
  }
  void flush() override {}
  std::size_t vertices() const {
    std::size_t n = 0;
    for (const Strip& s : strips) n += s.p.size();
    return n;
  }
};

// Runs draw with caching on, so its output lands in a chunk instead of on a screen, then replays
// that chunk into a sink. The sink copies the floats, which is why the chunk can be freed before
// the result is returned.
template <class Draw>
LineSink record(Draw draw) {
  g_graphicsCaching = 1;
  CacheChunk* cache = nullptr;
  VMcache_begin(&cache);
  draw();
  VMcache_end();
  LineSink sink;
  VMcache_walk(cache, sink);
  VMcache_free(cache);
  g_graphicsCaching = 0;
  return sink;
}

// A grid of ni x nj x nk nodes: uniform over the unit box, or curvilinear
// (every node's coordinates stored) with bent lines.
struct TestGrid {
  // Owned by this struct and freed in the destructor, so pass a TestGrid by reference; a copy
  // would free the same grid twice.
  StructuredGrid* g = nullptr;
  TestGrid(unsigned ni, unsigned nj, unsigned nk, bool curved) {
    const float box[6] = {0, 1, 0, 2, 0, 3};
    const unsigned dims[3] = {ni, nj, nk};
    const int uniform[3] = {0, 0, 0};
    const int curvilinear[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and cannot
    // be used in a constructor.
    EXPECT_EQ(VMcreate_grid(&g, box, dims, curved ? curvilinear : uniform), kStatusSuccess);
    if (!curved) return;
    for (int a = 0; a < 3; ++a) {
      const std::uint64_t n = VMaxis_array_length(g, a, g->methods[a]);
      for (std::uint64_t m = 0; m < n; ++m) {
        // Turns the flat array position back into i, j and k, with i varying fastest. The stored
        // order has to match this or the nodes end up scrambled.
        const GridNodeIndex x = grid_node_indices(g->dims, m);
        const double i = double(x.fast), j = double(x.middle), k = double(x.slow);
        // Each coordinate also depends on another index, so a mixed-up axis shows. Node (2, 1, 1)
        // gets x = 2 + 0.1 = 2.1, y = 1 + 0.05 * 2 = 1.1 and z = 1 + 0.2 * sin(2), about 1.18.
        const double v[3] = {i + 0.1 * j * j, j + 0.05 * i * k, k + 0.2 * std::sin(i)};
        g->coords[a][m] = float(v[a]);
      }
    }
  }
  ~TestGrid() { VMfree_grid(g); }
  // Takes indices as i, j, k, while VMgrid_coordinate wants them slowest first, hence the reversed
  // arguments.
  std::array<float, 3> node(int i, int j, int k) const {
    return {VMgrid_coordinate(g, 0, unsigned(k), unsigned(j), unsigned(i)),
            VMgrid_coordinate(g, 1, unsigned(k), unsigned(j), unsigned(i)),
            VMgrid_coordinate(g, 2, unsigned(k), unsigned(j), unsigned(i))};
  }
};

// The drawing settings are globals shared by the whole test program, so they are set before each
// test and put back afterwards. The transparency of 0.25 is what the alpha check of 0.75 relies
// on.
class Lines : public ::testing::Test {
 protected:
  void SetUp() override {
    g_abortRequested.store(0);
    g_drawTransparency = 0.25f;
    VMset_grid_line_axes(1, 1, 1);
  }
  void TearDown() override {
    g_abortRequested.store(0);
    g_drawTransparency = 0;
    VMset_grid_line_axes(1, 1, 1);
    g_graphicsCaching = 0;
  }
};

TEST_F(Lines, StippleTableHasTwelvePatternsTwice) {
  const LineStipple expected[12] = {{0xAAAA, 2}, {0x6B6B, 1}, {0x6B6B, 2}, {0x7E7E, 1}, {0x7E7E, 2}, {0xDDDD, 1},
                                    {0xEEEE, 1}, {0xBBBB, 1}, {0x7777, 1}, {0x6666, 1}, {0x9999, 1}, {0xDDDD, 2}};
  // The second dozen is compared with the same list through e % 12; entry 13, for example, must
  // equal entry 1.
  for (int e = 0; e < 24; ++e) {
    EXPECT_EQ(g_stippleTable[e].pattern, expected[e % 12].pattern) << e;
    EXPECT_EQ(g_stippleTable[e].factor, expected[e % 12].factor) << e;
  }
}

// Each axis on a rectilinear grid: one piece of the two end nodes; on a
// curvilinear grid every node in order.
TEST_F(Lines, LineVerticesAreTheGridNodes) {
  for (bool curved : {false, true}) {
    SCOPED_TRACE(curved ? "curvilinear" : "rectilinear");
    TestGrid t(6, 5, 4, curved);
    struct Case {
      // The second case is the j line from 0 to 4 at i = 5, k = 1. The extents 6, 5 and 4 differ,
      // so swapped indices would give other nodes.
      int axis, from, to, a, b;  // a, b: the other two indices in axis order
    } cases[] = {{0, 1, 5, 2, 3}, {1, 0, 4, 5, 1}, {2, 0, 3, 3, 4}};
    for (const Case& c : cases) {
      const LineSink s = record([&] {
        if (c.axis == 0) VMdraw_grid_line_i(t.g, c.from, c.to, c.a, c.b);
        if (c.axis == 1) VMdraw_grid_line_j(t.g, c.a, c.from, c.to, c.b);
        if (c.axis == 2) VMdraw_grid_line_k(t.g, c.a, c.b, c.from, c.to);
      });
      ASSERT_EQ(s.strips.size(), 1u);
      std::vector<int> nodes;
      if (curved)
        for (int n = c.from; n <= c.to; ++n) nodes.push_back(n);
      else
        nodes = {c.from, c.to};
      ASSERT_EQ(s.strips[0].p.size(), nodes.size());
      for (std::size_t v = 0; v < nodes.size(); ++v) {
        int idx[3];
        idx[c.axis] = nodes[v];
        // Puts a and b into the two slots the axis leaves free: 1 and 2 for axis 0, 0 and 2 for
        // axis 1, 0 and 1 for axis 2.
        idx[c.axis == 0 ? 1 : 0] = c.a;
        idx[c.axis == 2 ? 1 : 2] = c.b;
        // Exact float comparison: the captured vertex must be the grid's own coordinate, not a
        // recomputed one.
        EXPECT_EQ(s.strips[0].p[v], t.node(idx[0], idx[1], idx[2])) << "axis " << c.axis << " vertex " << v;
        EXPECT_FLOAT_EQ(s.strips[0].c[v][3], 0.75f);  // alpha 1 - transparency
      }
    }
  }
}

// The 45 nodes split into 0..20, 20..40 and 40..44. Each join repeats its node so no gap appears,
// which makes 47 vertices in all.
TEST_F(Lines, LongCurvedLineIsCapturedInJoinedPieces) {
  TestGrid t(45, 2, 2, true);
  const LineSink s = record([&] { VMdraw_grid_line_i(t.g, 0, 44, 1, 1); });
  ASSERT_EQ(s.strips.size(), 3u);
  EXPECT_EQ(s.strips[0].p.size(), 21u);
  EXPECT_EQ(s.strips[1].p.size(), 21u);
  EXPECT_EQ(s.strips[2].p.size(), 5u);
  EXPECT_EQ(s.strips[1].p.front(), s.strips[0].p.back());
  EXPECT_EQ(s.strips[2].p.front(), s.strips[1].p.back());
  EXPECT_EQ(s.strips[2].p.back(), t.node(44, 1, 1));
}

// In order: a line of zero length, one running from 4 down to 1, one whose end exceeds the last
// index 4, and one at i = 7. A range that leaves the grid is dropped whole, not shortened to fit.
TEST_F(Lines, EmptyAndReversedAndOutsideLinesDrawNothing) {
  TestGrid t(5, 5, 5, true);
  const LineSink s = record([&] {
    VMdraw_grid_line_i(t.g, 3, 3, 0, 0);
    VMdraw_grid_line_j(t.g, 0, 4, 1, 0);
    VMdraw_grid_line_k(t.g, 0, 0, 2, 9);   // past the grid
    VMdraw_grid_line_k(t.g, 7, 0, 0, 4);   // fixed index outside
  });
  EXPECT_TRUE(s.strips.empty());
}

// Face lattices: lines per face and which faces the axes setting enables.
TEST_F(Lines, FaceLatticesFollowTheAxesSetting) {
  const int ni = 4, nj = 3, nk = 5;
  TestGrid t(ni, nj, nk, false);
  // An axis flag enables the two faces perpendicular to that axis. A k face has ni + nj = 7 lines,
  // so the pair gives 14; the i faces give 16 and the j faces 18, which makes 48 with all flags
  // set.
  struct Case {
    int axes[3];
    std::size_t lines;
  } cases[] = {
      {{1, 1, 1}, std::size_t(2 * (ni + nj) + 2 * (nj + nk) + 2 * (ni + nk))},
      {{0, 0, 1}, std::size_t(2 * (ni + nj))},
      {{1, 0, 0}, std::size_t(2 * (nj + nk))},
      {{0, 1, 0}, std::size_t(2 * (ni + nk))},
  };
  for (const Case& c : cases) {
    VMset_grid_line_axes(c.axes[0], c.axes[1], c.axes[2]);
    const LineSink s = record([&] { VMdraw_grid_lines(t.g, 0, ni - 1, 0, nj - 1, 0, nk - 1); });
    EXPECT_EQ(s.strips.size(), c.lines);
    if (c.axes[2] && !c.axes[0] && !c.axes[1]) {
      for (const Strip& st : s.strips)
        for (const auto& p : st.p) EXPECT_TRUE(p[2] == 0.0f || p[2] == 3.0f);  // the two k faces
    }
  }
  // A block one node thick along k: both k faces at the same index.
  VMset_grid_line_axes(0, 0, 1);
  // The two coinciding faces are both drawn, so the count stays at 14 instead of halving.
  const LineSink thin = record([&] { VMdraw_grid_lines(t.g, 0, ni - 1, 0, nj - 1, 2, 2); });
  EXPECT_EQ(thin.strips.size(), std::size_t(2 * (ni + nj)));
  // Raised before drawing starts, so not even the first line may appear. TearDown clears the flag
  // for the next test.
  g_abortRequested.store(1);
  const LineSink aborted = record([&] { VMdraw_grid_lines(t.g, 0, ni - 1, 0, nj - 1, 0, nk - 1); });
  EXPECT_TRUE(aborted.strips.empty());
}

// ---- the boundary display ---------------------------------------------------------

class Boundary : public Lines {
 protected:
  // The shader pointer may be null, as it is in tests that never call use_shader or that free it
  // themselves. The global is cleared too, so later tests do not draw with a freed shader.
  void TearDown() override {
    if (shader) FreeShader(shader);
    g_drawShader = nullptr;
    g_drawColorMode = 1;
    Lines::TearDown();
  }
  // Levels 0.25, 0.5, 0.75 in bands of constant colour.
  void use_shader(int mode, bool hide_below = false) {
    // A failing ASSERT here leaves just this helper, not the calling test. Before a second call in
    // one test, free the shader and null the pointer, as the mode loops do.
    ASSERT_EQ(DuplicateShader(&shader, nullptr), kStatusSuccess);
    ASSERT_EQ(ResizeShaderLevels(shader, 3), kStatusSuccess);
    for (int i = 0; i < 3; ++i) {
      shader->level[i] = 0.25f * float(i + 1);
      shader->color[i][0] = 0.2f * float(i + 1);
      shader->color[i][1] = 0.5f;
      shader->color[i][2] = 0.1f;
    }
    // A negative first component marks the band below the first level as hidden.
    shader->below_color[0] = hide_below ? -1.0f : 0.0f;
    // Clears the old mode bits before setting the new ones, since OR alone would mix two modes.
    // The ramp is built afterwards, once levels, colours and flags are all in place.
    shader->flags = (shader->flags & ~std::uint32_t(kShaderModeMask)) | std::uint32_t(mode) | kShaderEdited;
    BuildShaderRamp(shader);
    g_drawShader = shader;
    g_drawColorMode = mode;
    g_drawValueColors = 1;
  }
  Shader* shader = nullptr;
};

// A field whose value is the x coordinate, so on the uniform unit box the shader levels fall at x
// = 0.25, 0.5 and 0.75. Declare it after its grid: locals are destroyed in reverse order, so the
// field goes first.
struct XField {
  Field* f = nullptr;
  explicit XField(StructuredGrid* g) {
    VMcreate_field(&f, g, 0, kNumberFloat32, 1, g->node_count);
    VMfill_field_from_function(g, f, [](double x, double, double) { return x; });
  }
  ~XField() { VMfree_field(f); }
};

TEST_F(Boundary, ObjectColourLinesRunThroughEveryFaceNode) {
  const int ni = 4, nj = 3, nk = 5;
  for (bool curved : {false, true}) {
    TestGrid t(ni, nj, nk, curved);
    XField x(t.g);
    g_drawColorMode = 1;
    const LineSink s = record([&] { VMdraw_boundary(t.g, x.f, 0, ni - 1, 0, nj - 1, 0, nk - 1); });
    EXPECT_EQ(s.strips.size(), std::size_t(2 * (ni + nj) + 2 * (nj + nk) + 2 * (ni + nk)));
    // Every vertex is a node on the block's skin, every line runs through
    // all nodes of its extent.
    std::size_t total = 0;
    for (const Strip& st : s.strips) {
      EXPECT_TRUE(st.p.size() == std::size_t(ni) || st.p.size() == std::size_t(nj) || st.p.size() == std::size_t(nk));
      total += st.p.size();
    }
    // A k face has nj lines of ni nodes and ni lines of nj nodes, 2 * 4 * 3 = 24 vertices. The
    // three pairs of faces give 48 + 60 + 80 = 188. Unlike the plain grid lines, this holds on the
    // rectilinear grid as well.
    EXPECT_EQ(total, std::size_t(2 * (2 * ni * nj) + 2 * (2 * nj * nk) + 2 * (2 * ni * nk)));
    EXPECT_EQ(s.strips.front().p.front(), t.node(0, 0, 0));
  }
}

TEST_F(Boundary, SegmentsCrossingLevelsAreCutIntoBands) {
  TestGrid t(2, 2, 2, false);
  XField x(t.g);
  use_shader(2);
  const LineSink s = record([&] { VMdraw_boundary(t.g, x.f, 0, 1, 0, 1, 0, 1); });
  // Eight lines along x cross three levels (four pieces each); the sixteen
  // others lie in one band.
  EXPECT_EQ(s.strips.size(), 8u * 4u + 16u);
  // Adds up the pieces whose y and z stay constant. Eight lines of length 1 must total 8, which
  // shows that the cuts leave no gap and no overlap.
  double length_along_x = 0;
  for (const Strip& st : s.strips)
    if (st.p.size() == 2 && st.p[0][1] == st.p[1][1] && st.p[0][2] == st.p[1][2]) length_along_x += std::abs(st.p[1][0] - st.p[0][0]);
  EXPECT_NEAR(length_along_x, 8.0, 1e-5);
}

TEST_F(Boundary, HiddenBandIsNotDrawn) {
  TestGrid t(2, 2, 2, false);
  XField x(t.g);
  use_shader(2, true);
  const LineSink s = record([&] { VMdraw_boundary(t.g, x.f, 0, 1, 0, 1, 0, 1); });
  // Each line along x loses its piece from 0 to 0.25 and keeps three. Of the sixteen others, the
  // eight at x = 0 lie in the hidden band and the eight at x = 1 remain, so 32 pieces are left.
  EXPECT_EQ(s.strips.size(), 8u * 3u + 8u);
  for (const Strip& st : s.strips)
    for (const auto& p : st.p) EXPECT_GE(p[0], 0.25f - 1e-6f);
}

TEST_F(Boundary, ModesZeroAndSixAndFailedStartDrawNothing) {
  TestGrid t(3, 3, 3, false);
  XField x(t.g);
  for (int mode : {0, 6}) {
    use_shader(mode);
    EXPECT_TRUE(record([&] { VMdraw_boundary(t.g, x.f, 0, 2, 0, 2, 0, 2); }).strips.empty()) << mode;
    // Nulling the pointer after the free keeps TearDown from freeing the shader again.
    FreeShader(shader);
    shader = nullptr;
  }
  g_drawColorMode = 1;
  // The forced failure covers one start, so the first drawing below is empty and the second must
  // succeed.
  quandor::display::testing::fail_next_boundary_start();
  EXPECT_TRUE(record([&] { VMdraw_boundary(t.g, x.f, 0, 2, 0, 2, 0, 2); }).strips.empty());
  // The next drawing works again.
  EXPECT_FALSE(record([&] { VMdraw_boundary(t.g, x.f, 0, 2, 0, 2, 0, 2); }).strips.empty());
}

TEST_F(Boundary, BandedModesAndClassModesDraw) {
  TestGrid t(4, 3, 3, true);
  XField x(t.g);
  // These modes are checked just for producing output; the piece counts are tested in mode 2.
  for (int mode : {3, 4, 5}) {
    use_shader(mode);
    EXPECT_FALSE(record([&] { VMdraw_boundary(t.g, x.f, 0, 3, 0, 2, 0, 2); }).strips.empty()) << mode;
    FreeShader(shader);
    shader = nullptr;
  }
  use_shader(2);
  // Changes the global mode alone; the shader built for mode 2 stays in use here and for mode 7
  // below.
  g_drawColorMode = 8;
  const LineSink s8 = record([&] { VMdraw_boundary(t.g, x.f, 0, 3, 0, 2, 0, 2); });
  ASSERT_FALSE(s8.strips.empty());
  // Mode 8: 2 n - 1 vertices per line.
  for (const Strip& st : s8.strips) EXPECT_EQ(st.p.size() % 2, 1u);
  g_drawColorMode = 7;
  EXPECT_FALSE(record([&] { VMdraw_boundary(t.g, x.f, 0, 3, 0, 2, 0, 2); }).strips.empty());
}

}  // namespace

}  // namespace lines_grid_lines_test
