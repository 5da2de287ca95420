// Whether two curves part between two of their meetings
// (splinekit/internal/intersect.h).
#include <algorithm>
#include <cmath>

#include "splinekit/internal/intersect.h"

namespace splinekit {

namespace {

// Distance from p to the curve near parameter t: Newton's iteration on the
// foot condition C'(t) . (C(t) - p) = 0 from t, held in the curve's range.
double distance_near(const TRVbsp_curve *cv, const double *p, double t, BSrc *rc) {
  const double s = range_start(cv), e = range_end(cv);
  double c[3][3];
  for (int it = 0; it < 16; ++it) {
    BScveval(cv, t, 2, c, rc);
    if (*rc != 0) return 0.0;
    const double d[3] = {c[0][0] - p[0], c[0][1] - p[1], c[0][2] - p[2]};
    const double g = dot3(c[1], d), h = dot3(c[1], c[1]) + dot3(c[2], d);
    if (!(h > 0.0)) break;
    const double next = std::clamp(t - g / h, s, e);
    if (!(std::fabs(next - t) > 1e-15 * (e - s))) break;
    t = next;
  }
  double q[3];
  curve_point(cv, t, q, rc);
  if (*rc != 0) return 0.0;
  return std::sqrt(dist3_sq(p, q));
}

}  // namespace

bool curves_part(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                 BSrc *rc) {
  const double tol = dist_tol();
  const double u = 0.5 * (u0 + u1), v = 0.5 * (v0 + v1);
  double p[3], q[3];
  curve_point(a, u, p, rc);
  if (*rc != 0) return false;
  if (distance_near(b, p, v, rc) > tol && *rc == 0) return true;
  if (*rc != 0) return false;
  curve_point(b, v, q, rc);
  if (*rc != 0) return false;
  return distance_near(a, q, u, rc) > tol && *rc == 0;
}

}  // namespace splinekit
