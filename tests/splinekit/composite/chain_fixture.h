// Curve chains for the tests and benchmarks of the composite offset: outlines
// described as lines, circular arcs and B-spline edges, built as splinekit
// records; the composite offset called with owned results; sampling of the
// pieces and the Hausdorff distance between two sampled curve sets (nearest
// sampled segment, then a bracketed search on the curve itself). The
// OpenCASCADE side of the same outlines is chain_occt.h.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "splinekit.h"
#include "tests/splinekit/eval/eval_fixture.h"

namespace chainfx {

using P3 = std::array<double, 3>;

// One edge of an outline. Lines run from a to b; arcs run about c with
// radius r from angle t0 by the signed sweep (positive counter-clockwise
// about +z), at height a[2]; B-spline edges carry Cartesian poles, knots and
// optional weights.
struct Seg {
  enum Kind { Line, Arc, Spline } kind = Line;
  P3 a{}, b{}, c{};
  double r = 0.0, t0 = 0.0, sweep = 0.0;
  int order = 0;
  std::vector<double> poles, knots, weights;
};

inline Seg seg_line(P3 a, P3 b) {
  Seg s;
  s.kind = Seg::Line;
  s.a = a;
  s.b = b;
  return s;
}
inline Seg seg_arc(double cx, double cy, double r, double t0, double sweep, double z = 0.0) {
  Seg s;
  s.kind = Seg::Arc;
  s.c = {cx, cy, z};
  s.r = r;
  s.t0 = t0;
  s.sweep = sweep;
  s.a = {cx + r * std::cos(t0), cy + r * std::sin(t0), z};
  s.b = {cx + r * std::cos(t0 + sweep), cy + r * std::sin(t0 + sweep), z};
  return s;
}
inline Seg seg_spline(int order, std::vector<double> knots, std::vector<double> cart,
                      std::vector<double> w = {}) {
  Seg s;
  s.kind = Seg::Spline;
  s.order = order;
  s.knots = std::move(knots);
  s.poles = std::move(cart);
  s.weights = std::move(w);
  const size_t n = s.poles.size() / 3;
  s.a = {s.poles[0], s.poles[1], s.poles[2]};
  s.b = {s.poles[3 * n - 3], s.poles[3 * n - 2], s.poles[3 * n - 1]};
  return s;
}

// A record whose arrays live in vectors (rational poles stored weighted).
using OwnedCurve = Curve;

// The exact record of an edge: a 2-pole line, a rational quadratic arc of
// at most a quarter circle a span (knots 0..spans), or the spline as given.
inline std::unique_ptr<OwnedCurve> seg_record(const Seg &s) {
  if (s.kind == Seg::Line)
    return std::make_unique<OwnedCurve>(2, std::vector<double>{0, 0, 1, 1},
                                        std::vector<double>{s.a[0], s.a[1], s.a[2], s.b[0], s.b[1], s.b[2]});
  if (s.kind == Seg::Spline) return std::make_unique<OwnedCurve>(s.order, s.knots, s.poles, s.weights);
  const int spans = std::max(1, static_cast<int>(std::ceil(std::fabs(s.sweep) / (M_PI / 2) - 1e-9)));
  const double h = s.sweep / spans / 2.0, w = std::cos(h);
  std::vector<double> cart, wts, kv{0, 0, 0};
  for (int i = 0; i < spans; ++i) {
    const double t = s.t0 + 2.0 * h * i;
    cart.insert(cart.end(), {s.c[0] + s.r * std::cos(t), s.c[1] + s.r * std::sin(t), s.c[2]});
    cart.insert(cart.end(), {s.c[0] + s.r * std::cos(t + h) / w, s.c[1] + s.r * std::sin(t + h) / w, s.c[2]});
    wts.insert(wts.end(), {1.0, w});
    if (i > 0) kv.insert(kv.end(), {double(i), double(i)});
  }
  cart.insert(cart.end(), {s.b[0], s.b[1], s.b[2]});
  wts.push_back(1.0);
  kv.insert(kv.end(), 3, double(spans));
  return std::make_unique<OwnedCurve>(3, kv, cart, wts);
}

// A chain of records built from its edges.
struct Chain {
  std::vector<Seg> segs;
  std::vector<std::unique_ptr<OwnedCurve>> owned;
  std::vector<TRVbsp_curve *> cvs;
  explicit Chain(std::vector<Seg> s) : segs(std::move(s)) {
    for (const Seg &e : segs) {
      owned.push_back(seg_record(e));
      cvs.push_back(&owned.back()->cv);
    }
  }
  int n() const { return static_cast<int>(cvs.size()); }
  // Every pole, weight and knot of the chain (to see that a call left it).
  std::vector<double> snapshot() const {
    std::vector<double> v;
    for (const TRVbsp_curve *c : cvs) {
      v.insert(v.end(), c->poles, c->poles + 3 * c->num_poles);
      v.insert(v.end(), c->knots, c->knots + c->num_knots);
      if (c->rational) v.insert(v.end(), c->weights, c->weights + c->num_poles);
      v.push_back(c->order);
    }
    return v;
  }
};

// The outputs of one composite offset, freed at the end.
struct CmpResult {
  std::vector<TRVbsp_curve *> off, loops;
  std::vector<int> table, numcvs_lp, loop_table;
  int num = 0, num_loops = 0;
  BSrc rc = 0;
  // Every array holds the 2 x num_cvs + 1 entries the call may fill.
  explicit CmpResult(int num_cvs)
      : off(2 * num_cvs + 1, nullptr), loops(2 * num_cvs + 1, nullptr), table(2 * num_cvs + 1, 12345),
        numcvs_lp(2 * num_cvs + 1, 0), loop_table(2 * num_cvs + 1, 12345) {}
  CmpResult(const CmpResult &) = delete;
  CmpResult &operator=(const CmpResult &) = delete;
  ~CmpResult() {
    BSrc f = 0;
    for (TRVbsp_curve *c : off)
      if (c) BSfreecv(&f, c);
    for (TRVbsp_curve *c : loops)
      if (c) BSfreecv(&f, c);
  }
  int loop_curves() const {
    int k = 0;
    for (int i = 0; i < num_loops && i < static_cast<int>(numcvs_lp.size()); ++i) k += numcvs_lp[i];
    return k;
  }
};

struct CmpArgs {
  TRVshort right_side = 1;
  P3 nor{0, 0, 1};
  std::vector<double> dist{1.0};  // one entry: uniform
  std::vector<int> codes{51};
  TRVshort fillet = 0, rm_loop = 0, closed = 1;
};

inline void run_cmp(Chain &ch, const CmpArgs &a, CmpResult &r) {
  const bool uniform = a.dist.size() == 1;
  std::vector<double> dist = a.dist;
  std::vector<int> codes = a.codes;
  if (!uniform) codes.resize(ch.cvs.size(), 51);
  double nor[3] = {a.nor[0], a.nor[1], a.nor[2]};
  BScmpcvoffl(ch.n(), ch.cvs.data(), a.right_side, nor, dist.data(), uniform ? 1 : 0, codes.data(),
              a.fillet, a.rm_loop, a.closed, &r.num, r.off.data(), r.table.data(), &r.num_loops,
              r.numcvs_lp.data(), r.loops.data(), r.loop_table.data(), &r.rc);
}

inline P3 cpoint(const TRVbsp_curve &cv, double u) {
  double ev[1][3];
  BSrc rc = 0;
  BScveval(&cv, u, 0, ev, &rc);
  return {ev[0][0], ev[0][1], ev[0][2]};
}
inline double clo(const TRVbsp_curve &cv) { return cv.knots[cv.order - 1]; }
inline double chi(const TRVbsp_curve &cv) { return cv.knots[cv.num_poles]; }
inline double dist3(const P3 &p, const P3 &q) {
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// The largest distance (z included) between the end of a piece and the start
// of the next (and from the last to the first when closed).
inline double worst_joint_gap(const std::vector<TRVbsp_curve *> &pcs, int n, bool closed) {
  double worst = 0.0;
  for (int i = 0; i + 1 < n; ++i)
    worst = std::max(worst, dist3(cpoint(*pcs[i], chi(*pcs[i])), cpoint(*pcs[i + 1], clo(*pcs[i + 1]))));
  if (closed && n > 0) worst = std::max(worst, dist3(cpoint(*pcs[n - 1], chi(*pcs[n - 1])), cpoint(*pcs[0], clo(*pcs[0]))));
  return worst;
}

// A curve of a sampled set: evaluation over [lo, hi].
// Golden-section search for the least of f over [lo, hi] (60 steps): the
// two inner points of the last bracket and their values.
struct GoldenBracket {
  double x1, f1, x2, f2;
};
template <class F>
GoldenBracket golden_section(const F &f, double lo, double hi) {
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = f(x1), f2 = f(x2);
  for (int it = 0; it < 60; ++it) {
    if (f1 < f2) {
      hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = f(x1);
    } else {
      lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = f(x2);
    }
  }
  return {x1, f1, x2, f2};
}

struct Track {
  std::function<P3(double)> eval;
  double lo = 0.0, hi = 1.0;
};

// Tracks of splinekit records, one per non-empty span (corner pieces take
// short intervals and sampling per span keeps them seen).
inline std::vector<Track> record_tracks(const std::vector<TRVbsp_curve *> &pcs, int n) {
  std::vector<Track> t;
  for (int i = 0; i < n; ++i) {
    const TRVbsp_curve *cv = pcs[i];
    for (int s = cv->order - 1; s < cv->num_poles; ++s) {
      const double a = cv->knots[s], b = cv->knots[s + 1];
      if (!(b > a)) continue;
      t.push_back({[cv](double u) { return cpoint(*cv, u); }, a, b});
    }
  }
  return t;
}

// A sampled curve set: every track at per_track + 1 points, with the
// distance of a point to the set in the xy-plane.
class Sampled {
 public:
  Sampled(std::vector<Track> tracks, int per_track) : tracks_(std::move(tracks)), per_(per_track) {
    for (size_t k = 0; k < tracks_.size(); ++k)
      for (int i = 0; i <= per_; ++i) pts_.push_back(tracks_[k].eval(param(k, i)));
  }
  const std::vector<P3> &points() const { return pts_; }
  bool empty() const { return tracks_.empty(); }

  double distance(const P3 &p) const {
    double best = 1e300;
    size_t bk = 0;
    int bi = 0;
    for (size_t k = 0; k < tracks_.size(); ++k) {
      for (int i = 0; i < per_; ++i) {
        const P3 &a = pts_[k * (per_ + 1) + i], &b = pts_[k * (per_ + 1) + i + 1];
        const double vx = b[0] - a[0], vy = b[1] - a[1], l2 = vx * vx + vy * vy;
        double t = l2 > 0 ? ((p[0] - a[0]) * vx + (p[1] - a[1]) * vy) / l2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double d = std::hypot(p[0] - a[0] - t * vx, p[1] - a[1] - t * vy);
        if (d < best) {
          best = d;
          bk = k;
          bi = i;
        }
      }
    }
    if (tracks_.empty()) return best;
    // The chord lies off the curve by its sagitta: search the curve itself
    // over the two sample intervals around the nearest chord.
    const Track &tr = tracks_[bk];
    auto f = [&](double u) {
      const P3 q = tr.eval(u);
      return std::hypot(q[0] - p[0], q[1] - p[1]);
    };
    const GoldenBracket b = golden_section(f, param(bk, std::max(0, bi - 1)), param(bk, std::min(per_, bi + 2)));
    // The chord distance itself may lie below the curve's (a chord cuts
    // the inside of a bend): only points of the curve count.
    return std::min({b.f1, b.f2, f(param(bk, bi)), f(param(bk, bi + 1))});
  }

 private:
  double param(size_t k, int i) const { return tracks_[k].lo + (tracks_[k].hi - tracks_[k].lo) * i / per_; }
  std::vector<Track> tracks_;
  int per_;
  std::vector<P3> pts_;
};

// Symmetric Hausdorff distance in the xy-plane between two sampled sets.
inline double hausdorff(const Sampled &a, const Sampled &b) {
  double h = 0.0;
  for (const P3 &p : a.points()) h = std::max(h, b.distance(p));
  for (const P3 &p : b.points()) h = std::max(h, a.distance(p));
  return h;
}

// ---- outlines ----------------------------------------------------------------------------------

// A closed polygon of lines through the points (counter-clockwise when the
// points are), at height z.
inline std::vector<Seg> polygon(const std::vector<std::array<double, 2>> &pts, double z = 0.0) {
  std::vector<Seg> s;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto &p = pts[i], &q = pts[(i + 1) % pts.size()];
    s.push_back(seg_line({p[0], p[1], z}, {q[0], q[1], z}));
  }
  return s;
}

// A closed, counter-clockwise gear of `teeth` teeth between radii r_in and
// r_out: per tooth a radial line up, an arc about the centre along the top,
// a radial line down and an arc along the root; the corners at the root are
// concave, those at the top convex. 4 edges a tooth.
inline std::vector<Seg> gear(int teeth, double r_in, double r_out) {
  std::vector<Seg> s;
  const double pitch = 2.0 * M_PI / teeth, half = pitch / 2.0;
  for (int k = 0; k < teeth; ++k) {
    const double t = k * pitch;
    const P3 up0{r_in * std::cos(t), r_in * std::sin(t), 0}, up1{r_out * std::cos(t), r_out * std::sin(t), 0};
    s.push_back(seg_line(up0, up1));
    s.push_back(seg_arc(0, 0, r_out, t, half));
    const P3 dn0{r_out * std::cos(t + half), r_out * std::sin(t + half), 0},
        dn1{r_in * std::cos(t + half), r_in * std::sin(t + half), 0};
    s.push_back(seg_line(dn0, dn1));
    Seg root = seg_arc(0, 0, r_in, t + half, half);
    if (k + 1 == teeth) root.b = s.front().a;  // the closing point exactly
    s.push_back(root);
  }
  return s;
}

}  // namespace chainfx

