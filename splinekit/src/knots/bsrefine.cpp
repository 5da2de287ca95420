// Knot refinement: a curve expressed on a finer knot vector in one step,
// every interior knot raised to multiplicity order - 1, the refined knot
// vector and node values around one parameter, and subdivided parameter
// arrays.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bs_eval.h"
#include "bs_knotops.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" {

// The Oslo algorithm: each new pole is a combination of the old poles whose
// coefficients are the discrete B-splines of the old knot vector on the new
// one, computed in a fixed row without inserting the knots one by one. Only
// the knots of the new pole's window that are new (not shared with the old
// vector) take a step of the recurrence; at the two ends of the old knot
// vector the recurrence is closed by its first and last knots. Every step
// combines its two terms with weights in [0, 1], so high orders and open
// (unclamped) knot vectors keep full accuracy.
void BSadd_kts(const TRVbsp_curve *curve, TRVlong num_poles, const double *knots,
               TRVbsp_curve *ocurve, BSrc *rc) {
  RcScope status(rc, "BSadd_kts");
  if (!curve || !knots || !ocurve || !ocurve->poles || !ocurve->knots) {
    status.fail(BSNULL);
    return;
  }
  const int k = curve->order, p = k - 1, n = curve->num_poles, N = num_poles;
  if (k < 1 || k > 16) {
    status.fail(BSOUTOFDESN);
    return;
  }
  const bool rat = curve->rational && curve->weights;
  if (rat && !ocurve->weights) {
    status.fail(BSNULL);
    return;
  }
  const double *t = curve->knots, *tau = knots;
  const double eps = BSparameters[BSTOLCLOSETOZERO];
  int mu = 0;
  for (int j = 0; j < N; ++j) {
    // The old span of the new pole's first knot; mu only moves forward.
    for (int i = mu; i <= n - 1; ++i)
      if (t[i] <= tau[j] && tau[j] < t[i + 1]) {
        mu = i;
        break;
      }
    // Knots the window shares with the old vector at its start: the last old
    // pole the new one depends on is v.
    int v = mu;
    for (int i = j + 1; i < k + j && v > 0 && std::fabs(tau[i] - t[v]) < eps; ++i) --v;
    // The window's new knots.
    double x_new[16];
    int c = 0;
    for (int r = 1, m = v + 1; r <= p; ++r) {
      if (m <= n + p && std::fabs(tau[j + r] - t[m]) < eps) ++m;
      else x_new[c++] = tau[j + r];
    }
    double *pole = ocurve->poles + 3 * static_cast<std::ptrdiff_t>(j);
    if (c == 0) {
      for (int d = 0; d < 3; ++d) pole[d] = curve->poles[3 * v + d];
      if (rat) ocurve->weights[j] = curve->weights[v];
      continue;
    }
    // The row alpha over the old poles base .. v + 1 (indices from 0 at the
    // start of the old vector when the window reaches it).
    const int base = std::max(v - p - 1, 0);
    double alpha[18] = {};
    auto a = [&](int i) -> double & { return alpha[i - base]; };
    a(v) = 1.0;
    for (int r = 1; r <= c; ++r) {
      const double x = x_new[r - 1];
      double beta1 = 0.0;
      if (r - 1 >= v) beta1 = (x - t[0]) * a(1) / (t[k + r - c] - t[0]);
      const int lo = std::max(v - r + 1, 1), hi = std::min(c + n - 1 - r, v), d = p + r - c;
      for (int i = lo; i <= hi; ++i) {
        const double d1 = x - t[i], d2 = t[d + i] - x;
        const double beta = a(i) / (d1 + d2);
        a(i - 1) = d2 * beta + beta1;
        beta1 = d1 * beta;
      }
      a(hi) = beta1;
      if (hi < v) a(hi) = (t[n + p] - x) * a(hi + 1) / (t[n + p] - t[hi + 1]) + beta1;
    }
    double acc[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = std::max(v - c, 0); i <= std::min(n - 1, v); ++i) {
      for (int d = 0; d < 3; ++d) acc[d] += a(i) * curve->poles[3 * i + d];
      if (rat) acc[3] += a(i) * curve->weights[i];
    }
    for (int d = 0; d < 3; ++d) pole[d] = acc[d];
    if (rat) ocurve->weights[j] = acc[3];
  }
  if (ocurve->knots != knots) std::memmove(ocurve->knots, knots, (N + k) * sizeof(double));
  ocurve->order = curve->order;
  ocurve->num_poles = N;
  ocurve->num_knots = N + k;
  ocurve->planar = curve->planar;
  ocurve->phy_closed = curve->phy_closed;
  ocurve->periodic = curve->periodic;
  ocurve->rational = curve->rational;
  ocurve->non_uniform = curve->non_uniform;
  ocurve->num_boundaries = 0;
  ocurve->bdrys = nullptr;
}

