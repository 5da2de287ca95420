/* splinekit - knot-level operations on curves and surfaces: knots inserted in
 * place and refined in one step, interior knots raised to order - 1, ends
 * clamped, end weights normalised, curves reversed and reparametrised, moved
 * between coordinate frames, projected and rotated into a plane, and the plane
 * normal of a curve.
 *
 * Every routine sets *rc to 0 on entry and logs a non-zero final code under
 * its own name with BSdbgrc. Codes: -2 argument outside what the routine
 * accepts, -6 zero vector, -7 not planar, -11 no span, -13 heap allocation
 * failed, 2 order beyond the work arrays (16), 13 projection direction in
 * the plane, 33 scratch memory unavailable.
 */
#ifndef SPLINEKIT_BS_KNOTOPS_H
#define SPLINEKIT_BS_KNOTOPS_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- knot insertion in place ---------------------------------------------------- */

/* Inserts *u until it has multiplicity *mul (at most order - 1); knots within
 * knot_tol (BSparameters[8]) count as copies. *enough_memory 0 replaces the
 * arrays by larger heap-path (BSdbgalloc) ones. A refusal changes nothing. */
TRVboolean BSadd_ktr(BSrc *rc, TRVbsp_curve *curve, const double *u, const int *mul,
                     const TRVshort *enough_memory);
TRVboolean BSadd_kt(BSrc *rc, TRVbsp_curve *curve, const double *u, const int *mul);
/* Adds *mul further copies (u strictly inside the range). */
TRVboolean BSadd_kt2r(BSrc *rc, TRVbsp_curve *curve, const double *u, const int *mul,
                      TRVshort enough_memory);
/* Surface forms, under the surface's own knot tolerance (BSsfkttol2). */
TRVboolean BSadd_uktr(BSrc *rc, TRVbsp_surface *surf, const double *u, const int *mul,
                      const TRVshort *enough_memory);
TRVboolean BSadd_vktr(BSrc *rc, TRVbsp_surface *surf, const double *v, const int *mul,
                      const TRVshort *enough_memory);

/* ---- refinement ---------------------------------------------------------------- */

/* The curve on the refined knot vector knots (num_poles + order values, a
 * refinement of the curve's knots); ocurve's arrays are the caller's. Orders
 * above 16: rc BSOUTOFDESN, nothing written. */
void BSadd_kts(const TRVbsp_curve *curve, TRVlong num_poles, const double *knots,
               TRVbsp_curve *ocurve, BSrc *rc);
/* Every interior knot raised to multiplicity order - 1 (runs within the
 * curve's own knot tolerance merged to their first value). */
void BScvincktm(const TRVbsp_curve *curve, TRVbsp_curve *icurve, BSrc *rc);
/* Refined knot vector and node values around par for local modification;
 * vals and newkts hold 4 (num_knots - order) + 8 entries. Knots whose spans
 * cannot be measured in doubles (not finite, differences or midpoints that
 * overflow, a range of no length) or that would need more entries: rc
 * BSINVKNOTS, nothing written. */
void BSinsparkts(TRVshort order, int num_knots, const double *knots, double par, TRVshort endc,
                 int *numvals, double *vals, int *num_newkts, double *newkts, int *index,
                 BSrc *rc);
/* ins[i] equally spaced values added inside each interval of pars. */
void BSinspararr(int num, const double *pars, const int *ins, int *new_num, double *new_pars,
                 BSrc *rc);

/* ---- clamped ends ------------------------------------------------------------------ */

/* The curve's end knots raised to multiplicity order in place; its geometry
 * on the range is unchanged. Where an end knot of the range already has
 * multiplicity order - 1 or more (a corner at a periodic curve's seam), the
 * poles beyond it are dropped and num_poles falls: callers read the count
 * back. */
