// Offset of a chain of curves seen along a normal: the chain taken into a
// frame whose z axis is the normal, curves that shrink to a point there left
// out, the rest offset and joined as one chain, the pieces brought back,
// optionally freed of their self-intersection loops (which can be handed
// back), and checked to connect.
//
// Loops are found on one curve merged from the pieces, seen along the normal
// (heights set to 0) and each with knots 0..1, so that a parameter u of the
// merged curve of M pieces lies on piece floor(M u) at the fraction M u - p
// of that piece's own range; cuts are then made on the pieces themselves.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_geometry.h"
#include "bs_knotops.h"
#include "bs_shape.h"
#include "bsknots.h"
#include "bssort.h"
#include "splinekit/internal/composite.h"

using namespace splinekit;
using namespace splinekit::cmp;
using splinekit::off::OwnedCurve;

namespace {

// Owned records in a list, freed with the list unless taken.
struct CvOffCurves {
  std::vector<TRVbsp_curve *> v;
  CvOffCurves() = default;
  CvOffCurves(const CvOffCurves &) = delete;
  CvOffCurves &operator=(const CvOffCurves &) = delete;
  ~CvOffCurves() { clear(); }
  void clear() {
    for (auto *&c : v)
      if (c) {
        BSrc own = 0;
        BSfreecv(&own, c);
        c = nullptr;
      }
    v.clear();
  }
  void push(OwnedCurve *c) { v.push_back(c->take()); }
};

// Arrays that BSpreploop hands back.
struct CvOffLoopSets {
  int num_sets = 0, num_loops = 0;
  double *set_pars = nullptr, *loop_pars = nullptr;
  int *nloop_pars = nullptr;
  CvOffLoopSets() = default;
  CvOffLoopSets(const CvOffLoopSets &) = delete;
  CvOffLoopSets &operator=(const CvOffLoopSets &) = delete;
  ~CvOffLoopSets() {
    if (set_pars) BSdbgfree(set_pars);
    if (loop_pars) BSdbgfree(loop_pars);
    if (nloop_pars) BSdbgfree(nloop_pars);
  }
};

// The loops to hand back, in the order of their start: those found nested
// in a cut-out stretch, every cut-out stretch in which none was found, and
// of a stretch in which some were, the run round them (from the stretch's
// crossing to the first outermost nested crossing, from its other branch to
// the next, and on back to the stretch's crossing) where `holds` finds
// offset at the distance on it (about a spike's tip, the offset round the
// tip that the curves' bands part from the rest), as one loop of the
// stretches it runs over. A nested loop's stretches pair its crossings from
// the outside in: [a, c, d, b] holds the crossings (a, b) and (c, d).
bool removed_loops(const CvOffLoopSets &ls, const std::function<bool(const std::vector<double> &, bool *)> &holds,
                   std::vector<int> *nloop, std::vector<double> *pars) {
  struct Loop {
    double start;
    std::vector<double> p;
  };
  std::vector<Loop> all;
  const double *par = ls.loop_pars;
  for (int i = 0; i < ls.num_loops; ++i) {
    const int np = ls.nloop_pars[i];
    all.push_back({par[0], std::vector<double>(par, par + np)});
    par += np;
  }
  const size_t nested = all.size();
  for (int k = 0; k < ls.num_sets; ++k) {
    const double s0 = ls.set_pars[2 * k], s1 = ls.set_pars[2 * k + 1];
    std::vector<std::pair<double, double>> crossings;
    for (size_t i = 0; i < nested; ++i) {
      if (!(all[i].start >= s0 && all[i].start <= s1)) continue;
      const std::vector<double> &p = all[i].p;
      for (size_t j = 0; j < p.size() / 2; ++j) {
        const double a = p[j], b = p[p.size() - 1 - j];
        if (a > s0 && b < s1 && a < b) crossings.push_back({a, b});
      }
    }
    if (crossings.empty()) {
      bool inside = false;
      for (size_t i = 0; i < nested && !inside; ++i) inside = all[i].start >= s0 && all[i].start <= s1;
      if (!inside) all.push_back({s0, {s0, s1}});
      continue;
    }
    std::sort(crossings.begin(), crossings.end());
    std::vector<double> round;
    double at = s0;
    for (const auto &[a, b] : crossings) {
      if (a < at) continue;  // inside (or reaching out of) an outer one
      round.insert(round.end(), {at, a});
      at = b;
    }
    round.insert(round.end(), {at, s1});
    bool yes = false;
    if (!holds(round, &yes)) return false;
    if (yes) all.push_back({s0, round});
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Loop &a, const Loop &b) { return a.start < b.start; });
  for (const Loop &l : all) {
    nloop->push_back(static_cast<int>(l.p.size()));
    pars->insert(pars->end(), l.p.begin(), l.p.end());
  }
  return true;
}

// Samples a piece long of a run round nested loops, to find offset at the
// distance on it.
constexpr int kRingChecks = 32;

// Every cut-out stretch whole, in the order of their start.
void whole_stretches(const CvOffLoopSets &ls, std::vector<int> *nloop, std::vector<double> *pars) {
  std::vector<std::pair<double, double>> all;
  for (int k = 0; k < ls.num_sets; ++k) all.push_back({ls.set_pars[2 * k], ls.set_pars[2 * k + 1]});
  std::stable_sort(all.begin(), all.end());
  nloop->clear();
  pars->clear();
  for (const auto &[s0, s1] : all) {
    nloop->push_back(2);
    pars->insert(pars->end(), {s0, s1});
  }
}

// One piece of the working chain: its record in the caller's space, the
// piece of the original chain it comes from, and its parameter range.
struct CvOffPiece {
  TRVbsp_curve *cv;
  int origin;
  double lo, hi;
};

// A part of a working piece between the local parameters a and b.
struct CvOffSegment {
  int piece;
  double a, b;
  bool whole;
  bool stretch_start;  // the first part of a kept stretch
};

bool normalised_flat_copy(const TRVbsp_curve *cv, OwnedCurve *out, BSrc *rc) {
  if (!off::copy_new(cv, out, rc)) return false;
  off::zero_heights(out->cv);
  out->cv->phy_closed = 0;
  return BSnorkts(rc, &out->cv->order, &out->cv->num_poles, out->cv->knots) != 0;
}

// One curve merged from the analysis copies (a single piece is its own
// merged curve).
bool merge_pieces(const std::vector<TRVbsp_curve *> &ana, OwnedCurve *merged, BSrc *rc) {
  if (ana.size() == 1) return off::copy_new(ana[0], merged, rc);
  std::vector<TRVbsp_curve *> arr(ana);
  BSmergarrcv(static_cast<int>(arr.size()), arr.data(), &merged->cv, rc);
  return *rc == 0;
}

// Chain parameter t (piece p over [p, p + 1]) on the working chain: the piece
// and its local parameter. at_end prefers the end of the piece before a
// boundary, otherwise the start of the piece after it.
void locate(const std::vector<CvOffPiece> &w, double t, bool at_end, int *p, double *frac) {
  const int M = static_cast<int>(w.size());
  int q = static_cast<int>(std::floor(t));
  q = std::clamp(q, 0, M - 1);
  double f = t - q;
  const double eps = 1e-12;
  if (at_end && f <= eps && q > 0) {
    --q;
    f = 1.0;
  } else if (!at_end && f >= 1.0 - eps && q + 1 < M) {
    ++q;
    f = 0.0;
  }
  *p = q;
  *frac = std::clamp(f, 0.0, 1.0);
}

double local_par(const CvOffPiece &pc, double frac) { return pc.lo + frac * (pc.hi - pc.lo); }

// The stretch [ta, tb] of the chain as parts and whole pieces.
void stretch_segments(const std::vector<CvOffPiece> &w, double ta, double tb,
                      std::vector<CvOffSegment> *out) {
  if (!(tb > ta)) return;
  const size_t first = out->size();
  int pa = 0, pb = 0;
  double fa = 0.0, fb = 0.0;
  locate(w, ta, false, &pa, &fa);
  locate(w, tb, true, &pb, &fb);
  for (int p = pa; p <= pb; ++p) {
    const double f0 = p == pa ? fa : 0.0, f1 = p == pb ? fb : 1.0;
    if (!(f1 - f0 > 1e-12)) continue;
    const bool whole = f0 <= 0.0 && f1 >= 1.0;
    out->push_back({p, local_par(w[p], f0), local_par(w[p], f1), whole, false});
  }
  if (out->size() > first) (*out)[first].stretch_start = true;
}

// The record of a segment: a copy of a whole piece, else its part.
bool segment_curve(const std::vector<CvOffPiece> &w, const CvOffSegment &s, OwnedCurve *out,
                   BSrc *rc) {
  TRVbsp_curve *cv = w[s.piece].cv;
  if (s.whole) return off::copy_new(cv, out, rc);
  double kt = 0.0;
  if (!off::knot_tol(cv, &kt, rc)) return false;
  if (s.b - s.a < kt) {
    double pt[3];
    if (!off::eval0(cv, s.a, pt, rc)) return false;
    return off::point_curve(pt, cv->order, cv->rational, out, rc);
  }
  return off::part_of(cv, s.a, s.b, out, rc);
}

// b joined after a (two parts of one piece around a cut-out loop, or the
// halves of a cut piece), b's first pole put on a's end point where they
// meet only seen along the normal. b's parameters are shifted to follow a's
// (rewriting the clamped end knots instead would change the shape of a
// multi-span part).
bool join_parts(TRVbsp_curve *a, TRVbsp_curve *b, OwnedCurve *out, BSrc *rc) {
  double e[3];
  end_point(a, e);
  off::set_pole(b, 0, e);
  const TRVshort k = std::max(a->order, b->order);
  TRVlong np = a->num_poles + b->num_poles - 1;
  if (a->order != b->order) {
    const TRVbsp_curve *low = a->order < b->order ? a : b;
    np = a->num_poles + b->num_poles + (low->num_poles - low->order + 2) * (k - low->order);
  }
  if (!out->alloc(k, np, a->rational || b->rational, rc)) return false;
  BSmergecvnn(a, b, out->cv, rc);
  return *rc == 0;
}

class CvOffLoops {
 public:
  CvOffLoops(std::vector<CvOffPiece> &w, int cap) : w_(w), cap_(cap) {}

  // Loops: one or two stretches each, as curves with their table entries:
  // a curve for each piece a stretch runs over, or with `joined` one curve
  // for the whole stretch (its first piece's entry).
  bool build_loops(int num_loops, const int *nloop_pars, const double *loop_pars, bool joined,
                   CvOffCurves *curves, std::vector<int> *table, std::vector<int> *counts,
                   BSrc *rc) {
    const double *par = loop_pars;
    for (int i = 0; i < num_loops; ++i) {
      const int np = nloop_pars[i];
      int count = 0;
      for (int j = 0; j + 1 < np; j += 2) {
        std::vector<CvOffSegment> segs;
        stretch_segments(w_, par[j], par[j + 1], &segs);
        for (size_t q = 0; q < segs.size(); ++q) {
          const CvOffSegment &s = segs[q];
          OwnedCurve c;
          if (!segment_curve(w_, s, &c, rc)) return false;
          if (!s.whole && !BSnorkts(rc, &c.cv->order, &c.cv->num_poles, c.cv->knots))
            return false;
          if (joined && q > 0) {
            OwnedCurve jn;
            if (!join_parts(curves->v.back(), c.cv, &jn, rc)) return false;
            if (!BSnorkts(rc, &jn.cv->order, &jn.cv->num_poles, jn.cv->knots)) return false;
            BSrc own = 0;
            BSfreecv(&own, curves->v.back());
            curves->v.back() = jn.take();
            continue;
          }
          if (static_cast<int>(curves->v.size()) >= cap_) {
            *rc = BSINARG;
            return false;
          }
          curves->push(&c);
          table->push_back(w_[s.piece].origin);
          ++count;
        }
      }
      par += np;
      counts->push_back(count);
    }
    return true;
  }

