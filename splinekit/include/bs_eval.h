/* splinekit - knot spans, B-spline basis functions and curve evaluation.
 *
 * Conventions shared by every routine here:
 * - A curve of order k (degree p = k - 1) with n poles has n + k knots and the
 *   parameter range [knots[p], knots[n]]; span i is [knots[i], knots[i+1]] and
 *   a span whose two knots are equal is empty.
 * - Derivative results are rows of three doubles: row 0 the point, row r the
 *   r-th derivative with respect to the parameter.
 * - Rational poles are stored multiplied by their weights; every rational
 *   result here is Cartesian unless the routine says "homogeneous".
 * - Orders are at most 16 wherever derivatives are computed (the work arrays
 *   hold 16 entries); point-only evaluation accepts orders up to 100.
 * - Every routine sets *rc to 0 on entry and logs a non-zero final code under
 *   its own name with BSdbgrc.
 *
 * Return codes (bserror.h), listed per routine below: BSINARG argument outside
 * what the routine accepts, BSZERODIV zero-length knot interval used as a
 * divisor, BSDEGENERATE degenerate scheme step, BSINVKNOTS inverted knot
 * range, BSOUTOFDESN order outside the supported range, BSNULL missing record
 * or array, BSNOSTKMEMORY scratch memory unavailable. "Passes on" names the
 * callees whose codes reach the caller unchanged.
 */
#ifndef SPLINEKIT_BS_EVAL_H
#define SPLINEKIT_BS_EVAL_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- knot spans and knot tolerance ---------------------------------------- */

/* Span of *t: knots[s] < t <= knots[s+1] after clamping a copy of t into the
 * range (a parameter on an interior knot belongs to the span on its left; the
 * range start belongs to the first non-empty span).
 * Codes: BSINVKNOTS (FALSE, *span_index = -10000) when knots[p] > knots[n] or
 * the knots are not sorted; BSINARG for order < 1, num_poles < order or a NaN
 * parameter. */
TRVboolean BSfindspn(BSrc *rc, const TRVshort *order, const TRVlong *num_poles,
                     const double *knots, const double *t, int *span_index);

/* Spans of npar ascending parameters in one forward sweep. The first parameter
 * is placed right-continuously, later ones left-continuously; parameters
 * beyond the range end get the last span nump - 1.
 * Codes: BSINARG for ord < 1 or nump < ord. */
void BSfndspnarr(TRVshort ord, TRVlong nump, int npar, const double *pars,
                 const double *knots, int *span, BSrc *rc);

/* Knot tolerance of a curve: basis_tol scaled by range / polygon length
 * (length at least 1), lowered to a tenth of every shorter non-zero knot
 * interval met in order.
 * Codes: BSINARG for order < 1 or num_poles < order; passes on BScumdist. */
void BScvkttol2(TRVshort order, const double *knots, TRVlong num_poles,
                const double *poles, const double *weights, double *knot_tol,
                BSrc *rc);

/* Node values (Greville abscissae) with num_insert equally spaced values
 * between neighbours; node_vals needs n + (n - 1) * num_insert entries.
 * Codes: BSINARG for order < 2, fewer poles than the order or num_insert < 0;
 * BSNOSTKMEMORY; passes on BSfindmkts. */
void BSnodevals(TRVshort order, TRVlong num_knots, const double *knots,
                int num_insert, int *num_vals, double *node_vals, BSrc *rc);

/* Node values restricted to the period (periodic; odd orders framed by the
 * range ends) and/or to a range (chk_rng: values strictly inside
 * [range[0] + knot_tol, range[1] - knot_tol] framed by the two range ends; a
 * range reaching outside the parameter range is kept to it). pars needs
 * n + (n - 1) * numinsert entries; no more are ever written.
 * Codes: BSNULL for chk_rng without range; passes on BSnodevals. */
void BSnodvalrg(TRVshort order, TRVshort periodic, TRVlong num_knots,
                const double *knots, int numinsert, double knot_tol,
                TRVshort chk_rng, const double *range, int *numpars, double *pars,
                BSrc *rc);

