// Nearest point of a straight segment to a point.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Projects the point onto the segment's unit direction and takes the foot, or an end when the foot
// lies outside or within tolerance of it. tpar is a length, so 3 on a segment of length 4 gives
// the parameter 0.75.
void BSdptseg2(const double *pt, const double *lpt1, const double *lpt2, double *minpt,
               double *minpar, double *mindist, BSrc *rc) {
  RcScope status(rc, "BSdptseg2");
  const double par_tol = BSparameters[BSTOLPARAM];
  const double zero = BSparameters[BSTOLCLOSETOZERO];
  double lvec[3] = {lpt2[0] - lpt1[0], lpt2[1] - lpt1[1], lpt2[2] - lpt1[2]};
  double mag = std::sqrt(splinekit::dot3(lvec, lvec));
  // Avoids dividing by zero; identical ends then give tpar 0 and the answer lpt1.
  if (mag < zero * zero) mag = 1.0;
  for (double &c : lvec) c /= mag;
  const double w[3] = {pt[0] - lpt1[0], pt[1] - lpt1[1], pt[2] - lpt1[2]};
  const double tpar = splinekit::dot3(w, lvec);
  double out[3];
  if (tpar < par_tol) {
    splinekit::copy3(lpt1, out);
    *minpar = 0.0;
  } else if (tpar > mag - par_tol) {
    splinekit::copy3(lpt2, out);
    *minpar = 1.0;
  } else {
    for (int c = 0; c < 3; ++c) out[c] = lpt1[c] + tpar * lvec[c];
    *minpar = tpar / mag;
  }
  splinekit::copy3(out, minpt);
  *mindist = std::sqrt(splinekit::dist3_sq(pt, out));
}
