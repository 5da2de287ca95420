// Cost and answer survey of BScv_slfint over generated planar curves of the
// kinds that stress it: squashed curves (branches within a few dist_tol of
// each other over long stretches), curves near a line, folds (a leg that
// runs out and comes back beside itself), looping curves, rational squashed
// curves, and the self-intersection bench's looping and squashed sets.
//
// It uses the public C interface only (splinekit.h), so that the same file
// builds against an older build of the library to compare costs and answers.
//
// Build (not built by default):  JOBS=3 tools/build plain survey_slfint_cost
// Against another checkout's library:
//   g++ -O2 -std=c++17 -I<checkout>/splinekit/include tests/splinekit/intersect/survey_slfint_cost.cpp
//       -L<checkout>/build/lib -lsplinekit -Wl,-rpath,<checkout>/build/lib -o survey_old
//
// Run:
//   survey_slfint_cost list [count]          the case names (count per family, default 40)
//   survey_slfint_cost one FAMILY SEED       one case, once: its counts (for callgrind, one case a process:
//       valgrind --tool=callgrind --toggle-collect=BScv_slfint --callgrind-out-file=x survey_slfint_cost one squashed 7)
//   survey_slfint_cost dump FAMILY FROM TO   every answer of seeds FROM..TO-1 in full (hexadecimal doubles), for
//                                            a bit-for-bit comparison of two builds (diff the outputs)
//   survey_slfint_cost pairs FAMILY FROM TO  BScvcvint on curve SEED and SEED + 1000 (both ways round) and on
//                                            curve SEED and itself moved by half a dist_tol, every answer in full
//   survey_slfint_cost file PATH             a recorded curve (order/poles/knots/pole lines), its answer in full
//
// What it judges: nothing on its own; the answers of two builds are compared
// by diff, and the instruction counts of BScv_slfint per case by callgrind.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "splinekit.h"
#include "../survey_curve.h"

namespace {

struct Case {
  int order = 4;
  std::vector<double> knots, poles, weights;  // poles as stored (times the weights when rational)
  bool closed = false;
};

std::vector<double> clamped(int k, int n, std::mt19937 *g, bool random_knots) {
  std::vector<double> t(k, 0.0);
  std::uniform_real_distribution<double> u(0.2, 1.0);
  double x = 0.0;
  for (int i = 1; i <= n - k; ++i) {
    x += random_knots ? u(*g) : 1.0;
    t.push_back(x);
  }
  x += random_knots ? u(*g) : 1.0;
  t.insert(t.end(), k, x);
  return t;
}

// Cartesian (x, y) poles placed into a case, turned by angle about the
// origin and moved by (ox, oy).
void place(Case *c, const std::vector<double> &xy, double angle, double ox, double oy) {
  const double ca = std::cos(angle), sa = std::sin(angle);
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    c->poles.push_back(ox + ca * xy[i] - sa * xy[i + 1]);
    c->poles.push_back(oy + sa * xy[i] + ca * xy[i + 1]);
    c->poles.push_back(0.0);
  }
}

void weigh(Case *c, std::mt19937 *g) {
  std::uniform_real_distribution<double> u(-1, 1);
  const size_t n = c->poles.size() / 3;
  for (size_t i = 0; i < n; ++i) {
    const double w = std::pow(2.0, u(*g));
    c->weights.push_back(w);
    for (int d = 0; d < 3; ++d) c->poles[3 * i + d] *= w;
  }
}

// Squashed: poles spread across s in x and h in y, h a few to thousands of
// dist_tol, s from 0.1 to 1e4; orders 3 to 8, 6 to 16 poles.
Case squashed(unsigned seed, bool rational) {
  std::mt19937 g(seed * 7919u + (rational ? 17u : 3u));
  std::uniform_real_distribution<double> u(-1, 1);
  Case c;
  c.order = 3 + static_cast<int>(g() % 6);
  const int n = c.order + 2 + static_cast<int>(g() % (15 - c.order));
  const double s = std::pow(10.0, 1.5 + 2.5 * u(g)), h = 1e-6 * std::pow(10.0, 2.0 + 1.5 * u(g));
  std::vector<double> xy;
  for (int j = 0; j < n; ++j) xy.insert(xy.end(), {s * u(g), h * u(g)});
  place(&c, xy, g() % 3 == 0 ? 3.14159 * u(g) : 0.0, s * u(g), s * u(g));
  c.knots = clamped(c.order, n, &g, g() % 2 == 0);
  if (rational) weigh(&c, &g);
  return c;
}

