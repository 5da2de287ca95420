// Offset of a curve in the xy-plane of its local frame: the curve cut at its
// corner knots into pieces, each piece offset, the corner between each pair
// of neighbouring pieces treated, and the offsets and corner pieces joined
// into one curve with the curve's parameter range (closed when the curve is).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace splinekit::off {

namespace {

// The refinement of one piece: a single quadratic span whose control polygon
// turns back by more than about 170 degrees gets five knots near its turn,
// placed at the same relative places on the piece's own range, in a new
// record *out (*refined true); any other piece is left to be used as it is
// (*refined false, out empty).
bool turn_knots(TRVbsp_curve *incv, OwnedCurve *out, bool *refined, BSrc *rc) {
  *refined = false;
  if (!(incv->order == 3 && incv->num_poles == 3)) return true;
  double p0[3], p1[3], p2[3], u[3], w[3];
  cart_pole(incv, 0, p0);
  cart_pole(incv, 1, p1);
  cart_pole(incv, 2, p2);
  sub3(p1, p0, u);
  sub3(p2, p1, w);
  const double d1 = norm3(u), d2 = norm3(w);
  if (!BSnorvec(rc, u) || !BSnorvec(rc, w)) return false;
  if (dot3(u, w) >= -0.9848) return true;
  const double t = d1 / (d1 + d2);
  const double a = lo_knot(incv), b = hi_knot(incv);
  const double rel[5] = {t - 0.025 * t, t - 0.01 * t, t, t + 0.01 * (1 - t), t + 0.025 * (1 - t)};
  double kn[11] = {a, a, a, 0, 0, 0, 0, 0, b, b, b};
  for (int i = 0; i < 5; ++i) kn[3 + i] = a + (b - a) * rel[i];
  if (!out->alloc(3, 8, incv->rational, rc)) return false;
  BSadd_kts(incv, 8, kn, out->cv, rc);
  if (*rc != 0) return false;
  out->cv->num_poles = 8;
  out->cv->num_knots = 11;
  *refined = true;
  return true;
}

// Whether the m vectors v[0..m-1] of the plane all lie in one open
// half-plane through the origin (none of them zero), and if so a unit
// direction d[] with a positive dot product with each: one of them is the
// most clockwise, the others lie less than a half turn counterclockwise of
// it, and d is the bisector of the two extremes, checked against every
// vector with a margin for rounding.
bool open_half_plane(const double (*v)[2], int m, double *d) {
  // All of them inside a half plane: a positive dot product with their sum
  // (with a margin for rounding) settles most sets at once.
  const auto in_half = [&](const double *c) {
    for (int j = 0; j < m; ++j) {
      const double dv = c[0] * v[j][0] + c[1] * v[j][1];
      if (!(dv > 0.0 && dv * dv > 1e-18 * (c[0] * c[0] + c[1] * c[1]) * (v[j][0] * v[j][0] + v[j][1] * v[j][1])))
        return false;
    }
    return true;
  };
  d[0] = d[1] = 0.0;
  for (int j = 0; j < m; ++j) d[0] += v[j][0], d[1] += v[j][1];
  const double ls = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  if (ls > 0.0 && in_half(d)) {
    d[0] /= ls, d[1] /= ls;
    return true;
  }
  for (int i = 0; i < m; ++i) {
    if (v[i][0] == 0.0 && v[i][1] == 0.0) return false;
  }
  for (int i = 0; i < m; ++i) {
    int last = i;
    bool first = true;
    for (int j = 0; j < m && first; ++j) {
      const double cr = v[i][0] * v[j][1] - v[i][1] * v[j][0];
      first = cr > 0.0 || (cr == 0.0 && v[i][0] * v[j][0] + v[i][1] * v[j][1] > 0.0);
      if (first && v[last][0] * v[j][1] - v[last][1] * v[j][0] > 0.0) last = j;
    }
    if (!first) continue;
    const double li = std::sqrt(v[i][0] * v[i][0] + v[i][1] * v[i][1]);
    const double ll = std::sqrt(v[last][0] * v[last][0] + v[last][1] * v[last][1]);
    d[0] = v[i][0] / li + v[last][0] / ll, d[1] = v[i][1] / li + v[last][1] / ll;
    const double ld = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (!(ld > 0.0)) return false;
    d[0] /= ld, d[1] /= ld;
    return in_half(d);
  }
  return false;
}


thread_local bool t_span_cusps_uncut = false;
thread_local bool t_span_cusps_cut = false;

// Parameters well inside a span where the curve stops and turns back
// without a knot there: its derivative vanishes (to within a hundredth of
// the distance tolerance over the span's support). The offset jumps there
// from one side of the curve to the other, which no refinement of a span
// can follow; raised to multiplicity order - 1, such a parameter makes the
// poles about it one point, a cusp cut like those of equal poles. Spans
// where the speed cannot fall so low (span_speed_above) are not searched.
void span_cusps(const TRVbsp_curve *cv, double kt, std::vector<double> *out) {
  const int k = cv->order;
  const TRVlong n = cv->num_poles;
  const double *U = cv->knots;
  const double limit = 0.01 * BSparameters[BSTOLDIST];
  BSrc rc = 0;
  auto speed = [&](double u) {
    double pt[3], der[3];
    if (!eval1(cv, u, pt, der, &rc)) return HUGE_VAL;
    return std::hypot(der[0], der[1]);
  };
  for (TRVlong s = k - 1; s < n; ++s) {
    const double a = U[s], b = U[s + 1];
    if (!(b - a > 64.0 * kt)) continue;
    // After the insertion of a cusp the poles about it lie apart by the
    // speed times at most the support's length over order - 1.
    const double reach = (U[std::min<TRVlong>(s + k - 1, n + k - 1)] - U[std::max<TRVlong>(s - k + 2, 0)]) / (k - 1);
    if (span_speed_above(cv, s, limit / reach)) continue;
    constexpr int kSamples = 16;
    double sp[kSamples + 1];
    for (int m = 0; m <= kSamples; ++m) sp[m] = speed(a + (b - a) * m / kSamples);
    for (int m = 1; m < kSamples; ++m) {
      if (!(sp[m] <= sp[m - 1] && sp[m] <= sp[m + 1])) continue;
      // Golden-section search of the least speed about the sample.
      double lo = a + (b - a) * (m - 1) / kSamples, hi = a + (b - a) * (m + 1) / kSamples;
      const double g = 0.5 * (std::sqrt(5.0) - 1.0);
      double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = speed(x1), f2 = speed(x2);
      for (int it = 0; it < 80 && hi - lo > 4.0 * DBL_EPSILON * (std::fabs(lo) + std::fabs(hi)); ++it) {
        if (f1 <= f2) hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = speed(x1);
        else lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = speed(x2);
      }
      const double u = f1 <= f2 ? x1 : x2;
      if (!(u - a > 64.0 * kt && b - u > 64.0 * kt)) continue;
      if (std::min(f1, f2) * reach <= limit && (out->empty() || u - out->back() > 64.0 * kt)) out->push_back(u);
    }
  }
}

// The curve with its cusps made of equal poles cut like corners. At an
// interior knot u of multiplicity m below order - 1 (its first copy at
// index j) the curve's point is a combination of poles j + m - order ..
// j - 1 alone and its derivative one of their differences: where these
// order - m poles are one point, the curve stops at that pole, a cusp, as
// at a knot of multiplicity order - 1, but without that knot the curve is
// not cut there (a shorter run of equal poles only gives the polygon legs of
// no length, and the curve passes on). Such knots are raised to
// multiplicity order - 1 in a new record *out (*raised true); otherwise out
// stays empty. cusp_knots lists the knots raised so (knot tolerance kt) in
// *out, with the cusps inside spans (span_cusps, listed apart in *spans).
void cusp_knots(const TRVbsp_curve *cv, double kt, std::vector<double> *out, std::vector<double> *spans) {
  out->clear();
  const int k = cv->order;
  const TRVlong n = cv->num_poles;
  if (k < 3 || n <= k) return;
  const double *U = cv->knots;
  std::vector<double> &added = *out;
  for (TRVlong j = k; j < n;) {
    TRVlong e = j + 1;
    while (e < n && std::fabs(U[e] - U[j]) < kt) ++e;
    const int m = static_cast<int>(e - j);
    if (m < k - 1 && U[j] - U[k - 1] >= kt && U[n] - U[j] >= kt) {
      double c[3], q[3];
      cart_pole(cv, j - 1, c);
      bool one = true;
      for (TRVlong i = j + m - k; i < j - 1 && one; ++i) {
        cart_pole(cv, i, q);
        one = same_pole_xy(q, c);
      }
      if (one) added.insert(added.end(), static_cast<size_t>(k - 1 - m), U[j]);
    }
    j = e;
  }
  if (spans) {
    spans->clear();
    span_cusps(cv, kt, spans);
    for (double u : *spans) added.insert(added.end(), static_cast<size_t>(k - 1), u);
  }
}

bool raise_cusp_knots(const TRVbsp_curve *cv, double kt, OwnedCurve *out, bool *raised, BSrc *rc) {
  *raised = false;
  std::vector<double> added, spans;
  cusp_knots(cv, kt, &added, t_span_cusps_uncut ? nullptr : &spans);
  if (added.empty()) return true;
  if (!spans.empty()) t_span_cusps_cut = true;
  const int k = cv->order;
  const TRVlong n = cv->num_poles;
  const double *U = cv->knots;
  std::vector<double> knots(U, U + n + k);
  knots.insert(knots.end(), added.begin(), added.end());
  std::sort(knots.begin(), knots.end());
  const TRVlong np = n + static_cast<TRVlong>(added.size());
  if (!out->alloc(cv->order, np, cv->rational, rc)) return false;
  BSadd_kts(cv, np, knots.data(), out->cv, rc);
  if (*rc != 0) return false;
  // About a cusp inside a span the poles are one point only to within the
  // speed left there: they are made that point, the curve's at the cusp
  // (pole i - 1 for a run of order - 1 knots from index i).
  for (double u : spans) {
    const TRVlong i = std::lower_bound(knots.begin(), knots.end(), u) - knots.begin();
    if (i < 2 || i + 1 >= np) continue;
    double c[3];
    cart_pole(out->cv, i - 1, c);
    for (TRVlong q : {i - 2, i}) {
      const double w = out->cv->rational ? out->cv->weights[q] : 1.0;
      for (int x = 0; x < 3; ++x) out->cv->poles[3 * q + x] = c[x] * w;
    }
  }
  snap_pole_runs(out->cv);
  out->cv->num_poles = np;
  out->cv->num_knots = np + k;
  out->cv->phy_closed = cv->phy_closed;
  out->cv->planar = cv->planar;
  out->cv->non_uniform = 1;
  *raised = true;
  return true;
}

}  // namespace

