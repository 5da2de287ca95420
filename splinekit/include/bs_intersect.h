/* splinekit - intersections of two curves: crossing points and overlaps
 * (stretches along which the curves coincide), the span and patch range trees
 * that pair pieces whose boxes can touch, Bezier span pairs, lines, arcs and
 * tangent contacts.
 *
 * Parameters are always the records' own knot values (a curve's parameter runs
 * from knots[order - 1] to knots[num_poles]); results for the first curve
 * argument go to par0 / over0, for the second to par1 / over1.
 * Tolerances (BSparameters): dist_tol [1], dist_sqtol [2], dot_tol [3],
 * cross_sqtol [5], basis_tol [12], zero_tol [16], overlap_tol [18]; knot
 * tolerances per curve from BScvkttol2. Routines that read a non-rational
 * record set its weights pointer to NULL. Every routine logs a non-zero code
 * under its own name.
 *
 * Result buffers. The two-curve routines that return points and overlaps take
 * this argument block after their curves and options:
 *   num_in_pts, num_in_over  capacities of the caller's arrays (points,
 *                            overlaps); 0 with NULL arrays is allowed
 *   int_pts, par0, par1      num_in_pts points and parameters on each curve
 *   end_pts, over0, over1    2 num_in_over entries: overlap k runs from entry
 *                            2k to entry 2k + 1; over0 ascends
 *   n_int, nover             counts returned
 *   out_pt_alloc,            TRUE when that kind came back in allocated
 *   out_over_alloc           arrays instead of the caller's
 *   xint_pts, xpar0, xpar1,  the allocated arrays (exactly n_int or
 *   xend_pts, xover0, xover1 2 nover entries, BSdbgalloc), else NULL
 * At entry every output is cleared (counts 0, flags FALSE, pointers NULL). A
 * kind whose count exceeds the caller's capacity goes wholly to allocated
 * arrays and the caller's arrays of that kind are not written. The caller
 * frees every non-NULL x array with BSdbgfree, also after a failure (an
 * allocation that failed midway leaves the arrays made before it). BSlnln_int
 * uses the caller's overlap arrays only when num_in_over is at least 2.
 *
 * Codes (bserror.h) met here: BSNOMEMORY (-13), BSNOSTKMEMORY (33),
 * BSCAPACITY (44, a fixed capacity exceeded: a range tree of more than 20
 * levels, more points than a span pair's 256), BSNOCONTACT (-12, no tangent
 * contact or principal normal), BSSAMECIRCLE (46, two circles that coincide),
 * BSOUTOFDESN (2, an order above 16 reaching the 16-pole span records),
 * BSNULL (3), BSINARG (-2), BSDEGENERATE (-6).
 */
#ifndef SPLINEKIT_BS_INTERSECT_H
#define SPLINEKIT_BS_INTERSECT_H

#include <stddef.h>

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Highest order of a span that the span-pair routines accept. */
#define BS_MAX_SPAN_ORDER 16
/* Room a caller gives BSxbzs4 and BSxspnspn for the points of one span pair. */
#define BS_SPAN_PAIR_POINTS 256
/* Levels of a range tree. */
#define BS_RANGE_TREE_LEVELS 20
/* Entries by which a range-tree candidate list is allocated and grows. */
#define BS_CANDIDATE_STEP 200

/* Node of a two-way (span or chord) range tree. Level 0 holds the leaves;
 * node i of level l + 1 has the children 2i and 2i + 1 of level l. A leaf
 * holds its span (chord) number in both next entries. */
typedef struct BStree_ptrc {
  TRVshort over;      /* the box meets the pruning box: only such nodes are entered */
  int n_next;         /* children still linked (leaf: 0) */
  TRVpoint rng[2];    /* box minimum, maximum */
  int next[2];        /* children in the level below, or the span number */
} BStree_ptrc;

/* Node of a four-way (patch) range tree; a leaf holds its cell's u and v
 * indices in next[0] and next[1]. */
typedef struct BStree_ptr {
  TRVshort over;
  int n_next;
  TRVpoint rng[2];
  int next[4];
} BStree_ptr;

/* Analytic description of a circle or circular arc with the B-spline curve
 * it describes (only the fields BSx2gmcarcs reads are explained). */
typedef struct BSgeom_bsp_curve {
  TRVshort geom_prop;
  TRVshort bscv_flag;
  TRVshort type;        /* 2: full circle; otherwise a circular arc */
  TRVpoint pt1;         /* centre */
  TRVpoint pt2;         /* start point (a full circle's seam) */
  TRVpoint pt3;         /* end point of an arc */
  TRVpoint pt4, pt5;
  TRVvector vec1;       /* unit plane normal; the arc runs counter-clockwise about it */
  TRVvector vec2;       /* unit vector from the centre to the start */
  TRVvector vec3;       /* unit vector from the centre to the end of an arc */
  TRVvector vec4, vec5;
  double len1;          /* radius */
  double len2;          /* sweep in radians (2 pi for a full circle) */
  double len3, len4;
  TRVlong int1;
  double *array1;
  TRVbsp_curve *bspcv;  /* the curve described; its knot range is the parameter range */
} BSgeom_bsp_curve;

/* ---- two curves ---------------------------------------------------------------------- */

/* Every crossing point and overlap of cv0 and cv1 (open, closed or periodic,
 * order up to 16): points in ascending cv0 parameter, overlaps ascending in
 * cv0. rem_dup TRUE treats points that coincide in space as one; FALSE only
 * those whose parameters on both curves agree as well. An overlap pairs two
 * stretches that lie within dist_tol of each other all along; curves whose
 * poles lie within a few dist_tol of one line are met along it, an overlap
 * for each stretch they share where they keep within dist_tol of each
 * other, whether or not the poles lie exactly on the line. A non-rational
 * record's weights pointer is set to NULL; a single-span cv1 (or cv0) may be
 * clamped in place. Codes: BSOUTOFDESN for an order above 16 (nothing
 * written); BSNOMEMORY; BSNOSTKMEMORY; BSCAPACITY; passes on the callees. */
void BScvcvint(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, int num_in_pts,
               int num_in_over, TRVpoint *int_pts, double *par0, double *par1,
               TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
               TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts,
               double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0,
               double **xover1, BSrc *rc);

/* Two circles or circular arcs given analytically: points and common pieces
 * (at most two of each) on the carc1->bspcv and carc2->bspcv parameters.
 * Codes: BSNOMEMORY; passes on the plane, circle, line-sphere, arc-angle and
 * projection routines. */
