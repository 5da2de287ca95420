// Nearest point of a surface: the interior foot, then boundaries and creases.
#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// The foot found by BSptnorsf is returned at once when it lies within BSTOLDIST, which spares the
// curve search.
TRVboolean BSmdistptsf(BSrc *rc, TRVbsp_surface *surf, const double *pt, double *u, double *v,
                       double *base, double *dist) {
  RcScope status(rc, "BSmdistptsf");
  int n = 0;
  BSptnorsf(surf, pt, &n, u, v, base, dist, status.ptr());
  if (status.failed()) return FALSE;
  if (n > 0 && *dist < BSparameters[BSTOLDIST]) return TRUE;
  double bu = 0, bv = 0, bp[3], bd = 0;
  BSmdstbdcsp(status.ptr(), surf, pt, &bu, &bv, bp, &bd);
  if (status.failed()) return FALSE;
  // The comparison is strict, so on equal distances the foot keeps its u, v and base point.
  if (bd < *dist) {
    *u = bu;
    *v = bv;
    splinekit::copy3(bp, base);
    *dist = bd;
  }
  return TRUE;
}
