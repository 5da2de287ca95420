// BScv_slfint on curves whose poles lie on one straight line and that turn
// back along it: two recorded curves (three and five turns inside spans) and
// curves of orders 2 to 6 built along a line, exactly or with their poles up
// to 1e-9 or 1e-7 across it, in the plane and in space, 1e-3 to 1e3 long,
// some standing still at a turn and some rational. Each answer is checked
// against the curve itself: every overlap pairs two different parts of the
// curve, its first range running forward, that lie within dist_tol of each
// other all along (dense samples of each range against the other); every
// two monotone pieces that share a stretch of the line (found from the sign
// of the derivative along the line by dense sampling and bisection) lie in
// some overlap; no points are returned and nothing fails. Also a curve
// standing still at a turn, a curved curve with a straight span whose
// polygon turns back where the span does not, curves on a line whose short
// knot intervals carry long stretches or that jump at breaks, and curved
// curves with a straight span that turns back just after its start.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../offset/offset_record.h"
#include "cut_fixture.h"

using namespace xtest;

namespace {

struct LineCase {
  std::string name;
  Owned cv;
  P3 origin, dir;  // the line: a point on it and its unit direction
};

double dot(const P3 &a, const P3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
P3 sub(const P3 &a, const P3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 unit(const P3 &a) {
  const double n = std::sqrt(dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}
P3 cross(const P3 &a, const P3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A recorded curve; its line runs through the two poles farthest apart.
LineCase recorded(const std::string &file) {
  LineCase lc;
  lc.name = file;
  OffsetRecord rec;
  EXPECT_TRUE(read_offset_record(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/" + file, &rec)) << file;
  std::vector<double> cart = rec.poles;  // stored times the weights
  for (size_t i = 0; i < rec.weights.size(); ++i)
    for (int d = 0; d < 3; ++d) cart[3 * i + d] /= rec.weights[i];
  lc.cv = make(rec.order, rec.knots, cart, rec.weights);
  lc.cv->cv.phy_closed = static_cast<TRVshort>(rec.closed);
  const size_t n = cart.size() / 3;
  double best = -1.0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const P3 a{cart[3 * i], cart[3 * i + 1], cart[3 * i + 2]}, b{cart[3 * j], cart[3 * j + 1], cart[3 * j + 2]};
      const double d = dist(a.data(), b.data());
      if (d > best) {
        best = d;
        lc.origin = a;
        lc.dir = unit(sub(b, a));
      }
    }
  return lc;
}

// A curve of the given order along a line: its poles at random places of a
// stretch `length` long, each moved up to `across` off the line (in the
// plane of the line and the x-y plane, or in space); with `still`, order
// poles coincide at one interior pole (the curve stands still over a span
// there); with `rational`, random weights in [0.5, 2].
LineCase built(int order, int poles, double length, double across, bool space, bool still, bool rational,
               unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit01(0.0, 1.0), sym(-1.0, 1.0), step(0.2, 1.0), wt(0.5, 2.0);
  LineCase lc;
  lc.name = "order " + std::to_string(order) + " length " + std::to_string(length) + " across " +
            std::to_string(across) + (space ? " space" : " plane") + (still ? " still" : "") +
            (rational ? " rational" : "") + " seed " + std::to_string(seed);
  P3 n1, n2{0, 0, 0};
  if (space) {
    std::normal_distribution<double> g;
    lc.dir = unit({g(gen), g(gen), g(gen)});
    n1 = unit(cross(lc.dir, std::fabs(lc.dir[0]) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0}));
    n2 = cross(lc.dir, n1);
    lc.origin = {length * sym(gen), length * sym(gen), length * sym(gen)};
  } else {
    const double a = 2 * kPi * unit01(gen);
    lc.dir = {std::cos(a), std::sin(a), 0};
    n1 = {-std::sin(a), std::cos(a), 0};
    lc.origin = {length * sym(gen), length * sym(gen), 0};
  }
  std::vector<double> x(static_cast<size_t>(poles)), u(x.size()), v(x.size()), w;
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = length * unit01(gen);
    u[i] = sym(gen);
    v[i] = sym(gen);
  }
  if (still) {
    const size_t at = x.size() / 2;
    for (int c = 1; c < order; ++c) {
      x.insert(x.begin() + static_cast<long>(at), x[at]);
      u.insert(u.begin() + static_cast<long>(at), u[at]);
      v.insert(v.begin() + static_cast<long>(at), v[at]);
    }
  }
  const int n = static_cast<int>(x.size());
  std::vector<double> cart(3 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      cart[3 * i + c] = lc.origin[c] + x[i] * lc.dir[c] + across * (u[i] * n1[c] + v[i] * n2[c]);
  if (rational)
    for (int i = 0; i < n; ++i) w.push_back(wt(gen));
  std::vector<double> knots(static_cast<size_t>(order), 0.0);
  double t = 0.0;
  for (int i = 1; i <= n - order; ++i) knots.push_back(t += step(gen));
  knots.insert(knots.end(), static_cast<size_t>(order), t + step(gen));
  lc.cv = make(order, knots, cart, w);
  return lc;
}

double along(const LineCase &lc, double t) { return dot(sub(at(lc.cv->cv, t), lc.origin), lc.dir); }

// The sign of the derivative along the line at t: 0 where it is below
// `zero` (the curve standing still).
int slope_sign(const LineCase &lc, double t, double zero) {
  double e[2][3];
  BSrc rc = 0;
  BScveval(&lc.cv->cv, t, 1, e, &rc);
  EXPECT_EQ(rc, 0);
  const double s = e[1][0] * lc.dir[0] + e[1][1] * lc.dir[1] + e[1][2] * lc.dir[2];
  return s > zero ? 1 : s < -zero ? -1 : 0;
}

struct Piece {
  double t0, t1;
};

// The monotone pieces over [lo, hi] (the whole curve by default): the
// derivative along the line sampled densely inside every span, each change
// of its sign between two samples located by bisection; a piece also ends
// at a knot where the curve jumps (its two sides farther apart than
// dist_tol), and the next starts just above that knot, on its own side.
std::vector<Piece> monotone_pieces(const LineCase &lc, int per_span = 2000, double lo_t = -HUGE_VAL,
                                   double hi_t = HUGE_VAL) {
  const TRVbsp_curve &cv = lc.cv->cv;
  lo_t = std::max(lo_t, start_of(cv));
  hi_t = std::min(hi_t, end_of(cv));
  // Slopes below a billionth of the mean speed of the poles along the line
  // count as 0.
  double lo = 0.0, hi = 0.0;
  for (int i = 0; i < cv.num_poles; ++i) {
    const double w = cv.rational ? cv.weights[i] : 1.0;
    const double x = dot(sub({cv.poles[3 * i] / w, cv.poles[3 * i + 1] / w, cv.poles[3 * i + 2] / w}, lc.origin), lc.dir);
    lo = i == 0 ? x : std::min(lo, x);
    hi = i == 0 ? x : std::max(hi, x);
  }
  const double zero = 1e-9 * (hi - lo) / (end_of(cv) - start_of(cv));
  struct Sample {
    double t;
    int sign;
    double jump_at;  // the knot of a jump between this sample and the one before, else NaN
  };
  std::vector<Sample> samples;
  double jump = NAN;
  for (int j = cv.order - 1; j < cv.num_poles; ++j) {
    const double a = std::max(cv.knots[j], lo_t), b = std::min(cv.knots[j + 1], hi_t);
    if (!(b > a)) continue;
    if (j > cv.order - 1 && a == cv.knots[j] && a > lo_t &&
        dist(at(cv, a).data(), at(cv, std::nextafter(a, HUGE_VAL)).data()) > BSparameters[BSTOLDIST])
      jump = a;
    for (int m = 0; m < per_span; ++m) {
      const double t = a + (b - a) * (m + 0.5) / per_span;
      const int s = slope_sign(lc, t, zero);
      if (s == 0) continue;
      samples.push_back({t, s, jump});
      jump = NAN;
    }
  }
  std::vector<Piece> out;
  double from = lo_t;
  for (size_t i = 0; i + 1 < samples.size(); ++i) {
    if (!std::isnan(samples[i + 1].jump_at)) {
      out.push_back({from, samples[i + 1].jump_at});
      from = std::nextafter(samples[i + 1].jump_at, HUGE_VAL);
      continue;
    }
    if (samples[i].sign == samples[i + 1].sign) continue;
    double a = samples[i].t, b = samples[i + 1].t;
    for (int it = 0; it < 100; ++it) {
      const double mid = 0.5 * (a + b);
      (slope_sign(lc, mid, zero) == samples[i].sign ? a : b) = mid;
    }
    out.push_back({from, 0.5 * (a + b)});
    from = 0.5 * (a + b);
  }
  out.push_back({from, hi_t});
  return out;
}

// The parameter on a piece at which the coordinate along the line is x.
double param_on(const LineCase &lc, const Piece &p, double x) {
  double a = p.t0, b = p.t1;
  const bool rising = along(lc, b) > along(lc, a);
  for (int it = 0; it < 100; ++it) {
    const double mid = 0.5 * (a + b);
    ((along(lc, mid) < x) == rising ? a : b) = mid;
  }
  return 0.5 * (a + b);
}

// Dense samples of the curve over [u0, u1] and the least distance of a
// point from that part of the curve: the nearest sample, then golden
// section between its neighbours.
struct RangeSamples {
  std::vector<double> t;
  std::vector<P3> p;
  // Each knot interval inside [u0, u1] is sampled on its own, at least 16
  // times: a short interval that carries a long stretch is not stepped
  // over.
  RangeSamples(const TRVbsp_curve &cv, double u0, double u1, int n = 400) {
    std::vector<double> cuts{u0};
    for (int i = cv.order; i < cv.num_poles; ++i)
      if (cv.knots[i] > cuts.back() && cv.knots[i] < u1) cuts.push_back(cv.knots[i]);
    cuts.push_back(u1);
    const int each = std::max(16, n / static_cast<int>(cuts.size() - 1));
    for (size_t j = 0; j + 1 < cuts.size(); ++j)
      for (int i = j == 0 ? 0 : 1; i <= each; ++i) {
        t.push_back(i == each ? cuts[j + 1] : cuts[j] + (cuts[j + 1] - cuts[j]) * i / each);
        p.push_back(at(cv, t.back()));
      }
  }
  double distance(const TRVbsp_curve &cv, const P3 &q) const {
    std::vector<double> d(p.size());
    size_t best = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      d[i] = dist(p[i].data(), q.data());
      if (d[i] < d[best]) best = i;
    }
    // Where the curve stands still, a run of samples lies at the least
    // distance: the nearest point may lie beside either end of that run.
    const double same = d[best] * (1 + 1e-9);
    size_t first = best, last = best;
    while (first > 0 && d[first - 1] <= same) --first;
    while (last + 1 < p.size() && d[last + 1] <= same) ++last;
    double least = d[best];
    // Newton steps towards the foot of q from the nearest sample, kept
    // between its neighbours; every distance taken is that of a curve
    // point, so the answer never falls below the true least distance. Most
    // queries end here.
    for (size_t at : {first, last}) {
      const double lo = t[at > 0 ? at - 1 : 0], hi = t[std::min(at + 1, t.size() - 1)];
      double u = t[at];
      for (int it = 0; it < 8; ++it) {
        double e[2][3];
        BSrc rc = 0;
        BScveval(&cv, u, 1, e, &rc);
        if (rc != 0) break;
        least = std::min(least, dist(e[0], q.data()));
        double num = 0.0, den = 0.0;
        for (int c = 0; c < 3; ++c) {
          num += (q[c] - e[0][c]) * e[1][c];
          den += e[1][c] * e[1][c];
        }
        if (!(den > 0.0)) break;
        u = std::clamp(u + num / den, std::min(lo, hi), std::max(lo, hi));
      }
    }
    if (least < 0.5 * BSparameters[BSTOLDIST]) return least;
    // Otherwise zoom in about the nearest of a few samples between the
    // neighbours.
    for (size_t at : {first, last}) {
      double lo = t[at > 0 ? at - 1 : 0], hi = t[std::min(at + 1, t.size() - 1)];
      for (int level = 0; level < 12; ++level) {
        const int n = 16;
        int near = 0;
        double near_d = HUGE_VAL;
        for (int i = 0; i <= n; ++i) {
          const double di = dist(at_point(cv, lo + (hi - lo) * i / n).data(), q.data());
          if (di < near_d) {
            near_d = di;
            near = i;
          }
        }
        least = std::min(least, near_d);
        const double w = hi - lo;
        hi = lo + w * std::min(near + 1, n) / n;
        lo = lo + w * std::max(near - 1, 0) / n;
      }
    }
    return least;
  }
  static P3 at_point(const TRVbsp_curve &cv, double t) { return at(cv, t); }
};

// Each overlap: c < d, two different parts of the curve (a stretch
// standing still has a single parameter as its second range), the points
// at c and e and at d and f together as BScveval gives them (an end at a
// break named on its own side), and samples of each range within dist_tol
// of the other.
void check_overlaps(const TRVbsp_curve &cv, const SelfCut &r) {
  const double tol = BSparameters[BSTOLDIST], slack = 1e-9 * (end_of(cv) - start_of(cv));
  for (size_t k = 0; k < r.c.size(); ++k) {
    SCOPED_TRACE("overlap " + std::to_string(k) + ": " + std::to_string(r.c[k]) + " " + std::to_string(r.d[k]) +
                 " over " + std::to_string(r.e[k]) + " " + std::to_string(r.f[k]));
    EXPECT_LT(r.c[k], r.d[k]);
    const double e0 = std::min(r.e[k], r.f[k]), e1 = std::max(r.e[k], r.f[k]);
    if (e0 < e1) {
      EXPECT_LE(std::min(r.d[k], e1) - std::max(r.c[k], e0), slack) << "the ranges share parameters";
    }
    EXPECT_LT(dist(at(cv, r.c[k]).data(), at(cv, r.e[k]).data()), tol);
    EXPECT_LT(dist(at(cv, r.d[k]).data(), at(cv, r.f[k]).data()), tol);
    const RangeSamples first(cv, r.c[k], r.d[k]), second(cv, e0, e1);
    double worst = 0.0;
    const size_t step1 = std::max<size_t>(1, first.p.size() / 100), step2 = std::max<size_t>(1, second.p.size() / 100);
    for (size_t i = 0; i < first.p.size(); i += step1) worst = std::max(worst, second.distance(cv, first.p[i]));
    for (size_t i = 0; i < second.p.size(); i += step2) worst = std::max(worst, first.distance(cv, second.p[i]));
    EXPECT_LT(worst, tol);
  }
}

// Every two of the pieces sharing a stretch of the line longer than `least`
// dist_tol: points inside that stretch on both pieces lie in one overlap's
// two ranges, at each of `samples` places spread evenly over it, or at all
// but those along at most `uncovered` dist_tol of it. The number of such
// pairs of pieces.
int check_shared_stretches(const LineCase &lc, const SelfCut &r, const std::vector<Piece> &pieces, double least = 4.0,
                           int samples = 9, double uncovered = 0.0) {
  const TRVbsp_curve &cv = lc.cv->cv;
  const double tol = BSparameters[BSTOLDIST], slack = 1e-9 * (end_of(cv) - start_of(cv));
  int shared = 0;
  for (size_t i = 0; i < pieces.size(); ++i)
    for (size_t j = i + 1; j < pieces.size(); ++j) {
      const Piece &p = pieces[i], &q = pieces[j];
      const double p0 = along(lc, p.t0), p1 = along(lc, p.t1), q0 = along(lc, q.t0), q1 = along(lc, q.t1);
      const double lo = std::max(std::min(p0, p1), std::min(q0, q1)), hi = std::min(std::max(p0, p1), std::max(q0, q1));
      if (!(hi - lo > least * tol)) continue;
      ++shared;
      int missed = 0;
      for (int s = 1; s <= samples; ++s) {
        const double x = lo + (hi - lo) * s / (samples + 1);
        const double tp = param_on(lc, p, x), tq = param_on(lc, q, x);
        bool covered = false;
        for (size_t k = 0; k < r.c.size() && !covered; ++k)
          covered = tp >= r.c[k] - slack && tp <= r.d[k] + slack && tq >= std::min(r.e[k], r.f[k]) - slack &&
                    tq <= std::max(r.e[k], r.f[k]) + slack;
        if (covered) continue;
        ++missed;
        if (uncovered == 0.0)
          ADD_FAILURE() << "pieces " << i << " [" << p.t0 << ", " << p.t1 << "] and " << j << " [" << q.t0 << ", "
                        << q.t1 << "] share [" << lo << ", " << hi << "]; " << tp << " over " << tq << " in no overlap";
      }
      if (uncovered > 0.0)
        EXPECT_LE(missed * (hi - lo) / (samples + 1), uncovered * tol)
            << "pieces " << i << " [" << p.t0 << ", " << p.t1 << "] and " << j << " [" << q.t0 << ", " << q.t1
            << "] share " << (hi - lo) / tol << " dist_tol, " << missed << " of " << samples
            << " places in no overlap";
    }
  return shared;
}

// The number of pairs of pieces that share a stretch of the line.
int check_line_answer(const LineCase &lc) {
  SCOPED_TRACE(lc.name);
  TRVbsp_curve &cv = lc.cv->cv;
  const SelfCut r = self_cut(cv);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.ok);
  if (r.rc != 0) return 0;
  EXPECT_TRUE(r.a.empty()) << r.a.size() << " points";
  EXPECT_TRUE(r.all_null_when_empty);
  check_overlaps(cv, r);
  return check_shared_stretches(lc, r, monotone_pieces(lc));
}

// A curve along a line with knot intervals of very different lengths: most
// steps 0.2 to 1, one in three 1e-3 to 1e-6 of that (a fast piece, long in
// space and short in parameter) and one in six ten times longer; with
// `brk`, an inner knot of full multiplicity near the middle, where the
// curve jumps unless `joined` (the poles on either side then meet); after
// a jump the next interval is shorter than a millionth of the curve's
// range, so that the knots on either side of it lie close together. Poles
// at random places of a stretch `length` long, exactly on the line.
LineCase built_fast_slow(int order, int spans, double length, bool brk, bool joined, bool space, bool rational,
                         unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit01(0.0, 1.0), sym(-1.0, 1.0), step(0.2, 1.0), wt(0.5, 2.0),
      fast(3.0, 6.0);
  LineCase lc;
  lc.name = "fast and slow: order " + std::to_string(order) + (brk ? joined ? " joined break" : " jump" : "") +
            (space ? " space" : " plane") + (rational ? " rational" : "") + " seed " + std::to_string(seed);
  if (space) {
    std::normal_distribution<double> g;
    lc.dir = unit({g(gen), g(gen), g(gen)});
  } else {
    const double a = 2 * kPi * unit01(gen);
    lc.dir = {std::cos(a), std::sin(a), 0};
  }
  lc.origin = {length * sym(gen), length * sym(gen), space ? length * sym(gen) : 0.0};
  std::vector<double> knots(static_cast<size_t>(order), 0.0);
  double t = 0.0;
  int first_after_break = -1;
  for (int s = 1; s < spans; ++s) {
    double h = step(gen);
    const double kind = unit01(gen);
    if (kind < 1.0 / 3.0)
      h *= std::pow(10.0, -fast(gen));
    else if (kind < 0.5)
      h *= 10.0;
    if (brk && !joined && s == spans / 2 + 1) h = 1e-6 * step(gen);
    t += h;
    const bool here = brk && s == spans / 2;
    if (here) first_after_break = static_cast<int>(knots.size());
    knots.insert(knots.end(), here ? static_cast<size_t>(order) : 1u, t);
  }
  knots.insert(knots.end(), static_cast<size_t>(order), t + step(gen));
  const int n = static_cast<int>(knots.size()) - order;
  std::vector<double> x(static_cast<size_t>(n)), cart, w;
  for (double &v : x) v = length * unit01(gen);
  if (first_after_break > 0 && joined) x[static_cast<size_t>(first_after_break)] = x[static_cast<size_t>(first_after_break - 1)];
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) cart.push_back(lc.origin[c] + x[static_cast<size_t>(i)] * lc.dir[c]);
    if (rational) w.push_back(wt(gen));
  }
  lc.cv = make(order, knots, cart, w);
  return lc;
}

// A curve whose span [s0, s1] lies on the x axis and is the only straight
// one: every pair within dist_tol and none inside that span (a straight
// span meets itself only along stretches), every overlap as
// check_overlaps asks, and the span's monotone pieces sharing a stretch of
// the axis covered by an overlap. The number of such pairs of pieces.
int check_straight_span_answer(const LineCase &lc, double s0, double s1) {
  SCOPED_TRACE(lc.name);
  TRVbsp_curve &cv = lc.cv->cv;
  const double tol = BSparameters[BSTOLDIST];
  const SelfCut r = self_cut(cv);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(r.ok);
  if (r.rc != 0) return 0;
  for (size_t k = 0; k < r.a.size(); ++k) {
    EXPECT_LT(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), tol) << r.a[k] << " " << r.b[k];
    EXPECT_FALSE(r.a[k] > s0 && r.b[k] < s1) << "a pair inside the straight span: " << r.a[k] << " " << r.b[k];
  }
  check_overlaps(cv, r);
  return check_shared_stretches(lc, r, monotone_pieces(lc, 2000, s0, s1));
}

