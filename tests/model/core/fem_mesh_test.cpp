/*
 * Checks the conversion of structured grids into tetrahedral meshes, together with the boundary,
 * adjacency, volume and copy operations that work on such a mesh. Most tests build a grid with the
 * fixture, convert it and compare the boundary the mesh lists with the faces counted straight from
 * its elements. Adjacency and volume both act on the mesh in place, so the order of these calls
 * matters: computing the volume may reorder an element's nodes, and neighbours already computed
 * must follow. The remaining tests cover refusals, a raised stop flag and the ownership of copies.
 */
#include <atomic>
#include <cmath>
#include <cstring>

#include "model_fixture.h"

namespace {

using FemMeshTest = ModelTest;

// Frees the mesh at the end of the scope, also when a failed ASSERT returns from the test early. A
// copy would free the same mesh a second time, so build it in place from the pointer.
struct MeshPtr {
  FemMesh* m = nullptr;
  ~MeshPtr() { VMfree_fem_mesh(m); }
};

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. After a failed conversion the caller still gets a pointer, possibly null.
FemMesh* convert(const StructuredGrid* g) {
  FemMesh* m = nullptr;
  EXPECT_EQ(VMgrid_to_fem_mesh(&m, g), kStatusSuccess);
  return m;
}

TEST_F(FemMeshTest, SingleCellSplitsIntoFiveElements) {
  StructuredGrid* g = make_grid(2, 2, 2);
  MeshPtr m{convert(g)};
  // Fatal on a mismatch, since the loop below reads 5 x 4 = 20 node numbers.
  ASSERT_EQ(m.m->element_count, 5);
  // Six sides of the cell, each cut into two triangles.
  EXPECT_EQ(m.m->boundary_count, 12);
  // Four elements each cut off one corner (0, 3, 5 and 6) with its three edge neighbours; the
  // last, 4 1 2 7, is the tetrahedron left in the middle. Both the element order and the node
  // order within an element are pinned.
  const int expect[20] = {0, 1, 2, 4, 1, 3, 2, 7, 1, 5, 7, 4, 4, 6, 7, 2, 4, 1, 2, 7};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(m.m->elements[i], expect[i]) << i;
  EXPECT_EQ(boundary_faces(m.m), faces_used_once(m.m));
  VMfree_grid(g);
}

TEST_F(FemMeshTest, TwoCellsOfOppositeParityConform) {
  StructuredGrid* g = make_grid(3, 2, 2);
  MeshPtr m{convert(g)};
  ASSERT_EQ(m.m->element_count, 10);
  // Two cells in a row show 10 unit squares outside, hence 20 triangles.
  EXPECT_EQ(m.m->boundary_count, 20);
  std::map<std::array<int, 3>, int> uses;
  for (int e = 0; e < 10; ++e)
    for (int f = 0; f < 4; ++f) ++uses[face_key(m.m, e, f)];
  int shared = 0;
  for (auto& [k, n] : uses) {
    EXPECT_LE(n, 2);
    shared += n == 2;
  }
  // Ten elements have 40 faces, and the 20 that are not on the boundary pair up into 10. Eight of
  // these lie inside the cells and two on the wall between them, which match only if both cells
  // cut that wall along the same diagonal.
  EXPECT_EQ(shared, (40 - 20) / 2);
  EXPECT_EQ(boundary_faces(m.m), faces_used_once(m.m));
  VMfree_grid(g);
}

struct BoxCase {
  unsigned d0, d1, d2;
  float box[6];
};

class MeshBoxTest : public ModelTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MeshBoxTest, VolumeBoundaryAndAdjacency) {
  const BoxCase c = GetParam();
  StructuredGrid* g = make_grid(c.d0, c.d1, c.d2, c.box);
  MeshPtr m{convert(g)};
  // The cast makes the whole product double. A mirrored box gives a negative product, hence the
  // absolute values below.
  const double volume = double(c.box[1] - c.box[0]) * (c.box[3] - c.box[2]) * (c.box[5] - c.box[4]);
  // Must come before the orientation check: computing the volume also turns negatively oriented
  // elements round, which the mirrored box depends on.
  EXPECT_NEAR(VMfem_volume(m.m), std::fabs(volume), 1e-4 * std::fabs(volume));
  for (int e = 0; e < m.m->element_count; ++e) ASSERT_GE(element_det(m.m, e), 0.0) << "oriented";

