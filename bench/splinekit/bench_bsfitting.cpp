// Interpolation through 10^4 points (cubic, open, chord length) by BSdirfitcv
// against OpenCASCADE's GeomAPI_Interpolate on the same points and
// parameters, and the tolerance fit of 10^3 noisy points of a known curve by
// BSfitratcv against GeomAPI_PointsToBSpline at the same tolerance (time and
// span count). After the run a table gives the ratios (peer time / our time:
// above 1 when splinekit is faster) and the span counts.
#include <benchmark/benchmark.h>

#include <GeomAPI_Interpolate.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_HArray1OfPnt.hxx>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"

namespace {

// Filled by Collect::ReportRuns while the benchmarks run and read by main afterwards, under the
// reported name, such as BM_interpolate_occt. Each benchmark here is registered in milliseconds,
// so two entries can be divided without conversion.
std::map<std::string, double> seconds;
// Keyed by library name. Each fit iteration overwrites its entry, and a library whose fit gave no
// curve has none.
std::map<std::string, int> spans;

// Points are packed as x, y, z. The fixed seed gives both libraries the same noisy points, and
// with noise 0 the points lie on the curve itself. n must be at least 2, since n - 1 is a divisor.
std::vector<double> curve_points(int n, double noise) {
  std::mt19937 gen(7);
  std::normal_distribution<double> nd(0.0, noise);
  std::vector<double> pts;
  for (int i = 0; i < n; ++i) {
    // The product is formed before the division, so the last point gets exactly 6: 6.0 * 999 / 999
    // for n = 1000.
    const double t = 6.0 * i / (n - 1);
    pts.push_back(10 * std::cos(t) + (noise > 0 ? nd(gen) : 0));
    pts.push_back(10 * std::sin(t) + (noise > 0 ? nd(gen) : 0));
    pts.push_back(2 * t + std::sin(3 * t) + (noise > 0 ? nd(gen) : 0));
  }
  return pts;
}

// Running sum of the distances between neighbours, scaled to 0..1. Steps of length 3 and 1 give 0,
// 3, 4 and then 0, 0.75, 1. The total length must not be zero.
std::vector<double> chord(const std::vector<double> &pts) {
  const int n = static_cast<int>(pts.size() / 3);
  std::vector<double> p(n, 0.0);
  for (int i = 1; i < n; ++i)
    p[i] = p[i - 1] + std::sqrt(std::pow(pts[3 * i] - pts[3 * i - 3], 2) +
                                std::pow(pts[3 * i + 1] - pts[3 * i - 2], 2) +
                                std::pow(pts[3 * i + 2] - pts[3 * i - 1], 2));
  // The divisor is itself the last element, so it must be scaled last; the forward loop does this,
  // and p[n - 1] ends as 1.
  for (double &x : p) x /= p[n - 1];
  return p;
}

constexpr int kInterp = 10000;
constexpr int kNoisy = 1000;
constexpr double kTol = 0.05;

void BM_interpolate_splinekit(benchmark::State &state) {
  const auto pts = curve_points(kInterp, 0.0);
  // Room for kInterp + 4 poles and, at order 4, four more knots than poles. cv only borrows this
  // storage, so both vectors must outlive it. Allocating before the loop keeps that cost out of
  // the timing.
  std::vector<double> poles(3 * (kInterp + 4)), knots(kInterp + 8);
  TRVbsp_curve cv{};
  cv.poles = poles.data();
  cv.knots = knots.data();
  for (auto _ : state) {
    BSrc rc = 0;
    BSdirfitcv(kInterp, pts.data(), 4, 0, 0, 0, nullptr, nullptr, &cv, &rc);
    if (rc != 0) state.SkipWithError("BSdirfitcv failed");
    benchmark::DoNotOptimize(poles.data());
  }
}
BENCHMARK(BM_interpolate_splinekit)->Unit(benchmark::kMillisecond);

void BM_interpolate_occt(benchmark::State &state) {
  const auto pts = curve_points(kInterp, 0.0);
  // Computed before the timed loop, so the parametrisation is not charged to the peer.
  const auto par = chord(pts);
  Handle(TColgp_HArray1OfPnt) hp = new TColgp_HArray1OfPnt(1, kInterp);
  Handle(TColStd_HArray1OfReal) hpar = new TColStd_HArray1OfReal(1, kInterp);
  for (int i = 0; i < kInterp; ++i) {
    // OpenCASCADE arrays are declared with bounds 1 to kInterp, hence the shift by one from the
    // zero-based points.
    hp->SetValue(i + 1, gp_Pnt(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]));
    hpar->SetValue(i + 1, par[i]);
  }
  for (auto _ : state) {
    // The object holds the result of Perform, so a fresh one is built for each iteration and its
    // construction is timed too. Standard_False asks for an open curve.
    GeomAPI_Interpolate interp(hp, hpar, Standard_False, 1e-9);
    interp.Perform();
    if (!interp.IsDone()) state.SkipWithError("GeomAPI_Interpolate failed");
    benchmark::DoNotOptimize(interp.Curve());
  }
}
BENCHMARK(BM_interpolate_occt)->Unit(benchmark::kMillisecond);

