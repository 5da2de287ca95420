// Nearest points and tessellation against OpenCASCADE, side by side in one
// run: projection of 10^5 random points onto a 200-span cubic and onto a
// 200-span rational quadratic by BSmdstptscv against
// GeomAPI_ProjectPointOnCurve on the same points (points per second and the
// largest difference of distance), and chord-height tessellation of the same
// curves at chrdht_tol 1e-4 by BSchtptstcv against
// GCPnts_TangentialDeflection at deflection 1e-4 (time and point count).
// After the run a table gives the ratios (peer time / our time: above 1 when
// ours is faster).
#include <benchmark/benchmark.h>

#include <GCPnts_TangentialDeflection.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"

namespace {

constexpr int kPoints = 100000;
constexpr int kSpans = 200;

// One curve in two forms, for splinekit and for OpenCASCADE. cart holds plain coordinates, and
// poles holds them multiplied by the weight. cv points into the vectors, so a Shape may be moved,
// which keeps their buffers, but a copy would still point at the source's arrays.
struct Shape {
  std::vector<double> poles, knots, weights, cart;
  TRVbsp_curve cv{};
  Handle(Geom_BSplineCurve) peer;
};

// A wavy clamped curve of kSpans spans along x, order k, optionally rational.
Shape make_shape(int k, bool rational, unsigned seed) {
  Shape s;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> y(-0.5, 0.5), w(0.5, 2.0);
  // Poles for simple inner knots: 200 + 4 - 1 = 203 for the cubic and 202 for the quadratic.
  const int n = kSpans + k - 1;
  for (int i = 0; i < n; ++i) {
    const double wi = rational ? w(gen) : 1.0;
    // Braced lists are evaluated from left to right, so y is drawn before z and a seed gives the
    // same curve each time.
    s.cart.insert(s.cart.end(), {i * 0.5, y(gen), y(gen) * 0.3});
    s.weights.push_back(wi);
    // splinekit gets weighted poles: x = 1.0 with weight 1.5 is stored as 1.5. Without weights wi
    // is 1 and the values equal cart.
    s.poles.insert(s.poles.end(), {i * 0.5 * wi, s.cart[3 * i + 1] * wi, s.cart[3 * i + 2] * wi});
  }
  // k equal knots at both ends clamp the curve to its first and last poles. With 199 inner knots
  // that makes 199 + 2k, which equals n + k: 207 for the cubic.
  for (int i = 0; i < k; ++i) s.knots.push_back(0.0);
  for (int i = 1; i < kSpans; ++i) s.knots.push_back(i);
  for (int i = 0; i < k; ++i) s.knots.push_back(kSpans);
  s.cv.order = static_cast<TRVshort>(k);
  s.cv.num_poles = n;
  s.cv.num_knots = n + k;
  s.cv.poles = s.poles.data();
  s.cv.knots = s.knots.data();
  s.cv.rational = rational ? 1 : 0;
  s.cv.weights = rational ? s.weights.data() : nullptr;
  // OpenCASCADE arrays start at 1, hence the i + 1 below. It receives plain coordinates and
  // separate weights, not the weighted poles.
  TColgp_Array1OfPnt pts(1, n);
  TColStd_Array1OfReal wts(1, n);
  for (int i = 0; i < n; ++i) {
    pts.SetValue(i + 1, gp_Pnt(s.cart[3 * i], s.cart[3 * i + 1], s.cart[3 * i + 2]));
    wts.SetValue(i + 1, s.weights[i]);
  }
  // The peer wants distinct knots with multiplicities: 201 values from 0 to 200, k times at the
  // ends and once inside, which describes the same knot vector.
  TColStd_Array1OfReal kn(1, kSpans + 1);
  TColStd_Array1OfInteger mu(1, kSpans + 1);
  for (int i = 0; i <= kSpans; ++i) {
    kn.SetValue(i + 1, i);
    mu.SetValue(i + 1, (i == 0 || i == kSpans) ? k : 1);
  }
  // The last argument is the degree, one less than the order. The handle takes ownership of the
  // new curve.
  s.peer = rational ? new Geom_BSplineCurve(pts, wts, kn, mu, k - 1)
                    : new Geom_BSplineCurve(pts, kn, mu, k - 1);
  return s;
}

std::vector<double> random_points(unsigned seed) {
  std::mt19937 gen(seed);
  // x covers the length of the cubic, whose last pole lies at 202 * 0.5 = 101. y and z reach
  // beyond the curve's own band of 0.5 and 0.15, so points fall both near it and well away from
  // it.
  std::uniform_real_distribution<double> x(0.0, kSpans * 0.5 + 1.0), y(-1.0, 1.0);
  std::vector<double> p(3 * kPoints);
  for (int i = 0; i < kPoints; ++i) {
    p[3 * i] = x(gen);
    p[3 * i + 1] = y(gen);
    p[3 * i + 2] = y(gen) * 0.5;
  }
  return p;
}

// Built on the first call from a fixed seed. The benchmarks pass it as an argument, so building
// happens before the timed loop.
Shape &cubic() {
  static Shape s = make_shape(4, false, 1);
  return s;
}
Shape &rational() {
  static Shape s = make_shape(3, true, 2);
  return s;
}
const std::vector<double> &points() {
  static std::vector<double> p = random_points(3);
  return p;
}

std::map<std::string, double> seconds;  // per iteration, by benchmark name
std::map<std::string, double> max_diff;

// Nearest distance by the peer: interior extrema plus both ends.
double peer_distance(const Shape &s, const double *p, GeomAPI_ProjectPointOnCurve &proj) {
  const gp_Pnt q(p[0], p[1], p[2]);
  proj.Perform(q);
  // The projection finds perpendicular feet, and a point beyond an end may have none there.
  // Measuring both ends covers that case and gives a valid distance when NbPoints is 0.
  double d = std::min(s.peer->Value(s.peer->FirstParameter()).Distance(q),
                      s.peer->Value(s.peer->LastParameter()).Distance(q));
  if (proj.NbPoints() > 0) d = std::min(d, proj.LowerDistance());
  return d;
}

void project_ours(benchmark::State &state, Shape &s, const char *name) {
  const auto &p = points();
  std::vector<double> u(kPoints), base(3 * kPoints), d(kPoints);
  for (auto _ : state) {
    TRVboolean on = 0;
    BSrc rc = 0;
    // One call handles the whole set, writing three coordinates per point to base and one distance
    // to d. The peer is called once per point instead.
    BSmdstptscv(kPoints, p.data(), &s.cv, u.data(), base.data(), d.data(), &on, &rc);
    if (rc != 0) state.SkipWithError("BSmdstptscv failed");
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(kPoints) * state.iterations(), benchmark::Counter::kIsRate);
  // Largest difference of distance against the peer on the same points.
  GeomAPI_ProjectPointOnCurve proj;
  proj.Init(s.peer, s.peer->FirstParameter(), s.peer->LastParameter());
  double worst = 0.0;
  // Compares every tenth point, 10,000 in total. This runs after the timed loop and does not
  // affect the rate.
  for (int i = 0; i < kPoints; i += 10)
    worst = std::max(worst, std::fabs(d[i] - peer_distance(s, &p[3 * i], proj)));
  state.counters["max |d - d_peer|"] = worst;
  max_diff[name] = worst;
}

void project_peer(benchmark::State &state, Shape &s) {
  const auto &p = points();
  GeomAPI_ProjectPointOnCurve proj;
  // Set up once outside the loop, so the timing covers the searches and the end distances.
  proj.Init(s.peer, s.peer->FirstParameter(), s.peer->LastParameter());
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < kPoints; ++i) sum += peer_distance(s, &p[3 * i], proj);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(kPoints) * state.iterations(), benchmark::Counter::kIsRate);
}

