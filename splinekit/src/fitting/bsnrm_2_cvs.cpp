// Deviation between a reference curve and its approximation, whose knots are
// all knots of the reference: the approximation is rewritten on the
// reference's knots, and distances are measured at the Greville node of the
// pole that differs most in each block of poles, and at the reference's cusps.
#include <algorithm>
#include <cmath>

#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_eval.h"
#include "bs_fitting.h"
#include "bs_knotops.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Measures how far two curves of equal order lie apart and returns the largest distance, its place
// on both curves and a root mean square. BSnrm_2_cvs rewrites cv2 on the knots of cv1, picks nodes
// by comparing poles of equal index, and has distBSnrm_2_cvs measure those points of cv2 against
// cv1; the cusps then go the other way, from cv1 to cv2. find_span supplies the starting span for
// each measurement. Acc carries the running count, sum and maximum through both passes, the last
// two as squared distances until the roots are taken at the end.
struct Acc {
  int sum = 0;
  double *avgerr, *maxerr;
};

void cart_pole(const TRVbsp_curve *cv, int i, double *out) {
  // Rational poles are stored multiplied by their weight, so the division gives the point in
  // space.
  const double w = cv->rational && cv->weights ? cv->weights[i] : 1.0;
  for (int c = 0; c < 3; ++c) out[c] = cv->poles[3 * i + c] / w;
}

// Measures one node point against cv2 starting with span `span`.
void distBSnrm_2_cvs(int span, TRVbsp_curve *cv2, const double *node_pt, double nodval,
                     double toobigdist, double knot_tol, Acc &acc, double *par1, double *par2,
                     double *pt1, double *pt2, BSrc *rc) {
  *rc = 0;
  auto count = [&](double d, double foot, const double *fpt) {
    *acc.avgerr += d;
    ++acc.sum;
    // The strict test keeps the first of several equal maxima, and a distance of zero leaves the
    // places as they were initialised.
    if (*acc.maxerr < d) {
      *acc.maxerr = d;
      *par1 = nodval;
      *par2 = foot;
      for (int c = 0; c < 3; ++c) {
        pt1[c] = node_pt[c];
        pt2[c] = fpt[c];
      }
    }
  };
  const int k = cv2->order;
  const int np = cv2->num_poles;
  const double *t = cv2->knots;
  // Room for one span of order 16: 16 poles and 32 knots. The order check in BSnrm_2_cvs keeps
  // this bound.
  double sp_poles[3 * 16], sp_knots[32], sp_wts[16];
  auto perp = [&](int j, TRVshort *num, double *foot) -> bool {
    TRVbsp_curve one{};
    one.poles = sp_poles;
    one.knots = sp_knots;
    one.weights = cv2->rational ? sp_wts : nullptr;
    const TRVboolean no = 0;
    if (!BSextrcvspn(rc, &j, cv2, &one, &no, &no)) return false;
    int side = 0;
    *num = 0;
    if (!BSperpa(rc, &one, node_pt, node_pt, num, foot, &side)) return false;
    return true;
  };
  TRVshort num = 0;
  double foot = 0.0;
  if (!perp(span, &num, &foot)) return;
  // A curve of one span has no neighbour to try, so without a perpendicular foot the nearer end is
  // measured.
  if (np == k && num == 0) {
    double a[3], b[3];
    cart_pole(cv2, 0, a);
    cart_pole(cv2, np - 1, b);
    const double da = BSdistptpts(rc, node_pt, a), db = BSdistptpts(rc, node_pt, b);
    if (db < da) count(db, t[np], b);
    else count(da, t[k - 1], a);
    return;
  }
  bool aside = false;
  double d1 = 0.0, f1 = 0.0, p1[3];
  if (num == 1) {
    double e[1][3];
    BScveval(cv2, foot, 0, e, rc);
    if (*rc) return;
    const double d = BSdistptpts(rc, node_pt, e[0]);
    const double L = t[span + 1] - t[span];
    // A foot is accepted if it is close, or if the node lies more than a tenth of the span from
    // both ends. On a span from 0 to 1, a node at 0.05 with a distant foot is kept aside instead,
    // since the neighbouring span may hold the proper one.
    if (d < toobigdist || (nodval - t[span] > L / 10 && t[span + 1] - nodval > L / 10)) {
      count(d, foot, e[0]);
      return;
    }
    aside = true;
    d1 = d;
    f1 = foot;
    for (int c = 0; c < 3; ++c) p1[c] = e[0][c];
  }
  int other = -1;
  // Looks for a neighbour on the side of the nearer span end, stepping over spans of zero length
  // that multiple knots leave.
  if (nodval - t[span] < t[span + 1] - nodval) {
    for (int j = span - 1; j >= k - 1; --j)
      if (std::fabs(t[j] - t[j + 1]) > knot_tol) {
        other = j;
        break;
      }
  } else {
    for (int j = span + 1; j < np; ++j)
      if (std::fabs(t[j] - t[j + 1]) > knot_tol) {
        other = j;
        break;
      }
  }
  if (other < 0) return;
  if (!perp(other, &num, &foot)) return;
  if (num == 1) {
    double e[1][3];
    BScveval(cv2, foot, 0, e, rc);
    if (*rc) return;
    count(BSdistptpts(rc, node_pt, e[0]), foot, e[0]);
    return;
  }
  // The neighbour gave no single foot, so the one kept aside is used after all.
  if (aside) {
    count(d1, f1, p1);
    return;
  }
  double u = 0.0, base[3], dist = 0.0;
  TRVboolean on = 0;
  BSmdstptscv(1, node_pt, cv2, &u, base, &dist, &on, rc);
  if (*rc) return;
  // This search returns a plain distance; it is squared to match the other values in the sum and
  // maximum.
  count(dist * dist, u, base);
}