void BSx2gmcarcs(BSgeom_bsp_curve *carc1, BSgeom_bsp_curve *carc2, int num_in_pts,
                 int num_in_over, TRVpoint *int_pts, double *par0, double *par1,
                 TRVpoint *end_pts, double *over0, double *over1, int *num_int, int *nover,
                 TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts,
                 double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0,
                 double **xover1, BSrc *rc);

/* ---- span range trees ------------------------------------------------------------------ */
/* The caller gives num_rng and rng_ptr of BS_RANGE_TREE_LEVELS entries and
 * frees every level (rng_ptr[0 .. num_level - 1]) with BSdbgfree; after a
 * failure no level is left to free. Candidate lists come from BSdbgalloc with
 * room for BS_CANDIDATE_STEP entries and are enlarged by the queries. */

/* Tree over the spans of curve (leaf boxes: the span's poles widened by
 * 10 dist_tol; spans shorter than the knot tolerance left out), pruned
 * against the box [min, max]. Codes: BSCAPACITY beyond 20 levels;
 * BSNOMEMORY; passes on BScvkttol2 and BSbx2. */
void BScvspnrgtr(TRVbsp_curve *curve, const double *min, const double *max, int *num_level,
                 int *num_rng, BStree_ptrc **rng_ptr, BSrc *rc);
/* Appends to (*ind)[*num ...] the leaves whose boxes meet srange (minimum,
 * maximum), starting at node rng_ctr of level - 1 (whole tree: level =
 * num_level, rng_ctr 0), in ascending order. Codes: BSNOMEMORY when the list
 * cannot grow (the entries found so far stay). */
void BScvcmp_rng(const TRVpoint *srange, int level, BStree_ptrc **rng_ptr, int rng_ctr, int *num,
                 int **ind, BSrc *rc);

/* Patch tree over the numu x numv grid netpt (u fastest) with one mid-cell
 * point per cell; leaf boxes widened by 1.2 times the bulge. Codes:
 * BSCAPACITY; BSNOMEMORY. */
void BSrng_tree(int numu, int numv, const TRVpoint *netpt, const TRVpoint *midpt,
                const double *min, const double *max, int *num_level, int *num_rng,
                BStree_ptr **rng_ptr, BSrc *rc);
/* Box of four (two) points widened by dist, and whether it meets [lmin, lmax].
 * Codes: none. */
void BSset_rng(const double *pt1, const double *pt2, const double *pt3, const double *pt4,
               double dist, const double *lmin, const double *lmax, TRVpoint *range,
               TRVboolean *intersect, BSrc *rc);
void BScvset_rng(const double *pt1, const double *pt2, double dist, const double *lmin,
                 const double *lmax, TRVpoint *range, TRVboolean *intersect, BSrc *rc);
/* Patch-tree query: cell indices into (*ind_u)[...] and (*ind_v)[...].
 * Codes: BSNOMEMORY. */
void BScmp_rng(const TRVpoint *srange, int level, BStree_ptr **rng_ptr, int rng_ctr, int *num,
               int **ind_u, int **ind_v, BSrc *rc);
/* Chord tree over num points (midpt: one mid-chord point per chord, may be
 * NULL when o2ind, the chords of an order-2 curve, which are not widened).
 * Codes: BSCAPACITY; BSNOMEMORY; BSINARG for fewer than two points. */
void BScvrngtree(int num, const TRVpoint *netpt, const TRVpoint *midpt, const double *min,
                 const double *max, TRVboolean o2ind, int *num_level, int *num_rng,
                 BStree_ptrc **rng_ptr, BSrc *rc);

/* ---- span pairs -------------------------------------------------------------------------- */
/* Spans: one-span curves (num_poles == order <= 16) on clamped knots in the
 * parent curve's parameters. A pair returns at most BS_SPAN_PAIR_POINTS
 * entries; an overlap comes back as its two ends with *overlap TRUE. */

/* Dispatcher: code1, code2 are the spans' classes (1 point, 2 two-pole
 * segment, 3 other). Codes: BSOUTOFDESN for a span of order above 16. */
void BSxspnspn(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int code1, int code2, int *n_int,
               TRVpoint *int_pts, double *par1, double *par2, TRVboolean *overlap, BSrc *rc);
/* End contacts, coincidence, and the arc, line or general method. */
void BSbzbz_int(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *numint, TRVpoint *int_pts,
                double *par1, double *par2, TRVboolean *overlap, BSrc *rc);
/* At most two contacts of the spans' ends (within overlap_tol), ascending in
 * u (parameters on a_curve; v on b_curve); points, u and v need room for 4.
 * Returns FALSE when a callee failed. */
TRVboolean BSendpoint(BSrc *rc, TRVbsp_curve *a_curve, TRVbsp_curve *b_curve, int *num,
                      TRVpoint *points, double *u, double *v);
/* Whether two spans that touch at two contacts (par1, par2: the two contact
 * parameters on each) coincide between them. */
void BSbzoverlap(TRVbsp_curve *curve1, TRVbsp_curve *curve2, const double *par1,
                 const double *par2, TRVboolean *overlap, BSrc *rc);
/* End contacts merged with interior points (those within dist_tol of a
 * contact, within 1000 dist_tol when tangent, dropped). Codes: BSNOSTKMEMORY. */
void BScvcv_comb(int end_num, int int_num, TRVboolean tangent, const TRVpoint *end_pts,
                 const TRVpoint *int_pts, const double *end1, const double *end2,
                 const double *par1, const double *par2, int *out_num, TRVpoint *out_pts,
                 double *out_par1, double *out_par2, BSrc *rc);
/* Two spans that are single points: at most one point, at the middle of both
 * ranges when the spans meet. */
TRVboolean BSpt_pt(BSrc *rc, TRVbsp_curve *curvea, TRVbsp_curve *curveb, int *n_int, TRVpoint *p,
                   double *ua, double *vb);
/* Appends one span pair's result to a raw result store whose fixed arrays
 * hold 100 points and 100 overlaps; the arrays are passed by address and move
 * to larger BSdbgalloc blocks as the store grows (*pt_alloc, *over_alloc count
 * the moves; a moved block is freed by the next move, the last by the owner).
 * Codes: BSNOMEMORY (the store keeps its arrays and counts). */
