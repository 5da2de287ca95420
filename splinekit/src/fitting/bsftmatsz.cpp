// Size of the fitting matrix of a curve fit.
#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" void BSftmatsz(TRVshort rational, int num_pts, int num_poles, TRVshort order,
                          TRVshort periodic, int code, int *crow, int *ccol, BSrc *rc) {
  RcScope status(rc, "BSftmatsz");
  if (periodic) {
    *crow = num_pts - 1;
    *ccol = num_poles - 1 - 2 * ((order - 1) / 2) + order % 2;
    return;
  }
  *ccol = order;
  if (rational || code == 0) {
    *crow = num_pts;
  } else if (code >= 1 && code <= 4) {
    *crow = num_pts - 2;
  } else {
    // An unknown end condition has no matrix.
    *crow = 0;
    status.fail(BSINARG);
  }
}
