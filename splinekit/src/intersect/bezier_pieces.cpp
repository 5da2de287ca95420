// Bezier spans cut into pieces (splinekit/internal/intersect.h): halving,
// the separation of two pieces' hulls and the cone of a piece's tangents.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/intersect.h"

namespace splinekit {

void halve_homogeneous(const double (*h)[4], int n, double (*left)[4], double (*right)[4]) {
  double work[BS_MAX_SPAN_ORDER][4];
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) work[i][c] = h[i][c];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < 4; ++c) {
      left[r][c] = work[0][c];
      right[n - 1 - r][c] = work[n - 1 - r][c];
    }
    for (int i = 0; i + 1 < n - r; ++i)
      for (int c = 0; c < 4; ++c) work[i][c] = 0.5 * (work[i][c] + work[i + 1][c]);
  }
}

namespace {

// The Cartesian poles from the homogeneous ones (exact for weights 1).
void to_cartesian(BezierPiece *x) {
  for (int i = 0; i < x->n; ++i)
    for (int c = 0; c < 3; ++c) x->p[i][c] = x->h[i][c] / x->h[i][3];
}

}  // namespace

bool load_bezier(const TRVbsp_curve *cv, BezierPiece *x) {
  const long n = cv->num_poles;
  if (n < 2 || n > BS_MAX_SPAN_ORDER || n != cv->order || !cv->poles || !cv->knots) return false;
  if (cv->rational && !cv->weights) return false;
  for (long i = 1; i < n; ++i)
    if (cv->knots[i] != cv->knots[0] || cv->knots[n + i] != cv->knots[n]) return false;
  x->n = static_cast<int>(n);
  for (long i = 0; i < n; ++i) {
    // Rational poles are stored multiplied by their weights: homogeneous
    // already, as a non-rational pole with weight 1.
    const double w = cv->rational ? cv->weights[i] : 1.0;
    if (!(w > 0.0) || !std::isfinite(w)) return false;
    for (int c = 0; c < 3; ++c) {
      x->h[i][c] = cv->poles[3 * i + c];
      if (!std::isfinite(x->h[i][c])) return false;
    }
    x->h[i][3] = w;
  }
  to_cartesian(x);
  for (long i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(x->p[i][c])) return false;
  x->t0 = cv->knots[n - 1];
  x->t1 = cv->knots[n];
  return true;
}

void halve(const BezierPiece &x, BezierPiece *left, BezierPiece *right) {
  left->n = right->n = x.n;
  halve_homogeneous(x.h, x.n, left->h, right->h);
  to_cartesian(left);
  to_cartesian(right);
  const double mid = 0.5 * (x.t0 + x.t1);
  left->t0 = x.t0;
  left->t1 = mid;
  right->t0 = mid;
  right->t1 = x.t1;
}

bool apart_along(const BezierPiece &x, const BezierPiece &y, const double *axis, double gap) {
  const double len = norm3(axis);
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  const BezierPiece *pieces[2] = {&x, &y};
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < pieces[s]->n; ++i) {
      const double t = dot3(pieces[s]->p[i], axis) / len;
      if (t < lo[s]) lo[s] = t;
      if (t > hi[s]) hi[s] = t;
    }
  return hi[0] + gap < lo[1] || hi[1] + gap < lo[0];
}

bool hulls_apart(const BezierPiece &x, const BezierPiece &y, double gap) {
  auto apart_along = [&](const double *axis) { return splinekit::apart_along(x, y, axis, gap); };
  for (int c = 0; c < 3; ++c) {
    double axis[3] = {0.0, 0.0, 0.0};
    axis[c] = 1.0;
    if (apart_along(axis)) return true;
  }
  double cx[3] = {0.0, 0.0, 0.0}, cy[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < x.n; ++i)
    for (int c = 0; c < 3; ++c) cx[c] += x.p[i][c] / x.n;
  for (int i = 0; i < y.n; ++i)
    for (int c = 0; c < 3; ++c) cy[c] += y.p[i][c] / y.n;
  double between[3];
  sub3(cy, cx, between);
  if (apart_along(between)) return true;
  for (const BezierPiece *piece : {&x, &y})
    for (int i = 0; i + 1 < piece->n; ++i) {
      const double normal[3] = {piece->p[i][1] - piece->p[i + 1][1], piece->p[i + 1][0] - piece->p[i][0], 0.0};
      if (apart_along(normal)) return true;
    }
  return false;
}

double polygon_length(const BezierPiece &x) {
  double len = 0.0;
  for (int i = 0; i + 1 < x.n; ++i) len += dist3(x.p[i], x.p[i + 1]);
  return len;
}

bool tangent_cone(const BezierPiece &x, double *axis, double *half_angle) {
  // The unit directions; a rational piece takes every difference.
  const bool rational = [&] {
    for (int i = 0; i < x.n; ++i)
      if (x.h[i][3] != 1.0) return true;
    return false;
  }();
  double dir[BS_MAX_SPAN_ORDER * (BS_MAX_SPAN_ORDER - 1) / 2][3];
  int m = 0;
  double sum[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i + 1 < x.n; ++i)
    for (int j = i + 1; j < (rational ? x.n : i + 2); ++j) {
      double *d = dir[m];
      sub3(x.p[j], x.p[i], d);
      const double len = norm3(d);
      if (!(len > 0.0) || !std::isfinite(len)) continue;
      for (int c = 0; c < 3; ++c) {
        d[c] /= len;
        sum[c] += d[c];
      }
      ++m;
    }
  const double len = norm3(sum);
  if (m == 0 || !(len > 0.0)) return false;
  for (int c = 0; c < 3; ++c) axis[c] = sum[c] / len;
  double least = 1.0;
  bool flat = axis[2] == 0.0;
  for (int i = 0; i < m; ++i) {
    least = std::fmin(least, dot3(dir[i], axis));
    flat = flat && dir[i][2] == 0.0;
  }
  if (!(least > 0.0)) return false;
  *half_angle = std::acos(std::fmin(least, 1.0));
  if (flat) {
    // In the plane the least cone is bounded by the two outermost
    // directions, which lie within a right angle of the axis on either side:
    // those with the largest and least sine against it.
    int lo = 0, hi = 0;
    double slo = HUGE_VAL, shi = -HUGE_VAL;
    for (int i = 0; i < m; ++i) {
      const double s = axis[0] * dir[i][1] - axis[1] * dir[i][0];
      if (s < slo) slo = s, lo = i;
      if (s > shi) shi = s, hi = i;
    }
    double mid[3];
    for (int c = 0; c < 3; ++c) mid[c] = dir[lo][c] + dir[hi][c];
    const double len_mid = norm3(mid);
    if (len_mid > 0.0) {
      const double half = 0.5 * std::acos(std::fmax(-1.0, std::fmin(1.0, dot3(dir[lo], dir[hi]))));
      if (half <= *half_angle) {
        for (int c = 0; c < 3; ++c) axis[c] = mid[c] / len_mid;
        *half_angle = half;
      }
    }
  }
  return true;
}

}  // namespace splinekit