/* ---- basis functions ------------------------------------------------------ */

/* Values (b), first (bd) and second (bd2) derivatives of the k basis functions
 * that are not zero on span j; entry m belongs to pole j - p + m.
 * Codes: BSINARG when span j is shorter than the tolerance (zero_tol squared
 * for BSmansf0, zero_tol for the others); BSZERODIV when another interval of
 * the recurrence is too short, for order 1 in BSmansf1 and order 2 in BSmansf2;
 * BSOUTOFDESN for an order beyond the work arrays (100 for BSmansf0, 16 for the
 * others) or below 1. */
void BSmansf0(BSrc *rc, int k, const double *knots, int j, double par, double *b);
void BSmansf1(BSrc *rc, int k, const double *knots, int j, double par, double *b,
              double *bd);
void BSmansf2(BSrc *rc, int k, const double *knots, int j, double par, double *b,
              double *bd, double *bd2);

/* One span of a curve with derivatives 0 .. *num_dervi: the point by the de Boor
 * scheme run from the end of the span farther from *u, derivative r by the
 * scheme on the span's poles differenced r times; rows of 4 doubles (x, y, z, w),
 * homogeneous for a rational curve. answer needs max(order, *num_dervi + 1)
 * rows. Derivative rows above the degree are zero (the homogeneous curve is a
 * polynomial of that degree).
 * Codes: BSOUTOFDESN for an order outside 2..16; BSINARG for *num_dervi < 0;
 * BSDEGENERATE for a vanishing scheme step. */
TRVboolean BSbspl(BSrc *rc, const double (*poles)[3], const double *weights,
                  const double *knots, const TRVshort *order, const TRVshort *rational,
                  const int *interval, const int *num_dervi, const double *u,
                  double (*answer)[4]);

/* Homogeneous rows of BSbspl to Cartesian point and derivatives 1 .. *num_dervi
 * by the quotient rule, every requested order included (a rational curve's
 * derivatives above its degree are in general not zero). The fourth column is
 * left as it is.
 * Codes: BSINARG for *num_dervi < 0; passes on BSbinomcoef (BSOUTOFDESN for
 * *num_dervi above 15). */
TRVboolean BSrspl(BSrc *rc, const int *num_dervi, const TRVshort *order,
                  double (*bspl)[4]);

/* ---- curve evaluation ------------------------------------------------------ */

/* Point and derivatives 0 .. num_deriv (at most 15) at par; eval holds
 * num_deriv + 1 rows. At an interior knot the left span is used; outside the
 * range the first or last span is extrapolated.
 * Codes: BSINARG for num_deriv < 0 or above 15; BSNULL for a missing curve,
 * poles, knots or weights of a rational curve; passes on BSfindspn and the span
 * evaluators (up to two derivatives), BScveval_b (more). */
void BScveval(const TRVbsp_curve *curve, double par, int num_deriv,
              double (*eval)[3], BSrc *rc);

/* Span evaluators: span j, curve rational exactly when weights is not null.
 * Codes: pass on BSmansf0, BSmansf1 and BSmansf2 (BScveval2 uses BSmansf1 for
 * order 2). */
void BScveval0(BSrc *rc, int k, const double *poles, const double *weights,
               const double *knots, int j, double par, double *c);
void BScveval1(BSrc *rc, int k, const double *poles, const double *weights,
               const double *knots, int j, double par, double (*c)[3]);
void BScveval2(BSrc *rc, int k, const double *poles, const double *weights,
               const double *knots, int j, double par, double (*c)[3]);

/* One-sided derivatives 0 .. *num_dervi (at most 15) at *t. *boundary is set
 * when t is an interior knot at which derivatives of the requested orders
 * differ between the sides; then right_derv receives the right-side rows,
 * otherwise it is not touched. eval_bound has no effect.
 * Codes: BSINARG for *num_dervi outside 0..15; BSNULL for a missing curve,
 * poles, knots or weights; BSOUTOFDESN for an order outside 2..16;
 * BSDEGENERATE when no non-empty span starts at t, or for a vanishing knot
 * interval of the span; passes on BSfindspn. */
