/* splinekit - sorting (ascending). Return codes are the names of bserror.h. */
#ifndef SPLINEKIT_BSSORT_H
#define SPLINEKIT_BSSORT_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Comparison of the generic sort: negative, zero or positive; a non-zero
 * code in rc stops the sort at once. */
typedef int (*BSsort_comparison)(BSsort_element *element1, BSsort_element *element2,
                                 BSrc *rc);

/* Quicksort of n elements; ranges below border use an exchange sort.
 * Codes: BSINARG for a null comparison or element array (n > 1); or the
 * comparison's own code. */
void BSsort(int border, BSsort_comparison comparison, int n, BSsort_element *elements,
            BSrc *rc);
/* Reorders n pointers to triples into lexicographic (x, y, z) order.
 * Codes: BSNOSTKMEMORY; passes on BSsort. */
void BSsorttrpls(int n, double **triples, BSrc *rc);
/* -1, 0 or 1. Codes: none (always BSSUCCESS). */
int BStrplcomp(const double *trip1, const double *trip2, BSrc *rc);
/* Stable index sorts: values[subs[0]] <= values[subs[1]] <= ...
 * Codes: BSINARG for a null or non-positive count. */
TRVboolean BStagsort(BSrc *rc, const int *num_values, const double *values, int *subs);
void BStagsorti(const int *num_values, const int *values, int *subs, BSrc *rc);
/* Sorts values[*lb .. *ub] in place. Codes: none (always BSSUCCESS). */
TRVboolean BSquicksort(BSrc *rc, const int *lb, const int *ub, const int *num_values,
                       double *values);

#ifdef __cplusplus
}
#endif

#endif
