// Damped Newton iteration with a difference Jacobian for square systems of
// bounded (optionally periodic) parameters. The two entry points differ only
// in when full Newton steps are taken.
#include <cmath>

#include "bs_solve.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

double norm(const double *v, int n) {
  if (n == 1) return std::fabs(v[0]);
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

enum class Variant { kFullFlag, kAfterTwo };

TRVboolean newton(RcScope &status, BSqnwt_struct *qs, BSqnwt_func qfunc, Variant variant) {
  const int n = qs->n;
  if (n < 1 || !(qs->epsilon > 0.0) || !(qs->delta > 0.0) || qs->max_it < 1 || !qs->bot ||
      !qs->top || !qs->i_par || !qs->f_par || !qfunc)
    return status.fail(BSINARG);
  for (int i = 0; i < n; ++i)
    if (qs->i_par[i] < qs->bot[i] || qs->i_par[i] > qs->top[i]) return status.fail(BSINARG);

  ScratchArray<double, 5> z(n), r(n), probe(n);
  ScratchArray<double, 25> jac(static_cast<std::int64_t>(n) * n);
  if (!z.ok() || !r.ok() || !probe.ok() || !jac.ok()) return status.fail(BSNOSTKMEMORY);

  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  double increm = qs->delta / 10.0;
  double cred = 0.25;
  double old = 0.0;
  const double root_n = std::sqrt(static_cast<double>(n));
  qs->epsilon *= root_n;
  qs->delta *= root_n;
  const double eps = qs->epsilon, dlt = qs->delta;
  qs->num_it = 0;

  if (!qfunc(status.ptr(), qs->i_par, r.data(), &qs->qu)) {
    if (status.ok()) status.fail(BSNOSOLUTION);
    return FALSE;
  }
  for (int i = 0; i < n; ++i) qs->f_par[i] = qs->i_par[i];

  const TRVshort *periodic = qs->periodic;
  // The point of the last pass and whether it took a full step. A full
  // step pass from the very point of the pass before it repeats that pass
  // in every value (residual, difference step, Jacobian, step, bounds), and
  // so does every pass after it: the solver stays there until it has used
  // all its iterations, and it stops at once with what those passes leave.
  ScratchArray<double, 5> last_z(n);
  if (!last_z.ok()) return status.fail(BSNOSTKMEMORY);
  bool last_full = false;
  for (;;) {
    BSrc own = 0;
    if (periodic) {
      BSadjust(&own, n, qs->bot, qs->top, periodic, qs->f_par, z.data());
    } else {
      for (int i = 0; i < n; ++i) z[i] = qs->f_par[i];
    }
    if (last_full) {
      bool same = true;
      for (int i = 0; same && i < n; ++i) same = z[i] == last_z[i];
      if (same) {
        qs->num_it = qs->max_it;
        break;
      }
    }
    for (int i = 0; i < n; ++i) last_z[i] = z[i];
    if (!qfunc(status.ptr(), z.data(), r.data(), &qs->qu)) {
      if (status.ok()) status.fail(BSNOSOLUTION);
      return FALSE;
    }
    qs->fvalue = norm(r.data(), n);
    const double znorm = norm(z.data(), n);
    qs->num_it += 1;
    if (qs->fvalue < increm) increm = qs->fvalue;
    if (increm < zero_tol) increm = zero_tol;

    // Difference Jacobian, column by column; a probe that already solves the
    // system ends the solver.
    for (int j = 0; j < n; ++j) {
      const double saved = z[j];
      const bool forward = z[j] + increm < qs->top[j];
      z[j] = forward ? saved + increm : saved - increm;
      if (!qfunc(status.ptr(), z.data(), probe.data(), &qs->qu)) {
        if (status.ok()) status.fail(BSNOSOLUTION);
        return FALSE;
      }
      const double pnorm = norm(probe.data(), n);
      if (pnorm < eps) {
        for (int i = 0; i < n; ++i) qs->f_par[i] = z[i];
        qs->fvalue = pnorm;
        return TRUE;
      }
      z[j] = saved;
      for (int i = 0; i < n; ++i)
        jac[i * n + j] = forward ? (probe[i] - r[i]) / increm : (r[i] - probe[i]) / increm;
    }

    // Newton step from the values of the last probe (as the solver always did).
    const TRVshort rt_side = 1;
    BSdecomp(status.ptr(), &n, jac.data(), &rt_side, probe.data());
    if (status.failed()) return FALSE;
    BSsolve(&own, &n, jac.data(), probe.data());
    const double bnorm = norm(probe.data(), n);

    double s;
    const bool full = variant == Variant::kFullFlag ? qs->full != 0 : qs->num_it >= 3;
    last_full = full;
    if (full) {
      cred = 1.0;
      s = 1.0;
    } else {
      if (qs->fvalue < old && qs->num_it > 1)
        cred = std::fmin(cred + 0.25, 1.0);
      else
        cred = 0.25;
      if (bnorm > dlt) {
        const double t1 = (1.0 - cred) / 0.75;
        const double t2 = std::fmin(znorm / bnorm, 1.0);
        s = 0.25 * t1 * t2 + (1.0 - t1);
      } else {
        s = cred;
      }
    }
    for (int i = 0; i < n; ++i) qs->f_par[i] = z[i] - s * probe[i];

    // Bounds, with whole periods for periodic parameters.
    for (int i = 0; i < n; ++i) {
      double &x = qs->f_par[i];
      const double lo = qs->bot[i], hi = qs->top[i];
      const bool per = periodic && periodic[i];
      const double period = hi - lo;
      if (x > hi) {
        if (x - hi < dlt || !per || !(period > 0.0)) {
          x = hi;
        } else {
          if (x - hi > 10.0 * period) return status.fail(BSNOSOLUTION);
          while (x > hi) x -= period;
          cred = 0.25;
        }
      } else if (x < lo) {
        if (lo - x < dlt || !per || !(period > 0.0)) {
          x = lo;
        } else {
          if (lo - x > 10.0 * period) return status.fail(BSNOSOLUTION);
          while (x < lo) x += period;
          cred = 0.25;
        }
      }
    }
    old = qs->fvalue;
    if (!(qs->num_it < qs->max_it && bnorm > dlt && qs->fvalue > eps)) break;
  }
  return TRUE;
}

}  // namespace

extern "C" {

TRVboolean BSqnwt(BSrc *rc, BSqnwt_struct *qs, BSqnwt_func qfunc) {
  RcScope status(rc, "BSqnwt");
  if (!qs) return status.fail(BSNULL);
  return newton(status, qs, qfunc, Variant::kFullFlag);
}

TRVboolean BSqnwt2(BSrc *rc, BSqnwt_struct *qs, BSqnwt_func qfunc) {
  RcScope status(rc, "BSqnwt2");
  if (!qs) return status.fail(BSNULL);
  return newton(status, qs, qfunc, Variant::kAfterTwo);
}

}  // extern "C"
