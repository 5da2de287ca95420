// The offset of a closed base curve closed: the corner at the closing point
// treated like any other (crossing ends cut, a gap bridged), the first and
// last poles made one.
#include <algorithm>
#include <cmath>
#include <vector>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

thread_local bool t_seam_hook_arc = false;

// The part [t0, t1] of cv as a curve of its own, heights set to 0.
bool flat_part(TRVbsp_curve *cv, double t0, double t1, OwnedCurve *out, BSrc *rc) {
  if (!part_of(cv, t0, t1, out, rc)) return false;
  zero_heights(out->cv);
  return true;
}

// Span j (knot index) of cv as a curve of its own, heights set to 0.
bool flat_span(TRVbsp_curve *cv, int j, OwnedCurve *out, BSrc *rc) {
  return flat_part(cv, cv->knots[j], cv->knots[j + 1], out, rc);
}

// The crossing of cur1 (near the end) and cur2 (near the start): one point
// gives its pair, several the pair with the largest r, overlaps only the
// ends of the first overlap range. Where the two meet at a small angle, the
// intersection also gives the ends of each that lie within dist_tol of the
// other, or the stretch within dist_tol about the crossing as an overlap:
// of the points that lead to an exact crossing (exact_crossing), the one
// with the largest r is taken, and an overlap that holds one gives it.
bool crossing(TRVbsp_curve *cur1, TRVbsp_curve *cur2, bool *found, double *r, double *s,
              BSrc *rc) {
  Hits h;
  if (!intersect(cur1, cur2, false, &h, rc)) return false;
  *found = last_crossing(h, r, s);
  if (h.n_int == 0) return !*found || crossing_in_overlap(cur1, cur2, h, r, s, nullptr, rc);
  if (h.n_int == 1) return true;
  const double box[4] = {lo_knot(cur1), hi_knot(cur1), lo_knot(cur2), hi_knot(cur2)};
  bool exact = false;
  for (int i = 0; i < h.n_int; ++i) {
    double u = h.par0[i], v = h.par1[i];
    bool met = false;
    if (!exact_crossing(cur1, cur2, box, &u, &v, nullptr, &met, rc)) return false;
    if (met && (!exact || u > *r)) *r = u, *s = v, exact = true;
  }
  return true;
}

// Where the ends of an offset overlap at its closing corner, their crossing
// lies beside the corner: within `reach` of the offset's end. A crossing
// farther off is one of the offset with itself across a neck of
// the curve, and closing there would drop the offset between it and the
// corner.
struct CornerReach {
  const double *at = nullptr;
  double reach = HUGE_VAL;
  bool holds(TRVbsp_curve *cv, double t, BSrc *rc) const {
    if (!at || !(reach < HUGE_VAL)) return true;
    double p[3];
    if (!eval0(cv, t, p, rc)) return false;
    return std::hypot(p[0] - at[0], p[1] - at[1]) <= reach;
  }
};

// Whether the crossing (or overlap) of cv with itself at parameters r and s
// can close cv: one parameter before the middle of its range and the other
// after it, keeping more than half the range between them. Only such a
// crossing is one of its end with its start. A cusp loop near the start or
// the end, or the swallowtail of a hook shorter than the distance, has both
// on one side (reached where stretches that span most of the range hold it,
// on an offset refined unevenly, or within the corner's reach round almost
// a half turn), and the offset closed there would be that loop alone, the
// body dropped.
bool across_middle(const TRVbsp_curve *cv, double r, double s) {
  const double lo = lo_knot(cv), hi = hi_knot(cv), mid = 0.5 * (lo + hi);
  return std::min(r, s) < mid && std::max(r, s) > mid && std::fabs(s - r) > 0.5 * (hi - lo);
}

