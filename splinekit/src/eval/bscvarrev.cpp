// Curve evaluation at ascending arrays of parameters in one forward sweep
// over the knot vector, and the curve points at the node values.
#include <cfloat>
#include <cmath>

#include "bs_eval.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

constexpr int kMaxValueOrder = 100;

bool curve_usable(const TRVbsp_curve *curve) {
  return curve && curve->poles && curve->knots && (!curve->rational || curve->weights);
}

// The running span of a sweep. It only moves forward and only ever rests on a
// non-empty span of the range, so no evaluation divides by an empty interval.
class SpanSweep {
 public:
  // Returns false when the range holds no non-empty span.
  bool init(const TRVbsp_curve *curve) {
    knots_ = curve->knots;
    const int p = curve->order - 1, n = curve->num_poles;
    first_ = -1;
    for (int s = p; s <= n - 1; ++s)
      if (knots_[s] < knots_[s + 1]) {
        first_ = s;
        break;
      }
    if (first_ < 0) return false;
    for (int s = n - 1; s >= p; --s)
      if (knots_[s] < knots_[s + 1]) {
        last_ = s;
        break;
      }
    s_ = first_;
    return true;
  }
  // Left-continuous: an interior knot belongs to the span on its left.
  int left(double par) {
    while (s_ < last_ && knots_[s_ + 1] < par) ++s_;
    return s_;
  }
  bool is_last(int s) const { return s >= last_; }
  // Right-continuous (first parameter of some sweeps).
  int right(double par) {
    if (knots_[last_ + 1] <= par) {
      s_ = last_;
    } else {
      while (s_ < last_ && knots_[s_ + 1] <= par) ++s_;
    }
    return s_;
  }

 private:
  const double *knots_ = nullptr;
  int first_ = 0, last_ = 0, s_ = 0;
};

// Basis values on a non-empty span (every interval of the recurrence contains
// the span, so none is empty).
inline void basis_values(int k, const double *knots, int j, double par, double *b) {
  double a[kMaxValueOrder];
  b[0] = 1.0;
  for (int r = 1; r < k; ++r) {
    a[r] = (par - knots[j]) / (knots[j + r] - knots[j]);
    b[r] = b[r - 1] * a[r];
    for (int s = 1; s < r; ++s) {
      const int m = r - s, i = j - s;
      a[m] = (par - knots[i]) / (knots[i + r] - knots[i]);
      b[m] = b[m - 1] * a[m] + (1.0 - a[m + 1]) * b[m];
    }
    b[0] = (1.0 - a[1]) * b[0];
  }
}

// Homogeneous sum at one parameter: out = sum b P, w = sum b weight (1 when
// the curve is not rational).
inline void homogeneous_point(const TRVbsp_curve *curve, int s, double par, double out[3],
                              double *w) {
  const int k = curve->order;
  double b[kMaxValueOrder];
  basis_values(k, curve->knots, s, par, b);
  const int first = s - k + 1;
  const double *P = curve->poles + 3 * first;
  double x = 0, y = 0, z = 0, ws = 0;
  for (int m = 0; m < k; ++m, P += 3) {
    x += b[m] * P[0];
    y += b[m] * P[1];
    z += b[m] * P[2];
  }
  if (curve->rational) {
    const double *W = curve->weights + first;
    for (int m = 0; m < k; ++m) ws += b[m] * W[m];
  } else {
    ws = 1.0;
  }
  out[0] = x;
  out[1] = y;
  out[2] = z;
  *w = ws;
}

// Orders up to which a span with several parameters is converted to its
// Bezier form once and evaluated there.
constexpr int kMaxBezierOrder = 16;
// Parameters a span must receive before the conversion pays for itself.
constexpr int kBezierMinPoints = 3;

