/*
 * Checks the layout of structured grids and the operations that depend on it: node numbering,
 * coordinate arrays with their byte strides, boxes, handedness, coordinate fields and transforms.
 * Dimensions are given fastest first, so a node number is slow x d0 x d1 + middle x d0 + fast,
 * while the index fields I, J and K run from slowest to fastest. A grid's index methods decide how
 * long each coordinate array is and which nodes share an entry. After a matrix is changed, the
 * dataset has to be updated before its data coordinate ranges are right again.
 */
#include <cmath>

#include "model_fixture.h"

namespace {

using GridTest = ModelTest;

TEST_F(GridTest, NodeIndexHelperIsPinned) {
  const unsigned dims[3] = {4, 3, 2};  // fast, middle, slow
  // With 12 nodes in a layer and 4 in a row, 17 = 12 + 4 + 1 and 11 = 0 + 2 x 4 + 3.
  const GridNodeIndex n17 = grid_node_indices(dims, 17);
  EXPECT_EQ(n17.slow, 1u);
  EXPECT_EQ(n17.middle, 1u);
  EXPECT_EQ(n17.fast, 1u);
  const GridNodeIndex n11 = grid_node_indices(dims, 11);
  EXPECT_EQ(n11.slow, 0u);
  EXPECT_EQ(n11.middle, 2u);
  EXPECT_EQ(n11.fast, 3u);
  EXPECT_EQ(grid_node_number(dims, 1, 2, 3), 23u);
  // Taking a number apart and putting it together again must give the same number for all 24
  // nodes.
  for (std::uint64_t n = 0; n < 24; ++n) {
    const GridNodeIndex i = grid_node_indices(dims, n);
    EXPECT_EQ(grid_node_number(dims, i.slow, i.middle, i.fast), n);
  }
}

TEST_F(GridTest, UniformGridFillsDeltaArrays) {
  StructuredGrid* g = make_grid(4, 3, 2);
  EXPECT_EQ(g->node_count, 24);
  EXPECT_EQ(g->flags, std::uint32_t{kGridUniform | kGridRectilinear});
  // The fixture's default box runs from -1 to 1, so four nodes are 2/3 apart.
  const float x[4] = {-1.0f, -1.0f / 3, 1.0f / 3, 1.0f};
  for (int n = 0; n < 4; ++n) EXPECT_NEAR(g->coords[0][n], x[n], 1e-6);
  const float y[3] = {-1, 0, 1};
  for (int n = 0; n < 3; ++n) EXPECT_NEAR(g->coords[1][n], y[n], 1e-6);
  EXPECT_EQ(g->coords[2][0], -1.0f);
  EXPECT_EQ(g->coords[2][1], 1.0f);
  // The three axis arrays lie one after the other in a single block of 4 + 3 + 2 floats.
  EXPECT_EQ(g->coords[1], g->coords[0] + 4);
  EXPECT_EQ(g->coords[2], g->coords[1] + 3);
  // Each entry is the product of the other two dimensions: 3 x 2, 4 x 2 and 4 x 3.
  EXPECT_EQ(g->plane_sizes[0], 6);
  EXPECT_EQ(g->plane_sizes[1], 8);
  EXPECT_EQ(g->plane_sizes[2], 12);
  float p[3];
  VMgrid_node_position(g, 17, p);  // i = j = k = 1
  EXPECT_NEAR(p[0], -1.0f / 3, 1e-6);
  EXPECT_NEAR(p[1], 0.0f, 1e-6);
  EXPECT_NEAR(p[2], 1.0f, 1e-6);
  VMfree_grid(g);
}

TEST_F(GridTest, CurvilinearArraysHoldEveryNode) {
  StructuredGrid* g = make_grid(4, 3, 2, nullptr, kIndexIJK);
  EXPECT_EQ(g->flags, std::uint32_t{kGridCurvilinear});
  // With the full index method each axis array has an entry for each of the 24 nodes, so one node
  // can be moved without its neighbours.
  EXPECT_EQ(g->coords[1] - g->coords[0], 24);
  EXPECT_EQ(g->coords[2] - g->coords[1], 24);
  for (int a = 0; a < 3; ++a) g->coords[a][23] = 10.0f + a;
  float p[3];
  VMgrid_node_position(g, 23, p);
  EXPECT_EQ(p[0], 10.0f);
  EXPECT_EQ(p[1], 11.0f);
  EXPECT_EQ(p[2], 12.0f);
  VMfree_grid(g);
}

TEST_F(GridTest, EveryIndexMethodAddressesItsArray) {
  // Each method's strides must address exactly the array length it claims,
  // each position reached and none beyond.
  const unsigned dims[3] = {4, 3, 2};
  for (int method = 1; method <= 15; ++method) {
    const int methods[3] = {method, method, method};
    const float box[6] = {0, 1, 0, 1, 0, 1};
    StructuredGrid* g = nullptr;
    ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
    const std::uint64_t len = VMaxis_array_length(g, 0, method);
    std::vector<int> hits(len, 0);
    for (unsigned i = 0; i < 2; ++i)
      for (unsigned j = 0; j < 3; ++j)
        for (unsigned k = 0; k < 4; ++k) {
          // Strides are in bytes and the coordinates are floats of four bytes, hence the division.
          const std::uint64_t off = (i * g->strides[0][0] + j * g->strides[0][1] + k * g->strides[0][2]) / 4;
          // Fatal, because the next line would otherwise write past the counters.
          ASSERT_LT(off, len) << "method " << method;
          ++hits[off];
        }
    // Several nodes may share a position: an array that depends on one index only is hit many
    // times at each entry. A count of zero would mean that the claimed length is too large.
    for (std::uint64_t n = 0; n < len; ++n) EXPECT_GT(hits[n], 0) << "method " << method << " position " << n;
    VMfree_grid(g);
  }
}

TEST_F(GridTest, AxisMethodsOneTwoThree) {
  const unsigned dims[3] = {4, 3, 2};
  const int methods[3] = {kIndexI, kIndexJ, kIndexK};
  const float box[6] = {0, 1, 0, 1, 0, 1};
  StructuredGrid* g = nullptr;
  ASSERT_EQ(VMcreate_grid(&g, box, dims, methods), kStatusSuccess);
  EXPECT_EQ(g->flags, std::uint32_t{kGridRectilinear});
  EXPECT_EQ(g->coords[1] - g->coords[0], 2);  // x follows i: d2
  EXPECT_EQ(g->coords[2] - g->coords[1], 3);  // y follows j: d1
  VMfree_grid(g);
}

TEST_F(GridTest, RefusesZeroDimensionsBadMethodsAndOversize) {
  const float box[6] = {0, 1, 0, 1, 0, 1};
  const int methods[3] = {0, 0, 0};
  StructuredGrid* g = reinterpret_cast<StructuredGrid*>(1);
  const unsigned zero[3] = {4, 0, 2};
  EXPECT_EQ(VMcreate_grid(&g, box, zero, methods), kStatusBadArgument);
  EXPECT_EQ(g, nullptr);
  const unsigned dims[3] = {2, 2, 2};
  // Methods run up to 15, so 16 is the first one out of range.
  const int bad[3] = {0, 16, 0};
  EXPECT_EQ(VMcreate_grid(&g, box, dims, bad), kStatusBadArgument);
  // 65536^3 wraps to 0 in 32 bits; 2^21 x 2^10 x 2^10 is within 64 bits but
  // beyond the 32-bit counts and byte strides.
  const unsigned huge[3] = {65536, 65536, 65536};
  EXPECT_EQ(VMcreate_grid(&g, box, huge, methods), kStatusNoMemory);
  const unsigned big[3] = {1u << 21, 1u << 10, 1u << 10};
  EXPECT_EQ(VMcreate_grid(&g, box, big, methods), kStatusNoMemory);
  EXPECT_EQ(g, nullptr);
}

TEST_F(GridTest, Handedness) {
  // A grid of one layer has no volume and so no handedness to find; it counts as not left-handed.
  StructuredGrid* flat = make_grid(1, 3, 3);
  EXPECT_EQ(VMgrid_is_left_handed(flat), 0);
  VMfree_grid(flat);
  StructuredGrid* g = make_grid(3, 3, 3);
  EXPECT_EQ(VMgrid_is_left_handed(g), 0);
  VMfree_grid(g);
  // Reversing one axis mirrors the grid, which changes its handedness.
  const float flipped[6] = {-1, 1, -1, 1, 1, -1};  // z runs downwards
  g = make_grid(3, 3, 3, flipped);
  EXPECT_EQ(VMgrid_is_left_handed(g), 1);
  VMfree_grid(g);
}

TEST_F(GridTest, TransformBox) {
  // A sum of products would turn this -0 into +0, so the sign check shows that the identity leaves
  // the box untouched.
  const float box[6] = {-0.0f, 1, 2, 3, 4, 5};
  float m[16];
  VMidentity_matrix(m);
  // Still an identity by value, though not byte for byte.
  m[1] = -0.0f;
  float out[6];
  VMtransform_box(box, m, out);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(std::signbit(out[i]), std::signbit(box[i]));
  // Entries 3, 7 and 11 hold the translation in x, y and z, so the x range 0 to 1 becomes 10 to
  // 11.
  m[3] = 10;
  m[7] = -1;
  m[11] = 0.5f;
  VMtransform_box(box, m, out);
  const float moved[6] = {10, 11, 1, 2, 4.5f, 5.5f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], moved[i]);
  float extents[6];
  VMtransform_box_extents(extents, box, m);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(extents[i], moved[i]);
}

