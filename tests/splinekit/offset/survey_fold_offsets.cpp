// A judged survey of constant-distance offsets (BScvoffsetd, rounded
// corners, loops cut) of curves that fold back inside a span or come near
// themselves across a narrow neck. Not a unit test: built on request only.
//
// Build: JOBS=3 tools/build plain survey_fold_closed_offsets survey_fold_open_offsets
// Run:   build/bin/survey_fold_closed_offsets [first_seed [count]] [--quiet] [--call S C] [--record S C] [--dump]
//          [--points --call S C]  (samples of the curve and of the answer's pieces, with
//          their distances from the curve less |d|)
//        build/bin/survey_fold_open_offsets [first_seed [count]] | --record S C
//
// The same source builds both: the closed one judges with the closed-curve
// survey's judge (survey_closed_offsets.cpp), the open one with the
// open-curve survey's (survey_open_offsets.cpp); see the top of those files
// for what is judged (too near, too far from or not covering the exact
// offset, wrong side, open ends, failures). Only the curves differ:
//   fold   a spike (closed: outward; open: sideways) one of whose poles is
//          moved so that the curve's derivative vanishes at a parameter
//          well inside a span: the curve turns back there in a cusp that is
//          not at a knot;
//   ifold  the same on a notch (closed: inward);
//   neck   closed: an ellipse pinched at two opposite places so that its
//          two halves pass each other across a narrow neck; open: a C whose
//          two ends come back near each other;
// orders 3 to 5, rational or not (closed: clamped or periodic), sizes 1e-2
// to 1e2, tolerances 1e-6 .. 1e-3 (times the size where below), distances
// about the neck's width and the cusp's size, to either side.
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/splinekit/offset/survey_judge.h"

