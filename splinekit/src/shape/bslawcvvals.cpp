// Values of a distance law at positions 0..1: a straight blend between two
// values, or a planar law curve read as the graph y(x) over the x range of its
// end points, its y rescaled so that two reference points take the two
// values.
#include <cmath>

#include "bs_intersect.h"
#include "bs_modify.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

// Room on the stack for the plane intersection of a law curve of up to this
// many poles; more poles take scratch blocks.
constexpr int kLawStackPoles = 100;

}  // namespace

extern "C" void BSlawcvvals(const TRVbsp_curve *curve, double fval0, double fval1, double fpar0,
                            double fpar1, int num_pars, const double *pars, TRVshort linear,
                            double *fvals, BSrc *rc) {
  RcScope status(rc, "BSlawcvvals");
  if (num_pars < 0 || (num_pars > 0 && (!pars || !fvals)) || (!linear && !curve)) {
    status.fail(num_pars < 0 ? BSINARG : BSNULL);
    return;
  }
  if (!std::isfinite(fval0) || !std::isfinite(fval1)) {
    status.fail(BSINARG);
    return;
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  if (!linear) {
    if (!ext::usable_curve(curve) || !std::isfinite(fpar0) || !std::isfinite(fpar1)) {
      status.fail(BSINARG);
      return;
    }
    if (std::fabs(fpar1 - fpar0) < dist_tol) {
      status.fail(BSBADLAW);
      return;
    }
  }
  // Every position within [0, 1] (a NaN is not).
  for (int i = 0; i < num_pars; ++i) {
    if (!(pars[i] >= 0.0 && pars[i] <= 1.0)) {
      status.fail(BSBADLAW);
      return;
    }
  }
  const double dv = fval1 - fval0;
  if (linear) {
    for (int i = 0; i < num_pars; ++i) fvals[i] = fval0 + dv * pars[i];
    return;
  }
  double q0[3], q1[3], p0[3], p1[3];
  if (!ext::point_at(curve, fpar0, q0, status.ptr()) ||
      !ext::point_at(curve, fpar1, q1, status.ptr()))
    return;
  const double ymin = q0[1], ymax = q1[1];
  if (std::fabs(ymax - ymin) < dist_tol) {
    status.fail(BSBADLAW);
    return;
  }
  if (!ext::point_at(curve, ext::lo_knot(curve), p0, status.ptr()) ||
      !ext::point_at(curve, ext::hi_knot(curve), p1, status.ptr()))
    return;
  // Positions run from the smaller to the larger x of the end points,
  // whichever way the curve is drawn.
  const bool right_to_left = p1[0] <= p0[0];
  const double *left = right_to_left ? p1 : p0;
  const double *right = right_to_left ? p0 : p1;
  const double xmin = left[0], xmax = right[0];
  if (xmax - xmin < dist_tol) {
    status.fail(BSBADLAW);
    return;
  }
  const TRVlong room = curve->num_poles;
  splinekit::ScratchArray<double, 3 * kLawStackPoles> pts(3 * room);
  splinekit::ScratchArray<double, kLawStackPoles> upar(room), seg_a(room), seg_b(room);
  if (!pts.ok() || !upar.ok() || !seg_a.ok() || !seg_b.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  auto *law = const_cast<TRVbsp_curve *>(curve);
  for (int i = 0; i < num_pars; ++i) {
    const double s = pars[i];
    double y = 0.0;
    if (std::fabs(s - 1.0) < zero_tol) {
      y = right[1];
    } else if (std::fabs(s) < zero_tol) {
      y = left[1];
    } else {
      // The vertical line at the position's abscissa must meet the law curve
      // exactly once; stretches lying in the line are not counted.
      const double origin[3] = {xmin + (xmax - xmin) * s, 0.0, 0.0};
      double normal[3] = {1.0, 0.0, 0.0};
      int n_int = 0, n_seg = 0;
      BSrc prc = 0;
      BSpl_cv_int(&prc, law, origin, normal, &n_int, pts.data(), upar.data(), &n_seg,
                  seg_a.data(), seg_b.data());
      if (prc == BSCAPACITY) {
        // More crossings than poles: certainly not a function of x there.
        status.fail(BSINARG);
        return;
      }
      if (prc != 0) {
        status.fail(prc);
        return;
      }
      if (n_int != 1) {
        status.fail(BSINARG);
        return;
      }
      y = pts[1];
    }
    fvals[i] = fval0 + dv * (y - ymin) / (ymax - ymin);
  }
}
