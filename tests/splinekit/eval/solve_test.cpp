// Roots and solvers against GSL (gsl_poly_complex_solve, gsl_linalg,
// gsl_eigen) on random and ill-conditioned cases, plus the documented root
// orders and the degenerate inputs that must give defined results.
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_poly.h>

#include <algorithm>
#include <complex>
#include <limits>

#include "eval_fixture.h"

namespace {

using ClosedForms = EvalTest;
using PolyRoots = EvalTest;
using LinearSystems = EvalTest;
using Banded = EvalTest;
using Eigen = EvalTest;
using Newton = EvalTest;

using Cx = std::complex<double>;

// Reference roots for the comparisons. n ascending coefficients describe degree n - 1, and GSL
// needs the last of them non-zero, so callers that may pass a vanishing leading coefficient must
// filter such cases out first.
std::vector<Cx> gsl_roots(const std::vector<double> &coeffs) {
  const size_t n = coeffs.size();
  // GSL writes real and imaginary parts interleaved, two doubles per root: 5 coefficients give 4
  // roots and 8 doubles, with root i at z[2i] and z[2i + 1].
  std::vector<double> z(2 * (n - 1));
  gsl_poly_complex_workspace *w = gsl_poly_complex_workspace_alloc(n);
  EXPECT_EQ(gsl_poly_complex_solve(coeffs.data(), n, w, z.data()), GSL_SUCCESS);
  gsl_poly_complex_workspace_free(w);
  std::vector<Cx> out;
  for (size_t i = 0; i + 1 < n; ++i) out.emplace_back(z[2 * i], z[2 * i + 1]);
  return out;
}

// Every expected root is matched by a distinct computed one within tol times
// its modulus (plus an absolute floor for roots near zero).
void expect_same_roots(const std::vector<Cx> &got, const std::vector<Cx> &want, double tol,
                       const std::string &what) {
  // Equal sizes together with the used flags make the matching one-to-one, so a double root needs
  // two computed values near it. A failing ASSERT leaves this helper only; the calling test goes
  // on.
  ASSERT_EQ(got.size(), want.size()) << what;
  std::vector<bool> used(got.size(), false);
  for (const Cx &w : want) {
    int best = -1;
    // The start distance also filters unusable roots. A NaN distance never compares below it, and
    // a DBL_MAX root (about 1.8e308) lies beyond it, so with nothing else left best stays -1 and
    // the assertion after the loop fails.
    double bd = 1e300;
    for (size_t i = 0; i < got.size(); ++i)
      if (!used[i] && std::abs(got[i] - w) < bd) {
        bd = std::abs(got[i] - w);
        best = static_cast<int>(i);
      }
    ASSERT_GE(best, 0);
    used[best] = true;
    // The allowance grows with the root: for w = 3e8 and tol = 1e-6 it is about 300, while for w =
    // 0 it is tol itself.
    EXPECT_LE(bd, tol * (1 + std::abs(w))) << what << " root " << w << " got " << got[best];
  }
}

// Takes a pointer and a count rather than a vector so that callers can start in the middle of the
// arrays, as the z7 case does to skip its three zero roots.
std::vector<Cx> as_complex(const double *re, const double *im, int n) {
  std::vector<Cx> out;
  for (int i = 0; i < n; ++i) out.emplace_back(re[i], im[i]);
  return out;
}

// Picks the solver by the number of coefficients: 3 for the quadratic, 4 for the cubic, 5 for the
// quartic. Other sizes must not be passed, as the arrays hold four roots. The quadratic solver
// reports no code, which is why *rc is cleared beforehand.
std::vector<Cx> solve_closed(const std::vector<double> &c, BSrc *rc) {
  double re[4] = {0}, im[4] = {0};
  *rc = 0;
  if (c.size() == 3) BSrpoly2(c.data(), re, im);
  if (c.size() == 4) BSrpoly3(c.data(), re, im, rc);
  if (c.size() == 5) BSrpoly4(c.data(), re, im, rc);
  return as_complex(re, im, static_cast<int>(c.size()) - 1);
}

// Coefficients (ascending) of the product of (x - r) over the given roots.
std::vector<double> from_roots(const std::vector<double> &roots, double lead = 1.0) {
  // Starts from the constant polynomial lead and multiplies in one root at a time. For roots {1,
  // 2} the vector goes {1}, {-1, 1}, {2, -3, 1}, which is x^2 - 3x + 2.
  std::vector<double> c = {lead};
  for (double r : roots) {
    std::vector<double> next(c.size() + 1, 0.0);
    for (size_t i = 0; i < c.size(); ++i) {
      // Multiplying by (x - r) sends c[i] to power i + 1 unchanged and to power i with factor -r.
      // Both add into next because neighbouring i share an entry.
      next[i + 1] += c[i];
      next[i] -= r * c[i];
    }
    c = next;
  }
  return c;
}

// Here the position of a root is part of what is checked, so the entries are compared by index.
// expect_same_roots would accept them in any order and serves just for the pair whose order is
// left open.
TEST_F(ClosedForms, DocumentedOrders) {
  BSrc rc = 0;
  auto r = solve_closed({1, -2, 1}, &rc);
  EXPECT_EQ(r[0], Cx(1, 0));
  EXPECT_EQ(r[1], Cx(1, 0));
  r = solve_closed({1, 0, 1}, &rc);
  EXPECT_EQ(r[0], Cx(0, 1));
  EXPECT_EQ(r[1], Cx(0, -1));
  r = solve_closed({2, -3, 1, 0}, &rc);  // c3 = 0
  // A cubic with a zero leading coefficient has one root too few. The free last slot is filled
  // with DBL_MAX, and the roots of the remaining x^2 - 3x + 2 stand before it.
  EXPECT_EQ(r[2], Cx(DBL_MAX, 0));
  expect_same_roots({r[0], r[1]}, {{1, 0}, {2, 0}}, 1e-14, "quadratic part");
  // For the multiple roots only real parts are compared, so a small imaginary part left by
  // rounding would not show here.
  r = solve_closed(from_roots({2, 2, 2}), &rc);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i].real(), 2, 1e-12);
  r = solve_closed(from_roots({1, 1, -3}), &rc);
  EXPECT_NEAR(r[0].real(), 1, 1e-12);
  EXPECT_NEAR(r[1].real(), 1, 1e-12);
  EXPECT_NEAR(r[2].real(), -3, 1e-12);
  r = solve_closed(from_roots({1, 1, 1, 1}), &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i].real(), 1, 1e-12);
  // x^4 - 5x^2 + 4 = (x^2 - 4)(x^2 - 1). The expected order keeps each +/- pair together, positive
  // root first, and puts the larger modulus in front.
  r = solve_closed({4, 0, -5, 0, 1}, &rc);
  const double want_even[] = {2, -2, 1, -1};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i].real(), want_even[i], 1e-14);
  // (x^2 + 1)(x - 3)(x - 5): the pair has the smallest modulus and is deflated first.
  r = solve_closed({15, -8, 16, -8, 1}, &rc);
  ASSERT_EQ(rc, 0);
  // The slots do not follow the order of deflation: the real roots fill the first two entries,
  // larger one first, and the complex pair the last two, positive imaginary part first.
  EXPECT_NEAR(r[0].real(), 5, 1e-12);
  EXPECT_NEAR(r[1].real(), 3, 1e-12);
  EXPECT_NEAR(r[2].imag(), 1, 1e-12);
  EXPECT_NEAR(r[3].imag(), -1, 1e-12);
  EXPECT_NEAR(r[2].real(), 0, 1e-12);
}

TEST_F(ClosedForms, ComplexHelpers) {
  double y = 0;
  BScbrt(-27, &y);
  // An exact comparison: the cube root of a perfect cube must carry no rounding error, and the
  // sign of a negative argument must be kept.
  EXPECT_EQ(y, -3);
  BScbrt(0, &y);
  EXPECT_EQ(y, 0);
  BScbrt(2, &y);
  EXPECT_NEAR(y * y * y, 2, 1e-15);
  double a, b;
  // The square root of -4 + 0i must be the one with positive imaginary part, 2i and not -2i.
  BSdsqrtc(-4, 0, &a, &b);
  EXPECT_NEAR(a, 0, 1e-15);
  EXPECT_NEAR(b, 2, 1e-15);
  // 1 / (2i) = -i / 2, hence a real part of 0 and an imaginary part of -0.5.
  BSinvc(0, 2, &a, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, -0.5);
}