// A curve along the x axis over [0, 1] whose motion along it first runs
// back a little (the second pole behind the first), then forward past the
// end pole and back to it, joined with continuity C0 to a span that bends
// off the axis (in the plane or in space); with `middle`, a span bending
// onto the axis comes first. Rational with the second pole's weight below
// 1 (the turn comes closer to the start), or not.
LineCase straight_start_turn(int order, bool rational, bool middle, bool space, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> back(0.005, 0.2), ahead(0.8, 1.2), end(0.05, 0.4), w1(0.3, 0.8),
      wt(0.6, 1.6), off(0.1, 0.5);
  LineCase lc;
  lc.name = "straight start turning back: order " + std::to_string(order) + (rational ? " rational" : "") +
            (middle ? " middle" : " first") + (space ? " space" : " plane") + " seed " + std::to_string(seed);
  lc.origin = {0, 0, 0};
  lc.dir = {1, 0, 0};
  const int p = order - 1;
  std::vector<double> xs(static_cast<size_t>(order), 0.0);
  xs[1] = -back(gen);
  for (int i = 2; i + 1 < order; ++i) xs[static_cast<size_t>(i)] = ahead(gen);
  xs[static_cast<size_t>(p)] = end(gen);
  std::vector<double> cart, w;
  auto pole = [&](double x, double y, double z, double weight) {
    cart.insert(cart.end(), {x, y, z});
    w.push_back(weight);
  };
  std::vector<double> knots(static_cast<size_t>(order), 0.0);
  const double first = middle ? 1.0 : 0.0;
  if (middle) {
    // A span arriving at the start of the straight one from above it.
    for (int i = 0; i < p; ++i) pole(-off(gen) * (p - i), off(gen) * (p - i), space ? 0.2 * off(gen) * (p - i) : 0.0, wt(gen));
    knots.insert(knots.end(), static_cast<size_t>(p), 1.0);
  }
  for (int i = 0; i < order; ++i) pole(xs[static_cast<size_t>(i)], 0.0, 0.0, i == 1 ? w1(gen) : i == 0 || i == p ? 1.0 : wt(gen));
  knots.insert(knots.end(), static_cast<size_t>(p), first + 1.0);
  for (int i = 1; i < order; ++i) pole(xs[static_cast<size_t>(p)] + 0.3 * off(gen) * i, off(gen) * i, space ? off(gen) * i : 0.0, wt(gen));
  knots.insert(knots.end(), static_cast<size_t>(order), first + 2.0);
  if (!rational) w.clear();
  lc.cv = make(order, knots, cart, w);
  return lc;
}

