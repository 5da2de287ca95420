// A curve whose control points lie on one line, lengthened or shortened along
// that line: a straight piece of the curve's order is added at the worked end
// (joining with the direction of the end leg, at a knot of multiplicity
// order - 1), or the whole result is one straight piece.
#include <cmath>

#include "bs_construct.h"
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

extern "C" void linearBSpolxtdst0(const TRVbsp_curve *curve, int end, double dist,
                                  double arclength, TRVbsp_curve *extcurve, BSrc *rc) {
  RcScope status(rc, "linearBSpolxtdst0");
  if (!curve || !extcurve || !extcurve->poles || !extcurve->knots) {
    status.fail(BSNULL);
    return;
  }
  if (!ext::usable_curve(curve) || !std::isfinite(dist) || (curve->rational && !extcurve->weights)) {
    status.fail(BSINARG);
    return;
  }
  ext::straight_extension(curve, end, dist, arclength, false, extcurve, status.ptr());
}
