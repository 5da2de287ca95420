// Two infinite lines: closest points, intersection, classification with
// closest points, distance and parameters, and the relative position test.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/geometry.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

// Compares two infinite lines, given by two points or by a point and a direction, and finds their
// closest points, intersection or relative position. BSdistll is the widest entry: it gets a
// position code from BSrelplnln and picks a method by that code, with BSxln for crossing lines and
// BSlldist for nearly parallel ones. BSxln also rests on BSlldist. Line parameters count the first
// defining point as 0 and the second as 1.
constexpr double kEps10 = 2.220446049250313e-15;

using splinekit::cross3;
using splinekit::dot3;
using splinekit::sub3;

// Parameter of point on the line from a (0) to b (1), read off the coordinate
// sums (or the first usable coordinate). FALSE when the line has no usable
// coordinate.
bool line_parameter(const double *point, const double *a, const double *b, double *par) {
  // For a point on the line w = t y holds per coordinate, so the sums have the ratio t too. With a
  // = (0, 0, 0), b = (1, 2, 1) and point (0.5, 1, 0.5) this gives 2 / 4 = 0.5.
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  double w[3], y[3];
  sub3(point, a, w);
  sub3(b, a, y);
  const double ys = y[0] + y[1] + y[2];
  if (std::fabs(ys) >= zero_tol) {
    *par = (w[0] + w[1] + w[2]) / ys;
    return true;
  }
  // The sum cancels for a direction such as (1, -1, 0), so a single coordinate is used instead.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(y[i]) > zero_tol) {
      *par = w[i] / y[i];
      return true;
    }
  // par keeps the value the caller gave it.
  return false;
}

}  // namespace

