// Basis values of a polar value (blossom): the Cox-de Boor recurrence of one
// span in which level i takes its own argument par[i - 1].
#include <cmath>

#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" void BSpolarnif(TRVshort order, const double *knots, int ikt, const double *par,
                           double *b, BSrc *rc) {
  RcScope status(rc, "BSpolarnif");
  if (!knots || !par || !b) {
    status.fail(BSNULL);
    return;
  }
  if (order < 1 || order > splinekit::ext::kMaxOrder || ikt < order - 1) {
    status.fail(BSINARG);
    return;
  }
  if (std::fabs(knots[ikt + 1] - knots[ikt]) < BSparameters[BSTOLCLOSETOZERO]) {
    status.fail(BSINARG);
    return;
  }
  const int n = order - 1;
  double beta[16];
  b[0] = 1.0;
  for (int i = 1; i <= n; ++i) {
    const double x = par[i - 1];
    beta[i] = (x - knots[ikt]) / (knots[ikt + i] - knots[ikt]);
    b[i] = b[i - 1] * beta[i];
    for (int m = i - 1; m >= 1; --m) {
      const int j = ikt - (i - m);
      beta[m] = (x - knots[j]) / (knots[j + i] - knots[j]);
      b[m] = (1.0 - beta[m + 1]) * b[m] + beta[m] * b[m - 1];
    }
    b[0] = (1.0 - beta[1]) * b[0];
  }
}
