// A curve given a new parameter range in place, linearly.
#include "splinekit/internal/offset.h"

using namespace splinekit;

extern "C" void BSofrparcv(TRVbsp_curve *curve, double ts, double te, BSrc *rc) {
  RcScope status(rc, "BSofrparcv");
  if (!curve || !curve->knots || !(te > ts) || !std::isfinite(ts) || !std::isfinite(te)) {
    status.fail(BSNOSOLUTION);
    return;
  }
  const double s = curve->knots[curve->order - 1], e = curve->knots[curve->num_poles];
  if (!(e > s)) {
    status.fail(BSNOSOLUTION);
    return;
  }
  // A linear map of the knots: the poles and weights stay as they are.
  const double f = (te - ts) / (e - s);
  for (TRVlong i = 0; i < curve->num_knots; ++i) {
    const double k = curve->knots[i];
    curve->knots[i] = k == s ? ts : k == e ? te : ts + (k - s) * f;
  }
}