extern "C" {

void househldBSlldist(BSrc *rc, double *cmat, double *rmat, double *sol) {
  *rc = splinekit::householder_3x2(cmat, rmat, sol);
}

// Returns TRUE on every path, even after an error, so callers must test rc. The directions need
// not have length 1: BSdistll passes plain point differences.
TRVboolean BSlldist(BSrc *rc, const double *point1, const double *point2, const double *unit1,
                    const double *unit2, TRVboolean *parallel, double *dist, double *p1,
                    double *p2) {
  RcScope status(rc, "BSlldist");
  double d[3];
  sub3(point2, point1, d);
  const double len1 = std::sqrt(dot3(unit1, unit1)), len2 = std::sqrt(dot3(unit2, unit2));
  if (len1 < kEps10 || len2 < kEps10) {
    status.fail(BSDEGENERATE);
    return TRUE;
  }
  if (splinekit::skew_closest_points(point1, point2, unit1, unit2, dist, p1, p2)) {
    *parallel = FALSE;
    return TRUE;
  }
  double dir1[3], dir2[3];
  for (int i = 0; i < 3; ++i) {
    dir1[i] = unit1[i] / len1;
    dir2[i] = unit2[i] / len2;
  }
  const double c = dot3(dir1, dir2);
  // Squared sine of the angle between the lines; close to zero, the system below cannot separate
  // its two unknowns.
  const double det = 1.0 - c * c;
  if (std::fabs(det) >= kEps10) {
    double cmat[6], rmat[3] = {d[0], d[1], d[2]}, sol[2] = {0.0, 0.0};
    // One row per coordinate of s dir1 - t dir2 = d: three equations for the two unknowns s and t.
    for (int i = 0; i < 3; ++i) {
      cmat[2 * i] = dir1[i];
      cmat[2 * i + 1] = -dir2[i];
    }
    househldBSlldist(status.ptr(), cmat, rmat, sol);
    if (status.ok()) {
      *parallel = FALSE;
      for (int i = 0; i < 3; ++i) {
        p1[i] = point1[i] + sol[0] * dir1[i];
        p2[i] = point2[i] + sol[1] * dir2[i];
      }
      *dist = BSdistptpt(nullptr, p1, p2);
      return TRUE;
    }
    // A zero division is cleared and the lines are then handled as parallel; other errors go back
    // to the caller.
    if (status.code() != BSZERODIV) return TRUE;
    status.code() = 0;
  }
  // Parallel: the closest points lie opposite each other half way along.
  *parallel = TRUE;
  // With point1 = (0, 0, 0), point2 = (4, 3, 0) and both directions (1, 0, 0), po1 = po2 = 2,
  // giving (2, 0, 0) and (2, 3, 0). A reversed dir2 changes the sign of po2 as well, so the point
  // stays the same.
  const double po1 = dot3(d, dir1) / 2.0, po2 = dot3(d, dir2) / 2.0;
  for (int i = 0; i < 3; ++i) {
    p1[i] = point1[i] + po1 * dir1[i];
    p2[i] = point2[i] - po2 * dir2[i];
  }
  *dist = BSdistptpt(nullptr, p1, p2);
  return TRUE;
}

TRVboolean BSxln(BSrc *rc, const double *p1, const double *p2, const double *q1,
                 const double *q2, double *x) {
  RcScope status(rc, "BSxln");
  const double dist_tol = BSparameters[BSTOLDIST];
  double vec1[3], vec2[3];
  sub3(p2, p1, vec1);
  sub3(q2, q1, vec2);
  BSnorvec(status.ptr(), vec1);
  if (status.failed()) return FALSE;
  BSnorvec(status.ptr(), vec2);
  if (status.failed()) return FALSE;
  TRVboolean parallel = FALSE;
  double dist = 0.0, c1[3], c2[3];
  BSlldist(status.ptr(), p1, q1, vec1, vec2, &parallel, &dist, c1, c2);
  if (status.failed()) return FALSE;
  if (!parallel) {
    // Closest points within the distance tolerance count as a crossing, and x is set half way
    // between them.
    if (dist >= dist_tol) return status.fail(BSSKEWLINES);
    for (int i = 0; i < 3; ++i) x[i] = (c1[i] + c2[i]) / 2.0;
    return TRUE;
  }
  return status.fail(dist >= dist_tol ? BSPARLINES : BSCOINCLINES);
}

TRVshort BSrelplnln(BSrc *rc, const double *p1, const double *p2, const double *q1,
                    const double *q2) {
  RcScope status(rc, "BSrelplnln");
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  double pvec[3], qvec[3], q2p2[3];
  sub3(p1, p2, pvec);
  sub3(q1, q2, qvec);
  sub3(p2, q2, q2p2);
  const double zsq = zero_tol * zero_tol;
  if (dot3(qvec, qvec) < zsq || dot3(pvec, pvec) < zsq) {
    status.fail(BSDEGENERATE);
    return 0;
  }
  // Code 2 means that the four points do not span one plane. That covers skew lines but also four
  // collinear points, which BSdistll separates later.
  if (!BSpoint3(status.ptr(), p1, p2, q1, q2)) {
    if (status.failed()) return 0;
    return 2;
  }
  BSnorvec(status.ptr(), pvec);
  if (status.failed()) return 0;
  BSnorvec(status.ptr(), qvec);
  if (status.failed()) return 0;
  // A separate code keeps a failure on this vector from reaching the caller.
  BSrc own = 0;
  BSnorvec(&own, q2p2);  // p2 = q2 leaves it zero
  double u[3], v[3];
  cross3(pvec, qvec, u);
  cross3(q2p2, pvec, v);
  // u has the sine of the angle as its length. When it vanishes the lines are parallel, and v
  // tells whether p2 lies on the second line (4) or beside it (3).
  if (dot3(u, u) <= dist_sqtol) return dot3(v, v) <= dist_sqtol ? 4 : 3;
  return 5;
}

TRVshort BSdistll(BSrc *rc, const TRVpoint *line_1, const TRVpoint *line_2,
                  int *relative_position, double *distance, TRVpoint *points,
                  double *parameters) {
  RcScope status(rc, "BSdistll");
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  *distance = 0.0;
  *relative_position = -1;
  const TRVshort code = BSrelplnln(status.ptr(), line_1[0], line_1[1], line_2[0], line_2[1]);

  // Coincident lines: both closest points at the end of the first line.
  auto coincident = [&]() -> TRVshort {
    *relative_position = 2;
    *distance = 0.0;
    for (int i = 0; i < 3; ++i) points[0][i] = points[1][i] = line_1[1][i];
    parameters[0] = 1.0;
    line_parameter(points[1], line_2[0], line_2[1], &parameters[1]);
    return 4;
  };

  switch (code) {
    // A failed position test is reported by the return value 1 with the error cleared;
    // relative_position stays -1.
    case 0:
      status.code() = 0;
      return 1;
    case 2: {
      double x[3], y[3], z[3];
      sub3(line_1[1], line_1[0], x);
      sub3(line_2[1], line_2[0], y);
      sub3(line_1[1], line_2[1], z);
      const double xy = dot3(x, y), xx = dot3(x, x), yy = dot3(y, y), xz = dot3(x, z), yz = dot3(y, z);
      // Minimises the distance between line_1[1] + s x and line_2[1] + t y; den is minus the
      // squared length of x cross y. For (0,0,0)-(2,0,0) and (1,-1,1)-(1,1,1), den = -16 and s = t
      // = -0.5, so the points are (1,0,0) and (1,0,1).
      const double den = xy * xy - xx * yy;
      if (std::fabs(den) >= zero_tol) {
        const double s = (yy * xz - yz * xy) / den;
        const double t = (xz * xy - xx * yz) / den;
        for (int i = 0; i < 3; ++i) {
          points[0][i] = line_1[1][i] + s * x[i];
          points[1][i] = line_2[1][i] + t * y[i];
        }
        *distance = BSdistptpt(nullptr, points[0], points[1]);
        // s and t start at the second points, hence the shift by 1: -0.5 becomes parameter 0.5.
        parameters[0] = s + 1.0;
        parameters[1] = t + 1.0;
        *relative_position = 0;
        return code;
      }
      // Directions (almost) parallel: collinear points are coincident lines;
      // otherwise the closest points come from the scale-free solver.
      const TRVlong four = 4;
      const double pts[12] = {line_1[0][0], line_1[0][1], line_1[0][2], line_1[1][0],
                              line_1[1][1], line_1[1][2], line_2[0][0], line_2[0][1],
                              line_2[0][2], line_2[1][0], line_2[1][1], line_2[1][2]};
      const TRVboolean collinear = BScollinmny(status.ptr(), &four, pts);
      if (status.failed()) return 0;
      if (collinear) return coincident();
      TRVboolean parallel = FALSE;
      BSlldist(status.ptr(), line_1[0], line_2[0], x, y, &parallel, distance, points[0],
               points[1]);
      if (status.failed()) return 0;
      *relative_position = parallel ? 1 : 0;
      if (line_parameter(points[0], line_1[0], line_1[1], &parameters[0]))
        line_parameter(points[1], line_2[0], line_2[1], &parameters[1]);
      return code;
    }
    case 3: {
      for (int i = 0; i < 3; ++i) points[0][i] = line_1[1][i];
      parameters[0] = 1.0;
      double delta[3], w[3];
      sub3(line_2[1], line_2[0], delta);
      // The position test has already refused lines shorter than zero_tol,
      // so the foot is computed for every line it lets through.
      const double dd = dot3(delta, delta);
      if (!(dd > 0.0)) return code;
      sub3(line_1[1], line_2[1], w);
      // f is measured from line_2[1], so 0 means the end of the second line and -1 its start.
      const double f = dot3(delta, w) / dd;
      for (int i = 0; i < 3; ++i) points[1][i] = line_2[1][i] + delta[i] * f;
      *distance = BSdistptpt(nullptr, points[0], points[1]);
      *relative_position = 1;
      line_parameter(points[1], line_2[0], line_2[1], &parameters[1]);
      return code;
    }
    case 4:
      return coincident();
    case 5: {
      const TRVboolean found =
          BSxln(status.ptr(), line_1[0], line_1[1], line_2[0], line_2[1], points[0]);
      if (!found) {
        // Replaces whatever error BSxln left with the one code callers of this function see.
        status.code() = BSNOSOLUTION;
        return 0;
      }
      for (int i = 0; i < 3; ++i) points[1][i] = points[0][i];
      *relative_position = 3;
      *distance = 0.0;
      if (line_parameter(points[0], line_1[0], line_1[1], &parameters[0]))
        line_parameter(points[1], line_2[0], line_2[1], &parameters[1]);
      // Hands back the flag from BSxln, not code 5; relative_position 3 is what marks the
      // crossing.
      return found;
    }
    default:
      status.code() = BSNOSOLUTION;
      return 0;
  }
}

}  // extern "C"
