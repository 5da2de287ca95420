// The point at a given arc length from a curve point, walking towards the
// side of a direction point: past the seam of a closed curve, and beyond the
// end of an open curve on the polynomial continuation of its end span.
#include <cmath>

#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_extend.h"
#include "bs_knotops.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

// Turns an arc length into a point in stages. The foot of p, or failing that its nearest curve
// point, is compared with the base parameter to pick the range end to walk to. If the arc up to
// that end is long enough, inverting the arc length gives the parameter. Otherwise the remainder
// is walked from the other side of the seam of a closed curve, or on an extended copy of an open
// curve's end span.
extern "C" TRVboolean BSptsdlcv(BSrc *rc, TRVbsp_curve *curve, const double *basepar,
                                const double *p, const double *distance, double *q) {
  RcScope status(rc, "BSptsdlcv");
  if (!curve || !basepar || !p || !distance || !q) return status.fail(BSNULL);
  if (!ext::usable_curve(curve) || !ext::finite3(p) || !std::isfinite(*basepar) ||
      !std::isfinite(*distance) || *distance < 0.0)
    return status.fail(BSINARG);
  const double a = ext::lo_knot(curve), bb = ext::hi_knot(curve);
  const double base = *basepar;
  TRVshort num = 0;
  double proximity = 0.0;
  int at_end = 0;
  // A separate code keeps BSNOSOLUTION, which here only calls for the fallback, out of status.
  BSrc own = 0;
  if (!BSperpa(&own, curve, p, p, &num, &proximity, &at_end) && own != BSNOSOLUTION)
    return status.fail(own);
  if (own != 0 || num == 0) {
    // No foot: the nearest curve point decides the direction.
    double foot[3], d = 0.0;
    BSmdstptcv(curve, p, &proximity, foot, &d, status.ptr());
    if (status.failed()) return FALSE;
  }
  double end = 0.0;
  if (!curve->phy_closed) {
    // With base 0.3, a foot at 0.1 selects a; a foot equal to base selects bb.
    end = base > proximity ? a : bb;
  } else {
    const double half = 0.5 * (bb - a), mid = a + half;
    if (base <= mid) end = (base - half < proximity && proximity < base) ? a : bb;
    else end = (base < proximity && proximity < base + half) ? bb : a;
  }
  const double length = std::fabs(end - base) > 0.0 ? ext::arc_length_between(curve, base, end, status.ptr()) : 0.0;
  if (status.failed()) return FALSE;
  const double dist_tol = BSparameters[BSTOLDIST];
  if (length - *distance > dist_tol) {
    double w = 0.0;
    if (!BSiarcln(status.ptr(), curve, &base, distance, &end, &w)) return FALSE;
    return ext::point_at(curve, w, q, status.ptr()) ? TRUE : FALSE;
  }
  // Can be negative by up to dist_tol, as the test above lets a near miss through; the rest > 0.0
  // checks below then leave w at from.
  double rest = *distance - length;
  if (curve->phy_closed) {
    const double whole = ext::arc_length_between(curve, a, bb, status.ptr());
    if (status.failed()) return FALSE;
    if (!(whole > 0.0)) return status.fail(BSDEGENERATE);
    // Whole turns are dropped: with whole 10, a rest of 23 becomes 3.
    rest -= std::trunc(rest / whole) * whole;
    // Restart at the opposite end, the same point across the seam, so that walking to end keeps
    // the direction.
    const double from = end == a ? bb : a;
    double w = from;
    if (rest > 0.0 && !BSiarcln(status.ptr(), curve, &from, &rest, &end, &w)) return FALSE;
    return ext::point_at(curve, w, q, status.ptr()) ? TRUE : FALSE;
  }
  // Beyond the end of an open curve: the end span continued.
  const int k = curve->order;
  const int j = end == a ? k - 1 : static_cast<int>(curve->num_poles) - 1;
  ext::OwnedCurve span, extended;
  if (!span.alloc(curve->order, k, curve->rational, status.ptr())) return FALSE;
  const TRVboolean no = 0;
  if (!BSextrcvspn(status.ptr(), &j, curve, span.cv, &no, &no)) return FALSE;
  if (!BScnvtomkt(status.ptr(), span.cv)) return FALSE;
  span.cv->phy_closed = 0;
  // Two pieces of order k sharing one pole need 2k - 1 poles, 7 for order 4.
  if (!extended.alloc(curve->order, 2 * k - 1, curve->rational, status.ptr())) return FALSE;
  const TRVshort side = end == a ? 0 : 1;
  if (!BSpoly_ext(status.ptr(), span.cv, &side, extended.cv)) return FALSE;
  if (extended.cv->rational) {
    BSchgcvewts(extended.cv, extended.cv, status.ptr());
    if (status.failed()) return FALSE;
  }
  const double from = end;
  const double to = side == 0 ? ext::lo_knot(extended.cv) : ext::hi_knot(extended.cv);
  const double added = ext::arc_length_between(extended.cv, from, to, status.ptr());
  if (status.failed()) return FALSE;
  // The continuation is finite: a rest that comes within dist_tol of its far end, or passes it, is
  // refused.
  if (added - rest < dist_tol) return status.fail(BSINARG);
  double w = from;
  if (rest > 0.0 && !BSiarcln(status.ptr(), extended.cv, &from, &rest, &to, &w)) return FALSE;
  return ext::point_at(extended.cv, w, q, status.ptr()) ? TRUE : FALSE;
}