// The first curve of an input of the intersections' fuzz target (its
// corpus file `name`); null when it cannot be read.
Owned corpus_curve(const std::string &name) {
  const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/bsintersect/" + name;
  FILE *fp = std::fopen(path.c_str(), "r");
  if (!fp) return nullptr;
  TRVbsp_curve *read = nullptr;
  BSrc rc = 0;
  BSreadcv(fp, &read, &rc);
  std::fclose(fp);
  Owned out = rc == 0 ? copy(*read) : nullptr;
  if (read) BSfreecv(&rc, read);
  return out;
}

// A polyline whose first segment runs along the x axis from 0 to 1, then
// back to 0.2 and forward to 0.8 within 0.6 dist_tol of the axis, and back
// again towards 0.4, leaving the axis at a small angle (it crosses it and
// ends 3 to 8 dist_tol off it): the segment after the fold shares a short
// stretch with the first one and then parts from it. Then off the axis.
// Its inner poles jittered along the axis by up to 0.05, knots at random
// steps, weights with `rational`, moved into space or turned in the plane.
Owned folded_polyline(bool rational, bool space, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> sym(-1.0, 1.0), step(0.2, 1.0), wt(0.5, 2.0), near(0.2, 0.6), off(3.0, 8.0);
  const double tol = BSparameters[BSTOLDIST];
  const double side = sym(gen) < 0.0 ? -1.0 : 1.0;
  const double poles[][2] = {{0.0, 0.0},
                             {1.0, 0.0},
                             {0.2 + 0.05 * sym(gen), 0.3 * tol * sym(gen)},
                             {0.8 + 0.05 * sym(gen), side * near(gen) * tol},
                             {0.4 + 0.05 * sym(gen), -side * off(gen) * tol},
                             {0.45 + 0.1 * sym(gen), 0.5 + 0.2 * sym(gen)}};
  std::vector<double> cart, w, knots{0.0, 0.0};
  for (const auto &q : poles) {
    cart.insert(cart.end(), {q[0], q[1], 0.0});
    w.push_back(wt(gen));
  }
  double t = 0.0;
  for (int i = 0; i < 4; ++i) knots.push_back(t += step(gen));
  knots.insert(knots.end(), 2, t + step(gen));
  if (!rational) w.clear();
  return moved(make(2, knots, cart, w)->cv, space ? motion_into_space() : motion_in_plane());
}


