// One joint of the law offset (being built).
#include "splinekit/internal/offset.h"

void BS2cvsoffwl(TRVbsp_curve *, TRVbsp_curve *, int, double, double, double, double, double,
                 TRVshort, TRVbsp_curve *, double, double, TRVshort, int, double *, TRVshort *,
                 double *, TRVbsp_curve **, TRVbsp_curve **, TRVshort *, TRVbsp_curve **off12,
                 int *degen, BSrc *rc) {
  if (off12) *off12 = nullptr;
  if (degen) *degen = 0;
  *rc = BSNOSOLUTION;
}
