// Lines against analytic surfaces side by side with their peers (linked into
// bench_bsintersect, whose main prints the ratios):
//  - 10^5 random lines against a bounded cylinder, cone, sphere and torus
//    (torus lines parallel or perpendicular to its axis) by BSxlngmsf on the
//    recognised record, by OpenCASCADE's GeomAPI_IntCS and SISL's s1856 on
//    the B-spline form; IntAna_IntConicQuad / IntAna_IntLinTorus on the
//    analytic form printed beside them (no (u, v), no goal);
//  - recognition: BSsftgeomsf against OpenCASCADE's conversion of the same
//    B-spline surfaces to analytic form (ShapeCustom_Surface, the
//    conversion this OpenCASCADE release has), microseconds per surface.
#include <benchmark/benchmark.h>

#include <GeomAPI_IntCS.hxx>
#include <Geom_Line.hxx>
#include <IntAna_IntConicQuad.hxx>
#include <IntAna_IntLinTorus.hxx>
#include <IntAna_Quadric.hxx>
#include <ShapeCustom_Surface.hxx>
#include <gp_Cone.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin.hxx>
#include <gp_Sphere.hxx>
#include <gp_Torus.hxx>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"
#include "tests/splinekit/intersect/peers.h"

namespace {

constexpr int kAnalyticLines = 100000;
// GeomAPI_IntCS takes about half a millisecond per line on these surfaces:
// the B-spline peers run the first 5000 lines of the same set, and their
// rate is compared per line.
constexpr int kPeerLines = 5000;

// A surface with arrays of its own.
struct BenchSurface {
  std::vector<double> poles = std::vector<double>(3 * 200), weights = std::vector<double>(200),
                      uk = std::vector<double>(40), vk = std::vector<double>(40);
  TRVbsp_surface sf{};
  BenchSurface() {
    sf.poles = poles.data();
    sf.weights = weights.data();
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
  }
};
// The same arrangement for a curve: up to 20 poles and 40 knots, with cv pointing into the
// object's own vectors.
struct BenchCurve {
  std::vector<double> poles = std::vector<double>(60), knots = std::vector<double>(40),
                      weights = std::vector<double>(20);
  TRVbsp_curve cv{};
  BenchCurve() {
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
  }
};

// Fills c with a circle about centre in the plane normal to n. The radius is passed by address,
// and the outputs u and t are not used further.
void bench_circle(BenchCurve &c, const double *centre, double r, const double *n) {
  double u[3];
  int t = 0;
  BSrc rc = 0;
  BSprepcirc(&rc, centre, &r, n, &c.cv, u, &t);
}
// A straight segment as an order 2 B-spline: two poles and the knots 0 0 1 1, so the parameter
// runs from 0 at a to 1 at b. The weights pointer is cleared because the curve is not rational.
void bench_line(BenchCurve &c, const double *a, const double *b) {
  c.cv.order = 2;
  c.cv.num_poles = 2;
  c.cv.num_knots = 4;
  c.cv.rational = 0;
  c.cv.weights = nullptr;
  for (int k = 0; k < 3; ++k) {
    c.poles[k] = a[k];
    c.poles[3 + k] = b[k];
  }
  c.knots[0] = c.knots[1] = 0;
  c.knots[2] = c.knots[3] = 1;
}
// Turns the profile through a full 360 degrees about the z axis. The cone, the sphere and the
// torus are made this way, so they share the axis that line_intana assumes.
void bench_revolve(BenchCurve &c, BenchSurface &s) {
  const double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 1}, st = 0.0, sw = 360.0;
  const TRVshort full = 1;
  BSrc rc = 0;
  BSsf_rev(&rc, p1, p2, &c.cv, &full, &st, &sw, &s.sf);
}

// One surface in the forms the methods need: the recognised record g, which points to s.sf, and
// the OpenCASCADE and SISL copies. A line is six numbers, a point followed by a unit direction.
struct Kind {
  std::string name;
  BenchSurface s;
  BSgeom_bsp_surf g{};
  Handle(Geom_BSplineSurface) occt;
  SISLSurf *sisl = nullptr;
  std::vector<std::array<double, 6>> lines;
};

