// Shared pieces of the analysis tests: the evaluation tests' fixture
// (tracked allocator, tolerance table unchanged afterwards), curve and
// surface builders and a dense-sampling nearest point used as an independent
// reference.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "../eval/eval_fixture.h"
#include "splinekit.h"

using AnalysisTest = EvalTest;

inline std::vector<double> eval_point(const TRVbsp_curve &cv, double par, int nd = 0) {
  double e[3][3];
  BSrc rc = 0;
  BScveval(&cv, par, nd, e, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  std::vector<double> out;
  for (int d = 0; d <= nd; ++d)
    for (int c = 0; c < 3; ++c) out.push_back(e[d][c]);
  return out;
}

inline double dist3(const double *a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Nearest distance by dense sampling followed by golden-section refinement
// around the best sample: independent of the library's root finding.
inline double brute_distance(const TRVbsp_curve &cv, const double *p, double *best_par = nullptr) {
  const double a = cv.knots[cv.order - 1], b = cv.knots[cv.num_poles];
  const int samples = 4000;
  double best = 1e300, bt = a;
  for (int i = 0; i <= samples; ++i) {
    const double u = a + (b - a) * i / samples;
    const auto q = eval_point(cv, u);
    const double d = dist3(q.data(), p);
    if (d < best) {
      best = d;
      bt = u;
    }
  }
  double lo = std::max(a, bt - (b - a) / samples), hi = std::min(b, bt + (b - a) / samples);
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int it = 0; it < 80; ++it) {
    const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
    const auto q1 = eval_point(cv, m1), q2 = eval_point(cv, m2);
    if (dist3(q1.data(), p) < dist3(q2.data(), p)) hi = m2;
    else lo = m1;
  }
  const auto q = eval_point(cv, (lo + hi) / 2);
  const double d = dist3(q.data(), p);
  if (d < best) {
    best = d;
    bt = (lo + hi) / 2;
  }
  if (best_par) *best_par = bt;
  return best;
}

// Random clamped curve of order k with n poles in the unit cube, optionally
// rational with weights in [0.5, 2].
inline Curve *random_curve(std::mt19937 &gen, int k, int n, bool rational) {
  std::uniform_real_distribution<double> coord(0.0, 1.0), wt(0.5, 2.0);
  std::vector<double> poles(3 * n), w;
  for (double &x : poles) x = coord(gen);
  if (rational)
    for (int i = 0; i < n; ++i) w.push_back(wt(gen));
  return new Curve(k, random_knots(gen, k, n, true, 1), poles, w);
}
