// Survey file reading speed, side by side in one run: a POINTS block of
// 10^6 records (EASTING, NORTHING, ELEVATION and two user-field values, as
// the dataset export writes them: coordinates with 9 decimals, values with
// "%.9g"; about 80 MB) read record by record through ADFnext_data, against
// numpy.loadtxt of the same numbers written as plain columns (timed inside
// Python around the call only) and a bare fread of the survey file's bytes
// (the disk-cache ceiling). The files are written once and read warm.
// Printed: MB/s of each, numpy's time over ours (goal: at least 1) and our
// speed as a share of fread's.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/exchange/text_read_peers.h"
#include "exchange/survey/survey_reader.h"

namespace {

constexpr long kRecords = 1000000;

struct Files {
  std::string folder, survey, columns;
  double survey_bytes = 0, column_bytes = 0;
};

using bench_text::now;

const Files& files() {
  static Files f;
  if (!f.survey.empty()) return f;
  std::string pattern = (std::filesystem::temp_directory_path() / "bench_survey.XXXXXX").string();
  f.folder = mkdtemp(pattern.data()) ? pattern : "/tmp";
  f.survey = f.folder + "/points.adf";
  f.columns = f.folder + "/points.txt";
  std::FILE* s = std::fopen(f.survey.c_str(), "w");
  std::FILE* c = std::fopen(f.columns.c_str(), "w");
  std::fputs("VERSION 2.6\nATTRIBUTE grid_type structured_grid\n\nPOINT_FORMAT {\nEASTING NORTHING ELEVATION Cu_ppm Au \n}\n\nPOINTS {\n", s);
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> xy(100000.0, 900000.0), z(-2000.0, 3000.0), v(-1e4, 1e4);
  char line[256];
  for (long i = 0; i < kRecords; ++i) {
    char a[32], b[32];
    auto r1 = std::to_chars(a, a + sizeof a, static_cast<float>(v(rng)), std::chars_format::general, 9);
    *r1.ptr = 0;
    auto r2 = std::to_chars(b, b + sizeof b, static_cast<float>(v(rng)) * 1e-3f, std::chars_format::general, 9);
    *r2.ptr = 0;
    const int n = std::snprintf(line, sizeof line, "%.9f %.9f %.9f %s %s \n", xy(rng), xy(rng), z(rng), a, b);
    std::fwrite(line, 1, static_cast<std::size_t>(n), s);
    std::fwrite(line, 1, static_cast<std::size_t>(n - 2), c);  // without the trailing blank
    std::fputc('\n', c);
  }
  std::fputs("}\n\n\n", s);
  std::fclose(s);
  std::fclose(c);
  f.survey_bytes = static_cast<double>(std::filesystem::file_size(f.survey));
  f.column_bytes = static_cast<double>(std::filesystem::file_size(f.columns));
  return f;
}

double g_ours = 1e30, g_fread = 1e30, g_numpy = 0;
long g_records = 0;

void BM_Ours_ADFnext_data(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    const double t0 = now();
    if (ADFopen_read(f.survey.c_str(), 0, nullptr) != kAdfSuccess) state.SkipWithError("open");
    AdfRecord r{};
    long records = 0;
    double sum = 0;
    while (ADFnext_header(&r) == kAdfSuccess) {
      if (r.kind != kAdfPoints) continue;
      while (ADFnext_data(&r) == kAdfSuccess) {
        sum += r.data->points.easting + r.data->points.elevation;
        ++records;
      }
    }
    ADFclose_read();
    const double t = now() - t0;
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(t);
    g_ours = std::min(g_ours, t);
    g_records = records;
  }
  state.counters["MB/s"] = f.survey_bytes / g_ours / 1e6;
}

void BM_Fread(benchmark::State& state) { bench_text::run_fread(state, files().survey, g_fread); }

void BM_Numpy_loadtxt(benchmark::State& state) {
  bench_text::run_numpy(state, files().columns, {}, g_numpy);
}

}  // namespace

BENCHMARK(BM_Ours_ADFnext_data)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fread)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numpy_loadtxt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Files& f = files();
  std::printf("\n%ld records, survey file %.1f MB, plain columns %.1f MB\n", g_records, f.survey_bytes / 1e6,
              f.column_bytes / 1e6);
  std::printf("%-34s %10s %10s\n", "reader (best)", "ms", "MB/s");
  std::printf("%-34s %10.1f %10.1f\n", "ours: ADFnext_data", g_ours * 1e3, f.survey_bytes / g_ours / 1e6);
  if (g_numpy > 0)
    std::printf("%-34s %10.1f %10.1f\n", "numpy.loadtxt (plain columns)", g_numpy * 1e3, f.column_bytes / g_numpy / 1e6);
  std::printf("%-34s %10.1f %10.1f\n", "fread of the survey file", g_fread * 1e3, f.survey_bytes / g_fread / 1e6);
  if (g_numpy > 0) std::printf("\nnumpy time / ours: %.2f (goal at least 1.0)\n", g_numpy / g_ours);
  std::printf("ours as a share of fread: %.3f\n", g_fread / g_ours);
  std::error_code ignored;
  std::filesystem::remove_all(f.folder, ignored);
  return 0;
}
