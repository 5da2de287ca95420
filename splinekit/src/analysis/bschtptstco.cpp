// Chord-height tessellation of a curve: thinned node values, counts from the
// circular-arc model spread evenly, coincident points removed and, for curves
// of order 3 or more, every chord verified at its middle and bisected where it
// still fails.
#include <algorithm>
#include <vector>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/tessellate.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// BSchtptstco builds a parameter list, evaluates it and hands both arrays to the caller, who then
// owns them. checkBSchtptstco tests the finished list and, through the recursive insBSchtptstco,
// gathers extra parameters in a Checker without touching the list; longer arrays replace the old
// ones once the whole pass is done. Coincident points have to be removed first, since the check
// takes neighbouring entries as chord ends. An error releases the arrays, except for the code
// below, which reports a chord left out of tolerance and leaves them valid.
constexpr BSrc kChordHeightNotMet = BSCHTNOTMET;

struct Checker {
  TRVbsp_curve *cv;
  double cht2;
  double knot_tol;
  std::vector<double> inserted;
  bool missed = false;
};

// Bisects [s, e] around m (Q its curve point) until the half chords pass.
void insBSchtptstco(Checker &ck, const double *ps, const double *pe, double s, double m,
                    const double *q, double e, BSrc *rc) {
  double mid[3], qh[3];
  const double m1 = (s + m) / 2.0;
  splinekit::curve_point(ck.cv, m1, qh, rc);
  if (*rc != 0) return;
  for (int c = 0; c < 3; ++c) mid[c] = (ps[c] + q[c]) / 2.0;
  // The distance runs from the chord's middle to the curve at the middle parameter, so it is no
  // smaller than that curve point's distance to the chord. An uneven parametrisation can therefore
  // cause extra insertions.
  if (splinekit::dist3_sq(mid, qh) > ck.cht2) {
    // m1 - s is a quarter of [s, e]: 0.25 for [0, 1]. Below the knot tolerance the half is flagged
    // instead of split, which also ends the recursion.
    if (m1 - s < ck.knot_tol) {
      ck.missed = true;
    } else {
      insBSchtptstco(ck, ps, q, s, m1, qh, m, rc);
      if (*rc != 0) return;
    }
  }
  // m goes in even when both halves pass, because the caller already found [s, e] failing. Pushing
  // it between the two recursions keeps the values of one chord ascending.
  ck.inserted.push_back(m);
  const double m2 = (m + e) / 2.0;
  splinekit::curve_point(ck.cv, m2, qh, rc);
  if (*rc != 0) return;
  for (int c = 0; c < 3; ++c) mid[c] = (q[c] + pe[c]) / 2.0;
  if (splinekit::dist3_sq(mid, qh) > ck.cht2) {
    if (e - m2 < ck.knot_tol) {
      ck.missed = true;
    } else {
      insBSchtptstco(ck, q, pe, m, m2, qh, e, rc);
    }
  }
}

// Verifies every chord; applies the inserted values. rc 55 when the knot
// tolerance stopped a bisection (the result is still complete).
void checkBSchtptstco(TRVbsp_curve *cv, int *num, double **pts, double **pars, BSrc *rc) {
  Checker ck{cv, BSparameters[BSTOLCHRDHT] * BSparameters[BSTOLCHRDHT], 0.0, {}, false};
  BScvkttol2(cv->order, cv->knots, cv->num_poles, cv->poles, cv->weights, &ck.knot_tol, rc);
  if (*rc != 0) return;
  const double *P = *pts, *T = *pars;
  for (int i = 0; i + 1 < *num; ++i) {
    const double s = T[i], e = T[i + 1], m = (s + e) / 2.0;
    double q[3], mid[3];
    splinekit::curve_point(cv, m, q, rc);
    if (*rc != 0) return;
    for (int c = 0; c < 3; ++c) mid[c] = (P[3 * i + c] + P[3 * i + 3 + c]) / 2.0;
    if (splinekit::dist3_sq(mid, q) > ck.cht2) {
      insBSchtptstco(ck, P + 3 * i, P + 3 * i + 3, s, m, q, e, rc);
      if (*rc != 0) return;
    }
  }
  if (!ck.inserted.empty()) {
    const long total = *num + static_cast<long>(ck.inserted.size());
    double *np = splinekit::alloc_doubles(total);
    double *npts = splinekit::alloc_doubles(3 * total);
    if (!np || !npts) {
      if (np) BSdbgfree(np);
      if (npts) BSdbgfree(npts);
      *rc = BSNOMEMORY;
      return;
    }
    std::copy(T, T + *num, np);
    std::copy(ck.inserted.begin(), ck.inserted.end(), np + *num);
    std::sort(np, np + total);
    BScvarrev0(rc, cv, np, static_cast<int>(total), npts);
    // The old arrays are still in *pts and *pars here, so just the new ones are freed; BSchtptstco
    // releases the old ones.
    if (*rc != 0) {
      BSdbgfree(np);
      BSdbgfree(npts);
      return;
    }
    // T points into the old array, so it is freed after its values have been copied.
    BSdbgfree(*pars);
    BSdbgfree(*pts);
    *pars = np;
    *pts = npts;
    *num = static_cast<int>(total);
  }
  if (ck.missed) *rc = kChordHeightNotMet;
}

}  // namespace

