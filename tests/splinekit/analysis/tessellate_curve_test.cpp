// Chord-height tessellation of curves: every chord meets the tolerance at its
// middle and densely along it, the documented small cases, and the failure
// paths (arrays cleared, none left behind).
#include <gtest/gtest.h>

#include <memory>

#include "analysis_fixture.h"

namespace {

// Runs BSchtptstco and checks the result against the curve. Returns the count.
int check_tessellation(Curve &c, TRVshort chk_cht = 1, int toinsert = 0, bool expect55 = false) {
  int num = 0;
  double *pts = nullptr, *pars = nullptr;
  BSrc rc = 1;
  BSchtptstco(&c.cv, toinsert, chk_cht, 0, nullptr, 0, 0.0, &num, &pts, &pars, &rc);
  if (expect55) {
    EXPECT_EQ(rc, BSCHTNOTMET);
  } else {
    EXPECT_EQ(rc, BSSUCCESS);
  }
  if (!pts) return 0;
  const double tol = BSparameters[BSTOLCHRDHT];
  EXPECT_EQ(pars[0], c.start());
  EXPECT_EQ(pars[num - 1], c.end());
  for (int i = 0; i + 1 < num; ++i) {
    EXPECT_LT(pars[i], pars[i + 1]);
    const auto p = eval_point(c.cv, pars[i]);
    EXPECT_NEAR(dist3(p.data(), pts + 3 * i), 0.0, 1e-12);
    // Dense check: points along the chord against the curve between its ends.
    for (int s = 1; s < 8; ++s) {
      const double f = s / 8.0;
      double q[3];
      for (int k = 0; k < 3; ++k) q[k] = pts[3 * i + k] + f * (pts[3 * i + 3 + k] - pts[3 * i + k]);
      const auto at = eval_point(c.cv, pars[i] + f * (pars[i + 1] - pars[i]));
      double best = dist3(at.data(), q);
      for (int m = 0; m <= 64; ++m) {
        const auto r = eval_point(c.cv, pars[i] + (pars[i + 1] - pars[i]) * m / 64.0);
        best = std::min(best, dist3(r.data(), q));
      }
      if (!expect55) {
        EXPECT_LE(best, tol * 1.05) << "chord " << i << " at " << f;
      }
    }
    if (!expect55) {
      const auto m = eval_point(c.cv, (pars[i] + pars[i + 1]) / 2);
      double mid[3];
      for (int k = 0; k < 3; ++k) mid[k] = (pts[3 * i + k] + pts[3 * i + 3 + k]) / 2;
      EXPECT_LE(dist3(mid, m.data()), tol * (1 + 1e-9)) << "chord " << i;
    }
  }
  BSdbgfree(pts);
  BSdbgfree(pars);
  return num;
}

}  // namespace

TEST_F(AnalysisTest, TessellationOfRandomCurvesMeetsTheTolerance) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 10; ++trial) {
    const int k = 3 + trial % 3;
    std::unique_ptr<Curve> c(random_curve(gen, k, k + 4, trial % 2 == 1));
    EXPECT_GT(check_tessellation(*c, trial % 3 == 0 ? 2 : 1, trial % 2), 2) << trial;
  }
}

TEST_F(AnalysisTest, TessellationOfAPolylineIsItsVertices) {
  // A run of coincident vertices keeps its first, except at the end.
  Curve c(2, {0, 0, 1, 2, 3, 4, 5, 5},
          {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0, 2, 1, 0});
  int num = 0;
  double *pts = nullptr, *pars = nullptr;
  BSrc rc = 1;
  BSchtptstcv(&c.cv, &num, &pts, &pars, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_EQ(num, 4);
  const double want[4] = {0, 1, 3, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pars[i], want[i]);
  BSdbgfree(pts);
  BSdbgfree(pars);
}

TEST_F(AnalysisTest, TessellationOfAStraightSpanIsItsEnds) {
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3});
  EXPECT_EQ(check_tessellation(c), 2);
}

