// Small 3-D vector helpers on plain double[3] arrays (x, y, z), the one copy
// every source uses. The order of the operations is part of the result: a
// routine that needs a different order (a 2-D form, an n-dimensional loop,
// an exported BS* routine with a return code) keeps its own.
#pragma once

#include <cmath>

namespace splinekit {

inline double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out = a x b, written component by component (out should not overlap a or b).
inline void cross3(const double *a, const double *b, double *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// out = a - b.
inline void sub3(const double *a, const double *b, double *out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

inline void copy3(const double *a, double *out) {
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
}

// Euclidean length.
inline double norm3(const double *a) { return std::sqrt(dot3(a, a)); }

// Squared distance and distance between two points.
inline double dist3_sq(const double *a, const double *b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dot3(d, d);
}
inline double dist3(const double *a, const double *b) { return std::sqrt(dist3_sq(a, b)); }

}  // namespace splinekit
