// BScv_slfint where one branch is crossed by two others a few dist_tol
// apart, and where two branches cross beside the point where two spans join:
// every crossing comes back, whatever the curve's size (recorded curves, the
// same curves scaled, curves built to cross at a chosen angle next to a
// joint), against the crossings of its span pairs found by subdivision and
// Newton; an overlap is returned only where the curve runs over itself (also
// where a branch is laid along both legs of a fold: no record says that a
// stretch stays at one point while it moves).
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../offset/offset_record.h"
#include "cut_fixture.h"

using namespace xtest;

namespace {

Owned read_curve(const std::string &name) {
  OffsetRecord rec;
  if (!read_offset_record(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/" + name, &rec)) return nullptr;
  std::vector<double> cart = rec.poles;  // stored times the weights
  for (size_t i = 0; i < rec.weights.size(); ++i)
    for (int d = 0; d < 3; ++d) cart[3 * i + d] /= rec.weights[i];
  Owned cv = make(rec.order, rec.knots, cart, rec.weights);
  cv->cv.phy_closed = static_cast<TRVshort>(rec.closed);
  return cv;
}

Owned scaled(const TRVbsp_curve &cv, double s) {
  std::vector<double> p = cartesian(cv);
  for (double &x : p) x *= s;
  return make(cv.order, knots_of(cv), p, weights_of(cv));
}

// Crossings of different spans of a non-rational curve (no loops inside a
// span), as pairs a < b with the sine of the angle there: each pair of spans
// by subdivision and Newton, the contact of neighbouring spans at their
// common knot left out.
struct SelfRef {
  double a, b, sine;
};
std::vector<SelfRef> span_pair_crossings(const TRVbsp_curve &cv) {
  std::vector<int> spans;
  for (int j = cv.order - 1; j < cv.num_poles; ++j)
    if (cv.knots[j + 1] > cv.knots[j]) spans.push_back(j);
  std::vector<SelfRef> out;
  for (size_t x = 0; x < spans.size(); ++x)
    for (size_t y = x + 1; y < spans.size(); ++y) {
      const SpanOf s(cv, spans[x]), t(cv, spans[y]);
      for (const RefPoint &r : reference_crossings(s.s, t.s)) {
        if (std::fabs(r.u - r.v) < 1e-7) continue;  // the common knot
        double e1[2][3], e2[2][3];
        BSrc rc = 0;
        BScveval(&cv, r.u, 1, e1, &rc);
        BScveval(&cv, r.v, 1, e2, &rc);
        const double c[3] = {e1[1][1] * e2[1][2] - e1[1][2] * e2[1][1], e1[1][2] * e2[1][0] - e1[1][0] * e2[1][2],
                             e1[1][0] * e2[1][1] - e1[1][1] * e2[1][0]};
        const double n1 = dist(e1[1], P3{0, 0, 0}.data()), n2 = dist(e2[1], P3{0, 0, 0}.data());
        out.push_back({r.u, r.v, dist(c, P3{0, 0, 0}.data()) / (n1 * n2)});
      }
    }
  return out;
}

// The recorded curve at 1e-4, 1.6e-4 (as recorded), 1 and 1e4 across: its
// three crossings each time, among them the one at 39 degrees whose branch
// is crossed by another 2.76e-6 away (at the recorded size); each within its
// reach (dist_tol over the sine of its angle) of the reference, the two
// parameters naming points within dist_tol of each other.
TEST_F(IntersectTest, SelfCrossingsCloseTogetherAtEverySize) {
  const double tol = BSparameters[BSTOLDIST];
  Owned rec = read_curve("self_close_crossings.txt");
  ASSERT_TRUE(rec);
  const double recorded = 1.6e-4;
  // The reference on the curve 1 across: parameters do not change with the
  // size.
  Owned unit = scaled(rec->cv, 1.0 / recorded);
  const std::vector<SelfRef> ref = span_pair_crossings(unit->cv);
  ASSERT_EQ(ref.size(), 3u);
  bool steep = false;
  for (const SelfRef &r : ref)
    steep = steep || (std::fabs(r.a - 0.39967620690901662) < 1e-9 && std::fabs(r.b - 0.63106433247726035) < 1e-9);
  ASSERT_TRUE(steep);
  for (const double across : {1e-4, 1.6e-4, 1.0, 1e4}) {
    Owned cv = scaled(rec->cv, across / recorded);
    const std::string what = "across " + std::to_string(across);
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(r.c.empty()) << what;
    EXPECT_EQ(r.a.size(), ref.size()) << what;
    for (size_t k = 0; k < r.a.size(); ++k)
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), tol) << what << " pair " << k;
    for (const SelfRef &x : ref) {
      const double reach = tol / x.sine;
      const P3 pa = at(cv->cv, x.a), pb = at(cv->cv, x.b);
      bool found = false;
      for (size_t k = 0; k < r.a.size(); ++k)
        found = found || (dist(at(cv->cv, r.a[k]).data(), pa.data()) < reach &&
                          dist(at(cv->cv, r.b[k]).data(), pb.data()) < reach);
      EXPECT_TRUE(found) << what << ": crossing at " << x.a << " " << x.b << " missed";
    }
  }
}

// A curve in the plane z = 0 from its x, y pole pairs (and weights).
Owned planar_curve(int order, const std::vector<double> &knots, const std::vector<double> &xy,
                   const std::vector<double> &weights = {}) {
  std::vector<double> cart;
  for (size_t p = 0; p + 1 < xy.size(); p += 2) cart.insert(cart.end(), {xy[p], xy[p + 1], 0.0});
  return make(order, knots, cart, weights);
}

// Loop size between two parameters: how far the curve gets from its point
// at a on its way to b.
double loop_size(const TRVbsp_curve &cv, double a, double b) {
  const P3 pa = at(cv, a);
  double most = 0.0;
  for (int i = 1; i < 400; ++i) most = std::max(most, dist(at(cv, a + (b - a) * i / 400).data(), pa.data()));
  return most;
}

// The crossing x comes back: a pair whose points lie within twice its reach
// (dist_tol over the sine of its angle) of it, on the same two branches
// (parameters within that reach over the curve's speed there).
bool returned_pair(const TRVbsp_curve &cv, const SelfCut &r, const SelfRef &x) {
  const double tol = BSparameters[BSTOLDIST];
  const double reach = 2.0 * tol / std::max(x.sine, 1e-3);
  const P3 p = at(cv, x.a);
  auto speed = [&](double t) {
    double e[2][3];
    BSrc rc = 0;
    BScveval(&cv, t, 1, e, &rc);
    return dist(e[1], P3{0, 0, 0}.data());
  };
  const double ra = reach / speed(x.a) + 1e-7, rb = reach / speed(x.b) + 1e-7;
  for (size_t k = 0; k < r.a.size(); ++k)
    if (std::fabs(r.a[k] - x.a) < ra && std::fabs(r.b[k] - x.b) < rb &&
        dist(at(cv, r.a[k]).data(), p.data()) < reach && dist(at(cv, r.b[k]).data(), p.data()) < reach)
      return true;
  return false;
}

// A crossing x of two different spans of a curve `size` across comes back
// where it has to: with a loop larger than 10 dist_tol between its branches
// and a reach (dist_tol over the sine of its angle) within a hundredth of
// the curve (a larger reach has no place to be named by); where two
// branches pass the same point (within 3 dist_tol) either pair may stand
// for both.
bool span_pair_crossing_returned(const TRVbsp_curve &cv, const SelfCut &r, const SelfRef &x, double size) {
  const double tol = BSparameters[BSTOLDIST];
  if (!(loop_size(cv, x.a, x.b) > 10.0 * tol) || tol / x.sine > 0.01 * size) return true;
  const P3 p = at(cv, x.a);
  for (size_t k = 0; k < r.a.size(); ++k)
    if (dist(at(cv, r.a[k]).data(), p.data()) < 3.0 * tol && dist(at(cv, r.b[k]).data(), p.data()) < 3.0 * tol)
      return true;
  return returned_pair(cv, r, x);
}

// The crossing x of the curve lies where it is said to and comes back
// (returned_pair), and every pair names points within dist_tol of each
// other: the answer.
SelfCut crossing_comes_back(TRVbsp_curve &cv, const SelfRef &x, const std::string &what) {
  const double tol = BSparameters[BSTOLDIST];
  EXPECT_LT(dist(at(cv, x.a).data(), at(cv, x.b).data()), tol) << what;
  const SelfCut r = self_cut(cv);
  EXPECT_EQ(r.rc, 0) << what;
  EXPECT_TRUE(returned_pair(cv, r, x)) << what << ": crossing at " << x.a << " " << x.b << " missed";
  for (size_t k = 0; k < r.a.size(); ++k)
    EXPECT_LT(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), tol) << what << " pair " << k;
  return r;
}

// The recorded curves whose branches cross beside a joint: a crossing 8.6e-4
// from the joint at 1.8 degrees, one through the joint point (2.1e-6 from
// it) at 74 degrees, one 1.9e-6 from the joint of a curve a few 1e-4 across
// at 39 degrees whose other end lies on the first span; each comes back
// (on its two branches, within its reach), every pair names points within
// dist_tol of each other, no pair is the joint itself and nothing is
// returned as an overlap (no stretch runs along another).
TEST_F(IntersectTest, SelfCrossingsBesideAJointAsRecorded) {
  const double tol = BSparameters[BSTOLDIST];
  const struct {
    const char *name;
    double a, b, degrees;
  } cases[] = {{"self_next_span.txt", 0.026113926634691018, 1.0003279893166444, 1.8},
               {"self_through_joint.txt", 0.01964643652019431, 1.0000010601805378, 74.0},
               {"self_false_overlap.txt", 0.3984829833383513, 0.89721757294400628, 39.0}};
  for (const auto &c : cases) {
    Owned cv = read_curve(c.name);
    ASSERT_TRUE(cv) << c.name;
    ASSERT_LT(dist(at(cv->cv, c.a).data(), at(cv->cv, c.b).data()), 1e-12) << c.name;
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << c.name;
    EXPECT_TRUE(r.c.empty()) << c.name << ": an overlap returned";
    const SelfRef x{c.a, c.b, std::sin(c.degrees * kPi / 180.0)};
    EXPECT_TRUE(returned_pair(cv->cv, r, x)) << c.name << ": crossing at " << c.a << " " << c.b << " missed";
    for (size_t k = 0; k < r.a.size(); ++k) {
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), tol) << c.name << " pair " << k;
      bool joint = false;
      for (int j = cv->cv.order; j < cv->cv.num_poles; ++j)
        joint = joint || (r.a[k] == cv->cv.knots[j] && r.b[k] == cv->cv.knots[j]);
      EXPECT_FALSE(joint) << c.name << ": the joint returned as pair " << k;
    }
  }
}