bool has_equal_pole_cusps(const TRVbsp_curve *cv, bool *any, BSrc *rc) {
  *any = false;
  if (cv->order < 3 || !(cv->order < cv->num_poles)) return true;
  // A cusp at the ends (at the seam of a closed curve): the end pole
  // repeated.
  for (int e = 0; e < 2 && !*any; ++e) {
    double p[3], q[3];
    const TRVlong at = e == 0 ? 0 : cv->num_poles - 1, next = e == 0 ? 1 : cv->num_poles - 2;
    cart_pole(cv, at, p);
    cart_pole(cv, next, q);
    *any = same_pole_xy(p, q);
  }
  if (*any) return true;
  double kt = 0.0;
  if (!knot_tol(cv, &kt, rc)) return false;
  std::vector<double> added;
  cusp_knots(cv, kt, &added, nullptr);
  *any = !added.empty();
  return true;
}

// Whether the curve's speed on span s (knots s, s + 1) is sure to stay
// above `floor` (a polynomial curve) or above zero (a rational one), from
// the legs between the span's order cartesian poles alone:
//  - a polynomial curve's derivative on the span is a convex combination of
//    the legs times (order - 1) over their knot spans; where all legs point
//    into one open half-plane of unit normal d, the speed is at least the
//    least of these scaled legs' dot products with d;
//  - for a rational one (weights w_i > 0), written with the span's basis
//    functions N_i, the derivative times the squared weight function is
//    the sum over pairs i < j of w_i w_j (N_i N_j' - N_i' N_j) (p_j - p_i).
//    The basis being totally positive, each N_i N_j' - N_i' N_j with i < j
//    is nowhere below zero (the limit of a 2 x 2 minor of the collocation
//    matrix), and they are not all zero at one place (the derivatives of
//    the span's basis are not all zero there). Every chord p_j - p_i is a
//    sum of legs, so the derivative has a positive dot product with d.
// This rules out the spans of most curves before any search.
bool span_speed_above(const TRVbsp_curve *cv, TRVlong s, double floor) {
  const int k = cv->order;
  constexpr int kMaxLegs = 8;
  if (k - 1 > kMaxLegs || k < 2) return false;
  double leg[kMaxLegs][2], p[2], q[2];
  const int legs = k - 1;
  const double *P = cv->poles + 3 * (s - k + 1);
  const double *W = cv->rational ? cv->weights + (s - k + 1) : nullptr;
  if (W && !(W[0] > 0.0)) return false;
  p[0] = W ? P[0] / W[0] : P[0], p[1] = W ? P[1] / W[0] : P[1];
  for (int l = 0; l < legs; ++l) {
    const double *Q = P + 3 * (l + 1);
    if (W && !(W[l + 1] > 0.0)) return false;
    q[0] = W ? Q[0] / W[l + 1] : Q[0], q[1] = W ? Q[1] / W[l + 1] : Q[1];
    leg[l][0] = q[0] - p[0], leg[l][1] = q[1] - p[1];
    p[0] = q[0], p[1] = q[1];
  }
  double d[2];
  if (!open_half_plane(leg, legs, d)) return false;
  if (cv->rational) return true;
  const double *U = cv->knots;
  for (int l = 0; l < legs; ++l) {
    const TRVlong i = s - k + 1 + l;
    const double h = U[i + k] - U[i + 1];
    if (!(h > 0.0) || !((k - 1) * (d[0] * leg[l][0] + d[1] * leg[l][1]) / h > floor)) return false;
  }
  return true;
}

