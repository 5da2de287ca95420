// Two full circles in one plane: touching points, the two crossings on their
// common chord, or none; one circle given twice is reported with
// BSSAMECIRCLE. Circles whose centres lie within dist_tol are tested before
// anything is divided by the centre distance: concentric circles of other
// radii (or other planes) have no point.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BSxarcarc(const double *C1, double rad1, const double *N1, const double *C2, double rad2,
                          const double *N2, TRVshort *num, TRVpoint *intpts, BSrc *rc) {
  RcScope status(rc, "BSxarcarc");
  *num = 0;
  const double dist_tol = splinekit::dist_tol();
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  const double d = std::sqrt(splinekit::dist3_sq(C1, C2));
  if (d < dist_tol) {
    if (std::fabs(rad1 - rad2) < dist_tol && std::fabs(std::fabs(splinekit::dot3(N1, N2)) - 1.0) < dot_tol)
      status.fail(BSSAMECIRCLE);
    return;
  }
  double u1[3];
  for (int c = 0; c < 3; ++c) u1[c] = (C2[c] - C1[c]) / d;
  if (std::fabs(d - (rad1 + rad2)) < dist_tol) {
    for (int c = 0; c < 3; ++c) intpts[0][c] = 0.5 * ((C1[c] + rad1 * u1[c]) + (C2[c] - rad2 * u1[c]));
    *num = 1;
    return;
  }
  if (std::fabs(d - std::fabs(rad1 - rad2)) < dist_tol) {
    const double s = rad1 > rad2 ? 1.0 : -1.0;
    for (int c = 0; c < 3; ++c) intpts[0][c] = 0.5 * ((C1[c] + s * rad1 * u1[c]) + (C2[c] + s * rad2 * u1[c]));
    *num = 1;
    return;
  }
  if (rad1 + rad2 <= d || std::max(rad1, rad2) > std::min(rad1, rad2) + d) return;
  double q[3], y;
  if (rad1 < d && d > rad2) {
    const double x = (d * d + rad1 * rad1 - rad2 * rad2) / (2.0 * d);
    for (int c = 0; c < 3; ++c) q[c] = 0.5 * ((C1[c] + x * u1[c]) + (C2[c] - (d - x) * u1[c]));
    y = std::sqrt(std::max(0.0, rad1 * rad1 - x * x));
  } else if (rad1 < rad2) {
    const double x = (rad2 * rad2 - d * d - rad1 * rad1) / (2.0 * d);
    for (int c = 0; c < 3; ++c) q[c] = 0.5 * ((C1[c] - x * u1[c]) + (C2[c] - (x + d) * u1[c]));
    y = std::sqrt(std::max(0.0, rad1 * rad1 - x * x));
  } else {
    const double x = (d * d + rad1 * rad1 - rad2 * rad2) / (2.0 * d);
    for (int c = 0; c < 3; ++c) q[c] = 0.5 * ((C1[c] + x * u1[c]) + (C2[c] + (x - d) * u1[c]));
    y = std::sqrt(std::max(0.0, rad1 * rad1 - x * x));
  }
  double n[3];
  const double s = splinekit::dot3(N1, N2) < 0.0 ? -1.0 : 1.0;
  for (int c = 0; c < 3; ++c) n[c] = N1[c] + s * N2[c];
  double u2[3];
  BScrossp(status.ptr(), n, u1, u2);
  if (!BSnorvec(status.ptr(), u2)) return;
  for (int c = 0; c < 3; ++c) {
    intpts[0][c] = q[c] + y * u2[c];
    intpts[1][c] = q[c] - y * u2[c];
  }
  *num = 2;
}
