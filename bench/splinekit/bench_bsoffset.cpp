// Curve offsets against their peers, side by side in one run:
// - a planar cubic of 200 spans offset by 0.05 (BScvoffsetd with a known
//   normal) against SISL s1360 and OpenCASCADE Geom2dConvert_ApproxCurve of a
//   Geom2d_OffsetCurve, at offset tolerances 1e-3 and 1e-5;
// - a smooth closed outline of 50 rational quadratic spans (an ellipse) offset
//   outward, ours against Geom2dConvert_ApproxCurve;
// - a concave closed outline (a comb-shaped polygon) offset inward with its
//   loops cut out (code2 2) against BRepOffsetAPI_MakeOffset.
// Printed per case: milliseconds per offset (CPU time, best of several runs),
// the ratio peer time / ours (above 1 when ours is faster), pole counts and
// the largest deviation from the exact offset (sampled, 20 points a span of
// the base, projected onto each result).
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepOffsetAPI_MakeOffset.hxx>
#include <Geom2dAPI_ProjectPointOnCurve.hxx>
#include <Geom2dConvert_ApproxCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_OffsetCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <gp_Pnt.hxx>

#include <sisl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

#include "splinekit.h"
#include "tests/splinekit/intersect/peers.h"
#include "bench/support/timing.h"

