// Shared pieces of the offset tests: the evaluation fixture, curve records
// built from Cartesian poles, owned results, and distances measured by dense
// sampling and a bracketed search written here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "tests/splinekit/eval/eval_fixture.h"
#include "tests/splinekit/offset/offset_record.h"

// A result record owned by the test.
struct OffResult {
  TRVbsp_curve *cv = nullptr;
  TRVbsp_curve **loops = nullptr;
  int num = 0;
  OffResult() = default;
  OffResult(const OffResult &) = delete;
  OffResult &operator=(const OffResult &) = delete;
  ~OffResult() { reset(); }
  void reset() {
    BSrc rc = 0;
    if (cv) BSfreecv(&rc, cv);
    for (int i = 0; i < num; ++i) BSfreecv(&rc, loops[i]);
    if (loops) BSdbgfree(loops);
    cv = nullptr;
    loops = nullptr;
    num = 0;
  }
  double start() const { return cv->knots[cv->order - 1]; }
  double end() const { return cv->knots[cv->num_poles]; }
};

inline std::array<double, 3> off_point(const TRVbsp_curve &cv, double u) {
  double ev[1][3];
  BSrc rc = 0;
  BScveval(&cv, u, 0, ev, &rc);
  return {ev[0][0], ev[0][1], ev[0][2]};
}

inline double off_range_lo(const TRVbsp_curve &cv) { return cv.knots[cv.order - 1]; }
inline double off_range_hi(const TRVbsp_curve &cv) { return cv.knots[cv.num_poles]; }

// Smallest value of f on [lo, hi] by golden sections (iterations steps): f
// is taken to have one minimum there.
template <class F>
double off_golden_min(F &&f, double lo, double hi, int iterations) {
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = f(x1), f2 = f(x2);
  for (int it = 0; it < iterations; ++it) {
    if (f1 < f2) {
      hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = f(x1);
    } else {
      lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = f(x2);
    }
  }
  return std::min(f1, f2);
}

