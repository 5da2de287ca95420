// One joint of the offset by a distance law: the law offsets of two
// consecutive spans (each over its own stretch of law positions, end legs
// parallel to the span's) and the treatment of the corner between them,
// shared with the constant join.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

extern "C" void BS2cvsoffwl(TRVbsp_curve *cv1, TRVbsp_curve *cv2, int position, double d1,
                            double d2, double par1, double par12, double par2, TRVshort linear,
                            TRVbsp_curve *law_cv, double fpar0, double fpar1, TRVshort fillet,
                            int right_side, double *nor_vec, TRVshort *after_int, double *ref_pt,
                            TRVbsp_curve **off1, TRVbsp_curve **off2, TRVshort *gap,
                            TRVbsp_curve **off12, int *degen, BSrc *rc) {
  RcScope status(rc, "BS2cvsoffwl");
  if (!cv1 || !cv2 || !nor_vec || !after_int || !ref_pt || !off1 || !off2 || !gap || !off12 ||
      !degen) {
    status.fail(BSNOSOLUTION);
    return;
  }
  *off12 = nullptr;
  *gap = 0;
  *degen = 0;
  BSrc own = 0;
  auto fail = [&]() { status.fail(as_no_result(own != 0 ? own : BSNOSOLUTION)); };
  bool deg1 = false, deg2 = false;
  if (!degenerate_flat(cv1, &deg1, &own) || !degenerate_flat(cv2, &deg2, &own)) return fail();
  *degen = (deg1 ? 1 : 0) + (deg2 ? 2 : 0);
  if (*degen != 0) return;
  if (position != 1 && position != 4 && !*off1) return fail();

  const TRVshort side = right_side == -1 ? 0 : 1;
  double dummy[3] = {0, 0, 0};
  if (position == 1 || position == 4) {
    if (*off1) BSfreecv(&own, *off1);
    *off1 = nullptr;
    if (own != 0) return fail();
    BSvrcvofwtp(cv1, dummy, 1, nor_vec, side, d1, d2, linear, law_cv, fpar0, fpar1, par1, par12,
                1, 1, off1, &own);
    if (own != 0) return fail();
  }
  if (*off2) BSfreecv(&own, *off2);
  *off2 = nullptr;
  if (own != 0) return fail();
  BSvrcvofwtp(cv2, dummy, 1, nor_vec, side, d1, d2, linear, law_cv, fpar0, fpar1, par12, par2, 1,
              1, off2, &own);
  if (own != 0) return fail();

  // The side the offsets actually lie on at the joint: a negative law value
  // there puts them on the other side, and the corner is classified and
  // rounded for that side.
  double at_joint = 0.0;
  BSlawcvvals(law_cv, d1, d2, fpar0, fpar1, 1, &par12, linear, &at_joint, &own);
  if (own != 0) return fail();
  const int joint_side = at_joint < 0.0 ? -right_side : right_side;
  // The corner's radius: the law's distance at the joint, as the offset of
  // the first span reaches it.
  double a[3], b[3];
  cart_pole(cv1, cv1->num_poles - 1, a);
  cart_pole(*off1, (*off1)->num_poles - 1, b);
  const double dist1 = dist3(a, b);
  if (!treat_joint(cv1, cv2, position, std::fabs(d1), std::fabs(d2), dist1, 0.0, fillet, joint_side,
                   nor_vec, after_int, ref_pt, *off1, *off2, gap, off12, &own))
    return fail();
}
