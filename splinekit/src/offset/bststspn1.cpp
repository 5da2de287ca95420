// Test of an offset against exact offset points: the samples that fail and
// the spans of the base curve that hold them.
#include <algorithm>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

extern "C" void BStstspn1(int num_pars, double cumsq_tol, double *pars, double (*points)[3],
                          TRVbsp_curve *curve, TRVbsp_curve *off_cur, int *num_inx,
                          int *span_inx, int *num_tst, TRVboolean *in_tol, BSrc *rc) {
  RcScope status(rc, "BStstspn1");
  if (!pars || !points || !curve || !off_cur || !num_inx || !span_inx || !num_tst || !in_tol) {
    status.fail(BSNULL);
    return;
  }
  *num_inx = 0;
  *num_tst = 0;
  *in_tol = 1;
  if (num_pars <= 0) return;
  const double otol = BSparameters[BSTOLOFFSET];
  const double pt_tol = otol * otol;
  const double par_tol = std::max(pt_tol, cumsq_tol);
  ScratchArray<double, 300> ev(std::int64_t{num_pars} * 3);
  ScratchArray<double, 100> fail_par(num_pars);
  ScratchArray<double, 300> fail_pt(std::int64_t{num_pars} * 3);
  ScratchArray<double, 100> foot_par(num_pars), dists(num_pars);
  ScratchArray<double, 300> feet(std::int64_t{num_pars} * 3);
  if (!ev.ok() || !fail_par.ok() || !fail_pt.ok() || !foot_par.ok() || !dists.ok() || !feet.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  BScvarrev0(status.ptr(), off_cur, pars, num_pars, ev.data());
  if (status.failed()) return;
  TRVboolean all_on = 0;
  BSmdstptscv(num_pars, &points[0][0], off_cur, foot_par.data(), feet.data(), dists.data(), &all_on,
              status.ptr());
  if (status.failed()) return;
  // The global search gives the foot to its own accuracy; a few Newton steps
  // on the offset from the sample's own parameter sharpen it (tolerances far
  // below the library's distance tolerance are met that way).
  const double lo = off_cur->knots[off_cur->order - 1], hi = off_cur->knots[off_cur->num_poles];
  for (int i = 0; i < num_pars; ++i) {
    double u = std::clamp(pars[i], lo, hi);
    for (int it = 0; it < 8; ++it) {
      double ev3[3][3];
      BSrc own = 0;
      BScveval(off_cur, u, 2, ev3, &own);
      if (own != 0) break;
      double r[3];
      sub3(ev3[0], points[i], r);
      const double g = dot3(r, ev3[1]);
      const double h = dot3(ev3[1], ev3[1]) + dot3(r, ev3[2]);
      if (!(h > 0.0)) break;
      const double un = std::clamp(u - g / h, lo, hi);
      if (dist3_sq(ev3[0], points[i]) < dist3_sq(&feet[3 * i], points[i])) copy3(ev3[0], &feet[3 * i]);
      if (std::fabs(un - u) <= 1e-15 * (1.0 + std::fabs(u))) break;
      u = un;
    }
    double last[1][3];
    BSrc own = 0;
    BScveval(off_cur, u, 0, last, &own);
    if (own == 0 && dist3_sq(last[0], points[i]) < dist3_sq(&feet[3 * i], points[i]))
      copy3(last[0], &feet[3 * i]);
  }
  int nf = 0;
  for (int i = 0; i < num_pars; ++i) {
    const double *foot = &feet[3 * i];
    const bool bad = dist3_sq(points[i], foot) > pt_tol || dist3_sq(foot, &ev[3 * i]) > par_tol;
    if (!bad) continue;
    *in_tol = 0;
    int span = 0;
    if (!BSfindspn(status.ptr(), &curve->order, &curve->num_poles, curve->knots, &pars[i], &span))
      return;
    span_inx[(*num_inx)++] = span;
    fail_par[nf] = pars[i];
    copy3(points[i], &fail_pt[3 * nf]);
    ++nf;
  }
  for (int i = 0; i < nf; ++i) {
    pars[i] = fail_par[i];
    copy3(&fail_pt[3 * i], points[i]);
  }
  *num_tst = nf;
  // Repeated spans (samples come in increasing order, so repeats are neighbours).
  int w = 0;
  for (int i = 0; i < *num_inx; ++i)
    if (w == 0 || span_inx[w - 1] != span_inx[i]) span_inx[w++] = span_inx[i];
  *num_inx = w;
}
