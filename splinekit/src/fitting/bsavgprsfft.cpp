// One normalised parameter sequence averaged over several point strings (the
// rows of a point array), chord length unless every chord is at least 1.0.
#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" void BSavgprsfft(int numstrngs, int numinstrngs, const double *pts, const double *wts,
                            int dim, int nd, TRVshort /*order*/, double *avgdist, double *pars,
                            BSrc *rc) {
  RcScope status(rc, "BSavgprsfft");
  // Fewer than two points per string (or no string) leave nothing to
  // normalise by.
  if (numstrngs < 1 || numinstrngs < 2) {
    status.fail(BSINARG);
    return;
  }
  ScratchArray<double, 100> dist(numinstrngs - 1);
  if (!dist.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  const int last = numinstrngs - 1;
  bool testing = true;
  int fixed = 2;
  int good = 0, degenerate = 0;
  auto clear = [&] {
    for (int i = 0; i < numinstrngs; ++i) pars[i] = 0.0;
    *avgdist = 0.0;
    good = degenerate = 0;
  };
  clear();
  for (int j = 0; j < numstrngs; ++j) {
    const double *p = pts + static_cast<std::ptrdiff_t>(j) * numinstrngs * dim;
    const double *w = wts ? wts + static_cast<std::ptrdiff_t>(j) * numinstrngs : nullptr;
    int opt = testing ? 2 : fixed;
    BScumdstopt(numinstrngs, p, w, dim, nd, &opt, dist.data(), status.ptr());
    if (status.failed()) return;
    if (testing) {
      if (j == 0) {
        fixed = opt;
        if (opt == 0) testing = false;
      } else if (opt != fixed) {
        // A short chord in a later string: chord length for every string.
        testing = false;
        fixed = 0;
        clear();
        j = -1;
        continue;
      }
    }
    const double total = dist[last - 1];
    if (total > dist_tol) {
      *avgdist += total;
      for (int i = 1; i < last; ++i) pars[i] += dist[i - 1] / total;
      ++good;
    } else if (numstrngs == 1) {
      for (int i = 1; i < last; ++i) pars[i] = static_cast<double>(i) / last;
    } else {
      ++degenerate;
    }
  }
  if (numstrngs > 1) {
    // Every string degenerate: no average exists.
    if (good == 0) {
      status.fail(BSINARG);
      return;
    }
    for (int i = 1; i < last; ++i) pars[i] /= good;
  }
  pars[0] = 0.0;
  pars[last] = 1.0;
  if (good > 0) *avgdist /= good;
}
