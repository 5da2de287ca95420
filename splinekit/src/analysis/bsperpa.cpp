// The perpendicular foot from a point onto a curve whose curve point lies
// nearest a reference point: spans visited nearest pole box first, stopping as
// soon as no remaining box can hold a nearer foot.
#include <algorithm>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;
using splinekit::ScratchArray;

namespace {

constexpr int kMaxOrder = 16;  // rows of a span's power form (BSpoly)

// Curve parameter of local u on span j, pulled onto the range when it lies
// within knot_tol outside it; false when it lies farther outside.
bool map_foot(const TRVbsp_curve *cv, int j, double u, double knot_tol, double *par) {
  const double *t = cv->knots;
  double p = t[j] + (t[j + 1] - t[j]) * u;
  const double lo = t[cv->order - 1], hi = t[cv->num_poles];
  if (p > hi) {
    if (p < hi + knot_tol) p = hi;
    else return false;
  }
  if (p < lo) {
    if (p > lo - knot_tol) p = lo;
    else return false;
  }
  *par = p;
  return true;
}

}  // namespace

TRVboolean BSperpa(BSrc *rc, TRVbsp_curve *curve, const double *npoint, const double *qpoint,
                   TRVshort *num_par, double *par, int *side) {
  RcScope status(rc, "BSperpa");
  *num_par = 0;
  *side = 0;
  // The span rows live in fixed buffers of 16 rows.
  if (curve->order < 2 || curve->order > kMaxOrder) return status.fail(BSINARG);
  if (!curve->rational) curve->weights = nullptr;
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  const double *t = curve->knots;
  const double sqtol = BSparameters[BSTOLSQDIST];
  double pt[3];
  splinekit::curve_point(curve, t[k - 1], pt, status.ptr());
  if (status.failed()) return FALSE;
  if (BSdistptpts(status.ptr(), npoint, pt) < sqtol) {
    *num_par = 1;
    *par = t[k - 1];
    *side = 1;
    return TRUE;
  }
  splinekit::curve_point(curve, t[n], pt, status.ptr());
  if (status.failed()) return FALSE;
  if (BSdistptpts(status.ptr(), npoint, pt) < sqtol) {
    *num_par = 1;
    *par = t[n];
    *side = -1;
    return TRUE;
  }
  double knot_tol = 0.0;
  BScvkttol2(curve->order, t, n, curve->poles, curve->weights, &knot_tol, status.ptr());
  if (status.failed()) return FALSE;
  const long spans = n - k + 1;
  ScratchArray<double, 85> boxd(spans);
  ScratchArray<int, 85> order(spans);
  ScratchArray<int, 85> index(spans);
  if (!boxd.ok() || !order.ok() || !index.ok()) return status.fail(BSNOSTKMEMORY);
  int num = 0;
  {
    ScopedParameter slot(BSTOLKNOT, knot_tol);
    BScvndegspn(curve, &num, index.data(), status.ptr());
  }
  if (status.failed()) return FALSE;
  BScvspndst(curve, qpoint, num, index.data(), boxd.data(), status.ptr());
  if (status.failed()) return FALSE;
  // Ascending box distance, equal distances in ascending span order (the
  // order of the library's tag sort, in n log n for long curves).
  for (int i = 0; i < num; ++i) order[i] = i;
  std::stable_sort(order.data(), order.data() + num,
                   [&boxd](int a, int b) { return boxd[a] < boxd[b]; });
  BSpoly rows;
  int pos = 0;
  int found_span = -1;
  for (; pos < num; ++pos) {
    const int j = index[order[pos]];
    int deg_ind = 0, nc = 0;
    if (!BSspnpow01(status.ptr(), curve, &j, &deg_ind, &nc, rows)) return FALSE;
    if (deg_ind == 1) continue;
    const TRVshort nc_s = static_cast<TRVshort>(nc);
    if (!BSperpr1(status.ptr(), &nc_s, rows, npoint, qpoint, num_par, par, side)) return FALSE;
    if (*num_par > 0) {
      found_span = j;
      ++pos;
      break;
    }
  }
  if (found_span < 0) return TRUE;
  if (!map_foot(curve, found_span, *par, knot_tol, par)) {
    *num_par = 0;
    return status.fail(BSNOSOLUTION);
  }
  if (pos >= num) return TRUE;
  splinekit::curve_point(curve, *par, pt, status.ptr());
  if (status.failed()) return FALSE;
  double best = BSdistptpts(status.ptr(), pt, qpoint);
  for (; pos < num && boxd[order[pos]] < best; ++pos) {
    const int j = index[order[pos]];
    int deg_ind = 0, nc = 0;
    if (!BSspnpow01(status.ptr(), curve, &j, &deg_ind, &nc, rows)) return FALSE;
    if (deg_ind == 1) continue;
    const TRVshort nc_s = static_cast<TRVshort>(nc);
    TRVshort cnt = 0;
    double u = 0.0, p2 = 0.0;
    int sd = 0;
    if (!BSperpr1(status.ptr(), &nc_s, rows, npoint, qpoint, &cnt, &u, &sd)) return FALSE;
    if (cnt == 0) continue;
    if (!map_foot(curve, j, u, knot_tol, &p2)) return status.fail(BSNOSOLUTION);
    splinekit::curve_point(curve, p2, pt, status.ptr());
    if (status.failed()) return FALSE;
    const double d = BSdistptpts(status.ptr(), pt, qpoint);
    if (d < best) {
      best = d;
      *par = p2;
      *side = sd;
    }
  }
  return TRUE;
}
