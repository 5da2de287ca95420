// Analysis of the self-intersections of an offset: the parameter ranges to
// cut out (loop sets, one per outermost crossing or overlap) and the closed
// stretches nested inside them that may be returned as loops.
#include <algorithm>
#include <numeric>
#include <vector>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

// Point, left and right first derivative at t; *boundary when they differ.
bool eval_sides(TRVbsp_curve *cv, double t, double *pt, double *left, double *right,
                bool *boundary, BSrc *rc) {
  double l[2][3], r[2][3];
  const int nd = 1;
  const TRVshort eb = 1;
  TRVshort bd = 0;
  if (!BScveval_b(rc, cv, &t, &nd, &eb, &bd, l, r)) return false;
  copy3(l[0], pt);
  copy3(l[1], left);
  copy3(bd ? r[1] : l[1], right);
  *boundary = bd != 0;
  return true;
}

// Whether q1 and q2 lie on the same side of the line through p along dir.
bool same_side(const double *p, const double *dir, const double *q1, const double *q2) {
  double v1[3], v2[3], c1[3], c2[3];
  sub3(q1, p, v1);
  sub3(q2, p, v2);
  cross3(dir, v1, c1);
  cross3(dir, v2, c2);
  return dot3(c1, c2) > 0.0;
}

// Whether the branches through a and b only touch.
bool touches(TRVbsp_curve *cv, double a, double b, double cross_sqtol, bool *touch, BSrc *rc) {
  double pa[3], la[3], ra[3], pb[3], lb[3], rb[3];
  bool ba = false, bb = false;
  if (!eval_sides(cv, a, pa, la, ra, &ba, rc) || !eval_sides(cv, b, pb, lb, rb, &bb, rc))
    return false;
  *touch = false;
  if (!ba && !bb) {
    const double na = norm3(la), nb = norm3(lb);
    if (!(na > 0.0) || !(nb > 0.0)) return true;
    double ua[3], ub[3], c[3];
    for (int k = 0; k < 3; ++k) {
      ua[k] = la[k] / na;
      ub[k] = lb[k] / nb;
    }
    cross3(ua, ub, c);
    *touch = dot3(c, c) < cross_sqtol;
    return true;
  }
  double q1[3], q2[3];
  if (bb && !ba) {
    for (int k = 0; k < 3; ++k) {
      q1[k] = pb[k] - lb[k];
      q2[k] = pb[k] + rb[k];
    }
    *touch = same_side(pa, la, q1, q2);
  } else if (ba && !bb) {
    for (int k = 0; k < 3; ++k) {
      q1[k] = pa[k] - la[k];
      q2[k] = pa[k] + ra[k];
    }
    *touch = same_side(pb, lb, q1, q2);
  } else {
    double dir[3];
    for (int k = 0; k < 3; ++k) {
      dir[k] = la[k] + ra[k];
      q1[k] = pb[k] - lb[k];
      q2[k] = pb[k] + rb[k];
    }
    *touch = same_side(pa, dir, q1, q2);
  }
  return true;
}

}  // namespace

