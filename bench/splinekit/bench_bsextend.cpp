// Curve continuation and fillets against their peers, side by side in one
// run:
// - 1000 random non-rational cubics of 4 to 8 spans continued at their end by
//   one span length: the whole-curve continuation of splinekit (BSextpolcv0,
//   a new record, without the turning-point test, which SISL has no
//   counterpart of) against SISL s1233;
// - fillets of line-arc and cubic-cubic pairs: BSfillet against SISL s1609
//   (circular fillet, accuracy dist_tol) and, for line-arc pairs, against
//   OpenCASCADE ChFi2d_FilletAPI.
// Each benchmark handles the whole set per iteration; the program prints the
// CPU microseconds per operation (CPU time: the machine may be shared), the
// ratio peer time / ours (above 1 when ours is faster) and the largest
// difference of the results (continued points, fillet centres).
#include <benchmark/benchmark.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepAdaptor_Curve.hxx>
#include <ChFi2d_FilletAPI.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <Geom_Circle.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

#include <sisl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"

namespace {

// Runs the same continuations and fillets through splinekit and its peers and compares both speed
// and results. The input sets are static and filled on first use, before a timed loop starts, with
// the peers' versions of the curves prepared alongside, so conversion is not measured. The
// splinekit fillet benchmark leaves its centres in g_centres, from which the peer benchmarks work
// out the differences, so it has to run before them. The reporter collects the fastest CPU times,
// and after the run Ratios joins them with the differences kept in globals.
constexpr int kCurves = 1000;
constexpr int kPairs = 100;

struct Cubic {
  std::vector<double> poles, knots;
  // Points into poles and knots, which must not grow after it is set; peer has its own copy of the
  // data.
  TRVbsp_curve cv{};
  SISLCurve *peer = nullptr;
  double pa = 0.0;
};

std::vector<Cubic> &cubics() {
  static std::vector<Cubic> set;
  if (!set.empty()) return set;
  std::mt19937 gen(1233);
  std::uniform_real_distribution<double> coord(-1.0, 1.0);
  std::uniform_int_distribution<int> spans(4, 8);
  set.resize(kCurves);
  for (Cubic &c : set) {
    // A clamped cubic of s spans has s + 3 poles and s + 7 knots. For s = 5 that is 8 poles, knots
    // 0 0 0 0 1 2 3 4 5 5 5 5, and a target pa of 6.
    const int s = spans(gen), n = s + 3;
    // The x coordinate rises by 1 from pole to pole, so the random curves run forward in x and do
    // not loop back.
    for (int i = 0; i < n; ++i)
      for (double x : {static_cast<double>(i), coord(gen), coord(gen)}) c.poles.push_back(x);
    c.knots.assign(4, 0.0);
    for (int i = 1; i < s; ++i) c.knots.push_back(i);
    c.knots.insert(c.knots.end(), 4, static_cast<double>(s));
    c.cv.order = 4;
    c.cv.num_poles = n;
    c.cv.num_knots = n + 4;
    c.cv.poles = c.poles.data();
    c.cv.knots = c.knots.data();
    c.pa = s + 1.0;  // one span length beyond the end
    c.peer = newCurve(n, 4, c.knots.data(), c.poles.data(), 1, 3, 1);
  }
  return set;
}

double g_continue_diff = 0.0;

void BM_ContinueSplinekit(benchmark::State &state) {
  std::vector<Cubic> &set = cubics();
  for (auto _ : state) {
    for (Cubic &c : set) {
      TRVbsp_curve *out = nullptr;
      BSrc rc = 0;
      TRVshort turn = 0;
      double reached = 0.0;
      BSextpolcv0(&c.cv, c.pa, &turn, &out, &reached, &rc);
      benchmark::DoNotOptimize(out->poles[0]);
      BSfreecv(&rc, out);
    }
  }
  // Largest difference of the continued points from SISL's.
  double worst = 0.0;
  // Repeats the continuation outside the timed loop. One failed curve sets the result to infinity
  // and std::max keeps it there, so a failure can't pass for a good match.
  for (Cubic &c : set) {
    BSrc rc = 0;
    TRVbsp_curve *whole = nullptr;
    TRVshort turn = 0;
    double reached = 0.0;
    BSextpolcv0(&c.cv, c.pa, &turn, &whole, &reached, &rc);
    if (rc != 0 || !whole) {
      worst = HUGE_VAL;
      continue;
    }
    const TRVbsp_curve &ours = *whole;
    SISLCurve *ext = nullptr;
    int stat = 0;
    const double end = c.knots[c.cv.num_poles];
    // SISL takes the extension as a fraction of the parameter range, which starts at 0 here: going
    // from 5 to 6 gives 1/5 = 0.2. The 0.0 leaves the start of the curve alone.
    s1233(c.peer, 0.0, (c.pa - end) / end, &ext, &stat);
    // Eleven samples from the old end to pa, both included: 5.0, 5.1 and so on to 6.0. What is
    // kept is the largest difference in a single coordinate, not a distance.
    for (int i = 0; i <= 10; ++i) {
      const double u = end + (c.pa - end) * i / 10.0;
      double ev[1][3], pt[3];
      int left = 0;
      BScveval(&ours, u, 0, ev, &rc);
      s1227(ext, 0, u, &left, pt, &stat);
      for (int d = 0; d < 3; ++d) worst = std::max(worst, std::fabs(ev[0][d] - pt[d]));
    }
    freeCurve(ext);
    BSfreecv(&rc, whole);
  }
  g_continue_diff = worst;
  state.counters["max_diff"] = worst;
}

void BM_ContinueSisl(benchmark::State &state) {
  std::vector<Cubic> &set = cubics();
  for (auto _ : state) {
    for (Cubic &c : set) {
      SISLCurve *ext = nullptr;
      int stat = 0;
      const double end = c.knots[c.cv.num_poles];
      // The extended curve is allocated and freed inside the timed loop, as in the splinekit
      // benchmark, so both sides pay for their memory.
      s1233(c.peer, 0.0, (c.pa - end) / end, &ext, &stat);
      benchmark::DoNotOptimize(ext);
      freeCurve(ext);
    }
  }
}

// ---- fillets ------------------------------------------------------------------------

struct Pair {
  std::vector<double> p1, k1, w1, p2, k2, w2;
  TRVbsp_curve c1{}, c2{};
  double z1[3], z2[3], dir[3], r;
  SISLCurve *s1 = nullptr, *s2 = nullptr;
  // Filled for the line-arc pairs only, together with corner, which is why BM_FilletOcct works on
  // that set alone.
  TopoDS_Edge e1, e2;
  gp_Pnt corner;
};

// Borrows the three vectors, which must outlive cv and keep their size. An empty w makes the curve
// non-rational. The caller has to supply poles + order knots, as with 2 poles and 4 knots for the
// order 2 line.
void set_curve(TRVbsp_curve &cv, int order, std::vector<double> &p, std::vector<double> &k,
               std::vector<double> &w) {
  cv.order = static_cast<TRVshort>(order);
  cv.num_poles = static_cast<TRVlong>(p.size() / 3);
  cv.num_knots = static_cast<TRVlong>(k.size());
  cv.poles = p.data();
  cv.knots = k.data();
  cv.rational = w.empty() ? 0 : 1;
  cv.weights = w.empty() ? nullptr : w.data();
  cv.planar = 1;
}

// Drops z and builds a SISL curve of dimension 2. Rational poles are already multiplied by their
// weights, so they go in as (wx, wy, w). The final 1 makes newCurve copy the arrays, so the local
// vectors may go out of scope.
SISLCurve *sisl_of(const TRVbsp_curve &cv) {
  const int n = cv.num_poles;
  std::vector<double> k(cv.knots, cv.knots + cv.num_knots);
  if (!cv.rational) {
    std::vector<double> c(2 * n);
    for (int i = 0; i < n; ++i) c[2 * i] = cv.poles[3 * i], c[2 * i + 1] = cv.poles[3 * i + 1];
    return newCurve(n, cv.order, k.data(), c.data(), 1, 2, 1);
  }
  std::vector<double> c(3 * n);
  for (int i = 0; i < n; ++i)
    c[3 * i] = cv.poles[3 * i], c[3 * i + 1] = cv.poles[3 * i + 1], c[3 * i + 2] = cv.weights[i];
  return newCurve(n, cv.order, k.data(), c.data(), 2, 2, 1);
}

// Line-arc pairs meeting at a corner on the arc's circle (radius R about the
// origin): the line leaves the corner outwards at a small angle.
std::vector<Pair> &line_arcs() {
  static std::vector<Pair> set;
  if (!set.empty()) return set;
  std::mt19937 gen(1609);
  std::uniform_real_distribution<double> rad(0.8, 1.5), ang(-0.3, 0.0), fr(0.05, 0.2);
  set.resize(kPairs);
  for (Pair &p : set) {
    const double R = rad(gen), phi = ang(gen), s = std::sqrt(0.5);
    p.r = fr(gen) * R;
    p.p1 = {R, 0, 0, R + 3 * std::cos(phi), 3 * std::sin(phi), 0};
    p.k1 = {0, 0, 1, 1};
    p.p2 = {R, 0, 0, R * s, R * s, 0, 0, R, 0};  // weighted middle pole (R, R) * w
    p.w2 = {1, s, 1};
    p.k2 = {0, 0, 0, 1, 1, 1};
    set_curve(p.c1, 2, p.p1, p.k1, p.w1);
    set_curve(p.c2, 3, p.p2, p.k2, p.w2);
    // The line leaves the corner at angle phi and the arc at pi/2, so the direction halfway is
    // phi/2 + pi/4; phi = -0.2 gives about 0.685. Going 1.5 r that way lands near the expected
    // centre, which for two straight legs would lie about 1.29 r from the corner.
    const double bis[2] = {std::cos(phi / 2 + 0.785398), std::sin(phi / 2 + 0.785398)};
    p.dir[0] = R + 1.5 * p.r * bis[0];
    p.dir[1] = 1.5 * p.r * bis[1];
    p.dir[2] = 0;
    p.z1[0] = R + 0.5 * std::cos(phi), p.z1[1] = 0.5 * std::sin(phi), p.z1[2] = 0;
    p.z2[0] = R * std::cos(0.3), p.z2[1] = R * std::sin(0.3), p.z2[2] = 0;
    p.s1 = sisl_of(p.c1);
    p.s2 = sisl_of(p.c2);
    p.corner = gp_Pnt(R, 0, 0);
    // Runs from the far end to the corner, where the arc edge starts, so the two edges join head
    // to tail.
    p.e1 = BRepBuilderAPI_MakeEdge(gp_Pnt(R + 3 * std::cos(phi), 3 * std::sin(phi), 0), p.corner);
    Handle(Geom_TrimmedCurve) arc =
        GC_MakeArcOfCircle(gp_Circ(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), R), 0.0, M_PI / 2, true);
    p.e2 = BRepBuilderAPI_MakeEdge(arc);
  }
  return set;
}

