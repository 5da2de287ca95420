// Parameter where the tangent of a curve is perpendicular to a vector, by
// Newton iteration from a start parameter.
#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// One evaluation: the derivative (as it comes) dotted with the vector.
TRVboolean qnwtBScvtnpervc(BSrc *rc, double *par, double *val1, BSqnwt_union *qu) {
  *rc = 0;
  const BScvtnpervc_qnwt_struct *lqs =
      static_cast<const BScvtnpervc_qnwt_struct *>(static_cast<void *>(qu->cvnrcolvc));
  const TRVbsp_curve *cv = lqs->curve;
  BSadjpar(cv->knots, cv->order, cv->num_poles, par, rc);
  if (*rc != 0) return FALSE;
  double e[3][3];
  BScveval(cv, *par, 1, e, rc);
  if (*rc != 0) return FALSE;
  *val1 = splinekit::dot3(e[1], lqs->vec);
  return TRUE;
}

}  // namespace

void BScvtnpervc(TRVbsp_curve *cv, double prox_par, const double *invec, TRVshort *tan_found,
                 double *tan_par, double *tan_point, BSrc *rc) {
  RcScope status(rc, "BScvtnpervc");
  *tan_found = 0;
  if (!cv->rational) cv->weights = nullptr;
  double knot_tol = 0.0;
  BScvkttol2(cv->order, cv->knots, cv->num_poles, cv->poles, cv->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  // The problem and control records live in the call (the routine is
  // reentrant; the results are those of module-wide records).
  BScvtnpervc_qnwt_struct lqs{cv, {invec[0], invec[1], invec[2]}};
  BScvtnpervc__qnwt_struct qs{};
  double bot = cv->knots[cv->order - 1], top = cv->knots[cv->num_poles];
  double start = prox_par, result = prox_par;
  TRVshort periodic = cv->phy_closed ? 1 : 0;
  qs.bot = &bot;
  qs.top = &top;
  qs.epsilon = BSparameters[BSTOLORTHOVEC];
  qs.delta = knot_tol;
  qs.n = 1;
  qs.max_it = 25;
  qs.full = 1;
  qs.periodic = &periodic;
  qs.qu.cvnrcolvc = static_cast<BScvnrcolvc_qnwt_struct *>(static_cast<void *>(&lqs));
  qs.i_par = &start;
  qs.f_par = &result;
  if (start < bot) start = bot;
  if (start > top) start = top;
  if (!BSqnwt2(status.ptr(), &qs, qnwtBScvtnpervc)) return;
  if (qs.num_it >= qs.max_it) {
    status.fail(BSNOTCONVERGED);
    return;
  }
  *tan_found = 1;
  *tan_par = result;
  splinekit::curve_point(cv, result, tan_point, status.ptr());
}
