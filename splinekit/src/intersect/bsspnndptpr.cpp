// Node polyline of a Bezier span: the node points with extra values between
// neighbouring node values, and the largest distance between the span at the
// middle of a polyline segment's parameters and the segment's middle.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BSspnndptpr(TRVbsp_curve *bez, int *num, TRVpoint *nodpts, double *nodpars, double *tol,
                            BSrc *rc) {
  RcScope status(rc, "BSspnndptpr");
  *num = 0;
  *tol = 0.0;
  if (bez->order > BS_MAX_SPAN_ORDER || bez->num_poles > BS_MAX_SPAN_ORDER) {
    status.fail(BSOUTOFDESN);
    return;
  }
  splinekit::null_weights(bez);
  int extra = 0;
  if (bez->order > 2) {
    extra = BSparameters[BSTOLBASIS] < 1e-5 ? 2 : 1;
    if (bez->order == 3) extra += 2;
  }
  BScvnodpts(bez, extra, num, nodpars, &nodpts[0][0], status.ptr());
  if (status.failed()) return;
  double worst = 0.0;
  for (int i = 0; i + 1 < *num; ++i) {
    double on[3], mid[3];
    splinekit::curve_point(bez, 0.5 * (nodpars[i] + nodpars[i + 1]), on, status.ptr());
    if (status.failed()) return;
    splinekit::midpoint(nodpts[i], nodpts[i + 1], mid);
    const double d2 = splinekit::dist3_sq(on, mid);
    if (d2 > worst) worst = d2;
  }
  *tol = std::sqrt(worst);
}