// Near a line: poles along a line with offsets of 0.05 to 20 dist_tol
// across it, in order or in random order along it.
Case near_line(unsigned seed) {
  std::mt19937 g(seed * 104729u + 5u);
  std::uniform_real_distribution<double> u(-1, 1);
  Case c;
  c.order = 2 + static_cast<int>(g() % 7);
  const int n = c.order + 1 + static_cast<int>(g() % 10);
  const double s = std::pow(10.0, 1.0 + 2.0 * u(g)), h = 1e-6 * std::pow(10.0, 0.5 + 0.8 * u(g));
  const bool ordered = g() % 3 == 0;
  std::vector<double> xy;
  for (int j = 0; j < n; ++j) {
    const double x = ordered ? s * (-1.0 + 2.0 * (j + 0.3 * u(g)) / n) : s * u(g);
    xy.insert(xy.end(), {x, h * u(g)});
  }
  place(&c, xy, 3.14159 * u(g), s * u(g), s * u(g));
  c.knots = clamped(c.order, n, &g, g() % 2 == 0);
  return c;
}

// Folds: a leg of poles out along x, a tip, and the way back within h of
// the leg (h from 0.1 to 1000 dist_tol), with a turn of the leg now and then.
Case fold(unsigned seed) {
  std::mt19937 g(seed * 15485863u + 11u);
  std::uniform_real_distribution<double> u(-1, 1);
  Case c;
  c.order = 3 + static_cast<int>(g() % 4);
  const int leg = 3 + static_cast<int>(g() % 7);
  const double s = std::pow(10.0, 1.0 + 2.5 * u(g)), h = 1e-6 * std::pow(10.0, 1.0 + 2.0 * u(g));
  const double bend = g() % 2 == 0 ? 0.0 : 0.2 * u(g);
  const double step = s / leg, tip = step * (0.02 + 0.3 * (u(g) + 1.0));
  std::vector<double> xy;
  for (int j = 0; j < leg; ++j) xy.insert(xy.end(), {j * step, bend * j * j * step / leg});
  const double xe = (leg - 1) * step, ye = bend * (leg - 1) * (leg - 1) * step / leg;
  xy.insert(xy.end(), {xe + tip, ye + h * (1.0 + u(g))});
  const int back = leg - static_cast<int>(g() % 3);
  for (int j = back - 1; j >= 0; --j) xy.insert(xy.end(), {j * step + 0.2 * step * u(g), bend * j * j * step / leg + h * u(g)});
  const int n = static_cast<int>(xy.size() / 2);
  if (n < c.order) c.order = n;
  place(&c, xy, 3.14159 * u(g), s * u(g), s * u(g));
  c.knots = clamped(c.order, n, &g, g() % 2 == 0);
  return c;
}

// Looping curves: 8 to 16 poles in a square of side 2 s, orders 3 to 6.
Case loops(unsigned seed) {
  std::mt19937 g(seed * 7727u + 23u);
  std::uniform_real_distribution<double> u(-1, 1);
  Case c;
  c.order = 3 + static_cast<int>(g() % 4);
  const int n = 8 + static_cast<int>(g() % 9);
  const double s = std::pow(10.0, 2.0 * u(g));
  std::vector<double> xy;
  for (int j = 0; j < n; ++j) xy.insert(xy.end(), {s * u(g), s * u(g)});
  place(&c, xy, 0.0, 0.0, 0.0);
  c.knots = clamped(c.order, n, &g, g() % 2 == 0);
  return c;
}

