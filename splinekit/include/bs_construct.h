/* splinekit - exact construction of lines, polylines, circular arcs and
 * circles as B-spline curves, arc angles and parameters, and arc length.
 *
 * Constructors write into a record whose poles, knots and (for rational
 * results) weights arrays the caller allocated large enough; they never
 * allocate, free or test the capacity of an array. Rational poles are written
 * multiplied by their weights. Every routine logs a non-zero code under its
 * own name. Curve type codes written through a type out-parameter:
 * 17 a line, 18 a line whose two points coincide, 9 a circle or circular arc. */
#ifndef SPLINEKIT_BS_CONSTRUCT_H
#define SPLINEKIT_BS_CONSTRUCT_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lines and polylines ---------------------------------------------------------- */

/* Two-point order-2 line p0-p1; type 18 (still a success) when the points are
 * within dist_sqtol of each other, else 17; type may be NULL.
 * Codes: BSNULL for a null point or record, or a record without poles or knots. */
TRVboolean BSptlngen(BSrc *rc, const double *p0, const double *p1, TRVbsp_curve *curve,
                     int *type);
/* As BSptlngen, but coincident points are a failure (the record keeps the
 * degenerate line). Codes: BSNULL as BSptlngen; BSDEGENERATE for coincident points. */
TRVboolean BSlngen(BSrc *rc, const double *p0, const double *p1, TRVbsp_curve *curve,
                   int *type);
/* Line of the given order (at least 2) with evenly spaced poles from pt1 to
 * pt2; weights all 1 when rational is set, else the weights pointer is set to
 * NULL. Coincident end points give every pole at that point (rc BSSUCCESS).
 * Codes: BSINARG for an order below 2; BSNULL for a missing point, record or array. */
void BSlngenord(const double *pt1, const double *pt2, TRVshort order, TRVshort rational,
                TRVbsp_curve *curve, BSrc *rc);
/* Order-2 polyline record through num_pts points, knots not written; nvec
 * receives the classification vector of the points (not written for two points).
 * Codes: BSINARG for fewer than two points or points that all coincide;
 * passes on BSlngen (BSDEGENERATE) and BSptlnplan. */
void BSlinintnkt(int num_pts, const double *points, TRVbsp_curve *curve, double *nvec,
                 BSrc *rc);
/* Order-2 polyline with chord-length knots normalised to [0, 1].
 * Codes: BSINARG for fewer than two points, a chord shorter than dist_tol
 * followed by another or at the end, or an empty knot range; passes on BSlinintnkt. */
TRVboolean BSlininter(BSrc *rc, const int *num_pts, const double *points, TRVbsp_curve *curve,
                      double *nvec);

/* ---- circular arcs and circles ---------------------------------------------------- */

/* Arc from begin about center to the ray of endpoint, counterclockwise about
 * normal: 1, 2 or 3 rational quadratic spans by the sweep (<= 120 deg, <= 240
 * deg, more). Codes: BSINARG for coincident defining points or parallel end
 * tangents; BSNULL for a record without poles, knots or weights; BSZERODIV for
 * an arc too flat to carry a middle pole; BSDEGENERATE for a zero normal or a
 * normal along the start radius. */
TRVboolean BSprepcarc(BSrc *rc, const double *begin, const double *center, const double *endpoint,
                      const double *normal, TRVbsp_curve *curve, double *unit_plane_normal,
                      int *type);
/* Full circle (7 poles) about center with the given radius and normal.
 * Codes: BSNULL for a null argument or missing array; BSINARG for a radius not
 * above dist_tol; passes on BSbasisvect. */
TRVboolean BSprepcirc(BSrc *rc, const double *center, const double *radius, const double *normal,
                      TRVbsp_curve *curve, double *unit_plane_normal, int *type);
/* Full circle parallel to the xy plane. Codes: BSINARG for a radius not above 0;
 * passes on BSprepcirc. */
TRVboolean BScirrdcr(BSrc *rc, const double *radius, const double *center, TRVbsp_curve *circle);
/* Full circle about center starting at stpoint. Codes: BSNULL for a null
 * argument or missing array; BSINARG for a radius or normal length not above dist_tol. */
TRVboolean BSprepcircp(BSrc *rc, const double *center, const double *stpoint,
                       const double *normal, TRVbsp_curve *curve, double *unit_plane_normal,
                       int *type);
/* Arc from p1 through p2 to p3. Codes: BSCOLLINEAR for collinear points;
 * passes on BSnorvec and BSprepcarc. */
TRVboolean BSarc3pts(BSrc *rc, const double *p1, const double *p2, const double *p3,
                     TRVbsp_curve *circarc);

/* ---- arc angles, arc parameters and circle properties ------------------------------ */

