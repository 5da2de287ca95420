/* splinekit - knot vectors and parameters.
 * knot_tol = BSparameters[BSTOLKNOT]. A curve of order k with n poles has
 * n + k knots and the parameter range [knots[k-1], knots[n]].
 * Return codes (bserror.h): only BSnorkts fails; every other routine here
 * sets rc to BSSUCCESS (it may be null for them). */
#ifndef SPLINEKIT_BSKNOTS_H
#define SPLINEKIT_BSKNOTS_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Distinct knots and multiplicities; *n is the LAST POLE INDEX (num_poles - 1). */
TRVboolean BSgetmult(BSrc *rc, const TRVshort *ord, const int *n, const double *knots,
                     int *num, double *d_knots, int *m_knots);
/* Interior knots of multiplicity exactly order - 1 (neighbours within *tol). */
TRVboolean BSfindmkts(BSrc *rc, const TRVshort *order, const TRVlong *num_pol,
                      const double *knots, const double *tol, int *num, double *tmul,
                      int *index);
/* Maps knots so that knots[k-1] = 0 and knots[n] = 1.
 * Codes: BSINARG for an empty range (the knots are left as they are). */
TRVboolean BSnorkts(BSrc *rc, const TRVshort *k, const TRVlong *n, double *knots);
/* Indices of the non-degenerate spans (room for num_poles - order + 1). */
void BScvndegspn(const TRVbsp_curve *curve, int *num_ndeg, int *spn_ind, BSrc *rc);
/* Clamps *par into [knots[order-1], knots[np]]. */
void BSadjpar(const double *knots, TRVshort order, TRVlong np, double *par, BSrc *rc);
/* Wraps periodic variables into [min, max]. */
TRVboolean BSadjust(BSrc *rc, int n, const double *min, const double *max,
                    const TRVshort *periodic, const double *x_pt, double *z_pt);

#ifdef __cplusplus
}
#endif

#endif
