// Curve-curve intersection and curve-to-curve distance side by side with
// their peers in one run:
//  - 1000 random planar cubic pairs (4 to 8 spans each, fixed seeds) and two
//    300-span curves that cross each other often, by BScvcvint, SISL's
//    s1857 and OpenCASCADE's Geom2dAPI_InterCurveCurve, all at 1e-6:
//    crossings per second, and per method the crossings found against an
//    independent reference (Bezier subdivision to 1e-9 and Newton) and the
//    duplicates returned;
//  - the minimum distance of 1000 disjoint pairs by BSmdistcvcv,
//    GeomAPI_ExtremaCurveCurve::LowerDistance and SISL's s1955: time per
//    pair and the largest excess over the least distance any method or a
//    dense sampling found.
// The plane, self- and curve-surface comparisons are in bench_bscut.cpp.
// After the run a table gives the ratios peer time / our time (above 1 when
// ours is faster).
#include <benchmark/benchmark.h>

#include <Geom2dAPI_InterCurveCurve.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <Standard_Failure.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"
#include "tests/splinekit/intersect/peers.h"

namespace {

using P3 = std::array<double, 3>;

// One curve held in the form each library needs, converted once so that no conversion is timed. cv
// points into poles and knots, and the SISL curves are owned by raw pointer, so keep objects
// behind the unique_ptr of Pair and do not copy them or resize the vectors.
struct Curve {
  std::vector<double> poles, knots;
  TRVbsp_curve cv{};
  Handle(Geom2d_BSplineCurve) occ2;
  Handle(Geom_BSplineCurve) occ3;
  SISLCurve *sisl2 = nullptr, *sisl3 = nullptr;
  // The arguments are moved from in the initialiser list, so the body must read the members poles
  // and knots. Poles take three doubles each.
  Curve(int k, std::vector<double> kn, std::vector<double> p) : poles(std::move(p)), knots(std::move(kn)) {
    cv.order = static_cast<TRVshort>(k);
    cv.num_poles = static_cast<TRVlong>(poles.size() / 3);
    cv.num_knots = static_cast<TRVlong>(knots.size());
    cv.poles = poles.data();
    cv.knots = knots.data();
    occ2 = peers::occt2d(cv);
    occ3 = peers::occt3d(cv);
    // The two-dimensional form serves s1857 and the three-dimensional one s1955.
    sisl2 = peers::sisl(cv, 2);
    sisl3 = peers::sisl(cv, 3);
  }
  // SISL curves need an explicit freeCurve; the OpenCASCADE handles count references and release
  // themselves.
  ~Curve() {
    freeCurve(sisl2);
    freeCurve(sisl3);
  }
};
using Pair = std::pair<std::unique_ptr<Curve>, std::unique_ptr<Curve>>;

// Random clamped cubic with x and y in 0..1 and z from z0 to z0 + zspread. Four spans give 7 poles
// and the 11 knots 0 0 0 0 1 2 3 4 4 4 4, which is poles plus order.
std::unique_ptr<Curve> cubic(std::mt19937 &g, int spans, double z0, double zspread) {
  std::uniform_real_distribution<double> c(0.0, 1.0);
  const int n = spans + 3;
  std::vector<double> p, k(4, 0.0);
  // A braced list is evaluated left to right, so the draws go to x, y, z in a fixed order. z uses
  // up a draw even when zspread is 0.
  for (int i = 0; i < n; ++i) p.insert(p.end(), {c(g), c(g), z0 + zspread * c(g)});
  for (int i = 1; i < spans; ++i) k.push_back(i);
  k.insert(k.end(), 4, static_cast<double>(spans));
  return std::make_unique<Curve>(4, k, p);
}

// Built on the first call and then shared, so all methods work on the same curves.
std::vector<Pair> &planar_pairs() {
  static std::vector<Pair> pairs = [] {
    std::vector<Pair> v;
    std::mt19937 g(20240611);
    std::uniform_int_distribution<int> spans(4, 8);
    for (int i = 0; i < 1000; ++i) {
      // The first curve gets its own statement because the order in which function arguments are
      // evaluated is unspecified; two calls in one argument list could draw from g in either
      // order.
      auto a = cubic(g, spans(g), 0.0, 0.0);
      v.emplace_back(std::move(a), cubic(g, spans(g), 0.0, 0.0));
    }
    return v;
  }();
  return pairs;
}

// Two waves of 300 spans along x that cross each other about twice a span.
std::vector<Pair> &long_pair() {
  static std::vector<Pair> pair = [] {
    std::vector<double> p, q, k(4, 0.0);
    // 300 cubic spans need 303 poles, matched below by 4 + 299 + 4 = 307 knots. The first polygon
    // zigzags between -0.3 and 0.3 while the second follows a slower sine, shifted by 0.037 in x
    // so that the poles do not line up.
    for (int i = 0; i < 303; ++i) {
      p.insert(p.end(), {0.1 * i, i % 2 ? 0.3 : -0.3, 0.0});
      q.insert(q.end(), {0.1 * i + 0.037, 0.25 * std::sin(0.9 * i), 0.0});
    }
    for (int i = 1; i < 300; ++i) k.push_back(i);
    k.insert(k.end(), 4, 300.0);
    std::vector<Pair> v;
    v.emplace_back(std::make_unique<Curve>(4, k, p), std::make_unique<Curve>(4, k, q));
    return v;
  }();
  return pair;
}

// Disjoint pairs in space: the second curve lifted above the first.
std::vector<Pair> &disjoint_pairs() {
  static std::vector<Pair> pairs = [] {
    std::vector<Pair> v;
    std::mt19937 g(77);
    std::uniform_int_distribution<int> spans(4, 8);
    for (int i = 0; i < 1000; ++i) {
      // Poles of the first curve have z up to 0.3 and those of the second start at 0.35. A curve
      // stays in the hull of its poles, so each pair is at least 0.05 apart.
      auto a = cubic(g, spans(g), 0.0, 0.3);
      v.emplace_back(std::move(a), cubic(g, spans(g), 0.35, 0.3));
    }
    return v;
  }();
  return pairs;
}

// With zero derivatives requested, row 0 of e is the point itself.
P3 at(const TRVbsp_curve &cv, double t) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(&cv, t, 0, e, &rc);
  return {e[0][0], e[0][1], e[0][2]};
}
double dist(const P3 &a, const P3 &b) { return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2])); }

