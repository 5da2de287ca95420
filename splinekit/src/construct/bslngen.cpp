// Lines and polylines written into caller-owned curve records.
#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Fills in everything except poles and knots, whose storage the caller must already have attached
// to the record.
void line_header(TRVbsp_curve *curve) {
  curve->order = 2;
  curve->periodic = 0;
  curve->non_uniform = 0;
  curve->rational = 0;
  curve->weights = nullptr;
  curve->num_poles = 2;
  curve->num_knots = 4;
  curve->planar = 0;
  curve->phy_closed = 0;
  curve->num_boundaries = 0;
  curve->bdrys = nullptr;
}

}  // namespace

extern "C" TRVboolean BSptlngen(BSrc *rc, const double *p0, const double *p1,
                                TRVbsp_curve *curve, int *type) {
  RcScope status(rc, "BSptlngen");
  if (!p0 || !p1 || !curve) return status.fail(BSNULL);
  line_header(curve);
  // The header is already written at this point, even when the call fails for want of storage.
  if (!curve->poles || !curve->knots) return status.fail(BSNULL);
  // Coincident points are no error here: the curve is still written, and type tells 17 for
  // distinct ends from 18 for coincident ones.
  const TRVboolean distinct = BSdistnct2(&status.code(), p0, p1);
  if (type) *type = distinct ? 17 : 18;
  const double knots[4] = {0.0, 0.0, 1.0, 1.0};
  std::memcpy(curve->knots, knots, sizeof knots);
  // memmove: a caller may pass points that live in the pole array itself.
  std::memmove(curve->poles, p0, 3 * sizeof(double));
  std::memmove(curve->poles + 3, p1, 3 * sizeof(double));
  return TRUE;
}

extern "C" TRVboolean BSlngen(BSrc *rc, const double *p0, const double *p1, TRVbsp_curve *curve,
                              int *type) {
  RcScope status(rc, "BSlngen");
  int own_type = 0;
  if (!BSptlngen(&status.code(), p0, p1, curve, &own_type)) return FALSE;
  // Turns the coincident case into an error. The curve record has been filled by then, but the
  // caller's type is left alone.
  if (own_type == 18) return status.fail(BSDEGENERATE);
  if (type) *type = 17;
  return TRUE;
}

extern "C" void BSlngenord(const double *pt1, const double *pt2, TRVshort order,
                           TRVshort rational, TRVbsp_curve *curve, BSrc *rc) {
  RcScope status(rc, "BSlngenord");
  if (order < 2) {
    status.fail(BSINARG);
    return;
  }
  if (!pt1 || !pt2 || !curve || !curve->poles || !curve->knots ||
      (rational && !curve->weights)) {
    status.fail(BSNULL);
    return;
  }
  curve->order = order;
  curve->num_poles = order;
  // With order poles and 2 * order knots the line is a single span without interior knots.
  curve->num_knots = 2 * order;
  curve->periodic = curve->non_uniform = curve->planar = curve->phy_closed = 0;
  curve->num_boundaries = 0;
  curve->rational = rational ? 1 : 0;
  curve->bdrys = nullptr;
  double a[3], b[3];
  // The end points are copied first because they may live in the pole array that the loop
  // overwrites.
  std::memcpy(a, pt1, sizeof a);
  std::memcpy(b, pt2, sizeof b);
  double *poles = curve->poles;
  // Poles at pt1 + i/(order-1) (pt2 - pt1): evenly spaced along the segment,
  // and all at the point when the ends coincide (no division by the length).
  for (int i = 0; i < order; ++i) {
    const double s = static_cast<double>(i) / (order - 1);
    for (int c = 0; c < 3; ++c) poles[3 * i + c] = a[c] + s * (b[c] - a[c]);
  }
  // Interpolating at s = 1 can miss pt2 by a rounding error, so both ends are stored again
  // exactly.
  std::memcpy(poles, a, sizeof a);
  std::memcpy(poles + 3 * (order - 1), b, sizeof b);
  for (int i = 0; i < order; ++i) {
    curve->knots[i] = 0.0;
    curve->knots[order + i] = 1.0;
  }
  // With unit weights the weighted poles equal the plain ones, so the poles above need no scaling.
  if (rational)
    for (int i = 0; i < order; ++i) curve->weights[i] = 1.0;
  else
    curve->weights = nullptr;
}

