// All cusps of a curve: the start of a closed curve and the interior knots of
// multiplicity order - 1 whose pole is a corner or a reversal.
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

void BSfndcvcsp(TRVbsp_curve *curve, int *num, double *par, BSrc *rc) {
  RcScope status(rc, "BSfndcvcsp");
  *num = 0;
  TRVboolean cusp = 0;
  if (curve->phy_closed) {
    BStstcvcusp(status.ptr(), curve, 0, &cusp);
    if (status.failed()) return;
    if (cusp) par[(*num)++] = curve->knots[curve->order - 1];
  }
  if (curve->order >= curve->num_poles) return;
  ScratchArray<double, 100> tmul(curve->num_knots);
  ScratchArray<int, 100> index(curve->num_knots);
  if (!tmul.ok() || !index.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  if (!curve->rational) curve->weights = nullptr;
  double knot_tol = 0.0;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles, curve->weights, &knot_tol,
             status.ptr());
  if (status.failed()) return;
  int nm = 0;
  BSfindmkts(status.ptr(), &curve->order, &curve->num_poles, curve->knots, &knot_tol, &nm,
             tmul.data(), index.data());
  if (status.failed()) return;
  for (int i = 0; i < nm; ++i) {
    BStstcvcusp(status.ptr(), curve, index[i] - 1, &cusp);
    if (status.failed()) return;
    if (cusp) par[(*num)++] = curve->knots[index[i]];
  }
}
