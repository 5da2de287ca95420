// Start parameters for the fillet iteration: the feet of the two given points
// on their curves, improved by a grid search of the offset points' distance
// around them.
#include <cmath>

#include "bs_analysis.h"
#include "bs_fillet.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

// The foot of pt on cv, or the parameter of its nearest point when there is
// no foot (none at all, or only one outside the curve's range).
bool start_par(TRVbsp_curve *cv, const double *pt, double *par, BSrc *rc) {
  TRVshort num = 0;
  int side = 0;
  BSrc own = 0;
  if (!BSperpa(&own, cv, pt, pt, &num, par, &side) && own != BSNOSOLUTION) {
    *rc = own;
    return false;
  }
  if (own == 0 && num > 0) return true;
  double base[3], dist = 0.0;
  BSmdstptcv(cv, pt, par, base, &dist, rc);
  return *rc == 0;
}

// Bounds of the search interval around s in [a, b]: a quarter of the way to
// the farther end, a third of the way to the nearer one.
void interval(double s, double a, double b, double *inf, double *sup) {
  if (std::fabs(s - a) > std::fabs(b - s)) {
    *inf = (3.0 * s + a) / 4.0;
    *sup = (2.0 * s + b) / 3.0;
  } else {
    *inf = (2.0 * s + a) / 3.0;
    *sup = (3.0 * s + b) / 4.0;
  }
}

}  // namespace

extern "C" TRVboolean BSgoodstart(BSrc *rc, const int *num, const TRVbsp_curve *a_curve,
                                  const TRVbsp_curve *b_curve, const double *z1_pnt,
                                  const double *z2_pnt, const double *pnt, const double *r,
                                  double *x_par) {
  RcScope status(rc, "BSgoodstart");
  if (!num || !a_curve || !b_curve || !z1_pnt || !z2_pnt || !pnt || !r || !x_par)
    return status.fail(BSNULL);
  if (*num < 0) return status.fail(BSINARG);
  auto *ca = const_cast<TRVbsp_curve *>(a_curve);
  auto *cb = const_cast<TRVbsp_curve *>(b_curve);
  double s = 0.0, t = 0.0;
  if (!start_par(ca, z1_pnt, &s, status.ptr()) || !start_par(cb, z2_pnt, &t, status.ptr()))
    return FALSE;
  x_par[0] = s;
  x_par[1] = t;
  double v[3];
  if (!BSeval(status.ptr(), a_curve, b_curve, &s, &t, r, pnt, v)) return FALSE;
  double best = std::hypot(v[0], v[1]);
  double inf1, sup1, inf2, sup2;
  interval(s, ext::lo_knot(a_curve), ext::hi_knot(a_curve), &inf1, &sup1);
  interval(t, ext::lo_knot(b_curve), ext::hi_knot(b_curve), &inf2, &sup2);
  const double step = 1.0 / (*num + 1);
  for (int i = 1; i <= *num; ++i) {
    const double sg = inf1 + (sup1 - inf1) * i * step;
    for (int j = 1; j <= *num; ++j) {
      const double tg = inf2 + (sup2 - inf2) * j * step;
      // The first evaluation checked the curves and the point: BSeval's
      // values without its checks.
      double oa[3], ob[3];
      if (!ext::offset_towards(a_curve, sg, pnt, *r, oa, status.ptr()) ||
          !ext::offset_towards(b_curve, tg, pnt, *r, ob, status.ptr()))
        return FALSE;
      for (int c = 0; c < 3; ++c) v[c] = ob[c] - oa[c];
      const double value = std::hypot(v[0], v[1]);
      if (value <= best) {
        best = value;
        x_par[0] = sg;
        x_par[1] = tg;
      }
    }
  }
  return TRUE;
}
