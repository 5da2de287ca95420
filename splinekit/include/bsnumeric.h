/* splinekit - small numeric routines, byte move, polygon lengths and
 * Gauss-Legendre quadrature. Return codes are the names of bserror.h; a
 * routine whose comment names none always sets rc to BSSUCCESS. */
#ifndef SPLINEKIT_BSNUMERIC_H
#define SPLINEKIT_BSNUMERIC_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Moves n bytes from s to d; the areas may overlap. Never allocates. */
void BSblkmv(int n, const void *s, void *d);

/* Row *n of Pascal's triangle. Codes: BSOUTOFDESN (FALSE) for *n outside
 * 0..15. */
TRVboolean BSbinomcoef(BSrc *rc, const int *n, double *bin_coef);
/* binom(*n, *k). Codes: BSINARG with result -1 for k > n or negative
 * arguments; BSINARG with result INT32_MAX when the coefficient does not fit a
 * 32-bit int. */
int BScomb(BSrc *rc, const int *n, const int *k);
double BSpower(BSrc *rc, double base, int exponent);
double BSrpower(double base, double exponent, BSrc *rc);
TRVboolean BSgensym(BSrc *rc, const TRVshort *deg, const double *x, double *sym);
/* value modulo |basis|. Codes: BSZERODIV (value returned unchanged) for
 * |basis| not above 2.2e-15. */
double BSdmod(double value, double basis, BSrc *rc);
/* Knot insertion matrix. Codes: BSNOSTKMEMORY. */
void BSinsrt_mat(TRVshort order, int rnum_poles, const double *rknots, int num_poles,
                 const double *knots, double *imat, BSrc *rc);
TRVboolean BSssln(BSrc *rc, const double *p1, const double *p2, const int *m,
                  double **q);

/* Length of the polygon through the points (weights divided out when given). */
TRVboolean BScumdist(BSrc *rc, const TRVlong *num_pts, const double *points,
                     const double *weights, double *dist);
/* Running lengths: dist[i] = length from point 0 to point i + 1. */
TRVboolean BScumdistar(BSrc *rc, const int *num_pts, const double *points,
                       const double *weights, double *dist);

/* Gauss-Legendre nodes (2, 4 or 10) and half weights.
 * Codes (BSextrclgs, BSinteglgs): BSINARG for ndeg other than 2, 4 or 10. */
extern double BSrtlgdtab[16];
extern double BShitlgtab[8];
void BSextrclgs(int ndeg, double **tabroot, BSrc *rc);
void BSinteglgs(int ndeg, const double *valtab, double *x, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
