// A generated survey of BScvcvint on curve pairs that share stretches, lie
// on and near one common line, carry narrow bulges and folds, rational or
// not, each pair met in both argument orders.
//
// Build and run (not built by default, not run by CI):
//   JOBS=3 tools/build plain survey_cvcvint
//   build/bin/survey_cvcvint [first_seed] [count] [answers_file]
//   build/bin/survey_cvcvint --dump SEED > pair.txt
//   build/bin/survey_cvcvint --show SEED 1
// The first form prints one line per faulty call and a summary; with
// answers_file, every call's answer (rc, points, records) is written there,
// so that two builds can be compared line by line; --show also prints the
// runs of a lost stretch. --dump writes a pair in
// the recorded form the intersection tests read (pair_*.txt).
//
// What it judges, independently of the library (its own evaluation of the
// curves by de Boor's algorithm on the weighted poles, dense sampling and
// Gauss-Newton distances; no splinekit routine but BScvcvint is called):
//   - record apart: a sample of one stretch of an overlap record farther
//     than dist_tol from the other stretch, or matching ends farther apart
//     than dist_tol (figures in dist_tol); where the chords between samples
//     turn back (a fold's tip narrower than the samples), the farthest
//     point about the turn is a sample too;
//   - stretch lost: a run of samples of one curve within dist_tol / 2 of the
//     other curve, more than 20 dist_tol long, of which more than 10 dist_tol
//     is covered by no record, neither on this curve nor at the samples'
//     feet on the other (a run through which the curves cross once is
//     covered by a point of the answer on it as well);
//   - crossing lost: the signed gap (the curves lie in z = 0) changes sign
//     between two samples with the foot running on along the other curve,
//     the crossing confirmed within dist_tol / 10 by halving, and neither a
//     point nor a record of the answer lies at it (the calls ask rem_dup
//     TRUE, so a crossing on a record's stretch of either curve is the
//     record's);
//   - a failing return code.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"

