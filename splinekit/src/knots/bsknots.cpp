// Knot vectors and parameters: multiplicities, corner knots, normalisation,
// non-degenerate spans, clamping and periodic wrapping.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" {

TRVboolean BSgetmult(BSrc *rc, const TRVshort *ord, const int *n, const double *knots, int *num, double *d_knots,
                     int *m_knots) {
  if (rc) *rc = 0;
  const double knot_tol = BSparameters[BSTOLKNOT];
  *num = 1;
  d_knots[0] = knots[0];
  m_knots[0] = 1;
  const long last = static_cast<long>(*ord) + *n - 1;
  for (long i = 0; i <= last; ++i) {
    if (std::fabs(knots[i] - knots[i + 1]) > knot_tol) {
      d_knots[*num] = knots[i + 1];
      m_knots[*num] = 1;
      ++*num;
    } else {
      ++m_knots[*num - 1];
    }
  }
  return TRUE;
}

TRVboolean BSfindmkts(BSrc *rc, const TRVshort *order, const TRVlong *num_pol, const double *knots,
                      const double *tol, int *num, double *tmul, int *index) {
  if (rc) *rc = 0;
  *num = 0;
  const int k = *order;
  const TRVlong np = *num_pol;
  if (k == np) return TRUE;
  int run = 1;
  for (TRVlong i = k - 1; i < np;) {
    ++i;
    if (std::fabs(knots[i + 1] - knots[i]) < *tol) {
      ++run;
    } else {
      // Only interior knots: a run that reaches the end of the range (index
      // num_pol) or lies at its start is no corner (an open order-2 curve would
      // otherwise report its range end).
      const long first = i - run + 1;
      if (run == k - 1 && i < np && std::fabs(knots[first] - knots[k - 1]) >= *tol) {
        tmul[*num] = knots[i];
        index[*num] = static_cast<int>(i - k + 2);
        ++*num;
      }
      run = 1;
    }
  }
  return TRUE;
}

TRVboolean BSnorkts(BSrc *rc, const TRVshort *k, const TRVlong *n, double *knots) {
  RcScope status(rc, "BSnorkts");
  const long total = static_cast<long>(*k) + *n;
  const double start = knots[*k - 1];
  for (long i = 0; i < total; ++i) knots[i] -= start;
  const double d = knots[*n] - knots[*k - 1];
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  if (std::fabs(d) < zero_tol * zero_tol) return status.fail(BSINARG);
  for (long i = 0; i < total; ++i) knots[i] /= d;
  return TRUE;
}

void BScvndegspn(const TRVbsp_curve *curve, int *num_ndeg, int *spn_ind, BSrc *rc) {
  if (rc) *rc = 0;
  const double knot_tol = BSparameters[BSTOLKNOT];
  const double *knots = curve->knots;
  spn_ind[0] = curve->order - 1;
  *num_ndeg = 1;
  for (TRVlong i = curve->order; i < curve->num_poles; ++i)
    if (std::fabs(knots[i] - knots[i + 1]) > knot_tol) spn_ind[(*num_ndeg)++] = static_cast<int>(i);
}

void BSadjpar(const double *knots, TRVshort order, TRVlong np, double *par, BSrc *rc) {
  if (rc) *rc = 0;
  if (*par < knots[order - 1])
    *par = knots[order - 1];
  else if (*par > knots[np])
    *par = knots[np];
}

TRVboolean BSadjust(BSrc *rc, int n, const double *min, const double *max, const TRVshort *periodic,
                    const double *x_pt, double *z_pt) {
  if (rc) *rc = 0;
  for (int i = 0; i < n; ++i) {
    const double x = x_pt[i];
    if (!periodic[i] || (min[i] <= x && x <= max[i]) || !(max[i] > min[i]) || !std::isfinite(x)) {
      z_pt[i] = x;
      continue;
    }
    // One floor division instead of stepping period by period; the result
    // lies in [min, max] like the stepped one.
    const double p = max[i] - min[i];
    double z = x;
    if (x < min[i]) {
      z = x + std::ceil((min[i] - x) / p) * p;
      if (z < min[i]) z += p;
    } else {
      z = x - std::ceil((x - max[i]) / p) * p;
      if (z > max[i]) z -= p;
    }
    z_pt[i] = z;
  }
  return TRUE;
}

}  // extern "C"