  // The chain without the loop sets [s0, s1], [s2, s3], ...
  bool assemble(const CvOffLoopSets &ls, double chain_end, bool cut, CvOffCurves *curves,
                std::vector<int> *table, BSrc *rc) {
    const int k = ls.num_sets;
    const double *s = ls.set_pars;
    std::vector<CvOffSegment> segs;
    stretch_segments(w_, 0.0, s[0], &segs);
    for (int m = 1; m < k; ++m) stretch_segments(w_, s[2 * m - 1], s[2 * m], &segs);
    stretch_segments(w_, s[2 * k - 1], chain_end, &segs);
    std::vector<int> from;  // working piece of each output curve
    std::vector<bool> joined_after;  // output ends where a stretch ends
    int prev_piece = -1;
    for (size_t i = 0; i < segs.size(); ++i) {
      const CvOffSegment &sg = segs[i];
      OwnedCurve c;
      if (!segment_curve(w_, sg, &c, rc)) return false;
      if (sg.piece == prev_piece && !curves->v.empty()) {
        // A loop lay inside this piece: the part joins the one before it.
        OwnedCurve j;
        if (!join_parts(curves->v.back(), c.cv, &j, rc)) return false;
        BSrc own = 0;
        BSfreecv(&own, curves->v.back());
        curves->v.back() = j.take();
      } else {
        if (sg.stretch_start && !curves->v.empty()) {
          // A stretch begins where the one before ended, seen along the
          // normal: the start meets that end in height too.
          double e[3], b[3];
          end_point(curves->v.back(), e);
          start_point(c.cv, b);
          if (std::hypot(e[0] - b[0], e[1] - b[1]) <= BSparameters[BSTOLOFFSET])
            off::set_pole(c.cv, 0, e);
        }
        curves->push(&c);
        table->push_back(w_[sg.piece].origin);
        from.push_back(sg.piece);
      }
      prev_piece = sg.piece;
    }
    const int M = static_cast<int>(w_.size());
    if (cut && curves->v.size() >= 2 && from.back() == M - 1 && from.front() == 0 &&
        !segs.empty() && segs.back().piece == M - 1 && segs.front().piece == 0) {
      // The two halves of the first piece meet again in the first curve.
      OwnedCurve j;
      if (!join_parts(curves->v.back(), curves->v.front(), &j, rc)) return false;
      BSrc own = 0;
      BSfreecv(&own, curves->v.front());
      BSfreecv(&own, curves->v.back());
      curves->v.pop_back();
      table->pop_back();
      curves->v.front() = j.take();
    }
    if (static_cast<int>(curves->v.size()) > cap_) {
      *rc = BSINARG;
      return false;
    }
    for (TRVbsp_curve *cv : curves->v)
      if (!BSnorkts(rc, &cv->order, &cv->num_poles, cv->knots)) return false;
    return true;
  }

 private:
  std::vector<CvOffPiece> &w_;
  int cap_;
};


// The range [t0, t1] of the closed or open chain w as parts and whole
// pieces, each with the shift that takes its chain parameters into the
// range: t0 may lie below 0 and t1 beyond the end M of a closed chain, the
// range then running over its seam.
void range_segments(const std::vector<CvOffPiece> &w, double t0, double t1,
                    std::vector<std::pair<CvOffSegment, double>> *out) {
  const double M = static_cast<double>(w.size());
  auto add = [&](double a, double b, double shift) {
    std::vector<CvOffSegment> segs;
    stretch_segments(w, a, b, &segs);
    for (const CvOffSegment &g : segs) out->push_back({g, shift});
  };
  if (t0 < 0.0) {
    add(t0 + M, M, -M);
    add(0.0, t1, 0.0);
  } else if (t1 > M) {
    add(t0, M, 0.0);
    add(0.0, t1 - M, M);
  } else {
    add(t0, t1, 0.0);
  }
}

// Points checked on what a crossing of two stretches takes back.
constexpr int kCrossChecks = 8;
// Points checked on a straight piece bridging two stretches.
constexpr int kBridgeChecks = 32;
// How far apart, in distances, the ends of two stretches may lie and be
// bridged: about a notch between two curves' bands (a lengthened offset cut
// back on both sides of a neighbour's band) a little more than twice the
// distance; a bridge is made only where every point of it keeps the
// distance.
constexpr double kBridgeReach = 4.0;
// The corner code of a straight segment put between offset pieces.
constexpr int kSegmentEntry = -61;
// How far back along a stretch (in pieces of the chain) the way it runs at
// its end is taken from, for a bridge about a spike's tip.
constexpr double kTipStep = 1e-3;

// Where two stretches left by the near cut (ranges of the chain w whose
// pieces' copies in the frame, heights 0, are `flat`) cross each other, the
// part between them was a loop whose crossing loop removal missed, and the
// near cut ends each of them a little short of that crossing. The first
// stretch, from a0 on and carried on to `mid` (halfway through the near
// stretch), and the second, from `mid` to b1, are intersected: the crossing
// that keeps the most of both, its chain parameters (in the ranges'
// terms) in *x and *y; only a crossing at the distance (at_distance: for
// a piece and its parameter) counts, and only when what it takes back of
// the near stretch between a1 (the first stretch's end) and b0 (the second's
// start) keeps the distance too. *found false when they do not cross.
// Stretches that do not follow each other are carried on apart: the first
// to a_end, the second from b_start on (b_start at least a_end).
bool stretches_cross(const std::vector<CvOffPiece> &w, const std::vector<TRVbsp_curve *> &flat,
                     double a0, double a1, double mid, double b0, double b1,
                     const std::function<bool(int, double, bool *)> &at_distance, bool *found,
                     double *x, double *y, BSrc *rc, double a_end = -HUGE_VAL, double b_start = -HUGE_VAL) {
  *found = false;
  const double M = static_cast<double>(w.size());
  if (a_end == -HUGE_VAL) a_end = b_start = mid;
  std::vector<std::pair<CvOffSegment, double>> sa, sb;
  range_segments(w, a0, a_end, &sa);
  range_segments(w, b_start >= M ? b_start - M : b_start, b_start >= M ? b1 - M : b1, &sb);
  const double b_shift = b_start >= M ? M : 0.0;
  auto chain_par = [&](int piece, double u) {
    const double lo = w[piece].lo, hi = w[piece].hi;
    return piece + (hi > lo ? (u - lo) / (hi - lo) : 0.0);
  };
  double best = -HUGE_VAL;
  const double eps = 1e-9;
  auto consider = [&](const std::pair<CvOffSegment, double> &ga, double ua,
                      const std::pair<CvOffSegment, double> &gb, double ub) {
    const double ta = chain_par(ga.first.piece, ua) + ga.second;
    const double tb = chain_par(gb.first.piece, ub) + gb.second + b_shift;
    // A crossing at the start of the first or the end of the second keeps
    // nothing of it; where both are carried on to meet is no crossing; a
    // crossing nearer the chain than the distance joins nothing of the
    // offset.
    if (!(ta > a0 + eps && tb < b1 - eps)) return true;
    if (std::fabs(ta - mid) < eps && std::fabs(tb - mid) < eps) return true;
    const double keep = (ta - a0) + (b1 - tb);
    if (!(keep > best)) return true;
    bool at = false;
    if (!at_distance(ga.first.piece, ua, &at)) return false;
    // What the crossing takes back of the near stretch, from the end of the
    // first stretch to it and from it to the start of the second, keeps the
    // distance too.
    for (int q = 1; at && q < kCrossChecks; ++q) {
      const double f = static_cast<double>(q) / kCrossChecks;
      for (const double t : {a1 + f * (ta - a1), tb + f * (b0 - tb)}) {
        if (!at) break;
        const double tt = std::fmod(std::fmod(t, M) + M, M);
        int p = 0;
        double fr = 0.0;
        locate(w, tt, false, &p, &fr);
        if (!at_distance(p, local_par(w[p], fr), &at)) return false;
      }
    }
    if (at) {
      best = keep;
      *x = ta;
      *y = tb;
      *found = true;
    }
    return true;
  };
  // A stretch too short to be cut out of its piece (its ends within the
  // knot tolerance: BSactivsplt cannot hold the order there) crosses
  // nothing.
  auto part = [&](int piece, double a, double b, OwnedCurve *out, bool *made) {
    *made = off::part_of(flat[piece], a, b, out, rc);
    if (*made) return true;
    if (*rc != BSINARG) return false;
    *rc = 0;
    return true;
  };
  for (const auto &ga : sa) {
    OwnedCurve pa;
    bool made = false;
    if (!part(ga.first.piece, ga.first.a, ga.first.b, &pa, &made)) return false;
    if (!made) continue;
    for (const auto &gb : sb) {
      OwnedCurve pb;
      if (!part(gb.first.piece, gb.first.a, gb.first.b, &pb, &made)) return false;
      if (!made) continue;
      off::Hits h;
      if (!off::intersect(pa.cv, pb.cv, true, &h, rc)) return false;
      for (int i = 0; i < h.n_int; ++i)
        if (!consider(ga, h.par0[i], gb, h.par1[i])) return false;
      for (int i = 0; i < h.nover; ++i)
        if (!consider(ga, h.over0[2 * i + 1], gb, h.over1[2 * i + 1])) return false;
    }
  }
  return true;
}

// Samples per piece a run's length at the distance is measured by, and the
// share of the distance a sample may lie beyond it and count.
constexpr int kReachSamples = 16;
constexpr double kReachShare = 1e-2;
// The share of the longest run that must lie at the distance for it to be
// kept without looking at the others.
constexpr double kReachKeep = 0.5;
// Arcs making up a bridge that follows the distance.
constexpr int kFollowArcs = 8;
// Times an arc of such a bridge that comes nearer is split in two.
constexpr int kFollowSplits = 4;
// The share of the slack an arc of such a bridge may come nearer, where it
// can still be split.
constexpr double kFollowShare = 0.25;
// Points checked on each arc of such a bridge, and on the whole bridge.
constexpr int kFollowChecks = 8;
constexpr int kFollowFinalChecks = 512;
// Steps that push a point out onto the distance from its nearest curve.
constexpr int kFollowPushes = 6;
// The corner code of a circular arc put between offset pieces.
constexpr int kArcEntry = -63;

