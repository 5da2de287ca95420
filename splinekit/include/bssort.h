/* splinekit - sorting (ascending). */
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

/* Quicksort of n elements; ranges below border use an exchange sort. */
void BSsort(int border, BSsort_comparison comparison, int n, BSsort_element *elements,
            BSrc *rc);
/* Reorders n pointers to triples into lexicographic (x, y, z) order. */
void BSsorttrpls(int n, double **triples, BSrc *rc);
int BStrplcomp(const double *trip1, const double *trip2, BSrc *rc);
/* Stable index sorts: values[subs[0]] <= values[subs[1]] <= ... */
TRVboolean BStagsort(BSrc *rc, const int *num_values, const double *values, int *subs);
void BStagsorti(const int *num_values, const int *values, int *subs, BSrc *rc);
/* Sorts values[*lb .. *ub] in place. */
TRVboolean BSquicksort(BSrc *rc, const int *lb, const int *ub, const int *num_values,
                       double *values);

#ifdef __cplusplus
}
#endif

#endif
