// Chord-height tessellation of a surface with options, no spacing limit.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Hands its arguments on to BSchtptsfsz with -1.0 as the spacing limit, meaning none; the output
// arrays and counts, on success or failure, are whatever that routine leaves there.
void BSchtptstso(TRVbsp_surface *surf, int uinsert, int vinsert, TRVshort chk_cht,
                 TRVshort chk_rng, const double *uv_min, const double *uv_max, TRVshort edgepars,
                 double ratio, int *unum, double **upars, int *vnum, double **vpars,
                 double **pts, BSrc *rc) {
  RcScope status(rc, "BSchtptstso");
  BSchtptsfsz(surf, uinsert, vinsert, chk_cht, chk_rng, uv_min, uv_max, edgepars, ratio, -1.0,
              unum, upars, vnum, vpars, pts, status.ptr());
}