TEST_F(GridTest, BoxCornersOrder) {
  const float box[6] = {0, 1, 2, 3, 4, 5};
  float c[8][3];
  VMbox_corners(c, box);
  // Corners go round the low z side and then the high z side, so corner n + 4 lies above corner n.
  // This is not the node order of a 2 x 2 x 2 grid, where 2 and 3 change places.
  const float expect[8][3] = {{0, 2, 4}, {1, 2, 4}, {1, 3, 4}, {0, 3, 4}, {0, 2, 5}, {1, 2, 5}, {1, 3, 5}, {0, 3, 5}};
  for (int n = 0; n < 8; ++n)
    for (int a = 0; a < 3; ++a) EXPECT_EQ(c[n][a], expect[n][a]);
}

TEST_F(GridTest, CoordinateFieldsMatchTheGrid) {
  make_workspace();
  const float box[6] = {0, 3, -2, 2, 10, 11};
  StructuredGrid* g = make_grid(4, 5, 3, box, kIndexIJK);
  // A different slope for each axis shows up mixed axes, and multiples of a quarter are exact in
  // float, which allows the exact comparisons below.
  for (int n = 0; n < g->node_count; ++n)
    for (int a = 0; a < 3; ++a) g->coords[a][n] = static_cast<float>(n * (a + 1)) * 0.25f;
  // The nodes were moved by hand, so the box is taken from them again before the coordinate fields
  // are made.
  VMgrid_coordinate_box(g->box, g);
  Dataset* ds = make_grid_dataset("coords", g);
  const char* names[9] = {"X field", "Y field", "Z field", "X data field", "Y data field", "Z data field",
                          "I field", "J field", "K field"};
  for (int s = 0; s < 9; ++s) EXPECT_STREQ(ds->fields[s]->name, names[s]);
  for (int n = 0; n < g->node_count; ++n) {
    float p[3];
    VMgrid_node_position(g, n, p);
    const GridNodeIndex idx = grid_node_indices(g->dims, n);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(ds->fields[a]->get_value(ds->fields[a], n), p[a]);
    EXPECT_EQ(ds->fields[6]->get_int(ds->fields[6], n), static_cast<int>(idx.slow));
    EXPECT_EQ(ds->fields[7]->get_int(ds->fields[7], n), static_cast<int>(idx.middle));
    EXPECT_EQ(ds->fields[8]->get_int(ds->fields[8], n), static_cast<int>(idx.fast));
  }
  for (int a = 0; a < 3; ++a) {
    float lo, hi;
    VMgrid_axis_range(g, a, &lo, &hi);
    EXPECT_EQ(ds->fields[a]->low, lo);
    EXPECT_EQ(ds->fields[a]->high, hi);
  }
  EXPECT_EQ(ds->fields[6]->high, 2.0);  // I: d2 - 1
  EXPECT_EQ(ds->fields[8]->high, 3.0);  // K: d0 - 1
}

