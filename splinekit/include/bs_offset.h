/* splinekit - curves offset by a constant distance in a plane, with sharp or
 * rounded corners, closed offsets and their self-intersection loops cut out;
 * the trimming and extension of neighbouring offset pieces.
 *
 * Conventions: d is the distance, right_side (+1 right, -1 left) the side of
 * the walker moving along increasing parameter with the normal pointing at
 * the viewer; a positive d goes to that side. code1 (fillet) nonzero rounds
 * corners with arcs, 0 makes sharp corners. code2 1 cuts the loops out and
 * returns them as closed curves, 2 cuts them out and discards them, any other
 * value returns the raw offset. Accuracy: offset_tol (BSparameters[9]).
 * Results are new records (BSalloccv) owned by the caller; loop arrays come
 * from BSdbgalloc. Every routine sets *rc to 0 on entry and logs a non-zero
 * code under its own name. Single-threaded: several routines change a
 * tolerance for one step and restore it.
 */
#ifndef SPLINEKIT_BS_OFFSET_H
#define SPLINEKIT_BS_OFFSET_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- entry points ------------------------------------------------------------------- */
/* Planar curve (or line) offset toward q_pnt (away from it for a negative d).
 * Returns TRUE on success. After a failure *off_cur is NULL, *num_cur 0 and
 * nothing the call made is left. Codes: BSINARG for a curve neither planar nor
 * a line, or non-finite input; BSNOSOLUTION where the loops are cut and no
 * offset exists (see BScvoffsetd); passes on the callees. */
TRVboolean BScvoffset(BSrc *rc, TRVbsp_curve *in_cv, double *d, double *q_pnt, int *code1,
                      int *code2, TRVbsp_curve **off_cur, int *num_cur, TRVbsp_curve ***array);
/* Offset of a 3-D curve with a direction point (dir_know 0: *right out) or a
 * known normal and side (dir_know nonzero: in_norm and *right in).
 * *right is a flag: nonzero (any value, -1 too) names the right side about
 * the normal, 0 the left. With dir_know nonzero the offset goes to the side
 * *right names for a positive d and to the other side for a negative d;
 * q_pnt has no effect and *right is not written. With dir_know 0 the side of
 * q_pnt is taken for a positive d (the other for a negative d), and *right
 * receives 1 when the offset went to the right about the normal found, else
 * 0. With the loops cut (code2 1 or 2) the result is what of the offset lies
 * at |d| from the whole curve: a closed offset is restarted where its kept
 * stretches lie at the distance, and every stretch nearer the curve than |d|
 * less twice the offset tolerance or dist_tol, the larger (crossings and cut
 * ends are placed to dist_tol), is cut off. Pieces that cross each other
 * are joined at their crossing, so that a closed offset whose near stretches
 * lie between crossing pieces stays closed; on a closed offset a near
 * stretch that dips no more than a hundredth of |d| inside the distance is
 * kept where cutting it would open the offset. Where several pieces remain,
 * *off_cur is the longest and the others, open curves (phy_closed 0, loops
 * are closed) in their order along the offset, follow the loops in *array
 * and are counted in *num_cur, with either code2; *array is then enlarged
 * or allocated as for loops. On a closed curve with code2 2, a loop cut
 * out that lies wholly at |d| from the whole curve (a closed part of the
 * offset apart from the rest, as inside a hook or past a narrow neck) is
 * no loop: it follows the pieces in *array, a closed curve, and is counted
 * in *num_cur (with code2 1 it comes back among the loops). When no offset
 * exists to the side asked (no point of the offset lies |d| from the whole
 * curve, as for a closed curve offset inward by more than it is wide), it
 * returns BSNOSOLUTION with *off_cur NULL and *num_cur 0; with the loops
 * kept (any other code2) the raw offset still comes back. With code2 2, a
 * closed curve whose offset was closed round a hook just before its seam
 * (bridged by the arc about the seam point) and whose pieces then do not
 * close up also returns BSNOSOLUTION rather than an open result. Whether the curve
 * is closed is read from its end poles (within dist_tol, as BSofchkln
 * does), not from its phy_closed or periodic flags: a curve flagged closed
 * whose ends lie apart is offset as an open curve, one whose ends meet as a
 * closed curve; in_cv itself is left as it is. */
