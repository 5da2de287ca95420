// Offset of one chain of curves lying in the offset frame: each curve offset
// by its code, each new offset joined to the pieces made so far (merged at a
// smooth joint, cut where the offsets overlap, extended or rounded where they
// leave a gap), a corner curve rebuilt between its two neighbours, and a
// closed chain closed at the end.
#include <algorithm>
#include <cmath>

#include "bs_analysis.h"
#include "bs_extend.h"
#include "bs_fillet.h"
#include "bs_geometry.h"
#include "bs_knotops.h"
#include "bs_shape.h"
#include "bsknots.h"
#include "splinekit/internal/composite.h"

using namespace splinekit;
using namespace splinekit::cmp;
using splinekit::off::OwnedCurve;

namespace splinekit::cmp {

void extcvBScmpcvoff1(TRVbsp_curve *cv, double dist, double par, TRVbsp_curve **ext_cv,
                      BSrc *rc) {
  *rc = 0;
  *ext_cv = nullptr;
  OwnedCurve out;
  if (cv->order == 2 && cv->num_poles == 2) {
    double a[3], b[3], D[3];
    start_point(cv, a);
    end_point(cv, b);
    for (int c = 0; c < 3; ++c) D[c] = b[c] - a[c];
    if (!BSnorvec(rc, D)) return;
    if (!out.alloc(2, 2, 0, rc)) return;
    out.cv->periodic = cv->periodic;
    out.cv->non_uniform = cv->non_uniform;
    const double kn[4] = {0.0, 0.0, 1.0, 1.0};
    std::copy(kn, kn + 4, out.cv->knots);
    if (par == off::lo_knot(cv)) {
      for (int c = 0; c < 3; ++c) a[c] -= dist * D[c];
    } else {
      for (int c = 0; c < 3; ++c) b[c] += dist * D[c];
    }
    std::copy(a, a + 3, out.cv->poles);
    std::copy(b, b + 3, out.cv->poles + 3);
  } else {
    ext::LocalCurve<7, 10> arc;
    TRVshort arc_ind = 0;
    double center[3] = {0, 0, 0}, rad = 0.0;
    BStstcvfarc(cv, &arc_ind, center, &rad, &arc.cv, rc);
    if (*rc != 0) return;
    if (arc_ind == 1) {
      // The conic continuation needs the library's order-3 arc; another
      // layout of the same arc is extended through its rebuilt form.
      const TRVbsp_curve *src = cv->order == 3 ? cv : &arc.cv;
      const double cpar = par == off::lo_knot(cv) ? off::lo_knot(src) : off::hi_knot(src);
      if (!out.alloc(3, src->num_poles + 12, 1, rc)) return;
      BScncxtdst(9, src, dist, cpar, out.cv, rc);
    } else {
      if (!out.alloc(cv->order, cv->order + cv->num_poles - 1, cv->rational, rc)) return;
      double pt[3];
      if (!off::eval0(cv, par, pt, rc)) return;
      BSpolyxtdst(cv, pt, dist, out.cv, rc);
    }
    if (*rc != 0) return;
  }
  *ext_cv = out.take();
}

}  // namespace splinekit::cmp

