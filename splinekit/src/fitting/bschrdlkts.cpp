// Chord-length knot vector of a control polygon, normalised to [0, 1].
#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" TRVboolean BSchrdlkts(BSrc *rc, const TRVlong *num_poles, const double *poles,
                                 const TRVshort *order, const TRVshort *periodic,
                                 double *knots) {
  RcScope status(rc, "BSchrdlkts");
  const int n = *num_poles, k = *order;
  if (k < 1 || k > n) return status.fail(BSINARG);
  // Without interior knots no chords are needed. For k = n = 4 the knots are four zeros and four
  // ones, or -3 to 4 when periodic.
  if (k == n) {
    for (int i = 0; i < 2 * n; ++i)
      knots[i] = *periodic ? static_cast<double>(i - (k - 1)) : (i < k ? 0.0 : 1.0);
    return TRUE;
  }
  ScratchArray<double, 100> chord(n);
  if (!chord.ok()) return status.fail(BSNOSTKMEMORY);
  const double dist_tol = BSparameters[BSTOLDIST];
  chord[0] = 0.0;
  for (int i = 1; i < n; ++i) {
    const double c = BSdistptpt(status.ptr(), poles + 3 * (i - 1), poles + 3 * i);
    // Very short chords are raised to twice the tolerance so that coincident poles still give
    // increasing lengths.
    chord[i] = c < dist_tol ? 2.0 * dist_tol : c;
  }
  auto L = [&](int i) {
    double s = 0.0;
    for (int j = 1; j <= i; ++j) s += chord[j];
    return s;
  };
  if (!*periodic) {
    for (int i = 0; i < k; ++i) knots[i] = 0.0;
    // Even orders place a knot at the chord length of a pole, odd orders midway between two. For k
    // = 4 and n = 6, knots 4 and 5 are L(2) and L(3).
    if (k % 2 == 0) {
      const int h = k / 2;
      for (int i = k; i < n; ++i) knots[i] = L(i - h);
    } else {
      const int h = (k - 1) / 2;
      for (int i = k; i < n; ++i) knots[i] = (L(i - h - 1) + L(i - h)) / 2.0;
    }
    const double total = L(n - 1);
    for (int i = n; i < n + k; ++i) knots[i] = total;
  } else {
    knots[k - 1] = 0.0;
    if (k % 2 == 0) {
      const int h = k / 2;
      for (int i = k; i <= n; ++i) knots[i] = knots[i - 1] + chord[i - h];
    } else {
      const int h = (k - 1) / 2;
      for (int i = k; i <= n; ++i) knots[i] = knots[i - 1] + (chord[i - h - 1] + chord[i - h]) / 2.0;
    }
    // Knots outside the domain repeat the spans from its opposite end, working outwards so that
    // values needed later are already set.
    for (int t = 0; t <= k - 2; ++t) {
      knots[k - 2 - t] = knots[k - 1] - (knots[n] - knots[n - 1 - t]);
      knots[n + 1 + t] = knots[n] + (knots[k + t] - knots[k - 1]);
    }
  }
  const TRVlong np = n;
  // Scaling comes last, once all knots are in chord-length units.
  return BSnorkts(status.ptr(), order, &np, knots);
}