// The crossing of the end of last with its start when it lies in neither
// the last nor the first span, as on an offset refined into many short
// spans: the last m non-empty spans against the first m, m doubling, the two
// stretches kept at least one span apart so that they never share a point.
// The first m at which they cross gives the crossing nearest the end, as the
// span search takes it. A loop within either stretch (a cusp loop) crosses
// only itself and is not found, where the self-intersections of the whole
// offset would offer its crossing as well.
bool crossing_of_ends(TRVbsp_curve *last, const std::vector<int> &spans, const CornerReach &corner,
                      bool *found, double *r, double *s, BSrc *rc) {
  *found = false;
  const int n = static_cast<int>(spans.size());
  const int most = (n - 1) / 2;
  if (most < 2) return true;
  for (int m = 2;; m = std::min(2 * m, most)) {
    OwnedCurve end, start;
    if (!flat_part(last, last->knots[spans[n - m]], last->knots[spans[n - 1] + 1], &end, rc) ||
        !flat_part(last, last->knots[spans[0]], last->knots[spans[m - 1] + 1], &start, rc))
      return false;
    if (!crossing(end.cv, start.cv, found, r, s, rc)) return false;
    // Longer stretches only find crossings farther from the corner.
    if (*found && (!across_middle(last, *r, *s) || !corner.holds(last, *r, rc))) {
      *found = false;
      return *rc == 0;
    }
    if (*found || m == most) break;
  }
  return true;
}

