// Whether two curves part between two of their meetings, and a meeting
// taken to the exact crossing there (splinekit/internal/intersect.h).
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
// foot lies beyond an end of the range (unless ends_are_ends: the curve
// ends there, and the end is the nearest point). With ends_are_ends, a
// starting distance of at most enough is returned as it stands: the
// iteration only brings the curve closer, so the local least distance lies
// within it too.
double distance_near(const TRVbsp_curve *cv, const double *p, double t, bool ends_are_ends, BSrc *rc,
                     double enough = -1.0) {
  const double s = range_start(cv), e = range_end(cv);
  double c[3][3];
  BScveval(cv, t, 2, c, rc);
  if (*rc != 0) return 0.0;
  double best = dist3_sq(c[0], p);
  if (enough >= 0.0 && ends_are_ends && !(std::sqrt(best) > enough)) return std::sqrt(best);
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
  if (!ends_are_ends && ((t == s && g > 0.0) || (t == e && g < 0.0))) return -1.0;
  return std::sqrt(best);
}

}  // namespace

bool curves_part(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                 BSrc *rc, bool ends_are_ends) {
  const double tol = dist_tol();
  const double u = 0.5 * (u0 + u1), v = 0.5 * (v0 + v1);
  double p[3], q[3];
  curve_point(a, u, p, rc);
  if (*rc != 0) return false;
  if (distance_near(b, p, v, ends_are_ends, rc) > tol && *rc == 0) return true;
  if (*rc != 0) return false;
  curve_point(b, v, q, rc);
  if (*rc != 0) return false;
  return distance_near(a, q, u, ends_are_ends, rc) > tol && *rc == 0;
}

bool stretches_part(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                    BSrc *rc) {
  constexpr int kSamples = 3;
  const double tol = dist_tol();
  for (int side = 0; side < 2; ++side) {
    const TRVbsp_curve *from = side == 0 ? a : b, *onto = side == 0 ? b : a;
    const double s0 = side == 0 ? u0 : v0, s1 = side == 0 ? u1 : v1;
    const double t0 = side == 0 ? v0 : u0, t1 = side == 0 ? v1 : u1;
    for (int i = 1; i <= kSamples; ++i) {
      const double f = static_cast<double>(i) / (kSamples + 1);
      double p[3];
      curve_point(from, s0 + f * (s1 - s0), p, rc);
      if (*rc != 0) return false;
      const double d = distance_near(onto, p, t0 + f * (t1 - t0), true, rc, tol);
      if (*rc != 0) return false;
      if (d > tol) return true;
    }
  }
  return false;
}

double polish_crossing(const TRVbsp_curve *b1, const TRVbsp_curve *b2, double *u, double *v, double *pt, BSrc *rc) {
  const double s1 = range_start(b1), e1 = range_end(b1);
  const double s2 = range_start(b2), e2 = range_end(b2);
  double c1[2][3], c2[2][3];
  BScveval(b1, *u, 1, c1, rc);
  if (*rc != 0) return 0.0;
  BScveval(b2, *v, 1, c2, rc);
  if (*rc != 0) return 0.0;
  double best = dist3_sq(c1[0], c2[0]);
  for (int it = 0; it < 8 && best > 0.0; ++it) {
    const double d[3] = {c2[0][0] - c1[0][0], c2[0][1] - c1[0][1], c2[0][2] - c1[0][2]};
    const double a11 = dot3(c1[1], c1[1]), a22 = dot3(c2[1], c2[1]);
    const double a12 = -dot3(c1[1], c2[1]);
    const double r1 = dot3(c1[1], d), r2 = -dot3(c2[1], d);
    const double det = a11 * a22 - a12 * a12;
    if (!(det > 0.0)) break;
    const double nu = std::clamp(*u + (r1 * a22 - a12 * r2) / det, s1, e1);
    const double nv = std::clamp(*v + (a11 * r2 - a12 * r1) / det, s2, e2);
    double q1[2][3], q2[2][3];
    BScveval(b1, nu, 1, q1, rc);
    if (*rc != 0) return 0.0;
    BScveval(b2, nv, 1, q2, rc);
    if (*rc != 0) return 0.0;
    const double dq = dist3_sq(q1[0], q2[0]);
    if (!(dq < best)) break;
    best = dq;
    *u = nu;
    *v = nv;
    for (int r = 0; r < 2; ++r) {
      copy3(q1[r], c1[r]);
      copy3(q2[r], c2[r]);
    }
  }
  midpoint(c1[0], c2[0], pt);
  return best;
}

}  // namespace splinekit
