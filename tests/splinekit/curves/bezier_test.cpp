// Bezier pieces (coordinate blocks, power basis of a span, de Casteljau) and
// real zeros: polynomials against GSL's roots restricted to the interval,
// spline functions against dense sampling refined by bisection.
#include <gsl/gsl_poly.h>

#include "curves_fixture.h"

namespace {

using Bezier = EvalTest;

TEST_F(Bezier, BlocksOfTheDocumentedCubic) {
  const std::vector<double> t = {0, 0, 0, 0, 1, 2, 2, 2, 2};
  const std::vector<double> x = {0, 1, 3, 4, 6}, y = {0, 2, -1, 1, 0};
  // The input holds all x values first and then all y values, unlike the interleaved poles of a
  // Curve. The output uses the same layout.
  std::vector<double> blocks(x);
  blocks.insert(blocks.end(), y.begin(), y.end());
  std::vector<double> out(2 * 7);
  int nbez = 0;
  BSrc rc = 0;
  BSbstobez(3, 2, 9, t.data(), blocks.data(), &nbez, out.data(), &rc);
  ASSERT_EQ(rc, 0);
  // Two cubic segments share the point at their break, which gives 2 * 3 + 1 = 7 points per
  // coordinate. In out, y therefore starts at index 7, and index 3 is the shared point at knot 1.
  ASSERT_EQ(nbez, 7);
  Curve c(4, t, {0, 0, 0, 1, 2, 0, 3, -1, 0, 4, 1, 0, 6, 0, 0});
  const auto p = curve_point(c.cv, 1.0);
  EXPECT_NEAR(out[3], p[0], 1e-14);
  EXPECT_NEAR(out[7 + 3], p[1], 1e-14);
  // Each segment's Bezier points reproduce the curve.
  for (int s = 0; s < 2; ++s) {
    // Segment s uses points 3s to 3s + 3: 0..3 for the first and 3..6 for the second.
    Curve seg(4, {0, 0, 0, 0, 1, 1, 1, 1},
              {out[3 * s], out[7 + 3 * s], 0, out[3 * s + 1], out[7 + 3 * s + 1], 0, out[3 * s + 2], out[7 + 3 * s + 2], 0,
               out[3 * s + 3], out[7 + 3 * s + 3], 0});
    std::vector<double> us;
    for (int i = 0; i <= 10; ++i) us.push_back(i / 10.0);
    // Both knot intervals have length 1, so local u in segment s is the curve parameter s + u.
    EXPECT_LT(gap(seg.cv, c.cv, us, [&](double u) { return s + u; }), 1e-14);
  }
  // A triple interior knot is already a break: copied unchanged.
  const std::vector<double> t3 = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
  std::vector<double> b3 = {0, 1, 2, 3, 4, 5, 6}, o3(7);
  BSbstobez(3, 1, 11, t3.data(), b3.data(), &nbez, o3.data(), &rc);
  EXPECT_EQ(nbez, 7);
  EXPECT_EQ(o3, b3);
}

TEST_F(Bezier, BlocksOfRandomCurves) {
  std::mt19937 gen(31);
  for (const auto &shape : curve_shapes()) {
    // Blocks carry plain coordinates without weights, so rational shapes are left out, as are
    // curves whose ends are not clamped.
    if (!shape.clamped || shape.rational) continue;
    auto c = random_curve(gen, shape);
    const int k = c->order(), n = c->n(), d = k - 1;
    std::vector<double> blocks(3 * n);
    for (int i = 0; i < n; ++i)
      for (int m = 0; m < 3; ++m) blocks[m * n + i] = c->poles[3 * i + m];
    // Upper bound on the output, reached when the interior knots are all simple: n + k - 2d - 1
    // equals n - k + 1 intervals. For k = 4 and n = 5 that is 2 intervals and 2 * 3 + 1 = 7
    // points. Repeated interior knots leave fewer.
    const int maxbez = (n + k - 2 * d - 1) * d + 1;
    std::vector<double> out(3 * maxbez);
    int nbez = 0;
    BSrc rc = 0;
    BSbstobez(d, 3, n + k, c->knots.data(), blocks.data(), &nbez, out.data(), &rc);
    ASSERT_EQ(rc, 0);
    // Segment s covers the s-th distinct interior interval.
    std::vector<double> breaks{c->start()};
    // Repeated knots are skipped, so breaks holds distinct values from the start to knots[n], the
    // end of the domain. Consecutive entries then bound one Bezier segment each.
    for (int i = k; i <= n; ++i)
      if (c->knots[i] > breaks.back()) breaks.push_back(c->knots[i]);
    ASSERT_EQ(nbez, static_cast<int>(breaks.size() - 1) * d + 1);
    for (size_t s = 0; s + 1 < breaks.size(); ++s) {
      std::vector<double> kn(2 * k), cart(3 * k);
      for (int i = 0; i < k; ++i) {
        kn[i] = 0;
        kn[k + i] = 1;
        // The coordinate blocks are packed by the returned count nbez, not by the allocated
        // maxbez. Using maxbez as the stride would read the wrong values whenever a knot is
        // repeated.
        for (int m = 0; m < 3; ++m) cart[3 * i + m] = out[m * nbez + s * d + i];
      }
      Curve seg(k, kn, cart);
      std::vector<double> us;
      for (int i = 0; i <= 6; ++i) us.push_back(i / 6.0);
      EXPECT_LT(gap(seg.cv, c->cv, us, [&](double u) { return breaks[s] + u * (breaks[s + 1] - breaks[s]); }),
                1e-11 * pole_size(c->poles.data(), nullptr, n))
          << "order " << k;
    }
  }
}

TEST_F(Bezier, PowerBasisOfSpans) {
  std::mt19937 gen(32);
  for (const auto &shape : curve_shapes()) {
    auto c = random_curve(gen, shape);
    const int k = c->order();
    // Spans k - 1 to n - 1 cover the curve's domain; span j lies between knots j and j + 1.
    for (int j = k - 1; j < c->n(); ++j) {
      int deg_ind = -1, num = -1;
      BSpoly pc;
      BSrc rc = 0;
      ASSERT_TRUE(BSspnpow01(&rc, &c->cv, &j, &deg_ind, &num, pc));
      // An empty span is not an error: the call still returns true, but sets deg_ind to 1 and the
      // number of coefficients to 0, so there is no polynomial to evaluate.
      if (!(c->knots[j + 1] > c->knots[j])) {
        EXPECT_EQ(deg_ind, 1);
        EXPECT_EQ(num, 0);
        continue;
      }
      ASSERT_EQ(num, k);
      for (double u : {0.0, 0.3, 0.77, 1.0}) {
        double h[4] = {0, 0, 0, 0};
        // Horner's rule from the highest power down, on all four homogeneous columns at once. The
        // polynomial's variable runs from 0 to 1 over the span, and column 3 is the weight, so the
        // division comes after the sum.
        for (int i = k - 1; i >= 0; --i)
          for (int m = 0; m < 4; ++m) h[m] = h[m] * u + pc[i][m];
        const auto p = curve_point(c->cv, c->knots[j] + u * (c->knots[j + 1] - c->knots[j]));
        for (int m = 0; m < 3; ++m)
          EXPECT_NEAR(h[m] / h[3], p[m], 1e-10 * pole_size(c->poles.data(), c->cv.rational ? c->weights.data() : nullptr, c->n()));
      }
    }
    // Span k - 2 lies just before the first one in the domain and must be refused.
    const int bad = k - 2;
    int deg_ind = 0, num = 0;
    BSpoly pc;
    BSrc rc = 0;
    EXPECT_FALSE(BSspnpow01(&rc, &c->cv, &bad, &deg_ind, &num, pc));
    EXPECT_EQ(rc, BSINARG);
  }
}

TEST_F(Bezier, DeCasteljauTriangle) {
  std::mt19937 gen(33);
  // The arrays hold the whole triangle for order 16, the largest tested. Being static, they keep
  // values from earlier passes, so entries outside the current triangle are not meaningful.
  static double bp[16][16][3], bw[16][16];
  for (int k : {2, 4, 9, 16}) {
    for (bool rat : {false, true}) {
      std::vector<double> kn(2 * k);
      // The domain is [1, 3] rather than [0, 1], so the parameter has to be normalized: u = 1.4 is
      // the fraction 0.2.
      for (int i = 0; i < k; ++i) {
        kn[i] = 1;
        kn[k + i] = 3;
      }
      std::uniform_real_distribution<double> d(-2, 2), w(0.5, 2);
      std::vector<double> cart(3 * k), wt;
      for (double &x : cart) x = d(gen);
      if (rat)
        for (int i = 0; i < k; ++i) wt.push_back(w(gen));
      Curve c(k, kn, cart, wt);
      for (double u : {1.0, 1.4, 2.9}) {
        BSrc rc = 0;
        ASSERT_TRUE(BSdcastelj(&rc, &c.cv, &u, bp, bw));
        const auto p = curve_point(c.cv, u);
        // The last entry of the triangle is the curve point, still multiplied by its weight for a
        // rational curve. Without weights bw is not read.
        const double wgt = rat ? bw[k - 1][k - 1] : 1.0;
        for (int m = 0; m < 3; ++m) EXPECT_NEAR(bp[k - 1][k - 1][m] / wgt, p[m], 1e-12);
        // At the start of the domain the result must be the first stored pole bit for bit, so it
        // is compared before any division by the weight.
        if (u == 1.0) {
          for (int m = 0; m < 3; ++m) EXPECT_EQ(bp[k - 1][k - 1][m], c.poles[m]);
        }
      }
    }
  }
  // The interior knot at 1 makes this two segments. The triangle applies to a single Bezier
  // segment, so the call is refused.
  Curve two(4, {0, 0, 0, 0, 1, 2, 2, 2, 2}, std::vector<double>(15, 1.0));
  const double u = 0.5;
  BSrc rc = 0;
  EXPECT_FALSE(BSdcastelj(&rc, &two.cv, &u, bp, bw));
  EXPECT_EQ(rc, BSINARG);
}

// ---- zeros of polynomials -----------------------------------------------------------------

TEST_F(Bezier, Poly3DocumentedCases) {
  double zeros[8];
  TRVshort nz = 5;
  const TRVshort two = 2;
  const double z0 = 0, z2 = 2;
  BSrc rc = 0;
  // Coefficients ascend from the constant term. The zero polynomial reports -1, since every x is a
  // root. The second case counts as the constant 2, its leading 1e-13 being negligible, and has no
  // roots. The third is x^2 - 1, whose root -1 lies outside [0, 2].
  const double zero[3] = {0, 0, 0}, constant[3] = {2, 0, 1e-13}, sq[3] = {-1, 0, 1};
  ASSERT_TRUE(BSpoly3(&rc, &two, zero, &z0, &z2, &nz, zeros));
  EXPECT_EQ(nz, -1);
  ASSERT_TRUE(BSpoly3(&rc, &two, constant, &z0, &z2, &nz, zeros));
  EXPECT_EQ(nz, 0);
  ASSERT_TRUE(BSpoly3(&rc, &two, sq, &z0, &z2, &nz, zeros));
  ASSERT_EQ(nz, 1);
  EXPECT_NEAR(zeros[0], 1.0, 1e-14);
  // A root 1e-13 below end1 is returned as end1: x - (1 - 1e-13) on [1, 2].
  const double lin[2] = {-(1 - 1e-13), 1};
  const TRVshort one = 1;
  const double e1 = 1.0;
  ASSERT_TRUE(BSpoly2(&rc, &one, lin, &e1, &z2, &nz, zeros));
  ASSERT_EQ(nz, 1);
  EXPECT_EQ(zeros[0], 1.0);
}

// A simple root is refined to the double nearest it: the positive root of
// (x^2 - c) q(x) is sqrt(c) correctly rounded, alone and with a factor
// q without real roots that the refinement's Newton steps must carry along.
TEST_F(Bezier, ZerosRefinedToTheNearestDouble) {
  const double cs[] = {2.0, 3.0, 0.5, 10.0, 1e-6, 7.25, 1.0 / 3.0, 123.456};
  // q(x) = 1, (x^2 + 1)^2, (x^2 + x + 1)^3: ascending coefficients.
  const std::vector<std::vector<double>> factors = {
      {1.0}, {1.0, 0.0, 2.0, 0.0, 1.0}, {1.0, 3.0, 6.0, 7.0, 6.0, 3.0, 1.0}};
  for (double c : cs)
    for (const auto &q : factors) {
      // Multiplies q by x^2 - c: each coefficient goes to its own place times -c and, unchanged,
      // two places up. With c = 2 and q = 1 this gives -2, 0, 1.
      std::vector<double> p(q.size() + 2, 0.0);
      for (size_t i = 0; i < q.size(); ++i) {
        p[i] -= c * q[i];
        p[i + 2] += q[i];
      }
      const TRVshort deg = static_cast<TRVshort>(p.size() - 1);
      // The interval leaves out the negative root and reaches past the largest positive one,
      // sqrt(123.456), about 11.1, so exactly one zero is expected.
      const double a = 0.0, b = 12.0;
      std::vector<double> zeros(p.size());
      TRVshort nz = 0;
      BSrc rc = 0;
      ASSERT_TRUE(BSpoly2(&rc, &deg, p.data(), &a, &b, &nz, zeros.data()));
      ASSERT_EQ(nz, 1) << "c " << c << " degree " << deg;
      EXPECT_EQ(zeros[0], std::sqrt(c)) << "c " << c << " degree " << deg;
    }
}

TEST_F(Bezier, PolynomialZerosAgainstGsl) {
  std::mt19937 gen(34);
  std::uniform_real_distribution<double> root(-3, 3);
  std::uniform_int_distribution<int> degs(1, 9);
  for (int rep = 0; rep < 60; ++rep) {
    const int d = degs(gen);
    // Build from roots (some real, well separated) so the answer is clear.
    std::vector<double> c{1.0};
    std::vector<double> real;
    for (int i = 0; i < d; ++i) {
      double r = root(gen);
      bool close = false;
      for (double q : real) close = close || std::fabs(q - r) < 0.05;
      if (close) r += 0.1;
      real.push_back(r);
      // Multiplies the polynomial so far by (x - r), constant term first. Roots 2 and then 3 take
      // {1} to {-2, 1} and then to {6, -5, 1}.
      std::vector<double> n(c.size() + 1, 0.0);
      for (size_t j = 0; j < c.size(); ++j) {
        n[j] -= r * c[j];
        n[j + 1] += c[j];
      }
      c = n;
    }
    std::vector<double> z(2 * d);
    gsl_poly_complex_workspace *w = gsl_poly_complex_workspace_alloc(d + 1);
    gsl_poly_complex_solve(c.data(), d + 1, w, z.data());
    gsl_poly_complex_workspace_free(w);
    const double a = -1.5, b = 2.0;
    std::vector<double> want;
    // GSL returns d pairs of real and imaginary parts. Real roots may come back with a tiny
    // imaginary part, so the test for zero needs a tolerance.
    for (int i = 0; i < d; ++i)
      if (std::fabs(z[2 * i + 1]) < 1e-6 && z[2 * i] >= a && z[2 * i] <= b) want.push_back(z[2 * i]);
    std::vector<double> got(d);
    TRVshort nz = 0;
    const TRVshort deg = static_cast<TRVshort>(d);
    BSrc rc = 0;
    ASSERT_TRUE(BSpoly3(&rc, &deg, c.data(), &a, &b, &nz, got.data()));
    // The leading coefficient is 1, so the count -1 for a zero polynomial should not arise here;
    // as a size it would convert to a huge number.
    got.resize(nz);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got.size(), want.size()) << "rep " << rep;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-7);
  }
}

