// BScvcvint against peers: SISL's s1857 (points, and overlaps as
// intersection curves), OpenCASCADE's Geom2dAPI_InterCurveCurve on planar
// pairs and GeomAPI_ExtremaCurveCurve's zero-distance extrema on pairs in
// space: the same sets, points within dist_tol / 10.
#include <Geom2dAPI_InterCurveCurve.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <Standard_Failure.hxx>

#include <cstdio>
#include <cstdlib>

#include "intersect_fixture.h"
#include "peers.h"

using namespace xtest;

namespace {

// Bound for matching our points with a peer's. The looser 1e-6 used elsewhere in these helpers
// decides whether two peer points are one place and whether a point is a crossing of the
// reference.
constexpr double kPointTol = 1e-7;  // dist_tol / 10

// Peer points (parameters on a and b), one per place.
struct PeerSet {
  std::vector<double> u, v;
  // The place is the point of the first curve at a; it is compared with each place already held,
  // and the first pair found there stays. Parameters are not compared, so if the first curve
  // passes twice through one point, a peer that reports both passes still gives one entry.
  void add(double a, double b, const TRVbsp_curve &ca) {
    const P3 p = at(ca, a);
    for (double x : u)
      if (dist(at(ca, x).data(), p.data()) < 1e-6) return;
    u.push_back(a);
    v.push_back(b);
  }
};

// Runs s1857 with a geometric tolerance of 1e-9 and merges its points by place. The number of
// intersection curves goes to *curves; their end parameters are collected only when ranges is
// given, as {start, end} on a, then {start, end} on b.
PeerSet sisl_points(const TRVbsp_curve &a, const TRVbsp_curve &b, int dim, int *curves,
                    std::vector<std::array<double, 4>> *ranges = nullptr) {
  SISLCurve *sa = peers::sisl(a, dim), *sb = peers::sisl(b, dim);
  int jpt = 0, jcrv = 0, stat = 0;
  double *g1 = nullptr, *g2 = nullptr;
  SISLIntcurve **wc = nullptr;
  s1857(sa, sb, 1e-15, 1e-9, &jpt, &g1, &g2, &jcrv, &wc, &stat);
  EXPECT_GE(stat, 0);
  PeerSet s;
  for (int i = 0; i < jpt; ++i) s.add(g1[i], g2[i], a);
  *curves = jcrv;
  for (int i = 0; i < jcrv && ranges; ++i) {
    const SISLIntcurve *c = wc[i];
    // Guide point parameters lie one after another, ipar1 (or ipar2) values to a point, so the
    // last point starts at ipar * (ipoint - 1): with one value each and 5 points, at index 4.
    ranges->push_back({c->epar1[0], c->epar1[c->ipar1 * (c->ipoint - 1)], c->epar2[0], c->epar2[c->ipar2 * (c->ipoint - 1)]});
  }
  // SISL hands its result arrays over to the caller; the pointers stay null when there was nothing
  // to return.
  if (g1) free(g1);
  if (g2) free(g2);
  if (wc) freeIntcrvlist(wc, jcrv);
  freeCurve(sa);
  freeCurve(sb);
  return s;
}

PeerSet occt2d_points(const TRVbsp_curve &a, const TRVbsp_curve &b, int *segments) {
  PeerSet s;
  Geom2dAPI_InterCurveCurve inter(peers::occt2d(a), peers::occt2d(b), 1e-9);
  // OpenCASCADE counts its results from 1, so the loop includes NbPoints().
  for (int i = 1; i <= inter.NbPoints(); ++i) {
    const IntRes2d_IntersectionPoint &p = inter.Intersector().Point(i);
    s.add(p.ParamOnFirst(), p.ParamOnSecond(), a);
  }
  *segments = inter.NbSegments();
  return s;
}

PeerSet occt3d_points(const TRVbsp_curve &a, const TRVbsp_curve &b) {
  PeerSet s;
  // An OpenCASCADE exception ends the search but not the test: the points added before it stay in
  // the set, and crossings absent from it are then settled by the reference in compare.
  try {
    GeomAPI_ExtremaCurveCurve ext(peers::occt3d(a), peers::occt3d(b));
    for (int i = 1; i <= ext.NbExtrema(); ++i) {
      // Extrema include places where the curves are merely closest or farthest apart; only those
      // with practically zero distance are crossings.
      if (ext.Distance(i) > 1e-6) continue;
      double u = 0, v = 0;
      ext.Parameters(i, u, v);
      s.add(u, v, a);
    }
  } catch (const Standard_Failure &) {
  }
  return s;
}

// Running totals over many pairs for one peer; worst is the largest distance seen between a peer
// point and the matching point of ours.
struct Compare {
  int runs = 0, ours = 0, peer = 0, peer_missed = 0, peer_extra = 0;
  double worst = 0.0;
};

// With an empty set the distance stays 1e300, so the answer is false and *best shows that nothing
// was there.
bool near_any(const P3 &p, const std::vector<P3> &set, double tol, double *best = nullptr) {
  double b = 1e300;
  for (const P3 &o : set) b = std::min(b, dist(o.data(), p.data()));
  if (best) *best = b;
  return b <= tol;
}

// Each peer point is one of ours and the reverse, the points within
// dist_tol / 10 of each other. Where the two differ, the independent
// reference (Bezier subdivision and Newton) decides: a point of ours that
// the reference has and the peer lacks is the peer's miss; anything else is
// a failure.
void compare(const Crossings &x, const PeerSet &s, const TRVbsp_curve &a, const TRVbsp_curve &b, Compare &c,
             const std::string &what) {
  ++c.runs;
  c.ours += static_cast<int>(x.pts.size());
  c.peer += static_cast<int>(s.u.size());
  std::vector<P3> peer_pts, ref_pts;
  for (size_t i = 0; i < s.u.size(); ++i) peer_pts.push_back(at(a, s.u[i]));
  bool have_ref = false;
  // The reference is computed at the first disagreement only and then kept for the rest of this
  // pair. The flag, not the size of ref_pts, marks it as done, since a pair without crossings
  // leaves the list empty.
  auto reference = [&]() -> const std::vector<P3> & {
    if (!have_ref)
      for (const RefPoint &r : reference_crossings(a, b)) ref_pts.push_back(r.p);
    have_ref = true;
    return ref_pts;
  };
  for (size_t i = 0; i < peer_pts.size(); ++i) {
    double best = 0.0;
    if (near_any(peer_pts[i], x.pts, kPointTol, &best)) {
      c.worst = std::max(c.worst, best);
      continue;
    }
    // A peer point that the reference lacks too is counted, not failed; the test fails here only
    // when the reference confirms a point we do not have.
    if (!near_any(peer_pts[i], reference(), 1e-6)) {
      ++c.peer_extra;  // the peer's point is no crossing
      continue;
    }
    ADD_FAILURE() << what << ": peer point " << peer_pts[i][0] << ", " << peer_pts[i][1] << ", " << peer_pts[i][2]
                  << " not ours (nearest " << best << ")";
  }
  // The reverse direction catches points of ours without a peer point near them, which the loop
  // above cannot see.
  for (const P3 &o : x.pts) {
    if (near_any(o, peer_pts, kPointTol)) continue;
    if (near_any(o, reference(), 1e-6)) {
      ++c.peer_missed;
      continue;
    }
    ADD_FAILURE() << what << ": our point " << o[0] << ", " << o[1] << ", " << o[2] << " neither the peer's nor the reference's";
  }
}

void report(const char *peer, const Compare &c) {
  std::printf("%s: %d pairs, ours %d points, peer %d; the peer missed %d crossings and gave %d that are none;"
              " largest distance between matching points %.3g\n",
              peer, c.runs, c.ours, c.peer, c.peer_missed, c.peer_extra, c.worst);
}

}  // namespace

