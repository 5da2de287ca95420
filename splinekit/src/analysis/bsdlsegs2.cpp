// Minimum distance between two straight segments, their closest points and
// the normalised parameters of those points.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Tries three cases in turn: closest points inside both segments, parallel segments that overlap,
// and finally each end point against the other segment by BSdptseg2. The first two return at once
// when they apply, so the last one also takes in segments of zero length. Directions are scaled to
// unit length, and the original lengths turn distances along them into parameters from 0 to 1.
void BSdlsegs2(const double *p1, const double *p2, const double *q1, const double *q2,
               double *mindist, double *pt1, double *pt2, double *par1, double *par2, BSrc *rc) {
  RcScope status(rc, "BSdlsegs2");
  constexpr double kZero = 1e-12;
  const double par_tol = BSparameters[BSTOLPARAM];
  double vec1[3], vec2[3];
  for (int c = 0; c < 3; ++c) {
    vec1[c] = p2[c] - p1[c];
    vec2[c] = q2[c] - q1[c];
  }
  double dist1 = std::sqrt(splinekit::dot3(vec1, vec1));
  double dist2 = std::sqrt(splinekit::dot3(vec2, vec2));
  // Avoids dividing by zero. For identical ends the direction stays zero, s1 or t1 comes out as 0,
  // and the end point tests decide.
  if (dist1 < kZero * kZero) dist1 = 1.0;
  if (dist2 < kZero * kZero) dist2 = 1.0;
  for (int c = 0; c < 3; ++c) {
    vec1[c] /= dist1;
    vec2[c] /= dist2;
  }
  const double pq[3] = {p1[0] - q1[0], p1[1] - q1[1], p1[2] - q1[2]};
  const double dot = splinekit::dot3(vec1, vec2);
  const double h = 1.0 - dot * dot;
  const double h1 = splinekit::dot3(pq, vec1), h2 = splinekit::dot3(pq, vec2);
  const double s1 = dot * h2 - h1, t1 = h2 - dot * h1;
  // Comparing with h * dist1 and h * dist2 puts off the division until h is known to be large
  // enough.
  if (std::fabs(h) > kZero && s1 > 0.0 && s1 < h * dist1 && t1 > 0.0 && t1 < h * dist2) {
    const double s = s1 / h, t = t1 / h;
    double cross[3];
    // The common normal of both lines; pq measured along it is their distance.
    if (!BScrossp(status.ptr(), vec1, vec2, cross)) return;
    if (!BSnorvec(status.ptr(), cross)) return;
    *mindist = std::fabs(splinekit::dot3(pq, cross));
    for (int c = 0; c < 3; ++c) {
      pt1[c] = p1[c] + s * vec1[c];
      pt2[c] = q1[c] + t * vec2[c];
    }
    *par1 = s / dist1;
    *par2 = t / dist2;
    return;
  }
  if (std::fabs(h) < par_tol) {
    double g1[3], g2[3];
    // g1 and g2 are the feet of p1 and p2 on the line through q1 and q2.
    for (int c = 0; c < 3; ++c) {
      g1[c] = q1[c] + h2 * vec2[c];
      g2[c] = g1[c] + dot * dist1 * vec2[c];
    }
    bool disjoint = false;
    for (int c = 0; c < 3; ++c) {
      const double amin = std::min(q1[c], q2[c]), amax = std::max(q1[c], q2[c]);
      const double bmin = std::min(g1[c], g2[c]), bmax = std::max(g1[c], g2[c]);
      if (amax + kZero < bmin || bmax + kZero < amin) disjoint = true;
    }
    if (!disjoint) {
      double e1[3], e2[3];
      BSoverlap(status.ptr(), q1, q2, g1, g2, e1, e2);
      *mindist = std::sqrt(splinekit::dist3_sq(p1, g1));
      // Parallel segments have many closest pairs, so the middle of the overlap is taken. For
      // (0,1)-(4,1) and (2,0)-(6,0) that is (3,1) and (3,0), with parameters 0.75 and 0.25.
      for (int c = 0; c < 3; ++c) {
        pt2[c] = (e1[c] + e2[c]) / 2.0;
        pt1[c] = pt2[c] + (p1[c] - g1[c]);
      }
      *par1 = std::sqrt(splinekit::dist3_sq(pt1, p1)) / dist1;
      *par2 = std::sqrt(splinekit::dist3_sq(pt2, q1)) / dist2;
      return;
    }
  }
  double best = 0.0, foot[3], fpar = 0.0, d = 0.0;
  splinekit::copy3(p1, pt1);
  *par1 = 0.0;
  BSdptseg2(p1, q1, q2, pt2, par2, &best, status.ptr());
  if (status.failed()) return;
  BSdptseg2(p2, q1, q2, foot, &fpar, &d, status.ptr());
  if (status.failed()) return;
  if (d < best) {
    best = d;
    splinekit::copy3(p2, pt1);
    *par1 = 1.0;
    splinekit::copy3(foot, pt2);
    *par2 = fpar;
  }
  // From here the foot lies on the first segment, so the outputs swap roles. The strict comparison
  // keeps the earlier pair on a tie.
  BSdptseg2(q1, p1, p2, foot, &fpar, &d, status.ptr());
  if (status.failed()) return;
  if (d < best) {
    best = d;
    splinekit::copy3(q1, pt2);
    *par2 = 0.0;
    splinekit::copy3(foot, pt1);
    *par1 = fpar;
  }
  BSdptseg2(q2, p1, p2, foot, &fpar, &d, status.ptr());
  if (status.failed()) return;
  if (d < best) {
    best = d;
    splinekit::copy3(q2, pt2);
    *par2 = 1.0;
    splinekit::copy3(foot, pt1);
    *par1 = fpar;
  }
  *mindist = best;
}
