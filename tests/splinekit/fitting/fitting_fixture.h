// Shared pieces of the fitting tests: the evaluation tests' fixture (tracked
// allocator, tolerance table unchanged afterwards) and small helpers.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "../eval/eval_fixture.h"
#include "splinekit.h"

using FitTest = EvalTest;

inline std::vector<double> eval_at(const TRVbsp_curve &cv, double par, int nd = 0) {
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

// Sets slot 8 to a curve's own knot tolerance for a scope, as the ranking
// callers do.
struct splinekit_test_slot8 {
  double saved;
  explicit splinekit_test_slot8(const TRVbsp_curve *cv) : saved(BSparameters[BSTOLKNOT]) {
    double tol = 0;
    BSrc rc = 0;
    BScvkttol2(cv->order, cv->knots, cv->num_poles, cv->poles, cv->weights, &tol, &rc);
    BSchangepar(&rc, BSTOLKNOT, tol);
  }
  ~splinekit_test_slot8() {
    BSrc rc = 0;
    BSchangepar(&rc, BSTOLKNOT, saved);
  }
};

// A caller-owned curve record with room for n poles of order k.
struct CurveBuf {
  std::vector<double> poles, knots, weights;
  TRVbsp_curve cv{};
  CurveBuf(int n, int k) : poles(3 * (n + k + 4)), knots(n + 2 * k + 8), weights(n + k + 4) {
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
  }
};

// Chord-length parameters of a point string normalised to [0, 1].
inline std::vector<double> chord_params(const std::vector<double> &pts) {
  const int n = static_cast<int>(pts.size() / 3);
  std::vector<double> p(n, 0.0);
  for (int i = 1; i < n; ++i) p[i] = p[i - 1] + dist3(&pts[3 * i - 3], &pts[3 * i]);
  for (double &x : p) x /= p[n - 1];
  return p;
}

// Points on a 3-D helix-like space curve.
inline std::vector<double> space_points(int n, double scale = 1.0) {
  std::vector<double> pts;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / (n - 1);
    pts.push_back(scale * std::cos(3 * t));
    pts.push_back(scale * std::sin(3 * t));
    pts.push_back(scale * (0.5 * t + 0.2 * t * t));
  }
  return pts;
}
