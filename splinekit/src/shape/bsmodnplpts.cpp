// One run of a polygon dragged towards a moved end point: each inner point
// moves by the fraction of the polygon length that separates it from the
// fixed end.
#include "bs_modify.h"
#include "bsnumeric.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" void BSmodnplpts(int num, const double *pts, TRVshort start_or_end, const double *new_pt,
                            double *mod_pts, BSrc *rc) {
  RcScope status(rc, "BSmodnplpts");
  if (!pts || !new_pt) {
    status.fail(BSNULL);
    return;
  }
  if (num < 2) {
    status.fail(BSINARG);
    return;
  }
  double *out = mod_pts ? mod_pts : const_cast<double *>(pts);
  const int moved = start_or_end == 0 ? num - 1 : 0;
  const int fixed = start_or_end == 0 ? 0 : num - 1;
  double vec[3];
  for (int c = 0; c < 3; ++c) vec[c] = new_pt[c] - pts[3 * moved + c];
  auto *cum = static_cast<double *>(BSdbgalloc(splinekit::alloc_bytes(num - 1, sizeof(double))));
  if (!cum) {
    status.fail(BSNOMEMORY);
    return;
  }
  BScumdistar(status.ptr(), &num, pts, nullptr, cum);
  const double total = cum[num - 2];
  // A polygon of no length gives no fractions: nothing is written.
  if (status.ok() && !(total > 0.0)) status.fail(BSDEGENERATE);
  if (status.failed()) {
    BSdbgfree(cum);
    return;
  }
  for (int i = 1; i < num - 1; ++i) {
    const double c = cum[i - 1];
    const double s = start_or_end == 0 ? c / total : (total - c) / total;
    for (int k = 0; k < 3; ++k) out[3 * i + k] = pts[3 * i + k] + s * vec[k];
  }
  for (int k = 0; k < 3; ++k) {
    out[3 * moved + k] = pts[3 * moved + k] + vec[k];
    out[3 * fixed + k] = pts[3 * fixed + k];
  }
  BSdbgfree(cum);
}
