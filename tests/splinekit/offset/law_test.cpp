// Offsets by a distance law: the span offsets (exact points at the nodes,
// end legs, two-leg polylines, the sharp quadratic refinement), the joint of
// two spans, and the whole planar offset with its corners, closing, ranges
// and degenerate pieces.
#include "tests/splinekit/offset/offset_fixture.h"

#include "bs_offset.h"
#include "splinekit/internal/offset.h"
#include "tests/support/fail_loop.h"

namespace {

class LawOffsetTest : public EvalTest {};

double law_up[3] = {0.0, 0.0, 1.0};

// Length of the curve in the xy-plane from its start to u: 16-point
// Gauss-Legendre on 64 equal pieces of every knot interval.
double law_xy_length(const TRVbsp_curve &cv, double u) {
  static const double x[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274,
                              0.6178762444026438, 0.7554044083550030, 0.8656312023878318,
                              0.9445750230732326, 0.9894009349916499};
  static const double w[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025,
                              0.1495959888165767, 0.1246289712555339, 0.0951585116824928,
                              0.0622535239386479, 0.0271524594117541};
  auto speed = [&](double t) {
    double ev[2][3];
    BSrc rc = 0;
    BScveval(&cv, t, 1, ev, &rc);
    return std::hypot(ev[1][0], ev[1][1]);
  };
  double total = 0.0;
  for (int s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], b = std::min(cv.knots[s + 1], u);
    if (!(b > a)) continue;
    const int pieces = 64;
    for (int p = 0; p < pieces; ++p) {
      const double lo = a + (b - a) * p / pieces, hi = a + (b - a) * (p + 1) / pieces;
      const double m = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
      for (int i = 0; i < 8; ++i) total += h * w[i] * (speed(m - h * x[i]) + speed(m + h * x[i]));
    }
  }
  return total;
}

// Node values (Greville abscissae) of a curve's knot vector.
std::vector<double> law_nodes(const TRVbsp_curve &cv) {
  std::vector<double> v;
  for (int i = 0; i < cv.num_poles; ++i) {
    double s = 0.0;
    for (int k = 1; k < cv.order; ++k) s += cv.knots[i + k];
    v.push_back(s / (cv.order - 1));
  }
  return v;
}

// A gently bending planar cubic of two spans at height z.
Curve *law_cubic(double z) {
  return new Curve(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1},
                   {0, 0, z, 2, 1, z, 4, 1.5, z, 6, 0.8, z, 8, 0, z});
}

TEST_F(LawOffsetTest, SpanOffsetMeetsTheLawAtItsNodes) {
  std::unique_ptr<Curve> c(law_cubic(0.0));
  for (int side = 0; side < 2; ++side) {
    OffResult r;
    BSrc rc = 0;
    BSvrcvofntp(&c->cv, nullptr, 1, law_up, static_cast<TRVshort>(side), 0.5, 1.0, 1, nullptr,
                0.0, 0.0, 0.0, 1.0, &r.cv, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(r.cv, nullptr);
    const double total = law_xy_length(c->cv, 1.0);
    for (double u : law_nodes(*r.cv)) {
      const double s = law_xy_length(c->cv, u) / total;
      const double want = 0.5 + 0.5 * s;
      const auto p = off_point(*r.cv, u);
      EXPECT_NEAR(off_xy_dist(c->cv, p), want, 1e-9) << "u " << u << " side " << side;
    }
  }
}

// Law values at positions (the library's evaluation).
std::vector<double> law_vals(const TRVbsp_curve *law_cv, double d1, double d2, TRVshort linear,
                             const std::vector<double> &pos) {
  std::vector<double> v(pos.size());
  BSrc rc = 0;
  BSlawcvvals(law_cv, d1, d2, 0.0, 1.0, static_cast<int>(pos.size()), pos.data(), linear,
              v.data(), &rc);
  EXPECT_EQ(rc, 0);
  return v;
}

// A law curve read as y(x): rises from 0 to 1 with a bump.
Curve *law_graph() { return new Curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1.2, 0, 2, 0.3, 0, 3, 1, 0}); }

TEST_F(LawOffsetTest, SpanOffsetFollowsALawCurve) {
  std::unique_ptr<Curve> c(law_cubic(5.0)), g(law_graph());
  OffResult r;
  BSrc rc = 0;
  BSvrcvofntp(&c->cv, nullptr, 1, law_up, 1, 0.4, 0.9, 0, &g->cv, 0.0, 1.0, 0.0, 1.0, &r.cv,
              &rc);
  ASSERT_EQ(rc, 0);
  const double total = law_xy_length(c->cv, 1.0);
  for (double u : law_nodes(*r.cv)) {
    const double s = std::clamp(law_xy_length(c->cv, u) / total, 0.0, 1.0);
    const double want = law_vals(&g->cv, 0.4, 0.9, 0, {s})[0];
    const auto p = off_point(*r.cv, u);
    EXPECT_NEAR(off_xy_dist(c->cv, p), want, 1e-9) << "u " << u;
    EXPECT_NEAR(p[2], 5.0, 1e-12);
  }
}

