// Joins of consecutive offset pieces of a curve chain at smooth joints
// (merging) and where the offsets overlap (cutting at the crossing): one
// table of cases per join, each checking the outputs, the table entries,
// tab_inx, after_int and ret_pt after the call, and that the inputs are not
// changed.
#include <functional>
#include <optional>

#include "tests/splinekit/composite/join_fixture.h"

namespace {

class CmpMergeJoinTable : public EvalTest {};
class CmpIntersectJoinTable : public EvalTest {};

// What the deferred-cut state must be after a call.
struct JoinState {
  int after_int;
  JoinPt ret_pt;
  double tol;  // on ret_pt
};

// ---- merging at a smooth joint -----------------------------------------------------------------

struct MergeJoinRow {
  const char *name;
  std::shared_ptr<Curve> off1, off2;
  double d1, d2;
  TRVshort after_int;
  JoinPt ret_pt;
  BSrc rc;
  int count;
  std::vector<std::pair<int, double>> entries;
  JoinState after;
  std::function<void(JoinCallOut &)> check;
};

std::vector<MergeJoinRow> merge_rows() {
  auto a = join_line(0, 1, 0, 2, 1, 0), b = join_line(2, 1, 0, 4, 1, 0);
  std::vector<MergeJoinRow> rows;
  rows.push_back({"touching offsets are kept", a, b, 1.0, 1.0, 0, {0, 0, 0}, 0, 2, {{4, 1.0}},
                  {0, {0, 0, 0}, 0.0}, [a, b](JoinCallOut &o) {
                    EXPECT_EQ(join_record(*o.cv[0]), join_record(a->cv));
                    EXPECT_EQ(join_record(*o.cv[1]), join_record(b->cv));
                  }});
  auto b_gap = join_line(2 + 1e-4, 1, 0, 4, 1, 0);
  rows.push_back({"equal distances, gap 1e-4: the first end moves onto the second start", a,
                  b_gap, 1.0, 1.0, 0, {0, 0, 0}, 0, 2, {{4, 1.0}}, {0, {0, 0, 0}, 0.0},
                  [b_gap](JoinCallOut &o) {
                    EXPECT_EQ(join_end(o.cv[0]), join_start(o.cv[1]));
                    EXPECT_EQ(join_record(*o.cv[1]), join_record(b_gap->cv));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[0]), {0, 1, 0, 2 + 1e-4, 1, 0}, 0.0));
                  }});
  rows.push_back({"rational first offset: the moved pole keeps its weight",
                  std::make_shared<Curve>(2, std::vector<double>{0, 0, 1, 1},
                                          std::vector<double>{0, 1, 0, 2, 1, 0},
                                          std::vector<double>{1.0, 2.0}),
                  b_gap, 1.0, 1.0, 0, {0, 0, 0}, 0, 2, {{4, 1.0}}, {0, {0, 0, 0}, 0.0},
                  [](JoinCallOut &o) {
                    ASSERT_TRUE(o.cv[0]->rational);
                    EXPECT_EQ(o.cv[0]->weights[1], 2.0);
                    EXPECT_NEAR(o.cv[0]->poles[3] / 2.0, 2 + 1e-4, 1e-15);
                  }});
  // Two arcs of the unit circle 1e-5 radians apart at the joint.
  auto arc2 = join_arc(0, 0, 0, 1, M_PI / 4 + 1e-5, M_PI / 2);
  rows.push_back({"arcs with a small gap at equal distances: the first arc's end moved",
                  join_arc(0, 0, 0, 1, 0, M_PI / 4), arc2, 1.0, 1.0, 0, {0, 0, 0}, 0, 2,
                  {{4, 1.0}}, {0, {0, 0, 0}, 0.0}, [arc2](JoinCallOut &o) {
                    EXPECT_EQ(join_end(o.cv[0]), join_start(o.cv[1]));
                    EXPECT_EQ(join_record(*o.cv[1]), join_record(arc2->cv));
                    EXPECT_LT(join_circle_error(o.cv[0], 0, 0, 1), 1e-5);
                    EXPECT_NEAR(join_gap(join_start(o.cv[0]), {1, 0, 0}), 0.0, 1e-15);
                  }});
  // Distances 1 and 2: the first offset continued east along y = 1 meets the
  // second continued back down x = 2.5, at (2.5, 1); both grow less than the
  // limit 2 x 2.
  rows.push_back({"different distances, extensions meet: both lengthened", a,
                  join_line(2.5, 3, 0, 2.5, 5, 0), 1.0, 2.0, 0, {0, 0, 0}, 0, 2, {{4, 2.0}},
                  {0, {0, 0, 0}, 0.0}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[0]), {0, 1, 0, 2.5, 1, 0}));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {2.5, 1, 0, 2.5, 5, 0}));
                    for (int i = 0; i < 2; ++i) {
                      EXPECT_EQ(o.cv[i]->num_poles, 2) << "again a 2-pole line";
                      EXPECT_EQ(off_range_lo(*o.cv[i]), 0.0) << "range kept";
                      EXPECT_EQ(off_range_hi(*o.cv[i]), 1.0);
                    }
                  }});
  // Distances 1 and 3, parallel offsets a step apart: nothing meets, a
  // connecting line from (2, 1) to (3, 3) carries the larger distance.
  auto b_far = join_line(3, 3, 0, 5, 3, 0);
  rows.push_back({"different distances, nothing meets: a connecting line", a, b_far, 1.0, 3.0, 1,
                  {0, 1, 0}, 0, 3, {{-61, 3.0}, {4, 3.0}}, {0, {0, 1, 0}, 0.0},
                  [a, b_far](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[0]), join_poles(a->cv), 0.0));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {2, 1, 0, 3, 3, 0}, 0.0));
                    EXPECT_EQ(join_record(*o.cv[2]), join_record(b_far->cv));
                  }});
  rows.push_back({"pending cut applied to the first offset's start and cleared", a, b, 1.0, 1.0, 1,
                  {0.5, 1, 0}, 0, 2, {{4, 1.0}}, {0, {0.5, 1, 0}, 0.0}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[0]), {0.5, 1, 0, 2, 1, 0}, 1e-12));
                  }});
  return rows;
}