// A straight run of a curved curve and its parameters: the run's spans lie
// along the line of lc over [s0, s1].
struct StraightRun {
  LineCase lc;
  double s0 = 0.0, s1 = 0.0;
};

// A rational C0 chain of the given order: a curved span arriving at the x
// axis, three straight spans along the axis and a curved span leaving it.
// Each straight span runs 0.4 to 1 one way or the other from where the one
// before it ended, its inner poles jittered along the axis, and turns back
// near its end (a pole before the end pole lies beyond it), near its start
// (the pole after the start pole lies behind it) or both, as `turns` says
// (1, 2, 3); the straight span `fast` (0 to 2) is 1e-6 to 1e-4 as long in
// parameter as the others, long in space and short in parameter. Random
// weights; moved into space or turned in the plane.
StraightRun straight_run_turning_near_ends(int order, int fast, int turns, bool space, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit01(0.0, 1.0), sym(-1.0, 1.0), len(0.4, 1.0), over(0.02, 0.4),
      off(0.3, 1.0), lw(std::log(0.3), std::log(3.0)), tiny(4.0, 6.0);
  StraightRun run;
  run.lc.name = "straight run: order " + std::to_string(order) + " fast " + std::to_string(fast) + " turns " +
                std::to_string(turns) + (space ? " space" : " plane") + " seed " + std::to_string(seed);
  const int p = order - 1;
  std::vector<double> cart, w, knots(static_cast<size_t>(order), 0.0);
  double t = 0.0, x = 0.0, w_end = 1.0;
  auto span = [&](const std::vector<P3> &poles, double dt, bool last) {
    // Weights scaled so that the joint pole keeps the weight it ends the
    // span before with (scaling all weights of a span leaves it as it is).
    std::vector<double> ws;
    for (int i = 0; i < order; ++i) ws.push_back(std::exp(lw(gen)));
    const double scale = cart.empty() ? 1.0 : w_end / ws[0];
    for (int i = cart.empty() ? 0 : 1; i < order; ++i) {
      cart.insert(cart.end(), poles[static_cast<size_t>(i)].begin(), poles[static_cast<size_t>(i)].end());
      w.push_back(ws[static_cast<size_t>(i)] * scale);
    }
    w_end = w.back();
    t += dt;
    knots.insert(knots.end(), static_cast<size_t>(last ? order : p), t);
  };
  auto curved = [&](const P3 &from, const P3 &to) {
    std::vector<P3> q{from};
    for (int i = 1; i < p; ++i) {
      const double f = static_cast<double>(i) / p;
      q.push_back({from[0] + f * (to[0] - from[0]) + 0.3 * sym(gen), from[1] + f * (to[1] - from[1]) + off(gen),
                   0.0});
    }
    q.push_back(to);
    return q;
  };
  span(curved({x + 0.5 * sym(gen), -off(gen), 0.0}, {x, 0.0, 0.0}), 1.0, false);
  run.s0 = t;
  for (int k = 0; k < 3; ++k) {
    const double sign = unit01(gen) < 0.5 ? -1.0 : 1.0, length = len(gen), to = x + sign * length;
    std::vector<double> xs(static_cast<size_t>(order));
    for (int i = 0; i < order; ++i) xs[static_cast<size_t>(i)] = x + (to - x) * i / p + (i > 0 && i < p ? 0.15 * length * sym(gen) : 0.0);
    if (turns & 1) xs[static_cast<size_t>(p - 1)] = to + sign * over(gen) * length;
    if (turns & 2) xs[1] = x - sign * over(gen) * length;
    std::vector<P3> q;
    for (double v : xs) q.push_back({v, 0.0, 0.0});
    span(q, k == fast ? std::pow(10.0, -tiny(gen)) : len(gen), false);
    x = to;
  }
  run.s1 = t;
  span(curved({x, 0.0, 0.0}, {x + 0.5 * sym(gen), off(gen), 0.0}), 1.0, true);
  const Motion m = space ? motion_into_space() : motion_in_plane();
  const P3 o{0.0, 0.0, 0.0}, e{1.0, 0.0, 0.0};
  run.lc.origin = m.apply(o.data());
  run.lc.dir = unit(sub(m.apply(e.data()), run.lc.origin));
  run.lc.cv = moved(make(order, knots, cart, w)->cv, m);
  return run;
}


