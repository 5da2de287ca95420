// Tangent poles moved with the control polygon dragged along.
#include "bs_modify.h"
#include "tests/splinekit/extend/extend_fixture.h"

namespace {

class TangentPoles : public EvalTest {};

TEST_F(TangentPoles, CubicBezierStartPoleOnly) {
  // The inner polygon runs from pole 1 to pole 2. Pole 2 is its fixed far end, so only pole 1
  // changes.
  Curve cv(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
  const double np[3] = {0.5, 2, 0};
  BSrc rc = 0;
  BSmodcvtnpl(&cv.cv, 1, np, 0, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  const std::vector<double> want = {0, 0, 0, 0.5, 2, 0, 2, 1, 0, 3, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(cv.poles[i], want[i], 1e-15);
}

TEST_F(TangentPoles, EightPolesBothEnds) {
  std::vector<double> p;
  for (int i = 0; i < 8; ++i) p.insert(p.end(), {double(i), 0, 0});
  // Weights of 2 make the stored poles twice the points: pole 7 at x = 7 is held as 14, while s
  // and e are given as plain points.
  Curve cv(4, {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5}, p, std::vector<double>(8, 2.0));
  const double s[3] = {1, 1, 0}, e[3] = {6, -1, 0};
  BSrc rc = 0;
  BSmodcvtnpl(&cv.cv, 1, s, 1, e, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(cv.poles[0], 0.0, 1e-15);
  EXPECT_NEAR(cv.poles[3 * 1 + 1] / 2, 1.0, 1e-15);
  EXPECT_NEAR(cv.poles[3 * 6 + 1] / 2, -1.0, 1e-15);
  EXPECT_NEAR(cv.poles[3 * 7], 14.0, 1e-15);
  // Inner poles 2..5 moved by the two linear blends, worked out here: the
  // first on the equally spaced polygon, the second on its result.
  std::vector<double> y(6), x(6);
  // After the start move y falls 1, 0.8, 0.6, 0.4, 0.2, 0 over poles 1 to 6; the end move adds -1
  // times the share of chord length, giving 0.6, 0.2, -0.2, -0.6 at poles 2 to 5.
  for (int j = 0; j < 6; ++j) x[j] = j + 1, y[j] = (5.0 - j) / 5.0;
  std::vector<double> cum(6, 0.0);
  for (int j = 1; j < 6; ++j) cum[j] = cum[j - 1] + std::hypot(x[j] - x[j - 1], y[j] - y[j - 1]);
  for (int j = 1; j < 5; ++j) {
    const double s = cum[j] / cum[5];
    EXPECT_NEAR(cv.poles[3 * (j + 1) + 1] / 2, y[j] + s * (-1.0 - y[5]), 1e-12) << j;
  }
}

TEST_F(TangentPoles, ThreePolesFailAndLeaveTheCurve) {
  // With three poles both ends share pole 1 as tangent pole, so no polygon is left to blend over.
  Curve cv(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0});
  const double np[3] = {1, 3, 0};
  BSrc rc = 0;
  BSmodcvtnpl(&cv.cv, 1, np, 0, nullptr, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(cv.poles[4], 1.0);
  BSdbginit();
}

TEST_F(TangentPoles, PolygonBlendsAndInPlace) {
  std::vector<double> p = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
  std::vector<double> out(15);
  const double np[3] = {2, 2, 0};
  BSrc rc = 0;
  BSmodshppts(5, p.data(), 2, np, out.data(), &rc);
  ASSERT_EQ(rc, 0);
  // Point 2 rises by 2 while the end points stay; points 1 and 3, halfway along their sides, rise
  // by 1.
  const double y[5] = {0, 1, 2, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(out[3 * i + 1], y[i], 1e-15);
  BSmodshppts(5, p.data(), 2, np, nullptr, &rc);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(p[3 * i + 1], y[i], 1e-15);
  std::vector<double> q = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  const double end[3] = {2, 4, 0};
  // Flag 0 moves the last point and holds the first; the null output writes into q.
  BSmodnplpts(3, q.data(), 0, end, nullptr, &rc);
  EXPECT_NEAR(q[4], 2.0, 1e-15);
  EXPECT_NEAR(q[7], 4.0, 1e-15);
}

// Fault mended: a polygon of no length was divided by: now -6, nothing
// written (and the curve's tangent-pole move -1, curve unchanged).
TEST_F(TangentPoles, PolygonOfNoLength) {
  std::vector<double> p(9, 1.0), out(9, -5.0);
  const double np[3] = {2, 2, 0};
  BSrc rc = 0;
  BSmodnplpts(3, p.data(), 1, np, out.data(), &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  for (double v : out) EXPECT_EQ(v, -5.0);
  // Poles 1 and 2 coincide, so the inner polygon has no length although the curve itself does.
  Curve cv(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 1, 1, 0, 3, 0, 0});
  BSmodcvtnpl(&cv.cv, 1, np, 0, nullptr, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(cv.poles[3], 1.0);
  BSdbginit();
}

}  // namespace
