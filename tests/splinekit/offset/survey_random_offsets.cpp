// A judged survey of constant-distance offsets (BScvoffsetd, loops cut) of
// general random curves. Not a unit test: built on request only.
//
// Build: JOBS=3 tools/build plain survey_random_open_offsets survey_random_closed_offsets
// Run:   build/bin/survey_random_open_offsets [first_seed [count]] [--quiet] [--call S C] [--record S C]
//        build/bin/survey_random_closed_offsets [first_seed [count]] [--quiet] [--dump] [--call S C] [--record S C]
//   --call runs one call and prints its line, --record prints it as an
//   offset record (offset_record.h) for a fixture, --quiet prints only the
//   calls judged wrong. The last line holds the counts.
//
// The same source builds both: the open one judges with the open-curve
// survey's judge (survey_open_offsets.cpp), the closed one with the
// closed-curve survey's (survey_closed_offsets.cpp); see the top of those
// files for what is judged (too near, too far from or not covering the exact
// offset, wrong side, open ends, failures, slow calls). Only the curves
// differ. Each seed draws one curve:
//   poles  a random walk whose turns are drawn from small bends to half
//          turns (the turns' spread drawn a curve, halved on each redraw),
//          so that loops of the offset, near-self-contacts and tight turns
//          come naturally; a closed walk's steps are shifted so that it
//          closes, turning once round;
//   order  2 to 8, 4 to 40 poles (at least the order);
//   knots  uniform or not; inner knots of multiplicity up to order - 1, and
//          on open curves up to the order (the poles on either side of such
//          a knot made equal, so the curve stays joined); closed curves
//          clamped with the first pole repeated, or periodic (periodic
//          knot gaps, some of them zero);
//   weights  polynomial, or rational with weights 0.2 to 5;
//   size   the polygon's box diagonal 1e-2 .. 1e2, rotated and moved;
// and four calls on it: tolerances 1e-6 .. 1e-3 times the size, distances
// 1e-3 .. 0.5 of the size, either side (closed: two inward, two outward),
// code2 2 (loops cut); open calls take sharp or rounded corners, closed ones
// rounded. Curves that cross themselves are drawn again.
// The judges' slack of two tolerances (too near) and one (too far) is
// dist_tol where that is larger, as the offset's header states: crossings
// and cut ends are placed to dist_tol. Each line also shows:
//   cusp   the least speed |C'| inside a span over the span's largest
//          (CUSPIN when below 1e-3: a cusp inside a span, counted apart);
//   neck   the curve's narrowest place between parts that are not
//          neighbours along it, over |d| (a neck where the offset of one
//          part meets another's).
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/splinekit/offset/survey_judge.h"

namespace {

using P2 = std::array<double, 2>;

struct Drawn {
  int order = 4;
  bool rational = false, periodic = false;
  std::vector<double> knots, poles, weights;  // poles times their weights
  double size = 1.0;
  TRVbsp_curve record() {
    TRVbsp_curve cv = plane_record(order, knots, poles);
    cv.periodic = periodic;
    if (rational) {
      cv.rational = 1;
      cv.weights = weights.data();
    }
    return cv;
  }
};

// Whether the curve's polyline (32 points a span) crosses itself (the seam
// of a closed curve is no crossing).
bool curve_crosses(Drawn &b, bool closed) {
  TRVbsp_curve cv = b.record();
  return survey::polyline_crosses(DenseCurve(cv, 32), closed, true);
}

// The least speed inside a span over that span's largest, the least over
// all spans (a cusp inside a span has 0).
double least_speed_ratio(Drawn &b) {
  TRVbsp_curve cv = b.record();
  double worst = 1.0;
  for (TRVlong s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], e = cv.knots[s + 1];
    if (!(e > a)) continue;
    double lo = HUGE_VAL, hi = 0.0;
    for (int i = 1; i < 200; ++i) {
      double ev[2][3];
      BSrc rc = 0;
      BScveval(&cv, a + (e - a) * i / 200.0, 1, ev, &rc);
      const double v = std::hypot(ev[1][0], ev[1][1]);
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
    if (hi > 0) worst = std::min(worst, lo / hi);
  }
  return worst;
}

// The narrowest place between parts of the curve more than a quarter of
// the curve's length apart along it, or whose chord is much shorter than
// their length along it: the curve's necks.
double neck_width(Drawn &b, bool closed) {
  TRVbsp_curve cv = b.record();
  const DenseCurve dc(cv, 16);
  const size_t n = dc.us.size();
  std::vector<double> arc(n, 0.0);
  for (size_t i = 1; i < n; ++i)
    arc[i] = arc[i - 1] + std::hypot(dc.xy[2 * i] - dc.xy[2 * i - 2], dc.xy[2 * i + 1] - dc.xy[2 * i - 1]);
  const double total = arc[n - 1];
  double best = HUGE_VAL;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      double along = arc[j] - arc[i];
      if (closed) along = std::min(along, total - along);
      const double ch = std::hypot(dc.xy[2 * i] - dc.xy[2 * j], dc.xy[2 * i + 1] - dc.xy[2 * j + 1]);
      if (along > 4.0 * ch && along > 1e-3 * total) best = std::min(best, ch);
    }
  return best;
}

