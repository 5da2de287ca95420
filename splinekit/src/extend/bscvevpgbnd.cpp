// One polar value (blossom) of the span that starts at knot ikt: the poles of
// that span weighted by the polar basis at the order - 1 arguments par.
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" void BScvevpgbnd(int dim, TRVshort order, const double *poles, const double *knots,
                            const double *par, int ikt, double *new_pole, BSrc *rc) {
  RcScope status(rc, "BScvevpgbnd");
  if (!poles || !knots || !par || !new_pole) {
    status.fail(BSNULL);
    return;
  }
  if (dim < 1 || dim > 4) {
    status.fail(BSINARG);
    return;
  }
  double b[16];
  BSpolarnif(order, knots, ikt, par, b, status.ptr());
  if (status.failed()) return;
  const int n = order - 1;
  for (int c = 0; c < dim; ++c) {
    double s = 0.0;
    for (int i = 0; i <= n; ++i) s += b[i] * poles[dim * (ikt - n + i) + c];
    new_pole[c] = s;
  }
}
