/* splinekit - nearest points, projections and distances between points and
 * curves; perpendicular feet.
 *
 * A foot on a curve is a parameter t with (c(t) - p) . c'(t) = 0. Span j of a
 * curve of order k with n poles is [knots[j], knots[j+1]], k - 1 <= j <= n - 1.
 * Distance searches keep a current best answer and replace it only by a
 * strictly nearer candidate, so the earlier of equally near candidates wins.
 * Routines that read a non-rational record set its weights pointer to NULL.
 * Arrays handed out come from BSdbgalloc and are freed by the caller with
 * BSdbgfree; the caller's pointers are set to NULL on entry. Every routine
 * logs a non-zero code under its own name. */
#ifndef SPLINEKIT_BS_ANALYSIS_H
#define SPLINEKIT_BS_ANALYSIS_H

#include "bstypes.h"
#include "bs_solve.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A node of the parameter lists of the all-feet search. */
typedef struct BSpar_slis {
  double value;
  struct BSpar_slis *next;
} BSpar_slis;

/* ---- perpendicular feet ------------------------------------------------------------ */

/* Real roots in [*end1, *end2] of the perpendicularity polynomial (degree
 * 3 * num_coeffs - 4) of a span in power form on [0, 1] (rows x, y, z, w) for
 * point; *num_par -1 when every u is a foot. parameters holds at least
 * 3 * num_coeffs - 4 values. Codes: BSINARG for fewer than two rows;
 * BSNOSTKMEMORY; passes on BSpoly3. */
TRVboolean BSperpr(BSrc *rc, const TRVshort *num_coeffs, const double (*coeffs)[4],
                   const double *end1, const double *end2, const double *point,
                   TRVshort *num_par, double *parameters);
/* The foot from npoint on such a span nearest qpoint: *num_par 0 or 1, *par
 * the local u, *side 1 at u = 0, -1 at u = 1, else 0. A span made wholly of
 * feet takes the foot of qpoint; when that is also every u (an arc about
 * qpoint, or a span too short for its perpendicularity to stand above the
 * zero threshold of the root search), its point nearest qpoint by sampling
 * and refinement (u = 0.5 unless a point is nearer by a millionth of its
 * distance). Codes: BSINARG; BSNOSTKMEMORY; passes on BSperpr. */
TRVboolean BSperpr1(BSrc *rc, const TRVshort *num_coeffs, const double (*coeffs)[4],
                    const double *npoint, const double *qpoint, TRVshort *num_par, double *par,
                    int *side);
/* Squared distance from pt to the pole box of each listed span. Codes: pass on
 * BSbx2 and BSbx3. */
void BScvspndst(TRVbsp_curve *curve, const double *pt, int num_ndeg, const int *spn_ind,
                double *sqdist, BSrc *rc);
/* The foot from npoint on the whole curve whose point lies nearest qpoint
 * (the start or end parameter when npoint is within dist_tol of that end).
 * *num_par 0 when there is none. Codes: BSINARG for an order outside 2..16;
 * BSNOSOLUTION for a foot outside the range by knot_tol or more;
 * BSNOSTKMEMORY; passes on BScveval, BScvkttol2, BScvndegspn, BScvspndst,
 * BSspnpow01 and BSperpr1. */
TRVboolean BSperpa(BSrc *rc, TRVbsp_curve *curve, const double *npoint, const double *qpoint,
                   TRVshort *num_par, double *par, int *side);

/* ---- nearest point and projection ------------------------------------------------- */

/* For each of num points: the parameter u, curve point cv_pts and distance
 * dists of the nearest point; *all_on_curve 1 when every distance is at most
 * 2 chrdht_tol. Parameters within the knot tolerance of an end are snapped by
 * BSchkuvpars. Codes: BSNOSTKMEMORY; passes on BScvkttol2, BScveval,
 * BSfindmkts, BSextrcvspn and BSperpa. */
