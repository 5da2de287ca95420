// Shared internals of the self-intersection routines
// (splinekit/internal/intersect.h): the two screens and the halving's piece
// records.
#include <cstring>

#include "splinekit/internal/intersect.h"

namespace splinekit {

bool may_cross_itself(const TRVbsp_curve *cv, bool *may, BSrc *rc) {
  *may = false;
  const int n = static_cast<int>(cv->num_poles);
  ScratchArray<double, 300> pts(3 * static_cast<std::int64_t>(n));
  if (!pts.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  for (int i = 0; i < n; ++i) cartesian_pole(cv, i, &pts[3 * i]);
  TRVboolean hit = FALSE;
  if (!BSls_slfint(rc, n, pts.data(), &hit)) return false;
  if (!hit && !BSendptinbx(rc, cv, &hit)) return false;
  *may = hit != 0;
  return true;
}

TRVbsp_curve *new_piece() {
  auto *cv = static_cast<TRVbsp_curve *>(BSdbgalloc(static_cast<int>(sizeof(TRVbsp_curve))));
  if (cv) std::memset(cv, 0, sizeof *cv);
  return cv;
}

void free_piece(TRVbsp_curve *cv) {
  if (!cv) return;
  BSrc own = 0;
  if (cv->weights) cv->rational = 1;  // free whatever arrays the split gave it
  BSfreecv(&own, cv);
}

}  // namespace splinekit