namespace {

using P2 = std::array<double, 2>;

struct Built {
  int order = 4;
  bool rational = false, periodic = false;
  std::vector<double> knots, poles, weights;
};

// The curve through polygon `poly` (closed: the first pole repeated at the
// end, or periodic; open: clamped), weights w, knots uniform or drawn.
Built build(const std::vector<P2> &poly, const std::vector<double> &w, int k, bool closed, bool periodic,
            const std::vector<double> &gaps) {
  Built b;
  b.order = k;
  b.periodic = periodic;
  const int np = static_cast<int>(poly.size());
  std::vector<P2> P;
  std::vector<double> W;
  if (periodic) {
    for (int i = 0; i < np + k - 1; ++i) P.push_back(poly[i % np]), W.push_back(w[i % np]);
    for (int i = 0; i < static_cast<int>(P.size()) + k; ++i) b.knots.push_back(i);
  } else {
    for (int i = 0; i < np + (closed ? 1 : 0); ++i) P.push_back(poly[i % np]), W.push_back(w[i % np]);
    const int n = static_cast<int>(P.size());
    std::vector<double> inner;
    double t = 0.0;
    for (int i = 0; i < n - k; ++i) inner.push_back(t += gaps[i % gaps.size()]);
    const double end = t + gaps[(n - k) % gaps.size()];
    for (int i = 0; i < k; ++i) b.knots.push_back(0.0);
    for (double x : inner) b.knots.push_back(x / end);
    for (int i = 0; i < k; ++i) b.knots.push_back(1.0);
  }
  for (size_t i = 0; i < P.size(); ++i) b.poles.insert(b.poles.end(), {P[i][0] * W[i], P[i][1] * W[i], 0.0});
  b.rational = false;
  for (double x : W) b.rational |= x != 1.0;
  if (b.rational) b.weights = W;
  return b;
}

TRVbsp_curve record_of(Built &b) {
  TRVbsp_curve cv = plane_record(b.order, b.knots, b.poles);
  cv.periodic = b.periodic;
  if (b.rational) {
    cv.rational = 1;
    cv.weights = b.weights.data();
  }
  return cv;
}

P2 deriv(Built &b, double u) {
  TRVbsp_curve cv = record_of(b);
  double ev[2][3];
  BSrc rc = 0;
  BScveval(&cv, u, 1, ev, &rc);
  return {ev[1][0], ev[1][1]};
}

// Moves poly[j] (Newton, differenced Jacobian) until the derivative at u
// vanishes; false when it does not converge.
bool make_cusp(std::vector<P2> &poly, const std::vector<double> &w, int k, bool closed, bool periodic,
               const std::vector<double> &gaps, int j, double u, double size) {
  for (int it = 0; it < 30; ++it) {
    Built b = build(poly, w, k, closed, periodic, gaps);
    const P2 f = deriv(b, u);
    if (std::hypot(f[0], f[1]) < 1e-13 * size) return true;
    const double h = 1e-6 * size;
    double J[2][2];
    for (int c = 0; c < 2; ++c) {
      std::vector<P2> q = poly;
      q[j][c] += h;
      Built bb = build(q, w, k, closed, periodic, gaps);
      const P2 g = deriv(bb, u);
      J[0][c] = (g[0] - f[0]) / h, J[1][c] = (g[1] - f[1]) / h;
    }
    const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
    if (!(std::fabs(det) > 0)) return false;
    poly[j][0] -= (J[1][1] * f[0] - J[0][1] * f[1]) / det;
    poly[j][1] -= (-J[1][0] * f[0] + J[0][0] * f[1]) / det;
    if (!std::isfinite(poly[j][0]) || !std::isfinite(poly[j][1])) return false;
  }
  return false;
}

// Whether the curve's polyline (64 points a span) crosses itself.
bool self_crossing(Built &b) {
  TRVbsp_curve cv = record_of(b);
  return survey::polyline_crosses(DenseCurve(cv, 64), true, false);
}

const char *kFoldKinds[] = {"fold", "ifold", "neck"};

struct FoldCurve {
  Built b;
  int kind = 0;
  double size = 1, feature = 1, neck = 1;  // the cusp's size (spike length) and the neck's width
};

// One curve of a seed; false when the draw failed (no cusp, or a curve
// crossing itself): the caller draws again.
bool draw(std::mt19937_64 &g, bool closed, FoldCurve *out) {
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  auto I = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  const int k = I(3, 5), kind = I(0, 2);
  const bool rational = I(0, 2) == 0, periodic = closed && I(0, 3) == 0;
  std::vector<P2> poly;
  const double width = std::pow(10.0, U(-2.5, -1)), len = U(0.3, 1.0);
  int tip = -1;
  if (closed) {
    const int m = 8 + I(0, 6);
    const double aspect = U(0.5, 1.0);
    const double pinch = kind == 2 ? U(0.0, 0.3) : 0.0;
    for (int i = 0; i < m; ++i) {
      const double t = 2.0 * kPi * (i + (kind == 2 ? 0.0 : U(-0.2, 0.2))) / m;
      double x = std::cos(t), y = aspect * std::sin(t);
      // The neck: points near the top and bottom pulled to within `width`
      // (plus the curve's rounding) of the middle line.
      if (kind == 2 && std::fabs(std::cos(t)) < 0.35) y = (y > 0 ? 1 : -1) * (0.5 * width + pinch * std::fabs(std::cos(t)));
      poly.push_back({x, y});
    }
    if (kind != 2) {
      const int f = I(0, m - 1);
      const P2 at = poly[f];
      const double rl = std::hypot(at[0], at[1]);
      const P2 o{at[0] / rl, at[1] / rl}, a{-o[1], o[0]};
      const double ext = kind == 0 ? len : -0.7 * len * rl;
      std::vector<P2> feat{{at[0] - width * a[0], at[1] - width * a[1]},
                           {at[0] + 0.6 * ext * o[0] - 0.5 * width * a[0], at[1] + 0.6 * ext * o[1] - 0.5 * width * a[1]},
                           {at[0] + ext * o[0], at[1] + ext * o[1]},
                           {at[0] + 0.6 * ext * o[0] + 0.5 * width * a[0], at[1] + 0.6 * ext * o[1] + 0.5 * width * a[1]},
                           {at[0] + width * a[0], at[1] + width * a[1]}};
      poly.erase(poly.begin() + f);
      poly.insert(poly.begin() + f, feat.begin(), feat.end());
      tip = f + 2;
      // The seam anywhere.
      const int np = static_cast<int>(poly.size()), s = I(0, np - 1);
      std::rotate(poly.begin(), poly.begin() + s, poly.end());
      tip = ((tip - s) % np + np) % np;
    } else {
      const int np = static_cast<int>(poly.size()), s = I(0, np - 1);
      std::rotate(poly.begin(), poly.begin() + s, poly.end());
    }
  } else {
    if (kind != 2) {
      // A wandering line with a spike to its left (fold) or right (ifold).
      const int m = 6 + I(0, 4);
      for (int i = 0; i < m; ++i) poly.push_back({static_cast<double>(i) / (m - 1) * 2.0, U(-0.15, 0.15)});
      const int f = I(2, m - 3);
      const double sgn = kind == 0 ? 1.0 : -1.0, x = poly[f][0], y = poly[f][1];
      std::vector<P2> feat{{x - width, y}, {x - 0.5 * width, y + sgn * 0.6 * len}, {x, y + sgn * len},
                           {x + 0.5 * width, y + sgn * 0.6 * len}, {x + width, y}};
      poly.erase(poly.begin() + f);
      poly.insert(poly.begin() + f, feat.begin(), feat.end());
      tip = f + 2;
    } else {
      // A C round the origin whose ends come back within `width`.
      const int m = 7 + I(0, 5);
      const double gap = std::asin(std::min(0.5, width));
      for (int i = 0; i < m; ++i) {
        const double t = gap + (2.0 * kPi - 2.0 * gap) * i / (m - 1);
        const double r = 1.0 + (i == 0 || i == m - 1 ? 0.0 : U(-0.1, 0.1));
        poly.push_back({r * std::cos(t), r * std::sin(t)});
      }
    }
  }
  const int np = static_cast<int>(poly.size());
  std::vector<double> w(np, 1.0), gaps;
  if (rational)
    for (double &x : w) x = std::pow(10.0, U(-0.4, 0.4));
  const bool uniform = I(0, 1) == 0;
  for (int i = 0; i < np + 8; ++i) gaps.push_back(uniform ? 1.0 : U(0.4, 1.6));
  if (tip >= 0) {
    Built b0 = build(poly, w, k, closed, periodic, gaps);
    // The parameter: inside the support of the tip pole, away from knots.
    const int pole = periodic ? tip : tip;  // index in the record (the first copy)
    const int lo_s = std::max(pole, k - 1), hi_s = std::min(pole + k - 1, static_cast<int>(b0.knots.size()) - k - 1);
    std::vector<int> spans;
    for (int s = lo_s; s <= hi_s; ++s)
      if (b0.knots[s + 1] > b0.knots[s]) spans.push_back(s);
    if (spans.empty()) return false;
    const int s = spans[I(0, static_cast<int>(spans.size()) - 1)];
    const double u = b0.knots[s] + (b0.knots[s + 1] - b0.knots[s]) * U(0.15, 0.85);
    if (!make_cusp(poly, w, k, closed, periodic, gaps, tip, u, 1.0)) return false;
    // A cusp whose pole went far away is no longer the feature drawn.
    if (std::hypot(poly[tip][0], poly[tip][1]) > 4.0) return false;
  }
  // Size, rotation and place.
  const double size = std::pow(10.0, U(-2, 2)), rot = U(0, 2 * kPi), cx = U(-3, 3) * size, cy = U(-3, 3) * size;
  for (auto &p : poly) {
    const double x = p[0] * std::cos(rot) - p[1] * std::sin(rot), y = p[0] * std::sin(rot) + p[1] * std::cos(rot);
    p = {cx + size * x, cy + size * y};
  }
  out->b = build(poly, w, k, closed, periodic, gaps);
  if (self_crossing(out->b)) return false;
  out->kind = kind;
  out->size = size;
  out->feature = len * size;
  out->neck = width * size * (kind == 2 && !closed ? 1.0 : 2.0);
  return true;
}

FoldCurve fold_curve(unsigned seed, bool closed) {
  std::mt19937_64 g(seed * 104729ULL + 7);
  FoldCurve c;
  while (!draw(g, closed, &c)) {
  }
  return c;
}

// Four distances a curve: about the neck's width and the cusp's size.
struct FoldCall {
  double d, tol;
  int right;
  bool inward;
};

std::vector<FoldCall> fold_calls(unsigned seed, const FoldCurve &c) {
  std::mt19937_64 g(seed * 15485863ULL + 3);
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  auto I = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  std::vector<FoldCall> calls;
  for (int q = 0; q < 4; ++q) {
    FoldCall f;
    double tol = std::pow(10.0, -static_cast<double>(I(3, 6)));
    if (tol > 1e-2 * c.size) tol *= c.size;
    f.tol = tol;
    const double ad = q < 2 ? c.neck * U(0.3, 1.5) : c.feature * U(0.1, 0.6);
    f.inward = q % 2 == 1;
    f.right = I(0, 1);
    const bool to_right = !f.inward;  // counter-clockwise: the right is outward
    f.d = (to_right == (f.right != 0)) ? ad : -ad;
    calls.push_back(f);
  }
  return calls;
}

}  // namespace

