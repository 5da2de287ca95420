/* splinekit - numerical solvers: polynomial roots (closed forms up to degree 4
 * and Jenkins-Traub beyond), dense and banded linear systems, eigenproblems of
 * small matrices and the damped Newton solver.
 *
 * Polynomial coefficients are passed in ascending powers (coeffs[i] multiplies
 * x^i); roots come back in two parallel arrays of real and imaginary parts. A
 * root at infinity (zero leading coefficient) is reported as DBL_MAX with
 * imaginary part 0. Matrices are row-major arrays of doubles. Every routine
 * with an rc sets it to 0 on entry (BSrpoly3 excepted) and logs a non-zero
 * code under its name; the codes are the names of bserror.h, listed per
 * routine. Routines without an rc never fail.
 */
#ifndef SPLINEKIT_BS_SOLVE_H
#define SPLINEKIT_BS_SOLVE_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- closed-form roots ------------------------------------------------------ */

/* c0 + c1 x + c2 x^2. With c2 = 0: root 0 at infinity, root 1 = -c0/c1; with
 * c1 = c2 = 0 as well both roots are at infinity. Never fails. */
void BSrpoly2(const double *coeffs, double *rzero, double *izero);
/* Cubic. Codes: BSNOSOLUTION when the reversed cubic yields no usable root.
 * rc is only written on failure (clear it first). */
void BSrpoly3(const double *coeffs, double *rzero, double *izero, BSrc *rc);
/* Roots of y^3 + p y + q with delta = 4p^3 + 27q^2 (p = q = 0: three zeros). */
void BSrpoly3c(double p, double q, double delta, double *rzero, double *izero);
/* Quartic. Codes: BSSUCCESS or BSNOSOLUTION (no usable root of the resolvent
 * cubic or the factors). */
void BSrpoly4(const double *coeffs, double *rzero, double *izero, BSrc *rc);
/* Real cube root. */
void BScbrt(double x, double *y);
/* A square root of x + i y (principal branch up to the angle convention). */
void BSdsqrtc(double x, double y, double *sx, double *sy);
/* a + i b = 1 / (x + i y); 0 + 0i gives DBL_MAX + 0i. */
void BSinvc(double x, double y, double *a, double *b);

/* ---- general polynomial roots ------------------------------------------------ */

/* All roots of a real polynomial of degree *degree; degrees 2..4 go to the
 * closed forms; every root of degree 1 and >= 5 is finished by Newton steps on
 * the original polynomial (Bairstow steps on the quadratic factor of a complex
 * pair), which brings the backward error to a few units of rounding.
 * Codes: BSINARG for degree < 1 or a vanishing leading coefficient (degree 1
 * or >= 5); BSNOSOLUTION when twenty shifts find no root, or from the cubic
 * and quartic solvers; BSNOSTKMEMORY for missing scratch (degree > 99). */
TRVboolean BSrpoly(BSrc *rc, const double *coeffs, const TRVshort *degree,
                   double *rzero, double *izero);

/* ---- dense linear systems ------------------------------------------------------ */

/* In-place LU decomposition with partial pivoting; with *rt_side == 1 the row
 * swaps are applied to rvec. Codes: BSNOSOLUTION (FALSE) for a pivot below
 * zero_tol^2. */
TRVboolean BSdecomp(BSrc *rc, const int *order, double *matrix, const TRVshort *rt_side,
                    double *rvec);
/* Forward and back substitution with a matrix left by BSdecomp. Codes: none
 * (always BSSUCCESS). */
TRVboolean BSsolve(BSrc *rc, const int *order, const double *matrix, double *svec);
/* Householder least squares of cmat (nrow x ncol) with rcol right-hand sides;
 * Codes: BSINARG for fewer rows than columns or no column; BSNOSOLUTION for a
 * numerically zero column. */
TRVboolean BShousehld(BSrc *rc, const int *nrow, const int *ncol, double *cmat,
                      const int *rcol, double *rmat, double *sol);
/* The triangularisation step alone (no back substitution). Codes: none
 * (always BSSUCCESS). */
