// Poles (and weights) of a curve with given knots, parameters and spans that
// interpolates or fits points under end conditions: none, end points, or end
// points with end tangents; periodic curves by the periodic solvers. Unequal
// weights are fitted first as a one-dimensional function.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bs_curves.h"
#include "bs_eval.h"
#include "bs_fitting.h"
#include "splinekit/internal/fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Turns points with given parameters, knots and spans into curve poles by going through a list of
// cases, from plain copying to linear solves, and leaving at the first one that settles the
// result. Unequal weights are fitted first as one-dimensional data over the same knots; the
// points, already multiplied by their weights, are fitted after them. Poles fixed by an end
// condition are written into the output array before the solver runs on the same array. Above
// order 4 the fixed poles near each end come from a low order fit whose end spans are raised in
// degree.
constexpr double kMinWeight = 0.001;

double *at(double *a, int i, int dim) { return a + static_cast<std::ptrdiff_t>(i) * dim; }
const double *at(const double *a, int i, int dim) { return a + static_cast<std::ptrdiff_t>(i) * dim; }

// A weight of exactly 0.001 passes, 0.0009 or a negative one fails. It is run on fitted weights,
// since a fit through positive data can still dip to zero or below, and poles are divided by these
// weights to get Cartesian positions.
bool weights_ok(const double *w, int n) {
  for (int i = 0; i < n; ++i)
    if (w[i] < kMinWeight) return false;
  return true;
}

// Raises a one-span curve (poles and knots in its own arrays, room for order
// new_order) to new_order and copies the wanted poles of the raised span.
void raise_span(TRVbsp_curve *span, TRVshort new_order, BSrc *rc) {
  const TRVshort deg = static_cast<TRVshort>(new_order - 1);
  const TRVshort enough = 1;
  BSupthedegr(rc, span, &deg, &enough);
}

