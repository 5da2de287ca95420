/* splinekit - surface evaluation: points and partial derivatives to any order,
 * grids and point lists, normals (also at degenerate points) and the surface's
 * own knot tolerance.
 *
 * Conventions:
 * - Pole (i, j) of a surface, i the u index, is entry j * u_num_poles + i of
 *   poles (three doubles) and of weights; rational poles are stored multiplied
 *   by their weights.
 * - Evaluation array for a total derivative order nd: entry j * (nd + 1) + i
 *   holds the partial taken i times in u and j times in v, for i + j <= nd;
 *   the other entries are not written.
 * - The fixed-order evaluators take 2 x 2 (BSsfeval1) or 3 x 3 (BSsfeval2)
 *   points whose first index counts v derivatives and the second u
 *   derivatives.
 * - Limits: BSsfeval0 handles orders up to 100, BSsfeval1 and BSsfeval2 up to
 *   16, BSsf v orders up to 16 and nd up to 15; beyond them rc BSOUTOFDESN and nothing
 *   is written.
 * - Every routine sets *rc to 0 on entry and logs a non-zero final code under
 *   its own name with BSdbgrc.
 */
#ifndef SPLINEKIT_BS_SURFACE_H
#define SPLINEKIT_BS_SURFACE_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- single evaluation ------------------------------------------------------- */

/* Point and partials up to total order nd at (u, v). nd < 0: rc BSINARG, nothing
 * written. A parameter outside the range evaluates the first or last span's
 * polynomial; on a knot line the patch below both parameters is used. */
void BSsfeval(const TRVbsp_surface *surf, double u, double v, int nd, double (*eval)[3],
              BSrc *rc);
void BSsfeval0(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
               double *result, BSrc *rc);
void BSsfeval1(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
               double result[2][2][3], BSrc *rc);
void BSsfeval2(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
               double result[3][3][3], BSrc *rc);

/* One-sided evaluation at knot lines: fun1 from below in both directions, fun2
 * from above in u, fun3 from above in v, fun4 from above in both. A side whose
 * array is null is skipped (never written through). ubetween / vbetween tell
 * whether the u / v sides differ. */
TRVboolean BSsfeval_b(BSrc *rc, const TRVbsp_surface *surf, const double *u, const double *v,
                      const int *nd, TRVboolean *ubetween, TRVboolean *vbetween,
                      double (*fun1)[3], double (*fun2)[3], double (*fun3)[3],
                      double (*fun4)[3]);

/* One patch given by its (deg1+1) x (deg2+1) poles (u index fastest) and the
 * 2*deg+2 knots around its span, with every partial up to *num_deriv. */
TRVboolean BSsf(BSrc *rc, const TRVshort *deg1, const double *knots1, const double *u,
                const TRVshort *deg2, const double *knots2, const double *v,
                const TRVshort *rat, const double *poles, const double *weights,
                const int *num_deriv, double (*answer)[3]);

/* ---- many parameters ------------------------------------------------------------- */

/* Grid numu x numv of ascending parameters inside the range; point
 * (upars[i], vpars[j]) is entry j * numu + i. Reentrant. */
void BSsfarrev0(BSrc *rc, const TRVbsp_surface *surf, int numu, const double *upars, int numv,
                const double *vpars, double *points);
void BSsfarrev1(BSrc *rc, const TRVbsp_surface *surf, int numu, const double *upars, int numv,
                const double *vpars, double *points, double *partialu, double *partialv);
/* Points of num (u, v) pairs. */
void BSsfptseval(const TRVbsp_surface *surf, int num, const double *uvpars, double *points,
                 BSrc *rc);

/* ---- degenerate points ------------------------------------------------------------- */

/* BSsfeval1 with a vanishing partial replaced by a vector of length basis_tol
 * along the partial at nearby parameters; rc BSDEGENERATE when none is found. */
void BSsfeval1nz(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
                 double result[2][2][3], BSrc *rc);
/* Normal from the other partial at the two ends of the patch where one partial
 * vanishes; backflag 1 when none can be built. */
void BSsffndnor(const TRVbsp_surface *surf, double size1, double size2, double upar,
                double vpar, int uspan, int vspan, double dist_tol, double cross_tol,
                TRVboolean *backflag, double *normal, BSrc *rc);
/* Steps diagonally away from (u, v) until the partials are not parallel. */
void BSsfncoltan(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
                 TRVboolean *soln_found, double result[2][2][3], BSrc *rc);

/* ---- normals ------------------------------------------------------------------------ */

/* Point and unit normal(s) along Su x Sv. opt 0: every adjacent patch on knot
 * lines (num 1, 2 or 4); 1 .. 4: lower/upper u and v spans. opt outside 0 .. 4:
 * rc BSINARG. Parameters above a range end take the last span. rc BSDEGLINE when no
 * normal can be found. */
void BSsfevaln(const TRVbsp_surface *surf, double upar, double vpar, int opt, int *num,
               double *point, double (*normals)[3], BSrc *rc);
void BSsfarrevn(BSrc *rc, const TRVbsp_surface *surf, int numu, const double *upars, int numv,
                const double *vpars, double *points, double *normals);
/* Normal of the plane of the poles of a planar surface, turned like Su x Sv. */
void BSsfnormal(const TRVbsp_surface *surf, double *normal, BSrc *rc);

/* ---- knot tolerance ------------------------------------------------------------------- */

void BSsfkttol2(TRVshort u_order, TRVshort v_order, const double *u_knots, const double *v_knots,
                TRVlong u_num_poles, TRVlong v_num_poles, const double *poles,
                const double *weights, double *knot_tol, BSrc *rc);
TRVboolean BSsfplsdist(BSrc *rc, const TRVlong *unum, const TRVlong *vnum, const double *poles,
                       const double *weights, double *dist);
void BSsfpldstuv(TRVlong unum, TRVlong vnum, const double *poles, const double *weights,
                 double *dist_u, double *dist_v, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
