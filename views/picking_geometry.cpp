/*
 * Finds where the perpendicular from a point meets a line, guarding against a line of no length.
 */
#include "views/picking_geometry.h"

int ProjectPointOnLine3D(const double p[3], const double a[3], const double b[3], double foot[3], double* t) {
  const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  if (length2 < 1e-30) {
    for (int c = 0; c < 3; ++c) foot[c] = a[c];
    *t = 0.0;
    return 0;
  }
  // Dividing by the squared length makes s 0 at a and 1 at b.
  const double s = ((p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1] + (p[2] - a[2]) * d[2]) / length2;
  for (int c = 0; c < 3; ++c) foot[c] = a[c] + s * d[c];
  *t = s;
  return (s < 0.0 || s > 1.0) ? 1 : 0;
}
