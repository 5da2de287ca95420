// Where a closed curve that crosses itself is best restarted so that none of
// its loops runs over its seam: the loop analysis takes the stretch between
// the two parameters of a crossing as the loop, and a start inside a loop has
// the rest of the curve cut out instead.
#include <algorithm>
#include <vector>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

// How much of a closed curve of parameter length len the loop sets keep
// when it is restarted at t (its parameters taken from t on, round over the
// seam): the length left after the loop sets of the crossings and overlaps,
// given in the curve's own parameters, are cut out. False when t lies within
// an overlap, which a restart there would cut in two.
bool kept_from(double t, double len, const std::vector<LoopPair> &pairs,
               const std::vector<LoopOver> &overs, double *kept) {
  auto at = [&](double x) {
    const double y = x - t;
    return y < 0.0 ? y + len : y;
  };
  std::vector<LoopPair> p;
  for (const LoopPair &q : pairs) {
    const double a = at(q.a), b = at(q.b);
    p.push_back({std::min(a, b), std::max(a, b)});
  }
  std::vector<LoopOver> o;
  for (const LoopOver &q : overs) {
    if ((std::min(q.c, q.d) < t && t < std::max(q.c, q.d)) || (q.e < t && t < q.f)) return false;
    double c = at(q.c), d = at(q.d), e = at(q.e), f = at(q.f);
    if (c > d) std::swap(c, d);
    if (e > f) std::swap(e, f);
    if (e < c) {
      std::swap(c, e);
      std::swap(d, f);
    }
    o.push_back({c, d, e, f});
  }
  std::sort(p.begin(), p.end(), [](const LoopPair &x, const LoopPair &y) { return x.a < y.a; });
  std::sort(o.begin(), o.end(), [](const LoopOver &x, const LoopOver &y) { return x.c < y.c; });
  *kept = len;
  for (const auto &r : loop_sets(p, o)) *kept -= r.second - r.first;
  return true;
}

}  // namespace

namespace splinekit::off {

bool outer_restart(TRVbsp_curve *cv, const SelfHits &sh,
                   const std::function<double(double)> &settle,
                   const std::function<bool(double, bool *)> &outer_run, double *par, BSrc *rc) {
  std::vector<double> all;
  for (int i = 0; i < sh.n_int; ++i) {
    all.push_back(sh.a[i]);
    all.push_back(sh.b[i]);
  }
  if (all.size() < 2) {
    *rc = BSINARG;
    return false;
  }
  std::sort(all.begin(), all.end());
  *par = 0.5 * (all[0] + all[1]);
  bool yes = false;
  if (!outer_run(settle(*par), &yes)) return false;
  if (yes) return true;
  std::vector<LoopPair> pairs;
  std::vector<LoopOver> overs;
  if (!loop_crossings(cv, sh.n_int, sh.a.data(), sh.b.data(), sh.nover, sh.c.data(), sh.d.data(),
                      sh.e.data(), sh.f.data(), &pairs, &overs, rc))
    return false;
  double kt = 0.0;
  if (!knot_tol(cv, &kt, rc)) return false;
  const double lo = lo_knot(cv), len = hi_knot(cv) - lo;
  std::vector<double> ends;
  for (const LoopPair &p : pairs) ends.insert(ends.end(), {p.a, p.b});
  for (const LoopOver &o : overs) ends.insert(ends.end(), {o.c, o.d, o.e, o.f});
  std::sort(ends.begin(), ends.end());
  struct Cand {
    double kept, t;
  };
  std::vector<Cand> cand;
  for (size_t i = 0; i < ends.size(); ++i) {
    // Between ends[i] and the next (round over the seam after the last).
    const double next = i + 1 < ends.size() ? ends[i + 1] : ends[0] + len;
    if (!(next - ends[i] > kt)) continue;
    double t = 0.5 * (ends[i] + next), kept = 0.0;
    if (t >= lo + len) t -= len;
    if (kept_from(settle(t), len, pairs, overs, &kept)) cand.push_back({kept, t});
  }
  std::stable_sort(cand.begin(), cand.end(),
                   [](const Cand &x, const Cand &y) { return x.kept > y.kept; });
  for (const Cand &c : cand) {
    if (!outer_run(settle(c.t), &yes)) return false;
    if (yes) {
      *par = c.t;
      break;
    }
  }
  return true;
}

}  // namespace splinekit::off
