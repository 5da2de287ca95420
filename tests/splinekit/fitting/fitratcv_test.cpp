// The general curve fitter: direct fits and the search for the fewest spans
// within a tolerance.
#include <cmath>
#include <vector>

#include "fitting_fixture.h"

namespace {

// Runs BSfitratcv on small point sets and checks the curve, the reported error figures and the
// status it returns. A test builds its points, calls run on a fresh Fit, and looks at rc before it
// reads through cv, because a refused fit may leave no curve. Fit owns the curve that the fitter
// hands back and frees it when the test ends. quarter_circle supplies data of known shape, and
// dense_distance measures the curve by sampling, so the reported max can be compared with a figure
// the fitter did not compute.
struct Fit {
  TRVbsp_curve *cv = nullptr;
  // Distances cannot be negative, so an avg or max still at -1 shows that the fitter did not write
  // it.
  double avg = -1, max = -1, pt[3] = {-1, -1, -1};
  int ind = -1;
  BSrc rc = -99;
  // The status of the free goes to a local, and a cv that is still null, as after a refused fit,
  // is skipped.
  ~Fit() {
    if (cv) {
      BSrc r = 0;
      BSfreecv(&r, cv);
    }
  }
  // With weights, pts must already be multiplied by them. The argument order differs from
  // BSfitratcv's: there nk comes before knots, and pars and spn come before the order. dirfit 1
  // asks for the direct fit and 0 for the search within tol.
  void run(const std::vector<double> &pts, const double *w, int order, int code, short dirfit,
           double tol, short periodic = 0, double *knots = nullptr, int nk = 0,
           double *pars = nullptr, int *spn = nullptr, int endl = 0, double *tl = nullptr) {
    BSfitratcv(static_cast<int>(pts.size() / 3), pts.data(), w, pars, spn, order, nk, knots,
               periodic, code, endl, 0, tl, nullptr, nullptr, nullptr, 1, 1, 1, 1, dirfit, tol,
               &cv, &avg, &max, &ind, pt, &rc);
  }
};

std::vector<double> quarter_circle(int n) {
  std::vector<double> pts;
  for (int i = 0; i < n; ++i) {
    // Both ends of the arc are included, so n must be at least 2; n = 1 would divide zero by zero.
    const double a = kPi / 2 * i / (n - 1);
    pts.insert(pts.end(), {std::cos(a), std::sin(a), 0});
  }
  return pts;
}

// Takes the nearest of 20001 samples over the valid parameter range, knots[order - 1] to
// knots[num_poles]. The samples lie on the curve, so the result is an upper bound: a point exactly
// on the curve can still show up to about half a sample step.
double dense_distance(const TRVbsp_curve &cv, const double *p) {
  double best = 1e300;
  for (int i = 0; i <= 20000; ++i) {
    const auto q = eval_at(cv, cv.knots[cv.order - 1] +
                                   (cv.knots[cv.num_poles] - cv.knots[cv.order - 1]) * i / 20000.0);
    best = std::min(best, dist3(q.data(), p));
  }
  return best;
}

}  // namespace

TEST_F(FitTest, ToleranceFitFindsFewSpans) {
  const auto pts = quarter_circle(50);
  Fit f;
  f.run(pts, nullptr, 4, 2, 0, 1e-3);
  ASSERT_EQ(f.rc, BSSUCCESS);
  // At order 4 with single interior knots there are num_poles - 3 spans. The direct fit of the
  // same 50 points has 52 poles, hence 49 spans, against fewer than 10 here.
  const int spans = f.cv->num_poles - 3;
  EXPECT_LT(spans, 10);
  EXPECT_LE(f.max, 1e-3);
  EXPECT_GE(f.max, f.avg);
  EXPECT_EQ(f.cv->planar, 1);
  // Checks the tolerance at the data points without relying on f.max; the extra 1e-7 allows for
  // the sampling.
  for (int i = 0; i < 50; ++i) EXPECT_LE(dense_distance(*f.cv, &pts[3 * i]), 1e-3 + 1e-7) << i;
  // ind is a zero-based point index, and pt must lie no farther from that data point than the
  // reported maximum.
  EXPECT_LT(dist3(f.pt, &pts[3 * f.ind]), f.max + 1e-9);
}

