// Small numeric routines: binomial coefficients, powers, symmetric functions,
// floating remainder, knot-insertion matrix and a same-side test.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Rows 0..15 of the binomial triangle; row n starts at n(n+1)/2.
const double kBinomialRows[136] = {
    1.0,
    1.0, 1.0,
    1.0, 2.0, 1.0,
    1.0, 3.0, 3.0, 1.0,
    1.0, 4.0, 6.0, 4.0, 1.0,
    1.0, 5.0, 10.0, 10.0, 5.0, 1.0,
    1.0, 6.0, 15.0, 20.0, 15.0, 6.0, 1.0,
    1.0, 7.0, 21.0, 35.0, 35.0, 21.0, 7.0, 1.0,
    1.0, 8.0, 28.0, 56.0, 70.0, 56.0, 28.0, 8.0, 1.0,
    1.0, 9.0, 36.0, 84.0, 126.0, 126.0, 84.0, 36.0, 9.0, 1.0,
    1.0, 10.0, 45.0, 120.0, 210.0, 252.0, 210.0, 120.0, 45.0, 10.0, 1.0,
    1.0, 11.0, 55.0, 165.0, 330.0, 462.0, 462.0, 330.0, 165.0, 55.0, 11.0, 1.0,
    1.0, 12.0, 66.0, 220.0, 495.0, 792.0, 924.0, 792.0, 495.0, 220.0, 66.0, 12.0, 1.0,
    1.0, 13.0, 78.0, 286.0, 715.0, 1287.0, 1716.0, 1716.0, 1287.0, 715.0, 286.0, 78.0, 13.0, 1.0,
    1.0, 14.0, 91.0, 364.0, 1001.0, 2002.0, 3003.0, 3432.0, 3003.0, 2002.0, 1001.0, 364.0, 91.0, 14.0, 1.0,
    1.0, 15.0, 105.0, 455.0, 1365.0, 3003.0, 5005.0, 6435.0, 6435.0, 5005.0, 3003.0, 1365.0, 455.0, 105.0, 15.0, 1.0};

}  // namespace

