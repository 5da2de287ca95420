// The join of two offset pieces across a gap at a corner (extension to the
// meeting point, else the corner piece): one table of cases, each checking
// the outputs, the table entries, tab_inx and the deferred-cut state after
// the call, and that the inputs are not changed.
#include <functional>

#include "tests/splinekit/composite/join_fixture.h"

namespace {

// Runs BScmpextoff on a list of corner layouts and compares everything it hands back with stored
// expectations. ext_rows builds the curves and expected values; ext_expect_row records the inputs,
// makes the call, applies the checks common to the rows and last runs the row's own check. Rows
// share curves through shared_ptr, so a call that altered its input would also spoil later rows,
// which is why the inputs are recorded before the call and compared after it. Two further tests
// call the function directly, for a null output slot and for degenerate curves and distances.
class CmpExtJoinTable : public EvalTest {};

// One call and its expected result. in1 and in2 are the base curves, off1 and off2 their offsets
// at distances d1 and d2. ret_pt is both the argument and the expected value afterwards, since the
// call must leave it alone.
struct ExtJoinRow {
  const char *name;
  std::shared_ptr<Curve> in1, in2, off1, off2;
  TRVshort fillet;
  double d1, d2;
  // When 1, a cut of off1's start at ret_pt is still pending and the call has to carry it out.
  TRVshort after_int;
  JoinPt ret_pt;
  BSrc rc;
  // Number of non-null outputs. They must fill the slots from 0 without a hole.
  int count;
  // Table code and distance of the entries expected from index 1 on; index 0 belongs to the
  // caller.
  std::vector<std::pair<int, double>> entries;
  bool meet_3d;  // consecutive outputs meet in z too
  // May be empty. It runs only for rows whose expected rc is 0.
  std::function<void(const JoinCallOut &)> check;
};

// Height at which the unit circle meets x = -0.5, because 0.25 + 0.75 = 1.
const double kExtRoot3 = std::sqrt(0.75);

std::vector<ExtJoinRow> ext_rows() {
  // Base: east along y = 0 to (2, 0), then north; offsets on the right side
  // (distance 1) leave a gap at the outer corner (2, 0).
  auto in1 = join_line(0, 0, 0, 2, 0, 0), in2 = join_line(2, 0, 0, 2, 2, 0);
  auto off1 = join_line(0, -1, 0, 2, -1, 0), off2 = join_line(3, 0, 0, 3, 2, 0);
  std::vector<ExtJoinRow> rows;
  // off1 ends at (2, -1) and off2 starts at (3, 0), so each line grows by 1 to reach (3, -1). No
  // piece is inserted, hence a single entry, whose code 5 is the one ext_expect_row passes in.
  rows.push_back({"lines lengthened to their meeting point", in1, in2, off1, off2, 0, 1.0, 1.0,
                  0, {0, 0, 0}, 0, 2, {{5, 1.0}}, true, [](const JoinCallOut &o) {
                    for (auto *c : o.made()) {
                      EXPECT_EQ(c->order, 2);
                      EXPECT_EQ(c->num_poles, 2) << "again a 2-pole line";
                      EXPECT_TRUE(join_close(join_knots(*c), {0, 0, 1, 1}));
                    }
                    EXPECT_TRUE(join_close(join_poles(*o.cv[0]), {0, -1, 0, 3, -1, 0}));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {3, -1, 0, 3, 2, 0}));
                  }});
  // The first output ends at z 1 and the second starts at z 0, so they meet in x and y only and
  // meet_3d has to be false.
  rows.push_back({"first line rising: the added part at its end height", in1, in2,
                  join_line(0, -1, 0, 2, -1, 1), off2, 0, 1.0, 1.0, 0, {0, 0, 0}, 0, 2,
                  {{5, 1.0}}, false, [](const JoinCallOut &o) {
                    const TRVbsp_curve *c = o.cv[0];
                    ASSERT_EQ(c->order, 2);
                    ASSERT_EQ(c->num_poles, 3) << "not flat: kept as three poles";
                    EXPECT_TRUE(join_close(join_poles(*c), {0, -1, 0, 2, -1, 1, 3, -1, 1}));
                    EXPECT_EQ(c->knots[0], 0.0);
                    // Order 2 with 3 poles gives 5 knots, so index 4 is the last one and index 2
                    // is the inner knot where the original line ends and the level part begins.
                    EXPECT_EQ(c->knots[4], 1.0);
                    // The rising part keeps its slope: z 1 where x is 2.
                    EXPECT_NEAR(off_point(*c, c->knots[2])[0], 2.0, 1e-12);
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {3, -1, 0, 3, 2, 0}));
                  }});
  // The first offset overshoots x = 3 by 0.5 and is shortened, while the second still has to grow
  // from y = 0 down to y = -1. One call may thus cut one side and extend the other.
  rows.push_back({"first offset running past the meeting point is cut back", in1, in2,
                  join_line(0, -1, 0, 3.5, -1, 0), off2, 0, 1.0, 1.0, 0, {0, 0, 0}, 0, 2,
                  {{5, 1.0}}, true, [](const JoinCallOut &o) {
                    EXPECT_NEAR(join_gap(join_end(o.cv[0]), {3, -1, 0}), 0.0, 1e-12);
                    EXPECT_NEAR(join_gap(join_start(o.cv[0]), {0, -1, 0}), 0.0, 1e-12);
                    EXPECT_EQ(o.cv[0]->knots[o.cv[0]->num_knots - 1], 1.0);
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {3, -1, 0, 3, 2, 0}));
                  }});
  rows.push_back({"rounded corner asked for: a quarter arc, no extension", in1, in2, off1, off2,
                  1, 1.0, 1.0, 0, {0, 0, 0}, 0, 3, {{-63, 1.0}, {5, 1.0}}, true,
                  [off1, off2](const JoinCallOut &o) {
                    // Compared exactly, without a tolerance: with a corner arc the offsets must
                    // come through with their poles untouched.
                    EXPECT_EQ(join_poles(*o.cv[0]), join_poles(off1->cv));
                    EXPECT_EQ(join_poles(*o.cv[2]), join_poles(off2->cv));
                    // The arc is centred on the base corner (2, 0) with radius 1 and fills the gap
                    // from (2, -1) to (3, 0).
                    EXPECT_LT(join_circle_error(o.cv[1], 2, 0, 1), 1e-12);
                    EXPECT_NEAR(join_gap(join_start(o.cv[1]), {2, -1, 0}), 0.0, 1e-12);
                    EXPECT_NEAR(join_gap(join_end(o.cv[1]), {3, 0, 0}), 0.0, 1e-12);
                  }});
  // The gap runs from (2, -2), 2 away from the corner, to (3, 0), 1 away from it. The inserted
  // piece is recorded with the larger distance 2, the closing entry with 1. The corner code is
  // left open within the range that join_expect_entries accepts.
  rows.push_back({"rounded corner between different distances carries the larger", in1, in2,
                  join_line(0, -2, 0, 2, -2, 0), off2, 1, 2.0, 1.0, 0, {0, 0, 0}, 0, 3,
                  {{kJoinAnyCorner, 2.0}, {5, 1.0}}, true, nullptr});
  // The offsets lie on y = -1 and y = 1 and can never meet, so a third output appears although
  // fillet is 0. It has to bridge (2, -1) to (2, 1).
  rows.push_back({"base turning back: parallel extensions, the corner piece joins", in1,
                  join_line(2, 0, 0, 0, 0, 0), off1, join_line(2, 1, 0, 0, 1, 0), 0, 1.0, 1.0, 0,
                  {0, 0, 0}, 0, 3, {{kJoinAnyCorner, 1.0}, {5, 1.0}}, true, nullptr});
  // The first offset changes at both ends in one call: its start moves from x = 0 to 0.5 by the
  // cut and its end from 2 to 3 by the extension.
  rows.push_back({"pending cut applied to the first offset's start", in1, in2, off1, off2, 0,
                  1.0, 1.0, 1, {0.5, -1, 0}, 0, 2, {{5, 1.0}}, true, [](const JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[0]), {0.5, -1, 0, 3, -1, 0}));
                  }});
  rows.push_back({"pending cut applied before the corner arc", in1, in2, off1, off2, 1, 1.0, 1.0,
                  1, {0.5, -1, 0}, 0, 3, {{-63, 1.0}, {5, 1.0}}, true, [](const JoinCallOut &o) {
                    EXPECT_NEAR(join_gap(join_start(o.cv[0]), {0.5, -1, 0}), 0.0, 1e-12);
                    EXPECT_NEAR(join_gap(join_end(o.cv[0]), {2, -1, 0}), 0.0, 1e-12);
                  }});
  // Short lines (length 0.1) at a 120-degree turn: their offsets would meet
  // at (sqrt(3), -1), farther than the polynomial extensions reach, so the
  // corner treatment lengthens both lines to that point and adds no piece.
  const double c120 = -0.5, s120 = std::sqrt(0.75);
  // The second offset starts at (0.866, 0.5) with direction (-0.5, 0.866). Going back 1.732 along
  // it gives (1.732, -1), over 17 times the line's own length of 0.1. The check copies c120 and
  // s120 by value because it runs after ext_rows has returned.
  rows.push_back({"short lines at a 120-degree turn: lengthened to the corner point, no piece",
                  join_line(-0.1, 0, 0, 0, 0, 0), join_line(0, 0, 0, 0.1 * c120, 0.1 * s120, 0),
                  join_line(-0.1, -1, 0, 0, -1, 0),
                  join_line(s120, -c120, 0, s120 + 0.1 * c120, -c120 + 0.1 * s120, 0), 0, 1.0,
                  1.0, 0, {0, 0, 0}, 0, 2, {{5, 1.0}}, true, [=](const JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[0]), {-0.1, -1, 0, 2 * s120, -1, 0},
                                           1e-12));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]),
                                           {2 * s120, -1, 0, s120 + 0.1 * c120,
                                            -c120 + 0.1 * s120, 0},
                                           1e-12));
                  }});
  // A quarter circle about the origin continued past (0, 1) until it meets
  // the line x = -0.5 continued down from (-0.5, 1.2): at (-0.5, sqrt(3)/2).
  auto arc = join_arc(0, 0, 0, 1, 0, M_PI / 2), up = join_line(-0.5, 1.2, 0, -0.5, 3, 0);
  rows.push_back({"circular arc continued on its circle to meet a line", arc, up, arc, up, 0, 1.0,
                  1.0, 0, {0, 0, 0}, 0, 2, {{5, 1.0}}, true, [](const JoinCallOut &o) {
                    // Continuing along the tangent instead would reach (-0.5, 1), whose distance
                    // from the origin is 1.118, and fail here by 0.118.
                    EXPECT_LT(join_circle_error(o.cv[0], 0, 0, 1), 1e-9) << "still the circle";
                    EXPECT_NEAR(join_gap(join_end(o.cv[0]), {-0.5, kExtRoot3, 0}), 0.0, 1e-9);
                    EXPECT_NEAR(join_gap(join_start(o.cv[0]), {1, 0, 0}), 0.0, 1e-12);
                    EXPECT_EQ(o.cv[1]->num_poles, 2);
                    EXPECT_NEAR(join_gap(join_start(o.cv[1]), {-0.5, kExtRoot3, 0}), 0.0, 1e-9);
                    EXPECT_NEAR(join_gap(join_end(o.cv[1]), {-0.5, 3, 0}), 0.0, 1e-12);
                  }});
  // One pole and two knots: the counts agree with order 1, but there is no curve to extend.
  auto order1 = std::make_shared<Curve>(1, std::vector<double>{0, 1}, std::vector<double>{0, 0, 0});
  // Even a refused call must use up the pending cut: after_int goes in as 1 and is expected back
  // as 0, with no output and no entry.
  rows.push_back({"unusable first offset (order 1)", in1, in2, order1, off2, 0, 1.0, 1.0, 1,
                  {0, 0, 0}, BSINARG, 0, {}, true, nullptr});
  return rows;
}

