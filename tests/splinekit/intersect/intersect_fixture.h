// Shared pieces of the intersection tests: the evaluation tests' fixture
// (tracked allocator at level 20, tolerance table unchanged afterwards),
// curve builders and transformations, polynomial graphs as Bezier
// coefficients, a wrapper that runs BScvcvint and frees what it hands out,
// and an independent reference: Bezier subdivision of both curves to boxes
// of 1e-9 followed by Newton.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../eval/eval_fixture.h"
#include "../offset/offset_record.h"
#include "splinekit.h"

using IntersectTest = EvalTest;

namespace xtest {

// kPi comes from eval_fixture.h.
using P3 = std::array<double, 3>;

inline double dist(const double *a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

inline P3 at(const TRVbsp_curve &cv, double par) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(&cv, par, 0, e, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  return {e[0][0], e[0][1], e[0][2]};
}

inline double start_of(const TRVbsp_curve &cv) { return cv.knots[cv.order - 1]; }
inline double end_of(const TRVbsp_curve &cv) { return cv.knots[cv.num_poles]; }

// A curve owning its arrays, built from Cartesian poles (weights multiplied in).
using Owned = std::unique_ptr<Curve>;

inline Owned make(int order, const std::vector<double> &knots, const std::vector<double> &cart,
                  const std::vector<double> &w = {}) {
  return std::make_unique<Curve>(order, knots, cart, w);
}

// Cartesian poles of a record.
inline std::vector<double> cartesian(const TRVbsp_curve &cv) {
  std::vector<double> out(cv.poles, cv.poles + 3 * cv.num_poles);
  if (cv.rational)
    for (int i = 0; i < cv.num_poles; ++i)
      for (int c = 0; c < 3; ++c) out[3 * i + c] /= cv.weights[i];
  return out;
}
inline std::vector<double> weights_of(const TRVbsp_curve &cv) {
  return cv.rational ? std::vector<double>(cv.weights, cv.weights + cv.num_poles) : std::vector<double>{};
}
inline std::vector<double> knots_of(const TRVbsp_curve &cv) {
  return std::vector<double>(cv.knots, cv.knots + cv.num_knots);
}

inline Owned copy(const TRVbsp_curve &cv) {
  Owned c = make(cv.order, knots_of(cv), cartesian(cv), weights_of(cv));
  c->cv.periodic = cv.periodic;
  c->cv.phy_closed = cv.phy_closed;
  return c;
}

// A rigid motion: rotation about a unit axis by angle, then a translation.
struct Motion {
  double axis[3] = {0.0, 0.0, 1.0};
  double angle = 0.0;
  double shift[3] = {0.0, 0.0, 0.0};

  P3 apply(const double *p) const {
    double a[3] = {axis[0], axis[1], axis[2]};
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (double &x : a) x /= l;
    const double c = std::cos(angle), s = std::sin(angle);
    const double d = a[0] * p[0] + a[1] * p[1] + a[2] * p[2];
    const double x[3] = {a[1] * p[2] - a[2] * p[1], a[2] * p[0] - a[0] * p[2], a[0] * p[1] - a[1] * p[0]};
    P3 r;
    for (int i = 0; i < 3; ++i) r[i] = p[i] * c + x[i] * s + a[i] * d * (1.0 - c) + shift[i];
    return r;
  }
};

// Two motions the tables place their curves with: about a slanted axis into
// space, and turned in the plane.
inline Motion motion_into_space() {
  Motion m;
  m.axis[0] = 0.3;
  m.axis[1] = -0.2;
  m.angle = 0.7;
  m.shift[0] = 0.4;
  m.shift[1] = -1.1;
  m.shift[2] = 0.25;
  return m;
}
inline Motion motion_in_plane() {
  Motion m;
  m.angle = 2.1;
  m.shift[0] = -0.3;
  return m;
}

inline Owned moved(const TRVbsp_curve &cv, const Motion &m) {
  std::vector<double> p = cartesian(cv);
  for (int i = 0; i < cv.num_poles; ++i) {
    const P3 q = m.apply(&p[3 * i]);
    for (int c = 0; c < 3; ++c) p[3 * i + c] = q[c];
  }
  Owned out = make(cv.order, knots_of(cv), p, weights_of(cv));
  out->cv.phy_closed = cv.phy_closed;
  out->cv.periodic = cv.periodic;
  return out;
}

// Knots mapped by k -> scale * k + offset (parameters map the same way).
inline Owned rescaled(const TRVbsp_curve &cv, double scale, double offset) {
  std::vector<double> k = knots_of(cv);
  for (double &x : k) x = scale * x + offset;
  Owned out = make(cv.order, k, cartesian(cv), weights_of(cv));
  out->cv.phy_closed = cv.phy_closed;
  out->cv.periodic = cv.periodic;
  return out;
}

// The same curve run backwards on the knots -k reversed.
inline Owned reversed(const TRVbsp_curve &cv) {
  std::vector<double> k = knots_of(cv), p = cartesian(cv), w = weights_of(cv);
  std::reverse(k.begin(), k.end());
  for (double &x : k) x = -x;
  std::vector<double> rp;
  for (int i = static_cast<int>(cv.num_poles) - 1; i >= 0; --i) rp.insert(rp.end(), {p[3 * i], p[3 * i + 1], p[3 * i + 2]});
  std::reverse(w.begin(), w.end());
  Owned out = make(cv.order, k, rp, w);
  out->cv.phy_closed = cv.phy_closed;
  return out;
}

inline Owned line(const P3 &a, const P3 &b) { return make(2, {0, 0, 1, 1}, {a[0], a[1], a[2], b[0], b[1], b[2]}); }

inline Owned polyline(const std::vector<P3> &pts) {
  std::vector<double> k = {0.0}, p;
  for (size_t i = 0; i < pts.size(); ++i) {
    k.push_back(static_cast<double>(i));
    p.insert(p.end(), pts[i].begin(), pts[i].end());
  }
  k.push_back(static_cast<double>(pts.size() - 1));
  return make(2, k, p);
}

// Full circle of the library's layout (7 poles, BSprepcirc).
inline Owned circle(const P3 &center, double radius, const P3 &normal) {
  std::vector<double> poles(21), knots(10), w(7);
  TRVbsp_curve cv{};
  cv.poles = poles.data();
  cv.knots = knots.data();
  cv.weights = w.data();
  double unit[3];
  int type = 0;
  BSrc rc = 0;
  BSprepcirc(&rc, center.data(), &radius, normal.data(), &cv, unit, &type);
  EXPECT_EQ(rc, BSSUCCESS);
  Owned out = copy(cv);
  out->cv.phy_closed = 1;
  return out;
}

// Arc from begin about center to the ray of end, counterclockwise about normal.
inline Owned arc(const P3 &begin, const P3 &center, const P3 &end, const P3 &normal) {
  std::vector<double> poles(21), knots(10), w(7);
  TRVbsp_curve cv{};
  cv.poles = poles.data();
  cv.knots = knots.data();
  cv.weights = w.data();
  double unit[3];
  int type = 0;
  BSrc rc = 0;
  BSprepcarc(&rc, begin.data(), center.data(), end.data(), normal.data(), &cv, unit, &type);
  EXPECT_EQ(rc, BSSUCCESS);
  return copy(cv);
}

// Random clamped curve of order k with n poles in the unit square (z = 0
// when planar), interior knots simple.
inline Owned random_curve(std::mt19937 &gen, int k, int n, bool planar, bool rational = false) {
  std::uniform_real_distribution<double> coord(0.0, 1.0), wt(0.5, 2.0);
  std::vector<double> p(3 * n), w;
  for (int i = 0; i < n; ++i) {
    p[3 * i] = coord(gen);
    p[3 * i + 1] = coord(gen);
    p[3 * i + 2] = planar ? 0.0 : 0.2 * coord(gen);
  }
  if (rational)
    for (int i = 0; i < n; ++i) w.push_back(wt(gen));
  std::vector<double> knots(k, 0.0);
  for (int i = 1; i <= n - k; ++i) knots.push_back(static_cast<double>(i));
  knots.insert(knots.end(), k, static_cast<double>(n - k + 1));
  return make(k, knots, p, w);
}

// ---- graphs in closed form ------------------------------------------------------------------

// The value and the slope at x of the polynomial sum_j p[j] x^j.
inline double poly_value(const std::vector<double> &p, double x) {
  double v = 0.0;
  for (int j = static_cast<int>(p.size()) - 1; j >= 0; --j) v = v * x + p[j];
  return v;
}
inline double poly_slope(const std::vector<double> &p, double x) {
  double v = 0.0;
  for (int j = static_cast<int>(p.size()) - 1; j >= 1; --j) v = v * x + j * p[j];
  return v;
}

// Bezier coefficients of the polynomial sum_j a[j] t^j of degree n.
inline std::vector<double> bernstein(const std::vector<double> &a, int n) {
  auto binom = [](int p, int q) {
    double r = 1;
    for (int i = 1; i <= q; ++i) r = r * (p - q + i) / i;
    return r;
  };
  std::vector<double> b(n + 1, 0.0);
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= i && j < static_cast<int>(a.size()); ++j) b[i] += binom(i, j) / binom(n, j) * a[j];
  return b;
}

// Power coefficients of p(x0 + (x1 - x0) t) in t for p given by power
// coefficients in x.
inline std::vector<double> substituted(const std::vector<double> &p, double x0, double x1) {
  const double h = x1 - x0;
  std::vector<double> out(p.size(), 0.0);
  // Horner in the polynomial ring: q(t) = p_n; q = q * (x0 + h t) + p_j.
  for (int j = static_cast<int>(p.size()) - 1; j >= 0; --j) {
    std::vector<double> next(p.size(), 0.0);
    for (size_t i = 0; i < p.size(); ++i) {
      next[i] += out[i] * x0;
      if (i + 1 < p.size()) next[i + 1] += out[i] * h;
    }
    next[0] += p[j];
    out = next;
  }
  return out;
}

// ---- BScvcvint -------------------------------------------------------------------------------

struct Crossings {
  BSrc rc = 0;
  std::vector<P3> pts;
  std::vector<double> p0, p1;
  std::vector<P3> ends;  // 2 per overlap
  std::vector<double> o0, o1;
  bool pt_alloc = false, over_alloc = false;
  int num_over() const { return static_cast<int>(ends.size() / 2); }
};

// Runs BScvcvint with caller arrays of the given capacities and copies the
// results out of whichever arrays hold them; every allocated array is freed.
inline Crossings intersect(TRVbsp_curve &a, TRVbsp_curve &b, bool rem_dup = true, int cap_pts = 8,
                           int cap_over = 4) {
  Crossings r;
  std::vector<TRVpoint> ip(std::max(cap_pts, 1)), ep(2 * std::max(cap_over, 1));
  std::vector<double> q0(std::max(cap_pts, 1)), q1(std::max(cap_pts, 1)), v0(2 * std::max(cap_over, 1)),
      v1(2 * std::max(cap_over, 1));
  int n = -1, m = -1;
  TRVboolean pa = 7, oa = 7;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BScvcvint(&a, &b, rem_dup ? 1 : 0, cap_pts, cap_over, ip.data(), q0.data(), q1.data(), ep.data(), v0.data(),
            v1.data(), &n, &m, &pa, &oa, &xp, &x0, &x1, &xe, &y0, &y1, &r.rc);
  r.pt_alloc = pa != 0;
  r.over_alloc = oa != 0;
  if (r.rc == 0) {
    const TRVpoint *P = pa ? xp : ip.data();
    const double *A = pa ? x0 : q0.data(), *B = pa ? x1 : q1.data();
    for (int i = 0; i < n; ++i) {
      r.pts.push_back({P[i][0], P[i][1], P[i][2]});
      r.p0.push_back(A[i]);
      r.p1.push_back(B[i]);
    }
    const TRVpoint *E = oa ? xe : ep.data();
    const double *C = oa ? y0 : v0.data(), *D = oa ? y1 : v1.data();
    for (int i = 0; i < 2 * m; ++i) {
      r.ends.push_back({E[i][0], E[i][1], E[i][2]});
      r.o0.push_back(C[i]);
      r.o1.push_back(D[i]);
    }
  }
  for (void *p : {static_cast<void *>(xp), static_cast<void *>(x0), static_cast<void *>(x1), static_cast<void *>(xe),
                  static_cast<void *>(y0), static_cast<void *>(y1)})
    if (p) BSdbgfree(p);
  return r;
}

// The same with the curves exchanged and the parameters put back in the
// first curve's order, so that both calls can be compared entry by entry.
inline Crossings intersect_swapped(TRVbsp_curve &a, TRVbsp_curve &b, bool rem_dup = true) {
  Crossings r = intersect(b, a, rem_dup);
  std::swap(r.p0, r.p1);
  std::swap(r.o0, r.o1);
  // Points ascending on a.
  std::vector<size_t> idx(r.pts.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](size_t x, size_t y) { return r.p0[x] < r.p0[y]; });
  Crossings s = r;
  for (size_t i = 0; i < idx.size(); ++i) {
    s.pts[i] = r.pts[idx[i]];
    s.p0[i] = r.p0[idx[i]];
    s.p1[i] = r.p1[idx[i]];
  }
  // Overlaps ascending on a, each running upward on a.
  for (int k = 0; k < r.num_over(); ++k)
    if (s.o0[2 * k] > s.o0[2 * k + 1]) {
      std::swap(s.o0[2 * k], s.o0[2 * k + 1]);
      std::swap(s.o1[2 * k], s.o1[2 * k + 1]);
      std::swap(s.ends[2 * k], s.ends[2 * k + 1]);
    }
  return s;
}

