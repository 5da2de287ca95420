// Curve length: BSarclen (Gauss-Legendre per span) and BSarclength (adaptive
// Simpson) at accuracy 1e-9 against OpenCASCADE's GCPnts_AbscissaPoint::Length
// at the same tolerance, on a unit circle, an ellipse of axis ratio 4 and a
// 100-span cubic. Each benchmark reports microseconds per length and, where a
// closed form exists, the error; at the end the program prints the speed
// ratios (peer time / our time, above 1 when ours is faster).
#include <benchmark/benchmark.h>

#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"

namespace {

// Times the length over the parameter range 0 to 1 of three curves, each held both as a splinekit
// record and as an OpenCASCADE curve built from the same poles and knots. A benchmark's argument
// 0, 1 or 2 picks the curve through shape, which builds it on first use, outside the timed loop,
// and keeps it for later calls. RatioReporter gathers times under the benchmark names as results
// come in, so main prints the ratios only after the run.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-9;

// Arithmetic-geometric mean: an and bn close in on a common value while s gathers the weighted
// squares of their half differences. For a = 1, b = 0.25, s starts at 0.46875, is 0.609375 after k
// = 1 and 0.6171875 after k = 2, and the perimeter comes to about 4.2892. Equal axes leave s at 0
// and give 2 pi a.
double ellipse_perimeter(double a, double b) {
  double an = a, bn = b, s = 0.5 * (a * a - b * b);
  for (int k = 1; k < 10; ++k) {
    const double c = 0.5 * (an - bn), g = std::sqrt(an * bn);
    an = 0.5 * (an + bn);
    bn = g;
    s += std::ldexp(c * c, k - 1);
  }
  return 2 * kPi / an * (a * a - s);
}

// cv points into the vectors of the same object, so they must not grow once the pointers are set,
// and a copied Shape would still point at the original's data. For the rational shapes poles holds
// coordinates multiplied by the weight, cart the plain ones.
struct Shape {
  std::vector<double> poles, knots, weights, cart;
  TRVbsp_curve cv{};
  Handle(Geom_BSplineCurve) peer;
  double exact = -1;  // below 0: no closed form
};

void make_peer(Shape &s) {
  const int n = s.cv.num_poles, k = s.cv.order;
  TColgp_Array1OfPnt pts(1, n);
  TColStd_Array1OfReal w(1, n);
  for (int i = 0; i < n; ++i) {
    pts.SetValue(i + 1, gp_Pnt(s.cart[3 * i], s.cart[3 * i + 1], s.cart[3 * i + 2]));
    w.SetValue(i + 1, s.weights.empty() ? 1.0 : s.weights[i]);
  }
  std::vector<double> u;
  std::vector<int> m;
  for (int i = 0; i < n + k; ++i) {
    // The peer takes distinct knots with multiplicities, so equal neighbours are counted, by exact
    // comparison. The cubic's 107 knots become 101 values with multiplicities 4, 1, ..., 1, 4.
    if (!u.empty() && s.knots[i] == u.back()) ++m.back();
    else {
      u.push_back(s.knots[i]);
      m.push_back(1);
    }
  }
  TColStd_Array1OfReal uk(1, static_cast<int>(u.size()));
  TColStd_Array1OfInteger mk(1, static_cast<int>(u.size()));
  for (size_t i = 0; i < u.size(); ++i) {
    uk.SetValue(static_cast<int>(i) + 1, u[i]);
    mk.SetValue(static_cast<int>(i) + 1, m[i]);
  }
  s.peer = s.weights.empty() ? new Geom_BSplineCurve(pts, uk, mk, k - 1)
                             : new Geom_BSplineCurve(pts, w, uk, mk, k - 1);
}

Shape &shape(int which) {
  static std::map<int, Shape> shapes;
  auto it = shapes.find(which);
  if (it != shapes.end()) return it->second;
  // A map element stays in place when others are added, so the returned reference and the pointers
  // in cv remain valid.
  Shape &s = shapes[which];
  if (which < 2) {
    s.poles.resize(21);
    s.knots.resize(10);
    s.weights.resize(7);
    s.cv.poles = s.poles.data();
    s.cv.knots = s.knots.data();
    s.cv.weights = s.weights.data();
    const double r = 1, o[3] = {0, 0, 0};
    BSrc rc = 0;
    BScirrdcr(&rc, &r, o, &s.cv);
    const double b = which == 0 ? 1.0 : 0.25;
    // Scaling the weighted y but not the weight scales the curve's own y by b, which makes the
    // ellipse out of the circle. cart is taken after this step so that the peer gets the same
    // shape.
    for (int i = 0; i < 7; ++i) s.poles[3 * i + 1] *= b;
    s.cv.phy_closed = 0;
    s.cart = s.poles;
    for (int i = 0; i < 7; ++i)
      for (int c = 0; c < 3; ++c) s.cart[3 * i + c] /= s.weights[i];
    s.exact = ellipse_perimeter(1.0, b);
  } else {
    const int spans = 100, n = spans + 3;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> c(-1, 1);
    // The seed is fixed and a braced list is evaluated left to right, so repeated runs draw the
    // same curve; x climbs from 0 to 10.2 over the 103 poles.
    for (int i = 0; i < n; ++i)
      for (double x : {0.1 * i, c(gen), c(gen)}) s.cart.push_back(x);
    s.poles = s.cart;
    s.knots.assign(4, 0.0);
    for (int i = 1; i < spans; ++i) s.knots.push_back(static_cast<double>(i) / spans);
    s.knots.insert(s.knots.end(), 4, 1.0);
    s.cv.order = 4;
    s.cv.num_poles = n;
    s.cv.num_knots = n + 4;
    s.cv.poles = s.poles.data();
    s.cv.knots = s.knots.data();
  }
  make_peer(s);
  return s;
}

const char *kNames[3] = {"circle", "ellipse4", "cubic100"};

void report(benchmark::State &state, const Shape &s, double len) {
  if (s.exact >= 0) state.counters["error"] = std::fabs(len - s.exact);
  state.counters["length"] = len;
}

void BM_BSarclen(benchmark::State &state) {
  Shape &s = shape(static_cast<int>(state.range(0)));
  // The tolerance is a setting shared by the whole program, so the old value is put back after the
  // loop.
  const double saved = BSparameters[BSTOLARCLEN];
  BSparameters[BSTOLARCLEN] = kTol;
  double len = 0, a = 0, b = 1, dir = 0.5, arc = 0;
  for (auto _ : state) {
    BSrc rc = 0;
    TRVboolean st = 0;
    len = BSarclen(&rc, &st, &s.cv, &a, &b, &dir, &arc);
    benchmark::DoNotOptimize(len);
  }
  BSparameters[BSTOLARCLEN] = saved;
  report(state, s, len);
  state.SetLabel(kNames[state.range(0)]);
}

void BM_BSarclength(benchmark::State &state) {
  Shape &s = shape(static_cast<int>(state.range(0)));
  const double saved = BSparameters[BSTOLARCLEN];
  BSparameters[BSTOLARCLEN] = kTol;
  double len = 0, a = 0, b = 1;
  for (auto _ : state) {
    BSrc rc = 0;
    BSarclength(&rc, &s.cv, &a, &b, &len);
    benchmark::DoNotOptimize(len);
  }
  BSparameters[BSTOLARCLEN] = saved;
  report(state, s, len);
  state.SetLabel(kNames[state.range(0)]);
}

void BM_OcctLength(benchmark::State &state) {
  Shape &s = shape(static_cast<int>(state.range(0)));
  GeomAdaptor_Curve adaptor(s.peer);
  double len = 0;
  for (auto _ : state) {
    len = GCPnts_AbscissaPoint::Length(adaptor, 0.0, 1.0, kTol);
    benchmark::DoNotOptimize(len);
  }
  report(state, s, len);
  state.SetLabel(kNames[state.range(0)]);
}

BENCHMARK(BM_BSarclen)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BSarclength)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OcctLength)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Collects the fastest time per benchmark for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      // Averages and other aggregates of repeated runs are left out, so that only measured times
      // compete for the minimum.
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.benchmark_name();
      const double t = r.GetAdjustedRealTime();
      auto it = best_.find(name);
      if (it == best_.end() || t < it->second) best_[name] = t;
    }
  }
  void Ratios() const {
    std::printf("\nspeed ratio (OpenCASCADE time / ours, above 1 when ours is faster)\n");
    for (int i = 0; i < 3; ++i) {
      const std::string arg = "/" + std::to_string(i);
      const auto peer = best_.find("BM_OcctLength" + arg);
      const auto gl = best_.find("BM_BSarclen" + arg);
      const auto simpson = best_.find("BM_BSarclength" + arg);
      // A command-line filter may leave out a benchmark; the row is printed only when all three
      // times exist.
      if (peer == best_.end() || gl == best_.end() || simpson == best_.end()) continue;
      std::printf("%-9s BSarclen %.2f  BSarclength %.2f\n", kNames[i],
                  peer->second / gl->second, peer->second / simpson->second);
    }
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratios();
  benchmark::Shutdown();
  return 0;
}
