// Curve evaluation against SISL's (s1227 from the left, s1221 from the right)
// on random curves of orders 2 to 16, rational and not, clamped and open, with
// repeated interior knots, at random parameters and exactly at the knots, for
// derivatives up to and beyond the degree. SISL (AGPL) is linked into this
// test executable only.
#include <sisl.h>

#include <algorithm>
#include <memory>

#include "eval_fixture.h"

namespace {

using AgainstSisl = EvalTest;

struct SislCurveDeleter {
  void operator()(SISLCurve *c) const { freeCurve(c); }
};
using SislCurvePtr = std::unique_ptr<SISLCurve, SislCurveDeleter>;

// SISL takes the homogeneous coefficients (x w, y w, z w, w) of a rational
// curve, which is how the records store their poles.
SislCurvePtr to_sisl(const Curve &c) {
  const int n = c.n(), k = c.order();
  std::vector<double> knots(c.knots);
  if (!c.cv.rational) {
    std::vector<double> coef(c.poles);
    return SislCurvePtr(newCurve(n, k, knots.data(), coef.data(), 1, 3, 1));
  }
  std::vector<double> coef(4 * n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 3; ++j) coef[4 * i + j] = c.poles[3 * i + j];
    coef[4 * i + 3] = c.weights[i];
  }
  return SislCurvePtr(newCurve(n, k, knots.data(), coef.data(), 2, 3, 1));
}

// SISL's derivatives 0..nd at par, from the left or from the right.
std::vector<double> sisl_eval(SISLCurve *c, double par, int nd, bool from_left) {
  std::vector<double> out(3 * (nd + 1));
  int left = 0, stat = 0;
  if (from_left) s1227(c, nd, par, &left, out.data(), &stat);
  else s1221(c, nd, par, &left, out.data(), &stat);
  EXPECT_GE(stat, 0) << "SISL status at " << par;
  return out;
}

struct RandomCase {
  int order;
  int n;
  bool rational;
  bool clamped;
  int max_mult;
};

std::unique_ptr<Curve> random_curve(std::mt19937 &gen, const RandomCase &rc) {
  std::uniform_real_distribution<double> coord(-3, 3), weight(0.3, 3.0);
  const auto knots = random_knots(gen, rc.order, rc.n, rc.clamped, rc.max_mult);
  std::vector<double> cart(3 * rc.n), w;
  for (double &x : cart) x = coord(gen);
  if (rc.rational) {
    w.resize(rc.n);
    for (double &x : w) x = weight(gen);
  }
  return std::make_unique<Curve>(rc.order, knots, cart, w);
}

// Relative comparison of one derivative row against the reference row.
void expect_row_near(const double *got, const double *want, double rel, const std::string &what) {
  double scale = 1.0;
  for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(want[c]));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], rel * scale) << what << " coord " << c;
}

std::vector<RandomCase> all_cases() {
  std::vector<RandomCase> cases;
  for (int k = 2; k <= 16; ++k)
    for (bool rational : {false, true})
      for (bool clamped : {true, false})
        cases.push_back({k, k + 3 + k % 4, rational, clamped, std::max(1, k - 1)});
  return cases;
}

TEST_F(AgainstSisl, PointAndDerivativesAtRandomParametersAndKnots) {
  std::mt19937 gen(4711);
  for (const RandomCase &rcase : all_cases()) {
    const auto curve = random_curve(gen, rcase);
    auto sisl = to_sisl(*curve);
    ASSERT_NE(sisl, nullptr);
    const int k = curve->order();
    const int nd = std::min(15, k + 2);  // beyond the degree as well
    std::uniform_real_distribution<double> upar(curve->start(), curve->end());
    std::vector<double> pars;
    for (int i = 0; i < 12; ++i) pars.push_back(upar(gen));
    for (int i = k; i < curve->n(); ++i) pars.push_back(curve->knots[i]);  // interior knots
    pars.push_back(curve->start());
    pars.push_back(curve->end());
    // Both sides difference the poles before the de Boor scheme, so every
    // derivative row agrees to rounding; the quotient rule of a rational curve
    // adds some cancellation per order.
    const bool rational = curve->cv.rational != 0;
    auto rel = [rational](int r) { return rational ? 1e-11 * std::pow(2.0, r) : 1e-11; };
    for (double par : pars) {
      const std::string what = "order " + std::to_string(k) + (curve->cv.rational ? " rational" : "") +
                               (rcase.clamped ? " clamped" : " open") + " at " + std::to_string(par);
      double eval[16][3];
      BSrc rc = -99;
      // Up to two derivatives through the span evaluators, more through the
      // de Boor scheme; both must agree with SISL from the left.
      for (int d : {0, 1, 2, nd}) {
        BScveval(&curve->cv, par, d, eval, &rc);
        ASSERT_EQ(rc, 0) << what;
        const auto want = sisl_eval(sisl.get(), par, d, true);
        for (int r = 0; r <= d; ++r)
          expect_row_near(eval[r], &want[3 * r], rel(r), what + " d" + std::to_string(d) + " row " + std::to_string(r));
      }
      // Right side at knots.
      const int ndi = nd;
      const TRVshort eb = 0;
      TRVshort boundary = -1;
      double left[16][3], right[16][3];
      ASSERT_TRUE(BScveval_b(&rc, &curve->cv, &par, &ndi, &eb, &boundary, left, right)) << what;
      const auto want_right = sisl_eval(sisl.get(), par, nd, false);
      const double(*side)[3] = boundary ? right : left;
      for (int r = 0; r <= nd; ++r)
        expect_row_near(side[r], &want_right[3 * r], rel(r), what + " right row " + std::to_string(r));
    }
  }
}

