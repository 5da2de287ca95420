/* splinekit - curves cut, split, broken into spans, joined, merged, raised in
 * degree and made compatible; closed curves and their restart at any
 * parameter; Bezier and power-basis pieces of curves; real zeros of
 * polynomials and of scalar spline functions.
 *
 * Every routine sets *rc to BSSUCCESS on entry and logs a non-zero final code
 * under its own name with BSdbgrc; a code received from a callee is passed on.
 * Codes common to the routines here: BSINARG for an argument outside what the
 * routine accepts, BSNOSOLUTION for a parameter outside the range or ends that
 * do not meet, BSDEGENERATE for a physically closed input to BScomb2cvs,
 * BSNOMEMORY for a failed heap-path allocation, BSNOSTKMEMORY for missing
 * scratch memory, BSOUTOFDESN for an order above 16 where fixed arrays of 16
 * entries are used. Results of joining, merging, parts and restarts are
 * reparametrised to [0, 1].
 */
#ifndef SPLINEKIT_BS_CURVES_H
#define SPLINEKIT_BS_CURVES_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- active part, splitting, spans and breaks -------------------------------------- */

/* The piece of curve between *s0 and *s1 (either order) on clamped knots in
 * act_cur (caller arrays for num_poles poles and num_poles + order knots).
 * Codes: BSINARG when the parameters are closer than the knot tolerance;
 * BSNOSOLUTION when one lies outside the range by more than it; BSNOSTKMEMORY;
 * passes on the insertion, clamping and planarity tests. */
TRVboolean BSactivsplt(BSrc *rc, TRVbsp_curve *curve, const double *s0, const double *s1,
                       TRVbsp_curve *act_cur, const TRVboolean *tst_plan);
/* Left and right pieces at *x. A null output array is allocated on the heap
 * path in the exact size and belongs to the caller afterwards, also after a
 * failure. Codes: BSINARG for a knot of multiplicity order or more at the
 * split; BSOUTOFDESN for an order above 16; BSNOMEMORY; passes on BScv_copy,
 * BScvsetclsd and BStst_plan. */
TRVboolean BScvsplit(BSrc *rc, TRVbsp_curve *curve, const double *x, TRVbsp_curve *l_curve,
                     TRVbsp_curve *r_curve, const TRVboolean *planar);
/* Span *j (left knot index, order - 1 .. num_poles - 1) as a one-span curve.
 * Codes: BSINARG for a span index outside the curve; passes on the closure and
 * planarity tests. */
TRVboolean BSextrcvspn(BSrc *rc, const int *j, const TRVbsp_curve *bspline, TRVbsp_curve *curve,
                       const TRVboolean *planar, const TRVboolean *closed);
/* The curve broken at its interior knots of multiplicity order - 1 into *n
 * heap-path records in the heap-path array *curve (the caller frees each with
 * BSfreecv and the array with BSdbgfree). After a failure *n counts the pieces
 * made and the other entries are null; *curve is null when the array itself
 * could not be had. Codes: BSNOMEMORY; BSNOSTKMEMORY; passes on BScvkttol2,
 * BSfindmkts, BSalloccv, BScv_copy, BSactivsplt and BScvtstclsd. */
TRVboolean BSbreakcv(BSrc *rc, TRVbsp_curve *a_curve, int *n, TRVbsp_curve ***curve,
                     const TRVboolean *planar);

/* ---- closed curves ---------------------------------------------------------------------- */

/* phy_closed from the squared distance of the end points (dist_sqtol).
 * Codes: pass on BScveval. */
void BScvtstclsd(TRVbsp_curve *curve, BSrc *rc);
/* A flagged curve clamped and its end poles replaced by their mean point.
 * Codes: pass on BScnvtomkt. */