// A curve of `spans` spans, each interior knot `mult` times (order - 1: a
// Bezier chain joined C0; less: a joint of higher continuity), whose span j-1
// is made to cross span j at angle `degrees` at the point of span j that lies
// `delta` (a share of the curve's size) from their joint, at parameter t0 of
// span j-1 (near its start for a loop that closes at its own joint): the two
// poles of span j-1 that do not reach span j are solved for that point and
// direction. Random poles in the unit square (and weights in [0.5, 2] when
// rational) from seed; then scaled to `size`, turned and moved, and, with
// mirror, reversed so that the crossing branch comes after the joint. False
// when the solved poles come out far away.
struct JointCross {
  Owned cv;
  double a = 0.0, b = 0.0, sine = 0.0;  // the crossing built, a < b
};
bool joint_cross(int order, int spans, int mult, bool rational, bool loop, bool mirror, double degrees,
                 double delta, double size, unsigned seed, JointCross *out) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(-0.5, 0.5), weight(0.5, 2.0), share(0.0, 1.0);
  const int k = order;
  std::vector<double> knots(k, 0.0);
  for (int j = 1; j < spans; ++j) knots.insert(knots.end(), mult, static_cast<double>(j));
  knots.insert(knots.end(), k, static_cast<double>(spans));
  const int n = static_cast<int>(knots.size()) - k;
  std::vector<double> cart(3 * n, 0.0), w;
  for (int i = 0; i < n; ++i) {
    cart[3 * i] = unit(gen);
    cart[3 * i + 1] = unit(gen);
  }
  if (rational)
    for (int i = 0; i < n; ++i) w.push_back(weight(gen));
  const int j = 1 + static_cast<int>(share(gen) * (spans - 1));
  Owned first = make(k, knots, cart, w);
  const P3 joint = at(first->cv, j);
  // The point of span j delta from the joint, by bisection.
  double lo = j, hi = j + 0.5;
  if (dist(at(first->cv, hi).data(), joint.data()) < delta) return false;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (dist(at(first->cv, mid).data(), joint.data()) < delta ? lo : hi) = mid;
  }
  const double tau = 0.5 * (lo + hi);
  double e[2][3];
  BSrc rc = 0;
  BScveval(&first->cv, tau, 1, e, &rc);
  const double vn = std::hypot(e[1][0], e[1][1]), th = degrees * kPi / 180.0;
  const double dir[2] = {(std::cos(th) * e[1][0] - std::sin(th) * e[1][1]) / vn,
                         (std::sin(th) * e[1][0] + std::cos(th) * e[1][1]) / vn};
  const double x[2] = {e[0][0], e[0][1]};
  const int pa = (j - 1) * mult, pb = pa + 1;  // the first poles of span j-1
  const double t0 = (j - 1) + (loop ? 0.005 + 0.05 * share(gen) : 0.02 + 0.4 * share(gen));
  // Basis values and slopes at t0 (curves with one unit pole), weighted.
  double W = 0.0, k0[2] = {0, 0}, k1[2] = {0, 0}, ba = 0, da = 0, bb = 0, db = 0;
  for (int i = 0; i < n; ++i) {
    std::vector<double> unit_pole(3 * n, 0.0);
    unit_pole[3 * i] = 1.0;
    Owned basis = make(k, knots, unit_pole);
    double be[2][3];
    BScveval(&basis->cv, t0, 1, be, &rc);
    const double wi = rational ? w[i] : 1.0, bi = wi * be[0][0], dbi = wi * be[1][0];
    W += bi;
    if (i == pa) {
      ba = bi;
      da = dbi;
    } else if (i == pb) {
      bb = bi;
      db = dbi;
    } else {
      for (int c = 0; c < 2; ++c) {
        k0[c] += bi * (cart[3 * i + c] - x[c]);
        k1[c] += dbi * (cart[3 * i + c] - x[c]);
      }
    }
  }
  const double det = ba * db - bb * da, speed = 0.5 + 2.5 * share(gen);
  if (!(std::fabs(det) > 1e-3)) return false;
  for (int c = 0; c < 2; ++c) {
    const double r0 = -k0[c], r1 = speed * dir[c] * W - k1[c];
    cart[3 * pa + c] = x[c] + (r0 * db - bb * r1) / det;
    cart[3 * pb + c] = x[c] + (ba * r1 - da * r0) / det;
  }
  for (double v : cart)
    if (!(std::fabs(v) < 6.0)) return false;
  const double turn = 2.0 * kPi * share(gen), cs = std::cos(turn), sn = std::sin(turn);
  for (int i = 0; i < n; ++i) {
    const double px = cart[3 * i], py = cart[3 * i + 1];
    cart[3 * i] = size * (cs * px - sn * py + 0.3);
    cart[3 * i + 1] = size * (sn * px + cs * py - 0.7);
  }
  double a = t0, b = tau;
  if (mirror) {
    std::vector<double> rk(knots.size()), rp(cart.size()), rw(w.size());
    for (size_t i = 0; i < knots.size(); ++i) rk[i] = spans - knots[knots.size() - 1 - i];
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) rp[3 * i + c] = cart[3 * (n - 1 - i) + c];
      if (rational) rw[i] = w[n - 1 - i];
    }
    knots = rk;
    cart = rp;
    w = rw;
    a = spans - tau;
    b = spans - t0;
  }
  out->cv = make(k, knots, cart, w);
  out->a = a;
  out->b = b;
  out->sine = std::sin(th);
  return true;
}

// Curves whose branches cross beside a joint, built so (Bezier chains joined
// C0, joints of higher continuity, loops that close at their own joint;
// orders 4 to 8, plain and rational; 1e-4, 1 and 1e4 across; angles 0.5 to
// 90 degrees; the crossing 3e-6 to 3e-2 of the size from the joint, on either
// side of it): the crossing built lies where it was put, and every crossing
// of two different spans with a loop larger than 10 dist_tol between its two
// branches (subdivision and Newton on each span pair) comes back, each pair
// naming points within dist_tol of each other; where two branches pass the
// same point (within 3 dist_tol) either pair may stand for both.
TEST_F(IntersectTest, SelfCrossingsBesideJointsMatchSpanPairCrossings) {
  const double tol = BSparameters[BSTOLDIST];
  const double angles[] = {0.5, 0.7, 1.0, 1.5, 2.5, 3.5, 4.0, 6.0, 15.0, 40.0, 70.0, 90.0};
  const double deltas[] = {3e-6, 2e-5, 1e-4, 8.6e-4, 3e-3, 1e-2, 3e-2};
  const double sizes[] = {1e-4, 1.0, 1e4};
  int row = 0;
  for (const int kind : {0, 1, 2})  // C0 chain, higher continuity, loop at its joint
    for (int order = 4; order <= 8; ++order)
      for (const bool rational : {false, true})
        for (const double size : sizes) {
          ++row;
          const int mult = kind == 1 ? std::max(2, order - 3) : order - 1;
          const double degrees = angles[row % 12], share = deltas[row % 7];
          const double delta = std::max(share, 3.0 * tol / size);
          JointCross c;
          bool ok = false;
          for (unsigned seed = 0; seed < 50 && !ok; ++seed)
            ok = joint_cross(order, 2 + row % 3, mult, rational, kind == 2, row % 2 == 1, degrees, delta, 1.0,
                             7919u * static_cast<unsigned>(row) + seed, &c);
          ASSERT_TRUE(ok) << "row " << row;
          Owned cv = scaled(c.cv->cv, size);
          const std::string what = "row " + std::to_string(row) + " (kind " + std::to_string(kind) + ", order " +
                                   std::to_string(order) + (rational ? ", rational" : "") + ", size " +
                                   std::to_string(size) + ", " + std::to_string(degrees) + " degrees)";
          ASSERT_LT(dist(at(cv->cv, c.a).data(), at(cv->cv, c.b).data()), 1e-12 * size) << what;
          const SelfCut r = self_cut(cv->cv);
          ASSERT_EQ(r.rc, 0) << what;
          for (size_t k = 0; k < r.a.size(); ++k)
            EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), tol) << what << " pair " << k;
          bool built_found = false;
          for (const SelfRef &x : span_pair_crossings(cv->cv)) {
            if (std::fabs(x.a - c.a) < 1e-7 && std::fabs(x.b - c.b) < 1e-7) built_found = true;
            EXPECT_TRUE(span_pair_crossing_returned(cv->cv, r, x, size))
                << what << ": crossing at " << x.a << " " << x.b << " (sine " << x.sine << ") missed";
          }
          EXPECT_TRUE(built_found) << what << ": the crossing built is not among the span pair crossings";
        }
}

// Curves whose span crosses its neighbour at a small angle between the last
// two of 32 samples of a node segment that ends (or the first two of one
// that starts) at their joint, where the distance to the neighbour falls to
// nothing at the joint itself (a C0 chain 1e4 across at 1 degree 20 from the
// joint, a joint of higher continuity at 0.85 degrees, 1.8 and 2.1 degrees on
// curves 2e3 and 0.5 across, 0.56 degrees 3.8e-6 from a smooth joint whose
// point the other branch passes within dist_tol, 0.64 degrees 47 from the
// joint on the span after it): the crossing (found by Newton from a dense
// polyline, its two points within dist_tol of each other) comes back, and
// every pair names points within dist_tol of each other.
TEST_F(IntersectTest, SelfCrossingsInTheLastStepBeforeAJoint) {
  const struct {
    int order;
    std::vector<double> knots, xy;
    double a, b, sine;
  } cases[] = {
      {5,
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4},
       {5225.9435044890397, 17840.811935472251,
        10302.139597920524, 17949.874179375231,
        6587.3362178197767, 19065.484718287902,
        13271.783937566031, 18788.73904255114,
        8420.9190585058259, 12627.794319819128,
        9562.3114358443327, 12752.287427911248,
        10196.237280080599, 15451.560116904115,
        5388.2031889560922, 20338.693714568122,
        8492.9016365898024, 16876.922180352187,
        9360.3613979475704, 19890.986142424998,
        7448.2932432209373, 20740.180733640846,
        7470.0287173996148, 15203.402504874757,
        11650.071464758177, 17376.739314344679,
        6923.674948445645, 11058.83325308191,
        7026.9527209691523, 15405.064020962156,
        8764.2008543775155, 15946.107675872892,
        11695.3133182049, 17398.705049680055},
       2.9989152047006558, 3.9945787412434148, 0.0173},
      {7,
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2},
       {2280.4083880685675, -8676.6643927012283,
        8169.7823749495738, -15366.054433204901,
        1449.0416605905352, -11972.854558311019,
        6939.8915763633067, -15520.661292526913,
        6926.8871961871246, -15033.85119688015,
        5711.1802667926268, -8172.2276239207467,
        9623.2805157934308, -13776.579335384904,
        4816.0015609916536, -8537.4038166192986,
        4622.9702850873327, -15385.251058527685,
        3660.1356117609594, -8208.1373231596499,
        5350.9940629719022, -6899.1783607591369,
        8471.7784894634424, -12222.986865170817},
       0.99989886788615134, 1.9544887618311677, 0.0149},
      {4,
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3},
       {2723.4486188921801, -3071.2777189417452,
        5108.9208932601668, -5310.563234996318,
        -5690.9635411265426, -3666.7227987429551,
        1279.8789032489285, -4286.057605245287,
        -2561.2898620489177, -4564.8888612720202,
        -3247.1035514471496, 1777.4845930019624,
        -1502.0727780761763, -3879.0834102164035,
        -5545.4119325828196, -3263.4989037303303,
        -3437.0949061526289, -2007.6933740263903,
        -150.23170819011466, 997.17614557612751},
       0.39644395113400094, 1.0006454789642765, 0.0309},
      {4,
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3},
       {-1.8483611335867973, -0.065233932116488647,
        -2.0007704215468576, -0.69995907536097246,
        -2.2682932077616771, -0.55890847905779339,
        -1.8501035896194609, -0.15118662518712472,
        -1.6719408423468376, -0.62019937031260142,
        -1.9027143705001288, -0.079907653449013627,
        -1.8417382792585364, -0.96223281887451462,
        -2.2365382006834675, -0.71107455928822261,
        -1.8527881948747411, 0.0074515409275863753,
        -1.8403973587114268, -1.0324451022367453},
       1.9987389374019857, 2.9754145319053373, 0.0371},
      {8,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2},
       {-0.51545178543305104, 0.88657135143925747,
        -0.64144654583847593, 0.78867897901743689,
        -0.38467574347513361, 0.65060459434546702,
        -0.17181911727705615, 0.67614153041693414,
        -0.28433994713242583, 0.66017528792226965,
        -0.43962233731869232, 0.92352160333818967,
        -0.29097980459815143, 0.69861723467070058,
        -0.45368531054474132, 0.70082047544461179,
        -0.46380048306961896, 0.70747111112187433,
        -0.20397514184946081, 0.7882645410830964,
        -0.3647222017109818, 0.90796166104782494,
        -0.3671581573818411, 0.76465608585900291},
       0.99997660060942573, 1.9850773743143626, 0.00973},
      {4,
       {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3},
       {8485.2213955030493, -19886.967751300122,
        11506.70687786425, -13753.055031388125,
        6839.9909177445888, -23082.446509619433,
        10287.324068917425, -16369.996916114869,
        8962.6361458041229, -13094.396213483627,
        3527.1425325231694, -18023.877912131844,
        13004.424760452433, -21802.94186154905,
        9349.3994761618596, -15807.407048839765},
       0.011312295852420747, 1.0041245451677032, 0.0111}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    Owned cv = planar_curve(c.order, c.knots, c.xy);
    crossing_comes_back(cv->cv, SelfRef{c.a, c.b, c.sine}, "case " + std::to_string(i));
  }
}

