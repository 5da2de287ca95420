// The end pole of one cut piece put on the point of the next piece at their
// crossing (shared by the join at a crossing and the closing joint), the
// join of two offsets at different distances about their corner, and the
// arc about a joint where the chain turns back on itself.
#include <algorithm>
#include <cmath>

#include "bs_construct.h"

#include "splinekit/internal/composite.h"

namespace splinekit::cmp {

bool snap_near_end(TRVbsp_curve *moved, TRVbsp_curve *target, const double *ret_pt, BSrc *rc) {
  double par = 0.0;
  {
    off::FlatZ flat(target);
    if (!flat.flatten()) {
      *rc = BSNOSTKMEMORY;
      return false;
    }
    TRVboolean on = 0;
    if (!BSprptoncv(rc, target, ret_pt, &par, &on)) return false;
  }
  double P[3];
  if (!off::eval0(target, par, P, rc)) return false;
  double first[3], last[3];
  start_point(moved, first);
  end_point(moved, last);
  const double dl = std::hypot(last[0] - P[0], last[1] - P[1]);
  const double df = std::hypot(first[0] - P[0], first[1] - P[1]);
  const TRVlong i = (dl < 9999999.99 && dl <= df) ? moved->num_poles - 1 : 0;
  const double *q = i == 0 ? first : last;
  const double d3 = std::sqrt((q[0] - P[0]) * (q[0] - P[0]) + (q[1] - P[1]) * (q[1] - P[1]) +
                              (q[2] - P[2]) * (q[2] - P[2]));
  if (d3 > BSparameters[BSTOLDIST]) off::set_pole(moved, i, P);
  return true;
}

}  // namespace splinekit::cmp

