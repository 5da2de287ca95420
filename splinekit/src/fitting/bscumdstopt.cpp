// Cumulative span measures of one point string: chord length, centripetal,
// or chosen from the shortest chord.
#include <cmath>

#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" void BScumdstopt(int num_pts, const double *points, const double *weights, int dim,
                            int nd, int *opt, double *dist, BSrc *rc) {
  RcScope status(rc, "BScumdstopt");
  // A string of fewer than two points has no span to measure.
  if (num_pts < 2 || nd < 1 || nd > dim) {
    status.fail(BSINARG);
    return;
  }
  double shortest = 2.0;
  for (int i = 0; i + 1 < num_pts; ++i) {
    const double *a = points + static_cast<std::ptrdiff_t>(i) * dim;
    const double *b = a + dim;
    const double wa = weights ? weights[i] : 1.0, wb = weights ? weights[i + 1] : 1.0;
    double s = 0.0;
    for (int c = 0; c < nd; ++c) {
      const double d = b[c] / wb - a[c] / wa;
      s += d * d;
    }
    double len = std::sqrt(s);
    if (*opt == 2) {
      if (len < shortest) shortest = len;
      dist[i] = len;
      continue;
    }
    if (*opt == 1) len = std::sqrt(len);
    dist[i] = (i > 0 ? dist[i - 1] : 0.0) + len;
  }
  if (*opt != 2) return;
  const bool chord = shortest < 1.0;
  *opt = chord ? 0 : 1;
  double sum = 0.0;
  for (int i = 0; i + 1 < num_pts; ++i) {
    sum += chord ? dist[i] : std::sqrt(dist[i]);
    dist[i] = sum;
  }
}
