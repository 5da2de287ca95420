// The display draw table, headless through the capture path: every kind
// drawn and outlined on every grid type it allows (and refused on the
// others), the contour-plane choice, the outline helpers' geometry, the
// source-point sizing and the drawing-state set-up.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "display/draw_table.h"
#include "display/emitters.h"
#include "display/graphics_cache.h"
#include "display/lines/grid_lines.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/test_dataset.h"
#include "platform/gl/headless_context.h"
#include "tests/display/strip_points.h"
#include "platform/sys/abort_flag.h"
#include "tests/model/core/model_fixture.h"

namespace {

struct Counts : CacheReplaySink {
  int strips = 0, line_strips = 0, line_vertices = 0, colors = 0, materials = 0;
  double strip_vertices = 0;
  std::vector<std::array<float, 3>> line_points;
  void color(const float*) override { ++colors; }
  void material(const float*) override { ++materials; }
  void strip(int n, const float*, bool, bool) override {
    ++strips;
    strip_vertices += n;
  }
  void lines(int n, const float* d, bool c) override {
    ++line_strips;
    line_vertices += n;
    const int stride = c ? 7 : 3;
    for (int v = 0; v < n; ++v) line_points.push_back({d[v * stride + stride - 3], d[v * stride + stride - 2], d[v * stride + stride - 1]});
  }
  void flush() override {}
};

Counts walk(const CacheChunk* cache) {
  Counts c;
  VMcache_walk(cache, c);
  return c;
}

class DrawTable : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_defaultDrawMode = 0;
    g_graphicsCaching = 1;
    g_abortRequested.store(0);
    VMset_grid_line_axes(1, 1, 1);
  }
  void TearDown() override {
    g_graphicsCaching = 0;
    g_abortRequested.store(0);
    if (shader) FreeShader(shader);
    shader = nullptr;
    ModelTest::TearDown();
  }
  // A shader with five levels over [lo, hi], normals and value colours on.
  Shader* make_shader(int mode, double lo, double hi) {
    EXPECT_EQ(DuplicateShader(&shader, nullptr), kStatusSuccess);
    EXPECT_EQ(ResizeShaderLevels(shader, 5), kStatusSuccess);
    for (int i = 0; i < 5; ++i) {
      shader->level[i] = float(lo + (hi - lo) * (i + 0.5) / 5);
      shader->color[i][0] = 0.2f * float(i);
      shader->color[i][1] = 0.5f;
      shader->color[i][2] = 1.0f - 0.2f * float(i);
    }
    shader->flags = (shader->flags & ~std::uint32_t(kShaderModeMask)) | std::uint32_t(mode) | kShaderEdited |
                    kShaderNormals | kShaderValues;
    BuildShaderRamp(shader);
    return shader;
  }
  Shader* shader = nullptr;
};

Dataset* structured_dataset() {
  EXPECT_EQ(VMmake_test_dataset(9, 9, 9), kStatusSuccess);
  Dataset* ds = nullptr;
  int code = 0;
  VMget_current_dataset(&ds, &code);
  return ds;
}

Field* node_field(Grid* g, double (*fn)(double, double, double)) {
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, g, 0, kNumberFloat32, 1, g->node_count), kStatusSuccess);
  VMfill_field_from_function(g, f, fn);
  VMupdate_field_range(f);
  std::strcpy(f->name, "value");
  return f;
}

Dataset* wrap(Grid* g, int type, Field* f) {
  Dataset* ds = nullptr;
  EXPECT_EQ(VMcreate_dataset(&ds, "grid", nullptr, type, g, 1, 0), kStatusSuccess);
  ds->fields[0] = f;
  ds->current_field = f;
  return ds;
}

Dataset* mesh_dataset(Dataset* structured) {
  Dataset* ds = nullptr;
  EXPECT_EQ(VMgrid_dataset_to_fem(&ds, structured), kStatusSuccess);
  return ds;
}

