/* splinekit - curves extended beyond their ends: a Bezier span continued as
 * its own polynomial, a curve extended to a target point, continued at an end
 * to a parameter by polar values, and conic arcs continued on their own
 * conic and lengthened or shortened by an arc length.
 *
 * Extension side: 0 the start of a curve, any other value its end. Conic type
 * codes: 6 parabola, 7 hyperbola, 8 ellipse, 9 circle. Results go into the
 * caller's records, whose arrays must be large enough (each routine says how
 * large); rational results have their weight at the worked end normalised to
 * 1. Every routine sets *rc to BSSUCCESS on entry and logs a non-zero final
 * code under its own name; a code received from a callee is passed on. Curves
 * must be usable records (order 2 to 16, at least order poles, finite values,
 * non-decreasing knots over a non-empty range, positive weights), else
 * BSINARG.
 */
#ifndef SPLINEKIT_BS_EXTEND_H
#define SPLINEKIT_BS_EXTEND_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- one span continued as its own polynomial ------------------------------------- */

/* The span (one polynomial piece: order equal to num_poles, not closed)
 * continued at side *side over ten times its parameter length (a rational or
 * order-2 span) or twice it (any other span). The result is one span of order
 * poles over the longer interval, or, when a rational continuation would let
 * its weights fall too low, the span followed by a shorter continuation found
 * by halving (2 order - 1 poles, knots of multiplicity order - 1 between):
 * size excurve for that. A rational span is reparametrised to end weights 1.
 * Codes: BSINARG for an order outside 2..16, more than one span or a closed
 * span; BSNOSOLUTION when eight halvings find no continuation with usable
 * weights; passes on BScv_copy, BSrev_cv and BSchgewts. */
TRVboolean BSpoly_ext(BSrc *rc, const TRVbsp_curve *curve, const TRVshort *side,
                      TRVbsp_curve *excurve);
/* The same to extendlength times the span's parameter length (a factor of 1
 * gives the span itself). Codes: as BSpoly_ext, and BSINARG for a factor
 * below 1. */
void BSpolyextfc(const TRVbsp_curve *curve, TRVshort side, int extendlength,
                 TRVbsp_curve *excurve, BSrc *rc);

/* ---- extension to a target point ---------------------------------------------------- */

/* The three take the curve (open), point (selects the end: the half of the
 * range that holds its nearest point, or its perpendicular foot for
 * BSlnxttpt) and extpoint (the target). The result is a copy when the target
 * is the end point, the curve trimmed at the target's nearest point when the
 * target lies on the curve's side of the end, the curve lengthened along its
 * line when its poles are collinear, and otherwise extended; knots of a
 * changed result are normalised to [0, 1]. excurve needs room for num_poles
 * + order - 1 poles (BSlnxttpt), or the curve with its end span continued
 * and a continuation of up to two spans joined (BSpolyxt0: num_poles + 46). */

/* The end span's polynomial continued (BSextpolcv0 with the turning-point
 * test) to parameter steps of 0.1, 0.3, 0.7, ... beyond the end (at most
 * eleven) until the perpendicular from the target meets the continuation
 * beyond the end, then continued exactly to that foot. A continuation that
 * folds back first gives BSlnxttpt's straight extension; steps that never
 * reach the foot give BSpolyxt0's result. A target within dist_tol of the
 * curve trims it there. excurve needs room as for BSpolyxt0. Codes: BSINARG
 * for a closed curve; BSNOSOLUTION when the weights of a rational
 * continuation stop it before the foot; passes on the callees. */
TRVboolean BSpolyxttpt(BSrc *rc, const TRVbsp_curve *curve, const double *point,
                       const double *extpoint, TRVbsp_curve *excurve);
/* A straight segment along the end tangent to the target's projection on
 * it. Codes: BSINARG for a closed curve or a target behind the end;
 * BSNOSOLUTION when point has no perpendicular foot; BSDEGENERATE when the
 * end derivative vanishes; passes on BSperpa, BScveval, BSproj0, BSlngen,
 * BSmerge_cv and the weight normalisation. */
TRVboolean BSlnxttpt(BSrc *rc, const TRVbsp_curve *curve, const double *point,
                     const double *extpoint, TRVbsp_curve *excurve);
/* The end span continued (BSpoly_ext) up to three times until the
 * perpendicular from the target meets the continuation beyond the end; a
 * curve of several spans then tries BSpolyextfc by the ratio of its length
 * to the end span's; the piece up to the foot is joined to the curve.
 * Codes: BSINARG for a closed curve; BSNOSOLUTION when no foot lies beyond
 * the end; passes on the callees. */
TRVboolean BSpolyxt0(BSrc *rc, const TRVbsp_curve *curve, const double *point,
                     const double *extpoint, TRVbsp_curve *excurve);

