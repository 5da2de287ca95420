// Eigenvalues and eigenvectors of symmetric 3 x 3 matrices (scatter matrices
// of point sets) and the eigenvector of a 2 x 2 symmetric pencil.
#include <cmath>
#include <utility>

#include "bs_solve.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Eigenvalues come from the roots of the characteristic cubic, eigenvectors from elimination on
// the matrix minus an eigenvalue, and a combined solve joins the two. It scales huge input down,
// takes the eigenvalues in decreasing magnitude, merges neighbours that nearly agree, and requests
// vectors group by group with the group's size as multiplicity. Cross products then complete or
// correct the third axis. Vectors are stored as rows. The 2 x 2 pencil solve stands apart and
// shares no state with the rest.
constexpr double kScaleLimit = 1e12;

// Keeps the sign, so 4 gives 2 and -4 gives -2; a small negative eigenvalue can then be compared
// with a small positive one.
double signed_root(double e) { return e > 0.0 ? std::sqrt(e) : -std::sqrt(std::fabs(e)); }

void set_axes(double v[3][3], int count) {
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1.0 : 0.0;
}

}  // namespace

extern "C" {

void BSeigval3x3(const double mat[3][3], int *num_eig, double evalues[3], BSrc *rc) {
  RcScope status(rc, "BSeigval3x3");
  *num_eig = 0;
  // Only the diagonal sets the scale. If it is all zero, tol stays 0 and the matrix takes the
  // cubic route even when every entry is zero.
  double max = 0.0;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(mat[i][i]) > max) max = std::fabs(mat[i][i]);
  double tol = 0.0;
  bool diagonal = false;
  if (max > 0.0) {
    tol = 1e-10 * max;
    diagonal = true;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != j && std::fabs(mat[i][j]) >= tol) diagonal = false;
  }
  if (diagonal) {
    for (int i = 0; i < 3; ++i) evalues[i] = mat[i][i];
  } else {
    // Products of two entries scale with the square of the matrix, so their cutoff is built from
    // tol squared.
    const double sqtol = 10.0 * tol * tol;
    const auto &M = mat;
    double b1 = M[2][1] * M[1][2] - M[2][2] * M[1][1];
    double b2 = M[2][2] * M[1][0] - M[1][2] * M[2][0];
    double b3 = M[2][0] * M[1][1] - M[2][1] * M[1][0];
    const double t1 = std::fabs(b1) < 2.0 * sqtol ? 0.0 : M[0][0] * b1;
    const double t2 = std::fabs(b2) < 2.0 * sqtol ? 0.0 : M[0][1] * b2;
    const double t3 = std::fabs(b3) < 2.0 * sqtol ? 0.0 : M[0][2] * b3;
    double c0 = t3 + t1 + t2;
    if (std::fabs(c0) < 1e-12) c0 = 0.0;
    double c1 = M[2][2] * M[1][1] + M[2][2] * M[0][0] + M[1][1] * M[0][0] -
                M[2][1] * M[1][2] - M[0][1] * M[1][0] - M[2][0] * M[0][2];
    if (std::fabs(c1) < sqtol) c1 = 0.0;
    const double c2 = -M[2][2] - M[1][1] - M[0][0];
    // Coefficients ascend from the constant term: minus the determinant, the sum of the principal
    // 2 x 2 minors, minus the trace, 1. For rows (2,1,0), (1,2,0), (0,0,3) they are -9, 15, -7, 1,
    // with roots 3, 3, 1.
    const double coeffs[4] = {c0, c1, c2, 1.0};
    const TRVshort degree = 3;
    double rz[3], iz[3];
    BSrpoly(status.ptr(), coeffs, &degree, rz, iz);
    // Leaves *num_eig at 0, which tells the caller that evalues is not filled.
    if (status.failed()) return;
    for (int i = 0; i < 3; ++i) evalues[i] = rz[i];
  }
  *num_eig = 3;
  // Decreasing magnitude; equal magnitudes keep their order.
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = 0; i < 2; ++i)
      if (std::fabs(evalues[i]) < std::fabs(evalues[i + 1])) {
        std::swap(evalues[i], evalues[i + 1]);
        swapped = true;
      }
  }
}

