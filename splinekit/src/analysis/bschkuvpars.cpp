// Parameters within a tolerance of a range end snapped onto it; on a closed
// direction the seam value (start or end) that continues the neighbours' run.
#include <cmath>

#include "splinekit/internal/kernel.h"

// Moves parameters closer than tol to a range end exactly onto that end, in place. On a closed
// direction both ends mean the same place, so neighbouring values pick the end, and pars must be
// in order along the path. Points are handled in ascending order, so later choices build on values
// already snapped.
void BSchkuvpars(TRVshort opt, double stupar, double edupar, double stvpar, double edvpar,
                 TRVboolean uclosed, TRVboolean vclosed, double tol, int num, double *pars,
                 BSrc *rc) {
  *rc = 0;
  if (num < 2) return;
  const int stride = opt == 0 ? 1 : 2;
  const int dirs = opt == 1 ? 2 : 1;
  for (int dir = 0; dir < dirs; ++dir) {
    const double st = dir == 0 ? stupar : stvpar;
    const double ed = dir == 0 ? edupar : edvpar;
    const bool closed = (dir == 0 ? uclosed : vclosed) != 0;
    const double mid = (st + ed) / 2.0;
    auto val = [&](int p) -> double & { return pars[p * stride + dir]; };
    auto near_bound = [&](double x) { return std::fabs(x - st) < tol || std::fabs(x - ed) < tol; };
    for (int p = 0; p < num; ++p) {
      const double x = val(p);
      if (!near_bound(x)) continue;
      // Two neighbours both near an end lie along the seam; sharing one value keeps them from
      // landing on opposite ends.
      if (opt == 1 && closed) {
        const int nb = p == 0 ? 1 : p - 1;
        if (near_bound(val(nb))) {
          if (p == 0) {
            val(1) = val(0);
            ++p;
          } else {
            val(p) = val(nb);
          }
          continue;
        }
      }
      double out;
      if (std::fabs(x - st) < tol) {
        out = st;
        if (closed) {
          bool flip;
          // With range 0 to 1, the values 0.8, 0.9, 0.0 rise towards the seam, so the last becomes
          // 1.
          if (p >= 2) flip = val(p - 2) < val(p - 1);
          else if (p == 0) flip = num > 3 ? val(2) < val(1) : mid < val(1);
          else flip = mid < val(0);
          if (flip) out = ed;
        }
      } else {
        out = ed;
        if (closed) {
          bool flip;
          if (p >= 2) flip = val(p - 2) > val(p - 1);
          else if (p == 0) flip = num > 3 ? val(2) > val(1) : mid > val(1);
          else flip = mid > val(0);
          if (flip) out = st;
        }
      }
      val(p) = out;
    }
  }
}
