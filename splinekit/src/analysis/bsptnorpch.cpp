// One Newton iteration for a perpendicular foot on a surface, with the result
// snapped to seams and boundaries.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/sfgrid.h"

using splinekit::RcScope;

namespace {

// Solves for surface parameters where the offset from the point is perpendicular to both tangents.
// BSptnorpch packs the surface, point and tolerance into a struct, and BSqnwt2 calls this function
// back with trial parameters to get the two residuals. A converged result is then moved to a seam
// or boundary if that hardly changes the distance. The count *n becomes 1 only at the very end, so
// after any earlier return it is 0 and the other outputs are unwritten.
TRVboolean qnwtBSptnorpch(BSrc *rc, double *par, double *vals, BSqnwt_union *qu) {
  *rc = 0;
  const BSptperppch_qnwt_struct *lqs = qu->ptperppch;
  const TRVbsp_surface *sf = lqs->surf;
  BSadjpar(sf->u_knots, sf->u_order, sf->u_num_poles, &par[0], rc);
  if (*rc != 0) return FALSE;
  BSadjpar(sf->v_knots, sf->v_order, sf->v_num_poles, &par[1], rc);
  if (*rc != 0) return FALSE;
  double e[3][3];
  BSsfeval(sf, par[0], par[1], 1, e, rc);
  if (*rc != 0) return FALSE;
  vals[0] = vals[1] = 0.0;
  // A point practically on the surface counts as a root: both residuals stay zero, and the
  // tangents are not needed.
  if (splinekit::dist3_sq(e[0], lqs->point) < BSparameters[BSTOLSQDIST] / 10.0) return TRUE;
  // With unit tangents the residuals are lengths along the surface directions. A tangent no longer
  // than dist_tol is left unscaled, because normalising a vanishing one could fail.
  for (int d = 1; d <= 2; ++d)
    if (std::sqrt(splinekit::dot3(e[d], e[d])) > lqs->dist_tol && !BSnorvec(rc, e[d])) return FALSE;
  const double w[3] = {e[0][0] - lqs->point[0], e[0][1] - lqs->point[1], e[0][2] - lqs->point[2]};
  vals[0] = splinekit::dot3(w, e[1]);
  vals[1] = splinekit::dot3(w, e[2]);
  return TRUE;
}

}  // namespace

void BSptnorpch(const double *point, TRVbsp_surface *bsurf, const double *uv_par, int *n,
                double *dist, double *u, double *v, double *bpoint, BSrc *rc) {
  RcScope status(rc, "BSptnorpch");
  *n = 0;
  if (!bsurf->rational) bsurf->weights = nullptr;
  double knot_tol = 0.0;
  BSsfkttol2(bsurf->u_order, bsurf->v_order, bsurf->u_knots, bsurf->v_knots, bsurf->u_num_poles,
             bsurf->v_num_poles, bsurf->poles, bsurf->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  const double dist_tol = BSparameters[BSTOLDIST];
  BSptperppch_qnwt_struct lqs{bsurf, {point[0], point[1], point[2]}, dist_tol};
  const double us = bsurf->u_knots[bsurf->u_order - 1], ue = bsurf->u_knots[bsurf->u_num_poles];
  const double vs = bsurf->v_knots[bsurf->v_order - 1], ve = bsurf->v_knots[bsurf->v_num_poles];
  double bot[2] = {us, vs}, top[2] = {ue, ve};
  TRVshort periodic[2] = {static_cast<TRVshort>(bsurf->u_phy_closed ? 1 : 0),
                          static_cast<TRVshort>(bsurf->v_phy_closed ? 1 : 0)};
  double start[2] = {uv_par[0], uv_par[1]}, res[2] = {uv_par[0], uv_par[1]};
  // The iteration starts inside the knot domain: on [0, 1] a start of 1.2 becomes 1.
  for (int d = 0; d < 2; ++d) {
    if (start[d] < bot[d]) start[d] = bot[d];
    if (start[d] > top[d]) start[d] = top[d];
  }
  BSqnwt_struct qs{};
  qs.bot = bot;
  qs.top = top;
  qs.epsilon = dist_tol / 10.0;
  qs.delta = knot_tol / 4.0;
  qs.n = 2;
  qs.max_it = 50;
  qs.full = 1;
  qs.periodic = periodic;
  qs.qu.ptperppch = &lqs;
  qs.i_par = start;
  qs.f_par = res;
  // Finding no solution is a normal outcome, so its code is cleared and the caller sees *n 0
  // without an error. Other failures stay in the status.
  if (!BSqnwt2(status.ptr(), &qs, qnwtBSptnorpch)) {
    if (status.code() == BSNOSOLUTION) status.code() = 0;
    return;
  }
  if (qs.num_it >= qs.max_it) return;
  // On a closed direction both domain ends are the same place, so the end is reported as the
  // start.
  if (bsurf->u_phy_closed && std::fabs(res[0] - ue) < knot_tol / 10.0) res[0] = us;
  if (bsurf->v_phy_closed && std::fabs(res[1] - ve) < knot_tol / 10.0) res[1] = vs;
  double p[3];
  splinekit::surface_point(bsurf, res[0], res[1], p, status.ptr());
  if (status.failed()) return;
  double d = std::sqrt(splinekit::dist3_sq(p, point));
  // This second snap reaches much further: with knot_tol 1e-6 on [0, 1], 0.99995 moves to 1, or to
  // 0 if that direction is closed.
  const double wide = 100.0 * knot_tol;
  double snap[2] = {res[0], res[1]};
  const double lo[2] = {us, vs}, hi[2] = {ue, ve};
  const bool closed[2] = {bsurf->u_phy_closed != 0, bsurf->v_phy_closed != 0};
  for (int k = 0; k < 2; ++k) {
    if (std::fabs(snap[k] - lo[k]) < wide) snap[k] = lo[k];
    else if (std::fabs(snap[k] - hi[k]) < wide) snap[k] = closed[k] ? lo[k] : hi[k];
  }
  if (snap[0] != res[0] || snap[1] != res[1]) {
    double q[3];
    splinekit::surface_point(bsurf, snap[0], snap[1], q, status.ptr());
    if (status.failed()) return;
    const double dq = std::sqrt(splinekit::dist3_sq(q, point));
    // Both coordinates are snapped together or not at all, and only if the distance to the point
    // stays the same within dist_tol.
    if (std::fabs(dq - d) < dist_tol) {
      res[0] = snap[0];
      res[1] = snap[1];
      splinekit::copy3(q, p);
      d = dq;
    }
  }
  *u = res[0];
  *v = res[1];
  splinekit::copy3(p, bpoint);
  *dist = d;
  *n = 1;
}