// Curves of the chain (in the frame, heights 0) with their distances, to
// put points on the distance: a point's nearest curve, and a point pushed
// out from (or in towards) one curve until it lies at the distance it
// keeps from that curve, the smaller of the curve's and `own`.
struct ChainFeet {
  std::vector<TRVbsp_curve *> flat;
  std::vector<double> dist;
  double want(int j, double own) const { return std::min(dist[j], own); }
  bool foot(int j, const double *p, double *f, double *d, BSrc *rc) const {
    const double q[3] = {p[0], p[1], 0.0};
    double t = 0.0;
    BSmdstptcv(flat[j], q, &t, f, d, rc);
    return *rc == 0;
  }
  // The curve of p that comes nearest its distance (the least distance
  // less what p keeps from it for `own`) and where on it its foot lies (0
  // inside, -1 at its start, 1 at its end): together the feature p lies
  // about.
  bool nearest(const double *p, double own, int *j, int *at_end, BSrc *rc) const {
    double best = HUGE_VAL;
    *j = -1;
    *at_end = 0;
    for (size_t i = 0; i < flat.size(); ++i) {
      const double q[3] = {p[0], p[1], 0.0};
      double f[3], d = 0.0, t = 0.0;
      BSmdstptcv(flat[i], q, &t, f, &d, rc);
      if (*rc != 0) return false;
      if (d - want(static_cast<int>(i), own) < best) {
        best = d - want(static_cast<int>(i), own);
        *j = static_cast<int>(i);
        const double lo = off::lo_knot(flat[i]), hi = off::hi_knot(flat[i]), e = 1e-9 * (hi - lo);
        *at_end = t <= lo + e ? -1 : (t >= hi - e ? 1 : 0);
      }
    }
    return true;
  }
  // q pushed along its foot's normal onto curve j's distance; *ok false
  // where q lies on the curve.
  bool push_on(int j, const double *q, double own, double *out, bool *ok, BSrc *rc) const {
    double p[3] = {q[0], q[1], 0.0};
    *ok = false;
    const double w = want(j, own);
    for (int it = 0; it < kFollowPushes; ++it) {
      double f[3], d = 0.0;
      if (!foot(j, p, f, &d, rc)) return false;
      if (!(d > 1e-12 * w)) return true;
      for (int c = 0; c < 2; ++c) p[c] = f[c] + (p[c] - f[c]) * w / d;
    }
    copy3(p, out);
    *ok = true;
    return true;
  }
  // Where the distances of curves i and j meet (a notch of the distance
  // between them), from the point x on: Newton steps on both distances.
  bool meet(int i, int j, double own, double *x, bool *ok, BSrc *rc) const {
    *ok = false;
    const double wi = want(i, own), wj = want(j, own);
    for (int it = 0; it < 20; ++it) {
      double fi[3], fj[3], di = 0.0, dj = 0.0;
      if (!foot(i, x, fi, &di, rc) || !foot(j, x, fj, &dj, rc)) return false;
      if (!(di > 0.0 && dj > 0.0)) return true;
      const double gi[2] = {(x[0] - fi[0]) / di, (x[1] - fi[1]) / di};
      const double gj[2] = {(x[0] - fj[0]) / dj, (x[1] - fj[1]) / dj};
      const double det = gi[0] * gj[1] - gi[1] * gj[0];
      if (std::fabs(det) < 1e-9) return true;
      const double ri = wi - di, rj = wj - dj;
      const double sx = (ri * gj[1] - rj * gi[1]) / det, sy = (gi[0] * rj - gj[0] * ri) / det;
      x[0] += sx;
      x[1] += sy;
      if (std::hypot(sx, sy) < 1e-13 * (wi + wj)) break;
    }
    double fi[3], fj[3], di = 0.0, dj = 0.0;
    if (!foot(i, x, fi, &di, rc) || !foot(j, x, fj, &dj, rc)) return false;
    *ok = std::fabs(di - wi) < 1e-9 * wi && std::fabs(dj - wj) < 1e-9 * wj;
    return true;
  }
};

// The arc from p0 through m to p1 (a straight quadratic when the three lie
// on a line within dist_tol) into a new record, at height 0.
bool arc_through(const double *p0, const double *m, const double *p1, OwnedCurve *out, BSrc *rc) {
  const double q0[3] = {p0[0], p0[1], 0.0}, qm[3] = {m[0], m[1], 0.0}, q1[3] = {p1[0], p1[1], 0.0};
  BSrc own = 0;
  if (BScollin(&own, q0, qm, q1) || own != 0) {
    if (!out->alloc(3, 3, 1, rc)) return false;
    std::fill(out->cv->weights, out->cv->weights + 3, 1.0);
    const double pts[9] = {p0[0], p0[1], 0.0, 0.5 * (p0[0] + p1[0]), 0.5 * (p0[1] + p1[1]), 0.0,
                           p1[0], p1[1], 0.0};
    std::copy(pts, pts + 9, out->cv->poles);
    const double kn[6] = {0, 0, 0, 1, 1, 1};
    std::copy(kn, kn + 6, out->cv->knots);
    return true;
  }
  ext::LocalCurve<7, 10> a;
  if (!BSarc3pts(rc, q0, qm, q1, &a.cv)) return false;
  return off::copy_new(&a.cv, out, rc);
}

// A bridge from a to b (in the frame) that follows the distance: points of
// the chord between them (or of `guide`, a path from a at 0 to b at 1,
// where one is given) pushed onto the distance of their nearest curves,
// each two neighbours joined by the circular arc through them and the
// point between pushed onto the same curve's distance; where the nearest
// curve changes, the two arcs meet where the two distances meet. About a
// corner or a spike's tip the bridge is an arc about it. *fits false when a
// point cannot be put on the distance or the bridge comes nearer the chain
// than `own` allows.
bool follow_bridge(const double *a, const double *b, double own, const ChainFeet &feet,
                   ChainDistance &judge, OwnedCurve *out, bool *fits, BSrc *rc,
                   const std::function<void(double, double *)> &guide = nullptr) {
  *fits = false;
  struct Node {
    double f;     // chord parameter
    double p[3];  // on the distance
    int j, end;   // its feature
  };
  // The chord point at f pushed onto the distance of its feature.
  auto node_at = [&](double f, bool push, Node *n, bool *ok) {
    *ok = false;
    *n = Node{f, {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), 0.0}, -1, 0};
    if (guide) guide(f, n->p);
    if (!feet.nearest(n->p, own, &n->j, &n->end, rc)) return false;
    if (n->j < 0) return true;
    if (push && !feet.push_on(n->j, n->p, own, n->p, ok, rc)) return false;
    if (!push) *ok = true;
    return true;
  };
  std::vector<Node> nodes;
  for (int i = 0; i <= kFollowArcs; ++i) {
    Node n;
    bool ok = false;
    if (!node_at(static_cast<double>(i) / kFollowArcs, i > 0 && i < kFollowArcs, &n, &ok)) return false;
    if (!ok) return true;
    if (i == 0 || i == kFollowArcs) {
      // An end of a stretch the near cut made lies at the distance only
      // within the slack: the arcs start from it put on the distance (the
      // caller puts the bridge's ends back on the stretches' ends).
      double q[3];
      bool on = false;
      if (!feet.push_on(n.j, n.p, own, q, &on, rc)) return false;
      if (on && std::hypot(q[0] - n.p[0], q[1] - n.p[1]) <= judge.slack()) copy3(q, n.p);
    }
    nodes.push_back(n);
  }
  OwnedCurve joined;
  // The arc from p0 to p1 along curve j's distance, checked and joined on;
  // an arc that comes nearer is made as two, each through the point between
  // its ends pushed onto the distance, a few times over.
  std::function<bool(const double *, const double *, int, bool *, int)> add_arc_in;
  auto add_arc = [&](const double *p0, const double *p1, int j, bool *good) {
    return add_arc_in(p0, p1, j, good, 0);
  };
  add_arc_in = [&](const double *p0, const double *p1, int j, bool *good, int depth) {
    *good = false;
    if (!(std::hypot(p1[0] - p0[0], p1[1] - p0[1]) > 1e-12 * own)) {
      *good = true;
      return true;
    }
    const double q[3] = {0.5 * (p0[0] + p1[0]), 0.5 * (p0[1] + p1[1]), 0.0};
    double m[3];
    bool ok = false;
    if (!feet.push_on(j, q, own, m, &ok, rc)) return false;
    if (!ok) return true;
    OwnedCurve arc;
    if (!arc_through(p0, m, p1, &arc, rc)) return false;
    const TRVbsp_curve *cv = arc.cv;
    for (int c = 1; c < kFollowChecks; ++c) {
      double p[3];
      if (!off::eval0(cv, off::lo_knot(cv) + (off::hi_knot(cv) - off::lo_knot(cv)) * c / kFollowChecks, p, rc))
        return false;
      p[2] = 0.0;
      bool at = false;
      if (!judge.at_distance(p, own, &at, rc)) return false;
      if (at && depth < kFollowSplits) {
        // Within the slack is not enough where the arc can be split: the
        // bridge's ends lie at the edge of it already.
        int jj = -1, ee = 0;
        if (!feet.nearest(p, own, &jj, &ee, rc)) return false;
        double f[3], dd = 0.0;
        if (jj >= 0 && !feet.foot(jj, p, f, &dd, rc)) return false;
        at = jj < 0 || dd >= feet.want(jj, own) - kFollowShare * judge.slack();
      }
      if (!at && depth < kFollowSplits) {
        if (!add_arc_in(p0, m, j, good, depth + 1)) return false;
        if (*good && !add_arc_in(m, p1, j, good, depth + 1)) return false;
        return true;
      }
      if (!at) return true;
    }
    if (!joined.cv) {
      joined.cv = arc.take();
    } else {
      OwnedCurve jn;
      if (!join_parts(joined.cv, arc.cv, &jn, rc)) return false;
      off::adopt(&joined, &jn);
    }
    *good = true;
    return true;
  };
  // Between two nodes about different features the distance changes its
  // course where the feature does: found on the chord, pushed from both
  // sides; where both land on one point the course runs on smoothly (a
  // curve's offset into the arc about its end), otherwise the two
  // distances meet at a notch.
  for (size_t i = 0; i + 1 < nodes.size(); ++i) {
    Node u = nodes[i];
    const Node v = nodes[i + 1];
    bool good = false;
    for (int guard = 0; guard < 4 && (u.j != v.j || u.end != v.end); ++guard) {
      double lo = u.f, hi = v.f;
      Node at_hi = v;
      for (int it = 0; it < 48; ++it) {
        const double mid = 0.5 * (lo + hi);
        Node n;
        bool ok = false;
        if (!node_at(mid, false, &n, &ok)) return false;
        if (!ok) return true;
        if (n.j == u.j && n.end == u.end) {
          lo = mid;
        } else {
          hi = mid;
          at_hi = n;
        }
      }
      Node l, r;
      bool ok = false;
      if (!node_at(lo, false, &l, &ok)) return false;
      double pl[3], pr[3];
      if (!feet.push_on(u.j, l.p, own, pl, &ok, rc)) return false;
      if (!ok) return true;
      if (!node_at(hi, false, &r, &ok)) return false;
      if (!feet.push_on(at_hi.j, r.p, own, pr, &ok, rc)) return false;
      if (!ok) return true;
      double k[3] = {0.5 * (pl[0] + pr[0]), 0.5 * (pl[1] + pr[1]), 0.0};
      if (std::hypot(pl[0] - pr[0], pl[1] - pr[1]) > 1e-9 * own) {
        if (!feet.meet(u.j, at_hi.j, own, k, &ok, rc)) return false;
        if (!ok) return true;
      }
      if (!add_arc(u.p, k, u.j, &good)) return false;
      if (!good) return true;
      u = Node{hi, {k[0], k[1], 0.0}, at_hi.j, at_hi.end};
    }
    if (!add_arc(u.p, v.p, v.j, &good)) return false;
    if (!good) return true;
  }
  if (!joined.cv) return true;
  // The whole bridge checked once more, finer than each arc was: a corner
  // of the chain can reach in between an arc's checks.
  {
    const double lo = off::lo_knot(joined.cv), hi = off::hi_knot(joined.cv);
    for (int c = 1; c < kFollowFinalChecks; ++c) {
      double p[3];
      if (!off::eval0(joined.cv, lo + (hi - lo) * c / kFollowFinalChecks, p, rc)) return false;
      p[2] = 0.0;
      bool at = false;
      if (!judge.at_distance(p, own, &at, rc)) return false;
      if (!at) return true;
    }
  }
  off::adopt(out, &joined);
  *fits = true;
  return true;
}

