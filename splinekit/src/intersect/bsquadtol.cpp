// Parameter tolerances equivalent to a distance on a segment, a triangle or
// a quadrilateral: dist divided by the length the parameter runs along, but
// never more than dist (so dist itself for lengths up to 1).
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

double along(double dist, double length) {
  const double q = dist / length;
  return q < dist ? q : dist;
}

// The same compared in squares (segments and a triangle's first side).
double along_sq(double dist, double length_sq) {
  const double s = dist * dist, q = s / length_sq;
  return q < s ? std::sqrt(q) : dist;
}

}  // namespace

extern "C" void BSquadtol(int numpts, const double *pt1, const double *pt2, const double *pt3, const double *pt4,
                          double dist, double *u_tol, double *v_tol, double *t_tol, BSrc *rc) {
  RcScope status(rc, "BSquadtol");
  if (numpts == 2) {
    if (t_tol) *t_tol = along_sq(dist, splinekit::dist3_sq(pt1, pt2));
    return;
  }
  if (numpts == 3) {
    if (u_tol) *u_tol = along_sq(dist, splinekit::dist3_sq(pt1, pt2));
    if (v_tol) *v_tol = along(dist, 0.5 * (splinekit::dist3(pt3, pt2) + splinekit::dist3(pt3, pt1)));
    return;
  }
  if (u_tol) *u_tol = along(dist, 0.5 * (splinekit::dist3(pt2, pt1) + splinekit::dist3(pt4, pt3)));
  if (v_tol) *v_tol = along(dist, 0.5 * (splinekit::dist3(pt3, pt1) + splinekit::dist3(pt4, pt2)));
}
