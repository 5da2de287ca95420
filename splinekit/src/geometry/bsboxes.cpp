// Axis-aligned boxes: box of weighted poles, distance from a box, overlap and
// point-in-box tests, and a line curve long enough to cross a box.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" {

// With weights, the poles are stored multiplied by their weights, so each is divided by its own
// before it is compared; weights must therefore be nonzero. A null weights pointer means plain
// points.
TRVboolean BSbx2(BSrc *rc, const TRVlong *num_points, const double *points,
                 const double *weights, double *min, double *max) {
  RcScope status(rc, "BSbx2");
  if (num_points == nullptr || *num_points < 1) return status.fail(BSINARG);
  const TRVlong n = *num_points;
  // Starting both corners at the first point means a later value can never be below min and above
  // max at once, so the else-if is enough.
  for (int c = 0; c < 3; ++c) min[c] = max[c] = weights ? points[c] / weights[0] : points[c];
  for (TRVlong i = 1; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double x = points[3 * static_cast<std::ptrdiff_t>(i) + c];
      const double v = weights ? x / weights[i] : x;
      if (v < min[c]) min[c] = v;
      else if (v > max[c]) max[c] = v;
    }
  }
  return TRUE;
}

// Clamps p to the box with corners q and r and sums the squared offsets, so a point inside gives
// 0. For p = (3, 0.5, 0) and the unit box the nearest point is (1, 0.5, 0) and the result is 4. An
// inverted box still gets a value in s, but the call fails.
TRVboolean BSbx3(BSrc *rc, const double *p, const double *q, const double *r, double *s) {
  RcScope status(rc, "BSbx3");
  bool inverted = false;
  for (int i = 0; i < 3; ++i)
    if (r[i] < q[i]) inverted = true;
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    double x;
    if (!(p[i] > q[i])) x = q[i];
    else if (p[i] <= r[i]) x = p[i];
    else x = r[i];
    sum += (p[i] - x) * (p[i] - x);
  }
  *s = sum;
  if (inverted) return status.fail(1);
  return TRUE;
}

// Boxes are disjoint as soon as one axis shows a gap wider than the tolerance, so touching boxes
// overlap. FALSE here is an answer and sets no error.
TRVboolean BSbxint(BSrc *rc, const double *amin, const double *amax, const double *bmin,
                   const double *bmax) {
  RcScope status(rc, "BSbxint");
  const double dist_tol = BSparameters[BSTOLDIST];
  for (int i = 0; i < 3; ++i)
    if (amax[i] + dist_tol < bmin[i] || bmax[i] + dist_tol < amin[i]) return FALSE;
  return TRUE;
}

TRVboolean BSptinbx(BSrc *rc, const double *p, const double *q, const double *r, const int *nd) {
  RcScope status(rc, "BSptinbx");
  // Growing each side by tol / sqrt(3) puts the corner of the grown box exactly tol from the
  // original corner.
  const double t = BSparameters[BSTOLDIST] / std::sqrt(3.0);
  // The dimension count is clamped to 0..3; with 0 no coordinate is tested and the result is TRUE.
  const int n = *nd < 0 ? 0 : (*nd > 3 ? 3 : *nd);
  for (int i = 0; i < n; ++i)
    if (p[i] < q[i] - t || p[i] > r[i] + t) return FALSE;
  return TRUE;
}

// Fills a curve whose arrays the caller owns: poles needs room for 6 doubles and knots for 4.
void BSmklnintbx(const double *pt, const double *vec, const double *min, const double *max,
                 TRVshort full_line, TRVbsp_curve *line, BSrc *rc) {
  RcScope status(rc, "BSmklnintbx");
  if (line == nullptr || line->poles == nullptr || line->knots == nullptr) {
    status.fail(BSNULL);
    return;
  }
  // No two points of the box project further apart on the line than its diagonal, which is why d
  // serves as the margin below.
  const double d = BSdistptpt(nullptr, min, max);
  double tvec[3] = {vec[0], vec[1], vec[2]};
  BSnorvec(status.ptr(), tvec);
  if (status.failed()) return;
  const double axis[6] = {pt[0], pt[1], pt[2], pt[0] + tvec[0], pt[1] + tvec[1], pt[2] + tvec[2]};
  double proj1[3], proj2[3];
  BSproj0(status.ptr(), min, axis, proj1);
  BSproj0(status.ptr(), max, axis, proj2);
  status.code() = 0;  // the axis has unit length: the projections cannot fail
  double *poles = line->poles;
  for (int i = 0; i < 3; ++i) {
    if (full_line == 0) {
      poles[i] = pt[i];
      poles[3 + i] = proj1[i] + d * tvec[i];
    } else {
      // Both projections lie within d of each other, so each end passes the box by at least d and
      // the line is between 3d and 5d long.
      poles[i] = proj2[i] - 2.0 * d * tvec[i];
      poles[3 + i] = proj1[i] + 2.0 * d * tvec[i];
    }
  }
  line->order = 2;
  line->periodic = 0;
  line->non_uniform = 0;
  line->num_poles = 2;
  line->num_knots = 4;
  // Double knots at both ends make the order 2 curve start at the first pole and end at the
  // second.
  line->knots[0] = line->knots[1] = 0.0;
  line->knots[2] = line->knots[3] = 1.0;
  line->rational = 0;
  line->weights = nullptr;
  line->planar = 0;
  line->phy_closed = 0;
  line->num_boundaries = 0;
  line->bdrys = nullptr;
}

}  // extern "C"