void tessellate_ours(benchmark::State &state, Shape &s) {
  BSrc rc = 0;
  // The chord tolerance is a global parameter. It is saved here and put back after the loop, so
  // later benchmarks see the old value.
  const double saved = BSparameters[BSTOLCHRDHT];
  BSchangepar(&rc, BSTOLCHRDHT, 1e-4);
  int num = 0;
  for (auto _ : state) {
    double *pts = nullptr, *pars = nullptr;
    BSchtptstcv(&s.cv, &num, &pts, &pars, &rc);
    if (rc != 0) state.SkipWithError("BSchtptstcv failed");
    // The call hands over new arrays on each pass, which must be released here or memory would
    // grow with the iteration count. The release is timed.
    BSdbgfree(pts);
    BSdbgfree(pars);
  }
  BSchangepar(&rc, BSTOLCHRDHT, saved);
  state.counters["points"] = num;
}

void tessellate_peer(benchmark::State &state, Shape &s) {
  GeomAdaptor_Curve ad(s.peer);
  int num = 0;
  for (auto _ : state) {
    // The angle limit of nearly pi hardly restricts the result, which leaves the chord deflection
    // of 1e-4 to decide the point count, as in our run. The 2 is the smallest number of points
    // allowed.
    GCPnts_TangentialDeflection t(ad, 3.14159, 1e-4, 2);
    num = t.NbPoints();
  }
  state.counters["points"] = num;
}

