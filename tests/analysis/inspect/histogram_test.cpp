#include "analysis/inspect/histogram.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/field.h"
#include "model/status_codes.h"
#include "platform/res/bundle.h"
#include "platform/res/source.h"
#include "platform/sys/abort_flag.h"
#include "tests/support/fail_loop.h"

namespace {

void load_inspect_bundle() {
  auto bundle = std::make_unique<quandor::res::Bundle>();
  std::string error;
  ASSERT_TRUE(quandor::res::parse_source_file(std::string(QUANDOR_SOURCE_DIR) + "/lang/0409/dialogs_inspect.qrs",
                                              *bundle, error))
      << error;
  quandor::res::set_current(std::move(bundle));
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(InspectHistogramBins, TableOfValues) {
  struct Case {
    double value, minimum, width;
    int bins, bin;
  } cases[] = {
      {0.0, 0.0, 3.0, 3, 0},   {1.0, 0.0, 3.0, 3, 1},  {2.0, 0.0, 3.0, 3, 2},
      {3.0, 0.0, 3.0, 3, -1},  // the maximum itself is not counted
      {-0.1, 0.0, 3.0, 3, -1}, {2.999, 0.0, 3.0, 3, 2}, {5.0, 5.0, 5e-8, 10, 0},  // narrow range: bin 0
      {-1e300, 5.0, 5e-8, 10, 0}, {1e300, 0.0, 1.0, 100, -1}, {-1e300, 0.0, 1.0, 100, -1},
      {std::nan(""), 0.0, 1.0, 10, -1}, {0.5, 0.0, 1.0, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HistogramBin(c.value, c.minimum, c.width, c.bins), c.bin) << c.value << " in " << c.minimum << "+" << c.width;
}

TEST(InspectHistogramBins, ZeroToThreeInThreeBins) {
  const double v[] = {0, 1, 2, 3};
  HistogramResult r;
  ASSERT_TRUE(ComputeHistogram(v, 4, 0.0, 3.0, 3, r));
  EXPECT_EQ(r.counts, (std::vector<long long>{1, 1, 1}));
  EXPECT_EQ(r.largest, 1);
  EXPECT_DOUBLE_EQ(r.bin_width, 1.0);
  EXPECT_DOUBLE_EQ(r.stats.mean, 1.5);
  EXPECT_DOUBLE_EQ(r.stats.median, 1.5);  // even count: mean of the middle two
  EXPECT_DOUBLE_EQ(r.stats.variance, 5.0 / 3.0);
}

TEST(InspectHistogramBins, ValueOnAnEdgeLandsInTheBinThatStartsThere) {
  // Integers over 0 .. 100 in 100 bins: integer k is the lower edge of bin
  // k; (k - 0) / 100 x 100 rounds below k for 29, 57, 58 and others.
  std::vector<double> v;
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(HistogramBin(k, 0.0, 100.0, 100), k) << k;
    v.push_back(k);
  }
  HistogramResult r;
  ASSERT_TRUE(ComputeHistogram(v.data(), v.size(), 0.0, 100.0, 100, r));
  EXPECT_EQ(r.counts, std::vector<long long>(100, 1));
  // Edges of an uneven range: each edge minimum + k x step in bin k, the
  // double just below it in bin k - 1.
  const double lo = -3.7, hi = 11.3;
  const int bins = 37;
  const double step = (hi - lo) / bins;
  for (int k = 0; k < bins; ++k) {
    const double edge = lo + k * step;
    EXPECT_EQ(HistogramBin(edge, lo, hi - lo, bins), k) << k;
    EXPECT_EQ(HistogramBin(std::nextafter(edge, -HUGE_VAL), lo, hi - lo, bins), k - 1) << k;
  }
  EXPECT_EQ(HistogramBin(std::nextafter(hi, -HUGE_VAL), lo, hi - lo, bins), bins - 1);
}

TEST(InspectHistogramStats, NonFiniteValuesLeftOutOfEveryStatistic) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<double> with = {5, nan, 1, inf, 3, -inf, nan};
  const std::vector<double> without = {5, 1, 3};
  HistogramResult expected;
  ASSERT_TRUE(ComputeHistogram(without.data(), without.size(), 0.0, 6.0, 6, expected));
  EXPECT_DOUBLE_EQ(expected.stats.mean, 3.0);
  EXPECT_DOUBLE_EQ(expected.stats.variance, 4.0);
  HistogramResult copying, in_place;
  ASSERT_TRUE(ComputeHistogram(with.data(), with.size(), 0.0, 6.0, 6, copying));
  std::vector<double> work = with;
  ASSERT_TRUE(ComputeHistogramInPlace(work.data(), work.size(), 0.0, 6.0, 6, in_place));
  for (const HistogramResult* r : {&copying, &in_place}) {
    EXPECT_EQ(r->counts, expected.counts);
    EXPECT_EQ(r->stats.n, 3);
    EXPECT_DOUBLE_EQ(r->stats.mean, 3.0);
    EXPECT_DOUBLE_EQ(r->stats.median, 3.0);
    EXPECT_DOUBLE_EQ(r->stats.variance, 4.0);
    EXPECT_DOUBLE_EQ(r->stats.std_dev, 2.0);
  }
  // A narrow range counts the finite values alone in its first bin.
  ASSERT_TRUE(ComputeHistogram(with.data(), with.size(), 3.0, 3.0, 4, copying));
  EXPECT_EQ(copying.counts[0], 3);
}

TEST(InspectHistogramBins, NarrowRangeCountsEverythingInFirstBin) {
  const double v[] = {4, 7, 9, -2};
  HistogramResult r;
  ASSERT_TRUE(ComputeHistogram(v, 4, 5.0, 5.0 + 5e-8, 10, r));
  EXPECT_EQ(r.counts[0], 4);
  EXPECT_EQ(r.largest, 4);
}

TEST(InspectHistogramBins, BinCountOutsideRangeRefused) {
  const double v[] = {1, 2};
  HistogramResult r;
  EXPECT_FALSE(ComputeHistogram(v, 2, 0, 3, 0, r));
  EXPECT_FALSE(ComputeHistogram(v, 2, 0, 3, 101, r));
  EXPECT_TRUE(ComputeHistogram(v, 2, 0, 3, 100, r));
}

TEST(InspectHistogramBins, AbortStopsCounting) {
  std::vector<double> v(1000, 1.0);
  HistogramResult r;
  g_abortRequested = 1;
  EXPECT_FALSE(ComputeHistogram(v.data(), v.size(), 0, 2, 4, r));
  g_abortRequested = 0;
  EXPECT_TRUE(ComputeHistogram(v.data(), v.size(), 0, 2, 4, r));
}

TEST(InspectHistogramStats, Table) {
  struct Case {
    std::vector<double> v;
    bool drawn;
    double mean, median, variance;
  } cases[] = {
      {{}, false, 0, 0, 0},  // no values: no division
      {{7}, false, 7, 0, 0},
      {{3, 3, 3, 3, 3}, true, 3, 3, 0},  // constant field
      {{1e9 + 0.1, 1e9 + 0.1, 1e9 + 0.1}, true, 1e9 + 0.1, 1e9 + 0.1, 0},
      {{4, 1, 3, 2}, true, 2.5, 2.5, 5.0 / 3.0},
      {{5, 1, 3}, true, 3, 3, 4},
      {{1, 1, 2, 10}, true, 3.5, 1.5, 19.0},
  };
  for (const Case& c : cases) {
    HistogramStatistics s;
    EXPECT_EQ(ComputeHistogramStatistics(c.v.data(), c.v.size(), s), c.drawn);
    EXPECT_EQ(s.n, (long long)c.v.size());
    EXPECT_DOUBLE_EQ(s.mean, c.mean);
    EXPECT_DOUBLE_EQ(s.median, c.median);
    EXPECT_NEAR(s.variance, c.variance, 1e-12);
    EXPECT_GE(s.variance, 0.0);
    EXPECT_DOUBLE_EQ(s.std_dev, std::sqrt(s.variance));
  }
}

TEST(InspectHistogramStats, LargeOffsetNeverNegative) {
  // A sum-of-squares variance would cancel to noise (often negative) here.
  std::vector<double> v;
  for (int i = 0; i < 1000; ++i) v.push_back(1e12 + (i % 2 ? 1e-3 : 0.0));
  HistogramStatistics s;
  ASSERT_TRUE(ComputeHistogramStatistics(v.data(), v.size(), s));
  EXPECT_GE(s.variance, 0.0);
  EXPECT_LT(s.variance, 1e-5);
}

namespace {

// The statistics again in long double (on this platform its exponent
// reaches far beyond the double range): plain two-pass sums, no scaling.
struct WideStatistics {
  long double mean = 0, median = 0, variance = 0;
};
WideStatistics wide_statistics(std::vector<double> v) {
  WideStatistics w;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  w.median = v.size() % 2 ? v[mid] : ((long double)v[mid - 1] + v[mid]) / 2;
  for (double x : v) w.mean += x;
  w.mean /= (long double)v.size();
  for (double x : v) w.variance += ((long double)x - w.mean) * ((long double)x - w.mean);
  w.variance /= (long double)(v.size() - 1);
  return w;
}

}  // namespace

// Values far from 1 in size: the mean, the spread and the texts of the
// standard deviation and the variance against long double sums. A spread
// whose square leaves the double range is still measured and written as
// the number it is; a plain variance that does not fit is infinite (too
// large) or 0 (too small), the standard deviation stays exact where it fits.
TEST(InspectHistogramStats, ValuesOfEverySizeAgainstWideSums) {
  const double big = std::numeric_limits<double>::max();
  std::vector<double> multiplied;  // 0 .. 87 times 1e300, as a multiplier of 1e300 gives them
  for (int i = 0; i < 300; ++i) multiplied.push_back(double((i * 37) % 88) * 1e300);
  std::vector<double> tiny;  // squares below the smallest double
  for (int i = 0; i < 50; ++i) tiny.push_back((1 + i % 7) * 1e-300);
  std::vector<double> denormal;
  for (int i = 0; i < 20; ++i) denormal.push_back((1 + i % 3) * 1e-310);
  std::vector<double> near_max;  // the plain sum overflows
  for (int i = 0; i < 40; ++i) near_max.push_back(big * (0.5 + 0.01 * (i % 30)));
  const struct Case {
    const char* what;
    std::vector<double> v;
    bool variance_fits;  // within the double range
  } cases[] = {
      {"multiplied by 1e300", multiplied, false},
      {"tiny", tiny, false},
      {"denormal", denormal, false},
      {"near the largest double", near_max, false},
      {"mixed signs at both ends", {big, -big, big / 2, -big / 2}, false},
      {"the two ends alone", {-big, big}, false},  // even the deviation is beyond the range
      {"mixed signs, ordinary", {-3.5, 2, 7.25, -0.125, 11}, true},
      {"constant and huge", {1e301, 1e301, 1e301, 1e301}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistogramStatistics s;
    ASSERT_TRUE(ComputeHistogramStatistics(c.v.data(), c.v.size(), s));
    const WideStatistics w = wide_statistics(c.v);
    const long double wide_std = std::sqrt(w.variance);
    // Means and medians among the denormals hold fewer digits.
    const auto near = [](double got, long double want) {
      return std::fabs((long double)got - want) <=
             std::max(1e-14L * std::fabs(want), (long double)std::numeric_limits<double>::denorm_min());
    };
    EXPECT_TRUE(near(s.mean, w.mean)) << s.mean;
    EXPECT_TRUE(near(s.median, w.median)) << s.median;
    const long double from_std_text = std::strtold(HistogramStdDevText(s).c_str(), nullptr);
    const long double from_variance_text = std::strtold(HistogramVarianceText(s).c_str(), nullptr);
    if (w.variance == 0) {
      EXPECT_EQ(s.variance, 0.0);
      EXPECT_EQ(s.std_dev, 0.0);
      EXPECT_EQ(HistogramStdDevText(s), "0");
      EXPECT_EQ(HistogramVarianceText(s), "0");
      continue;
    }
    // Six digits in the texts, whatever the size.
    EXPECT_NEAR(double(from_std_text / wide_std), 1.0, 5e-6) << HistogramStdDevText(s);
    EXPECT_NEAR(double(from_variance_text / w.variance), 1.0, 5e-6) << HistogramVarianceText(s);
    if (std::isfinite(double(wide_std)) && std::isnormal(double(wide_std)))
      EXPECT_NEAR(double(s.std_dev / wide_std), 1.0, 1e-14);
    if (c.variance_fits) {
      EXPECT_NEAR(double(s.variance / w.variance), 1.0, 1e-14);
    } else if (w.variance > 1) {
      EXPECT_EQ(s.variance, std::numeric_limits<double>::infinity());
    } else {
      EXPECT_LT(s.variance, std::numeric_limits<double>::min());
    }
  }
}

TEST(InspectHistogramStats, TextsBeyondTheDoubleRangeReadAsPrintfWouldWriteThem) {
  const struct {
    double scaled_variance;
    int exp2;
    const char* variance, *std_dev;
  } cases[] = {
      {0.0, 900, "0", "0"},
      {0.25, 1, "1", "1"},                                   // within the range: "%1.6G"
      {0.25, 1024, "8.07925E+615", "8.98847E+307"},
      {0.25, 1025, "3.2317E+616", "1.79769E+308"},           // the deviation 2^1024 too is beyond
      {0.5, 1000, "5.74065E+601", "7.57671E+300"},
      {0.25, -1000, "2.17745E-603", "4.66632E-302"},
      {0.3094345954552197, 1024, "1E+616", "1E+308"},        // 9.9999997E+615 rounds to the next power
  };
  for (const auto& c : cases) {
    HistogramStatistics s;
    s.scaled_variance = c.scaled_variance;
    s.scale_exp2 = c.exp2;
    EXPECT_EQ(HistogramVarianceText(s), c.variance) << c.exp2;
    EXPECT_EQ(HistogramStdDevText(s), c.std_dev) << c.exp2;
  }
}

TEST(InspectHistogramBars, LayoutAndHit) {
  const std::vector<long long> counts{2, 4, 0, 1};
  const auto bars = LayoutHistogramBars(counts, 4, 100, 81);
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_EQ(bars[0].left, 1);
  EXPECT_EQ(bars[0].right, 25);
  EXPECT_EQ(bars[1].left, 24);
  EXPECT_EQ(bars[3].right, 100);
  EXPECT_EQ(bars[1].top, 1);   // the largest bar reaches the top but one
  EXPECT_EQ(bars[0].top, 41);  // 81 - 2 * 80 / 4
  EXPECT_EQ(bars[2].top, 81);  // empty
  for (const auto& b : bars) EXPECT_EQ(b.bottom, 81);
  EXPECT_EQ(HistogramBarAt(bars, 10, 5), 0);  // above a short bar, in its column
  EXPECT_EQ(HistogramBarAt(bars, 30, 50), 1);
  EXPECT_EQ(HistogramBarAt(bars, 99, 80), 3);
  EXPECT_EQ(HistogramBarAt(bars, 100, 10), -1);
  EXPECT_EQ(HistogramBarAt(bars, 50, 81), -1);
}

TEST(InspectHistogramBars, LargestZeroDrawsEmptyBars) {
  const auto bars = LayoutHistogramBars({0, 0, 0}, 0, 90, 50);
  for (const auto& b : bars) EXPECT_EQ(b.top, b.bottom);
}

TEST(InspectHistogramBars, LabelsAndReadout) {
  EXPECT_EQ(HistogramFrequencyLabel(9, 0), "0");
  EXPECT_EQ(HistogramFrequencyLabel(9, 1), "2");  // 1.5 rounds away from zero
  EXPECT_EQ(HistogramFrequencyLabel(9, 6), "9");
  const double v[] = {0, 1, 2, 3};
  HistogramResult r;
  ASSERT_TRUE(ComputeHistogram(v, 4, 0.0, 3.0, 3, r));
  EXPECT_EQ(HistogramReadoutText(r, 1), "Min 1 Max 2 Frequency 1");
  EXPECT_DOUBLE_EQ(HistogramBinCentre(r, 2), 2.5);
}

class InspectHistogramReport : public ::testing::Test {
 protected:
  void SetUp() override { load_inspect_bundle(); }
};

TEST_F(InspectHistogramReport, EmptyRunAndStars) {
  // 50 bins over 0..50; bins 3..10 empty; bin 20 is the largest (100).
  std::vector<double> v;
  for (int b = 0; b < 50; ++b) {
    if (b >= 3 && b <= 10) continue;
    const int n = b == 20 ? 100 : 1 + b % 7;
    for (int k = 0; k < n; ++k) v.push_back(b + 0.5);
  }
  HistogramResult r;
  ASSERT_TRUE(ComputeHistogram(v.data(), v.size(), 0.0, 50.0, 50, r));
  ASSERT_EQ(r.largest, 100);
  const auto lines = split_lines(HistogramReportText({"Cube", "Porosity", 0.5, 49.5}, r));
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Dataset: Cube");
  EXPECT_EQ(lines[1], "Attribute: Porosity");
  EXPECT_EQ(lines[2], "Data minimum: 0.5");
  EXPECT_EQ(lines[8], "Bin width: 1");
  EXPECT_EQ(lines[9], "One * stands for 2.22222 values");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], "Lower edge              Count   Frequency");
  // Bins 0, 1, 2, one empty-run line, bins 11..49.
  ASSERT_EQ(lines.size(), 12u + 3 + 1 + 39);
  EXPECT_EQ(lines[14].substr(0, 23), std::string("2") + std::string(22, ' '));
  EXPECT_EQ(lines[15], "  (empty bins)");
  EXPECT_EQ(lines[16].substr(0, 2), "11");
  for (std::size_t i = 12; i < lines.size(); ++i) {
    if (i == 15) continue;
    const std::size_t stars = std::size_t(std::count(lines[i].begin(), lines[i].end(), '*'));
    EXPECT_LE(stars, 45u) << lines[i];
    EXPECT_EQ(lines[i].size(), 23u + 6 + 3 + stars) << lines[i];
  }
  // Bin 20 (count 100) has 45 stars; a bin of 3 has 3 * 45 / 100 = 1.
  EXPECT_EQ(lines[16 + 9], std::string("20") + std::string(21, ' ') + "   100   " + std::string(45, '*'));
  EXPECT_EQ(lines[16 + 1], std::string("12") + std::string(21, ' ') + "     6   " + std::string(2, '*'));
}

