// Shared pieces of the tests of the plane, self-, fence and surface
// intersections: wrappers that run each routine with arrays of the sizes its
// callers give and free what it hands out, curve builders (a helix by
// Hermite cubics, periodic curves) and surface builders (bicubic height
// fields, a sphere of revolution, ruled and projected surfaces).
#pragma once

#include <algorithm>
#include <functional>

#include "../surfaces/surface_fixture.h"
#include "intersect_fixture.h"

namespace xtest {

// ---- plane and curve ----------------------------------------------------------------------------

struct PlaneCut {
  BSrc rc = 0;
  std::vector<P3> pts;
  std::vector<double> u, a, b;
  P3 normal{};  // as normalised by the call
};

// BSpl_cv_int with arrays of num_poles entries (as its callers give them),
// guarded after their end.
inline PlaneCut plane_cut(TRVbsp_curve &cv, const P3 &point, const P3 &normal) {
  PlaneCut r;
  const int n = static_cast<int>(cv.num_poles);
  constexpr double kGuard = -7.25e77;
  std::vector<double> pts(3 * n + 3, kGuard), u(n + 1, kGuard), a(n + 1, kGuard), b(n + 1, kGuard);
  double nv[3] = {normal[0], normal[1], normal[2]};
  int ni = -1, ns = -1;
  BSpl_cv_int(&r.rc, &cv, point.data(), nv, &ni, pts.data(), u.data(), &ns, a.data(), b.data());
  EXPECT_EQ(pts[3 * n], kGuard) << "written past the points";
  EXPECT_EQ(u[n], kGuard) << "written past the parameters";
  EXPECT_EQ(a[n], kGuard) << "written past the segment starts";
  EXPECT_EQ(b[n], kGuard) << "written past the segment ends";
  EXPECT_LE(ni, n);
  EXPECT_LE(ns, n);
  r.normal = {nv[0], nv[1], nv[2]};
  for (int i = 0; i < ni; ++i) {
    r.pts.push_back({pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]});
    r.u.push_back(u[i]);
  }
  for (int j = 0; j < ns; ++j) {
    r.a.push_back(a[j]);
    r.b.push_back(b[j]);
  }
  return r;
}

inline double plane_dist(const P3 &p, const P3 &point, const P3 &unit_normal) {
  return std::fabs((p[0] - point[0]) * unit_normal[0] + (p[1] - point[1]) * unit_normal[1] +
                   (p[2] - point[2]) * unit_normal[2]);
}

// ---- self-intersection ---------------------------------------------------------------------------

// The largest distance of points along the stretch [c, d] of the curve from
// a dense polyline along its stretch [e, f] (a single point where e = f).
inline double stretch_off(const TRVbsp_curve &cv, double c, double d, double e, double f) {
  constexpr int kDense = 4000;
  std::vector<P3> line;
  for (int j = 0; j <= kDense; ++j) line.push_back(at(cv, e + (f - e) * j / kDense));
  double most = 0.0;
  for (int i = 0; i <= 40; ++i) {
    const P3 p = at(cv, c + (d - c) * i / 40);
    double best = 1e300;
    for (int j = 0; j < kDense; ++j) {
      double s[3], w[3];
      for (int k = 0; k < 3; ++k) {
        s[k] = line[j + 1][k] - line[j][k];
        w[k] = p[k] - line[j][k];
      }
      const double ss = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
      const double h = ss > 0.0 ? std::clamp((w[0] * s[0] + w[1] * s[1] + w[2] * s[2]) / ss, 0.0, 1.0) : 0.0;
      const double q[3] = {line[j][0] + h * s[0], line[j][1] + h * s[1], line[j][2] + h * s[2]};
      best = std::min(best, dist(p.data(), q));
    }
    most = std::max(most, best);
  }
  return most;
}

struct SelfCut {
  BSrc rc = 0;
  TRVboolean ok = 0;
  std::vector<double> a, b;        // pairs
  std::vector<double> c, d, e, f;  // overlaps
  bool all_null_when_empty = true;
};