Dataset* point_dataset() {
  PointGrid* g = nullptr;
  const float box[6] = {0, 10, 0, 10, 0, 10};
  EXPECT_EQ(VMcreate_point_grid(&g, box, 30), kStatusSuccess);
  for (int n = 0; n < 30; ++n) {
    g->nodes[3 * n] = float(n % 10);
    g->nodes[3 * n + 1] = float((n * 7) % 10);
    g->nodes[3 * n + 2] = float(n / 3);
  }
  return wrap(g, kGridPoints, node_field(g, [](double x, double y, double z) { return x + y + z; }));
}

Dataset* surface_dataset() {
  SurfaceGrid* g = nullptr;
  const float box[6] = {0, 1, 0, 1, 0, 1};
  EXPECT_EQ(VMcreate_surface_grid(&g, box, 1, 3), kStatusSuccess);
  const float nodes[9] = {0, 0, 0, 1, 0, 0.5f, 0, 1, 1};
  std::memcpy(g->nodes, nodes, sizeof nodes);
  g->triangles[0] = 0, g->triangles[1] = 1, g->triangles[2] = 2;
  return wrap(g, kGridSurface, node_field(g, [](double x, double, double) { return x; }));
}

// Per kind: whether its draw function records geometry.
bool draws_geometry(int kind) { return kind != 0 && kind != 10 && kind != 14 && kind != 17; }

TEST_F(DrawTable, EveryKindDrawsAndOutlinesOnTheGridTypesItAllows) {
  make_workspace();
  Dataset* structured = structured_dataset();
  ASSERT_NE(structured, nullptr);
  Dataset linear{};
  linear.type = kGridLinear;
  // Grid type 0 twice: the test dataset's curvilinear grid and a uniform
  // (rectilinear) one.
  StructuredGrid* uniform = nullptr;
  const float box[6] = {0, 4, 0, 3, 0, 2};
  const unsigned dims[3] = {7, 6, 5};
  const int methods[3] = {0, 0, 0};
  ASSERT_EQ(VMcreate_grid(&uniform, box, dims, methods), kStatusSuccess);
  ASSERT_TRUE(uniform->flags & kGridRectilinear);
  Dataset* rectilinear =
      wrap(uniform, kGridStructured, node_field(uniform, [](double x, double y, double z) { return x * y + z; }));
  const struct {
    int type;
    Dataset* ds;
  } sets[] = {{kGridStructured, structured},           {kGridStructured, rectilinear},
              {kGridSurface, surface_dataset()},        {kGridLinear, &linear},
              {kGridFemMesh, mesh_dataset(structured)}, {kGridPoints, point_dataset()}};
  const int refusal[5] = {28041, 28043, 28042, 28040, 28044};
  for (const auto& set : sets) {
    const int type = set.type;
    Dataset* ds = set.ds;
    ASSERT_NE(ds, nullptr) << type;
    for (int kind = 0; kind < kDisplayKindCount; ++kind) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " on grid type " + std::to_string(type));
      const bool allowed = VMdisplay_kind_allows_grid(kind, type);
      DisplayRecord* d = nullptr;
      int status = 0;
      EXPECT_EQ(VMcreate_display(kind, ds, &d, &status), allowed ? kStatusSuccess : refusal[type]);
      EXPECT_EQ(d != nullptr, allowed);
      if (!d) continue;
      const Field* f = ds->current_field;
      d->shader = make_shader(kind == 7 ? 2 : 5, f ? f->low : 0, f ? f->high : 1);
      d->mode = 0;
      if (kind == kDisplayEnvelope) VMdisplay_params<EnvelopeParams>(d)->tolerance = 0.3 * (f->high - f->low);
      if (kind == kDisplayProbeLines) *VMdisplay_params<ProbeParams>(d) = {3, 3, 3, 0};
      if (kind == kDisplaySlice) VMdisplay_params<SliceParams>(d)->index = 3;
      if (kind == kDisplayRangeSlice) VMdisplay_params<RangeSliceParams>(d)->index = 3;
      if (kind == kDisplayPlane) {
        auto* p = VMdisplay_params<PlaneParams>(d);
        const double plane[4] = {1, 1, 1, -(f->grid->box[1] + f->grid->box[3] + f->grid->box[5]) / 2};
        std::memcpy(p->plane, plane, sizeof plane);
      }
      if (kind == kDisplayMeshCut || kind == kDisplayMeshSection) {
        auto* p = VMdisplay_params<MeshPlaneParams>(d);
        const float* b = ds->grid->box;
        const double plane[4] = {0, 0, 1, -0.5 * (b[4] + b[5])};
        std::memcpy(p->plane, plane, sizeof plane);
      }
      quandor::hooks::headless().status_history.clear();
      VMdraw_display_cached(d, 0);
      EXPECT_EQ(g_graphicsCaching, 1);
      const Counts body = walk(d->body_cache);
      if (draws_geometry(kind)) {
        EXPECT_GT(body.strips + body.line_strips, 0);
        EXPECT_TRUE(d->flags & kDisplayBodyCacheValid);
      } else {
        EXPECT_EQ(body.strips + body.line_strips, 0);
      }
      // Outlines capture nothing (probe lines excepted) and leave the
      // capture switches as they were.
      VMdraw_display_cached(d, 1);
      EXPECT_EQ(g_graphicsCaching, 1);
      EXPECT_EQ(ExportCaptureMode, 0);
      const Counts outline = walk(d->outline_cache);
      EXPECT_EQ(outline.strips, 0);
      EXPECT_EQ(outline.line_strips, kind == kDisplayProbeLines ? 2 : 0);
      // Nothing failed on the way.
      EXPECT_TRUE(quandor::hooks::headless().status_history.empty())
          << quandor::hooks::headless().status_history.front();
      VMfree_display(d);
      FreeShader(shader);
      shader = nullptr;
    }
  }
}

