// Law offset of one smooth span whose first and last legs are then turned
// parallel to the span's own end legs (their lengths kept), so that the
// offset's end tangents follow the span's.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

// Unit direction, seen from above, of the first leg of cv's polygon (from
// its start, or backwards from its end) that has a length; a curve whose
// first pole repeats still has the tangent of its next distinct pole.
bool end_leg_dir(const TRVbsp_curve *cv, bool at_end, double *dir) {
  const TRVlong n = cv->num_poles;
  double a[3], b[3];
  cart_pole(cv, at_end ? n - 1 : 0, a);
  for (TRVlong k = 1; k < n; ++k) {
    cart_pole(cv, at_end ? n - 1 - k : k, b);
    const double dx = at_end ? a[0] - b[0] : b[0] - a[0];
    const double dy = at_end ? a[1] - b[1] : b[1] - a[1];
    const double len = std::hypot(dx, dy);
    if (len > BSparameters[BSTOLDIST]) {
      dir[0] = dx / len;
      dir[1] = dy / len;
      dir[2] = 0.0;
      return true;
    }
  }
  return false;
}

bool turn_end_legs(const TRVbsp_curve *cv, TRVbsp_curve *off, TRVshort modst, TRVshort modend,
                   BSrc *rc) {
  if (off->num_poles <= 3) return true;
  TRVboolean degen = 0;
  BStstcvdegn(off, &degen, rc);
  if (*rc != 0) return false;
  if (degen) return true;
  const TRVlong n = off->num_poles;
  double q0[3], q1[3], qa[3], qb[3];
  cart_pole(off, 0, q0);
  cart_pole(off, 1, q1);
  cart_pole(off, n - 2, qa);
  cart_pole(off, n - 1, qb);
  const double distl = std::hypot(q1[0] - q0[0], q1[1] - q0[1]);
  const double distr = std::hypot(qb[0] - qa[0], qb[1] - qa[1]);
  double st[3] = {0, 0, 0}, en[3] = {0, 0, 0}, tan[3];
  if (modst) {
    if (!end_leg_dir(cv, false, tan)) {
      *rc = BSDEGENERATE;
      return false;
    }
    st[0] = q0[0] + distl * tan[0];
    st[1] = q0[1] + distl * tan[1];
    st[2] = q1[2];
  }
  if (modend) {
    if (!end_leg_dir(cv, true, tan)) {
      *rc = BSDEGENERATE;
      return false;
    }
    en[0] = qb[0] - distr * tan[0];
    en[1] = qb[1] - distr * tan[1];
    en[2] = qa[2];
  }
  BSmodcvtnpl(off, modst, st, modend, en, rc);
  return *rc == 0;
}

}  // namespace

extern "C" void BSvrcvofwtp(TRVbsp_curve *cv, double *dirpt, TRVshort dir_known, double *normal,
                            TRVshort right_side, double dist1, double dist2, TRVshort linear,
                            TRVbsp_curve *law_cv, double fpar0, double fpar1, double minpar,
                            double maxpar, TRVshort modsttnpol, TRVshort modendtnpol,
                            TRVbsp_curve **off_cv, BSrc *rc) {
  RcScope status(rc, "BSvrcvofwtp");
  if (!off_cv) {
    status.fail(BSNOSOLUTION);
    return;
  }
  *off_cv = nullptr;
  BSrc own = 0;
  OwnedCurve off;
  BSvrcvofntp(cv, dirpt, dir_known, normal, right_side, dist1, dist2, linear, law_cv, fpar0,
              fpar1, minpar, maxpar, &off.cv, &own);
  if (own == 0 && (modsttnpol || modendtnpol))
    turn_end_legs(cv, off.cv, modsttnpol, modendtnpol, &own);
  if (own != 0) {
    status.fail(as_no_result(own));
    return;
  }
  *off_cv = off.take();
}
