// Rank vector of one interior knot: how far, per coordinate, the control
// polygon is from being expressible without that knot; for one copy of a
// multiple knot also the curve with that copy removed.
#include <cmath>
#include <cstring>

#include "bs_fitting.h"
#include "bs_solve.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Reverses the insertion of one knot copy. The poles around the knot are written as combinations
// of the poles Q of the curve without it, plus an error r of equal size and alternating sign in
// every equation, which makes the system square. The size of r per coordinate is the rank, and the
// Q replace the affected poles in appcurve. Weights are not read.
extern "C" void BSrm_kt_app(const TRVbsp_curve *curve, int index, TRVbsp_curve *appcurve,
                            double *rvec, BSrc *rc) {
  RcScope status(rc, "BSrm_kt_app");
  const int k = curve->order, np = curve->num_poles;
  const double *t = curve->knots;
  if (index < k || index > np - 1 || k > 16) {
    status.fail(BSINARG);
    return;
  }
  const double knot_tol = BSparameters[BSTOLKNOT];
  const double tau = t[index];
  int m = 0;
  for (int i = index - k + 2; i < np + k; ++i) {
    if (std::fabs(t[i] - tau) < knot_tol) ++m;
    else if (m > 0) break;
  }
  if (m > k - 1 || m < 1) {
    status.fail(BSINARG);
    return;
  }
  const int n = k - m + 2;   // equations
  // The poles from here to index - m + 1 are those touched by the last copy of a multiple knot,
  // the copy BSrkv_f_kts passes.
  const int base = index - k;  // first pole involved
  // Bordered system: variables Q_0 .. Q_(n-2) and r.
  double mat[18 * 18], rhs[18 * 3], sol[18 * 3];
  std::memset(mat, 0, sizeof mat);
  auto A = [&](int r, int c) -> double & { return mat[r * n + c]; };
  for (int i = 0; i < n; ++i) {
    // The last equation gets the plus sign: order 4 and a simple knot give n = 5 and the signs +,
    // -, +, -, +.
    const double sign = ((n - i + 1) % 2 == 0) ? 1.0 : -1.0;
    A(i, n - 1) = sign;
    for (int c = 0; c < 3; ++c) rhs[i * 3 + c] = curve->poles[3 * (base + i) + c];
  }
  A(0, 0) = 1.0;
  for (int j = 1; j <= n - 2; ++j) {
    const int i = index - k + j;
    // The weights of knot insertion: evenly spaced knots and order 4 give 3/4, 1/2 and 1/4.
    const double alpha = (tau - t[i]) / (t[i + k] - t[i]);
    A(j, j) = alpha;
    A(j, j - 1) = 1.0 - alpha;
  }
  A(n - 1, n - 2) = 1.0;
  const int three = 3;
  if (!BShousehld(status.ptr(), &n, &n, mat, &three, rhs, sol)) return;
  for (int c = 0; c < 3; ++c) rvec[c] = std::fabs(sol[(n - 1) * 3 + c]);
  if (!appcurve) return;
  // With a single copy only the rank is wanted; zero poles mark that no curve was built.
  if (m == 1) {
    appcurve->num_poles = 0;
    return;
  }
  double *p = appcurve->poles;
  int w = 0;
  for (int i = 0; i < base; ++i, ++w)
    for (int c = 0; c < 3; ++c) p[3 * w + c] = curve->poles[3 * i + c];
  // The n poles of the system become n - 1, so the total falls to np - 1.
  for (int q = 0; q <= n - 2; ++q, ++w)
    for (int c = 0; c < 3; ++c) p[3 * w + c] = sol[q * 3 + c];
  for (int i = index - m + 2; i < np; ++i, ++w)
    for (int c = 0; c < 3; ++c) p[3 * w + c] = curve->poles[3 * i + c];
  int kw = 0;
  for (int i = 0; i < np + k; ++i)
    if (i != index) appcurve->knots[kw++] = t[i];
  appcurve->order = curve->order;
  appcurve->num_poles = np - 1;
  appcurve->num_knots = np + k - 1;
  appcurve->planar = curve->planar;
  appcurve->phy_closed = curve->phy_closed;
  appcurve->periodic = curve->periodic;
  appcurve->rational = 0;
  appcurve->weights = nullptr;
  appcurve->num_boundaries = 0;
  appcurve->bdrys = nullptr;
  appcurve->non_uniform = k == np - 1 ? 0 : 1;
}
