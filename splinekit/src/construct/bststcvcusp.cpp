// Cusp test at one pole of a curve: a corner or a reversal of the control
// polygon there, read from the poles only.
#include "splinekit/internal/cusps.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

void BStstcvcusp(BSrc *rc, const TRVbsp_curve *curve, int j, TRVboolean *cusp) {
  RcScope status(rc, "BStstcvcusp");
  *cusp = 0;
  const double tol = BSparameters[BSTOLSQDIST] / 10.0;
  const long n = curve->num_poles;
  if (j < 0 || j >= n || ((j == 0 || j == n - 1) && !curve->phy_closed)) {
    status.fail(BSINARG);
    return;
  }
  const splinekit::Polygon poly{curve->poles, curve->rational ? curve->weights : nullptr, 0, 1, n};
  bool found = false;
  const bool c = splinekit::polygon_cusp(poly, j, curve->phy_closed != 0, tol, &found, false,
                                         status.ptr());
  if (status.failed()) return;
  *cusp = c ? 1 : 0;
}
