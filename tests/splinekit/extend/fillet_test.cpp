// Fillet arcs between two curves: two lines in closed form, other pairs
// checked for a centre at the radius from both curves and tangency at both
// points; the lift onto curves seen along a view direction.
#include "tests/splinekit/extend/extend_fixture.h"

namespace {

class Fillet : public EvalTest {};

// Smallest distance of p from the curve, by dense sampling and a local
// refinement (independent of the library's nearest-point search).
double curve_distance(const TRVbsp_curve &cv, const std::array<double, 3> &p) {
  const double a = cv.knots[cv.order - 1], b = cv.knots[cv.num_poles];
  double best = 1e300, bu = a;
  for (int i = 0; i <= 4000; ++i) {
    const double u = a + (b - a) * i / 4000.0;
    const double d = dist3(point_of(cv, u), p);
    if (d < best) best = d, bu = u;
  }
  double lo = std::max(a, bu - (b - a) / 4000.0), hi = std::min(b, bu + (b - a) / 4000.0);
  for (int it = 0; it < 100; ++it) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (dist3(point_of(cv, m1), p) < dist3(point_of(cv, m2), p)) hi = m2;
    else lo = m1;
  }
  return std::min(best, dist3(point_of(cv, 0.5 * (lo + hi)), p));
}

void check_fillet(const TRVbsp_curve &c1, const TRVbsp_curve &c2, const OutCurve &f,
                  const double *centre, const double *fpar, double r) {
  const std::array<double, 3> q = {centre[0], centre[1], centre[2]};
  EXPECT_NEAR(curve_distance(c1, q), r, 1e-7);
  EXPECT_NEAR(curve_distance(c2, q), r, 1e-7);
  // The arc starts and ends at the tangent points, every point at r.
  EXPECT_LT(dist3(point_of(f.cv, f.start()), point_of(c1, fpar[0])), 1e-8);
  EXPECT_LT(dist3(point_of(f.cv, f.end()), point_of(c2, fpar[1])), 1e-8);
  for (int i = 0; i <= 20; ++i)
    EXPECT_NEAR(dist3(point_of(f.cv, f.start() + (f.end() - f.start()) * i / 20.0), q), r, 1e-9);
  // Tangency: the arc's and the curve's tangents are parallel.
  for (int end = 0; end < 2; ++end) {
    const auto ta = deriv_of(f.cv, end ? f.end() : f.start());
    const auto tc = deriv_of(end ? c2 : c1, fpar[end]);
    const double cr = ta[0] * tc[1] - ta[1] * tc[0];
    EXPECT_LT(std::fabs(cr) / (std::hypot(ta[0], ta[1]) * std::hypot(tc[0], tc[1])), 1e-6);
  }
}

TEST_F(Fillet, TwoLinesInClosedForm) {
  Curve l1(2, {0, 0, 1, 1}, {0, 0, 0, 10, 0, 0});
  Curve l2(2, {0, 0, 1, 1}, {0, 0, 0, 0, 10, 0});
  OutCurve f(7);
  double q[3], fpar[2];
  const double z1[3] = {5, 0, 0}, z2[3] = {0, 5, 0}, dir[3] = {2, 2, 0}, r = 1.5;
  BSrc rc = 0;
  ASSERT_TRUE(BSfillet(&rc, &l1.cv, &l2.cv, z1, z2, dir, &r, &f.cv, q, fpar)) << rc;
  EXPECT_NEAR(q[0], 1.5, 1e-12);
  EXPECT_NEAR(q[1], 1.5, 1e-12);
  EXPECT_NEAR(fpar[0], 0.15, 1e-12);
  EXPECT_NEAR(fpar[1], 0.15, 1e-12);
  check_fillet(l1.cv, l2.cv, f, q, fpar, r);
}