namespace chainfx {

// Gap points BStstcvcnct reports over the pieces (-1 when it fails).
inline int cnct_gaps(const CmpResult &r, bool closed) {
  if (r.num < 1) return 0;
  std::vector<int> ogr(3 * r.num + 3);
  std::vector<TRVpoint> pts(r.num + 1);
  int numpts = 0;
  BSrc rc = 0;
  std::vector<TRVbsp_curve *> pcs(r.off.begin(), r.off.begin() + r.num);
  BStstcvcnct(r.num, pcs.data(), closed ? 1 : 0, ogr.data(), &numpts, pts.data(), &rc);
  return rc != 0 ? -1 : numpts;
}

// Tracks of the input chain, one per non-empty span.
inline std::vector<Track> chain_tracks(const Chain &ch) { return record_tracks(ch.cvs, ch.n()); }

// The smallest distance in the xy-plane from samples of the pieces to the
// input chain (per_span samples on every span of the pieces).
inline double nearest_to_chain(const CmpResult &r, const Chain &ch, int per_span = 16) {
  Sampled base(chain_tracks(ch), 64);
  Sampled ours(record_tracks(r.off, r.num), per_span);
  double lo = 1e300;
  for (const P3 &p : ours.points()) lo = std::min(lo, base.distance(p));
  return lo;
}

}  // namespace chainfx