namespace splinekit::cmp {

bool join_at_larger_distance(TRVbsp_curve *off1, TRVbsp_curve *off2, const double *corner, double d1,
                             double d2, OwnedCurve *cut1, OwnedCurve *cut2, OwnedCurve *arc, bool *made,
                             double *swept, BSrc *rc) {
  *made = false;
  const double D = std::max(d1, d2);
  const bool first_nearer = d1 < d2;
  TRVbsp_curve *inner = first_nearer ? off1 : off2;
  const double centre[3] = {corner[0], corner[1], 0.0};
  if (!(D > BSparameters[BSTOLDIST])) return true;
  // Where the nearer offset leaves the circle of the larger distance: the
  // last crossing on the first offset, the first on the second.
  ext::LocalCurve<9, 12> circle;
  if (!BScirrdcr(rc, &D, centre, &circle.cv)) return false;
  off::Hits h;
  {
    off::FlatZ f(inner);
    if (!f.flatten()) {
      *rc = BSNOSTKMEMORY;
      return false;
    }
    if (!off::intersect(inner, &circle.cv, true, &h, rc)) return false;
  }
  // Of the crossings where the first offset runs into the circle, the
  // last; of those where the second runs out of it, the first (an offset
  // lengthened past the corner may cross it twice).
  int best = -1;
  for (int i = 0; i < h.n_int; ++i) {
    double q[3], t[3];
    if (!off::eval1(inner, h.par0[i], q, t, rc)) return false;
    const double out = (q[0] - centre[0]) * t[0] + (q[1] - centre[1]) * t[1];
    if (first_nearer ? !(out < 0.0) : !(out > 0.0)) continue;
    if (best < 0 || (first_nearer ? h.par0[i] > h.par0[best] : h.par0[i] < h.par0[best])) best = i;
  }
  if (best < 0) return true;
  const double x = h.par0[best];
  double X[3], S[3], E[3], tan[3], at[3];
  if (!off::eval0(inner, x, X, rc)) return false;
  if (first_nearer) {
    copy3(X, S);
    start_point(off2, E);
    if (!off::eval1(off1, x, at, tan, rc)) return false;
  } else {
    end_point(off1, S);
    copy3(X, E);
    if (!off::eval1(off1, off::hi_knot(off1), at, tan, rc)) return false;
  }
  // The arc turns about the corner the way the offset runs there.
  const double sx = S[0] - centre[0], sy = S[1] - centre[1];
  const double ex = E[0] - centre[0], ey = E[1] - centre[1];
  const double turn = sx * tan[1] - sy * tan[0];
  if (turn == 0.0) return true;
  const double a0 = std::atan2(sy, sx);
  double sweep = std::atan2(ey, ex) - a0;
  if (turn > 0.0) {
    while (sweep <= 0.0) sweep += 2.0 * M_PI;
  } else {
    while (sweep >= 0.0) sweep -= 2.0 * M_PI;
  }
  // More than half a circle about the corner is no join of neighbours,
  // unless the arc runs on from where the nearer
  // offset enters the circle to that offset's own end about the corner by
  // at most half a circle (a chain turning back on itself, the nearer
  // offset entering the circle behind the corner point); a sweep of
  // nothing leaves nothing to join.
  if (std::fabs(sweep) * D < BSparameters[BSTOLDIST]) return true;
  if (std::fabs(sweep) > M_PI) {
    // The farther offset ends on the circle (at its distance from the
    // corner): a joint that cut or lengthened it leaves no arc about the
    // corner to follow.
    const double *far_end = first_nearer ? E : S;
    if (std::fabs(std::hypot(far_end[0] - centre[0], far_end[1] - centre[1]) - D) > off::distance_slack())
      return true;
    double A[3];
    if (first_nearer)
      end_point(off1, A);
    else
      start_point(off2, A);
    // The angles from S to A and from A to E about the corner, the way the
    // arc turns; the one along the nearer offset at most half a circle.
    double to_a = std::atan2(A[1] - centre[1], A[0] - centre[0]) - a0;
    if (turn > 0.0) {
      while (to_a < 0.0) to_a += 2.0 * M_PI;
    } else {
      while (to_a > 0.0) to_a -= 2.0 * M_PI;
    }
    const double run_on = first_nearer ? std::fabs(to_a) : std::fabs(sweep) - std::fabs(to_a);
    if (!(run_on >= 0.0 && run_on <= M_PI && std::fabs(to_a) <= std::fabs(sweep))) return true;
  }
  if (swept) *swept = std::fabs(sweep);
  const double am = a0 + 0.5 * sweep;
  const double M[3] = {centre[0] + D * std::cos(am), centre[1] + D * std::sin(am), 0.5 * (S[2] + E[2])};
  ext::LocalCurve<7, 10> a;
  if (!BSarc3pts(rc, S, M, E, &a.cv)) return false;
  // The nearer offset cut where it leaves the circle.
  OwnedCurve part;
  if (first_nearer) {
    if (!off::part_of(off1, off::lo_knot(off1), x, &part, rc)) return false;
    off::set_pole(part.cv, part.cv->num_poles - 1, S);
    if (!off::copy_new(part.cv, cut1, rc) || !off::copy_new(off2, cut2, rc)) return false;
  } else {
    if (!off::part_of(off2, x, off::hi_knot(off2), &part, rc)) return false;
    off::set_pole(part.cv, 0, E);
    if (!off::copy_new(off1, cut1, rc) || !off::copy_new(part.cv, cut2, rc)) return false;
  }
  if (!off::copy_new(&a.cv, arc, rc)) return false;
  off::set_pole(arc->cv, 0, S);
  off::set_pole(arc->cv, arc->cv->num_poles - 1, E);
  *made = true;
  return true;
}

namespace {

// The crossings and overlaps of two curves in the plane z = 0.
bool flat_hits(TRVbsp_curve *a, TRVbsp_curve *b, off::Hits *h, BSrc *rc) {
  off::FlatZ fa(a), fb(b);
  if (!fa.flatten() || !fb.flatten()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  return off::intersect(a, b, true, h, rc);
}

}  // namespace

bool flat_cross(TRVbsp_curve *a, TRVbsp_curve *b, bool *met, BSrc *rc) {
  off::Hits h;
  if (!flat_hits(a, b, &h, rc)) return false;
  *met = h.n_int > 0;
  return true;
}

bool round_turn_back(TRVbsp_curve *in1, TRVbsp_curve *in2, TRVbsp_curve *off1, TRVbsp_curve *off2,
                     double d1, double d2, OwnedCurve *arc, bool *made, BSrc *rc) {
  *made = false;
  const double dist_tol = BSparameters[BSTOLDIST];
  if (std::fabs(d1 - d2) > dist_tol || !(d1 > dist_tol)) return true;
  double P[3], T1[3], Q[3], T2[3];
  if (!off::eval1(in1, off::hi_knot(in1), P, T1, rc) || !off::eval1(in2, off::lo_knot(in2), Q, T2, rc))
    return false;
  T1[2] = T2[2] = 0.0;
  const double l1 = std::hypot(T1[0], T1[1]), l2 = std::hypot(T2[0], T2[1]);
  if (!(l1 > 0.0) || !(l2 > 0.0)) return true;
  // A turn of over 168 degrees (the tangents within 11.5 degrees of opposite).
  if ((T1[0] * T2[0] + T1[1] * T2[1]) / (l1 * l2) >= -0.98) return true;
  double a[3], b[3];
  end_point(off1, a);
  start_point(off2, b);
  const double reach = off::distance_slack();
  if (std::fabs(std::hypot(a[0] - P[0], a[1] - P[1]) - d1) > reach ||
      std::fabs(std::hypot(b[0] - P[0], b[1] - P[1]) - d2) > reach)
    return true;
  bool met = false;
  if (!flat_cross(off1, off2, &met, rc)) return false;
  if (met) return true;
  // Only where the chain crosses itself: the input curves meet away from
  // the joint. Otherwise the offsets inside the turn lie in the band of the
  // other curve, and the arc would be the offset on the other side.
  {
    off::Hits h;
    if (!flat_hits(in1, in2, &h, rc)) return false;
    if (h.nover > 0) return true;
    bool crossed = false;
    for (int i = 0; i < h.n_int && !crossed; ++i)
      crossed = std::hypot(h.pts[3 * i] - P[0], h.pts[3 * i + 1] - P[1]) > 10.0 * dist_tol;
    if (!crossed) return true;
  }
  const double ahead[3] = {T1[0] / l1 - T2[0] / l2, T1[1] / l1 - T2[1] / l2, 0.0};
  const double la = std::hypot(ahead[0], ahead[1]);
  if (!(la > 0.0)) return true;
  const double r = 0.5 * (d1 + d2);
  const double m[3] = {P[0] + r * ahead[0] / la, P[1] + r * ahead[1] / la, 0.5 * (a[2] + b[2])};
  OwnedCurve c;
  if (!c.alloc(3, 7, 1, rc)) return false;
  if (!BSarc3pts(rc, a, m, b, c.cv)) return false;
  arc->reset();
  arc->cv = c.take();
  *made = true;
  return true;
}

}  // namespace splinekit::cmp
