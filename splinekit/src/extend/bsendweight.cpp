// End-weight normalisation of results held in the caller's arrays.
#include "splinekit/internal/extend.h"

namespace splinekit::ext {

void normalise_end_weight(TRVbsp_curve *cv, int side, BSrc *rc) {
  *rc = 0;
  if (!cv->rational || !cv->weights) return;
  const TRVlong i = side == 0 ? 0 : cv->num_poles - 1;
  if (cv->weights[i] == 1.0) return;
  OwnedCurve work;
  if (!work.alloc(cv->order, cv->num_poles, 1, rc)) return;
  if (!BScv_copy(rc, cv, work.cv)) return;
  BSchgcvewlr(work.cv, work.cv, side == 0 ? 0 : 1, rc);
  if (*rc != 0) return;
  BScv_copy(rc, work.cv, cv);
}

}  // namespace splinekit::ext
