// The offset normal of a curve from a direction point (or a given normal and
// side) and the working copy of the curve, flattened onto its own plane when
// it is planar.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

// Whether par is one of the range ends of cv (within its knot tolerance);
// *other receives the opposite end.
bool at_range_end(const TRVbsp_curve *cv, double par, double *other, BSrc *rc) {
  double kt = 0.0;
  if (!knot_tol(cv, &kt, rc)) return false;
  if (std::fabs(par - lo_knot(cv)) <= kt) {
    *other = hi_knot(cv);
    return true;
  }
  if (std::fabs(par - hi_knot(cv)) <= kt) {
    *other = lo_knot(cv);
    return true;
  }
  return false;
}

}  // namespace

namespace splinekit::off {
// Shared with BSfndoffdir: the seam look of a closed curve.
bool seam_other_end(const TRVbsp_curve *cv, double par, double *other, BSrc *rc) {
  return at_range_end(cv, par, other, rc);
}
}  // namespace splinekit::off

extern "C" void BSofnorm(TRVbsp_curve *in_cv, double *q_pnt, TRVshort dir_know, double *in_norm,
                         TRVshort *right, TRVbsp_curve **cv, double *normal, BSrc *rc) {
  RcScope status(rc, "BSofnorm");
  if (!in_cv || !q_pnt || !right || !cv || !normal || (dir_know && !in_norm)) {
    status.fail(BSNULL);
    return;
  }
  *cv = nullptr;
  OwnedCurve work;
  if (!copy_new(in_cv, &work, status.ptr())) return;
  TRVshort line = 0;
  BSofchkln(work.cv, &line, status.ptr());
  if (status.failed()) return;
  if (line) work.cv->planar = 0;
  double norm[3] = {0, 0, 0};
  const bool planar = work.cv->planar != 0;
  if (planar) {
    if (!BScvnormal(status.ptr(), in_cv, norm)) return;
    double avg[3];
    if (!BSavgpts(status.ptr(), in_cv->num_poles, in_cv->poles,
                  in_cv->rational ? in_cv->weights : nullptr, avg))
      return;
    double dir[3] = {norm[0], norm[1], norm[2]};
    const TRVshort closed = work.cv->phy_closed;
    if (!BSprj_cv_pl(status.ptr(), in_cv, avg, norm, dir, work.cv)) return;
    work.cv->phy_closed = closed;
    work.cv->planar = 1;
  }
  if (dir_know) {
    for (int c = 0; c < 3; ++c) normal[c] = *right ? in_norm[c] : -in_norm[c];
  } else {
    *right = 1;
    double tpar = 0.0, base[3], dist = 0.0;
    BSmdstptcv(work.cv, q_pnt, &tpar, base, &dist, status.ptr());
    if (status.failed()) return;
    double p[3], pp[3];
    if (!eval1(work.cv, tpar, p, pp, status.ptr())) return;
    if (planar) {
      if (!BSnorvec(status.ptr(), pp)) return;
      double qq[3];
      if (!BSproj1(status.ptr(), q_pnt, norm, p, qq)) return;
      double qp[3];
      sub3(qq, p, qp);
      if (!BSnorvec(status.ptr(), qp)) return;
      const double dotp1 = dot3(pp, qp);
      double other = 0.0;
      if (work.cv->phy_closed && std::fabs(dotp1) > BSparameters[BSTOLORTHOVEC] &&
          seam_other_end(work.cv, tpar, &other, status.ptr())) {
        double tp[3], tpp[3];
        if (!eval1(work.cv, other, tp, tpp, status.ptr())) return;
        if (!BSnorvec(status.ptr(), tpp)) return;
        if (dot3(tpp, qp) < dotp1) {
          copy3(tp, p);
          copy3(tpp, pp);
        }
      }
      if (status.failed()) return;
      cross3(qp, pp, normal);
    } else {
      double p0[3], pn[3], v1[3], v2[3];
      cart_pole(work.cv, 0, p0);
      cart_pole(work.cv, work.cv->num_poles - 1, pn);
      sub3(p0, pn, v1);
      sub3(q_pnt, p0, v2);
      cross3(v1, v2, normal);
    }
  }
  if (!BSnorvec(status.ptr(), normal)) return;
  *cv = work.take();
}
