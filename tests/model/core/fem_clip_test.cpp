/*
 * Clips tetrahedral meshes at a threshold on their node values and checks the part that is kept.
 * The larger meshes come from a structured grid filled with a linear function, where the kept
 * volume has a closed form; a single tetrahedron covers the ways in which the threshold can split
 * an element. The clip takes the values as an array beside the mesh, one per node, and the result
 * may be a new dataset, the source itself or null, so a test looks at which it got before using or
 * freeing it. Other tests cover refused input and fields with void values or a multiplier.
 */
#include <cmath>

#include "model_fixture.h"

namespace {

using FemClipTest = ModelTest;

// A mesh dataset of the unit box [0,1]^3 with one value field `fn`.
Dataset* unit_box_mesh(unsigned n, double (*fn)(double, double, double), std::uint32_t value_flags = 0,
                       int type = kNumberFloat32) {
  const float box[6] = {0, 1, 0, 1, 0, 1};
  // n nodes along each axis: with n = 5 they lie at 0, 0.25, 0.5, 0.75 and 1.
  const unsigned dims[3] = {n, n, n};
  const int methods[3] = {0, 0, 0};
  StructuredGrid* g = nullptr;
  EXPECT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  Dataset* grid_ds = nullptr;
  EXPECT_EQ(VMcreate_dataset(&grid_ds, "box", "unit box", kGridStructured, g, 10, 0), kStatusSuccess);
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, g, value_flags, type, 1, g->node_count), kStatusSuccess);
  VMset_field_name(f, "value");
  VMset_field_units(f, "m");
  // Arbitrary marks that the clip has to carry over to its result.
  f->source_column = 3;
  f->file_ref = 9;
  VMfill_field_from_function(g, f, fn);
  // The range is taken from the values, so it comes after the fill.
  VMupdate_field_range(f);
  grid_ds->fields[0] = f;
  // The value field is in slot 0 and the coordinate fields start at slot 1; the tests below rely
  // on these places.
  EXPECT_EQ(VMadd_coordinate_fields_at(grid_ds, 1), kStatusSuccess);
  Dataset* mesh_ds = nullptr;
  EXPECT_EQ(VMgrid_dataset_to_fem(&mesh_ds, grid_ds), kStatusSuccess);
  // The mesh is used long after this, so it must not depend on the arrays of the grid dataset.
  VMfree_dataset(grid_ds);
  return mesh_ds;
}

std::vector<float> node_values(const Dataset* ds, int slot = 0) {
  const Field* f = ds->fields[slot];
  // One entry per node, in node order, as the clip expects; the field in `slot` must therefore be
  // defined on nodes.
  std::vector<float> v(static_cast<std::size_t>(ds->grid->node_count));
  for (std::size_t n = 0; n < v.size(); ++n) v[n] = static_cast<float>(f->get_value(f, n));
  return v;
}

// Properties every clipped mesh must have.
void expect_sound_mesh(FemMesh* m) {
  // A negative determinant would mean an element turned inside out by the order of its nodes. Zero
  // is let through, so flat elements pass.
  for (int e = 0; e < m->element_count; ++e) ASSERT_GE(element_det(m, e), 0.0) << "element " << e;
  // A face inside the mesh is shared by two elements. The stored boundary must be exactly the
  // faces that one element uses, with none missing and none extra.
  EXPECT_EQ(boundary_faces(m), faces_used_once(m));
  ::testing::internal::CaptureStderr();
  // What the adjacency code writes to stderr is caught and shown only if the check fails.
  const int adjacency_m = VMcalc_fem_adjacency(m);
  const std::string err_m = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(adjacency_m, kStatusSuccess) << err_m;
}

// Linear functions suit this test: interpolation along an edge is exact for them, so the cut is a
// true plane and the volume has no discretisation error.
struct LinearCase {
  const char* name;
  double (*fn)(double, double, double);
  double threshold;
  double volume;  // of {fn >= threshold} within the unit box
};

class LinearClipTest : public FemClipTest, public ::testing::WithParamInterface<LinearCase> {};

