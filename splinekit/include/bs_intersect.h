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
 * those whose parameters on both curves agree as well. A non-rational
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
 * in the collinear-overlap mode are an overlap, chained onto the previous one
 * when their ends meet within dist_sqtol). Codes: BSNOMEMORY. */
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

#ifdef __cplusplus
}
#endif

#endif