void BSmdstptscv(int num, const double *points, TRVbsp_curve *curve, double *u, double *cv_pts,
                 double *dists, TRVboolean *all_on_curve, BSrc *rc);
/* One point. Codes: pass on BSmdstptscv. */
void BSmdstptcv(TRVbsp_curve *curve, const double *pt, double *par, double *base, double *dist,
                BSrc *rc);
/* Snaps values within tol of a range end onto it; on a closed direction the
 * seam takes the end that continues the neighbours' run. opt 0: num curve
 * parameters; 1: num (u, v) pairs; other: pairs, u only, no neighbour rule.
 * Codes: none (always BSSUCCESS). */
void BSchkuvpars(TRVshort opt, double stupar, double edupar, double stvpar, double edvpar,
                 TRVboolean uclosed, TRVboolean vclosed, double tol, int num, double *pars,
                 BSrc *rc);
/* Projection after a pole-box test (box widened by dist_tol / sqrt 3): outside
 * it, *on_curve 0 and *parval unwritten; else *on_curve 1 when the distance is
 * below dist_tol. Codes: pass on BSbx2, BSptinbx and BSmdstptcv. */
TRVboolean BSprptoncv(BSrc *rc, TRVbsp_curve *curve, const double *point, double *parval,
                      TRVboolean *on_curve);

/* ---- all closest points ----------------------------------------------------------- */

/* Every foot from point: *n isolated parameters in *pars, *k intervals made
 * wholly of feet in *inpars (start, end pairs); an array only when its count
 * is positive. Codes: BSINARG for an order outside 2..16 or more than 32767
 * results; BSNOSTKMEMORY; passes on BScvkttol2, BScvndegspn, BSspnpow01 and
 * BSperpr. After a failure an array already handed out through pars stays
 * the caller's. */
TRVboolean BSnormals(BSrc *rc, TRVbsp_curve *curve, const double *point, TRVshort *n,
                     double **pars, TRVshort *k, double **inpars);
/* The minimum distance *dist, the *n parameters at it (ascending, within
 * dist_tol; ends and cusps included) and the *k intervals at it. Codes:
 * BSNOSTKMEMORY; passes on BScvkttol2, BSnormals, BSfndcvcsp and BScveval.
 * On failure no array is handed out. */
void BSmdistptcv(TRVbsp_curve *curve, const double *point, TRVshort *k, TRVshort *n,
                 double **pars, double *dist, double **intpars, BSrc *rc);

/* ---- chord-height tessellation of curves ------------------------------------------ */
/* Polylines within chrdht_tol (slot 10) of the curve: point arrays of three
 * doubles with a parallel array of ascending parameters. */

/* Default options (no extra node values, thinning that keeps corner knots).
 * Codes as BSchtptstco. */
void BSchtptstcv(TRVbsp_curve *curve, int *num, double **pts, double **pars, BSrc *rc);
/* toinsert extra node values per knot interval; chk_cht 0 no thinning, 1
 * thinning that keeps corner knots, other values thinning that keeps cusps;
 * chk_rng with range (start, end) restricts the result; edgepars adds one
 * parameter at fraction ratio of the first and of the last interval (the
 * closing one is dropped on a closed curve). *pts and *pars are set to NULL on
 * entry; on success (and with BSCHTNOTMET) they hold num points and
 * parameters. Codes: BSINARG for ratio outside (0, 1) with edgepars or a
 * negative toinsert; BSNOMEMORY; BSNOSTKMEMORY; BSCHTNOTMET when the knot
 * tolerance stopped a bisection; passes on the evaluators. On any other
 * failure the arrays are freed and the pointers NULL. */
void BSchtptstco(TRVbsp_curve *curve, int toinsert, TRVshort chk_cht, TRVshort chk_rng,
                 const double *range, TRVshort edgepars, double ratio, int *num, double **pts,
                 double **pars, BSrc *rc);