// A C0 chain of the given order with a straight run along the x axis: a
// piece from 0 to 1 and one back to 0.3 that first runs on past 1 (a pole
// beyond it) and turns back; one of the two (`short_piece` 0 or 1) is 3 to
// 30 knot tolerances long in parameter. A curved piece arrives at 0 and,
// unless `last`, another leaves from 0.3. Rational (random weights) or not;
// moved into space or turned in the plane. Reversed (`reverse`), the run
// comes first or right after the curve's start.
StraightRun short_piece_chain(int order, int short_piece, bool last, bool reverse, bool rational, bool space,
                              unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> sym(-1.0, 1.0), off(0.3, 1.0), lw(std::log(0.4), std::log(2.5)),
      over(0.05, 0.4), tols(3.0, 30.0);
  StraightRun run;
  run.lc.name = "short piece: order " + std::to_string(order) + " short " + std::to_string(short_piece) +
                (last ? " last" : "") + (reverse ? " reversed" : "") + (rational ? " rational" : "") +
                (space ? " space" : " plane") + " seed " + std::to_string(seed);
  const int p = order - 1;
  std::vector<std::vector<P3>> pieces;
  // The curved piece arriving at 0 from above.
  std::vector<P3> arrive;
  for (int i = 0; i < p; ++i) arrive.push_back({-0.3 * (p - i) + 0.1 * sym(gen), off(gen) * (p - i) / p, 0.0});
  arrive.push_back({0.0, 0.0, 0.0});
  pieces.push_back(arrive);
  std::vector<P3> forward, back;
  for (int i = 0; i < order; ++i) forward.push_back({static_cast<double>(i) / p, 0.0, 0.0});
  for (int i = 0; i < order; ++i) back.push_back({1.0 - 0.7 * i / p, 0.0, 0.0});
  back[1][0] = 1.0 + over(gen);
  pieces.push_back(forward);
  pieces.push_back(back);
  if (!last) {
    std::vector<P3> leave{{0.3, 0.0, 0.0}};
    for (int i = 1; i < order; ++i) leave.push_back({0.3 + 0.2 * sym(gen), -off(gen) * i / p, 0.0});
    pieces.push_back(leave);
  }
  // Knots: every piece 1 long but the short one, whose length follows from
  // the knot tolerance of the curve with it 1e-6 long.
  std::vector<double> lengths(pieces.size(), 1.0);
  const size_t short_at = 1 + static_cast<size_t>(short_piece);
  std::vector<double> cart, w;
  double w_end = 1.0;
  for (size_t s = 0; s < pieces.size(); ++s) {
    std::vector<double> ws;
    for (int i = 0; i < order; ++i) ws.push_back(rational ? std::exp(lw(gen)) : 1.0);
    const double scale = s == 0 ? 1.0 : w_end / ws[0];
    for (int i = s == 0 ? 0 : 1; i < order; ++i) {
      cart.insert(cart.end(), pieces[s][static_cast<size_t>(i)].begin(), pieces[s][static_cast<size_t>(i)].end());
      w.push_back(ws[static_cast<size_t>(i)] * scale);
    }
    w_end = w.back();
  }
  auto knots_of_lengths = [&](const std::vector<double> &len) {
    std::vector<double> knots(static_cast<size_t>(order), 0.0);
    double t = 0.0;
    for (size_t s = 0; s < len.size(); ++s) {
      t += len[s];
      knots.insert(knots.end(), static_cast<size_t>(s + 1 == len.size() ? order : p), t);
    }
    return knots;
  };
  lengths[short_at] = 1e-6;
  double knot_tol = 0.0;
  BSrc rc = 0;
  const Owned probe = make(order, knots_of_lengths(lengths), cart, rational ? w : std::vector<double>{});
  BScvkttol2(probe->cv.order, probe->cv.knots, probe->cv.num_poles, probe->cv.poles, probe->cv.weights, &knot_tol, &rc);
  EXPECT_EQ(rc, 0);
  lengths[short_at] = tols(gen) * knot_tol;
  const std::vector<double> knots = knots_of_lengths(lengths);
  run.s0 = knots[static_cast<size_t>(order)];
  run.s1 = knots[static_cast<size_t>(order + 2 * p)];
  const Motion m = space ? motion_into_space() : motion_in_plane();
  const P3 o{0.0, 0.0, 0.0}, e{1.0, 0.0, 0.0};
  run.lc.origin = m.apply(o.data());
  run.lc.dir = unit(sub(m.apply(e.data()), run.lc.origin));
  run.lc.cv = moved(make(order, knots, cart, rational ? w : std::vector<double>{})->cv, m);
  if (reverse) {
    run.lc.cv = reversed(run.lc.cv->cv);
    std::swap(run.s0, run.s1);
    run.s0 = -run.s0;
    run.s1 = -run.s1;
  }
  return run;
}


// check_straight_span_answer of a recorded curve's straight run over
// [knots[from], knots[to]], along the line from its point at knots[from] to
// its point just before knots[toward].
// The answer for a recorded curve one of whose pieces turns back at turn:
// every pair names one point, every overlap keeps within dist_tol
// (check_overlaps), and a record ends at the turn (within near).
void check_cut_at_turn(const std::string &file, double turn, double near) {
  SCOPED_TRACE(file);
  const LineCase lc = recorded(file);
  ASSERT_TRUE(lc.cv);
  const TRVbsp_curve &cv = lc.cv->cv;
  const SelfCut r = self_cut(lc.cv->cv);
  ASSERT_EQ(r.rc, 0);
  for (size_t k = 0; k < r.a.size(); ++k)
    EXPECT_LT(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), BSparameters[BSTOLDIST]);
  check_overlaps(cv, r);
  bool at_turn = false;
  for (size_t k = 0; k < r.c.size(); ++k)
    for (double t : {r.c[k], r.d[k], r.e[k], r.f[k]}) at_turn = at_turn || std::fabs(t - turn) < near;
  EXPECT_TRUE(at_turn) << "no record ends at the turn " << turn;
}

int check_recorded_run(const std::string &file, int from, int to, int toward) {
  LineCase lc = recorded(file);
  EXPECT_TRUE(lc.cv) << file;
  if (!lc.cv) return 0;
  const TRVbsp_curve &cv = lc.cv->cv;
  const double s0 = cv.knots[from], s1 = cv.knots[to];
  lc.origin = at(cv, s0);
  lc.dir = unit(sub(at(cv, std::nextafter(cv.knots[toward], s0)), lc.origin));
  return check_straight_span_answer(lc, s0, s1);
}

}  // namespace

// The recorded curves: a cubic that turns back three times and a quartic
// that turns back five times, none of them at a knot.
TEST_F(IntersectTest, SelfLineRecordedCurvesTurningBack) {
  const struct {
    const char *file;
    size_t pieces;
  } cases[] = {{"self_line_three_turns.txt", 4}, {"self_line_five_turns.txt", 6}};
  for (const auto &cs : cases) {
    const LineCase lc = recorded(cs.file);
    ASSERT_TRUE(lc.cv);
    EXPECT_EQ(monotone_pieces(lc).size(), cs.pieces) << cs.file;
    EXPECT_GT(check_line_answer(lc), 0) << cs.file;
  }
}

// Curves along a line of orders 2 to 6, exact and within 1e-9 and 1e-7
// across, plane and space, 1e-3, 1 and 1e3 long; curves standing still at a
// turn and rational curves.
TEST_F(IntersectTest, SelfLineBuiltCurvesTurningBack) {
  const double acrosses[] = {0.0, 1e-9, 1e-7}, lengths[] = {1e-3, 1.0, 1e3};
  unsigned seed = 1;
  int shared = 0;
  for (int order = 2; order <= 6; ++order)
    for (double across : acrosses)
      for (bool space : {false, true})
        for (double length : lengths) {
          const int poles = order + 3 + static_cast<int>(seed % 4);
          shared += check_line_answer(built(order, poles, length, across, space, false, false, seed++));
        }
  for (int order = 2; order <= 6; ++order)
    for (bool space : {false, true}) {
      shared += check_line_answer(built(order, order + 4, 1.0, space ? 1e-7 : 0.0, space, true, false, seed++));
      shared += check_line_answer(built(order, order + 4, 10.0, space ? 1e-9 : 0.0, space, false, true, seed++));
    }
  EXPECT_GT(shared, 100);
}

// A straight cubic that runs from 0 to 2 along the x axis, stands still at
// 2 over the span [2, 3] (its poles 2 to 5 coincide) and runs back to 0.5:
// the stretch standing still is returned over exactly that span, and the
// way back over the way out from x = 0.5 to the point where it stands.
TEST_F(IntersectTest, SelfLineStandingStillAtATurn) {
  std::vector<double> poles;
  for (double x : {0.0, 1.0, 2.0, 2.0, 2.0, 2.0, 1.0, 0.5}) poles.insert(poles.end(), {x, 0.0, 0.0});
  LineCase lc;
  lc.name = "standing still";
  lc.cv = make(4, {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5}, poles);
  lc.origin = {0, 0, 0};
  lc.dir = {1, 0, 0};
  EXPECT_EQ(check_line_answer(lc), 1);
  const SelfCut r = self_cut(lc.cv->cv);
  ASSERT_EQ(r.c.size(), 2u);
  EXPECT_EQ(r.c[0], 2.0);
  EXPECT_EQ(r.d[0], 3.0);
  EXPECT_EQ(r.e[0], 3.0);
  EXPECT_EQ(r.f[0], 3.0);
  EXPECT_NEAR(at(lc.cv->cv, r.c[1])[0], 0.5, 1e-12);
  EXPECT_EQ(r.d[1], 2.0);
  EXPECT_EQ(r.e[1], 5.0);
  EXPECT_EQ(r.f[1], 3.0);
}

