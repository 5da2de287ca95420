// Number of parameters to insert between consecutive parameters of a curve so
// that the chords stay within the chord-height tolerance, from a circular-arc
// model of the end tangents and the chord.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

void BSspnnumins(TRVbsp_curve *curve, int num_pars, const double *pars, int *insert, int *max_par,
                 BSrc *rc) {
  RcScope status(rc, "BSspnnumins");
  *max_par = 0;
  const double cht = BSparameters[BSTOLCHRDHT];
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  const double kPi = 3.14159265358979323846;
  for (int i = 0; i + 1 < num_pars; ++i) {
    if (insert[i] == -1) continue;
    double a[3][3], b[3][3];
    BScveval(curve, pars[i], 1, a, status.ptr());
    if (status.failed()) return;
    BScveval(curve, pars[i + 1], 1, b, status.ptr());
    if (status.failed()) return;
    double t0[3], t1[3], c[3] = {b[0][0] - a[0][0], b[0][1] - a[0][1], b[0][2] - a[0][2]};
    splinekit::copy3(a[1], t0);
    splinekit::copy3(b[1], t1);
    double len = BSlenvec(status.ptr(), c);
    if (status.failed()) return;
    BSrc own = 0;
    // A zero tangent or chord stays as it is (BSnorvec logs its own code).
    BSnorvec(&own, t0);
    BSnorvec(&own, t1);
    BSnorvec(&own, c);
    const double d0 = splinekit::dot3(t0, c), d1 = splinekit::dot3(t1, c);
    const double dot = d0 < d1 ? d0 : d1;
    const double cos_alpha = std::fabs(dot);
    int count = 0;
    if (!(cos_alpha > 1.0 - dot_tol || cos_alpha < dot_tol)) {
      double alpha;
      bool doubled = false;
      if (dot >= 0.0) {
        alpha = std::acos(cos_alpha);
      } else {
        alpha = (kPi - std::acos(cos_alpha)) / 2.0;
        len = len / (2.0 * std::cos(alpha));
        doubled = true;
      }
      const double rad = len / (2.0 * std::sin(alpha));
      if (!(rad < cht)) {
        const double new_alpha = std::acos(1.0 - cht / rad);
        const double x = 1.1 * (alpha / new_alpha + 1.0);
        // Bounded so that a degenerate model cannot ask for more than an int.
        count = x < 1e8 ? static_cast<int>(std::trunc(x)) : 100000000;
        if (doubled) count *= 2;
      }
    }
    insert[i] = count;
    if (count > *max_par) *max_par = count;
  }
}
