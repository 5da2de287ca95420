// The constant-distance offset of a curve: its plane and side found (or
// given), the curve taken into a local frame whose xy-plane is the offset
// plane, offset there and brought back; a closed offset that starts inside a
// loop restarted, and on request the loops cut out.
#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <vector>

#include "splinekit/internal/offset.h"
#include "splinekit/internal/roots.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

// Whether a closed offset starts inside one of its loops.
bool needs_restart(TRVbsp_curve *work, TRVbsp_curve *off, bool *shuffle, BSrc *rc) {
  *shuffle = false;
  double pc[3], tc[3], po[3], to[3];
  if (!end_eval1(work, false, pc, tc, rc) || !end_eval1(off, false, po, to, rc))
    return false;
  if (!BSnorvec(rc, tc) || !BSnorvec(rc, to)) return false;
  if (dot3(tc, to) < 0.0) {
    *shuffle = true;
    return true;
  }
  ext::LocalCurve<2, 4> con_line;
  int type = 0;
  if (!BSlngen(rc, pc, po, &con_line.cv, &type)) return false;
  Hits h;
  if (!intersect(&con_line.cv, off, false, &h, rc)) return false;
  const double dist_tol = BSparameters[BSTOLDIST];
  const int n = h.n_int;
  if (n == 2 || n == 3) {
    const int i = n == 2 ? 0 : 1;
    const bool near = dist3(&h.pts[3 * i], &h.pts[3 * (i + 1)]) <= dist_tol;
    if (near) {
      *shuffle = n == 3;
    } else {
      *shuffle = !(h.par1[i] == lo_knot(off) && h.par1[i + 1] == hi_knot(off));
    }
  }
  return true;
}

// Where the closed offset off is restarted so that no loop runs over its
// seam, as the seam test asks: on its outer run (a restart point lies there
// when the offset's point is no nearer the curve than the distance ad, less
// the slack, as judge measures it in the plane of the local frame, where
// off_xy is the offset; the judge is made when that mark is positive). Its
// start when the offset has no self-intersection. sh receives the
// self-intersections the choice is made from.
bool seam_restart_par(TRVbsp_curve *off, BaseDistance &judge, TRVbsp_curve *off_xy, double ad,
                      SelfHits *sh_out, double *par, BSrc *rc) {
  *par = lo_knot(off);
  SelfHits &sh = *sh_out;
  if (!self_intersect(off, &sh, rc)) return false;
  if (sh.n_int < 1) return true;
  const double near = ad - distance_slack();
  auto outer_run = [&](double t, bool *yes) {
    double p[3];
    if (!eval0(off_xy, t, p, rc)) return false;
    return judge.at_least(p, near, yes, rc);
  };
  return outer_restart(off, sh, [](double t) { return t; }, outer_run, par, rc);
}

// off (in the caller's frame) taken into the base curve's local frame by
// tmat, where the judge measures.
bool to_local(TRVbsp_curve *off, double tmat[3][3], OwnedCurve *local, BSrc *rc) {
  const double origin[3] = {0, 0, 0}, scale = 1.0;
  return alloc_like(off, local, rc) && BScvoton(rc, origin, tmat, &scale, off, local->cv);
}

// Whether off (in the caller's frame, taken into the base curve's local
// frame by tmat) reaches the distance ad from the base curve the judge
// holds only in a speck: more than half of its uniform samples lie nearer
// the base than ad by more than `far` times the slack, and those at the
// distance (less the slack) lie within that many slacks of each other.
bool speck_at_distance(TRVbsp_curve *off, double tmat[3][3], BaseDistance &judge, double ad,
                       bool *speck, BSrc *rc) {
  *speck = false;
  OwnedCurve local;
  if (!to_local(off, tmat, &local, rc)) return false;
  const int n = 512;
  const double far = 10.0, slack = distance_slack();
  const double lo = lo_knot(local.cv), hi = hi_knot(local.cv);
  int near = 0;
  // The samples beyond the near band; once half of them are, the speck is
  // ruled out whatever the rest show, and whether they lie at the distance
  // is asked only where it is not.
  std::vector<double> beyond;
  for (int i = 0; i < n && 2 * (i - near) < n; ++i) {
    double p[3];
    bool beyond_near = false;
    if (!eval0(local.cv, lo + (hi - lo) * (i + 0.5) / n, p, rc) ||
        !judge.at_least(p, ad - far * slack, &beyond_near, rc))
      return false;
    if (!beyond_near) {
      ++near;
      continue;
    }
    beyond.insert(beyond.end(), {p[0], p[1], p[2]});
  }
  if (!(2 * near > n)) return true;
  double box[4] = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
  for (size_t i = 0; i < beyond.size(); i += 3) {
    const double *p = &beyond[i];
    bool at = false;
    if (!judge.at_least(p, ad - slack, &at, rc)) return false;
    if (!at) continue;
    box[0] = std::min(box[0], p[0]);
    box[1] = std::max(box[1], p[0]);
    box[2] = std::min(box[2], p[1]);
    box[3] = std::max(box[3], p[1]);
  }
  const bool small = !(box[1] >= box[0]) || std::hypot(box[1] - box[0], box[3] - box[2]) < far * slack;
  *speck = 2 * near > n && small;
  return true;
}

// Curves owned for the length of a call: the loops loop removal cut out,
// kept aside.
struct HeldLoops {
  int n = 0;
  TRVbsp_curve **cvs = nullptr;
  HeldLoops() = default;
  HeldLoops(const HeldLoops &) = delete;
  HeldLoops &operator=(const HeldLoops &) = delete;
  ~HeldLoops() {
    BSrc own = 0;
    for (int i = 0; i < n; ++i)
      if (cvs[i]) BSfreecv(&own, cvs[i]);
    if (cvs) BSdbgfree(cvs);
  }
  // The curves given over to another owner.
  void release(const std::vector<TRVbsp_curve *> &given) {
    for (int i = 0; i < n; ++i)
      if (std::find(given.begin(), given.end(), cvs[i]) != given.end()) cvs[i] = nullptr;
  }
};

// Whether the closed loop cv (in the caller's frame, taken into the base
// curve's local frame by tmat) lies wholly at the distance ad from the base
// curve the judge holds (on the side it keeps): every one of 16 samples a
// span at least ad less the slack from it, and the loop longer than ten
// slacks.
bool loop_at_distance(TRVbsp_curve *cv, double tmat[3][3], BaseDistance &judge, double ad, bool *at, BSrc *rc) {
  *at = false;
  OwnedCurve local;
  if (!to_local(cv, tmat, &local, rc)) return false;
  constexpr int kPerSpan = 16;
  const double slack = distance_slack();
  const TRVbsp_curve *c = local.cv;
  double length = 0.0, prev[3] = {0.0, 0.0, 0.0};
  bool first = true;
  for (TRVlong k = c->order - 1; k < c->num_poles; ++k) {
    const double a = c->knots[k], b = c->knots[k + 1];
    if (!(b > a)) continue;
    for (int i = first ? 0 : 1; i <= kPerSpan; ++i) {
      double p[3];
      bool yes = false;
      if (!eval0(c, a + (b - a) * i / kPerSpan, p, rc) || !judge.at_least(p, ad - slack, &yes, rc)) return false;
      if (!yes) return true;
      if (!first || i > 0) length += std::hypot(p[0] - prev[0], p[1] - prev[1]);
      copy3(p, prev);
    }
    first = false;
  }
  *at = length > 10.0 * slack;
  return true;
}

// The island of the offset a loop cut out whole may hold when it does not
// lie at the distance itself. Loop removal pairs the crossings nested in an
// outermost one two at a time, each loop running from one crossing to the
// next and back: an island bounded by three crossings (past a narrow neck,
// the arc round the far end, a swallowtail beyond each of its ends, and the
// two sides' offsets crossing before it) comes out of the loop from its
// first crossing with the swallowtail past its third crossing still in it.
// Where `loop` crosses itself, its own loops are cut out, and what remains,
// closed, is *island where it lies wholly at the distance (see
// loop_at_distance); *island stays empty otherwise.
bool island_in_loop(TRVbsp_curve *loop, double tmat[3][3], BaseDistance &judge, double ad, OwnedCurve *island,
                    BSrc *rc) {
  island->reset();
  int n = 0;
  TRVbsp_curve **cut = nullptr, *clean = nullptr;
  BSrc own = 0;
  SelfHits used;
  remove_loops(loop, 2, &n, &cut, &clean, nullptr, &own, &used);
  for (int i = 0; i < n; ++i) {
    BSrc f = 0;
    BSfreecv(&f, cut[i]);
  }
  if (cut) BSdbgfree(cut);
  OwnedCurve body;
  body.cv = clean;
  if (own == BSNOMEMORY || own == BSNOSTKMEMORY) {
    *rc = own;
    return false;
  }
  if (own != 0 || !body.cv || used.n_int + used.nover == 0) return true;
  double p0[3], p1[3];
  cart_pole(body.cv, 0, p0);
  cart_pole(body.cv, body.cv->num_poles - 1, p1);
  if (dist3(p0, p1) > distance_slack()) return true;
  body.cv->phy_closed = 1;
  bool at = false;
  if (!loop_at_distance(body.cv, tmat, judge, ad, &at, rc)) return false;
  if (at) std::swap(island->cv, body.cv);
  return true;
}

// Poles of a part that no parameter of its range reaches but an end (a part
// cut at a knot run longer than the order, where the offset jumps over a
// corner piece of no parameter length) dropped, with their knots, so that
// the part starts and ends at the points it was judged by.
void drop_unreached_end_poles(TRVbsp_curve *cv) {
  const int k = cv->order;
  const TRVlong n = cv->num_poles, nk = n + k;
  double *U = cv->knots;
  TRVlong m = 1, e = 1;
  while (m < nk && U[m] == U[0]) ++m;
  while (e < nk && U[nk - 1 - e] == U[nk - 1]) ++e;
  TRVlong lead = std::max<TRVlong>(0, m - k), trail = std::max<TRVlong>(0, e - k);
  if (n - lead - trail < k) return;
  if (lead == 0 && trail == 0) return;
  const TRVlong keep = n - lead - trail;
  std::memmove(cv->poles, cv->poles + 3 * lead, sizeof(double) * 3 * keep);
  if (cv->rational) std::memmove(cv->weights, cv->weights + lead, sizeof(double) * keep);
  std::memmove(U, U + lead, sizeof(double) * (keep + k));
  cv->num_poles = keep;
  cv->num_knots = keep + k;
}