void BScvsetclsd(TRVbsp_curve *curve, BSrc *rc);
/* *degen = 1 when all weighted poles coincide. Codes: pass on BSlsqptlnpl. */
void BStstcvdegn(const TRVbsp_curve *curve, TRVboolean *degen, BSrc *rc);
/* A closed curve restarted at *par, kept in direction (*dir nonzero) or
 * reversed (0). Codes: BSNOSTKMEMORY; passes on the split, join, copy,
 * reversal and normalisation. */
TRVboolean BSclcvshffl(BSrc *rc, TRVbsp_curve *curve, const double *par, const TRVshort *dir,
                       TRVbsp_curve *ncurve);
/* Front end for any curve; on an open curve only *par at the range end is
 * accepted (a reversed copy), any other parameter gives BSINARG. */
TRVboolean BScv_shffl(BSrc *rc, TRVbsp_curve *curve, const double *par, const TRVshort *dir,
                      TRVbsp_curve *ncurve);

/* ---- degree elevation ------------------------------------------------------------------- */

/* The curve raised to degree *deg in place. With *enough_memory 0 the arrays
 * are replaced by larger heap-path arrays. A failure leaves the curve as it
 * was. Codes: BSINARG for a degree below the present one; BSOUTOFDESN for a
 * degree above 15; BSNOMEMORY; BSNOSTKMEMORY; passes on the clamping, knot
 * tolerance, BSgetmult and the evaluation. */
TRVboolean BSupthedegr(BSrc *rc, TRVbsp_curve *curve, const TRVshort *deg,
                       const TRVshort *enough_memory);
TRVboolean BSupthe_deg(BSrc *rc, TRVbsp_curve *curve, const TRVshort *deg);
/* Knot vector of the raised curve; *knots is replaced by a heap-path array
 * when enough_memory is 0. Codes: BSINARG for new_deg below old_deg;
 * BSNOMEMORY; BSNOSTKMEMORY; passes on BSgetmult. */
void BSnewktr(TRVshort old_deg, int old_n, TRVshort enough_memory, TRVshort new_deg,
              double **knots, int *new_n, BSrc *rc);

/* ---- joining and merging --------------------------------------------------------------- */

/* curve2 joined after curve1 (same order, clamped, meeting ends). Codes:
 * BSNOSOLUTION for different orders; BSDEGENERATE for a closed input; passes
 * on BStstcvdegn and BSptlnplan. */
void BScomb2cvs(const TRVbsp_curve *curve1, const TRVbsp_curve *curve2, TRVbsp_curve *out_cur,
                BSrc *rc);
TRVboolean BS2cvsto1(BSrc *rc, const TRVbsp_curve *curve1, const TRVbsp_curve *curve2,
                     TRVbsp_curve *out_cur);
/* Two open curves turned, raised and clamped as needed, then joined. Codes:
 * BSINARG for a closed input; BSNOSOLUTION when no ends meet within dist_tol;
 * passes on the callees. */
void BSmergecvnn(const TRVbsp_curve *curve1, const TRVbsp_curve *curve2, TRVbsp_curve *out_cur,
                 BSrc *rc);
TRVboolean BSmerge_cv(BSrc *rc, const TRVbsp_curve *curve1, const TRVbsp_curve *curve2,
                      TRVbsp_curve *out_cur);
/* num_cvs curves merged into a new heap-path curve *merged_cv (the caller
 * frees it with BSfreecv, also after a failure). Codes: BSINARG for fewer than
 * two curves; passes on the callees. */
void BSmergarrcv(int num_cvs, TRVbsp_curve **cvs, TRVbsp_curve **merged_cv, BSrc *rc);

/* ---- parts and deleted parts ------------------------------------------------------------- */

/* The part from par1 through par2 to par3 (par2 chooses the arc of a closed
 * curve). Codes: BSNOSTKMEMORY; passes on the cut, join and normalisation. */
TRVboolean BSpartofcv(BSrc *rc, TRVbsp_curve *curve, double par1, double par2, double par3,
                      TRVbsp_curve *pcurve);
