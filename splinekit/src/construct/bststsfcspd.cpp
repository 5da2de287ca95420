// All cusps of a surface in one parameter direction.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

// Collects in par the knot values where a cusp lies: first the seam of a closed surface, then the
// multiple knots. par needs room for the seam and for each knot that BSfindmkts returns.
void BStstsfcspd(const TRVbsp_surface *surf, double knot_tol, int dir, int *num, double *par,
                 BSrc *rc) {
  RcScope status(rc, "BStstsfcspd");
  *num = 0;
  if (dir != 0 && dir != 1) {
    status.fail(BSINARG);
    return;
  }
  const TRVshort order = dir == 0 ? surf->u_order : surf->v_order;
  const TRVlong np = dir == 0 ? surf->u_num_poles : surf->v_num_poles;
  const TRVlong nk = dir == 0 ? surf->u_num_knots : surf->v_num_knots;
  const double *knots = dir == 0 ? surf->u_knots : surf->v_knots;
  const bool closed = (dir == 0 ? surf->u_phy_closed : surf->v_phy_closed) != 0;
  TRVboolean cusp = 0;
  if (closed) {
    BStstsfcusp(status.ptr(), surf, dir, 0, &cusp);
    if (status.failed()) return;
    if (cusp) par[(*num)++] = knots[order - 1];
  }
  // With no more poles than the order there is a single span, so no interior knot is left to test.
  if (order >= np) return;
  ScratchArray<double, 100> tmul(nk);
  ScratchArray<int, 100> index(nk);
  if (!tmul.ok() || !index.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int nm = 0;
  BSfindmkts(status.ptr(), &order, &np, knots, &knot_tol, &nm, tmul.data(), index.data());
  if (status.failed()) return;
  for (int i = 0; i < nm; ++i) {
    // The pole tested is one below the knot index: index 3 tests pole 2 and reports knots[3].
    BStstsfcusp(status.ptr(), surf, dir, index[i] - 1, &cusp);
    if (status.failed()) return;
    if (cusp) par[(*num)++] = knots[index[i]];
  }
}