// Where two pieces left by the near cut cross each other, the stretch
// between them was a loop whose crossing loop removal missed (it joined the
// offset over a corner piece between two other crossings instead): the
// crossing of `a` with `b` (ranges on an offset whose copy in the local
// frame, heights 0, is flat) that keeps the most of both, its parameters in
// *r (on a) and *s (on b). *found false when they do not cross.
bool pieces_cross(TRVbsp_curve *flat, const KeptStretch &a, const KeptStretch &b, bool *found,
                  double *r, double *s, BSrc *rc) {
  *found = false;
  double kt = 0.0;
  if (!knot_tol(flat, &kt, rc)) return false;
  // A range the split cannot take holds no crossing to join at.
  if (!(a.t1 - a.t0 > kt && b.t1 - b.t0 > kt)) return true;
  OwnedCurve pa, pb;
  if (!part_of(flat, a.t0, a.t1, &pa, rc) || !part_of(flat, b.t0, b.t1, &pb, rc)) return false;
  Hits h;
  if (!intersect(pa.cv, pb.cv, true, &h, rc)) return false;
  double best = -HUGE_VAL;
  // A crossing at the start of a or the end of b keeps nothing of it: no
  // join there.
  auto consider = [&](double x, double y) {
    if (!(x > a.t0 + kt && y < b.t1 - kt)) return;
    const double keep = (x - a.t0) + (b.t1 - y);
    if (keep > best) {
      best = keep;
      *r = x;
      *s = y;
      *found = true;
    }
  };
  for (int i = 0; i < h.n_int; ++i) consider(h.par0[i], h.par1[i]);
  for (int i = 0; i < h.nover; ++i) consider(h.over0[2 * i + 1], h.over1[2 * i + 1]);
  return true;
}

// The crossings of sh (self-intersections of off, in the caller's frame)
// that lie at the distance from the curve, as the judge tells in the local
// frame tmat takes off into: only there can the offset switch from one of
// its stretches at the distance to another. A crossing nearer the curve
// lies inside its distance band, between stretches that are cut out
// anyway. Overlaps are kept as they are.
bool crossings_at_distance(TRVbsp_curve *off, double tmat[3][3], BaseDistance &judge, double ad,
                           SelfHits *sh, BSrc *rc) {
  OwnedCurve local;
  if (!to_local(off, tmat, &local, rc)) return false;
  std::vector<double> a, b;
  for (int i = 0; i < sh->n_int; ++i) {
    double p[3];
    bool yes = false;
    if (!eval0(local.cv, sh->a[i], p, rc) || !judge.at_least(p, ad - distance_slack(), &yes, rc)) return false;
    if (!yes) continue;
    a.push_back(sh->a[i]);
    b.push_back(sh->b[i]);
  }
  sh->a.swap(a);
  sh->b.swap(b);
  sh->n_int = static_cast<int>(sh->a.size());
  return true;
}

// Whether a loop set of the self-intersections sh of off (the ranges loop
// removal cut out) starts or ends at a crossing nearer the curve than the
// distance: the removal then took crossings inside the distance band, where
// the offset switches to no other stretch at the distance, for loops, and
// what it cut may hold stretches at the distance.
bool set_inside_band(TRVbsp_curve *off, const SelfHits &sh, double tmat[3][3], BaseDistance &judge, double ad,
                     bool *inside, BSrc *rc) {
  *inside = false;
  std::vector<LoopPair> pairs;
  std::vector<LoopOver> overs;
  if (!loop_crossings(off, sh.n_int, sh.a.data(), sh.b.data(), sh.nover, sh.c.data(), sh.d.data(), sh.e.data(),
                      sh.f.data(), &pairs, &overs, rc))
    return false;
  if (pairs.empty()) return true;
  OwnedCurve local;
  if (!to_local(off, tmat, &local, rc)) return false;
  for (const auto &r : loop_sets(pairs, overs)) {
    for (const double t : {r.first, r.second}) {
      double p[3];
      bool yes = false;
      if (!eval0(local.cv, t, p, rc) || !judge.at_least(p, ad - distance_slack(), &yes, rc)) return false;
      if (!yes) {
        *inside = true;
        return true;
      }
    }
  }
  return true;
}

// The stretches of the offset *body nearer the curve than the distance ad
// cut off (see stretches_at_distance); neighbouring pieces that cross each
// other are cut at their crossing and joined. On a closed offset the pieces
// follow each other round the seam: a piece that runs over the seam is one
// piece, and the last piece's end may cross the first one's start. Where
// every piece is joined to the next round the curve, *body is the closed
// curve they make, with the parameter range it had; a near stretch between
// closed-offset pieces that do not cross is kept where it is a corner conic
// rounding its corner (see CornerConics, which holds the conics the offset
// was made with). Otherwise the longest piece that remains becomes *body;
// the others, open curves in the order they come along the offset, follow
// the loops in the loop array. *none (with BSNOSOLUTION) where nothing
// remains.
// Samples on each span a near stretch between closed-offset pieces is
// judged by.
constexpr int kBridgeSamples = 16;

