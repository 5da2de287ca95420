// Arc angles and parameters: the documented values, a round trip through the
// arcs that BSprepcarc builds, ellipse angles, the arc shape of three poles and
// the circle through three points.
#include "construct_fixture.h"

TEST_F(ConstructTest, AngleToParameterDocumentedValues) {
  struct Case {
    double sweep, angle, par;
  };
  // Angles run counterclockwise from the arc's start whatever the sign of the sweep: for the sweep
  // -pi/2, the angle 1.75 pi lies pi/4 clockwise, halfway, hence 0.5. An angle past the end, such
  // as 2 on a quarter turn, is held at parameter 1.
  const Case cases[] = {
      {kPi / 2, kPi / 4, 0.5},      {kPi / 2, 0, 0},          {kPi / 2, kPi / 2, 1},
      {kPi / 2, 2, 1},              {1.5 * kPi, kPi / 2, 1.0 / 3}, {1.5 * kPi, kPi, 2.0 / 3},
      {-kPi / 2, 1.75 * kPi, 0.5},
  };
  for (const auto &c : cases) {
    // Starting values that no correct answer has, so an output left unwritten fails the checks.
    double u = -1;
    BSrc rc = 99;
    BSangarctou(c.sweep, c.angle, &u, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(u, c.par, 1e-14) << c.sweep << " " << c.angle;
  }
  double u = -1;
  BSrc rc = 0;
  // A sweep this close to zero spans no arc to place the angle on and is refused.
  BSangarctou(1e-16, 0.5, &u, &rc);
  EXPECT_EQ(rc, BSINARG);
  // A sweep beyond a full turn is a full turn that keeps its sense: the
  // clockwise one reaches the point at pi/4 counterclockwise near its end.
  double full = -1, over = -1, back = -1;
  BSangarctou(2 * kPi, 0.25 * kPi, &full, &rc);
  BSangarctou(3 * kPi, 0.25 * kPi, &over, &rc);
  BSangarctou(-3 * kPi, 0.25 * kPi, &back, &rc);
  EXPECT_GT(full, 0.1);
  EXPECT_LT(full, 0.15);
  // Exact equality: the sweep 3 pi must be cut to 2 pi before the parameter is computed.
  EXPECT_EQ(over, full);
  EXPECT_NEAR(back, 1.0 - full, 1e-14);
}

TEST_F(ConstructTest, AngleToParameterInvertsTheArcs) {
  const double o[3] = {0, 0, 0}, b0[3] = {1, 0, 0}, n[3] = {0, 0, 1};
  for (double deg : {30.0, 100.0, 200.0, 300.0}) {
    const double th = deg * kPi / 180;
    const double e[3] = {std::cos(th), std::sin(th), 0};
    Buffer b;
    double unit[3];
    BSrc rc = 0;
    ASSERT_TRUE(BSprepcarc(&rc, b0, o, e, n, &b.cv, unit, nullptr));
    // Interior parameters only, 0.05 to 0.95; each point's angle must lead back to the parameter
    // it was evaluated at.
    for (int i = 1; i < 20; ++i) {
      const double t = i / 20.0;
      const auto p = point_at(b.cv, t);
      double a = std::atan2(p[1], p[0]);
      // atan2 gives negative angles below the x axis: a point at 250 degrees comes back as -110
      // and needs the full turn added.
      if (a < 0) a += 2 * kPi;
      double u = -1;
      BSangarctou(th, a, &u, &rc);
      EXPECT_NEAR(u, t, 1e-12) << deg;
      // Clockwise: the same arc seen from -z.
      BSangarctou(-th, 2 * kPi - a, &u, &rc);
      EXPECT_NEAR(u, t, 1e-12) << deg;
      // Through the direction on the arc.
      const double pv[3] = {p[0], p[1], 0};
      double par = -1, ang = -1;
      TRVshort on = 0;
      BSarcangpar(n, b0, th, pv, &par, &ang, &on, &rc);
      EXPECT_EQ(on, 1);
      EXPECT_NEAR(par, t, 1e-9);
    }
  }
  const double up[3] = {0, 1, 0}, down[3] = {0, -1, 0};
  double par = -1, ang = -1;
  TRVshort on = 0;
  BSrc rc = 0;
  // Straight down lies outside the half turn: the angle is still reported, with the on-arc flag
  // cleared. The parameter is not checked here.
  BSarcangpar(n, b0, kPi, down, &par, &ang, &on, &rc);
  EXPECT_NEAR(ang, 1.5 * kPi, 1e-12);
  EXPECT_EQ(on, 0);
  BSarcangpar(n, b0, kPi, up, &par, &ang, &on, &rc);
  EXPECT_NEAR(ang, kPi / 2, 1e-12);
  EXPECT_EQ(on, 1);
  EXPECT_NEAR(par, 0.5, 1e-12);
}

TEST_F(ConstructTest, EllipseAnglesRoundTrip) {
  const double a = 2, b = 1;
  double out = 0;
  BSrc rc = 0;
  // With the last flag 0 the ellipse parameter becomes the polar angle: at pi/4 the point's slope
  // is b/a = 0.5. Flag 1, used below, goes back.
  BSphyparang(a, b, kPi / 4, 0, &out, &rc);
  EXPECT_NEAR(out, std::atan(0.5), 1e-15);
  BSphyparang(a, b, kPi / 2, 0, &out, &rc);
  EXPECT_EQ(out, kPi / 2);
  // The steps cover all four quadrants, so a result in the wrong branch of the arctangent shows
  // up.
  for (double t = 0.05; t < 2 * kPi; t += 0.1) {
    BSphyparang(a, b, t, 0, &out, &rc);
    double polar = std::atan2(b * std::sin(t), a * std::cos(t));
    if (polar < 0) polar += 2 * kPi;
    EXPECT_NEAR(out, polar, 1e-12) << t;
    double back = 0;
    BSphyparang(a, b, out, 1, &back, &rc);
    EXPECT_NEAR(back, t, 1e-12) << t;
  }
}

TEST_F(ConstructTest, ThreePolesAndThreePointCircles) {
  for (double w : {0.2, std::cos(kPi / 4), 1.0, 3.0}) {
    // The middle pole is passed multiplied by its weight, so it stands at (1, 1, 0) for every w.
    // Centre and flag must therefore not depend on w, though only cos(pi/4) makes the curve a true
    // circular arc.
    const double q1[3] = {1, 0, 0}, q2[3] = {w, w, 0}, q3[3] = {0, 1, 0};
    double cen[3] = {9, 9, 9}, nor[3];
    TRVshort flag = -1;
    BSrc rc = 99;
    BSt3polcarc(q1, q2, q3, 1, w, 1, cen, nor, &flag, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(flag, 0) << w;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(cen[c], 0.0, 1e-12);
    // Either sense of the normal is accepted.
    EXPECT_NEAR(std::fabs(nor[2]), 1.0, 1e-12);
  }
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 0}, c[3] = {3, 0, 0};
  double cen[3], nor[3];
  TRVshort flag = -1;
  // The legs have unequal lengths, sqrt 2 and sqrt 5, so no circle touches both at the end poles:
  // flag 2. Three coincident poles give flag 1.
  BSrc rc = 0;
  BSt3polcarc(a, b, c, 1, 1, 1, cen, nor, &flag, &rc);
  EXPECT_EQ(flag, 2);
  BSt3polcarc(a, a, a, 1, 1, 1, cen, nor, &flag, &rc);
  EXPECT_EQ(flag, 1);

  const double p0[3] = {1, 0, 0}, p1[3] = {0, 1, 0}, p2[3] = {-1, 0, 0};
  double r = 0;
  ASSERT_TRUE(BScircprop(&rc, p0, p1, p2, cen, &r, nor));
  EXPECT_NEAR(r, 1, 1e-15);
  EXPECT_NEAR(cen[0], 0, 1e-15);
  // The normal follows the order of the points: counterclockwise seen from +z gives +z.
  EXPECT_NEAR(nor[2], 1, 1e-15);
  // A general triangle: all three points at the radius.
  const double g0[3] = {3, 1, 2}, g1[3] = {0.5, 4, -1}, g2[3] = {-2, 0.5, 2};
  ASSERT_TRUE(BScircprop(&rc, g0, g1, g2, cen, &r, nor));
  for (const double *g : {g0, g1, g2})
    EXPECT_NEAR(std::hypot(g[0] - cen[0], g[1] - cen[1], g[2] - cen[2]), r, 1e-12);
  // The origin lies on the line through the other two points, so no circle exists.
  EXPECT_FALSE(BScircprop(&rc, p0, a, p2, cen, &r, nor));
  EXPECT_EQ(rc, BSINARG);
}
