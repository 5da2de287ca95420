// Intersection of two B-spline curves: every crossing point and every
// overlap. Point curves, two segments and two polylines take their own
// routes; other curves are cut into Bezier spans, the curve with more spans
// gets a range tree against which each span of the other is queried, the
// candidate pairs are intersected and the raw results merged and ordered.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/intersect.h"
#include "splinekit/internal/line_view.h"

using splinekit::BSbezier_info;
using splinekit::RcScope;

namespace {

constexpr int kCachedSpans = 32;
// The least gap, in dist_tol, between the pole hulls of two spans that are
// passed over without being intersected: well beyond every tolerance the
// span pair intersection puts a point within (dist_tol).
constexpr double kHullGap = 10.0;

// 1 point curve, 2 two-pole segment, 3 other.
int codeBScvcvint(const TRVbsp_curve *cv, BSrc *rc) { return splinekit::curve_class(cv, rc); }

// The curve with its span count, knot tolerance, box and class.
struct Side {
  TRVbsp_curve *cv;
  int spans;
  double knot_tol;
  double min[3], max[3];
  int code;
};

// Spans of the tree curve already extracted, clamped, boxed and classified.
struct SpanCache {
  BSbezier_info rec[kCachedSpans];
  int tag[kCachedSpans];
  int count = 0;
  BSbezier_info scratch;

