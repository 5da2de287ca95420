// Makes curves of one order compatible: their knot vectors are merged (knots
// closer than the merge tolerance become one knot at their mean) by knot
// insertion into copies of the curves.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bs_eval.h"
#include "bs_fitting.h"
#include "bs_knotops.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;
using splinekit::ScratchArray;

// Gives all curves one common knot vector without touching the input. Each curve is copied into
// buffers with room to grow, then a single index walks all knot vectors together: the smallest
// knots are grouped, moved to their mean and inserted wherever they are lacking. On success the
// caller owns newpoles, newweights and newknots; on failure they are freed and set to null.
extern "C" void BSrefktspol(int num, double **poles, TRVshort rat, double **weights,
                            double **knots, TRVshort ord, const int *npoles, double **newpoles,
                            double **newweights, double **newknots, int *nnpoles, BSrc *rc) {
  RcScope status(rc, "BSrefktspol");
  *nnpoles = 0;
  *newknots = nullptr;
  // Cleared before the first check, so that the caller finds null pointers after an early failure.
  for (int c = 0; c < num; ++c) {
    newpoles[c] = nullptr;
    if (rat) newweights[c] = nullptr;
  }
  if (num < 1 || ord < 1) {
    status.fail(BSINARG);
    return;
  }
  // Room for every knot of every curve inserted into each one.
  std::int64_t cap = ord;
  for (int c = 0; c < num; ++c) cap += static_cast<std::int64_t>(npoles[c]) * ord;
  ScratchArray<TRVbsp_curve, 50> cv(num);
  ScratchArray<double *, 50> kbuf(num);
  if (!cv.ok() || !kbuf.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int c = 0; c < num; ++c) kbuf[c] = nullptr;
  // Frees the working knots in every case, and with all set the poles and weights too. Entries not
  // yet allocated are null and are skipped, so it can run in the middle of the allocation loop.
  auto release = [&](bool all) {
    for (int c = 0; c < num; ++c) {
      if (kbuf[c]) BSdbgfree(kbuf[c]);
      kbuf[c] = nullptr;
      if (all) {
        if (newpoles[c]) BSdbgfree(newpoles[c]);
        newpoles[c] = nullptr;
        if (rat && newweights[c]) BSdbgfree(newweights[c]);
        if (rat) newweights[c] = nullptr;
      }
    }
  };
  double knot_tol = 0.0;
  for (int c = 0; c < num; ++c) {
    newpoles[c] = splinekit::alloc_doubles(3 * cap);
    kbuf[c] = splinekit::alloc_doubles(cap + ord);
    if (rat) newweights[c] = splinekit::alloc_doubles(cap);
    if (!newpoles[c] || !kbuf[c] || (rat && !newweights[c])) {
      release(true);
      status.fail(BSNOMEMORY);
      return;
    }
    std::memcpy(newpoles[c], poles[c], sizeof(double) * 3 * npoles[c]);
    std::memcpy(kbuf[c], knots[c], sizeof(double) * (npoles[c] + ord));
    if (rat) std::memcpy(newweights[c], weights[c], sizeof(double) * npoles[c]);
    TRVbsp_curve &r = cv[c];
    r = TRVbsp_curve{};
    r.order = ord;
    r.num_poles = npoles[c];
    r.num_knots = npoles[c] + ord;
    r.poles = newpoles[c];
    r.knots = kbuf[c];
    r.rational = rat ? 1 : 0;
    r.weights = rat ? newweights[c] : nullptr;
    double t = 0.0;
    BScvkttol2(ord, r.knots, r.num_poles, r.poles, r.weights, &t, status.ptr());
    if (status.failed()) {
      release(true);
      return;
    }
    // The largest tolerance of the curves serves for all of them.
    knot_tol = std::max(knot_tol, t);
  }
  {
    ScopedParameter slot8(BSTOLKNOT, knot_tol);
    ScratchArray<double, 50> cand(num);
    ScratchArray<int, 50> order_of(num);
    if (!cand.ok() || !order_of.ok()) {
      release(true);
      status.fail(BSNOSTKMEMORY);
      return;
    }
    const TRVshort enough = 1;
    // Before index i all knot vectors agree. Moving on by mult keeps this true only if every curve
    // then holds the new knot mult times.
    for (int i = ord;;) {
      bool all_end = true;
      for (int c = 0; c < num; ++c) {
        const bool inner = i < cv[c].num_poles;
        // A curve without inner knots left offers its end knot, so it can still be compared with
        // the others.
        cand[c] = cv[c].knots[inner ? i : cv[c].num_poles];
        if (inner) all_end = false;
        order_of[c] = c;
      }
      if (all_end) break;
      std::stable_sort(order_of.data(), order_of.data() + num,
                       [&](int a, int b) { return cand[a] < cand[b]; });
      int gsize = 1;
      double sum = cand[order_of[0]];
      // Each knot is compared with its predecessor, not with the first of the group. With a
      // tolerance of 0.01, the knots 0.500, 0.508 and 0.516 form one group with mean 0.508,
      // although the outer two are 0.016 apart.
      while (gsize < num && cand[order_of[gsize]] - cand[order_of[gsize - 1]] < knot_tol) {
        sum += cand[order_of[gsize]];
        ++gsize;
      }
      const double mean = sum / gsize;
      int mult = 1;
      // The highest multiplicity in the group counts. It is found before the knots move, as the
      // copies are compared with the old value at i.
      for (int g = 0; g < gsize; ++g) {
        const TRVbsp_curve &r = cv[order_of[g]];
        int m = 0;
        for (int j = i; j < r.num_poles + ord && m < ord && std::fabs(r.knots[j] - r.knots[i]) < knot_tol; ++j) ++m;
        mult = std::max(mult, m);
      }
      for (int g = 0; g < gsize; ++g) {
        TRVbsp_curve &r = cv[order_of[g]];
        // The end knot of a finished curve is not overwritten.
        if (i < r.num_poles) r.knots[i] = mean;
      }
      for (int c = 0; c < num; ++c) {
        if (!BSadd_ktr(status.ptr(), &cv[c], &mean, &mult, &enough)) {
          release(true);
          return;
        }
      }
      i += mult;
    }
  }
  *nnpoles = cv[0].num_poles;
  *newknots = splinekit::alloc_doubles(*nnpoles + ord);
  if (!*newknots) {
    release(true);
    status.fail(BSNOSTKMEMORY);
    return;
  }
  // All vectors are equal now, so the first one stands for every curve and the working copies can
  // go.
  std::memcpy(*newknots, cv[0].knots, sizeof(double) * (*nnpoles + ord));
  release(false);
}