// Values of up to 8.7e301: the report writes the variance, whose square
// leaves the double range, as the number it is.
TEST_F(InspectHistogramReport, AVarianceTooLargeForADoubleIsWrittenAsItsNumber) {
  std::vector<double> v;
  for (int i = 0; i < 88; ++i) v.push_back(i * 1e300);
  HistogramResult r;
  ASSERT_TRUE(ComputeHistogram(v.data(), v.size(), 0.0, 8.8e301, 10, r));
  // (n + 1) n / 12 x 10^600 for 0 .. n - 1 times 10^300, n = 88: 6.52667E+602.
  const auto lines = split_lines(HistogramReportText({"Ball", "v", 0, 8.7e301}, r));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[4], "Mean: 4.35E+301");
  EXPECT_EQ(lines[6], "Standard deviation: 2.55473E+301");
  EXPECT_EQ(lines[7], "Variance: 6.52667E+602");
}

TEST_F(InspectHistogramReport, NothingCountedGivesOneEmptyRun) {
  const double v[] = {10, 20};
  HistogramResult r;
  ASSERT_TRUE(ComputeHistogram(v, 2, 0.0, 1.0, 5, r));
  EXPECT_EQ(r.largest, 0);
  const auto lines = split_lines(HistogramReportText({"D", "A", 10, 20}, r));
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[9], "One * stands for 0 values");
  EXPECT_EQ(lines[12], "  (empty bins)");
}