inline SelfCut self_cut(TRVbsp_curve &cv) {
  SelfCut r;
  int n = -1, m = -1;
  double *a = reinterpret_cast<double *>(1), *b = a, *c = a, *d = a, *e = a, *f = a;
  r.ok = BScv_slfint(&r.rc, &cv, &n, &a, &b, &m, &c, &d, &e, &f);
  if (n == 0 && (a || b)) r.all_null_when_empty = false;
  if (m == 0 && (c || d || e || f)) r.all_null_when_empty = false;
  for (int i = 0; i < n; ++i) {
    r.a.push_back(a[i]);
    r.b.push_back(b[i]);
  }
  for (int i = 0; i < m; ++i) {
    r.c.push_back(c[i]);
    r.d.push_back(d[i]);
    r.e.push_back(e[i]);
    r.f.push_back(f[i]);
  }
  for (double *p : {a, b, c, d, e, f})
    if (p && p != reinterpret_cast<double *>(1)) BSdbgfree(p);
  return r;
}

// ---- curve and surface ---------------------------------------------------------------------------

struct SurfaceHits {
  BSrc rc = 0;
  std::vector<P3> pts;
  std::vector<double> t, u, v;
  bool allocated = false;
  bool x_pointers_ok = true;  // NULL or handed out, never garbage
};

// BScvsfintrg over the given ranges (the whole ranges when empty) with
// caller arrays of cap entries; frees what it allocates.
inline SurfaceHits surface_cut(TRVbsp_curve &cv, TRVbsp_surface &sf, bool duplicate = true, int cap = 8,
                               std::array<double, 2> trng = {}, std::array<double, 2> urng = {},
                               std::array<double, 2> vrng = {}) {
  SurfaceHits r;
  if (trng[0] == trng[1]) trng = {cv.knots[cv.order - 1], cv.knots[cv.num_poles]};
  if (urng[0] == urng[1]) urng = {sf.u_knots[sf.u_order - 1], sf.u_knots[sf.u_num_poles]};
  if (vrng[0] == vrng[1]) vrng = {sf.v_knots[sf.v_order - 1], sf.v_knots[sf.v_num_poles]};
  std::vector<P3> ip(std::max(cap, 1));
  std::vector<double> tp(std::max(cap, 1));
  std::vector<std::array<double, 2>> uv(std::max(cap, 1));
  int n = -1, m = -1;
  TRVboolean pa = 7, oa = 7;
  TRVpoint *xp = reinterpret_cast<TRVpoint *>(8), *xo = nullptr;
  double *xt = reinterpret_cast<double *>(8), *xto = nullptr;
  double(*xuv)[2] = reinterpret_cast<double(*)[2]>(8);
  double(*xuvo)[2] = nullptr;
  BScvsfintrg(&cv, &sf, trng.data(), urng.data(), vrng.data(), cap, reinterpret_cast<TRVpoint *>(ip.data()), tp.data(),
              reinterpret_cast<double(*)[2]>(uv.data()), 0, nullptr, nullptr, nullptr, duplicate ? 1 : 0, &n, &m, &pa,
              &oa, &xp, &xt, &xuv, &xo, &xto, &xuvo, &r.rc);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(oa, 0);
  r.allocated = pa != 0;
  const void *bogus = reinterpret_cast<void *>(8);
  for (const void *p : {static_cast<const void *>(xp), static_cast<const void *>(xt), static_cast<const void *>(xuv)})
    if (p == bogus) r.x_pointers_ok = false;
  if (r.rc == 0) {
    const TRVpoint *P = pa ? xp : reinterpret_cast<const TRVpoint *>(ip.data());
    const double *T = pa ? xt : tp.data();
    const double(*UV)[2] = pa ? xuv : reinterpret_cast<double(*)[2]>(uv.data());
    for (int i = 0; i < n; ++i) {
      r.pts.push_back({P[i][0], P[i][1], P[i][2]});
      r.t.push_back(T[i]);
      r.u.push_back(UV[i][0]);
      r.v.push_back(UV[i][1]);
    }
  }
  if (xp && xp != bogus) BSdbgfree(xp);
  if (xt && xt != bogus) BSdbgfree(xt);
  if (xuv && xuv != bogus) BSdbgfree(xuv);
  return r;
}

using OwnedSurface = std::unique_ptr<Surface>;

inline P3 sf_at(const TRVbsp_surface &sf, double u, double v) {
  double e[1][3];
  BSrc rc = 0;
  BSsfeval(&sf, u, v, 0, e, &rc);
  EXPECT_EQ(rc, 0);
  return {e[0][0], e[0][1], e[0][2]};
}

// Uniform clamped knots of order k with n poles on [0, n - k + 1].
inline std::vector<double> clamped_knots(int k, int n) {
  std::vector<double> t(k, 0.0);
  for (int i = 1; i <= n - k; ++i) t.push_back(static_cast<double>(i));
  t.insert(t.end(), k, static_cast<double>(n - k + 1));
  return t;
}