bool keep_at_distance(OwnedCurve *body, double tmat[3][3], BaseDistance &judge, double ad,
                      const CornerConics &conics, int *num_loops, TRVbsp_curve ***loops, bool *none,
                      BSrc *rc, bool keep_reaching = false, double *at_length = nullptr) {
  *none = false;
  std::vector<KeptStretch> kept;
  bool cut = false;
  // The length of what is kept at the distance, for a caller that weighs
  // two ways of cutting the loops.
  auto measure = [&] {
    if (!at_length) return;
    *at_length = 0.0;
    for (const KeptStretch &k : kept) *at_length += k.length;
  };
  if (!stretches_at_distance(body->cv, tmat, judge, ad, &kept, &cut, rc, keep_reaching)) return false;
  measure();
  if (!cut) return true;
  if (kept.empty()) {
    *none = true;
    *rc = BSNOSOLUTION;
    return false;
  }
  TRVbsp_curve *cv = body->cv;
  const bool closed = cv->phy_closed != 0;
  const double range_lo = lo_knot(cv), range_hi = hi_knot(cv);
  OwnedCurve restarted;
  if (closed) {
    // A closed offset is restarted in the middle of its longest stretch at
    // the distance, so that its seam lies where nothing is cut: a seam at a
    // corner piece of almost no parameter length, or inside a near stretch,
    // would leave ranges the split cannot take.
    size_t longest = 0;
    for (size_t i = 1; i < kept.size(); ++i)
      if (kept[i].length > kept[longest].length) longest = i;
    double t = 0.5 * (kept[longest].t0 + kept[longest].t1);
    if (kept.size() >= 2 && !kept.front().cut_before && !kept.back().cut_after &&
        (longest == 0 || longest + 1 == kept.size())) {
      // The stretch over the seam: its middle, wherever it falls.
      const double a = kept.back().t0, b = kept.front().t1, len = (range_hi - a) + (b - range_lo);
      t = a + 0.5 * len;
      if (t >= range_hi) t -= range_hi - range_lo;
    }
    if (!restarted.alloc(cv->order, 2 * cv->num_poles - 1, cv->rational, rc)) return false;
    const TRVshort dir = 1;
    if (!BSclcvshffl(rc, cv, &t, &dir, restarted.cv)) return false;
    restarted.cv->phy_closed = 1;
    cv = restarted.cv;
    if (!stretches_at_distance(cv, tmat, judge, ad, &kept, &cut, rc, keep_reaching)) return false;
    measure();
    if (!cut) return true;
    if (kept.empty()) {
      *none = true;
      *rc = BSNOSOLUTION;
      return false;
    }
  }
  OwnedCurve flat;
  const double origin[3] = {0, 0, 0}, scale = 1.0;
  if (!alloc_like(cv, &flat, rc) || !BScvoton(rc, origin, tmat, &scale, cv, flat.cv)) return false;
  zero_heights(flat.cv);
  // Each stretch at the distance: the ranges of cv it runs over (two for
  // one that runs over the seam of a closed offset), its length and
  // whether a near stretch was cut off before and after it.
  struct Stretch {
    std::vector<std::pair<double, double>> ranges;
    double length;
    bool cut_before, cut_after;
  };
  std::vector<Stretch> st;
  for (const KeptStretch &k : kept) st.push_back({{{k.t0, k.t1}}, k.length, k.cut_before, k.cut_after});
  if (closed && st.size() >= 2 && !st.front().cut_before && !st.back().cut_after) {
    Stretch &last = st.back();
    last.ranges.push_back(st.front().ranges.front());
    last.length += st.front().length;
    last.cut_after = st.front().cut_after;
    st.erase(st.begin());
  }
  const size_t m = st.size();
  // Boundary i lies between stretch i and the next (round the seam on a
  // closed offset): whether they cross, at r on the one and s on the next.
  const size_t nb = closed ? m : m - 1;
  std::vector<char> joined(nb, 0);
  std::vector<double> r(nb, 0.0), s(nb, 0.0);
  for (size_t i = 0; i < nb; ++i) {
    const Stretch &x = st[i], &y = st[(i + 1) % m];
    KeptStretch a{x.ranges.back().first, x.ranges.back().second, 0.0, false, false};
    KeptStretch b{y.ranges.front().first, y.ranges.front().second, 0.0, false, false};
    if (&x == &y && x.ranges.size() == 1) {
      // One stretch whose end may cross its own start: its second half
      // against its first.
      const double mid = 0.5 * (a.t0 + a.t1);
      a.t0 = mid;
      b.t1 = mid;
    }
    bool found = false;
    if (!pieces_cross(flat.cv, a, b, &found, &r[i], &s[i], rc)) return false;
    joined[i] = found;
  }
  // On a closed offset, a near stretch between stretches that do not cross
  // is kept where all of it lies on a conic the corner treatment made and
  // is nearer the curve only as that conic is nearer its corner point: at a
  // corner whose offsets have turned back, the conic (tangent to them, not
  // an arc of radius |d|) may dip a little inside the distance between its
  // crossings with the offsets on either side, and cutting it would open a
  // closed offset there. Any other near stretch is cut.
  std::vector<char> bridged(nb, 0);
  if (closed) {
    const double lo = lo_knot(cv), hi = hi_knot(cv), slack = distance_slack();
    // A point of the offset lies on the conic it was joined from within
    // what splitting and joining leave of rounding.
    double size = 0.0;
    for (TRVlong k = 0; k < flat.cv->num_poles; ++k) {
      double q[3];
      cart_pole(flat.cv, k, q);
      size = std::max({size, std::fabs(q[0]), std::fabs(q[1])});
    }
    const double on_tol = 1e-9 * (size + ad);
    for (size_t i = 0; i < nb; ++i) {
      if (joined[i]) continue;
      const double e = st[i].ranges.back().second, b = st[(i + 1) % m].ranges.front().first;
      // Samples on every span the near stretch runs over (corner pieces of
      // almost no parameter length included).
      std::vector<std::pair<double, double>> near_ranges;
      if (b >= e) {
        near_ranges.emplace_back(e, b);
      } else {
        near_ranges.emplace_back(e, hi);
        near_ranges.emplace_back(lo, b);
      }
      bool deep = false;
      for (const auto &nr : near_ranges)
        for (TRVlong k = cv->order - 1; k < cv->num_poles && !deep; ++k) {
          const double a0 = std::max(nr.first, cv->knots[k]), a1 = std::min(nr.second, cv->knots[k + 1]);
          if (!(a1 >= a0) || !(cv->knots[k + 1] > cv->knots[k])) continue;
          for (int q = 0; q <= kBridgeSamples && !deep; ++q) {
            double p[3];
            bool yes = false;
            if (!eval0(flat.cv, a0 + (a1 - a0) * q / kBridgeSamples, p, rc) ||
                !judge.at_least(p, ad - slack, &yes, rc))
              return false;
            if (!yes && !conics.rounds_corner(p, on_tol, judge, slack, &yes, rc)) return false;
            deep = !yes;
          }
        }
      if (deep) continue;
      bridged[i] = joined[i] = 1;
      r[i] = e;
      s[i] = b;
    }
  }
  // A stretch of one range that its crossings would leave empty is joined
  // on neither side.
  for (size_t i = 0; i < m; ++i) {
    if (st[i].ranges.size() != 1) continue;
    const size_t before = i > 0 ? i - 1 : m - 1;
    const bool has_before = (closed || i > 0) && joined[before];
    const bool has_after = i < nb && joined[i];
    const double t0 = has_before ? s[before] : st[i].ranges.front().first;
    const double t1 = has_after ? r[i] : st[i].ranges.back().second;
    if (!(t1 > t0)) {
      if (has_before) joined[before] = 0;
      if (has_after) joined[i] = 0;
    }
  }
  for (size_t i = 0; i < nb; ++i) {
    if (!joined[i]) continue;
    st[i].ranges.back().second = r[i];
    st[(i + 1) % m].ranges.front().first = s[i];
  }
  // The pieces: runs of joined stretches, from a stretch after a boundary
  // that is not joined (from the first on an open offset).
  struct Piece {
    std::vector<std::pair<double, double>> ranges;
    double length;
    bool cut_before, cut_after;
  };
  std::vector<Piece> pieces;
  bool ring = closed;
  for (size_t i = 0; i < nb; ++i) ring = ring && joined[i];
  // A ring starts after a crossing (where all are near stretches kept, the
  // offset stays as it is), a run of pieces after a boundary not joined.
  size_t first = 0;
  if (ring) {
    while (first < nb && bridged[first]) ++first;
    if (first == nb) return true;
    first = (first + 1) % m;
  } else if (closed) {
    while (joined[first]) ++first;
    first = (first + 1) % m;
  }
  for (size_t q = 0; q < m; ++q) {
    const size_t i = (first + q) % m;
    const size_t before = i > 0 ? i - 1 : m - 1;
    const bool after_join = q > 0 && joined[before];
    if (!after_join) pieces.push_back({{}, 0.0, st[i].cut_before && !ring, false});
    Piece &p = pieces.back();
    auto from = st[i].ranges.begin();
    if (after_join && bridged[before]) {
      // The near stretch kept between them: the range before runs on into
      // this stretch's first range (over the seam where it runs over it),
      // so that no cut falls inside it.
      const double e = p.ranges.back().second, b = from->first;
      if (b >= e) {
        p.ranges.back().second = from->second;
      } else {
        p.ranges.back().second = hi_knot(cv);
        p.ranges.emplace_back(lo_knot(cv), from->second);
      }
      ++from;
    }
    p.ranges.insert(p.ranges.end(), from, st[i].ranges.end());
    p.length += st[i].length;
    p.cut_after = st[i].cut_after && !(i < nb && joined[i]);
  }
  size_t longest = 0;
  for (size_t i = 1; i < pieces.size(); ++i)
    if (pieces[i].length > pieces[longest].length) longest = i;
  // A cut within the knot tolerance of knots is taken to the far side of
  // them from the near stretch: the split takes such a cut to a knot, and
  // the knots may bound a corner piece of almost no parameter length.
  double kt = 0.0;
  if (!knot_tol(cv, &kt, rc)) return false;
  auto past_knots = [&](double t, bool start) {
    double at = t;
    for (TRVlong j = 0; j < cv->num_knots; ++j)
      if (std::fabs(cv->knots[j] - t) <= kt) at = start ? std::max(at, cv->knots[j]) : std::min(at, cv->knots[j]);
    return at;
  };
  std::vector<OwnedCurve> made(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    OwnedCurve &out = made[i];
    for (size_t q = 0; q < pieces[i].ranges.size(); ++q) {
      auto range = pieces[i].ranges[q];
      // A cut end that taking it past the knots would move farther than the
      // slack (a corner piece of almost no parameter length that runs on at
      // the distance to the crossing near which the cut falls, as a rounded
      // corner at the curve's seam does) stays where it is, cut exactly.
      bool kept_cut = false;
      auto settle = [&](double t, bool start, double *at) {
        *at = past_knots(t, start);
        if (*at == t) return true;
        double a[3], b[3];
        if (!eval0(cv, t, a, rc) || !eval0(cv, *at, b, rc)) return false;
        if (dist3(a, b) > distance_slack()) {
          *at = t;
          kept_cut = true;
        }
        return true;
      };
      if (q == 0 && pieces[i].cut_before && !settle(range.first, true, &range.first)) return false;
      if (q + 1 == pieces[i].ranges.size() && pieces[i].cut_after && !settle(range.second, false, &range.second))
        return false;
      // A range shorter than the knot tolerance about a knot (a bit of a
      // corner piece of almost no parameter length) has both its cuts taken
      // to that knot and would hold nothing: it is cut exactly at its own
      // parameters instead.
      const bool empty = !(range.second > range.first) && pieces[i].ranges[q].second > pieces[i].ranges[q].first;
      if (empty) range = pieces[i].ranges[q];
      const bool tiny = empty || kept_cut;
      OwnedCurve part;
      if (tiny ? !exact_part(cv, range.first, range.second, &part, rc)
               : !part_of(cv, range.first, range.second, &part, rc))
        return false;
      // An end (a crossing, or a cut end at the distance) that the split
      // took to another knot of a corner piece, far from its own point, is
      // cut again exactly there: moved onto the crossing, the end pole would
      // bend the corner piece out beyond the distance, and a cut end taken
      // along it would keep a stretch nearer than the distance.
      // A cut end taken to a knot just past it, into the near stretch, is
      // cut again exactly too.
      bool off_end = false;
      for (const bool at_start : {true, false}) {
        if (tiny) break;
        const double t = at_start ? range.first : range.second;
        if (t == lo_knot(cv) || t == hi_knot(cv)) continue;
        double want[3], got[3];
        if (!eval0(cv, t, want, rc)) return false;
        cart_pole(part.cv, at_start ? 0 : part.cv->num_poles - 1, got);
        off_end = off_end || dist3(want, got) > distance_slack();
        const bool cut_end = at_start ? q == 0 && pieces[i].cut_before
                                      : q + 1 == pieces[i].ranges.size() && pieces[i].cut_after;
        const double taken = at_start ? lo_knot(part.cv) : hi_knot(part.cv);
        if (off_end || !cut_end || taken == t) continue;
        double p[3];
        bool at = false;
        if (!eval0(flat.cv, taken, p, rc) || !judge.at_least(p, ad - distance_slack(), &at, rc)) return false;
        off_end = !at;
      }
      if (off_end && !exact_part(cv, range.first, range.second, &part, rc)) return false;
      part.cv->phy_closed = 0;
      drop_unreached_end_poles(part.cv);
      if (!out.cv) {
        adopt(&out, &part);
        continue;
      }
      // The next range starts at the crossing where the one before ends
      // (or, over the seam, at the point where the offset closes).
      double e[3];
      cart_pole(out.cv, out.cv->num_poles - 1, e);
      set_pole(part.cv, 0, e);
      OwnedCurve joined_cv;
      if (!join(out.cv, part.cv, false, &joined_cv, rc)) return false;
      adopt(&out, &joined_cv);
    }
    out.cv->phy_closed = 0;
    if (ring) {
      // The end comes back to the crossing the start lies at.
      double e[3];
      cart_pole(out.cv, 0, e);
      set_pole(out.cv, out.cv->num_poles - 1, e);
      out.cv->phy_closed = 1;
      BScvsetclsd(out.cv, rc);
      if (*rc != 0) return false;
      BSofrparcv(out.cv, range_lo, range_hi, rc);
      if (*rc != 0) return false;
    }
    if (out.cv->num_poles == 2) {
      out.cv->planar = 0;
    } else if (!curves::planar_flag(out.cv, &out.cv->planar, rc)) {
      return false;
    }
  }
  std::vector<TRVbsp_curve *> others;
  for (size_t i = 0; i < made.size(); ++i)
    if (i != longest) others.push_back(made[i].cv);
  if (!add_to_array(num_loops, loops, others.data(), static_cast<int>(others.size()))) {
    *rc = BSNOMEMORY;
    return false;
  }
  for (size_t i = 0; i < made.size(); ++i)
    if (i != longest) made[i].take();
  std::swap(body->cv, made[longest].cv);
  return true;
}

