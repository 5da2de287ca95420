// The cleaned curve (loop sets cut out) and, on request, the nested loops as
// closed curves of their own.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

struct Analysis {
  int num_sets = 0, num_loops = 0;
  double *sets = nullptr;
  int *nlp = nullptr;
  double *lp = nullptr;
  Analysis() = default;
  Analysis(const Analysis &) = delete;
  Analysis &operator=(const Analysis &) = delete;
  ~Analysis() {
    if (sets) BSdbgfree(sets);
    if (nlp) BSdbgfree(nlp);
    if (lp) BSdbgfree(lp);
  }
};

// Closed loop of 2 (p0, p1) or 4 (p0, p1 then p2, p3) parameters, its
// stretches cut with the curve's knot tolerance kt (ascending: its knots
// ascend). A stretch shorter than kt holds nothing of the loop (two
// crossings found a hair apart, as beside a cusp): of a nested loop the
// other stretch is the loop; a loop with nothing left is no loop, and out
// stays empty. Ends that meet (the loop's crossings) are cut at the
// crossing itself where a knot within kt of it lies apart from it on the
// curve (keep_crossing_cut): the loop's ends, joined, would otherwise close
// it off the crossing.
bool build_loop(TRVbsp_curve *cv, int count, const double *p, double kt, bool ascending, OwnedCurve *out,
                BSrc *rc) {
  const double dist_tol = BSparameters[BSTOLDIST];
  // The tolerance *t of a cut end at s whose partner end r meets it.
  auto keep_end = [&](double s, double r, double *t) {
    double a[3], b[3];
    if (!eval0(cv, s, a, rc) || !eval0(cv, r, b, rc)) return false;
    return dist3(a, b) > dist_tol || keep_crossing_cut(cv, s, ascending, t, rc);
  };
  // The stretch [s0, s1], whose ends meet r0 and r1.
  auto cut = [&](double s0, double s1, double r0, double r1, TRVbsp_curve *part) {
    double t = kt;
    if (!keep_end(s0, r0, &t) || !keep_end(s1, r1, &t)) return false;
    return curves::active_part(cv, s0, s1, part, true, t, ascending, rc);
  };
  auto holds = [&](int i) { return std::fabs(p[i + 1] - p[i]) >= kt; };
  if (count == 4 && !(holds(0) && holds(2))) {
    count = 2;
    if (!holds(0)) p += 2;
  }
  if (count == 2) {
    if (!holds(0)) return true;
    if (!alloc_like(cv, out, rc)) return false;
    if (!cut(p[0], p[1], p[1], p[0], out->cv)) return false;
  } else {
    OwnedCurve first, second;
    if (!alloc_like(cv, &first, rc) || !alloc_like(cv, &second, rc)) return false;
    if (!cut(p[0], p[1], p[3], p[2], first.cv) || !cut(p[2], p[3], p[1], p[0], second.cv)) return false;
    first.cv->phy_closed = second.cv->phy_closed = 0;
    // The second stretch starts where the first ends (both pass the nested
    // crossing); its own end comes back to the first's start.
    double e[3];
    cart_pole(first.cv, first.cv->num_poles - 1, e);
    set_pole(second.cv, 0, e);
    if (!out->alloc(first.cv->order, first.cv->num_poles + second.cv->num_poles - 1,
                    first.cv->rational || second.cv->rational, rc))
      return false;
    if (!BS2cvsto1(rc, first.cv, second.cv, out->cv)) return false;
  }
  if (!BSnorkts(rc, &out->cv->order, &out->cv->num_poles, out->cv->knots)) return false;
  out->cv->phy_closed = 1;
  BScvsetclsd(out->cv, rc);
  return *rc == 0;
}

}  // namespace

extern "C" TRVboolean BSpartloop2(BSrc *rc, TRVbsp_curve *old_cur, int *n_int, double *a_par,
                                  double *b_par, int *nover, double *c_over, double *d_over,
                                  double *e_over, double *f_over, TRVshort code,
                                  TRVbsp_curve **new_cur, int *num_cur, TRVbsp_curve ***stack) {
  RcScope status(rc, "BSpartloop2");
  if (!old_cur || !new_cur || !num_cur || !stack) return status.fail(BSNULL);
  *new_cur = nullptr;
  *num_cur = 0;
  Analysis an;
  BSpreploop(status.ptr(), old_cur, n_int, a_par, b_par, nover, c_over, d_over, e_over, f_over,
             &an.num_sets, &an.sets, &an.num_loops, &an.nlp, &an.lp);
  if (status.failed()) return FALSE;
  TRVbsp_curve **loops = nullptr;
  int made = 0;
  auto drop_loops = [&]() {
    for (int i = 0; i < made; ++i) {
      BSrc own = 0;
      BSfreecv(&own, loops[i]);
    }
    if (loops) BSdbgfree(loops);
    loops = nullptr;
    made = 0;
  };
  if (code == 1 && an.num_loops > 0) {
    loops = static_cast<TRVbsp_curve **>(
        BSdbgalloc(alloc_bytes(an.num_loops, sizeof(TRVbsp_curve *))));
    if (!loops) return status.fail(BSNOMEMORY);
    // The loops are cut with the knot tolerance found once.
    double kt = 0.0;
    if (!knot_tol(old_cur, &kt, status.ptr())) {
      drop_loops();
      return FALSE;
    }
    const bool ascending = std::is_sorted(old_cur->knots, old_cur->knots + old_cur->num_knots);
    int off = 0;
    for (int i = 0; i < an.num_loops; ++i) {
      OwnedCurve lp;
      if (!build_loop(old_cur, an.nlp[i], an.lp + off, kt, ascending, &lp, status.ptr())) {
        drop_loops();
        return FALSE;
      }
      off += an.nlp[i];
      if (lp.cv) loops[made++] = lp.take();
    }
  }
  OwnedCurve clean;
  bool ok = true;
  if (an.num_sets > 0) {
    ok = clean.alloc(old_cur->order, old_cur->order * an.num_sets + old_cur->num_poles,
                     old_cur->rational, status.ptr());
    if (ok) {
      BSremloop(status.ptr(), old_cur, &an.num_sets, an.sets, clean.cv);
      ok = status.ok();
    }
    if (ok && old_cur->phy_closed) {
      clean.cv->phy_closed = 1;
      BScvsetclsd(clean.cv, status.ptr());
      ok = status.ok();
    }
  } else {
    ok = copy_new(old_cur, &clean, status.ptr());
    if (ok && old_cur->phy_closed) {
      BScvsetclsd(clean.cv, status.ptr());
      ok = status.ok();
    }
    if (ok) ok = BSnorkts(status.ptr(), &clean.cv->order, &clean.cv->num_poles, clean.cv->knots);
  }
  if (!ok) {
    drop_loops();
    return FALSE;
  }
  *new_cur = clean.take();
  *num_cur = made;
  if (made > 0) *stack = loops;
  return TRUE;
}