namespace {

struct Cv {
  int k = 0;
  std::vector<double> knots;
  std::vector<std::array<double, 4>> hp;  // weighted poles and weight
  bool rational = false;
  int n() const { return static_cast<int>(hp.size()); }
  double lo() const { return knots[k - 1]; }
  double hi() const { return knots[n()]; }
};

using P = std::array<double, 3>;

// de Boor on the weighted poles.
P eval(const Cv &c, double t) {
  const int n = c.n(), k = c.k;
  t = std::clamp(t, c.lo(), c.hi());
  int r = k - 1;
  while (r < n - 1 && !(t < c.knots[r + 1])) ++r;
  std::array<double, 4> d[16];
  for (int j = 0; j < k; ++j) d[j] = c.hp[r - k + 1 + j];
  for (int lev = 1; lev < k; ++lev)
    for (int j = k - 1; j >= lev; --j) {
      const int i = r - k + 1 + j;
      const double den = c.knots[i + k - lev] - c.knots[i];
      const double a = den > 0.0 ? (t - c.knots[i]) / den : 0.0;
      for (int q = 0; q < 4; ++q) d[j][q] = (1.0 - a) * d[j - 1][q] + a * d[j][q];
    }
  return {d[k - 1][0] / d[k - 1][3], d[k - 1][1] / d[k - 1][3], d[k - 1][2] / d[k - 1][3]};
}

double dist(const P &a, const P &b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Boehm's insertion of u.
void insert(Cv *c, double u) {
  const int n = c->n(), k = c->k;
  int r = k - 1;
  while (r < n - 1 && !(u < c->knots[r + 1])) ++r;
  std::vector<std::array<double, 4>> q(n + 1);
  for (int i = 0; i <= n; ++i) {
    if (i <= r - k + 1) {
      q[i] = c->hp[i];
    } else if (i >= r + 1) {
      q[i] = c->hp[i - 1];
    } else {
      const double a = (u - c->knots[i]) / (c->knots[i + k - 1] - c->knots[i]);
      for (int j = 0; j < 4; ++j) q[i][j] = (1.0 - a) * c->hp[i - 1][j] + a * c->hp[i][j];
    }
  }
  c->hp = q;
  c->knots.insert(c->knots.begin() + r + 1, u);
}

// The piece of c from s to t (inside its range), by insertion to full
// multiplicity.
Cv piece(Cv c, double s, double t) {
  for (double u : {s, t}) {
    if (!(u > c.lo() && u < c.hi())) continue;
    int m = static_cast<int>(std::count(c.knots.begin(), c.knots.end(), u));
    for (; m < c.k; ++m) insert(&c, u);
  }
  const int k = c.k;
  int i0 = 0;
  if (s > c.lo()) i0 = static_cast<int>(std::find(c.knots.begin(), c.knots.end(), s) - c.knots.begin());
  int i1 = c.n();  // poles end
  if (t < c.hi()) i1 = static_cast<int>(std::find(c.knots.begin(), c.knots.end(), t) - c.knots.begin());
  Cv out;
  out.k = k;
  out.rational = c.rational;
  out.hp.assign(c.hp.begin() + i0, c.hp.begin() + i1);
  out.knots.assign(c.knots.begin() + i0, c.knots.begin() + i1 + k);
  return out;
}

struct Gen {
  std::mt19937_64 rng;
  explicit Gen(unsigned long long s) : rng(s * 0x9E3779B97F4A7C15ull + 17) {}
  double u(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  int i(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
  bool p(double q) { return u(0.0, 1.0) < q; }
};

// A clamped knot vector for n poles of order k over [a, b], interior knots
// random, some repeated (never to a jump of the curve).
std::vector<double> knots_for(Gen &g, int n, int k, double a, double b) {
  std::vector<double> in;
  while (static_cast<int>(in.size()) < n - k) {
    double x = g.u(a, b);
    in.push_back(x);
    if (k > 2 && g.p(0.15) && static_cast<int>(in.size()) < n - k) in.push_back(x);  // no jumps
  }
  std::sort(in.begin(), in.end());
  std::vector<double> kn(k, a);
  kn.insert(kn.end(), in.begin(), in.end());
  kn.insert(kn.end(), k, b);
  return kn;
}

Cv from_cart(int k, std::vector<double> knots, const std::vector<P> &pts, const std::vector<double> &w) {
  Cv c;
  c.k = k;
  c.knots = std::move(knots);
  c.rational = !w.empty();
  for (size_t i = 0; i < pts.size(); ++i) {
    const double wi = w.empty() ? 1.0 : w[i];
    c.hp.push_back({pts[i][0] * wi, pts[i][1] * wi, pts[i][2] * wi, wi});
  }
  return c;
}

std::vector<double> weights(Gen &g, int n) {
  if (!g.p(0.4)) return {};
  std::vector<double> w(n);
  for (double &x : w) x = g.u(0.5, 2.0);
  return w;
}

// Poles along the x axis from x0 to x1, y a few dist_tol about it, with
// folds (x runs back) and narrow bulges (one pole off by many dist_tol).
std::vector<P> line_poles(Gen &g, int n, double x0, double x1, double tol, double noise, bool fold, bool bulge) {
  std::vector<P> pts(n);
  const int f0 = g.i(1, std::max(1, n - 2)), f1 = std::min(n - 1, f0 + g.i(1, 3));
  for (int i = 0; i < n; ++i) {
    double s = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
    s += g.u(-0.3, 0.3) / std::max(1, n - 1);
    if (fold && i >= f0 && i < f1) s -= g.u(0.5, 1.5) * (i - f0 + 1) / (n - 1);
    pts[i] = {x0 + (x1 - x0) * s, noise * tol * g.u(-1.0, 1.0), 0.0};
  }
  pts[0][0] = x0;
  pts[n - 1][0] = x1;
  if (bulge) {
    const int b = n > 2 ? g.i(1, n - 2) : g.i(0, n - 1);
    pts[b][1] += (g.p(0.5) ? 1.0 : -1.0) * tol * g.u(1.5, 30.0);
  }
  return pts;
}

// Moves both curves by one rigid motion in the plane z = 0.
void place(Gen &g, Cv *a, Cv *b) {
  const double ang = g.u(0.0, 2.0 * M_PI), c = std::cos(ang), s = std::sin(ang);
  const double tx = g.u(-2.0, 2.0), ty = g.u(-2.0, 2.0);
  for (Cv *cv : {a, b})
    for (auto &h : cv->hp) {
      const double x = h[0], y = h[1];
      h[0] = c * x - s * y + tx * h[3];
      h[1] = s * x + c * y + ty * h[3];
    }
}

// The pair of a seed; family in *fam.
void make_pair(unsigned long long seed, double tol, Cv *a, Cv *b, int *fam) {
  Gen g(seed);
  *fam = static_cast<int>(seed % 4);
  if (*fam == 0 || *fam == 3) {
    // On and near one line.
    for (int side = 0; side < 2; ++side) {
      Cv *c = side == 0 ? a : b;
      int k = g.i(2, 5), n = g.i(k, k + 6);
      double x0 = g.u(0.0, 0.4), x1 = g.u(0.6, 1.0);
      bool fold = g.p(0.3), bulge = g.p(0.35);
      double noise = std::array<double, 4>{0.0, 0.3, 2.0, 5.0}[g.i(0, 3)];
      if (*fam == 3 && side == 1) {  // a segment, or collinear poles
        k = g.p(0.5) ? 2 : g.i(2, 4);
        n = k == 2 ? 2 : g.i(k, k + 2);
        noise = 0.0;
        fold = false;
        bulge = false;
      }
      if (*fam == 3 && side == 0) {  // one or two spans that stray by a few dist_tol
        k = g.i(3, 4);
        n = g.i(k, k + 1);
        bulge = true;
        noise = 0.3;
      }
      const std::vector<P> pts = line_poles(g, n, x0, x1, tol, noise, fold, bulge);
      *c = from_cart(k, knots_for(g, n, k, 0.0, g.u(0.3, 1.0)), pts, {});
      // Shift parameters so that ranges differ.
      const double shift = g.u(0.0, 3.0), sc = g.u(0.5, 3.0);
      for (double &x : c->knots) x = (x + 1.0) * sc + shift;
      const std::vector<double> w = k > 2 ? weights(g, n) : std::vector<double>{};
      if (!w.empty()) *c = from_cart(k, c->knots, pts, w);
    }
  } else {
    // A base curve and a changed copy of (part of) it: family 2 folds the
    // base back on itself, a few dist_tol to 1e-3 beside its first leg.
    const int k = g.i(3, 5), n = g.i(k + 1, k + 6);
    std::vector<P> pts(n);
    if (*fam == 1) {
      for (auto &q : pts) q = {g.u(0.0, 1.0), g.u(0.0, 1.0), 0.0};
    } else {
      const int turn = g.i(1, n - 2);
      const double sep = tol * std::pow(10.0, g.u(0.0, 3.0));
      for (int i = 0; i < n; ++i) {
        const double x = i <= turn ? static_cast<double>(i) / turn : 1.0 - static_cast<double>(i - turn) / (n - 1 - turn) * g.u(0.3, 1.0);
        pts[i] = {x, i <= turn ? 0.0 : sep * g.u(0.5, 1.5), 0.0};
      }
    }
    const std::vector<double> w = weights(g, n);
    Cv base = from_cart(k, knots_for(g, n, k, 0.0, 1.0), pts, w);
    Cv copy = base;
    const int ins = g.i(0, 2);
    for (int j = 0; j < ins; ++j) insert(&copy, g.u(0.05, 0.95));
    if (g.p(0.5)) {
      double s = g.u(0.0, 0.5), t = g.u(0.5, 1.0);
      if (g.p(0.3)) s = 0.0;
      if (g.p(0.3)) t = 1.0;
      copy = piece(copy, s, t);
    }
    const int moves = g.i(0, 2);
    for (int j = 0; j < moves; ++j) {
      const int m = g.i(0, copy.n() - 1);
      const double size = tol * std::array<double, 5>{0.3, 0.9, 2.0, 5.0, 20.0}[g.i(0, 4)];
      const double ang = g.u(0.0, 2.0 * M_PI);
      copy.hp[m][0] += size * std::cos(ang) * copy.hp[m][3];
      copy.hp[m][1] += size * std::sin(ang) * copy.hp[m][3];
    }
    *a = base;
    *b = copy;
    if (g.p(0.5)) std::swap(*a, *b);
  }
  place(g, a, b);
}

// ---- the judge -------------------------------------------------------

// Dense samples of a curve: params and points, 64 per knot span (spans of
// zero length skipped).
struct Dense {
  const Cv *c;
  std::vector<double> t;
  std::vector<P> p;
  Dense(const Cv &cv, int per) : c(&cv) {
    for (int j = cv.k - 1; j < cv.n(); ++j) {
      const double a = cv.knots[j], b = cv.knots[j + 1];
      if (!(b > a)) continue;
      for (int i = 0; i < per; ++i) t.push_back(a + (b - a) * i / per);
    }
    t.push_back(cv.hi());
    for (double x : t) p.push_back(eval(cv, x));
  }
};

// Local least distance from q to c on [lo, hi] by Gauss-Newton from t0
// (numeric derivative), each step kept only while it brings c nearer.
double newton(const Cv &c, const P &q, double t0, double lo, double hi, double *foot) {
  double t = std::clamp(t0, lo, hi);
  P x = eval(c, t);
  double best = dist(x, q);
  const double h = 1e-7 * (c.hi() - c.lo());
  for (int it = 0; it < 50 && best > 0.0; ++it) {
    const double ta = std::max(c.lo(), t - h), tb = std::min(c.hi(), t + h);
    const P xa = eval(c, ta), xb = eval(c, tb);
    double d1[3], num = 0.0, den = 0.0;
    for (int j = 0; j < 3; ++j) {
      d1[j] = (xb[j] - xa[j]) / (tb - ta);
      num += (q[j] - x[j]) * d1[j];
      den += d1[j] * d1[j];
    }
    if (!(den > 0.0)) break;
    double step = num / den;
    bool moved = false;
    for (int half = 0; half < 20 && !moved; ++half, step *= 0.5) {
      const double nt = std::clamp(t + step, lo, hi);
      if (nt == t) break;
      const P y = eval(c, nt);
      const double dy = dist(y, q);
      if (dy < best) {
        best = dy;
        t = nt;
        x = y;
        moved = true;
      }
    }
    if (!moved) break;
  }
  if (foot) *foot = t;
  return best;
}

// Distance from q to c on [lo, hi]: from the hint foot first; where that is
// beyond enough, from the nearest few chords of the dense samples.
double distance_to(const Dense &d, const P &q, double lo, double hi, double enough, double *foot,
                   bool thorough = false) {
  double f = foot ? *foot : lo;
  double best = newton(*d.c, q, f, lo, hi, &f);
  if (best <= enough) {
    if (foot) *foot = f;
    return best;
  }
  // The nearest sample chords within [lo, hi].
  std::array<std::pair<double, int>, 4> near;
  near.fill({HUGE_VAL, -1});
  for (size_t i = 0; i + 1 < d.t.size(); ++i) {
    if (d.t[i + 1] < lo || d.t[i] > hi) continue;
    const P &a = d.p[i], &b = d.p[i + 1];
    double v[3], w[3], vv = 0.0, vw = 0.0;
    for (int j = 0; j < 3; ++j) {
      v[j] = b[j] - a[j];
      w[j] = q[j] - a[j];
      vv += v[j] * v[j];
      vw += v[j] * w[j];
    }
    const double s = vv > 0.0 ? std::clamp(vw / vv, 0.0, 1.0) : 0.0;
    const P fp = {a[0] + s * v[0], a[1] + s * v[1], a[2] + s * v[2]};
    const double dd = dist(fp, q);
    for (size_t m = 0; m < near.size(); ++m)
      if (dd < near[m].first) {
        for (size_t r = near.size() - 1; r > m; --r) near[r] = near[r - 1];
        near[m] = {dd, static_cast<int>(i)};
        break;
      }
  }
  for (const auto &[dd, i] : near) {
    if (i < 0) continue;
    for (double start : {d.t[i], 0.5 * (d.t[i] + d.t[i + 1]), d.t[i + 1]}) {
      double g = 0.0;
      const double x = newton(*d.c, q, start, lo, hi, &g);
      if (x < best) best = x, f = g;
    }
  }
  // Still far: the stretch's own dense samples (a short stretch holds few
  // of the curve's), and Newton from the nearest.
  if (thorough && best > enough) {
    constexpr int kDense = 4096;
    double near_t = lo, near_d = HUGE_VAL;
    for (int i = 0; i <= kDense; ++i) {
      const double t = lo + (hi - lo) * i / kDense;
      const double dd = dist(eval(*d.c, t), q);
      if (dd < near_d) near_d = dd, near_t = t;
    }
    double g = 0.0;
    const double x = newton(*d.c, q, near_t, lo, hi, &g);
    if (x < best) best = x, f = g;
  }
  if (foot) *foot = f;
  return best;
}

struct Answer {
  int rc = 0;
  std::vector<P> pts;
  std::vector<double> p0, p1, o0, o1;
};

TRVbsp_curve view(Cv &c, std::vector<double> &poles, std::vector<double> &w) {
  poles.clear();
  w.clear();
  for (auto &h : c.hp) {
    poles.insert(poles.end(), {h[0], h[1], h[2]});
    w.push_back(h[3]);
  }
  TRVbsp_curve cv{};
  cv.order = static_cast<TRVshort>(c.k);
  cv.num_poles = c.n();
  cv.poles = poles.data();
  cv.num_knots = static_cast<TRVlong>(c.knots.size());
  cv.knots = c.knots.data();
  cv.rational = c.rational;
  cv.weights = c.rational ? w.data() : nullptr;
  cv.non_uniform = TRUE;
  return cv;
}

Answer run(Cv &a, Cv &b) {
  std::vector<double> pa, wa, pb, wb;
  TRVbsp_curve ca = view(a, pa, wa), cb = view(b, pb, wb);
  Answer r;
  int n = 0, m = 0;
  TRVboolean pa_alloc = FALSE, oa_alloc = FALSE;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BSrc rc = 0;
  BScvcvint(&ca, &cb, TRUE, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n, &m, &pa_alloc,
            &oa_alloc, &xp, &x0, &x1, &xe, &y0, &y1, &rc);
  r.rc = rc;
  if (rc == 0) {
    for (int i = 0; i < n; ++i) {
      r.pts.push_back({xp[i][0], xp[i][1], xp[i][2]});
      r.p0.push_back(x0[i]);
      r.p1.push_back(x1[i]);
    }
    for (int i = 0; i < 2 * m; ++i) {
      r.o0.push_back(y0[i]);
      r.o1.push_back(y1[i]);
    }
  }
  for (void *q : {static_cast<void *>(xp), static_cast<void *>(xe), static_cast<void *>(x0),
                  static_cast<void *>(x1), static_cast<void *>(y0), static_cast<void *>(y1)})
    if (q) BSdbgfree(q);
  return r;
}

bool verbose = false;

struct Verdict {
  double apart = 0.0;     // largest record sample or end distance, in dist_tol
  double lost = 0.0;      // longest stretch lost, in dist_tol
  int lost_crossings = 0;
};

// Judges the answer r of (a, b).
Verdict judge(const Cv &a, const Cv &b, const Answer &r, double tol, double slack) {
  Verdict v;
  const Dense da(a, 64), db(b, 64);
  // Records.
  for (size_t k = 0; k + 1 < r.o0.size(); k += 2) {
    const double u0 = r.o0[k], u1 = r.o0[k + 1], w0 = r.o1[k], w1 = r.o1[k + 1];
    v.apart = std::max(v.apart, (dist(eval(a, u0), eval(b, w0)) - slack) / tol);
    v.apart = std::max(v.apart, (dist(eval(a, u1), eval(b, w1)) - slack) / tol);
    for (int side = 0; side < 2; ++side) {
      const Cv &from = side == 0 ? a : b;
      const Dense &onto = side == 0 ? db : da;
      const double s0 = side == 0 ? u0 : w0, s1 = side == 0 ? u1 : w1;
      const double o0 = side == 0 ? w0 : u0, o1 = side == 0 ? w1 : u1;
      const double lo = std::min(o0, o1), hi = std::max(o0, o1);
      std::vector<double> ts;
      for (int i = 0; i <= 512; ++i) ts.push_back(s0 + (s1 - s0) * i / 512);
      for (double x : from.knots)
        if (x > std::min(s0, s1) && x < std::max(s0, s1)) ts.push_back(x);
      std::sort(ts.begin(), ts.end());
      if (s0 > s1) std::reverse(ts.begin(), ts.end());
      // A fold's tip narrower than the samples: where the chords between
      // samples turn back, the farthest point between the samples about the
      // turn (golden sections on the distance from the other stretch).
      std::vector<double> tips;
      for (size_t i = 1; i + 1 < ts.size(); ++i) {
        const P p0 = eval(from, ts[i - 1]), p1 = eval(from, ts[i]), p2 = eval(from, ts[i + 1]);
        double dot = 0.0;
        for (int j = 0; j < 3; ++j) dot += (p1[j] - p0[j]) * (p2[j] - p1[j]);
        if (!(dot < 0.0)) continue;
        double x = ts[i - 1], y = ts[i + 1];
        const double g = 0.5 * (std::sqrt(5.0) - 1.0);
        double f1 = o0, f2 = o0;
        for (int it = 0; it < 60; ++it) {
          const double x1 = y - g * (y - x), x2 = x + g * (y - x);
          const double d1 = distance_to(onto, eval(from, x1), lo, hi, tol, &f1, true);
          const double d2 = distance_to(onto, eval(from, x2), lo, hi, tol, &f2, true);
          if (d1 > d2) y = x2; else x = x1;
        }
        tips.push_back(0.5 * (x + y));
      }
      ts.insert(ts.end(), tips.begin(), tips.end());
      double foot = o0;
      for (double t : ts) {
        const double d = distance_to(onto, eval(from, t), lo, hi, tol, &foot, true);
        if (verbose && d - slack > tol) {
          double brute = HUGE_VAL;
          const P q = eval(from, t);
          for (int m = 0; m <= 200000; ++m) brute = std::min(brute, dist(q, eval(*onto.c, lo + (hi - lo) * m / 200000)));
          std::printf("  record %zu side %d: sample %.10g %.3g dist_tol from the other stretch (brute %.3g)\n", k / 2,
                      side, t, (d - slack) / tol, brute / tol);
        }
        v.apart = std::max(v.apart, (d - slack) / tol);
      }
    }
  }
  // Shared stretches and crossings, from each side.
  for (int side = 0; side < 2; ++side) {
    const Dense &from = side == 0 ? da : db, &onto = side == 0 ? db : da;
    const std::vector<double> &rec = side == 0 ? r.o0 : r.o1;
    const std::vector<double> &pp = side == 0 ? r.p0 : r.p1;
    const size_t n = from.t.size();
    std::vector<double> d(n), f(n), sg(n);
    double foot = onto.c->lo();
    for (size_t i = 0; i < n; ++i) {
      d[i] = distance_to(onto, from.p[i], onto.c->lo(), onto.c->hi(), 0.5 * tol, &foot);
      f[i] = foot;
      const P fp = eval(*onto.c, foot);
      const double h = 1e-7 * (onto.c->hi() - onto.c->lo());
      const P ta = eval(*onto.c, std::max(onto.c->lo(), foot - h)), tb = eval(*onto.c, std::min(onto.c->hi(), foot + h));
      const double cr = (tb[0] - ta[0]) * (from.p[i][1] - fp[1]) - (tb[1] - ta[1]) * (from.p[i][0] - fp[0]);
      sg[i] = cr > 0.0 ? 1.0 : cr < 0.0 ? -1.0 : 0.0;
    }
    auto covered = [&](double t) {
      for (size_t k = 0; k + 1 < rec.size(); k += 2)
        if (t >= std::min(rec[k], rec[k + 1]) - 1e-12 && t <= std::max(rec[k], rec[k + 1]) + 1e-12) return true;
      return false;
    };
    // Where the other curve's stretch is in a record, the run is that
    // record's too (a branch of this curve beside a stretch that another
    // branch shares: its points coincide in space with the record's).
    const std::vector<double> &rec_there = side == 0 ? r.o1 : r.o0;
    auto covered_there = [&](double t) {
      for (size_t k = 0; k + 1 < rec_there.size(); k += 2)
        if (t >= std::min(rec_there[k], rec_there[k + 1]) - 1e-12 && t <= std::max(rec_there[k], rec_there[k + 1]) + 1e-12)
          return true;
      return false;
    };
    // Runs within tol / 2.
    for (size_t i = 0; i < n;) {
      if (!(d[i] <= 0.5 * tol)) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j + 1 < n && d[j + 1] <= 0.5 * tol) ++j;
      double len = 0.0, lost = 0.0, run_lost = 0.0;
      for (size_t q = i; q < j; ++q) {
        const double step = dist(from.p[q], from.p[q + 1]);
        len += step;
        if (!covered(from.t[q]) && !covered(from.t[q + 1]) && !covered_there(f[q]) && !covered_there(f[q + 1])) {
          run_lost += step;
          lost = std::max(lost, run_lost);
        } else {
          run_lost = 0.0;
        }
      }
      // A run through which the curves cross once is that crossing's
      // neighbourhood (two branches at a small angle keep within dist_tol
      // over a length of about dist_tol over the angle): a point of the
      // answer on it covers it as well as a record.
      // Signs are read only where the gap is clear of rounding.
      int turns = 0;
      double last = 0.0;
      for (size_t q = i; q <= j; ++q) {
        if (!(d[q] > 0.01 * tol) || sg[q] == 0.0) continue;
        if (last != 0.0 && sg[q] != last) ++turns;
        last = sg[q];
      }
      bool point_on_run = false;
      for (size_t q = 0; q < pp.size() && !point_on_run; ++q)
        point_on_run = pp[q] >= from.t[i] && pp[q] <= from.t[j];
      if (turns == 1 && point_on_run) lost = 0.0;
      if (len > 20.0 * tol && lost > 10.0 * tol) {
        v.lost = std::max(v.lost, lost / tol);
        if (verbose)
          std::printf("  side %d: run %.10g to %.10g (%.3g dist_tol) within dist_tol / 2, %.3g of it in no record\n",
                      side, from.t[i], from.t[j], len / tol, lost / tol);
      }
      i = j + 1;
    }
    // Crossings.
    for (size_t i = 0; i + 1 < n; ++i) {
      if (!(sg[i] * sg[i + 1] < 0.0)) continue;
      const double lo_o = onto.c->lo(), hi_o = onto.c->hi();
      if (f[i] <= lo_o || f[i] >= hi_o || f[i + 1] <= lo_o || f[i + 1] >= hi_o) continue;
      const double chord = dist(from.p[i], from.p[i + 1]);
      if (dist(eval(*onto.c, f[i]), eval(*onto.c, f[i + 1])) > 3.0 * chord + tol) continue;  // another branch
      // Halve to the crossing.
      double x0 = from.t[i], x1 = from.t[i + 1], fx = f[i];
      double dx = d[i];
      for (int it = 0; it < 60; ++it) {
        const double mid = 0.5 * (x0 + x1);
        double fm = fx;
        const P pm = eval(*from.c, mid);
        dx = newton(*onto.c, pm, fm, lo_o, hi_o, &fm);
        const P fp = eval(*onto.c, fm);
        const double h = 1e-7 * (hi_o - lo_o);
        const P ta = eval(*onto.c, std::max(lo_o, fm - h)), tb = eval(*onto.c, std::min(hi_o, fm + h));
        const double cr = (tb[0] - ta[0]) * (pm[1] - fp[1]) - (tb[1] - ta[1]) * (pm[0] - fp[0]);
        if ((cr > 0.0 ? 1.0 : -1.0) == sg[i]) x0 = mid; else x1 = mid;
        fx = fm;
      }
      if (!(dx <= 0.1 * tol)) continue;
      const double tx = 0.5 * (x0 + x1);
      const P px = eval(*from.c, tx);
      if (covered(tx)) continue;
      // The stretch about the crossing within dist_tol.
      size_t lo_i = i, hi_i = i + 1;
      while (lo_i > 0 && d[lo_i] <= tol) --lo_i;
      while (hi_i + 1 < n && d[hi_i] <= tol) ++hi_i;
      bool found = false;
      for (size_t q = 0; q < pp.size() && !found; ++q) {
        const P at = eval(*from.c, pp[q]);
        found = dist(at, px) <= 10.0 * tol || (pp[q] >= from.t[lo_i] && pp[q] <= from.t[hi_i]);
      }
      for (size_t k = 0; k + 1 < rec.size() && !found; k += 2)
        found = std::max(rec[k], rec[k + 1]) >= from.t[lo_i] && std::min(rec[k], rec[k + 1]) <= from.t[hi_i];
      // With rem_dup, a point that coincides in space with a record's
      // stretch on the other curve (another branch crossing a shared
      // stretch) is that record's.
      const std::vector<double> &other = side == 0 ? r.o1 : r.o0;
      for (size_t k = 0; k + 1 < other.size() && !found; k += 2)
        found = fx >= std::min(other[k], other[k + 1]) - 1e-12 && fx <= std::max(other[k], other[k + 1]) + 1e-12;
      if (!found) {
        ++v.lost_crossings;
        if (verbose)
          std::printf("  side %d: crossing at %.10g (%.3g %.3g), gap %.3g dist_tol, within dist_tol from %.10g to %.10g\n",
                      side, tx, px[0], px[1], dx / tol, from.t[lo_i], from.t[hi_i]);
      }
    }
  }
  return v;
}

void dump(const Cv &c, int idx) {
  std::printf("curve %d\norder %d poles %d rational %d closed 0\nknots", idx, c.k, c.n(), c.rational ? 1 : 0);
  for (double x : c.knots) std::printf(" %.17g", x);
  std::printf("\n");
  for (auto &h : c.hp) std::printf("pole %.17g %.17g %.17g\n", h[0], h[1], h[2]);
  if (c.rational) {
    std::printf("weights");
    for (auto &h : c.hp) std::printf(" %.17g", h[3]);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  const double tol = BSparameters[BSTOLDIST];
  if (argc >= 3 && std::strcmp(argv[1], "--dump") == 0) {
    Cv a, b;
    int fam = 0;
    make_pair(std::strtoull(argv[2], nullptr, 10), tol, &a, &b, &fam);
    std::printf("# Generated pair, seed %s, family %d.\n", argv[2], fam);
    std::printf("# Two curves, each: order, pole count, rational flag, closed flag; knots; poles (x y z).\n");
    dump(a, 0);
    dump(b, 1);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--show") == 0) {
    verbose = true;
    ++argv;
    --argc;
  }
  const unsigned long long first = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
  const unsigned long long count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3000;
  FILE *answers = argc > 3 ? std::fopen(argv[3], "w") : nullptr;
  int calls = 0, apart = 0, lost = 0, crossings = 0, failed = 0, over1000 = 0;
  for (unsigned long long seed = first; seed < first + count; ++seed) {
    Cv a, b;
    int fam = 0;
    make_pair(seed, tol, &a, &b, &fam);
    double size = 1.0;
    for (const Cv *c : {&a, &b})
      for (auto &h : c->hp)
        for (int j = 0; j < 3; ++j) size = std::max(size, std::fabs(h[j] / h[3]));
    const double slack = tol * 1e-9 + 1e-12 * size;
    for (int order = 0; order < 2; ++order) {
      Cv &x = order == 0 ? a : b, &y = order == 0 ? b : a;
      const Answer r = run(x, y);
      ++calls;
      if (answers) {
        std::fprintf(answers, "%llu %d rc %d pts %zu", seed, order, r.rc, r.pts.size());
        for (size_t i = 0; i < r.p0.size(); ++i) std::fprintf(answers, " (%.10g %.10g)", r.p0[i], r.p1[i]);
        std::fprintf(answers, " over %zu", r.o0.size() / 2);
        for (size_t i = 0; i < r.o0.size(); ++i) std::fprintf(answers, " [%.10g %.10g]", r.o0[i], r.o1[i]);
        std::fprintf(answers, "\n");
      }
      if (r.rc != 0) {
        ++failed;
        std::printf("seed %llu order %d fam %d: rc %d\n", seed, order, fam, r.rc);
        continue;
      }
      const Verdict v = judge(x, y, r, tol, slack);
      if (v.apart > 1.0) {
        ++apart;
        if (v.apart > 1000.0) ++over1000;
      }
      if (v.lost > 0.0) ++lost;
      if (v.lost_crossings > 0) ++crossings;
      if (v.apart > 1.0 || v.lost > 0.0 || v.lost_crossings > 0)
        std::printf("seed %llu order %d fam %d: apart %.3g lost %.3g crossings lost %d (points %zu, records %zu)\n",
                    seed, order, fam, v.apart, v.lost, v.lost_crossings, r.pts.size(), r.o0.size() / 2);
    }
  }
  std::printf("calls %d: record apart %d (over 1000 dist_tol %d), stretch lost %d, crossing lost %d, rc %d\n", calls,
              apart, over1000, lost, crossings, failed);
  if (answers) std::fclose(answers);
  return 0;
}
