// Arc length against closed forms: circles and arcs (r theta), the cusp Bezier
// curve (2 sqrt 2 - 1), ellipse perimeters (arithmetic-geometric mean), lines,
// and the parameter rules of open and closed curves.
#include "splinekit/internal/kernel.h"
#include "construct_fixture.h"

namespace {

// Perimeter of the ellipse with semi-axes a >= b by the arithmetic-geometric mean.
double ellipse_perimeter(double a, double b) {
  double an = a, bn = b, s = 0.5 * (a * a - b * b);
  for (int k = 1; k < 10; ++k) {
    const double c = 0.5 * (an - bn);
    const double g = std::sqrt(an * bn);
    an = 0.5 * (an + bn);
    bn = g;
    s += std::ldexp(c * c, k - 1);
  }
  return 2 * kPi / an * (a * a - s);
}

double length(TRVbsp_curve &cv, double s, double e, double dir = -1, BSrc *out_rc = nullptr) {
  BSrc rc = 99;
  TRVboolean st = 9;
  double arc = -1;
  const double res = BSarclen(&rc, &st, &cv, &s, &e, &dir, &arc);
  if (out_rc) *out_rc = rc;
  else EXPECT_EQ(rc, 0);
  EXPECT_EQ(st, rc == 0 ? 1 : 0);
  if (rc == 0) {
    EXPECT_EQ(res, arc);
  }
  return res;
}

}  // namespace

