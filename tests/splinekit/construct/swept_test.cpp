// Swept surfaces: revolved profiles lie on their circles about the axis,
// extrusions and ruled surfaces interpolate their rows; the failures.
#include "construct_fixture.h"

namespace {

// Owns the arrays that sf points into. A copied SurfBuf would have an sf still pointing at the
// source's vectors, so the tests build each one in place and pass &s.sf. The knot arrays leave
// room for order 8 in u and order 4 in v.
struct SurfBuf {
  std::vector<double> poles, weights, uk, vk;
  TRVbsp_surface sf{};
  SurfBuf(int nu = 12, int nv = 7) : poles(3 * nu * nv), weights(nu * nv), uk(nu + 8), vk(nv + 4) {
    sf.poles = poles.data();
    sf.weights = weights.data();
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
  }
};

// A failed evaluation is recorded by EXPECT_EQ but does not stop the caller, which goes on with
// whatever e holds.
std::vector<double> sf_point(const TRVbsp_surface &sf, double u, double v) {
  double e[1][3];
  BSrc rc = 0;
  BSsfeval(&sf, u, v, 0, e, &rc);
  EXPECT_EQ(rc, 0);
  return {e[0][0], e[0][1], e[0][2]};
}

}  // namespace

TEST_F(ConstructTest, RevolvedProfilesLieOnTheirCircles) {
  // A cubic profile in the xz plane revolved about the z axis.
  Curve prof(4, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 0, 0, 2, 0, 1, 0.5, 0, 2, 1.5, 0, 3});
  const double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 5};
  struct Case {
    TRVshort full;
    double st, sw;
    int vpoles;
    int closed;
  };
  // An open sweep has 2 * arcs + 1 rows of poles: 90 degrees takes one arc and 3 rows, 200 takes
  // two and 5, 300 takes three and 7. A sweep of 359.9995 is expected to count as a full turn, so
  // it is closed although its full flag is 0.
  const Case cases[] = {{1, 0, 0, 7, 1}, {0, 0, 359.9995, 7, 1}, {0, 0, 90, 3, 0},
                        {0, 30, 200, 5, 0}, {0, 45, 300, 7, 0}};
  for (const auto &c : cases) {
    SurfBuf s;
    BSrc rc = 99;
    ASSERT_TRUE(BSsf_rev(&rc, p1, p2, &prof.cv, &c.full, &c.st, &c.sw, &s.sf)) << rc;
    EXPECT_EQ(s.sf.v_num_poles, c.vpoles);
    EXPECT_EQ(s.sf.v_phy_closed, c.closed);
    EXPECT_EQ(s.sf.rational, 1);
    for (double u : {0.0, 0.3, 0.7, 1.0}) {
      const auto q = point_at(prof.cv, u);
      // The axis is z, so a surface point at (u, v) must keep the profile point's distance from z
      // and its height, whatever v is. This holds at any v without knowing how v maps to the
      // angle.
      const double r = std::hypot(q[0], q[1]);
      for (double v : {0.0, 0.25, 0.5, 0.9, 1.0}) {
        const auto p = sf_point(s.sf, u, v);
        EXPECT_NEAR(std::hypot(p[0], p[1]), r, 1e-12);
        EXPECT_NEAR(p[2], q[2], 1e-12);
      }
      // Here v = 0 must be the start angle and v = 1 the start plus the sweep. Closed surfaces are
      // left out: the one asked for 359.9995 degrees ends where it began, not at the given angle.
      if (!c.closed) {
        const auto a = sf_point(s.sf, u, 0.0), b = sf_point(s.sf, u, 1.0);
        const double st = c.st * kPi / 180, en = (c.st + c.sw) * kPi / 180;
        EXPECT_NEAR(a[0], r * std::cos(st), 1e-12);
        EXPECT_NEAR(a[1], r * std::sin(st), 1e-12);
        EXPECT_NEAR(b[0], r * std::cos(en), 1e-12);
        EXPECT_NEAR(b[1], r * std::sin(en), 1e-12);
      }
    }
  }
  // A quarter cylinder ends exactly on the turned segment.
  Curve seg(2, {0, 0, 1, 1}, {1, 0, 0, 1, 0, 2});
  SurfBuf s;
  BSrc rc = 0;
  const TRVshort no = 0;
  const double zero = 0, ninety = 90;
  ASSERT_TRUE(BSsf_rev(&rc, p1, p2, &seg.cv, &no, &zero, &ninety, &s.sf));
  // Rows hold 2 poles of 3 coordinates, so index 3 * 2 * 2 = 12 is the first pole of the third and
  // last row. The comparison is exact: a plain cos(90 degrees) in floating point gives about
  // 6e-17, which would fail it.
  EXPECT_EQ(s.poles[3 * 2 * 2 + 0], 0.0);
  EXPECT_EQ(s.poles[3 * 2 * 2 + 1], 1.0);
  // A cone: the pole on the axis collapses its column.
  Curve cone(2, {0, 0, 1, 1}, {0, 0, 3, 2, 0, 0});
  ASSERT_TRUE(BSsf_rev(&rc, p1, p2, &cone.cv, &no, &zero, &ninety, &s.sf));
  // Poles are stored multiplied by their weights, so the apex at height 3 appears as 3 * w in each
  // of the three rows, with x exactly 0.
  for (int i = 0; i < 3; ++i) {
    const double w = s.weights[2 * i];
    EXPECT_NEAR(s.poles[3 * 2 * i + 2], 3 * w, 1e-15);
    EXPECT_EQ(s.poles[3 * 2 * i], 0.0);
  }
  // One pole on the axis is accepted, as the cone shows, but a profile lying wholly on it sweeps
  // no area. Two equal axis points give no direction. Both are refused with BSINARG.
  Curve on_axis(2, {0, 0, 1, 1}, {0, 0, 1, 0, 0, 2});
  EXPECT_FALSE(BSsf_rev(&rc, p1, p2, &on_axis.cv, &no, &zero, &ninety, &s.sf));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_FALSE(BSsf_rev(&rc, p1, p1, &seg.cv, &no, &zero, &ninety, &s.sf));
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(ConstructTest, ExtrusionsAndRuledSurfaces) {
  const double w = std::cos(kPi / 4);
  Curve arc(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, w, 1});
  const double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 2};
  SurfBuf s;
  BSrc rc = 99;
  ASSERT_TRUE(BSsf_proj(&rc, &arc.cv, p1, p2, &s.sf));
  for (double u : {0.0, 0.4, 1.0})
    for (double v : {0.0, 0.5, 1.0}) {
      const auto p = sf_point(s.sf, u, v);
      const auto q = point_at(arc.cv, u);
      EXPECT_NEAR(p[0], q[0], 1e-14);
      EXPECT_NEAR(p[2], 2 * v, 1e-14);
    }
  // This line is parallel to the extrusion direction, so the sweep would collapse onto a line.
  Curve line(2, {0, 0, 1, 1}, {0, 0, 0, 0, 0, 1});
  EXPECT_FALSE(BSsf_proj(&rc, &line.cv, p1, p2, &s.sf));
  EXPECT_EQ(rc, BSINARG);

  // A rational and a non-rational row.
  Curve flat(3, {0, 0, 0, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 0, 1, 1});
  SurfBuf r;
  ASSERT_TRUE(BSruled_sf1(&rc, &arc.cv, &flat.cv, &r.sf));
  EXPECT_EQ(r.sf.rational, 1);
  // Index 3 is the first pole of the second row. That row comes from the curve without weights and
  // must be given weight 1 to share a rational surface with the arc.
  EXPECT_EQ(r.weights[3], 1.0);
  for (double u : {0.0, 0.3, 1.0}) {
    const auto a = point_at(arc.cv, u), b = point_at(flat.cv, u);
    const auto m = sf_point(r.sf, u, 0.0), n = sf_point(r.sf, u, 1.0);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(m[k], a[k], 1e-14);
      EXPECT_NEAR(n[k], b[k], 1e-14);
    }
  }
  // Rows that do not match pole for pole are refused.
  Curve more(3, {0, 0, 0, 0.5, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1});
  EXPECT_FALSE(BSruled_sf1(&rc, &arc.cv, &more.cv, &r.sf));
  EXPECT_EQ(rc, BSINARG);
  // Order and pole count match the arc here; the knot range 0..2 against 0..1 is enough for a
  // refusal, so knots are not rescaled to fit.
  Curve other_knots(3, {0, 0, 0, 2, 2, 2}, {1, 0, 1, 1, 1, 1, 0, 1, 1});
  EXPECT_FALSE(BSruled_sf1(&rc, &arc.cv, &other_knots.cv, &r.sf));
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(ConstructTest, ExchangeCopyAndConstantParameterCurves) {
  Curve prof(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {1, 0, 0, 2, 0, 1, 0.5, 0, 2, 1.5, 0, 3, 1, 0, 4});
  const double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 5};
  const TRVshort no = 0;
  const double st = 10, sw = 250;
  SurfBuf s;
  BSrc rc = 0;
  ASSERT_TRUE(BSsf_rev(&rc, p1, p2, &prof.cv, &no, &st, &sw, &s.sf));
  // Curves at constant u and v run through the surface's points.
  for (TRVshort opt : {1, 2}) {
    for (double c : {0.0, 0.3, 0.5, 1.0}) {
      Buffer cv(12, 8);
      const TRVshort plan = 1;
      ASSERT_TRUE(BSconstprcv(&rc, &s.sf, &opt, &c, &plan, &cv.cv)) << rc;
      for (double t : {0.0, 0.2, 0.6, 1.0}) {
        const auto a = point_at(cv.cv, t);
        // Option 1 fixes u at c and the curve runs along v; option 2 fixes v and it runs along u.
        // The value 0.5 falls on the profile's interior knot.
        const auto b = opt == 1 ? sf_point(s.sf, c, t) : sf_point(s.sf, t, c);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << opt << " " << c;
      }
    }
    Buffer cv(12, 8);
    const TRVshort plan = 0;
    // Even 1e-9 past the end of the domain is refused rather than clamped to it.
    const double outside = 1 + 1e-9;
    EXPECT_FALSE(BSconstprcv(&rc, &s.sf, &opt, &outside, &plan, &cv.cv));
    EXPECT_EQ(rc, BSINARG);
  }
  // Exchanging twice gives the surface back; once, points swap parameters.
  SurfBuf t, back;
  ASSERT_TRUE(BSexch_u_v(&rc, &s.sf, &t.sf));
  EXPECT_EQ(t.sf.u_num_poles, s.sf.v_num_poles);
  for (double u : {0.1, 0.7})
    for (double v : {0.2, 0.9}) {
      const auto a = sf_point(s.sf, u, v), b = sf_point(t.sf, v, u);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-14);
    }
  ASSERT_TRUE(BSexch_u_v(&rc, &t.sf, &back.sf));
  const int count = s.sf.u_num_poles * s.sf.v_num_poles;
  // Exact equality requires both exchanges to move the stored values unchanged; dividing by a
  // weight and multiplying back could alter the last bit.
  for (int i = 0; i < 3 * count; ++i) EXPECT_EQ(back.poles[i], s.poles[i]);
  for (int i = 0; i < count; ++i) EXPECT_EQ(back.weights[i], s.weights[i]);
  EXPECT_EQ(back.sf.u_order, s.sf.u_order);
  EXPECT_EQ(back.sf.v_phy_closed, s.sf.v_phy_closed);
  // The identity frame copies exactly; a moved frame moves the points.
  const double zero[3] = {0, 0, 0}, id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, one = 1;
  SurfBuf c;
  BSsfoton(zero, id, &one, &s.sf, &c.sf, &rc);
  EXPECT_EQ(rc, 0);
  for (int i = 0; i < 3 * count; ++i) EXPECT_EQ(c.poles[i], s.poles[i]);
  // The frame's origin is subtracted before scaling: with factor 2, the point (2, 2, 3) goes to
  // (2, 0, 0).
  const double shift[3] = {1, 2, 3}, two = 2;
  BSsfoton(shift, id, &two, &s.sf, &c.sf, &rc);
  const auto a = sf_point(s.sf, 0.4, 0.6), b = sf_point(c.sf, 0.4, 0.6);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[k], 2 * (a[k] - shift[k]), 1e-12);
}

