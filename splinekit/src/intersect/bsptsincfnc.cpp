// Points against a curve prism (a closed planar curve extruded from z = 0 to
// a positive height): 1 inside or on it, 0 outside. Boxes settle points far
// from the fence; the others are classified in the boundary's plane by their
// nearest curve point (splinekit::curve_side).
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" void BSptsincfnc(int num, const TRVpoint *pts, const double *weights, TRVcv_prism *cv_prism, int *inds,
                            BSrc *rc) {
  RcScope status(rc, "BSptsincfnc");
  if (num <= 0) return;
  if (!pts || !cv_prism || !inds) {
    status.fail(BSNULL);
    return;
  }
  TRVbsp_curve *cv = &cv_prism->curve;
  splinekit::null_weights(cv);
  const BSrc bad = splinekit::check_curve(cv, BS_MAX_SPAN_ORDER);
  if (bad != BSSUCCESS) {
    status.fail(bad);
    return;
  }
  const double dist_tol = splinekit::dist_tol(), height = cv_prism->height;
  ScratchArray<double, 300> local(3 * static_cast<std::int64_t>(num));
  if (!local.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < num; ++i)
    splinekit::fence_point(cv_prism->matrix, pts[i], weights ? weights[i] : 1.0, &local[3 * i]);
  double plo[3], phi[3], clo[3], chi[3];
  const TRVlong count = num;
  if (!BSbx2(status.ptr(), &count, local.data(), nullptr, plo, phi)) return;
  splinekit::pole_box(cv, clo, chi, status.ptr());
  if (status.failed()) return;
  const double flo[3] = {clo[0], clo[1], clo[2]}, fhi[3] = {chi[0], chi[1], height};
  for (int i = 0; i < num; ++i) inds[i] = 0;
  if (!BSbxint(status.ptr(), plo, phi, flo, fhi)) return;
  if (!cv->phy_closed || !cv->planar) {
    status.fail(BSINARG);
    return;
  }
  TRVboolean pos_orient = TRUE;
  if (!splinekit::curve_orientation(cv, &pos_orient, status.ptr())) return;
  const double step = 10.0 * BSparameters[BSTOLKNOT];
  for (int i = 0; i < num; ++i) {
    double *p = &local[3 * i];
    if (p[2] < -dist_tol || p[2] > height + dist_tol) continue;
    p[2] = 0.0;
    // The box of the poles widened by dist_tol (in z: from the lowest pole to
    // the boundary's plane).
    if (p[0] < clo[0] - dist_tol || p[0] > chi[0] + dist_tol || p[1] < clo[1] - dist_tol ||
        p[1] > chi[1] + dist_tol || p[2] < clo[2] - dist_tol || p[2] > dist_tol)
      continue;
    double par = 0.0, base[3], dist = 0.0;
    BSmdstptcv(cv, p, &par, base, &dist, status.ptr());
    if (status.failed()) return;
    if (dist < dist_tol) {
      inds[i] = 1;
      continue;
    }
    int ind = 0;
    if (!splinekit::curve_side(cv, p, par, step, pos_orient, &ind, status.ptr())) return;
    inds[i] = ind;
  }
}
