// Small 3-D vector helpers on plain double[3] arrays (x, y, z), the one copy
// every source uses. The order of the operations is part of the result: a
// routine that needs a different order (a 2-D form, an n-dimensional loop,
// an exported BS* routine with a return code) keeps its own.
#pragma once

#include <cmath>

// Small helpers of the innermost loops are always inlined: the instrumented
// builds (sanitizers, fuzzing) otherwise call them.
#if defined(__GNUC__)
#define SPLINEKIT_ALWAYS_INLINE inline __attribute__((always_inline))
#define SPLINEKIT_LAMBDA_INLINE __attribute__((always_inline))
#else
#define SPLINEKIT_ALWAYS_INLINE inline
#define SPLINEKIT_LAMBDA_INLINE
#endif

namespace splinekit {

SPLINEKIT_ALWAYS_INLINE double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out = a x b, written component by component (out should not overlap a or b).
SPLINEKIT_ALWAYS_INLINE void cross3(const double *a, const double *b, double *out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// out = a - b.
SPLINEKIT_ALWAYS_INLINE void sub3(const double *a, const double *b, double *out) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}

SPLINEKIT_ALWAYS_INLINE void copy3(const double *a, double *out) {
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
}

// Euclidean length.
SPLINEKIT_ALWAYS_INLINE double norm3(const double *a) { return std::sqrt(dot3(a, a)); }

// Squared distance and distance between two points.
SPLINEKIT_ALWAYS_INLINE double dist3_sq(const double *a, const double *b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return dot3(d, d);
}
SPLINEKIT_ALWAYS_INLINE double dist3(const double *a, const double *b) { return std::sqrt(dist3_sq(a, b)); }

}  // namespace splinekit
