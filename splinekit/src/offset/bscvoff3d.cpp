// The constant-distance offset of a curve: its plane and side found (or
// given), the curve taken into a local frame whose xy-plane is the offset
// plane, offset there and brought back; a closed offset that starts inside a
// loop restarted, and on request the loops cut out.
#include <algorithm>
#include <vector>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

// Whether a closed offset starts inside one of its loops.
bool needs_restart(TRVbsp_curve *work, TRVbsp_curve *off, bool *shuffle, BSrc *rc) {
  *shuffle = false;
  double pc[3], tc[3], po[3], to[3];
  if (!eval1(work, lo_knot(work), pc, tc, rc) || !eval1(off, lo_knot(off), po, to, rc))
    return false;
  if (!BSnorvec(rc, tc) || !BSnorvec(rc, to)) return false;
  if (dot3(tc, to) < 0.0) {
    *shuffle = true;
    return true;
  }
  ext::LocalCurve<2, 4> con_line;
  int type = 0;
  if (!BSlngen(rc, pc, po, &con_line.cv, &type)) return false;
  Hits h;
  if (!intersect(&con_line.cv, off, false, &h, rc)) return false;
  const double dist_tol = BSparameters[BSTOLDIST];
  const int n = h.n_int;
  if (n == 2 || n == 3) {
    const int i = n == 2 ? 0 : 1;
    const bool near = dist3(&h.pts[3 * i], &h.pts[3 * (i + 1)]) <= dist_tol;
    if (near) {
      *shuffle = n == 3;
    } else {
      *shuffle = !(h.par1[i] == lo_knot(off) && h.par1[i + 1] == hi_knot(off));
    }
  }
  return true;
}

// The closed offset off restarted on its outer run, so that no loop runs
// over its seam. A restart point lies on the outer run when the offset's
// point there is no nearer the curve than the distance ad (measured in the
// plane of the local frame, where base and off_xy are the curve and the
// offset). A copy when the offset has no self-intersection.
bool restart(TRVbsp_curve *off, TRVbsp_curve *base, TRVbsp_curve *off_xy, double ad,
             OwnedCurve *out, BSrc *rc) {
  SelfHits sh;
  if (!self_intersect(off, &sh, rc)) return false;
  if (sh.n_int < 1) return copy_new(off, out, rc);
  OwnedCurve flat;
  if (!copy_new(base, &flat, rc)) return false;
  zero_heights(flat.cv);
  const double near = ad - distance_slack();
  auto outer_run = [&](double t, bool *yes) {
    double p[3], foot[3], tf = 0.0, dist = 0.0;
    if (!eval0(off_xy, t, p, rc)) return false;
    p[2] = 0.0;
    BSmdstptcv(flat.cv, p, &tf, foot, &dist, rc);
    if (*rc != 0) return false;
    *yes = dist >= near;
    return true;
  };
  double par = 0.0;
  if (!outer_restart(off, sh, [](double t) { return t; }, outer_run, &par, rc)) return false;
  if (!out->alloc(off->order, 2 * off->num_poles - 1, off->rational, rc)) return false;
  const TRVshort dir = 1;
  return BSclcvshffl(rc, off, &par, &dir, out->cv) != 0;
}

}  // namespace