// A planar curve recorded from a driver (order, knots, x y pairs and
// weights when rational) with one crossing (a, b) at an angle of the given
// sine.
struct RecordedCrossing {
  int order;
  std::vector<double> knots, xy, weights;
  double a, b, sine;
};

// Curves whose poles span 1e-4 to 4e-4 and whose branches cross within
// dist_tol of the point where two spans join, one branch passing there far
// from the joint, along a loop larger than dist_tol (C0 chains at 42 and 7
// degrees, loops closing at their own joint at 86 and 75 degrees, joints of
// higher continuity at 62 and 11 degrees; orders 4 to 6, plain and
// rational): the span pair met the crossing and took it for its common
// end, which is no crossing. The crossing (found by Newton from a dense
// polyline) comes back, every pair names points within dist_tol of each
// other, no pair is a joint itself and none has a stretch between its two
// parameters that stays within dist_tol.
TEST_F(IntersectTest, SelfCrossingsWithinDistTolOfAJoint) {
  const double tol = BSparameters[BSTOLDIST];
  const RecordedCrossing cases[] = {
      {4,
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3},
       {0.00012839957218289722, -0.00013168453476973102,
        0.00014527439749319266, -0.00013059307321593199,
        0.00015201390793875564, -0.00011333689320819788,
        0.00018631486639438698, -0.00010294252057084316,
        0.00020399488651773537, -0.0002970631432527652,
        0.00012022681434926246, 8.8177299796286842e-05,
        0.00017666025359975405, -0.00014637015469416383,
        0.0001292056838578364, -0.00011842746098955226,
        0.00018644968254081232, -0.00016087568399583468,
        0.00016871871600415562, -0.00015929126463696337},
       {1.231388976104971, 1.0306600147635465, 0.68137366414044664, 0.65071657312595932,
        1.0037869046046146, 1.1287532075035887, 1.5759782591639064, 1.5638915769937565, 1.0084845309048824,
        1.1478531399970842},
       1.333772433088714, 2.0009789411676642, 0.668},
      {5,
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4},
       {-2.6085607854829634e-05, -7.449285970790551e-05,
        -4.3289665250919922e-05, -8.5411587299162914e-05,
        -2.8290914158672665e-05, -0.00015720723501077828,
        1.0617220805980308e-05, -0.00017081600393299267,
        -1.1797143258898168e-05, -0.0001709621539171403,
        -9.1451248070393345e-05, -0.00016260854347334739,
        -3.8131206522318044e-05, -0.00011658733131456063,
        -5.6681621020646542e-06, -0.00013374797004264406,
        -1.7307331154505424e-05, -0.00017044249211450909,
        -8.4848805652697629e-05, -0.00014034224678762102,
        -4.7268540893184282e-05, -0.00011407477089515807,
        -1.0983003381735819e-05, -8.2422733960416198e-05,
        -5.5044732904791784e-05, -0.00012345314395687272,
        -7.6822165805842123e-05, -0.00010096138478854253,
        -6.3614236686228848e-05, -0.00011556166957334799,
        -1.6566663815408353e-05, -0.00016206216247257682,
        -1.7250095323556976e-05, -0.00015464577766993509},
       {0.64563127377960272, 0.54748499088222347, 0.99287267251887146, 0.64139630921824331,
        1.9676538403587478, 1.4646197030784949, 1.9841987491922661, 1.4512290439697781, 1.7231746897943228,
        1.5815817431846422, 0.96253441674923468, 1.4506326078640805, 1.7930337288919977,
        0.81610038420869846, 1.6617421272495796, 0.55505071009774332, 1.210093997090973},
       2.9990237094231942, 3.5268509335545426, 0.998},
      {4,
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3},
       {-0.00015919963954262278, 8.7716396039483785e-05,
        -0.00014952778975001305, 3.076837020028153e-05,
        -0.00010052622390294083, 8.5160161777482813e-05,
        -0.00013512196611496698, 8.5733962305734285e-05,
        -0.00013122243623995286, 8.6249880038250274e-05,
        -0.00011447937187244446, 8.7663693223731284e-05,
        -0.00028132171720563273, 7.149100485360997e-05,
        -8.1111467842740137e-05, 6.0006096345699344e-05,
        -7.7883836353849863e-05, 2.6685555840861219e-05,
        -8.3705826790044576e-05, 6.2389858539769647e-05},
       {0.85383213245793677, 1.954576893181291, 1.3590851184427393, 1.5080858503031274, 1.4927559297294672,
        1.9300347305758119, 0.59848184117831571, 0.65135244409806825, 1.3679790942081926,
        0.99485275759601954},
       0.99943684472351468, 1.5989446365608351, 0.119},
      {6,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2},
       {3.7140927353731851e-05, -8.8407489934930742e-05,
        8.2005381898518246e-05, -8.5671581556892297e-05,
        4.3229783229734503e-05, -0.00012957896743804052,
        0.00012146313957527118, -0.00010679909438016379,
        8.9451444758987256e-05, -8.9294035009587137e-05,
        3.9165623029300157e-05, -8.8229664196218152e-05,
        4.6962783399181831e-05, -0.00011458160116608116,
        7.4539087372424223e-05, -0.00013250925753350667,
        9.5043097923173481e-05, -0.00012061465454055107,
        5.1386248821132134e-05, -9.2312227266941967e-05,
        3.0504049374971191e-05, -0.00011085269731027415},
       {},
       0.0094707971272461663, 1.0006769150142982, 0.965},
      {5,
       {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2},
       {1.7924453711089522e-05, -0.00014554093307586133,
        -3.4267151227715777e-05, -0.0001270891493076213,
        7.0969196733172482e-05, -0.00018504040065701687,
        2.0193635650283682e-05, -0.0001453674976204767,
        3.7138875996625413e-06, -0.00014175216383422508,
        1.2073390392549372e-05, -0.00013014770855395645,
        1.5845126666703244e-05, -0.00019343360959938227,
        2.8369334003656945e-05, -0.0002031591561028802},
       {},
       0.057747595415359031, 1.2594148599306962, 0.882},
      {4,
       {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 4},
       {0.00016865656339894034, -4.6602655421174635e-05,
        0.0001507034250078422, -9.1346581777986181e-05,
        0.00016511566147262257, -1.5128749941893614e-05,
        0.00016279761802678254, -3.0311589598526219e-05,
        0.00012594432562223077, -5.142888436696785e-05,
        0.00015770999525312039, -0.00010374509324088019,
        0.00012033271959974577, -0.00011886539124674673,
        0.00015999178135591262, -1.4390461073759694e-05,
        9.7712987696689141e-05, -7.8354982197979757e-05,
        0.00014106517749219716, -6.6387874683055965e-05},
       {},
       0.87202584870305644, 1.0321572550773728, 0.186}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    Owned cv = planar_curve(c.order, c.knots, c.xy, c.weights);
    const std::string what = "case " + std::to_string(i);
    const SelfCut r = crossing_comes_back(cv->cv, SelfRef{c.a, c.b, c.sine}, what);
    for (size_t k = 0; k < r.a.size(); ++k) {
      bool joint = false;
      for (int j = cv->cv.order; j < cv->cv.num_poles; ++j)
        joint = joint || (r.a[k] == cv->cv.knots[j] && r.b[k] == cv->cv.knots[j]);
      EXPECT_FALSE(joint) << what << ": the joint returned as pair " << k;
      EXPECT_GT(loop_size(cv->cv, r.a[k], r.b[k]), tol) << what << ": pair " << k << " has no loop between";
    }
  }
}

// A curve in the plane z = 0 from x, y pairs (and weights when rational);
// with size, the distance of its farthest pole from the first.
Owned planar_curve(int order, const std::vector<double> &knots, const std::vector<double> &xy,
                   const std::vector<double> &weights, double *size) {
  std::vector<double> cart;
  for (size_t p = 0; p + 1 < xy.size(); p += 2) cart.insert(cart.end(), {xy[p], xy[p + 1], 0.0});
  *size = 0.0;
  for (size_t p = 0; p < cart.size(); p += 3) *size = std::max(*size, dist(&cart[p], cart.data()));
  return make(order, knots, cart, weights);
}

// Every pair names points within dist_tol of each other, none is a joint
// itself, and every crossing of two spans (subdivision and Newton) comes
// back.
void expect_pairs_of_crossings(const TRVbsp_curve &cv, const SelfCut &r, double size, const std::string &what) {
  const double tol = BSparameters[BSTOLDIST];
  for (size_t k = 0; k < r.a.size(); ++k) {
    EXPECT_LT(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), tol) << what << " pair " << k;
    bool joint = false;
    for (int j = cv.order; j < cv.num_poles; ++j) joint = joint || (r.a[k] == cv.knots[j] && r.b[k] == cv.knots[j]);
    EXPECT_FALSE(joint) << what << ": the joint returned as pair " << k;
  }
  for (const SelfRef &x : span_pair_crossings(cv))
    EXPECT_TRUE(span_pair_crossing_returned(cv, r, x, size))
        << what << ": crossing at " << x.a << " " << x.b << " (sine " << x.sine << ") missed";
}