/* Node values, thinned (chk_cht not 0), with edge parameters: pars holds
 * (num_poles - 1)(toinsert + 1) + 1 values, 2 more with edgepars; pts as many
 * points or NULL (coincident points are removed only when pts is given).
 * Codes: BSINARG; BSNOSTKMEMORY; passes on BScvkttol2, BSnodvalrg,
 * BSfindmkts, BSfndcvcsp and the evaluators. */
void BScvndpchrg(TRVbsp_curve *cv, int toinsert, TRVshort chk_cht, TRVshort chk_rng,
                 const double *range, TRVshort edgepars, double ratio, int *numpars, double *pars,
                 double *pts, BSrc *rc);
/* Ascending indices of points to drop as coincident (squared distance below
 * dist_sqtol); the last point stays in place of a coincident predecessor. ind
 * holds num - 1 entries; wts (or NULL) divides homogeneous points. Codes:
 * none (always BSSUCCESS). */
void BSdblptind(int num, const double *pts, const double *wts, int *numdup, int *ind, BSrc *rc);
/* Insertion count per interval of pars (insert entries of -1 are left
 * alone); *max_par the largest count. Codes: pass on BScveval and BSlenvec. */
void BSspnnumins(TRVbsp_curve *curve, int num_pars, const double *pars, int *insert, int *max_par,
                 BSrc *rc);

/* ---- segment, point-array and Bezier-span distances -------------------------------- */
/* Segment parameters are normalised: 0 at the first end point, 1 at the second. */

/* Nearest point minpt of the segment lpt1-lpt2 to pt, its parameter and
 * distance (an end within par_tol as a length gives that end exactly).
 * Codes: none (always BSSUCCESS). */
void BSdptseg2(const double *pt, const double *lpt1, const double *lpt2, double *minpt,
               double *minpar, double *mindist, BSrc *rc);
/* Minimum distance between segments p1-p2 and q1-q2, closest points and
 * parameters (parallel overlapping segments: the middle of the overlap).
 * Codes: pass on BScrossp and BSnorvec. */
void BSdlsegs2(const double *p1, const double *p2, const double *q1, const double *q2,
               double *mindist, double *pt1, double *pt2, double *par1, double *par2, BSrc *rc);
/* Lower and upper end p1, p2 of the common part of a_pnt-b_pnt and the
 * collinear c_pnt-d_pnt along a -> b (overlap is not tested). Result always 1.
 * Codes: none (always BSSUCCESS). */
TRVboolean BSoverlap(BSrc *rc, const double *a_pnt, const double *b_pnt, const double *c_pnt,
                     const double *d_pnt, double *p1, double *p2);
/* Closest pair of two point arrays (the last of equally near pairs in row
 * order). Codes: BSINARG when a count is below 1. */
void BSmdstptarr(int num1, const double *pts1, int num2, const double *pts2, int *ind1, int *ind2,
                 double *dist, BSrc *rc);
/* Local closest pair of two curves from the start pair (inpar1, inpar2), on
 * sample lists with steps 1000 knot_tol shrinking by 0.8 a pass (at most 9).
 * When nothing nearer is found the start pair is returned with its distance.
 * Codes: BSINARG for a start parameter outside its range; passes on
 * BScveval, BScvarrev0 and BSperpa. */
void BSmdstbzbz(TRVbsp_curve *cv1, TRVbsp_curve *cv2, double inpar1, double inpar2,
                double knot_tol1, double knot_tol2, double *par1, double *par2, double *pt1,
                double *pt2, double *dist, BSrc *rc);

/* ---- closest-pair refinement between two curves ----------------------------------- */

/* Common perpendicular of two curves by Newton iteration from the nearest
 * parameters of pt1 and pt2; line (room for 2 poles and 4 knots) receives the
 * order-2 line between the feet. Codes: BSNOSTARTPAR when a start point has
 * no nearest parameter; BSNOSOLUTION when 25 iterations do not converge; passes
 * on BScvkttol2, BSmdistptcv, BSqnwt2, BScveval and BSptlngen. */
