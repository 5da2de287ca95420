// Minimum distance between two curves (BSmdistcvcv): crossings and overlaps
// at distance 0, curves in parallel planes, point curves, single segments
// (parameters on the segments' own knot ranges), coplanar polylines, ends
// and a dense-sampling reference on random pairs (never above it by more
// than 1e-9). The arrays are freed by the caller; after a failure the
// caller's pointers are NULL.
#include <gtest/gtest.h>

#include <cstdio>

#include "../intersect/intersect_fixture.h"
#include "cvcv_reference.h"

using namespace xtest;

namespace {

struct Distance {
  BSrc rc = 0;
  int num = 0;
  double dist = -1.0;
  std::vector<double> p1, p2;
  std::vector<P3> q1, q2;
};

Distance measure(TRVbsp_curve &a, TRVbsp_curve &b) {
  Distance d;
  double *p1 = nullptr, *p2 = nullptr;
  TRVpoint *q1 = nullptr, *q2 = nullptr;
  BSmdistcvcv(&a, &b, &d.num, &p1, &p2, &q1, &q2, &d.dist, &d.rc);
  if (d.rc == 0) {
    for (int i = 0; i < d.num; ++i) {
      d.p1.push_back(p1[i]);
      d.p2.push_back(p2[i]);
      d.q1.push_back({q1[i][0], q1[i][1], q1[i][2]});
      d.q2.push_back({q2[i][0], q2[i][1], q2[i][2]});
    }
  } else {
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(q2, nullptr);
  }
  for (void *p : {static_cast<void *>(p1), static_cast<void *>(p2), static_cast<void *>(q1), static_cast<void *>(q2)})
    if (p) BSdbgfree(p);
  return d;
}

// Every pair returned: the points lie on their curves at their parameters.
void expect_consistent(const Distance &d, const TRVbsp_curve &a, const TRVbsp_curve &b, double tol = 1e-9) {
  for (int i = 0; i < d.num; ++i) {
    EXPECT_LT(off(a, d.p1[i], d.q1[i]), tol) << i;
    EXPECT_LT(off(b, d.p2[i], d.q2[i]), tol) << i;
  }
  if (d.num == 1) EXPECT_NEAR(dist(d.q1[0].data(), d.q2[0].data()), d.dist, 1e-12);
}

}  // namespace

TEST_F(EvalTest, CurveDistanceOfCrossingAndOverlappingCurves) {
  Owned a = circle({0, 0, 0}, 1.0, {0, 0, 1}), l = line({-2, 0.5, 0}, {2, 0.5, 0});
  Distance d = measure(a->cv, l->cv);
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.num, 2);
  EXPECT_EQ(d.dist, 0.0);
  for (int i = 0; i < d.num; ++i) EXPECT_EQ(d.q1[i], d.q2[i]);
  expect_consistent(d, a->cv, l->cv, 1e-7);
  // Overlapping curves: the overlap's two ends, two entries each side.
  Owned s = line({0, 0, 0}, {2, 0, 0}), t = line({1, 0, 0}, {3, 0, 0});
  d = measure(s->cv, t->cv);
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.num, 2);
  EXPECT_EQ(d.dist, 0.0);
}

TEST_F(EvalTest, CurveDistanceInParallelPlanes) {
  // Crossing in projection, 0.5 apart: one entry above and below the crossing.
  Owned a = circle({0, 0, 0}, 1.0, {0, 0, 1}), b = circle({1, 0, 0.5}, 1.0, {0, 0, 1});
  const Distance d = measure(a->cv, b->cv);
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.num, 1);
  EXPECT_NEAR(d.dist, 0.5, 1e-9);
  expect_consistent(d, a->cv, b->cv);
  EXPECT_NEAR(d.q1[0][0], 0.5, 1e-6);
}

TEST_F(EvalTest, CurveDistanceOfPointCurves) {
  Owned p = make(2, {0, 0, 4, 4}, {1, 2, 3, 1, 2, 3}), q = make(2, {1, 1, 3, 3}, {1, 2, 5, 1, 2, 5});
  Distance d = measure(p->cv, q->cv);
  ASSERT_EQ(d.rc, 0);
  EXPECT_EQ(d.num, 1);
  EXPECT_DOUBLE_EQ(d.dist, 2.0);
  EXPECT_DOUBLE_EQ(d.p1[0], 2.0);
  EXPECT_DOUBLE_EQ(d.p2[0], 2.0);
  Owned c = circle({1, 2, 0}, 1.0, {0, 0, 1});
  d = measure(c->cv, p->cv);
  ASSERT_EQ(d.rc, 0);
  EXPECT_NEAR(d.dist, std::sqrt(10.0), 1e-9);
  EXPECT_DOUBLE_EQ(d.p2[0], 2.0);
}

