// Internal: the least-squares approximation shared by BSbrapproxs and
// BSr_approxs.
#pragma once

#include "splinekit.h"

namespace splinekit {

// Fits the curves on the target knot vector (see BSbrapproxs); rc is the
// caller's code (not logged here).
void approx_on_knots(int numcvs, TRVbsp_curve **curves, int num, const double *knots,
                     TRVboolean tanl, TRVboolean tanr, TRVbsp_curve **appcurves, BSrc *rc);

}  // namespace splinekit
