// Record and intersection helpers of the offset routines (internal).
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <type_traits>

#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/intersect.h"
#include "splinekit/internal/offset.h"

namespace splinekit::off {

namespace {
bool regrow(double **arr, std::int64_t count) {
  const int bytes = alloc_bytes(count, sizeof(double));
  if (bytes <= 0) return false;
  void *p = *arr ? BSdbgralloc(*arr, bytes) : BSdbgalloc(bytes);
  if (!p) return false;
  *arr = static_cast<double *>(p);
  return true;
}
}  // namespace

int span_near_search(const TRVbsp_curve *cv, double t, int hint) {
  const int first = cv->order - 1, last = static_cast<int>(cv->num_poles) - 1;
  const double *U = cv->knots;
  int s = hint;
  if (s < first || s > last) {
    // Binary search: the last span start not above t.
    const double *it = std::upper_bound(U + first, U + last + 1, t);
    s = static_cast<int>(it - U) - 1;
  }
  s = std::clamp(s, first, last);
  while (s > first && t < U[s]) --s;
  while (s < last && t >= U[s + 1]) ++s;
  // An empty span is left for its nearest non-empty neighbour.
  while (s > first && !(U[s + 1] > U[s])) --s;
  while (s < last && !(U[s + 1] > U[s])) ++s;
  return s;
}

namespace {
// Cartesian point and two derivatives from homogeneous rows (x, y, z, w).
void spancache_cartesian(const double (*A)[4], double (*out)[3]) {
  const double w = A[0][3];
  for (int c = 0; c < 3; ++c) {
    const double v = A[0][c] / w;
    const double v1 = (A[1][c] - v * A[1][3]) / w;
    out[0][c] = v;
    out[1][c] = v1;
    out[2][c] = (A[2][c] - 2.0 * v1 * A[1][3] - v * A[2][3]) / w;
  }
}
}  // namespace

namespace {
// Calls f(std::integral_constant<int, P>) with P = p when p lies between Lo
// and Hi; false (f not called) for any other degree.
template <int Lo, int Hi, class F>
SPLINEKIT_ALWAYS_INLINE bool with_degree_in(int p, F &&f) {
  if constexpr (Lo > Hi) {
    return false;
  } else {
    if (p != Lo) return with_degree_in<Lo + 1, Hi>(p, f);
    f(std::integral_constant<int, Lo>{});
    return true;
  }
}

// The degrees with fixed-degree routines in powers of the local parameter.
template <class F>
SPLINEKIT_ALWAYS_INLINE bool with_fixed_degree(int p, F &&f) {
  return with_degree_in<2, SpanCache::kMaxPowerDegree>(p, f);
}

// Binomial coefficients C(i, j) up to the highest degree kept in powers, and
// (-1)^(j - i) C(j, i); both exact.
struct PowerTables {
  static constexpr int kSize = SpanCache::kMaxPowerDegree + 1;
  double binom[kSize][kSize] = {};
  double signed_binom[kSize][kSize] = {};
  constexpr PowerTables() {
    for (int i = 0; i < kSize; ++i) {
      binom[i][0] = 1.0;
      for (int j = 1; j <= i; ++j) binom[i][j] = binom[i - 1][j - 1] + (j <= i - 1 ? binom[i - 1][j] : 0.0);
    }
    for (int j = 0; j < kSize; ++j)
      for (int i = 0; i <= j; ++i) signed_binom[j][i] = ((j - i) % 2 ? -1.0 : 1.0) * binom[j][i];
  }
};
constexpr PowerTables kPowerTables;

// Two doubles handled at once (x and y); every operation acts on each
// element as the scalar operation would.
typedef double XY __attribute__((vector_size(16)));

SPLINEKIT_ALWAYS_INLINE XY load_xy(const double *p) {
  XY v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
SPLINEKIT_ALWAYS_INLINE void store_xy(double *p, XY v) { std::memcpy(p, &v, sizeof v); }

// The blending ratio of pole i (of span s, degree P) at level r of de Boor's
// scheme at x.
template <int P>
SPLINEKIT_ALWAYS_INLINE double blend_ratio(const double *U, int s, int i, int r, double x) {
  const int g = s - P + i;
  return (x - U[g]) / (U[g + P + 1 - r] - U[g]);
}

// The ratios of every level at the span's start a, which are the same for
// every Bezier pole the conversions below form: at_a[r][i] for i >= r.
template <int P>
SPLINEKIT_ALWAYS_INLINE void start_ratios(const double *U, int s, double a, double (*at_a)[P + 1]) {
#pragma GCC unroll 8
  for (int r = 1; r <= P; ++r)
#pragma GCC unroll 8
    for (int i = P; i >= r; --i) at_a[r][i] = blend_ratio<P>(U, s, i, r, a);
}

// Span s of a non-rational curve of degree P in powers of the local
// parameter: the coordinates of its Bezier poles into q, its power
// coefficients into pw. The same steps as the general conversion below (the
// same operations in the same order, so the same values), with the degree
// known to the compiler and x and y carried together. A span whose poles
// all lie at height 0 keeps height 0 in every Bezier pole and coefficient
// (the steps only mix the heights), so they are set without the arithmetic;
// the result is true then.
template <int P>
bool nonrational_power_span(const TRVbsp_curve *cv, int s, double (*q)[4], double (*pw)[4]) {
  const double *U = cv->knots;
  const double a = U[s], e = U[s + 1];
  XY pre[P + 1];
  double prez[P + 1];
  bool flat = true;
#pragma GCC unroll 8
  for (int i = 0; i <= P; ++i) {
    const TRVlong g = s - P + i;
    pre[i] = load_xy(cv->poles + 3 * g);
    prez[i] = cv->poles[3 * g + 2];
    flat = flat && prez[i] == 0.0;
  }
  double at_a[P + 1][P + 1];
  start_ratios<P>(U, s, a, at_a);
  auto blend = [&](XY *d, double *dz, int i, double al) SPLINEKIT_LAMBDA_INLINE {
    d[i] = (1.0 - al) * d[i - 1] + al * d[i];
    if (!flat) dz[i] = (1.0 - al) * dz[i - 1] + al * dz[i];
  };
#pragma GCC unroll 8
  for (int j = 0; j <= P; ++j) {
    if (j > 0) {
#pragma GCC unroll 8
      for (int i = P; i >= j; --i) blend(pre, prez, i, blend_ratio<P>(U, s, i, j, e));
    }
    XY d[P + 1];
    double dz[P + 1];
#pragma GCC unroll 8
    for (int i = j; i <= P; ++i) {
      d[i] = pre[i];
      dz[i] = prez[i];
    }
#pragma GCC unroll 8
    for (int r = j + 1; r <= P; ++r)
#pragma GCC unroll 8
      for (int i = P; i >= r; --i) blend(d, dz, i, at_a[r][i]);
    store_xy(q[j], d[P]);
    q[j][2] = flat ? 0.0 : dz[P];
  }
  const PowerTables &t = kPowerTables;
#pragma GCC unroll 8
  for (int j = 0; j <= P; ++j) {
    XY sum = {0.0, 0.0};
    double sumz = 0.0;
#pragma GCC unroll 8
    for (int i = 0; i <= j; ++i) {
      sum += t.signed_binom[j][i] * load_xy(q[i]);
      if (!flat) sumz += t.signed_binom[j][i] * q[i][2];
    }
    store_xy(pw[j], t.binom[P][j] * sum);
    pw[j][2] = flat ? 0.0 : t.binom[P][j] * sumz;
  }
  return flat;
}

// Point and two derivatives from the power form of a non-rational span of
// degree P (Horner's scheme, as in SpanCache::eval); a flat span's heights
// are 0.
template <int P>
SPLINEKIT_ALWAYS_INLINE void nonrational_power_eval(const double (*pw)[4], bool flat, double a, double h, double t,
                            double (*out)[3]) {
  const double x = (t - a) / h;
  XY v = load_xy(pw[P]), v1 = {0.0, 0.0}, v2 = {0.0, 0.0};
#pragma GCC unroll 8
  for (int j = P - 1; j >= 0; --j) {
    v2 = v2 * x + v1;
    v1 = v1 * x + v;
    v = v * x + load_xy(pw[j]);
  }
  store_xy(out[0], v);
  store_xy(out[1], v1 / h);
  store_xy(out[2], 2.0 * v2 / (h * h));
  if (flat) {
    out[0][2] = out[1][2] = out[2][2] = 0.0;
    return;
  }
  double z = pw[P][2], z1 = 0.0, z2 = 0.0;
#pragma GCC unroll 8
  for (int j = P - 1; j >= 0; --j) {
    z2 = z2 * x + z1;
    z1 = z1 * x + z;
    z = z * x + pw[j][2];
  }
  out[0][2] = z;
  out[1][2] = z1 / h;
  out[2][2] = 2.0 * z2 / (h * h);
}

// Span s of a rational curve of degree P in powers of the local parameter:
// the homogeneous Bezier poles (x, y, z, w) into q, the power coefficients
// into pw. The same steps as the general conversion in SpanCache::fill (the
// same operations in the same order, so the same values), with the degree
// known to the compiler and the rows carried in pairs (x, y) and (z, w).
template <int P>
void rational_power_span(const TRVbsp_curve *cv, int s, double (*q)[4], double (*pw)[4]) {
  const double *U = cv->knots;
  const double a = U[s], e = U[s + 1];
  XY pre[P + 1][2];
#pragma GCC unroll 8
  for (int i = 0; i <= P; ++i) {
    const TRVlong g = s - P + i;
    pre[i][0] = load_xy(cv->poles + 3 * g);
    pre[i][1] = XY{cv->poles[3 * g + 2], cv->weights[g]};
  }
  double at_a[P + 1][P + 1];
  start_ratios<P>(U, s, a, at_a);
  auto blend = [&](XY (*d)[2], int i, double al) SPLINEKIT_LAMBDA_INLINE {
    d[i][0] = (1.0 - al) * d[i - 1][0] + al * d[i][0];
    d[i][1] = (1.0 - al) * d[i - 1][1] + al * d[i][1];
  };
#pragma GCC unroll 8
  for (int j = 0; j <= P; ++j) {
    if (j > 0) {
#pragma GCC unroll 8
      for (int i = P; i >= j; --i) blend(pre, i, blend_ratio<P>(U, s, i, j, e));
    }
    XY d[P + 1][2];
#pragma GCC unroll 8
    for (int i = j; i <= P; ++i) {
      d[i][0] = pre[i][0];
      d[i][1] = pre[i][1];
    }
#pragma GCC unroll 8
    for (int r = j + 1; r <= P; ++r)
#pragma GCC unroll 8
      for (int i = P; i >= r; --i) blend(d, i, at_a[r][i]);
    store_xy(q[j], d[P][0]);
    store_xy(q[j] + 2, d[P][1]);
  }
  const PowerTables &t = kPowerTables;
#pragma GCC unroll 8
  for (int j = 0; j <= P; ++j) {
    XY sum0 = {0.0, 0.0}, sum1 = {0.0, 0.0};
#pragma GCC unroll 8
    for (int i = 0; i <= j; ++i) {
      sum0 += t.signed_binom[j][i] * load_xy(q[i]);
      sum1 += t.signed_binom[j][i] * load_xy(q[i] + 2);
    }
    store_xy(pw[j], t.binom[P][j] * sum0);
    store_xy(pw[j] + 2, t.binom[P][j] * sum1);
  }
}

// Point and two derivatives from the power form of a rational span of
// degree P: Horner's scheme on the homogeneous rows, then the Cartesian
// values (as SpanCache::eval does for the general degree).
template <int P>
SPLINEKIT_ALWAYS_INLINE void rational_power_eval(const double (*pw)[4], double a, double h, double t, double (*out)[3]) {
  const double x = (t - a) / h;
  XY v[2] = {load_xy(pw[P]), load_xy(pw[P] + 2)};
  XY v1[2] = {{0.0, 0.0}, {0.0, 0.0}}, v2[2] = {{0.0, 0.0}, {0.0, 0.0}};
#pragma GCC unroll 8
  for (int j = P - 1; j >= 0; --j) {
#pragma GCC unroll 2
    for (int c = 0; c < 2; ++c) {
      v2[c] = v2[c] * x + v1[c];
      v1[c] = v1[c] * x + v[c];
      v[c] = v[c] * x + load_xy(pw[j] + 2 * c);
    }
  }
  // The Cartesian values as spancache_cartesian forms them, x and y
  // together.
  const XY a1 = v1[1] / h, a2 = 2.0 * v2[1] / (h * h);
  const double w = v[1][1], w1 = a1[1], w2 = a2[1];
  const XY b1 = v1[0] / h, b2 = 2.0 * v2[0] / (h * h);
  const XY p0 = v[0] / w;
  const XY p1 = (b1 - p0 * w1) / w;
  store_xy(out[0], p0);
  store_xy(out[1], p1);
  store_xy(out[2], (b2 - 2.0 * p1 * w1 - p0 * w2) / w);
  const double z = v[1][0] / w;
  const double z1 = (a1[0] - z * w1) / w;
  out[0][2] = z;
  out[1][2] = z1;
  out[2][2] = (a2[0] - 2.0 * z1 * w1 - z * w2) / w;
}

}  // namespace

SpanCache::Bez &SpanCache::fill(int s) {
  Bez &b = b_[next_];
  next_ = (next_ + 1) % 3;
  const int p = cv_->order - 1;
  const double *U = cv_->knots;
  const double a = U[s], e = U[s + 1];
  b.span = s;
  b.a = a;
  b.h = e - a;
  b.fixed = fixed_ && p >= 2 && p <= kMaxPowerDegree;
  if (b.fixed) {
    b.power = true;
    b.flat = false;
    with_fixed_degree(p, [&](auto degree) {
      constexpr int P = decltype(degree)::value;
      if (cv_->rational)
        rational_power_span<P>(cv_, s, b.q, b.pw);
      else
        b.flat = nonrational_power_span<P>(cv_, s, b.q, b.pw);
    });
    return b;
  }
  // A non-rational span evaluated in powers never reads its weight row (all
  // ones), so only the coordinates are converted then.
  b.power = p <= kMaxPowerDegree;
  const int rows = b.power && !cv_->rational ? 3 : 4;
  curves::span_bezier(cv_, s, rows, b.q);
  // Low degrees are evaluated faster in powers of the local parameter (the
  // conversion from Bernstein form loses no accuracy worth a thought there).
  if (b.power) {
    const PowerTables &t = kPowerTables;
    for (int j = 0; j <= p; ++j)
      for (int c = 0; c < rows; ++c) {
        double sum = 0.0;
        for (int i = 0; i <= j; ++i) sum += t.signed_binom[j][i] * b.q[i][c];
        b.pw[j][c] = t.binom[p][j] * sum;
      }
  }
  return b;
}

void SpanCache::eval(int s, double t, double (*out)[3]) {
  const Bez &b = get(s);
  const int p = cv_->order - 1;
  if (b.fixed && with_fixed_degree(p, [&](auto degree) {
        constexpr int P = decltype(degree)::value;
        if (cv_->rational)
          rational_power_eval<P>(b.pw, b.a, b.h, t, out);
        else
          nonrational_power_eval<P>(b.pw, b.flat, b.a, b.h, t, out);
      }))
    return;
  const double x = (t - b.a) / b.h, y = 1.0 - x;
  double A[3][4];
  if (b.power) {
    // Horner's scheme for the value and two derivatives at once. The
    // weights of a non-rational curve are 1 in every Bezier pole, so their
    // row is 1, 0, 0 and the points need no division.
    const int rows = cv_->rational ? 4 : 3;
    for (int c = 0; c < rows; ++c) {
      double v = b.pw[p][c], v1 = 0.0, v2 = 0.0;
      for (int j = p - 1; j >= 0; --j) {
        v2 = v2 * x + v1;
        v1 = v1 * x + v;
        v = v * x + b.pw[j][c];
      }
      A[0][c] = v;
      A[1][c] = v1 / b.h;
      A[2][c] = 2.0 * v2 / (b.h * b.h);
    }
    if (rows == 3) {
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = A[r][c];
      return;
    }
    spancache_cartesian(A, out);
    return;
  }
  double d[16][4];
  for (int i = 0; i <= p; ++i)
    for (int c = 0; c < 4; ++c) d[i][c] = b.q[i][c];
  // de Casteljau down to three points, keeping the levels the derivatives
  // need: with R the three points of level p - 2 and Q the two of level
  // p - 1, A' = p (Q1 - Q0) / h and A'' = p (p - 1) (R2 - 2 R1 + R0) / h^2.
  for (int lvl = p; lvl >= 1; --lvl) {
    if (lvl == 2)
      for (int c = 0; c < 4; ++c) A[2][c] = p * (p - 1) * (d[2][c] - 2.0 * d[1][c] + d[0][c]) / (b.h * b.h);
    if (lvl == 1)
      for (int c = 0; c < 4; ++c) A[1][c] = p * (d[1][c] - d[0][c]) / b.h;
    for (int i = 0; i < lvl; ++i)
      for (int c = 0; c < 4; ++c) d[i][c] = y * d[i][c] + x * d[i + 1][c];
  }
  for (int c = 0; c < 4; ++c) A[0][c] = d[0][c];
  spancache_cartesian(A, out);
}

namespace {
// local_foot with the span evaluation eval(s, t, out) given (one of fixed
// degree inlined, or SpanCache::eval).
template <class Eval>
bool local_foot_with(const TRVbsp_curve *cv, Eval &&eval, const double *target, double u0,
                     double t_lo, double t_hi, double settle, double *t, double *foot,
                     double *dist_sq, double *ev_u0, int span_hint) {
  const int k = cv->order;
  if (k < 2 || k > 16) return false;
  const double lo = cv->knots[k - 1], hi = cv->knots[cv->num_poles];
  t_lo = std::max(t_lo, lo);
  t_hi = std::min(t_hi, hi);
  if (!(t_hi >= t_lo)) return false;
  double u = std::clamp(u0, t_lo, t_hi);
  int s = span_near(cv, u, span_hint);
  for (int it = 0; it < 24; ++it) {
    double ev[3][3];
    eval(s, u, ev);
    if (it == 0 && ev_u0) copy3(ev[0], ev_u0);
    double r[3];
    sub3(ev[0], target, r);
    const double g = dot3(r, ev[1]);
    const double d1 = dot3(ev[1], ev[1]);
    double h = d1 + dot3(r, ev[2]);
    if (!(h > 0.0)) h = d1;  // concave there: a Gauss-Newton step
    if (!(h > 0.0) || !std::isfinite(h)) return false;
    double un = u - g / h;
    bool settled = false;
    if (un < t_lo) {
      // Pushed out of the bracket: settled at the curve's own start, a
      // failure at an inner bracket end.
      if (u > t_lo) {
        un = t_lo;
      } else if (t_lo == lo) {
        settled = true;
      } else {
        return false;
      }
    } else if (un > t_hi) {
      if (u < t_hi) {
        un = t_hi;
      } else if (t_hi == hi) {
        settled = true;
      } else {
        return false;
      }
    }
    if (settled || un == u || std::fabs(un - u) * std::sqrt(d1) <= settle) {
      *t = u;
      copy3(ev[0], foot);
      *dist_sq = dot3(r, r);
      return true;
    }
    u = un;
    s = span_near(cv, u, s);
  }
  return false;
}
}  // namespace

template <int P>
SPLINEKIT_ALWAYS_INLINE void SpanCache::eval_fixed(int s, double t, double (*out)[3]) {
  const Bez &b = get(s);
  nonrational_power_eval<P>(b.pw, b.flat, b.a, b.h, t, out);
}

template <int P>
SPLINEKIT_ALWAYS_INLINE void SpanCache::eval_fixed_rational(int s, double t, double (*out)[3]) {
  const Bez &b = get(s);
  rational_power_eval<P>(b.pw, b.a, b.h, t, out);
}

bool local_foot(SpanCache &cache, const double *target, double u0, double t_lo, double t_hi,
                double settle, double *t, double *foot, double *dist_sq, double *ev_u0, int span_hint) {
  const TRVbsp_curve *cv = cache.curve();
  // A span of degree 2 to 6 is kept in powers by a fixed-degree routine
  // (fill), evaluated here without a call.
  bool found = false;
  if (cache.fixed_degree() && with_fixed_degree(cv->order - 1, [&](auto degree) {
        constexpr int P = decltype(degree)::value;
        if (cv->rational)
          found = local_foot_with(cv, [&](int s, double u, double (*ev)[3]) SPLINEKIT_LAMBDA_INLINE { cache.eval_fixed_rational<P>(s, u, ev); },
                                  target, u0, t_lo, t_hi, settle, t, foot, dist_sq, ev_u0, span_hint);
        else
          found = local_foot_with(cv, [&](int s, double u, double (*ev)[3]) SPLINEKIT_LAMBDA_INLINE { cache.eval_fixed<P>(s, u, ev); },
                                  target, u0, t_lo, t_hi, settle, t, foot, dist_sq, ev_u0, span_hint);
      }))
    return found;
  return local_foot_with(cv, [&](int s, double u, double (*ev)[3]) { cache.eval(s, u, ev); }, target,
                         u0, t_lo, t_hi, settle, t, foot, dist_sq, ev_u0, span_hint);
}

bool ensure_room(TRVbsp_curve *cv, TRVlong num_poles, TRVshort order, TRVboolean rational,
                 BSrc *rc) {
  if (!regrow(&cv->poles, std::int64_t{num_poles} * 3) ||
      !regrow(&cv->knots, std::int64_t{num_poles} + order)) {
    *rc = BSNOMEMORY;
    return false;
  }
  if (rational && !regrow(&cv->weights, num_poles)) {
    *rc = BSNOMEMORY;
    return false;
  }
  return true;
}

namespace {

bool same_value(double a, double b) {
  return a == b || std::fabs(a - b) <= 4.0 * DBL_EPSILON * std::max(std::fabs(a), std::fabs(b));
}

bool same_homogeneous_pole(const TRVbsp_curve *cv, TRVlong i, TRVlong j) {
  for (int c = 0; c < 3; ++c)
    if (!same_value(cv->poles[3 * i + c], cv->poles[3 * j + c])) return false;
  return !cv->rational || !cv->weights || same_value(cv->weights[i], cv->weights[j]);
}

// On a rational curve with a knot of full multiplicity at index j, no span
// has poles from both sides of it: the poles from j on, weights and all,
// may be multiplied by one positive factor without changing a point of the
// curve. Where poles j - 1 and j are the same point with different
// (positive) weights, the factor that gives pole j the weight of pole j - 1
// makes the two the same homogeneous pole, and the knot can be joined.
void match_tail_weights(TRVbsp_curve *cv, TRVlong j, TRVlong n) {
  const double wa = cv->weights[j - 1], wb = cv->weights[j];
  if (!(wa > 0.0) || !(wb > 0.0) || !std::isfinite(wa) || !std::isfinite(wb)) return;
  for (int c = 0; c < 3; ++c)
    if (!same_value(cv->poles[3 * (j - 1) + c] / wa, cv->poles[3 * j + c] / wb)) return;
  const double f = wa / wb;
  for (TRVlong i = j; i < n; ++i) {
    for (int c = 0; c < 3; ++c) cv->poles[3 * i + c] *= f;
    cv->weights[i] *= f;
  }
}

// Whether the curve turns back at the knot between poles j - 1 and j (the
// same point): its end tangents there, along poles j - 2 to j - 1 and j to
// j + 1, lie more than 170 degrees apart.
bool turns_back(const TRVbsp_curve *cv, TRVlong j) {
  const auto cart = [&](TRVlong i, double *x) {
    const double w = cv->rational && cv->weights ? cv->weights[i] : 1.0;
    for (int c = 0; c < 2; ++c) x[c] = cv->poles[3 * i + c] / w;
  };
  double a[2], b[2], c[2], e[2];
  cart(j - 2, a);
  cart(j - 1, b);
  cart(j, c);
  cart(j + 1, e);
  const double u[2] = {b[0] - a[0], b[1] - a[1]}, v[2] = {e[0] - c[0], e[1] - c[1]};
  const double lu = std::hypot(u[0], u[1]), lv = std::hypot(v[0], v[1]);
  if (!(lu > 0.0) || !(lv > 0.0)) return false;
  const double cos_10deg = 0.98480775301220806;
  return u[0] * v[0] + u[1] * v[1] < -cos_10deg * lu * lv;
}

}  // namespace

void join_full_knots(TRVbsp_curve *cv, bool keep_turn_backs) {
  if (!cv || cv->periodic || !cv->poles || !cv->knots) return;
  const TRVlong k = cv->order;
  if (k < 2) return;
  TRVlong n = cv->num_poles;
  TRVlong j = k;
  while (j < n) {
    TRVlong m = 1;
    while (j + m < n && cv->knots[j + m] == cv->knots[j]) ++m;
    const bool inner = cv->knots[j] > cv->knots[k - 1] && cv->knots[j] < cv->knots[n];
    if (m == k && inner && keep_turn_backs && turns_back(cv, j)) {
      j += m;
      continue;
    }
    if (m == k && inner && cv->rational && cv->weights && !same_homogeneous_pole(cv, j - 1, j))
      match_tail_weights(cv, j, n);
    if (m == k && inner && same_homogeneous_pole(cv, j - 1, j)) {
      // Knot j and pole j go; the knots and poles after them move down one.
      std::memmove(cv->knots + j, cv->knots + j + 1, sizeof(double) * static_cast<size_t>(n + k - j - 1));
      std::memmove(cv->poles + 3 * j, cv->poles + 3 * (j + 1), sizeof(double) * 3 * static_cast<size_t>(n - j - 1));
      if (cv->rational && cv->weights)
        std::memmove(cv->weights + j, cv->weights + j + 1, sizeof(double) * static_cast<size_t>(n - j - 1));
      --n;
      --m;
    }
    j += m;
  }
  cv->num_poles = n;
  cv->num_knots = n + k;
}

bool assign_grow(TRVbsp_curve *cv, const TRVbsp_curve *src, BSrc *rc) {
  if (!ensure_room(cv, src->num_poles, src->order, src->rational, rc)) return false;
  return copy_keep(src, cv, rc);
}

namespace {

// Whether the split would take cut s to a knot (an end of the curve, or the
// first interior knot within the knot tolerance t of s) whose point lies
// farther than dist_tol from the point at s.
bool cut_snaps_far(const TRVbsp_curve *cv, double s, double t, BSrc *rc) {
  const double t0 = cv->knots[cv->order - 1], tn = cv->knots[cv->num_poles];
  double to = s;
  if (std::fabs(s - t0) < t) {
    to = t0;
  } else if (std::fabs(s - tn) < t) {
    to = tn;
  } else {
    for (TRVlong i = cv->order; i < cv->num_poles; ++i)
      if (std::fabs(s - cv->knots[i]) < t) {
        to = cv->knots[i];
        break;
      }
  }
  if (to == s) return false;
  double p[3], q[3];
  if (!eval0(cv, s, p, rc) || !eval0(cv, to, q, rc)) return false;
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) > BSparameters[BSTOLDIST];
}

}  // namespace

bool part_of(TRVbsp_curve *cv, double s0, double s1, OwnedCurve *out, BSrc *rc) {
  // The split takes a cut within the knot tolerance of a knot to that knot.
  // On a piece of almost no parameter length (the rounded corner of an
  // offset polyline) the knot's point can lie far from the cut's: such a
  // part is cut exactly at its parameters.
  double t = 0.0;
  if (!knot_tol(cv, &t, rc)) return false;
  if (std::fabs(s1 - s0) >= t) {
    const double a = std::min(s0, s1), b = std::max(s0, s1);
    const bool far0 = cut_snaps_far(cv, a, t, rc);
    if (*rc != 0) return false;
    const bool far1 = !far0 && cut_snaps_far(cv, b, t, rc);
    if (*rc != 0) return false;
    if ((far0 || far1) && exact_part(cv, a, b, out, rc)) {
      // The planarity flag as the split sets it.
      if (out->cv->num_poles == 2) {
        out->cv->planar = 0;
        return true;
      }
      return curves::planar_flag(out->cv, &out->cv->planar, rc);
    }
    *rc = 0;
  }
  if (!out->alloc(cv->order, cv->num_poles, cv->rational, rc)) return false;
  const TRVboolean tst = 1;
  return BSactivsplt(rc, cv, &s0, &s1, out->cv, &tst) != 0;
}

bool exact_part(const TRVbsp_curve *cv, double s0, double s1, OwnedCurve *out, BSrc *rc) {
  const int k = cv->order, p = k - 1;
  const bool rat = cv->rational && cv->weights;
  std::vector<double> U(cv->knots, cv->knots + cv->num_poles + k);
  std::vector<std::array<double, 4>> P(cv->num_poles);
  for (TRVlong i = 0; i < cv->num_poles; ++i)
    P[i] = {cv->poles[3 * i], cv->poles[3 * i + 1], cv->poles[3 * i + 2], rat ? cv->weights[i] : 1.0};
  const double lo = lo_knot(cv), hi = hi_knot(cv);
  auto insert = [&](double x) {
    const int have = static_cast<int>(std::count(U.begin(), U.end(), x));
    for (int r = have; r < p; ++r) {
      const int n = static_cast<int>(P.size());
      const int sp = static_cast<int>(std::upper_bound(U.begin(), U.end(), x) - U.begin()) - 1;
      std::vector<std::array<double, 4>> Q(n + 1);
      for (int i = 0; i <= sp - p; ++i) Q[i] = P[i];
      for (int i = sp - p + 1; i <= sp; ++i) {
        const double a = (x - U[i]) / (U[i + p] - U[i]);
        for (int c = 0; c < 4; ++c) Q[i][c] = a * P[i][c] + (1.0 - a) * P[i - 1][c];
      }
      for (int i = sp + 1; i <= n; ++i) Q[i] = P[i - 1];
      U.insert(U.begin() + sp + 1, x);
      P.swap(Q);
    }
  };
  // The pole the curve passes through at an inserted run is the one before
  // the run's first knot.
  auto pole_at = [&](double x) {
    return static_cast<int>(std::lower_bound(U.begin() + k, U.end(), x) - U.begin()) - 1;
  };
  if (s0 > lo) insert(s0);
  if (s1 < hi) insert(s1);
  const int i0 = s0 > lo ? pole_at(s0) : 0;
  const int i1 = s1 < hi ? pole_at(s1) : static_cast<int>(P.size()) - 1;
  const int m = i1 - i0 + 1;
  if (m < k) {
    *rc = BSINARG;
    return false;
  }
  if (!out->alloc(cv->order, m, cv->rational, rc)) return false;
  TRVbsp_curve *o = out->cv;
  for (int i = 0; i < m; ++i) {
    for (int c = 0; c < 3; ++c) o->poles[3 * i + c] = P[i0 + i][c];
    if (o->rational) o->weights[i] = P[i0 + i][3];
  }
  int q = 0;
  for (int j = 0; j < k; ++j) o->knots[q++] = s0;
  for (int j = i0 + 1 + p; j <= i1; ++j) o->knots[q++] = U[j];
  for (int j = 0; j < k; ++j) o->knots[q++] = s1;
  o->non_uniform = 1;
  return true;
}

bool point_curve(const double *pt, TRVshort order, TRVboolean rational, OwnedCurve *out,
                 BSrc *rc) {
  if (!out->alloc(order, order, rational, rc)) return false;
  BSptcvgen(pt, order, rational, out->cv, rc);
  return *rc == 0;
}

bool intersect(TRVbsp_curve *cv0, TRVbsp_curve *cv1, bool rem_dup, Hits *h, BSrc *rc) {
  TRVboolean pt_alloc = 0, ov_alloc = 0;
  TRVpoint *xpts = nullptr, *xends = nullptr;
  double *xp0 = nullptr, *xp1 = nullptr, *xo0 = nullptr, *xo1 = nullptr;
  int n = 0, nover = 0;
  splinekit::cvcvint_runs(cv0, cv1, rem_dup ? 1 : 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          &n, &nover, &pt_alloc, &ov_alloc, &xpts, &xp0, &xp1, &xends, &xo0, &xo1, false, rc);
  const bool ok = *rc == 0;
  if (ok) {
    h->n_int = n;
    h->nover = nover;
    h->pts.resize(3 * static_cast<size_t>(n));
    h->par0.assign(xp0, xp0 + n);
    h->par1.assign(xp1, xp1 + n);
    for (int i = 0; i < n; ++i) {
      h->pts[3 * i] = xpts[i][0];
      h->pts[3 * i + 1] = xpts[i][1];
      h->pts[3 * i + 2] = xpts[i][2];
    }
    h->ends.resize(6 * static_cast<size_t>(nover));
    for (int i = 0; i < 2 * nover; ++i) {
      h->ends[3 * i] = xends[i][0];
      h->ends[3 * i + 1] = xends[i][1];
      h->ends[3 * i + 2] = xends[i][2];
    }
    h->over0.assign(xo0, xo0 + 2 * nover);
    h->over1.assign(xo1, xo1 + 2 * nover);
  }
  for (void *p : {static_cast<void *>(xpts), static_cast<void *>(xp0), static_cast<void *>(xp1),
                  static_cast<void *>(xends), static_cast<void *>(xo0), static_cast<void *>(xo1)})
    if (p) BSdbgfree(p);
  return ok;
}

bool exact_crossing(const TRVbsp_curve *cv1, const TRVbsp_curve *cv2, const double *box, double *r, double *s,
                    double *pt, bool *found, BSrc *rc) {
  *found = false;
  double u = *r, v = *s, x[3];
  const double gap_sq = polish_crossing(cv1, cv2, &u, &v, x, rc);
  if (*rc != 0) return false;
  const double gap = crossing_gap(std::max({std::fabs(x[0]), std::fabs(x[1]), std::fabs(x[2])}));
  if (!(gap_sq <= gap * gap) || u < box[0] || u > box[1] || v < box[2] || v > box[3]) return true;
  double p1[3], t1[3], p2[3], t2[3];
  if (!eval1(cv1, u, p1, t1, rc) || !eval1(cv2, v, p2, t2, rc)) return false;
  const double sine =
      std::fabs(t1[0] * t2[1] - t1[1] * t2[0]) / (std::hypot(t1[0], t1[1]) * std::hypot(t2[0], t2[1]));
  if (!(sine * dist_tol() > gap)) return true;
  *r = u;
  *s = v;
  if (pt) copy3(x, pt);
  *found = true;
  return true;
}

bool crossing_in_overlap(const TRVbsp_curve *cv1, const TRVbsp_curve *cv2, const Hits &h, double *r, double *s,
                         double *pt, BSrc *rc) {
  if (h.nover < 1) return true;
  const double box[4] = {std::min(h.over0[0], h.over0[1]), std::max(h.over0[0], h.over0[1]),
                         std::min(h.over1[0], h.over1[1]), std::max(h.over1[0], h.over1[1])};
  double u = 0.5 * (box[0] + box[1]), v = 0.5 * (box[2] + box[3]);
  bool found = false;
  if (!exact_crossing(cv1, cv2, box, &u, &v, pt, &found, rc)) return false;
  if (found) *r = u, *s = v;
  return true;
}

bool flat_last_crossing(TRVbsp_curve *a, TRVbsp_curve *b, double *r, double *s, bool *found, BSrc *rc) {
  *found = false;
  FlatZ fa(a), fb(b);
  if (!fa.flatten() || !fb.flatten()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  Hits h;
  if (!intersect(a, b, true, &h, rc)) return false;
  *found = last_crossing(h, r, s);
  return h.n_int > 0 || !*found || crossing_in_overlap(a, b, h, r, s, nullptr, rc);
}

bool keep_crossing_cut(TRVbsp_curve *curve, double s, bool ascending, double *t, BSrc *rc) {
  const int k = curve->order;
  const double *U = curve->knots;
  const double dist_tol = BSparameters[BSTOLDIST];
  TRVlong i = k - 1;
  if (ascending) i = std::max<TRVlong>(i, std::lower_bound(U, U + curve->num_poles + 1, s - *t) - U);
  for (; i <= curve->num_poles; ++i) {
    const double gap = std::fabs(U[i] - s);
    if (ascending && U[i] - s >= *t) break;
    if (!(gap > 0.0) || gap >= *t) continue;
    double p[3], q[3];
    if (!eval0(curve, s, p, rc) || !eval0(curve, U[i], q, rc)) return false;
    if (dist3(p, q) > dist_tol) *t = 0.5 * gap;
  }
  return true;
}

// Self-intersections of cv as BScv_slfint finds them. Its span searches
// work on knots moved to each span's start where a span's parameter range is
// short beside its knot values, so corner pieces given a few knot
// tolerances of parameter are searched as finely as any other.
bool self_intersect(TRVbsp_curve *cv, SelfHits *h, BSrc *rc) {
  double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr, *f = nullptr;
  int n = 0, nover = 0;
  BScv_slfint(rc, cv, &n, &a, &b, &nover, &c, &d, &e, &f);
  const bool ok = *rc == 0;
  if (ok) {
    h->n_int = n;
    h->nover = nover;
    h->a.assign(a, a + n);
    h->b.assign(b, b + n);
    h->c.assign(c, c + nover);
    h->d.assign(d, d + nover);
    h->e.assign(e, e + nover);
    h->f.assign(f, f + nover);
  }
  for (double *p : {a, b, c, d, e, f})
    if (p) BSdbgfree(p);
  return ok;
}

void snap_pole_runs(TRVbsp_curve *cv) {
  // A few rounding steps of the insertion (the run's pole times a share
  // and its complement, summed) and of the division by the weight.
  constexpr double kUlps = 8.0;
  const TRVlong n = cv->num_poles;
  double run[3], q[3];
  if (n < 2) return;
  cart_pole(cv, 0, run);
  for (TRVlong i = 1; i < n; ++i) {
    cart_pole(cv, i, q);
    const double mag = std::max(std::max(std::fabs(run[0]), std::fabs(run[1])),
                                std::max(std::fabs(q[0]), std::fabs(q[1])));
    const double slack = kUlps * DBL_EPSILON * mag;
    if (!(std::fabs(q[0] - run[0]) <= slack && std::fabs(q[1] - run[1]) <= slack)) {
      copy3(q, run);
      continue;
    }
    const double w = cv->rational ? cv->weights[i] : 1.0;
    for (int c = 0; c < 2; ++c) {
      if (q[c] == run[c]) continue;
      // The homogeneous coordinate nearest run[c] * w that divides back to
      // run[c] (one of the neighbours of the rounded product does).
      double h = run[c] * w;
      for (int step = 0; step < 4 && h / w != run[c]; ++step)
        h = std::nextafter(h, h / w < run[c] ? (w > 0.0 ? HUGE_VAL : -HUGE_VAL) : (w > 0.0 ? -HUGE_VAL : HUGE_VAL));
      cv->poles[3 * i + c] = h;
    }
  }
}

bool leg_perp(const TRVbsp_curve *cv, TRVlong from, TRVlong to, const double *normal, double *out) {
  double a[3], b[3], v[3];
  cart_pole(cv, from, a);
  cart_pole(cv, to, b);
  if (same_pole_xy(a, b)) return false;
  sub3(b, a, v);
  return unit_perp(v, normal, out);
}

bool end_leg(const TRVbsp_curve *cv, bool at_end, double *dir) {
  const TRVlong n = cv->num_poles, e = at_end ? n - 1 : 0, step = at_end ? -1 : 1;
  double pe[3], pk[3];
  cart_pole(cv, e, pe);
  for (TRVlong k = e + step; k >= 0 && k < n; k += step) {
    cart_pole(cv, k, pk);
    if (same_pole_xy(pe, pk)) continue;
    if (at_end)
      sub3(pe, pk, dir);
    else
      sub3(pk, pe, dir);
    dir[2] = 0.0;
    return true;
  }
  return false;
}

bool end_eval1(const TRVbsp_curve *cv, bool at_end, double *pt, double *der, BSrc *rc) {
  if (!eval1(cv, at_end ? hi_knot(cv) : lo_knot(cv), pt, der, rc)) return false;
  if (cv->num_poles < 2) return true;
  double pe[3], pk[3];
  cart_pole(cv, at_end ? cv->num_poles - 1 : 0, pe);
  cart_pole(cv, at_end ? cv->num_poles - 2 : 1, pk);
  if (!same_pole_xy(pe, pk)) return true;
  double dir[3];
  if (end_leg(cv, at_end, dir)) copy3(dir, der);
  return true;
}

}  // namespace splinekit::off