TEST_F(ClosedForms, DegenerateCoefficientsGiveDefinedResults) {
  double re[4], im[4];
  // The constant 3 has no root at all, so both slots must carry the DBL_MAX marker with a zero
  // imaginary part.
  const double constant[] = {3, 0, 0};
  BSrpoly2(constant, re, im);
  EXPECT_EQ(re[0], DBL_MAX);
  EXPECT_EQ(re[1], DBL_MAX);
  EXPECT_EQ(im[1], 0);
  const double zero[] = {0, 0, 0};
  BSrpoly2(zero, re, im);
  // For the zero polynomial no particular value is fixed. The entry must be neither infinite nor
  // NaN; DBL_MAX counts as finite.
  EXPECT_TRUE(std::isfinite(re[1]) || re[1] == DBL_MAX);
  // Both outputs start at 1 so that a call which returned without writing them would fail the two
  // checks below.
  double a = 1, b = 1;
  BSinvc(0, 0, &a, &b);
  EXPECT_EQ(a, DBL_MAX);
  EXPECT_EQ(b, 0);
  BSrpoly3c(0, 0, 0, re, im);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(re[i], 0);
    EXPECT_EQ(im[i], 0);
  }
  // Quartics whose cubic term vanishes but whose linear term does not.
  for (const std::vector<double> &c : {std::vector<double>{1, 2, 0, 0, 1}, {-4, 1, -3, 0, 2},
                                       {0, 0, 0, 0, 1}, {0, 1, 0, 0, 1}, {5, 0, 0, 0, 0}}) {
    // The code starts at a value no successful call leaves behind. If the solver did not set it,
    // the comparison with GSL below would not run, while the NaN checks apply in either case.
    BSrc rc = -99;
    double r4[4], i4[4];
    BSrpoly4(c.data(), r4, i4, &rc);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FALSE(std::isnan(r4[i])) << c[0] << c[1] << c[2] << c[3] << c[4];
      EXPECT_FALSE(std::isnan(i4[i]));
    }
    // Roots are compared only when the solver reports success and the polynomial really has degree
    // 4. The constant {5, 0, 0, 0, 0} must be kept away from GSL, which does not accept a zero
    // leading coefficient.
    if (rc == 0 && c[4] != 0) expect_same_roots(as_complex(r4, i4, 4), gsl_roots(c), 1e-6, "degenerate quartic");
  }
  BSrc rc = 0;
  double r3[3], i3[3];
  const double cubic0[] = {1, 0, 0, 0};
  BSrpoly3(cubic0, r3, i3, &rc);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(r3[i]));
}

TEST_F(ClosedForms, OverflowingCoefficientsEndTheIterativeSolver) {
  // Coefficients that overflowed upstream (infinite or NaN) make the
  // root-modulus bound NaN: the solver must still return (it used to loop
  // for ever there).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double c[] = {1.0, nan, 2.0, -1.0, 3.0, 1.0, 1.0};
  double re[6], im[6];
  BSrc rc = 0;
  const TRVshort degree = 6;
  // The return from this call is what is being tested. Neither rc nor the roots are examined, so
  // the case says nothing about their values for such input.
  BSrpoly(&rc, c, &degree, re, im);
  SUCCEED();
}

TEST_F(ClosedForms, RandomAgainstGsl) {
  // The fixed seed makes a failure repeatable. The standard fixes the output of mt19937 but not
  // how the distribution maps it to doubles, so another standard library can draw other
  // coefficients.
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> coef(-10, 10);
  for (int deg = 2; deg <= 4; ++deg)
    for (int t = 0; t < 400; ++t) {
      std::vector<double> c(deg + 1);
      for (double &x : c) x = coef(gen);
      BSrc rc = 0;
      const auto got = solve_closed(c, &rc);
      ASSERT_EQ(rc, 0);
      expect_same_roots(got, gsl_roots(c), 1e-8, "degree " + std::to_string(deg));
      // A complex pair occupies neighbouring entries with opposite imaginary parts.
      for (size_t i = 0; i < got.size(); ++i)
        if (got[i].imag() != 0) {
          // A complex root in the last slot would have no partner and fails here. After a match
          // the index also skips the partner; otherwise that second entry would be taken for the
          // start of a new pair.
          ASSERT_LT(i + 1, got.size());
          EXPECT_NEAR(got[i + 1].imag(), -got[i].imag(), 1e-12 * std::abs(got[i]));
          ++i;
        }
    }
}

TEST_F(ClosedForms, IllConditionedAgainstGsl) {
  // Close and widely spread real roots.
  const std::vector<std::vector<double>> root_sets = {
      {1, 1.0001, 1.0002, 5}, {1e-6, 1, 1e6, 2}, {-1e3, 1e-3, 1, 7}, {0.5, 0.5 + 1e-7, 3, -2}};
  for (const auto &roots : root_sets) {
    for (int deg = 3; deg <= 4; ++deg) {
      // Degree 3 uses the first three roots of a set and degree 4 all four, so the order within a
      // set matters: {1, 1.0001, 1.0002} is a pure cluster as a cubic.
      std::vector<double> rr(roots.begin(), roots.begin() + deg);
      // A leading coefficient other than 1 also exercises the handling of polynomials that are not
      // monic.
      const auto c = from_roots(rr, 2.5);
      BSrc rc = 0;
      const auto got = solve_closed(c, &rc);
      ASSERT_EQ(rc, 0);
      std::vector<Cx> want;
      for (double x : rr) want.emplace_back(x, 0);
      // The loose tolerance reflects the conditioning. Coefficient rounding of about 1e-16 can
      // move three nearly equal roots by the order of its cube root, about 5e-6, however good the
      // solver is.
      expect_same_roots(got, want, 1e-3, "ill-conditioned degree " + std::to_string(deg));
      expect_same_roots(got, gsl_roots(c), 1e-3, "vs gsl");
    }
  }
}

TEST_F(PolyRoots, GeneralDegreesAgainstGsl) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> coef(-5, 5);
  // Degree 1 and degrees from 5 upwards; 2 to 4 are covered through the closed forms in
  // RandomAgainstGsl.
  for (int deg : {1, 5, 6, 7, 9, 12, 20, 35}) {
    for (int t = 0; t < 40; ++t) {
      std::vector<double> c(deg + 1);
      for (double &x : c) x = coef(gen);
      std::vector<double> re(deg), im(deg);
      BSrc rc = -99;
      const TRVshort d = static_cast<TRVshort>(deg);
      ASSERT_TRUE(BSrpoly(&rc, c.data(), &d, re.data(), im.data())) << deg;
      expect_same_roots(as_complex(re.data(), im.data(), deg), gsl_roots(c), 1e-6,
                        "degree " + std::to_string(deg));
      // Pairs are neighbours, the positive imaginary part first.
      for (int i = 0; i < deg; ++i) {
        if (im[i] > 0) {
          ASSERT_LT(i + 1, deg);
          // Exact equality, unlike the tolerance used for the closed forms: both members of a pair
          // must have the same real part and imaginary parts that differ in sign alone.
          EXPECT_EQ(re[i + 1], re[i]);
          EXPECT_EQ(im[i + 1], -im[i]);
        }
        if (im[i] < 0) {
          // The mirror check catches a negative member with no positive one directly before it,
          // which the forward check alone would miss.
          ASSERT_GT(i, 0);
          EXPECT_EQ(im[i - 1], -im[i]);
        }
      }
    }
  }
}

