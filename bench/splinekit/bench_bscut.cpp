// Plane, self- and curve-surface intersections side by side with their peers
// (linked into bench_bsintersect, whose main prints the ratios):
//  - 1000 random 10-span cubic curves against a wavy bicubic height field of
//    20 x 20 patches by BScvsfintrg, OpenCASCADE's GeomAPI_IntCS and SISL's
//    s1858;
//  - 1000 random 50-span cubic curves against planes by BSpl_cv_int and
//    SISL's s1850;
//  - 200 looping planar curves by BScv_slfint and OpenCASCADE's
//    Geom2dAPI_InterCurveCurve on the single curve;
//  - 40 squashed planar curves (poles spread across 2 in x and 1e-4 to 4e-4
//    in y, so that their branches run within a few dist_tol of each other
//    over long stretches) by the same two;
//  - 200 planar C0 Bezier chains (the tangent turns at every joint, and at
//    about half the joints the curve turns back beside itself) by the same
//    two.
// Per method: intersections per second, the points found against an
// independent dense-sampling reference and the duplicates returned.
#include <benchmark/benchmark.h>

#include <Geom2dAPI_InterCurveCurve.hxx>
#include <GeomAPI_IntCS.hxx>
#include <Geom_Plane.hxx>
#include <Standard_Failure.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"
#include "tests/splinekit/intersect/peers.h"

namespace {

using P3 = std::array<double, 3>;

double distance3(const P3 &a, const P3 &b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

std::vector<double> clamped(int k, int n) {
  std::vector<double> t(k, 0.0);
  for (int i = 1; i <= n - k; ++i) t.push_back(i);
  t.insert(t.end(), k, static_cast<double>(n - k + 1));
  return t;
}

struct CutCurve {
  std::vector<double> poles, knots;
  TRVbsp_curve cv{};
  Handle(Geom_BSplineCurve) occ3;
  Handle(Geom2d_BSplineCurve) occ2;
  SISLCurve *sisl3 = nullptr;
  CutCurve(int k, const std::vector<double> &p) : CutCurve(k, clamped(k, static_cast<int>(p.size() / 3)), p) {}
  CutCurve(int k, std::vector<double> t, std::vector<double> p) : poles(std::move(p)), knots(std::move(t)) {
    const int n = static_cast<int>(poles.size() / 3);
    cv.order = static_cast<TRVshort>(k);
    cv.num_poles = n;
    cv.num_knots = static_cast<TRVlong>(knots.size());
    cv.poles = poles.data();
    cv.knots = knots.data();
    occ3 = peers::occt3d(cv);
    occ2 = peers::occt2d(cv);
    sisl3 = peers::sisl(cv, 3);
  }
  ~CutCurve() { freeCurve(sisl3); }
  P3 at(double t) const {
    double e[1][3];
    BSrc rc = 0;
    BScveval(&cv, t, 0, e, &rc);
    return {e[0][0], e[0][1], e[0][2]};
  }
  double t0() const { return knots[cv.order - 1]; }
  double t1() const { return knots[cv.num_poles]; }
};

// The wavy height field: 23 x 23 poles at the Greville abscissae of clamped
// uniform knots on [0, 20], so that the point at (u, v) lies above (u, v).
double wave(double x, double y) { return 0.6 * std::sin(0.9 * x) * std::cos(0.7 * y) + 0.2 * std::sin(0.31 * x * y); }

struct Field {
  std::vector<double> poles, knots;
  TRVbsp_surface sf{};
  Handle(Geom_BSplineSurface) occ;
  SISLSurf *sisl = nullptr;
  Field() {
    const int k = 4, n = 23;
    knots = clamped(k, n);
    std::vector<double> g(n, 0.0);
    for (int i = 0; i < n; ++i) g[i] = (knots[i + 1] + knots[i + 2] + knots[i + 3]) / 3.0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) poles.insert(poles.end(), {g[i], g[j], wave(g[i], g[j])});
    sf.u_order = sf.v_order = k;
    sf.u_num_poles = sf.v_num_poles = n;
    sf.u_num_knots = sf.v_num_knots = static_cast<TRVlong>(knots.size());
    sf.poles = poles.data();
    sf.u_knots = sf.v_knots = knots.data();
    occ = peers::occt_surface(sf);
    sisl = peers::sisl_surface(sf);
  }
  ~Field() { freeSurf(sisl); }
  double height(double x, double y) const {
    double e[1][3];
    BSrc rc = 0;
    BSsfeval(&sf, x, y, 0, e, &rc);
    return e[0][2];
  }
};

Field &field() {
  static Field f;
  return f;
}

std::vector<std::unique_ptr<CutCurve>> &surface_curves() {
  static std::vector<std::unique_ptr<CutCurve>> c;
  if (c.empty()) {
    std::mt19937 g(2101);
    std::uniform_real_distribution<double> xy(0.5, 19.5), z(-0.8, 0.8);
    for (int i = 0; i < 1000; ++i) {
      std::vector<double> p;
      for (int j = 0; j < 13; ++j) p.insert(p.end(), {xy(g), xy(g), z(g)});
      c.push_back(std::make_unique<CutCurve>(4, p));
    }
  }
  return c;
}

struct PlaneCase {
  std::unique_ptr<CutCurve> c;
  P3 point, normal;
};

std::vector<PlaneCase> &plane_cases() {
  static std::vector<PlaneCase> c;
  if (c.empty()) {
    std::mt19937 g(2102);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 1000; ++i) {
      std::vector<double> p;
      for (int j = 0; j < 53; ++j) p.insert(p.end(), {j * 0.1 + 0.3 * u(g), u(g), u(g)});
      c.push_back({std::make_unique<CutCurve>(4, p), {2.6 + u(g), 0.2 * u(g), 0.2 * u(g)}, {u(g), u(g), u(g)}});
    }
  }
  return c;
}

