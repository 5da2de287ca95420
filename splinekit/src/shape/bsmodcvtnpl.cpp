// The tangent poles of a curve (the second and the next-to-last) moved to new
// positions, the poles between them dragged along by a linear chord-length
// law; end points, weights and knots stay.
#include "bs_modify.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" void BSmodcvtnpl(TRVbsp_curve *cv, TRVshort modsttnpol, const double *newsttnpol,
                            TRVshort modendtnpol, const double *newendtnpol, BSrc *rc) {
  RcScope status(rc, "BSmodcvtnpl");
  if (!modsttnpol && !modendtnpol) return;
  if (!cv || !cv->poles || (cv->rational && !cv->weights) || (modsttnpol && !newsttnpol) ||
      (modendtnpol && !newendtnpol)) {
    status.fail(BSNOSOLUTION);
    return;
  }
  const TRVlong n = cv->num_poles - 2;
  if (n < 1) {
    status.fail(BSNOSOLUTION);
    return;
  }
  ScratchArray<double, 300> inner(3 * n), result(3 * n);
  if (!inner.ok() || !result.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (TRVlong i = 0; i < n; ++i) splinekit::ext::cart_pole(cv, i + 1, &inner[3 * i]);
  const int num = static_cast<int>(n);
  BSrc inner_rc = 0;
  if (modsttnpol) {
    BSmodshppts(num, inner.data(), 0, newsttnpol, result.data(), &inner_rc);
    if (inner_rc == 0 && modendtnpol)
      BSmodshppts(num, result.data(), num - 1, newendtnpol, nullptr, &inner_rc);
  } else {
    BSmodshppts(num, inner.data(), num - 1, newendtnpol, result.data(), &inner_rc);
  }
  if (inner_rc != 0) {
    // A memory failure keeps its code: callers tell it from a shape that
    // cannot be made.
    const bool memory = inner_rc == BSNOMEMORY || inner_rc == BSNOSTKMEMORY;
    status.fail(memory ? inner_rc : BSNOSOLUTION);
    return;
  }
  for (TRVlong i = 0; i < n; ++i) {
    const double w = cv->rational ? cv->weights[i + 1] : 1.0;
    for (int c = 0; c < 3; ++c) cv->poles[3 * (i + 1) + c] = result[3 * i + c] * w;
  }
}