  // The record of span number s of cv, extracted through the caller's
  // store when near has one; null with the code set on failure.
  BSbezier_info *get(const TRVbsp_curve *cv, int s, const splinekit::NearRest *near, BSrc *rc) {
    for (int i = 0; i < count; ++i)
      if (tag[i] == s) return &rec[i];
    BSbezier_info *r = count < kCachedSpans ? &rec[count] : &scratch;
    const int j = cv->order - 1 + s;
    if (near != nullptr && near->store != nullptr) {
      if (!near->store->extract(cv, j, near->key_base + s, r, rc)) return nullptr;
    } else if (!r->extract(cv, j, rc)) {
      return nullptr;
    }
    if (count < kCachedSpans) tag[count++] = s;
    return r;
  }
};

// When spans a and b lie along one line and one of them turns back along
// it, their meetings along the line appended to store (a's parameters
// first): true. False for every other pair, and on failure with the code set.
bool straight_pair(const TRVbsp_curve *a, const TRVbsp_curve *b, splinekit::RawStore *store, BSrc *rc) {
  double origin[3], dir[3], spread = 0.0;
  if (!splinekit::common_line(a, b, origin, dir, &spread, rc)) return false;
  bool done = false;
  return splinekit::line_meetings(a, b, origin, dir, spread, true, store, &done, rc) && done;
}

// Spans a and b of one curve found to coincide between two contacts (u on
// a, v on b): when the two lie along one line, each running one way along
// it, with poles that stray from it by more than dist_tol between them, and
// their pieces between the contacts do not keep within the overlap
// tolerance of each other, their meetings along the line appended to store
// in place of that overlap (a's parameters first): true. Points of the two
// at one place of the line may lie farther apart than dist_tol between the
// contacts: the stretches they share are overlaps only where their offsets
// from the line keep within dist_tol. False for every other pair, and on
// failure with the code set.
bool straying_line_pair(TRVbsp_curve *a, TRVbsp_curve *b, const double *u, const double *v,
                        splinekit::RawStore *store, BSrc *rc) {
  double origin[3], dir[3], spread = 0.0;
  if (!splinekit::common_line(a, b, origin, dir, &spread, rc)) return false;
  if (spread <= splinekit::dist_tol() || !splinekit::runs_one_way(a, dir) ||
      !splinekit::runs_one_way(b, dir)) return false;
  if (splinekit::pieces_coincide(a, b, u, v, rc) || *rc != 0) return false;
  bool done = false;
  return splinekit::line_meetings(a, b, origin, dir, spread, false, store, &done, rc) && done;
}

// The stretch of a from pr[0] to pr[1] beside that of b from qr[0] to
// qr[1] (their ends meet within dist_tol) appended to store as an overlap
// where each keeps within dist_tol of the other along all its length. Where
// a point of one lies farther from the other's stretch (a bulge, or a turn
// of one that the other does not take), the part of it beyond dist_tol is
// cut out and the parts on either side, up to their feet on the other
// stretch, are examined alike, depth times at most; a part that makes no
// overlap leaves a point at its outer end where the two meet there. The
// number of overlaps appended: 0 when the whole makes none (nothing
// appended). samples: the steps between the samples of each stretch that
// stretch_beyond measures.
int near_stretches(TRVbsp_curve *a, TRVbsp_curve *b, const double *pr, const double *qr, int depth,
                   splinekit::RawStore *store, BSrc *rc, int samples = 64) {
  const double tol = splinekit::dist_tol();
  double ends_a[2][3], ends_b[2][3];
  for (int e = 0; e < 2; ++e) {
    splinekit::curve_point(a, pr[e], ends_a[e], rc);
    if (*rc == 0) splinekit::curve_point(b, qr[e], ends_b[e], rc);
    if (*rc != 0) return 0;
  }
  if (!(splinekit::dist3_sq(ends_a[0], ends_a[1]) > tol * tol) || !(qr[0] != qr[1])) return 0;
  double at = 0.0;
  const int beyond = splinekit::stretch_beyond(a, pr[0], pr[1], b, qr[0], qr[1], &at, rc, samples);
  if (*rc != 0) return 0;
  if (beyond == 0) {
    TRVpoint ends[2];
    for (int e = 0; e < 2; ++e) splinekit::midpoint(ends_a[e], ends_b[e], ends[e]);
    store->add_span_pair(2, ends, pr, qr, true, rc);
    return *rc == 0 ? 1 : 0;
  }
  if (depth == 0) return 0;
  // The curve with the far point, and the other.
  const bool on_a = beyond == 1;
  TRVbsp_curve *from = on_a ? a : b, *onto = on_a ? b : a;
  const double *fr = on_a ? pr : qr, *orr = on_a ? qr : pr;
  splinekit::StretchGauge gauge(onto, orr[0], orr[1]);
  auto gap = [&](double x) {
    double p[3];
    splinekit::curve_point(from, x, p, rc);
    return *rc != 0 ? 0.0 : gauge.distance(p, rc);
  };
  // Where the far part begins and ends: the first of a few steps from the
  // far point towards each end that comes within dist_tol (a narrow bulge
  // leaves the rest of the stretch near, which halving from the end would
  // pass over to another place beyond dist_tol), then halving, with the
  // foot there.
  // The edges lie a little inside dist_tol, so that the point matched
  // there on the other stretch is not found beyond it again by rounding.
  constexpr int kSteps = 32;
  const double inside = (1.0 - 1e-6) * tol;
  double edge[2], feet[2];
  for (int e = 0; e < 2; ++e) {
    double in = fr[e], out = at;
    for (int k = 1; k < kSteps; ++k) {
      const double x = at + (fr[e] - at) * k / kSteps;
      const double d = gap(x);
      if (*rc != 0) return 0;
      if (!(d > inside)) {
        in = x;
        break;
      }
      out = x;
    }
    for (int it = 0; it < 48; ++it) {
      const double mid = 0.5 * (in + out);
      const double d = gap(mid);
      if (*rc != 0) return 0;
      (d > inside ? out : in) = mid;
    }
    gauge.foot = orr[e];
    gap(in);
    if (*rc != 0) return 0;
    edge[e] = in;
    feet[e] = gauge.foot;
  }
  int made = 0;
  for (int e = 0; e < 2; ++e) {
    const double f[2] = {e == 0 ? fr[0] : edge[1], e == 0 ? edge[0] : fr[1]};
    const double o[2] = {e == 0 ? orr[0] : feet[1], e == 0 ? feet[0] : orr[1]};
    const double *sub_p = on_a ? f : o, *sub_q = on_a ? o : f;
    const int part = near_stretches(a, b, sub_p, sub_q, depth - 1, store, rc, samples);
    if (*rc != 0) return 0;
    made += part;
    if (part == 0 && splinekit::dist3_sq(ends_a[e], ends_b[e]) <= tol * tol) {
      TRVpoint pt[1];
      splinekit::midpoint(ends_a[e], ends_b[e], pt[0]);
      store->add_span_pair(1, pt, &pr[e], &qr[e], false, rc);
      if (*rc != 0) return 0;
    }
  }
  return made;
}

// Spans a and b that do not coincide between contacts, met at n points
// (pts, with parameters pa on a and pb on b): where the two run alike
// through a point (their tangents there within a tenth of a radian or so),
// they may keep within dist_tol of each other along a stretch of the pair
// (a copy of a curve with a moved pole leaves it and comes back; a fold
// runs back beside itself), of which the span pair intersection finds only
// a crossing or a contact. Each such stretch is traced from the point along
// the valley of the two curves' distance (approach_stretch), its ends taken
// by halving to where the distance passes dist_tol, and, where it is longer
// than kRunLength dist_tol, appended to store as overlaps where the two keep
// within dist_tol along it (near_stretches); the points that lie on it are
// its own. True when such a stretch was appended, the other points with
// it; false (nothing appended) when none was, and on failure with the code
// set.
bool near_runs(TRVbsp_curve *a, TRVbsp_curve *b, int n, const TRVpoint *pts, const double *pa, const double *pb,
               splinekit::RawStore *store, BSrc *rc) {
  // The sine of the angle of the tangents below which a point is traced:
  // curves crossing at a larger angle part within some 2 / kRunSine
  // dist_tol of the crossing, shorter than a stretch kept.
  constexpr double kRunSine = 0.1;
  constexpr double kRunLength = 20.0;
  // A traced stretch may part by a narrow bulge (a moved pole of a copy
  // near where the two part): measured on denser samples than a span pair
  // found to coincide.
  constexpr int kRunSamples = 256;
  // The least share of the smaller span's size within which the curves
  // through a point part by bending apart (sqrt(2 dist_tol / the difference
  // of their curvatures)) for the point to be traced: curves that touch part
  // within much less.
  constexpr double kRunBend = 0.01;
  const double tol = splinekit::dist_tol();
  const double a_lo = splinekit::range_start(a), a_hi = splinekit::range_end(a);
  const double b_lo = splinekit::range_start(b), b_hi = splinekit::range_end(b);
  double runs[BS_SPAN_PAIR_POINTS][2];
  int num_runs = 0;
  std::vector<std::array<double, 2>> places;
  // The smaller span's size (the diagonal of its pole box).
  double size_sq = HUGE_VAL;
  for (const TRVbsp_curve *cv : {a, b}) {
    double lo[3], hi[3];
    splinekit::pole_box(cv, lo, hi, rc);
    if (*rc != 0) return false;
    size_sq = std::min(size_sq, splinekit::dist3_sq(lo, hi));
  }
  auto on_run = [&](double u) {
    for (int r = 0; r < num_runs; ++r)
      if (u >= runs[r][0] && u <= runs[r][1]) return true;
    return false;
  };
  auto gap = [&](double u, double v) {
    double p[3], q[3];
    splinekit::curve_point(a, u, p, rc);
    if (*rc == 0) splinekit::curve_point(b, v, q, rc);
    return *rc != 0 ? 0.0 : std::sqrt(splinekit::dist3_sq(p, q));
  };
  // Whether the two run alike through point i (1), so that its walk is
  // traced; 2 when their tangents do but they bend apart there faster than
  // the gate below lets through, with reach set to the length from the
  // point within which they would part by dist_tol as their tangents and
  // curvatures there foretell; 0 when not, -1 on failure with the code set.
  double reach = 0.0;
  auto alike = [&](int i) {
    double ca[3][3], cb[3][3], c[3];
    BScveval(a, pa[i], 2, ca, rc);
    if (*rc == 0) BScveval(b, pb[i], 2, cb, rc);
    if (*rc != 0) return -1;
    splinekit::cross3(ca[1], cb[1], c);
    const double la = splinekit::dot3(ca[1], ca[1]), lb = splinekit::dot3(cb[1], cb[1]);
    if (!(la > 0.0 && lb > 0.0) || !(splinekit::dot3(c, c) < kRunSine * kRunSine * la * lb)) return 0;
    // The difference of the two curvature vectors there: curves that touch
    // part as half of it times the square of the length from the point,
    // within sqrt(2 dist_tol / it) of the point, a small share of spans
    // that bend alike. Curves that run together along a stretch (a copy
    // whose poles moved by a few dist_tol) bend alike to within a few
    // dist_tol over the square of the length of the span that carries the
    // change: where one span is much shorter than the other (a copy of a
    // part, or one with knots inserted), that is the shorter one's.
    double bend = 0.0;
    for (int q = 0; q < 3; ++q) {
      const double ka = (ca[2][q] - splinekit::dot3(ca[2], ca[1]) / la * ca[1][q]) / la;
      const double kb = (cb[2][q] - splinekit::dot3(cb[2], cb[1]) / lb * cb[1][q]) / lb;
      bend += (ka - kb) * (ka - kb);
    }
    const double share_sq = kRunBend * kRunBend * size_sq;
    if (bend * share_sq * share_sq < 4.0 * tol * tol) return 1;
    // Along the side where the curves bend back towards each other (the
    // longer), the gap sine s - kappa s^2 / 2 reaches dist_tol, or where it
    // stays below, passes a second meeting and reaches it on the far side.
    const double sine = std::sqrt(splinekit::dot3(c, c) / (la * lb)), kappa = std::sqrt(bend);
    const double below = sine * sine - 2.0 * kappa * tol;
    reach = below > 0.0 ? 2.0 * tol / (sine + std::sqrt(below))
                        : (sine + std::sqrt(sine * sine + 2.0 * kappa * tol)) / kappa;
    return 2;
  };
  // A walk: its start and the ranges of a and b it keeps to; one resumed
  // past a cut (below) also the farthest place the cut walk came to.
  struct Walk {
    double u, v;
    double a_range[2], b_range[2];
    double far[2];
  };
  std::vector<Walk> resumed;
  // At most this many walks are resumed.
  constexpr size_t kMostResumed = 2 * BS_SPAN_PAIR_POINTS;
  // The start of a resumed walk: beside the farthest place of the cut walk
  // on the curve that kept its way there, or nearer the cut where that lies
  // beyond dist_tol of the other curve's side of the cut (the stretch they
  // share ends between), the foot being the nearest point on that side (a
  // foot that Newton's iteration took from the cut would stay on the leg
  // the cut walk's foot passed to). 1 when found, 0 when none is, -1 on
  // failure with the code set.
  auto resume_start = [&](Walk *w) {
    int kept = -1;
    for (int q = 0; q < 2; ++q) {
      const double *range = q == 0 ? w->a_range : w->b_range;
      const double at = q == 0 ? w->u : w->v;
      if (at == range[0] ? w->far[q] > at : w->far[q] < at) kept = q;
    }
    if (kept < 0) return 0;
    const TRVbsp_curve *on = kept == 0 ? a : b, *onto = kept == 0 ? b : a;
    const double *range = kept == 0 ? w->b_range : w->a_range;
    const double from = kept == 0 ? w->u : w->v, to = w->far[kept];
    double &x_on = kept == 0 ? w->u : w->v, &x_onto = kept == 0 ? w->v : w->u;
    splinekit::StretchGauge gauge(onto, range[0], range[1]);
    constexpr int kTries = 8;
    for (int j = kTries; j > 0; --j) {
      const double x = from + (to - from) * j / kTries;
      double p[3];
      splinekit::curve_point(on, x, p, rc);
      if (*rc != 0) return -1;
      gauge.foot = x_onto;
      const double d = gauge.distance(p, rc);
      if (*rc != 0) return -1;
      if (!(d <= tol)) continue;
      x_on = x;
      x_onto = gauge.foot;
      return 1;
    }
    return 0;
  };
  // The points whose walk is cut: traced in a second pass, once the walks
  // that run one way from end to end have made their runs (a walk from
  // another point may pass the turn that cuts this one). The walks resumed
  // past cuts follow the points in the second pass.
  bool cut_walks = false, cut[BS_SPAN_PAIR_POINTS] = {};
  // Whether the walk's places show a and b within dist_tol of each other
  // along more than length on a from the place at u, on one side of it,
  // made sure of on samples between (a walk's steps may pass over a part
  // where the two lie farther apart): 1 when so, 0 when not, -1 on failure
  // with the code set.
  auto runs_beyond = [&](double u, double length) {
    constexpr int kChecks = 32;
    size_t from = 0;
    while (from < places.size() && places[from][0] != u) ++from;
    if (from == places.size()) return 0;
    double at[3];
    splinekit::curve_point(a, u, at, rc);
    if (*rc != 0) return -1;
    for (int dir = -1; dir <= 1; dir += 2) {
      double along = 0.0, last[3];
      splinekit::copy3(at, last);
      for (size_t k = from; dir < 0 ? k > 0 : k + 1 < places.size();) {
        k = dir < 0 ? k - 1 : k + 1;
        double p[3], q[3];
        splinekit::curve_point(a, places[k][0], p, rc);
        if (*rc == 0) splinekit::curve_point(b, places[k][1], q, rc);
        if (*rc != 0) return -1;
        if (!(splinekit::dist3_sq(p, q) <= tol * tol)) break;
        along += std::sqrt(splinekit::dist3_sq(p, last));
        splinekit::copy3(p, last);
        if (!(along > length)) continue;
        splinekit::StretchGauge gauge(b, b_lo, b_hi);
        bool near = true;
        for (int c = 1; c < kChecks && near; ++c) {
          const double x = u + (places[k][0] - u) * c / kChecks;
          splinekit::curve_point(a, x, p, rc);
          if (*rc != 0) return -1;
          gauge.foot = places[from][1] + (places[k][1] - places[from][1]) * c / kChecks;
          near = gauge.distance(p, rc) <= tol;
          if (*rc != 0) return -1;
        }
        if (near) return 1;
        break;
      }
    }
    return 0;
  };
  // How each point runs (alike), and the length within which those that
  // bend apart fast would part (reach). Those are traced in a pass of their
  // own, once the walks from the others and those resumed past their cuts
  // have made their runs: a walk from such a point that runs mostly along
  // those makes none.
  int kind[BS_SPAN_PAIR_POINTS];
  double reach_of[BS_SPAN_PAIR_POINTS];
  bool bend_fast = false;
  for (int i = 0; i < n; ++i) {
    kind[i] = alike(i);
    if (kind[i] < 0) return false;
    reach_of[i] = reach;
    bend_fast = bend_fast || kind[i] == 2;
  }
  size_t resumed_before = 0;
  for (int pass = 0; pass < 3; ++pass) {
    if ((pass == 1 && !cut_walks) || (pass == 2 && !bend_fast)) continue;
    for (size_t r = 0; r < static_cast<size_t>(n) + resumed.size() && num_runs < BS_SPAN_PAIR_POINTS; ++r) {
      const bool resume = r >= static_cast<size_t>(n);
      const int i = resume ? -1 : static_cast<int>(r);  // the point traced
      Walk w{resume ? 0.0 : pa[i], resume ? 0.0 : pb[i], {a_lo, a_hi}, {b_lo, b_hi}, {0.0, 0.0}};
      if (resume) {
        if (r - static_cast<size_t>(n) < resumed_before) continue;
        w = resumed[r - static_cast<size_t>(n)];
        const int found = resume_start(&w);
        if (found < 0) return false;
        if (found == 0) continue;
      } else {
        if (kind[i] == 0 || (kind[i] == 2) != (pass == 2)) continue;
        if (pass == 1 && !cut[i]) continue;
        if (on_run(pa[i])) continue;
      }
      double least = 0.0;
      bool closes = false;
      if (!splinekit::approach_stretch(a, w.a_range[0], w.a_range[1], b, w.b_range[0], w.b_range[1], w.u, w.v, tol,
                                       &places, &least, &closes, rc))
        return false;
      if (places.size() < 2) continue;
      // Curves that bend apart at the point faster than the gate lets
      // through are traced from it only where the walk finds them within
      // dist_tol of each other along more than twice the length their
      // tangents and curvatures there foretell, on one side of it: they do
      // not part there as curves that cross or touch do, but run on
      // together (a copy whose change lies beside the point, as at the
      // start of a copy of a part; a point at the end of a span pair from
      // which the two run back round a fold's tip).
      if (pass == 2 && !resume) {
        const int far = runs_beyond(w.u, 2.0 * reach_of[i]);
        if (far < 0) return false;
        if (far == 0) continue;
      }
      // A resumed walk, or one from a point that bends apart fast, along a
      // stretch that a run from another point holds already makes none.
      if (resume || pass == 2) {
        size_t held = 0;
        for (const auto &place : places) held += on_run(place[0]) && place[0] != w.u ? 1 : 0;
        if (2 * held > places.size()) continue;
      }
      // A walk that goes on where one curve turns back (past a fold's tip,
      // the foot turning back on the other, or handed from one curve to the
      // other) pairs stretches that do not run along each other share for
      // share: the walk is cut at the first place, either way from the
      // point, where one of the two turns back, and the rest is left to the
      // points on it. A walk whose only turn is into the place past an end
      // (beyond dist_tol, its foot on another branch) is left to the points
      // as a whole. Past a turn that cuts it, the two may still run along
      // each other, each its own way on (a fold of a copy, whose foot passes
      // to the other leg at the tip where the legs lie within dist_tol of
      // each other): the walk is resumed from the cut, each curve held to
      // the side of it that its way there leads to.
      {
        size_t from = 0;
        while (from < places.size() && places[from][0] != w.u) ++from;
        if (from == places.size()) from = 0;
        // The way each runs: that of the first step on from the point.
        double way[2] = {0.0, 0.0};
        for (int q = 0; q < 2; ++q)
          for (size_t k = from; k + 1 < places.size() && way[q] == 0.0; ++k) way[q] = places[k + 1][q] - places[k][q];
        for (int q = 0; q < 2; ++q)
          for (size_t k = from; k > 0 && way[q] == 0.0; --k) way[q] = places[k][q] - places[k - 1][q];
        auto keeps_way = [&](size_t k) {
          return (places[k + 1][0] - places[k][0]) * way[0] >= 0.0 && (places[k + 1][1] - places[k][1]) * way[1] >= 0.0;
        };
        size_t last = from, first = from;
        while (last + 1 < places.size() && keeps_way(last)) ++last;
        while (first > 0 && keeps_way(first - 1)) --first;
        if (first > 0 || last + 1 < places.size()) {
          bool into_past = false;
          for (int e = 0; e < 2 && !into_past; ++e) {
            const size_t k = e == 0 ? first : last;
            if (!(e == 0 ? k == 1 : k + 2 == places.size())) continue;
            const std::array<double, 2> &turn = places[e == 0 ? 0 : k + 1];
            into_past = gap(turn[0], turn[1]) > tol;
            if (*rc != 0) return false;
          }
          if (into_past) continue;
          if (pass == 0) {
            cut[i] = cut_walks = true;
            continue;
          }
          for (int e = 0; e < 2 && resumed.size() < kMostResumed; ++e) {
            const size_t k = e == 0 ? first : last;
            if (e == 0 ? k == 0 : k + 1 == places.size()) continue;
            const std::array<double, 2> &far = e == 0 ? places.front() : places.back();
            Walk on = w;
            on.u = places[k][0];
            on.v = places[k][1];
            on.far[0] = far[0];
            on.far[1] = far[1];
            for (int q = 0; q < 2; ++q) {
              double *range = q == 0 ? on.a_range : on.b_range;
              const double ahead = e == 0 ? -way[q] : way[q];
              if (ahead > 0.0) range[0] = places[k][q];
              if (ahead < 0.0) range[1] = places[k][q];
            }
            if (on.a_range[1] > on.a_range[0] && on.b_range[1] > on.b_range[0]) resumed.push_back(on);
          }
          places.erase(places.begin() + static_cast<std::ptrdiff_t>(last) + 1, places.end());
          places.erase(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(first));
        }
      }
      if (places.size() < 2) continue;
      // The ends: the last places within dist_tol, taken on by halving
      // towards the places past them, with the foot on b.
      double pr[2], qr[2];
      bool short_run = false;
      for (int e = 0; e < 2 && !short_run; ++e) {
        const std::array<double, 2> &end = e == 0 ? places.front() : places.back();
        const std::array<double, 2> &next = e == 0 ? places[1] : places[places.size() - 2];
        const double d = gap(end[0], end[1]);
        if (*rc != 0) return false;
        if (!(d > tol)) {
          pr[e] = end[0];
          qr[e] = end[1];
          continue;
        }
        splinekit::StretchGauge gauge(b, w.b_range[0], w.b_range[1]);
        double in = next[0], out = end[0], foot = next[1];
        if (!(gap(next[0], next[1]) <= tol)) {
          short_run = true;
          break;
        }
        const double inside = (1.0 - 1e-6) * tol;
        for (int it = 0; it < 48; ++it) {
          const double mid = 0.5 * (in + out);
          double p[3];
          splinekit::curve_point(a, mid, p, rc);
          if (*rc != 0) return false;
          gauge.foot = foot;
          const double dm = gauge.distance(p, rc);
          if (*rc != 0) return false;
          if (dm > inside) {
            out = mid;
          } else {
            in = mid;
            foot = gauge.foot;
          }
        }
        pr[e] = in;
        qr[e] = foot;
      }
      if (short_run || !(pr[0] != pr[1])) continue;
      if (pr[0] > pr[1]) {
        std::swap(pr[0], pr[1]);
        std::swap(qr[0], qr[1]);
      }
      double ends[2][3];
      splinekit::curve_point(a, pr[0], ends[0], rc);
      if (*rc == 0) splinekit::curve_point(a, pr[1], ends[1], rc);
      if (*rc != 0) return false;
      if (!(splinekit::dist3_sq(ends[0], ends[1]) > kRunLength * kRunLength * tol * tol)) continue;
      const int made = near_stretches(a, b, pr, qr, 3, store, rc, kRunSamples);
      if (*rc != 0) return false;
      if (made == 0) continue;
      runs[num_runs][0] = pr[0];
      runs[num_runs][1] = pr[1];
      ++num_runs;
    }
    if (pass == 1) resumed_before = resumed.size();
  }
  if (num_runs == 0) return false;
  for (int i = 0; i < n; ++i) {
    if (on_run(pa[i])) continue;
    store->add_span_pair(1, &pts[i], &pa[i], &pb[i], false, rc);
    if (*rc != 0) return false;
  }
  return true;
}

// The point of a span at t as BScveval gives it, through its own path for
// one Bezier span (eval_span) without the checks of the record.
void span_point(const TRVbsp_curve *cv, double t, double *out, BSrc *rc) {
  double e[1][3];
  splinekit::eval_span(cv, t, 0, e, rc);
  splinekit::copy3(e[0], out);
}

// Spans a and b found to coincide between their contacts (u on a, v on b;
// given, the two contact points), or with overlap false met at two places
// along one line between which they do not coincide, that part by more
// than dist_tol somewhere between: the stretches along which they keep within dist_tol of each
// other appended to store as overlaps (a's parameters first; a shorter one
// as a point where they come closest, or as the meeting given there), the
// rest as nothing: true. The test
// of coincidence samples a few places, and a narrow bulge of one span (a
// turn that the other takes more gently) passes between them. False when
// the two keep within dist_tol (the overlap stands), and on failure with the
// code set.
bool parting_overlap(TRVbsp_curve *a, TRVbsp_curve *b, const TRVpoint *given, const double *u, const double *v,
                     bool overlap, splinekit::RawStore *store, BSrc *rc) {
  constexpr int kSamples = 48;
  const double tol = splinekit::dist_tol();
  // The distance of from(t) from to, with the foot's parameter: Newton's
  // iteration on the foot condition from *foot (the last sample's foot; the
  // pieces run along each other), held to to's range; a distance beyond
  // dist_tol found so is made sure of by the nearest point over all of to
  // (BSmdstptcv, with each curve's work kept from one sample to the next).
  std::unique_ptr<splinekit::CurveNearest> near_a, near_b;
  auto off = [&](TRVbsp_curve *from, TRVbsp_curve *to, double t, double *foot, double *p) {
    double q[3];
    span_point(from, t, q, rc);
    if (*rc != 0) return 0.0;
    if (p) splinekit::copy3(q, p);
    const double lo = splinekit::range_start(to), hi = splinekit::range_end(to);
    double s = std::clamp(*foot, lo, hi), e[3][3], w[3];
    for (int it = 0; it < 12; ++it) {
      splinekit::eval_span(to, s, 2, e, rc);
      if (*rc != 0) return 0.0;
      splinekit::sub3(e[0], q, w);
      const double g = splinekit::dot3(w, e[1]), h1 = splinekit::dot3(e[1], e[1]);
      const double h = h1 + splinekit::dot3(w, e[2]);
      if (!(h1 > 0.0)) break;
      const double next = std::clamp(s - g / (h > 0.0 ? h : h1), lo, hi);
      const bool small = !(std::fabs(next - s) > 1e-12 * (hi - lo));
      s = next;
      if (small) break;
    }
    splinekit::eval_span(to, s, 0, e, rc);
    if (*rc != 0) return 0.0;
    double d = std::sqrt(splinekit::dist3_sq(e[0], q));
    if (d > tol) {
      double base[3], s2 = 0.0, d2 = 0.0;
      splinekit::nearest_point_kept(to, to == a ? &near_a : &near_b, q, &s2, base, &d2, rc);
      if (*rc != 0) return 0.0;
      if (d2 < d) {
        d = d2;
        s = s2;
      }
    }
    *foot = s;
    return d;
  };
  // Whether b between parameters f and g stays within dist_tol of the
  // point p (both are one place of b).
  auto one_place = [&](TRVbsp_curve *cv, double f, double g, const double *p) {
    constexpr int kSteps = 16;
    for (int k = 0; k <= kSteps; ++k) {
      double q[3];
      span_point(cv, f + (g - f) * k / kSteps, q, rc);
      if (*rc != 0) return false;
      if (std::sqrt(splinekit::dist3_sq(q, p)) > tol) return false;
    }
    return true;
  };
  double t[kSamples + 1], d[kSamples + 1], foot[kSamples + 1];
  bool parts = false, strays = false;
  for (int side = 0; side < 2 && !parts; ++side) {
    TRVbsp_curve *from = side == 0 ? a : b, *to = side == 0 ? b : a;
    const double *r = side == 0 ? u : v, *r_to = side == 0 ? v : u;
    const double to_lo = std::min(r_to[0], r_to[1]), to_hi = std::max(r_to[0], r_to[1]);
    double to_ends[2][3];
    bool to_ended = false;
    int worst = 0;
    double at = side == 0 ? v[0] : u[0];
    for (int i = 0; i <= kSamples; ++i) {
      double p[3];
      t[i] = r[0] + (r[1] - r[0]) * i / kSamples;
      d[i] = off(from, to, t[i], &at, p);
      foot[i] = at;
      if (*rc != 0) return false;
      if (d[i] > d[worst]) worst = i;
      // A sample near the other only beyond the part of it between the
      // meetings (the other turns back there, or runs on past a meeting):
      // near that part only if near its end.
      if (!strays && (at < to_lo || at > to_hi)) {
        if (!to_ended) {
          splinekit::curve_point(to, to_lo, to_ends[0], rc);
          if (*rc == 0) splinekit::curve_point(to, to_hi, to_ends[1], rc);
          if (*rc != 0) return false;
          to_ended = true;
        }
        strays = !(splinekit::dist3_sq(p, to_ends[at < to_lo ? 0 : 1]) <= tol * tol);
      }
    }
    // The largest distance about the largest sample, by golden sections.
    double lo = t[std::max(worst - 1, 0)], hi = t[std::min(worst + 1, kSamples)], most = d[worst];
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int it = 0; it < 24 && most <= tol; ++it) {
      const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
      double f1 = foot[worst], f2 = foot[worst];
      const double d1 = off(from, to, x1, &f1, nullptr), d2 = off(from, to, x2, &f2, nullptr);
      if (*rc != 0) return false;
      most = std::max(most, std::max(d1, d2));
      if (d1 > d2)
        hi = x2;
      else
        lo = x1;
    }
    parts = most > tol;
  }
  // Samples near the other only beyond its part between the meetings: the
  // two parts themselves are judged along all their length.
  if (!parts && strays) {
    parts = splinekit::stretch_beyond(a, u[0], u[1], b, v[0], v[1], nullptr, rc) != 0;
    if (*rc != 0) return false;
  }
  // A bulge narrower than the samples' spacing (a sharp turn that the other
  // takes a little apart): found on the poles where the spans allow.
  if (!parts) {
    double far = 0.0;
    parts = splinekit::bulge_beyond(a, u[0], u[1], b, v[0], v[1], &far, rc) != 0;
    if (*rc != 0) return false;
  }
  // A fold's tip of one that runs on past the other's: as narrow as the
  // turn.
  if (!parts) {
    parts = splinekit::tips_beyond(a, u[0], u[1], b, v[0], v[1], nullptr, rc) != 0;
    if (*rc != 0) return false;
  }
  if (!parts) return false;
  // The stretches of a (sampled again) within dist_tol of b, each end taken
  // by halving to where the distance passes dist_tol.
  double at = v[0];
  for (int i = 0; i <= kSamples; ++i) {
    t[i] = u[0] + (u[1] - u[0]) * i / kSamples;
    d[i] = off(a, b, t[i], &at, nullptr);
    foot[i] = at;
    if (*rc != 0) return false;
  }
  auto edge = [&](double in, double out, double f) {
    for (int it = 0; it < 40; ++it) {
      const double mid = 0.5 * (in + out);
      const double dm = off(a, b, mid, &f, nullptr);
      if (*rc != 0) return in;
      (dm <= tol ? in : out) = mid;
    }
    return in;
  };
  // The given meeting whose parameter on a lies about the samples i to j
  // (between their outer neighbours), or -1.
  auto given_in = [&](int i, int j) {
    const double x = t[std::max(i - 1, 0)], y = t[std::min(j + 1, kSamples)];
    for (int e = 0; e < 2; ++e)
      if (u[e] >= std::min(x, y) && u[e] <= std::max(x, y)) return e;
    return -1;
  };
  for (int i = 0; i <= kSamples;) {
    if (!(d[i] <= tol)) {
      ++i;
      continue;
    }
    int j = i, best = i;
    while (j + 1 <= kSamples && d[j + 1] <= tol) {
      ++j;
      if (d[j] < d[best]) best = j;
    }
    const double t0 = i > 0 ? edge(t[i], t[i - 1], foot[i]) : t[i];
    const double t1 = j < kSamples ? edge(t[j], t[j + 1], foot[j]) : t[j];
    if (*rc != 0) return false;
    double f0 = foot[i], f1 = foot[j], p0[3], p1[3];
    off(a, b, t0, &f0, p0);
    off(a, b, t1, &f1, p1);
    if (*rc != 0) return false;
    // An end at a given meeting takes its parameter on b where the feet
    // lead there; where they lead to another branch of b (one that turns
    // back between, along a fold), the foot is the end and the meeting a
    // point of its own.
    bool at_given[2] = {false, false};
    for (int e = 0; e < 2; ++e) {
      if (e == 0 ? i != 0 : j != kSamples) continue;
      at_given[e] = one_place(b, e == 0 ? f0 : f1, v[e], given[e]);
      if (*rc != 0) return false;
    }
    double pr[2] = {t0, t1}, qr[2] = {at_given[0] ? v[0] : f0, at_given[1] ? v[1] : f1};
    for (int e = 0; e < 2; ++e)
      if ((e == 0 ? i == 0 : j == kSamples) && !at_given[e]) {
        store->add_span_pair(1, &given[e], &u[e], &v[e], false, rc);
        if (*rc != 0) return false;
      }
    TRVpoint ends[2];
    auto end_points = [&]() {
      for (int e = 0; e < 2; ++e) {
        double q[3];
        splinekit::curve_point(b, qr[e], q, rc);
        if (*rc != 0) return false;
        splinekit::midpoint(e == 0 ? p0 : p1, q, ends[e]);
      }
      return true;
    };
    if (!end_points()) return false;
    bool stretch = std::sqrt(splinekit::dist3_sq(p0, p1)) > tol && qr[0] != qr[1];
    // The stretches of a record keep within dist_tol of each other along
    // all their length (the samples above see a only near b as a whole).
    // Where b between the ends found runs off (it turns back between them,
    // along a fold, or a given meeting lies on another of its branches),
    // the feet are tried as the ends; where that fails too, the parts that
    // keep together are the records, and where none does the two meet at
    // points only.
    bool as_points = false, added = false;
    if (stretch) {
      int beyond = splinekit::stretch_beyond(a, pr[0], pr[1], b, qr[0], qr[1], nullptr, rc);
      if (*rc != 0) return false;
      if (beyond != 0 && (at_given[0] || at_given[1]) && f0 != f1) {
        const double feet[2] = {f0, f1};
        beyond = splinekit::stretch_beyond(a, pr[0], pr[1], b, feet[0], feet[1], nullptr, rc);
        if (*rc != 0) return false;
        if (beyond == 0) {
          qr[0] = f0;
          qr[1] = f1;
          if (!end_points()) return false;
          for (int e = 0; e < 2; ++e)
            if (at_given[e]) {
              store->add_span_pair(1, &given[e], &u[e], &v[e], false, rc);
              if (*rc != 0) return false;
            }
        }
      }
      if (beyond != 0) {
        added = near_stretches(a, b, pr, qr, 3, store, rc) > 0;
        if (*rc != 0) return false;
        as_points = !added;
      }
    }
    if (added) {
      // The parts of the stretch that keep together are in the store.
    } else if (stretch && !as_points) {
      store->add_span_pair(2, ends, pr, qr, true, rc);
    } else if (as_points && (at_given[0] || at_given[1])) {
      for (int e = 0; e < 2 && *rc == 0; ++e)
        if (at_given[e]) store->add_span_pair(1, &given[e], &u[e], &v[e], false, rc);
    } else if (const int e = !overlap ? given_in(i, j) : -1; e >= 0) {
      // A meeting of the pair found where they come closest there: kept as
      // found (a crossing in its exact place).
      store->add_span_pair(1, &given[e], &u[e], &v[e], false, rc);
    } else {
      double q[3], p[3];
      splinekit::curve_point(a, t[best], p, rc);
      if (*rc == 0) splinekit::curve_point(b, foot[best], q, rc);
      if (*rc != 0) return false;
      TRVpoint pt[1];
      splinekit::midpoint(p, q, pt[0]);
      store->add_span_pair(1, pt, &t[best], &foot[best], false, rc);
    }
    if (*rc != 0) return false;
    i = j + 1;
  }
  return true;
}

