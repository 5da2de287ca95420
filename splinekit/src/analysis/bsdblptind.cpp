// Indices of points that coincide with their predecessor (within
// dist_sqtol), the end point kept in place of its coincident predecessor.
#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

void BSdblptind(int num, const double *pts, const double *wts, int *numdup, int *ind, BSrc *rc) {
  RcScope status(rc, "BSdblptind");
  *numdup = 0;
  if (num < 2) return;
  const double tol = BSparameters[BSTOLSQDIST];
  auto point = [&](int i, double *out) { splinekit::euclid_pole(pts, wts, i, out); };
  double ref[3], p[3];
  int refi = 0;
  point(0, ref);
  for (int i = 1; i <= num - 2; ++i) {
    point(i, p);
    if (splinekit::dist3_sq(ref, p) < tol) {
      ind[(*numdup)++] = i;
    } else {
      refi = i;
      splinekit::copy3(p, ref);
    }
  }
  point(num - 1, p);
  if (splinekit::dist3_sq(ref, p) < tol) {
    // The reference goes in front of the run of its duplicates (all after it).
    int at = *numdup;
    while (at > 0 && ind[at - 1] > refi) --at;
    for (int m = *numdup; m > at; --m) ind[m] = ind[m - 1];
    ind[at] = refi;
    ++*numdup;
  }
}
