// Curve evaluation at one parameter: the dispatcher, the span evaluators with
// up to two derivatives and the one-sided evaluation at knots to any order.
#include <cmath>
#include <utility>

#include "bs_eval.h"
#include "splinekit.h"
#include "splinekit/internal/basis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

constexpr int kMaxOrder = 16;
constexpr int kMaxValueOrder = 100;
constexpr int kMaxDerivatives = 15;

// Sums of basis values times poles (and weights) for the rows wanted, each
// over the poles in order. The test for weights stands outside the loops so
// that, with the order and the rows known where this is inlined, they unroll.
template <bool Rational>
SPLINEKIT_ALWAYS_INLINE void accumulate(int k, const double *P, const double *W, const double *const basis[3],
                                        int rows, double (*A)[3], double *w) {
#pragma GCC unroll 16
  for (int m = 0; m < k; ++m) {
#pragma GCC unroll 3
    for (int r = 0; r < rows; ++r) {
      const double bv = basis[r][m];
      A[r][0] += bv * P[3 * m];
      A[r][1] += bv * P[3 * m + 1];
      A[r][2] += bv * P[3 * m + 2];
      if constexpr (Rational) w[r] += bv * W[m];
    }
  }
}

// rows = 1, 2 or 3 (value, first, second derivative); basis[r] holds k values.
SPLINEKIT_ALWAYS_INLINE void combine(int k, const double *poles, const double *weights, int j,
             const double *const basis[3], int rows, double (*c)[3]) {
  double A[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  double w[3] = {0, 0, 0};
  const int first = j - k + 1;
  const double *P = poles + 3 * first;
  if (!weights) {
    accumulate<false>(k, P, nullptr, basis, rows, A, w);
    for (int r = 0; r < rows; ++r)
      for (int i = 0; i < 3; ++i) c[r][i] = A[r][i];
    return;
  }
  accumulate<true>(k, P, weights + first, basis, rows, A, w);
  for (int i = 0; i < 3; ++i) {
    const double q = A[0][i] / w[0];
    c[0][i] = q;
    if (rows > 1) {
      const double q1 = (A[1][i] - q * w[1]) / w[0];
      c[1][i] = q1;
      if (rows > 2) c[2][i] = (A[2][i] - 2.0 * q1 * w[1] - q * w[2]) / w[0];
    }
  }
}

// Value and nd derivatives (nd 0, 1 or 2) on span j of a curve of order K:
// the steps of BSmansf0 (nd 0), BSmansf1 (nd 1, and nd 2 on linear pieces)
// or BSmansf2 and of combine, in the same order, with the order fixed so
// that the loops unroll and the work arrays stay in registers. False, with
// c untouched, where a knot interval is too short: the general path then
// runs again and reports.
template <int K, int ND, int... R>
SPLINEKIT_ALWAYS_INLINE bool fixed_rows(const double *poles, const double *weights, const double *knots, int j,
                                        double par, double (*c)[3], std::integer_sequence<int, R...>) {
  using splinekit::basis::derivative_level;
  using splinekit::basis::plain_level;
  constexpr int p = K - 1;
  // Plain levels 1 .. last: all of them for values alone, up to the degree
  // below the first derivative level otherwise.
  constexpr int last = ND == 0 ? p : (ND == 1 || K == 2) ? p - 1 : p - 2;
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const double eps = ND == 0 ? zero_tol * zero_tol : zero_tol;
  if (std::fabs(knots[j + 1] - knots[j]) < eps) return false;
  double a[K + 1], d[K + 1], b[K], bd[K], bd2[K];
  b[0] = 1.0;
  bd[0] = 0.0;
  bd2[0] = 0.0;
  if (splinekit::basis::bezier_knots(knots, j, p)) {
    using splinekit::basis::bezier_derivative_level;
    using splinekit::basis::bezier_plain_level;
    const double span = knots[j + 1] - knots[j];
    const double ratio = (par - knots[j]) / span, rest = 1.0 - ratio;
#pragma GCC unroll 16
    for (int r = 1; r <= last; ++r) bezier_plain_level(r, ratio, rest, b);
    if constexpr (ND == 1 || (ND == 2 && K == 2)) {
      bezier_derivative_level(p, ratio, rest, span, b, bd, nullptr);
      if constexpr (ND == 2) bd2[0] = bd2[1] = 0.0;
    } else if constexpr (ND == 2) {
      bezier_derivative_level(p - 1, ratio, rest, span, b, bd, nullptr);
      bezier_derivative_level(p, ratio, rest, span, b, bd, bd2);
    }
    const double *basis[3] = {b, bd, bd2};
    combine(K, poles, weights, j, basis, ND + 1, c);
    return true;
  }
  // R runs over 0 .. p - 1; levels beyond last are skipped.
  const bool ok = ((R + 1 > last || plain_level(knots, j, par, R + 1, eps, a, b)) && ...);
  if (!ok) return false;
  if constexpr (ND == 1 || (ND == 2 && K == 2)) {
    if (!derivative_level(knots, j, par, p, eps, a, d, b, bd, nullptr)) return false;
    if constexpr (ND == 2) bd2[0] = bd2[1] = 0.0;
  } else if constexpr (ND == 2) {
    if (!derivative_level(knots, j, par, p - 1, eps, a, d, b, bd, nullptr) ||
        !derivative_level(knots, j, par, p, eps, a, d, b, bd, bd2))
      return false;
  }
  const double *basis[3] = {b, bd, bd2};
  combine(K, poles, weights, j, basis, ND + 1, c);
  return true;
}

// fixed_rows for the orders it serves (2 to 8); false for the others.
template <int ND>
bool fixed_order_rows(int k, const double *poles, const double *weights, const double *knots, int j, double par,
                      double (*c)[3]) {
  switch (k) {
#define SPLINEKIT_FIXED_ORDER(K) \
  case K:                        \
    return fixed_rows<K, ND>(poles, weights, knots, j, par, c, std::make_integer_sequence<int, K - 1>());
    SPLINEKIT_FIXED_ORDER(2)
    SPLINEKIT_FIXED_ORDER(3)
    SPLINEKIT_FIXED_ORDER(4)
    SPLINEKIT_FIXED_ORDER(5)
    SPLINEKIT_FIXED_ORDER(6)
    SPLINEKIT_FIXED_ORDER(7)
    SPLINEKIT_FIXED_ORDER(8)
#undef SPLINEKIT_FIXED_ORDER
    default:
      return false;
  }
}

// fixed_order_rows for 0, 1 or 2 derivatives; false for more.
bool fixed_order_rows_nd(int nd, int k, const double *poles, const double *weights, const double *knots, int j,
                         double par, double (*c)[3]) {
  switch (nd) {
    case 0:
      return fixed_order_rows<0>(k, poles, weights, knots, j, par, c);
    case 1:
      return fixed_order_rows<1>(k, poles, weights, knots, j, par, c);
    case 2:
      return fixed_order_rows<2>(k, poles, weights, knots, j, par, c);
    default:
      return false;
  }
}

void zero_rows(double (*c)[3], int rows) {
  for (int r = 0; r < rows; ++r) c[r][0] = c[r][1] = c[r][2] = 0.0;
}

// Rows 0..n of the span: the poles in diff (C columns) differenced level by
// level with the reciprocal intervals of inv, each level summed with the
// basis of its degree from ndu. Column 3 is 0 when C is 3.
template <int C>
void derivative_rows(const double (*ndu)[kMaxOrder], const double (*inv)[kMaxOrder],
                     double (*diff)[4], int p, int n, double (*rows)[4]) {
  for (int r = 0; r <= n; ++r) {
    const int q = p - r;
    if (r > 0) {
      // Pole g = span - p + m over U[g] .. U[g + q + 1]: interval m - r of
      // degree q + 1 in the table.
      const double *iv = inv[q + 1];
      for (int m = p; m >= r; --m) {
        const double f = (q + 1) * iv[m - r];
        for (int c = 0; c < C; ++c) diff[m][c] = f * (diff[m][c] - diff[m - 1][c]);
      }
    }
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int m = r; m <= p; ++m) {
      const double bv = ndu[m - r][q];
      s0 += bv * diff[m][0];
      s1 += bv * diff[m][1];
      s2 += bv * diff[m][2];
      if constexpr (C == 4) s3 += bv * diff[m][3];
    }
    rows[r][0] = s0;
    rows[r][1] = s1;
    rows[r][2] = s2;
    rows[r][3] = s3;
  }
}