namespace splinekit::off {

bool loop_crossings(TRVbsp_curve *cv, int n_int, const double *a_par, const double *b_par,
                    int nover, const double *c_over, const double *d_over, const double *e_over,
                    const double *f_over, std::vector<LoopPair> *kept,
                    std::vector<LoopOver> *kept_o, BSrc *rc) {
  kept->clear();
  kept_o->clear();
  double kt = 0.0;
  if (!knot_tol(cv, &kt, rc)) return false;
  const double cross_sqtol = BSparameters[BSTOLSQCOLLINVEC];
  const double dist_tol = BSparameters[BSTOLDIST];
  const double start = lo_knot(cv), end = hi_knot(cv);
  std::vector<LoopPair> pairs;
  for (int i = 0; i < std::max(n_int, 0); ++i) pairs.push_back({a_par[i], b_par[i]});
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const LoopPair &x, const LoopPair &y) { return x.a < y.a; });
  std::vector<LoopOver> overs;
  for (int i = 0; i < std::max(nover, 0); ++i) {
    LoopOver o{c_over[i], d_over[i], e_over[i], f_over[i]};
    if (o.e > o.f) std::swap(o.e, o.f);
    overs.push_back(o);
  }
  std::stable_sort(overs.begin(), overs.end(),
                   [](const LoopOver &x, const LoopOver &y) { return x.c < y.c; });
  for (size_t i = 0; i < pairs.size(); ++i) {
    const LoopPair &p = pairs[i];
    // A crossing given twice (both parameters within the knot tolerance of
    // an earlier pair's) is one crossing: nested, it would pair with itself
    // into a loop of two empty stretches.
    bool again = false;
    for (size_t j = i; j-- > 0 && p.a - pairs[j].a < kt;)
      if (std::fabs(p.b - pairs[j].b) < kt) again = true;
    if (again) continue;
    if (std::fabs(p.a - start) < kt || std::fabs(p.b - end) < kt) continue;
    bool in_over = false;
    for (const LoopOver &o : overs)
      if (o.c <= p.a && p.a <= o.f) in_over = true;
    if (in_over) continue;
    bool touch = false;
    if (!touches(cv, p.a, p.b, cross_sqtol, &touch, rc)) return false;
    if (touch) continue;
    kept->push_back(p);
  }
  for (const LoopOver &o : overs) {
    double pc[3], pf[3];
    if (!eval0(cv, o.c, pc, rc) || !eval0(cv, o.f, pf, rc)) return false;
    if (dist3(pc, pf) < dist_tol) continue;
    kept_o->push_back(o);
  }
  return true;
}

namespace {

// The outermost of ranges ordered by their start: the first is outermost; a
// later one that ends before the current outermost one ends is nested in it,
// one that starts before that end and ends at or after it is dropped, any
// other is the next outermost.
void outermost(const std::vector<std::pair<double, double>> &r, std::vector<int> *outer,
               std::vector<std::vector<int>> *nested) {
  outer->clear();
  nested->clear();
  for (int i = 0; i < static_cast<int>(r.size()); ++i) {
    if (!outer->empty()) {
      const double end = r[outer->back()].second;
      if (r[i].second < end) {
        nested->back().push_back(i);
        continue;
      }
      if (r[i].first < end) continue;  // reaches past the current outermost range
    }
    outer->push_back(i);
    nested->emplace_back();
  }
}

}  // namespace

std::vector<std::pair<double, double>> loop_sets(const std::vector<LoopPair> &pairs,
                                                 const std::vector<LoopOver> &overs,
                                                 std::vector<std::vector<int>> *nested,
                                                 std::vector<std::vector<int>> *nested_o) {
  std::vector<std::pair<double, double>> r;
  for (const LoopPair &p : pairs) r.emplace_back(p.a, p.b);
  std::vector<int> outer, outer_o;
  std::vector<std::vector<int>> in, in_o;
  outermost(r, &outer, &in);
  r.clear();
  for (const LoopOver &o : overs) r.emplace_back(o.c, o.f);
  outermost(r, &outer_o, &in_o);
  std::vector<std::pair<double, double>> sp;
  for (int i : outer) sp.emplace_back(pairs[i].a, pairs[i].b);
  for (int i : outer_o) sp.emplace_back(overs[i].d, overs[i].f);
  std::sort(sp.begin(), sp.end());
  // The pairs and the overlaps are scanned apart, so a set of one may lie
  // inside (or reach into) a set of the other. Such sets are joined into
  // one: left as they are, the cut would keep the stretch from the inner
  // set's end to the next set's start, most of which lies in the outer set's
  // loop.
  size_t m = 0;
  for (size_t i = 1; i < sp.size(); ++i) {
    if (sp[i].first < sp[m].second)
      sp[m].second = std::max(sp[m].second, sp[i].second);
    else
      sp[++m] = sp[i];
  }
  if (!sp.empty()) sp.resize(m + 1);
  if (nested) *nested = std::move(in);
  if (nested_o) *nested_o = std::move(in_o);
  return sp;
}

}  // namespace splinekit::off

