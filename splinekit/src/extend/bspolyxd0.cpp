// A curve lengthened at one end by an arc length, span-wise: its end span is
// continued as its own polynomial (once, then by a factor when that is not
// long enough), the continuation is cut where the added length is reached
// and joined to the curve; a negative length shortens the curve there, and a
// curve whose control points lie on one line is lengthened along its line.
#include <cmath>

#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_extend.h"
#include "bs_geometry.h"
#include "bs_intersect.h"
#include "splinekit/internal/extend.h"
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

constexpr int kPointRoom = 50;
constexpr int kOverlapRoom = 20;

}  // namespace

extern "C" void BSpolyxd0(const TRVbsp_curve *curve, const double *endpt, double dist,
                          TRVbsp_curve *extcurve, BSrc *rc) {
  RcScope status(rc, "BSpolyxd0");
  if (!curve || !endpt || !extcurve || !extcurve->poles || !extcurve->knots) {
    status.fail(BSNULL);
    return;
  }
  if (!ext::usable_curve(curve) || !ext::finite3(endpt) || !std::isfinite(dist) ||
      curve->phy_closed || (curve->rational && !extcurve->weights)) {
    status.fail(BSINARG);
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
  if (dist < 0.0 && -dist > whole - BSparameters[BSTOLDIST]) {
    status.fail(BSINARG);
    return;
  }
  bool line = false;
  if (!ext::collinear_poles(curve, &line, status.ptr())) return;
  if (line) {
    ext::straight_extension(curve, end, dist, whole, true, extcurve, status.ptr());
    return;
  }
  if (dist <= 0.0) {
    ext::shorten(curve, end, -dist, whole, extcurve, status.ptr());
    return;
  }
  // The end span with its own parameter values.
  ext::LocalCurve<16, 32> span;
  if (!curve->rational) span.cv.weights = nullptr;
  if (curve->num_poles == curve->order) {
    if (!BScv_copy(status.ptr(), curve, &span.cv)) return;
  } else {
    const int j = end == 0 ? curve->order - 1 : static_cast<int>(curve->num_poles) - 1;
    const TRVboolean no = 0;
    if (!BSspn_t_bz(status.ptr(), &j, cv, &span.cv, &no, &no)) return;
  }
  span.cv.phy_closed = 0;
  ext::LocalCurve<31, 47> extended;
  const TRVshort side = static_cast<TRVshort>(end);
  if (!BSpoly_ext(status.ptr(), &span.cv, &side, &extended.cv)) return;
  auto added = [&](double *far, double *len) {
    *far = end == 0 ? ext::lo_knot(&extended.cv) : ext::hi_knot(&extended.cv);
    double s = u, e = *far;
    return BSarclength(status.ptr(), &extended.cv, &s, &e, len) != 0;
  };
  double far = u, l = 0.0;
  if (!added(&far, &l)) return;
  if (l < dist) {
    int factor = 3;
    if (curve->num_poles != curve->order) {
      double s = ext::lo_knot(&span.cv), e = ext::hi_knot(&span.cv), span_len = 0.0;
      if (!BSarclength(status.ptr(), &span.cv, &s, &e, &span_len)) return;
      const double ratio = span_len > 0.0 ? whole / span_len : 3.0;
      factor = ratio > 3.0 ? (ratio > 1e6 ? 1000000 : static_cast<int>(ratio)) : 3;
    }
    extended.attach();
    if (!curve->rational) extended.cv.weights = nullptr;
    BSpolyextfc(&span.cv, side, factor, &extended.cv, status.ptr());
    if (status.failed()) return;
    if (!added(&far, &l)) return;
    if (l < dist) {
      status.fail(BSEXTSHORT);
      return;
    }
  }
  double q = far;
  if (!BSiarcln2(status.ptr(), &extended.cv, &l, &u, &dist, &far, &q)) return;
  ext::LocalCurve<31, 47> piece;
  if (!curve->rational) piece.cv.weights = nullptr;
  const TRVboolean no = 0;
  if (!BSactivsplt(status.ptr(), &extended.cv, &q, &u, &piece.cv, &no)) return;
  // The added piece must not run back along the curve.
  {
    TRVpoint pts[kPointRoom], ends[2 * kOverlapRoom];
    double p0[kPointRoom], p1[kPointRoom], o0[2 * kOverlapRoom], o1[2 * kOverlapRoom];
    int n_int = 0, nover = 0;
    TRVboolean pt_alloc = 0, over_alloc = 0;
    ext::IntersectionArrays x;
    splinekit::cvcvint_runs(cv, &piece.cv, 0, kPointRoom, kOverlapRoom, pts, p0, p1, ends, o0, o1, &n_int,
              &nover, &pt_alloc, &over_alloc, &x.pts, &x.p0, &x.p1, &x.ends, &x.o0, &x.o1,
              false, status.ptr());
    if (status.failed()) return;
    if (nover > 0) {
      status.fail(BSINARG);
      return;
    }
  }
  const TRVbsp_curve *first = end == 0 ? &piece.cv : curve;
  const TRVbsp_curve *second = end == 0 ? curve : &piece.cv;
  BScomb2cvs(first, second, extcurve, status.ptr());
  if (status.failed()) return;
  ext::normalise_end_weight(extcurve, end, status.ptr());
}