TEST_F(PolyRoots, ZeroRootsScalingAndLargeDegrees) {
  // x^5 has nothing but zero roots, and the real parts must come out as exact zeros, not as small
  // numbers.
  std::vector<double> x5(6, 0.0);
  x5[5] = 1;
  double re[200], im[200];
  BSrc rc = -99;
  TRVshort d = 5;
  ASSERT_TRUE(BSrpoly(&rc, x5.data(), &d, re, im));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(re[i], 0);

  std::vector<double> x6 = {-1, 0, 0, 0, 0, 0, 1};
  d = 6;
  ASSERT_TRUE(BSrpoly(&rc, x6.data(), &d, re, im));
  // The roots of x^6 - 1 are the sixth roots of unity, so checking the modulus avoids assuming any
  // order among them.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(std::hypot(re[i], im[i]), 1, 1e-12);

  // Three zero roots first, then a quartic factor solved by the iteration.
  std::vector<double> z7 = {0, 0, 0, 24, -50, 35, -10, 1};
  d = 7;
  ASSERT_TRUE(BSrpoly(&rc, z7.data(), &d, re, im));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(re[i], 0);
  expect_same_roots(as_complex(re + 3, im + 3, 4), {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 1e-10, "z7");

  // A leading coefficient of 1e-30 beside coefficients up to 5 is refused, whereas the quartic
  // below, whose leading coefficient is exactly 0, is accepted and gets DBL_MAX as its last root.
  std::vector<double> tiny_lead = {1, 2, 3, 4, 5, 1e-30};
  d = 5;
  EXPECT_FALSE(BSrpoly(&rc, tiny_lead.data(), &d, re, im));
  EXPECT_EQ(rc, BSINARG);
  std::vector<double> quartic0 = {1, 2, 3, 4, 0};
  d = 4;
  EXPECT_TRUE(BSrpoly(&rc, quartic0.data(), &d, re, im));
  EXPECT_EQ(re[3], DBL_MAX);
  d = 0;
  EXPECT_FALSE(BSrpoly(&rc, quartic0.data(), &d, re, im));
  EXPECT_EQ(rc, BSINARG);

  // Rescaling: a coefficient spread beyond 1e30 leaves the roots unchanged.
  std::vector<double> spread = from_roots({1e-8, 2e-8, 1e8, 3e8, -5, 0.25});
  d = 6;
  ASSERT_TRUE(BSrpoly(&rc, spread.data(), &d, re, im));
  expect_same_roots(as_complex(re, im, 6), {{1e-8, 0}, {2e-8, 0}, {1e8, 0}, {3e8, 0}, {-5, 0}, {0.25, 0}},
                    1e-6, "spread");

  // Degree 120: scratch arrays beyond the local ones, all given back (the
  // fixture checks). Sixty conjugate pairs of distinct moduli: forward
  // deflation stays accurate when the roots come smallest first.
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> ang(0.1, 3.0);
  std::vector<Cx> want, prod = {1.0};
  for (int k = 0; k < 60; ++k) {
    // The moduli run from 0.5 to 1.975 in steps of 0.025. Angles between 0.1 and 3.0 stay off the
    // real axis, so each polar value and its conjugate are two different roots.
    const double m = 0.5 + 1.5 * k / 60.0, a = ang(gen);
    want.push_back(std::polar(m, a));
    want.push_back(std::polar(m, -a));
  }
  for (const Cx &z : want) {
    std::vector<Cx> next(prod.size() + 1, 0.0);
    for (size_t j = 0; j < prod.size(); ++j) {
      next[j + 1] += prod[j];
      next[j] -= z * prod[j];
    }
    prod = next;
  }
  std::vector<double> c(121);
  // The roots come in conjugate pairs, so the imaginary parts of the product are rounding residue
  // and can be dropped.
  for (int j = 0; j <= 120; ++j) c[j] = prod[j].real();
  d = 120;
  std::vector<double> r(120), i(120);
  ASSERT_TRUE(BSrpoly(&rc, c.data(), &d, r.data(), i.data()));
  expect_same_roots(as_complex(r.data(), i.data(), 120), want, 1e-6, "degree 120");
}

// Accuracy against extended precision. The backward error of a root z of
// p(x) = sum a_i x^i is |p(z)| / sum |a_i| |z|^i, evaluated in quadruple
// precision so that the evaluation itself adds no error; a backward-stable
// solver (like the companion-matrix eigenvalues of numpy or GSL) reaches a
// few units of rounding. Well-separated roots are also compared with roots
// refined by Newton's method in quadruple precision.
using Quad = __float128;

// Square root in quadruple precision by Newton's method (no libquadmath).
Quad sqrtq_approx(Quad x) {
  // Zero has to be caught here, since the iteration below divides by its own estimate.
  if (x <= 0) return 0;
  // The double square root is already good to about 16 digits and each Newton step roughly doubles
  // that, so four steps are ample for the 34 digits or so of quadruple precision.
  Quad r = std::sqrt(static_cast<double>(x));
  // A positive x far below the double range, such as 1e-400, becomes 0 in the cast; the
  // replacement start value avoids a division by zero.
  if (r == 0) r = 1e-300;
  for (int i = 0; i < 4; ++i) r = 0.5 * (r + x / r);
  return r;
}

// std::complex is specified only for the standard floating-point types, so this plain pair is used
// and the complex products are written out by hand.
struct QuadCx {
  Quad re, im;
};

// Horner's scheme from the highest coefficient down gives the value, the derivative and sum |a_i|
// |z|^i in one pass. For x^2 - 2 at z = 3 it ends with p = 7, d = 6 and a bound of 11. Either
// output pointer may be null when that result is not needed.
QuadCx quad_eval(const std::vector<double> &c, QuadCx z, QuadCx *deriv, Quad *bound) {
  QuadCx p{0, 0}, d{0, 0};
  Quad b = 0;
  const Quad mod = sqrtq_approx(z.re * z.re + z.im * z.im);
  // The index is unsigned: testing before decrementing lets the loop handle i = 0 and then stop
  // without wrapping round into an access.
  for (size_t i = c.size(); i-- > 0;) {
    // The derivative must be updated before p, because d = d z + p needs the value of p from the
    // previous step. Swapping the two lines would give a wrong derivative.
    d = {d.re * z.re - d.im * z.im + p.re, d.re * z.im + d.im * z.re + p.im};
    p = {p.re * z.re - p.im * z.im + c[i], p.re * z.im + p.im * z.re};
    b = b * mod + (c[i] < 0 ? -Quad(c[i]) : Quad(c[i]));
  }
  if (deriv) *deriv = d;
  if (bound) *bound = b;
  return p;
}

// For x^2 - 2 at z = 1.5 the residual is 0.25 and the bound 2 + 2.25 = 4.25, so the result is
// about 0.059. The ratio does not change when all coefficients are scaled together.
double backward_error(const std::vector<double> &c, Cx z) {
  Quad bound = 0;
  const QuadCx p = quad_eval(c, {z.real(), z.imag()}, nullptr, &bound);
  const Quad mod = sqrtq_approx(p.re * p.re + p.im * p.im);
  // The bound is zero only if every term vanishes, for example at the root 0 of x^5. The residual
  // is zero as well then, and the error is defined as 0 instead of 0 / 0.
  return bound > 0 ? static_cast<double>(mod / bound) : 0.0;
}

// Newton's method in quadruple precision from a double estimate.
Cx quad_refine(const std::vector<double> &c, Cx start) {
  QuadCx z{start.real(), start.imag()};
  // There is no convergence test: the loop runs its full count unless the derivative becomes
  // exactly zero. Near a simple root the digits double per step, so the later passes merely repeat
  // the result.
  for (int it = 0; it < 60; ++it) {
    QuadCx d;
    const QuadCx p = quad_eval(c, z, &d, nullptr);
    const Quad den = d.re * d.re + d.im * d.im;
    if (den == 0) break;
    // The Newton step p / d written as p times conj(d) over |d|^2, split into its real and
    // imaginary parts.
    z.re -= (p.re * d.re + p.im * d.im) / den;
    z.im -= (p.im * d.re - p.re * d.im) / den;
  }
  return {static_cast<double>(z.re), static_cast<double>(z.im)};
}

// One polynomial for the accuracy test, with a label for failure messages. The flag must stay
// false for repeated or clustered roots: the distance check divides by |p'(z)|, which vanishes at
// a repeated root and is small in a cluster.
struct RootCase {
  std::string what;
  std::vector<double> coeffs;
  bool separated;  // compare with refined roots too
};

// The recurrence of from_roots in complex arithmetic, keeping just the real parts at the end. The
// roots must therefore be closed under conjugation; {i, -i} goes {1}, {-i, 1}, {1, 0, 1}.
std::vector<double> from_complex_roots(const std::vector<Cx> &roots, double lead = 1.0) {
  std::vector<Cx> prod = {lead};
  for (const Cx &z : roots) {
    std::vector<Cx> next(prod.size() + 1, 0.0);
    for (size_t j = 0; j < prod.size(); ++j) {
      next[j + 1] += prod[j];
      next[j] -= z * prod[j];
    }
    prod = next;
  }
  std::vector<double> c;
  for (const Cx &x : prod) c.push_back(x.real());
  return c;
}

std::vector<RootCase> accuracy_cases() {
  std::vector<RootCase> cases;
  // One generator feeds all random cases in sequence, so adding or removing a draw changes every
  // random case that follows it.
  std::mt19937 gen(2718);
  std::uniform_real_distribution<double> coef(-5, 5), re(-3, 3), im(0.1, 2);
  for (int deg : {5, 6, 7, 8, 10, 15, 25})
    for (int t = 0; t < 60; ++t) {
      std::vector<double> c(deg + 1);
      for (double &x : c) x = coef(gen);
      cases.push_back({"random coefficients degree " + std::to_string(deg), c, false});
    }
  for (int deg : {5, 6, 7, 8})
    for (int t = 0; t < 60; ++t) {
      std::vector<Cx> roots;
      while (static_cast<int>(roots.size()) < deg) {
        // Even t takes conjugate pairs while two places are free and then fills up with a real
        // root; odd t uses real roots alone. Degree 5 with even t thus has two pairs and one real
        // root.
        if (static_cast<int>(roots.size()) + 2 <= deg && t % 2 == 0) {
          const Cx z(re(gen), im(gen));
          roots.push_back(z);
          roots.push_back(std::conj(z));
        } else {
          roots.emplace_back(re(gen), 0.0);
        }
      }
      cases.push_back({"random roots degree " + std::to_string(deg), from_complex_roots(roots, 1.5), false});
    }
  // Clusters: roots 1e-3 .. 1e-6 apart, real and complex.
  for (double gap : {1e-3, 1e-4, 1e-6})
    for (int deg : {5, 6, 8}) {
      std::vector<Cx> roots;
      // All but two roots form the cluster just above 1: for gap 1e-3 and degree 5 they are 1,
      // 1.001 and 1.002. The remaining two are a conjugate pair well away from it.
      for (int i = 0; i < deg - 2; ++i) roots.emplace_back(1.0 + gap * i, 0.0);
      roots.emplace_back(-0.5, 1.0 + gap);
      roots.emplace_back(-0.5, -1.0 - gap);
      cases.push_back({"cluster gap " + std::to_string(gap) + " degree " + std::to_string(deg),
                       from_complex_roots(roots), false});
    }
  // Repeated roots, real and complex.
  const std::vector<std::vector<Cx>> repeated = {
      {1, 1, 2, 2, 2},
      {0.5, 0.5, 0.5, 0.5, -2, 3},
      {{0, 1}, {0, -1}, {0, 1}, {0, -1}, 3},
      {{1, 2}, {1, -2}, {1, 2}, {1, -2}, {1, 2}, {1, -2}, -1},
      {-1, -1, -1, -1, -1, -1, -1},
      {2, 2, 2, 2, 2, {0.3, 0.4}, {0.3, -0.4}, 7},
  };
  for (const auto &roots : repeated)
    cases.push_back({"repeated roots degree " + std::to_string(roots.size()), from_complex_roots(roots), false});
  // Well separated: real roots of alternating sign and growing modulus, and
  // complex pairs on circles of different radii.
  for (int deg : {5, 6, 7, 8}) {
    std::vector<Cx> real_roots, mixed;
    // For degree 5 this gives 0.5, -1, 1.5, -2, 2.5.
    for (int i = 0; i < deg; ++i) real_roots.emplace_back((i % 2 ? -0.5 : 0.5) * (1 + i), 0.0);
    for (int i = 0; i + 1 < deg; i += 2) {
      // Index i steps by two, so degree 5 gets pairs of modulus 0.6 and 2.0 at angles 0.4 and 1.0,
      // and the odd place left over is filled by the real root below.
      mixed.push_back(std::polar(0.6 + 0.7 * i, 0.4 + 0.3 * i));
      mixed.push_back(std::conj(mixed.back()));
    }
    if (deg % 2) mixed.emplace_back(-1.3, 0.0);
    cases.push_back({"separated real degree " + std::to_string(deg), from_complex_roots(real_roots, 0.7), true});
    cases.push_back({"separated pairs degree " + std::to_string(deg), from_complex_roots(mixed, 2.0), true});
  }
  return cases;
}

TEST_F(PolyRoots, BackwardErrorAgainstExtendedPrecision) {
  double worst = 0, worst_gsl = 0;
  std::string worst_what;
  for (const RootCase &rc_case : accuracy_cases()) {
    const auto &c = rc_case.coeffs;
    const int deg = static_cast<int>(c.size()) - 1;
    std::vector<double> re(deg), im(deg);
    BSrc rc = -99;
    const TRVshort d = static_cast<TRVshort>(deg);
    ASSERT_TRUE(BSrpoly(&rc, c.data(), &d, re.data(), im.data())) << rc_case.what;
    const auto got = as_complex(re.data(), im.data(), deg);
    for (const Cx &z : got) {
      const double be = backward_error(c, z);
      if (be > worst) {
        worst = be;
        worst_what = rc_case.what;
      }
      // The limit is about 45 times the double epsilon of 2.2e-16. It applies to clusters and
      // repeated roots too, since a small residual can be reached there even if the root itself is
      // poorly determined.
      EXPECT_LE(be, 1e-14) << rc_case.what << " root " << z;
    }
    // GSL's own worst error is collected for the printed summary alone; nothing is asserted about
    // it.
    for (const Cx &z : gsl_roots(c)) worst_gsl = std::max(worst_gsl, backward_error(c, z));
    // Pairs stay neighbours with equal real and opposite imaginary parts.
    for (int i = 0; i < deg; ++i)
      if (im[i] > 0) {
        ASSERT_LT(i + 1, deg) << rc_case.what;
        EXPECT_EQ(re[i + 1], re[i]) << rc_case.what;
        EXPECT_EQ(im[i + 1], -im[i]) << rc_case.what;
      }
    if (rc_case.separated) {
      // Each refined root is matched by a computed one within the distance a
      // backward error of 1e-14 allows: 1e-14 sum |a_i| |z|^i / |p'(z)|.
      std::vector<bool> used(deg, false);
      // The reference starts from GSL's roots, so it does not depend on the solver under test, and
      // is then refined in quadruple precision.
      for (const Cx &start : gsl_roots(c)) {
        const Cx want = quad_refine(c, start);
        QuadCx dp;
        Quad bound = 0;
        quad_eval(c, {want.real(), want.imag()}, &dp, &bound);
        const double slope = static_cast<double>(sqrtq_approx(dp.re * dp.re + dp.im * dp.im));
        // To first order a change of p by e moves a simple root by e / |p'(z)|. For x^2 - 2 at
        // sqrt(2) the bound is 4 and the slope 2.83, which allows about 1.4e-14.
        const double allowed = 1e-14 * static_cast<double>(bound) / slope;
        int best = -1;
        // Nearest unused root, as in expect_same_roots, but the first free entry is taken without
        // a distance limit, so a far-off root shows up in the comparison below.
        for (int i = 0; i < deg; ++i)
          if (!used[i] && (best < 0 || std::abs(got[i] - want) < std::abs(got[best] - want))) best = i;
        ASSERT_GE(best, 0);
        used[best] = true;
        EXPECT_LE(std::abs(got[best] - want), allowed) << rc_case.what << " root " << want;
      }
    }
  }
  std::printf("largest backward error: %.3g (%s); GSL companion matrix: %.3g\n", worst, worst_what.c_str(),
              worst_gsl);
}

TEST_F(PolyRoots, WilkinsonLike) {
  std::vector<double> roots;
  // The coefficients of (x - 1)...(x - 12) are integers whose absolute values add up to 13!, about
  // 6.2e9. They are exact in a double, so any error in the roots comes from solving and not from
  // building the polynomial.
  for (int i = 1; i <= 12; ++i) roots.push_back(i);
  const auto c = from_roots(roots);
  double re[12], im[12];
  BSrc rc = 0;
  const TRVshort d = 12;
  ASSERT_TRUE(BSrpoly(&rc, c.data(), &d, re, im));
  std::vector<Cx> want;
  for (double x : roots) want.emplace_back(x, 0);
  expect_same_roots(as_complex(re, im, 12), want, 1e-5, "wilkinson 12");
}

TEST_F(LinearSystems, LuAgainstGsl) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> v(-1, 1);
  for (int n : {1, 2, 3, 5, 8, 20}) {
    std::vector<double> a(n * n), b(n);
    for (double &x : a) x = v(gen);
    for (double &x : b) x = v(gen);
    // GSL factorises in place, so it works on copies and leaves a and b for the solver under test.
    std::vector<double> ga(a), gb(b), gx(n);
    gsl_matrix_view m = gsl_matrix_view_array(ga.data(), n, n);
    gsl_vector_view bv = gsl_vector_view_array(gb.data(), n);
    gsl_vector_view xv = gsl_vector_view_array(gx.data(), n);
    gsl_permutation *perm = gsl_permutation_alloc(n);
    int sign = 0;
    gsl_linalg_LU_decomp(&m.matrix, perm, &sign);
    gsl_linalg_LU_solve(&m.matrix, perm, &bv.vector, &xv.vector);
    gsl_permutation_free(perm);
    BSrc rc = -99;
    const TRVshort rt = 1;
    // The two calls belong together: BSdecomp reduces a and carries b along, and BSsolve takes
    // both as they were left and puts the solution into b.
    ASSERT_TRUE(BSdecomp(&rc, &n, a.data(), &rt, b.data()));
    ASSERT_TRUE(BSsolve(&rc, &n, a.data(), b.data()));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], gx[i], 1e-10 * (1 + std::fabs(gx[i])));
  }
}

