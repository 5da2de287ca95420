// Joins of consecutive offset pieces of a curve chain: merging at smooth
// joints, cutting at crossings, extending across gaps, and the closing joint
// of a closed chain; outputs, table entries and the deferred-cut state.
#include "tests/splinekit/offset/offset_fixture.h"

#include "bs_offset.h"

namespace {

class CmpJoinTest : public EvalTest {};

// The output curves and table of one join call, freed at the end.
struct CmpJoinOut {
  TRVbsp_curve *cv[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  int table[8] = {0};
  double dist[8] = {0};
  int tab_inx = 1;
  CmpJoinOut() {
    for (int i = 0; i < 8; ++i) {
      table[i] = 999;
      dist[i] = -1.0;
    }
    table[0] = 0;
    dist[0] = 1.0;
  }
  ~CmpJoinOut() {
    BSrc rc = 0;
    for (auto *c : cv)
      if (c) BSfreecv(&rc, c);
  }
  int count() const {
    int n = 0;
    for (auto *c : cv) n += c != nullptr;
    return n;
  }
};

std::array<double, 3> cmp_start(const TRVbsp_curve *cv) {
  return off_point(*cv, off_range_lo(*cv));
}
std::array<double, 3> cmp_end(const TRVbsp_curve *cv) {
  return off_point(*cv, off_range_hi(*cv));
}
double cmp_gap(const std::array<double, 3> &a, const std::array<double, 3> &b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}
std::vector<double> cmp_poles(const TRVbsp_curve &cv) {
  return std::vector<double>(cv.poles, cv.poles + 3 * cv.num_poles);
}

Curve *cmp_line(double x0, double y0, double z0, double x1, double y1, double z1) {
  return new Curve(2, {0, 0, 1, 1}, {x0, y0, z0, x1, y1, z1});
}

// ---- merging ----------------------------------------------------------------------------------

TEST_F(CmpJoinTest, MergeKeepsTouchingOffsets) {
  std::unique_ptr<Curve> a(cmp_line(0, 1, 0, 2, 1, 0)), b(cmp_line(2, 1, 0, 4, 1, 0));
  const auto pa = cmp_poles(a->cv), pb = cmp_poles(b->cv);
  CmpJoinOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 5;
  BScmpmrgoff(&a->cv, &b->cv, 1.0, 1.0, 1, &after_int, ret_pt, &o.tab_inx, o.table, o.dist,
              &o.cv[0], &o.cv[1], &o.cv[2], &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(o.count(), 2);
  EXPECT_EQ(o.tab_inx, 2);
  EXPECT_EQ(o.table[1], 1);
  EXPECT_EQ(o.dist[1], 1.0);
  EXPECT_EQ(cmp_poles(*o.cv[0]), pa);
  EXPECT_EQ(cmp_poles(*o.cv[1]), pb);
  EXPECT_EQ(cmp_poles(a->cv), pa) << "input unchanged";
}

TEST_F(CmpJoinTest, MergeClosesSmallGapAtEqualDistances) {
  std::unique_ptr<Curve> a(cmp_line(0, 1, 0, 2, 1, 0)), b(cmp_line(2 + 1e-4, 1, 0, 4, 1, 0));
  const auto pb = cmp_poles(b->cv);
  CmpJoinOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpmrgoff(&a->cv, &b->cv, 1.0, 1.0, 4, &after_int, ret_pt, &o.tab_inx, o.table, o.dist,
              &o.cv[0], &o.cv[1], &o.cv[2], &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(o.count(), 2);
  EXPECT_EQ(cmp_end(o.cv[0]), cmp_start(o.cv[1]));
  EXPECT_EQ(cmp_poles(*o.cv[1]), pb);
  EXPECT_EQ(o.table[1], 4);
  EXPECT_EQ(o.tab_inx, 2);
}

TEST_F(CmpJoinTest, MergeMovedPoleKeepsRationalWeight) {
  Curve a(2, {0, 0, 1, 1}, {0, 1, 0, 2, 1, 0}, {1.0, 2.0});
  std::unique_ptr<Curve> b(cmp_line(2 + 1e-4, 1, 0, 4, 1, 0));
  CmpJoinOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpmrgoff(&a.cv, &b->cv, 1.0, 1.0, 1, &after_int, ret_pt, &o.tab_inx, o.table, o.dist,
              &o.cv[0], &o.cv[1], &o.cv[2], &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_TRUE(o.cv[0]->rational);
  EXPECT_EQ(o.cv[0]->weights[1], 2.0);
  EXPECT_NEAR(o.cv[0]->poles[3] / 2.0, 2 + 1e-4, 1e-15);
  EXPECT_NEAR(cmp_gap(cmp_end(o.cv[0]), cmp_start(o.cv[1])), 0.0, 1e-14);
}

TEST_F(CmpJoinTest, MergeDifferentDistancesConnects) {
  // Distances 1 and 2 along one line direction: the offsets lie on different
  // lines, so the join extends, trims or connects them.
  std::unique_ptr<Curve> a(cmp_line(0, 1, 0, 2, 1, 0)), b(cmp_line(2, 2, 0, 4, 2, 0));
  CmpJoinOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpmrgoff(&a->cv, &b->cv, 1.0, 2.0, 7, &after_int, ret_pt, &o.tab_inx, o.table, o.dist,
              &o.cv[0], &o.cv[1], &o.cv[2], &rc);
  ASSERT_EQ(rc, 0);
  const int n = o.count();
  ASSERT_TRUE(n == 2 || n == 3);
  EXPECT_EQ(o.tab_inx, n);
  if (n == 3) {
    EXPECT_EQ(o.table[1], -61);
    EXPECT_EQ(o.dist[1], 2.0);
  }
  EXPECT_EQ(o.table[n - 1], 7);
  for (int i = 0; i + 1 < n; ++i)
    EXPECT_LT(cmp_gap(cmp_end(o.cv[i]), cmp_start(o.cv[i + 1])), 1e-6) << i;
}

TEST_F(CmpJoinTest, MergePendingCutAppliedAndCleared) {
  std::unique_ptr<Curve> a(cmp_line(0, 1, 0, 2, 1, 0)), b(cmp_line(2, 1, 0, 4, 1, 0));
  CmpJoinOut o;
  TRVshort after_int = 1;
  double ret_pt[3] = {0.5, 1, 0};
  BSrc rc = 0;
  BScmpmrgoff(&a->cv, &b->cv, 1.0, 1.0, 1, &after_int, ret_pt, &o.tab_inx, o.table, o.dist,
              &o.cv[0], &o.cv[1], &o.cv[2], &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(after_int, 0);
  EXPECT_NEAR(cmp_start(o.cv[0])[0], 0.5, 1e-9);
  EXPECT_EQ(a->cv.poles[0], 0.0);
}

TEST_F(CmpJoinTest, MergeNullArgument) {
  std::unique_ptr<Curve> a(cmp_line(0, 1, 0, 2, 1, 0));
  CmpJoinOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpmrgoff(&a->cv, nullptr, 1.0, 1.0, 1, &after_int, ret_pt, &o.tab_inx, o.table, o.dist,
              &o.cv[0], &o.cv[1], &o.cv[2], &rc);
  EXPECT_EQ(rc, BSNULL);
  EXPECT_EQ(o.count(), 0);
  EXPECT_EQ(o.tab_inx, 1);
}

// ---- cutting at the crossing -------------------------------------------------------------------

TEST_F(CmpJoinTest, IntersectCutsMiddleAndNextAtCrossing) {
  // Offsets of an inner corner: the middle runs past the next one.
  std::unique_ptr<Curve> a(cmp_line(-2, 1, 0, 0, 1, 0)), b(cmp_line(0, 1, 0, 3, 1, 2)),
      c(cmp_line(2, 3, 5, 2, -1, 5));
  const auto pb = cmp_poles(b->cv), pc = cmp_poles(c->cv);
  CmpJoinOut o;
  o.tab_inx = 2;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpintoff(&a->cv, &b->cv, &c->cv, 2, 1.0, 1.0, 1.0, 2, &o.tab_inx, o.table, o.dist,
              &after_int, ret_pt, &o.cv[0], &o.cv[1], &o.cv[2], &o.cv[3], &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(o.count(), 3);
  EXPECT_EQ(o.tab_inx, 3);
  EXPECT_EQ(o.table[2], 2);
  EXPECT_EQ(o.dist[2], 1.0);
  EXPECT_EQ(after_int, 1) << "the next join cuts the next offset's start";
  EXPECT_NEAR(ret_pt[0], 2.0, 1e-9);
  EXPECT_NEAR(ret_pt[1], 1.0, 1e-9);
  const auto e = cmp_end(o.cv[1]);
  EXPECT_NEAR(e[0], 2.0, 1e-9);
  EXPECT_NEAR(e[2], 5.0, 1e-6) << "the end pole put on the next offset's point, height included";
  EXPECT_EQ(cmp_poles(b->cv), pb);
  EXPECT_EQ(cmp_poles(c->cv), pc);
}

TEST_F(CmpJoinTest, IntersectWithoutEarlierOffset) {
  std::unique_ptr<Curve> b(cmp_line(0, 1, 0, 3, 1, 0)), c(cmp_line(2, 3, 0, 2, -1, 0));
  CmpJoinOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpintoff(nullptr, &b->cv, &c->cv, 1, 1.0, 1.0, 1.0, 1, &o.tab_inx, o.table, o.dist,
              &after_int, ret_pt, &o.cv[0], &o.cv[1], &o.cv[2], &o.cv[3], &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(o.cv[0], nullptr);
  EXPECT_EQ(o.count(), 2);
  EXPECT_EQ(o.tab_inx, 2);
}

TEST_F(CmpJoinTest, IntersectSwallowsShortMiddleOffset) {
  // The middle offset is too short to reach the next one; the earlier one
  // crosses it: the middle becomes a point curve at that crossing.
  std::unique_ptr<Curve> a(cmp_line(0, 1, 0, 4, 1, 0)), b(cmp_line(4, 1, 0, 4, 1.5, 0)),
      c(cmp_line(3, 3, 0, 3, -1, 0));
  CmpJoinOut o;
  o.tab_inx = 2;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpintoff(&a->cv, &b->cv, &c->cv, 2, 1.0, 1.0, 1.0, 2, &o.tab_inx, o.table, o.dist,
              &after_int, ret_pt, &o.cv[0], &o.cv[1], &o.cv[2], &o.cv[3], &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(o.count(), 3);
  EXPECT_EQ(o.cv[1]->order, 2);
  EXPECT_EQ(o.cv[1]->num_poles, 2);
  EXPECT_FALSE(o.cv[1]->rational);
  const auto p = cmp_start(o.cv[1]);
  EXPECT_NEAR(p[0], 3.0, 1e-9);
  EXPECT_NEAR(p[1], 1.0, 1e-9);
  EXPECT_NEAR(cmp_end(o.cv[0])[0], 3.0, 1e-9);
  EXPECT_NEAR(cmp_start(o.cv[2])[1], 1.0, 1e-9);
}

TEST_F(CmpJoinTest, IntersectNoSecondAttemptBelowTwoEntries) {
  std::unique_ptr<Curve> a(cmp_line(0, 1, 0, 4, 1, 0)), b(cmp_line(4, 1, 0, 4, 1.5, 0)),
      c(cmp_line(3, 3, 0, 3, -1, 0));
  CmpJoinOut o;
  o.tab_inx = 1;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpintoff(&a->cv, &b->cv, &c->cv, 2, 1.0, 1.0, 1.0, 2, &o.tab_inx, o.table, o.dist,
              &after_int, ret_pt, &o.cv[0], &o.cv[1], &o.cv[2], &o.cv[3], &rc);
  ASSERT_EQ(rc, 0);
  // The middle offset is extended or trimmed, never a point curve.
  EXPECT_GT(cmp_gap(cmp_start(o.cv[1]), cmp_end(o.cv[1])), 0.1);
  const int last = o.cv[3] ? 3 : 2;
  EXPECT_EQ(o.tab_inx, last);
  EXPECT_EQ(o.table[last - 1], 2);
}

}  // namespace
