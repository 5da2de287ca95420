// Knot spans of parameters, the knot tolerance of a curve and node values.
#include <cmath>

#include "bs_eval.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" {

TRVboolean BSfindspn(BSrc *rc, const TRVshort *order, const TRVlong *num_poles,
                     const double *knots, const double *t, int *span_index) {
  RcScope status(rc, "BSfindspn");
  *span_index = -10000;
  const int k = *order;
  const int n = *num_poles;
  if (k < 1 || n < k || std::isnan(*t)) return status.fail(BSINARG);
  const int p = k - 1;

  // Clamp a copy into the range; the caller's parameter stays as it is.
  double tt = *t;
  if (tt < knots[p]) tt = knots[p];
  if (tt > knots[n]) tt = knots[n];
  if (knots[p] > tt || tt > knots[n]) return status.fail(BSINVKNOTS);

  if (tt == knots[p]) {
    // The range start: the first span that is not empty (span p unless the
    // start knot has a multiplicity above the order).
    int s = p;
    while (s < n - 1 && !(knots[s] < knots[s + 1])) ++s;
    *span_index = s;
    return TRUE;
  }

  // Bisection for knots[s] < tt <= knots[s+1]. The bounds keep every index
  // inside the knot vector; unsorted knots end the search without a span.
  int lo = k, hi = n;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (knots[mid] < tt) {
      if (knots[mid + 1] >= tt) {
        *span_index = mid;
        return TRUE;
      }
      lo = mid + 1;
    } else {
      if (knots[mid - 1] < tt) {
        *span_index = mid - 1;
        return TRUE;
      }
      hi = mid - 1;
    }
  }
  return status.fail(BSINVKNOTS);
}

void BSfndspnarr(TRVshort ord, TRVlong nump, int npar, const double *pars,
                 const double *knots, int *span, BSrc *rc) {
  RcScope status(rc, "BSfndspnarr");
  if (npar <= 0) return;
  if (ord < 1 || nump < ord) {
    status.fail(BSINARG);
    return;
  }
  const int last = nump - 1;
  int i = ord - 1;

  // First parameter: right-continuous.
  if (knots[nump] <= pars[0]) {
    i = last;
  } else {
    while (i < last && knots[i + 1] <= pars[0]) ++i;
  }
  span[0] = i;

  // Later parameters: left-continuous; the running index never moves back
  // and never leaves the last span, so every entry is a valid pole index.
  for (int m = 1; m < npar; ++m) {
    while (i < last && knots[i + 1] < pars[m]) ++i;
    span[m] = i;
  }
}

void BScvkttol2(TRVshort order, const double *knots, TRVlong num_poles,
                const double *poles, const double *weights, double *knot_tol,
                BSrc *rc) {
  RcScope status(rc, "BScvkttol2");
  *knot_tol = BSparameters[BSTOLBASIS];
  if (order < 1 || num_poles < order) {
    status.fail(BSINARG);
    return;
  }
  double length = 0.0;
  BScumdist(status.ptr(), &num_poles, poles, weights, &length);
  if (status.failed()) return;
  *knot_tol = splinekit::knot_tol_of_length(order, knots, num_poles, length);
}

}  // extern "C"

double splinekit::knot_tol_of_length(int order, const double *knots, long num_poles, double length,
                                     const double *least_step) {
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const int k = order, p = k - 1, n = static_cast<int>(num_poles);
  if (length < 1.0) length = 1.0;
  double t = BSparameters[BSTOLBASIS] / length * (knots[n] - knots[p]);
  for (int i = k; i <= n; ++i) {
    if (least_step && !(least_step[i] < t)) break;
    const double d = std::fabs(knots[i] - knots[i - 1]);
    if (d < t && d > zero_tol) t = d / 10.0;
  }
  return t;
}

