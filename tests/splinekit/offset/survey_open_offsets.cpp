// A generated survey of open-curve offsets with their loops cut (BScvoffsetd,
// dir_know 1, normal +z), judged by dense sampling of the curve.
//
// Build and run (not built by default, not run by CI):
//   JOBS=3 tools/build plain survey_open_offsets
//   build/bin/survey_open_offsets [first_seed [count]]
//   build/bin/survey_open_offsets --record SEED CALL   (prints the call as an offset record)
// Each seed makes one open curve (orders 2-8, rational or not; wandering
// polygons, chains with C0 corners, cusps, hairpins and tight turns; sizes
// 1e-3 to 1e3; offset tolerance 1e-6 to 1e-3) and three calls on it (three
// distances, either side, sharp or rounded corners, code2 1 or 2). One line
// a call, then the counts.
//
// What is judged, by dense samples of the curve and a golden-section search
// about the nearest sample (DenseCurve), not by the library's own distances:
//  near  a sample of a returned piece (16 a span) lies nearer the whole curve
//        than |d| - 2 tol, the slack the trim documents (near_tol: the worst
//        such shortfall, counted from |d|, in tolerances);
//  over  with rounded corners, a sample lies farther than |d| + tol;
//  far   an exact offset point (a point of the curve moved |d| along its
//        normal, 100 a span, and with rounded corners the arcs about its C0
//        corners) that lies at |d| from the whole curve, not inside the band
//        of another part, is farther than tol from every returned piece;
//  nosol the call returns BSNOSOLUTION (-1) while such exact points exist;
//  err   any other nonzero code;
//  slow  a call over one second.
// Each line ends with a hash of the answer (rc and every piece's knots,
// poles and weights), to compare two builds bit for bit.
// SURVEY_VERBOSE=1 prints the far points and the pieces' ends, =2 their
// poles too.
// SURVEY_EXACT=N takes N exact points a span (and 2000 on every corner arc)
// instead of 100 (and 24), to look into a gap narrower than their spacing.
// SURVEY_TOL=T runs every call at the offset tolerance T instead of the one
// drawn (the curves and distances stay the same).
// Calls whose tolerance exceeds a quarter of |d| are counted as coarse and
// judged by their code alone (their -1 counted apart). Times are wall
// times: run the set alone, or compare instruction counts, before reading
// them. With sharp corners an exact point in a convex corner's miter region
// (between the arc about the corner and the legs' extended offsets, which
// meet there by design) is not sought on the pieces where the miter point,
// where the extended offsets meet, lies on a piece.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/survey_driver.h"