std::vector<std::unique_ptr<CutCurve>> &looping_curves() {
  static std::vector<std::unique_ptr<CutCurve>> c;
  if (c.empty()) {
    std::mt19937 g(2103);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 200; ++i) {
      std::vector<double> p;
      for (int j = 0; j < 12; ++j) p.insert(p.end(), {u(g), u(g), 0.0});
      c.push_back(std::make_unique<CutCurve>(4, p));
    }
  }
  return c;
}

// C0 Bezier chains: 3 to 8 planar spans of orders 3 to 6 joined with knots
// of multiplicity order - 1, so that the tangent may turn at every joint,
// poles in [-1, 1]^2. At about half the joints the span after the joint
// leaves it back along the span before, turned by 0.06 to 30 degrees: the
// two spans run side by side from the joint and may cross again beside it.
std::vector<std::unique_ptr<CutCurve>> &c0_chains() {
  static std::vector<std::unique_ptr<CutCurve>> c;
  if (c.empty()) {
    std::mt19937 g(2105);
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> span_count(3, 8);
    for (int i = 0; i < 200; ++i) {
      const int k = 3 + i % 4, spans = span_count(g), n = spans * (k - 1) + 1;
      std::vector<double> t(k, 0.0), p;
      for (int s = 1; s < spans; ++s) t.insert(t.end(), k - 1, static_cast<double>(s));
      t.insert(t.end(), k, static_cast<double>(spans));
      for (int j = 0; j < n; ++j) p.insert(p.end(), {u(g), u(g), 0.0});
      for (int s = 1; s < spans; ++s) {
        const double fold = u(g), angle = std::pow(10.0, -1.65 + 1.35 * u(g)), share = 0.9 + 0.6 * u(g);
        if (fold < 0.0) continue;
        const double *joint = &p[3 * s * (k - 1)], *before = joint - 3;
        double *after = &p[3 * s * (k - 1) + 3];
        const double bx = before[0] - joint[0], by = before[1] - joint[1], side = fold < 0.5 ? 1.0 : -1.0;
        after[0] = joint[0] + share * (bx - side * angle * by);
        after[1] = joint[1] + share * (by + side * angle * bx);
      }
      c.push_back(std::make_unique<CutCurve>(k, t, p));
    }
  }
  return c;
}

// Sign changes of f over [a, b] by dense sampling, refined by bisection.
std::vector<double> zeros(const std::function<double(double)> &f, double a, double b, int samples) {
  std::vector<double> out;
  double prev = f(a), x0 = a;
  for (int i = 1; i <= samples; ++i) {
    const double x = a + (b - a) * i / samples, v = f(x);
    if ((prev < 0) != (v < 0)) {
      double lo = x0, hi = x, flo = prev;
      for (int it = 0; it < 60; ++it) {
        const double m = 0.5 * (lo + hi), fm = f(m);
        if ((fm < 0) == (flo < 0)) {
          lo = m;
          flo = fm;
        } else {
          hi = m;
        }
      }
      out.push_back(0.5 * (lo + hi));
    }
    prev = v;
    x0 = x;
  }
  return out;
}