// One curve of a seed: false when the draw crosses itself (the caller draws
// again with calmer turns).
bool draw_once(std::mt19937_64 &g, bool closed, double spread, Drawn *out) {
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  auto I = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  Drawn b;
  const int k = I(2, 8);
  b.order = k;
  b.periodic = closed && I(0, 2) == 0;
  b.rational = I(0, 4) < 2;
  const int np = std::max({k + (closed ? 1 : 0), 4, I(4, 40)});
  // The turns: mostly small, some of any size up to a half turn.
  std::vector<double> turn(np), len(np);
  for (int i = 0; i < np; ++i) {
    const double r = U(0, 1);
    double t = r < 0.55 ? spread * 0.3 * U(-1, 1) : r < 0.85 ? spread * U(-1.6, 1.6) : spread * U(-3.1, 3.1);
    if (U(0, 1) < 0.04) t = (U(0, 1) < 0.5 ? -1 : 1) * (kPi - std::pow(10.0, U(-3, -0.5)));
    turn[i] = t;
    len[i] = std::pow(10.0, U(-1.3, 0.0));
  }
  std::vector<P2> poly;
  if (closed) {
    // Turning once round: the turns shifted to add up to a full turn, the
    // steps shifted to add up to nothing.
    double sum = 0.0;
    for (double t : turn) sum += t;
    for (double &t : turn) t += (2.0 * kPi - sum) / np;
    double h = U(0, 2 * kPi);
    std::vector<P2> steps;
    P2 mean{0, 0};
    for (int i = 0; i < np; ++i) {
      h += turn[i];
      steps.push_back({len[i] * std::cos(h), len[i] * std::sin(h)});
      mean[0] += steps.back()[0] / np, mean[1] += steps.back()[1] / np;
    }
    P2 p{0, 0};
    for (int i = 0; i < np; ++i) {
      poly.push_back(p);
      p[0] += steps[i][0] - mean[0], p[1] += steps[i][1] - mean[1];
    }
  } else {
    double h = U(0, 2 * kPi);
    P2 p{0, 0};
    for (int i = 0; i < np; ++i) {
      poly.push_back(p);
      h += turn[i];
      p[0] += len[i] * std::cos(h), p[1] += len[i] * std::sin(h);
    }
  }
  // Size, rotation and place: the box diagonal is `size`.
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (const P2 &p : poly) x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]), y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  const double diag = std::hypot(x1 - x0, y1 - y0);
  if (!(diag > 0)) return false;
  const double size = std::pow(10.0, U(-2, 2)), rot = U(0, 2 * kPi), cx = U(-3, 3) * size, cy = U(-3, 3) * size;
  for (P2 &p : poly) {
    const double x = (p[0] - x0) / diag, y = (p[1] - y0) / diag;
    p = {cx + size * (x * std::cos(rot) - y * std::sin(rot)), cy + size * (x * std::sin(rot) + y * std::cos(rot))};
  }
  b.size = size;
  std::vector<double> w(np, 1.0);
  if (b.rational)
    for (double &x : w) x = std::pow(10.0, U(std::log10(0.2), std::log10(5.0)));
  const bool uniform = I(0, 1) == 0;
  auto gap = [&]() { return uniform ? 1.0 : std::pow(10.0, U(-1.0, 1.0)); };
  // A knot's multiplicity: mostly 1, up to `top`.
  auto mult = [&](int top) { return top <= 1 || U(0, 1) < 0.75 ? 1 : I(2, top); };
  std::vector<P2> P;
  std::vector<double> W;
  if (b.periodic) {
    // Poles wrapped by order - 1; knot gaps with period np, a run of zero
    // gaps making a knot of multiplicity up to order - 1.
    std::vector<double> G;
    while (static_cast<int>(G.size()) < np) {
      const int m = mult(k - 1);
      G.push_back(gap());
      for (int r = 1; r < m && static_cast<int>(G.size()) < np - 1; ++r) G.push_back(0.0);
    }
    G.resize(np);
    for (int i = 0; i < np + k - 1; ++i) P.push_back(poly[i % np]), W.push_back(w[i % np]);
    double t = 0.0;
    b.knots.push_back(t);
    for (int i = 1; i < static_cast<int>(P.size()) + k; ++i) b.knots.push_back(t += G[(i - 1) % np]);
  } else {
    for (int i = 0; i < np + (closed ? 1 : 0); ++i) P.push_back(poly[i % np]), W.push_back(w[i % np]);
    const int n = static_cast<int>(P.size());
    for (int i = 0; i < k; ++i) b.knots.push_back(0.0);
    double t = 0.0;
    while (static_cast<int>(b.knots.size()) < n) {
      const int room = n - static_cast<int>(b.knots.size());
      const int m = std::min(room, mult(closed ? k - 1 : k));
      t += gap();
      const int at = static_cast<int>(b.knots.size());
      for (int r = 0; r < m; ++r) b.knots.push_back(t);
      // A knot of full multiplicity: the poles either side made equal, so
      // the curve stays joined there.
      if (m == k) P[at] = P[at - 1];
    }
    t += gap();
    for (int i = 0; i < k; ++i) b.knots.push_back(t);
    for (double &x : b.knots) x /= t;
  }
  for (size_t i = 0; i < P.size(); ++i) b.poles.insert(b.poles.end(), {P[i][0] * W[i], P[i][1] * W[i], 0.0});
  if (b.rational) b.weights = W;
  if (curve_crosses(b, closed)) return false;
  if (closed) {
    // Counter-clockwise, so the right side is outward: otherwise reversed.
    TRVbsp_curve cv = b.record();
    const DenseCurve dc(cv, 32);
    double area = 0.0;
    for (size_t i = 0; i + 1 < dc.us.size(); ++i)
      area += dc.xy[2 * i] * dc.xy[2 * i + 3] - dc.xy[2 * i + 2] * dc.xy[2 * i + 1];
    if (area < 0) {
      const int n = static_cast<int>(P.size());
      std::vector<double> poles, weights, knots;
      for (int i = n - 1; i >= 0; --i) {
        poles.insert(poles.end(), b.poles.begin() + 3 * i, b.poles.begin() + 3 * i + 3);
        if (b.rational) weights.push_back(b.weights[i]);
      }
      const double lo = b.knots.front(), hi = b.knots.back();
      for (auto it = b.knots.rbegin(); it != b.knots.rend(); ++it) knots.push_back(lo + hi - *it);
      b.poles = poles, b.weights = weights, b.knots = knots;
    }
  }
  *out = std::move(b);
  return true;
}