// ---- reference: Bezier subdivision and Newton ----------------------------------------------------

struct Bez {
  int k = 0;
  double h[16][4];  // homogeneous poles (x w, y w, z w, w)
  double t0 = 0.0, t1 = 0.0;
  double lo[3], hi[3];
  void box() {
    for (int c = 0; c < 3; ++c) {
      lo[c] = 1e300;
      hi[c] = -1e300;
    }
    for (int i = 0; i < k; ++i)
      for (int c = 0; c < 3; ++c) {
        const double x = h[i][c] / h[i][3];
        lo[c] = std::min(lo[c], x);
        hi[c] = std::max(hi[c], x);
      }
  }
  double size() const { return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}); }
  void split(Bez &l, Bez &r) const {
    double w[16][16][4];
    for (int i = 0; i < k; ++i)
      for (int c = 0; c < 4; ++c) w[0][i][c] = h[i][c];
    for (int j = 1; j < k; ++j)
      for (int i = 0; i + j < k; ++i)
        for (int c = 0; c < 4; ++c) w[j][i][c] = 0.5 * (w[j - 1][i][c] + w[j - 1][i + 1][c]);
    l.k = r.k = k;
    for (int i = 0; i < k; ++i)
      for (int c = 0; c < 4; ++c) {
        l.h[i][c] = w[i][0][c];
        r.h[i][c] = w[k - 1 - i][i][c];
      }
    const double tm = 0.5 * (t0 + t1);
    l.t0 = t0;
    l.t1 = tm;
    r.t0 = tm;
    r.t1 = t1;
    l.box();
    r.box();
  }
};