void BSchtptstco(TRVbsp_curve *curve, int toinsert, TRVshort chk_cht, TRVshort chk_rng,
                 const double *range, TRVshort edgepars, double ratio, int *num, double **pts,
                 double **pars, BSrc *rc) {
  RcScope status(rc, "BSchtptstco");
  *num = 0;
  // Cleared on entry and on failure, so that the caller can always tell
  // whether arrays are handed out.
  *pts = nullptr;
  *pars = nullptr;
  // Code 0 serves errors already recorded through status.ptr(): the arrays go, the recorded code
  // stays.
  auto fail = [&](BSrc code) {
    if (*pts) BSdbgfree(*pts);
    if (*pars) BSdbgfree(*pars);
    *pts = nullptr;
    *pars = nullptr;
    *num = 0;
    if (code) status.fail(code);
  };
  if (!curve->rational) curve->weights = nullptr;
  const long cap = (curve->num_poles - 1) * static_cast<long>(toinsert + 1) + 1 + 4;
  ScratchArray<double, 200> nodes(cap);
  if (!nodes.ok() || toinsert < 0) {
    status.fail(toinsert < 0 ? BSINARG : BSNOSTKMEMORY);
    return;
  }
  int nv = 0;
  BScvndpchrg(curve, toinsert, chk_cht, chk_rng, range, edgepars, ratio, &nv, nodes.data(),
              nullptr, status.ptr());
  if (status.failed()) return;
  ScratchArray<int, 200> ins(nv);
  if (!ins.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < nv; ++i) ins[i] = 0;
  int max_par = 0;
  BSspnnumins(curve, nv, nodes.data(), ins.data(), &max_par, status.ptr());
  if (status.failed()) return;
  long total = nv;
  // ins[i] belongs to the interval from node i to node i + 1, so the last entry is not counted.
  for (int i = 0; i + 1 < nv; ++i) total += ins[i];
  if (total > 100000000) {
    status.fail(BSNOMEMORY);
    return;
  }
  *pars = splinekit::alloc_doubles(total);
  *pts = splinekit::alloc_doubles(3 * total);
  if (!*pars || !*pts) {
    fail(BSNOMEMORY);
    return;
  }
  double *T = *pars;
  long w = 0;
  T[w++] = nodes[0];
  for (int i = 0; i + 1 < nv; ++i) {
    const double a = nodes[i], b = nodes[i + 1];
    // With a = 0, b = 1 and ins[i] = 3 this writes 0.25, 0.5 and 0.75; b itself is then copied,
    // free of rounding.
    for (int j = 1; j <= ins[i]; ++j) T[w++] = a + (b - a) * j / (ins[i] + 1);
    T[w++] = b;
  }
  BScvarrev0(status.ptr(), curve, T, static_cast<int>(total), *pts);
  if (status.failed()) {
    fail(0);
    return;
  }
  ScratchArray<int, 100> dup(total);
  if (!dup.ok()) {
    fail(BSNOSTKMEMORY);
    return;
  }
  int numdup = 0;
  BSdblptind(static_cast<int>(total), *pts, nullptr, &numdup, dup.data(), status.ptr());
  if (status.failed()) {
    fail(0);
    return;
  }
  *num = splinekit::compact_points(static_cast<int>(total), *pts, T, numdup, dup.data());
  // An order 2 curve is straight between neighbouring knots, so it skips the check.
  if (curve->order >= 3) {
    checkBSchtptstco(curve, num, pts, pars, status.ptr());
    if (status.failed() && status.code() != kChordHeightNotMet) fail(0);
  }
}
