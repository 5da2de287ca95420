// One point against a closed planar curve in the x-y plane: on the curve
// within dist_tol, otherwise inside or outside by the side of the curve at
// the point's nearest curve point (splinekit::curve_side).
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BSpt_in_cv(TRVbsp_curve *curve, const double *pt, TRVboolean orient_known, TRVboolean *pos_orient,
                           int *ind, BSrc *rc) {
  RcScope status(rc, "BSpt_in_cv");
  if (!curve || !pt || !pos_orient || !ind) {
    status.fail(BSNULL);
    return;
  }
  *ind = 0;
  splinekit::null_weights(curve);
  const BSrc bad = splinekit::check_curve(curve, BS_MAX_SPAN_ORDER);
  if (bad != BSSUCCESS) {
    status.fail(bad);
    return;
  }
  const double knot_tol = splinekit::knot_tolerance(curve, status.ptr());
  if (status.failed()) return;
  if (!curve->phy_closed || !curve->planar) {
    status.fail(BSINARG);
    return;
  }
  const double dist_tol = splinekit::dist_tol(), dist_sqtol = splinekit::dist_sqtol();

  // A closed curve of two poles is a single point.
  if (curve->num_poles == 2) {
    double a[3], b[3], m[3];
    splinekit::first_point(curve, a);
    splinekit::last_point(curve, b);
    if (splinekit::dist3_sq(a, b) > dist_sqtol) {
      status.fail(BSINARG);
      return;
    }
    splinekit::midpoint(a, b, m);
    *ind = splinekit::dist3_sq(pt, m) < dist_sqtol ? 2 : 0;
    if (!orient_known) *pos_orient = TRUE;
    return;
  }
  if (!orient_known && !splinekit::curve_orientation(curve, pos_orient, status.ptr())) return;

  double lo[3], hi[3];
  splinekit::pole_box(curve, lo, hi, status.ptr());
  if (status.failed()) return;
  for (int c = 0; c < 3; ++c)
    if (pt[c] < lo[c] - dist_tol || pt[c] > hi[c] + dist_tol) return;

  TRVshort nranges = 0, npars = 0;
  double *pars = nullptr, *ranges = nullptr, dist = 0.0;
  BSmdistptcv(curve, pt, &nranges, &npars, &pars, &dist, &ranges, status.ptr());
  struct Release {
    double *&a, *&b;
    ~Release() {
      if (a) BSdbgfree(a);
      if (b) BSdbgfree(b);
    }
  } release{pars, ranges};
  if (status.failed()) return;
  if (npars <= 0 && nranges <= 0) {
    status.fail(BSNOSOLUTION);
    return;
  }
  if (dist < dist_tol) {
    *ind = 2;
    return;
  }
  const double t0 = npars > 0 ? pars[0] : ranges[0];
  splinekit::curve_side(curve, pt, t0, 10.0 * knot_tol, *pos_orient, ind, status.ptr());
}