// The self-intersection bench's sets (bench_bscut.cpp): curve i of the 200
// looping curves (seed 2103) or of the 40 squashed curves (seed 2104).
Case bench_set(unsigned index, bool squashed_set) {
  std::mt19937 g(squashed_set ? 2104 : 2103);
  std::uniform_real_distribution<double> u(-1, 1);
  Case c;
  const unsigned count = squashed_set ? 40 : 200;
  index %= count;
  std::vector<double> p;
  for (unsigned i = 0; i <= index; ++i) {
    p.clear();
    if (squashed_set) {
      const double h = 1e-4 * std::pow(2.0, u(g));
      for (int j = 0; j < 10; ++j) p.insert(p.end(), {u(g), h * u(g), 0.0});
      c.order = 4 + static_cast<int>(i % 2);
    } else {
      for (int j = 0; j < 12; ++j) p.insert(p.end(), {u(g), u(g), 0.0});
      c.order = 4;
    }
  }
  c.poles = p;
  const int n = static_cast<int>(p.size() / 3);
  c.knots.assign(c.order, 0.0);
  for (int i = 1; i <= n - c.order; ++i) c.knots.push_back(i);
  c.knots.insert(c.knots.end(), c.order, static_cast<double>(n - c.order + 1));
  return c;
}

const char *const kFamilies[] = {"squashed", "squashed-rational", "near-line", "fold", "loops", "bench-loops",
                                 "bench-squashed"};

bool make_case(const std::string &family, unsigned seed, Case *c) {
  if (family == "squashed") *c = squashed(seed, false);
  else if (family == "squashed-rational") *c = squashed(seed, true);
  else if (family == "near-line") *c = near_line(seed);
  else if (family == "fold") *c = fold(seed);
  else if (family == "loops") *c = loops(seed);
  else if (family == "bench-loops") *c = bench_set(seed, false);
  else if (family == "bench-squashed") *c = bench_set(seed, true);
  else return false;
  return true;
}

// A recorded curve: "order K poles N rational R closed C", "knots ...",
// "pole x y z" lines (as stored), "weight w" lines when rational.
bool read_case(const std::string &path, Case *c) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "order") {
      std::string w;
      int n = 0, r = 0, cl = 0;
      s >> c->order >> w >> n >> w >> r >> w >> cl;
      c->closed = cl != 0;
    } else if (key == "knots") {
      double x;
      while (s >> x) c->knots.push_back(x);
    } else if (key == "pole") {
      double x, y, z;
      s >> x >> y >> z;
      c->poles.insert(c->poles.end(), {x, y, z});
    } else if (key == "weight" || key == "weights") {
      double w;
      while (s >> w) c->weights.push_back(w);
    }
  }
  return c->order > 0 && !c->poles.empty();
}

struct Answer {
  BSrc rc = 0;
  int n = 0, m = 0;
  std::vector<double> a, b, c, d, e, f;
};

Answer run(Case &k) {
  TRVbsp_curve cv = survey_curve(k);
  Answer r;
  double *p[6] = {};
  BScv_slfint(&r.rc, &cv, &r.n, &p[0], &p[1], &r.m, &p[2], &p[3], &p[4], &p[5]);
  if (p[0]) r.a.assign(p[0], p[0] + r.n), r.b.assign(p[1], p[1] + r.n);
  if (p[2]) {
    r.c.assign(p[2], p[2] + r.m), r.d.assign(p[3], p[3] + r.m);
    r.e.assign(p[4], p[4] + r.m), r.f.assign(p[5], p[5] + r.m);
  }
  for (double *q : p)
    if (q) BSdbgfree(q);
  return r;
}