// Samples per span of a curve searched for the point that a bridge rounds.
constexpr int kTipSamples = 32;

// The path about a spike's tip from a to b: where the stretches of two
// legs' offsets end on either side of the tip (a cusp of a curve, or a
// joint turning back on itself) the chord between their ends runs across
// it, and the offset rounds the tip instead. The tip is the point of the
// chain that lies nearest both ends (the least of the larger of its two
// distances, over samples of the curves); the path runs about it from a to
// b, its radius going over from a's to b's, turning the way the first
// stretch turns about it at its end (a_in, a point of that stretch just
// before a) and the second at its start (b_out, just after b). *made false
// where they turn different ways or no tip is found.
bool tip_guide(const double *a, const double *b, const double *a_in, const double *b_out, const ChainFeet &feet,
               std::function<void(double, double *)> *guide, bool *made, BSrc *rc) {
  *made = false;
  double tip[2] = {0.0, 0.0}, best = HUGE_VAL;
  const double reach = std::hypot(b[0] - a[0], b[1] - a[1]);
  for (const TRVbsp_curve *c : feet.flat) {
    // Curves whose pole boxes lie farther from a than the best found so
    // far (or than the gap) cannot hold a nearer tip.
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    bool boxed = true;
    for (TRVlong q = 0; q < c->num_poles; ++q) {
      if (c->rational && !(c->weights[q] > 0.0)) boxed = false;
      double p[3];
      off::cart_pole(c, q, p);
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    const double far = std::min(best, reach);
    if (boxed && (a[0] < lo[0] - far || a[0] > hi[0] + far || a[1] < lo[1] - far || a[1] > hi[1] + far)) continue;
    for (TRVlong q = c->order - 1; q < c->num_poles; ++q) {
      const double u0 = c->knots[q], u1 = c->knots[q + 1];
      if (!(u1 > u0)) continue;
      for (int k = 0; k <= kTipSamples; ++k) {
        double p[3];
        if (!off::eval0(c, u0 + (u1 - u0) * k / kTipSamples, p, rc)) return false;
        const double e = std::max(std::hypot(p[0] - a[0], p[1] - a[1]), std::hypot(p[0] - b[0], p[1] - b[1]));
        if (e < best) best = e, tip[0] = p[0], tip[1] = p[1];
      }
    }
  }
  if (!(best < HUGE_VAL)) return true;
  const double ra = std::hypot(a[0] - tip[0], a[1] - tip[1]), rb = std::hypot(b[0] - tip[0], b[1] - tip[1]);
  if (!(ra > 0.0 && rb > 0.0)) return true;
  // The way each stretch turns about the tip: the sign of the cross
  // product of its point's radius and its direction there.
  const double turn_a = (a[0] - tip[0]) * (a[1] - a_in[1]) - (a[1] - tip[1]) * (a[0] - a_in[0]);
  const double turn_b = (b[0] - tip[0]) * (b_out[1] - b[1]) - (b[1] - tip[1]) * (b_out[0] - b[0]);
  if (!(turn_a * turn_b > 0.0)) return true;
  const double wa = std::atan2(a[1] - tip[1], a[0] - tip[0]), wb = std::atan2(b[1] - tip[1], b[0] - tip[0]);
  double sweep = wb - wa;
  if (turn_a > 0.0) {
    while (sweep <= 0.0) sweep += 2.0 * M_PI;
  } else {
    while (sweep >= 0.0) sweep -= 2.0 * M_PI;
  }
  const double cx = tip[0], cy = tip[1];
  *guide = [=](double f, double *p) {
    if (f <= 0.0 || f >= 1.0) {
      const double *e = f <= 0.0 ? a : b;
      p[0] = e[0], p[1] = e[1], p[2] = 0.0;
      return;
    }
    const double r = ra + f * (rb - ra), w = wa + f * sweep;
    p[0] = cx + r * std::cos(w), p[1] = cy + r * std::sin(w), p[2] = 0.0;
  };
  *made = true;
  return true;
}

// The chain `list` (pieces in the caller's space, in chain order, with the
// caller's table entries) without its stretches nearer the chain than their
// distances (see chain_stretches_at_distance); the frame `tmat` takes the
// pieces into the plane the judge measures in, and own(entry) gives the
// distance a piece with that table entry was made at. Neighbouring
// stretches that cross each other are cut at their crossing and joined.
// The runs left between near stretches (on a closed chain, the run over its
// seam in one) are separate: the longest becomes the chain, the others come
// back in *others (their curves, table entries and curve counts, in chain
// order). *cut false (nothing changed) when no stretch is nearer, *closes
// whether the chain left still closes; BSNOSOLUTION when nothing remains.
struct CvOffRuns {
  CvOffCurves curves;
  std::vector<int> table, counts;
};
bool keep_chain_at_distance(CvOffCurves *list, std::vector<int> *table, bool closed,
                            double tmat[3][3], ChainDistance &judge, const ChainFeet &feet,
                            const std::function<double(int)> &own, CvOffRuns *others, bool *cut,
                            bool *closes, std::vector<double> *used, BSrc *rc) {
  *cut = false;
  *closes = closed;
  used->clear();
  const int n = static_cast<int>(list->v.size());
  if (n == 0) return true;
  CvOffCurves frame;
  std::vector<double> dist;
  const double origin[3] = {0, 0, 0}, one = 1.0;
  for (int k = 0; k < n; ++k) {
    OwnedCurve c;
    if (!off::alloc_like(list->v[k], &c, rc)) return false;
    if (!BScvoton(rc, origin, tmat, &one, list->v[k], c.cv)) return false;
    frame.push(&c);
    dist.push_back(own((*table)[k]));
  }
  // A piece put between offsets (a negative entry) keeps the smaller
  // distance of the nearest offsets on either side of it.
  const std::vector<double> made(dist);
  for (int k = 0; k < n; ++k) {
    if ((*table)[k] >= 0) continue;
    double d = HUGE_VAL;
    for (const int step : {-1, 1}) {
      for (int q = k + step, seen = 0; seen < n; q += step, ++seen) {
        if (!closed && (q < 0 || q >= n)) break;
        const int qq = (q + n) % n;
        if ((*table)[qq] >= 0) {
          d = std::min(d, made[qq]);
          break;
        }
      }
    }
    if (d < HUGE_VAL) dist[k] = d;
  }
  std::vector<ChainStretch> kept;
  if (!chain_stretches_at_distance(frame.v, dist, judge, &kept, cut, rc)) return false;
  if (!*cut) return true;
  if (kept.empty()) {
    *rc = BSNOSOLUTION;
    return false;
  }
  for (TRVbsp_curve *c : frame.v) off::zero_heights(c);
  std::vector<CvOffPiece> w;
  for (int k = 0; k < n; ++k)
    w.push_back({list->v[k], k, off::lo_knot(list->v[k]), off::hi_knot(list->v[k])});
  // Whether the point of piece k at its parameter u keeps its distance.
  auto at_distance = [&](int k, double u, bool *at) {
    double p[3];
    if (!off::eval0(frame.v[k], u, p, rc)) return false;
    return judge.at_distance(p, dist[k], at, rc);
  };
  // joined[i]: stretch i runs on into the next one (on a closed chain the
  // last into the first), at a crossing or through the seam.
  const size_t m = kept.size();
  std::vector<bool> joined(m, false), bridged(m, false);
  const double M = static_cast<double>(n);
  // The point of the chain w at the chain parameter t (within [0, M]), in
  // the frame or in the caller's space, and the distance of its piece.
  auto chain_point = [&](double t, bool at_end, bool in_frame, double *p, double *d) {
    int k = 0;
    double f = 0.0;
    locate(w, std::clamp(t, 0.0, M), at_end, &k, &f);
    *d = dist[k];
    return off::eval0(in_frame ? frame.v[k] : w[k].cv, local_par(w[k], f), p, rc);
  };
  // Two stretches that do not cross, ending and starting within the larger
  // of their distances of each other (where offsets at different distances
  // meet about a corner whose stretch the near cut took), are bridged by a
  // straight piece when every point of it keeps the smaller distance.
  // Where a straight piece would come nearer, the bridge follows the
  // distance instead (an arc about a corner or a spike's tip the two
  // stretches lie about).
  std::vector<OwnedCurve> follow(m);
  std::vector<double> own_d_of_bridge(m, 0.0);
  auto bridge_fits = [&](size_t i, size_t j, bool *fits) {
    *fits = false;
    double a[3], b[3], da = 0.0, db = 0.0;
    if (!chain_point(kept[i].t1, true, true, a, &da) || !chain_point(kept[j].t0, false, true, b, &db))
      return false;
    const double gap = std::hypot(b[0] - a[0], b[1] - a[1]);
    if (!(gap > 0.0) || gap > kBridgeReach * std::max(da, db)) return true;
    const double own_d = std::min(da, db);
    own_d_of_bridge[i] = own_d;
    bool straight = true;
    for (int q = 0; q <= kBridgeChecks && straight; ++q) {
      const double f = static_cast<double>(q) / kBridgeChecks;
      const double p[3] = {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), 0.0};
      if (!judge.at_distance(p, own_d, &straight, rc)) return false;
    }
    if (straight) {
      *fits = true;
      return true;
    }
    // A bridge that cannot be made leaves the stretches apart; memory that
    // cannot be had fails the call.
    BSrc brc = 0;
    if (!follow_bridge(a, b, own_d, feet, judge, &follow[i], fits, &brc)) {
      follow[i].reset();
      *fits = false;
      if (brc == BSNOMEMORY || brc == BSNOSTKMEMORY) {
        *rc = brc;
        return false;
      }
    }
    if (*fits || brc != 0) return true;
    // Across a spike's tip the bridge rounds the tip: about the point of
    // the chain nearest both ends, the way the stretches turn there.
    double a_in[3], b_out[3], d_in = 0.0;
    const double step_a = std::min(kTipStep, 0.25 * (kept[i].t1 - kept[i].t0));
    const double step_b = std::min(kTipStep, 0.25 * (kept[j].t1 - kept[j].t0));
    if (!chain_point(kept[i].t1 - step_a, true, true, a_in, &d_in) ||
        !chain_point(kept[j].t0 + step_b, false, true, b_out, &d_in))
      return false;
    std::function<void(double, double *)> guide;
    bool made = false;
    if (!tip_guide(a, b, a_in, b_out, feet, &guide, &made, rc)) return false;
    if (!made) return true;
    if (!follow_bridge(a, b, own_d, feet, judge, &follow[i], fits, &brc, guide)) {
      follow[i].reset();
      *fits = false;
      if (brc == BSNOMEMORY || brc == BSNOSTKMEMORY) {
        *rc = brc;
        return false;
      }
    }
    return true;
  };
  for (size_t i = 0; i + 1 < m || (closed && i + 1 == m); ++i) {
    const size_t j = (i + 1) % m;
    if (j == 0 && !kept[i].cut_after && !kept[0].cut_before) {
      joined[i] = true;
      continue;
    }
    // Over the seam the second stretch lies one chain length on.
    const double b0 = kept[j].t0 + (j == 0 ? M : 0.0), b1 = kept[j].t1 + (j == 0 ? M : 0.0);
    const double mid = 0.5 * (kept[i].t1 + b0);
    // A single stretch is taken from its middle on to its middle again.
    const double a0 = m == 1 ? 0.5 * (kept[i].t0 + kept[i].t1) : kept[i].t0;
    bool found = false;
    double x = 0.0, y = 0.0;
    if (!stretches_cross(w, frame.v, a0, kept[i].t1, mid, b0, m == 1 ? a0 + M : b1, at_distance,
                         &found, &x, &y, rc))
      return false;
    if (!found) {
      bool fits = false;
      if (!bridge_fits(i, j, &fits)) return false;
      joined[i] = bridged[i] = fits;
      continue;
    }
    if (j == 0 && joined[0] && y - M >= kept[0].t1) continue;
    kept[i].t1 = x;
    kept[j].t0 = j == 0 ? y - M : y;
    joined[i] = true;
  }
  // Runs: stretches joined one into the next. A closed chain whose every
  // stretch runs into the next still closes, from the first stretch on.
  std::vector<std::vector<size_t>> runs;
  size_t first = 0;
  bool all = true;
  for (size_t i = 0; i < m; ++i) all = all && joined[i];
  if (closed && !all) {
    // Start after a stretch that does not run on.
    while (joined[(first + m - 1) % m]) first = (first + 1) % m;
  }
  for (size_t q = 0; q < m; ++q) {
    const size_t i = (first + q) % m;
    if (runs.empty() || !joined[(i + m - 1) % m] || q == 0) runs.push_back({});
    runs.back().push_back(i);
  }
  // A run of a closed chain whose last stretch, carried on through the
  // near stretch after it, crosses its first, carried back through the near
  // stretch before it, closes on itself at that crossing: an inner offset
  // the near stretches part from the rest of the chain's offset.
  std::vector<bool> self_closed(runs.size(), false);
  for (size_t r = 0; closed && !all && r < runs.size(); ++r) {
    const size_t first_i = runs[r].front(), last_i = runs[r].back();
    const size_t next = (last_i + 1) % m, prev = (first_i + m - 1) % m;
    if (first_i == last_i || next == first_i) continue;
    double seq[5] = {kept[last_i].t1, kept[next].t0, kept[prev].t1, kept[first_i].t0, kept[first_i].t1};
    for (int k = 1; k < 5; ++k)
      while (seq[k] < seq[k - 1]) seq[k] += M;
    bool found = false;
    double x = 0.0, y = 0.0;
    if (!stretches_cross(w, frame.v, kept[last_i].t0, seq[0], seq[1], seq[3], seq[4], at_distance, &found, &x, &y,
                         rc, seq[1], seq[2]))
      return false;
    if (!found) continue;
    kept[last_i].t1 = x;
    kept[first_i].t0 = y - (seq[3] - kept[first_i].t0);
    self_closed[r] = true;
  }
  *closes = closed && all;
  size_t longest = 0;
  // The length of a run's stretches that lies at the distance of a curve
  // (within a hundredth of the distance it keeps from that curve), by
  // chords between samples of which both lie there. Curves are looked at
  // where the box of their poles comes that near.
  std::vector<std::array<double, 4>> boxes;
  auto reach_length = [&](const std::vector<size_t> &r, double *len) {
    *len = 0.0;
    if (boxes.empty())
      for (const TRVbsp_curve *c : feet.flat) {
        std::array<double, 4> bx = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
        for (TRVlong q = 0; q < c->num_poles; ++q) {
          const double wq = c->rational ? c->weights[q] : 1.0;
          const double x = c->poles[3 * q] / wq, y = c->poles[3 * q + 1] / wq;
          bx = {std::min(bx[0], x), std::max(bx[1], x), std::min(bx[2], y), std::max(bx[3], y)};
        }
        boxes.push_back(bx);
      }
    auto reaches = [&](double t, double *p, bool *yes) {
      *yes = false;
      const double tt = std::fmod(std::fmod(t, M) + M, M);
      double d = 0.0;
      if (!chain_point(tt, false, true, p, &d)) return false;
      p[2] = 0.0;
      for (size_t c = 0; c < feet.flat.size() && !*yes; ++c) {
        const double reach = feet.want(static_cast<int>(c), d) * (1.0 + kReachShare);
        const std::array<double, 4> &bx = boxes[c];
        if (p[0] < bx[0] - reach || p[0] > bx[1] + reach || p[1] < bx[2] - reach || p[1] > bx[3] + reach) continue;
        double f[3], dc = 0.0;
        if (!feet.foot(static_cast<int>(c), p, f, &dc, rc)) return false;
        *yes = dc <= reach;
      }
      return true;
    };
    for (const size_t i : r) {
      const double t0 = kept[i].t0, t1 = kept[i].t1;
      const int steps = kReachSamples * (1 + static_cast<int>(std::ceil(t1 - t0)));
      double prev[3] = {0.0, 0.0, 0.0};
      bool prev_yes = false;
      for (int q = 0; q <= steps; ++q) {
        double p[3];
        bool yes = false;
        if (!reaches(t0 + (t1 - t0) * q / steps, p, &yes)) return false;
        if (q > 0 && yes && prev_yes) *len += std::hypot(p[0] - prev[0], p[1] - prev[1]);
        copy3(p, prev);
        prev_yes = yes;
      }
    }
    return true;
  };
  auto run_length = [&](const std::vector<size_t> &r) {
    double l = 0.0;
    for (size_t i : r) l += kept[i].length;
    return l;
  };
  for (size_t r = 1; r < runs.size(); ++r)
    if (run_length(runs[r]) > run_length(runs[longest])) longest = r;
  if (runs.size() > 1) {
    // A longest run that mostly lies farther than the distance (offsets
    // carried on past a sharp tip along their end tangents until they meet,
    // parted from the rest by the near cut) is no offset of the chain: the
    // run that lies at the distance the longest is kept instead.
    double most = 0.0;
    if (!reach_length(runs[longest], &most)) return false;
    if (most < kReachKeep * run_length(runs[longest])) {
      for (size_t r = 0; r < runs.size(); ++r) {
        double at = 0.0;
        if (r != longest && !reach_length(runs[r], &at)) return false;
        if (r != longest && at > most) most = at, longest = r;
      }
    }
  }
  *closes = *closes || (closed && self_closed[longest]);
  CvOffCurves main;
  std::vector<int> main_table;
  for (size_t r = 0; r < runs.size(); ++r) {
    CvOffCurves &to = r == longest ? main : others->curves;
    std::vector<int> &tt = r == longest ? main_table : others->table;
    int count = 0;
    int prev_piece = -1;
    for (size_t si = 0; si < runs[r].size(); ++si) {
      std::vector<std::pair<CvOffSegment, double>> segs;
      const ChainStretch &k = kept[runs[r][si]];
      range_segments(w, k.t0, k.t1, &segs);
      for (size_t q = 0; q < segs.size(); ++q) {
        const CvOffSegment &sg = segs[q].first;
        // A part of no length at an end of a stretch (it ends just past a
        // joint) is left out.
        double kt = 0.0;
        if (!off::knot_tol(w[sg.piece].cv, &kt, rc)) return false;
        if (!sg.whole && segs.size() > 1 && (q == 0 || q + 1 == segs.size()) && sg.b - sg.a < kt)
          continue;
        OwnedCurve c;
        if (!segment_curve(w, sg, &c, rc)) return false;
        const bool at_join = si > 0 && q == 0 && count > 0;
        if (at_join && sg.piece == prev_piece) {
          // The stretches meet within one piece: one curve.
          OwnedCurve j;
          if (!join_parts(to.v.back(), c.cv, &j, rc)) return false;
          BSrc own_rc = 0;
          BSfreecv(&own_rc, to.v.back());
          to.v.back() = j.take();
        } else {
          if (at_join) {
            // The stretches meet at their crossing, seen along the normal:
            // in height too.
            double e[3];
            end_point(to.v.back(), e);
            off::set_pole(c.cv, 0, e);
          }
          to.push(&c);
          tt.push_back((*table)[sg.piece]);
          if (r == longest) used->push_back(dist[sg.piece]);
          ++count;
        }
        prev_piece = sg.piece;
      }
      const size_t ki = runs[r][si];
      const bool closing = si + 1 == runs[r].size() && *closes;
      if (bridged[ki] && count > 0 && (si + 1 < runs[r].size() || closing)) {
        // The piece to the start of the next stretch: straight, or the
        // arcs that follow the distance, brought from the frame and put
        // on the two ends.
        const size_t kj = closing ? runs[r][0] : runs[r][si + 1];
        double e[3], b[3], d = 0.0;
        end_point(to.v.back(), e);
        if (!chain_point(kept[kj].t0, false, false, b, &d)) return false;
        OwnedCurve piece;
        if (follow[ki].cv) {
          // Heights in the frame climb from one end to the other.
          double fe[3], fb[3];
          BSptsoldtnw(origin, tmat, 1.0, 1, 0, e, nullptr, fe, rc);
          if (*rc != 0) return false;
          BSptsoldtnw(origin, tmat, 1.0, 1, 0, b, nullptr, fb, rc);
          if (*rc != 0) return false;
          TRVbsp_curve *f = follow[ki].cv;
          const double lo = off::lo_knot(f), hi = off::hi_knot(f);
          for (TRVlong q = 0; q < f->num_poles; ++q) {
            double g = 0.0;
            for (TRVshort c = 1; c < f->order; ++c) g += f->knots[q + c];
            g /= std::max(1, f->order - 1);
            const double fr = hi > lo ? std::clamp((g - lo) / (hi - lo), 0.0, 1.0) : 0.0;
            const double w = f->rational ? f->weights[q] : 1.0;
            f->poles[3 * q + 2] = (fe[2] + fr * (fb[2] - fe[2])) * w;
          }
          if (!off::alloc_like(f, &piece, rc)) return false;
          if (!BScvntoo(rc, origin, tmat, &one, f, piece.cv)) return false;
          off::set_pole(piece.cv, 0, e);
          off::set_pole(piece.cv, piece.cv->num_poles - 1, b);
        } else {
          if (!piece.alloc(2, 2, 0, rc)) return false;
          const double kn[4] = {0.0, 0.0, 1.0, 1.0};
          std::copy(kn, kn + 4, piece.cv->knots);
          std::copy(e, e + 3, piece.cv->poles);
          std::copy(b, b + 3, piece.cv->poles + 3);
        }
        to.push(&piece);
        tt.push_back(follow[ki].cv ? kArcEntry : kSegmentEntry);
        if (r == longest) used->push_back(own_d_of_bridge[ki]);
        ++count;
        prev_piece = -1;
      }
    }
    if (r == longest && *closes && to.v.size() >= 2) {
      // Round the seam: the first curve starts where the last ends.
      double e[3];
      end_point(to.v.back(), e);
      off::set_pole(to.v.front(), 0, e);
    }
    for (size_t i = to.v.size() - count; i < to.v.size(); ++i)
      if (!BSnorkts(rc, &to.v[i]->order, &to.v[i]->num_poles, to.v[i]->knots)) return false;
    for (size_t i = to.v.size() - count; i < to.v.size(); ++i) to.v[i]->phy_closed = 0;
    if (r != longest && count > 0) others->counts.push_back(count);
  }
  list->clear();
  list->v.swap(main.v);
  table->swap(main_table);
  return true;
}