// Whether spans a and b lie along one line, each pole within kStrayBand
// dist_tol of the line through the two end poles of a (of b where a's lie
// closer together than 10 dist_tol): spans that stray from a common line
// by a few dist_tol may share stretches where they keep within dist_tol,
// though they do not coincide between their contacts.
constexpr double kStrayBand = 16.0;
// How far from a common line, in dist_tol, the poles of two whole curves may
// lie for the curves to be met along it (see cvcvint): a span's middle pole
// lies about twice as far off as its points, so curves that stray by up to
// some 16 dist_tol from the line are met there.
constexpr double kWholeLineBand = 2.0 * kStrayBand;
bool along_one_line(const TRVbsp_curve *a, const TRVbsp_curve *b) {
  const double tol = splinekit::dist_tol();
  double p[3], q[3], e[3];
  const TRVbsp_curve *by = a;
  splinekit::first_point(a, p);
  splinekit::last_point(a, q);
  if (!(splinekit::dist3_sq(p, q) > 100.0 * tol * tol)) {
    by = b;
    splinekit::first_point(b, p);
    splinekit::last_point(b, q);
    if (!(splinekit::dist3_sq(p, q) > 100.0 * tol * tol)) return false;
  }
  (void)by;
  splinekit::sub3(q, p, e);
  const double len = splinekit::norm3(e);
  for (double &c : e) c /= len;
  const double band = kStrayBand * tol;
  for (const TRVbsp_curve *cv : {a, b})
    for (TRVlong i = 0; i < cv->num_poles; ++i) {
      double r[3], v[3], c[3];
      splinekit::cartesian_pole(cv, i, r);
      splinekit::sub3(r, p, v);
      splinekit::cross3(v, e, c);
      if (!(splinekit::dot3(c, c) <= band * band)) return false;
    }
  return true;
}