  const unsigned g0 = c.d0 - 1, h = c.d1 - 1, l = c.d2 - 1;
  // Opposite sides come in pairs and each square gives two triangles, hence the factor 4. For 3 x
  // 4 x 5 nodes there are 2, 3 and 4 cells, so 4 x (6 + 8 + 12) = 104.
  EXPECT_EQ(m.m->boundary_count, static_cast<int>(4 * (g0 * h + g0 * l + h * l)));
  // Kept before the boundary is computed again, so that the conversion's own list can be compared
  // with the recomputed one.
  const auto listed = boundary_faces(m.m);
  EXPECT_EQ(listed, faces_used_once(m.m));
  ASSERT_EQ(VMcalc_fem_boundary(m.m), kStatusSuccess);
  EXPECT_EQ(boundary_faces(m.m), listed) << "hashing finds the same faces";

  ASSERT_EQ(VMcalc_fem_adjacency(m.m), kStatusSuccess);
  const int* nb = m.m->neighbours;
  for (int e = 0; e < m.m->element_count; ++e)
    for (int f = 0; f < 4; ++f) {
      const int u = nb[4 * e + f];
      ASSERT_NE(u, kFemNoNeighbour) << "every face is a neighbour or boundary";
      // A negative entry is the complement of a boundary index: -1 stands for boundary face 0 and
      // -3 for face 2. Plain negation could not tell boundary face 0 from element 0.
      if (u < 0) {
        const int b = ~u;
        ASSERT_LT(b, m.m->boundary_count);
        EXPECT_EQ(m.m->boundary_elements[b], e);
        EXPECT_EQ(m.m->boundary_faces[b], f);
        continue;
      }
      // Finds the face through which the neighbour points back. At most one can, because two
      // elements sharing two faces would have the same four nodes.
      int back = -1;
      for (int k = 0; k < 4; ++k)
        if (nb[4 * u + k] == e) back = k;
      ASSERT_GE(back, 0) << "symmetric";
      EXPECT_EQ(face_key(m.m, e, f), face_key(m.m, u, back));
    }
  VMfree_grid(g);
}

INSTANTIATE_TEST_SUITE_P(Boxes, MeshBoxTest,
                         ::testing::Values(BoxCase{2, 2, 2, {0, 1, 0, 1, 0, 1}},
                                           BoxCase{3, 4, 5, {-1, 2, 0, 0.5f, 10, 13}},
                                           BoxCase{6, 2, 3, {0, 6, 0, 1, 0, 2}},
                                           BoxCase{4, 4, 4, {1, 0, 0, 1, 0, 1}}));  // mirrored: reoriented

TEST_F(FemMeshTest, AdjacencyRefusesDegenerateElement) {
  FemMesh* m = nullptr;
  ASSERT_EQ(VMcreate_fem_mesh(&m, nullptr, 1, 4, 0), kStatusSuccess);
  const int q[4] = {0, 1, 1, 3};
  std::copy(q, q + 4, m->elements);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(VMcalc_fem_adjacency(m), kStatusBadArgument);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "VMcalc_fem_adjacency(): tetrahedron 0 (0,1,1,3) is degenerate\n");
  // A refused computation leaves no half-filled neighbour array behind.
  EXPECT_EQ(m->neighbours, nullptr);
  VMfree_fem_mesh(m);
}

TEST_F(FemMeshTest, AdjacencyRefusesDuplicateAndBadNodes) {
  FemMesh* m = nullptr;
  ASSERT_EQ(VMcreate_fem_mesh(&m, nullptr, 2, 4, 0), kStatusSuccess);
  // The second element has the same nodes in reverse order, so duplicates have to be found
  // whatever the order.
  const int q[8] = {0, 1, 2, 3, 3, 2, 1, 0};
  std::copy(q, q + 8, m->elements);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(VMcalc_fem_adjacency(m), kStatusBadArgument);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("duplicates tetrahedron 1"), std::string::npos);
  // Entry 5 is the second node of element 1; with four nodes only 0 to 3 are valid. The change
  // also ends the duplication, leaving the bad node as the reason for refusal.
  m->elements[5] = 99;  // a node that does not exist
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(VMcalc_fem_adjacency(m), kStatusBadArgument);
  ::testing::internal::GetCapturedStderr();
  // No mesh counts as nothing to do, not as an error.
  EXPECT_EQ(VMcalc_fem_adjacency(nullptr), kStatusSuccess);
  VMfree_fem_mesh(m);
}

