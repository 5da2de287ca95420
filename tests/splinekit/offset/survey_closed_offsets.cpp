// A judged survey of constant-distance offsets of closed curves, loops cut
// (BScvoffsetd, code1 1 rounded corners, code2 2). Not a unit test: it is
// built on request only and prints one line a call and a summary.
//
// Build: JOBS=3 tools/build plain survey_closed_offsets
// Run:   build/bin/survey_closed_offsets [first_seed [count]]
//          [--quiet] [--hash-only] [--loops] [--call SEED CALL] [--record SEED CALL]
//          [--dump | --dump-all]
//   --quiet prints only the calls judged wrong; --hash-only runs the calls
//   without judging them (to compare two builds bit for bit by the hashes);
//   --loops asks for the loops (code2 1) and judges them as pieces; --call
//   runs one call and prints its line; --record prints that call as a
//   record (offset_record.h) for a fixture; --dump adds the error log of the
//   call, the ends of each piece and the exact offset points not covered
//   (--dump-all every exact offset point).
//   SURVEY_TOL=T runs every call at the offset tolerance T instead of the
//   one drawn (the curves and distances stay the same).
//
// The curves: closed control polygons round an ellipse of random shape, one
// spike, notch, hook or cusp on them (at the seam, beside it, or away from
// it), orders 2 to 8, rational or not, clamped with the end pole repeated or
// periodic, scaled to 1e-3 .. 1e3 and moved; offset tolerances 1e-6 .. 1e-3
// (times the size where that is below 1); two distances inward and two
// outward of each curve.
//
// The judge uses the library only to evaluate curves (BScveval); distances
// are dense samples and golden-section searches (DenseCurve), sides winding
// numbers about a dense polygon of the curve. For each call:
//   near  the least distance from the result (every piece, 16 samples a span)
//         to the curve, less |d|, in tolerances: NEAR when below -1 (the
//         trim's slack is 2 tolerances: -1..-2 is counted apart as SLACK);
//   far   the largest distance, in tolerances, from the result to a point
//         of the exact offset (curve points moved by |d| along the normal,
//         sampled adaptively, arcs of radius |d| round corners and cusps)
//         that lies on the offset side at |d| or more from the whole curve:
//         FAR when above 1;
//   side  result points beyond the curve on its other side (farther than
//         the tolerance): SIDE;
//   open  pieces whose ends do not close up into loops (the exact offset of
//         a closed curve with its loops cut is made of closed loops): OPEN;
//   rc    BSNOSOLUTION or another failure where exact offset points at the
//         distance exist: FAIL (outward, an offset always exists);
//   time  processor time of the call: SLOW above 1 s.
// A hash of each result (rc, knots, poles, weights of every piece) lets two
// builds be compared bit for bit.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/survey_driver.h"

