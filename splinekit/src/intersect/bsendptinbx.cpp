// Whether either end pole of a curve lies in the box of its other poles
// (widened by dist_tol / sqrt 3): the second screen of the self-intersection
// routines, for curves whose polygon does not cross itself but may still
// loop back towards an end.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" TRVboolean BSendptinbx(BSrc *rc, const TRVbsp_curve *curve, TRVboolean *inbox) {
  RcScope status(rc, "BSendptinbx");
  if (!inbox) return status.fail(BSNULL);
  *inbox = FALSE;
  if (!curve || !curve->poles || (curve->rational && !curve->weights)) return status.fail(BSNULL);
  const TRVlong others = curve->num_poles - 1;
  if (others < 1) return TRUE;
  const double *w = curve->rational ? curve->weights : nullptr;
  const int nd = 3;
  double p[3], lo[3], hi[3];
  splinekit::first_point(curve, p);
  if (!BSbx2(status.ptr(), &others, curve->poles + 3, w ? w + 1 : nullptr, lo, hi)) return FALSE;
  if (BSptinbx(status.ptr(), p, lo, hi, &nd)) {
    *inbox = TRUE;
    return TRUE;
  }
  splinekit::last_point(curve, p);
  if (!BSbx2(status.ptr(), &others, curve->poles, w, lo, hi)) return FALSE;
  *inbox = BSptinbx(status.ptr(), p, lo, hi, &nd) ? TRUE : FALSE;
  return TRUE;
}
