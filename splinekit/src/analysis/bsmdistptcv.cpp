// Every parameter at which a curve comes nearest a point (ties within
// dist_tol), and the intervals along which it keeps that distance.
#include <cmath>
#include <vector>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Releases a BSnormals output array when the scope ends.
struct Owned {
  double *p = nullptr;
  ~Owned() {
    if (p) BSdbgfree(p);
  }
};

}  // namespace

// Feet from BSnormals, the two range ends and the cusps are measured as isolated candidates, and
// the intervals then compete with the nearest of them. Every early return leaves both counts 0 and
// both arrays null; an empty result also stays null. Arrays handed out come from alloc_doubles and
// are the caller's to release.
void BSmdistptcv(TRVbsp_curve *curve, const double *point, TRVshort *k, TRVshort *n,
                 double **pars, double *dist, double **intpars, BSrc *rc) {
  RcScope status(rc, "BSmdistptcv");
  *k = 0;
  *n = 0;
  *pars = nullptr;
  *intpars = nullptr;
  if (!curve->rational) curve->weights = nullptr;
  const double dist_tol = BSparameters[BSTOLDIST];
  const double par_tol = BSparameters[BSTOLPARAM];
  const int ko = curve->order;
  const TRVlong np = curve->num_poles;
  const double *t = curve->knots;
  const double lo = t[ko - 1], hi = t[np];
  double knot_tol = 0.0;
  BScvkttol2(curve->order, t, np, curve->poles, curve->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  TRVshort nf = 0, ni = 0;
  Owned feet, ivals;
  BSnormals(status.ptr(), curve, point, &nf, &feet.p, &ni, &ivals.p);
  if (status.failed()) return;
  std::vector<double> cand(feet.p, feet.p + nf);
  // Only the first upto entries are compared: the ends are checked against the feet, the cusps
  // against feet and ends but not against each other.
  auto near_any = [&](double x, size_t upto) {
    for (size_t i = 0; i < upto; ++i)
      if (std::fabs(cand[i] - x) < knot_tol) return true;
    return false;
  };
  if (!near_any(lo, static_cast<size_t>(nf))) cand.push_back(lo);
  if (!near_any(hi, static_cast<size_t>(nf))) cand.push_back(hi);
  if (ko < np) {
    std::vector<double> cusps(static_cast<size_t>(curve->num_knots) + 1);
    int nc = 0;
    BSfndcvcsp(curve, &nc, cusps.data(), status.ptr());
    if (status.failed()) return;
    const size_t before = cand.size();
    for (int i = 0; i < nc; ++i)
      if (!near_any(cusps[i], before)) cand.push_back(cusps[i]);
  }
  auto measure = [&](double x) {
    // Within par_tol of a range end the curve is evaluated exactly at that end; the candidate
    // keeps its own parameter.
    if (std::fabs(x - lo) < par_tol) x = lo;
    else if (std::fabs(x - hi) < par_tol) x = hi;
    double p[3];
    splinekit::curve_point(curve, x, p, status.ptr());
    return BSdistptpt(status.ptr(), p, point);
  };
  std::vector<double> kept;
  double d = 0.0;
  for (size_t i = 0; i < cand.size(); ++i) {
    const double e = measure(cand[i]);
    if (status.failed()) return;
    // A tie joins the list without lowering d. With dist_tol 0.001 and distances 5, 4.9995 and
    // 4.998, the second joins while d stays 5, and the third, below 4.999, restarts the list.
    if (i == 0 || e < d - dist_tol) {
      d = e;
      kept.assign(1, cand[i]);
    } else if (e < d + dist_tol) {
      kept.push_back(cand[i]);
    }
  }
  std::vector<double> kivals;
  if (ni > 0) {
    std::vector<double> di(static_cast<size_t>(ni));
    int nearer = -1;
    bool any_at = false;
    for (int i = 0; i < ni && nearer < 0; ++i) {
      // The distance is constant along an interval, so its start stands for all of it.
      di[i] = measure(ivals.p[2 * i]);
      if (status.failed()) return;
      if (di[i] < d - dist_tol) nearer = i;
      else if (di[i] <= d + dist_tol) any_at = true;
    }
    if (nearer >= 0) {
      // An interval lies nearer than every isolated candidate.
      kept.clear();
      // The loop above stopped at the first nearer interval; the selection below reads every di,
      // so the rest must be measured first.
      for (int i = nearer + 1; i < ni; ++i) {
        di[i] = measure(ivals.p[2 * i]);
        if (status.failed()) return;
      }
    }
    if (nearer >= 0 || any_at) {
      // The intervals are now ranked among themselves, starting again from interval 0. For
      // distances 9 and 5, the second replaces the first.
      for (int i = 0; i < ni; ++i) {
        const double e = di[i];
        if (i == 0 || e < d - dist_tol) {
          d = e;
          kivals.assign({ivals.p[2 * i], ivals.p[2 * i + 1]});
        } else if (e < d + dist_tol) {
          kivals.push_back(ivals.p[2 * i]);
          kivals.push_back(ivals.p[2 * i + 1]);
        }
      }
      double *out = splinekit::alloc_doubles(static_cast<long>(kivals.size()));
      if (!out) {
        status.fail(BSNOSTKMEMORY);
        return;
      }
      for (size_t i = 0; i < kivals.size(); ++i) out[i] = kivals[i];
      *intpars = out;
      *k = static_cast<TRVshort>(kivals.size() / 2);
    }
  }
  *dist = d;
  std::vector<double> outp;
  for (double p : kept) {
    bool inside = false;
    // A point inside a kept interval, ends included, is already reported by that interval.
    for (size_t i = 0; i + 1 < kivals.size(); i += 2)
      if (kivals[i] <= p && p <= kivals[i + 1]) inside = true;
    if (!inside) outp.push_back(p);
  }
  if (!outp.empty()) {
    double *out = splinekit::alloc_doubles(static_cast<long>(outp.size()));
    if (!out) {
      if (*intpars) BSdbgfree(*intpars);
      *intpars = nullptr;
      *k = 0;
      status.fail(BSNOSTKMEMORY);
      return;
    }
    for (size_t i = 0; i < outp.size(); ++i) out[i] = outp[i];
    *n = static_cast<TRVshort>(outp.size());
    if (*n > 1) {
      // Candidates were appended as feet, ends, then cusps, so they need sorting; ub is the last
      // index, not the count.
      const int lb = 0, ub = *n - 1, cnt = *n;
      BSquicksort(status.ptr(), &lb, &ub, &cnt, out);
    }
    *pars = out;
  }
}