TEST_F(LinearSystems, PivotAndSingular) {
  // First column (1, 3, 3): row 1 is chosen and the right-hand side follows.
  std::vector<double> a = {1, 2, 0, 3, 1, 1, 3, 0, 2};
  std::vector<double> b = {10, 20, 30};
  const int n = 3;
  const TRVshort rt = 1;
  BSrc rc = 0;
  ASSERT_TRUE(BSdecomp(&rc, &n, a.data(), &rt, b.data()));
  // Rows 1 and 2 tie with a leading 3. The second entry tells them apart, 1 for row 1 against 0
  // for row 2, and b[0] must be 20 rather than 30.
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(a[1], 1);
  EXPECT_EQ(b[0], 20);
  // The first column is all zero, so no pivot exists even for the first step.
  std::vector<double> s = {0, 1, 2, 0, 3, 4, 0, 5, 6};
  EXPECT_FALSE(BSdecomp(&rc, &n, s.data(), &rt, b.data()));
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(log_name(0), "BSdecomp");
}

TEST_F(LinearSystems, HouseholderLeastSquaresAgainstGsl) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> v(-1, 1);
  // Every shape has at least as many rows as columns, as GSL's least-squares solve requires. For
  // the 5 x 5 case the residual is zero and the answer is the ordinary solution.
  for (auto [nr, nc] : {std::pair{3, 2}, {6, 3}, {20, 7}, {5, 5}}) {
    const int nrhs = 2;
    std::vector<double> a(nr * nc), b(nr * nrhs), sol(nc * nrhs);
    for (double &x : a) x = v(gen);
    for (double &x : b) x = v(gen);
    std::vector<double> qa(a);
    gsl_matrix_view qm = gsl_matrix_view_array(qa.data(), nr, nc);
    gsl_vector *tau = gsl_vector_alloc(nc);
    gsl_linalg_QR_decomp(&qm.matrix, tau);
    std::vector<std::vector<double>> want(nrhs, std::vector<double>(nc));
    for (int k = 0; k < nrhs; ++k) {
      std::vector<double> col(nr), res(nr);
      // Right-hand sides are stored by rows, entry (i, k) at i * nrhs + k, while GSL wants each
      // one as a separate vector. The references are computed before BShousehld receives a and b.
      for (int i = 0; i < nr; ++i) col[i] = b[i * nrhs + k];
      gsl_vector_view cv = gsl_vector_view_array(col.data(), nr);
      gsl_vector_view xv = gsl_vector_view_array(want[k].data(), nc);
      gsl_vector_view rv = gsl_vector_view_array(res.data(), nr);
      gsl_linalg_QR_lssolve(&qm.matrix, tau, &cv.vector, &xv.vector, &rv.vector);
    }
    gsl_vector_free(tau);
    BSrc rc = -99;
    ASSERT_TRUE(BShousehld(&rc, &nr, &nc, a.data(), &nrhs, b.data(), sol.data()));
    for (int k = 0; k < nrhs; ++k)
      for (int i = 0; i < nc; ++i) EXPECT_NEAR(sol[i * nrhs + k], want[k][i], 1e-10);
  }
  // A zero column cannot be solved.
  std::vector<double> a = {1, 0, 2, 0, 3, 0};
  std::vector<double> b = {1, 2, 3}, sol(2);
  const int nr = 3, nc = 2, one = 1;
  BSrc rc = 0;
  EXPECT_FALSE(BShousehld(&rc, &nr, &nc, a.data(), &one, b.data(), sol.data()));
  EXPECT_EQ(rc, BSNOSOLUTION);
}

