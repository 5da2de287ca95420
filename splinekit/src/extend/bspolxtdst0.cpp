// A curve lengthened at one end by an arc length through the continuation of
// its end span's polynomial: the continuation is pushed outward (doubling its
// parameter step, at most ten times) until the added piece is long enough,
// then the curve is continued exactly to the parameter where the added arc
// length is reached. A negative length shortens the curve there; a curve
// whose control points lie on one line is lengthened along its line.
#include <cmath>

#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

constexpr int kRepeats = 10;

// The result copied into the caller's record, its worked end weight 1.
void deliver(const TRVbsp_curve *cv, int end, TRVbsp_curve *extcurve, BSrc *rc) {
  if (!BScv_copy(rc, cv, extcurve)) return;
  ext::normalise_end_weight(extcurve, end, rc);
}

}  // namespace

extern "C" void BSpolxtdst0(const TRVbsp_curve *curve, const double *endpt, double dist,
                            TRVbsp_curve *extcurve, double *dist_out, BSrc *rc) {
  RcScope status(rc, "BSpolxtdst0");
  if (!curve || !endpt || !extcurve || !dist_out || !extcurve->poles || !extcurve->knots) {
    status.fail(BSNULL);
    return;
  }
  *dist_out = dist;
  if (!ext::usable_curve(curve) || !ext::finite3(endpt) || !std::isfinite(dist) ||
      (curve->rational && !extcurve->weights)) {
    status.fail(BSINARG);
    return;
  }
  if (curve->phy_closed && dist >= 0.0) {
    status.fail(BSINARG);
    return;
  }
  // Nothing to add or take away: the curve itself.
  if (dist == 0.0) {
    BScv_copy(status.ptr(), curve, extcurve);
    return;
  }
  auto *cv = const_cast<TRVbsp_curve *>(curve);
  int end = 1;
  if (!ext::select_end_by_point(curve, endpt, &end, status.ptr())) return;
  const double a = ext::lo_knot(curve), b = ext::hi_knot(curve);
  const double u = end == 0 ? a : b;
  double whole = 0.0;
  {
    double s = a, e = b;
    if (!BSarclength(status.ptr(), cv, &s, &e, &whole)) return;
  }
  bool line = false;
  if (!ext::collinear_poles(curve, &line, status.ptr())) return;
  if (line) {
    ext::straight_extension(curve, end, dist, whole, false, extcurve, status.ptr());
    return;
  }
  if (dist < 0.0) {
    if (-dist > whole) {
      status.fail(BSINARG);
      return;
    }
    ext::shorten(curve, end, -dist, whole, extcurve, status.ptr());
    return;
  }
  // Lengthening: continue to T, doubling the step while the added piece is
  // shorter than dist.
  double step = end == 0 ? -0.1 : 0.1;
  double target = u + step;
  ext::OwnedCurve cont;
  double reached = target, added = 0.0, far = u;
  for (int round = 0;; ++round) {
    cont.reset();
    TRVshort turn = 1;
    BSextpolcv0(curve, target, &turn, &cont.cv, &reached, status.ptr());
    if (status.failed()) return;
    far = end == 0 ? ext::lo_knot(cont.cv) : ext::hi_knot(cont.cv);
    if (far == u) {
      // A turning point cut the continuation back into the curve's range:
      // there is no added piece.
      status.fail(BSINARG);
      return;
    }
    {
      double s = end == 0 ? far : u, e = end == 0 ? u : far;
      if (!BSarclength(status.ptr(), cont.cv, &s, &e, &added)) return;
    }
    if (dist <= added) break;
    if (turn) {
      // The polynomial folds back before dist is reached: continue along the
      // tangent of the end leg instead.
      ext::straight_extension(curve, end, dist, whole, false, extcurve, status.ptr());
      return;
    }
    if (reached != target) {
      // The weights stopped the continuation: the shorter result is kept.
      *dist_out = added;
      deliver(cont.cv, end, extcurve, status.ptr());
      return;
    }
    if (round == kRepeats) {
      BSrc span_rc = 0;
      BSpolyxd0(curve, endpt, dist, extcurve, &span_rc);
      if (span_rc == BSEXTSHORT) {
        *dist_out = added;
        deliver(cont.cv, end, extcurve, status.ptr());
        if (status.ok()) status.fail(BSEXTSHORT);
        return;
      }
      if (span_rc != 0) status.fail(span_rc);
      return;
    }
    step *= 2.0;
    target += step;
  }
  // The parameter at arc length dist from the old end, then the exact
  // continuation to it.
  double q = far;
  if (!BSiarcln2(status.ptr(), cont.cv, &added, &u, &dist, &far, &q)) return;
  cont.reset();
  TRVshort none = 0;
  double exact = q;
  BSextpolcv0(curve, q, &none, &cont.cv, &exact, status.ptr());
  if (status.failed()) return;
  deliver(cont.cv, end, extcurve, status.ptr());
}

extern "C" void BSpolyxtdst(const TRVbsp_curve *curve, const double *endpt, double dist,
                            TRVbsp_curve *extcurve, BSrc *rc) {
  RcScope status(rc, "BSpolyxtdst");
  double reached = 0.0;
  BSpolxtdst0(curve, endpt, dist, extcurve, &reached, status.ptr());
}
