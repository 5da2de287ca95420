// Placeholders of the join by extension and the closing joint until their
// builds land (weak: the real definitions replace them at link time).
#include "splinekit/internal/composite.h"

extern "C" __attribute__((weak)) void BScmpextoff(
    TRVbsp_curve *, TRVbsp_curve *, TRVbsp_curve *, TRVbsp_curve *, TRVshort, double, double,
    double *, int, int, TRVshort *, double *, int *, int *, double *, TRVbsp_curve **,
    TRVbsp_curve **, TRVbsp_curve **, BSrc *rc) {
  *rc = BSNOSOLUTION;
}

extern "C" __attribute__((weak)) void BScmpoffcls(
    TRVbsp_curve *, TRVbsp_curve *, TRVbsp_curve *, TRVbsp_curve *, TRVbsp_curve *,
    TRVbsp_curve *, double, double, double, double, int, TRVshort, double *, int, int *, int *,
    double *, TRVshort *, double *, TRVbsp_curve **, TRVbsp_curve **, TRVbsp_curve **,
    TRVbsp_curve **, TRVbsp_curve **, BSrc *rc) {
  *rc = BSNOSOLUTION;
}