TEST_F(LawOffsetTest, SpanOffsetOverAStretchOfLawPositions) {
  // The span takes the law between positions 0.25 and 0.75 only.
  std::unique_ptr<Curve> c(law_cubic(0.0));
  OffResult r;
  BSrc rc = 0;
  BSvrcvofntp(&c->cv, nullptr, 1, law_up, 0, 1.0, 3.0, 1, nullptr, 0, 0, 0.25, 0.75, &r.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(off_xy_dist(c->cv, off_point(*r.cv, 0.0)), 1.5, 1e-9);
  EXPECT_NEAR(off_xy_dist(c->cv, off_point(*r.cv, 1.0)), 2.5, 1e-9);
  // Left of the direction of travel: above the arch's start.
  EXPECT_GT(off_point(*r.cv, 0.0)[1], 0.0);
}

TEST_F(LawOffsetTest, LawPositionOutsideItsRangeFails) {
  std::unique_ptr<Curve> c(law_cubic(0.0));
  OffResult r;
  BSrc rc = 0;
  BSvrcvofntp(&c->cv, nullptr, 1, law_up, 1, 1.0, 2.0, 1, nullptr, 0, 0, 0.5, 1.5, &r.cv, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(r.cv, nullptr);
  BSvrcvofwtp(&c->cv, nullptr, 1, law_up, 1, 1.0, 2.0, 1, nullptr, 0, 0, 0.5, 1.5, 1, 1, &r.cv,
              &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(r.cv, nullptr);
}

TEST_F(LawOffsetTest, SideFromADirectionPoint) {
  std::unique_ptr<Curve> c(law_cubic(0.0));
  double below[3] = {4.0, -3.0, 7.0}, on[3] = {0.0, 0.0, 0.0};
  OffResult r;
  BSrc rc = 0;
  // Below the arch is to the right of the direction of travel.
  BSvrcvofntp(&c->cv, below, 0, law_up, 0, 1.0, 1.0, 1, nullptr, 0, 0, 0, 1, &r.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_LT(off_point(*r.cv, 0.5)[1], off_point(c->cv, 0.5)[1]);
  r.reset();
  BSvrcvofntp(&c->cv, on, 0, law_up, 0, 1.0, 1.0, 1, nullptr, 0, 0, 0, 1, &r.cv, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(r.cv, nullptr);
}

TEST_F(LawOffsetTest, EndLegsTurnedParallelToTheSpans) {
  // A cubic whose offset legs would not follow the span's end legs under a
  // steep law; with the flags set they do, and keep their lengths.
  std::unique_ptr<Curve> c(law_cubic(0.0));
  OffResult plain, turned;
  BSrc rc = 0;
  BSvrcvofntp(&c->cv, nullptr, 1, law_up, 1, 0.2, 1.5, 1, nullptr, 0, 0, 0, 1, &plain.cv, &rc);
  ASSERT_EQ(rc, 0);
  BSvrcvofwtp(&c->cv, nullptr, 1, law_up, 1, 0.2, 1.5, 1, nullptr, 0, 0, 0, 1, 1, 1, &turned.cv,
              &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_GT(turned.cv->num_poles, 3);
  auto pole = [](const TRVbsp_curve *cv, int i) {
    return std::array<double, 2>{cv->poles[3 * i], cv->poles[3 * i + 1]};
  };
  auto leg = [&](const TRVbsp_curve *cv, int i, int j) {
    const auto a = pole(cv, i), b = pole(cv, j);
    return std::array<double, 2>{b[0] - a[0], b[1] - a[1]};
  };
  const int n = turned.cv->num_poles, m = c->n();
  const auto ts = leg(turned.cv, 0, 1), te = leg(turned.cv, n - 2, n - 1);
  const auto bs = leg(&c->cv, 0, 1), be = leg(&c->cv, m - 2, m - 1);
  EXPECT_NEAR(ts[0] * bs[1] - ts[1] * bs[0], 0.0, 1e-12);
  EXPECT_GT(ts[0] * bs[0] + ts[1] * bs[1], 0.0);
  EXPECT_NEAR(te[0] * be[1] - te[1] * be[0], 0.0, 1e-12);
  EXPECT_GT(te[0] * be[0] + te[1] * be[1], 0.0);
  const auto ps = leg(plain.cv, 0, 1), pe = leg(plain.cv, n - 2, n - 1);
  EXPECT_NEAR(std::hypot(ts[0], ts[1]), std::hypot(ps[0], ps[1]), 1e-12);
  EXPECT_NEAR(std::hypot(te[0], te[1]), std::hypot(pe[0], pe[1]), 1e-12);
  // The end points stay where the law puts them.
  for (int c2 = 0; c2 < 3; ++c2) {
    EXPECT_EQ(turned.cv->poles[c2], plain.cv->poles[c2]);
    EXPECT_EQ(turned.cv->poles[3 * (n - 1) + c2], plain.cv->poles[3 * (n - 1) + c2]);
  }
}

TEST_F(LawOffsetTest, TwoLegPolylineClosedForm) {
  // (0,0) -> (4,0) -> (4,3), offset to the left from 1 to 2.
  Curve c(2, {0, 0, 1, 2, 2}, {0, 0, 0, 4, 0, 0, 4, 3, 0});
  OffResult r;
  BSrc rc = 0;
  BSvrcvofntp(&c.cv, nullptr, 1, law_up, 0, 1.0, 2.0, 1, nullptr, 0, 0, 0, 1, &r.cv, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(r.cv->num_poles, 3);
  // Ends moved along their legs' normals; the middle where the moved legs
  // (y = 1 and x = 4 - 2) cross.
  const double want[3][3] = {{0, 1, 0}, {2, 1, 0}, {2, 3, 0}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.cv->poles[3 * i + k], want[i][k], 1e-12);
  // Legs in line: the middle pole divides the new ends as the old one did.
  Curve s(2, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 0, 0, 4, 0, 0});
  r.reset();
  BSvrcvofntp(&s.cv, nullptr, 1, law_up, 1, 1.0, 2.0, 1, nullptr, 0, 0, 0, 1, &r.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(r.cv->poles[3], 1.0, 1e-12);
  EXPECT_NEAR(r.cv->poles[4], -1.25, 1e-12);
}

TEST_F(LawOffsetTest, SharpQuadraticRefinedOnItsOwnRange) {
  // A quadratic turning back by more than 170 degrees, on [2, 4]: the five
  // knots sit at the same relative places as on [0, 1].
  Curve q(3, {2, 2, 2, 4, 4, 4}, {0, 0, 0, 4, 0.1, 0, 0, 0.2, 0});
  Curve u(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 4, 0.1, 0, 0, 0.2, 0});
  BSrc rc = 0;
  TRVbsp_curve *a = nullptr, *b = nullptr;
  ASSERT_TRUE(splinekit::off::addktsBSvrcvofntp(&q.cv, &a, &rc));
  ASSERT_TRUE(splinekit::off::addktsBSvrcvofntp(&u.cv, &b, &rc));
  ASSERT_EQ(a->num_poles, 8);
  ASSERT_EQ(b->num_poles, 8);
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(a->knots[i], 2.0 + 2.0 * b->knots[i], 1e-12) << i;
  // The clustered knots straddle t = d1 / (d1 + d2).
  const double d1 = std::hypot(4.0, 0.1), d2 = std::hypot(4.0, 0.1), t = d1 / (d1 + d2);
  EXPECT_NEAR(b->knots[5], t, 1e-12);
  EXPECT_NEAR(b->knots[3], t - 0.025 * t, 1e-12);
  // The same curve.
  for (double v : {0.0, 0.3, 0.5, 0.8, 1.0}) {
    const auto p = off_point(u.cv, v), r = off_point(*b, v), s = off_point(*a, 2.0 + 2.0 * v);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(p[k], r[k], 1e-12);
      EXPECT_NEAR(p[k], s[k], 1e-12);
    }
  }
  BSfreecv(&rc, a);
  BSfreecv(&rc, b);
  // A milder quadratic is copied unchanged.
  Curve m(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 2, 2, 0, 4, 0, 0});
  ASSERT_TRUE(splinekit::off::addktsBSvrcvofntp(&m.cv, &a, &rc));
  EXPECT_EQ(a->num_poles, 3);
  BSfreecv(&rc, a);
}

// The planar law offset of c, owned.
struct LawRun {
  OffResult r;
  BSrc rc = 0;
  LawRun(TRVbsp_curve *c, double d1, double d2, TRVshort linear, TRVbsp_curve *law_cv, int side,
         TRVshort code1 = 0) {
    BSxycvoffwl(c, d1, d2, linear, law_cv, 0.0, 1.0, code1, law_up, side, &r.cv, &rc);
  }
};

// The error log as text (for failure messages).
std::string law_log() {
  std::string log;
  for (TRVlong e = 0; e < BSerrcount && e < BS_ERRLOG_SIZE; ++e)
    log += std::string(BSfile_name[e].name, strnlen(BSfile_name[e].name, 20)) + " " +
           std::to_string(BSfile_name[e].rc) + "; ";
  return log;
}

// Distance in the xy-plane from the start (end) point of a to that of b.
double law_end_gap(const TRVbsp_curve &a, const TRVbsp_curve &b, bool at_end) {
  const auto p = off_point(a, at_end ? off_range_hi(a) : off_range_lo(a));
  const auto q = off_point(b, at_end ? off_range_hi(b) : off_range_lo(b));
  return std::hypot(p[0] - q[0], p[1] - q[1]);
}

TEST_F(LawOffsetTest, ZeroDistancesGiveACopy) {
  std::unique_ptr<Curve> c(law_cubic(2.0));
  LawRun run(&c->cv, 0.0, 1e-15, 0, nullptr, 1);  // the law is not looked at
  ASSERT_EQ(run.rc, 0);
  ASSERT_EQ(run.r.cv->num_poles, c->n());
  for (int i = 0; i < c->n() * 3; ++i) EXPECT_EQ(run.r.cv->poles[i], c->poles[i]);
  for (int i = 0; i < c->n() + 4; ++i) EXPECT_EQ(run.r.cv->knots[i], c->knots[i]);
}

TEST_F(LawOffsetTest, ConstantLawFollowsTheConstantOffset) {
  // A smooth cubic and a rational circle (double knots without a cusp) at
  // height 3: d1 = d2 lies within offset_tol of BSxycvoff, both sides.
  std::unique_ptr<Curve> c(law_cubic(3.0));
  const double w = std::sqrt(0.5);
  Curve circle(3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
               {5, 0, 3, 5, 5, 3, 0, 5, 3, -5, 5, 3, -5, 0, 3, -5, -5, 3, 0, -5, 3, 5, -5, 3, 5, 0, 3},
               {1, w, 1, w, 1, w, 1, w, 1});
  const double tol = BSparameters[BSTOLOFFSET];
  for (TRVbsp_curve *cv : {&c->cv, &circle.cv})
    for (int side : {1, -1}) {
      LawRun run(cv, 0.7, 0.7, 1, nullptr, side);
      ASSERT_EQ(run.rc, 0) << side;
      OffResult k;
      BSrc rc = 0;
      BSxycvoff(cv, 0.7, 0, law_up, side, &k.cv, &rc);
      ASSERT_EQ(rc, 0);
      const auto [lo, hi] = off_dist_range(*run.r.cv, *k.cv, 20);
      EXPECT_LT(hi, tol) << "side " << side;
      const auto [blo, bhi] = off_dist_range(*run.r.cv, *cv, 20);
      EXPECT_GT(blo, 0.7 - tol);
      EXPECT_LT(bhi, 0.7 + tol);
      for (int i = 0; i < run.r.cv->num_poles; ++i) {
        const double wi = run.r.cv->rational ? run.r.cv->weights[i] : 1.0;
        EXPECT_NEAR(run.r.cv->poles[3 * i + 2] / wi, 3.0, 1e-9);
      }
    }
}

TEST_F(LawOffsetTest, SmoothCurveStartsAndEndsAtTheLawsEnds) {
  std::unique_ptr<Curve> c(law_cubic(0.0)), g(law_graph());
  for (int side : {1, -1}) {
    LawRun lin(&c->cv, 0.5, 1.5, 1, nullptr, side);
    ASSERT_EQ(lin.rc, 0);
    EXPECT_NEAR(law_end_gap(*lin.r.cv, c->cv, false), 0.5, 1e-9);
    EXPECT_NEAR(law_end_gap(*lin.r.cv, c->cv, true), 1.5, 1e-9);
    LawRun crv(&c->cv, 0.5, 1.5, 0, &g->cv, side);
    ASSERT_EQ(crv.rc, 0);
    EXPECT_NEAR(law_end_gap(*crv.r.cv, c->cv, false), 0.5, 1e-9);
    EXPECT_NEAR(law_end_gap(*crv.r.cv, c->cv, true), 1.5, 1e-9);
  }
}

TEST_F(LawOffsetTest, NegativeLawIsTheOtherSide) {
  std::unique_ptr<Curve> c(law_cubic(0.0));
  // A cusp as well, so that the corner is classified for the side used.
  Curve v(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
          {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0, 5, 1, 0, 6, 0, 0});
  for (TRVbsp_curve *cv : {&c->cv, &v.cv})
    for (TRVshort code1 : {0, 1}) {
      LawRun neg(cv, -0.3, -0.6, 1, nullptr, 1, code1);
      LawRun pos(cv, 0.3, 0.6, 1, nullptr, -1, code1);
      ASSERT_EQ(neg.rc, 0);
      ASSERT_EQ(pos.rc, 0);
      const auto [lo, hi] = off_dist_range(*neg.r.cv, *pos.r.cv, 20);
      EXPECT_LT(hi, 1e-9) << "code1 " << code1;
    }
}

TEST_F(LawOffsetTest, CurveRangeIsKeptAndReadAsZeroToOne) {
  // The same curve on [0.2, 0.8], [0, 3] and [0, 1] (with a cusp): the law
  // runs over the whole curve on each, and the result takes its range.
  const std::vector<double> poles{0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0, 5, 1, 0, 6, 0, 0};
  Curve unit(4, {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, poles);
  OffResult ref;
  BSrc rc = 0;
  BSxycvoffwl(&unit.cv, 0.2, 0.6, 1, nullptr, 0, 1, 1, law_up, 1, &ref.cv, &rc);
  ASSERT_EQ(rc, 0);
  for (auto [a, b] : {std::pair{0.2, 0.8}, std::pair{0.0, 3.0}}) {
    std::vector<double> kn;
    for (double k : unit.knots) kn.push_back(a + (b - a) * k);
    Curve c(4, kn, poles);
    LawRun run(&c.cv, 0.2, 0.6, 1, nullptr, 1, 1);
    ASSERT_EQ(run.rc, 0) << a << " " << b;
    EXPECT_NEAR(run.r.start(), a, 1e-12);
    EXPECT_NEAR(run.r.end(), b, 1e-12);
    EXPECT_NEAR(law_end_gap(*run.r.cv, c.cv, false), 0.2, 1e-9);
    EXPECT_NEAR(law_end_gap(*run.r.cv, c.cv, true), 0.6, 1e-9);
    ASSERT_EQ(run.r.cv->num_poles, ref.cv->num_poles);
    for (int i = 0; i < 3 * ref.cv->num_poles; ++i)
      EXPECT_NEAR(run.r.cv->poles[i], ref.cv->poles[i], 1e-9);
    for (int i = 0; i < ref.cv->num_knots; ++i)
      EXPECT_NEAR(run.r.cv->knots[i], a + (b - a) * ref.cv->knots[i], 1e-9);
  }
}

TEST_F(LawOffsetTest, EveryPieceDegenerateIsReported) {
  // All poles at one point (a vertical stroke seen from above).
  Curve p(2, {0, 0, 1, 2, 2}, {1, 1, 0, 1, 1, 2, 1, 1, 4});
  LawRun run(&p.cv, 1.0, 2.0, 1, nullptr, 1);
  EXPECT_EQ(run.rc, BSDEGENERATE);
  EXPECT_EQ(run.r.cv, nullptr);
}

TEST_F(LawOffsetTest, DegenerateLastSpanKeepsThePendingOffset) {
  // (0,0) -> (4,0) -> (4,3) -> (4,3): the last span is a point; the offset
  // still runs along the second leg to its end.
  Curve c(2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 4, 0, 0, 4, 3, 0, 4, 3, 0});
  for (TRVshort code1 : {0, 1})
    for (int side : {1, -1}) {
      LawRun run(&c.cv, 0.5, 0.5, 1, nullptr, side, code1);
      ASSERT_EQ(run.rc, 0) << law_log();
      const auto e = off_point(*run.r.cv, run.r.end());
      EXPECT_NEAR(e[0], 4.0 + 0.5 * side, 1e-9) << side;
      EXPECT_NEAR(e[1], 3.0, 1e-9);
    }
  // A quadratic whose last piece (after a double knot) stands still: the
  // pending offset of the vertical piece is still joined, its end at the
  // law's distance there.
  Curve q(3, {0, 0, 0, 1, 1, 2, 2, 3, 3, 3},
          {0, 0, 0, 2, 0, 0, 4, 0, 0, 4, 2, 0, 4, 4, 0, 4, 4, 0, 4, 4, 0});
  for (TRVshort code1 : {0, 1})
    for (int side : {1, -1}) {
      LawRun run(&q.cv, 0.5, 0.5, 1, nullptr, side, code1);
      ASSERT_EQ(run.rc, 0) << law_log();
      const auto e = off_point(*run.r.cv, run.r.end());
      EXPECT_NEAR(e[0], 4.0 + 0.5 * side, 1e-9) << side;
      EXPECT_NEAR(e[1], 4.0, 1e-9);
      EXPECT_NEAR(run.r.end(), 2.0, 1e-12);  // the still piece has no offset
    }
  // Two pieces, the second standing still: the first is the whole offset,
  // over its own law positions [0, 1/2].
  Curve two(3, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 2, 0, 0, 4, 0, 0, 4, 0, 0, 4, 0, 0});
  LawRun lone(&two.cv, 0.5, 1.0, 1, nullptr, 1, 0);
  ASSERT_EQ(lone.rc, 0) << law_log();
  const auto le = off_point(*lone.r.cv, lone.r.end());
  EXPECT_NEAR(le[0], 4.0, 1e-9);
  EXPECT_NEAR(le[1], -0.75, 1e-9);
  // A degenerate span between two good ones is stepped over.
  Curve m(2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 4, 0, 0, 4, 0, 0, 4, 3, 0});
  LawRun mid(&m.cv, 0.5, 0.5, 1, nullptr, -1, 0);
  ASSERT_EQ(mid.rc, 0);
  const auto e = off_point(*mid.r.cv, mid.r.end());
  EXPECT_NEAR(e[0], 3.5, 1e-9);
  EXPECT_NEAR(e[1], 3.0, 1e-9);
  const auto s = off_point(*mid.r.cv, mid.r.start());
  EXPECT_NEAR(s[0], 0.0, 1e-9);
  EXPECT_NEAR(s[1], 0.5, 1e-9);
}

TEST_F(LawOffsetTest, ClosedCurveClosedOnlyWhenTheEndsAgree) {
  Curve sq(2, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 0});
  sq.cv.phy_closed = 1;
  for (TRVshort code1 : {0, 1})
    for (int side : {1, -1}) {
      LawRun same(&sq.cv, 0.5, 0.5, 1, nullptr, side, code1);
      ASSERT_EQ(same.rc, 0);
      EXPECT_TRUE(same.r.cv->phy_closed);
      const auto a = off_point(*same.r.cv, same.r.start()), b = off_point(*same.r.cv, same.r.end());
      EXPECT_NEAR(std::hypot(a[0] - b[0], a[1] - b[1]), 0.0, 1e-9);
      const auto [lo, hi] = off_dist_range(*same.r.cv, sq.cv, 20);
      EXPECT_GT(lo, 0.5 - 1e-6);
      if (code1 || side == -1) EXPECT_LT(hi, 0.5 + 1e-3);
      LawRun differ(&sq.cv, 0.5, 0.8, 1, nullptr, side, code1);
      ASSERT_EQ(differ.rc, 0);
      EXPECT_FALSE(differ.r.cv->phy_closed);
    }
}

TEST_F(LawOffsetTest, JointReportsDegenerateSpans) {
  Curve a(2, {0, 0, 1, 1}, {0, 0, 0, 4, 0, 0});
  Curve pt(2, {1, 1, 2, 2}, {4, 0, 0, 4, 0, 0});
  Curve b(2, {2, 2, 3, 3}, {4, 0, 0, 4, 3, 0});
  struct Row {
    Curve *c1, *c2;
    int want;
  } rows[] = {{&a, &pt, 2}, {&pt, &b, 1}, {&pt, &pt, 3}};
  for (const Row &row : rows) {
    TRVbsp_curve *o1 = nullptr, *o2 = nullptr, *o12 = nullptr;
    TRVshort after_int = 0, gap = 7;
    double ref[3] = {0, 0, 0};
    int degen = -1;
    BSrc rc = 0;
    BS2cvsoffwl(&row.c1->cv, &row.c2->cv, 1, 1.0, 2.0, 0.0, 0.5, 1.0, 1, nullptr, 0, 0, 0, 1, law_up,
                &after_int, ref, &o1, &o2, &gap, &o12, &degen, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(degen, row.want);
    EXPECT_EQ(o1, nullptr);
    EXPECT_EQ(o2, nullptr);
    EXPECT_EQ(o12, nullptr);
  }
}

TEST_F(LawOffsetTest, JointSmoothCutAndRounded) {
  // Two legs at a right angle: a left turn. Offset right (outer side): with
  // fillet an arc whose radius is the law's distance at the joint; offset
  // left (inner side): cut at the crossing, the crossing kept for the next
  // joint.
  Curve a(2, {0, 0, 0.5, 0.5}, {0, 0, 0, 4, 0, 0});
  Curve b(2, {0.5, 0.5, 1, 1}, {4, 0, 0, 4, 4, 0});
  for (int side : {1, -1}) {
    TRVbsp_curve *o1 = nullptr, *o2 = nullptr, *o12 = nullptr;
    TRVshort after_int = 0, gap = 0;
    double ref[3] = {0, 0, 0};
    int degen = -1;
    BSrc rc = 0;
    BS2cvsoffwl(&a.cv, &b.cv, 1, 1.0, 2.0, 0.0, 0.5, 1.0, 1, nullptr, 0, 0, 1, side, law_up,
                &after_int, ref, &o1, &o2, &gap, &o12, &degen, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(degen, 0);
    ASSERT_NE(o1, nullptr);
    ASSERT_NE(o2, nullptr);
    if (side == 1) {
      ASSERT_EQ(gap, 1);
      ASSERT_NE(o12, nullptr);
      // The corner piece runs from the end of the first offset to the start
      // of the second, both 1.5 (the law at the joint) from the corner
      // (4, 0); the offsets are not parallel to their legs, so the piece is
      // the conic tangent to both.
      const auto s0 = off_point(*o12, off_range_lo(*o12)), s1 = off_point(*o12, off_range_hi(*o12));
      const auto e1 = off_point(*o1, off_range_hi(*o1)), b2 = off_point(*o2, off_range_lo(*o2));
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(s0[k], e1[k], 1e-9);
        EXPECT_NEAR(s1[k], b2[k], 1e-9);
      }
      EXPECT_NEAR(std::hypot(s0[0] - 4.0, s0[1]), 1.5, 1e-9);
      EXPECT_NEAR(std::hypot(s1[0] - 4.0, s1[1]), 1.5, 1e-9);
      EXPECT_EQ(after_int, 0);
    } else {
      EXPECT_EQ(gap, 0);
      EXPECT_EQ(after_int, 1);
      // The offsets y = 1 + x / 8 and x = 2.5 - y / 8 cross at
      // (2.375 / (1 + 1 / 64), 1 + x / 8).
      const double xc = 2.375 / (1.0 + 1.0 / 64.0);
      EXPECT_NEAR(ref[0], xc, 1e-9);
      EXPECT_NEAR(ref[1], 1.0 + xc / 8.0, 1e-9);
    }
    for (TRVbsp_curve *cv : {o1, o2, o12})
      if (cv) BSfreecv(&rc, cv);
  }
  // A smooth joint: no piece between, nothing pending.
  Curve c(2, {0.5, 0.5, 1, 1}, {4, 0, 0, 8, 0, 0});
  TRVbsp_curve *o1 = nullptr, *o2 = nullptr, *o12 = nullptr;
  TRVshort after_int = 0, gap = 5;
  double ref[3] = {0, 0, 0};
  int degen = -1;
  BSrc rc = 0;
  BS2cvsoffwl(&a.cv, &c.cv, 1, 1.0, 2.0, 0.0, 0.5, 1.0, 1, nullptr, 0, 0, 1, 1, law_up,
              &after_int, ref, &o1, &o2, &gap, &o12, &degen, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(gap, 0);
  EXPECT_EQ(o12, nullptr);
  EXPECT_EQ(after_int, 0);
  for (TRVbsp_curve *cv : {o1, o2})
    if (cv) BSfreecv(&rc, cv);
}

// Rows of the robustness table: a curve (open or closed), the laws, both
// sides, sharp and rounded corners, at height 0 and at height 5 (every
// entry point of the law offsets works in a plane parallel to xy; a tilted
// plane is reached through the frame of the composite offset).
struct LawRow {
  const char *name;
  int order;
  std::vector<double> knots, poles, weights;
  bool closed;
  bool bounded;  // offsets stay within the law's distances (no loops)
  bool may_fail; // a clean -1 is acceptable (the offset is not made)
};

std::vector<LawRow> law_rows() {
  const double w = std::sqrt(0.5);
  std::vector<LawRow> rows = {
      {"cusp cubic", 4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
       {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0, 5, 1, 0, 6, 0, 0}, {}, false, true, false},
      {"L polyline", 2, {0, 0, 1, 2, 2}, {0, 0, 0, 4, 0, 0, 4, 3, 0}, {}, false, true, false},
      {"zigzag", 2, {0, 0, 1, 2, 3, 4, 4},
       {0, 0, 0, 3, 1, 0, 6, 0, 0, 9, 1, 0, 12, 0, 0}, {}, false, true, false},
      {"collinear joints", 2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 2, 0, 0, 5, 0, 0, 6, 0, 0}, {}, false,
       true, false},
      {"degenerate span", 2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 4, 0, 0, 4, 0, 0, 4, 3, 0}, {}, false,
       true, false},
      {"U-turn", 2, {0, 0, 1, 2, 2}, {0, 0, 0, 4, 0, 0, 1, 0, 0}, {}, false, false, true},
      {"quadratic turning back", 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 4, 0.1, 0, 0, 0.2, 0}, {},
       false, false, true},
      {"closed square", 2, {0, 0, 1, 2, 3, 4, 4},
       {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 0}, {}, true, true, false},
      {"closed circle", 3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
       {3, 0, 0, 3, 3, 0, 0, 3, 0, -3, 3, 0, -3, 0, 0, -3, -3, 0, 0, -3, 0, 3, -3, 0, 3, 0, 0},
       {1, w, 1, w, 1, w, 1, w, 1}, true, true, false},
      // Curvature radius 1 / 4 at the ends of the long axis, below |d|.
      {"inner ellipse", 3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
       {2, 0, 0, 2, 0.5, 0, 0, 0.5, 0, -2, 0.5, 0, -2, 0, 0, -2, -0.5, 0, 0, -0.5, 0, 2, -0.5, 0,
        2, 0, 0},
       {1, w, 1, w, 1, w, 1, w, 1}, true, false, true},
  };
  return rows;
}