// Dense form of the bordered bidiagonal system, solved by GSL.
std::vector<double> dense_bordered(const std::vector<double> &mu, const std::vector<double> &lambda,
                                   const std::vector<double> &lst, const std::vector<double> &r) {
  // Row i reads lambda[i-1] x[i-1] + mu[i] x[i] + lst[i] x[n-1] = r[i]. For n = 3 the rows are
  // (mu0, 0, lst0), (lambda0, mu1, lst1) and (0, lambda1, lst2), so the last diagonal entry comes
  // from lst and mu has n - 1 entries.
  const int n = static_cast<int>(lst.size());
  std::vector<double> a(n * n, 0.0), x(n), b(r);
  for (int i = 0; i < n; ++i) {
    if (i > 0) a[i * n + i - 1] = lambda[i - 1];
    if (i < n - 1) a[i * n + i] = mu[i];
    a[i * n + n - 1] += lst[i];
  }
  gsl_matrix_view m = gsl_matrix_view_array(a.data(), n, n);
  gsl_vector_view bv = gsl_vector_view_array(b.data(), n);
  gsl_vector_view xv = gsl_vector_view_array(x.data(), n);
  gsl_permutation *perm = gsl_permutation_alloc(n);
  int sign = 0;
  gsl_linalg_LU_decomp(&m.matrix, perm, &sign);
  gsl_linalg_LU_solve(&m.matrix, perm, &bv.vector, &xv.vector);
  gsl_permutation_free(perm);
  return x;
}

TEST_F(LinearSystems, BorderedBidiagonalAgainstGsl) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> v(-1, 1), big(0.6, 2.0), small(0.05, 0.4);
  for (int variant = 0; variant < 3; ++variant) {
    const int n = 8;
    std::vector<double> mu(n - 1), lambda(n - 1), lst(n), r(n);
    for (int i = 0; i < n - 1; ++i) {
      // all mu >= 0.5, all below, or a split in the middle
      mu[i] = variant == 0 ? big(gen) : variant == 1 ? small(gen) : (i < 4 ? big(gen) : small(gen));
      lambda[i] = big(gen);
    }
    for (double &x : lst) x = v(gen);
    // The corner is set above the other border entries, which are drawn from -1 to 1.
    lst[n - 1] = 3.0;
    for (double &x : r) x = v(gen);
    const auto want = dense_bordered(mu, lambda, lst, r);
    // The solver gets copies; side holds the right-hand side on entry and the solution on return.
    std::vector<double> side(r), col(lst);
    BSrc rc = -99;
    BSmod_gauss(mu.data(), lambda.data(), col.data(), 0, side.data(), n, 1, &rc);
    ASSERT_EQ(rc, 0);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(side[i], want[i], 1e-10) << variant << " " << i;
  }
  // More than ten right-hand sides take scratch space.
  const int n = 5, nr = 12;
  std::vector<double> mu = {1, 1, 1, 1}, lambda = {1, 2, 3, 4}, lst = {0.5, 0.1, 0.2, 0.3, 2};
  std::vector<double> side(n * nr);
  for (int i = 0; i < n * nr; ++i) side[i] = i % 7;
  std::vector<double> col(lst);
  BSrc rc = -99;
  BSmod_gauss(mu.data(), lambda.data(), col.data(), 0, side.data(), n, nr, &rc);
  ASSERT_EQ(rc, 0);
  for (int k = 0; k < nr; ++k) {
    std::vector<double> r(n);
    // The solve has overwritten side, so column k of the original right-hand sides is rebuilt from
    // the formula that filled it. The two must stay in step.
    for (int i = 0; i < n; ++i) r[i] = (i * nr + k) % 7;
    const auto want = dense_bordered(mu, lambda, lst, r);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(side[i * nr + k], want[i], 1e-10);
  }
  // A singular 2 x 2 core is reported instead of dividing by zero.
  std::vector<double> zmu = {1, 1}, zl = {1, 1}, zc = {1, 2, 1}, zs = {1, 2, 3};
  BSmod_gauss(zmu.data(), zl.data(), zc.data(), 0, zs.data(), 3, 1, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
}

// A random banded least-squares system in block form and its dense copy.
struct BandSystem {
  // Block b has sz_bl[b] rows, each storing width values for the columns from st_col[b] on. The
  // rows of all blocks follow one another in blocks, and rt_side holds n_rt values per row in the
  // same order.
  int width, n_rt, n_bl;
  std::vector<int> st_col, sz_bl;
  std::vector<double> blocks, rt_side;
  // The last block reaches furthest right, so start columns must not decrease. A last start of 4
  // with width 4 gives 8 variables.
  int num_poles() const { return st_col.back() + width; }
};

BandSystem random_band(std::mt19937 &gen, int width, int n_rt, const std::vector<int> &st,
                       const std::vector<int> &sz) {
  std::uniform_real_distribution<double> v(-1, 1);
  BandSystem s{width, n_rt, static_cast<int>(st.size()), st, sz, {}, {}};
  int rows = 0;
  for (int x : sz) rows += x;
  s.blocks.resize(rows * width);
  // The solution replaces the right-hand side, so the array needs a row for every equation and for
  // every variable, whichever count is larger. Rows beyond the equations stay zero.
  s.rt_side.resize(std::max(rows, s.num_poles()) * n_rt);
  for (int i = 0; i < rows * width; ++i) s.blocks[i] = v(gen);
  for (int i = 0; i < rows * n_rt; ++i) s.rt_side[i] = v(gen);
  return s;
}

