// Tetrahedral mesh drawing through the capture path, headless: the
// marching-tetrahedra table against its case list and against geometry,
// mesh isosurfaces against the structured isosurface of the same field,
// clipped and boundary faces against the mesh's skin, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "../structured/capture_fixture.h"
#include "display/mesh/fem_draw.h"
#include "model/fem_mesh.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"

namespace mesh_fem_draw_test {

using namespace capture_test;

namespace {

class Mesh : public ::testing::Test {
 protected:
  void SetUp() override {
    g_drawColorMode = 1;
    g_drawNormals = 1;
    g_drawValueColors = 0;
    g_drawTransparency = 0;
    g_drawShader = nullptr;
    g_abortRequested.store(0);
  }
  void TearDown() override {
    g_graphicsCaching = 0;
    g_drawColorMode = 1;
    g_abortRequested.store(0);
  }
};

// A tetrahedralised regular grid over a box with per-node values of fn.
struct MeshField {
  GridField structured;
  FemMesh* mesh = nullptr;
  std::vector<float> values;
  MeshField(const float box[6], unsigned n, const std::function<double(double, double, double)>& fn)
      : structured(box, n, n, n, fn) {
    EXPECT_EQ(VMgrid_to_fem_mesh(&mesh, structured.grid), kStatusSuccess);
    if (mesh->boundary_count == 0) {
      EXPECT_EQ(VMcalc_fem_boundary(mesh), kStatusSuccess);
    }
    values.resize(std::size_t(mesh->node_count));
    for (int v = 0; v < mesh->node_count; ++v) {
      const float* p = mesh->nodes + 3 * v;
      values[std::size_t(v)] = static_cast<float>(fn(p[0], p[1], p[2]));
    }
  }
  ~MeshField() { VMfree_fem_mesh(mesh); }
};

const float kUnitBox[6] = {0, 1, 0, 1, 0, 1};

// ---- the marching-tetrahedra table ------------------------------------------------

// The case list as edge names, in drawing order.
TEST_F(Mesh, TableMatchesTheCaseList) {
  const char* names[6] = {"E01", "E12", "E20", "E03", "E13", "E23"};
  const char* expected[16] = {
      "",
      "E01 E03 E20",
      "E01 E12 E13",
      "E03 E20 E12 E03 E12 E13",
      "E20 E23 E12",
      "E01 E03 E12 E12 E03 E23",
      "E01 E20 E23 E01 E23 E13",
      "E03 E23 E13",
      "E13 E23 E03",
      "E01 E13 E23 E01 E23 E20",
      "E01 E12 E23 E03 E01 E23",
      "E20 E12 E23",
      "E20 E03 E12 E03 E13 E12",
      "E01 E13 E12",
      "E01 E20 E03",
      "",
  };
  for (int c = 0; c < 16; ++c) {
    std::string got;
    for (int t = 0; t < g_tetCaseTable[c].count; ++t)
      for (int v = 0; v < 3; ++v) got += (got.empty() ? "" : " ") + std::string(names[g_tetCaseTable[c].edges[t][v]]);
    EXPECT_EQ(got, expected[c]) << "case " << c;
  }
}

// Node masks: the code's bits 0..3 are the nodes above, its edge bits the
// edges whose nodes lie on different sides; exactly equal is not above.
TEST_F(Mesh, NodeMasksMarkNodesAndCrossedEdges) {
  EXPECT_EQ(kTetNodeMasks[0], 0xB01);
  EXPECT_EQ(kTetNodeMasks[1], 0xC82);
  EXPECT_EQ(kTetNodeMasks[2], 0x644);
  EXPECT_EQ(kTetNodeMasks[3], 0x1C8);
  for (int c = 0; c < 16; ++c) {
    float v[4];
    for (int n = 0; n < 4; ++n) v[n] = (c >> n) & 1 ? 2.0f : (n == 1 ? 1.0f : 0.0f);  // node 1 sits on T when below
    const int code = VMtet_code(v, 1.0f);
    EXPECT_EQ(code & 0xF, c);
    int edges = 0;
    for (int e = 0; e < 6; ++e) {
      const bool a = (c >> kTetEdgeNodes[e][0]) & 1, b = (c >> kTetEdgeNodes[e][1]) & 1;
      if (a != b) edges |= kTetEdgeBits[e];
    }
    EXPECT_EQ(code & kTetEdgeMask, edges) << "case " << c;
    EXPECT_EQ(code & ~(kTetEdgeMask | 0xF), 0);
    // Every triangle uses crossed edges only, and a case's triangles use
    // every crossed edge.
    std::set<int> used;
    for (int t = 0; t < g_tetCaseTable[c].count; ++t)
      for (int x = 0; x < 3; ++x) {
        const int e = g_tetCaseTable[c].edges[t][x];
        EXPECT_TRUE(edges & kTetEdgeBits[e]) << "case " << c;
        used.insert(e);
      }
    int used_bits = 0;
    for (int e : used) used_bits |= kTetEdgeBits[e];
    EXPECT_EQ(used_bits, edges) << "case " << c;
  }
}

// On a positively oriented tetrahedron every case's triangles face the
// same way relative to the gradient of a linear field (one winding rule).
TEST_F(Mesh, EveryCaseWindsTheSameWayAgainstTheGradient) {
  const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  int sign = 0;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int c = 1; c < 15; ++c) {
    for (int trial = 0; trial < 20; ++trial) {
      // Node values with the case's above/below pattern around T = 0.
      double v[4];
      for (int n = 0; n < 4; ++n) v[n] = ((c >> n) & 1 ? 1 : -1) * (0.2 + std::abs(u(rng)));
      // The linear field through the four values: gradient g = M^-1 dv.
      const double g[3] = {v[1] - v[0], v[2] - v[0], v[3] - v[0]};
      Vec q[6];
      for (int e = 0; e < 6; ++e) {
        const int a = kTetEdgeNodes[e][0], b = kTetEdgeNodes[e][1];
        const double t = (0 - v[a]) / (v[b] - v[a]);
        for (int x = 0; x < 3; ++x) q[e][x] = p[a][x] + t * (p[b][x] - p[a][x]);
      }
      for (int t = 0; t < g_tetCaseTable[c].count; ++t) {
        const auto& tri = g_tetCaseTable[c].edges[t];
        const Vec n = cross(sub(q[tri[1]], q[tri[0]]), sub(q[tri[2]], q[tri[0]]));
        const double d = n[0] * g[0] + n[1] * g[1] + n[2] * g[2];
        const int s = d > 0 ? 1 : -1;
        if (sign == 0) sign = s;
        EXPECT_EQ(s, sign) << "case " << c << " triangle " << t;
      }
    }
  }
}

// ---- mesh isosurfaces against structured ones ----------------------------------------

struct PlaneCase {
  const char* name;
  double a, b, c, threshold;
};

TEST_F(Mesh, LinearFieldIsosurfaceAgreesWithTheStructuredOne) {
  const PlaneCase cases[] = {
      {"x plane", 1, 0, 0, 0.37},
      {"tilted plane", 1, 0.5, 0.25, 0.8},
      {"steep plane", 0.2, -1, 0.7, 0.1},
  };
  for (const PlaneCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    auto fn = [&](double x, double y, double z) { return pc.a * x + pc.b * y + pc.c * z; };
    MeshField m(kUnitBox, 9, fn);
    const IndexBlock whole = m.structured.whole();
    const TriangleSink mesh_surface =
        record([&] { EXPECT_EQ(VMfem_isosurface(m.mesh, m.values.data(), nullptr, nullptr, pc.threshold), kStatusSuccess); });
    const TriangleSink grid_surface = record([&] {
      EXPECT_EQ(VMdraw_isosurface(m.structured.grid, m.structured.field, m.structured.field, &whole, pc.threshold),
                kStatusSuccess);
    });
    ASSERT_FALSE(mesh_surface.tris.empty());
    const double am = mesh_surface.total_area(), as = grid_surface.total_area();
    EXPECT_NEAR(am / as, 1.0, 1e-6) << am << " vs " << as;
    if (pc.b == 0 && pc.c == 0) {
      EXPECT_NEAR(am, 1.0, 1e-6);
    }
    // Every vertex lies on the plane.
    for (const Tri& t : mesh_surface.tris)
      for (const Vec& v : t.p) EXPECT_NEAR(fn(v[0], v[1], v[2]), pc.threshold, 1e-5);
  }
}

TEST_F(Mesh, CurvedIsosurfaceLiesOnTheSameSurfaceAsTheStructuredOne) {
  const float box[6] = {-1, 1, -1, 1, -1, 1};
  const double r = 0.713;  // no node lies on the surface
  auto fn = [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); };
  MeshField m(box, 21, fn);
  const IndexBlock whole = m.structured.whole();
  const TriangleSink mesh_surface = record([&] { VMfem_isosurface(m.mesh, m.values.data(), nullptr, nullptr, r); });
  const TriangleSink grid_surface = record([&] {
    VMdraw_isosurface(m.structured.grid, m.structured.field, m.structured.field, &whole, r);
  });
  const double h = 2.0 / 20;
  for (const Tri& t : mesh_surface.tris)
    for (const Vec& v : t.p) EXPECT_NEAR(fn(v[0], v[1], v[2]), r, h * h);
  EXPECT_TRUE(mesh_surface.closed());
  const double exact = 4 * 3.14159265358979 * r * r;
  EXPECT_NEAR(mesh_surface.total_area() / exact, 1.0, 0.02);
  EXPECT_NEAR(mesh_surface.total_area() / grid_surface.total_area(), 1.0, 0.02);
}

