// Properties checked over random small grids (fixed seeds).
#include <cmath>
#include <random>

#include "model_fixture.h"

namespace {

using PropertyTest = ModelTest;

// The grid belongs to the caller: it is freed with VMfree_grid, or handed to a dataset and freed
// along with it.
struct RandomGrid {
  StructuredGrid* grid = nullptr;
  double volume = 0;  // of the mapped box
};

// A curvilinear grid: a random box mapped through a random affine map with
// positive determinant, stored node by node (method IJK).
RandomGrid random_grid(std::mt19937& rng) {
  std::uniform_int_distribution<unsigned> dim(2, 5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const unsigned dims[3] = {dim(rng), dim(rng), dim(rng)};
  const int methods[3] = {kIndexIJK, kIndexIJK, kIndexIJK};
  double a[3][3], det = 0;
  // The map is drawn again until its determinant is at least 0.5. The raised diagonal alone does
  // not ensure that: with all nine entries near 1 the determinant is near 0, and the elements
  // would be flat.
  do {
    for (auto& row : a)
      for (double& v : row) v = u(rng);
    // Moves the diagonal entries from -1..1 to 1..3, so that few draws have to be rejected.
    for (int i = 0; i < 3; ++i) a[i][i] += 2.0;
    det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
          a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  } while (det < 0.5);
  const double size[3] = {1 + u(rng) * 0.5, 1 + u(rng) * 0.5, 1 + u(rng) * 0.5};
  // Only a box to create the grid with. The coordinates written below replace that geometry, and
  // VMgrid_coordinate_box then derives the real box from them, so it has to run after the loops.
  const float box[6] = {-10, 10, -10, 10, -10, 10};
  RandomGrid r;
  EXPECT_EQ(VMcreate_grid(&r.grid, box, dims, methods), kStatusSuccess);
  std::size_t n = 0;
  // Dimension 0 runs fastest, so n equals k + dims[0] * (j + dims[1] * i). With dims 3, 4, 2 the
  // node k=1, j=2, i=1 is number 1 + 3 * (2 + 4) = 19.
  for (unsigned i = 0; i < dims[2]; ++i)
    for (unsigned j = 0; j < dims[1]; ++j)
      for (unsigned k = 0; k < dims[0]; ++k, ++n) {
        // The dimensions are at least 2, so the divisors are never zero and p runs from 0 to the
        // full size on each axis.
        const double p[3] = {size[0] * k / (dims[0] - 1), size[1] * j / (dims[1] - 1), size[2] * i / (dims[2] - 1)};
        for (int c = 0; c < 3; ++c)
          r.grid->coords[c][n] = static_cast<float>(a[c][0] * p[0] + a[c][1] * p[1] + a[c][2] * p[2]);
      }
  VMgrid_coordinate_box(r.grid->box, r.grid);
  // A linear map scales volume by its determinant, which gives the expected volume without looking
  // at the mesh.
  r.volume = det * size[0] * size[1] * size[2];
  return r;
}

TEST_F(PropertyTest, ConversionBoundaryAdjacencyAndVolume) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 25; ++round) {
    RandomGrid r = random_grid(rng);
    FemMesh* m = nullptr;
    ASSERT_EQ(VMgrid_to_fem_mesh(&m, r.grid), kStatusSuccess);
    EXPECT_NEAR(VMfem_volume(m), r.volume, 1e-4 * r.volume) << "round " << round;
    // Kept before VMcalc_fem_boundary runs, so that the list made by the conversion can be
    // compared both with a plain count and with the recomputed list. Multisets also catch a face
    // listed twice.
    const auto listed = boundary_faces(m);
    EXPECT_EQ(listed, faces_used_once(m));
    ASSERT_EQ(VMcalc_fem_boundary(m), kStatusSuccess);
    EXPECT_EQ(boundary_faces(m), listed);
    ASSERT_EQ(VMcalc_fem_adjacency(m), kStatusSuccess);
    for (int e = 0; e < m->element_count; ++e)
      for (int f = 0; f < 4; ++f) {
        const int u = m->neighbours[4 * e + f];
        ASSERT_NE(u, kFemNoNeighbour);
        if (u >= 0) {
          // A link must be mutual: exactly one face of u points back to e. Zero would be a
          // one-sided link, two would mean the elements share two faces.
          int back = 0;
          for (int g = 0; g < 4; ++g) back += m->neighbours[4 * u + g] == e;
          ASSERT_EQ(back, 1);
        }
      }
    VMfree_fem_mesh(m);
    VMfree_grid(r.grid);
  }
}

