// Tangent contact of two curves: from a near-tangent crossing, the
// parameters where the points coincide and each tangent is perpendicular to
// the other curve's principal normal, by the Newton solver; a straight span
// against a curved one is solved in the curved span's parameter alone.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::dot3;

namespace {

// What the function below takes from one curve at one parameter: the point,
// the unit tangent and the unit principal normal (from the left).
struct CurveValues {
  std::uint64_t par_bits = 0;
  double point[3], tangent[3], normal[3];
};

// The two curved spans with the last two values taken from each. The
// difference Jacobian moves one parameter at a time, so a probe meets the
// other curve at the parameter of the pass (or the probe) before, and the
// first pass meets both at the starting point: those values are taken again
// from here, unchanged, instead of being evaluated once more.
struct SpanPairValues : BSlnn2cvs_qnwt_struct {
  CurveValues seen[2][2];
  int count[2] = {0, 0}, next[2] = {0, 0};

  SpanPairValues(TRVbsp_curve *first, TRVbsp_curve *second) : BSlnn2cvs_qnwt_struct{first, second} {}
  const CurveValues *find(int c, double par) const {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(par);
    for (int i = 0; i < count[c]; ++i)
      if (seen[c][i].par_bits == bits) return &seen[c][i];
    return nullptr;
  }
  // Keeps the values of curve c at par (e its point and unit tangent, n
  // its normal) in place of the older of the two.
  const CurveValues *keep(int c, double par, const double (*e)[3], const double *n) {
    CurveValues &v = seen[c][next[c]];
    next[c] = 1 - next[c];
    count[c] = std::min(count[c] + 1, 2);
    v.par_bits = std::bit_cast<std::uint64_t>(par);
    splinekit::copy3(e[0], v.point);
    splinekit::copy3(e[1], v.tangent);
    splinekit::copy3(n, v.normal);
    return &v;
  }
};

// Two curved spans: (|N2 . T1| + |N1 . T2|) / 2 and the distance of the points.
// The steps run in the same order as when both curves are evaluated, so a
// failure reports the same code; a curve whose values are known passes its
// steps, which succeeded when they were taken.
TRVboolean qnwtbezBSpttan2cvs(BSrc *rc, double *par, double *out, BSqnwt_union *qu) {
  *rc = 0;
  auto *pair = static_cast<SpanPairValues *>(qu->lnn2cvs);
  TRVbsp_curve *c1 = pair->curve1, *c2 = pair->curve2;
  BSadjpar(c1->knots, c1->order, c1->num_poles, &par[0], rc);
  BSadjpar(c2->knots, c2->order, c2->num_poles, &par[1], rc);
  const CurveValues *known1 = pair->find(0, par[0]), *known2 = pair->find(1, par[1]);
  double e1[2][3], e2[2][3];
  if (!known1) {
    BScveval(c1, par[0], 1, e1, rc);
    if (*rc != 0) return FALSE;
  }
  if (!known2) {
    BScveval(c2, par[1], 1, e2, rc);
    if (*rc != 0) return FALSE;
  }
  if ((!known1 && !BSnorvec(rc, e1[1])) || (!known2 && !BSnorvec(rc, e2[1]))) return FALSE;
  double n1[3], n2[3], r[3];
  TRVshort code = 0;
  if (!known1 && !BSprncp_nor(rc, c1, &par[0], n1, r, &code)) return FALSE;
  if (!known2 && !BSprncp_nor(rc, c2, &par[1], n2, r, &code)) return FALSE;
  if (!known1) known1 = pair->keep(0, par[0], e1, n1);
  if (!known2) known2 = pair->keep(1, par[1], e2, n2);
  out[0] = 0.5 * (std::fabs(dot3(known2->normal, known1->tangent)) + std::fabs(dot3(known1->normal, known2->tangent)));
  out[1] = std::sqrt(splinekit::dist3_sq(known1->point, known2->point));
  return TRUE;
}

// A straight span (curve1) against a curved one (curve2, the variable).
TRVboolean qnwtlineBSpttan2cvs(BSrc *rc, double *par, double *out, BSqnwt_union *qu) {
  *rc = 0;
  TRVbsp_curve *line = qu->lnn2cvs->curve1, *c2 = qu->lnn2cvs->curve2;
  BSadjpar(c2->knots, c2->order, c2->num_poles, &par[0], rc);
  double a[3], b[3], t[3];
  splinekit::first_point(line, a);
  splinekit::cartesian_pole(line, 1, b);
  BSmkvec(rc, t, a, b);
  if (!BSnorvec(rc, t)) return FALSE;
  double n[3], r[3];
  TRVshort code = 0;
  if (!BSprncp_nor(rc, c2, &par[0], n, r, &code)) return FALSE;
  out[0] = std::fabs(dot3(t, n));
  return TRUE;
}

// One solve of n variables; false with the code set when the solver fails
// or uses all its iterations.
bool solve(BSrc *rc, TRVbsp_curve *first, TRVbsp_curve *second, int n, const double *start, double delta,
           double *result) {
  SpanPairValues pair(first, second);
  double bot[2], top[2], ipar[2] = {start[0], start[1]};
  TRVshort periodic[2];
  if (n == 1) {
    bot[0] = splinekit::range_start(second);
    top[0] = splinekit::range_end(second);
    periodic[0] = second->phy_closed ? 1 : 0;
  } else {
    bot[0] = splinekit::range_start(first);
    top[0] = splinekit::range_end(first);
    bot[1] = splinekit::range_start(second);
    top[1] = splinekit::range_end(second);
    periodic[0] = first->phy_closed ? 1 : 0;
    periodic[1] = second->phy_closed ? 1 : 0;
  }
  BSqnwt_struct qs{};
  qs.bot = bot;
  qs.top = top;
  qs.i_par = ipar;
  qs.periodic = periodic;
  qs.n = n;
  qs.max_it = 25;
  qs.epsilon = BSparameters[BSTOLORTHOVEC] / 10.0;
  qs.delta = delta;
  qs.full = 1;
  qs.qu.lnn2cvs = &pair;
  qs.f_par = result;
  if (!BSqnwt2(rc, &qs, n == 1 ? qnwtlineBSpttan2cvs : qnwtbezBSpttan2cvs)) return false;
  if (qs.num_it >= qs.max_it) {
    *rc = BSNOCONTACT;
    return false;
  }
  return true;
}

}  // namespace

