// Knots for a wanted number of spans placed by averaging the fitting
// parameters, and the span of every parameter.
#include <cmath>

#include "bs_eval.h"
#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Places the knots inside the parameter range first, then adds deg knots on each side, repeated
// ends for open curves and shifted copies for periodic ones, and finally looks up the span of each
// parameter. A single span is handled apart and cannot be periodic.
extern "C" void BSkts_f_fit(TRVshort order, TRVshort periodic, int code, double knot_tol,
                            int num_seg, int num_pars, const double *pars, int *num_knots,
                            double *knots, int *spn, BSrc *rc) {
  RcScope status(rc, "BSkts_f_fit");
  if (code != 4 || order < 1 || num_seg < 1 || num_pars < 2) {
    status.fail(BSINARG);
    return;
  }
  const int k = order, deg = k - 1, n = num_pars - 1;
  const double *p = pars;
  *num_knots = 2 * k + num_seg - 1;
  if (num_seg == 1) {
    if (periodic) {
      status.fail(BSINARG);
      return;
    }
    for (int i = 0; i < k; ++i) {
      knots[i] = p[0];
      knots[k + i] = p[n];
    }
    for (int i = 0; i < num_pars; ++i) spn[i] = deg;
    return;
  }
  bool shifted = false;
  if (num_seg + 1 - (k % 2) == num_pars && !(periodic && k % 2 == 1) && (k % 2 == 0 || n >= 2)) {
    if (k % 2 == 0) {
      for (int j = 0; j <= n; ++j) knots[deg + j] = p[j];
    } else {
      // Odd order: knots between the parameters, one span more than points.
      knots[deg] = p[0];
      knots[k] = (2.0 * p[1] + p[0]) / 3.0;
      for (int j = 1; j <= n - 2; ++j) knots[k + j] = (p[j] + p[j + 1]) / 2.0;
      knots[deg + n] = (2.0 * p[n - 1] + p[n]) / 3.0;
      knots[k + n] = p[n];
    }
  } else {
    knots[deg] = p[0];
    knots[deg + num_seg] = p[n];
    for (int m = 1; m < num_seg; ++m) {
      // With n = 5 and 2 spans, x is 2.5, so the knot lies halfway between p[2] and p[3].
      const double x = static_cast<double>(n) * m / num_seg;
      int i = static_cast<int>(x);
      if (i >= n) i = n - 1;
      const double r = x - i;
      knots[deg + m] = (1.0 - r) * p[i] + r * p[i + 1];
    }
    if (periodic && k % 2 == 1 && num_seg == num_pars - 1) {
      // Knots at the midpoints of the parameters; the period stays p[n] - p[0].
      const double t = p[n] - p[n - 1];
      // Runs downwards because each knot needs its left neighbour unchanged. Parameters 0, 1, 3
      // give knots -1, 0.5, 2, and the period is still 3.
      for (int i = deg + num_seg; i >= deg + 1; --i) knots[i] = (knots[i - 1] + knots[i]) / 2.0;
      knots[deg] -= t / 2.0;
      shifted = true;
    }
  }
  if (!periodic) {
    for (int i = 0; i < deg; ++i) {
      knots[i] = p[0];
      knots[k + num_seg + i] = p[n];
    }
  } else {
    const double period = knots[deg + num_seg] - knots[deg];
    // When num_seg is below deg, copies are made from earlier copies, so this loop must run down
    // and the next one up.
    for (int j = deg - 1; j >= 0; --j) knots[j] = knots[j + num_seg] - period;
    for (int i = 0; i < deg; ++i) knots[k + num_seg + i] = knots[k + i] + period;
  }
  const int npar = shifted ? num_pars - 1 : num_pars;
  BSfndspnarr(order, *num_knots - k, npar, pars, knots, spn, status.ptr());
  if (status.failed()) return;
  // After the shift the last parameter lies beyond the last knot of the range, so it was left out
  // of the search and gets the span starting there.
  if (shifted) spn[n] = *num_knots - k;
  if (std::fabs(knots[k] - knots[deg]) < knot_tol ||
      std::fabs(knots[deg + num_seg] - knots[deg + num_seg - 1]) < knot_tol)
    status.fail(BSNOSOLUTION);
}
