// Cusp along one knot line of a surface: a corner or reversal in any pole row
// (u direction) or column (v direction) at the given pole index.
#include "splinekit/internal/cusps.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

void BStstsfcusp(BSrc *rc, const TRVbsp_surface *surf, int ind, int j, TRVboolean *cusp) {
  RcScope status(rc, "BStstsfcusp");
  *cusp = 0;
  if (ind != 0 && ind != 1) return;
  const double tol = BSparameters[BSTOLSQDIST];
  const long nu = surf->u_num_poles, nv = surf->v_num_poles;
  const long count = ind == 0 ? nu : nv;
  const bool closed = (ind == 0 ? surf->u_phy_closed : surf->v_phy_closed) != 0;
  if (j < 0 || j >= count || ((j == 0 || j == count - 1) && !closed)) {
    status.fail(BSINARG);
    return;
  }
  const double *w = surf->rational ? surf->weights : nullptr;
  const long polygons = ind == 0 ? nv : nu;
  for (long r = 0; r < polygons; ++r) {
    const splinekit::Polygon poly = ind == 0 ? splinekit::Polygon{surf->poles, w, r * nu, 1, nu}
                                             : splinekit::Polygon{surf->poles, w, r, nu, nv};
    bool found = false;
    const bool c = splinekit::polygon_cusp(poly, j, closed, tol, &found, true, status.ptr());
    if (status.failed()) return;
    if (found && c) {
      *cusp = 1;
      return;
    }
  }
}
