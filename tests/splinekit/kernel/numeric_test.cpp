// Polynomial bases, small numerics, byte move and quadrature, checked against
// closed forms and against GSL.
#include <gsl/gsl_integration.h>
#include <gsl/gsl_poly.h>
#include <gsl/gsl_sf_gamma.h>

#include <climits>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "kernel_fixture.h"

namespace {

using Polynomials = KernelTest;
using Numerics = KernelTest;
using Quadrature = KernelTest;

// Value of a Bezier polynomial on [0, 1], from its definition.
double bernstein_value(const std::vector<double> &b, double t) {
  // The degree is one less than the number of coefficients. As std::pow(0, 0) is 1, t = 0 gives
  // b[0] and t = 1 gives b[n] without a special case.
  const int n = static_cast<int>(b.size()) - 1;
  double sum = 0.0;
  for (int i = 0; i <= n; ++i) sum += b[i] * gsl_sf_choose(n, i) * std::pow(t, i) * std::pow(1 - t, n - i);
  return sum;
}

TEST_F(Polynomials, BezierToPowerBasis) {
  std::vector<double> c(3);
  // Only the last Bernstein polynomial of degree 2, t * t, has a coefficient here, so the power
  // form is 0, 0, 1. Equal coefficients, as in b2, give a constant because the Bernstein
  // polynomials sum to 1.
  const double b1[3] = {0, 0, 1};
  BSbeztocan(2, b1, c.data());
  EXPECT_EQ(c, (std::vector<double>{0, 0, 1}));
  const double b2[3] = {1, 1, 1};
  BSbeztocan(2, b2, c.data());
  EXPECT_EQ(c, (std::vector<double>{1, 0, 0}));
  // Any degree up to 15: the power form evaluated by GSL matches the
  // Bernstein form.
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> coef(-2, 2);
  for (int n = 1; n <= 15; ++n) {
    std::vector<double> b(n + 1), p(n + 1);
    for (double &x : b) x = coef(gen);
    BSbeztocan(n, b.data(), p.data());
    for (double t : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0})
      EXPECT_NEAR(gsl_poly_eval(p.data(), n + 1, t), bernstein_value(b, t), 1e-9) << n << " " << t;
  }
}

TEST_F(Polynomials, BezierToSymmetricPowerBasis) {
  // On [0, 1] this is b(t) = t. With t = (s + 1) / 2 it becomes 0.5 + 0.5 s on [-1, 1], hence two
  // coefficients of 0.5.
  const double line[2] = {0, 1};
  double c[2];
  BSbeztocan1(1, 1, line, c);
  EXPECT_DOUBLE_EQ(c[0], 0.5);
  EXPECT_DOUBLE_EQ(c[1], 0.5);
  // Three coordinate blocks of degree 6: p(s) = b((s + 1) / 2).
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> coef(-1, 1);
  const int n = 6, mdim = 3;
  // Coefficients are stored one coordinate after another: with degree 6, coordinate k takes the
  // seven entries from k * 7 on, in the input and in the output.
  std::vector<double> b(mdim * (n + 1)), p(mdim * (n + 1));
  for (double &x : b) x = coef(gen);
  BSbeztocan1(mdim, n, b.data(), p.data());
  for (int k = 0; k < mdim; ++k) {
    std::vector<double> block(b.begin() + k * (n + 1), b.begin() + (k + 1) * (n + 1));
    for (double s : {-1.0, -0.3, 0.0, 0.8, 1.0})
      EXPECT_NEAR(gsl_poly_eval(&p[k * (n + 1)], n + 1, s), bernstein_value(block, (s + 1) / 2), 1e-12);
  }
}

TEST_F(Polynomials, FourCoordinateConversion) {
  BSrc rc;
  BSpoly bez = {}, pow = {};
  TRVshort degree = 3;
  for (int i = 0; i < 4; ++i) {
    bez[i][0] = i;
    bez[i][3] = 1;
  }
  EXPECT_TRUE(BScbzpr(&rc, &degree, bez, pow));
  EXPECT_EQ(rc, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pow[i][0], i == 1 ? 3 : 0) << i;
    EXPECT_EQ(pow[i][3], i == 0 ? 1 : 0) << i;
  }
  // Degree 15 against the scalar conversion.
  std::vector<double> b(16), p(16);
  for (int i = 0; i < 16; ++i) bez[i][1] = b[i] = std::sin(i);
  degree = 15;
  EXPECT_TRUE(BScbzpr(&rc, &degree, bez, pow));
  BSbeztocan(15, b.data(), p.data());
  // Power coefficients grow large at degree 15, so the tolerance scales with the coefficient, and
  // the added 1 keeps it usable near zero.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(pow[i][1], p[i], 1e-9 * (1 + std::fabs(p[i])));
  // Degrees that BSpoly cannot hold are refused.
  for (TRVshort bad : {0, -1, 16, 300}) {
    EXPECT_FALSE(BScbzpr(&rc, &bad, bez, pow));
    EXPECT_EQ(rc, BSOUTOFDESN);
  }
  // The fixture starts with an empty log and the two good calls add nothing, so entry 0 comes from
  // the first refused degree.
  EXPECT_EQ(log_name(0), "BScbzpr");
}