// k = 2: the part of last between the crossing of its end and its start;
// *none when the end and the start do not cross and last does not cross
// itself anywhere (nothing made).
bool close_overlap(TRVbsp_curve *last, const CornerReach &corner, OwnedCurve *result, bool *none, BSrc *rc) {
  *none = false;
  const int k = last->order;
  const int first = k - 1, lastspan = static_cast<int>(last->num_poles) - 1;
  double r = 0.0, s = 0.0;
  bool found = false;
  // Whether last has a single non-empty span.
  int nonempty = 0;
  for (int j = first; j <= lastspan; ++j)
    if (last->knots[j + 1] > last->knots[j]) ++nonempty;
  if (nonempty <= 1) {
    const double mid = 0.5 * (lo_knot(last) + hi_knot(last));
    OwnedCurve c1, c2;
    if (!part_of(last, mid, hi_knot(last), &c1, rc) || !part_of(last, lo_knot(last), mid, &c2, rc))
      return false;
    zero_heights(c1.cv);
    zero_heights(c2.cv);
    if (!crossing(c1.cv, c2.cv, &found, &r, &s, rc)) return false;
    if (!found) {
      *rc = BSDEGENERATE;
      return false;
    }
  } else {
    auto nonempty_span = [&](int j) { return last->knots[j + 1] > last->knots[j]; };
    int i1 = lastspan, i2 = first;
    while (i1 > first && !nonempty_span(i1)) --i1;
    OwnedCurve c1, c2;
    if (!flat_span(last, i1, &c1, rc) || !flat_span(last, i2, &c2, rc)) return false;
    if (!crossing(c1.cv, c2.cv, &found, &r, &s, rc)) return false;
    if (!found) {
      // The next non-empty span after the first, strictly before the last.
      int j = i2 + 1;
      while (j < i1 && !nonempty_span(j)) ++j;
      if (j >= i1) {
        *rc = BSDEGENERATE;
        return false;
      }
      OwnedCurve c2b;
      if (!flat_span(last, j, &c2b, rc)) return false;
      if (!crossing(c1.cv, c2b.cv, &found, &r, &s, rc)) return false;
    }
    if (!found) {
      // The non-empty span before the last, strictly after the first.
      int j = i1 - 1;
      while (j > i2 && !nonempty_span(j)) --j;
      if (j <= i2) {
        *rc = BSDEGENERATE;
        return false;
      }
      OwnedCurve c1b;
      if (!flat_span(last, j, &c1b, rc)) return false;
      if (!crossing(c1b.cv, c2.cv, &found, &r, &s, rc)) return false;
    }
    if (!found) {
      std::vector<int> spans;
      for (int j = first; j <= lastspan; ++j)
        if (nonempty_span(j)) spans.push_back(j);
      if (!crossing_of_ends(last, spans, corner, &found, &r, &s, rc)) return false;
    }
    if (!found) {
      OwnedCurve flat;
      if (!copy_new(last, &flat, rc)) return false;
      zero_heights(flat.cv);
      SelfHits sh;
      if (!self_intersect(flat.cv, &sh, rc)) return false;
      if (sh.n_int == 0 && sh.nover == 0) {
        *none = true;
        return true;
      }
      if (sh.n_int == 0) {
        int first = -1;
        for (int i = 0; i < sh.nover && first < 0; ++i)
          if (across_middle(flat.cv, sh.c[i], sh.f[i])) first = i;
        if (first < 0) {
          *none = true;
          return true;
        }
        r = sh.c[first];
        s = sh.f[first];
      } else {
        // The crossing that keeps the most of the offset between its two
        // parameters (of two that keep as much, the later): the one with
        // the largest first parameter may be a cusp loop's, and the closed
        // offset would be that loop alone. Crossings away from the corner
        // are not its own; with none beside it, the ends are bridged. Nor
        // is a crossing that does not lie across the middle of the range
        // (across_middle).
        int best = -1;
        auto kept = [&](int i) { return std::fabs(sh.b[i] - sh.a[i]); };
        for (int i = 0; i < sh.n_int; ++i) {
          const bool beside = corner.holds(flat.cv, sh.a[i], rc);
          if (*rc != 0) return false;
          if (beside && across_middle(flat.cv, sh.a[i], sh.b[i]) &&
              (best < 0 || kept(i) > kept(best) || (kept(i) == kept(best) && sh.a[i] > sh.a[best])))
            best = i;
        }
        if (best < 0) {
          *none = true;
          return true;
        }
        r = sh.a[best];
        s = sh.b[best];
      }
      found = true;
    }
  }
  OwnedCurve body;
  if (!part_of(last, r, s, &body, rc)) return false;
  double e[3], st[3];
  cart_pole(body.cv, body.cv->num_poles - 1, e);
  cart_pole(body.cv, 0, st);
  if (dist3(e, st) > BSparameters[BSTOLDIST]) {
    // The split took a crossing within the knot tolerance of a knot to that
    // knot: on a rounded corner of almost no parameter length, the end of
    // the corner instead of the crossing on it. Cut exactly at the crossing,
    // the body closes there.
    OwnedCurve exact;
    if (!exact_part(last, std::min(r, s), std::max(r, s), &exact, rc)) {
      if (*rc != BSINARG) return false;
      *rc = 0;
    } else {
      double xe[3], xs[3];
      cart_pole(exact.cv, exact.cv->num_poles - 1, xe);
      cart_pole(exact.cv, 0, xs);
      if (dist3(xe, xs) <= BSparameters[BSTOLDIST]) {
        exact.cv->planar = body.cv->planar;
        adopt(&body, &exact);
        copy3(xe, e);
        copy3(xs, st);
      }
    }
  }
  if (dist3(e, st) <= BSparameters[BSTOLDIST]) {
    result->reset();
    result->cv = body.take();
    return true;
  }
  // A closing segment from the end of the body back to its start.
  double kt = 0.0;
  if (!knot_tol(body.cv, &kt, rc)) return false;
  TRVbsp_curve *b = body.cv;
  const double K = b->knots[b->num_poles] - 1.1 * kt;
  for (int i = 0; i < b->order; ++i) b->knots[b->num_poles + i] = K;
  OwnedCurve seg;
  if (!seg.alloc(2, 2, 0, rc)) return false;
  copy3(e, seg.cv->poles);
  copy3(st, seg.cv->poles + 3);
  const double kn[4] = {K, K, K + 1.1 * kt, K + 1.1 * kt};
  std::copy(kn, kn + 4, seg.cv->knots);
  seg.cv->non_uniform = 1;
  TRVshort order = 0, rational = 0;
  TRVlong np = 0;
  BSofupdeg(body.cv, seg.cv, &order, &rational, &np, rc);
  if (*rc != 0) return false;
  if (!result->alloc(order, np, rational, rc)) return false;
  BSmergecvnn(body.cv, seg.cv, result->cv, rc);
  return *rc == 0;
}