void BScvincktm(const TRVbsp_curve *curve, TRVbsp_curve *icurve, BSrc *rc) {
  RcScope status(rc, "BScvincktm");
  if (!curve || !icurve) {
    status.fail(BSNULL);
    return;
  }
  const int k = curve->order, n = curve->num_poles;
  double t = 0;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles,
             curve->rational ? curve->weights : nullptr, &t, status.ptr());
  if (status.failed()) return;
  const double *kn = curve->knots;
  int d = 0;
  for (int i = k; i <= n - 1; ++i)
    if (kn[i + 1] - kn[i] > t) ++d;
  ScratchArray<double, 120> work(static_cast<std::int64_t>(k - 1) * (d + 1) + curve->num_knots + 2 * k);
  if (!work.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  double *out = work.data();
  int m = 0;
  for (int i = 0; i < k; ++i) out[m++] = kn[i];
  for (int i = k; i < n; ++i) {
    const double first = kn[i];
    out[m++] = first;
    int run = 1;
    // A run never reaches past index n - 1 (the range end is not part of it).
    while (i + 1 <= n - 1 && kn[i + 1] - kn[i] < t) {
      out[m++] = first;
      ++i;
      ++run;
    }
    for (; run < k - 1; ++run) out[m++] = first;
  }
  const int new_n = m;
  for (int i = n; i < curve->num_knots; ++i) out[m++] = kn[i];
  if (new_n > n) BSadd_kts(curve, new_n, out, icurve, status.ptr());
  else BScv_copy(status.ptr(), curve, icurve);
}

