/* splinekit - vectors, points and distances.
 * dist_tol = BSparameters[BSTOLDIST], dist_sqtol = BSparameters[BSTOLSQDIST].
 * Return codes (bserror.h): only the routines whose comment names a code
 * fail; the others set rc to BSSUCCESS. */
#ifndef SPLINEKIT_BSVECTOR_H
#define SPLINEKIT_BSVECTOR_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* outvec = vec1 x vec2; outvec must not share storage with the inputs. */
TRVboolean BScrossp(BSrc *rc, const double *vec1, const double *vec2, double *outvec);
double BSdotp(BSrc *rc, const double *vector1, const double *vector2);
double BSlenvec(BSrc *rc, const double *vec);
double BSlenvecsq(BSrc *rc, const double *vector);
/* vector = point2 - point1 (vector may be either point). */
TRVboolean BSmkvec(BSrc *rc, double *vector, const double *point1, const double *point2);
/* Normalises in place. Codes: BSDEGENERATE and FALSE when the squared length
 * is not above the smallest normalised double. */
TRVboolean BSnorvec(BSrc *rc, double *vector);
double BSdistptpt(BSrc *rc, const double *point1, const double *point2);
double BSdistptpts(BSrc *rc, const double *point1, const double *point2);
/* Distances between weighted poles (each divided by its weight first). */
double BSdistwpwp(BSrc *rc, const double *pole1, const double *weight1,
                  const double *pole2, const double *weight2);
double BSdistwpwps(BSrc *rc, const double *point1, const double *weight1,
                   const double *point2, const double *weight2);
/* TRUE when the squared distance is strictly above dist_sqtol. */
TRVboolean BSdistnct2(BSrc *rc, const double *p0, const double *p1);
/* Coincidence within dist_tol of maxn consecutive points. Codes:
 * BSNOSTKMEMORY when the pointer array cannot be allocated (also for maxn 0);
 * passes on BScoincidpa. */
TRVboolean BScoincida(int maxn, const double *triples, BSrc *rc);
/* The same for a pointer array, which is sorted in place. Codes: passes on
 * BSsorttrpls. */
TRVboolean BScoincidpa(int n, double **triples, BSrc *rc);
/* The same for a pointer array already sorted lexicographically. */
TRVboolean BScoincids(int num_triples, double **triples, BSrc *rc);

#ifdef __cplusplus
}
#endif

#endif