// Distance in the xy-plane from p to the curve: dense samples, then a
// golden-section search around the best one.
inline double off_xy_dist(const TRVbsp_curve &cv, const std::array<double, 3> &p, int samples = 4000) {
  const double a = off_range_lo(cv), b = off_range_hi(cv);
  auto f = [&](double u) {
    const auto q = off_point(cv, u);
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  int best = 0;
  double bd = 1e300;
  for (int i = 0; i <= samples; ++i) {
    const double v = f(a + (b - a) * i / samples);
    if (v < bd) {
      bd = v;
      best = i;
    }
  }
  const double lo = a + (b - a) * std::max(0, best - 1) / samples;
  const double hi = a + (b - a) * std::min(samples, best + 1) / samples;
  return std::min(bd, off_golden_min(f, lo, hi, 100));
}

// Largest and smallest distance (in the plane) from samples of `off` to
// `base`, per_span samples on each span of off.
inline std::pair<double, double> off_dist_range(const TRVbsp_curve &off, const TRVbsp_curve &base,
                                                int per_span = 50) {
  double lo = 1e300, hi = 0.0;
  for (int s = off.order - 1; s < off.num_poles; ++s) {
    const double a = off.knots[s], b = off.knots[s + 1];
    if (!(b > a)) continue;
    for (int i = 0; i <= per_span; ++i) {
      const double dd = off_xy_dist(base, off_point(off, a + (b - a) * i / per_span), 400);
      lo = std::min(lo, dd);
      hi = std::max(hi, dd);
    }
  }
  return {lo, hi};
}

// Self-intersections (crossing pairs and overlaps) of cv found by the
// library's own search.
inline int off_self_crossings(TRVbsp_curve *cv) {
  BSrc rc = 0;
  int n_int = 0, nover = 0;
  double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr, *f = nullptr;
  BScv_slfint(&rc, cv, &n_int, &a, &b, &nover, &c, &d, &e, &f);
  for (double *p : {a, b, c, d, e, f})
    if (p) BSdbgfree(p);
  EXPECT_EQ(rc, 0);
  return n_int + nover;
}

// Dense points of a curve and the distance in the plane from a point to it,
// searched no further than to a value at or below `enough`: the nearest
// sample, then golden sections on the intervals on either side of it, then
// on every interval whose chord passes nearer the point than the best found
// (with room for the curve's bulge over the chord), so that a nearest point
// beside a corner of the curve is found as well as one inside a span.
struct DenseCurve {
  const TRVbsp_curve *cv;
  std::vector<double> us;
  std::vector<double> xy;  // x and y of each sample

  DenseCurve(const TRVbsp_curve &c, int per_span) : cv(&c) {
    for (TRVlong s = c.order - 1; s < c.num_poles; ++s) {
      const double a = c.knots[s], b = c.knots[s + 1];
      if (!(b > a)) continue;
      for (int i = us.empty() ? 0 : 1; i <= per_span; ++i) us.push_back(a + (b - a) * i / per_span);
    }
    for (double u : us) {
      const auto q = off_point(c, u);
      xy.insert(xy.end(), {q[0], q[1]});
    }
  }

  // Smallest distance to the curve between samples i and i + 1.
  double between(size_t i, const double *p) const {
    auto f = [&](double u) {
      const auto q = off_point(*cv, u);
      return std::hypot(q[0] - p[0], q[1] - p[1]);
    };
    return off_golden_min(f, us[i], us[i + 1], 40);
  }

  double dist(const std::array<double, 3> &point, double enough = 0.0) const {
    const double p[2] = {point[0], point[1]};
    const double *q = xy.data();
    const size_t n = us.size();
    size_t at = 0;
    double best_sq = HUGE_VAL;
    for (size_t i = 0; i < n; ++i) {
      const double dx = q[2 * i] - p[0], dy = q[2 * i + 1] - p[1], e = dx * dx + dy * dy;
      if (e < best_sq) best_sq = e, at = i;
    }
    double best = std::sqrt(best_sq);
    if (best <= enough) return best;
    if (at > 0) best = std::min(best, between(at - 1, p));
    if (at + 1 < n) best = std::min(best, between(at, p));
    if (best <= enough) return best;
    for (size_t i = 0; i + 1 < n; ++i) {
      const double ax = q[2 * i], ay = q[2 * i + 1], vx = q[2 * i + 2] - ax, vy = q[2 * i + 3] - ay;
      const double len2 = vx * vx + vy * vy;
      double t = len2 > 0.0 ? ((p[0] - ax) * vx + (p[1] - ay) * vy) / len2 : 0.0;
      t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
      const double cx = ax + t * vx - p[0], cy = ay + t * vy - p[1];
      const double reach = best + 0.25 * std::sqrt(len2);
      if (cx * cx + cy * cy <= reach * reach) best = std::min(best, between(i, p));
    }
    return best;
  }

  // The least and the largest distance from this curve of the samples of o.
  std::pair<double, double> reach(const DenseCurve &o) const {
    double least = HUGE_VAL, most = 0.0;
    for (size_t i = 0; i < o.us.size(); ++i) {
      const double at = dist({o.xy[2 * i], o.xy[2 * i + 1], 0.0});
      least = std::min(least, at);
      most = std::max(most, at);
    }
    return {least, most};
  }
};

// Winding number of (x, y) about the closed polygon of a curve's dense
// points.
inline int winding_about(const DenseCurve &c, double x, double y) {
  const size_t n = c.us.size();
  int w = 0;
  for (size_t i = 0; i < n; ++i) {
    const double ax = c.xy[2 * i], ay = c.xy[2 * i + 1];
    const double bx = c.xy[2 * ((i + 1) % n)], by = c.xy[2 * ((i + 1) % n) + 1];
    const double cr = (bx - ax) * (y - ay) - (x - ax) * (by - ay);
    if (ay <= y) {
      if (by > y && cr > 0) ++w;
    } else if (by <= y && cr < 0) {
      --w;
    }
  }
  return w;
}

// The direction of cv at u: its first derivative, or where that vanishes
// (a run of equal poles, a cusp) the first of its higher derivatives that
// does not. False where every derivative vanishes (a span shrunk to a
// point, whose offset is the arc about its corner) or the direction is not
// finite.
inline bool curve_direction(const TRVbsp_curve &cv, double u, double p[3], double t[2]) {
  double ev[16][3];
  BSrc rc = 0;
  const int nd = std::min(static_cast<int>(cv.order) - 1, 15);
  BScveval(&cv, u, nd, ev, &rc);
  if (rc != 0) return false;
  for (int c = 0; c < 3; ++c) p[c] = ev[0][c];
  for (int m = 1; m <= nd; ++m) {
    const double l = std::hypot(ev[m][0], ev[m][1]);
    if (l > 0.0 && std::isfinite(l)) {
      t[0] = ev[m][0] / l;
      t[1] = ev[m][1] / l;
      return true;
    }
  }
  return false;
}

// The points of the exact offset of cv, per_span a span (its points moved
// by ad along their normals: to the right of increasing parameter where sign
// is 1, to the left where it is -1), that lie at the distance from the whole
// of cv as base (cv's dense points) measures it.
inline std::vector<std::array<double, 3>> exact_points_at_distance(const TRVbsp_curve &cv, const DenseCurve &base,
                                                                   double ad, double sign, int per_span) {
  std::vector<std::array<double, 3>> at;
  for (TRVlong s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], b = cv.knots[s + 1];
    if (!(b > a)) continue;
    for (int j = 0; j < per_span; ++j) {
      double p[3], t[2];
      if (!curve_direction(cv, a + (b - a) * (j + 0.5) / per_span, p, t)) continue;
      const std::array<double, 3> x{p[0] + sign * ad * t[1], p[1] - sign * ad * t[0], 0.0};
      if (base.dist(x, ad - 1e-9) >= ad - 1e-9) at.push_back(x);
    }
  }
  return at;
}