// ---- the reference: Bezier subdivision to 1e-9 and Newton --------------------------------

struct Bez {
  int k = 4;
  double h[4][3];
  // t0 and t1 are the piece's range in the parameter of the full curve, so a small piece leads
  // straight back to a starting value for Newton.
  double t0, t1, lo[3], hi[3];
  // Bounds the four control points, which also bounds the curve piece by the convex hull property.
  // Disjoint boxes therefore prove that two pieces do not meet. Call it whenever h changes.
  void box() {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min({h[0][c], h[1][c], h[2][c], h[3][c]});
      hi[c] = std::max({h[0][c], h[1][c], h[2][c], h[3][c]});
    }
  }
  double size() const { return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}); }
  // De Casteljau at the middle. Each round averages neighbours in w; the first entry of each round
  // goes to l and the last to r, filled from its end. In one coordinate 0, 0, 8, 8 yields 0, 0, 2,
  // 4 and 4, 6, 8, 8, sharing the curve point 4.
  void split(Bez &l, Bez &r) const {
    double w[4][3];
    std::copy(&h[0][0], &h[0][0] + 12, &w[0][0]);
    for (int j = 0; j < 4; ++j) {
      for (int c = 0; c < 3; ++c) {
        l.h[j][c] = w[0][c];
        r.h[3 - j][c] = w[3 - j][c];
      }
      for (int i = 0; i + j + 1 < 4; ++i)
        for (int c = 0; c < 3; ++c) w[i][c] = 0.5 * (w[i][c] + w[i + 1][c]);
    }
    l.t0 = t0;
    l.t1 = r.t0 = 0.5 * (t0 + t1);
    r.t1 = t1;
    l.box();
    r.box();
  }
};

// Cuts a cubic into one Bezier piece per knot interval. It relies on order 4: the intervals run
// from knot 3 to knot num_poles, so 7 poles give j = 3 to 6, four pieces, and the buffers hold 4
// poles and 8 knots.
std::vector<Bez> spans_of(const TRVbsp_curve &cv) {
  std::vector<Bez> out;
  for (int j = 3; j < cv.num_poles; ++j) {
    std::vector<double> p(12), k(8);
    TRVbsp_curve s{};
    s.poles = p.data();
    s.knots = k.data();
    const TRVboolean no = 0;
    BSrc rc = 0;
    BSextrcvspn(&rc, &j, &cv, &s, &no, &no);
    BScnvtomkt(&rc, &s);
    Bez b;
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) b.h[i][c] = s.poles[3 * i + c];
    b.t0 = cv.knots[j];
    b.t1 = cv.knots[j + 1];
    b.box();
    out.push_back(b);
  }
  return out;
}

