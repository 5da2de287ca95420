// Radius and centre of curvature of a curve on both sides of a parameter.
#include <cmath>
#include <cstring>

#include "bs_shape.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

// Curvature, radius and centre from a point and its first two derivatives;
// false for a vanishing first derivative or a curvature not above dist_sqtol.
bool curvature_side(const double (*d)[3], double *k, double *r, double *c) {
  const double dist_tol = BSparameters[BSTOLDIST];
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  const double *p = d[0], *d1 = d[1], *d2 = d[2];
  const double len = splinekit::norm3(d1);
  // The curvature divides by the cube of this length, so a first derivative shorter than the
  // distance tolerance is refused before k, r or c is written.
  if (len < dist_tol) return false;
  double b[3];
  splinekit::cross3(d1, d2, b);
  const double blen = splinekit::norm3(b);
  *k = blen / (len * len * len);
  if (*k <= dist_sqtol) return false;
  *r = 1.0 / *k;
  double n[3];
  // With b = d1 x d2, the product b x d1 is the part of d2 perpendicular to d1, scaled by len
  // squared, so it points to the centre. For d1 = (0,2,0), d2 = (-2,0,0) at (2,0,0): b = (0,0,4),
  // k = 4/8, r = 2, n = (-8,0,0), and the centre is the origin.
  splinekit::cross3(b, d1, n);
  const double nlen = splinekit::norm3(n);
  for (int i = 0; i < 3; ++i) c[i] = p[i] + *r * n[i] / nlen;
  return true;
}

}  // namespace

extern "C" TRVboolean BSrdcencrcv(BSrc *rc, const TRVbsp_curve *p_curve, const double *t,
                                  TRVshort *boundary, double *kl, double *kr, double *rl,
                                  double *rr, double *cl, double *cr) {
  RcScope status(rc, "BSrdcencrcv");
  if (!p_curve || !t || !boundary || !kl || !kr || !rl || !rr || !cl || !cr || !p_curve->poles)
    return status.fail(BSNULL);
  TRVboolean degen = FALSE;
  BStstcvdegn(p_curve, &degen, status.ptr());
  if (status.failed()) return FALSE;
  // A degenerate curve still gets all outputs filled, with zeros and its first stored pole as left
  // centre, before the error is reported.
  if (degen) {
    *boundary = 0;
    *kl = *kr = *rl = *rr = 0.0;
    std::memcpy(cl, p_curve->poles, 3 * sizeof(double));
    cr[0] = cr[1] = cr[2] = 0.0;
    return status.fail(BSDEGENERATE);
  }
  const int nder = 2;
  const TRVshort bound = 1;
  double left[3][3], right[3][3];
  *boundary = 0;
  if (!BScveval_b(status.ptr(), p_curve, t, &nder, &bound, boundary, left, right)) {
    if (status.ok()) status.fail(BSNOSOLUTION);
    return FALSE;
  }
  if (!curvature_side(left, kl, rl, cl)) return status.fail(BSDEGENERATE);
  // The right-hand derivatives are read only when the evaluator flagged a boundary; elsewhere both
  // sides share the left result.
  if (*boundary) {
    if (!curvature_side(right, kr, rr, cr)) return status.fail(BSDEGENERATE);
  } else {
    *kr = *kl;
    *rr = *rl;
    std::memcpy(cr, cl, 3 * sizeof(double));
  }
  return TRUE;
}