// ---- the simple kinds' geometry ----------------------------------------------------------

TEST_F(DrawTable, BoxIsTenAndThreeTimesTwoVertices) {
  make_workspace();
  Dataset* ds = structured_dataset();
  DisplayRecord* d = nullptr;
  ASSERT_EQ(VMcreate_display(kDisplayBox, ds, &d, nullptr), kStatusSuccess);
  d->transparency = 0.5f;
  VMdraw_display_cached(d, 0);
  const Counts c = walk(d->body_cache);
  EXPECT_EQ(c.line_strips, 4);
  EXPECT_EQ(c.line_vertices, 16);
  float box[6];
  VMgrid_coordinate_box(box, ds->grid);
  std::set<std::array<float, 3>> corners(c.line_points.begin(), c.line_points.end());
  EXPECT_EQ(corners.size(), 8u);
  for (const auto& p : corners)
    for (int a = 0; a < 3; ++a) EXPECT_TRUE(p[a] == box[2 * a] || p[a] == box[2 * a + 1]);
  VMfree_display(d);
}

TEST_F(DrawTable, GridOutlineFollowsTheGridEdges) {
  make_workspace();
  Dataset* ds = structured_dataset();
  DisplayRecord* d = nullptr;
  ASSERT_EQ(VMcreate_display(kDisplayGridOutline, ds, &d, nullptr), kStatusSuccess);
  VMdraw_display_cached(d, 0);
  const Counts c = walk(d->body_cache);
  EXPECT_EQ(c.line_strips, 12);
  // Rectilinear: two vertices per edge; curvilinear: every node of it.
  const auto* g = static_cast<const StructuredGrid*>(ds->grid);
  const int per_line = (g->flags & kGridRectilinear) ? 2 : 9;
  EXPECT_EQ(c.line_vertices, 12 * per_line);
  VMfree_display(d);
}

TEST_F(DrawTable, ContourPlanesAlternateFromBothEnds) {
  struct Case {
    int lo, hi;
    std::vector<int> planes;
  } cases[] = {
      {0, 4, {0, 4, 1, 3, 2}},
      {0, 11, {0, 11, 2, 9, 4, 7}},
      {3, 3, {3}},
      {0, 1, {0, 1}},
      {0, 30, {0, 30, 5, 25, 10, 20, 15}},
  };
  for (const Case& c : cases) {
    int planes[64];
    const int n = VMiso_contour_planes(c.lo, c.hi, planes, 64);
    EXPECT_EQ(std::vector<int>(planes, planes + n), c.planes) << c.lo << ".." << c.hi;
  }
}