// A curve that is not straight but has a straight span: a cubic span along
// the x axis whose control polygon runs forward, back and forward again
// while the span itself advances throughout, followed by a span that bends
// away (in the plane and turned into space). It meets itself nowhere.
TEST_F(IntersectTest, SelfStraightSpanOfACurveAdvancing) {
  for (bool space : {false, true}) {
    LineCase lc;
    lc.name = space ? "space" : "plane";
    const Motion m = space ? motion_into_space() : motion_in_plane();
    lc.cv = moved(make(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
                       {0, 0, 0, 2, 0, 0, 1, 0, 0, 3, 0, 0, 3, 1, 0, 4, 1, 0, 4, 2, 0})->cv,
                  m);
    const SelfCut r = self_cut(lc.cv->cv);
    EXPECT_EQ(r.rc, 0) << lc.name;
    EXPECT_TRUE(r.ok) << lc.name;
    EXPECT_TRUE(r.a.empty()) << lc.name;
    EXPECT_TRUE(r.c.empty()) << lc.name;
    EXPECT_TRUE(r.all_null_when_empty) << lc.name;
  }
}

// Curves on a line whose short knot intervals carry long stretches, and
// curves with breaks. Recorded: three poles whose first leg runs the whole
// way over a knot interval of 1e-5 and whose second runs back 1e-3 over it;
// an order-6 curve whose piece over 1.3e-6 of parameter shares 0.065 of the
// line with a slow piece; a rational order-8 curve with breaks where a
// shared stretch ends at a jump. Built: orders 2 to 6 with fast and slow
// intervals, with a break where the curve jumps or meets, rational and not,
// in the plane and in space.
TEST_F(IntersectTest, SelfLineFastPiecesAndBreaks) {
  for (const char *file : {"self_line_fast_piece.txt", "self_line_fast_piece_2.txt", "self_line_break_sides.txt"}) {
    const LineCase lc = recorded(file);
    ASSERT_TRUE(lc.cv);
    EXPECT_GT(check_line_answer(lc), 0) << file;
  }
  unsigned seed = 1;
  int shared = 0;
  for (int order = 2; order <= 6; ++order)
    for (int brk = 0; brk < 3; ++brk)
      for (bool rational : {false, true})
        for (bool space : {false, true})
          shared += check_line_answer(
              built_fast_slow(order, order + 4, space ? 10.0 : 1.0, brk > 0, brk == 2, space, rational, seed++));
  EXPECT_GT(shared, 100);
}

// Curves with one straight span that turns back along its line just after
// its start, runs forward and back again, joined C0 to curved spans. The
// recorded ones: a rational cubic whose first span turns back 1.8e-3 from
// its start (the fuzz target's input), and an order-6 chain whose first
// span's polygon zig-zags. Built: cubics and quartics, rational (the
// second pole's weight below 1) and not, the straight span first or
// between two curved ones, in the plane and in space. The fold beside the
// start is an overlap, not a run of crossing pairs, and no overlap pairs
// the stretch holding that fold with one running one way only.
TEST_F(IntersectTest, SelfStraightSpanTurningBackNearItsStart) {
  {
    LineCase lc;
    lc.name = "recorded rational cubic";
    lc.cv = corpus_curve("regression-self-straight-span-start-turn");
    ASSERT_TRUE(lc.cv);
    lc.origin = {0, 0, 0};
    lc.dir = {1, 0, 0};
    EXPECT_EQ(check_straight_span_answer(lc, 0.0, 0.5), 2);
  }
  {
    LineCase lc = recorded("self_zigzag_span_start_turn.txt");
    ASSERT_TRUE(lc.cv);
    const std::vector<double> cart = cartesian(lc.cv->cv);
    const int last = lc.cv->cv.order - 1;
    lc.origin = {cart[0], cart[1], cart[2]};
    lc.dir = unit(sub({cart[3 * last], cart[3 * last + 1], cart[3 * last + 2]}, lc.origin));
    EXPECT_GT(check_straight_span_answer(lc, 0.0, 1.0), 0);
  }
  unsigned seed = 1;
  int shared = 0;
  for (int order = 4; order <= 5; ++order)
    for (bool rational : {false, true})
      for (bool middle : {false, true})
        for (bool space : {false, true})
          for (int k = 0; k < 3; ++k) {
            const LineCase lc = straight_start_turn(order, rational, middle, space, seed++);
            shared += check_straight_span_answer(lc, middle ? 1.0 : 0.0, middle ? 2.0 : 1.0);
          }
  EXPECT_GT(shared, 40);
}

// Polylines squashed onto a line that fold back over an earlier segment:
// the recorded one (11 poles up to 5 dist_tol off a line) and built ones
// (folded_polyline). Where the segments on either side of the fold both
// share a stretch with the earlier segment, each is its own overlap: none
// pairs a stretch with one running out to the fold and back. Every pair
// and every overlap is checked against the curve as check_overlaps does.
TEST_F(IntersectTest, SelfSquashedPolylineFoldingOverASegment) {
  std::vector<LineCase> cases;
  cases.push_back(recorded("self_squashed_polyline_fold.txt"));
  unsigned seed = 1;
  for (bool rational : {false, true})
    for (bool space : {false, true})
      for (int k = 0; k < 4; ++k) {
        LineCase lc;
        lc.name = std::string("folded polyline") + (rational ? " rational" : "") + (space ? " space" : " plane") +
                  " seed " + std::to_string(seed);
        lc.cv = folded_polyline(rational, space, seed++);
        cases.push_back(std::move(lc));
      }
  for (const LineCase &lc : cases) {
    SCOPED_TRACE(lc.name);
    ASSERT_TRUE(lc.cv);
    TRVbsp_curve &cv = lc.cv->cv;
    const SelfCut r = self_cut(cv);
    EXPECT_EQ(r.rc, 0);
    for (size_t k = 0; k < r.a.size(); ++k)
      EXPECT_LT(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), BSparameters[BSTOLDIST]) << r.a[k] << " " << r.b[k];
    EXPECT_FALSE(r.c.empty());
    check_overlaps(cv, r);
  }
}

// Polylines squashed onto a line (poles up to a few dist_tol off it) that
// run back and forth along it: where two overlaps found on following spans
// follow on along the first curve but their second ranges lie the other way
// round, joining them matched points at different places. Every overlap's
// matching ends lie together and its stretches along each other.
TEST_F(IntersectTest, SelfOverlapMergeKeepsMatchingEndsTogether) {
  for (const char *file : {"self_squashed_merge_1.txt", "self_squashed_merge_2.txt", "self_squashed_merge_3.txt"}) {
    const LineCase lc = recorded(file);
    SCOPED_TRACE(file);
    ASSERT_TRUE(lc.cv);
    TRVbsp_curve &cv = lc.cv->cv;
    const SelfCut r = self_cut(cv);
    EXPECT_EQ(r.rc, 0);
    EXPECT_FALSE(r.c.empty());
    check_overlaps(cv, r);
  }
}