void BSspnspnmem(int tnum, const TRVpoint *temp_pts, const double *temp_par0,
                 const double *temp_par1, TRVboolean overlap, double dist_sqtol, int *spn_num_pts,
                 TRVpoint **spn_pts, double **spn_par0, double **spn_par1, int *spn_num_over,
                 TRVpoint **spn_over, double **spn_over0, double **spn_over1, int *pt_alloc,
                 int *over_alloc, BSrc *rc);

/* ---- merging --------------------------------------------------------------------------- */

/* Raw points and overlap pieces of two curves (parameters of cv0 in tpar0 and
 * tover0) joined into chains, filtered, ordered and written through the
 * result buffers; swapped_cvs TRUE says cv0 is the caller's second curve (the
 * caller then passes its buffers exchanged). The raw arrays are rewritten.
 * Codes: BSNOSTKMEMORY; BSNOMEMORY; passes on BStagsort and BSbx2. */
void BScvcv_sort(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, TRVboolean swapped_cvs,
                 double knot_tol0, double knot_tol1, int tnum_int, int tnum_over, TRVpoint *tpts,
                 double *tpar0, double *tpar1, TRVpoint *tover, double *tover0, double *tover1,
                 int num_in_pts, int num_in_over, TRVpoint *int_pts, double *par0, double *par1,
                 TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
                 TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts,
                 double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0,
                 double **xover1, BSrc *rc);

/* ---- points, segments and polylines ------------------------------------------------------ */

/* A point curve cv0 against cv1 (code: class of cv1): *n_int 0 or 1.
 * Codes: pass on the callees. */
void BSptcv_int(TRVbsp_curve *cv0, TRVbsp_curve *cv1, int code, int *n_int, double *int_pt,
                double *par0, double *par1, BSrc *rc);
/* Contacts of the end points of two pole sequences (up to 4, parameters 0 or
 * 1); tol_opt TRUE uses dist_sqtol as given, FALSE BSparameters[2]. */
void BSendpt_int(int num1, int num2, TRVshort rat1, TRVshort rat2, const double *pts1,
                 const double *pts2, const double *wts1, const double *wts2, TRVboolean tol_opt,
                 double dist_sqtol, int *n_int, TRVpoint *end_pts, double *end_par1,
                 double *end_par2, BSrc *rc);
/* Two segments (end points line0[0..1], line1[0..1]) of two-pole curves with
 * knot vectors knots0, knots1, through the result buffers. */
void BSlnln_int(const TRVpoint *line0, const TRVpoint *line1, const double *knots0,
                const double *knots1, int num_in_pts, int num_in_over, TRVpoint *int_pts,
                double *par0, double *par1, TRVpoint *end_pts, double *over0, double *over1,
                int *n_int, int *nover, TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc,
                TRVpoint **xint_pts, double **xpar0, double **xpar1, TRVpoint **xend_pts,
                double **xover0, double **xover1, BSrc *rc);
/* End contacts of two segments (0 to 2; intpts room for 2) with their
 * segment parameters; *within_dist TRUE when one lies within dist_tol.
 * Codes: BSDEGENERATE for a segment shorter than basis_tol. */
void BSlnendpt(const double *pt11, const double *pt12, const double *pt21, const double *pt22,
               int *n_int, TRVpoint *intpts, double *par1, double *par2, TRVboolean *within_dist,
               BSrc *rc);
/* Two polylines (order-2 curves) through the result buffers. */
void BSlsls_int(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, int num_in_pts,
                int num_in_over, TRVpoint *int_pts, double *par0, double *par1,
                TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
                TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts,
                double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0,
                double **xover1, BSrc *rc);
/* Appends one segment pair's results to the store of BSlsls_int (two results
 * in the collinear-overlap mode are an overlap, chained onto a stored one
 * when their ends meet within dist_sqtol at the same parameters of both
 * polylines and the two run the same way on both, or the opposite way on
 * both). Codes: BSNOMEMORY. */
void BSlslsmem(int tnum, const TRVpoint *seg_pts, const double *seg_par0, const double *seg_par1,
               double dist_sqtol, int *tnum_int, TRVpoint **tpts, double **tpar0, double **tpar1,
               int *n_over, TRVpoint **tover, double **tover0, double **tover1, int *pt_alloc,
               int *over_alloc, BSrc *rc);

/* ---- Bezier spans -------------------------------------------------------------------------- */

/* Isolated crossings of two general spans by node polylines and Newton
 * iteration; *tangent 1 when a crossing was refined as a tangent contact.
 * int_pts, par1 and par2 need room for BS_SPAN_PAIR_POINTS entries. Codes:
 * BSOUTOFDESN for a span of order above 16; BSCAPACITY when more points
 * arise (the first BS_SPAN_PAIR_POINTS are kept); passes on the callees. */
void BSxbzs4(TRVbsp_curve *bez1, TRVbsp_curve *bez2, int *n_int, TRVpoint *int_pts, double *par1,
             double *par2, TRVshort *tangent, BSrc *rc);
/* Node points of a span (room for 76) and the largest deviation of the node
 * polyline from the span at its segments' middles. */
void BSspnndptpr(TRVbsp_curve *bez, int *num, TRVpoint *nodpts, double *nodpars, double *tol,
                 BSrc *rc);
/* Gauss-Newton for a common point of two curves from *par1, *par2 (written
 * back only on success); *isuccess 1 at a common point within dist_tol.
 * Codes: evaluation failures only. */
void BScvcviter(TRVbsp_curve *c1, TRVbsp_curve *c2, TRVshort closed1, TRVshort closed2,
                double knot_tol1, double knot_tol2, double *par1, double *par2, double *intpt,
                TRVshort *isuccess, BSrc *rc);

/* ---- lines and arcs ---------------------------------------------------------------------- */

/* Two circular-arc spans with their centres and radii: points on both (room
 * for 2). Codes: BSNULL; passes on the callees (not BSSAMECIRCLE). */
void BSxbzarcarc(TRVbsp_curve *arc1, const double *C1, double rad1, TRVbsp_curve *arc2,
                 const double *C2, double rad2, TRVshort *num, TRVpoint *intpts,
                 double *arc1pars, double *arc2pars, BSrc *rc);
/* A straight span and a circular-arc span. Codes: BSNULL; passes on. */
void BSxbzlnarc(TRVbsp_curve *ln, TRVbsp_curve *arc, const double *center, double rad,
                TRVshort *num, TRVpoint *intpts, double *lnpars, double *arcpars, BSrc *rc);
/* Two coplanar full circles (centre, radius, unit normal): 0, 1 or 2 points.
 * Codes: BSSAMECIRCLE for one circle twice; concentric circles otherwise give
 * no point. */
