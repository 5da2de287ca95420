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

/* Readers: allocate a new record (BSfreecv / BSfreesf) also on failure.
 * Codes: BSNULL for a null out-parameter; BSNOMEMORY when the record or an
 * array cannot be allocated; BSNOSOLUTION when a keyword or number cannot be
 * read (also a null stream), the search word ("order" / "u_order") is
 * missing, a count disagrees (curve: an order above the pole count; knot
 * counts), a pole multiplied by its weight overflows, a knot vector
 * decreases, or a surface boundary number is wrong; BSOUTOFDESN for an order
 * out of range (curve: outside 1..1000 at once, 1 or above 16 after reading;
 * surface: outside 2..16, or above its pole count); BSTOOMANYPOLES above
 * 10000 poles (curve) or 1000000 (surface); BSWEIGHTTOOSMALL for a weight
 * below 0.001. The writers and the number readers below take no rc: they
 * report through their result only. */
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
