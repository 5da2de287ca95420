// Lengths of control polygons, plain or weighted.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

namespace {

// Sums (and, when out is given, records the running sums, when legs is
// given the lengths of) the polygon's legs. Each point is divided by its
// weight once and kept for the next leg; the arithmetic per leg is that of
// the plain formula, so the sums are the same to the last bit.
double legsBScumdist(long num_pts, const double *points, const double *weights, double *out,
                     double *legs = nullptr) {
  double sum = 0.0;
  if (num_pts < 2) return sum;
  double a[3];
  const double w0 = weights ? weights[0] : 1.0;
  for (int c = 0; c < 3; ++c) a[c] = weights ? points[c] / w0 : points[c];
  for (long i = 0; i + 1 < num_pts; ++i) {
    const double *q = points + 3 * (i + 1);
    double b[3];
    if (weights) {
      const double wb = weights[i + 1];
      for (int c = 0; c < 3; ++c) b[c] = q[c] / wb;
    } else {
      for (int c = 0; c < 3; ++c) b[c] = q[c];
    }
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double dz = b[2] - a[2];
    const double leg = std::sqrt(dz * dz + dy * dy + dx * dx);
    sum += leg;
    if (out) out[i] = sum;
    if (legs) legs[i] = leg;
    for (int c = 0; c < 3; ++c) a[c] = b[c];
  }
  return sum;
}

}  // namespace

double splinekit::polygon_legs(long num_pts, const double *points, const double *weights, double *legs) {
  return legsBScumdist(num_pts, points, weights, nullptr, legs);
}

extern "C" {

TRVboolean BScumdist(BSrc *rc, const TRVlong *num_pts, const double *points, const double *weights, double *dist) {
  if (rc) *rc = 0;
  *dist = legsBScumdist(static_cast<long>(*num_pts), points, weights, nullptr);
  return TRUE;
}

TRVboolean BScumdistar(BSrc *rc, const int *num_pts, const double *points, const double *weights, double *dist) {
  if (rc) *rc = 0;
  legsBScumdist(*num_pts, points, weights, dist);
  return TRUE;
}

}  // extern "C"