// ---- zeros of spline functions ----------------------------------------------------------------

double spline_value(int m, const std::vector<double> &coeff, const std::vector<double> &knots, double t) {
  const int np = static_cast<int>(coeff.size());
  std::vector<double> cart(3 * np, 0.0);
  // The scalar coefficients become the x coordinates of the poles, so the x of the curve point is
  // the value of the spline function.
  for (int i = 0; i < np; ++i) cart[3 * i] = coeff[i];
  Curve c(m + 1, knots, cart);
  return curve_point(c.cv, t)[0];
}

// Sign changes on a dense grid, refined by bisection.
std::vector<double> sampled_zeros(int m, const std::vector<double> &coeff, const std::vector<double> &knots) {
  const int np = static_cast<int>(coeff.size());
  const double a = knots[m], b = knots[np];
  std::vector<double> out;
  // Two zeros inside one step, or a zero touched without a change of sign, can go unseen. The
  // result is thus a set of zeros that must be found, not a complete list.
  const int steps = 4000;
  double x0 = a, f0 = spline_value(m, coeff, knots, a);
  for (int i = 1; i <= steps; ++i) {
    const double x1 = a + (b - a) * i / steps, f1 = spline_value(m, coeff, knots, x1);
    // An exact zero at a grid point is recorded once: the step ending there has product 0 and is
    // passed over, and the next step, starting there, adds it.
    if (f0 == 0) out.push_back(x0);
    else if (f0 * f1 < 0) {
      double lo = x0, hi = x1, flo = f0;
      for (int it = 0; it < 60; ++it) {
        const double mid = 0.5 * (lo + hi), fm = spline_value(m, coeff, knots, mid);
        // lo keeps the sign it started with, so the crossing stays between lo and hi through all
        // 60 halvings.
        if ((fm < 0) == (flo < 0)) {
          lo = mid;
          flo = fm;
        } else {
          hi = mid;
        }
      }
      out.push_back(0.5 * (lo + hi));
    }
    x0 = x1;
    f0 = f1;
  }
  return out;
}