// Curves where a branch passing the point at which two neighbouring spans
// join crosses one of them beside it at a small angle (0.56 to 3.7 degrees),
// 1.1e-5 to 40 from the joint, on curves 0.002 to 6e3 across: C0 chains,
// loops closing at their own joint and joints of higher continuity, plain
// and rational, with the crossing on the span before or after the joint (a
// shallow lens whose other end the search meets first; the branch passing
// the joint within dist_tol; a crossing whose distance to the span falls to
// nothing at the joint itself; a loop of one span closing near both its
// ends, where the span's halves meet only between their far ends). The
// crossing given (Newton from a dense polyline) comes back, and so does
// every crossing of two different spans with a loop larger than 10 dist_tol
// between its branches (subdivision and Newton on each span pair); every
// pair names points within dist_tol of each other, and no pair is the joint
// itself.
TEST_F(IntersectTest, SelfCrossingsBesideAJointAtASmallAngle) {
  const double tol = BSparameters[BSTOLDIST];
  const RecordedCrossing cases[] = {
      // C0 chain, 2.2e3 across, 0.98 degrees, 0.49 from the joint
      {4,
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3},
       {-11147.761348733096, -10236.132567752769,
        -16510.0708981596, -13642.476189026449,
        -8500.6049234223938, -14874.451563034585,
        -9808.4836934409232, -16224.083783836391,
        -17504.391693686841, -13580.528634417769,
        3219.2710421731463, -13638.691090936823,
        -23913.264272802655, -22427.790532548664,
        -12465.384193454289, -12797.840249562782,
        -10475.698857909394, -12214.327772089373,
        -14672.896028474854, -15471.03589793523},
       {},
       0.99991298425226116, 1.6571583062586439, 0.0171},
      // C0 chain, 5.6e3 across, 2.30 degrees, 1.1 from the joint
      {8,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4},
       {17824.352963139791, 12167.473507705248,
        11754.531827890383, 12830.597079644331,
        10368.255006025609, 15041.316313881238,
        11563.133392531256, 9818.6594260243146,
        15634.165563494289, 17034.169051766174,
        18270.62464995445, 13570.795015374699,
        13961.686563607014, 14512.736630787635,
        11342.447196441877, 16274.758179159009,
        14226.496113302244, 11234.336579672959,
        17861.947497729918, 14940.576692361843,
        15059.468366409405, 9675.158313403088,
        14428.08328419081, 10511.261364927401,
        18634.498850149706, 18527.945693800026,
        264.71331290690796, 19754.150501024618,
        10387.443881975214, 15476.357127064022,
        10437.972275701855, 11866.31191839866,
        17891.153316692256, 14741.458740754921,
        15689.117656742894, 16513.146215758985,
        18315.730000982985, 9661.5230094529143,
        9970.1852444702781, 11577.78523473882,
        11449.390611871238, 11103.457604702982,
        10269.699800818613, 12229.254521434998,
        14094.221360146281, 12152.084295643028,
        16945.210217670665, 12563.366607494228,
        19316.795063651985, 14178.460716997557,
        15816.111981908669, 9945.9403529892315,
        20540.106447075403, 12249.612595979643,
        9727.5144641424977, 10960.050133781853,
        15858.725306707789, 13428.705794637342},
       {},
       0.9999505832696749, 1.7309071916732535, 0.0402},
      // loop closing at its own joint, 3.7e3 across, 0.83 degrees, 0.067 from the joint
      {8,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2},
       {-16637.946872572524, 7426.2089947091827,
        -14623.646917756376, 9725.5029562586496,
        -11691.551367818303, 3153.3304308130882,
        -14262.553689976596, 10129.3204553741,
        -13857.220868524337, 9122.4182783105643,
        -10645.410560434755, 1579.3352028841482,
        -9551.6819589968618, 6092.843856275631,
        -9097.6500353906122, 4543.1312643961592,
        -17540.787980886682, 5295.9010502581841,
        -11577.492119447816, 6981.7600844649351,
        -10601.536957215108, 5016.2710845655301,
        -10610.875580460885, 6507.2104064968989,
        -9337.9187037409429, 1592.7539866508855,
        -9586.3492644917769, 6472.000763162624,
        -9051.255271040045, 4376.8386947132694},
       {1.5263513086027003, 0.98456826365942207, 0.97212619869851724, 1.6843041841424722, 1.469620215484623,
        1.4987854931725055, 0.64922098865954536, 1.9592407925500539, 1.3334110661621443, 1.9901909734241363,
        1.2008792457062334, 1.1186126113448798, 1.4947399692324632, 1.1044109621125093, 0.942987036749942},
       0.99998203685402975, 1.9888195063252039, 0.0145},
      // loop closing at its own joint, 2.7e3 across, 0.85 degrees, 2.5 from the joint
      {5,
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2},
       {11654.867088454084, 1982.5491047342903,
        9195.0110724286897, 10155.158062001074,
        8678.4415399316877, 8670.7885705179906,
        11521.87973266219, 5624.6251395800409,
        7839.8175349861222, 10795.215181429681,
        6733.5288800581638, 5880.4842518103223,
        7071.8549204604533, 8902.3905927006708,
        8948.5420140924853, 9333.2165695980148,
        7818.0653264643097, 10824.258003155592},
       {},
       0.99990012386400717, 1.9947551936735055, 0.0149},
      // loop closing at its own joint, 3.3e3 across, 1.60 degrees, 0.05 from the joint
      {4,
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
       {-7280.5060161703868, -13163.785572322928,
        -12651.327504926399, -7907.3841112669088,
        -6813.667948241341, -9531.4078986856039,
        -7813.0080423386589, -12634.664190799322,
        -8553.8838936559896, -11842.686641912827,
        -11382.793782419061, -17605.14079220601,
        -13329.1625126539, -9360.39948192866},
       {1.6154284215892676, 1.2839254387155234, 0.54335576689120724, 1.4330143961377302, 1.9431263255985229,
        1.801166445534566, 1.9640004680115735},
       0.044296619284645351, 1.0000113257362864, 0.028},
      // loop closing at its own joint, 4e3 across, 1.62 degrees, 0.032 from the joint
      {5,
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4},
       {20987.406586831454, -22288.310922716653,
        19993.031144141773, -22808.179892357388,
        15458.831316472908, -22336.138693908641,
        17515.169515317546, -15445.653771740284,
        20827.315167115477, -22351.882989217604,
        16099.465992906758, -23634.090232186147,
        17739.86728586477, -21099.449624817971,
        22147.234335151945, -22473.825699197601,
        19438.559679973579, -15757.907729476408,
        16125.917426220994, -18371.011370621738,
        20569.930308005103, -13761.208827278999,
        18066.044645771912, -16104.282503851809,
        12739.786015419009, -16925.547673482124,
        14413.493016627155, -21761.508903953145,
        16777.7798035956, -16936.670513339763,
        21900.368307368903, -19339.606063715586,
        12169.328985403459, -19040.813150121518},
       {},
       0.034360404043212583, 1.0000016052745377, 0.0282},
      // loop closing at its own joint, 3.3e3 across, 1.17 degrees, 3.6 from the joint
      {6,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3},
       {4378.6900846061944, -15401.818786033316,
        6086.0046961479256, -13932.315617948192,
        12100.330321011465, -16155.661412572908,
        8383.9397449828011, -10889.773698736741,
        6190.4396853622493, -14710.062055035671,
        12208.031164448554, -15580.752113895571,
        8734.8824298979143, -18341.893073615924,
        11362.006371218638, -13242.091584073572,
        5690.3991549666407, -16069.420434814328,
        10022.705536096943, -15065.899154517198,
        12526.657479714238, -15643.264579629222,
        4943.1603601830875, -20525.822120976274,
        11290.171335772267, -18436.681004129226,
        9882.2665537797293, -19299.400146712727,
        7827.643708369842, -15493.029636748875,
        9618.2848495480284, -23312.386204621362},
       {},
       0.99988287424278388, 1.9750364114439052, 0.0204},
      // loop closing at its own joint, 4.4e3 across, 3.71 degrees, 6.1 from the joint
      {5,
       {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3},
       {-10447.095990451968, 19158.614744774881,
        -15586.706277420693, 17042.707717185713,
        -8934.4606687002888, 14541.892691111625,
        -11121.980939443625, 20159.830854698739,
        -10426.682990641773, 11033.145832294462,
        -17866.073645722539, 15844.841417037816,
        -6373.289526871994, 15358.921207484826,
        -15240.997174322838, 19276.428367979002,
        -11556.485497658899, 11844.288349923334,
        -14209.371734056842, 13725.557895601625,
        -15130.143527320535, 20009.873475628781,
        -6925.6283686759989, 17437.879550253139,
        -13350.188812700422, 13436.313574383516},
       {},
       1.0455740900663846, 2.0004718454607078, 0.0647},
      // loop closing at its own joint, 67 across, 1.30 degrees, 1.5 from the joint
      {4,
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3},
       {44.813319175703342, -164.73740262837092,
        133.6648730399578, -128.7232360793256,
        16.147035041337006, -114.53606135016494,
        59.853240144415551, -115.99065505204467,
        214.05673892888058, -125.43717585525944,
        79.008062770052419, -164.24564147574623,
        66.778880849184418, -116.33195301993544,
        96.302817326627917, -122.19954029477685,
        61.074845574312889, -33.921130106755321,
        106.13019315944987, -150.67368626577775},
       {},
       1.0188984525570581, 2.0177265889248241, 0.0227},
      // joint of higher continuity, 1.8e3 across, 0.80 degrees, 0.089 from the joint
      {4,
       {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 4},
       {-6418.0115263840453, 11006.335637159835,
        -5431.788710974035, 3952.383116235239,
        -5867.0355050100316, 13070.313472986283,
        2034.4504382081491, 4956.6462842984865,
        17.91096074562347, 7933.6694818535298,
        -5025.6576536279554, 11118.663917490374,
        2313.0286170287395, 6392.8128946769275,
        -8417.1068398839343, 13373.109040623951,
        2040.5855027023849, 14523.833282031559,
        1228.6506919813696, 9060.5985311682216},
       {},
       1.9999900851916672, 2.9627192897960901, 0.014},
      // joint of higher continuity, 3.8e3 across, 0.66 degrees, 0.38 from the joint
      {8,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3},
       {10964.611174656216, -1334.6954180923522,
        15227.561740882556, 6621.4777234181838,
        8964.1557164033202, 2839.3426798505939,
        10875.274865507814, 2510.8452916063434,
        34669.797256426857, 9682.1021565432238,
        5854.6661980442495, -4633.9963219964302,
        7255.4349957189133, 4949.7869484854118,
        7721.2823034976554, 6471.9761499523647,
        8765.5354144353441, 6738.1356783660322,
        12912.817237643265, 295.97646720485864,
        6745.5840236591494, 1086.9836762079753,
        12607.448458953353, 6586.6409742911319,
        7684.7726377689178, 1999.7392971208424,
        15884.624214979338, 5813.7044304909095,
        9952.8325485070545, 5794.133516559652,
        9349.2609187143717, -1583.0315172158703},
       {},
       1.0079069006897421, 2.0001794340121197, 0.0116},
      // joint of higher continuity, 0.24 across, 1.58 degrees, 3.1e-5 from the joint
      {6,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4},
       {-1.3239058499350835, -0.53111524617288985,
        -0.82438705169272908, -0.95306622618648695,
        -1.0113449124289806, -1.3482142278383744,
        -2.0683934661112673, -0.78338296141203423,
        -1.0546213987295634, -0.98440592829215634,
        -1.1726149839749356, -1.0497786891630476,
        -1.4361527407621111, -0.49423954108175272,
        -1.6588077168335187, -1.2998704323738588,
        -1.47640114395887, -0.51170467227770089,
        -2.1896250377900515, -0.83442593424941358,
        -1.3276470885034106, -1.0458767917612428,
        -1.7603280101492369, -1.1251728658618609,
        -1.3735066534237039, -0.35754328407877245,
        -1.9204548779825434, -0.75592691673895329,
        -1.743069118479361, -0.74371472056245058,
        -1.7263402544779989, -0.87266201257039788,
        -1.7858026715864797, -1.203556487309561,
        -1.5933824186242938, -0.89064443646428992},
       {1.0005206137218425, 1.5608891382271048, 1.201714519114008, 0.98463808373242567, 1.1339817236653515,
        0.81484590191291517, 1.3764546798826029, 1.6995127584435024, 0.93353032042540152, 0.50045707415013962,
        0.64689940343921404, 1.9707775393312581, 1.8568528056156464, 1.762660342553015, 1.1253400519232946,
        1.1766984079055429, 0.80633893710626969, 1.0379375054850066},
       0.33084520383547517, 1.0000952261082998, 0.0275},
      // joint of higher continuity, 0.002 across, 2.30 degrees, 1.1e-5 from the joint
      {7,
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2},
       {0.011218070846364673, 0.025257052450751803,
        0.0096393334773770111, 0.02705819692678961,
        0.0004591651264616893, 0.028497279235827837,
        0.0027189267963390563, 0.024632382999405154,
        0.016411501460511829, 0.02601503539099884,
        0.0042688100404440375, 0.030278218031362776,
        0.01605383512537633, 0.028101920386547175,
        0.0084895055768409583, 0.024427821762619373,
        0.0079218107221116687, 0.02395326581626037,
        0.011159706538110043, 0.02711917938515801},
       {1.8683917296269725, 1.5181253463535753, 0.70907766433922526, 1.5162964717473091, 1.2326385958900468,
        0.635709307832931, 1.1941948526773218, 1.3919253872443276, 0.72533089817330842, 1.1074431064136014},
       0.99861158660766558, 1.993049151338304, 0.0402},
      // joint of higher continuity, 2.3e3 across, 3.68 degrees, 4.4 from the joint
      {5,
       {0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 2},
       {12176.899179704465, 7777.8179670009013,
        3430.1033366225965, 7843.1865135610642,
        12021.887232366296, 6318.3847931464306,
        12260.436789031977, 9093.8789577568568,
        6473.4478746383666, 6576.31727986038,
        7303.4560205517701, 2308.5409145998469,
        5838.7467729296714, 7799.9347166914376},
       {},
       0.047082210663291303, 1.0007976005103394, 0.0641},
      // joint of higher continuity, 2.1e3 across, 2.36 degrees, 0.14 from the joint
      {6,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4},
       {-5603.622793782647, -5536.635031103765,
        -5861.733520724325, -6892.1145917348804,
        -3015.3262089880459, -5142.1782597531455,
        -7672.8726607109711, -5611.0957816967748,
        -9071.7566018768612, -3012.316003035955,
        -5679.8029214889903, -5077.3660156054293,
        -7708.6249046657622, -2033.8386494875115,
        -5190.3045191780056, -1746.5656810360979,
        -9037.7871145461741, -3175.1350869801599,
        -2385.704074805351, -3318.757124288858,
        -2114.7861292390949, 3130.1695993466715,
        -12543.0675183604, -7781.4358179299179,
        -4938.6649544756383, -3050.4082499129972,
        -5872.2434905607288, -3327.1793858133096,
        -4085.6657647735251, -4380.3532093787171},
       {1.6692817732460821, 0.95003684052855653, 1.9358044940035755, 1.6418693944833154, 1.2644810492957337,
        0.68699251511268034, 0.65803917312482396, 1.6925194065564795, 0.98526680571531577, 0.58355683545631643,
        1.0433558506118628, 1.8376928706614992, 1.3490357522653615, 0.94510192364190293, 1.3685685250293544},
       1.999935389706287, 2.991484974964437, 0.0411},
      // joint of higher continuity, 0.3 across, 1.89 degrees, 7.6e-5 from the joint
      {6,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3},
       {0.24267367758271158, 1.5108213268366406,
        0.46683838983444215, 1.7647909952474743,
        0.021655984968557029, 2.0363234521752847,
        0.38644076336512201, 1.9221456305003339,
        0.43919797627489443, 1.4098300161599195,
        0.54947519830640013, 1.4512404988949221,
        -0.14145194803608946, 1.622263269445599,
        0.32775128300441603, 1.5663676274145484,
        0.16938180768175667, 1.31704180476008,
        0.84703310679848187, 1.5534287798433393,
        0.8040414708588336, 1.930344328041983,
        0.89819229698641845, 1.7476763361323846,
        0.047164362723892683, 2.1000963227723357,
        0.41929306009364942, 1.0761323653703418},
       {},
       0.99974295598894447, 1.9915657220554872, 0.0329},
      // joint of higher continuity, 6.2e3 across, 0.56 degrees, 0.29 from the joint
      {6,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3},
       {-6238.4952890619588, 18259.119917372249,
        -5834.7544968385228, 14729.146393638737,
        -5396.7799733141946, 11667.448021721102,
        206.48261508739597, 18998.719177103041,
        -3334.0601780933712, 9823.2140955641808,
        -3433.1704300660795, 18259.718038371957,
        13933.394931785355, 18004.428580558168,
        -14887.8008274889, 10941.500671729644,
        423.40664070706953, 15978.249575246629,
        -4118.6452723736838, 9860.2863031417364,
        -7056.8114868783359, 14873.02807922654,
        -74.993321038050908, 12833.803175544877},
       {},
       0.99993692508819798, 1.937788067756316, 0.00973},
      // joint of higher continuity, 0.31 across, 0.68 degrees, 3.8e-5 from the joint
      {4,
       {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3},
       {2.0084825752093973, 0.13840761035029867,
        -0.97320440096995675, 0.09283765529337186,
        1.5830154300645376, 0.13374078857228772,
        1.1262009747082933, 0.12154351933279478,
        1.5196829919644972, 0.55245483222217395,
        1.0876592857226521, 0.33939604355692493,
        1.2111743727767221, 0.12942384854886169,
        1.3737917819092673, 0.30993321274513241},
       {1.3876541061126682, 0.59753922251751423, 1.9705999665563829, 0.89937575511465839, 1.6307416781791582,
        0.80217464152987006, 1.0806660997496642, 1.3522976647396354},
       0.15927417547444755, 1.0000649080779813, 0.0119},
      // joint of higher continuity, 5.2e3 across, 2.24 degrees, 1.1 from the joint
      {6,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4},
       {-20871.186648435087, -11234.497124871188,
        -20667.646599427422, -6749.5662065671486,
        -16581.347646711398, -2962.3697402888019,
        -20628.844771716613, -8727.9660624924836,
        -20234.445586945527, -11973.326625409172,
        -22234.746506068281, -9567.9574636811558,
        -8690.7272576666019, -3131.7034028489807,
        -29578.294997409481, -16133.874387599513,
        -17266.042782425444, -7858.1919377279892,
        -16735.40979684889, -10990.802379566405,
        -14985.807031269054, -8653.336203749479,
        -23086.181474267822, -4607.3784112541689,
        -19050.987898296189, -6737.0573111062076,
        -20117.034631302136, -11451.257545118242,
        -24877.827074409768, -9561.9640280907461},
       {},
       0.9994923237165837, 1.9661267752247498, 0.039},
      // joint of higher continuity, 0.14 across, 1.59 degrees, 0.0012 from
      // the joint; both branches on one span, whose loop closes near its two
      // ends: the halves of the span meet it only between their far ends
      {5,
       {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3},
       {-1.398646437791741, -0.35973266878486265,
        -1.4998522034464994, -0.12216438245021613,
        -1.3696005794474644, -0.6727851123683162,
        -1.573174985994131, -0.17721727178960633,
        -1.3387772425674205, -0.16233603649342662,
        -0.9622370001532781, -0.06169117081211417,
        -1.9848101868142152, -0.2224171628560941,
        -0.8853130136030355, -0.11311874698047147,
        -1.5191012066771366, 0.23196848082293597,
        -1.4351554470345678, 0.12443653438334107,
        -1.087960721390394, 0.10444492383206477},
       {},
       1.0025319424351677, 1.9906637507651277, 0.0277},
      // joint of higher continuity, 4.5e3 across, 0.96 degrees, 40 from the
      // joint; both branches on one span, as above
      {7,
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4},
       {11884.062742493254, -8613.782408294088,
        10966.881318313903, -10886.605812420014,
        9115.729416097756, -17641.699691709153,
        11409.221697895699, -9988.720501712805,
        12420.932153780235, -16419.538461477696,
        12682.364028294387, -8988.251442003633,
        11913.228735937302, -15597.898181863378,
        11029.599277164858, -10987.387794039441,
        6084.267963401142, -14680.563748943236,
        10242.733520415515, -11522.099652778148,
        5118.298712152545, -14639.511329310386,
        8545.10845732333, -16825.35278567058,
        7432.772056774298, -13170.753089348003,
        11056.392099338238, -7776.968387471463,
        12545.424004880493, -13551.391872515724,
        4454.030353441654, -14946.873345274926,
        9793.382482351613, -16786.86337065538,
        13567.54210542016, -12065.077951831405,
        9431.501693633187, -9824.07715640624,
        6393.901349529193, -14117.35642756422,
        5715.1753864268385, -9870.848747603934,
        12660.931693607734, -12063.409524268234},
       {},
       2.0033104212960717, 2.9800551449798904, 0.0167}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    double size = 0.0;
    Owned cv = planar_curve(c.order, c.knots, c.xy, c.weights, &size);
    const std::string what = "case " + std::to_string(i);
    ASSERT_LT(dist(at(cv->cv, c.a).data(), at(cv->cv, c.b).data()), tol) << what;
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(returned_pair(cv->cv, r, SelfRef{c.a, c.b, c.sine}))
        << what << ": crossing at " << c.a << " " << c.b << " missed";
    expect_pairs_of_crossings(cv->cv, r, size, what);
  }
}

