// Nearest point of a curve to one point.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

void BSmdstptcv(TRVbsp_curve *curve, const double *pt, double *par, double *base, double *dist,
                BSrc *rc) {
  RcScope status(rc, "BSmdstptcv");
  TRVboolean on = 0;
  BSmdstptscv(1, pt, curve, par, base, dist, &on, status.ptr());
}
