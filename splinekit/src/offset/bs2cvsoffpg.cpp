// Offsets of two consecutive base pieces and the treatment of the corner
// between them (treat_joint): nothing at a smooth corner, the offsets cut at
// their crossing (or extended and cut) where they overlap, a connecting piece
// where they leave a gap.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

extern "C" void BS2cvsoffpg(TRVbsp_curve *cv1, TRVbsp_curve *cv2, int position, double d,
                            TRVshort fillet, int right_side, double *nor_vec, TRVshort *after_int,
                            double *ref_pt, TRVbsp_curve *off1, TRVbsp_curve *off2, TRVshort *gap,
                            TRVbsp_curve **off12, int *degen, BSrc *rc) {
  RcScope status(rc, "BS2cvsoffpg");
  if (!cv1 || !cv2 || !nor_vec || !after_int || !ref_pt || !off1 || !off2 || !gap || !off12 ||
      !degen) {
    status.fail(BSNULL);
    return;
  }
  *off12 = nullptr;
  *gap = 0;
  // A negative distance is the positive one on the other side (the corner is
  // classified for the side actually offset to).
  if (d < 0.0) {
    d = -d;
    right_side = -right_side;
  }
  BSrc own = 0;
  auto fail = [&]() { status.fail(as_no_result(own != 0 ? own : BSNOSOLUTION)); };
  bool deg1 = false, deg2 = false;
  if (!degenerate_flat(cv1, &deg1, &own) || !degenerate_flat(cv2, &deg2, &own)) return fail();
  *degen = (deg1 ? 1 : 0) + (deg2 ? 2 : 0);
  if (*degen != 0) return;

  if (position == 1 || position == 4) {
    BSspnoffset(cv1, d, nor_vec, right_side, off1, &own);
    if (own != 0) return fail();
  }
  BSspnoffset(cv2, d, nor_vec, right_side, off2, &own);
  if (own != 0) return fail();

  if (!treat_joint(cv1, cv2, position, d, d, d, d, fillet, right_side, nor_vec, after_int, ref_pt,
                   off1, off2, gap, off12, &own))
    return fail();
}
