// Curve evaluation per point: BScveval (point; point and three derivatives)
// and BScvarrev0 (a sorted sweep) against the peer's evaluation of the same
// clamped rational and non-rational curves at orders 3, 4 and 8: OpenCASCADE's
// Geom_BSplineCurve::D0 / D3, or SISL's s1227 / s1221 where OpenCASCADE is
// missing; the sweep against OpenCASCADE's GeomAdaptor_Curve, which keeps the
// current span in polynomial form. Every benchmark reports nanoseconds per
// evaluated parameter; at the end the program prints the speed ratios (peer
// time / our time, above 1 when ours is faster) per order, from the fastest
// repetition of each. On a busy machine steady them with
// --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <random>
#include <vector>

#include "bs_eval.h"
#include "splinekit.h"

#if BENCH_PEER_OCCT
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#else
#include <sisl.h>
#endif

namespace {

// Times curve evaluation on generated clamped B-splines, giving the library and a peer the same
// geometry. A BenchCurve is seeded from its order and rational flag, so two benchmarks run with
// equal arguments measure the same curve and parameters; peer_curve turns it into the peer's own
// object. The reporter keeps the fastest run under a name built from function and arguments, and
// PrintRatios rebuilds those names to pair the two sides. Renaming a benchmark or an argument
// therefore means changing the strings there too.
constexpr int kPoles = 40;
constexpr int kParams = 1000;

// A clamped curve with uniform interior knots; poles Cartesian, stored
// multiplied by the weights for the record.
struct BenchCurve {
  int order;
  bool rational;
  // A pole at (3, 4, 5) with weight 2 stays (3, 4, 5) in cart and becomes (6, 8, 10) in stored,
  // the form handed to the library.
  std::vector<double> cart, stored, weights, knots, pars;
  // Borrows the buffers of the vectors above, so those must not be resized once it is set; a
  // copied BenchCurve would still point into the source's storage.
  TRVbsp_curve cv{};

