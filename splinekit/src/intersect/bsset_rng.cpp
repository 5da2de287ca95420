// Box of the four corners of a cell widened by a distance, and whether it
// meets a pruning box.
#include "splinekit/internal/intersect.h"

namespace splinekit {

// Box of n points widened by dist; TRUE when it meets [lmin, lmax] (closed).
TRVboolean widened_box(int n, const double *const *pts, double dist, const double *lmin, const double *lmax,
                       TRVpoint *range) {
  for (int c = 0; c < 3; ++c) {
    double lo = pts[0][c], hi = pts[0][c];
    for (int i = 1; i < n; ++i) {
      if (pts[i][c] < lo) lo = pts[i][c];
      if (pts[i][c] > hi) hi = pts[i][c];
    }
    range[0][c] = lo - dist;
    range[1][c] = hi + dist;
  }
  return boxes_meet(range[0], range[1], lmin, lmax, 0.0) ? TRUE : FALSE;
}

}  // namespace splinekit

extern "C" void BSset_rng(const double *pt1, const double *pt2, const double *pt3, const double *pt4,
                          double dist, const double *lmin, const double *lmax, TRVpoint *range,
                          TRVboolean *intersect, BSrc *rc) {
  if (rc) *rc = BSSUCCESS;
  const double *pts[4] = {pt1, pt2, pt3, pt4};
  *intersect = splinekit::widened_box(4, pts, dist, lmin, lmax, range);
}