void BSxarcarc(const double *C1, double rad1, const double *N1, const double *C2, double rad2,
               const double *N2, TRVshort *num, TRVpoint *intpts, BSrc *rc);
/* The line through P1 and P2 against a sphere: 0, 1 (touching) or 2 points,
 * the first further along P1 -> P2. Codes: pass on BSproj0 and BSnorvec. */
void BSxlnsph(const double *P1, const double *P2, const double *center, double rad,
              TRVshort *num, TRVpoint *intpts, BSrc *rc);

/* ---- tangent contacts ---------------------------------------------------------------------- */

/* Refines a near-tangent crossing from (inpar1, inpar2) as a tangent contact;
 * the points there in pt1, pt2. Codes: BSNOCONTACT when the solver does not
 * converge or the points are not closer than at the start; passes on. */
void BSpttan2cvs(TRVbsp_curve *bez1, TRVbsp_curve *bez2, double inpar1, double inpar2,
                 double k_tol1, double k_tol2, double *par1, double *par2, double *pt1,
                 double *pt2, BSrc *rc);
/* Unit principal normal at *par from the left and, at a knot where the curve
 * is not twice continuously differentiable, from the right (*code set to 1 when the
 * two differ). Codes: BSNOCONTACT (FALSE) for a straight segment or where no
 * normal is defined. */
TRVboolean BSprncp_nor(BSrc *rc, TRVbsp_curve *curve, const double *par, double *lft_norm,
                       double *rt_norm, TRVshort *code);

/* ---- plane and curve ------------------------------------------------------------------------ */

/* The curve against the unbounded plane through point with the given normal
 * (normalised in place): *n_int crossing points (int_points, 3 doubles each,
 * and their parameters u) and *n_seg ranges [a, b] (a < b) over which the
 * curve lies in the plane. Points come as the start point on the plane (if
 * any), the crossings span by span, the end point on the plane (if any);
 * segments as the vanishing ranges, then the stretches found between two
 * crossings. A closed curve whose closing point lies on the plane without
 * being found as a crossing reports it at both ends of its range. The caller
 * gives every array room for num_poles entries; at most that many are
 * written. BSparameters[BSTOLPARAM] holds the curve's knot tolerance during
 * the call and is restored on every exit. Returns FALSE on failure. Codes:
 * BSDEGENERATE for a zero normal; BSCAPACITY when more than num_poles points
 * or segments arise (the first num_poles are written); BSNOSTKMEMORY;
 * BSNULL; passes on BScvkttol2, BSbzeroes, BScveval, BStagsort. */
TRVboolean BSpl_cv_int(BSrc *rc, TRVbsp_curve *curve, const double *point, double *normal, int *n_int,
                       double *int_points, double *u, int *n_seg, double *a, double *b);

/* ---- self-intersection ------------------------------------------------------------------------- */

/* Where a curve meets itself: *n_int pairs (a_par[k] <= b_par[k]) of
 * parameters at which it passes one point, and *nover overlaps: the curve
 * from c_over[k] to d_over[k] (ascending) runs over the curve from e_over[k]
 * to f_over[k] (e_over > f_over when it runs back). The six arrays are
 * allocated with BSdbgalloc for the caller to free with BSdbgfree; an array
 * whose count is 0 is NULL (all six when nothing is found), also after a
 * failure. Contacts of neighbouring spans and a closed curve's closing point
 * are not reported. Codes: BSNULL for a missing record or result pointer;
 * BSINARG or BSINVKNOTS for a record that is no valid curve (counts that do
 * not fit the order, a pole coordinate beyond 1e100 in size, a weight not
 * positive, knots not finite or descending, an empty range); a valid curve
 * gets no other code of its own (copies of a knot rounding steps apart and
 * knot intervals short in parameter are valid); BSOUTOFDESN for an order
 * above 16; BSNOMEMORY; BSNOSTKMEMORY; passes on the callees. */
TRVboolean BScv_slfint(BSrc *rc, TRVbsp_curve *in_cur, int *n_int, double **a_par, double **b_par, int *nover,
                       double **c_over, double **d_over, double **e_over, double **f_over);
/* Self-intersections of one Bezier span (num_poles == order <= 16) by
 * halving: pairs in *par1, *par2 (allocated, par1[k] <= par2[k], NULL when
 * none). Codes: BSOUTOFDESN for an order above 16; BSNOMEMORY; passes on. */
TRVboolean BSspnslfint(BSrc *rc, TRVbsp_curve *span, int *n_int, double **par1, double **par2);
/* One halving step: the top pair of *stack (*num entries, heap-path records
 * owning heap-path arrays) is copied into a_copy and b_copy (records with
 * room for one span) and freed; the halves of either piece that may still
 * cross itself are pushed. Codes: BSNOMEMORY; passes on. */
TRVboolean BStst_stack(BSrc *rc, int *num, TRVbsp_curve ***stack, TRVbsp_curve *a_copy, TRVbsp_curve *b_copy);
/* *slfint TRUE when the line string through num points (3 doubles each)
 * meets itself (points closer than dist_tol to their predecessor dropped).
 * Codes: BSNOSTKMEMORY; passes on BSxlnln and BSpt_on_lne. */
TRVboolean BSls_slfint(BSrc *rc, int num, const double *pnts, TRVboolean *slfint);
/* *inbox TRUE when the first or the last pole lies in the box of the other
 * poles (widened by dist_tol / sqrt 3). Codes: pass on BSbx2. */
TRVboolean BSendptinbx(BSrc *rc, const TRVbsp_curve *curve, TRVboolean *inbox);

/* ---- fences ------------------------------------------------------------------------------------- */
/* A fence is a closed boundary in the plane z = 0 of its own coordinates,
 * extruded from z = 0 to z = height: a closed polygon (TRVrt_prism) or a
 * closed planar curve (TRVcv_prism). matrix (16 doubles by rows) maps fence
 * coordinates to model coordinates: its upper-left 3 x 3 block R must be a
 * rotation and elements 3, 7, 11 are the translation t; a model point p has
 * fence coordinates R^T (p - t). Point results: 0 outside, 1 inside, 2 on
 * the boundary (within dist_tol). */
typedef struct TRVpolyline {
  TRVlong num_points;
  TRVpoint *points;  /* closed as a fence: the last point repeats the first */
} TRVpolyline;
typedef struct TRVrt_prism {
  double matrix[16];
  TRVpolyline polygon;
  double height;
} TRVrt_prism;
typedef struct TRVcv_prism {
  double matrix[16];
  TRVbsp_curve curve;  /* closed (phy_closed) and planar */
  double height;
} TRVcv_prism;

