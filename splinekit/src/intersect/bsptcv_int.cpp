// A curve that is a single point against another curve: a contact of their
// end points, or the point lying on the other curve (a point, a segment or a
// general curve) within dist_tol. At most one result; parameters within the
// knot tolerance of an end are that end exactly.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// Both comparisons are strict, so a parameter exactly ktol from an end is kept. On a range of 0 to
// 1 with ktol 0.001, 0.9995 becomes 1 and 0.99 stays. The start is tested first and wins if both
// ends are in reach.
double snap_end(double par, const TRVbsp_curve *cv, double ktol) {
  if (std::fabs(par - splinekit::range_start(cv)) < ktol) return splinekit::range_start(cv);
  if (std::fabs(par - splinekit::range_end(cv)) < ktol) return splinekit::range_end(cv);
  return par;
}

}  // namespace

// cv0 is the curve taken as a point; code only selects the test against cv1 when no end points
// meet. The count stays 0 on every early return, so a miss and a failure differ only in the
// status.
extern "C" void BSptcv_int(TRVbsp_curve *cv0, TRVbsp_curve *cv1, int code, int *n_int, double *int_pt,
                           double *par0, double *par1, BSrc *rc) {
  RcScope status(rc, "BSptcv_int");
  *n_int = 0;
  splinekit::null_weights(cv0);
  splinekit::null_weights(cv1);
  const double s0 = splinekit::range_start(cv0), e0 = splinekit::range_end(cv0);
  const double s1 = splinekit::range_start(cv1), e1 = splinekit::range_end(cv1);
  const double kt0 = splinekit::knot_tolerance(cv0, status.ptr());
  if (status.failed()) return;
  const double kt1 = splinekit::knot_tolerance(cv1, status.ptr());
  if (status.failed()) return;
  TRVpoint ends[4];
  double ep0[4], ep1[4];
  int ne = 0;
  BSendpt_int(static_cast<int>(cv0->num_poles), static_cast<int>(cv1->num_poles), cv0->rational, cv1->rational,
              cv0->poles, cv1->poles, cv0->weights, cv1->weights, TRUE, splinekit::dist_sqtol(), &ne, ends, ep0,
              ep1, status.ptr());
  if (status.failed()) return;
  double p0 = 0.0, p1 = 0.0;
  if (ne > 0) {
    splinekit::copy3(ends[0], int_pt);
    // The end contact's parameters are fractions of each range: on a range of 2 to 6, a fraction
    // of 1 gives 6.
    p0 = s0 + (e0 - s0) * ep0[0];
    p1 = s1 + (e1 - s1) * ep1[0];
  } else {
    double p[3];
    if (!BSavgpts(status.ptr(), cv0->num_poles, cv0->poles, cv0->rational ? cv0->weights : nullptr, p)) return;
    // The whole of cv0 is one point, so any parameter fits it and the middle is used.
    p0 = splinekit::range_middle(cv0);
    if (code == splinekit::kPointCurve) {
      double q[3];
      if (!BSavgpts(status.ptr(), cv1->num_poles, cv1->poles, cv1->rational ? cv1->weights : nullptr, q)) return;
      // The negated test also rejects a distance that is not a number.
      if (!(std::sqrt(splinekit::dist3_sq(p, q)) < splinekit::dist_tol())) return;
      splinekit::midpoint(p, q, int_pt);
      p1 = splinekit::range_middle(cv1);
    } else if (code == splinekit::kSegmentCurve) {
      double a[3], b[3], u = 0.0;
      TRVboolean on = FALSE;
      splinekit::first_point(cv1, a);
      splinekit::last_point(cv1, b);
      if (!BSpt_on_lne(status.ptr(), a, b, p, &u, &on)) return;
      if (!on) return;
      splinekit::copy3(p, int_pt);
      // Here u is a position on the chord, so it still has to be carried into cv1's range, with
      // the weights if rational.
      p1 = splinekit::segment_parameter(s1, e1, cv1->rational ? cv1->weights : nullptr, u);
    } else {
      TRVboolean on = FALSE;
      if (!BSprptoncv(status.ptr(), cv1, p, &p1, &on)) return;
      if (!on) return;
      splinekit::copy3(p, int_pt);
    }
  }
  *par0 = snap_end(p0, cv0, kt0);
  *par1 = snap_end(p1, cv1, kt1);
  *n_int = 1;
}
