// A fillet between two curves in space as they are seen along a view
// direction: the planar fillet of the projected curves, its control polygon
// lifted back onto the tangent lines of the curves along the view direction.
#include <cmath>

#include "bs_analysis.h"
#include "bs_eval.h"
#include "bs_fillet.h"
#include "bs_geometry.h"
#include "bs_knotops.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;
namespace ext = splinekit::ext;

namespace {

// The parameter of the curve point nearest pt, which must lie on the curve.
bool foot_on(TRVbsp_curve *cv, const double *pt, double *par, BSrc *rc) {
  TRVshort k = 0, n = 0;
  double *pars = nullptr, *intpars = nullptr, dist = 0.0;
  BSmdistptcv(cv, pt, &k, &n, &pars, &dist, &intpars, rc);
  // Of several nearest points the first is taken, and n > 0 must hold before pars[0] is read.
  const bool ok = *rc == 0 && n > 0 && dist <= BSparameters[BSTOLDIST];
  if (ok) *par = pars[0];
  // Both arrays are released here on failure too, after pars[0] has been copied out.
  if (pars) BSdbgfree(pars);
  if (intpars) BSdbgfree(intpars);
  // An error from the search itself is kept; a point merely off the curve becomes BSNOSOLUTION.
  if (*rc == 0 && !ok) *rc = BSNOSOLUTION;
  return ok;
}

// Poles k of the fillet moved along the view direction onto the tangent line
// of cv at par.
bool lift(const TRVbsp_curve *cv, double par, const double *outpoles, const double *viewvec,
          const int *ks, TRVbsp_curve *fillet, BSrc *rc) {
  // par was found on the projected curve but is used on the curve in space, so the projection has
  // to keep the parameters.
  double P[3], D[3];
  if (!ext::point_and_tangent(cv, par, P, D, rc)) return false;
  TRVpoint line2[2], line1[2], closest[2];
  for (int c = 0; c < 3; ++c) {
    line2[0][c] = P[c];
    line2[1][c] = P[c] + D[c];
  }
  for (int i = 0; i < 2; ++i) {
    const int k = ks[i];
    for (int c = 0; c < 3; ++c) {
      line1[0][c] = outpoles[3 * k + c];
      line1[1][c] = outpoles[3 * k + c] + viewvec[c];
    }
    // The end leg of the planar fillet lies along the projected tangent, so the view line through
    // its pole should cross the tangent in space.
    int relpos = -1;
    double dist = 0.0, params[2];
    BSdistll(rc, line1, line2, &relpos, &dist, closest, params);
    if (*rc != 0) return false;
    // A tangent along the view direction meets no view line in one point.
    if (relpos == 1 || relpos == 2 || !(dist < BSparameters[BSTOLDIST])) {
      *rc = BSNOSOLUTION;
      return false;
    }
    // The midpoint shares the remaining gap, which is below the tolerance, between the two lines.
    for (int c = 0; c < 3; ++c) fillet->poles[3 * k + c] = 0.5 * (closest[0][c] + closest[1][c]);
  }
  return true;
}

}  // namespace