TEST_F(GridTest, PointGridGetsSixCoordinateFields) {
  make_workspace();
  PointGrid* g = nullptr;
  const float box[6] = {0, 1, 0, 1, 0, 1};
  ASSERT_EQ(VMcreate_point_grid(&g, box, 3), kStatusSuccess);
  // Nodes are packed as x, y, z, so node 2 holds 6, 7 and 8, and its y is the 7 expected below.
  for (int i = 0; i < 9; ++i) g->nodes[i] = static_cast<float>(i);
  Dataset* ds = nullptr;
  ASSERT_EQ(VMcreate_dataset(&ds, "points", nullptr, kGridPoints, g, 7, 0), kStatusSuccess);
  int code = 0;
  EXPECT_EQ(VMadd_coordinate_fields(ds, &code), kStatusSuccess);
  for (int s = 0; s < 6; ++s) EXPECT_NE(ds->fields[s], nullptr);
  EXPECT_EQ(ds->fields[6], nullptr);
  EXPECT_EQ(ds->fields[1]->get_value(ds->fields[1], 2), 7.0);
}

TEST_F(GridTest, CoordinateFieldsNeedAGrid) {
  make_workspace();
  Dataset* ds = nullptr;
  ASSERT_EQ(VMcreate_dataset(&ds, "linear", nullptr, kGridLinear, nullptr, 9, 0), kStatusSuccess);
  int code = 0;
  EXPECT_EQ(VMadd_coordinate_fields(ds, &code), kStatusBadArgument);
  // The failure is reported twice, by the return value and through the code argument, and no field
  // is added.
  EXPECT_EQ(code, kStatusBadArgument);
  EXPECT_EQ(ds->fields[0], nullptr);
}

