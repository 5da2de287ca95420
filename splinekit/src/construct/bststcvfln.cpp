// Whether a curve is straight, and the segment it covers.
#include <cmath>
#include <cstring>
#include <utility>

#include "bs_shape.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

using splinekit::dist3;

// Direction in which a polygon of np Euclidean poles leaves its first pole
// (forward 1) or arrives at its last (forward 0): measured to the first pole
// farther than dist_tol. A polygon within dist_tol of that pole gives zero.
void vecBStstcvfln(int forward, int np, const double *upoles, double *vec, BSrc *rc) {
  *rc = 0;
  const double dist_tol = BSparameters[BSTOLDIST];
  vec[0] = vec[1] = vec[2] = 0.0;
  if (forward) {
    const double *p0 = upoles;
    for (int i = 1; i < np; ++i)
      if (dist3(upoles + 3 * i, p0) > dist_tol) {
        for (int k = 0; k < 3; ++k) vec[k] = upoles[3 * i + k] - p0[k];
        return;
      }
  } else {
    const double *pl = upoles + 3 * (np - 1);
    for (int i = np - 2; i >= 0; --i)
      if (dist3(upoles + 3 * i, pl) > dist_tol) {
        for (int k = 0; k < 3; ++k) vec[k] = pl[k] - upoles[3 * i + k];
        return;
      }
  }
}

}  // namespace

extern "C" void BStstcvfln(const TRVbsp_curve *curve, TRVshort *is_line, double *startpt,
                           double *endpt, BSrc *rc) {
  RcScope status(rc, "BStstcvfln");
  if (!curve || !is_line || !startpt || !endpt || !curve->poles || !curve->knots ||
      (curve->rational && !curve->weights) || curve->num_poles < 1) {
    status.fail(BSNULL);
    return;
  }
  *is_line = 0;
  TRVboolean degen = FALSE;
  BStstcvdegn(curve, &degen, status.ptr());
  if (status.failed()) return;
  if (degen) {
    *is_line = 2;
    return;
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  const int np = static_cast<int>(curve->num_poles);
  const int order = curve->order;
  const int last = np - 1;
  const double *w = curve->rational ? curve->weights : nullptr;
  ScratchArray<double, 1500> up(3 * static_cast<std::int64_t>(np));
  if (!up.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const TRVlong npl = np;
  if (w) {
    if (!BSunwght_p(status.ptr(), curve->poles, w, &npl, up.data())) return;
  } else {
    std::memcpy(up.data(), curve->poles, sizeof(double) * 3 * np);
  }
  const double *p = up.data();

  int code = 0;
  double lpt[3], dir[3], err = 0.0;
  BSlsqptlnpl(np, curve->poles, w, 2, &code, lpt, dir, &err, status.ptr());
  if (status.failed()) return;
  if (code != 2) return;
  *is_line = 1;

  if (order == 2 && np == 2) {
    std::memcpy(startpt, p, 3 * sizeof(double));
    std::memcpy(endpt, p + 3 * last, 3 * sizeof(double));
    return;
  }
  ScratchArray<int, 500> order_ind(np);
  if (!order_ind.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  BSsrtptslnv(np, curve->poles, curve->rational, w, dir, order_ind.data(), status.ptr());
  if (status.failed()) return;
  const int low = order_ind[0], high = order_ind[np - 1];

  if (order == 2) {
    std::memcpy(startpt, p + 3 * low, 3 * sizeof(double));
    std::memcpy(endpt, p + 3 * high, 3 * sizeof(double));
  } else {
    bool have_start = false, have_end = false;
    if (low == 0 || low == last) {
      std::memcpy(startpt, p + 3 * low, 3 * sizeof(double));
      have_start = true;
    }
    if (high == 0 || high == last) {
      std::memcpy(endpt, p + 3 * high, 3 * sizeof(double));
      have_end = true;
    }
    if (have_start && have_end) {
      if (low != 0) {
        std::memcpy(startpt, p, 3 * sizeof(double));
        std::memcpy(endpt, p + 3 * last, 3 * sizeof(double));
      }
      return;
    }
    // An extreme next to an end pole that coincides with it lies on the curve.
    auto neighbour_of_end = [&](int ext, double *out) {
      if ((ext == 1 && dist3(p, p + 3) < dist_tol) ||
          (ext == last - 1 && dist3(p + 3 * last, p + 3 * (last - 1)) < dist_tol)) {
        std::memcpy(out, p + 3 * ext, 3 * sizeof(double));
        return true;
      }
      return false;
    };
    if (!have_start) have_start = neighbour_of_end(low, startpt);
    if (!have_end) have_end = neighbour_of_end(high, endpt);
    if (have_start && have_end) return;

    double vec[3];
    for (int k = 0; k < 3; ++k) vec[k] = p[3 * low + k] - p[3 * high + k];
    auto node_of = [&](int s) {
      double sum = 0.0;
      for (int j = s + 1; j <= s + order - 1; ++j) sum += curve->knots[j];
      return sum / (order - 1);
    };
    // A failed search is no failure of the test: that end falls back to its
    // extreme pole, which bounds the segment from outside.
    auto turning_end = [&](int ext, double *out) {
      double par = 0.0, pt[3];
      BSrc own = 0;
      BSfndcvturn(curve, vec, node_of(ext), &par, pt, &own);
      if (own == 0)
        std::memcpy(out, pt, sizeof pt);
      else
        std::memcpy(out, p + 3 * ext, 3 * sizeof(double));
    };
    if (!have_start) turning_end(low, startpt);
    if (!have_end) turning_end(high, endpt);
  }

  // Orientation: the segment runs the way the curve runs at an end it touches.
  double vec[3], along[3];
  for (int k = 0; k < 3; ++k) vec[k] = endpt[k] - startpt[k];
  int forward = -1;
  if (dist3(startpt, p) <= dist_tol || dist3(endpt, p) <= dist_tol)
    forward = 1;
  else if (dist3(startpt, p + 3 * last) <= dist_tol || dist3(endpt, p + 3 * last) <= dist_tol)
    forward = 0;
  if (forward < 0) return;
  vecBStstcvfln(forward, np, p, along, status.ptr());
  if (vec[0] * along[0] + vec[1] * along[1] + vec[2] * along[2] < 0.0) {
    for (int k = 0; k < 3; ++k) std::swap(startpt[k], endpt[k]);
  }
}
