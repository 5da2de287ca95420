// Whether a curve-surface pair should be turned before its pieces are boxed:
// when the curve or the surface has a major direction that is not already
// close to a coordinate axis (no component above 0.99), the rotation that
// makes the dominant one an axis (or, for a surface with both directions,
// its plane a coordinate plane).
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

bool aligned(const double *v) { return std::fabs(v[0]) > 0.99 || std::fabs(v[1]) > 0.99 || std::fabs(v[2]) > 0.99; }

}  // namespace

extern "C" void BSfxcvsfdir(const TRVbsp_curve *curve, const TRVbsp_surface *surf, TRVboolean *rotate,
                            double mat[3][3], BSrc *rc) {
  RcScope status(rc, "BSfxcvsfdir");
  if (!curve || !surf || !rotate || !mat) {
    status.fail(BSNULL);
    return;
  }
  *rotate = FALSE;
  int ds = -1, dc = -1;
  double U[3], V[3], W[3], mu = 0.0, mv = 0.0, mw = 0.0;
  BSsfmajdir(surf, &ds, U, V, &mu, &mv, status.ptr());
  if (status.failed()) return;
  BScvmajdir(curve, &dc, W, &mw, status.ptr());
  if (status.failed()) return;
  if (ds == -1 && dc == -1) return;
  // The rotation whose third axis is a; for the plane of U and V, the frame
  // with its first axis along U, falling back to the axis `fallback` when U
  // and V are parallel.
  auto axis = [&](const double *a) {
    BStrans2(a, 1, mat, status.ptr());
    if (status.ok()) *rotate = TRUE;
  };
  auto plane = [&](const double *fallback) {
    const double origin[3] = {0.0, 0.0, 0.0};
    const TRVshort right = 1;
    BSrc own = 0;
    if (BSlocalcord(&own, origin, U, V, &right, mat)) {
      *rotate = TRUE;
      return;
    }
    axis(fallback);
  };
  if (dc == -1) {
    if (ds == 0) {
      if (!aligned(U)) axis(U);
    } else if (ds == 1) {
      if (!aligned(V)) axis(V);
    } else if (!aligned(U) && !aligned(V)) {
      plane(U);
    }
    return;
  }
  if (ds == -1) {
    if (!aligned(W)) axis(W);
    return;
  }
  // Both: the direction of the largest magnitude decides.
  const bool has_u = ds == 0 || ds == 2, has_v = ds == 1 || ds == 2;
  const double eu = has_u ? mu : -1.0, ev = has_v ? mv : -1.0;
  if (eu >= ev && eu >= mw) {
    if (aligned(U)) return;
    if (ds != 2) axis(U);
    else if (!aligned(V)) plane(U);
  } else if (ev >= eu && ev >= mw) {
    if (aligned(V)) return;
    if (ds != 2) axis(V);
    else if (!aligned(U)) plane(V);
  } else if (!aligned(W)) {
    axis(W);
  }
}
