/* splinekit - fitting: parameters and knots chosen from data, banded and
 * periodic least-squares solvers, end-tangent estimation, point fitting with
 * end conditions, curve interpolation and chord-length knots.
 *
 * Points are stored one after the other with a stride of dim doubles; when a
 * weight array is given they are homogeneous (coordinates times weight). Every
 * routine sets rc to 0 on entry and logs a non-zero code under its own name;
 * the codes are the names of bserror.h, listed per routine.
 */
#ifndef SPLINEKIT_BS_FITTING_H
#define SPLINEKIT_BS_FITTING_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- parameters and knots ------------------------------------------------------------ */

/* Cumulative span measures of one string: *opt 0 chord length, 1 centripetal,
 * 2 chosen here (chord length when some chord is below 1.0) and returned.
 * Codes: BSINARG for fewer than two points. */
void BScumdstopt(int num_pts, const double *points, const double *weights, int dim, int nd,
                 int *opt, double *dist, BSrc *rc);
/* One normalised parameter sequence averaged over numstrngs strings of
 * numinstrngs points. Codes: BSINARG for fewer than two points per string, no
 * string, or several strings that are all degenerate; BSNOSTKMEMORY. */
void BSavgprsfft(int numstrngs, int numinstrngs, const double *pts, const double *wts, int dim,
                 int nd, TRVshort order, double *avgdist, double *pars, BSrc *rc);
/* Knots for num_seg spans by averaging the parameters (placement number 4) and the span of
 * every parameter. Codes: BSINARG for another code, a periodic single span or
 * fewer than two parameters; BSNOSOLUTION when the first or last span is below
 * knot_tol (knots and spans written); passes on BSfndspnarr. */
void BSkts_f_fit(TRVshort order, TRVshort periodic, int code, double knot_tol, int num_seg,
                 int num_pars, const double *pars, int *num_knots, double *knots, int *spn,
                 BSrc *rc);
/* Parameters, knots and spans of a fit, each unless pks marks it given.
 * Codes: passes on BSavgprsfft, BSkts_f_fit and BSfndspnarr. */
void BSktsprsfft(int num_pts, const double *points, const double *weights, TRVshort order,
                 TRVshort periodic, int num_seg, const TRVshort *pks, double *pars,
                 int *num_knots, double *knots, int *spn, BSrc *rc);

/* ---- banded and periodic solvers ------------------------------------------------------ */

/* Open curve; ind 0..4 says how many end poles are known (stored in poles).
 * Codes: BSINARG for ind outside 0..4, more free poles than rows, or neither;
 * BSNOSTKMEMORY; passes on BSmansf0 and BSbndhshold. */
void BSnpftwcns2(TRVlong num_pts, const double *points, const double *par, const int *spn,
                 TRVshort order, TRVlong num_poles, const double *knots, int dim, int nd, int ind,
                 double *cmat, double *rtsd, double *poles, BSrc *rc);
/* Periodic curve, dense. Codes: BSINARG for an empty system; passes on
 * BSmansf0 and BShousehld. */
void BSperiodfit(int num_pts, const double *points, const double *par, const int *spn,
                 TRVshort order, int num_poles, const double *knots, int dim, int nd,
                 double *cmat, double *rtsd, double *solm, double *poles, BSrc *rc);
/* Periodic curve, banded with at most order - 1 wrapped poles solved densely;
 * needs at least 2 order - 1 distinct poles. Codes: BSINARG; BSNOSTKMEMORY;
 * passes on BSmansf0, BSbndhshdtr, BShousehld and BSbndhsback. */
void BSprftwbsol(int num_pts, const double *points, const double *par, const int *spn,
                 TRVshort order, int num_poles, const double *knots, int dim, int nd,
                 double *blocks, double *rtsd, double *solm, double *poles, BSrc *rc);

/* ---- end tangents ------------------------------------------------------------------------ */

/* Unit tangent at pt0 (endv 0) or pt2 (endv non-zero): the bisector of the
 * tangent of the circle through the three points and the end chord; the chord
 * alone for collinear points. Codes: BSDEGENERATE for a zero chord; passes on
 * other failures of BScircprop. */
void BStanffit(TRVshort endv, const double *pt0, const double *pt1, const double *pt2,
               double *ttan, BSrc *rc);
/* Tangent pole at the start (ind 0) or end of a fit: given (endv -1), along a
 * given direction (endv other than 0) or an estimated one (endv 0).
 * Codes: BSINARG for a zero direction; passes on BStanffit. */
void BSfndtnpol2(int num_pts, const double *pts, const double *wts, const double *pars,
                 TRVshort order, int num_poles, const double *knots, int dim, int endv,
                 TRVshort ind, double wtfac, const double *tandir, double *tanpol, BSrc *rc);

/* ---- point fitting ------------------------------------------------------------------------ */

/* Poles (and weights) of a curve with given knots, parameters and spans under
 * the open end conditions 0 (none), 1 (end points), 2 (end tangents), or periodic.
 * Codes: BSINARG for another end condition, or tangents with two points and poles
 * between the tangent poles; BSWEIGHTTOOSMALL for a fitted weight below
 * 0.001; BSNOSTKMEMORY; passes on the solvers and BSfndtnpol2. */