// Point and derivatives 0..nd on one span, converted to Cartesian rows.
//
// One triangular table holds the basis functions of every degree 0..p that
// are non-zero on the span (the recurrence of Cox and de Boor, column r the
// degree r). Derivative r is the sum of the poles differenced r times (the
// control points of the r-th derivative, degree p - r) times the basis of
// degree p - r from the same table: every knot interval used contains the
// span, so none is empty for a non-empty span, and no differences of nearly
// equal values are divided by small steps (which loses about one digit per
// order at high degrees). Rows above the degree are zero in homogeneous form.
bool span_rows(BSrc *rc, const TRVbsp_curve *curve, int span, double t, int nd,
               double (*out)[3]) {
  const int k = curve->order;
  if (k < 2 || k > kMaxOrder) {
    *rc = BSOUTOFDESN;
    return false;
  }
  if (nd < 0) {
    *rc = BSINARG;
    return false;
  }
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const int p = k - 1;
  const int n = nd < p ? nd : p;
  const bool rat = curve->rational != 0;
  const double *U = curve->knots;

  // ndu[j][r]: basis function j of degree r (N_{span-r+j, r}) at t;
  // inv[j][r]: 1 / (U[span+r+1] - U[span+1-j+r]), the knot intervals of
  // degree j, which the differences of the poles use again.
  double ndu[kMaxOrder][kMaxOrder], inv[kMaxOrder][kMaxOrder];
  double left[kMaxOrder], right[kMaxOrder];
  ndu[0][0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = t - U[span + 1 - j];
    right[j] = U[span + j] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double den = right[r + 1] + left[j - r];
      if (den < zero_tol) {
        *rc = BSDEGENERATE;
        return false;
      }
      const double rd = 1.0 / den;
      inv[j][r] = rd;
      const double tmp = ndu[r][j - 1] * rd;
      ndu[r][j] = saved + right[r + 1] * tmp;
      saved = left[j - r] * tmp;
    }
    ndu[j][j] = saved;
  }

  // The span's poles (homogeneous) and their differences, level by level.
  double diff[kMaxOrder][4];
  const double *P = curve->poles + 3 * (span - p);
  const double *W = rat ? curve->weights + (span - p) : nullptr;
  for (int m = 0; m <= p; ++m) {
    diff[m][0] = P[3 * m];
    diff[m][1] = P[3 * m + 1];
    diff[m][2] = P[3 * m + 2];
    diff[m][3] = W ? W[m] : 0.0;
  }
  double rows[kMaxDerivatives + 1][4];
  if (rat)
    derivative_rows<4>(ndu, inv, diff, p, n, rows);
  else
    derivative_rows<3>(ndu, inv, diff, p, n, rows);
  for (int r = n + 1; r <= nd; ++r)
    for (int c = 0; c < 4; ++c) rows[r][c] = 0.0;

  if (!rat) {
    for (int r = 0; r <= nd; ++r)
      for (int c = 0; c < 3; ++c) out[r][c] = rows[r][c];
    return true;
  }
  // Quotient rule for every order: C = A / w gives
  // C^(r) = (A^(r) - sum_{i=1..r} binom(r, i) w^(i) C^(r-i)) / w.
  const double w = rows[0][3];
  double binom[kMaxDerivatives + 1];
  for (int c = 0; c < 3; ++c) out[0][c] = rows[0][c] / w;
  binom[0] = 1.0;
  for (int r = 1; r <= nd; ++r) {
    binom[r] = 1.0;
    for (int i = r - 1; i >= 1; --i) binom[i] += binom[i - 1];  // row r of Pascal's triangle
    for (int c = 0; c < 3; ++c) {
      double v = rows[r][c];
      for (int i = 1; i <= r; ++i) v -= binom[i] * rows[i][3] * out[r - i][c];
      out[r][c] = v / w;
    }
  }
  return true;
}

}  // namespace

