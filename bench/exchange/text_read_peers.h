// What the text-file readers are measured against: a bare fread of the
// file's bytes (the disk-cache ceiling) and numpy.loadtxt of a file of
// plain columns, timed inside Python around the call only.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench_text {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads the whole file in 1 MiB blocks; the seconds it took.
inline double fread_seconds(const std::string& path) {
  static std::vector<char> buffer(1 << 20);
  const double t0 = now();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::size_t total = 0, n = 0;
  while (in && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) total += n;
  if (in) std::fclose(in);
  benchmark::DoNotOptimize(total);
  return now() - t0;
}

// numpy.loadtxt of `path` with the extra keyword arguments `kwargs` (e.g.
// "comments=('#', '*')"); the seconds inside Python, 0 when python3-numpy is
// missing.
inline double numpy_loadtxt_seconds(const std::string& path, const std::string& kwargs = {}) {
  const std::string cmd = "/usr/bin/python3 -c \"import time, numpy; t = time.perf_counter(); a = numpy.loadtxt('" + path +
                          "'" + (kwargs.empty() ? "" : ", " + kwargs) + "); print(time.perf_counter() - t, a.shape[0])\"";
  std::FILE* p = popen(cmd.c_str(), "r");
  double seconds = 0;
  long rows = 0;
  if (!p || std::fscanf(p, "%lf %ld", &seconds, &rows) != 2) seconds = 0;
  if (p) pclose(p);
  return seconds;
}

// The benchmark bodies both programs register beside their own reader.
inline void run_fread(benchmark::State& state, const std::string& path, double& best) {
  for (auto _ : state) {
    const double t = fread_seconds(path);
    state.SetIterationTime(t);
    if (t < best) best = t;
  }
}

inline void run_numpy(benchmark::State& state, const std::string& path, const std::string& kwargs, double& result) {
  for (auto _ : state) {
    result = numpy_loadtxt_seconds(path, kwargs);
    if (result <= 0) state.SkipWithError("python3-numpy is needed");
    state.SetIterationTime(result + 1e-9);
  }
}

}  // namespace bench_text
