// Guards the offset routines keep on paths that ordinary curves seldom reach:
// a refinement accepted on its last pass, the exact arc of a rational cubic
// half circle growing the caller's record, a rounded corner of unequal
// distances whose circle meets the next piece only before the extension
// point, a restart asked for a closed offset without self-intersection, and a
// degenerate last piece of an open curve.
#include "tests/splinekit/offset/offset_fixture.h"

#include "bs_offset.h"

namespace {

class OffsetMends : public EvalTest {};

// Distance in the plane from p to cv: every local minimum of dense samples
// that comes near the best one refined by a golden-section search (a curve
// near a cusp has several).
double mends_xy_dist(const TRVbsp_curve &cv, const std::array<double, 3> &p) {
  const double a = off_range_lo(cv), b = off_range_hi(cv);
  const int n = 8000;
  auto f = [&](double u) {
    const auto q = off_point(cv, u);
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  std::vector<double> v(n + 1);
  for (int i = 0; i <= n; ++i) v[i] = f(a + (b - a) * i / n);
  const double best = *std::min_element(v.begin(), v.end());
  double result = best;
  for (int i = 0; i <= n; ++i) {
    if ((i > 0 && v[i - 1] < v[i]) || (i < n && v[i + 1] < v[i]) || v[i] > 10.0 * best + 1e-9) continue;
    const double lo = a + (b - a) * std::max(0, i - 1) / n, hi = a + (b - a) * std::min(n, i + 1) / n;
    result = std::min(result, off_golden_min(f, lo, hi, 80));
  }
  return result;
}

// A record of the given size freed at the end of the scope.
struct MendsRec {
  TRVbsp_curve *cv = nullptr;
  MendsRec(int order, int n, int rational) {
    BSrc rc = 0;
    BSalloccv(static_cast<TRVshort>(order), n, static_cast<TRVshort>(rational), 0, &cv, &rc);
  }
  MendsRec(const MendsRec &) = delete;
  MendsRec &operator=(const MendsRec &) = delete;
  ~MendsRec() {
    BSrc rc = 0;
    if (cv) BSfreecv(&rc, cv);
  }
};

TEST_F(OffsetMends, RefinementNearACuspMeetsTheToleranceBetweenItsSamples) {
  // One quadratic span bending sharply near its end, offset to the inner
  // side by more than its smallest curvature radius (about 1.97): the offset
  // has a cusp, and the spans beside it need many refinement passes. Every
  // result must hold the tolerance at dense exact offset points, not only at
  // the refinement's own samples. (Acceptance of a result met on the last
  // allowed pass is shown by the span offset's pass-limit test.)
  const double P[3][2] = {{0, 0}, {100, 0}, {100, 10}};
  Curve q(3, {0, 0, 0, 1, 1, 1}, {P[0][0], P[0][1], 0, P[1][0], P[1][1], 0, P[2][0], P[2][1], 0});
  const double d = 5.0;
  int met = 0;
  for (double tol : {1e-3, 1e-5, 2e-7, 6e-8}) {
    const double saved = BSparameters[BSTOLOFFSET];
    BSparameters[BSTOLOFFSET] = tol;
    MendsRec out(3, 3, 0);
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    BSspnoffset(&q.cv, d, n, -1, out.cv, &rc);  // left of a left turn: inner side
    BSparameters[BSTOLOFFSET] = saved;
    BSdbginit();
    if (rc != 0) continue;
    ++met;
    double worst = 0.0;
    for (int i = 1; i < 700; ++i) {
      const double u = i / 700.0;
      const double px = (1 - u) * (1 - u) * P[0][0] + 2 * u * (1 - u) * P[1][0] + u * u * P[2][0];
      const double py = (1 - u) * (1 - u) * P[0][1] + 2 * u * (1 - u) * P[1][1] + u * u * P[2][1];
      const double tx = 2 * ((1 - u) * (P[1][0] - P[0][0]) + u * (P[2][0] - P[1][0]));
      const double ty = 2 * ((1 - u) * (P[1][1] - P[0][1]) + u * (P[2][1] - P[1][1]));
      const double l = std::hypot(tx, ty);
      const std::array<double, 3> e{px - d * ty / l, py + d * tx / l, 0.0};
      worst = std::max(worst, mends_xy_dist(*out.cv, e));
    }
    EXPECT_LT(worst, tol * 1.01) << tol;
  }
  EXPECT_GE(met, 3) << "the cusp-side offset failed at most of the tolerances";
}

TEST_F(OffsetMends, ExactArcGrowsTheCallersRecord) {
  // A half circle of radius 2 as one rational cubic span (4 poles): its exact
  // offset is a two-span arc raised to order 4 (7 poles), more than the
  // record made like the input holds.
  Curve h(4, {0, 0, 0, 0, 1, 1, 1, 1}, {2, 0, 3, 2, 4, 3, -2, 4, 3, -2, 0, 3},
          {1, 1.0 / 3.0, 1.0 / 3.0, 1});
  for (double d : {0.5, -0.75}) {
    MendsRec out(4, 4, 1);
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    // Right of a counter-clockwise arc is outward.
    BSspnoffset(&h.cv, d, n, 1, out.cv, &rc);
    ASSERT_EQ(rc, 0) << d;
    EXPECT_GT(out.cv->num_poles, 4) << d;
    EXPECT_EQ(out.cv->order, 4);
    for (int i = 0; i <= 50; ++i) {
      const double u = off_range_lo(*out.cv) + (off_range_hi(*out.cv) - off_range_lo(*out.cv)) * i / 50;
      const auto p = off_point(*out.cv, u);
      EXPECT_NEAR(std::hypot(p[0], p[1]), 2.0 + d, 1e-9) << d << " " << u;
      EXPECT_NEAR(p[2], 3.0, 1e-9);
    }
    const auto s = off_point(*out.cv, off_range_lo(*out.cv));
    EXPECT_NEAR(s[0], 2.0 + d, 1e-9);
    EXPECT_NEAR(s[1], 0.0, 1e-9);
  }
}

// Cubic Bezier value at t of the four points.
std::array<double, 2> mends_bezier(const double (&p)[4][2], double t) {
  const double a = (1 - t) * (1 - t) * (1 - t), b = 3 * t * (1 - t) * (1 - t), c = 3 * t * t * (1 - t),
               e = t * t * t;
  return {a * p[0][0] + b * p[1][0] + c * p[2][0] + e * p[3][0],
          a * p[0][1] + b * p[1][1] + c * p[2][1] + e * p[3][1]};
}

TEST_F(OffsetMends, UnequalRoundedCircleMeetsOnlyBeforeTheExtensionPoint) {
  // off1 ends at the origin heading along +x; its extension meets off2 at X
  // on the x-axis (parameter ss). The circle of radius (d1 + d2) / 2 about X
  // meets off2 twice, both before ss, and off2 ends inside it: the conic then
  // ends halfway between ss and the end of off2.
  const double bz[4][2] = {{1.3, 0.4}, {2.6, 2.6}, {-0.6, 2.6}, {0.9, -0.3}};
  Curve cv1(2, {0, 0, 1, 1}, {-2, -1, 0, 0, -1, 0});
  Curve cv2(2, {0, 0, 1, 1}, {0, -1, 0, 1, -1, 0});
  Curve o1(2, {0, 0, 1, 1}, {-2, 0, 0, 0, 0, 0});
  Curve o2(4, {0, 0, 0, 0, 1, 1, 1, 1},
           {bz[0][0], bz[0][1], 0, bz[1][0], bz[1][1], 0, bz[2][0], bz[2][1], 0, bz[3][0], bz[3][1], 0});
  // ss by bisection on the sign of y (one crossing, near the end).
  double lo = 0.9, hi = 1.0;
  for (int i = 0; i < 200; ++i) {
    const double m = 0.5 * (lo + hi);
    (mends_bezier(bz, m)[1] > 0 ? lo : hi) = m;
  }
  const double ss = 0.5 * (lo + hi);
  const auto x = mends_bezier(bz, ss);
  const double d1 = 1.0, d2 = 0.5, r = 0.5 * (d1 + d2);
  // The fixture reaches the path: two circle crossings, both before ss.
  int before = 0, after = 0;
  for (int i = 0; i < 20000; ++i) {
    const auto p = mends_bezier(bz, i / 20000.0), q = mends_bezier(bz, (i + 1) / 20000.0);
    if ((std::hypot(p[0] - x[0], p[1] - x[1]) > r) != (std::hypot(q[0] - x[0], q[1] - x[1]) > r))
      ++((i + 1) / 20000.0 < ss ? before : after);
  }
  ASSERT_EQ(before, 2);
  ASSERT_EQ(after, 0);

  MendsRec off1(2, 2, 0), off2(4, 4, 0);
  BSrc rc = 0;
  BScv_copy(&rc, &o1.cv, off1.cv);
  BScv_copy(&rc, &o2.cv, off2.cv);
  int type = 0;
  TRVbsp_curve *arc = nullptr;
  double n[3] = {0, 0, 1};
  BSofk3arc(&cv1.cv, &cv2.cv, off1.cv, off2.cv, 1, d1, d2, n, -1, &type, &arc, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(type, -64);
  const auto want = mends_bezier(bz, 0.5 * (1.0 + ss));
  const auto s2 = off_point(*off2.cv, off_range_lo(*off2.cv));
  EXPECT_NEAR(s2[0], want[0], 1e-6);
  EXPECT_NEAR(s2[1], want[1], 1e-6);
  const auto e2 = off_point(*off2.cv, off_range_hi(*off2.cv));
  EXPECT_NEAR(e2[0], bz[3][0], 1e-12);
  EXPECT_NEAR(e2[1], bz[3][1], 1e-12);
  const auto as = off_point(*arc, off_range_lo(*arc)), ae = off_point(*arc, off_range_hi(*arc));
  EXPECT_NEAR(std::hypot(as[0], as[1]), 0.0, 1e-9) << "the conic starts at the end of off1";
  EXPECT_NEAR(std::hypot(ae[0] - s2[0], ae[1] - s2[1]), 0.0, 1e-9) << "and ends at the start of off2";
  BSfreecv(&rc, arc);
}

// A full circle of radius r about the origin, counter-clockwise, as four
// rational quadratic quarters.
Curve *mends_circle(double r) {
  const double w = std::sqrt(0.5);
  return new Curve(3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
                   {r, 0, 0, r, r, 0, 0, r, 0, -r, r, 0, -r, 0, 0, -r, -r, 0, 0, -r, 0, r, -r, 0, r, 0, 0},
                   {1, w, 1, w, 1, w, 1, w, 1});
}

TEST_F(OffsetMends, CircleOffsetInwardPastItsCentreHasNoOffset) {
  // A circle of radius 0.5 offset inward by 1 is the circle of radius 0.5 on
  // the far side of the centre, run against the base tangent: every point of
  // it lies on the curve, none at the distance. The raw offset comes back as
  // it is; with the loops cut there is no offset (BSNOSOLUTION, no curve, no
  // loop), where the seam test would ask for a restart of an offset without
  // a self-intersection.
  std::unique_ptr<Curve> c(mends_circle(0.5));
  c->cv.planar = 1;
  c->cv.phy_closed = 1;
  double tmat[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  OffResult raw, cleaned;
  for (short code2 : {0, 1}) {
    OffResult &r = code2 ? cleaned : raw;
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    int side = -1;  // left of a counter-clockwise circle: inward
    BScvoff3d(&c->cv, 1.0, 0, code2, 0, nullptr, n, 1, &side, tmat, &r.cv, &r.num, &r.loops, &rc);
    EXPECT_EQ(r.num, 0);
    if (code2) {
      EXPECT_EQ(rc, BSNOSOLUTION);
      EXPECT_EQ(r.cv, nullptr);
      continue;
    }
    ASSERT_EQ(rc, 0);
  }
  // The raw offset: tangents of curve and offset opposed at the start.
  double ev[2][3];
  BSrc rc = 0;
  BScveval(&c->cv, 0.0, 1, ev, &rc);
  double ov[2][3];
  BScveval(raw.cv, raw.start(), 1, ov, &rc);
  EXPECT_LT(ev[1][0] * ov[1][0] + ev[1][1] * ov[1][1], 0.0);
  const auto s0 = off_point(*raw.cv, raw.start());
  EXPECT_NEAR(s0[0], -0.5, 1e-9);
  for (int i = 0; i <= 40; ++i) {
    const auto p = off_point(*raw.cv, raw.start() + (raw.end() - raw.start()) * i / 40);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 0.5, 1e-9) << i;
  }
}

TEST_F(OffsetMends, NegativeDistanceOffsetStartingInsideALoopIsRestarted) {
  // An ellipse with half axes 4 and 1 whose seam is at the end of its long
  // axis (curvature radius 0.25): its inner offset by 0.6 starts inside a
  // loop. Asked with a negative distance it must be restarted before the
  // loops are cut, as with a positive one.
  const double w = std::sqrt(0.5);
  Curve e(3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
          {4, 0, 0, 4, 1, 0, 0, 1, 0, -4, 1, 0, -4, 0, 0, -4, -1, 0, 0, -1, 0, 4, -1, 0, 4, 0, 0},
          {1, w, 1, w, 1, w, 1, w, 1});
  e.cv.planar = 1;
  for (int call = 0; call < 2; ++call) {
    OffResult r;
    BSrc rc = 0;
    if (call == 0) {
      // Right of the counter-clockwise ellipse is outside: -0.6 goes inside.
      TRVshort right = 1;
      double n[3] = {0, 0, 1}, q[3] = {0, 0, 0};
      BScvoffsetd(&e.cv, -0.6, q, 1, 0, 2, &right, n, &r.cv, &r.num, &r.loops, &rc);
    } else {
      // Away from a direction point outside.
      double d = -0.6, q[3] = {0, 3, 0};
      int code1 = 0, code2 = 2;
      EXPECT_TRUE(BScvoffset(&rc, &e.cv, &d, q, &code1, &code2, &r.cv, &r.num, &r.loops));
    }
    ASSERT_EQ(rc, 0) << call;
    const auto range = off_dist_range(*r.cv, e.cv, 10);
    EXPECT_GT(range.first, 0.6 - 1.01e-3) << call;
    EXPECT_LT(range.second, 0.6 + 1.01e-3) << call;
  }
}

TEST_F(OffsetMends, DegenerateLastPieceKeepsThePendingOffset) {
  // An open polyline whose last leg has no length: the offset of the second
  // leg and the corner before it are still part of the result.
  Curve c(2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 2, 0, 0, 2, 2, 0, 2, 2, 0});
  for (short code1 : {0, 1}) {
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    BSxycvoff(&c.cv, 0.5, code1, n, 1, &out, &rc);  // right of a left turn: outer side
    ASSERT_EQ(rc, 0) << code1;
    ASSERT_NE(out, nullptr);
    const auto s = off_point(*out, off_range_lo(*out)), e = off_point(*out, off_range_hi(*out));
    EXPECT_NEAR(s[0], 0.0, 1e-12);
    EXPECT_NEAR(s[1], -0.5, 1e-12);
    EXPECT_NEAR(e[0], 2.5, 1e-12) << code1;
    EXPECT_NEAR(e[1], 2.0, 1e-12) << code1;
    EXPECT_EQ(off_range_lo(*out), 0.0);
    const auto range = off_dist_range(*out, c.cv, 20);
    EXPECT_NEAR(range.first, 0.5, 1e-9);
    if (code1) EXPECT_NEAR(range.second, 0.5, 1e-9);
    BSfreecv(&rc, out);
  }
}

TEST_F(OffsetMends, ToleranceBelowTheArithmeticsReachFailsAtOnce) {
  // A 60-degree rational arc of radius 2: at a distance of 5e12 no double
  // resolves offset_tol, and the refinement used to split every span eight
  // ways on each of its passes. Such a call now fails at once; a large but
  // resolvable distance still succeeds.
  const double c30 = std::sqrt(3.0) / 2.0, t30 = 1.0 / std::sqrt(3.0);
  Curve arc(3, {0, 0, 0, 1, 1, 1},
            {2, 0, 0, 2 * c30, 2 * t30 * c30, 0, 1, std::sqrt(3.0), 0}, {1, c30, 1});
  // A cubic placed 1e13 away from the origin, offset by 1.
  Curve far(4, {0, 0, 0, 0, 1, 1, 1, 1}, {1e13, 1e13, 0, 1e13 + 3, 1e13 + 4, 0, 1e13 + 6, 1e13 - 2, 0,
                                          1e13 + 9, 1e13 + 1, 0});
  struct Row {
    const char *what;
    const TRVbsp_curve *cv;
    double d;
    bool ok;
  } rows[] = {{"arc, d 5e12", &arc.cv, 5e12, false},
              {"arc, d -5e12", &arc.cv, -5e12, false},
              {"far cubic, d 1", &far.cv, 1.0, false},
              {"arc, d 1e6", &arc.cv, 1e6, true}};
  for (const Row &r : rows) {
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    BSxycvoff(const_cast<TRVbsp_curve *>(r.cv), r.d, 0, n, 1, &out, &rc);
    if (r.ok) {
      EXPECT_EQ(rc, 0) << r.what;
      EXPECT_NE(out, nullptr) << r.what;
    } else {
      EXPECT_NE(rc, 0) << r.what;
      EXPECT_EQ(out, nullptr) << r.what;
    }
    BSdbginit();
    if (out) BSfreecv(&rc, out);
  }
}

}  // namespace