// First span index from `span` upwards holding nodval, or span unchanged.
int find_span(const double *t, int span, int limit, double nodval, double knot_tol) {
  // A value on a knot belongs to the span that ends there: with knots 0, 0, 0, 0, 1, 2 the value 1
  // gives span 3. Spans below the starting one are not searched.
  for (int i = span; i <= limit; ++i)
    if (t[i] < nodval && nodval <= t[i + 1] && std::fabs(t[i] - t[i + 1]) > knot_tol) return i;
  return span;
}

}  // namespace

extern "C" void BSnrm_2_cvs(TRVbsp_curve *cv1, TRVbsp_curve *cv2, double *maxerr,
                            double *avgerr, double *par1, double *pt1, double *par2, double *pt2,
                            BSrc *rc) {
  RcScope status(rc, "BSnrm_2_cvs");
  *maxerr = *avgerr = *par1 = *par2 = 0.0;
  // Changes the caller's curves: a weights pointer left on a non-rational curve is dropped,
  // because weights are passed on below without the rational flag.
  if (!cv1->rational) cv1->weights = nullptr;
  if (!cv2->rational) cv2->weights = nullptr;
  // Spans are extracted into records of 16 poles.
  if (cv1->order > 16 || cv2->order > 16 || cv1->order < 2 || cv1->order != cv2->order) {
    status.fail(BSINARG);
    return;
  }
  // Gives the returned points a value for the case that no distance above zero is found.
  cart_pole(cv1, 0, pt1);
  cart_pole(cv2, 0, pt2);
  const double chrdht = BSparameters[BSTOLCHRDHT];
  // Squared like the distances it is compared with: a chord height tolerance of 0.001 gives 0.005
  // squared, or 2.5e-5.
  const double toobigdist = (5 * chrdht) * (5 * chrdht);
  const int k = cv1->order, n = cv1->num_poles;
  ScratchArray<double, 300> rpoles(3 * static_cast<std::int64_t>(n));
  ScratchArray<double, 100> rwts(cv1->rational ? n : 0);
  ScratchArray<double, 116> rknots(cv1->num_knots);
  if (!rpoles.ok() || !rwts.ok() || !rknots.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  TRVbsp_curve ref{};
  ref.poles = rpoles.data();
  ref.knots = rknots.data();
  ref.weights = cv2->rational ? rwts.data() : nullptr;
  // With n poles on the knots of cv1, pole i of ref and pole i of cv1 belong to the same basis
  // function, which makes the comparison by index below meaningful.
  BSadd_kts(cv2, n, cv1->knots, &ref, status.ptr());
  if (status.failed()) return;
  double knot_tol = 0.0;
  BScvkttol2(cv2->order, cv2->knots, cv2->num_poles, cv2->poles, cv2->weights, &knot_tol,
             status.ptr());
  if (status.failed()) return;
  // Limits the work on long curves: 100 poles give blocks of 8 and 13 passes of the loop below,
  // while up to 23 poles are taken one by one.
  const int j_delta = n < 15 ? 1 : n / 12;
  ScratchArray<double, 100> mvals(n);
  ScratchArray<int, 100> mind(n);
  if (!mvals.ok() || !mind.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int nmult = 0;
  const TRVshort order = cv1->order;
  const TRVlong np = n;
  BSfindmkts(status.ptr(), &order, &np, cv1->knots, &knot_tol, &nmult, mvals.data(), mind.data());
  if (status.failed()) return;
  Acc acc;
  acc.avgerr = avgerr;
  acc.maxerr = maxerr;
  const double *t1 = cv1->knots;
  int span = cv2->order - 1, pindex = -1;
  auto node = [&](int index) -> bool {
    double nodval = 0.0;
    // The node of a pole is the mean of the k - 1 knots after its index: order 4 with knots 0, 0,
    // 0, 0, 1, 2 gives (0 + 0 + 1) / 3 for pole 1.
    for (int m = 1; m <= k - 1; ++m) nodval += t1[index + m];
    nodval /= (k - 1);
    double e[1][3];
    BScveval(&ref, nodval, 0, e, status.ptr());
    if (status.failed()) return false;
    span = find_span(t1, span, n, nodval, knot_tol);
    // The node point lies on cv2 and its foot on cv1, so the outputs are passed in swapped order.
    distBSnrm_2_cvs(span, cv1, e[0], nodval, toobigdist, knot_tol, acc, par2, par1, pt2, pt1,
                    status.ptr());
    return status.ok();
  };
  for (int j = 1; j < n - 1; j += j_delta) {
    const int end = std::min(j + j_delta, n);
    double max_err = -1.0;
    int index = j;
    for (int i = j; i < end; ++i) {
      double a[3], b[3];
      cart_pole(cv1, i, a);
      cart_pole(&ref, i, b);
      double diff = 0.0;
      for (int c = 0; c < 3; ++c) diff = std::max(diff, std::fabs(a[c] - b[c]));
      if (cv1->rational && cv2->rational) diff = std::max(diff, std::fabs(cv1->weights[i] - ref.weights[i]));
      if (diff > max_err) {
        max_err = diff;
        index = i;
      }
    }
    // Blocks whose poles agree are not measured and so do not enter the average.
    if (max_err <= 1e-11) continue;
    if (!node(index)) return;
    if (index >= 2 && index - 1 != pindex && k >= 3) {
      // At a multiple knot the node before it is measured too, unless it was the last one done.
      // The entries of mind count from 1, and the loop stops at the first one beyond index, so
      // they must ascend.
      for (int q = 0; q < nmult && mind[q] - 1 <= index; ++q)
        if (mind[q] - 1 == index) {
          --index;
          if (!node(index)) return;
          break;
        }
    }
    pindex = index;
  }
  // Cusps of the reference, measured against the approximation.
  ScratchArray<double, 100> cusps(n - k + 1 > 0 ? n - k + 1 : 1);
  if (!cusps.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int ncusp = 0;
  BSfndcvcsp(cv1, &ncusp, cusps.data(), status.ptr());
  if (status.failed()) return;
  // The cusps are located on the knots of cv2, so the search starts again at its first span.
  span = cv2->order - 1;
  for (int q = 0; q < ncusp; ++q) {
    const double nodval = cusps[q];
    double e[1][3];
    BScveval(cv1, nodval, 0, e, status.ptr());
    if (status.failed()) return;
    span = find_span(cv2->knots, span, cv2->num_poles - 1, nodval, knot_tol);
    distBSnrm_2_cvs(span, cv2, e[0], nodval, toobigdist, knot_tol, acc, par1, par2, pt1, pt2,
                    status.ptr());
    if (status.failed()) return;
  }
  // Squared distances 9 and 16 give 12.5 here and about 3.54 after the root, with a maximum of 4.
  // Without any measurement both results stay 0.
  if (acc.sum > 0) *avgerr /= acc.sum;
  *maxerr = std::sqrt(*maxerr);
  *avgerr = std::sqrt(*avgerr);
}
