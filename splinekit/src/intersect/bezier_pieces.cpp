// Bezier spans cut into pieces (splinekit/internal/intersect.h): halving,
// the separation of two pieces' hulls and the cone of a piece's tangents.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/curveutil.h"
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

// Whether p lies farther than tol from a Bezier piece given by n homogeneous
// poles h (x w, y w, z w, w; weights positive): the piece lies in the convex
// hull of its poles, so the distance to their box and, for any unit
// direction m, the least (p - pole) . m are lower bounds of the distance;
// the directions tried run from each pole to p. Where the bounds do not
// decide, the piece is halved (de Casteljau) down to depth levels.
bool farther_than(const double (*h)[4], int n, const double *p, double tol, int depth) {
  constexpr int kMaxPoles = 16;
  double d[kMaxPoles][3], lo[3], hi[3];
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const double x = h[i][c] / h[i][3];
      d[i][c] = p[c] - x;
      if (i == 0 || x < lo[c]) lo[c] = x;
      if (i == 0 || x > hi[c]) hi[c] = x;
    }
  if (box_sqdist(p, lo, hi) > tol * tol) return true;
  double best = 0.0;
  for (int k = 0; k < n && best <= tol; ++k) {
    const double len = std::sqrt(dot3(d[k], d[k]));
    if (!(len > tol)) return false;  // p within tol of a point of the piece
    double least = len;
    for (int i = 0; i < n && least > best; ++i) least = std::fmin(least, dot3(d[i], d[k]) / len);
    best = std::fmax(best, least);
  }
  if (best > tol) return true;
  if (depth == 0) return false;
  double left[kMaxPoles][4], right[kMaxPoles][4];
  halve_homogeneous(h, n, left, right);
  return farther_than(left, n, p, tol, depth - 1) && farther_than(right, n, p, tol, depth - 1);
}

namespace {

// The Cartesian poles from the homogeneous ones (exact for weights 1, which
// therefore divide nothing: the halves of a piece with weights 1 have
// weights 1).
void to_cartesian(BezierPiece *x) {
  for (int i = 0; i < x->n; ++i) {
    const double w = x->h[i][3];
    if (w == 1.0) {
      for (int c = 0; c < 3; ++c) x->p[i][c] = x->h[i][c];
    } else {
      for (int c = 0; c < 3; ++c) x->p[i][c] = x->h[i][c] / w;
    }
  }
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
  const int n = x.n;
  left->n = right->n = n;
  bool weights_1 = true;
  for (int i = 0; i < n; ++i) weights_1 = weights_1 && x.h[i][3] == 1.0;
  if (weights_1) {
    // The halves have weights 1 too (means of ones) and their Cartesian
    // poles are their homogeneous ones: de Casteljau on the coordinates.
    double work[BS_MAX_SPAN_ORDER][3];
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) work[i][c] = x.h[i][c];
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < 3; ++c) {
        left->h[r][c] = left->p[r][c] = work[0][c];
        right->h[n - 1 - r][c] = right->p[n - 1 - r][c] = work[n - 1 - r][c];
      }
      left->h[r][3] = right->h[n - 1 - r][3] = 1.0;
      for (int i = 0; i + 1 < n - r; ++i)
        for (int c = 0; c < 3; ++c) work[i][c] = 0.5 * (work[i][c] + work[i + 1][c]);
    }
  } else {
    halve_homogeneous(x.h, n, left->h, right->h);
    to_cartesian(left);
    to_cartesian(right);
  }
  const double mid = 0.5 * (x.t0 + x.t1);
  left->t0 = x.t0;
  left->t1 = mid;
  right->t0 = mid;
  right->t1 = x.t1;
}

namespace {

// split_piece's steps with the left part left out where it is null, the
// right part unless kRight, and the left part's Cartesian poles unless
// kLeftCartesian: the parts that are made are those split_piece makes,
// double for double.
template <bool kLeftCartesian, bool kRight>
void split_parts(const BezierPiece &x, double t, BezierPiece *left, BezierPiece *right) {
  const int n = x.n;
  const double f = x.t1 > x.t0 ? std::clamp((t - x.t0) / (x.t1 - x.t0), 0.0, 1.0) : 0.5;
  double work[BS_MAX_SPAN_ORDER][4];
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) work[i][c] = x.h[i][c];
  if constexpr (kRight) right->n = n;
  for (int r = 0; r < n; ++r) {
    if (left)
      for (int c = 0; c < 4; ++c) left->h[r][c] = work[0][c];
    if constexpr (kRight)
      for (int c = 0; c < 4; ++c) right->h[n - 1 - r][c] = work[n - 1 - r][c];
    for (int i = 0; i + 1 < n - r; ++i)
      for (int c = 0; c < 4; ++c) work[i][c] = (1.0 - f) * work[i][c] + f * work[i + 1][c];
  }
  if constexpr (kRight) to_cartesian(right);
  const double at = x.t0 + f * (x.t1 - x.t0);
  if (left) {
    left->n = n;
    if constexpr (kLeftCartesian) to_cartesian(left);
    left->t0 = x.t0;
    left->t1 = at;
  }
  if constexpr (kRight) {
    right->t0 = at;
    right->t1 = x.t1;
  }
}