// The length of cv along chords through samples of each span, added to
// *len; false when an evaluation fails.
bool add_chord_length(const TRVbsp_curve *cv, double *len, BSrc *rc) {
  constexpr int kPerSpan = 16;
  double prev[3] = {0.0, 0.0, 0.0};
  bool first = true;
  for (TRVlong k = cv->order - 1; k < cv->num_poles; ++k) {
    const double a = cv->knots[k], b = cv->knots[k + 1];
    if (!(b > a)) continue;
    for (int i = first ? 0 : 1; i <= kPerSpan; ++i) {
      double p[3];
      if (!eval0(cv, a + (b - a) * i / kPerSpan, p, rc)) return false;
      if (!first || i > 0) *len += dist3(prev, p);
      copy3(p, prev);
    }
    first = false;
  }
  return true;
}

// What trimming `from` of its near stretches keeps (short pieces that reach
// the distance kept too): the longest piece in *body, the others in *rest;
// *length is the length of all of them, 0 where nothing remains.
struct Trimmed {
  TRVbsp_curve *body = nullptr;
  std::vector<TRVbsp_curve *> rest;
  double length = 0.0;
  Trimmed() = default;
  Trimmed(const Trimmed &) = delete;
  Trimmed &operator=(const Trimmed &) = delete;
  ~Trimmed() { clear(); }
  void clear() {
    BSrc own = 0;
    if (body) BSfreecv(&own, body);
    for (TRVbsp_curve *r : rest) BSfreecv(&own, r);
    body = nullptr;
    rest.clear();
  }
  void swap(Trimmed &o) {
    std::swap(body, o.body);
    rest.swap(o.rest);
    std::swap(length, o.length);
  }
};

bool trim_candidate(TRVbsp_curve *from, double tmat[3][3], BaseDistance &judge, double ad,
                    const CornerConics &conics, Trimmed *out, BSrc *rc) {
  out->clear();
  out->length = 0.0;
  OwnedCurve body;
  if (!copy_new(from, &body, rc)) return false;
  body.cv->phy_closed = from->phy_closed;
  int n = 0;
  TRVbsp_curve **arr = nullptr;
  bool none = false;
  const bool ok = keep_at_distance(&body, tmat, judge, ad, conics, &n, &arr, &none, rc, true);
  out->rest.assign(arr, arr + n);
  if (arr) BSdbgfree(arr);
  if (!ok) {
    out->clear();
    if (!none) return false;
    *rc = 0;
    return true;
  }
  out->body = body.take();
  double len = 0.0;
  if (!add_chord_length(out->body, &len, rc)) return false;
  for (const TRVbsp_curve *r : out->rest)
    if (!add_chord_length(r, &len, rc)) return false;
  out->length = len;
  return true;
}

// The offset made from the raw offset `raw` (its loops still in it) where
// loop removal kept nothing at the distance: the loop sets were cut at the
// wrong crossings, and the offset's stretches at the distance lay in what
// they cut out (a swallowtail whose crossings lie beyond another stretch's
// crossing; a corner whose extended offsets run out through the far wall;
// an offset that comes back across its own start, whose loop is itself the
// offset). The raw offset and each of its outermost loops, closed at the
// crossing that bounds it, are trimmed of their near stretches, and what
// keeps the most at the distance is the offset: the longest piece in
// *body, the others added to the loop array. BSNOSOLUTION where nothing
// remains.
bool offset_from_raw(TRVbsp_curve *raw, double tmat[3][3], BaseDistance &judge, double ad,
                     const CornerConics &conics, OwnedCurve *body, int *num_loops, TRVbsp_curve ***loops,
                     BSrc *rc) {
  Trimmed best;
  if (!trim_candidate(raw, tmat, judge, ad, conics, &best, rc)) return false;
  std::vector<std::pair<double, double>> sets;
  {
    // The loops as loop removal takes them, at its tolerances.
    ScopedTable table;
    BSrc own = 0;
    SelfHits sh;
    std::vector<LoopPair> pairs;
    std::vector<LoopOver> overs;
    BSchgdeppar(BSparameters[BSTOLBASIS] / 10.0, &own);
    if (own == 0 && self_intersect(raw, &sh, &own) &&
        loop_crossings(raw, sh.n_int, sh.a.data(), sh.b.data(), sh.nover, sh.c.data(), sh.d.data(), sh.e.data(),
                       sh.f.data(), &pairs, &overs, &own))
      sets = loop_sets(pairs, overs);
    if (own == BSNOMEMORY || own == BSNOSTKMEMORY) {
      *rc = own;
      return false;
    }
  }
  const double slack = distance_slack();
  for (const auto &set : sets) {
    OwnedCurve loop;
    if (!part_of(raw, set.first, set.second, &loop, rc)) return false;
    double p0[3], p1[3];
    cart_pole(loop.cv, 0, p0);
    cart_pole(loop.cv, loop.cv->num_poles - 1, p1);
    if (dist3(p0, p1) > slack) continue;
    set_pole(loop.cv, loop.cv->num_poles - 1, p0);
    loop.cv->phy_closed = 1;
    Trimmed t;
    if (!trim_candidate(loop.cv, tmat, judge, ad, conics, &t, rc)) {
      if (*rc == BSNOMEMORY || *rc == BSNOSTKMEMORY) return false;
      *rc = 0;
      continue;
    }
    if (t.length > best.length) best.swap(t);
  }
  if (!best.body) {
    *rc = BSNOSOLUTION;
    return false;
  }
  if (!add_to_array(num_loops, loops, best.rest.data(), static_cast<int>(best.rest.size()))) {
    *rc = BSNOMEMORY;
    return false;
  }
  best.rest.clear();
  body->reset();
  std::swap(body->cv, best.body);
  return true;
}

// The stretches at the distance that lie inside a loop set that loop
// removal cut out of `raw` (by the self-intersections `used`):
// where the offsets of a sharp turn's legs cross each other inside the
// distance band before its tip, the loop they close holds the cap round the
// tip, which lies at the distance, and no other part of the offset does.
// Each such stretch that reaches the full distance and is longer than ten
// slacks is added to the pieces: to the loop array, or as *body when longer
// than it (*body then joins the array). A shorter one (longer than the
// slack) is added where it is cut out of the band at both ends and its
// middle lies at the distance, farther than the tolerance from every piece
// kept: round the inside of a hairpin's tip, between its legs' offsets a
// few tolerances apart, it is all of the offset there. A stretch that runs from one of the
// set's bounding crossings is taken only where no piece kept so far passes
// within ten slacks of that crossing: where one does, the crossing joins two
// stretches of the offset, and the stretch is the tail of one of them past
// it (a corner's piece past the crossing with the next); where none does,
// the offset came back across itself there at the distance, and what the
// set holds at the distance bounds a hole of the band. It is taken too
// where it lies at the full distance (within a quarter of the slack, and
// not beyond it by more than the slack, as a sharp corner's extended
// offsets are) at the middle or three quarters of its range from the
// crossing: the tail past a crossing at an angle sinks into the other
// stretch's band as it leaves the crossing and reaches the full distance
// only near it, while a stretch
// that crosses another at the distance at a tiny angle (the offsets of a
// hairpin's legs, as wide apart as twice the distance) runs on at it; such
// a stretch is taken only where its middle lies ten slacks apart from the
// pieces kept, not beside one of them. On a closed offset, the loops
// `whole` that are returned whole as parts of the offset hold their own
// stretches: a stretch whose middle lies within ten slacks of one of them
// is not taken again, and a closed *body stays the body (the stretches are
// added after it, as open pieces).
// How far apart, in slacks, the cut ends of two stretches added from cut
// loops may lie and still be cut back to their crossing (join_cut_ends): a
// corner of the offset whose stretches cross at an angle down to about a
// tenth of a degree.
constexpr double kCutEndsReach = 1000.0;

// The part of cv about one end (its last spans at_end, else its first)
// that holds every point within `radius` of that end, at least one span, on
// the range [0, 1]: *a and *b its range on cv. A long piece on a short range
// at a large parameter (a rounded corner) is resolved there as a curve of
// its own.
bool end_part(const TRVbsp_curve *cv, bool at_end, double radius, OwnedCurve *out, double *a, double *b,
              BSrc *rc) {
  const int k = cv->order, n = static_cast<int>(cv->num_poles);
  const double *U = cv->knots;
  double e[3];
  if (!eval0(cv, at_end ? U[n] : U[k - 1], e, rc)) return false;
  *a = U[k - 1];
  *b = U[n];
  if (at_end) {
    for (int j = n - 1; j >= k - 1; --j) {
      if (!(U[j + 1] > U[j])) continue;
      *a = U[j];
      double p[3];
      if (!eval0(cv, U[j], p, rc)) return false;
      if (dist3(p, e) > radius) break;
    }
  } else {
    for (int j = k - 1; j <= n - 1; ++j) {
      if (!(U[j + 1] > U[j])) continue;
      *b = U[j + 1];
      double p[3];
      if (!eval0(cv, U[j + 1], p, rc)) return false;
      if (dist3(p, e) > radius) break;
    }
  }
  if (!exact_part(cv, *a, *b, out, rc)) return false;
  TRVbsp_curve *c = out->cv;
  for (TRVlong i = 0; i < c->num_poles + c->order; ++i) c->knots[i] = (c->knots[i] - *a) / (*b - *a);
  c->phy_closed = 0;
  return true;
}

