// Surface evaluation per point against OpenCASCADE, side by side in one run:
// BSsfeval (nd 0 and nd 2) at the points of a 200 x 200 parameter grid, and
// the grid routines BSsfarrev0 / BSsfarrev1 on that grid, against
// Geom_BSplineSurface::D0 / D1 / D2 at the same parameters. Surfaces of
// 30 x 30 poles: bicubic and rational biquadratic. Every benchmark reports
// nanoseconds per point; after the run a table gives the ratio splinekit /
// OpenCASCADE for each pair.
#include <benchmark/benchmark.h>

#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bs_surface.h"
#include "splinekit.h"

namespace {

// Measures the cost per point of evaluating B-spline surfaces with splinekit and with OpenCASCADE.
// Each benchmark builds its surface from the order and the rational flag in its arguments, and the
// peer benchmarks convert that same surface, so both sides evaluate equal shapes at equal
// parameters. A shared helper turns the iteration count into time per point, and the custom
// reporter collects those figures by benchmark name. When all runs are over it looks the pairs up
// by name, so the registered names and argument names must match its table.
constexpr int kPoles = 30;
constexpr int kGrid = 200;

// Holds one test surface in two forms: Cartesian poles for peer() and poles multiplied by their
// weights for splinekit. sf points into the object's own vectors, so a copy would still refer to
// the original; make() avoids this by constructing its result directly in the caller's variable.
struct BenchSurface {
  int order;
  bool rational;
  std::vector<double> cart, stored, weights, knots, pars;
  TRVbsp_surface sf{};

