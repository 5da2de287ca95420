/* splinekit - Bezier and power-basis polynomials. A polynomial of degree ndeg
 * is ndeg + 1 doubles, ascending powers (power basis) or Bernstein index. */
#ifndef SPLINEKIT_BSPOLY_H
#define SPLINEKIT_BSPOLY_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* BScnp[i][j] = C(max(i, j), min(i, j)). */
extern double BScnp[16][16];

/* Bezier on [0, 1] to power basis in t on [0, 1]. */
void BSbeztocan(int ndeg, const double *polyb, double *polyc);
/* Bezier on [0, 1] to power basis in s = 2t - 1, for mdim coordinate blocks. */
void BSbeztocan1(int mdim, int ndeg, const double *polyb, double *polyc);
/* Bezier to power basis on [0, 1] for four coordinates, degree 1..15.
 * Codes: BSOUTOFDESN (FALSE) for any other degree. The other routines here
 * take no rc and never fail. */
TRVboolean BScbzpr(BSrc *rc, const TRVshort *degree, BSpoly bcoeffs, BSpoly pcoeffs);
/* Bezier coefficients of the right half [1/2, 1], reparametrised to [0, 1]. */
void BScastdbez(int ndeg, const double *polyb, double *polygd);
void BShorncan(int ndeg, const double *polycan, double u, double *val);
void BShorncansy(int ndeg, const double *polycan, double u, double *fu, double *fu_sym);
void BSnulpol(int ndeg, const double *polyn, double xval, TRVshort *inul);
/* Power basis on [-1, 1] split into its halves, each again on [-1, 1]. */
void BShlfcpocan(int ndeg, const double *plycan, double *polylf, double *polyrt);

#ifdef __cplusplus
}
#endif

#endif
