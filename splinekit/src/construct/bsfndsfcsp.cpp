// All cusps of a surface, u direction then v direction.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

void BSfndsfcsp(TRVbsp_surface *surf, int *numu, double *paru, int *numv, double *parv,
                BSrc *rc) {
  RcScope status(rc, "BSfndsfcsp");
  *numu = 0;
  *numv = 0;
  double knot_tol = 0.0;
  // The tolerance is needed only if a direction has more poles than its order, that is, interior
  // knots; otherwise it stays 0.
  if (surf->u_num_poles > surf->u_order || surf->v_num_poles > surf->v_order) {
    // This clears the pointer in the caller's own surface record.
    if (!surf->rational) surf->weights = nullptr;
    BSsfkttol2(surf->u_order, surf->v_order, surf->u_knots, surf->v_knots, surf->u_num_poles,
               surf->v_num_poles, surf->poles, surf->weights, &knot_tol, status.ptr());
    if (status.failed()) return;
  }
  // A failure in u skips v and leaves numv at 0.
  BStstsfcspd(surf, knot_tol, 0, numu, paru, status.ptr());
  if (status.failed()) return;
  BStstsfcspd(surf, knot_tol, 1, numv, parv, status.ptr());
}