void BShshldtran(int nrow, int ncol, int rcol, double *cmat, double *rmat, BSrc *rc);
/* Bordered bidiagonal elimination (knot removal). Codes: BSINARG for sizes
 * out of range; BSNOSTKMEMORY for missing scratch; BSNOSOLUTION for a zero
 * divisor (singular system), rside is then partly reduced. */
void BSmod_gauss(const double *mu, const double *lambda, double *lst_col, TRVshort skip,
                 double *rside, int n, int nr, BSrc *rc);

/* ---- banded least squares ---------------------------------------------------------- */

/* Block-banded least squares: n_bl blocks of sz_bl[i] rows, each row touching
 * the width variables st_col[i] .. st_col[i] + width - 1.
 * Codes: BSINARG for an inconsistent block layout or fewer rows than
 * variables; BSNOSOLUTION (from the back substitution) for an undetermined
 * variable. BSbndhshdtr (triangularisation only): BSINARG for an inconsistent
 * layout. BSbndhsback (back substitution only): BSINARG for an inconsistent
 * layout, BSNOSOLUTION for an undetermined variable. */
void BSbndhshold(double *blocks, int n_bl, const int *sz_bl, int width,
                 const int *st_col, int n_rt, double *rt_side, BSrc *rc);
void BSbndhshdtr(double *blocks, int n_bl, const int *sz_bl, int width,
                 const int *st_col, int n_rt, double *rt_side, BSrc *rc);
void BSbndhsback(const double *blocks, int n_bl, int width, const int *st_col, int n_rt,
                 int npolc, double *rt_side, BSrc *rc);

/* ---- eigenproblems of small matrices ----------------------------------------------- */

/* Symmetric 3 x 3: eigenvalues by decreasing magnitude and a right-handed set
 * of eigenvectors (one per row).
 * Codes: BSNOSOLUTION when no third eigenvector independent of the first two
 * is found; passes on BSeigval3x3 and BSeigvcm3x3. BSeigval3x3: passes on
 * BSrpoly (the characteristic cubic). */
void BSeig3x3(const double mat[3][3], int *num_eig, double evalues[3],
              double evecs[3][3], BSrc *rc);
void BSeigval3x3(const double mat[3][3], int *num_eig, double evalues[3], BSrc *rc);
/* Eigenvectors of one eigenvalue of multiplicity mult (1..3). When the shifted
 * matrix has lower rank than the multiplicity implies, eigenvectors of the
 * larger null space are returned (unit axes when it is zero).
 * Codes: BSINARG for mult outside 1..3. */
void BSeigvcm3x3(const double matrix[3][3], double evalue, int mult, int *num_evec,
                 double evectors[3][3], BSrc *rc);
/* Eigenvector (s1, s2) of the 2 x 2 pencil for eigenvalue *x, normalised in the
 * metric of A. When that metric is not positive for the vector, FALSE with
 * BSNOSOLUTION and the Euclidean unit vector (0, 0 for a null vector). */
TRVboolean BSeigcon(BSrc *rc, const double *a1, const double *a2, const double *a3,
                    const double *k, const double *b, const double *x, double *s1,
                    double *s2);

/* ---- Newton solver --------------------------------------------------------------- */

struct BSgeom_bsp_surf; /* analytic-surface description of the geometry routines */

typedef struct BScostcosit_qnwt_struct {
  TRVshort iso_opt1;
  double iso_par1;
  TRVbsp_curve *cv1;
  TRVshort iso_opt2;
  double iso_par2;
  TRVbsp_curve *cv2;
  struct BSgeom_bsp_surf *sf1, *sf2;
  int n1_ind, n2_ind;
  double rad;
  double tpar;
} BScostcosit_qnwt_struct;

typedef struct BScosftsfit_qnwt_struct {
  TRVpoint pt;
  TRVvector vec;
  int ind;
  double rad;
  double uv[2];
  TRVbsp_surface *surf;
} BScosftsfit_qnwt_struct;

