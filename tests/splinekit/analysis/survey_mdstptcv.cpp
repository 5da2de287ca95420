// A generated survey of BSmdstptcv (the nearest point of a curve) against an
// independent judge, on random clamped curves of orders 2 to 8, rational or
// not, with multiple inner knots, planar or in space, of sizes 1e-3 to 1e3,
// some squashed flat or with a cusp, some mirror-symmetric, and short pieces
// (extent 1e-8 to 1e-5) far from the origin; and on points
// on the curve, near it, far from it, near its ends, near cusps and on the
// mirror plane of a symmetric curve (two feet at equal distance).
//
// Build and run (not built by default, not run by CI):
//   JOBS=3 tools/build plain survey_mdstptcv
//   build/bin/survey_mdstptcv [first_seed] [count] [tol_scale] [answers_file]
//   build/bin/survey_mdstptcv --show SEED [tol_scale]
// tol_scale multiplies the default dist_tol (through BSchgdeppar; 1 by
// default, 0.1 for a tenth). The first form prints one line per case whose
// distance exceeds the judge's by more than dist_tol / 100 and a summary
// (cases beyond dist_tol / 100 and beyond dist_tol, by kind of point); with
// answers_file every answer (rc, parameter, distance as hexadecimal
// doubles) is written there, one line a case, so that two builds can be
// compared bit for bit. --show prints one case in full (with the foot
// BSperpa gives for it).
//
// The judge (no splinekit routine but BSmdstptcv and BSchgdeppar is called
// in the survey):
// its own de Boor evaluation of each span in long double on the weighted
// poles, 48 * order samples a span (and the span's ends), then a
// golden-section search on the bracket of every sample that is a local
// minimum of the sampled distance, and a
// few Newton steps on (c(t) - p) . c'(t) from its result, kept when nearer.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"