void BSeigvcm3x3(const double matrix[3][3], double evalue, int mult, int *num_evec,
                 double evectors[3][3], BSrc *rc) {
  RcScope status(rc, "BSeigvcm3x3");
  if (mult < 1 || mult > 3) {
    status.fail(BSINARG);
    return;
  }
  if (mult == 3) {
    *num_evec = 3;
    set_axes(evectors, 3);
    return;
  }
  double A[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] = matrix[i][j] - (i == j ? evalue : 0.0);
  // index[c] is the original coordinate now held in column c. Row swaps leave the solution alone,
  // but column swaps permute the unknowns, so results are written through index.
  int index[3] = {0, 1, 2};
  auto swap_rows = [&](int r1, int r2) {
    for (int j = 0; j < 3; ++j) std::swap(A[r1][j], A[r2][j]);
  };
  auto swap_cols = [&](int c1, int c2) {
    for (int i = 0; i < 3; ++i) std::swap(A[i][c1], A[i][c2]);
    std::swap(index[c1], index[c2]);
  };

  // First pivot over the whole matrix.
  int pr = 0, pc = 0;
  double big = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(A[i][j]) > big) {
        big = std::fabs(A[i][j]);
        pr = i;
        pc = j;
      }
  if (big == 0.0) {
    // The shifted matrix is zero: every vector is an eigenvector.
    *num_evec = mult;
    set_axes(evectors, mult);
    return;
  }
  if (pr != 0) swap_rows(0, pr);
  if (pc != 0) swap_cols(0, pc);
  for (int j = 1; j < 3; ++j) {
    // The pivot has the largest magnitude, so f stays within -1 to 1 and rounding errors are not
    // amplified.
    const double f = -A[j][0] / A[0][0];
    for (int c = 0; c < 3; ++c) A[j][c] += f * A[0][c];
  }
  // Second pivot over rows and columns 1, 2 (position (0, 0) when all vanish).
  int qr = 0, qc = 0;
  big = 0.0;
  for (int i = 1; i < 3; ++i)
    for (int j = 1; j < 3; ++j)
      if (std::fabs(A[i][j]) > big) {
        big = std::fabs(A[i][j]);
        qr = i;
        qc = j;
      }

  // Solves the single remaining equation in row 0, setting one free unknown to -1 and the other to
  // 0. A row (4, 2, 1) gives (0.5, -1, 0) and (0.25, 0, -1). It must run before the second pivot
  // is moved, since that changes both A and index.
  auto null_pair = [&](double v0[3], double v1[3]) {
    v0[index[0]] = A[0][1] / A[0][0];
    v0[index[1]] = -1.0;
    v0[index[2]] = 0.0;
    v1[index[0]] = A[0][2] / A[0][0];
    v1[index[1]] = 0.0;
    v1[index[2]] = -1.0;
  };

  if (mult == 2) {
    *num_evec = 2;
    null_pair(evectors[0], evectors[1]);
    return;
  }
  if (big == 0.0) {
    // Rank 1 although the eigenvalue was called simple: the null space is a
    // plane; return one of its vectors.
    double v1[3];
    null_pair(evectors[0], v1);
    *num_evec = 1;
    BSnorvec(status.ptr(), evectors[0]);
    return;
  }
  if (qr != 1) swap_rows(1, qr);
  if (qc != 1) swap_cols(1, qc);
  double f = -A[2][1] / A[1][1];
  for (int c = 0; c < 3; ++c) A[2][c] += f * A[1][c];
  // Clearing the entry above the second pivot as well leaves two independent equations, so no back
  // substitution is needed once the last unknown is set to -1.
  f = -A[0][1] / A[1][1];
  for (int c = 0; c < 3; ++c) A[0][c] += f * A[1][c];
  *num_evec = 1;
  double *v = evectors[0];
  v[index[0]] = A[0][2] / A[0][0];
  v[index[1]] = A[1][2] / A[1][1];
  v[index[2]] = -1.0;
  BSnorvec(status.ptr(), v);
}

