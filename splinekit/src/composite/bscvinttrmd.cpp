// Two consecutive offset pieces cut at their crossing in the plane z = 0: the
// end of the first, and at the last or closing joint the start of the second;
// the crossing is handed on so that the next joint cuts the start of the
// following piece there.
#include <algorithm>

#include "bs_knotops.h"
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

// cv1 replaced by its part from par to its end, or by a point curve at pt
// when par lies at the end.
bool cut_start(TRVbsp_curve *cv1, double par, const double *pt, double kt, BSrc *rc) {
  OwnedCurve work;
  if (std::fabs(hi_knot(cv1) - par) < kt) {
    if (!point_curve(pt, cv1->order, cv1->rational, &work, rc)) return false;
  } else if (!part_of(cv1, par, hi_knot(cv1), &work, rc)) {
    return false;
  }
  return copy_keep(work.cv, cv1, rc);
}

// Split of cv at par into left and right pieces; a piece shorter than the
// knot tolerance becomes a point curve at the curve's end.
bool split(TRVbsp_curve *cv, double par, double kt, OwnedCurve *left, OwnedCurve *right,
           BSrc *rc) {
  const double s = lo_knot(cv), e = hi_knot(cv);
  double ps[3], pe[3];
  if (!eval0(cv, s, ps, rc) || !eval0(cv, e, pe, rc)) return false;
  const bool left_short = std::fabs(par - s) < kt, right_short = std::fabs(par - e) < kt;
  if (left_short) {
    if (!point_curve(ps, cv->order, cv->rational, left, rc)) return false;
    if (!copy_new(cv, right, rc)) return false;
  } else if (right_short) {
    if (!copy_new(cv, left, rc)) return false;
    if (!point_curve(pe, cv->order, cv->rational, right, rc)) return false;
  } else {
    if (!part_of(cv, s, par, left, rc) || !part_of(cv, par, e, right, rc)) return false;
  }
  return true;
}

}  // namespace

