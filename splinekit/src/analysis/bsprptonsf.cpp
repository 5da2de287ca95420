// Projection of a point onto a surface after a test against the widened pole
// box.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Applies a box test first and searches for the nearest surface point only when the point is
// inside. A point outside returns TRUE with *onsurf 0 and upar and vpar unwritten, so callers must
// read the flag before the parameters.
TRVboolean BSprptonsf(BSrc *rc, TRVbsp_surface *surf, const double *p, double *upar,
                      double *vpar, TRVboolean *onsurf) {
  RcScope status(rc, "BSprptonsf");
  *onsurf = 0;
  if (!surf->rational) surf->weights = nullptr;
  double mn[3], mx[3];
  // BSbx2 takes one flat pole count, so a 4 by 5 net goes in as 20 poles.
  const TRVlong count = surf->u_num_poles * surf->v_num_poles;
  if (!BSbx2(status.ptr(), &count, surf->poles, surf->weights, mn, mx)) return FALSE;
  const int three = 3;
  const TRVboolean inside = BSptinbx(status.ptr(), p, mn, mx, &three);
  if (status.failed()) return FALSE;
  if (!inside) return TRUE;
  double base[3], dist = 0.0;
  if (!BSmdistptsf(status.ptr(), surf, p, upar, vpar, base, &dist)) return FALSE;
  *onsurf = dist < BSparameters[BSTOLDIST] ? 1 : 0;
  return TRUE;
}
