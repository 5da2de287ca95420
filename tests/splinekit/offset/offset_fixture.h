// Shared pieces of the offset tests: the evaluation fixture, curve records
// built from Cartesian poles, owned results, and distances measured by dense
// sampling and a bracketed search written here.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "tests/splinekit/eval/eval_fixture.h"

// A result record owned by the test.
struct OffResult {
  TRVbsp_curve *cv = nullptr;
  TRVbsp_curve **loops = nullptr;
  int num = 0;
  OffResult() = default;
  OffResult(const OffResult &) = delete;
  OffResult &operator=(const OffResult &) = delete;
  ~OffResult() { reset(); }
  void reset() {
    BSrc rc = 0;
    if (cv) BSfreecv(&rc, cv);
    for (int i = 0; i < num; ++i) BSfreecv(&rc, loops[i]);
    if (loops) BSdbgfree(loops);
    cv = nullptr;
    loops = nullptr;
    num = 0;
  }
  double start() const { return cv->knots[cv->order - 1]; }
  double end() const { return cv->knots[cv->num_poles]; }
};

inline std::array<double, 3> off_point(const TRVbsp_curve &cv, double u) {
  double ev[1][3];
  BSrc rc = 0;
  BScveval(&cv, u, 0, ev, &rc);
  return {ev[0][0], ev[0][1], ev[0][2]};
}

inline double off_range_lo(const TRVbsp_curve &cv) { return cv.knots[cv.order - 1]; }
inline double off_range_hi(const TRVbsp_curve &cv) { return cv.knots[cv.num_poles]; }

// Distance in the xy-plane from p to the curve: dense samples, then a
// golden-section search around the best one.
inline double off_xy_dist(const TRVbsp_curve &cv, const std::array<double, 3> &p, int samples = 4000) {
  const double a = off_range_lo(cv), b = off_range_hi(cv);
  auto f = [&](double u) {
    const auto q = off_point(cv, u);
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  int best = 0;
  double bd = 1e300;
  for (int i = 0; i <= samples; ++i) {
    const double v = f(a + (b - a) * i / samples);
    if (v < bd) {
      bd = v;
      best = i;
    }
  }
  double lo = a + (b - a) * std::max(0, best - 1) / samples;
  double hi = a + (b - a) * std::min(samples, best + 1) / samples;
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  for (int it = 0; it < 100; ++it) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - g * (hi - lo);
      f1 = f(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + g * (hi - lo);
      f2 = f(x2);
    }
  }
  return std::min(bd, std::min(f1, f2));
}

// Largest and smallest distance (in the plane) from samples of `off` to
// `base`, per_span samples on each span of off.
inline std::pair<double, double> off_dist_range(const TRVbsp_curve &off, const TRVbsp_curve &base,
                                                int per_span = 50) {
  double lo = 1e300, hi = 0.0;
  for (int s = off.order - 1; s < off.num_poles; ++s) {
    const double a = off.knots[s], b = off.knots[s + 1];
    if (!(b > a)) continue;
    for (int i = 0; i <= per_span; ++i) {
      const double dd = off_xy_dist(base, off_point(off, a + (b - a) * i / per_span), 400);
      lo = std::min(lo, dd);
      hi = std::max(hi, dd);
    }
  }
  return {lo, hi};
}

// Self-intersections (crossing pairs and overlaps) of cv found by the
// library's own search.
inline int off_self_crossings(TRVbsp_curve *cv) {
  BSrc rc = 0;
  int n_int = 0, nover = 0;
  double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr, *f = nullptr;
  BScv_slfint(&rc, cv, &n_int, &a, &b, &nover, &c, &d, &e, &f);
  for (double *p : {a, b, c, d, e, f})
    if (p) BSdbgfree(p);
  EXPECT_EQ(rc, 0);
  return n_int + nover;
}