struct CutTally {
  long found = 0, reference = 0, duplicates = 0, points = 0;
};
std::map<std::string, CutTally> cut_tallies;

void tally(const std::string &name, const std::vector<std::vector<P3>> &got, const std::vector<std::vector<P3>> &ref) {
  CutTally t;
  for (size_t i = 0; i < got.size(); ++i) {
    t.points += static_cast<long>(got[i].size());
    t.reference += static_cast<long>(ref[i].size());
    for (const P3 &r : ref[i]) {
      bool hit = false;
      for (const P3 &p : got[i]) hit = hit || distance3(p, r) < 1e-5;
      if (hit) ++t.found;
    }
    for (size_t j = 0; j < got[i].size(); ++j)
      for (size_t k = 0; k < j; ++k)
        if (distance3(got[i][j], got[i][k]) < 1e-6) {
          ++t.duplicates;
          break;
        }
  }
  cut_tallies[name] = t;
}

// Runs one method over a set (timed), then tallies its points against the
// set's reference.
template <class Items, class Method>
void run_set(benchmark::State &state, const std::string &name, Items &items, Method method,
             const std::vector<std::vector<P3>> &reference) {
  long points = 0;
  std::vector<std::vector<P3>> got(items.size());
  for (auto _ : state) {
    points = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      got[i] = method(items[i]);
      points += static_cast<long>(got[i].size());
    }
  }
  state.counters["points/s"] = benchmark::Counter(static_cast<double>(points) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
  tally(name, got, reference);
}

// ---- curve and surface ----------------------------------------------------------------------------

std::vector<P3> cs_ours(CutCurve &c) {
  Field &f = field();
  const double tr[2] = {c.t0(), c.t1()}, ur[2] = {0, 20}, vr[2] = {0, 20};
  TRVpoint ip[16];
  double tp[16], uv[16][2];
  int n = 0, m = 0;
  TRVboolean pa = 0, oa = 0;
  TRVpoint *xp = nullptr, *xo = nullptr;
  double *xt = nullptr, *xto = nullptr;
  double(*xuv)[2] = nullptr;
  double(*xuvo)[2] = nullptr;
  BSrc rc = 0;
  BScvsfintrg(&c.cv, &f.sf, tr, ur, vr, 16, ip, tp, uv, 0, nullptr, nullptr, nullptr, TRUE, &n, &m, &pa, &oa, &xp,
              &xt, &xuv, &xo, &xto, &xuvo, &rc);
  std::vector<P3> out;
  const TRVpoint *P = pa ? xp : ip;
  for (int i = 0; rc == 0 && i < n; ++i) out.push_back({P[i][0], P[i][1], P[i][2]});
  for (void *p : {static_cast<void *>(xp), static_cast<void *>(xt), static_cast<void *>(xuv)})
    if (p) BSdbgfree(p);
  return out;
}

std::vector<P3> cs_occt(CutCurve &c) {
  std::vector<P3> out;
  try {
    GeomAPI_IntCS x(c.occ3, field().occ);
    if (x.IsDone())
      for (int i = 1; i <= x.NbPoints(); ++i) {
        const gp_Pnt p = x.Point(i);
        out.push_back({p.X(), p.Y(), p.Z()});
      }
  } catch (const Standard_Failure &) {
  }
  return out;
}

std::vector<P3> cs_sisl(CutCurve &c) {
  int jpt = 0, jcrv = 0, stat = 0;
  double *g1 = nullptr, *g2 = nullptr;
  SISLIntcurve **wc = nullptr;
  s1858(field().sisl, c.sisl3, 1e-15, 1e-6, &jpt, &g1, &g2, &jcrv, &wc, &stat);
  std::vector<P3> out;
  for (int i = 0; i < jpt; ++i) out.push_back(c.at(g2[i]));
  if (g1) free(g1);
  if (g2) free(g2);
  if (wc) freeIntcrvlist(wc, jcrv);
  return out;
}

const std::vector<std::vector<P3>> &cs_reference() {
  static std::vector<std::vector<P3>> r;
  if (r.empty())
    for (auto &c : surface_curves()) {
      auto g = [&](double t) {
        const P3 p = c->at(t);
        return p[2] - field().height(p[0], p[1]);
      };
      std::vector<P3> pts;
      for (double t : zeros(g, c->t0(), c->t1(), 8000)) pts.push_back(c->at(t));
      r.push_back(pts);
    }
  return r;
}