void BSfitratpts(int num_pts, const double *points, const double *weights, const double *pars,
                 const int *spn, TRVshort order, int num_poles, const double *knots, int dim,
                 int nd, TRVshort periodic, int code, int endl, int endr, const double *tanpoll,
                 const double *tanpolr, const double *crvpoll, const double *crvpolr,
                 double rat_ewtl, double rat_ewtr, double rat_newtl, double rat_newtr,
                 double *cmat, double *rtsd, double *solm, double *fit_points,
                 double *fit_weights, BSrc *rc);

/* ---- curve interpolation ------------------------------------------------------------------ */

/* Rows and columns of the fitting matrix. An unknown open code gives crow 0
 * and BSINARG. */
void BSftmatsz(TRVshort rational, int num_pts, int num_poles, TRVshort order, TRVshort periodic,
               int code, int *crow, int *ccol, BSrc *rc);
/* Non-rational curve of the given order through the points, open or periodic,
 * with optional end tangent directions (normalised in place for planar data).
 * Codes: BSINARG; BSNOSTKMEMORY; BSDEGENERATE for a zero tangent with planar
 * points; passes on the callees. */
void BSdirfitcv(TRVlong num_pts, const double *points, TRVshort order, int endl, int endr,
                TRVshort periodic, double *tanl, double *tanr, TRVbsp_curve *curve, BSrc *rc);

/* A new curve (BSalloccv; rational for weighted points) fitted to the points
 * under end conditions; dirfit 1 one direct fit, 0 (and 2 with computed
 * knots) the fewest spans within tolerance by bisection, with the average and
 * largest deviation, the worst point's index and the curve point nearest it.
 * Codes: BSINARG; BSNOSOLUTION when even interpolation is out of tolerance;
 * BSNOSTKMEMORY; BSNOMEMORY; BSDEGENERATE for a zero planar tangent; passes
 * on the callees (the record may then be allocated and partly filled). */
void BSfitratcv(int num_pts, const double *pts, const double *weights, double *pars, int *spn,
                TRVshort order, int num_knots, double *knots, TRVshort periodic, int code,
                int endl, int endr, double *tanpoll, double *tanpolr, const double *crvpoll,
                const double *crvpolr, double ewtl, double ewtr, double newtl, double newtr,
                TRVshort dirfit, double tolerance, TRVbsp_curve **curve, double *avgerr,
                double *maxerr, int *maxind, double *maxpt, BSrc *rc);

/* ---- surface interpolation ---------------------------------------------------------------- */

/* Merges the knot vectors of num curves of order ord (copies, BSdbgalloc
 * arrays per curve in newpoles/newweights and the common vector in
 * *newknots). Codes: BSINARG; BSNOMEMORY; BSNOSTKMEMORY; passes on
 * BScvkttol2 and the knot insertion. */
void BSrefktspol(int num, double **poles, TRVshort rat, double **weights, double **knots,
                 TRVshort ord, const int *npoles, double **newpoles, double **newweights,
                 double **newknots, int *nnpoles, BSrc *rc);
/* Interpolation of rows of points (ncol[r] in row r) into separate arrays
 * (BSdbgalloc): rows in u first, then the columns of their merged poles in v.
 * Codes: BSINARG (also when every column of row poles is degenerate);
 * BSNOMEMORY; BSNOSTKMEMORY; passes on the callees. */
void BSdirfitarr(TRVlong nrow, const TRVlong *ncol, const double *arr, TRVshort uord,
                 TRVshort vord, TRVshort *uperiodic, TRVshort *vperiodic, TRVlong *unpoles,
                 TRVlong *vnpoles, double **uknots, double **vknots, TRVshort *u_non_uniform,
                 TRVshort *v_non_uniform, double **poles, BSrc *rc);
/* A new surface (BSdbgalloc record, free with BSfreesf) through the point
 * rows. After a failure *surf is null or a record whose array pointers are
 * valid or null. Codes: BSINARG; BSNOMEMORY; passes on BSdirfitarr and the
 * closure and planarity tests. */
void BSdirfitsf(TRVlong numv, const TRVlong *numu, const double *arr, TRVshort uord,
                TRVshort vord, TRVshort uperiodic, TRVshort vperiodic, TRVbsp_surface **surf,
                BSrc *rc);

/* ---- chord-length knots --------------------------------------------------------------------- */

/* Knot vector of num_poles + order values from the chords of the control
 * polygon, normalised to [0, 1]. Codes: BSINARG (FALSE) for order above the
 * pole count; BSNOSTKMEMORY; passes on BSnorkts. */
TRVboolean BSchrdlkts(BSrc *rc, const TRVlong *num_poles, const double *poles,
                      const TRVshort *order, const TRVshort *periodic, double *knots);
/* Both knot vectors of a pole net, averaged over rows and columns.
 * Codes: BSNOSTKMEMORY; passes on BSchrdlkts. */
