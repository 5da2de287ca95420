/* splinekit - circular fillet arcs of a given radius between two coplanar
 * curves, and their lift onto curves in space seen along a view direction.
 *
 * A fillet record needs room for 7 poles, 7 weights and 10 knots (the arc has
 * 3, 5 or 7 poles). The arc lies on the side of the curves where the
 * direction point lies, touching each curve near the point given for it.
 * Every routine sets *rc to BSSUCCESS on entry and logs a non-zero final code
 * under its own name; a code received from a callee is passed on.
 */
#ifndef SPLINEKIT_BS_FILLET_H
#define SPLINEKIT_BS_FILLET_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The arc of radius *r (above 0) touching curve1 near z1_pnt and curve2 near
 * z2_pnt, centre q_pnt on the side of dir_pt; fpar the parameters of the two
 * tangent points. Two lines are solved in closed form, other pairs by a
 * Newton iteration from a grid search. A radius below basis_tol runs with
 * tolerances derived from it; the whole table is put back on return.
 * Codes: BSINARG for a radius not above 0, an unusable curve, or a direction
 * point on a curve; BSNOSOLUTION for a curve whose poles coincide or are not
 * planar, curves not in one plane, two lines skew or parallel, offset lines
 * that do not meet within the segments, or offsets that do not meet;
 * BSDEGENERATE when 25 iterations are used or the tangent points and the
 * centre are collinear; BSNOSTKMEMORY; passes on the callees. */
TRVboolean BSfillet(BSrc *rc, const TRVbsp_curve *curve1, const TRVbsp_curve *curve2,
                    const double *z1_pnt, const double *z2_pnt, const double *dir_pt,
                    const double *r, TRVbsp_curve *fillet, double *q_pnt, double *fpar);
/* Start parameters x_par for the fillet iteration: the feet of z1_pnt and
 * z2_pnt (the nearest points when there is no foot), improved by a grid of
 * *num steps per curve. Codes: BSINARG for a negative *num; passes on
 * BSperpa, BSmdstptcv and BSeval. */
TRVboolean BSgoodstart(BSrc *rc, const int *num, const TRVbsp_curve *a_curve,
                       const TRVbsp_curve *b_curve, const double *z1_pnt, const double *z2_pnt,
                       const double *pnt, const double *r, double *x_par);
/* vector = offset point of b_curve at *t minus that of a_curve at *s, both
 * offset by *r towards dir_pt. Codes: pass on BSoffsetpt. */
TRVboolean BSeval(BSrc *rc, const TRVbsp_curve *a_curve, const TRVbsp_curve *b_curve,
                  const double *s, const double *t, const double *r, const double *dir_pt,
                  double *vector);
/* point = the curve point at *t moved by *dist along the unit normal towards
 * dir_pt. Codes: pass on BSget_u_nor and BScveval. */
TRVboolean BSoffsetpt(BSrc *rc, const TRVbsp_curve *curve, const double *t,
                      const double *dir_pt, const double *dist, double *point);
/* u_nor = the unit vector perpendicular to the tangent at *u, in the plane
 * of the tangent and of point, towards point. Codes: BSINARG for a curve
 * neither flagged planar nor collinear, point on the curve, or a zero
 * tangent; BSDEGENERATE when point lies on the tangent line; passes on
 * BScollinmn2, BSprptoncv and BScveval_b. */
TRVboolean BSget_u_nor(BSrc *rc, const TRVbsp_curve *curve, const double *u, const double *point,
                       double *u_nor);

/* The fillet of radius rad between c1 and c2 seen along viewvec: the planar
 * fillet of the projected curves, its poles lifted along viewvec onto the
 * tangent lines of c1 and c2 (two at each end), the inner ones spaced evenly
 * between; a 3-pole arc gets a double knot at its middle first (5 poles).
 * The knot tolerance (slot 8) is changed for that insertion and restored.
 * Codes: BSDEGENERATE for a zero view vector; BSNOSOLUTION when an end of
 * the arc is not on a projected curve or a view line does not meet a tangent
 * line (a tangent along the view direction); BSINARG when the lifted inner
 * poles coincide; BSNOSTKMEMORY; passes on BSprj_cv_pl, BSfillet,
 * BScvkttol2, BSadd_kt2r and BSmdistptcv. */
void BSfillet3d(const TRVbsp_curve *c1, const TRVbsp_curve *c2, double rad, const double *pt1,
                const double *pt2, const double *dirpt, const double *viewvec,
                TRVbsp_curve *fillet, BSrc *rc);
/* *n + 1 points from point1 to point2 evenly spaced into spaced_points
 * (which may begin at point1). Codes: BSINARG for coincident points or *n
 * below 1 (nothing written). */
TRVboolean BSeqspaces(BSrc *rc, const double *point1, const double *point2, const int *n,
                      double *spaced_points);

#ifdef __cplusplus
}
#endif

#endif