TEST_F(Polynomials, HornerAndHalves) {
  const double p[3] = {1, 2, 3};
  double v, fu, fs;
  // Coefficients run from the constant upwards: 1 + 2 * 2 + 3 * 4 = 17. Degree -1 stands for the
  // empty polynomial, with value 0.
  BShorncan(2, p, 2, &v);
  EXPECT_EQ(v, 17);
  BShorncan(-1, p, 2, &v);
  EXPECT_EQ(v, 0);
  // One call gives the values at x and at -x: fu = 17 as before and fs = 1 - 4 + 12 = 9. At degree
  // 0 both are the constant.
  BShorncansy(2, p, 2, &fu, &fs);
  EXPECT_EQ(fu, 17);
  EXPECT_EQ(fs, 9);
  BShorncansy(0, p, 2, &fu, &fs);
  EXPECT_EQ(fu, 1);
  EXPECT_EQ(fs, 1);
  const double odd[4] = {1, -2, 0.5, 4};
  BShorncansy(3, odd, 0.7, &fu, &fs);
  EXPECT_NEAR(fu, gsl_poly_eval(odd, 4, 0.7), 1e-14);
  EXPECT_NEAR(fs, gsl_poly_eval(odd, 4, -0.7), 1e-14);

  // The polynomial s(x) = x on [-1, 1] is split at 0 and each half is stretched back to [-1, 1].
  // The right half is (x + 1) / 2, so 0.5 and 0.5; the left is (x - 1) / 2, so -0.5 and 0.5.
  const double s[2] = {0, 1};
  double lf[2], rt[2];
  BShlfcpocan(1, s, lf, rt);
  EXPECT_DOUBLE_EQ(rt[0], 0.5);
  EXPECT_DOUBLE_EQ(rt[1], 0.5);
  EXPECT_DOUBLE_EQ(lf[0], -0.5);
  EXPECT_DOUBLE_EQ(lf[1], 0.5);
  const double q[5] = {0.3, -1, 2, 0.25, -3};
  double ql[5], qr[5];
  BShlfcpocan(4, q, ql, qr);
  for (double x : {-1.0, -0.2, 0.6, 1.0}) {
    EXPECT_NEAR(gsl_poly_eval(qr, 5, x), gsl_poly_eval(q, 5, (x + 1) / 2), 1e-13);
    EXPECT_NEAR(gsl_poly_eval(ql, 5, x), gsl_poly_eval(q, 5, (x - 1) / 2), 1e-13);
  }

  // Halving by repeated averages: 0, 0, 4 gives 0 and 2, and these give 1. The right half is read
  // off the end of each stage: 1, 2, 4.
  const double bz[3] = {0, 0, 4};
  double right[3];
  BScastdbez(2, bz, right);
  EXPECT_EQ(right[0], 1);
  EXPECT_EQ(right[1], 2);
  EXPECT_EQ(right[2], 4);
}

TEST_F(Polynomials, VanishingTest) {
  // The flag starts at -1, which is neither answer, so an output left unwritten fails the test.
  // The polynomials are tested at the given point only: 5x vanishes at 0 and 1 - x at 1, while the
  // last one leaves 0.0001 at 1, too much to count as zero.
  TRVshort inul = -1;
  const double a[2] = {0, 5}, b[2] = {1, -1}, c[2] = {1, -0.9999};
  BSnulpol(1, a, 0.0, &inul);
  EXPECT_EQ(inul, 1);
  BSnulpol(1, b, 1.0, &inul);
  EXPECT_EQ(inul, 1);
  BSnulpol(1, c, 1.0, &inul);
  EXPECT_EQ(inul, 0);
}

TEST_F(Polynomials, BinomialTable) {
  // The table is filled on both sides of the diagonal, so the order of the indices does not
  // matter: [5][2] and [2][5] are both 10.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) EXPECT_EQ(BScnp[i][j], gsl_sf_choose(std::max(i, j), std::min(i, j)));
}

