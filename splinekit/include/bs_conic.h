/* splinekit - conics built exactly as rational quadratic curves (rho-conics),
 * their properties, elliptical arcs and transition conics.
 *
 * Conic type codes written through a type out-parameter: 6 parabola,
 * 7 hyperbola, 8 ellipse, 9 circle. Output records need room for 7 poles,
 * 7 weights and 10 knots; results are order 3, planar, with weighted poles
 * and first and last weight 1 (a parabola is not rational). Every routine
 * logs a non-zero code under its own name. */
#ifndef SPLINEKIT_BS_CONIC_H
#define SPLINEKIT_BS_CONIC_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- conic construction ----------------------------------------------------------- */

/* Conic through pfirst, p3 and plast with the tangents at pfirst and plast
 * (tfirst, tlast: further points on them); the two points that bound the arc
 * are chosen and the third is its shoulder. Codes: BSINARG for collinear or
 * non-planar data, a third point off the branch or no tangent at it;
 * BSNOSOLUTION when no pair of ends fits or the construction fails. */
TRVboolean BSconic32(BSrc *rc, const double *pfirst, const double *p3, const double *plast,
                     const double *tfirst, const double *tlast, TRVbsp_curve *curve,
                     double *unit_plane_normal, int *type);
/* Rho-conic from p0 to p2 with tangent points t0, t2 through shoulder, in one
 * segment or split at the shoulder. Codes: BSINARG for non-planar data or a
 * shoulder on the chord or beyond a tangent, or on the far side of the chord
 * for a parabola or hyperbola; BSNOSOLUTION when the record cannot be set up
 * or written. */
TRVboolean BSconicgen3(BSrc *rc, const double *p0, const double *p2, const double *t0,
                       const double *t2, const double *shoulder, TRVbsp_curve *curve,
                       double *unit_plane_normal, int *type);
/* Writes rho-conic data (span 1: p0, p1, p2 with rho; span 3: l0 .. r2 with
 * newrho) into curve, classifies it and rebuilds ellipses and circles as
 * exact arcs. Codes: BSNULL for a missing record, poles or knots array, or no
 * weights array for a rational result; BSINARG for another span;
 * BSDEGENERATE for coincident poles; BSBADCONICTYPE; passes on BSconicprp,
 * the frame mappings, BSprepcarc and BSchgcvewts. */
TRVboolean BSconicgen4(BSrc *rc, TRVbsp_curve *curve, const int *span, int *type,
                       const double *rho, const double *newrho, const double *p0,
                       const double *p1, const double *p2, const double *l0, const double *l1,
                       const double *l2, const double *r1, const double *r2,
                       double *unit_plane_normal);
/* Record set-up (order 3, planar, no poles yet). Codes: BSINARG for a missing
 * record, poles or knots array. */
TRVboolean BSconicgen0(BSrc *rc, TRVbsp_curve *curve);
/* q3: a point on the tangent at p3 of the conic through p1, p2, p3 with
 * tangent points q1, q2. Codes: BSNOSOLUTION when it cannot be placed. */
TRVboolean BScotan32(BSrc *rc, const double *p1, const double *p2, const double *p3,
                     const double *q1, const double *q2, double *q3);
/* 1 when p3 lies on the arc of the conic between p1 and p2 (tangent points
 * p4, p5), else 0; rc always BSSUCCESS. */
TRVboolean BSbranch(BSrc *rc, const double *p1, const double *p2, const double *p3,
                    const double *p4, const double *p5);
/* Conic type from two ends, their tangent points and a third point; 0 on
 * failure. Codes: BSINARG for a zero tangent; passes on BSlldist. */
int BSgenus(BSrc *rc, const double *p1, const double *p2, const double *p3, const double *q1,
            const double *q2);
/* Indices of the two points that bound the arc through all numpoints points
 * (q[i] on the tangent at p[i]). Codes: BSNOSOLUTION when no pair fits or the
 * type is not 6 to 8; BSNOTONESIDE when the further points of an ellipse are
 * not all on one side of the chord; passes on BSxln. */
TRVboolean BSmaxext(BSrc *rc, const int *numpoints, const double **p, const double **q,
                    int *pstart, int *pend);
/* A rho-conic segment split at its shoulder into two with the same newrho;
 * rc always BSSUCCESS. */
TRVboolean BSrhosplit1(BSrc *rc, const double *p0, const double *p1, const double *p2,
                       const double *rho, double *l0, double *l1, double *l2, double *r0,
                       double *r1, double *r2, double *newrho);
/* Two segments between p0 and p2 whose end tangents are both along tanvec,
 * their inner poles aid along it; rc always BSSUCCESS. */
TRVboolean BSrhosplit2(BSrc *rc, const double *p0, const double *p2, const double *tanvec,
                       const double *aid, double *l0, double *l1, double *l2, double *r0,
                       double *r1, double *r2, double *newrho);

/* ---- conic properties ------------------------------------------------------------- */

/* Type, centre, axes, foci and vertices of the rational quadratic segment
 * p0, p1, p2 with weights w0, w1, w2 in the plane of unit normal unormal; the
 * outputs a type does not use are left alone. Codes: BSCOLLINEAR; BSINARG for
 * end weights whose product is not above 3e-10; BSDEGENERATE for a middle
 * weight of magnitude not above 3e-10; passes on BSnorvec, BSlldist, BSeigcon. */
TRVboolean BScncprop(BSrc *rc, const double *unormal, const double *p0, const double *p1,
                     const double *p2, const double *w0, const double *w1, const double *w2,
                     int *type, double *center, double *r1_r, double *r2, double *f1_f,
                     double *f2, double *v1, double *v2, double *v3_t1, double *v4_t2);
/* The same for a whole conic curve (order 3 with 3, 5, 7 or 9 poles) from its
 * most significant segment; ellipse vertices ordered from the curve's start.
 * Codes: BSNULL; BSINARG for another layout; BSNOSOLUTION for poles in one
 * point or on one line; passes on BSplanar2, BScvndegspn, BStstcvcarc,
 * BScncprop. */
void BSconicprp(const TRVbsp_curve *curve, int *type, double *center, double *r1_r, double *r2,
                double *f1_f, double *f2, double *v1, double *v2, double *v3_t1,
                double *v4_t2, BSrc *rc);

/* ---- elliptical arcs and transition conics ---------------------------------------- */

/* Elliptical arc about cen with semi-axis ends axpt1, axpt2, from stang
 * through swang (parametric angles when par_ang is 1, polar when 0); vec1,
 * vec2, norm, stpt, endpt may be NULL (a point given replaces its angle).
 * iscirc 1 for equal semi-axes. Codes: BSINARG for a semi-axis shorter than
 * dist_tol or axes not perpendicular; BSDEGENERATE for a zero normal;
 * BSNOSOLUTION for a degenerate frame; passes on BSangarctou, BSactivsplt,
 * BSprepcarc, BScvntoo and BSchgcvewts. */
void BSelarptang(const double *cen, const double *axpt1, const double *axpt2, double stang,
                 double swang, TRVshort par_ang, const double *vec1, const double *vec2,
                 const double *norm, const double *stpt, const double *endpt, TRVshort *iscirc,
                 TRVbsp_curve *elarc, BSrc *rc);
/* Conic from p0 to p2 tangent to both legs of the corner p1, its shoulder on
 * the ray from center through the corner. Codes: BSINARG when an end point
 * and the corner both coincide with center; passes on BSdistll and BSconic32. */
void BStransconc(const double *p0, const double *p1, const double *p2, const double *center,
                 TRVbsp_curve *arc, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