namespace {

struct Curve {
  int order = 2;
  bool rational = false, periodic = false, flagged = false;
  std::vector<double> knots, poles, weights;  // poles times the weights
  TRVbsp_curve rec() {
    TRVbsp_curve cv = plane_record(order, knots, poles);
    cv.phy_closed = flagged || periodic;
    cv.periodic = periodic;
    if (rational) {
      cv.rational = 1;
      cv.weights = weights.data();
    }
    return cv;
  }
};

struct Call {
  Curve cv;
  std::string family;
  double size = 1.0, tol = 1e-5, d = 0.0;
  int right = 1;
  bool inward = false;
};

const char *kKinds[] = {"spike", "notch", "hook", "cusp", "turn"};
const char *kPlaces[] = {"seam", "leg", "away"};

// The curve of seed `seed` and its four calls.
std::vector<Call> make_calls(unsigned seed) {
  std::mt19937_64 g(seed * 7919ULL + 17);
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  auto I = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  Curve c;
  c.order = I(2, 8);
  c.rational = I(0, 2) == 0;
  c.periodic = I(0, 3) == 0;
  c.flagged = I(0, 1) == 1;
  const int kind = I(0, 4), place = I(0, 2);
  const bool sharp = I(0, 1) == 1;  // tip pole repeated (order - 1 times)
  // The polygon round an ellipse, counter-clockwise.
  const int m = std::max(6, c.order + 2) + I(0, 8);
  const double aspect = U(0.35, 1.0), wobble = U(0.0, 0.3);
  std::vector<std::array<double, 2>> pts;
  for (int i = 0; i < m; ++i) {
    const double t = 2.0 * kPi * (i + U(-0.25, 0.25)) / m, r = 1.0 + wobble * U(-1, 1);
    pts.push_back({r * std::cos(t), aspect * r * std::sin(t)});
  }
  // The feature replaces polygon point f.
  const int f = I(0, m - 1);
  const std::array<double, 2> at = pts[f];
  const double rl = std::hypot(at[0], at[1]);
  const std::array<double, 2> out{at[0] / rl, at[1] / rl}, along{-out[1], out[0]};
  const double len = U(0.3, 1.2), width = std::pow(10.0, U(-3, -1));
  std::vector<std::array<double, 2>> feat;
  auto add = [&](double o, double a) { feat.push_back({at[0] + o * out[0] + a * along[0], at[1] + o * out[1] + a * along[1]}); };
  int tip = 0;
  switch (kind) {
    case 0:  // spike outward
    case 3:  // cusp: a spike whose tip is repeated
      add(0, -width), tip = 1, add(len, 0), add(0, width);
      break;
    case 1:  // notch inward
      add(0, -width), tip = 1, add(-0.8 * len * rl, 0), add(0, width);
      break;
    case 2:  // hook: a spike bent over to one side
      add(0, -width), add(0.6 * len, -0.2 * len), tip = 2, add(0.8 * len, 0.35 * len), add(0.5 * len, 0.3 * len + width),
          add(0, width);
      break;
    default:  // a tight turn outward, its tip rounded
      add(0, -width), tip = 1, add(len * 0.5, 0), add(0, width);
      break;
  }
  // A cusp repeats its tip pole (order - 1 times: the curve stops there); a
  // sharp tip elsewhere is a corner, a run of order - 1 equal knots.
  const int reps = kind == 3 ? c.order - 1 : 1;
  std::vector<std::array<double, 2>> poly;
  for (int i = 0; i < m; ++i) {
    if (i != f) {
      poly.push_back(pts[i]);
      continue;
    }
    for (int j = 0; j < static_cast<int>(feat.size()); ++j)
      for (int r = 0; r < (j == tip ? reps : 1); ++r) poly.push_back(feat[j]);
  }
  // The seam: at the tip, on the point before it, or away from it.
  int tip_at = f + tip;
  int start = place == 0 ? tip_at : place == 1 ? tip_at - 1 : tip_at + static_cast<int>(poly.size()) / 2;
  const int np = static_cast<int>(poly.size());
  start = ((start % np) + np) % np;
  std::rotate(poly.begin(), poly.begin() + start, poly.end());
  // Size, rotation and place.
  const double size = std::pow(10.0, U(-3, 3)), rot = U(0, 2 * kPi);
  const double cx = U(-3, 3) * size, cy = U(-3, 3) * size;
  for (auto &p : poly) {
    const double x = p[0] * std::cos(rot) - p[1] * std::sin(rot), y = p[0] * std::sin(rot) + p[1] * std::cos(rot);
    p = {cx + size * x, cy + size * y};
  }
  const int k = c.order;
  std::vector<double> w(np);
  for (double &x : w) x = c.rational ? std::pow(10.0, U(-0.5, 0.5)) : 1.0;
  std::vector<std::array<double, 2>> P;
  std::vector<double> W;
  if (c.periodic) {
    for (int i = 0; i < np + k - 1; ++i) P.push_back(poly[i % np]), W.push_back(w[i % np]);
    for (int i = 0; i < static_cast<int>(P.size()) + k; ++i) c.knots.push_back(i);
  } else {
    for (int i = 0; i <= np; ++i) P.push_back(poly[i % np]), W.push_back(w[i % np]);
    const int n = static_cast<int>(P.size());
    const bool uniform = I(0, 1) == 0;
    // The tip pole's index after the rotation; a run of order - 1 equal
    // knots from index i passes through pole i - 1.
    const int tip_pole = ((tip_at - start) % np + np) % np;
    const bool corner = sharp && kind != 3 && kind != 4 && tip_pole + 1 >= k && tip_pole + k - 1 <= n - 1;
    std::vector<double> inner;
    double t = 0.0;
    for (int i = 0; i < n - k; ++i) {
      const int idx = k + i;  // index in the whole knot vector
      const bool in_run = corner && idx > tip_pole + 1 && idx <= tip_pole + k - 1;
      inner.push_back(t += in_run ? 0.0 : uniform ? 1.0 : U(0.2, 1.8));
    }
    const double end = t + (uniform ? 1.0 : U(0.2, 1.8));
    for (int i = 0; i < k; ++i) c.knots.push_back(0.0);
    for (double x : inner) c.knots.push_back(x / end);
    for (int i = 0; i < k; ++i) c.knots.push_back(1.0);
  }
  for (size_t i = 0; i < P.size(); ++i) c.poles.insert(c.poles.end(), {P[i][0] * W[i], P[i][1] * W[i], 0.0});
  if (c.rational) c.weights = W;
  // Orientation: counter-clockwise polygon, so the right side is outward.
  double tol = std::pow(10.0, -static_cast<double>(I(3, 6)));
  if (tol > 1e-2 * size) tol *= size;
  const double fr[] = {0.01, 0.04, 0.12, 0.3};
  std::vector<Call> calls;
  for (int side = 0; side < 2; ++side) {
    int a = I(0, 3), b = I(0, 3);
    if (b == a) b = (a + 1) % 4;
    for (int q : {a, b}) {
      Call call;
      call.cv = c;
      call.family = std::string(kKinds[kind]) + "-" + kPlaces[place] + (sharp && kind != 4 ? "-sharp" : "");
      call.size = size;
      call.tol = survey_tolerance(tol);
      call.inward = side == 1;
      call.right = I(0, 1);
      const double ad = fr[q] * size * U(0.7, 1.4);
      // Outward is to the right of a counter-clockwise curve.
      const bool to_right = !call.inward;
      call.d = (to_right == (call.right != 0)) ? ad : -ad;
      calls.push_back(std::move(call));
    }
  }
  return calls;
}

// Winding number of p about the closed polygon xy.
int winding(const std::vector<double> &xy, double px, double py) {
  const size_t n = xy.size() / 2;
  int w = 0;
  for (size_t i = 0; i < n; ++i) {
    const double ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * ((i + 1) % n)], by = xy[2 * ((i + 1) % n) + 1];
    const double cr = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
    if (ay <= py) {
      if (by > py && cr > 0) ++w;
    } else if (by <= py && cr < 0) {
      --w;
    }
  }
  return w;
}