// The Cartesian point of homogeneous point h.
void cartesian_of(const double *h, double *p) {
  const double w = h[3];
  if (w == 1.0) {
    for (int c = 0; c < 3; ++c) p[c] = h[c];
  } else {
    for (int c = 0; c < 3; ++c) p[c] = h[c] / w;
  }
}

}  // namespace

void split_piece(const BezierPiece &x, double t, BezierPiece *left, BezierPiece *right) {
  split_parts<true, true>(x, t, left, right);
}

void part_piece(const BezierPiece &x, double s, double t, BezierPiece *out) {
  // The part before t, then the part of it after s; the second split reads
  // only the first part's homogeneous poles.
  BezierPiece before;
  split_parts<false, false>(x, t, &before, nullptr);
  split_parts<false, true>(before, s, nullptr, out);
  if (!(out->t1 > out->t0)) {
    // A single point: every pole is the point at t.
    for (int i = 0; i + 1 < out->n; ++i) {
      for (int c = 0; c < 4; ++c) out->h[i][c] = out->h[out->n - 1][c];
      for (int c = 0; c < 3; ++c) out->p[i][c] = out->p[out->n - 1][c];
    }
  }
}

void part_point(const BezierPiece &x, double t, double *p) {
  // part_piece(x, t, t)'s steps for its first pole only: the poles of the
  // part before t (the left column of de Casteljau's steps), then the
  // first pole of that part's split at t, or its last pole where the
  // second part is a single point.
  const int n = x.n;
  const double f = x.t1 > x.t0 ? std::clamp((t - x.t0) / (x.t1 - x.t0), 0.0, 1.0) : 0.5;
  double work[BS_MAX_SPAN_ORDER][4], before[BS_MAX_SPAN_ORDER][4];
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) work[i][c] = x.h[i][c];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < 4; ++c) before[r][c] = work[0][c];
    for (int i = 0; i + 1 < n - r; ++i)
      for (int c = 0; c < 4; ++c) work[i][c] = (1.0 - f) * work[i][c] + f * work[i + 1][c];
  }
  const double at = x.t0 + f * (x.t1 - x.t0);
  const double g = at > x.t0 ? std::clamp((t - x.t0) / (at - x.t0), 0.0, 1.0) : 0.5;
  const double from = x.t0 + g * (at - x.t0);
  if (!(at > from)) {
    cartesian_of(before[n - 1], p);
    return;
  }
  for (int r = 1; r < n; ++r)
    for (int i = 0; i + r < n; ++i)
      for (int c = 0; c < 4; ++c) before[i][c] = (1.0 - g) * before[i][c] + g * before[i + 1][c];
  cartesian_of(before[0], p);
}

void span_piece(const TRVbsp_curve *cv, int j, BezierPiece *x) {
  x->n = cv->order;
  curves::span_bezier(cv, j, 4, x->h);
  to_cartesian(x);
  x->t0 = cv->knots[j];
  x->t1 = cv->knots[j + 1];
}

void extent_along(const BezierPiece &x, const double *axis, double len, double *lo, double *hi) {
  // The poles' extent along the unit axis: the projections divided by len.
  // Division by a positive number keeps the order of its dividends (the
  // rounding too), so the least and largest quotients are those of the least
  // and largest projections: two divisions instead of one a pole.
  double a = HUGE_VAL, b = -HUGE_VAL;
  for (int i = 0; i < x.n; ++i) {
    const double t = dot3(x.p[i], axis);
    if (t < a) a = t;
    if (t > b) b = t;
  }
  *lo = a / len;
  *hi = b / len;
}

bool apart_along(const BezierPiece &x, const BezierPiece &y, const double *axis, double gap) {
  const double len = norm3(axis);
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  double lo[2], hi[2];
  extent_along(x, axis, len, &lo[0], &hi[0]);
  extent_along(y, axis, len, &lo[1], &hi[1]);
  return hi[0] + gap < lo[1] || hi[1] + gap < lo[0];
}

void piece_box(const BezierPiece &x, double *lo, double *hi) {
  // Along a coordinate axis a pole's projection is its coordinate (the other
  // coordinates times 0 add nothing) as long as every coordinate is finite.
  // (Any coordinate that is not finite makes the sum of the coordinates
  // times 0 other than 0.)
  double zero = 0.0;
  for (int c = 0; c < 3; ++c) {
    double a = HUGE_VAL, b = -HUGE_VAL;
    for (int i = 0; i < x.n; ++i) {
      const double t = x.p[i][c];
      zero += t * 0.0;
      a = t < a ? t : a;
      b = t > b ? t : b;
    }
    lo[c] = a;
    hi[c] = b;
  }
  if (zero == 0.0) return;
  for (int c = 0; c < 3; ++c) {
    double axis[3] = {0.0, 0.0, 0.0};
    axis[c] = 1.0;
    extent_along(x, axis, 1.0, &lo[c], &hi[c]);
  }
}

