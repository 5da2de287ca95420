// Circular-arc recognition and radius of curvature.
#include "construct_fixture.h"

namespace {

struct ArcOut {
  TRVshort ind = -1;
  double center[3] = {9, 9, 9}, rad = -1;
  Buffer arc{8, 3};
  BSrc rc = 7;
};

ArcOut test_arc(const TRVbsp_curve &cv, double tol = 1e-6) {
  ArcOut o;
  BStstcvarct(&cv, tol, &o.ind, o.center, &o.rad, &o.arc.cv, &o.rc);
  return o;
}

}  // namespace

TEST_F(ConstructTest, ArcRecognitionOfSingleSegments) {
  const double h = 0.4;  // half opening angle
  const std::vector<double> tri = {std::cos(h), -std::sin(h), 0, 1 / std::cos(h), 0, 0,
                                   std::cos(h), std::sin(h), 0};
  Curve arc(3, {0, 0, 0, 1, 1, 1}, tri, {1, std::cos(h), 1});
  ArcOut o = test_arc(arc.cv);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.ind, 1);
  EXPECT_NEAR(o.rad, 1.0, 1e-12);
  EXPECT_NEAR(o.center[0], 0.0, 1e-12);
  // The rebuilt arc traces the same points.
  for (int i = 0; i <= 10; ++i) {
    const auto p = point_at(o.arc.cv, i / 10.0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);
  }
  // Same triangle, another middle weight: not an arc.
  Curve off(3, {0, 0, 0, 1, 1, 1}, tri, {1, 0.7, 1});
  o = test_arc(off.cv);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.ind, 0);
  // Non-rational, collinear: not arcs, no failure.
  Curve plain(3, {0, 0, 0, 1, 1, 1}, tri);
  o = test_arc(plain.cv);
  EXPECT_EQ(o.ind, 0);
  Curve line(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 2, 0, 0}, {1, 0.5, 1});
  o = test_arc(line.cv);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.ind, 0);
}

TEST_F(ConstructTest, ArcRecognitionOfCirclesAndConicLayouts) {
  // A full circle of the library's layout, marked closed.
  Buffer circ(8, 3);
  const double c[3] = {1, 2, 3}, r = 2.5, n[3] = {0, 0, 1};
  double un[3];
  int type = 0;
  BSrc rc = 7;
  ASSERT_TRUE(BSprepcirc(&rc, c, &r, n, &circ.cv, un, &type));
  circ.cv.phy_closed = 1;
  ArcOut o = test_arc(circ.cv);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.ind, 2);
  EXPECT_NEAR(o.rad, 2.5, 1e-9);
  EXPECT_NEAR(o.center[1], 2.0, 1e-9);
  EXPECT_EQ(o.arc.cv.num_poles, 7);
  TRVshort ind = -1;
  double cen[3], rad = 0;
  BStstcvcarc(&circ.cv, &ind, cen, &rad, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ind, 2);
  BStstcvfarc(&circ.cv, &ind, cen, &rad, &o.arc.cv, &rc);
  EXPECT_EQ(ind, 2);
  // A 200-degree arc (two spans) by BSprepcarc; interior knots moved to 0.4
  // fail the layout test.
  Buffer a2(8, 3);
  const double b[3] = {1, 0, 0}, e[3] = {std::cos(3.5), std::sin(3.5), 0}, o0[3] = {0, 0, 0};
  ASSERT_TRUE(BSprepcarc(&rc, b, o0, e, n, &a2.cv, un, &type));
  ASSERT_EQ(a2.cv.num_poles, 5);
  BStstcvcarc(&a2.cv, &ind, cen, &rad, &rc);
  EXPECT_EQ(ind, 1);
  EXPECT_NEAR(rad, 1.0, 1e-9);
  a2.knots[3] = a2.knots[4] = 0.4;
  BStstcvcarc(&a2.cv, &ind, cen, &rad, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ind, 0);
  // Four poles: not the layout.
  Curve four(3, {0, 0, 0, 0.5, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 1, 0},
             {1, 0.7, 0.7, 1});
  BStstcvcarc(&four.cv, &ind, cen, &rad, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ind, 0);
}

TEST_F(ConstructTest, RadiusOfCurvatureOnBothSides) {
  // Two quarter arcs of radii 1 and 2 meeting tangentially at (0, 1)... a
  // quarter of radius 1 about the origin, then a quarter of radius 2 about
  // (0, -1).
  const double c = std::sqrt(0.5);
  Curve two(3, {0, 0, 0, 1, 1, 2, 2, 2},
            {1, 0, 0, 1, 1, 0, 0, 1, 0, -2, 1, 0, -2, -1, 0}, {1, c, 1, c, 1});
  TRVshort boundary = -1;
  double kl, kr, rl, rr, cl[3], cr[3];
  BSrc rc = 7;
  const double t = 1.0;
  ASSERT_TRUE(BSrdcencrcv(&rc, &two.cv, &t, &boundary, &kl, &kr, &rl, &rr, cl, cr));
  EXPECT_EQ(boundary, 1);
  EXPECT_NEAR(rl, 1.0, 1e-12);
  EXPECT_NEAR(rr, 2.0, 1e-12);
  EXPECT_NEAR(cr[1], -1.0, 1e-12);
  // The general test refuses it; a straight piece is no failure either.
  ArcOut o = test_arc(two.cv);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.ind, 0);
  Curve straight(3, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 1, 0, 3, 2, 0},
                 {1, 1, 1, 0.8, 1});
  o = test_arc(straight.cv);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.ind, 0);
  const double t0 = 0.5;
  EXPECT_FALSE(BSrdcencrcv(&rc, &straight.cv, &t0, &boundary, &kl, &kr, &rl, &rr, cl, cr));
  EXPECT_EQ(rc, BSDEGENERATE);
}
