// One point against a closed polygon in the x-y plane: on the boundary
// within dist_tol, otherwise inside exactly when it lies on the interior side
// of the boundary at its nearest boundary point (the side of the segment, or
// the turn of the corner for a point nearest to a vertex).
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" void BSpt_in_plg(TRVpolyline polygon, const double *pt, TRVboolean orient_known, TRVboolean *pos_orient,
                            int *ind, BSrc *rc) {
  RcScope status(rc, "BSpt_in_plg");
  if (!pt || !pos_orient || !ind || !polygon.points) {
    status.fail(BSNULL);
    return;
  }
  *ind = 0;
  const int n = polygon.num_points;
  const double dist_tol = splinekit::dist_tol();
  if (n < 2) {
    status.fail(BSINARG);
    return;
  }
  const double *first = polygon.points[0], *last = polygon.points[n - 1];
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(first[c] - last[c]) <= dist_tol)) {
      status.fail(BSINARG);
      return;
    }

  // Box of the polygon widened by dist_tol: a point outside it is outside.
  double lo[3], hi[3];
  const TRVlong count = n;
  if (!BSbx2(status.ptr(), &count, &polygon.points[0][0], nullptr, lo, hi)) return;
  for (int c = 0; c < 3; ++c)
    if (pt[c] < lo[c] - dist_tol || pt[c] > hi[c] + dist_tol) return;

  // The polygon as an order-2 curve on chord lengths, and its nearest point.
  ScratchArray<double, 300> poles(3 * static_cast<std::int64_t>(n));
  ScratchArray<double, 102> knots(static_cast<std::int64_t>(n) + 2);
  if (!poles.ok() || !knots.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  TRVbsp_curve cv{};
  cv.poles = poles.data();
  cv.knots = knots.data();
  double nvec[3];
  if (!BSlininter(status.ptr(), &n, &polygon.points[0][0], &cv, nvec)) return;
  double par = 0.0, base[3], dist = 0.0;
  BSmdstptcv(&cv, pt, &par, base, &dist, status.ptr());
  if (status.failed()) return;
  if (dist < dist_tol) {
    *ind = 2;
    return;
  }
  const double knot_tol = splinekit::knot_tolerance(&cv, status.ptr());
  if (status.failed()) return;
  if (!orient_known) {
    BSfndstrort(0, 1, n - 1, &polygon.points[0][0], pos_orient, status.ptr());
    if (status.failed()) return;
  }
  const double ts = splinekit::range_start(&cv), te = splinekit::range_end(&cv);
  int span = 0;
  if (!BSfindspn(status.ptr(), &cv.order, &cv.num_poles, cv.knots, &par, &span)) return;

  // The nearest feature: the closing vertex (at either end of the range), an
  // interior vertex, or a point inside a segment.
  bool corner = false;
  double in[3] = {0, 0, 0}, out[3] = {0, 0, 0};
  const double *p1 = polygon.points[span - 1];
  if (std::fabs(par - ts) < knot_tol || std::fabs(par - te) < knot_tol) {
    double e[2][3];
    BScveval(&cv, te, 1, e, status.ptr());
    if (status.failed()) return;
    splinekit::copy3(e[1], in);
    BScveval(&cv, ts, 1, e, status.ptr());
    if (status.failed()) return;
    splinekit::copy3(e[1], out);
    double c[3];
    splinekit::cross3(in, out, c);
    corner = splinekit::norm3(c) >= dist_tol;
    p1 = polygon.points[n - 2];
  } else {
    const int nd = 1;
    const TRVshort eval_bound = 1;
    TRVshort boundary = 0;
    double left[2][3], right[2][3];
    if (!BScveval_b(status.ptr(), &cv, &par, &nd, &eval_bound, &boundary, left, right)) return;
    if (boundary) {
      splinekit::copy3(left[1], in);
      splinekit::copy3(right[1], out);
      double c[3];
      splinekit::cross3(in, out, c);
      corner = splinekit::norm3(c) >= dist_tol;
    }
  }
  if (corner) {
    double c[3];
    splinekit::cross3(in, out, c);
    *ind = (*pos_orient && c[2] < 0.0) || (!*pos_orient && c[2] > 0.0) ? 1 : 0;
    return;
  }
  const int x = 0, y = 1;
  int turn = 0;
  if (!BSlftorrght(status.ptr(), p1, base, pt, &x, &y, &turn)) return;
  *ind = (*pos_orient && turn == 1) || (!*pos_orient && turn == 2) ? 1 : 0;
}