extern "C" void BSpreploop(BSrc *rc, TRVbsp_curve *old_cur, int *n_int, double *a_par,
                           double *b_par, int *nover, double *c_over, double *d_over,
                           double *e_over, double *f_over, int *num_loop_sets, double **set_pars,
                           int *num_loops, int **nloop_pars, double **loop_pars) {
  RcScope status(rc, "BSpreploop");
  if (!old_cur || !n_int || !nover || !num_loop_sets || !set_pars || !num_loops || !nloop_pars ||
      !loop_pars || (*n_int > 0 && (!a_par || !b_par)) ||
      (*nover > 0 && (!c_over || !d_over || !e_over || !f_over))) {
    status.fail(BSNULL);
    return;
  }
  *num_loop_sets = 0;
  *num_loops = 0;
  *set_pars = nullptr;
  *nloop_pars = nullptr;
  *loop_pars = nullptr;
  std::vector<LoopPair> kept;
  std::vector<LoopOver> kept_o;
  if (!loop_crossings(old_cur, *n_int, a_par, b_par, *nover, c_over, d_over, e_over, f_over,
                      &kept, &kept_o, status.ptr()))
    return;
  // Outermost crossings, the ones nested in them and the ranges cut out.
  std::vector<std::vector<int>> nested, nested_o;
  const std::vector<std::pair<double, double>> sp = loop_sets(kept, kept_o, &nested, &nested_o);
  std::vector<int> nlp;
  std::vector<double> lp;
  // Nested crossings taken two at a time give a loop of two stretches, from
  // the outer crossing to the inner one and back from the inner one's other
  // visit. Only where the second lies inside the first do both stretches run
  // forward; a crossing beside the next (both nested in the same outermost
  // one) gives a loop of its own.
  for (const std::vector<int> &nn : nested) {
    size_t m = 0;
    while (m < nn.size()) {
      const LoopPair &p = kept[nn[m]];
      if (m + 1 < nn.size() && kept[nn[m + 1]].a > p.a && kept[nn[m + 1]].b < p.b) {
        const LoopPair &q = kept[nn[m + 1]];
        nlp.push_back(4);
        lp.insert(lp.end(), {p.a, q.a, q.b, p.b});
        m += 2;
      } else {
        nlp.push_back(2);
        lp.insert(lp.end(), {p.a, p.b});
        m += 1;
      }
    }
  }
  for (const std::vector<int> &nn : nested_o) {
    size_t m = 0;
    while (m < nn.size()) {
      const LoopOver &p = kept_o[nn[m]];
      if (m + 1 < nn.size() && kept_o[nn[m + 1]].d > p.c && kept_o[nn[m + 1]].f < p.e) {
        const LoopOver &q = kept_o[nn[m + 1]];
        nlp.push_back(4);
        lp.insert(lp.end(), {p.c, q.d, q.f, p.e});
        m += 2;
      } else {
        nlp.push_back(2);
        lp.insert(lp.end(), {p.c, p.e});
        m += 1;
      }
    }
  }
  std::vector<double> sets;
  for (const auto &r : sp) sets.insert(sets.end(), {r.first, r.second});
  const size_t survivors = kept.size() + kept_o.size();
  if (survivors > 0) {
    *nloop_pars = static_cast<int *>(BSdbgalloc(alloc_bytes(survivors, sizeof(int))));
    *loop_pars = alloc_doubles(4 * static_cast<std::int64_t>(survivors));
    if (!*nloop_pars || !*loop_pars) {
      if (*nloop_pars) BSdbgfree(*nloop_pars);
      if (*loop_pars) BSdbgfree(*loop_pars);
      *nloop_pars = nullptr;
      *loop_pars = nullptr;
      status.fail(BSNOSTKMEMORY);
      return;
    }
    std::copy(nlp.begin(), nlp.end(), *nloop_pars);
    std::copy(lp.begin(), lp.end(), *loop_pars);
  }
  if (!sets.empty()) {
    *set_pars = alloc_doubles(static_cast<std::int64_t>(sets.size()));
    if (!*set_pars) {
      if (*nloop_pars) BSdbgfree(*nloop_pars);
      if (*loop_pars) BSdbgfree(*loop_pars);
      *nloop_pars = nullptr;
      *loop_pars = nullptr;
      status.fail(BSNOSTKMEMORY);
      return;
    }
    std::copy(sets.begin(), sets.end(), *set_pars);
  }
  *num_loop_sets = static_cast<int>(sets.size() / 2);
  *num_loops = static_cast<int>(nlp.size());
}
