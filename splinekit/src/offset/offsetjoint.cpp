// The treatment of the joint between the offsets of two consecutive base
// pieces, shared by the constant and the law two-piece joins: nothing at a
// smooth joint, the offsets cut at their crossing (or extended and cut)
// where they overlap, a connecting piece where they leave a gap.
#include <algorithm>

#include "splinekit/internal/offset.h"

namespace splinekit::off {

namespace {

// The pending start cut of off1 at ref_pt (a point curve at its end when the
// point projects there).
bool joint_pending_trim(TRVbsp_curve *off1, const double *ref_pt, BSrc *rc) {
  trim1BScmpextoff(off1, ref_pt, rc);
  return *rc == 0;
}

// off replaced by res (taking its arrays when res is larger).
bool joint_take_result(TRVbsp_curve *off, TRVbsp_curve *res, BSrc *rc) {
  if (res->num_poles > off->num_poles) {
    swap_records(off, res);
    return true;
  }
  return copy_keep(res, off, rc);
}

// Where the offsets of two neighbouring pieces cross more than once, one of
// them runs through a swallowtail of its own near the joint (a piece bending
// tighter than the distance): the crossings beyond the first lie nearer one
// piece than the distance, and cutting there drops the stretch of the other
// offset that runs at the distance between. Of the crossings that lie at
// least the distance ad from both pieces (seen from above, less the slack
// the offsets' accuracy allows), the one with the largest parameter on the
// first offset among those after which the second offset stays at the
// distance from the first piece is taken, else the one with the largest
// parameter of all at the distance; without such a crossing, the one with
// the largest parameter on the first offset.
CrossingChoice crossing_at_distance(TRVbsp_curve *cv1, TRVbsp_curve *cv2, TRVbsp_curve *off2,
                                    double ad) {
  return [cv1, cv2, off2, ad](const Hits &h, int *index, BSrc *rc) {
    *index = -1;
    FlatZ flat1(cv1), flat2(cv2);
    if (!flat1.flatten() || !flat2.flatten()) {
      *rc = BSNOSTKMEMORY;
      return false;
    }
    const double near = ad - distance_slack();
    auto dist_to = [rc](TRVbsp_curve *cv, const double *q, double *dist) {
      double p[3] = {q[0], q[1], 0.0}, t = 0.0, foot[3];
      BSmdstptcv(cv, p, &t, foot, dist, rc);
      return *rc == 0;
    };
    // The second offset's stretch kept after the crossing (up to the next
    // crossing on it, or its end) must lie at the distance from the first
    // piece at its middle. A short piece's offset that crosses the long
    // neighbour's offset near the joint and again near the neighbour's far
    // end would, cut at the far crossing, keep only the neighbour's end
    // stretch, which runs within the distance of the short piece: the
    // offset loses its body there before its loops are removed.
    auto keeps_distance = [&](int i, bool *keeps) {
      double after = hi_knot(off2);
      for (int j = 0; j < h.n_int; ++j)
        if (h.par1[j] > h.par1[i]) after = std::min(after, h.par1[j]);
      double m[3], dist = 0.0;
      if (!eval0(off2, 0.5 * (h.par1[i] + after), m, rc) || !dist_to(cv1, m, &dist)) return false;
      *keeps = dist >= near;
      return true;
    };
    int plain = -1;
    for (int i = 0; i < h.n_int; ++i) {
      double dist1 = 0.0, dist2 = 0.0;
      if (!dist_to(cv1, &h.pts[3 * i], &dist1) || !dist_to(cv2, &h.pts[3 * i], &dist2))
        return false;
      if (dist1 < near || dist2 < near) continue;
      if (plain < 0 || h.par0[i] > h.par0[plain]) plain = i;
      if (*index >= 0 && h.par0[i] <= h.par0[*index]) continue;
      bool keeps = false;
      if (!keeps_distance(i, &keeps)) return false;
      if (keeps) *index = i;
    }
    if (*index < 0) *index = plain;
    return true;
  };
}

}  // namespace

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

bool treat_joint(TRVbsp_curve *cv1, TRVbsp_curve *cv2, int position, double cut_d1,
                 double cut_d2, double arc_d, double at_d, TRVshort fillet, int right_side,
                 double *nor_vec, TRVshort *after_int, double *ref_pt, TRVbsp_curve *off1,
                 TRVbsp_curve *off2, TRVshort *gap, TRVbsp_curve **off12, BSrc *rc) {
  double p2[3], lder[3], p0[3], rder[3];
  if (!end_eval1(cv1, true, p2, lder, rc) || !end_eval1(cv2, false, p0, rder, rc))
    return false;
  p2[2] = lder[2] = rder[2] = 0.0;
  if (!BSnorvec(rc, lder) || !BSnorvec(rc, rder)) return false;
  double p1[3], p3[3], z[3] = {0, 0, 1};
  for (int c = 0; c < 3; ++c) {
    p1[c] = p2[c] - lder[c];
    p3[c] = p2[c] + rder[c];
  }
  int joint = 1;
  BSzigzag(rc, p1, p2, p3, z, &right_side, &joint);
  if (*rc != 0) return false;

  if (joint == 1) {
    if (*after_int && !joint_pending_trim(off1, ref_pt, rc)) return false;
    *gap = 0;
    *after_int = 0;
    return true;
  }
  if (joint == 2) {
    int dg = 0;
    cut_joint_at_crossing(cut_d1, cut_d2, off1, off2, position, ref_pt, after_int, &dg,
                          at_d > 0.0 ? crossing_at_distance(cv1, cv2, off2, at_d) : CrossingChoice(), rc);
    if (*rc == 0) return true;
    if (*rc != BSPARALLEL) return false;
    *rc = 0;
    OwnedCurve r1, r2;
    if (!r1.alloc(off1->order, 2 * off1->order + off1->num_poles - 2, off1->rational, rc) ||
        !r2.alloc(off2->order, 2 * off2->order + off2->num_poles - 2, off2->rational, rc))
      return false;
    TRVshort polyext = 0;
    BSexttrmcmp(off1, off2, cut_d1, cut_d2, after_int, ref_pt, off12, &polyext, r1.cv, r2.cv,
                rc);
    if (*off12) *gap = 1;
    if (*rc != 0) return false;
    return joint_take_result(off1, r1.cv, rc) && joint_take_result(off2, r2.cv, rc);
  }
  if (*after_int && !joint_pending_trim(off1, ref_pt, rc)) return false;
  int arc_type = 0;
  BSofk3arc(cv1, cv2, off1, off2, fillet, arc_d, arc_d, nor_vec, right_side, &arc_type, off12,
            rc);
  *gap = *off12 ? 1 : 0;
  *after_int = 0;
  return *rc == 0;
}

}  // namespace splinekit::off