TRVboolean BSlnn2cvs(BSrc *rc, TRVbsp_curve *curve1, TRVbsp_curve *curve2, const double *pt1,
                     const double *pt2, TRVbsp_curve *line, double *par1, double *par2);
/* Grid search of the intervals neig1, neig2 (a crossing interval of a closed
 * curve has end below start) with 11 samples per curve, at most 16 passes.
 * par1, par2 hold the caller's pair on entry and the pair found on return.
 * Codes: pass on BScvarrev0 and BSmdstptarr. */
void BSmdstccgtc(TRVbsp_curve *curve1, TRVbsp_curve *curve2, const double *neig1,
                 const double *neig2, double tol1, double tol2, double *par1, double *par2,
                 double *pt1, double *pt2, double *dist, BSrc *rc);
/* Interval around ndvals[index] from its neighbours; at the first or last
 * value (within tol, inclusive) it reaches across the seam of a closed curve
 * or starts or ends at par. Every index read stays in the list. Codes: none
 * (always BSSUCCESS). */
void BSfndneighb(double par, int numvals, const double *ndvals, int index, double tol,
                 TRVshort phy_closed, double *neig, BSrc *rc);

/* ---- minimum distance between two curves ----------------------------------------- */

/* Minimum distance *dist of two curves (order up to 16): curves that meet
 * give every crossing point and both ends of every overlap (2 nover + n_int
 * entries, at distance 0; curves in two parallel planes give one pair above
 * and below a crossing of their projections); otherwise one closest pair.
 * *par1, *par2, *pt1, *pt2 receive BSdbgalloc arrays of *num entries, the
 * parameters and points on curve1 and curve2, for the caller to free; after a
 * failure they are NULL. Codes: BSNOMEMORY; BSNOSTKMEMORY; BSOUTOFDESN for an
 * order above 16; BSINARG, BSINVKNOTS, BSNULL for a bad record; passes on
 * BScvcvint, BSmdistptcv, BSlnn2cvs (other than BSPARALLEL and BSNOSOLUTION,
 * which are answered by the grid search) and the other callees. */
void BSmdistcvcv(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *num, double **par1, double **par2,
                 TRVpoint **pt1, TRVpoint **pt2, double *dist, BSrc *rc);

/* ---- curve extrema and perpendicular directions ----------------------------------- */

/* Problem record of the tangent search (same layout as BScvnrcolvc_qnwt_struct). */
typedef struct BScvtnpervc_qnwt_struct {
  TRVbsp_curve *curve;
  TRVvector vec;
} BScvtnpervc_qnwt_struct;
typedef union BScvtnpervc_qnwt_union {
  BScvtnpervc_qnwt_struct *cvtnpervc;
} BScvtnpervc_qnwt_union;
/* The tangent search's own name for the Newton control record. */
typedef BSqnwt_struct BScvtnpervc__qnwt_struct;

/* Extrema of the height P(t) . dir_vec: *num_extrma entries in ascending
 * parameter order with their points and side flags (1 the height rises with
 * the parameter on that side, -1 falls, 0 a flat piece lies on that side, 2
 * the curve's start or end, 3 a span boundary not classified). The arrays
 * hold order * (num_poles - order + 1) entries. Codes: BSNOMEMORY (span
 * record); BSNOSTKMEMORY; passes on BScvkttol2, BSextrcvspn, BSlsqptlnpl,
 * BSnodevals, BScvarreval, BScvtnpervc and BScveval. */
void BScvextrema(TRVbsp_curve *cv, const double *dir_vec, int *num_extrma, short *left_flag,
                 short *right_flag, double *extrm_pars, double (*extrm_pts)[3], BSrc *rc);
/* Parameter near prox_par where the tangent is perpendicular to invec.
 * Codes: BSNOTCONVERGED after 25 iterations; passes on BScvkttol2, BSqnwt2
 * and BScveval. */
void BScvtnpervc(TRVbsp_curve *cv, double prox_par, const double *invec, TRVshort *tan_found,
                 double *tan_par, double *tan_point, BSrc *rc);