// One span in Bezier form: the control points (C = 4 homogeneous columns for
// a rational curve, 3 otherwise) multiplied by their binomial coefficients,
// evaluated in O(order) per parameter. The conversion inserts the span's two
// end knots until they are full (the de Boor scheme at each end, convex
// combinations only), and the evaluation sums the Bernstein form by Horner's
// rule in t / (1 - t) or (1 - t) / t, whichever is at most 1; both are as
// stable as the de Casteljau scheme.
template <int C>
class SpanBezier {
 public:
  void prepare(const TRVbsp_curve *curve, int span) {
    const int p = curve->order - 1;
    const double *U = curve->knots;
    const double *P = curve->poles + 3 * (span - p);
    const double *W = C == 4 ? curve->weights + (span - p) : nullptr;  // weights only when rational
    p_ = p;
    double d[kMaxBezierOrder][C], r[kMaxBezierOrder][C];
    for (int i = 0; i <= p; ++i) {
      d[i][0] = P[3 * i];
      d[i][1] = P[3 * i + 1];
      d[i][2] = P[3 * i + 2];
      if constexpr (C == 4) d[i][3] = W[i];
    }
    const double a = U[span], b = U[span + 1];
    // T[t] = U[span - p + 1 + t]: the 2p knots the span's poles depend on.
    const double *T = U + span - p + 1;
    // The left end knot made full: the last point of each level of the de
    // Boor scheme at a.
    for (int c = 0; c < C; ++c) r[0][c] = d[p][c];
    for (int lev = 1; lev <= p; ++lev) {
      for (int i = p; i >= lev; --i) {
        const double lo = T[i - 1];
        const double al = (a - lo) / (T[p + i - lev] - lo);
        for (int c = 0; c < C; ++c) d[i][c] = d[i - 1][c] + al * (d[i][c] - d[i - 1][c]);
      }
      for (int c = 0; c < C; ++c) r[lev][c] = d[p][c];
    }
    // Then the right one: with the left knots all at a, the de Boor scheme
    // at b leaves the Bezier points on the diagonal of its table.
    for (int i = 0; i <= p; ++i)
      for (int c = 0; c < C; ++c) d[i][c] = r[p - i][c];
    double ratio[kMaxBezierOrder];  // depends on i - lev only
    for (int g = 0; g < p; ++g) ratio[g] = (b - a) / (T[p + g] - a);
    for (int lev = 1; lev <= p; ++lev) {
      for (int i = p; i >= lev; --i) {
        const double al = ratio[i - lev];
        for (int c = 0; c < C; ++c) d[i][c] = d[i - 1][c] + al * (d[i][c] - d[i - 1][c]);
      }
    }
    double binom = 1.0;
    for (int i = 0; i <= p; ++i) {
      for (int c = 0; c < C; ++c) coef_[i][c] = d[i][c] * binom;
      binom = binom * (p - i) / (i + 1);
    }
    a_ = a;
    inv_len_ = 1.0 / (b - a);
  }

  // Homogeneous point at par: out[0..2] and the weight out[3] (1 when the
  // curve is not rational).
  void eval(double par, double out[4]) const {
    const int p = p_;
    const double t = (par - a_) * inv_len_, s = 1.0 - t;
    // Four named accumulators keep the sums in registers.
    double h0, h1, h2, h3 = 1.0, scale = 1.0;
    if (t <= 0.5) {
      const double q = t / s;
      const double *c = coef_[p];
      h0 = c[0];
      h1 = c[1];
      h2 = c[2];
      if constexpr (C == 4) h3 = c[3];
      for (int i = p - 1; i >= 0; --i) {
        c = coef_[i];
        h0 = h0 * q + c[0];
        h1 = h1 * q + c[1];
        h2 = h2 * q + c[2];
        if constexpr (C == 4) h3 = h3 * q + c[3];
        scale *= s;
      }
    } else {
      const double q = s / t;
      const double *c = coef_[0];
      h0 = c[0];
      h1 = c[1];
      h2 = c[2];
      if constexpr (C == 4) h3 = c[3];
      for (int i = 1; i <= p; ++i) {
        c = coef_[i];
        h0 = h0 * q + c[0];
        h1 = h1 * q + c[1];
        h2 = h2 * q + c[2];
        if constexpr (C == 4) h3 = h3 * q + c[3];
        scale *= t;
      }
    }
    out[0] = h0 * scale;
    out[1] = h1 * scale;
    out[2] = h2 * scale;
    out[3] = C == 4 ? h3 * scale : 1.0;
  }

 private:
  double coef_[kMaxBezierOrder][C] = {};
  double a_ = 0.0, inv_len_ = 1.0;
  int p_ = 0;
};

// Homogeneous points (x, y, z, w) of an ascending parameter sweep through
// emit(m, point). A span that receives several parameters is converted to
// its Bezier form; a span with fewer is evaluated from its basis.
template <int C, class Emit>
void sweep_columns(const TRVbsp_curve *curve, SpanSweep &sweep, const double *pars,
                   int num_pars, Emit emit) {
  const int k = curve->order;
  const bool bezier_ok = k >= 2 && k <= kMaxBezierOrder;
  SpanBezier<C> bez;
  int bez_span = -1;  // the span in Bezier form
  for (int m = 0; m < num_pars; ++m) {
    const int s = sweep.left(pars[m]);
    double pt[4];
    if (bezier_ok && s != bez_span) {
      // Count the parameters that stay in this span.
      const double end = curve->knots[s + 1];
      const bool last = sweep.is_last(s);
      int count = 1;
      while (count < kBezierMinPoints && m + count < num_pars &&
             (last || pars[m + count] <= end))
        ++count;
      if (count >= kBezierMinPoints) {
        bez.prepare(curve, s);
        bez_span = s;
      }
    }
    // Outside the range (first or last span extrapolated) the basis is used.
    if (bezier_ok && s == bez_span && pars[m] >= curve->knots[s] && pars[m] <= curve->knots[s + 1]) {
      bez.eval(pars[m], pt);
    } else {
      homogeneous_point(curve, s, pars[m], pt, &pt[3]);
    }
    emit(m, pt);
  }
}