// The crossing of two stretches of an offset at a corner, each cut where it
// sank into the band of the other's part of the curve past the crossing:
// the end of `tail` and the start of `head`, which lie `gap` apart, within
// reach. Where both dive into the band at a small angle their cut ends lie
// farther from the crossing than from each other, so the ends' parts are
// searched to twice the gap and the slack. *found where tail and head cross
// within those parts; *s on tail, *t on head and the point x, the crossing
// nearest both ends.
bool crossing_near_ends(const TRVbsp_curve *tail, const TRVbsp_curve *head, double slack, double reach,
                        bool *found, double *s, double *t, double x[3], BSrc *rc) {
  *found = false;
  double pe[3], qs[3];
  if (!eval0(tail, hi_knot(tail), pe, rc) || !eval0(head, lo_knot(head), qs, rc)) return false;
  const double gap = dist3(pe, qs);
  if (gap > reach) return true;
  // Only the parts about the two ends are searched, each on a range of its
  // own.
  OwnedCurve te, hs;
  double ta = 0.0, tb = 0.0, ha = 0.0, hb = 0.0;
  if (!end_part(tail, true, 2.0 * (gap + slack), &te, &ta, &tb, rc) ||
      !end_part(head, false, 2.0 * (gap + slack), &hs, &ha, &hb, rc)) {
    if (*rc != BSINARG) return false;
    *rc = 0;
    return true;
  }
  Hits h;
  if (!intersect(te.cv, hs.cv, true, &h, rc)) {
    if (*rc == BSNOMEMORY || *rc == BSNOSTKMEMORY) return false;
    *rc = 0;
    return true;
  }
  double best_far = HUGE_VAL;
  for (int i = 0; i < h.n_int; ++i) {
    const double *p = &h.pts[3 * static_cast<size_t>(i)];
    const double far = std::max(dist3(p, pe), dist3(p, qs));
    const double si = ta + (tb - ta) * h.par0[i], ti = ha + (hb - ha) * h.par1[i];
    if (far <= 2.0 * (gap + slack) && far < best_far && si > lo_knot(tail) && ti < hi_knot(head)) {
      *found = true;
      best_far = far;
      *s = si;
      *t = ti;
      copy3(p, x);
    }
  }
  return true;
}

// Where the end of `tail` and the start of `head` do not cross but run
// beside each other within the offset tolerance (two stretches of the
// offset that meet at so small an angle that the trim of the band cut both
// just short of their crossing), the pair of points nearest each other
// within the parts about the two ends that crossing_near_ends searches: *s
// on tail, *t on head and x their midpoint, which both then meet at within
// the tolerance. *found only where that pair lies within the tolerance of
// each other and within those parts (twice the gap and the slack) of both
// ends, and those parts are not the whole of tail or head (where they are,
// the two meet at the point they share).
bool approach_near_ends(const TRVbsp_curve *tail, const TRVbsp_curve *head, double slack, double reach,
                        bool *found, double *s, double *t, double x[3], BSrc *rc) {
  *found = false;
  double pe[3], qs[3];
  if (!eval0(tail, hi_knot(tail), pe, rc) || !eval0(head, lo_knot(head), qs, rc)) return false;
  const double gap = dist3(pe, qs), tol = BSparameters[BSTOLOFFSET], radius = 2.0 * (gap + slack);
  if (gap > reach) return true;
  OwnedCurve te, hs;
  double ta = 0.0, tb = 0.0, ha = 0.0, hb = 0.0;
  if (!end_part(tail, true, radius, &te, &ta, &tb, rc) || !end_part(head, false, radius, &hs, &ha, &hb, rc)) {
    if (*rc != BSINARG) return false;
    *rc = 0;
    return true;
  }
  if (!(ta > lo_knot(tail)) || !(hb < hi_knot(head))) return true;
  // The distance from the point of the tail's part at u to the head's part
  // (*v the foot's parameter, p and q the two points); HUGE_VAL with err
  // set where an evaluation fails.
  BSrc err = 0;
  auto apart = [&](double u, double *v, double *p, double *q) {
    double dist = HUGE_VAL;
    BSrc own = 0;
    if (!eval0(te.cv, u, p, &own)) {
      err = own;
      return HUGE_VAL;
    }
    BSmdstptcv(hs.cv, p, v, q, &dist, &own);
    if (own != 0) err = own;
    return own != 0 ? HUGE_VAL : dist;
  };
  constexpr int kSamples = 64;
  double best = HUGE_VAL, bu = 0.0, v = 0.0, p[3], q[3];
  for (int i = 0; i <= kSamples && err == 0; ++i) {
    const double u = static_cast<double>(i) / kSamples, dd = apart(u, &v, p, q);
    if (dd < best) best = dd, bu = u;
  }
  // The least about the best sample.
  if (err == 0) {
    const GoldenBracket g =
        golden_least([&](double u) { return apart(u, &v, p, q); }, std::max(0.0, bu - 1.0 / kSamples),
                     std::min(1.0, bu + 1.0 / kSamples), 40, [&](double a, double b) { return err == 0 && b - a > 1e-12; });
    if (g.f1 < best) best = g.f1, bu = g.x1;
    if (g.f2 < best) best = g.f2, bu = g.x2;
  }
  const double dd = err == 0 ? apart(bu, &v, p, q) : HUGE_VAL;
  if (err == BSNOMEMORY || err == BSNOSTKMEMORY) {
    *rc = err;
    return false;
  }
  if (err != 0 || !(dd <= tol)) return true;
  double mid[3];
  for (int c = 0; c < 3; ++c) mid[c] = 0.5 * (p[c] + q[c]);
  const double si = ta + (tb - ta) * bu, ti = ha + (hb - ha) * v;
  if (!(std::max(dist3(mid, pe), dist3(mid, qs)) <= radius) || !(si > lo_knot(tail)) || !(ti < hi_knot(head)))
    return true;
  *found = true;
  *s = si;
  *t = ti;
  copy3(mid, x);
  return true;
}

// A stretch added from a cut loop: where it is held (-1 for *body, else its
// index in the loop array) and whether each of its ends was cut out of the
// band.
struct AddedStretch {
  int slot;
  bool cut_start, cut_end;
};

// Where two stretches at the distance meet at a corner of the offset (their
// raw offsets cross there at a small angle), each was cut where it sinks
// into the band of the other's part of the curve: past the crossing by the
// slack over the sine of the angle, so their cut ends lie apart by about
// twice that. An end of one added stretch and the start of another, both
// cut, that lie within `reach` of each other are cut back to the crossing of
// their two stretches near them, where they then meet.
bool join_cut_ends(std::vector<AddedStretch> &added, OwnedCurve *body, TRVbsp_curve **loops, double slack,
                   double reach, BSrc *rc) {
  auto slot_cv = [&](int slot) -> TRVbsp_curve *& { return slot < 0 ? body->cv : loops[slot]; };
  for (AddedStretch &a : added) {
    for (AddedStretch &b : added) {
      if (&a == &b || !b.cut_start || !a.cut_end) continue;
      TRVbsp_curve *p = slot_cv(a.slot), *q = slot_cv(b.slot);
      bool found = false;
      double s = 0.0, t = 0.0, x[3];
      if (!crossing_near_ends(p, q, slack, reach, &found, &s, &t, x, rc)) return false;
      if (!found) continue;
      OwnedCurve pc, qc;
      if (!exact_part(p, lo_knot(p), s, &pc, rc) || !exact_part(q, t, hi_knot(q), &qc, rc)) {
        if (*rc != BSINARG) return false;
        *rc = 0;
        continue;
      }
      for (OwnedCurve *c : {&pc, &qc}) {
        c->cv->phy_closed = 0;
        c->cv->planar = p->planar;
      }
      // Both meet at the crossing.
      set_pole(pc.cv, pc.cv->num_poles - 1, x);
      set_pole(qc.cv, 0, x);
      std::swap(slot_cv(a.slot), pc.cv);
      std::swap(slot_cv(b.slot), qc.cv);
      a.cut_end = false;
      b.cut_start = false;
    }
  }
  return true;
}

// The offset *body of a closed curve, left open by the trim of its near
// stretches at both ends, where its end and start meet at a corner of the
// offset (see join_cut_ends): cut back to the crossing of its end and start
// within `reach`, it is closed there. Where they do not cross but run beside
// each other within the offset tolerance, it is closed at their nearest
// approach (approach_near_ends).
bool close_at_crossing(OwnedCurve *body, double slack, double reach, BSrc *rc) {
  TRVbsp_curve *cv = body->cv;
  const double lo = lo_knot(cv), hi = hi_knot(cv), mid = 0.5 * (lo + hi);
  OwnedCurve head, tail;
  if (!exact_part(cv, lo, mid, &head, rc) || !exact_part(cv, mid, hi, &tail, rc)) {
    if (*rc != BSINARG) return false;
    *rc = 0;
    return true;
  }
  bool found = false;
  double s = 0.0, t = 0.0, x[3];
  if (!crossing_near_ends(tail.cv, head.cv, slack, reach, &found, &s, &t, x, rc)) return false;
  if (!found && !approach_near_ends(tail.cv, head.cv, slack, reach, &found, &s, &t, x, rc)) return false;
  if (!found) return true;
  OwnedCurve closed;
  if (!exact_part(cv, t, s, &closed, rc)) {
    if (*rc != BSINARG) return false;
    *rc = 0;
    return true;
  }
  set_pole(closed.cv, 0, x);
  set_pole(closed.cv, closed.cv->num_poles - 1, x);
  closed.cv->phy_closed = 1;
  closed.cv->planar = cv->planar;
  std::swap(body->cv, closed.cv);
  return true;
}