/* Seen along viewvec: the parameter near prox_point where the projected
 * tangent runs along the projected invec (*pt_found 0 when the search does not
 * converge). Codes: BSDEGENERATE for invec along viewvec; BSNOSTKMEMORY;
 * passes on BStrans2, BScvoton, BSmdstptcv, BSqnwt2 and BScveval. */
void BScvnrpervc(TRVbsp_curve *curve, const double *prox_point, const double *invec,
                 const double *viewvec, TRVshort *pt_found, double *par, double *soln_point,
                 BSrc *rc);

/* ---- chord-height tessellation of surfaces ---------------------------------------- */
/* Point grids run with the u index fastest: point (i, j) is entry j * unum + i.
 * Patch counts hold two ints per patch (u then v), patch (i, j) at
 * 2 ((unum - 1) j + i). */

/* Per patch, counts from a circular-arc model of its boundary chords; with
 * all_pch 0 a patch whose u entry is -1 is skipped. Codes: pass on BSsfarrev1. */
void BSpchnumins(const TRVbsp_surface *surf, int unum, int vnum, const double *upars,
                 const double *vpars, TRVshort all_pch, int *insert, int *umax, int *vmax,
                 BSrc *rc);
/* The same with points no further apart than maxdist. Codes: BSINARG for a
 * maxdist not above 0; pass on BSsfarrev1. */
void BSpchnminsz(const TRVbsp_surface *surf, int unum, int vnum, const double *upars,
                 const double *vpars, TRVshort all_pch, double maxdist, int *insert, int *umax,
                 int *vmax, BSrc *rc);
/* Counts 2^k - 1 per u and v interval making every sub-quadrilateral planar
 * within chrdht_tol (slots 1 and 2 hold chrdht_tol and its square during the
 * call). Codes: BSNOSTKMEMORY, also when a count would pass 255; passes on
 * BSsfarrev0 and BSlsqptlnpl. */
void BSpchnminpl(const TRVbsp_surface *surf, int unum, int vnum, const double *upars,
                 const double *vpars, int *u_ins, int *v_ins, BSrc *rc);
/* Default options. Codes as BSchtptsfsz. */
void BSchtptstsf(TRVbsp_surface *surf, int *unum, double **upars, int *vnum, double **vpars,
                 double **pts, BSrc *rc);
/* Options without a spacing limit. Codes as BSchtptsfsz. */
void BSchtptstso(TRVbsp_surface *surf, int uinsert, int vinsert, TRVshort chk_cht,
                 TRVshort chk_rng, const double *uv_min, const double *uv_max, TRVshort edgepars,
                 double ratio, int *unum, double **upars, int *vnum, double **vpars,
                 double **pts, BSrc *rc);
/* Parameters and point grid within chrdht_tol: uinsert, vinsert extra node
 * values per knot interval; chk_cht 0 no thinning, positive thinning, -1
 * thinning and planarity counts; chk_rng with uv_min, uv_max (u, v pairs);
 * edgepars with ratio; maxdist negative for chord height only, positive for a
 * spacing limit too. The pointers are set to NULL on entry; on success (and
 * with BSCHTNOTMET) they hold BSdbgalloc arrays. Codes: BSINARG for maxdist 0,
 * a negative insert count or a bad ratio; BSNOMEMORY; BSNOSTKMEMORY;
 * BSCHTNOTMET when the knot tolerance stopped a refinement (one in v applies
 * no refinement at all); passes on the callees. On other failures the arrays
 * are freed and the pointers NULL. */
void BSchtptsfsz(TRVbsp_surface *surf, int uinsert, int vinsert, TRVshort chk_cht,
                 TRVshort chk_rng, const double *uv_min, const double *uv_max, TRVshort edgepars,
                 double ratio, double maxdist, int *unum, double **upars, int *vnum,
                 double **vpars, double **pts, BSrc *rc);