TEST_F(Fillet, LineAndArcArcAndArcCubicAndCubic) {
  Curve line(2, {0, 0, 1, 1}, {-3, 0.3, 0, 3, 0.3, 0});
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  Curve arc2(3, {0, 0, 0, 1, 1, 1}, {0.5, 0, 0, 0.5, 1, 0, 1.5, 1, 0}, {1, std::sqrt(0.5), 1});
  Curve cub1(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 0.5, 0, 2, -0.2, 0, 3, 0.3, 0});
  Curve cub2(4, {0, 0, 0, 0, 1, 1, 1, 1}, {1.5, -1, 0, 1.7, 0, 0, 1.4, 1, 0, 1.8, 2, 0});
  struct Case {
    const TRVbsp_curve *a, *b;
    double z1[3], z2[3], dir[3], r;
  } cases[] = {
      {&line.cv, &arc.cv, {1.3, 0.3, 0}, {0.9, 0.42, 0}, {1.2, 0.55, 0}, 0.2},
      {&arc.cv, &arc2.cv, {0.68, 0.73, 0}, {0.82, 0.73, 0}, {0.75, 1.0, 0}, 0.1},
      {&cub1.cv, &cub2.cv, {1.2, 0.2, 0}, {1.55, -0.2, 0}, {1.3, -0.5, 0}, 0.15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(&c - cases);
    OutCurve f(7);
    double q[3], fpar[2];
    BSrc rc = 0;
    ASSERT_TRUE(BSfillet(&rc, c.a, c.b, c.z1, c.z2, c.dir, &c.r, &f.cv, q, fpar))
        << rc << " " << (BSerrcount > 0 ? log_name(0) : "");
    check_fillet(*c.a, *c.b, f, q, fpar, c.r);
    // The centre lies on the side of the direction point.
    EXPECT_LT(dist3({q[0], q[1], q[2]}, {c.dir[0], c.dir[1], c.dir[2]}), 1.0);
  }
}

// Fault mended: a radius at or below 0 went on to derive the tolerance table
// from a basis that is not positive: now -2.
TEST_F(Fillet, RadiusNotPositiveRefused) {
  Curve l1(2, {0, 0, 1, 1}, {0, 0, 0, 10, 0, 0});
  Curve l2(2, {0, 0, 1, 1}, {0, 0, 0, 0, 10, 0});
  OutCurve f(7);
  double q[3], fpar[2];
  const double z1[3] = {5, 0, 0}, z2[3] = {0, 5, 0}, dir[3] = {2, 2, 0};
  for (double r : {0.0, -1.0, std::nan("")}) {
    BSrc rc = 0;
    EXPECT_FALSE(BSfillet(&rc, &l1.cv, &l2.cv, z1, z2, dir, &r, &f.cv, q, fpar));
    EXPECT_EQ(rc, BSINARG);
  }
  BSdbginit();
}

// Fault mended: the small-radius path re-derived the whole table from the
// basis at exit; now every slot is back as it was (the fixture checks all).
TEST_F(Fillet, TinyRadiusRestoresTheTable) {
  BSparameters[BSTOLARCLEN] = 0.002;  // a slot the derivation does not set
  BSparameters[BSTOLDIST] = 2e-6;     // one it does, off its derived value
  Curve line(2, {0, 0, 1, 1}, {-3, 0.3, 0, 3, 0.3, 0});
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  OutCurve f(7);
  double q[3], fpar[2];
  const double z1[3] = {1.3, 0.3, 0}, z2[3] = {0.9, 0.42, 0}, dir[3] = {1.2, 0.55, 0}, r = 1e-9;
  BSrc rc = 0;
  BSfillet(&rc, &line.cv, &arc.cv, z1, z2, dir, &r, &f.cv, q, fpar);
  EXPECT_EQ(BSparameters[BSTOLARCLEN], 0.002);
  EXPECT_EQ(BSparameters[BSTOLDIST], 2e-6);
  BSparameters[BSTOLARCLEN] = 0.001;
  BSparameters[BSTOLDIST] = 1e-6;
  BSdbginit();
}

// Fault mended: planar curves in parallel planes apart gave an arc that
// missed the second curve: now -1.
TEST_F(Fillet, ParallelPlanesApartRefused) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  Curve cub(4, {0, 0, 0, 0, 1, 1, 1, 1}, {1.5, -1, 0.5, 1.7, 0, 0.5, 1.4, 1, 0.5, 1.8, 2, 0.5});
  OutCurve f(7);
  double q[3], fpar[2];
  const double z1[3] = {0.9, 0.45, 0}, z2[3] = {1.6, 0.5, 0.5}, dir[3] = {1.3, 0.4, 0}, r = 0.1;
  BSrc rc = 0;
  EXPECT_FALSE(BSfillet(&rc, &arc.cv, &cub.cv, z1, z2, dir, &r, &f.cv, q, fpar));
  EXPECT_EQ(rc, BSNOSOLUTION);
  BSdbginit();
}

