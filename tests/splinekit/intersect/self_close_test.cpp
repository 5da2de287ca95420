// BScv_slfint where one branch is crossed by two others a few dist_tol
// apart, and where two branches cross beside the point where two spans join:
// every crossing comes back, whatever the curve's size (recorded curves, the
// same curves scaled, curves built to cross at a chosen angle next to a
// joint), against the crossings of its span pairs found by subdivision and
// Newton; an overlap is returned only where the curve runs over itself.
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
            // A crossing whose reach (dist_tol over the sine of its angle)
            // spans a hundredth of the curve has no place to be named by.
            if (!(loop_size(cv->cv, x.a, x.b) > 10.0 * tol) || tol / x.sine > 0.01 * size) continue;
            const P3 p = at(cv->cv, x.a);
            bool crowded = false;
            for (size_t k = 0; k < r.a.size(); ++k)
              crowded = crowded || (dist(at(cv->cv, r.a[k]).data(), p.data()) < 3.0 * tol &&
                                    dist(at(cv->cv, r.b[k]).data(), p.data()) < 3.0 * tol);
            EXPECT_TRUE(crowded || returned_pair(cv->cv, r, x))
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
  const struct {
    int order;
    std::vector<double> knots, xy, weights;
    double a, b, sine;
  } cases[] = {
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

}  // namespace