bool boxes_apart(const double *lo_x, const double *hi_x, const double *lo_y, const double *hi_y, double gap) {
  for (int c = 0; c < 3; ++c)
    if (hi_x[c] + gap < lo_y[c] || hi_y[c] + gap < lo_x[c]) return true;
  return false;
}

void pole_centre(const BezierPiece &x, double *centre) {
  for (int c = 0; c < 3; ++c) centre[c] = 0.0;
  if ((x.n & (x.n - 1)) == 0) {
    // Dividing by a power of 2 is multiplying by its exact inverse.
    const double inverse = 1.0 / x.n;
    for (int i = 0; i < x.n; ++i)
      for (int c = 0; c < 3; ++c) centre[c] += x.p[i][c] * inverse;
    return;
  }
  for (int i = 0; i < x.n; ++i)
    for (int c = 0; c < 3; ++c) centre[c] += x.p[i][c] / x.n;
}

namespace {

// The normal in the xy plane of leg i of x.
void leg_normal(const BezierPiece &x, int i, double *normal) {
  normal[0] = x.p[i][1] - x.p[i + 1][1];
  normal[1] = x.p[i + 1][0] - x.p[i][0];
  normal[2] = 0.0;
}

}  // namespace

void leg_normals(const BezierPiece &x, LegNormals *legs) {
  legs->m = x.n - 1;
  for (int i = 0; i + 1 < x.n; ++i) {
    double normal[3];
    leg_normal(x, i, normal);
    const double len = norm3(normal);
    legs->len[i] = len;
    legs->usable[i] = len > 0.0 && std::isfinite(len);
    if (legs->usable[i]) extent_along(x, normal, len, &legs->lo[i], &legs->hi[i]);
  }
}

bool hulls_apart(const BezierPiece &x, const BezierPiece &y, double gap) {
  double lo_x[3], hi_x[3];
  piece_box(x, lo_x, hi_x);
  return hulls_apart(x, lo_x, hi_x, y, gap);
}

bool hulls_apart(const BezierPiece &x, const double *lo_x, const double *hi_x, const BezierPiece &y, double gap) {
  double lo_y[3], hi_y[3];
  piece_box(y, lo_y, hi_y);
  return boxes_apart(lo_x, hi_x, lo_y, hi_y, gap) || hulls_apart_beyond_boxes(x, y, gap);
}

bool hulls_apart_beyond_boxes(const BezierPiece &x, const BezierPiece &y, double gap) {
  double cx[3], cy[3], between[3];
  pole_centre(x, cx);
  pole_centre(y, cy);
  sub3(cy, cx, between);
  if (apart_along(x, y, between, gap)) return true;
  for (const BezierPiece *piece : {&x, &y})
    for (int i = 0; i + 1 < piece->n; ++i) {
      double normal[3];
      leg_normal(*piece, i, normal);
      if (apart_along(x, y, normal, gap)) return true;
    }
  return false;
}

bool legs_apart(const BezierPiece &x, const BezierPiece &y, double gap, const LegNormals &legs_x,
                const LegNormals &legs_y) {
  // Along a leg normal of one piece: its own extent is the piece's, the
  // other's is measured.
  auto apart_on_legs = [gap](const BezierPiece &own, const LegNormals &legs, const BezierPiece &other,
                             bool own_first) {
    for (int i = 0; i < legs.m; ++i) {
      if (!legs.usable[i]) continue;
      double normal[3], lo, hi;
      leg_normal(own, i, normal);
      extent_along(other, normal, legs.len[i], &lo, &hi);
      const bool apart = own_first ? legs.hi[i] + gap < lo || hi + gap < legs.lo[i]
                                   : hi + gap < legs.lo[i] || legs.hi[i] + gap < lo;
      if (apart) return true;
    }
    return false;
  };
  return apart_on_legs(x, legs_x, y, true) || apart_on_legs(y, legs_y, x, false);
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
  const double cos_half = std::fmin(least, 1.0);
  if (!flat) {
    *half_angle = std::acos(cos_half);
    return true;
  }
  {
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
    if (!(len_mid > 0.0)) {
      *half_angle = std::acos(cos_half);
      return true;
    }
    // The two cones' half angles, acos(cos_half) and half an angle of cosine
    // spread, compare as spread and the cosine of twice the first: where
    // those lie clearly apart, the angle that loses is not needed.
    const double spread = std::fmax(-1.0, std::fmin(1.0, dot3(dir[lo], dir[hi])));
    const double lead = spread - (2.0 * cos_half * cos_half - 1.0);
    constexpr double kClear = 1e-9;
    if (lead < -kClear) {
      *half_angle = std::acos(cos_half);
      return true;
    }
    const double half = 0.5 * std::acos(spread);
    if (lead <= kClear) {
      const double outer = std::acos(cos_half);
      if (!(half <= outer)) {
        *half_angle = outer;
        return true;
      }
    }
    for (int c = 0; c < 3; ++c) axis[c] = mid[c] / len_mid;
    *half_angle = half;
  }
  return true;
}

}  // namespace splinekit
