// BScv_slfint and BSspnslfint on curves that cross themselves although their
// control polygon does not and neither end pole lies in the box of the other
// poles (the cheap screens pass them): a two-span curve whose second span
// folds back across the end of the first, smoother curves of the same kind,
// rational single spans whose weights pull a loop out of a simple polygon,
// and spans whose first halving leaves such a loop whole in one half. Every
// crossing of a dense polyline, refined by Newton, comes back; curves that
// advance along one direction, or turn without crossing, give nothing.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cut_fixture.h"

using namespace xtest;

namespace {

// Crossings of a planar curve with itself: every pair of segments of a
// polyline of per_span points a span that are not neighbours and cross
// properly, refined by Newton; pairs whose parameters come together or
// repeat one found are dropped.
std::vector<std::pair<double, double>> polyline_newton_crossings(const TRVbsp_curve &cv, int per_span) {
  std::vector<double> t;
  std::vector<P3> p;
  for (int s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], b = cv.knots[s + 1];
    if (!(b > a)) continue;
    for (int i = t.empty() ? 0 : 1; i <= per_span; ++i) {
      t.push_back(a + (b - a) * i / per_span);
      p.push_back(at(cv, t.back()));
    }
  }
  const double range = end_of(cv) - start_of(cv);
  const int segs = static_cast<int>(p.size()) - 1;
  auto side = [&](int i, int j) {  // of point j against segment i
    return (p[i + 1][0] - p[i][0]) * (p[j][1] - p[i][1]) - (p[i + 1][1] - p[i][1]) * (p[j][0] - p[i][0]);
  };
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < segs; ++i)
    for (int j = i + 2; j < segs; ++j) {
      if (std::max(p[i][0], p[i + 1][0]) < std::min(p[j][0], p[j + 1][0]) ||
          std::max(p[j][0], p[j + 1][0]) < std::min(p[i][0], p[i + 1][0]))
        continue;
      const double d1 = side(i, j), d2 = side(i, j + 1), d3 = side(j, i), d4 = side(j, i + 1);
      if (!((d1 < 0) != (d2 < 0) && d1 != 0 && d2 != 0 && (d3 < 0) != (d4 < 0) && d3 != 0 && d4 != 0)) continue;
      double u = t[i] + d3 / (d3 - d4) * (t[i + 1] - t[i]), v = t[j] + d1 / (d1 - d2) * (t[j + 1] - t[j]);
      if (!newton(cv, cv, u, v) || std::fabs(u - v) < 1e-6 * range) continue;
      if (u > v) std::swap(u, v);
      bool known = false;
      for (const auto &[a, b] : out) known = known || (std::fabs(a - u) < 1e-9 * range && std::fabs(b - v) < 1e-9 * range);
      if (!known) out.push_back({u, v});
    }
  return out;
}

struct Row {
  const char *what;
  int order;
  std::vector<double> knots, cart, w;
  int crossings;  // of the reference
};

// Planar poles (x, y) to Cartesian triples.
std::vector<double> xy(const std::vector<double> &in) {
  std::vector<double> out;
  for (size_t i = 0; i + 1 < in.size(); i += 2) out.insert(out.end(), {in[i], in[i + 1], 0.0});
  return out;
}

// Whether BSls_slfint and BSendptinbx both pass the curve: no crossing of the
// control polygon, no end pole in the box of the other poles.
bool screens_pass(const TRVbsp_curve &cv) {
  const std::vector<double> pts = cartesian(cv);
  TRVboolean crosses = TRUE, inbox = TRUE;
  BSrc rc = 0;
  BSls_slfint(&rc, static_cast<int>(cv.num_poles), pts.data(), &crosses);
  BSendptinbx(&rc, &cv, &inbox);
  EXPECT_EQ(rc, 0);
  return !crosses && !inbox;
}

void expect_found(const std::vector<double> &a, const std::vector<double> &b, const TRVbsp_curve &cv,
                  const std::vector<std::pair<double, double>> &ref, const std::string &what) {
  const double range = end_of(cv) - start_of(cv);
  EXPECT_EQ(a.size(), ref.size()) << what;
  for (const auto &[u, v] : ref) {
    bool found = false;
    for (size_t k = 0; k < a.size() && !found; ++k)
      found = std::fabs(a[k] - u) < 1e-6 * range && std::fabs(b[k] - v) < 1e-6 * range;
    EXPECT_TRUE(found) << what << ": crossing " << u << " " << v << " not returned";
  }
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_LE(a[k], b[k]) << what;
    EXPECT_LT(dist(at(cv, a[k]).data(), at(cv, b[k]).data()), BSparameters[BSTOLDIST]) << what << " pair " << k;
  }
}

