// End knot insertion: a knot inserted into an end span outside the parameter
// range replaces the outermost knot and pole (Boehm's insertion with the
// combinations beyond the first or last pole dropped). Counts stay the same
// and the curve on its range does not change.
#include "bs_eval.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// One direction of a curve or surface: knots, order and pole count, and how to
// combine "pole" a into pole dst: dst = (1 - alpha) * pole(lo) + alpha * pole(hi).
struct Direction {
  double *knots;
  int k;
  int n;
};

enum class Outcome { kUnchanged, kDone, kZeroDivisor };

// Runs the insertion on the knots and calls mix(dst, lo, hi, alpha) for every
// pole combination, after checking that no denominator is zero.
template <class Mix>
Outcome insert_end_knot(const Direction &d, double u, int sn, Mix mix) {
  const int p = d.k - 1, n = d.n;
  double *knots = d.knots;
  if (sn + 1 < d.k && sn >= 0) {
    for (int i = 1; i <= sn; ++i)
      if (knots[i + p] - knots[i] == 0.0) return Outcome::kZeroDivisor;
    for (int i = 1; i <= sn; ++i) {
      const double alpha = (u - knots[i]) / (knots[i + p] - knots[i]);
      mix(i - 1, i - 1, i, alpha);
    }
    for (int i = 0; i <= sn - 1; ++i) knots[i] = knots[i + 1];
    knots[sn] = u;
    return Outcome::kDone;
  }
  if (sn + 1 > n && sn <= n + p - 1) {
    for (int i = n - 1; i >= sn + 1 - p; --i)
      if (knots[i + p] - knots[i] == 0.0) return Outcome::kZeroDivisor;
    for (int i = n - 1; i >= sn + 1 - p; --i) {
      const double alpha = (u - knots[i]) / (knots[i + p] - knots[i]);
      mix(i, i - 1, i, alpha);
    }
    for (int i = n + p; i >= sn + 2; --i) knots[i] = knots[i - 1];
    knots[sn + 1] = u;
    return Outcome::kDone;
  }
  return Outcome::kUnchanged;
}

void mix_pole(double *poles, int dst, int lo, int hi, double alpha) {
  for (int c = 0; c < 3; ++c)
    poles[3 * dst + c] = (1.0 - alpha) * poles[3 * lo + c] + alpha * poles[3 * hi + c];
}

void mix_weight(double *weights, int dst, int lo, int hi, double alpha) {
  weights[dst] = alpha * weights[hi] + (1.0 - alpha) * weights[lo];
}

TRVboolean finish(RcScope &status, Outcome outcome) {
  if (outcome == Outcome::kZeroDivisor) return status.fail(BSZERODIV);
  return TRUE;
}

}  // namespace

extern "C" {

TRVboolean BSadd_ekt(BSrc *rc, TRVbsp_curve *curve, const double *u, const int *sn) {
  RcScope status(rc, "BSadd_ekt");
  if (!curve || !curve->poles || !curve->knots || (curve->rational && !curve->weights))
    return status.fail(BSNULL);
  if (curve->order < 1 || curve->num_poles < curve->order) return status.fail(BSINARG);
  const Direction d{curve->knots, curve->order, curve->num_poles};
  double *poles = curve->poles;
  double *weights = curve->rational ? curve->weights : nullptr;
  const Outcome outcome = insert_end_knot(d, *u, *sn, [&](int dst, int lo, int hi, double a) {
    if (weights) mix_weight(weights, dst, lo, hi, a);
    mix_pole(poles, dst, lo, hi, a);
  });
  return finish(status, outcome);
}

TRVboolean BSadd_uekt(BSrc *rc, TRVbsp_surface *surf, const double *u, const int *sn) {
  RcScope status(rc, "BSadd_uekt");
  if (!surf || !surf->poles || !surf->u_knots || (surf->rational && !surf->weights))
    return status.fail(BSNULL);
  if (surf->u_order < 1 || surf->u_num_poles < surf->u_order) return status.fail(BSINARG);
  const Direction d{surf->u_knots, surf->u_order, surf->u_num_poles};
  const int nu = surf->u_num_poles, nv = surf->v_num_poles;
  double *poles = surf->poles;
  double *weights = surf->rational ? surf->weights : nullptr;
  const Outcome outcome = insert_end_knot(d, *u, *sn, [&](int dst, int lo, int hi, double a) {
    for (int j = 0; j < nv; ++j) {
      const int row = j * nu;
      if (weights) mix_weight(weights, row + dst, row + lo, row + hi, a);
      mix_pole(poles, row + dst, row + lo, row + hi, a);
    }
  });
  return finish(status, outcome);
}

TRVboolean BSadd_vekt(BSrc *rc, TRVbsp_surface *surf, const double *u, const int *sn) {
  RcScope status(rc, "BSadd_vekt");
  if (!surf || !surf->poles || !surf->v_knots || (surf->rational && !surf->weights))
    return status.fail(BSNULL);
  if (surf->v_order < 1 || surf->v_num_poles < surf->v_order) return status.fail(BSINARG);
  const Direction d{surf->v_knots, surf->v_order, surf->v_num_poles};
  const int nu = surf->u_num_poles;
  double *poles = surf->poles;
  double *weights = surf->rational ? surf->weights : nullptr;
  const Outcome outcome = insert_end_knot(d, *u, *sn, [&](int dst, int lo, int hi, double a) {
    for (int i = 0; i < nu; ++i) {
      if (weights) mix_weight(weights, dst * nu + i, lo * nu + i, hi * nu + i, a);
      mix_pole(poles, dst * nu + i, lo * nu + i, hi * nu + i, a);
    }
  });
  return finish(status, outcome);
}

}  // extern "C"