// Starts from every pairing of spans and keeps a stack of piece pairs that may still meet. Pairs
// with separate boxes are dropped, others are halved until tiny and then polished by Newton on the
// full curves. It suits isolated crossings; a shared stretch would be subdivided along its whole
// length.
std::vector<P3> reference(const TRVbsp_curve &a, const TRVbsp_curve &b) {
  std::vector<std::pair<Bez, Bez>> work;
  for (const Bez &x : spans_of(a))
    for (const Bez &y : spans_of(b)) work.push_back({x, y});
  std::vector<P3> out;
  while (!work.empty()) {
    // Taken by value, because pop_back destroys the stack entry.
    auto [x, y] = work.back();
    work.pop_back();
    bool meet = true;
    // A gap on a single axis is enough to rule a pair out. The 1e-9 margin keeps boxes that merely
    // touch after rounding.
    for (int c = 0; c < 3; ++c)
      if (x.hi[c] + 1e-9 < y.lo[c] || y.hi[c] + 1e-9 < x.lo[c]) meet = false;
    if (!meet) continue;
    if (x.size() < 1e-9 && y.size() < 1e-9) {
      double u = 0.5 * (x.t0 + x.t1), v = 0.5 * (y.t0 + y.t1);
      // Each step solves the linearised gap A + A'du = B + B'dv in the least-squares sense, since
      // three coordinates face two unknowns. The sums build the 2 by 2 normal equations, solved
      // below by Cramer's rule. With A' = (1, 0), B' = (0, 1) and d = (0.2, -0.1), du is 0.2 and
      // dv is 0.1, which closes the gap.
      for (int it = 0; it < 30; ++it) {
        double ea[2][3], eb[2][3];
        BSrc rc = 0;
        BScveval(&a, u, 1, ea, &rc);
        BScveval(&b, v, 1, eb, &rc);
        double d[3], a11 = 0, a12 = 0, a22 = 0, r1 = 0, r2 = 0;
        for (int c = 0; c < 3; ++c) {
          d[c] = eb[0][c] - ea[0][c];
          a11 += ea[1][c] * ea[1][c];
          a12 -= ea[1][c] * eb[1][c];
          a22 += eb[1][c] * eb[1][c];
          r1 += ea[1][c] * d[c];
          r2 -= eb[1][c] * d[c];
        }
        const double det = a11 * a22 - a12 * a12;
        // det / (a11 * a22) is the squared sine of the angle between the tangents, so the test
        // does not depend on their lengths. Parallel tangents or a zero derivative end the
        // iteration before the division, and the negated form also stops on NaN.
        if (!(std::fabs(det) > 1e-30 * a11 * a22)) break;
        u += (r1 * a22 - a12 * r2) / det;
        v += (a11 * r2 - a12 * r1) / det;
      }
      const P3 p = at(a, u);
      bool known = false;
      // Several neighbouring piece pairs can converge to the same crossing. Points closer than
      // 1e-3 are taken as one.
      for (const P3 &q : out) known = known || dist(p, q) < 1e-3;
      // Overlapping boxes do not prove a crossing, so the point counts only if both curves really
      // come within 1e-8 of each other there.
      if (!known && dist(p, at(b, v)) < 1e-8) out.push_back(p);
      continue;
    }
    Bez l, r;
    // Halving the larger piece keeps the two sizes alike, so both fall below 1e-9 without
    // splitting one needlessly.
    if (x.size() >= y.size()) {
      x.split(l, r);
      work.push_back({l, y});
      work.push_back({r, y});
    } else {
      y.split(l, r);
      work.push_back({x, l});
      work.push_back({x, r});
    }
  }
  return out;
}

// ---- the three methods ---------------------------------------------------------------------