void BM_tolerance_fit_splinekit(benchmark::State &state) {
  // The noise deviation of 0.01 per coordinate is a fifth of kTol, so a fit can stay within
  // tolerance without following the noise.
  const auto pts = curve_points(kNoisy, 0.01);
  // The known curve's end directions (the noisy end points would mislead an
  // estimate from three points).
  for (auto _ : state) {
    // Derivatives of the curve in curve_points, (-10 sin t, 10 cos t, 2 + 3 cos 3t). At t = 0 this
    // gives (0, 10, 5); at t = 6 the last term uses cos 18.
    double tl[3] = {0, 10, 2 + 3}, tr[3] = {-10 * std::sin(6.0), 10 * std::cos(6.0), 2 + 3 * std::cos(18.0)};
    // Reset to null in each iteration, so the test below sees only a curve made by this call. That
    // curve is freed in the same iteration, which puts the release inside the timing.
    TRVbsp_curve *cv = nullptr;
    double avg, mx, mp[3];
    int ind;
    BSrc rc = 0;
    BSfitratcv(kNoisy, pts.data(), nullptr, nullptr, nullptr, 4, 0, nullptr, 0, 2, 1, 1, tl, tr,
               nullptr, nullptr, 1, 1, 1, 1, 0, kTol, &cv, &avg, &mx, &ind, mp, &rc);
    if (rc != 0) state.SkipWithError("BSfitratcv failed");
    if (cv) {
      // A clamped cubic with simple interior knots has three more poles than spans: 20 poles make
      // 17 spans.
      spans["splinekit"] = cv->num_poles - 3;
      BSfreecv(&rc, cv);
    }
  }
}
BENCHMARK(BM_tolerance_fit_splinekit)->Unit(benchmark::kMillisecond);

void BM_tolerance_fit_occt(benchmark::State &state) {
  const auto pts = curve_points(kNoisy, 0.01);
  TColgp_Array1OfPnt arr(1, kNoisy);
  for (int i = 0; i < kNoisy; ++i) arr.SetValue(i + 1, gp_Pnt(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]));
  for (auto _ : state) {
    // Minimum and maximum degree are both 3, which fixes the result to cubic like the order 4
    // asked of splinekit. The constructor does the whole fit.
    GeomAPI_PointsToBSpline fit(arr, 3, 3, GeomAbs_C2, kTol);
    if (!fit.IsDone()) state.SkipWithError("GeomAPI_PointsToBSpline failed");
    else spans["OpenCASCADE"] = fit.Curve()->NbKnots() - 1;
  }
}
BENCHMARK(BM_tolerance_fit_occt)->Unit(benchmark::kMillisecond);

// Keeps the times for the final table while the usual console output still appears through the
// base class.
class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    // Entries without iterations carry no usable time. A later run with the same name replaces the
    // earlier one.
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
  for (const char *what : {"interpolate", "tolerance_fit"}) {
    const std::string ours = std::string("BM_") + what + "_splinekit";
    const std::string peer = std::string("BM_") + what + "_occt";
    // A command-line filter may have left out either side. Testing with count first also keeps
    // operator[] from adding zero entries. Times of 30 and 10 ms print 3.00.
    if (seconds.count(ours) && seconds.count(peer) && seconds[ours] > 0)
      std::printf("  %-16s %8.2f\n", what, seconds[peer] / seconds[ours]);
  }
  for (const auto &[who, n] : spans) std::printf("  spans of the tolerance fit, %s: %d\n", who.c_str(), n);
  benchmark::Shutdown();
  return 0;
}
