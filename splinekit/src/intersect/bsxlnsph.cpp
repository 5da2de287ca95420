// An unbounded line against a sphere (and so against every circle of the
// sphere's centre and radius in a plane through the line): none, the foot of
// the perpendicular when the line touches within dist_tol, or two points.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BSxlnsph(const double *P1, const double *P2, const double *center, double rad,
                         TRVshort *num, TRVpoint *intpts, BSrc *rc) {
  RcScope status(rc, "BSxlnsph");
  *num = 0;
  const double line[6] = {P1[0], P1[1], P1[2], P2[0], P2[1], P2[2]};
  double q[3];
  if (!BSproj0(status.ptr(), center, line, q)) return;
  const double d = std::sqrt(splinekit::dist3_sq(center, q));
  if (std::fabs(rad - d) < splinekit::dist_tol()) {
    *num = 1;
    splinekit::copy3(q, intpts[0]);
    return;
  }
  if (d > rad) return;
  double u[3];
  BSmkvec(status.ptr(), u, P1, P2);
  if (!BSnorvec(status.ptr(), u)) return;
  const double h = std::sqrt((rad - d) * (rad + d));  // half the chord
  for (int c = 0; c < 3; ++c) {
    intpts[0][c] = q[c] + h * u[c];
    intpts[1][c] = q[c] - h * u[c];
  }
  *num = 2;
}
