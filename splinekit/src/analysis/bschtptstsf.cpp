// Chord-height tessellation of a surface with the default options.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

void BSchtptstsf(TRVbsp_surface *surf, int *unum, double **upars, int *vnum, double **vpars,
                 double **pts, BSrc *rc) {
  RcScope status(rc, "BSchtptstsf");
  BSchtptstso(surf, 0, 0, 1, 0, nullptr, nullptr, 0, 0.0, unum, upars, vnum, vpars, pts,
              status.ptr());
}
