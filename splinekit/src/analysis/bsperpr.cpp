// Perpendicularity polynomial of one span in power form and its real roots:
// B(u) = (P(u) - w(u) q) . (P'(u) w(u) - P(u) w'(u)) = w^3 (c - q) . c'.
#include <cmath>

#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

TRVboolean BSperpr(BSrc *rc, const TRVshort *num_coeffs, const double (*coeffs)[4],
                   const double *end1, const double *end2, const double *point, TRVshort *num_par,
                   double *parameters) {
  RcScope status(rc, "BSperpr");
  *num_par = 0;
  const int nc = *num_coeffs;
  if (nc < 2) return status.fail(BSINARG);
  const int p = nc - 1;
  ScratchArray<double, 100> d(3 * static_cast<long>(nc));
  ScratchArray<double, 100> n(3 * 2 * static_cast<long>(p));
  ScratchArray<double, 100> b(3 * static_cast<long>(p));
  if (!d.ok() || !n.ok() || !b.ok()) return status.fail(BSNOSTKMEMORY);
  for (int m = 0; m <= p; ++m)
    for (int c = 0; c < 3; ++c) d[3 * m + c] = coeffs[m][c] - coeffs[m][3] * point[c];
  for (int k = 0; k < 2 * p; ++k) {
    double acc[3] = {0.0, 0.0, 0.0};
    const int lo = k - p > 0 ? k - p : 0;
    const int hi = p - 1 < k ? p - 1 : k;
    for (int j = lo; j <= hi; ++j)
      for (int c = 0; c < 3; ++c)
        acc[c] += (j + 1) * (coeffs[j + 1][c] * coeffs[k - j][3] - coeffs[k - j][c] * coeffs[j + 1][3]);
    for (int c = 0; c < 3; ++c) n[3 * k + c] = acc[c];
  }
  for (int l = 0; l <= 3 * p - 1; ++l) {
    double acc = 0.0;
    const int lo = l - p > 0 ? l - p : 0;
    const int hi = 2 * p - 1 < l ? 2 * p - 1 : l;
    for (int k = lo; k <= hi; ++k)
      for (int c = 0; c < 3; ++c) acc += d[3 * (l - k) + c] * n[3 * k + c];
    b[l] = std::fabs(acc) < 1e-15 ? 0.0 : acc;
  }
  const TRVshort degree = static_cast<TRVshort>(3 * p - 1);
  TRVshort count = 0;
  if (!BSpoly3(status.ptr(), &degree, b.data(), end1, end2, &count, parameters)) return FALSE;
  *num_par = count;
  return TRUE;
}
