// The closing joint of a closed chain's offset (between the end offset and
// the start offset): one table of cases, each checking the outputs, the
// table entry of a piece put between them, tab_inx, after_int and ret_pt
// after the call, and that the inputs are not changed.
#include <functional>
#include <optional>

#include "tests/splinekit/composite/join_fixture.h"

namespace {

class CmpCloseJoinTable : public EvalTest {};

struct CloseJoinRow {
  const char *name;
  std::shared_ptr<Curve> in_end, in_start, left, end, start, rt;
  double d_end, d_start;
  int num_valid;
  TRVshort fillet;
  int sign;
  BSrc rc;
  bool piece;  // a curve in outcv5
  std::vector<std::pair<int, double>> entries;
  int after_int;                  // expected after the call (entry value 0)
  std::optional<JoinPt> ret_out;  // expected ret_pt after the call
  std::function<void(JoinCallOut &)> check;
};

const double kCloseCrossX = -std::sqrt(4.0 - 1.9 * 1.9);

std::vector<CloseJoinRow> close_rows() {
  std::vector<CloseJoinRow> rows;
  // Smooth closing joints: a line along y = 0 ending at the origin, then a
  // line or an arc turning left about (0, 1); offsets on the right side.
  auto base_end = join_line(-2, 0, 0, 0, 0, 0), base_start = join_line(0, 0, 0, 2, 0, 0);
  auto base_arc = join_arc(0, 1, 0, 1, -M_PI / 2, 0);
  rows.push_back({"smooth joint whose offsets meet: nothing changes", base_end, base_start,
                  nullptr, join_line(-2, -1, 0, 0, -1, 0), join_line(0, -1, 0, 2, -1, 0), nullptr,
                  1.0, 1.0, 2, 0, 1, 0, false, {}, 0, JoinPt{7, 8, 9}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {-2, -1, 0, 0, -1, 0}, 0.0));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {0, -1, 0, 2, -1, 0}, 0.0));
                  }});
  // A height gap of 1e-4 is far above dist_tol, but its square is below it.
  rows.push_back({"smooth joint meeting in x and y, heights 1e-4 apart: closed", base_end,
                  base_start, nullptr, join_line(-2, -1, 0, 0, -1, 1e-4),
                  join_line(0, -1, 0, 2, -1, 0), nullptr, 1.0, 1.0, 2, 0, 1, 0, false, {}, 0,
                  JoinPt{7, 8, 9}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {-2, -1, 0, 0, -1, 0}, 0.0));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {0, -1, 0, 2, -1, 0}, 0.0));
                  }});
  rows.push_back({"smooth joint, heights apart by less than dist_tol: kept", base_end, base_start,
                  nullptr, join_line(-2, -1, 0, 0, -1, 4e-7), join_line(0, -1, 0, 2, -1, 0),
                  nullptr, 1.0, 1.0, 2, 0, 1, 0, false, {}, 0, JoinPt{7, 8, 9},
                  [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {-2, -1, 0, 0, -1, 4e-7}, 0.0));
                  }});
  // The end offset (y = -0.9) runs into the start offset (a circle of
  // radius 2 about (0, 1), at height 0.5): cut at (-sqrt(0.39), -0.9), the
  // start offset's first pole brought down to height 0.
  rows.push_back({"smooth joint whose offsets cross: both cut, heights joined", base_end,
                  base_arc, nullptr, join_line(-2, -0.9, 0, 0, -0.9, 0),
                  join_arc(0, 1, 0.5, 2, -M_PI / 2 - 0.5, 0), nullptr, 0.9, 2.0, 2, 0, 1, 0,
                  false, {}, 1, JoinPt{kCloseCrossX, -0.9, 0}, [](JoinCallOut &o) {
                    EXPECT_NEAR(join_gap(join_end(o.cv[1]), {kCloseCrossX, -0.9, 0}), 0.0, 1e-9);
                    EXPECT_NEAR(join_gap(join_start(o.cv[2]), {kCloseCrossX, -0.9, 0}), 0.0, 1e-9);
                    EXPECT_NEAR(join_gap(join_end(o.cv[2]), {2, 1, 0.5}), 0.0, 1e-12);
                    EXPECT_EQ(off_range_lo(*o.cv[1]), 0.0) << "ranges kept";
                    EXPECT_EQ(off_range_hi(*o.cv[1]), 1.0);
                    EXPECT_EQ(off_range_lo(*o.cv[2]), 0.0);
                    EXPECT_EQ(off_range_hi(*o.cv[2]), 1.0);
                  }});
  // Distances 1 and 0.5: the line y = -1 and the circle of radius 1.5 about
  // (0, 1) neither cross nor meet when extended; the offsets step from one
  // distance to the other by the connecting line, the corner piece (moving
  // the end offset's end onto the start's would tilt it to 0.75 of the base
  // line at x = -1, nearer than its distance), as at an inner joint.
  rows.push_back({"smooth joint with a step: the connecting line is the corner piece", base_end,
                  base_arc, nullptr, join_line(-2, -1, 0, 0, -1, 0),
                  join_arc(0, 1, 0, 1.5, -M_PI / 2, 0), nullptr, 1.0, 0.5, 2, 0, 1, 0, true,
                  {{-61, 1.0}}, 0, JoinPt{7, 8, 9}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {-2, -1, 0, 0, -1, 0}, 0.0));
                    EXPECT_LT(join_circle_error(o.cv[2], 0, 1, 1.5), 1e-12);
                    EXPECT_TRUE(join_close(join_poles(*o.cv[4]), {0, -1, 0, 0, -0.5, 0}));
                  }});

  // Corners: north along x = 0 to the origin, then east. Right-side offsets
  // overlap there (inner corner), left-side offsets leave a gap.
  auto north = join_line(0, -3, 0, 0, 0, 0), east = join_line(0, 0, 0, 2, 0, 0);
  rows.push_back({"overlapping corner: both offsets cut at their crossing", north, east, nullptr,
                  join_line(1, -3, 0, 1, 0, 0), join_line(0, -1, 0, 2, -1, 0), nullptr, 1.0, 1.0,
                  4, 0, 1, 0, false, {}, 1, JoinPt{1, -1, 0}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {1, -3, 0, 1, -1, 0}, 1e-9));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {1, -1, 0, 2, -1, 0}, 1e-9));
                  }});
  // The start offset (0..0.5 along y = -1) is too short to reach the end
  // offset x = 1; the offset after it runs from (0.5, -1) to (3, -3) and
  // crosses x = 1 at (1, -1.4).
  auto left = join_line(-2, -3, 0, 1, -3, 0), end_x1 = join_line(1, -3, 0, 1, 0, 0);
  auto short_start = join_line(0, -1, 0, 0.5, -1, 0), rt = join_line(0.5, -1, 0, 3, -3, 0);
  auto short_east = join_line(0, 0, 0, 0.5, 0, 0);
  rows.push_back({"overlapping corner, short start offset (five pieces): swallowed", north,
                  short_east, left, end_x1, short_start, rt, 1.0, 1.0, 5, 0, 1, 0, false, {}, 1,
                  JoinPt{1, -1.4, 0}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[0]), {-2, -3, 0, 1, -3, 0}, 0.0))
                        << "the offset before the end offset is not touched";
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {1, -3, 0, 1, -1.4, 0}, 1e-9));
                    const TRVbsp_curve *p = o.cv[2];
                    EXPECT_EQ(p->order, 2);
                    EXPECT_EQ(p->num_poles, 2);
                    EXPECT_FALSE(p->rational);
                    EXPECT_TRUE(join_close(join_poles(*p), {1, -1.4, 0, 1, -1.4, 0}, 1e-9))
                        << "a point curve at the crossing";
                    EXPECT_TRUE(join_close(join_poles(*o.cv[3]), {1, -1.4, 0, 3, -3, 0}, 1e-9));
                  }});
  rows.push_back({"overlapping corner, short start offset (three pieces): connecting line",
                  north, short_east, left, end_x1, short_start, rt, 1.0, 2.0, 3, 0, 1, 0, true,
                  {{-61, 2.0}}, 0, JoinPt{7, 8, 9}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {1, -3, 0, 1, 0, 0}, 0.0));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[4]), {1, 0, 0, 0, -1, 0}, 0.0));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[3]), {0.5, -1, 0, 3, -3, 0}, 0.0));
                  }});
  // The end offset (1, -0.5)..(1, 0) is too short to reach the start
  // offset y = -1, nor does it reach the offset after the start (x = 3); the
  // offset before it, (-1, -3)..(1, -0.5), crosses the start at (0.6, -1).
  auto left_x = join_line(-1, -3, 0, 1, -0.5, 0), short_end = join_line(1, -0.5, 0, 1, 0, 0);
  auto long_start = join_line(0, -1, 0, 3, -1, 0), rt_down = join_line(3, -1, 0, 3, -4, 0);
  rows.push_back({"overlapping corner, short end offset (five pieces): swallowed", north, east,
                  left_x, short_end, long_start, rt_down, 1.0, 1.0, 5, 0, 1, 0, false, {}, 1,
                  JoinPt{0.6, -1, 0}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[0]), {-1, -3, 0, 0.6, -1, 0}, 1e-9));
                    const TRVbsp_curve *p = o.cv[1];
                    EXPECT_EQ(p->order, 2);
                    EXPECT_EQ(p->num_poles, 2);
                    EXPECT_FALSE(p->rational);
                    EXPECT_TRUE(join_close(join_poles(*p), {0.6, -1, 0, 0.6, -1, 0}, 1e-9));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {0.6, -1, 0, 3, -1, 0}, 1e-9));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[3]), {3, -1, 0, 3, -4, 0}, 0.0));
                  }});
  // A rational end offset whose end lies 1e-4 above the start offset's
  // start: the moved pole keeps its weight.
  rows.push_back({"smooth joint, rational end offset moved in height keeps its weight",
                  base_end, base_start, nullptr,
                  std::make_shared<Curve>(2, std::vector<double>{0, 0, 1, 1},
                                          std::vector<double>{-2, -1, 0, 0, -1, 1e-4},
                                          std::vector<double>{1.0, 2.0}),
                  join_line(0, -1, 0, 2, -1, 0), nullptr, 1.0, 1.0, 2, 0, 1, 0, false, {}, 0,
                  JoinPt{7, 8, 9}, [](JoinCallOut &o) {
                    ASSERT_TRUE(o.cv[1]->rational);
                    EXPECT_EQ(o.cv[1]->weights[1], 2.0);
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {-2, -1, 0, 0, -2, 0}, 0.0));
                  }});
  rows.push_back({"gap at the corner: both offsets lengthened to their meeting point", north,
                  east, nullptr, join_line(-1, -3, 0, -1, 0, 0), join_line(0, 1, 0, 2, 1, 0),
                  nullptr, 1.0, 1.0, 4, 0, -1, 0, false, {}, 0, JoinPt{7, 8, 9},
                  [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {-1, -3, 0, -1, 1, 0}));
                    EXPECT_TRUE(join_close(join_knots(*o.cv[1]), {0, 0, 1, 1}));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {-1, 1, 0, 2, 1, 0}));
                    EXPECT_TRUE(join_close(join_knots(*o.cv[2]), {0, 0, 1, 1}));
                  }});
  rows.push_back({"gap at the corner, rounded: a quarter arc carrying the larger distance",
                  north, east, nullptr, join_line(-1, -3, 0, -1, 0, 0),
                  join_line(0, 1, 0, 2, 1, 0), nullptr, 1.0, 1.0, 4, 1, -1, 0, true,
                  {{-63, 1.0}}, 0, JoinPt{7, 8, 9}, [](JoinCallOut &o) {
                    EXPECT_TRUE(join_close(join_poles(*o.cv[1]), {-1, -3, 0, -1, 0, 0}, 0.0));
                    EXPECT_TRUE(join_close(join_poles(*o.cv[2]), {0, 1, 0, 2, 1, 0}, 0.0));
                    EXPECT_LT(join_circle_error(o.cv[4], 0, 0, 1), 1e-12);
                  }});
  rows.push_back({"base end tangent degenerate: refused", join_line(0, 0, 0, 0, 0, 0), east,
                  nullptr, join_line(-1, -3, 0, -1, 0, 0), join_line(0, 1, 0, 2, 1, 0), nullptr,
                  1.0, 1.0, 4, 0, -1, BSDEGENERATE, false, {}, 0, JoinPt{7, 8, 9}, nullptr});
  return rows;
}