template <class Method>
void run_cs(benchmark::State &s, const std::string &name, Method method) {
  field();
  const auto &ref = cs_reference();
  run_set(s, name, surface_curves(), [&](std::unique_ptr<CutCurve> &c) { return method(*c); }, ref);
}
void BM_cs_splinekit(benchmark::State &s) { run_cs(s, "surface_splinekit", cs_ours); }
void BM_cs_occt(benchmark::State &s) { run_cs(s, "surface_occt", cs_occt); }
void BM_cs_s1858(benchmark::State &s) { run_cs(s, "surface_s1858", cs_sisl); }

// ---- plane and curve ------------------------------------------------------------------------------

std::vector<P3> pl_ours(PlaneCase &k) {
  const int n = static_cast<int>(k.c->cv.num_poles);
  std::vector<double> pts(3 * n), u(n), a(n), b(n);
  double normal[3] = {k.normal[0], k.normal[1], k.normal[2]};
  int ni = 0, ns = 0;
  BSrc rc = 0;
  BSpl_cv_int(&rc, &k.c->cv, k.point.data(), normal, &ni, pts.data(), u.data(), &ns, a.data(), b.data());
  std::vector<P3> out;
  for (int i = 0; rc == 0 && i < ni; ++i) out.push_back({pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]});
  return out;
}

std::vector<P3> pl_sisl(PlaneCase &k) {
  double point[3] = {k.point[0], k.point[1], k.point[2]}, normal[3] = {k.normal[0], k.normal[1], k.normal[2]};
  int jpt = 0, jcrv = 0, stat = 0;
  double *g = nullptr;
  SISLIntcurve **wc = nullptr;
  s1850(k.c->sisl3, point, normal, 3, 1e-15, 1e-6, &jpt, &g, &jcrv, &wc, &stat);
  std::vector<P3> out;
  for (int i = 0; i < jpt; ++i) out.push_back(k.c->at(g[i]));
  if (g) free(g);
  if (wc) freeIntcrvlist(wc, jcrv);
  return out;
}

const std::vector<std::vector<P3>> &pl_reference() {
  static std::vector<std::vector<P3>> r;
  if (r.empty())
    for (auto &k : plane_cases()) {
      auto g = [&](double t) {
        const P3 p = k.c->at(t);
        return (p[0] - k.point[0]) * k.normal[0] + (p[1] - k.point[1]) * k.normal[1] + (p[2] - k.point[2]) * k.normal[2];
      };
      std::vector<P3> pts;
      for (double t : zeros(g, k.c->t0(), k.c->t1(), 20000)) pts.push_back(k.c->at(t));
      r.push_back(pts);
    }
  return r;
}


void BM_plane_splinekit(benchmark::State &s) {
  const auto &ref = pl_reference();
  run_set(s, "plane_splinekit", plane_cases(), pl_ours, ref);
}
void BM_plane_s1850(benchmark::State &s) {
  const auto &ref = pl_reference();
  run_set(s, "plane_s1850", plane_cases(), pl_sisl, ref);
}

// ---- self-intersection ----------------------------------------------------------------------------

std::vector<P3> self_ours(CutCurve &c) {
  int n = 0, m = 0;
  double *p[6] = {};
  BSrc rc = 0;
  BScv_slfint(&rc, &c.cv, &n, &p[0], &p[1], &m, &p[2], &p[3], &p[4], &p[5]);
  std::vector<P3> out;
  for (int i = 0; rc == 0 && i < n; ++i) out.push_back(c.at(p[0][i]));
  for (double *q : p)
    if (q) BSdbgfree(q);
  return out;
}

std::vector<P3> self_occt(CutCurve &c) {
  std::vector<P3> out;
  try {
    Geom2dAPI_InterCurveCurve x(c.occ2, 1e-6);
    for (int i = 1; i <= x.NbPoints(); ++i) {
      const gp_Pnt2d q = x.Point(i);
      out.push_back({q.X(), q.Y(), 0.0});
    }
  } catch (const Standard_Failure &) {
  }
  return out;
}

