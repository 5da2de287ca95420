// The difference of two offset points: b_curve at *t minus a_curve at *s,
// each moved by *r towards the direction point.
#include "bs_fillet.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" TRVboolean BSeval(BSrc *rc, const TRVbsp_curve *a_curve, const TRVbsp_curve *b_curve,
                             const double *s, const double *t, const double *r,
                             const double *dir_pt, double *vector) {
  RcScope status(rc, "BSeval");
  if (!a_curve || !b_curve || !s || !t || !r || !dir_pt || !vector) return status.fail(BSNULL);
  double pa[3], pb[3];
  if (!BSoffsetpt(status.ptr(), a_curve, s, dir_pt, r, pa)) return FALSE;
  if (!BSoffsetpt(status.ptr(), b_curve, t, dir_pt, r, pb)) return FALSE;
  for (int c = 0; c < 3; ++c) vector[c] = pb[c] - pa[c];
  return TRUE;
}