TEST_P(LinearClipTest, VolumeMatchesClosedForm) {
  const LinearCase c = GetParam();
  make_workspace();
  Dataset* src = unit_box_mesh(5, c.fn);
  const std::vector<float> v = node_values(src);
  Dataset* out = nullptr;
  ASSERT_EQ(VMfem_clip_by_value(&out, src, v.data(), c.threshold), kStatusSuccess);
  ASSERT_NE(out, nullptr);
  // The thresholds all cut through the box, so neither null nor the source itself is a right
  // answer here.
  ASSERT_NE(out, src);
  auto* m = static_cast<FemMesh*>(out->grid);
  EXPECT_NEAR(VMfem_volume(m), c.volume, 2e-5) << c.name;
  expect_sound_mesh(m);
  // Every boundary face lies on a box face or on the cut level.
  Field* value = out->fields[0];
  for (int b = 0; b < m->boundary_count; ++b) {
    const auto k = face_key(m, m->boundary_elements[b], m->boundary_faces[b]);
    bool on_box = false;
    for (int a = 0; a < 3 && !on_box; ++a)
      for (float side : {0.0f, 1.0f}) {
        bool all = true;
        // All nodes of the face must share the same coordinate: three nodes with x = 1 lie on that
        // side, while nodes on different sides of the box do not count.
        for (int node : k) all = all && std::fabs(m->nodes[3 * node + a] - side) < 1e-6f;
        on_box = on_box || all;
      }
    bool on_level = true;
    for (int node : k) on_level = on_level && std::fabs(value->get_value(value, node) - c.threshold) < 1e-5;
    EXPECT_TRUE(on_box || on_level) << "boundary face " << b << " is inside the kept part";
  }
  // The clipped field still equals the formula at every vertex.
  for (int n = 0; n < m->node_count; ++n) {
    // Coordinates are packed three to a node. The loop also covers the vertices that the cut
    // created, whose values are interpolated.
    const float* p = m->nodes + 3 * n;
    EXPECT_NEAR(value->get_value(value, n), c.fn(p[0], p[1], p[2]), 1e-5);
  }
  EXPECT_STREQ(value->name, "value");
  EXPECT_STREQ(value->units, "m");
  EXPECT_EQ(value->source_column, 3);
  EXPECT_EQ(value->file_ref, 9);
  EXPECT_EQ(out->flags, kDatasetCreated | kDatasetDerived);
  EXPECT_STREQ(out->name, src->name);
  EXPECT_STREQ(out->fields[1]->name, "X field");
  EXPECT_EQ(out->fields[1]->get_value(out->fields[1], 0), m->nodes[0]);
}

double fx(double x, double, double) { return x; }
double fsum(double x, double y, double z) { return x + y + z; }
double fdiag(double x, double y, double) { return x - y; }

INSTANTIATE_TEST_SUITE_P(
    Linear, LinearClipTest,
    ::testing::Values(LinearCase{"x >= 0.3", fx, 0.3, 0.7},
                      LinearCase{"x >= 0.5 (on nodes)", fx, 0.5, 0.5},
                      LinearCase{"x+y+z >= 0.5", fsum, 0.5, 1.0 - 0.125 / 6.0},
                      LinearCase{"x+y+z >= 2.2", fsum, 2.2, 0.8 * 0.8 * 0.8 / 6.0},
                      LinearCase{"x-y >= 0.25", fdiag, 0.25, 0.75 * 0.75 / 2.0},
                      LinearCase{"x+y+z >= 1.5", fsum, 1.5, 0.5}));

TEST_F(FemClipTest, ThresholdOutsideTheValues) {
  make_workspace();
  Dataset* src = unit_box_mesh(3, fx);
  const std::vector<float> v = node_values(src);
  Dataset* out = nullptr;
  ASSERT_EQ(VMfem_clip_by_value(&out, src, v.data(), -1.0), kStatusSuccess);
  EXPECT_EQ(out, src) << "everything kept: the source itself";
  // `out` still points to the source from the call before, so this also shows that the clip sets
  // it to null when nothing is kept.
  ASSERT_EQ(VMfem_clip_by_value(&out, src, v.data(), 2.0), kStatusSuccess);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(VMfem_clip_by_value(&out, nullptr, v.data(), 0.0), kStatusSuccess);
  EXPECT_EQ(out, nullptr);
}