template <class Emit>
void sweep_homogeneous(const TRVbsp_curve *curve, SpanSweep &sweep, const double *pars,
                       int num_pars, Emit emit) {
  if (curve->rational)
    sweep_columns<4>(curve, sweep, pars, num_pars, emit);
  else
    sweep_columns<3>(curve, sweep, pars, num_pars, emit);
}

// Shared checks of the point sweeps; false after storing the code.
bool check_point_sweep(RcScope &status, const TRVbsp_curve *curve, SpanSweep &sweep) {
  if (!curve_usable(curve)) {
    status.fail(BSNULL);
    return false;
  }
  if (curve->order < 1 || curve->order > kMaxValueOrder) {
    status.fail(BSOUTOFDESN);
    return false;
  }
  if (curve->num_poles < curve->order) {
    status.fail(BSINARG);
    return false;
  }
  if (!sweep.init(curve)) {
    // Every span of the range is empty: nothing can be evaluated.
    status.fail(BSZERODIV);
    return false;
  }
  return true;
}

void null_weights(TRVbsp_curve *curve) {
  if (!curve->rational) curve->weights = nullptr;
}

using splinekit::norm3;

}  // namespace

extern "C" {

void BScvarrev0(BSrc *rc, const TRVbsp_curve *curve, const double *pars, int num_pars,
                double *points) {
  RcScope status(rc, "BScvarrev0");
  if (num_pars <= 0) return;
  SpanSweep sweep;
  if (!check_point_sweep(status, curve, sweep)) return;
  const bool rational = curve->rational != 0;
  sweep_homogeneous(curve, sweep, pars, num_pars, [&](int m, const double pt[4]) {
    double *out = points + 3 * m;
    if (rational) {
      out[0] = pt[0] / pt[3];
      out[1] = pt[1] / pt[3];
      out[2] = pt[2] / pt[3];
    } else {
      out[0] = pt[0];
      out[1] = pt[1];
      out[2] = pt[2];
    }
  });
}

void BScvarrev0w(const TRVbsp_curve *curve, int num_pars, const double *pars,
                 double *wts_pts, BSrc *rc) {
  RcScope status(rc, "BScvarrev0w");
  if (num_pars <= 0) return;
  SpanSweep sweep;
  if (!check_point_sweep(status, curve, sweep)) return;
  sweep_homogeneous(curve, sweep, pars, num_pars, [&](int m, const double pt[4]) {
    double *out = wts_pts + 4 * m;
    for (int c = 0; c < 4; ++c) out[c] = pt[c];
  });
}

void BScvarreval(BSrc *rc, TRVbsp_curve *curve, const double *pars, int num_pars,
                 int num_derv, double *points) {
  RcScope status(rc, "BScvarreval");
  if (num_pars <= 0) return;
  if (!curve_usable(curve)) {
    status.fail(BSNULL);
    return;
  }
  null_weights(curve);
  if (num_derv < 0 || num_derv > 2) {
    status.fail(BSINARG);
    return;
  }
  if (curve->order < 1 || curve->num_poles < curve->order) {
    status.fail(BSINARG);
    return;
  }
  SpanSweep sweep;
  if (!sweep.init(curve)) {
    status.fail(BSZERODIV);
    return;
  }
  const int k = curve->order;
  const double *weights = curve->rational ? curve->weights : nullptr;
  const int stride = 3 * (num_derv + 1);
  for (int m = 0; m < num_pars; ++m) {
    const double par = pars[m];
    const int s = (num_derv == 0 || m > 0) ? sweep.left(par) : sweep.right(par);
    double *out = points + stride * m;
    auto *rows = reinterpret_cast<double(*)[3]>(out);
    if (num_derv == 0)
      BScveval0(status.ptr(), k, curve->poles, weights, curve->knots, s, par, out);
    else if (num_derv == 1)
      BScveval1(status.ptr(), k, curve->poles, weights, curve->knots, s, par, rows);
    else
      BScveval2(status.ptr(), k, curve->poles, weights, curve->knots, s, par, rows);
    if (status.failed()) return;
  }
}

void BScvarrevc(TRVbsp_curve *curve, int numpars, const double *pars, double max_disp,
                double *kurv, double *rad, double (*points)[2][3], BSrc *rc) {
  RcScope status(rc, "BScvarrevc");
  if (!curve_usable(curve)) {
    status.fail(BSNULL);
    return;
  }
  null_weights(curve);
  if (numpars <= 0) return;
  ScratchArray<double, 100> len(numpars);
  ScratchArray<double, 300> dir(3 * static_cast<std::int64_t>(numpars));
  if (!len.ok() || !dir.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  if (curve->order == 2) {
    status.fail(BSINARG);
    return;
  }
  if (curve->order < 3 || curve->num_poles < curve->order) {
    status.fail(BSINARG);
    return;
  }
  SpanSweep sweep;
  if (!sweep.init(curve)) {
    status.fail(BSZERODIV);
    return;
  }
  const double eps = BSparameters[BSTOLCLOSETOZERO];
  const double *weights = curve->rational ? curve->weights : nullptr;
  double max_rad = -1.0;
  for (int m = 0; m < numpars; ++m) {
    const double par = pars[m];
    const int s = m > 0 ? sweep.left(par) : sweep.right(par);
    double c[3][3];
    BScveval2(status.ptr(), curve->order, curve->poles, weights, curve->knots, s, par, c);
    if (status.failed()) return;
    for (int i = 0; i < 3; ++i) points[m][0][i] = c[0][i];
    const double l1 = norm3(c[1]), l2 = norm3(c[2]);
    if (l2 < eps) {
      kurv[m] = 0.0;
      rad[m] = -1.0;
    } else if (l1 < eps) {
      kurv[m] = -1.0;
      rad[m] = -1.0;
    } else {
      double N[3], V[3];
      BSrc own = 0;
      BScrossp(&own, c[1], c[2], N);
      kurv[m] = norm3(N) / (l1 * l1 * l1);
      rad[m] = kurv[m] > eps ? 1.0 / kurv[m] : -1.0;
      BScrossp(&own, N, c[1], V);
      for (int i = 0; i < 3; ++i) dir[3 * m + i] = V[i];
      len[m] = norm3(V);
    }
    if (rad[m] > max_rad) max_rad = rad[m];
  }
  if (max_rad == -1.0) return;
  const double f = max_rad < max_disp ? 1.0 : max_disp / max_rad;
  for (int m = 0; m < numpars; ++m) {
    if (rad[m] == -1.0) continue;
    const double scale = rad[m] * f / len[m];
    for (int i = 0; i < 3; ++i) points[m][1][i] = points[m][0][i] + dir[3 * m + i] * scale;
  }
}

void BScvarrevt(TRVbsp_curve *curve, const double *pars, int num_pars, double display,
                double (*result)[2][3], BSrc *rc) {
  RcScope status(rc, "BScvarrevt");
  if (!curve_usable(curve)) {
    status.fail(BSNULL);
    return;
  }
  null_weights(curve);
  if (num_pars <= 0) return;
  if (curve->order < 1 || curve->num_poles < curve->order) {
    status.fail(BSINARG);
    return;
  }
  SpanSweep sweep;
  if (!sweep.init(curve)) {
    status.fail(BSZERODIV);
    return;
  }
  const double *weights = curve->rational ? curve->weights : nullptr;
  for (int m = 0; m < num_pars; ++m) {
    const double par = pars[m];
    const int s = m > 0 ? sweep.left(par) : sweep.right(par);
    BScveval1(status.ptr(), curve->order, curve->poles, weights, curve->knots, s, par,
              result[m]);
    if (status.failed()) return;
    double T[3] = {result[m][1][0], result[m][1][1], result[m][1][2]};
    const double l = norm3(T);
    if (l > DBL_EPSILON)
      for (double &v : T) v /= l;
    for (int i = 0; i < 3; ++i) result[m][1][i] = result[m][0][i] + T[i] * display;
  }
}

void BScvnodpts(const TRVbsp_curve *curve, int num_insert, int *num_pts, double *node_vals,
                double *node_pts, BSrc *rc) {
  RcScope status(rc, "BScvnodpts");
  if (!curve_usable(curve)) {
    status.fail(BSNULL);
    return;
  }
  BSnodvalrg(curve->order, curve->periodic, curve->num_knots, curve->knots, num_insert, 0.0,
             0, nullptr, num_pts, node_vals, status.ptr());
  if (status.failed()) return;
  BScvarrev0(status.ptr(), curve, node_vals, *num_pts, node_pts);
}

}  // extern "C"
