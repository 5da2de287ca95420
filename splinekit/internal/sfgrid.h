// Surface point helper of the surface tessellation and distance routines.
#pragma once

#include "splinekit.h"

namespace splinekit {

inline void surface_point(const TRVbsp_surface *sf, double u, double v, double *out, BSrc *rc) {
  double e[1][3];
  BSsfeval(sf, u, v, 0, e, rc);
  out[0] = e[0][0];
  out[1] = e[0][1];
  out[2] = e[0][2];
}

}  // namespace splinekit