TEST_F(Bezier, SplineZerosAgainstSampling) {
  std::mt19937 gen(35);
  for (int m : {1, 2, 3, 5}) {
    for (int rep = 0; rep < 8; ++rep) {
      const int np = m + 1 + 5;
      auto knots = random_knots(gen, m + 1, np, true, m);
      std::uniform_real_distribution<double> d(-1, 1);
      std::vector<double> coeff(np);
      for (double &x : coeff) x = d(gen);
      auto want = sampled_zeros(m, coeff, knots);
      // A polynomial piece of degree m has at most m isolated zeros and there are np - m spans, so
      // np * m + 4 entries are enough.
      std::vector<double> zeros(np * m + 4), isin(np), ein(np);
      int nz = 0, izi = 0;
      const TRVshort mm = static_cast<TRVshort>(m);
      const int nspans = np - m, kk = np - 1;
      BSrc rc = 0;
      // The search may overwrite small coefficients with 0 in the caller's array, so it works on a
      // copy and coeff stays intact for the checks below.
      std::vector<double> cc(coeff);
      ASSERT_TRUE(BSbzeroes(&rc, &mm, &nspans, cc.data(), &kk, knots.data(), &nz, zeros.data(), &izi, isin.data(), ein.data()));
      EXPECT_EQ(izi, 0);
      std::vector<double> got(zeros.begin(), zeros.begin() + nz);
      // Every sampled zero is found, and every reported zero is a zero.
      for (double w : want) {
        double best = 1e9;
        for (double g : got) best = std::min(best, std::fabs(g - w));
        EXPECT_LT(best, 1e-7) << "m " << m << " rep " << rep << " zero " << w;
      }
      // Extra zeros are tested by value because the sampling may have missed them. Counts are not
      // compared, since a zero on a knot can be reported from both neighbouring spans.
      for (double g : got) EXPECT_NEAR(spline_value(m, coeff, knots, g), 0.0, 1e-8);
    }
  }
}

