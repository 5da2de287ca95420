// Survey of self-intersections and curve-curve crossings under affine maps
// of the knots. A curve's shape does not depend on its knot range: moving
// and scaling all its knots by one affine map gives the same points, so
// BScv_slfint and BScvcvint must find the same crossings in space whatever
// the range, also where the range is tiny beside the knot values (spans
// 1e-3 wide at knots near 1e6, spans 1e-9 wide at knot 1).
//
// The judge is independent of the library: its own de Boor evaluation,
// crossings of a dense polyline of each curve refined by Newton's method on
// the curves. A crossing of the judge counts as lost when no returned pair
// (or overlap) of the call has its two points within the match distance of
// the judge's two points; a returned pair counts as wrong when its two points
// lie farther apart than that distance. The match distance is a few dist_tol
// plus what the parameter's rounding at the map's knot values moves a point.
//
// It uses the public C interface only (splinekit.h), so that the same file
// builds against an older build of the library to compare answers.
//
// Build (not built by default):  JOBS=3 tools/build plain survey_knot_maps
// Run:
//   survey_knot_maps slf [FROM TO]     BScv_slfint on curves FROM..TO-1 (default 0..300), each under every map
//   survey_knot_maps cvcv [FROM TO]    BScvcvint on curve pairs FROM..TO-1 (default 0..300), both under every map
//   survey_knot_maps one slf|cvcv SEED one case in full, every pair of every map
// Each prints one line per case and map with a fault, and a summary by map
// (counts: calls whose numbers of pairs and overlaps differ from those of the
// knots as made).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"
#include "../survey_curve.h"

