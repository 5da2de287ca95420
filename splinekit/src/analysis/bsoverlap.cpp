// Common part of two collinear segments along the first one's direction.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

TRVboolean BSoverlap(BSrc *rc, const double *a_pnt, const double *b_pnt, const double *c_pnt,
                     const double *d_pnt, double *p1, double *p2) {
  *rc = 0;
  const double par_tol = BSparameters[BSTOLPARAM];
  double x[3] = {b_pnt[0] - a_pnt[0], b_pnt[1] - a_pnt[1], b_pnt[2] - a_pnt[2]};
  const double u = std::sqrt(splinekit::dot3(x, x));
  // Coincident a_pnt and b_pnt leave x zero, so every projection is zero and both results equal
  // a_pnt.
  if (u > 0.0)
    for (double &c : x) c /= u;
  const double cv[3] = {c_pnt[0] - a_pnt[0], c_pnt[1] - a_pnt[1], c_pnt[2] - a_pnt[2]};
  const double dv[3] = {d_pnt[0] - a_pnt[0], d_pnt[1] - a_pnt[1], d_pnt[2] - a_pnt[2]};
  const double v = splinekit::dot3(cv, x), w = splinekit::dot3(dv, x);
  const double s1 = u > par_tol ? 0.0 : u, r1 = u > par_tol ? u : 0.0;
  // Orders the second segment's ends along x, whichever way it runs. With u = 10, v = 14 and w = 6
  // this gives 6 and 14, and the common part below runs from t1 = 6 to t2 = 10.
  const double s2 = w - v > par_tol ? v : w, r2 = w - v > par_tol ? w : v;
  const double t1 = s2 - s1 > par_tol ? s2 : s1;
  const double t2 = r2 - r1 > par_tol ? r1 : r2;
  double a[3], b[3];
  for (int c = 0; c < 3; ++c) {
    a[c] = a_pnt[c] + t1 * x[c];
    b[c] = a_pnt[c] + t2 * x[c];
  }
  // Both points are complete before either is copied, so an output may share storage with an
  // input.
  splinekit::copy3(a, p1);
  splinekit::copy3(b, p2);
  return TRUE;
}