namespace {

// Times planar B-spline offsets made by splinekit and by two peer libraries from the same base
// curves, and prints one line per comparison. A base starts as Cartesian poles, knots and optional
// weights, and attach() then fills the curve structure that the splinekit calls read. The smooth
// cases keep one result from each library and measure it against the exact offset, while the comb
// case compares times only. The offset tolerance travels through the global BSparameters table, so
// the functions that change it put the old value back before they return.
struct Base {
  int order;
  std::vector<double> poles, knots, weights;  // Cartesian poles
  TRVbsp_curve cv{};
  std::vector<double> stored;
  // Call this after the last change to poles, knots or weights: cv holds raw pointers into the
  // vectors, and a reallocation would leave them dangling. Returning a Base by value keeps them
  // valid, since a moved vector hands over its buffer, but a copied Base would still point into
  // the original.
  void attach() {
    const int n = static_cast<int>(poles.size() / 3);
    stored = poles;
    // A rational curve stores its poles multiplied by their weights, so x = 3 with weight 0.5 is
    // stored as 1.5. Without weights the loop body never runs and stored equals poles.
    for (int i = 0; i < n && !weights.empty(); ++i)
      for (int c = 0; c < 3; ++c) stored[3 * i + c] *= weights[i];
    cv.order = static_cast<TRVshort>(order);
    cv.num_poles = n;
    cv.num_knots = static_cast<TRVlong>(knots.size());
    cv.poles = stored.data();
    cv.knots = knots.data();
    cv.rational = weights.empty() ? 0 : 1;
    cv.weights = weights.empty() ? nullptr : weights.data();
    cv.planar = 1;
  }
};


// Largest distance from exact offset points (20 a span of the base) to c.
double deviation(const Base &b, double d, const Handle(Geom2d_Curve) & c) {
  Handle(Geom2d_OffsetCurve) exact = new Geom2d_OffsetCurve(peers::occt2d(b.cv), d);
  double worst = 0.0;
  // The curve's range runs from knot order - 1 to knot num_poles: for the 200-span cubic with 203
  // poles, s goes from 3 to 202, one step a span.
  for (int s = b.order - 1; s < b.cv.num_poles; ++s) {
    const double a = b.knots[s], e = b.knots[s + 1];
    // Repeated knots give empty intervals: of the 99 intervals visited for the ellipse, only 50
    // have any length.
    if (!(e > a)) continue;
    for (int i = 0; i < 20; ++i) {
      const gp_Pnt2d p = exact->Value(a + (e - a) * (i + 0.5) / 20);
      Geom2dAPI_ProjectPointOnCurve proj(p, c);
      // The projection finds perpendicular feet only, and LowerDistance needs at least one, so a
      // point without any is left out of the maximum.
      if (proj.NbPoints() > 0) worst = std::max(worst, proj.LowerDistance());
    }
  }
  return worst;
}

// Builds a wavy cubic with poles one unit apart in x and y within 0.3 of the axis. The fixed seed
// repeats the same curve in every run, so timings of different runs can be compared.
Base wave(int spans) {
  Base b;
  b.order = 4;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> y(-0.3, 0.3);
  // A clamped cubic needs spans + 3 poles and spans + 7 knots: for 200 spans, 203 poles and 4 +
  // 199 + 4 = 207 knots.
  const int n = spans + 3;
  for (int i = 0; i < n; ++i) b.poles.insert(b.poles.end(), {static_cast<double>(i), y(gen), 0.0});
  b.knots.assign(4, 0.0);
  for (int i = 1; i < spans; ++i) b.knots.push_back(i);
  b.knots.insert(b.knots.end(), 4, static_cast<double>(spans));
  b.attach();
  return b;
}

Base ellipse50() {
  // 50 rational quadratic arcs of a circle, stretched to an ellipse (an affine
  // image keeps the rational form exact).
  Base b;
  b.order = 3;
  const int m = 50;
  // Each arc covers the angle 2h. Its middle pole lies where the end tangents meet, at 1 / cos(h)
  // times the radius, and cos(h) is also that pole's weight.
  const double h = M_PI / m, w = std::cos(h);
  for (int i = 0; i < m; ++i) {
    const double t0 = 2 * h * i, t1 = t0 + h;
    b.poles.insert(b.poles.end(), {3.0 * std::cos(t0), 2.0 * std::sin(t0), 0.0});
    b.poles.insert(b.poles.end(), {3.0 * std::cos(t1) / w, 2.0 * std::sin(t1) / w, 0.0});
    b.weights.insert(b.weights.end(), {1.0, w});
  }
  // The last pole is written as the start point itself, not computed from the angle 2 pi, so
  // rounding leaves no gap in the outline.
  b.poles.insert(b.poles.end(), {3.0, 0.0, 0.0});
  b.weights.push_back(1.0);
  b.knots.assign(3, 0.0);
  // Double interior knots make each arc a Bezier piece of its own: 3 + 98 + 3 = 104 knots for 101
  // poles of order 3.
  for (int i = 1; i < m; ++i) b.knots.insert(b.knots.end(), {double(i), double(i)});
  b.knots.insert(b.knots.end(), 3, double(m));
  b.attach();
  b.cv.phy_closed = 1;
  return b;
}

void report(const char *name, double ours_ms, long ours_poles, double ours_dev, const char *peer,
            double peer_ms, long peer_poles, double peer_dev) {
  // The floor of 1e-6 ms keeps the ratio finite when the processor clock reads zero for ours. A
  // deviation of -1 marks a case that gave no curve.
  std::printf("%-34s ours %9.3f ms %6ld poles dev %.2e | %-22s %9.3f ms %6ld poles dev %.2e | ratio %.2f\n",
              name, ours_ms, ours_poles, ours_dev, peer, peer_ms, peer_poles, peer_dev,
              peer_ms / std::max(ours_ms, 1e-6));
}

// One offset of ours: milliseconds (best of 3).
double ours_only(Base &b, double d, double tol) {
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = tol;
  const double ms = bench::best_cpu_ms([&] {
    TRVbsp_curve *off = nullptr, **loops = nullptr;
    int num = 0;
    TRVshort right = 1;
    double n[3] = {0, 0, 1}, q[3] = {0, 0, 0};
    BSrc rc = 0;
    BScvoffsetd(&b.cv, d, q, 1, 0, 0, &right, n, &off, &num, &loops, &rc);
    if (off) {
      BSrc f = 0;
      BSfreecv(&f, off);
    }
  }, 3);
  BSparameters[BSTOLOFFSET] = saved;
  return ms;
}

// Deviations are measured outside the timed bodies, so sampling adds nothing to the figures. A
// positive d lies to the right of the curve's direction, which is outward on the counter-clockwise
// ellipse. Pass with_sisl only for a non-rational base, because the SISL curve is built from the
// poles without their weights.
void smooth_case(const char *name, Base &b, double d, double tol, bool with_sisl) {
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = tol;
  TRVbsp_curve *off = nullptr;
  long ours_poles = 0;
  const double ours_ms = bench::best_cpu_ms([&] {
    // Each run first frees the curve of the run before, so the last one outlives the timing and
    // can be measured below.
    if (off) {
      BSrc f = 0;
      BSfreecv(&f, off);
      off = nullptr;
    }
    TRVbsp_curve **loops = nullptr;
    int num = 0;
    TRVshort right = 1;
    double n[3] = {0, 0, 1}, q[3] = {0, 0, 0};
    BSrc rc = 0;
    BScvoffsetd(&b.cv, d, q, 1, 0, 0, &right, n, &off, &num, &loops, &rc);
  }, 3);
  BSparameters[BSTOLOFFSET] = saved;
  double ours_dev = -1.0;
  if (off) {
    ours_poles = off->num_poles;
    ours_dev = deviation(b, d, peers::occt2d(*off));
    BSrc f = 0;
    BSfreecv(&f, off);
  }
  Handle(Geom2d_BSplineCurve) occ_res;
  const double occ_ms = bench::best_cpu_ms([&] {
    Handle(Geom2d_OffsetCurve) oc = new Geom2d_OffsetCurve(peers::occt2d(b.cv), d);
    Geom2dConvert_ApproxCurve ap(oc, tol, GeomAbs_C2, 10000, 8);
    occ_res = ap.Curve();
  }, 3);
  report(name, ours_ms, ours_poles, ours_dev, "OCCT ApproxCurve", occ_ms,
         occ_res.IsNull() ? 0 : occ_res->NbPoles(), occ_res.IsNull() ? -1.0 : deviation(b, d, occ_res));
  if (!with_sisl) return;
  // SISL s1360: offset of a planar curve, 2-D.
  std::vector<double> coef;
  for (long i = 0; i < b.cv.num_poles; ++i) coef.insert(coef.end(), {b.poles[3 * i], b.poles[3 * i + 1]});
  // Kind 1 is a polynomial B-spline and 2 the dimension; the final 1 makes SISL copy the arrays,
  // so freeCurve(sc) leaves b.knots alone.
  SISLCurve *sc = newCurve(static_cast<int>(b.cv.num_poles), b.order, b.knots.data(), coef.data(), 1, 2, 1);
  SISLCurve *res = nullptr;
  const double sisl_ms = bench::best_cpu_ms([&] {
    if (res) freeCurve(res);
    res = nullptr;
    double norm[2] = {0, 0};
    int stat = 0;
    // SISL counts a positive offset to the left of the curve, so the sign is flipped to land on
    // the side that deviation() measures with +d.
    s1360(sc, -d, tol, norm, 0.0, 2, &res, &stat);
  }, 3);
  long sp = 0;
  double sdev = -1.0;
  if (res) {
    sp = res->in;
    TColgp_Array1OfPnt2d poles(1, res->in);
    for (int i = 0; i < res->in; ++i) poles.SetValue(i + 1, gp_Pnt2d(res->ecoef[2 * i], res->ecoef[2 * i + 1]));
    std::vector<double> kv;
    std::vector<int> mult;
    for (int i = 0; i < res->in + res->ik; ++i) {
      // SISL lists every repeated knot, while the peer's curve wants distinct values with
      // multiplicities: 0, 0, 0, 0, 1 becomes 0 taken 4 times and 1 taken once.
      if (!kv.empty() && res->et[i] == kv.back()) ++mult.back();
      else {
        kv.push_back(res->et[i]);
        mult.push_back(1);
      }
    }
    TColStd_Array1OfReal knots(1, static_cast<int>(kv.size()));
    TColStd_Array1OfInteger mults(1, static_cast<int>(kv.size()));
    for (size_t i = 0; i < kv.size(); ++i) {
      knots.SetValue(static_cast<int>(i) + 1, kv[i]);
      mults.SetValue(static_cast<int>(i) + 1, mult[i]);
    }
    Handle(Geom2d_BSplineCurve) sres = new Geom2d_BSplineCurve(poles, knots, mults, res->ik - 1);
    sdev = deviation(b, d, sres);
    freeCurve(res);
  }
  freeCurve(sc);
  report(name, ours_ms, ours_poles, ours_dev, "SISL s1360", sisl_ms, sp, sdev);
}

void concave_case() {
  // A comb: a base bar with teeth, counter-clockwise.
  std::vector<gp_Pnt2d> poly{{0, 0}, {20, 0}};
  // The teeth are walked from right to left, as the top of a counter-clockwise outline runs. For t
  // = 4 the tooth spans x from 17 to 19 and y from 2 to 6; the next spans 13 to 15, which leaves a
  // gap 2 wide.
  for (int t = 4; t >= 0; --t) {
    const double x0 = 4.0 * t + 3.0, x1 = 4.0 * t + 1.0;
    poly.emplace_back(x0 + 1.0, 0.0 + 2.0);
    poly.emplace_back(x0, 2.0);
    poly.emplace_back(x0, 6.0);
    poly.emplace_back(x1, 6.0);
    poly.emplace_back(x1, 2.0);
  }
  poly.erase(poly.begin() + 2);  // keep the outline simple: (20,0) -> (20,2) -> ...
  poly.insert(poly.begin() + 2, gp_Pnt2d(20, 2));
  poly.emplace_back(0, 2);
  Base b;
  b.order = 2;
  for (const gp_Pnt2d &p : poly) b.poles.insert(b.poles.end(), {p.X(), p.Y(), 0.0});
  b.poles.insert(b.poles.end(), {0.0, 0.0, 0.0});
  const int n = static_cast<int>(poly.size()) + 1;
  b.knots.push_back(0);
  // With the end knots doubled, each pole of this order 2 curve sits at an integer parameter: 0,
  // 0, 1 and so on to 28, 28, which is 31 knots for 29 poles.
  for (int i = 0; i < n; ++i) b.knots.push_back(i);
  b.knots.push_back(n - 1);
  b.attach();
  b.cv.phy_closed = 1;
  const double d = 0.3;
  long poles = 0;
  const double ours_ms = bench::best_cpu_ms([&] {
    TRVbsp_curve *off = nullptr, **loops = nullptr;
    int num = 0;
    TRVshort right = 1;
    double nn[3] = {0, 0, 1}, q[3] = {0, 0, 0};
    BSrc rc = 0;
    // The minus sign turns the offset inward, and the 2 asks for the loops to be cut, where the
    // smooth cases pass 0.
    BScvoffsetd(&b.cv, -d, q, 1, 0, 2, &right, nn, &off, &num, &loops, &rc);
    if (off) {
      poles = off->num_poles;
      BSrc f = 0;
      BSfreecv(&f, off);
    }
  }, 5);
  const double occ_ms = bench::best_cpu_ms([&] {
    BRepBuilderAPI_MakePolygon mp;
    for (const gp_Pnt2d &p : poly) mp.Add(gp_Pnt(p.X(), p.Y(), 0));
    mp.Close();
    // Sides are extended until they meet at a corner instead of being joined by arcs. The wire is
    // built inside the timed body, so its cost is part of the peer's figure.
    BRepOffsetAPI_MakeOffset off(mp.Wire(), GeomAbs_Intersection);
    off.Perform(-d);
  }, 5);
  std::printf("%-34s ours %9.3f ms %6ld poles | %-22s %9.3f ms | ratio %.2f\n", "concave comb, loops cut (code2 2)",
              ours_ms, poles, "OCCT MakeOffset", occ_ms, occ_ms / std::max(ours_ms, 1e-6));
}

}  // namespace

