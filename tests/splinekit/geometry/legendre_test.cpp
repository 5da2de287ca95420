// The Legendre basis: table entries against exact rationals and against the
// identities that define them, conversions and half splits against direct
// evaluation, the small routines' documented cases, and the root finder on
// polynomials with known roots (triple roots, roots on split points and at
// the ends), with the degree limits.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "../eval/eval_fixture.h"

namespace {

using LegendreBasis = EvalTest;
using LegendreRoots = EvalTest;

// Exact rational with 128-bit parts (enough for the degrees checked here).
struct Frac {
  // The defaults make an empty Frac equal to 0, so sums can start from one and untouched table
  // entries read as zero. The denominator has to stay positive.
  __int128 n = 0, d = 1;
  // Callers pass a positive b. A zero numerator gives gcd(0, 5) = 5 and so reduces to 0/1, and the
  // result 1 for two zeros avoids a division by zero in make.
  static __int128 gcd(__int128 a, __int128 b) {
    if (a < 0) a = -a;
    while (b != 0) {
      const __int128 t = a % b;
      a = b;
      b = t < 0 ? -t : t;
    }
    return a == 0 ? 1 : a;
  }
  // Moves the sign to the numerator, then reduces: 3/-6 becomes -3/6 and then -1/2.
  static Frac make(__int128 n, __int128 d) {
    if (d < 0) n = -n, d = -d;
    const __int128 g = gcd(n, d);
    return {n / g, d / g};
  }
  // Divides out the common factor of the denominators first to keep the 128-bit products small.
  // For 1/6 + 1/4 the factor is 2, giving (1 * 2 + 1 * 3) / (3 * 4) = 5/12.
  Frac operator+(const Frac &o) const {
    const __int128 g = gcd(d, o.d);
    return make(n * (o.d / g) + o.n * (d / g), d / g * o.d);
  }
  Frac operator-(const Frac &o) const { return *this + Frac{-o.n, o.d}; }
  // Reduces crosswise before multiplying, again against overflow. For 3/4 times 2/9, 3 over 9
  // becomes 1/3 and 2 over 4 becomes 1/2, so the product is 1/6.
  Frac times(__int128 a, __int128 b) const {  // this * a / b
    const Frac f = make(a, b);
    const Frac x = make(n, f.d), y = make(f.n, d);
    return make(x.n * y.n, x.d * y.d);
  }
  double value() const { return static_cast<double>(static_cast<long double>(n) / static_cast<long double>(d)); }
};

constexpr int kExact = 21;  // exact checks up to this degree

// Index into a triangle packed by rows, with 64 columns; row i holds only the entries j >= i. So
// (0, 0) is 0, (1, 1) is 64, (1, 2) is 65 and the last, (63, 63), is 2079. One block thus takes
// 2080 entries, which is where the offsets 2080, 4160 and 6240 come from. Needs 0 <= i <= j < 64.
int tri(int i, int j) { return i * 64 - i * (i - 1) / 2 + (j - i); }

// Runs the three-term recurrence upwards, keeping the last two values. For n = 1 the loop is
// skipped and x is returned; for n = 2 and x = 0.5 it gives (3 * 0.5 * 0.5 - 1) / 2 = -0.125.
long double legendre(int n, long double x) {
  long double p0 = 1, p1 = x;
  if (n == 0) return p0;
  for (int k = 2; k <= n; ++k) {
    const long double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  return p1;
}

// Plain summation in long double, independent of the library's own evaluation, so it can act as
// reference.
double legendre_series(const std::vector<double> &c, double x) {
  long double s = 0;
  for (size_t i = 0; i < c.size(); ++i) s += c[i] * legendre(static_cast<int>(i), x);
  return static_cast<double>(s);
}

// Horner's scheme from the highest coefficient down: {1, 2, 3} at 2 goes 3, 8, 17.
double power_series(const std::vector<double> &c, double x) {
  long double s = 0;
  for (size_t i = c.size(); i-- > 0;) s = s * x + c[i];
  return static_cast<double>(s);
}

// Builds the three coefficient tables as exact fractions from recurrences, then compares them with
// the packed double tables.
TEST_F(LegendreBasis, TablesAgainstExactRationals) {
  // a[n][k]: P_k in x^n; c[n][m]: x^m in P_n; h[j][i]: P_i in P_j((s + 1) / 2).
  std::vector<std::vector<Frac>> a(kExact + 1, std::vector<Frac>(kExact + 2));
  a[0][0] = {1, 1};
  // Multiplies x^n by x, using x P_k = ((k + 1) P_k+1 + k P_k-1) / (2k + 1), so entry m gathers
  // from m - 1 and m + 1. From x = P_1 this gives x^2 = 1/3 P_0 + 2/3 P_2.
  for (int n = 0; n < kExact; ++n)
    for (int m = 0; m <= n + 1; ++m) {
      Frac v;
      if (m > 0) v = v + a[n][m - 1].times(m, 2 * m - 1);
      if (m + 1 <= n) v = v + a[n][m + 1].times(m + 1, 2 * m + 3);
      a[n + 1][m] = v;
    }
  std::vector<std::vector<Frac>> c(kExact + 1, std::vector<Frac>(kExact + 1));
  c[0][0] = {1, 1};
  c[1][1] = {1, 1};
  // The usual recurrence n P_n = (2n - 1) x P_n-1 - (n - 1) P_n-2, where the factor x shifts the
  // power by one. For n = 2 the entries are -1/2 and 3/2. Entries above a row's degree are still
  // the default zero, so m may run to n.
  for (int n = 2; n <= kExact; ++n)
    for (int m = 0; m <= n; ++m) {
      Frac v = c[n - 2][m].times(-(n - 1), n);
      if (m > 0) v = v + c[n - 1][m - 1].times(2 * n - 1, n);
      c[n][m] = v;
    }
  // s P_i = ((i + 1) P_i+1 + i P_i-1) / (2i + 1), x = (s + 1) / 2.
  std::vector<std::vector<Frac>> h(kExact + 1, std::vector<Frac>(kExact + 2));
  h[0][0] = {1, 1};
  h[1][0] = h[1][1] = {1, 2};
  // Same recurrence with x = (s + 1) / 2; xv holds x times row j - 1. For j = 2, xv is 1/3, 1/2,
  // 1/6, and the row becomes 1/3 * 3/2 - 1/2 = 0, then 3/4 and 1/4.
  for (int j = 2; j <= kExact; ++j) {
    std::vector<Frac> xv(j + 1);
    for (int m = 0; m <= j; ++m) {
      Frac s;
      if (m > 0) s = s + h[j - 1][m - 1].times(m, 2 * m - 1);
      if (m + 1 <= j - 1) s = s + h[j - 1][m + 1].times(m + 1, 2 * m + 3);
      xv[m] = (s + h[j - 1][m]).times(1, 2);
    }
    for (int m = 0; m <= j; ++m) h[j][m] = xv[m].times(2 * j - 1, j) - h[j - 2][m].times(j - 1, j);
  }
  // The bound is absolute for entries up to 1 and relative above, close to the rounding of a
  // double.
  auto expect_entry = [](double got, const Frac &want, const char *what, int i, int j) {
    const double w = want.value();
    EXPECT_NEAR(got, w, 2e-16 * std::max(1.0, std::fabs(w))) << what << " (" << i << ", " << j << ")";
  };
  // x^n and P_n contain only terms of the parity of n, so even and odd degrees are stored as
  // separate triangles without the zeros. Row i and column j stand for degrees 2i and 2j, or 2i +
  // 1 and 2j + 1.
  for (int i = 0; 2 * i <= kExact; ++i)
    for (int j = i; 2 * j + 1 <= kExact; ++j) {
      expect_entry(BScan_to_lgd[tri(i, j)], a[2 * j][2 * i], "can_to_lgd even", i, j);
      expect_entry(BScan_to_lgd[2080 + tri(i, j)], a[2 * j + 1][2 * i + 1], "can_to_lgd odd", i, j);
      // This table is packed the same way but with 32 columns, so each triangle has 32 * 33 / 2 =
      // 528 entries and the odd one starts there.
      const int at = i * 32 - i * (i - 1) / 2 + (j - i);
      expect_entry(BSlgd_to_can[at], c[2 * j][2 * i], "lgd_to_can even", i, j);
      expect_entry(BSlgd_to_can[528 + at], c[2 * j + 1][2 * i + 1], "lgd_to_can odd", i, j);
      expect_entry(BShlf_cut_lgd[2080 + tri(i, j)], h[2 * j + 1][2 * i + 1], "half 1", i, j);
      expect_entry(BShlf_cut_lgd[6240 + tri(i, j)], h[2 * j + 1][2 * i], "half 3", i, j);
      // The even-degree columns start at degree 2, so column j means 2j + 2. At j = 10 that is 22,
      // beyond the exact rows.
      if (2 * j + 2 <= kExact) {
        expect_entry(BShlf_cut_lgd[4160 + tri(i, j)], h[2 * j + 2][2 * i + 1], "half 2", i, j);
        expect_entry(BShlf_cut_lgd[tri(i, j)], h[2 * j + 2][2 * i + 2], "half 0", i, j);
      }
    }
  // The documented first entries.
  EXPECT_EQ(BScan_to_lgd[0], 1);
  EXPECT_DOUBLE_EQ(BScan_to_lgd[1], 1.0 / 3);
  EXPECT_DOUBLE_EQ(BScan_to_lgd[2], 1.0 / 5);
  EXPECT_DOUBLE_EQ(BScan_to_lgd[64], 2.0 / 3);
  EXPECT_DOUBLE_EQ(BScan_to_lgd[65], 4.0 / 7);
  EXPECT_DOUBLE_EQ(BScan_to_lgd[2081], 3.0 / 5);
  EXPECT_DOUBLE_EQ(BScan_to_lgd[2082], 3.0 / 7);
  // The first row of the even triangle holds the constant terms, which are the values P_2j(0).
  const double p0[5] = {1, -0.5, 0.375, -0.3125, 0.2734375};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(BSlgd_to_can[j], p0[j]);
  EXPECT_EQ(BShlf_cut_lgd[0], 0.25);
}

TEST_F(LegendreBasis, TablesSatisfyTheirDefiningIdentities) {
  // Every column, to the last degree: x^n and P_j((s + 1) / 2) re-evaluated.
  const double xs[] = {-0.93, -0.41, 0.12, 0.58, 0.97, 1.0};
  // Covers the columns that the exact fractions do not reach. At x = 1 each P_i is 1, so the
  // coefficients of a column must add up to 1.
  for (double x : xs)
    for (int j = 0; j < 64; ++j) {
      long double even = 0, odd = 0;
      for (int i = 0; i <= j; ++i) {
        even += BScan_to_lgd[tri(i, j)] * legendre(2 * i, x);
        odd += BScan_to_lgd[2080 + tri(i, j)] * legendre(2 * i + 1, x);
      }
      EXPECT_NEAR(static_cast<double>(even), std::pow(x, 2 * j), 1e-13) << j;
      EXPECT_NEAR(static_cast<double>(odd), std::pow(x, 2 * j + 1), 1e-13) << j;

      const long double y = (x + 1.0L) / 2;
      // The even sum needs no P_0 term: that coefficient is the mean of P_2j+2 over [0, 1], which
      // is zero. The odd sum has one, at i = 0 of the block at 6240.
      long double h_even = 0, h_odd = 0;  // H_2j+2 and H_2j+1
      for (int i = 0; i <= j; ++i) {
        h_even += BShlf_cut_lgd[tri(i, j)] * legendre(2 * i + 2, x) +
                  BShlf_cut_lgd[4160 + tri(i, j)] * legendre(2 * i + 1, x);
        h_odd += BShlf_cut_lgd[2080 + tri(i, j)] * legendre(2 * i + 1, x) +
                 BShlf_cut_lgd[6240 + tri(i, j)] * legendre(2 * i, x);
      }
      EXPECT_NEAR(static_cast<double>(h_even), static_cast<double>(legendre(2 * j + 2, y)), 1e-13) << j;
      EXPECT_NEAR(static_cast<double>(h_odd), static_cast<double>(legendre(2 * j + 1, y)), 1e-13) << j;
    }
  for (int j = 0; j < 32; ++j) EXPECT_NEAR(BSlgd_to_can[j], static_cast<double>(legendre(2 * j, 0)), 1e-16);
}

// Small inputs whose results can be worked out by hand, one group per routine.
TEST_F(LegendreBasis, DocumentedCases) {
  BSrc rc = 9;
  const double x2[3] = {0, 0, 1}, x3[4] = {0, 0, 0, 1};
  double out[4];
  BScantlgd(2, x2, out, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_DOUBLE_EQ(out[0], 1.0 / 3);
  EXPECT_EQ(out[1], 0);
  EXPECT_DOUBLE_EQ(out[2], 2.0 / 3);
  BScantlgd(3, x3, out, &rc);
  EXPECT_EQ(out[0], 0);
  EXPECT_DOUBLE_EQ(out[1], 3.0 / 5);
  EXPECT_DOUBLE_EQ(out[3], 2.0 / 5);

  const double p2[3] = {0, 0, 1};
  double left[3], right[3];
  // The right half covers [0, 1] and the left [-1, 0]. P_2 is even, so the two results differ only
  // in the sign of the odd coefficient.
  BShlfcpolgd(2, p2, left, right, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(right[0], 0, 1e-16);
  EXPECT_DOUBLE_EQ(right[1], 0.75);
  EXPECT_DOUBLE_EQ(right[2], 0.25);
  EXPECT_NEAR(left[0], 0, 1e-16);
  EXPECT_DOUBLE_EQ(left[1], -0.75);
  EXPECT_DOUBLE_EQ(left[2], 0.25);

  double q[2];
  // Divides P_2(x) - P_2(0) = 1.5 x^2 by x, leaving 1.5 x, that is {0, 1.5}.
  BSlgddivx0(2, p2, q);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 1.5);
  const double p1[2] = {0, 1};
  BSlgddivxa(1, p1, 0.5, q);
  EXPECT_EQ(q[0], 1);

  double val = 0;
  const double c151[3] = {1, 5, 1};
  BSzerlgd1(2, c151, &val);
  // 1 + 5 * 0 + P_2(0) = 1 - 0.5 = 0.5.
  EXPECT_EQ(val, 0.5);

  int deg = 7;
  const double t1[3] = {1, 1e-9, 1e-9}, t2[2] = {1e-9, 1e-9};
  // Small trailing coefficients are dropped: here two of 1e-9, leaving the constant and degree 0.
  // When the constant goes as well, the degree is -1.
  BStrunclgd(2, t1, 1e-6, &deg);
  EXPECT_EQ(deg, 0);
  BStrunclgd(1, t2, 1e-6, &deg);
  EXPECT_EQ(deg, -1);
  BStrunclgd(2, t1, 0.0, &deg);  // nothing is dropped, never a degree past the array
  EXPECT_EQ(deg, 2);

  TRVboolean inter = 7;
  const double b311[3] = {3, 1, 1}, b211[3] = {2, 1, 1};
  // Since |P_i| <= 1, the series with 3, 1, 1 stays at or above 3 - 1 - 1 = 1 and cannot come
  // within 0.5 of zero. With 2, 1, 1 the bound is 0, so a hit is possible.
  BSboxlgd1(2, b311, 0.5, &inter);
  EXPECT_EQ(inter, 0);
  BSboxlgd1(2, b211, 0.5, &inter);
  EXPECT_EQ(inter, 1);
}

TEST_F(LegendreBasis, ConversionsAndHalvesAgainstEvaluation) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> r(-1, 1);
  for (int n : {0, 1, 2, 5, 8, 13}) {
    std::vector<double> p(n + 1), lgd(n + 1);
    for (double &v : p) v = r(gen);
    BSrc rc = 9;
    BScantlgd(n, p.data(), lgd.data(), &rc);
    ASSERT_EQ(rc, 0);
    for (double x : {-1.0, -0.3, 0.0, 0.7, 1.0}) EXPECT_NEAR(legendre_series(lgd, x), power_series(p, x), 1e-13);
  }
  // 127 is the highest degree the split accepts; the next test has 128 refused.
  for (int n : {0, 1, 2, 3, 10, 31, 64, 100, 127}) {
    std::vector<double> c(n + 1), left(n + 1), right(n + 1), div(n + 1);
    // The pointer difference is the coefficient's index, so higher terms are damped and the sums
    // stay moderate.
    for (double &v : c) v = r(gen) / (1 + 0.1 * (&v - c.data()));
    BSrc rc = 9;
    BShlfcpolgd(n, c.data(), left.data(), right.data(), &rc);
    ASSERT_EQ(rc, 0);
    for (double s : {-1.0, -0.55, 0.0, 0.35, 1.0}) {
      // A parameter s of the right half corresponds to (s + 1) / 2 in the whole interval, and of
      // the left half to (s - 1) / 2.
      EXPECT_NEAR(legendre_series(right, s), legendre_series(c, (s + 1) / 2), 1e-12) << n;
      EXPECT_NEAR(legendre_series(left, s), legendre_series(c, (s - 1) / 2), 1e-12) << n;
    }
    double at0 = 0;
    BSzerlgd1(n, c.data(), &at0);  // past the table's degree 63 too
    EXPECT_NEAR(at0, legendre_series(c, 0), 1e-13) << n;
    // A constant has no quotient to check.
    if (n == 0) continue;
    for (double a : {0.0, 0.4, -0.8}) {
      if (a == 0.0) BSlgddivx0(n, c.data(), div.data());
      else BSlgddivxa(n, c.data(), a, div.data());
      // The quotient has degree n - 1, so only n entries are summed below. The length is restored
      // at the end of the loop for the next value of a.
      div.resize(n);
      const double pa = legendre_series(c, a);
      for (double x : {-0.9, 0.2, 0.95})
        EXPECT_NEAR(legendre_series(div, x) * (x - a) + pa, legendre_series(c, x), 1e-11) << n;
      div.resize(n + 1);
    }
  }
}

// Tries degree 128, one past the limit, and -1. Each refusal must leave the output buffers at
// their preset.
TEST_F(LegendreBasis, DegreesBeyondTheTablesAreRefused) {
  // All buffers hold 200 entries, enough for degree 150 as well, so the preset can be checked
  // after any of the calls.
  std::vector<double> c(200, 0.5), out(200, -7.0), out2(200, -7.0);
  BSrc rc = 0;
  BScantlgd(128, c.data(), out.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(out[0], -7.0);
  BShlfcpolgd(128, c.data(), out.data(), out2.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(out[0], -7.0);
  BScantlgd(-1, c.data(), out.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
  // The routines without a code write nothing.
  BScantlgdp(128, c.data(), out.data());
  BScastblgd(150, c.data(), out.data(), out2.data());
  EXPECT_EQ(out[0], -7.0);
  EXPECT_EQ(out2[0], -7.0);
  EXPECT_EQ(log_name(0), "BScantlgd");
  EXPECT_EQ(log_name(1), "BShlfcpolgd");
}

// ---- roots ---------------------------------------------------------------------------------

struct Roots {
  // The presets are values that no successful call should leave behind, so the checks show that
  // code and count were stored.
  BSrc rc = 9;
  int num = -9;
  std::vector<double> sol;
};

// The degree is taken from the length, so c must not be empty. The root array has more room than
// the degree can need.
Roots legendre_roots(const std::vector<double> &c, double tol = 1e-12) {
  Roots r;
  r.sol.assign(c.size() + 1, -7.0);
  BSfndrtlgd1(static_cast<int>(c.size()) - 1, c.data(), tol, &r.num, r.sol.data(), &r.rc);
  return r;
}

// Legendre form of the monic polynomial with the given roots.
std::vector<double> from_roots(const std::vector<double> &roots, double scale = 1.0) {
  std::vector<double> p = {scale};
  // Multiplies by (x - z) for each root: the old coefficients move up one power, and z times them
  // is subtracted in place. Roots 0.5 and -0.25 take {1} to {-0.5, 1} and then to {-0.125, -0.25,
  // 1}.
  for (double z : roots) {
    std::vector<double> q(p.size() + 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i) {
      q[i + 1] += p[i];
      q[i] -= z * p[i];
    }
    p = q;
  }
  std::vector<double> lgd(p.size());
  BSrc rc = 0;
  BScantlgd(static_cast<int>(p.size()) - 1, p.data(), lgd.data(), &rc);
  return lgd;
}

TEST_F(LegendreRoots, DocumentedCases) {
  {
    const Roots r = legendre_roots({0, 1});
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.num, 1);
    EXPECT_EQ(r.sol[0], 0);
  }
  {
    const Roots r = legendre_roots({0, 0, 1});
    ASSERT_EQ(r.num, 2);
    EXPECT_NEAR(r.sol[0], -1 / std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(r.sol[1], 1 / std::sqrt(3.0), 1e-12);
  }
  // A count of -1 reports the zero polynomial, which vanishes everywhere; a nonzero constant has
  // count 0, also when padded with zero coefficients.
  EXPECT_EQ(legendre_roots({0, 0, 0}).num, -1);
  EXPECT_EQ(legendre_roots({1}).num, 0);
  EXPECT_EQ(legendre_roots({1, 0, 0}).num, 0);
  {
    // A triple root is listed three times, once for each multiplicity.
    const Roots r = legendre_roots(from_roots({0.5, 0.5, 0.5}), 1e-9);
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.num, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.sol[i], 0.5, 1e-6);
  }
  {
    const Roots r = legendre_roots(from_roots({1.0, -0.2, 0.6}));
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.num, 3);
    EXPECT_NEAR(r.sol[0], -0.2, 1e-10);
    EXPECT_NEAR(r.sol[1], 0.6, 1e-10);
    // A root at the end of the interval must be exactly 1, not merely close to it.
    EXPECT_EQ(r.sol[2], 1.0);
  }
  {
    BSrc rc = 9;
    int num = -9;
    double sol[2];
    // Bernstein coefficients -1 and 1 over [2, 4] describe a straight line that crosses zero in
    // the middle, at 3.
    const double b[2] = {-1, 1}, ab[2] = {2, 4};
    BSbzur1pls(1, b, ab, 1e-12, &num, sol, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(num, 1);
    EXPECT_NEAR(sol[0], 3, 1e-14);
  }
}

TEST_F(LegendreRoots, KnownRootsAscending) {
  const std::vector<std::vector<double>> cases = {
      {-1.0, 1.0, 0.3},                  // both ends
      {0.5, -0.25, 0.8, -0.9},           // on split points of the second and third level
      {-0.75, 0.0, 0.75, 0.125, -0.375},  // more split points
      {0.123, 0.456, -0.789, 0.321, -0.654, 0.987, -0.111},
      {-0.6, -0.6, 0.2},                 // double root
      {0.31, 0.31, 0.31, -0.5},          // triple root among others
  };
  // The roots are given unsorted but must come back ascending, so the expected list is sorted
  // first. The bound of 2e-4 leaves room for multiple roots: (x - z)^3 is only 1e-12 at a distance
  // of 1e-4 from z.
  for (const auto &roots : cases) {
    const Roots r = legendre_roots(from_roots(roots), 1e-11);
    std::vector<double> want = roots;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.num, static_cast<int>(want.size())) << roots[0];
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(r.sol[i], want[i], 2e-4) << roots[0];
    // Not a strict comparison, since a multiple root may repeat the same value.
    for (int i = 1; i < r.num; ++i) EXPECT_LE(r.sol[i - 1], r.sol[i]);
  }
  // Roots outside [-1, 1] are not listed.
  const Roots out = legendre_roots(from_roots({1.5, -3.0, 0.25}));
  ASSERT_EQ(out.num, 1);
  EXPECT_NEAR(out.sol[0], 0.25, 1e-10);
}

// The input is c0 + c1 P_1 + c2 P_2. For {1, 2, 1} that is 1 + 2x + (3x^2 - 1) / 2 = 1.5x^2 + 2x +
// 0.5. A zero polynomial gives 0 here, not the -1 of the general root finder.
TEST_F(LegendreRoots, QuadraticSolver) {
  struct Case {
    double c[3];
    int num;
    double roots[2];
  } cases[] = {
      {{0, 0, 1}, 2, {1 / std::sqrt(3.0), -1 / std::sqrt(3.0)}},
      {{1, 0, 0}, 0, {}},
      {{0.5, 1, 0}, 1, {-0.5}},   // no P2 term: the linear case
      {{3, 1, 0}, 0, {}},         // linear, root outside
      {{1, 1, 0}, 1, {-1}},       // linear, root at -1
      {{0, 0, 0}, 0, {}},         // nothing to solve
      {{2, 0, 1}, 0, {}},         // complex roots
      {{1, 2, 1}, 2, {-1, -1.0 / 3}},  // 0.5 (3x + 1)(x + 1)
  };
  for (const Case &c : cases) {
    int num = -9;
    double sol[2] = {-7, -7};
    BSrtlgd2(c.c, 1e-12, &num, sol);
    ASSERT_EQ(num, c.num) << c.c[0] << " " << c.c[1] << " " << c.c[2];
    // The solver's order is not part of the check, so both lists are sorted.
    std::vector<double> got(sol, sol + num), want(c.roots, c.roots + c.num);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    for (int i = 0; i < num; ++i) EXPECT_NEAR(got[i], want[i], 1e-12);
  }
}

TEST_F(LegendreRoots, RefusedInput) {
  // Zeros up to index 63 and a one at 64 give P_64, one degree past the limit.
  std::vector<double> c(70, 0.0);
  c[64] = 1;
  Roots r;
  r.sol.assign(70, -7);
  BSfndrtlgd1(64, c.data(), 1e-12, &r.num, r.sol.data(), &r.rc);
  EXPECT_EQ(r.rc, BSINARG);
  EXPECT_EQ(r.num, 0);
  EXPECT_EQ(r.sol[0], -7);
  for (double tol : {0.0, -1.0, std::nan("")}) {
    // Starting at index 62 the coefficients read 0, 0, 1, which is P_2 and acceptable, so only the
    // tolerance can be the cause of the refusal. NaN needs its own case, as ordered comparisons
    // with it are false.
    BSfndrtlgd1(2, c.data() + 62, tol, &r.num, r.sol.data(), &r.rc);
    EXPECT_EQ(r.rc, BSINARG);
  }
  const double ab[2] = {0, 1};
  BSbzur1pls(64, c.data(), ab, 1e-12, &r.num, r.sol.data(), &r.rc);
  EXPECT_EQ(r.rc, BSINARG);
  BSbzur1pls(-1, c.data(), ab, 1e-12, &r.num, r.sol.data(), &r.rc);
  EXPECT_EQ(r.rc, BSINARG);
  // Degree 63 is still accepted.
  std::vector<double> top(64, 0.0);
  top[63] = 1;
  // P_63 has 63 distinct roots, all inside (-1, 1), so the full count is expected at the highest
  // accepted degree.
  const Roots ok = legendre_roots(top, 1e-10);
  EXPECT_EQ(ok.rc, 0);
  EXPECT_EQ(ok.num, 63);
}

TEST_F(LegendreRoots, RandomPolynomialsOfEveryDegree) {
  // Every listed root is ascending, inside [-1, 1] and a near zero; a root of
  // each sign change between the listed roots is found.
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> r(-1, 1);
  for (int round = 0; round < 200; ++round) {
    // Runs through the degrees 1 to 63 in turn, so 200 rounds visit each at least three times.
    const int n = 1 + round % 63;
    std::vector<double> c(n + 1);
    for (size_t i = 0; i < c.size(); ++i) c[i] = r(gen) / (1 + 0.2 * i);
    const Roots got = legendre_roots(c, 1e-11);
    ASSERT_EQ(got.rc, 0) << "degree " << n;
    ASSERT_GE(got.num, 0);
    ASSERT_LE(got.num, n);
    double scale = 0;
    // The sum of the absolute coefficients bounds the polynomial on [-1, 1], which makes the
    // residual check below relative to its size.
    for (double v : c) scale += std::fabs(v);
    for (int i = 0; i < got.num; ++i) {
      EXPECT_GE(got.sol[i], -1.0);
      EXPECT_LE(got.sol[i], 1.0);
      if (i > 0) {
        EXPECT_LE(got.sol[i - 1], got.sol[i]);
      }
      EXPECT_LT(std::fabs(legendre_series(c, got.sol[i])), 1e-8 * scale) << n;
    }
    // Sign changes on a fine grid must each hold a listed root.
    const int steps = 500;
    double prev = legendre_series(c, -1.0);
    for (int k = 1; k <= steps; ++k) {
      const double x0 = -1.0 + 2.0 * (k - 1) / steps, x1 = -1.0 + 2.0 * k / steps;
      const double v = legendre_series(c, x1);
      // Values within 1e-9 of zero are passed over, because rounding may decide their sign. Two
      // roots inside one cell of width 0.004 cause no sign change and are not detected here.
      if ((prev < 0) != (v < 0) && std::fabs(prev) > 1e-9 && std::fabs(v) > 1e-9) {
        bool found = false;
        // The cell is widened a little, so a root lying on a grid point counts for either
        // neighbour.
        for (int i = 0; i < got.num; ++i) found |= got.sol[i] >= x0 - 1e-9 && got.sol[i] <= x1 + 1e-9;
        EXPECT_TRUE(found) << "degree " << n << " sign change near " << x1;
      }
      prev = v;
    }
  }
}

}  // namespace
