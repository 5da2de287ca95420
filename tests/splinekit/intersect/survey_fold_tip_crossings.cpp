// Survey of BScv_slfint on crossings beside a fold's tip: planar curves of
// orders 3 to 6 that run out along a leg, turn at a tip and come back within
// 1e-3 to 1e3 dist_tol of the leg, then cross both legs with a straight
// stretch (a run of order + 1 poles on one line, leaning by up to 0.3) at
// 0.1 to 1e-5 of the tip pole's reach short of the curve's real tip, where
// the nearest point of a sample on the crossing stretch lies on either leg,
// between the search's samples of the folded span. The whole turned by a
// random angle; knots even or random.
//
// The judge is independent of the library: its own de Boor evaluation, a
// polyline of 40,000 points whose segments are tested pairwise (in blocks of
// 50 with boxes), each proper crossing refined by Newton's iteration on
// C(s) - C(t) = 0 within its segments. A judged crossing is found when a
// pair of the answer gives two points within 1e-5 of it, or a record holds
// both its parameters; at a crossing at a tiny angle, a pair of points within
// dist_tol of each other on the run through it (both parameters within 5e-3
// of the crossing's) takes it too, and is counted apart.
//
// Build (not built by default):  JOBS=3 tools/build plain survey_fold_tip_crossings
// Run:  survey_fold_tip_crossings FROM TO [verbose]
//   every lost crossing on a line "seed S LOST ...", the tally on the last line;
//   with verbose, every answer and every judged crossing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "splinekit.h"
#include "../survey_curve.h"

