// The in-plane unit normal towards a point and the offset point along it,
// shared by the checked exported routines and the fillet iteration.
#include "bs_eval.h"
#include "splinekit/internal/extend.h"

namespace splinekit::ext {

bool normal_towards(const TRVbsp_curve *curve, double u, const double *point, double *u_nor,
                    BSrc *rc) {
  const int one = 1;
  const TRVshort no = 0;
  TRVshort boundary = 0;
  double left[2][3], right[2][3];
  if (!BScveval_b(rc, curve, &u, &one, &no, &boundary, left, right)) return false;
  // Where the derivative jumps at a knot the tangent is the mean of both sides.
  double T[3];
  for (int c = 0; c < 3; ++c) T[c] = boundary ? 0.5 * (left[1][c] + right[1][c]) : left[1][c];
  if (dot3(T, T) == 0.0) {
    *rc = BSINARG;
    return false;
  }
  double V[3], TV[3];
  for (int c = 0; c < 3; ++c) V[c] = point[c] - left[0][c];
  cross3(T, V, TV);
  cross3(TV, T, u_nor);
  BSrc own = 0;
  if (!BSnorvec(&own, u_nor)) {
    *rc = own;
    return false;
  }
  return true;
}

bool offset_towards(const TRVbsp_curve *curve, double t, const double *point, double dist,
                    double *out, BSrc *rc) {
  double nor[3];
  if (!normal_towards(curve, t, point, nor, rc)) return false;
  double ev[1][3];
  BScveval(curve, t, 0, ev, rc);
  if (*rc != 0) return false;
  for (int c = 0; c < 3; ++c) out[c] = ev[0][c] + dist * nor[c];
  return true;
}

}  // namespace splinekit::ext