TEST_F(InspectHistogramReport, LowerEdgePaddedTo23) {
  HistogramResult r;
  r.counts = {1};
  r.largest = 1;
  r.minimum = -1.23456789e-300;
  const auto lines = split_lines(HistogramReportText({"D", "A", 0, 0}, r));
  EXPECT_EQ(lines.back().substr(0, 23 + 6), std::string("-1.23457E-300") + std::string(10, ' ') + "     1");
}

TEST_F(InspectHistogramReport, WriterLeavesTargetOnFailure) {
  const auto dir = std::filesystem::temp_directory_path() / ("quandor-inspect-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto target = dir / "histogram.txt";
  { std::ofstream(target, std::ios::binary) << "old contents"; }
  HistogramResult r;
  std::vector<double> v;
  for (int i = 0; i < 2000; ++i) v.push_back(std::fmod(i * 0.37, 10.0));
  ASSERT_TRUE(ComputeHistogram(v.data(), v.size(), 0.0, 10.0, 40, r));
  const std::string text = HistogramReportText({"Cube", "Porosity", 0, 10}, r);
  ASSERT_GT(text.size(), 1000u);
  for (const auto& plan : {failtest::io_bytes(quandor::sys::fail::kWrite, 97),
                           failtest::nth_io_call(quandor::sys::fail::kWrite)}) {
    { std::ofstream(target, std::ios::binary | std::ios::trunc) << "old contents"; }
    failtest::fail_each(
        "histogram report", plan, [&] { return WriteTextFileReplacing(target.c_str(), text); },
        [&](long long, bool, bool ok) {
          EXPECT_EQ(read_all(target), ok ? text : std::string("old contents"));
          std::size_t files = 0;
          for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++files;
          EXPECT_EQ(files, 1u) << "a partial file was left beside the target";
          if (ok) std::ofstream(target, std::ios::binary | std::ios::trunc) << "old contents";
        });
  }
  EXPECT_FALSE(WriteTextFileReplacing((dir / "missing" / "x.txt").c_str(), text));
  EXPECT_FALSE(WriteTextFileReplacing("", text));
  std::filesystem::remove_all(dir);
}

TEST(InspectHistogramInPlace, GivesWhatTheCopyingFormGives) {
  std::vector<double> v;
  for (int i = 0; i < 1001; ++i) v.push_back(std::fmod(i * 37.0, 101.0) - 20.0);
  v.push_back(80.0);  // even count
  HistogramResult copied, in_place;
  ASSERT_TRUE(ComputeHistogram(v.data(), v.size(), -20.0, 80.0, 7, copied));
  std::vector<double> work = v;
  ASSERT_TRUE(ComputeHistogramInPlace(work.data(), work.size(), -20.0, 80.0, 7, in_place));
  EXPECT_EQ(in_place.counts, copied.counts);
  EXPECT_EQ(in_place.largest, copied.largest);
  EXPECT_DOUBLE_EQ(in_place.stats.mean, copied.stats.mean);
  EXPECT_DOUBLE_EQ(in_place.stats.variance, copied.stats.variance);
  EXPECT_EQ(in_place.stats.median, copied.stats.median);
  HistogramResult counted;
  ASSERT_TRUE(CountHistogram(v.data(), v.size(), -20.0, 80.0, 7, counted));
  EXPECT_EQ(counted.counts, copied.counts);
  EXPECT_EQ(counted.largest, copied.largest);
  EXPECT_FALSE(CountHistogram(v.data(), v.size(), -20.0, 80.0, 101, counted));
  // A single value: only the mean; a bin count outside 1..100: nothing.
  double one = 4.0;
  EXPECT_FALSE(ComputeHistogramInPlace(&one, 1, 0.0, 8.0, 4, in_place));
  EXPECT_EQ(in_place.stats.mean, 4.0);
  EXPECT_EQ(in_place.counts, (std::vector<long long>{0, 0, 1, 0}));
  EXPECT_FALSE(ComputeHistogramInPlace(work.data(), work.size(), 0.0, 1.0, 0, in_place));
}

TEST_F(InspectHistogramReport, FiftyBinsWithAnEmptyRunMatchTheGoldenReport) {
  // The golden file was written independently (numpy for the statistics,
  // the line rules spelt out in Python): 50 bins over 0..50, bins 3..10
  // empty, bin 20 the largest.
  std::vector<double> v;
  for (int b = 0; b < 50; ++b) {
    if (b >= 3 && b <= 10) continue;
    const int n = b == 20 ? 100 : 1 + b % 7;
    for (int k = 0; k < n; ++k) v.push_back(b + 0.5);
  }
  HistogramResult r;
  ASSERT_TRUE(ComputeHistogram(v.data(), v.size(), 0.0, 50.0, 50, r));
  const std::string golden =
      read_all(std::filesystem::path(QUANDOR_SOURCE_DIR) / "tests/analysis/inspect/golden/histogram_report_50.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(HistogramReportText({"Cube", "Porosity", 0.5, 49.5}, r), golden);
}

// Reading a field for its histogram against the accessor, value by value:
// plain floats (read in place), floats with a void value, scaled integers
// and doubles (through the accessor); the counts made a block at a time
// equal those of the values read first.
TEST(InspectHistogramFieldValues, ReadAndCountedAsTheAccessorGivesThemVoidLeftOut) {
  struct Case {
    const char* what;
    int type;
    std::uint32_t flags;
    double multiplier, void_value;
  } cases[] = {
      {"plain floats", kNumberFloat32, 0, 1.0, 0.0},
      {"floats with a void value", kNumberFloat32, kFieldVoid, 1.0, -5.0},
      {"scaled 16-bit integers with a void value", kNumberInt16, kFieldMult | kFieldVoid, 0.5, -5.0},
      {"doubles", kNumberFloat64, 0, 1.0, 0.0},
  };
  constexpr int kCount = 10007;  // more than two blocks, not a whole number of them
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Field* f = nullptr;
    ASSERT_EQ(VMcreate_field(&f, nullptr, c.flags, c.type, 1, kCount), kStatusSuccess);
    f->multiplier = c.multiplier;
    f->void_value = float(c.void_value);
    VMbind_field_accessors(f);
    for (int i = 0; i < kCount; ++i) {
      const double v = (i % 13 == 0) ? -5.0 : double((i * 37) % 401) - 100.0;
      if (c.type == kNumberInt16) static_cast<std::int16_t*>(f->values)[i] = std::int16_t(v / c.multiplier);
      else f->set_value(f, std::size_t(i), v);
    }
    if (c.type == kNumberFloat32) static_cast<float*>(f->values)[5] = std::numeric_limits<float>::quiet_NaN();
    const double void_read = (c.flags & kFieldMult) ? c.void_value * c.multiplier : c.void_value;
    std::vector<double> expected;
    for (int i = 0; i < kCount; ++i) {
      const double v = f->get_value(f, std::size_t(i));
      if ((c.flags & kFieldVoid) && v == void_read) continue;
      expected.push_back(v);
    }
    std::vector<double> read(kCount);
    std::size_t kept = 0;
    ASSERT_TRUE(ReadHistogramValues(f, kCount, read.data(), &kept));
    ASSERT_EQ(kept, expected.size());
    for (std::size_t i = 0; i < kept; ++i)
      ASSERT_TRUE(read[i] == expected[i] || (std::isnan(read[i]) && std::isnan(expected[i]))) << i;
    HistogramResult want, got;
    ASSERT_TRUE(CountHistogram(expected.data(), expected.size(), -60.0, 290.0, 37, want));
    ASSERT_TRUE(CountFieldHistogram(f, kCount, -60.0, 290.0, 37, got));
    EXPECT_EQ(got.counts, want.counts);
    EXPECT_EQ(got.largest, want.largest);
    VMfree_field(f);
  }
}

// Float fields counted straight from their array put every value in the bin
// the per-value rule gives: values on each bin edge and the floats next to
// it on both sides, the range's ends, values outside, infinities and NaN,
// over ranges of several sizes and places (far from zero too, where the
// edges are coarse against the values; edges that are exact floats), a
// void value left out.
TEST(InspectHistogramFieldValues, FloatCountsMatchThePerValueRuleAtEveryEdge) {
  struct Range {
    double minimum, maximum;
    int bins;
  } ranges[] = {
      {-60.0, 290.0, 37}, {0.0, 1.0, 100},   {-3.3, 7.1, 3},       {1e6, 1e6 + 10.0, 100},
      {0.1, 0.7, 7},      {-1e-3, 2e-3, 11}, {5e12, 5e12 + 1.0, 9}, {2.0, 1.0, 10},
      // Edges that are exact floats while bins / width is not exact.
      {-60.0, 290.0, 35}, {-60.0, -11.0, 32}, {-3.3, 3.7, 35},      {0.0, 99.0, 99},
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.minimum << " .. " << r.maximum << ", " << r.bins << " bins");
    std::vector<float> values = {inf, -inf, std::numeric_limits<float>::quiet_NaN(), -5.0f};
    const double step = (r.maximum - r.minimum) / r.bins;
    for (int k = -1; k <= r.bins + 1; ++k) {
      const float edge = float(r.minimum + k * step);
      for (const float v : {edge, std::nextafter(edge, -inf), std::nextafter(edge, inf),
                            std::nextafter(std::nextafter(edge, inf), inf), float(edge + step / 2)})
        values.push_back(v);
    }
    for (const bool with_void : {false, true}) {
      SCOPED_TRACE(with_void ? "void -5" : "no void");
      Field* f = nullptr;
      ASSERT_EQ(VMcreate_field(&f, nullptr, with_void ? int(kFieldVoid) : 0, kNumberFloat32, 1, int(values.size())),
                kStatusSuccess);
      f->void_value = -5.0f;
      VMbind_field_accessors(f);
      std::copy(values.begin(), values.end(), static_cast<float*>(f->values));
      std::vector<double> expected;
      for (const float v : values)
        if (!(with_void && v == -5.0f)) expected.push_back(double(v));
      HistogramResult want, got;
      ASSERT_TRUE(CountHistogram(expected.data(), expected.size(), r.minimum, r.maximum, r.bins, want));
      ASSERT_TRUE(CountFieldHistogram(f, values.size(), r.minimum, r.maximum, r.bins, got));
      EXPECT_EQ(got.counts, want.counts);
      EXPECT_EQ(got.largest, want.largest);
      VMfree_field(f);
    }
  }
}
