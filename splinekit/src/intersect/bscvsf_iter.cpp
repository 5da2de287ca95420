// Newton iteration for a point common to a curve and a surface, P(t) =
// S(u, v): each step solves Su du + Sv dv - P' dt = -(S - P), parameters
// snapped onto and clamped into their domains. Where a surface derivative
// vanishes (a collapsed boundary such as a sphere's pole) a usable one is
// taken from a nearby point (findtanBScvsf_iter).
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// Replaces a vanishing surface derivative at (u, v) by the one found a
// little way off along the other direction (up to five probes of 1/1000 of
// the neighbouring knot interval).
void findtanBScvsf_iter(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
                        double zero_tol, TRVboolean *soln_found, double result[2][2][3], BSrc *rc) {
  *soln_found = FALSE;
  BSsfeval1(surf, u, v, span_indu, span_indv, result, rc);
  if (*rc != 0) return;
  const double cross_sqtol = BSparameters[BSTOLSQCOLLINVEC], par_tol = BSparameters[BSTOLPARAM];
  const int ku = surf->u_order, kv = surf->v_order;
  const double *uk = surf->u_knots, *vk = surf->v_knots;
  const double dv = std::fabs(v - vk[kv - 1]) <= par_tol ? (vk[kv] - vk[kv - 1]) / 1000.0
                                                          : -(vk[surf->v_num_poles] - vk[surf->v_num_poles - 1]) / 1000.0;
  const double du = std::fabs(u - uk[ku - 1]) <= par_tol ? (uk[ku] - uk[ku - 1]) / 1000.0
                                                          : -(uk[surf->u_num_poles] - uk[surf->u_num_poles - 1]) / 1000.0;
  double probe[2][2][3];
  // Su from probes along v.
  for (int m = 1; m <= 5; ++m) {
    BSsfeval1(surf, u, v + m * dv, span_indu, span_indv, probe, rc);
    if (*rc != 0) return;
    const double *su = probe[0][1], *sv = probe[1][0];
    const double lu = splinekit::norm3(su), lv = splinekit::norm3(sv);
    if (!(lu > zero_tol && lv > zero_tol)) continue;
    const double unit[3] = {su[0] / lu, su[1] / lu, su[2] / lu};
    double c[3];
    splinekit::cross3(unit, sv, c);
    if (splinekit::dot3(c, c) > cross_sqtol) {
      splinekit::copy3(su, result[0][1]);
      *soln_found = TRUE;
      return;
    }
  }
  // Sv from probes along u.
  for (int m = 1; m <= 5; ++m) {
    BSsfeval1(surf, u + m * du, v, span_indu, span_indv, probe, rc);
    if (*rc != 0) return;
    const double *su = probe[0][1], *sv = probe[1][0];
    const double lv = splinekit::norm3(sv), lu = splinekit::norm3(su);
    if (!(lv > zero_tol && lu > zero_tol)) continue;
    const double unit[3] = {sv[0] / lv, sv[1] / lv, sv[2] / lv};
    double c[3];
    splinekit::cross3(su, unit, c);
    if (splinekit::dot3(c, c) > cross_sqtol) {
      splinekit::copy3(sv, result[1][0]);
      *soln_found = TRUE;
      return;
    }
  }
}

double snap(double x, double lo, double hi, double tol) {
  if (std::fabs(x - lo) < tol || x < lo) return lo;
  if (std::fabs(hi - x) < tol || x > hi) return hi;
  return x;
}

}  // namespace

extern "C" void BScvsf_iter(TRVbsp_curve *curve, TRVbsp_surface *surf, double tpar, double upar, double vpar,
                            double knot_tol1, double knot_tol2, double *t, double *u, double *v, double *pt,
                            TRVboolean *success, BSrc *rc) {
  RcScope status(rc, "BScvsf_iter");
  if (!curve || !surf || !t || !u || !v || !pt || !success) {
    status.fail(BSNULL);
    return;
  }
  *success = FALSE;
  *t = tpar;
  *u = upar;
  *v = vpar;
  const double t0 = splinekit::range_start(curve), t1 = splinekit::range_end(curve);
  const double ua = splinekit::u_start(surf), ub = splinekit::u_end(surf);
  const double va = splinekit::v_start(surf), vb = splinekit::v_end(surf);
  const double max_dt = (t1 - t0) / 3.0, max_du = (ub - ua) / 3.0, max_dv = (vb - va) / 3.0;
  const double dist_tol = splinekit::dist_tol(), zero_tol = BSparameters[BSTOLCLOSETOZERO];
  double dt = 1.0, du = 1.0, dv = 1.0;
  double P[2][3] = {}, S[4][3] = {};
  int count = 0;
  bool stopped = false, close = false;
  while (count < 10 &&
         !(std::fabs(du) < knot_tol2 / 10 && std::fabs(dv) < knot_tol2 / 10 && std::fabs(dt) < knot_tol1 / 10)) {
    *u = snap(*u, ua, ub, knot_tol2);
    *v = snap(*v, va, vb, knot_tol2);
    *t = snap(*t, t0, t1, knot_tol1);
    BSsfeval(surf, *u, *v, 1, S, status.ptr());
    if (status.failed()) return;
    BScveval(curve, *t, 1, P, status.ptr());
    if (status.failed()) return;
    double d[3];
    splinekit::sub3(S[0], P[0], d);
    if (splinekit::norm3(d) < dist_tol / 10) {
      close = true;
      dt = du = dv = 0.0;
      break;
    }
    double su[3], sv[3];
    splinekit::copy3(S[1], su);
    splinekit::copy3(S[2], sv);
    if (splinekit::norm3(su) < zero_tol || splinekit::norm3(sv) < zero_tol) {
      int iu = 0, iv = 0;
      if (!BSfindspn(status.ptr(), &surf->u_order, &surf->u_num_poles, surf->u_knots, u, &iu)) return;
      if (!BSfindspn(status.ptr(), &surf->v_order, &surf->v_num_poles, surf->v_knots, v, &iv)) return;
      double result[2][2][3];
      TRVboolean found = FALSE;
      findtanBScvsf_iter(surf, *u, *v, iu, iv, zero_tol, &found, result, status.ptr());
      if (status.failed()) return;
      splinekit::copy3(result[0][1], su);
      splinekit::copy3(result[1][0], sv);
    }
    double n[3], pd[3];
    splinekit::cross3(su, sv, n);
    const double D = splinekit::dot3(P[1], n);
    if (std::fabs(D) < zero_tol) {
      stopped = true;
      break;
    }
    splinekit::cross3(P[1], d, pd);
    dt = splinekit::dot3(d, n) / D;
    du = -splinekit::dot3(sv, pd) / D;
    dv = splinekit::dot3(su, pd) / D;
    if (std::fabs(dt) > max_dt || std::fabs(du) > max_du || std::fabs(dv) > max_dv) return;
    *t += dt;
    *u += du;
    *v += dv;
    ++count;
    close = splinekit::norm3(d) < dist_tol;
  }
  // Converged (the last evaluation within a tenth of dist_tol, or steps
  // below a tenth of the knot tolerances with the objects within dist_tol).
  if (count >= 10 || stopped || !close) return;
  *success = TRUE;
  *u = snap(*u, ua, ub, knot_tol2);
  *v = snap(*v, va, vb, knot_tol2);
  *t = snap(*t, t0, t1, knot_tol1);
  for (int c = 0; c < 3; ++c) pt[c] = 0.5 * (P[0][c] + S[0][c]);
}
