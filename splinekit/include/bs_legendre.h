/* splinekit - polynomials in the Legendre basis on [-1, 1] and the robust
 * root isolation of Legendre and Bezier polynomials.
 *
 * A Legendre polynomial of degree n is c[0..n] meaning sum c[i] P_i(x). Parity
 * order lists the even-index coefficients first, then the odd ones; power-basis
 * arrays in parity order likewise (x^0, x^2, ..., then x^1, x^3, ...).
 */
#ifndef SPLINEKIT_BS_LEGENDRE_H
#define SPLINEKIT_BS_LEGENDRE_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Highest degree the conversion tables cover, and the highest whose value at 0
 * the tables give. */
#define BS_LGD_MAX_DEGREE 127
#define BS_LGD_MAX_DEGREE_AT0 63

/* Triangular tables, row i holding the entries j = i .. 63 and starting at
 * i*64 - i*(i-1)/2 (2080 entries per table).
 * BScan_to_lgd: even part (P_2i in x^2j), then odd part (P_2i+1 in x^2j+1).
 * BSlgd_to_can: 528 entries per part (rows of 32 - i): x^2i in P_2j, then
 *   x^2i+1 in P_2j+1.
 * BShlf_cut_lgd: with H_j(s) = P_j((s + 1)/2): table 0 P_2i in H_2j (rows
 *   i = 1..64, j = i..64), table 1 P_2i+1 in H_2j+1, table 2 P_2i+1 in H_2j+2,
 *   table 3 P_2i in H_2j+1 (rows i = 0..63, j = i..63). Filled at load. */
extern double BScan_to_lgd[4160];
extern double BSlgd_to_can[1056];
extern double BShlf_cut_lgd[8320];

/* Power basis on [-1, 1] to Legendre; degree 0..127, else rc BSINARG. */
void BScantlgd(int ndeg, const double *polyn, double *polylgd, BSrc *rc);
/* The same in parity order (nothing written outside 0..127). */
void BScantlgdp(int ndeg, const double *polyn, double *polylgd);
/* The two parts whose sum and difference are the right and left halves. */
void BScastblgd(int ndeg, const double *polylgd, double *castlp, double *castlm);
/* Halves [-1, 0] and [0, 1], each mapped to [-1, 1]; degree 0..127, else rc BSINARG. */
void BShlfcpolgd(int ndeg, const double *polylgd, double *poleft, double *polrig, BSrc *rc);
/* (p - p(0)) / x and (p - p(a)) / (x - a), degree ndeg - 1. */
void BSlgddivx0(int ndeg, const double *polylgd, double *polydiv);
void BSlgddivxa(int ndeg, const double *polylgd, double a, double *polydiv);
/* p(0). */
void BSzerlgd1(int ndeg, const double *polylgd, double *val);
/* Highest degree kept when the dropped coefficients sum below tol; -1 when
 * every coefficient is negligible. */
void BStrunclgd(int ndeg, const double *polylgd, double tol, int *ndegtrc);
/* intsec 1 when the polynomial may vanish on [-1, 1]. */
void BSboxlgd1(int ndeg, const double *polylgd, double tol, TRVboolean *intsec);

/* One sub-interval of the root search. */
typedef struct BSpolylgd {
  int deg;
  double *coeff;
  double intval[2];
} BSpolylgd;

/* Every real root in [-1, 1], ascending; num_sol -1 when the polynomial is zero
 * within tol. Degree 0..63 and tol > 0, else rc BSINARG. */
void BSfndrtlgd1(int ndeg, const double *polylgd, double tol, int *num_sol, double *sol,
                 BSrc *rc);
/* Roots in [-1, 1] of c0 + c1 P1 + c2 P2 (a linear case when c2 is 0). */
void BSrtlgd2(const double *polylgd, double tol, int *num_sol, double *sol);
/* Every real root in [a, b] of a Bezier polynomial on [a, b], ascending. */
void BSbzur1pls(int ndeg, const double *polyb, const double *intval, double tol, int *num_sol,
                double *sol, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
