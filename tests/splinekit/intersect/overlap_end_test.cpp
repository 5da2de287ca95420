// Two curves that coincide over a stretch, part at its end and cross again
// a little way beyond it: the overlap and the crossing both come back. The
// pairs are built in closed form: the first curve is the graph of f over
// [-1, 1] (a segment, a straight quadratic, a cubic; some rational); the
// second has two spans joined with continuity C0 at x = 0, the graph of f
// over [-1, 0] and of f + g over [0, 1], g(x) = c x (x - d) (1 + k x), which
// parts from f by a few dist_tol and crosses it at x = d at a small angle.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cut_fixture.h"

using namespace xtest;

namespace {

// The curves' shapes: the first curve's order and polynomial, the second's
// order, the cubic factor k of g, and the weights' ratios (1: polynomial)
// of the first curve and of the second curve's second span.
struct Shape {
  const char *name;
  int order_first;
  std::vector<double> f;
  int order_second;
  double k;
  double lambda_first, lambda_second;
  bool first_joined = false;  // the first curve two spans joined at x = 0 too
};

// Where the crossing lies: its angle in degrees and its distance d past the
// overlap's end.
struct Place {
  double angle_deg, d;
};

struct Built {
  Owned first, second;
  P3 crossing, over_end[2];  // the overlap's ends: at x = -1 and x = 0
  double par_first, par_second;
  double parting;  // greatest distance of the curves between the overlap and the crossing, in dist_tol
  double sine;     // of the crossing angle
};

// The parameter, on knots running from k0 to k1, of the point s of the way
// along a graph whose span is reparametrized by weights lambda^i.
double graph_par(double s, double lambda, double k0, double k1) {
  return k0 + (k1 - k0) * s / (lambda - lambda * s + s);
}

Built build(const Shape &sh, const Place &pl, double tol) {
  const double t = std::tan(pl.angle_deg * kPi / 180.0);
  // g'(d) = c d (1 + k d): the slopes differ by tan(angle) at the crossing.
  const double c = t / (pl.d * (1.0 + sh.k * pl.d));
  std::vector<double> f = sh.f, g = {0.0, -c * pl.d, c * (1.0 - sh.k * pl.d), c * sh.k};
  f.resize(4, 0.0);
  std::vector<double> fg(4);
  for (int j = 0; j < 4; ++j) fg[j] = f[j] + g[j];
  auto graph = [](const std::vector<double> &p, double x0, double x1, int order) {
    const int n = order - 1;
    std::vector<double> q = substituted(p, x0, x1);
    q.resize(static_cast<size_t>(n) + 1, 0.0);
    const std::vector<double> ys = bernstein(q, n);
    std::vector<double> cart;
    for (int i = 0; i <= n; ++i) cart.insert(cart.end(), {x0 + (x1 - x0) * i / n, ys[i], 0.0});
    return cart;
  };
  auto weights = [](int order, double lambda) {
    std::vector<double> w;
    for (int i = 0; i < order; ++i) w.push_back(std::pow(lambda, i));
    return w;
  };
  Built b;
  const int k1 = sh.order_first, k2 = sh.order_second;
  std::vector<double> kn1(k1, -1.0);
  kn1.insert(kn1.end(), k1, 1.0);
  if (sh.first_joined) {
    std::vector<double> kn(k1, -1.0), p = graph(f, -1.0, 0.0, k1), q = graph(f, 0.0, 1.0, k1);
    kn.insert(kn.end(), k1 - 1, 0.0);
    kn.insert(kn.end(), k1, 1.0);
    p.insert(p.end(), q.begin() + 3, q.end());
    b.first = make(k1, kn, p);
  } else {
    b.first = make(k1, kn1, graph(f, -1.0, 1.0, k1),
                   sh.lambda_first != 1.0 ? weights(k1, sh.lambda_first) : std::vector<double>{});
  }
  std::vector<double> kn2(k2, -1.0);
  kn2.insert(kn2.end(), k2 - 1, 0.0);
  kn2.insert(kn2.end(), k2, 1.0);
  std::vector<double> poles = graph(f, -1.0, 0.0, k2), second = graph(fg, 0.0, 1.0, k2);
  poles.insert(poles.end(), second.begin() + 3, second.end());
  std::vector<double> w2;
  if (sh.lambda_second != 1.0) {
    w2.assign(k2 - 1, 1.0);
    const std::vector<double> ws = weights(k2, sh.lambda_second);
    w2.insert(w2.end(), ws.begin(), ws.end());
  }
  b.second = make(k2, kn2, poles, w2);
  b.crossing = {pl.d, poly_value(f, pl.d), 0.0};
  b.over_end[0] = {-1.0, poly_value(f, -1.0), 0.0};
  b.over_end[1] = {0.0, poly_value(f, 0.0), 0.0};
  b.par_first = sh.first_joined ? pl.d : graph_par((pl.d + 1.0) / 2.0, sh.lambda_first, -1.0, 1.0);
  b.par_second = graph_par(pl.d, sh.lambda_second, 0.0, 1.0);
  double most = 0.0;
  for (int i = 1; i < 1000; ++i) most = std::max(most, std::fabs(poly_value(g, pl.d * i / 1000.0)));
  b.parting = most / tol;
  const double s1 = poly_slope(f, pl.d), s2 = poly_slope(fg, pl.d);
  b.sine = std::fabs(s2 - s1) / std::sqrt((1 + s1 * s1) * (1 + s2 * s2));
  return b;
}

// The pair turned about: each curve optionally run backwards (so that the
// overlap lies at the other end of its range), then both moved.
struct Variant {
  bool reverse_first, reverse_second;
  const Motion *motion;
};

struct Pair {
  Owned first, second;
  P3 crossing, over_end[2];
  double par_first, par_second;
};

Pair turned(const Built &b, const Variant &v) {
  Pair p;
  Owned first = v.reverse_first ? reversed(b.first->cv) : copy(b.first->cv);
  Owned second = v.reverse_second ? reversed(b.second->cv) : copy(b.second->cv);
  p.first = moved(first->cv, *v.motion);
  p.second = moved(second->cv, *v.motion);
  p.crossing = v.motion->apply(b.crossing.data());
  for (int e = 0; e < 2; ++e) p.over_end[e] = v.motion->apply(b.over_end[e].data());
  p.par_first = v.reverse_first ? -b.par_first : b.par_first;
  p.par_second = v.reverse_second ? -b.par_second : b.par_second;
  return p;
}

// The overlap from x = -1 to x = 0 comes back, its ends within dist_tol of
// those points at parameters that name them; the crossing comes back within
// its reach (dist_tol over the sine of the angle); nothing else does.
void expect_overlap_and_crossing(const Pair &p, double sine, const Crossings &r, double tol, const std::string &what) {
  ASSERT_EQ(r.rc, 0) << what;
  EXPECT_LT(off(p.first->cv, p.par_first, p.crossing), 1e-9) << what << " closed form";
  EXPECT_LT(off(p.second->cv, p.par_second, p.crossing), 1e-9) << what << " closed form";
  ASSERT_EQ(r.num_over(), 1) << what;
  bool end_seen[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    for (int e = 0; e < 2; ++e)
      if (dist(r.ends[i].data(), p.over_end[e].data()) < tol) end_seen[e] = true;
    EXPECT_LT(off(p.first->cv, r.o0[i], r.ends[i]), tol) << what << " overlap end " << i;
    EXPECT_LT(off(p.second->cv, r.o1[i], r.ends[i]), tol) << what << " overlap end " << i;
  }
  EXPECT_TRUE(end_seen[0] && end_seen[1]) << what << ": overlap from " << r.o0[0] << " to " << r.o0[1];
  const double reach = tol / sine;
  bool found = false;
  for (size_t i = 0; i < r.pts.size(); ++i) {
    const bool near = dist(r.pts[i].data(), p.crossing.data()) < 2 * reach;
    EXPECT_TRUE(near) << what << " point " << i << " at " << r.p0[i] << " " << r.p1[i] << " is no crossing";
    found = found || near;
    EXPECT_LT(off(p.first->cv, r.p0[i], r.pts[i]), tol) << what << " point " << i;
    EXPECT_LT(off(p.second->cv, r.p1[i], r.pts[i]), tol) << what << " point " << i;
  }
  EXPECT_TRUE(found) << what << ": crossing at " << p.par_first << " " << p.par_second << " missed";
}

TEST_F(IntersectTest, CrossingJustPastAnOverlapsEndIsReturned) {
  const double tol = BSparameters[BSTOLDIST];
  const Shape shapes[] = {
      {"segment/quadratic", 2, {}, 3, 0.0, 1.0, 1.0},
      {"straight quadratic/quadratic", 3, {}, 3, 0.0, 1.0, 1.0},
      {"line/cubic", 2, {}, 4, 3.0, 1.0, 1.0},
      {"straight cubic/cubic", 4, {}, 4, -0.6, 1.0, 1.0},
      {"rational straight quadratic/rational quadratic", 3, {}, 3, 0.0, 1.3, 0.7},
      {"line/rational cubic", 2, {}, 4, 3.0, 1.0, 1.6},
      {"cubic/cubic", 4, {0.1, 0.3, 0.6, -0.35}, 4, 1.0, 1.0, 1.0},
      {"rational cubic/rational cubic", 4, {-0.2, 0.25, -0.4, 0.3}, 4, 0.0, 0.8, 1.25},
      {"quadratic/quartic", 3, {0.05, -0.2, 0.45}, 5, 2.0, 1.0, 1.0},
      {"cubic/cubic, both joined at the overlap's end", 4, {0.1, -0.3, 0.2, 0.15}, 4, 0.5, 1.0, 1.0, true},
      {"straight quadratic/quadratic, both joined at the overlap's end", 3, {}, 3, 0.0, 1.0, 1.0, true},
  };
  // Crossings 9e-5 to 1e-3 past the overlap's end at 0.5 to 4 degrees, where
  // the curves part by 1.2 to 14 dist_tol between them. The straight
  // quadratic and quadratic at the first place, unmoved, is the recorded
  // pair (2 degrees, 5e-4 past the end, 4.4 dist_tol apart).
  const Place places[] = {{2.0, 5e-4}, {0.5, 1e-3}, {4.0, 9e-5},  {1.0, 6e-4}, {3.0, 2e-4},
                          {3.0, 7e-4}, {4.0, 8e-4}, {1.5, 3e-4},  {2.0, 1.5e-4}, {0.7, 9e-4}};
  Motion still;
  const Motion m = motion_into_space();
  const Motion flat = motion_in_plane();
  const Motion *motions[] = {&still, &flat, &m};
  int cases = 0;
  for (size_t s = 0; s < std::size(shapes); ++s)
    for (const Place &pl : places) {
      const Built b = build(shapes[s], pl, tol);
      const std::string row = std::string(shapes[s].name) + " angle " + std::to_string(pl.angle_deg) + " d " +
                              std::to_string(pl.d);
      EXPECT_GT(b.parting, 1.2) << row;
      EXPECT_LT(b.parting, 14.5) << row;
      for (int v = 0; v < 4; ++v) {
        const Variant var{(v & 1) != 0, (v & 2) != 0, motions[(s + v + 2) % 3]};
        const Pair p = turned(b, var);
        for (const bool rem_dup : {true, false})
          for (const bool swapped : {false, true}) {
            const std::string what = row + (var.reverse_first ? " first reversed" : "") +
                                     (var.reverse_second ? " second reversed" : "") + (rem_dup ? " rem_dup" : "") +
                                     (swapped ? " swapped" : "");
            const Crossings r = swapped ? intersect_swapped(p.first->cv, p.second->cv, rem_dup)
                                        : intersect(p.first->cv, p.second->cv, rem_dup);
            expect_overlap_and_crossing(p, b.sine, r, tol, what);
            ++cases;
          }
      }
    }
  EXPECT_GT(cases, 0);
}

// The larger of the two ways the stretch of a over [c, d] and that of b
// between e and f lie apart: 400 samples of each, measured from the other
// stretch by the nearest few of its 4000 samples that lie nearer than their
// neighbours, each taken to the least
// distance by golden sections between that sample's neighbours (where the
// other stretch turns back along itself, the nearest sample may lie on a
// branch whose least distance is not the least of all).
double stretches_apart(const TRVbsp_curve &a, double c, double d, const TRVbsp_curve &b, double e, double f) {
  auto from = [](const TRVbsp_curve &x, double x0, double x1, const TRVbsp_curve &y, double y0, double y1) {
    constexpr int kOwn = 400, kOther = 4000, kNearest = 4;
    std::vector<P3> other(kOther + 1);
    for (int j = 0; j <= kOther; ++j) other[j] = at(y, y0 + (y1 - y0) * j / kOther);
    double worst = 0.0;
    for (int i = 0; i <= kOwn; ++i) {
      const P3 p = at(x, x0 + (x1 - x0) * i / kOwn);
      // The nearest few samples among those nearer than their neighbours
      // (one a branch of the other stretch that passes p).
      std::vector<double> ds(kOther + 1);
      for (int j = 0; j <= kOther; ++j) ds[j] = dist(other[j].data(), p.data());
      std::array<int, kNearest> near;
      near.fill(-1);
      for (int j = 0; j <= kOther; ++j) {
        if ((j > 0 && ds[j - 1] < ds[j]) || (j < kOther && ds[j + 1] < ds[j])) continue;
        for (int m = 0; m < kNearest; ++m)
          if (near[m] < 0 || ds[j] < ds[near[m]]) {
            for (int r = kNearest - 1; r > m; --r) near[r] = near[r - 1];
            near[m] = j;
            break;
          }
      }
      double least = ds[near[0]];
      for (const int best : near) {
        if (best < 0) continue;
        double lo = y0 + (y1 - y0) * std::max(best - 1, 0) / kOther;
        double hi = y0 + (y1 - y0) * std::min(best + 1, kOther) / kOther;
        const double g = 0.5 * (std::sqrt(5.0) - 1.0);
        for (int it = 0; it < 60; ++it) {
          const double t1 = hi - g * (hi - lo), t2 = lo + g * (hi - lo);
          const double d1 = off(y, t1, p), d2 = off(y, t2, p);
          least = std::min(least, std::min(d1, d2));
          (d1 < d2 ? hi : lo) = d1 < d2 ? t2 : t1;
        }
      }
      worst = std::max(worst, least);
    }
    return worst;
  };
  return std::max(from(a, c, d, b, std::min(e, f), std::max(e, f)), from(b, std::min(e, f), std::max(e, f), a, c, d));
}

// The two curves of a file of the fuzz corpus of the intersections.
std::vector<TRVbsp_curve *> corpus_curves(const char *name) {
  const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/bsintersect/" + name;
  std::vector<TRVbsp_curve *> out;
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) return out;
  for (int i = 0; i < 2; ++i) {
    TRVbsp_curve *cv = nullptr;
    BSrc rc = 0;
    BSreadcv(fp, &cv, &rc);
    if (rc != 0) break;
    out.push_back(cv);
  }
  std::fclose(fp);
  return out;
}