// Curves on which a branch passes the point where two spans join within
// dist_tol and crosses beside it; every crossing listed (found by Newton's
// iteration, its two points one point) comes back as a pair on it (its
// points within a thousandth of dist_tol of each other and of it), once,
// and no overlap is returned whose stretches do not lie within dist_tol of
// each other all along (each measured from a dense polyline of the other):
//  - a rational order-3 curve 1e-4 across whose straight span turns back
//    (the hairpin's legs cross at 1.87 degrees, 1.65e-5 from the joint the
//    other leg passes within dist_tol; the tip reaches 6e-6 past that joint);
//  - a loop closing at its own joint: its first branch crosses the end of
//    the first span at 77 degrees 6e-7 from the joint and the start of the
//    second at 0.86 degrees 3.5e-5 from it (two crossings, on the two sides
//    of the joint);
//  - a C0 chain whose branch crosses the start of the second span at 87
//    degrees 2.5e-7 from the joint and the end of the first at a small
//    angle 1.1e-5 from it.
// Every pair names points within dist_tol of each other, none is the joint
// itself, and every crossing of two spans (subdivision and Newton) comes
// back.
TEST_F(IntersectTest, SelfCrossingsOfBranchesPassingAJoint) {
  const double tol = BSparameters[BSTOLDIST];
  struct Crossing {
    double a, b;
  };
  const struct {
    int order;
    std::vector<double> knots, xy, weights;
    std::vector<Crossing> crossings;
  } cases[] = {
      {3,
       {0, 0, 0, 0.52545954542601636, 0.72216161673982171, 1.296955816772011, 1.6766537527674017, 2.5128664008949295, 3.3705297253160462, 3.5124608699384967, 4.4970331321799302, 5.3241962861878198, 5.8978215186272838, 6.6485807498547862, 7.4695926455099375, 7.8467954882503701, 8.6571974144784338, 9.5881350813205213, 10.058757040402195, 10.528890374717777, 10.528890374717777, 10.528890374717777},
       {8.2477640626496448e-05, 7.5458385015231619e-05,
        9.2306048242138047e-05, 9.1654554806726535e-05,
        7.5653971728785439e-05, 6.6899370433704189e-05,
        3.5653074666854384e-05, 3.9462518160576101e-05,
        -8.930881702317468e-05, -3.0396363844405493e-05,
        8.8671151077550147e-05, -6.1437851579186441e-05,
        3.1763654116482578e-05, -6.6807886693581243e-05,
        -5.6080882288812734e-05, -1.030648258777082e-05,
        -5.3450970467119167e-05, -3.2345891282518841e-05,
        -1.8057824639950787e-05, 7.9588632352991135e-05,
        -6.6209130692775127e-05, -6.7808243703672557e-05,
        -3.5033608830381348e-05, -5.8021854362045262e-05,
        -6.4168067065822052e-05, -3.3231585707363822e-05,
        8.4353787425035437e-05, 7.1603339678237142e-05,
        -2.1374186097859849e-05, -5.2981778889229765e-05,
        4.7850610287616488e-05, 8.3756037078360797e-05,
        -7.4670650732095584e-05, -7.0818176435471551e-05,
        -3.1090640823760845e-05, -6.9636589834986851e-05,
        4.86114151496499e-05, -1.5355236116986357e-06},
       {0.96944689492609082, 1.6720646447595608, 0.67841406736492715, 0.79497592535686967, 0.60223054362136585, 1.3636143947252235, 1.5260266423997577, 1.949468905561532, 0.54761346118983922, 1.6584061236564189, 1.1525555096019364, 0.72676056941157841, 1.3465253124639864, 1.8245150885410784, 0.86399257043913291, 1.8964991313469539, 0.90918671300168441, 0.68332214705146477, 1.1472163349673328},
       {{4.3414295582598985, 5.1177590127673538}}},
      {8,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4},
       {-0.23860653296869508, -0.029580032427759459,
        -0.24446416765628634, -0.036409990750110005,
        -0.29825239544841581, -0.16319987352539739,
        -0.30177258664612788, -0.16424444511255029,
        -0.19561456696545926, -0.16344223107821074,
        -0.20017767722401, -0.058554322419382077,
        -0.17867232360154003, -0.093187441690560952,
        -0.23892819907060933, -0.030013955399691025,
        -0.30590071092977306, -0.13401265396297843,
        -0.28589766264267069, -0.05432349135893446,
        -0.28408434312681075, -0.1708381948131828,
        -0.28601133408982377, -0.028976144365487955,
        -0.18947125789113886, -0.13180303440690139,
        -0.31669324858832948, -0.12734970766109568,
        -0.20298014293982491, -0.068839087345153455,
        -0.2477269886240977, -0.13863087322241591,
        -0.32488657120071879, -0.10141852442363014,
        -0.24249084175745481, -0.03325731785249883,
        -0.25013916656708302, -0.029278573241745584,
        -0.18100265568026219, -0.068815137582624572,
        -0.21875899281872871, -0.17991397886348853,
        -0.2532600728505327, -0.040903753904719245,
        -0.25246678977717751, -0.10522204584743229,
        -0.28652807397058289, -0.13926961431846188,
        -0.19656699466172187, -0.073460248514309739,
        -0.29233702018437352, -0.049169886419067867,
        -0.2533114562011618, -0.043972676932724546,
        -0.24389066171873211, -0.03931740365262662,
        -0.18419867670940143, -0.13657928881736822},
       {},
       {{0.0067437182710854337, 0.99999898916149843}, {0.0071047330028035163, 1.0000410273375759}}},
      {7,
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2},
       {0.034201662293897983, -0.11590286519339574,
        0.040173731670975231, -0.11474359300207758,
        -0.01164051708034131, -0.10399334912052459,
        0.020190842505016182, -0.054737799975779516,
        0.034909224732300612, -0.082114951006029266,
        -0.001650920751153747, -0.11909311365358551,
        0.040205369249825401, -0.062872093453500172,
        0.056866589671181703, -0.074816045724733563,
        0.024358276108381954, -0.1328089563530199,
        0.0018332795149122016, -0.095351977487919307,
        0.046754821033437283, -0.071898252889885217,
        0.041556030701074678, -0.038567321295356255,
        0.054536308427200579, -0.099848648878886045},
       {0.86491840171445711, 1.2250576206972035, 1.8204802212072904, 1.1745211401848288, 1.3918354036750844, 1.0749746556520652, 1.5649287444403615, 1.1400347614025494, 1.4061490861146446, 0.79897827279573308, 0.86055251659801946, 1.7265022074928851, 0.88524610332130904},
       {{1.0000027998821237, 1.7488171736187303}, {0.99996315429480265, 1.748679637616773}}}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    double size = 0.0;
    Owned cv = planar_curve(c.order, c.knots, c.xy, c.weights, &size);
    const std::string what = "case " + std::to_string(i);
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    for (const Crossing &x : c.crossings) {
      const P3 p = at(cv->cv, x.a);
      ASSERT_LT(dist(p.data(), at(cv->cv, x.b).data()), 1e-12 * size) << what;
      int on = 0, near = 0;
      for (size_t k = 0; k < r.a.size(); ++k) {
        const double da = dist(at(cv->cv, r.a[k]).data(), p.data()), db = dist(at(cv->cv, r.b[k]).data(), p.data());
        on += da < 1e-3 * tol && db < 1e-3 * tol;
        near += da < tol && db < tol;
      }
      EXPECT_EQ(on, 1) << what << ": crossing at " << x.a << " " << x.b << " not returned on its place";
      EXPECT_EQ(near, 1) << what << ": crossing at " << x.a << " " << x.b << " returned " << near << " times";
    }
    for (size_t k = 0; k < r.c.size(); ++k) {
      EXPECT_LT(stretch_off(cv->cv, r.c[k], r.d[k], r.e[k], r.f[k]), tol) << what << " overlap " << k;
      EXPECT_LT(stretch_off(cv->cv, r.e[k], r.f[k], r.c[k], r.d[k]), tol) << what << " overlap " << k << " (back)";
    }
    expect_pairs_of_crossings(cv->cv, r, size, what);
  }
}