void splinekit::eval_span(const TRVbsp_curve *curve, double par, int num_deriv, double (*eval)[3], BSrc *rc) {
  const int k = curve->order;
  if (k == curve->num_poles && curve->poles && curve->knots && (!curve->rational || curve->weights) &&
      fixed_order_rows_nd(num_deriv, k, curve->poles, curve->rational ? curve->weights : nullptr, curve->knots, k - 1,
                          par, eval)) {
    *rc = 0;
    return;
  }
  BScveval(curve, par, num_deriv, eval, rc);
}

extern "C" {

void BScveval0(BSrc *rc, int k, const double *poles, const double *weights,
               const double *knots, int j, double par, double *c) {
  RcScope status(rc, "BScveval0");
  double fixed[1][3];
  if (fixed_order_rows<0>(k, poles, weights, knots, j, par, fixed)) {
    c[0] = fixed[0][0];
    c[1] = fixed[0][1];
    c[2] = fixed[0][2];
    return;
  }
  double b[kMaxValueOrder];
  BSmansf0(status.ptr(), k, knots, j, par, b);
  if (status.failed()) return;
  const double *basis[3] = {b, nullptr, nullptr};
  double row[1][3];
  combine(k, poles, weights, j, basis, 1, row);
  c[0] = row[0][0];
  c[1] = row[0][1];
  c[2] = row[0][2];
}

void BScveval1(BSrc *rc, int k, const double *poles, const double *weights,
               const double *knots, int j, double par, double (*c)[3]) {
  RcScope status(rc, "BScveval1");
  if (fixed_order_rows<1>(k, poles, weights, knots, j, par, c)) return;
  double b[kMaxOrder], bd[kMaxOrder];
  BSmansf1(status.ptr(), k, knots, j, par, b, bd);
  if (status.failed()) return;
  zero_rows(c, 2);
  const double *basis[3] = {b, bd, nullptr};
  combine(k, poles, weights, j, basis, 2, c);
}

void BScveval2(BSrc *rc, int k, const double *poles, const double *weights,
               const double *knots, int j, double par, double (*c)[3]) {
  RcScope status(rc, "BScveval2");
  if (fixed_order_rows<2>(k, poles, weights, knots, j, par, c)) return;
  double b[kMaxOrder], bd[kMaxOrder], bd2[kMaxOrder];
  if (k == 2) {
    // Linear pieces: the second derivatives of the basis vanish. A rational
    // curve still has a second derivative through its weight function.
    BSmansf1(status.ptr(), k, knots, j, par, b, bd);
    bd2[0] = bd2[1] = 0.0;
  } else {
    BSmansf2(status.ptr(), k, knots, j, par, b, bd, bd2);
  }
  if (status.failed()) return;
  zero_rows(c, 3);
  const double *basis[3] = {b, bd, bd2};
  combine(k, poles, weights, j, basis, 3, c);
}

TRVboolean BScveval_b(BSrc *rc, const TRVbsp_curve *curve, const double *t,
                      const int *num_dervi, const TRVshort *eval_bound, TRVshort *boundary,
                      double (*left_derv)[3], double (*right_derv)[3]) {
  RcScope status(rc, "BScveval_b");
  (void)eval_bound;
  const int nd_req = *num_dervi;
  if (nd_req > kMaxDerivatives || nd_req < 0) return status.fail(BSINARG);
  if (!curve || !curve->poles || !curve->knots || (curve->rational && !curve->weights))
    return status.fail(BSNULL);
  const int k = curve->order, p = k - 1, n = curve->num_poles;
  if (k < 2 || k > kMaxOrder) return status.fail(BSOUTOFDESN);
  const double *knots = curve->knots;

  int s = 0;
  BSfindspn(status.ptr(), &curve->order, &curve->num_poles, knots, t, &s);
  if (status.failed()) return FALSE;

  // The span that starts at the last copy of an interior knot equal to t.
  int s2 = s;
  if (s < n - 1 && knots[s + 1] == *t) {
    int i = s + 2;
    while (i <= n && knots[i] <= *t) ++i;
    if (i > n) return status.fail(BSDEGENERATE);
    s2 = i - 1;
  }
  const int mult = s2 - s;
  const int nd = nd_req < p ? nd_req : p;
  const bool discontinuous = mult > 0 && p - mult < nd;
  *boundary = discontinuous ? 1 : 0;

  if (!span_rows(status.ptr(), curve, s, *t, nd_req, left_derv)) return FALSE;
  if (discontinuous && !span_rows(status.ptr(), curve, s2, *t, nd_req, right_derv))
    return FALSE;
  return TRUE;
}

void BScveval(const TRVbsp_curve *curve, double par, int num_deriv, double (*eval)[3],
              BSrc *rc) {
  RcScope status(rc, "BScveval");
  if (num_deriv < 0) {
    status.fail(BSINARG);
    return;
  }
  if (!curve || !curve->poles || !curve->knots || (curve->rational && !curve->weights)) {
    status.fail(BSNULL);
    return;
  }

  if (num_deriv <= 2) {
    const int k = curve->order;
    int s = k - 1;
    if (k != curve->num_poles || k < 1) {
      BSfindspn(status.ptr(), &curve->order, &curve->num_poles, curve->knots, &par, &s);
      if (status.failed()) return;
    }
    const double *weights = curve->rational ? curve->weights : nullptr;
    // The orders with a fixed path are evaluated here directly; the span
    // evaluators below run it again and report where it cannot serve.
    if (fixed_order_rows_nd(num_deriv, k, curve->poles, weights, curve->knots, s, par, eval)) return;
    switch (num_deriv) {
      case 0:
        BScveval0(status.ptr(), k, curve->poles, weights, curve->knots, s, par, eval[0]);
        break;
      case 1:
        BScveval1(status.ptr(), k, curve->poles, weights, curve->knots, s, par, eval);
        break;
      default:
        BScveval2(status.ptr(), k, curve->poles, weights, curve->knots, s, par, eval);
        break;
    }
    return;
  }

  // Higher derivatives: the left side of a knot; the right side is dropped.
  double right[kMaxDerivatives + 1][3];
  TRVshort boundary = 0;
  const TRVshort eval_bound = 0;
  BScveval_b(status.ptr(), curve, &par, &num_deriv, &eval_bound, &boundary, eval, right);
}

}  // extern "C"
