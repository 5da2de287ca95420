// A curve lengthened at one end by a straight segment along its end tangent,
// to the projection of a target point on that tangent.
#include <cmath>

#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_extend.h"
#include "bs_geometry.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

// Chooses the end from the perpendicular foot of point, projects extpoint on the tangent line
// there, and merges the curve with the segment from its end to that projection. The end weight is
// normalised last, on the side where the segment was added; the merged knots are kept as they are.
// A projection that falls on the end itself yields a plain copy.
extern "C" TRVboolean BSlnxttpt(BSrc *rc, const TRVbsp_curve *curve, const double *point,
                                const double *extpoint, TRVbsp_curve *excurve) {
  RcScope status(rc, "BSlnxttpt");
  if (!curve || !point || !extpoint || !excurve) return status.fail(BSNULL);
  if (!ext::usable_curve(curve) || !ext::finite3(point) || !ext::finite3(extpoint) ||
      curve->phy_closed)
    return status.fail(BSINARG);
  auto *cv = const_cast<TRVbsp_curve *>(curve);
  TRVshort num = 0;
  double par = 0.0;
  int at_end = 0;
  if (!BSperpa(status.ptr(), cv, point, point, &num, &par, &at_end)) return FALSE;
  // The end is chosen from a perpendicular foot, not from the nearest point, so a point without
  // one is an error.
  if (num == 0) return status.fail(BSNOSOLUTION);
  const double a = ext::lo_knot(curve), b = ext::hi_knot(curve);
  const int side = par < 0.5 * (a + b) ? 0 : 1;
  double E[3], D[3];
  if (!ext::point_and_tangent(curve, side == 0 ? a : b, E, D, status.ptr())) return FALSE;
  // Without a tangent at the end there is no line to extend along.
  const double len = std::sqrt(splinekit::dot3(D, D));
  if (!(len > BSparameters[BSTOLCLOSETOZERO])) return status.fail(BSDEGENERATE);
  double line[6], n[3];
  for (int c = 0; c < 3; ++c) {
    // n points out of the curve at either end, while the line keeps the direction of D.
    n[c] = (side == 0 ? -D[c] : D[c]) / len;
    line[c] = E[c];
    line[3 + c] = E[c] + D[c] / len;
  }
  double q[3];
  if (!BSproj0(status.ptr(), extpoint, line, q)) return FALSE;
  if (splinekit::dist3_sq(q, E) < BSparameters[BSTOLSQDIST]) return BScv_copy(status.ptr(), curve, excurve);
  double qe[3];
  for (int c = 0; c < 3; ++c) qe[c] = q[c] - E[c];
  // A projection behind the end would fold the curve back. At side 1 with E at the origin and D =
  // (2, 0, 0), the target (3, 4, 0) projects to (3, 0, 0) and passes; (-1, 4, 0) gives -1 and is
  // rejected.
  if (splinekit::dot3(qe, n) < 0.0) return status.fail(BSINARG);
  ext::LocalCurve<2, 4> seg;
  seg.cv.rational = 0;
  int type = 0;
  if (!BSlngen(status.ptr(), side == 0 ? q : E, side == 0 ? E : q, &seg.cv, &type)) return FALSE;
  const TRVbsp_curve *first = side == 0 ? &seg.cv : curve;
  const TRVbsp_curve *second = side == 0 ? curve : &seg.cv;
  if (!BSmerge_cv(status.ptr(), first, second, excurve)) return FALSE;
  return ext::finish_result(excurve, side, false, status.ptr()) ? TRUE : FALSE;
}
