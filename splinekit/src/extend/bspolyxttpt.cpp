// A curve extended to a target point by continuing its end span's
// polynomial: the continuation is pushed outward in growing parameter steps
// until the perpendicular from the target meets it beyond the curve's end,
// then the curve is continued exactly to that foot. A continuation that folds
// back gives a straight tangent extension instead; one that the steps do not
// carry far enough gives the span-wise extension.
#include "bs_analysis.h"
#include "bs_curves.h"
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

// Doublings of the parameter step after the first continuation.
constexpr int kDoublings = 10;

// Releases the continued curve, reporting a failure of the release when
// nothing else failed.
void release(ext::OwnedCurve *k, BSrc *rc) {
  if (!k->cv) return;
  BSrc own = 0;
  BSfreecv(&own, k->take());
  if (*rc == 0 && own != 0) *rc = own;
}

}  // namespace

extern "C" TRVboolean BSpolyxttpt(BSrc *rc, const TRVbsp_curve *curve, const double *point,
                                  const double *extpoint, TRVbsp_curve *excurve) {
  RcScope status(rc, "BSpolyxttpt");
  if (!curve || !point || !extpoint || !excurve) return status.fail(BSNULL);
  if (!ext::usable_curve(curve) || !ext::finite3(point) || !ext::finite3(extpoint) ||
      curve->phy_closed)
    return status.fail(BSINARG);
  const double dist_tol = BSparameters[BSTOLDIST];
  ext::TargetDecision dec;
  if (!ext::decide_target_extension(curve, point, extpoint, dist_tol * dist_tol, true, excurve,
                                    &dec, status.ptr()))
    return FALSE;
  if (dec.done) return TRUE;
  const int side = dec.side;
  const double u = dec.u;

  double step = side == 0 ? -0.1 : 0.1;
  double target = u + step;
  ext::OwnedCurve cont;
  double f = 0.0;
  bool found = false;
  for (int round = 0;; ++round) {
    release(&cont, status.ptr());
    if (status.failed()) return FALSE;
    TRVshort turn = 1;
    double reached = target;
    BSextpolcv0(curve, target, &turn, &cont.cv, &reached, status.ptr());
    if (status.failed()) return FALSE;
    if (!ext::foot_beyond(cont.cv, extpoint, side, u, &f, &found, status.ptr())) return FALSE;
    if (found) break;
    if (turn) {
      // The polynomial folds back before it meets the perpendicular: extend
      // along the end tangent instead.
      release(&cont, status.ptr());
      if (status.failed()) return FALSE;
      return BSlnxttpt(status.ptr(), curve, point, extpoint, excurve);
    }
    if (reached != target) {
      // The weights of a rational continuation stopped it short of the foot.
      release(&cont, status.ptr());
      return status.fail(BSNOSOLUTION);
    }
    if (round == kDoublings) {
      release(&cont, status.ptr());
      if (status.failed()) return FALSE;
      return BSpolyxt0(status.ptr(), curve, point, extpoint, excurve);
    }
    step *= 2.0;
    target += step;
  }
  // Continued exactly to the foot, without the turning-point test.
  release(&cont, status.ptr());
  if (status.failed()) return FALSE;
  TRVshort none = 0;
  double reached = f;
  BSextpolcv0(curve, f, &none, &cont.cv, &reached, status.ptr());
  if (status.failed()) return FALSE;
  if (!BScv_copy(status.ptr(), cont.cv, excurve)) return FALSE;
  release(&cont, status.ptr());
  if (status.failed()) return FALSE;
  return ext::finish_result(excurve, side, true, status.ptr()) ? TRUE : FALSE;
}