namespace {

bool is_line(const TRVbsp_curve *cv) { return cv->order == 2 && cv->num_poles == 2; }

// The walk's output: pieces in the caller's slots, a replaced record freed,
// with the per-slot distances beside the caller's table.
struct CvOff1Slots {
  TRVbsp_curve **slot;
  int *table;
  double *dist;
  int cap;
  int tab = 0;
  void put(int i, TRVbsp_curve *c) {
    if (slot[i] && slot[i] != c) {
      BSrc own = 0;
      BSfreecv(&own, slot[i]);
    }
    slot[i] = c;
  }
  // Room for `more` entries past the next free one.
  bool room(int more) const { return tab + more <= cap; }
};

// Output curves of one join call: stored into their slots after success,
// freed otherwise.
struct CvOff1JoinOut {
  TRVbsp_curve *cv[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  CvOff1JoinOut() = default;
  CvOff1JoinOut(const CvOff1JoinOut &) = delete;
  CvOff1JoinOut &operator=(const CvOff1JoinOut &) = delete;
  ~CvOff1JoinOut() {
    for (auto *&c : cv)
      if (c) {
        BSrc own = 0;
        BSfreecv(&own, c);
        c = nullptr;
      }
  }
  void store(CvOff1Slots *s, const int *where, int n) {
    for (int i = 0; i < n; ++i)
      if (cv[i] && where[i] >= 0) {
        s->put(where[i], cv[i]);
        cv[i] = nullptr;
      }
  }
};

// The cut of two pieces at their crossing (r on a, s on b), their heights
// made to meet (the end of a moved when left_cv, else the start of b) and
// their parameter ranges kept. Any code of the cut, -12 included, fails.
bool cut_at_crossing(double d1, double d2, TRVbsp_curve *a, TRVbsp_curve *b, int position,
                     double r, double s, short left_cv, double *ret_pt, TRVshort *after_int,
                     BSrc *rc) {
  const double lo1 = off::lo_knot(a), hi1 = off::hi_knot(a);
  const double lo2 = off::lo_knot(b), hi2 = off::hi_knot(b);
  int degen = 0;
  BScvinttrmd(d1, d2, a, b, position, ret_pt, after_int, &degen, rc);
  if (*rc != 0) return false;
  off::chkzconnectBScmpcvoff1(left_cv, a, b, r, s, rc);
  if (*rc != 0) return false;
  BSofrparcv(a, lo1, hi1, rc);
  if (*rc != 0) return false;
  BSofrparcv(b, lo2, hi2, rc);
  return *rc == 0;
}

// Pieces a and b that meet seen along z but not in height get the start of b
// moved to the end of a, as after a cut. Joins that extend the pieces keep
// each piece's own heights, so a joint across a curve left out along the
// normal (a vertical step) would otherwise stay open.
bool connect_heights(TRVbsp_curve *a, TRVbsp_curve *b, BSrc *rc) {
  if (!a || !b) return true;
  const double ea = off::hi_knot(a), sb = off::lo_knot(b);
  double pa[3], pb[3], der[3];
  if (!off::eval1(a, ea, pa, der, rc) || !off::eval1(b, sb, pb, der, rc)) return false;
  if (std::hypot(pa[0] - pb[0], pa[1] - pb[1]) > BSparameters[BSTOLDIST]) return true;
  off::chkzconnectBScmpcvoff1(0, a, b, ea, sb, rc);
  return *rc == 0;
}

// End point and first derivative (z set to 0) of a curve at par.
bool flat_tangent(const TRVbsp_curve *cv, double par, double *pt, double *der, BSrc *rc) {
  if (!off::eval1(cv, par, pt, der, rc)) return false;
  pt[2] = der[2] = 0.0;
  return true;
}

// Corner of the lines through the end of a (along its end tangent) and the
// start of b (along its start tangent), seen along z.
bool tangent_corner(const TRVbsp_curve *a, const TRVbsp_curve *b, double *x, BSrc *rc) {
  double P[3], T[3], Q[3], U[3];
  if (!flat_tangent(a, off::hi_knot(a), P, T, rc) || !flat_tangent(b, off::lo_knot(b), Q, U, rc))
    return false;
  const double P2[3] = {P[0] + T[0], P[1] + T[1], 0.0};
  const double Q2[3] = {Q[0] - U[0], Q[1] - U[1], 0.0};
  BSrc own = 0;
  if (!BSxln(&own, P, P2, Q, Q2, x) || own != 0) {
    *rc = BSNOSOLUTION;
    return false;
  }
  return true;
}

// Whether the point p, on an offset made at the distance `own`, lies nearer
// a curve of the chain offset by a constant distance (seen along z) than
// the smaller of that curve's distance and `own`: curves whose pole boxes
// lie farther off are not measured.
bool inside_chain_band(const TRVbsp_curve *const *cvs, const int *codes, const double *dist, int n,
                       const double *p, double own, bool *inside, BSrc *rc) {
  *inside = false;
  for (int j = 0; j < n && !*inside; ++j) {
    if (codes[j] != 51) continue;
    const TRVbsp_curve *cv = cvs[j];
    const double mark = std::min(dist[j], own) - off::distance_slack();
    if (!(mark > 0.0)) continue;
    bool boxed = true;
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (TRVlong i = 0; i < cv->num_poles; ++i) {
      if (cv->rational && !(cv->weights[i] > 0.0)) boxed = false;
      double q[3];
      off::cart_pole(cv, i, q);
      for (int c = 0; c < 2; ++c) lo[c] = std::min(lo[c], q[c]), hi[c] = std::max(hi[c], q[c]);
    }
    if (boxed && (p[0] < lo[0] - mark || p[0] > hi[0] + mark || p[1] < lo[1] - mark || p[1] > hi[1] + mark))
      continue;
    OwnedCurve flat;
    if (!off::copy_new(cv, &flat, rc)) return false;
    off::zero_heights(flat.cv);
    const double q[3] = {p[0], p[1], 0.0};
    double foot[3], t = 0.0, d = 0.0;
    BSmdstptcv(flat.cv, q, &t, foot, &d, rc);
    if (*rc != 0) return false;
    *inside = d < mark;
  }
  return true;
}

// The cosine of the turn beyond which a sharp corner's meeting point lies
// more than twice the distance from the corner (a turn of 120 degrees).
constexpr double kLongMiterCos = -0.5;

// Points checked on each leg of a sharp corner's continuation: spaced by
// half the distance, no fewer than the first and no more than the second.
constexpr int kMiterChecksMin = 16;
constexpr int kMiterChecksMax = 512;

// The chain in processing order.
struct CvOff1Chain {
  int n;
  ScratchArray<TRVbsp_curve *, 100> cv;
  ScratchArray<int, 100> idx, code;
  ScratchArray<double, 100> d;
  explicit CvOff1Chain(int num) : n(num), cv(num), idx(num), code(num), d(num) {}
  bool ok() { return cv.ok() && idx.ok() && code.ok() && d.ok(); }
};

class CvOff1Walk {
 public:
  CvOff1Walk(CvOff1Chain &ch, CvOff1Slots &s, double *nor_vec, int sign, TRVshort fillet,
             bool closedd)
      : ch_(ch), s_(s), nor_(nor_vec), sign_(sign), fillet_(fillet), closedd_(closedd) {}

