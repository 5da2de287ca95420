// A straight span against a circular-arc span in closed form: the line
// through the straight span's ends meets the arc's circle in at most two
// points, of which those on both spans are returned.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

extern "C" void BSxbzlnarc(TRVbsp_curve *ln, TRVbsp_curve *arc, const double *center, double rad,
                           TRVshort *num, TRVpoint *intpts, double *lnpars, double *arcpars, BSrc *rc) {
  RcScope status(rc, "BSxbzlnarc");
  if (num) *num = 0;
  if (!ln || !arc || !num) {
    status.fail(BSNULL);
    return;
  }
  double a[3], b[3];
  splinekit::first_point(ln, a);
  splinekit::last_point(ln, b);
  TRVpoint cand[2];
  TRVshort ncand = 0;
  BSxlnsph(a, b, center, rad, &ncand, cand, status.ptr());
  if (status.failed()) return;
  splinekit::keep_on_both(ncand, cand, arc, ln, num, intpts, arcpars, lnpars, status.ptr());
}