namespace {

struct Curve {
  int order = 4;
  std::vector<double> knots, poles, weights;  // poles as stored (times the weights when rational)
  bool closed = false;
};

// Random looping curves: 6 to 14 poles in a square of side 2 s (s from 0.1
// to 10), orders 3 to 7, uniform or random knots, a third rational.
Curve make_curve(unsigned seed) {
  std::mt19937 g(seed * 2654435761u + 97u);
  std::uniform_real_distribution<double> u(-1, 1);
  Curve c;
  c.order = 3 + static_cast<int>(g() % 5);
  const int n = std::max(c.order + 1, 6 + static_cast<int>(g() % 9));
  const double s = std::pow(10.0, u(g));
  const bool rational = g() % 3 == 0, uniform = g() % 2 == 0;
  for (int j = 0; j < n; ++j) {
    const double w = rational ? std::pow(2.0, u(g)) : 1.0;
    c.poles.insert(c.poles.end(), {w * s * u(g), w * s * u(g), 0.0});
    if (rational) c.weights.push_back(w);
  }
  c.knots.assign(c.order, 0.0);
  double x = 0.0;
  for (int i = 1; i <= n - c.order; ++i) c.knots.push_back(x += uniform ? 1.0 : 0.3 + 0.7 * (u(g) + 1.0));
  x += uniform ? 1.0 : 0.3 + 0.7 * (u(g) + 1.0);
  c.knots.insert(c.knots.end(), c.order, x);
  return c;
}

// ---- the judge's own evaluation ----

int span_of(const Curve &c, double t) {
  const int k = c.order, n = static_cast<int>(c.poles.size() / 3);
  int i = k - 1;
  while (i + 1 < n && c.knots[i + 1] <= t) ++i;
  return i;
}

// Point and first derivative of c at t: de Boor on the homogeneous poles;
// the two points of its last-but-one level give the homogeneous derivative,
// and the quotient rule the Cartesian one.
void eval(const Curve &c, double t, double p[3], double d[3]) {
  const int k = c.order, i = span_of(c, t);
  const bool rat = !c.weights.empty();
  double h[16][4];
  for (int j = 0; j < k; ++j) {
    const int m = i - k + 1 + j;
    for (int q = 0; q < 3; ++q) h[j][q] = c.poles[3 * m + q];
    h[j][3] = rat ? c.weights[m] : 1.0;
  }
  double dh[4] = {0, 0, 0, 0};
  for (int r = 1; r < k; ++r) {
    if (r == k - 1)
      for (int q = 0; q < 4; ++q) dh[q] = (k - 1) * (h[k - 1][q] - h[k - 2][q]) / (c.knots[i + 1] - c.knots[i]);
    for (int j = k - 1; j >= r; --j) {
      const int m = i - k + 1 + j;
      const double a = (t - c.knots[m]) / (c.knots[m + k - r] - c.knots[m]);
      for (int q = 0; q < 4; ++q) h[j][q] = (1 - a) * h[j - 1][q] + a * h[j][q];
    }
  }
  const double w = h[k - 1][3];
  for (int q = 0; q < 3; ++q) {
    p[q] = h[k - 1][q] / w;
    d[q] = (dh[q] - p[q] * dh[3]) / w;
  }
}

double dist(const double *a, const double *b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

struct Crossing {
  double a, b;  // parameters on the first and second curve (a < b on one curve)
  double pa[3], pb[3];
};

// Crossings of curve c with curve e (same == true: c with itself, pairs
// of segments not neighbours) by a polyline of 64 points a span, refined
// by Newton's method; crossings at an angle below 1e-3 radians and the
// ones that do not converge to within 1e-12 of each other are left out,
// as are repeats.
std::vector<Crossing> judge(const Curve &c, const Curve &e, bool same) {
  const int per = 64;
  auto poly = [&](const Curve &q, std::vector<double> *t, std::vector<double> *xy) {
    const int k = q.order, n = static_cast<int>(q.poles.size() / 3);
    for (int i = k - 1; i < n; ++i) {
      if (!(q.knots[i + 1] > q.knots[i])) continue;
      for (int j = 0; j < per; ++j) t->push_back(q.knots[i] + (q.knots[i + 1] - q.knots[i]) * j / per);
    }
    t->push_back(q.knots[n]);
    for (double s : *t) {
      double p[3], d[3];
      eval(q, s, p, d);
      xy->insert(xy->end(), {p[0], p[1]});
    }
  };
  std::vector<double> t0, x0, t1, x1;
  poly(c, &t0, &x0);
  poly(e, &t1, &x1);
  std::vector<Crossing> out;
  const size_t n0 = t0.size() - 1, n1 = t1.size() - 1;
  for (size_t i = 0; i < n0; ++i)
    for (size_t j = same ? i + 2 : 0; j < n1; ++j) {
      const double *p = &x0[2 * i], *q = &x1[2 * j];
      const double rx = p[2] - p[0], ry = p[3] - p[1], sx = q[2] - q[0], sy = q[3] - q[1];
      const double den = rx * sy - ry * sx;
      if (den == 0.0) continue;
      const double wx = q[0] - p[0], wy = q[1] - p[1];
      const double u = (wx * sy - wy * sx) / den, v = (wx * ry - wy * rx) / den;
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      double a = t0[i] + u * (t0[i + 1] - t0[i]), b = t1[j] + v * (t1[j + 1] - t1[j]);
      const double alo = c.knots[c.order - 1], ahi = c.knots[c.poles.size() / 3];
      const double blo = e.knots[e.order - 1], bhi = e.knots[e.poles.size() / 3];
      double pa[3], da[3], pb[3], db[3];
      bool ok = false;
      for (int it = 0; it < 40; ++it) {
        eval(c, a, pa, da);
        eval(e, b, pb, db);
        const double fx = pa[0] - pb[0], fy = pa[1] - pb[1];
        if (std::hypot(fx, fy) < 1e-12 * (1 + std::fabs(pa[0]) + std::fabs(pa[1]))) {
          ok = true;
          break;
        }
        // [da, -db] [da; db] = -f
        const double det = -da[0] * db[1] + da[1] * db[0];
        if (det == 0.0) break;
        const double ua = (-fx * -db[1] - -fy * -db[0]) / det;
        const double ub = (da[0] * -fy - da[1] * -fx) / det;
        a = std::clamp(a + ua, alo, ahi);
        b = std::clamp(b + ub, blo, bhi);
      }
      if (!ok) continue;
      const double sn = std::fabs(da[0] * db[1] - da[1] * db[0]) / (std::hypot(da[0], da[1]) * std::hypot(db[0], db[1]));
      if (!(sn > 1e-3)) continue;
      if (same && std::fabs(a - b) < 1e-9 * (ahi - alo)) continue;
      if (same && a > b) std::swap(a, b), std::swap(pa, pb);
      bool repeat = false;
      for (const Crossing &x : out) repeat = repeat || (std::fabs(x.a - a) < 1e-9 * (ahi - alo) && std::fabs(x.b - b) < 1e-9 * (bhi - blo));
      if (repeat) continue;
      Crossing x{a, b, {}, {}};
      std::copy(pa, pa + 3, x.pa);
      std::copy(pb, pb + 3, x.pb);
      out.push_back(x);
    }
  return out;
}

// ---- the maps ----

struct Map {
  const char *name;
  double at, width;  // the range's start and each span's width (times the curve's mean knot step)
};

const Map kMaps[] = {
    {"as-made", 0.0, 0.0},     {"1e6+1e-3", 1e6, 1e-3},  {"1+1e-9", 1.0, 1e-9},  {"-1e4+1e-6", -1e4, 1e-6},
    {"1e3+1e-8", 1e3, 1e-8},   {"0+1e-9", 0.0, 1e-9},    {"1e8+1", 1e8, 1.0},    {"5e5+1e3", 5e5, 1e3},
};
constexpr int kNumMaps = sizeof kMaps / sizeof kMaps[0];

// The curve's knots under a map: t -> at + (t - t0) * scale.
struct Mapped {
  Curve c;
  double t0 = 0, at = 0, scale = 1;
  double back(double t) const { return t0 + (t - at) / scale; }
};

Mapped map_curve(const Curve &c, const Map &m) {
  Mapped r;
  r.c = c;
  const int n = static_cast<int>(c.poles.size() / 3);
  r.t0 = c.knots[c.order - 1];
  if (m.width == 0.0) {
    r.at = r.t0;
    return r;
  }
  const double steps = n - c.order + 1, range = c.knots[n] - r.t0;
  r.at = m.at;
  r.scale = m.width * steps / range;
  for (double &t : r.c.knots) t = m.at + (t - r.t0) * r.scale;
  return r;
}

// How far a point moves for one rounding step of the parameter at the
// mapped knots: the curve's largest speed (per unit of the original
// parameter, over the judge's samples) times that step in original units.
double rounding_move(const Curve &c, const Mapped &m) {
  const int n = static_cast<int>(c.poles.size() / 3);
  double speed = 0.0;
  for (int j = 0; j <= 400; ++j) {
    double p[3], d[3];
    eval(c, c.knots[c.order - 1] + (c.knots[n] - c.knots[c.order - 1]) * j / 400.0, p, d);
    speed = std::max(speed, std::hypot(d[0], d[1], d[2]));
  }
  const double top = std::max(std::fabs(m.c.knots.front()), std::fabs(m.c.knots.back()));
  return speed * top * 2.2e-16 / m.scale;
}

struct Answer {
  std::vector<double> a, b;           // pairs, in original parameters
  std::vector<double> o0, o1, o2, o3;  // overlaps c..d on the first, e..f on the second
  int rc = 0;
};

Answer self_answer(const Mapped &m) {
  Answer r;
  Curve c = m.c;
  TRVbsp_curve cv = survey_curve(c);
  int n = 0, k = 0;
  double *p[6] = {};
  BSrc rc = 0;
  BScv_slfint(&rc, &cv, &n, &p[0], &p[1], &k, &p[2], &p[3], &p[4], &p[5]);
  r.rc = rc;
  for (int i = 0; i < n; ++i) r.a.push_back(m.back(p[0][i])), r.b.push_back(m.back(p[1][i]));
  for (int i = 0; i < k; ++i) {
    r.o0.push_back(m.back(p[2][i]));
    r.o1.push_back(m.back(p[3][i]));
    r.o2.push_back(m.back(p[4][i]));
    r.o3.push_back(m.back(p[5][i]));
  }
  for (double *q : p)
    if (q) BSdbgfree(q);
  return r;
}

Answer pair_answer(const Mapped &m0, const Mapped &m1) {
  Answer r;
  Curve c0 = m0.c, c1 = m1.c;
  TRVbsp_curve a = survey_curve(c0), b = survey_curve(c1);
  const int room = 64;
  TRVpoint ip[room], ep[2 * room];
  double p0[room], p1[room], v0[2 * room], v1[2 * room];
  int n = 0, k = 0;
  TRVboolean pa = FALSE, oa = FALSE;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BSrc rc = 0;
  BScvcvint(&a, &b, TRUE, room, room, ip, p0, p1, ep, v0, v1, &n, &k, &pa, &oa, &xp, &x0, &x1, &xe, &y0, &y1, &rc);
  r.rc = rc;
  if (rc == 0) {
    const double *s0 = pa ? x0 : p0, *s1 = pa ? x1 : p1, *w0 = oa ? y0 : v0, *w1 = oa ? y1 : v1;
    for (int i = 0; i < n; ++i) r.a.push_back(m0.back(s0[i])), r.b.push_back(m1.back(s1[i]));
    for (int i = 0; i < k; ++i) {
      r.o0.push_back(m0.back(w0[2 * i]));
      r.o1.push_back(m0.back(w0[2 * i + 1]));
      r.o2.push_back(m1.back(w1[2 * i]));
      r.o3.push_back(m1.back(w1[2 * i + 1]));
    }
  }
  if (pa) {
    BSdbgfree(xp);
    BSdbgfree(x0);
    BSdbgfree(x1);
  }
  if (oa) {
    BSdbgfree(xe);
    BSdbgfree(y0);
    BSdbgfree(y1);
  }
  return r;
}

struct Tally {
  int calls = 0, lost = 0, wrong = 0, failed = 0, faulty = 0, counts = 0;
};

// Judges one answer; prints its faults when verbose or when any.
void judge_answer(const char *what, unsigned seed, const Map &map, const Curve &c0, const Curve &c1,
                  const std::vector<Crossing> &truth, const Answer &ans, double tol, bool verbose, Tally *t) {
  ++t->calls;
  if (ans.rc != 0) {
    ++t->failed;
    ++t->faulty;
    std::printf("%s %u %-10s rc %d\n", what, seed, map.name, ans.rc);
    return;
  }
  int lost = 0, wrong = 0;
  std::vector<char> used(ans.a.size(), 0);
  for (const Crossing &x : truth) {
    bool found = false;
    for (size_t i = 0; i < ans.a.size() && !found; ++i) {
      double p[3], q[3], d[3];
      eval(c0, ans.a[i], p, d);
      eval(c1, ans.b[i], q, d);
      found = (dist(p, x.pa) <= tol && dist(q, x.pb) <= tol) || (&c0 == &c1 && dist(p, x.pb) <= tol && dist(q, x.pa) <= tol);
    }
    // An overlap holding both parameters covers the crossing.
    for (size_t i = 0; i < ans.o0.size() && !found; ++i) {
      const double lo0 = std::min(ans.o0[i], ans.o1[i]), hi0 = std::max(ans.o0[i], ans.o1[i]);
      const double lo1 = std::min(ans.o2[i], ans.o3[i]), hi1 = std::max(ans.o2[i], ans.o3[i]);
      found = (x.a >= lo0 && x.a <= hi0) || (x.b >= lo1 && x.b <= hi1);
    }
    if (!found) {
      ++lost;
      std::printf("%s %u %-10s lost  %.9g %.9g at (%.6g, %.6g)\n", what, seed, map.name, x.a, x.b, x.pa[0], x.pa[1]);
    }
  }
  for (size_t i = 0; i < ans.a.size(); ++i) {
    double p[3], q[3], d[3];
    eval(c0, ans.a[i], p, d);
    eval(c1, ans.b[i], q, d);
    const double g = dist(p, q);
    if (g > tol) {
      ++wrong;
      std::printf("%s %u %-10s wrong %.9g %.9g apart %.3g\n", what, seed, map.name, ans.a[i], ans.b[i], g);
    } else if (verbose) {
      std::printf("%s %u %-10s pair  %.9g %.9g apart %.3g\n", what, seed, map.name, ans.a[i], ans.b[i], g);
    }
  }
  if (verbose)
    for (size_t i = 0; i < ans.o0.size(); ++i)
      std::printf("%s %u %-10s over  %.9g %.9g / %.9g %.9g\n", what, seed, map.name, ans.o0[i], ans.o1[i], ans.o2[i],
                  ans.o3[i]);
  t->lost += lost;
  t->wrong += wrong;
  t->faulty += lost + wrong > 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s slf|cvcv [FROM TO] | one slf|cvcv SEED\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  bool verbose = false;
  unsigned from = 0, to = 300;
  if (mode == "one" && argc >= 4) {
    mode = argv[2];
    from = static_cast<unsigned>(std::atoi(argv[3]));
    to = from + 1;
    verbose = true;
  } else if (argc >= 4) {
    from = static_cast<unsigned>(std::atoi(argv[2]));
    to = static_cast<unsigned>(std::atoi(argv[3]));
  }
  if (mode != "slf" && mode != "cvcv") return 2;
  const double dist_tol = BSparameters[BSTOLDIST];
  Tally tally[kNumMaps];
  int truth_count = 0;
  for (unsigned seed = from; seed < to; ++seed) {
    const bool self = mode == "slf";
    const Curve c0 = make_curve(seed), c1 = self ? c0 : make_curve(seed + 100000u);
    const std::vector<Crossing> truth = judge(c0, c1, self);
    truth_count += static_cast<int>(truth.size());
    if (verbose)
      for (const Crossing &x : truth) std::printf("judge %.9g %.9g at (%.9g, %.9g)\n", x.a, x.b, x.pa[0], x.pa[1]);
    size_t made_pairs = 0, made_overlaps = 0;
    for (int mi = 0; mi < kNumMaps; ++mi) {
      const Mapped m0 = map_curve(c0, kMaps[mi]), m1 = map_curve(c1, kMaps[mi]);
      const double tol = 4.0 * dist_tol + 4.0 * std::max(rounding_move(c0, m0), rounding_move(c1, m1));
      const Answer ans = self ? self_answer(m0) : pair_answer(m0, m1);
      judge_answer(mode.c_str(), seed, kMaps[mi], c0, c1, truth, ans, tol, verbose, &tally[mi]);
      if (mi == 0) {
        made_pairs = ans.a.size();
        made_overlaps = ans.o0.size();
      } else if (ans.rc == 0 && (ans.a.size() != made_pairs || ans.o0.size() != made_overlaps)) {
        ++tally[mi].counts;
        std::printf("%s %u %-10s counts %zu pairs %zu overlaps, as made %zu %zu\n", mode.c_str(), seed,
                    kMaps[mi].name, ans.a.size(), ans.o0.size(), made_pairs, made_overlaps);
      }
    }
  }
  std::printf("%s seeds %u..%u: %d crossings by the judge\n", mode.c_str(), from, to, truth_count);
  std::printf("%-10s %6s %6s %6s %6s %6s %6s\n", "map", "calls", "faulty", "lost", "wrong", "failed", "counts");
  for (int mi = 0; mi < kNumMaps; ++mi)
    std::printf("%-10s %6d %6d %6d %6d %6d %6d\n", kMaps[mi].name, tally[mi].calls, tally[mi].faulty, tally[mi].lost,
                tally[mi].wrong, tally[mi].failed, tally[mi].counts);
  return 0;
}