typedef struct BSgncvfill_qnwt_struct {
  TRVbsp_curve *curve1, *curve2;
  double radius1, radius2;
  TRVshort nor_flag1, nor_flag2;
  TRVpoint point;
} BSgncvfill_qnwt_struct;

typedef struct BSfillet_qnwt_struct {
  TRVbsp_curve *curve1, *curve2;
  double radius;
  TRVpoint point;
} BSfillet_qnwt_struct;

typedef struct BSlnpttncv_qnwt_struct {
  TRVbsp_curve *curve;
  TRVpoint point;
} BSlnpttncv_qnwt_struct;

typedef struct BSlntn2cvs_qnwt_struct {
  TRVbsp_curve *curve1, *curve2;
} BSlntn2cvs_qnwt_struct;

typedef struct BSlntncvncv_qnwt_struct {
  TRVbsp_curve *curve1, *curve2;
} BSlntncvncv_qnwt_struct;

typedef struct BSlnn2cvs_qnwt_struct {
  TRVbsp_curve *curve1, *curve2;
} BSlnn2cvs_qnwt_struct;

typedef struct BSlnnorcvsf_qnwt_struct {
  TRVbsp_curve *curve;
  TRVbsp_surface *surface;
} BSlnnorcvsf_qnwt_struct;

typedef struct BSlnnorsfsf_qnwt_struct {
  TRVbsp_surface *surf1, *surf2;
} BSlnnorsfsf_qnwt_struct;

typedef struct BSptperppch_qnwt_struct {
  TRVbsp_surface *surf;
  TRVpoint point;
  double dist_tol;
} BSptperppch_qnwt_struct;

typedef struct BSlnangptcv_qnwt_struct {
  TRVbsp_curve *curve;
  TRVpoint point;
  double angle;
} BSlnangptcv_qnwt_struct;

typedef struct BSsfsf_int_qnwt_struct {
  TRVbsp_surface *surf1, *surf2;
  int index;
  double cpar;
} BSsfsf_int_qnwt_struct;

typedef struct BSsfnrpervc_qnwt_struct {
  TRVbsp_surface *surf;
  TRVshort u_fix;
  double u, v;
  TRVpoint pt;
  TRVvector vec;
  int ind;
} BSsfnrpervc_qnwt_struct;

typedef struct BScvnrcolvc_qnwt_struct {
  TRVbsp_curve *curve;
  TRVvector vec;
} BScvnrcolvc_qnwt_struct;

typedef struct BSsfnrcolvc_qnwt_struct {
  TRVbsp_surface *surf;
  TRVvector vec;
} BSsfnrcolvc_qnwt_struct;

typedef struct BSarcptrdcv_qnwt_struct {
  TRVbsp_curve *curve;
  TRVpoint pt;
  TRVvector nor;
  double par;
  double rad;
} BSarcptrdcv_qnwt_struct;

typedef struct BSsfnrangvc_qnwt_struct {
  TRVbsp_surface *surf;
  TRVshort u_fix;
  double u, v;
  TRVpoint pt;
  TRVvector vec;
  double ang;
  int ind;
} BSsfnrangvc_qnwt_struct;

typedef struct BSofcvsfitr_qnwt_struct {
  TRVbsp_surface *surf1, *surf2;
  int tconst;
  double urng1[2], vrng1[2], urng2[2], vrng2[2];
  double knot_tol1, knot_tol2;
  double dist1, dist2;
  double cpar;
} BSofcvsfitr_qnwt_struct;

typedef struct BScsnrtcvit_qnwt_struct {
  TRVbsp_surface *surf;
  double uov;
  TRVshort code;
  TRVbsp_curve *curve;
  double dist_tol;
} BScsnrtcvit_qnwt_struct;

typedef struct BSpjptimcnc_qnwt_struct {
  double A, B, C, D, E, F, Px, Py;
} BSpjptimcnc_qnwt_struct;

typedef struct BStrpofsfit_qnwt_struct {
  TRVbsp_surface *surf1, *surf2, *surf3;
  double urng1[2], vrng1[2], urng2[2], vrng2[2], urng3[2], vrng3[2];
  double knot_tol1, knot_tol2, knot_tol3;
  double dist1, dist2, dist3;
} BStrpofsfit_qnwt_struct;

