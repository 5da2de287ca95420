// The interval around one sample parameter from its neighbours in the list,
// across the seam of a closed curve.
#include <cmath>

#include "splinekit/internal/kernel.h"

void BSfndneighb(double par, int numvals, const double *ndvals, int index, double tol,
                 TRVshort phy_closed, double *neig, BSrc *rc) {
  *rc = 0;
  const double first = ndvals[0], last = ndvals[numvals - 1];
  if (index < 0) index = 0;
  if (index > numvals - 1) index = numvals - 1;
  const int prev = index > 0 ? index - 1 : 0;
  const int next = index + 1 < numvals ? index + 1 : numvals - 1;
  // The start test is inclusive, so that a parameter exactly tol from the
  // first value takes the start case instead of reading before the list.
  const bool near_first = std::fabs(par - first) <= tol;
  const bool near_last = std::fabs(par - last) <= tol;
  if (!near_first && !near_last) {
    neig[0] = ndvals[prev];
    neig[1] = ndvals[next];
  } else if (near_first) {
    neig[0] = phy_closed ? ndvals[numvals >= 2 ? numvals - 2 : 0] : par;
    neig[1] = ndvals[next];
  } else {
    neig[0] = ndvals[prev];
    neig[1] = phy_closed ? ndvals[numvals >= 2 ? 1 : 0] : par;
  }
}