// Greville abscissae of a knot vector (order k, n poles).
inline std::vector<double> greville(const std::vector<double> &t, int k, int n) {
  std::vector<double> g(n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 1; j < k; ++j) g[i] += t[i + j];
    g[i] /= (k - 1);
  }
  return g;
}

// A height field z = f(x, y) over [x0, x1] x [y0, y1] of order k with nu x nv
// poles: the poles sit at the Greville abscissae, so that x and y are exactly
// linear in u and v (u = 0 .. nu - k + 1 maps to x0 .. x1), and take the
// heights there.
struct HeightField {
  OwnedSurface s;
  double x0, x1, y0, y1, U, V;
  // Surface parameters of the point above (x, y).
  double u_of(double x) const { return (x - x0) / (x1 - x0) * U; }
  double v_of(double y) const { return (y - y0) / (y1 - y0) * V; }
};
inline HeightField height_field(int nu, int nv, double x0, double x1, double y0, double y1,
                                const std::function<double(double, double)> &f, int k = 4) {
  const std::vector<double> uk = clamped_knots(k, nu), vk = clamped_knots(k, nv);
  const std::vector<double> gu = greville(uk, k, nu), gv = greville(vk, k, nv);
  const double U = nu - k + 1, V = nv - k + 1;
  std::vector<double> p;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double x = x0 + (x1 - x0) * gu[i] / U, y = y0 + (y1 - y0) * gv[j] / V;
      p.insert(p.end(), {x, y, f(x, y)});
    }
  return {std::make_unique<Surface>(k, k, uk, vk, p), x0, x1, y0, y1, U, V};
}

// Crossings of a curve with a height field by dense sampling: g(t) = the
// curve's height less the surface's height below it, sign changes refined by
// bisection, and near-zero minima (grazing touches) refined by golden section,
// where the curve lies over the surface's domain: curve parameters.
struct HeightCrossings {
  std::vector<double> crossings, touches;
};
inline HeightCrossings height_crossings(const TRVbsp_curve &cv, const HeightField &h, int samples = 20000) {
  const double s0 = start_of(cv), s1 = end_of(cv);
  auto g = [&](double t, bool *inside) {
    const P3 c = at(cv, t);
    const double u = h.u_of(c[0]), v = h.v_of(c[1]);
    *inside = u >= 0 && u <= h.U && v >= 0 && v <= h.V;
    if (!*inside) return 1.0;
    return c[2] - sf_at(h.s->sf, std::clamp(u, 0.0, h.U), std::clamp(v, 0.0, h.V))[2];
  };
  HeightCrossings res;
  std::vector<double> &out = res.crossings;
  double prev_t = s0;
  bool prev_in = false;
  double prev = g(s0, &prev_in);
  if (prev_in && prev == 0.0) out.push_back(s0);
  double prev2 = prev;
  for (int i = 1; i <= samples; ++i) {
    const double t = s0 + (s1 - s0) * i / samples;
    bool in = false;
    const double val = g(t, &in);
    if (in && prev_in && ((prev < 0 && val > 0) || (prev > 0 && val < 0))) {
      double a = prev_t, b = t, fa = prev;
      for (int it = 0; it < 80; ++it) {
        const double m = 0.5 * (a + b);
        bool mi = false;
        const double fm = g(m, &mi);
        if ((fa < 0) == (fm < 0)) {
          a = m;
          fa = fm;
        } else {
          b = m;
        }
      }
      out.push_back(0.5 * (a + b));
    } else if (in && prev_in && val == 0.0) {
      out.push_back(t);
    }
    // A local minimum of |g| close to 0 without a sign change: a touch.
    if (i >= 2 && in && prev_in && std::fabs(prev) < std::fabs(prev2) && std::fabs(prev) < std::fabs(val) &&
        (prev > 0) == (val > 0) && (prev > 0) == (prev2 > 0) && std::fabs(prev) < 1e-4) {
      double a = prev_t - (s1 - s0) / samples, b = t;
      for (int it = 0; it < 100; ++it) {
        const double m1 = a + (b - a) * 0.382, m2 = a + (b - a) * 0.618;
        bool q = false;
        if (std::fabs(g(m1, &q)) < std::fabs(g(m2, &q))) b = m2;
        else a = m1;
      }
      bool q = false;
      if (std::fabs(g(0.5 * (a + b), &q)) < 1e-6) res.touches.push_back(0.5 * (a + b));
    }
    prev2 = prev;
    prev = val;
    prev_t = t;
    prev_in = in;
  }
  return res;
}

