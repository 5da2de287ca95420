// Bezier and power-basis polynomials: conversions, Horner evaluation, halving.
#include <cmath>
#include <cstring>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" {

// Binomial coefficients: BScnp[i][j] = C(max(i, j), min(i, j)).
double BScnp[16][16] = {
    {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
    {1.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0},
    {1.0, 2.0, 1.0, 3.0, 6.0, 10.0, 15.0, 21.0, 28.0, 36.0, 45.0, 55.0, 66.0, 78.0, 91.0, 105.0},
    {1.0, 3.0, 3.0, 1.0, 4.0, 10.0, 20.0, 35.0, 56.0, 84.0, 120.0, 165.0, 220.0, 286.0, 364.0, 455.0},
    {1.0, 4.0, 6.0, 4.0, 1.0, 5.0, 15.0, 35.0, 70.0, 126.0, 210.0, 330.0, 495.0, 715.0, 1001.0, 1365.0},
    {1.0, 5.0, 10.0, 10.0, 5.0, 1.0, 6.0, 21.0, 56.0, 126.0, 252.0, 462.0, 792.0, 1287.0, 2002.0, 3003.0},
    {1.0, 6.0, 15.0, 20.0, 15.0, 6.0, 1.0, 7.0, 28.0, 84.0, 210.0, 462.0, 924.0, 1716.0, 3003.0, 5005.0},
    {1.0, 7.0, 21.0, 35.0, 35.0, 21.0, 7.0, 1.0, 8.0, 36.0, 120.0, 330.0, 792.0, 1716.0, 3432.0, 6435.0},
    {1.0, 8.0, 28.0, 56.0, 70.0, 56.0, 28.0, 8.0, 1.0, 9.0, 45.0, 165.0, 495.0, 1287.0, 3003.0, 6435.0},
    {1.0, 9.0, 36.0, 84.0, 126.0, 126.0, 84.0, 36.0, 9.0, 1.0, 10.0, 55.0, 220.0, 715.0, 2002.0, 5005.0},
    {1.0, 10.0, 45.0, 120.0, 210.0, 252.0, 210.0, 120.0, 45.0, 10.0, 1.0, 11.0, 66.0, 286.0, 1001.0, 3003.0},
    {1.0, 11.0, 55.0, 165.0, 330.0, 462.0, 462.0, 330.0, 165.0, 55.0, 11.0, 1.0, 12.0, 78.0, 364.0, 1365.0},
    {1.0, 12.0, 66.0, 220.0, 495.0, 792.0, 924.0, 792.0, 495.0, 220.0, 66.0, 12.0, 1.0, 13.0, 91.0, 455.0},
    {1.0, 13.0, 78.0, 286.0, 715.0, 1287.0, 1716.0, 1716.0, 1287.0, 715.0, 286.0, 78.0, 13.0, 1.0, 14.0, 105.0},
    {1.0, 14.0, 91.0, 364.0, 1001.0, 2002.0, 3003.0, 3432.0, 3003.0, 2002.0, 1001.0, 364.0, 91.0, 14.0, 1.0, 15.0},
    {1.0, 15.0, 105.0, 455.0, 1365.0, 3003.0, 5005.0, 6435.0, 6435.0, 5005.0, 3003.0, 1365.0, 455.0, 105.0, 15.0, 1.0}};

// Turns Bezier coefficients on [0, 1] into power coefficients, lowest degree first. For {1, 2, 4}
// the signs give 1, -2, 4, the sums give 1, -1, 1, and the factors 1, -2, 1 leave 1 + 2t + t^2.
void BSbeztocan(int ndeg, const double *polyb, double *polyc) {
  if (ndeg < 0) return;
  // With alternating signs, the plain additions below build forward differences up to sign; the
  // alternating factor f removes that sign again.
  for (int i = 0; i <= ndeg; ++i) polyc[i] = (i % 2) ? -polyb[i] : polyb[i];
  for (int i = 1; i <= ndeg; ++i)
    for (int j = ndeg; j >= i; --j) polyc[j] = polyc[j - 1] + polyc[j];
  double f = 1.0;
  for (int j = 1; j <= ndeg; ++j) {
    f = -(f * (ndeg + 1 - j) / j);
    polyc[j] *= f;
  }
}

// Converts mdim polynomials, each in its own run of ndeg + 1 values, to power form in s on [-1,
// 1], where t = (s + 1) / 2.
void BSbeztocan1(int mdim, int ndeg, const double *polyb, double *polyc) {
  if (mdim <= 0 || ndeg < 0) return;
  const long block = ndeg + 1L;
  std::memmove(polyc, polyb, sizeof(double) * static_cast<std::size_t>(block * mdim));
  for (int k = 0; k < mdim; ++k) {
    double *c = polyc + k * block;
    for (int i = 1; i <= ndeg; i += 2) c[i] = -c[i];
    for (int i = 1; i <= ndeg; ++i)
      for (int j = ndeg; j >= i; --j) c[j] = c[j - 1] + c[j];
    double f = 1.0;
    for (int j = 1; j <= ndeg; ++j) {
      // The extra 2 in the divisor substitutes t = s / 2 while the binomial factor is applied.
      f = -(f * (ndeg + 1 - j) / (2.0 * j));
      c[j] *= f;
    }
    // Repeated sums replace s by s + 1, which completes the change of interval. For {1, 2, 4} the
    // coefficients 1, 1, 0.25 become 2.25, 1.5, 0.25, which give 1 at s = -1 and 4 at s = 1.
    for (int i = 0; i <= ndeg - 1; ++i)
      for (int j = ndeg - 1; j >= i; --j) c[j] = c[j + 1] + c[j];
  }
}

TRVboolean BScbzpr(BSrc *rc, const TRVshort *degree, BSpoly bcoeffs, BSpoly pcoeffs) {
  RcScope status(rc, "BScbzpr");
  const int n = *degree;
  // BSpoly holds 16 coefficients: degrees above 15 do not fit.
  if (n < 1 || n > 15) return status.fail(BSOUTOFDESN);
  for (int i = 0; i <= n; ++i)
    for (int c = 0; c < 4; ++c) pcoeffs[i][c] = bcoeffs[i][c];
  int count[16] = {0};
  count[n] = 1;
  for (int i = 1; i <= n; ++i) {
    // j runs downward so that pcoeffs[j - 1] and count[j] hold the values each update needs. After
    // pass i, count[i - 1] equals C(n, i - 1); for n = 3 the passes yield 1, 3, 3.
    for (int j = n; j >= i; --j) {
      for (int c = 0; c < 4; ++c) pcoeffs[j][c] -= pcoeffs[j - 1][c];
      count[j - 1] += count[j];
    }
    // Row i - 1 is scaled only now, since this pass still needed its plain difference and later
    // passes do not read it. The last row needs no scaling, as C(n, n) is 1.
    for (int c = 0; c < 4; ++c) pcoeffs[i - 1][c] *= count[i - 1];
  }
  return TRUE;
}

// Repeated midpoint averaging leaves the Bezier coefficients of the right half in polygd, with the
// midpoint value first. {1, 2, 4} becomes {1.5, 3, 4}, then {2.25, 3, 4}. Input and output may be
// the same array.
void BScastdbez(int ndeg, const double *polyb, double *polygd) {
  if (ndeg < 0) return;
  if (polygd != polyb) std::memmove(polygd, polyb, sizeof(double) * (ndeg + 1u));
  for (int i = 1; i <= ndeg; ++i)
    for (int j = 0; j <= ndeg - i; ++j) polygd[j] = (polygd[j + 1] + polygd[j]) * 0.5;
}

void BShorncan(int ndeg, const double *polycan, double u, double *val) {
  if (ndeg < 0) {
    *val = 0.0;
    return;
  }
  double v = polycan[ndeg];
  for (int i = ndeg - 1; i >= 0; --i) v = v * u + polycan[i];
  *val = v;
}

// Evaluates at u and at -u in one pass, since only the odd part changes sign. For {1, 2, 3} and u
// = 2 the parts are 13 and 4, giving 17 and 9.
void BShorncansy(int ndeg, const double *polycan, double u, double *fu, double *fu_sym) {
  if (ndeg < 0) {
    *fu = *fu_sym = 0.0;
    return;
  }
  // A constant has no odd part, and top_odd would be -1 below.
  if (ndeg == 0) {
    *fu = *fu_sym = polycan[0];
    return;
  }
  // Even and odd parts by Horner's rule in u*u.
  const double uu = u * u;
  const int top_even = ndeg % 2 == 0 ? ndeg : ndeg - 1;
  const int top_odd = ndeg % 2 == 1 ? ndeg : ndeg - 1;
  double even = polycan[top_even];
  for (int i = top_even - 2; i >= 0; i -= 2) even = even * uu + polycan[i];
  double odd = polycan[top_odd];
  for (int i = top_odd - 2; i >= 1; i -= 2) odd = odd * uu + polycan[i];
  odd *= u;
  *fu = even + odd;
  *fu_sym = even - odd;
}

void BSnulpol(int ndeg, const double *polyn, double xval, TRVshort *inul) {
  // At zero the value is the constant term itself, so the test is exact. A negative degree reports
  // 0.
  if (xval == 0.0) {
    *inul = (ndeg >= 0 && polyn[0] == 0.0) ? 1 : 0;
    return;
  }
  double scale = ndeg >= 0 ? std::fabs(polyn[0]) : 0.0;
  double power = 1.0;
  for (int i = 0; i <= ndeg; ++i) {
    const double term = power * std::fabs(polyn[i]);
    if (term > scale) scale = term;
    power *= xval;
  }
  double v;
  BShorncan(ndeg, polyn, xval, &v);
  *inul = std::fabs(v) < 1e-14 * scale ? 1 : 0;
}

// Splits a power-basis polynomial on [-1, 1] into two halves, each again on [-1, 1]: the left is
// p((s - 1) / 2) and the right p((s + 1) / 2). For p(x) = x they are -0.5 + 0.5s and 0.5 + 0.5s.
// The two outputs must be separate arrays.
void BShlfcpocan(int ndeg, const double *plycan, double *polylf, double *polyrt) {
  if (ndeg < 0) return;
  polyrt[0] = polylf[0] = plycan[0];
  double scale = 1.0;
  for (int i = 1; i <= ndeg; ++i) {
    scale *= 0.5;
    polyrt[i] = plycan[i] * scale;
    polylf[i] = (i % 2) ? -polyrt[i] : polyrt[i];
  }
  for (int i = 0; i <= ndeg - 1; ++i)
    for (int j = ndeg - 1; j >= i; --j) {
      polylf[j] += polylf[j + 1];
      polyrt[j] += polyrt[j + 1];
    }
  // The left half was built mirrored so that both halves could share the same sums; flipping the
  // odd terms undoes the mirroring.
  for (int i = 1; i <= ndeg; i += 2) polylf[i] = -polylf[i];
}

}  // extern "C"