// The meetings of spans a and b that the span pair intersection found (n
// points; overlap: the two coincide between them) appended to store: two
// contacts between which the spans part, or along one line stray apart, as
// the stretches beside them that keep within dist_tol (parting_overlap);
// with part_runs, points where the two run together as the stretches they
// share through them (near_runs); the rest as found. False on failure with
// the code set.
bool meet_span_pair(TRVbsp_curve *a, TRVbsp_curve *b, int n, const TRVpoint *pts, const double *pa, const double *pb,
                    bool overlap, bool along_lines, bool part_runs, splinekit::RawStore *store, BSrc *rc) {
  if (n == 0) return true;
  if (n == 2 && (overlap || (along_lines && along_one_line(a, b)))) {
    const bool parted = parting_overlap(a, b, pts, pa, pb, overlap, store, rc);
    if (*rc != 0) return false;
    if (parted) return true;
  }
  if (!overlap && along_lines && part_runs) {
    if (near_runs(a, b, n, pts, pa, pb, store, rc)) return true;
    if (*rc != 0) return false;
  }
  store->add_span_pair(n, pts, pa, pb, overlap, rc);
  return *rc == 0;
}

}  // namespace

namespace {

// BScvcvint; near, when not null, is what the caller knows of cv1 (see
// splinekit::cvcvint_near). along_lines: curves, and pairs of straight
// spans, that lie along one line are met along it (the self-intersection
// treats its straight spans on its own and asks without). one_curve: cv0
// and cv1 are pieces of one curve (the merge keeps the meetings of its
// branches apart, see cvcv_sort). part_runs: a span pair that meets at
// points where the curves run together within dist_tol has the stretch
// they share traced and returned as an overlap (near_runs); callers that
// need the crossing points of offsets beside each other ask without.
void cvcvint(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, int num_in_pts, int num_in_over,
             TRVpoint *int_pts, double *par0, double *par1, TRVpoint *end_pts, double *over0, double *over1,
             int *n_int, int *nover, TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts,
             double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0, double **xover1,
             const splinekit::NearRest *near, bool along_lines, bool one_curve, BSrc *rc,
             bool part_runs = false) {
  RcScope status(rc, "BScvcvint");
  const splinekit::ResultBuffers out{num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0,
                                     over1, n_int, nover, out_pt_alloc, out_over_alloc, xint_pts,
                                     xpar0, xpar1, xend_pts, xover0, xover1};
  if (!n_int || !nover || !out_pt_alloc || !out_over_alloc || !xint_pts || !xpar0 || !xpar1 || !xend_pts ||
      !xover0 || !xover1 || (num_in_pts > 0 && (!int_pts || !par0 || !par1)) ||
      (num_in_over > 0 && (!end_pts || !over0 || !over1))) {
    out.clear();
    status.fail(BSNULL);
    return;
  }
  out.clear();
  // What the caller vouches for of cv1 (its check and box) is not found again.
  const bool known = near != nullptr && near->known;
  for (const TRVbsp_curve *cv : {cv0, cv1}) {
    if (known && cv == cv1) continue;
    const BSrc code = splinekit::check_curve(cv, BS_MAX_SPAN_ORDER);
    if (code != BSSUCCESS) {
      status.fail(code);
      return;
    }
  }
  const double dist_tol = splinekit::dist_tol();
  int code0 = splinekit::kUnclassified, code1 = splinekit::kUnclassified;

  // Two straight segments. Asked for the stretches curves share, two whose
  // poles lie within kWholeLineBand dist_tol of one line, but not all
  // within dist_tol of each other's, are met along it below: at a tiny
  // angle they keep within dist_tol of each other along a stretch, of which
  // the segment pair gives only the crossing.
  auto near_one_line = [&]() {
    double origin[3], dir[3], spread = 0.0;
    BSrc lrc = 0;
    return part_runs && along_lines &&
           splinekit::common_line(cv0, cv1, origin, dir, &spread, &lrc, kWholeLineBand) && spread > dist_tol;
  };
  if (cv0->order == 2 && cv0->num_poles == 2 && cv1->order == 2 && cv1->num_poles == 2 && !near_one_line()) {
    TRVpoint l0[2], l1[2];
    splinekit::first_point(cv0, l0[0]);
    splinekit::last_point(cv0, l0[1]);
    splinekit::first_point(cv1, l1[0]);
    splinekit::last_point(cv1, l1[1]);
    const double sq = splinekit::dist_sqtol();
    code0 = splinekit::dist3_sq(l0[0], l0[1]) < sq ? splinekit::kPointCurve : splinekit::kSegmentCurve;
    code1 = splinekit::dist3_sq(l1[0], l1[1]) < sq ? splinekit::kPointCurve : splinekit::kSegmentCurve;
    if (code0 != splinekit::kPointCurve && code1 != splinekit::kPointCurve) {
      splinekit::lnln_int(l0, l1, cv0->knots, cv1->knots, cv0->rational ? cv0->weights : nullptr,
                          cv1->rational ? cv1->weights : nullptr, num_in_pts, num_in_over, int_pts, par0, par1,
                          end_pts, over0, over1, n_int, nover, out_pt_alloc, out_over_alloc, xint_pts, xpar0, xpar1,
                          xend_pts, xover0, xover1, status.ptr());
      return;
    }
  }
  splinekit::null_weights(cv0);
  splinekit::null_weights(cv1);

  Side s0{cv0, 0, 0.0, {}, {}, code0}, s1{cv1, 0, 0.0, {}, {}, code1};
  for (Side *s : {&s0, &s1}) {
    if (known && s == &s1) {
      splinekit::copy3(near->min, s1.min);
      splinekit::copy3(near->max, s1.max);
      continue;
    }
    splinekit::pole_box(s->cv, s->min, s->max, status.ptr());
    if (status.failed()) return;
  }
  if (!BSbxint(status.ptr(), s0.min, s0.max, s1.min, s1.max)) return;
  for (Side *s : {&s0, &s1}) {
    if (s->code != splinekit::kUnclassified) continue;
    s->code = codeBScvcvint(s->cv, status.ptr());
    if (status.failed()) return;
  }
  // Pieces of one curve: a piece whose poles lie within dist_tol of their
  // mean but whose ends lie farther apart (a fold cut off between a turn
  // and its span's end) is met as a curve, not passed over as a point.
  auto piece_code = [one_curve](const TRVbsp_curve *cv, int code) {
    return one_curve && code == splinekit::kPointCurve && splinekit::ends_apart(cv) ? splinekit::kGeneralCurve : code;
  };
  for (Side *s : {&s0, &s1}) s->code = piece_code(s->cv, s->code);

  // A curve that is a single point.
  if (s0.code == splinekit::kPointCurve || s1.code == splinekit::kPointCurve) {
    int n = 0;
    double pt[3], p0 = 0.0, p1 = 0.0;
    if (s0.code == splinekit::kPointCurve)
      BSptcv_int(cv0, cv1, s1.code, &n, pt, &p0, &p1, status.ptr());
    else
      BSptcv_int(cv1, cv0, s0.code, &n, pt, &p1, &p0, status.ptr());
    if (status.failed() || n == 0) return;
    splinekit::ResultBuffers::Points dst{};
    const BSrc code = out.point_slots(1, &dst);
    if (code != BSSUCCESS) {
      status.fail(code);
      return;
    }
    splinekit::copy3(pt, dst.pts[0]);
    dst.par0[0] = p0;
    dst.par1[0] = p1;
    return;
  }

  // Two curves along one straight line: the stretches they share, found
  // along the line whatever the curves' spans, and where they touch. Curves
  // whose poles lie up to kWholeLineBand dist_tol off the line are seen
  // along it too: they may keep within dist_tol of each other over part of a span
  // pair and part by a few dist_tol elsewhere, where the span pair
  // intersection finds only the crossings at the parts' ends; along the line
  // the parts where their offsets keep within dist_tol are found
  // (line_meetings, bounded by the offsets' spread).
  {
    double origin[3], dir[3], spread = 0.0;
    if (along_lines && splinekit::common_line(cv0, cv1, origin, dir, &spread, status.ptr(), kWholeLineBand)) {
      splinekit::RawStore store;
      bool done = false;
      if (!splinekit::line_meetings(cv0, cv1, origin, dir, spread, false, &store, &done, status.ptr())) return;
      if (store.empty()) return;
      const double kt0 = splinekit::knot_tolerance(cv0, status.ptr());
      if (status.failed()) return;
      const double kt1 = splinekit::knot_tolerance(cv1, status.ptr());
      if (status.failed()) return;
      // The stretches join only across turns of both curves at one place:
      // a turn of one a few dist_tol beyond the other's is not shared.
      splinekit::sort_raw(cv0, cv1, rem_dup, false, kt0, kt1, store, out, status.ptr(), false, true);
      return;
    }
    if (status.failed()) return;
  }

  // Two polylines.
  if (cv0->order == 2 && cv1->order == 2) {
    BSlsls_int(cv0, cv1, rem_dup, num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0, over1, n_int,
               nover, out_pt_alloc, out_over_alloc, xint_pts, xpar0, xpar1, xend_pts, xover0, xover1,
               status.ptr());
    return;
  }

  // General curves: the one with more spans is the tree curve.
  for (Side *s : {&s0, &s1}) s->spans = static_cast<int>(s->cv->num_poles) - s->cv->order + 1;
  const bool swapped = s1.spans > s0.spans;
  Side &tree_side = swapped ? s1 : s0;
  Side &walk_side = swapped ? s0 : s1;
  TRVbsp_curve *tcv = tree_side.cv, *wcv = walk_side.cv;
  // The spans of the tree curve given as the candidates of the one walked
  // span, in place of the range tree's answer: the tree is then not built.
  // The tree's leaves are the spans' pole boxes, and every pair it answers
  // is tested on the Bezier boxes below; a list that holds every span
  // whose Bezier box comes within dist_tol of the walked one gives the same
  // pairs in the same (ascending) order. A curve too long for the tree
  // takes the tree, to fail as it does.
  const bool listed = near != nullptr && walk_side.spans == 1 && swapped && tree_side.spans <= (1 << 19);
  // The knot tolerance of a listed tree curve (a pass over all its poles)
  // decides only whether one of the listed spans is too short to count and
  // how the merge treats overlaps; it never exceeds basis_tol times the
  // curve's parameter range (the polygon length it is divided by is at
  // least 1, and the knot steps only lower it). So it is found only when a
  // listed span is shorter than that bound, or before overlaps are merged.
  bool tree_tol_known = true;
  double tree_tol_bound = 0.0;
  for (Side *s : {&s0, &s1}) {
    if (listed && known && s == &tree_side) {
      tree_tol_bound = BSparameters[BSTOLBASIS] * (splinekit::range_end(s->cv) - splinekit::range_start(s->cv));
      if (tree_tol_bound >= 0.0) {
        tree_tol_known = false;
        s->knot_tol = tree_tol_bound;
        continue;
      }
    }
    s->knot_tol = splinekit::knot_tolerance(s->cv, status.ptr());
    if (status.failed()) return;
  }
  auto know_tree_tol = [&]() {
    if (!tree_tol_known) {
      tree_side.knot_tol = splinekit::rest_knot_tolerance(tcv, *near, status.ptr());
      tree_tol_known = true;
    }
    return status.ok();
  };

  splinekit::RawStore store;
  TRVpoint pts[BS_SPAN_PAIR_POINTS];
  double pa[BS_SPAN_PAIR_POINTS], pb[BS_SPAN_PAIR_POINTS];
  int n = 0;
  TRVboolean overlap = FALSE;
  // Crossings of a span pair of one curve away from the stretch along which
  // the two coincide.
  splinekit::BesideOverlap beside;
  splinekit::BesideOverlap *want_beside = one_curve ? &beside : nullptr;

  if (s0.spans == 1 && s1.spans == 1) {
    BSbezier_info b0, b1;
    if (!b0.copy_span(cv0, status.ptr()) || !b1.copy_span(cv1, status.ptr())) return;
    splinekit::xspnspn(&b0.curve, &b1.curve, s0.code, s1.code, &n, pts, pa, pb, &overlap, one_curve, want_beside,
                       status.ptr());
    if (status.failed()) return;
    // Two contacts of spans along one line that do not coincide between
    // them: where the spans stray apart between the contacts, the stretches
    // beside them along which they keep within dist_tol are theirs.
    if (!meet_span_pair(&b0.curve, &b1.curve, n, pts, pa, pb, overlap != 0, along_lines, part_runs, &store,
                        status.ptr()))
      return;
    if (beside.n > 0) store.add_span_pair(beside.n, beside.pts, beside.par1, beside.par2, false, status.ptr());
    if (status.failed()) return;
  } else {
    const bool walk_single = walk_side.spans == 1;
    splinekit::RangeTree<BStree_ptrc> tree;
    if (!listed) {
      splinekit::span_range_tree(tcv, tree_side.knot_tol, walk_side.min, walk_side.max, &tree.num_level,
                                 tree.num_rng, tree.rng_ptr, status.ptr());
      if (status.failed()) return;
    }
    // The candidate list of the tree's queries (a listed tree curve needs
    // none).
    std::optional<splinekit::CandidateList> cand;
    if (!listed) {
      cand.emplace();
      if (!cand->ok()) {
        status.fail(BSNOMEMORY);
        return;
      }
    }
    SpanCache cache;
    BSbezier_info wrec;
    const int wk = wcv->order;
    for (int s = 0; s < walk_side.spans; ++s) {
      const int j = wk - 1 + s;
      const double wlen = std::fabs(wcv->knots[j + 1] - wcv->knots[j]);
      // Spans shorter than the knot tolerance count as none; so do those too
      // short for the basis, which a curve with a span a little above
      // zero_tol (knot tolerance a tenth of that) may hold too.
      if (wlen < walk_side.knot_tol || splinekit::below_span_length(wlen)) continue;
      TRVbsp_curve *wspan;
      const double *wmin, *wmax;
      int wcode;
      if (!walk_single) {
        if (!wrec.extract(wcv, j, status.ptr())) return;
        wspan = &wrec.curve;
        wmin = wrec.minmax[0];
        wmax = wrec.minmax[1];
        wcode = piece_code(wspan, wrec.code);
      } else {
        // The walked curve itself is the span: clamped in place.
        if (!BScnvtomkt(status.ptr(), wcv)) return;
        splinekit::pole_box(wcv, walk_side.min, walk_side.max, status.ptr());
        if (status.failed()) return;
        wspan = wcv;
        wmin = walk_side.min;
        wmax = walk_side.max;
        wcode = walk_side.code;
      }
      if (wcode == splinekit::kPointCurve) continue;
      if (!splinekit::boxes_meet(wmin, wmax, tree_side.min, tree_side.max, dist_tol)) continue;
      // The walked span's Bezier poles for the hull test of each pair (none
      // when it is not a Bezier span with positive weights).
      splinekit::BezierPiece wpiece;
      const bool wloaded = splinekit::load_bezier(wspan, &wpiece);
      double wlo[3] = {0.0, 0.0, 0.0}, whi[3] = {0.0, 0.0, 0.0};
      if (wloaded) splinekit::piece_box(wpiece, wlo, whi);
      const int *ind = nullptr;
      int num = 0;
      if (listed) {
        ind = near->spans.data();
        num = static_cast<int>(near->spans.size());
      } else {
        if (!tree.has_top()) continue;
        const TRVpoint srange[2] = {{wmin[0], wmin[1], wmin[2]}, {wmax[0], wmax[1], wmax[2]}};
        cand->num = 0;
        BScvcmp_rng(srange, tree.num_level, tree.rng_ptr, 0, &cand->num, &cand->ind, status.ptr());
        if (status.failed()) return;
        ind = cand->ind;
        num = cand->num;
      }
      for (int k = 0; k < num; ++k) {
        const int c = ind[k];
        if (c < 0 || c >= tree_side.spans) continue;
        const int jt = tcv->order - 1 + c;
        const double tlen = std::fabs(tcv->knots[jt + 1] - tcv->knots[jt]);
        if (splinekit::below_span_length(tlen)) continue;
        if (!tree_tol_known && tlen < tree_tol_bound && !know_tree_tol()) return;
        if (tree_tol_known && tlen < tree_side.knot_tol) continue;
        // A box the caller vouches for (it holds the span's Bezier poles)
        // that the walked span's does not meet: the Bezier boxes would not
        // meet either.
        if (listed && !near->boxes.empty() &&
            !splinekit::boxes_meet(wmin, wmax, &near->boxes[6 * static_cast<size_t>(k)],
                                   &near->boxes[6 * static_cast<size_t>(k) + 3], dist_tol))
          continue;
        BSbezier_info *trec = cache.get(tcv, c, listed ? near : nullptr, status.ptr());
        if (trec == nullptr) return;
        const int tcode = piece_code(&trec->curve, trec->code);
        if (tcode == splinekit::kPointCurve) continue;
        if (!splinekit::boxes_meet(wmin, wmax, trec->minmax[0], trec->minmax[1], dist_tol)) continue;
        // Spans whose pole hulls lie farther apart than 10 dist_tol have
        // no point within dist_tol of each other: no contact at their ends,
        // no crossing and no near miss, so the pair gives nothing. Within
        // one curve most pairs whose boxes meet are of this kind (the boxes
        // of a curving span are wide), and the span pair intersection would
        // search each of them in full.
        if (wloaded) {
          splinekit::BezierPiece tpiece;
          if (splinekit::load_bezier(&trec->curve, &tpiece) &&
              splinekit::hulls_apart(wpiece, wlo, whi, tpiece, kHullGap * dist_tol))
            continue;
        }
        // Two straight spans along one line, one of which turns back along
        // it: the stretches they share, found along the line (the end
        // contacts see at most one of them).
        if (along_lines && straight_pair(&trec->curve, wspan, &store, status.ptr())) continue;
        if (status.failed()) return;
        splinekit::xspnspn(&trec->curve, wspan, tcode, wcode, &n, pts, pa, pb, &overlap, one_curve,
                           want_beside, status.ptr());
        if (status.failed()) return;
        if (beside.n > 0) {
          store.add_span_pair(beside.n, beside.pts, beside.par1, beside.par2, false, status.ptr());
          if (status.failed()) return;
        }
        if (n == 0) continue;
        if (one_curve && overlap && n == 2 && straying_line_pair(&trec->curve, wspan, pa, pb, &store, status.ptr()))
          continue;
        if (status.failed()) return;
        if (!meet_span_pair(&trec->curve, wspan, n, pts, pa, pb, overlap != 0, along_lines, part_runs,
                            &store, status.ptr()))
          return;
      }
    }
  }
  if (store.empty()) return;
  // The merge reads the knot tolerances only for overlaps and when it keeps
  // points that coincide in space (rem_dup FALSE); otherwise the bound
  // stands in for the tree curve's.
  if ((store.num_over > 0 || !rem_dup) && !know_tree_tol()) return;
  splinekit::sort_raw(tcv, wcv, rem_dup, swapped, tree_side.knot_tol, walk_side.knot_tol, store, out,
                      status.ptr(), one_curve);
}

// The parameters of the returned points and overlap ends that lie at a
// break of their curve name the side their point lies on (see
// name_break_sides): a span search finds a point at the start of the piece
// after a break with the knot value, which BScveval takes for the end of the
// piece before it. Points stay in ascending cv0 parameter. With
// keep_unjumped, a point that no parameter names within dist_tol is kept
// where its curve does not jump there and passes it within a rounding step
// of the parameter (see cvcvint_near).
void name_sides(const TRVbsp_curve *cv0, const TRVbsp_curve *cv1, TRVpoint *int_pts, double *par0, double *par1,
                TRVpoint *end_pts, double *over0, double *over1, int *n_int, const int *nover,
                const TRVboolean *out_pt_alloc, const TRVboolean *out_over_alloc, TRVpoint **xint_pts,
                double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0, double **xover1,
                BSrc rc, bool keep_unjumped = false) {
  if (rc != 0 || !n_int || !nover || !out_pt_alloc || !out_over_alloc || !xint_pts || !xpar0 || !xpar1 ||
      !xend_pts || !xover0 || !xover1)
    return;
  TRVpoint *pts = *out_pt_alloc ? *xint_pts : int_pts;
  double *p0 = *out_pt_alloc ? *xpar0 : par0, *p1 = *out_pt_alloc ? *xpar1 : par1;
  double *o0 = *out_over_alloc ? *xover0 : over0, *o1 = *out_over_alloc ? *xover1 : over1;
  // Nothing to name unless a parameter lies at a break of its curve.
  auto may_name = [&](const TRVbsp_curve *cv, const double *pars, const double *overs) {
    return (*n_int > 0 && splinekit::may_name_breaks(cv, *n_int, pars)) ||
           (*nover > 0 && splinekit::may_name_breaks(cv, 2 * *nover, overs));
  };
  if (!may_name(cv0, p0, o0) && !may_name(cv1, p1, o1)) return;
  if (*n_int > 0) {
    splinekit::name_break_sides(cv1, *n_int, pts, p1);
    if (splinekit::name_break_sides(cv0, *n_int, pts, p0))
      for (int i = 1; i < *n_int; ++i)
        for (int j = i; j > 0 && p0[j] < p0[j - 1]; --j) {
          std::swap(p0[j], p0[j - 1]);
          std::swap(p1[j], p1[j - 1]);
          for (int c = 0; c < 3; ++c) std::swap(pts[j][c], pts[j - 1][c]);
        }
    // A point that neither side of its break names is on no piece that
    // BScveval gives: it is dropped.
    auto unnamed = [&](const TRVbsp_curve *cv, double par, const double *pt) {
      return splinekit::unnamed_at_break(cv, par, pt) &&
             (!keep_unjumped || splinekit::jumps_near(cv, par, true) || !splinekit::within_a_step(cv, par, pt));
    };
    int w = 0;
    for (int i = 0; i < *n_int; ++i) {
      if (unnamed(cv0, p0[i], pts[i]) || unnamed(cv1, p1[i], pts[i])) continue;
      if (w != i) {
        p0[w] = p0[i];
        p1[w] = p1[i];
        splinekit::copy3(pts[i], pts[w]);
      }
      ++w;
    }
    *n_int = w;
  }
  if (*nover > 0) {
    TRVpoint *ends = *out_over_alloc ? *xend_pts : end_pts;
    splinekit::name_break_sides(cv0, 2 * *nover, ends, o0);
    splinekit::name_break_sides(cv1, 2 * *nover, ends, o1);
  }
}

}  // namespace

