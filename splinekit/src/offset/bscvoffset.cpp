// Offset of a planar curve (or a line) toward a direction point.
#include "splinekit/internal/offset.h"

using namespace splinekit;

// Checks every pointer, then leaves the whole offset to BScvoff3d with the normal fixed at (0, 0,
// 1), and turns the final status into the returned flag.
extern "C" TRVboolean BScvoffset(BSrc *rc, TRVbsp_curve *in_cv, double *d, double *q_pnt,
                                 int *code1, int *code2, TRVbsp_curve **off_cur, int *num_cur,
                                 TRVbsp_curve ***array) {
  RcScope status(rc, "BScvoffset");
  if (!in_cv || !d || !q_pnt || !code1 || !code2 || !off_cur || !num_cur || !array)
    return status.fail(BSNULL);
  double normal[3] = {0, 0, 1}, tmat[3][3];
  int right_side = 1;
  // A code1 of exactly 1 is passed as 1, and other values become 0.
  BScvoff3d(in_cv, *d, *code1 == 1 ? 1 : 0, static_cast<TRVshort>(*code2), 1, q_pnt, normal, 0,
            &right_side, tmat, off_cur, num_cur, array, status.ptr());
  return status.failed() ? FALSE : TRUE;
}