/* Parameter in [0, 1] of the point at angle actang (counterclockwise from the
 * start) on an arc of the library's layout with signed sweep sweepang (a sweep
 * beyond a full turn counts as a full turn in its own sense); a point beyond
 * the end gives 1. Codes: BSINARG for a sweep of magnitude below 2.2e-15;
 * BSNULL for a null upar; passes on BSdmod. */
void BSangarctou(double sweepang, double actang, double *upar, BSrc *rc);
/* Angle in [0, 2 pi) of the unit vector pvec from stvec about nor; on_swp 1
 * and par the arc parameter when it lies on the sweep swang, else on_swp 0
 * and par unwritten. Codes: BSNULL; passes on BSnorvec and BSangarctou. */
void BSarcangpar(const double *nor, const double *stvec, double swang, const double *pvec,
                 double *par, double *ang, TRVshort *on_swp, BSrc *rc);
/* Ellipse with semi-axes a, b: which 0 maps the parametric angle in to the
 * polar angle, any other value maps back. Codes: BSNULL for a null out. */
void BSphyparang(double a, double b, double in, int which, double *out, BSrc *rc);
/* Whether three weighted poles of a rational quadratic span have the shape of
 * a circular arc: flag 0 (cen the centre, nor_vec the normal), 1 the poles
 * coincide (cen their mean), 2 otherwise. Codes: BSNULL; BSINARG for a zero
 * weight; passes on BSptlnplan, BSnorvec and BSlldist. */
void BSt3polcarc(const double *q1, const double *q2, const double *q3, double w1, double w2,
                 double w3, double *cen, double *nor_vec, TRVshort *flag, BSrc *rc);
/* Centre, radius and unit normal of the circle through three points.
 * Codes: BSINARG for coincident or collinear points; BSNULL; passes on BSptlnplan. */
TRVboolean BScircprop(BSrc *rc, const double *p0, const double *p1, const double *p2,
                      double *center, double *radius, double *normal);

/* ---- arc length ------------------------------------------------------------------ */

/* Length of the curve between start and endp (either order), accurate to
 * about arclen_tol (slot 15) per measured piece. On a closed curve the
 * complement is measured when dir lies in the range but outside [start, endp];
 * phy_closed is cleared while measuring and set again. Returns the length and
 * writes it to arc; status 0 on any failure. Codes: BSNULL for a missing
 * argument or array; BSINARG for a tolerance not above 0 or a negative squared
 * speed; 50 (BSARCLENNOCONV) for a span halved 41 times without converging;
 * BSNOSTKMEMORY; passes on BScvkttol2, BScvsplit, BSlsqptlnpl and BSbstobez. */
double BSarclen(BSrc *rc, TRVboolean *status, TRVbsp_curve *curve, const double *start,
                const double *endp, const double *dir, double *arc);
/* Length of a whole clamped non-rational / rational curve with absolute
 * accuracy prec. BSarclg4ds logs under the name "BSarclgd4d". Codes as BSarclen. */
void BSarclg3ds(const TRVbsp_curve *curve, double prec, double *arc, BSrc *rc);
void BSarclg4ds(const TRVbsp_curve *curve, double prec, double *arc, BSrc *rc);
/* Poles in the frame (pt, vec_u, vec_v) of the curve's plane: the u row, the v
 * row and, for a rational curve, the weights (rational poles stay weighted). */
void BStrancurv(const TRVbsp_curve *curve, const double *pt, const double *vec_u,
                const double *vec_v, double *polbag);

/* ---- inverse arc length and curve midpoint ---------------------------------------- */

/* Parameter fin at distance arc from start, travelling towards endp (which
 * gives only the direction; the search runs on to the end of the curve, and
 * past the seam of a closed curve). Codes: BSNULL; BSARCBEYONDEND when the
 * curve ahead is shorter than arc; BSNOSOLUTION when the search does not
 * converge; passes on BSarclen and BSiarcln2. */
TRVboolean BSiarcln(BSrc *rc, TRVbsp_curve *curve, const double *start, const double *arc,
                    const double *endp, double *fin);
/* As BSiarcln with len the length from start to endp already measured.
 * Codes as BSiarcln; passes on BScveval. */
TRVboolean BSiarcln2(BSrc *rc, TRVbsp_curve *curve, const double *len, const double *start,
                     const double *arc, const double *endp, double *fin);
/* Parameter and point at half the length of the curve, measured with half
 * the arc-length tolerance. Codes: BSNULL; passes on BSarclen, BSiarcln2 and BScveval. */
void BScvmidpt(TRVbsp_curve *cv, double *mpar, double *mpt, BSrc *rc);

/* ---- arc length by adaptive Simpson quadrature ----------------------------------- */

