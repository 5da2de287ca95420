// The start-trimming routine and the height connection that every offset
// join shares (internal).
#include "splinekit/internal/offset.h"

namespace splinekit::off {

void trim1BScmpextoff(TRVbsp_curve *cv1, const double *ret_pt, BSrc *rc) {
  *rc = 0;
  double kt = 0.0;
  if (!knot_tol(cv1, &kt, rc)) return;
  double par = 0.0;
  {
    FlatZ flat(cv1);
    if (!flat.flatten()) {
      *rc = BSNOSTKMEMORY;
      return;
    }
    double foot[3], dist = 0.0;
    BSmdstptcv(cv1, ret_pt, &par, foot, &dist, rc);
    if (*rc != 0) return;
  }
  // Read before copy_keep overwrites cv1, since BSofrparcv needs the old range to give the trimmed
  // curve the same ends.
  const double s = lo_knot(cv1), e = hi_knot(cv1);
  OwnedCurve work;
  // With par within a knot tolerance of the end, the part left would have almost no parameter
  // length, so a one-point curve at ret_pt, of cv1's order and rationality, takes its place.
  if (std::fabs(par - e) < kt) {
    if (!point_curve(ret_pt, cv1->order, cv1->rational, &work, rc)) return;
  } else {
    if (!part_of(cv1, par, e, &work, rc)) return;
  }
  if (!copy_keep(work.cv, cv1, rc)) return;
  BSofrparcv(cv1, s, e, rc);
}

// Heights within BSTOLDIST change nothing. Otherwise one end pole takes the other curve's whole
// point, x and y included: off1's last pole if left_cv is nonzero, else off2's first.
void chkzconnectBScmpcvoff1(short left_cv, TRVbsp_curve *off1, TRVbsp_curve *off2, double par1,
                            double par2, BSrc *rc) {
  *rc = 0;
  double w1[4], w2[4];
  BScvarrev0w(off1, 1, &par1, w1, rc);
  if (*rc != 0) return;
  BScvarrev0w(off2, 1, &par2, w2, rc);
  if (*rc != 0) return;
  // The values are homogeneous: (4, 2, 6, 2) has height 6 / 2 = 3.
  const double z1 = w1[2] / w1[3], z2 = w2[2] / w2[3];
  if (std::fabs(z1 - z2) <= BSparameters[BSTOLDIST]) return;
  if (left_cv) {
    const double pt[3] = {w2[0] / w2[3], w2[1] / w2[3], z2};
    set_pole(off1, off1->num_poles - 1, pt);
  } else {
    const double pt[3] = {w1[0] / w1[3], w1[1] / w1[3], z1};
    set_pole(off2, 0, pt);
  }
}

}  // namespace splinekit::off