TEST_F(Numerics, BinomialRows) {
  BSrc rc;
  double row[16];
  int n = 4;
  EXPECT_TRUE(BSbinomcoef(&rc, &n, row));
  EXPECT_EQ(std::vector<double>(row, row + 5), (std::vector<double>{1, 4, 6, 4, 1}));
  n = 15;
  EXPECT_TRUE(BSbinomcoef(&rc, &n, row));
  for (int k = 0; k <= 15; ++k) EXPECT_EQ(row[k], gsl_sf_choose(15, k));
  // 16 is the first degree past the table and -1 the first below it. The marker 42 shows that a
  // refused call leaves the row alone.
  for (int bad : {16, -1}) {
    row[0] = 42;
    EXPECT_FALSE(BSbinomcoef(&rc, &bad, row));
    EXPECT_EQ(rc, BSOUTOFDESN);
    EXPECT_EQ(row[0], 42);
  }
}

// BScomb takes its arguments by address; this wrapper lets the tests pass plain values.
int comb(int n, int k, BSrc *rc) { return BScomb(rc, &n, &k); }

TEST_F(Numerics, Combinations) {
  BSrc rc;
  EXPECT_EQ(comb(5, 2, &rc), 10);
  EXPECT_EQ(comb(20, 15, &rc), 15504);
  EXPECT_EQ(comb(17, 2, &rc), 136);
  EXPECT_EQ(comb(40, 1, &rc), 40);
  EXPECT_EQ(comb(7, 0, &rc), 1);
  EXPECT_EQ(comb(7, 7, &rc), 1);
  EXPECT_EQ(comb(3, 4, &rc), -1);
  EXPECT_EQ(rc, BSINARG);
  // Against GSL over every value that fits an int.
  for (int n = 16; n <= 40; ++n)
    for (int k = 0; k <= n; ++k) {
      const double exact = std::round(gsl_sf_choose(n, k));  // GSL goes through the gamma function
      const int got = comb(n, k, &rc);
      // An exact value above INT_MAX must come back as INT_MAX with BSINARG. The border is crossed
      // between C(33, 16) = 1166803110, which fits, and C(34, 17) = 2333606220, which does not.
      if (exact <= INT_MAX) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(got, static_cast<int>(exact)) << n << " " << k;
      } else {
        EXPECT_EQ(rc, BSINARG);
        EXPECT_EQ(got, INT_MAX) << n << " " << k;
      }
    }
  // Large arguments saturate without overflowing and without long loops.
  EXPECT_EQ(comb(INT_MAX, 2, &rc), INT_MAX);
  EXPECT_EQ(rc, BSINARG);
  // This equals C(INT_MAX, 1), so INT_MAX is the true value here and not a saturated one. The
  // return code is not checked.
  EXPECT_EQ(comb(INT_MAX, INT_MAX - 1, &rc), INT_MAX);
  EXPECT_EQ(comb(100000, 1, &rc), 100000);
  // The success code replaces the BSINARG left by an earlier call.
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(comb(-1, -3, &rc), -1);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(Numerics, Powers) {
  BSrc rc;
  EXPECT_EQ(BSpower(&rc, 2, 3), 8);
  EXPECT_EQ(BSpower(&rc, 2, -3), 0.125);
  EXPECT_EQ(BSpower(&rc, 0, 0), 1);
  EXPECT_NEAR(BSpower(&rc, -2, 10), 1024, 1e-9);
  EXPECT_NEAR(BSpower(&rc, -2, 11), -2048, 1e-9);
  EXPECT_NEAR(BSpower(&rc, -2, -11), -1.0 / 2048, 1e-15);
  EXPECT_TRUE(std::isinf(BSpower(&rc, 0, -2)));
  // INT_MIN has no positive counterpart in an int, so plain negation of the exponent would
  // overflow. The true result is far below the smallest double and comes out as 0.
  EXPECT_EQ(BSpower(&rc, 1.5, INT_MIN), 0.0);
  EXPECT_DOUBLE_EQ(BSrpower(4, 0.5, &rc), 2);
  EXPECT_EQ(BSrpower(-3, 0, &rc), 1);
}