// Spans taken to coincide between their end contacts by samples of their
// distance that part between the samples by more than dist_tol: two order-5
// curves, equal but for one pole 4.2e-6 apart, that part by 1.23 dist_tol
// in a narrow turn about 0.8125 (once one record over the whole range), and
// a quadratic fold laid back along itself whose legs part by 1.12 dist_tol
// between its tip and its end (once one record from the tip to the end),
// and a rational sextic whose poles lie within 1.1e-6 of one line, laid
// back along itself past a turn (once a record whose ends lay 1.08 dist_tol
// apart beside the turn).
// Each record's stretches keep within dist_tol of each other, and the
// stretches where the curves part are in none.
TEST_F(IntersectTest, CoincidingSpansThatPartBetweenSamplesAreCut) {
  const double tol = BSparameters[BSTOLDIST];
  std::vector<TRVbsp_curve *> cv = corpus_curves("regression-pair-parting-in-overlap");
  ASSERT_EQ(cv.size(), 2u);
  for (const bool swap : {false, true}) {
    const Crossings r = swap ? intersect_swapped(*cv[0], *cv[1]) : intersect(*cv[0], *cv[1]);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.num_over(), 2) << (swap ? "swapped" : "");
    for (int k = 0; k < 2; ++k) {
      EXPECT_LE(stretches_apart(*cv[0], r.o0[2 * k], r.o0[2 * k + 1], *cv[1], r.o1[2 * k], r.o1[2 * k + 1]),
                tol * (1.0 + 1e-9));
      EXPECT_FALSE(r.o0[2 * k] < 0.8125 && r.o0[2 * k + 1] > 0.8125) << "record " << k << " runs across the turn";
    }
  }
  BSrc frc = 0;
  for (TRVbsp_curve *c : cv) BSfreecv(&frc, c);
  for (const char *name : {"regression-self-fold-record-apart", "regression-self-near-line-turn-ends-apart"}) {
    cv = corpus_curves(name);
    ASSERT_EQ(cv.size(), 2u) << name;
    const SelfCut r = self_cut(*cv[0]);
    ASSERT_EQ(r.rc, 0) << name;
    ASSERT_FALSE(r.c.empty()) << name;
    for (size_t k = 0; k < r.c.size(); ++k) {
      EXPECT_LE(dist(at(*cv[0], r.c[k]).data(), at(*cv[0], r.e[k]).data()), tol * (1.0 + 1e-9)) << name << " " << k;
      EXPECT_LE(dist(at(*cv[0], r.d[k]).data(), at(*cv[0], r.f[k]).data()), tol * (1.0 + 1e-9)) << name << " " << k;
      EXPECT_LE(stretches_apart(*cv[0], r.c[k], r.d[k], *cv[0], r.e[k], r.f[k]), tol * (1.0 + 1e-9)) << name << " " << k;
    }
    for (TRVbsp_curve *c : cv) BSfreecv(&frc, c);
  }
}