// Rational curves that cross themselves: single spans where a heavy pole
// pulls the curve across itself, and one such span continued beyond its end
// and before its start (reparametrised so that the weights stay positive).
std::vector<Row> rational_loops() {
  return {
      {"two rational quartic spans",
       5,
       {0, 0, 0, 0, 0, 0.61559347741833026, 1.2080744258217686, 1.2080744258217686, 1.2080744258217686,
        1.2080744258217686, 1.2080744258217686},
       xy({-0.04092714514867003, -0.043551237095229664, 0.003986028689455821, -0.028097107505741438,
           0.002134833931196598, 0.0073902602759874855, -0.011467085502251947, -0.010047593116252291,
           -0.01073390737219187, -0.026712696699986813, -0.043223715622681784, -0.016242881241822705}),
       {1.2150116339751977, 0.3118587148618619, 1.7527831275984622, 0.9264224922936326, 2.567814553274133,
        0.38769713931381067},
       2},
      {"rational span of order 5",
       5,
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 1},
       xy({0.12580668666005623, 0.6511300043628252, -0.95657781200733849, -0.10316986485374681, -0.31010608815682583,
           -0.99701348311294447, -0.61822211241270741, -0.082956083031382466, 0.29478628172607468,
           0.50084455943061479}),
       {2.2811923561648375, 0.75024458574997088, 1.1707524413687234, 2.0328225707992726, 0.71200872944809634},
       1},
      {"rational span of order 6",
       6,
       {0, 0, 0, 0, 0, 0, 0.41376583624168051, 0.41376583624168051, 0.41376583624168051, 0.41376583624168051,
        0.41376583624168051, 0.41376583624168051},
       xy({0.1760142064086175, -0.2972433844826005, 0.069540312174458, -0.2395383615061319, 0.1520529740002651,
           -0.2741573959792971, 0.11593864908312193, -0.000319644565589694, 0.1435484940511323, -0.2487844280505584,
           0.01762008056940529, -0.1722173006493431}),
       {1.0145514386827792, 0.9639816496689815, 0.43145806603798287, 1.673638366782094, 2.9820259120719443,
        0.6256714460666989},
       1},
      {"rational span of order 7",
       7,
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1},
       xy({0.022575034693326224, 0.70455630333408892, -0.28077839563660567, -0.55301487578849495, -0.81180353045763309,
           -0.45659562264531312, -0.23789969290939639, -0.94321540243688262, -0.0097139944475580497,
           0.41844708652965035, 0.2103287170308481, 0.30271521068816098, 0.39050058003684684, 0.1399542340062383}),
       {0.45183323633900047, 2.5587687945463475, 1.1252799542747385, 0.45840138425796317, 0.61466910592083723,
        0.59169203915592306, 1.5905555980667248},
       1},
      {"the order-6 span continued beyond its end",
       6,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1},
       xy({0.17601420640861754, -0.29724338448260057, 0.06504850913514454, -0.23710396574665665, 0.16920560935939324,
           -0.28140847388991613, 0.11471028864992613, 0.007435766514039792, 0.14617222187687692, -0.2722708892265771,
           -0.8922713201368355, 0.4558314870792052}),
       {8.137885397963789e-07, 1.929007895619857e-05, 0.0001945559121023232, 0.022952603901054573, 1.0,
        0.7312356825292544},
       1},
      {"the order-6 span continued before its start",
       6,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1},
       xy({0.2534904182705638, -0.3441168086191451, 0.05846333708849853, -0.21074663513176484, 0.48043794958322517,
           -2.814902168126144, 0.10232104688117774, 0.11741987138097577, 0.14599716107290234, -0.2502732691676103,
           0.01762008056940529, -0.17221730064934312}),
       {1.0, 0.13340315511211778, 0.0006671800810814886, 0.0014221411720026296, 0.00033272187783484796,
        6.469747908111726e-06},
       1},
  };
}

}  // namespace