int main(int argc, char **argv) {
  // "ours [cubic|outline]" runs only our offsets (for profiling), many times
  // over.
  if (argc > 1 && std::strcmp(argv[1], "ours") == 0) {
    // Without a second word both shapes run, and so they do for a word that is neither "cubic" nor
    // "outline".
    const bool cubic = argc < 3 || std::strcmp(argv[2], "outline") != 0;
    const bool outline = argc < 3 || std::strcmp(argv[2], "cubic") != 0;
    Base w = wave(200);
    Base e = ellipse50();
    for (int r = 0; r < 20; ++r)
      for (double tol : {1e-3, 1e-5, 1e-7}) {
        if (cubic) std::printf("cubic %g: %.3f ms\n", tol, ours_only(w, 0.05, tol));
        if (outline) std::printf("outline %g: %.3f ms\n", tol, ours_only(e, 0.2, tol));
      }
    return 0;
  }
  Base w = wave(200);
  smooth_case("200-span cubic, tol 1e-3", w, 0.05, 1e-3, true);
  smooth_case("200-span cubic, tol 1e-5", w, 0.05, 1e-5, true);
  smooth_case("200-span cubic, tol 1e-7", w, 0.05, 1e-7, true);
  Base e = ellipse50();
  smooth_case("50-span rational outline, 1e-3", e, 0.2, 1e-3, false);
  smooth_case("50-span rational outline, 1e-5", e, 0.2, 1e-5, false);
  smooth_case("50-span rational outline, 1e-7", e, 0.2, 1e-7, false);
  concave_case();
  return 0;
}