TEST_F(AnalysisTest, TessellationOfAClosedCircle) {
  std::vector<double> poles(21), knots(10), weights(7);
  TRVbsp_curve cv{};
  cv.poles = poles.data();
  cv.knots = knots.data();
  cv.weights = weights.data();
  const double o[3] = {0, 0, 0}, n[3] = {0, 0, 1}, r = 1.0;
  double unit[3];
  int type = 0;
  BSrc rc = 0;
  BSprepcirc(&rc, o, &r, n, &cv, unit, &type);
  ASSERT_EQ(rc, BSSUCCESS);
  int num = 0;
  double *pts = nullptr, *pars = nullptr;
  BSchtptstcv(&cv, &num, &pts, &pars, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  // Closed: first and last points coincide; the count follows the sagitta.
  EXPECT_NEAR(dist3(pts, pts + 3 * (num - 1)), 0.0, 1e-12);
  const double per_arc = 2 * std::acos(1 - 1e-3);
  EXPECT_GE(num - 1, static_cast<int>(2 * kPi / per_arc));
  EXPECT_LE(num - 1, 4 * static_cast<int>(2 * kPi / per_arc));
  BSdbgfree(pts);
  BSdbgfree(pars);
  // With edge parameters on a closed curve the closing parameter is dropped.
  double nodes[20];
  int nv = 0;
  cv.phy_closed = 1;
  BScvndpchrg(&cv, 0, 0, 0, nullptr, 1, 0.25, &nv, nodes, nullptr, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_LT(nodes[nv - 1], 1.0);
  EXPECT_NEAR(nodes[1], 0.25 * nodes[2], 1e-15);
}

TEST_F(AnalysisTest, TessellationRejectsBadRatiosAndClearsItsArrays) {
  Curve c(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0});
  for (double ratio : {0.0, 1.0, -0.5}) {
    int num = 7;
    double *pts = reinterpret_cast<double *>(0x10), *pars = reinterpret_cast<double *>(0x10);
    BSrc rc = 0;
    BSchtptstco(&c.cv, 0, 1, 0, nullptr, 1, ratio, &num, &pts, &pars, &rc);
    EXPECT_EQ(rc, BSINARG);
    EXPECT_EQ(pts, nullptr);
    EXPECT_EQ(pars, nullptr);
    EXPECT_EQ(num, 0);
  }
}

TEST_F(AnalysisTest, UnresolvableBendGivesACompleteResultWith55) {
  // A corner spread over three knots 1e-5 apart: at chrdht_tol 1e-9 the
  // bisection reaches the knot tolerance before the bend is resolved.
  Curve c(4, {0, 0, 0, 0, 0.3, 0.3 + 1e-5, 0.3 + 2e-5, 1, 1, 1, 1},
          {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0});
  BSrc rc = 0;
  const double saved = BSparameters[BSTOLCHRDHT];
  BSchangepar(&rc, BSTOLCHRDHT, 1e-9);
  int num = 0;
  double *pts = nullptr, *pars = nullptr;
  BSchtptstcv(&c.cv, &num, &pts, &pars, &rc);
  BSrc own = 0;
  BSchangepar(&own, BSTOLCHRDHT, saved);
  EXPECT_EQ(rc, BSCHTNOTMET);
  ASSERT_NE(pts, nullptr);
  ASSERT_NE(pars, nullptr);
  EXPECT_EQ(pars[0], 0.0);
  EXPECT_EQ(pars[num - 1], 1.0);
  for (int i = 0; i + 1 < num; ++i) EXPECT_LT(pars[i], pars[i + 1]);
  for (int i = 0; i < num; i += 97) {
    const auto p = eval_point(c.cv, pars[i]);
    EXPECT_NEAR(dist3(p.data(), pts + 3 * i), 0.0, 1e-12);
  }
  BSdbgfree(pts);
  BSdbgfree(pars);
  ASSERT_GE(BSerrcount, 2);
  EXPECT_EQ(log_name(BSerrcount - 2), "BSchtptstco");
  EXPECT_EQ(log_name(BSerrcount - 1), "BSchtptstcv");
}

TEST_F(AnalysisTest, SpanCountsFromTheArcModel) {
  // A quarter circle of radius 1 between its ends: alpha = pi / 4.
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  const double pars[3] = {0, 0.5, 1};
  int insert[2] = {0, -1}, max_par = -3;
  BSrc rc = 1;
  BSspnnumins(&arc.cv, 3, pars, insert, &max_par, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(insert[1], -1);
  // Half the quarter: tangents at 0 and 45 degrees, alpha = pi / 8 on a chord
  // of 2 sin(pi / 8): rad = 1.
  const int want = static_cast<int>(1.1 * ((kPi / 8) / std::acos(1 - 1e-3) + 1));
  EXPECT_EQ(insert[0], want);
  EXPECT_EQ(max_par, want);
  // A U-shaped span whose end tangents turn back beyond the chord: doubled.
  Curve u(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, -1, -1, 0, 2, -1, 0, 1, 0, 0});
  const double ends[2] = {0, 1};
  int one[1] = {0};
  BSspnnumins(&u.cv, 2, ends, one, &max_par, &rc);
  EXPECT_EQ(one[0] % 2, 0);
  EXPECT_GT(one[0], 0);
}

TEST_F(AnalysisTest, CoincidentPointIndices) {
  struct Case {
    std::vector<double> pts;
    std::vector<int> ind;
  } cases[] = {
      {{0, 0, 0, 1, 0, 0, 2, 0, 0}, {}},
      {{0, 0, 0, 0, 0, 0, 1, 0, 0}, {1}},
      {{0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}, {1, 2}},  // end stays, its twins go
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2}},
  };
  for (const auto &k : cases) {
    const int num = static_cast<int>(k.pts.size() / 3);
    std::vector<int> ind(num, -1);
    int nd = -1;
    BSrc rc = 1;
    BSdblptind(num, k.pts.data(), nullptr, &nd, ind.data(), &rc);
    EXPECT_EQ(rc, BSSUCCESS);
    ASSERT_EQ(nd, static_cast<int>(k.ind.size()));
    for (int i = 0; i < nd; ++i) EXPECT_EQ(ind[i], k.ind[i]);
  }
}