void BScvoffsetd(TRVbsp_curve *in_cv, double d, double *q_pnt, TRVshort dir_know, int code1,
                 int code2, TRVshort *right, double *in_norm, TRVbsp_curve **off_cur,
                 int *num_cur, TRVbsp_curve ***array, BSrc *rc);
/* The worker: with dir_known 0, normal, *right_side and tmat are outputs;
 * otherwise *right_side is +1 (right) or -1 (left). Loops are cut, open
 * offsets trimmed to the distance and pieces returned as for BScvoffsetd;
 * BSNOSOLUTION, as there, where loops are cut and no offset exists. */
void BScvoff3d(TRVbsp_curve *cv, double d, TRVshort code1, TRVshort code2, TRVshort two_d,
               double *dir_pt, double *normal, TRVshort dir_known, int *right_side,
               double tmat[3][3], TRVbsp_curve **off_cv, int *num_loops, TRVbsp_curve ***loops,
               BSrc *rc);

/* ---- direction and normal ------------------------------------------------------------ */
/* phy_closed from the end poles (dist_sqtol); *line 1 when all poles are
 * collinear. */
void BSofchkln(TRVbsp_curve *cv, TRVshort *line, BSrc *rc);
/* Offset normal from the curve and a direction point (or in_norm, signed by
 * *right) and the working copy *cv (flattened onto its plane when planar).
 * Codes: BSDEGENERATE when no side can be told; BSCOLLINEAR from BScvnormal. */
void BSofnorm(TRVbsp_curve *in_cv, double *q_pnt, TRVshort dir_know, double *in_norm,
              TRVshort *right, TRVbsp_curve **cv, double *normal, BSrc *rc);
/* Side of dir_pt about nor_vec and the local frame tmat (rows the axes). */
void BSfndoffdir(TRVbsp_curve *cv, double *dir_pt, double *nor_vec, int *right_side,
                 double tmat[3][3], BSrc *rc);

/* ---- loops ------------------------------------------------------------------------------ */
void BSofrmlp3(TRVbsp_curve *cv, TRVshort code, int *num_cur, TRVbsp_curve ***array,
               TRVbsp_curve **new_cur, BSrc *rc);
TRVboolean BSpartloop2(BSrc *rc, TRVbsp_curve *old_cur, int *n_int, double *a_par, double *b_par,
                       int *nover, double *c_over, double *d_over, double *e_over,
                       double *f_over, TRVshort code, TRVbsp_curve **new_cur, int *num_cur,
                       TRVbsp_curve ***stack);
void BSpreploop(BSrc *rc, TRVbsp_curve *old_cur, int *n_int, double *a_par, double *b_par,
                int *nover, double *c_over, double *d_over, double *e_over, double *f_over,
                int *num_loop_sets, double **set_pars, int *num_loops, int **nloop_pars,
                double **loop_pars);
void BSremloop(BSrc *rc, TRVbsp_curve *curve, int *n, double *pars, TRVbsp_curve *modcurve);

/* ---- planar offset ---------------------------------------------------------------------- */
/* Offset in the xy-plane of a local frame. Codes: BSDEGENERATE when every
 * piece is degenerate; passes on the callees. */
void BSxycvoff(TRVbsp_curve *cv, double d, TRVshort code1, double *normal, int right_side,
               TRVbsp_curve **off_cv, BSrc *rc);