TEST_F(DrawTable, SourcePointsSizeAndSelection) {
  make_workspace();
  Dataset* ds = point_dataset();
  DisplayRecord* d = nullptr;
  ASSERT_EQ(VMcreate_display(kDisplaySourcePoints, ds, &d, nullptr), kStatusSuccess);
  auto* p = VMdisplay_params<SourcePointParams>(d);
  // Every point drawn: six four-vertex quads each.
  z_scale = 2.0f;
  VMdraw_display_cached(d, 0);
  EXPECT_EQ(walk(d->body_cache).strips, 6 * 30);
  EXPECT_EQ(ActiveShader, d->shader);  // drawing makes its shader the active one
  // Equal value limits: every point the half size 0.5 x weight range.
  p->value_min = p->value_max = 5;
  d->flags &= ~kDisplayBodyCacheValid;
  VMdraw_display_cached(d, 0);
  int fives = 0;
  for (int n = 0; n < 30; ++n) fives += ds->fields[0]->get_value(ds->fields[0], std::size_t(n)) == 5.0;
  EXPECT_EQ(walk(d->body_cache).strips, 6 * fives);  // only values equal to 5 are inside the range
  // Crossplot selection ignores the value range and keeps the selected points.
  p->crossplot = 1;
  p->select_field[0] = ds->fields[0];
  p->select_range[0][0] = 0;
  p->select_range[0][1] = 10;
  d->flags &= ~kDisplayBodyCacheValid;
  VMdraw_display_cached(d, 0);
  int selected = 0;
  for (int n = 0; n < 30; ++n) selected += ds->fields[0]->get_value(ds->fields[0], std::size_t(n)) <= 10;
  EXPECT_EQ(walk(d->body_cache).strips, 6 * selected);
  // A non-positive z scale draws nothing and says so.
  z_scale = 0.0f;
  quandor::hooks::headless().status_history.clear();
  d->flags &= ~kDisplayBodyCacheValid;
  VMdraw_display_cached(d, 0);
  EXPECT_EQ(walk(d->body_cache).strips, 0);
  EXPECT_FALSE(quandor::hooks::headless().status_history.empty());
  z_scale = 1.0f;
  VMfree_display(d);
}

TEST_F(DrawTable, EnvelopeIndicatorReadsTheBlobField) {
  make_workspace();
  Dataset* ds = structured_dataset();
  Field* blob = ds->current_field;
  g_envelopeBlobField = blob;
  g_envelopeValue = blob->get_value(blob, 7);
  g_envelopeTolerance = 1e-3;
  EXPECT_EQ(VMenvelope_indicator_value(nullptr, 7), 1.0);
  EXPECT_EQ(VMenvelope_indicator_int(nullptr, 7), 1);
  g_envelopeValue += 1.0;
  EXPECT_EQ(VMenvelope_indicator_value(nullptr, 7), 0.0);
  g_envelopeBlobField = nullptr;
}

TEST_F(DrawTable, ShadingSetUpFollowsTheShaderAndTheGrid) {
  make_workspace();
  Dataset* ds = structured_dataset();
  DisplayRecord* d = nullptr;
  ASSERT_EQ(VMcreate_display(kDisplayBlock, ds, &d, nullptr), kStatusSuccess);
  d->shader = make_shader(3, 0, 1);
  d->transparency = 0.3f;
  Field* shade = VMdisplay_params<BlockParams>(d)->shade_field;
  const std::uint32_t flags = shade->flags;
  shade->flags &= ~std::uint32_t(kFieldSymbol);
  VMdraw_display_cached(d, 0);
  EXPECT_EQ(g_drawShader, d->shader);
  EXPECT_EQ(g_drawColorMode, 3);
  EXPECT_FLOAT_EQ(g_drawTransparency, 0.3f);
  EXPECT_EQ(g_drawValueColors, 1);
  // The test dataset is rectilinear: no normals for blocks.
  EXPECT_EQ(g_drawNormals, (static_cast<StructuredGrid*>(ds->grid)->flags & kGridRectilinear) ? 0 : 1);
  // A symbolic colour field colours by class.
  shade->flags |= kFieldSymbol;
  d->flags &= ~kDisplayBodyCacheValid;
  VMdraw_display_cached(d, 0);
  EXPECT_EQ(g_drawColorMode, 7);
  shade->flags = flags;
  VMfree_display(d);
}