// Cubic pairs crossing at an angle near the origin.
std::vector<Pair> &cubic_pairs() {
  static std::vector<Pair> set;
  if (!set.empty()) return set;
  std::mt19937 gen(1610);
  std::uniform_real_distribution<double> wob(-0.15, 0.15), fr(0.05, 0.15);
  set.resize(kPairs);
  for (Pair &p : set) {
    p.r = fr(gen);
    // Evenly spaced poles give x = 3u - 1.5 on the first curve and the same for y on the second,
    // while the other coordinate stays within 0.15 of zero. The curves therefore cross near the
    // origin and form four corners.
    p.p1 = {-1.5, wob(gen), 0, -0.5, wob(gen), 0, 0.5, wob(gen), 0, 1.5, wob(gen), 0};
    p.p2 = {wob(gen), -1.5, 0, wob(gen), -0.5, 0, wob(gen), 0.5, 0, wob(gen), 1.5, 0};
    p.k1 = p.k2 = {0, 0, 0, 0, 1, 1, 1, 1};
    set_curve(p.c1, 4, p.p1, p.k1, p.w1);
    set_curve(p.c2, 4, p.p2, p.k2, p.w2);
    // Selects the corner where x and y are positive: dir lies inside it, and z1 and z2 lie near
    // its two legs.
    p.dir[0] = 0.6, p.dir[1] = 0.6, p.dir[2] = 0;
    p.z1[0] = 0.5, p.z1[1] = 0, p.z1[2] = 0;
    p.z2[0] = 0, p.z2[1] = 0.5, p.z2[2] = 0;
    p.s1 = sisl_of(p.c1);
    p.s2 = sisl_of(p.c2);
  }
  return set;
}

