/* splinekit - curves reshaped locally: the tangent poles of a curve moved
 * with the control polygon dragged along, and polygons blended towards a
 * moved point by a linear chord-length law.
 *
 * Polygons are num points of three doubles; a NULL mod_pts works in place.
 * Every routine sets *rc to BSSUCCESS on entry and logs a non-zero final code
 * under its own name.
 */
#ifndef SPLINEKIT_BS_MODIFY_H
#define SPLINEKIT_BS_MODIFY_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The second pole (modsttnpol) and/or the next-to-last pole (modendtnpol)
 * moved to newsttnpol / newendtnpol, the poles between blended along; the
 * end poles, weights, knots and header stay. Codes: BSNOSOLUTION for any
 * failure (fewer than 4 poles, a polygon of no length, scratch memory), the
 * curve then unchanged. */
void BSmodcvtnpl(TRVbsp_curve *cv, TRVshort modsttnpol, const double *newsttnpol,
                 TRVshort modendtnpol, const double *newendtnpol, BSrc *rc);
/* Point index moved to new_pt, both runs blended. Codes: BSINARG for fewer
 * than 2 points or an index outside the polygon; BSNOMEMORY; passes on
 * BSmodnplpts. */
void BSmodshppts(int num, const double *pts, int index, const double *new_pt, double *mod_pts,
                 BSrc *rc);
/* One run: start_or_end 0 moves the last point (the first stays), nonzero
 * the first (the last stays). Codes: BSINARG for fewer than 2 points;
 * BSDEGENERATE for a polygon of no length (nothing written); BSNOMEMORY. */
void BSmodnplpts(int num, const double *pts, TRVshort start_or_end, const double *new_pt,
                 double *mod_pts, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