  BenchCurve(int k, bool rat) : order(k), rational(rat) {
    std::mt19937 gen(k * 2 + rat);
    std::uniform_real_distribution<double> coord(-10, 10), w(0.5, 2.0);
    cart.resize(3 * kPoles);
    for (double &x : cart) x = coord(gen);
    weights.assign(kPoles, 1.0);
    if (rat)
      for (double &x : weights) x = w(gen);
    stored = cart;
    for (int i = 0; i < kPoles; ++i)
      for (int c = 0; c < 3; ++c) stored[3 * i + c] *= weights[i];
    // A clamped curve needs poles + order knots: k zeros, kPoles - k interior values and k ones.
    // Order 4 gives 4 + 36 + 4 = 44, with interior knots 1/37 to 36/37.
    const int interior = kPoles - k;
    knots.assign(k, 0.0);
    for (int i = 1; i <= interior; ++i) knots.push_back(static_cast<double>(i) / (interior + 1));
    knots.insert(knots.end(), k, 1.0);
    cv.order = static_cast<TRVshort>(k);
    cv.num_poles = kPoles;
    cv.num_knots = kPoles + k;
    cv.poles = stored.data();
    cv.knots = knots.data();
    cv.rational = rat ? 1 : 0;
    cv.weights = rat ? weights.data() : nullptr;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    pars.resize(kParams);
    for (double &x : pars) x = u(gen);
  }
};

#if BENCH_PEER_OCCT
// OpenCASCADE takes Cartesian poles with separate weights, hence cart and not stored. It wants
// distinct knots with multiplicities instead of a repeated knot vector: at order 4 that is 38
// knots, the two ends with multiplicity 4 and 36 single ones, adding up to the same 44.
Handle(Geom_BSplineCurve) peer_curve(const BenchCurve &b) {
  TColgp_Array1OfPnt poles(1, kPoles);
  TColStd_Array1OfReal weights(1, kPoles);
  for (int i = 0; i < kPoles; ++i) {
    poles.SetValue(i + 1, gp_Pnt(b.cart[3 * i], b.cart[3 * i + 1], b.cart[3 * i + 2]));
    weights.SetValue(i + 1, b.weights[i]);
  }
  const int interior = kPoles - b.order;
  TColStd_Array1OfReal knots(1, interior + 2);
  TColStd_Array1OfInteger mults(1, interior + 2);
  for (int i = 0; i < interior + 2; ++i) {
    knots.SetValue(i + 1, static_cast<double>(i) / (interior + 1));
    mults.SetValue(i + 1, (i == 0 || i == interior + 1) ? b.order : 1);
  }
  if (b.rational) return new Geom_BSplineCurve(poles, weights, knots, mults, b.order - 1);
  return new Geom_BSplineCurve(poles, knots, mults, b.order - 1);
}
#else
// SISL takes a rational curve as homogeneous coefficients (wx, wy, wz, w), so the weighted poles
// go in unchanged with the weight appended, and kind 2 replaces kind 1. The final 1 has newCurve
// copy the arrays, so local vectors are enough. The caller releases the result with freeCurve.
SISLCurve *peer_curve(const BenchCurve &b) {
  std::vector<double> knots(b.knots);
  if (!b.rational) {
    std::vector<double> coef(b.cart);
    return newCurve(kPoles, b.order, knots.data(), coef.data(), 1, 3, 1);
  }
  std::vector<double> coef(4 * kPoles);
  for (int i = 0; i < kPoles; ++i) {
    for (int c = 0; c < 3; ++c) coef[4 * i + c] = b.stored[3 * i + c];
    coef[4 * i + 3] = b.weights[i];
  }
  return newCurve(kPoles, b.order, knots.data(), coef.data(), 2, 3, 1);
}
#endif

void report(benchmark::State &state) {
  state.SetItemsProcessed(state.iterations() * kParams);
  // kIsRate divides the count by the elapsed time and kInvert turns that into time per parameter:
  // 1,000,000 parameters in 0.02 s come out as 2e-8 s, or 20 ns.
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kParams), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BScveval_point(benchmark::State &state) {
  BenchCurve b(static_cast<int>(state.range(0)), state.range(1) != 0);
  double eval[1][3];
  BSrc rc = 0;
  for (auto _ : state)
    for (double u : b.pars) {
      BScveval(&b.cv, u, 0, eval, &rc);
      benchmark::DoNotOptimize(eval);
    }
  report(state);
}

void BM_BScveval_d3(benchmark::State &state) {
  BenchCurve b(static_cast<int>(state.range(0)), state.range(1) != 0);
  double eval[4][3];
  BSrc rc = 0;
  for (auto _ : state)
    for (double u : b.pars) {
      BScveval(&b.cv, u, 3, eval, &rc);
      benchmark::DoNotOptimize(eval);
    }
  report(state);
}

void BM_BScvarrev0_sweep(benchmark::State &state) {
  BenchCurve b(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::vector<double> sorted(b.pars);
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> out(3 * kParams);
  BSrc rc = 0;
  for (auto _ : state) {
    // One call covers the 1000 sorted parameters, so call overhead is paid once per sweep, while
    // the point benchmark pays it per parameter.
    BScvarrev0(&rc, &b.cv, sorted.data(), kParams, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}

void BM_peer_point(benchmark::State &state) {
  BenchCurve b(static_cast<int>(state.range(0)), state.range(1) != 0);
  auto peer = peer_curve(b);
#if BENCH_PEER_OCCT
  gp_Pnt p;
  for (auto _ : state)
    for (double u : b.pars) {
      peer->D0(u, p);
      benchmark::DoNotOptimize(p);
    }
#else
  double out[3];
  // Kept outside the loops because SISL reads left as a first guess for the knot span and writes
  // back the span it found.
  int left = 0, stat = 0;
  for (auto _ : state)
    for (double u : b.pars) {
      s1227(peer, 0, u, &left, out, &stat);
      benchmark::DoNotOptimize(out);
    }
  freeCurve(peer);
#endif
  report(state);
}

void BM_peer_d3(benchmark::State &state) {
  BenchCurve b(static_cast<int>(state.range(0)), state.range(1) != 0);
  auto peer = peer_curve(b);
#if BENCH_PEER_OCCT
  gp_Pnt p;
  gp_Vec v1, v2, v3;
  for (auto _ : state)
    for (double u : b.pars) {
      peer->D3(u, p, v1, v2, v3);
      benchmark::DoNotOptimize(v3);
    }
#else
  double out[12];
  int left = 0, stat = 0;
  for (auto _ : state)
    for (double u : b.pars) {
      s1221(peer, 3, u, &left, out, &stat);
      benchmark::DoNotOptimize(out);
    }
  freeCurve(peer);
#endif
  report(state);
}

void BM_peer_sweep(benchmark::State &state) {
  BenchCurve b(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::vector<double> sorted(b.pars);
  std::sort(sorted.begin(), sorted.end());
  auto peer = peer_curve(b);
#if BENCH_PEER_OCCT
  // The adaptor keeps the polynomial form of the current span in a cache, the
  // fastest way OpenCASCADE offers through sorted parameters.
  GeomAdaptor_Curve adaptor(peer);
  gp_Pnt p;
  for (auto _ : state)
    for (double u : sorted) {
      // Order 4 has 37 spans, so sorted parameters stay in one span for about 27 calls on average
      // before the cached polynomial must be rebuilt.
      adaptor.D0(u, p);
      benchmark::DoNotOptimize(p);
    }
#else
  double out[3];
  int left = 0, stat = 0;
  for (auto _ : state)
    for (double u : sorted) {
      s1227(peer, 0, u, &left, out, &stat);
      benchmark::DoNotOptimize(out);
    }
  freeCurve(peer);
#endif
  report(state);
}

// Orders 3, 4 and 8, non-rational (0) and rational (1).
void orders(benchmark::internal::Benchmark *b) {
  for (int k : {3, 4, 8})
    for (int rat : {0, 1}) b->Args({k, rat});
  // These names become part of the run name, as in order:4/rational:1, the form PrintRatios looks
  // up.
  b->ArgNames({"order", "rational"});
}

BENCHMARK(BM_BScveval_point)->Apply(orders);
BENCHMARK(BM_peer_point)->Apply(orders);
BENCHMARK(BM_BScveval_d3)->Apply(orders);
BENCHMARK(BM_peer_d3)->Apply(orders);
BENCHMARK(BM_BScvarrev0_sweep)->Apply(orders);
BENCHMARK(BM_peer_sweep)->Apply(orders);

// Console output as usual, and the fastest time of every benchmark kept.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      // Under repetitions the framework also reports aggregates; a standard deviation could be
      // smaller than a real time and win the minimum below.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double t = run.GetAdjustedRealTime();
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      auto it = best_.find(name);
      if (it == best_.end() || t < it->second) best_[name] = t;
    }
  }
  void PrintRatios() const {
#if BENCH_PEER_OCCT
    const char *peer = "OpenCASCADE";
#else
    const char *peer = "SISL";
#endif
    const struct {
      const char *label, *ours, *theirs;
    } pairs[] = {{"point (BScveval, 0 derivatives)", "BM_BScveval_point", "BM_peer_point"},
                 {"point and 3 derivatives (BScveval)", "BM_BScveval_d3", "BM_peer_d3"},
                 {"sorted sweep (BScvarrev0)", "BM_BScvarrev0_sweep", "BM_peer_sweep"}};
    std::printf("\nSpeed ratio, %s time / our time (above 1: ours is faster)\n", peer);
    for (const auto &pair : pairs) {
      std::printf("%-36s", pair.label);
      for (int k : {3, 4, 8})
        for (int rat : {0, 1}) {
          const std::string args = "order:" + std::to_string(k) + "/rational:" + std::to_string(rat);
          const auto a = best_.find(std::string(pair.ours) + "/" + args);
          const auto b = best_.find(std::string(pair.theirs) + "/" + args);
          // A filtered run may lack one side. That pair is skipped, and the k label on the
          // remaining figures still tells which case they belong to.
          if (a == best_.end() || b == best_.end() || a->second <= 0) continue;
          // Both times are per iteration in the same unit, which cancels: 50 for the peer against
          // 20 for ours prints 2.50.
          std::printf("  k%d%s %.2f", k, rat ? "r" : " ", b->second / a->second);
        }
      std::printf("\n");
    }
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; anything left over ends the program before a
  // benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