struct Verdict {
  int rc = 0, pieces = 0;
  double near = 0.0, far = 0.0, secs = 0.0;
  int side_bad = 0, open = 0, exact = 0;
  double gap = 0.0;  // widest gap at an open end, in tolerances
  uint64_t hash = 1469598103934665603ULL;
};

// The exact offset of cv at ad to side `side` (1 right of increasing
// parameter), sampled so that neighbouring normals differ by at most a few
// degrees or their offset points lie within `gap`; where they cannot (a corner or cusp), the arc of radius ad round
// the point between them (both ways round where the turn is a half turn).
void exact_offset(const TRVbsp_curve &cv, double ad, double side, double gap,
                  std::vector<std::array<double, 3>> *out) {
  struct S {
    double u, p[2], t[2];
  };
  auto at = [&](double u) {
    double ev[2][3];
    BSrc rc = 0;
    BScveval(&cv, u, 1, ev, &rc);
    S s{u, {ev[0][0], ev[0][1]}, {ev[1][0], ev[1][1]}};
    const double l = std::hypot(s.t[0], s.t[1]);
    if (l > 0) s.t[0] /= l, s.t[1] /= l;
    return s;
  };
  auto push = [&](const S &s) {
    out->push_back({s.p[0] + side * ad * s.t[1], s.p[1] - side * ad * s.t[0], 0.0});
  };
  int arcs = 0;  // arcs a span (a few corners at most; a cusp gives noise)
  auto arc = [&](const double *p, double a0, double turn) {
    if (++arcs > 8) return;
    for (int j = 1; j < 24; ++j) {
      const double t = a0 + turn * j / 24.0;
      out->push_back({p[0] + ad * std::cos(t), p[1] + ad * std::sin(t), 0.0});
    }
  };
  const double maxturn = 3.0 * kPi / 180.0;
  int budget = 0;
  std::function<void(const S &, const S &, int)> fill = [&](const S &a, const S &b, int depth) {
    const double turn = std::atan2(a.t[0] * b.t[1] - a.t[1] * b.t[0], a.t[0] * b.t[0] + a.t[1] * b.t[1]);
    if (std::fabs(turn) <= maxturn) return;
    // Offset points closer than `gap` need nothing between them.
    const double ga[2] = {a.p[0] + side * ad * a.t[1], a.p[1] - side * ad * a.t[0]};
    const double gb[2] = {b.p[0] + side * ad * b.t[1], b.p[1] - side * ad * b.t[0]};
    if (std::hypot(ga[0] - gb[0], ga[1] - gb[1]) <= gap) return;
    // A budget of refinements a span (a cusp where the derivative vanishes
    // turns the tangent at every scale).
    if (--budget < 0) return;
    if (depth >= 30 || !(b.u - a.u > 1e-15 * (1.0 + std::fabs(a.u)))) {
      const double n0 = std::atan2(-side * a.t[0], side * a.t[1]);
      const double pm[2] = {0.5 * (a.p[0] + b.p[0]), 0.5 * (a.p[1] + b.p[1])};
      if (std::fabs(turn) > kPi * (179.0 / 180.0)) {
        arc(pm, n0, kPi);
        arc(pm, n0, -kPi);
      } else {
        arc(pm, n0, turn);
      }
      return;
    }
    const S m = at(0.5 * (a.u + b.u));
    fill(a, m, depth + 1);
    push(m);
    fill(m, b, depth + 1);
  };
  const double lo = off_range_lo(cv), hi = off_range_hi(cv);
  for (TRVlong s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = std::max(lo, cv.knots[s]), b = std::min(hi, cv.knots[s + 1]);
    if (!(b > a)) continue;
    // Each span from just inside its ends: a corner at a knot is the arc
    // between the spans' end tangents.
    const int n = 64;
    budget = 4000;
    arcs = 0;
    S prev = at(a + (b - a) * 1e-12);
    push(prev);
    for (int i = 1; i <= n; ++i) {
      const S cur = at(i == n ? b - (b - a) * 1e-12 : a + (b - a) * i / n);
      fill(prev, cur, 0);
      push(cur);
      prev = cur;
    }
  }
  // The joins between spans and the seam: arcs where the tangent turns.
  std::vector<double> ends;
  for (TRVlong s = cv.order - 1; s < cv.num_poles; ++s)
    if (cv.knots[s + 1] > cv.knots[s]) ends.push_back(s);
  for (size_t q = 0; q < ends.size(); ++q) {
    const TRVlong s = static_cast<TRVlong>(ends[q]), s2 = static_cast<TRVlong>(ends[(q + 1) % ends.size()]);
    const double a = cv.knots[s + 1], b = cv.knots[s2];
    const S x = at(a - (a - cv.knots[s]) * 1e-12), y = at(b + (cv.knots[s2 + 1] - b) * 1e-12);
    if (std::hypot(x.p[0] - y.p[0], x.p[1] - y.p[1]) > 1e-9 * (1.0 + std::fabs(x.p[0]) + std::fabs(x.p[1]))) continue;
    budget = 200;
    arcs = 0;
    fill(x, y, 30);
  }
}

