// Lengths of control polygons, plain or weighted.
#include <cmath>

#include "splinekit.h"

namespace {

double segmentBScumdist(const double *points, const double *weights, long i) {
  const double *a = points + 3 * i;
  const double *b = a + 3;
  const double wa = weights ? weights[i] : 1.0;
  const double wb = weights ? weights[i + 1] : 1.0;
  const double dx = b[0] / wb - a[0] / wa;
  const double dy = b[1] / wb - a[1] / wa;
  const double dz = b[2] / wb - a[2] / wa;
  return std::sqrt(dz * dz + dy * dy + dx * dx);
}

}  // namespace

extern "C" {

TRVboolean BScumdist(BSrc *rc, const TRVlong *num_pts, const double *points, const double *weights, double *dist) {
  if (rc) *rc = 0;
  double sum = 0.0;
  for (long i = 0; i + 1 < *num_pts; ++i) sum += segmentBScumdist(points, weights, i);
  *dist = sum;
  return TRUE;
}

TRVboolean BScumdistar(BSrc *rc, const int *num_pts, const double *points, const double *weights, double *dist) {
  if (rc) *rc = 0;
  double sum = 0.0;
  for (long i = 0; i + 1 < *num_pts; ++i) {
    sum += segmentBScumdist(points, weights, i);
    dist[i] = sum;
  }
  return TRUE;
}

}  // extern "C"