// Whether the polylines through the samples of two stretches (the first
// stretch's n + 1 samples from c to d, the second's from e to f) can be
// walked together from their first ends to their last, each onward only,
// keeping within eps of each other: the free space of the two polylines
// swept cell by cell (for each sample of one, the part of each leg of the
// other within eps of it, reached from the cells before).
bool walk_together(const TRVbsp_curve &a, double c, double d, const TRVbsp_curve &b, double e, double f, int n,
                   double eps) {
  std::vector<P3> p(n + 1), q(n + 1);
  for (int i = 0; i <= n; ++i) {
    p[i] = at(a, i == n ? d : c + (d - c) * i / n);
    q[i] = at(b, i == n ? f : e + (f - e) * i / n);
  }
  // The part [lo, hi] of the leg x -> y within eps of point o (lo > hi: none).
  struct Part {
    double lo = 1.0, hi = 0.0;
    bool none() const { return lo > hi; }
  };
  auto part = [eps](const P3 &o, const P3 &x, const P3 &y) {
    double dd = 0.0, dw = 0.0, ww = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double u = y[k] - x[k], w = x[k] - o[k];
      dd += u * u;
      dw += u * w;
      ww += w * w;
    }
    Part r;
    if (dd == 0.0) {
      if (ww <= eps * eps) r = {0.0, 1.0};
      return r;
    }
    const double disc = dw * dw - dd * (ww - eps * eps);
    if (disc < 0.0) return r;
    r.lo = std::max(0.0, (-dw - std::sqrt(disc)) / dd);
    r.hi = std::min(1.0, (-dw + std::sqrt(disc)) / dd);
    return r;
  };
  if (dist(p[0].data(), q[0].data()) > eps || dist(p[n].data(), q[n].data()) > eps) return false;
  // up[j]: the reached part of the leg q[j] -> q[j + 1] beside sample i of
  // p; side[j]: that of the leg p[i] -> p[i + 1] beside sample j of q.
  std::vector<Part> up(n), next(n), side(n + 1);
  bool open = true;
  for (int j = 0; j < n; ++j) {
    const Part r = part(p[0], q[j], q[j + 1]);
    if (open && !r.none() && r.lo == 0.0) up[j] = r;
    open = open && !r.none() && r.lo == 0.0 && r.hi >= 1.0;
  }
  bool along = true;
  for (int i = 0; i < n; ++i) {
    const Part r0 = part(q[0], p[i], p[i + 1]);
    side[0] = Part();
    if (along && !r0.none() && r0.lo == 0.0) side[0] = r0;
    along = along && !r0.none() && r0.lo == 0.0 && r0.hi >= 1.0;
    for (int j = 0; j < n; ++j) {
      // A cell not reached passes nothing on (most are not: the reached
      // cells lie along the ways the stretches can be walked together).
      if (side[j].none() && up[j].none()) {
        next[j] = side[j + 1] = Part();
        continue;
      }
      const Part l = part(p[i + 1], q[j], q[j + 1]), t = part(q[j + 1], p[i], p[i + 1]);
      Part nl, nt;
      if (!side[j].none()) {
        nl = l;
      } else if (!up[j].none()) {
        nl = l;
        nl.lo = std::max(nl.lo, up[j].lo);
      }
      if (!up[j].none()) {
        nt = t;
      } else if (!side[j].none()) {
        nt = t;
        nt.lo = std::max(nt.lo, side[j].lo);
      }
      next[j] = nl;
      side[j + 1] = nt;
    }
    std::swap(up, next);
  }
  return (!up[n - 1].none() && up[n - 1].hi >= 1.0) || (!side[n].none() && side[n].hi >= 1.0);
}