TEST_F(Fillet, RobustnessTable) {
  Curve l1(2, {0, 0, 1, 1}, {0, 0, 0, 10, 0, 0});
  Curve l2(2, {0, 0, 1, 1}, {0, 0, 0, 0, 10, 0});
  Curve par(2, {0, 0, 1, 1}, {0, 1, 0, 10, 1, 0});
  Curve skew(2, {0, 0, 1, 1}, {0, 0, 1, 0, 10, 1});
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  Curve point(3, {0, 0, 0, 1, 1, 1}, {1, 1, 0, 1, 1, 0, 1, 1, 0});
  Curve space(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 1});
  struct Case {
    const char *what;
    const TRVbsp_curve *a, *b;
    double z1[3], z2[3], dir[3], r;
    BSrc want;
  } cases[] = {
      {"parallel lines", &l1.cv, &par.cv, {5, 0, 0}, {5, 1, 0}, {5, 0.5, 0}, 0.2, BSNOSOLUTION},
      {"skew lines", &l1.cv, &skew.cv, {5, 0, 0}, {0, 5, 1}, {2, 2, 0}, 0.2, BSNOSOLUTION},
      {"radius too large", &l1.cv, &l2.cv, {5, 0, 0}, {0, 5, 0}, {2, 2, 0}, 20.0, BSNOSOLUTION},
      {"direction point on a line", &l1.cv, &l2.cv, {5, 0, 0}, {0, 5, 0}, {3, 0, 0}, 1.0, BSINARG},
      {"direction point on the arc", &l1.cv, &arc.cv, {5, 0, 0}, {0.8, 0.6, 0},
       {0.6, 0.8, 0}, 0.1, BSINARG},
      {"point curve", &point.cv, &l1.cv, {1, 1, 0}, {5, 0, 0}, {2, 2, 0}, 0.1, BSNOSOLUTION},
      {"curve in space", &space.cv, &l1.cv, {1, 1, 0}, {5, 0, 0}, {2, 2, 0}, 0.1, BSNOSOLUTION},
  };
  for (const Case &c : cases) {
    OutCurve f(7);
    double q[3], fpar[2];
    BSrc rc = 0;
    EXPECT_FALSE(BSfillet(&rc, c.a, c.b, c.z1, c.z2, c.dir, &c.r, &f.cv, q, fpar)) << c.what;
    EXPECT_EQ(rc, c.want) << c.what;
  }
  BSdbginit();
}

TEST_F(Fillet, TangentPointsOppositeThroughTheCentre) {
  // Two arcs of unit circles about (-2, 0) and (2, 0): the fillet of radius 1
  // touches them at (-1, 0) and (1, 0), opposite through its centre.
  const double h = std::sqrt(0.75);
  Curve c1(3, {0, 0, 0, 1, 1, 1}, {-1.5, -h, 0, 0, 0, 0, -1.5, h, 0}, {1, 0.5, 1});
  Curve c2(3, {0, 0, 0, 1, 1, 1}, {1.5, -h, 0, 0, 0, 0, 1.5, h, 0}, {1, 0.5, 1});
  OutCurve f(7);
  double q[3], fpar[2];
  const double z1[3] = {-1, 0, 0}, z2[3] = {1, 0, 0}, dir[3] = {0, 0.3, 0}, r = 1.0;
  BSrc rc = 0;
  EXPECT_FALSE(BSfillet(&rc, &c1.cv, &c2.cv, z1, z2, dir, &r, &f.cv, q, fpar));
  EXPECT_EQ(rc, BSDEGENERATE);
  BSdbginit();
}