TEST_F(FemMeshTest, GridDatasetToMesh) {
  make_workspace();
  StructuredGrid* g = make_grid(3, 3, 3);
  Dataset* src = make_grid_dataset("grid", g, 2, [](double x, double y, double z) { return x + 2 * y + 3 * z; });
  Dataset* ds = nullptr;
  ASSERT_EQ(VMgrid_dataset_to_fem(&ds, src), kStatusSuccess);
  EXPECT_STREQ(ds->name, "Irreg1");
  EXPECT_EQ(ds->type, kGridFemMesh);
  // Two value fields and six coordinate fields, X to Z data. The I, J and K fields of a grid have
  // no counterpart on a mesh.
  ASSERT_EQ(ds->nfields, 8);
  auto* m = static_cast<FemMesh*>(ds->grid);
  EXPECT_EQ(ds->fields[0]->grid, ds->grid);
  // The mesh keeps the node numbering of the grid, so the same n addresses the same node in both
  // datasets.
  for (int n = 0; n < m->node_count; ++n) {
    EXPECT_EQ(ds->fields[0]->get_value(ds->fields[0], n), src->fields[0]->get_value(src->fields[0], n));
    EXPECT_EQ(ds->fields[2]->get_value(ds->fields[2], n), src->fields[2]->get_value(src->fields[2], n));  // X
  }
  EXPECT_STREQ(ds->fields[7]->name, "Z data field");

  // Starts from a pointer that is not null, to show that the call itself clears the result.
  Dataset* none = reinterpret_cast<Dataset*>(1);
  EXPECT_EQ(VMgrid_dataset_to_fem(&none, nullptr), kStatusSuccess);
  EXPECT_EQ(none, nullptr);
  PointGrid* pg = nullptr;
  const float box[6] = {0, 1, 0, 1, 0, 1};
  VMcreate_point_grid(&pg, box, 1);
  Dataset* points = nullptr;
  VMcreate_dataset(&points, "p", nullptr, kGridPoints, pg, 0, 0);
  EXPECT_EQ(VMgrid_dataset_to_fem(&none, points), kStatusBadArgument);
}

// The stop flag of a long conversion: without one, or with one left clear,
// the mesh is the same; raised, the conversion makes nothing (the sanitizer
// build checks that nothing leaks) and says it was stopped, and the next
// conversion of the dataset still takes the first free name.
TEST_F(FemMeshTest, ARaisedStopFlagStopsTheConversionAndMakesNothing) {
  Workspace* ws = make_workspace();
  StructuredGrid* g = make_grid(4, 3, 5);
  MeshPtr plain{convert(g)};
  ASSERT_NE(plain.m, nullptr);
  std::atomic<int> flag{0};
  {
    // The inner scope frees this second mesh before the flag is raised.
    MeshPtr clear;
    ASSERT_EQ(VMgrid_to_fem_mesh(&clear.m, g, &flag), kStatusSuccess);
    ASSERT_EQ(clear.m->element_count, plain.m->element_count);
    ASSERT_EQ(clear.m->boundary_count, plain.m->boundary_count);
    EXPECT_EQ(std::memcmp(clear.m->elements, plain.m->elements, sizeof(int) * 4 * plain.m->element_count), 0);
    EXPECT_EQ(std::memcmp(clear.m->nodes, plain.m->nodes, sizeof(float) * 3 * plain.m->node_count), 0);
  }
  flag = 1;
  FemMesh* m = reinterpret_cast<FemMesh*>(1);
  EXPECT_EQ(VMgrid_to_fem_mesh(&m, g, &flag), kStatusStopped);
  EXPECT_EQ(m, nullptr);

  Dataset* src = make_grid_dataset("grid", make_grid(3, 3, 3), 1, [](double x, double, double) { return x; });
  // A stopped conversion must not leave a dataset registered in the workspace.
  const int before = ws->ndatasets;
  Dataset* ds = reinterpret_cast<Dataset*>(1);
  EXPECT_EQ(VMgrid_dataset_to_fem(&ds, src, &flag), kStatusStopped);
  EXPECT_EQ(ds, nullptr);
  EXPECT_EQ(ws->ndatasets, before);
  flag = 0;
  ASSERT_EQ(VMgrid_dataset_to_fem(&ds, src, &flag), kStatusSuccess);
  EXPECT_STREQ(ds->name, "Irreg1");
  VMfree_grid(g);
}