// Return code, deferred-cut state, inputs and entries are checked for failing rows too; the
// geometry is measured only on success. A failed ASSERT leaves just this function, so the
// remaining rows still run.
void ext_expect_row(const ExtJoinRow &row) {
  SCOPED_TRACE(row.name);
  const auto r_in1 = join_record(row.in1->cv), r_in2 = join_record(row.in2->cv);
  const auto r_off1 = join_record(row.off1->cv), r_off2 = join_record(row.off2->cv);
  JoinCallOut o;
  TRVshort after_int = row.after_int;
  double ret_pt[3] = {row.ret_pt[0], row.ret_pt[1], row.ret_pt[2]};
  double nor[3] = {0, 0, 1};
  // A value no row expects, so a call that forgets to set rc is noticed.
  BSrc rc = 77;
  BScmpextoff(&row.in1->cv, &row.in2->cv, &row.off1->cv, &row.off2->cv, row.fillet, row.d1, row.d2,
              nor, 1, 5, &after_int, ret_pt, &o.tab_inx, o.table, o.dist, &o.cv[0], &o.cv[1],
              &o.cv[2], &rc);
  ASSERT_EQ(rc, row.rc);
  EXPECT_EQ(after_int, 0) << "cleared on every return";
  EXPECT_EQ(ret_pt[0], row.ret_pt[0]);
  EXPECT_EQ(ret_pt[1], row.ret_pt[1]);
  EXPECT_EQ(ret_pt[2], row.ret_pt[2]);
  EXPECT_EQ(join_record(row.in1->cv), r_in1);
  EXPECT_EQ(join_record(row.in2->cv), r_in2);
  EXPECT_EQ(join_record(row.off1->cv), r_off1) << "first offset unchanged";
  EXPECT_EQ(join_record(row.off2->cv), r_off2) << "second offset unchanged";
  ASSERT_EQ(o.count(), row.count);
  // The count alone would accept outputs in slots 0 and 2 with slot 1 empty.
  for (int i = 0; i < row.count; ++i) EXPECT_NE(o.cv[i], nullptr) << i;
  join_expect_entries(o, 1, row.entries);
  if (row.rc != 0) return;
  for (int i = 0; i + 1 < row.count; ++i) {
    const auto a = join_end(o.cv[i]), b = join_start(o.cv[i + 1]);
    // Measured in x and y, because offsets at different heights may join with a step in z.
    EXPECT_LT(std::hypot(a[0] - b[0], a[1] - b[1]), 1e-9) << "outputs " << i << " and " << i + 1;
    if (row.meet_3d) {
      EXPECT_LT(join_gap(a, b), 1e-9) << "outputs " << i << " and " << i + 1;
    }
  }
  // Calling an empty std::function would throw, so rows without a check are skipped.
  if (row.check) row.check(o);
}