// The distance each piece of a chain keeps (own(entry) for an offset; for a
// piece put between offsets, the smaller of the nearest offsets' on either
// side, over the seam only when the chain closes).
std::vector<double> chain_distances(const std::vector<int> &table, bool closes,
                                    const std::function<double(int)> &own) {
  const int n = static_cast<int>(table.size());
  std::vector<double> d(n);
  for (int k = 0; k < n; ++k) d[k] = own(table[k]);
  const std::vector<double> made(d);
  for (int k = 0; k < n; ++k) {
    if (table[k] >= 0) continue;
    double best = HUGE_VAL;
    for (const int step : {-1, 1})
      for (int q = k + step, seen = 0; seen < n; q += step, ++seen) {
        if (!closes && (q < 0 || q >= n)) break;
        const int qq = (q + n) % n;
        if (table[qq] >= 0) {
          best = std::min(best, made[qq]);
          break;
        }
      }
    if (best < HUGE_VAL) d[k] = best;
  }
  return d;
}

// Stretches nearer than their distances cut off until none is left: a piece
// put between two offsets keeps the smaller of their distances only while
// it joins both, so once a cut parts it from one of them it keeps the
// other's, and what it kept is judged again.
constexpr int kNearPasses = 3;
bool keep_whole_chain_at_distance(CvOffCurves *list, std::vector<int> *table, bool closed,
                                  double tmat[3][3], ChainDistance &judge, const ChainFeet &feet,
                                  const std::function<double(int)> &own, CvOffRuns *others,
                                  bool *cut, bool *closes, BSrc *rc) {
  *cut = false;
  *closes = closed;
  for (int pass = 0; pass < kNearPasses; ++pass) {
    bool c = false, cl = *closes;
    std::vector<double> used;
    if (!keep_chain_at_distance(list, table, *closes, tmat, judge, feet, own, others, &c, &cl, &used, rc))
      return false;
    *closes = cl;
    if (!c) return true;
    *cut = true;
    // A run of joining pieces alone joins no offset: their distances stay.
    if (used.size() != table->size() ||
        std::none_of(table->begin(), table->end(), [](int e) { return e >= 0; }))
      return true;
    const std::vector<double> now = chain_distances(*table, *closes, own);
    bool same = true;
    for (size_t k = 0; k < now.size() && same; ++k) same = now[k] == used[k];
    if (same) return true;
  }
  return true;
}

