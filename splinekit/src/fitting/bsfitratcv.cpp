// The general curve fitter: a new curve, rational for weighted data, that
// interpolates or approximates points under end conditions. In approximation
// mode the number of spans is searched by bisection for the fewest spans whose
// fit keeps every point within the tolerance.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_eval.h"
#include "bs_fitting.h"
#include "bs_geometry.h"
#include "bs_knotops.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Deviations of the points from the curve, each measured on the span of its
// parameter (and the next span when that is nearer and the first is out of
// tolerance). With inknots 0 the first point out of tolerance ends the
// measurement and only its distance is returned in maxerr.
void helperBSfitratcv(int num_pts, const double *pts, const double *wts, const double *pars,
                      const int *spn, TRVbsp_curve *curve, double tolerance, TRVshort inknots,
                      double *avgerr, double *maxerr, int *maxind, double *maxpt, BSrc *rc) {
  *rc = 0;
  // The tolerance for telling knots apart is derived from this curve's own knots and poles, and
  // decides below whether a span has zero length.
  double knot_tol = 0.0;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles,
             curve->rational ? curve->weights : nullptr, &knot_tol, rc);
  if (*rc) return;
  ScratchArray<double, 100> dist(num_pts), foot(num_pts);
  if (!dist.ok() || !foot.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  const int k = curve->order, np = curve->num_poles;
  // Room for one extracted span: k poles and 2k knots. This limits the order of the measured curve
  // to 32.
  double sp_poles[3 * 32], sp_knots[64], sp_wts[32];
  // Cuts out span j as a small curve and finds the distance d from p to it, with the parameter f
  // of the nearest point. Returns false with rc set on failure.
  auto measure = [&](int j, const double *p, double *d, double *f, double own) -> bool {
    TRVbsp_curve one{};
    one.poles = sp_poles;
    one.knots = sp_knots;
    one.weights = curve->rational ? sp_wts : nullptr;
    const TRVboolean no = 0;
    if (!BSextrcvspn(rc, &j, curve, &one, &no, &no)) return false;
    TRVshort nint = 0, npar = 0;
    double *fp = nullptr, *ip = nullptr;
    BSmdistptcv(&one, p, &nint, &npar, &fp, d, &ip, rc);
    if (*rc) return false;
    if (npar > 0) {
      *f = fp[0];
      // Several points of the span may be equally near. The one closest to the point's own
      // parameter is kept, so the foot stays near where the fit placed the point.
      for (int q = 1; q < npar; ++q)
        if (std::fabs(fp[q] - own) < std::fabs(*f - own)) *f = fp[q];
    } else if (nint > 0) {
      *f = ip[0];
    }
    // The arrays belong to this code once the distance routine reports entries in them.
    if (npar > 0) BSdbgfree(fp);
    if (nint > 0) BSdbgfree(ip);
    return true;
  };
  double sum = 0.0;
  for (int i = 0; i < num_pts; ++i) {
    const double w = wts ? wts[i] : 1.0;
    // Weighted points are stored multiplied by their weights, so they are divided before distances
    // are taken.
    const double p[3] = {pts[3 * i] / w, pts[3 * i + 1] / w, pts[3 * i + 2] / w};
    double d = 0.0, f = pars[i];
    if (!measure(spn[i], p, &d, &f, pars[i])) return;
    // A point near a knot may lie closer to the following span. That costs a second measurement,
    // so it is tried just for a point out of tolerance. The last span, np - 1, has no successor.
    if (d > tolerance && spn[i] < np - 1) {
      // Steps over repeated knots to reach the next span of nonzero length, since a zero-length
      // span has no curve to measure.
      int next = spn[i] + 1;
      while (next < np - 1 && std::fabs(curve->knots[next] - curve->knots[spn[i]]) <= knot_tol) ++next;
      if (std::fabs(curve->knots[next] - curve->knots[spn[i]]) > knot_tol && next <= np - 1 &&
          next >= k - 1) {
        double d2 = 0.0, f2 = f;
        if (!measure(next, p, &d2, &f2, pars[i])) return;
        if (d2 < d) {
          d = d2;
          f = f2;
        }
      }
    }
    // One point out of tolerance already rejects a trial of the search. avgerr, maxind and maxpt
    // keep their earlier values in this case.
    if (!inknots && d > tolerance) {
      *maxerr = d;
      return;
    }
    dist[i] = d;
    foot[i] = f;
    sum += d;
  }
  // On a tie the first of the worst points is reported, because the comparison is strict.
  int worst = 0;
  for (int i = 1; i < num_pts; ++i)
    if (dist[i] > dist[worst]) worst = i;
  *avgerr = sum / num_pts;
  *maxerr = dist[worst];
  *maxind = worst;
  // The point returned is the foot on the curve nearest to the worst input point, not that input
  // point itself.
  double e[1][3];
  BScveval(curve, foot[worst], 0, e, rc);
  if (*rc) return;
  for (int c = 0; c < 3; ++c) maxpt[c] = e[0][c];
}

}  // namespace