namespace chainfx {

// The pieces' poles and table entries, to compare two results.
inline std::vector<double> signature(const CmpResult &r) {
  std::vector<double> v;
  for (int i = 0; i < r.num; ++i) {
    v.insert(v.end(), r.off[i]->poles, r.off[i]->poles + 3 * r.off[i]->num_poles);
    v.push_back(r.table[i]);
  }
  return v;
}

// How far samples of the pieces keep their distances from the chain, in the
// xy-plane: per sample and per curve j of the chain, the sample's distance
// to curve j less the smaller of j's distance and the distance of the
// piece's own curve (the smallest distance for a piece put between curves);
// the least of these. Negative where a sample lies nearer than it should.
inline double least_margin(const CmpResult &r, const Chain &ch, const std::vector<double> &dist,
                           int per_span = 16) {
  auto d_of = [&](int i) { return dist.size() == 1 ? dist[0] : dist[i]; };
  double dmin = 1e300;
  for (int i = 0; i < ch.n(); ++i) dmin = std::min(dmin, d_of(i));
  std::vector<std::unique_ptr<Sampled>> base;
  for (int i = 0; i < ch.n(); ++i) base.push_back(std::make_unique<Sampled>(record_tracks({ch.cvs[i]}, 1), 48));
  double least = 1e300;
  for (int k = 0; k < r.num; ++k) {
    const Sampled piece(record_tracks({r.off[k]}, 1), per_span);
    const double own = r.table[k] >= 0 && r.table[k] < ch.n() ? d_of(r.table[k]) : dmin;
    for (const P3 &p : piece.points())
      for (int j = 0; j < ch.n(); ++j) least = std::min(least, base[j]->distance(p) - std::min(d_of(j), own));
  }
  return least;
}

}  // namespace chainfx