// Squashed curves: 10 poles of orders 4 and 5, x across [-1, 1] and y across
// [-h, h] with h from 5e-5 to 2e-4.
std::vector<std::unique_ptr<CutCurve>> &squashed_curves() {
  static std::vector<std::unique_ptr<CutCurve>> c;
  if (c.empty()) {
    std::mt19937 g(2104);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 40; ++i) {
      const double h = 1e-4 * std::pow(2.0, u(g));
      std::vector<double> p;
      for (int j = 0; j < 10; ++j) p.insert(p.end(), {u(g), h * u(g), 0.0});
      c.push_back(std::make_unique<CutCurve>(4 + i % 2, p));
    }
  }
  return c;
}

// Newton on c(u) - c(v) in the plane from (u, v); the crossing's point when
// it converges to one with u and v at least apart apart.
bool self_newton(const CutCurve &c, double u, double v, double apart, P3 *q) {
  const double a = c.t0(), b = c.t1();
  for (int it = 0; it < 40; ++it) {
    double eu[2][3], ev[2][3];
    BSrc rc = 0;
    BScveval(&c.cv, u, 1, eu, &rc);
    BScveval(&c.cv, v, 1, ev, &rc);
    const double fx = eu[0][0] - ev[0][0], fy = eu[0][1] - ev[0][1];
    if (fx * fx + fy * fy < 1e-26) {
      if (std::fabs(u - v) < apart) return false;
      *q = c.at(u);
      return true;
    }
    const double det = -eu[1][0] * ev[1][1] + eu[1][1] * ev[1][0];
    if (std::fabs(det) < 1e-14) return false;
    const double du = (-fx * ev[1][1] + fy * ev[1][0]) / det, dv = (eu[1][0] * fy - eu[1][1] * fx) / det;
    u = std::clamp(u - du, a, b);
    v = std::clamp(v - dv, a, b);
  }
  return false;
}

// n + 1 points of a curve at parameters evenly spaced over its range.
std::vector<P3> samples_of(const CutCurve &c, int n) {
  std::vector<P3> s(n + 1);
  for (int i = 0; i <= n; ++i) s[i] = c.at(c.t0() + (c.t1() - c.t0()) * i / n);
  return s;
}

// A crossing's point added to the points found unless one lies within 1e-6.
void add_new(std::vector<P3> *pts, const P3 &q) {
  for (const P3 &o : *pts)
    if (distance3(o, q) < 1e-6) return;
  pts->push_back(q);
}

// Crossings of a curve in [-1.5, 1.5] in x: the crossings of a polyline of
// 20000 chords (pairs of chords found through cells of x), refined by Newton.
std::vector<std::vector<P3>> polyline_reference(const std::vector<std::unique_ptr<CutCurve>> &curves) {
  std::vector<std::vector<P3>> r;
  for (auto &c : curves) {
    const int chords = 20000;
    const double a = c->t0(), b = c->t1();
    const std::vector<P3> s = samples_of(*c, chords);
    const int cells = 4000;
    auto cell = [&](double x) { return std::clamp(static_cast<int>((x + 1.5) / 3.0 * cells), 0, cells - 1); };
    std::vector<std::vector<int>> in(cells);
    for (int i = 0; i < chords; ++i)
      for (int k = cell(std::min(s[i][0], s[i + 1][0])); k <= cell(std::max(s[i][0], s[i + 1][0])); ++k)
        in[k].push_back(i);
    auto side = [](const P3 &p, const P3 &q, const P3 &x) {
      return (q[0] - p[0]) * (x[1] - p[1]) - (q[1] - p[1]) * (x[0] - p[0]);
    };
    std::vector<P3> pts;
    for (int k = 0; k < cells; ++k)
      for (size_t ii = 0; ii < in[k].size(); ++ii)
        for (size_t jj = ii + 1; jj < in[k].size(); ++jj) {
          const int i = in[k][ii], j = in[k][jj];
          if (j <= i + 1) continue;
          const P3 &p = s[i], &q = s[i + 1], &x = s[j], &y = s[j + 1];
          const double d1 = side(p, q, x), d2 = side(p, q, y), d3 = side(x, y, p), d4 = side(x, y, q);
          if ((d1 > 0) == (d2 > 0) || (d3 > 0) == (d4 > 0)) continue;
          // The chords' own crossing as the start.
          const double f = d3 / (d3 - d4), g = d1 / (d1 - d2);
          P3 pt;
          if (self_newton(*c, a + (b - a) * (i + f) / chords, a + (b - a) * (j + g) / chords, 1e-6, &pt))
            add_new(&pts, pt);
        }
    r.push_back(pts);
  }
  return r;
}

