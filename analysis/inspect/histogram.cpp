#include "analysis/inspect/histogram.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdarg>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "model/field.h"
#include "model/status.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"
#include "platform/sys/files.h"

namespace fail = quandor::sys::fail;
using quandor::status::format_message;

namespace {

// Texts of the report lines.
constexpr int kTextDataset = 28183, kTextAttribute = 28228, kTextDataMinimum = 28256, kTextDataMaximum = 28253,
              kTextMean = 28254, kTextMedian = 28255, kTextStdDev = 28286, kTextVariance = 28296,
              kTextBinWidth = 28168, kTextPerStar = 28206, kTextHeading = 28166, kTextBinLine = 28167,
              kTextEmptyRun = 28171;

std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return n > 0 ? std::string(buf, std::min<std::size_t>(std::size_t(n), sizeof buf - 1)) : std::string();
}

// The middle of the n values (mean of the two middle ones for an even
// count); the values are reordered. Two middle values of opposite sign
// near the ends of the double range are halved before they are added, as
// their difference would overflow.
double median_of(double* v, std::size_t n) {
  const std::size_t mid = n / 2;
  std::nth_element(v, v + mid, v + n);
  const double upper = v[mid];
  if (n % 2) return upper;
  const double lower = *std::max_element(v, v + mid);
  const double gap = upper - lower;
  return std::isfinite(gap) ? lower + gap / 2 : lower / 2 + upper / 2;
}

}  // namespace

namespace {

// The bin of `value` among `bins` bins of width `step` from `minimum`, the
// range not narrow: bin k holds minimum + k x step (its lower edge, as the
// readout and the report show it) up to but not including the next edge.
// The scaled offset is multiplied before it is divided, and then checked
// against the two edges of its bin, so a value on an edge lands in the bin
// that starts there, not one low by rounding. -1 outside the range and for
// values that are not numbers.
inline int bin_of(double value, double minimum, double range_width, double step, int bins) {
  // Decided in floating point before the conversion, so values far outside
  // the range (or not numbers) never reach an integer they cannot fit.
  const double t = (value - minimum) * bins / range_width;
  if (!(t >= 0.0 && t < double(bins))) {
    // The rounding of t may put a value just under the range maximum or just
    // above the minimum outside; the edges decide.
    if (!(value >= minimum && value < minimum + range_width)) return -1;
    return t < 0.0 ? 0 : bins - 1;
  }
  int k = int(t);  // the floor, t being at least 0
  if (k > 0 && value < minimum + k * step) --k;
  else if (k + 1 < bins && value >= minimum + (k + 1) * step) ++k;
  return k;
}

// Finite values: what the statistics are taken over.
inline bool counts_in_statistics(double v) { return std::isfinite(v); }

}  // namespace

int HistogramBin(double value, double minimum, double range_width, int bins) {
  if (bins < 1) return -1;
  if (std::fabs(range_width) < kHistogramNarrowRange) return 0;
  return bin_of(value, minimum, range_width, range_width / bins, bins);
}

namespace {

// The power of two 2^k that brings the largest magnitude among the values
// near 1 (into [0.5, 1), k kept within +-1000 so that 2^-k is a normal
// double): dividing by it is exact (short of values 2^1000 times smaller
// than the largest, which a sum holding the largest cannot see anyway), so
// sums and squares of the scaled values neither overflow nor underflow,
// and every result scales back exactly. 0 when all values are 0.
int scale_exponent(const double* values, std::size_t n) {
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(values[i]));
  int k = 0;
  if (largest > 0.0) std::frexp(largest, &k);
  return std::clamp(k, -1000, 1000);
}

