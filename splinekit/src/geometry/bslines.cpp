// Lines and planes: distances, projections, point on segment, turn direction,
// intersection of two planes; index sorts of points along a line.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

using splinekit::cross3;
using splinekit::dot3;
using splinekit::sub3;

}  // namespace

extern "C" {

// Measures and projects points against lines and planes, tests a point against a segment, finds
// the turn at a corner, intersects two planes and sorts points along a line. The segment tests go
// through point_on_segment to BSprptonln, which uses BSproj0 for the foot of the point.
// BSsortptsln derives a direction from the points and leaves the sorting to BSsrtptslnv.
// Tolerances are read from the shared BSparameters table on entry, and results come back through
// pointers, with errors in rc.
TRVboolean BSdistptli(BSrc *rc, const double *p, const double *q1, const double *q2, double *d) {
  RcScope status(rc, "BSdistptli");
  const double dist_tol = BSparameters[BSTOLDIST];
  double t[3], pq[3], c[3];
  sub3(q2, q1, t);
  const double d1 = std::sqrt(dot3(t, t));
  if (d1 < dist_tol) return status.fail(8);
  sub3(p, q1, pq);
  cross3(pq, t, c);
  *d = std::sqrt(dot3(c, c)) / d1;
  return TRUE;
}

// normal must have length 1, since the dot product is not divided by its length.
TRVboolean BSdistptpl(BSrc *rc, const double *p, const double *q, const double *normal,
                      double *d) {
  RcScope status(rc, "BSdistptpl");
  double pq[3];
  sub3(p, q, pq);
  *d = std::fabs(dot3(pq, normal));
  return TRUE;
}

TRVboolean BSproj0(BSrc *rc, const double *point, const double *line, double *projection) {
  RcScope status(rc, "BSproj0");
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  double dir[3], w[3];
  sub3(line + 3, line, dir);
  sub3(point, line, w);
  const double numerator = dot3(w, dir);
  const double denominator = dot3(dir, dir);
  // The squared length is compared with zero_tol, so this refuses longer lines than a test of the
  // length itself would. The start point is then delivered together with the error.
  if (denominator >= zero_tol) {
    const double f = numerator / denominator;
    for (int i = 0; i < 3; ++i) projection[i] = line[i] + dir[i] * f;
    return TRUE;
  }
  for (int i = 0; i < 3; ++i) projection[i] = line[i];
  return status.fail(BSDEGLINE);
}

// Foot of q on the line through p along n, which must be a unit vector because f is used as a
// length.
TRVboolean BSproj1(BSrc *rc, const double *p, const double *n, const double *q, double *r) {
  RcScope status(rc, "BSproj1");
  double qp[3];
  sub3(q, p, qp);
  const double f = dot3(qp, n);
  for (int i = 0; i < 3; ++i) r[i] = p[i] + n[i] * f;
  return TRUE;
}

void BSprptonln(const double *point1, const double *point2, const double *test_point,
                int *ln_code, double *par, BSrc *rc) {
  RcScope status(rc, "BSprptonln");
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  double vec1[3];
  sub3(point2, point1, vec1);
  const double len1sq = dot3(vec1, vec1);
  if (len1sq <= zero_tol * zero_tol) {
    status.fail(BSDEGENERATE);
    return;
  }
  // The ends are tested before the projection, so a point close to one gets exactly 0 or 1. A
  // point close to both counts as point1.
  if (BSdistptpts(nullptr, test_point, point1) < dist_sqtol) {
    *ln_code = 1;
    *par = 0.0;
    return;
  }
  if (BSdistptpts(nullptr, test_point, point2) < dist_sqtol) {
    *ln_code = 1;
    *par = 1.0;
    return;
  }
  *ln_code = 0;
  double line[6] = {point1[0], point1[1], point1[2], point2[0], point2[1], point2[2]};
  double proj[3];
  BSrc own = 0;
  // A segment longer than zero_tol squared may still be below sqrt(zero_tol):
  // the projection then falls back to point1 and the tests below decide.
  BSproj0(&own, test_point, line, proj);
  double vec2[3], vec3[3];
  sub3(proj, point1, vec2);
  sub3(point2, proj, vec3);
  // vec2 and vec3 lie along the same line, so their product is positive just when the foot is
  // strictly between the ends. On a segment from 0 to 4 on the x axis, a test point at 1 gives 1 *
  // 3 > 0 and par = 1 / 4.
  if (dot3(vec2, vec3) > 0.0 && BSdistptpts(nullptr, test_point, proj) < dist_sqtol) {
    *ln_code = 2;
    *par = std::sqrt(dot3(vec2, vec2)) / std::sqrt(len1sq);
  }
}

}  // extern "C"

