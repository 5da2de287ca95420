// Pieces shared by the curve tessellation routines.
#pragma once

#include <cstring>

#include "splinekit.h"

namespace splinekit {

// Removes the listed points (and their parameters, when pars is not null)
// from an array of num points; the last point always remains. Returns the
// new count.
inline int compact_points(int num, double *pts, double *pars, int numdup, const int *ind) {
  if (numdup == 0) return num;
  int out = ind[0];
  int next = 0;
  for (int i = ind[0]; i < num; ++i) {
    if (next < numdup && ind[next] == i && i != num - 1) {
      ++next;
      continue;
    }
    std::memmove(pts + 3 * out, pts + 3 * i, 3 * sizeof(double));
    if (pars) pars[out] = pars[i];
    ++out;
  }
  return out;
}

}  // namespace splinekit