// Span j (knot interval j to j + 1) of a curve as a curve of its own on
// clamped knots, its poles as stored (times the weights when rational).
struct SpanOf {
  std::vector<double> p, w, k;
  TRVbsp_curve s{};
  SpanOf(const TRVbsp_curve &cv, int j) : p(3 * cv.order), w(cv.order), k(2 * cv.order) {
    s.poles = p.data();
    s.knots = k.data();
    s.weights = w.data();
    const TRVboolean no = 0;
    BSrc rc = 0;
    BSextrcvspn(&rc, &j, &cv, &s, &no, &no);
    if (!cv.rational) s.weights = nullptr;
    BScnvtomkt(&rc, &s);
    EXPECT_EQ(rc, BSSUCCESS);
  }
  SpanOf(const SpanOf &) = delete;
  SpanOf &operator=(const SpanOf &) = delete;
};

// Bezier spans of a curve (through span extraction and clamping, which the
// evaluation tests check); empty spans are left out.
inline std::vector<Bez> bezier_spans(const TRVbsp_curve &cv) {
  std::vector<Bez> out;
  for (int j = cv.order - 1; j < cv.num_poles; ++j) {
    if (!(cv.knots[j + 1] > cv.knots[j])) continue;
    const SpanOf span(cv, j);
    const TRVbsp_curve &s = span.s;
    Bez b;
    b.k = cv.order;
    for (int i = 0; i < cv.order; ++i) {
      const double wi = cv.rational ? s.weights[i] : 1.0;
      for (int c = 0; c < 3; ++c) b.h[i][c] = s.poles[3 * i + c];
      b.h[i][3] = wi;
      if (!cv.rational)
        for (int c = 0; c < 3; ++c) b.h[i][c] = s.poles[3 * i + c];
    }
    b.t0 = cv.knots[j];
    b.t1 = cv.knots[j + 1];
    b.box();
    out.push_back(b);
  }
  return out;
}