// The curves of a file of records, each begun by a line "curve NAME" (the
// record lines as read_offset_record reads them, the closed flag set on the
// curve), with their names.
std::vector<std::pair<std::string, Owned>> read_curves(const std::string &name) {
  std::ifstream in(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/" + name);
  std::vector<std::pair<std::string, OffsetRecord>> recs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("curve ", 0) == 0) {
      recs.push_back({line.substr(6), OffsetRecord{}});
    } else if (!recs.empty()) {
      read_offset_record_line(line, &recs.back().second);
    }
  }
  std::vector<std::pair<std::string, Owned>> out;
  for (auto &[curve, rec] : recs) {
    if (!offset_record_complete(&rec)) return {};
    std::vector<double> cart = rec.poles;  // stored times the weights
    for (size_t i = 0; i < rec.weights.size(); ++i)
      for (int d = 0; d < 3; ++d) cart[3 * i + d] /= rec.weights[i];
    out.push_back({curve, make(rec.order, rec.knots, cart, rec.weights)});
    out.back().second->cv.phy_closed = static_cast<TRVshort>(rec.closed);
  }
  return out;
}

// The places where the curve passes one point twice with a loop larger than
// 10 dist_tol between: pairs of segments of a dense polyline (600 a span)
// that come within dist_tol of each other, taken by Gauss-Newton on
// |C(u) - C(v)|^2 to points within a thousandth of dist_tol of each other;
// each with the sine of its angle, a < b.
std::vector<SelfRef> polyline_crossings(const TRVbsp_curve &cv) {
  const double tol = BSparameters[BSTOLDIST];
  std::vector<double> ts;
  for (int j = cv.order - 1; j < cv.num_poles; ++j)
    if (cv.knots[j + 1] > cv.knots[j])
      for (int i = 0; i < 600; ++i) ts.push_back(cv.knots[j] + (cv.knots[j + 1] - cv.knots[j]) * i / 600);
  const double ts0 = cv.knots[cv.order - 1], te = cv.knots[cv.num_poles];
  ts.push_back(te);
  std::vector<P3> pts;
  for (double t : ts) pts.push_back(at(cv, t));
  auto eval = [&](double t, double *p, double *d) {
    double e[2][3];
    BSrc rc = 0;
    BScveval(&cv, t, 1, e, &rc);
    for (int k = 0; k < 3; ++k) {
      p[k] = e[0][k];
      d[k] = e[1][k];
    }
  };
  auto dot = [](const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  // The gap of segments i and j (their nearest points, clamped to both)
  // and where along each it lies.
  auto nearest = [&](size_t i, size_t j, double *s_at, double *t_at) {
    double d1[3], d2[3], r[3];
    for (int k = 0; k < 3; ++k) {
      d1[k] = pts[i + 1][k] - pts[i][k];
      d2[k] = pts[j + 1][k] - pts[j][k];
      r[k] = pts[i][k] - pts[j][k];
    }
    const double a = dot(d1, d1), b = dot(d1, d2), c = dot(d1, r), e = dot(d2, d2), f = dot(d2, r);
    const double den = a * e - b * b;
    double s = den > 0.0 ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
    double t = e > 0.0 ? (b * s + f) / e : 0.0;
    if (t < 0.0 || t > 1.0) {
      t = std::clamp(t, 0.0, 1.0);
      s = a > 0.0 ? std::clamp((b * t - c) / a, 0.0, 1.0) : 0.0;
    }
    double gap[3];
    for (int k = 0; k < 3; ++k) gap[k] = r[k] + s * d1[k] - t * d2[k];
    *s_at = s;
    *t_at = t;
    return std::sqrt(dot(gap, gap));
  };
  const size_t m = pts.size() - 1;  // segments
  std::vector<double> len(m);
  double longest = 0.0;
  for (size_t i = 0; i < m; ++i) {
    len[i] = dist(pts[i].data(), pts[i + 1].data());
    longest = std::max(longest, len[i]);
  }
  // Segments by the cell of a grid (as wide as the longest segment and
  // dist_tol together) that holds their start: two that come within
  // dist_tol start in the same or neighbouring cells.
  const double cell = longest + tol;
  auto cell_of = [&](size_t i, int c) { return static_cast<long long>(std::floor(pts[i][c] / cell)); };
  std::map<std::array<long long, 3>, std::vector<size_t>> grid;
  // (Segments over which the curve stands still hold no crossing of their
  // own: their neighbours' Newton runs find what passes there.)
  for (size_t i = 0; i < m; ++i)
    if (len[i] > 0.0) grid[{cell_of(i, 0), cell_of(i, 1), cell_of(i, 2)}].push_back(i);
  // The first polyline point after i farther than 5 dist_tol from point i:
  // segment pairs before it close no loop larger than 10 dist_tol.
  std::vector<size_t> leaves(m);
  for (size_t i = 0; i < m; ++i) {
    size_t k = i + 1;
    while (k <= m && !(dist(pts[k].data(), pts[i].data()) > 5.0 * tol)) ++k;
    leaves[i] = k;
  }
  std::vector<size_t> near;
  std::vector<SelfRef> out;
  for (size_t i = 0; i < m; ++i) {
    if (!(len[i] > 0.0)) continue;
    near.clear();
    for (long long dx = -1; dx <= 1; ++dx)
      for (long long dy = -1; dy <= 1; ++dy)
        for (long long dz = -1; dz <= 1; ++dz) {
          const auto it = grid.find({cell_of(i, 0) + dx, cell_of(i, 1) + dy, cell_of(i, 2) + dz});
          if (it == grid.end()) continue;
          for (size_t j : it->second)
            if (j >= i + 2 && j + 1 >= leaves[i]) near.push_back(j);
        }
    std::sort(near.begin(), near.end());
    for (size_t j : near) {
      // Segments whose starts lie farther apart than their lengths and
      // dist_tol together do not come within dist_tol.
      if (dist(pts[i].data(), pts[j].data()) > len[i] + len[j] + tol) continue;
      double s = 0.0, t = 0.0, s2 = 0.0, t2 = 0.0;
      const double g = nearest(i, j, &s, &t);
      if (!(g < tol)) continue;
      // Newton from the segment pairs whose gap no neighbouring pair
      // undercuts: where two branches run together, from a few of them.
      bool least = true;
      for (int di = -1; di <= 1 && least; ++di)
        for (int dj = -1; dj <= 1 && least; ++dj) {
          const size_t ni = i + di, nj = j + dj;
          if ((di == 0 && dj == 0) || ni >= m || nj >= m || nj < ni + 2) continue;
          least = !(nearest(ni, nj, &s2, &t2) < g);
        }
      if (!least) continue;
      double u = ts[i] + s * (ts[i + 1] - ts[i]), v = ts[j] + t * (ts[j + 1] - ts[j]);
      double p[3], q[3], du[3], dv[3];
      for (int it = 0; it < 30; ++it) {
        eval(u, p, du);
        eval(v, q, dv);
        const double w[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
        const double a11 = dot(du, du), a12 = -dot(du, dv), a22 = dot(dv, dv);
        const double g1 = dot(du, w), g2 = -dot(dv, w), det = a11 * a22 - a12 * a12;
        if (!(det > 1e-14 * a11 * a22)) break;
        u = std::clamp(u - (a22 * g1 - a12 * g2) / det, ts0, te);
        v = std::clamp(v - (a11 * g2 - a12 * g1) / det, ts0, te);
      }
      if (v < u) std::swap(u, v);
      eval(u, p, du);
      eval(v, q, dv);
      if (!(dist(p, q) < 1e-3 * tol) || !(loop_size(cv, u, v) > 10.0 * tol)) continue;
      bool known = false;
      for (const SelfRef &x : out)
        known = known || (std::fabs(x.a - u) < 1e-6 && std::fabs(x.b - v) < 1e-6);
      if (known) continue;
      const double cr[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
      out.push_back({u, v, std::sqrt(dot(cr, cr) / (dot(du, du) * dot(dv, dv)))});
    }
  }
  return out;
}

// Rational quadratic chains 1e-4 to 2e-4 across (one recorded, five of a
// generated set of such chains squashed across) on which the span after a
// joint is laid along both legs of a hairpin that ends there: it runs up
// one leg within dist_tol and on past the tip, or back down the other. No
// record says that a stretch stays at one point (a range of one parameter)
// unless it does; every record's two stretches lie within dist_tol of each
// other all along (each measured from a dense polyline of the other); every
// pair names points within dist_tol of each other; and every place where the
// curve passes one point twice with a loop larger than 10 dist_tol between
// (a dense polyline and Newton's iteration) is named by a pair (its points
// within the crossing's reach, dist_tol over the sine of its angle) or lies
// in a returned record (its two parameters in the record's two stretches):
// among them, on the recorded curve, the crossing at 0.45 degrees of the
// first leg and the branch after the joint.
// Every pair names points within dist_tol of each other, and every
// record's first range runs upward and its two stretches lie within
// dist_tol of each other all along (each measured from a dense polyline of
// the other).
void expect_sound_answer(const TRVbsp_curve &cv, const SelfCut &r, const std::string &name) {
  const double tol = BSparameters[BSTOLDIST];
  for (size_t k = 0; k < r.a.size(); ++k)
    EXPECT_LT(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), tol) << name << " pair " << k;
  for (size_t k = 0; k < r.c.size(); ++k) {
    const std::string what = name + " record " + std::to_string(k) + " [" + std::to_string(r.c[k]) + ", " +
                             std::to_string(r.d[k]) + "] over [" + std::to_string(r.e[k]) + ", " +
                             std::to_string(r.f[k]) + "]";
    EXPECT_LT(r.c[k], r.d[k]) << what;
    EXPECT_LT(stretch_off(cv, r.c[k], r.d[k], r.e[k], r.f[k]), tol) << what;
    EXPECT_LT(stretch_off(cv, r.e[k], r.f[k], r.c[k], r.d[k]), tol) << what << " (back)";
  }
}

// Whether the crossing x lies in a returned record: its two parameters in
// the record's two stretches.
bool in_a_record(const TRVbsp_curve &cv, const SelfCut &r, const SelfRef &x) {
  const double slack = 1e-9 * (cv.knots[cv.num_poles] - cv.knots[0]);
  auto inside = [&](double t, double lo, double hi) {
    return t >= std::min(lo, hi) - slack && t <= std::max(lo, hi) + slack;
  };
  for (size_t k = 0; k < r.c.size(); ++k)
    if ((inside(x.a, r.c[k], r.d[k]) && inside(x.b, r.e[k], r.f[k])) ||
        (inside(x.b, r.c[k], r.d[k]) && inside(x.a, r.e[k], r.f[k])))
      return true;
  return false;
}

TEST_F(IntersectTest, SelfOverlapsAlongAFold) {
  const auto curves = read_curves("self_folds.txt");
  ASSERT_EQ(curves.size(), 6u);
  for (const auto &[name, cv] : curves) {
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << name;
    expect_sound_answer(cv->cv, r, name);
    const std::vector<SelfRef> ref = polyline_crossings(cv->cv);
    if (name == "fold-1") {
      bool listed = false;
      for (const SelfRef &x : ref)
        listed = listed || (std::fabs(x.a + 0.47622882027346586) < 1e-6 && std::fabs(x.b - 0.7736044049972628) < 1e-6);
      EXPECT_TRUE(listed) << name << ": the reference misses the crossing at 0.45 degrees";
    }
    for (const SelfRef &x : ref)
      EXPECT_TRUE(in_a_record(cv->cv, r, x) || returned_pair(cv->cv, r, x))
          << name << ": crossing at " << x.a << " " << x.b << " (sine " << x.sine << ") named by nothing";
  }
}

// A fold with curved legs: m + 1 poles out along a parabola (x = L (a s^2 +
// b s + jitter), y = -L s, s from 0 to 1) to the tip pole and m poles back,
// each within g of its twin on the way out, on knots symmetric about 0.5, so
// that |C(t) - C(1 - t)| <= g (< dist_tol) everywhere and the tip is C(0.5).
// Some are turned into space, some rational with weights symmetric about the
// tip (the same property), and some have knots inserted where they fall
// (the same curve, its tip anywhere in its span). Orders 3 to 8, legs 5e-3
// to 200 long.
Owned curved_fold(std::mt19937 &gen) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto in = [&](double lo, double hi) { return lo + (hi - lo) * unit(gen); };
  const int k = 3 + static_cast<int>(gen() % 6);
  const int m = std::max(2, k / 2) + static_cast<int>(gen() % static_cast<unsigned>(8 - std::max(2, k / 2)));
  const int n = 2 * m + 1;
  std::vector<double> half;
  for (int i = 0; i < (n - k) / 2; ++i) half.push_back(0.5 * in(0.05, 0.95));
  std::sort(half.begin(), half.end());
  std::vector<double> knots(static_cast<size_t>(k), 0.0);
  knots.insert(knots.end(), half.begin(), half.end());
  if ((n - k) % 2 == 1) knots.push_back(0.5);
  for (auto it = half.rbegin(); it != half.rend(); ++it) knots.push_back(1.0 - *it);
  knots.insert(knots.end(), static_cast<size_t>(k), 1.0);
  const double a = in(-1.5, 1.5), b = in(-0.3, 0.3), len = in(0.5, 2.0) * std::pow(10.0, in(-2.0, 2.0));
  std::vector<double> s{0.0};
  for (int i = 0; i < m - 1; ++i) s.push_back(unit(gen));
  s.push_back(1.0);
  std::sort(s.begin(), s.end());
  std::vector<P3> poles(static_cast<size_t>(n));
  for (int i = 0; i <= m; ++i) poles[i] = {len * (a * s[i] * s[i] + b * s[i] + in(-0.02, 0.02)), -len * s[i], 0.0};
  const double g = in(1e-7, 9e-7);
  for (int i = 0; i < m; ++i) {
    const double ang = in(0.0, 2.0 * kPi), r = g * in(0.3, 1.0);
    poles[n - 1 - i] = {poles[i][0] + r * std::cos(ang), poles[i][1] + r * std::sin(ang), 0.0};
  }
  if (unit(gen) < 0.4) {
    const double th = in(0.0, 3.0);
    for (P3 &p : poles) p = {p[0], p[1] * std::cos(th), p[1] * std::sin(th)};
  }
  std::vector<double> w(static_cast<size_t>(n), 1.0);
  const bool rational = unit(gen) < 0.3;
  if (rational)
    for (int i = 0; i <= m; ++i) w[i] = w[n - 1 - i] = in(0.5, 2.0);
  // Knots inserted (Boehm, on the weighted poles).
  std::vector<std::array<double, 4>> h;
  for (int i = 0; i < n; ++i) h.push_back({poles[i][0] * w[i], poles[i][1] * w[i], poles[i][2] * w[i], w[i]});
  const int extra = static_cast<int>(gen() % 4);
  for (int e = 0; e < extra; ++e) {
    const double t = in(0.2, 0.8);
    bool near = false;
    for (double x : knots) near = near || std::fabs(x - t) < 1e-3;
    if (near) continue;
    const int np = static_cast<int>(h.size());
    int j = k - 1;
    while (j + 1 < np && knots[j + 1] <= t) ++j;
    std::vector<std::array<double, 4>> q;
    for (int i = 0; i <= np; ++i) {
      if (i <= j - k + 1) {
        q.push_back(h[i]);
      } else if (i > j) {
        q.push_back(h[i - 1]);
      } else {
        const double al = (t - knots[i]) / (knots[i + k - 1] - knots[i]);
        std::array<double, 4> x{};
        for (int c = 0; c < 4; ++c) x[c] = (1.0 - al) * h[i - 1][c] + al * h[i][c];
        q.push_back(x);
      }
    }
    knots.insert(knots.begin() + j + 1, t);
    h = q;
  }
  std::vector<double> cart, wts;
  for (const auto &x : h) {
    for (int c = 0; c < 3; ++c) cart.push_back(x[c] / x[3]);
    wts.push_back(x[3]);
  }
  return make(k, knots, cart, rational ? wts : std::vector<double>{});
}

// Folds whose legs are curved and lie within dist_tol of each other up to
// the tip, which lies inside a span (that span not straight, or straight by
// the collinearity test while its legs bend): the recorded one and 60 of
// the generated set. Each is one overlap from the curve's ends up to its
// tip on both legs (the records' ends at the tip within dist_tol of it),
// whose stretches lie within dist_tol of each other all along, and no pair.
// The span holding the tip was not cut there: the overlap stopped at its
// knots, and pairs along its two legs stood for the rest.
TEST_F(IntersectTest, SelfCurvedFoldsOverlapUpToTheirTips) {
  const double tol = BSparameters[BSTOLDIST];
  std::vector<std::pair<std::string, Owned>> folds;
  folds.push_back({"recorded", read_curve("self_curved_fold_tip.txt")});
  ASSERT_TRUE(folds.back().second);
  std::mt19937 gen(127);
  for (int i = 0; i < 60; ++i) folds.push_back({"generated " + std::to_string(i), curved_fold(gen)});
  for (const auto &[name, cv] : folds) {
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << name;
    EXPECT_TRUE(r.a.empty()) << name << ": " << r.a.size() << " pairs, the first " << (r.a.empty() ? 0.0 : r.a[0]);
    EXPECT_EQ(r.c.size(), 1u) << name;
    if (r.c.size() != 1u) continue;
    const P3 tip = at(cv->cv, 0.5);
    EXPECT_EQ(r.c[0], 0.0) << name;
    EXPECT_EQ(r.e[0], 1.0) << name;
    EXPECT_LT(dist(at(cv->cv, r.d[0]).data(), tip.data()), tol) << name << ": the record ends at " << r.d[0];
    EXPECT_LT(dist(at(cv->cv, r.f[0]).data(), tip.data()), tol) << name << ": the record ends at " << r.f[0];
    expect_sound_answer(cv->cv, r, name);
  }
}

// Whether a pair names the crossing x: its two points lie within the
// crossing's reach (dist_tol over the sine of its angle) of it, each on one
// of its two branches (the curve from the pair's parameter to the
// crossing's stays within that reach), or, with reach given, within reach.
bool named_by_pair(const TRVbsp_curve &cv, const SelfCut &r, const SelfRef &x, double reach = 0.0) {
  if (reach == 0.0) reach = BSparameters[BSTOLDIST] / std::max(x.sine, 1e-3);
  const P3 p = at(cv, x.a);
  auto on_branch = [&](double from, double to) {
    for (int i = 0; i <= 20; ++i)
      if (!(dist(at(cv, from + (to - from) * i / 20).data(), p.data()) < reach)) return false;
    return true;
  };
  for (size_t k = 0; k < r.a.size(); ++k)
    if ((on_branch(r.a[k], x.a) && on_branch(r.b[k], x.b)) || (on_branch(r.a[k], x.b) && on_branch(r.b[k], x.a)))
      return true;
  return false;
}

// Small curves (about 1e-4 across) whose branches cross at 0.5 to 4 degrees
// and run on within dist_tol of each other, towards an overlap or the end of
// a span (two recorded, a fold and a closed star, and a generated set of
// folds, stars and curves that stand still over a stretch), a curve with two
// exact crossings 6e-6 apart, and three straight legs crossing in a small
// triangle (one crossing 0.45 dist_tol from a joint, 7.9 dist_tol from the
// next, where two straight spans crossing at 27.7 degrees were taken for an
// overlap), and a fold two of whose spans coincide along a stretch at one
// end of both and cross at 77 degrees away from it: every pair names points within dist_tol of each other, every
// record's stretches lie within dist_tol of each other, and every place
// where the curve passes one point twice with a loop larger than 10 dist_tol
// between (a dense polyline and Newton's iteration; the closing point of a
// closed curve left out) is named by a pair within its reach or lies in a
// returned record. The crossings named in the records each come back as a
// pair of their own (both points within dist_tol of the crossing), and the
// triangle has no record.
TEST_F(IntersectTest, SelfCrossingsOfSmallCurvesAtSmallAngles) {
  const double tol = BSparameters[BSTOLDIST];
  const auto curves = read_curves("self_small_crossings.txt");
  ASSERT_EQ(curves.size(), 21u);
  const struct {
    const char *name;
    std::vector<std::pair<double, double>> crossings;
  } recorded[] = {{"fold-1", {{0.115918973804982, 0.431760908444863}}},
                  {"star-1", {{0.281246238868212, 0.752799764897817}}},
                  {"lens", {{0.0114351308865947, 0.690118688591693}, {0.0126036282435775, 0.777002191713925}}},
                  {"near-triple",
                   {{0.210392631551347, 12.6314701440174},
                    {1.99999851487368, 15.9999936227104},
                    {2.00003129986408, 8.99996961187492},
                    {8.99998576784747, 16.0000172412799}}},
                  {"fold-beside-overlap", {{0.39532113516911, 0.983138824427499}}}};
  int checked = 0;
  for (const auto &[name, cv] : curves) {
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << name;
    expect_sound_answer(cv->cv, r, name);
    const double t0 = start_of(cv->cv), t1 = end_of(cv->cv);
    for (const SelfRef &x : polyline_crossings(cv->cv)) {
      if (cv->cv.phy_closed && x.a - t0 < 1e-9 * (t1 - t0) && t1 - x.b < 1e-9 * (t1 - t0)) continue;
      EXPECT_TRUE(in_a_record(cv->cv, r, x) || named_by_pair(cv->cv, r, x))
          << name << ": crossing at " << x.a << " " << x.b << " (sine " << x.sine << ") named by nothing";
    }
    for (const auto &rec : recorded) {
      if (name != rec.name) continue;
      ++checked;
      for (const auto &[a, b] : rec.crossings) {
        EXPECT_LT(dist(at(cv->cv, a).data(), at(cv->cv, b).data()), 1e-3 * tol) << name << ": not a crossing";
        EXPECT_TRUE(named_by_pair(cv->cv, r, SelfRef{a, b, 1.0}, tol))
            << name << ": crossing at " << a << " " << b << " has no pair of its own";
      }
      if (name == std::string("near-triple")) EXPECT_TRUE(r.c.empty()) << name << ": a record";
    }
  }
  EXPECT_EQ(checked, 5);
}

// Pieces of raw offsets on which one meeting came back as two pairs (a span
// whose two ends meet, meeting the rest's start with its own start; a
// branch of a span passing within dist_tol of the span's end, met by the
// span's own search there and by its search against the rest just beyond
// the joint), with the tolerances of the offset's loop analysis (the
// dependent tolerances of a basis tolerance ten times smaller): the meeting
// comes back (as a pair or on an overlap record), every pair names points
// within dist_tol of each other, and no two pairs name one place on the same two branches (their points within
// dist_tol of each other, and each branch, sampled between the two pairs'
// parameters on it, within dist_tol of that place).
TEST_F(IntersectTest, SelfMeetingsReturnedOnce) {
  const auto curves = read_curves("self_found_twice.txt");
  ASSERT_EQ(curves.size(), 5u);
  struct Saved {
    std::array<double, BS_NUM_PARAMETERS> v{};
    Saved() { std::memcpy(v.data(), BSparameters, sizeof BSparameters); }
    ~Saved() { std::memcpy(BSparameters, v.data(), sizeof BSparameters); }
  } saved;
  for (const auto &[name, cv] : curves) {
    std::memcpy(BSparameters, saved.v.data(), sizeof BSparameters);
    BSrc rc = 0;
    BSchgdeppar(saved.v[BSTOLBASIS] / 10.0, &rc);
    ASSERT_EQ(rc, 0);
    const double tol = BSparameters[BSTOLDIST];
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << name;
    // The meeting comes back as a pair, or on an overlap record whose two
    // stretches keep within dist_tol of each other (a pair on a record is
    // dropped as naming the same place).
    EXPECT_FALSE(r.a.empty() && r.c.empty()) << name << ": the meeting is lost";
    for (size_t k = 0; k < r.c.size(); ++k) {
      EXPECT_LT(dist(at(cv->cv, r.c[k]).data(), at(cv->cv, r.e[k]).data()), tol) << name << " record " << k;
      EXPECT_LT(dist(at(cv->cv, r.d[k]).data(), at(cv->cv, r.f[k]).data()), tol) << name << " record " << k;
    }
    for (size_t j = 0; j < r.a.size(); ++j) {
      const P3 p = at(cv->cv, r.a[j]);
      EXPECT_LT(dist(p.data(), at(cv->cv, r.b[j]).data()), tol) << name << " pair " << j;
      for (size_t k = j + 1; k < r.a.size(); ++k) {
        bool same = true;
        for (int i = 0; i <= 20 && same; ++i) {
          const double u = r.a[j] + (r.a[k] - r.a[j]) * i / 20, v = r.b[j] + (r.b[k] - r.b[j]) * i / 20;
          same = dist(at(cv->cv, u).data(), p.data()) <= tol && dist(at(cv->cv, v).data(), p.data()) <= tol;
        }
        EXPECT_FALSE(same) << name << ": pairs " << j << " (" << r.a[j] << " " << r.b[j] << ") and " << k << " ("
                           << r.a[k] << " " << r.b[k] << ") name one meeting";
      }
    }
  }
}

// Recorded curves whose two spans on the two sides of a C0 joint cross again
// beside it (a small loop through the joint, 4.3e-6 to 5.2e-4 from it, at
// angles down to 0.37 degrees; one with a third branch passing 9.4e-6 from
// the crossing): every crossing of the two spans found by subdivision and
// Newton, less their contact at the joint, comes back, and the one recorded
// beside the joint is among them and named by one pair on its two branches.
TEST_F(IntersectTest, SelfCrossingsOfTheTwoSpansAtAJoint) {
  const double tol = BSparameters[BSTOLDIST];
  const struct {
    const char *name;
    double joint, a, b;
  } cases[] = {{"self_joint_loop_1.txt", -1.403257733730652, -1.4127422247781918, -1.4020166089531934},
               {"self_joint_loop_2.txt", 0.03710501480664985, 0.024083111695353595, 0.041366626860214556},
               {"self_joint_loop_3.txt", 1.7560364666589667, 1.7445059148159499, 1.7652100915223734},
               {"self_joint_loop_4.txt", 4.0, 3.9992456013416704, 4.000548351416415},
               {"self_joint_loop_5.txt", 1.0, 0.99642887287702797, 1.0121303998613922}};
  for (const auto &c : cases) {
    Owned cv = read_curve(c.name);
    ASSERT_TRUE(cv) << c.name;
    // The spans before and after the joint, and their crossings away from it.
    int before = -1, after = -1;
    for (int j = cv->cv.order - 1; j < cv->cv.num_poles; ++j) {
      if (!(cv->cv.knots[j + 1] > cv->cv.knots[j])) continue;
      if (cv->cv.knots[j + 1] == c.joint) before = j;
      if (cv->cv.knots[j] == c.joint) after = j;
    }
    ASSERT_GE(before, 0) << c.name;
    ASSERT_GE(after, 0) << c.name;
    const SpanOf s(cv->cv, before), t(cv->cv, after);
    const P3 joint = at(cv->cv, c.joint);
    std::vector<RefPoint> ref;
    for (const RefPoint &r : reference_crossings(s.s, t.s))
      if (dist(r.p.data(), joint.data()) > tol) ref.push_back(r);
    // Every crossing of the two spans comes back, among them the one
    // recorded beside the joint.
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << c.name;
    const RefPoint *beside = nullptr;
    for (const RefPoint &x : ref)
      if (std::fabs(x.u - c.a) < 1e-6 && std::fabs(x.v - c.b) < 1e-6) beside = &x;
    ASSERT_TRUE(beside) << c.name << ": the crossing beside the joint is not one of the spans' crossings";
    for (const RefPoint &x : ref) {
      double e1[2][3], e2[2][3];
      BSrc rc = 0;
      BScveval(&cv->cv, x.u, 1, e1, &rc);
      BScveval(&cv->cv, x.v, 1, e2, &rc);
      ASSERT_EQ(rc, 0) << c.name;
      const double n[3] = {e1[1][1] * e2[1][2] - e1[1][2] * e2[1][1], e1[1][2] * e2[1][0] - e1[1][0] * e2[1][2],
                           e1[1][0] * e2[1][1] - e1[1][1] * e2[1][0]};
      const double sine = dist(n, P3{0, 0, 0}.data()) /
                          (dist(e1[1], P3{0, 0, 0}.data()) * dist(e2[1], P3{0, 0, 0}.data()));
      // Where a third branch passes within the duplicate distance of the
      // curve-curve intersection (sqrt(10) dist_tol), its pair may stand
      // for the crossing.
      bool shared = false;
      for (size_t k = 0; k < r.a.size(); ++k)
        shared = shared || dist(at(cv->cv, r.a[k]).data(), x.p.data()) < std::sqrt(10.0) * tol;
      EXPECT_TRUE(returned_pair(cv->cv, r, SelfRef{x.u, x.v, sine}) || (&x != beside && shared))
          << c.name << ": crossing at " << x.u << " " << x.v << " missed";
    }
    int named = 0;
    for (size_t k = 0; k < r.a.size(); ++k) {
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), tol) << c.name << " pair " << k;
      named += r.a[k] > cv->cv.knots[before] && r.a[k] < c.joint && r.b[k] > c.joint &&
               r.b[k] < cv->cv.knots[after + 1] && dist(at(cv->cv, r.a[k]).data(), beside->p.data()) < tol;
    }
    EXPECT_EQ(named, 1) << c.name << ": the crossing returned " << named << " times";
  }
}

