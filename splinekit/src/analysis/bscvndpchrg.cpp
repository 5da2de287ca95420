// First parameters of a curve tessellation: the node values, thinned where a
// chord already lies within the chord-height tolerance, never across a
// protected knot or cusp; optionally two parameters close to the ends.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/tessellate.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

// Fills pars with node values, then shrinks the list in place by walking a chord forward from each
// kept point. Points are needed for that walk even if the caller wants none, so a scratch buffer
// stands in for pts. The end parameters are added after thinning, which could otherwise remove
// them again. pars must have room for two values beyond the node count when edgepars is set, also
// for a closed curve. Coincident points are removed just when pts is given; otherwise that is left
// to the caller.
void BScvndpchrg(TRVbsp_curve *cv, int toinsert, TRVshort chk_cht, TRVshort chk_rng,
                 const double *range, TRVshort edgepars, double ratio, int *numpars, double *pars,
                 double *pts, BSrc *rc) {
  RcScope status(rc, "BScvndpchrg");
  *numpars = 0;
  if (edgepars && !(ratio > 0.0 && ratio < 1.0)) {
    status.fail(BSINARG);
    return;
  }
  if (!cv->rational) cv->weights = nullptr;
  const int k = cv->order;
  const TRVlong np = cv->num_poles;
  double knot_tol = 0.0;
  BScvkttol2(cv->order, cv->knots, np, cv->poles, cv->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  int n = 0;
  BSnodvalrg(cv->order, cv->periodic, cv->num_knots, cv->knots, toinsert, knot_tol, chk_rng,
             range, &n, pars, status.ptr());
  if (status.failed()) return;
  *numpars = n;
  // For order 2 the nodes are knots, and chk_cht 1 would protect each interior one, so thinning
  // could remove nothing. This exit leaves coincident points in.
  if (!edgepars && k == 2 && (chk_cht == 0 || (chk_cht == 1 && toinsert == 0))) {
    if (pts) BScvarrev0(status.ptr(), cv, pars, n, pts);
    return;
  }
  // Protected parameters.
  ScratchArray<double, 150> prot(cv->num_knots + 1);
  ScratchArray<int, 150> pind(cv->num_knots + 1);
  if (!prot.ok() || !pind.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int nprot = 0;
  if (chk_cht != 0) {
    if (k > 2) {
      if (chk_cht == 1) {
        // With as many poles as the order there are no interior knots to look for.
        if (k < np)
          BSfindmkts(status.ptr(), &cv->order, &cv->num_poles, cv->knots, &knot_tol, &nprot,
                     prot.data(), pind.data());
      } else {
        BSfndcvcsp(cv, &nprot, prot.data(), status.ptr());
      }
      if (status.failed()) return;
    } else if (chk_cht == 1) {
      for (long i = k; i <= np - 1; ++i) prot[nprot++] = cv->knots[i];
    }
  }
  const long cap = static_cast<long>(n) + 3;
  ScratchArray<double, 450> scratch(pts ? 0 : 3 * cap);
  if (!scratch.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  double *P = pts ? pts : scratch.data();
  if (chk_cht != 0) {
    BScvarrev0(status.ptr(), cv, pars, n, P);
    if (status.failed()) return;
    const double cht = BSparameters[BSTOLCHRDHT];
    auto is_protected = [&](double x) {
      for (int m = 0; m < nprot; ++m)
        if (std::fabs(x - prot[m]) < knot_tol) return true;
      return false;
    };
    // Point i is fixed and j is the far end of the trial chord. n drops with each point given up
    // while the arrays stay put, so save_num keeps the stored length.
    for (int i = 0; i < n - 2; ++i) {
      int j = i + 2;
      const int save_num = n;
      double dist = 0.0;
      do {
        // pars[j - 1] is the value that would be dropped next, so a protected one ends the walk.
        if (is_protected(pars[j - 1])) break;
        double u[3] = {P[3 * j] - P[3 * i], P[3 * j + 1] - P[3 * i + 1], P[3 * j + 2] - P[3 * i + 2]};
        BSrc own = 0;
        if (!BSnorvec(&own, u)) {
          ++j;
          --n;
          dist = 0.0;
        } else {
          double q[3];
          splinekit::curve_point(cv, (pars[i] + pars[j]) / 2.0, q, status.ptr());
          if (status.failed()) return;
          const double v[3] = {q[0] - P[3 * i], q[1] - P[3 * i + 1], q[2] - P[3 * i + 2]};
          const double vu = splinekit::dot3(v, u);
          // Pythagoras gives the distance from the chord's line; fabs catches a difference that
          // rounding made slightly negative.
          dist = std::sqrt(std::fabs(splinekit::dot3(v, v) - vu * vu));
          if (dist < cht && j < save_num) {
            ++j;
            --n;
          }
        }
      } while (n - 2 > i && dist < cht);
      // With n = 5 and i = 0, if the chord to 2 passes and the chord to 3 fails, j is 3 and
      // entries 2 to 4 move down to 1, leaving four.
      if (j > i + 2) {
        const int move = save_num - (j - 1);
        std::memmove(pars + i + 1, pars + j - 1, sizeof(double) * move);
        std::memmove(P + 3 * (i + 1), P + 3 * (j - 1), sizeof(double) * 3 * move);
      }
    }
  }
  if (edgepars) {
    const double p0 = pars[0], p1 = pars[1], pl = pars[n - 1], pm = pars[n - 2];
    // Values 0, 1, 2 with ratio 0.25 become 0, 0.25, 1, 1.75, 2.
    std::memmove(pars + 2, pars + 1, sizeof(double) * (n - 1));
    pars[1] = p0 + ratio * (p1 - p0);
    // now n + 1 values; the last interval is between pars[n - 1] and pars[n]
    pars[n + 1] = pl;
    pars[n] = pl - ratio * (pl - pm);
    if (chk_cht != 0 && pts) {
      std::memmove(P + 6, P + 3, sizeof(double) * 3 * (n - 1));
      std::memmove(P + 3 * (n + 1), P + 3 * n, sizeof(double) * 3);
      splinekit::curve_point(cv, pars[1], P + 3, status.ptr());
      if (status.failed()) return;
      splinekit::curve_point(cv, pars[n], P + 3 * n, status.ptr());
      if (status.failed()) return;
    }
    // Counting one less on a closed curve leaves out the end value, whose point repeats the start.
    n += cv->phy_closed ? 1 : 2;
  }
  *numpars = n;
  if (!pts) return;
  if (chk_cht == 0) {
    BScvarrev0(status.ptr(), cv, pars, n, P);
    if (status.failed()) return;
  }
  ScratchArray<int, 150> ind(n);
  if (!ind.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int numdup = 0;
  BSdblptind(n, P, nullptr, &numdup, ind.data(), status.ptr());
  if (status.failed()) return;
  *numpars = splinekit::compact_points(n, P, pars, numdup, ind.data());
}
