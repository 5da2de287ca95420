// Least-squares approximation on a knot vector, knot ranking and removal, and
// the deviation between two curves.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fitting_fixture.h"

namespace {

// A smooth cubic through space with n poles on uniform clamped knots.
Curve *smooth_curve(int k, int n, bool rational = false) {
  std::vector<double> knots(k, 0.0), poles, w;
  for (int i = 1; i <= n - k; ++i) knots.push_back(static_cast<double>(i) / (n - k + 1));
  knots.insert(knots.end(), k, 1.0);
  for (int i = 0; i < n; ++i) {
    const double a = 3.0 * i / (n - 1);
    poles.insert(poles.end(), {std::cos(a), std::sin(a), 0.3 * a});
    if (rational) w.push_back(1.0 + 0.3 * std::sin(2.0 * i));
  }
  return new Curve(k, knots, poles, w);
}

// The curve with extra knots inserted (arrays owned by the returned Curve).
Curve *refined(const Curve &c, const std::vector<double> &extra) {
  std::vector<double> knots(c.knots);
  knots.insert(knots.end(), extra.begin(), extra.end());
  std::sort(knots.begin(), knots.end());
  const int n = static_cast<int>(knots.size()) - c.order();
  std::vector<double> poles(3 * n), w(c.weights.empty() ? 0 : n);
  TRVbsp_curve out{};
  out.poles = poles.data();
  out.knots = std::vector<double>(knots).data();
  std::vector<double> kbuf(knots.size());
  out.knots = kbuf.data();
  out.weights = w.empty() ? nullptr : w.data();
  BSrc rc = 0;
  BSadd_kts(&c.cv, n, knots.data(), &out, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // Back to Cartesian poles for the Curve constructor.
  std::vector<double> cart(poles);
  if (!w.empty())
    for (int i = 0; i < n; ++i)
      for (int d = 0; d < 3; ++d) cart[3 * i + d] /= w[i];
  return new Curve(c.order(), kbuf, cart, w);
}

double sampled_deviation(const TRVbsp_curve &a, const TRVbsp_curve &b) {
  double worst = 0;
  for (int i = 0; i <= 2000; ++i) {
    const double u = i / 2000.0;
    const auto p = eval_at(a, u), q = eval_at(b, u);
    worst = std::max(worst, dist3(p.data(), q.data()));
  }
  return worst;
}

// Largest distance from points of b to the curve a, both densely sampled (a
// finely enough that the sampling error stays below 1e-7 here).
double sampled_distance(const TRVbsp_curve &a, const TRVbsp_curve &b) {
  std::vector<std::vector<double>> ref;
  for (int i = 0; i <= 20000; ++i) ref.push_back(eval_at(a, i / 20000.0));
  double worst = 0;
  for (int i = 0; i <= 1000; ++i) {
    const auto q = eval_at(b, i / 1000.0);
    double best = 1e300;
    for (const auto &p : ref) best = std::min(best, dist3(p.data(), q.data()));
    worst = std::max(worst, best);
  }
  return worst;
}

}  // namespace

TEST_F(FitTest, InsertedKnotsAreRemovedAndTheCurveComesBack) {
  for (bool rational : {false, true}) {
    std::unique_ptr<Curve> base(smooth_curve(4, 9, rational));
    std::unique_ptr<Curve> fine(refined(*base, {0.37, 0.81}));
    CurveBuf out(fine->n(), 4);
    int num = 0;
    std::vector<double> removed(fine->n());
    BSrc rc = 0;
    BSrmktsnchg(&fine->cv, 0, 0.0, &out.cv, &num, removed.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    EXPECT_EQ(num, 2);
    EXPECT_NEAR(removed[0], 0.37, 1e-15);
    EXPECT_NEAR(removed[1], 0.81, 1e-15);
    ASSERT_EQ(out.cv.num_poles, base->n());
    for (int i = 0; i < base->n(); ++i)
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(out.poles[3 * i + d], base->poles[3 * i + d], 1e-12);
    // One value at a time: the same.
    BSrmktsnchg(&fine->cv, 1, 0.37, &out.cv, &num, removed.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(out.cv.num_poles, fine->n() - 1);
    EXPECT_LT(sampled_deviation(out.cv, base->cv), 1e-12);
    // A knot that matters is kept and the curve copied.
    BSrmktsnchg(&fine->cv, 1, base->knots[5], &out.cv, &num, removed.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(out.cv.num_poles, fine->n());
  }
}

TEST_F(FitTest, RanksOfInsertedAndEssentialKnots) {
  std::unique_ptr<Curve> base(smooth_curve(4, 8));
  std::unique_ptr<Curve> fine(refined(*base, {0.3, 0.3}));
  const int nint = fine->n() - 4;
  std::vector<double> ranks(3 * nint);
  BSrc rc = 0;
  {
    splinekit_test_slot8 guard(&fine->cv);
    BSrkv_f_kts(&fine->cv, ranks.data(), &rc);
  }
  ASSERT_EQ(rc, BSSUCCESS);
  for (int q = 0; q < nint; ++q) {
    const double v = fine->knots[4 + q];
    const double r = std::max({ranks[3 * q], ranks[3 * q + 1], ranks[3 * q + 2]});
    if (std::fabs(v - 0.3) < 1e-12) EXPECT_LT(r, 1e-12) << q;
    else EXPECT_GT(r, 1e-6) << q;
  }
  // Classes and the selection.
  std::vector<int> cls(nint);
  int n = -1, *counts = nullptr;
  BSrk_rkvecs(nint, ranks.data(), 1e-3, 1e-3, 1e-3, cls.data(), &n, &counts, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_GE(n, 1);
  int total = 0;
  for (int c = 0; c < n; ++c) total += counts[c];
  EXPECT_EQ(total, nint);
  std::vector<double> pick(2);
  BSknot_rem2(fine->knots.data(), 4, fine->n(), cls.data(), counts, n, 2, pick.data(), &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_NEAR(pick[0], 0.3, 1e-15);
  EXPECT_NEAR(pick[1], 0.3, 1e-15);
  BSdbgfree(counts);
  // Nothing to classify: no count list.
  n = 5;
  counts = reinterpret_cast<int *>(&n);
  BSrk_rkvecs(0, ranks.data(), 1e-3, 1e-3, 1e-3, cls.data(), &n, &counts, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(counts, nullptr);
}

TEST_F(FitTest, ClassThresholdsAndSelectionSpread) {
  // max = 4 eps in x: four classes with thresholds eps/2, eps, 2 eps, 4 eps.
  const double e = 1e-3;
  const std::vector<double> ranks = {0.4 * e, 0, 0, 0.9 * e, 0, 0, 1.5 * e, 0, 0, 4 * e, 0, 0};
  std::vector<int> cls(4);
  int n = 0, *counts = nullptr;
  BSrc rc = 0;
  BSrk_rkvecs(4, ranks.data(), e, e, e, cls.data(), &n, &counts, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cls[i], i);
    EXPECT_EQ(counts[i], 1);
  }
  BSdbgfree(counts);
  // Class 0 holds 2 and class 1 holds 5; three knots: both of class 0, then
  // position 3 of class 1.
  const std::vector<double> knots = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8};
  const std::vector<int> seq = {1, 0, 1, 1, 0, 1, 1};
  const int arr[2] = {2, 5};
  std::vector<double> pick(3);
  BSknot_rem2(knots.data(), 3, 10, seq.data(), arr, 2, 3, pick.data(), &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(pick[0], 2.0);
  EXPECT_EQ(pick[1], 5.0);
  EXPECT_EQ(pick[2], 4.0);  // class 1 in knot order: 1, 3, 4, 6, 7
}

TEST_F(FitTest, ClassesNeedAScale) {
  // A tolerance that is not positive, or a rank that is not finite, gives no
  // logarithmic scale: refused, without a count list. An infinite tolerance
  // puts every rank in one class.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double eps, rank;
    BSrc rc;
    int n;
  } const cases[] = {{0, 1, BSINARG, 0},         {-1e-3, 1, BSINARG, 0},    {std::nan(""), 1, BSINARG, 0},
                     {1e-3, inf, BSINARG, 0},    {1e-300, 1e300, BSSUCCESS, 1995}, {inf, 1, BSSUCCESS, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "eps " << c.eps << ", rank " << c.rank);
    const std::vector<double> ranks = {c.rank, 0, 0, 0.5 * c.rank, 0, 0};
    std::vector<int> cls(2, -1);
    int n = -1, *counts = nullptr;
    BSrc rc = 0;
    BSrk_rkvecs(2, ranks.data(), c.eps, c.eps, c.eps, cls.data(), &n, &counts, &rc);
    EXPECT_EQ(rc, c.rc);
    if (c.rc != BSSUCCESS) {
      EXPECT_EQ(counts, nullptr);
      continue;
    }
    EXPECT_EQ(n, c.n);  // floor(log2(rank / eps) + 2.5)
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts[cls[0]] + (cls[1] == cls[0] ? 0 : counts[cls[1]]), 2);
    BSdbgfree(counts);
  }
}

TEST_F(FitTest, LeastSquaresOnAShorterVector) {
  std::unique_ptr<Curve> base(smooth_curve(4, 12));
  // Same pole count: exact copies.
  CurveBuf out(12, 4);
  TRVbsp_curve *in[1] = {&base->cv}, *res[1] = {&out.cv};
  BSrc rc = 0;
  BSbrapproxs(1, in, 12, base->knots.data(), 0, 0, res, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  for (int i = 0; i < 36; ++i) EXPECT_EQ(out.poles[i], base->poles[i]);
  // Drop every other interior knot: close to the curve, end points exact.
  std::vector<double> shorter = {0, 0, 0, 0};
  for (int i = 4; i < 12; i += 2) shorter.push_back(base->knots[i]);
  shorter.insert(shorter.end(), 4, 1.0);
  const int num = static_cast<int>(shorter.size()) - 4;
  BSbrapproxs(1, in, num, shorter.data(), 0, 0, res, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(out.cv.num_poles, num);
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(out.poles[d], base->poles[d]);
    EXPECT_EQ(out.poles[3 * (num - 1) + d], base->poles[33 + d]);
  }
  EXPECT_LT(sampled_deviation(out.cv, base->cv), 0.05);
  // Held second pole stays the caller's value.
  out.poles[3] = 0.99;
  out.poles[4] = 0.25;
  out.poles[5] = 0.01;
  BSbrapproxs(1, in, num, shorter.data(), 1, 0, res, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(out.poles[3], 0.99);
  EXPECT_EQ(out.poles[4], 0.25);
  // Four poles with both held: only end and held poles (the small-target path).
  std::vector<double> bez = {0, 0, 0, 0, 1, 1, 1, 1};
  out.poles[3] = 1.0;
  out.poles[6] = 2.0;
  BSbrapproxs(1, in, 4, bez.data(), 1, 1, res, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(out.poles[3], 1.0);
  EXPECT_EQ(out.poles[6], 2.0);
  EXPECT_EQ(out.poles[9], base->poles[33]);
  // More target poles than the curve has: refused.
  std::vector<double> more(base->knots);
  more.push_back(0.5);
  more.push_back(0.55);
  std::sort(more.begin(), more.end());
  CurveBuf big(16, 4);
  TRVbsp_curve *res2[1] = {&big.cv};
  BSbrapproxs(1, in, 14, more.data(), 0, 0, res2, &rc);
  EXPECT_NE(rc, BSSUCCESS);
}

TEST_F(FitTest, DeviationIsBoundedByDenseSampling) {
  std::unique_ptr<Curve> base(smooth_curve(4, 30));
  std::vector<double> shorter = {0, 0, 0, 0};
  for (int i = 4; i < 30; i += 3) shorter.push_back(base->knots[i]);
  shorter.insert(shorter.end(), 4, 1.0);
  const int num = static_cast<int>(shorter.size()) - 4;
  CurveBuf out(num, 4);
  TRVbsp_curve *in[1] = {&base->cv}, *res[1] = {&out.cv};
  BSrc rc = 0;
  BSbrapproxs(1, in, num, shorter.data(), 0, 0, res, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  double maxerr = 0, avgerr = 0, p1 = 0, p2 = 0, q1[3], q2[3];
  BSnrm_2_cvs(&base->cv, &out.cv, &maxerr, &avgerr, &p1, q1, &p2, q2, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  const double dense = sampled_distance(base->cv, out.cv);
  EXPECT_LE(maxerr, dense + 1e-6);
  EXPECT_GT(maxerr, 0.5 * dense);  // measured at a few nodes only
  EXPECT_LE(avgerr, maxerr);
  // The reported points lie on their curves at their parameters.
  const auto a = eval_at(base->cv, p1), b = eval_at(out.cv, p2);
  EXPECT_LT(dist3(a.data(), q1), 1e-12);
  EXPECT_LT(dist3(b.data(), q2), 1e-12);
  EXPECT_NEAR(dist3(q1, q2), maxerr, 1e-12);
  // Identical curves: zero, first poles.
  BSnrm_2_cvs(&base->cv, &base->cv, &maxerr, &avgerr, &p1, q1, &p2, q2, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(maxerr, 0.0);
  EXPECT_EQ(avgerr, 0.0);
  EXPECT_EQ(q1[0], base->poles[0]);
}

TEST_F(FitTest, DeviationRefusesOrdersBeyondItsSpanRecords) {
  std::unique_ptr<Curve> high(smooth_curve(17, 18));
  double maxerr = 0, avgerr = 0, p1 = 0, p2 = 0, q1[3], q2[3];
  BSrc rc = 0;
  BSnrm_2_cvs(&high->cv, &high->cv, &maxerr, &avgerr, &p1, q1, &p2, q2, &rc);
  EXPECT_EQ(rc, BSINARG);
}