extern "C" {

void BSnodevals(TRVshort order, TRVlong num_knots, const double *knots, int num_insert,
                int *num_vals, double *node_vals, BSrc *rc) {
  RcScope status(rc, "BSnodevals");
  const int k = order, p = k - 1;
  const int n = num_knots - k;
  if (k < 2 || n < k || num_insert < 0) {
    status.fail(BSINARG);
    return;
  }
  const double knot_tol = BSparameters[BSTOLKNOT];
  const double mult_tol = k * knot_tol;

  ScratchArray<double, 100> node(n);
  if (!node.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }

  // Interior knots of multiplicity exactly k - 1, each with the index of its
  // first copy.
  int num_mult = 0;
  ScratchArray<double, 100> tmul(num_knots);
  ScratchArray<int, 100> index(num_knots);
  if (k != n) {
    if (!tmul.ok() || !index.ok()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    TRVshort ord = order;
    BSfindmkts(status.ptr(), &ord, &n, knots, &mult_tol, &num_mult, tmul.data(),
               index.data());
    if (status.failed()) return;
  }

  int next = 0;
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= p; ++j) sum += knots[i + j];
    node[i] = sum / p;
    // Snap the node at a corner knot onto the knot's first copy.
    while (next < num_mult && i + 1 == index[next]) {
      if (std::fabs(node[i] - knots[i + 1]) < knot_tol) {
        node[i] = knots[i + 1];
        ++next;
      } else {
        break;
      }
    }
  }
  if (std::fabs(node[0] - knots[p]) < knot_tol) node[0] = knots[p];
  if (std::fabs(node[n - 1] - knots[n]) < knot_tol) node[n - 1] = knots[n];

  int out = 0;
  node_vals[out++] = node[0];
  for (int i = 1; i < n; ++i) {
    const double step = (node[i] - node[i - 1]) / (num_insert + 1);
    for (int j = 1; j <= num_insert; ++j) node_vals[out++] = node[i - 1] + j * step;
    node_vals[out++] = node[i];
  }
  *num_vals = out;
}

void BSnodvalrg(TRVshort order, TRVshort periodic, TRVlong num_knots, const double *knots,
                int numinsert, double knot_tol, TRVshort chk_rng, const double *range,
                int *numpars, double *pars, BSrc *rc) {
  RcScope status(rc, "BSnodvalrg");
  if (chk_rng && range == nullptr) {
    *numpars = 0;
    status.fail(BSNULL);
    return;
  }
  int count = 0;
  BSnodevals(order, num_knots, knots, numinsert, &count, pars, status.ptr());
  if (status.failed()) return;
  *numpars = count;
  // Never more values than the node values themselves (the callers' buffers
  // hold n + (n - 1) numinsert): the first node value lies at or before the
  // start of the range and the last at or after its end, so the ends added
  // below replace values that are dropped, as long as an end is added only
  // where it is missing and a requested range is kept within the curve's.
  const int k = order, p = k - 1, n = static_cast<int>(num_knots) - k;
  const double start = knots[p], end = knots[n];

  if (periodic) {
    int kept = 0;
    for (int i = 0; i < count; ++i)
      if (!(pars[i] < start) && !(pars[i] > end)) pars[kept++] = pars[i];
    if (k % 2 == 1) {
      if (kept == 0 || pars[0] != start) {
        BSblkmv(kept * static_cast<int>(sizeof(double)), pars, pars + 1);
        pars[0] = start;
        ++kept;
      }
      if (pars[kept - 1] != end) pars[kept++] = end;
    }
    count = kept;
  }

  if (chk_rng) {
    // A range reaching outside the parameter range asks for values the curve
    // does not have: it is kept to the range.
    const double r0 = range[0] < start ? start : range[0];
    const double r1 = range[1] > end ? end : range[1];
    const double tol = knot_tol > 0.0 ? knot_tol : 0.0;
    const double lo = r0 + tol, hi = r1 - tol;
    int kept = 0;
    for (int i = 0; i < count; ++i)
      if (pars[i] > lo && pars[i] < hi) pars[kept++] = pars[i];
    BSblkmv(kept * static_cast<int>(sizeof(double)), pars, pars + 1);
    pars[0] = r0;
    pars[kept + 1] = r1;
    count = kept + 2;
  }
  *numpars = count;
}

}  // extern "C"
