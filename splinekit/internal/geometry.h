// Helpers shared by the line and segment routines (not exported).
#pragma once

#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/vec3.h"

extern "C" {
// Least-squares solution sol (2 values) of the 3 x 2 system cmat (row-major)
// times sol = rmat by two Householder reflections; both inputs are
// overwritten. rc -1 when a column vanishes, -5 when the triangular factor is
// singular. Does not log.
void househldBSlldist(BSrc *rc, double *cmat, double *rmat, double *sol);
}

namespace splinekit {

// The least-squares solution of househldBSlldist (declared above) as an inline
// step: answers 0, BSNOSOLUTION or BSZERODIV.
inline BSrc householder_3x2(double *cmat, double *rmat, double *sol) {
  constexpr double kEps10 = 2.220446049250313e-15;
  constexpr double kEps = 2.220446049250313e-16;
  auto c = [cmat](int i, int j) -> double & { return cmat[2 * i + j]; };
  // Column 0.
  double s = c(0, 0) * c(0, 0) + c(1, 0) * c(1, 0) + c(2, 0) * c(2, 0);
  double si = (std::fabs(c(0, 0)) < kEps10 || c(0, 0) < 0.0) ? 1.0 : -1.0;
  double alpha = si * std::sqrt(s);
  if (std::fabs(alpha) < kEps10) {
    return BSNOSOLUTION;
  }
  double h = s - c(0, 0) * alpha;
  if (std::fabs(h) > kEps10) {
    const double v[3] = {c(0, 0) - alpha, c(1, 0), c(2, 0)};
    const double f = (v[0] * c(0, 1) + v[1] * c(1, 1) + v[2] * c(2, 1)) / h;
    for (int i = 0; i < 3; ++i) c(i, 1) -= f * v[i];
    const double g = (v[0] * rmat[0] + v[1] * rmat[1] + v[2] * rmat[2]) / h;
    for (int i = 0; i < 3; ++i) rmat[i] -= g * v[i];
    c(0, 0) = alpha;
  }
  // Column 1 below the first row.
  s = c(1, 1) * c(1, 1) + c(2, 1) * c(2, 1);
  si = (std::fabs(c(1, 1)) < kEps10 || c(1, 1) < 0.0) ? 1.0 : -1.0;
  alpha = si * std::sqrt(s);
  if (std::fabs(alpha) < kEps10) {
    return BSNOSOLUTION;
  }
  h = s - c(1, 1) * alpha;
  if (std::fabs(h) > kEps10) {
    const double v[2] = {c(1, 1) - alpha, c(2, 1)};
    const double g = (v[0] * rmat[1] + v[1] * rmat[2]) / h;
    rmat[1] -= g * v[0];
    rmat[2] -= g * v[1];
    c(1, 1) = alpha;
  }
  if (std::fabs(c(1, 1)) >= kEps) {
    sol[1] = rmat[1] / c(1, 1);
    sol[0] = (rmat[0] - c(0, 1) * sol[1]) / c(0, 0);
  } else {
    return BSZERODIV;
  }
  return 0;
}

// The closest points p1, p2 and distance of two lines (through point1 along
// unit1, through point2 along unit2; any lengths) that are not parallel, by
// the Householder solution BSlldist uses for them (BSlldist's own path, so
// that both give the same bits). FALSE (nothing written) where BSlldist
// would treat the lines as parallel or degenerate.
inline bool skew_closest_points(const double *point1, const double *point2, const double *unit1,
                                const double *unit2, double *dist, double *p1, double *p2) {
  constexpr double kEps10 = 2.220446049250313e-15;
  const double len1 = std::sqrt(dot3(unit1, unit1)), len2 = std::sqrt(dot3(unit2, unit2));
  if (len1 < kEps10 || len2 < kEps10) return false;
  // A length of exactly 1 divides exactly: the unit vectors as given.
  double dir1[3], dir2[3];
  for (int i = 0; i < 3; ++i) {
    dir1[i] = len1 == 1.0 ? unit1[i] : unit1[i] / len1;
    dir2[i] = len2 == 1.0 ? unit2[i] : unit2[i] / len2;
  }
  const double c = dot3(dir1, dir2);
  const double det = 1.0 - c * c;
  if (!(std::fabs(det) >= kEps10)) return false;
  double cmat[6], rmat[3], sol[2] = {0.0, 0.0};
  sub3(point2, point1, rmat);
  for (int i = 0; i < 3; ++i) {
    cmat[2 * i] = dir1[i];
    cmat[2 * i + 1] = -dir2[i];
  }
  if (householder_3x2(cmat, rmat, sol) != 0) return false;
  for (int i = 0; i < 3; ++i) {
    p1[i] = point1[i] + sol[0] * dir1[i];
    p2[i] = point2[i] + sol[1] * dir2[i];
  }
  *dist = dist3(p1, p2);
  return true;
}

}  // namespace splinekit
