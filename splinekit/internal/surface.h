// Internal helpers of the surface routines (not part of the C interface).
#pragma once

#include "splinekit.h"

namespace splinekit {

// Point and partials up to nd (0, 1 or 2) of the patch (su, sv) at (u, v):
// the partial a times in u and b times in v goes to out[b * stride + a].
// Orders above 100 (nd 0) or 16 (nd 1, 2) give rc 2 with nothing written.
// Does not log; the caller's scope does.
bool patch_eval(const TRVbsp_surface *surf, double u, double v, int su, int sv, int nd,
                double (*out)[3], int stride, BSrc *rc);

}  // namespace splinekit