TEST_F(ConstructTest, CirclesAndArcsMeasureRadiusTimesAngle) {
  splinekit::ScopedParameter tol(BSTOLARCLEN, 1e-12);
  const double o[3] = {1, -2, 0.5}, n[3] = {0.3, -0.4, 0.866};
  for (double r : {0.01, 1.0, 250.0}) {
    Buffer c;
    BSrc rc = 0;
    ASSERT_TRUE(BSprepcirc(&rc, o, &r, n, &c.cv, nullptr, nullptr));
    c.cv.phy_closed = 0;
    EXPECT_NEAR(length(c.cv, 0, 1), 2 * kPi * r, 1e-11 * r);
    for (double deg : {1.0, 45.0, 120.0, 200.0, 359.0}) {
      const double th = deg * kPi / 180;
      const double b0[3] = {r, 0, 0}, z[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
      const double e[3] = {r * std::cos(th), r * std::sin(th), 0};
      Buffer a;
      ASSERT_TRUE(BSprepcarc(&rc, b0, zero, e, z, &a.cv, c.poles.data(), nullptr));
      // An arc whose sagitta is below dist_tol counts as straight: its chord.
      const double expect =
          r * (1 - std::cos(th / 2)) < 1e-6 ? 2 * r * std::sin(th / 2) : r * th;
      EXPECT_NEAR(length(a.cv, 0, 1), expect, 1e-11 * std::max(1.0, r)) << deg;
      EXPECT_NEAR(length(a.cv, 1, 0), expect, 1e-11 * std::max(1.0, r)) << deg;
    }
  }
}

TEST_F(ConstructTest, QuarterCircleAtTheDefaultAccuracy) {
  const double w = std::cos(kPi / 4);
  Curve q(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, w, 1});
  EXPECT_NEAR(length(q.cv, 0, 1), kPi / 2, 1e-3);
  double arc = 0;
  BSrc rc = 0;
  BSarclg4ds(&q.cv, 1e-10, &arc, &rc);
  EXPECT_NEAR(arc, kPi / 2, 1e-10);
  BSarclg4ds(&q.cv, 0.0, &arc, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(log_name(BSerrcount - 1), "BSarclgd4d");
}

TEST_F(ConstructTest, CuspBezierMeasuresTwoRootTwoMinusOne) {
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  const double expect = 2 * std::sqrt(2.0) - 1;
  EXPECT_NEAR(length(c.cv, 0, 1), expect, 1e-3);
  splinekit::ScopedParameter tol(BSTOLARCLEN, 1e-12);
  EXPECT_NEAR(length(c.cv, 0, 1), expect, 1e-11);
}

TEST_F(ConstructTest, EllipsePerimetersMatchTheAgm) {
  splinekit::ScopedParameter tol(BSTOLARCLEN, 1e-13);
  for (double ratio : {1.0, 1.5, 2.0, 4.0, 10.0, 20.0}) {
    const double a = 1.0, b = 1.0 / ratio;
    Buffer c;
    const double r = 1.0, o[3] = {0, 0, 0};
    BSrc rc = 0;
    ASSERT_TRUE(BScirrdcr(&rc, &r, o, &c.cv));
    // An affine image of the rational circle is the rational ellipse.
    for (int i = 0; i < 7; ++i) c.poles[3 * i + 1] *= b;
    c.cv.phy_closed = 0;
    EXPECT_NEAR(length(c.cv, 0, 1), ellipse_perimeter(a, b), 1e-12) << ratio;
  }
}

TEST_F(ConstructTest, LinesAndDegenerateCurves) {
  // Collinear poles with the middle one beyond the end: the chord.
  Curve l(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 5, 0, 0, 2, 0, 0});
  EXPECT_NEAR(length(l.cv, 0, 1), 2.0, 1e-15);
  Curve p(3, {0, 0, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(length(p.cv, 0, 1), 0.0);
  Curve s(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  EXPECT_EQ(length(s.cv, 0.3, 0.3 + 1e-9), 0.0);
}

TEST_F(ConstructTest, ClosedCurveDirections) {
  splinekit::ScopedParameter tol(BSTOLARCLEN, 1e-12);
  Buffer c;
  const double r = 1.0, o[3] = {0, 0, 0};
  BSrc rc = 0;
  ASSERT_TRUE(BScirrdcr(&rc, &r, o, &c.cv));
  const double whole = length(c.cv, 0, 1);
  EXPECT_NEAR(whole, 2 * kPi, 1e-11);
  const double inside = length(c.cv, 0.2, 0.6, 0.4);
  const double outside = length(c.cv, 0.6, 0.2, 0.1);
  EXPECT_NEAR(length(c.cv, 0.2, 0.6, 0.8), outside, 1e-12);
  EXPECT_NEAR(inside + outside, whole, 1e-11);
  EXPECT_GT(inside, 0.1);
  EXPECT_NEAR(length(c.cv, 0.2, 0.2, 0.5), whole, 1e-11);
  EXPECT_EQ(length(c.cv, 0.2, 0.2, 0.2), 0.0);
  EXPECT_EQ(c.cv.phy_closed, 1);
}

TEST_F(ConstructTest, MultiSpanCubicAgainstDenseSampling) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> pts;
  for (int i = 0; i < 12; ++i)
    for (double x : {static_cast<double>(i), u(gen), u(gen)}) pts.push_back(x);
  std::vector<double> knots = {0, 0, 0, 0};
  for (int i = 1; i < 9; ++i) knots.push_back(i * 0.1 + 0.03 * u(gen));
  knots.insert(knots.end(), {1, 1, 1, 1});
  Curve c(4, knots, pts);
  splinekit::ScopedParameter tol(BSTOLARCLEN, 1e-12);
  // Composite Gauss-Legendre on a fine grid of the evaluated derivative.
  auto speed = [&](double t) {
    double e[2][3];
    BSrc rc = 0;
    BScveval(&c.cv, t, 1, e, &rc);
    return std::hypot(e[1][0], e[1][1], e[1][2]);
  };
  for (auto [s, e] : {std::pair{0.0, 1.0}, std::pair{0.17, 0.83}, std::pair{0.5, 0.55}}) {
    double ref = 0;
    const int m = 20000;
    const double g = 0.5773502691896257645;
    for (int i = 0; i < m; ++i) {
      const double a = s + (e - s) * i / m, b = s + (e - s) * (i + 1) / m;
      const double mid = 0.5 * (a + b), h = 0.5 * (b - a);
      ref += h * (speed(mid - g * h) + speed(mid + g * h));
    }
    EXPECT_NEAR(length(c.cv, s, e), ref, 1e-9 * ref) << s << " " << e;
  }
}

TEST_F(ConstructTest, SimpsonMeasureAgreesWithinTheAccuracyAsked) {
  const double w = std::cos(kPi / 4);
  Curve q(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, w, 1});
  Curve cusp(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  Curve poly(2, {0, 0, 0.5, 1, 1}, {0, 0, 0, 2, 0, 0, 2, 2, 0});
  struct Case {
    TRVbsp_curve *cv;
    double s, e, expect;
  };
  const Case cases[] = {
      {&q.cv, 0, 1, kPi / 2},
      {&cusp.cv, 0, 1, 2 * std::sqrt(2.0) - 1},
      {&poly.cv, 0, 1, 4},
      {&poly.cv, 0.25, 0.75, 2},
      {&poly.cv, 0.3, 0.3 + 1e-8, 0},
  };
  for (double tol : {1e-3, 1e-6, 1e-9}) {
    splinekit::ScopedParameter p(BSTOLARCLEN, tol);
    for (const auto &c : cases) {
      // At the cusp the speed has a kink that the Simpson estimates see only
      // on both sides: it is held to the default accuracy alone.
      if (c.cv == &cusp.cv && tol < 1e-3) continue;
      double arc = -1;
      BSrc rc = 99;
      EXPECT_TRUE(BSarclength(&rc, c.cv, &c.e, &c.s, &arc));
      EXPECT_EQ(rc, 0);
      EXPECT_NEAR(arc, c.expect, tol) << tol << " " << c.expect;
    }
  }
  // Against the Gauss-Legendre measure on the ellipse of axis ratio 4.
  Buffer e;
  const double r = 1.0, o[3] = {0, 0, 0};
  BSrc rc = 0;
  ASSERT_TRUE(BScirrdcr(&rc, &r, o, &e.cv));
  for (int i = 0; i < 7; ++i) e.poles[3 * i + 1] *= 0.25;
  e.cv.phy_closed = 0;
  for (double tol : {1e-4, 1e-7, 1e-9}) {
    splinekit::ScopedParameter p(BSTOLARCLEN, tol);
    double arc = -1;
    const double a = 0.1, b = 0.9;
    ASSERT_TRUE(BSarclength(&rc, &e.cv, &a, &b, &arc));
    splinekit::ScopedParameter fine(BSTOLARCLEN, 1e-13);
    EXPECT_NEAR(arc, length(e.cv, a, b), tol) << tol;
  }
  {
    splinekit::ScopedParameter p(BSTOLARCLEN, 1e-9);
    double arc = -1;
    const double a = 0, b = 1;
    ASSERT_TRUE(BSarclength(&rc, &e.cv, &a, &b, &arc));
    EXPECT_NEAR(arc, ellipse_perimeter(1.0, 0.25), 1e-9);
  }
}

// A cubic span continued far beyond a distant pole: its length is about
// 4.08e17, far too large for an absolute accuracy of 1e-3 in double
// arithmetic. On a short parameter range the running tolerance settles it in
// a few steps; on a long one the Simpson subdivision halved every interval
// down to basis_tol (1.7 s at 1e5, 48 s at 1.8e5, for ever beyond) and now
// fails with BSARCLENNOCONV within its work limit.
TEST_F(ConstructTest, SimpsonMeasureOutOfReachFailsWithinItsWorkLimit) {
  const std::vector<double> poles = {-1.0513768332037699e+17, 3.8951364363074298e+17, 5.8761473609581336e+16,
                                     -152004811540.8345, -260943333144.77606, 12666767628.886261,
                                     409148.82068965514, -167627.53448275849, -184095.25172413798,
                                     0.33370865587614357, 0.89619985925404644, 0.45552427867698808};
  struct Row {
    double range;
    BSrc rc;
  } rows[] = {{1.0, 0}, {1e3, 0}, {1e5, BSARCLENNOCONV}, {179999.82, BSARCLENNOCONV}, {1e12, BSARCLENNOCONV}};
  for (const Row &r : rows) {
    Curve far(4, {-r.range, -r.range, -r.range, -r.range, 0.18, 0.18, 0.18, 0.18}, poles);
    double s = 0.0, e = -r.range, arc = -1.0;
    BSrc rc = 99;
    const TRVboolean ok = BSarclength(&rc, &far.cv, &s, &e, &arc);
    EXPECT_EQ(rc, r.rc) << r.range;
    EXPECT_EQ(ok, r.rc == 0 ? TRUE : FALSE) << r.range;
    if (r.rc == 0) EXPECT_NEAR(arc, 4.077e17, 1e-2 * 4.077e17) << r.range;
    BSdbginit();
  }
  // A direct call of the step opens a work limit of its own.
  Curve far(4, {-1e5, -1e5, -1e5, -1e5, 0.18, 0.18, 0.18, 0.18}, poles);
  double ev[2][3];
  BSrc rc = 0;
  auto speed_at = [&](double t) {
    BScveval(&far.cv, t, 1, ev, &rc);
    return std::sqrt(ev[1][0] * ev[1][0] + ev[1][1] * ev[1][1] + ev[1][2] * ev[1][2]);
  };
  const double x = -1e5, z = 0.18, y = 0.5 * (x + z);
  const double fx = speed_at(x), fy = speed_at(y), fz = speed_at(z);
  double adiff = 0.0, scaled = 1e-3 * 180.0 / (z - x), running = scaled, arc = -1.0;
  int round_off = -1;
  TRVboolean status = 1;
  BSnquad(&rc, &status, &far.cv, x, y, z, fx, fy, fz, fx + 4 * fy + fz, &adiff, &scaled, &running,
          &round_off, &arc);
  EXPECT_EQ(rc, BSARCLENNOCONV);
  EXPECT_EQ(status, 0);
  BSdbginit();
}