namespace {

struct GenCurve {
  int order = 2;
  bool rational = false;
  std::vector<double> knots, poles, weights;  // poles stored times their weights
  TRVbsp_curve record() {
    TRVbsp_curve cv = plane_record(order, knots, poles);
    if (rational) {
      cv.rational = 1;
      cv.weights = weights.data();
    }
    return cv;
  }
};

struct Call {
  double d, tol;
  int right, code1, code2;
};

const char *kKinds[] = {"wander", "corners", "cusp", "hairpin", "tight"};

// Whether the curve crosses itself: its polyline at 64 points a span has
// two segments, not neighbours, that cross (the offset of a curve that
// crosses itself has loops at the distance that loop removal takes out).
bool crosses_itself(GenCurve &c) {
  TRVbsp_curve cv = c.record();
  return survey::polyline_crosses(DenseCurve(cv, 64), false, false);
}

// The curve of a seed and its three calls; *kind names its shape. Curves
// that cross themselves are drawn again.
GenCurve make_curve(unsigned seed, std::vector<Call> *calls, int *kind, double *size);

GenCurve make_curve_once(std::mt19937_64 &g, std::vector<Call> *calls, int *kind, double *size) {
  auto U = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); };
  auto I = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
  GenCurve c;
  c.order = I(2, 8);
  c.rational = U(0, 1) < 0.3;
  *kind = I(0, 4);
  const int k = c.order;
  std::vector<std::array<double, 2>> pts;
  double gap = 0.0;
  int joints = 0;  // pieces for the corner chain
  if (*kind == 0) {
    const int n = k + I(0, 6);
    for (int i = 0; i < n; ++i) pts.push_back({U(-1, 1), U(-1, 1)});
  } else if (*kind == 1) {
    joints = I(2, 4);
    double x = 0, y = 0, a = U(0, 2 * kPi);
    pts.push_back({x, y});
    for (int p = 0; p < joints; ++p) {
      a += (U(0, 1) < 0.5 ? -1 : 1) * U(0.3, 2.9);
      for (int j = 1; j < k; ++j) {
        const double b = a + U(-0.5, 0.5);
        x += std::cos(b) * U(0.1, 0.5), y += std::sin(b) * U(0.1, 0.5);
        pts.push_back({x, y});
      }
    }
  } else if (*kind == 2) {
    // A crossed quadrilateral (cusp, small loop or sharp bend) inside a
    // random polygon.
    const int before = I(0, k), after = I(0, 2);
    for (int i = 0; i < before; ++i) pts.push_back({U(-1, 0), U(-1, 1)});
    const double e1 = U(-0.2, 0.3), e2 = U(-0.2, 0.3), h = U(0.3, 1.0);
    pts.push_back({0, 0});
    pts.push_back({1 + e1, h});
    pts.push_back({-e2, h});
    pts.push_back({1, 0});
    for (int i = 0; i < after; ++i) pts.push_back({U(1, 2), U(-1, 1)});
    while (static_cast<int>(pts.size()) < k) pts.push_back({U(1, 2), U(-1, 1)});
  } else if (*kind == 3) {
    // Out along y = -gap/2, round, back along y = +gap/2 (legs unequal).
    gap = std::pow(10.0, U(-2, -0.5));
    const double l1 = U(0.5, 1.5), l2 = U(0.3, 1.5);
    const int n1 = std::max(1, I(1, k)), n2 = std::max(1, I(1, k));
    for (int i = 0; i <= n1; ++i) pts.push_back({-l1 + l1 * i / n1, -gap / 2 + U(-0.1, 0.1) * gap});
    pts.push_back({U(0, 0.5) * gap, -gap / 2});
    pts.push_back({U(0, 0.5) * gap, gap / 2});
    for (int i = 0; i <= n2; ++i) pts.push_back({-l2 * i / n2, gap / 2 + U(-0.1, 0.1) * gap});
    while (static_cast<int>(pts.size()) < k) pts.push_back({-l2 - U(0, 0.5), gap / 2});
  } else {
    // A zigzag with sharp turns.
    const int n = k + I(1, 6);
    double x = 0, y = 0, a = U(0, 2 * kPi);
    for (int i = 0; i < n; ++i) {
      pts.push_back({x, y});
      a += kPi - U(0.05, 0.6) * (i % 2 ? 1 : -1) * (U(0, 1) < 0.5 ? 1 : -1);
      const double l = U(0.1, 1.0);
      x += l * std::cos(a), y += l * std::sin(a);
    }
  }
  const int n = static_cast<int>(pts.size());
  // Clamped knots; the corner chain's joints of multiplicity k - 1.
  for (int i = 0; i < k; ++i) c.knots.push_back(0.0);
  if (*kind == 1) {
    double t = 0;
    for (int p = 1; p < joints; ++p) {
      t += U(0.5, 2.0);
      for (int j = 0; j < k - 1; ++j) c.knots.push_back(t);
    }
    t += U(0.5, 2.0);
    for (int i = 0; i < k; ++i) c.knots.push_back(t);
  } else {
    double t = 0;
    for (int i = k; i < n; ++i) c.knots.push_back(t += U(0.3, 2.0));
    t += U(0.3, 2.0);
    for (int i = 0; i < k; ++i) c.knots.push_back(t);
  }
  *size = std::pow(10.0, U(-3, 3));
  const double ox = U(-1, 1) * *size, oy = U(-1, 1) * *size;
  for (int i = 0; i < n; ++i) {
    const double w = c.rational ? U(0.3, 3.0) : 1.0;
    c.poles.insert(c.poles.end(), {w * (ox + *size * pts[i][0]), w * (oy + *size * pts[i][1]), 0.0});
    if (c.rational) c.weights.push_back(w);
  }
  for (int j = 0; j < 3; ++j) {
    Call call;
    double f = j == 0 ? U(0.005, 0.05) : j == 1 ? U(0.05, 0.3) : U(0.3, 1.0);
    if (*kind == 3 && j == 1) f = gap * U(0.3, 0.8);
    call.d = f * *size * (U(0, 1) < 0.5 ? -1 : 1);
    call.tol = survey_tolerance(std::pow(10.0, U(-6, -3)));
    call.right = U(0, 1) < 0.5 ? 1 : 0;
    call.code1 = U(0, 1) < 0.5 ? 1 : 0;
    call.code2 = U(0, 1) < 0.7 ? 2 : 1;
    calls->push_back(call);
  }
  return c;
}