// A flat bilinear surface spanned by a corner and two edge vectors.
inline OwnedSurface flat(const P3 &o, const P3 &eu, const P3 &ev, bool planar_flag = true) {
  std::vector<double> p;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i)
      for (int c = 0; c < 3; ++c) p.push_back(o[c] + i * eu[c] + j * ev[c]);
  OwnedSurface s = std::make_unique<Surface>(2, 2, std::vector<double>{0, 0, 1, 1}, std::vector<double>{0, 0, 1, 1}, p);
  s->sf.planar = planar_flag ? 1 : 0;
  return s;
}

// A surface copied from a record (arrays owned by the test).
inline OwnedSurface copy_surface(const TRVbsp_surface &sf) {
  const int nu = sf.u_num_poles, nv = sf.v_num_poles;
  std::vector<double> cart(sf.poles, sf.poles + 3 * nu * nv), w;
  if (sf.rational) {
    w.assign(sf.weights, sf.weights + nu * nv);
    for (int i = 0; i < nu * nv; ++i)
      for (int c = 0; c < 3; ++c) cart[3 * i + c] /= w[i];
  }
  OwnedSurface s = std::make_unique<Surface>(sf.u_order, sf.v_order,
                                             std::vector<double>(sf.u_knots, sf.u_knots + sf.u_num_knots),
                                             std::vector<double>(sf.v_knots, sf.v_knots + sf.v_num_knots), cart, w);
  s->sf.planar = sf.planar;
  s->sf.u_phy_closed = sf.u_phy_closed;
  s->sf.v_phy_closed = sf.v_phy_closed;
  return s;
}

// A sphere of radius r about c: the half circle from the south to the north
// pole (u) revolved once about the z axis (v), by BSsf_rev.
inline OwnedSurface sphere(const P3 &c, double r) {
  Owned half = arc({c[0], c[1], c[2] - r}, c, {c[0], c[1], c[2] + r}, {0, -1, 0});
  std::vector<double> poles(3 * 7 * 9), w(7 * 9), uk(20), vk(20);
  TRVbsp_surface sf{};
  sf.poles = poles.data();
  sf.weights = w.data();
  sf.u_knots = uk.data();
  sf.v_knots = vk.data();
  const double p1[3] = {c[0], c[1], c[2] - 1}, p2[3] = {c[0], c[1], c[2] + 1};
  const TRVshort full = 1;
  const double st = 0.0, sw = 360.0;
  BSrc rc = 0;
  BSsf_rev(&rc, p1, p2, &half->cv, &full, &st, &sw, &sf);
  EXPECT_EQ(rc, 0);
  return copy_surface(sf);
}

// Clamped cubic Hermite pieces through samples of f(s) with derivative df(s)
// at n + 1 equally spaced s in [s0, s1], on knots s (C1: double interior
// knots, the joint between its two neighbouring poles).
inline Owned hermite(const std::function<P3(double)> &f, const std::function<P3(double)> &df, double s0, double s1,
                     int n) {
  std::vector<double> p, k = {s0, s0, s0, s0};
  const double h = (s1 - s0) / n;
  for (int i = 0; i <= n; ++i) {
    const double s = s0 + h * i;
    const P3 q = f(s), d = df(s);
    if (i > 0) p.insert(p.end(), {q[0] - d[0] * h / 3, q[1] - d[1] * h / 3, q[2] - d[2] * h / 3});
    // An interior joint is the middle of its two neighbouring poles.
    if (i == 0 || i == n) p.insert(p.end(), q.begin(), q.end());
    if (i < n) p.insert(p.end(), {q[0] + d[0] * h / 3, q[1] + d[1] * h / 3, q[2] + d[2] * h / 3});
    if (i > 0 && i < n) k.insert(k.end(), {s, s});
  }
  k.insert(k.end(), 4, s1);
  return make(4, k, p);
}

// A helix of radius r and pitch 2 pi c about the z axis, over angles [0, a].
inline Owned helix(double r, double c, double a, int pieces) {
  return hermite([=](double s) { return P3{r * std::cos(s), r * std::sin(s), c * s}; },
                 [=](double s) { return P3{-r * std::sin(s), r * std::cos(s), c}; }, 0.0, a, pieces);
}

}  // namespace xtest
