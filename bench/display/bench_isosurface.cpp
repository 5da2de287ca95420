// Isosurface speed side by side with VTK, in one run on the same field:
// a 256^3 float field (a sphere's distance at 0.7 over [-1, 1]^3, and a
// gyroid at 0 over [0, 4 pi]^3; bench/support/iso_fields.h), drawn by our isosurface through the
// capture path (gradient normals, recorded into a new graphics cache each
// run, no GL context) with the drawing thread computing the rows and
// scanning the planes itself (one thread) and with the two row workers and
// the check worker, against vtkMarchingCubes and vtkFlyingEdges3D
// (sequential and threaded), normals on, scalars off, timed inside Python
// around the filter's Update only; each figure is the best of seven runs,
// ours and VTK's alike.
// Figures are cells per second and triangles per second; the ratios are
// printed at the end (above 1: we are faster): on elapsed time, and for the
// one-thread runs also on processor time (best of seven as well), which
// holds on a shared machine where elapsed time depends on the other load.
//
// For instruction counts on a loaded machine: `bench_isosurface --once
// sphere|gyroid [--inline] [--fresh] [--passes N]` draws one pass, or N
// (after one warm-up pass; with --fresh into a new cache, as the first
// drawing of a display records, else into the warm-up's chunks) with callgrind's
// instrumentation switched on around the drawing only; run it as
//   valgrind --tool=callgrind --instr-atstart=no bench_isosurface --once sphere --inline
// and compare with `vtk_iso.py sphere 256 0.7 --once` under
//   valgrind --tool=callgrind --collect-atstart=no
//     '--toggle-collect=vtkFlyingEdges3D::RequestData*' /usr/bin/python3 ...
#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "bench/support/cache_triangles.h"
#include "bench/support/iso_fields.h"
#include "display/draw_context.h"
#include "display/graphics_cache.h"
#include "display/structured/pipelines.h"
#include "display/structured/structured_drawing.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"

