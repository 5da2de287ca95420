// Offset of a 3-D curve with a direction point, or with a known normal and
// side.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

// Works on a copy of the curve and reaches BScvoff3d by one of two routes. With dir_know set, the
// side comes from *right and the frame from in_norm; otherwise BSofnorm supplies the normal and a
// working curve, from which BSfndoffdir finds side and frame.
extern "C" void BScvoffsetd(TRVbsp_curve *in_cv, double d, double *q_pnt, TRVshort dir_know,
                            int code1, int code2, TRVshort *right, double *in_norm,
                            TRVbsp_curve **off_cur, int *num_cur, TRVbsp_curve ***array,
                            BSrc *rc) {
  BSrc local = 0;
  if (!rc) rc = &local;
  *rc = 0;
  if (!in_cv || !right || !off_cur || !num_cur || !array || (dir_know && !in_norm) ||
      (!dir_know && !q_pnt)) {
    *rc = BSNULL;
    BSdbgrc(*rc, "BScvoffsetd");
    return;
  }
  *off_cur = nullptr;
  *num_cur = 0;
  if (!usable_curve(in_cv) || !std::isfinite(d) || (q_pnt && !ext::finite3(q_pnt)) ||
      (dir_know && !ext::finite3(in_norm))) {
    *rc = BSINARG;
    BSdbgrc(*rc, "BScvoffsetd");
    return;
  }
  OwnedCurve copy, work;
  if (!copy_new(in_cv, &copy, rc)) return;
  if (!BScnvtomkt(rc, copy.cv)) return;
  double normal[3], tmat[3][3];
  int right_side = 1;
  TRVbsp_curve *cur = copy.cv;
  if (dir_know) {
    copy3(in_norm, normal);
    BStrans2(in_norm, 1, tmat, rc);
    if (*rc != 0) return;
    right_side = *right ? 1 : -1;
  } else {
    TRVshort r = 1;
    TRVbsp_curve *w = nullptr;
    BSofnorm(copy.cv, q_pnt, 0, nullptr, &r, &w, normal, rc);
    // Handed to its owner before the status test, so the early return does not lose it.
    work.cv = w;
    if (*rc != 0) return;
    cur = work.cv;
    BSfndoffdir(cur, q_pnt, normal, &right_side, tmat, rc);
    if (*rc != 0) return;
    // A negative distance means the opposite side: d = -2 with side 1 becomes d = 2 with side -1.
    if (d < 0.0) {
      right_side = -right_side;
      d = -d;
    }
  }
  BScvoff3d(cur, d, code1 == 1 ? 1 : 0, static_cast<TRVshort>(code2), 0, q_pnt, normal, 1,
            &right_side, tmat, off_cur, num_cur, array, rc);
  // Written back only on success, after any flip above: side -1 gives 0.
  if (*rc == 0 && !dir_know) *right = right_side == 1 ? 1 : 0;
}