TEST_F(FitTest, DirectFitInterpolatesAndReportsNothing) {
  const auto pts = quarter_circle(50);
  Fit f;
  f.run(pts, nullptr, 4, 2, 1, 1e-3);
  ASSERT_EQ(f.rc, BSSUCCESS);
  EXPECT_EQ(f.cv->num_poles, 52);
  // The members started at -1, so these exact zeros were written by the call: a direct fit reports
  // no measured error.
  EXPECT_EQ(f.max, 0.0);
  EXPECT_EQ(f.avg, 0.0);
  EXPECT_EQ(f.ind, 0);
}

TEST_F(FitTest, NegativeToleranceClimbsToInterpolationAndFails) {
  const auto pts = quarter_circle(12);
  Fit f;
  // No distance is at or below -1, so even a curve through the 12 points cannot be accepted and
  // the search has to run out.
  f.run(pts, nullptr, 4, 2, 0, -1.0);
  EXPECT_EQ(f.rc, BSNOSOLUTION);
}

TEST_F(FitTest, GivenKnotsGiveOneMeasuredFit) {
  const auto pts = quarter_circle(20);
  // Nine knots at order 4 fix 5 poles and two spans, too few to pass through 20 points, so the
  // errors below must be positive.
  std::vector<double> knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  Fit f;
  f.run(pts, nullptr, 4, 2, 0, 1e-3, 0, knots.data(), 9);
  ASSERT_EQ(f.rc, BSSUCCESS);
  EXPECT_EQ(f.cv->num_poles, 5);
  EXPECT_GT(f.max, 0.0);
  EXPECT_GT(f.avg, 0.0);
  // max agrees with the shortest distance from point ind to the curve, not just with the distance
  // at that point's parameter.
  EXPECT_NEAR(dense_distance(*f.cv, &pts[3 * f.ind]), f.max, 1e-6);
}

TEST_F(FitTest, FitterSpecialCases) {
  // All points equal: a point curve at that point.
  std::vector<double> same(30, 0.5);
  Fit a;
  a.run(same, nullptr, 4, 2, 0, 1e-3);
  ASSERT_EQ(a.rc, BSSUCCESS);
  EXPECT_EQ(a.cv->num_poles, 4);
  EXPECT_EQ(a.pt[0], 0.5);
  // Weighted points, order 2, direct: a plain polyline through the Cartesian points.
  auto pts = quarter_circle(6);
  std::vector<double> w = {1, 2, 1, 3, 1, 2}, hp(pts);
  // Builds homogeneous input, x * w; for example weight 2 doubles the second point's coordinates.
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) hp[3 * i + c] *= w[i];
  Fit b;
  b.run(hp, w.data(), 2, 2, 1, 1e-3);
  ASSERT_EQ(b.rc, BSSUCCESS);
  // The weights differ, yet at order 2 they are divided out: the poles are the original points and
  // the curve is not rational.
  EXPECT_EQ(b.cv->rational, 0);
  for (int i = 0; i < 18; ++i) EXPECT_NEAR(b.cv->poles[i], pts[i], 1e-15);
  // Weighted cubic: rational result.
  std::vector<double> w2 = {1, 1.2, 1, 1.3, 1, 1.1}, hp2(pts);
  for (int i = 0; i < 6; ++i)
    for (int c2 = 0; c2 < 3; ++c2) hp2[3 * i + c2] *= w2[i];
  Fit c;
  c.run(hp2, w2.data(), 4, 2, 1, 1e-3);
  ASSERT_EQ(c.rc, BSSUCCESS);
  EXPECT_EQ(c.cv->rational, 1);
  // Code 0 without parameters, order 1, or a cubic... refused.
  Fit d;
  d.run(pts, nullptr, 4, 0, 1, 1e-3);
  EXPECT_EQ(d.rc, BSINARG);
  Fit e;
  // Two points are refused at order 3, while order 2 accepts two in
  // DirectPolylineKeepsTheGivenKnots.
  const std::vector<double> two = {0, 0, 0, 1, 1, 1};
  e.run(two, nullptr, 3, 2, 1, 1e-3);
  EXPECT_EQ(e.rc, BSINARG);
}