std::vector<Kind> &analytic_kinds() {
  static std::vector<Kind> kinds = [] {
    // Sized at once because g.bspsf will hold the address of a surface inside an element. Growing
    // the vector later would move the elements and leave those pointers dangling.
    std::vector<Kind> out(4);
    // One generator with a fixed seed serves the four kinds in turn, so adding a draw or changing
    // the order alters the lines of the kinds after it.
    std::mt19937 gen(2053);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    {
      // A circle of radius 2 about the z axis, swept from z = 0 to z = 5.
      const double c[3] = {0, 0, 0}, n[3] = {0, 0, 1}, p1[3] = {0, 0, 0}, p2[3] = {0, 0, 5};
      BenchCurve circ;
      bench_circle(circ, c, 2.0, n);
      BSrc rc = 0;
      BSsf_proj(&rc, &circ.cv, p1, p2, &out[0].s.sf);
      out[0].name = "cylinder";
    }
    {
      // The profile goes from radius 1 at z = 0 to radius 3 at z = 4. The tangent of the half
      // angle is 2 / 4 = 0.5, the value used again in line_intana.
      const double a[3] = {1, 0, 0}, b[3] = {3, 0, 4};
      BenchCurve l;
      bench_line(l, a, b);
      bench_revolve(l, out[1].s);
      out[1].name = "cone";
    }
    {
      BenchCurve half;
      // A half circle of radius 2 in the plane y = 0, from the south pole to the north pole. Its
      // turn about z closes the sphere.
      const double b[3] = {0, 0, -2}, c[3] = {0, 0, 0}, e[3] = {0, 0, 2}, n[3] = {0, -1, 0};
      double u[3];
      int t = 0;
      BSrc rc = 0;
      BSprepcarc(&rc, b, c, e, n, &half.cv, u, &t);
      bench_revolve(half, out[2].s);
      out[2].name = "sphere";
    }
    {
      // A circle of radius 1 whose centre lies 5 from the z axis, which gives a torus with radii 5
      // and 1.
      const double c[3] = {5, 0, 0}, n[3] = {0, 1, 0};
      BenchCurve minor;
      bench_circle(minor, c, 1.0, n);
      bench_revolve(minor, out[3].s);
      out[3].name = "torus";
    }
    for (Kind &k : out) {
      k.g.bspsf = &k.s.sf;
      BSrc rc = 0;
      // Recognition runs once here and fills k.g, which line_ours then uses for its whole set of
      // lines.
      BSsftgeomsf(&k.g, 0, 0, &rc);
      k.occt = peers::occt_surface(k.s.sf);
      k.sisl = peers::sisl_surface(k.s.sf);
      const bool torus = k.name == "torus";
      for (int i = 0; i < kAnalyticLines; ++i) {
        std::array<double, 6> ln{};
        // Start points reach a little past the surface: 6.5 against the torus's outer radius of 6,
        // and 3 against the cylinder's and sphere's 2. The set therefore mixes hits and misses.
        const double spread = torus ? 6.5 : 3.0;
        ln[0] = spread * U(gen);
        ln[1] = spread * U(gen);
        ln[2] = torus ? 1.2 * U(gen) : 2.0 + 2.5 * U(gen);
        if (torus) {
          // Odd lines run parallel to the axis and even ones lie at right angles to it. The other
          // direction components stay 0 from the initialisation of ln, so both directions already
          // have unit length.
          if (i % 2) {
            ln[5] = 1.0;
          } else {
            const double a = 3.14159 * U(gen);
            ln[3] = std::cos(a);
            ln[4] = std::sin(a);
          }
        } else {
          double l = 0.0;
          // Draws again while the vector is shorter than 0.1, so that the division below does not
          // blow up a tiny length. The result is a unit direction.
          do {
            for (int c = 3; c < 6; ++c) ln[c] = U(gen);
            l = std::sqrt(ln[3] * ln[3] + ln[4] * ln[4] + ln[5] * ln[5]);
          } while (l < 0.1);
          for (int c = 3; c < 6; ++c) ln[c] /= l;
        }
        k.lines.push_back(ln);
      }
    }
    return out;
  }();
  return kinds;
}

// Points found on the first 5000 lines, under keys such as "cone s1856". run_lines fills it and
// report_analytic prints it.
std::map<std::string, long> analytic_points;

using LineMethod = int (*)(Kind &, const std::array<double, 6> &);

// The local arrays hold 4 points and their (u, v) pairs, as many as a line can have with a torus.
// If alloc comes back set, the results are in new arrays that must be freed here. A failed call
// counts as no points.
int line_ours(Kind &k, const std::array<double, 6> &ln) {
  TRVpoint pts[4];
  double uv[8];
  TRVboolean alloc = 0;
  int n = 0;
  TRVpoint *xp = nullptr;
  double *xuv = nullptr;
  BSrc rc = 0;
  BSxlngmsf(&k.g, ln.data(), ln.data() + 3, 1, 4, pts, uv, &alloc, &n, &xp, &xuv, &rc);
  if (alloc) {
    if (xp) BSdbgfree(xp);
    if (xuv) BSdbgfree(xuv);
  }
  return rc == 0 ? n : 0;
}

