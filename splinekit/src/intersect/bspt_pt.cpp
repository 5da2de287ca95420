// Two spans that are single points: their end contacts under a squared
// tolerance made far smaller, so that two contacts come back and give the
// middle point at the middle of both ranges; one contact is the point.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" TRVboolean BSpt_pt(BSrc *rc, TRVbsp_curve *curvea, TRVbsp_curve *curveb, int *n_int, TRVpoint *p,
                              double *ua, double *vb) {
  RcScope status(rc, "BSpt_pt");
  *n_int = 0;
  TRVpoint pts[4];
  double u[4], v[4];
  int num = 0;
  {
    const double sq = splinekit::dist_sqtol();
    splinekit::ScopedParameter tighter(BSTOLSQDIST, sq * sq);
    if (!BSendpoint(status.ptr(), curvea, curveb, &num, pts, u, v)) return FALSE;
  }
  if (num >= 2) {
    splinekit::midpoint(pts[0], pts[1], p[0]);
    *ua = splinekit::range_middle(curvea);
    *vb = splinekit::range_middle(curveb);
    *n_int = 1;
  } else if (num == 1) {
    splinekit::copy3(pts[0], p[0]);
    *ua = u[0];
    *vb = v[0];
    *n_int = 1;
  }
  return TRUE;
}
