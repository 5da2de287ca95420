// Two offset pieces whose ends meet joined into one curve on [0, 1].
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

// Joins the pieces through BS2cvsto1, provided the last pole of cv1 lies close to the first pole
// of cv2.
extern "C" void BSofcvjoin(TRVbsp_curve *cv1, TRVbsp_curve *cv2, TRVbsp_curve *join_cv,
                           BSrc *rc) {
  RcScope status(rc, "BSofcvjoin");
  if (!cv1 || !cv2 || !join_cv) {
    status.fail(BSNOSOLUTION);
    return;
  }
  double e[3], s[3];
  cart_pole(cv1, cv1->num_poles - 1, e);
  cart_pole(cv2, 0, s);
  // Both sides are squared, so the factor 100 admits a gap of ten tolerances.
  if (dist3_sq(e, s) > 100.0 * BSparameters[BSTOLSQDIST]) {
    status.fail(BSNOSOLUTION);
    return;
  }
  BS2cvsto1(status.ptr(), cv1, cv2, join_cv);
}
