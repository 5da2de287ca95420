// Cost and answer survey of BScvoffsetd over generated planar curves, for
// comparing two builds of the library case by case:
//   bench    the offset bench's cases (bench_bsoffset.cpp): the 200-span
//            cubic wave by 0.05 and the 50-span rational ellipse by 0.2 at
//            offset tolerances 1e-3, 1e-5 and 1e-7, and the comb offset
//            inward with its loops cut (seeds 0-6; others wrap round);
//   loops    open curves whose offsets cross themselves, with their loops
//            cut (code2 1 or 2): tight bends offset to their inside by more
//            than the bend's radius, hairpins offset between their legs by
//            more than half the gap, cusps (a crossed quadrilateral), and
//            wandering polygons offset by a large share of their size;
//   closed   closed outlines with notches and spikes offset inward (loops)
//            and outward, loops cut;
//   smooth   gently waving open curves offset by a small share of their
//            bends' radii, orders 3-6, a third rational, loops cut.
// Sizes 1e-2 to 1e2, offset tolerances 1e-6 to 1e-3.
//
// It uses the public C interface only (splinekit.h), so that the same file
// builds against an older build of the library to compare costs and answers.
//
// Build (not built by default):  JOBS=3 tools/build plain survey_offset_cost
// Against another checkout's library:
//   g++ -O2 -std=c++17 -I<checkout>/splinekit/include tests/splinekit/offset/survey_offset_cost.cpp
//       -L<checkout>/build/lib -lsplinekit -Wl,-rpath,<checkout>/build/lib -o survey_old
//
// Run:
//   survey_offset_cost list [count]          the case names (count per family, default 40; bench has 7)
//   survey_offset_cost one FAMILY SEED       one case, once: its code and piece count (for callgrind, one
//       case a process: valgrind --tool=callgrind --collect-atstart=no --toggle-collect=BScvoffsetd
//                       --callgrind-out-file=x survey_offset_cost one loops 7)
//   survey_offset_cost dump FAMILY FROM TO   every answer of seeds FROM..TO-1 in full (hexadecimal doubles),
//                                            for a bit-for-bit comparison of two builds (diff the outputs)
//
// What it judges: nothing on its own; the answers of two builds are compared
// by diff, and the instruction counts of BScvoffsetd per case by callgrind.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"
#include "../survey_curve.h"

namespace {

const double kPi = 3.14159265358979323846;

struct Case {
  int order = 4;
  std::vector<double> knots, poles, weights;  // poles as stored (times the weights when rational)
  bool closed = false;
  double d = 0.1, tol = 1e-3;
  int code1 = 0, code2 = 2;
};

void clamp_knots(Case *c, int n, std::mt19937_64 *g, bool random_knots) {
  std::uniform_real_distribution<double> u(0.3, 1.5);
  const int k = c->order;
  c->knots.assign(k, 0.0);
  double t = 0.0;
  for (int i = k; i < n; ++i) c->knots.push_back(t += random_knots ? u(*g) : 1.0);
  t += random_knots ? u(*g) : 1.0;
  c->knots.insert(c->knots.end(), k, t);
}

// Poles from (x, y) points scaled by size and moved by (ox, oy), weighted
// (stored times the weight) when rational.
void place(Case *c, const std::vector<double> &xy, double size, double ox, double oy, std::mt19937_64 *g,
           bool rational) {
  std::uniform_real_distribution<double> w(0.5, 2.0);
  const size_t n = xy.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    // The ends of a closed outline share one weight, so that they meet.
    const double wi = !rational ? 1.0 : (c->closed && i + 1 == n) ? c->weights.front() : w(*g);
    c->poles.insert(c->poles.end(), {wi * (ox + size * xy[2 * i]), wi * (oy + size * xy[2 * i + 1]), 0.0});
    if (rational) c->weights.push_back(wi);
  }
  clamp_knots(c, static_cast<int>(n), g, (*g)() % 2 == 0);
}

