/* splinekit - curves reshaped locally: the tangent poles of a curve moved
 * with the control polygon dragged along, polygons blended towards a moved
 * point by a linear chord-length law, and the values of distance laws.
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

/* ---- distance laws ------------------------------------------------------------------- */

/* fvals[i] = the law's value at position pars[i] (each within [0, 1]).
 * linear nonzero: the straight blend fval0 + (fval1 - fval0) pars[i] (curve
 * unused). Otherwise curve is a law curve in the xy-plane read as y(x): the
 * position runs over the x range of its end points from the smaller to the
 * larger x, and its y is rescaled so that the curve's y at fpar0 gives fval0
 * and at fpar1 gives fval1. Positions within zero_tol of 0 or 1 take the end
 * point's y. Scratch beyond 100 poles comes from BSdbgsalloc. Codes:
 * BSNULL; BSBADLAW for a position outside [0, 1], fpar0 and fpar1 closer
 * than dist_tol, reference points of equal y, or end points of equal x (to
 * dist_tol); BSINARG for an unusable curve, non-finite values, or a
 * vertical line meeting the curve not exactly once; BSNOSTKMEMORY; passes
 * on BScveval and BSpl_cv_int. On failure fvals may be partly written. */
void BSlawcvvals(const TRVbsp_curve *curve, double fval0, double fval1, double fpar0,
                 double fpar1, int num_pars, const double *pars, TRVshort linear, double *fvals,
                 BSrc *rc);

/* ---- tangent poles ---------------------------------------------------------------------- */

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
