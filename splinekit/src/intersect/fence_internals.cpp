// Shared internals of the fence routines (splinekit/internal/intersect.h):
// fence coordinates of points and curves, the orientation of a closed curve
// and the side of a point at its nearest curve point.
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

namespace splinekit {

// Undoes the placement held in matrix: divides out the weight, subtracts the origin (elements 3,
// 7, 11), then takes dot products with the columns. This is the inverse only while the columns are
// orthonormal; w must not be 0. With unit axes and origin (1, 2, 3), p = (4, 6, 8) and w = 2 give
// (1, 1, 1).
void fence_point(const double *matrix, const double *p, double w, double *out) {
  const double d[3] = {p[0] / w - matrix[3], p[1] / w - matrix[7], p[2] / w - matrix[11]};
  for (int c = 0; c < 3; ++c) out[c] = matrix[c] * d[0] + matrix[4 + c] * d[1] + matrix[8 + c] * d[2];
}

bool axis_rectangle(const TRVpolyline &polygon, double tol) {
  if (polygon.num_points != 5 || !polygon.points) return false;
  auto edge_along = [&](int e, int axis) {  // edge e keeps the other coordinate
    const double *a = polygon.points[e], *b = polygon.points[e + 1];
    return std::fabs(a[1 - axis] - b[1 - axis]) <= tol;
  };
  // The four edges must alternate between the axes; the first may run along either, so both starts
  // are tried.
  for (int first = 0; first < 2; ++first) {
    bool ok = true;
    for (int e = 0; e < 4 && ok; ++e) ok = edge_along(e, (first + e) % 2);
    if (ok) return true;
  }
  return false;
}

bool prism_box(const TRVpolyline &polygon, double height, bool both_ways, double *lo, double *hi, BSrc *rc) {
  const TRVlong n = polygon.num_points;
  if (!BSbx2(rc, &n, &polygon.points[0][0], nullptr, lo, hi)) return false;
  // A height of -5 gives z from -5 to 0, so that lo stays below hi.
  if (both_ways) {
    lo[2] = height < 0.0 ? height : 0.0;
    hi[2] = height < 0.0 ? 0.0 : height;
  } else {
    hi[2] = height;
  }
  return true;
}

bool curve_orientation(const TRVbsp_curve *cv, TRVboolean *pos_orient, BSrc *rc) {
  // The last pole is left out, because on a closed curve it repeats the first.
  const int n = static_cast<int>(cv->num_poles) - 1;
  ScratchArray<double, 300> pts(3 * static_cast<std::int64_t>(n > 0 ? n : 1));
  if (!pts.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  for (int i = 0; i < n; ++i) cartesian_pole(cv, i, &pts[3 * i]);
  BSfndstrort(0, 1, n, pts.data(), pos_orient, rc);
  return *rc == 0;
}

// Compares the direction from the curve to pt with the curve's course just before and after t0.
// The result in ind is 1 or 0 according to whether the turn matches the curve's orientation.
bool curve_side(const TRVbsp_curve *cv, const double *pt, double t0, double step, TRVboolean pos_orient, int *ind,
                BSrc *rc) {
  const double ts = range_start(cv), te = range_end(cv), period = te - ts;
  double t1 = t0 - step, t2 = t0 + step;
  // Steps past an end wrap round the closed curve: on the range 0 to 10, t0 = 0.1 and step 0.3
  // give t1 = 9.8. One period is added at most, so step must not exceed it.
  if (t1 < ts) t1 += period;
  if (t2 > te) t2 -= period;
  double q[3], p1[3], p2[3];
  curve_point(cv, t0, q, rc);
  if (*rc != 0) return false;
  curve_point(cv, t1, p1, rc);
  if (*rc != 0) return false;
  curve_point(cv, t2, p2, rc);
  if (*rc != 0) return false;
  double v[3];
  sub3(pt, q, v);
  if (!BSnorvec(rc, v)) return false;
  // Q lies as far from q as p1 does, so the turn test gets legs of like length however far away pt
  // is.
  const double s = dist3(p1, q);
  const double Q[3] = {q[0] + s * v[0], q[1] + s * v[1], q[2] + s * v[2]};
  const int x = 0, y = 1;
  int turn = 0;
  if (!BSlftorrght(rc, p1, Q, p2, &x, &y, &turn)) return false;
  *ind = (pos_orient && turn == 2) || (!pos_orient && turn == 1) ? 1 : 0;
  return true;
}

FenceCurve::~FenceCurve() {
  if (p) BSdbgsfree(p);
  if (w) BSdbgsfree(w);
  if (k) BSdbgsfree(k);
}

bool FenceCurve::build(const TRVbsp_curve *src, const double *matrix, bool flat, BSrc *rc) {
  // The pointers are recorded on failure too, so that the destructor releases whatever was
  // obtained.
  if (!BSstallcvfl(src->num_poles, src->rational, src->num_knots, &cv, rc)) {
    p = cv.poles;
    w = cv.weights;
    k = cv.knots;
    return false;
  }
  p = cv.poles;
  w = cv.weights;
  k = cv.knots;
  cv.order = src->order;
  cv.periodic = src->periodic;
  cv.non_uniform = src->non_uniform;
  cv.num_poles = src->num_poles;
  cv.num_knots = src->num_knots;
  cv.rational = src->rational;
  cv.planar = src->planar;
  cv.phy_closed = src->phy_closed;
  cv.num_boundaries = 0;
  cv.bdrys = nullptr;
  std::memcpy(k, src->knots, sizeof(double) * src->num_knots);
  // Only the curve's pointer is cleared; w still holds the array for the destructor.
  if (!src->rational) cv.weights = nullptr;
  else std::memcpy(w, src->weights, sizeof(double) * src->num_poles);
  for (TRVlong i = 0; i < src->num_poles; ++i) {
    const double wi = src->rational ? src->weights[i] : 1.0;
    double q[3];
    fence_point(matrix, src->poles + 3 * i, wi, q);
    if (flat) q[2] = 0.0;
    // Poles are stored multiplied by their weight, which fence_point divided out, so it is put
    // back here.
    for (int c = 0; c < 3; ++c) p[3 * i + c] = q[c] * wi;
  }
  return true;
}

}  // namespace splinekit
