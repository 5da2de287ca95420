// Point-file import speed, side by side in one run: a file of 10^6
// records of x, y, z and three values (coordinates with 3 decimals, values
// with "%.7g"; about 60 MB) imported with ImportPointFiles into a point
// dataset of three value fields (reading, unit conversion, fields and
// ranges included), against numpy.loadtxt of the same file (timed inside
// Python around the call only) and a bare fread of its bytes (the
// disk-cache ceiling). The file is written once and read warm. Printed:
// MB/s of each and numpy's time over ours (goal: at least 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/exchange/text_read_peers.h"
#include "exchange/points/point_file.h"
#include "model/grid.h"
#include "model/workspace.h"

namespace {

constexpr long kRecords = 1000000;

struct File {
  std::string folder, path;
  double bytes = 0;
};

using bench_text::now;

const File& file() {
  static File f;
  if (!f.path.empty()) return f;
  std::string pattern = (std::filesystem::temp_directory_path() / "bench_point_files.XXXXXX").string();
  f.folder = mkdtemp(pattern.data()) ? pattern : "/tmp";
  f.path = f.folder + "/samples.xyz";
  std::FILE* out = std::fopen(f.path.c_str(), "w");
  std::fputs("# bench_point_files: 10^6 samples\n", out);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> xy(0.0, 10000.0), z(-500.0, 200.0), v(-1e3, 1e4);
  char line[160];
  for (long i = 0; i < kRecords; ++i) {
    const int n = std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.7g %.7g %.7g\n", xy(rng), xy(rng), z(rng), v(rng),
                                v(rng) * 1e-3, v(rng) * 1e2);
    std::fwrite(line, 1, static_cast<std::size_t>(n), out);
  }
  std::fclose(out);
  f.bytes = static_cast<double>(std::filesystem::file_size(f.path));
  return f;
}

double g_ours = 1e30, g_fread = 1e30, g_numpy = 0;
int g_points = 0;

void BM_Ours_ImportPointFiles(benchmark::State& state) {
  const File& f = file();
  const char* names[3] = {"a", "b", "c"};
  const int columns[3] = {1, 2, 3};
  for (auto _ : state) {
    int code = 0;
    VMset_workspace(nullptr, &code);
    const double t0 = now();
    if (ImportPointFiles(f.path.c_str(), "samples", names, columns, 3, 3, &code) != 28433)
      state.SkipWithError("import failed");
    const double t = now() - t0;
    Dataset* ds = nullptr;
    VMget_current_dataset(&ds, &code);
    g_points = ds && ds->grid ? ds->grid->node_count : 0;
    state.SetIterationTime(t);
    g_ours = std::min(g_ours, t);
  }
  int code = 0;
  VMset_workspace(nullptr, &code);
  state.counters["MB/s"] = f.bytes / g_ours / 1e6;
}

void BM_Fread(benchmark::State& state) { bench_text::run_fread(state, file().path, g_fread); }

void BM_Numpy_loadtxt(benchmark::State& state) {
  bench_text::run_numpy(state, file().path, "comments=('#', '*')", g_numpy);
}

}  // namespace

BENCHMARK(BM_Ours_ImportPointFiles)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fread)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numpy_loadtxt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const File& f = file();
  std::printf("\n%d points, file %.1f MB\n", g_points, f.bytes / 1e6);
  std::printf("%-36s %10s %10s\n", "reader (best)", "ms", "MB/s");
  std::printf("%-36s %10.1f %10.1f\n", "ours: ImportPointFiles, 3 columns", g_ours * 1e3, f.bytes / g_ours / 1e6);
  if (g_numpy > 0) std::printf("%-36s %10.1f %10.1f\n", "numpy.loadtxt", g_numpy * 1e3, f.bytes / g_numpy / 1e6);
  std::printf("%-36s %10.1f %10.1f\n", "fread of the file", g_fread * 1e3, f.bytes / g_fread / 1e6);
  if (g_numpy > 0) std::printf("\nnumpy time / ours: %.2f (goal at least 3; bench/goals.tsv)\n", g_numpy / g_ours);
  std::error_code ignored;
  std::filesystem::remove_all(f.folder, ignored);
  return 0;
}