// ---- clipped and boundary faces -------------------------------------------------------

TEST_F(Mesh, BoundaryFacesAreTheClosedSkin) {
  MeshField m(kUnitBox, 5, [](double x, double, double) { return x; });
  const TriangleSink skin = record([&] { EXPECT_EQ(VMfem_boundary_faces(m.mesh, nullptr, nullptr, nullptr), kStatusSuccess); });
  EXPECT_EQ(int(skin.tris.size()), m.mesh->boundary_count);
  EXPECT_NEAR(skin.total_area(), 6.0, 1e-5);
  int open = 0;
  EXPECT_TRUE(skin.closed_and_oriented(&open)) << open;
  EXPECT_NEAR(std::abs(skin.signed_volume()), 1.0, 1e-5);
}

// The skin faces outward whichever way the elements wind: its triangles
// enclose a positive volume and every normal drawn, from node normals or
// from the faces, points away from the box's centre.
TEST_F(Mesh, BoundaryFacesAndTheirNormalsPointOutward) {
  MeshField m(kUnitBox, 4, [](double x, double, double) { return x; });
  std::vector<float> node_normals(3 * std::size_t(m.mesh->node_count), 0.0f);
  VMfem_node_normals(node_normals.data(), m.mesh->nodes, m.mesh->elements, m.mesh->boundary_elements,
                     reinterpret_cast<const std::int8_t*>(m.mesh->boundary_faces), m.mesh->boundary_count);
  for (const float* normals : {static_cast<const float*>(nullptr), static_cast<const float*>(node_normals.data())}) {
    SCOPED_TRACE(normals ? "node normals" : "face normals");
    const TriangleSink skin =
        record([&] { EXPECT_EQ(VMfem_boundary_faces(m.mesh, nullptr, nullptr, normals), kStatusSuccess); });
    EXPECT_NEAR(skin.signed_volume(), 1.0, 1e-5);
    int inward = 0, vertices = 0;
    for (const auto& strip : skin.strips)
      for (std::size_t i = 0; i + 6 <= strip.size(); i += 6) {  // normal, then position
        const Vec n = {strip[i], strip[i + 1], strip[i + 2]};
        const Vec out = {strip[i + 3] - 0.5, strip[i + 4] - 0.5, strip[i + 5] - 0.5};
        ++vertices;
        inward += !(dot(n, out) > 0);
      }
    EXPECT_GT(vertices, 0);
    EXPECT_EQ(inward, 0) << "of " << vertices;
  }
}