void BSinsparkts(TRVshort order, int num_knots, const double *knots, double par, TRVshort endc,
                 int *numvals, double *vals, int *num_newkts, double *newkts, int *index,
                 BSrc *rc) {
  RcScope status(rc, "BSinsparkts");
  if (!knots || !numvals || !vals || !num_newkts || !newkts || !index) {
    status.fail(BSNULL);
    return;
  }
  const double t = BSparameters[BSTOLKNOT];
  const int k = order, n = num_knots - order, h = (order - 1) / 2;
  // What the caller's arrays hold (refined knots; the node values are fewer).
  // Finite, non-decreasing knots never need more; knots that are not finite,
  // or whose differences or midpoints overflow, or that go back and forth,
  // would make the evening out below divide intervals without end, so such a
  // knot vector is refused as one without measurable spans.
  const std::int64_t room =
      std::min<std::int64_t>(splinekit::insparkts_room(num_knots, order), INT_MAX);
  auto finite = [](const std::vector<double> &x) {
    return std::all_of(x.begin(), x.end(), [](double y) { return std::isfinite(y); });
  };
  for (int i = k - 1; i <= n; ++i)
    if (std::fabs(par - knots[i]) <= t) {
      par = knots[i];
      break;
    }
  const TRVlong np = n;
  int s = 0;
  if (!BSfindspn(status.ptr(), &order, &np, knots, &par, &s)) return;
  std::vector<double> w(knots, knots + s + 1);
  const bool at_end = std::fabs(par - knots[k - 1]) < t || std::fabs(knots[n] - par) < t;
  const bool at_knot = std::fabs(par - knots[s]) < t || std::fabs(knots[s + 1] - par) < t;
  int v = n;
  auto rest = [&](int from) { w.insert(w.end(), knots + from, knots + num_knots); };
  if (k % 2 == 0) {
    if (at_end) rest(s + 1);
    else if (at_knot) {
      w.push_back(par);
      rest(s + 2);
    } else {
      w.push_back(par);
      rest(s + 1);
      v = n + 1;
    }
  } else {
    if (at_end || (at_knot && knots[s + 2] - knots[s + 1] < t)) rest(s + 1);
    else if (at_knot) {
      w.push_back((knots[s] + par) / 2);
      w.push_back((knots[s + 2] + par) / 2);
      rest(s + 2);
      v = n + 1;
    } else {
      w.push_back((knots[s] + par) / 2);
      w.push_back((knots[s + 1] + par) / 2);
      rest(s + 1);
      v = n + 2;
    }
  }
  if (!finite(w)) {
    status.fail(BSINVKNOTS);
    return;
  }
  if (k != 2) {
    std::vector<double> h2(w.begin(), w.begin() + k);
    for (int i = k; i <= v; ++i) {
      if (w[i] - w[i - 1] >= t) h2.push_back((w[i] + w[i - 1]) / 2);
      h2.push_back(w[i]);
    }
    v = static_cast<int>(h2.size()) - 1;
    h2.resize(v + k, h2[v]);
    w.swap(h2);
    int z = 0;
    for (int i = k; i <= v - 1; ++i)
      if (std::fabs(w[i] - w[i + 1]) < t) ++z;
    const double delta = (w[v] - knots[k - 1]) / ((v - k + 1) - z);
    if (!finite(w) || !(delta > 0.0 && std::isfinite(delta))) {
      status.fail(BSINVKNOTS);
      return;
    }
    for (int i = k - 1; i < v; ++i) {
      const double len = w[i + 1] - w[i];
      if (!std::isfinite(len)) {
        status.fail(BSINVKNOTS);
        return;
      }
      if (len > t + delta) {
        // The interval takes m - 1 knots, as many as the room has left.
        const std::int64_t spare = room - (v + k);
        std::int64_t m = 2;
        while (m - 1 <= spare && len / m > delta) ++m;
        if (m - 1 > spare) {
          status.fail(BSINVKNOTS);
          return;
        }
        std::vector<double> ins;
        for (int q = 1; q < m; ++q) ins.push_back(w[i] + len * q / m);
        w.insert(w.begin() + i + 1, ins.begin(), ins.end());
        v += static_cast<int>(m - 1);
        i += static_cast<int>(m - 1);
      }
    }
  }
  std::copy(w.begin(), w.begin() + v + k, newkts);
  *num_newkts = k + v;
  vals[0] = knots[k - 1];
  for (int i = 1; i <= v - 2; ++i) {
    double sum = 0;
    for (int q = i + 1; q <= i + k - 1; ++q) sum += newkts[q];
    vals[i] = sum / (k - 1);
  }
  vals[v - 1] = knots[n];
  if (endc && h > 0) {
    int m = 1;
    for (int i = h + 1; i <= v - 2 - h; ++i) vals[m++] = vals[i];
    vals[m++] = knots[n];
    v = m;
  }
  int idx;
  if (std::fabs(vals[0] - par) < t) idx = 0;
  else if (std::fabs(vals[v - 1] - par) < t) idx = v - 1;
  else {
    idx = 1;
    for (int i = 2; i <= v - 2; ++i)
      if (std::fabs(vals[i] - par) < std::fabs(vals[idx] - par)) idx = i;
  }
  vals[idx] = par;
  *index = idx;
  *numvals = v;
}

void BSinspararr(int num, const double *pars, const int *ins, int *new_num, double *new_pars,
                 BSrc *rc) {
  RcScope status(rc, "BSinspararr");
  if (!pars || !new_num || !new_pars || (num > 1 && !ins)) {
    status.fail(BSNULL);
    return;
  }
  int m = 0;
  for (int i = 0; i + 1 < num; ++i)
    for (int j = 0; j <= ins[i]; ++j)
      new_pars[m++] = pars[i] + (pars[i + 1] - pars[i]) * j / (ins[i] + 1);
  if (num >= 1) new_pars[m++] = pars[num - 1];
  *new_num = m;
}

}  // extern "C"
