// A Bezier span continued beyond one end as its own polynomial, by a fixed
// factor: ten span lengths for a rational or straight span, one otherwise.
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" TRVboolean BSpoly_ext(BSrc *rc, const TRVbsp_curve *curve, const TRVshort *side,
                                 TRVbsp_curve *excurve) {
  RcScope status(rc, "BSpoly_ext");
  if (!curve || !side) return status.fail(BSNULL);
  const double factor = curve->rational || curve->order == 2 ? 10.0 : 2.0;
  splinekit::ext::extend_span(curve, *side, factor, excurve, status.ptr());
  return status.ok() ? TRUE : FALSE;
}
