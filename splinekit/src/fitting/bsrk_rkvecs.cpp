// Classes of knot rank vectors on a logarithmic scale of a tolerance, and the
// number of knots in each class.
#include <cmath>

#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" void BSrk_rkvecs(int num, const double *ranks, double epsilon1, double epsilon2,
                            double epsilon3, int *weights, int *n, int **array, BSrc *rc) {
  RcScope status(rc, "BSrk_rkvecs");
  // Nothing to classify: no classes and no count list.
  *n = 0;
  *array = nullptr;
  if (num <= 0) return;
  const double eps[3] = {epsilon1, epsilon2, epsilon3};
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  double mx[3] = {0, 0, 0};
  int count[3] = {0, 0, 0};
  for (int q = 0; q < num; ++q)
    for (int c = 0; c < 3; ++c) mx[c] = std::fmax(mx[c], ranks[3 * q + c]);
  int nc = 1;
  for (int c = 0; c < 3; ++c) {
    if (mx[c] <= zero_tol) continue;
    if (eps[c] / 2 >= mx[c]) {
      count[c] = 1;
    } else {
      // A tolerance that is not positive, or a rank that is not finite,
      // gives no scale to class on (the count would be infinite or not a
      // number); for finite positive values the count stays below 2,200,
      // also where the ratio itself overflows.
      const double ratio = mx[c] / eps[c];
      const double steps =
          (std::isfinite(ratio) ? std::log(ratio) : std::log(mx[c]) - std::log(eps[c])) / std::log(2.0) + 2.5;
      if (!(eps[c] > 0) || !std::isfinite(steps)) {
        status.fail(BSINARG);
        return;
      }
      count[c] = static_cast<int>(steps);
    }
    if (count[c] < 1) count[c] = 1;
    if (count[c] > nc) nc = count[c];
  }
  int *out = static_cast<int *>(BSdbgalloc(static_cast<int>(sizeof(int)) * nc));
  if (!out) {
    status.fail(BSNOMEMORY);
    return;
  }
  for (int i = 0; i < nc; ++i) out[i] = 0;
  ScratchArray<double, 0> thr(nc);
  if (!thr.ok()) {
    BSdbgfree(out);
    status.fail(BSNOSTKMEMORY);
    return;
  }
  bool any = false;
  for (int q = 0; q < num; ++q) {
    int cls = -1;
    for (int c = 0; c < 3; ++c) {
      if (count[c] == 0) continue;
      for (int i = 0; i < count[c] - 1; ++i) thr[i] = eps[c] * std::pow(2.0, i - 1);
      thr[count[c] - 1] = mx[c];
      int here = count[c] - 1;
      for (int i = 0; i < count[c]; ++i)
        if (ranks[3 * q + c] <= thr[i]) {
          here = i;
          break;
        }
      if (here > cls) cls = here;
    }
    if (cls >= 0) {
      weights[q] = cls;
      ++out[cls];
      any = true;
    }
  }
  if (!any) {
    for (int q = 0; q < num; ++q) weights[q] = 0;
    out[0] = num;
  }
  *n = nc;
  *array = out;
}
