// Two circular-arc spans in closed form: their planes' common line or, in
// one plane, the two circles give at most two points, of which those lying
// on both arcs are returned. Arcs of one circle give no point here (their
// overlaps are found by the span-pair routine's end contacts).
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BSxbzarcarc(TRVbsp_curve *arc1, const double *C1, double rad1, TRVbsp_curve *arc2,
                            const double *C2, double rad2, TRVshort *num, TRVpoint *intpts, double *arc1pars,
                            double *arc2pars, BSrc *rc) {
  RcScope status(rc, "BSxbzarcarc");
  if (num) *num = 0;
  if (!arc1 || !arc2 || !num) {
    status.fail(BSNULL);
    return;
  }
  double n1[3], n2[3], p1[3], p2[3];
  if (!BScvnormal(status.ptr(), arc1, n1) || !BScvnormal(status.ptr(), arc2, n2)) return;
  splinekit::first_point(arc1, p1);
  splinekit::first_point(arc2, p2);
  int flag = 0;
  double q[3], u[3];
  BSpl_pl(p1, n1, p2, n2, &flag, q, u, status.ptr());
  if (status.failed() || flag == 3) return;
  TRVpoint cand[2];
  TRVshort ncand = 0;
  if (flag == 4) {
    BSxarcarc(C1, rad1, n1, C2, rad2, n2, &ncand, cand, status.ptr());
    if (status.code() == BSSAMECIRCLE) {
      status.code() = BSSUCCESS;
      return;
    }
  } else {
    const double q2[3] = {q[0] + u[0], q[1] + u[1], q[2] + u[2]};
    BSxlnsph(q, q2, C1, rad1, &ncand, cand, status.ptr());
  }
  if (status.failed()) return;
  splinekit::keep_on_both(ncand, cand, arc1, arc2, num, intpts, arc1pars, arc2pars, status.ptr());
}
