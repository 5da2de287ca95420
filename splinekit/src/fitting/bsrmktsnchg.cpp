// Removes one knot value, or every knot of zero rank, without changing the
// curve: the curve is refitted on the remaining knots.
#include <cmath>

#include "bs_eval.h"
#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;
using splinekit::ScratchArray;

// Decides which interior knots to drop, refits the curve on the others and reports the dropped
// values. The choice is made either by knot value or by the ranks from BSrkv_f_kts. A curve
// without interior knots returns at once, with mod_curve untouched.
extern "C" void BSrmktsnchg(TRVbsp_curve *curve, TRVboolean rmsingle_knot, double knot_value,
                            TRVbsp_curve *mod_curve, int *num_rmkts, double *rem_kts, BSrc *rc) {
  RcScope status(rc, "BSrmktsnchg");
  *num_rmkts = 0;
  const int k = curve->order, np = curve->num_poles;
  if (np <= k) return;
  double knot_tol = 0.0;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles,
             curve->rational ? curve->weights : nullptr, &knot_tol, status.ptr());
  if (status.failed()) return;
  // BSrkv_f_kts and BSrm_kt_app read this parameter, so it has to be set before the ranks are
  // computed.
  ScopedParameter slot8(BSTOLKNOT, knot_tol);
  const double dist_tol = BSparameters[BSTOLDIST];
  const double *t = curve->knots;
  const int nint = np - k;
  ScratchArray<double, 300> ranks(3 * static_cast<std::int64_t>(nint));
  ScratchArray<double, 116> kept(np + k);
  ScratchArray<char, 100> drop(nint);
  if (!ranks.ok() || !kept.ok() || !drop.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int nd = 0;
  if (rmsingle_knot) {
    for (int q = 0; q < nint; ++q) {
      // Every copy of a multiple knot within the tolerance is dropped.
      drop[q] = std::fabs(t[k + q] - knot_value) < knot_tol;
      nd += drop[q];
    }
  } else {
    BSrkv_f_kts(curve, ranks.data(), status.ptr());
    if (status.failed()) return;
    for (int q = 0; q < nint; ++q) {
      drop[q] = ranks[3 * q] <= 1e-10 && ranks[3 * q + 1] <= 1e-10 && ranks[3 * q + 2] <= 1e-10;
      nd += drop[q];
    }
    if (nd == 0) {
      BScv_copy(status.ptr(), curve, mod_curve);
      return;
    }
  }
  int w = 0;
  // The first and last k knots always stay.
  for (int i = 0; i < np + k; ++i)
    if (i < k || i >= np || !drop[i - k]) kept[w++] = t[i];
  TRVbsp_curve *cvs[1] = {curve};
  TRVbsp_curve *outs[1] = {mod_curve};
  BSbrapproxs(1, cvs, np - nd, kept.data(), 0, 0, outs, status.ptr());
  if (status.failed()) return;
  // A knot chosen by value has no rank behind it, so the refit is measured here.
  if (rmsingle_knot && nd > 0) {
    double maxerr = 0, avgerr = 0, p1 = 0, p2 = 0, q1[3], q2[3];
    BSnrm_2_cvs(curve, mod_curve, &maxerr, &avgerr, &p1, q1, &p2, q2, status.ptr());
    if (status.failed()) return;
    // Written so that a maxerr that is not a number also leads to the plain copy, with num_rmkts
    // still 0.
    if (!(maxerr < dist_tol)) {
      BScv_copy(status.ptr(), curve, mod_curve);
      return;
    }
  }
  // rem_kts gets one entry per dropped copy, so it needs room for up to np - k values.
  for (int q = 0; q < nint; ++q)
    if (drop[q]) rem_kts[(*num_rmkts)++] = t[k + q];
}
