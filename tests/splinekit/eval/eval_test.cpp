// Knot spans, basis functions, curve evaluation and end knot insertion on
// cases with closed-form answers: Bernstein polynomials, the rational circle
// and its higher derivatives, corners at multiple knots, extrapolation.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cfloat>

#include "eval_fixture.h"

namespace eval_test {

namespace {

using Spans = EvalTest;
using Basis = EvalTest;
using Evaluation = EvalTest;
using ArrayEvaluation = EvalTest;
using EndKnots = EvalTest;

const std::vector<double> kCubicKnots = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};  // order 4, 6 poles

int find_span(int order, int n, const std::vector<double> &knots, double t, BSrc *rc) {
  const TRVshort k = static_cast<TRVshort>(order);
  const TRVlong np = n;
  int span = 0;
  BSfindspn(rc, &k, &np, knots.data(), &t, &span);
  return span;
}

TEST_F(Spans, FindSpanTable) {
  struct Case {
    double t;
    int span;
  } cases[] = {{0, 3}, {0.5, 3}, {1, 3}, {1.5, 4}, {3, 5}, {7, 5}, {-1, 3}};
  for (const Case &c : cases) {
    BSrc rc = -99;
    EXPECT_EQ(find_span(4, 6, kCubicKnots, c.t, &rc), c.span) << "t = " << c.t;
    EXPECT_EQ(rc, 0);
  }
  const std::vector<double> triple = {0, 0, 1, 1, 1, 2, 2};  // order 2, 5 poles
  BSrc rc = 0;
  EXPECT_EQ(find_span(2, 5, triple, 1, &rc), 1);
  EXPECT_EQ(find_span(2, 5, triple, 1.5, &rc), 4);
  EXPECT_EQ(find_span(2, 5, triple, 0, &rc), 1);
  EXPECT_EQ(find_span(2, 5, triple, 2, &rc), 4);
}

TEST_F(Spans, FindSpanRefusesInvertedAndBadInput) {
  const std::vector<double> inv2 = {0, 5, 2, 1, 1, 1};  // order 2, 4 poles: knots[1] > knots[4]
  BSrc rc = 0;
  EXPECT_EQ(find_span(2, 4, inv2, 1.5, &rc), -10000);
  EXPECT_EQ(rc, BSINVKNOTS);
  EXPECT_EQ(log_name(0), "BSfindspn");
  EXPECT_EQ(find_span(4, 3, kCubicKnots, 0.5, &rc), -10000);  // fewer poles than the order
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(find_span(4, 6, kCubicKnots, std::nan(""), &rc), -10000);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(Spans, FindSpanSkipsEmptyStartSpan) {
  // Start knot of multiplicity above the order: span p is empty.
  const std::vector<double> knots = {0, 0, 0, 0, 1, 2, 2, 2};  // order 3, 5 poles
  BSrc rc = 0;
  EXPECT_EQ(find_span(3, 5, knots, 0, &rc), 3);
  EXPECT_EQ(rc, 0);
}

std::vector<int> spans_of(const std::vector<double> &pars) {
  std::vector<int> span(pars.size(), -1);
  BSrc rc = -99;
  BSfndspnarr(4, 6, static_cast<int>(pars.size()), pars.data(), kCubicKnots.data(), span.data(), &rc);
  EXPECT_EQ(rc, 0);
  return span;
}

TEST_F(Spans, SpanArraySweep) {
  EXPECT_EQ(spans_of({0.5, 1, 2}), (std::vector<int>{3, 3, 4}));
  EXPECT_EQ(spans_of({1, 2}), (std::vector<int>{4, 4}));
  EXPECT_EQ(spans_of({1, 1, 2}), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(spans_of({2.5, 1}), (std::vector<int>{5, 5}));
}

TEST_F(Spans, SpanArrayAssignsLastSpanBeyondTheEnd) {
  // Every entry is used as a pole index: parameters past the end get the last span.
  EXPECT_EQ(spans_of({0.5, 2.5, 4, 9}), (std::vector<int>{3, 5, 5, 5}));
  EXPECT_EQ(spans_of({5, 6}), (std::vector<int>{5, 5}));
}

TEST_F(Spans, CurveKnotTolerance) {
  // Range [0, 10], polygon 0.5 long (raised to 1): 1e-6 * 10 = 1e-5.
  std::vector<double> poles = {0, 0, 0, 0.25, 0, 0, 0.5, 0, 0};
  std::vector<double> knots = {0, 0, 0, 10, 10, 10};
  double tol = 0;
  BSrc rc = -99;
  BScvkttol2(3, knots.data(), 3, poles.data(), nullptr, &tol, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(tol, 1e-5, 1e-18);
  std::vector<double> poles4 = {0, 0, 0, 0.2, 0, 0, 0.4, 0, 0, 0.5, 0, 0};
  std::vector<double> knots2 = {0, 0, 0, 2e-6, 10, 10, 10};
  BScvkttol2(3, knots2.data(), 4, poles4.data(), nullptr, &tol, &rc);
  EXPECT_NEAR(tol, 2e-7, 1e-20);
  std::vector<double> knots3 = {0, 0, 0, 1e-15, 10, 10, 10};
  BScvkttol2(3, knots3.data(), 4, poles4.data(), nullptr, &tol, &rc);
  EXPECT_NEAR(tol, 1e-5, 1e-18);
}

TEST_F(Spans, NodeValues) {
  int num = 0;
  std::vector<double> vals(32, -1);
  BSrc rc = -99;
  BSnodevals(4, 10, kCubicKnots.data(), 0, &num, vals.data(), &rc);
  ASSERT_EQ(rc, 0);
  const double want0[] = {0, 1.0 / 3, 1, 2, 8.0 / 3, 3};
  ASSERT_EQ(num, 6);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(vals[i], want0[i], 1e-15);
  BSnodevals(4, 10, kCubicKnots.data(), 1, &num, vals.data(), &rc);
  const double want1[] = {0, 1.0 / 6, 1.0 / 3, 2.0 / 3, 1, 1.5, 2, 7.0 / 3, 8.0 / 3, 17.0 / 6, 3};
  ASSERT_EQ(num, 11);
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(vals[i], want1[i], 1e-15);

  // A triple knot within the multiple-knot tolerance: the node is its first copy.
  const std::vector<double> corner = {0, 0, 0, 0, 1, 1 + 1e-9, 1 + 2e-9, 2, 2, 2, 2};
  BSnodevals(4, 11, corner.data(), 0, &num, vals.data(), &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(vals[3], 1.0);

  double range[2] = {0.5, 2.5};
  BSnodvalrg(4, 0, 10, kCubicKnots.data(), 0, 1e-6, 1, range, &num, vals.data(), &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(num, 4);
  EXPECT_DOUBLE_EQ(vals[0], 0.5);
  EXPECT_DOUBLE_EQ(vals[1], 1);
  EXPECT_DOUBLE_EQ(vals[2], 2);
  EXPECT_DOUBLE_EQ(vals[3], 2.5);
}

TEST_F(Spans, NodeValuesOfPeriodicCurves) {
  // Uniform knots; odd order gets the range ends, even order does not.
  std::vector<double> knots;
  for (int i = 0; i < 10; ++i) knots.push_back(i);
  int num = 0;
  std::vector<double> vals(20);
  BSrc rc = 0;
  BSnodvalrg(3, 1, 10, knots.data(), 0, 0, 0, nullptr, &num, vals.data(), &rc);  // 7 poles, range [2, 7]
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(num, 7);  // 2.5 .. 6.5 framed by the range ends
  EXPECT_EQ(vals[0], 2.0);
  EXPECT_EQ(vals[num - 1], 7.0);
  for (int i = 1; i < num - 1; ++i) EXPECT_TRUE(vals[i] >= 2 && vals[i] <= 7);
  BSnodvalrg(4, 1, 10, knots.data(), 0, 0, 0, nullptr, &num, vals.data(), &rc);  // 6 poles, range [3, 6]
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(num, 4);  // node values 2 .. 7, of which 3 .. 6 lie in the period
  for (int i = 0; i < num; ++i) EXPECT_EQ(vals[i], 3.0 + i);
}

TEST_F(Spans, NodeValuesStayInTheNodeBuffer) {
  // pars holds n + (n - 1) numinsert values (the node values); the range ends
  // that the period and a range add must not run past it. A periodic flag on
  // clamped knots (odd order) and ranges reaching outside the parameter range
  // used to add two values more.
  struct Case {
    int order;
    bool clamped;
    TRVshort periodic, chk_rng;
    double r0, r1;  // the range as fractions of the parameter range
  };
  const Case cases[] = {
      {3, true, 1, 0, 0, 0},      {5, true, 1, 0, 0, 0},       {3, true, 1, 1, -0.5, 1.5},
      {4, true, 0, 1, -0.5, 1.5}, {4, false, 0, 1, -1.0, 2.0}, {3, false, 1, 1, -0.2, 0.6},
      {2, true, 0, 1, 0.5, 3.0},  {5, false, 1, 0, 0, 0},      {4, true, 0, 1, 0.25, 0.75},
  };
  std::mt19937 gen(5);
  for (const Case &c : cases)
    for (int n = c.order; n <= c.order + 4; ++n)
      for (int ins = 0; ins <= 2; ++ins) {
        const auto knots = random_knots(gen, c.order, n, c.clamped, 1);
        const double a = knots[c.order - 1], b = knots[n];
        const double range[2] = {a + c.r0 * (b - a), a + c.r1 * (b - a)};
        const int room = n + (n - 1) * ins;
        constexpr double kGuard = -12345.0;
        std::vector<double> vals(room + 4, kGuard);
        int num = -1;
        BSrc rc = 1;
        BSnodvalrg(c.order, c.periodic, static_cast<TRVlong>(knots.size()), knots.data(), ins,
                   1e-9, c.chk_rng, range, &num, vals.data(), &rc);
        SCOPED_TRACE("order " + std::to_string(c.order) + " n " + std::to_string(n) + " insert " +
                     std::to_string(ins));
        ASSERT_EQ(rc, BSSUCCESS);
        EXPECT_LE(num, room);
        for (int i = room; i < room + 4; ++i) EXPECT_EQ(vals[i], kGuard) << "written past the buffer";
        // Ascending parameters of the curve, no value twice.
        for (int i = 0; i < num; ++i) {
          EXPECT_GE(vals[i], a);
          EXPECT_LE(vals[i], b);
          if (i > 0) {
            EXPECT_LT(vals[i - 1], vals[i]);
          }
        }
        if (c.chk_rng) {
          EXPECT_EQ(vals[0], std::max(range[0], a));
          EXPECT_EQ(vals[num - 1], std::min(range[1], b));
        }
      }
}

TEST_F(Basis, BernsteinQuadratic) {
  const double knots[] = {0, 0, 0, 1, 1, 1};
  double b[3], bd[3], bd2[3];
  BSrc rc = -99;
  BSmansf2(&rc, 3, knots, 2, 0.5, b, bd, bd2);
  ASSERT_EQ(rc, 0);
  const double wb[] = {0.25, 0.5, 0.25}, wbd[] = {-1, 0, 1}, wbd2[] = {2, -4, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(b[i], wb[i], 1e-15);
    EXPECT_NEAR(bd[i], wbd[i], 1e-15);
    EXPECT_NEAR(bd2[i], wbd2[i], 1e-14);
  }
  double c[3];
  BSmansf1(&rc, 3, knots, 2, 0.5, c, bd);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], wb[i], 1e-15);
}

TEST_F(Basis, BernsteinOfEveryDegree) {
  // On the Bezier knot vector the basis values are the Bernstein polynomials.
  for (int k = 1; k <= 16; ++k) {
    std::vector<double> knots(k, 0.0);
    knots.insert(knots.end(), k, 1.0);
    for (double u : {0.0, 0.13, 0.5, 0.77, 1.0}) {
      double b[16];
      BSrc rc = -99;
      BSmansf0(&rc, k, knots.data(), k - 1, u, b);
      ASSERT_EQ(rc, 0);
      const int p = k - 1;
      double sum = 0;
      for (int i = 0; i <= p; ++i) {
        const double binom = std::tgamma(p + 1.0) / (std::tgamma(i + 1.0) * std::tgamma(p - i + 1.0));
        EXPECT_NEAR(b[i], binom * std::pow(u, i) * std::pow(1 - u, p - i), 1e-12) << k << " " << i;
        sum += b[i];
      }
      EXPECT_NEAR(sum, 1.0, 1e-14);
    }
  }
}

TEST_F(Basis, Failures) {
  const double knots[] = {0, 0, 1, 1, 1, 2, 2};
  double b[4], bd[4], bd2[4];
  BSrc rc = 0;
  BSmansf2(&rc, 2, knots, 1, 0.5, b, bd, bd2);
  EXPECT_EQ(rc, BSZERODIV);
  BSmansf1(&rc, 1, knots, 1, 0.5, b, bd);
  EXPECT_EQ(rc, BSZERODIV);
  for (int which = 0; which < 3; ++which) {
    if (which == 0) BSmansf0(&rc, 2, knots, 2, 1, b);
    if (which == 1) BSmansf1(&rc, 2, knots, 2, 1, b, bd);
    if (which == 2) BSmansf2(&rc, 3, knots, 2, 1, b, bd, bd2);
    EXPECT_EQ(rc, BSINARG) << which;
  }
  // Beyond the work arrays: refused instead of overrunning them.
  std::vector<double> big(40, 0.0);
  for (int i = 20; i < 40; ++i) big[i] = 1.0;
  double wide[20];
  BSmansf1(&rc, 17, big.data(), 19, 0.5, wide, wide);
  EXPECT_EQ(rc, BSOUTOFDESN);
  // Interval tolerance: BSmansf0 accepts 1e-20, the others do not.
  const double tiny[] = {0, 0, 1e-20, 1e-20};
  BSmansf0(&rc, 2, tiny, 1, 5e-21, b);
  EXPECT_EQ(rc, 0);
  BSmansf1(&rc, 2, tiny, 1, 5e-21, b, bd);
  EXPECT_EQ(rc, BSINARG);
}

// Exact derivatives of the quarter circle by Taylor series of numerator and
// weight function (quadratics) divided in long double.
std::vector<std::array<long double, 3>> circle_derivatives(double u, int nd) {
  const long double s = std::sqrt(0.5L);
  // Homogeneous Bernstein coefficients (w * P, w).
  const long double P[3][4] = {{1, 0, 0, 1}, {s, s, 0, s}, {0, 1, 0, 1}};
  long double taylor[3][4];  // coefficient of (x - u)^r
  for (int c = 0; c < 4; ++c) {
    const long double a = P[0][c], b = P[1][c], d = P[2][c];
    // a (1-x)^2 + 2 b x (1-x) + d x^2 = a + (2b - 2a) x + (a - 2b + d) x^2
    const long double c0 = a, c1 = 2 * b - 2 * a, c2 = a - 2 * b + d;
    taylor[0][c] = c0 + c1 * u + c2 * u * u;
    taylor[1][c] = c1 + 2 * c2 * u;
    taylor[2][c] = c2;
  }
  std::vector<std::array<long double, 3>> series(nd + 1);
  std::vector<std::array<long double, 3>> out(nd + 1);
  long double fact = 1;
  for (int r = 0; r <= nd; ++r) {
    for (int c = 0; c < 3; ++c) {
      long double v = r <= 2 ? taylor[r][c] : 0.0L;
      for (int i = 1; i <= r && i <= 2; ++i) v -= taylor[i][3] * series[r - i][c];
      series[r][c] = v / taylor[0][3];
    }
    if (r > 0) fact *= r;
    for (int c = 0; c < 3; ++c) out[r][c] = series[r][c] * fact;
  }
  return out;
}

TEST_F(Evaluation, RationalCircleToHighOrders) {
  Curve circle(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  const int nd = 8;
  for (double u : {0.0, 0.25, 0.5, 0.9, 1.0}) {
    double eval[16][3];
    BSrc rc = -99;
    BScveval(&circle.cv, u, nd, eval, &rc);
    ASSERT_EQ(rc, 0);
    const auto want = circle_derivatives(u, nd);
    for (int r = 0; r <= nd; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(eval[r][c], static_cast<double>(want[r][c]),
                    1e-11 * (1 + std::fabs(static_cast<double>(want[r][c]))))
            << "u " << u << " order " << r << " coord " << c;
    // On the unit circle |C|^2 = 1, so every derivative of C.C vanishes.
    for (int r = 1; r <= nd; ++r) {
      double sum = 0, binom = 1, scale = 0;
      for (int i = 0; i <= r; ++i) {
        for (int c = 0; c < 3; ++c) {
          sum += binom * eval[i][c] * eval[r - i][c];
          scale += std::fabs(binom * eval[i][c] * eval[r - i][c]);
        }
        binom = binom * (r - i) / (i + 1);
      }
      EXPECT_NEAR(sum, 0.0, 1e-12 * (1 + scale)) << "u " << u << " order " << r;
    }
  }
  // Hand-derived third derivative at 0: (6 sqrt 2 - 12) in x and y; not zero.
  double eval[4][3];
  BSrc rc = 0;
  BScveval(&circle.cv, 0.0, 3, eval, &rc);
  EXPECT_NEAR(eval[0][0], 1, 1e-15);
  EXPECT_NEAR(eval[1][1], std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(eval[2][0], -2, 1e-13);
  EXPECT_NEAR(eval[2][1], 2 * std::sqrt(2.0) - 2, 1e-13);
  EXPECT_NEAR(eval[3][0], 6 * std::sqrt(2.0) - 12, 1e-12);
  EXPECT_NEAR(eval[3][1], 6 * std::sqrt(2.0) - 12, 1e-12);
  BScveval(&circle.cv, 0.5, 0, eval, &rc);
  EXPECT_NEAR(std::hypot(eval[0][0], eval[0][1]), 1.0, 1e-15);
  EXPECT_NEAR(eval[0][0], std::sqrt(0.5), 1e-15);
}

TEST_F(Evaluation, SpanSchemeAndRationalConversion) {
  Curve circle(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  const auto *poles = reinterpret_cast<const double(*)[3]>(circle.poles.data());
  const TRVshort order = 3, rational = 1;
  const int span = 2, nd = 3;
  for (double u : {0.0, 0.5, 0.3, 0.8}) {  // 0.5 takes the backward scheme
    double rows[4][4];
    BSrc rc = -99;
    ASSERT_TRUE(BSbspl(&rc, poles, circle.weights.data(), circle.knots.data(), &order, &rational,
                       &span, &nd, &u, rows));
    // Homogeneous rows above the degree are zero: the weighted curve is quadratic.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(rows[3][c], 0.0);
    ASSERT_TRUE(BSrspl(&rc, &nd, &order, rows));
    const auto want = circle_derivatives(u, 3);
    for (int r = 0; r <= 3; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(rows[r][c], static_cast<double>(want[r][c]), 1e-12) << u << " " << r;
    EXPECT_NE(rows[3][0], 0.0);
  }
  double rows[4][4];
  const TRVshort one = 1;
  BSrc rc = 0;
  EXPECT_FALSE(BSbspl(&rc, poles, nullptr, circle.knots.data(), &one, &rational, &span, &nd,
                      &rows[0][0], rows));
  EXPECT_EQ(rc, BSOUTOFDESN);
  for (int r = 0; r <= nd; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(rows[r][c], 0.0);
}

TEST_F(Evaluation, BezierExtrapolation) {
  // Cubic Bezier: value at 2 is the polynomial's value, not the end point.
  const std::vector<double> cart = {0, 0, 0, 1, 2, 0, 3, 3, 1, 4, 0, 2};
  Curve bez(4, {0, 0, 0, 0, 1, 1, 1, 1}, cart);
  for (double u : {-1.0, 2.0}) {
    double want[3] = {0, 0, 0};
    const double B[4] = {std::pow(1 - u, 3), 3 * u * std::pow(1 - u, 2), 3 * u * u * (1 - u), u * u * u};
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) want[c] += B[i] * cart[3 * i + c];
    for (int nd : {0, 1, 2, 4}) {
      double eval[5][3];
      BSrc rc = -99;
      BScveval(&bez.cv, u, nd, eval, &rc);
      ASSERT_EQ(rc, 0) << nd;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(eval[0][c], want[c], 1e-12) << u << " " << nd;
    }
    double pts[3];
    BSrc rc = -99;
    BScvarrev0(&rc, &bez.cv, &u, 1, pts);
    ASSERT_EQ(rc, 0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pts[c], want[c], 1e-12);
  }
}

TEST_F(Evaluation, CornerAtTripleKnot) {
  // Two cubic pieces meeting at a corner (triple knot 1).
  const std::vector<double> cart = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0};
  Curve cv(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, cart);
  double eval[2][3];
  BSrc rc = -99;
  BScveval(&cv.cv, 1.0, 1, eval, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(eval[1][0], 3, 1e-14);  // left tangent: 3 (P3 - P2)
  EXPECT_NEAR(eval[1][1], 0, 1e-14);
  double left[2][3], right[2][3] = {{7, 7, 7}, {7, 7, 7}};
  const double t = 1.0;
  int nd = 1;
  const TRVshort eb = 0;
  TRVshort boundary = 0;
  ASSERT_TRUE(BScveval_b(&rc, &cv.cv, &t, &nd, &eb, &boundary, left, right));
  EXPECT_EQ(boundary, 1);
  EXPECT_NEAR(left[1][0], 3, 1e-14);
  EXPECT_NEAR(right[1][0], 0, 1e-14);
  EXPECT_NEAR(right[1][1], 3, 1e-14);
  nd = 0;
  right[0][0] = 7;
  ASSERT_TRUE(BScveval_b(&rc, &cv.cv, &t, &nd, &eb, &boundary, left, right));
  EXPECT_EQ(boundary, 0);
  EXPECT_EQ(right[0][0], 7);

  // A double knot (continuity 1): boundary for 2 derivatives, not for 1.
  Curve c1(4, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, std::vector<double>(cart.begin(), cart.end() - 3));
  double l3[3][3], r3[3][3];
  nd = 1;
  BScveval_b(&rc, &c1.cv, &t, &nd, &eb, &boundary, l3, r3);
  EXPECT_EQ(boundary, 0);
  nd = 2;
  BScveval_b(&rc, &c1.cv, &t, &nd, &eb, &boundary, l3, r3);
  EXPECT_EQ(boundary, 1);
}

TEST_F(Evaluation, SecondDerivativeOfOrderTwo) {
  // A polyline has no second derivative; a rational segment does.
  Curve line(2, {0, 0, 1, 1}, {0, 0, 0, 2, 1, 0});
  double eval[3][3];
  BSrc rc = -99;
  BScveval(&line.cv, 0.3, 2, eval, &rc);
  ASSERT_EQ(rc, 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(eval[2][c], 0.0);
  Curve rat(2, {0, 0, 1, 1}, {0, 0, 0, 2, 1, 0}, {1, 3});
  BScveval(&rat.cv, 0.3, 2, eval, &rc);
  ASSERT_EQ(rc, 0);
  // C(u) = 3u / (1 + 2u) * (2, 1, 0): C'' = -12 / (1 + 2u)^3 * (2, 1, 0).
  const double f2 = -12.0 / std::pow(1.6, 3);
  EXPECT_NEAR(eval[2][0], 2 * f2, 1e-13);
  EXPECT_NEAR(eval[2][1], f2, 1e-13);
  double eval3[4][3];
  BScveval(&rat.cv, 0.3, 3, eval3, &rc);
  ASSERT_EQ(rc, 0);
  const double f3 = 72.0 / std::pow(1.6, 4);
  EXPECT_NEAR(eval3[3][0], 2 * f3, 1e-12);
  std::vector<double> out(9);
  const double par = 0.3;
  BScvarreval(&rc, &rat.cv, &par, 1, 2, out.data());
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(out[6], 2 * f2, 1e-13);
  // Quadratic Bezier: constant second derivative.
  Curve q(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0});
  BScveval(&q.cv, 0.7, 2, eval, &rc);
  EXPECT_NEAR(eval[2][0], 0, 1e-13);
  EXPECT_NEAR(eval[2][1], -4, 1e-13);
}

// The evaluators of up to two derivatives (basis functions times poles)
// against the span scheme of BScveval_b (differenced poles), for every order
// up to 10 (the low orders take a path of their own), rational or not, on
// knots with double and triple inner knots, inside the range and beyond it.
TEST_F(Evaluation, LowDerivativesAgreeWithTheSpanSchemeAtEveryOrder) {
  std::mt19937 gen(2024);
  std::uniform_real_distribution<double> coord(-3.0, 3.0), weight(0.4, 2.5), where(-0.2, 1.2);
  for (int k = 2; k <= 10; ++k) {
    for (int rational = 0; rational < 2; ++rational) {
      const int n = k + 5;
      const std::vector<double> knots = random_knots(gen, k, n, true, std::min(3, k - 1));
      std::vector<double> cart(3 * n), w;
      for (double &c : cart) c = coord(gen);
      if (rational)
        for (int i = 0; i < n; ++i) w.push_back(weight(gen));
      Curve cv(k, knots, cart, w);
      for (int trial = 0; trial < 20; ++trial) {
        const double u = cv.start() + where(gen) * (cv.end() - cv.start());
        for (int nd = 0; nd <= 2; ++nd) {
          double got[3][3], want[3][3], right[3][3];
          BSrc rc = -99;
          BScveval(&cv.cv, u, nd, got, &rc);
          ASSERT_EQ(rc, 0) << k << " " << rational << " " << u;
          TRVshort boundary = 0;
          const TRVshort eval_bound = 0;
          ASSERT_TRUE(BScveval_b(&rc, &cv.cv, &u, &nd, &eval_bound, &boundary, want, right));
          for (int r = 0; r <= nd; ++r) {
            const double scale = 1.0 + std::fabs(want[r][0]) + std::fabs(want[r][1]) + std::fabs(want[r][2]);
            for (int c = 0; c < 3; ++c)
              EXPECT_NEAR(got[r][c], want[r][c], 1e-11 * scale) << "order " << k << " rational " << rational
                                                                << " u " << u << " row " << r;
          }
        }
      }
    }
  }
}

// On a span whose knots below and above are all its two ends (a Bezier span,
// or a span between knots of full multiplicity) the evaluators of up to two
// derivatives give the very bits of the general recurrence: the basis of
// BSmansf0/1/2 summed over the poles in order, through the quotient rule
// where the curve is rational. Orders 2 to 10, spans short and long, away
// from 0 and at it, inside the span and beyond it.
TEST_F(Evaluation, SpansBetweenFullKnotsGiveTheBitsOfTheGeneralRecurrence) {
  std::mt19937 gen(77);
  std::uniform_real_distribution<double> coord(-3.0, 3.0), weight(0.4, 2.5), where(-0.3, 1.3), unit(0.0, 1.0);
  for (int k = 2; k <= 10; ++k)
    for (int rational = 0; rational < 2; ++rational)
      for (int trial = 0; trial < 30; ++trial) {
        // Two or three spans joined by knots of multiplicity k - 1.
        const int spans = 2 + trial % 2;
        const double start = trial % 3 == 0 ? 0.0 : 1e3 * (unit(gen) - 0.5);
        const double length = std::pow(10.0, -6.0 + 8.0 * unit(gen));
        std::vector<double> knots(k, start);
        for (int s = 1; s <= spans; ++s)
          knots.insert(knots.end(), s == spans ? k : k - 1, start + length * s / spans);
        const int n = static_cast<int>(knots.size()) - k;
        std::vector<double> cart(3 * n), w;
        for (double &c : cart) c = coord(gen);
        if (rational)
          for (int i = 0; i < n; ++i) w.push_back(weight(gen));
        Curve cv(k, knots, cart, w);
        const int j = k - 1 + (k - 1) * (trial % spans);  // the span looked at
        const double u = knots[j] + where(gen) * (knots[j + 1] - knots[j]);
        for (int nd = 0; nd <= 2; ++nd) {
          double b[3][16] = {};
          BSrc rc = -99;
          if (nd == 0) BSmansf0(&rc, k, knots.data(), j, u, b[0]);
          if (nd == 1) BSmansf1(&rc, k, knots.data(), j, u, b[0], b[1]);
          if (nd == 2 && k == 2) BSmansf1(&rc, k, knots.data(), j, u, b[0], b[1]);
          if (nd == 2 && k > 2) BSmansf2(&rc, k, knots.data(), j, u, b[0], b[1], b[2]);
          ASSERT_EQ(rc, 0);
          double sum[3][4] = {};
          for (int m = 0; m < k; ++m)
            for (int r = 0; r <= nd; ++r) {
              const double *p = &cv.poles[3 * (j - k + 1 + m)];
              for (int c = 0; c < 3; ++c) sum[r][c] += b[r][m] * p[c];
              if (rational) sum[r][3] += b[r][m] * w[j - k + 1 + m];
            }
          double want[3][3];
          for (int c = 0; c < 3; ++c) {
            if (!rational) {
              for (int r = 0; r <= nd; ++r) want[r][c] = sum[r][c];
              continue;
            }
            const double q = sum[0][c] / sum[0][3];
            const double q1 = (sum[1][c] - q * sum[1][3]) / sum[0][3];
            want[0][c] = q;
            want[1][c] = q1;
            want[2][c] = (sum[2][c] - 2.0 * q1 * sum[1][3] - q * sum[2][3]) / sum[0][3];
          }
          // The span evaluator of this span, and the curve's evaluator where
          // u lies inside the span (beyond it the curve takes another span).
          const double *weights = rational ? w.data() : nullptr;
          const bool inside = u > knots[j] && u < knots[j + 1];
          for (int entry = 0; entry < (inside ? 2 : 1); ++entry) {
            double got[3][3];
            if (entry == 1) BScveval(&cv.cv, u, nd, got, &rc);
            else if (nd == 0) BScveval0(&rc, k, cv.poles.data(), weights, knots.data(), j, u, got[0]);
            else if (nd == 1) BScveval1(&rc, k, cv.poles.data(), weights, knots.data(), j, u, got);
            else BScveval2(&rc, k, cv.poles.data(), weights, knots.data(), j, u, got);
            ASSERT_EQ(rc, 0);
            for (int r = 0; r <= nd; ++r)
              for (int c = 0; c < 3; ++c)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(got[r][c]), std::bit_cast<std::uint64_t>(want[r][c]))
                    << "order " << k << " rational " << rational << " span " << j << " u " << u << " row " << r
                    << " entry " << entry << ": " << got[r][c] << " against " << want[r][c];
          }
        }
      }
}

// A span shorter than the zero tolerance is refused by the evaluators of
// one and two derivatives of every order (BSINARG), which leave their output
// as it was; the value-only evaluator accepts spans down to the square of
// the tolerance.
TEST_F(Evaluation, ShortSpansAreRefusedAtEveryOrder) {
  for (int k = 2; k <= 10; ++k) {
    const int n = k + 2;
    std::vector<double> cart(3 * n);
    for (int i = 0; i < 3 * n; ++i) cart[i] = 0.5 * i;
    // Span k - 1 runs over [0, 1e-20].
    std::vector<double> knots(n + k, 3.0);
    for (int i = 0; i < k; ++i) knots[i] = 0.0;
    knots[k] = 1e-20;
    knots[k + 1] = 2.0;
    const double sentinel = 42.0;
    for (int nd = 0; nd <= 2; ++nd) {
      double c[3][3];
      for (auto &row : c) row[0] = row[1] = row[2] = sentinel;
      BSrc rc = -99;
      const int j = k - 1;
      if (nd == 0) BScveval0(&rc, k, cart.data(), nullptr, knots.data(), j, 5e-21, c[0]);
      if (nd == 1) BScveval1(&rc, k, cart.data(), nullptr, knots.data(), j, 5e-21, c);
      if (nd == 2) BScveval2(&rc, k, cart.data(), nullptr, knots.data(), j, 5e-21, c);
      if (nd == 0) {
        EXPECT_EQ(rc, 0) << k;
        EXPECT_TRUE(std::isfinite(c[0][0])) << k;
        continue;
      }
      EXPECT_EQ(rc, BSINARG) << k << " " << nd;
      for (auto &row : c)
        for (double v : row) EXPECT_EQ(v, sentinel) << k << " " << nd;
    }
  }
}

TEST_F(Evaluation, DerivativeCountLimits) {
  Curve q(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0});
  double eval[17][3];
  BSrc rc = 0;
  BScveval(&q.cv, 0.5, -1, eval, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
  BScveval(&q.cv, 0.5, 16, eval, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(log_name(0), "BScveval_b");
  EXPECT_EQ(log_name(1), "BScveval");
  BScveval(&q.cv, 0.5, 15, eval, &rc);
  EXPECT_EQ(rc, 0);
  for (int r = 3; r <= 15; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(eval[r][c], 0.0);
  BScveval(nullptr, 0.5, 0, eval, &rc);
  EXPECT_EQ(rc, BSNULL);
}

TEST_F(ArrayEvaluation, EmptyIntervalsAreNeverDivided) {
  // Start and end knots of multiplicity above the order: the first and last
  // spans of the range are empty.
  const std::vector<double> cart = {0, 0, 0, 1, 2, 0, 2, 2, 0, 3, 0, 0, 4, 1, 0};
  Curve cv(3, {0, 0, 0, 0, 1, 2, 2, 2}, cart);
  const std::vector<double> pars = {0, 0.5, 1, 1.5, 2};
  std::vector<double> pts(15), wpts(20);
  BSrc rc = -99;
  BScvarrev0(&rc, &cv.cv, pars.data(), 5, pts.data());
  ASSERT_EQ(rc, 0);
  BScvarrev0w(&cv.cv, 5, pars.data(), wpts.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (int m = 0; m < 5; ++m) {
    double eval[3];
    BScveval(&cv.cv, pars[m], 0, reinterpret_cast<double(*)[3]>(eval), &rc);
    ASSERT_EQ(rc, 0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite(pts[3 * m + c]));
      EXPECT_NEAR(pts[3 * m + c], eval[c], 1e-13) << m;
      EXPECT_NEAR(wpts[4 * m + c], eval[c], 1e-13) << m;
    }
    EXPECT_EQ(wpts[4 * m + 3], 1.0);
  }
  // A range without any non-empty span cannot be evaluated.
  Curve flat(2, {0, 1, 1, 1, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
  pts.assign(15, 42.0);
  BScvarrev0(&rc, &flat.cv, pars.data(), 2, pts.data());
  EXPECT_EQ(rc, BSZERODIV);
  EXPECT_EQ(pts[0], 42.0);
  BScvarrev0w(&flat.cv, 2, pars.data(), wpts.data(), &rc);
  EXPECT_EQ(rc, BSZERODIV);
}

TEST_F(ArrayEvaluation, HomogeneousPointsAndWeights) {
  Curve circle(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  const double par = 0.5;
  double w[4];
  BSrc rc = -99;
  BScvarrev0w(&circle.cv, 1, &par, w, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(w[3], 0.5 + 0.5 * std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(w[0] / w[3], std::sqrt(0.5), 1e-15);
}

TEST_F(ArrayEvaluation, OneSidedRulesAtACorner) {
  const std::vector<double> cart = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0};
  Curve cv(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, cart);
  std::vector<double> out(12);
  BSrc rc = -99;
  const double first[] = {1.0, 1.5};
  BScvarreval(&rc, &cv.cv, first, 2, 1, out.data());
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(out[3], 0, 1e-14);  // right-side tangent for the first parameter
  EXPECT_NEAR(out[4], 3, 1e-14);
  const double later[] = {0.5, 1.0};
  BScvarreval(&rc, &cv.cv, later, 2, 1, out.data());
  EXPECT_NEAR(out[9], 3, 1e-14);  // left-side tangent for a later one
  EXPECT_NEAR(out[10], 0, 1e-14);
  const double par = 0.5;
  BScvarreval(&rc, &cv.cv, &par, 1, 3, out.data());
  EXPECT_EQ(rc, BSINARG);
  cv.cv.weights = reinterpret_cast<double *>(&out[0]);
  BScvarreval(&rc, &cv.cv, &par, 0, 1, out.data());
  EXPECT_NE(cv.cv.weights, nullptr);  // nothing touched for no parameters
  BScvarreval(&rc, &cv.cv, &par, 1, 1, out.data());
  EXPECT_EQ(cv.cv.weights, nullptr);
}

TEST_F(ArrayEvaluation, CurvatureAndTangentDisplays) {
  // Circle of radius 2 from a full-degree rational representation.
  Curve circle(3, quarter_circle_knots(), {2, 0, 0, 2, 2, 0, 0, 2, 0}, quarter_circle_weights());
  const std::vector<double> pars = {0, 0.25, 0.5, 1};
  std::vector<double> kurv(4), rad(4);
  std::vector<std::array<std::array<double, 3>, 2>> pts(4);
  auto *p = reinterpret_cast<double(*)[2][3]>(pts.data());
  BSrc rc = -99;
  BScvarrevc(&circle.cv, 4, pars.data(), 1.0, kurv.data(), rad.data(), p, &rc);
  ASSERT_EQ(rc, 0);
  for (int m = 0; m < 4; ++m) {
    EXPECT_NEAR(kurv[m], 0.5, 1e-12);
    EXPECT_NEAR(rad[m], 2, 1e-12);
    const double dx = p[m][1][0] - p[m][0][0], dy = p[m][1][1] - p[m][0][1];
    EXPECT_NEAR(std::hypot(dx, dy), 1, 1e-12);
    EXPECT_NEAR(std::hypot(p[m][1][0], p[m][1][1]), 1, 1e-12);  // towards the centre
  }
  BScvarrevc(&circle.cv, 4, pars.data(), 5.0, kurv.data(), rad.data(), p, &rc);
  for (int m = 0; m < 4; ++m) EXPECT_NEAR(std::hypot(p[m][1][0], p[m][1][1]), 0, 1e-12);

  Curve line(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 2, 0});
  pts[0][1] = {9, 9, 9};
  BScvarrevc(&line.cv, 4, pars.data(), 1.0, kurv.data(), rad.data(), p, &rc);
  ASSERT_EQ(rc, 0);
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(kurv[m], 0.0);
    EXPECT_EQ(rad[m], -1.0);
  }
  EXPECT_EQ(pts[0][1][0], 9.0);
  Curve poly(2, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 0});
  BScvarrevc(&poly.cv, 1, pars.data(), 1.0, kurv.data(), rad.data(), p, &rc);
  EXPECT_EQ(rc, BSINARG);

  BScvarrevt(&line.cv, pars.data(), 4, 3.0, p, &rc);
  ASSERT_EQ(rc, 0);
  for (int m = 0; m < 4; ++m)
    EXPECT_NEAR(std::hypot(p[m][1][0] - p[m][0][0], p[m][1][1] - p[m][0][1]), 3, 1e-12);
  Curve still(2, {0, 0, 1, 1}, {1, 1, 1, 1, 1, 1});
  BScvarrevt(&still.cv, pars.data(), 1, 3.0, p, &rc);
  EXPECT_EQ(p[0][1][0], 1.0);
}

TEST_F(ArrayEvaluation, NodePoints) {
  const std::vector<double> cart = {0, 0, 0, 1, 2, 0, 2, 2, 0, 3, 0, 0, 4, 1, 0, 5, 5, 5};
  Curve cv(4, kCubicKnots, cart);
  int num = 0;
  std::vector<double> vals(20), pts(60);
  BSrc rc = -99;
  BScvnodpts(&cv.cv, 1, &num, vals.data(), pts.data(), &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(num, 11);
  for (int m = 0; m < num; ++m) {
    double e[1][3];
    BScveval(&cv.cv, vals[m], 0, e, &rc);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pts[3 * m + c], e[0][c], 1e-13);
  }
}

void expect_same_on_range(Curve &a, const std::vector<double> &before_poles,
                          const std::vector<double> &before_knots, const std::vector<double> &w) {
  const int k = a.order();
  std::vector<double> cart(before_poles);
  Curve b(k, before_knots, cart, w);
  for (int i = 0; i <= 20; ++i) {
    const double u = b.start() + (b.end() - b.start()) * i / 20.0;
    double ea[2][3], eb[2][3];
    BSrc rc = 0;
    BScveval(&a.cv, u, 1, ea, &rc);
    ASSERT_EQ(rc, 0);
    BScveval(&b.cv, u, 1, eb, &rc);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(ea[r][c], eb[r][c], 1e-12) << u;
  }
}

TEST_F(EndKnots, ClampUniformCubic) {
  const std::vector<double> knots = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<double> cart = {0, 0, 0, 1, 3, 0, 4, 3, 1, 5, 0, 2};
  Curve cv(4, knots, cart);
  BSrc rc = -99;
  double u = 3;
  for (int sn : {2, 1, 0}) ASSERT_TRUE(BSadd_ekt(&rc, &cv.cv, &u, &sn));
  EXPECT_EQ(cv.knots, (std::vector<double>{3, 3, 3, 3, 4, 5, 6, 7}));
  u = 4;
  for (int sn : {4, 5, 6}) ASSERT_TRUE(BSadd_ekt(&rc, &cv.cv, &u, &sn));
  EXPECT_EQ(cv.knots, (std::vector<double>{3, 3, 3, 3, 4, 4, 4, 4}));
  EXPECT_EQ(cv.cv.num_poles, 4);
  EXPECT_EQ(rc, 0);
  expect_same_on_range(cv, cart, knots, {});
  double e[1][3];
  BScveval(&cv.cv, 3.0, 0, e, &rc);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(cv.poles[c], e[0][c], 1e-13);
  BScveval(&cv.cv, 4.0, 0, e, &rc);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(cv.poles[9 + c], e[0][c], 1e-13);
}

TEST_F(EndKnots, RationalAndInsideRange) {
  const std::vector<double> knots = {0, 1, 2, 3, 4, 5, 6};
  const std::vector<double> cart = {0, 0, 0, 1, 3, 0, 4, 3, 1, 5, 0, 2};
  const std::vector<double> w = {1, 2, 0.5, 1.5};
  Curve cv(3, knots, cart, w);
  BSrc rc = 0;
  double u = 2;
  int sn = 1;
  ASSERT_TRUE(BSadd_ekt(&rc, &cv.cv, &u, &sn));
  u = 4;
  sn = 4;
  ASSERT_TRUE(BSadd_ekt(&rc, &cv.cv, &u, &sn));
  expect_same_on_range(cv, cart, knots, w);
  const std::vector<double> before = cv.poles;
  const std::vector<double> kbefore = cv.knots;
  sn = 2;
  u = 2.5;
  EXPECT_TRUE(BSadd_ekt(&rc, &cv.cv, &u, &sn));
  EXPECT_EQ(cv.poles, before);
  EXPECT_EQ(cv.knots, kbefore);
  sn = -3;
  EXPECT_TRUE(BSadd_ekt(&rc, &cv.cv, &u, &sn));
  EXPECT_EQ(cv.knots, kbefore);
}

TEST_F(EndKnots, ZeroDenominatorChangesNothing) {
  // A knot run longer than the order at the start: the coefficient divides by zero.
  const std::vector<double> knots = {1, 1, 1, 1, 2, 3, 4};
  Curve cv(3, knots, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  BSrc rc = 0;
  double u = 1;
  int sn = 1;
  EXPECT_FALSE(BSadd_ekt(&rc, &cv.cv, &u, &sn));
  EXPECT_EQ(rc, BSZERODIV);
  EXPECT_EQ(cv.knots, knots);
}

TEST_F(EndKnots, SurfaceDirections) {
  // A bilinear-by-quadratic surface: the u direction of each row and the v
  // direction of each column get the curve step.
  TRVbsp_surface sf{};
  std::vector<double> uk = {0, 1, 2, 3, 4, 5}, vk = {0, 0, 1, 1};
  const int nu = 3, nv = 2;
  std::vector<double> poles(3 * nu * nv);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      poles[3 * (j * nu + i) + 0] = i;
      poles[3 * (j * nu + i) + 1] = j;
      poles[3 * (j * nu + i) + 2] = i * i + j;
    }
  sf.u_order = 3;
  sf.v_order = 2;
  sf.u_num_poles = nu;
  sf.v_num_poles = nv;
  sf.u_num_knots = 6;
  sf.v_num_knots = 4;
  sf.poles = poles.data();
  sf.u_knots = uk.data();
  sf.v_knots = vk.data();
  // Row j of the surface as a curve, before and after.
  std::vector<std::vector<double>> row_poles(nv);
  for (int j = 0; j < nv; ++j)
    row_poles[j].assign(poles.begin() + 3 * j * nu, poles.begin() + 3 * (j + 1) * nu);
  BSrc rc = -99;
  double u = 2;
  int sn = 1;
  ASSERT_TRUE(BSadd_uekt(&rc, &sf, &u, &sn));
  EXPECT_EQ(uk, (std::vector<double>{1, 2, 2, 3, 4, 5}));
  for (int j = 0; j < nv; ++j) {
    std::vector<double> now(poles.begin() + 3 * j * nu, poles.begin() + 3 * (j + 1) * nu);
    Curve after(3, uk, now);
    expect_same_on_range(after, row_poles[j], {0, 1, 2, 3, 4, 5}, {});
  }
  std::vector<double> before = poles;
  sn = 0;
  double v = 0;
  ASSERT_TRUE(BSadd_vekt(&rc, &sf, &v, &sn));  // clamped already: the start span is empty of effect
  EXPECT_EQ(poles, before);
}

}  // namespace

}  // namespace eval_test
