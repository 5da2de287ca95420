/* splinekit - points, lines and planes, point-set classification, line and
 * segment intersections, boxes, polar order and convex hull, frames and
 * rotations, angles and arcs, points ordered along a line.
 *
 * Tolerances (BSparameters): dist_tol [1], dist_sqtol [2], dot_tol [3],
 * cross_tol [4], cross_sqtol [5], zero_tol [16]. Every routine with an rc sets
 * it to 0 first and logs a non-zero code under its own name.
 * A coordinate plane is named by two coordinate indices c1, c2 (0 x, 1 y,
 * 2 z); counterclockwise turns from the c1 axis towards the c2 axis.
 */
#ifndef SPLINEKIT_BS_GEOMETRY_H
#define SPLINEKIT_BS_GEOMETRY_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lines and planes ---------------------------------------------------------- */

/* Distance of p from the line through q1 and q2; rc BSCOINCPOINTS, FALSE and d unchanged
 * when q1 and q2 are closer than dist_tol. */
TRVboolean BSdistptli(BSrc *rc, const double *p, const double *q1, const double *q2, double *d);
/* |(p - q) . normal| (the normal is used as given). */
TRVboolean BSdistptpl(BSrc *rc, const double *p, const double *q, const double *normal,
                      double *d);
/* Projection onto the line through line[0..2] and line[3..5]; rc BSDEGLINE, FALSE and
 * projection = first point when the line is shorter than sqrt(zero_tol). */
TRVboolean BSproj0(BSrc *rc, const double *point, const double *line, double *projection);
/* r = p + n ((q - p) . n), n a unit vector. */
TRVboolean BSproj1(BSrc *rc, const double *p, const double *n, const double *q, double *r);
/* Position of test_point relative to the segment point1-point2: ln_code 0 off
 * it, 1 at an end (par 0 or 1), 2 strictly inside (par its fraction). rc BSDEGENERATE
 * for a degenerate segment. */
void BSprptonln(const double *point1, const double *point2, const double *test_point,
                int *ln_code, double *par, BSrc *rc);
/* online = 1 strictly inside the segment (BSpt_on_ln2) or on it with its ends
 * (BSpt_on_lne); rc BSNOSOLUTION for a degenerate segment. */
TRVboolean BSpt_on_ln2(BSrc *rc, const double *p1, const double *p2, const double *q_pnt,
                       double *u, TRVboolean *online);
TRVboolean BSpt_on_lne(BSrc *rc, const double *p1, const double *p2, const double *q_pnt,
                       double *u, TRVboolean *online);
/* Turn of pt1, pt2, pt3 in the plane (*i, *j): 1 left, 2 right, 0 straight. */
TRVboolean BSlftorrght(BSrc *rc, const double *pt1, const double *pt2, const double *pt3,
                       const int *i, const int *j, int *turn);
/* Intersection line of two planes: flag 5 (q, unit u), 3 parallel, 4 coincident. */
void BSpl_pl(const double *p1, const double *n1, const double *p2, const double *n2, int *flag,
             double *q, double *u, BSrc *rc);

/* ---- points ordered along a line ---------------------------------------------- */

void BSsrtptslnv(int num_pts, const double *pts, TRVshort rational, const double *wts,
                 const double *vec, int *sort_ind, BSrc *rc);
void BSsortptsln(int num_pts, TRVshort rational, const double *pts, const double *wts,
                 int *subs, BSrc *rc);

/* ---- point, line and plane classification of point sets ------------------------ */

/* The class found is 1 point, 2 line, 3 plane, 4 none; option 1..4 is the highest class tested
 * (4: err is the slab thickness, 3: the larger one-sided distance). */
void BSlsqptlnpl(int num_pts, const double *points, const double *wts, int option, int *code,
                 double *pt, double *vec, double *err, BSrc *rc);
void BScoincdpts(int n, const double *points, const double *wts, TRVboolean *coincident,
                 BSrc *rc);
void BScollinmn2(int n, const double *p, const double *w, TRVboolean *collin, BSrc *rc);
TRVboolean BScollinmny(BSrc *rc, const TRVlong *n, const double *p);
TRVboolean BScollin(BSrc *rc, const double *pt1, const double *pt2, const double *pt3);
void BSptlnplan(int numpts, TRVshort rational, const double *pts, const double *wts, int *code,
                double *nvec, BSrc *rc);
void BSplanar2(int num_pts, const double *points, const double *wts, int *code, double *nvec,
               BSrc *rc);
void BStst_plan(int num_pts, const double *points, const double *weights, TRVboolean *planar,
                double *nvec, BSrc *rc);
TRVboolean BSpoint3(BSrc *rc, const double *p0, const double *p1, const double *p2,
                    const double *p3);

/* ---- two lines ------------------------------------------------------------------ */

/* Closest points of the lines point1 + s unit1 and point2 + t unit2. */
TRVboolean BSlldist(BSrc *rc, const double *point1, const double *point2, const double *unit1,
                    const double *unit2, TRVboolean *parallel, double *dist, double *p1,
                    double *p2);
