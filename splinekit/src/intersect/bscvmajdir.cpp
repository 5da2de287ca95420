// The major direction of a curve: its control polygon runs one way (every
// leg within about 25.8 degrees of the first, dot product of unit legs at
// least 0.9); the direction is then from the first to the last pole and its
// magnitude their distance.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BScvmajdir(const TRVbsp_curve *curve, int *dir, double *maj, double *mag, BSrc *rc) {
  RcScope status(rc, "BScvmajdir");
  if (!curve || !dir || !maj || !mag || !curve->poles || (curve->rational && !curve->weights)) {
    status.fail(BSNULL);
    return;
  }
  *dir = -1;
  *mag = 0.0;
  maj[0] = maj[1] = maj[2] = 0.0;
  const TRVlong n = curve->num_poles;
  if (n < 2) return;
  double p[3], q[3], first[3], leg[3];
  splinekit::cartesian_pole(curve, 0, p);
  splinekit::cartesian_pole(curve, 1, q);
  splinekit::sub3(q, p, first);
  BSrc own = 0;
  BSnorvec(&own, first);  // a zero leg stays zero and agrees with nothing
  for (TRVlong i = 1; i + 1 < n; ++i) {
    splinekit::cartesian_pole(curve, i, p);
    splinekit::cartesian_pole(curve, i + 1, q);
    splinekit::sub3(q, p, leg);
    own = 0;
    BSnorvec(&own, leg);
    if (splinekit::dot3(leg, first) < 0.9) return;
  }
  splinekit::cartesian_pole(curve, 0, p);
  splinekit::cartesian_pole(curve, n - 1, q);
  double extent[3];
  splinekit::sub3(q, p, extent);
  const double m = splinekit::norm3(extent);
  if (!(m > 0.0)) return;  // no extent: no direction
  *dir = 1;
  *mag = m;
  for (int c = 0; c < 3; ++c) maj[c] = extent[c] / m;
}
