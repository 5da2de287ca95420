// A curve with the given parameter ranges cut out, the stretches between them
// joined into one curve on [0, 1].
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
  const TRVboolean tst = 1;
  // Stretch boundaries: [start, p0], [p1, p2], ..., [p(2n-1), end].
  bool have = false;
  for (int s = 0; s <= *n; ++s) {
    const double s0 = s == 0 ? start : pars[2 * s - 1];
    const double s1 = s == *n ? end : pars[2 * s];
    if (s1 - s0 < kt) continue;  // nothing left between two cut ranges
    if (!have) {
      if (!BSactivsplt(status.ptr(), curve, &s0, &s1, modcurve, &tst)) return;
      have = true;
      continue;
    }
    OwnedCurve stretch, joined;
    if (!alloc_like(curve, &stretch, status.ptr())) return;
    if (!BSactivsplt(status.ptr(), curve, &s0, &s1, stretch.cv, &tst)) return;
    // The stretch follows with its knots shifted (BScomb2cvs), which keeps
    // both shapes; moving the end knots of either onto a common value would
    // change the shape of its end span.
    if (!joined.alloc(k, k * curve->num_poles + curve->num_poles, curve->rational, status.ptr()))
      return;
    modcurve->phy_closed = 0;
    stretch.cv->phy_closed = 0;
    BScomb2cvs(modcurve, stretch.cv, joined.cv, status.ptr());
    if (status.failed()) return;
    if (!BScv_copy(status.ptr(), joined.cv, modcurve)) return;
  }
  if (!have) {
    status.fail(BSINARG);  // the cut ranges leave nothing of the curve
    return;
  }
  BSnorkts(status.ptr(), &modcurve->order, &modcurve->num_poles, modcurve->knots);
}