TEST_F(IntersectTest, PlanarPairsMatchSislAndOpenCascade) {
  std::mt19937 gen(51);
  Compare sisl, occ;
  std::uniform_int_distribution<int> poles(4, 9), order(3, 5);
  for (int i = 0; i < 100; ++i) {
    const int ka = order(gen), kb = order(gen);
    // A B-spline needs at least as many poles as its order: order 5 with 4 drawn poles is raised
    // to 5.
    Owned a = random_curve(gen, ka, std::max(ka, poles(gen)), true, i % 4 == 1);
    Owned b = random_curve(gen, kb, std::max(kb, poles(gen)), true, i % 5 == 2);
    const Crossings x = intersect(a->cv, b->cv);
    ASSERT_EQ(x.rc, 0);
    int curves = 0, segments = 0;
    compare(x, sisl_points(a->cv, b->cv, 2, &curves), a->cv, b->cv, sisl, "s1857, pair " + std::to_string(i));
    compare(x, occt2d_points(a->cv, b->cv, &segments), a->cv, b->cv, occ,
            "Geom2dAPI_InterCurveCurve, pair " + std::to_string(i));
    // Independent random curves should share no stretch, so both peers must report isolated points
    // only.
    EXPECT_EQ(curves, 0);
    EXPECT_EQ(segments, 0);
  }
  report("s1857", sisl);
  report("Geom2dAPI_InterCurveCurve", occ);
}

