// Gauss-Newton iteration for a common point of two curves: each pass solves
// D1 du1 - D2 du2 = P2 - P1 in the least-squares sense, until the steps fall
// below the knot tolerances (at most 10 passes). Parameters of a closed
// curve wrap around its range; others are clamped to it.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::dot3;

namespace {

constexpr int kMaxShifts = 5;

// Brings *par into [tdeg, tnp]: clamped, or shifted by whole periods on a
// closed curve; *ctr is kMaxShifts when that took too many shifts.
void outBScvcviter(double tdeg, double tnp, TRVshort closed, double *par, int *ctr) {
  *ctr = 0;
  if (!closed) {
    if (*par > tnp) *par = tnp;
    if (*par < tdeg) *par = tdeg;
    return;
  }
  const double period = tnp - tdeg;
  while (*par > tnp && *ctr < kMaxShifts) {
    *par -= period;
    ++*ctr;
  }
  if (*ctr == kMaxShifts) return;
  *ctr = 0;
  while (*par < tdeg && *ctr < kMaxShifts) {
    *par += period;
    ++*ctr;
  }
}

}  // namespace

void splinekit::cvcviter(TRVbsp_curve *c1, TRVbsp_curve *c2, TRVshort closed1, TRVshort closed2, double knot_tol1,
                         double knot_tol2, double *par1, double *par2, double *intpt, TRVshort *isuccess,
                         double (*e1)[3], double (*e2)[3], BSrc *rc) {
  RcScope status(rc, "BScvcviter");
  *isuccess = 0;
  const double dist_sqtol = splinekit::dist_sqtol();
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  double u1 = *par1, u2 = *par2;
  splinekit::eval_span(c1, u1, 1, e1, status.ptr());
  if (status.failed()) return;
  splinekit::eval_span(c2, u2, 1, e2, status.ptr());
  if (status.failed()) return;
  const double s1 = splinekit::range_start(c1), t1 = splinekit::range_end(c1);
  const double s2 = splinekit::range_start(c2), t2 = splinekit::range_end(c2);
  double du1 = 1.0, du2 = 1.0;
  int passes = 0;
  bool singular = false;
  do {
    // e1 and e2 hold the rows at u1 and u2.
    const double prev1 = u1, prev2 = u2;
    const double d[3] = {e2[0][0] - e1[0][0], e2[0][1] - e1[0][1], e2[0][2] - e1[0][2]};
    if (dot3(d, d) < dist_sqtol / 1000.0) {
      du1 = du2 = 0.0;
      break;
    }
    const double *D1 = e1[1], *D2 = e2[1];
    const double a11 = dot3(D1, D1), a22 = dot3(D2, D2), a12 = dot3(D1, D2);
    const double denom = a12 * a12 - a11 * a22;
    // Parallel tangents: the test is relative, so that it does not depend on
    // the scale of the knots.
    if (std::fabs(denom) < zero_tol * a11 * a22 || !(a11 * a22 > 0.0)) {
      singular = true;
    } else {
      const double b1 = dot3(D1, d), b2 = dot3(D2, d);
      du1 = (b2 * a12 - b1 * a22) / denom;
      du2 = (b2 * a11 - b1 * a12) / denom;
      u1 += du1;
      u2 += du2;
      int ctr = 0;
      outBScvcviter(s1, t1, closed1, &u1, &ctr);
      if (ctr == kMaxShifts) return;
      outBScvcviter(s2, t2, closed2, &u2, &ctr);
      if (ctr == kMaxShifts) return;
      // Parameters that come back exactly as they were (a step held at an
      // end of the range, or one that rounds away) give the same points and
      // the same step on every further pass: the iteration ends where it
      // stands, as the remaining passes would leave it.
      if (splinekit::same_par(u1, prev1) && splinekit::same_par(u2, prev2)) break;
    }
    ++passes;
    // (A parameter the pass left as it was keeps its rows.)
    if (!splinekit::same_par(u1, prev1)) {
      splinekit::eval_span(c1, u1, 1, e1, status.ptr());
      if (status.failed()) return;
    }
    if (!splinekit::same_par(u2, prev2)) {
      splinekit::eval_span(c2, u2, 1, e2, status.ptr());
      if (status.failed()) return;
    }
    // Steps below the knot tolerances end the iteration once the points are
    // also within a hundredth of dist_tol, so that a crossing lies on both
    // curves; an iterate within dist_tol after the tenth pass gets up to
    // three more (the convergence is quadratic there).
  } while (!singular && (passes < 10 || (passes < 13 && splinekit::dist3_sq(e1[0], e2[0]) < dist_sqtol)) &&
           (std::fabs(du1) >= knot_tol1 || std::fabs(du2) >= knot_tol2 ||
            splinekit::dist3_sq(e1[0], e2[0]) >= 1e-4 * dist_sqtol));
  if (!singular && splinekit::dist3_sq(e1[0], e2[0]) < dist_sqtol) {
    *par1 = u1;
    *par2 = u2;
    *isuccess = 1;
  }
  splinekit::midpoint(e1[0], e2[0], intpt);
}

extern "C" void BScvcviter(TRVbsp_curve *c1, TRVbsp_curve *c2, TRVshort closed1, TRVshort closed2,
                           double knot_tol1, double knot_tol2, double *par1, double *par2, double *intpt,
                           TRVshort *isuccess, BSrc *rc) {
  double e1[2][3], e2[2][3];
  splinekit::cvcviter(c1, c2, closed1, closed2, knot_tol1, knot_tol2, par1, par2, intpt, isuccess, e1, e2, rc);
}