TEST_F(FitTest, PeriodicDirectFitOddOrderIsNormalised) {
  std::vector<double> ring;
  for (int i = 0; i <= 16; ++i) {
    // i % 16 makes the last point bit-equal to the first; the sine of a rounded 2 pi would leave a
    // tiny gap.
    const double a = 2 * kPi * (i % 16) / 16;
    ring.insert(ring.end(), {2 * std::cos(a), std::sin(a), 0.2 * std::sin(2 * a)});
  }
  Fit f;
  f.run(ring, nullptr, 3, 2, 1, 1e-3, 1);
  ASSERT_EQ(f.rc, BSSUCCESS);
  // At order 3 the valid range starts at knots[2]. Odd periodic orders place knots between the
  // parameters, so without normalising the range would start below 0.
  EXPECT_NEAR(f.cv->knots[2], 0.0, 1e-15);
  EXPECT_NEAR(f.cv->knots[f.cv->num_poles], 1.0, 1e-15);
  EXPECT_EQ(f.cv->periodic, 1);
}

TEST_F(FitTest, DirectFitWithGivenKnotsDropsPointsForATangent) {
  // As many poles as points and a left tangent: the point after the first
  // is dropped; the ends are interpolated and the curve leaves along the
  // given direction.
  const auto pts = quarter_circle(8);
  const auto pars = chord_params(pts);
  std::vector<double> knots(12);
  std::vector<int> spn(8);
  int nk = 0;
  BSrc rc = 0;
  // Five segments at order 4 give 5 + 3 = 8 poles, one per point, and 8 + 4 = 12 knots.
  BSkts_f_fit(4, 0, 4, 1e-6, 5, 8, pars.data(), &nk, knots.data(), spn.data(), &rc);
  ASSERT_EQ(nk, 12);
  // The fitter gets its own copy through a non-const pointer, so pars stays intact for the checks
  // below.
  std::vector<double> p(pars);
  double tan[3] = {0, 1, 0};
  Fit f;
  f.run(pts, nullptr, 4, 2, 1, 1e-3, 0, knots.data(), 12, p.data(), spn.data(), 1, tan);
  ASSERT_EQ(f.rc, BSSUCCESS);
  EXPECT_EQ(f.cv->num_poles, 8);
  for (int i : {0, 7}) {
    const auto q = eval_at(*f.cv, pars[i]);
    EXPECT_LT(dist3(q.data(), &pts[3 * i]), 1e-12) << i;
  }
  // eval_at puts the point in entries 0 to 2 and the first derivative in 3 to 5; along (0, 1, 0) x
  // must vanish and y be positive.
  const auto d = eval_at(*f.cv, 0.0, 1);
  EXPECT_NEAR(d[3], 0.0, 1e-12);
  EXPECT_GT(d[4], 0.0);
  // Point 1 gave way to the tangent and is left out; the remaining interior points are held to
  // 1e-2, not to interpolation.
  for (int i = 2; i < 7; ++i) EXPECT_LT(dense_distance(*f.cv, &pts[3 * i]), 1e-2);
}

TEST_F(FitTest, DirectPolylineKeepsTheGivenKnots) {
  // Order 2 with a knot vector: the polyline through the points carries the
  // caller's knots and their count, for two points as for several.
  struct Row {
    std::vector<double> pts;
    std::vector<double> knots;
  } rows[] = {{{0, 0, 0, 2, 1, 0}, {0.25, 0.25, 0.75, 0.75}},
              {{0, 0, 0, 1, 0, 0, 1, 2, 0, 3, 2, 0}, {0, 0, 0.1, 0.6, 3, 3}}};
  for (Row &r : rows) {
    const int n = static_cast<int>(r.pts.size() / 3);
    Fit f;
    f.run(r.pts, nullptr, 2, 2, 1, 1e-3, 0, r.knots.data(), n + 2);
    ASSERT_EQ(f.rc, BSSUCCESS) << n;
    ASSERT_EQ(f.cv->num_poles, n);
    ASSERT_EQ(f.cv->num_knots, n + 2) << n;
    // Exact equality: the knots are neither rescaled to [0, 1] nor replaced by chord-length ones.
    // The second row's chords 1, 2, 2 would give 0.2 and 0.6 inside, not 0.1 and 0.6 on a range up
    // to 3.
    for (int i = 0; i < n + 2; ++i) EXPECT_EQ(f.cv->knots[i], r.knots[i]) << n << " " << i;
    for (int i = 0; i < 3 * n; ++i) EXPECT_EQ(f.cv->poles[i], r.pts[i]) << n;
  }
}
