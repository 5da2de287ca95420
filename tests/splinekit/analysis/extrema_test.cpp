// Extrema of curves in a direction, tangents perpendicular to a vector, and
// the in-view normal search.
#include <gtest/gtest.h>

#include "analysis_fixture.h"

namespace {

struct Extrema {
  int num = 0;
  short left[64], right[64];
  double pars[64], pts[64][3];
};

Extrema extrema(TRVbsp_curve &cv, const double *dir) {
  Extrema e;
  BSrc rc = 1;
  BScvextrema(&cv, dir, &e.num, e.left, e.right, e.pars, e.pts, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  return e;
}

}  // namespace

TEST_F(AnalysisTest, CircleHasOneMaximumAndOneMinimumSeamOnce) {
  std::vector<double> poles(21), knots(10), weights(7);
  TRVbsp_curve cv{};
  cv.poles = poles.data();
  cv.knots = knots.data();
  cv.weights = weights.data();
  const double o[3] = {0, 0, 0}, n[3] = {0, 0, 1}, r = 2.0;
  double unit[3];
  int type = 0;
  BSrc rc = 0;
  BSprepcirc(&rc, o, &r, n, &cv, unit, &type);
  ASSERT_EQ(rc, BSSUCCESS);
  const double x[3] = {1, 0, 0};
  const Extrema e = extrema(cv, x);
  ASSERT_EQ(e.num, 2);
  EXPECT_NEAR(e.pars[0], 0.0, 1e-9);
  EXPECT_EQ(e.left[0], 1);
  EXPECT_EQ(e.right[0], -1);
  EXPECT_NEAR(e.pars[1], 0.5, 1e-7);
  EXPECT_EQ(e.left[1], -1);
  EXPECT_EQ(e.right[1], 1);
  EXPECT_NEAR(e.pts[1][0], -2.0, 1e-9);
  // Along y: the maximum at a quarter, the minimum at three quarters.
  const double y[3] = {0, 1, 0};
  const Extrema f = extrema(cv, y);
  ASSERT_EQ(f.num, 2);
  EXPECT_NEAR(f.pts[0][1], 2.0, 1e-9);
  EXPECT_EQ(f.left[0], 1);
  EXPECT_NEAR(f.pts[1][1], -2.0, 1e-9);
  EXPECT_EQ(f.left[1], -1);
}

TEST_F(AnalysisTest, ExtremaOfAParabolaAndOfMonotoneCurves) {
  Curve c(3, {0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
  const double up[3] = {0, 1, 0}, side[3] = {1, 0, 0};
  const Extrema e = extrema(c.cv, up);
  ASSERT_EQ(e.num, 1);
  EXPECT_NEAR(e.pars[0], 0.5, 1e-9);
  EXPECT_EQ(e.left[0], -1);
  EXPECT_EQ(e.right[0], 1);
  EXPECT_EQ(extrema(c.cv, side).num, 0);
  // Monotone straight line, not perpendicular: nothing.
  Curve line(2, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 0});
  EXPECT_EQ(extrema(line.cv, up).num, 0);
}

TEST_F(AnalysisTest, FlatPiecesOfAPolyline) {
  // Up, flat, flat, down: one flat piece of two entries.
  Curve c(2, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 1, 0, 4, 0, 0});
  const double up[3] = {0, 1, 0};
  const Extrema e = extrema(c.cv, up);
  ASSERT_EQ(e.num, 2);
  EXPECT_EQ(e.pars[0], 1.0);
  EXPECT_EQ(e.left[0], 3);
  EXPECT_EQ(e.right[0], 0);
  EXPECT_EQ(e.pars[1], 3.0);
  EXPECT_EQ(e.left[1], 0);
  EXPECT_EQ(e.right[1], 3);
}

TEST_F(AnalysisTest, ExtremumAtAnEndCarriesFlagTwo) {
  // y = x^2 on [0, 1]: the minimum at the start.
  Curve c(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0.5, 0, 0, 1, 1, 0});
  const double up[3] = {0, 1, 0};
  const Extrema e = extrema(c.cv, up);
  ASSERT_EQ(e.num, 1);
  EXPECT_NEAR(e.pars[0], 0.0, 1e-12);
  EXPECT_EQ(e.left[0], 2);
  EXPECT_EQ(e.right[0], 1);
}

TEST_F(AnalysisTest, TangentPerpendicularToAVector) {
  Curve c(3, {0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
  const double up[3] = {0, 1, 0};
  TRVshort found = 0;
  double par = 0, pt[3];
  BSrc rc = 1;
  BScvtnpervc(&c.cv, 0.5, up, &found, &par, pt, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(par, 0.5, 1e-12);
  BScvtnpervc(&c.cv, 0.2, up, &found, &par, pt, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_NEAR(par, 0.5, 1e-7);
  EXPECT_NEAR(pt[1], 0.0, 1e-9);
}

TEST_F(AnalysisTest, InViewNormalSearch) {
  // The parabola seen along z: where does its tangent run along x? At the
  // vertex. With invec along the view the projected vector vanishes.
  Curve c(3, {0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
  const double near[3] = {0.1, 0.1, 5}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  TRVshort found = 0;
  double par = 0, pt[3];
  BSrc rc = 1;
  BScvnrpervc(&c.cv, near, x, z, &found, &par, pt, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(par, 0.5, 1e-7);
  BScvnrpervc(&c.cv, near, z, z, &found, &par, pt, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(found, 0);
}