/* One point against a closed polygon in the x-y plane (same coordinates),
 * classified by its nearest boundary point; the orientation is worked out
 * and returned when orient_known is FALSE. Codes: BSINARG for a polygon that
 * is not closed; passes on the callees. */
void BSpt_in_plg(TRVpolyline polygon, const double *pt, TRVboolean orient_known, TRVboolean *pos_orient, int *ind,
                 BSrc *rc);
/* One point against a closed planar curve in the x-y plane. Codes: BSINARG
 * for a curve not closed or not planar, or a closed curve of two distinct
 * poles; BSNOSOLUTION when no nearest point is found; BSNOSTKMEMORY. */
void BSpt_in_cv(TRVbsp_curve *curve, const double *pt, TRVboolean orient_known, TRVboolean *pos_orient, int *ind,
                BSrc *rc);
/* num model points (weights NULL or one per point) against a right prism /
 * a curve prism: inds[i] 1 inside or on it, 0 outside. Codes: BSNOSTKMEMORY;
 * passes on the point classifiers. */
void BSpts_infnc(int num, const TRVpoint *pts, const double *weights, TRVrt_prism *r_prism, int *inds, BSrc *rc);
void BSptsincfnc(int num, const TRVpoint *pts, const double *weights, TRVcv_prism *cv_prism, int *inds, BSrc *rc);
/* A whole curve against a right prism / a curve prism: *ind 0 wholly
 * outside, 1 wholly inside, 2 crossing or touching the boundary. A negative
 * height extends the prism below its boundary. Codes: BSDEGENERATE for a
 * polygon edge of zero length or when both sample points lie on the
 * boundary; BSNOSTKMEMORY; passes on the callees. */
void BScv_in_fnc(TRVrt_prism *r_prism, TRVbsp_curve *curve, int *ind, BSrc *rc);
void BScvincvfnc(TRVcv_prism *cv_prism, TRVbsp_curve *curve, int *ind, BSrc *rc);

/* ---- curve and surface ------------------------------------------------------------------------- */
/* Results of a curve and a surface: entry i is a point, its curve parameter
 * and its (u, v). The caller's arrays hold nump entries; when more arise,
 * *allocpts is TRUE and the results are in *intpoints2, *tpar2, *uvpar2
 * (allocated with BSdbgalloc in that order, freed by the caller with
 * BSdbgfree, also after a failure). The x pointers are NULL at entry and
 * stay NULL unless arrays are handed out. */

/* Isolated intersection points of curve and surface, ascending along the
 * curve: a line segment is projected onto the surface along itself, a planar
 * surface is cut as a plane, any other pair is paired span by patch and
 * refined by Newton iteration within trng x urng x vrng (those ranges and
 * duplicate, which merges points closer than dist_tol, act on that path).
 * Stretches of the curve lying in the surface are not returned (*nover 0,
 * *allocov FALSE, the overlap arguments unused). Codes: BSNOMEMORY;
 * BSNOSTKMEMORY; BSCAPACITY (5000 candidate pairs, a range tree of more than
 * 20 levels); BSOUTOFDESN for an order above 16; BSNULL; BSINARG for a bad
 * record or range; passes on the callees. */
void BScvsfintrg(TRVbsp_curve *curve, TRVbsp_surface *surf, const double *trng, const double *urng,
                 const double *vrng, int nump, TRVpoint *intpoints1, double *tpar1, double (*uvpar1)[2], int numo,
                 TRVpoint *overpts1, double *tover1, double (*uvover1)[2], TRVboolean duplicate, int *nints,
                 int *nover, TRVboolean *allocpts, TRVboolean *allocov, TRVpoint **intpoints2, double **tpar2,
                 double (**uvpar2)[2], TRVpoint **overpts2, double **tover2, double (**uvover2)[2], BSrc *rc);
/* The general path: parameter lists sampled and refined where span and
 * patch boxes meet (at most three passes), then BSspnpchint. */
void BScvsfnpint(TRVbsp_curve *curve, TRVbsp_surface *surf, const double *trng, const double *urng,
                 const double *vrng, int nump, TRVpoint *intpoints1, double *tpar1, double (*uvpar1)[2],
                 TRVboolean duplicate, int *num_pts, TRVboolean *allocpts, TRVpoint **intpoints2, double **tpar2,
                 double (**uvpar2)[2], BSrc *rc);
/* Candidate blocks of (span, 0, patch u, patch v) quadruples: lookup holds
 * BS_LOOKUP_BLOCKS block pointers of BS_LOOKUP_BLOCK ints each. */
#define BS_LOOKUP_BLOCKS 50
#define BS_LOOKUP_BLOCK 400
/* One pairing pass: the range tree (num_level, rng_ptr) is over the curve
 * (srng 1, a num x 2 grid) or the surface (srng 2); pairs are appended to
 * lookup and the pieces' refinement requests written to insert1 (one per
 * span) and insert2 (u, v per patch), -1 for a piece without a candidate.
 * Codes: BSCAPACITY at 5000 pairs; BSNOMEMORY; passes on. */
void BScvsfpchtb(TRVbsp_curve *curve, TRVbsp_surface *surf, const double *min1, const double *max1,
                 const double *min2, const double *max2, const TRVpoint *netpt1, const TRVpoint *netpt2,
                 const TRVpoint *midpt1, const TRVpoint *midpt2, int num_level, BStree_ptr **rng_ptr, int srng,
                 int num, int unum, int vnum, const double *par, const double *upar, const double *vpar,
                 int *insert1, int *insert2, int **lookup, int *num_look, int *look_ct, int *max, int *u_max,
                 int *v_max, BSrc *rc);
/* The candidate pairs turned into points: the chord of each span against the
 * quadrilateral of each patch (BSquadln), Newton refinement (BScvsf_iter),
 * a second solution sought near tangency, then ordering and de-duplication.
 * BSparameters[BSTOLCHRDHT] is 50 times its value during the call. */
void BSspnpchint(TRVbsp_curve *curve, TRVbsp_surface *surf, int num, int unum, int vnum, const double *nod,
                 const double *unod, const double *vnod, const TRVpoint *netpt1, const TRVpoint *netpt2,
                 const TRVpoint *midpt1, const TRVpoint *midpt2, int **lookup, int num_look, int look_ct,
                 double knot_tol1, double knot_tol2, int nump, TRVpoint *intpoints1, double *tpar1,
                 double (*uvpar1)[2], TRVboolean duplicate, int *nints, TRVboolean *allocpts,
                 TRVpoint **intpoints2, double **tpar2, double (**uvpar2)[2], BSrc *rc);
