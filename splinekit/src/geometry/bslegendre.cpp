// Polynomials in the Legendre basis on [-1, 1]: conversion from the power
// basis, halving, division by (x - a), value at 0, truncation and the
// vanishing test, with the three exported conversion tables.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" {
double BScan_to_lgd[4160];
double BSlgd_to_can[1056];
double BShlf_cut_lgd[8320];
}

namespace {

constexpr int kTableRows = 64;  // rows of the 2080-entry triangles
constexpr int kTableSize = 2080;

// Start of row i of a triangle whose row 0 holds `width` entries.
constexpr int row_start(int i, int width) { return i * width - i * (i - 1) / 2; }
// Entry (i, j), j >= i, of a 64-row triangle.
constexpr int tri(int i, int j) { return row_start(i, kTableRows) + (j - i); }

// Fills the tables from the three-term recurrence of the Legendre polynomials,
// in long double, when the library is loaded. Every coefficient sequence below
// has terms of one sign or stays bounded, so no accuracy is lost on the way.
struct TableFiller {
  TableFiller() {
    fill_can_to_lgd();
    fill_lgd_to_can();
    fill_half_cut();
  }

  // a[n][k]: coefficient of P_k in x^n, from x P_k = ((k+1) P_k+1 + k P_k-1) / (2k+1).
  static void fill_can_to_lgd() {
    static long double a[128][129];
    for (auto &row : a)
      for (long double &x : row) x = 0.0L;
    a[0][0] = 1.0L;
    for (int n = 0; n < 127; ++n)
      for (int m = 0; m <= n + 1; ++m) {
        long double v = 0.0L;
        if (m > 0) v += a[n][m - 1] * m / (2.0L * m - 1.0L);
        if (m + 1 <= n) v += a[n][m + 1] * (m + 1) / (2.0L * m + 3.0L);
        a[n + 1][m] = v;
      }
    for (int i = 0; i < kTableRows; ++i)
      for (int j = i; j < kTableRows; ++j) {
        BScan_to_lgd[tri(i, j)] = static_cast<double>(a[2 * j][2 * i]);
        BScan_to_lgd[kTableSize + tri(i, j)] = static_cast<double>(a[2 * j + 1][2 * i + 1]);
      }
  }

  // c[n][m]: coefficient of x^m in P_n, from n P_n = (2n-1) x P_n-1 - (n-1) P_n-2.
  static void fill_lgd_to_can() {
    static long double c[64][64];
    for (auto &row : c)
      for (long double &x : row) x = 0.0L;
    c[0][0] = 1.0L;
    c[1][1] = 1.0L;
    for (int n = 2; n < 64; ++n)
      for (int m = 0; m <= n; ++m) {
        long double v = 0.0L;
        if (m > 0) v += (2.0L * n - 1.0L) * c[n - 1][m - 1];
        v -= (n - 1.0L) * c[n - 2][m];
        c[n][m] = v / n;
      }
    for (int i = 0; i < 32; ++i)
      for (int j = i; j < 32; ++j) {
        const int at = row_start(i, 32) + (j - i);
        BSlgd_to_can[at] = static_cast<double>(c[2 * j][2 * i]);
        BSlgd_to_can[528 + at] = static_cast<double>(c[2 * j + 1][2 * i + 1]);
      }
  }