void merge_expect_row(const MergeJoinRow &row) {
  SCOPED_TRACE(row.name);
  const auto r1 = join_record(row.off1->cv), r2 = join_record(row.off2->cv);
  JoinCallOut o;
  TRVshort after_int = row.after_int;
  double ret_pt[3] = {row.ret_pt[0], row.ret_pt[1], row.ret_pt[2]};
  BSrc rc = 77;
  BScmpmrgoff(&row.off1->cv, &row.off2->cv, row.d1, row.d2, 4, &after_int, ret_pt, &o.tab_inx,
              o.table, o.dist, &o.cv[0], &o.cv[1], &o.cv[2], &rc);
  ASSERT_EQ(rc, row.rc);
  EXPECT_EQ(join_record(row.off1->cv), r1) << "first offset unchanged";
  EXPECT_EQ(join_record(row.off2->cv), r2) << "second offset unchanged";
  ASSERT_EQ(o.count(), row.count);
  for (int i = 0; i < row.count; ++i) ASSERT_NE(o.cv[i], nullptr) << i;
  join_expect_entries(o, 1, row.entries);
  EXPECT_EQ(after_int, row.after.after_int);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(ret_pt[c], row.after.ret_pt[c], row.after.tol) << c;
  if (row.rc != 0) return;
  for (int i = 0; i + 1 < row.count; ++i)
    EXPECT_LE(join_gap(join_end(o.cv[i]), join_start(o.cv[i + 1])), BSparameters[BSTOLDIST]) << i;
  if (row.check) row.check(o);
}

TEST_F(CmpMergeJoinTable, EveryCase) {
  for (const auto &row : merge_rows()) merge_expect_row(row);
}

TEST_F(CmpMergeJoinTable, NullArgument) {
  auto a = join_line(0, 1, 0, 2, 1, 0);
  JoinCallOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpmrgoff(&a->cv, nullptr, 1.0, 1.0, 1, &after_int, ret_pt, &o.tab_inx, o.table, o.dist,
              &o.cv[0], &o.cv[1], &o.cv[2], &rc);
  EXPECT_EQ(rc, BSNULL);
  EXPECT_EQ(o.count(), 0);
  EXPECT_EQ(o.tab_inx, 1);
}

// ---- cutting at the crossing where the offsets overlap -----------------------------------------

struct IntersectJoinRow {
  const char *name;
  std::shared_ptr<Curve> off1, off2, off3;  // off1 may be null
  int position;
  double d1, d2, d3;
  int tab_inx;  // entries made before the call
  TRVshort after_int;
  JoinPt ret_pt;
  BSrc rc;
  // Which of outcv1..outcv4 are set.
  std::array<bool, 4> made;
  std::vector<std::pair<int, double>> entries;
  JoinState after;
  std::function<void(JoinCallOut &)> check;
};