void draw_call(Case *c, std::mt19937_64 *g, double size, double share) {
  std::uniform_real_distribution<double> u(0, 1);
  c->d = share * size * (u(*g) < 0.5 ? -1.0 : 1.0);
  c->tol = std::pow(10.0, -6.0 + 3.0 * u(*g));
  if (c->tol > std::fabs(c->d) / 8) c->tol = std::fabs(c->d) / 8;
  c->code1 = u(*g) < 0.5 ? 1 : 0;
  c->code2 = u(*g) < 0.7 ? 2 : 1;
}

Case looping(unsigned seed) {
  std::mt19937_64 g(seed * 6151u + 29u);
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  auto I = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  Case c;
  c.order = I(3, 6);
  const bool rational = U(0, 1) < 0.25;
  const int kind = static_cast<int>(seed % 4);
  std::vector<double> xy;
  double share = 0.1;
  if (kind == 0) {
    // A tight bend: two legs meeting at a sharp turn rounded over a few
    // poles; offset to either side by a fifth to a half of the legs.
    const double turn = U(2.0, 3.0), l = U(0.5, 1.0);
    const int legs = I(2, 4);
    for (int i = legs; i > 0; --i) xy.insert(xy.end(), {-l * i / legs, U(-0.02, 0.02)});
    xy.insert(xy.end(), {0.0, 0.0});
    for (int i = 1; i <= legs; ++i) xy.insert(xy.end(), {std::cos(turn) * l * i / legs, std::sin(turn) * l * i / legs});
    share = U(0.2, 0.5);
  } else if (kind == 1) {
    // A hairpin: out along y = -gap/2, round, back along y = +gap/2; offset
    // by one to four times the gap.
    const double gap = std::pow(10.0, U(-2, -0.7));
    const int n1 = I(2, 4), n2 = I(2, 4);
    for (int i = 0; i <= n1; ++i) xy.insert(xy.end(), {-1.0 + 1.0 * i / n1, -gap / 2 + U(-0.1, 0.1) * gap});
    xy.insert(xy.end(), {U(0, 0.5) * gap, -gap / 2});
    xy.insert(xy.end(), {U(0, 0.5) * gap, gap / 2});
    for (int i = 0; i <= n2; ++i) xy.insert(xy.end(), {-1.0 * i / n2, gap / 2 + U(-0.1, 0.1) * gap});
    share = gap * U(1.0, 4.0);
  } else if (kind == 2) {
    // A cusp or a small loop: a crossed quadrilateral between two legs.
    const int before = I(1, 3), after = I(1, 3);
    for (int i = before; i > 0; --i) xy.insert(xy.end(), {-0.4 * i, U(-0.2, 0.2)});
    const double e1 = U(-0.2, 0.3), e2 = U(-0.2, 0.3), h = U(0.3, 1.0);
    xy.insert(xy.end(), {0, 0, 1 + e1, h, -e2, h, 1, 0});
    for (int i = 1; i <= after; ++i) xy.insert(xy.end(), {1 + 0.4 * i, U(-0.2, 0.2)});
    share = U(0.1, 0.4);
  } else {
    // A wandering polygon offset by a large share of its size.
    const int n = c.order + I(2, 8);
    for (int i = 0; i < n; ++i) xy.insert(xy.end(), {U(-1, 1), U(-1, 1)});
    share = U(0.2, 0.6);
  }
  if (static_cast<int>(xy.size() / 2) < c.order) c.order = static_cast<int>(xy.size() / 2);
  const double size = std::pow(10.0, U(-2, 2));
  place(&c, xy, size, U(-1, 1) * size, U(-1, 1) * size, &g, rational);
  draw_call(&c, &g, size, share);
  return c;
}

Case closed_outline(unsigned seed) {
  std::mt19937_64 g(seed * 3571u + 31u);
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  auto I = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  Case c;
  c.closed = true;
  c.order = I(2, 6);
  const bool rational = U(0, 1) < 0.25;
  // A star-shaped outline: radii about 1, with a notch or a spike now and
  // then; the last pole repeats the first.
  const int n = std::max(c.order + 2, I(6, 14));
  std::vector<double> xy;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n;
    double r = U(0.7, 1.2);
    const double pick = U(0, 1);
    if (pick < 0.15) r = U(0.2, 0.4);       // a notch
    else if (pick < 0.3) r = U(1.6, 2.2);   // a spike
    xy.insert(xy.end(), {r * std::cos(a), r * std::sin(a)});
  }
  xy.insert(xy.end(), {xy[0], xy[1]});
  const double size = std::pow(10.0, U(-2, 2));
  place(&c, xy, size, U(-1, 1) * size, U(-1, 1) * size, &g, rational);
  draw_call(&c, &g, size, U(0.05, 0.4));
  return c;
}

