// Dense linear systems: LU decomposition with partial pivoting (Crout order)
// and its substitution, Householder least squares and its triangularisation
// step, and the elimination of bordered bidiagonal systems.
#include <cmath>

#include "bs_solve.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// One Householder reflection on column j of an nrow x ncol matrix (stride
// ncol) applied to the later columns and to the rcol right-hand sides.
// Returns sk (the new diagonal) through *diag; false when the column was left
// unchanged because it is numerically zero.
bool reflect_column(int nrow, int ncol, int rcol, double *cmat, double *rmat, int j,
                    double tol, double *sk_out) {
  auto C = [&](int i, int c) -> double & { return cmat[i * ncol + c]; };
  auto R = [&](int i, int c) -> double & { return rmat[i * rcol + c]; };
  double sk2 = 0.0;
  for (int i = j; i < nrow; ++i) sk2 += C(i, j) * C(i, j);
  const double cjj = C(j, j);
  const double sign = std::fabs(cjj) < tol ? 1.0 : (cjj < 0.0 ? 1.0 : -1.0);
  const double sk = sign * std::sqrt(sk2);
  *sk_out = sk;
  const double a1 = sk2 - cjj * sk;
  // Only a column that is zero below the diagonal needs no reflection. A
  // small one (B-spline tails of high orders reach 1e-8 and less) is reduced
  // like any other: the reflection does not depend on the column's scale, and
  // leaving it would leave entries below the diagonal that the banded
  // reduction clears as if they were Householder vectors.
  if (!(a1 > 0.0) || !std::isfinite(a1)) return false;
  C(j, j) -= sk;
  for (int c = j + 1; c < ncol; ++c) {
    double s1 = 0.0;
    for (int i = j; i < nrow; ++i) s1 += C(i, c) * C(i, j);
    s1 /= a1;
    for (int i = j; i < nrow; ++i) C(i, c) -= s1 * C(i, j);
  }
  for (int c = 0; c < rcol; ++c) {
    double s1 = 0.0;
    for (int i = j; i < nrow; ++i) s1 += R(i, c) * C(i, j);
    s1 /= a1;
    for (int i = j; i < nrow; ++i) R(i, c) -= s1 * C(i, j);
  }
  C(j, j) = sk;
  return true;
}

}  // namespace

extern "C" {

TRVboolean BSdecomp(BSrc *rc, const int *order, double *matrix, const TRVshort *rt_side,
                    double *rvec) {
  RcScope status(rc, "BSdecomp");
  const int n = *order;
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const double tol = zero_tol * zero_tol;
  auto M = [&](int i, int j) -> double & { return matrix[i * n + j]; };
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < k; ++i) {
      double s = M(i, k);
      for (int j = 0; j < i; ++j) s -= M(i, j) * M(j, k);
      M(i, k) = s;
    }
    for (int i = k; i < n; ++i) {
      double s = M(i, k);
      for (int j = 0; j < k; ++j) s -= M(i, j) * M(j, k);
      M(i, k) = s;
    }
    // Pivot: the largest magnitude; among equal ones the lowest row.
    int p = n - 1;
    double big = std::fabs(M(p, k));
    for (int i = n - 2; i >= k; --i)
      if (std::fabs(M(i, k)) >= big) {
        big = std::fabs(M(i, k));
        p = i;
      }
    if (big < tol) return status.fail(BSNOSOLUTION);
    if (p != k)
      for (int j = 0; j < n; ++j) {
        const double t = M(p, j);
        M(p, j) = M(k, j);
        M(k, j) = t;
      }
    if (*rt_side == 1) {
      const double t = rvec[p];
      rvec[p] = rvec[k];
      rvec[k] = t;
    }
    for (int i = k + 1; i < n; ++i) M(i, k) /= M(k, k);
  }
  return TRUE;
}

TRVboolean BSsolve(BSrc *rc, const int *order, const double *matrix, double *svec) {
  if (rc) *rc = 0;
  const int n = *order;
  for (int i = 0; i < n; ++i) {
    double s = svec[i];
    for (int j = 0; j < i; ++j) s -= matrix[i * n + j] * svec[j];
    svec[i] = s;
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = svec[i];
    for (int j = i + 1; j < n; ++j) s -= matrix[i * n + j] * svec[j];
    svec[i] = s / matrix[i * n + i];
  }
  return TRUE;
}

