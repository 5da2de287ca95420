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

// Smallest value of f on [lo, hi] by golden sections (iterations steps): f
// is taken to have one minimum there.
template <class F>
double off_golden_min(F &&f, double lo, double hi, int iterations) {
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = f(x1), f2 = f(x2);
  for (int it = 0; it < iterations; ++it) {
    if (f1 < f2) {
      hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = f(x1);
    } else {
      lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = f(x2);
    }
  }
  return std::min(f1, f2);
}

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
  const double lo = a + (b - a) * std::max(0, best - 1) / samples;
  const double hi = a + (b - a) * std::min(samples, best + 1) / samples;
  return std::min(bd, off_golden_min(f, lo, hi, 100));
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

// Dense points of a curve and the distance in the plane from a point to it,
// searched no further than to a value at or below `enough`: the nearest
// sample, then golden sections on the intervals on either side of it, then
// on every interval whose chord passes nearer the point than the best found
// (with room for the curve's bulge over the chord), so that a nearest point
// beside a corner of the curve is found as well as one inside a span.
struct DenseCurve {
  const TRVbsp_curve *cv;
  std::vector<double> us;
  std::vector<double> xy;  // x and y of each sample

  DenseCurve(const TRVbsp_curve &c, int per_span) : cv(&c) {
    for (TRVlong s = c.order - 1; s < c.num_poles; ++s) {
      const double a = c.knots[s], b = c.knots[s + 1];
      if (!(b > a)) continue;
      for (int i = us.empty() ? 0 : 1; i <= per_span; ++i) us.push_back(a + (b - a) * i / per_span);
    }
    for (double u : us) {
      const auto q = off_point(c, u);
      xy.insert(xy.end(), {q[0], q[1]});
    }
  }

  // Smallest distance to the curve between samples i and i + 1.
  double between(size_t i, const double *p) const {
    auto f = [&](double u) {
      const auto q = off_point(*cv, u);
      return std::hypot(q[0] - p[0], q[1] - p[1]);
    };
    return off_golden_min(f, us[i], us[i + 1], 40);
  }

  double dist(const std::array<double, 3> &point, double enough = 0.0) const {
    const double p[2] = {point[0], point[1]};
    const double *q = xy.data();
    const size_t n = us.size();
    size_t at = 0;
    double best_sq = HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      const double dx = q[2 * i] - p[0], dy = q[2 * i + 1] - p[1], e = dx * dx + dy * dy;
      if (e < best_sq) best_sq = e, at = i;
    }
    double best = std::sqrt(best_sq);
    if (best <= enough) return best;
    if (at > 0) best = std::min(best, between(at - 1, p));
    if (at + 1 < n) best = std::min(best, between(at, p));
    if (best <= enough) return best;
    for (size_t i = 0; i + 1 < n; ++i) {
      const double ax = q[2 * i], ay = q[2 * i + 1], vx = q[2 * i + 2] - ax, vy = q[2 * i + 3] - ay;
      const double len2 = vx * vx + vy * vy;
      double t = len2 > 0.0 ? ((p[0] - ax) * vx + (p[1] - ay) * vy) / len2 : 0.0;
      t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
      const double cx = ax + t * vx - p[0], cy = ay + t * vy - p[1];
      const double reach = best + 0.25 * std::sqrt(len2);
      if (cx * cx + cy * cy <= reach * reach) best = std::min(best, between(i, p));
    }
    return best;
  }
};
