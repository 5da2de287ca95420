// The end pole of one cut piece put on the point of the next piece at their
// crossing (shared by the join at a crossing and the closing joint).
#include <cmath>

#include "splinekit/internal/composite.h"

namespace splinekit::cmp {

bool snap_near_end(TRVbsp_curve *moved, TRVbsp_curve *target, const double *ret_pt, BSrc *rc) {
  double par = 0.0;
  {
    off::FlatZ flat(target);
    if (!flat.flatten()) {
      *rc = BSNOSTKMEMORY;
      return false;
    }
    TRVboolean on = 0;
    if (!BSprptoncv(rc, target, ret_pt, &par, &on)) return false;
  }
  double P[3];
  if (!off::eval0(target, par, P, rc)) return false;
  double first[3], last[3];
  start_point(moved, first);
  end_point(moved, last);
  const double dl = std::hypot(last[0] - P[0], last[1] - P[1]);
  const double df = std::hypot(first[0] - P[0], first[1] - P[1]);
  const TRVlong i = (dl < 9999999.99 && dl <= df) ? moved->num_poles - 1 : 0;
  const double *q = i == 0 ? first : last;
  const double d3 = std::sqrt((q[0] - P[0]) * (q[0] - P[0]) + (q[1] - P[1]) * (q[1] - P[1]) +
                              (q[2] - P[2]) * (q[2] - P[2]));
  if (d3 > BSparameters[BSTOLDIST]) off::set_pole(moved, i, P);
  return true;
}

}  // namespace splinekit::cmp