/* ---- extension by a distance and until two curves meet ------------------------------ */

/* The curve lengthened by the arc length dist at the end that endpt selects
 * (the end when the middle of the range is not above endpt's first nearest
 * parameter), span-wise: the end span continued once (BSpoly_ext), then by a
 * factor (BSpolyextfc) when that is not long enough, the continuation cut
 * where the added length is dist and joined to the curve; a dist not above
 * 0 shortens the curve there (0 gives it whole); a curve whose control
 * points lie on one line is lengthened along the chord of its control
 * points. Parameters are kept (a straight result runs to the end knot moved
 * by dist / length). extcurve needs room for num_poles + order - 1 poles and
 * num_poles + 2 order - 1 knots. Codes: BSINARG for a closed curve, a
 * shortening by more than the length less dist_tol, or an added piece that
 * overlaps the curve; BSEXTSHORT when even the factor continuation is
 * shorter than dist (nothing written); passes on the callees. */
void BSpolyxd0(const TRVbsp_curve *curve, const double *endpt, double dist,
               TRVbsp_curve *extcurve, BSrc *rc);
/* The curve lengthened at the end nearer endpt by the arc length dist through
 * the continuation of its end span's polynomial (BSextpolcv0, pushed outward
 * at most ten times, then BSpolyxd0), or shortened by -dist; collinear
 * control points are lengthened along their line, a continuation that folds
 * back is replaced by the straight extension along the end leg. dist 0
 * gives a copy. *dist_out is the length added: below dist when the weights
 * of a rational continuation stop it (the call still answers BSSUCCESS).
 * extcurve has room for num_poles + order - 1 poles. Parameter values are
 * kept. Codes: BSINARG for
 * a closed curve with dist >= 0, shortening by more than the length, or a
 * continuation cut back into the curve's range; BSEXTSHORT (result usable)
 * when even the span-wise extension is short; passes on the called
 * routines. */
void BSpolxtdst0(const TRVbsp_curve *curve, const double *endpt, double dist,
                 TRVbsp_curve *extcurve, double *dist_out, BSrc *rc);
/* BSpolxtdst0 without the length reached. */
void BSpolyxtdst(const TRVbsp_curve *curve, const double *endpt, double dist,
                 TRVbsp_curve *extcurve, BSrc *rc);
/* Two open curves each extended once at its worked end (input_side[i]: 0
 * the start, other values the end) - along its line by ten times its length
 * when its control points are collinear, else by continuing its end span -
 * and cut at the meeting of the extensions (the crossing nearest both worked
 * ends, or for overlaps only a point midway), their worked ends then made to
 * coincide. xcv1 and xcv2 need room for num_poles + 2 (order - 1) poles.
 * Codes: BSINARG for a closed curve; BSPARALLEL when the extensions neither
 * cross nor overlap; BSNOSOLUTION when overlapping extensions do not come
 * within 10 dist_tol of the other worked end; passes on the callees. */
void BSpolyxcvcv(const TRVbsp_curve *cv1, const TRVbsp_curve *cv2, const int *input_side,
                 TRVbsp_curve *xcv1, TRVbsp_curve *xcv2, BSrc *rc);

/* ---- continuation to a parameter by polar values -------------------------------------- */

/* *cv_out = a new curve (BSalloccv; free with BSfreecv), cv_in extended at
 * its start (par_in below its range) or end (par_in above it) to *par_out by
 * continuing its end span's polynomial. A rational continuation whose control
 * weights fall below 0.002 is cut where its weight function reaches 0.004
 * (every root in [0, 1] considered; at most order such cuts), or its span is
 * split at the old end knot. *turn nonzero on entry asks for the turning-
 * point test: a continuation folding back within 10 chrdht_tol is cut back at
 * the turning point (*turn 1 on return; the unextended curve when that lies
 * inside the range). On failure *cv_out is NULL. Codes: BSNULL; BSINARG for
 * an unusable curve or par_in not outside the range; BSNOMEMORY;
 * BSNOSTKMEMORY; BSCONTWEIGHTLOW when the weights stay too small; passes on
 * BScvkttol2, BSextpolcv1, BSbzur1pls, BSadd_kt2r, BScveval, BSpl_cv_int and
 * BSfndcvturn. */
void BSextpolcv0(const TRVbsp_curve *cv_in, double par_in, TRVshort *turn, TRVbsp_curve **cv_out,
                 double *par_out, BSrc *rc);
/* Control points (dim coordinates each: 3, or 4 for homogeneous points) and
 * knots of the curve extended at its start (pa below low_knot) or end (pa
 * above high_knot) to pa; poles_out and knots_out may be the input arrays.
 * Codes: BSINARG for an order outside 2..16, a dim outside 1..4 or pa not
 * outside the range; passes on BScvevpgbnd. */