// The mean, the corrected two-pass variance and its square root of the
// values whose plain sum is `sum`; false (only the mean set) for fewer than
// two values. The values are scaled by a power of two first, so that a
// spread whose square lies beyond the double range (values of 1e300) or
// below it (values of 1e-300) is still measured: the scaled variance and
// the scale are kept besides the plain numbers, which are +infinity or 0
// when they do not fit. For values of ordinary size the scaling changes no
// bit of any result.
bool spread_of(const double* values, std::size_t n, double sum, HistogramStatistics& out) {
  out.n = static_cast<long long>(n);
  if (n == 0) return false;
  const int k = scale_exponent(values, n);
  const double down = std::ldexp(1.0, -k);
  if (!std::isfinite(sum)) {
    // The plain sum overflowed (values near the largest double): sum the
    // scaled values; their mean, scaled back, lies within the values.
    double scaled = 0.0;
    for (std::size_t i = 0; i < n; ++i) scaled += values[i] * down;
    out.mean = std::ldexp(scaled / double(n), k);
  } else {
    out.mean = sum / double(n);
  }
  if (n < 2) return false;
  const double mean = std::ldexp(out.mean, -k);
  double squares = 0.0, residual = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = values[i] * down - mean;
    squares += d * d;
    residual += d;
  }
  // Corrected two-pass sum: the residual term takes out the rounding of the
  // mean; the result cannot fall below zero.
  const double variance = std::max(0.0, (squares - residual * residual / double(n)) / double(n - 1));
  // The same residual refines the mean of a long plain sum.
  const double refined = std::ldexp(mean + residual / double(n), k);
  if (std::isfinite(refined)) out.mean = refined;
  out.variance = std::ldexp(variance, 2 * k);
  out.std_dev = std::ldexp(std::sqrt(variance), k);
  out.scaled_variance = variance;
  out.scale_exp2 = k;
  return true;
}

double plain_sum(const double* values, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += values[i];
  return sum;
}

// Counts the values into the bins of `out` and returns their plain sum, in
// one pass; false when the abort flag stopped it.
bool count_values(const double* values, std::size_t n, double minimum, int bins, HistogramResult& out,
                  double& sum) {
  sum = 0.0;
  long long* counts = out.counts.data();
  const double width = out.range_width;
  const bool narrow = std::fabs(width) < kHistogramNarrowRange;
  const double step = width / bins;
  constexpr std::size_t kChunk = 1 << 16;
  for (std::size_t start = 0; start < n; start += kChunk) {
    if (g_abortRequested.load(std::memory_order_relaxed)) return false;
    const std::size_t stop = std::min(n, start + kChunk);
    for (std::size_t i = start; i < stop; ++i) {
      const double v = values[i];
      if (!counts_in_statistics(v)) continue;
      sum += v;
      const int k = narrow ? 0 : bin_of(v, minimum, width, step, bins);
      if (k >= 0) ++counts[std::size_t(k)];
    }
  }
  out.largest = *std::max_element(out.counts.begin(), out.counts.end());
  return true;
}

bool prepare_result(double minimum, double maximum, int bins, HistogramResult& out) {
  out = HistogramResult{};
  if (bins < kHistogramMinBins || bins > kHistogramMaxBins) return false;
  out.counts.assign(std::size_t(bins), 0);
  out.minimum = minimum;
  out.range_width = maximum - minimum;
  out.bin_width = out.range_width / bins;
  return true;
}

}  // namespace

