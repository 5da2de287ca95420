// Completeness of BScvcvint on random curve pairs against the reference of
// Bezier subdivision to 1e-9 and Newton: every reference crossing is found
// (crossings closer than the span-pair merge distance count as one), none
// twice, none extra; crossings lie on both curves within dist_tol / 10, and
// the largest distances are printed.
#include <cstdio>

#include "intersect_fixture.h"

using namespace xtest;

namespace {

// Totals over all runs of one test. Each pair is run in both argument orders, so pairs and
// reference grow twice per pair.
struct Tally {
  int pairs = 0, reference = 0, found = 0, missed = 0, extra = 0, twice = 0;
  double worst_on = 0.0, worst_ref = 0.0;
};

// Compares one pair in both argument orders.
void check_pair(TRVbsp_curve &a, TRVbsp_curve &b, double merge, Tally &t, const std::string &what) {
  // Computed once and used for both orders; u belongs to a and v to b.
  const std::vector<RefPoint> ref = reference_crossings(a, b);
  // Reference crossings closer than the merge distance are one.
  std::vector<RefPoint> groups;
  for (const RefPoint &r : ref) {
    bool joined = false;
    // A point is compared with the first member of each group only. With crossings in a row at 0,
    // 0.8 and 1.6 merge distances, the second joins the first, but the third starts a group of its
    // own.
    for (const RefPoint &g : groups)
      if (dist(g.p.data(), r.p.data()) < merge) joined = true;
    if (!joined) groups.push_back(r);
  }
  for (int order = 0; order < 2; ++order) {
    const Crossings x = order == 0 ? intersect(a, b) : intersect_swapped(a, b);
    // A failure here leaves only this function. The calling loops stop because they look at
    // HasFailure after each pair.
    ASSERT_EQ(x.rc, 0) << what;
    ++t.pairs;
    t.reference += static_cast<int>(groups.size());
    t.found += static_cast<int>(x.pts.size());
    for (size_t i = 0; i < x.pts.size(); ++i) {
      t.worst_on = std::max({t.worst_on, off(a, x.p0[i], x.pts[i]), off(b, x.p1[i], x.pts[i])});
      EXPECT_LT(off(a, x.p0[i], x.pts[i]), 1e-7) << what << " order " << order;
      EXPECT_LT(off(b, x.p1[i], x.pts[i]), 1e-7) << what << " order " << order;
      // Only points within 1e-6 count as a repeat. Two results farther apart than that but within
      // the merge distance are accepted, as they may be two real crossings.
      for (size_t j = 0; j < i; ++j)
        if (dist(x.pts[i].data(), x.pts[j].data()) < 1e-6) {
          ++t.twice;
          ADD_FAILURE() << what << " order " << order << ": point " << i << " twice";
        }
      double best = 1e300;
      // Searches every reference point, not just the groups: a result may sit on a crossing that
      // was merged away and lie farther than merge from its group's first member. Without any
      // reference point best stays at 1e300, and the result counts as extra.
      for (const RefPoint &r : ref) best = std::min(best, dist(r.p.data(), x.pts[i].data()));
      if (best > merge) {
        ++t.extra;
        ADD_FAILURE() << what << " order " << order << ": extra point " << i << " at " << x.pts[i][0] << ", "
                      << x.pts[i][1] << ", " << x.pts[i][2];
      }
    }
    // Here the groups are used, since one result is enough for crossings that lie closer together
    // than merge.
    for (const RefPoint &g : groups) {
      double best = 1e300;
      for (const P3 &p : x.pts) best = std::min(best, dist(p.data(), g.p.data()));
      if (best > merge) {
        ++t.missed;
        ADD_FAILURE() << what << " order " << order << ": missed the crossing at " << g.p[0] << ", " << g.p[1]
                      << ", " << g.p[2] << " (u " << g.u << ", v " << g.v << ")";
      } else {
        // Taken only for matched crossings, so a missed one does not swamp the printed distance.
        t.worst_ref = std::max(t.worst_ref, best);
      }
    }
    // Results have to come sorted by the parameter on a in both argument orders; equal parameters
    // are allowed.
    for (int k = 1; k < static_cast<int>(x.p0.size()); ++k) EXPECT_LE(x.p0[k - 1], x.p0[k]) << what;
  }
}

}  // namespace

TEST_F(IntersectTest, CompletenessPlanarCubics) {
  // A fixed seed makes a run repeatable. All pairs draw from the one generator in turn, so an
  // added or removed draw changes every later pair.
  std::mt19937 gen(11);
  Tally t;
  std::uniform_int_distribution<int> poles(4, 11);
  for (int i = 0; i < 120; ++i) {
    Owned a = random_curve(gen, 4, poles(gen), true), b = random_curve(gen, 4, poles(gen), true);
    check_pair(a->cv, b->cv, 1e-4, t, "planar cubic pair " + std::to_string(i));
    // The pair number in the failure text identifies the case. The totals printed below then cover
    // only the pairs up to that one.
    if (HasFailure()) break;
  }
  std::printf("planar cubics: %d runs, %d reference crossings, %d found, missed %d, extra %d, twice %d\n", t.pairs,
              t.reference, t.found, t.missed, t.extra, t.twice);
  std::printf("  largest distance from a curve %.3g, from the reference %.3g\n", t.worst_on, t.worst_ref);
}

TEST_F(IntersectTest, CompletenessMixedOrdersRationalAndSpace) {
  std::mt19937 gen(12);
  Tally t;
  std::uniform_int_distribution<int> order(3, 6), extra(0, 6), coin(0, 1);
  for (int i = 0; i < 80; ++i) {
    const int ka = order(gen), kb = order(gen);
    // The extra count starts at 0, so a curve never has fewer poles than its order, the least a
    // B-spline can have.
    Owned a = random_curve(gen, ka, ka + extra(gen), true, coin(gen) == 1);
    Owned b = random_curve(gen, kb, kb + extra(gen), true, coin(gen) == 1);
    check_pair(a->cv, b->cv, 1e-4, t, "mixed pair " + std::to_string(i));
    if (HasFailure()) break;
  }
  // In space, one curve made to pass through points of the other.
  for (int i = 0; i < 40; ++i) {
    Owned a = random_curve(gen, 4, 7, false);
    // Two random space curves would hardly ever meet, so two points of a are taken and b is led
    // through them.
    const P3 q1 = at(a->cv, 0.7), q2 = at(a->cv, 2.9);
    std::vector<double> bp = {q1[0] - 0.5, q1[1], q1[2] + 0.3, q1[0], q1[1], q1[2], q2[0], q2[1], q2[2],
                              q2[0] + 0.2, q2[1] - 0.4, q2[2]};
    // At order 2 with these knots b is a polyline that passes its second pole at 1 and its third
    // at 2. Both planned crossings therefore fall on a knot between two spans of b, where a point
    // reported by each span would count as twice.
    Owned b = make(2, {0, 0, 1, 2, 3, 3}, bp);
    check_pair(a->cv, b->cv, 1e-4, t, "space pair " + std::to_string(i));
    if (HasFailure()) break;
  }
  std::printf("mixed pairs: %d runs, %d reference crossings, %d found, missed %d, extra %d, twice %d\n", t.pairs,
              t.reference, t.found, t.missed, t.extra, t.twice);
  std::printf("  largest distance from a curve %.3g, from the reference %.3g\n", t.worst_on, t.worst_ref);
}