TEST_F(LawOffsetTest, RobustnessTable) {
  std::unique_ptr<Curve> g(law_graph());
  struct Law {
    double d1, d2;
    TRVshort linear;
    TRVbsp_curve *cv;
  } laws[] = {{0.3, 0.3, 1, nullptr}, {0.2, 0.6, 1, nullptr}, {0.2, 0.6, 0, &g->cv},
              {0.0, 0.0, 1, nullptr}, {-0.4, 0.4, 1, nullptr}};
  for (const LawRow &row : law_rows())
    for (double z : {0.0, 5.0}) {
      std::vector<double> poles = row.poles;
      for (size_t i = 2; i < poles.size(); i += 3) poles[i] = z;
      Curve c(row.order, row.knots, poles, row.weights);
      c.cv.phy_closed = row.closed ? 1 : 0;
      for (const Law &law : laws)
        for (int side : {1, -1})
          for (TRVshort code1 : {0, 1}) {
            const std::string what = std::string(row.name) + " z " + std::to_string(z) + " d " +
                                     std::to_string(law.d1) + ".." + std::to_string(law.d2) +
                                     (law.linear ? " blend" : " curve") + " side " +
                                     std::to_string(side) + " code1 " + std::to_string(code1);
            BSerrcount = 0;
            LawRun run(&c.cv, law.d1, law.d2, law.linear, law.cv, side, code1);
            if (row.may_fail && run.rc == BSNOSOLUTION) {
              EXPECT_EQ(run.r.cv, nullptr) << what;
              continue;
            }
            ASSERT_EQ(run.rc, 0) << what << ": " << law_log();
            ASSERT_NE(run.r.cv, nullptr) << what;
            const TRVbsp_curve &o = *run.r.cv;
            if (row.closed) {
              // Closing trims the ends: the range lies within the curve's.
              EXPECT_GE(run.r.start(), c.start() - 1e-12) << what;
              EXPECT_LE(run.r.end(), c.end() + 1e-12) << what;
            } else {
              EXPECT_NEAR(run.r.start(), c.start(), 1e-12) << what;
              EXPECT_NEAR(run.r.end(), c.end(), 1e-12) << what;
            }
            for (int i = 0; i < o.num_poles; ++i) {
              const double wi = o.rational ? o.weights[i] : 1.0;
              EXPECT_NEAR(o.poles[3 * i + 2] / wi, z, 1e-9) << what;
            }
            // Loops of the law offset cut out (code2 2) or returned (code2 1),
            // as the constant offset's entry points do after the planar step.
            for (TRVshort code2 : {1, 2}) {
              BSrc lrc = 0;
              OffResult copy;
              BSalloccv(o.order, o.num_poles, o.rational, 0, &copy.cv, &lrc);
              ASSERT_EQ(lrc, 0);
              ASSERT_TRUE(BScv_copy(&lrc, run.r.cv, copy.cv));
              TRVbsp_curve *clean = nullptr, **loops = nullptr;
              int num = 0;
              BSofrmlp3(copy.cv, code2, &num, &loops, &clean, &lrc);
              EXPECT_EQ(lrc, 0) << what << " code2 " << code2 << ": " << law_log();
              EXPECT_TRUE(code2 == 1 || num == 0) << what;
              BSrc frc = 0;
              if (clean) BSfreecv(&frc, clean);
              for (int q = 0; q < num; ++q) BSfreecv(&frc, loops[q]);
              if (loops) BSdbgfree(loops);
            }
            if (law.d1 == 0.0 && law.d2 == 0.0) continue;
            std::vector<double> pos;
            for (int i = 0; i <= 200; ++i) pos.push_back(i / 200.0);
            const auto vals = law_vals(law.cv, law.d1, law.d2, law.linear, pos);
            double lo = 1e300, hi = 0.0;
            for (double v : vals) {
              lo = std::min(lo, std::fabs(v));
              hi = std::max(hi, std::fabs(v));
            }
            if (!row.closed) {
              EXPECT_NEAR(law_end_gap(o, c.cv, false), std::fabs(vals.front()), 1e-9) << what;
              EXPECT_NEAR(law_end_gap(o, c.cv, true), std::fabs(vals.back()), 1e-9) << what;
            } else if (law.d1 == law.d2 && law.linear) {
              EXPECT_TRUE(o.phy_closed) << what;
            }
            // An open offset of a closed curve starts and ends on the curve's
            // other end span: only closed offsets keep their distance.
            const bool closes = law.d1 == law.d2 && law.linear;
            if (row.bounded && lo > 0.0 && (!row.closed || closes)) {
              const auto [dlo, dhi] = off_dist_range(o, c.cv, 12);
              EXPECT_GT(dlo, lo - 2e-3) << what;
              // Sharp outer corners reach beyond the distance (their miter).
              if (code1) EXPECT_LT(dhi, hi + 2e-3) << what;
            }
          }
    }
}