// The pieces of a closed curve's offset made from its raw offset (*body
// and the n curves of loops): each part of such an offset is a closed
// loop. A piece left open at a corner of its own, its end and start cut
// where each sank into the other's band past their crossing, and whose end
// meets no other piece's start (within ten tolerances), is closed at that
// crossing (close_at_crossing).
bool close_open_pieces(OwnedCurve *body, int n, TRVbsp_curve **loops, double slack, BSrc *rc) {
  std::vector<TRVbsp_curve **> slots{&body->cv};
  for (int i = 0; i < n; ++i) slots.push_back(&loops[i]);
  std::vector<std::array<double, 3>> starts, ends;
  for (TRVbsp_curve **c : slots) {
    std::array<double, 3> a, b;
    if (!eval0(*c, lo_knot(*c), a.data(), rc) || !eval0(*c, hi_knot(*c), b.data(), rc)) return false;
    starts.push_back(a);
    ends.push_back(b);
  }
  const double meet = 10.0 * BSparameters[BSTOLOFFSET];
  for (size_t i = 0; i < slots.size(); ++i) {
    if ((*slots[i])->phy_closed || dist3(ends[i].data(), starts[i].data()) <= BSparameters[BSTOLDIST]) continue;
    bool met = false;
    for (size_t j = 0; j < slots.size() && !met; ++j) met = j != i && dist3(ends[i].data(), starts[j].data()) <= meet;
    if (met) continue;
    OwnedCurve piece;
    piece.cv = *slots[i];
    const bool ok = close_at_crossing(&piece, slack, kCutEndsReach * slack, rc);
    *slots[i] = piece.take();
    if (!ok) return false;
  }
  return true;
}

bool add_stretches_in_loops(TRVbsp_curve *raw, const SelfHits &used, double tmat[3][3], BaseDistance &judge,
                            double ad, const std::vector<TRVbsp_curve *> &whole, OwnedCurve *body, int *num_loops,
                            TRVbsp_curve ***loops, BSrc *rc) {
  std::vector<LoopPair> pairs;
  std::vector<LoopOver> overs;
  if (!loop_crossings(raw, used.n_int, used.a.data(), used.b.data(), used.nover, used.c.data(), used.d.data(),
                      used.e.data(), used.f.data(), &pairs, &overs, rc))
    return false;
  const std::vector<std::pair<double, double>> sets = loop_sets(pairs, overs);
  // The crossings and overlap ends, judged besides the samples of each set:
  // a stretch at the distance inside a loop may begin at one of them and
  // end before the next sample.
  std::vector<double> crossings;
  for (const LoopPair &p : pairs) crossings.insert(crossings.end(), {p.a, p.b});
  for (const LoopOver &o : overs) crossings.insert(crossings.end(), {o.c, o.d, o.e, o.f});
  std::sort(crossings.begin(), crossings.end());
  const double slack = distance_slack(), least = 10.0 * slack;
  double body_length = -1.0;
  std::vector<AddedStretch> added;
  // The open pieces kept so far, which a crossing that joins two stretches
  // lies on.
  std::vector<TRVbsp_curve *> kept_pieces{body->cv};
  for (int i = 0; i < *num_loops; ++i)
    if (!(*loops)[i]->phy_closed) kept_pieces.push_back((*loops)[i]);
  // Whether the point of `from` at parameter t lies apart from `pieces`
  // (the pieces kept, or the whole loops): none passes within `reach` (ten
  // slacks unless given) of it (for a crossing of raw: a stretch that runs
  // from it may be taken).
  auto apart_from = [&](const std::vector<TRVbsp_curve *> &pieces, const TRVbsp_curve *from, double t,
                        bool *apart, double reach = -1.0) {
    if (reach < 0.0) reach = least;
    double x[3];
    if (!eval0(from, t, x, rc)) return false;
    *apart = true;
    for (TRVbsp_curve *p : pieces) {
      double par = 0.0, foot[3], dist = 0.0;
      BSmdstptcv(p, x, &par, foot, &dist, rc);
      if (*rc != 0) return false;
      if (dist <= reach) {
        *apart = false;
        return true;
      }
    }
    return true;
  };
  auto crossing_apart = [&](const TRVbsp_curve *from, double t, bool *apart, double reach = -1.0) {
    return apart_from(kept_pieces, from, t, apart, reach);
  };
  // Each set is judged on its own part of the offset (cut exactly, its
  // parameters kept), not on the whole offset: what lies outside the sets
  // was judged already.
  for (const auto &set : sets) {
    OwnedCurve in_set;
    if (!(set.second > set.first)) continue;
    if (!exact_part(raw, set.first, set.second, &in_set, rc)) {
      if (*rc != BSINARG) return false;
      *rc = 0;
      continue;
    }
    in_set.cv->phy_closed = 0;
    OwnedCurve local;
    const double origin[3] = {0, 0, 0}, scale = 1.0;
    if (!alloc_like(in_set.cv, &local, rc) || !BScvoton(rc, origin, tmat, &scale, in_set.cv, local.cv))
      return false;
    // Whether the stretch from t_x (at the crossing) to t_o lies at the full
    // distance, and not beyond it by more than the slack (as the extended
    // offsets of a sharp corner do), at the middle or three quarters of the
    // way.
    auto runs_on = [&](double t_x, double t_o, bool *yes) {
      *yes = false;
      for (const double f : {0.5, 0.75}) {
        double p[3];
        bool beyond = false;
        if (!eval0(local.cv, t_x + f * (t_o - t_x), p, rc) || !judge.at_least(p, ad - 0.25 * slack, yes, rc) ||
            !judge.at_least(p, ad + slack, &beyond, rc))
          return false;
        *yes = *yes && !beyond;
        if (*yes) return true;
      }
      return true;
    };
    std::vector<KeptStretch> kept;
    bool cut = false;
    if (!stretches_at_distance(in_set.cv, tmat, judge, ad, &kept, &cut, rc, true, &crossings)) return false;
    for (const KeptStretch &k : kept) {
      if (!k.reaches || !(k.length > slack)) continue;
      if (!(k.length > least)) {
        // A short stretch cut out of the band at both ends, as round the
        // inside of a hairpin's tip between its legs' offsets a few
        // tolerances apart, is the only part of the offset there where its
        // middle lies at the distance farther than the tolerance from every
        // piece kept.
        bool at = false, apart = false;
        double mid[3];
        if (!k.cut_before || !k.cut_after) continue;
        if (!eval0(local.cv, 0.5 * (k.t0 + k.t1), mid, rc) || !judge.at_least(mid, ad - 0.25 * slack, &at, rc))
          return false;
        if (!at) continue;
        if (!crossing_apart(in_set.cv, 0.5 * (k.t0 + k.t1), &apart, BSparameters[BSTOLOFFSET])) return false;
        if (!apart) continue;
      }
      bool apart = true;
      bool ran_on = false;
      if (!k.cut_before) {
        if (!crossing_apart(raw, set.first, &apart)) return false;
        if (!apart) {
          if (!runs_on(k.t0, k.t1, &apart)) return false;
          ran_on = apart;
        }
      }
      if (apart && !k.cut_after) {
        if (!crossing_apart(raw, set.second, &apart)) return false;
        if (!apart) {
          if (!runs_on(k.t1, k.t0, &apart)) return false;
          ran_on = ran_on || apart;
        }
      }
      // A stretch that runs on from a crossing on a kept piece is no copy
      // of a kept piece beside it: its middle lies apart from them.
      if (apart && ran_on && !crossing_apart(in_set.cv, 0.5 * (k.t0 + k.t1), &apart)) return false;
      if (apart && !whole.empty() && !apart_from(whole, in_set.cv, 0.5 * (k.t0 + k.t1), &apart)) return false;
      if (!apart) continue;
      OwnedCurve part;
      if (!exact_part(in_set.cv, k.t0, k.t1, &part, rc)) return false;
      part.cv->phy_closed = 0;
      drop_unreached_end_poles(part.cv);
      if (part.cv->num_poles == 2) {
        part.cv->planar = 0;
      } else if (!curves::planar_flag(part.cv, &part.cv->planar, rc)) {
        return false;
      }
      if (body_length < 0.0) {
        body_length = 0.0;
        if (!add_chord_length(body->cv, &body_length, rc)) return false;
      }
      double length = 0.0;
      if (!add_chord_length(part.cv, &length, rc)) return false;
      const bool to_body = length > body_length && !body->cv->phy_closed;
      if (to_body) {
        std::swap(body->cv, part.cv);
        body_length = length;
      }
      TRVbsp_curve *piece = part.cv;
      if (!add_to_array(num_loops, loops, &piece, 1)) {
        *rc = BSNOMEMORY;
        return false;
      }
      part.take();
      if (to_body)
        for (AddedStretch &a : added)
          if (a.slot < 0) a.slot = *num_loops - 1;
      added.push_back({to_body ? -1 : *num_loops - 1, k.cut_before, k.cut_after});
    }
  }
  return join_cut_ends(added, body, *loops, slack, kCutEndsReach * slack, rc);
}

