// Curve cutting and degree elevation against OpenCASCADE, side by side in one
// run: BScvsplit (one split into two pieces), BSactivsplt (the piece between
// two parameters) and BSupthedegr (raised by one degree) against
// Geom_BSplineCurve::Segment (once for the piece, twice for the two pieces of
// a split) and IncreaseDegree. Curves of 50 poles: cubic and rational
// quadratic. OpenCASCADE's operations change the curve in place, so each of
// its runs works on a fresh copy (BM_occt_Copy measures that copy alone);
// BSupthedegr likewise raises a fresh copy of the record each time. Every
// benchmark reports microseconds per operation; after the run a table gives
// the ratio splinekit / OpenCASCADE for each pair.
#include <benchmark/benchmark.h>

#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"

namespace {

// Builds the same random curve for both libraries, times matching operations on it and tabulates
// the time ratios. BenchCurve holds the splinekit record, peer turns it into the OpenCASCADE
// curve, and Room gives the splinekit calls preallocated output arrays. Each benchmark passes its
// time per operation through the us_per_op counter, which RatioReporter stores by benchmark name
// and pairs up once the runs are over. The names made by shapes must therefore match the strings
// that Finalize looks up.
constexpr int kPoles = 50;
// None of these values is a knot of either curve (knots lie at i/47 for the cubic and i/48 for the
// quadratic), so each cut falls inside a span.
constexpr double kSplit = 0.437, kA = 0.21, kB = 0.78;

struct BenchCurve {
  int order;
  bool rational;
  std::vector<double> cart, stored, weights, knots;
  // Points into the vectors above, so a copied BenchCurve would still refer to the original's
  // arrays. make returns the object by value without a copy, which keeps the pointers right.
  TRVbsp_curve cv{};
  BenchCurve(int k, bool rat) : order(k), rational(rat) {
    std::mt19937 gen(k * 2 + rat);
    std::uniform_real_distribution<double> coord(-10, 10), w(0.5, 2.0);
    cart.resize(3 * kPoles);
    for (double &x : cart) x = coord(gen);
    weights.assign(kPoles, 1.0);
    if (rat)
      for (double &x : weights) x = w(gen);
    // The record stores poles multiplied by their weights, while cart keeps the plain coordinates
    // that peer needs. With all weights 1 the two are equal.
    stored = cart;
    for (int i = 0; i < kPoles; ++i)
      for (int c = 0; c < 3; ++c) stored[3 * i + c] *= weights[i];
    // The clamped ends take k knots each, which leaves 50 - k inside and 50 + k in all: for the
    // cubic 4 + 46 + 4 = 54.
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
    cv.non_uniform = 1;
  }
};

// An output record with room for any of the results.
struct Room {
  std::vector<double> poles, knots, weights;
  TRVbsp_curve cv{};
  // Holds 200 poles, 300 knots and 200 weights. The largest results come from degree elevation,
  // which adds one pole per span: the cubic goes from 50 to 97 poles and the quadratic from 50 to
  // 98, both with 102 knots.
  Room() : poles(3 * 4 * kPoles), knots(6 * kPoles), weights(4 * kPoles) { reset(); }
  // Points the record back at the full arrays before each operation, since a run may have changed
  // the pointers, as BM_BSupthedegr does with weights.
  void reset() {
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
  }
};

Handle(Geom_BSplineCurve) peer(const BenchCurve &b) {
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
    // The same division as in BenchCurve, so both libraries get identical knot values.
    knots.SetValue(i + 1, static_cast<double>(i) / (interior + 1));
    mults.SetValue(i + 1, (i == 0 || i == interior + 1) ? b.order : 1);
  }
  if (b.rational) return new Geom_BSplineCurve(poles, weights, knots, mults, b.order - 1);
  return new Geom_BSplineCurve(poles, knots, mults, b.order - 1);
}

Handle(Geom_BSplineCurve) copy_of(const Handle(Geom_BSplineCurve) &c) {
  return Handle(Geom_BSplineCurve)::DownCast(c->Copy());
}

