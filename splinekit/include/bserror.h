/* splinekit - return codes and the error log.
 *
 * Every routine takes a pointer to the caller's BSrc (named rc), sets it to 0
 * on entry and to a code on failure; at its end, when the code is not 0, it
 * appends its own name and the code to the log with BSdbgrc. A code received
 * from a callee is passed on and logged again, so the log reads innermost
 * routine first.
 */
#ifndef SPLINEKIT_BSERROR_H
#define SPLINEKIT_BSERROR_H

#include "bstypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes with one meaning across the library. */
#define BSSUCCESS         0
#define BSNOSTKMEMORY    33   /* temporary-path allocation (BSdbgsalloc) failed */
#define BSNOMEMORY      (-13) /* heap-path allocation (BSdbgalloc) failed */
#define BSNULL            3   /* a required record or array is null */
#define BSINARG         (-2)  /* an argument outside what the routine accepts */
#define BSNOSOLUTION    (-1)  /* no result: read/format error, no convergence, singular */
#define BSOUTOFDESN       2   /* an order or degree outside the supported range */
#define BSTOOMANYPOLES    6   /* more poles than the readers accept */
#define BSWEIGHTTOOSMALL 49   /* a weight below 0.001 in a file */
#define BSZERODIV       (-5)  /* zero-length interval used as a divisor */
#define BSDEGENERATE    (-6)  /* zero-length vector or coincident points */
#define BSCOLLINEAR     (-7)
#define BSINVKNOTS     (-11)  /* inverted knot range */
#define BSPARALLEL     (-12)
#define BSNOSTARTPAR   (-12)  /* BSlnn2cvs: a start point without a nearest parameter */
#define BSDEGLINE      (-15)
#define BSBADTOLINDEX    27   /* tolerance index outside 0..18 */
#define BSLEGNOISOL      35
#define BSCOINCPOINTS     8   /* two points that must differ are within dist_tol */
#define BSINVERTEDBOX     1   /* a box whose minimum lies above its maximum */
#define BSSKEWLINES      43   /* two lines that neither meet nor are parallel */
#define BSPARLINES       45   /* two distinct parallel lines */
#define BSCOINCLINES     46   /* two lines that coincide */
#define BSARCLENNOCONV   50   /* a quadrature span halved 41 times without converging */
#define BSARCBEYONDEND    9   /* a length beyond the end of the curve */
#define BSNOTONESIDE     28   /* further points of an ellipse not all on one side of its chord */
#define BSBADCONICTYPE   37   /* a conic type outside 6 to 9 */
#define BSCHTNOTMET      55   /* chord-height tolerance not met everywhere; result complete */
#define BSNOTCONVERGED    4   /* a Newton search used all its iterations */
#define BSBADCHTTOL      44   /* the chord-height tolerance (slot 10) is not positive */
#define BSEXTSHORT        5   /* an extension short of its length; the result is usable */
#define BSBADLAW         12   /* a law position outside its range, or a law that cannot be scaled */
#define BSNOCONICCONT    16   /* no continuation for that conic type */
#define BSCONTWEIGHTLOW  50   /* a rational continuation keeps too small a weight (as BSARCLENNOCONV) */
/* Meanings the intersection routines give these values (bs_intersect.h). */
#define BSCAPACITY       44   /* a fixed capacity exceeded (range tree levels, span-pair points) */
#define BSNOCONTACT    (-12)  /* no contact found (tangent contact, principal normal) */
#define BSSAMECIRCLE     46   /* two circles or arcs on one circle */
/* A surface kind, or a line direction against it, without an analytic form
 * (general surfaces, tori hit obliquely): callers take the B-spline path. */
#define BSNOTANALYTIC    48

#define BS_ERRLOG_SIZE 100

/* The log: BSerrcount entries of BSfile_name are in use. */
extern BSroutine_name BSfile_name[BS_ERRLOG_SIZE];
extern TRVlong BSerrcount;

/* Appends (name, rc) to the log unless it is full; returns rc unchanged so
 * that a caller may write "return BSdbgrc(code, name)". */
BSrc BSdbgrc(BSrc rc, const char *name);
/* Empties the log (the entries themselves are not cleared). */
void BSdbginit(void);

#ifdef __cplusplus
}
#endif

#endif