TEST_F(ConstructTest, SurfaceClosureTestAndEnforcement) {
  // A cylinder: a full circle in u extruded in v.
  Buffer circle;
  const double r = 1, o[3] = {0, 0, 0};
  BSrc rc = 0;
  ASSERT_TRUE(BScirrdcr(&rc, &r, o, &circle.cv));
  circle.cv.order = 3;
  const double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 2};
  SurfBuf s;
  ASSERT_TRUE(BSsf_proj(&rc, &circle.cv, p1, p2, &s.sf));
  // Both flags start out wrong, so the test passes only if the call sets one and clears the other.
  s.sf.u_phy_closed = 0;
  s.sf.v_phy_closed = 1;
  BSsftstclsd(&s.sf, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(s.sf.u_phy_closed, 1);
  EXPECT_EQ(s.sf.v_phy_closed, 0);
  // Open the seam a little and close it again: the weights stay, the end
  // poles of every row meet at their mean.
  s.poles[0] += 1e-4 * s.weights[0];
  s.sf.u_phy_closed = 1;
  s.sf.v_phy_closed = 0;
  const std::vector<double> w = s.weights;
  BSsfsetclsd(&s.sf, &rc);
  EXPECT_EQ(rc, 0);
  const int nu = s.sf.u_num_poles;
  // The ends of a row are compared after division by their weights, because the stored homogeneous
  // values need not be equal when the points are.
  for (int j = 0; j < s.sf.v_num_poles; ++j)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(s.poles[3 * (j * nu) + c] / s.weights[j * nu],
                s.poles[3 * (j * nu + nu - 1) + c] / s.weights[j * nu + nu - 1]);
  for (int i = 0; i < nu * 2; ++i) EXPECT_EQ(s.weights[i], w[i]);
  // The seam pole's x was moved to 1 + 1e-4 while its partner stayed at 1, so their mean is 1 +
  // 0.5e-4.
  EXPECT_NEAR(s.poles[0], 1 + 0.5e-4, 1e-15);
}
