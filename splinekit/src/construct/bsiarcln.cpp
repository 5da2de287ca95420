// Inverse arc length: the parameter at a given distance along a curve, and the
// midpoint of a curve by length.
#include <cmath>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;

namespace {

// A converging false-position search on a length needs a few dozen steps;
// this bound only stops a search that no longer converges.
constexpr int kMaxFalsePositionSteps = 2000;

// Length between two parameters, with their midpoint handed over as dir; the state and arc outputs
// are dropped, so callers must check rc.
double measure(BSrc *rc, TRVbsp_curve *curve, double a, double b) {
  TRVboolean st = 1;
  double dir = 0.5 * (a + b), arc = 0.0;
  return BSarclen(rc, &st, curve, &a, &b, &dir, &arc);
}

// Stored poles are already multiplied by their weights, so each is divided by its own weight
// before the distance is taken.
double pole_distance(const TRVbsp_curve *c, TRVlong i, TRVlong j) {
  const double wi = c->rational ? c->weights[i] : 1.0, wj = c->rational ? c->weights[j] : 1.0;
  double s = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double d = c->poles[3 * i + k] / wi - c->poles[3 * j + k] / wj;
    s += d * d;
  }
  return std::sqrt(s);
}

// Order 2: walk the control polygon exactly.
TRVboolean polygon_walk(RcScope &status, TRVbsp_curve *curve, double start, double arc,
                        double endp, double *fin) {
  const TRVlong n = curve->num_poles;
  const double *kn = curve->knots;
  // At order 2 pole i sits at knot i + 1, so the range runs from kn[1] to kn[n].
  const double lo = kn[1], hi = kn[n];
  start = std::fmin(hi, std::fmax(lo, start));
  // Finds the span with kn[j] <= start < kn[j + 1]; stopping at n - 1 puts a start at the very end
  // into the last span.
  TRVlong j = 1;
  while (j < n - 1 && !(start < kn[j + 1])) ++j;
  double e[1][3];
  BScveval(curve, start, 0, e, status.ptr());
  if (status.failed()) return FALSE;
  const bool forward = endp > start;
  const int step = forward ? 1 : -1;
  // First pole met in the walking direction: pole j at the upper end of the span, or pole j - 1 at
  // its lower end.
  TRVlong cur = forward ? j : j - 1;
  const double wc = curve->rational ? curve->weights[cur] : 1.0;
  double d = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double t = e[0][k] - curve->poles[3 * cur + k] / wc;
    d += t * t;
  }
  d = std::sqrt(d);
  // The first leg runs from the start point, not from a pole, so until prev is set the
  // interpolation below begins at start.
  double running = d, prev_par = start;
  TRVlong prev = -1;
  const bool closed = curve->phy_closed != 0;
  TRVlong edges = 0;
  while (running < arc) {
    TRVlong next = cur + step;
    if (next < 0 || next > n - 1) {
      // An open polygon stops at its last pole, while a closed one wraps to the other end; the
      // edge count keeps the closed walk finite.
      if (!closed || edges >= n - 2) break;
      next = forward ? 0 : n - 1;
    } else if (closed && edges >= n - 2) {
      break;
    }
    d = pole_distance(curve, cur, next);
    running += d;
    prev = cur;
    cur = next;
    ++edges;
  }
  if (running < arc) return status.fail(BSARCBEYONDEND);
  if (prev >= 0) prev_par = kn[prev + 1];
  const double kcur = kn[cur + 1];
  // A leg of no length would divide by zero below.
  if (d < 2.220446049250313e-16) {
    *fin = kcur;
  } else {
    // delta is how far the walk overshot. With a leg of 4 from parameter 0.5 to 0.7, running 10
    // and arc 9, delta is 1 and the result is (1 * 0.5 + 3 * 0.7) / 4 = 0.65.
    const double delta = running - arc;
    *fin = (delta * prev_par + (d - delta) * kcur) / d;
  }
  return TRUE;
}

}  // namespace