std::vector<P3> ours(Curve &a, Curve &b) {
  // The local arrays take up to 16 points. The flag pa tells that the points are in the allocated
  // array xp instead, as needed for the long pair with its hundreds of crossings.
  TRVpoint ip[16], ep[8];
  double p0[16], p1[16], o0[8], o1[8];
  int n = 0, m = 0;
  TRVboolean pa = 0, oa = 0;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BSrc rc = 0;
  BScvcvint(&a.cv, &b.cv, 1, 16, 4, ip, p0, p1, ep, o0, o1, &n, &m, &pa, &oa, &xp, &x0, &x1, &xe, &y0, &y1, &rc);
  std::vector<P3> out;
  const TRVpoint *P = pa ? xp : ip;
  for (int i = 0; i < n; ++i) out.push_back({P[i][0], P[i][1], P[i][2]});
  // The allocated arrays belong to the caller. They are released only now because P may point into
  // xp, and the points had to be copied out first.
  for (void *p : {static_cast<void *>(xp), static_cast<void *>(x0), static_cast<void *>(x1), static_cast<void *>(xe),
                  static_cast<void *>(y0), static_cast<void *>(y1)})
    if (p) BSdbgfree(p);
  return out;
}

std::vector<P3> sisl(Curve &a, Curve &b) {
  int jpt = 0, jcrv = 0, stat = 0;
  double *g1 = nullptr, *g2 = nullptr;
  SISLIntcurve **wc = nullptr;
  s1857(a.sisl2, b.sisl2, 1e-15, 1e-6, &jpt, &g1, &g2, &jcrv, &wc, &stat);
  std::vector<P3> out;
  // s1857 returns parameter values, so the points are evaluated on the first curve to compare them
  // with the other methods. This evaluation is part of the time measured for SISL.
  for (int i = 0; i < jpt; ++i) out.push_back(at(a.cv, g1[i]));
  // SISL hands over arrays from the C allocator, hence free; the list of intersection curves has
  // its own release function. Those curves are not counted as points.
  if (g1) free(g1);
  if (g2) free(g2);
  if (wc) freeIntcrvlist(wc, jcrv);
  return out;
}

std::vector<P3> occt(Curve &a, Curve &b) {
  Geom2dAPI_InterCurveCurve inter(a.occ2, b.occ2, 1e-6);
  std::vector<P3> out;
  // OpenCASCADE numbers its points from 1. A zero z is added so that dist can compare them with
  // the planar reference points.
  for (int i = 1; i <= inter.NbPoints(); ++i) {
    const gp_Pnt2d p = inter.Point(i);
    out.push_back({p.X(), p.Y(), 0.0});
  }
  return out;
}

struct Tally {
  long reference = 0, found = 0, duplicates = 0, points = 0;
};
std::map<std::string, double> seconds;
std::map<std::string, double> cpu_seconds;  // processor time per run
// Assigned, not added to: the library may call a benchmark function several times while it settles
// the iteration count, and the counts must not pile up.
std::map<std::string, Tally> tallies;
std::map<std::string, std::vector<std::vector<P3>>> references;

// The slow reference is worked out once per set name and then reused by the other methods. On a
// hit the pairs argument is ignored, so a name must always stand for the same pairs. References
// into a std::map stay valid when another set is added.
const std::vector<std::vector<P3>> &reference_of(const std::string &set, std::vector<Pair> &pairs) {
  auto it = references.find(set);
  if (it != references.end()) return it->second;
  std::vector<std::vector<P3>> refs;
  for (auto &[a, b] : pairs) refs.push_back(reference(a->cv, b->cv));
  return references[set] = refs;
}

