// Turning point of a curve with respect to a direction: the parameter where
// the tangent is perpendicular to it, by a one-variable Newton search.
#include <cmath>

#include "bs_shape.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Iteration budget for the solver; BSfndcvturn treats a search that uses it up as having no
// solution.
constexpr int kMaxTurnIterations = 25;

// Residual: tangent at the clamped parameter dotted with the direction.
TRVboolean qnwtBSfndcvturn(BSrc *rc, double *par, double *val1, BSqnwt_union *qu) {
  const BScvnrcolvc_qnwt_struct *prob = qu->cvnrcolvc;
  const TRVbsp_curve *cv = prob->curve;
  double t = par[0];
  // Only the local copy is adjusted, so par[0] keeps the value the solver passed in.
  BSadjpar(cv->knots, cv->order, cv->num_poles, &t, rc);
  if (*rc != 0) return FALSE;
  double eval[2][3];
  BScveval(cv, t, 1, eval, rc);
  if (*rc != 0) return FALSE;
  val1[0] = BSdotp(rc, eval[1], prob->vec);
  return *rc == 0 ? TRUE : FALSE;
}

}  // namespace

// Solves C'(t) · vec = 0 starting from ipar. opar and point are written only after every step has
// succeeded, so a failed call leaves both untouched.
extern "C" void BSfndcvturn(const TRVbsp_curve *curve, const double *vec, double ipar,
                            double *opar, double *point, BSrc *rc) {
  RcScope status(rc, "BSfndcvturn");
  if (!curve || !vec || !opar || !point || !curve->poles || !curve->knots) {
    status.fail(BSNULL);
    return;
  }
  double knot_tol = 0.0;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles,
             curve->rational ? curve->weights : nullptr, &knot_tol, status.ptr());
  if (status.failed()) return;

  BScvnrcolvc_qnwt_struct prob;
  prob.curve = const_cast<TRVbsp_curve *>(curve);
  for (int i = 0; i < 3; ++i) prob.vec[i] = vec[i];
  double bot = curve->knots[curve->order - 1];
  double top = curve->knots[curve->num_poles];
  TRVshort periodic = curve->phy_closed ? 1 : 0;
  double start = ipar;
  // The guess may lie outside the curve's range, as node parameters on unclamped knots do; with a
  // range of 0 to 1, a guess of -0.2 starts at 0.
  if (start < bot) start = bot;
  if (start > top) start = top;
  double result = start;

  BSqnwt_struct qs{};
  qs.bot = &bot;
  qs.top = &top;
  qs.epsilon = BSparameters[BSTOLORTHOVEC];
  qs.delta = knot_tol;
  qs.n = 1;
  qs.max_it = kMaxTurnIterations;
  qs.full = 1;
  qs.periodic = &periodic;
  qs.qu.cvnrcolvc = &prob;
  qs.i_par = &start;
  qs.f_par = &result;
  // A solver that gives up without setting a code still has to reach the caller as an error.
  if (!BSqnwt(status.ptr(), &qs, qnwtBSfndcvturn)) {
    if (status.ok()) status.fail(BSNOSOLUTION);
    return;
  }
  if (qs.num_it >= qs.max_it) {
    status.fail(BSNOSOLUTION);
    return;
  }
  // The residual was evaluated at an adjusted parameter, so the result gets the same adjustment
  // before the point is computed.
  BSadjpar(curve->knots, curve->order, curve->num_poles, &result, status.ptr());
  if (status.failed()) return;
  double eval[1][3];
  BScveval(curve, result, 0, eval, status.ptr());
  if (status.failed()) return;
  *opar = result;
  for (int i = 0; i < 3; ++i) point[i] = eval[0][i];
}