/* Newton iteration for curve(t) = surf(u, v) from (tpar, upar, vpar): *t, *u,
 * *v hold the last iterate; *success and pt (the common point) on
 * convergence. Codes: evaluation failures only. */
void BScvsf_iter(TRVbsp_curve *curve, TRVbsp_surface *surf, double tpar, double upar, double vpar, double knot_tol1,
                 double knot_tol2, double *t, double *u, double *v, double *pt, TRVboolean *success, BSrc *rc);
/* Major (dominant) direction of a curve's control polygon: *dir 1 with the
 * unit vector maj and the polygon's extent mag, or -1. */
void BScvmajdir(const TRVbsp_curve *curve, int *dir, double *maj, double *mag, BSrc *rc);
/* Of a surface's net: *dir -1 none, 0 u only, 1 v only, 2 both. Codes:
 * BSNOSTKMEMORY. */
void BSsfmajdir(const TRVbsp_surface *surf, int *dir, double *umaj, double *vmaj, double *umag, double *vmag,
                BSrc *rc);
/* *rotate TRUE with mat, a rotation that turns the pair's dominant direction
 * into a coordinate axis, when one exists and is not already near one. */
void BSfxcvsfdir(const TRVbsp_curve *curve, const TRVbsp_surface *surf, TRVboolean *rotate, double mat[3][3],
                 BSrc *rc);
/* Every point where the line through pts[i] along vecs[i] (num_vec 1: vecs[0]
 * for all) meets the surface within urng x vrng (only ahead of the point
 * unless bi_directional), grouped by point (num[i] each). Results in proj_pts
 * and uv_par when they fit in given_mem, otherwise *had_t_alloc TRUE and in
 * *proj_pts2, *uv_par2 (BSdbgalloc). Codes: BSINARG for num_vec neither 1
 * nor num_pts; BSNOMEMORY; BSNOSTKMEMORY; passes on. BSparameters[BSTOLDIST]
 * is a tenth of its value around each Newton run. */
void BSpjmptssf(TRVbsp_surface *surf, int num_pts, const TRVpoint *pts, int num_vec, const TRVpoint *vecs,
                const double *urng, const double *vrng, TRVboolean bi_directional, int given_mem,
                TRVpoint *proj_pts, double (*uv_par)[2], TRVboolean *had_t_alloc, int *num, TRVpoint **proj_pts2,
                double (**uv_par2)[2], BSrc *rc);

/* ---- segment and quadrilateral ----------------------------------------------------------------- */
/* The segment line[0] -> line[1] against the bilinear patch of the four
 * corners qpts (P(u, v) = q0 + u (q1 - q0) + v (q2 - q0) + u v (q3 + q0 - q1
 * - q2)) within qdist: *n_int 0 or 1, the point, the patch parameters
 * (u, v) and the segment parameter t, each in [0, 1]; *out 1 when a
 * parameter was clamped onto [0, 1]. A patch with one collapsed edge is
 * handled as a triangle; its parameters are given in the quadrilateral's own
 * frame. Codes: pass on BSpoly3. */
void BSquadln(const TRVpoint *qpts, const TRVpoint *line, double qdist, int *n_int, double *int_pt, double *upar,
              double *vpar, double *tpar, TRVshort *out, BSrc *rc);
void BSquadln2(const double *cp0, const double *cp1, const double *cp2, const double *cp3, const double *lp1,
               const double *lp2, double qdist, int *num, double *int_pt, double *upar, double *vpar, double *tpar,
               TRVshort *out, BSrc *rc);
/* Against the triangle T(u, v) = qpt1 + u (qpt2 - qpt1) + u v (qpt3 - qpt2). */
void BStrqdln2(const double *qpt1, const double *qpt2, const double *qpt3, const double *lpt1, const double *lpt2,
               double qdist, int *n_int, double *int_pt, double *upar, double *vpar, double *tpar, TRVshort *out,
               BSrc *rc);
/* Parameter tolerances equivalent to the distance dist on a segment
 * (numpts 2: t_tol), a triangle (3: u_tol, v_tol) or a quadrilateral
 * (4: u_tol, v_tol). */
void BSquadtol(int numpts, const double *pt1, const double *pt2, const double *pt3, const double *pt4, double dist,
               double *u_tol, double *v_tol, double *t_tol, BSrc *rc);

/* ---- analytic surfaces ------------------------------------------------------------------- */

/* A line given by two points. */
typedef struct TRVline {
  double *point1;
  double *point2;
} TRVline;