// One tetrahedron with the given node values.
Dataset* single_tet(const float values[4]) {
  FemMesh* m = nullptr;
  EXPECT_EQ(VMcreate_fem_mesh(&m, nullptr, 1, 4, 0), kStatusSuccess);
  // The corner tetrahedron of the unit cube, of volume 1/6; node 3 is the one above the ground.
  const float p[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::copy(p, p + 12, m->nodes);
  const int q[4] = {0, 1, 2, 3};
  std::copy(q, q + 4, m->elements);
  Dataset* ds = nullptr;
  EXPECT_EQ(VMcreate_dataset(&ds, "tet", nullptr, kGridFemMesh, m, 1, 0), kStatusSuccess);
  Field* f = nullptr;
  EXPECT_EQ(VMcreate_field(&f, m, 0, kNumberFloat32, 1, 4), kStatusSuccess);
  for (int n = 0; n < 4; ++n) f->set_value(f, n, values[n]);
  ds->fields[0] = f;
  return ds;
}

TEST_F(FemClipTest, ElementCases) {
  make_workspace();
  struct Case {
    float values[4];
    int elements;
    // Only its sign is read: above 0 marks the case where the source itself comes back.
    double volume;
  } cases[] = {
      {{3, 2, 1, 0}, 2, -1},       // two above, one at, one below: a pyramid in two elements
      {{3, 2, 1.5f, 1}, 1, 1.0 / 6},  // all at or above: the element whole
      {{3, 0, 0, 0}, 1, -1},       // one above: a smaller tetrahedron
      {{3, 2, 2, 0}, 3, -1},       // three above: a prism in three elements
      {{3, 3, 0, 0}, 3, -1},       // two above, two below: a prism
      {{3, 1, 1, 0}, 1, -1},       // two at the threshold
  };
  for (const Case& c : cases) {
    Dataset* src = single_tet(c.values);
    Dataset* out = nullptr;
    // For {3, 2, 1, 0} at 1, the edge from node 0 to node 3 is cut at (3 - 1) / 3 = 2/3 of its
    // length and the one from node 1 at half. These two points and nodes 0 and 1 form the base of
    // the pyramid, with node 2 as its tip.
    ASSERT_EQ(VMfem_clip_by_value(&out, src, c.values, 1.0), kStatusSuccess);
    if (c.elements == 1 && c.volume > 0) {
      EXPECT_EQ(out, src);
      continue;
    }
    ASSERT_NE(out, nullptr);
    auto* m = static_cast<FemMesh*>(out->grid);
    EXPECT_EQ(m->element_count, c.elements) << c.values[0] << c.values[1] << c.values[2] << c.values[3];
    expect_sound_mesh(m);
    VMfree_dataset(out);
    VMfree_dataset(src);
  }
}

TEST_F(FemClipTest, RefusesDegenerateElementsAndVectorFields) {
  Workspace* ws = make_workspace();
  const float values[4] = {3, 2, 1, 0};
  Dataset* src = single_tet(values);
  auto* m = static_cast<FemMesh*>(src->grid);
  // The element now names node 1 twice and has no volume.
  m->elements[3] = 1;
  Dataset* out = nullptr;
  EXPECT_EQ(VMfem_clip_by_value(&out, src, values, 1.5), kStatusBadArgument);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ws->ndatasets, 1) << "nothing was created";
  // Each fault is undone before the next is made, so every refusal has a single cause.
  m->elements[3] = 3;
  src->fields[0]->order = 2;  // a vector field cannot be interpolated per node
  EXPECT_EQ(VMfem_clip_by_value(&out, src, values, 1.5), kStatusBadArgument);
  src->fields[0]->order = 1;
  m->elements[2] = 7;  // a node that does not exist
  EXPECT_EQ(VMfem_clip_by_value(&out, src, values, 1.5), kStatusBadArgument);
  EXPECT_EQ(ws->ndatasets, 1);
}

TEST_F(FemClipTest, VoidAndScaleTravelWithTheValues) {
  make_workspace();
  const float values[4] = {3, 2, 2, 0};
  Dataset* src = single_tet(values);
  Field* f = src->fields[0];
  f->flags |= kFieldVoid;
  f->void_value = 2.0;  // nodes 1 and 2 carry no data
  Field* scaled = nullptr;
  ASSERT_EQ(VMcreate_field(&scaled, src->grid, kFieldMult, kNumberUInt8, 1, 4), kStatusSuccess);
  scaled->multiplier = 10.0;
  const std::uint8_t raw[4] = {250, 200, 100, 0};
  // Written straight into the array, so these are the stored bytes; read through the field they
  // are 2500, 2000, 1000 and 0.
  for (int n = 0; n < 4; ++n) static_cast<std::uint8_t*>(scaled->values)[n] = raw[n];
  Dataset* with_two = nullptr;
  ASSERT_EQ(VMcreate_dataset(&with_two, "two", nullptr, kGridFemMesh, src->grid, 2, 0), kStatusSuccess);
  with_two->fields[0] = f;
  with_two->fields[1] = scaled;
  // The grid and the field now belong to `with_two`. They are detached first so that freeing `src`
  // does not take them along.
  src->grid = nullptr;
  src->fields[0] = nullptr;
  VMfree_dataset(src);

  Dataset* out = nullptr;
  ASSERT_EQ(VMfem_clip_by_value(&out, with_two, values, 1.0), kStatusSuccess);
  ASSERT_NE(out, nullptr);
  Field* v = out->fields[0];
  Field* s = out->fields[1];
  EXPECT_TRUE(v->flags & kFieldVoid);
  EXPECT_EQ(v->void_value, 2.0);
  EXPECT_EQ(s->multiplier, 10.0);
  auto* m = static_cast<FemMesh*>(out->grid);
  int voids = 0;
  for (int n = 0; n < m->node_count; ++n) {
    voids += v->get_value(v, n) == 2.0;
    // On the edge from node 0 to node 3 the cut lies at 2/3, where the scaled value is about 833:
    // a byte can hold that only after division by the multiplier.
    const double sv = s->get_value(s, n);
    EXPECT_GE(sv, 0.0);
    EXPECT_LE(sv, 2500.0) << "scaled values are not wrapped in the byte type";
  }
  EXPECT_GT(voids, 0);
  // Vertex 0 (node 0, value 3) keeps its scaled reading exactly.
  for (int n = 0; n < m->node_count; ++n)
    if (m->nodes[3 * n] == 0 && m->nodes[3 * n + 1] == 0 && m->nodes[3 * n + 2] == 0) {
      EXPECT_EQ(s->get_value(s, n), 2500.0);
    }
}

}  // namespace