// Builds the line and the intersection object anew for each call, so their construction is part of
// the measured time.
int line_intcs(Kind &k, const std::array<double, 6> &ln) {
  Handle(Geom_Line) l = new Geom_Line(gp_Pnt(ln[0], ln[1], ln[2]), gp_Dir(ln[3], ln[4], ln[5]));
  GeomAPI_IntCS cs(l, k.occt);
  return cs.IsDone() ? cs.NbPoints() : 0;
}

int line_s1856(Kind &k, const std::array<double, 6> &ln) {
  // s1856 takes non-const arrays, so the line is copied into locals. The results are allocated by
  // SISL and released below. Curves found are freed but not counted.
  double pt[3] = {ln[0], ln[1], ln[2]}, dir[3] = {ln[3], ln[4], ln[5]};
  int jpt = 0, jcrv = 0, stat = 0;
  double *gpar = nullptr;
  SISLIntcurve **curves = nullptr;
  s1856(k.sisl, pt, dir, 3, 1e-12, 1e-9, &jpt, &gpar, &jcrv, &curves, &stat);
  if (gpar) free(gpar);
  if (curves) freeIntcrvlist(curves, jcrv);
  return jpt;
}

// Repeats the sizes from analytic_kinds, so a change there must be made here too: radius 2, cone
// radius 1 with tangent 0.5, torus 5 and 1. The cylinder and the cone are unbounded here, so this
// method can find more points than those working on the bounded surfaces.
int line_intana(Kind &k, const std::array<double, 6> &ln) {
  const gp_Lin line(gp_Pnt(ln[0], ln[1], ln[2]), gp_Dir(ln[3], ln[4], ln[5]));
  const gp_Ax3 z0(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1));
  if (k.name == "torus") {
    IntAna_IntLinTorus it(line, gp_Torus(z0, 5.0, 1.0));
    return it.IsDone() ? it.NbPoints() : 0;
  }
  IntAna_Quadric q = k.name == "cylinder" ? IntAna_Quadric(gp_Cylinder(z0, 2.0))
                     : k.name == "sphere" ? IntAna_Quadric(gp_Sphere(z0, 2.0))
                                          : IntAna_Quadric(gp_Cone(z0, std::atan(0.5), 1.0));
  IntAna_IntConicQuad iq(line, q);
  // The point count is defined only for a line that is neither parallel to the quadric nor inside
  // it, so those cases are ruled out first and return 0.
  return iq.IsDone() && !iq.IsParallel() && !iq.IsInQuadric() ? iq.NbPoints() : 0;
}

int lines_of(const char *method) {
  // Compares as std::string because == on two char pointers would compare addresses. The B-spline
  // peers get 5000 lines, the other two methods 100,000.
  return std::string(method) == "intcs" || std::string(method) == "s1856" ? kPeerLines : kAnalyticLines;
}