std::vector<Pair> &pairs(int which) { return which == 0 ? line_arcs() : cubic_pairs(); }
const char *kPairNames[2] = {"line-arc", "cubic-cubic"};

// Keyed by the pair set, 0 or 1. While the splinekit benchmark has not run, an entry is empty, the
// peers find nothing to compare and their difference stays 0.
std::map<int, std::vector<std::array<double, 3>>> g_centres;
std::map<std::string, double> g_diff;

void BM_FilletSplinekit(benchmark::State &state) {
  std::vector<Pair> &set = pairs(static_cast<int>(state.range(0)));
  std::vector<std::array<double, 3>> centres(set.size());
  int failed = 0;
  for (auto _ : state) {
    // Reset per iteration, so the counter shows the failures of one pass through the set and not
    // the sum over iterations.
    failed = 0;
    for (size_t i = 0; i < set.size(); ++i) {
      Pair &p = set[i];
      // Room for 7 poles, 7 weights and 7 + 3 = 10 knots, the count for order 3; the record f
      // points at these arrays.
      double poles[21], weights[7], knots[10], q[3], fpar[2];
      TRVbsp_curve f{};
      f.poles = poles;
      f.weights = weights;
      f.knots = knots;
      BSrc rc = 0;
      if (!BSfillet(&rc, &p.c1, &p.c2, p.z1, p.z2, p.dir, &p.r, &f, q, fpar)) ++failed;
      centres[i] = {q[0], q[1], q[2]};
    }
  }
  g_centres[static_cast<int>(state.range(0))] = centres;
  state.counters["failed"] = failed;
  state.SetLabel(kPairNames[state.range(0)]);
}

