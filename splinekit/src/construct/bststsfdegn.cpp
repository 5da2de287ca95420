// Which boundaries of a surface have collapsed to a single point.
#include "splinekit/internal/cusps.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// 1 when every pole of the polygon lies within dist_sqtol of the next one.
TRVboolean collapsed(const splinekit::Polygon &poly, double tol, BSrc *rc) {
  double a[3], b[3];
  for (long m = 0; m + 1 < poly.count; ++m) {
    poly.get(m, a);
    poly.get(m + 1, b);
    if (BSdistptpts(rc, a, b) > tol) return 0;
  }
  return 1;
}

}  // namespace

void BStstsfdegn(const TRVbsp_surface *surf, TRVboolean *u1deg, TRVboolean *u2deg,
                 TRVboolean *v1deg, TRVboolean *v2deg, BSrc *rc) {
  RcScope status(rc, "BStstsfdegn");
  *u1deg = *u2deg = *v1deg = *v2deg = 1;
  const double tol = BSparameters[BSTOLSQDIST];
  const long nu = surf->u_num_poles, nv = surf->v_num_poles;
  const double *w = surf->rational ? surf->weights : nullptr;
  *v1deg = collapsed({surf->poles, w, 0, 1, nu}, tol, status.ptr());
  *v2deg = surf->v_phy_closed ? *v1deg : collapsed({surf->poles, w, (nv - 1) * nu, 1, nu}, tol,
                                                   status.ptr());
  *u1deg = collapsed({surf->poles, w, 0, nu, nv}, tol, status.ptr());
  *u2deg = surf->u_phy_closed ? *u1deg : collapsed({surf->poles, w, nu - 1, nu, nv}, tol,
                                                   status.ptr());
}
