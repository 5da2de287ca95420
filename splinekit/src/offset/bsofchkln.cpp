// Whether a curve is closed (its end poles within dist_tol) and whether all
// its poles lie on one line.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

extern "C" void BSofchkln(TRVbsp_curve *cv, TRVshort *line, BSrc *rc) {
  RcScope status(rc, "BSofchkln");
  if (!cv || !line || !cv->poles || cv->num_poles < 1 || (cv->rational && !cv->weights)) {
    status.fail(BSNULL);
    return;
  }
  double a[3], b[3];
  cart_pole(cv, 0, a);
  cart_pole(cv, cv->num_poles - 1, b);
  cv->phy_closed = BSparameters[BSTOLSQDIST] > dist3_sq(a, b) ? 1 : 0;
  TRVboolean collin = 0;
  BScollinmn2(static_cast<int>(cv->num_poles), cv->poles, cv->rational ? cv->weights : nullptr,
              &collin, status.ptr());
  *line = collin ? 1 : 0;
}
