// Points against a right prism (a closed polygon extruded from z = 0 to a
// positive height): 1 inside or on it, 0 outside. Boxes settle points far
// from the fence and, for an axis-parallel rectangle, points well inside;
// the others are classified in the boundary's plane by BSpt_in_plg.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" void BSpts_infnc(int num, const TRVpoint *pts, const double *weights, TRVrt_prism *r_prism, int *inds,
                            BSrc *rc) {
  RcScope status(rc, "BSpts_infnc");
  if (num <= 0) return;
  if (!pts || !r_prism || !inds || !r_prism->polygon.points) {
    status.fail(BSNULL);
    return;
  }
  const TRVpolyline &poly = r_prism->polygon;
  if (poly.num_points < 2) {
    status.fail(BSINARG);
    return;
  }
  const double dist_tol = splinekit::dist_tol(), height = r_prism->height;
  const bool rectangle = splinekit::axis_rectangle(poly, dist_tol);
  ScratchArray<double, 300> local(3 * static_cast<std::int64_t>(num));
  if (!local.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < num; ++i) splinekit::fence_point(r_prism->matrix, pts[i], weights ? weights[i] : 1.0, &local[3 * i]);
  double plo[3], phi[3], flo[3], fhi[3];
  const TRVlong count = num;
  if (!BSbx2(status.ptr(), &count, local.data(), nullptr, plo, phi)) return;
  if (!splinekit::prism_box(poly, height, false, flo, fhi, status.ptr())) return;
  auto all = [&](int v) {
    for (int i = 0; i < num; ++i) inds[i] = v;
  };
  if (rectangle) {
    bool inside = true, apart = false;
    for (int c = 0; c < 3; ++c) {
      inside = inside && plo[c] > flo[c] + dist_tol && phi[c] < fhi[c] - dist_tol;
      apart = apart || plo[c] > fhi[c] + dist_tol || phi[c] < flo[c] - dist_tol;
    }
    if (inside) return all(1);
    if (apart) return all(0);
  } else if (!BSbxint(status.ptr(), plo, phi, flo, fhi)) {
    return all(0);
  }
  // The polygon's orientation, worked out once for all points.
  TRVboolean pos_orient = TRUE;
  bool orient_known = false;
  for (int i = 0; i < num; ++i) {
    double *p = &local[3 * i];
    inds[i] = 0;
    if (p[2] < -dist_tol || p[2] > height + dist_tol) continue;
    p[2] = 0.0;
    if (!orient_known) {
      BSfndstrort(0, 1, static_cast<int>(poly.num_points) - 1, &poly.points[0][0], &pos_orient, status.ptr());
      if (status.failed()) return;
      orient_known = true;
    }
    int ind = 0;
    BSpt_in_plg(poly, p, TRUE, &pos_orient, &ind, status.ptr());
    if (status.failed()) return;
    inds[i] = ind != 0 ? 1 : 0;
  }
}
