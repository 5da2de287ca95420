// Offset of a curve in the xy-plane by a distance law (being built).
#include "splinekit/internal/offset.h"

void BSxycvoffwl(TRVbsp_curve *, double, double, TRVshort, TRVbsp_curve *, double, double,
                 TRVshort, double *, int, TRVbsp_curve **off_cv, BSrc *rc) {
  if (off_cv) *off_cv = nullptr;
  *rc = BSNOSOLUTION;
}