void offset3d(TRVbsp_curve *cv, double d, TRVshort code1, TRVshort code2, TRVshort two_d, double *dir_pt,
              double *normal, TRVshort dir_known, int *right_side, double tmat[3][3], TRVbsp_curve **off_cv,
              int *num_loops, TRVbsp_curve ***loops, BSrc *rc) {
  RcScope status(rc, "BScvoff3d");
  reset_seam_hook_arc();
  if (!cv || !normal || !right_side || !tmat || !off_cv || !num_loops || !loops ||
      (!dir_known && !dir_pt)) {
    status.fail(BSNULL);
    return;
  }
  *off_cv = nullptr;
  *num_loops = 0;
  if (!usable_curve(cv) || !std::isfinite(d) || (dir_pt && !ext::finite3(dir_pt)) ||
      (dir_known && (!ext::finite3(normal) || (*right_side != 1 && *right_side != -1)))) {
    status.fail(BSINARG);
    return;
  }
  OwnedCurve copy, flat, new_cv, offxy, tmp_off, ready, result;
  if (!copy_new(cv, &copy, status.ptr())) return;
  if (!BScnvtomkt(status.ptr(), copy.cv)) return;
  join_full_knots(copy.cv, code1 == 0);
  TRVshort line = 0;
  BSofchkln(copy.cv, &line, status.ptr());
  if (status.failed()) return;
  TRVbsp_curve *work = copy.cv;
  if (two_d) {
    if (!cv->planar && !line) {
      status.fail(BSINARG);
      return;
    }
    if (!dir_known) {
      TRVshort right = 1;
      TRVbsp_curve *w = nullptr;
      BSofnorm(copy.cv, dir_pt, 0, nullptr, &right, &w, normal, status.ptr());
      flat.cv = w;
      if (status.failed()) return;
      work = flat.cv;
    }
  } else if (!dir_known) {
    status.fail(BSINARG);
    return;
  }
  if (!dir_known) {
    BSfndoffdir(work, dir_pt, normal, right_side, tmat, status.ptr());
    if (status.failed()) return;
  }
  const double origin[3] = {0, 0, 0}, scale = 1.0;
  if (!alloc_like(work, &new_cv, status.ptr())) return;
  if (!BScvoton(status.ptr(), origin, tmat, &scale, work, new_cv.cv)) return;
  new_cv.cv->phy_closed = work->phy_closed;
  double z[3] = {0, 0, 1};
  TRVbsp_curve *oxy = nullptr;
  // The conic corner pieces the offset is made with, for the trimming of
  // near stretches after loop removal.
  CornerConics conics;
  BSxycvoff(new_cv.cv, d, code1, z, *right_side, &oxy, status.ptr());
  offxy.cv = oxy;
  if (status.failed()) return;
  if (!alloc_like(offxy.cv, &tmp_off, status.ptr())) return;
  if (!BScvntoo(status.ptr(), origin, tmat, &scale, offxy.cv, tmp_off.cv)) return;
  tmp_off.cv->phy_closed = offxy.cv->phy_closed;
  TRVboolean degen = 0;
  BStstcvdegn(tmp_off.cv, &degen, status.ptr());
  if (status.failed()) return;
  TRVbsp_curve **caller_array = *loops;
  // What the call made is not left behind when it fails after loop removal.
  auto drop_loops = [&] {
    for (int i = 0; i < *num_loops; ++i) {
      BSrc own = 0;
      BSfreecv(&own, (*loops)[i]);
    }
    if (*num_loops > 0 && !caller_array) {
      BSdbgfree(*loops);
      *loops = nullptr;
    }
    *num_loops = 0;
  };
  if ((code2 == 1 || code2 == 2) && !degen) {
    // Points of the offset are judged against the curve in the plane of the
    // local frame: a point lies at the distance when no part of the curve
    // is nearer than |d| (less the slack the offset's accuracy allows).
    const double ad = std::fabs(d), slack = distance_slack();
    BaseDistance judge;
    BSrc judge_rc = 0;
    // Where the curve is proven to keep clear of its exact offset (a gentle
    // open curve offset by less than its radii allow), nothing of the
    // offset lies nearer than the distance but what loop removal cuts: the
    // judge is set up only where loops were cut.
    const bool clear = ad > slack && offset_clear_of_curve(new_cv.cv, ad);
    if (ad > slack && !clear && !judge.init(new_cv.cv, 0.25 * slack, status.ptr())) return;
    // Round a closed curve, what lies beyond the curve on its other side
    // (where the extensions of the legs' offsets at the sharp tip of a thin
    // notch run out through the curve) is no part of the offset, however
    // far it lies from the curve.
    if (work->phy_closed) judge.keep_side((d < 0.0 ? -1 : 1) * *right_side);
    auto at_distance = [&](double t, bool *yes) {
      double p[3];
      if (!eval0(offxy.cv, t, p, &judge_rc)) return false;
      return judge.at_least(p, ad - slack, yes, &judge_rc);
    };
    // Where no point of the offset lies at the distance (a closed curve
    // offset inward by more than it is wide), there is no offset: what loop
    // removal would keep lies nearer the curve than the distance.
    if (ad > slack && !clear) {
      bool any = false;
      if (!any_at_distance(offxy.cv, at_distance, &any)) {
        status.fail(judge_rc);
        return;
      }
      if (!any) {
        status.fail(BSNOSOLUTION);
        return;
      }
    }
    bool shuffle = false;
    // Either side: a negative distance offsets to the other side, where the
    // offset may start inside a loop just the same.
    if (work->phy_closed && ad > BSparameters[BSTOLDIST]) {
      if (!needs_restart(work, tmp_off.cv, &shuffle, status.ptr())) return;
    }
    // On a closed offset, the seam the loop sets are taken from decides what
    // is kept: from a seam inside a loop (a spike or tight turn at the
    // curve's seam), or on a small island at the distance beside the body,
    // the sets cut the body out. The restart is moved where the kept
    // stretches lie at the distance, the seam test's own choice kept where
    // it is as good. The self-intersections it is judged from are those the
    // seam test's choice was made from; without that choice, those at the
    // tolerances the loop removal uses, which it then takes over when the
    // offset is not restarted.
    double par = lo_knot(tmp_off.cv);
    SelfHits sh;
    bool have_sh = false;
    if (shuffle) {
      if (!seam_restart_par(tmp_off.cv, judge, offxy.cv, ad, &sh, &par, status.ptr())) return;
    }
    if (work->phy_closed && ad > slack) {
      ScopedTable table;
      BSrc own = 0;
      if (!shuffle) {
        BSchgdeppar(BSparameters[BSTOLBASIS] / 10.0, &own);
        if (own != 0 || !self_intersect(tmp_off.cv, &sh, &own)) {
          status.fail(as_no_result(own));
          return;
        }
        have_sh = true;
      }
      const std::vector<double> preferred =
          shuffle ? std::vector<double>{par, lo_knot(tmp_off.cv)} : std::vector<double>{par};
      if (!body_restart(tmp_off.cv, sh, at_distance, preferred, &par, &own)) {
        status.fail(as_no_result(judge_rc != 0 ? judge_rc : own));
        return;
      }
    }
    TRVbsp_curve *cut_from = tmp_off.cv;
    if (par != lo_knot(tmp_off.cv)) {
      if (!ready.alloc(tmp_off.cv->order, 2 * tmp_off.cv->num_poles - 1, tmp_off.cv->rational,
                       status.ptr()))
        return;
      const TRVshort dir = 1;
      if (!BSclcvshffl(status.ptr(), tmp_off.cv, &par, &dir, ready.cv)) return;
      cut_from = ready.cv;
      have_sh = false;
    }
    TRVbsp_curve *clean = nullptr;
    SelfHits used;
    // With the loops dropped (code2 2), the loops of a closed offset are
    // kept aside: a loop that lies wholly at the distance is a part of the
    // offset of its own (the offset of a closed curve inward round a narrow
    // neck, into a hook or a pocket, is made of several closed curves), and
    // is returned with the pieces below.
    const bool whole_loops = code2 == 2 && work->phy_closed && ad > slack;
    HeldLoops cut_loops;
    if (whole_loops) {
      remove_loops(cut_from, 1, &cut_loops.n, &cut_loops.cvs, &clean, have_sh ? &sh : nullptr, status.ptr(),
                   &used);
    } else {
      remove_loops(cut_from, code2, num_loops, loops, &clean, have_sh ? &sh : nullptr, status.ptr(), &used);
    }
    result.cv = clean;
    if (status.failed()) {
      *num_loops = 0;
      return;
    }
    // Proven clear and no loop cut: the offset is what loop removal kept.
    const bool settled = clear && used.n_int == 0 && used.nover == 0 && *num_loops == 0;
    if (clear && !settled && !judge.init(new_cv.cv, 0.25 * slack, status.ptr())) {
      drop_loops();
      return;
    }
    // Where the raw offset reaches the distance only in a speck a few
    // tolerances wide (a closed curve offset inward by about its width),
    // loop removal keeps a run round the speck that lies far nearer the
    // curve than the distance.
    bool speck = false;
    if (clean && work->phy_closed && ad > slack &&
        !speck_at_distance(clean, tmat, judge, ad, &speck, status.ptr())) {
      drop_loops();
      return;
    }
    // What loop removal keeps may still run nearer the curve than the
    // distance: a part of the offset inside the distance band of another
    // part of the curve that crosses no other part of the offset, pieces of
    // the offset joined over such a stretch, or a corner piece kept between
    // its crossings with the offsets on either side. Those stretches are cut
    // off.
    bool none = false;
    double kept_length = 0.0;
    if (clean && ad > slack && !speck && !settled &&
        !keep_at_distance(&result, tmat, judge, ad, conics, num_loops, loops, &none, status.ptr(), false,
                          &kept_length) &&
        !none) {
      drop_loops();
      return;
    }
    // A loop set bounded by a crossing inside the distance band (a crossing
    // of two stretches that both lie in loops, on an offset crowded with
    // them) may have cut out stretches at the distance with its loop: the
    // cap round a long spike. The loops are then cut again by the crossings
    // at the distance alone, from a restart chosen by them, and that cut is
    // taken where it keeps markedly more of the offset at the distance.
    bool inside = false, took_alt = false;
    if (clean && ad > slack && !speck && !none && work->phy_closed &&
        !set_inside_band(cut_from, used, tmat, judge, ad, &inside, status.ptr())) {
      drop_loops();
      return;
    }
    if (inside) {
      OwnedCurve alt, moved;
      int alt_num = 0;
      TRVbsp_curve **alt_loops = nullptr;
      double alt_length = 0.0;
      bool alt_none = false;
      BSrc own = 0;
      // Any failure on the way leaves the first cut as it is.
      auto cut_again = [&]() {
        SelfHits fh;
        TRVbsp_curve *from = tmp_off.cv;
        auto hits = [&](TRVbsp_curve *cv) {
          ScopedTable table;
          BSchgdeppar(BSparameters[BSTOLBASIS] / 10.0, &own);
          return own == 0 && self_intersect(cv, &fh, &own) &&
                 crossings_at_distance(cv, tmat, judge, ad, &fh, &own);
        };
        if (!hits(from)) return false;
        double at = lo_knot(from);
        if (!body_restart(from, fh, at_distance, {at}, &at, &own) || judge_rc != 0) return false;
        if (at != lo_knot(from)) {
          const TRVshort dir = 1;
          if (!moved.alloc(from->order, 2 * from->num_poles - 1, from->rational, &own) ||
              !BSclcvshffl(&own, from, &at, &dir, moved.cv))
            return false;
          from = moved.cv;
          if (!hits(from)) return false;
        }
        TRVbsp_curve *again = nullptr;
        remove_loops(from, code2, &alt_num, &alt_loops, &again, &fh, &own);
        alt.cv = again;
        return own == 0 && again &&
               keep_at_distance(&alt, tmat, judge, ad, conics, &alt_num, &alt_loops, &alt_none, &own, false,
                                &alt_length);
      };
      const bool made = cut_again();
      if (made && alt_length > kept_length + std::max(10.0 * slack, 1e-3 * kept_length)) {
        drop_loops();
        if (!add_to_array(num_loops, loops, alt_loops, alt_num)) {
          for (int i = 0; i < alt_num; ++i) BSfreecv(&own, alt_loops[i]);
          if (alt_loops) BSdbgfree(alt_loops);
          status.fail(BSNOMEMORY);
          return;
        }
        if (alt_loops) BSdbgfree(alt_loops);
        std::swap(result.cv, alt.cv);
        took_alt = true;
      } else {
        for (int i = 0; i < alt_num; ++i) BSfreecv(&own, alt_loops[i]);
        if (alt_loops) BSdbgfree(alt_loops);
      }
    }
    // The offset of a closed curve whose trim left its body open at a
    // corner is closed there.
      if (clean && work->phy_closed && ad > slack && !speck && !none && result.cv && !result.cv->phy_closed &&
        !close_at_crossing(&result, slack, kCutEndsReach * slack, status.ptr())) {
      drop_loops();
      return;
    }
    // The loops kept aside that lie wholly at the distance (only where the
    // offset was made by this cut of its loops).
    std::vector<TRVbsp_curve *> whole;
    const bool own_cut = whole_loops && !speck && !none && !took_alt;
    // Each point clearly off the curve is told its side by crossings: a
    // pocket's loop may lie beside a thin wall, and the extended offsets at
    // a cusp, cut out with a loop, run out through the curve.
    if (own_cut) judge.tell_side_by_crossings(true);
    // Islands found inside loops that are not wholly at the distance,
    // owned until they join the loop array.
    std::list<OwnedCurve> islands;
    if (own_cut && cut_loops.n > 0) {
      for (int i = 0; i < cut_loops.n; ++i) {
        bool at = false;
        if (!loop_at_distance(cut_loops.cvs[i], tmat, judge, ad, &at, status.ptr())) {
          drop_loops();
          return;
        }
        if (at) {
          whole.push_back(cut_loops.cvs[i]);
          continue;
        }
        OwnedCurve &island = islands.emplace_back();
        if (!island_in_loop(cut_loops.cvs[i], tmat, judge, ad, &island, status.ptr())) {
          drop_loops();
          return;
        }
        if (island.cv) {
          island.cv->planar = cut_loops.cvs[i]->planar;
          whole.push_back(island.cv);
        } else {
          islands.pop_back();
        }
      }
    }
    // What lies at the distance inside the loops cut out comes back as
    // further pieces: on an open offset, and on a closed one whose loops
    // are dropped, where a loop holds a part at the distance together with
    // stretches nearer the curve (a crossing of the closing corner with the
    // body).
    if (clean && ad > slack && !speck && !none && !settled && (!work->phy_closed || own_cut) &&
        !add_stretches_in_loops(cut_from, used, tmat, judge, ad, whole, &result, num_loops, loops,
                                status.ptr())) {
      drop_loops();
      return;
    }
    // The whole loops, after the pieces.
    if (own_cut) {
      if (!whole.empty()) {
        if (!add_to_array(num_loops, loops, whole.data(), static_cast<int>(whole.size()))) {
          drop_loops();
          status.fail(BSNOMEMORY);
          return;
        }
        cut_loops.release(whole);
        for (OwnedCurve &island : islands) island.take();
      }
    }
    // Where that leaves nothing (or only the speck), the loop sets were cut
    // at the wrong crossings: the offset is made from the raw offset.
    if (speck || none) {
      drop_loops();
      status.code() = 0;
      // What the raw offset holds beyond a closed curve (the extended
      // offsets of a sharp spike's legs, run out past its tip) is no part
      // of it: the side is told for every point clearly off the curve.
      judge.tell_side_by_crossings(true);
      cut_from->phy_closed = tmp_off.cv->phy_closed;
      if (!offset_from_raw(cut_from, tmat, judge, ad, conics, &result, num_loops, loops, status.ptr())) {
        drop_loops();
        return;
      }
      if (work->phy_closed && !close_open_pieces(&result, *num_loops, *loops, slack, status.ptr())) {
        drop_loops();
        return;
      }
    }
  } else if (!copy_new(tmp_off.cv, &result, status.ptr())) {
    return;
  }
  if (result.cv->num_poles == 2) {
    result.cv->planar = 0;
  } else if (!curves::planar_flag(result.cv, &result.cv->planar, status.ptr())) {
    drop_loops();
    return;
  }
  // The offset of a closed curve with its loops cut is closed: its pieces
  // close up into loops, each end of a piece meeting an end of a piece.
  // Where the curve was cut at cusps of equal poles and an end of a piece
  // meets none, the corners at those cusps were not joined (the loop
  // removal kept a stretch between the wrong crossings): the offset is
  // refused as that of a degenerate curve rather than handed back open.
  // (The curve is closed when flagged so or when its ends meet.)
  if (code2 == 2) {
    // A curve not flagged closed whose end poles lie clearly apart, on
    // clamped end knots (so that they are its ends), is not closed, cusps
    // or not: the search for cusps is left out.
    bool apart = false;
    if (!work->phy_closed) {
      const TRVbsp_curve *b = new_cv.cv;
      const int k = b->order;
      const TRVlong n = b->num_poles;
      bool clamped = n >= k;
      for (int j = 1; j < k && clamped; ++j)
        clamped = b->knots[j] == b->knots[0] && b->knots[n + k - 1 - j] == b->knots[n + k - 1];
      if (clamped) {
        double a[3], e[3];
        cart_pole(b, 0, a);
        cart_pole(b, n - 1, e);
        apart = std::sqrt(dist3_sq(a, e)) > 4.0 * BSparameters[BSTOLDIST];
      }
    }
    bool cusps = false;
    if (!apart && !has_equal_pole_cusps(new_cv.cv, &cusps, status.ptr())) {
      drop_loops();
      return;
    }
    // (The offset cut this curve at its cusps inside spans, if any.)
    if (!apart) cusps = cusps || cut_span_cusps();
    double c0[3], c1[3];
    if (cusps && (!eval0(new_cv.cv, lo_knot(new_cv.cv), c0, status.ptr()) ||
                  !eval0(new_cv.cv, hi_knot(new_cv.cv), c1, status.ptr()))) {
      drop_loops();
      return;
    }
    // A closed curve whose offset was closed at its seam by the arc round a
    // hook (bsofmkcls) is held to the same rule: where the hook folds the
    // curve onto its leg, the exact offset there holds stretches the raw
    // offset does not, and the trim leaves the offset open.
    const bool hook = work->phy_closed && seam_hook_arc();
    const bool closed =
        hook || (cusps && (work->phy_closed || std::sqrt(dist3_sq(c0, c1)) <= BSparameters[BSTOLDIST]));
    // The ends of the result and of every piece beside it.
    std::vector<std::array<double, 3>> ends;
    for (int i = -1; closed && i < *num_loops; ++i) {
      const TRVbsp_curve *piece = i < 0 ? result.cv : (*loops)[i];
      std::array<double, 3> a, b;
      if (!eval0(piece, lo_knot(piece), a.data(), status.ptr()) ||
          !eval0(piece, hi_knot(piece), b.data(), status.ptr())) {
        drop_loops();
        return;
      }
      ends.push_back(a);
      ends.push_back(b);
    }
    const double reach = 10.0 * BSparameters[BSTOLOFFSET];
    for (size_t e = 0; e < ends.size(); ++e) {
      bool met = false;
      for (size_t f = 0; f < ends.size() && !met; ++f)
        met = f != e && std::sqrt(dist3_sq(ends[e].data(), ends[f].data())) <= reach;
      if (!met) {
        drop_loops();
        status.fail(cusps ? BSDEGENERATE : BSNOSOLUTION);
        return;
      }
    }
  }
  *off_cv = result.take();
}

}  // namespace

