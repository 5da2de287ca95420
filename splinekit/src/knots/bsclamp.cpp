// Clamped end knots: the end knots of a curve or surface raised to
// multiplicity order by end-knot insertion of the range end, in place; the
// geometry on the range does not change. The pole count stays, except where
// the range's end knot already runs on into the range (a corner at a
// periodic curve's seam): the poles beyond the clamped end are dropped.
#include <cmath>
#include <cstring>

#include "bs_eval.h"
#include "bs_knotops.h"
#include "bs_surface.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Drops the knots and poles before (side 0) or after the run of knots equal
// to u, which holds order knots or more and the range's end, so that the run
// has the order's multiplicity at that end of the knot vector.
bool drop_beyond_run(TRVbsp_curve *curve, int side, double u) {
  const int k = curve->order, nk = curve->num_knots;
  double *kn = curve->knots;
  int first = 0;
  while (first < nk && kn[first] != u) ++first;
  int last = first;
  while (last + 1 < nk && kn[last + 1] == u) ++last;
  if (side == 0) {
    const int drop = last + 1 - k;
    if (drop <= 0) return true;
    std::memmove(kn, kn + drop, sizeof(double) * (nk - drop));
    std::memmove(curve->poles, curve->poles + 3 * drop, sizeof(double) * 3 * (curve->num_poles - drop));
    if (curve->rational && curve->weights)
      std::memmove(curve->weights, curve->weights + drop, sizeof(double) * (curve->num_poles - drop));
    curve->num_poles -= drop;
    curve->num_knots -= drop;
  } else {
    const int drop = nk - (first + k);
    if (drop <= 0) return true;
    curve->num_poles -= drop;
    curve->num_knots -= drop;
  }
  return true;
}

// How many knots equal kn[at]: the run about it (the knots ascend). The
// insertions at the range's end keep that knot where it is, so the run is
// counted about the same place each time, in the run's length.
int run_at(const double *kn, int nk, int at) {
  int lo = at, hi = at;
  while (lo > 0 && kn[lo - 1] == kn[at]) --lo;
  while (hi + 1 < nk && kn[hi + 1] == kn[at]) ++hi;
  return hi - lo + 1;
}

// Clamps one end of a curve (side 0 start, otherwise end) under tolerance t.
// Where the range's end knot already runs on into the range (a multiple knot
// at the end of a periodic curve's range), the insertions stop once it has
// the order's multiplicity (one more would divide by the zero length of a
// run of order + 1 equal knots), and the knots and poles beyond, which no
// longer reach the range, are dropped: the curve keeps fewer poles.
bool clamp_curve_end(TRVbsp_curve *curve, int side, double t, BSrc *rc) {
  const int k = curve->order, n = curve->num_poles, nk = curve->num_knots;
  double *kn = curve->knots;
  if (side == 0) {
    if (!(std::fabs(kn[k - 1] - kn[0]) > t)) return true;
    const double u = kn[k - 1];
    for (int s = k - 2; s >= 0; --s) {
      if (run_at(kn, nk, k - 1) >= k) return drop_beyond_run(curve, side, u);
      if (!BSadd_ekt(rc, curve, &u, &s)) return false;
    }
  } else {
    if (!(std::fabs(kn[nk - 1] - kn[n]) > t)) return true;
    const double u = kn[n];
    for (int s = n; s <= nk - 2; ++s) {
      if (run_at(kn, nk, n) >= k) return drop_beyond_run(curve, side, u);
      if (!BSadd_ekt(rc, curve, &u, &s)) return false;
    }
  }
  return true;
}