// Curves the screens pass that cross themselves. The two-span cubic meets
// itself four times where its second span folds back across the end of the
// first; the smoother curves are it with poles moved and simple knots; the
// rational spans loop where a heavy pole pulls the curve across itself. The
// last rows are one such span continued beyond its end (reparametrised so
// that the weights stay positive): the span's polygon crosses itself, the
// halving goes on, and its first halving leaves the loop whole in one half,
// whose own polygon is the loop's simple one.
TEST_F(IntersectTest, SelfCrossingsTheScreensPass) {
  std::vector<Row> rows = {
      {"two cubic spans joined C0",
       4,
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
       xy({139.28955383861214, 153.46920803632563, 93.657042898886431, 71.222954060909345, 198.17023388978996,
           78.714198783886957, 218.05172693569713, 127.60824826773951, 200.43378120326142, 96.357608347655614,
           195.14570394099835, 99.262157943669294, 221.00750843779372, 131.31470619157659}),
       {},
       4},
      {"three quartic spans, simple knots",
       5,
       {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3},
       xy({141.15667228721341, 152.13531620915163, 97.312398436633913, 69.958043653474874, 199.92518566978754,
           81.250243091496216, 216.18298804362144, 126.68976536596527, 202.36130927788813, 91.51762071575763,
           190.89311476761245, 95.093022431589887, 218.29090236448565, 132.70923309709605}),
       {},
       1},
      {"four cubic spans, simple knots",
       4,
       {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4},
       xy({141.81999675072217, 157.29439208901383, 95.130596678571948, 70.697703881812402, 200.22700372205173,
           82.763585923978638, 221.07008890479437, 123.78104114598692, 204.04703833324015, 95.814754622517938,
           195.34332354288966, 94.426763907297698, 223.15769789557515, 133.42839854776187}),
       {},
       2},
  };
  for (const Row &row : rational_loops()) rows.push_back(row);
  for (const Row &row : rows) {
    Owned cv = make(row.order, row.knots, row.cart, row.w);
    const std::string what = row.what;
    const auto ref = polyline_newton_crossings(cv->cv, 400);
    ASSERT_EQ(static_cast<int>(ref.size()), row.crossings) << what;
    const bool single = row.order == static_cast<int>(cv->cv.num_poles);
    // The continued spans are halved: only their halves pass the screens.
    const bool continued = what.find("continued") != std::string::npos;
    EXPECT_EQ(screens_pass(cv->cv), !continued) << what;
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(r.c.empty()) << what;
    expect_found(r.a, r.b, cv->cv, ref, what);
    if (!single) continue;
    // The span routine itself, in the span's own parameters.
    int n = 0;
    double *p1 = nullptr, *p2 = nullptr;
    BSrc rc = 0;
    BSspnslfint(&rc, &cv->cv, &n, &p1, &p2);
    ASSERT_EQ(rc, 0) << what;
    expect_found(std::vector<double>(p1, p1 + n), std::vector<double>(p2, p2 + n), cv->cv, ref, what + " (span)");
    if (p1) BSdbgfree(p1);
    if (p2) BSdbgfree(p2);
  }
}

// Curves the screens pass that do not cross themselves: curves that advance
// along one direction (in the plane, in space, rational, with repeated
// poles) and a curve that turns three quarters of a circle and so advances
// along none. Nothing is found.
TEST_F(IntersectTest, SelfCurvesTheScreensPassWithoutCrossings) {
  const Row rows[] = {
      {"cubic arch", 4, {0, 0, 0, 0, 1, 1, 1, 1}, xy({0, 0, 1, 2, 2, 2, 3, 0}), {}, 0},
      {"three cubic spans rising and falling",
       4,
       {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
       xy({0, 0, 1, 3, 2, -2, 3, 4, 4, -1, 5, 1}),
       {},
       0},
      {"rational quartic",
       5,
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 1},
       xy({0, 0, 1, 1, 2, -1, 3, 1, 4, 0}),
       {1, 5, 0.2, 5, 1},
       0},
      {"repeated poles", 4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, xy({0, 0, 1, 1, 1, 1, 2, 0, 3, 1}), {}, 0},
      {"three quarters of a circle",
       5,
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 1},
       xy({0, -1, 10, 0, 10, 10, 0, 10, -1, 5}),
       {},
       0},
  };
  for (const Row &row : rows) {
    Owned cv = make(row.order, row.knots, row.cart, row.w);
    ASSERT_TRUE(screens_pass(cv->cv)) << row.what;
    ASSERT_TRUE(polyline_newton_crossings(cv->cv, 400).empty()) << row.what;
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << row.what;
    EXPECT_TRUE(r.a.empty()) << row.what;
    EXPECT_TRUE(r.c.empty()) << row.what;
    EXPECT_TRUE(r.all_null_when_empty) << row.what;
  }
  // A rising spiral in space: its projection on the plane turns a full
  // circle, but it advances along its axis.
  std::vector<double> spiral;
  for (int i = 0; i < 9; ++i) spiral.insert(spiral.end(), {std::cos(0.8 * i), std::sin(0.8 * i), 0.3 * i});
  Owned up = make(5, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5, 5}, spiral);
  ASSERT_TRUE(screens_pass(up->cv));
  const SelfCut r = self_cut(up->cv);
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.a.empty());
  EXPECT_TRUE(r.c.empty());
}

