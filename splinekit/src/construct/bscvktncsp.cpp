// Interior knots of multiplicity order - 1 at which the curve has no cusp
// (the curve passes smoothly through a pole there).
#include <cmath>

#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

void BScvktncsp(TRVbsp_curve *cv, int *num, double *par, int *ind, BSrc *rc) {
  RcScope status(rc, "BScvktncsp");
  *num = 0;
  double knot_tol = 0.0;
  BScvkttol2(cv->order, cv->knots, cv->num_poles, cv->poles, cv->weights, &knot_tol, status.ptr());
  if (status.failed() || cv->order == 2) return;
  // Always scratch blocks: the knot count bounds the lists.
  ScratchArray<double, 0> tmul(cv->num_knots);
  ScratchArray<int, 0> index(cv->num_knots);
  ScratchArray<double, 0> cusps(cv->num_knots + 1);
  if (!tmul.ok() || !index.ok() || !cusps.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int nm = 0;
  BSfindmkts(status.ptr(), &cv->order, &cv->num_poles, cv->knots, &knot_tol, &nm, tmul.data(),
             index.data());
  if (status.failed()) return;
  int nc = 0;
  BSfndcvcsp(cv, &nc, cusps.data(), status.ptr());
  if (status.failed()) return;
  // The start entry of a closed curve is not an interior cusp.
  int cursor = 0;
  if (cv->phy_closed && nc > 0 && cusps[0] == cv->knots[cv->order - 1]) cursor = 1;
  for (int i = 0; i < nm; ++i) {
    if (cursor < nc && std::fabs(tmul[i] - cusps[cursor]) <= knot_tol) {
      ++cursor;
      continue;
    }
    par[*num] = tmul[i];
    ind[*num] = index[i];
    ++*num;
  }
}
