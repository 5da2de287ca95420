/* splinekit - tolerance table and library start-up.
 *
 * Routines read the entries they need at entry. A routine that needs another
 * value for one call (a curve's own knot tolerance in slot 8) sets it and
 * restores the previous value on every exit; inside the library that is done
 * with splinekit::ScopedParameter (splinekit/internal/kernel.h).
 */
#ifndef SPLINEKIT_BSPARAMS_H
#define SPLINEKIT_BSPARAMS_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BS_NUM_PARAMETERS 19

/* Slot indices of BSparameters. */
#define BSTOLDIST        1   /* dist_tol, 1e-6 */
#define BSTOLSQDIST      2   /* dist_sqtol, 1e-12 */
#define BSTOLORTHOVEC    3   /* dot_tol, 5e-7 */
#define BSTOLCOLLINVEC   4   /* cross_tol, 5e-7 */
#define BSTOLSQCOLLINVEC 5   /* cross_sqtol, 2.5e-13 */
#define BSTOLPARAM       6   /* par_tol, 1e-9 */
#define BSTOLKNOT        8   /* knot_tol, 1e-6 */
#define BSTOLOFFSET      9   /* offset_tol, 0.001 */
#define BSTOLCHRDHT     10   /* chrdht_tol, 0.001 */
#define BSTOLBASIS      12   /* basis_tol, 1e-6 */
#define BSTOLARCLEN     15   /* arclen_tol, 0.001 */
#define BSTOLCLOSETOZERO 16  /* zero_tol, 1e-14 */
#define BSTOLOVERLAP    18   /* overlap_tol, 1e-6 */

extern double BSparameters[BS_NUM_PARAMETERS];
extern int32_t BSiparameters[3];

/* Sets one entry (name 0..18). Codes: BSBADTOLINDEX and FALSE for any other
 * name. Does not log. */
TRVboolean BSchangepar(BSrc *rc, int name, double value);
/* Sets the basis tolerance and every entry derived from it. Codes: none
 * (always BSSUCCESS). */
void BSchgdeppar(double newtol, BSrc *rc);
/* Console dialogue on standard input/output that changes tolerances. */
void BSchangetol(void);

void BSinit(void);
void BSinit20(void);   /* sets BSdbglev to 0 */
void BSglobals(void);
void BScnptab(void);
void BSlgdcantab(void);
void BSrootdatas(void);

#ifdef __cplusplus
}
#endif

#endif
