// Shared pieces of the extension, conic, fillet and reshaping tests: the
// evaluation fixture (tracked blocks, unchanged tolerance table), an output
// record with room to spare, and an evaluator of Bezier spans by de
// Casteljau's construction written here, independent of the library.
#pragma once

#include <cmath>
#include <vector>

#include "tests/splinekit/eval/eval_fixture.h"

// A record whose arrays have room for `room` poles (and knots to match).
struct OutCurve {
  std::vector<double> poles, knots, weights;
  TRVbsp_curve cv{};
  explicit OutCurve(int room = 200) : poles(3 * room, -777.0), knots(room + 32, -777.0), weights(room, -777.0) {
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
  }
  OutCurve(const OutCurve &) = delete;
  OutCurve &operator=(const OutCurve &) = delete;
  double start() const { return cv.knots[cv.order - 1]; }
  double end() const { return cv.knots[cv.num_poles]; }
};

// The point of the Bezier span with Cartesian poles P (and weights W, empty
// for a polynomial) over [a, b] at parameter u, which may lie outside.
inline std::array<double, 3> casteljau(const std::vector<double> &P, const std::vector<double> &W,
                                       double a, double b, double u) {
  const int k = static_cast<int>(P.size() / 3);
  std::vector<double> q(4 * k);
  for (int i = 0; i < k; ++i) {
    const double w = W.empty() ? 1.0 : W[i];
    for (int c = 0; c < 3; ++c) q[4 * i + c] = P[3 * i + c] * w;
    q[4 * i + 3] = w;
  }
  const double t = (u - a) / (b - a);
  for (int r = 1; r < k; ++r)
    for (int i = 0; i < k - r; ++i)
      for (int c = 0; c < 4; ++c) q[4 * i + c] = (1 - t) * q[4 * i + c] + t * q[4 * (i + 1) + c];
  return {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
}

inline std::array<double, 3> point_of(const TRVbsp_curve &cv, double u) {
  double ev[1][3];
  BSrc rc = 0;
  BScveval(&cv, u, 0, ev, &rc);
  EXPECT_EQ(rc, 0);
  return {ev[0][0], ev[0][1], ev[0][2]};
}

inline std::array<double, 3> deriv_of(const TRVbsp_curve &cv, double u) {
  double ev[2][3];
  BSrc rc = 0;
  BScveval(&cv, u, 1, ev, &rc);
  EXPECT_EQ(rc, 0);
  return {ev[1][0], ev[1][1], ev[1][2]};
}

inline double dist3(const std::array<double, 3> &a, const std::array<double, 3> &b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}
