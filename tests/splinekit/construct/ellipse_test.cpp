// Elliptical arcs and transition conics.
#include <algorithm>

#include "construct_fixture.h"

namespace {

double min_dist_to(const TRVbsp_curve &cv, const double *q) {
  double best = 1e9;
  for (int i = 0; i <= 4000; ++i) {
    const auto p = point_at(cv, i / 4000.0);
    best = std::min(best, std::hypot(p[0] - q[0], p[1] - q[1]));
  }
  return best;
}

}  // namespace

TEST_F(ConstructTest, FullEllipseFromTheTemplate) {
  const double cen[3] = {0, 0, 0}, a1[3] = {2, 0, 0}, a2[3] = {0, 1, 0};
  Buffer b(8, 3);
  TRVshort iscirc = -1;
  BSrc rc = 7;
  BSelarptang(cen, a1, a2, 0, 2 * kPi, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &iscirc,
              &b.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(iscirc, 0);
  ASSERT_EQ(b.cv.num_poles, 7);
  EXPECT_EQ(b.cv.phy_closed, 1);
  const double ex[7][2] = {{2, 0}, {2, 1.7320508075688772}, {-1, 0.8660254037844386}, {-4, 0},
                           {-1, -0.8660254037844386}, {2, -1.7320508075688772}, {2, 0}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(b.poles[3 * i] / b.weights[i], ex[i][0], 1e-14);
    EXPECT_NEAR(b.poles[3 * i + 1] / b.weights[i], ex[i][1], 1e-14);
  }
  const double k1[10] = {0, 0, 0, 1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1, 1, 1};
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(b.knots[i], k1[i], 1e-15);
  for (int i = 0; i <= 60; ++i) {
    const auto p = point_at(b.cv, i / 60.0);
    EXPECT_NEAR(p[0] * p[0] / 4 + p[1] * p[1], 1.0, 1e-13);
  }
}

TEST_F(ConstructTest, EllipticalArcsBySweep) {
  const double cen[3] = {1, 2, 3}, a1[3] = {3, 2, 3}, a2[3] = {1, 3, 3};
  Buffer b(8, 3);
  TRVshort iscirc = -1;
  BSrc rc = 7;
  // A quarter: one segment with middle pole at the corner of the box.
  for (TRVshort par : {TRVshort(1), TRVshort(0)}) {
    BSelarptang(cen, a1, a2, 0, kPi / 2, par, nullptr, nullptr, nullptr, nullptr, nullptr,
                &iscirc, &b.cv, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(b.cv.num_poles, 3);
    EXPECT_NEAR(b.poles[3] / b.weights[1], 3, 1e-14);
    EXPECT_NEAR(b.poles[4] / b.weights[1], 3, 1e-14);
    EXPECT_NEAR(b.weights[1], std::sqrt(0.5), 1e-14);
  }
  // Sweeps below, at and beyond a quarter turn, from several starts: on the
  // ellipse, starting and ending at the parametric angles.
  for (double st : {0.0, 0.3, 2.0, 5.5})
    for (double sw : {0.2, kPi / 4, 1.0, 2.5, 4.0, 6.0}) {
      BSelarptang(cen, a1, a2, st, sw, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &iscirc,
                  &b.cv, &rc);
      ASSERT_EQ(rc, 0) << st << " " << sw;
      for (int i = 0; i <= 30; ++i) {
        const auto p = point_at(b.cv, i / 30.0);
        const double x = (p[0] - 1) / 2, y = p[1] - 2;
        EXPECT_NEAR(x * x + y * y, 1.0, 1e-12);
        EXPECT_NEAR(p[2], 3.0, 1e-14);
      }
      const auto s = point_at(b.cv, 0), e = point_at(b.cv, 1);
      EXPECT_NEAR(s[0], 1 + 2 * std::cos(st), 1e-12);
      EXPECT_NEAR(s[1], 2 + std::sin(st), 1e-12);
      EXPECT_NEAR(e[0], 1 + 2 * std::cos(st + sw), 1e-12);
      EXPECT_NEAR(e[1], 2 + std::sin(st + sw), 1e-12);
      EXPECT_NEAR(b.weights[0], 1.0, 1e-14);
    }
  // Equal axes: a circle, flagged.
  const double c2[3] = {1, 4, 3};
  BSelarptang(cen, a1, c2, 0, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &iscirc, &b.cv,
              &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(iscirc, 1);
  // Axes not perpendicular; a zero axis.
  const double skew[3] = {2, 3, 3};
  BSelarptang(cen, a1, skew, 0, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &iscirc,
              &b.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSelarptang(cen, cen, a2, 0, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &iscirc, &b.cv,
              &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(ConstructTest, TransitionConicAtACorner) {
  Buffer b(8, 3);
  BSrc rc = 7;
  const double c[3] = {0, 0, 0}, p0[3] = {1, 0, 0}, p2[3] = {0, 1, 0};
  // Ends on the circle about the centre, corner where their tangents meet:
  // the circle's arc.
  const double corner[3] = {1, 1, 0};
  BStransconc(p0, corner, p2, c, &b.cv, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i <= 30; ++i) {
    const auto p = point_at(b.cv, i / 30.0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);
  }
  // Interpolated radius exactly at the corner's distance: the shoulder moves
  // a fifth of the way in and the conic still bridges the corner.
  const double near[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
  const double q0[3] = {1, 0, 0}, q2[3] = {0, 1, 0};
  // Legs through the corner (0.707, 0.707) from (1, 0) and (0, 1).
  BStransconc(q0, near, q2, c, &b.cv, &rc);
  ASSERT_EQ(rc, 0);
  const double expect_sh = (4 * 1.0 + std::sqrt(0.5)) / 5;
  const double sh[3] = {expect_sh * std::sqrt(0.5), expect_sh * std::sqrt(0.5), 0};
  EXPECT_LT(min_dist_to(b.cv, sh), 1e-3);
  const auto s = point_at(b.cv, 0), e = point_at(b.cv, 1);
  EXPECT_NEAR(std::min(s[0], e[0]), 0.0, 1e-12);
  EXPECT_NEAR(std::max(s[0], e[0]), 1.0, 1e-12);
  // Corner at the centre: the shoulder (p0 + 5 p1 + p2) / 7.
  BStransconc(p0, c, p2, c, &b.cv, &rc);
  ASSERT_EQ(rc, 0);
  const double sh2[3] = {1.0 / 7, 1.0 / 7, 0};
  EXPECT_LT(min_dist_to(b.cv, sh2), 1e-3);
  // End point and corner both at the centre.
  BStransconc(c, c, p2, c, &b.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
}