SpanCuspsUncut::SpanCuspsUncut() : was_(t_span_cusps_uncut) { t_span_cusps_uncut = true; }
SpanCuspsUncut::~SpanCuspsUncut() { t_span_cusps_uncut = was_; }
void reset_span_cusps() { t_span_cusps_cut = false; }
bool cut_span_cusps() { return t_span_cusps_cut; }

// Preparation of one piece: the refinement of a quadratic span that turns
// back, any other piece copied; *outcv a new record.
bool addktsBSxycvoff(TRVbsp_curve *incv, TRVbsp_curve **outcv, BSrc *rc) {
  *outcv = nullptr;
  OwnedCurve out;
  bool refined = false;
  if (!turn_knots(incv, &out, &refined, rc)) return false;
  if (!refined && !copy_new(incv, &out, rc)) return false;
  *outcv = out.take();
  return true;
}

int match_endsBSxycvoff(const TRVbsp_curve *off1, const TRVbsp_curve *off2, double dist_tol,
                        double p1[3], double p2[3]) {
  double e1[3], s1[3], e2[3], s2[3];
  cart_pole(off1, off1->num_poles - 1, e1);
  cart_pole(off1, 0, s1);
  cart_pole(off2, 0, s2);
  cart_pole(off2, off2->num_poles - 1, e2);
  auto xy = [](const double *a, const double *b) { return std::hypot(a[0] - b[0], a[1] - b[1]); };
  const double *pairs[4][2] = {{e1, s2}, {e1, e2}, {s1, e2}, {s1, s2}};
  int m = -1;
  for (int q = 0; q < 4 && m < 0; ++q)
    if (xy(pairs[q][0], pairs[q][1]) < dist_tol) m = q;
  if (m < 0) {
    // No pair within the tolerance: connect the two nearest ends of these
    // pieces (never poles left from an earlier matching).
    m = 0;
    for (int q = 1; q < 4; ++q)
      if (xy(pairs[q][0], pairs[q][1]) < xy(pairs[m][0], pairs[m][1])) m = q;
  }
  copy3(pairs[m][0], p1);
  copy3(pairs[m][1], p2);
  return m;
}

}  // namespace splinekit::off

