#include "analysis/ops/ops_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/memory.h"
#include "platform/sys/process.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quandor::analysis::ops {

StructuredGrid* structured_grid_of(Dataset* dataset) {
  if (!dataset || dataset->type != kGridStructured || !dataset->grid || dataset->grid->type != kGridStructured)
    return nullptr;
  return static_cast<StructuredGrid*>(dataset->grid);
}

bool is_value_field(const Field* field) {
  return field && !(field->flags & (kFieldCoordinate | kFieldConstant));
}

bool fits_memory_budget(std::uint64_t bytes) { return bytes <= quandor::sys::memory_budget(); }

std::string memory_budget_refusal(std::uint64_t bytes) { return quandor::sys::memory_budget_refusal(bytes); }

bool copy_field_texts(Field* to, const Field* from) {
  VMset_field_name(to, from->name);
  VMset_field_units(to, from->units);
  return !from->description || VMset_field_description(to, from->description) == kStatusSuccess;
}

void parallel_slices(int count, std::uint64_t work, const std::function<void(int, int)>& body) {
  constexpr std::uint64_t kWorkPerThread = 1u << 20;
  // The processors this process may run on: more threads only take turns.
  const unsigned hw = static_cast<unsigned>(quandor::sys::usable_processors());
  const int threads = static_cast<int>(std::min<std::uint64_t>({4, hw, std::uint64_t(std::max(count, 1)),
                                                                 std::max<std::uint64_t>(1, work / kWorkPerThread)}));
  if (threads <= 1) {
    body(0, count);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  const int step = (count + threads - 1) / threads;
  for (int t = 1; t < threads; ++t) {
    const int b = t * step, e = std::min(count, b + step);
    if (b < e) pool.emplace_back(body, b, e);
  }
  body(0, std::min(count, step));
  for (auto& th : pool) th.join();
}

void FloatRange::widen(const float* v, std::size_t n) {
  std::size_t e = 0;
  float lo = low, hi = high;
#if defined(__SSE__)
  // minps / maxps give their second operand when either is not a number,
  // so a NaN value leaves the running extremes as they are.
  if (n >= 16) {
    __m128 l0 = _mm_set1_ps(lo), l1 = l0, h0 = _mm_set1_ps(hi), h1 = h0;
    for (; e + 8 <= n; e += 8) {
      const __m128 a = _mm_loadu_ps(v + e), b = _mm_loadu_ps(v + e + 4);
      l0 = _mm_min_ps(a, l0);
      l1 = _mm_min_ps(b, l1);
      h0 = _mm_max_ps(a, h0);
      h1 = _mm_max_ps(b, h1);
    }
    alignas(16) float ls[8], hs[8];
    _mm_store_ps(ls, l0);
    _mm_store_ps(ls + 4, l1);
    _mm_store_ps(hs, h0);
    _mm_store_ps(hs + 4, h1);
    for (int q = 0; q < 8; ++q) {
      lo = ls[q] < lo ? ls[q] : lo;
      hi = hs[q] > hi ? hs[q] : hi;
    }
  }
#endif
  for (; e < n; ++e) {
    lo = v[e] < lo ? v[e] : lo;
    hi = v[e] > hi ? v[e] : hi;
  }
  low = lo;
  high = hi;
}

void FloatRange::widen(const FloatRange& other) {
  low = other.low < low ? other.low : low;
  high = other.high > high ? other.high : high;
}

bool FloatRange::take(double* out_low, double* out_high) const {
  // Every value not a number is passed over by both; equal nonzero floats
  // are the same float, so only a zero extreme depends on the order. The
  // scan leaves infinities out, widen() does not: an infinite extreme (or
  // none at all, when no value is a number) is the scan's to say.
  if (low == 0.0f || high == 0.0f || !(low <= high) || !std::isfinite(low) || !std::isfinite(high)) return false;
  *out_low = static_cast<double>(low);
  *out_high = static_cast<double>(high);
  return true;
}

}  // namespace quandor::analysis::ops
