// Random curve chains for the composite offset and a judge of its results.
// A chain is drawn about a star-shaped polygon (closed) or along a wandering
// path (open): its edges are lines, circular arcs and B-splines of orders 2
// to 8, meeting tangentially or at corners, sometimes with a sharp spike
// (two short lines out and back) at a vertex; distances are one for all or
// one per curve. The judge measures every sample of the result against
// every curve of the chain, independently of the library (samples of the
// chain refined by a golden-section search): no sample nearer a curve j than
// the smaller of j's distance and the distance of the piece's own curve
// (for a piece put between offsets, the smaller distance of the nearest offsets on either side), none
// following a curve (its nearest curve the piece's own) farther than its
// distance, and a closed chain's result closed when its offset cut by the
// chain's own distances keeps a closed run.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/splinekit/composite/chain_fixture.h"

namespace chaingen {

using chainfx::P3;
using chainfx::Seg;

struct GenChain {
  std::vector<Seg> segs;
  bool closed = false;
  std::vector<double> dist;  // one entry: uniform
  TRVshort right_side = 1, fillet = 0;
  bool spike = false;
};

inline double ang(double x, double y) { return std::atan2(y, x); }

// An arc from p leaving along the unit tangent t and ending at q.
inline bool arc_from_tangent(const P3 &p, const double t[2], const P3 &q, Seg *out, double end_t[2]) {
  const double cx = q[0] - p[0], cy = q[1] - p[1];
  const double L = std::hypot(cx, cy);
  double phi = ang(cx, cy) - ang(t[0], t[1]);
  while (phi > M_PI) phi -= 2 * M_PI;
  while (phi < -M_PI) phi += 2 * M_PI;
  if (std::fabs(phi) < 0.02 || std::fabs(phi) > 1.3) return false;
  const double r = L / (2.0 * std::sin(std::fabs(phi)));
  const double s = phi > 0 ? 1.0 : -1.0;  // counter-clockwise when turning left
  const double nx = -s * t[1], ny = s * t[0];
  const double c0 = p[0] + r * nx, c1 = p[1] + r * ny;
  const double t0 = ang(p[0] - c0, p[1] - c1);
  *out = chainfx::seg_arc(c0, c1, r, t0, 2.0 * phi);
  out->a = p;
  out->b = q;
  const double te = ang(t[0], t[1]) + 2.0 * phi;
  end_t[0] = std::cos(te);
  end_t[1] = std::sin(te);
  return true;
}

// A clamped B-spline of the given order from p to q, leaving along ta and
// arriving along tb, its inner poles near the chord.
inline Seg spline_between(std::mt19937 &g, int order, const P3 &p, const double ta[2], const P3 &q,
                          const double tb[2]) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n = order + static_cast<int>(u(g) * 3.0);
  const double L = std::hypot(q[0] - p[0], q[1] - p[1]);
  const double nx = -(q[1] - p[1]) / L, ny = (q[0] - p[0]) / L;
  std::vector<double> poles;
  for (int i = 0; i < n; ++i) {
    const double f = static_cast<double>(i) / (n - 1);
    double x = p[0] + f * (q[0] - p[0]), y = p[1] + f * (q[1] - p[1]);
    if (i == 1) {
      x = p[0] + ta[0] * L / (n - 1);
      y = p[1] + ta[1] * L / (n - 1);
    } else if (i == n - 2) {
      x = q[0] - tb[0] * L / (n - 1);
      y = q[1] - tb[1] * L / (n - 1);
    } else if (i > 0 && i < n - 1) {
      const double j = (u(g) - 0.5) * 0.3 * L;
      x += j * nx;
      y += j * ny;
    }
    poles.insert(poles.end(), {x, y, 0.0});
  }
  if (n == 2) poles = {p[0], p[1], 0.0, q[0], q[1], 0.0};
  std::vector<double> knots(order, 0.0);
  for (int i = 1; i < n - order + 1; ++i) knots.push_back(static_cast<double>(i));
  knots.insert(knots.end(), order, static_cast<double>(n - order + 1));
  return chainfx::seg_spline(order, knots, poles);
}