// Works in the plane through the first pole of c1, perpendicular to viewvec. Both curves and the
// three points are projected there before BSfillet runs. The first two and last two poles of its
// result are then lifted onto the tangents of c1 and c2, and the poles between are respaced, while
// knots and weights stay those of the planar arc.
extern "C" void BSfillet3d(const TRVbsp_curve *c1, const TRVbsp_curve *c2, double rad,
                           const double *pt1, const double *pt2, const double *dirpt,
                           const double *viewvec, TRVbsp_curve *fillet, BSrc *rc) {
  RcScope status(rc, "BSfillet3d");
  if (!c1 || !c2 || !pt1 || !pt2 || !dirpt || !viewvec || !fillet || !fillet->poles ||
      !fillet->knots || !fillet->weights) {
    status.fail(BSNULL);
    return;
  }
  // rad is not tested here; BSfillet refuses a radius that is not finite and positive.
  if (!ext::usable_curve(c1) || !ext::usable_curve(c2) || !ext::finite3(pt1) ||
      !ext::finite3(pt2) || !ext::finite3(dirpt) || !ext::finite3(viewvec)) {
    status.fail(BSINARG);
    return;
  }
  double proj_pt[3], unit_norm[3] = {viewvec[0], viewvec[1], viewvec[2]};
  ext::cart_pole(c1, 0, proj_pt);
  if (!BSnorvec(status.ptr(), unit_norm)) return;
  ext::ScratchCurve pc1, pc2, fc;
  if (!pc1.alloc(c1->num_poles, c1->rational, c1->num_knots, status.ptr())) return;
  if (!pc2.alloc(c2->num_poles, c2->rational, c2->num_knots, status.ptr())) return;
  // Each projection gets its own copy of the normal, so unit_norm stays unchanged for the calls
  // after it.
  double n1[3] = {unit_norm[0], unit_norm[1], unit_norm[2]};
  if (!BSprj_cv_pl(status.ptr(), c1, proj_pt, n1, viewvec, pc1.cv)) return;
  double n2[3] = {unit_norm[0], unit_norm[1], unit_norm[2]};
  if (!BSprj_cv_pl(status.ptr(), c2, proj_pt, n2, viewvec, pc2.cv)) return;
  double pdir[3], p1[3], p2[3];
  if (!BSproj1(status.ptr(), dirpt, unit_norm, proj_pt, pdir) ||
      !BSproj1(status.ptr(), pt1, unit_norm, proj_pt, p1) ||
      !BSproj1(status.ptr(), pt2, unit_norm, proj_pt, p2))
    return;
  if (!fc.alloc(9, 1, 11, status.ptr())) return;
  double centre[3], fpar[2];
  if (!BSfillet(status.ptr(), pc1.cv, pc2.cv, p1, p2, pdir, &rad, fc.cv, centre, fpar)) return;
  // Each end needs two poles of its own. With 3 poles, pole 1 would be the neighbour of both ends
  // and the second lift would overwrite the first; a double knot in the middle separates them.
  if (fc.cv->num_poles < 5) {
    double knot_tol = 0.0;
    BScvkttol2(fc.cv->order, fc.cv->knots, fc.cv->num_poles, fc.cv->poles, fc.cv->weights,
               &knot_tol, status.ptr());
    if (status.failed()) return;
    ScopedParameter tol(BSTOLKNOT, knot_tol);
    const double midpar = ext::lo_knot(fc.cv) + 0.5 * (ext::hi_knot(fc.cv) - ext::lo_knot(fc.cv));
    const int mul = 2;
    if (!BSadd_kt2r(status.ptr(), fc.cv, &midpar, &mul, 1)) return;
  }
  double outpoles[9 * 3];
  if (!BSunwght_p(status.ptr(), fc.cv->poles, fc.cv->weights, &fc.cv->num_poles, outpoles)) return;
  // Must come before the lifts, which replace poles in fillet while reading the planar ones from
  // outpoles.
  if (!BScv_copy(status.ptr(), fc.cv, fillet)) return;
  const int tnum = static_cast<int>(fc.cv->num_poles);
  double c1_par = 0.0, c2_par = 0.0;
  if (!foot_on(pc1.cv, outpoles, &c1_par, status.ptr())) return;
  if (!foot_on(pc2.cv, outpoles + 3 * (tnum - 1), &c2_par, status.ptr())) return;
  const int start_ks[2] = {0, 1}, end_ks[2] = {tnum - 1, tnum - 2};
  if (!lift(c1, c1_par, outpoles, viewvec, start_ks, fillet, status.ptr())) return;
  if (!lift(c2, c2_par, outpoles, viewvec, end_ks, fillet, status.ptr())) return;
  // The number of gaps from pole 1 to pole tnum - 2: for 5 poles n is 2, and pole 2 lands midway
  // between poles 1 and 3.
  const int n = tnum - 3;
  if (!BSeqspaces(status.ptr(), fillet->poles + 3, fillet->poles + 3 * (tnum - 2), &n,
                  fillet->poles + 3))
    return;
  const TRVlong np = tnum;
  // Lifting and spacing worked on Cartesian points, so the weights are multiplied back in last.
  BSwght_p(status.ptr(), fillet->poles, fillet->weights, &np, fillet->poles);
}
