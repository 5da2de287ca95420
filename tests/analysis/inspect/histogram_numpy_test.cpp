// The histogram engine against numpy on a million random values and every
// bin edge with its neighbours: numpy's equal bins (edges lo + k x step, a
// value on an edge in the bin that starts there; the maximum excluded), the
// mean, the median and the sample variance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/inspect/histogram.h"

namespace {

// The filter v < hi is needed because numpy closes its last bin and would count the maximum. The
// statistics use the whole array, values outside the range included, and ddof=1 divides by n - 1.
const char* kNumpyScript = R"PY(
import sys, numpy as np
v = np.fromfile(sys.argv[1], dtype='<f8')
lo, hi, bins = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
counts, _ = np.histogram(v[v < hi], bins=bins, range=(lo, hi))
print(' '.join(str(c) for c in counts))
print('%.17g %.17g %.17g' % (v.mean(), np.median(v), v.var(ddof=1)))
)PY";

}  // namespace

TEST(InspectHistogramNumpy, MillionRandomValues) {
  std::mt19937_64 rng(20261213);
  std::normal_distribution<double> normal(1e6, 250.0);
  std::vector<double> v(1000000);
  for (double& x : v) x = normal(rng);
  // The limits lie 2.4 and 2.8 standard deviations from the mean, so some samples fall outside on
  // both sides.
  const double lo = 1e6 - 600, hi = 1e6 + 700;
  const int bins = 73;
  const double step = (hi - lo) / bins;
  // Runs up to k = bins so that the maximum and its neighbours are tested too: 74 edges add 222
  // values.
  for (int k = 0; k <= bins; ++k) {
    const double edge = lo + k * step;
    v.insert(v.end(), {edge, std::nextafter(edge, -HUGE_VAL), std::nextafter(edge, HUGE_VAL)});
  }
  HistogramResult r;
  ASSERT_TRUE(ComputeHistogram(v.data(), v.size(), lo, hi, bins, r));

  const auto dir = std::filesystem::temp_directory_path() / ("quandor-inspect-np-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto data = dir / "values.f8", script = dir / "hist.py";
  {
    // The inner block closes the data stream, flushing it to disk before Python reads the file.
    std::ofstream out(data, std::ios::binary);
    out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(double)));
    std::ofstream(script) << kNumpyScript;
  }
  char range[128];
  // Seventeen significant digits let Python parse exactly the same doubles.
  std::snprintf(range, sizeof range, " %.17g %.17g %d", lo, hi, bins);
  const std::string command = "/usr/bin/python3 " + script.string() + " " + data.string() + range;
  std::FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  // A failing script exits with a nonzero status, which ends the test before its output is parsed.
  ASSERT_EQ(::pclose(p), 0) << output;
  std::filesystem::remove_all(dir);

  std::istringstream in(output);
  std::vector<long long> counts(bins);
  for (long long& c : counts) in >> c;
  double mean = 0, median = 0, variance = 0;
  in >> mean >> median >> variance;
  // A missing or unreadable number anywhere above leaves the stream failed, so short output is
  // caught here.
  ASSERT_TRUE(in) << output;
  // Counts must match exactly; the mean and the variance get relative tolerances because the two
  // sides may sum in a different order.
  EXPECT_EQ(r.counts, counts);
  EXPECT_NEAR(r.stats.mean, mean, 1e-13 * mean);
  EXPECT_DOUBLE_EQ(r.stats.median, median);
  EXPECT_NEAR(r.stats.variance, variance, variance * 1e-9);
  EXPECT_NEAR(r.stats.std_dev, std::sqrt(variance), 1e-9 * std::sqrt(variance));
}