// Works in stages: coincident points and polylines are settled early, missing parameters, knots
// and spans are then computed, and the fit runs once or inside a search on the span count. dirfit
// 1 fits without measuring, dirfit 0 measures, and dirfit 2 measures when no knots are given. A
// search takes place when knots are absent and dirfit is not 1.
extern "C" void BSfitratcv(int num_pts, const double *pts, const double *weights, double *pars,
                           int *spn, TRVshort order, int num_knots, double *knots,
                           TRVshort periodic, int code, int endl, int endr, double *tanpoll,
                           double *tanpolr, const double *crvpoll, const double *crvpolr,
                           double ewtl, double ewtr, double newtl, double newtr, TRVshort dirfit,
                           double tolerance, TRVbsp_curve **curve, double *avgerr, double *maxerr,
                           int *maxind, double *maxpt, BSrc *rc) {
  RcScope status(rc, "BSfitratcv");
  *avgerr = *maxerr = 0.0;
  *maxind = 0;
  maxpt[0] = maxpt[1] = maxpt[2] = 0.0;
  const bool rational = weights != nullptr;
  if (((code == 0 || code == 1) && (!pars || !knots || !spn)) || order < 2 ||
      (code == 2 && order == 3 && num_pts == 2) || num_pts < 1 || !pts || !curve) {
    status.fail(BSINARG);
    return;
  }
  // Spans are indices into a knot vector found from given parameters, so they mean nothing without
  // both.
  if (spn && (!pars || !knots)) {
    status.fail(BSINARG);
    return;
  }
  const int k = order;
  // All points coincide: a point curve.
  TRVboolean coinc = 0;
  BScoincdpts(num_pts, pts, weights, &coinc, status.ptr());
  if (status.failed()) return;
  if (coinc) {
    double avg[3];
    if (!BSavgpts(status.ptr(), num_pts, pts, weights, avg)) return;
    for (int c = 0; c < 3; ++c) maxpt[c] = avg[c];
    // Given knots fix the pole count. Without them the point curve has the fewest poles its order
    // allows.
    const int np = knots ? num_knots - k : k;
    BSalloccv(order, np, rational ? 1 : 0, 0, curve, status.ptr());
    if (status.failed()) return;
    if (knots) {
      TRVbsp_curve *cv = *curve;
      for (int i = 0; i < np; ++i) {
        // With all weights 1 the weighted and plain forms of a pole are equal, so the average can
        // be stored as it is.
        for (int c = 0; c < 3; ++c) cv->poles[3 * i + c] = avg[c];
        if (rational) cv->weights[i] = 1.0;
      }
      std::memcpy(cv->knots, knots, sizeof(double) * num_knots);
      cv->order = order;
      cv->num_poles = np;
      cv->num_knots = num_knots;
      cv->rational = rational ? 1 : 0;
      if (!rational) cv->weights = nullptr;
      cv->non_uniform = 1;
      cv->periodic = cv->planar = cv->phy_closed = 0;
      cv->num_boundaries = 0;
      cv->bdrys = nullptr;
    } else {
      BSptcvgen(avg, order, rational ? 1 : 0, *curve, status.ptr());
    }
    return;
  }

  // Points in use (some may be dropped for a square direct fit).
  int n = num_pts;
  // Points may be dropped and parameters computed below, so the work is done on copies and the
  // caller's arrays of points, parameters and spans stay as they were.
  ScratchArray<double, 300> upts(3 * static_cast<std::int64_t>(num_pts));
  ScratchArray<double, 100> uwts(num_pts), upars(num_pts);
  ScratchArray<int, 100> uspn(num_pts);
  if (!upts.ok() || !uwts.ok() || !upars.ok() || !uspn.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  std::memcpy(upts.data(), pts, sizeof(double) * 3 * num_pts);
  if (rational) std::memcpy(uwts.data(), weights, sizeof(double) * num_pts);
  if (pars) std::memcpy(upars.data(), pars, sizeof(double) * num_pts);
  if (spn) std::memcpy(uspn.data(), spn, sizeof(int) * num_pts);
  const double *wts = rational ? uwts.data() : nullptr;
  int eff_code = code;

  if (dirfit == 1) {
    if (k == 2) {
      ScratchArray<double, 300> cart(3 * static_cast<std::int64_t>(n));
      if (!cart.ok()) {
        status.fail(BSNOSTKMEMORY);
        return;
      }
      // A polyline passes straight through its points, so the weights are divided out and the
      // result is not rational.
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) cart[3 * i + c] = pts[3 * i + c] / (rational ? weights[i] : 1.0);
      BSalloccv(2, n, 0, 0, curve, status.ptr());
      if (status.failed()) return;
      double nvec[3];
      if (knots) {
        // The polyline record is prepared without its knots (a two-point
        // line even writes its own 0, 0, 1, 1): the caller's knots go in
        // after it, with their count.
        BSlinintnkt(n, cart.data(), *curve, nvec, status.ptr());
        if (status.failed()) return;
        std::memcpy((*curve)->knots, knots, sizeof(double) * (n + 2));
        (*curve)->num_knots = n + 2;
      } else {
        BSlininter(status.ptr(), &n, cart.data(), *curve, nvec);
      }
      return;
    }
    if (code == 2 && knots) {
      // The given knots fix the pole count P, and the cases below match it to the number of
      // conditions. At order 4 c is 1, so 10 points pair with 12 poles for conditions at both
      // ends, or 11 with a tangent at one end.
      const int P = num_knots - k, c = (k - 1) / 2;
      const bool tl = endl != 0, tr = endr != 0;
      if (P == n + 2 * c) {
      } else if (P == n && !tl && !tr) {
        // Points and poles match in number and no tangent is asked for, so the points alone make a
        // square system.
        eff_code = 1;
      } else if (P == n + c && (tl != tr)) {
      } else if (P == n && (tl || tr)) {
        // Drop the c points next to each end with a tangent condition.
        int w = 0;
        // With 10 points, 10 poles, order 4 and both tangents, points 1 and 8 are left out: 8
        // points plus 2 end conditions give 10 equations. The end points always stay, and
        // parameters, weights and spans move along with their points.
        for (int i = 0; i < num_pts; ++i) {
          if (tl && i >= 1 && i <= c) continue;
          if (tr && i >= num_pts - 1 - c && i <= num_pts - 2) continue;
          for (int d = 0; d < 3; ++d) upts[3 * w + d] = pts[3 * i + d];
          if (rational) uwts[w] = weights[i];
          if (pars) upars[w] = pars[i];
          if (spn) uspn[w] = spn[i];
          ++w;
        }
        n = w;
      } else {
        status.fail(BSINARG);
        return;
      }
    }
  }
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  // Reads the working copy, so after dropping points the indices still match n.
  auto cart_pt = [&](int i, double *out) {
    const double w = wts ? wts[i] : 1.0;
    for (int c = 0; c < 3; ++c) out[c] = upts[3 * i + c] / w;
  };
  double first[3], last[3];
  cart_pt(0, first);
  cart_pt(n - 1, last);
  const double dends = BSdistptpts(status.ptr(), first, last);
  // Tested on the points still in use. Dropping may have left too few for a fit even though the
  // input was long enough.
  if ((!periodic && n < 3) || (periodic && (n < 4 || dends > dist_sqtol))) {
    status.fail(BSINARG);
    return;
  }
  int pcode = 0;
  double nvec[3] = {0, 0, 1};
  BSptlnplan(n, rational ? 1 : 0, upts.data(), wts, &pcode, nvec, status.ptr());
  if (status.failed()) return;
  // A second check for coincidence, now by the plane classification and on the points that remain.
  if (pcode == 1) {
    double avg[3];
    if (!BSavgpts(status.ptr(), n, upts.data(), wts, avg)) return;
    BSalloccv(order, order, rational ? 1 : 0, 0, curve, status.ptr());
    if (status.failed()) return;
    BSptcvgen(avg, order, rational ? 1 : 0, *curve, status.ptr());
    if (dirfit == 0)
      for (int c = 0; c < 3; ++c) maxpt[c] = avg[c];
    return;
  }
  const bool given_knots = knots != nullptr;
  // Inverts the knot count, spans + 2k - 1: 16 knots at order 4 mean 9 spans. Without knots the
  // count comes from the points, and 10 points at order 4 give 9 spans as well.
  const int s0 = given_knots ? num_knots - 2 * k + 1 : (periodic ? n - 1 : n - 1 + k % 2);
  if (s0 < 1) {
    status.fail(BSINARG);
    return;
  }
  ScratchArray<double, 100> kn(2 * k + s0 - 1);
  if (!kn.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int nk = given_knots ? num_knots : 0;
  if (given_knots) std::memcpy(kn.data(), knots, sizeof(double) * num_knots);
  // Each flag marks one of parameters, knots and spans as supplied by the caller. The call below
  // is skipped when all three are.
  const TRVshort pks[3] = {static_cast<TRVshort>(pars ? 1 : 0),
                           static_cast<TRVshort>(given_knots ? 1 : 0),
                           static_cast<TRVshort>(spn ? 1 : 0)};
  if (!(pks[0] && pks[1] && pks[2])) {
    BSktsprsfft(n, upts.data(), wts, order, periodic, s0, pks, upars.data(), &nk, kn.data(),
                uspn.data(), status.ptr());
    if (status.failed()) return;
  }
  const int pmax = nk - k;
  // The curve is allocated for the largest pole count, since the search never uses more than s0
  // spans and refills the same record on each trial.
  BSalloccv(order, pmax, rational ? 1 : 0, 0, curve, status.ptr());
  if (status.failed()) return;
  TRVbsp_curve *cv = *curve;
  int crow = 0, ccol = 0;
  // Also sized for s0 spans, so one set of work arrays serves all trials.
  BSftmatsz(rational ? 1 : 0, n, pmax, order, periodic, periodic ? 2 : eff_code, &crow, &ccol,
            status.ptr());
  if (status.failed()) return;
  const bool dense_periodic = periodic && ccol <= 2 * k - 1;
  ScratchArray<double, 10000> cmat(std::max<std::int64_t>(
      static_cast<std::int64_t>(k) * crow, periodic ? static_cast<std::int64_t>(crow) * ccol : 0));
  ScratchArray<double, 300> rtsd(static_cast<std::int64_t>(periodic && !dense_periodic ? k + 2 : 3) * crow);
  ScratchArray<double, 300> solm(3 * static_cast<std::int64_t>(std::max(ccol, k)));
  ScratchArray<double, 300> mapped(3 * static_cast<std::int64_t>(std::max(n, pmax)));
  if (!cmat.ok() || !rtsd.ok() || !solm.ok() || !mapped.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  // Given knots fix the span count, and a direct fit must interpolate, so neither leaves anything
  // to search.
  const bool search = dirfit != 1 && !given_knots;
  int lo = 1, hi = s0, s = s0;
  // A fit with tangent poles needs at least four poles.
  if (code == 2 && !periodic) lo = std::max(1, 5 - k);
  if (search) {
    // Starts near the middle of the range, but not below the smallest allowed count: 9 spans at
    // most gives a first trial of 4.
    s = std::max(s0 / 2, lo);
    // The parameters found earlier are kept, while knots and spans are computed anew for the
    // trial's span count. Trials therefore differ in their knots alone.
    const TRVshort pk2[3] = {1, 0, 0};
    BSktsprsfft(n, upts.data(), wts, order, periodic, s, pk2, upars.data(), &nk, kn.data(),
                uspn.data(), status.ptr());
    if (status.failed()) return;
  }
  // Copies the current knots and counts into the curve. It must run after each new knot
  // computation and before the fit, which reads knots and pole count from the record. The planar
  // flag is not touched.
  auto set_record = [&]() {
    cv->order = order;
    cv->num_knots = nk;
    cv->num_poles = nk - k;
    std::memcpy(cv->knots, kn.data(), sizeof(double) * nk);
    cv->rational = rational ? 1 : 0;
    if (!rational) cv->weights = nullptr;
    cv->num_boundaries = 0;
    cv->bdrys = nullptr;
    cv->periodic = periodic ? 1 : 0;
    cv->phy_closed = periodic ? 1 : (dends < 1e-12 ? 1 : 0);
    cv->non_uniform = k < cv->num_poles ? 1 : 0;
  };
  set_record();
  // Planar points with tangent conditions.
  double ltan[3] = {0, 0, 0}, rtan[3] = {0, 0, 0};
  // Tangents can move a curve out of the plane of its points, so they are tested against the
  // normal before planar treatment is chosen.
  if (pcode == 3 && eff_code == 2 && !periodic) {
    const double dot_tol = BSparameters[BSTOLORTHOVEC];
    for (int end = 0; end < 2 && pcode == 3; ++end) {
      const int kind = end == 0 ? endl : endr;
      double *tan = end == 0 ? tanpoll : tanpolr;
      if (kind == 0) continue;
      double dir[3];
      // Here the caller gives an end pole, not a direction. Its plain position minus the first
      // point, or the last point minus it, gives the direction to test.
      if (kind == -1) {
        const double tw = rational ? (end == 0 ? ewtl : ewtr) : 1.0;
        for (int c = 0; c < 3; ++c) dir[c] = end == 0 ? tan[c] / tw - first[c] : last[c] - tan[c] / tw;
        if (!BSnorvec(status.ptr(), dir)) return;
      } else {
        // A tangent given as a direction is normalised in the caller's own array.
        if (!BSnorvec(status.ptr(), tan)) return;
        for (int c = 0; c < 3; ++c) dir[c] = tan[c];
      }
      if (std::fabs(BSdotp(status.ptr(), dir, nvec)) > dot_tol) pcode = 4;
    }
  }
  const bool planar = pcode == 3;
  cv->planar = planar ? 1 : 0;
  double tvec[3] = {0, 0, 0}, mat[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, scale = 1.0;
  const double *fit_pts = upts.data();
  const double *tl = tanpoll, *tr = tanpolr;
  // Points and end conditions move to a frame with the average point at the origin and the normal
  // along z. upts keeps the original positions, which the deviation measurement needs.
  if (planar) {
    double avg[3];
    const double origin[3] = {0, 0, 0}, zaxis[3] = {0, 0, 1};
    if (!BSavgpts(status.ptr(), n, upts.data(), wts, avg)) return;
    if (!BStrans1(status.ptr(), avg, nvec, origin, zaxis, tvec, mat, &scale)) return;
    BSptsoldtnw(tvec, mat, scale, n, rational ? 1 : 0, upts.data(), wts, mapped.data(),
                status.ptr());
    if (status.failed()) return;
    fit_pts = mapped.data();
    for (int end = 0; end < 2; ++end) {
      const int kind = end == 0 ? endl : endr;
      const double *tan = end == 0 ? tanpoll : tanpolr;
      double *out = end == 0 ? ltan : rtan;
      if (kind == 0 || !tan) continue;
      // A direction is mapped with a zero origin, so it turns without shifting. A pole is a
      // position and must also take the translation tvec.
      if (kind == 1) {
        if (!BSptoldtnw(status.ptr(), origin, mat, &scale, tan, out)) return;
      } else {
        // The mapping works on plain coordinates, so the weight is divided out first and
        // multiplied in again afterwards. A stored pole 2, 4, 6 of weight 2 is mapped as 1, 2, 3.
        const double tw = rational ? (end == 0 ? ewtl : ewtr) : 1.0;
        const double cp[3] = {tan[0] / tw, tan[1] / tw, tan[2] / tw};
        if (!BSptoldtnw(status.ptr(), tvec, mat, &scale, cp, out)) return;
        for (int c = 0; c < 3; ++c) out[c] *= tw;
      }
    }
    tl = ltan;
    tr = rtan;
  }
  const bool measure = dirfit == 0 || (dirfit == 2 && !given_knots);
  // Runs a single time unless the span count is being searched. Each pass fits, maps planar poles
  // back, measures, and picks the next span count.
  for (;;) {
    BSfitratpts(n, fit_pts, wts, upars.data(), uspn.data(), order, cv->num_poles, cv->knots, 3, 3,
                periodic, periodic ? 2 : eff_code, endl, endr, tl, tr, crvpoll, crvpolr, ewtl,
                ewtr, newtl, newtr, cmat.data(), rtsd.data(), solm.data(), cv->poles,
                rational ? cv->weights : nullptr, status.ptr());
    if (status.failed()) return;
    // The poles must be back in the original frame before measuring, since the points passed to
    // the measurement were never mapped.
    if (planar) {
      ScratchArray<double, 300> back(3 * static_cast<std::int64_t>(cv->num_poles));
      if (!back.ok()) {
        status.fail(BSNOSTKMEMORY);
        return;
      }
      std::memcpy(back.data(), cv->poles, sizeof(double) * 3 * cv->num_poles);
      BSptsnwtold(tvec, mat, scale, cv->num_poles, rational ? 1 : 0, back.data(),
                  rational ? cv->weights : nullptr, cv->poles, status.ptr());
      if (status.failed()) return;
    }
    if (!measure) break;
    // In a search the measurement may stop at the first bad point, so maxerr is then just some
    // distance above the tolerance. An accepted trial has had all its points measured.
    helperBSfitratcv(n, upts.data(), wts, upars.data(), uspn.data(), cv, tolerance,
                     given_knots ? 1 : 0, avgerr, maxerr, maxind, maxpt, status.ptr());
    if (status.failed()) return;
    if (!search) break;
    // One bisection step on the number of spans.
    bool done = false;
    // Example with 9 spans at most and 5 needed: 4 fails and raises lo to 4, 6 passes and lowers
    // hi to 6, 5 passes and makes hi 5. Now lo is known to fail and hi was just fitted, so the
    // search stops.
    if (hi - lo <= 1) {
      if (*maxerr > tolerance) {
        // Even the upper limit misses the tolerance, so no span count in the range will do.
        if (s == hi) {
          status.fail(BSNOSOLUTION);
          return;
        }
        // The curve still holds the rejected trial. The accepted count has to be fitted again
        // before it can be returned.
        s = hi;
      } else {
        done = true;
      }
    } else if (*maxerr < tolerance) {
      hi = s;
      s = s - (hi - lo) / 2;
      // The halved step has come to nothing, so s is back at the count just fitted. A lower bound
      // of 1 may not have been tried yet and gets its own trial; if that fails, the search returns
      // to hi.
      if (s == s0 || s == hi) {
        if ((hi - lo == 1 && lo != 1) || hi == lo) done = true;
        else s = lo;
      }
    } else {
      lo = s;
      s = s + (hi - lo) / 2;
      // When the step is too small to leave lo, the next trial is hi. If 6 spans are needed in the
      // example above, 5 fails and 6 is fitted again.
      if (s == 1 || s == lo) s = hi;
    }
    if (done) break;
    const TRVshort pk2[3] = {1, 0, 0};
    // Replaces knots, spans and nk together. The record must be refreshed from them before the
    // loop goes round.
    BSktsprsfft(n, upts.data(), wts, order, periodic, s, pk2, upars.data(), &nk, kn.data(),
                uspn.data(), status.ptr());
    if (status.failed()) return;
    set_record();
    cv->planar = planar ? 1 : 0;
  }
  // The ends are averaged as plain positions and each is multiplied by its own weight again.
  // Stored values 3 with weight 1 and 6.2 with weight 2 stand for 3 and 3.1; their mean 3.05 is
  // stored as 3.05 and 6.1.
  if (!periodic && cv->phy_closed) {
    const int np = cv->num_poles;
    const double w0 = rational ? cv->weights[0] : 1.0, w1 = rational ? cv->weights[np - 1] : 1.0;
    for (int c = 0; c < 3; ++c) {
      const double m = (cv->poles[c] / w0 + cv->poles[3 * (np - 1) + c] / w1) / 2.0;
      cv->poles[c] = m * w0;
      cv->poles[3 * (np - 1) + c] = m * w1;
    }
  }
  // Applied after the last use of the parameters and spans. Knots supplied by the caller are left
  // exactly as given.
  if (periodic && dirfit == 1 && k % 2 == 1 && !given_knots) {
    const TRVlong np = cv->num_poles;
    BSnorkts(status.ptr(), &order, &np, cv->knots);
  }
}