struct RefPoint {
  double u, v;
  P3 p;
};

// Newton on |a(u) - b(v)|^2 from (u, v) (Gauss-Newton with clamping).
inline bool newton(const TRVbsp_curve &a, const TRVbsp_curve &b, double &u, double &v) {
  for (int it = 0; it < 60; ++it) {
    double ea[2][3], eb[2][3];
    BSrc rc = 0;
    BScveval(&a, u, 1, ea, &rc);
    BScveval(&b, v, 1, eb, &rc);
    const double d[3] = {eb[0][0] - ea[0][0], eb[0][1] - ea[0][1], eb[0][2] - ea[0][2]};
    double a11 = 0, a12 = 0, a22 = 0, r1 = 0, r2 = 0;
    for (int c = 0; c < 3; ++c) {
      a11 += ea[1][c] * ea[1][c];
      a12 -= ea[1][c] * eb[1][c];
      a22 += eb[1][c] * eb[1][c];
      r1 += ea[1][c] * d[c];
      r2 -= eb[1][c] * d[c];
    }
    const double det = a11 * a22 - a12 * a12;
    if (!(std::fabs(det) > 1e-30 * a11 * a22)) break;
    const double du = (r1 * a22 - a12 * r2) / det, dv = (a11 * r2 - a12 * r1) / det;
    u = std::clamp(u + du, start_of(a), end_of(a));
    v = std::clamp(v + dv, start_of(b), end_of(b));
    if (std::fabs(du) + std::fabs(dv) < 1e-15 * (1.0 + std::fabs(u) + std::fabs(v))) break;
  }
  return dist(at(a, u).data(), at(b, v).data()) < 1e-9;
}