/* ---- span offset ------------------------------------------------------------------------- */
/* off_cur: a heap-path record (BSalloccv) whose arrays are grown as needed.
 * The refinement of the polygon offset hands over to an offset interpolating
 * the exact one where it diverges or is held up until the last pass (its
 * deviation not falling fourfold a pass); an interpolated refinement that
 * runs out of passes is made once more aiming at half the tolerance.
 * Codes: BSNOSOLUTION when samples still fail after the last refinement pass,
 * or at once when the tolerance cannot be met at the scale of d and the curve
 * (the spans it asks for exceed the pole limit); passes on the callees. Spans
 * too short to split that miss the tolerance (by up to ten times) only at a
 * cusp of the exact offset are accepted. */
void BSspnoffset(TRVbsp_curve *in_cur, double d, double *normal, int right_side,
                 TRVbsp_curve *off_cur, BSrc *rc);
void BSsetspn(int i, TRVbsp_curve *p_curve, double d, double *nor_vec, int right_side,
              TRVbsp_curve *q_curve, BSrc *rc);
void BSsetq(int i, TRVbsp_curve *p_curve, double d, double *nor_vec, int right_side,
            TRVbsp_curve *q_curve, BSrc *rc);
void BStstspn1(int num_pars, double cumsq_tol, double *pars, double (*points)[3],
               TRVbsp_curve *curve, TRVbsp_curve *off_cur, int *num_inx, int *span_inx,
               int *num_tst, TRVboolean *in_tol, BSrc *rc);

/* ---- corners ------------------------------------------------------------------------------ */
/* Corner of the path p0, p1, p2: *k 1 parallel, 2 overlap, 3 gap. */
TRVboolean BSzigzag(BSrc *rc, double *p0, double *p1, double *p2, double *normal,
                    int *right_side, int *k);
/* Gap between off1 and off2 closed; *arc_type -65 none, -64 conic, -63
 * circular arc, -62 polyline, -61 one segment. Codes: BSNOSOLUTION for every
 * failure. */
void BSofk3arc(TRVbsp_curve *cv1, TRVbsp_curve *cv2, TRVbsp_curve *off1, TRVbsp_curve *off2,
               TRVshort fillet, double d1, double d2, double *normal, int right_side,
               int *arc_type, TRVbsp_curve **arc, BSrc *rc);

/* ---- assembling and closing ---------------------------------------------------------------- */
void BSofupdeg(TRVbsp_curve *cv1, TRVbsp_curve *cv2, TRVshort *order, TRVshort *rational,
               TRVlong *nr_poles, BSrc *rc);
void BSofrparcv(TRVbsp_curve *curve, double ts, double te, BSrc *rc);
void BSofcvjoin(TRVbsp_curve *cv1, TRVbsp_curve *cv2, TRVbsp_curve *join_cv, BSrc *rc);
/* The offset last of a closed curve closed at the corner of its seam: cut at
 * the crossing of its ends where they overlap, a gap bridged (BSofk3arc);
 * ends that should overlap but cross neither each other nor the offset
 * anywhere (the curve turns away just after its seam) are bridged as a gap. */
void BSofmkcls(TRVbsp_curve *in_curve, TRVbsp_curve *last, TRVbsp_curve *span1,
               TRVbsp_curve *span2, double *normal, int code1, double d, int right_side,
               TRVbsp_curve **result_cur, BSrc *rc);

/* ---- two-piece join ------------------------------------------------------------------------ */
void BS2cvsoffpg(TRVbsp_curve *cv1, TRVbsp_curve *cv2, int position, double d, TRVshort fillet,
                 int right_side, double *nor_vec, TRVshort *after_int, double *ref_pt,
                 TRVbsp_curve *off1, TRVbsp_curve *off2, TRVshort *gap, TRVbsp_curve **off12,
                 int *degen, BSrc *rc);

/* ---- offsets by a distance law ----------------------------------------------------------- */
/* The law: with linear nonzero the distance at law position s (0..1) is
 * d1 + (d2 - d1) s; otherwise law_cv read as a graph y(x), scaled so that its
 * points at fpar0 and fpar1 take d1 and d2 (BSlawcvvals). A negative value
 * offsets to the other side. */
