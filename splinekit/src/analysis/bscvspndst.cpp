// Squared distances from a point to the pole boxes of listed spans.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Measures to the box around the poles that shape a span rather than to the curve itself, and
// stops at the first failure.
void BScvspndst(TRVbsp_curve *curve, const double *pt, int num_ndeg, const int *spn_ind,
                double *sqdist, BSrc *rc) {
  RcScope status(rc, "BScvspndst");
  if (!curve->rational) curve->weights = nullptr;
  const TRVlong k = curve->order;
  for (int i = 0; i < num_ndeg; ++i) {
    // For order 4 and span index 5 the poles are 2 to 5.
    const long first = spn_ind[i] - k + 1;
    double mn[3], mx[3];
    if (!BSbx2(status.ptr(), &k, curve->poles + 3 * first,
               curve->weights ? curve->weights + first : nullptr, mn, mx))
      return;
    if (!BSbx3(status.ptr(), pt, mn, mx, &sqdist[i])) return;
  }
}