TEST_F(FemMeshTest, CopyIsDeep) {
  Workspace* ws = make_workspace();
  Dataset* src = make_grid_dataset("grid", make_grid(3, 2, 4), 1, [](double x, double, double) { return x; });
  Dataset* mesh_ds = nullptr;
  ASSERT_EQ(VMgrid_dataset_to_fem(&mesh_ds, src), kStatusSuccess);
  // A marker that shows whether the reserved words are carried over to the copy.
  mesh_ds->reserved[0] = 7;
  Dataset* copy = nullptr;
  ASSERT_EQ(VMcopy_fem_dataset(&copy, mesh_ds), kStatusSuccess);
  EXPECT_EQ(copy->flags, kDatasetCreated | kDatasetDerived);
  EXPECT_EQ(copy->reserved[0], 7);
  EXPECT_STREQ(copy->volume_file, "");
  auto* a = static_cast<FemMesh*>(mesh_ds->grid);
  auto* b = static_cast<FemMesh*>(copy->grid);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->neighbours, nullptr);
  EXPECT_EQ(b->boundary_count, a->boundary_count);
  EXPECT_EQ(copy->fields[0]->grid, copy->grid);
  EXPECT_DOUBLE_EQ(VMfem_volume(b), VMfem_volume(a));
  // The source goes first, so the reads below succeed only if the copy owns its values.
  VMfree_dataset(mesh_ds);
  EXPECT_EQ(copy->fields[0]->get_value(copy->fields[0], 1), 0.0);  // x of node 1 of a 3-wide box -1..1
  // Three datasets were made and one was freed; the grid dataset and the copy remain.
  EXPECT_EQ(ws->ndatasets, 2);
}

TEST_F(FemMeshTest, OversizedConversionIsRefused) {
  // 1291^3 nodes fit the counts; 5 x 1290^3 elements do not.
  const unsigned dims[3] = {1291, 1291, 1291};
  const int methods[3] = {0, 0, 0};
  const float box[6] = {0, 1, 0, 1, 0, 1};
  StructuredGrid* g = nullptr;
  // Only the header matters: build it by hand instead of allocating 8 GB.
  g = static_cast<StructuredGrid*>(std::calloc(1, sizeof(StructuredGrid)));
  g->type = kGridStructured;
  std::copy(dims, dims + 3, g->dims);
  std::copy(box, box + 6, g->box);
  (void)methods;
  FemMesh* m = reinterpret_cast<FemMesh*>(1);
  EXPECT_EQ(VMgrid_to_fem_mesh(&m, g), kStatusNoMemory);
  EXPECT_EQ(m, nullptr);
  // Allocated with calloc above, so it is released with free and not with the grid functions.
  std::free(g);
}

}  // namespace

namespace {

// Adjacency is computed before the volume on purpose. Exchanging two nodes of an element renumbers
// its faces, so the neighbour entries and the boundary face numbers have to be exchanged with
// them.
TEST_F(FemMeshTest, ReorientingKeepsBoundaryAndNeighboursInStep) {
  const float mirrored[6] = {1, 0, 0, 1, 0, 1};
  StructuredGrid* g = make_grid(3, 3, 3, mirrored);
  MeshPtr m{convert(g)};
  ASSERT_EQ(VMcalc_fem_adjacency(m.m), kStatusSuccess);
  VMfem_volume(m.m);  // every element is negatively oriented and gets q1, q2 exchanged
  for (int e = 0; e < m.m->element_count; ++e) ASSERT_GE(element_det(m.m, e), 0.0);
  EXPECT_EQ(boundary_faces(m.m), faces_used_once(m.m));
  for (int e = 0; e < m.m->element_count; ++e)
    for (int f = 0; f < 4; ++f) {
      const int u = m.m->neighbours[4 * e + f];
      if (u < 0) {
        EXPECT_EQ(m.m->boundary_faces[~u], f);
        continue;
      }
      bool shares = false;
      // Compares faces by their nodes, because the neighbour may have renumbered its own faces as
      // well.
      for (int k = 0; k < 4; ++k) shares = shares || face_key(m.m, u, k) == face_key(m.m, e, f);
      EXPECT_TRUE(shares) << "element " << e << " face " << f;
    }
  VMfree_grid(g);
}

}  // namespace