int g_dump = 0;
int g_code2 = 2;  // --loops: code2 1, the loops returned and judged as pieces

Verdict judge(Call &call, bool keep_result_hash_only = false) {
  Verdict v;
  TRVbsp_curve cv = call.cv.rec();
  OffResult res;
  if (g_dump) BSdbginit();
  const std::clock_t c0 = std::clock();
  v.rc = offset_at(cv, call.d, call.right, 1, g_code2, call.tol, &res);
  v.secs = double(std::clock() - c0) / CLOCKS_PER_SEC;
  if (g_dump)
    for (TRVlong i = 0; i < BSerrcount && i < BS_ERRLOG_SIZE; ++i)
      std::printf("log %.20s %d\n", BSfile_name[i].name, static_cast<int>(BSfile_name[i].rc));
  mix(&v.hash, &v.rc, sizeof v.rc);
  std::vector<const TRVbsp_curve *> pieces;
  if (res.cv) pieces.push_back(res.cv);
  for (int i = 0; i < res.num; ++i) pieces.push_back(res.loops[i]);
  for (auto *p : pieces) hash_curve(&v.hash, p);
  v.pieces = static_cast<int>(pieces.size());
  if (keep_result_hash_only) return v;
  const double ad = std::fabs(call.d), tol = call.tol;
  const double side = (call.right ? 1.0 : -1.0) * (call.d < 0.0 ? -1.0 : 1.0);
  const DenseCurve base(cv, 100);
  // Inside is where the winding number about the counter-clockwise curve
  // is not zero.
  double area = 0.0;
  const size_t nb = base.us.size();
  for (size_t i = 0; i + 1 < nb; ++i)
    area += base.xy[2 * i] * base.xy[2 * i + 3] - base.xy[2 * i + 2] * base.xy[2 * i + 1];
  const bool want_inside = call.inward;
  auto on_side = [&](double x, double y) { return (winding(base.xy, x, y) != 0) == want_inside; };
  (void)area;
  // Exact offset points at the distance on the offset side.
  std::vector<std::array<double, 3>> ex, keep;
  exact_offset(cv, ad, side, 0.25 * tol, &ex);
  for (const auto &x : ex)
    if (base.dist(x, ad - 1e-9 * ad) >= ad - 1e-9 * ad && on_side(x[0], x[1])) keep.push_back(x);
  v.exact = static_cast<int>(keep.size());
  if (pieces.empty()) return v;
  // Too near, and beyond the curve.
  double nearest = HUGE_VAL;
  std::vector<DenseCurve> rs;
  for (auto *p : pieces) {
    rs.emplace_back(*p, 16);
    const DenseCurve &r = rs.back();
    for (size_t i = 0; i < r.us.size(); ++i) {
      const std::array<double, 3> x{r.xy[2 * i], r.xy[2 * i + 1], 0.0};
      const double dd = base.dist(x, 0.0);
      nearest = std::min(nearest, dd);
      if (dd > tol && !on_side(x[0], x[1])) ++v.side_bad;
    }
  }
  v.near = (nearest - ad) / tol;
  // Coverage of the exact points.
  for (const auto &x : keep) {
    double best = HUGE_VAL;
    for (const auto &r : rs) best = std::min(best, r.dist(x, 0.1 * tol));
    v.far = std::max(v.far, best / tol);
    if (g_dump && best > tol) std::printf("uncovered %.9g %.9g by %.3g tol\n", x[0], x[1], best / tol);
  }
  // Pieces that close up: each piece's end must meet some piece's start.
  const double join = 10.0 * tol;
  std::vector<std::array<double, 4>> ends;
  for (auto *p : pieces) {
    const auto a = off_point(*p, off_range_lo(*p)), b = off_point(*p, off_range_hi(*p));
    ends.push_back({a[0], a[1], b[0], b[1]});
  }
  if (g_dump) {
    for (size_t i = 0; i < ends.size(); ++i)
      std::printf("piece %zu start %.9g %.9g (curve at %.6g) end %.9g %.9g (curve at %.6g) phy_closed %d poles %ld\n", i,
                  ends[i][0], ends[i][1], base.dist({ends[i][0], ends[i][1], 0.0}) - ad, ends[i][2], ends[i][3],
                  base.dist({ends[i][2], ends[i][3], 0.0}) - ad, pieces[i]->phy_closed,
                  static_cast<long>(pieces[i]->num_poles));
    if (g_dump > 1)
    for (const auto &x : ex)
      std::printf("exact %.9g %.9g dist-d %.3g side %d\n", x[0], x[1], base.dist(x) - ad, on_side(x[0], x[1]) ? 1 : 0);
  }
  for (size_t i = 0; i < ends.size(); ++i) {
    double least = HUGE_VAL;
    for (size_t j = 0; j < ends.size(); ++j)
      least = std::min(least, std::hypot(ends[i][2] - ends[j][0], ends[i][3] - ends[j][1]));
    if (least > join) ++v.open, v.gap = std::max(v.gap, least / tol);
  }
  return v;
}

