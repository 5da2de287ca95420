// Curve approximation on fewer knots: compatible curves are replaced by
// curves on one common, shorter knot vector, each within the chord-height
// tolerance of its reference curve. Knots are removed in ranked order, the
// curves refitted by least squares and measured, and the number of knots
// removed is searched by halving the gap.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bs_curves.h"
#include "bs_eval.h"
#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;
using splinekit::ScratchArray;

namespace {

// A point curve: num_poles poles all at the first pole (Euclidean).
void degenBSapproxcvs(TRVshort order, int num_poles, const double *poles, const double *weights,
                      TRVboolean rational, const double *knots, TRVbsp_curve *appcurve,
                      BSrc *rc) {
  *rc = 0;
  // Poles are stored multiplied by their weight, so dividing by weights[0] gives the point itself,
  // and with every new weight at 1.0 the same values serve as stored poles. A stored pole (4, 0,
  // 2) of weight 2 yields new poles (2, 0, 1).
  const double w = rational && weights ? weights[0] : 1.0;
  for (int i = 0; i < num_poles; ++i) {
    for (int c = 0; c < 3; ++c) appcurve->poles[3 * i + c] = poles[c] / w;
    if (rational) appcurve->weights[i] = 1.0;
  }
  std::memcpy(appcurve->knots, knots, sizeof(double) * (num_poles + order));
  appcurve->order = order;
  appcurve->num_poles = num_poles;
  appcurve->num_knots = num_poles + order;
  appcurve->non_uniform = 1;
  appcurve->periodic = 0;
  appcurve->phy_closed = 1;
  appcurve->planar = 0;
  appcurve->rational = rational;
  if (!rational) appcurve->weights = nullptr;
  appcurve->num_boundaries = 0;
  appcurve->bdrys = nullptr;
}

// Divides stored pole i by its weight; a non-rational curve or a null weight array counts as
// weight 1.0.
void euclid(const TRVbsp_curve *cv, int i, double *out) {
  const double w = cv->rational && cv->weights ? cv->weights[i] : 1.0;
  for (int c = 0; c < 3; ++c) out[c] = cv->poles[3 * i + c] / w;
}

// Trial records of all curves in one block of doubles.
struct Records {
  // Each curve owns a stride of 4 * np + nk doubles: 3 * np for poles, np for weights, nk for
  // knots. BSapproxcvs works out the same offsets again when it sets weight pointers and copies
  // trials, so layout and stride must change together.
  ScratchArray<double, 5000> pool;
  ScratchArray<TRVbsp_curve, 50> rec;
  Records(int numcvs, int np, int nk)
      : pool(static_cast<std::int64_t>(numcvs) * (4 * static_cast<std::int64_t>(np) + nk)),
        rec(numcvs) {
    if (!ok()) return;
    for (int i = 0; i < numcvs; ++i) {
      double *base = pool.data() + static_cast<std::ptrdiff_t>(i) * (4 * np + nk);
      rec[i] = TRVbsp_curve{};
      rec[i].poles = base;
      rec[i].weights = base + 3 * np;
      rec[i].knots = base + 4 * np;
    }
  }
  bool ok() { return pool.ok() && rec.ok(); }
};

// avgerr holds a sum over the curves until publish divides it by numcvs; the index, parameters and
// points belong to the curve with the largest deviation.
struct Errors {
  double maxerr = 0, avgerr = 0, opar = 0, apar = 0, opt[3] = {0, 0, 0}, apt[3] = {0, 0, 0};
  int cvind = 0;
};

}  // namespace

