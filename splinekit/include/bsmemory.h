/* splinekit - tracked memory.
 *
 * Heap path (BSdbgalloc, BSdbgralloc, BSdbgfree): blocks that outlive the
 * routine, such as records handed to the caller; callers report a null result
 * as BSNOMEMORY. Temporary path (BSdbgsalloc, BSdbgsfree): scratch arrays
 * released before the routine returns; callers report a null result as
 * BSNOSTKMEMORY. A size of 0 or less gives null. The routines here take no rc
 * and return no code: a null pointer is their only failure.
 *
 * With BSdbglev == 20 every block carries guard bytes, is filled with 0xFF and
 * is listed, so that overwrites, mixed-up paths and leaks are reported; a
 * damaged block ends the process with exit status 11.
 */
#ifndef SPLINEKIT_BSMEMORY_H
#define SPLINEKIT_BSMEMORY_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t BSdbglev;
extern TRVboolean BSalloczero;
extern TRVboolean BSfreezero;
extern BSlsalloc BSlist_al;
extern unsigned char *BSlmemptr;
extern TRVlong BSlmemnumb;

void *BSdbgalloc(int n);
void *BSdbgsalloc(int n);
void *BSdbgralloc(void *ptr, int n);
void BSdbgfree(void *ptr);
void BSdbgsfree(void *ptr);

void BSchkmem1(void *ptr);
void BSchkmemo(void);
int BSmemclean(void);
void BSpoisonmem(int n);
void BSpoisonstk(int n);
void BSlockmem(int n);
void BSchklmem(void);

#ifdef __cplusplus
}
#endif

#endif