std::string verdict_words(const Call &c, const Verdict &v) {
  std::string w;
  if (v.rc == BSDEGENERATE) {
    w += "DEGEN ";
  } else if (v.rc != 0) {
    if (v.exact > 0) w += "FAIL ";
  } else {
    if (v.near < -2.0) w += "NEAR ";
    else if (v.near < -1.0) w += "SLACK ";
    if (v.far > 1.0) w += "FAR ";
    if (v.side_bad) w += "SIDE ";
    if (v.open) w += "OPEN ";
    if (v.exact == 0) w += "NOEXACT ";
  }
  if (v.secs > 1.0) w += "SLOW ";
  (void)c;
  return w.empty() ? "ok" : w;
}

void print_record(const Call &c, unsigned seed, int call) {
  std::printf("# Generated closed curve, seed %u call %d: %s, %s, size %.3g.\n", seed, call, c.family.c_str(),
              c.inward ? "inward" : "outward", c.size);
  std::printf("tolerance %.17g distance %.17g code1 1 code2 2 right %d\n", c.tol, c.d, c.right);
  const int n = static_cast<int>(c.cv.poles.size() / 3);
  std::printf("order %d poles %d rational %d closed %d periodic %d\nknots", c.cv.order, n, c.cv.rational ? 1 : 0,
              (c.cv.flagged || c.cv.periodic) ? 1 : 0, c.cv.periodic ? 1 : 0);
  for (double k : c.cv.knots) std::printf(" %.17g", k);
  std::printf("\n");
  for (int i = 0; i < n; ++i)
    std::printf("pole %.17g %.17g %.17g\n", c.cv.poles[3 * i], c.cv.poles[3 * i + 1], c.cv.poles[3 * i + 2]);
  if (c.cv.rational) {
    std::printf("weights");
    for (double w : c.cv.weights) std::printf(" %.17g", w);
    std::printf("\n");
  }
}

