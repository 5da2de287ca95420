// Law offset of one smooth span with end tangents kept (being built).
#include "splinekit/internal/offset.h"

void BSvrcvofwtp(TRVbsp_curve *, double *, TRVshort, double *, TRVshort, double, double,
                 TRVshort, TRVbsp_curve *, double, double, double, double, TRVshort, TRVshort,
                 TRVbsp_curve **off_cv, BSrc *rc) {
  if (off_cv) *off_cv = nullptr;
  *rc = BSNOSOLUTION;
}