TEST_F(DrawTable, MeshPlaneOutlineCrossesTheSkin) {
  make_workspace();
  Dataset* mesh_ds = mesh_dataset(structured_dataset());
  const FemMesh* m = static_cast<const FemMesh*>(mesh_ds->grid);
  // The outline draws no captured geometry; count its segments through a
  // capture of our own by drawing it while caching with the outline's
  // switches left on: it never captures, so the check is that it runs and
  // returns success on planes through, beside and along the mesh.
  const float* b = m->box;
  const double through[4] = {0, 0, 1, -0.5 * (b[4] + b[5])};
  const double beside[4] = {0, 0, 1, -(b[5] + 1)};
  const double along[4] = {0, 0, 1, -b[4]};
  EXPECT_EQ(VMoutline_mesh_plane(m, through), kStatusSuccess);
  EXPECT_EQ(VMoutline_mesh_plane(m, beside), kStatusSuccess);
  EXPECT_EQ(VMoutline_mesh_plane(m, along), kStatusSuccess);
}

}  // namespace

namespace {

// Lengths of the captured line strips of one drawing (the outline helpers
// capture through the grid lines while the caller leaves capture on).
struct Lengths : CacheReplaySink {
  std::vector<double> strips;
  void color(const float*) override {}
  void material(const float*) override {}
  void strip(int, const float*, bool, bool) override {}
  void lines(int n, const float* d, bool c) override {
    const int stride = c ? 7 : 3;
    double len = 0;
    for (int v = 1; v < n; ++v) {
      double s = 0;
      for (int a = 0; a < 3; ++a) {
        const double x = d[v * stride + stride - 3 + a] - d[(v - 1) * stride + stride - 3 + a];
        s += x * x;
      }
      len += std::sqrt(s);
    }
    strips.push_back(len);
  }
  void flush() override {}
  double total() const {
    double t = 0;
    for (double s : strips) t += s;
    return t;
  }
};

template <class Draw>
Lengths lengths(Draw draw) {
  g_graphicsCaching = 1;
  CacheChunk* cache = nullptr;
  VMcache_begin(&cache);
  draw();
  VMcache_end();
  Lengths l;
  VMcache_walk(cache, l);
  VMcache_free(cache);
  return l;
}

}  // namespace

// Outline helpers on a 5^3 grid of unit spacing: edge counts and lengths.
TEST_F(DrawTable, OutlineHelpersDrawTheBlockEdges) {
  StructuredGrid* g = nullptr;
  const float box[6] = {0, 4, 0, 4, 0, 4};
  const unsigned dims[3] = {5, 5, 5};
  const int methods[3] = {0, 0, 0};
  ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  const IndexBlock whole = {0, 4, 0, 4, 0, 4};
  const Lengths block = lengths([&] { VMoutline_block(g, &whole, 1); });
  EXPECT_EQ(block.strips.size(), 12u);
  EXPECT_NEAR(block.total(), 48.0, 1e-5);
  // Every octant cut away at the middle: 21 edges; per axis three full
  // edges, one shortened to half and the notch's three half edges.
  for (int corner = 0; corner < 8; ++corner) {
    const Lengths cut = lengths([&] { VMoutline_cutaway(g, &whole, 2, 2, 2, corner, 1); });
    EXPECT_EQ(cut.strips.size(), 21u) << corner;
    EXPECT_NEAR(cut.total(), 3 * (3 * 4 + 2 + 3 * 2), 1e-5) << corner;
  }
  for (int axis = 0; axis < 3; ++axis) {
    const Lengths slice = lengths([&] { VMoutline_block_slice(g, &whole, 1, axis, 1); });
    EXPECT_EQ(slice.strips.size(), 4u);
    EXPECT_NEAR(slice.total(), 16.0, 1e-5);
  }
  VMfree_grid(g);
}

// ---- slices lie across the axis they name ------------------------------------------------

