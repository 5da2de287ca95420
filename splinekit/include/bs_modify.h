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

/* ---- a curve reshaped by moving one of its points --------------------------------------- */

/* *out_cv = a new curve (BSalloccv; free with BSfreecv) of in_cv's order
 * through new_pt at u_pt, with in_cv's end points and, when keep_left_tan /
 * keep_right_tan, its end tangent directions (those of its control polygon's
 * end legs): in_cv is sampled at nodes gathered about u_pt (BSinsparkts),
 * the nodes are moved by BSmodptslaw and a curve is fitted through them
 * (BSfitratcv); double knots at which in_cv is smooth are relaxed for the
 * fit and put back (knot tolerance slot 8 set meanwhile, then restored). On
 * failure *out_cv is NULL. Codes: BSNULL; BSINARG for an unusable or closed
 * curve, u_pt outside the range, a line segment with a tangent to keep, an
 * order-2 curve with a kept tangent and the moved node next to an end, or
 * too few nodes for a fit; BSNOMEMORY; passes on the callees. */
void BSmodshpcvg(const TRVbsp_curve *in_cv, double u_pt, const double *new_pt,
                 TRVshort keep_left_tan, TRVshort keep_right_tan, TRVbsp_curve **out_cv,
                 BSrc *rc);
/* Point index of the polygon moved to new_pt, the runs 0..index and
 * index..num - 1 blended by BSmodnpptsl (klftt, krhtt and linear passed on);
 * a NULL mod_pts works in place; nothing is written on failure. Codes:
 * BSNULL; BSINARG for fewer than 2 points, an index outside the polygon or
 * a non-finite point; BSNOSTKMEMORY; passes on BSmodnpptsl. */
void BSmodptslaw(int num, const double *pts, int index, const double *new_pt, TRVshort klftt,
                 TRVshort krhtt, TRVshort linear, double *mod_pts, BSrc *rc);
/* One run blended by a law: start 0 moves the last point (the first stays),
 * nonzero the first (the last stays); each inner point moves by the law's
 * value at its chord-length position. The law is a cubic function curve
 * level at the moved point and, at the fixed end, level when that end's
 * tangent is held (klftt for start 0, krhtt otherwise) and vertical when
 * not; linear nonzero with no tangent held takes the straight blend. A NULL
 * mod_pts works in place. Codes: BSNULL; BSINARG for fewer than 2 points or
 * a non-finite point; BSDEGENERATE for a polygon of no length (nothing
 * written); BSNOSTKMEMORY;
 * passes on BSlawcvvals. */
void BSmodnpptsl(int num, const double *pts, TRVshort start, const double *new_pt,
                 TRVshort klftt, TRVshort krhtt, TRVshort linear, double *mod_pts, BSrc *rc);

/* ---- tangent poles ---------------------------------------------------------------------- */

/* The second pole (modsttnpol) and/or the next-to-last pole (modendtnpol)
 * moved to newsttnpol / newendtnpol, the poles between blended along; the
 * end poles, weights, knots and header stay. Codes: BSNOSOLUTION for any
 * failure (fewer than 4 poles, a polygon of no length) but memory
 * (BSNOMEMORY, BSNOSTKMEMORY), the curve then unchanged. */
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