GenCurve make_curve(unsigned seed, std::vector<Call> *calls, int *kind, double *size) {
  std::mt19937_64 g(seed * 7919u + 17u);
  for (;;) {
    calls->clear();
    GenCurve c = make_curve_once(g, calls, kind, size);
    if (!crosses_itself(c)) return c;
  }
}

struct Verdict {
  int rc = 0;
  double secs = 0;
  int pieces = 0;
  size_t exact = 0;
  double near_tol = 0, over_tol = 0, far_tol = 0;
  bool coarse = false;
  uint64_t hash = 1469598103934665603ULL;  // of rc and every piece (hash_curve)
};

Verdict judge_call(GenCurve &c, const Call &call) {
  Verdict v;
  TRVbsp_curve cv = c.record();
  OffResult r;
  const auto t0 = std::chrono::steady_clock::now();
  // SURVEY_CODE2 overrides the loop code (0: the raw offset, for its far
  // figure alone).
  const char *code2 = std::getenv("SURVEY_CODE2");
  v.rc = offset_at(cv, call.d, call.right, call.code1, code2 ? std::atoi(code2) : call.code2, call.tol, &r);
  v.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double ad = std::fabs(call.d), tol = call.tol, eps = 1e-9 * ad;
  v.coarse = tol > 0.25 * ad;
  std::vector<const TRVbsp_curve *> pieces;
  if (v.rc == 0 && r.cv) {
    pieces.push_back(r.cv);
    for (int i = 0; i < r.num; ++i)
      if (!r.loops[i]->phy_closed) pieces.push_back(r.loops[i]);
  }
  v.pieces = static_cast<int>(pieces.size());
  mix(&v.hash, &v.rc, sizeof v.rc);
  for (const TRVbsp_curve *p : pieces) hash_curve(&v.hash, p);
  const DenseCurve base(cv, 200);
  // The exact points at the distance (on the side asked), with the arcs at
  // the C0 corners where corners are rounded.
  const double sign = (call.right ? 1.0 : -1.0) * (call.d < 0.0 ? -1.0 : 1.0);
  const char *dense = std::getenv("SURVEY_EXACT");
  std::vector<std::array<double, 3>> exact = exact_points_at_distance(cv, base, ad, sign, dense ? std::atoi(dense) : 100);
  // The C0 corners (a run of order - 1 equal interior knots at index i
  // passes through pole i - 1, as does a run of order equal knots whose
  // poles i - 1 and i, either side of it, are the same point): the corner
  // point and the angles of the
  // offset-side normals of the legs before and after it. With rounded
  // corners the arcs between them hold exact points too; with sharp corners
  // the legs' extended offsets meet at a miter instead, and an exact point in
  // a convex corner's miter region (the kite between the corner, the ends of
  // the legs' offsets and the miter point) lies between the arc and the
  // miter, which covers it by design.
  struct Corner {
    double p[2], a0, turn;
  };
  std::vector<Corner> corners;
  {
    std::vector<double> at(c.poles);
    if (c.rational)
      for (size_t i = 0; i < c.weights.size(); ++i)
        for (int j = 0; j < 3; ++j) at[3 * i + j] /= c.weights[i];
    const int k = c.order;
    const int n = cv.num_poles;
    for (int i = k; i < n; ++i) {
      if (cv.knots[i] == cv.knots[i - 1]) continue;
      int m = 1;
      while (i + m < n && cv.knots[i + m] == cv.knots[i]) ++m;
      const bool joined = m == k && at[3 * (i - 1)] == at[3 * i] && at[3 * (i - 1) + 1] == at[3 * i + 1];
      if (m != k - 1 && !joined) continue;
      // Tangents of the spans on either side at the corner.
      double e0[2][3], e1[2][3];
      BSrc rc = 0;
      const double u = cv.knots[i];
      BScveval(&cv, u - 1e-9 * (u - cv.knots[i - 1]), 1, e0, &rc);
      BScveval(&cv, u + 1e-9 * (cv.knots[i + m] - u), 1, e1, &rc);
      const double *P = at.data() + 3 * (i - 1);
      auto nang = [&](const double *t) { return std::atan2(-sign * t[0], sign * t[1]); };
      const double a0 = nang(e0[1]);
      corners.push_back({{P[0], P[1]}, a0, std::remainder(nang(e1[1]) - a0, 2.0 * kPi)});
    }
  }
  if (call.code1)
    for (const Corner &cn : corners) {
      const int arc_n = dense ? 2000 : 24;
      for (int j = 1; j < arc_n; ++j) {
        const double t = cn.a0 + cn.turn * j / arc_n;
        const std::array<double, 3> x{cn.p[0] + ad * std::cos(t), cn.p[1] + ad * std::sin(t), 0.0};
        if (base.dist(x, ad - eps) >= ad - eps) exact.push_back(x);
      }
    }
  // Whether x lies in the miter region of a convex sharp corner: seen from
  // the corner, between the legs' normals (a convex corner turns its normal
  // away from the offset side, by less than a half turn), and on the
  // corner's side of both offset lines (x . n <= ad for each normal n),
  // where the miter point itself lies on a piece.
  auto in_miter = [&](const std::array<double, 3> &x, const std::vector<DenseCurve> *offs) {
    if (call.code1) return false;
    for (const Corner &cn : corners) {
      const double n0[2] = {std::cos(cn.a0), std::sin(cn.a0)};
      const double n1[2] = {std::cos(cn.a0 + cn.turn), std::sin(cn.a0 + cn.turn)};
      // Convex: the leg after the corner leaves the offset side of the leg
      // before it (its tangent, turned from n1, points against n0).
      const double t1[2] = {-sign * n1[1], sign * n1[0]};
      if (!(t1[0] * n0[0] + t1[1] * n0[1] < 0.0)) continue;
      const double rx = x[0] - cn.p[0], ry = x[1] - cn.p[1];
      const double ang = std::remainder(std::atan2(ry, rx) - cn.a0, 2.0 * kPi);
      if (cn.turn > 0 ? !(ang >= 0.0 && ang <= cn.turn) : !(ang <= 0.0 && ang >= cn.turn)) continue;
      if (!(rx * n0[0] + ry * n0[1] <= ad + tol && rx * n1[0] + ry * n1[1] <= ad + tol)) continue;
      // The miter point, where the legs' offset lines meet, on a piece:
      // the offset there is the sharp corner.
      const double f = ad / (1.0 + n0[0] * n1[0] + n0[1] * n1[1]);
      const std::array<double, 3> m{cn.p[0] + f * (n0[0] + n1[0]), cn.p[1] + f * (n0[1] + n1[1]), 0.0};
      double best = HUGE_VAL;
      for (const DenseCurve &o : *offs) best = std::min(best, o.dist(m, 0.1 * tol));
      if (best <= tol + eps) return true;
      if (std::getenv("SURVEY_VERBOSE"))
        std::printf("  miter %.9g %.9g of the corner %.9g %.9g lies %.3g from the pieces\n", m[0], m[1], cn.p[0],
                    cn.p[1], best);
    }
    return false;
  };
  v.exact = exact.size();
  if (v.coarse || pieces.empty()) return v;
  std::vector<DenseCurve> offs;
  for (const TRVbsp_curve *p : pieces) offs.emplace_back(*p, 16);
  for (const DenseCurve &o : offs)
    for (size_t i = 0; i < o.us.size(); ++i) {
      const std::array<double, 3> x{o.xy[2 * i], o.xy[2 * i + 1], 0.0};
      const double dd = base.dist(x, ad - 2.0 * tol - eps);
      if (dd < ad - 2.0 * tol - eps) {
        v.near_tol = std::max(v.near_tol, (ad - dd) / tol);
        if (std::getenv("SURVEY_VERBOSE"))
          std::printf("  near piece %d u %.9g at %.9g %.9g by %.3g tol\n", static_cast<int>(&o - offs.data()), o.us[i],
                      x[0], x[1], (ad - dd) / tol);
      }
      if (call.code1 && dd > ad + tol + eps) {
        const double full = base.dist(x, 0.0);
        if (full > ad + tol + eps) v.over_tol = std::max(v.over_tol, (full - ad) / tol);
      }
    }
  for (const auto &x : exact) {
    if (in_miter(x, &offs)) continue;
    double best = HUGE_VAL;
    for (const DenseCurve &o : offs) best = std::min(best, o.dist(x, 0.1 * tol));
    if (best > tol + eps) {
      v.far_tol = std::max(v.far_tol, best / tol);
      if (std::getenv("SURVEY_VERBOSE")) std::printf("  far point %.9g %.9g by %.3g\n", x[0], x[1], best);
    }
  }
  if (std::getenv("SURVEY_VERBOSE"))
    for (const TRVbsp_curve *p : pieces) {
      const auto a = off_point(*p, off_range_lo(*p)), b = off_point(*p, off_range_hi(*p));
      std::printf("  piece %.9g %.9g -> %.9g %.9g (%d poles)\n", a[0], a[1], b[0], b[1], static_cast<int>(p->num_poles));
      if (std::atoi(std::getenv("SURVEY_VERBOSE")) > 1)
        for (TRVlong i = 0; i < p->num_poles; ++i) {
          const double w = p->rational ? p->weights[i] : 1.0;
          std::printf("    pole %.12g %.12g w %.6g\n", p->poles[3 * i] / w, p->poles[3 * i + 1] / w, w);
        }
    }
  return v;
}