// Squashed curves and a fold whose branches cross at 1e-6 to 1e-4 degree,
// each meeting found by least squares on C(s) - C(t) (the distance falls to
// nothing and its sign turns there). Each comes back as a pair on its two
// branches (parameters within 1e-6 of the meeting, points within dist_tol of
// each other; at such angles the place along the branches is known only to
// rounding over the sine), and a crossing comes back once: no two pairs
// name the same crossing (parameters within 1e-9). On the fold the branches
// cross twice 1.35 apart (a lens 4e-7 deep): both stay.
TEST_F(IntersectTest, SelfCrossingsAtTinyAnglesComeBackOnce) {
  struct Meeting {
    double s, t;
  };
  const struct {
    const char *file;
    std::vector<Meeting> meet;
    size_t pairs;
  } cases[] = {
      {"self_tiny_angle_1.txt", {{0.181368726597, 0.853063179921}, {0.18817451663, 0.839953138281}}, 3},
      {"self_tiny_angle_2.txt", {{0.11233028283, 0.288768467975}}, 3},
      {"self_tiny_angle_near_miss.txt", {{0.0405044425844, 0.27884363654}, {0.0024289802, 0.9911940499}}, 3},
      {"self_tiny_angle_fold.txt", {{0.178595573777, 0.821404426223}, {0.1785473, 0.8214527}}, 2},
  };
  const double tol = BSparameters[BSTOLDIST];
  for (const auto &c : cases) {
    Owned cv = read_curve(c.file);
    ASSERT_TRUE(cv) << c.file;
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << c.file;
    EXPECT_EQ(r.c.size(), 0u) << c.file;
    EXPECT_EQ(r.a.size(), c.pairs) << c.file;
    for (size_t k = 0; k < r.a.size(); ++k) {
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), tol) << c.file << " pair " << k;
      for (size_t j = 0; j < k; ++j)
        EXPECT_FALSE(std::fabs(r.a[j] - r.a[k]) < 1e-9 && std::fabs(r.b[j] - r.b[k]) < 1e-9)
            << c.file << ": pairs " << j << " and " << k << " name one crossing";
    }
    for (const Meeting &m : c.meet) {
      bool found = false;
      for (size_t k = 0; k < r.a.size(); ++k)
        found = found || (std::fabs(r.a[k] - m.s) < 1e-6 && std::fabs(r.b[k] - m.t) < 1e-6);
      EXPECT_TRUE(found) << c.file << ": the meeting at " << m.s << " " << m.t << " is lost";
    }
  }
}

}  // namespace