// A hash (FNV-1a) of a result's bytes, so that two builds can be compared
// bit for bit on a survey: mix adds n bytes, hash_curve a curve's order,
// poles, closure, knots and weights.
inline void mix(uint64_t *h, const void *p, size_t n) {
  const unsigned char *c = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) *h = (*h ^ c[i]) * 1099511628211ULL;
}

inline void hash_curve(uint64_t *h, const TRVbsp_curve *cv) {
  mix(h, &cv->order, sizeof cv->order);
  mix(h, &cv->num_poles, sizeof cv->num_poles);
  mix(h, &cv->phy_closed, sizeof cv->phy_closed);
  mix(h, cv->knots, sizeof(double) * cv->num_knots);
  mix(h, cv->poles, sizeof(double) * 3 * cv->num_poles);
  if (cv->rational && cv->weights) mix(h, cv->weights, sizeof(double) * cv->num_poles);
}

// A non-rational planar curve record over the given knots and poles.
inline TRVbsp_curve plane_record(int order, std::vector<double> &knots, std::vector<double> &poles) {
  TRVbsp_curve cv{};
  cv.order = static_cast<TRVshort>(order);
  cv.num_poles = static_cast<TRVlong>(poles.size() / 3);
  cv.num_knots = cv.num_poles + cv.order;
  cv.poles = poles.data();
  cv.knots = knots.data();
  cv.non_uniform = 1;
  cv.planar = 1;
  return cv;
}

// A recorded case as a curve record over the record's arrays: closed,
// periodic and rational as recorded.
inline TRVbsp_curve record_curve(OffsetRecord &rec) {
  TRVbsp_curve cv = plane_record(rec.order, rec.knots, rec.poles);
  cv.phy_closed = static_cast<TRVshort>(rec.closed);
  cv.periodic = static_cast<TRVboolean>(rec.periodic);
  if (rec.rational) {
    cv.rational = 1;
    cv.weights = rec.weights.data();
  }
  return cv;
}