// The call and its curve as an offset record (offset_record.h), after the
// record's comment line.
void print_call_record(const GenCurve &c, const Call &call) {
  std::printf("tolerance %.17g distance %.17g code1 %d code2 %d right %d\n", call.tol, call.d, call.code1,
              call.code2, call.right);
  const size_t n = c.poles.size() / 3;
  std::printf("order %d poles %zu rational %d closed 0 periodic 0\nknots", c.order, n, c.rational ? 1 : 0);
  for (double k : c.knots) std::printf(" %.17g", k);
  std::printf("\n");
  for (size_t i = 0; i < n; ++i)
    std::printf("pole %.17g %.17g %.17g\n", c.poles[3 * i], c.poles[3 * i + 1], c.poles[3 * i + 2]);
  if (c.rational) {
    std::printf("weights");
    for (double w : c.weights) std::printf(" %.17g", w);
    std::printf("\n");
  }
}

void print_record(unsigned seed, int which) {
  std::vector<Call> calls;
  int kind = 0;
  double size = 0;
  GenCurve c = make_curve(seed, &calls, &kind, &size);
  std::printf("# survey_open_offsets seed %u call %d (%s)\n", seed, which, kKinds[kind]);
  print_call_record(c, calls[which]);
}

// The open curve of a curve drawn by another survey (order, rational,
// knots, poles times their weights, weights).
template <class Drawn>
GenCurve open_curve_of(const Drawn &d) {
  GenCurve gc;
  gc.order = d.order, gc.rational = d.rational, gc.knots = d.knots, gc.poles = d.poles, gc.weights = d.weights;
  return gc;
}