// Tries a number of knots to remove, refits each non-degenerate curve through BSbrapproxs,
// measures it with BSnrm_2_cvs and moves the number up or down. The curves must agree in order,
// pole count and rationality, since these are read from curves[0] alone. The output records need
// room for the full working size, because several paths return plain copies. With a single curve,
// curves[0] itself may be overwritten.
extern "C" void BSapproxcvs(int numcvs, TRVbsp_curve **origcurves, TRVbsp_curve **curves,
                            TRVboolean allsame, const TRVboolean *tanl, const TRVboolean *tanr,
                            const double *tandirl, const double *tandirr, TRVboolean option,
                            double *maxerr, double *avgerr, int *cvind, double *opar, double *opt,
                            double *apar, double *apt, TRVbsp_curve **appcurves, BSrc *rc) {
  RcScope status(rc, "BSapproxcvs");
  const double chrdht = BSparameters[BSTOLCHRDHT];
  // The negated comparison refuses a NaN tolerance as well as zero and negative ones.
  if (!(chrdht > 0.0)) {
    status.fail(BSBADCHTTOL);
    return;
  }
  if (numcvs < 1) {
    status.fail(BSINARG);
    return;
  }
  TRVbsp_curve *c0 = curves[0];
  const int k = c0->order;
  int np = c0->num_poles, nk = c0->num_knots;
  const TRVboolean rat = c0->rational;
  int tnint = np - k;
  const double par_tol = BSparameters[BSTOLPARAM];
  Errors err;
  // Zero deviation at the start of the first curve is the default report, so with option set the
  // early returns still leave defined values in the outputs.
  err.opar = err.apar = c0->knots[k - 1];
  euclid(c0, 0, err.opt);
  euclid(c0, 0, err.apt);
  auto publish = [&](const Errors &e) {
    if (!option) return;
    *maxerr = e.maxerr;
    *avgerr = e.avgerr / numcvs;
    *cvind = e.cvind;
    *opar = e.opar;
    *apar = e.apar;
    for (int c = 0; c < 3; ++c) {
      opt[c] = e.opt[c];
      apt[c] = e.apt[c];
    }
  };
  if (option) publish(err);
  // With allsame, entry 0 speaks for every curve. Otherwise one flagged curve is enough to impose
  // the pole limit on all of them, because they share one knot vector.
  const bool left = allsame ? tanl[0] != 0 : std::any_of(tanl, tanl + numcvs, [](TRVboolean b) { return b != 0; });
  const bool right = allsame ? tanr[0] != 0 : std::any_of(tanr, tanr + numcvs, [](TRVboolean b) { return b != 0; });
  auto copy_all = [&]() {
    for (int i = 0; i < numcvs; ++i)
      if (!BScv_copy(status.ptr(), curves[i], appcurves[i])) return;
  };
  // Without interior knots nothing can go. A held pole beside an end also needs a place of its
  // own: two ends and two held poles make 4, two ends and one held pole make 3.
  if (tnint <= 0 || (left && right && np <= 4) || ((left != right) && np <= 3)) {
    copy_all();
    return;
  }
  // Reference curve: the longest polygon by a sampled measure.
  int refi = 0;
  if (numcvs > 1) {
    // Long polygons are sampled: np = 100 gives d = 6, so legs 0, 6, 12 and so on are summed as
    // absolute coordinate differences, without square roots.
    const int d = np / 20 + 1;
    auto measure = [&](const TRVbsp_curve *cv) {
      double s = 0;
      for (int j = 0; j < np - 1; j += d)
        for (int c = 0; c < 3; ++c) s += std::fabs(cv->poles[3 * (j + 1) + c] - cv->poles[3 * j + c]);
      return s;
    };
    const double m0 = measure(curves[0]);
    for (int i = 1; i < numcvs; ++i)
      if (measure(curves[i]) > m0) refi = i;
  }
  ScratchArray<double, 1500> ranks(3 * static_cast<std::int64_t>(np));
  ScratchArray<int, 500> cls(np);
  ScratchArray<double, 500> picks(np), newk(nk), savek(nk);
  ScratchArray<TRVboolean, 500> degen(numcvs);
  if (!ranks.ok() || !cls.ok() || !picks.ok() || !newk.ok() || !savek.ok() || !degen.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  // This lives outside the lambda because the trial loop also needs it, to tell whether the
  // interior knot next to an end has changed. A second call of rank refreshes it once the single
  // curve has been thinned.
  double knot_tol = 0.0;
  auto rank = [&]() -> bool {
    const TRVbsp_curve *ref = curves[refi];
    BScvkttol2(ref->order, ref->knots, ref->num_poles, ref->poles, ref->rational ? ref->weights : nullptr,
               &knot_tol, status.ptr());
    if (status.failed()) return false;
    ScopedParameter slot8(BSTOLKNOT, knot_tol);
    BSrkv_f_kts(ref, ranks.data(), status.ptr());
    return status.ok();
  };
  if (!rank()) return;
  if (numcvs == 1) {
    // Knots that can go without any change go first.
    int w = 0, dropped = 0;
    for (int i = 0; i < nk; ++i) {
      if (i >= k && i < np) {
        // There are three rank values per interior knot, so those of knot i start at 3 * (i - k).
        const double *r = &ranks[3 * static_cast<std::size_t>(i - k)];
        if (!(r[0] > 1e-10 || r[1] > 1e-10 || r[2] > 1e-10)) {
          ++dropped;
          continue;
        }
      }
      newk[w++] = c0->knots[i];
    }
    if (dropped > 0) {
      Records tmp(1, np, nk);
      if (!tmp.ok()) {
        status.fail(BSNOSTKMEMORY);
        return;
      }
      TRVbsp_curve *out[1] = {&tmp.rec[0]};
      // With np = 10, k = 4 and 2 knots dropped, newk holds 12 knots and the fit is asked for 8
      // poles, which again needs 8 + 4 = 12 knots.
      BSbrapproxs(1, curves, np - dropped, newk.data(), 0, 0, out, status.ptr());
      if (status.failed()) return;
      const int rn = tmp.rec[0].num_poles;
      if (rn == k || (left && right && rn < 4)) {
        BScv_copy(status.ptr(), &tmp.rec[0], appcurves[0]);
        return;
      }
      // The thinned curve replaces the caller's working curve. c0 points to that same record, so
      // the sizes are read back from it and the ranks recomputed before later arrays and limits
      // are derived from them.
      if (!BScv_copy(status.ptr(), &tmp.rec[0], curves[0])) return;
      np = c0->num_poles;
      nk = c0->num_knots;
      tnint = np - k;
      if (!rank()) return;
    }
  }
  int ncls = 0, *counts = nullptr;
  BSrk_rkvecs(tnint, ranks.data(), chrdht, chrdht, chrdht, cls.data(), &ncls, &counts, status.ptr());
  if (status.failed()) return;
  // counts has to be released by this routine; the destructor does so on every return below,
  // including the error returns.
  struct FreeCounts {
    int *p;
    ~FreeCounts() {
      if (p) BSdbgfree(p);
    }
  } free_counts{counts};
  for (int i = 0; i < numcvs; ++i) {
    BStstcvdegn(curves[i], &degen[i], status.ptr());
    if (status.failed()) return;
  }
  // c1 takes the current trial and save the last accepted one. np and nk must not change from here
  // on, as they set the stride inside both pools.
  Records c1(numcvs, np, nk), save(numcvs, np, nk);
  if (!c1.ok() || !save.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int morenrem = tnint;
  // Low orders could otherwise lose too many poles. For k = 3, np = 10 and both tangents held,
  // tnint is 7 but the limit becomes 6, which leaves the 4 poles needed; from order 4 upwards k
  // poles always remain and suffice.
  if (k < 4 && left && right) morenrem = std::min(np - 4, tnint);
  else if (k < 3 && (left || right)) morenrem = std::min(np - 3, tnint);
  if (morenrem < 1) {
    copy_all();
    return;
  }
  // The search ends at its first change of direction. With morenrem = 6 it tries 3; if each trial
  // is accepted it goes on to 4, 5 and 6. If 3 is rejected it tries 2, and an acceptance there is
  // final. lessnrem is the largest count accepted so far, morenrem the upper limit or the last
  // count rejected.
  int nrem = (morenrem + 1) / 2, lessnrem = 0, last = 0;  // last: 0 none, 1 accepted, -1 rejected
  int save_nsub = 0;
  Errors saved;
  const TRVbsp_curve *ref = curves[refi];
  for (;;) {
    BSknot_rem2(ref->knots, ref->order, ref->num_poles, cls.data(), counts, ncls, nrem, picks.data(),
                status.ptr());
    if (status.failed()) return;
    // The walk below compares a knot with the next pick alone, so the picks must ascend. Each pick
    // uses up one knot: for knots 0.5, 0.5 and a single pick 0.5 the first is skipped and the
    // second kept.
    std::sort(picks.data(), picks.data() + nrem);
    const int nsub = np - nrem;
    int w = 0, p = 0;
    for (int i = 0; i < nk; ++i) {
      if (i >= k && i < np && p < nrem && std::fabs(ref->knots[i] - picks[p]) < par_tol) {
        ++p;
        continue;
      }
      newk[w++] = ref->knots[i];
    }
    Errors e = err;
    e.maxerr = e.avgerr = 0;
    double last_dev = -1.0;
    for (int i = 0; i < numcvs; ++i) {
      if (degen[i]) continue;
      const int index = allsame ? 0 : i;
      const TRVbsp_curve *cv = curves[i];
      TRVbsp_curve *rec = &c1.rec[i];
      rec->weights = rat ? c1.pool.data() + static_cast<std::ptrdiff_t>(i) * (4 * np + nk) + 3 * np : nullptr;
      double p0[3];
      for (int end = 0; end < 2; ++end) {
        if (!(end == 0 ? tanl[index] : tanr[index])) continue;
        // The pole beside a flagged end is placed before the fit, because BSbrapproxs reads held
        // poles out of its output record: pole 1 on the left, pole nsub - 2 on the right.
        const int ie = end == 0 ? 0 : np - 1, inext = end == 0 ? 1 : np - 2;
        const int hold = end == 0 ? 1 : nsub - 2;
        const double newint = end == 0 ? newk[k] : newk[nsub - 1];
        const double oldint = end == 0 ? cv->knots[k] : cv->knots[np - 1];
        euclid(cv, ie, p0);
        double d, wt;
        // When the interior knot nearest the end has gone, the old leg length no longer suits the
        // wider span. The new one is taken from the curve at u, the mean of the k - 1 knots that
        // belong to the held pole: k = 4, end knot 0 and next knot 0.6 give u = 0.2. That distance
        // is lengthened by a tenth. If the knot is still there, the old leg length and weight are
        // kept.
        if (std::fabs(newint - oldint) > knot_tol) {
          const double u = end == 0 ? ((k - 2) * newk[k - 1] + newk[k]) / (k - 1)
                                    : ((k - 2) * newk[nsub] + newk[nsub - 1]) / (k - 1);
          double hw[4];
          BScvarrev0w(cv, 1, &u, hw, status.ptr());
          if (status.failed()) return;
          double s[3];
          for (int c = 0; c < 3; ++c) s[c] = hw[c] / hw[3];
          d = 1.1 * std::sqrt((s[0] - p0[0]) * (s[0] - p0[0]) + (s[1] - p0[1]) * (s[1] - p0[1]) +
                              (s[2] - p0[2]) * (s[2] - p0[2]));
          wt = rat ? hw[3] : 1.0;
        } else {
          double q[3];
          euclid(cv, inext, q);
          d = std::sqrt((q[0] - p0[0]) * (q[0] - p0[0]) + (q[1] - p0[1]) * (q[1] - p0[1]) +
                        (q[2] - p0[2]) * (q[2] - p0[2]));
          wt = rat ? cv->weights[inext] : 1.0;
        }
        // Directions are read per curve even under allsame. They point along increasing parameter,
        // so the right end steps backwards, and the point is multiplied by wt to match the stored
        // form of the poles.
        const double *dir = end == 0 ? tandirl + 3 * i : tandirr + 3 * i;
        for (int c = 0; c < 3; ++c)
          rec->poles[3 * hold + c] = (end == 0 ? p0[c] + d * dir[c] : p0[c] - d * dir[c]) * wt;
        if (rat) rec->weights[hold] = wt;
      }
      TRVbsp_curve *in[1] = {curves[i]}, *out[1] = {rec};
      BSbrapproxs(1, in, nsub, newk.data(), tanl[index], tanr[index], out, status.ptr());
      if (status.failed()) return;
      double m = 0, a = 0, p1 = 0, p2 = 0, q1[3], q2[3];
      // Measuring against origcurves rather than curves stops the deviations of repeated passes,
      // as made by BSdta_rducv, from adding up unnoticed.
      BSnrm_2_cvs(origcurves[i], rec, &m, &a, &p1, q1, &p2, q2, status.ptr());
      if (status.failed()) return;
      last_dev = m;
      e.avgerr += a;
      if (m > e.maxerr) {
        e.maxerr = m;
        e.cvind = i;
        e.opar = p1;
        e.apar = p2;
        for (int c = 0; c < 3; ++c) {
          e.opt[c] = q1[c];
          e.apt[c] = q2[c];
        }
      }
      // One curve out of tolerance settles the trial: its deviation stays in last_dev and causes
      // the rejection, and the incomplete sums in e are never published.
      if (m > chrdht) break;
    }
    // A trial in which every curve is degenerate measures nothing: accepted.
    const bool accepted = last_dev < chrdht;
    Records *result = nullptr;
    const double *result_knots = newk.data();
    int result_nsub = nsub;
    if (accepted) {
      if (nrem == morenrem || last == -1) {
        result = &c1;
        publish(e);
      } else {
        lessnrem = nrem;
        // A gap of 1 would halve to 0 in integer arithmetic and repeat the same trial for ever, so
        // the step is then set to 1.
        nrem += (morenrem - lessnrem == 1) ? 1 : (morenrem - lessnrem) / 2;
        for (int i = 0; i < numcvs; ++i) {
          if (degen[i]) continue;
          std::memcpy(save.pool.data() + static_cast<std::ptrdiff_t>(i) * (4 * np + nk),
                      c1.pool.data() + static_cast<std::ptrdiff_t>(i) * (4 * np + nk),
                      sizeof(double) * (4 * np + nk));
          // The record is copied field by field from c1, but save keeps its own pointers;
          // otherwise the next trial would overwrite the accepted poles through them.
          TRVbsp_curve keep = save.rec[i];
          save.rec[i] = c1.rec[i];
          save.rec[i].poles = keep.poles;
          save.rec[i].knots = keep.knots;
          save.rec[i].weights = rat ? keep.weights : nullptr;
        }
        // Degenerate curves have no saved record, so the knots and pole count of the accepted
        // trial are kept separately for them.
        std::memcpy(savek.data(), newk.data(), sizeof(double) * nk);
        save_nsub = nsub;
        saved = e;
        last = 1;
        continue;
      }
    } else {
      if (last == 1) {
        result = &save;
        result_knots = savek.data();
        result_nsub = save_nsub;
        publish(saved);
      } else {
        morenrem = nrem;
        if (nrem == 1) {
          // No knot can go: the working curves are returned, and the
          // deviations reported are those of the curves returned.
          copy_all();
          if (status.failed()) return;
          Errors w = err;
          w.maxerr = w.avgerr = 0;
          for (int i = 0; i < numcvs; ++i) {
            if (degen[i]) continue;
            double m = 0, a = 0, p1 = 0, p2 = 0, q1[3], q2[3];
            BSnrm_2_cvs(origcurves[i], curves[i], &m, &a, &p1, q1, &p2, q2, status.ptr());
            if (status.failed()) return;
            w.avgerr += a;
            if (m > w.maxerr) {
              w.maxerr = m;
              w.cvind = i;
              w.opar = p1;
              w.apar = p2;
              for (int c = 0; c < 3; ++c) {
                w.opt[c] = q1[c];
                w.apt[c] = q2[c];
              }
            }
          }
          publish(w);
          return;
        }
        // lessnrem is still 0 here, since a rejection after an acceptance is handled above. nrem
        // is at least 2, so it strictly shrinks, for example from 6 to 3 to 2 to 1.
        nrem -= (morenrem - lessnrem) / 2;
        last = -1;
        continue;
      }
    }
    for (int i = 0; i < numcvs; ++i) {
      if (degen[i]) {
        // A point curve receives the knots and pole count of the chosen trial, so that it stays
        // compatible with the fitted curves.
        degenBSapproxcvs(static_cast<TRVshort>(k), result_nsub, curves[i]->poles,
                         curves[i]->weights, rat, result_knots, appcurves[i], status.ptr());
      } else if (!BScv_copy(status.ptr(), &result->rec[i], appcurves[i])) {
        return;
      }
    }
    return;
  }
}

// Shortens one curve in several passes of BSapproxcvs. ref is a normalised copy that stays fixed
// as the reference, work is the curve being shortened and res the output of a pass. For each end,
// 0 leaves the tangent free, 1 takes it from the curve and other values take the given vector. The
// result is allocated here and handed over through *appcurve.
extern "C" void BSdta_rducv(TRVbsp_curve *curve, int tanl, int tanr, const double *tangentl,
                            const double *tangentr, TRVboolean option, double *maxerr,
                            double *avgerr, double *par, double *pt, double *apar, double *apt,
                            TRVbsp_curve **appcurve, BSrc *rc) {
  RcScope status(rc, "BSdta_rducv");
  *appcurve = nullptr;
  const int k = curve->order, np = curve->num_poles;
  const TRVboolean rat = curve->rational;
  if (!rat) curve->weights = nullptr;
  if (option) {
    *maxerr = *avgerr = 0;
    *par = *apar = curve->knots[k - 1];
    euclid(curve, 0, pt);
    euclid(curve, 0, apt);
  }
  const bool hl = tanl != 0, hr = tanr != 0;
  if (np == k || (hl && hr && np < 4) || ((hl != hr) && np < 3)) {
    BSalloccv(curve->order, np, rat, curve->num_boundaries, appcurve, status.ptr());
    if (status.failed()) return;
    BScv_copy(status.ptr(), curve, *appcurve);
    return;
  }
  TRVshort is_line = 0;
  double s[3], e[3];
  BStstcvfln(curve, &is_line, s, e, status.ptr());
  if (status.failed()) return;
  if (is_line != 0) {
    // A straight curve becomes a line; poles all in one point give a line of
    // order poles at that point.
    if (is_line == 2) {
      euclid(curve, 0, s);
      euclid(curve, 0, e);
    }
    BSalloccv(curve->order, curve->order, rat, 0, appcurve, status.ptr());
    if (status.failed()) return;
    BSlngenord(s, e, curve->order, rat, *appcurve, status.ptr());
    return;
  }
  const int cap = np + k;
  TRVbsp_curve ref{}, work{};
  if (!BSstallcvfl(cap, rat, cap + k, &ref, status.ptr())) return;
  struct FreeRec {
    TRVbsp_curve *r;
    // Freeing uses its own return code so that it can't disturb the caller's. The pointer test
    // skips work if its allocation was never reached.
    ~FreeRec() {
      BSrc own = 0;
      if (r->poles || r->knots) BSstfrecvfl(&own, r);
    }
  } free_ref{&ref}, free_work{&work};
  if (!BSstallcvfl(cap, rat, cap + k, &work, status.ptr())) return;
  if (!BScv_copy(status.ptr(), curve, &ref)) return;
  if (!BScnvtomkt(status.ptr(), &ref)) return;
  const TRVshort order = curve->order;
  const TRVlong rnp = ref.num_poles;
  // An order 2 curve runs straight from pole to pole whatever its knots, so they can be replaced
  // by chord lengths; for higher orders this would change the shape, and the knots are just
  // normalised.
  if (k == 2) {
    const TRVshort per = 0;
    if (!BSchrdlkts(status.ptr(), &rnp, ref.poles, &order, &per, ref.knots)) return;
  } else if (!BSnorkts(status.ptr(), &order, &rnp, ref.knots)) {
    return;
  }
  if (!BScv_copy(status.ptr(), &ref, &work)) return;
  TRVboolean fl = hl ? 1 : 0, fr = hr ? 1 : 0;
  // A periodic curve has both end tangents held, taken from the curve where the caller asked for
  // none, so that the seam keeps its direction.
  if (curve->periodic) fl = fr = 1;
  double dl[3] = {0, 0, 0}, dr[3] = {0, 0, 0};
  for (int end = 0; end < 2; ++end) {
    const int kind = end == 0 ? (curve->periodic && !tanl ? 1 : tanl) : (curve->periodic && !tanr ? 1 : tanr);
    double *d = end == 0 ? dl : dr;
    if (kind == 0) continue;
    if (kind == 1) {
      double ev[2][3];
      BScveval(&ref, ref.knots[end == 0 ? k - 1 : ref.num_poles], 1, ev, status.ptr());
      if (status.failed()) return;
      for (int c = 0; c < 3; ++c) d[c] = ev[1][c];
    } else {
      const double *g = end == 0 ? tangentl : tangentr;
      for (int c = 0; c < 3; ++c) d[c] = g[c];
    }
    if (!BSnorvec(status.ptr(), d)) return;
  }
  TRVbsp_curve res{};
  if (!BSstallcvfl(cap, rat, cap + k, &res, status.ptr())) return;
  FreeRec free_res{&res};
  const int passes = std::max(3, np / 200);
  TRVbsp_curve *origs[1] = {&ref}, *works[1] = {&work}, *outs[1] = {&res};
  double m = 0, a = 0, op = 0, ap = 0, opt[3], apt2[3];
  int ci = 0;
  for (int pass = 0; pass < passes; ++pass) {
    res.weights = rat ? res.weights : nullptr;
    BSapproxcvs(1, origs, works, 1, &fl, &fr, dl, dr, option, &m, &a, &ci, &op, opt, &ap, apt2,
                outs, status.ptr());
    if (status.failed()) return;
    if (option) {
      // The largest deviation over the passes is reported, which need not be that of the last
      // pass.
      if (m > *maxerr) {
        *maxerr = m;
        *par = op;
        *apar = ap;
        for (int c = 0; c < 3; ++c) {
          pt[c] = opt[c];
          apt[c] = apt2[c];
        }
      }
      if (a > *avgerr) *avgerr = a;
    }
    // A pass that removes fewer than 4 poles is the last: from 20 poles, 17 stops and 16 goes on.
    // The test must precede the copy, which overwrites the pole count of work.
    const bool stop = res.num_poles > work.num_poles - 4 || res.num_poles == res.order;
    if (!BScv_copy(status.ptr(), &res, &work)) return;
    if (stop) break;
  }
  BSalloccv(work.order, work.num_poles, rat, work.num_boundaries, appcurve, status.ptr());
  if (status.failed()) return;
  if (!BScv_copy(status.ptr(), &work, *appcurve)) return;
  if (rat) BSchgcvewts(*appcurve, *appcurve, status.ptr());
}
