// Box of a chord widened by a distance, and whether it meets a pruning box.
#include "splinekit/internal/intersect.h"

extern "C" void BScvset_rng(const double *pt1, const double *pt2, double dist, const double *lmin,
                            const double *lmax, TRVpoint *range, TRVboolean *intersect, BSrc *rc) {
  if (rc) *rc = BSSUCCESS;
  const double *pts[2] = {pt1, pt2};
  *intersect = splinekit::widened_box(2, pts, dist, lmin, lmax, range);
}