// Curves with close breaks (a break of full multiplicity and, 7.4e-7
// further, knots of multiplicity order - 1) that are not straight, so that
// their overlaps come from the span walk: an overlap ending at the start of
// the piece after the break is named on that piece's side (the fuzz
// target's inputs, first curves). Every overlap's matching ends lie
// together and its stretches along each other; every pair within dist_tol.
TEST_F(IntersectTest, SelfOverlapEndsAtCloseBreaksOfACurvedCurve) {
  for (const char *name : {"regression-self-break-sides-span-path", "regression-self-break-sides-span-path-2"}) {
    SCOPED_TRACE(name);
    const Owned cv = corpus_curve(name);
    ASSERT_TRUE(cv);
    const SelfCut r = self_cut(cv->cv);
    EXPECT_EQ(r.rc, 0);
    EXPECT_FALSE(r.c.empty());
    for (size_t k = 0; k < r.a.size(); ++k)
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), BSparameters[BSTOLDIST]);
    check_overlaps(cv->cv, r);
  }
}

// Curves whose poles lie up to 9e-7 off one line and that run along it and
// back: the recorded quartic (once an overlap 1.18 dist_tol wide), a
// recorded rational sextic whose poles lie up to 1.1e-6 off the line (two
// spans running one way along a stretch they share, once paired from
// contact to contact 1.2 dist_tol apart) and built curves of orders 3 to 6
// whose inner poles lie on either side of the line in turn, so that the
// two branches lie within dist_tol of each other only along parts of the
// stretch they share. Every overlap keeps within dist_tol (check_overlaps),
// and there is one.
TEST_F(IntersectTest, SelfLineNearALineKeepsOverlapsWithinDistTol) {
  std::vector<LineCase> cases;
  cases.push_back(recorded("self_line_near.txt"));
  cases.push_back(recorded("self_line_near_rational.txt"));
  const double offsets[] = {8e-7, -6e-7, 9e-7, -7e-7, 5e-7, -9e-7};
  const Motion m = motion_into_space();
  for (int order = 3; order <= 6; ++order)
    for (bool space : {false, true}) {
      LineCase lc;
      lc.name = "order " + std::to_string(order) + (space ? " space" : " plane");
      std::vector<double> cart;
      const double xs[] = {0.0, 0.45, 0.8, 1.1, 0.9, 0.5, 0.15, 0.05, -0.05};
      const int n = order + 3;
      for (int i = 0; i < n; ++i) {
        const double y = i == 0 || i + 1 == n ? 0.0 : offsets[(i + order) % 6];
        const P3 p{xs[i] * (space ? 10.0 : 1.0), y, 0.0};
        const P3 q = space ? m.apply(p.data()) : p;
        cart.insert(cart.end(), q.begin(), q.end());
      }
      std::vector<double> knots(order, 0.0);
      for (int i = 1; i <= n - order; ++i) knots.push_back(i);
      knots.insert(knots.end(), order, n - order + 1);
      lc.cv = make(order, knots, cart);
      cases.push_back(std::move(lc));
    }
  for (const LineCase &lc : cases) {
    SCOPED_TRACE(lc.name);
    const SelfCut r = self_cut(lc.cv->cv);
    ASSERT_EQ(r.rc, 0);
    EXPECT_FALSE(r.c.empty());
    check_overlaps(lc.cv->cv, r);
  }
}

// The recorded rational sextic whose middle span and last span share a
// stretch along the line but lie within dist_tol of each other only along
// two parts of it (0.7516 to 0.8659 and 1.2967 to 1.4815 on the middle
// span): each part is an overlap, and none runs across the gap between them.
TEST_F(IntersectTest, SelfLineNearALineKeepsBothNearParts) {
  const LineCase lc = recorded("self_line_near_rational.txt");
  ASSERT_TRUE(lc.cv);
  const SelfCut r = self_cut(lc.cv->cv);
  ASSERT_EQ(r.rc, 0);
  check_overlaps(lc.cv->cv, r);
  auto covered = [&](double t) {
    for (size_t k = 0; k < r.c.size(); ++k)
      if (r.c[k] <= t && t <= r.d[k]) return true;
    return false;
  };
  EXPECT_TRUE(covered(0.8));
  EXPECT_TRUE(covered(1.4));
  EXPECT_FALSE(covered(1.0));
}

// Chains along a line one of whose spans, a pole 1.4e-6 to 2.2e-6 off the
// line, is not straight but keeps within dist_tol of the line and turns back
// along it beyond the place where its stretch along another span ends (4.2
// and 13.7 dist_tol beyond; on the squashed cubic 1760 dist_tol beyond the
// start of the next span, itself not straight either). Its samples all lay
// near the other span: the two were paired up to the places of their
// contacts, the span's fold beyond the other's stretch included. The record
// ends at the turn, or where the other span ends short of it at the place
// the turning span passes that end: every overlap keeps within dist_tol, and
// one ends there. On the squashed cubic the span's leg after its turn runs
// back along the leg before it up to the span's end, and the next span on
// along them: the span is cut at its turn (1.9612343), and the record of the
// two spans runs from the turn over both legs.
TEST_F(IntersectTest, SelfSpanAlongALineFoldingBeyondAStretch) {
  const struct {
    const char *file;
    double turn;
  } cases[] = {{"self_fold_off_line.txt", 3.2113094},
               {"self_fold_off_line_2.txt", 3.4432213},
               {"self_squashed_fold_past_knot.txt", 1.9612343}};
  for (const auto &c : cases) check_cut_at_turn(c.file, c.turn, 1e-6);
}

// A straight span that runs back 1.77 dist_tol before its start, turns and
// runs on, and a later straight span laid back along it past both its start
// and its turn: the fold's first leg and the later span share a stretch too
// short for an overlap, found as a pair at the fold's end. That pair named
// an end of the fold's overlap on its first branch and was dropped with the
// overlap's own ends, though its second point lies on the third branch: the
// stretch got no record. The pair stays, its points within dist_tol.
TEST_F(IntersectTest, SelfBranchPassingAFoldEndKeepsItsPair) {
  const LineCase lc = recorded("self_fold_third_branch.txt");
  ASSERT_TRUE(lc.cv);
  const TRVbsp_curve &cv = lc.cv->cv;
  const SelfCut r = self_cut(lc.cv->cv);
  ASSERT_EQ(r.rc, 0);
  check_overlaps(cv, r);
  bool met = false;
  for (size_t k = 0; k < r.a.size(); ++k) {
    EXPECT_LT(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), BSparameters[BSTOLDIST]);
    met = met || (r.a[k] > 0.5546751 && r.a[k] < 0.5558789 && r.b[k] > 1.174945 && r.b[k] < 1.1749456);
  }
  EXPECT_TRUE(met) << "no pair of the fold's first leg with the later span";
}

// Curved chains whose straight run folds back and forth over 2.2 to 3.4
// dist_tol (turns near the ends of its spans), so that the copy cut at the
// turns holds pieces 0.8 to 2 dist_tol long between a turn and a knot, their
// poles within dist_tol of their mean: such a piece was passed over as a
// point, and the stretches the legs share were lost. Every two monotone
// pieces of the run that share more than 1.5 dist_tol of the line lie in
// overlaps along all of it but at most dist_tol (a stretch longer than
// dist_tol is an overlap, as seen along the line; a piece of the walk whose
// ends lie within dist_tol of each other is still passed over as a point),
// and every record keeps within dist_tol.
TEST_F(IntersectTest, SelfShortFoldsCutOffAsPiecesComeBack) {
  const struct {
    const char *file;
    double s0, s1;
  } cases[] = {{"self_short_fold_1.txt", 0.29585959026653197, 1.6931174768452069},
               {"self_short_fold_2.txt", 0.79902729310290588, 1.4651717043525241},
               {"self_short_fold_3.txt", 0.25429819815294341, 0.77571676983839744}};
  const double tol = BSparameters[BSTOLDIST];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    LineCase lc = recorded(c.file);
    ASSERT_TRUE(lc.cv);
    const TRVbsp_curve &cv = lc.cv->cv;
    // The run's own line: from its start toward its end.
    lc.origin = at(cv, c.s0);
    lc.dir = unit(sub(at(cv, std::nextafter(c.s1, c.s0)), lc.origin));
    const SelfCut r = self_cut(lc.cv->cv);
    ASSERT_EQ(r.rc, 0);
    for (size_t k = 0; k < r.a.size(); ++k) EXPECT_LT(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), tol);
    check_overlaps(cv, r);
    EXPECT_GE(check_shared_stretches(lc, r, monotone_pieces(lc, 2000, c.s0, c.s1), 1.5, 39, 1.0), 3);
  }
}

