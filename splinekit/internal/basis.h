// The levels of the de Boor-Cox recurrence on one span, shared by the basis
// routines (BSmansf0/1/2) and the curve evaluation of fixed orders, which
// runs the same steps with the order known at compile time: its loops are
// then unrolled and its work arrays live in registers (the instrumented
// builds check every access to an array in memory). The order of the
// operations is part of the result.
#pragma once

#include <cmath>

#include "splinekit/internal/vec3.h"

namespace splinekit::basis {

// One plain level r of the recurrence: b[0..r-1] of degree r-1 become b[0..r]
// of degree r. Returns false when an interval is shorter than eps.
SPLINEKIT_ALWAYS_INLINE bool plain_level(const double *knots, int j, double par, int r, double eps, double *a,
                                         double *b) {
  double d = knots[j + r] - knots[j];
  if (std::fabs(d) < eps) return false;
  a[r] = (par - knots[j]) / d;
  b[r] = b[r - 1] * a[r];
  for (int s = 1; s <= r - 1; ++s) {
    const int m = r - s, i = j - s;
    d = knots[i + r] - knots[i];
    if (std::fabs(d) < eps) return false;
    a[m] = (par - knots[i]) / d;
    b[m] = b[m - 1] * a[m] + (1.0 - a[m + 1]) * b[m];
  }
  b[0] = (1.0 - a[1]) * b[0];
  return true;
}

// The last level with first derivatives: values and derivatives of degree p
// from the values of degree p - 1. With bd2 given, also the second
// derivatives from the first derivatives of degree p - 1 held in bd.
SPLINEKIT_ALWAYS_INLINE bool derivative_level(const double *knots, int j, double par, int p, double eps, double *a,
                                              double *d, double *b, double *bd, double *bd2) {
  d[p] = knots[j + p] - knots[j];
  if (std::fabs(d[p]) < eps) return false;
  a[p] = (par - knots[j]) / d[p];
  if (bd2) bd2[p] = bd[p - 1] * p / d[p];
  bd[p] = b[p - 1] * p / d[p];
  b[p] = b[p - 1] * a[p];
  for (int s = 1; s <= p - 1; ++s) {
    const int m = p - s, i = j - s;
    d[m] = knots[i + p] - knots[i];
    if (std::fabs(d[m]) < eps) return false;
    a[m] = (par - knots[i]) / d[m];
    if (std::fabs(d[m + 1]) < eps) return false;
    if (bd2) bd2[m] = (bd[m - 1] / d[m] - bd[m] / d[m + 1]) * p;
    bd[m] = (b[m - 1] / d[m] - b[m] / d[m + 1]) * p;
    b[m] = b[m - 1] * a[m] + (1.0 - a[m + 1]) * b[m];
  }
  if (std::fabs(d[1]) < eps) return false;
  if (bd2) bd2[0] = -p * bd[0] / d[1];
  bd[0] = -p * b[0] / d[1];
  b[0] = (1.0 - a[1]) * b[0];
  return true;
}

}  // namespace splinekit::basis