// Times the method over all pairs, then runs it once more outside the timed loop to score its
// points. The counts therefore cost nothing in the measured time.
template <class Method>
void run(benchmark::State &state, const std::string &name, const std::string &set, std::vector<Pair> &pairs,
         Method method) {
  long points = 0;
  for (auto _ : state) {
    // Restarted per iteration, so points holds the crossings of one pass; multiplying by the
    // iteration count then gives the total for the rate. 5000 per pass over 10 iterations count as
    // 50000.
    points = 0;
    for (auto &[a, b] : pairs) points += static_cast<long>(method(*a, *b).size());
  }
  state.counters["crossings/s"] =
      benchmark::Counter(static_cast<double>(points) * state.iterations(), benchmark::Counter::kIsRate);
  // Found against the reference (one found point within 1e-6 per reference
  // crossing) and duplicates (points within 1e-6 of an earlier one).
  const auto &refs = reference_of(set, pairs);
  Tally t;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::vector<P3> got = method(*pairs[i].first, *pairs[i].second);
    t.points += static_cast<long>(got.size());
    t.reference += static_cast<long>(refs[i].size());
    for (const P3 &r : refs[i]) {
      bool hit = false;
      for (const P3 &g : got) hit = hit || dist(g, r) < 1e-6;
      if (hit) ++t.found;
    }
    // Each point is compared only with earlier ones and counted at most once, so three coincident
    // points give two duplicates.
    for (size_t j = 0; j < got.size(); ++j)
      for (size_t k = 0; k < j; ++k)
        if (dist(got[j], got[k]) < 1e-6) {
          ++t.duplicates;
          break;
        }
  }
  tallies[name] = t;
  // A set without reference crossings scores 1, which also avoids dividing by zero.
  state.counters["found/ref"] = t.reference ? static_cast<double>(t.found) / t.reference : 1.0;
  state.counters["duplicates"] = static_cast<double>(t.duplicates);
}

// main rebuilds the timing keys as BM_ plus set plus method, so these function names must keep
// that pattern. The pairs are built while the arguments are evaluated, before timing starts.
void BM_pairs_splinekit(benchmark::State &s) { run(s, "pairs_splinekit", "pairs", planar_pairs(), ours); }
void BM_pairs_s1857(benchmark::State &s) { run(s, "pairs_s1857", "pairs", planar_pairs(), sisl); }
void BM_pairs_occt(benchmark::State &s) { run(s, "pairs_occt", "pairs", planar_pairs(), occt); }
void BM_long_splinekit(benchmark::State &s) { run(s, "long_splinekit", "long", long_pair(), ours); }
void BM_long_s1857(benchmark::State &s) { run(s, "long_s1857", "long", long_pair(), sisl); }
void BM_long_occt(benchmark::State &s) { run(s, "long_occt", "long", long_pair(), occt); }

// ---- distance --------------------------------------------------------------------------------

std::map<std::string, std::vector<double>> distances;

// Returns 1e300 when there is no answer; main recognises this value and leaves the pair out of the
// comparison.
double dist_ours(Curve &a, Curve &b) {
  int num = 0;
  double *p1 = nullptr, *p2 = nullptr, d = 0;
  TRVpoint *q1 = nullptr, *q2 = nullptr;
  BSrc rc = 0;
  BSmdistcvcv(&a.cv, &b.cv, &num, &p1, &p2, &q1, &q2, &d, &rc);
  for (void *p : {static_cast<void *>(p1), static_cast<void *>(p2), static_cast<void *>(q1), static_cast<void *>(q2)})
    if (p) BSdbgfree(p);
  return rc == 0 ? d : 1e300;
}
double dist_occt(Curve &a, Curve &b) {
  // OpenCASCADE reports failure by exceptions. Catching them here costs the method one unanswered
  // pair and lets the run go on. LowerDistance needs at least one extremum, hence the test before
  // it.
  try {
    GeomAPI_ExtremaCurveCurve ext(a.occ3, b.occ3);
    if (ext.NbExtrema() > 0) return ext.LowerDistance();
  } catch (const Standard_Failure &) {
  }
  return 1e300;
}
double dist_sisl(Curve &a, Curve &b) {
  int jpt = 0, jcrv = 0, stat = 0;
  double *g1 = nullptr, *g2 = nullptr;
  SISLIntcurve **wc = nullptr;
  s1955(a.sisl3, b.sisl3, 1e-15, 1e-6, &jpt, &g1, &g2, &jcrv, &wc, &stat);
  double d = 1e300;
  // s1955 gives matching parameters on both curves, one pair per closest point. The smallest
  // distance wins, and with no points d keeps the no-answer value.
  for (int i = 0; i < jpt; ++i) d = std::min(d, dist(at(a.cv, g1[i]), at(b.cv, g2[i])));
  if (g1) free(g1);
  if (g2) free(g2);
  if (wc) freeIntcrvlist(wc, jcrv);
  return d;
}

