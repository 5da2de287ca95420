// Curve approximation and data reduction within the chord-height tolerance.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fitting_fixture.h"

namespace {

// A dense interpolating cubic through points of a smooth space curve.
struct Dense {
  CurveBuf buf;
  // A gtest ASSERT cannot be used in a constructor, so a failed fit is recorded with EXPECT and
  // the test that built the object still runs on.
  explicit Dense(int n) : buf(n + 4, 4) {
    const auto pts = space_points(n, 5.0);
    BSrc rc = 0;
    BSdirfitcv(n, pts.data(), 4, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
    EXPECT_EQ(rc, BSSUCCESS);
  }
};

// Largest distance from samples of b to the densely sampled curve a.
double one_sided(const TRVbsp_curve &a, const TRVbsp_curve &b) {
  std::vector<std::vector<double>> ref;
  // The curve is defined from knots[order - 1] to knots[num_poles]. With order 4, six poles and
  // knots 0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1 these are knots[3] = 0 and knots[6] = 1.
  const double a0 = a.knots[a.order - 1], a1 = a.knots[a.num_poles];
  // The nearest of these 20001 points is never closer than the curve itself, so the result can
  // overstate the distance from a sample of b but not understate it.
  for (int i = 0; i <= 20000; ++i) ref.push_back(eval_at(a, a0 + (a1 - a0) * i / 20000.0));
  const double b0 = b.knots[b.order - 1], b1 = b.knots[b.num_poles];
  double worst = 0;
  for (int i = 0; i <= 600; ++i) {
    const auto q = eval_at(b, b0 + (b1 - b0) * i / 600.0);
    double best = 1e300;
    for (const auto &p : ref) best = std::min(best, dist3(p.data(), q.data()));
    worst = std::max(worst, best);
  }
  return worst;
}

}  // namespace

TEST_F(FitTest, DataReductionStaysWithinTheChordHeight) {
  Dense d(120);
  TRVbsp_curve *out = nullptr;
  double maxerr = -1, avgerr = -1, par, pt[3], apar, apt[3];
  BSrc rc = 0;
  BSdta_rducv(&d.buf.cv, 0, 0, nullptr, nullptr, 1, &maxerr, &avgerr, &par, pt, &apar, apt, &out,
              &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_NE(out, nullptr);
  EXPECT_LT(out->num_poles, d.buf.cv.num_poles / 2);
  const double chrdht = BSparameters[BSTOLCHRDHT];
  EXPECT_LE(maxerr, chrdht);
  // Dense sampling, both ways, with a margin for the node-based measure.
  EXPECT_LT(one_sided(d.buf.cv, *out), 2 * chrdht);
  // The measure is not symmetric: a result covering just part of the input would pass the check
  // above, but input samples beyond its ends would fail here.
  EXPECT_LT(one_sided(*out, d.buf.cv), 2 * chrdht);
  // The reduction allocates its result, and the caller has to free it.
  BSfreecv(&rc, out);
}

TEST_F(FitTest, DataReductionHoldsGivenEndTangents) {
  Dense d(60);
  TRVbsp_curve *out = nullptr;
  double m, a, par, pt[3], apar, apt[3];
  BSrc rc = 0;
  BSdta_rducv(&d.buf.cv, 1, 1, nullptr, nullptr, 0, &m, &a, &par, pt, &apar, apt, &out, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  // Same end directions as the curve.
  const auto s0 = eval_at(d.buf.cv, d.buf.cv.knots[3], 1), s1 = eval_at(*out, out->knots[3], 1);
  // Entries 3 to 5 hold the first derivative. Dividing by both lengths leaves the direction alone,
  // as the two curves may run at different speeds; a dot product of 1 also rules out opposite
  // directions.
  const double l0 = std::sqrt(s0[3] * s0[3] + s0[4] * s0[4] + s0[5] * s0[5]);
  const double l1 = std::sqrt(s1[3] * s1[3] + s1[4] * s1[4] + s1[5] * s1[5]);
  double dot = 0;
  for (int c = 0; c < 3; ++c) dot += s0[3 + c] * s1[3 + c] / (l0 * l1);
  EXPECT_NEAR(dot, 1.0, 1e-9);
  EXPECT_LT(out->num_poles, d.buf.cv.num_poles);
  BSfreecv(&rc, out);
}

TEST_F(FitTest, StraightCurvesBecomeLinesAndShortOnesCopies) {
  // A straight cubic with interior knots: a line of order 4 between the ends.
  std::vector<double> knots = {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}, poles;
  for (int i = 0; i < 6; ++i) poles.insert(poles.end(), {1.0 * i, 2.0 * i, 0.5});
  Curve line(4, knots, poles);
  TRVbsp_curve *out = nullptr;
  double m, a, par, pt[3], apar, apt[3];
  BSrc rc = 0;
  BSdta_rducv(&line.cv, 0, 0, nullptr, nullptr, 0, &m, &a, &par, pt, &apar, apt, &out, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(out->order, 4);
  EXPECT_EQ(out->num_poles, 4);
  EXPECT_NEAR(out->poles[0], 0.0, 1e-12);
  // Entry 9 is the x of the fourth pole (3 * 3), which has to meet the x of the sixth input pole,
  // 5.
  EXPECT_NEAR(out->poles[9], 5.0, 1e-12);
  // Freed here because the next call reuses the same pointer.
  BSfreecv(&rc, out);
  // One span: a copy.
  std::vector<double> bk = {0, 0, 0, 0, 1, 1, 1, 1}, bp = {0, 0, 0, 1, 1, 0, 2, 0, 1, 3, 1, 1};
  Curve bez(4, bk, bp);
  BSdta_rducv(&bez.cv, 0, 0, nullptr, nullptr, 0, &m, &a, &par, pt, &apar, apt, &out, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out->poles[i], bp[i]);
  BSfreecv(&rc, out);
}

TEST_F(FitTest, ApproximationRefusesANonPositiveChordHeight) {
  Dense d(20);
  CurveBuf res(30, 4);
  TRVbsp_curve *orig[1] = {&d.buf.cv}, *work[1] = {&d.buf.cv}, *out[1] = {&res.cv};
  const TRVboolean no = 0;
  double m, a, op, opt[3], ap, apt[3];
  int ci;
  // The tolerance is global state, so it is saved here and put back at the end for the tests that
  // follow.
  const double saved = BSparameters[BSTOLCHRDHT];
  BSrc rc = 0;
  BSchangepar(&rc, BSTOLCHRDHT, 0.0);
  BSapproxcvs(1, orig, work, 1, &no, &no, nullptr, nullptr, 1, &m, &a, &ci, &op, opt, &ap, apt,
              out, &rc);
  // EXPECT rather than ASSERT lets the test reach the restoring call even if this check fails.
  EXPECT_EQ(rc, BSBADCHTTOL);
  BSrc own = 0;
  BSchangepar(&own, BSTOLCHRDHT, saved);
}

TEST_F(FitTest, ApproximationOfSeveralCurvesKeepsACommonKnotVector) {
  Dense a(40), b(40);
  // A second curve on the same knots: a shifted copy scaled in z.
  std::vector<double> p2(b.buf.poles);
  for (int i = 0; i < a.buf.cv.num_poles; ++i) p2[3 * i + 2] = a.buf.poles[3 * i + 2] * 0.5 + 1;
  for (int i = 0; i < a.buf.cv.num_poles; ++i) {
    p2[3 * i] = a.buf.poles[3 * i] + 0.1;
    p2[3 * i + 1] = a.buf.poles[3 * i + 1];
  }
  // The struct copy takes over the order, counts and knots of the first curve; just the poles are
  // redirected, to p2, which must outlive it.
  TRVbsp_curve second = a.buf.cv;
  second.poles = p2.data();
  // Here the caller supplies the storage for the results, so nothing is freed at the end.
  CurveBuf r1(50, 4), r2(50, 4);
  TRVbsp_curve *orig[2] = {&a.buf.cv, &second}, *work[2] = {&a.buf.cv, &second},
               *out[2] = {&r1.cv, &r2.cv};
  const TRVboolean no[2] = {0, 0};
  double m, avg, op, opt[3], ap, apt[3];
  int ci;
  BSrc rc = 0;
  BSapproxcvs(2, orig, work, 0, no, no, nullptr, nullptr, 1, &m, &avg, &ci, &op, opt, &ap, apt, out,
              &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(r1.cv.num_poles, r2.cv.num_poles);
  EXPECT_LT(r1.cv.num_poles, a.buf.cv.num_poles);
  // Exact equality is meant: both results must carry the same knot values, not merely close ones.
  for (int i = 0; i < r1.cv.num_knots; ++i) EXPECT_EQ(r1.knots[i], r2.knots[i]);
  EXPECT_LE(m, BSparameters[BSTOLCHRDHT]);
}