// Every crossing of a and b: pairs of Bezier pieces whose boxes meet are
// halved until both are smaller than 1e-9, the surviving pairs are refined
// by Newton and kept once (closer than `same` counts as one).
inline std::vector<RefPoint> reference_crossings(const TRVbsp_curve &a, const TRVbsp_curve &b, double same = 1e-7) {
  std::vector<std::pair<Bez, Bez>> work;
  for (const Bez &x : bezier_spans(a))
    for (const Bez &y : bezier_spans(b)) work.push_back({x, y});
  std::vector<std::pair<double, double>> seeds;
  const double tol = 1e-9;
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    bool meet = true;
    for (int c = 0; c < 3; ++c)
      if (x.hi[c] + tol < y.lo[c] || y.hi[c] + tol < x.lo[c]) meet = false;
    if (!meet) continue;
    if (x.size() < tol && y.size() < tol) {
      seeds.push_back({0.5 * (x.t0 + x.t1), 0.5 * (y.t0 + y.t1)});
      continue;
    }
    if (work.size() > 400000 || seeds.size() > 200000) break;  // a stretch in common: not a crossing test
    Bez xl, xr, yl, yr;
    if (x.size() >= y.size()) {
      x.split(xl, xr);
      work.push_back({xl, y});
      work.push_back({xr, y});
    } else {
      y.split(yl, yr);
      work.push_back({x, yl});
      work.push_back({x, yr});
    }
  }
  std::vector<RefPoint> out;
  for (auto [u, v] : seeds) {
    if (!newton(a, b, u, v)) continue;
    const P3 p = at(a, u);
    bool known = false;
    for (const RefPoint &r : out)
      if (dist(r.p.data(), p.data()) < same) known = true;
    if (!known) out.push_back({u, v, p});
  }
  std::sort(out.begin(), out.end(), [](const RefPoint &x, const RefPoint &y) { return x.u < y.u; });
  return out;
}

