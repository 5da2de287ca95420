// Placeholder of the closing joint until its build lands (weak: the real definitions replace them at link time).
#include "splinekit/internal/composite.h"

extern "C" __attribute__((weak)) void BScmpoffcls(
    TRVbsp_curve *, TRVbsp_curve *, TRVbsp_curve *, TRVbsp_curve *, TRVbsp_curve *,
    TRVbsp_curve *, double, double, double, double, int, TRVshort, double *, int, int *, int *,
    double *, TRVshort *, double *, TRVbsp_curve **, TRVbsp_curve **, TRVbsp_curve **,
    TRVbsp_curve **, TRVbsp_curve **, BSrc *rc) {
  *rc = BSNOSOLUTION;
}
