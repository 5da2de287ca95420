// Offset of one interior pole of a control polygon: the meeting point (miter)
// of the offsets of its two legs.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace splinekit::off {

bool miter_offset_pole(const TRVbsp_curve *p_curve, int i, double d, const double *nor_vec, int right_side,
                       TRVbsp_curve *q_curve, const double *in_perp, double *out_perp, bool *out_known) {
  const double dist_tol = BSparameters[BSTOLDIST];
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  double pi[3];
  cart_pole(p_curve, i, pi);
  double a[3], b[3];
  // The incoming leg P(i-1) P(i); when it has no length (its poles one
  // point within rounding: a leg of a few units in the last place, as knot
  // insertion into a run of equal poles leaves, points anywhere), the chord
  // P(i-1) P(i+1); when that has none either (P(i) inside a run of equal
  // poles), the chord between the nearest poles on either side of the run
  // that are not its point within rounding (same_pole_xy), or the leg from
  // the run to the only such pole. The outgoing leg the same way round.
  auto run_chord = [&](double *out) {
    TRVlong lo = i - 1, hi = i + 1;
    double q[3];
    for (; lo >= 0; --lo) {
      cart_pole(p_curve, lo, q);
      if (!same_pole_xy(q, pi)) break;
    }
    for (; hi < p_curve->num_poles; ++hi) {
      cart_pole(p_curve, hi, q);
      if (!same_pole_xy(q, pi)) break;
    }
    const bool has_lo = lo >= 0, has_hi = hi < p_curve->num_poles;
    if (has_lo && has_hi) return leg_perp(p_curve, lo, hi, nor_vec, out);
    if (has_lo) return leg_perp(p_curve, lo, i, nor_vec, out);
    return has_hi && leg_perp(p_curve, i, hi, nor_vec, out);
  };
  bool in_leg = in_perp != nullptr;
  if (in_leg)
    copy3(in_perp, a);
  else
    in_leg = leg_perp(p_curve, i - 1, i, nor_vec, a);
  if (!in_leg && !leg_perp(p_curve, i - 1, i + 1, nor_vec, a) && !run_chord(a)) return false;
  const bool out_leg = leg_perp(p_curve, i, i + 1, nor_vec, b);
  if (out_known) {
    *out_known = out_leg;
    if (out_leg) copy3(b, out_perp);
  }
  if (!out_leg && !leg_perp(p_curve, i - 1, i + 1, nor_vec, b) && !run_chord(b)) return false;
  const double s = right_side * d;
  double ql[3], qr[3], q[3];
  for (int c = 0; c < 2; ++c) {
    ql[c] = pi[c] + s * a[c];
    qr[c] = pi[c] + s * b[c];
  }
  ql[2] = qr[2] = 0.0;
  pi[2] = 0.0;
  if (dist3(ql, qr) < dist_tol) {
    for (int c = 0; c < 3; ++c) q[c] = 0.5 * (ql[c] + qr[c]);
  } else {
    double ua[3], ub[3];
    sub3(ql, pi, ua);
    sub3(qr, pi, ub);
    const double L = norm3(ua);
    const double lb = norm3(ub);
    for (int c = 0; c < 3; ++c) {
      ua[c] /= L;
      ub[c] /= lb;
    }
    const double dp = dot3(ua, ub);
    if (dp >= dot_tol - 1.0) {
      double x[3];
      for (int c = 0; c < 3; ++c) x[c] = 0.5 * (ua[c] + ub[c]);
      const double lx = norm3(x);
      for (int c = 0; c < 3; ++c) x[c] /= lx;
      const double f = L / dot3(ua, x);
      for (int c = 0; c < 3; ++c) q[c] = pi[c] + f * x[c];
    } else {
      copy3(ql, q);
    }
  }
  q[2] = 0.0;
  double w = 1.0;
  if (p_curve->rational) {
    w = p_curve->weights[i];
    if (q_curve->rational) q_curve->weights[i] = w;
  }
  if (!q_curve->rational) w = 1.0;
  for (int c = 0; c < 3; ++c) q_curve->poles[3 * i + c] = q[c] * w;
  return true;
}

}  // namespace splinekit::off

extern "C" void BSsetq(int i, TRVbsp_curve *p_curve, double d, double *nor_vec, int right_side,
                       TRVbsp_curve *q_curve, BSrc *rc) {
  RcScope status(rc, "BSsetq");
  if (!p_curve || !q_curve || !nor_vec || !p_curve->poles || !q_curve->poles) {
    status.fail(BSNULL);
    return;
  }
  if (i < 1 || i >= p_curve->num_poles - 1) {
    status.fail(BSEXTSHORT);  // not an interior pole
    return;
  }
  if (!miter_offset_pole(p_curve, i, d, nor_vec, right_side, q_curve, nullptr, nullptr, nullptr))
    status.fail(BSDEGENERATE);
}