TEST_F(Numerics, SymmetricFunctions) {
  BSrc rc;
  const TRVshort d = 2;
  const double x[2] = {3, 5};
  double sym[9];
  // The marker -99 shows which entries are written. Row j of the 3 by 3 result holds the
  // elementary symmetric functions of the first j values: 1, then 1 and 3, then 1, 3 + 5 = 8 and 3
  // * 5 = 15. A zero follows the last function where the row has room, and sym[2] beyond it stays
  // untouched.
  std::fill(sym, sym + 9, -99.0);
  EXPECT_TRUE(BSgensym(&rc, &d, x, sym));
  EXPECT_EQ(sym[0], 1);
  EXPECT_EQ(sym[1], 0);
  EXPECT_EQ(sym[2], -99);  // not written
  EXPECT_EQ(sym[3], 1);
  EXPECT_EQ(sym[4], 3);
  EXPECT_EQ(sym[5], 0);
  EXPECT_EQ(sym[6], 1);
  EXPECT_EQ(sym[7], 8);
  EXPECT_EQ(sym[8], 15);
}

TEST_F(Numerics, FloatingRemainder) {
  BSrc rc;
  // The remainder takes the sign of the dividend, whatever the sign of the divisor.
  EXPECT_EQ(BSdmod(7.5, 2, &rc), 1.5);
  EXPECT_EQ(BSdmod(-7.5, 2, &rc), -1.5);
  EXPECT_EQ(BSdmod(7.5, -2, &rc), 1.5);
  // In doubles 0.3 / 0.1 falls just short of 3, and std::fmod would return almost 0.1. The
  // expected 0 shows that a quotient this close to a whole number counts as whole.
  EXPECT_EQ(BSdmod(0.3, 0.1, &rc), 0);
  EXPECT_EQ(rc, 0);
  // A zero divisor hands back the dividend along with BSZERODIV.
  EXPECT_EQ(BSdmod(1, 0, &rc), 1);
  EXPECT_EQ(rc, BSZERODIV);
  EXPECT_EQ(log_name(0), "BSdmod");
  // Quotients far beyond the 32-bit range.
  EXPECT_NEAR(BSdmod(1e10 + 0.25, 1, &rc), 0.25, 1e-6);
  EXPECT_EQ(rc, 0);
  // Such a quotient has far more digits than a double holds, so only the size of the remainder is
  // checked.
  const double r = BSdmod(1e300, 3, &rc);
  EXPECT_LT(std::fabs(r), 3);
  EXPECT_EQ(BSdmod(-5e20, 7, &rc) <= 0, true);
}

TEST_F(Numerics, KnotInsertionMatrix) {
  BSrc rc;
  // Inserting the knot 0.5 turns two poles into three. The matrix is stored by rows, one for each
  // new pole with its weights on the old ones: the end poles are kept and the middle one is the
  // average.
  const double rk2[4] = {0, 0, 1, 1}, k2[5] = {0, 0, 0.5, 1, 1};
  double m2[6];
  BSinsrt_mat(2, 2, rk2, 3, k2, m2, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::vector<double>(m2, m2 + 6), (std::vector<double>{1, 0, 0.5, 0.5, 0, 1}));
  const double rk4[8] = {0, 0, 0, 0, 1, 1, 1, 1}, k4[9] = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  double m4[20];
  BSinsrt_mat(4, 4, rk4, 5, k4, m4, &rc);
  // Five rows of four, for the cubic case: the first and last poles are kept and each inner new
  // pole is the average of two neighbouring old ones.
  const std::vector<double> want = {1, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 1};
  for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(m4[i], want[i]) << i;
}

TEST_F(Numerics, SameSide) {
  BSrc rc;
  // The line is the x axis, so the sign of y tells the side. a and b are both above it and c is
  // below. d lies on the line, which is not on the same side as a; yet a single point passes even
  // there.
  const double p1[3] = {0, 0, 0}, p2[3] = {1, 0, 0};
  double a[3] = {0, 1, 0}, b[3] = {5, 2, 0}, c[3] = {3, -1, 0}, d[3] = {2, 0, 0};
  double *q1[2] = {a, b}, *q2[2] = {a, c}, *q3[2] = {a, d}, *q4[1] = {d};
  int m = 2;
  EXPECT_TRUE(BSssln(&rc, p1, p2, &m, q1));
  EXPECT_FALSE(BSssln(&rc, p1, p2, &m, q2));
  EXPECT_FALSE(BSssln(&rc, p1, p2, &m, q3));
  m = 1;
  EXPECT_TRUE(BSssln(&rc, p1, p2, &m, q4));
}

