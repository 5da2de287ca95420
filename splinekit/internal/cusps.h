// Pole access shared by the cusp and degeneracy tests: Euclidean poles of
// curves and surfaces, and the search for the nearest pole that differs from
// a given one along a control polygon.
#pragma once

#include "splinekit.h"

namespace splinekit {

// Pole i of a polygon (stride in poles between entries) divided by its weight
// when weights is not null.
inline void euclid_pole(const double *poles, const double *weights, long i, double *out) {
  const double w = weights ? weights[i] : 1.0;
  for (int c = 0; c < 3; ++c) out[c] = poles[3 * i + c] / w;
}

// A control polygon of count poles: entry m is pole first + m * stride.
struct Polygon {
  const double *poles;
  const double *weights;
  long first;
  long stride;
  long count;
  void get(long m, double *out) const { euclid_pole(poles, weights, first + m * stride, out); }
};

// Nearest pole of the polygon, from index start stepping by step (-1 or +1),
// whose squared distance from p exceeds tol; out keeps the last pole taken.
// Returns whether a distinct pole was found; rc receives BSdistptpts' code.
inline bool distinct_neighbour(const Polygon &poly, long start, int step, const double *p,
                               double tol, double *out, BSrc *rc) {
  long m = start;
  poly.get(m, out);
  for (;;) {
    const double d = BSdistptpts(rc, out, p);
    if (*rc != 0) return false;
    if (d > tol) return true;
    const long next = m + step;
    if (next < 0 || next >= poly.count) return false;
    m = next;
    poly.get(m, out);
  }
}

// Corner or reversal of the polygon at pole j (closed: wraps around the
// repeated end pole). found is false when either side has no distinct pole;
// with skip_missing such a polygon is then not tested (no cusp).
inline bool polygon_cusp(const Polygon &poly, long j, bool closed, double tol, bool *found,
                         bool skip_missing, BSrc *rc) {
  double p1[3], p2[3], p3[3];
  poly.get(j, p2);
  const long back = (closed && j == 0) ? poly.count - 2 : j - 1;
  const long fwd = (closed && j == poly.count - 1) ? 1 : j + 1;
  const bool b = distinct_neighbour(poly, back, -1, p2, tol, p1, rc);
  if (*rc != 0) return false;
  const bool f = distinct_neighbour(poly, fwd, +1, p2, tol, p3, rc);
  if (*rc != 0) return false;
  *found = b && f;
  if (skip_missing && !*found) return false;
  const TRVboolean collinear = BScollin(rc, p1, p2, p3);
  if (*rc != 0) return false;
  if (!collinear) return true;
  double d = 0.0;
  for (int c = 0; c < 3; ++c) d += (p2[c] - p1[c]) * (p3[c] - p2[c]);
  return d < 0.0;
}

}  // namespace splinekit