// The arc about the corner point p from the offset's end a to its start b
// the long way round: against the turn of the end tangents (lder to rder).
// Where the curve turns away just after its seam (a hook shorter than the
// distance), its tangents at the seam turn towards the offset side, but the
// offset sweeps round the hook: the exact offset about the corner point is
// the circle about it, on the side away from that turn. False (nothing
// made) where the tangents give no sense of turning.
bool arc_against_turn(const double *a, const double *p, const double *b, const double *lder,
                      const double *rder, OwnedCurve *arc, BSrc *rc) {
  const double turn = lder[0] * rder[1] - lder[1] * rder[0];
  if (!(std::fabs(turn) > 1e-9)) return false;
  const double n[3] = {0.0, 0.0, turn > 0.0 ? -1.0 : 1.0};
  double unit_n[3];
  int type = 0;
  if (!arc->alloc(3, 7, 1, rc)) return false;
  if (!BSprepcarc(rc, a, p, b, n, arc->cv, unit_n, &type)) {
    arc->reset();
    *rc = 0;
    return false;
  }
  return true;
}

// k = 3: the gap bridged by the corner treatment. With `hook` (the end
// tangents lder and rder at the corner point p turn towards the offset
// side, but the ends neither cross each other nor the offset anywhere), the
// gap is bridged by the arc about p against that turn where one can be
// drawn.
struct Hook {
  const double *p, *lder, *rder;
};
bool close_gap(TRVbsp_curve *last, TRVbsp_curve *span1, TRVbsp_curve *span2, double *normal,
               int code1, double d, int right_side, const Hook *hook, OwnedCurve *result, BSrc *rc) {
  // Ends within the distance tolerance are one point: moving both to their
  // midpoint (by the caller) closes the offset, and no arc could be drawn
  // between them.
  {
    double e[3], st[3];
    cart_pole(last, last->num_poles - 1, e);
    cart_pole(last, 0, st);
    if (dist3(e, st) <= BSparameters[BSTOLDIST]) return copy_new(last, result, rc);
  }
  OwnedCurve end_arc;
  bool made = false;
  if (hook) {
    double a[3], b[3];
    cart_pole(last, last->num_poles - 1, a);
    cart_pole(last, 0, b);
    a[2] = b[2] = 0.0;
    made = arc_against_turn(a, hook->p, b, hook->lder, hook->rder, &end_arc, rc);
    if (*rc != 0) return false;
    if (made) t_seam_hook_arc = true;
  }
  if (!made) {
    int arc_type = 0;
    TRVbsp_curve *arc_raw = nullptr;
    BSofk3arc(span1, span2, last, last, static_cast<TRVshort>(code1), d, d, normal, right_side,
              &arc_type, &arc_raw, rc);
    end_arc.cv = arc_raw;
    if (*rc != 0) return false;
  }
  if (!end_arc.cv) return copy_new(last, result, rc);
  // Joined with the distance tolerance raised; the saved value comes back on
  // every path.
  ScopedParameter raised(BSTOLDIST, 5.0 * BSparameters[BSTOLDIST]);
  TRVshort order = 0, rational = 0;
  TRVlong np = 0;
  BSofupdeg(last, end_arc.cv, &order, &rational, &np, rc);
  if (*rc != 0) return false;
  if (!result->alloc(order, np, rational, rc)) return false;
  // The arc gets the parameter a corner between pieces gets: a long arc on
  // a range of a few knot tolerances at a large parameter could not hold
  // its points within the offset tolerance.
  const double S = lo_knot(last), E0 = hi_knot(last);
  double kt = 0.0;
  if (!corner_delta(end_arc.cv, E0, &kt, rc)) return false;
  BSofrparcv(last, S, E0 - kt, rc);
  if (*rc != 0) return false;
  BSofrparcv(end_arc.cv, E0 - 2 * kt, E0 - kt, rc);
  if (*rc != 0) return false;
  last->phy_closed = 0;
  BSofcvjoin(last, end_arc.cv, result->cv, rc);
  if (*rc != 0) return false;
  BSofrparcv(result->cv, S, E0 - kt, rc);
  return *rc == 0;
}

}  // namespace