namespace {

using LD = long double;

struct Curve {
  int k = 0;
  int n = 0;
  bool rational = false;
  std::vector<double> poles;  // weighted when rational
  std::vector<double> weights;
  std::vector<double> knots;
  TRVbsp_curve rec() {
    TRVbsp_curve c{};
    c.order = static_cast<TRVshort>(k);
    c.num_poles = n;
    c.num_knots = n + k;
    c.poles = poles.data();
    c.knots = knots.data();
    c.rational = rational;
    c.weights = rational ? weights.data() : nullptr;
    c.non_uniform = 1;
    return c;
  }
};

// Point (and first derivative) of span j at t in long double by de Boor on
// the homogeneous poles; the derivative by the difference of the last level.
void span_eval(const Curve &c, int j, LD t, LD *pt, LD *der) {
  const int k = c.k;
  LD h[16][4];
  for (int m = 0; m < k; ++m) {
    const int i = j - k + 1 + m;
    const LD w = c.rational ? c.weights[i] : 1.0L;
    for (int d = 0; d < 3; ++d) h[m][d] = c.poles[3 * i + d];
    h[m][3] = w;
  }
  const double *T = c.knots.data();
  LD last[2][4] = {};
  for (int r = 1; r < k; ++r) {
    for (int m = k - 1; m >= r; --m) {
      const int i = j - k + 1 + m;
      const LD a = (t - T[i]) / (static_cast<LD>(T[i + k - r]) - T[i]);
      for (int d = 0; d < 4; ++d) h[m][d] = (1 - a) * h[m - 1][d] + a * h[m][d];
    }
    if (r == k - 2)
      for (int d = 0; d < 4; ++d) {
        last[0][d] = h[k - 2][d];
        last[1][d] = h[k - 1][d];
      }
  }
  if (k == 2) {
    for (int d = 0; d < 4; ++d) {
      const int i = j - 1;
      last[0][d] = d < 3 ? c.poles[3 * i + d] : (c.rational ? c.weights[i] : 1.0L);
      last[1][d] = d < 3 ? c.poles[3 * (i + 1) + d] : (c.rational ? c.weights[i + 1] : 1.0L);
    }
  }
  const LD W = h[k - 1][3];
  for (int d = 0; d < 3; ++d) pt[d] = h[k - 1][d] / W;
  if (der) {
    const LD scale = (k - 1) / (static_cast<LD>(T[j + 1]) - T[j]);
    LD dh[4];
    for (int d = 0; d < 4; ++d) dh[d] = scale * (last[1][d] - last[0][d]);
    for (int d = 0; d < 3; ++d) der[d] = (dh[d] - pt[d] * dh[3]) / W;
  }
}

LD dist_to(const LD *a, const double *p) {
  LD s = 0;
  for (int d = 0; d < 3; ++d) s += (a[d] - p[d]) * (a[d] - p[d]);
  return std::sqrt(s);
}

// Which span holds t (for the judge's distance at the library's answer):
// the span on the left of a knot, as BScveval takes it.
int span_of(const Curve &c, double t) {
  const double *T = c.knots.data();
  for (int j = c.k - 1; j <= c.n - 1; ++j)
    if (T[j + 1] > T[j] && t <= T[j + 1]) return j;
  return c.n - 1;
}

struct Judged {
  LD dist;
  LD par;
};

Judged judge(const Curve &c, const double *p) {
  const double *T = c.knots.data();
  const int per = 48 * c.k;
  struct S {
    int j;
    LD t;
    LD d;
  };
  std::vector<S> s;
  for (int j = c.k - 1; j <= c.n - 1; ++j) {
    if (!(T[j + 1] > T[j])) continue;
    for (int m = 0; m <= per; ++m) {
      const LD t = T[j] + (static_cast<LD>(T[j + 1]) - T[j]) * m / per;
      LD q[3];
      span_eval(c, j, t, q, nullptr);
      s.push_back({j, t, dist_to(q, p)});
    }
  }
  Judged best{HUGE_VALL, 0};
  for (const S &x : s)
    if (x.d < best.dist) best = {x.d, x.t};
  auto f = [&](int j, LD t) {
    LD q[3];
    span_eval(c, j, t, q, nullptr);
    return dist_to(q, p);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const bool lm = (i == 0 || s[i - 1].j != s[i].j || s[i - 1].d >= s[i].d) &&
                    (i + 1 == s.size() || s[i + 1].j != s[i].j || s[i + 1].d >= s[i].d);
    if (!lm) continue;
    const int j = s[i].j;
    LD a = (i > 0 && s[i - 1].j == j) ? s[i - 1].t : s[i].t;
    LD b = (i + 1 < s.size() && s[i + 1].j == j) ? s[i + 1].t : s[i].t;
    const LD g = (std::sqrt(5.0L) - 1) / 2;
    LD x1 = b - g * (b - a), x2 = a + g * (b - a);
    LD f1 = f(j, x1), f2 = f(j, x2);
    for (int it = 0; it < 200 && b - a > 0; ++it) {
      if (f1 < f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = b - g * (b - a);
        f1 = f(j, x1);
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = a + g * (b - a);
        f2 = f(j, x2);
      }
    }
    LD t = f1 < f2 ? x1 : x2;
    LD d = std::min(f1, f2);
    // Newton on the perpendicularity from there (second derivative by a
    // difference of first derivatives), kept when nearer.
    LD tn = t;
    for (int it = 0; it < 6; ++it) {
      LD q[3], dq[3], q2[3], dq2[3];
      const LD h = (static_cast<LD>(T[j + 1]) - T[j]) * 1e-7L;
      span_eval(c, j, tn, q, dq);
      span_eval(c, j, tn + h, q2, dq2);
      LD g0 = 0, g1 = 0;
      for (int e = 0; e < 3; ++e) {
        g0 += (q[e] - p[e]) * dq[e];
        g1 += dq[e] * dq[e] + (q[e] - p[e]) * (dq2[e] - dq[e]) / h;
      }
      if (!(g1 > 0)) break;
      tn -= g0 / g1;
      tn = std::min<LD>(std::max<LD>(tn, T[j]), T[j + 1]);
    }
    const LD dn = f(j, tn);
    if (dn < d) {
      d = dn;
      t = tn;
    }
    if (d < best.dist) best = {d, t};
  }
  return best;
}

struct Case {
  Curve c;
  double p[3];
  int kind;  // index into kKinds
  double size;
};

const char *const kKinds[] = {"on", "near", "far", "end", "cusp", "mirror", "knot"};
constexpr int kNumKinds = 7;

Case make_case(uint64_t seed) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 12345);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  auto uni = [&](double a, double b) { return a + (b - a) * U(rng); };
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  Case cs;
  Curve &c = cs.c;
  c.k = 2 + pick(7);
  const bool mirror = pick(8) == 0;
  c.n = c.k + pick(c.k + 4);
  if (mirror && c.n % 2 == 1) c.n += 1;
  c.rational = pick(3) == 0;
  const bool planar = pick(2) == 0;
  // One curve in eight is a short piece far from the origin (extent 1e-8 to
  // 1e-5 at coordinates up to 10), as the pieces cut from curves are.
  const bool tiny = pick(8) == 0;
  const double size = tiny ? std::pow(10.0, uni(-8.0, -5.0)) : std::pow(10.0, uni(-3.0, 3.0));
  const double shift[3] = {tiny ? uni(-10, 10) : 0.0, tiny ? uni(-10, 10) : 0.0, tiny && !planar ? uni(-10, 10) : 0.0};
  cs.size = size;
  const double squash = pick(5) == 0 ? std::pow(10.0, uni(-6.0, -2.0)) : 1.0;
  // Knots: clamped on [0, 1] (sometimes shifted and stretched), inner
  // knots random with multiplicities up to order - 1.
  const int inner = c.n - c.k;
  std::vector<double> in;
  while (static_cast<int>(in.size()) < inner) {
    const double v = uni(0.02, 0.98);
    int mult = pick(4) == 0 ? 1 + pick(c.k - 1 > 0 ? c.k - 1 : 1) : 1;
    for (int m = 0; m < mult && static_cast<int>(in.size()) < inner; ++m) in.push_back(v);
  }
  std::sort(in.begin(), in.end());
  if (mirror) {
    // symmetric knots
    for (int i = 0; i < inner / 2; ++i) in[static_cast<size_t>(inner - 1 - i)] = 1.0 - in[static_cast<size_t>(i)];
    if (inner % 2 == 1) in[static_cast<size_t>(inner / 2)] = 0.5;
    std::sort(in.begin(), in.end());
  }
  const double t0 = pick(3) == 0 ? uni(-10.0, 10.0) : 0.0;
  const double span = pick(3) == 0 ? std::pow(10.0, uni(-2.0, 2.0)) : 1.0;
  c.knots.assign(static_cast<size_t>(c.k), t0);
  for (double v : in) c.knots.push_back(t0 + span * v);
  for (int m = 0; m < c.k; ++m) c.knots.push_back(t0 + span);
  // Poles: a random walk, squashed along y (and z) when asked.
  c.poles.assign(static_cast<size_t>(3 * c.n), 0.0);
  c.weights.assign(static_cast<size_t>(c.n), 1.0);
  double at[3] = {uni(-1, 1) * size, uni(-1, 1) * size, planar ? 0.0 : uni(-1, 1) * size};
  for (int i = 0; i < c.n; ++i) {
    for (int d = 0; d < 3; ++d) {
      double step = uni(-1, 1) * size;
      if (d == 0) step = std::fabs(step) * (pick(4) == 0 ? -0.3 : 1.0);
      if (d > 0) step *= squash;
      if (d == 2 && planar) step = 0.0;
      at[d] += step;
      c.poles[static_cast<size_t>(3 * i + d)] = at[d] + shift[d];
    }
    if (c.rational) c.weights[static_cast<size_t>(i)] = std::pow(10.0, uni(-0.7, 0.7));
  }
  int cusp = -1;
  if (c.k >= 3 && c.n >= 3 && pick(4) == 0) {
    // A repeated pole makes a cusp-like turn (a true cusp at a knot of
    // multiplicity order - 2).
    cusp = 1 + pick(c.n - 2);
    for (int d = 0; d < 3; ++d) c.poles[static_cast<size_t>(3 * cusp + d)] = c.poles[static_cast<size_t>(3 * (cusp - 1) + d)];
  }
  if (mirror) {
    // Mirrored in x = 0, order of poles reversed.
    for (int i = 0; i < c.n / 2; ++i) {
      const int o = c.n - 1 - i;
      c.poles[static_cast<size_t>(3 * o)] = 2.0 * shift[0] - c.poles[static_cast<size_t>(3 * i)];
      for (int d = 1; d < 3; ++d) c.poles[static_cast<size_t>(3 * o + d)] = c.poles[static_cast<size_t>(3 * i + d)];
      c.weights[static_cast<size_t>(o)] = c.weights[static_cast<size_t>(i)];
    }
    cusp = -1;
  }
  if (c.rational)
    for (int i = 0; i < c.n; ++i)
      for (int d = 0; d < 3; ++d) c.poles[static_cast<size_t>(3 * i + d)] *= c.weights[static_cast<size_t>(i)];
  // The point.
  cs.kind = mirror ? 5 : pick(kNumKinds);
  if (cs.kind == 5 && !mirror) cs.kind = 1;
  if (cs.kind == 4 && cusp < 0) cs.kind = 1;
  auto curve_pt = [&](double t, LD *q, LD *dq) { span_eval(c, span_of(c, t), t, q, dq); };
  const double ta = c.knots[static_cast<size_t>(c.k - 1)], tb = c.knots[static_cast<size_t>(c.n)];
  const double off = size * std::pow(10.0, uni(-10.0, -1.0));
  auto rnd_dir = [&](double *v) {
    double s = 0;
    for (int d = 0; d < 3; ++d) {
      v[d] = uni(-1, 1);
      if (planar && d == 2) v[d] = 0;
      s += v[d] * v[d];
    }
    s = std::sqrt(s);
    for (int d = 0; d < 3; ++d) v[d] /= s > 0 ? s : 1;
  };
  double v[3];
  rnd_dir(v);
  LD q[3], dq[3];
  switch (cs.kind) {
    case 0: {
      curve_pt(uni(ta, tb), q, nullptr);
      for (int d = 0; d < 3; ++d) cs.p[d] = static_cast<double>(q[d]);
      break;
    }
    case 1: {
      curve_pt(uni(ta, tb), q, dq);
      // off the curve, across its tangent
      LD tl = std::sqrt(dq[0] * dq[0] + dq[1] * dq[1] + dq[2] * dq[2]);
      LD dv = 0;
      for (int d = 0; d < 3; ++d) dv += v[d] * (tl > 0 ? dq[d] / tl : 0);
      for (int d = 0; d < 3; ++d) {
        LD w = v[d] - (tl > 0 ? dv * dq[d] / tl : 0);
        cs.p[d] = static_cast<double>(q[d] + off * w);
      }
      if (planar) cs.p[2] = static_cast<double>(q[2]);
      break;
    }
    case 2: {
      curve_pt(uni(ta, tb), q, nullptr);
      const double far = size * uni(2.0, 20.0);
      for (int d = 0; d < 3; ++d) cs.p[d] = static_cast<double>(q[d]) + far * v[d];
      break;
    }
    case 3: {
      curve_pt(pick(2) ? ta : tb, q, nullptr);
      for (int d = 0; d < 3; ++d) cs.p[d] = static_cast<double>(q[d]) + off * v[d];
      break;
    }
    case 4: {
      for (int d = 0; d < 3; ++d) cs.p[d] = c.poles[static_cast<size_t>(3 * cusp + d)] / c.weights[static_cast<size_t>(cusp)] + off * v[d];
      break;
    }
    case 5: {
      curve_pt(uni(ta, 0.5 * (ta + tb)), q, nullptr);
      cs.p[0] = shift[0];
      cs.p[1] = static_cast<double>(q[1]) + uni(-1, 1) * size * 0.5;
      cs.p[2] = planar ? 0.0 : static_cast<double>(q[2]) + uni(-1, 1) * size * 0.5;
      break;
    }
    default: {
      // near an inner knot (where a span ends)
      const double t = inner > 0 ? c.knots[static_cast<size_t>(c.k + pick(inner))] : ta;
      curve_pt(t, q, nullptr);
      for (int d = 0; d < 3; ++d) cs.p[d] = static_cast<double>(q[d]) + off * v[d];
      break;
    }
  }
  return cs;
}