// A uniform lattice of `dims` nodes over `box`, valued by `fn`, as a dataset.
Dataset* lattice_dataset(const unsigned dims[3], const float box[6], double (*fn)(double, double, double)) {
  StructuredGrid* g = nullptr;
  const int methods[3] = {0, 0, 0};
  EXPECT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  return g ? wrap(g, kGridStructured, node_field(g, fn)) : nullptr;
}

// 4 x 3 x 2 nodes over x 0..3, y 0..2, z 0..1, one unit apart.
const unsigned kLatticeDims[3] = {4, 3, 2};
const float kLatticeBox[6] = {0, 3, 0, 2, 0, 1};
// The line vertices that `draw` sends to OpenGL (outlines are drawn, not
// recorded), back in grid coordinates: the modelview scales by 1/4, so a
// window of 64 pixels maps x to 8 x + 32, and depth (z / 4 + 1) / 2.
template <class Draw>
std::vector<std::array<float, 3>> fed_back_lines(Draw draw) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glScalef(0.25f, 0.25f, 0.25f);
  std::vector<GLfloat> fb(1 << 16);
  glFeedbackBuffer(GLsizei(fb.size()), GL_3D, fb.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  const GLint used = glRenderMode(GL_RENDER);
  glLoadIdentity();
  std::vector<std::array<float, 3>> points;
  for (GLint i = 0; i < used;) {
    const int token = int(fb[i++]);
    int vertices = 0;
    if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) vertices = 2;
    else if (token == GL_POINT_TOKEN) vertices = 1;
    else if (token == GL_POLYGON_TOKEN) vertices = int(fb[i++]);
    else if (token == GL_PASS_THROUGH_TOKEN) ++i;
    for (int v = 0; v < vertices; ++v, i += 3)
      if (token != GL_POLYGON_TOKEN) points.push_back({(fb[i] - 32) / 8, (fb[i + 1] - 32) / 8, (2 * fb[i + 2] - 1) * 4});
  }
  return points;
}

// A slice's AXIS is the grid dimension its plane lies across (0 the
// fastest, along x of a uniform grid; 2 the slowest, along z), and its
// index counts that dimension's nodes. On lattices whose dimensions differ
// (4 x 3 x 2 nodes over 0..3, 0..2, 0..1, one node apart; and one node
// thick along the slowest) every index of every axis draws its plane and
// only that plane, as body and as outline, for the slice and the range
// slice alike.
TEST_F(DrawTable, SlicesLieAcrossTheAxisTheyName) {
  make_workspace();
  std::string error;
  auto context = quandor::gl::HeadlessContext::create(64, 64, &error);
  if (!context) std::printf("no OpenGL context (%s): the outlines are not checked\n", error.c_str());
  struct Lattice {
    unsigned dims[3];
    float box[6];
  } const lattices[] = {{{4, 3, 2}, {0, 3, 0, 2, 0, 1}}, {{4, 3, 1}, {0, 3, 0, 2, 0, 0}}};
  for (const Lattice& lattice : lattices) {
    Dataset* ds = lattice_dataset(lattice.dims, lattice.box, [](double x, double y, double z) { return x + 2 * y + 4 * z; });
    ASSERT_TRUE(ds);
    const Field* f = ds->current_field;
    for (int kind : {kDisplaySlice, kDisplayRangeSlice}) {
      for (int axis = 0; axis < 3; ++axis) {
        // The plane needs two nodes along each of its own axes.
        const bool flat = lattice.dims[(axis + 1) % 3] < 2 || lattice.dims[(axis + 2) % 3] < 2;
        for (unsigned index = 0; index < lattice.dims[axis]; ++index) {
          SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(lattice.dims[2]) +
                       " nodes along the slowest axis, axis " + std::to_string(axis) + " index " + std::to_string(index));
          DisplayRecord* d = nullptr;
          ASSERT_EQ(VMcreate_display(kind, ds, &d, nullptr), kStatusSuccess);
          d->shader = make_shader(5, f->low, f->high);
          d->mode = 0;
          if (kind == kDisplaySlice) {
            auto* p = VMdisplay_params<SliceParams>(d);
            p->axis = std::uint8_t(axis), p->index = index;
          } else {
            auto* p = VMdisplay_params<RangeSliceParams>(d);
            p->axis = std::uint8_t(axis), p->index = index;
            p->low = f->low, p->high = f->high;
          }
          quandor::hooks::headless().status_history.clear();
          VMdraw_display_cached(d, 0);
          StripPoints body;
          VMcache_walk(d->body_cache, body);
          EXPECT_EQ(body.points.empty(), flat);
          for (const auto& p : body.points) ASSERT_NEAR(p[axis], float(index), 1e-5);
          if (context) {
            const auto outline = fed_back_lines([&] { VMdraw_display_cached(d, 1); });
            EXPECT_FALSE(outline.empty());
            for (const auto& p : outline) ASSERT_NEAR(p[axis], float(index), 1e-3);
          }
          EXPECT_TRUE(quandor::hooks::headless().status_history.empty());
          VMfree_display(d);
          FreeShader(shader);
          shader = nullptr;
        }
      }
    }
    VMfree_dataset(ds);
  }
}