Case smooth(unsigned seed) {
  std::mt19937_64 g(seed * 2749u + 37u);
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  auto I = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  Case c;
  c.order = I(3, 6);
  const bool rational = U(0, 1) < 0.33;
  const int n = c.order + I(2, 20);
  const double amp = U(0.05, 0.3);
  std::vector<double> xy;
  for (int i = 0; i < n; ++i) xy.insert(xy.end(), {static_cast<double>(i), amp * U(-1, 1)});
  const double size = std::pow(10.0, U(-2, 2)) / n;
  place(&c, xy, size, U(-1, 1) * size, U(-1, 1) * size, &g, rational);
  draw_call(&c, &g, size, U(0.005, 0.1));
  return c;
}

// The offset bench's cases (bench_bsoffset.cpp).
Case bench_case(unsigned seed) {
  seed %= 7;
  Case c;
  const double tols[3] = {1e-3, 1e-5, 1e-7};
  if (seed < 3) {
    // 200-span cubic wave by 0.05, known normal, right side.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> y(-0.3, 0.3);
    const int spans = 200, n = spans + 3;
    c.order = 4;
    for (int i = 0; i < n; ++i) c.poles.insert(c.poles.end(), {static_cast<double>(i), y(gen), 0.0});
    c.knots.assign(4, 0.0);
    for (int i = 1; i < spans; ++i) c.knots.push_back(i);
    c.knots.insert(c.knots.end(), 4, static_cast<double>(spans));
    c.d = 0.05, c.tol = tols[seed], c.code1 = 0, c.code2 = 0;
  } else if (seed < 6) {
    // 50 rational quadratic arcs of a circle stretched to an ellipse, by 0.2.
    c.order = 3;
    c.closed = true;
    const int m = 50;
    const double h = kPi / m, w = std::cos(h);
    for (int i = 0; i < m; ++i) {
      const double t0 = 2 * h * i, t1 = t0 + h;
      c.poles.insert(c.poles.end(), {3.0 * std::cos(t0), 2.0 * std::sin(t0), 0.0});
      // Stored poles: the Cartesian pole times its weight, as the bench stores it.
      c.poles.insert(c.poles.end(), {3.0 * std::cos(t1) / w * w, 2.0 * std::sin(t1) / w * w, 0.0});
      c.weights.insert(c.weights.end(), {1.0, w});
    }
    c.poles.insert(c.poles.end(), {3.0, 0.0, 0.0});
    c.weights.push_back(1.0);
    c.knots.assign(3, 0.0);
    for (int i = 1; i < m; ++i) c.knots.insert(c.knots.end(), {double(i), double(i)});
    c.knots.insert(c.knots.end(), 3, double(m));
    c.d = 0.2, c.tol = tols[seed - 3], c.code1 = 0, c.code2 = 0;
  } else {
    // The comb: a bar with five teeth, offset inward by 0.3, loops cut.
    std::vector<double> xy{0, 0, 20, 0, 20, 2};
    for (int t = 4; t >= 0; --t) {
      const double x0 = 4.0 * t + 3.0, x1 = 4.0 * t + 1.0;
      if (t != 4) xy.insert(xy.end(), {x0 + 1.0, 2.0});
      xy.insert(xy.end(), {x0, 2.0, x0, 6.0, x1, 6.0, x1, 2.0});
    }
    xy.insert(xy.end(), {0, 2, 0, 0});
    c.order = 2;
    c.closed = true;
    const int n = static_cast<int>(xy.size() / 2);
    for (int i = 0; i < n; ++i) c.poles.insert(c.poles.end(), {xy[2 * i], xy[2 * i + 1], 0.0});
    c.knots.push_back(0);
    for (int i = 0; i < n; ++i) c.knots.push_back(i);
    c.knots.push_back(n - 1);
    c.d = -0.3, c.tol = 1e-3, c.code1 = 0, c.code2 = 2;
  }
  return c;
}