typedef struct BSfilsfedit_qnwt_struct {
  TRVbsp_surface *surf1, *surf2, *surf3;
  double urng1[2], vrng1[2], urng2[2], vrng2[2], urng3[2], vrng3[2];
  double knot_tol1, knot_tol2, knot_tol3;
  double r12, r13;
  TRVshort N13, N12, N2, N3;
  int type1, type2, type3;
  TRVvector norm1, norm2, norm3;
} BSfilsfedit_qnwt_struct;

/* The problem record handed through the solver to the callback. */
typedef union BSqnwt_union {
  BScostcosit_qnwt_struct *costcosit;
  BScosftsfit_qnwt_struct *cosftsfit;
  BSgncvfill_qnwt_struct *gncvfill;
  BSfillet_qnwt_struct *fillet;
  BSlnpttncv_qnwt_struct *lnpttncv;
  BSlntn2cvs_qnwt_struct *lntn2cvs;
  BSlntncvncv_qnwt_struct *lntncvncv;
  BSlnn2cvs_qnwt_struct *lnn2cvs;
  BSlnnorcvsf_qnwt_struct *lnnorcvsf;
  BSlnnorsfsf_qnwt_struct *lnnorsfsf;
  BSptperppch_qnwt_struct *ptperppch;
  BSlnangptcv_qnwt_struct *lnangptcv;
  BSsfsf_int_qnwt_struct *sfsf_int;
  BSsfnrpervc_qnwt_struct *sfnrpervc;
  BScvnrcolvc_qnwt_struct *cvnrcolvc;
  BSsfnrcolvc_qnwt_struct *sfnrcolvc;
  BSarcptrdcv_qnwt_struct *arcptrdcv;
  BSsfnrangvc_qnwt_struct *sfnrangvc;
  BSofcvsfitr_qnwt_struct *ofcvsfitr;
  BScsnrtcvit_qnwt_struct *csnrtcvit;
  BSpjptimcnc_qnwt_struct *pjptimcnc;
  BStrpofsfit_qnwt_struct *trpofsfit;
  BSfilsfedit_qnwt_struct *filsfedit;
} BSqnwt_union;

/* Control record of the Newton solver. epsilon and delta are multiplied by
 * sqrt(n) in place at each call: refill them before calling again. */
typedef struct BSqnwt_struct {
  double *bot;          /* lower bounds, n values */
  double *top;          /* upper bounds, n values */
  double epsilon;       /* tolerance on |F| */
  double delta;         /* tolerance on the step; base of the difference step */
  int n;                /* parameters = equations */
  int max_it;           /* iteration limit */
  int full;             /* BSqnwt: non-zero for undamped steps throughout */
  TRVshort *periodic;   /* per parameter: periodic with period top - bot */
  BSqnwt_union qu;      /* the problem record */
  double *i_par;        /* start point */
  int num_it;           /* out: iterations performed */
  double *f_par;        /* out: result, n values */
  double fvalue;        /* out: |F| belonging to the result */
} BSqnwt_struct;

/* F(par) into vals; FALSE (with a code in rc) stops the solver. */
typedef TRVboolean (*BSqnwt_func)(BSrc *rc, double *par, double *vals, BSqnwt_union *qu);

/* Damped Newton iteration with a difference Jacobian. BSqnwt2 takes full
 * steps from the third iteration on; BSqnwt when qs->full is set.
 * Codes: BSNULL for a null qs; BSINARG for a bad record (sizes, a start point
 * outside its bounds); BSNOSOLUTION for a singular Jacobian (from BSdecomp), a
 * periodic parameter thrown too far or a callback that fails without a code;
 * BSNOSTKMEMORY for missing scratch; or the callback's own code. */
TRVboolean BSqnwt(BSrc *rc, BSqnwt_struct *qs, BSqnwt_func qfunc);
TRVboolean BSqnwt2(BSrc *rc, BSqnwt_struct *qs, BSqnwt_func qfunc);

#ifdef __cplusplus
}
#endif

#endif
