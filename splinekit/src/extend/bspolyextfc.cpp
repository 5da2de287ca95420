// A Bezier span continued beyond one end as its own polynomial to
// extendlength times its parameter length.
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" void BSpolyextfc(const TRVbsp_curve *curve, TRVshort side, int extendlength,
                            TRVbsp_curve *excurve, BSrc *rc) {
  RcScope status(rc, "BSpolyextfc");
  splinekit::ext::extend_span(curve, side, static_cast<double>(extendlength), excurve,
                              status.ptr());
}