// Every pass overwrites d, so the distances stored after the loop come from the last one. The
// index in d is the pair's index, which lets main compare the methods pair by pair.
template <class Method>
void run_distance(benchmark::State &state, const std::string &name, Method method) {
  auto &pairs = disjoint_pairs();
  std::vector<double> d(pairs.size());
  for (auto _ : state)
    for (size_t i = 0; i < pairs.size(); ++i) d[i] = method(*pairs[i].first, *pairs[i].second);
  distances[name] = d;
  // Rate and invert together give elapsed seconds per pair: 1000 pairs over 10 iterations in 0.2 s
  // come to 20 microseconds.
  state.counters["us/pair"] = benchmark::Counter(static_cast<double>(pairs.size()) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
}

void BM_distance_splinekit(benchmark::State &s) { run_distance(s, "splinekit", dist_ours); }
void BM_distance_occt(benchmark::State &s) { run_distance(s, "occt", dist_occt); }
void BM_distance_s1955(benchmark::State &s) { run_distance(s, "s1955", dist_sisl); }

BENCHMARK(BM_pairs_splinekit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pairs_s1857)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pairs_occt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_splinekit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_s1857)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_occt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_distance_splinekit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_distance_occt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_distance_s1955)->Unit(benchmark::kMillisecond);

// Stores both wall and processor time of each run before passing it on to the console output.
class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &r : runs)
      if (r.iterations > 0) {
        seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        cpu_seconds[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

// The plane, self- and curve-surface figures (bench_bscut.cpp).
void report_cuts(const std::map<std::string, double> &seconds);
// The analytic-surface figures (bench_bsanalytic.cpp).
void report_analytic(const std::map<std::string, double> &seconds);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nintersections: ratio peer time / splinekit time (above 1: splinekit faster)\n");
  for (const char *set : {"pairs", "long"}) {
    const std::string o = std::string("BM_") + set + "_splinekit";
    for (const char *peer : {"s1857", "occt"}) {
      const std::string p = std::string("BM_") + set + "_" + peer;
      // Checked before the lookup because a filter may have skipped either benchmark, and
      // operator[] would insert a zero time.
      if (seconds.count(o) && seconds.count(p) && seconds[o] > 0)
        std::printf("  %-6s %-6s %8.2f\n", set, peer, seconds[p] / seconds[o]);
    }
  }
  std::printf("found / reference, duplicates:\n");
  for (const auto &[name, t] : tallies)
    std::printf("  %-16s %ld / %ld (%.4f), %ld duplicates, %ld points\n", name.c_str(), t.found, t.reference,
                t.reference ? static_cast<double>(t.found) / t.reference : 1.0, t.duplicates, t.points);
  // The ratios need splinekit's own time, so the distance part is printed only if its benchmark
  // ran.
  if (distances.count("splinekit")) {
    const auto &pairs = disjoint_pairs();
    std::printf("\ndistance of %zu disjoint pairs: ratio peer time / splinekit time\n", pairs.size());
    for (const char *peer : {"occt", "s1955"}) {
      const std::string p = std::string("BM_distance_") + peer;
      if (seconds.count(p) && seconds.count("BM_distance_splinekit"))
        std::printf("  %-6s %8.2f\n", peer, seconds[p] / seconds["BM_distance_splinekit"]);
    }
    // The least distance any method found (with an answer) is the reference.
    std::map<std::string, double> excess;
    std::map<std::string, int> unanswered;
    for (size_t i = 0; i < pairs.size(); ++i) {
      double best = 1e300;
      // The no-answer value of 1e300 loses to any real distance. Answers of 0.10, 0.10 and 0.13
      // make 0.10 the best and charge the third method an excess of 0.03.
      for (const auto &[m, d] : distances) best = std::min(best, d[i]);
      for (const auto &[m, d] : distances) {
        // Compared with a slightly lower bound than 1e300. Without this branch a missing answer
        // would swamp the largest excess.
        if (d[i] >= 1e299) {
          ++unanswered[m];
          continue;
        }
        excess[m] = std::max(excess[m], d[i] - best);
      }
    }
    // Looking up unanswered[m] adds a zero for a method that answered every pair, which is the
    // number wanted here.
    for (const auto &[m, e] : excess)
      std::printf("  %-10s largest excess over the least distance found %.3g, pairs without an answer %d\n", m.c_str(),
                  e, unanswered[m]);
  }
  // This report receives wall-clock times, the next one processor times. Both come after the runs,
  // when Collect has filled the maps.
  report_cuts(seconds);
  report_analytic(cpu_seconds);
  benchmark::Shutdown();
  return 0;
}