// The nth tracked allocation failing in the law offset: a memory code, the
// output null, no block left behind, the tolerance table intact.
void law_fail_loop(const char *what, TRVbsp_curve *cv, double d1, double d2, TRVshort linear,
                   TRVbsp_curve *law_cv, int side, TRVshort code1) {
  std::array<double, BS_NUM_PARAMETERS> saved{};
  std::memcpy(saved.data(), BSparameters, sizeof BSparameters);
  failtest::fail_each(
      what, failtest::nth_alloc(),
      [&] {
        BSdbginit();
        TRVbsp_curve *off = reinterpret_cast<TRVbsp_curve *>(&saved);  // overwritten
        BSrc rc = 0;
        BSxycvoffwl(cv, d1, d2, linear, law_cv, 0.0, 1.0, code1, law_up, side, &off, &rc);
        EXPECT_TRUE(rc == 0 || rc == BSNOMEMORY || rc == BSNOSTKMEMORY) << what << " rc " << rc << ": " << law_log();
        if (rc != 0) {
          EXPECT_EQ(off, nullptr) << what;
          return false;
        }
        BSrc f = 0;
        BSfreecv(&f, off);
        return true;
      },
      [&](long long n, bool, bool) {
        EXPECT_EQ(BSlist_al.number, 0) << what << ": blocks left after run " << n;
        for (int i = 0; i < BS_NUM_PARAMETERS; ++i)
          EXPECT_EQ(BSparameters[i], saved[i]) << "slot " << i;
      });
}