// A curve whose poles lie up to 1.1e-6 off one line, its two branches at a
// turn within dist_tol of each other near the turn and along a part farther
// on, between which they part by up to 1.1 dist_tol: where the distance
// crossed dist_tol at a small slope, the search for the parts within
// dist_tol halved down to single rounding steps of the line, ran out of its
// budget and left the part at the turn out. Both parts come back (points at
// a tenth and at nine tenths of each, on the two branches, lie in one
// record), and every overlap keeps within dist_tol.
TEST_F(IntersectTest, SelfLineNearALineKeepsBothPartsOfAFold) {
  const LineCase lc = recorded("self_line_near_fold.txt");
  const TRVbsp_curve &cv = lc.cv->cv;
  const SelfCut r = self_cut(lc.cv->cv);
  ASSERT_EQ(r.rc, 0);
  check_overlaps(cv, r);
  // The parts (parameters on the branch before the turn and after it).
  const struct {
    double a0, a1, b0, b1;
  } parts[] = {{1.2402253, 1.5308314, 1.7597995, 1.5308314}, {0.5906491, 0.9038999, 1.8692944, 1.8414109}};
  for (const auto &p : parts)
    for (double s : {0.1, 0.9}) {
      const double u = p.a0 + s * (p.a1 - p.a0);
      // The point of the other branch nearest u's point.
      const P3 q = at(cv, u);
      double v = p.b0, best = HUGE_VAL;
      for (int i = 0; i <= 20000; ++i) {
        const double t = p.b0 + (p.b1 - p.b0) * i / 20000;
        const double d = dist(at(cv, t).data(), q.data());
        if (d < best) {
          best = d;
          v = t;
        }
      }
      ASSERT_LT(best, BSparameters[BSTOLDIST]) << u;
      bool covered = false;
      for (size_t k = 0; k < r.c.size() && !covered; ++k)
        covered = u >= r.c[k] && u <= r.d[k] && v >= std::min(r.e[k], r.f[k]) - 1e-6 &&
                  v <= std::max(r.e[k], r.f[k]) + 1e-6;
      EXPECT_TRUE(covered) << "the branches at " << u << " and " << v << " lie in no record";
    }
}

// Curved curves with rational straight spans that turn back near their
// ends, some of them short in parameter and long in space. The recorded
// one: a chain whose piece 1.35e-6 long in parameter runs over both legs of
// a fold just before it, whose overlaps with the two legs were joined into
// one record pairing the legs with a single point of it. Built: chains of
// orders 3 to 7 with a straight run of three spans (straight_run_turning_
// near_ends), any of them fast, turning back near their ends, near their
// starts or both, in the plane or in space (by seed). Every overlap pairs
// stretches within dist_tol of each other, and every two monotone pieces of
// the run that share a stretch of the line lie in one overlap there.
TEST_F(IntersectTest, SelfStraightSpansTurningBackNearTheirEnds) {
  // The straight run: the second and third spans.
  EXPECT_GE(check_recorded_run("self_fast_piece_after_fold.txt", 6, 16, 16), 4);
  unsigned seed = 1;
  int shared = 0;
  for (int order = 3; order <= 7; ++order)
    for (int fast = 0; fast < 3; ++fast) {
      const StraightRun run = straight_run_turning_near_ends(order, fast, 1 + seed % 3, seed % 2 == 0, seed);
      ++seed;
      shared += check_straight_span_answer(run.lc, run.s0, run.s1);
    }
  EXPECT_GT(shared, 50);
}

// Valid chains with a straight piece short in parameter (a few knot
// tolerances) that runs back over the piece before it, turning inside: the
// recorded one (its last piece, 3.5e-7 long, turns 1e-7 before the curve's
// end, where the cut of the copy at the turn was refused and the call
// failed) and built ones (short_piece_chain): the short piece last,
// in the middle or, reversed, first, rational and not, in the plane and in
// space. Success, and the run's overlaps as check_straight_span_answer
// asks.
TEST_F(IntersectTest, SelfShortStraightPiecesRunningBack) {
  // The straight run: the second and last pieces.
  EXPECT_GE(check_recorded_run("self_short_last_piece.txt", 3, 7, 5), 2);
  // The run goes forward from 0 past 1 and back to 0.3: one shared stretch.
  unsigned seed = 1;
  for (int order = 3; order <= 5; ++order)
    for (int short_piece = 0; short_piece < 2; ++short_piece)
      for (bool last : {true, false})
        for (bool reverse : {false, true}) {
          const StraightRun run = short_piece_chain(order, short_piece, last, reverse, seed % 2 == 1, seed % 3 == 0, seed);
          ++seed;
          EXPECT_EQ(check_straight_span_answer(run.lc, run.s0, run.s1), 1) << run.lc.name;
        }
}

// A chain along a line (one pole 1e-3 off it) whose first piece turns back
// just before a piece 1.8e-7 long in parameter that runs 0.046 along the
// line: the fast piece's overlaps with the two legs of the fold were joined
// into one record pairing a stretch that moves 5e-5 with one point. The
// recorded chain and the two inputs of the intersections' fuzz target that
// stopped on it (first curves): every overlap pairs stretches within
// dist_tol of each other, every pair within dist_tol.
TEST_F(IntersectTest, SelfFoldBesideAFastPiece) {
  std::vector<std::pair<std::string, Owned>> curves;
  curves.emplace_back("recorded", std::move(recorded("self_fold_beside_fast_piece.txt").cv));
  for (const char *name : {"regression-self-fold-beside-fast-piece-1", "regression-self-fold-beside-fast-piece-2"})
    curves.emplace_back(name, corpus_curve(name));
  for (auto &[name, cv] : curves) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(cv);
    const SelfCut r = self_cut(cv->cv);
    EXPECT_EQ(r.rc, 0);
    EXPECT_GE(r.c.size(), 3u);
    for (size_t k = 0; k < r.a.size(); ++k)
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), BSparameters[BSTOLDIST]);
    check_overlaps(cv->cv, r);
  }
}

// Chains along a line (a pole off it) whose straight pieces turn back inside
// their spans, where the turn search from the polygon stopped while the
// piece still moved (1 to 16 dist_tol short of the turn; one search ended on
// the polygon's node without a step; in the last the piece's poles stray
// 4.7e-3 dist_tol from its line, a two-millionth of its length): cut there, the piece after the cut ran
// on (or back) and then the other way, and was paired with a stretch
// running one way. Each piece is cut at its turn: every overlap pairs
// stretches within dist_tol of each other, every pair names one point, and
// a record ends at the turn.
TEST_F(IntersectTest, SelfStraightSpansCutAtTheirTurns) {
  const struct {
    const char *file;
    double turn;
  } cases[] = {{"self_turn_search_stops_short.txt", 1.7702993049523224},
               {"self_turn_search_stops_short_2.txt", 3.8129993936317996},
               {"self_turn_search_stops_short_3.txt", 0.80254041000730247},
               {"self_turn_search_stops_short_4.txt", 1.7702994507198544}};
  for (const auto &c : cases) check_cut_at_turn(c.file, c.turn, 1e-9);
}

// A quadratic chain on knots open at its end whose last span runs straight
// out along a line and back, to stop 0.995 short of its start (its last
// pole, beyond the curve's range, lies at the start): the copy cut at the
// turn kept the open end, its last piece ran on to that pole, and the legs
// were paired whole from the span's start, a record whose stretches lay
// 0.995 apart. Every record keeps within dist_tol, and one ends at the turn.
TEST_F(IntersectTest, SelfStraightSpanFoldingAtAnOpenEnd) {
  check_cut_at_turn("self_open_end_fold.txt", 3.5613191363066155, 1e-6);
}
