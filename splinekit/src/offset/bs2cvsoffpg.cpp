// Offsets of two consecutive base pieces and the treatment of the corner
// between them: nothing at a smooth corner, the offsets cut at their crossing
// (or extended and cut) where they overlap, a connecting piece where they
// leave a gap.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

bool degenerate_flat(TRVbsp_curve *cv, bool *deg, BSrc *rc) {
  FlatZ flat(cv);
  if (!flat.flatten()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  TRVboolean d = 0;
  BStstcvdegn(cv, &d, rc);
  *deg = d != 0;
  return *rc == 0;
}

// The pending start cut of off1 at ref_pt (a point curve at its end when the
// point projects there).
bool pending_trim(TRVbsp_curve *off1, const double *ref_pt, BSrc *rc) {
  trim1BScmpextoff(off1, ref_pt, rc);
  return *rc == 0;
}

// off replaced by res (taking its arrays when res is larger).
bool take_result(TRVbsp_curve *off, TRVbsp_curve *res, BSrc *rc) {
  if (res->num_poles > off->num_poles) {
    swap_records(off, res);
    return true;
  }
  return copy_keep(res, off, rc);
}

}  // namespace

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

  double p2[3], lder[3], p0[3], rder[3];
  if (!eval1(cv1, hi_knot(cv1), p2, lder, &own) || !eval1(cv2, lo_knot(cv2), p0, rder, &own))
    return fail();
  p2[2] = lder[2] = rder[2] = 0.0;
  if (!BSnorvec(&own, lder) || !BSnorvec(&own, rder)) return fail();
  double p1[3], p3[3], z[3] = {0, 0, 1};
  for (int c = 0; c < 3; ++c) {
    p1[c] = p2[c] - lder[c];
    p3[c] = p2[c] + rder[c];
  }
  int joint = 1;
  BSzigzag(&own, p1, p2, p3, z, &right_side, &joint);

  if (joint == 1) {
    if (*after_int && !pending_trim(off1, ref_pt, &own)) return fail();
    *gap = 0;
    *after_int = 0;
    return;
  }
  if (joint == 2) {
    int dg = 0;
    BScvinttrmd(d, d, off1, off2, position, ref_pt, after_int, &dg, &own);
    if (own == 0) return;
    if (own != BSPARALLEL) return fail();
    own = 0;
    OwnedCurve r1, r2;
    if (!r1.alloc(off1->order, 2 * off1->order + off1->num_poles - 2, off1->rational, &own) ||
        !r2.alloc(off2->order, 2 * off2->order + off2->num_poles - 2, off2->rational, &own))
      return fail();
    TRVshort polyext = 0;
    BSexttrmcmp(off1, off2, d, d, after_int, ref_pt, off12, &polyext, r1.cv, r2.cv, &own);
    if (*off12) *gap = 1;
    if (own != 0) return fail();
    if (!take_result(off1, r1.cv, &own) || !take_result(off2, r2.cv, &own)) return fail();
    return;
  }
  if (*after_int && !pending_trim(off1, ref_pt, &own)) return fail();
  int arc_type = 0;
  BSofk3arc(cv1, cv2, off1, off2, fillet, d, d, nor_vec, right_side, &arc_type, off12, &own);
  *gap = *off12 ? 1 : 0;
  *after_int = 0;
  if (own != 0) return fail();
}