// Must be called before the banded solver, which overwrites the system. Returns the least-squares
// solution for right-hand side k alone.
std::vector<double> dense_lsq(const BandSystem &s, int k) {
  int rows = 0;
  for (int x : s.sz_bl) rows += x;
  const int n = s.num_poles();
  std::vector<double> a(rows * n, 0.0), b(rows), x(n), res(rows);
  int r = 0;
  for (int bl = 0; bl < s.n_bl; ++bl)
    for (int j = 0; j < s.sz_bl[bl]; ++j, ++r) {
      // r counts rows across all blocks and never restarts, which matches the consecutive storage.
      // Columns outside the block's window keep the zeros the matrix was created with.
      for (int c = 0; c < s.width; ++c) a[r * n + s.st_col[bl] + c] = s.blocks[r * s.width + c];
      b[r] = s.rt_side[r * s.n_rt + k];
    }
  gsl_matrix_view m = gsl_matrix_view_array(a.data(), rows, n);
  gsl_vector *tau = gsl_vector_alloc(n);
  gsl_linalg_QR_decomp(&m.matrix, tau);
  gsl_vector_view bv = gsl_vector_view_array(b.data(), rows);
  gsl_vector_view xv = gsl_vector_view_array(x.data(), n);
  gsl_vector_view rv = gsl_vector_view_array(res.data(), rows);
  gsl_linalg_QR_lssolve(&m.matrix, tau, &bv.vector, &xv.vector, &rv.vector);
  gsl_vector_free(tau);
  return x;
}

TEST_F(Banded, LeastSquaresAgainstDenseQr) {
  std::mt19937 gen(23);
  // The four layouts have 9, 20, 14 and 30 equations for 4, 8, 6 and 11 variables, so each is
  // overdetermined and the solvers have rows to discard.
  struct Layout {
    int width, n_rt;
    std::vector<int> st, sz;
  } layouts[] = {
      {4, 2, {0}, {9}},                          // one block
      {4, 3, {0, 1, 2, 3, 4}, {6, 3, 3, 3, 5}},  // unit steps
      {3, 1, {0, 0, 2, 2, 3}, {2, 3, 4, 1, 4}},  // shared start columns
      {5, 3, {0, 2, 5, 6}, {8, 6, 7, 9}},        // wide steps, many rows dropped
  };
  for (const Layout &l : layouts) {
    BandSystem s = random_band(gen, l.width, l.n_rt, l.st, l.sz);
    std::vector<std::vector<double>> want;
    for (int k = 0; k < l.n_rt; ++k) want.push_back(dense_lsq(s, k));
    BSrc rc = -99;
    BSbndhshold(s.blocks.data(), s.n_bl, s.sz_bl.data(), s.width, s.st_col.data(), s.n_rt,
                s.rt_side.data(), &rc);
    ASSERT_EQ(rc, 0);
    for (int k = 0; k < l.n_rt; ++k)
      for (int i = 0; i < s.num_poles(); ++i)
        EXPECT_NEAR(s.rt_side[i * s.n_rt + k], want[k][i], 1e-9) << "var " << i << " rhs " << k;
    // The reduction alone followed by the back substitution gives the same.
    BandSystem t = random_band(gen, l.width, l.n_rt, l.st, l.sz);
    std::vector<std::vector<double>> want2;
    for (int k = 0; k < l.n_rt; ++k) want2.push_back(dense_lsq(t, k));
    BSbndhshdtr(t.blocks.data(), t.n_bl, t.sz_bl.data(), t.width, t.st_col.data(), t.n_rt,
                t.rt_side.data(), &rc);
    ASSERT_EQ(rc, 0);
    // The argument 0 is the number of trailing variables held in the right-hand side;
    // TrailingVariables passes 2 in this place.
    BSbndhsback(t.blocks.data(), t.n_bl, t.width, t.st_col.data(), t.n_rt, 0, t.rt_side.data(), &rc);
    ASSERT_EQ(rc, 0);
    for (int k = 0; k < l.n_rt; ++k)
      for (int i = 0; i < t.num_poles(); ++i) EXPECT_NEAR(t.rt_side[i * t.n_rt + k], want2[k][i], 1e-9);
  }
}

TEST_F(Banded, TrailingVariables) {
  // Two trailing variables with full columns carried in the right-hand side;
  // a consistent system, so every row is satisfied exactly.
  std::mt19937 gen(31);
  std::uniform_real_distribution<double> v(-1, 1);
  const int width = 3, npolc = 2, nsol = 1, n_rt = npolc + nsol;
  const std::vector<int> st = {0, 1, 2}, sz = {5, 3, 4};
  // Five variables lie in the band and two behind it, seven in all, against 12 equations.
  const int band = st.back() + width, total = band + npolc;
  std::vector<double> x(total);
  for (double &e : x) e = v(gen);
  int rows = 0;
  for (int s : sz) rows += s;
  std::vector<double> blocks(rows * width), rt(std::max(rows, total) * n_rt, 0.0);
  int r = 0;
  for (size_t b = 0; b < st.size(); ++b)
    for (int j = 0; j < sz[b]; ++j, ++r) {
      // The right-hand side is computed from a known x, so the least-squares solution must
      // reproduce x itself and no reference solver is needed.
      double rhs = 0;
      for (int c = 0; c < width; ++c) {
        blocks[r * width + c] = v(gen);
        rhs += blocks[r * width + c] * x[st[b] + c];
      }
      // The full columns of the trailing variables occupy the first npolc right-hand-side columns
      // and so undergo the same row transformations. The true right-hand side stands in the column
      // after them.
      for (int c = 0; c < npolc; ++c) {
        rt[r * n_rt + c] = v(gen);
        rhs += rt[r * n_rt + c] * x[band + c];
      }
      rt[r * n_rt + npolc] = rhs;
    }
  BSrc rc = -99;
  BSbndhshdtr(blocks.data(), 3, sz.data(), width, st.data(), n_rt, rt.data(), &rc);
  ASSERT_EQ(rc, 0);
  // Back substitution expects the trailing variables as already known, in the solution column of
  // the rows after the band. They must be stored between the reduction and this call.
  for (int c = 0; c < npolc; ++c) rt[(band + c) * n_rt + npolc] = x[band + c];
  BSbndhsback(blocks.data(), 3, width, st.data(), n_rt, npolc, rt.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < band; ++i) EXPECT_NEAR(rt[i * n_rt + npolc], x[i], 1e-10);
}

