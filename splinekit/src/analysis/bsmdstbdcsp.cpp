// Nearest point of a surface on its boundary and crease curves.
#include <vector>

#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Gathers the u and v values of creases and boundaries, then leaves the choice among those curves
// to BSmdstbdcsi.
void BSmdstbdcsp(BSrc *rc, TRVbsp_surface *surf, const double *pt, double *u, double *v,
                 double *base, double *dist) {
  RcScope status(rc, "BSmdstbdcsp");
  std::vector<double> uc(surf->u_num_knots + 1), vc(surf->v_num_knots + 1);
  int nuc = 0, nvc = 0;
  // With as many poles as the order in both directions there are no interior knots to search, and
  // both crease counts stay 0.
  if (surf->u_order < surf->u_num_poles || surf->v_order < surf->v_num_poles) {
    BSfndsfcsp(surf, &nuc, uc.data(), &nvc, vc.data(), status.ptr());
    if (status.failed()) return;
  }
  // The start entry of a closed direction is its seam, listed once below.
  auto build = [](const double *knots, TRVshort order, TRVlong np, bool closed, int nc,
                  const std::vector<double> &c) {
    // For a range 0 to 1 with a crease at 0.5, an open direction gives 0, 0.5, 1 and a closed one
    // 0, 0.5. A crease equal to the start is dropped.
    std::vector<double> out{knots[order - 1]};
    for (int i = 0; i < nc; ++i)
      if (c[i] != knots[order - 1]) out.push_back(c[i]);
    if (!closed) out.push_back(knots[np]);
    return out;
  };
  const std::vector<double> ul =
      build(surf->u_knots, surf->u_order, surf->u_num_poles, surf->u_phy_closed != 0, nuc, uc);
  const std::vector<double> vl =
      build(surf->v_knots, surf->v_order, surf->v_num_poles, surf->v_phy_closed != 0, nvc, vc);
  BSmdstbdcsi(surf, pt, static_cast<int>(ul.size()), ul.data(), static_cast<int>(vl.size()),
              vl.data(), u, v, base, dist, status.ptr());
}