int main(int argc, char **argv) {
  const bool closed = survey::kClosedCurves;
  bool points = false;
  const survey::Args args = survey::parse_args(argc, argv, 200, [&](const std::string &a) {
    if (a == "--points") points = true;
#ifndef SURVEY_OPEN
    else if (a == "--dump") g_dump = 1;
#endif
    else return false;
    return true;
  });
  survey::Tally tally;
  for (unsigned seed = args.first; seed < args.first + args.count; ++seed) {
    FoldCurve fc = fold_curve(seed, closed);
    const auto calls = fold_calls(seed, fc);
    for (int ci = 0; ci < static_cast<int>(calls.size()); ++ci) {
      if (args.skip(ci)) continue;
      const FoldCall &f = calls[ci];
      std::string words;
      double near = 0, far = 0;
      int rc = 0, pieces = 0;
      uint64_t hash = 0;
#ifdef SURVEY_OPEN
      GenCurve gc = open_curve_of(fc.b);
      const ::Call call{f.d, f.tol, f.right, 1, 2};
      if (args.record) {
        std::printf("# Generated open curve, seed %u call %d: %s, size %.3g.\n", seed, ci, kFoldKinds[fc.kind], fc.size);
        print_call_record(gc, call);
        return 0;
      }
      const Verdict v = judge_call(gc, call);
      rc = v.rc, pieces = v.pieces, hash = v.hash, near = v.near_tol, far = v.far_tol;
      words = open_words(v, v.near_tol > 0, v.far_tol > 0, 1.0);
#else
      ::Call call = closed_call_of(fc.b, kFoldKinds[fc.kind], fc.size, f.tol, f.d, f.right, f.inward);
      if (args.record) {
        print_record(call, seed, ci);
        return 0;
      }
      if (points) {
        TRVbsp_curve cv = call.cv.rec();
        OffResult res;
        const BSrc prc = offset_at(cv, call.d, call.right, 1, 2, call.tol, &res);
        std::printf("rc %d\n", static_cast<int>(prc));
        const DenseCurve base(cv, 400);
        for (size_t i = 0; i < base.us.size(); ++i) std::printf("base %.12g %.12g\n", base.xy[2 * i], base.xy[2 * i + 1]);
        std::vector<const TRVbsp_curve *> pieces;
        if (res.cv) pieces.push_back(res.cv);
        for (int i = 0; i < res.num; ++i) pieces.push_back(res.loops[i]);
        for (size_t q = 0; q < pieces.size(); ++q) {
          const DenseCurve r(*pieces[q], 32);
          for (size_t i = 0; i < r.us.size(); ++i)
            std::printf("piece%zu %.12g %.12g %.12g\n", q, r.xy[2 * i], r.xy[2 * i + 1], base.dist({r.xy[2 * i], r.xy[2 * i + 1], 0.0}) - std::fabs(call.d));
        }
        return 0;
      }
      const Verdict v = judge(call);
      words = verdict_words(call, v);
      rc = v.rc, pieces = v.pieces, hash = v.hash, near = v.near, far = v.far;
      if (v.open) words += " open " + std::to_string(v.open) + " gap " + std::to_string(v.gap);
      if (v.side_bad) words += " side " + std::to_string(v.side_bad);
#endif
      tally.add(words);
      if (!args.quiet || words != "ok")
        std::printf("%u %d %-6s k%d %s%s size %.2e tol %.0e d %+.3e right %d rc %d pieces %d near %.3g far %.3g hash %016" PRIx64
                    " %s\n",
                    seed, ci, kFoldKinds[fc.kind], fc.b.order, fc.b.rational ? "rat" : "pol", fc.b.periodic ? "-per" : "",
                    fc.size, f.tol, f.d, f.right, rc, pieces, near, far, hash, words.c_str());
      std::fflush(stdout);
    }
  }
  tally.print();
  return 0;
}