namespace {

struct Case {
  int order = 4;
  std::vector<double> knots, poles, weights;  // no weights: polynomial
  bool closed = false;
};

void eval(const Case &c, double t, double *p) {
  const int k = c.order, n = static_cast<int>(c.poles.size() / 3);
  int j = k - 1;
  while (j < n - 1 && t >= c.knots[static_cast<size_t>(j + 1)]) ++j;
  double d[20][3];
  for (int i = 0; i < k; ++i)
    for (int e = 0; e < 3; ++e) d[i][e] = c.poles[static_cast<size_t>(3 * (j - k + 1 + i) + e)];
  for (int r = 1; r < k; ++r)
    for (int i = k - 1; i >= r; --i) {
      const int q = j - k + 1 + i;
      const double a = (t - c.knots[static_cast<size_t>(q)]) /
                       (c.knots[static_cast<size_t>(q + k - r)] - c.knots[static_cast<size_t>(q)]);
      for (int e = 0; e < 3; ++e) d[i][e] = (1 - a) * d[i - 1][e] + a * d[i][e];
    }
  for (int e = 0; e < 3; ++e) p[e] = d[k - 1][e];
}

// The curve of a seed with its crossing stretch at x = cx_at less the seed's
// share of the tip's reach. With xtip, unturned, and the largest x of the
// curve's fold (its real tip) into *xtip.
Case build(unsigned seed, double cx_at, double *xtip) {
  std::mt19937 g(seed * 2654435761u + 7u);
  std::uniform_real_distribution<double> u(-1, 1);
  Case c;
  c.order = 3 + static_cast<int>(g() % 4);
  const double h = 1e-6 * std::pow(10.0, 3.0 * u(g));
  const double tip = 0.05 + 0.1 * (u(g) + 1);
  const int leg = 2 + static_cast<int>(g() % 3);
  std::vector<double> xy;
  for (int i = 0; i < leg; ++i) xy.insert(xy.end(), {static_cast<double>(i) / (leg - 1), 0.0});
  xy.insert(xy.end(), {1.0 + tip, h * (1 + u(g))});
  for (int i = leg - 1; i >= 0; --i) xy.insert(xy.end(), {static_cast<double>(i) / (leg - 1) + 0.05 * u(g), h * u(g)});
  const double short_of_tip = std::pow(10.0, -1.0 - 2.0 * (u(g) + 1));
  const double cx = cx_at - tip * short_of_tip;
  const double lean = 0.3 * u(g);
  xy.insert(xy.end(), {0.2, 1.0});
  for (int i = 0; i <= c.order; ++i) {
    const double y = 0.9 - 1.8 * i / c.order;
    xy.insert(xy.end(), {cx + lean * y, y});
  }
  xy.insert(xy.end(), {cx + 0.5, -1.0});
  const int n = static_cast<int>(xy.size() / 2);
  const double angle = 3.14159 * u(g);
  const double ca = xtip ? 1.0 : std::cos(angle), sa = xtip ? 0.0 : std::sin(angle);
  for (int i = 0; i < n; ++i) {
    const double x = xy[static_cast<size_t>(2 * i)], y = xy[static_cast<size_t>(2 * i + 1)];
    c.poles.insert(c.poles.end(), {ca * x - sa * y + 3.0, sa * x + ca * y - 2.0, 0.0});
  }
  c.knots.assign(static_cast<size_t>(c.order), 0.0);
  double t = 0;
  for (int i = 1; i <= n - c.order; ++i) c.knots.push_back(t += (g() % 2 ? 1.0 : 0.3 + 0.7 * (u(g) + 1) / 2));
  c.knots.insert(c.knots.end(), static_cast<size_t>(c.order), t + 1.0);
  if (xtip) {
    *xtip = -1e300;
    const double end = c.knots.back();
    for (int i = 0; i <= 200000; ++i) {
      double p[3];
      eval(c, end * i / 200000.0, p);
      if (std::fabs(p[1] + 2.0) < 1e-2 && p[0] - 3.0 > *xtip && p[0] - 3.0 < 1.0 + tip) *xtip = p[0] - 3.0;
    }
  }
  return c;
}

Case make(unsigned seed) {
  double xtip = 0.0;
  build(seed, 1.0, &xtip);
  return build(seed, xtip, nullptr);
}

struct Crossing {
  double s, t, gap;
};

// The crossings of the dense polyline, each refined by Newton's iteration
// on C(s) - C(t) = 0 (differences for the derivatives) within its segments.
std::vector<Crossing> judge(const Case &c) {
  const double end = c.knots.back();
  constexpr int N = 40000, B = 50, NB = N / B;
  std::vector<double> P(2 * (N + 1)), S(N + 1);
  for (int i = 0; i <= N; ++i) {
    double p[3];
    S[i] = end * i / N;
    eval(c, S[i], p);
    P[2 * i] = p[0];
    P[2 * i + 1] = p[1];
  }
  std::vector<double> bx0(NB), bx1(NB), by0(NB), by1(NB);
  for (int q = 0; q < NB; ++q) {
    bx0[q] = by0[q] = 1e300;
    bx1[q] = by1[q] = -1e300;
    for (int i = q * B; i <= (q + 1) * B; ++i) {
      bx0[q] = std::min(bx0[q], P[2 * i]);
      bx1[q] = std::max(bx1[q], P[2 * i]);
      by0[q] = std::min(by0[q], P[2 * i + 1]);
      by1[q] = std::max(by1[q], P[2 * i + 1]);
    }
  }
  std::vector<Crossing> out;
  for (int q = 0; q < NB; ++q)
    for (int r = q; r < NB; ++r) {
      if (bx1[q] < bx0[r] || bx1[r] < bx0[q] || by1[q] < by0[r] || by1[r] < by0[q]) continue;
      for (int i = q * B; i < (q + 1) * B; ++i)
        for (int j = std::max(i + 2, r * B); j < (r + 1) * B; ++j) {
          const double ax = P[2 * i], ay = P[2 * i + 1], bx = P[2 * i + 2], by = P[2 * i + 3];
          const double cx = P[2 * j], cy = P[2 * j + 1], dx = P[2 * j + 2], dy = P[2 * j + 3];
          const double d1 = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax), d2 = (bx - ax) * (dy - ay) - (by - ay) * (dx - ax);
          const double d3 = (dx - cx) * (ay - cy) - (dy - cy) * (ax - cx), d4 = (dx - cx) * (by - cy) - (dy - cy) * (bx - cx);
          if (!((d1 < 0) != (d2 < 0) && (d3 < 0) != (d4 < 0))) continue;
          double s = 0.5 * (S[i] + S[i + 1]), t = 0.5 * (S[j] + S[j + 1]);
          for (int it = 0; it < 50; ++it) {
            double p[3], pq[3], ps[3], qt[3];
            const double e = 1e-7;
            eval(c, s, p);
            eval(c, t, pq);
            eval(c, s + e, ps);
            eval(c, t + e, qt);
            const double a11 = (ps[0] - p[0]) / e, a21 = (ps[1] - p[1]) / e;
            const double a12 = -(qt[0] - pq[0]) / e, a22 = -(qt[1] - pq[1]) / e;
            const double r1 = p[0] - pq[0], r2 = p[1] - pq[1], det = a11 * a22 - a12 * a21;
            if (det == 0) break;
            s = std::clamp(s - (r1 * a22 - r2 * a12) / det, S[i] - end / N, S[i + 1] + end / N);
            t = std::clamp(t - (a11 * r2 - a21 * r1) / det, S[j] - end / N, S[j + 1] + end / N);
          }
          double p[3], pq[3];
          eval(c, s, p);
          eval(c, t, pq);
          out.push_back({s, t, std::hypot(p[0] - pq[0], p[1] - pq[1])});
        }
    }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: survey_fold_tip_crossings FROM TO [verbose]\n");
    return 2;
  }
  const int from = std::atoi(argv[1]), to = std::atoi(argv[2]);
  const bool verbose = argc > 3 && std::strcmp(argv[3], "verbose") == 0;
  const double dist_tol = BSparameters[BSTOLDIST];
  int lost = 0, total = 0, tiny = 0;
  for (int seed = from; seed < to; ++seed) {
    Case c = make(static_cast<unsigned>(seed));
    TRVbsp_curve cv = survey_curve(c);
    BSrc rc = 0;
    int n = 0, m = 0;
    double *a = nullptr, *b = nullptr, *lo = nullptr, *hi = nullptr, *e = nullptr, *f = nullptr;
    BScv_slfint(&rc, &cv, &n, &a, &b, &m, &lo, &hi, &e, &f);
    const std::vector<Crossing> xs = judge(c);
    if (verbose) {
      std::printf("seed %d order %d rc %d pairs %d records %d\n", seed, c.order, static_cast<int>(rc), n, m);
      for (int k = 0; k < n; ++k) std::printf("  pair %.12g %.12g\n", a[k], b[k]);
      for (int k = 0; k < m; ++k) std::printf("  record %.12g %.12g %.12g %.12g\n", lo[k], hi[k], e[k], f[k]);
      for (const Crossing &x : xs) std::printf("  judged crossing %.12g %.12g gap %.2e\n", x.s, x.t, x.gap);
    }
    for (const Crossing &x : xs) {
      ++total;
      double p[3];
      eval(c, x.s, p);
      bool found = false;
      for (int k = 0; k < n && !found; ++k) {
        double q[3], r[3];
        eval(c, a[k], q);
        eval(c, b[k], r);
        found = std::hypot(q[0] - p[0], q[1] - p[1]) < 1e-5 && std::hypot(r[0] - p[0], r[1] - p[1]) < 1e-5;
        if (!found && std::hypot(q[0] - r[0], q[1] - r[1]) <= dist_tol) {
          const bool same = std::fabs(a[k] - x.s) < 5e-3 && std::fabs(b[k] - x.t) < 5e-3;
          const bool swapped = std::fabs(b[k] - x.s) < 5e-3 && std::fabs(a[k] - x.t) < 5e-3;
          if (same || swapped) {
            found = true;
            ++tiny;
          }
        }
      }
      for (int k = 0; k < m && !found; ++k) {
        const double l1 = lo[k], h1 = hi[k], l2 = std::min(e[k], f[k]), h2 = std::max(e[k], f[k]), eps = 1e-6;
        found = (x.s >= l1 - eps && x.s <= h1 + eps && x.t >= l2 - eps && x.t <= h2 + eps) ||
                (x.t >= l1 - eps && x.t <= h1 + eps && x.s >= l2 - eps && x.s <= h2 + eps);
      }
      if (!found) {
        ++lost;
        std::printf("seed %d LOST crossing s %.12g t %.12g gap %.2e (rc %d pairs %d records %d)\n", seed, x.s, x.t,
                    x.gap, static_cast<int>(rc), n, m);
      }
    }
    for (double *q : {a, b, lo, hi, e, f})
      if (q) BSdbgfree(q);
  }
  std::printf("# curves %d crossings %d lost %d (taken by a pair on the run through a tiny-angle crossing: %d)\n",
              to - from, total, lost, tiny);
  return 0;
}