const std::vector<std::vector<P3>> &squashed_reference() {
  static const std::vector<std::vector<P3>> r = polyline_reference(squashed_curves());
  return r;
}

const std::vector<std::vector<P3>> &c0_reference() {
  static const std::vector<std::vector<P3>> r = polyline_reference(c0_chains());
  return r;
}

// Self-crossings by close pairs of dense samples refined by Newton on
// c(u) - c(v) in the plane.
const std::vector<std::vector<P3>> &self_reference() {
  static std::vector<std::vector<P3>> r;
  if (r.empty())
    for (auto &c : looping_curves()) {
      const int samples = 800;
      const double a = c->t0(), b = c->t1();
      const std::vector<P3> s = samples_of(*c, samples);
      std::vector<P3> pts;
      for (int i = 0; i < samples; ++i)
        for (int j = i + 3; j < samples; ++j) {
          if (distance3(s[i], s[j]) > 0.03) continue;
          P3 q;
          if (self_newton(*c, a + (b - a) * i / samples, a + (b - a) * j / samples, 1e-3, &q)) add_new(&pts, q);
        }
      r.push_back(pts);
    }
  return r;
}


// A self-intersection method over a set of curves, tallied against the
// set's reference.
template <class Method>
void run_self_set(benchmark::State &s, const std::string &name, std::vector<std::unique_ptr<CutCurve>> &curves,
                  const std::vector<std::vector<P3>> &ref, Method method) {
  run_set(s, name, curves, [&](std::unique_ptr<CutCurve> &c) { return method(*c); }, ref);
}
void BM_self_splinekit(benchmark::State &s) {
  run_self_set(s, "self_splinekit", looping_curves(), self_reference(), self_ours);
}
void BM_self_occt(benchmark::State &s) { run_self_set(s, "self_occt", looping_curves(), self_reference(), self_occt); }
void BM_self_squashed_splinekit(benchmark::State &s) {
  run_self_set(s, "self_squashed_splinekit", squashed_curves(), squashed_reference(), self_ours);
}
void BM_self_squashed_occt(benchmark::State &s) {
  run_self_set(s, "self_squashed_occt", squashed_curves(), squashed_reference(), self_occt);
}
void BM_self_c0_splinekit(benchmark::State &s) {
  run_self_set(s, "self_c0_splinekit", c0_chains(), c0_reference(), self_ours);
}
void BM_self_c0_occt(benchmark::State &s) { run_self_set(s, "self_c0_occt", c0_chains(), c0_reference(), self_occt); }

BENCHMARK(BM_cs_splinekit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_cs_occt)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_cs_s1858)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_plane_splinekit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plane_s1850)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_self_splinekit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_self_occt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_self_squashed_splinekit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_self_squashed_occt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_self_c0_splinekit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_self_c0_occt)->Unit(benchmark::kMillisecond);

}  // namespace

// The plane, self- and curve-surface figures after the run: ratios peer time
// / our time and, per method, found / reference and duplicates.
void report_cuts(const std::map<std::string, double> &seconds) {
  std::printf("\nplane, self- and curve-surface intersections: ratio peer time / splinekit time\n");
  const char *rows[][2] = {{"BM_cs_splinekit", "BM_cs_occt"},
                           {"BM_cs_splinekit", "BM_cs_s1858"},
                           {"BM_plane_splinekit", "BM_plane_s1850"},
                           {"BM_self_splinekit", "BM_self_occt"},
                           {"BM_self_squashed_splinekit", "BM_self_squashed_occt"},
                           {"BM_self_c0_splinekit", "BM_self_c0_occt"}};
  // Runs with a fixed iteration count carry it in their names.
  auto time_of = [&](const std::string &name) {
    for (const auto &[run, t] : seconds)
      if (run == name || run.rfind(name + "/", 0) == 0) return t;
    return 0.0;
  };
  for (const auto &r : rows) {
    const double o = time_of(r[0]), p = time_of(r[1]);
    if (o > 0 && p > 0) std::printf("  %-16s %8.2f\n", r[1] + 3, p / o);
  }
  std::printf("found / reference, duplicates:\n");
  for (const auto &[name, t] : cut_tallies)
    std::printf("  %-18s %ld / %ld (%.4f), %ld duplicates, %ld points\n", name.c_str(), t.found, t.reference,
                t.reference ? static_cast<double>(t.found) / t.reference : 1.0, t.duplicates, t.points);
}