void BSeig3x3(const double mat[3][3], int *num_eig, double evalues[3], double evecs[3][3],
              BSrc *rc) {
  RcScope status(rc, "BSeig3x3");
  *num_eig = 0;
  double maxval = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(mat[i][j]) > maxval) maxval = std::fabs(mat[i][j]);
  const bool scaled = maxval > kScaleLimit;
  double work[3][3];
  // The factor must stay the reciprocal of kScaleLimit, which multiplies the eigenvalues back at
  // the end. Eigenvectors do not depend on the scale and need no correction.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) work[i][j] = scaled ? mat[i][j] * 1e-12 : mat[i][j];

  BSeigval3x3(work, num_eig, evalues, status.ptr());
  if (status.failed()) return;

  // Clean the smallest eigenvalue.
  if (std::fabs(evalues[2]) < 1e-10) {
    evalues[2] = 0.0;
  } else if (evalues[2] < 0.0 && std::fabs(evalues[2]) < 1e-8) {
    // Moving the small negative value into its neighbour keeps the sum of the eigenvalues, and so
    // the trace, unchanged.
    evalues[1] += evalues[2];
    evalues[2] = 0.0;
  }

  // Group equal eigenvalues (signed square roots within dist_tol).
  const double dist_tol = BSparameters[BSTOLDIST];
  double gval[3];
  int gmult[3];
  int ngroups = 1;
  gval[0] = evalues[0];
  gmult[0] = 1;
  bool merged0 = false;
  // Compares neighbours only, relying on the sorted order. With a small tolerance, 9, 4, 4 gives
  // groups 9 and 4 with multiplicities 1 and 2, while 4, 4, 4 gives one group of 3.
  for (int i = 0; i < 2; ++i) {
    const bool equal =
        std::fabs(signed_root(evalues[i]) - signed_root(evalues[i + 1])) <= dist_tol;
    if (!equal) {
      gval[ngroups] = evalues[i + 1];
      gmult[ngroups] = 1;
      ++ngroups;
    } else if (i == 0) {
      const double avg = (std::fabs(evalues[0]) + std::fabs(evalues[1])) / 2.0;
      gval[0] = evalues[0] = evalues[1] = avg;
      gmult[0] = 2;
      merged0 = true;
    } else if (merged0) {
      // The third value adopts the average already stored in gval[0], so the group value and all
      // three eigenvalues agree.
      evalues[2] = evalues[1];
      gmult[0] = 3;
    } else {
      const double avg = (std::fabs(evalues[1]) + std::fabs(evalues[2])) / 2.0;
      gval[ngroups - 1] = evalues[1] = evalues[2] = avg;
      gmult[ngroups - 1] = 2;
    }
  }

  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  const double cross_sqtol = BSparameters[BSTOLSQCOLLINVEC];
  // Vector helpers report here, which keeps their codes out of status.
  BSrc own = 0;
  int row = 0;
  bool done = false;
  for (int g = 0; g < ngroups && !done; ++g) {
    int count = 0;
    double vecs[3][3];
    BSeigvcm3x3(work, gval[g], gmult[g], &count, vecs, status.ptr());
    if (status.failed()) return;
    for (int r = 0; r < count && row < 3; ++r, ++row)
      for (int j = 0; j < 3; ++j) evecs[row][j] = vecs[r][j];
    if (ngroups == 2 && gmult[g] == 2) {
      if (g == 0) {
        // Eigenspaces of a symmetric matrix are perpendicular, so the normal of the double plane
        // is the remaining eigenvector and the second group need not be solved.
        BScrossp(&own, evecs[0], evecs[1], evecs[2]);
      } else {
        double c[3];
        BScrossp(&own, evecs[0], evecs[1], c);
        // Row 0 is the simple eigenvector, and anything perpendicular to it lies in the double
        // plane. If row 1 is nearly parallel to row 0 the product is too short to give a
        // direction, so row 2 is tried and row 1 replaced instead.
        if (BSlenvecsq(&own, c) >= cross_sqtol) {
          for (int j = 0; j < 3; ++j) evecs[2][j] = c[j];
        } else {
          BScrossp(&own, evecs[0], evecs[2], c);
          if (BSlenvecsq(&own, c) < cross_sqtol) {
            status.fail(BSNOSOLUTION);
            return;
          }
          for (int j = 0; j < 3; ++j) evecs[1][j] = c[j];
        }
      }
      done = true;
    }
  }
  if (!done && ngroups == 3) {
    double c[3];
    BScrossp(&own, evecs[0], evecs[1], c);
    // This triple product is about 1 for a right-handed orthonormal frame and -1 for a left-handed
    // one, where flipping row 2 restores the handedness. Near 0, row 2 lies almost in the plane of
    // the other two and the cross product replaces it.
    const double d = BSdotp(&own, c, evecs[2]);
    if (std::fabs(d) < dot_tol) {
      for (int j = 0; j < 3; ++j) evecs[2][j] = d >= 0.0 ? c[j] : -c[j];
    } else if (d < 0.0) {
      for (int j = 0; j < 3; ++j) evecs[2][j] = -evecs[2][j];
    }
  }
  if (scaled)
    for (int i = 0; i < 3; ++i) evalues[i] *= kScaleLimit;
}

TRVboolean BSeigcon(BSrc *rc, const double *a1, const double *a2, const double *a3,
                    const double *k, const double *b, const double *x, double *s1,
                    double *s2) {
  RcScope status(rc, "BSeigcon");
  const double q1 = (2.0 * *k - 1.0) * *b - *x * *a2;
  const double q2 = *x * *a1 - 2.0 * *b * *k;
  const double q3 = *x * *a3 - 2.0 * *b * *k;
  double p = q1, q = q2;
  // Either row of the singular pencil matrix yields the eigenvector, (q1, q2) from the first or
  // (q3, q1) from the second. Taking the row with the larger diagonal entry avoids one that has
  // nearly vanished.
  if (std::fabs(q2) < std::fabs(q3)) {
    p = q3;
    q = q1;
  }
  const double n2 = 2.0 * *a2 * q * p + *a3 * q * q + *a1 * p * p;
  // Written as a negated test so that NaN also takes this branch. Both outputs are set before the
  // failure is returned, and they are 0 when the vector itself is zero.
  if (!(n2 > 0.0)) {
    // The metric of A does not measure this vector: give the Euclidean unit
    // vector and report that there is no normalised result.
    const double e = std::sqrt(p * p + q * q);
    *s1 = e > 0.0 ? p / e : 0.0;
    *s2 = e > 0.0 ? q / e : 0.0;
    return status.fail(BSNOSOLUTION);
  }
  const double n = std::sqrt(n2);
  *s1 = p / n;
  *s2 = q / n;
  return TRUE;
}

}  // extern "C"