extern "C" TRVboolean BSiarcln2(BSrc *rc, TRVbsp_curve *curve, const double *len,
                                const double *start, const double *arc, const double *endp,
                                double *fin) {
  RcScope status(rc, "BSiarcln2");
  if (!curve || !len || !start || !arc || !endp || !fin || !curve->poles || !curve->knots)
    return status.fail(BSNULL);
  // Order 2 needs no root search, and len is not used on this path.
  if (curve->order == 2) return polygon_walk(status, curve, *start, *arc, *endp, fin);
  const double tol = BSparameters[BSTOLARCLEN];
  const double lo = curve->knots[curve->order - 1], hi = curve->knots[curve->num_poles];
  double s = *start, e = *endp, t = *arc, l = *len;
  if (curve->phy_closed) {
    int turns = 0;
    // A distance longer than the stretch up to e uses up that stretch and goes on from the
    // opposite end of the range. With len 3 and arc 5 towards hi, 2 remain to be measured from lo.
    while (l < t) {
      // Written as a negated test so that a NaN length fails as well as a zero one, which would
      // never reduce t.
      if (!(l > 0.0) || ++turns > 1000000) return status.fail(BSNOSOLUTION);
      t -= l;
      s = (e == lo) ? hi : lo;
      l = measure(status.ptr(), curve, s, e);
      if (status.failed()) return FALSE;
    }
  } else if (t > l) {
    // An excess within the tolerance is taken as rounding and snapped to the end.
    if (t - l > tol) return status.fail(BSARCBEYONDEND);
    t = l;
  }
  // f and g are the length errors at s and e. base keeps the true error at s, because f can be
  // halved during the search and would no longer serve as a length.
  double f = -t, g = l - t, base = -t, prev = -t;
  // A bracket closed from the start: the answer is the start itself.
  double answer = s;
  const double ktol = BSparameters[BSTOLKNOT];
  int steps = 0;
  while (std::fabs(s - e) > ktol) {
    if (++steps > kMaxFalsePositionSteps) return status.fail(BSNOSOLUTION);
    // Secant step: with s = 0, e = 1, f = -2 and g = 6 the estimate is 2 / 8 = 0.25.
    answer = (g * s - f * e) / (g - f);
    // Measuring only from s and adding base avoids integrating again from the original start.
    const double piece = measure(status.ptr(), curve, s, answer);
    if (status.failed()) return FALSE;
    const double x = base + piece;
    if (std::fabs(x) < tol) break;
    if (x > 0.0) {
      e = answer;
      g = x;
      if (prev < 0.0) f *= 0.5;
    } else {
      s = answer;
      f = x;
      base = x;
      // Two estimates in a row fell short, so halving g moves the next one closer to e.
      if (prev < 0.0) g *= 0.5;
    }
    prev = x;
  }
  *fin = answer;
  return TRUE;
}

// endp mainly gives the direction: the length is measured to the end of the parameter range on
// that side, and that end is what the search receives.
extern "C" TRVboolean BSiarcln(BSrc *rc, TRVbsp_curve *curve, const double *start,
                               const double *arc, const double *endp, double *fin) {
  RcScope status(rc, "BSiarcln");
  if (!curve || !start || !arc || !endp || !fin || !curve->knots) return status.fail(BSNULL);
  const double mid = 0.5 * (*start + *endp);
  double e, len = 0.0, arcv = 0.0;
  TRVboolean st = 1;
  if (*endp > *start) {
    e = curve->knots[curve->num_poles];
    double a = *start;
    len = BSarclen(status.ptr(), &st, curve, &a, &e, &mid, &arcv);
  } else {
    e = curve->knots[curve->order - 1];
    double a = *start;
    // The limits are swapped so that the interval is passed in ascending order.
    len = BSarclen(status.ptr(), &st, curve, &e, &a, &mid, &arcv);
  }
  if (status.failed()) return FALSE;
  return BSiarcln2(status.ptr(), curve, &len, start, arc, &e, fin);
}

extern "C" void BScvmidpt(TRVbsp_curve *cv, double *mpar, double *mpt, BSrc *rc) {
  RcScope status(rc, "BScvmidpt");
  if (!cv || !mpar || !mpt || !cv->knots) {
    status.fail(BSNULL);
    return;
  }
  // BSiarcln2 reads this parameter as its stopping threshold, so the override must stay in force
  // until the search is done.
  ScopedParameter half(BSTOLARCLEN, 0.5 * BSparameters[BSTOLARCLEN]);
  double a = cv->knots[cv->order - 1], b = cv->knots[cv->num_poles], dir = 0.5, arc = 0.0;
  TRVboolean st = 1;
  const double len = BSarclen(status.ptr(), &st, cv, &a, &b, &dir, &arc);
  if (status.failed()) return;
  const double target = 0.5 * len;
  double par = a;
  if (!BSiarcln2(status.ptr(), cv, &len, &a, &target, &b, &par)) return;
  double e[1][3];
  BScveval(cv, par, 0, e, status.ptr());
  if (status.failed()) return;
  *mpar = par;
  for (int k = 0; k < 3; ++k) mpt[k] = e[0][k];
}