// One end of a surface: dir 0 u, 1 v; side 0 start, 1 end.
bool clamp_surface_end(TRVbsp_surface *surf, int dir, int side, double t, BSrc *rc) {
  const int k = dir == 0 ? surf->u_order : surf->v_order;
  const int n = dir == 0 ? surf->u_num_poles : surf->v_num_poles;
  const int nk = dir == 0 ? surf->u_num_knots : surf->v_num_knots;
  double *kn = dir == 0 ? surf->u_knots : surf->v_knots;
  auto insert = [&](double u, int s) {
    return dir == 0 ? BSadd_uekt(rc, surf, &u, &s) != 0 : BSadd_vekt(rc, surf, &u, &s) != 0;
  };
  if (side == 0) {
    if (!(std::fabs(kn[k - 1] - kn[0]) > t)) return true;
    const double u = kn[k - 1];
    for (int s = k - 2; s >= 0; --s)
      if (!insert(u, s)) return false;
  } else {
    if (!(std::fabs(kn[nk - 1] - kn[n]) > t)) return true;
    const double u = kn[n];
    for (int s = n; s <= nk - 2; ++s)
      if (!insert(u, s)) return false;
  }
  return true;
}

bool curve_tolerance(TRVbsp_curve *curve, double *t, BSrc *rc) {
  if (!curve->rational) curve->weights = nullptr;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles, curve->weights, t, rc);
  return *rc == 0;
}

bool surface_tolerance(TRVbsp_surface *surf, double *t, BSrc *rc) {
  if (!surf->rational) surf->weights = nullptr;
  BSsfkttol2(surf->u_order, surf->v_order, surf->u_knots, surf->v_knots, surf->u_num_poles,
             surf->v_num_poles, surf->poles, surf->weights, t, rc);
  return *rc == 0;
}

}  // namespace

extern "C" {

TRVboolean BScnvtomkt(BSrc *rc, TRVbsp_curve *curve) {
  RcScope status(rc, "BScnvtomkt");
  if (!curve) return status.fail(BSNULL);
  double t = 0;
  if (!curve_tolerance(curve, &t, status.ptr())) return FALSE;
  if (!clamp_curve_end(curve, 0, t, status.ptr()) || !clamp_curve_end(curve, 1, t, status.ptr()))
    return FALSE;
  curve->periodic = 0;
  return TRUE;
}

void BScnvtmekt(TRVshort side, TRVbsp_curve *curve, BSrc *rc) {
  RcScope status(rc, "BScnvtmekt");
  if (!curve) {
    status.fail(BSNULL);
    return;
  }
  double t = 0;
  if (!curve_tolerance(curve, &t, status.ptr())) return;
  if (!clamp_curve_end(curve, side == 0 ? 0 : 1, t, status.ptr())) return;
  curve->periodic = 0;
}

TRVboolean BSscnvtomkt(BSrc *rc, TRVbsp_surface *surf) {
  RcScope status(rc, "BSscnvtomkt");
  if (!surf) return status.fail(BSNULL);
  double t = 0;
  if (!surface_tolerance(surf, &t, status.ptr())) return FALSE;
  for (int dir = 0; dir < 2; ++dir)
    for (int side = 0; side < 2; ++side)
      if (!clamp_surface_end(surf, dir, side, t, status.ptr())) return FALSE;
  surf->u_periodic = 0;
  surf->v_periodic = 0;
  return TRUE;
}

void BSscnvtmekt(TRVshort u_lft, TRVshort u_rt, TRVshort v_lft, TRVshort v_rt,
                 TRVbsp_surface *surf, BSrc *rc) {
  RcScope status(rc, "BSscnvtmekt");
  if (!surf) {
    status.fail(BSNULL);
    return;
  }
  double t = 0;
  if (!surface_tolerance(surf, &t, status.ptr())) return;
  const TRVshort flags[2][2] = {{u_lft, u_rt}, {v_lft, v_rt}};
  for (int dir = 0; dir < 2; ++dir)
    for (int side = 0; side < 2; ++side) {
      if (!flags[dir][side]) continue;
      if (!clamp_surface_end(surf, dir, side, t, status.ptr())) return;
      (dir == 0 ? surf->u_periodic : surf->v_periodic) = 0;
    }
}

}  // extern "C"