/* Node parameters, thinned (chk_cht not 0), with edge parameters, into caller
 * buffers of (poles - 1)(insert + 1) + 1 values per direction (2 more with
 * edgepars, 2 more with chk_rng); pts a grid buffer or NULL. Codes: BSINARG;
 * passes on BSsfkttol2, BSnodvalrg, BSfindmkts, BSsfeval and BSsfarrev0. */
void BSsfndpchrg(TRVbsp_surface *sf, int u_insert, int v_insert, TRVshort chk_cht,
                 TRVshort chk_rng, const double *uv_min, const double *uv_max, TRVshort edgepars,
                 double ratio, int *unum, int *vnum, double *upars, double *vpars, int *numpts,
                 double *pts, BSrc *rc);
/* Node parameters (within u_range, v_range when chk_rng) and the grid at
 * them, no thinning. Codes: pass on BSsfkttol2, BSnodvalrg and BSsfarrev0. */
void BSsfnodptrg(TRVbsp_surface *surf, int u_insert, int v_insert, TRVshort chk_rng,
                 const double *u_range, const double *v_range, int *unum, int *vnum,
                 double *u_vals, double *v_vals, int *num_pts, double *node_pts, BSrc *rc);

/* ---- nearest points of surfaces -------------------------------------------------- */

/* Perpendicular foot from pt on the surface interior: *n 1 with a foot, 0 with
 * the best start point instead. Codes: passes on BSsfkttol2, BSsfndpchrg,
 * BSfndsfcsp, BSmvuvobdcs, BSptnorpch and BSsfeval. */
void BSptnorsf(TRVbsp_surface *surf, const double *pt, int *n, double *u, double *v,
               double *bpoint, double *dist, BSrc *rc);
/* One Newton iteration from uv_par (at most 50 steps); *n 0 when it finds no
 * foot (the other outputs are then not written). Codes: passes on
 * BSsfkttol2, BSqnwt2 (except BSNOSOLUTION, which means no foot) and BSsfeval. */
void BSptnorpch(const double *point, TRVbsp_surface *bsurf, const double *uv_par, int *n,
                double *dist, double *u, double *v, double *bpoint, BSrc *rc);
/* Moves a start pair off collapsed boundaries, range ends and the crease
 * lines ucsp (constant u) and vcsp (constant v). Codes: pass on BSsfkttol2
 * and BSsfeval. */
void BSmvuvobdcs(TRVbsp_surface *surf, const double *pt, int unum, const double *ucsp, int vnum,
                 const double *vcsp, double *uvpar, BSrc *rc);
/* Projection after a pole-box test: outside it *onsurf 0 and upar, vpar
 * unwritten; else *onsurf 1 when the distance is below dist_tol. Codes: pass
 * on BSbx2, BSptinbx and BSmdistptsf. */
TRVboolean BSprptonsf(BSrc *rc, TRVbsp_surface *surf, const double *p, double *upar,
                      double *vpar, TRVboolean *onsurf);
/* Nearest point (u, v), base and distance: the interior foot, or a boundary
 * or crease point when strictly nearer. Codes: pass on BSptnorsf and
 * BSmdstbdcsp. */
TRVboolean BSmdistptsf(BSrc *rc, TRVbsp_surface *surf, const double *pt, double *u, double *v,
                       double *base, double *dist);
/* Nearest point on the boundary and crease curves (one seam curve for a
 * closed direction). Codes: pass on BSfndsfcsp and BSmdstbdcsi. */
void BSmdstbdcsp(BSrc *rc, TRVbsp_surface *surf, const double *pt, double *u, double *v,
                 double *base, double *dist);
/* Nearest point on the curves at constant u = upars[i] and v = vpars[j],
 * nearest pole box first. Codes: BSINARG for no value at all; passes on
 * BSconstprcv, BSbx2, BSbx3 and BSmdstptcv. */
void BSmdstbdcsi(TRVbsp_surface *surf, const double *point, int numu, const double *upars,
                 int numv, const double *vpars, double *u, double *v, double *base, double *dist,
                 BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