  // h[j][i]: coefficient of P_i(s) in H_j(s) = P_j((s + 1) / 2).
  static void fill_half_cut() {
    static long double h[129][130];
    for (auto &row : h)
      for (long double &x : row) x = 0.0L;
    h[0][0] = 1.0L;
    h[1][0] = 0.5L;
    h[1][1] = 0.5L;
    long double xv[130];
    for (int j = 2; j <= 128; ++j) {
      // xv = ((s + 1) / 2) H_j-1 in the Legendre basis.
      for (int m = 0; m <= j; ++m) {
        long double s = 0.0L;
        if (m > 0) s += h[j - 1][m - 1] * m / (2.0L * m - 1.0L);
        if (m + 1 <= j - 1) s += h[j - 1][m + 1] * (m + 1) / (2.0L * m + 3.0L);
        xv[m] = (s + h[j - 1][m]) / 2.0L;
      }
      for (int m = 0; m <= j; ++m)
        h[j][m] = ((2.0L * j - 1.0L) * xv[m] - (j - 1.0L) * h[j - 2][m]) / j;
    }
    for (int i = 0; i < kTableRows; ++i)
      for (int j = i; j < kTableRows; ++j) {
        const int at = tri(i, j);
        BShlf_cut_lgd[at] = static_cast<double>(h[2 * (j + 1)][2 * (i + 1)]);
        BShlf_cut_lgd[kTableSize + at] = static_cast<double>(h[2 * j + 1][2 * i + 1]);
        BShlf_cut_lgd[2 * kTableSize + at] = static_cast<double>(h[2 * j + 2][2 * i + 1]);
        BShlf_cut_lgd[3 * kTableSize + at] = static_cast<double>(h[2 * j + 1][2 * i]);
      }
  }
};
const TableFiller table_filler;

bool degree_in_tables(int ndeg) { return ndeg >= 0 && ndeg <= BS_LGD_MAX_DEGREE; }

// Natural order <-> parity order (even indices first, then odd ones).
void to_parity(int ndeg, const double *natural, double *parity) {
  const int h = ndeg / 2;
  for (int m = 0; m <= ndeg; ++m) parity[m % 2 == 0 ? m / 2 : h + 1 + (m - 1) / 2] = natural[m];
}
void from_parity(int ndeg, const double *parity, double *natural) {
  const int h = ndeg / 2;
  for (int m = 0; m <= ndeg; ++m) natural[m] = parity[m % 2 == 0 ? m / 2 : h + 1 + (m - 1) / 2];
}

}  // namespace