TEST_F(IntersectTest, SpacePairsMatchSislAndOpenCascadeExtrema) {
  std::mt19937 gen(52);
  Compare sisl, occ;
  for (int i = 0; i < 60; ++i) {
    Owned a = random_curve(gen, 3 + i % 3, 6 + i % 4, false, i % 3 == 0);
    // b runs through two points of a, elsewhere off its way.
    const double s = start_of(a->cv), e = end_of(a->cv);
    // p and q lie at 30 and 70 percent of a's parameter range, so both curves built from them are
    // known to meet a, which random curves in space would hardly do.
    const P3 p = at(a->cv, s + 0.3 * (e - s)), q = at(a->cv, s + 0.7 * (e - s));
    // b: a quadratic through p at its knot 1 (the middle of poles 1 and 2)
    // ending at q; c: a polyline through p and q.
    Owned b = make(3, {0, 0, 0, 1, 2, 2, 2},
                   {p[0] - 0.4, p[1] + 0.3, p[2] + 0.5, p[0] + 0.2, p[1] + 0.1, p[2] - 0.1, p[0] - 0.2, p[1] - 0.1,
                    p[2] + 0.1, q[0], q[1], q[2]});
    Owned c = polyline({{p[0] - 0.3, p[1] - 0.2, p[2] + 0.1}, p, q, {q[0] + 0.2, q[1], q[2] - 0.3}});
    // Both curves feed the same two tallies, so each report covers 120 pairs.
    for (TRVbsp_curve *other : {&b->cv, &c->cv}) {
      const Crossings x = intersect(a->cv, *other);
      ASSERT_EQ(x.rc, 0);
      int curves = 0;
      compare(x, sisl_points(a->cv, *other, 3, &curves), a->cv, *other, sisl, "s1857 in space, pair " + std::to_string(i));
      compare(x, occt3d_points(a->cv, *other), a->cv, *other, occ, "GeomAPI_ExtremaCurveCurve, pair " + std::to_string(i));
    }
  }
  report("s1857 (space)", sisl);
  report("GeomAPI_ExtremaCurveCurve", occ);
}

TEST_F(IntersectTest, OverlapsMatchSislIntersectionCurves) {
  std::mt19937 gen(53);
  for (int i = 0; i < 10; ++i) {
    std::vector<double> p, k = {0, 0, 0, 0};
    // Nine poles on a sine whose phase moves with i; with order 4 they need 13 knots: four at 0,
    // then 1 to 5, then four at 6.
    for (int j = 0; j < 9; ++j) p.insert(p.end(), {0.3 * j, 0.3 * std::sin(1.3 * j + i), 0.0});
    for (int j = 1; j < 6; ++j) k.push_back(j);
    k.insert(k.end(), 4, 6.0);
    Owned a = make(4, k, p);
    // A sub-curve on its own knots.
    std::vector<double> sp(3 * 9), sk(13), sw(9);
    // The record only points at the local vectors, which must outlive its use. They are large
    // enough for the piece: from 0.7 to 4.3 the inner knots are 1 to 4, which makes 8 poles and 12
    // knots at order 4.
    TRVbsp_curve sub{};
    sub.poles = sp.data();
    sub.knots = sk.data();
    sub.weights = sw.data();
    const double s0 = 0.7 + 0.1 * i, s1 = 4.3;
    const TRVboolean no = 0;
    BSrc rc = 0;
    BSactivsplt(&rc, &a->cv, &s0, &s1, &sub, &no);
    ASSERT_EQ(rc, 0);
    // The curve has no weights; the array was only room for the split to write to, so it is
    // detached before the record is copied.
    sub.weights = nullptr;
    Owned b = copy(sub);
    const Crossings x = intersect(a->cv, b->cv);
    ASSERT_EQ(x.rc, 0);
    ASSERT_EQ(x.num_over(), 1);
    int curves = 0;
    std::vector<std::array<double, 4>> ranges;
    sisl_points(a->cv, b->cv, 2, &curves, &ranges);
    ASSERT_EQ(curves, 1);
    // An intersection curve may run either way along a, so its ends are put in order before they
    // are compared with ours.
    const double lo = std::min(ranges[0][0], ranges[0][1]), hi = std::max(ranges[0][0], ranges[0][1]);
    EXPECT_NEAR(x.o0[0], lo, 1e-6);
    EXPECT_NEAR(x.o0[1], hi, 1e-6);
    // The split keeps a's parameters, so the overlap must end at s0 and s1 themselves; this bound
    // is tighter than the one against the peer, whose ends are numerical results too.
    EXPECT_NEAR(x.o0[0], s0, 1e-9);
    EXPECT_NEAR(x.o0[1], s1, 1e-9);
  }
}