void report(benchmark::State &state) {
  // The inverted rate is seconds per iteration, despite the counter's name: 2000 iterations in
  // 0.01 s give 5e-6. ReportRuns multiplies by 1e6 to get microseconds.
  state.counters["us_per_op"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BenchCurve make(const benchmark::State &state) {
  return BenchCurve(static_cast<int>(state.range(0)), state.range(1) != 0);
}

void BM_BScvsplit(benchmark::State &state) {
  auto b = make(state);
  Room l, r;
  const double x = kSplit;
  const TRVboolean plan = 0;
  BSrc rc = 0;
  for (auto _ : state) {
    l.reset();
    r.reset();
    BScvsplit(&rc, &b.cv, &x, &l.cv, &r.cv, &plan);
    benchmark::DoNotOptimize(r.cv.poles);
  }
  report(state);
}

void BM_BSactivsplt(benchmark::State &state) {
  auto b = make(state);
  Room out;
  const double a = kA, c = kB;
  const TRVboolean plan = 0;
  BSrc rc = 0;
  for (auto _ : state) {
    out.reset();
    BSactivsplt(&rc, &b.cv, &a, &c, &out.cv, &plan);
    benchmark::DoNotOptimize(out.cv.poles);
  }
  report(state);
}

void BM_BSupthedegr(benchmark::State &state) {
  auto b = make(state);
  Room out;
  // The order equals the degree plus one, so it serves as the raised degree: 4 for the cubic, 3
  // for the quadratic. BM_occt_IncreaseDegree passes the same number.
  const TRVshort d = static_cast<TRVshort>(b.order), enough = 1;
  BSrc rc = 0;
  for (auto _ : state) {
    out.reset();
    BScv_copy(&rc, &b.cv, &out.cv);
    // reset has set a weights array, but a non-rational record carries a null pointer there, as in
    // BenchCurve.
    if (!b.rational) out.cv.weights = nullptr;
    BSupthedegr(&rc, &out.cv, &d, &enough);
    benchmark::DoNotOptimize(out.cv.poles);
  }
  report(state);
}

void BM_occt_Copy(benchmark::State &state) {
  auto b = make(state);
  auto base = peer(b);
  for (auto _ : state) {
    auto c = copy_of(base);
    benchmark::DoNotOptimize(c.get());
  }
  report(state);
}

void BM_occt_Split(benchmark::State &state) {
  auto b = make(state);
  auto base = peer(b);
  for (auto _ : state) {
    // Segment trims its curve in place, so two pieces need two copies, and the time holds the cost
    // of both.
    auto l = copy_of(base), r = copy_of(base);
    l->Segment(0.0, kSplit);
    r->Segment(kSplit, 1.0);
    benchmark::DoNotOptimize(r.get());
  }
  report(state);
}

void BM_occt_Segment(benchmark::State &state) {
  auto b = make(state);
  auto base = peer(b);
  for (auto _ : state) {
    auto c = copy_of(base);
    c->Segment(kA, kB);
    benchmark::DoNotOptimize(c.get());
  }
  report(state);
}

void BM_occt_IncreaseDegree(benchmark::State &state) {
  auto b = make(state);
  auto base = peer(b);
  for (auto _ : state) {
    auto c = copy_of(base);
    c->IncreaseDegree(b.order);
    benchmark::DoNotOptimize(c.get());
  }
  report(state);
}

// Cubic non-rational (4, 0) and rational quadratic (3, 1).
void shapes(benchmark::internal::Benchmark *b) {
  b->Args({4, 0});
  b->Args({3, 1});
  b->ArgNames({"order", "rational"});
}

BENCHMARK(BM_BScvsplit)->Apply(shapes);
BENCHMARK(BM_occt_Split)->Apply(shapes);
BENCHMARK(BM_BSactivsplt)->Apply(shapes);
BENCHMARK(BM_occt_Segment)->Apply(shapes);
BENCHMARK(BM_BSupthedegr)->Apply(shapes);
BENCHMARK(BM_occt_IncreaseDegree)->Apply(shapes);
BENCHMARK(BM_occt_Copy)->Apply(shapes);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto &r : runs) {
      auto it = r.counters.find("us_per_op");
      // A later run of the same name replaces the earlier one, so with repetitions the last one
      // counts.
      if (it != r.counters.end()) us_[r.benchmark_name()] = it->second.value * 1e6;
    }
  }
  // The library calls this after the last benchmark, when the times of both sides of each pair are
  // known.
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::pair<const char *, const char *> pairs[] = {{"BM_BScvsplit", "BM_occt_Split"},
                                                           {"BM_BSactivsplt", "BM_occt_Segment"},
                                                           {"BM_BSupthedegr", "BM_occt_IncreaseDegree"}};
    std::printf("\n%-14s %-20s %-20s %10s %10s %8s\n", "splinekit", "peer", "curve", "us/op", "peer us/op",
                "ratio");
    for (const auto &[ours, theirs] : pairs)
      for (const char *shape : {"/order:4/rational:0", "/order:3/rational:1"}) {
        auto a = us_.find(std::string(ours) + shape), b = us_.find(std::string(theirs) + shape);
        if (a == us_.end() || b == us_.end()) continue;
        // The offsets drop "BM_" from the names and the leading slash from the curve. The ratio is
        // below 1 when splinekit is faster: 2 us against 8 us prints 0.25.
        std::printf("%-14s %-20s %-20s %10.3f %10.3f %8.2f\n", ours + 3, theirs + 3, shape + 1, a->second,
                    b->second, a->second / b->second);
      }
  }

 private:
  std::map<std::string, double> us_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // A mistyped option ends the program here, before any benchmark has run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