// The curves of a file of this folder holding several, each after a line
// "curve N" in the form of a recorded offset's curve.
inline std::vector<Owned> recorded_curves(const std::string &name) {
  std::ifstream in(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/" + name);
  std::vector<OffsetRecord> recs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("curve", 0) == 0) recs.emplace_back();
    else if (!recs.empty()) read_offset_record_line(line, &recs.back());
  }
  std::vector<Owned> out;
  for (OffsetRecord &r : recs) {
    if (!offset_record_complete(&r)) return {};
    for (size_t i = 0; i < r.weights.size(); ++i)
      for (int c = 0; c < 3; ++c) r.poles[3 * i + c] /= r.weights[i];  // stored times the weights
    out.push_back(make(r.order, r.knots, r.poles, r.rational ? r.weights : std::vector<double>{}));
    out.back()->cv.phy_closed = static_cast<TRVshort>(r.closed);
  }
  return out;
}

// Distance of a point from a curve at a parameter.
inline double off(const TRVbsp_curve &cv, double par, const P3 &p) { return dist(at(cv, par).data(), p.data()); }

// Distance of p from cv between parameters s and t: in each knot span,
// samples and every local least distance refined by golden section. Where
// that leaves more than dist_tol (what the tests judge against), samples
// again between the neighbours of the four nearest samples, each local
// least one of those refined too: beside a fold, the least distance may lie
// between two samples neither of which is a local least one.
inline double from_stretch(const TRVbsp_curve &cv, double s, double t, const P3 &p) {
  if (s > t) std::swap(s, t);
  std::vector<double> cuts = {s};
  for (int i = 0; i < cv.num_knots; ++i)
    if (cv.knots[i] > cuts.back() && cv.knots[i] < t) cuts.push_back(cv.knots[i]);
  cuts.push_back(t);
  double best = HUGE_VAL;
  constexpr int n = 40;
  // Samples of [a0, a1], golden sections about each local least one;
  // the nearest samples' brackets into *nearest when given.
  auto scan = [&](double a0, double a1, std::vector<std::array<double, 3>> *nearest) {
    std::vector<double> d(n + 1);
    for (int i = 0; i <= n; ++i) d[i] = off(cv, a0 + (a1 - a0) * i / n, p);
    for (int i = 0; i <= n; ++i) {
      best = std::min(best, d[i]);
      const double lo = a0 + (a1 - a0) * std::max(0, i - 1) / n, hi = a0 + (a1 - a0) * std::min(n, i + 1) / n;
      if (nearest) nearest->push_back({d[i], lo, hi});
      if ((i > 0 && d[i - 1] < d[i]) || (i < n && d[i + 1] < d[i])) continue;
      double a = lo, b = hi;
      for (int it = 0; it < 80; ++it) {
        const double m1 = a + 0.382 * (b - a), m2 = a + 0.618 * (b - a);
        if (off(cv, m1, p) < off(cv, m2, p))
          b = m2;
        else
          a = m1;
      }
      best = std::min(best, off(cv, 0.5 * (a + b), p));
    }
  };
  std::vector<std::array<double, 3>> nearest;
  for (size_t j = 0; j + 1 < cuts.size(); ++j) scan(cuts[j], cuts[j + 1], &nearest);
  if (best <= BSparameters[BSTOLDIST]) return best;
  const size_t k = std::min<size_t>(4, nearest.size());
  std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(k), nearest.end());
  for (size_t i = 0; i < k; ++i) scan(nearest[i][1], nearest[i][2], nullptr);
  return best;
}

}  // namespace xtest