/* Offset in the xy-plane of a local frame by a distance law. The curve is
 * cut at its cusps; the law position is the curve's parameter, mapped onto
 * [0, 1], at the ends of each smooth span and follows arc length in the
 * xy-plane inside it. The result has the curve's range; a closed curve gets
 * a closed offset when the offsets at its ends meet alike. d1 = d2 = 0 gives
 * a copy. After a failure *off_cv is NULL. Codes: BSNULL, BSINARG (curve,
 * non-finite values, right_side not +1 or -1); BSDEGENERATE when no span has
 * a length; BSNOMEMORY, BSNOSTKMEMORY; BSNOSOLUTION for an unusable law and
 * every other failure of a span offset or joint. */
void BSxycvoffwl(TRVbsp_curve *cv, double d1, double d2, TRVshort linear, TRVbsp_curve *law_cv,
                 double fpar0, double fpar1, TRVshort code1, double *normal, int right_side,
                 TRVbsp_curve **off_cv, BSrc *rc);
/* One joint of the law offset: like BS2cvsoffpg, with the span offsets made
 * by BSvrcvofwtp over the law positions [par1, par12] and [par12, par2].
 * *off1 and *off2 are NULL or records owned by the caller: position 1 or 4
 * replaces both, any other position keeps *off1 (the first span's offset)
 * and replaces *off2; either may be reallocated. The corner is classified
 * for the side the law's value at par12 offsets to, rounded with the
 * distance the first offset reaches there. Codes: BSNOMEMORY, BSNOSTKMEMORY;
 * -1 for every other failure. */
void BS2cvsoffwl(TRVbsp_curve *cv1, TRVbsp_curve *cv2, int position, double d1, double d2,
                 double par1, double par12, double par2, TRVshort linear, TRVbsp_curve *law_cv,
                 double fpar0, double fpar1, TRVshort fillet, int right_side, double *nor_vec,
                 TRVshort *after_int, double *ref_pt, TRVbsp_curve **off1, TRVbsp_curve **off2,
                 TRVshort *gap, TRVbsp_curve **off12, int *degen, BSrc *rc);
/* Offset of one smooth span by the law over the law positions [minpar,
 * maxpar], interpolated by arc length: exact offset points at the nodes of a
 * constant offset's knot vector, fitted. right_side nonzero: right. With
 * dir_known 0 the side comes from dirpt. normal is not read (the offset is
 * made about +z). *off_cv a new record, NULL after a failure. Codes: -1 for
 * every failure. */
void BSvrcvofntp(TRVbsp_curve *cv, double *dirpt, TRVshort dir_known, double *normal,
                 TRVshort right_side, double dist1, double dist2, TRVshort linear,
                 TRVbsp_curve *law_cv, double fpar0, double fpar1, double minpar, double maxpar,
                 TRVbsp_curve **off_cv, BSrc *rc);
/* BSvrcvofntp, then the offset's first (modsttnpol) and last (modendtnpol)
 * legs turned parallel to the span's, keeping their lengths. */
void BSvrcvofwtp(TRVbsp_curve *cv, double *dirpt, TRVshort dir_known, double *normal,
                 TRVshort right_side, double dist1, double dist2, TRVshort linear,
                 TRVbsp_curve *law_cv, double fpar0, double fpar1, double minpar, double maxpar,
                 TRVshort modsttnpol, TRVshort modendtnpol, TRVbsp_curve **off_cv, BSrc *rc);

/* ---- trimming and extension of neighbouring pieces ------------------------------------------ */
/* Cuts cv1's end and (position 3, 4) cv2's start at their crossing in the
 * plane z = 0; a crossing at the joint itself is a cut there. Codes:
 * BSPARALLEL (-12) when nothing is cut. */
void BScvinttrmd(double d1, double d2, TRVbsp_curve *cv1, TRVbsp_curve *cv2, int position,
                 double *ret_pt, TRVshort *after_int, int *degen, BSrc *rc);
