// What the splinekit fuzz targets share: the input bytes as a stream for the
// curve text reader, and the finiteness check of a curve record.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "splinekit.h"

namespace splinekit_fuzz {

// The least value of f over the parameters us (ascending, not empty), given
// its values v there (v[i] = f(us[i])): a golden-section search between the
// neighbours of every sampled local minimum, or only of those within twice
// the best sample (near_best_only).
template <class F>
double least_over_values(const std::vector<double> &us, const std::vector<double> &v, F f, bool near_best_only) {
  const size_t last = us.size() - 1;
  const double best = *std::min_element(v.begin(), v.end());
  double result = best;
  for (size_t i = 0; i <= last; ++i) {
    if ((i > 0 && v[i - 1] < v[i]) || (i < last && v[i + 1] < v[i])) continue;
    if (near_best_only && v[i] > 2.0 * best + 1e-12) continue;
    double lo = us[i > 0 ? i - 1 : 0], hi = us[std::min(last, i + 1)];
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = f(x1), f2 = f(x2);
    for (int it = 0; it < 60; ++it) {
      if (f1 < f2) {
        hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = f(x1);
      } else {
        lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = f(x2);
      }
    }
    result = std::min(result, std::min(f1, f2));
  }
  return result;
}

// The same with f evaluated at the samples here.
template <class F>
double least_over_samples(const std::vector<double> &us, F f, bool near_best_only) {
  std::vector<double> v(us.size());
  for (size_t i = 0; i < us.size(); ++i) v[i] = f(us[i]);
  return least_over_values(us, v, f, near_best_only);
}

// The bytes as a temporary file positioned at its start (the text reader
// reads streams); null when no temporary can be made. Close with fclose.
inline FILE *open_bytes(const uint8_t *data, size_t size) {
  FILE *fp = std::tmpfile();
  if (fp == nullptr) return nullptr;
  if (size > 0) std::fwrite(data, 1, size, fp);
  std::rewind(fp);
  return fp;
}

// True when every pole, knot and weight of cv is finite.
inline bool finite_record(const TRVbsp_curve *cv) {
  for (TRVlong i = 0; i < 3 * cv->num_poles; ++i)
    if (!std::isfinite(cv->poles[i])) return false;
  for (TRVlong i = 0; i < cv->num_knots; ++i)
    if (!std::isfinite(cv->knots[i])) return false;
  if (cv->rational)
    for (TRVlong i = 0; i < cv->num_poles; ++i)
      if (!std::isfinite(cv->weights[i])) return false;
  return true;
}

// libFuzzer runs an input a second time, for its leak check, whenever the
// first run allocated more blocks than it freed. The first input of a
// process always did: the library keeps from call to call the list of
// tracked blocks (debug level 20) and, once a thread has offset a curve, the
// thread's work arrays of the offset refinement. Called from
// LLVMFuzzerInitialize, this makes them before the first input (with
// offsets: one offset of a small wavy cubic), so the check runs an input
// again only when that input itself leaves blocks behind.
inline void make_lasting_state(bool offsets) {
  BSdbglev = 20;
  BSdbginit();
  BSdbgfree(BSdbgalloc(8));
  if (offsets) {
    double poles[] = {0, 0, 0, 1, 0.6, 0, 2, -0.3, 0, 3, 0.45, 0, 4, 0, 0, 5, 0.3, 0};
    double knots[] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    TRVbsp_curve cv{};
    cv.order = 4;
    cv.non_uniform = 1;
    cv.num_poles = 6;
    cv.poles = poles;
    cv.num_knots = 10;
    cv.knots = knots;
    cv.planar = 1;
    double normal[3] = {0, 0, 1}, q[3] = {0, 0, 0};
    TRVshort right = 1;
    TRVbsp_curve *off = nullptr, **loops = nullptr;
    int num = 0;
    BSrc rc = 0, frc = 0;
    BScvoffsetd(&cv, 0.25, q, 1, 0, 0, &right, normal, &off, &num, &loops, &rc);
    if (off) BSfreecv(&frc, off);
    for (int i = 0; i < num; ++i) BSfreecv(&frc, loops[i]);
    if (loops) BSdbgfree(loops);
  }
  BSdbginit();
}

}  // namespace splinekit_fuzz