/* Length of the curve between *v and *w (either order) by adaptive Simpson
 * quadrature of the speed; an order-2 curve by its control polygon. The knot
 * tolerance (slot 8) holds the curve's own value during the call.
 * Codes: BSNULL; BSNOMEMORY; passes on BScvkttol2, BSactivsplt, BScumdist,
 * BScveval and BSnquad (BSARCLENNOCONV when the accuracy asked is out of
 * reach within the work limit). */
TRVboolean BSarclength(BSrc *rc, TRVbsp_curve *curve, const double *v, const double *w,
                       double *arc);
/* Simpson step on [x, z] with midpoint y and speeds fx, fy, fz (est = fx +
 * 4 fy + fz); the adaptive state adiff, running_tol, round_off is shared by
 * the whole recursion. Returns the length and writes it to arc.
 * Codes: BSNULL; BSARCLENNOCONV when one measurement takes more than 2^20
 * steps or halves an interval more than 40 times; passes on BScveval. */
double BSnquad(BSrc *rc, TRVboolean *status, const TRVbsp_curve *curve, double x, double y,
               double z, double fx, double fy, double fz, double est, double *adiff,
               double *scaled_tol, double *running_tol, int *round_off, double *arc);

/* ---- swept surfaces --------------------------------------------------------------- */

/* The curve (u) revolved about the axis point1 -> point2 (v): a full turn when
 * *full is set or *swang is within 0.001 of 360, else from *stang through
 * *swang degrees. The caller's curve is clamped in place (BScnvtomkt).
 * Codes: BSNULL; BSINARG for coincident axis points or a profile on the axis;
 * BSNOSTKMEMORY; BSLEGNOISOL when two poles give arcs of different pole
 * counts; passes on BScnvtomkt, BSproj0, BSnorvec, the arc builders and BStst_plan. */
TRVboolean BSsf_rev(BSrc *rc, const double *point1, const double *point2, TRVbsp_curve *curve,
                    const TRVshort *full, const double *stang, const double *swang,
                    TRVbsp_surface *surf);
/* The curve swept along point2 - point1. Codes: BSNULL; BSINARG for an order-2
 * leg parallel to the sweep; passes on BStst_plan. */
TRVboolean BSsf_proj(BSrc *rc, const TRVbsp_curve *curve, const double *point1,
                     const double *point2, TRVbsp_surface *psurf);
/* Ruled surface with curve1 as row 0 and curve2 as row 1. Codes: BSNULL;
 * BSINARG unless orders, pole counts and knots (within the knot tolerance)
 * agree; passes on BScvkttol2 and BStst_plan. */
TRVboolean BSruled_sf1(BSrc *rc, const TRVbsp_curve *curve1, const TRVbsp_curve *curve2,
                       TRVbsp_surface *surf);

/* ---- surface copies and constant-parameter curves --------------------------------- */

/* surf2 = surf1 with u and v exchanged (surf2 may be surf1). Codes: BSNULL;
 * BSNOSTKMEMORY. */
TRVboolean BSexch_u_v(BSrc *rc, const TRVbsp_surface *surf1, TRVbsp_surface *surf2);
/* Copy with every point p mapped to scale * mat * (p - tvec).
 * Codes: BSNULL; passes on BSsf_copy and BSptsoldtnw. */
void BSsfoton(const double *tvec, const double mat[3][3], const double *scale,
              const TRVbsp_surface *old_sf, TRVbsp_surface *new_sf, BSrc *rc);
/* Poles (and weights of a rational surface) of the curve at constant u
 * (opt 1) or constant v (other opt). Codes: BSNULL; BSINARG for a parameter
 * outside the range; passes on BSmansf0. */
void BScnstprpol(const TRVbsp_surface *surf, TRVshort opt, double uv, double *poles,
                 double *weights, BSrc *rc);
/* The curve at constant u (*opt 1, running in v) or constant v, planar flag
 * computed when *tst_plan is set. Codes: BSNULL; passes on BScnstprpol,
 * BStst_plan and BScvtstclsd. */
TRVboolean BSconstprcv(BSrc *rc, const TRVbsp_surface *surf, const TRVshort *opt,
                       const double *uv, const TRVshort *tst_plan, TRVbsp_curve *cpcurve);

/* Sets u_phy_closed and v_phy_closed from the boundaries: a direction is
 * closed when its two end boundaries agree within dist_sqtol at the node
 * parameters of the other direction. Codes: BSNULL; BSNOSTKMEMORY; passes on
 * BSnodevals and BSsfeval. */
void BSsftstclsd(TRVbsp_surface *surf, BSrc *rc);
/* Makes each direction marked closed (and not periodic) exactly closed: ends
 * clamped, then the first and last pole of every row (column) replaced by their
 * Euclidean mean, weights unchanged. Codes: BSNULL; passes on BSscnvtmekt. */
void BSsfsetclsd(TRVbsp_surface *surf, BSrc *rc);