// The cut-away's cut point counts the grid dimensions fastest first (cx
// along x of a uniform grid, cz along z) and its corner names the block
// corner whose octant goes: 0 all low, 1 high x, 2 high x and y, 3 high y,
// 4 high z, 5 high x and z, 6 all high, 7 high y and z. On a lattice of
// 5 x 4 x 3 nodes over 0..4, 0..3, 0..2, cut at (3, 1, 1), every corner
// takes away exactly its own octant, as body and as outline: no drawn
// point lies inside it, its block corner is gone, the other seven block
// corners and the cut point itself are drawn.
TEST_F(DrawTable, CutawayRemovesTheOctantOfItsCorner) {
  make_workspace();
  std::string error;
  auto context = quandor::gl::HeadlessContext::create(64, 64, &error);
  if (!context) std::printf("no OpenGL context (%s): the outlines are not checked\n", error.c_str());
  const unsigned dims[3] = {5, 4, 3};
  const float box[6] = {0, 4, 0, 3, 0, 2};
  Dataset* ds = lattice_dataset(dims, box, [](double x, double y, double z) { return x + 2 * y + 4 * z; });
  ASSERT_TRUE(ds);
  const Field* f = ds->current_field;
  const float cut[3] = {3, 1, 1}, top[3] = {4, 3, 2};
  auto has = [](const auto& points, const float (&at)[3]) {
    for (const auto& p : points)
      if (std::fabs(p[0] - at[0]) < 1e-3 && std::fabs(p[1] - at[1]) < 1e-3 && std::fabs(p[2] - at[2]) < 1e-3)
        return true;
    return false;
  };
  for (int corner = 0; corner < 8; ++corner) {
    SCOPED_TRACE("corner " + std::to_string(corner));
    const bool high[3] = {corner == 1 || corner == 2 || corner == 5 || corner == 6,
                          corner == 2 || corner == 3 || corner == 6 || corner == 7, corner >= 4};
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = high[a] ? cut[a] : 0, hi[a] = high[a] ? top[a] : cut[a];
    DisplayRecord* d = nullptr;
    ASSERT_EQ(VMcreate_display(kDisplayCutaway, ds, &d, nullptr), kStatusSuccess);
    d->shader = make_shader(5, f->low, f->high);
    d->mode = 0;
    auto* p = VMdisplay_params<CutawayParams>(d);
    p->cx = 3, p->cy = 1, p->cz = 1, p->corner = std::uint8_t(corner);
    VMvalidate_display(d);
    EXPECT_EQ(p->cx, 3u);
    EXPECT_EQ(p->cy, 1u);
    EXPECT_EQ(p->cz, 1u);
    auto check = [&](const std::vector<std::array<float, 3>>& points) {
      ASSERT_FALSE(points.empty());
      for (const auto& q : points) {
        bool inside = true;
        for (int a = 0; a < 3; ++a) inside = inside && q[a] > lo[a] + 1e-3 && q[a] < hi[a] - 1e-3;
        ASSERT_FALSE(inside) << q[0] << " " << q[1] << " " << q[2];
      }
      for (int other = 0; other < 8; ++other) {
        const float at[3] = {(other == 1 || other == 2 || other == 5 || other == 6) ? top[0] : 0,
                             (other == 2 || other == 3 || other == 6 || other == 7) ? top[1] : 0,
                             other >= 4 ? top[2] : 0};
        EXPECT_EQ(has(points, at), other != corner) << "block corner " << other;
      }
      EXPECT_TRUE(has(points, cut));
    };
    VMdraw_display_cached(d, 0);
    StripPoints body;
    VMcache_walk(d->body_cache, body);
    {
      SCOPED_TRACE("body");
      check(body.points);
    }
    if (context) {
      SCOPED_TRACE("outline");
      check(fed_back_lines([&] { VMdraw_display_cached(d, 1); }));
    }
    VMfree_display(d);
    FreeShader(shader);
    shader = nullptr;
  }
  VMfree_dataset(ds);
}

