// Common perpendicular of two curves by Newton iteration from two start
// points; the line joining its feet.
#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Finds parameters at which the segment joining two curves is perpendicular to both. BSlnn2cvs
// projects each given point onto its curve for a start value, then BSqnwt2 iterates on
// qnwtBSlnn2cvs, which supplies the two residuals to be brought to zero. The feet found become the
// ends of the line. The answer depends on the start points and need not be the closest pair.
TRVboolean qnwtBSlnn2cvs(BSrc *rc, double *par, double *values, BSqnwt_union *qu) {
  *rc = 0;
  TRVbsp_curve *c1 = qu->lnn2cvs->curve1, *c2 = qu->lnn2cvs->curve2;
  BSadjpar(c1->knots, c1->order, c1->num_poles, &par[0], rc);
  if (*rc != 0) return FALSE;
  BSadjpar(c2->knots, c2->order, c2->num_poles, &par[1], rc);
  if (*rc != 0) return FALSE;
  double e1[3][3], e2[3][3];
  BScveval(c1, par[0], 1, e1, rc);
  if (*rc != 0) return FALSE;
  BScveval(c2, par[1], 1, e2, rc);
  if (*rc != 0) return FALSE;
  if (!BSnorvec(rc, e1[1]) || !BSnorvec(rc, e2[1])) return FALSE;
  values[0] = values[1] = 0.0;
  // Feet this close give no usable direction, so both residuals stay 0 and the pair counts as a
  // root.
  if (splinekit::dist3_sq(e1[0], e2[0]) < BSparameters[BSTOLSQDIST]) return TRUE;
  const double d[3] = {e1[0][0] - e2[0][0], e1[0][1] - e2[0][1], e1[0][2] - e2[0][2]};
  // Each residual is d projected on a unit tangent: if curve 1 has tangent (1,0,0) and d is
  // (2,0,-5), values[1] is 2.
  values[0] = splinekit::dot3(e2[1], d);
  values[1] = splinekit::dot3(e1[1], d);
  return TRUE;
}

// Nearest parameter of pt on cv: the first isolated one, else the start of
// the first interval. false when there is neither.
bool start_parameter(TRVbsp_curve *cv, const double *pt, double *par, BSrc *rc) {
  TRVshort k = 0, n = 0;
  double *pars = nullptr, *ints = nullptr, dist = 0.0;
  BSmdistptcv(cv, pt, &k, &n, &pars, &dist, &ints, rc);
  bool found = false;
  if (*rc == 0) {
    if (n > 0) {
      *par = pars[0];
      found = true;
    } else if (k > 0) {
      *par = ints[0];
      found = true;
    }
  }
  if (pars) BSdbgfree(pars);
  if (ints) BSdbgfree(ints);
  // BSmdistcvcv answers this code and BSNOSOLUTION with its grid search, while other codes make it
  // fail.
  if (*rc == 0 && !found) *rc = BSNOSTARTPAR;
  return found;
}

}  // namespace

TRVboolean BSlnn2cvs(BSrc *rc, TRVbsp_curve *curve1, TRVbsp_curve *curve2, const double *pt1,
                     const double *pt2, TRVbsp_curve *line, double *par1, double *par2) {
  RcScope status(rc, "BSlnn2cvs");
  // This clears the pointer in the caller's own curve.
  if (!curve1->rational) curve1->weights = nullptr;
  if (!curve2->rational) curve2->weights = nullptr;
  double kt1 = 0.0, kt2 = 0.0;
  BScvkttol2(curve1->order, curve1->knots, curve1->num_poles, curve1->poles, curve1->weights, &kt1,
             status.ptr());
  if (status.failed()) return FALSE;
  BScvkttol2(curve2->order, curve2->knots, curve2->num_poles, curve2->poles, curve2->weights, &kt2,
             status.ptr());
  if (status.failed()) return FALSE;
  double start[2];
  if (!start_parameter(curve1, pt1, &start[0], status.ptr())) return FALSE;
  if (!start_parameter(curve2, pt2, &start[1], status.ptr())) return FALSE;
  BSlnn2cvs_qnwt_struct problem{curve1, curve2};
  // With order 4 and 6 poles the range runs from knots[3] to knots[6].
  double bot[2] = {curve1->knots[curve1->order - 1], curve2->knots[curve2->order - 1]};
  double top[2] = {curve1->knots[curve1->num_poles], curve2->knots[curve2->num_poles]};
  TRVshort periodic[2] = {static_cast<TRVshort>(curve1->phy_closed ? 1 : 0),
                          static_cast<TRVshort>(curve2->phy_closed ? 1 : 0)};
  double result[2] = {start[0], start[1]};
  BSqnwt_struct qs{};
  qs.bot = bot;
  qs.top = top;
  qs.epsilon = BSparameters[BSTOLORTHOVEC];
  qs.delta = kt1 < kt2 ? kt1 : kt2;
  qs.n = 2;
  qs.max_it = 25;
  qs.full = 1;
  qs.periodic = periodic;
  qs.qu.lnn2cvs = &problem;
  qs.i_par = start;
  qs.f_par = result;
  if (!BSqnwt2(status.ptr(), &qs, qnwtBSlnn2cvs)) return FALSE;
  // Using up all 25 iterations is a failure even when BSqnwt2 returns true; par1 and par2 are then
  // left unwritten.
  if (qs.num_it >= qs.max_it) return status.fail(BSNOSOLUTION);
  *par1 = result[0];
  *par2 = result[1];
  double a[3], b[3];
  splinekit::curve_point(curve1, *par1, a, status.ptr());
  if (status.failed()) return FALSE;
  splinekit::curve_point(curve2, *par2, b, status.ptr());
  if (status.failed()) return FALSE;
  // The order of a and b matters: BSmdistcvcv reads the first pole as the foot on curve1.
  return BSptlngen(status.ptr(), a, b, line, nullptr);
}
