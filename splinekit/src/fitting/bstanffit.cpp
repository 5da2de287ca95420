// Unit tangent at the first or last of three points: half from the circle
// through them, half from the end chord.
#include "bs_construct.h"
#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" void BStanffit(TRVshort endv, const double *pt0, const double *pt1, const double *pt2,
                          double *ttan, BSrc *rc) {
  RcScope status(rc, "BStanffit");
  const double *a = endv ? pt1 : pt0;
  const double *b = endv ? pt2 : pt1;
  double chord[3];
  BSmkvec(status.ptr(), chord, a, b);
  double center[3], radius = 0.0, normal[3];
  BSrc own = 0;
  if (!BScircprop(&own, pt0, pt1, pt2, center, &radius, normal)) {
    if (own != BSINARG) {
      status.fail(own);
      return;
    }
    // Collinear or coincident points: the unit chord.
    for (int c = 0; c < 3; ++c) ttan[c] = chord[c];
    BSnorvec(status.ptr(), ttan);
    return;
  }
  // The circle fit logged its refusal; a chord fallback is not a failure.
  const double *end = endv ? pt2 : pt0;
  double radial[3], t[3];
  BSmkvec(status.ptr(), radial, center, end);
  if (!BSnorvec(status.ptr(), radial)) return;
  BScrossp(status.ptr(), radial, normal, t);
  double u[3], v[3], cr[3];
  if (!endv) {
    BSmkvec(status.ptr(), u, pt0, pt2);
    BSmkvec(status.ptr(), v, pt0, pt1);
    BScrossp(status.ptr(), u, v, cr);
    if (BSdotp(status.ptr(), cr, normal) < 0.0)
      for (double &x : t) x = -x;
  } else {
    BSmkvec(status.ptr(), u, pt1, pt2);
    BSmkvec(status.ptr(), v, pt2, pt0);
    BScrossp(status.ptr(), u, v, cr);
    if (BSdotp(status.ptr(), cr, normal) > 0.0)
      for (double &x : t) x = -x;
  }
  if (!BSnorvec(status.ptr(), chord)) return;
  for (int c = 0; c < 3; ++c) ttan[c] = (t[c] + chord[c]) / 2.0;
  BSnorvec(status.ptr(), ttan);
}
