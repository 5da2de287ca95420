/* splinekit - shape questions about curves: turning points, straightness,
 * chains of curves and circular-arc recognition.
 *
 * Geometric tests work on Euclidean poles (rational poles divided by their
 * weights). Every routine logs a non-zero code under its own name. */
#ifndef SPLINEKIT_BS_SHAPE_H
#define SPLINEKIT_BS_SHAPE_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- turning points --------------------------------------------------------------- */

/* Parameter opar where the tangent of the curve is perpendicular to vec, by a
 * Newton search from ipar (at most 25 steps); point is the curve point there.
 * Codes: BSNULL; BSNOSOLUTION when the search does not converge; passes on
 * BScvkttol2, BSqnwt and BScveval. */
void BSfndcvturn(const TRVbsp_curve *curve, const double *vec, double ipar, double *opar,
                 double *point, BSrc *rc);
/* Every turning point of the curve, one near each pole where its control
 * polygon turns back; turn_pts and turn_pars have room for num_poles - 2
 * entries. Codes: BSNULL; BSNOSTKMEMORY above 100 poles; passes on
 * BSnodevals, BSunwght_p and BSfndcvturn. */
void BSfndcvtrns(const TRVbsp_curve *cv, int *num, TRVpoint *turn_pts, double *turn_pars,
                 BSrc *rc);
/* A curve whose poles lie on one line cut into the pieces between its
 * reversals (piece k: turn_pars[2k], turn_pars[2k+1], turn_pts likewise; room
 * for 2 (num_poles - 1) entries) and its stationary stretches (over0, over1,
 * two entries each). A curve without a reversal gives num_pieces 0.
 * Codes as BSfndcvtrns, and passes on BScveval. */
void BSfndturovr(const TRVbsp_curve *cv, int *num_pieces, TRVpoint *turn_pts,
                 double *turn_pars, int *num_over, double *over0, double *over1, BSrc *rc);

/* ---- straightness and chains ------------------------------------------------------ */

/* is_line 0 not straight, 1 straight, 2 all poles in one point; with 1,
 * startpt and endpt are the ends of the covered segment, ordered the way the
 * curve runs. When the turning-point search for an end fails, that end is the
 * extreme pole. Codes: BSNULL; BSNOSTKMEMORY above 500 poles; passes on
 * BStstcvdegn, BSlsqptlnpl and BSsrtptslnv. */
void BStstcvfln(const TRVbsp_curve *curve, TRVshort *is_line, double *startpt, double *endpt,
                BSrc *rc);
/* Orders numcvs curves into one chain end to end: ordgaprev holds per chain
 * position the curve index, the gap flag of the joint after it and the
 * reversal flag; pts receives the midpoints of the inner gaps (numpts).
 * Codes: BSNULL; BSINARG for numcvs below 1; BSNOSOLUTION when curves stay
 * outside the chain after 20 widening passes. */
void BStstcvcnct(int numcvs, TRVbsp_curve **cvs, TRVboolean checkclosed, int *ordgaprev,
                 int *numpts, TRVpoint *pts, BSrc *rc);

/* ---- circular-arc recognition ----------------------------------------------------- */

/* arc_ind 0 not an arc, 1 an open circular arc, 2 a full circle; center and
 * rad the circle (kept once computed); arc the exact rebuilt arc (room for 7
 * poles, 7 weights, 10 knots). Radii and centres may deviate by circ_tol.
 * Only rational curves of order above 2 are recognised.
 * Codes: BSNULL; BSNOSTKMEMORY above 100 poles; BSDEGENERATE for a zero leg of
 * a three-pole curve or a vanishing plane normal; passes on BSnodevals,
 * BScveval, BSrdcencrcv, BSlldist and the arc builders. */
void BStstcvarct(const TRVbsp_curve *curve, double circ_tol, TRVshort *arc_ind, double *center,
                 double *rad, TRVbsp_curve *arc, BSrc *rc);
/* BStstcvarct at dist_tol. */
void BStstcvfarc(const TRVbsp_curve *curve, TRVshort *arc_ind, double *center, double *rad,
                 TRVbsp_curve *arc, BSrc *rc);
/* Quick test for the library's conic layout (rational, order 3, 3, 5 or 7
 * poles, equal control legs, interior knots at 1/2 or 1/3, 2/3); the arc is
 * rebuilt into a record of its own. Codes as BStstcvarct, and passes on
 * BSdistwpwp and BScvkttol2. */
void BStstcvcarc(const TRVbsp_curve *cv, TRVshort *arc_ind, double *center, double *rad,
                 BSrc *rc);
/* Curvature, radius and centre of curvature at *t from the left (kl, rl, cl)
 * and from the right (kr, rr, cr); boundary 1 when the two sides differ.
 * Codes: BSDEGENERATE (FALSE) for coincident poles, a vanishing first
 * derivative or a curvature not above dist_sqtol; passes on BScveval_b. */
TRVboolean BSrdcencrcv(BSrc *rc, const TRVbsp_curve *p_curve, const double *t,
                       TRVshort *boundary, double *kl, double *kr, double *rl, double *rr,
                       double *cl, double *cr);

#ifdef __cplusplus
}
#endif

#endif