bool ComputeHistogramStatistics(const double* values, std::size_t n, HistogramStatistics& out) {
  out = HistogramStatistics{};
  // The working copy holds the finite values alone: it serves the median and
  // keeps every statistic over one set of values.
  std::vector<double> copy;
  if (fail::alloc_fails()) return false;
  try {
    copy.reserve(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::copy_if(values, values + n, std::back_inserter(copy), counts_in_statistics);
  if (!spread_of(copy.data(), copy.size(), plain_sum(copy.data(), copy.size()), out)) return false;
  out.median = median_of(copy.data(), copy.size());
  return true;
}

bool ComputeHistogram(const double* values, std::size_t n, double minimum, double maximum, int bins,
                      HistogramResult& out) {
  if (!prepare_result(minimum, maximum, bins, out)) return false;
  double sum = 0.0;
  if (!count_values(values, n, minimum, bins, out, sum)) return false;
  return ComputeHistogramStatistics(values, n, out.stats);
}

bool CountHistogram(const double* values, std::size_t n, double minimum, double maximum, int bins,
                    HistogramResult& out) {
  if (!prepare_result(minimum, maximum, bins, out)) return false;
  double sum = 0.0;
  return count_values(values, n, minimum, bins, out, sum);
}

bool ComputeHistogramInPlace(double* values, std::size_t n, double minimum, double maximum, int bins,
                             HistogramResult& out) {
  if (!prepare_result(minimum, maximum, bins, out)) return false;
  double sum = 0.0;
  if (!count_values(values, n, minimum, bins, out, sum)) return false;
  // The finite values to the front: the statistics are taken over them.
  const std::size_t finite = std::size_t(std::partition(values, values + n, counts_in_statistics) - values);
  if (!spread_of(values, finite, sum, out.stats)) return false;
  out.stats.median = median_of(values, finite);
  return true;
}

namespace {

// Values are read and counted in blocks of this many: a block of doubles
// stays in the first-level cache between its reading and its counting.
constexpr std::size_t kReadBlock = 4096;

// How a field's values are read for its histogram: plain float storage in
// place, else through the accessor; void values left out.
struct ValueReader {
  explicit ValueReader(const Field* f)
      : field(f),
        floats(VMfield_plain_floats(f)),
        has_void((f->flags & kFieldVoid) != 0),
        void_read((f->flags & kFieldMult) ? f->void_value * f->multiplier : f->void_value) {}
  // Values [first, first + n) into out, void ones left out; returns how many.
  std::size_t read(std::size_t first, std::size_t n, double* out) const {
    std::size_t k = 0;
    if (floats && !has_void) {
      const float* in = floats + first;
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(in[i]);
      return n;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double v = floats ? static_cast<double>(floats[first + i]) : field->get_value(field, first + i);
      out[k] = v;
      k += (has_void && v == void_read) ? 0 : 1;
    }
    return k;
  }
  const Field* field;
  const float* floats;
  bool has_void;
  double void_read;
};

}  // namespace

bool ReadHistogramValues(const Field* field, std::size_t n, double* out, std::size_t* kept) {
  *kept = 0;
  if (!field || !field->get_value) return false;
  n = std::min<std::uint64_t>(n, VMfield_element_count(field));
  const ValueReader reader(field);
  constexpr std::size_t kCheck = std::size_t(1) << 16;  // values between looks at the abort flag
  for (std::size_t start = 0; start < n; start += kCheck) {
    if (g_abortRequested.load(std::memory_order_relaxed)) return false;
    *kept += reader.read(start, std::min(kCheck, n - start), out + *kept);
  }
  return true;
}

namespace {

// The bins of plain float values counted straight from the field's array.
// bin_of's first estimate divides; here it multiplies by the bins per unit
// instead. The two estimates differ by a few units in the last place, and
// the edge checks that follow move either to the one bin whose edges hold
// the value, so the counts are the same, as long as the edges are far
// apart against their rounding (checked by the caller: a step of at least
// 2^-40 of the range's magnitude). Values whose estimate falls in the last
// bin or beyond, where bin_of decides by its own estimate, take bin_of.
class FloatBinCounter {
 public:
  FloatBinCounter(double minimum, double width, int bins)
      : minimum_(minimum), width_(width), step_(width / bins), scale_(double(bins) / width), bins_(bins) {
    // edge_[k]: the lower edge of bin k as bin_of computes it.
    for (int k = 0; k < bins; ++k) edge_[k] = minimum + k * step_;
  }

  // Whether the estimate by multiplication is close enough: the range ahead
  // and of a size whose edges are resolved.
  static bool applies(double minimum, double width, int bins) {
    if (!(width > 0.0) || !std::isfinite(width) || !std::isfinite(minimum)) return false;
    const double magnitude = std::max(std::fabs(minimum), std::fabs(minimum + width));
    return width / bins >= std::ldexp(magnitude, -40);
  }

  // Counts values [0, n) of `in` into part[i & 3], leaving out `void_read`
  // when kHasVoid.
  template <bool kHasVoid>
  void count(const float* in, std::size_t n, double void_read, std::uint32_t (*part)[kHistogramMaxBins]) const {
    const double lo = minimum_, inner = double(bins_ - 1);
    for (std::size_t i = 0; i < n; ++i) {
      const double v = static_cast<double>(in[i]);
      if (kHasVoid && v == void_read) continue;
      const double t = (v - lo) * scale_;
      if (t >= 0.0 && t < inner) {
        // Bins 0 .. bins - 2 estimated: both edge checks apply.
        int k = int(t);
        k -= v < edge_[k] ? 1 : 0;  // never at k = 0: t >= 0 means v >= lo
        k += v >= edge_[k + 1] ? 1 : 0;
        ++part[i & 3][k];
      } else if (t >= 0.0) {
        // The last bin, beyond the range, infinity: as bin_of has it.
        const int k = bin_of(v, minimum_, width_, step_, bins_);
        if (k >= 0 && std::isfinite(v)) ++part[i & 3][k];
      }
    }
  }

 private:
  double minimum_, width_, step_, scale_;
  int bins_;
  double edge_[kHistogramMaxBins];
};

}  // namespace

bool CountFieldHistogram(const Field* field, std::size_t n, double minimum, double maximum, int bins,
                         HistogramResult& out) {
  if (!prepare_result(minimum, maximum, bins, out)) return false;
  if (!field || !field->get_value) return false;
  n = std::min<std::uint64_t>(n, VMfield_element_count(field));
  const ValueReader reader(field);
  const double width = out.range_width;
  const bool narrow = std::fabs(width) < kHistogramNarrowRange;
  const double step = width / bins;
  long long* counts = out.counts.data();
  if (reader.floats && !narrow && FloatBinCounter::applies(minimum, width, bins)) {
    const FloatBinCounter counter(minimum, width, bins);
    std::uint32_t part[4][kHistogramMaxBins];
    for (std::size_t start = 0; start < n; start += kReadBlock) {
      if (g_abortRequested.load(std::memory_order_relaxed)) return false;
      const std::size_t count = std::min(kReadBlock, n - start);
      std::memset(part, 0, sizeof part);
      if (reader.has_void)
        counter.count<true>(reader.floats + start, count, reader.void_read, part);
      else
        counter.count<false>(reader.floats + start, count, 0.0, part);
      for (int b = 0; b < bins; ++b) counts[b] += part[0][b] + part[1][b] + part[2][b] + part[3][b];
    }
    out.largest = *std::max_element(out.counts.begin(), out.counts.end());
    return true;
  }
  // Counted as count_values counts, without its sum; four sets of counts in
  // turn, so that runs of values in one bin do not wait on each other's
  // increments.
  double block[kReadBlock];
  std::uint32_t part[4][kHistogramMaxBins];
  for (std::size_t start = 0; start < n; start += kReadBlock) {
    if (g_abortRequested.load(std::memory_order_relaxed)) return false;
    const std::size_t count = reader.read(start, std::min(kReadBlock, n - start), block);
    std::memset(part, 0, sizeof part);
    for (std::size_t i = 0; i < count; ++i) {
      const double v = block[i];
      if (!counts_in_statistics(v)) continue;
      const int k = narrow ? 0 : bin_of(v, minimum, width, step, bins);
      if (k >= 0) ++part[i & 3][k];
    }
    for (int b = 0; b < bins; ++b) counts[b] += part[0][b] + part[1][b] + part[2][b] + part[3][b];
  }
  out.largest = *std::max_element(out.counts.begin(), out.counts.end());
  return true;
}

std::vector<HistogramBar> LayoutHistogramBars(const std::vector<long long>& counts, long long largest, int width,
                                              int height) {
  std::vector<HistogramBar> bars(counts.size());
  if (counts.empty()) return bars;
  const double pitch = double(width) / double(counts.size());
  const double scale = largest > 0 ? double(height - 1) / double(largest) : 0.0;
  int previous_right = 2;  // the first bar starts at 1
  for (std::size_t i = 0; i < counts.size(); ++i) {
    HistogramBar& b = bars[i];
    b.left = previous_right - 1;
    b.right = int(double(i + 1) * pitch);
    b.bottom = height;
    b.top = largest > 0 ? height - int(double(counts[i]) * scale) : height;
    previous_right = b.right;
  }
  return bars;
}

int HistogramBarAt(const std::vector<HistogramBar>& bars, int x, int y) {
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const HistogramBar& b = bars[i];
    if (x >= b.left && x < b.right && y >= 0 && y < b.bottom) return int(i);
  }
  return -1;
}

namespace {

// "%1.6G" of value x 2^exp2, also where the number lies beyond the double
// range.
std::string scaled_text(double value, long long exp2) {
  if (value == 0.0) return "0";
  int e = 0;
  const double unit = std::frexp(value, &e);  // in [0.5, 1)
  exp2 += e;
  if (exp2 >= DBL_MIN_EXP && exp2 <= DBL_MAX_EXP) {
    const double plain = std::ldexp(unit, int(exp2));
    if (std::isnormal(plain)) return printf_text("%1.6G", plain);
  }
  // Beyond the double range (or among its denormals, which hold fewer
  // digits): the decimal logarithm gives the digits and the exponent apart.
  const long double lg = std::log10((long double)unit) + (long double)exp2 * std::log10(2.0L);
  int exponent = int(std::floor(lg));
  std::string digits = printf_text("%.5f", double(std::pow(10.0L, lg - exponent)));
  if (digits.rfind("10.", 0) == 0) digits = "1.00000", ++exponent;  // rounded up to the next power
  // As %G writes it: no trailing zeros, no point without decimals.
  digits.erase(digits.find_last_not_of('0') + 1);
  if (digits.back() == '.') digits.pop_back();
  return printf_text("%sE%c%02d", digits.c_str(), exponent < 0 ? '-' : '+', std::abs(exponent));
}

}  // namespace

std::string HistogramStdDevText(const HistogramStatistics& s) {
  return scaled_text(std::sqrt(s.scaled_variance), s.scale_exp2);
}

std::string HistogramVarianceText(const HistogramStatistics& s) {
  return scaled_text(s.scaled_variance, 2LL * s.scale_exp2);
}

double HistogramBinCentre(const HistogramResult& r, int i) {
  return r.minimum + i * r.bin_width + r.bin_width / 2;
}

std::string HistogramFrequencyLabel(long long largest, int k) {
  return printf_text("%ld", std::lround(double(k) * double(largest) / 6.0));
}

std::string HistogramReadoutText(const HistogramResult& r, int i) {
  const int bins = int(r.counts.size());
  const double low = r.minimum + i * (bins > 0 ? r.range_width / bins : 0.0);
  const long long count = i >= 0 && i < bins ? r.counts[std::size_t(i)] : 0;
  return printf_text("Min %1.6G Max %1.6G Frequency %lld", low, low + r.bin_width, count);
}

std::string HistogramReportText(const HistogramReportInput& in, const HistogramResult& r) {
  std::string t;
  t += format_message(kTextDataset, "%s\r\n", in.dataset.c_str());
  t += format_message(kTextAttribute, "%s\r\n", in.attribute.c_str());
  t += format_message(kTextDataMinimum, "%1.6G\r\n", in.data_minimum);
  t += format_message(kTextDataMaximum, "%1.6G\r\n", in.data_maximum);
  t += format_message(kTextMean, "%1.6G\r\n", r.stats.mean);
  t += format_message(kTextMedian, "%1.6G\r\n", r.stats.median);
  t += format_message(kTextStdDev, "%s\r\n", HistogramStdDevText(r.stats).c_str());
  t += format_message(kTextVariance, "%s\r\n", HistogramVarianceText(r.stats).c_str());
  t += format_message(kTextBinWidth, "%1.6G\r\n", r.bin_width);
  t += format_message(kTextPerStar, "%1.6G", double(r.largest) / kHistogramMaxStars);
  t += "\r\n\r\n";
  std::string heading;
  LoadMessageString(kTextHeading, heading);
  t += heading + "\r\n";
  bool in_empty_run = false;
  for (std::size_t i = 0; i < r.counts.size(); ++i) {
    const long long count = r.counts[i];
    if (count <= 0 || r.largest <= 0) {
      if (!in_empty_run) {
        std::string empty;
        LoadMessageString(kTextEmptyRun, empty);
        t += empty + "\r\n";
      }
      in_empty_run = true;
      continue;
    }
    in_empty_run = false;
    // In floating point: an integer quotient would give 0 stars per value
    // whenever the largest count exceeds 45.
    const long long stars = std::min<long long>(
        kHistogramMaxStars, static_cast<long long>(double(count) * kHistogramMaxStars / double(r.largest)));
    const std::string edge = printf_text("%-23.23s", printf_text("%1.6G", r.minimum + double(i) * r.bin_width).c_str());
    t += format_message(kTextBinLine, "%s%6lld   %s\r\n", edge.c_str(), count, std::string(std::size_t(stars), '*').c_str());
  }
  return t;
}

bool WriteTextFileReplacing(const char* path, const std::string& text) {
  return quandor::sys::write_file_replacing(
      path, [&](std::FILE* f) { return quandor::sys::put_bytes(f, text.data(), text.size()); });
}
