// A curve point moved by a distance along the curve's in-plane normal towards
// the side of a direction point.
#include "bs_eval.h"
#include "bs_fillet.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" TRVboolean BSoffsetpt(BSrc *rc, const TRVbsp_curve *curve, const double *t,
                                 const double *dir_pt, const double *dist, double *point) {
  RcScope status(rc, "BSoffsetpt");
  if (!curve || !t || !dir_pt || !dist || !point) return status.fail(BSNULL);
  double nor[3];
  if (!BSget_u_nor(status.ptr(), curve, t, dir_pt, nor)) return FALSE;
  double ev[1][3];
  BScveval(curve, *t, 0, ev, status.ptr());
  if (status.failed()) return FALSE;
  for (int c = 0; c < 3; ++c) point[c] = ev[0][c] + *dist * nor[c];
  return TRUE;
}
