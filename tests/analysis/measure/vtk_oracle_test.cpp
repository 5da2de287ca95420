// The measurement kernels against VTK (python3-vtk9) on the same fields:
// isosurface areas against vtkFlyingEdges3D with vtkMassProperties and
// vtkIntegrateAttributes, threshold volumes against
// vtkTableBasedClipDataSet with vtkIntegrateAttributes, and the volume of
// a cut mesh against vtkIntegrateAttributes on the same tetrahedra.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "analysis/measure/area_kernel.h"
#include "analysis/measure/mesh_volume.h"
#include "analysis/measure/volume_kernel.h"
#include "model/fem_mesh.h"
#include "model/workspace.h"
#include "tests/analysis/measure/measure_fixture.h"

namespace {

using namespace measure_test;

// NAN marks a run that gave no answer. EXPECT_NEAR fails on a NAN difference, so a script that did
// not start or printed something else cannot pass as agreement.
struct VtkResult {
  double value = NAN, weighted = NAN;
};

// Each comparison writes the kernel's input to file_, calls run() with a mode and checks the two
// numbers printed back. Every write replaces the same file, so run() has to come before the next
// write.
class MeasureVtkOracle : public ModelTest {
 protected:
  // The process id keeps test processes that run at the same time from overwriting each other's
  // input.
  std::string file_ = ::testing::TempDir() + "measure_vtk_" + std::to_string(::getpid()) + ".bin";
  void TearDown() override {
    std::remove(file_.c_str());
    ModelTest::TearDown();
  }

  // Passes the mode and the file to the script and reads its output through a pipe. The file must
  // be complete and closed before the call.
  VtkResult run(const char* mode) {
    const std::string cmd = std::string("/usr/bin/python3 '") + QUANDOR_SOURCE_DIR +
                            "/tests/analysis/measure/vtk_measure.py' " + mode + " '" + file_ + "'";
    VtkResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char word[32] = {};
    // The script answers with one word and two numbers. The width 31 leaves room for the
    // terminating null in word, and a partial match resets both values to NAN, so a half-read
    // result is not used.
    if (std::fscanf(p, "%31s %lf %lf", word, &r.value, &r.weighted) != 3) r = VtkResult{};
    ::pclose(p);
    return r;
  }