// BScvoffsetd with the normal (0, 0, 1) and the side given, at the tolerance
// tol.
inline BSrc offset_at(TRVbsp_curve &cv, double d, int right, int code1, int code2, double tol, OffResult *out) {
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = tol;
  double q[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
  TRVshort r = static_cast<TRVshort>(right);
  BSrc rc = 0;
  BScvoffsetd(&cv, d, q, 1, code1, code2, &r, normal, &out->cv, &out->num, &out->loops, &rc);
  BSparameters[BSTOLOFFSET] = saved;
  return rc;
}

// The offset tolerance a survey call runs at: the one it drew, or, where
// SURVEY_TOL is set, that value instead (the curves and distances drawn stay
// the same), to run a survey's curves at finer tolerances.
inline double survey_tolerance(double drawn) {
  const char *t = std::getenv("SURVEY_TOL");
  return t && *t ? std::atof(t) : drawn;
}

// The recorded call `name` read (false where it does not), its curve made
// over the record's arrays (record_curve) and offset as recorded, with its
// return code in *rc. A tolerance `tol` above 0 replaces the recorded one
// (in *rec too).
inline bool run_offset_record(const char *name, OffsetRecord *rec, TRVbsp_curve *cv, OffResult *r, BSrc *rc,
                              double tol = 0.0) {
  if (!read_offset_record(offset_record_path(name), rec)) return false;
  if (tol > 0.0) rec->tol = tol;
  *cv = record_curve(*rec);
  *rc = offset_at(*cv, rec->d, rec->right, rec->code1, rec->code2, rec->tol, r);
  return true;
}

// The recorded call `name` read, its curve made over the record's arrays
// (record_curve) and offset as recorded: a failure where the record does not
// read, the call does not succeed or it gives no curve. A tolerance `tol`
// above 0 replaces the recorded one.
inline ::testing::AssertionResult offset_recorded(const char *name, OffsetRecord *rec, TRVbsp_curve *cv,
                                                  OffResult *r, double tol = 0.0) {
  BSrc rc = 0;
  if (!run_offset_record(name, rec, cv, r, &rc, tol)) return ::testing::AssertionFailure() << name << " does not read";
  if (rc != 0) return ::testing::AssertionFailure() << name << ": rc " << rc;
  if (r->cv == nullptr) return ::testing::AssertionFailure() << name << ": no curve";
  return ::testing::AssertionSuccess();
}

// The largest excess over |d| of the distance from a sample of off to cv,
// and the largest distance from off of a point at |d| from the whole of cv on
// the offset side (cv's points moved along their normals, the arcs about its
// corners: its knots of multiplicity order - 1 and, when its end meets its
// start, the seam). cv has clamped ends. Distances found within a tenth of
// the tolerance tol are not searched further. Where `where` is given, only
// the points at |d| for which it holds are sought on off. A corner's legs
// run to the nearest poles apart from it (past runs of equal poles), a
// sample's normal is that of the first derivative that does not vanish; a
// corner with no pole apart from it on one side cannot be judged, and sets
// *far to infinity rather than pass unjudged.
inline void check_offset(const TRVbsp_curve &cv, const TRVbsp_curve &off, double d, int right, double tol,
                  double *over, double *far,
                  const std::function<bool(const std::array<double, 3> &)> &where = nullptr) {
  const double ad = std::fabs(d);
  const double side = (right ? 1.0 : -1.0) * (d < 0.0 ? -1.0 : 1.0);
  const double enough = 0.1 * tol;
  const DenseCurve base(cv, 100), offc(off, 8);
  *over = 0.0;
  for (size_t i = 0; i < offc.us.size(); ++i)
    *over = std::max(*over, base.dist({offc.xy[2 * i], offc.xy[2 * i + 1], 0.0}, ad + enough) - ad);
  *far = 0.0;
  auto test = [&](const std::array<double, 3> &x) {
    // Nearer another part of the curve: inside a loop.
    if (where && !where(x)) return;
    if (base.dist(x, ad - 1e-9) < ad - 1e-9) return;
    *far = std::max(*far, offc.dist(x, enough));
  };
  // Unit normal to the offset side of direction (tx, ty).
  auto normal = [&](double tx, double ty, double n[2]) {
    const double l = std::hypot(tx, ty);
    n[0] = side * ty / l;
    n[1] = -side * tx / l;
  };
  // The arc from the normal of the leg a -> p to that of the leg p -> b.
  auto corner = [&](const double *a, const double *p, const double *b) {
    if (!a || !b) {
      *far = HUGE_VAL;
      return;
    }
    double n0[2], n1[2];
    normal(p[0] - a[0], p[1] - a[1], n0);
    normal(b[0] - p[0], b[1] - p[1], n1);
    const double a0 = std::atan2(n0[1], n0[0]);
    const double turn = std::remainder(std::atan2(n1[1], n1[0]) - a0, 2.0 * kPi);
    for (int j = 1; j < 24; ++j) {
      const double t = a0 + turn * j / 24.0;
      test({p[0] + ad * std::cos(t), p[1] + ad * std::sin(t), 0.0});
    }
  };
  const int k = cv.order;
  const TRVlong n = cv.num_poles;
  for (TRVlong s = k - 1; s < n; ++s) {
    const double a = cv.knots[s], b = cv.knots[s + 1];
    if (!(b > a)) continue;
    for (int j = 0; j < 100; ++j) {
      const double u = a + (b - a) * (j + 0.5) / 100.0;
      double p[3], t[2], nv[2];
      if (!curve_direction(cv, u, p, t)) continue;
      normal(t[0], t[1], nv);
      test({p[0] + ad * nv[0], p[1] + ad * nv[1], 0.0});
    }
  }
  // Corners: a run of order - 1 equal interior knots starting at index i
  // passes through pole i - 1. The poles as points (a rational curve stores
  // them multiplied by their weights).
  std::vector<double> at(cv.poles, cv.poles + 3 * n);
  if (cv.rational && cv.weights)
    for (TRVlong i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) at[3 * i + c] /= cv.weights[i];
  // The nearest pole from index i on, by steps of `step`, apart from pole
  // `from` (null when there is none).
  auto apart = [&](TRVlong from, TRVlong i, TRVlong step) -> const double * {
    const double *P = at.data() + 3 * from;
    for (; i >= 0 && i < n; i += step) {
      const double *Q = at.data() + 3 * i;
      if (Q[0] != P[0] || Q[1] != P[1]) return Q;
    }
    return nullptr;
  };
  for (TRVlong i = k; i + k - 2 < n; ++i) {
    if (cv.knots[i] == cv.knots[i - 1] || cv.knots[i + k - 2] != cv.knots[i] ||
        cv.knots[i + k - 1] == cv.knots[i])
      continue;
    corner(apart(i - 1, i - 2, -1), at.data() + 3 * (i - 1), apart(i - 1, i, 1));
  }
  const double *first = at.data(), *lastp = at.data() + 3 * (n - 1);
  if (std::hypot(lastp[0] - first[0], lastp[1] - first[1]) < 1e-12)
    corner(apart(n - 1, n - 2, -1), first, apart(0, 1, 1));
}