TEST_F(AgainstSisl, ArrayEvaluationSweeps) {
  std::mt19937 gen(1234);
  for (const RandomCase &rcase : all_cases()) {
    const auto curve = random_curve(gen, rcase);
    auto sisl = to_sisl(*curve);
    const int k = curve->order();
    std::uniform_real_distribution<double> upar(curve->start(), curve->end());
    std::vector<double> pars;
    for (int i = 0; i < 30; ++i) pars.push_back(upar(gen));
    for (int i = k - 1; i <= curve->n(); ++i) pars.push_back(curve->knots[i]);
    std::sort(pars.begin(), pars.end());
    const int m = static_cast<int>(pars.size());
    const double rel = 1e-9 * std::pow(2.0, k / 2.0);
    std::vector<double> pts(3 * m), wpts(4 * m), d2(9 * m);
    BSrc rc = -99;
    BScvarrev0(&rc, &curve->cv, pars.data(), m, pts.data());
    ASSERT_EQ(rc, 0);
    BScvarrev0w(&curve->cv, m, pars.data(), wpts.data(), &rc);
    ASSERT_EQ(rc, 0);
    BScvarreval(&rc, &curve->cv, pars.data(), m, 2, d2.data());
    ASSERT_EQ(rc, 0);
    for (int i = 0; i < m; ++i) {
      const std::string what = "order " + std::to_string(k) + " par " + std::to_string(pars[i]);
      const auto want = sisl_eval(sisl.get(), pars[i], 2, true);
      expect_row_near(&pts[3 * i], &want[0], rel, what);
      const double w = wpts[4 * i + 3];
      const double cart[3] = {wpts[4 * i] / w, wpts[4 * i + 1] / w, wpts[4 * i + 2] / w};
      expect_row_near(cart, &want[0], rel, what + " homogeneous");
      if (!curve->cv.rational) {
        EXPECT_EQ(w, 1.0);
      }
      // The first parameter of a derivative sweep is taken from the right.
      const auto want_d = i == 0 ? sisl_eval(sisl.get(), pars[i], 2, false) : want;
      for (int r = 0; r < 3; ++r)
        expect_row_near(&d2[9 * i + 3 * r], &want_d[3 * r], rel, what + " deriv " + std::to_string(r));
    }
  }
}

}  // namespace

namespace {

// Dense sweeps: most spans receive many parameters and are evaluated in their
// Bezier form, a few receive one or two and are evaluated from the basis;
// both agree with SISL to a few units of rounding.
TEST_F(AgainstSisl, DenseAndSparseSweepsToRounding) {
  std::mt19937 gen(5150);
  for (const RandomCase &rcase : all_cases()) {
    const auto curve = random_curve(gen, rcase);
    auto sisl = to_sisl(*curve);
    const double a = curve->start(), b = curve->end();
    std::uniform_real_distribution<double> upar(a, b), head(a, a + 0.5 * (b - a));
    std::vector<double> pars;
    for (int i = 0; i < 200; ++i) pars.push_back(head(gen));  // dense in the first half
    for (int i = 0; i < 3; ++i) pars.push_back(upar(gen));    // sparse in the rest
    pars.push_back(b);
    std::sort(pars.begin(), pars.end());
    const int m = static_cast<int>(pars.size());
    std::vector<double> pts(3 * m), wpts(4 * m);
    BSrc rc = -99;
    BScvarrev0(&rc, &curve->cv, pars.data(), m, pts.data());
    ASSERT_EQ(rc, 0);
    BScvarrev0w(&curve->cv, m, pars.data(), wpts.data(), &rc);
    ASSERT_EQ(rc, 0);
    for (int i = 0; i < m; ++i) {
      const std::string what = "order " + std::to_string(curve->order()) +
                                (curve->cv.rational ? " rational" : "") + " par " + std::to_string(pars[i]);
      const auto want = sisl_eval(sisl.get(), pars[i], 0, true);
      expect_row_near(&pts[3 * i], &want[0], 2e-14, what);
      const double w = wpts[4 * i + 3];
      const double cart[3] = {wpts[4 * i] / w, wpts[4 * i + 1] / w, wpts[4 * i + 2] / w};
      expect_row_near(cart, &want[0], 2e-14, what + " homogeneous");
      if (!curve->cv.rational) {
        EXPECT_EQ(w, 1.0);
      }
    }
    // Beyond both ends the end spans are extrapolated as BScveval does.
    const double len = b - a;
    std::vector<double> outside = {a - 0.2 * len, a - 0.1 * len, a - 0.05 * len, a,
                                   b, b + 0.05 * len, b + 0.1 * len, b + 0.2 * len};
    std::vector<double> opts(3 * outside.size());
    BScvarrev0(&rc, &curve->cv, outside.data(), static_cast<int>(outside.size()), opts.data());
    ASSERT_EQ(rc, 0);
    for (size_t i = 0; i < outside.size(); ++i) {
      double eval[1][3];
      BScveval(&curve->cv, outside[i], 0, eval, &rc);
      ASSERT_EQ(rc, 0);
      expect_row_near(&opts[3 * i], eval[0], 1e-13, "outside the range at " + std::to_string(outside[i]));
    }
  }
}

}  // namespace
