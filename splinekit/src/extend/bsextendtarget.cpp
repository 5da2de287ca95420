// The decision shared by the extensions of a curve to a target point.
#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_geometry.h"
#include "splinekit/internal/extend.h"

namespace splinekit::ext {

// Settles the cases of reaching a target point that need no curved continuation, and reports
// through out->done whether excurve already holds the result. The point nearest to the selecting
// point fixes the end; a target at that end gives a copy, one behind it a trimmed curve, and a
// straight curve is lengthened by a merged segment. Otherwise decide_target_extension returns true
// with done unset, leaving side and u for the caller. A false return means an error in rc, whereas
// foot_beyond reports a missing foot through *found.
bool foot_beyond(TRVbsp_curve *cv, const double *target, int side, double u, double *f,
                 bool *found, BSrc *rc) {
  *found = false;
  TRVshort num = 0;
  double par = 0.0;
  int at_end = 0;
  // A local code keeps a missing perpendicular foot out of *rc, since that is an ordinary answer
  // here.
  BSrc own = 0;
  if (!BSperpa(&own, cv, target, target, &num, &par, &at_end)) {
    if (own == BSNOSOLUTION) return true;
    *rc = own;
    return false;
  }
  if (num > 0 && ((side == 0 && par < u) || (side == 1 && par > u))) {
    *found = true;
    *f = par;
  }
  return true;
}

bool finish_result(TRVbsp_curve *cv, int side, bool normalise_knots, BSrc *rc) {
  // A knot failure must return at once, because normalise_end_weight clears *rc on entry and would
  // hide it.
  if (normalise_knots && !BSnorkts(rc, &cv->order, &cv->num_poles, cv->knots)) return false;
  normalise_end_weight(cv, side, rc);
  return *rc == 0;
}

bool decide_target_extension(const TRVbsp_curve *curve, const double *point,
                             const double *extpoint, double sq_tol, bool trim_on_curve,
                             TRVbsp_curve *excurve, TargetDecision *out, BSrc *rc) {
  *out = TargetDecision{};
  auto *cv = const_cast<TRVbsp_curve *>(curve);
  const double a = lo_knot(curve), b = hi_knot(curve);
  double par = 0.0, base[3], dist = 0.0;
  BSmdstptcv(cv, point, &par, base, &dist, rc);
  if (*rc != 0) return false;
  out->side = par < 0.5 * (a + b) ? 0 : 1;
  out->u = out->side == 0 ? a : b;
  double E[3], D[3];
  if (!point_and_tangent(curve, out->u, E, D, rc)) return false;
  double v[3];
  for (int c = 0; c < 3; ++c) v[c] = extpoint[c] - E[c];
  if (dot3(v, v) < sq_tol) {
    out->done = true;
    return BScv_copy(rc, curve, excurve) != 0;
  }
  double epar = 0.0, d = 0.0;
  BSmdstptcv(cv, extpoint, &epar, base, &d, rc);
  if (*rc != 0) return false;
  // D points towards increasing parameter, so it leads into the curve at the start and out of it
  // at the end. With D = (1, 0, 0) and v = (2, 1, 0), vd = 2 means trimming at side 0 but
  // extending at side 1.
  const double vd = dot3(v, D);
  const bool inside = (out->side == 0 && vd > 0.0) || (out->side == 1 && vd < 0.0) ||
                      (trim_on_curve && d < BSparameters[BSTOLDIST]);
  if (inside) {
    out->done = true;
    const double s0 = out->side == 0 ? epar : a;
    const double s1 = out->side == 0 ? b : epar;
    const TRVboolean no_plan = 0;
    if (!BSactivsplt(rc, cv, &s0, &s1, excurve, &no_plan)) return false;
    return finish_result(excurve, out->side, true, rc);
  }
  int code = 0;
  double nvec[3];
  BSptlnplan(static_cast<int>(curve->num_poles), curve->rational, curve->poles,
             curve->rational ? curve->weights : nullptr, &code, nvec, rc);
  if (*rc != 0) return false;
  // Success with done still false: the side and end parameter are set, but excurve has not been
  // written.
  if (code != 2) return true;
  // A straight curve: lengthened along its own line to the target's projection.
  out->done = true;
  double line[6], q[3];
  cart_pole(curve, 0, line);
  cart_pole(curve, curve->num_poles - 1, line + 3);
  if (!BSproj0(rc, extpoint, line, q)) return false;
  LocalCurve<2, 4> seg;
  seg.cv.rational = 0;
  int type = 0;
  // The segment must run in the curve's direction for the merge, so it ends at the first pole or
  // starts at the last.
  if (!BSlngen(rc, out->side == 0 ? q : line + 3, out->side == 0 ? line : q, &seg.cv, &type))
    return false;
  const TRVbsp_curve *first = out->side == 0 ? &seg.cv : curve;
  const TRVbsp_curve *second = out->side == 0 ? curve : &seg.cv;
  if (!BSmerge_cv(rc, first, second, excurve)) return false;
  return finish_result(excurve, out->side, false, rc);
}

}  // namespace splinekit::ext