// The chain drawn by seed (order, when nonzero, the order of every spline
// edge; the draws are the same either way).
inline GenChain generate(unsigned seed, bool per_curve, bool always_spike = false, int order_of_all = 0) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  GenChain c;
  c.closed = u(g) < 0.6;
  c.right_side = u(g) < 0.5 ? 1 : 0;
  c.fillet = u(g) < 0.3 ? 1 : 0;
  const int nv = 3 + static_cast<int>(u(g) * 6.0);
  std::vector<P3> v;
  if (c.closed) {
    std::vector<double> a;
    for (int i = 0; i < nv; ++i) a.push_back(2.0 * M_PI * (i + 0.15 + 0.7 * u(g)) / nv);
    for (int i = 0; i < nv; ++i) {
      const double r = 3.0 + 3.0 * u(g);
      v.push_back({r * std::cos(a[i]), r * std::sin(a[i]), 0.0});
    }
  } else {
    double x = 0, y = 0, h = 0;
    v.push_back({x, y, 0});
    for (int i = 0; i < nv; ++i) {
      h += (u(g) - 0.5) * 2.2;
      const double l = 1.5 + 3.0 * u(g);
      x += l * std::cos(h);
      y += l * std::sin(h);
      v.push_back({x, y, 0});
    }
  }
  // A spike: two lines out from a vertex and back, at a narrow angle.
  int spike_at = -1;
  if ((u(g) < 0.3 || always_spike) && v.size() >= 3) {
    spike_at = 1 + static_cast<int>(u(g) * (v.size() - 2));
    c.spike = true;
  }
  const int ne = c.closed ? static_cast<int>(v.size()) : static_cast<int>(v.size()) - 1;
  double t_in[2] = {0, 0};
  bool have_t = false;
  double t_first[2] = {0, 0};
  for (int e = 0; e < ne; ++e) {
    P3 p = v[e];
    const P3 q = v[(e + 1) % v.size()];
    if (e == spike_at) {
      // Out along the bisector of the corner to a tip and back to a point
      // a little along the edge: a narrow angle at the tip.
      const P3 pp = v[(e + v.size() - 1) % v.size()];
      double bx = 2 * p[0] - pp[0] - q[0], by = 2 * p[1] - pp[1] - q[1];
      const double bl = std::hypot(bx, by);
      if (bl > 1e-9) {
        bx /= bl, by /= bl;
        const double len = 1.0 + 2.0 * u(g), half = 0.02 + 0.12 * u(g);
        const P3 tip{p[0] + len * bx, p[1] + len * by, 0.0};
        const double cl = std::hypot(q[0] - p[0], q[1] - p[1]);
        const double w = std::min(2.0 * len * std::sin(half), 0.3 * cl);
        const P3 p2{p[0] + w * (q[0] - p[0]) / cl, p[1] + w * (q[1] - p[1]) / cl, 0.0};
        c.segs.push_back(chainfx::seg_line(p, tip));
        c.segs.push_back(chainfx::seg_line(tip, p2));
        p = p2;
        have_t = false;
      }
    }
    const double cx = q[0] - p[0], cy = q[1] - p[1], L = std::hypot(cx, cy);
    const double chord[2] = {cx / L, cy / L};
    // Tangent joint with the edge before unless a corner is drawn.
    const bool tangent = have_t && u(g) < 0.5;
    double ta[2];
    if (tangent) {
      ta[0] = t_in[0], ta[1] = t_in[1];
    } else {
      const double dev = (u(g) - 0.5) * 1.2, a0 = ang(chord[0], chord[1]) + dev;
      ta[0] = std::cos(a0), ta[1] = std::sin(a0);
    }
    const double kind = u(g);
    const bool last = c.closed && e == ne - 1;
    if (e == 0) t_first[0] = ta[0], t_first[1] = ta[1];
    Seg s;
    double te[2];
    bool made = false;
    if (kind < 0.25 && !tangent && !last) {
      s = chainfx::seg_line(p, q);
      te[0] = chord[0], te[1] = chord[1];
      made = true;
    } else if (kind < 0.5 && !last) {
      made = arc_from_tangent(p, ta, q, &s, te);
    }
    if (!made) {
      int order = 2 + static_cast<int>(u(g) * 7.0);
      if (order_of_all > 0) order = order_of_all;
      double tb[2];
      if (last && u(g) < 0.5) {
        tb[0] = t_first[0], tb[1] = t_first[1];
      } else {
        const double dev = (u(g) - 0.5) * 1.2, a1 = ang(chord[0], chord[1]) + dev;
        tb[0] = std::cos(a1), tb[1] = std::sin(a1);
      }
      s = spline_between(g, std::min(order, 8), p, ta, q, tb);
      te[0] = tb[0], te[1] = tb[1];
    }
    c.segs.push_back(s);
    t_in[0] = te[0], t_in[1] = te[1];
    have_t = true;
  }
  if (c.closed) c.segs.back().b = c.segs.front().a;
  const double d0 = 0.2 + 0.6 * u(g);
  if (per_curve) {
    for (size_t i = 0; i < c.segs.size(); ++i) c.dist.push_back(0.2 + 0.6 * u(g));
  } else {
    c.dist = {d0};
  }
  return c;
}