TEST_F(EvalTest, CurveDistanceOfSingleSegments) {
  // Skew segments: the common perpendicular's feet, on the segments' own
  // knot ranges (2..5 and -1..1).
  Owned a = make(2, {2, 2, 5, 5}, {0, 0, 0, 2, 0, 0}), b = make(2, {-1, -1, 1, 1}, {1, -1, 1, 1, 1, 1});
  Distance d = measure(a->cv, b->cv);
  ASSERT_EQ(d.rc, 0);
  EXPECT_NEAR(d.dist, 1.0, 1e-12);
  EXPECT_NEAR(d.p1[0], 3.5, 1e-12);
  EXPECT_NEAR(d.p2[0], 0.0, 1e-12);
  expect_consistent(d, a->cv, b->cv);
  // A rational segment with unequal weights: the parameter of its point.
  Owned r = make(2, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 0}, {1.0, 3.0});
  d = measure(r->cv, b->cv);
  ASSERT_EQ(d.rc, 0);
  expect_consistent(d, r->cv, b->cv);
  EXPECT_NEAR(d.q1[0][0], 1.0, 1e-9);
  // Parallel segments that overlap: the middle of the overlap.
  Owned e = line({0, 0, 0}, {2, 0, 0}), f = line({1, 1, 0}, {3, 1, 0});
  d = measure(e->cv, f->cv);
  ASSERT_EQ(d.rc, 0);
  EXPECT_NEAR(d.dist, 1.0, 1e-12);
  EXPECT_NEAR(d.q1[0][0], 1.5, 1e-12);
}

TEST_F(EvalTest, CurveDistanceOfCoplanarPolylines) {
  Owned a = polyline({{0, 0, 0}, {2, 0, 0}, {4, 1, 0}}), b = polyline({{1, 2, 0}, {3, 3, 0}, {5, 2, 0}});
  const Distance d = measure(a->cv, b->cv);
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.num, 1);
  EXPECT_NEAR(d.dist, reference_distance(a->cv, b->cv), 1e-9);
  expect_consistent(d, a->cv, b->cv);
}

TEST_F(EvalTest, CurveDistanceAtAnOpenEnd) {
  // The minimum at an end of one curve where no common perpendicular exists.
  Owned a = make(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 0.2, 0, 2, 0, 0});
  Owned b = make(3, {0, 0, 0, 1, 1, 1}, {2.5, -1, 0, 2.6, 0, 0, 3.5, 1, 0});
  const Distance d = measure(a->cv, b->cv);
  ASSERT_EQ(d.rc, 0);
  EXPECT_LE(d.dist, reference_distance(a->cv, b->cv) + 1e-9);
  expect_consistent(d, a->cv, b->cv);
}

TEST_F(EvalTest, CurveDistanceAgainstDenseReference) {
  std::mt19937 gen(41);
  double worst = -1e300;
  int pairs = 0;
  for (int i = 0; i < 40; ++i) {
    Owned a = random_curve(gen, 3 + i % 3, 5 + i % 5, i % 4 == 0, i % 5 == 0);
    Owned b = random_curve(gen, 2 + i % 4, 4 + i % 6, i % 4 == 0, i % 7 == 0);
    // Apart in z so that most pairs do not meet.
    b = moved(b->cv, Motion{{0, 0, 1}, 0.3 * i, {0.2, 0.1, 0.05 + 0.05 * (i % 3)}});
    const Distance d = measure(a->cv, b->cv);
    ASSERT_EQ(d.rc, 0) << i;
    if (d.dist == 0.0) continue;
    const double ref = reference_distance(a->cv, b->cv);
    EXPECT_LE(d.dist, ref + 1e-9) << "pair " << i;
    expect_consistent(d, a->cv, b->cv);
    worst = std::max(worst, d.dist - ref);
    ++pairs;
  }
  std::printf("%d pairs: largest excess over the dense reference %.3g\n", pairs, worst);
}