std::vector<IntersectJoinRow> intersect_rows() {
  std::vector<IntersectJoinRow> rows;
  // An inner corner: the middle offset (rising to z 2) runs past the next
  // one (at z 5), crossing it at (2, 1).
  auto a = join_line(-2, 1, 0, 0, 1, 0), b = join_line(0, 1, 0, 3, 1, 2),
       c = join_line(2, 3, 5, 2, -1, 5);
  rows.push_back({"middle and next cross: both cut, the middle's end on the next offset", a, b, c,
                  2, 1.0, 1.0, 1.0, 2, 0, {0, 0, 0}, 0, {true, true, true, false}, {{2, 1.0}},
                  {1, {2, 1, 0}, 1e-9}, [a](JoinCallOut &o) {
                    EXPECT_EQ(join_record(*o.cv[0]), join_record(a->cv));
                    const auto e = join_end(o.cv[1]);
                    EXPECT_NEAR(e[0], 2.0, 1e-9);
                    EXPECT_NEAR(e[1], 1.0, 1e-9);
                    EXPECT_NEAR(e[2], 5.0, 1e-6) << "the end pole put on the next offset's point";
                    EXPECT_NEAR(join_start(o.cv[1])[2], 0.0, 1e-12);
                    // Position 2: the next offset's start is cut by the next join.
                    EXPECT_NEAR(join_start(o.cv[2])[1], 3.0, 1e-12);
                  }});
  rows.push_back({"no earlier offset: outcv1 not set", nullptr, join_line(0, 1, 0, 3, 1, 0),
                  join_line(2, 3, 0, 2, -1, 0), 1, 1.0, 1.0, 1.0, 1, 0, {0, 0, 0}, 0,
                  {false, true, true, false}, {{2, 1.0}}, {1, {2, 1, 0}, 1e-9},
                  [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {0, 1, 0, 2, 1, 0}, 1e-9));
                  }});
  rows.push_back({"last joint: the next offset's start is cut at once", nullptr,
                  join_line(0, 1, 0, 3, 1, 0), join_line(2, 3, 0, 2, -1, 0), 3, 1.0, 1.0, 1.0, 1,
                  0, {0, 0, 0}, 0, {false, true, true, false}, {{2, 1.0}}, {1, {2, 1, 0}, 1e-9},
                  [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {2, 1, 0, 2, -1, 0}, 1e-9));
                  }});
  // A quarter circle about the origin from (0, -1) to (1, 0) crossed by the
  // line x = 0.6 at (0.6, -0.8); at the last joint both are cut there.
  rows.push_back({"circular arc crossed by a line at the last joint: both cut", nullptr,
                  join_arc(0, 0, 0, 1, -M_PI / 2, 0), join_line(0.6, 2, 0, 0.6, -2, 0), 3, 1.0,
                  1.0, 1.0, 1, 0, {0, 0, 0}, 0, {false, true, true, false}, {{2, 1.0}},
                  {1, {0.6, -0.8, 0}, 1e-9}, [](JoinCallOut &o) {
                    EXPECT_TRUE(o.cv[1]->rational);
                    EXPECT_LT(join_circle_error(o.cv[1], 0, 0, 1), 1e-9) << "still the circle";
                    EXPECT_NEAR(join_gap(join_start(o.cv[1]), {0, -1, 0}), 0.0, 1e-12);
                    EXPECT_NEAR(join_gap(join_end(o.cv[1]), {0.6, -0.8, 0}), 0.0, 1e-9);
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {0.6, -0.8, 0, 0.6, -2, 0}, 1e-9));
                  }});
  // The middle offset (4, 1)..(4, 1.5) never reaches the next one (x = 3);
  // the earlier one (y = 1) crosses it at (3, 1).
  auto early = join_line(0, 1, 0, 4, 1, 0), tiny = join_line(4, 1, 0, 4, 1.5, 0),
       down = join_line(3, 3, 0, 3, -1, 0);
  rows.push_back({"short middle offset: swallowed into a point at the earlier crossing", early,
                  tiny, down, 2, 1.0, 1.0, 1.0, 2, 0, {0, 0, 0}, 0, {true, true, true, false},
                  {{2, 1.0}}, {1, {3, 1, 0}, 1e-9}, [](JoinCallOut &o) {
                    const TRVbsp_curve *p = o.cv[1];
                    EXPECT_EQ(p->order, 2);
                    EXPECT_EQ(p->num_poles, 2);
                    EXPECT_FALSE(p->rational);
                    EXPECT_TRUE(join_close(join_poles(*p), {3, 1, 0, 3, 1, 0}, 1e-9));
                    EXPECT_NEAR(join_end(o.cv[0])[0], 3.0, 1e-9);
                    EXPECT_NEAR(join_start(o.cv[2])[1], 1.0, 1e-9);
                  }});
  // Without the second attempt nothing crosses: the middle offset (north)
  // and the next one (south) get a connecting line (4, 1.5) .. (3, 3).
  rows.push_back({"fewer than two entries: no second attempt, never a point", early, tiny, down,
                  2, 1.0, 1.0, 1.0, 1, 0, {0, 0, 0}, 0, {true, true, true, true},
                  {{-61, 1.0}, {2, 1.0}}, {0, {0, 0, 0}, 0.0}, [tiny](JoinCallOut &o) {
                    EXPECT_EQ(join_record(*o.cv[1]), join_record(tiny->cv));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {4, 1.5, 0, 3, 3, 0}, 0.0));
                  }});
  // Parallel offsets a step apart and an earlier one that does not cross
  // the next either: a connecting line from (2, 1) to (3, 3).
  auto m = join_line(0, 1, 0, 2, 1, 0), n = join_line(3, 3, 0, 5, 3, 0);
  auto before_m = join_line(-2, 1, 0, 0, 1, 0);
  rows.push_back({"no crossing at all: a connecting line, four outputs", before_m, m, n, 2, 1.0,
                  1.0, 3.0, 2, 0, {0, 0, 0}, 0, {true, true, true, true},
                  {{-61, 3.0}, {2, 3.0}}, {0, {0, 0, 0}, 0.0}, [m, n](JoinCallOut &o) {
                    EXPECT_EQ(join_record(*o.cv[1]), join_record(m->cv));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {2, 1, 0, 3, 3, 0}, 0.0));
                    EXPECT_EQ(join_record(*o.cv[3]), join_record(n->cv));
                  }});
  rows.push_back({"pending cut of the middle offset's start applied", nullptr,
                  join_line(0, 1, 0, 3, 1, 0), join_line(2, 3, 0, 2, -1, 0), 2, 1.0, 1.0, 1.0, 1,
                  1, {0.5, 1, 0}, 0, {false, true, true, false}, {{2, 1.0}}, {1, {2, 1, 0}, 1e-9},
                  [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {0.5, 1, 0, 2, 1, 0}, 1e-9));
                  }});
  return rows;
}