void show(const Case &cs) {
  const Curve &c = cs.c;
  std::printf("order %d poles %d rational %d kind %s size %.3g\nknots", c.k, c.n, c.rational ? 1 : 0,
              kKinds[cs.kind], cs.size);
  for (double t : c.knots) std::printf(" %a", t);
  std::printf("\npoles (weighted) / weights\n");
  for (int i = 0; i < c.n; ++i)
    std::printf("  %a %a %a %a\n", c.poles[static_cast<size_t>(3 * i)], c.poles[static_cast<size_t>(3 * i + 1)],
                c.poles[static_cast<size_t>(3 * i + 2)], c.weights[static_cast<size_t>(i)]);
  std::printf("point %a %a %a\n", cs.p[0], cs.p[1], cs.p[2]);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--show") == 0) {
    const uint64_t seed = std::strtoull(argv[2], nullptr, 10);
    const double scale = argc >= 4 ? std::atof(argv[3]) : 1.0;
    BSrc rc = 0;
    BSchgdeppar(1e-6 * scale, &rc);
    Case cs = make_case(seed);
    show(cs);
    TRVbsp_curve rec = cs.c.rec();
    double par = 0, base[3], dist = 0;
    rc = 0;
    BSmdstptcv(&rec, cs.p, &par, base, &dist, &rc);
    TRVshort num = 0;
    double foot = 0;
    int side = 0;
    BSrc prc = 0;
    BSperpa(&prc, &rec, cs.p, cs.p, &num, &foot, &side);
    std::printf("BSperpa rc %d feet %d foot %.17g\n", prc, num, foot);
    const Judged J = judge(cs.c, cs.p);
    std::printf("library rc %d par %.17g dist %.17g\njudge   par %.17Lg dist %.17Lg\n", rc, par, dist, J.par,
                J.dist);
    return 0;
  }
  const uint64_t first = argc >= 2 ? std::strtoull(argv[1], nullptr, 10) : 1;
  const uint64_t count = argc >= 3 ? std::strtoull(argv[2], nullptr, 10) : 20000;
  const double scale = argc >= 4 ? std::atof(argv[3]) : 1.0;
  FILE *answers = argc >= 5 ? std::fopen(argv[4], "w") : nullptr;
  BSrc rc = 0;
  BSchgdeppar(1e-6 * scale, &rc);
  const double dist_tol = BSparameters[BSTOLDIST];
  long over_small[kNumKinds] = {}, over_tol[kNumKinds] = {}, total[kNumKinds] = {}, failed = 0, judge_worse = 0;
  double worst = 0;
  for (uint64_t s = first; s < first + count; ++s) {
    Case cs = make_case(s);
    TRVbsp_curve rec = cs.c.rec();
    double par = 0, base[3] = {0, 0, 0}, dist = 0;
    rc = 0;
    BSmdstptcv(&rec, cs.p, &par, base, &dist, &rc);
    if (answers) std::fprintf(answers, "%" PRIu64 " %d %a %a\n", s, rc, par, dist);
    ++total[cs.kind];
    if (rc != 0) {
      ++failed;
      std::printf("seed %" PRIu64 " rc %d\n", s, rc);
      continue;
    }
    const Judged J = judge(cs.c, cs.p);
    // The judge's distance at the library's parameter, so that a base point
    // off the curve does not pass.
    LD q[3];
    span_eval(cs.c, span_of(cs.c, par), par, q, nullptr);
    const LD at = std::max<LD>(dist_to(q, cs.p), dist);
    // Rounding of the coordinates themselves.
    LD big = 0;
    for (double v : cs.c.poles) big = std::max<LD>(big, std::fabs(v));
    const LD floor = 1e-12L * cs.size + 1e-15L * big;
    const LD excess = at - J.dist - floor;
    if (-excess > dist_tol / 100) {
      ++judge_worse;
      std::printf("seed %" PRIu64 " judge farther: dist %.6Lg judge %.6Lg\n", s, at, J.dist);
    }
    if (excess > dist_tol / 100) {
      ++over_small[cs.kind];
      if (excess > dist_tol) ++over_tol[cs.kind];
      worst = std::max(worst, static_cast<double>(excess / dist_tol));
      std::printf("seed %" PRIu64 " %s order %d rational %d size %.2g: dist %.6Lg judge %.6Lg (excess %.3Lg dist_tol) par %.17g judge par %.17Lg\n",
                  s, kKinds[cs.kind], cs.c.k, cs.c.rational ? 1 : 0, cs.size, at, J.dist, excess / dist_tol, par, J.par);
    }
  }
  long a = 0, b = 0, t = 0;
  std::printf("dist_tol %g, cases by kind (beyond dist_tol/100, beyond dist_tol, all):\n", dist_tol);
  for (int i = 0; i < kNumKinds; ++i) {
    std::printf("  %-7s %6ld %6ld %7ld\n", kKinds[i], over_small[i], over_tol[i], total[i]);
    a += over_small[i];
    b += over_tol[i];
    t += total[i];
  }
  std::printf("  all     %6ld %6ld %7ld  (worst %.3g dist_tol; failed %ld; judge farther %ld)\n", a, b, t, worst,
              failed, judge_worse);
  if (answers) std::fclose(answers);
  return 0;
}