// Two rational quartics along one line, equal but for a weight of their
// second pole and a pole far off the line at their end, that turn back along
// the line five times (a fuzz input). One record pairs them from the second
// curve's first turn to where they part, over two turns of both; searched
// along the first curve from the foot of its last sample on the second, the
// nearest point stays on the wrong side of a turn and seems 197 dist_tol
// off, but the stretches keep within dist_tol of each other and can be
// walked together, turn by turn. Every record's stretches can be walked
// together within 2 dist_tol (the legs of 600 samples cut the turns).
TEST_F(IntersectTest, RecordsOfCurvesTurningAlongALineWalkTogether) {
  const double tol = BSparameters[BSTOLDIST];
  std::vector<TRVbsp_curve *> cv = corpus_curves("regression-folds-along-a-line-joined");
  ASSERT_EQ(cv.size(), 2u);
  for (const bool swap : {false, true}) {
    const Crossings r = swap ? intersect_swapped(*cv[0], *cv[1]) : intersect(*cv[0], *cv[1]);
    const std::string how = swap ? "swapped" : "";
    ASSERT_EQ(r.rc, 0) << how;
    bool across_turns = false;
    for (int k = 0; k < r.num_over(); ++k) {
      const double c = r.o0[2 * k], d = r.o0[2 * k + 1], e = r.o1[2 * k], f = r.o1[2 * k + 1];
      EXPECT_TRUE(walk_together(*cv[0], c, d, *cv[1], e, f, 600, 2.0 * tol)) << how << " record " << k;
      if (c < 0.58 && d > 0.68 && e < 0.58 && f > 0.68) {
        across_turns = true;
        EXPECT_LE(stretches_apart(*cv[0], c, d, *cv[1], e, f), tol * (1.0 + 1e-9)) << how << " record " << k;
      }
    }
    EXPECT_TRUE(across_turns) << how << ": no record runs on over the turns";
  }
  // A stretch of the first curve that runs over one place of the line
  // three times (there, back at a turn, and there again) and one of the
  // second that runs over it once lie within dist_tol of each other end to
  // end, but cannot be walked together.
  const double there = 0.5183936617869767, again = 0.6789743676645451, back = 0.6422532913987263;
  EXPECT_LE(stretches_apart(*cv[0], there, again, *cv[1], back, again), tol * (1.0 + 1e-9));
  EXPECT_FALSE(walk_together(*cv[0], there, again, *cv[1], back, again, 600, 2.0 * tol));
  BSrc frc = 0;
  for (TRVbsp_curve *c : cv) BSfreecv(&frc, c);
}

}  // namespace