TEST_F(CmpExtJoinTable, EveryCase) {
  for (const auto &row : ext_rows()) ext_expect_row(row);
}

TEST_F(CmpExtJoinTable, NullArgumentClearsPendingCut) {
  auto a = join_line(0, 0, 0, 2, 0, 0), b = join_line(2, 0, 0, 2, 2, 0);
  JoinCallOut o;
  TRVshort after_int = 1;
  double ret_pt[3] = {0.5, 0, 0}, nor[3] = {0, 0, 1};
  BSrc rc = 0;
  // The missing argument is the second output slot. The base curves stand in for the offsets, as
  // the geometry plays no part in this case.
  BScmpextoff(&a->cv, &b->cv, &a->cv, &b->cv, 0, 1.0, 1.0, nor, 1, 5, &after_int, ret_pt,
              &o.tab_inx, o.table, o.dist, &o.cv[0], nullptr, &o.cv[2], &rc);
  EXPECT_EQ(rc, BSNULL);
  EXPECT_EQ(after_int, 0);
  EXPECT_EQ(o.count(), 0);
  EXPECT_EQ(o.tab_inx, 1);
}

}  // namespace

namespace {

// Point curves, a zero-length first offset and non-finite distances: a clear
// code or a usable result, never a crash, the inputs unchanged.
TEST_F(CmpExtJoinTable, DegenerateAndHostileInputs) {
  auto in1 = join_line(0, 0, 0, 2, 0, 0), in2 = join_line(2, 0, 0, 2, 2, 0);
  auto off1 = join_line(0, -1, 0, 2, -1, 0), off2 = join_line(3, 0, 0, 3, 2, 0);
  // Both poles coincide, which gives a well-formed record of zero length and no direction.
  auto point = join_line(2, -1, 0, 2, -1, 0);
  const double nan = std::nan("");
  struct Case {
    Curve *a, *b;
    double d1, d2;
    TRVshort fillet;
  };
  // A zero-length curve comes first, second and on both sides, then a NaN, an infinite and a zero
  // distance on ordinary offsets.
  const Case cases[] = {
      {point.get(), off2.get(), 1, 1, 0},       {off1.get(), point.get(), 1, 1, 0},
      {point.get(), point.get(), 1, 1, 1},      {off1.get(), off2.get(), nan, 1, 1},
      {off1.get(), off2.get(), 1, HUGE_VAL, 1}, {off1.get(), off2.get(), 0, 0, 1}};
  for (const auto &c : cases) {
    const auto ra = join_record(c.a->cv), rb = join_record(c.b->cv);
    JoinCallOut o;
    TRVshort after_int = 0;
    double ret_pt[3] = {0, 0, 0}, nor[3] = {0, 0, 1};
    BSrc rc = 0;
    BScmpextoff(&in1->cv, &in2->cv, &c.a->cv, &c.b->cv, c.fillet, c.d1, c.d2, nor, 1, 5,
                &after_int, ret_pt, &o.tab_inx, o.table, o.dist, &o.cv[0], &o.cv[1], &o.cv[2],
                &rc);
    EXPECT_EQ(join_record(c.a->cv), ra);
    EXPECT_EQ(join_record(c.b->cv), rb);
    EXPECT_EQ(after_int, 0);
    // Either outcome is accepted, but a failure must leave no output and no entry behind.
    if (rc != 0) {
      EXPECT_EQ(o.count(), 0);
      EXPECT_EQ(o.tab_inx, 1);
    } else {
      EXPECT_GE(o.count(), 2);
      // tab_inx starts at 1 and n outputs add n - 1 entries, so two outputs give 2 and three give
      // 3.
      EXPECT_EQ(o.tab_inx, o.count());
      for (auto *cv : o.made()) {
        EXPECT_GT(cv->num_poles, 0);
        // join_record holds poles, knots and any weights, so a NaN distance that leaked into one
        // of them shows up here.
        for (double v : join_record(*cv)) EXPECT_TRUE(std::isfinite(v)) << "a finite result";
      }
    }
  }
}

}  // namespace
