// Node parameters of a surface in u and v (optionally within ranges) and the
// grid of surface points at them.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Computes the u nodes, then the v nodes, and evaluates the surface at each pair without any
// thinning. The counts from the first two steps size the last one, so the order matters. If either
// node step fails, *num_pts stays 0, whatever the single counts hold.
void BSsfnodptrg(TRVbsp_surface *surf, int u_insert, int v_insert, TRVshort chk_rng,
                 const double *u_range, const double *v_range, int *unum, int *vnum,
                 double *u_vals, double *v_vals, int *num_pts, double *node_pts, BSrc *rc) {
  RcScope status(rc, "BSsfnodptrg");
  *unum = *vnum = *num_pts = 0;
  if (!surf->rational) surf->weights = nullptr;
  double knot_tol = 0.0;
  BSsfkttol2(surf->u_order, surf->v_order, surf->u_knots, surf->v_knots, surf->u_num_poles,
             surf->v_num_poles, surf->poles, surf->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  BSnodvalrg(surf->u_order, surf->u_periodic, surf->u_num_knots, surf->u_knots, u_insert,
             knot_tol, chk_rng, u_range, unum, u_vals, status.ptr());
  if (status.failed()) return;
  BSnodvalrg(surf->v_order, surf->v_periodic, surf->v_num_knots, surf->v_knots, v_insert,
             knot_tol, chk_rng, v_range, vnum, v_vals, status.ptr());
  if (status.failed()) return;
  *num_pts = *unum * *vnum;
  // The caller's node_pts must hold three doubles per point: 5 by 4 nodes give 20 points and 60
  // doubles.
  BSsfarrev0(status.ptr(), surf, *unum, u_vals, *vnum, v_vals, node_pts);
}