// Fault mended: without a perpendicular foot the start value was left
// undefined; now the nearest point's parameter is taken.
TEST_F(Fillet, GoodStartWithoutAFoot) {
  Curve l1(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  Curve l2(2, {0, 0, 1, 1}, {0, 0, 0, 0, 1, 0});
  const double z1[3] = {2, 1, 0}, z2[3] = {-1, -3, 0}, dir[3] = {0.5, 0.5, 0}, r = 0.1;
  const int steps = 0;
  double x[2] = {-5, -5};
  BSrc rc = 0;
  ASSERT_TRUE(BSgoodstart(&rc, &steps, &l1.cv, &l2.cv, z1, z2, dir, &r, x)) << rc;
  EXPECT_NEAR(x[0], 1.0, 1e-9);
  EXPECT_NEAR(x[1], 0.0, 1e-9);
  BSdbginit();
}

class Fillet3d : public EvalTest {};

TEST_F(Fillet3d, CoplanarCurvesSeenAlongTheirNormalGiveTheArc) {
  Curve l1(2, {0, 0, 1, 1}, {0, 0, 0, 10, 0, 0});
  Curve l2(2, {0, 0, 1, 1}, {0, 0, 0, 0, 10, 0});
  const double z1[3] = {5, 0, 0}, z2[3] = {0, 5, 0}, dir[3] = {2, 2, 0}, r = 1.5;
  const double view[3] = {0, 0, 3};
  OutCurve f3(7), f2(7);
  BSrc rc = 0;
  BSfillet3d(&l1.cv, &l2.cv, r, z1, z2, dir, view, &f3.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(f3.cv.num_poles, 5);
  double q[3], fpar[2];
  ASSERT_TRUE(BSfillet(&rc, &l1.cv, &l2.cv, z1, z2, dir, &r, &f2.cv, q, fpar));
  for (int i = 0; i <= 20; ++i) {
    const double u = f3.start() + (f3.end() - f3.start()) * i / 20.0;
    EXPECT_NEAR(dist3(point_of(f3.cv, u), {q[0], q[1], q[2]}), r, 1e-9);
  }
}

TEST_F(Fillet3d, SpaceCurvesLiftOntoTheirTangentLines) {
  Curve l1(2, {0, 0, 1, 1}, {0, 0, 0, 10, 0, 5});
  Curve l2(2, {0, 0, 1, 1}, {0, 0, 0, 0, 10, -3});
  const double z1[3] = {5, 0, 2.5}, z2[3] = {0, 5, -1.5}, dir[3] = {2, 2, 0};
  const double view[3] = {0, 0, 1};
  OutCurve f(7);
  BSrc rc = 0;
  BSfillet3d(&l1.cv, &l2.cv, 1.0, z1, z2, dir, view, &f.cv, &rc);
  ASSERT_EQ(rc, 0);
  // Seen along the view direction the 5-pole blend is the planar fillet:
  // centre (1, 1), radius 1.
  const int n = f.cv.num_poles;
  ASSERT_EQ(n, 5);
  for (int i = 0; i <= 20; ++i) {
    const auto p = point_of(f.cv, f.start() + (f.end() - f.start()) * i / 20.0);
    EXPECT_NEAR(std::hypot(p[0] - 1.0, p[1] - 1.0), 1.0, 1e-9);
  }
  // The first two poles lie on the first line, the last two on the second.
  for (int k : {0, 1}) {
    const double *p = &f.poles[3 * k];
    EXPECT_NEAR(p[1] / f.weights[k], 0.0, 1e-9);
    EXPECT_NEAR(p[2] / f.weights[k], 0.5 * p[0] / f.weights[k], 1e-9);
  }
  for (int k : {n - 1, n - 2}) {
    const double *p = &f.poles[3 * k];
    EXPECT_NEAR(p[0] / f.weights[k], 0.0, 1e-9);
    EXPECT_NEAR(p[2] / f.weights[k], -0.3 * p[1] / f.weights[k], 1e-9);
  }
}

TEST_F(Fillet3d, TangentAlongTheViewDirection) {
  Curve l1(2, {0, 0, 1, 1}, {0, 0, 0, 10, 0, 0});
  Curve l2(2, {0, 0, 1, 1}, {0, 0, 0, 0, 10, 0});
  const double z1[3] = {5, 0, 0}, z2[3] = {0, 5, 0}, dir[3] = {2, 2, 0};
  const double view[3] = {1, 0, 0};  // along the first line
  OutCurve f(7);
  BSrc rc = 0;
  BSfillet3d(&l1.cv, &l2.cv, 1.0, z1, z2, dir, view, &f.cv, &rc);
  EXPECT_NE(rc, 0);
  const double zero[3] = {0, 0, 0};
  BSfillet3d(&l1.cv, &l2.cv, 1.0, z1, z2, dir, zero, &f.cv, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  BSdbginit();
}

}  // namespace