extern "C" void BSlinintnkt(int num_pts, const double *points, TRVbsp_curve *curve, double *nvec,
                            BSrc *rc) {
  RcScope status(rc, "BSlinintnkt");
  if (num_pts < 2) {
    status.fail(BSINARG);
    return;
  }
  if (!points || !curve) {
    status.fail(BSNULL);
    return;
  }
  // Two points go through BSlngen, which also writes the knots and leaves nvec untouched; the
  // longer path below sets no knots.
  if (num_pts == 2) {
    int type = 0;
    BSlngen(&status.code(), points, points + 3, curve, &type);
    return;
  }
  if (!curve->poles) {
    status.fail(BSNULL);
    return;
  }
  curve->num_poles = num_pts;
  curve->order = 2;
  curve->periodic = 0;
  curve->non_uniform = 1;
  curve->rational = 0;
  curve->weights = nullptr;
  curve->bdrys = nullptr;
  curve->num_boundaries = 0;
  // Zero marks the knots as not yet made; BSlininter sets the count when it builds them.
  curve->num_knots = 0;
  int code = 0;
  double own_nvec[3] = {0.0, 0.0, 0.0};
  // The plane normal always gets a valid destination, even when the caller passes no nvec.
  BSptlnplan(num_pts, 0, points, nullptr, &code, nvec ? nvec : own_nvec, &status.code());
  if (status.failed()) return;
  if (code == 1) {
    status.fail(BSINARG);
    return;
  }
  curve->planar = code == 3 ? 1 : 0;
  // The points may already be the curve's own pole array, in which case there is nothing to move.
  if (curve->poles != points)
    std::memmove(curve->poles, points, static_cast<size_t>(num_pts) * 3 * sizeof(double));
  double *p = curve->poles;
  double *last = p + 3 * (num_pts - 1);
  BSrc own = 0;
  // Ends closer than the tolerance are both moved to their average, so the closed curve meets
  // exactly: ends at x = 0 and x = d both become d / 2.
  if (BSdistptpt(&own, p, last) < BSparameters[BSTOLDIST]) {
    curve->phy_closed = 1;
    for (int c = 0; c < 3; ++c) p[c] = last[c] = 0.5 * (p[c] + last[c]);
  } else {
    curve->phy_closed = 0;
  }
}

extern "C" TRVboolean BSlininter(BSrc *rc, const int *num_pts, const double *points,
                                 TRVbsp_curve *curve, double *nvec) {
  RcScope status(rc, "BSlininter");
  if (!num_pts) return status.fail(BSNULL);
  if (*num_pts < 2) return status.fail(BSINARG);
  BSlinintnkt(*num_pts, points, curve, nvec, &status.code());
  if (status.failed()) return FALSE;
  // BSlinintnkt does not check the knot array when there are more than two points.
  if (!curve->knots) return status.fail(BSNULL);
  const TRVlong n = curve->num_poles;
  double *knots = curve->knots;
  const double *poles = curve->poles;
  const double dist_tol = BSparameters[BSTOLDIST];
  curve->num_knots = n + 2;
  // Knots grow by chord length: three points with chords 3 and 4 give 0, 0, 3, 7, 7 before
  // BSnorkts runs.
  knots[0] = knots[1] = 0.0;
  BSrc own = 0;
  for (TRVlong i = 1; i < n; ++i) {
    double d = BSdistptpt(&own, poles + 3 * (i - 1), poles + 3 * i);
    // Chords 3, 0 and 4 give knots 0, 0, 3, 5, 9, 9: the repeated point borrows half of 4.
    if (d < dist_tol) {
      // A (near) repeated point: half the next chord, so the knots stay increasing.
      if (i < n - 1) d = BSdistptpt(&own, poles + 3 * i, poles + 3 * (i + 1));
      // Reached with a short d when two short chords follow each other or the last chord is short;
      // neither leaves a usable step.
      if (d < dist_tol) return status.fail(BSINARG);
      d *= 0.5;
    }
    knots[i + 1] = knots[i] + d;
  }
  // The end knot is doubled to match the double zero at the start, so the curve ends on its last
  // pole.
  knots[n + 1] = knots[n];
  const TRVshort order = curve->order;
  return BSnorkts(&status.code(), &order, &n, knots);
}