TEST_F(GridTest, UpdateDatasetTransform) {
  make_workspace();
  StructuredGrid* g = make_grid(2, 2, 2);
  Dataset* ds = make_grid_dataset("moved", g);
  ds->grid->matrix[3] = 100.0f;  // move x by 100 storage units
  VMupdate_dataset_transform(ds);
  EXPECT_TRUE(g->flags & kGridTransformChanged);
  Field* dx = ds->fields[3];
  EXPECT_TRUE(dx->flags & kFieldChanged);
  // The data coordinate is the moved position divided by 100, so the range is now 0.99 to 1.01.
  EXPECT_NEAR(dx->low, (-1 + 100) / 100.0, 1e-6);
  EXPECT_NEAR(dx->high, (1 + 100) / 100.0, 1e-6);
  // The plain X field does not go through the matrix and must not be marked as changed.
  EXPECT_FALSE(ds->fields[0]->flags & kFieldChanged);

  FemMesh* mesh = nullptr;
  ASSERT_EQ(VMgrid_to_fem_mesh(&mesh, g), kStatusSuccess);
  Dataset* md = nullptr;
  // Six slots are enough for a mesh, which gets no index fields.
  ASSERT_EQ(VMcreate_dataset(&md, "mesh", nullptr, kGridFemMesh, mesh, 6, 0), kStatusSuccess);
  ASSERT_EQ(VMadd_coordinate_fields_at(md, 0), kStatusSuccess);
  mesh->matrix[11] = 50.0f;
  VMupdate_dataset_transform(md);
  // The top node at z = 1 moves by 50 storage units: (1 + 50) / 100 = 0.51. The combined matrix
  // holds the same shift as 50 / 100.
  EXPECT_NEAR(md->fields[5]->high, 0.51, 1e-6);
  EXPECT_NEAR(mesh->combined[11], 0.5, 1e-6);
}

TEST_F(GridTest, SurfaceAndPointGridSizes) {
  SurfaceGrid* s = nullptr;
  const float box[6] = {0, 1, 0, 1, 0, 1};
  ASSERT_EQ(VMcreate_surface_grid(&s, box, 2, 4), kStatusSuccess);
  EXPECT_EQ(s->type, kGridSurface);
  EXPECT_NE(s->nodes, nullptr);
  EXPECT_NE(s->triangles, nullptr);
  EXPECT_EQ(s->extra1, nullptr);
  VMfree_surface_grid(s);
  // A negative count is a bad argument, whereas a count too large for the arrays is reported as
  // lack of memory below.
  EXPECT_EQ(VMcreate_surface_grid(&s, box, -1, 4), kStatusBadArgument);
  PointGrid* p = nullptr;
  EXPECT_EQ(VMcreate_point_grid(&p, box, 0x7FFFFFFF), kStatusNoMemory);  // 3 x count beyond the counts
  EXPECT_EQ(p, nullptr);
}

}  // namespace