extern "C" void BScvoff3d(TRVbsp_curve *cv, double d, TRVshort code1, TRVshort code2,
                          TRVshort two_d, double *dir_pt, double *normal, TRVshort dir_known,
                          int *right_side, double tmat[3][3], TRVbsp_curve **off_cv,
                          int *num_loops, TRVbsp_curve ***loops, BSrc *rc) {
  RcScope status(rc, "BScvoff3d");
  if (!cv || !normal || !right_side || !tmat || !off_cv || !num_loops || !loops ||
      (!dir_known && !dir_pt)) {
    status.fail(BSNULL);
    return;
  }
  *off_cv = nullptr;
  *num_loops = 0;
  if (!usable_curve(cv) || !std::isfinite(d) || (dir_pt && !ext::finite3(dir_pt)) ||
      (dir_known && !ext::finite3(normal))) {
    status.fail(BSINARG);
    return;
  }
  OwnedCurve copy, flat, new_cv, offxy, tmp_off, ready, result;
  if (!copy_new(cv, &copy, status.ptr())) return;
  if (!BScnvtomkt(status.ptr(), copy.cv)) return;
  TRVshort line = 0;
  BSofchkln(copy.cv, &line, status.ptr());
  if (status.failed()) return;
  TRVbsp_curve *work = copy.cv;
  if (two_d) {
    if (!cv->planar && !line) {
      status.fail(BSINARG);
      return;
    }
    if (!dir_known) {
      TRVshort right = 1;
      TRVbsp_curve *w = nullptr;
      BSofnorm(copy.cv, dir_pt, 0, nullptr, &right, &w, normal, status.ptr());
      flat.cv = w;
      if (status.failed()) return;
      work = flat.cv;
    }
  } else if (!dir_known) {
    status.fail(BSINARG);
    return;
  }
  if (!dir_known) {
    BSfndoffdir(work, dir_pt, normal, right_side, tmat, status.ptr());
    if (status.failed()) return;
  }
  const double origin[3] = {0, 0, 0}, scale = 1.0;
  if (!alloc_like(work, &new_cv, status.ptr())) return;
  if (!BScvoton(status.ptr(), origin, tmat, &scale, work, new_cv.cv)) return;
  new_cv.cv->phy_closed = work->phy_closed;
  double z[3] = {0, 0, 1};
  TRVbsp_curve *oxy = nullptr;
  BSxycvoff(new_cv.cv, d, code1, z, *right_side, &oxy, status.ptr());
  offxy.cv = oxy;
  if (status.failed()) return;
  if (!alloc_like(offxy.cv, &tmp_off, status.ptr())) return;
  if (!BScvntoo(status.ptr(), origin, tmat, &scale, offxy.cv, tmp_off.cv)) return;
  tmp_off.cv->phy_closed = offxy.cv->phy_closed;
  TRVboolean degen = 0;
  BStstcvdegn(tmp_off.cv, &degen, status.ptr());
  if (status.failed()) return;
  TRVbsp_curve **caller_array = *loops;
  if ((code2 == 1 || code2 == 2) && !degen) {
    bool shuffle = false;
    // Either side: a negative distance offsets to the other side, where the
    // offset may start inside a loop just the same.
    if (work->phy_closed && std::fabs(d) > BSparameters[BSTOLDIST]) {
      if (!needs_restart(work, tmp_off.cv, &shuffle, status.ptr())) return;
    }
    if (shuffle) {
      if (!restart(tmp_off.cv, new_cv.cv, offxy.cv, std::fabs(d), &ready, status.ptr())) return;
    } else if (!copy_new(tmp_off.cv, &ready, status.ptr())) {
      return;
    }
    TRVbsp_curve *clean = nullptr;
    BSofrmlp3(ready.cv, code2, num_loops, loops, &clean, status.ptr());
    result.cv = clean;
    if (status.failed()) {
      *num_loops = 0;
      return;
    }
  } else if (!copy_new(tmp_off.cv, &result, status.ptr())) {
    return;
  }
  if (result.cv->num_poles == 2) {
    result.cv->planar = 0;
  } else if (!curves::planar_flag(result.cv, &result.cv->planar, status.ptr())) {
    // What the call made is not left behind.
    for (int i = 0; i < *num_loops; ++i) {
      BSrc own = 0;
      BSfreecv(&own, (*loops)[i]);
    }
    if (*num_loops > 0 && !caller_array) {
      BSdbgfree(*loops);
      *loops = nullptr;
    }
    *num_loops = 0;
    return;
  }
  *off_cv = result.take();
}