/* Extends off1's end and off2's start until they meet (polynomially, then
 * along tangents), or makes *line from one to the other. */
void BSexttrmcmp(TRVbsp_curve *off1, TRVbsp_curve *off2, double d1, double d2,
                 TRVshort *after_int, double *ret_pt, TRVbsp_curve **line, TRVshort *polyext,
                 TRVbsp_curve *new_off1, TRVbsp_curve *new_off2, BSrc *rc);

/* ---- joins of a composite curve's offset pieces --------------------------------------------- */
/* Output table of the joins: off_table[*tab_inx] the index of the input piece
 * an output curve offsets (or the corner code of a piece put between two
 * offsets: -61 a connecting line, the arc code of BSofk3arc), noff_dist its
 * distance; *tab_inx advances only after every output curve of the call
 * exists. Output curves are new records owned by the caller, also after a
 * failure. The input offsets are never changed. */
/* Smooth joint: kept, closed (equal distances) or extended and trimmed. */
void BScmpmrgoff(TRVbsp_curve *off1, TRVbsp_curve *off2, double d1, double d2, int cv_index,
                 TRVshort *after_int, double *ret_pt, int *tab_inx, int *off_table,
                 double *noff_dist, TRVbsp_curve **outcv1, TRVbsp_curve **outcv2,
                 TRVbsp_curve **outcv3, BSrc *rc);
/* Overlapping joint: off2 and off3 cut at their crossing, else off1 (may be
 * NULL) against off3 with off2 shrunk to a point, else extended or trimmed. */
void BScmpintoff(TRVbsp_curve *off1, TRVbsp_curve *off2, TRVbsp_curve *off3, int position,
                 double d1, double d2, double d3, int cv_index, int *tab_inx, int *off_table,
                 double *noff_dist, TRVshort *after_int, double *ret_pt, TRVbsp_curve **outcv1,
                 TRVbsp_curve **outcv2, TRVbsp_curve **outcv3, TRVbsp_curve **outcv4, BSrc *rc);
/* Gap at a corner: offcv1's end and offcv2's start extended until they meet, else
 * (or at once when fillet is non-zero) the corner arc of BSofk3arc between
 * them; *outcv3 only when an arc is made. after_int is cleared on return.
 * Outputs are set only on success. Codes: BSNULL; BSINARG for an unusable
 * offset record; passes on the extension, the start cut and BSofk3arc. */
void BScmpextoff(TRVbsp_curve *incv1, TRVbsp_curve *incv2, TRVbsp_curve *offcv1,
                 TRVbsp_curve *offcv2, TRVshort fillet, double d1, double d2, double *nor_vec,
                 int sign, int cv_index, TRVshort *after_int, double *ret_pt, int *tab_inx,
                 int *off_table, double *noff_dist, TRVbsp_curve **outcv1, TRVbsp_curve **outcv2,
                 TRVbsp_curve **outcv3, BSrc *rc);
/* Closing joint of a closed chain's offset, between the end offset (after
 * offcv_left, may be NULL) and the start offset (before offcv_rt, may be
 * NULL): outcv1..outcv4 are the four offsets as joined (outcv1/outcv4 only
 * when given), *outcv5 an arc or connecting line put between them, the only
 * curve that gets a table entry. Outputs are set only on success. Codes:
 * BSNULL; BSINARG for an unusable record; BSDEGENERATE for a zero tangent
 * of the base curves at the joint; passes on the cuts and extensions. */
void BScmpoffcls(TRVbsp_curve *incv_end, TRVbsp_curve *incv_start, TRVbsp_curve *offcv_left,
                 TRVbsp_curve *offcv_end, TRVbsp_curve *offcv_start, TRVbsp_curve *offcv_rt,
                 double d_left, double d_end, double d_start, double d_rt, int num_valid,
                 TRVshort fillet, double *nor_vec, int sign, int *tab_inx, int *off_table,
                 double *noff_dist, TRVshort *after_int, double *ret_pt, TRVbsp_curve **outcv1,
                 TRVbsp_curve **outcv2, TRVbsp_curve **outcv3, TRVbsp_curve **outcv4,
                 TRVbsp_curve **outcv5, BSrc *rc);