  BenchSurface(int k, bool rat) : order(k), rational(rat) {
    // The seed depends on the shape alone (8 for order 4 non-rational, 7 for order 3 rational), so
    // all benchmarks of one shape get the same surface.
    std::mt19937 gen(k * 2 + rat);
    std::uniform_real_distribution<double> coord(-10, 10), w(0.5, 2.0);
    cart.resize(3 * kPoles * kPoles);
    for (double &x : cart) x = coord(gen);
    // Weights of 1 are filled in even for a non-rational surface, so the product below and peer()
    // need no special case; sf.weights is still null then.
    weights.assign(kPoles * kPoles, 1.0);
    if (rat)
      for (double &x : weights) x = w(gen);
    stored = cart;
    for (int i = 0; i < kPoles * kPoles; ++i)
      for (int c = 0; c < 3; ++c) stored[3 * i + c] *= weights[i];
    // Clamped uniform knots on [0, 1], shared by both directions: order 4 gives 26 interior knots
    // and 4 + 26 + 4 = 34 in all, which is kPoles + k.
    const int interior = kPoles - k;
    knots.assign(k, 0.0);
    for (int i = 1; i <= interior; ++i) knots.push_back(static_cast<double>(i) / (interior + 1));
    knots.insert(knots.end(), k, 1.0);
    sf.u_order = sf.v_order = static_cast<TRVshort>(k);
    sf.u_num_poles = sf.v_num_poles = kPoles;
    sf.u_num_knots = sf.v_num_knots = kPoles + k;
    sf.poles = stored.data();
    sf.u_knots = sf.v_knots = knots.data();
    sf.rational = rat ? 1 : 0;
    sf.weights = rat ? weights.data() : nullptr;
    // Cell midpoints from 0.0025 to 0.9975 avoid the ends of the range. They also miss the
    // interior knots: (2i + 1) / 400 = j / 27 would need 27(2i + 1) = 400j, an odd number equal to
    // an even one, and order 3 with its 28ths fails likewise.
    for (int i = 0; i < kGrid; ++i) pars.push_back((i + 0.5) / kGrid);
  }
};

// Builds the OpenCASCADE twin from the Cartesian poles and separate weights, since that library
// does not take poles already multiplied by weights.
Handle(Geom_BSplineSurface) peer(const BenchSurface &b) {
  TColgp_Array2OfPnt poles(1, kPoles, 1, kPoles);
  TColStd_Array2OfReal weights(1, kPoles, 1, kPoles);
  for (int j = 0; j < kPoles; ++j)
    for (int i = 0; i < kPoles; ++i) {
      // The u index runs fastest in the stored poles: i = 2, j = 1 is pole 32. The peer's arrays
      // count from 1, hence the + 1 below.
      const int p = j * kPoles + i;
      poles.SetValue(i + 1, j + 1, gp_Pnt(b.cart[3 * p], b.cart[3 * p + 1], b.cart[3 * p + 2]));
      weights.SetValue(i + 1, j + 1, b.weights[p]);
    }
  const int interior = kPoles - b.order;
  TColStd_Array1OfReal knots(1, interior + 2);
  TColStd_Array1OfInteger mults(1, interior + 2);
  for (int i = 0; i < interior + 2; ++i) {
    // This is the same expression as in BenchSurface, so the interior knots are equal to the last
    // bit; i = interior + 1 gives exactly 1.
    knots.SetValue(i + 1, static_cast<double>(i) / (interior + 1));
    mults.SetValue(i + 1, (i == 0 || i == interior + 1) ? b.order : 1);
  }
  if (b.rational)
    return new Geom_BSplineSurface(poles, weights, knots, knots, mults, mults, b.order - 1, b.order - 1);
  return new Geom_BSplineSurface(poles, knots, knots, mults, mults, b.order - 1, b.order - 1);
}

void report(benchmark::State &state) {
  const double n = static_cast<double>(state.iterations()) * kGrid * kGrid;
  state.SetItemsProcessed(static_cast<int64_t>(n));
  // A rate is n divided by time, and inverting it gives seconds per point: 40000 points in 4 ms
  // make 1e-7. RatioReporter scales this to nanoseconds and finds it by the counter's name.
  state.counters["ns_per_point"] =
      benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BenchSurface make(const benchmark::State &state) {
  return BenchSurface(static_cast<int>(state.range(0)), state.range(1) != 0);
}

void BM_BSsfeval_nd0(benchmark::State &state) {
  auto b = make(state);
  double e[1][3];
  BSrc rc = 0;
  for (auto _ : state)
    for (double v : b.pars)
      for (double u : b.pars) {
        BSsfeval(&b.sf, u, v, 0, e, &rc);
        benchmark::DoNotOptimize(e);
      }
  report(state);
}

void BM_BSsfeval_nd2(benchmark::State &state) {
  auto b = make(state);
  // Nine rows are reserved for nd 2, where nd 0 above needs one.
  double e[9][3];
  BSrc rc = 0;
  for (auto _ : state)
    for (double v : b.pars)
      for (double u : b.pars) {
        BSsfeval(&b.sf, u, v, 2, e, &rc);
        benchmark::DoNotOptimize(e);
      }
  report(state);
}

void BM_BSsfarrev0(benchmark::State &state) {
  auto b = make(state);
  std::vector<double> out(3 * kGrid * kGrid);
  BSrc rc = 0;
  for (auto _ : state) {
    // One call covers the whole grid, so an iteration counts 200 x 200 points here just as in the
    // point-by-point loops. The output is allocated before the loop and stays out of the timing.
    BSsfarrev0(&rc, &b.sf, kGrid, b.pars.data(), kGrid, b.pars.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}

void BM_BSsfarrev1(benchmark::State &state) {
  auto b = make(state);
  std::vector<double> out(3 * kGrid * kGrid), pu(out.size()), pv(out.size());
  BSrc rc = 0;
  for (auto _ : state) {
    BSsfarrev1(&rc, &b.sf, kGrid, b.pars.data(), kGrid, b.pars.data(), out.data(), pu.data(), pv.data());
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}

void BM_occt_D0(benchmark::State &state) {
  auto b = make(state);
  auto s = peer(b);
  gp_Pnt p;
  for (auto _ : state)
    for (double v : b.pars)
      for (double u : b.pars) {
        s->D0(u, v, p);
        benchmark::DoNotOptimize(p);
      }
  report(state);
}

// Point and both first derivatives, one call a point, as the peer of the grid routine BSsfarrev1.
void BM_occt_D1(benchmark::State &state) {
  auto b = make(state);
  auto s = peer(b);
  gp_Pnt p;
  gp_Vec du, dv;
  for (auto _ : state)
    for (double v : b.pars)
      for (double u : b.pars) {
        s->D1(u, v, p, du, dv);
        benchmark::DoNotOptimize(dv);
      }
  report(state);
}

void BM_occt_D2(benchmark::State &state) {
  auto b = make(state);
  auto s = peer(b);
  gp_Pnt p;
  gp_Vec du, dv, duu, dvv, duv;
  for (auto _ : state)
    for (double v : b.pars)
      for (double u : b.pars) {
        s->D2(u, v, p, du, dv, duu, dvv, duv);
        benchmark::DoNotOptimize(duv);
      }
  report(state);
}

// Bicubic non-rational (4, 0) and rational biquadratic (3, 1).
void shapes(benchmark::internal::Benchmark *b) {
  b->Args({4, 0});
  b->Args({3, 1});
  // These names become part of each benchmark's name, as in "BM_occt_D0/order:4/rational:0", which
  // Finalize() uses as its key; change both together.
  b->ArgNames({"order", "rational"});
}

BENCHMARK(BM_BSsfeval_nd0)->Apply(shapes);
BENCHMARK(BM_occt_D0)->Apply(shapes);
BENCHMARK(BM_BSsfeval_nd2)->Apply(shapes);
BENCHMARK(BM_occt_D2)->Apply(shapes);
BENCHMARK(BM_BSsfarrev0)->Apply(shapes);
BENCHMARK(BM_BSsfarrev1)->Apply(shapes);
BENCHMARK(BM_occt_D1)->Apply(shapes);

// Console output plus a ratio table of the pairs at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Called as results come in, so figures gather in ns_ across calls. A later run of the same name
  // replaces the earlier figure.
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto &r : runs) {
      auto it = r.counters.find("ns_per_point");
      // The inverted rate is in seconds per point.
      if (it != r.counters.end()) ns_[r.benchmark_name()] = it->second.value * 1e9;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::pair<const char *, const char *> pairs[] = {{"BM_BSsfeval_nd0", "BM_occt_D0"},
                                                           {"BM_BSsfeval_nd2", "BM_occt_D2"},
                                                           {"BM_BSsfarrev0", "BM_occt_D0"},
                                                           {"BM_BSsfarrev1", "BM_occt_D1"}};
    std::printf("\n%-18s %-12s %-22s %12s %12s %8s\n", "splinekit", "peer", "surface", "ns/point",
                "peer ns/pt", "ratio");
    for (const auto &[ours, theirs] : pairs)
      for (const char *shape : {"/order:4/rational:0", "/order:3/rational:1"}) {
        auto a = ns_.find(std::string(ours) + shape), b = ns_.find(std::string(theirs) + shape);
        // A benchmark left out by a command-line filter has no entry, and its pair is skipped.
        if (a == ns_.end() || b == ns_.end()) continue;
        // The + 3 drops "BM_" and the + 1 the leading slash. A ratio below 1 means splinekit is
        // faster.
        std::printf("%-18s %-12s %-22s %12.1f %12.1f %8.2f\n", ours + 3, theirs + 3, shape + 1,
                    a->second, b->second, a->second / b->second);
      }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize() has already removed the flags it knows, so whatever remains is a mistake and
  // stops the run before anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