TEST_F(Banded, Refusals) {
  std::mt19937 gen(2);
  BandSystem s = random_band(gen, 3, 1, {0, 1}, {2, 1});  // 3 rows for 4 variables
  // Kept to show that a refused system is left unmodified: the row count must be checked before
  // any transformation starts.
  const auto before = s.blocks;
  BSrc rc = 0;
  BSbndhshold(s.blocks.data(), 2, s.sz_bl.data(), 3, s.st_col.data(), 1, s.rt_side.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(s.blocks, before);
  BandSystem z = random_band(gen, 3, 1, {0, 1}, {4, 4});
  // Variable 1 is local column 1 in the first block, which starts at column 0, and local column 0
  // in the second, which starts at 1. Clearing both leaves a zero column although there are 8 rows
  // for 4 variables.
  for (int r = 0; r < 8; ++r) z.blocks[r * 3 + (r < 4 ? 1 : 0)] = 0.0;  // variable 1 untouched
  BSbndhshold(z.blocks.data(), 2, z.sz_bl.data(), 3, z.st_col.data(), 1, z.rt_side.data(), &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
}

// GSL destroys the matrix it is given and returns the eigenvalues unordered. Hence the copy, and
// the sort by falling absolute value that matches the order BSeig3x3 delivers: -5, 3, 1 and not 3,
// 1, -5.
void sym_eigen_gsl(const double m[3][3], double vals[3]) {
  double a[9];
  for (int i = 0; i < 9; ++i) a[i] = m[i / 3][i % 3];
  gsl_matrix_view mv = gsl_matrix_view_array(a, 3, 3);
  gsl_vector *ev = gsl_vector_alloc(3);
  gsl_eigen_symm_workspace *w = gsl_eigen_symm_alloc(3);
  gsl_eigen_symm(&mv.matrix, ev, w);
  gsl_eigen_symm_free(w);
  for (int i = 0; i < 3; ++i) vals[i] = gsl_vector_get(ev, i);
  gsl_vector_free(ev);
  std::sort(vals, vals + 3, [](double x, double y) { return std::fabs(x) > std::fabs(y); });
}

TEST_F(Eigen, RandomScatterMatricesAgainstGsl) {
  std::mt19937 gen(41);
  std::uniform_real_distribution<double> v(-2, 2);
  for (int t = 0; t < 200; ++t) {
    double m[3][3] = {};
    const int npts = 3 + t % 7;
    for (int p = 0; p < npts; ++p) {
      // With a zero third coordinate the third row and column of m vanish, which adds matrices
      // having an eigenvalue 0.
      const double q[3] = {v(gen), v(gen), t % 5 == 0 ? 0.0 : v(gen)};  // some planar sets
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] += q[i] * q[j];
    }
    double want[3];
    sym_eigen_gsl(m, want);
    int num = 0;
    double vals[3], vecs[3][3];
    BSrc rc = -99;
    BSeig3x3(m, &num, vals, vecs, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(num, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(vals[i], want[i], 1e-7 * (1 + std::fabs(want[0])));
    for (int i = 0; i < 3; ++i) {
      // M v = lambda v, and the set is right-handed.
      double mv[3] = {0, 0, 0}, len = 0;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) mv[r] += m[r][c] * vecs[i][c];
        // len is the squared length of the vector. The residual limit below is scaled by its root
        // because the vectors are not assumed to have unit length here.
        len += vecs[i][r] * vecs[i][r];
      }
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(mv[r], vals[i] * vecs[i][r], 1e-6 * (1 + std::fabs(want[0])) * std::sqrt(len));
    }
    double c[3];
    // The cross product of the first two vectors must point to the same side as the third, which
    // fixes the orientation whatever the individual signs are.
    BScrossp(&rc, vecs[0], vecs[1], c);
    EXPECT_GT(BSdotp(&rc, c, vecs[2]), 0.0);
  }
}

TEST_F(Eigen, DocumentedCases) {
  int num = 0;
  double vals[3], vecs[3][3];
  BSrc rc = -99;
  const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  BSeig3x3(id, &num, vals, vecs, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vals[i], 1);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(vecs[i][j], i == j ? 1 : 0);
  }
  const double d132[3][3] = {{1, 0, 0}, {0, 3, 0}, {0, 0, 2}};
  BSeig3x3(d132, &num, vals, vecs, &rc);
  EXPECT_EQ(vals[0], 3);
  EXPECT_EQ(vals[1], 2);
  EXPECT_EQ(vals[2], 1);
  // Along y and z the signs are left open, but the third vector must be exactly +x.
  EXPECT_EQ(std::fabs(vecs[0][1]), 1);
  EXPECT_EQ(std::fabs(vecs[1][2]), 1);
  EXPECT_EQ(vecs[2][0], 1);
  const double d211[3][3] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  BSeig3x3(d211, &num, vals, vecs, &rc);
  EXPECT_EQ(vals[0], 2);
  EXPECT_EQ(vals[1], 1);
  // Two negative signs are still right-handed: (-x) cross (-y) = +z.
  EXPECT_EQ(vecs[0][0], -1);
  EXPECT_EQ(vecs[1][1], -1);
  EXPECT_EQ(vecs[2][2], 1);
  const double big[3][3] = {{2e12, 0, 0}, {0, 2e12, 0}, {0, 0, 2e12}};
  BSeig3x3(big, &num, vals, vecs, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(vals[i], 2e12, 1);
  // Eigenvalues 1e-7 apart near 4 are treated as a double one: both slots must return the mean 4 +
  // 5e-8 instead of the two separate values.
  const double close[3][3] = {{4, 0, 0}, {0, 4 + 1e-7, 0}, {0, 0, 1}};
  BSeig3x3(close, &num, vals, vecs, &rc);
  EXPECT_NEAR(vals[0], 4 + 5e-8, 1e-15);
  EXPECT_NEAR(vals[1], 4 + 5e-8, 1e-15);
  EXPECT_EQ(vals[2], 1);
  double s1 = 0, s2 = 0;
  const double a1 = 1, a2 = 0, a3 = 1, k = 1, b = 1, x = 3;
  EXPECT_TRUE(BSeigcon(&rc, &a1, &a2, &a3, &k, &b, &x, &s1, &s2));
  EXPECT_NEAR(s1, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(s2, std::sqrt(0.5), 1e-15);
}

TEST_F(Eigen, ZeroPivotsAndNegativeRootArgument) {
  int num = 0;
  double vecs[3][3];
  BSrc rc = -99;
  // The shifted matrix is zero although a simple eigenvalue was asked for.
  const double id[3][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
  // The third argument is the claimed multiplicity. It contradicts the matrix, since 2 is a triple
  // eigenvalue here, and one vector free of NaN must still come back.
  BSeigvcm3x3(id, 2.0, 1, &num, vecs, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(num, 1);
  for (int j = 0; j < 3; ++j) EXPECT_FALSE(std::isnan(vecs[0][j]));
  // Shifted matrix of rank 1 for a "simple" eigenvalue: a unit null vector.
  const double r1[3][3] = {{3, 1, 1}, {1, 3, 1}, {1, 1, 3}};  // eigenvalues 5, 2, 2
  BSeigvcm3x3(r1, 2.0, 1, &num, vecs, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(num, 1);
  double mv[3] = {0, 0, 0}, len = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) mv[r] += r1[r][c] * vecs[0][c];
    len += vecs[0][r] * vecs[0][r];
  }
  EXPECT_NEAR(len, 1, 1e-14);
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(mv[r], 2 * vecs[0][r], 1e-13);
  BSeigvcm3x3(r1, 2.0, 2, &num, vecs, &rc);
  EXPECT_EQ(num, 2);
  // A 3 x 3 matrix has at most three eigenvalues, so a multiplicity of 4 is an argument error.
  BSeigvcm3x3(r1, 2.0, 4, &num, vecs, &rc);
  EXPECT_EQ(rc, BSINARG);
  // A pencil vector whose metric is not positive.
  double s1 = 7, s2 = 7;
  const double a1 = -1, a2 = 0, a3 = -1, k = 1, b = 1, x = 3;
  EXPECT_FALSE(BSeigcon(&rc, &a1, &a2, &a3, &k, &b, &x, &s1, &s2));
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_FALSE(std::isnan(s1));
  EXPECT_NEAR(std::hypot(s1, s2), 1, 1e-15);
}

TEST_F(Eigen, EigenvaluesOnly) {
  int num = 0;
  double vals[3];
  BSrc rc = -99;
  // The upper block has eigenvalues 3 and 1 and the last diagonal entry adds -5. Sorting goes by
  // absolute value with the sign kept, so -5 comes first.
  const double m[3][3] = {{2, 1, 0}, {1, 2, 0}, {0, 0, -5}};
  BSeigval3x3(m, &num, vals, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(vals[0], -5, 1e-12);
  EXPECT_NEAR(vals[1], 3, 1e-12);
  EXPECT_NEAR(vals[2], 1, 1e-12);
  const double zero[3][3] = {};
  BSeigval3x3(zero, &num, vals, &rc);
  ASSERT_EQ(rc, 0);
  for (double e : vals) EXPECT_EQ(e, 0);
}

// Form shared by the functions handed to the Newton solvers: read the parameters, write one
// residual per equation to vals, set *rc and return TRUE. No derivative is supplied, so the solver
// has to form it from differences.
TRVboolean square_minus_two(BSrc *rc, double *par, double *vals, BSqnwt_union *) {
  *rc = 0;
  vals[0] = par[0] * par[0] - 2;
  return TRUE;
}

TRVboolean circle_line(BSrc *rc, double *par, double *vals, BSqnwt_union *) {
  *rc = 0;
  // The circle of radius 2 meets the line x = y at (sqrt 2, sqrt 2) within the range [0, 3] x [0,
  // 3] that the tests use.
  vals[0] = par[0] * par[0] + par[1] * par[1] - 4;
  vals[1] = par[0] - par[1];
  return TRUE;
}

TRVboolean periodic_cos(BSrc *rc, double *par, double *vals, BSqnwt_union *) {
  *rc = 0;
  vals[0] = std::cos(par[0]);
  return TRUE;
}

// The distinctive code 77 shows that the solver passes a function's own error on to its caller
// unchanged.
TRVboolean failing(BSrc *rc, double *, double *, BSqnwt_union *) {
  *rc = 77;
  return FALSE;
}

// Stores pointers to the caller's variables, which must outlive the record. The empty braces zero
// the fields not set here, so full is 0 and periodic is null unless a test changes them. Tests
// rebuild the record between solves because a solver alters its tolerances.
BSqnwt_struct record(int n, double *bot, double *top, double *start, double *out) {
  BSqnwt_struct qs{};
  qs.bot = bot;
  qs.top = top;
  qs.epsilon = 1e-12;
  qs.delta = 1e-10;
  qs.n = n;
  qs.max_it = 50;
  qs.i_par = start;
  qs.f_par = out;
  return qs;
}

TEST_F(Newton, ConvergesOnScalarAndSystem) {
  double bot = 0, top = 2, start = 1, out = 0;
  BSqnwt_struct qs = record(1, &bot, &top, &start, &out);
  BSrc rc = -99;
  ASSERT_TRUE(BSqnwt(&rc, &qs, square_minus_two));
  EXPECT_NEAR(out, std::sqrt(2.0), 1e-9);
  qs = record(1, &bot, &top, &start, &out);
  ASSERT_TRUE(BSqnwt2(&rc, &qs, square_minus_two));
  EXPECT_NEAR(out, std::sqrt(2.0), 1e-9);

  double b2[2] = {0, 0}, t2[2] = {3, 3}, s2[2] = {1, 2}, o2[2];
  qs = record(2, b2, t2, s2, o2);
  qs.full = 1;
  ASSERT_TRUE(BSqnwt(&rc, &qs, circle_line));
  EXPECT_NEAR(o2[0], std::sqrt(2.0), 1e-8);
  EXPECT_NEAR(o2[1], std::sqrt(2.0), 1e-8);
  // With two unknowns the tolerance in the record itself has been multiplied by sqrt(2).
  EXPECT_NEAR(qs.epsilon, 1e-12 * std::sqrt(2.0), 1e-25);
}

TEST_F(Newton, BoundsPeriodsAndFailures) {
  double bot = 0, top = 2, start = 2, out = 0;
  BSqnwt_struct qs = record(1, &bot, &top, &start, &out);
  BSrc rc = 0;
  EXPECT_TRUE(BSqnwt(&rc, &qs, square_minus_two));  // start on the bound is accepted
  // Just 1e-7 above the upper bound is already refused; the range check has no slack of that size.
  start = 2.0000001;
  qs = record(1, &bot, &top, &start, &out);
  EXPECT_FALSE(BSqnwt(&rc, &qs, square_minus_two));
  EXPECT_EQ(rc, BSINARG);
  start = 1;
  qs = record(1, &bot, &top, &start, &out);
  qs.max_it = 1;
  // Using up the iterations is not an error: the call returns TRUE after one step that cannot have
  // reached sqrt(2). TRUE alone therefore does not mean that the solver converged.
  EXPECT_TRUE(BSqnwt(&rc, &qs, square_minus_two));
  EXPECT_EQ(qs.num_it, 1);
  qs = record(1, &bot, &top, &start, &out);
  EXPECT_FALSE(BSqnwt(&rc, &qs, failing));
  EXPECT_EQ(rc, 77);
  // cos on a period [0, 2 pi) from near pi / 2 stays inside by whole periods.
  double pb = 0, pt = 2 * M_PI, ps = 1.4, po = 0;
  TRVshort per = 1;
  qs = record(1, &pb, &pt, &ps, &po);
  qs.periodic = &per;
  ASSERT_TRUE(BSqnwt2(&rc, &qs, periodic_cos));
  EXPECT_NEAR(std::cos(po), 0, 1e-8);
  EXPECT_TRUE(po >= 0 && po <= 2 * M_PI);
}

TEST_F(Newton, RecordToleranceScalingAndDampingVariants) {
  // The tolerances are scaled by sqrt(n) in place: a record passed twice
  // without refilling ends with them multiplied by n.
  double b2[2] = {0, 0}, t2[2] = {3, 3}, s2[2] = {1, 2}, o2[2];
  BSqnwt_struct qs = record(2, b2, t2, s2, o2);
  BSrc rc = -99;
  ASSERT_TRUE(BSqnwt(&rc, &qs, circle_line));
  ASSERT_TRUE(BSqnwt(&rc, &qs, circle_line));
  EXPECT_NEAR(qs.epsilon, 2e-12, 1e-24);
  EXPECT_NEAR(qs.delta, 2e-10, 1e-22);
  // One iteration of x^2 - 2 from 1: the undamped step is about 0.5, the
  // damped first step a quarter of it (BSqnwt with full = 0, and BSqnwt2,
  // which damps its first two iterations only).
  double bot = 0, top = 2, start = 1, full_out = 0, damped_out = 0, second_out = 0;
  qs = record(1, &bot, &top, &start, &full_out);
  qs.max_it = 1;
  qs.full = 1;
  ASSERT_TRUE(BSqnwt(&rc, &qs, square_minus_two));
  qs = record(1, &bot, &top, &start, &damped_out);
  qs.max_it = 1;
  ASSERT_TRUE(BSqnwt(&rc, &qs, square_minus_two));
  qs = record(1, &bot, &top, &start, &second_out);
  qs.max_it = 1;
  ASSERT_TRUE(BSqnwt2(&rc, &qs, square_minus_two));
  // From 1 the residual is -1 and the slope 2, so the full step is 0.5. The slope comes from
  // differences, which explains the wider tolerance here.
  EXPECT_NEAR(full_out - 1, 0.5, 1e-6);
  EXPECT_NEAR(damped_out - 1, 0.25 * (full_out - 1), 1e-9);
  EXPECT_EQ(second_out, damped_out);
}

// Counts evaluations across calls, so it has to be reset before each solve.
int square_plus_one_calls = 0;

TRVboolean square_plus_one(BSrc *rc, double *par, double *vals, BSqnwt_union *) {
  *rc = 0;
  vals[0] = par[0] * par[0] + 1;
  ++square_plus_one_calls;
  return TRUE;
}

TEST_F(Newton, AStepHeldAtABoundEndsAsWhenAllIterationsAreUsed) {
  // x^2 + 1 has no root: from 1.5 in [1, 2] every step leaves the range
  // below and is held at 1, where the solver stays. It reports the bound,
  // the residual there and every iteration used, damped or not, and a
  // solver whose full steps repeat themselves stops asking for values.
  struct Row {
    const char *what;
    bool second;  // BSqnwt2
    TRVshort full;
  } rows[] = {{"full steps", false, 1}, {"damped steps", false, 0}, {"damped first steps", true, 0}};
  for (const Row &r : rows) {
    for (int max_it : {1, 2, 3, 4, 25}) {
      // The first full step would be 3.25 / 3 = 1.083, from 1.5 down to 0.417, and is held at 1. A
      // quarter of it reaches just 1.229, so damped variants need more passes, and the end point
      // is checked for 25 iterations alone.
      double bot = 1, top = 2, start = 1.5, out = 0;
      BSqnwt_struct qs = record(1, &bot, &top, &start, &out);
      qs.max_it = max_it;
      qs.full = r.full;
      square_plus_one_calls = 0;
      BSrc rc = -99;
      ASSERT_TRUE(r.second ? BSqnwt2(&rc, &qs, square_plus_one) : BSqnwt(&rc, &qs, square_plus_one)) << r.what;
      EXPECT_EQ(rc, 0) << r.what;
      // The count reads max_it even if the solver stopped early, so the number of evaluations is
      // the way to see that it did.
      EXPECT_EQ(qs.num_it, max_it) << r.what << ", " << max_it << " iterations";
      if (max_it == 25) {  // enough for every variant to reach the bound
        EXPECT_EQ(out, 1.0) << r.what;
        EXPECT_EQ(qs.fvalue, 2.0) << r.what;
      }
      // One value at the start and two (the point and its difference
      // probe) in each pass made.
      EXPECT_LE(square_plus_one_calls, 1 + 2 * max_it) << r.what;
      // With 25 iterations the ceiling is 51 evaluations, and the variants that take full steps
      // must stay below it. BSqnwt with full = 0 is left out and may use them all.
      if (max_it == 25 && (r.full || r.second)) {
        EXPECT_LT(square_plus_one_calls, 1 + 2 * max_it) << r.what;
      }
    }
  }
}

TEST_F(LinearSystems, TriangularisationWithFewerRowsThanColumns) {
  // Two rows, three columns: only two columns are transformed, and the
  // result is still an orthogonal transform of the rows (norms kept).
  std::vector<double> a = {3, 1, 2, 4, 5, 6};
  std::vector<double> r = {1, 2};
  BSrc rc = -99;
  BShshldtran(2, 3, 1, a.data(), r.data(), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(std::fabs(a[0]), 5, 1e-14);
  EXPECT_NEAR(r[0] * r[0] + r[1] * r[1], 5, 1e-13);
  for (int c = 1; c < 3; ++c) {
    // Squared lengths of the original columns, 26 and 40. An orthogonal transform changes the
    // entries but not these sums.
    const double before = c == 1 ? 1 * 1 + 5 * 5 : 2 * 2 + 6 * 6;
    const double lower = a[3 + c];
    EXPECT_NEAR(a[c] * a[c] + lower * lower, before, 1e-12);
  }
  std::vector<double> untouched = a;
  // With no rows there is nothing to transform, and the matrix must come back unchanged.
  BShshldtran(0, 3, 1, a.data(), r.data(), &rc);
  EXPECT_EQ(a, untouched);
}

}  // namespace
