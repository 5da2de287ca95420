// Turning points, straightness and chains of curves.
#include <algorithm>

#include "construct_fixture.h"

namespace {

// Cubic Bezier along x (y = z = 0) with the given x coordinates of its poles.
Curve straight_cubic(const std::vector<double> &x) {
  std::vector<double> p;
  for (double v : x) p.insert(p.end(), {v, 0.0, 0.0});
  return Curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, p);
}

Curve segment(const std::vector<double> &a, const std::vector<double> &b) {
  std::vector<double> p = a;
  p.insert(p.end(), b.begin(), b.end());
  return Curve(2, {0, 0, 1, 1}, p);
}

}  // namespace

TEST_F(ConstructTest, TurningPointOfAParabolaIsItsVertex) {
  Curve par(3, {0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
  const double axis[3] = {0, 1, 0};
  double t = -1, pt[3];
  BSrc rc = 7;
  BSfndcvturn(&par.cv, axis, 0.2, &t, pt, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(t, 0.5, 1e-7);
  EXPECT_NEAR(pt[0], 0.0, 1e-7);
  EXPECT_NEAR(pt[1], 0.0, 1e-12);
}

TEST_F(ConstructTest, AllTurningPointsFollowThePolygon) {
  BSrc rc = 7;
  int num = -1;
  TRVpoint pts[4];
  double pars[4];
  // A polygon that never turns back.
  Curve mono(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 3, 0});
  BSfndcvtrns(&mono.cv, &num, pts, pars, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(num, 0);
  // A rational curve whose polygon turns back at poles 1 and 2: at each
  // turning point the tangent is perpendicular to the leg arriving there.
  const std::vector<double> cart = {0, 0, 0, 4, 0, 0, 0, 1, 0, 2, 1, 0};
  Curve turn(4, {0, 0, 0, 0, 1, 1, 1, 1}, cart, {1, 1.2, 0.9, 1});
  BSfndcvtrns(&turn.cv, &num, pts, pars, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(num, 2);
  EXPECT_LT(pars[0], pars[1]);
  for (int i = 0; i < 2; ++i) {
    double e[2][3];
    BScveval(&turn.cv, pars[i], 1, e, &rc);
    const double leg[2] = {cart[3 * (i + 1)] - cart[3 * i], cart[3 * (i + 1) + 1] - cart[3 * i + 1]};
    const double speed = std::hypot(e[1][0], e[1][1]);
    EXPECT_NEAR((e[1][0] * leg[0] + e[1][1] * leg[1]) / speed, 0.0, 1e-6);
    EXPECT_NEAR(pts[i][0], e[0][0], 1e-12);
    EXPECT_NEAR(pts[i][1], e[0][1], 1e-12);
  }
}

TEST_F(ConstructTest, PiecesOfAStraightCurveBetweenReversals) {
  BSrc rc = 7;
  int pieces = -1, over = -1;
  TRVpoint pts[10];
  double pars[10], over0[10], over1[10];
  // Forward and back: x(t) = 4 t (1 - t), turning at t = 0.5.
  Curve back(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 2, 0, 0, 0, 0, 0});
  BSfndturovr(&back.cv, &pieces, pts, pars, &over, over0, over1, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(pieces, 2);
  EXPECT_EQ(over, 0);
  EXPECT_EQ(pars[0], 0.0);
  EXPECT_NEAR(pars[1], 0.5, 1e-9);
  EXPECT_NEAR(pars[2], 0.5, 1e-9);
  EXPECT_EQ(pars[3], 1.0);
  EXPECT_NEAR(pts[1][0], 1.0, 1e-12);
  EXPECT_EQ(pts[3][0], 0.0);
  // Order-many coincident poles at the turn: the first piece ends at the
  // stationary stretch's first node and the second starts at its last.
  Curve still(3, {0, 0, 0, 1, 2, 3, 3, 3},
              {0, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0, 0});
  BSfndturovr(&still.cv, &pieces, pts, pars, &over, over0, over1, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(pieces, 2);
  ASSERT_EQ(over, 1);
  EXPECT_DOUBLE_EQ(over0[0], 0.5);
  EXPECT_DOUBLE_EQ(over0[1], 2.5);
  EXPECT_DOUBLE_EQ(over1[0], 2.5);
  EXPECT_DOUBLE_EQ(over1[1], 2.5);
  EXPECT_DOUBLE_EQ(pars[1], 0.5);
  EXPECT_DOUBLE_EQ(pars[2], 2.5);
  EXPECT_DOUBLE_EQ(pars[3], 3.0);
  // No reversal: no pieces.
  Curve fwd = straight_cubic({0, 1, 2, 3});
  BSfndturovr(&fwd.cv, &pieces, pts, pars, &over, over0, over1, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(pieces, 0);
}

TEST_F(ConstructTest, StraightnessAndTheCoveredSegment) {
  BSrc rc = 7;
  TRVshort is_line = -1;
  double s[3] = {9, 9, 9}, e[3] = {9, 9, 9};
  struct Case {
    std::vector<double> x;
    double start, end;
  };
  // Ends that are the extremes, either way round: start is P0.
  for (const Case &c : {Case{{0, 1, 2, 3}, 0, 3}, Case{{3, 2, 1, 0}, 3, 0},
                        Case{{0, 0, 3, 3}, 0, 3}}) {
    Curve cv = straight_cubic(c.x);
    BStstcvfln(&cv.cv, &is_line, s, e, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(is_line, 1);
    EXPECT_EQ(s[0], c.start);
    EXPECT_EQ(e[0], c.end);
  }
  // Poles overshooting both ends: the turning points bound the segment.
  Curve over = straight_cubic({1, 5, -4, 0});
  BStstcvfln(&over.cv, &is_line, s, e, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(is_line, 1);
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i <= 20000; ++i) {
    const double x = point_at(over.cv, i / 20000.0)[0];
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  EXPECT_NEAR(std::min(s[0], e[0]), lo, 1e-7);
  EXPECT_NEAR(std::max(s[0], e[0]), hi, 1e-7);
  // The same poles with weights: the ends are still the extremes of the curve.
  std::vector<double> rp;
  for (double v : {1.0, 5.0, -4.0, 0.0}) rp.insert(rp.end(), {v, 2 * v, -v});
  Curve rat(4, {0, 0, 0, 0, 1, 1, 1, 1}, rp, {1, 0.6, 1.7, 1});
  BStstcvfln(&rat.cv, &is_line, s, e, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(is_line, 1);
  lo = 1e9;
  hi = -1e9;
  for (int i = 0; i <= 20000; ++i) {
    const double x = point_at(rat.cv, i / 20000.0)[0];
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  EXPECT_NEAR(std::min(s[0], e[0]), lo, 1e-7);
  EXPECT_NEAR(std::max(s[0], e[0]), hi, 1e-7);
  EXPECT_NEAR(s[1], 2 * s[0], 1e-12);
  // An order-2 polyline running back and forth: its extreme poles, in the
  // direction it leaves its first pole.
  Curve poly(2, {0, 0, 0.3, 0.6, 1, 1}, {1, 1, 0, 3, 3, 0, -2, -2, 0, 0, 0, 0});
  BStstcvfln(&poly.cv, &is_line, s, e, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(is_line, 1);
  EXPECT_EQ(s[0], -2.0);
  EXPECT_EQ(e[0], 3.0);
  // All poles in one point; a planar arc.
  Curve dot = straight_cubic({2, 2, 2, 2});
  BStstcvfln(&dot.cv, &is_line, s, e, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(is_line, 2);
  Curve arc(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, std::sqrt(0.5), 1});
  BStstcvfln(&arc.cv, &is_line, s, e, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(is_line, 0);
}

TEST_F(ConstructTest, FailedTurningPointSearchFallsBackToTheExtremePole) {
  // With a zero residual tolerance the Newton search never converges; both
  // ends are then the extreme poles instead of values left unwritten.
  Curve over = straight_cubic({1, 5, -4, 0});
  BSrc rc = 7;
  TRVshort is_line = -1;
  double s[3] = {99, 99, 99}, e[3] = {99, 99, 99};
  {
    const double saved = BSparameters[BSTOLORTHOVEC];
    BSparameters[BSTOLORTHOVEC] = 0.0;
    BStstcvfln(&over.cv, &is_line, s, e, &rc);
    BSparameters[BSTOLORTHOVEC] = saved;
  }
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(is_line, 1);
  const double lo = std::min(s[0], e[0]), hi = std::max(s[0], e[0]);
  EXPECT_GE(hi, 1.0);
  EXPECT_LE(lo, 0.0);
  EXPECT_LE(hi, 5.0);
  EXPECT_GE(lo, -4.0);
  EXPECT_EQ(s[1], 0.0);
  EXPECT_EQ(e[2], 0.0);
}

TEST_F(ConstructTest, ChainOfCurvesInOrder) {
  // Three segments given out of order, the middle one drawn backwards.
  Curve a = segment({0, 0, 0}, {1, 0, 0});
  Curve b = segment({2, 1, 0}, {3, 1, 0});
  Curve c = segment({2, 1, 0}, {1, 0, 0});
  TRVbsp_curve *cvs[3] = {&a.cv, &b.cv, &c.cv};
  int ogr[9];
  int numpts = -1;
  TRVpoint pts[3];
  BSrc rc = 7;
  BStstcvcnct(3, cvs, TRUE, ogr, &numpts, pts, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::vector<int>(ogr, ogr + 9), (std::vector<int>{0, 0, 0, 2, 0, 1, 1, 1, 0}));
  EXPECT_EQ(numpts, 0);
  // Ends that miss by 3e-5 join in the fourth pass, with a gap.
  Curve d = segment({1 + 3e-5, 0, 0}, {2, 0, 0});
  TRVbsp_curve *two[2] = {&d.cv, &a.cv};
  BStstcvcnct(2, two, FALSE, ogr, &numpts, pts, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::vector<int>(ogr, ogr + 6), (std::vector<int>{1, 1, 0, 0, 0, 0}));
  ASSERT_EQ(numpts, 1);
  EXPECT_NEAR(pts[0][0], 1 + 1.5e-5, 1e-15);
  // A closed loop: closed with or without the test; an open chain with it.
  Curve l1 = segment({0, 0, 0}, {1, 0, 0}), l2 = segment({1, 0, 0}, {0, 1, 0}),
        l3 = segment({0, 1, 0}, {0, 0, 0});
  TRVbsp_curve *loop[3] = {&l1.cv, &l2.cv, &l3.cv};
  for (TRVboolean check : {TRUE, FALSE}) {
    BStstcvcnct(3, loop, check, ogr, &numpts, pts, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ogr[7], 0);
  }
  BStstcvcnct(3, cvs, TRUE, ogr, &numpts, pts, &rc);
  EXPECT_EQ(ogr[7], 1);
  // A curve far from every other end stays out: no chain.
  Curve far = segment({1e5, 1e5, 0}, {2e5, 1e5, 0});
  TRVbsp_curve *apart[2] = {&a.cv, &far.cv};
  BStstcvcnct(2, apart, FALSE, ogr, &numpts, pts, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  ASSERT_GE(BSerrcount, 1);
  EXPECT_EQ(log_name(static_cast<int>(BSerrcount) - 1), "BStstcvcnct");
}
