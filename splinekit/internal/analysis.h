// Small helpers shared by the distance and tessellation routines.
#pragma once

#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/cusps.h"
#include "splinekit/internal/vec3.h"

namespace splinekit {

// Point of a span given in power form (rows x, y, z, w) at local u.
inline void power_point(int num_coeffs, const double (*coeffs)[4], double u, double *out) {
  double acc[4] = {0.0, 0.0, 0.0, 0.0};
  for (int m = num_coeffs - 1; m >= 0; --m)
    for (int c = 0; c < 4; ++c) acc[c] = acc[c] * u + coeffs[m][c];
  for (int c = 0; c < 3; ++c) out[c] = acc[c] / acc[3];
}

// Cartesian point of the curve at par (position only).
inline void curve_point(const TRVbsp_curve *cv, double par, double *out, BSrc *rc) {
  double e[1][3];
  BScveval(cv, par, 0, e, rc);
  copy3(e[0], out);
}

// The nearest points of a non-rational Bezier span to given points, found by
// sampling the span and Newton steps on its poles (de Casteljau): good to
// rounding wherever the search reaches the nearest point, which the callers
// use only to decide comparisons that are clear by margin(), leaving the
// others to the certified projections.
class SpanNearest {
 public:
  // false for a span it does not handle (rational, not one span, order above
  // BS_MAX_SPAN_ORDER, poles not finite).
  bool init(const TRVbsp_curve *cv);
  // The least distance from p to the span as far as the search finds it;
  // *interior: whether it lies at a foot inside the span clearly nearer than
  // both ends.
  double nearest(const double *p, bool *interior) const;
  // Distances from the ends.
  double from_start(const double *p) const { return std::sqrt(dist3_sq(p, b_[0])); }
  double from_end(const double *p) const { return std::sqrt(dist3_sq(p, b_[n_ - 1])); }
  // How far two such distances may lie from their certified values.
  double margin(double a, double b) const { return 1e-7 * (std::fabs(a) + std::fabs(b)) + 1e-12 * scale_; }

 private:
  void point(double t, double (*q)[3]) const;
  int n_ = 0, samples_ = 0;
  double b_[BS_MAX_SPAN_ORDER][3] = {};
  double at_[8 * BS_MAX_SPAN_ORDER + 1][3];  // the span at i / samples_
  double scale_ = 0.0;
};

}  // namespace splinekit