Drawn random_curve(unsigned seed, bool closed) {
  std::mt19937_64 g(seed * 2654435761ULL + 11);
  double spread = std::pow(10.0, std::uniform_real_distribution<double>(-1.0, 0.0)(g));
  Drawn d;
  while (!draw_once(g, closed, spread, &d)) spread *= 0.85;
  return d;
}

struct RandomCall {
  double d, tol;
  int right, code1;
  bool inward;
};

std::vector<RandomCall> random_calls(unsigned seed, double size) {
  std::mt19937_64 g(seed * 40503ULL + 5);
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  std::vector<RandomCall> calls;
  for (int q = 0; q < 4; ++q) {
    RandomCall c;
    c.tol = std::pow(10.0, U(-6, -3)) * size;
    const double ad = std::pow(10.0, U(-3, std::log10(0.5))) * size;
    c.inward = q % 2 == 1;
    c.right = U(0, 1) < 0.5 ? 1 : 0;
    c.code1 = U(0, 1) < 0.5 ? 1 : 0;
#ifdef SURVEY_OPEN
    c.d = U(0, 1) < 0.5 ? ad : -ad;
#else
    const bool to_right = !c.inward;  // counter-clockwise: the right is outward
    c.d = (to_right == (c.right != 0)) ? ad : -ad;
#endif
    calls.push_back(c);
  }
  return calls;
}

}  // namespace