namespace {

// The parameters where the curve's ordinate passes y: sign changes of a
// dense sampling, refined by bisection.
std::vector<double> level_crossings(const TRVbsp_curve &cv, double y, int per_span) {
  std::vector<double> out;
  for (int s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], b = cv.knots[s + 1];
    if (!(b > a)) continue;
    double t0 = a, f0 = at(cv, a)[1] - y;
    for (int i = 1; i <= per_span; ++i) {
      double t1 = a + (b - a) * i / per_span, f1 = at(cv, t1)[1] - y;
      if ((f0 < 0) != (f1 < 0)) {
        double lo = t0, hi = t1, flo = f0;
        for (int it = 0; it < 200 && hi - lo > 1e-15 * (b - a); ++it) {
          const double m = 0.5 * (lo + hi), fm = at(cv, m)[1] - y;
          if ((fm < 0) == (flo < 0)) {
            lo = m;
            flo = fm;
          } else {
            hi = m;
          }
        }
        out.push_back(0.5 * (lo + hi));
      }
      t0 = t1;
      f0 = f1;
    }
  }
  return out;
}

// Every parameter of ref is among got, and got holds no others.
void expect_same_parameters(std::vector<double> got, const std::vector<double> &ref, double range,
                            const std::string &what) {
  EXPECT_EQ(got.size(), ref.size()) << what;
  for (double u : ref) {
    bool found = false;
    for (double g : got) found = found || std::fabs(g - u) < 1e-6 * range;
    EXPECT_TRUE(found) << what << ": " << u << " not returned";
  }
}

}  // namespace

// Rational curves with all their weights (and so their stored poles)
// multiplied by one positive constant are the same curves: the
// self-crossings, the crossings with a line and those with a plane come back
// the same for every scale, and agree with a dense polyline refined by
// Newton (by bisection for the line and the plane).
TEST_F(IntersectTest, RationalCrossingsDoNotDependOnTheWeightsScale) {
  std::vector<Row> rows = {
      {"three rational quadratic spans",
       3,
       {0, 0, 0, 1, 2, 3, 3, 3},
       xy({0, 0, 4, 4, 4, 0, 0, 3, 1, 5}),
       {1, 2.5, 0.4, 1.7, 0.9},
       1},
      {"three rational cubic spans",
       4,
       {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
       xy({0, 0, 5, 1, 6, 5, 2, 6, 1, 1, 6, -1}),
       {1, 0.6, 2.2, 1.4, 0.7, 1.1},
       1},
  };
  for (const Row &row : rational_loops()) rows.push_back(row);
  const double scales[] = {1e-9, 1e-6, 1, 1e3, 1e6};
  for (const Row &row : rows) {
    Owned base = make(row.order, row.knots, row.cart, row.w);
    const auto ref = polyline_newton_crossings(base->cv, 400);
    ASSERT_EQ(static_cast<int>(ref.size()), row.crossings) << row.what;
    const SelfCut unscaled = self_cut(base->cv);
    const double range = end_of(base->cv) - start_of(base->cv);
    // A level through the middle of the curve's box, a little off centre.
    double lo = HUGE_VAL, hi = -HUGE_VAL, x0 = HUGE_VAL, x1 = -HUGE_VAL;
    for (int i = 0; i <= 1000; ++i) {
      const P3 q = at(base->cv, start_of(base->cv) + range * i / 1000);
      lo = std::min(lo, q[1]);
      hi = std::max(hi, q[1]);
      x0 = std::min(x0, q[0]);
      x1 = std::max(x1, q[0]);
    }
    const double y = lo + 0.4937 * (hi - lo);
    const auto level = level_crossings(base->cv, y, 400);
    ASSERT_FALSE(level.empty()) << row.what;
    const double span_x = x1 - x0;
    Owned line = make(2, {0, 0, 1, 1}, {x0 - span_x, y, 0, x1 + span_x, y, 0});
    for (double s : scales) {
      std::vector<double> w = row.w;
      for (double &x : w) x *= s;
      Owned cv = make(row.order, row.knots, row.cart, w);
      char times[32];
      std::snprintf(times, sizeof times, ", weights times %g", s);
      const std::string what = std::string(row.what) + times;
      const SelfCut r = self_cut(cv->cv);
      EXPECT_EQ(r.rc, 0) << what;
      EXPECT_TRUE(r.c.empty()) << what;
      expect_found(r.a, r.b, cv->cv, ref, what);
      EXPECT_EQ(r.a.size(), unscaled.a.size()) << what;
      for (size_t k = 0; k < r.a.size() && k < unscaled.a.size(); ++k) {
        EXPECT_NEAR(r.a[k], unscaled.a[k], 1e-6 * range) << what;
        EXPECT_NEAR(r.b[k], unscaled.b[k], 1e-6 * range) << what;
      }
      const Crossings c = intersect(cv->cv, line->cv);
      EXPECT_EQ(c.rc, 0) << what;
      EXPECT_EQ(c.num_over(), 0) << what;
      expect_same_parameters(c.p0, level, range, what + " (line)");
      const PlaneCut p = plane_cut(cv->cv, {0, y, 0}, {0, 1, 0});
      EXPECT_EQ(p.rc, 0) << what;
      EXPECT_TRUE(p.a.empty()) << what;
      expect_same_parameters(p.u, level, range, what + " (plane)");
    }
  }
}
