// Angle and quadrant of a point about a centre, and the point-on-arc test.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

// Applied to cosines in BSangqdofpt: within this distance of 0 or 1 the angle is set to exactly
// pi/2 or 0 rather than taken from acos.
constexpr double kTiny = 2.220446049250313e-15;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kThreeHalvesPi = 4.71238898038469;
constexpr double kTwoPi = 6.283185307179586;

using splinekit::cross3;
using splinekit::dot3;

}  // namespace

extern "C" {

// With opt 0, a and b are used directly as axis directions and must already be unit vectors;
// otherwise they are points, and the axes run from center to them. The cosine against axis a gives
// an acute angle, and the signs of both cosines unfold it into the full turn. For cosines -0.5 and
// 0.866 the acute angle is pi/3, the quadrant is 2 and the result is pi - pi/3 = 2pi/3.
void BSangqdofpt(TRVshort opt, const double *center, const double *a, const double *b,
                 const double * /*n*/, const double *pt, TRVshort *pquad, double *angle,
                 BSrc *rc) {
  RcScope status(rc, "BSangqdofpt");
  const double dist_tol = BSparameters[BSTOLDIST];
  const double dist = BSdistptpt(nullptr, center, pt);
  // Turns the distance tolerance into one on the cosine: a point 10 units away may stray by
  // dist_tol, which is dist_tol / 10 on the unit circle. Below radius 1 it is not scaled up.
  const double test_tol = dist >= 1.0 ? dist_tol / dist : dist_tol;
  double axis_a[3] = {a[0], a[1], a[2]}, axis_b[3] = {b[0], b[1], b[2]};
  if (opt != 0) {
    BSmkvec(nullptr, axis_a, center, a);
    BSmkvec(nullptr, axis_b, center, b);
    BSnorvec(status.ptr(), axis_a);
    if (status.failed()) return;
    BSnorvec(status.ptr(), axis_b);
    if (status.failed()) return;
  }
  double ptvec[3];
  BSmkvec(nullptr, ptvec, center, pt);
  BSnorvec(status.ptr(), ptvec);
  if (status.failed()) return;
  const double dotap = dot3(axis_a, ptvec), dotbp = dot3(axis_b, ptvec);
  double tmpang;
  if (std::fabs(dotap) < kTiny) tmpang = kHalfPi;
  else if (std::fabs(1.0 - std::fabs(dotap)) < kTiny) tmpang = 0.0;
  else tmpang = std::acos(std::fabs(dotap) > 1.0 ? 1.0 : std::fabs(dotap));
  // A point on an axis gets the exact axis angle and the quadrant that begins there, so rounding
  // in dotbp cannot turn an angle of 0 into nearly 2pi.
  if (std::fabs(dotbp) <= test_tol) {
    if (dotap < 0.0) {
      *pquad = 3;
      *angle = kPi;
    } else {
      *pquad = 1;
      *angle = 0.0;
    }
  } else if (std::fabs(dotap) <= test_tol) {
    if (dotbp < 0.0) {
      *pquad = 4;
      *angle = kThreeHalvesPi;
    } else {
      *pquad = 2;
      *angle = kHalfPi;
    }
  } else if (dotap >= 0.0 && dotbp >= 0.0) {
    *pquad = 1;
    *angle = tmpang;
  } else if (dotap >= 0.0) {
    *pquad = 4;
    *angle = kTwoPi - tmpang;
  } else if (dotbp >= 0.0) {
    *pquad = 2;
    *angle = kPi - tmpang;
  } else {
    *pquad = 3;
    *angle = kPi + tmpang;
  }
}

// The arc runs counterclockwise about nor_vec from sp to ep. The code is 0 off the arc, 1 on it, 2
// at the start and 3 at the end. nor_vec must have unit length, because its dot product is
// compared with a distance.
void BSptonarc(const double *c, const double *sp, const double *ep, const double *nor_vec,
               TRVshort vec_flag, const double *vec1, const double *vec2, const double *p,
               TRVshort *code, BSrc *rc) {
  RcScope status(rc, "BSptonarc");
  const double dist_tol = BSparameters[BSTOLDIST];
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  double pc[3];
  BSmkvec(nullptr, pc, c, p);
  if (std::fabs(dot3(pc, nor_vec)) > dist_tol) {
    *code = 0;
    return;
  }
  // The ends are tested before the radius and sweep, and the start first, so a closed arc reports
  // 2 at its seam.
  if (BSdistptpts(nullptr, p, sp) <= dist_sqtol) {
    *code = 2;
    return;
  }
  if (BSdistptpts(nullptr, p, ep) <= dist_sqtol) {
    *code = 3;
    return;
  }
  const double radial = BSdistptpt(nullptr, p, c) - BSdistptpt(nullptr, sp, c);
  if (radial * radial > dist_sqtol) {
    *code = 0;
    return;
  }
  // Coinciding ends mean a full circle, so a point that passed the plane and radius tests is on
  // it.
  if (BSdistptpt(nullptr, sp, ep) <= dist_tol) {
    *code = 1;
    return;
  }
  double t1[3], t2[3];
  if (vec_flag == 0) {
    BSmkvec(nullptr, t1, c, sp);
    BSmkvec(nullptr, t2, c, ep);
    BSnorvec(status.ptr(), t1);
    if (status.failed()) return;
    BSnorvec(status.ptr(), t2);
    if (status.failed()) return;
  } else {
    // Directions from the caller are not normalised here; the test for opposite directions below
    // needs them to be unit vectors.
    for (int i = 0; i < 3; ++i) {
      t1[i] = vec1[i];
      t2[i] = vec2[i];
    }
  }
  // v1 is the tangent at the start and v2 the reversed tangent at the end, so both point into the
  // arc.
  double v1[3], v2[3];
  cross3(nor_vec, t1, v1);
  cross3(t2, nor_vec, v2);
  double swp_dotp = -1.0;
  if (std::fabs(dot3(t1, t2) + 1.0) > dist_tol) {
    double t12[3];
    cross3(t1, t2, t12);
    swp_dotp = dot3(t12, nor_vec);
  }
  BSnorvec(status.ptr(), pc);
  if (status.failed()) return;
  BSnorvec(status.ptr(), v1);
  if (status.failed()) return;
  BSnorvec(status.ptr(), v2);
  if (status.failed()) return;
  const double d1 = dot3(pc, v1), d2 = dot3(pc, v2);
  // A sweep under 180 degrees needs both half-planes, a larger one only either. With normal z,
  // start x and end y, a point at 135 degrees has d1 > 0 but d2 < 0 and is off; with end -y both
  // are positive and it is on.
  if (swp_dotp >= 0.0) *code = (d1 > 0.0 && d2 > 0.0) ? 1 : 0;
  else *code = (d1 >= 0.0 || d2 >= 0.0) ? 1 : 0;
}

}  // extern "C"