void BSchrdlskts(TRVshort k, TRVshort l, TRVlong n, TRVlong m, TRVshort u_periodic,
                 TRVshort v_periodic, const double *poles, double *u_knots, double *v_knots,
                 BSrc *rc);

/* ---- least-squares approximation, knot removal and deviation ---------------------------------- */

/* Curves sharing a knot vector fitted by least squares on a shorter vector
 * of num poles (every knot also a knot of the curves); end poles interpolated,
 * pole 1 (tanl) and pole num - 2 (tanr) held at the values already in the
 * output records. BSr_approxs serves targets of fewer than order + 4 poles.
 * Codes: BSNULL; BSNOSTKMEMORY; BSINARG for more free poles than equations;
 * passes on BScvkttol2, BScv_copy and BSbndhshold. Fitted weights of rational
 * curves are not kept positive. */
void BSbrapproxs(int numcvs, TRVbsp_curve **curves, int num, const double *knots,
                 TRVboolean tanl, TRVboolean tanr, TRVbsp_curve **appcurves, BSrc *rc);
void BSr_approxs(int numcvs, TRVbsp_curve **curves, int num, const double *knots,
                 TRVboolean tanl, TRVboolean tanr, TRVbsp_curve **appcurves, BSrc *rc);

/* Rank vector of interior knot index (order .. num_poles - 1) and, for one
 * copy of a multiple knot, the curve without it (appcurve->num_poles 0 for a
 * simple knot). Codes: BSINARG; passes on the solver. */
void BSrm_kt_app(const TRVbsp_curve *curve, int index, TRVbsp_curve *appcurve, double *rvec,
                 BSrc *rc);
/* Rank vectors of all interior knots (num_poles - order rows of three).
 * Codes: BSNOSTKMEMORY; passes on BSrm_kt_app. */
void BSrkv_f_kts(const TRVbsp_curve *curve, double *ranks, BSrc *rc);
/* Classes of num rank rows on a logarithmic scale of the tolerances; *array
 * gets *n counts (BSdbgalloc, the caller frees it). num 0 gives *n 0 and a
 * null *array. Codes: BSNOMEMORY; BSINARG when a tolerance that is needed is
 * not positive or a largest rank is not finite (no count list then). */
void BSrk_rkvecs(int num, const double *ranks, double epsilon1, double epsilon2,
                 double epsilon3, int *weights, int *n, int **array, BSrc *rc);
/* Picks knot_num interior knots to remove, lowest classes first.
 * Codes: BSNOSTKMEMORY; passes on BStagsorti. */
void BSknot_rem2(const double *knot_sequence, TRVshort order, TRVlong num_of_poles,
                 const int *rank_sequence, const int *rank_array, int rank_num, int knot_num,
                 double *knot_vec, BSrc *rc);
/* Removes the knot value knot_value (rmsingle_knot 1) when that leaves the
 * curve within dist_tol, or every knot of zero rank. Codes: BSNOSTKMEMORY;
 * passes on the ranking, BSbrapproxs, BSnrm_2_cvs and BScv_copy. */
void BSrmktsnchg(TRVbsp_curve *curve, TRVboolean rmsingle_knot, double knot_value,
                 TRVbsp_curve *mod_curve, int *num_rmkts, double *rem_kts, BSrc *rc);

/* Compatible curves replaced by curves on one shorter common knot vector, each
 * within chrdht_tol of its reference curve in origcurves; end tangent
 * directions optionally held. With one curve, knots that go without any
 * change are removed from curves[0] first. Codes: BSBADCHTTOL for a chord-
 * height tolerance that is not positive; BSNOSTKMEMORY; passes on the
 * ranking, the fit and the deviation. */
void BSapproxcvs(int numcvs, TRVbsp_curve **origcurves, TRVbsp_curve **curves,
                 TRVboolean allsame, const TRVboolean *tanl, const TRVboolean *tanr,
                 const double *tandirl, const double *tandirr, TRVboolean option,
                 double *maxerr, double *avgerr, int *cvind, double *opar, double *opt,
                 double *apar, double *apt, TRVbsp_curve **appcurves, BSrc *rc);
/* Data reduction of one curve into a new curve (BSalloccv, free with
 * BSfreecv) within chrdht_tol: a straight curve becomes a line, end tangents
 * held from the curve (1) or given (other non-zero), passes repeated while
 * each removes at least 4 poles. Codes: passes on the callees. */
void BSdta_rducv(TRVbsp_curve *curve, int tanl, int tanr, const double *tangentl,
                 const double *tangentr, TRVboolean option, double *maxerr, double *avgerr,
                 double *par, double *pt, double *apar, double *apt, TRVbsp_curve **appcurve,
                 BSrc *rc);

/* Largest and root-mean-square distance between a reference curve cv1 and an
 * approximation cv2 whose knots are knots of cv1, with the points of the
 * largest one. Codes: BSINARG for orders above 16 or unequal orders;
 * BSNOSTKMEMORY; passes on the callees (outputs then unfinished). */
void BSnrm_2_cvs(TRVbsp_curve *cv1, TRVbsp_curve *cv2, double *maxerr, double *avgerr,
                 double *par1, double *pt1, double *par2, double *pt2, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
