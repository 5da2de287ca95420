// The side of a curve on which a direction point lies, about a given normal,
// and the local frame whose z axis is that normal.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace splinekit::off {
// Projects the curve and the direction point onto the plane through the average pole, square to
// the normal, and finds the projected curve's nearest point. The side follows from the tangent
// there and the vector to the direction point.
bool seam_other_end(const TRVbsp_curve *cv, double par, double *other, BSrc *rc);
}

extern "C" void BSfndoffdir(TRVbsp_curve *cv, double *dir_pt, double *nor_vec, int *right_side,
                            double tmat[3][3], BSrc *rc) {
  RcScope status(rc, "BSfndoffdir");
  if (!cv || !dir_pt || !nor_vec || !right_side || !tmat) {
    status.fail(BSNULL);
    return;
  }
  OwnedCurve proj;
  if (!alloc_like(cv, &proj, status.ptr())) return;
  double avg[3];
  if (!BSavgpts(status.ptr(), cv->num_poles, cv->poles, cv->rational ? cv->weights : nullptr,
                avg))
    return;
  // Copies, because n is normalised below and nor_vec must keep the caller's values.
  double n[3] = {nor_vec[0], nor_vec[1], nor_vec[2]};
  double v[3] = {n[0], n[1], n[2]};
  if (!BSprj_cv_pl(status.ptr(), cv, avg, n, v, proj.cv)) return;
  if (!BSnorvec(status.ptr(), n)) return;
  double qq[3];
  if (!BSproj1(status.ptr(), dir_pt, n, avg, qq)) return;
  double tpar = 0.0, base[3], dist = 0.0;
  BSmdstptcv(proj.cv, qq, &tpar, base, &dist, status.ptr());
  if (status.failed()) return;
  double P[3], v1[3], v2[3];
  if (!eval1(proj.cv, tpar, P, v1, status.ptr())) return;
  sub3(qq, P, v2);
  if (!BSnorvec(status.ptr(), v1) || !BSnorvec(status.ptr(), v2)) return;
  const double dotp1 = dot3(v1, v2);
  double other = 0.0;
  // On a closed curve the nearest point may be the seam, where two tangents meet. If the vector is
  // not perpendicular to this one, the other end is tried and the smaller signed dot product wins.
  if (cv->phy_closed && std::fabs(dotp1) > BSparameters[BSTOLORTHOVEC] &&
      seam_other_end(cv, tpar, &other, status.ptr())) {
    double tp[3], tv1[3], tv2[3];
    if (!eval1(cv, other, tp, tv1, status.ptr())) return;
    sub3(qq, tp, tv2);
    if (!BSnorvec(status.ptr(), tv1) || !BSnorvec(status.ptr(), tv2)) return;
    if (dot3(tv1, tv2) < dotp1) {
      copy3(tv1, v1);
      copy3(tv2, v2);
    }
  }
  if (status.failed()) return;
  double nn[3];
  // Tangent (1, 0, 0) and vector (0, -1, 0) give (0, 0, 1); with normal (0, 0, 1) the side is 1.
  cross3(v2, v1, nn);
  if (!BSnorvec(status.ptr(), nn)) return;
  *right_side = dot3(nn, nor_vec) > 0.0 ? 1 : -1;
  BStrans2(nor_vec, 1, tmat, status.ptr());
}