namespace splinekit::off {

void reset_seam_hook_arc() { t_seam_hook_arc = false; }
bool seam_hook_arc() { return t_seam_hook_arc; }

void close_offset(TRVbsp_curve *in_curve, TRVbsp_curve *last, TRVbsp_curve *span1, TRVbsp_curve *span2,
                  double *normal, int code1, double d, int right_side, bool spans_tangents,
                  TRVbsp_curve **result_cur, BSrc *rc) {
  RcScope status(rc, "BSofmkcls");
  if (!in_curve || !last || !span1 || !span2 || !normal || !result_cur) {
    status.fail(BSNULL);
    return;
  }
  *result_cur = nullptr;
  if (d < 0.0) {
    d = -d;
    right_side = -right_side;
  }
  OwnedCurve result;
  if (!in_curve->phy_closed) {
    if (copy_new(last, &result, status.ptr())) *result_cur = result.take();
    return;
  }
  double p2[3], lder[3], p0[3], rder[3];
  TRVbsp_curve *ends = spans_tangents ? span1 : in_curve, *starts = spans_tangents ? span2 : in_curve;
  if (!end_eval1(ends, true, p2, lder, status.ptr())) return;
  if (!end_eval1(starts, false, p0, rder, status.ptr())) return;
  p2[2] = lder[2] = rder[2] = 0.0;
  if (!BSnorvec(status.ptr(), lder) || !BSnorvec(status.ptr(), rder)) return;
  double p1[3], p3[3];
  for (int c = 0; c < 3; ++c) {
    p1[c] = p2[c] - lder[c];
    p3[c] = p2[c] + rder[c];
  }
  int k = 1;
  BSzigzag(status.ptr(), p1, p2, p3, normal, &right_side, &k);
  if (status.failed()) return;
  bool ok = true;
  if (k == 2) {
    bool none = false;
    // On straight legs the overlapping ends cross |d| tan(turn / 2) back
    // from either end; twice that and |d| more allow for legs that bend.
    CornerReach corner;
    double end_pt[3];
    cart_pole(last, last->num_poles - 1, end_pt);
    end_pt[2] = 0.0;
    corner.at = end_pt;
    const double c = dot3(lder, rder);
    const double half_cos = std::sqrt(std::max(0.0, 0.5 * (1.0 + c)));
    const double half_sin = std::sqrt(std::max(0.0, 0.5 * (1.0 - c)));
    if (half_cos > 1e-3) corner.reach = d * (1.0 + 2.0 * half_sin / half_cos);
    ok = close_overlap(last, corner, &result, &none, status.ptr());
    // Where the end and the start of the offset do not cross and the offset
    // crosses itself nowhere, the ends do not overlap after all: the
    // corner's tangents turn towards the offset side, but the curve turns
    // away within a stretch far shorter than the distance (a hook at the
    // seam), round which its offset sweeps. The ends are then bridged as
    // at a gap.
    if (ok && none) {
      const Hook hook{p2, lder, rder};
      ok = close_gap(last, span1, span2, normal, code1, d, right_side, &hook, &result, status.ptr());
    }
  } else if (k == 3)
    ok = close_gap(last, span1, span2, normal, code1, d, right_side, nullptr, &result, status.ptr());
  else
    ok = copy_new(last, &result, status.ptr());
  if (!ok || status.failed()) return;
  curves::close_ends(result.cv);
  result.cv->phy_closed = 1;
  *result_cur = result.take();
}

}  // namespace splinekit::off

extern "C" void BSofmkcls(TRVbsp_curve *in_curve, TRVbsp_curve *last, TRVbsp_curve *span1,
                          TRVbsp_curve *span2, double *normal, int code1, double d,
                          int right_side, TRVbsp_curve **result_cur, BSrc *rc) {
  close_offset(in_curve, last, span1, span2, normal, code1, d, right_side, false, result_cur, rc);
}
