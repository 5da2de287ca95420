// The histogram of one attribute field without a window: counting values
// into equal bins over a value range, the statistics of the values, the
// layout of the bars in a frame, the texts of the axis and the pointer
// readout, and the text report with its writer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Field;

// Bin counts allowed.
inline constexpr int kHistogramMinBins = 1;
inline constexpr int kHistogramMaxBins = 100;
// A range narrower than this puts every value into the first bin.
inline constexpr double kHistogramNarrowRange = 1e-7;
// Stars drawn for the largest bin of the text report.
inline constexpr int kHistogramMaxStars = 45;

// The bin of `value` among `bins` equal bins from `minimum` over
// `range_width`: floor((value - minimum) x bins / range_width), bin k
// starting exactly at its lower edge minimum + k x (range_width / bins), so
// a value on an edge is counted in the bin that starts there. -1 when the
// value is not counted (below the minimum, at or above the maximum, or not
// a number). A range narrower than kHistogramNarrowRange puts every value
// into bin 0.
int HistogramBin(double value, double minimum, double range_width, int bins);

struct HistogramStatistics {
  long long n = 0;  // values seen
  // variance and std_dev are +infinity where they exceed the double range
  // and 0 where they fall below it; the spread itself is kept whatever its
  // size: the variance is scaled_variance x 4^scale_exp2, the standard
  // deviation its square root times 2^scale_exp2.
  double mean = 0.0, median = 0.0, variance = 0.0, std_dev = 0.0;
  double scaled_variance = 0.0;
  int scale_exp2 = 0;
};

// Statistics of the finite values (infinities and values that are not
// numbers are left out of every statistic and every count, and `n` counts
// the rest): the mean (0 for no values), and for two or more values the
// median (mean of the two middle ones for an even count),
// the sample variance (two passes about the mean, so never negative) and
// its square root, over values scaled by a power of two so that neither
// the sum nor the squares overflow. False when fewer than two values were given or the
// working copy for the median could not be made (only the mean is set).
// The standard deviation and the variance as "%1.6G" writes them, also
// where they lie beyond the double range: a variance too large for a double
// reads "2.01653E+602", never infinity or 0.
std::string HistogramStdDevText(const HistogramStatistics& s);
std::string HistogramVarianceText(const HistogramStatistics& s);

bool ComputeHistogramStatistics(const double* values, std::size_t n, HistogramStatistics& out);

struct HistogramResult {
  std::vector<long long> counts;  // one per bin
  long long largest = 0;          // largest count
  double minimum = 0.0, range_width = 0.0, bin_width = 0.0;
  HistogramStatistics stats;
};

// Counts the values into `bins` bins over minimum .. maximum and takes the
// statistics of every value (inside the range or not). Stops when
// g_abortRequested is set. True when the bars can be drawn: the counting ran
// to its end and there were at least two values; false also for a bin count
// outside 1..100 (nothing counted).
bool ComputeHistogram(const double* values, std::size_t n, double minimum, double maximum, int bins,
                      HistogramResult& out);
// The counts alone (no statistics): true when the counting ran to its end.
bool CountHistogram(const double* values, std::size_t n, double minimum, double maximum, int bins,
                    HistogramResult& out);
// ComputeHistogram over the caller's working array, which it reorders (the median
// is found in place, without a copy of the values).
bool ComputeHistogramInPlace(double* values, std::size_t n, double minimum, double maximum, int bins,
                             HistogramResult& out);

// The values of `field` that its histogram counts: of its first n values
// (at most its element count), as its accessor gives them, all but the void
// ones (a field with a void value), in order into out, their number in
// *kept. Plain float storage is read in place, every other kind through
// the accessor. False when g_abortRequested stopped it.
bool ReadHistogramValues(const Field* field, std::size_t n, double* out, std::size_t* kept);
// CountHistogram over the values ReadHistogramValues gives, read and counted
// a block at a time, without a working array of all of them.
bool CountFieldHistogram(const Field* field, std::size_t n, double minimum, double maximum, int bins,
                         HistogramResult& out);

// One bar in the coordinates of its frame.
struct HistogramBar {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The bars of `counts` in a frame of width x height pixels: bar i runs from
// the right edge of bar i-1 less one (1 for the first) to (i + 1) x width /
// bins and from height - count x (height - 1) / largest to the bottom. With
// a largest count of 0 every bar is empty (top = bottom).
std::vector<HistogramBar> LayoutHistogramBars(const std::vector<long long>& counts, long long largest, int width,
                                              int height);

// The first bar whose column (from the top of the frame down to its bottom,
// between its left and right edges) holds (x, y); -1 for none.
int HistogramBarAt(const std::vector<HistogramBar>& bars, int x, int y);

// The value at the centre of bin i (for its colour).
double HistogramBinCentre(const HistogramResult& r, int i);

// The frequency label k (0 .. 6, from the bottom) of the vertical axis:
// k x largest / 6 rounded half away from zero, as "%d".
std::string HistogramFrequencyLabel(long long largest, int k);

// "Min %1.6G Max %1.6G Frequency %d" for bin i.
std::string HistogramReadoutText(const HistogramResult& r, int i);

// What the text report shows besides the counts.
struct HistogramReportInput {
  std::string dataset, attribute;
  double data_minimum = 0.0, data_maximum = 0.0;  // of the field
};

// The text report, lines ending in "\r\n": names, statistics, bin width,
// the count one star stands for, the column heading, then a line per
// non-empty bin (lower edge in 23 characters, count, count x 45 / largest
// stars) and one line for each run of empty bins.
std::string HistogramReportText(const HistogramReportInput& in, const HistogramResult& r);

// Writes `text` to `path`: into a new file beside it, renamed over it when
// complete, so a failure leaves the target as it was and no partial file.
bool WriteTextFileReplacing(const char* path, const std::string& text);
