// Unit principal normal of a curve at a parameter, from the left and, at a
// knot where the curve is not twice continuously differentiable, from the
// right; at a corner where a side has no curvature the normal lies in the
// corner's plane.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::copy3;
using splinekit::dot3;

namespace {

// Principal normal of one side from its first and second derivative; false
// when the tangent or the curvature vanishes.
bool side_normal(const double *d1, const double *d2, double *normal, double cross_sqtol) {
  double t[3] = {d1[0], d1[1], d1[2]};
  BSrc own = 0;
  if (!BSnorvec(&own, t)) return false;
  double b[3], n[3];
  BScrossp(&own, t, d2, b);
  if (!(dot3(b, b) > cross_sqtol)) return false;
  BSnorvec(&own, b);
  BScrossp(&own, b, t, n);
  if (!(dot3(n, n) > cross_sqtol)) return false;
  BSnorvec(&own, n);
  copy3(n, normal);
  return true;
}

// out = unit(k x d) when its squared length reaches dist_sqtol; false
// otherwise (out then holds the unnormalised product).
bool corner_normal(const double *k, const double *d, double *out, double dist_sqtol) {
  BSrc own = 0;
  BScrossp(&own, k, d, out);
  if (!(dot3(out, out) >= dist_sqtol)) return false;
  BSnorvec(&own, out);
  return true;
}

}  // namespace

extern "C" TRVboolean BSprncp_nor(BSrc *rc, TRVbsp_curve *curve, const double *par, double *lft_norm,
                                  double *rt_norm, TRVshort *code) {
  RcScope status(rc, "BSprncp_nor");
  if (!curve || !par || !lft_norm || !rt_norm || !code) return status.fail(BSNULL);
  *code = 0;
  if (curve->order == 2 && curve->num_poles == 2) return status.fail(BSNOCONTACT);
  splinekit::null_weights(curve);
  const double cross_sqtol = BSparameters[BSTOLSQCOLLINVEC];
  const double dist_sqtol = splinekit::dist_sqtol();
  const int nd = 2;
  const TRVshort eval_bound = 1;
  TRVshort boundary = 0;
  double left[3][3], right[3][3];
  if (!BScveval_b(status.ptr(), curve, par, &nd, &eval_bound, &boundary, left, right)) return FALSE;
  const bool left_ok = side_normal(left[1], left[2], lft_norm, cross_sqtol);
  if (!boundary) return left_ok ? TRUE : status.fail(BSNOCONTACT);
  const bool right_ok = side_normal(right[1], right[2], rt_norm, cross_sqtol);
  if (left_ok && right_ok) {
    *code = splinekit::dist3_sq(lft_norm, rt_norm) >= dist_sqtol ? 1 : 0;
    return TRUE;
  }
  double l1[3], r1[3];
  copy3(left[1], l1);
  copy3(right[1], r1);
  if (dot3(l1, l1) < dist_sqtol && dot3(r1, r1) < dist_sqtol) return status.fail(BSNOCONTACT);
  BSrc own = 0;
  if (dot3(l1, l1) > dist_sqtol) BSnorvec(&own, l1);
  if (dot3(r1, r1) > dist_sqtol) BSnorvec(&own, r1);
  double k[3];
  BScrossp(&own, l1, r1, k);
  const bool corner = dot3(k, k) >= cross_sqtol;
  if (left_ok) {
    // The right side takes the in-plane normal of the corner, or the left
    // normal where the tangents are parallel (as in the mirrored case).
    if (corner) {
      BSnorvec(&own, k);
      double n[3];
      if (corner_normal(k, r1, n, dist_sqtol)) {
        copy3(n, rt_norm);
        *code = 1;
        return TRUE;
      }
    }
    copy3(lft_norm, rt_norm);
    return TRUE;
  }
  if (right_ok) {
    if (corner) {
      BSnorvec(&own, k);
      double n[3];
      if (corner_normal(k, l1, n, dist_sqtol)) {
        copy3(n, lft_norm);
        *code = 1;
        return TRUE;
      }
    }
    copy3(rt_norm, lft_norm);
    return TRUE;
  }
  if (!(dot3(k, k) > cross_sqtol)) return status.fail(BSNOCONTACT);
  BSnorvec(&own, k);
  BScrossp(&own, k, l1, lft_norm);
  BScrossp(&own, k, r1, rt_norm);
  if (dot3(lft_norm, lft_norm) >= dist_sqtol) BSnorvec(&own, lft_norm);
  if (dot3(rt_norm, rt_norm) >= dist_sqtol) BSnorvec(&own, rt_norm);
  *code = 1;
  return TRUE;
}
