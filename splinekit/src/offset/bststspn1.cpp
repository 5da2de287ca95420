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
  ScratchArray<double, 300> feet(std::int64_t{num_pars} * 3), feet_far(std::int64_t{num_pars} * 3);
  if (!ev.ok() || !fail_par.ok() || !fail_pt.ok() || !foot_par.ok() || !dists.ok() || !feet.ok() ||
      !feet_far.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  BScvarrev0(status.ptr(), off_cur, pars, num_pars, ev.data());
  if (status.failed()) return;
  // The nearest point of off_cur to each exact point, searched from the
  // sample's own parameter (the offset follows the curve's parameter);
  // where those steps do not settle, over the whole curve.
  const int ko = off_cur->order;
  const double lo = off_cur->knots[ko - 1], hi = off_cur->knots[off_cur->num_poles];
  SpanCache cache(off_cur);
  int num_far = 0;
  for (int i = 0; i < num_pars; ++i) {
    const double u = std::clamp(pars[i], lo, hi);
    const int s = span_near(off_cur, u, -1);
    const double t_lo = off_cur->knots[std::max(s - 1, ko - 1)];
    const double t_hi = off_cur->knots[std::min<TRVlong>(s + 2, off_cur->num_poles)];
    double t = u, dsq = 0.0;
    if (ko >= 2 && ko <= 16 &&
        local_foot(cache, points[i], u, t_lo, t_hi, 1e-3 * otol, &t, &feet[3 * i], &dsq, nullptr))
      continue;
    copy3(points[i], &fail_pt[3 * num_far]);
    fail_par[num_far] = i;  // index of the sample, searched below
    ++num_far;
  }
  if (num_far > 0) {
    TRVboolean all_on = 0;
    BSmdstptscv(num_far, fail_pt.data(), off_cur, foot_par.data(), &feet_far[0], dists.data(),
                &all_on, status.ptr());
    if (status.failed()) return;
    for (int f = 0; f < num_far; ++f) copy3(&feet_far[3 * f], &feet[3 * static_cast<int>(fail_par[f])]);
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
