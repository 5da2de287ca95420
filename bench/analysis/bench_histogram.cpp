// The histogram of 10^7 float values in 100 bins against its peers, side by
// side in one run: counts and statistics (mean, variance, median) against
// numpy (np.histogram with mean, var(ddof=1) and median) and the counts
// against vtkImageAccumulate, on the same values. Our time is what the
// histogram dialog does for a field: the values read from the field
// (ReadHistogramValues) into the working array, then counted and their
// statistics taken; best of three; the counts alone are timed reading
// included (CountFieldHistogram, which reads and counts a block at a time).
// The peers are timed inside Python (histogram_peers.py).
// Prints milliseconds and peer time / ours (goal: at least 1.0).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "analysis/inspect/histogram.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "bench/support/timing.h"

namespace {

constexpr int kValues = 10000000;
constexpr int kBins = 100;

}  // namespace

int main() {
  const float box[6] = {0, 1, 0, 1, 0, 1};
  PointGrid* g = nullptr;
  if (VMcreate_point_grid(&g, box, kValues) != kStatusSuccess) return 1;
  Field* f = nullptr;
  if (VMcreate_field(&f, g, 0, kNumberFloat32, 1, kValues) != kStatusSuccess) return 1;
  std::mt19937 rng(7);
  std::normal_distribution<float> normal(500.0f, 120.0f);
  auto* v = static_cast<float*>(f->values);
  for (int n = 0; n < kValues; ++n) v[n] = normal(rng);
  double lo = 0, hi = 0;
  VMupdate_field_range(f);
  VMfield_range(f, &lo, &hi);

  const std::string file = "/tmp/bench_histogram_" + std::to_string(::getpid()) + ".bin";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(f->values), std::streamsize(f->value_bytes));
  }
  std::map<std::string, double> peers;
  std::ostringstream cmd;
  cmd.precision(17);
  cmd << "/usr/bin/python3 '" << QUANDOR_SOURCE_DIR << "/bench/analysis/histogram_peers.py' '" << file << "' "
      << kBins << " " << lo << " " << hi;
  if (FILE* p = ::popen(cmd.str().c_str(), "r")) {
    char name[64];
    double seconds;
    while (std::fscanf(p, "%63s %lf", name, &seconds) == 2) peers[name] = seconds;
    ::pclose(p);
  }
  std::remove(file.c_str());

  HistogramResult result;
  std::vector<double> values;
  const double t_all = bench::best_wall_seconds([&] {
    values.resize(std::size_t(kValues));
    std::size_t kept = 0;
    ReadHistogramValues(f, values.size(), values.data(), &kept);
    if (!ComputeHistogramInPlace(values.data(), kept, lo, hi, kBins, result)) std::fprintf(stderr, "failed\n");
  });
  HistogramResult counted;
  const double t_counts = bench::best_wall_seconds([&] {
    if (!CountFieldHistogram(f, values.size(), lo, hi, kBins, counted)) std::fprintf(stderr, "failed\n");
  });
  if (counted.counts != result.counts) std::fprintf(stderr, "counts differ\n");

  auto row = [&](const char* what, double ours, const char* peer) {
    const auto it = peers.find(peer);
    if (it == peers.end()) {
      std::printf("%-34s ours %8.1f ms   %-18s (not run)\n", what, ours * 1e3, peer);
      return;
    }
    std::printf("%-34s ours %8.1f ms   %-18s %8.1f ms   peer/ours %5.2f\n", what, ours * 1e3, peer,
                it->second * 1e3, it->second / ours);
  };
  std::printf("10^7 float values, 100 bins (median %.6g, largest bin %lld)\n", result.stats.median, result.largest);
  row("counts + mean, variance, median", t_all, "numpy");
  row("counts only", t_counts, "vtkImageAccumulate");
  VMfree_field(f);
  VMfree_any_grid(g);
  return 0;
}