extern "C" {

void BScantlgdp(int ndeg, const double *polyn, double *polylgd) {
  if (!degree_in_tables(ndeg)) return;
  if (ndeg == 0) {
    polylgd[0] = polyn[0];
    return;
  }
  const int h = ndeg / 2, k = (ndeg - 1) / 2;
  const double *even = polyn, *odd = polyn + h + 1;
  for (int i = 0; i <= h; ++i) {
    double s = 0.0;
    for (int j = i; j <= h; ++j) s += BScan_to_lgd[tri(i, j)] * even[j];
    polylgd[i] = s;
  }
  for (int i = 0; i <= k; ++i) {
    double s = 0.0;
    for (int j = i; j <= k; ++j) s += BScan_to_lgd[kTableSize + tri(i, j)] * odd[j];
    polylgd[h + 1 + i] = s;
  }
}

void BScantlgd(int ndeg, const double *polyn, double *polylgd, BSrc *rc) {
  RcScope status(rc, "BScantlgd");
  if (!degree_in_tables(ndeg)) {
    status.fail(BSINARG);
    return;
  }
  ScratchArray<double, 1000> work(4 * (ndeg / 2) + 4);
  if (!work.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  double *in = work.data(), *out = work.data() + ndeg + 1;
  to_parity(ndeg, polyn, in);
  BScantlgdp(ndeg, in, out);
  from_parity(ndeg, out, polylgd);
}

void BScastblgd(int ndeg, const double *polylgd, double *castlp, double *castlm) {
  if (!degree_in_tables(ndeg)) return;
  if (ndeg == 0) {
    castlp[0] = polylgd[0];
    castlm[0] = 0.0;
    return;
  }
  const int h = ndeg / 2, k = (ndeg - 1) / 2;
  const double *E = polylgd, *O = polylgd + h + 1;
  const double *t0 = BShlf_cut_lgd, *t1 = t0 + kTableSize, *t2 = t1 + kTableSize,
               *t3 = t2 + kTableSize;
  // P: even part (table 0 has rows 1 .. 64, stored from row 0).
  castlp[0] = E[0];
  for (int i = 1; i <= h; ++i) {
    double s = 0.0;
    for (int j = i; j <= h; ++j) s += t0[tri(i - 1, j - 1)] * E[j];
    castlp[i] = s;
  }
  for (int i = 0; i <= k; ++i) {
    double s = 0.0;
    for (int j = i; j <= k; ++j) s += t1[tri(i, j)] * O[j];
    castlp[h + 1 + i] = s;
  }
  // M: even part from the odd coefficients, odd part from the even ones.
  for (int i = 0; i <= k; ++i) {
    double s = 0.0;
    for (int j = i; j <= k; ++j) s += t3[tri(i, j)] * O[j];
    castlm[i] = s;
  }
  if (ndeg % 2 == 0) castlm[k + 1] = 0.0;
  for (int i = 0; i <= h - 1; ++i) {
    double s = 0.0;
    for (int j = i; j <= h - 1; ++j) s += t2[tri(i, j)] * E[j + 1];
    castlm[h + 1 + i] = s;
  }
  if (ndeg % 2 == 1) castlm[h + 1 + h] = 0.0;
}

void BShlfcpolgd(int ndeg, const double *polylgd, double *poleft, double *polrig, BSrc *rc) {
  RcScope status(rc, "BShlfcpolgd");
  if (!degree_in_tables(ndeg)) {
    status.fail(BSINARG);
    return;
  }
  ScratchArray<double, 1000> work(2 * (3 * (ndeg / 2) + 3));
  if (!work.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const int n = ndeg + 1;
  double *par = work.data(), *p = par + n, *m = p + n;
  to_parity(ndeg, polylgd, par);
  BScastblgd(ndeg, par, p, m);
  for (int i = 0; i < n; ++i) {
    const double plus = p[i] + m[i], minus = p[i] - m[i];
    par[i] = minus;
    m[i] = plus;
  }
  from_parity(ndeg, par, poleft);
  from_parity(ndeg, m, polrig);
}

void BSlgddivx0(int ndeg, const double *polylgd, double *polydiv) {
  if (ndeg < 1) return;
  double q = polylgd[ndeg];
  for (int i = 0; i < ndeg; ++i) polydiv[i] = polylgd[i];
  for (int i = ndeg; i >= 2; --i) {
    const double t = (2.0 * i - 1.0) * q / i;
    polydiv[i - 2] -= (i - 1.0) * q / i;
    q = polydiv[i - 1];
    polydiv[i - 1] = t;
  }
  polydiv[0] = q;
}

void BSlgddivxa(int ndeg, const double *polylgd, double a, double *polydiv) {
  if (ndeg < 1) return;
  double q = polylgd[ndeg];
  for (int i = 0; i < ndeg; ++i) polydiv[i] = polylgd[i];
  for (int i = ndeg; i >= 2; --i) {
    polydiv[i - 1] += (2.0 * i - 1.0) * q * a / i;
    const double t = (2.0 * i - 1.0) * q / i;
    polydiv[i - 2] -= (i - 1.0) * q / i;
    q = polydiv[i - 1];
    polydiv[i - 1] = t;
  }
  polydiv[0] = q;
}

void BSzerlgd1(int ndeg, const double *polylgd, double *val) {
  double s = 0.0;
  double p0 = 1.0;  // P_i(0), continued by its recurrence past the table
  for (int i = 0; i <= ndeg; i += 2) {
    if (i / 2 < 32) p0 = BSlgd_to_can[i / 2];
    else p0 = -p0 * (i - 1.0) / i;
    s += polylgd[i] * p0;
  }
  *val = s;
}

void BStrunclgd(int ndeg, const double *polylgd, double tol, int *ndegtrc) {
  if (ndeg < 0) {
    *ndegtrc = -1;
    return;
  }
  double s = 0.0;
  int k = ndeg + 1;
  while (s < tol && k > 0) {
    --k;
    s += std::fabs(polylgd[k]);
  }
  if (k == 0 && s < tol) *ndegtrc = -1;
  else *ndegtrc = k > ndeg ? ndeg : k;  // tol <= 0 drops nothing
}

void BSboxlgd1(int ndeg, const double *polylgd, double tol, TRVboolean *intsec) {
  if (ndeg < 0) {
    *intsec = TRUE;
    return;
  }
  double s = 0.0;
  for (int i = 1; i <= ndeg; ++i) s += std::fabs(polylgd[i]);
  *intsec = std::fabs(polylgd[0]) <= s + tol ? TRUE : FALSE;
}

}  // extern "C"