void close_expect_row(const CloseJoinRow &row) {
  SCOPED_TRACE(row.name);
  std::vector<std::shared_ptr<Curve>> inputs = {row.in_end, row.in_start, row.left,
                                                row.end,    row.start,    row.rt};
  std::vector<std::vector<double>> before;
  for (auto &c : inputs) before.push_back(c ? join_record(c->cv) : std::vector<double>{});
  auto rec = [](const std::shared_ptr<Curve> &c) { return c ? &c->cv : nullptr; };
  JoinCallOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {7, 8, 9};
  double nor[3] = {0, 0, 1};
  BSrc rc = 77;
  BScmpoffcls(rec(row.in_end), rec(row.in_start), rec(row.left), rec(row.end), rec(row.start),
              rec(row.rt), 1.0, row.d_end, row.d_start, 1.0, row.num_valid, row.fillet, nor,
              row.sign, &o.tab_inx, o.table, o.dist, &after_int, ret_pt, &o.cv[0], &o.cv[1],
              &o.cv[2], &o.cv[3], &o.cv[4], &rc);
  ASSERT_EQ(rc, row.rc);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!inputs[i]) continue;
    EXPECT_EQ(join_record(inputs[i]->cv), before[i]) << "input " << i << " changed";
  }
  join_expect_entries(o, 1, row.entries);
  if (row.rc != 0) {
    EXPECT_EQ(o.count(), 0);
    return;
  }
  EXPECT_EQ(o.cv[0] != nullptr, row.left != nullptr);
  ASSERT_NE(o.cv[1], nullptr);
  ASSERT_NE(o.cv[2], nullptr);
  EXPECT_EQ(o.cv[3] != nullptr, row.rt != nullptr);
  ASSERT_EQ(o.cv[4] != nullptr, row.piece);
  EXPECT_EQ(after_int, row.after_int);
  if (row.ret_out) {
    EXPECT_NEAR((*row.ret_out)[0], ret_pt[0], 1e-9);
    EXPECT_NEAR((*row.ret_out)[1], ret_pt[1], 1e-9);
    EXPECT_NEAR((*row.ret_out)[2], ret_pt[2], 1e-9);
  }
  // The closing joint is closed: end offset, piece, start offset (and the
  // offset after the start) meet within dist_tol, heights included.
  std::vector<TRVbsp_curve *> chain = {o.cv[1]};
  if (o.cv[4]) chain.push_back(o.cv[4]);
  chain.push_back(o.cv[2]);
  if (o.cv[3] && row.num_valid > 3) chain.push_back(o.cv[3]);
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    EXPECT_LE(join_gap(join_end(chain[i]), join_start(chain[i + 1])), BSparameters[BSTOLDIST])
        << "joint " << i;
  if (row.check) row.check(o);
}