void BSextpolcv1(int dim, TRVshort order, TRVlong num_poles, const double *poles_in,
                 const double *knots_in, double low_knot, double high_knot, double pa,
                 double *poles_out, double *knots_out, BSrc *rc);
/* The polar value at the order - 1 arguments par of the span starting at
 * knot ikt. Codes: BSINARG for a dim outside 1..4; passes on BSpolarnif. */
void BScvevpgbnd(int dim, TRVshort order, const double *poles, const double *knots,
                 const double *par, int ikt, double *new_pole, BSrc *rc);
/* The order basis values b of that polar value. Codes: BSINARG for an order
 * outside 1..16, ikt below order - 1 or a span shorter than zero_tol. */
void BSpolarnif(TRVshort order, const double *knots, int ikt, const double *par, double *b,
                BSrc *rc);

/* ---- conic continuation ------------------------------------------------------------------ */

/* arce = the arc (order 3) continued on its conic: a circle or ellipse
 * closed by its complement (a closed arc is copied), a parabola or hyperbola
 * with a piece before its start and after its end; knots on [0, 1] with each
 * smooth piece's parameter length proportional to its control polygon. arce
 * needs room for num_poles + 6 poles and weights. Codes: BSNOCONICCONT for a
 * type outside 6..9; BSINARG for an order other than 3; passes on BScvnormal,
 * BSarccomp, BSphypxtnd, BSmergecvnn, BSnorkts and BSarclnparc. */
TRVboolean BSconextend(BSrc *rc, const TRVshort *stype, const TRVbsp_curve *arc,
                       TRVbsp_curve *arce);
/* The complement of a circular or elliptical arc from its end to its start
 * (room for 7 poles, 7 weights, 10 knots); unormal the plane's unit normal,
 * unweighted_poles the arc's Cartesian poles. Codes: BSINARG for fewer than 3
 * poles or a first span that is neither circle nor ellipse; BSPARALLEL for a
 * closed arc; passes on BScncprop, BSconicgen3 and BSprepcarc. */
TRVboolean BSarccomp(BSrc *rc, const double *unormal, const TRVbsp_curve *arc,
                     const double *unweighted_poles, TRVbsp_curve *complement);
/* The pieces L_s (ending at the arc's start) and R_s (starting at its end)
 * that continue a parabolic (*stype 6) or hyperbolic (7) arc; each one span
 * of 3 poles on [0, 1]. Codes: BSINARG for another type, an order other than
 * 3, hyperbola weights that describe an ellipse, or a continuation that is
 * not finite; passes on BSspn_t_bz. */
TRVboolean BSphypxtnd(BSrc *rc, const TRVshort *stype, const TRVbsp_curve *P_s,
                      TRVbsp_curve *L_s, TRVbsp_curve *R_s);
/* Reparametrises curve in place: knots on [0, 1], each smooth piece with a
 * parameter length proportional to its control polygon. Codes: BSNOSTKMEMORY;
 * passes on BScvkttol2, BSnorkts, BSfindmkts and BScumdist. */
TRVboolean BSarclnparc(BSrc *rc, TRVbsp_curve *curve);

/* The conic arc (order 3, open, type stype) lengthened by dist (negative:
 * shortened) at the end nearer cpar, staying on its conic; extcurve needs
 * room for num_poles + 9 poles and weights and num_poles + 12 knots. The
 * arc-length tolerance (slot 15) is lowered for the call and restored.
 * Codes: BSINARG for an order other than 3, |dist| below dist_tol, cpar
 * outside the range, a closed arc or one of no length, a type outside 6..9
 * or a result shorter than dist_tol; BSNOSOLUTION when an end or the point reached is not on the
 * continuation (a parabola or hyperbola lengthened past its continuation);
 * BSEXTSHORT (a usable result) when a circle or ellipse is asked for more
 * than its whole length, which is returned; passes on the callees. */
void BScncxtdst(TRVshort stype, const TRVbsp_curve *curve, double dist, double cpar,
                TRVbsp_curve *extcurve, BSrc *rc);
/* q = the point at arc length *distance from the curve point at *basepar,
 * walking towards the side of p; past the seam of a closed curve, beyond the
 * end of an open one on the continuation of its end span. Codes: BSINARG for
 * a negative distance or a continuation too short for it; passes on BSperpa,
 * BSmdstptcv, BSarclen, BSiarcln, BSextrcvspn, BScnvtomkt, BSpoly_ext and
 * BSchgcvewts. */
TRVboolean BSptsdlcv(BSrc *rc, TRVbsp_curve *curve, const double *basepar, const double *p,
                     const double *distance, double *q);

#ifdef __cplusplus
}
#endif

#endif