  // The grid's lattice (uniform, x fastest) and two fields as the script reads them.
  void write_image(const StructuredGrid* g, const Field* f, const Field* w, double threshold, int side) {
    // Layout in host byte order: three int32 dimensions, seven doubles (origin, spacing,
    // threshold), an int32 side, then all of f and all of w as 32-bit floats. The script reads by
    // position, so order and widths must change on both sides together.
    std::ofstream out(file_, std::ios::binary);
    const std::int32_t dims[3] = {std::int32_t(g->dims[0]), std::int32_t(g->dims[1]), std::int32_t(g->dims[2])};
    out.write(reinterpret_cast<const char*>(dims), sizeof dims);
    double d[7];
    for (int a = 0; a < 3; ++a) {
      const float* c = static_cast<const float*>(g->coords[a]);
      d[a] = c[0];
      // The first step stands for the whole axis, so each axis needs at least two nodes and even
      // spacing. 33 nodes over [-1, 1] give 2 / 32 = 0.0625.
      d[3 + a] = double(c[1]) - double(c[0]);
    }
    d[6] = threshold;
    out.write(reinterpret_cast<const char*>(d), sizeof d);
    const std::int32_t s = side;
    out.write(reinterpret_cast<const char*>(&s), sizeof s);
    for (const Field* x : {f, w})
      for (std::uint64_t n = 0; n < g->node_count; ++n) {
        const float v = static_cast<float>(x->get_value(x, n));
        out.write(reinterpret_cast<const char*>(&v), sizeof v);
      }
  }
};

// The distance from the origin, so the threshold is the sphere's radius itself.
double sphere(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

}  // namespace

TEST_F(MeasureVtkOracle, IsosurfaceAreasAndWeightedAreas) {
  Owned o;
  o.grid = box_grid(33, 33, 33, -1, 1, -1, 1, -1, 1);
  Field* f = o.add(function_field(o.grid, sphere));
  Field* w = o.add(function_field(o.grid, [](double x, double y, double) { return 1.0 + x + 2 * y; }));
  double area = 0, weighted = 0;
  ComputeIsosurfaceArea(1, o.grid, f, w, whole(o.grid), 0.7, 1, 1, &area, &weighted);
  write_image(o.grid, f, w, 0.7, 0);
  VtkResult v = run("area");
  // Both triangulate the same edge points; the ambiguous faces and the
  // polygons' diagonals may differ a little.
  EXPECT_NEAR(area, v.value, 1e-3 * v.value);
  // Over a sphere centred on the origin the x and 2y terms cancel, which leaves about the area, 4
  // * pi * 0.49 = 6.16.
  EXPECT_NEAR(weighted, v.weighted, 2e-3 * std::fabs(v.weighted) + 1e-3);

  // A linear field: both give the plane section exactly.
  Owned l;
  // Nodes lie on whole coordinates, so the field is a whole number at each node and the threshold
  // 10.5 passes through none of them.
  l.grid = box_grid(9, 7, 5, 0, 8, 0, 6, 0, 4);
  Field* lin = l.add(function_field(l.grid, [](double x, double y, double z) { return x + 2 * y + 3 * z; }));
  Field* lw = l.add(function_field(l.grid, [](double x, double, double z) { return 2.0 - x + z; }));
  area = weighted = 0;
  ComputeIsosurfaceArea(1, l.grid, lin, lw, whole(l.grid), 10.5, 1, 1, &area, &weighted);
  write_image(l.grid, lin, lw, 10.5, 0);
  v = run("area");
  EXPECT_NEAR(area, v.value, 1e-6 * v.value);
  EXPECT_NEAR(weighted, v.weighted, 1e-5 * std::fabs(v.weighted));
}

TEST_F(MeasureVtkOracle, ThresholdVolumesOfLinearFieldsAndTheSphere) {
  Owned l;
  l.grid = box_grid(9, 7, 5, 0, 8, 0, 6, 0, 4);
  Field* lin = l.add(function_field(l.grid, [](double x, double y, double z) { return x + y + z; }));
  Field* lw = l.add(function_field(l.grid, [](double x, double y, double) { return 1.0 + x - 0.5 * y; }));
  for (int side : {0, 1})
    for (double t : {3.5, 8.0, 12.5}) {
      double vol = 0, weighted = 0;
      // The kernel takes 0 for the part above the threshold and 0xFF for the part below, while the
      // file carries 0 or 1. For t = 3.5 the lower part is a corner simplex of 3.5^3 / 6 = 7.146
      // out of 192.
      ComputeIsosurfaceVolume(l.grid, lin, lw, whole(l.grid), t, side ? 0xFF : 0, &vol, &weighted);
      write_image(l.grid, lin, lw, t, side);
      const VtkResult v = run("volume");
      EXPECT_NEAR(vol, v.value, 1e-9 * 192.0) << side << " " << t;
      EXPECT_NEAR(weighted, v.weighted, 1e-6 * std::fabs(v.weighted) + 1e-9) << side << " " << t;
    }
  Owned o;
  o.grid = box_grid(33, 33, 33, -1, 1, -1, 1, -1, 1);
  Field* f = o.add(function_field(o.grid, sphere));
  Field* one = o.add(value_field(o.grid, std::vector<double>(o.grid->node_count, 1.0)));
  double vol = 0, weighted = 0;
  ComputeIsosurfaceVolume(o.grid, f, one, whole(o.grid), 0.7, 0xFF, &vol, &weighted);
  write_image(o.grid, f, one, 0.7, 1);
  const VtkResult v = run("volume");
  // Tetrahedra against the clip's own cell splits: within the discretisation.
  EXPECT_NEAR(vol, v.value, 5e-3 * v.value);
  // 0.343 is 0.7 cubed; the exact ball has a volume of about 1.437.
  EXPECT_NEAR(vol, 4.0 * M_PI * 0.343 / 3.0, 1e-2 * vol);
}

TEST_F(MeasureVtkOracle, TheCutMeshVolumeEqualsVtksIntegralOverTheSameTetrahedra) {
  make_workspace();
  const float box[6] = {0, 3, 0, 2, 0, 1};
  Dataset* grid = make_grid_dataset("cube", make_grid(7, 5, 3, box), 1,
                                    [](double x, double y, double z) { return x + y * y + 0.3 * z; });
  Dataset* mesh = nullptr;
  ASSERT_EQ(VMgrid_dataset_to_fem(&mesh, grid), kStatusSuccess);
  const auto* fm = static_cast<const FemMesh*>(mesh->grid);
  std::vector<float> values(fm->node_count);
  for (int n = 0; n < fm->node_count; ++n) values[n] = static_cast<float>(mesh->fields[0]->get_value(mesh->fields[0], n));
  Dataset* cut = nullptr;
  // The clip keeps the part where the value is at least 2.2. The field runs from 0 to 7.3 over the
  // box, so the cut passes through the mesh.
  ASSERT_EQ(VMfem_clip_by_value(&cut, mesh, values.data(), 2.2), kStatusSuccess);
  ASSERT_NE(cut, nullptr);
  const auto* cm = static_cast<const FemMesh*>(cut->grid);
  double vol = 0, weighted = 0;
  ComputeMeshVolume(1, cut, 0, &vol, &weighted);
  {
    // The inner scope closes the stream, which flushes the file before the script opens it.
    std::ofstream out(file_, std::ios::binary);
    const std::int32_t counts[2] = {cm->node_count, cm->element_count};
    out.write(reinterpret_cast<const char*>(counts), sizeof counts);
    out.write(reinterpret_cast<const char*>(cm->nodes), std::streamsize(sizeof(float) * 3 * cm->node_count));
    out.write(reinterpret_cast<const char*>(cm->elements), std::streamsize(sizeof(int) * 4 * cm->element_count));
    for (int n = 0; n < cm->node_count; ++n) {
      const float v = static_cast<float>(cut->fields[0]->get_value(cut->fields[0], n));
      out.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  const VtkResult v = run("mesh");
  // Both sides sum the same tetrahedra, so the tolerance only has to cover rounding, not a
  // difference in how cells are split.
  EXPECT_NEAR(vol, v.value, 1e-9 * v.value);
  EXPECT_NEAR(weighted, v.weighted, 1e-6 * std::fabs(v.weighted));
}