// The offset is made with the curve cut at its cusps, those inside spans
// included. Where that fails (the pieces' offsets do not join, or the loop
// removal leaves a closed curve's offset open), the offset is made again
// with the cusps inside spans left uncut, and the span offset follows the
// curve round them as best it can; a closed curve's offset is then held to
// close up as it is where the curve was cut (cut_span_cusps stays set).
extern "C" void BScvoff3d(TRVbsp_curve *cv, double d, TRVshort code1, TRVshort code2,
                          TRVshort two_d, double *dir_pt, double *normal, TRVshort dir_known,
                          int *right_side, double tmat[3][3], TRVbsp_curve **off_cv,
                          int *num_loops, TRVbsp_curve ***loops, BSrc *rc) {
  BSrc own = 0;
  BSrc *r = rc ? rc : &own;
  reset_span_cusps();
  offset3d(cv, d, code1, code2, two_d, dir_pt, normal, dir_known, right_side, tmat, off_cv, num_loops, loops, r);
  if (*r != BSDEGENERATE && *r != BSNOSOLUTION) return;
  if (!cut_span_cusps()) return;
  SpanCuspsUncut uncut;
  offset3d(cv, d, code1, code2, two_d, dir_pt, normal, dir_known, right_side, tmat, off_cv, num_loops, loops, r);
}
