// Mesh isosurface speed side by side with VTK, in one run on the same mesh:
// a 60^3-node grid cut into five tetrahedra per cell (1 026 895 elements)
// carrying a sphere's distance, contoured at 0.7 by our marching
// tetrahedra through the capture path (recorded into a graphics cache, no
// GL context, element normals) and by VTK's vtkContourFilter and
// vtkContour3DLinearGrid (python3-vtk9, sequential, normals and scalars
// off) on a vtkUnstructuredGrid built from the very same nodes, elements
// and values, timed inside Python around the filter's Update only.
// Prints milliseconds, triangles and the speed ratios (above 1: ours faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/cache_triangles.h"
#include "display/draw_context.h"
#include "display/emitters.h"
#include "display/graphics_cache.h"
#include "display/mesh/fem_draw.h"
#include "model/fem_mesh.h"
#include "model/grid.h"
#include "model/status_codes.h"

namespace {

constexpr unsigned kN = 60;
constexpr double kIso = 0.7;

struct Result {
  double seconds = 0;
  double triangles = 0;
};
std::map<std::string, Result> g_results;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct MeshVolume {
  FemMesh* mesh = nullptr;
  std::vector<float> values;
};

const MeshVolume& volume() {
  static MeshVolume v;
  if (v.mesh) return v;
  StructuredGrid* grid = nullptr;
  const float box[6] = {-1, 1, -1, 1, -1, 1};
  const unsigned dims[3] = {kN, kN, kN};
  const int methods[3] = {0, 0, 0};
  VMcreate_grid(&grid, box, dims, methods);
  VMgrid_to_fem_mesh(&v.mesh, grid);
  VMfree_grid(grid);
  v.values.resize(std::size_t(v.mesh->node_count));
  for (int n = 0; n < v.mesh->node_count; ++n) {
    const float* p = v.mesh->nodes + 3 * n;
    v.values[std::size_t(n)] = float(std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]));
  }
  return v;
}

void BM_Ours_MeshIsosurface(benchmark::State& state) {
  const MeshVolume& v = volume();
  g_graphicsCaching = 1;
  DrawContext context = DrawContext::begin();
  context.set_color_mode(1);
  context.set_normals(true);
  Result best;
  for (auto _ : state) {
    CacheChunk* cache = nullptr;
    const double start = now();
    VMcache_begin(&cache);
    VMfem_isosurface(v.mesh, v.values.data(), nullptr, nullptr, kIso);
    VMcache_end();
    const double t = now() - start;
    state.SetIterationTime(t);
    const double triangles = bench::recorded_triangles(cache);
    VMcache_free(cache);
    if (best.seconds == 0 || t < best.seconds) best = {t, triangles};
  }
  g_graphicsCaching = 0;
  g_results["ours marching tetrahedra"] = best;
  state.counters["triangles"] = best.triangles;
  state.counters["elements"] = v.mesh->element_count;
}

// Writes the mesh for the Python side into a private temporary file.
std::string write_mesh() {
  const MeshVolume& v = volume();
  char path[] = "/tmp/quandor_mesh_benchXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(path);
    return {};
  }
  const std::int32_t counts[2] = {v.mesh->node_count, v.mesh->element_count};
  bool ok = std::fwrite(counts, sizeof counts, 1, f) == 1;
  ok = ok && std::fwrite(v.mesh->nodes, sizeof(float) * 3, std::size_t(counts[0]), f) == std::size_t(counts[0]);
  ok = ok && std::fwrite(v.mesh->elements, sizeof(int) * 4, std::size_t(counts[1]), f) == std::size_t(counts[1]);
  ok = ok && std::fwrite(v.values.data(), sizeof(float), v.values.size(), f) == v.values.size();
  if (std::fclose(f) != 0 || !ok) {
    unlink(path);
    return {};
  }
  return path;
}

void BM_Vtk_MeshIsosurface(benchmark::State& state) {
  const std::string path = write_mesh();
  for (auto _ : state) {
    if (path.empty()) {
      state.SkipWithError("could not write the mesh file");
      break;
    }
    std::ostringstream cmd;
    cmd << "/usr/bin/python3 '" << QUANDOR_SOURCE_DIR << "/bench/display/vtk_mesh_iso.py' '" << path << "' " << kIso;
    if (FILE* p = popen(cmd.str().c_str(), "r")) {
      char name[128];
      double seconds = 0, tris = 0;
      while (std::fscanf(p, "%127s %lf %lf", name, &seconds, &tris) == 3) g_results[name] = {seconds, tris};
      pclose(p);
    }
    state.SetIterationTime(g_results["vtkContourFilter"].seconds + 1e-9);
  }
  if (!path.empty()) unlink(path.c_str());
}

}  // namespace

BENCHMARK(BM_Ours_MeshIsosurface)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vtk_MeshIsosurface)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-34s %10s %12s\n", "run (best)", "ms", "triangles");
  for (const auto& [name, r] : g_results)
    if (r.seconds > 0) std::printf("%-34s %10.1f %12.0f\n", name.c_str(), r.seconds * 1e3, r.triangles);
  std::printf("\nspeed ratios (peer time / our time; above 1: ours faster)\n");
  const Result& ours = g_results["ours marching tetrahedra"];
  for (const char* peer : {"vtkContourFilter", "vtkContour3DLinearGrid-1thread"}) {
    const Result& p = g_results[peer];
    if (ours.seconds > 0 && p.seconds > 0)
      std::printf("  mesh isosurface vs %-32s %6.2f\n", peer, p.seconds / ours.seconds);
  }
  return 0;
}