// Distance from p to one curve in the xy-plane, from samples refined by a
// golden-section search about the best few.
class CurveDistance {
 public:
  explicit CurveDistance(const TRVbsp_curve *cv) : cv_(cv) {
    for (TRVlong s = cv->order - 1; s < cv->num_poles; ++s) {
      const double a = cv->knots[s], b = cv->knots[s + 1];
      if (!(b > a)) continue;
      for (int i = us_.empty() ? 0 : 1; i <= kPer; ++i) us_.push_back(a + (b - a) * i / kPer);
    }
    if (us_.empty()) us_.push_back(cv->knots[cv->order - 1]);
    // Inner knots where the curve may have a corner (multiplicity order - 1
    // or more): an offset's sharp corner lies farther from them.
    for (TRVlong s = cv->order; s < cv->num_poles; ++s) {
      int m = 1;
      while (s + m < cv->num_poles && cv->knots[s + m] == cv->knots[s]) ++m;
      if (m >= cv->order - 1) corners_.push_back(cv->knots[s]);
      s += m - 1;
    }
    for (double t : us_) pts_.push_back(chainfx::cpoint(*cv, t));
    // How far each step between neighbouring samples may stray from its
    // chord: twice its middle point's distance from the chord's middle (the
    // steps are short beside their spans, so nearly parabolic), and a
    // thousandth of the chord besides.
    for (size_t i = 0; i + 1 < us_.size(); ++i) {
      const P3 m = chainfx::cpoint(*cv, 0.5 * (us_[i] + us_[i + 1]));
      const P3 &a = pts_[i], &b = pts_[i + 1];
      const double chord = std::hypot(b[0] - a[0], b[1] - a[1]);
      stray_.push_back(2.0 * std::hypot(m[0] - 0.5 * (a[0] + b[0]), m[1] - 0.5 * (a[1] + b[1])) + 1e-3 * chord);
    }
  }
  double operator()(const P3 &p) const { return measure(p, nullptr); }
  // The least distance of the samples (never below the true distance).
  double coarse(const P3 &p) const {
    double best = 1e300;
    for (const P3 &q : pts_) best = std::min(best, std::hypot(q[0] - p[0], q[1] - p[1]));
    return best;
  }
  // The distance and whether its foot lies inside the curve (not at an end).
  double measure(const P3 &p, bool *inner) const {
    auto f = [&](double t) {
      const P3 q = chainfx::cpoint(*cv_, t);
      return std::hypot(q[0] - p[0], q[1] - p[1]);
    };
    std::vector<std::pair<double, size_t>> d;
    for (size_t i = 0; i < pts_.size(); ++i) d.push_back({std::hypot(pts_[i][0] - p[0], pts_[i][1] - p[1]), i});
    const size_t k = std::min<size_t>(4, d.size());
    std::partial_sort(d.begin(), d.begin() + k, d.end());
    double best = d[0].first, best_t = us_[d[0].second];
    // The steps searched: both sides of the nearest few samples, and every
    // step that may come nearer than the nearest sample (its chord's
    // distance less its stray), most promising first. The nearest samples
    // alone miss a curve passing between two far samples (a long leg
    // beside a short one at a corner). Each step is searched on its own: a
    // sample may be a corner, where the distance has a valley on each side.
    std::vector<std::pair<double, size_t>> steps;
    for (size_t m = 0; m < k; ++m) {
      const size_t i = d[m].second;
      if (i > 0) steps.push_back({-1.0, i - 1});
      if (i + 1 < pts_.size()) steps.push_back({-1.0, i});
    }
    for (size_t i = 0; i + 1 < pts_.size(); ++i) {
      const double low = chord_distance(p, pts_[i], pts_[i + 1]) - stray_[i];
      if (low < best) steps.push_back({low, i});
    }
    std::sort(steps.begin(), steps.end());
    std::vector<bool> done(pts_.size(), false);
    for (const auto &[low, i] : steps) {
      if (!(low < best)) break;
      if (done[i]) continue;
      done[i] = true;
      const chainfx::GoldenBracket b = chainfx::golden_section(f, us_[i], us_[i + 1]);
      if (b.f1 < best) best = b.f1, best_t = b.x1;
      if (b.f2 < best) best = b.f2, best_t = b.x2;
      // A step may hold two valleys of the distance: seen from about the
      // centre of a bend as tight as the distance (the swallowtail of its
      // offset), the distance is nearly flat along the bend, and the golden
      // sections settle in one valley, possibly the higher. The step is
      // sampled kSub times and every other sampled valley searched too.
      constexpr int kSub = 4;
      double ts[kSub + 1], fs[kSub + 1];
      for (int j = 0; j <= kSub; ++j) {
        ts[j] = us_[i] + (us_[i + 1] - us_[i]) * j / kSub;
        fs[j] = f(ts[j]);
        if (fs[j] < best) best = fs[j], best_t = ts[j];
      }
      const double found = b.f1 < b.f2 ? b.x1 : b.x2;
      for (int j = 0; j <= kSub; ++j) {
        if ((j > 0 && fs[j - 1] < fs[j]) || (j < kSub && fs[j + 1] < fs[j])) continue;
        const double lo = ts[std::max(j - 1, 0)], hi = ts[std::min(j + 1, kSub)];
        if (found >= lo && found <= hi) continue;
        const chainfx::GoldenBracket c = chainfx::golden_section(f, lo, hi);
        if (c.f1 < best) best = c.f1, best_t = c.x1;
        if (c.f2 < best) best = c.f2, best_t = c.x2;
      }
    }
    if (inner) {
      const double lo = us_.front(), hi = us_.back(), e = 1e-6 * (hi - lo);
      *inner = best_t > lo + e && best_t < hi - e;
      for (double c : corners_) *inner = *inner && std::fabs(best_t - c) > e;
    }
    return best;
  }