namespace {

constexpr unsigned kN = bench::kIsoNodes;

struct Result {
  double seconds = 0;    // elapsed
  double triangles = 0;
  double cpu = 0;        // processor time of the process
};
std::map<std::string, Result> g_results;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Processor time of the whole process (all threads), seconds.
double process_cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

struct Volume {
  StructuredGrid* grid = nullptr;
  Field* field = nullptr;
  double iso = 0;
};

const Volume& volume(const std::string& kind) {
  static std::map<std::string, Volume> volumes;
  auto it = volumes.find(kind);
  if (it != volumes.end()) return it->second;
  Volume v;
  const bench::IsoField f = bench::iso_field(kind);
  bench::make_iso_volume(f, &v.grid, &v.field);
  v.iso = f.iso;
  return volumes[kind] = v;
}

// The drawing state of every run: normals, no colours, recording into a
// graphics cache; one thread, or the two row workers and the check worker.
void set_drawing_state(bool one_thread) {
  g_graphicsCaching = 1;
  DrawContext context = DrawContext::begin();
  context.set_color_mode(1);
  context.set_normals(true);
  context.set_value_colors(false);
  quandor::display::testing::set_pipeline_rows_inline(one_thread);
}

void run_ours(benchmark::State& state, const std::string& kind, bool one_thread) {
  const Volume& v = volume(kind);
  const IndexBlock block{0, kN - 1, 0, kN - 1, 0, kN - 1};
  set_drawing_state(one_thread);
  CacheChunk* cache = nullptr;
  Result best{1e30, 0, 1e30};
  for (auto _ : state) {
    // Every run records into a new cache, as the first drawing of a display
    // does (VTK's filter likewise fills new output arrays every run).
    VMcache_free(cache);
    cache = nullptr;
    VMcache_begin(&cache);
    const double c0 = process_cpu();
    const double t0 = now();
    VMdraw_isosurface(v.grid, v.field, v.field, &block, v.iso);
    const double t = now() - t0;
    const double cpu = process_cpu() - c0;
    VMcache_end();
    state.SetIterationTime(t);
    best.seconds = std::min(best.seconds, t);
    best.cpu = std::min(best.cpu, cpu);
  }
  best.triangles = bench::recorded_triangles(cache);
  VMcache_free(cache);
  quandor::display::testing::set_pipeline_rows_inline(false);
  g_results[kind + (one_thread ? " ours 1 thread" : " ours 2 workers")] = best;
  state.counters["triangles"] = best.triangles;
}

void BM_Ours_Sphere_OneThread(benchmark::State& s) { run_ours(s, "sphere", true); }
void BM_Ours_Sphere_TwoWorkers(benchmark::State& s) { run_ours(s, "sphere", false); }
void BM_Ours_Gyroid_OneThread(benchmark::State& s) { run_ours(s, "gyroid", true); }
void BM_Ours_Gyroid_TwoWorkers(benchmark::State& s) { run_ours(s, "gyroid", false); }

void run_vtk(const std::string& kind) {
  std::ostringstream cmd;
  cmd << "/usr/bin/python3 '" << QUANDOR_SOURCE_DIR << "/bench/display/vtk_iso.py' " << kind << " " << kN << " "
      << volume(kind).iso;
  FILE* p = popen(cmd.str().c_str(), "r");
  if (!p) return;
  char name[128];
  double seconds = 0, tris = 0, cpu = 0;
  while (std::fscanf(p, "%127s %lf %lf %lf", name, &seconds, &tris, &cpu) == 4)
    g_results[kind + " " + name] = {seconds, tris, cpu};
  pclose(p);
}

void BM_Vtk_Sphere(benchmark::State& state) {
  for (auto _ : state) {
    run_vtk("sphere");
    state.SetIterationTime(g_results["sphere vtkMarchingCubes"].seconds + 1e-9);
  }
}
void BM_Vtk_Gyroid(benchmark::State& state) {
  for (auto _ : state) {
    run_vtk("gyroid");
    state.SetIterationTime(g_results["gyroid vtkMarchingCubes"].seconds + 1e-9);
  }
}

BENCHMARK(BM_Ours_Sphere_OneThread)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Sphere_TwoWorkers)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Gyroid_OneThread)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Gyroid_TwoWorkers)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vtk_Sphere)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vtk_Gyroid)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One pass with callgrind collecting around the drawing (all threads).
int run_once(const std::string& kind, bool one_thread, bool fresh, int passes) {
  const Volume& v = volume(kind);
  const IndexBlock block{0, kN - 1, 0, kN - 1, 0, kN - 1};
  set_drawing_state(one_thread);
  CacheChunk* cache = nullptr;
  for (int pass = 0; pass <= passes; ++pass) {
    if (pass >= 1 && fresh) {
      VMcache_free(cache);
      cache = nullptr;
    }
    VMcache_begin(&cache);
    if (pass >= 1) CALLGRIND_START_INSTRUMENTATION;
    const long f0 = minor_faults();
    const double c0 = process_cpu();
    const double t0 = now();
    VMdraw_isosurface(v.grid, v.field, v.field, &block, v.iso);
    const double t = now() - t0;
    const double cpu = process_cpu() - c0;
    const long faults = minor_faults() - f0;
    if (pass >= 1) CALLGRIND_STOP_INSTRUMENTATION;
    VMcache_end();
    if (pass >= 1) {
      std::printf("%s %s: %.1f ms, processor %.1f ms, %ld page faults, %.0f triangles\n", kind.c_str(),
                  one_thread ? "1 thread" : "2 workers", t * 1e3, cpu * 1e3, faults, bench::recorded_triangles(cache));
    }
  }
  VMcache_free(cache);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--once") {
    bool one_thread = false, fresh = false;
    int passes = 1;
    for (int a = 3; a < argc; ++a) {
      one_thread = one_thread || std::string(argv[a]) == "--inline";
      fresh = fresh || std::string(argv[a]) == "--fresh";
      if (std::string(argv[a]) == "--passes" && a + 1 < argc) passes = std::max(1, std::atoi(argv[++a]));
    }
    return run_once(argv[2], one_thread, fresh, passes);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double cells = double(kN - 1) * (kN - 1) * (kN - 1);
  std::printf("\n%-38s %10s %14s %12s %14s %14s\n", "run (best)", "ms", "processor ms", "triangles", "Mcells/s",
              "Mtriangles/s");
  for (const auto& [name, r] : g_results)
    if (r.seconds > 0)
      std::printf("%-38s %10.1f %14.1f %12.0f %14.1f %14.2f\n", name.c_str(), r.seconds * 1e3, r.cpu * 1e3,
                  r.triangles, cells / r.seconds / 1e6, r.triangles / r.seconds / 1e6);
  std::printf("\nspeed ratios (peer time / our time; above 1: ours faster)\n");
  for (const char* kind : {"sphere", "gyroid"})
    for (const char* ours : {"ours 1 thread", "ours 2 workers"})
      for (const char* peer : {"vtkMarchingCubes", "vtkFlyingEdges3D-1thread", "vtkFlyingEdges3D-threads"}) {
        const Result& o = g_results[std::string(kind) + " " + ours];
        const Result& p = g_results[std::string(kind) + " " + peer];
        if (o.seconds > 0 && p.seconds > 0)
          std::printf("  %-7s %-15s vs %-26s %6.2f\n", kind, ours, peer, p.seconds / o.seconds);
      }
  std::printf("\none thread, processor time (peer / ours; above 1: ours faster)\n");
  for (const char* kind : {"sphere", "gyroid"})
    for (const char* peer : {"vtkMarchingCubes", "vtkFlyingEdges3D-1thread"}) {
      const Result& o = g_results[std::string(kind) + " ours 1 thread"];
      const Result& p = g_results[std::string(kind) + " " + peer];
      if (o.cpu > 0 && p.cpu > 0 && o.cpu < 1e30)
        std::printf("  %-7s %-15s vs %-26s %6.2f\n", kind, "ours 1 thread", peer, p.cpu / o.cpu);
    }
  return 0;
}