/* ---- offset of a chain of curves ----------------------------------------------------------- */
/* One chain already in the offset frame: every curve offset by its code
 * (51 constant, 52 a corner rebuilt between its neighbours, 53 a distance
 * blended from the previous to the next curve's), the pieces joined at every
 * joint and, when closed, at the closing joint. codes and off_dist are read
 * through index (the caller's numbering, which off_table reports; corner
 * pieces carry negative codes). tran_off_cvs needs 2 x num_valid + 1 null
 * slots; the pieces stored there belong to the caller, also after a
 * failure. Codes: -6 an open chain beginning or ending with a corner curve,
 * or two curves both blended; BSINARG an unknown code, a chain with no piece
 * before its first corner, a single curve that is a corner or blended,
 * two curves one of them a corner; passes on the callees. */
void BScmpcvoff1(int num_valid, TRVbsp_curve **new_cvs, int *codes, int *index, int sign,
                 double *nor_vec, double *off_dist, TRVshort fillet, TRVshort closed,
                 int *num_off_cvs, TRVbsp_curve **tran_off_cvs, int *off_table, BSrc *rc);
/* A chain of num_cvs curves offset to one side (right_side nonzero: right
 * seen along nor_vec) by per-curve distances (off_uniform: off_dist[0] and
 * codes[0] for all). A negative distance offsets to the other side, as in
 * BScvoffsetd: the chain goes there when a distance lies below -dist_tol,
 * by the distances' lengths; distances within dist_tol of 0 give copies of
 * the curves. The chain is optionally freed of its loops (rm_loop 1 returns them:
 * the loops nested in each stretch cut out, or the stretch itself when none
 * is, and every stretch cut out whole when those loops do not fit the loop
 * arrays; 2 drops them). With its loops removed, and every curve offset by a
 * constant distance (51 in codes), what remains nearer the chain than the
 * distances (a point of a piece nearer a curve than the smaller of that
 * curve's distance and its own curve's, less twice offset_tol or dist_tol)
 * is cut off too (a piece put between two offsets keeps the smaller of
 * their distances while it joins both, else the distance of the one it
 * still joins), and neighbouring stretches that cross are joined there;
 * stretches whose ends lie within the larger of their distances of each
 * other are bridged by a straight piece (-61) or, where that comes nearer,
 * by circular arcs that keep the distance (-63): the longest run left is
 * the offset (a closed chain's offset cut open is open), the other runs
 * follow the loops (rm_loop 1), counted in num_loops with them. A sharp
 * corner (fillet 0) turning more than 120 degrees whose offset ends already
 * lie within the band of the chain is rounded about its point; a sharp
 * corner's polyline between curves at different distances that comes
 * nearer the chain than the smaller one is replaced by the arc of the
 * larger one about the corner. off_cvs, off_table and the loop arrays hold 2 x num_cvs + 1
 * entries; every off_cvs entry is null or a curve of the caller's, also after
 * a failure. Codes: BSINARG fewer than 2 curves, no curve left along
 * nor_vec, a count that would pass the arrays, distances to both sides (one
 * above dist_tol, another below -dist_tol) or one not finite; BSNOSOLUTION
 * no stretch of the offset keeps the distance; BSNOTCONNECTED (47) pieces
 * that do not connect, at the closing joint too (returned); passes on the
 * callees. */
void BScmpcvoffl(int num_cvs, TRVbsp_curve **cvs, TRVshort right_side, double *nor_vec,
                 double *off_dist, TRVshort off_uniform, int *codes, TRVshort fillet,
                 TRVshort rm_loop, TRVshort closed, int *num_offcvs, TRVbsp_curve **off_cvs,
                 int *off_table, int *num_loops, int *numcvs_lp, TRVbsp_curve **loops,
                 int *loop_table, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
