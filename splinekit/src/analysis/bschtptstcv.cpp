// Chord-height tessellation of a curve with the default options.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

void BSchtptstcv(TRVbsp_curve *curve, int *num, double **pts, double **pars, BSrc *rc) {
  RcScope status(rc, "BSchtptstcv");
  BSchtptstco(curve, 0, 1, 0, nullptr, 0, 0.0, num, pts, pars, status.ptr());
}