// A verdict's words for another survey's line: `near` and `far` say whether
// the answer's distances are judged wrong, `slow` the seconds a call may take.
inline std::string open_words(const Verdict &v, bool near, bool far, double slow) {
  std::string words;
  if (near) words += "NEAR ";
  if (v.over_tol > 0) words += "OVER ";
  if (far) words += "FAR ";
  if (v.rc == BSNOSOLUTION && v.exact > 0) words += v.coarse ? "NOSOL-COARSE " : "NOSOL ";
  if (v.rc != 0 && v.rc != BSNOSOLUTION) words += "ERR ";
  if (v.secs > slow) words += "SLOW ";
  if (words.empty()) words = "ok";
  return words;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "--record") {
    print_record(static_cast<unsigned>(std::atoi(argv[2])), std::atoi(argv[3]));
    return 0;
  }
  const unsigned first = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 0;
  const unsigned count = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 600;
  int calls_n = 0, near = 0, over = 0, far = 0, nosol = 0, nosol_coarse = 0, err = 0, slow = 0, coarse = 0;
  std::printf("# seed call kind order rat size tol d right code1 code2 rc secs pieces exact near_tol over_tol far_tol hash\n");
  for (unsigned s = first; s < first + count; ++s) {
    std::vector<Call> calls;
    int kind = 0;
    double size = 0;
    GenCurve c = make_curve(s, &calls, &kind, &size);
    for (int j = 0; j < 3; ++j) {
      const Verdict v = judge_call(c, calls[j]);
      ++calls_n;
      std::vector<std::string> bad;
      if (v.coarse) ++coarse;
      if (v.near_tol > 0) ++near, bad.push_back("NEAR");
      if (v.over_tol > 0) ++over, bad.push_back("OVER");
      if (v.far_tol > 0) ++far, bad.push_back("FAR");
      if (v.rc == BSNOSOLUTION && v.exact > 0 && !v.coarse) ++nosol, bad.push_back("NOSOL");
      if (v.rc == BSNOSOLUTION && v.exact > 0 && v.coarse) ++nosol_coarse, bad.push_back("NOSOL-COARSE");
      if (v.rc != 0 && v.rc != BSNOSOLUTION) ++err, bad.push_back("ERR");
      if (v.secs > 1.0) ++slow, bad.push_back("SLOW");
      std::string tags;
      for (const auto &b : bad) tags += " " + b;
      std::printf("%u %d %s %d %d %.3g %.3g %.6g %d %d %d %d %.3f %d %zu %.3g %.3g %.3g %016" PRIx64 "%s\n", s, j, kKinds[kind],
                  c.order, c.rational ? 1 : 0, size, calls[j].tol, calls[j].d, calls[j].right, calls[j].code1,
                  calls[j].code2, v.rc, v.secs, v.pieces, v.exact, v.near_tol, v.over_tol, v.far_tol, v.hash, tags.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("# calls %d near %d over %d far %d nosol %d err %d slow %d coarse %d (nosol among them %d)\n", calls_n,
              near, over, far, nosol, err, slow, coarse, nosol_coarse);
  return 0;
}
