// The volume of a tetrahedral mesh: one tetrahedron in every node order,
// cuts of the unit cube's mesh, weights, the grid matrix and agreement with
// the model's own mesh volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "analysis/measure/mesh_volume.h"
#include "model/fem_mesh.h"
#include "model/workspace.h"
#include "tests/analysis/measure/measure_fixture.h"

namespace {

class MeshVolumeTest : public ModelTest {
 protected:
  // A mesh dataset of one tetrahedron with nodes in the given order.
  static Dataset* one_tetrahedron(const std::array<int, 4>& order, double weight_value = 0.0) {
    static const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float box[6] = {0, 1, 0, 1, 0, 1};
    FemMesh* m = nullptr;
    EXPECT_EQ(VMcreate_fem_mesh(&m, box, 1, 4, 0), kStatusSuccess);
    for (int n = 0; n < 4; ++n)
      for (int a = 0; a < 3; ++a) m->nodes[3 * n + a] = corners[n][a];
    for (int v = 0; v < 4; ++v) m->elements[v] = order[v];
    Dataset* ds = nullptr;
    EXPECT_EQ(VMcreate_dataset(&ds, "tet", nullptr, kGridFemMesh, m, 1, 0), kStatusSuccess);
    Field* f = nullptr;
    EXPECT_EQ(VMcreate_field(&f, m, 0, kNumberFloat32, 1, 4), kStatusSuccess);
    for (int n = 0; n < 4; ++n) f->set_value(f, n, weight_value);
    ds->fields[0] = f;
    return ds;
  }
};

}  // namespace

TEST_F(MeshVolumeTest, OneTetrahedronIsOneSixthInAllTwentyFourNodeOrders) {
  make_workspace();
  std::array<int, 4> order = {0, 1, 2, 3};
  int count = 0;
  do {
    Dataset* ds = one_tetrahedron(order, 3.0);
    double v = 0, w = 0;
    ComputeMeshVolume(1, ds, 0, &v, &w);
    EXPECT_NEAR(v, 1.0 / 6.0, 1e-12);
    EXPECT_NEAR(w, 3.0 / 6.0, 1e-7);  // a constant weight c gives c times the volume
    ComputeMeshVolume(0, ds, 0, &v, &w);
    EXPECT_EQ(w, 0.0);
    VMfree_dataset(ds);
    ++count;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(count, 24);
}

TEST_F(MeshVolumeTest, CutsOfTheUnitCubeKeepTheirVolumeAndAgreeWithTheModel) {
  make_workspace();
  const float box[6] = {0, 1, 0, 1, 0, 1};
  Dataset* grid = make_grid_dataset("cube", make_grid(5, 5, 5, box), 1,
                                    [](double x, double y, double z) { return x + y + z; });
  Dataset* mesh = nullptr;
  ASSERT_EQ(VMgrid_dataset_to_fem(&mesh, grid), kStatusSuccess);
  double v = 0, w = 0;
  ComputeMeshVolume(0, mesh, 0, &v, &w);
  EXPECT_NEAR(v, 1.0, 1e-9);
  EXPECT_NEAR(v, VMfem_volume(static_cast<FemMesh*>(mesh->grid)), 1e-12);
  // Keep x + y + z <= 1.5 (values negated): half the cube.
  const FemMesh* fm = static_cast<const FemMesh*>(mesh->grid);
  std::vector<float> values(fm->node_count);
  for (int n = 0; n < fm->node_count; ++n)
    values[n] = -(fm->nodes[3 * n] + fm->nodes[3 * n + 1] + fm->nodes[3 * n + 2]);
  Dataset* cut = nullptr;
  ASSERT_EQ(VMfem_clip_by_value(&cut, mesh, values.data(), -1.5), kStatusSuccess);
  ASSERT_NE(cut, nullptr);
  ComputeMeshVolume(0, cut, 0, &v, &w);
  EXPECT_NEAR(v, 0.5, 1e-6);
  EXPECT_NEAR(v, VMfem_volume(static_cast<FemMesh*>(cut->grid)), 1e-9);
  // Keep x <= 0.3.
  for (int n = 0; n < fm->node_count; ++n) values[n] = -fm->nodes[3 * n];
  Dataset* slab = nullptr;
  ASSERT_EQ(VMfem_clip_by_value(&slab, mesh, values.data(), -0.3), kStatusSuccess);
  ASSERT_NE(slab, nullptr);
  ComputeMeshVolume(0, slab, 0, &v, &w);
  EXPECT_NEAR(v, 0.3, 1e-6);
  // The weighted integral of x + y + z over the kept slab.
  ComputeMeshVolume(1, slab, 0, &v, &w);
  EXPECT_NEAR(w, 0.3 * 0.3 / 2 + 0.3 * 1.0, 1e-5);
}

TEST_F(MeshVolumeTest, TheGridMatrixScalesAndBadInputMeasuresNothing) {
  make_workspace();
  Dataset* ds = one_tetrahedron({0, 1, 2, 3}, 1.0);
  ds->grid->matrix[0] = 2, ds->grid->matrix[5] = -3, ds->grid->matrix[10] = 4;
  double v = 0, w = 0;
  ComputeMeshVolume(1, ds, 0, &v, &w);
  EXPECT_NEAR(v, 24.0 / 6.0, 1e-9);
  // A field index beyond the slots: no weighted integral; an element naming
  // a node outside the mesh is skipped.
  ComputeMeshVolume(1, ds, 7, &v, &w);
  EXPECT_EQ(w, 0.0);
  static_cast<FemMesh*>(ds->grid)->elements[2] = 99;
  ComputeMeshVolume(1, ds, 0, &v, &w);
  EXPECT_EQ(v, 0.0);
  ComputeMeshVolume(0, nullptr, 0, &v, &w);
  EXPECT_EQ(v, 0.0);
  VMfree_dataset(ds);
}