extern "C" void BScvcvint(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, int num_in_pts,
                          int num_in_over, TRVpoint *int_pts, double *par0, double *par1, TRVpoint *end_pts,
                          double *over0, double *over1, int *n_int, int *nover, TRVboolean *out_pt_alloc,
                          TRVboolean *out_over_alloc, TRVpoint **xint_pts, double **xpar0, double **xpar1,
                          TRVpoint **xend_pts, double **xover0, double **xover1, BSrc *rc) {
  splinekit::cvcvint_runs(cv0, cv1, rem_dup, num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0, over1,
                          n_int, nover, out_pt_alloc, out_over_alloc, xint_pts, xpar0, xpar1, xend_pts, xover0,
                          xover1, true, rc);
}

void splinekit::cvcvint_runs(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, int num_in_pts,
                             int num_in_over, TRVpoint *int_pts, double *par0, double *par1, TRVpoint *end_pts,
                             double *over0, double *over1, int *n_int, int *nover, TRVboolean *out_pt_alloc,
                             TRVboolean *out_over_alloc, TRVpoint **xint_pts, double **xpar0, double **xpar1,
                             TRVpoint **xend_pts, double **xover0, double **xover1, bool part_runs, BSrc *rc) {
  BSrc own = 0;
  cvcvint(cv0, cv1, rem_dup, num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0, over1, n_int, nover,
          out_pt_alloc, out_over_alloc, xint_pts, xpar0, xpar1, xend_pts, xover0, xover1, nullptr, true, false,
          &own, part_runs);
  if (rc) *rc = own;
  name_sides(cv0, cv1, int_pts, par0, par1, end_pts, over0, over1, n_int, nover, out_pt_alloc, out_over_alloc,
             xint_pts, xpar0, xpar1, xend_pts, xover0, xover1, own);
}