 private:
  // Distance from p to the segment ab.
  static double chord_distance(const P3 &p, const P3 &a, const P3 &b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1], l2 = dx * dx + dy * dy;
    const double t = l2 > 0.0 ? std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l2, 0.0, 1.0) : 0.0;
    return std::hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
  }
  static constexpr int kPer = 24;
  const TRVbsp_curve *cv_;
  std::vector<double> us_;
  std::vector<P3> pts_;
  std::vector<double> stray_;  // per step between samples
  std::vector<double> corners_;
};

struct Verdict {
  double near = 1e300;  // least (distance - applicable distance) over samples
  double far = -1e300;  // largest (distance - own distance) where a piece follows its own curve
  bool gap = false;     // pieces do not follow each other
  P3 near_at{}, far_at{};
  int near_piece = -1, far_piece = -1;
};

// The result judged against every curve of the chain: `own` of a piece is
// the distance of its table entry's curve, and a piece joining two curves
// (negative entry) carries the smaller distance of the curves before and
// after it in the result.
inline Verdict judge(const chainfx::CmpResult &r, const chainfx::Chain &ch, const std::vector<double> &dist,
                     bool closes, int per_span = 16) {
  Verdict v;
  auto d_of = [&](int i) { return dist.size() == 1 ? dist[0] : dist[i]; };
  std::vector<CurveDistance> base;
  for (int i = 0; i < ch.n(); ++i) base.emplace_back(ch.cvs[i]);
  for (int k = 0; k < r.num; ++k) {
    double own = 0.0;
    if (r.table[k] >= 0 && r.table[k] < ch.n()) {
      own = d_of(r.table[k]);
    } else {
      own = 1e300;
      for (int step : {-1, 1}) {
        // The nearest offset that way, past other joining pieces.
        for (int m = k + step, seen = 0; seen < r.num; m += step, ++seen) {
          if (!closes && (m < 0 || m >= r.num)) break;
          const int mm = (m + r.num) % r.num;
          if (r.table[mm] >= 0 && r.table[mm] < ch.n()) {
            own = std::min(own, d_of(r.table[mm]));
            break;
          }
        }
      }
      if (own > 1e299) own = 0.0;
    }
    const TRVbsp_curve *cv = r.off[k];
    for (TRVlong s = cv->order - 1; s < cv->num_poles; ++s) {
      const double a = cv->knots[s], b = cv->knots[s + 1];
      if (!(b > a)) continue;
      for (int i = 0; i <= per_span; ++i) {
        const P3 p = chainfx::cpoint(*cv, a + (b - a) * i / per_span);
        double nearest = 1e300;
        int nj = -1;
        bool inner = false;
        std::vector<double> rough(ch.n());
        double least_rough = 1e300;
        for (int j = 0; j < ch.n(); ++j) least_rough = std::min(least_rough, rough[j] = base[j].coarse(p));
        for (int j = 0; j < ch.n(); ++j) {
          // Samples lie within a small part of the distance of the curve:
          // a curve far off by them is neither near nor the nearest.
          if (rough[j] > std::min(d_of(j), own) + 0.2 && rough[j] > least_rough + 0.2) continue;
          bool in = false;
          const double dj = base[j].measure(p, &in);
          const double m = dj - std::min(d_of(j), own);
          if (m < v.near) v.near = m, v.near_at = p, v.near_piece = k;
          if (dj < nearest) nearest = dj, nj = j, inner = in;
        }
        if (r.table[k] >= 0 && nj == r.table[k] && inner) {
          const double f = nearest - own;
          if (f > v.far) v.far = f, v.far_at = p, v.far_piece = k;
        }
      }
    }
  }
  const double gap = chainfx::worst_joint_gap(r.off, r.num, closes);
  v.gap = gap > 2 * BSparameters[BSTOLDIST];
  return v;
}