TRVboolean BScnvtomkt(BSrc *rc, TRVbsp_curve *curve);
void BScnvtmekt(TRVshort side, TRVbsp_curve *curve, BSrc *rc);
TRVboolean BSscnvtomkt(BSrc *rc, TRVbsp_surface *surf);
void BSscnvtmekt(TRVshort u_lft, TRVshort u_rt, TRVshort v_lft, TRVshort v_rt,
                 TRVbsp_surface *surf, BSrc *rc);

/* ---- weights of rational curves ---------------------------------------------------- */

TRVboolean BSwght_p(BSrc *rc, const double *inpoles, const double *weights,
                    const TRVlong *num_poles, double *outpoles);
TRVboolean BSunwght_p(BSrc *rc, const double *inpoles, const double *weights,
                      const TRVlong *num_poles, double *outpoles);
/* Bezier segment: end weights to 1 (curve1 null or curve: in place). */
void BSchgewts(TRVbsp_curve *curve, TRVbsp_curve *curve1, BSrc *rc);
void BSchgewtlr(TRVbsp_curve *curve, TRVbsp_curve *curve1, int side, BSrc *rc);
/* Whole curves; curve1's arrays come from the heap path (they may grow). */
void BSchgcvewts(TRVbsp_curve *curve, TRVbsp_curve *curve1, BSrc *rc);
void BSchgcvewlr(TRVbsp_curve *curve, TRVbsp_curve *curve1, int side, BSrc *rc);

/* ---- reversal and reparametrisation --------------------------------------------------- */

TRVboolean BSrev_cv(BSrc *rc, TRVbsp_curve *curve);
void BSreparmcv(const TRVbsp_curve *in_curve, double ts, double te, TRVbsp_curve *out_curve,
                BSrc *rc);
/* Equal first and last values: rc BSINARG, values unchanged. */
void BSscale_par(TRVlong numpars, double *pars, double start, double endp, BSrc *rc);

/* ---- coordinate changes ------------------------------------------------------------------- */

/* Old to new: scale * mat * (old - tvec); new to old: mat^T * new / scale + tvec. */
TRVboolean BSptoldtnw(BSrc *rc, const double *tvec, const double mat[3][3], const double *scale,
                      const double *point, double *new_point);
TRVboolean BSptnwtold(BSrc *rc, const double *tvec, const double mat[3][3], const double *scale,
                      const double *new_point, double *point);
void BSptsoldtnw(const double *tvec, const double mat[3][3], double scale, TRVlong numpts,
                 TRVshort rational, const double *pts, const double *wts, double *new_pts,
                 BSrc *rc);
void BSptsnwtold(const double *tvec, const double mat[3][3], double scale, TRVlong num_pts,
                 TRVshort rational, const double *new_points, const double *new_weights,
                 double *points, BSrc *rc);
TRVboolean BScvoton(BSrc *rc, const double *tvec, const double mat[3][3], const double *scale,
                    const TRVbsp_curve *old_cv, TRVbsp_curve *new_cv);
TRVboolean BScvntoo(BSrc *rc, const double *tvec, const double mat[3][3], const double *scale,
                    const TRVbsp_curve *new_cv, TRVbsp_curve *old_cv);
/* Projection along v onto the plane through p with normal n; n is normalised
 * in place. */
TRVboolean BSprj_cv_pl(BSrc *rc, const TRVbsp_curve *curve, const double *p, double *n,
                       const double *v, TRVbsp_curve *proj_curve);
void BSrot_cv_pl(const TRVbsp_curve *in_cv, const double *pl_pt, const double *pl_vec,
                 const double *ax_pt, const double *ax_vec, TRVbsp_curve *rcv1,
                 TRVbsp_curve *rcv2, BSrc *rc);
void BSptcvgen(const double *point, TRVshort order, TRVshort rational, TRVbsp_curve *curve,
               BSrc *rc);

/* ---- plane normal of a curve ----------------------------------------------------------------- */

TRVboolean BScvnormal(BSrc *rc, const TRVbsp_curve *curve, double *normal);
void BSortcvnorm(const TRVbsp_curve *cv, double *onorm, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
