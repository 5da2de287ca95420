// The range taken while values are copied against the model's own range
// scan of the finished array: the same low and high, bit for bit, for every
// split of the array into pieces, with values that are not numbers, zeros
// of both signs and infinities; where only the scan can say, take() asks
// for it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "analysis/ops/ops_common.h"
#include "model/field.h"

namespace {

using quandor::analysis::ops::FloatRange;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FloatRangeTest, GivesTheRangeScansOwnResultForEverySplitOrAsksForTheScan) {
  std::vector<float> ramp(100);
  for (int e = 0; e < 100; ++e) ramp[e] = float(std::sin(0.37 * e) * 1e3);
  std::vector<float> ramp_nans = ramp;
  for (int e = 3; e < 100; e += 7) ramp_nans[e] = kNan;
  std::vector<float> nan_first = ramp;
  nan_first[0] = kNan;
  std::vector<float> negative(40, -2.5f);
  negative[17] = -7.0f;
  struct Case {
    const char* what;
    std::vector<float> values;
    bool taken;  // whether take() gives the range without the scan
  } cases[] = {
      {"a ramp", ramp, true},
      {"values not numbers inside", ramp_nans, true},
      {"a first value not a number", nan_first, true},
      {"every value not a number", std::vector<float>(33, kNan), false},
      {"infinities", {1.0f, kInf, -kInf, 2.0f, kNan, 5.0f}, false},
      {"one value", {4.25f}, true},
      {"all negative", negative, true},
      {"a zero low", {0.0f, 3.0f, -0.0f, 1.0f}, false},
      {"a zero high", {-1.0f, -0.0f, -3.0f, 0.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t n = c.values.size();
    Field* f = nullptr;
    ASSERT_EQ(VMcreate_field(&f, nullptr, 0, kNumberFloat32, 1, int(n)), kStatusSuccess);
    std::memcpy(f->values, c.values.data(), n * sizeof(float));
    double scan_low = 0, scan_high = 0;
    VMfield_range(f, &scan_low, &scan_high);
    VMfree_field(f);
    for (std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(16), n}) {
      FloatRange whole;
      for (std::size_t at = 0; at < n; at += piece) {
        FloatRange part;
        part.widen(c.values.data() + at, std::min(piece, n - at));
        whole.widen(part);
      }
      double low = 0, high = 0;
      ASSERT_EQ(whole.take(&low, &high), c.taken) << "pieces of " << piece;
      if (!c.taken) continue;
      EXPECT_TRUE(same_bits(low, scan_low)) << low << " " << scan_low << ", pieces of " << piece;
      EXPECT_TRUE(same_bits(high, scan_high)) << high << " " << scan_high << ", pieces of " << piece;
    }
  }
}

}  // namespace
