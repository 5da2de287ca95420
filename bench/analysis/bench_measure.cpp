// Measurement speed side by side with VTK, in one run on the same data: the
// isosurface area of a 256^3 float field (a sphere's distance at 0.7 over
// [-1, 1]^3 and a gyroid at 0 over [0, 4 pi]^3) against vtkFlyingEdges3D
// with vtkMassProperties; the threshold volume (the part at or below the
// level) against vtkTableBasedClipDataSet with vtkIntegrateAttributes; the
// volume of a tetrahedral mesh of about 10^6 tetrahedra against
// vtkIntegrateAttributes. VTK is timed inside Python around the filters'
// Update only; ours around the kernel call. Best of three each. Prints the
// milliseconds and VTK time / ours (above 1: ours faster).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "analysis/measure/area_kernel.h"
#include "analysis/measure/mesh_volume.h"
#include "analysis/measure/volume_kernel.h"
#include "display/display_record.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"

namespace {

constexpr unsigned kN = 256;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double best_of_three(const std::function<double()>& run, double* value) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const double t0 = now();
    *value = run();
    best = std::min(best, now() - t0);
  }
  return best;
}

struct Volume {
  StructuredGrid* grid = nullptr;
  Field* field = nullptr;
  double iso = 0;
};

Volume make(const std::string& kind) {
  Volume v;
  const bool sphere = kind == "sphere";
  const float lo = sphere ? -1.0f : 0.0f, hi = sphere ? 1.0f : float(4 * M_PI);
  const float box[6] = {lo, hi, lo, hi, lo, hi};
  const unsigned dims[3] = {kN, kN, kN};
  const int methods[3] = {0, 0, 0};
  VMcreate_grid(&v.grid, box, dims, methods);
  VMcreate_field(&v.field, v.grid, 0, kNumberFloat32, 1, v.grid->node_count);
  if (sphere)
    VMfill_field_from_function(v.grid, v.field, [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); });
  else
    VMfill_field_from_function(v.grid, v.field, [](double x, double y, double z) {
      return std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
    });
  v.iso = sphere ? 0.7 : 0.0;
  return v;
}

// Runs the VTK script; its "name seconds value" line.
bool run_vtk(const std::string& args, double* seconds, double* value) {
  const std::string cmd =
      std::string("/usr/bin/python3 '") + QUANDOR_SOURCE_DIR + "/bench/analysis/vtk_measure_bench.py' " + args;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char name[64];
  const bool ok = std::fscanf(p, "%63s %lf %lf", name, seconds, value) == 3;
  pclose(p);
  return ok;
}

struct Row {
  std::string what;
  double ours = 0, vtk = 0, ours_value = 0, vtk_value = 0;
};

}  // namespace

int main() {
  std::vector<Row> rows;
  for (const char* kind : {"sphere", "gyroid"}) {
    Volume v = make(kind);
    IndexBlock block{};
    VMfull_index_block(&block, v.grid);
    Row area{std::string(kind) + " area"};
    area.ours = best_of_three(
        [&] {
          double a = 0, w = 0;
          ComputeIsosurfaceArea(0, v.grid, v.field, nullptr, block, v.iso, 1, 1, &a, &w);
          return a;
        },
        &area.ours_value);
    run_vtk(std::string("area ") + kind + " " + std::to_string(kN) + " " + std::to_string(v.iso), &area.vtk,
            &area.vtk_value);
    rows.push_back(area);
    Row vol{std::string(kind) + " volume"};
    vol.ours = best_of_three(
        [&] {
          double a = 0, w = 0;
          ComputeIsosurfaceVolume(v.grid, v.field, nullptr, block, v.iso, 0xFF, &a, &w);
          return a;
        },
        &vol.ours_value);
    run_vtk(std::string("volume ") + kind + " " + std::to_string(kN) + " " + std::to_string(v.iso), &vol.vtk,
            &vol.vtk_value);
    rows.push_back(vol);
    VMfree_field(v.field);
    VMfree_grid(v.grid);
  }

  // About 10^6 tetrahedra: a 60 x 60 x 60 grid made into a mesh (five per cell).
  Workspace* ws = nullptr;
  VMcreate_workspace(&ws, nullptr);
  int code = 0;
  VMset_workspace(ws, &code);
  const float box[6] = {0, 1, 0, 1, 0, 1};
  const unsigned dims[3] = {60, 60, 60};
  const int methods[3] = {0, 0, 0};
  StructuredGrid* g = nullptr;
  VMcreate_grid(&g, box, dims, methods);
  Dataset* ds = nullptr;
  VMcreate_dataset(&ds, "grid", nullptr, kGridStructured, g, 9, 0);
  VMadd_coordinate_fields_at(ds, 0);
  Dataset* mesh = nullptr;
  if (VMgrid_dataset_to_fem(&mesh, ds) == kStatusSuccess && mesh) {
    const auto* fm = static_cast<const FemMesh*>(mesh->grid);
    const std::string file = "/tmp/bench_measure_mesh_" + std::to_string(::getpid()) + ".bin";
    {
      std::ofstream out(file, std::ios::binary);
      const std::int32_t counts[2] = {fm->node_count, fm->element_count};
      out.write(reinterpret_cast<const char*>(counts), sizeof counts);
      out.write(reinterpret_cast<const char*>(fm->nodes), std::streamsize(sizeof(float) * 3 * fm->node_count));
      out.write(reinterpret_cast<const char*>(fm->elements), std::streamsize(sizeof(int) * 4 * fm->element_count));
    }
    Row r{"mesh volume (" + std::to_string(fm->element_count) + " tetrahedra)"};
    r.ours = best_of_three(
        [&] {
          double v = 0, w = 0;
          ComputeMeshVolume(0, mesh, 0, &v, &w);
          return v;
        },
        &r.ours_value);
    run_vtk("mesh " + file, &r.vtk, &r.vtk_value);
    std::remove(file.c_str());
    rows.push_back(r);
  }
  VMset_workspace(nullptr, &code);

  std::printf("%-34s %10s %10s %16s %16s %12s\n", "measurement (best of 3)", "ours ms", "VTK ms", "ours", "VTK",
              "VTK / ours");
  for (const Row& r : rows)
    std::printf("%-34s %10.1f %10.1f %16.8g %16.8g %12.2f\n", r.what.c_str(), r.ours * 1e3, r.vtk * 1e3, r.ours_value,
                r.vtk_value, r.ours > 0 ? r.vtk / r.ours : 0.0);
  return 0;
}