  bool first_piece(BSrc *rc);
  bool plain(int i, BSrc *rc);
  bool corner(int i, BSrc *rc);
  bool close(BSrc *rc);

 private:
  int position(int i) const {
    if (i == 1) return ch_.n == 2 ? 3 : 1;
    if (i == ch_.n - 1) return 3;
    return 2;
  }
  bool offset_const(int i, OwnedCurve *out, BSrc *rc) {
    BSxycvoff(ch_.cv[i], ch_.d[i], fillet_, nor_, sign_, &out->cv, rc);
    return *rc == 0;
  }
  bool offset_blend(int i, double da, double db, OwnedCurve *out, BSrc *rc);
  bool miter_enters_band(const TRVbsp_curve *a, const TRVbsp_curve *b, double da, double db, bool *enters, BSrc *rc);
  bool joint(int i, TRVbsp_curve *off, double d1, double d2, BSrc *rc);
  bool rejoin_unequal(int before, int line, int after, int cv_before, int cv_after,
                      const double *corner, BSrc *rc);
  bool run_on_to_end(int slot, int cv, bool at_end, const double *corner, double D, OwnedCurve *out, BSrc *rc);

  CvOff1Chain &ch_;
  CvOff1Slots &s_;
  double *nor_;
  int sign_;
  TRVshort fillet_;
  bool closedd_;
  TRVshort after_int_ = 0;
  double ret_pt_[3] = {0, 0, 0};
};

// The law offset reads the curve's parameter as the law position, so the
// blend runs over a copy with knots 0..1; the offset gets the curve's range.
bool CvOff1Walk::offset_blend(int i, double da, double db, OwnedCurve *out, BSrc *rc) {
  OwnedCurve unit;
  if (!off::copy_new(ch_.cv[i], &unit, rc)) return false;
  if (!BSnorkts(rc, &unit.cv->order, &unit.cv->num_poles, unit.cv->knots)) return false;
  BSxycvoffwl(unit.cv, da, db, 1, nullptr, 0.0, 0.0, fillet_, nor_, sign_, &out->cv, rc);
  if (*rc != 0) return false;
  BSofrparcv(out->cv, off::lo_knot(ch_.cv[i]), off::hi_knot(ch_.cv[i]), rc);
  return *rc == 0;
}

// Whether the continuations of the offset a past its end and of b before
// its start, along their end tangents to where those meet, run into the
// band of the chain (nearer a curve offset by a constant distance than
// that distance, or than the piece's own da or db where smaller): *enters.
// Tangents that do not meet ahead of both ends continue nothing.
bool CvOff1Walk::miter_enters_band(const TRVbsp_curve *a, const TRVbsp_curve *b, double da, double db, bool *enters,
                             BSrc *rc) {
  *enters = false;
  double x[3], e[3], s[3], ta[3], tb[3];
  BSrc own = 0;
  if (!tangent_corner(a, b, x, &own)) {
    if (own == BSNOSOLUTION) return true;
    *rc = own;
    return false;
  }
  if (!flat_tangent(a, off::hi_knot(a), e, ta, rc) || !flat_tangent(b, off::lo_knot(b), s, tb, rc)) return false;
  if (!((x[0] - e[0]) * ta[0] + (x[1] - e[1]) * ta[1] > 0.0) || !((s[0] - x[0]) * tb[0] + (s[1] - x[1]) * tb[1] > 0.0))
    return true;
  for (int leg = 0; leg < 2 && !*enters; ++leg) {
    const double *from = leg == 0 ? e : s;
    const double len = std::hypot(x[0] - from[0], x[1] - from[1]), step = 0.5 * std::min(da, db);
    const int n = step > 0.0 ? static_cast<int>(std::clamp(std::ceil(len / step), double(kMiterChecksMin),
                                                           double(kMiterChecksMax)))
                             : kMiterChecksMin;
    for (int q = 1; q <= n && !*enters; ++q) {
      const double f = static_cast<double>(q) / n;
      const double p[3] = {from[0] + f * (x[0] - from[0]), from[1] + f * (x[1] - from[1]), 0.0};
      if (!inside_chain_band(ch_.cv.data(), ch_.code.data(), ch_.d.data(), ch_.n, p, leg == 0 ? da : db, enters,
                             rc))
        return false;
    }
  }
  return true;
}

bool CvOff1Walk::first_piece(BSrc *rc) {
  OwnedCurve off;
  if (ch_.code[0] == 51 && ch_.n == 1 && closedd_ && !ch_.cv[0]->phy_closed) {
    // The only curve of a closed chain closes on itself: its offset is
    // closed by the single-curve offset (there is no closing joint to make).
    OwnedCurve shut;
    if (!off::copy_new(ch_.cv[0], &shut, rc)) return false;
    shut.cv->phy_closed = 1;
    BSxycvoff(shut.cv, ch_.d[0], fillet_, nor_, sign_, &off.cv, rc);
    if (*rc != 0) return false;
  } else if (ch_.code[0] == 51) {
    if (!offset_const(0, &off, rc)) return false;
  } else {
    const double da = closedd_ ? ch_.d[ch_.n - 1] : ch_.d[0];
    if (!offset_blend(0, da, ch_.d[1], &off, rc)) return false;
  }
  s_.put(0, off.take());
  s_.table[0] = ch_.idx[0];
  s_.dist[0] = ch_.d[0];
  s_.tab = 1;
  return true;
}

bool CvOff1Walk::plain(int i, BSrc *rc) {
  OwnedCurve off;
  double d1 = s_.dist[s_.tab - 1], d2 = ch_.d[i];
  if (ch_.code[i] == 51) {
    if (!offset_const(i, &off, rc)) return false;
  } else {
    const bool last = i == ch_.n - 1;
    const double da = ch_.d[i - 1];
    const double db = last ? (closedd_ ? ch_.d[0] : ch_.d[i]) : ch_.d[i + 1];
    if (!offset_blend(i, da, db, &off, rc)) return false;
    d1 = last ? ch_.d[i - 1] : da;
    d2 = last ? ch_.d[i] : db;
  }
  return joint(i, off.cv, d1, d2, rc);
}

// The corner codes of a circular arc and of a sharp corner's polyline put
// between two offsets, and the points at which such a polyline is checked.
constexpr int kCornerArc = -63;
constexpr int kPolylineEntry = -62;
constexpr int kPolylineChecks = 16;

// A connecting line in slot `line`, put between the offsets in slots
// `before` and `after` of the constant-distance curves cv_before and
// cv_after where they met nowhere, runs straight from one distance to the
// other and may cut into the band of either curve: with different distances
// it gives way to the arc of the larger distance about the corner point. So
// does a sharp corner's polyline there that comes nearer the chain than the
// smaller distance.
// The offset in slot `slot` of the constant-distance curve `cv`, ending
// (at_end, else starting) off the circle of radius D about the corner,
// run on to its curve's end: its other end kept, the rest taken from a fresh
// offset of the curve. *out stays empty where the piece is not cut short
// (its end on the circle, or the fresh offset not through its other end or
// not ending on the circle).
bool CvOff1Walk::run_on_to_end(int slot, int cv, bool at_end, const double *corner, double D, OwnedCurve *out,
                               BSrc *rc) {
  const TRVbsp_curve *kept = s_.slot[slot];
  double e[3], o[3];
  if (at_end) {
    end_point(kept, e);
    start_point(kept, o);
  } else {
    start_point(kept, e);
    end_point(kept, o);
  }
  const double slack = off::distance_slack();
  if (!(std::hypot(e[0] - corner[0], e[1] - corner[1]) - D > slack)) return true;
  OwnedCurve fresh;
  if (!offset_const(cv, &fresh, rc)) return false;
  double par = 0.0;
  {
    off::FlatZ flat(fresh.cv);
    if (!flat.flatten()) {
      *rc = BSNOSTKMEMORY;
      return false;
    }
    TRVboolean on = 0;
    const double q[3] = {o[0], o[1], 0.0};
    if (!BSprptoncv(rc, fresh.cv, q, &par, &on)) return false;
  }
  double p[3], tip[3];
  if (!off::eval0(fresh.cv, par, p, rc)) return false;
  if (at_end)
    end_point(fresh.cv, tip);
  else
    start_point(fresh.cv, tip);
  if (std::hypot(p[0] - o[0], p[1] - o[1]) > slack ||
      std::fabs(std::hypot(tip[0] - corner[0], tip[1] - corner[1]) - D) > slack)
    return true;
  OwnedCurve part;
  if (!off::part_of(fresh.cv, at_end ? par : off::lo_knot(fresh.cv), at_end ? off::hi_knot(fresh.cv) : par, &part,
                    rc))
    return false;
  off::set_pole(part.cv, at_end ? 0 : part.cv->num_poles - 1, o);
  off::adopt(out, &part);
  return true;
}

bool CvOff1Walk::rejoin_unequal(int before, int line, int after, int cv_before, int cv_after,
                                const double *corner, BSrc *rc) {
  const int entry = s_.table[line];
  if ((entry != -61 && entry != kPolylineEntry) || ch_.code[cv_before] != 51 || ch_.code[cv_after] != 51)
    return true;
  const double d1 = s_.dist[before], d2 = s_.dist[after];
  if (std::fabs(d1 - d2) <= BSparameters[BSTOLDIST]) return true;
  if (entry == kPolylineEntry) {
    // The sharp corner of two curved offsets, through the meeting point of
    // their end tangents: kept unless it comes nearer the chain than the
    // smaller distance (the tangents of offsets at different distances may
    // meet far off, across a neighbouring curve).
    // Its points are checked no farther apart than half the smaller
    // distance (a long polyline can cross a neighbour's band between
    // sparser checks), as a sharp corner's continuation is.
    const TRVbsp_curve *pl = s_.slot[line];
    double len = 0.0;
    for (TRVlong q = 1; q < pl->num_poles; ++q) {
      double u[3], v[3];
      off::cart_pole(pl, q - 1, u);
      off::cart_pole(pl, q, v);
      len += std::hypot(v[0] - u[0], v[1] - u[1]);
    }
    const double step = 0.5 * std::min(d1, d2);
    const int checks = step > 0.0 ? static_cast<int>(std::clamp(std::ceil(len / step), double(kPolylineChecks),
                                                                double(kMiterChecksMax)))
                                  : kPolylineChecks;
    bool inside = false;
    for (int q = 0; q <= checks && !inside; ++q) {
      double p[3];
      if (!off::eval0(pl, off::lo_knot(pl) + (off::hi_knot(pl) - off::lo_knot(pl)) * q / checks, p, rc))
        return false;
      if (!inside_chain_band(ch_.cv.data(), ch_.code.data(), ch_.d.data(), ch_.n, p, std::min(d1, d2), &inside,
                             rc))
        return false;
    }
    if (!inside) return true;
  }
  // The farther offset cut short of its curve's end (where the nearer
  // offset, continued, crossed it outside the circle of the larger distance
  // about the corner) is run on to that end again: the arc about the corner
  // then starts on that circle and keeps the larger distance from the
  // corner, where an arc through a point off the circle bulges past it.
  OwnedCurve run;
  if (!run_on_to_end(d1 > d2 ? before : after, d1 > d2 ? cv_before : cv_after, d1 > d2, corner,
                     std::max(d1, d2), &run, rc))
    return false;
  TRVbsp_curve *first = run.cv && d1 > d2 ? run.cv : s_.slot[before];
  TRVbsp_curve *second = run.cv && d1 < d2 ? run.cv : s_.slot[after];
  OwnedCurve c1, c2, arc;
  bool made = false;
  double swept = 0.0;
  if (!join_at_larger_distance(first, second, corner, d1, d2, &c1, &c2, &arc, &made, &swept, rc))
    return false;
  if (!made) return true;
  if (swept > M_PI) {
    // An arc of more than half a circle (about a joint where the chain
    // turns back on itself) is taken only where it keeps the smaller
    // distance from every curve of the chain.
    const TRVbsp_curve *a = arc.cv;
    for (int q = 1; q < kPolylineChecks; ++q) {
      double p[3];
      bool inside = false;
      if (!off::eval0(a, off::lo_knot(a) + (off::hi_knot(a) - off::lo_knot(a)) * q / kPolylineChecks, p, rc) ||
          !inside_chain_band(ch_.cv.data(), ch_.code.data(), ch_.d.data(), ch_.n, p, std::min(d1, d2), &inside,
                             rc))
        return false;
      if (inside) return true;
    }
  }
  s_.put(before, c1.take());
  s_.put(after, c2.take());
  s_.put(line, arc.take());
  s_.table[line] = kCornerArc;
  s_.dist[line] = joint_distance(d1, d2);
  return true;
}

// Joint of curve i's offset with the pieces before it, by the corner of the
// input curves there. d1, d2 are the distances the join by extension uses.
bool CvOff1Walk::joint(int i, TRVbsp_curve *off, double d1, double d2, BSrc *rc) {
  double P[3], T1[3], Q[3], T2[3];
  if (!off::eval1(ch_.cv[i - 1], off::hi_knot(ch_.cv[i - 1]), P, T1, rc) ||
      !off::eval1(ch_.cv[i], off::lo_knot(ch_.cv[i]), Q, T2, rc))
    return false;
  if (!BSnorvec(rc, T1) || !BSnorvec(rc, T2)) return false;
  P[2] = T1[2] = T2[2] = 0.0;
  double p0[3], p2[3];
  for (int c = 0; c < 3; ++c) {
    p0[c] = P[c] - T1[c];
    p2[c] = P[c] + T2[c];
  }
  int k = 0, side = sign_;
  if (!BSzigzag(rc, p0, P, p2, nor_, &side, &k)) return false;
  if (!s_.room(2)) {
    *rc = BSINARG;
    return false;
  }
  const int t = s_.tab;
  const int idx = ch_.idx[i];
  if (k == 2) {
    // A turn back on itself whose offsets run apart (the chain crosses
    // itself before the joint): they are joined round the joint point, not
    // cut or extended across the other's stretch.
    OwnedCurve arc, next;
    bool round = false;
    if (!round_turn_back(ch_.cv[i - 1], ch_.cv[i], s_.slot[t - 1], off, s_.dist[t - 1], ch_.d[i], &arc,
                         &round, rc))
      return false;
    if (round) {
      if (after_int_) {
        off::trim1BScmpcvoff1(s_.slot[t - 1], ret_pt_, rc);
        if (*rc != 0) return false;
        after_int_ = 0;
      }
      if (!copy_new(off, &next, rc)) return false;
      s_.put(t, arc.take());
      s_.put(t + 1, next.take());
      const int codes[2] = {-63, idx};
      const double dists[2] = {joint_distance(s_.dist[t - 1], ch_.d[i]), ch_.d[i]};
      add_entries(&s_.tab, s_.table, s_.dist, 2, codes, dists);
      return true;
    }
  }
  CvOff1JoinOut out;
  if (k == 1) {
    BScmpmrgoff(s_.slot[t - 1], off, s_.dist[t - 1], ch_.d[i], idx, &after_int_, ret_pt_, &s_.tab,
                s_.table, s_.dist, &out.cv[0], &out.cv[1], &out.cv[2], rc);
    if (*rc != 0) return false;
    const int where[3] = {t - 1, t, t + 1};
    out.store(&s_, where, 3);
    if (s_.tab == t + 2 && !rejoin_unequal(t - 1, t, t + 1, i - 1, i, P, rc)) return false;
  } else if (k == 2) {
    TRVbsp_curve *earlier = t >= 2 ? s_.slot[t - 2] : nullptr;
    const double de = t >= 2 ? s_.dist[t - 2] : 0.0;
    BScmpintoff(earlier, s_.slot[t - 1], off, position(i), de, s_.dist[t - 1], ch_.d[i], idx,
                &s_.tab, s_.table, s_.dist, &after_int_, ret_pt_, &out.cv[0], &out.cv[1],
                &out.cv[2], &out.cv[3], rc);
    if (*rc != 0) return false;
    const int where[4] = {t - 2, t - 1, t, t + 1};
    out.store(&s_, where, 4);
    if (s_.tab == t + 2 && !rejoin_unequal(t - 1, t, t + 1, i - 1, i, P, rc)) return false;
  } else {
    const bool blended = ch_.code[i] == 53;
    // A sharp corner continues both offsets along their end tangents to
    // where they meet, more than twice the distance off at a turn of over
    // 120 degrees. When an end it continues already lies within the band of
    // the chain (an offset inside a slit narrower than twice the distance),
    // or the continuation runs into that band on its way (the long point of
    // a narrow spike's tip reaching across the chain), that long
    // continuation is no part of the offset and only crosses the offsets
    // about it: the corner is rounded about its point instead, which keeps
    // the distance from it.
    TRVshort fillet = fillet_;
    if (!fillet && !blended && T1[0] * T2[0] + T1[1] * T2[1] < kLongMiterCos) {
      double e[3], b[3];
      end_point(s_.slot[t - 1], e);
      start_point(off, b);
      bool in_e = false, in_b = false;
      if (!inside_chain_band(ch_.cv.data(), ch_.code.data(), ch_.d.data(), ch_.n, e, s_.dist[t - 1], &in_e,
                             rc) ||
          !inside_chain_band(ch_.cv.data(), ch_.code.data(), ch_.d.data(), ch_.n, b, ch_.d[i], &in_b, rc))
        return false;
      if (!in_e && !in_b && !miter_enters_band(s_.slot[t - 1], off, s_.dist[t - 1], ch_.d[i], &in_e, rc)) return false;
      if (in_e || in_b) fillet = 1;
    }
    BScmpextoff(ch_.cv[i - 1], ch_.cv[i], s_.slot[t - 1], off, fillet,
                blended ? d1 : s_.dist[t - 1], blended ? d2 : ch_.d[i], nor_, sign_, idx,
                &after_int_, ret_pt_, &s_.tab, s_.table, s_.dist, &out.cv[0], &out.cv[1],
                &out.cv[2], rc);
    if (*rc != 0) return false;
    const int where[3] = {t - 1, t, t + 1};
    out.store(&s_, where, 3);
    if (s_.tab == t + 2 && !rejoin_unequal(t - 1, t, t + 1, i - 1, i, P, rc)) return false;
    for (int j = t - 1; j + 1 < s_.tab; ++j)
      if (!connect_heights(s_.slot[j], s_.slot[j + 1], rc)) return false;
  }
  return true;
}

// Curve i is a corner between curve i - 1 and curve i + 1 (curve 0 when it
// is the last curve of a closed chain): rebuilt as a fillet of its radius
// between the neighbouring offsets, or moved with the corner point when both
// neighbours are lines or it is no arc, and cut against both neighbours.
bool CvOff1Walk::corner(int i, BSrc *rc) {
  const bool last = i == ch_.n - 1;
  if (!s_.room(2)) {
    *rc = BSINARG;
    return false;
  }
  TRVbsp_curve *prev = s_.slot[s_.tab - 1];
  if (after_int_) {
    off::trim1BScmpcvoff1(prev, ret_pt_, rc);
    if (*rc != 0) return false;
    after_int_ = 0;
  }
  OwnedCurve next_own, next_ext, corner;
  TRVbsp_curve *next = nullptr, *next_in = nullptr;
  double dn = 0.0;
  if (!last) {
    if (!offset_const(i + 1, &next_own, rc)) return false;
    next = next_own.cv;
    next_in = ch_.cv[i + 1];
    dn = ch_.d[i + 1];
  } else {
    next = s_.slot[0];
    next_in = ch_.cv[0];
    dn = ch_.d[0];
  }
  ext::LocalCurve<7, 10> arc;
  TRVshort arc_ind = 0;
  double center[3] = {0, 0, 0}, rad = 0.0;
  BStstcvfarc(ch_.cv[i], &arc_ind, center, &rad, &arc.cv, rc);
  if (*rc != 0) return false;
  TRVbsp_curve *nxt = next;
  if (arc_ind != 0 && !(is_line(ch_.cv[i - 1]) && is_line(next_in))) {
    double E1[3], E2[3], dir[3];
    end_point(prev, E1);
    start_point(next, E2);
    for (int c = 0; c < 3; ++c) dir[c] = 0.5 * (E1[c] + E2[c]);
    {
      off::Hits h;
      off::FlatZ fa(prev), fb(next);
      if (!fa.flatten() || !fb.flatten()) {
        *rc = BSNOSTKMEMORY;
        return false;
      }
      if (!off::intersect(prev, next, true, &h, rc)) return false;
      if (h.n_int > 0)
        for (int c = 0; c < 2; ++c) dir[c] = 2.0 * h.pts[c] - dir[c];
    }
    const double dp = s_.dist[s_.tab - 1];
    TRVbsp_curve *ext = nullptr;
    extcvBScmpcvoff1(prev, 10.0 * std::max(dp, rad), off::hi_knot(prev), &ext, rc);
    if (*rc != 0) return false;
    s_.put(s_.tab - 1, ext);
    prev = ext;
    extcvBScmpcvoff1(next, 10.0 * std::max(dn, rad), off::lo_knot(next), &next_ext.cv, rc);
    if (*rc != 0) return false;
    nxt = next_ext.cv;
    if (dn > 0.0 || dp > 0.0) {
      if (!corner.alloc(3, 7, 1, rc)) return false;
      BSfillet3d(prev, nxt, rad, E1, E2, dir, nor_, corner.cv, rc);
      if (*rc != 0) return false;
    } else if (!off::copy_new(ch_.cv[i], &corner, rc)) {
      return false;
    }
  } else {
    double x1[3], x2[3];
    if (!tangent_corner(ch_.cv[i - 1], next_in, x1, rc) || !tangent_corner(prev, next, x2, rc))
      return false;
    const double shift[3] = {x1[0] - x2[0], x1[1] - x2[1], x1[2] - x2[2]};
    const double ident[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double one = 1.0;
    if (!off::alloc_like(ch_.cv[i], &corner, rc)) return false;
    if (!BScvoton(rc, shift, ident, &one, ch_.cv[i], corner.cv)) return false;
  }

  // First joint: the piece before against the corner offset.
  double r = 0.0, s = 0.0;
  bool found = false;
  if (!off::flat_last_crossing(prev, corner.cv, &r, &s, &found, rc)) return false;
  if (!found) {
    double q[3];
    start_point(corner.cv, q);
    off::set_pole(prev, prev->num_poles - 1, q);
  } else {
    if (!cut_at_crossing(s_.dist[s_.tab - 1], ch_.d[i], prev, corner.cv, position(i), r, s, 1,
                         ret_pt_, &after_int_, rc))
      return false;
    after_int_ = 0;
  }
  {
    TRVbsp_curve *c = nullptr;
    if (!hand_out(corner.cv, &c, rc)) return false;
    s_.put(s_.tab, c);
    s_.table[s_.tab] = ch_.idx[i];
    s_.dist[s_.tab] = ch_.d[i];
    ++s_.tab;
  }

  // Second joint: the corner offset against the next offset.
  if (!off::flat_last_crossing(corner.cv, nxt, &r, &s, &found, rc)) return false;
  if (!found) {
    double q[3];
    end_point(corner.cv, q);
    off::set_pole(nxt, 0, q);
  } else if (!cut_at_crossing(ch_.d[i], dn, corner.cv, nxt, i == ch_.n - 2 ? 3 : 2, r, s, 0,
                              ret_pt_, &after_int_, rc)) {
    return false;
  }
  if (last) return true;  // the closing joint joins the stored pieces
  if (found) {
    TRVbsp_curve *c = nullptr;
    if (!hand_out(corner.cv, &c, rc)) return false;
    s_.put(s_.tab - 1, c);
  }
  TRVbsp_curve *c = nullptr;
  if (nxt == next_own.cv) {
    c = next_own.take();
  } else if (!hand_out(nxt, &c, rc)) {
    return false;
  }
  s_.put(s_.tab, c);
  s_.table[s_.tab] = ch_.idx[i + 1];
  s_.dist[s_.tab] = ch_.d[i + 1];
  ++s_.tab;
  return true;
}

bool CvOff1Walk::close(BSrc *rc) {
  if (!s_.room(1)) {
    *rc = BSINARG;
    return false;
  }
  const int t = s_.tab;
  TRVbsp_curve *left = t > 2 ? s_.slot[t - 2] : nullptr;
  TRVbsp_curve *right = t > 2 ? s_.slot[1] : nullptr;
  const double dl = t > 2 ? s_.dist[t - 2] : 0.0, dr = t > 2 ? s_.dist[1] : 0.0;
  s_.put(t, nullptr);
  CvOff1JoinOut out;
  BScmpoffcls(ch_.cv[ch_.n - 1], ch_.cv[0], left, s_.slot[t - 1], s_.slot[0], right, dl,
              s_.dist[t - 1], s_.dist[0], dr, ch_.n, fillet_, nor_, sign_, &s_.tab, s_.table,
              s_.dist, &after_int_, ret_pt_, &out.cv[0], &out.cv[1], &out.cv[2], &out.cv[3],
              &out.cv[4], rc);
  if (*rc != 0) return false;
  const int where[5] = {left ? t - 2 : -1, t - 1, 0, right ? 1 : -1, t};
  out.store(&s_, where, 5);
  if (s_.tab == t + 1) {
    double corner[3];
    end_point(ch_.cv[ch_.n - 1], corner);
    if (!rejoin_unequal(t - 1, t, 0, ch_.n - 1, 0, corner, rc)) return false;
  }
  for (int j = t - 1; j + 1 < s_.tab; ++j)
    if (!connect_heights(s_.slot[j], s_.slot[j + 1], rc)) return false;
  return connect_heights(s_.slot[s_.tab - 1], s_.slot[0], rc);
}

// The last `k` pieces moved to the front, in their order.
void rotate_to_front(CvOff1Slots &s, int k) {
  const int n = s.tab;
  std::rotate(s.slot, s.slot + n - k, s.slot + n);
  std::rotate(s.table, s.table + n - k, s.table + n);
  std::rotate(s.dist, s.dist + n - k, s.dist + n);
}

}  // namespace

extern "C" void BScmpcvoff1(int num_valid, TRVbsp_curve **new_cvs, int *codes, int *index,
                            int sign, double *nor_vec, double *off_dist, TRVshort fillet,
                            TRVshort closed, int *num_off_cvs, TRVbsp_curve **tran_off_cvs,
                            int *off_table, BSrc *rc) {
  RcScope status(rc, "BScmpcvoff1");
  if (!new_cvs || !codes || !index || !nor_vec || !off_dist || !num_off_cvs || !tran_off_cvs ||
      !off_table) {
    status.fail(BSNULL);
    return;
  }
  *num_off_cvs = 0;
  if (num_valid < 1) {
    status.fail(BSINARG);
    return;
  }
  for (int i = 0; i < num_valid; ++i)
    if (!new_cvs[i]) {
      status.fail(BSNULL);
      return;
    }
  const int n = num_valid;
  const int first_code = codes[index[0]], last_code = codes[index[n - 1]];
  if ((first_code == 52 && !closed) || (last_code == 52 && !closed) ||
      (n == 2 && first_code == 53 && last_code == 53)) {
    status.fail(BSDEGENERATE);
    return;
  }
  // A corner needs an offset piece before it and a different one after it,
  // a blend a neighbour.
  if ((n == 1 && (first_code == 52 || first_code == 53)) ||
      (n == 2 && (first_code == 52 || last_code == 52))) {
    status.fail(BSINARG);
    return;
  }
  const bool rotated = first_code == 52;
  CvOff1Chain ch(n);
  const int cap = 2 * n + 1;
  ScratchArray<double, 101> noff_dist(cap);
  if (!ch.ok() || !noff_dist.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const int j = rotated ? (i + 1) % n : i;
    ch.cv[i] = new_cvs[j];
    ch.idx[i] = index[j];
    ch.code[i] = codes[index[j]];
    ch.d[i] = off_dist[index[j]];
  }
  if (ch.code[0] == 52) {
    status.fail(BSINARG);
    return;
  }
  bool closedd = false;
  if (closed) {
    double a[3], b[3];
    start_point(ch.cv[0], a);
    end_point(ch.cv[n - 1], b);
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    closedd = dx * dx + dy * dy + dz * dz < BSparameters[BSTOLSQDIST];
  }
  CvOff1Slots slots{tran_off_cvs, off_table, noff_dist.data(), cap};
  CvOff1Walk walk(ch, slots, nor_vec, sign, fillet, closedd);
  struct CountOnExit {
    CvOff1Slots &s;
    int *out;
    ~CountOnExit() { *out = s.tab; }
  } count{slots, num_off_cvs};

  for (int i = 0; i < n; ++i) {
    const int code = ch.code[i];
    if (code != 51 && code != 52 && code != 53) {
      status.fail(BSINARG);
      return;
    }
    if (i == 0) {
      if (!walk.first_piece(status.ptr())) return;
    } else if (code == 52) {
      if (!walk.corner(i, status.ptr())) return;
      ++i;  // the next curve was offset and joined with the corner
    } else if (!walk.plain(i, status.ptr())) {
      return;
    }
  }
  if (closed && n > 1 && !walk.close(status.ptr())) return;
  if (rotated) {
    // The corner made of the caller's first curve, and the piece the closing
    // joint put after it, go back to the front.
    rotate_to_front(slots, slots.table[slots.tab - 1] == index[0] ? 1 : 2);
  }
}