/* What remains when that part is deleted: one or two curves. Codes: BSINARG
 * when nothing would remain or par2 coincides with an end on a closed curve;
 * BSNOSTKMEMORY; passes on the callees. */
void BSpardelcv(TRVbsp_curve *curve, double par1, double par2, double par3, int *num_cv,
                TRVbsp_curve *curve1, TRVbsp_curve *curve2, BSrc *rc);

/* ---- compatible curves ------------------------------------------------------------------- */

/* num curves brought to one order, knot vector on [0, 1] and rationality in
 * new heap-path records cpcurves[i] (the caller frees them, also after a
 * failure; entries not made are null). Codes: BSINARG for fewer than two
 * curves; BSNOMEMORY; BSNOSTKMEMORY; passes on the callees. */
void BSmkcvscp(int num, TRVbsp_curve **curves, TRVbsp_curve **cpcurves, BSrc *rc);

/* ---- Bezier pieces ------------------------------------------------------------------------ */

/* Bezier points of a clamped B-spline given as mdim coordinate blocks.
 * Codes: BSNOSTKMEMORY; BSINARG for a knot vector too short for ndeg. */
void BSbstobez(int ndeg, int mdim, int nknot, const double *tt, const double *polbag, int *nbez,
               double *bezpnt, BSrc *rc);
/* One clamped Bezier record per non-empty span. Codes: pass on BSspn_t_bz. */
TRVboolean BScvtobz(BSrc *rc, TRVbsp_curve *curve, int *nb, TRVbsp_curve *bezier);
TRVboolean BSspn_t_bz(BSrc *rc, const int *j, TRVbsp_curve *bspline, TRVbsp_curve *bezier,
                      const TRVboolean *planar, const TRVboolean *closed);
/* Span index of curve in power basis on [0, 1]; *deg_ind 1 for a span shorter
 * than the knot tolerance (no coefficients). Codes: BSINARG for a bad span;
 * BSOUTOFDESN for an order above 16; passes on BScvkttol2, BScnvtomkt and
 * BScbzpr. */
TRVboolean BSspnpow01(BSrc *rc, TRVbsp_curve *curve, const int *index, int *deg_ind,
                      int *num_coeffs, BSpoly pcoeffs);
/* De Casteljau triangle of a one-span curve at *u (homogeneous for rational
 * curves). Codes: BSINARG for a curve that is not a single span; BSOUTOFDESN
 * for an order above 16; BSNOSOLUTION for a vanishing weight. */
TRVboolean BSdcastelj(BSrc *rc, TRVbsp_curve *curve, const double *u, double bpoints[16][16][3],
                      double bweights[16][16]);

/* ---- real zeros ------------------------------------------------------------------------- */

/* Real roots in [*end1, *end2] of the polynomial of ascending coefficients.
 * Codes: BSNOSTKMEMORY; passes on BSrpoly. */
TRVboolean BSpoly2(BSrc *rc, const TRVshort *degree, const double *coeffs, const double *end1,
                   const double *end2, TRVshort *num_zero, double *zeros);
/* Like BSpoly2 after dropping coefficients up to 1e-12 at the top; *num_zero
 * -1 for the zero polynomial. */
TRVboolean BSpoly3(BSrc *rc, const TRVshort *degree, const double *coeffs, const double *end1,
                   const double *end2, TRVshort *num_zero, double *zeros);
/* Zeros of the scalar spline of degree *m with coefficients coeff[0 .. *k] on
 * knots, span by span, and the intervals where it vanishes. Coefficients
 * below 1e-12 in magnitude are set to 0 in the caller's array. Codes:
 * BSNOSTKMEMORY; BSOUTOFDESN for a degree above 15; passes on BSspnpow01 and
 * BSpoly3. */
TRVboolean BSbzeroes(BSrc *rc, const TRVshort *m, const int *n, double *coeff, const int *k,
                     const double *knots, int *num_zeros, double *zeros, int *izi, double *isin,
                     double *ein);

#ifdef __cplusplus
}
#endif

#endif