// Where the chain's pieces do not fit the caller's array (cap), neighbouring
// pieces put between offsets (negative table entries: a corner piece and a
// bridge the near trim put after it) are joined into one piece, with the
// first one's entry, until they fit; the offsets' own pieces stay as they
// are. Pieces that fit are left alone.
bool fit_pieces(CvOffCurves *list, std::vector<int> *table, int cap, BSrc *rc) {
  for (size_t k = 0; k + 1 < list->v.size() && static_cast<int>(list->v.size()) > cap;) {
    if ((*table)[k] >= 0 || (*table)[k + 1] >= 0) {
      ++k;
      continue;
    }
    OwnedCurve j;
    if (!join_parts(list->v[k], list->v[k + 1], &j, rc)) return false;
    if (!BSnorkts(rc, &j.cv->order, &j.cv->num_poles, j.cv->knots)) return false;
    BSrc own = 0;
    BSfreecv(&own, list->v[k]);
    BSfreecv(&own, list->v[k + 1]);
    list->v[k] = j.take();
    list->v.erase(list->v.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    table->erase(table->begin() + static_cast<std::ptrdiff_t>(k) + 1);
  }
  return true;
}

}  // namespace

extern "C" void BScmpcvoffl(int num_cvs, TRVbsp_curve **cvs, TRVshort right_side,
                            double *nor_vec, double *off_dist, TRVshort off_uniform, int *codes,
                            TRVshort fillet, TRVshort rm_loop, TRVshort closed, int *num_offcvs,
                            TRVbsp_curve **off_cvs, int *off_table, int *num_loops,
                            int *numcvs_lp, TRVbsp_curve **loops, int *loop_table, BSrc *rc) {
  RcScope status(rc, "BScmpcvoffl");
  if (!num_offcvs || !off_cvs || !off_table || !num_loops || !cvs || !nor_vec || !off_dist ||
      !codes || (rm_loop == 1 && (!numcvs_lp || !loops || !loop_table))) {
    status.fail(BSNULL);
    return;
  }
  *num_offcvs = 0;
  *num_loops = 0;
  if (num_cvs < 2) {
    status.fail(BSINARG);
    return;
  }
  const int cap = 2 * num_cvs + 1;
  for (int i = 0; i < cap; ++i) off_cvs[i] = nullptr;
  for (int i = 0; i < num_cvs; ++i)
    if (!cvs[i] || !off::usable_curve(cvs[i])) {
      status.fail(cvs[i] ? BSINARG : BSNULL);
      return;
    }

  // Outputs placed in the caller's array (they are the caller's from here).
  auto place = [&](CvOffCurves *list, const std::vector<int> &table) {
    for (size_t i = 0; i < list->v.size(); ++i) {
      off_cvs[i] = list->v[i];
      off_table[i] = table[i];
      list->v[i] = nullptr;
    }
    *num_offcvs = static_cast<int>(list->v.size());
    list->v.clear();
  };

  // A negative distance offsets to the other side, as the single-curve
  // offset does; per-curve distances are taken to one side, so they may not
  // reach to both sides. A distance within dist_tol of 0 is no offset.
  const double dist_tol = BSparameters[BSTOLDIST];
  const int nd = off_uniform ? 1 : num_cvs;
  bool zero = true, to_left = false, to_right = false;
  for (int i = 0; i < nd; ++i) {
    if (!std::isfinite(off_dist[i])) {
      status.fail(BSINARG);
      return;
    }
    zero = zero && (off_uniform ? std::fabs(off_dist[i]) < dist_tol : std::fabs(off_dist[i]) <= dist_tol);
    to_left = to_left || off_dist[i] < -dist_tol;
    to_right = to_right || off_dist[i] > dist_tol;
  }
  if (to_left && to_right) {
    status.fail(BSINARG);
    return;
  }
  const bool turned = to_left && !zero;
  if (zero) {
    CvOffCurves copies;
    std::vector<int> table;
    for (int i = 0; i < num_cvs; ++i) {
      OwnedCurve c;
      if (!off::copy_new(cvs[i], &c, status.ptr())) return;
      copies.push(&c);
      table.push_back(i);
    }
    place(&copies, table);
    return;
  }

  const int sign = (right_side ? 1 : -1) * (turned ? -1 : 1);
  double tmat[3][3];
  BStrans2(nor_vec, 1, tmat, status.ptr());
  if (status.failed()) return;
  const double origin[3] = {0, 0, 0}, one = 1.0;
  CvOffCurves frame;
  std::vector<int> index;
  for (int i = 0; i < num_cvs; ++i) {
    OwnedCurve c;
    if (!off::alloc_like(cvs[i], &c, status.ptr())) return;
    if (!BScvoton(status.ptr(), origin, tmat, &one, cvs[i], c.cv)) return;
    TRVboolean degen = 0;
    {
      off::FlatZ flat(c.cv);
      if (!flat.flatten()) {
        status.fail(BSNOSTKMEMORY);
        return;
      }
      BStstcvdegn(c.cv, &degen, status.ptr());
      if (status.failed()) return;
    }
    if (!degen) index.push_back(i);
    frame.push(&c);
  }
  const int num_valid = static_cast<int>(index.size());
  if (num_valid == 0) {
    status.fail(BSINARG);
    return;
  }
  std::vector<int> tmp_codes;
  std::vector<double> tmp_dist;
  int *use_codes = codes;
  double *use_dist = off_dist;
  if (off_uniform) {
    tmp_codes.assign(num_cvs, codes[0]);
    tmp_dist.assign(num_cvs, off_dist[0]);
    use_codes = tmp_codes.data();
    use_dist = tmp_dist.data();
  } else if (turned) {
    tmp_dist.assign(off_dist, off_dist + num_cvs);
    use_dist = tmp_dist.data();
  }
  if (turned)
    for (double &v : tmp_dist) v = -v;

  // Offset in the frame.
  CvOffCurves tran;
  tran.v.assign(cap, nullptr);
  std::vector<int> tmp_table(cap, 0);
  std::vector<TRVbsp_curve *> valid;
  for (int i : index) valid.push_back(frame.v[i]);
  double znorm[3] = {0, 0, 1};
  int N = 0;
  BScmpcvoff1(num_valid, valid.data(), use_codes, index.data(), sign, znorm, use_dist, fillet,
              closed, &N, tran.v.data(), tmp_table.data(), status.ptr());
  if (status.failed()) return;
  if (N < 1 || N > cap) {
    status.fail(BSINARG);
    return;
  }
  CvOffCurves back;
  for (int p = 0; p < N; ++p) {
    OwnedCurve c;
    if (!off::alloc_like(tran.v[p], &c, status.ptr())) return;
    if (!BScvntoo(status.ptr(), origin, tmat, &one, tran.v[p], c.cv)) return;
    back.push(&c);
  }
  std::vector<int> piece_table(tmp_table.begin(), tmp_table.begin() + N);

  std::vector<int> out_table;
  CvOffCurves out;
  // Connectivity of what was placed; a closed chain's offset cut open by
  // the removal of near stretches is tested as open.
  auto finish = [&](bool closes) {
    const int n = *num_offcvs;
    std::vector<int> ordgaprev(3 * static_cast<size_t>(n) + 3);
    std::vector<TRVpoint> pts(static_cast<size_t>(n) + 1);
    int numpts = 0;
    BStstcvcnct(n, off_cvs, closes ? 1 : 0, ordgaprev.data(), &numpts, pts.data(),
                status.ptr());
    // Gap points cover the inner joints only; the closing joint of a closed
    // chain is reported by the last position's gap flag.
    const bool open_close = closes && n > 0 && ordgaprev[3 * static_cast<size_t>(n - 1) + 1] != 0;
    if (status.ok() && (numpts > 0 || open_close)) status.fail(BSNOTCONNECTED);
  };
  if (rm_loop != 1 && rm_loop != 2) {
    place(&back, piece_table);
    finish(closed != 0);
    return;
  }

  // With the loops removed, what remains may still run nearer the chain
  // than the distance: a part of one curve's offset inside the distance
  // band of another curve that crosses no other part of the offset, or a
  // connecting piece put where two offsets did not meet. Those stretches are
  // cut off; the longest run left is the offset, the other runs follow the
  // loops (loop curves handed back so far: loop_curves).
  int loop_curves = 0;
  // The loops handed back so far dropped (the offset is made again from the
  // raw chain, whose near trim hands back what it cuts off).
  auto drop_loops = [&]() {
    for (int i = 0; i < loop_curves; ++i) {
      BSrc own = 0;
      BSfreecv(&own, loops[i]);
      loops[i] = nullptr;
    }
    loop_curves = 0;
    *num_loops = 0;
  };
  // The judge of whether points of the offset lie at their distance from
  // the chain, made when first asked for (one serves the restart, the loops
  // and the delivery). Only curves offset by a constant distance keep one.
  bool constant_codes = true;
  for (int i : index) constant_codes = constant_codes && use_codes[i] == 51;
  std::unique_ptr<ChainDistance> ring_judge;
  auto make_ring_judge = [&]() {
    if (ring_judge) return true;
    std::vector<TRVbsp_curve *> base;
    std::vector<double> base_dist;
    for (int i : index) {
      base.push_back(frame.v[i]);
      base_dist.push_back(use_dist[i]);
    }
    ring_judge = std::make_unique<ChainDistance>();
    if (ring_judge->init(base, base_dist, off::distance_slack(), status.ptr())) return true;
    ring_judge.reset();
    return false;
  };
  // raw (with its table): the chain before loop removal, tried where the
  // chain is closed and what loop removal left does not close once trimmed.
  auto deliver = [&](CvOffCurves *list, std::vector<int> table, const CvOffCurves *raw = nullptr,
                     const std::vector<int> *raw_table = nullptr) {
    const double slack = off::distance_slack();
    // Only curves offset by a constant distance keep one: a blended
    // distance (code 53) or a corner rebuilt between its neighbours (52)
    // leaves nothing to judge by.
    double dmin = HUGE_VAL, dmax = 0.0;
    std::vector<TRVbsp_curve *> base;
    std::vector<double> base_dist;
    bool constant = true;
    for (int i : index) constant = constant && use_codes[i] == 51;
    for (int i : index) {
      dmin = std::min(dmin, use_dist[i]);
      dmax = std::max(dmax, use_dist[i]);
      base.push_back(frame.v[i]);
      base_dist.push_back(use_dist[i]);
    }
    bool trimmed = false, closes = closed != 0;
    if (constant && dmax > slack) {
      if (!make_ring_judge()) return;
      ChainDistance &judge = *ring_judge;
      CvOffRuns others;
      auto own = [&](int entry) { return entry >= 0 && entry < num_cvs ? use_dist[entry] : dmin; };
      ChainFeet feet;
      CvOffCurves flat_base;
      for (TRVbsp_curve *b : base) {
        OwnedCurve c;
        if (!off::copy_new(b, &c, status.ptr())) return;
        off::zero_heights(c.cv);
        feet.flat.push_back(c.cv);
        flat_base.push(&c);
      }
      feet.dist = base_dist;
      if (!keep_whole_chain_at_distance(list, &table, closed != 0, tmat, judge, feet, own, &others,
                                        &trimmed, &closes, status.ptr()))
        return;
      if (raw && closed && trimmed && !closes) {
        // Loop removal can cut out a closed inner offset with a loop (two
        // offsets crossing twice about a narrow part of the chain) and leave
        // only a run that does not close: the raw chain trimmed by the near
        // cut alone is taken where it closes.
        CvOffCurves copy;
        for (TRVbsp_curve *c : raw->v) {
          OwnedCurve k;
          if (!off::copy_new(c, &k, status.ptr())) return;
          copy.push(&k);
        }
        std::vector<int> rt(*raw_table);
        CvOffRuns ro;
        bool rtrim = false, rclose = false;
        BSrc trc = 0;
        if (keep_whole_chain_at_distance(&copy, &rt, true, tmat, judge, feet, own, &ro, &rtrim, &rclose, &trc) &&
            rtrim && rclose) {
          list->clear();
          list->v.swap(copy.v);
          table.swap(rt);
          others.curves.clear();
          others.curves.v.swap(ro.curves.v);
          others.table.swap(ro.table);
          others.counts.swap(ro.counts);
          closes = true;
          drop_loops();
        } else if (trc == BSNOMEMORY || trc == BSNOSTKMEMORY) {
          status.fail(trc);
          return;
        }
      }
      if (!fit_pieces(list, &table, cap, status.ptr())) return;
      if (static_cast<int>(list->v.size()) > cap) {
        status.fail(BSINARG);
        return;
      }
      const int extra = static_cast<int>(others.counts.size());
      if (extra > 0 && rm_loop == 1) {
        if (loop_curves + static_cast<int>(others.curves.v.size()) > cap ||
            *num_loops + extra > cap) {
          status.fail(BSINARG);
          return;
        }
        for (size_t i = 0; i < others.curves.v.size(); ++i) {
          loops[loop_curves] = others.curves.v[i];
          loop_table[loop_curves] = others.table[i];
          others.curves.v[i] = nullptr;
          ++loop_curves;
        }
        for (int i = 0; i < extra; ++i) numcvs_lp[*num_loops + i] = others.counts[i];
      }
      *num_loops += extra;
    }
    place(list, table);
    finish(closes);
  };

  // The working chain: the pieces, their analysis copies (seen along the
  // normal, knots 0..1) and what each piece comes from.
  std::vector<CvOffPiece> work;
  CvOffCurves ana, halves;
  for (int p = 0; p < N; ++p) {
    work.push_back({back.v[p], p, off::lo_knot(back.v[p]), off::hi_knot(back.v[p])});
    OwnedCurve a;
    if (!normalised_flat_copy(tran.v[p], &a, status.ptr())) return;
    ana.push(&a);
  }
  OwnedCurve merged;
  if (!merge_pieces(ana.v, &merged, status.ptr())) return;
  bool cut = false;
  // Self-intersections of the merged curve, once found (ready) and while
  // the merged curve stays as it is.
  off::SelfHits sh;
  bool sh_ready = false;

  if (closed) {
    // Start-point test: does the line from the chain's start to the offset's
    // start cross the offset again?
    const double kt = BSparameters[BSTOLKNOT];
    TRVbsp_curve *c0 = frame.v[0];
    double p0[3], p1[3];
    if (!off::eval0(c0, off::lo_knot(c0) + 100.0 * kt, p0, status.ptr()) ||
        !off::eval0(merged.cv, off::lo_knot(merged.cv) + 100.0 * kt, p1, status.ptr()))
      return;
    p0[2] = p1[2] = 0.0;
    bool shuffle = false;
    ext::LocalCurve<2, 4> line;
    int type = 0;
    BSrc lrc = 0;
    if (!(off_uniform && off_dist[0] == 0.0) && BSlngen(&lrc, p0, p1, &line.cv, &type) &&
        lrc == 0) {
      off::Hits h;
      if (!off::intersect(merged.cv, &line.cv, false, &h, status.ptr())) return;
      shuffle = h.n_int > 2 ||
                (h.n_int == 2 && !(h.par0[0] == off::lo_knot(merged.cv) &&
                                   h.par0[1] == off::hi_knot(merged.cv)));
    }
    if (!off::self_intersect(merged.cv, &sh, status.ptr())) return;
    sh_ready = true;
    // A crossing between the offset's start and the point the line test
    // starts from (or as near before its end) has the two on different
    // sides of it: at a joint turning inwards at the seam, the offset's
    // ends reach past their crossing by less than that, the start lies in
    // the small loop about the seam, and the line test sees the outer run.
    const double lo = off::lo_knot(merged.cv), hi = off::hi_knot(merged.cv), reach = 100.0 * kt;
    for (int i = 0; i < sh.n_int && !shuffle; ++i)
      for (const double x : {sh.a[i], sh.b[i]})
        shuffle = shuffle || (x > lo && x <= lo + reach) || (x < hi && x >= hi - reach);
    // A crossing of the first piece with the last offset piece (pieces put
    // between offsets may follow it) with no other crossing beyond it over
    // the seam closes a loop about the seam: the closing joint left the two
    // offsets whole (where the chain crosses itself before a joint turning
    // back on itself, the offset wraps round the joint point on its own,
    // apart from the rest), and the start lies in that loop with nothing of
    // the offset between it and the chain for the line test to see.
    int last_offset = N - 1;
    while (last_offset > 0 && piece_table[last_offset] < 0) --last_offset;
    const auto piece_at = [&](double u) { return static_cast<int>(std::floor((u - lo) / (hi - lo) * N)); };
    for (int i = 0; i < sh.n_int && !shuffle && last_offset > 0; ++i) {
      const double a = std::min(sh.a[i], sh.b[i]), b = std::max(sh.a[i], sh.b[i]);
      if (!(a > lo && b < hi && piece_at(a) == 0 && piece_at(b) >= last_offset)) continue;
      bool alone = true;
      for (int j = 0; j < sh.n_int && alone; ++j)
        if (j != i)
          for (const double x : {sh.a[j], sh.b[j]}) alone = alone && x >= a && x <= b;
      shuffle = alone;
    }
    // The start may lie in a lobe that holds crossings of its own, or whose
    // crossing is not with the last offset piece (at the base of a spike
    // whose legs' offsets cross the spike, the raw offset wraps round the
    // tip from the crossing of the offsets beside the spike, seam and all):
    // the loop sets taken from there keep that lobe and cut out the run at
    // the distance. The start is looked into whether or not it lies at the
    // distance itself (the offset round a spike's tip lies at the distance
    // but is a run of its own, cut off from the rest by the bands of the
    // curves about the spike): the stretches between the crossings are
    // judged as the single-curve offset judges its seam, and when a start
    // elsewhere keeps markedly more of the offset at the distance, the
    // start is moved onto the outer run as below.
    double dmax = 0.0;
    for (int i : index) dmax = std::max(dmax, use_dist[i]);
    const bool judge_body = constant_codes && dmax > off::distance_slack();
    auto at_distance = [&](double u, bool *yes) {
      const int p = std::clamp(piece_at(u), 0, N - 1);
      const int entry = piece_table[p];
      const double own = entry >= 0 && entry < num_cvs ? use_dist[entry] : HUGE_VAL;
      double pt[3];
      if (!off::eval0(merged.cv, u, pt, status.ptr())) return false;
      pt[2] = 0.0;
      return ring_judge->at_distance(pt, own, yes, status.ptr());
    };
    if (!shuffle && sh.n_int > 0 && constant_codes) {
      if (judge_body) {
        if (!make_ring_judge()) return;
        double par = lo;
        if (!off::body_restart(merged.cv, sh, at_distance, {lo}, &par, status.ptr())) return;
        shuffle = par != lo;
      }
    }
    // Without a self-intersection there is nowhere to move the start to: it
    // stays where it is.
    if (shuffle && sh.n_int > 0) {
      // The new start: a start inside a loop would have the loop analysis
      // cut out the rest of the offset instead of the loop, so it is moved
      // onto the outer run, where the offset lies no nearer the chain than
      // the smallest of its distances.
      CvOffCurves flat;
      std::vector<double> flat_dist;
      double dmin = HUGE_VAL;
      for (int i : index) {
        OwnedCurve c;
        if (!off::copy_new(frame.v[i], &c, status.ptr())) return;
        off::zero_heights(c.cv);
        flat.push(&c);
        flat_dist.push_back(use_dist[i]);
        dmin = std::min(dmin, use_dist[i]);
      }
      // A point of a curve's offset lies no nearer any curve than the
      // smaller of the two distances; a point of a piece put between
      // offsets, no nearer than the smallest distance.
      auto outer_run = [&](double u, bool *yes) {
        double p[3];
        if (!off::eval0(merged.cv, u, p, status.ptr())) return false;
        p[2] = 0.0;
        const int piece = std::clamp(static_cast<int>(std::floor(u * N)), 0, N - 1);
        const int entry = piece_table[piece];
        const double own = entry >= 0 && entry < num_cvs ? use_dist[entry] : dmin;
        *yes = true;
        for (size_t k = 0; k < flat.v.size() && *yes; ++k) {
          double foot[3], tf = 0.0, dist = 0.0;
          BSmdstptcv(flat.v[k], p, &tf, foot, &dist, status.ptr());
          if (status.failed()) return false;
          *yes = dist >= std::min(flat_dist[k], own) - off::distance_slack();
        }
        return true;
      };
      // Where the chain really restarts for a merged parameter: there when
      // it lies inside the first piece, else at the start of its piece (the
      // second piece for the first one's start), as the piece and the share
      // of it before the restart. Where a crossing or an overlap's end lies
      // between that start and the parameter, the start would fall on the
      // other side of it (just before a crossing the restart is taken for,
      // inside the loop it closes): the next piece's start is taken where
      // nothing lies between.
      auto hit_between = [&sh](double x0, double x1) {
        for (const std::vector<double> *v : {&sh.a, &sh.b, &sh.c, &sh.d, &sh.e, &sh.f})
          for (const double x : *v)
            if (x > x0 && x < x1) return true;
        return false;
      };
      auto place = [N, &hit_between](double u) -> std::pair<int, double> {
        const double t = u * N;
        if (t > 0.0 && t < 1.0) return {0, t};
        int r = static_cast<int>(t);
        if (r == 0) r = 1;
        const double start = static_cast<double>(r) / N, next = static_cast<double>(r + 1) / N;
        if (r < N && start < u && hit_between(start, u) && !hit_between(u, next)) return {(r + 1) % N, 0.0};
        return {r % N, 0.0};
      };
      auto settle = [N, &place](double u) {
        const auto [r, f] = place(u);
        if (r == 0 && f > 0.0) return u;
        return (r + f) / N;
      };
      double u0 = 0.0;
      bool inside = false;
      if (!off::outer_restart(merged.cv, sh, settle, outer_run, &u0, status.ptr())) return;
      // The outer run there may be a run of its own (the offset round a
      // spike's tip, cut off from the rest by the bands of the curves about
      // it): a restart in the middle of a longer stretch at the distance
      // that keeps markedly more of the offset is taken instead, where the
      // chain really restarts within that stretch.
      if (judge_body) {
        if (!make_ring_judge()) return;
        const double from = settle(u0);
        double par = from;
        if (!off::body_restart(merged.cv, sh, at_distance, {from}, &par, status.ptr())) return;
        const double there = settle(par);
        const bool clear = par != from && !hit_between(std::min(par, there), std::max(par, there));
        bool yes = false;
        if (clear && !outer_run(there, &yes)) return;
        if (clear && yes) u0 = par;
        // Where the crossings about that restart leave no piece's start on
        // its side of them (the stretch to keep lies between two crossings
        // within pieces), the chain restarts inside its piece, at the
        // restart itself, where that lies on the outer run.
        if (par != from && !clear) {
          bool at_par = false;
          if (!outer_run(par, &at_par)) return;
          if (at_par) {
            u0 = par;
            inside = true;
          }
        }
      }
      auto [r, new_par0] = place(u0);
      if (inside) {
        const double t = u0 * N;
        r = std::clamp(static_cast<int>(std::floor(t)), 0, N - 1);
        new_par0 = t - r;
      }
      std::rotate(work.begin(), work.begin() + r, work.end());
      std::rotate(ana.v.begin(), ana.v.begin() + r, ana.v.end());
      if (new_par0 > 0.0 && new_par0 < 1.0) {
        // The first piece (once rotated) cut in two: its part after the new
        // start begins the chain, its part before it ends the chain.
        const CvOffPiece first = work[0];
        const double x = local_par(first, new_par0);
        OwnedCurve l, rr, la, ra;
        if (!off::alloc_like(first.cv, &l, status.ptr()) ||
            !off::alloc_like(first.cv, &rr, status.ptr()))
          return;
        const TRVboolean planar = 0;
        if (!BScvsplit(status.ptr(), first.cv, &x, l.cv, rr.cv, &planar)) return;
        if (!off::alloc_like(ana.v[0], &la, status.ptr()) ||
            !off::alloc_like(ana.v[0], &ra, status.ptr()))
          return;
        if (!BScvsplit(status.ptr(), ana.v[0], &new_par0, la.cv, ra.cv, &planar)) return;
        if (!BSnorkts(status.ptr(), &la.cv->order, &la.cv->num_poles, la.cv->knots) ||
            !BSnorkts(status.ptr(), &ra.cv->order, &ra.cv->num_poles, ra.cv->knots))
          return;
        work[0] = {rr.cv, first.origin, x, first.hi};
        work.push_back({l.cv, first.origin, first.lo, x});
        halves.push(&rr);
        halves.push(&l);
        BSrc own = 0;
        BSfreecv(&own, ana.v[0]);
        ana.v[0] = ra.take();
        ana.push(&la);
        cut = true;
      }
      merged.reset();
      sh = off::SelfHits();
      sh_ready = false;
      if (!merge_pieces(ana.v, &merged, status.ptr())) return;
      TRVboolean dfirst = 0, dlast = 0;
      BStstcvdegn(ana.v.front(), &dfirst, status.ptr());
      if (status.failed()) return;
      BStstcvdegn(ana.v.back(), &dlast, status.ptr());
      if (status.failed()) return;
      if (dfirst || dlast) {
        double a[3], b[3];
        start_point(merged.cv, a);
        end_point(merged.cv, b);
        const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        if (dx * dx + dy * dy + dz * dz < BSparameters[BSTOLSQDIST]) merged.cv->phy_closed = 1;
      }
    }
  }

  // Loops of the working chain.
  if (!sh_ready && !off::self_intersect(merged.cv, &sh, status.ptr())) return;
  if (sh.n_int + sh.nover == 0) {
    deliver(&back, piece_table);
    return;
  }
  if (sh.n_int > 0) {
    const double a = sh.a[0], b = sh.b[0];
    if ((merged.cv->phy_closed && a == 0.0 && b != 1.0) || (a != 0.0 && b == 1.0)) {
      sh.a.erase(sh.a.begin());
      sh.b.erase(sh.b.begin());
      --sh.n_int;
    }
  }
  const int M = static_cast<int>(work.size());
  for (TRVlong i = 0; i < merged.cv->num_knots; ++i) merged.cv->knots[i] *= M;
  for (auto *v : {&sh.a, &sh.b, &sh.c, &sh.d, &sh.e, &sh.f})
    for (double &x : *v) x *= M;
  CvOffLoopSets ls;
  BSpreploop(status.ptr(), merged.cv, &sh.n_int, sh.a.data(), sh.b.data(), &sh.nover,
             sh.c.data(), sh.d.data(), sh.e.data(), sh.f.data(), &ls.num_sets, &ls.set_pars,
             &ls.num_loops, &ls.nloop_pars, &ls.loop_pars);
  if (status.failed()) return;

  // Whether the chain's stretches [r0, r1], [r2, r3], ... hold offset at
  // the distance: two neighbouring samples inside a stretch that keep it
  // (a crossing's own point and the samples of a branch just past it, within
  // the slack at a crossing at a tiny angle, are not enough). Only curves
  // offset by a constant distance keep one.
  auto holds_offset = [&](const std::vector<double> &r, bool *yes) {
    *yes = false;
    if (!constant_codes) return true;
    if (!make_ring_judge()) return false;
    for (size_t j = 0; j + 1 < r.size() && !*yes; j += 2) {
      const int n = static_cast<int>(std::clamp(std::ceil((r[j + 1] - r[j]) * kRingChecks), 2.0, 8.0 * kRingChecks));
      bool before = false;
      for (int q = 1; q < n && !*yes; ++q) {
        int p = 0;
        double f = 0.0;
        locate(work, r[j] + (r[j + 1] - r[j]) * q / n, false, &p, &f);
        double pt[3];
        if (!off::eval0(ana.v[p], off::lo_knot(ana.v[p]) + f * (off::hi_knot(ana.v[p]) - off::lo_knot(ana.v[p])), pt,
                        status.ptr()))
          return false;
        pt[2] = 0.0;
        const int entry = piece_table[work[p].origin];
        const double own = entry >= 0 && entry < num_cvs ? use_dist[entry] : HUGE_VAL;
        bool at = false;
        if (!ring_judge->at_distance(pt, own, &at, status.ptr())) return false;
        *yes = at && before;
        before = at;
      }
    }
    return true;
  };

  // Every stretch cut out is handed back: as the loops found nested in it
  // (with the run round them where it holds offset at the distance), or,
  // when none is, as the stretch itself (one crossing or overlap closes
  // it), so that no removed part of the offset goes missing. When those
  // loops do not fit the caller's arrays (a tight tolerance can leave a
  // cluster of tiny loops about a cusp of the raw offset), every stretch cut
  // out is handed back whole instead, the loops in it included: a curve for
  // each piece it runs over, or where those do not fit either, one curve
  // for each stretch.
  std::vector<int> nloop;
  std::vector<double> lpars;
  if (!removed_loops(ls, holds_offset, &nloop, &lpars)) return;

  CvOffLoops cutter(work, cap);
  if (rm_loop == 1 && !nloop.empty()) {
    CvOffCurves lc;
    std::vector<int> lt, counts;
    // Builds the loops to hand back; false with rc 0 when they do not fit.
    auto try_loops = [&](bool joined) {
      lc.clear();
      lt.clear();
      counts.clear();
      if (static_cast<int>(nloop.size()) > cap) return false;
      if (cutter.build_loops(static_cast<int>(nloop.size()), nloop.data(), lpars.data(), joined, &lc,
                             &lt, &counts, status.ptr()))
        return true;
      if (status.code() == BSINARG) status.code() = 0;
      return false;
    };
    if (!try_loops(false)) {
      if (status.failed()) return;
      whole_stretches(ls, &nloop, &lpars);
      if (!try_loops(false) && !status.failed() && !try_loops(true) && !status.failed())
        status.fail(BSINARG);
      if (status.failed()) return;
    }
    for (size_t i = 0; i < lc.v.size(); ++i) {
      loops[i] = lc.v[i];
      loop_table[i] = piece_table[lt[i]];
      lc.v[i] = nullptr;
    }
    loop_curves = static_cast<int>(lc.v.size());
    for (size_t i = 0; i < counts.size(); ++i) numcvs_lp[i] = counts[i];
    lc.v.clear();
  }
  *num_loops = static_cast<int>(nloop.size());
  if (ls.num_sets < 1) {
    deliver(&back, piece_table);
    return;
  }
  std::vector<int> origin_table;
  if (!cutter.assemble(ls, static_cast<double>(M), cut, &out, &origin_table, status.ptr()))
    return;
  for (int &t : origin_table) t = piece_table[t];
  deliver(&out, origin_table, &back, &piece_table);
  if (status.code() == BSNOSOLUTION) {
    // Nothing of the chain left by loop removal keeps the distance: the
    // loop sets were cut at the wrong crossings (the stretches at the
    // distance lay in what they cut out), as the single-curve offset finds
    // too. The offset is made from the raw chain, loops still in it, by
    // the near trim alone; the loops handed back so far are dropped.
    drop_loops();
    status.code() = 0;
    deliver(&back, piece_table);
  }
}
