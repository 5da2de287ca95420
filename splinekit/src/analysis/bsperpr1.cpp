// The one perpendicular foot on a span in power form that lies nearest a
// reference point.
#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Index of the root whose span point is nearest q (the first of equal ones).
int nearest_root(int num_coeffs, const double (*coeffs)[4], const double *roots, int count,
                 const double *q) {
  int best = 0;
  double best_d = 0.0;
  for (int i = 0; i < count; ++i) {
    double pt[3];
    splinekit::power_point(num_coeffs, coeffs, roots[i], pt);
    const double d = splinekit::dist3_sq(pt, q);
    if (i == 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

}  // namespace

TRVboolean BSperpr1(BSrc *rc, const TRVshort *num_coeffs, const double (*coeffs)[4],
                    const double *npoint, const double *qpoint, TRVshort *num_par, double *par,
                    int *side) {
  return splinekit::nearest_perpendicular_foot(rc, num_coeffs, coeffs, npoint, qpoint, num_par, par, side,
                                               nullptr);
}

TRVboolean splinekit::nearest_perpendicular_foot(BSrc *rc, const TRVshort *num_coeffs,
                                                 const double (*coeffs)[4], const double *npoint,
                                                 const double *qpoint, TRVshort *num_par, double *par,
                                                 int *side, const DoubleDouble *factor) {
  RcScope status(rc, "BSperpr1");
  *num_par = 0;
  *side = 0;
  const int nc = *num_coeffs;
  if (nc < 2) return status.fail(BSINARG);
  ScratchArray<double, 100> roots(3 * static_cast<long>(nc) - 4);
  if (!roots.ok()) return status.fail(BSNOSTKMEMORY);
  const double zero = 0.0, one = 1.0;
  TRVshort count = 0;
  if (!splinekit::perpendicular_feet(status.ptr(), num_coeffs, coeffs, &zero, &one, npoint, &count, roots.data(),
                                     factor))
    return FALSE;
  if (count == 0) return TRUE;
  double u = 0.0;
  if (count > 0) {
    u = roots[nearest_root(nc, coeffs, roots.data(), count, qpoint)];
  } else {
    // Every point of the span is a foot: let the reference point choose.
    TRVshort qcount = 0;
    if (!splinekit::perpendicular_feet(status.ptr(), num_coeffs, coeffs, &zero, &one, qpoint, &qcount,
                                     roots.data(), factor))
      return FALSE;
    if (qcount < 0) {
      u = 0.5;
    } else if (qcount == 0) {
      double a[3], b[3];
      splinekit::power_point(nc, coeffs, 0.0, a);
      splinekit::power_point(nc, coeffs, 1.0, b);
      u = splinekit::dist3_sq(b, qpoint) < splinekit::dist3_sq(a, qpoint) ? 1.0 : 0.0;
    } else {
      u = roots[nearest_root(nc, coeffs, roots.data(), qcount, qpoint)];
    }
  }
  *num_par = 1;
  *par = u;
  *side = u == 0.0 ? 1 : (u == 1.0 ? -1 : 0);
  return TRUE;
}