TEST_F(CmpCloseJoinTable, EveryCase) {
  for (const auto &row : close_rows()) close_expect_row(row);
}

TEST_F(CmpCloseJoinTable, NullArgument) {
  auto a = join_line(0, 0, 0, 2, 0, 0), b = join_line(2, 0, 0, 2, 2, 0);
  JoinCallOut o;
  TRVshort after_int = 0;
  double ret_pt[3] = {0, 0, 0}, nor[3] = {0, 0, 1};
  BSrc rc = 0;
  BScmpoffcls(&a->cv, &b->cv, nullptr, &a->cv, &b->cv, nullptr, 1, 1, 1, 1, 2, 0, nor, 1,
              &o.tab_inx, o.table, o.dist, &after_int, ret_pt, &o.cv[0], &o.cv[1], &o.cv[2],
              &o.cv[3], nullptr, &rc);
  EXPECT_EQ(rc, BSNULL);
  EXPECT_EQ(o.count(), 0);
  EXPECT_EQ(o.tab_inx, 1);
}

}  // namespace

namespace {

// Point-curve offsets, absent neighbours where the chain is long and
// non-finite distances: a clear code or a usable result, never a crash.
TEST_F(CmpCloseJoinTable, DegenerateAndHostileInputs) {
  auto north = join_line(0, -3, 0, 0, 0, 0), east = join_line(0, 0, 0, 2, 0, 0);
  auto end_x1 = join_line(1, -3, 0, 1, 0, 0), start = join_line(0, -1, 0, 0.5, -1, 0);
  auto point = join_line(1, -1, 0, 1, -1, 0);
  auto gap_end = join_line(-1, -3, 0, -1, 0, 0), gap_start = join_line(0, 1, 0, 2, 1, 0);
  const double nan = std::nan("");
  struct Case {
    Curve *e, *s;
    double d;
    int num_valid, sign;
    TRVshort fillet;
  };
  const Case cases[] = {
      {point.get(), start.get(), 1, 7, 1, 0},          {end_x1.get(), point.get(), 1, 7, 1, 0},
      {point.get(), point.get(), 1, 7, -1, 1},         {end_x1.get(), start.get(), nan, 9, 1, 0},
      {gap_end.get(), gap_start.get(), nan, 4, -1, 1}, {gap_end.get(), point.get(), 1, 4, -1, 0}};
  for (const auto &c : cases) {
    const auto re = join_record(c.e->cv), rs = join_record(c.s->cv);
    JoinCallOut o;
    TRVshort after_int = 0;
    double ret_pt[3] = {0, 0, 0}, nor[3] = {0, 0, 1};
    BSrc rc = 0;
    BScmpoffcls(&north->cv, &east->cv, nullptr, &c.e->cv, &c.s->cv, nullptr, c.d, c.d, c.d, c.d,
                c.num_valid, c.fillet, nor, c.sign, &o.tab_inx, o.table, o.dist, &after_int,
                ret_pt, &o.cv[0], &o.cv[1], &o.cv[2], &o.cv[3], &o.cv[4], &rc);
    EXPECT_EQ(join_record(c.e->cv), re);
    EXPECT_EQ(join_record(c.s->cv), rs);
    EXPECT_EQ(o.cv[0], nullptr);
    EXPECT_EQ(o.cv[3], nullptr);
    if (rc != 0) {
      EXPECT_EQ(o.count(), 0);
      EXPECT_EQ(o.tab_inx, 1);
    } else {
      EXPECT_EQ(o.tab_inx, 1 + (o.cv[4] != nullptr));
      for (auto *cv : o.made()) {
        EXPECT_GT(cv->num_poles, 0);
        for (double v : join_record(*cv)) EXPECT_TRUE(std::isfinite(v)) << "a finite result";
      }
    }
  }
}

}  // namespace
