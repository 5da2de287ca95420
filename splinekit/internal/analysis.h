// Small helpers shared by the distance and tessellation routines.
#pragma once

#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/cusps.h"
#include "splinekit/internal/vec3.h"

namespace splinekit {

// Point of a span given in power form (rows x, y, z, w) at local u.
inline void power_point(int num_coeffs, const double (*coeffs)[4], double u, double *out) {
  double acc[4] = {0.0, 0.0, 0.0, 0.0};
  for (int m = num_coeffs - 1; m >= 0; --m)
    for (int c = 0; c < 4; ++c) acc[c] = acc[c] * u + coeffs[m][c];
  for (int c = 0; c < 3; ++c) out[c] = acc[c] / acc[3];
}

// Cartesian point of the curve at par (position only).
inline void curve_point(const TRVbsp_curve *cv, double par, double *out, BSrc *rc) {
  double e[1][3];
  BScveval(cv, par, 0, e, rc);
  copy3(e[0], out);
}

}  // namespace splinekit
