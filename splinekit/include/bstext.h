/* splinekit - keyword text form of curves ("BScurve") and surfaces
 * ("BSsurface"). The writers produce the plain form (option 0, the only one
 * the readers accept) or the annotated form (option non-zero). */
#ifndef SPLINEKIT_BSTEXT_H
#define SPLINEKIT_BSTEXT_H

#include <stdio.h>
#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

TRVboolean BSwrbscvwhx(FILE *parfp, const char *name, const TRVbsp_curve *curve,
                       TRVshort option, TRVshort hex);
TRVboolean BSwrbssfwhx(FILE *parfp, const char *name, const TRVbsp_surface *surf,
                       TRVshort option, TRVshort hex);
TRVboolean BSprintbspc(FILE *parfp, const char *name, const TRVbsp_curve *curve,
                       TRVshort option);
TRVboolean BSprintbsps(FILE *parfp, const char *name, const TRVbsp_surface *surface,
                       TRVshort option);
/* Ask for a file name on standard input and write the record there. */
void BSprtbspcv(const TRVbsp_curve *cv);
void BSprtbspsf(const TRVbsp_surface *sf);

/* Readers: allocate a new record (BSfreecv / BSfreesf) also on failure. */
void BSreadcv(FILE *fp, TRVbsp_curve **curve, BSrc *rc);
void BSreadsf(FILE *fp, TRVbsp_surface **surf, BSrc *rc);

TRVboolean BSreadd(FILE *infile, double *d);
TRVboolean BSreadhexd(FILE *fp, int readhex, int number, double *ptr);
int BSreadhex(FILE *fp, void *ptr, unsigned size);
void BSreadln(FILE *fp);
int BSwritehex(FILE *fp, const void *ptr, unsigned size);

#ifdef __cplusplus
}
#endif

#endif