/* A B-spline surface with its analytic description. The caller owns the
 * record, sets bspsf (for kind -1 pt1 and vec1), geom_prop 0 and sfgen_cv
 * NULL before the first use; BSsftgeomsf sets bounded, urange, vrange and
 * type and fills the analytic fields through the property routine of the
 * kind. P(i, j) is pole i + j n_u (u fastest), "unweighted" means divided by
 * its weight, lengths in model units, angles in radians.
 *
 * Kinds (type), with the property routine that fills them:
 *   -1 unbounded plane given by pt1 and vec1 only (set by the caller)   none
 *    0 rectangular plane: 2 x 2, order 2, non-rational, right angles    BSrecplprop
 *    1 full sphere: half circle pole to pole, full turn                 BSsph_prop
 *    2 full cylinder: full circle swept along its normal (also a line   BScyl_prop
 *      parallel to the axis revolved through a full turn)
 *    3 full cone: a line meeting the axis plane revolved, full turn     BScone_prop
 *    4 partial cylinder: arc swept along its normal (or revolved line)  BScyl_prop
 *    5 partial cone                                                     BScone_prop
 *    6 full torus: full circle revolved through a full turn             BStorus_prp
 *    7 partial torus                                                    BStorus_prp
 *    8 partial sphere                                                   BSsph_prop
 *   97 projected surface: a curve swept along a straight direction      BSsfprjprop
 *   98 surface of revolution that is none of the above                  BSsfrevprop
 *   99 general surface: no analytic data (BSgmsfprop answers 48)        none
 *
 * Fields per kind (a field not listed is not written for that kind):
 *  0  pt1..pt4 the poles P(0,0), P(1,0), P(0,1), P(1,1); vec2, vec3 unit u
 *     and v edges from pt1; vec1 = vec2 x vec3; len1, len2 the u and v edge
 *     lengths; reg_constr 1, gencv_ind 0.
 *  1  pt1 centre, len1 radius, vec1 axis (revolution counter-clockwise),
 *     pt2 = pt1 + len1 vec1, pt4 = pt1 - len1 vec1, pt3 the third meridian
 *     pole, vec2 unit pt1->pt3, vec3 unit pt1->pt4; reg_constr 1.
 *  8  pt1, len1, vec1, pt2 as kind 1; pt3, pt4 start and end of the first
 *     meridian; vec2 normal of its plane; vec3, vec4 unit pt1->pt3, pt1->pt4;
 *     vec5 start of the revolution; pt5, pt6 surface points at the middle of
 *     the meridian range and the start / end of the revolution; len2 meridian
 *     sweep, len3 revolution sweep, both in (0, 2 pi].
 *     For 1 and 8, gencv_ind 0: meridians along u (the constructors'
 *     layout); 1: meridians along v, revolution along u.
 *  2, 4  pt1, pt2 base and top centres, pt3 start of the base circle, pt4
 *     (4) end of the base arc, vec1 unit axis pt1->pt2, vec2 unit pt1->pt3,
 *     vec3 (4) unit pt1->pt4, len1 radius, len2 height, len3 (4) sweep in
 *     (0, 2 pi); reg_constr 0 when the record was re-based on the far end so
 *     that the circle runs counter-clockwise about vec1.
 *  3, 5  pt1, pt2 end centres (or the apex), pt3, pt4 starts of the end
 *     circles, pt5 apex, pt6, pt7 (5) arc ends, vec1 unit axis pt1->pt2,
 *     vec2 (vec3 for 5) start (end) direction of the non-degenerate circle,
 *     len1, len2 end radii, len3 height, len4 half angle in (0, pi/2),
 *     len5 slant length of the first ruling, len6 (5) sweep, flag1 0 frustum,
 *     1 apex at the pt2 end, 2 apex at the pt1 end; reg_constr as kind 2.
 *  6, 7  gencv_ind 0 generating circle along u, 1 along v; pt1 torus centre,
 *     pt2 generating centre at the start of the revolution, pt3 start of the
 *     generating circle, pt4 (7) end of the generating arc, vec1 axis, vec2
 *     unit pt1->pt2, vec3 generating plane normal, vec4 unit pt2->pt3, vec5
 *     (7) unit pt2->pt4, len1 minor radius, len2 major radius, len3 (7)
 *     generating sweep, len4 (7) revolution sweep; reg_constr 0 when
 *     vec2 x vec3 agrees with vec1; sfgen_cv kept.
 *  97  gencv_ind 0 (n_v 2: curve along u) or 1; sfgen_cv the generating
 *     curve; pt1 surface point at the start of both ranges; vec1 unit
 *     projection direction; len1 projection length; reg_constr 1.
 *  98  gencv_ind; sfgen_cv; pt1 axis point; vec1 axis (revolution
 *     counter-clockwise); pt2 start of the generating curve; len1 sweep in
 *     (0, 2 pi]; reg_constr 1.
 *  99  only type, bounded, urange, vrange and bspsf.
 *
 * geom_prop is 1 only after a property routine succeeded; a failed property
 * routine leaves it 0, so the record is computed again by its next user. */
typedef struct BSgeom_bsp_surf {
  TRVshort geom_prop;       /* 1: the analytic fields are filled */
  TRVshort type;            /* kind, table above */
  TRVshort bounded;         /* non-zero: the finite patch, (u, v) returned */
  double urange[2];         /* u_knots[u_order - 1], u_knots[u_num_poles] */
  double vrange[2];
  TRVshort reg_constr;
  TRVshort gencv_ind;
  TRVpoint pt1, pt2, pt3, pt4, pt5, pt6, pt7;
  TRVvector vec1, vec2, vec3, vec4, vec5;
  double len1, len2, len3, len4, len5, len6;
  TRVshort flag1;           /* cone: which end is the apex */
  TRVbsp_surface *bspsf;    /* the surface described; not owned */
  TRVbsp_curve *sfgen_cv;   /* generating curve (97, 98, 6, 7); owned */
} BSgeom_bsp_surf;

#ifdef __cplusplus
/* The layout is part of the interface (stored and shared with C callers). */
static_assert(offsetof(BSgeom_bsp_surf, urange) == 8 && offsetof(BSgeom_bsp_surf, reg_constr) == 40 &&
                  offsetof(BSgeom_bsp_surf, pt1) == 48 && offsetof(BSgeom_bsp_surf, vec1) == 216 &&
                  offsetof(BSgeom_bsp_surf, len1) == 336 && offsetof(BSgeom_bsp_surf, flag1) == 384 &&
                  offsetof(BSgeom_bsp_surf, bspsf) == 392 && offsetof(BSgeom_bsp_surf, sfgen_cv) == 400 &&
                  sizeof(BSgeom_bsp_surf) == 408,
              "BSgeom_bsp_surf field layout");
#endif

/* Recognition: bounded, ranges, type and the kind's analytic data. tst_all
 * and type are without effect. Codes: passes on the tests and the property
 * routine; type then keeps the kind set last and geom_prop is 0. */
void BSsftgeomsf(BSgeom_bsp_surf *gmsf, TRVshort tst_all, int type, BSrc *rc);
/* Projected surface: one direction linear with equal pole differences; a
 * zero projection length is not a projection. gen_cv from BSalloccv. */
void BSsfprjtest(const TRVbsp_surface *surf, TRVshort *prj_sf, TRVshort *uv_flag, double *len,
                 double *prj_vec, TRVbsp_curve **gen_cv, BSrc *rc);
/* Surface of revolution: rational, one direction of coaxial circles or arcs
 * of one sweep; uv_flag 1 when the circles run along u. */
void BSsfrevtest(const TRVbsp_surface *surf, TRVshort *rev_sf, TRVshort *uv_flag, double *rev_vec,
                 double *rev_pt, double *swp_ang, TRVbsp_curve **gen_cv, BSrc *rc);
/* The line lnpt1-lnpt2 (segment unless infinite) against an arc (start =
 * end: the full circle). Codes: BSCOINCPOINTS for coincident line points;
 * BSDEGENERATE for an arc end at the centre. */