TRVboolean BScveval_b(BSrc *rc, const TRVbsp_curve *curve, const double *t,
                      const int *num_dervi, const TRVshort *eval_bound,
                      TRVshort *boundary, double (*left_derv)[3],
                      double (*right_derv)[3]);

/* ---- evaluation at many ascending parameters -------------------------------- */

/* Points (3 doubles per parameter). Empty spans are never evaluated; a curve
 * without a non-empty span in its range gives BSZERODIV and writes nothing.
 * Codes (BScvarrev0 and BScvarrev0w): BSNULL for a missing curve, poles, knots
 * or weights of a rational curve; BSOUTOFDESN for an order outside 1..100;
 * BSINARG for fewer poles than the order; BSZERODIV as above. */
void BScvarrev0(BSrc *rc, const TRVbsp_curve *curve, const double *pars,
                int num_pars, double *points);
/* Homogeneous points (x*w, y*w, z*w, w; w = 1 for a non-rational curve). */
void BScvarrev0w(const TRVbsp_curve *curve, int num_pars, const double *pars,
                 double *wts_pts, BSrc *rc);
/* Points with 0, 1 or 2 derivatives, 3 * (num_derv + 1) doubles per parameter.
 * Nulls the weights pointer of a non-rational curve.
 * Codes: BSNULL for a missing curve, poles, knots or weights; BSINARG for
 * num_derv outside 0..2, order < 1 or fewer poles than the order; BSZERODIV
 * for a range without a non-empty span; passes on the span evaluators. */
void BScvarreval(BSrc *rc, TRVbsp_curve *curve, const double *pars, int num_pars,
                 int num_derv, double *points);
/* Points, curvature, radius and curvature display segments (order >= 3).
 * Codes: BSNULL for a missing curve, poles, knots or weights; BSNOSTKMEMORY;
 * BSINARG for order < 3 or fewer poles than the order; BSZERODIV for a range
 * without a non-empty span; passes on BScveval2. */
void BScvarrevc(TRVbsp_curve *curve, int numpars, const double *pars, double max_disp,
                double *kurv, double *rad, double (*points)[2][3], BSrc *rc);
/* Points and tangent display segments of length display.
 * Codes: BSNULL for a missing curve, poles, knots or weights; BSINARG for
 * order < 1 or fewer poles than the order; BSZERODIV for a range without a
 * non-empty span; passes on BScveval1. */
void BScvarrevt(TRVbsp_curve *curve, const double *pars, int num_pars, double display,
                double (*result)[2][3], BSrc *rc);
/* Node values of the curve and the curve points at them.
 * Codes: BSNULL for a missing curve, poles, knots or weights; passes on
 * BSnodvalrg and BScvarrev0. */
void BScvnodpts(const TRVbsp_curve *curve, int num_insert, int *num_pts,
                double *node_vals, double *node_pts, BSrc *rc);

/* ---- end knot insertion ------------------------------------------------------ */

/* Inserts *u into the end span *sn (sn <= p - 1 or sn >= n), dropping the
 * outermost knot and pole; the curve on its range is unchanged. A span inside
 * the range changes nothing. When a knot run around u makes a coefficient's
 * denominator zero nothing is changed and the result is FALSE with BSZERODIV.
 * Codes: BSNULL for a missing record or array; BSINARG for an order below 1
 * or fewer poles than the order (in the direction concerned); BSZERODIV as
 * above. */
TRVboolean BSadd_ekt(BSrc *rc, TRVbsp_curve *curve, const double *u, const int *sn);
TRVboolean BSadd_uekt(BSrc *rc, TRVbsp_surface *surf, const double *u, const int *sn);
TRVboolean BSadd_vekt(BSrc *rc, TRVbsp_surface *surf, const double *u, const int *sn);

#ifdef __cplusplus
}
#endif

#endif
