// Nearest points of a non-rational Bezier span by sampling and Newton steps
// (splinekit/internal/analysis.h): a cheap first answer for comparisons that
// the certified projections need to settle only where it is not clear.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

namespace splinekit {

namespace {

// Point, first and second derivative at t in [0, 1] of the Bezier span of
// N poles b: de Casteljau's steps, the derivatives taken from the levels of
// three and two points. With N fixed the loops unroll; the sums are the same
// in the same order for every N.
// D is the number of coordinates: 3, or 4 for the homogeneous poles of a
// rational span.
template <int N, int D = 3>
inline void span_point(const double (*b)[D], double t, double (*q)[D]) {
  double w[N < 3 ? 3 : N][D];  // three rows at least: the second derivative reads w[2]
  for (int i = 0; i < N; ++i)
    for (int c = 0; c < D; ++c) w[i][c] = b[i][c];
  constexpr int deg = N - 1;
  for (int c = 0; c < D; ++c) q[1][c] = q[2][c] = 0.0;
#pragma GCC unroll 16
  for (int r = 1; r <= deg; ++r) {
    if (r == deg - 1)
      for (int c = 0; c < D; ++c) q[2][c] = deg * (deg - 1) * (w[2][c] - 2.0 * w[1][c] + w[0][c]);
    if (r == deg)
      for (int c = 0; c < D; ++c) q[1][c] = deg * (w[1][c] - w[0][c]);
#pragma GCC unroll 16
    for (int i = 0; i + r <= deg; ++i)
      for (int c = 0; c < D; ++c) w[i][c] += t * (w[i + 1][c] - w[i][c]);
  }
  for (int c = 0; c < D; ++c) q[0][c] = w[0][c];
}

// Point, first and second derivative at t in [0, 1] of the rational Bezier
// span of N homogeneous poles h (x w, y w, z w, w): span_point's steps on the
// four coordinates, then the derivatives of the quotient.
template <int N>
inline void rational_point(const double (*h)[4], double t, double (*q)[3]) {
  double g[3][4];
  span_point<N, 4>(h, t, g);
  const double w = g[0][3], w1 = g[1][3], w2 = g[2][3];
  for (int c = 0; c < 3; ++c) {
    q[0][c] = g[0][c] / w;
    q[1][c] = (g[1][c] - q[0][c] * w1) / w;
    q[2][c] = (g[2][c] - 2.0 * q[1][c] * w1 - q[0][c] * w2) / w;
  }
}

// The span's point routine: span_point on Cartesian poles (D 3), or
// rational_point on homogeneous ones (D 4).
template <int N, int D>
inline void point_of(const double (*b)[D], double t, double (*q)[3]) {
  if constexpr (D == 3)
    span_point<N>(b, t, q);
  else
    rational_point<N>(b, t, q);
}

// The least squared distance from p of the feet that Newton's steps on
// (c(t) - p) . c'(t) reach from those samples (at i / samples of the span of
// N poles b, squared distances sq) that lie no farther than their
// neighbours, each run kept between those neighbours; only feet clear of
// both ends count. HUGE_VAL with *foot -1 where there is none. With
// settle (Cartesian poles only), the steps from a sample end once one falls
// below kSettledStep: the next place lies within rounding of the foot (the
// convergence is quadratic there), and it is measured as the last (the
// steps that follow only wander by rounding about the foot; the distance
// they give agrees to rounding, the foot's parameter need not).
constexpr double kSettledStep = 0x1p-26;
// rows[i]: the point and derivatives at sample i, as point_of gives them
// there (the first step from a sample takes them instead of evaluating).
template <int N, int D = 3>
double inner_feet(const double (*b)[D], const double (*rows)[3][3], const double *sq, int samples, const double *p,
                  double *foot, bool settle = false) {
  double inner = HUGE_VAL, inner_at = -1.0;
  for (int i = 0; i <= samples; ++i) {
    if ((i > 0 && sq[i - 1] < sq[i]) || (i < samples && sq[i + 1] < sq[i])) continue;
    const double lo = static_cast<double>(std::max(i - 1, 0)) / samples;
    const double hi = static_cast<double>(std::min(i + 1, samples)) / samples;
    double t = static_cast<double>(i) / samples;
    double best = sq[i], best_at = t;
    // Newton's steps on the squared distance. A rational span's samples
    // crowd where its weights are large, and a sample beside a turn may lie
    // where the distance is not convex: there the steps stay inside a
    // bracket that the slope's sign narrows, and halve it where a step would
    // leave it or the distance bends the wrong way.
    [[maybe_unused]] double a = lo, z = hi;
    bool settled = false;
    for (int it = 0; it < (D == 3 ? 12 : 48); ++it) {
      double q[3][3], d[3];
      if (it == 0)
        std::memcpy(q, rows[i], sizeof q);
      else
        point_of<N, D>(b, t, q);
      sub3(q[0], p, d);
      if (dot3(d, d) < best) {
        best = dot3(d, d);
        best_at = t;
      }
      if (settled) break;
      const double g = dot3(d, q[1]);
      const double dg = dot3(q[1], q[1]) + dot3(d, q[2]);
      double tn;
      if constexpr (D == 3) {
        if (!(dg > 0.0)) break;
        tn = std::clamp(t - g / dg, lo, hi);
        if (tn == t) break;
        settled = settle && std::fabs(tn - t) < kSettledStep;
      } else {
        if (g > 0.0)
          z = t;
        else if (g < 0.0)
          a = t;
        else
          break;
        tn = dg > 0.0 ? t - g / dg : 0.5 * (a + z);
        if (!(tn > a && tn < z)) tn = 0.5 * (a + z);
        if (tn == t || !(z - a > 1e-16)) break;
      }
      t = tn;
    }
    // A foot clear of both ends counts as inside.
    if (t > 1e-6 && t < 1.0 - 1e-6 && best < inner) {
      inner = best;
      inner_at = best_at;
    }
  }
  *foot = inner_at;
  return inner;
}

// span_point and inner_feet for one order.
struct OrderRoutines {
  void (*point)(const double (*)[3], double, double (*)[3]);
  double (*inner)(const double (*)[3], const double (*)[3][3], const double *, int, const double *, double *, bool);
  void (*rational_point)(const double (*)[4], double, double (*)[3]);
  double (*rational_inner)(const double (*)[4], const double (*)[3][3], const double *, int, const double *, double *,
                           bool);
};

template <int... N>
constexpr std::array<OrderRoutines, sizeof...(N)> routine_table(std::integer_sequence<int, N...>) {
  return {OrderRoutines{&span_point<N + 2>, &inner_feet<N + 2>, &rational_point<N + 2>, &inner_feet<N + 2, 4>}...};
}

// The routines for the orders 2 to BS_MAX_SPAN_ORDER, by order - 2.
constexpr auto kOrderRoutines = routine_table(std::make_integer_sequence<int, BS_MAX_SPAN_ORDER - 1>());

}  // namespace

bool SpanNearest::init(const TRVbsp_curve *cv, bool rational_too) {
  rational_ = cv->rational != 0;
  if ((rational_ && (!rational_too || !cv->weights)) || cv->num_poles != cv->order || cv->order < 2 ||
      cv->order > BS_MAX_SPAN_ORDER || !cv->poles)
    return false;
  n_ = cv->order;
  scale_ = 0.0;
  for (int i = 0; i < n_; ++i) {
    const double w = rational_ ? cv->weights[i] : 1.0;
    if (rational_ && !(w > 0.0 && std::isfinite(w))) return false;
    for (int c = 0; c < 3; ++c) {
      b_[i][c] = rational_ ? cv->poles[3 * i + c] / w : cv->poles[3 * i + c];
      if (!std::isfinite(b_[i][c])) return false;
      scale_ = std::max(scale_, std::fabs(b_[i][c]));
      if (rational_) h_[i][c] = cv->poles[3 * i + c];
    }
    if (rational_) h_[i][3] = w;
  }
  samples_ = 8 * (n_ - 1);
  for (int i = 0; i <= samples_; ++i) {
    double q[3][3];
    point(static_cast<double>(i) / samples_, q);
    std::memcpy(at_[i], q, sizeof q);
  }
  return true;
}


// Point, first and second derivative at t in [0, 1].
void SpanNearest::point(double t, double (*q)[3]) const {
  if (rational_)
    kOrderRoutines[n_ - 2].rational_point(h_, t, q);
  else
    kOrderRoutines[n_ - 2].point(b_, t, q);
}

double SpanNearest::inner(const double *p, double *foot, bool settle) const {
  // Every sample whose squared distance is no larger than its neighbours'
  // starts Newton steps on (c(t) - p) . c'(t) within its neighbours.
  const int samples = samples_;
  double sq[8 * BS_MAX_SPAN_ORDER + 1];
  for (int i = 0; i <= samples; ++i) sq[i] = dist3_sq(at_[i][0], p);
  return rational_ ? kOrderRoutines[n_ - 2].rational_inner(h_, at_, sq, samples, p, foot, false)
                   : kOrderRoutines[n_ - 2].inner(b_, at_, sq, samples, p, foot, settle);
}

double SpanNearest::distance(const double *p) const {
  double at = -1.0;
  return std::sqrt(std::min({dist3_sq(p, b_[0]), dist3_sq(p, b_[n_ - 1]), inner(p, &at, true)}));
}

double SpanNearest::nearest(const double *p, bool *interior, double *foot) const {
  const double ends = std::min(dist3_sq(p, b_[0]), dist3_sq(p, b_[n_ - 1]));
  double inner_at = -1.0;
  const double inner_sq = inner(p, &inner_at, false);
  if (foot) *foot = inner_at;
  const double best = std::min(ends, inner_sq);
  *interior = inner_sq < ends && std::sqrt(inner_sq) + margin(std::sqrt(inner_sq), std::sqrt(ends)) < std::sqrt(ends);
  return std::sqrt(best);
}

}  // namespace splinekit
