// Projection of a point onto a curve after a test against the widened pole box.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Tests the point against a box around the poles first, so the minimum-distance search runs only
// for a point inside it. TRUE means that no step failed, not that the point lies on the curve:
// *on_curve tells that, and parval stays unwritten for a point outside the box.
TRVboolean BSprptoncv(BSrc *rc, TRVbsp_curve *curve, const double *point, double *parval,
                      TRVboolean *on_curve) {
  RcScope status(rc, "BSprptoncv");
  *on_curve = 0;
  if (!curve->rational) curve->weights = nullptr;
  double mn[3], mx[3];
  if (!BSbx2(status.ptr(), &curve->num_poles, curve->poles, curve->weights, mn, mx)) return FALSE;
  const int three = 3;
  const TRVboolean inside = BSptinbx(status.ptr(), point, mn, mx, &three);
  if (status.failed()) return FALSE;
  if (!inside) return TRUE;
  double base[3], dist = 0.0;
  BSmdstptcv(curve, point, parval, base, &dist, status.ptr());
  if (status.failed()) return FALSE;
  *on_curve = dist < BSparameters[BSTOLDIST] ? 1 : 0;
  return TRUE;
}