const char *const kFamilies[] = {"bench", "loops", "closed", "smooth"};

bool make_case(const std::string &family, unsigned seed, Case *c) {
  if (family == "bench") *c = bench_case(seed);
  else if (family == "loops") *c = looping(seed);
  else if (family == "closed") *c = closed_outline(seed);
  else if (family == "smooth") *c = smooth(seed);
  else return false;
  return true;
}

struct Answer {
  BSrc rc = 0;
  int num = 0;
  std::vector<std::string> curves;  // each curve of the answer in full
};

std::string describe(const TRVbsp_curve *cv) {
  std::string s;
  char buf[160];
  std::snprintf(buf, sizeof buf, "    curve order %d poles %ld rational %d closed %d periodic %d\n", cv->order,
                static_cast<long>(cv->num_poles), cv->rational ? 1 : 0, cv->phy_closed ? 1 : 0,
                cv->periodic ? 1 : 0);
  s += buf;
  s += "     knots";
  for (long i = 0; i < cv->num_knots; ++i) {
    std::snprintf(buf, sizeof buf, " %a", cv->knots[i]);
    s += buf;
  }
  s += "\n";
  for (long i = 0; i < cv->num_poles; ++i) {
    std::snprintf(buf, sizeof buf, "     pole %a %a %a", cv->poles[3 * i], cv->poles[3 * i + 1], cv->poles[3 * i + 2]);
    s += buf;
    if (cv->rational && cv->weights) {
      std::snprintf(buf, sizeof buf, " %a", cv->weights[i]);
      s += buf;
    }
    s += "\n";
  }
  return s;
}

Answer run(Case &k) {
  TRVbsp_curve cv = survey_curve(k);
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = k.tol;
  TRVbsp_curve *off = nullptr, **array = nullptr;
  TRVshort right = 1;
  double normal[3] = {0, 0, 1}, q[3] = {0, 0, 0};
  Answer r;
  BScvoffsetd(&cv, k.d, q, 1, k.code1, k.code2, &right, normal, &off, &r.num, &array, &r.rc);
  BSparameters[BSTOLOFFSET] = saved;
  BSrc f = 0;
  if (off) {
    r.curves.push_back(describe(off));
    BSfreecv(&f, off);
  }
  for (int i = 0; i < r.num && array; ++i)
    if (array[i]) {
      r.curves.push_back(describe(array[i]));
      BSfreecv(&f, array[i]);
    }
  if (array) BSdbgfree(array);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "list") {
    const int count = argc > 2 ? std::atoi(argv[2]) : 40;
    for (const char *f : kFamilies)
      for (int s = 0; s < (std::string(f) == "bench" ? 7 : count); ++s) std::printf("%s %d\n", f, s);
    return 0;
  }
  if (mode == "one" && argc == 4) {
    Case c;
    if (!make_case(argv[2], static_cast<unsigned>(std::atoi(argv[3])), &c)) return 2;
    const Answer r = run(c);
    std::printf("%s %s rc %d curves %zu\n", argv[2], argv[3], static_cast<int>(r.rc), r.curves.size());
    return 0;
  }
  if (mode == "dump" && argc == 5) {
    const int from = std::atoi(argv[3]), to = std::atoi(argv[4]);
    for (int s = from; s < to; ++s) {
      Case c;
      if (!make_case(argv[2], static_cast<unsigned>(s), &c)) return 2;
      const Answer r = run(c);
      std::printf("%s %d rc %d num %d curves %zu\n", argv[2], s, static_cast<int>(r.rc), r.num, r.curves.size());
      for (const std::string &x : r.curves) std::fputs(x.c_str(), stdout);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: survey_offset_cost list [count] | one FAMILY SEED | dump FAMILY FROM TO\n");
  return 2;
}
