// Reversal and linear reparametrisation of curves, and linear rescaling of
// parameter arrays; the point set never changes.
#include <algorithm>
#include <cmath>

#include "bs_eval.h"
#include "bs_knotops.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" {

// Works in place: poles and weights swap ends, while knots and boundary parameters are mirrored
// about the middle of the parameter range, which therefore keeps its start and end.
TRVboolean BSrev_cv(BSrc *rc, TRVbsp_curve *curve) {
  RcScope status(rc, "BSrev_cv");
  if (!curve) return status.fail(BSNULL);
  const int n = curve->num_poles - 1;
  for (int i = 0; i < n - i; ++i) {
    for (int c = 0; c < 3; ++c) std::swap(curve->poles[3 * i + c], curve->poles[3 * (n - i) + c]);
    if (curve->rational && curve->weights) std::swap(curve->weights[i], curve->weights[n - i]);
  }
  double *kn = curve->knots;
  const double sum = kn[curve->order - 1] + kn[curve->num_poles];
  const int m = curve->num_knots - 1;
  // Each knot t becomes sum - t and the order is turned round, so the knots stay ascending: 0 0 1
  // 3 3 of order 2 has sum 3 and becomes 0 0 2 3 3. Unlike the pole loop, this one includes the
  // middle entry, whose value changes too.
  for (int i = 0; i <= m - i; ++i) {
    const double a = sum - kn[m - i], b = sum - kn[i];
    kn[i] = a;
    kn[m - i] = b;
  }
  if (curve->num_boundaries > 0 && curve->bdrys) {
    const int nb = 2 * curve->num_boundaries - 1;
    for (int i = 0; i <= nb - i; ++i) {
      const double a = sum - curve->bdrys[nb - i], b = sum - curve->bdrys[i];
      curve->bdrys[i] = a;
      curve->bdrys[nb - i] = b;
    }
  }
  return TRUE;
}

void BSreparmcv(const TRVbsp_curve *in_curve, double ts, double te, TRVbsp_curve *out_curve,
                BSrc *rc) {
  RcScope status(rc, "BSreparmcv");
  if (!in_curve || !out_curve) {
    status.fail(BSNULL);
    return;
  }
  // Taken before BScv_copy so that the output's own boundary array can be put back afterwards; it
  // must hold 2 * nb values.
  double *kept = out_curve->bdrys;
  const int nb = in_curve->num_boundaries;
  const double *in_bdrys = in_curve->bdrys;
  if (out_curve != in_curve && nb > 0 && in_bdrys && !kept) {
    status.fail(BSNULL);
    return;
  }
  const double t0 = in_curve->knots[in_curve->order - 1];
  const double tn = in_curve->knots[in_curve->num_poles];
  double t = 0;
  BScvkttol2(in_curve->order, in_curve->knots, in_curve->num_poles, in_curve->poles,
             in_curve->rational ? in_curve->weights : nullptr, &t, status.ptr());
  if (status.failed()) return;
  if (out_curve != in_curve && !BScv_copy(status.ptr(), in_curve, out_curve)) return;
  // Refuses reversed intervals as well as ones shorter than the knot tolerance. By now a separate
  // out_curve already holds the copy with the old knots.
  if (te - ts < t) {
    status.fail(BSINARG);
    return;
  }
  // t0 and tn were read beforehand because out_curve may be in_curve, whose knots the loop
  // overwrites. Knots 0 0 1 2 2 of order 2 sent to 10..14 give f = 2, and 1 becomes 12.
  const double f = (te - ts) / (tn - t0);
  for (int i = 0; i < out_curve->num_knots; ++i)
    out_curve->knots[i] = (out_curve->knots[i] - t0) * f + ts;
  if (nb > 0 && in_bdrys) {
    if (kept != in_bdrys)
      for (int i = 0; i < 2 * nb; ++i) kept[i] = in_bdrys[i];
    out_curve->bdrys = kept;
    out_curve->num_boundaries = static_cast<TRVshort>(nb);
    for (int i = 0; i < 2 * nb; ++i) kept[i] = (kept[i] - t0) * f + ts;
  }
}

void BSscale_par(TRVlong numpars, double *pars, double start, double endp, BSrc *rc) {
  RcScope status(rc, "BSscale_par");
  if (numpars < 2) {
    status.fail(BSINARG);
    return;
  }
  if (!pars) {
    status.fail(BSNULL);
    return;
  }
  const double p0 = pars[0], pl = pars[numpars - 1];
  // Equal ends give no scale: refused, the values stay as they are.
  if (pl == p0) {
    status.fail(BSINARG);
    return;
  }
  // The values 2, 3, 6 scaled to 0..1 give 0, 0.25, 1; the ends are assigned rather than computed,
  // so no rounding reaches them.
  for (TRVlong i = 1; i < numpars - 1; ++i) pars[i] = (pars[i] - p0) / (pl - p0) * (endp - start) + start;
  pars[0] = start;
  pars[numpars - 1] = endp;
}

}  // extern "C"