namespace splinekit::off {

void cut_joint_at_crossing(double d1, double d2, TRVbsp_curve *cv1, TRVbsp_curve *cv2, int position,
                     double *ret_pt, TRVshort *after_int, int *degen, const CrossingChoice &choose,
                     BSrc *rc) {
  RcScope status(rc, "BScvinttrmd");
  if (!cv1 || !cv2 || !ret_pt || !after_int || !degen) {
    status.fail(BSNULL);
    return;
  }
  *degen = 0;
  FlatZ flat1(cv1), flat2(cv2);
  if (!flat1.flatten() || !flat2.flatten()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  Hits h;
  if (!intersect(cv1, cv2, true, &h, status.ptr())) return;
  if (position != 4) {
    // A crossing where the start of cv1 meets the end of cv2 is no corner
    // crossing: the two pieces are all the offset of a closed curve and
    // touch again at its seam (a corner just beside the seam, the first
    // piece too short to reach the second's crossing). Cut there, both
    // pieces would shrink to points; without it the corner is extended.
    double t1 = 0.0, t2 = 0.0;
    if (!knot_tol(cv1, &t1, status.ptr()) || !knot_tol(cv2, &t2, status.ptr())) return;
    int kept = 0;
    for (int i = 0; i < h.n_int; ++i) {
      if (std::fabs(h.par0[i] - lo_knot(cv1)) < t1 && std::fabs(h.par1[i] - hi_knot(cv2)) < t2) continue;
      h.par0[kept] = h.par0[i];
      h.par1[kept] = h.par1[i];
      std::copy(&h.pts[3 * i], &h.pts[3 * i] + 3, &h.pts[3 * kept]);
      ++kept;
    }
    h.n_int = kept;
  }
  bool cut = false;
  double r = 0.0, s = 0.0, P[3] = {0, 0, 0};
  bool joint_test = true;
  if (h.n_int == 0 && h.nover > 0) {
    r = h.over0[1];
    s = h.over1[1];
    copy3(&h.ends[3], P);
    cut = true;
    joint_test = false;
    if (!crossing_in_overlap(cv1, cv2, h, &r, &s, P, status.ptr())) return;
  } else if (h.n_int > 0) {
    int best = -1;
    if (h.n_int > 1 && choose && !choose(h, &best, status.ptr())) return;
    if (best < 0 || best >= h.n_int) {
      best = 0;
      for (int i = 1; i < h.n_int; ++i)
        if (h.par0[i] > h.par0[best]) best = i;
    }
    r = h.par0[best];
    s = h.par1[best];
    copy3(&h.pts[3 * best], P);
    cut = true;
    if (h.n_int == 1 && position == 4 && r == lo_knot(cv1) && s == hi_knot(cv2)) {
      status.fail(BSPARALLEL);
      return;
    }
  }
  if (cut && joint_test) {
    const double max_dist = std::max(d1, d2);
    auto xy_dist = [](const double *a, const double *b) {
      return std::hypot(a[0] - b[0], a[1] - b[1]);
    };
    double a[3], b[3];
    // A crossing at the joint itself (the end of cv1 on the start of cv2)
    // means the pieces already meet there: it is cut like any other (the
    // cut keeps both whole), however close their far ends are. Reported as
    // no crossing, it failed every caller that found it, and left short
    // neighbours to a corner step that cannot join them.
    if (r == lo_knot(cv1) && s == hi_knot(cv2)) {
      cart_pole(cv1, cv1->num_poles - 1, a);
      cart_pole(cv2, 0, b);
      if (xy_dist(a, b) < max_dist) cut = false;
    }
  }
  double par = 0.0;
  if (*after_int) {
    double foot[3], dist = 0.0;
    BSmdstptcv(cv1, ret_pt, &par, foot, &dist, status.ptr());
    if (status.failed()) return;
  }
  flat1.restore();
  flat2.restore();
  double kt1 = 0.0, kt2 = 0.0;
  if (!knot_tol(cv1, &kt1, status.ptr()) || !knot_tol(cv2, &kt2, status.ptr())) return;

  if (!cut) {
    // Nothing to cut at this joint; a pending start cut is still made.
    if (*after_int) {
      *after_int = 0;
      if (!cut_start(cv1, par, ret_pt, kt1, status.ptr())) return;
    }
    status.fail(BSPARALLEL);
    return;
  }
  OwnedCurve l1, r1, l2, r2;
  if (!split(cv1, r, kt1, &l1, &r1, status.ptr())) return;
  if (!split(cv2, s, kt2, &l2, &r2, status.ptr())) return;
  if (*after_int) {
    OwnedCurve work;
    if (std::fabs(r - par) < kt1) {
      if (!eval0(cv1, par, ret_pt, status.ptr())) return;
      if (!point_curve(ret_pt, cv1->order, cv1->rational, &work, status.ptr())) return;
    } else {
      if (!part_of(cv1, std::min(r, par), std::max(r, par), &work, status.ptr())) return;
      // The pending start lies past this crossing (the piece is swallowed
      // between its neighbours): the part between them runs from the pending
      // start to the crossing, against the piece's direction, so that the
      // pieces stay head to tail.
      if (par > r && !BSrev_cv(status.ptr(), work.cv)) return;
    }
    if (!copy_keep(work.cv, cv1, status.ptr())) return;
  } else if (!copy_keep(l1.cv, cv1, status.ptr())) {
    return;
  }
  if (position == 3 || position == 4) {
    if (!copy_keep(r2.cv, cv2, status.ptr())) return;
  }
  *after_int = 1;
  copy3(P, ret_pt);
}

}  // namespace splinekit::off

extern "C" void BScvinttrmd(double d1, double d2, TRVbsp_curve *cv1, TRVbsp_curve *cv2,
                            int position, double *ret_pt, TRVshort *after_int, int *degen,
                            BSrc *rc) {
  cut_joint_at_crossing(d1, d2, cv1, cv2, position, ret_pt, after_int, degen, CrossingChoice(), rc);
}
