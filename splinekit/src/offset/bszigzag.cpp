// Classification of the corner at p1 of the path p0, p1, p2 for an offset to
// the given side: 1 parallel, 2 the offsets overlap, 3 they leave a gap.
#include "splinekit/internal/offset.h"

using namespace splinekit;

extern "C" TRVboolean BSzigzag(BSrc *rc, double *p0, double *p1, double *p2, double *normal,
                               int *right_side, int *k) {
  RcScope status(rc, "BSzigzag");
  if (!p0 || !p1 || !p2 || !normal || !right_side || !k) return status.fail(BSNULL);
  if (dist3(p0, p2) < BSparameters[BSTOLDIST]) {
    *k = 3;
    return TRUE;
  }
  double a[3], b[3];
  sub3(p1, p0, a);
  sub3(p2, p1, b);
  const double la = norm3(a), lb = norm3(b);
  if (!(la > 0.0) || !(lb > 0.0)) {
    *k = 1;
    return TRUE;
  }
  const double cosang = dot3(a, b) / (la * lb);
  if (1.0 - std::fabs(cosang) < BSparameters[BSTOLORTHOVEC]) {
    *k = 1;
    return TRUE;
  }
  double c[3];
  cross3(a, b, c);
  *k = *right_side * dot3(normal, c) > 0.0 ? 3 : 2;
  return TRUE;
}