double splinekit::rest_knot_tolerance(const TRVbsp_curve *cv1, const NearRest &near, BSrc *rc) {
  const TRVbsp_curve *whole = near.whole;
  const int k = cv1->order;
  const TRVlong np = cv1->num_poles;
  const std::int64_t from = near.key_base;
  // The poles (and weights) cv1 shares with whole: from index k - 1 on,
  // those of whole from key_base on, checked here to the last bit.
  const bool shares = near.known && whole != nullptr && near.whole_sums != nullptr && k >= 1 && np >= k &&
                      whole->rational == cv1->rational && from >= k - 1 && from < whole->num_poles &&
                      np - (k - 1) == whole->num_poles - from;
  if (!shares) return knot_tolerance(cv1, rc);
  const size_t tail = static_cast<size_t>(np - (k - 1));
  if (std::memcmp(cv1->poles + 3 * (k - 1), whole->poles + 3 * from, sizeof(double) * 3 * tail) != 0 ||
      (cv1->rational && std::memcmp(cv1->weights + (k - 1), whole->weights + from, sizeof(double) * tail) != 0))
    return knot_tolerance(cv1, rc);
  WholeSums &sums = *near.whole_sums;
  const TRVlong n = whole->num_poles;
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  if (sums.legs.empty() || sums.zero_tol != zero_tol) {
    sums.legs.resize(static_cast<size_t>(n));
    polygon_legs(n, whole->poles, whole->rational ? whole->weights : nullptr, sums.legs.data());
    sums.zero_tol = zero_tol;
    sums.least_step.assign(static_cast<size_t>(n) + 2, std::numeric_limits<double>::infinity());
    for (TRVlong j = n; j >= 1; --j) {
      const double d = std::fabs(whole->knots[j] - whole->knots[j - 1]);
      double &least = sums.least_step[static_cast<size_t>(j)];
      least = sums.least_step[static_cast<size_t>(j) + 1];
      if (d > zero_tol && d < least) least = d;
    }
  }
  // BScumdist's sum in its order: the legs among cv1's first k poles, then
  // the shared legs.
  const double *weights = cv1->rational ? cv1->weights : nullptr;
  double length = polygon_legs(k, cv1->poles, weights, nullptr);
  for (TRVlong i = from; i + 1 < n; ++i) length += sums.legs[static_cast<size_t>(i)];
  // The knot steps cv1's tolerance passes over (from index k on) are
  // whole's from from + 1 on when its knots from k - 1 on are whole's from
  // from on; cv1's index i is whole's i - (k - 1) + from.
  const bool same_knots =
      std::memcmp(cv1->knots + (k - 1), whole->knots + from, sizeof(double) * (tail + 1)) == 0;
  if (rc) *rc = 0;
  return knot_tol_of_length(k, cv1->knots, np, length,
                            same_knots ? sums.least_step.data() + (from - (k - 1)) : nullptr);
}

void splinekit::cvcvint_near(TRVbsp_curve *span, TRVbsp_curve *cv1, const NearRest *near,
                             TRVboolean rem_dup, int num_in_pts, int num_in_over, TRVpoint *int_pts, double *par0,
                             double *par1, TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
                             TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts,
                             double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0,
                             double **xover1, BSrc *rc) {
  BSrc own = 0;
  cvcvint(span, cv1, rem_dup, num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0, over1, n_int, nover,
          out_pt_alloc, out_over_alloc, xint_pts, xpar0, xpar1, xend_pts, xover0, xover1, near, false, true, &own);
  if (rc) *rc = own;
  name_sides(span, cv1, int_pts, par0, par1, end_pts, over0, over1, n_int, nover, out_pt_alloc, out_over_alloc,
             xint_pts, xpar0, xpar1, xend_pts, xover0, xover1, own, true);
}