TEST_F(PropertyTest, ClipHalvesAddUp) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Workspace* ws = make_workspace();
  for (int round = 0; round < 15; ++round) {
    RandomGrid r = random_grid(rng);
    Dataset* gds = make_grid_dataset("g", r.grid);
    Dataset* mds = nullptr;
    ASSERT_EQ(VMgrid_dataset_to_fem(&mds, gds), kStatusSuccess);
    // The grid goes with its dataset; the mesh dataset is used on its own from here.
    VMfree_dataset(gds);
    auto* m = static_cast<FemMesh*>(mds->grid);
    // A random linear field and a threshold inside its range.
    const double c[3] = {u(rng), u(rng), u(rng)};
    std::vector<float> up(m->node_count), down(m->node_count);
    float lo = 1e30f, hi = -1e30f;
    for (int n = 0; n < m->node_count; ++n) {
      const float* p = m->nodes + 3 * n;
      up[n] = static_cast<float>(c[0] * p[0] + c[1] * p[1] + c[2] * p[2]);
      // Negating both field and threshold turns "below t" into "above -t", so the same clip
      // function yields the other half.
      down[n] = -up[n];
      lo = std::min(lo, up[n]);
      hi = std::max(hi, up[n]);
    }
    // Places t between 20% and 80% of the range, so neither half is empty. With lo = -1, hi = 3
    // and a draw of 0 the fraction is 0.5 and t is 1.
    const double t = lo + (hi - lo) * (0.2 + 0.6 * (u(rng) + 1) / 2);
    Dataset* above = nullptr;
    Dataset* below = nullptr;
    ASSERT_EQ(VMfem_clip_by_value(&above, mds, up.data(), t), kStatusSuccess);
    ASSERT_EQ(VMfem_clip_by_value(&below, mds, down.data(), static_cast<float>(-t)), kStatusSuccess);
    ASSERT_NE(above, nullptr);
    ASSERT_NE(below, nullptr);
    auto* ma = static_cast<FemMesh*>(above->grid);
    auto* mb = static_cast<FemMesh*>(below->grid);
    // The tolerance is ten times that of the conversion test, as clipping adds rounded cut points.
    EXPECT_NEAR(VMfem_volume(ma) + VMfem_volume(mb), r.volume, 1e-3 * r.volume) << "round " << round;
    EXPECT_EQ(boundary_faces(ma), faces_used_once(ma));
    ::testing::internal::CaptureStderr();
    // Error output is captured so that a failure shows what the adjacency code printed for this
    // mesh.
    const int adjacency_ma = VMcalc_fem_adjacency(ma);
    const std::string err_ma = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(adjacency_ma, kStatusSuccess) << err_ma;
    ::testing::internal::CaptureStderr();
    const int adjacency_mb = VMcalc_fem_adjacency(mb);
    const std::string err_mb = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(adjacency_mb, kStatusSuccess) << err_mb;
    VMfree_dataset(above);
    VMfree_dataset(below);
    VMfree_dataset(mds);
  }
  EXPECT_EQ(ws->ndatasets, 0);
}

TEST_F(PropertyTest, FieldRangesMatchTheValues) {
  std::mt19937 rng(99);
  const int types[8] = {kNumberUInt8, kNumberInt8, kNumberFloat32, kNumberFloat64,
                        kNumberInt16, kNumberUInt16, kNumberInt32, kNumberUInt32};
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int round = 0; round < 40; ++round) {
    // Forty rounds take each of the eight types five times.
    const int type = types[round % 8];
    const int count = 1 + static_cast<int>(rng() % 50);
    Field* f = nullptr;
    ASSERT_EQ(VMcreate_field(&f, nullptr, 0, type, 1, count), kStatusSuccess);
    double lo = 1e300, hi = -1e300;
    for (int e = 0; e < count; ++e) {
      // Unsigned types get 0 to 100 and the others -50 to 50, which fits even the 8-bit types.
      f->set_value(f, e, u(rng) * 100.0 - (type == kNumberUInt8 || type == kNumberUInt16 || type == kNumberUInt32 ? 0 : 50));
      // The expected range is built from the values read back, since an integer field does not
      // hold the fraction that was written. That is why the comparison below can be exact.
      const double v = f->get_value(f, e);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    VMupdate_field_range(f);
    EXPECT_EQ(f->low, lo) << type;
    EXPECT_EQ(f->high, hi) << type;
    VMfree_field(f);
  }
}

TEST_F(PropertyTest, CoordinateFieldsOfRandomGrids) {
  std::mt19937 rng(3);
  make_workspace();
  for (int round = 0; round < 10; ++round) {
    RandomGrid r = random_grid(rng);
    Dataset* ds = make_grid_dataset("g", r.grid);
    for (int n = 0; n < r.grid->node_count; ++n) {
      const GridNodeIndex idx = grid_node_indices(r.grid->dims, n);
      // With no extra value slots the coordinate fields start at slot 0: the first three hold the
      // position, and slot 8, the last of the nine, the fast index.
      for (int a = 0; a < 3; ++a)
        ASSERT_EQ(ds->fields[a]->get_value(ds->fields[a], n),
                  VMgrid_coordinate(r.grid, a, idx.slow, idx.middle, idx.fast));
      ASSERT_EQ(ds->fields[8]->get_int(ds->fields[8], n), static_cast<int>(idx.fast));
    }
    VMfree_dataset(ds);
  }
}

}  // namespace