void BSxlnarc(const double *lnpt1, const double *lnpt2, TRVshort infinite, const double *arc_cen,
              const double *arc_stpt, const double *arc_endpt, const double *arc_nor, double arc_rad,
              TRVshort vec_flag, const double *arc_stvec, const double *arc_endvec, int *num,
              TRVpoint *intpts, BSrc *rc);

/* Property routines (geom_prop 1 on success, 0 after a failure). Codes: BSNULL
 * for a null bspsf; BSINARG for a non-rational surface where weights are
 * needed or an axis not found; BSDEGENERATE for coincident poles;
 * BSNOTANALYTIC (BSgmsfprop) for a type without analytic form. */
void BSgmsfprop(BSgeom_bsp_surf *gm_sf, BSrc *rc);
void BSrecplprop(BSgeom_bsp_surf *rec_pl, BSrc *rc);
void BSsph_prop(BSgeom_bsp_surf *quad_sph, BSrc *rc);
void BScyl_prop(BSgeom_bsp_surf *quad_cyl, BSrc *rc);
/* A cone whose rulings are parallel (equal end radii) is refused with BSINARG. */
void BScone_prop(BSgeom_bsp_surf *cone, BSrc *rc);
void BStorus_prp(BSgeom_bsp_surf *torus, BSrc *rc);
void BSsfrevprop(BSgeom_bsp_surf *sf_rev, BSrc *rc);
void BSsfprjprop(BSgeom_bsp_surf *sf_proj, BSrc *rc);
/* Axis of a surface of revolution: flag 0 when the circles run along v.
 * Codes: BSINARG unless exactly one direction holds coaxial circles. */
void BSaxsfrev(const TRVbsp_surface *sf_rev, double *apt, double *avec, TRVshort *flag, BSrc *rc);

/* A line (segment p1-p2, or with infinite the line through p1 along the
 * unit vector p2) against an analytic surface; other kinds and tori hit
 * obliquely go through BScvsfintrg. Points beyond buff_size come back in
 * BSdbgalloc arrays (*alloc_pts TRUE). Codes: BSPARALLEL (-12) no point on
 * the analytic path; BSCOINCLINES (46) the line lies in the surface. */
void BSxlngmsf(BSgeom_bsp_surf *surf, const double *p1, const double *p2, TRVshort infinite,
               int buff_size, TRVpoint *pts1, double *uvpar1, TRVboolean *alloc_pts, int *npts,
               TRVpoint **pts2, double **uvpar2, BSrc *rc);
/* The line clipped to a two-pole curve that crosses the boxes of the
 * curves and surfaces. Codes: BSINARG without any curve or surface;
 * BSDEGENERATE for boxes that shrink to one point. */
void BSxtlntcsbx(const TRVline *line, int numcvs, TRVbsp_curve **curves, int numsfs,
                 TRVbsp_surface **surfs, TRVbsp_curve *exline, BSrc *rc);

/* Kind members (as BSxlngmsf) and the closed forms they use. */
void BSxlnpl(BSrc *rc, const double *norm, const double *q, const double *p1, const double *p2,
             double *intx);
void BSxlngmpl(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *surf,
               double *intx, double *uvpar, BSrc *rc);
void BSprptsrcpl(BSgeom_bsp_surf *rec_pl, int num_pts, const TRVpoint *points, double *uv_pars,
                 TRVshort *on_pl, BSrc *rc);
void BSxlngmcyl(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc);
void BSxcylln(const double *bc, const double *w, double rad, const double *stvec, TRVshort cbounded,
              const double *hc, TRVshort cpartial, double swang, const double *pt, const double *u,
              TRVshort *code, int *num, TRVpoint *intpts, BSrc *rc);
void BSxbdcylln(const double *bc, const double *w, double rad, const double *stvec,
                TRVshort cyl_bounded, const double *hc, TRVshort cyl_partial, double swang,
                const double *pt, const double *u, TRVshort ln_bounded, const double *lnendpt,
                int *num, TRVpoint *intpts, BSrc *rc);
void BSxbdcyllnt(double tol, const double *bc, const double *w, double rad, const double *stvec,
                 TRVshort cyl_bounded, const double *hc, TRVshort cyl_partial, double swang,
                 const double *pt, const double *u, TRVshort ln_bounded, const double *lnendpt,
                 int *num, TRVpoint *intpts, BSrc *rc);
void BSxbdcyllnh(const double *bc, const double *w, double rad, const double *stvec,
                 TRVshort cyl_bounded, const double *hc, TRVshort cyl_partial, double swang,
                 const double *pt, const double *u, TRVshort ln_bounded, const double *lnendpt,
                 double *A, double a, const double *tvec, int *num, TRVpoint *intpts, BSrc *rc);
void BSxlngmcon(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc);
void BSxlncone(const double *pt1, const double *pt2, const double *pt5, const double *a,
               const double *b, TRVshort pt_vec, double len1, double len2, double len4, double len6,
               TRVshort flag1, TRVshort bdedcone, TRVshort pcone, const double *pt, const double *u,
               int *npts, TRVpoint *intpts, BSrc *rc);
void BSxlngmsph(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc);
void BSxlngmtor(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *torus,
                TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc);
void BSxlntorus(const double *p1, const double *p2, const double *axpt, const double *axvec,
                double rev_rad, const double *rev_stvec, const double *bcirc_cen,
                const double *bcirc_nor, double bcirc_rad, const double *bcirc_stvec,
                TRVshort partial, double *bcirc_endvec, double rev_swang, double bcirc_swang,
                int *npts, TRVpoint *intpts, BSrc *rc);

/* Point parameters (u, v) on each kind, flag per point: 0 not on the
 * bounded surface, 1 parameters of its projection (off by dist_tol or
 * more), 2 on it. Fractions are mapped onto the surface's own knot range;
 * with angle set, angular parameters come back in radians. */
void BSprptscyl(BSgeom_bsp_surf *quad_cyl, int num_pts, const TRVpoint *points, TRVshort angle,
                double *uv_pars, TRVshort *on_cyl, BSrc *rc);
void BSprptscone(BSgeom_bsp_surf *cone, int *num_pts, TRVpoint *points, TRVshort angle,
                 double *uv_pars, TRVshort *on_cone, BSrc *rc);
void BSprptssph(BSgeom_bsp_surf *quad_sph, int *num_pts, TRVpoint *points, TRVshort angle,
                double *uv_pars, TRVshort *on_sph, BSrc *rc);
void BSprptstor(BSgeom_bsp_surf *torus, int num_pts, const TRVpoint *points, TRVshort angle,
                double *uv_pars, TRVshort *on_torus, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
