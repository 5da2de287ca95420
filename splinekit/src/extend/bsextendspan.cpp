// A Bezier span continued beyond one end as its own polynomial (or rational
// function): de Casteljau's construction at a parameter beyond the span gives
// the control points of the same polynomial over the longer interval.
#include <cmath>

#include "splinekit/internal/extend.h"

namespace splinekit::ext {

namespace {

constexpr double kSmallWeightRatio = 0.05;
constexpr int kHalvings = 8;

struct Triangle {
  double pts[16][16][3];
  double wts[16][16];
};

// Reverses poles and weights of the record in place (knots untouched).
void reverse_poles(TRVbsp_curve *cv) {
  const TRVlong n = cv->num_poles;
  for (TRVlong i = 0, j = n - 1; i < j; ++i, --j) {
    for (int c = 0; c < 3; ++c) {
      const double t = cv->poles[3 * i + c];
      cv->poles[3 * i + c] = cv->poles[3 * j + c];
      cv->poles[3 * j + c] = t;
    }
    if (cv->rational) {
      const double t = cv->weights[i];
      cv->weights[i] = cv->weights[j];
      cv->weights[j] = t;
    }
  }
}

// The left edge of the triangle holds a weight that is small against the
// largest one on it.
bool small_left_weight(const Triangle &tri, int n) {
  double wmax = tri.wts[0][0];
  for (int r = 1; r <= n; ++r)
    if (tri.wts[r][r] > wmax) wmax = tri.wts[r][r];
  for (int r = 0; r <= n; ++r)
    if (std::fabs(tri.wts[r][r] / wmax) < kSmallWeightRatio) return true;
  return false;
}

bool subdivide(TRVbsp_curve *span, double u, Triangle &tri) {
  BSrc own = 0;
  return BSdcastelj(&own, span, &u, tri.pts, tri.wts) != 0;
}

}  // namespace

void extend_span(const TRVbsp_curve *curve, int side, double factor, TRVbsp_curve *excurve,
                 BSrc *rc) {
  *rc = 0;
  if (!curve || !excurve || !excurve->poles || !excurve->knots) {
    *rc = BSNULL;
    return;
  }
  // The working copy and both triangles hold order 16 at most.
  if (curve->order < 2 || curve->order > kMaxOrder || curve->num_poles != curve->order ||
      curve->phy_closed || !usable_curve(curve) || !std::isfinite(factor) || factor < 1.0) {
    *rc = BSINARG;
    return;
  }
  const bool rat = curve->rational != 0;
  if (rat && !excurve->weights) {
    *rc = BSNULL;
    return;
  }
  LocalCurve<16, 32> work;
  if (!BScv_copy(rc, curve, &work.cv)) return;
  if (!rat) work.cv.weights = nullptr;
  if (side == 0 && !BSrev_cv(rc, &work.cv)) return;
  if (rat) {
    BSchgewts(&work.cv, &work.cv, rc);
    if (*rc != 0) return;
  }
  const int k = work.cv.order, n = k - 1;
  const double a = work.cv.knots[k - 1], b = work.cv.knots[k];
  double u = a + factor * (b - a);

  Triangle tri, tri2;
  bool ok = subdivide(&work.cv, u, tri);
  if (!rat || (ok && !small_left_weight(tri, n))) {
    // One span over [a, u]: the left edge of the triangle.
    for (int r = 0; r <= n; ++r) {
      for (int c = 0; c < 3; ++c) excurve->poles[3 * r + c] = tri.pts[r][r][c];
      if (rat) excurve->weights[r] = tri.wts[r][r];
    }
    const double lo = side == 0 ? a - (u - b) : a;
    const double hi = side == 0 ? b : u;
    for (int i = 0; i < k; ++i) {
      excurve->knots[i] = lo;
      excurve->knots[k + i] = hi;
    }
    excurve->num_poles = k;
    excurve->non_uniform = curve->non_uniform;
  } else {
    // Two spans: the span itself and its continuation to a shorter u found by
    // halving, each subdivision with the weight test of BSdcastelj.
    double previous = u;
    ok = false;
    for (int i = 0; i < kHalvings && !ok; ++i) {
      previous = u;
      u = 0.5 * (b + u);
      ok = subdivide(&work.cv, u, tri);
    }
    if (!ok) {
      *rc = BSNOSOLUTION;
      return;
    }
    const double mid = 0.5 * (u + previous);
    const Triangle *use = &tri;
    if (subdivide(&work.cv, mid, tri2)) {
      u = mid;
      use = &tri2;
    }
    for (int i = 0; i <= n; ++i) {
      for (int c = 0; c < 3; ++c) excurve->poles[3 * i + c] = work.cv.poles[3 * i + c];
      excurve->weights[i] = work.cv.weights[i];
    }
    for (int r = 1; r <= n; ++r) {
      for (int c = 0; c < 3; ++c) excurve->poles[3 * (n + r) + c] = use->pts[n][r][c];
      excurve->weights[n + r] = use->wts[n][r];
    }
    const double lo = side == 0 ? a - (u - b) : a;
    const double mid_knot = side == 0 ? a : b;
    const double hi = side == 0 ? b : u;
    int j = 0;
    for (int i = 0; i < k; ++i) excurve->knots[j++] = lo;
    for (int i = 0; i < n; ++i) excurve->knots[j++] = mid_knot;
    for (int i = 0; i < k; ++i) excurve->knots[j++] = hi;
    excurve->num_poles = 2 * k - 1;
    excurve->non_uniform = 1;
  }
  excurve->order = static_cast<TRVshort>(k);
  excurve->num_knots = excurve->num_poles + k;
  excurve->rational = rat ? 1 : 0;
  if (!rat) excurve->weights = nullptr;
  excurve->periodic = curve->periodic;
  excurve->planar = curve->planar;
  excurve->phy_closed = curve->phy_closed;
  excurve->num_boundaries = 0;
  excurve->bdrys = nullptr;
  if (side == 0) reverse_poles(excurve);
}

}  // namespace splinekit::ext
