// The unit normal of a planar curve at a parameter, in the curve's plane and
// pointing towards the side of a given point.
#include "bs_analysis.h"
#include "bs_eval.h"
#include "bs_fillet.h"
#include "bs_geometry.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

extern "C" TRVboolean BSget_u_nor(BSrc *rc, const TRVbsp_curve *curve, const double *u,
                                  const double *point, double *u_nor) {
  RcScope status(rc, "BSget_u_nor");
  if (!curve || !u || !point || !u_nor || !curve->poles || !curve->knots) return status.fail(BSNULL);
  auto *cv = const_cast<TRVbsp_curve *>(curve);
  TRVboolean collinear = 0;
  BScollinmn2(static_cast<int>(curve->num_poles), curve->poles,
              curve->rational ? curve->weights : nullptr, &collinear, status.ptr());
  if (status.failed()) return FALSE;
  if (!curve->planar && !collinear) return status.fail(BSINARG);
  double par = 0.0;
  TRVboolean on = 0;
  if (!BSprptoncv(status.ptr(), cv, point, &par, &on)) return FALSE;
  if (on) return status.fail(BSINARG);
  return ext::normal_towards(curve, *u, point, u_nor, status.ptr()) ? TRUE : FALSE;
}