extern "C" {

// Copies the n + 1 values of row n. The rows before it hold n(n+1)/2 entries, so n = 4 starts at
// index 10 and gives 1, 4, 6, 4, 1. An n outside 0..15 fails before bin_coef is written.
TRVboolean BSbinomcoef(BSrc *rc, const int *n, double *bin_coef) {
  RcScope status(rc, "BSbinomcoef");
  if (*n < 0 || *n > 15) return status.fail(BSOUTOFDESN);
  const int start = *n * (*n + 1) / 2;
  for (int i = 0; i <= *n; ++i) bin_coef[i] = kBinomialRows[start + i];
  return TRUE;
}

// Invalid arguments return -1 and an overflow returns the largest int. Both report BSINARG, so the
// return value tells them apart.
int BScomb(BSrc *rc, const int *n, const int *k) {
  RcScope status(rc, "BScomb");
  const int nn = *n;
  const int kk = *k;
  if (kk > nn || kk < 0 || nn < 0) {
    status.fail(BSINARG);
    return -1;
  }
  if (kk == nn || kk == 0) return 1;
  if (nn < 16) return static_cast<int>(BScnp[nn][kk]);
  // Multiplicative rule in 64-bit integers: every partial product is an exact
  // binomial coefficient C(n - m + i, i), and they grow with i, so the first
  // one above the int range proves that the result does not fit either.
  const std::int64_t m = kk < nn - kk ? kk : nn - kk;
  std::int64_t r = 1;
  for (std::int64_t i = 1; i <= m; ++i) {
    // Multiplying before dividing keeps the division exact: C(20, 3) runs through 18, 18 * 19 / 2
    // = 171 and 171 * 20 / 3 = 1140. Both factors are within the int range, so the product fits in
    // 64 bits.
    r = r * (nn - m + i) / i;
    if (r > std::numeric_limits<int>::max()) {
      status.fail(BSINARG);
      return std::numeric_limits<int>::max();
    }
  }
  return static_cast<int>(r);
}

double BSpower(BSrc *rc, double base, int exponent) {
  if (rc) *rc = 0;
  if (exponent == 0) return 1.0;
  // Widened first, because the magnitude of the smallest int does not fit in an int.
  const long long e = exponent;
  const long long mag = std::llabs(e);
  if (mag < 10) {
    double result = base;
    for (long long i = 1; i < mag; ++i) result = base * result;
    return e < 0 ? 1.0 / result : result;
  }
  // The logarithm needs a positive argument, so the magnitude is raised and the sign put back for
  // odd exponents: (-2)^11 is computed as 2048, then negated.
  double result = std::exp(static_cast<double>(e) * std::log(std::fabs(base)));
  if (base < 0.0 && (mag % 2) == 1) result = -result;
  return result;
}

double BSrpower(double base, double exponent, BSrc *rc) {
  if (rc) *rc = 0;
  if (exponent == 0.0) return 1.0;
  return std::exp(exponent * std::log(base));
}

// Row i of the (d + 1) by (d + 1) array sym receives the elementary symmetric functions of the
// first i values of x. For x = {2, 3}, row 1 is 1, 2 and row 2 is 1, 5, 6.
TRVboolean BSgensym(BSrc *rc, const TRVshort *deg, const double *x, double *sym) {
  if (rc) *rc = 0;
  const int d = *deg;
  if (d < 0) return TRUE;
  const int w = d + 1;
  for (int i = 0; i <= d; ++i) sym[i * w] = 1.0;
  // The last entry of each row reads the cell just right of the previous row's diagonal, so those
  // cells must be zero. Cells farther right are not written.
  for (int i = 0; i < d; ++i) sym[i * w + i + 1] = 0.0;
  for (int i = 1; i <= d; ++i)
    for (int j = 1; j <= i; ++j) sym[i * w + j] = sym[(i - 1) * w + j - 1] * x[i - 1] + sym[(i - 1) * w + j];
  return TRUE;
}

double BSdmod(double value, double basis, BSrc *rc) {
  RcScope status(rc, "BSdmod");
  constexpr double tol = 2.220446049250313e-15;
  basis = std::fabs(basis);
  if (!(basis > tol)) {
    status.fail(BSZERODIV);
    return value;
  }
  // Truncate in floating point: a quotient beyond the 32-bit range is fine.
  const double q = value / basis;
  // trunc rounds toward zero, so the remainder takes the sign of value: -7 with basis 3 gives
  // about -1, not 2.
  double r = (q - std::trunc(q)) * basis;
  if (std::fabs(r) < tol || std::fabs(r - basis) < tol) r = 0.0;
  return r;
}

// Row j of imat holds the weights that combine the rnum_poles old poles into new pole j, stored
// row by row.
void BSinsrt_mat(TRVshort order, int rnum_poles, const double *rknots, int num_poles, const double *knots,
                 double *imat, BSrc *rc) {
  RcScope status(rc, "BSinsrt_mat");
  if (num_poles <= 0 || rnum_poles <= 0 || order < 1) return;
  const std::int64_t cells = std::int64_t{num_poles} * rnum_poles;
  for (std::int64_t i = 0; i < cells; ++i) imat[i] = 0.0;
  // lambda is indexed 0 .. order - 1.
  splinekit::ScratchArray<double, 100> lambda(order);
  if (!lambda.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int u = order - 1;
  for (int j = 0; j < num_poles; ++j) {
    // The search resumes at the previous span, which relies on knots being in ascending order. If
    // no span contains knots[j], u keeps its last value.
    for (int i = u; i <= rnum_poles - 1; ++i) {
      if (rknots[i] <= knots[j] && knots[j] < rknots[i + 1]) {
        u = i;
        break;
      }
    }
    lambda[0] = 1.0;
    int u2 = u;
    for (int r = 1; r <= order - 1; ++r) {
      const double tj = knots[j + r];
      double beta_l = 0.0;
      // Each weight is split between two neighbours, so the sum stays 1. With order 2, rknots {0,
      // 0, 1, 1} and knots {0, 0, 0.5, 1, 1}, row 1 has u = 1 and d1 = d2 = 0.5, giving weights
      // 0.5 and 0.5.
      for (int i = u2; i <= u; ++i) {
        const double d1 = tj - rknots[i];
        const double d2 = rknots[i + r] - tj;
        const double beta = lambda[i - u2] / (d2 + d1);
        lambda[i - u2] = beta * d2 + beta_l;
        beta_l = d1 * beta;
      }
      lambda[u - u2 + 1] = beta_l;
      --u2;
    }
    for (int r = 0; r <= order - 1; ++r) {
      const int col = u - order + 1 + r;
      if (col >= 0 && col < rnum_poles) imat[std::int64_t{j} * rnum_poles + col] = lambda[r];
    }
  }
}

TRVboolean BSssln(BSrc *rc, const double *p1, const double *p2, const int *m, double **q) {
  if (rc) *rc = 0;
  if (*m < 2) return TRUE;
  BSrc own = 0;
  const double axis[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
  double first[3];
  {
    const double d[3] = {q[0][0] - p1[0], q[0][1] - p1[1], q[0][2] - p1[2]};
    BScrossp(&own, axis, d, first);
  }
  for (int i = 1; i < *m; ++i) {
    const double d[3] = {q[i][0] - p1[0], q[i][1] - p1[1], q[i][2] - p1[2]};
    double c[3];
    BScrossp(&own, axis, d, c);
    // The comparison is strict, so a point on the line, whose cross product is zero, counts as not
    // on the same side.
    if (!(BSdotp(&own, c, first) > 0.0)) return FALSE;
  }
  return TRUE;
}

}  // extern "C"
