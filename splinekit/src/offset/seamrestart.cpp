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

// Share of a closed offset's length that a restart away from the preferred
// ones must keep more at the distance, and the shortest share a stretch
// restarted in has.
constexpr double kRestartGain = 2e-3;
constexpr double kRestartShortest = 1e-3;
// Most restarts tried in the stretches at the distance.
constexpr size_t kMostRestarts = 24;

// The loop sets of a closed curve of parameter length len restarted at t
// (its parameters taken from t on, round over the seam), given in the
// restarted parameters, for the crossings and overlaps given in the curve's
// own parameters. False when t lies within an overlap, which a restart there
// would cut in two.
bool sets_from(double t, double len, const std::vector<LoopPair> &pairs,
               const std::vector<LoopOver> &overs, std::vector<std::pair<double, double>> *sets) {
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
  *sets = loop_sets(p, o);
  return true;
}

// How much of such a curve the loop sets keep from a restart at t.
bool kept_from(double t, double len, const std::vector<LoopPair> &pairs,
               const std::vector<LoopOver> &overs, double *kept) {
  std::vector<std::pair<double, double>> sets;
  if (!sets_from(t, len, pairs, overs, &sets)) return false;
  *kept = len;
  for (const auto &r : sets) *kept -= r.second - r.first;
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

bool any_at_distance(const TRVbsp_curve *cv,
                     const std::function<bool(double, bool *)> &at_distance, bool *any) {
  *any = false;
  // The middle of every span first: where an offset exists, the first
  // sample mostly finds it.
  for (const double f : {0.5, 1.0 / 6.0, 5.0 / 6.0})
    for (TRVlong s = cv->order - 1; s < cv->num_poles; ++s) {
      const double a = cv->knots[s], b = cv->knots[s + 1];
      if (!(b > a)) continue;
      if (!at_distance(a + f * (b - a), any)) return false;
      if (*any) return true;
    }
  for (TRVlong s = cv->order - 1; s < cv->num_poles; ++s) {
    const double a = cv->knots[s], b = cv->knots[s + 1];
    if (!(b > a)) continue;
    for (int i = 0; i <= kNearSamplesPerSpan; ++i) {
      if (2 * i == kNearSamplesPerSpan) continue;
      const double t = i == kNearSamplesPerSpan ? b : a + (b - a) * i / kNearSamplesPerSpan;
      if (!at_distance(t, any)) return false;
      if (*any) return true;
    }
  }
  return true;
}

bool body_restart(TRVbsp_curve *cv, const SelfHits &sh,
                  const std::function<bool(double, bool *)> &at_distance,
                  const std::vector<double> &preferred, double *par, BSrc *rc) {
  *par = preferred.front();
  std::vector<LoopPair> pairs;
  std::vector<LoopOver> overs;
  if (!loop_crossings(cv, sh.n_int, sh.a.data(), sh.b.data(), sh.nover, sh.c.data(), sh.d.data(),
                      sh.e.data(), sh.f.data(), &pairs, &overs, rc))
    return false;
  if (pairs.empty() && overs.empty()) return true;
  const double lo = lo_knot(cv), hi = hi_knot(cv), len = hi - lo;
  // The stretches between the parameters that bound loops, each at the
  // distance or not (two of three samples decide) and its length (chords
  // through the samples).
  std::vector<double> ends{lo, hi};
  for (const LoopPair &p : pairs) ends.insert(ends.end(), {p.a, p.b});
  for (const LoopOver &o : overs) ends.insert(ends.end(), {o.c, o.d, o.e, o.f});
  std::sort(ends.begin(), ends.end());
  ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
  struct Stretch {
    double t0, t1, length;
    bool at;
  };
  std::vector<Stretch> st;
  for (size_t i = 0; i + 1 < ends.size(); ++i) {
    const double t0 = ends[i], t1 = ends[i + 1];
    if (!(t1 > t0)) continue;
    double prev[3], p[3], length = 0.0;
    int at = 0;
    if (!eval0(cv, t0, prev, rc)) return false;
    for (int k = 1; k <= 4; ++k) {
      const double t = k == 4 ? t1 : t0 + (t1 - t0) * k / 4.0;
      if (!eval0(cv, t, p, rc)) return false;
      length += dist3(prev, p);
      copy3(p, prev);
      if (k < 4) {
        bool yes = false;
        if (!at_distance(t, &yes)) return false;
        at += yes ? 1 : 0;
      }
    }
    st.push_back({t0, t1, length, at >= 2});
  }
  // What a restart at t keeps: the stretches at the distance count for it,
  // those nearer against it.
  auto score = [&](double t, double *value) {
    std::vector<std::pair<double, double>> sets;
    if (!sets_from(t, len, pairs, overs, &sets)) return false;
    // The sets are ordered and apart: the one that may hold y is the last
    // to start before it.
    auto kept = [&](double x) {
      double y = x - t;
      if (y < 0.0) y += len;
      auto it = std::upper_bound(sets.begin(), sets.end(), y,
                                 [](double v, const std::pair<double, double> &r) { return v < r.first; });
      return it == sets.begin() || !(y < std::prev(it)->second);
    };
    *value = 0.0;
    for (const Stretch &s : st) {
      const double sign = s.at ? 1.0 : -1.0;
      if (s.t0 < t && t < s.t1) {
        // Cut by the restart: each side on its own.
        const double f = (t - s.t0) / (s.t1 - s.t0);
        if (kept(0.5 * (s.t0 + t))) *value += sign * f * s.length;
        if (kept(0.5 * (t + s.t1))) *value += sign * (1.0 - f) * s.length;
      } else if (kept(0.5 * (s.t0 + s.t1))) {
        *value += sign * s.length;
      }
    }
    return true;
  };
  double total = 0.0;
  for (const Stretch &s : st) total += s.length;
  // A restart away from the preferred ones must keep markedly more at the
  // distance: the few samples of a short stretch between close crossings
  // may judge it either way, and a restart among such crossings is itself
  // fragile. Restarts are tried in the middle of stretches of some length.
  const double gain = kRestartGain * total, shortest = kRestartShortest * total;
  const double tie = 1e-9 * total;
  double best = -HUGE_VAL;
  bool found = false;
  auto consider = [&](double t, double margin) {
    double v = 0.0;
    if (!score(t, &v)) return;
    if (!found || v > best + margin) {
      best = v;
      *par = t;
      found = true;
    }
  };
  for (double t : preferred) consider(t, tie);
  double kt = 0.0;
  if (!knot_tol(cv, &kt, rc)) return false;
  // The longest stretches at the distance are tried (the body a restart
  // keeps runs through the longest ones); an offset crowded with loops has
  // thousands.
  std::vector<const Stretch *> tries;
  for (const Stretch &s : st)
    if (s.at && s.t1 - s.t0 > 2.0 * kt && s.length >= shortest) tries.push_back(&s);
  const size_t most = std::min(tries.size(), kMostRestarts);
  std::partial_sort(tries.begin(), tries.begin() + most, tries.end(),
                    [](const Stretch *x, const Stretch *y) { return x->length > y->length; });
  tries.resize(most);
  std::sort(tries.begin(), tries.end(), [](const Stretch *x, const Stretch *y) { return x->t0 < y->t0; });
  for (const Stretch *s : tries) consider(0.5 * (s->t0 + s->t1), gain);
  return true;
}

}  // namespace splinekit::off