// The call on a curve drawn by another survey (order, rational, periodic,
// knots, poles times their weights, weights), flagged closed.
template <class Drawn>
Call closed_call_of(const Drawn &d, const char *family, double size, double tol, double dist, int right, bool inward) {
  Call call;
  call.cv.order = d.order, call.cv.rational = d.rational, call.cv.periodic = d.periodic;
  call.cv.flagged = true;
  call.cv.knots = d.knots, call.cv.poles = d.poles, call.cv.weights = d.weights;
  call.family = family;
  call.size = size, call.tol = tol, call.d = dist, call.right = right, call.inward = inward;
  return call;
}

}  // namespace

int main(int argc, char **argv) {
  bool hash_only = false;
  const survey::Args args = survey::parse_args(argc, argv, 300, [&](const std::string &a) {
    if (a == "--dump") g_dump = 1;
    else if (a == "--dump-all") g_dump = 2;
    else if (a == "--loops") g_code2 = 1;
    else if (a == "--hash-only") hash_only = true;
    else return false;
    return true;
  });
  int total = 0, bad = 0;
  std::map<std::string, int> tally;
  double secs = 0.0, worst_secs = 0.0;
  for (unsigned seed = args.first; seed < args.first + args.count; ++seed) {
    auto calls = make_calls(seed);
    for (int ci = 0; ci < static_cast<int>(calls.size()); ++ci) {
      if (args.skip(ci)) continue;
      Call &c = calls[ci];
      if (args.record) {
        print_record(c, seed, ci);
        return 0;
      }
      const Verdict v = judge(c, hash_only);
      const std::string w = hash_only ? "-" : verdict_words(c, v);
      ++total;
      secs += v.secs;
      worst_secs = std::max(worst_secs, v.secs);
      if (w != "ok") ++bad;
      std::string ws = w;
      size_t p = 0;
      while ((p = ws.find(' ')) != std::string::npos) {
        tally[ws.substr(0, p)]++;
        ws.erase(0, p + 1);
      }
      if (!args.quiet || w != "ok")
        std::printf("%u %d %-18s k%d %s%s %-7s size %.2e tol %.0e d %+.3e rc %d pieces %d near %.3g far %.3g side %d "
                    "open %d gap %.3g exact %d t %.3f hash %016" PRIx64 " %s\n",
                    seed, ci, c.family.c_str(), c.cv.order, c.cv.rational ? "rat" : "pol", c.cv.periodic ? "-per" : "",
                    c.inward ? "inward" : "outward", c.size, c.tol, c.d, v.rc, v.pieces, v.near, v.far, v.side_bad,
                    v.open, v.gap, v.exact, v.secs, v.hash, w.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("# calls %d judged wrong %d time %.1f s (slowest %.2f s)", total, bad, secs, worst_secs);
  for (const auto &t : tally) std::printf(" %s %d", t.first.c_str(), t.second);
  std::printf("\n");
  return 0;
}
