// Shared pieces of the construction tests: the evaluation tests' fixture
// (tracked allocator, tolerance table unchanged afterwards) and a curve record
// whose arrays are large enough for any arc or circle.
#pragma once

#include <cmath>
#include <vector>

#include "../eval/eval_fixture.h"
#include "splinekit.h"

using ConstructTest = EvalTest;

// A record with room for n poles (and weights) and n + order knots.
struct Buffer {
  std::vector<double> poles, knots, weights;
  TRVbsp_curve cv{};
  explicit Buffer(int n = 8, int order = 4)
      : poles(3 * n, 0.0), knots(n + order, 0.0), weights(n, 0.0) {
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
  }
};

// Point of a curve at par.
inline std::vector<double> point_at(const TRVbsp_curve &cv, double par) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(&cv, par, 0, e, &rc);
  EXPECT_EQ(rc, 0);
  return {e[0][0], e[0][1], e[0][2]};
}