extern "C" void BSxycvoff(TRVbsp_curve *cv, double d, TRVshort code1, double *normal,
                          int right_side, TRVbsp_curve **off_cv, BSrc *rc) {
  RcScope status(rc, "BSxycvoff");
  if (!cv || !normal || !off_cv) {
    status.fail(BSNULL);
    return;
  }
  *off_cv = nullptr;
  if (!usable_curve(cv) || !std::isfinite(d)) {
    status.fail(BSINARG);
    return;
  }
  OwnedCurve result;
  if (std::fabs(d) < BSparameters[BSTOLCLOSETOZERO]) {
    if (copy_new(cv, &result, status.ptr())) *off_cv = result.take();
    return;
  }
  // A negative distance is the positive one on the other side: the corners
  // are then classified for the side actually offset to.
  if (d < 0.0) {
    d = -d;
    right_side = -right_side;
  }
  int num_mul = 0;
  double kt = 0.0;
  OwnedCurve cusps_cut;
  if (cv->order < cv->num_poles) {
    if (!knot_tol(cv, &kt, status.ptr())) return;
    bool raised = false;
    if (!raise_cusp_knots(cv, kt, &cusps_cut, &raised, status.ptr())) return;
    if (raised) cv = cusps_cut.cv;
  }
  const bool may_cut = cv->order < cv->num_poles;
  ScratchArray<double, 100> tmul(may_cut ? cv->num_knots : 0);
  if (may_cut) {
    if (!knot_tol(cv, &kt, status.ptr())) return;
    ScratchArray<int, 100> index(cv->num_knots);
    if (!tmul.ok() || !index.ok()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    if (!BSfindmkts(status.ptr(), &cv->order, &cv->num_poles, cv->knots, &kt, &num_mul,
                    tmul.data(), index.data()))
      return;
  }
  OwnedCurve last;
  CurveList pieces, prepared;
  std::vector<TRVbsp_curve> views;
  std::vector<double> view_knots;
  TRVbsp_curve *span1 = cv, *span2 = cv;
  bool spans_tangents = false;
  if (num_mul == 0) {
    TRVbsp_curve *prep = nullptr;
    if (!addktsBSxycvoff(cv, &prep, status.ptr())) return;
    prepared.v.push_back(prep);
    if (!alloc_like(prep, &last, status.ptr())) return;
    BSspnoffset(prep, d, normal, right_side, last.cv, status.ptr());
    if (status.failed()) return;
  } else {
    // The pieces between the corner knots. Cut at knots that are complete
    // already, a piece is the curve's own poles under a knot vector of its
    // own (nothing writes to the pieces); otherwise BSbreakcv makes them.
    int num_span = num_mul + 1;
    views.resize(num_span);
    view_knots.resize(cv->num_knots + static_cast<size_t>(num_span) * (cv->order + 1));
    std::vector<TRVbsp_curve *> piece_of;
    piece_of.reserve(num_span);
    {
      curves::null_weights(cv);
      std::size_t used = 0;
      BSrc own = 0;
      for (int i = 0; i < num_span; ++i) {
        const double s0 = i == 0 ? lo_knot(cv) : tmul[i - 1];
        const double s1 = i == num_mul ? hi_knot(cv) : tmul[i];
        if (!curves::piece_view(cv, s0, s1, kt, &views[i], view_knots.data() + used,
                                static_cast<TRVlong>(view_knots.size() - used), &own))
          break;
        used += views[i].num_knots;
        piece_of.push_back(&views[i]);
      }
    }
    if (static_cast<int>(piece_of.size()) != num_span) {
      piece_of.clear();
      TRVbsp_curve **arr = nullptr;
      const TRVboolean planar = 0;
      const bool broke = BSbreakcv(status.ptr(), cv, &num_span, &arr, &planar) != 0;
      if (arr) {
        for (int i = 0; i < num_span; ++i) pieces.v.push_back(arr[i]);
        BSdbgfree(arr);
      }
      if (!broke || status.failed()) return;
      piece_of = pieces.v;
    }
    // Each piece prepared; one that needs no refinement is offset as it is
    // (nothing writes to the pieces), without a copy of its own.
    TRVlong npoles = 0;
    std::vector<TRVbsp_curve *> P;
    P.reserve(piece_of.size());
    for (TRVbsp_curve *p : piece_of) {
      OwnedCurve refined;
      bool made = false;
      if (!turn_knots(p, &refined, &made, status.ptr())) return;
      if (made) prepared.v.push_back(refined.take());
      P.push_back(made ? prepared.v.back() : p);
      npoles += P.back()->num_poles;
    }
    const int ns = num_span;
    auto start_of = [&](int i) { return lo_knot(P[i]); };
    auto end_of = [&](int i) { return hi_knot(P[i]); };
    OffsetChain chain;
    chain.room_hint = npoles;
    OwnedCurve &off1 = chain.off1, &off2 = chain.off2;
    if (!off1.alloc(cv->order, npoles, cv->rational, status.ptr()) ||
        !off2.alloc(cv->order, npoles, cv->rational, status.ptr()))
      return;
    auto join_pair = [&](int a, int b, int position, TRVshort *after_int, double *ret_pt,
                         OwnedCurve *off_a, OwnedCurve *off_b, TRVshort *gap, OwnedCurve *piece,
                         int *degen, BSrc *jrc) {
      if (!off_b->cv && !alloc_like(P[b], off_b, jrc)) return false;
      TRVbsp_curve *made = nullptr;
      BS2cvsoffpg(P[a], P[b], position, d, code1, right_side, normal, after_int, ret_pt,
                  off_a->cv, off_b->cv, gap, &made, degen, jrc);
      piece->reset();
      piece->cv = made;
      return *jrc == 0;
    };
    bool made = false;
    if (!chain_pairs(ns, start_of, end_of, lo_knot(cv), join_pair, &chain, &made, status.ptr()))
      return;
    if (!made) {
      // Every pair has a degenerate piece: there is no offset to make.
      status.fail(BSDEGENERATE);
      return;
    }
    adopt(&last, &off1);
    // The closing corner lies between the last and the first piece that
    // were offset: a degenerate piece at the curve's start or end (a hair of
    // a first leg before a sharp turn at the seam) has no offset of its own.
    span1 = piece_of[chain.last];
    span2 = piece_of[chain.first];
    spans_tangents = chain.first != 0 || chain.last != ns - 1;
  }
  if (cv->phy_closed) {
    TRVbsp_curve *closed = nullptr;
    close_offset(cv, last.cv, span1, span2, normal, code1, d, right_side, spans_tangents, &closed,
                 status.ptr());
    result.cv = closed;
    if (status.failed()) return;
    *off_cv = result.take();
    return;
  }
  *off_cv = last.take();
}