void intersect_expect_row(const IntersectJoinRow &row) {
  SCOPED_TRACE(row.name);
  std::vector<std::shared_ptr<Curve>> inputs = {row.off1, row.off2, row.off3};
  std::vector<std::vector<double>> before;
  for (auto &c : inputs) before.push_back(c ? join_record(c->cv) : std::vector<double>{});
  JoinCallOut o;
  o.tab_inx = row.tab_inx;
  const int start_inx = row.tab_inx;
  TRVshort after_int = row.after_int;
  double ret_pt[3] = {row.ret_pt[0], row.ret_pt[1], row.ret_pt[2]};
  BSrc rc = 77;
  BScmpintoff(row.off1 ? &row.off1->cv : nullptr, &row.off2->cv, &row.off3->cv, row.position,
              row.d1, row.d2, row.d3, 2, &o.tab_inx, o.table, o.dist, &after_int, ret_pt,
              &o.cv[0], &o.cv[1], &o.cv[2], &o.cv[3], &rc);
  ASSERT_EQ(rc, row.rc);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!inputs[i]) continue;
    EXPECT_EQ(join_record(inputs[i]->cv), before[i]) << "input " << i << " changed";
  }
  for (int i = 0; i < 4; ++i) ASSERT_EQ(o.cv[i] != nullptr, row.made[i]) << "outcv" << i + 1;
  join_expect_entries(o, start_inx, row.entries);
  EXPECT_EQ(after_int, row.after.after_int);
  if (row.after.after_int) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ret_pt[c], row.after.ret_pt[c], row.after.tol) << c;
  }
  if (row.rc != 0) return;
  // Earlier, middle, (line,) next offset meet in x and y.
  const auto made = o.made();
  for (size_t i = 0; i + 1 < made.size(); ++i) {
    const auto p = join_end(made[i]), q = join_start(made[i + 1]);
    // At the first and inner joints the next offset's start is cut by the
    // next join.
    if (row.position <= 2 && i + 2 == made.size() && row.after.after_int) continue;
    EXPECT_LE(std::hypot(p[0] - q[0], p[1] - q[1]), BSparameters[BSTOLDIST]) << i;
  }
  if (row.check) row.check(o);
}

TEST_F(CmpIntersectJoinTable, EveryCase) {
  for (const auto &row : intersect_rows()) intersect_expect_row(row);
}

TEST_F(CmpIntersectJoinTable, NullArgument) {
  auto a = join_line(0, 1, 0, 2, 1, 0);
  JoinCallOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0};
  BSrc rc = 0;
  BScmpintoff(nullptr, &a->cv, nullptr, 1, 1, 1, 1, 1, &o.tab_inx, o.table, o.dist, &after_int,
              ret_pt, &o.cv[0], &o.cv[1], &o.cv[2], &o.cv[3], &rc);
  EXPECT_EQ(rc, BSNULL);
  EXPECT_EQ(o.count(), 0);
  EXPECT_EQ(o.tab_inx, 1);
}

}  // namespace
