// Seen along a view vector: the parameter near a point where the projected
// tangent of a curve runs along a given vector.
#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// One evaluation on the flattened curve: its in-view normal dotted with w.
TRVboolean qnwtBScvnrpervc(BSrc *rc, double *par, double *val1, BSqnwt_union *qu) {
  *rc = 0;
  const BScvnrcolvc_qnwt_struct *lqs = qu->cvnrcolvc;
  const TRVbsp_curve *cv = lqs->curve;
  // The iteration may step outside the curve's range, so par is adjusted in place before it is
  // used.
  BSadjpar(cv->knots, cv->order, cv->num_poles, par, rc);
  if (*rc != 0) return FALSE;
  double e[3][3];
  BScveval(cv, *par, 1, e, rc);
  if (*rc != 0) return FALSE;
  const double z[3] = {0.0, 0.0, 1.0};
  double nrm[3];
  // Crossing with z turns the tangent by a right angle in the view plane: (1, 0, 0) gives (0, -1,
  // 0). The dot with vec is then zero when the tangent runs along vec.
  if (!BScrossp(rc, e[1], z, nrm)) return FALSE;
  // With both vectors of unit length the value is the sine of the angle between them, so epsilon
  // does not depend on the curve's speed.
  if (!BSnorvec(rc, nrm)) return FALSE;
  *val1 = splinekit::dot3(nrm, lqs->vec);
  return TRUE;
}

}  // namespace

void BScvnrpervc(TRVbsp_curve *curve, const double *prox_point, const double *invec,
                 const double *viewvec, TRVshort *pt_found, double *par, double *soln_point,
                 BSrc *rc) {
  RcScope status(rc, "BScvnrpervc");
  *pt_found = 0;
  if (!curve->rational) curve->weights = nullptr;
  double knot_tol = 0.0;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles, curve->weights,
             &knot_tol, status.ptr());
  if (status.failed()) return;
  double mat[3][3];
  BStrans2(viewvec, 1, mat, status.ptr());
  if (status.failed()) return;
  TRVbsp_curve flat{};
  if (!BSstallcvfl(curve->num_poles, curve->rational, curve->num_knots, &flat, status.ptr()))
    return;
  struct Release {
    TRVbsp_curve *cv;
    ~Release() {
      BSrc own = 0;
      BSstfrecvfl(&own, cv);
    }
  } release{&flat};
  const double one = 1.0, origin[3] = {0.0, 0.0, 0.0};
  if (!BScvoton(status.ptr(), prox_point, mat, &one, curve, &flat)) return;
  // Dropping z projects the curve along the view; the knots stay, so a parameter found here also
  // holds on the original curve.
  for (long i = 0; i < flat.num_poles; ++i) flat.poles[3 * i + 2] = 0.0;
  BScvnrcolvc_qnwt_struct lqs{&flat, {0.0, 0.0, 0.0}};
  if (!BSptoldtnw(status.ptr(), origin, mat, &one, invec, lqs.vec)) return;
  // The same projection for the vector. One that runs along the view has no length left to
  // normalise.
  lqs.vec[2] = 0.0;
  if (!BSnorvec(status.ptr(), lqs.vec)) return;
  double start = 0.0, base[3], dist = 0.0;
  // The origin is prox_point in the new frame, so the iteration starts at the nearest point as
  // seen in the view.
  BSmdstptcv(&flat, origin, &start, base, &dist, status.ptr());
  if (status.failed()) return;
  BSqnwt_struct qs{};
  double bot = flat.knots[flat.order - 1], top = flat.knots[flat.num_poles];
  double result = start;
  TRVshort periodic = flat.phy_closed ? 1 : 0;
  qs.bot = &bot;
  qs.top = &top;
  qs.epsilon = BSparameters[BSTOLCOLLINVEC];
  qs.delta = knot_tol;
  qs.n = 1;
  qs.max_it = 25;
  qs.full = 1;
  qs.periodic = &periodic;
  qs.qu.cvnrcolvc = &lqs;
  qs.i_par = &start;
  qs.f_par = &result;
  if (!BSqnwt2(status.ptr(), &qs, qnwtBScvnrpervc)) return;
  // Running out of iterations is not reported as an error; pt_found stays 0.
  if (qs.num_it >= qs.max_it) return;
  *pt_found = 1;
  *par = result;
  splinekit::curve_point(curve, result, soln_point, status.ptr());
}