int main(int argc, char **argv) {
  const bool closed = survey::kClosedCurves;
  const survey::Args args = survey::parse_args(argc, argv, 200, [&](const std::string &a) {
#ifndef SURVEY_OPEN
    if (a == "--dump") return g_dump = 1, true;
#endif
    (void)a;
    return false;
  });
  survey::Tally tally;
  const double dist_tol = BSparameters[BSTOLDIST];
  for (unsigned seed = args.first; seed < args.first + args.count; ++seed) {
    Drawn dr = random_curve(seed, closed);
    const auto calls = random_calls(seed, dr.size);
    const double cusp = least_speed_ratio(dr);
    const double neck = args.one_call >= 0 && args.record ? 0.0 : neck_width(dr, closed);
    for (int ci = 0; ci < static_cast<int>(calls.size()); ++ci) {
      if (args.skip(ci)) continue;
      const RandomCall &f = calls[ci];
      std::string words;
      double near = 0, far = 0, secs = 0;
      int rc = 0, pieces = 0;
      uint64_t hash = 0;
#ifdef SURVEY_OPEN
      GenCurve gc = open_curve_of(dr);
      const ::Call call{f.d, f.tol, f.right, f.code1, 2};
      if (args.record) {
        std::printf("# Generated open curve, seed %u call %d: random walk, size %.3g.\n", seed, ci, dr.size);
        print_call_record(gc, call);
        return 0;
      }
      const Verdict v = judge_call(gc, call);
      rc = v.rc, pieces = v.pieces, hash = v.hash, near = v.near_tol, far = v.far_tol, secs = v.secs;
      words = open_words(v, v.near_tol * f.tol > std::max(2.0 * f.tol, dist_tol),
                         v.far_tol * f.tol > std::max(f.tol, dist_tol), 2.0);
#else
      ::Call call = closed_call_of(dr, "walk", dr.size, f.tol, f.d, f.right, f.inward);
      if (args.record) {
        print_record(call, seed, ci);
        return 0;
      }
      const Verdict v = judge(call);
      // The trim's slack and the crossings' placing are dist_tol where that
      // exceeds the tolerances.
      Verdict vd = v;
      if (-vd.near * f.tol <= std::max(2.0 * f.tol, dist_tol)) vd.near = std::max(vd.near, -1.5);
      if (vd.far * f.tol <= std::max(f.tol, dist_tol)) vd.far = std::min(vd.far, 1.0);
      words = verdict_words(call, vd);
      if (words.find("SLOW") != std::string::npos && v.secs <= 2.0) {
        words.erase(words.find("SLOW"), 5);
        if (words.empty()) words = "ok";
      }
      rc = v.rc, pieces = v.pieces, hash = v.hash, near = v.near, far = v.far, secs = v.secs;
      if (v.open) words += " open " + std::to_string(v.open) + " gap " + std::to_string(v.gap);
      if (v.side_bad) words += " side " + std::to_string(v.side_bad);
#endif
      if (cusp < 1e-3) words += " CUSPIN";
      tally.add(words);
      if (!args.quiet || words.rfind("ok", 0) != 0 || words.size() > 2)
        std::printf("%u %d k%d %s%s n%d size %.2e tol %.1e d %+.3e right %d code1 %d rc %d pieces %d near %.3g far %.3g "
                    "cusp %.2g neck %.3g t %.3f hash %016" PRIx64 " %s\n",
                    seed, ci, dr.order, dr.rational ? "rat" : "pol", dr.periodic ? "-per" : "",
                    static_cast<int>(dr.poles.size() / 3), dr.size, f.tol, f.d, f.right, f.code1, rc, pieces, near,
                    far, cusp, neck / std::fabs(f.d), secs, hash, words.c_str());
      std::fflush(stdout);
    }
  }
  tally.print();
  return 0;
}
