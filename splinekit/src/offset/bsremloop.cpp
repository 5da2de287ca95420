// A curve with the given parameter ranges cut out, the stretches between them
// joined into one curve on [0, 1].
#include <algorithm>

#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

extern "C" void BSremloop(BSrc *rc, TRVbsp_curve *curve, int *n, double *pars,
                          TRVbsp_curve *modcurve) {
  RcScope status(rc, "BSremloop");
  if (!curve || !n || !modcurve || (*n > 0 && !pars)) {
    status.fail(BSNULL);
    return;
  }
  const int k = curve->order;
  double kt = 0.0;
  if (!knot_tol(curve, &kt, status.ptr())) return;
  const double start = lo_knot(curve), end = hi_knot(curve);
  // Each stretch is cut with the knot tolerance found once, and from the
  // poles around it alone when the knots ascend.
  const bool ascending = std::is_sorted(curve->knots, curve->knots + curve->num_knots);
  const double dist_tol = BSparameters[BSTOLDIST];
  // A cut end within the knot tolerance of a knot is made at the knot. At a
  // cut range whose two ends meet (the crossing that bounds a loop), the
  // cut is kept at the crossing where the curve moves between the end and
  // the knot (keep_crossing_cut).
  auto meets = [&](int set, bool *yes) {
    double p[3], q[3];
    if (!eval0(curve, pars[2 * set], p, status.ptr()) || !eval0(curve, pars[2 * set + 1], q, status.ptr()))
      return false;
    *yes = dist3(p, q) <= dist_tol;
    return true;
  };
  auto keep_end = [&](double s, double *t) { return keep_crossing_cut(curve, s, ascending, t, status.ptr()); };
  // Stretch s, [s0, s1], after cut range s - 1 and before cut range s.
  auto cut = [&](int s, double s0, double s1, double t, TRVbsp_curve *out) {
    bool yes = false;
    if (s > 0 && (!meets(s - 1, &yes) || (yes && !keep_end(s0, &t)))) return false;
    if (s < *n && (!meets(s, &yes) || (yes && !keep_end(s1, &t)))) return false;
    return curves::active_part(curve, s0, s1, out, true, t, ascending, status.ptr());
  };
  // Stretch boundaries: [start, p0], [p1, p2], ..., [p(2n-1), end].
  bool have = false;
  // The joins append to modcurve in its own arrays (room for order poles a
  // cut range and all the curve's poles) where they can; the planar flag
  // of such a join is set at the end.
  const TRVlong room = static_cast<TRVlong>(k) * *n + curve->num_poles;
  bool planar_due = false;
  // One record, of the curve's size, takes every stretch after the first in
  // turn: each cut writes all of it that the stretch uses, and the join
  // copies the stretch out. A record a stretch would cost the filling of a
  // whole curve's arrays for every cut range.
  OwnedCurve stretch;
  for (int s = 0; s <= *n; ++s) {
    const double s0 = s == 0 ? start : pars[2 * s - 1];
    const double s1 = s == *n ? end : pars[2 * s];
    double t = kt;
    if (s1 - s0 < kt) {
      // A stretch shorter than the knot tolerance is nothing left between
      // two cut ranges where its ends meet. Where the curve moves over it
      // (a corner piece that fills a range of almost no parameter length),
      // it is kept, cut at its own ends: dropped, it would leave its
      // neighbours to be joined across the gap it bridged.
      double p[3], q[3];
      if (!eval0(curve, s0, p, status.ptr()) || !eval0(curve, s1, q, status.ptr())) return;
      if (!(s1 > s0) || dist3(p, q) <= dist_tol) continue;
      t = 0.25 * (s1 - s0);
    }
    if (!have) {
      if (!cut(s, s0, s1, t, modcurve)) return;
      have = true;
      continue;
    }
    OwnedCurve joined;
    if (!stretch.cv && !alloc_like(curve, &stretch, status.ptr())) return;
    if (!cut(s, s0, s1, t, stretch.cv)) return;
    modcurve->phy_closed = 0;
    stretch.cv->phy_closed = 0;
    if (append_in_place(modcurve, room, stretch.cv)) {
      planar_due = true;
      continue;
    }
    // The stretch follows with its knots shifted (BScomb2cvs), which keeps
    // both shapes; moving the end knots of either onto a common value would
    // change the shape of its end span.
    if (!joined.alloc(k, k * curve->num_poles + curve->num_poles, curve->rational, status.ptr()))
      return;
    BScomb2cvs(modcurve, stretch.cv, joined.cv, status.ptr());
    if (status.failed()) return;
    if (!BScv_copy(status.ptr(), joined.cv, modcurve)) return;
    planar_due = false;
  }
  if (!have) {
    status.fail(BSINARG);  // the cut ranges leave nothing of the curve
    return;
  }
  if (planar_due && !curves::join_planar_flag(modcurve, status.ptr())) return;
  BSnorkts(status.ptr(), &modcurve->order, &modcurve->num_poles, modcurve->knots);
}
