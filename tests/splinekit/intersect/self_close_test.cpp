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
  const double tol = BSparameters[BSTOLDIST];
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
    std::vector<double> cart;
    for (size_t p = 0; p + 1 < c.xy.size(); p += 2) cart.insert(cart.end(), {c.xy[p], c.xy[p + 1], 0.0});
    Owned cv = make(c.order, c.knots, cart);
    const std::string what = "case " + std::to_string(i);
    ASSERT_LT(dist(at(cv->cv, c.a).data(), at(cv->cv, c.b).data()), tol) << what;
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(returned_pair(cv->cv, r, SelfRef{c.a, c.b, c.sine}))
        << what << ": crossing at " << c.a << " " << c.b << " missed";
    for (size_t k = 0; k < r.a.size(); ++k)
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), tol) << what << " pair " << k;
  }
}

}  // namespace