extern "C" void BSpttan2cvs(TRVbsp_curve *bez1, TRVbsp_curve *bez2, double inpar1, double inpar2,
                            double k_tol1, double k_tol2, double *par1, double *par2, double *pt1, double *pt2,
                            BSrc *rc) {
  RcScope status(rc, "BSpttan2cvs");
  if (!bez1 || !bez2 || !par1 || !par2 || !pt1 || !pt2) {
    status.fail(BSNULL);
    return;
  }
  splinekit::null_weights(bez1);
  splinekit::null_weights(bez2);
  double s1[3], s2[3];
  splinekit::curve_point(bez1, inpar1, s1, status.ptr());
  if (status.failed()) return;
  splinekit::curve_point(bez2, inpar2, s2, status.ptr());
  if (status.failed()) return;
  const double stdist = std::sqrt(splinekit::dist3_sq(s1, s2));
  *par1 = inpar1;
  *par2 = inpar2;
  double result[2] = {inpar1, inpar2};
  TRVboolean on = FALSE;
  if (bez1->order == 2) {
    const double start[2] = {inpar2, 0.0};
    if (!solve(status.ptr(), bez1, bez2, 1, start, k_tol2, result)) return;
    *par2 = result[0];
    splinekit::curve_point(bez2, *par2, pt2, status.ptr());
    if (status.failed()) return;
    if (!BSprptoncv(status.ptr(), bez1, pt2, par1, &on)) return;
    splinekit::curve_point(bez1, *par1, pt1, status.ptr());
  } else if (bez2->order == 2) {
    const double start[2] = {inpar1, 0.0};
    if (!solve(status.ptr(), bez2, bez1, 1, start, k_tol1, result)) return;
    *par1 = result[0];
    splinekit::curve_point(bez1, *par1, pt1, status.ptr());
    if (status.failed()) return;
    if (!BSprptoncv(status.ptr(), bez2, pt1, par2, &on)) return;
    splinekit::curve_point(bez2, *par2, pt2, status.ptr());
  } else {
    const double start[2] = {inpar1, inpar2};
    if (!solve(status.ptr(), bez1, bez2, 2, start, k_tol1 < k_tol2 ? k_tol1 : k_tol2, result)) return;
    *par1 = result[0];
    *par2 = result[1];
    splinekit::curve_point(bez1, *par1, pt1, status.ptr());
    if (status.failed()) return;
    splinekit::curve_point(bez2, *par2, pt2, status.ptr());
  }
  if (status.failed()) return;
  if (!(std::sqrt(splinekit::dist3_sq(pt1, pt2)) < stdist)) status.fail(BSNOCONTACT);
}
