// The levels of the de Boor-Cox recurrence on one span, shared by the basis
// routines (BSmansf0/1/2) and the curve evaluation of fixed orders, which
// runs the same steps with the order known at compile time: its loops are
// then unrolled and its work arrays live in registers (the instrumented
// builds check every access to an array in memory). The order of the
// operations is part of the result.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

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

// The same levels on a span whose knots below all equal its start t0 and
// whose knots above all equal its end t1 (a Bezier span, or a span between
// knots of full multiplicity): every interval of the recurrence is then
// d = t1 - t0 and every ratio a = (par - t0) / d, c = 1 - a. Each of them is
// computed once, and each quotient of a value by d once (the next step of
// the loop uses it again); every operation on the values is the one
// plain_level and derivative_level make, on the same operands, so the
// results are the same bits.

// Whether span j of a curve of degree p has such knots: equal as bits, so
// that every difference and ratio is bit for bit the one of the general
// levels (a knot of -0 beside 0 takes the general path).
SPLINEKIT_ALWAYS_INLINE bool bezier_knots(const double *knots, int j, int p) {
  const auto start = std::bit_cast<std::uint64_t>(knots[j]), end = std::bit_cast<std::uint64_t>(knots[j + 1]);
#pragma GCC unroll 16
  for (int s = 1; s < p; ++s)
    if (std::bit_cast<std::uint64_t>(knots[j - s]) != start || std::bit_cast<std::uint64_t>(knots[j + 1 + s]) != end)
      return false;
  return true;
}

// plain_level on such a span.
SPLINEKIT_ALWAYS_INLINE void bezier_plain_level(int r, double a, double c, double *b) {
  b[r] = b[r - 1] * a;
#pragma GCC unroll 16
  for (int m = r - 1; m >= 1; --m) b[m] = b[m - 1] * a + c * b[m];
  b[0] = c * b[0];
}

// derivative_level on such a span; the loop carries the quotients b[m] / d
// and bd[m] / d of the values not yet replaced to the next index.
SPLINEKIT_ALWAYS_INLINE void bezier_derivative_level(int p, double a, double c, double d, double *b, double *bd,
                                                     double *bd2) {
  if (bd2) bd2[p] = bd[p - 1] * p / d;
  bd[p] = b[p - 1] * p / d;
  b[p] = b[p - 1] * a;
  double b_up = b[p - 1] / d, bd_up = bd2 ? bd[p - 1] / d : 0.0;
#pragma GCC unroll 16
  for (int m = p - 1; m >= 1; --m) {
    const double b_down = b[m - 1] / d;
    if (bd2) {
      const double bd_down = bd[m - 1] / d;
      bd2[m] = (bd_down - bd_up) * p;
      bd_up = bd_down;
    }
    bd[m] = (b_down - b_up) * p;
    b_up = b_down;
    b[m] = b[m - 1] * a + c * b[m];
  }
  if (bd2) bd2[0] = -p * bd[0] / d;
  bd[0] = -p * b[0] / d;
  b[0] = c * b[0];
}

}  // namespace splinekit::basis
