// Patch insertion counts with a spacing limit as well as the chord height.
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/patchcount.h"

using splinekit::RcScope;

void BSpchnminsz(const TRVbsp_surface *surf, int unum, int vnum, const double *upars,
                 const double *vpars, TRVshort all_pch, double maxdist, int *insert, int *umax,
                 int *vmax, BSrc *rc) {
  RcScope status(rc, "BSpchnminsz");
  *umax = 0;
  *vmax = 0;
  // Every spacing count divides by maxdist.
  if (!(maxdist > 0.0)) {
    status.fail(BSINARG);
    return;
  }
  splinekit::patch_counts(surf, unum, vnum, upars, vpars, all_pch, maxdist, insert, umax, vmax,
                          status.ptr());
}
