// B-spline basis functions on one span (de Boor-Cox recurrence computed in
// place) and the de Boor scheme of one span with derivatives.
#include <cmath>

#include "bs_eval.h"
#include "splinekit.h"
#include "splinekit/internal/basis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::basis::derivative_level;
using splinekit::basis::plain_level;

namespace {

constexpr int kMaxOrder = 16;      // work arrays of the derivative routines
constexpr int kMaxOrderValues = 100;  // ratios of the value-only recurrence

}  // namespace

extern "C" {

void BSmansf0(BSrc *rc, int k, const double *knots, int j, double par, double *b) {
  RcScope status(rc, "BSmansf0");
  if (k < 1 || k > kMaxOrderValues) {
    status.fail(BSOUTOFDESN);
    return;
  }
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const double eps = zero_tol * zero_tol;
  if (std::fabs(knots[j + 1] - knots[j]) < eps) {
    status.fail(BSINARG);
    return;
  }
  double a[kMaxOrderValues];
  b[0] = 1.0;
  for (int r = 1; r <= k - 1; ++r) {
    if (!plain_level(knots, j, par, r, eps, a, b)) {
      status.fail(BSZERODIV);
      return;
    }
  }
}

void BSmansf1(BSrc *rc, int k, const double *knots, int j, double par, double *b,
              double *bd) {
  RcScope status(rc, "BSmansf1");
  if (k < 1 || k > kMaxOrder) {
    status.fail(BSOUTOFDESN);
    return;
  }
  const double eps = BSparameters[BSTOLCLOSETOZERO];
  if (std::fabs(knots[j + 1] - knots[j]) < eps) {
    status.fail(BSINARG);
    return;
  }
  b[0] = 1.0;
  bd[0] = 0.0;
  if (k == 1) {
    // Degree 0 has no interval to differentiate over.
    status.fail(BSZERODIV);
    return;
  }
  double a[kMaxOrder + 1], d[kMaxOrder + 1];
  const int p = k - 1;
  for (int r = 1; r <= p - 1; ++r) {
    if (!plain_level(knots, j, par, r, eps, a, b)) {
      status.fail(BSZERODIV);
      return;
    }
  }
  if (!derivative_level(knots, j, par, p, eps, a, d, b, bd, nullptr)) status.fail(BSZERODIV);
}

void BSmansf2(BSrc *rc, int k, const double *knots, int j, double par, double *b,
              double *bd, double *bd2) {
  RcScope status(rc, "BSmansf2");
  if (k < 1 || k > kMaxOrder) {
    status.fail(BSOUTOFDESN);
    return;
  }
  const double eps = BSparameters[BSTOLCLOSETOZERO];
  if (std::fabs(knots[j + 1] - knots[j]) < eps) {
    status.fail(BSINARG);
    return;
  }
  b[0] = 1.0;
  bd[0] = 0.0;
  bd2[0] = 0.0;
  if (k <= 2) {
    // The first-derivative level would have degree 0: no interval.
    status.fail(BSZERODIV);
    return;
  }
  double a[kMaxOrder + 1], d[kMaxOrder + 1];
  const int p = k - 1, q = k - 2;
  for (int r = 1; r <= q - 1; ++r) {
    if (!plain_level(knots, j, par, r, eps, a, b)) {
      status.fail(BSZERODIV);
      return;
    }
  }
  if (!derivative_level(knots, j, par, q, eps, a, d, b, bd, nullptr) ||
      !derivative_level(knots, j, par, p, eps, a, d, b, bd, bd2))
    status.fail(BSZERODIV);
}

TRVboolean BSbspl(BSrc *rc, const double (*poles)[3], const double *weights,
                  const double *knots, const TRVshort *order, const TRVshort *rational,
                  const int *interval, const int *num_dervi, const double *u,
                  double (*answer)[4]) {
  RcScope status(rc, "BSbspl");
  const int nd = *num_dervi;
  for (int r = 0; r <= nd; ++r)
    for (int c = 0; c < 4; ++c) answer[r][c] = 0.0;
  const int k = *order;
  if (k < 2 || k > kMaxOrder) return status.fail(BSOUTOFDESN);
  if (nd < 0) return status.fail(BSINARG);

  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const int p = k - 1;
  const int n = nd < p ? nd : p;
  const bool rat = *rational != 0;
  const int cols = rat ? 4 : 3;
  const int I = *interval;
  const double x = *u;

  double left[kMaxOrder + 1], right[kMaxOrder + 1];
  for (int i = 1; i <= p; ++i) {
    left[i] = x - knots[I + i - p];
    right[i] = knots[I + i] - x;
  }

  auto load = [&](int row, int pole) {
    for (int c = 0; c < 3; ++c) answer[row][c] = poles[pole][c];
    answer[row][3] = rat ? weights[pole] : 0.0;
  };

  // The point: the de Boor scheme run from the end of the span farther from
  // the parameter.
  if (left[p] < right[1]) {
    for (int i = 0; i <= p; ++i) load(i, I - p + i);
    for (int r = 1; r <= p; ++r) {
      for (int i = 0; i <= p - r; ++i) {
        const double alpha = left[r + i], beta = right[i + 1];
        const double sum = alpha + beta;
        if (sum < zero_tol) return status.fail(BSDEGENERATE);
        for (int c = 0; c < cols; ++c)
          answer[i][c] = (answer[i + 1][c] * alpha + answer[i][c] * beta) / sum;
      }
    }
  } else {
    for (int i = 0; i <= p; ++i) load(i, I - i);
    for (int r = 1; r <= p; ++r) {
      for (int i = 0; i <= p - r; ++i) {
        const double alpha = left[p - i], beta = right[p - r + 1 - i];
        const double sum = alpha + beta;
        if (sum < zero_tol) return status.fail(BSDEGENERATE);
        for (int c = 0; c < cols; ++c)
          answer[i][c] = (answer[i + 1][c] * beta + answer[i][c] * alpha) / sum;
      }
    }
  }

  // Derivative r: the poles of the span differenced r times (the control
  // points of the r-th derivative, degree p - r), then the de Boor scheme on
  // them. Every knot interval used contains the span, so none is empty for a
  // non-empty span, and no differences of nearly equal scheme values are
  // divided by small steps (which loses about one digit per order at high
  // degrees).
  double diff[kMaxOrder][4];
  for (int m = 0; m <= p; ++m) {
    for (int c = 0; c < 3; ++c) diff[m][c] = poles[I - p + m][c];
    diff[m][3] = rat ? weights[I - p + m] : 0.0;
  }
  for (int r = 1; r <= n; ++r) {
    const int q = p - r;
    for (int m = p; m >= r; --m) {
      const int g = I - p + m;
      const double den = knots[g + q + 1] - knots[g];
      if (den < zero_tol) return status.fail(BSDEGENERATE);
      const double f = (q + 1) / den;
      for (int c = 0; c < cols; ++c) diff[m][c] = f * (diff[m][c] - diff[m - 1][c]);
    }
    double work[kMaxOrder][4];
    for (int m = r; m <= p; ++m)
      for (int c = 0; c < cols; ++c) work[m][c] = diff[m][c];
    for (int lev = 1; lev <= q; ++lev) {
      for (int m = p; m >= r + lev; --m) {
        const int g = I - p + m;
        const double a = (x - knots[g]) / (knots[g + q + 1 - lev] - knots[g]);
        for (int c = 0; c < cols; ++c) work[m][c] = (1.0 - a) * work[m - 1][c] + a * work[m][c];
      }
    }
    for (int c = 0; c < cols; ++c) answer[r][c] = work[p][c];
  }
  // Rows above the degree: the homogeneous curve is a polynomial of degree p.
  for (int r = n + 1; r <= nd; ++r)
    for (int c = 0; c < 4; ++c) answer[r][c] = 0.0;
  if (!rat)
    for (int r = 0; r <= nd; ++r) answer[r][3] = 0.0;
  return TRUE;
}

TRVboolean BSrspl(BSrc *rc, const int *num_dervi, const TRVshort *order, double (*bspl)[4]) {
  RcScope status(rc, "BSrspl");
  (void)order;
  const int nd = *num_dervi;
  if (nd < 0) return status.fail(BSINARG);
  const double w = bspl[0][3];
  for (int c = 0; c < 3; ++c) bspl[0][c] /= w;
  // Quotient rule for every requested order: C = A / w gives
  // C^(r) = (A^(r) - sum_{i=1..r} binom(r, i) w^(i) C^(r-i)) / w. The
  // homogeneous rows above the degree are zero, the Cartesian ones are not.
  double coef[kMaxOrder];
  for (int r = 1; r <= nd; ++r) {
    BSbinomcoef(status.ptr(), &r, coef);
    if (status.failed()) return FALSE;
    for (int c = 0; c < 3; ++c) {
      double v = bspl[r][c];
      for (int i = 1; i <= r; ++i) v -= coef[i] * bspl[i][3] * bspl[r - i][c];
      bspl[r][c] = v / w;
    }
  }
  return TRUE;
}

}  // extern "C"