TRVboolean BShousehld(BSrc *rc, const int *nrow, const int *ncol, double *cmat,
                      const int *rcol, double *rmat, double *sol) {
  RcScope status(rc, "BShousehld");
  const int nr = *nrow, nc = *ncol, nrhs = *rcol;
  const double tol = BSparameters[BSTOLCLOSETOZERO];
  if (nr < nc || nc < 1) return status.fail(BSINARG);
  for (int j = 0; j < nc; ++j) {
    // A numerically zero column leaves the variable undetermined.
    double sk2 = 0.0;
    for (int i = j; i < nr; ++i) sk2 += cmat[i * nc + j] * cmat[i * nc + j];
    if (std::sqrt(sk2) < tol) return status.fail(BSNOSOLUTION);
    double sk;
    reflect_column(nr, nc, nrhs, cmat, rmat, j, tol, &sk);
  }
  for (int c = 0; c < nrhs; ++c) {
    for (int i = nc - 1; i >= 0; --i) {
      double s = rmat[i * nrhs + c];
      for (int j = i + 1; j < nc; ++j) s -= cmat[i * nc + j] * sol[j * nrhs + c];
      sol[i * nrhs + c] = s / cmat[i * nc + i];
    }
  }
  return TRUE;
}

void BShshldtran(int nrow, int ncol, int rcol, double *cmat, double *rmat, BSrc *rc) {
  if (rc) *rc = 0;
  if (nrow <= 0) return;
  const double tol = BSparameters[BSTOLCLOSETOZERO];
  const int cols = nrow < ncol ? nrow : ncol;
  for (int j = 0; j < cols; ++j) {
    double sk;
    reflect_column(nrow, ncol, rcol, cmat, rmat, j, tol, &sk);
  }
}

void BSmod_gauss(const double *mu, const double *lambda, double *lst_col, TRVshort skip,
                 double *rside, int n, int nr, BSrc *rc) {
  RcScope status(rc, "BSmod_gauss");
  if (n < 2 || nr < 1) {
    status.fail(BSINARG);
    return;
  }
  ScratchArray<double, 10> saved(nr);
  if (!saved.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  auto R = [&](int i, int c) -> double & { return rside[i * nr + c]; };
  for (int c = 0; c < nr; ++c) saved[c] = R(n - 1, c);

  int p = 1;
  for (int i = 1; i <= n - 2 && mu[i] >= 0.5; ++i) ++p;

  for (int i = 0; i <= p - 2; ++i) {
    if (mu[i] == 0.0) {
      status.fail(BSNOSOLUTION);
      return;
    }
    const double f = lambda[i] / mu[i];
    lst_col[i + 1] -= f * lst_col[i];
    for (int c = 0; c < nr; ++c) R(i + 1, c) -= f * R(i, c);
  }
  for (int k = n - 2; k >= p; --k) {
    if (lambda[k] == 0.0) {
      status.fail(BSNOSOLUTION);
      return;
    }
    const double f = mu[k] / lambda[k];
    lst_col[k] -= f * lst_col[k + 1];
    for (int c = 0; c < nr; ++c) R(k, c) -= f * R(k + 1, c);
  }
  const double det = lst_col[p - 1] * lambda[p - 1] - mu[p - 1] * lst_col[p];
  if (det == 0.0) {
    status.fail(BSNOSOLUTION);
    return;
  }
  for (int c = 0; c < nr; ++c) {
    const double r0 = R(p - 1, c), r1 = R(p, c);
    R(n - 1, c) = (r0 * lambda[p - 1] - r1 * mu[p - 1]) / det;
    R(p - 1, c) = -(r0 * lst_col[p] - r1 * lst_col[p - 1]) / det;
  }
  if (skip) return;
  // Divisors used below: mu[0..p-2] and lambda[p..n-2] were tested in the
  // sweeps; lambda[n-2] may not have been.
  if (lambda[n - 2] == 0.0) {
    status.fail(BSNOSOLUTION);
    return;
  }
  for (int c = 0; c < nr; ++c) {
    const double xl = R(n - 1, c);
    for (int i = 0; i <= p - 2; ++i) R(i, c) = (R(i, c) - xl * lst_col[i]) / mu[i];
    for (int i = p; i <= n - 3; ++i) R(i, c) = (R(i + 1, c) - xl * lst_col[i + 1]) / lambda[i];
    R(n - 2, c) = (saved[c] - xl * lst_col[n - 1]) / lambda[n - 2];
  }
}

}  // extern "C"