// End conditions for orders above 4: the first and last (k-1)/2 + 1 poles come
// from a cubic (even order) or quadratic (odd order) fit raised to the target
// degree, and the rest is fitted with those poles fixed.
void helperBSfitratpts(int num_pts, const double *points, const double *weights,
                       const double *pars, const int *spn, TRVshort order, int num_poles,
                       const double *knots, int dim, int nd, int endl, int endr,
                       const double *tanpoll, const double *tanpolr, double ewtl, double ewtr,
                       double *cmat, double *rtsd, double *fit_points, BSrc *rc) {
  *rc = 0;
  const int k = order;
  // The low order has the same parity as the target. Order 6 gives a cubic (kl 4) and h = 2, order
  // 7 a quadratic (kl 3) and h = 3; h counts the poles fixed at each end besides the end pole
  // itself.
  const int kl = k % 2 == 0 ? 4 : 3;
  const int h = (k - 1) / 2;
  ScratchArray<int, 100> lspn(num_pts);
  if (!lspn.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  // Distinct knots of the target: the low curve has each interior one once.
  ScratchArray<double, 100> dk(num_poles + k);
  ScratchArray<int, 100> mk(num_poles + k);
  if (!dk.ok() || !mk.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  int ndist = 0;
  const TRVshort ord = order;
  const int last = num_poles - 1;
  if (!BSgetmult(rc, &ord, &last, knots, &ndist, dk.data(), mk.data())) return;
  // Distinct knots within the parameter range.
  int first_i = 0, last_i = ndist - 1;
  while (first_i < ndist && dk[first_i] < knots[k - 1]) ++first_i;
  while (last_i >= 0 && dk[last_i] > knots[num_poles]) --last_i;
  // With order 6 and knots 0 (six times), 0.5, 1 (six times) the distinct knots are 0, 0.5 and 1,
  // so nint is 1 and the cubic has 5 poles. A negative value means the parameter range holds fewer
  // than two distinct knots and so no span.
  const int nint = last_i - first_i - 1;  // interior distinct knots
  if (nint < 0) {
    *rc = BSINARG;
    return;
  }
  const int lpoles = nint + kl;
  ScratchArray<double, 100> lknots(lpoles + kl);
  ScratchArray<double, 300> lpol(static_cast<std::int64_t>(lpoles) * dim);
  if (!lknots.ok() || !lpol.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  // Full multiplicity at both ends makes the low curve start and end in its first and last pole,
  // which is why the end points can be copied straight into those poles below.
  for (int i = 0; i < kl; ++i) {
    lknots[i] = dk[first_i];
    lknots[lpoles + i] = dk[last_i];
  }
  for (int i = 0; i < nint; ++i) lknots[kl + i] = dk[first_i + 1 + i];
  // The spn argument indexes the target knots, so the low curve needs span indices of its own.
  BSfndspnarr(static_cast<TRVshort>(kl), lpoles, num_pts, pars, lknots.data(), lspn.data(), rc);
  if (*rc) return;
  std::memcpy(at(lpol.data(), 0, dim), at(points, 0, dim), sizeof(double) * dim);
  std::memcpy(at(lpol.data(), lpoles - 1, dim), at(points, num_pts - 1, dim), sizeof(double) * dim);
  // End pole and tangent pole at both sides must be in lpol before the solve, because end
  // condition 2 keeps these four fixed.
  BSfndtnpol2(num_pts, points, weights, pars, static_cast<TRVshort>(kl), lpoles, lknots.data(), dim,
              endl, 0, ewtl, tanpoll, at(lpol.data(), 1, dim), rc);
  if (*rc) return;
  BSfndtnpol2(num_pts, points, weights, pars, static_cast<TRVshort>(kl), lpoles, lknots.data(), dim,
              endr, 1, ewtr, tanpolr, at(lpol.data(), lpoles - 2, dim), rc);
  if (*rc) return;
  // Up to four poles are covered by the end and tangent poles, so there is nothing left to solve
  // for.
  if (num_pts > 2 && lpoles > 4) {
    BSnpftwcns2(num_pts, points, pars, lspn.data(), static_cast<TRVshort>(kl), lpoles,
                lknots.data(), dim, nd, 2, cmat, rtsd, lpol.data(), rc);
    if (*rc) return;
  }
  // The low curve as a 3-D record, for span extraction and degree raising.
  ScratchArray<double, 300> lpol3(static_cast<std::int64_t>(lpoles) * 3);
  if (!lpol3.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  // The record takes three coordinates per pole, so one- and two-dimensional data is padded with
  // zeros. When weights are fitted this way, the weight travels as the x coordinate.
  for (int i = 0; i < lpoles; ++i)
    for (int c = 0; c < 3; ++c) lpol3[static_cast<std::size_t>(i) * 3 + c] = c < dim ? lpol[static_cast<std::size_t>(i) * dim + c] : 0.0;
  TRVbsp_curve low{};
  low.order = static_cast<TRVshort>(kl);
  low.num_poles = lpoles;
  low.num_knots = lpoles + kl;
  low.poles = lpol3.data();
  low.knots = lknots.data();
  for (int end = 0; end < 2; ++end) {
    // A single span of order k has k poles and 2k knots, so these sizes hold up to order 16; the
    // caller turns away higher orders before coming here.
    double sp_poles[3 * 16], sp_knots[32];
    TRVbsp_curve span{};
    span.poles = sp_poles;
    span.knots = sp_knots;
    // Index of the first or last non-empty span. With kl = 4 and 5 poles these are 3 and 4.
    const int j = end == 0 ? kl - 1 : lpoles - 1;
    const TRVboolean no = 0;
    if (!BSextrcvspn(rc, &j, &low, &span, &no, &no)) return;
    raise_span(&span, order, rc);
    if (*rc) return;
    for (int i = 1; i <= h; ++i) {
      // The end poles themselves are skipped, as the caller has already set them. For order 6 with
      // 9 poles the left end copies raised poles 1 and 2 to 1 and 2, and the right end copies 3
      // and 4 to 6 and 7.
      const int from = end == 0 ? i : k - 1 - h + (i - 1);
      const int to = end == 0 ? i : num_poles - 1 - h + (i - 1);
      for (int c = 0; c < dim; ++c)
        fit_points[static_cast<std::ptrdiff_t>(to) * dim + c] = c < 3 ? sp_poles[3 * from + c] : 0.0;
    }
  }
  if (num_pts > 2)
    BSnpftwcns2(num_pts, points, pars, spn, order, num_poles, knots, dim, nd, 4, cmat, rtsd,
                fit_points, rc);
}

// Cartesian pole i (weights divided out) and back.
void to_cart(const double *poles, const double *w, int dim, int i, double *out) {
  const double wt = w ? w[i] : 1.0;
  for (int c = 0; c < dim; ++c) out[c] = poles[static_cast<std::ptrdiff_t>(i) * dim + c] / wt;
}
void from_cart(const double *cart, const double *w, int dim, int i, double *poles) {
  const double wt = w ? w[i] : 1.0;
  for (int c = 0; c < dim; ++c) poles[static_cast<std::ptrdiff_t>(i) * dim + c] = cart[c] * wt;
}

}  // namespace

// With weights given, points, given tangent poles and resulting poles are all homogeneous: the
// coordinates carry the weight as a factor, and fit_weights must have room for num_poles values.
// The order of the cases matters, as later ones rely on the equal weights having been filled in
// and on the degenerate data having been dealt with.
extern "C" void BSfitratpts(int num_pts, const double *points, const double *weights,
                            const double *pars, const int *spn, TRVshort order, int num_poles,
                            const double *knots, int dim, int nd, TRVshort periodic, int code,
                            int endl, int endr, const double *tanpoll, const double *tanpolr,
                            const double * /*crvpoll*/, const double * /*crvpolr*/,
                            double rat_ewtl, double rat_ewtr, double /*rat_newtl*/,
                            double /*rat_newtr*/, double *cmat, double *rtsd, double *solm,
                            double *fit_points, double *fit_weights, BSrc *rc) {
  RcScope status(rc, "BSfitratpts");
  const int k = order;
  if (num_pts < 1 || num_poles < 1 || k < 1 || dim < 1 || nd < 1 || nd > dim) {
    status.fail(BSINARG);
    return;
  }
  const bool weighted = weights != nullptr;
  // 1. Straight copy.
  if (k == 2 && num_poles == num_pts && (num_pts <= 2 || (endl == 0 && endr == 0))) {
    // An order 2 curve runs through its poles, so with one pole per point the points serve as
    // poles without a solve. This is decided before periodic and code are looked at.
    std::memcpy(fit_points, points, sizeof(double) * num_pts * dim);
    if (weighted) std::memcpy(fit_weights, weights, sizeof(double) * num_pts);
    return;
  }
  // 2. Degenerate data: every pole at the average point.
  {
    // Points are compared in Cartesian form, since equal positions with different weights differ
    // as homogeneous data. For example (4, 2, 0) with weight 2 and (6, 3, 0) with weight 3 both
    // divide to (2, 1, 0); the average weight is 2.5, so each pole becomes (5, 2.5, 0). A single
    // point also ends here, its distance to the average being 0.
    double avg[3] = {0, 0, 0}, avgw = 0.0;
    const int dd = std::min(dim, 3);
    for (int i = 0; i < num_pts; ++i) {
      const double w = weighted ? weights[i] : 1.0;
      for (int c = 0; c < dd; ++c) avg[c] += at(points, i, dim)[c] / w;
      avgw += w;
    }
    for (double &x : avg) x /= num_pts;
    avgw /= num_pts;
    // This tolerance is already squared, so it is compared with d2 without a root.
    const double dist_sqtol = BSparameters[BSTOLSQDIST];
    bool all = true;
    for (int i = 0; i < num_pts && all; ++i) {
      const double w = weighted ? weights[i] : 1.0;
      double d2 = 0.0;
      for (int c = 0; c < dd; ++c) {
        const double d = at(points, i, dim)[c] / w - avg[c];
        d2 += d * d;
      }
      all = d2 <= dist_sqtol;
    }
    if (all) {
      for (int i = 0; i < num_poles; ++i) {
        for (int c = 0; c < dim; ++c) at(fit_points, i, dim)[c] = (c < 3 ? avg[c] : 0.0) * (weighted ? avgw : 1.0);
        if (weighted) fit_weights[i] = avgw;
      }
      return;
    }
  }
  // 3. Equal weights: the homogeneous points are fitted like plain ones.
  bool unequal = false;
  // Weights within 1e-10 of the first count as equal and skip the weight fit. The last pole takes
  // the weight of the last point, so that the end pole copied from that point later divides by
  // exactly its own weight.
  if (weighted) {
    for (int i = 1; i < num_pts; ++i)
      if (std::fabs(weights[i] - weights[0]) > 1e-10) unequal = true;
    if (!unequal) {
      for (int i = 0; i < num_poles; ++i) fit_weights[i] = weights[0];
      fit_weights[num_poles - 1] = weights[num_pts - 1];
    }
  }
  // The argument ind is the end condition for the solver: 0 leaves all weights free, 1 holds the
  // end weights, 2 also the ones next to them. The held entries must be in fit_weights before the
  // call. A false return means status already carries the error, so callers just leave.
  auto fit_weights_open = [&](int ind) -> bool {
    BSnpftwcns2(num_pts, weights, pars, spn, order, num_poles, knots, 1, 1, ind, cmat, rtsd,
                fit_weights, status.ptr());
    if (status.failed()) return false;
    if (!weights_ok(fit_weights, num_poles)) {
      status.fail(BSWEIGHTTOOSMALL);
      return false;
    }
    return true;
  };

  if (periodic) {
    // 10. Periodic: dense for small systems, banded otherwise.
    const splinekit::PeriodicLayout lay(k, num_poles, num_pts);
    // For order 4 the limit is 7 columns, so the banded solver starts at 8. Both solvers take the
    // same arguments, which lets one lambda serve weights and points.
    const bool banded = lay.ccol > 2 * k - 1;
    auto solve = [&](const double *data, int d, int n, double *out) {
      if (banded)
        BSprftwbsol(num_pts, data, pars, spn, order, num_poles, knots, d, n, cmat, rtsd, solm, out,
                    status.ptr());
      else
        BSperiodfit(num_pts, data, pars, spn, order, num_poles, knots, d, n, cmat, rtsd, solm, out,
                    status.ptr());
    };
    // The weights go first, so that a weight that is too small ends the call before the points are
    // solved.
    if (unequal) {
      solve(weights, 1, 1, fit_weights);
      if (status.failed()) return;
      if (!weights_ok(fit_weights, num_poles)) {
        status.fail(BSWEIGHTTOOSMALL);
        return;
      }
    }
    solve(points, dim, nd, fit_points);
    return;
  }

  if (code == 0) {
    // 4. No end condition.
    if (unequal && !fit_weights_open(0)) return;
    BSnpftwcns2(num_pts, points, pars, spn, order, num_poles, knots, dim, nd, 0, cmat, rtsd,
                fit_points, status.ptr());
    return;
  }
  if (code != 1 && code != 2) {
    status.fail(BSINARG);
    return;
  }
  // 5. End poles at the end points.
  std::memcpy(at(fit_points, 0, dim), at(points, 0, dim), sizeof(double) * dim);
  std::memcpy(at(fit_points, num_poles - 1, dim), at(points, num_pts - 1, dim), sizeof(double) * dim);
  // Equal weights need no such step, because fit_weights was filled completely above.
  if (unequal) {
    fit_weights[0] = weights[0];
    fit_weights[num_poles - 1] = weights[num_pts - 1];
  }
  if (code == 1) {
    if (unequal && !fit_weights_open(1)) return;
    BSnpftwcns2(num_pts, points, pars, spn, order, num_poles, knots, dim, nd, 1, cmat, rtsd,
                fit_points, status.ptr());
    return;
  }
  if (num_poles < 4 || (num_pts == 2 && num_poles > 4)) {
    // Tangent poles need four poles; with two points nothing would fix the
    // poles between the tangent poles.
    status.fail(BSINARG);
    return;
  }
  const double *w_out = weighted ? fit_weights : nullptr;
  // The earlier check leaves exactly 4 poles here. Holding two at each end would leave no free
  // pole for the remaining points, so the two inner poles are fitted first and only then moved
  // onto the end conditions. If both tangent poles are given there is nothing to fit, and case 7
  // just places them.
  if (k <= 4 && num_poles <= 4 && num_pts > 3 && !(endl == -1 && endr == -1)) {
    // 6. Few poles, many points: fit as with end points, then set the tangent
    // poles from the conditions.
    if (unequal && !fit_weights_open(1)) return;
    BSnpftwcns2(num_pts, points, pars, spn, order, num_poles, knots, dim, nd, 1, cmat, rtsd,
                fit_points, status.ptr());
    if (status.failed()) return;
    for (int end = 0; end < 2; ++end) {
      const int kind = end == 0 ? endl : endr;
      if (kind == 0) continue;
      const double *tan = end == 0 ? tanpoll : tanpolr;
      const int ie = end == 0 ? 0 : num_poles - 1, it = end == 0 ? 1 : num_poles - 2;
      double pe[3], pt[3];
      to_cart(fit_points, w_out, dim, ie, pe);
      to_cart(fit_points, w_out, dim, it, pt);
      if (kind == 1) {
        // The fitted pole gives up its direction but keeps its distance from the end pole. With
        // the end pole at the origin, the fitted pole at (3, 4, 0) and tan (1, 0, 0), d is 5 and
        // the pole moves to (5, 0, 0). tan is used as it comes, so the distance is kept for a unit
        // vector. At the right end the pole lies behind the end pole, hence the minus.
        double d2 = 0.0;
        for (int c = 0; c < dim; ++c) d2 += (pt[c] - pe[c]) * (pt[c] - pe[c]);
        const double d = std::sqrt(d2);
        for (int c = 0; c < dim; ++c) pt[c] = end == 0 ? pe[c] + d * tan[c] : pe[c] - d * tan[c];
      } else {
        // The given pole is divided by its own weight and then multiplied by the fitted one, so
        // its position holds while the fitted weight stays. A coordinate of 6 with weight 2 is
        // position 3; with fitted weight 1.5 it is stored as 4.5.
        const double tw = weighted ? (end == 0 ? rat_ewtl : rat_ewtr) : 1.0;
        for (int c = 0; c < dim; ++c) pt[c] = tan[c] / tw;
      }
      from_cart(pt, w_out, dim, it, fit_points);
    }
    return;
  }
  if (k <= 4) {
    // 7. Tangent poles from the conditions, the rest fitted.
    if (unequal) {
      // Kind -1 copies the given weight; for other kinds the neighbouring weight is extrapolated
      // from the two data weights nearest that end, as a direction means nothing for
      // one-dimensional data.
      BSfndtnpol2(num_pts, weights, nullptr, pars, order, num_poles, knots, 1, endl == -1 ? -1 : 0, 0,
                  1.0, &rat_ewtl, &fit_weights[1], status.ptr());
      if (status.failed()) return;
      BSfndtnpol2(num_pts, weights, nullptr, pars, order, num_poles, knots, 1, endr == -1 ? -1 : 0, 1,
                  1.0, &rat_ewtr, &fit_weights[num_poles - 2], status.ptr());
      if (status.failed()) return;
      // Weights between the tangent poles, when any are left free.
      if (num_pts > 2 && num_poles > 4 && !fit_weights_open(2)) return;
    }
    // Needed for equal weights too, where these entries still hold the common weight. It must come
    // before the tangent poles are computed, since they are scaled by these values.
    if (weighted) {
      if (endl == -1) fit_weights[1] = rat_ewtl;
      if (endr == -1) fit_weights[num_poles - 2] = rat_ewtr;
    }
    BSfndtnpol2(num_pts, points, weights, pars, order, num_poles, knots, dim, endl, 0,
                weighted ? fit_weights[1] : 1.0, tanpoll, at(fit_points, 1, dim), status.ptr());
    if (status.failed()) return;
    BSfndtnpol2(num_pts, points, weights, pars, order, num_poles, knots, dim, endr, 1,
                weighted ? fit_weights[num_poles - 2] : 1.0, tanpolr,
                at(fit_points, num_poles - 2, dim), status.ptr());
    if (status.failed()) return;
    if (num_pts > 2 && num_poles > 4)
      BSnpftwcns2(num_pts, points, pars, spn, order, num_poles, knots, dim, nd, 2, cmat, rtsd,
                  fit_points, status.ptr());
    return;
  }
  // 8. Orders above 4 (the raised spans live in records of up to 16 poles).
  if (k > 16) {
    // The limit comes from the fixed span arrays in the helper.
    status.fail(BSOUTOFDESN);
    return;
  }
  // The end weights were set under case 5; the helper adds the next h at each end and fits those
  // between.
  if (unequal) {
    helperBSfitratpts(num_pts, weights, nullptr, pars, spn, order, num_poles, knots, 1, 1, endl,
                      endr, &rat_ewtl, &rat_ewtr, 1.0, 1.0, cmat, rtsd, fit_weights,
                      status.ptr());
    if (status.failed()) return;
    if (!weights_ok(fit_weights, num_poles)) {
      status.fail(BSWEIGHTTOOSMALL);
      return;
    }
  }
  // Raising the degree shifts the second pole, so a weight given for it does not survive the
  // helper and is put back here.
  if (weighted) {
    if (endl == -1) fit_weights[1] = rat_ewtl;
    if (endr == -1) fit_weights[num_poles - 2] = rat_ewtr;
  }
  // A given tangent pole becomes a direction.
  double dirl[3] = {0, 0, 0}, dirr[3] = {0, 0, 0};
  const int dd = std::min(dim, 3);
  double p0[3], pn[3];
  for (int c = 0; c < dd; ++c) {
    p0[c] = at(points, 0, dim)[c] / (weighted ? weights[0] : 1.0);
    pn[c] = at(points, num_pts - 1, dim)[c] / (weighted ? weights[num_pts - 1] : 1.0);
  }
  int kl = endl, kr = endr;
  for (int c = 0; c < dd; ++c) {
    // Only the direction of a given pole goes to the helper, because the pole belongs to the
    // target order and not to the low curve. Raising a cubic to degree 5, for instance, shortens
    // the first pole leg to 3/5. With p0 = (1, 0, 0), tanpoll (6, 0, 0) and weight 2, dirl is 3 -
    // 1 = 2 along x. The right end subtracts the other way round, so both directions point forward
    // along the curve.
    dirl[c] = endl == -1 ? tanpoll[c] / (weighted ? rat_ewtl : 1.0) - p0[c] : (endl ? tanpoll[c] : 0.0);
    dirr[c] = endr == -1 ? pn[c] - tanpolr[c] / (weighted ? rat_ewtr : 1.0) : (endr ? tanpolr[c] : 0.0);
  }
  if (kl == -1) kl = 1;
  if (kr == -1) kr = 1;
  helperBSfitratpts(num_pts, points, weights, pars, spn, order, num_poles, knots, dim, nd, kl, kr,
                    dirl, dirr, weighted ? fit_weights[1] : 1.0,
                    weighted ? fit_weights[num_poles - 2] : 1.0, cmat, rtsd, fit_points,
                    status.ptr());
  if (status.failed()) return;
  // Must follow the fit: it puts a given pole back in place of the one derived from its direction,
  // and turns the pole of a direction condition exactly onto tan. Kind 0 keeps the fitted pole.
  for (int end = 0; end < 2; ++end) {
    const int kind = end == 0 ? endl : endr;
    const int ie = end == 0 ? 0 : num_poles - 1, it = end == 0 ? 1 : num_poles - 2;
    const double *tan = end == 0 ? tanpoll : tanpolr;
    if (kind == -1) {
      std::memcpy(at(fit_points, it, dim), tan, sizeof(double) * dd);
    } else if (kind != 0) {
      // Unlike case 6, tan is divided by its length, so any non-zero length gives the same pole. A
      // fitted leg of length 5 with tan (2, 0, 0) gives an offset of (5, 0, 0).
      double d2 = 0.0, t2 = 0.0;
      double pe2[3], pt2[3];
      for (int c = 0; c < dd; ++c) {
        pe2[c] = at(fit_points, ie, dim)[c] / (w_out ? w_out[ie] : 1.0);
        pt2[c] = at(fit_points, it, dim)[c] / (w_out ? w_out[it] : 1.0);
        d2 += (pt2[c] - pe2[c]) * (pt2[c] - pe2[c]);
        t2 += tan[c] * tan[c];
      }
      if (t2 <= 0.0) continue;
      const double d = std::sqrt(d2), tl = std::sqrt(t2);
      for (int c = 0; c < dd; ++c) {
        const double v = end == 0 ? pe2[c] + d * tan[c] / tl : pe2[c] - d * tan[c] / tl;
        at(fit_points, it, dim)[c] = v * (w_out ? w_out[it] : 1.0);
      }
    }
  }
}