/* Intersection of the lines p1-p2 and q1-q2: rc BSSKEWLINES,
 * BSPARLINES or BSCOINCLINES when they do not meet in one point. */
TRVboolean BSxln(BSrc *rc, const double *p1, const double *p2, const double *q1,
                 const double *q2, double *x);
/* relative_position: -1 not classified, 0 skew, 1 parallel, 2 coincident,
 * 3 intersecting; points and parameters of the closest points. */
TRVshort BSdistll(BSrc *rc, const TRVpoint *line_1, const TRVpoint *line_2,
                  int *relative_position, double *distance, TRVpoint *points,
                  double *parameters);
/* 0 failure, 2 not one plane, 3 parallel, 4 coincident, 5 intersecting. */
TRVshort BSrelplnln(BSrc *rc, const double *p1, const double *p2, const double *q1,
                    const double *q2);

/* ---- two segments ----------------------------------------------------------------- */

/* num 0 no common point, 1 one point, 2 overlap int_pts[0]..int_pts[1]. */
void BSxlnln(const TRVpoint *line1, const TRVpoint *line2, int *num, TRVpoint *int_pts,
             double *par1, double *par2, BSrc *rc);
void BSxlnlnopt(const TRVpoint *line1, const TRVpoint *line2, TRVshort opt, int *num,
                TRVpoint *int_pts, double *par1, double *par2, BSrc *rc);
void BSxlnln2d(const double line1[2][2], const double line2[2][2], int *num,
               double int_pts[2][2], double *par1, double *par2, BSrc *rc);

/* ---- boxes -------------------------------------------------------------------------- */

TRVboolean BSbx2(BSrc *rc, const TRVlong *num_points, const double *points,
                 const double *weights, double *min, double *max);
/* Squared distance s of p from the box [q, r]; rc BSINVERTEDBOX for an inverted box. */
TRVboolean BSbx3(BSrc *rc, const double *p, const double *q, const double *r, double *s);
TRVboolean BSbxint(BSrc *rc, const double *amin, const double *amax, const double *bmin,
                   const double *bmax);
TRVboolean BSptinbx(BSrc *rc, const double *p, const double *q, const double *r, const int *nd);
/* Order-2 line curve through pt along vec reaching past the box (two poles,
 * four knots of caller storage). */
void BSmklnintbx(const double *pt, const double *vec, const double *min, const double *max,
                 TRVshort full_line, TRVbsp_curve *line, BSrc *rc);

/* ---- point sets, polar order and convex hull ---------------------------------------- */

TRVboolean BSavgpts(BSrc *rc, TRVlong num_pts, const double *points, const double *weights,
                    double *avg_pt);
void BSavgdispts(int num_pts, const double *points, const double *weights, double *avgdist,
                 BSrc *rc);
TRVboolean BScompare(BSrc *rc, const double *pt1, const double *pt2, const int *c1,
                     const int *c2, int *relative);
void BSpolarsrt2(int c1, int c2, int in_num, const double *in_pts, const double *ctr_pt,
                 int *out_num, double *out_pts, BSrc *rc);
/* Counterclockwise hull, closed (first point repeated): outpts needs room for
 * *num_inpts + 1 points. */
TRVboolean BSgraham(BSrc *rc, const int *c1, const int *c2, const int *num_inpts,
                    const double *inpts, int *num_outpts, double *outpts);
void BSfndstrort(int c1, int c2, int num_points, const double *points, TRVboolean *pos_orient,
                 BSrc *rc);

/* ---- frames and rotations ------------------------------------------------------------ */

TRVboolean BSbasisvect(BSrc *rc, const double *r, double *u, double *v, double *w);
void BSvectnuv(const double *vec_n, double *vec_u, double *vec_v);
TRVboolean BSlocalcord(BSrc *rc, const double *p0, const double *p1, const double *p2,
                       const TRVshort *right_hand, double tmatrix[3][3]);
void BStrans2(const double *new_z, TRVshort right_hand, double tmat[3][3], BSrc *rc);
/* Maps p to s * matrix * (p - transvec): pnt0 to pnt1, norm0 along norm1. */
TRVboolean BStrans1(BSrc *rc, const double *pnt0, const double *norm0, const double *pnt1,
                    const double *norm1, double *transvec, double matrix[3][3], double *s);
/* Rotation of P about the axis Q0-Q1 (or Q1-Q0) by *alpha_in radians. */
TRVboolean BSroto(BSrc *rc, const double *Q0, const double *Q1, const TRVshort *Q0_to_Q1,
                  const double *alpha_in, const double *P, double *R);

/* ---- angles and points on arcs ------------------------------------------------------- */

void BSangqdofpt(TRVshort opt, const double *center, const double *a, const double *b,
                 const double *n, const double *pt, TRVshort *pquad, double *angle, BSrc *rc);
/* The result is 0 off the arc, 1 on it, 2 at the start, 3 at the end. */
void BSptonarc(const double *c, const double *sp, const double *ep, const double *nor_vec,
               TRVshort vec_flag, const double *vec1, const double *vec2, const double *p,
               TRVshort *code, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