TEST_F(Bezier, SplineZeroDocumentedCases) {
  BSrc rc = 0;
  std::vector<double> zeros(20), isin(8), ein(8);
  int nz = 0, izi = 0;
  // Linear (1, -1) on 0 0 2 2: one zero at 1.
  {
    std::vector<double> c = {1, -1}, k = {0, 0, 2, 2};
    const TRVshort m = 1;
    const int n = 1, last = 1;
    ASSERT_TRUE(BSbzeroes(&rc, &m, &n, c.data(), &last, k.data(), &nz, zeros.data(), &izi, isin.data(), ein.data()));
    ASSERT_EQ(nz, 1);
    EXPECT_NEAR(zeros[0], 1.0, 1e-14);
  }
  // All one sign above dist_tol: nothing. Tiny coefficients are zeroed.
  {
    // The poles of this linear spline sit at 0, 1, 2 and 3, so the coefficient 3e-13 is its value
    // at 2. Once set to 0 it makes the spline touch zero there without crossing.
    std::vector<double> c = {1, 2, 3e-13, 1}, k = {0, 0, 1, 2, 3, 3};
    const TRVshort m = 1;
    const int n = 3, last = 3;
    ASSERT_TRUE(BSbzeroes(&rc, &m, &n, c.data(), &last, k.data(), &nz, zeros.data(), &izi, isin.data(), ein.data()));
    EXPECT_EQ(c[2], 0.0);
    ASSERT_GE(nz, 1);
    for (int i = 0; i < nz; ++i) EXPECT_NEAR(zeros[i], 2.0, 1e-9);
    std::vector<double> pos = {1, 2, 3, 1};
    ASSERT_TRUE(BSbzeroes(&rc, &m, &n, pos.data(), &last, k.data(), &nz, zeros.data(), &izi, isin.data(), ein.data()));
    EXPECT_EQ(nz, 0);
  }
  // Zero on two spans separated by an empty span: one interval.
  {
    // Linear spline on knots 0 0 1 2 2 3 4 4: span i runs over poles i, i + 1;
    // poles 1 .. 4 vanish, so spans [1, 2] and [2, 3] (around the empty
    // span at 2) are zero; the end spans cross zero at 1 and at 3.
    std::vector<double> c = {1, 0, 0, 0, 0, -1}, k = {0, 0, 1, 2, 2, 3, 4, 4};
    const TRVshort m = 1;
    // The span count includes the empty span at 2: the intervals are 0-1, 1-2, 2-2, 2-3 and 3-4.
    const int n = 5, last = 5;
    ASSERT_TRUE(BSbzeroes(&rc, &m, &n, c.data(), &last, k.data(), &nz, zeros.data(), &izi, isin.data(), ein.data()));
    ASSERT_EQ(izi, 1);
    EXPECT_EQ(isin[0], 1.0);
    EXPECT_EQ(ein[0], 3.0);
    ASSERT_EQ(nz, 2);
    EXPECT_EQ(zeros[0], 1.0);
    EXPECT_EQ(zeros[1], 3.0);
  }
  // An empty first span followed by a vanishing span opens a new interval
  // (no interval before it to extend).
  {
    std::vector<double> c = {0, 0, 0}, k = {0, 0, 0, 1, 1};
    const TRVshort m = 1;
    const int n = 2, last = 2;
    ASSERT_TRUE(BSbzeroes(&rc, &m, &n, c.data(), &last, k.data(), &nz, zeros.data(), &izi, isin.data(), ein.data()));
    ASSERT_EQ(izi, 1);
    EXPECT_EQ(isin[0], 0.0);
    EXPECT_EQ(ein[0], 1.0);
  }
  {
    // Quadratic with a zero exactly on the knot 1 from both spans.
    std::vector<double> c = {1, 1, -1, -1}, k = {0, 0, 0, 1, 2, 2, 2};
    // Value at knot 1 is (c1 + c2)/2 = 0.
    const TRVshort m = 2;
    const int n = 2, last = 3;
    ASSERT_TRUE(BSbzeroes(&rc, &m, &n, c.data(), &last, k.data(), &nz, zeros.data(), &izi, isin.data(), ein.data()));
    int at1 = 0;
    // Duplicates are kept: the spans [0, 1] and [1, 2] both report their common end, so 1.0
    // appears twice, and exactly.
    for (int i = 0; i < nz; ++i) at1 += zeros[i] == 1.0;
    EXPECT_EQ(at1, 2);
  }
}

}  // namespace
