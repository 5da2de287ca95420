// Perpendicularity polynomial of one span in power form and its real roots:
// B(u) = (P(u) - w(u) q) . (P'(u) w(u) - P(u) w'(u)) = w^3 (c - q) . c'.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/roots.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// D(u) . N(u) and its derivative at u from the vector coefficients of D
// (p + 1 rows) and N (2p rows).
double product(int p, const double *d, const double *n, double u, double *deriv) {
  double dv[3] = {0, 0, 0}, dd[3] = {0, 0, 0}, nv[3] = {0, 0, 0}, nd[3] = {0, 0, 0};
  for (int m = p; m >= 0; --m)
    for (int c = 0; c < 3; ++c) {
      dd[c] = dd[c] * u + dv[c];
      dv[c] = dv[c] * u + d[3 * m + c];
    }
  for (int k = 2 * p - 1; k >= 0; --k)
    for (int c = 0; c < 3; ++c) {
      nd[c] = nd[c] * u + nv[c];
      nv[c] = nv[c] * u + n[3 * k + c];
    }
  *deriv = 0.0;
  double g = 0.0;
  for (int c = 0; c < 3; ++c) {
    g += dv[c] * nv[c];
    *deriv += dd[c] * nv[c] + dv[c] * nd[c];
  }
  return g;
}

// Newton steps on D . N from a root u of the expanded product, each kept only
// while it lowers |D . N|, small and inside the interval.
double polish_foot(int p, const double *d, const double *n, double end1, double end2, double u) {
  double dg = 0.0;
  double g = product(p, d, n, u, &dg);
  const double start = u;
  for (int it = 0; it < 12 && g != 0.0; ++it) {
    if (dg == 0.0 || !std::isfinite(dg)) break;
    const double un = u - g / dg;
    if (!std::isfinite(un) || std::fabs(un - start) > 1e-2 * (end2 - end1) || un < end1 ||
        un > end2)
      break;
    double dgn = 0.0;
    const double gn = product(p, d, n, un, &dgn);
    if (!(std::fabs(gn) < std::fabs(g))) break;
    u = un;
    g = gn;
    dg = dgn;
  }
  return u;
}

}  // namespace

namespace splinekit {

void perpendicularity_product(int num_coeffs, const double (*coeffs)[4], const double *point, double *d,
                              double *n, double *b) {
  const int p = num_coeffs - 1;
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
}

bool perpendicular_roots_isolated(int degree, const double *b) {
  bool nonzero = false, varies = false;
  for (int l = 0; l <= degree; ++l) nonzero = nonzero || std::fabs(b[l]) > kZeroPolyCoefficient;
  for (int l = 1; l <= degree; ++l) varies = varies || b[l] != 0.0;
  return nonzero && varies;
}

}  // namespace splinekit

TRVboolean BSperpr(BSrc *rc, const TRVshort *num_coeffs, const double (*coeffs)[4],
                   const double *end1, const double *end2, const double *point, TRVshort *num_par,
                   double *parameters) {
  return splinekit::perpendicular_feet(rc, num_coeffs, coeffs, end1, end2, point, num_par, parameters, nullptr);
}

TRVboolean splinekit::perpendicular_feet(BSrc *rc, const TRVshort *num_coeffs, const double (*coeffs)[4],
                                         const double *end1, const double *end2, const double *point,
                                         TRVshort *num_par, double *parameters, const DoubleDouble *factor) {
  RcScope status(rc, "BSperpr");
  *num_par = 0;
  const int nc = *num_coeffs;
  if (nc < 2) return status.fail(BSINARG);
  const int p = nc - 1;
  ScratchArray<double, 100> d(3 * static_cast<long>(nc));
  ScratchArray<double, 100> n(3 * 2 * static_cast<long>(p));
  ScratchArray<double, 100> b(3 * static_cast<long>(p));
  if (!d.ok() || !n.ok() || !b.ok()) return status.fail(BSNOSTKMEMORY);
  splinekit::perpendicularity_product(nc, coeffs, point, d.data(), n.data(), b.data());
  const TRVshort degree = static_cast<TRVshort>(3 * p - 1);
  TRVshort count = 0;
  if (!BSpoly3(status.ptr(), &degree, b.data(), end1, end2, &count, parameters)) return FALSE;
  // For high orders the product's power coefficients grow to 1e11 and more
  // while its values stay near 1: its rounded coefficients then have roots
  // far from the feet, or none near them. The roots are checked against an
  // isolation of the feet on the two factors (formed exactly from the rows),
  // which also supplies the feet that were missed; where it cannot decide,
  // each root is finished by Newton steps on the factored product.
  if (count >= 0 && splinekit::perpendicular_roots_isolated(degree, b.data())) {
    ScratchArray<double, 100> cand(count);
    if (!cand.ok()) return status.fail(BSNOSTKMEMORY);
    for (int i = 0; i < count; ++i) cand[i] = parameters[i];
    int found = 0;
    bool no_memory = false;
    if (splinekit::complete_perpendicular_roots(nc, coeffs, point, *end1, *end2, cand.data(),
                                                count, parameters, degree, &found, &no_memory, factor)) {
      for (int i = 0; i < found; ++i)
        parameters[i] = parameters[i] < *end1 ? *end1 : (parameters[i] > *end2 ? *end2 : parameters[i]);
      count = static_cast<TRVshort>(found);
    } else {
      if (no_memory) return status.fail(BSNOSTKMEMORY);
      for (int i = 0; i < count; ++i)
        parameters[i] = polish_foot(p, d.data(), n.data(), *end1, *end2, parameters[i]);
    }
  }
  *num_par = count;
  return TRUE;
}