/* ---- surface subdivision ---------------------------------------------------------- */

/* The part of surf between u1 and u2 (either order) into actsurf, whose arrays
 * hold the input's pole rows plus 2 (u_order - 1) columns. Codes: BSNULL;
 * BSINARG for parameters closer than the knot tolerance; BSNOSOLUTION for one
 * outside the range by more; BSNOSTKMEMORY; passes on BSsfkttol2, BSsf_copy,
 * BSadd_uktr, BSscnvtmekt and BSfindspn. */
void BSactusplsf(const TRVbsp_surface *surf, double u1, double u2, TRVbsp_surface *actsurf,
                 BSrc *rc);
/* The same between v1 and v2. */
void BSactvsplsf(const TRVbsp_surface *surf, double v1, double v2, TRVbsp_surface *actsurf,
                 BSrc *rc);
/* Cuts surf at existing knots into numsubsfv strips of numsubsfu patches
 * (patch of strip i, column j at index numsubsfu * i + j) whose pole counts
 * keep within umaxp, vmaxp; divvaluesu, divvaluesv the cut parameters with
 * both ends. Everything handed out is the caller's (BSfreesf, BSdbgfree),
 * also after a failure, when every pointer is valid or null. The knot
 * tolerance slot has its entry value on return. Codes: BSNULL; BSINARG when
 * the surface already fits or an order exceeds its limit; BSNOMEMORY;
 * BSNOSTKMEMORY; passes on BSsfkttol2, BSgetmult, BSallocsf, BSstallsffl and
 * the part routines. */
void BSsubdivsf(const TRVbsp_surface *surf, int umaxp, int vmaxp, int *numsubsfu,
                int *numsubsfv, TRVbsp_surface ***subsf, double **divvaluesu,
                double **divvaluesv, BSrc *rc);

/* ---- cusps and degenerate surfaces ------------------------------------------------ */
/* A cusp sits at an interior knot of multiplicity order - 1 (the pole there)
 * or at the start of a closed curve or surface direction; it is a corner or a
 * reversal of the control polygon, read from the poles (divided by their
 * weights). Poles are distinct when their squared distance exceeds
 * dist_sqtol / 10 (curves) or dist_sqtol (surfaces). Cusp lists ascend; the
 * caller's array holds one entry more than the interior knots of multiplicity
 * order - 1 (num_knots + 1 always suffices). */

/* Cusp of the curve at pole j. Codes: BSINARG for an end pole of an open curve
 * or j outside the poles; passes on BSdistptpts and BScollin. */
void BStstcvcusp(BSrc *rc, const TRVbsp_curve *curve, int j, TRVboolean *cusp);
/* Parameters of all cusps (the start first for a closed curve). Sets the
 * weights pointer of a non-rational record to NULL. Codes: BSNOSTKMEMORY;
 * passes on BStstcvcusp, BScvkttol2 and BSfindmkts. */
void BSfndcvcsp(TRVbsp_curve *curve, int *num, double *par, BSrc *rc);
/* Interior knots of multiplicity order - 1 without a cusp, with the index of
 * the first knot of each run (par and ind hold num_knots entries). Codes:
 * BSNOSTKMEMORY; passes on BScvkttol2, BSfindmkts and BSfndcvcsp. */
void BScvktncsp(TRVbsp_curve *cv, int *num, double *par, int *ind, BSrc *rc);
/* Cusp along the knot line at pole index j of direction ind (0 u, 1 v; any
 * other ind: no cusp, BSSUCCESS). Codes: BSINARG for an end index of an open
 * direction; passes on BSdistptpts and BScollin. */
void BStstsfcusp(BSrc *rc, const TRVbsp_surface *surf, int ind, int j, TRVboolean *cusp);
/* Cusps of direction dir (0 u, 1 v) under knot_tol. Codes: BSINARG for another
 * dir; BSNOSTKMEMORY; passes on BStstsfcusp and BSfindmkts. */
void BStstsfcspd(const TRVbsp_surface *surf, double knot_tol, int dir, int *num, double *par,
                 BSrc *rc);
/* Cusps in u and in v. Sets the weights pointer of a non-rational record to
 * NULL. Codes: pass on BSsfkttol2 and BStstsfcspd. */
void BSfndsfcsp(TRVbsp_surface *surf, int *numu, double *paru, int *numv, double *parv,
                BSrc *rc);
/* Boundaries collapsed to one point: u1deg pole column 0, u2deg the last
 * column, v1deg pole row 0, v2deg the last row (a closed direction copies its
 * first flag). Codes: pass on BSdistptpts. */
void BStstsfdegn(const TRVbsp_surface *surf, TRVboolean *u1deg, TRVboolean *u2deg,
                 TRVboolean *v1deg, TRVboolean *v2deg, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
