// Plane normal of a curve from its control polygon: the normal of a planar
// curve, and the normal of a closed curve oriented so that the curve runs
// around it counterclockwise.
#include <cstring>

#include "bs_geometry.h"
#include "bs_knotops.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" {

// Hands the Cartesian control polygon to BStst_plan, which fills normal directly. A curve that is
// not planar fails with the same code, BSCOLLINEAR, as one with fewer than three poles, since two
// points fix no plane.
TRVboolean BScvnormal(BSrc *rc, const TRVbsp_curve *curve, double *normal) {
  RcScope status(rc, "BScvnormal");
  if (!curve || !normal) return status.fail(BSNULL);
  if (curve->num_poles < 3) return status.fail(BSCOLLINEAR);
  const bool rat = curve->rational && curve->weights;
  ScratchArray<double, 0> cart(rat ? 3 * curve->num_poles : 0);
  if (rat && !cart.ok()) return status.fail(BSNOSTKMEMORY);
  const double *pts = curve->poles;
  if (rat) {
    BSunwght_p(status.ptr(), curve->poles, curve->weights, &curve->num_poles, cart.data());
    pts = cart.data();
  }
  TRVboolean planar = 0;
  BStst_plan(curve->num_poles, pts, nullptr, &planar, normal, status.ptr());
  if (status.failed()) return FALSE;
  if (!planar) return status.fail(BSCOLLINEAR);
  return TRUE;
}

// Fits a plane to the poles, then settles the sign of its normal in a frame built on that plane.
// Errors are reported through rc alone; a failure after the fit leaves onorm with its sign still
// open.
void BSortcvnorm(const TRVbsp_curve *cv, double *onorm, BSrc *rc) {
  RcScope status(rc, "BSortcvnorm");
  if (!cv || !onorm) {
    status.fail(BSNULL);
    return;
  }
  if (!cv->phy_closed) {
    status.fail(BSINARG);
    return;
  }
  const bool rat = cv->rational && cv->weights;
  int code = 0;
  double mean[3], err = 0;
  BSlsqptlnpl(cv->num_poles, cv->poles, rat ? cv->weights : nullptr, 3, &code, mean, onorm, &err,
              status.ptr());
  if (status.failed()) return;
  if (code == 1 || code == 2) {
    status.fail(BSINARG);
    return;
  }
  double mat[3][3];
  BStrans2(onorm, 1, mat, status.ptr());
  if (status.failed()) return;
  ScratchArray<double, 300> local(3 * static_cast<std::int64_t>(cv->num_poles));
  if (!local.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  BSptsoldtnw(mean, mat, 1.0, cv->num_poles, rat ? 1 : 0, cv->poles, cv->weights, local.data(),
              status.ptr());
  if (status.failed()) return;
  // The transformed poles still carry their weights. Dividing in place works because BSunwght_p
  // reads each coordinate just before it overwrites it.
  if (rat) BSunwght_p(status.ptr(), local.data(), cv->weights, &cv->num_poles, local.data());
  TRVboolean positive = 0;
  BSfndstrort(0, 1, cv->num_poles, local.data(), &positive, status.ptr());
  if (status.failed()) return;
  // Seen from the other side of the plane the same curve runs the other way round, so (0, 0, 1)
  // becomes (0, 0, -1).
  if (!positive)
    for (int c = 0; c < 3; ++c) onorm[c] = -onorm[c];
}

}  // extern "C"