// How far the result misses the chain's exact offset: points of every
// curve's exact offset (its points moved by its distance along its normal,
// to the right of increasing parameter where side is 1, to the left where it
// is -1; per_span a span) that lie farther than every other curve's
// distance from it by 1e-4 (and at its own distance from its own curve) are
// on the offset and must lie on the result. The largest distance from such
// a point to the result's pieces, leaving out the points found on a run
// handed back with the loops (counted in elsewhere); points counts those
// judged, found those on the result (a point in a sharp joint's corner, below,
// counts as found); missed gets the curve and point of each miss. A result
// holding none of the offset while some of it came back with the loops is
// the wrong run (found 0, elsewhere above 0): callers judge it so. With a
// distance per curve, two offsets at different distances are
// joined about their corner by the arc of the larger distance, which cuts
// into the nearer offset: points within the largest distance of a curve's
// end are not judged there. With sharp corners (sharp), the offsets about a
// joint are extended to meet, and the corner they make fills what lies
// between the curves' band and them: a point seen from a joint with the
// result beyond it, within the largest distance, and nothing of the chain
// nearer than its distance on the way there, is covered.
inline double cover_miss(const chainfx::CmpResult &r, const chainfx::Chain &ch, const std::vector<double> &dist,
                         double side, double tol, int *elsewhere = nullptr, int *points = nullptr,
                         int per_span = 8, std::vector<std::pair<int, P3>> *missed = nullptr,
                         bool sharp = false, int *found = nullptr) {
  auto d_of = [&](int i) { return std::fabs(dist.size() == 1 ? dist[0] : dist[i]); };
  std::vector<CurveDistance> base, result, others;
  for (int i = 0; i < ch.n(); ++i) base.emplace_back(ch.cvs[i]);
  for (int i = 0; i < r.num; ++i) result.emplace_back(r.off[i]);
  for (int i = 0; i < r.loop_curves(); ++i) others.emplace_back(r.loops[i]);
  auto least = [](const std::vector<CurveDistance> &set, const P3 &p, double enough) {
    double best = 1e300;
    for (const CurveDistance &c : set) {
      // Samples lie no nearer than the curve: a curve whose samples are all
      // far by more than their spacing cannot hold the nearest point.
      if (c.coarse(p) > best + 0.5) continue;
      best = std::min(best, c(p));
      if (best <= enough) break;
    }
    return best;
  };
  std::vector<P3> ends;
  double dmax = 0.0;
  for (int i = 0; i < ch.n(); ++i) {
    dmax = std::max(dmax, d_of(i));
    if (dist.size() > 1)
      for (double u : {chainfx::clo(*ch.cvs[i]), chainfx::chi(*ch.cvs[i])}) ends.push_back(chainfx::cpoint(*ch.cvs[i], u));
  }
  // The joints: each curve's start after the first (and the first's on a
  // closed chain, whose last curve ends there).
  std::vector<P3> joints;
  for (int i = 0; i < ch.n(); ++i) {
    const P3 a = chainfx::cpoint(*ch.cvs[i], chainfx::clo(*ch.cvs[i]));
    const TRVbsp_curve &before = *ch.cvs[(i + ch.n() - 1) % ch.n()];
    if (i > 0 || chainfx::dist3(a, chainfx::cpoint(before, chainfx::chi(before))) < 1e-9) joints.push_back(a);
  }
  // Whether x lies in the corner a sharp joint fills: on the ray from a
  // joint through x the result comes within tol no farther than dmax past
  // x (found by steps of the result's distance), and samples of the way
  // there lie no nearer any curve than its distance.
  auto in_sharp_corner = [&](const P3 &x) {
    for (const P3 &j : joints) {
      const double l = std::hypot(x[0] - j[0], x[1] - j[1]);
      if (!(l > 0.0) || l > 3.0 * dmax) continue;
      const double u[2] = {(x[0] - j[0]) / l, (x[1] - j[1]) / l};
      double s = 0.0;
      bool hit = false;
      for (int it = 0; it < 200 && s <= dmax; ++it) {
        const P3 y{x[0] + s * u[0], x[1] + s * u[1], 0.0};
        const double r = least(result, y, tol);
        if (r <= tol) {
          hit = true;
          break;
        }
        s += std::max(r, 0.5 * tol);
      }
      if (!hit) continue;
      bool clear = true;
      for (int q = 1; q <= 16 && clear; ++q) {
        const P3 y{x[0] + s * q / 16 * u[0], x[1] + s * q / 16 * u[1], 0.0};
        for (int k = 0; k < ch.n() && clear; ++k) clear = base[k].coarse(y) >= d_of(k) - tol || base[k](y) >= d_of(k) - tol;
      }
      if (clear) return true;
    }
    return false;
  };
  double worst = 0.0;
  if (elsewhere) *elsewhere = 0;
  if (points) *points = 0;
  if (found) *found = 0;
  for (int i = 0; i < ch.n(); ++i) {
    const TRVbsp_curve &cv = *ch.cvs[i];
    for (TRVlong s = cv.order - 1; s < cv.num_poles; ++s) {
      const double lo = cv.knots[s], hi = cv.knots[s + 1];
      if (!(hi > lo)) continue;
      for (int j = 0; j < per_span; ++j) {
        double ev[2][3];
        BSrc erc = 0;
        BScveval(&cv, lo + (hi - lo) * (j + 0.5) / per_span, 1, ev, &erc);
        const double l = std::hypot(ev[1][0], ev[1][1]);
        if (!(l > 0)) continue;
        const P3 x{ev[0][0] + side * d_of(i) * ev[1][1] / l, ev[0][1] - side * d_of(i) * ev[1][0] / l, 0.0};
        bool clear = true;
        for (int k = 0; k < ch.n() && clear; ++k) {
          const double want = k == i ? d_of(i) - 1e-9 : d_of(k) + 1e-4;
          clear = base[k].coarse(x) >= want && base[k](x) >= want;
        }
        for (const P3 &e : ends) clear = clear && std::hypot(x[0] - e[0], x[1] - e[1]) > dmax + 1e-4;
        if (!clear) continue;
        if (points) ++*points;
        const double m = least(result, x, tol);
        if (m <= tol || (sharp && in_sharp_corner(x))) {
          if (found) ++*found;
          continue;
        }
        if (!others.empty() && least(others, x, tol) <= tol) {
          if (elsewhere) ++*elsewhere;
          continue;
        }
        worst = std::max(worst, m);
        if (missed) missed->push_back({i, x});
      }
    }
  }
  return worst;
}

// offset_tol set for a scope and put back however the scope ends (an
// ASSERT that stops a test early included).
struct OffsetTolerance {
  double saved = BSparameters[BSTOLOFFSET];
  explicit OffsetTolerance(double tol) { BSparameters[BSTOLOFFSET] = tol; }
  ~OffsetTolerance() { BSparameters[BSTOLOFFSET] = saved; }
  OffsetTolerance(const OffsetTolerance &) = delete;
  OffsetTolerance &operator=(const OffsetTolerance &) = delete;
};

// The generated chain g (made into ch) offset as generated, closed where g
// is, with the loops handled by rm_loop; negate offsets it by the negated
// distances (to the other side).
inline void offset_generated(const GenChain &g, chainfx::Chain &ch, chainfx::CmpResult &r, bool negate = false,
                             TRVshort rm_loop = 1) {
  chainfx::CmpArgs a;
  a.right_side = g.right_side;
  a.dist = g.dist;
  if (negate)
    for (double &d : a.dist) d = -d;
  a.fillet = g.fillet;
  a.rm_loop = rm_loop;
  a.closed = g.closed ? 1 : 0;
  chainfx::run_cmp(ch, a, r);
}

}  // namespace chaingen
