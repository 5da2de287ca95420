// The knot tolerance of a surface: dist_tol carried into parameter units by
// the size of the control net and the length of the parameter ranges, then
// kept below every real knot interval inside the ranges.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bs_surface.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" {

// Takes the first, middle and last lines of the control net in both directions and keeps the
// largest value BScumdist gives per direction. Both outputs are zeroed once the pointers pass the
// check, and they may hold a partial maximum if a later call fails, so callers test rc first.
void BSsfpldstuv(TRVlong unum, TRVlong vnum, const double *poles, const double *weights,
                 double *dist_u, double *dist_v, BSrc *rc) {
  // Logged under the public routine's name.
  RcScope status(rc, "BSsfplsdist");
  if (!poles || !dist_u || !dist_v) {
    status.fail(BSNULL);
    return;
  }
  *dist_u = 0;
  *dist_v = 0;
  if (unum < 1 || vnum < 1) {
    status.fail(BSINARG);
    return;
  }
  ScratchArray<double, 300> col(3 * static_cast<std::int64_t>(vnum));
  if (!col.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  // Small nets repeat an index, which a maximum tolerates: vnum 5 gives rows 0, 2, 4, vnum 2 gives
  // 0, 1, 1 and vnum 1 gives 0, 0, 0.
  const TRVlong rows[3] = {0, vnum / 2, vnum - 1};
  for (TRVlong j : rows) {
    double d = 0;
    // Poles run fastest in u, so a row is contiguous and is measured in place.
    if (!BScumdist(status.ptr(), &unum, poles + 3 * static_cast<std::int64_t>(j) * unum,
                   weights ? weights + static_cast<std::int64_t>(j) * unum : nullptr, &d))
      return;
    *dist_u = std::max(*dist_u, d);
  }
  ScratchArray<double, 100> colw(weights ? vnum : 0);
  if (!colw.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const TRVlong cols[3] = {0, unum / 2, unum - 1};
  for (TRVlong i : cols) {
    for (TRVlong j = 0; j < vnum; ++j) {
      // A column is scattered through the net and has to be gathered first. With unum 4, i 1 and j
      // 2, the pole index is 9 and its coordinates start at double 27.
      const std::int64_t src = static_cast<std::int64_t>(j) * unum + i;
      std::memcpy(col.data() + 3 * j, poles + 3 * src, 3 * sizeof(double));
      if (weights) colw[j] = weights[src];
    }
    double d = 0;
    if (!BScumdist(status.ptr(), &vnum, col.data(), weights ? colw.data() : nullptr, &d)) return;
    *dist_v = std::max(*dist_v, d);
  }
}

// Folds the two directions into the larger one. The output is written on success alone, so a
// caller's earlier value survives a failure.
TRVboolean BSsfplsdist(BSrc *rc, const TRVlong *unum, const TRVlong *vnum, const double *poles,
                       const double *weights, double *dist) {
  RcScope status(rc, "BSsfplsdist");
  if (!unum || !vnum || !dist) return status.fail(BSNULL);
  double du = 0, dv = 0;
  BSsfpldstuv(*unum, *vnum, poles, weights, &du, &dv, status.ptr());
  if (status.failed()) return FALSE;
  *dist = std::max(du, dv);
  return TRUE;
}

void BSsfkttol2(TRVshort u_order, TRVshort v_order, const double *u_knots, const double *v_knots,
                TRVlong u_num_poles, TRVlong v_num_poles, const double *poles,
                const double *weights, double *knot_tol, BSrc *rc) {
  RcScope status(rc, "BSsfkttol2");
  if (!knot_tol || !u_knots || !v_knots) {
    status.fail(BSNULL);
    return;
  }
  *knot_tol = BSparameters[BSTOLDIST];
  double dist = 0;
  // A failure here leaves the plain distance tolerance in the output, because it was stored before
  // the call.
  if (!BSsfplsdist(status.ptr(), &u_num_poles, &v_num_poles, poles, weights, &dist)) return;
  // Keeps a collapsed or very small net from dividing by zero or enlarging the tolerance.
  if (dist < 1) dist = 1;
  double tol = *knot_tol / dist;
  // The usable range runs from knot order - 1 to knot num_poles. The mean of both lengths scales
  // the tolerance: ranges 1 and 3 with dist 50 give dist_tol / 50 * 2.
  const double ru = u_knots[u_num_poles] - u_knots[u_order - 1];
  const double rv = v_knots[v_num_poles] - v_knots[v_order - 1];
  tol = (ru + rv) / 2 * tol;
  const double ztol = BSparameters[BSTOLCLOSETOZERO];
  // An interval shorter than the tolerance pulls it down to a tenth of that interval: tolerance
  // 0.01 and interval 0.004 give 0.0004. Intervals within ztol are repeated knots and are skipped,
  // since they would drive the tolerance towards zero.
  for (int i = u_order - 1; i <= u_num_poles - 1; ++i) {
    const double d = std::fabs(u_knots[i] - u_knots[i + 1]);
    if (d < tol && d > ztol) tol = d / 10;
  }
  // Starts from the value the u pass left, so the result suits both directions.
  for (int i = v_order - 1; i <= v_num_poles - 1; ++i) {
    const double d = std::fabs(v_knots[i] - v_knots[i + 1]);
    if (d < tol && d > ztol) tol = d / 10;
  }
  *knot_tol = tol;
}

}  // extern "C"
