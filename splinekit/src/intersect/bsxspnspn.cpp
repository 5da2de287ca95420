// Span pair dispatcher: two point spans go to BSpt_pt, every other pair to
// BSbzbz_int. Spans of more than 16 poles do not fit the span records.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

void splinekit::xspnspn(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int code1, int code2, int *n_int,
                        TRVpoint *int_pts, double *par1, double *par2, TRVboolean *overlap, bool one_curve,
                        BesideOverlap *beside, BSrc *rc) {
  RcScope status(rc, "BSxspnspn");
  *overlap = FALSE;
  *n_int = 0;
  if (beside) beside->n = 0;
  if (curve1->order > BS_MAX_SPAN_ORDER || curve2->order > BS_MAX_SPAN_ORDER ||
      curve1->num_poles > BS_MAX_SPAN_ORDER || curve2->num_poles > BS_MAX_SPAN_ORDER) {
    status.fail(BSOUTOFDESN);
    return;
  }
  if (10 * code1 + code2 == 11)
    BSpt_pt(status.ptr(), curve1, curve2, n_int, int_pts, par1, par2);
  else
    splinekit::bzbz_int(curve1, curve2, n_int, int_pts, par1, par2, overlap, one_curve, beside, status.ptr());
}

extern "C" void BSxspnspn(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int code1, int code2, int *n_int,
                          TRVpoint *int_pts, double *par1, double *par2, TRVboolean *overlap, BSrc *rc) {
  splinekit::xspnspn(curve1, curve2, code1, code2, n_int, int_pts, par1, par2, overlap, false, nullptr, rc);
}