TEST_F(Numerics, ByteMove) {
  unsigned char buf[64], want[64];
  // Both shifts are smaller than the 10 bytes moved, so source and target overlap and a copy in
  // the wrong direction would overwrite bytes still to be read. A shift of 3 also gives the two
  // ends different alignment, 8 does not. Comparing all 64 bytes catches writes outside the target
  // too.
  for (int shift : {3, 8}) {
    for (int i = 0; i < 64; ++i) buf[i] = want[i] = static_cast<unsigned char>(i);
    std::memmove(want + 20 + shift, want + 20, 10);
    BSblkmv(10, buf + 20, buf + 20 + shift);
    EXPECT_EQ(std::memcmp(buf, want, 64), 0) << shift;
    // Downward as well.
    for (int i = 0; i < 64; ++i) buf[i] = want[i] = static_cast<unsigned char>(i);
    std::memmove(want + 20 - shift, want + 20, 10);
    BSblkmv(10, buf + 20, buf + 20 - shift);
    EXPECT_EQ(std::memcmp(buf, want, 64), 0) << shift;
  }
  // Zero and negative counts move nothing, so the buffer still matches the result of the last
  // downward move.
  BSblkmv(0, buf, buf + 1);
  BSblkmv(-4, buf, buf + 1);
  EXPECT_EQ(std::memcmp(buf, want, 64), 0);
  // A large misaligned move within one array.
  std::vector<unsigned char> big(100003), ref;
  // The values wrap around every 256 bytes, which does not divide the shift of 3, so misplaced
  // bytes show up. The target ends exactly at the last of the 100003 bytes.
  std::iota(big.begin(), big.end(), 0);
  ref = big;
  std::memmove(ref.data() + 3, ref.data(), 100000);
  BSblkmv(100000, big.data(), big.data() + 3);
  EXPECT_EQ(big, ref);
}

TEST_F(Quadrature, NodesAndWeightsMatchGsl) {
  BSrc rc;
  for (int n : {2, 4, 10}) {
    double *nodes = nullptr;
    BSextrclgs(n, &nodes, &rc);
    ASSERT_EQ(rc, 0);
    gsl_integration_glfixed_table *t = gsl_integration_glfixed_table_alloc(n);
    std::vector<std::pair<double, double>> gsl;
    for (int i = 0; i < n; ++i) {
      double x, w;
      gsl_integration_glfixed_point(-1, 1, i, &x, &w, t);
      gsl.emplace_back(x, w);
    }
    gsl_integration_glfixed_table_free(t);
    // The library's nodes are expected in ascending order, so GSL's pairs are sorted by node, each
    // keeping its weight.
    std::sort(gsl.begin(), gsl.end());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(nodes[i], gsl[i].first, 1e-10) << n << " " << i;
    // Weights: integrating the indicator of each node picks its weight.
    for (int i = 0; i < n; ++i) {
      std::vector<double> values(n, 0.0);
      values[i] = 1.0;
      double w;
      BSinteglgs(n, values.data(), &w, &rc);
      EXPECT_NEAR(w, gsl[i].second, 2e-10) << n << " " << i;
    }
  }
}

TEST_F(Quadrature, ExactForPolynomials) {
  BSrc rc;
  double *nodes;
  double x;
  // The two-point weights are both 1, so the constant 1 integrates to 2, the length of [-1, 1].
  const double ones[2] = {1, 1};
  BSinteglgs(2, ones, &x, &rc);
  EXPECT_EQ(x, 2);
  BSextrclgs(4, &nodes, &rc);
  double sq[4];
  for (int i = 0; i < 4; ++i) sq[i] = nodes[i] * nodes[i];
  BSinteglgs(4, sq, &x, &rc);
  EXPECT_NEAR(x, 2.0 / 3.0, 1e-9);
  BSextrclgs(10, &nodes, &rc);
  // A rule with n points is exact up to degree 2n - 1, which is 19 for 10 points. The odd power
  // integrates to 0 and the power 18 to 2/19.
  double p19[10], p18[10];
  for (int i = 0; i < 10; ++i) {
    p19[i] = std::pow(nodes[i], 19);
    p18[i] = std::pow(nodes[i], 18);
  }
  BSinteglgs(10, p19, &x, &rc);
  EXPECT_NEAR(x, 0, 1e-9);
  BSinteglgs(10, p18, &x, &rc);
  EXPECT_NEAR(x, 2.0 / 19.0, 1e-9);
}

TEST_F(Quadrature, UnsupportedCounts) {
  BSrc rc;
  double *nodes = nullptr;
  BSextrclgs(3, &nodes, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(nodes, nullptr);
  // A refused count must leave the outputs as they were, so the node pointer stays null and x
  // keeps its 5.
  double x = 5;
  const double v[3] = {1, 1, 1};
  BSinteglgs(3, v, &x, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(x, 5);
  ASSERT_EQ(BSerrcount, 2);
  EXPECT_EQ(log_name(0), "BSextrclgs");
  EXPECT_EQ(log_name(1), "BSinteglgs");
}

}  // namespace
