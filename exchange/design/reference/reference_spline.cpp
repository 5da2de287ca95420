// B-spline curves of design files: the curve an element stands for and its
// chord-height tessellation through the B-spline library.
#include "exchange/design/reference/reference_spline.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/sys/fail_inject.h"
#include "splinekit/include/bs_analysis.h"
#include "splinekit/include/bs_eval.h"
#include "splinekit/include/bserror.h"
#include "splinekit/include/bsmemory.h"
#include "splinekit/include/bsparams.h"

namespace {

// Points per order that each non-empty knot span of a curve the
// tessellation refuses is sampled at.
constexpr int kEvenSamplesPerOrder = 8;
// The most points a curve is drawn with: kCurvePointsBase and
// kCurvePointsPerPole for each pole.
constexpr long long kCurvePointsBase = 4096;
constexpr long long kCurvePointsPerPole = 16;
// The finest chord height, relative to the largest coordinate of a curve's
// poles: some thousands of times what doubles resolve there.
constexpr double kCoordinateDigits = 1e-12;

DesignPoint operator+(const DesignPoint& a, const DesignPoint& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
DesignPoint operator-(const DesignPoint& a, const DesignPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DesignPoint operator*(double s, const DesignPoint& a) { return {s * a.x, s * a.y, s * a.z}; }
double length(const DesignPoint& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

void reserve_or_throw() {
  if (quandor::sys::fail::alloc_fails()) throw std::bad_alloc();
}

// ---- fit points ------------------------------------------------------------------------

// Solves the tridiagonal system a[i] x[i-1] + b[i] x[i] + c[i] x[i+1] = d[i]
// (a[0] and c[n-1] unused) in place: d becomes x. The systems here are
// diagonally dominant, so no pivoting is needed.
void solve_tridiagonal(const std::vector<double>& a, std::vector<double> b, const std::vector<double>& c,
                       std::vector<DesignPoint>& d) {
  const std::size_t n = d.size();
  for (std::size_t i = 1; i < n; ++i) {
    const double w = a[i] / b[i - 1];
    b[i] -= w * c[i - 1];
    d[i] = d[i] - w * d[i - 1];
  }
  d[n - 1] = (1.0 / b[n - 1]) * d[n - 1];
  for (std::size_t i = n - 1; i-- > 0;) d[i] = (1.0 / b[i]) * (d[i] - c[i] * d[i + 1]);
}

// The same with the corners: row 0 also has `top` x[n-1], row n-1 also
// `bottom` x[0] (n >= 3), by the Sherman-Morrison correction of the
// tridiagonal solution.
void solve_cyclic(const std::vector<double>& a, std::vector<double> b, const std::vector<double>& c, double top,
                  double bottom, std::vector<DesignPoint>& d) {
  const std::size_t n = d.size();
  const double gamma = -b[0];
  b[0] -= gamma;
  b[n - 1] -= bottom * top / gamma;
  solve_tridiagonal(a, b, c, d);
  std::vector<DesignPoint> u(n, DesignPoint{0.0, 0.0, 0.0});
  u[0] = {gamma, 0.0, 0.0};
  u[n - 1] = {bottom, 0.0, 0.0};
  solve_tridiagonal(a, b, c, u);
  const double z0 = u[0].x, zn = u[n - 1].x;
  const double denominator = 1.0 + z0 + top * zn / gamma;
  const DesignPoint fact = (1.0 / denominator) * (d[0] + (top / gamma) * d[n - 1]);
  for (std::size_t i = 0; i < n; ++i) d[i] = d[i] - u[i].x * fact;
}

// The cubic through the fit points (see the header), written span by span
// as Bezier pieces: poles Q0, Q0 + h D0 / 3, Q1 - h D1 / 3, Q1, ... and
// every inner knot three times, which is the same C2 curve.
int curve_through(const DesignSpline& s, DesignSplineCurve* curve) {
  // Points in order, each apart from the one before it (a repeated point
  // gives a chord of no length, which no parameter step can take).
  double polygon = 0.0;
  for (std::size_t i = 1; i < s.fit_points.size(); ++i) polygon += length(s.fit_points[i] - s.fit_points[i - 1]);
  if (!std::isfinite(polygon)) return kDesignCurveUnusable;
  const double apart = 1e-12 * polygon;
  reserve_or_throw();
  std::vector<DesignPoint> q;
  q.reserve(s.fit_points.size());
  for (const DesignPoint& p : s.fit_points)
    if (q.empty() || length(p - q.back()) > apart) q.push_back(p);
  bool periodic = s.closed;
  if (periodic && q.size() > 1 && length(q.back() - q.front()) <= apart) q.pop_back();
  if (q.size() < 3) periodic = false;
  if (q.size() < 2) return kDesignCurveUnusable;
  const std::size_t m = q.size();
  const std::size_t spans = periodic ? m : m - 1;
  // Chords (the closing one too when periodic) and their lengths.
  std::vector<DesignPoint> unit(spans);
  std::vector<double> h(spans);
  for (std::size_t i = 0; i < spans; ++i) {
    const DesignPoint chord = q[(i + 1) % m] - q[i];
    h[i] = length(chord);
    unit[i] = (1.0 / h[i]) * chord;
  }
  // First derivatives D at the points (with respect to the chord-length
  // parameter): h[i] D[i-1] + 2 (h[i-1] + h[i]) D[i] + h[i-1] D[i+1] =
  // 3 (h[i] u[i-1] + h[i-1] u[i]) inside, which makes the second
  // derivative continuous.
  std::vector<double> a(m, 0.0), b(m, 0.0), c(m, 0.0);
  std::vector<DesignPoint> d(m);
  for (std::size_t i = 0; i < m; ++i) {
    if (!periodic && (i == 0 || i == m - 1)) continue;
    const std::size_t before = (i + spans - 1) % spans;
    const std::size_t after = i % spans;
    a[i] = h[after];
    b[i] = 2.0 * (h[before] + h[after]);
    c[i] = h[before];
    d[i] = 3.0 * (h[after] * unit[before] + h[before] * unit[after]);
  }
  if (periodic) {
    // Row 0 reaches back to the last point, the last row on to point 0.
    solve_cyclic(a, b, c, a[0], c[m - 1], d);
  } else {
    const auto end = [&](std::size_t row, const DesignPoint& tangent, std::size_t chord, double& diagonal,
                         double& other) {
      const double t = length(tangent);
      if (t > 0.0 && std::isfinite(t)) {
        diagonal = 1.0;
        other = 0.0;
        d[row] = (1.0 / t) * tangent;
      } else {
        // A second derivative of zero: 2 D0 + D1 = 3 u0 (and mirrored).
        diagonal = 2.0;
        other = 1.0;
        d[row] = 3.0 * unit[chord];
      }
    };
    end(0, s.start_tangent, 0, b[0], c[0]);
    end(m - 1, s.end_tangent, m - 2, b[m - 1], a[m - 1]);
    solve_tridiagonal(a, b, c, d);
  }
  curve->order = 4;
  curve->weights.clear();
  curve->poles.clear();
  curve->knots.clear();
  reserve_or_throw();
  curve->poles.reserve(3 * spans + 1);
  curve->knots.reserve(3 * spans + 5);
  double u = 0.0;
  curve->poles.push_back(q[0]);
  curve->knots.assign(4, 0.0);
  for (std::size_t i = 0; i < spans; ++i) {
    const std::size_t next = (i + 1) % m;
    curve->poles.push_back(q[i] + (h[i] / 3.0) * d[i]);
    curve->poles.push_back(q[next] - (h[i] / 3.0) * d[next]);
    curve->poles.push_back(q[next]);
    u += h[i];
    for (int r = 0; r < (i + 1 < spans ? 3 : 4); ++r) curve->knots.push_back(u);
  }
  return kDesignCurveDone;
}

// ---- poles -----------------------------------------------------------------------------

bool non_decreasing(const std::vector<double>& v) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!std::isfinite(v[i]) || (i > 0 && v[i] < v[i - 1])) return false;
  return true;
}

int curve_of_poles(const DesignSpline& s, DesignSplineCurve* curve) {
  const std::size_t n = s.poles.size();
  if (n < 2) return kDesignCurveUnusable;
  // An order above the pole count: as high as the poles allow.
  const std::size_t k = static_cast<std::size_t>(std::clamp(s.order, 2, static_cast<int>(n)));
  bool rational = s.weights.size() == n;
  for (double w : s.weights) rational = rational && std::isfinite(w) && w > 0.0;
  reserve_or_throw();
  curve->order = static_cast<int>(k);
  curve->poles = s.poles;
  curve->weights.clear();
  if (rational) curve->weights = s.weights;
  curve->knots.clear();
  const std::vector<double>& given = s.knots;
  if (given.size() == n + k && non_decreasing(given) && given[n] > given[k - 1]) {
    curve->knots = given;
    return kDesignCurveDone;
  }
  if (s.closed) {
    // One period of knots t[0] = 0 < ... < t[n] = 1; the poles and knots
    // wrap round so that every one of the n spans has its k poles.
    std::vector<double> t(n + 1);
    const bool inner = given.size() + 1 == n && non_decreasing(given) && given.front() > 0.0 && given.back() < 1.0;
    for (std::size_t i = 0; i <= n; ++i) t[i] = i == n ? 1.0 : i == 0 ? 0.0 : inner ? given[i - 1] : double(i) / n;
    curve->knots.resize(n + 2 * k - 1);
    for (std::size_t i = 0; i <= n; ++i) curve->knots[k - 1 + i] = t[i];
    for (std::size_t j = 1; j < k; ++j) {
      curve->knots[k - 1 - j] = t[n - j] - 1.0;
      curve->knots[k - 1 + n + j] = t[j] + 1.0;
    }
    for (std::size_t j = 0; j + 1 < k; ++j) {
      curve->poles.push_back(s.poles[j % n]);
      if (rational) curve->weights.push_back(s.weights[j % n]);
    }
    return kDesignCurveDone;
  }
  const bool inner = given.size() + k == n && non_decreasing(given) &&
                     (given.empty() || (given.front() >= 0.0 && given.back() <= 1.0));
  curve->knots.assign(k, 0.0);
  for (std::size_t i = 1; i + k <= n; ++i) curve->knots.push_back(inner ? given[i - 1] : double(i) / (n - k + 1));
  curve->knots.insert(curve->knots.end(), k, 1.0);
  return kDesignCurveDone;
}

// ---- tessellation ----------------------------------------------------------------------

// The chord-height tolerance of the library for one call, put back after.
class ChordHeight {
 public:
  explicit ChordHeight(double tolerance) : saved_(BSparameters[BSTOLCHRDHT]) {
    BSrc rc = 0;
    BSchangepar(&rc, BSTOLCHRDHT, tolerance);
  }
  ~ChordHeight() {
    BSrc rc = 0;
    BSchangepar(&rc, BSTOLCHRDHT, saved_);
  }
  ChordHeight(const ChordHeight&) = delete;
  ChordHeight& operator=(const ChordHeight&) = delete;

 private:
  double saved_;
};

// The points the tessellation plans at the library's current chord height:
// the thinned node values and the points it inserts between them (its
// verification may add a few); -1 when the library cannot tell.
long long planned_points(TRVbsp_curve& cv, const double range[2]) {
  reserve_or_throw();
  std::vector<double> nodes(static_cast<std::size_t>(cv.num_poles) + 4);
  int count = 0;
  BSrc rc = 0;
  BScvndpchrg(&cv, 0, 1, 1, range, 0, 0.0, &count, nodes.data(), nullptr, &rc);
  if (rc != BSSUCCESS || count < 1) return -1;
  std::vector<int> inserted(static_cast<std::size_t>(count), 0);
  int most = 0;
  BSspnnumins(&cv, count, nodes.data(), inserted.data(), &most, &rc);
  if (rc != BSSUCCESS) return -1;
  long long total = count;
  for (int i = 0; i + 1 < count; ++i) total += std::max(inserted[static_cast<std::size_t>(i)], 0);
  return total;
}

// Points at evenly spaced parameters of every non-empty knot span (no
// more in all than a curve is drawn with).
int sample_evenly(const TRVbsp_curve& cv, std::vector<DesignPoint>* out) {
  const int k = cv.order;
  long long spans = 0;
  for (long j = k - 1; j < cv.num_poles; ++j) spans += cv.knots[j + 1] > cv.knots[j] ? 1 : 0;
  if (spans == 0) return kDesignCurveUnusable;
  const long long most = kCurvePointsBase + kCurvePointsPerPole * static_cast<long long>(cv.num_poles);
  const int per_span = static_cast<int>(std::clamp<long long>(most / spans, 1, kEvenSamplesPerOrder * k));
  reserve_or_throw();
  std::vector<double> pars;
  pars.reserve(static_cast<std::size_t>(spans * per_span + 1));
  for (long j = k - 1; j < cv.num_poles; ++j) {
    const double lo = cv.knots[j], hi = cv.knots[j + 1];
    if (!(hi > lo)) continue;
    for (int s = pars.empty() ? 0 : 1; s <= per_span; ++s) pars.push_back(lo + (hi - lo) * s / per_span);
  }
  std::vector<double> xyz(3 * pars.size());
  BSrc rc = 0;
  BScvarrev0(&rc, &cv, pars.data(), static_cast<int>(pars.size()), xyz.data());
  if (rc != BSSUCCESS) return rc == BSNOMEMORY || rc == BSNOSTKMEMORY ? kDesignCurveNoMemory : kDesignCurveUnusable;
  out->resize(pars.size());
  for (std::size_t i = 0; i < pars.size(); ++i) (*out)[i] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
  return kDesignCurveDone;
}

int tessellate(const DesignSplineCurve& c, std::vector<DesignPoint>* out) {
  const std::size_t n = c.poles.size();
  double low[3] = {c.poles[0].x, c.poles[0].y, c.poles[0].z}, high[3] = {low[0], low[1], low[2]};
  for (const DesignPoint& p : c.poles) {
    const double v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) low[i] = std::min(low[i], v[i]), high[i] = std::max(high[i], v[i]);
  }
  const double size = std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  const double magnitude = std::max({std::fabs(low[0]), std::fabs(low[1]), std::fabs(low[2]), std::fabs(high[0]),
                                     std::fabs(high[1]), std::fabs(high[2])});
  if (!std::isfinite(size) || !std::isfinite(magnitude)) return kDesignCurveUnusable;
  if (!(size > 0.0)) {
    out->assign(1, c.poles[0]);
    return kDesignCurveDone;
  }
  // The library takes homogeneous poles for a rational curve (weights so
  // large that they overflow the poles are left out).
  reserve_or_throw();
  std::vector<double> poles(3 * n), knots = c.knots, weights = c.weights;
  for (int pass = 0; pass < 2; ++pass) {
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = weights.empty() ? 1.0 : weights[i];
      poles[3 * i] = c.poles[i].x * w;
      poles[3 * i + 1] = c.poles[i].y * w;
      poles[3 * i + 2] = c.poles[i].z * w;
      finite = finite && std::isfinite(poles[3 * i]) && std::isfinite(poles[3 * i + 1]) && std::isfinite(poles[3 * i + 2]);
    }
    if (finite) break;
    weights.clear();
  }
  const bool rational = !weights.empty();
  TRVbsp_curve cv{};
  cv.order = static_cast<TRVshort>(c.order);
  cv.periodic = 0;
  cv.non_uniform = 1;
  cv.num_poles = static_cast<TRVlong>(n);
  cv.poles = poles.data();
  cv.num_knots = static_cast<TRVlong>(knots.size());
  cv.knots = knots.data();
  cv.rational = rational ? 1 : 0;
  cv.weights = rational ? weights.data() : nullptr;
  int num = 0;
  double* pts = nullptr;
  double* pars = nullptr;
  BSrc rc = 0;
  {
    // The default options of the library's tessellation (BSchtptstcv),
    // restricted to the curve's knot range: its node values run beyond the
    // range where the knot vector is not clamped.
    const double range[2] = {c.knots[static_cast<std::size_t>(c.order) - 1], c.knots[n]};
    // The chord height is never finer than the coordinates can tell apart
    // (a curve far from the origin for its size): the library would halve
    // its chords without end to meet it. A curve that would take more
    // points than its file could justify (many poles that each turn it
    // sharply) is drawn with a coarser one: the points go with one over
    // the root of the chord height, and the verification adds up to about
    // as many as were planned.
    double chord = std::max(kDesignCurveChordHeight * size, kCoordinateDigits * magnitude);
    const long long most = (kCurvePointsBase + kCurvePointsPerPole * static_cast<long long>(n)) / 2;
    for (int round = 0; round < 4; ++round) {
      const ChordHeight tolerance(chord);
      const long long planned = planned_points(cv, range);
      if (planned <= most) break;
      const double over = static_cast<double>(planned) / static_cast<double>(most);
      chord *= 1.21 * over * over;
    }
    const ChordHeight tolerance(chord);
    BSchtptstco(&cv, 0, 1, 1, range, 0, 0.0, &num, &pts, &pars, &rc);
  }
  // A chord-height shortfall where knots lie too close to bisect further
  // still gives the whole polyline.
  int st = kDesignCurveDone;
  if ((rc == BSSUCCESS || rc == BSCHTNOTMET) && pts && num > 0) {
    try {
      reserve_or_throw();
      out->resize(static_cast<std::size_t>(num));
      for (int i = 0; i < num; ++i) (*out)[static_cast<std::size_t>(i)] = {pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]};
    } catch (const std::bad_alloc&) {
      st = kDesignCurveNoMemory;
    }
  } else if (rc == BSNOMEMORY || rc == BSNOSTKMEMORY) {
    st = kDesignCurveNoMemory;
  } else {
    st = kDesignCurveUnusable;
  }
  if (pts) BSdbgfree(pts);
  if (pars) BSdbgfree(pars);
  // A curve the tessellation refuses (one of an order above 16, which the
  // library's derivative evaluators do not take) is still drawn, through
  // evenly spaced points of it.
  if (st == kDesignCurveUnusable) st = sample_evenly(cv, out);
  return st;
}

}  // namespace

int DesignSplineToCurve(const DesignSpline& spline, DesignSplineCurve* curve) {
  try {
    return spline.poles.empty() ? curve_through(spline, curve) : curve_of_poles(spline, curve);
  } catch (const std::bad_alloc&) {
    return kDesignCurveNoMemory;
  }
}

int DesignSplinePoints(const DesignSpline& spline, std::vector<DesignPoint>* points) {
  points->clear();
  try {
    DesignSplineCurve curve;
    const int st = DesignSplineToCurve(spline, &curve);
    if (st != kDesignCurveDone) return st;
    return tessellate(curve, points);
  } catch (const std::bad_alloc&) {
    points->clear();
    return kDesignCurveNoMemory;
  }
}