void BM_FilletSisl(benchmark::State &state) {
  std::vector<Pair> &set = pairs(static_cast<int>(state.range(0)));
  std::vector<std::array<double, 3>> centres(set.size());
  for (auto _ : state) {
    for (size_t i = 0; i < set.size(); ++i) {
      Pair &p = set[i];
      double normal[3] = {0, 0, 1}, t11, tf1, t21, tf2;
      double eps[2] = {p.dir[0], p.dir[1]};
      SISLCurve *fil = nullptr;
      int stat = 0;
      s1609(p.s1, p.s2, BSparameters[BSTOLDIST], eps, eps, eps, p.r, normal, 1, 2, 3, &fil, &t11,
            &tf1, &t21, &tf2, &stat);
      if (fil) {
        // Centre: the fillet's start point moved by r along the normal of
        // the first curve towards the direction point.
        double pt[4];
        int left = 0;
        s1221(p.s1, 1, tf1, &left, pt, &stat);
        // pt holds the point and then the tangent, which turned by 90 degrees gives a normal. A
        // negative dot product with the way to dir flips it: tangent (2, 0) gives (0, 1), or (0,
        // -1) when dir lies below.
        double nx = -pt[3], ny = pt[2];
        const double l = std::hypot(nx, ny);
        nx /= l, ny /= l;
        if ((p.dir[0] - pt[0]) * nx + (p.dir[1] - pt[1]) * ny < 0) nx = -nx, ny = -ny;
        centres[i] = {pt[0] + p.r * nx, pt[1] + p.r * ny, 0};
        freeCurve(fil);
      } else {
        centres[i] = {NAN, NAN, NAN};
      }
    }
  }
  double worst = 0.0;
  const auto &ours = g_centres[static_cast<int>(state.range(0))];
  // NaN marks a pair SISL returned no fillet for; it is left out of the maximum.
  for (size_t i = 0; i < set.size() && i < ours.size(); ++i)
    if (std::isfinite(centres[i][0]))
      worst = std::max(worst, std::hypot(centres[i][0] - ours[i][0], centres[i][1] - ours[i][1]));
  g_diff["sisl/" + std::to_string(state.range(0))] = worst;
  state.counters["max_centre_diff"] = worst;
  state.SetLabel(kPairNames[state.range(0)]);
}