// BScvcvint on two curves (room for 8 points and 4 overlaps given, more
// allocated by it), every answer printed in full.
void print_pair(const std::string &name, Case &x, Case &y) {
  TRVbsp_curve a = survey_curve(x), b = survey_curve(y);
  TRVpoint ip[8], ep[8];
  double q0[8], q1[8], v0[8], v1[8];
  int n = 0, m = 0;
  TRVboolean pa = 0, oa = 0;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BSrc rc = 0;
  BScvcvint(&a, &b, 1, 8, 4, ip, q0, q1, ep, v0, v1, &n, &m, &pa, &oa, &xp, &x0, &x1, &xe, &y0, &y1, &rc);
  std::printf("%s rc %d points %d overlaps %d\n", name.c_str(), static_cast<int>(rc), n, m);
  if (rc == 0) {
    const TRVpoint *P = pa ? xp : ip, *E = oa ? xe : ep;
    const double *A = pa ? x0 : q0, *B = pa ? x1 : q1, *C = oa ? y0 : v0, *D = oa ? y1 : v1;
    for (int i = 0; i < n; ++i) std::printf("  point %a %a %a %a %a\n", A[i], B[i], P[i][0], P[i][1], P[i][2]);
    for (int i = 0; i < 2 * m; ++i) std::printf("  end %a %a %a %a %a\n", C[i], D[i], E[i][0], E[i][1], E[i][2]);
  }
  for (void *q : {static_cast<void *>(xp), static_cast<void *>(x0), static_cast<void *>(x1), static_cast<void *>(xe),
                  static_cast<void *>(y0), static_cast<void *>(y1)})
    if (q) BSdbgfree(q);
}

void print_full(const std::string &name, const Answer &r) {
  std::printf("%s rc %d pairs %d records %d\n", name.c_str(), static_cast<int>(r.rc), r.n, r.m);
  for (int i = 0; i < r.n; ++i) std::printf("  pair %a %a\n", r.a[i], r.b[i]);
  for (int i = 0; i < r.m; ++i) std::printf("  record %a %a %a %a\n", r.c[i], r.d[i], r.e[i], r.f[i]);
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "list") {
    const int count = argc > 2 ? std::atoi(argv[2]) : 40;
    for (const char *f : kFamilies)
      for (int s = 0; s < count; ++s) std::printf("%s %d\n", f, s);
    return 0;
  }
  if (mode == "one" && argc == 4) {
    Case c;
    if (!make_case(argv[2], static_cast<unsigned>(std::atoi(argv[3])), &c)) return 2;
    const Answer r = run(c);
    std::printf("%s %s rc %d pairs %d records %d\n", argv[2], argv[3], static_cast<int>(r.rc), r.n, r.m);
    return 0;
  }
  if (mode == "dump" && argc == 5) {
    const int from = std::atoi(argv[3]), to = std::atoi(argv[4]);
    for (int s = from; s < to; ++s) {
      Case c;
      if (!make_case(argv[2], static_cast<unsigned>(s), &c)) return 2;
      print_full(std::string(argv[2]) + " " + std::to_string(s), run(c));
    }
    return 0;
  }
  if (mode == "pairs" && argc == 5) {
    // Curve SEED against curve SEED + 1000 of the family, both ways round
    // (squashed and near-line curves of one family lie near each other
    // along long stretches where their scales and places agree).
    const int from = std::atoi(argv[3]), to = std::atoi(argv[4]);
    for (int s = from; s < to; ++s) {
      Case x, y;
      if (!make_case(argv[2], static_cast<unsigned>(s), &x) || !make_case(argv[2], static_cast<unsigned>(s + 1000), &y))
        return 2;
      const std::string name = std::string(argv[2]) + " " + std::to_string(s);
      print_pair(name + " ab", x, y);
      print_pair(name + " ba", y, x);
      // The curve against a copy of itself moved by half a dist_tol across.
      Case z = x;
      const size_t n = z.poles.size() / 3;
      for (size_t i = 0; i < n; ++i) z.poles[3 * i + 1] += 0.5e-6 * (z.weights.empty() ? 1.0 : z.weights[i]);
      print_pair(name + " shifted", x, z);
    }
    return 0;
  }
  if (mode == "file" && argc == 3) {
    Case c;
    if (!read_case(argv[2], &c)) return 2;
    print_full(argv[2], run(c));
    return 0;
  }
  std::fprintf(stderr,
               "usage: survey_slfint_cost list [count] | one FAMILY SEED | dump FAMILY FROM TO | pairs FAMILY FROM TO |"
               " file PATH\n");
  return 2;
}