TEST_F(LawOffsetTest, AllocationFailingAtEveryStep) {
  std::unique_ptr<Curve> g(law_graph());
  // Corners inside and outside, sharp and rounded, a closed square and a
  // smooth cubic on [0, 3] under a law curve.
  Curve v(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
          {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0, 5, 1, 0, 6, 0, 0});
  law_fail_loop("cusp cubic, rounded outer", &v.cv, 0.2, 0.5, 1, nullptr, 1, 1);
  law_fail_loop("cusp cubic, inner cut", &v.cv, 0.2, 0.5, 1, nullptr, -1, 0);
  Curve sq(2, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 0});
  sq.cv.phy_closed = 1;
  law_fail_loop("closed square, rounded", &sq.cv, 0.5, 0.5, 1, nullptr, 1, 1);
  law_fail_loop("closed square, inner", &sq.cv, 0.5, 0.5, 1, nullptr, -1, 0);
  Curve c(4, {0, 0, 0, 0, 1.5, 3, 3, 3, 3}, {0, 0, 0, 2, 1, 0, 4, 1.5, 0, 6, 0.8, 0, 8, 0, 0});
  law_fail_loop("smooth cubic on [0, 3], law curve", &c.cv, 0.4, 0.9, 0, &g->cv, 1, 0);
}

}  // namespace