void BM_FilletOcct(benchmark::State &state) {
  std::vector<Pair> &set = line_arcs();
  std::vector<std::array<double, 3>> centres(set.size());
  const gp_Pln plane(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
  for (auto _ : state) {
    for (size_t i = 0; i < set.size(); ++i) {
      Pair &p = set[i];
      ChFi2d_FilletAPI api(p.e1, p.e2, plane);
      // Set before the attempt, so each early continue below leaves the pair marked as unsolved.
      centres[i] = {NAN, NAN, NAN};
      if (!api.Perform(p.r)) continue;
      TopoDS_Edge m1, m2;
      TopoDS_Edge fe = api.Result(p.corner, m1, m2);
      if (fe.IsNull()) continue;
      BRepAdaptor_Curve adaptor(fe);
      if (adaptor.GetType() != GeomAbs_Circle) continue;
      const gp_Pnt l = adaptor.Circle().Location();
      centres[i] = {l.X(), l.Y(), l.Z()};
    }
  }
  double worst = 0.0;
  const auto &ours = g_centres[0];
  int solved = 0;
  for (size_t i = 0; i < set.size() && i < ours.size(); ++i)
    if (std::isfinite(centres[i][0])) {
      ++solved;
      worst = std::max(worst, std::hypot(centres[i][0] - ours[i][0], centres[i][1] - ours[i][1]));
    }
  g_diff["occt/0"] = worst;
  state.counters["max_centre_diff"] = worst;
  state.counters["solved"] = solved;
  state.SetLabel("line-arc");
}

// Ratios divides by the set size and prints microseconds without converting, so the unit has to
// stay kMicrosecond: 850 per iteration over 1000 curves is 0.85 per operation.
BENCHMARK(BM_ContinueSplinekit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContinueSisl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilletSplinekit)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilletSisl)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilletOcct)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      // Leaves out the means and deviations reported under repetitions, so best_ holds measured
      // runs.
      if (r.run_type != Run::RT_Iteration) continue;
      const double t = r.GetAdjustedCPUTime();
      auto it = best_.find(r.benchmark_name());
      if (it == best_.end() || t < it->second) best_[r.benchmark_name()] = t;
    }
  }
  void Ratios() const {
    // A benchmark excluded by a filter yields NAN, which carries through the divisions and prints
    // as nan.
    auto t = [&](const std::string &n) {
      auto it = best_.find(n);
      return it == best_.end() ? NAN : it->second;
    };
    std::printf("\n%-34s %12s %12s %8s %14s\n", "operation", "ours us/op", "peer us/op", "ratio",
                "max diff");
    const double cs = t("BM_ContinueSplinekit") / kCurves, cp = t("BM_ContinueSisl") / kCurves;
    std::printf("%-34s %12.3f %12.3f %8.2f %14.2e\n", "continue cubic, SISL s1233", cs, cp, cp / cs,
                g_continue_diff);
    for (int w = 0; w < 2; ++w) {
      const std::string a = "/" + std::to_string(w);
      const double fs = t("BM_FilletSplinekit" + a) / kPairs, fp = t("BM_FilletSisl" + a) / kPairs;
      // BM_FilletSisl stores its difference under the same key, sisl/0 or sisl/1.
      const auto d = g_diff.find("sisl" + a);
      std::printf("%-34s %12.3f %12.3f %8.2f %14.2e\n",
                  (std::string("fillet ") + kPairNames[w] + ", SISL s1609").c_str(), fs, fp, fp / fs,
                  d == g_diff.end() ? NAN : d->second);
    }
    const double fs = t("BM_FilletSplinekit/0") / kPairs, fo = t("BM_FilletOcct") / kPairs;
    const auto d = g_diff.find("occt/0");
    std::printf("%-34s %12.3f %12.3f %8.2f %14.2e\n", "fillet line-arc, OCCT ChFi2d", fs, fo, fo / fs,
                d == g_diff.end() ? NAN : d->second);
  }

 private:
  std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, because the times and differences it prints are filled in while the
  // benchmarks execute.
  reporter.Ratios();
  benchmark::Shutdown();
  return 0;
}