void run_lines(benchmark::State &state, int kind, const char *method, LineMethod m) {
  // Fetched before the loop, so the first use builds the surfaces and lines outside the timing.
  Kind &k = analytic_kinds()[static_cast<size_t>(kind)];
  const int count = lines_of(method);
  long total = 0, total_peer_set = 0;
  for (auto _ : state) {
    total = total_peer_set = 0;
    for (int i = 0; i < count; ++i) {
      const int n = m(k, k.lines[static_cast<size_t>(i)]);
      total += n;
      // Counts the lines that all four methods run, so their totals can be compared although the
      // sets differ in length.
      if (i < kPeerLines) total_peer_set += n;
    }
  }
  analytic_points[k.name + " " + method] = total_peer_set;
  // The count is per iteration; the flag multiplies it by the iterations and divides by the time.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

// Defines and registers the four methods for one surface. IDX must be the surface's position in
// analytic_kinds, and KIND must equal the name stored there, because report_analytic looks up both
// by name. It also relies on the unit being seconds.
#define ANALYTIC_LINE_BENCH(KIND, IDX)                                                                          \
  void BM_line_##KIND##_splinekit(benchmark::State &s) { run_lines(s, IDX, "splinekit", line_ours); }     \
  void BM_line_##KIND##_intcs(benchmark::State &s) { run_lines(s, IDX, "intcs", line_intcs); }          \
  void BM_line_##KIND##_s1856(benchmark::State &s) { run_lines(s, IDX, "s1856", line_s1856); }          \
  void BM_line_##KIND##_intana(benchmark::State &s) { run_lines(s, IDX, "intana", line_intana); }       \
  BENCHMARK(BM_line_##KIND##_splinekit)->Unit(benchmark::kSecond)->Iterations(1);                   \
  BENCHMARK(BM_line_##KIND##_intcs)->Unit(benchmark::kSecond)->Iterations(1);                       \
  BENCHMARK(BM_line_##KIND##_s1856)->Unit(benchmark::kSecond)->Iterations(1);                       \
  BENCHMARK(BM_line_##KIND##_intana)->Unit(benchmark::kSecond)->Iterations(1);
ANALYTIC_LINE_BENCH(cylinder, 0)
ANALYTIC_LINE_BENCH(cone, 1)
ANALYTIC_LINE_BENCH(sphere, 2)
ANALYTIC_LINE_BENCH(torus, 3)
#undef ANALYTIC_LINE_BENCH

void BM_recognise_splinekit(benchmark::State &state) {
  auto &kinds = analytic_kinds();
  for (auto _ : state)
    for (Kind &k : kinds) {
      // A fresh record per surface makes the recognition start from nothing each time. A
      // generating curve left in it belongs to this loop and is freed below.
      BSgeom_bsp_surf g{};
      g.bspsf = &k.s.sf;
      BSrc rc = 0;
      BSsftgeomsf(&g, 0, 0, &rc);
      if (g.sfgen_cv) BSfreecv(&rc, g.sfgen_cv);
      benchmark::DoNotOptimize(g.type);
    }
  state.counters["surfaces"] = benchmark::Counter(4.0, benchmark::Counter::kIsIterationInvariant);
}
void BM_recognise_occt(benchmark::State &state) {
  auto &kinds = analytic_kinds();
  for (auto _ : state)
    for (Kind &k : kinds) {
      ShapeCustom_Surface conv(k.occt);
      // The conversion works to a tolerance of 1e-7. The handle may be null, in which case get()
      // returns a null pointer.
      Handle(Geom_Surface) ana = conv.ConvertToAnalytical(1e-7, Standard_False);
      benchmark::DoNotOptimize(ana.get());
    }
}
BENCHMARK(BM_recognise_splinekit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_recognise_occt)->Unit(benchmark::kMicrosecond);

}  // namespace

// The analytic-surface figures after the run, from processor time (the
// machine may be shared): line runs in seconds, recognition runs in
// microseconds per iteration of four surfaces.
void report_analytic(const std::map<std::string, double> &cpu) {
  // Finds a run by its exact name or by the name followed by a slash, so BM_line_cone_s1856
  // matches BM_line_cone_s1856/iterations:1. The slash keeps a longer name with the same start
  // from matching. 0 means that the run is not there.
  auto time_of = [&](const std::string &name) {
    for (const auto &[run, t] : cpu)
      if (run == name || run.rfind(name + "/", 0) == 0) return t;
    return 0.0;
  };
  std::printf("\nlines against analytic surfaces: lines per second (processor time; splinekit and IntAna over %d lines,"
              " the B-spline peers over the first %d), ratio peer time per line / splinekit time per line\n",
              kAnalyticLines, kPeerLines);
  for (const char *kind : {"cylinder", "cone", "sphere", "torus"}) {
    const double o = time_of(std::string("BM_line_") + kind + "_splinekit");
    // Skips a surface whose splinekit run is absent, as the ratios would have no base.
    if (!(o > 0)) continue;
    const double our_rate = kAnalyticLines / o;
    std::printf("  %-9s splinekit %10.0f/s", kind, our_rate);
    for (const char *peer : {"intcs", "s1856"}) {
      const double p = time_of(std::string("BM_line_") + kind + "_" + peer);
      // Each rate uses the method's own line count. 100,000 lines in 0.5 s are 200,000 per second
      // and 5000 lines in 2.5 s are 2000 per second, so the ratio is 100.
      if (p > 0) std::printf("  %s %9.0f/s ratio %7.1f", peer, lines_of(peer) / p, our_rate / (lines_of(peer) / p));
    }
    const double a = time_of(std::string("BM_line_") + kind + "_intana");
    if (a > 0) std::printf("  (IntAna on the analytic form %10.0f/s)", kAnalyticLines / a);
    std::printf("\n    points on the first %d lines:", kPeerLines);
    // A method that did not run prints 0, because operator[] creates the missing entry.
    for (const char *m : {"splinekit", "intcs", "s1856", "intana"})
      std::printf(" %s %ld", m, analytic_points[std::string(kind) + " " + m]);
    std::printf("\n");
  }
  const double ro = time_of("BM_recognise_splinekit"), rp = time_of("BM_recognise_occt");
  // The times are for four surfaces, hence the division by 4. In the ratio that factor cancels.
  if (ro > 0 && rp > 0)
    std::printf("recognition, 4 surfaces: BSsftgeomsf %.2f us per surface, OpenCASCADE conversion %.2f us, ratio %.2f\n",
                ro / 4, rp / 4, rp / ro);
}
