// Whether two curves part between two of their meetings
// (splinekit/internal/intersect.h).
#include <algorithm>
#include <cmath>

#include "splinekit/internal/intersect.h"

namespace splinekit {

namespace {

// Distance from p to the curve near parameter t: Newton's iteration on the
// foot condition C'(t) . (C(t) - p) = 0 from t, held in the curve's range,
// each step halved until it brings the curve closer to p (at a corner of
// the curve, where the foot is the corner, full steps would swing across
// it), so that the distance returned is the local least one; -1 where the
// foot lies beyond an end of the range.
double distance_near(const TRVbsp_curve *cv, const double *p, double t, BSrc *rc) {
  const double s = range_start(cv), e = range_end(cv);
  double c[3][3];
  BScveval(cv, t, 2, c, rc);
  if (*rc != 0) return 0.0;
  double best = dist3_sq(c[0], p);
  for (int it = 0; it < 40 && best > 0.0; ++it) {
    const double d[3] = {c[0][0] - p[0], c[0][1] - p[1], c[0][2] - p[2]};
    const double g = dot3(c[1], d), h1 = dot3(c[1], c[1]), h = h1 + dot3(c[2], d);
    if (!(h1 > 0.0)) break;
    double step = -g / (h > 0.0 ? h : h1);
    bool moved = false;
    for (int half = 0; half < 30 && !moved; ++half, step *= 0.5) {
      const double next = std::clamp(t + step, s, e);
      if (!(next != t)) break;
      double q[3][3];
      BScveval(cv, next, 2, q, rc);
      if (*rc != 0) return 0.0;
      const double dq = dist3_sq(q[0], p);
      if (dq < best) {
        best = dq;
        t = next;
        for (int r = 0; r < 3; ++r) copy3(q[r], c[r]);
        moved = true;
      }
    }
    if (!moved || !(std::fabs(step) > 1e-15 * (e - s))) break;
  }
  // Held at an end of the range where the curve would come closer beyond
  // it: the foot lies on what follows (a neighbouring span), unknown here.
  const double g = dot3(c[1], c[0]) - dot3(c[1], p);
  if ((t == s && g > 0.0) || (t == e && g < 0.0)) return -1.0;
  return std::sqrt(best);
}

// curves_part's test at one place: whether the point of a at u lies farther
// than dist_tol from b (its foot sought from v), or the point of b at v
// farther than dist_tol from a (from u).
bool curves_apart_at(const TRVbsp_curve *a, double u, const TRVbsp_curve *b, double v, BSrc *rc) {
  const double tol = dist_tol();
  double p[3], q[3];
  curve_point(a, u, p, rc);
  if (*rc != 0) return false;
  if (distance_near(b, p, v, rc) > tol && *rc == 0) return true;
  if (*rc != 0) return false;
  curve_point(b, v, q, rc);
  if (*rc != 0) return false;
  return distance_near(a, q, u, rc) > tol && *rc == 0;
}

}  // namespace

bool curves_part(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                 BSrc *rc) {
  return curves_apart_at(a, 0.5 * (u0 + u1), b, 0.5 * (v0 + v1), rc);
}

bool curves_part_anywhere(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0,
                          double v1, BSrc *rc) {
  // Half-way first, then the quarters, then the eighths.
  for (int den = 2; den <= 8; den *= 2)
    for (int num = 1; num < den; num += 2) {
      const double f = static_cast<double>(num) / den;
      if (curves_apart_at(a, u0 + f * (u1 - u0), b, v0 + f * (v1 - v0), rc)) return true;
      if (*rc != 0) return false;
    }
  return false;
}

}  // namespace splinekit