TEST_F(Mesh, ClippedSidesAreComplementary) {
  MeshField m(kUnitBox, 5, [](double x, double y, double z) { return x + 0.3 * y - 0.2 * z; });
  struct Case {
    double threshold;
    double area0, area1;  // < 0: not checked
  } cases[] = {
      {0.43, -1, -1},
      {-5.0, 6.0, 0.0},  // below every value: whole skin on side 0, nothing on the other
      {5.0, 0.0, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    const TriangleSink s0 = record([&] { VMfem_clipped_faces(m.mesh, m.values.data(), nullptr, nullptr, c.threshold, 0); });
    const TriangleSink s1 = record([&] { VMfem_clipped_faces(m.mesh, m.values.data(), nullptr, nullptr, c.threshold, 1); });
    EXPECT_NEAR(s0.total_area() + s1.total_area(), 6.0, 1e-5);
    if (c.area0 >= 0) {
      EXPECT_NEAR(s0.total_area(), c.area0, 1e-5);
    }
    if (c.area1 >= 0) {
      EXPECT_NEAR(s1.total_area(), c.area1, 1e-5);
    }
  }
}

TEST_F(Mesh, NodeOnTheThresholdIsNotAbove) {
  // One tetrahedron with node 0 exactly at the threshold and the others below: no surface.
  MeshField m(kUnitBox, 2, [](double x, double y, double z) { return -(x + y + z); });
  const TriangleSink s = record([&] { VMfem_isosurface(m.mesh, m.values.data(), nullptr, nullptr, 0.0); });
  EXPECT_TRUE(s.tris.empty());
}

TEST_F(Mesh, ModesZeroAndSevenDrawNothing) {
  MeshField m(kUnitBox, 4, [](double x, double, double) { return x; });
  for (int mode : {0, 7}) {
    g_drawColorMode = mode;
    const TriangleSink s = record([&] {
      EXPECT_EQ(VMfem_isosurface(m.mesh, m.values.data(), nullptr, nullptr, 0.5), kStatusSuccess);
      EXPECT_EQ(VMfem_boundary_faces(m.mesh, nullptr, nullptr, nullptr), kStatusSuccess);
    });
    EXPECT_TRUE(s.tris.empty()) << mode;
  }
}

// Without node normals the edge points carry the nodes' computed normals
// interpolated along the edge, never left unset.
TEST_F(Mesh, EdgePointNormalsAreInterpolatedWithoutNodeNormals) {
  MeshField m(kUnitBox, 3, [](double x, double, double) { return x; });
  const TriangleSink s = record([&] { VMfem_isosurface(m.mesh, m.values.data(), nullptr, nullptr, 0.3); });
  ASSERT_FALSE(s.strips.empty());
  for (const auto& strip : s.strips) {
    ASSERT_EQ(strip.size() % 6, 0u);  // normals and positions
    for (std::size_t v = 0; v < strip.size(); v += 6) {
      const double n2 = strip[v] * strip[v] + strip[v + 1] * strip[v + 1] + strip[v + 2] * strip[v + 2];
      EXPECT_GT(n2, 0.0);
      EXPECT_TRUE(std::isfinite(n2));
    }
  }
}

TEST_F(Mesh, ColouredModesEmitBands) {
  MeshField m(kUnitBox, 4, [](double x, double, double) { return x; });
  Shader* shader = nullptr;
  ASSERT_EQ(DuplicateShader(&shader, nullptr), kStatusSuccess);
  ASSERT_EQ(ResizeShaderLevels(shader, 3), kStatusSuccess);
  for (int i = 0; i < 3; ++i) {
    shader->level[i] = 0.25f * float(i + 1);
    for (int c = 0; c < 3; ++c) shader->color[i][c] = 0.3f * float(i);
  }
  shader->flags = (shader->flags & ~std::uint32_t(kShaderModeMask)) | 2u | kShaderEdited;
  BuildShaderRamp(shader);
  g_drawShader = shader;
  g_drawColorMode = 2;
  g_drawValueColors = 1;
  const TriangleSink s =
      record([&] { VMfem_boundary_faces(m.mesh, nullptr, m.values.data(), nullptr); });
  // The skin cut into colour bands still covers the whole skin.
  EXPECT_NEAR(s.total_area(), 6.0, 1e-4);
  g_drawShader = nullptr;
  FreeShader(shader);
}

TEST_F(Mesh, CaptureArraysThatCannotBeAllocatedDrawNothing) {
  MeshField m(kUnitBox, 3, [](double x, double, double) { return x; });
  g_graphicsCaching = 1;
  {
    quandor::sys::fail::Armed plan(quandor::sys::fail::Plan::alloc(1, true));
    EXPECT_EQ(VMfem_isosurface(m.mesh, m.values.data(), nullptr, nullptr, 0.5), 28470);
    EXPECT_EQ(VMfem_clipped_faces(m.mesh, m.values.data(), nullptr, nullptr, 0.5, 0), 28470);
    EXPECT_EQ(VMfem_boundary_faces(m.mesh, nullptr, nullptr, nullptr), 28470);
  }
  g_graphicsCaching = 0;
}

TEST_F(Mesh, AbortStopsTheLoop) {
  MeshField m(kUnitBox, 4, [](double x, double, double) { return x; });
  g_abortRequested.store(1);
  const TriangleSink s = record([&] { EXPECT_EQ(VMfem_isosurface(m.mesh, m.values.data(), nullptr, nullptr, 0.5), kStatusSuccess); });
  g_abortRequested.store(0);
  EXPECT_TRUE(s.tris.empty());
}

}  // namespace

}  // namespace mesh_fem_draw_test