namespace {

TRVboolean point_on_segment(RcScope &status, const double *p1, const double *p2,
                            const double *q_pnt, double *u, TRVboolean *online, bool ends) {
  int code = 0;
  // Starting from *u leaves the caller's value unchanged when the point is off the segment, since
  // BSprptonln then does not write par.
  double par = *u;
  BSprptonln(p1, p2, q_pnt, &code, &par, status.ptr());
  if (status.failed()) {
    // Callers of the two segment tests see a degenerate segment as BSNOSOLUTION.
    if (status.code() == BSDEGENERATE) status.code() = BSNOSOLUTION;
    return FALSE;
  }
  *u = par;
  *online = (code == 2 || (ends && code == 1)) ? TRUE : FALSE;
  return TRUE;
}

}  // namespace

extern "C" {

// Accepts points strictly inside the segment; at an end, online is FALSE although u is set to 0 or
// 1.
TRVboolean BSpt_on_ln2(BSrc *rc, const double *p1, const double *p2, const double *q_pnt,
                       double *u, TRVboolean *online) {
  RcScope status(rc, "BSpt_on_ln2");
  return point_on_segment(status, p1, p2, q_pnt, u, online, false);
}

// Same test as BSpt_on_ln2, but the two ends count as on the segment.
TRVboolean BSpt_on_lne(BSrc *rc, const double *p1, const double *p2, const double *q_pnt,
                       double *u, TRVboolean *online) {
  RcScope status(rc, "BSpt_on_lne");
  return point_on_segment(status, p1, p2, q_pnt, u, online, true);
}

TRVboolean BSlftorrght(BSrc *rc, const double *pt1, const double *pt2, const double *pt3,
                       const int *i, const int *j, int *turn) {
  RcScope status(rc, "BSlftorrght");
  if (*i < 0 || *i > 2 || *j < 0 || *j > 2) return status.fail(BSINARG);
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  // (n0, n1) is the direction pt1 to pt2 turned a quarter to the left in the plane of coordinates
  // i and j.
  const double n0 = pt1[*j] - pt2[*j], n1 = pt2[*i] - pt1[*i];
  const double v0 = pt3[*i] - pt2[*i], v1 = pt3[*j] - pt2[*j];
  const double nn = n0 * n0 + n1 * n1, vv = v0 * v0 + v1 * v1;
  const double zsq = zero_tol * zero_tol;
  if (nn < zsq || vv < zsq) return status.fail(BSDEGENERATE);
  // Sine of the turn angle at pt2. For (0,0), (1,0), (1,1) the normal is (0,1) and v is (0,1), so
  // det = 1 and turn = 1, a left turn. Going straight on and doubling back both give 0.
  const double det = (n0 * v0 + n1 * v1) / (std::sqrt(nn) * std::sqrt(vv));
  if (det > dot_tol) *turn = 1;
  else if (det < -dot_tol) *turn = 2;
  else *turn = 0;
  return TRUE;
}

// flag is 5 for crossing planes, 3 for parallel and 4 for coincident ones. The normals should be
// unit vectors, as their products are compared directly with tolerances. For 3 and 4, q is not
// written and u holds the raw cross product.
void BSpl_pl(const double *p1, const double *n1, const double *p2, const double *n2, int *flag,
             double *q, double *u, BSrc *rc) {
  RcScope status(rc, "BSpl_pl");
  const double dist_tol = BSparameters[BSTOLDIST];
  const double cross_tol = BSparameters[BSTOLCOLLINVEC];
  *flag = 5;
  double uu[3];
  cross3(n1, n2, uu);
  u[0] = uu[0];
  u[1] = uu[1];
  u[2] = uu[2];
  const double test = std::sqrt(dot3(uu, uu));
  if (test < cross_tol) {
    *flag = 3;
    double d[3];
    sub3(p1, p2, d);
    if (std::fabs(dot3(d, n1)) < dist_tol) *flag = 4;
    return;
  }
  const double d1 = dot3(n1, p1), d2 = dot3(n2, p2);
  const double ax = std::fabs(uu[0]), ay = std::fabs(uu[1]), az = std::fabs(uu[2]);
  // The coordinate with the largest cross component is fixed at 1 and the other two are solved by
  // Cramer's rule, which keeps the divisor as large as possible. For the planes z = 2 and y = 3
  // with normals (0,0,1) and (0,1,0), uu = (-1,0,0) and q = (1,3,2).
  if (ax >= ay && ax >= az) {
    const double e1 = d1 - n1[0], e2 = d2 - n2[0];
    q[0] = 1.0;
    q[1] = (n2[2] * e1 - n1[2] * e2) / uu[0];
    q[2] = (n1[1] * e2 - n2[1] * e1) / uu[0];
  } else if (ay >= az) {
    const double e1 = d1 - n1[1], e2 = d2 - n2[1];
    q[0] = -(n2[2] * e1 - n1[2] * e2) / uu[1];
    q[1] = 1.0;
    q[2] = -(n1[0] * e2 - n2[0] * e1) / uu[1];
  } else {
    const double e1 = d1 - n1[2], e2 = d2 - n2[2];
    q[0] = (n2[1] * e1 - n1[1] * e2) / uu[2];
    q[1] = (n1[0] * e2 - n2[0] * e1) / uu[2];
    q[2] = 1.0;
  }
  for (int i = 0; i < 3; ++i) u[i] = uu[i] / test;
}

// ---- points ordered along a line ----------------------------------------------------

void BSsrtptslnv(int num_pts, const double *pts, TRVshort rational, const double *wts,
                 const double *vec, int *sort_ind, BSrc *rc) {
  RcScope status(rc, "BSsrtptslnv");
  if (num_pts < 2) {
    status.fail(BSINARG);
    return;
  }
  // Sorting uses the coordinate on the dominant axis of vec in place of a projection. The sign of
  // that component is ignored, so the order follows the axis and not the direction of vec.
  int axis = std::fabs(vec[1]) > std::fabs(vec[0]) ? 1 : 0;
  if (std::fabs(vec[2]) > std::fabs(vec[axis])) axis = 2;
  ScratchArray<double, 500> keys(num_pts);
  if (!keys.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < num_pts; ++i) {
    const double x = pts[3 * static_cast<std::ptrdiff_t>(i) + axis];
    keys[i] = (rational && wts) ? x / wts[i] : x;
  }
  BStagsort(status.ptr(), &num_pts, keys.data(), sort_ind);
}

void BSsortptsln(int num_pts, TRVshort rational, const double *pts, const double *wts,
                 int *subs, BSrc *rc) {
  RcScope status(rc, "BSsortptsln");
  if (num_pts < 2) {
    status.fail(BSINARG);
    return;
  }
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  const bool weighted = rational && wts;
  auto point = [&](int i, double *out) {
    for (int c = 0; c < 3; ++c) {
      const double x = pts[3 * static_cast<std::ptrdiff_t>(i) + c];
      out[c] = weighted ? x / wts[i] : x;
    }
  };
  double first[3], other[3];
  point(0, first);
  // The direction runs from the first point to the nearest one in the list that is clearly apart
  // from it. If none is, point 1 is kept and normalising decides whether a direction exists.
  int pick = 1;
  for (int i = 1; i < num_pts; ++i) {
    point(i, other);
    if (BSdistptpts(nullptr, first, other) > dist_sqtol) {
      pick = i;
      break;
    }
  }
  point(pick, other);
  double dir[3];
  BSmkvec(status.ptr(), dir, first, other);
  BSnorvec(status.ptr(), dir);
  if (status.failed()) return;
  BSsrtptslnv(num_pts, pts, rational, wts, dir, subs, status.ptr());
}

}  // extern "C"
