// Parameters, knots and span indices of a fit, each computed unless the
// caller supplies it.
#include "bs_eval.h"
#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" void BSktsprsfft(int num_pts, const double *points, const double *weights,
                            TRVshort order, TRVshort periodic, int num_seg, const TRVshort *pks,
                            double *pars, int *num_knots, double *knots, int *spn, BSrc *rc) {
  RcScope status(rc, "BSktsprsfft");
  double knot_tol = BSparameters[BSTOLKNOT];
  if (!pks[0]) {
    double avgdist = 0.0;
    BSavgprsfft(1, num_pts, points, weights, 3, 3, order, &avgdist, pars, status.ptr());
    if (status.failed()) return;
    // The tolerance moves from model units into the normalised range.
    if (avgdist >= 1.0) knot_tol /= avgdist;
  }
  if (!pks[1])
    BSkts_f_fit(order, periodic, 4, knot_tol, num_seg, num_pts, pars, num_knots, knots, spn,
                status.ptr());
  else if (!pks[2])
    BSfndspnarr(order, *num_knots - order, num_pts, pars, knots, spn, status.ptr());
}