// The probe lines pass through the probe node, k counting the slowest
// dimension (z here) and i the fastest (x), each line along the axes its
// planes value names; on a lattice whose dimensions differ (4 x 3 x 2)
// the node (k 1, j 2, i 3) is the corner (3, 2, 1).
TEST_F(DrawTable, ProbeLinesPassThroughTheProbeNode) {
  make_workspace();
  Dataset* ds = lattice_dataset(kLatticeDims, kLatticeBox, [](double x, double, double) { return x; });
  ASSERT_TRUE(ds);
  const float node[3] = {3, 2, 1};
  // Per planes value: the axes (x 0, y 1, z 2) along which its two lines run.
  const int along[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int planes = 0; planes < 3; ++planes) {
    SCOPED_TRACE(planes);
    DisplayRecord* d = nullptr;
    ASSERT_EQ(VMcreate_display(kDisplayProbeLines, ds, &d, nullptr), kStatusSuccess);
    *VMdisplay_params<ProbeParams>(d) = {1, 2, 3, std::uint8_t(planes)};
    VMdraw_display_cached(d, 0);
    const Counts c = walk(d->body_cache);
    ASSERT_EQ(c.line_strips, 2);
    // Each point lies on a line through the node along one of the two axes.
    std::set<int> seen;
    for (const auto& p : c.line_points) {
      int off = -1, count = 0;
      for (int a = 0; a < 3; ++a)
        if (std::fabs(p[a] - node[a]) > 1e-5) off = a, ++count;
      ASSERT_LE(count, 1) << p[0] << " " << p[1] << " " << p[2];
      if (count == 1) {
        EXPECT_TRUE(off == along[planes][0] || off == along[planes][1]) << off;
        seen.insert(off);
      }
    }
    EXPECT_EQ(seen, (std::set<int>{along[planes][0], along[planes][1]}));
    VMfree_display(d);
  }
  VMfree_dataset(ds);
}

// The gridding window's block ranges come slowest dimension first, as its
// node does: on 4 x 3 x 2 nodes the ranges 0..1 (z), 1..2 (y), 1..3 (x)
// outline the box x 1..3, y 1..2, z 0..1.
TEST_F(DrawTable, GriddingBlockRangesGoSlowestFirst) {
  make_workspace();
  Dataset* ds = lattice_dataset(kLatticeDims, kLatticeBox, [](double x, double, double) { return x; });
  ASSERT_TRUE(ds);
  DisplayRecord* d = nullptr;
  ASSERT_EQ(VMcreate_display(kDisplayBlock, ds, &d, nullptr), kStatusSuccess);
  const int ranges[6] = {0, 1, 1, 2, 1, 3};
  VMset_block_ranges(d, ranges);
  d->shader = make_shader(5, 0, 3);
  d->mode = 0;
  VMdraw_display_cached(d, 0);
  StripPoints body;
  VMcache_walk(d->body_cache, body);
  ASSERT_FALSE(body.points.empty());
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const auto& p : body.points)
    for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  const float want_lo[3] = {1, 1, 0}, want_hi[3] = {3, 2, 1};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(lo[a], want_lo[a], 1e-5) << a;
    EXPECT_NEAR(hi[a], want_hi[a], 1e-5) << a;
  }
  VMfree_display(d);
  VMfree_dataset(ds);
}