void BM_project_cubic_splinekit(benchmark::State &st) { project_ours(st, cubic(), "cubic"); }
void BM_project_cubic_occt(benchmark::State &st) { project_peer(st, cubic()); }
void BM_project_rational_splinekit(benchmark::State &st) { project_ours(st, rational(), "rational"); }
void BM_project_rational_occt(benchmark::State &st) { project_peer(st, rational()); }
void BM_tessellate_cubic_splinekit(benchmark::State &st) { tessellate_ours(st, cubic()); }
void BM_tessellate_cubic_occt(benchmark::State &st) { tessellate_peer(st, cubic()); }
void BM_tessellate_rational_splinekit(benchmark::State &st) { tessellate_ours(st, rational()); }
void BM_tessellate_rational_occt(benchmark::State &st) { tessellate_peer(st, rational()); }

// Projections are reported in milliseconds and tessellations in microseconds. Both sides of a pair
// must share the unit, since the final ratio divides the stored times directly.
BENCHMARK(BM_project_cubic_splinekit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_project_cubic_occt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_project_rational_splinekit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_project_rational_occt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tessellate_cubic_splinekit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tessellate_cubic_occt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tessellate_rational_splinekit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tessellate_rational_occt)->Unit(benchmark::kMicrosecond);

// Records the time per iteration of every run for the ratio table.
class Collect : public benchmark::ConsoleReporter {
 public:
  // Stores the adjusted real time under the full benchmark name and then lets the console reporter
  // print as usual. Runs without iterations are left out and so get no ratio.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &r : runs)
      if (r.iterations > 0) seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio (OpenCASCADE time / splinekit time; above 1: splinekit faster)\n");
  for (const char *what : {"project_cubic", "project_rational", "tessellate_cubic",
                           "tessellate_rational"}) {
    const std::string ours = std::string("BM_") + what + "_splinekit";
    const std::string peer = std::string("BM_") + what + "_occt";
    // count is checked before operator[], which would otherwise insert a zero for a benchmark that
    // did not run. 300 ms for the peer against 100 ms for ours prints 3.00.
    if (seconds.count(ours) && seconds.count(peer) && seconds[ours] > 0)
      std::printf("  %-22s %8.2f\n", what, seconds[peer] / seconds[ours]);
  }
  // Filled by project_ours, so nothing is printed here when a filter left those runs out.
  for (const auto &[name, d] : max_diff)
    std::printf("  largest |distance - peer distance|, %s: %.3g\n", name.c_str(), d);
  benchmark::Shutdown();
  return 0;
}
