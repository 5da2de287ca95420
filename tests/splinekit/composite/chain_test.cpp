// The offset of a whole chain of curves: closed forms (rectangles offset
// outward and inward, sharp and rounded; corner arcs moved or rebuilt;
// blended distances; zero distances), loops, the start of closed chains, the
// edge cases of the chain offset and of one chain as tables.
#include "tests/splinekit/offset/offset_fixture.h"

#include "bs_offset.h"

namespace {

class CmpChainTest : public EvalTest {};

// Owned input curves of a chain.
struct ChnInput {
  std::vector<std::unique_ptr<Curve>> own;
  std::vector<TRVbsp_curve *> cvs;
  void add(Curve *c) {
    own.emplace_back(c);
    cvs.push_back(&own.back()->cv);
  }
  int n() const { return static_cast<int>(cvs.size()); }
};

Curve *chn_line(double x0, double y0, double x1, double y1, double z0 = 0, double z1 = 0) {
  return new Curve(2, {0, 0, 1, 1}, {x0, y0, z0, x1, y1, z1});
}

// Circular arc about (cx, cy) of radius r from angle a0 to a1 (radians,
// |a1 - a0| at most pi/2): one rational quadratic span.
Curve *chn_arc(double cx, double cy, double r, double a0, double a1, double z = 0) {
  const double h = 0.5 * (a1 - a0), w = std::cos(h);
  const double am = 0.5 * (a0 + a1), rm = r / w;
  return new Curve(3, {0, 0, 0, 1, 1, 1},
                   {cx + r * std::cos(a0), cy + r * std::sin(a0), z, cx + rm * std::cos(am),
                    cy + rm * std::sin(am), z, cx + r * std::cos(a1), cy + r * std::sin(a1), z},
                   {1, w, 1});
}

// The outputs of one call, freed at the end.
struct ChnOut {
  int cap;
  std::vector<TRVbsp_curve *> cv, loops;
  std::vector<int> table, loop_table, numcvs_lp;
  int num = -1, num_loops = -1;
  BSrc rc = 99;
  // Four guard entries past the 2 x num_cvs + 1 the routine may use.
  explicit ChnOut(int num_cvs)
      : cap(2 * num_cvs + 1), cv(cap + 4, reinterpret_cast<TRVbsp_curve *>(1)),
        loops(cap + 4, nullptr), table(cap + 4, 999), loop_table(cap + 4, 999),
        numcvs_lp(cap + 4, 0) {}
  ChnOut(const ChnOut &) = delete;
  ~ChnOut() {
    for (int i = cap; i < cap + 4; ++i) {
      EXPECT_EQ(cv[i], reinterpret_cast<TRVbsp_curve *>(1)) << "written past the curves";
      EXPECT_EQ(loops[i], nullptr) << "written past the loops";
      EXPECT_EQ(table[i], 999) << "written past the table";
      EXPECT_EQ(loop_table[i], 999) << "written past the loop table";
      EXPECT_EQ(numcvs_lp[i], 0) << "written past the loop counts";
      cv[i] = nullptr;
    }
    release();
  }
  void release() {
    BSrc f = 0;
    for (auto *&c : cv) {
      if (c && c != reinterpret_cast<TRVbsp_curve *>(1)) BSfreecv(&f, c);
      c = nullptr;
    }
    for (auto *&c : loops) {
      if (c) BSfreecv(&f, c);
      c = nullptr;
    }
  }
};

struct ChnArgs {
  TRVshort right = 1;
  double nor[3] = {0, 0, 1};
  std::vector<double> dist{1.0};
  TRVshort uniform = 1;
  std::vector<int> codes{51};
  TRVshort fillet = 0, rm_loop = 0, closed = 1;
};

void chn_run(ChnInput &in, const ChnArgs &a, ChnOut &o) {
  std::vector<double> d(a.dist);
  std::vector<int> c(a.codes);
  double nor[3] = {a.nor[0], a.nor[1], a.nor[2]};
  BScmpcvoffl(in.n(), in.cvs.data(), a.right, nor, d.data(), a.uniform, c.data(), a.fillet,
              a.rm_loop, a.closed, &o.num, o.cv.data(), o.table.data(), &o.num_loops,
              o.numcvs_lp.data(), o.loops.data(), o.loop_table.data(), &o.rc);
}

std::array<double, 3> chn_start(const TRVbsp_curve *cv) {
  return off_point(*cv, off_range_lo(*cv));
}
std::array<double, 3> chn_end(const TRVbsp_curve *cv) { return off_point(*cv, off_range_hi(*cv)); }
double chn_dist(const std::array<double, 3> &a, const std::array<double, 3> &b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Consecutive pieces meet (and the last meets the first when closed).
void chn_expect_connected(const ChnOut &o, bool closed, double tol = 1e-6) {
  for (int i = 0; i + 1 < o.num; ++i)
    EXPECT_LT(chn_dist(chn_end(o.cv[i]), chn_start(o.cv[i + 1])), tol) << "joint " << i;
  if (closed && o.num > 0)
    EXPECT_LT(chn_dist(chn_end(o.cv[o.num - 1]), chn_start(o.cv[0])), tol) << "closing joint";
}

void chn_expect_point(const std::array<double, 3> &p, double x, double y, double z = 0,
                      double tol = 1e-6) {
  EXPECT_NEAR(p[0], x, tol);
  EXPECT_NEAR(p[1], y, tol);
  EXPECT_NEAR(p[2], z, tol);
}

// Counter-clockwise rectangle [0, w] x [0, h] seen from +z, starting at the
// origin.
void chn_rectangle(ChnInput &in, double w, double h) {
  in.add(chn_line(0, 0, w, 0));
  in.add(chn_line(w, 0, w, h));
  in.add(chn_line(w, h, 0, h));
  in.add(chn_line(0, h, 0, 0));
}

// ---- rectangles ----------------------------------------------------------------------------------

TEST_F(CmpChainTest, RectangleOutwardSharpIsTheLargerRectangle) {
  ChnInput in;
  chn_rectangle(in, 4, 2);
  ChnArgs a;  // right of a counter-clockwise walk: outward
  ChnOut o(in.n());
  chn_run(in, a, o);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.num, 4);
  const double corners[5][2] = {{-1, -1}, {5, -1}, {5, 3}, {-1, 3}, {-1, -1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(o.table[i], i);
    EXPECT_EQ(o.cv[i]->order, 2) << i;
    EXPECT_EQ(o.cv[i]->num_poles, 2) << i;
    chn_expect_point(chn_start(o.cv[i]), corners[i][0], corners[i][1]);
    chn_expect_point(chn_end(o.cv[i]), corners[i + 1][0], corners[i + 1][1]);
  }
  for (int i = 4; i < o.cap; ++i) EXPECT_EQ(o.cv[i], nullptr);
  EXPECT_EQ(o.num_loops, 0);
}

TEST_F(CmpChainTest, RectangleInwardIsTheSmallerRectangle) {
  ChnInput in;
  chn_rectangle(in, 4, 3);
  for (TRVshort rm : {0, 2}) {
    ChnArgs a;
    a.right = 0;
    a.rm_loop = rm;
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << rm;
    ASSERT_EQ(o.num, 4) << rm;
    const double corners[5][2] = {{1, 1}, {3, 1}, {3, 2}, {1, 2}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(o.table[i], i);
      chn_expect_point(chn_start(o.cv[i]), corners[i][0], corners[i][1]);
      chn_expect_point(chn_end(o.cv[i]), corners[i + 1][0], corners[i + 1][1]);
    }
  }
}

TEST_F(CmpChainTest, RectangleOutwardRoundedHasQuarterArcsAboutTheCorners) {
  ChnInput in;
  chn_rectangle(in, 4, 2);
  ChnArgs a;
  a.fillet = 1;
  a.dist = {0.5};
  ChnOut o(in.n());
  chn_run(in, a, o);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.num, 8);
  const double corner[4][2] = {{4, 0}, {4, 2}, {0, 2}, {0, 0}};
  int arcs = 0;
  for (int i = 0; i < o.num; ++i) {
    if (o.table[i] >= 0) continue;
    ++arcs;
    // The corner piece after the offset of line j turns about line j's end.
    const int j = o.table[i - 1];
    ASSERT_GE(j, 0);
    const double cx = corner[j][0], cy = corner[j][1];
    for (int s = 0; s <= 20; ++s) {
      const double u = off_range_lo(*o.cv[i]) +
                       (off_range_hi(*o.cv[i]) - off_range_lo(*o.cv[i])) * s / 20.0;
      const auto p = off_point(*o.cv[i], u);
      EXPECT_NEAR(std::hypot(p[0] - cx, p[1] - cy), 0.5, 1e-6) << "arc " << i << " at " << s;
    }
  }
  EXPECT_EQ(arcs, 4);
  chn_expect_connected(o, true);
}

}  // namespace

namespace {

TEST_F(CmpChainTest, OpenThreeLinesOutwardAndInward) {
  ChnInput in;
  in.add(chn_line(0, 0, 4, 0));
  in.add(chn_line(4, 0, 4, 3));
  in.add(chn_line(4, 3, 0, 3));
  for (TRVshort right : {1, 0}) {
    ChnArgs a;
    a.right = right;
    a.closed = 0;
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << right;
    ASSERT_EQ(o.num, 3) << right;
    const double out[4][2] = {{0, -1}, {5, -1}, {5, 4}, {0, 4}};
    const double inw[4][2] = {{0, 1}, {3, 1}, {3, 2}, {0, 2}};
    const auto &c = right ? out : inw;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(o.table[i], i);
      chn_expect_point(chn_start(o.cv[i]), c[i][0], c[i][1]);
      chn_expect_point(chn_end(o.cv[i]), c[i + 1][0], c[i + 1][1]);
    }
  }
}


// A negative distance offsets to the other side, as the single-curve offset
// does: the open three lines by -1 to the right are the lines by 1 to the
// left, uniform or per curve (a curve of distance 0 among them included),
// with the loops kept or cut. Distances to both sides in one chain are
// refused. Two segments by -0.1 with a fillet are the segments by 0.1 to the
// other side, not the segments themselves.
TEST_F(CmpChainTest, NegativeDistanceOffsetsToTheOtherSide) {
  ChnInput in;
  in.add(chn_line(0, 0, 4, 0));
  in.add(chn_line(4, 0, 4, 3));
  in.add(chn_line(4, 3, 0, 3));
  const double inw[4][2] = {{0, 1}, {3, 1}, {3, 2}, {0, 2}};
  struct Row {
    const char *what;
    std::vector<double> dist;
    TRVshort uniform, rm_loop;
  } rows[] = {
      {"uniform", {-1.0}, 1, 0},
      {"uniform, loops cut", {-1.0}, 1, 2},
      {"per curve", {-1.0, -1.0, -1.0}, 0, 0},
  };
  for (const Row &row : rows) {
    ChnArgs a;
    a.right = 1;
    a.closed = 0;
    a.dist = row.dist;
    a.uniform = row.uniform;
    a.codes = {51, 51, 51};
    a.rm_loop = row.rm_loop;
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << row.what;
    ASSERT_EQ(o.num, 3) << row.what;
    for (int i = 0; i < 3; ++i) {
      chn_expect_point(chn_start(o.cv[i]), inw[i][0], inw[i][1]);
      chn_expect_point(chn_end(o.cv[i]), inw[i + 1][0], inw[i + 1][1]);
    }
  }
  {
    // A curve of distance 0 keeps its place among negative ones.
    ChnArgs a;
    a.right = 1;
    a.closed = 0;
    a.dist = {-1.0, 0.0, -1.0};
    a.uniform = 0;
    a.codes = {51, 51, 51};
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0);
    ASSERT_GE(o.num, 3);
    chn_expect_point(chn_start(o.cv[0]), 0, 1);
    chn_expect_point(chn_end(o.cv[o.num - 1]), 0, 2);
  }
  {
    ChnArgs a;
    a.right = 1;
    a.closed = 0;
    a.dist = {-1.0, 1.0, -1.0};
    a.uniform = 0;
    a.codes = {51, 51, 51};
    ChnOut o(in.n());
    chn_run(in, a, o);
    EXPECT_EQ(o.rc, BSINARG);
    EXPECT_EQ(o.num, 0);
  }
  ChnInput two;
  two.add(chn_line(0, 0, 1, 0));
  two.add(chn_line(1, 0, 1, 1));
  ChnArgs neg, pos;
  neg.closed = pos.closed = 0;
  neg.fillet = pos.fillet = 1;
  neg.rm_loop = pos.rm_loop = 2;
  neg.dist = {-0.1};
  pos.dist = {0.1};
  pos.right = 0;
  ChnOut on(two.n()), op(two.n());
  chn_run(two, neg, on);
  chn_run(two, pos, op);
  ASSERT_EQ(on.rc, 0);
  ASSERT_EQ(op.rc, 0);
  ASSERT_EQ(on.num, op.num);
  for (int i = 0; i < on.num; ++i) {
    EXPECT_LT(chn_dist(chn_start(on.cv[i]), chn_start(op.cv[i])), 1e-12) << i;
    EXPECT_LT(chn_dist(chn_end(on.cv[i]), chn_end(op.cv[i])), 1e-12) << i;
  }
  chn_expect_point(chn_start(on.cv[0]), 0, 0.1);
}
}  // namespace

namespace {

// ---- corner curves -------------------------------------------------------------------------------

// Line, quarter fillet arc of radius 1 about (3, 1), line: the corner of the
// two lines is (4, 0).
void chn_filleted_corner(ChnInput &in) {
  in.add(chn_line(0, 0, 3, 0));
  in.add(chn_arc(3, 1, 1, -M_PI / 2, 0));
  in.add(chn_line(4, 1, 4, 4));
}

TEST_F(CmpChainTest, FilletArcBetweenLinesMovesWithTheCorner) {
  ChnInput in;
  chn_filleted_corner(in);
  struct Case {
    TRVshort right;
    double cx, cy;              // moved arc centre (radius 1)
    double a0[2], a1[2];        // moved arc ends
    double l0[2], l2[2];        // start of the first, end of the last piece
  } cases[] = {
      {1, 4, 0, {4, -1}, {5, 0}, {0, -1}, {5, 4}},  // outward: corner moved by (1, -1)
      {0, 2, 2, {2, 1}, {3, 2}, {0, 1}, {3, 4}},    // inward: corner moved by (-1, 1)
  };
  for (const Case &c : cases) {
    ChnArgs a;
    a.right = c.right;
    a.closed = 0;
    a.uniform = 0;
    a.dist = {1, 1, 1};
    a.codes = {51, 52, 51};
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << c.right;
    ASSERT_EQ(o.num, 3) << c.right;
    EXPECT_EQ(o.table[0], 0);
    EXPECT_EQ(o.table[1], 1);
    EXPECT_EQ(o.table[2], 2);
    const TRVbsp_curve *arc = o.cv[1];
    for (int s = 0; s <= 20; ++s) {
      const auto p =
          off_point(*arc, off_range_lo(*arc) + (off_range_hi(*arc) - off_range_lo(*arc)) * s / 20);
      EXPECT_NEAR(std::hypot(p[0] - c.cx, p[1] - c.cy), 1.0, 1e-9) << c.right << " at " << s;
    }
    chn_expect_point(chn_start(arc), c.a0[0], c.a0[1]);
    chn_expect_point(chn_end(arc), c.a1[0], c.a1[1]);
    chn_expect_point(chn_start(o.cv[0]), c.l0[0], c.l0[1]);
    chn_expect_point(chn_end(o.cv[2]), c.l2[0], c.l2[1]);
    chn_expect_connected(o, false);
  }
}

// Two circles of radius 10 about (0, 0) and (20, 0) touching at (10, 0),
// with a fillet of radius 2 in the valley above the touching point: the
// fillet's centre is at distance 12 from both centres.
void chn_filleted_valley(ChnInput &in, double R = 10, double r = 2) {
  const double yc = std::sqrt((R + r) * (R + r) - R * R);
  const double ta = std::atan2(yc, R);  // direction of a tangent point from (0, 0)
  const double fa = std::atan2(-yc, -R) + 2 * M_PI, fb = std::atan2(-yc, R) + 2 * M_PI;
  in.add(chn_arc(0, 0, R, M_PI / 2, ta));
  in.add(chn_arc(R, yc, r, fa, fb));
  in.add(chn_arc(2 * R, 0, R, M_PI - ta, M_PI / 2));
}

TEST_F(CmpChainTest, FilletArcBetweenCurvesIsRebuiltWithItsRadius) {
  ChnInput in;
  chn_filleted_valley(in);
  ChnArgs a;
  a.right = 0;  // left of the walk: away from the circles' centres
  a.closed = 0;
  a.uniform = 0;
  a.dist = {0.5, 0.5, 0.5};
  a.codes = {51, 52, 51};
  ChnOut o(in.n());
  chn_run(in, a, o);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.num, 3);
  EXPECT_EQ(o.table[1], 1);
  // The new fillet: radius 2, tangent to both offsets (radius 10.5), so its
  // centre lies 12.5 from both circle centres.
  const double yc = std::sqrt(12.5 * 12.5 - 100.0);
  const TRVbsp_curve *f = o.cv[1];
  for (int s = 0; s <= 20; ++s) {
    const auto p = off_point(*f, off_range_lo(*f) + (off_range_hi(*f) - off_range_lo(*f)) * s / 20);
    EXPECT_NEAR(std::hypot(p[0] - 10, p[1] - yc), 2.0, 1e-4) << s;
  }
  const auto s0 = chn_start(f), s1 = chn_end(f);
  EXPECT_NEAR(std::hypot(s0[0], s0[1]), 10.5, 1e-4);
  EXPECT_NEAR(std::hypot(s1[0] - 20, s1[1]), 10.5, 1e-4);
  for (int i : {0, 2}) {
    const double cx = i == 0 ? 0 : 20;
    for (int s = 0; s <= 10; ++s) {
      const TRVbsp_curve *c = o.cv[i];
      const auto p = off_point(*c, off_range_lo(*c) + (off_range_hi(*c) - off_range_lo(*c)) * s / 10);
      EXPECT_NEAR(std::hypot(p[0] - cx, p[1]), 10.5, 2e-3) << i << " at " << s;
    }
  }
  chn_expect_connected(o, false, 1e-5);
}

TEST_F(CmpChainTest, FilletArcWithZeroNeighbourDistancesIsCopied) {
  ChnInput in;
  chn_filleted_valley(in);
  ChnArgs a;
  a.right = 0;
  a.closed = 0;
  a.uniform = 0;
  a.dist = {0.0, 0.7, 0.0};
  a.codes = {51, 52, 51};
  ChnOut o(in.n());
  chn_run(in, a, o);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.num, 3);
  const auto s0 = chn_start(o.cv[1]);
  const auto e0 = chn_start(in.cvs[1]);
  EXPECT_LT(chn_dist(s0, e0), 1e-6);
}

// ---- distances -------------------------------------------------------------------------------------

TEST_F(CmpChainTest, BlendedDistanceRunsFromOneNeighbourToTheOther) {
  ChnInput in;
  in.add(chn_line(0, 0, 4, 0));
  in.add(chn_line(4, 0, 8, 0));
  in.add(chn_line(8, 0, 12, 0));
  ChnArgs a;
  a.closed = 0;
  a.uniform = 0;
  a.dist = {1, 2, 3};
  a.codes = {51, 53, 51};
  ChnOut o(in.n());
  chn_run(in, a, o);
  ASSERT_EQ(o.rc, 0);
  int k = -1;
  for (int i = 0; i < o.num; ++i)
    if (o.table[i] == 1) k = i;
  ASSERT_GE(k, 0);
  const TRVbsp_curve *b = o.cv[k];
  chn_expect_point(chn_start(b), 4, -1, 0, 1e-3);
  chn_expect_point(chn_end(b), 8, -3, 0, 1e-3);
  chn_expect_connected(o, false, 1e-5);
}

TEST_F(CmpChainTest, ZeroDistancesKeepTheirCurvesPlace) {
  ChnInput in;
  in.add(chn_line(0, 0, 4, 0));
  in.add(chn_line(4, 0, 4, 3));
  in.add(chn_line(4, 3, 0, 3));
  ChnArgs a;
  a.closed = 0;
  a.uniform = 0;
  a.dist = {0, 1, 0};
  a.codes = {51, 51, 51};
  ChnOut o(in.n());
  chn_run(in, a, o);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.num, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(o.table[i], i);
  // Each zero-distance piece lies on its own line, the other on x = 5.
  for (int s = 0; s <= 4; ++s) {
    auto at = [&](int i) {
      const TRVbsp_curve *c = o.cv[i];
      return off_point(*c, off_range_lo(*c) + (off_range_hi(*c) - off_range_lo(*c)) * s / 4);
    };
    EXPECT_NEAR(at(0)[1], 0.0, 1e-9);
    EXPECT_NEAR(at(1)[0], 5.0, 1e-9);
    EXPECT_NEAR(at(2)[1], 3.0, 1e-9);
  }
  chn_expect_point(chn_start(o.cv[0]), 0, 0);
  chn_expect_point(chn_end(o.cv[2]), 0, 3);
  chn_expect_connected(o, false);
}

}  // namespace

namespace {

// ---- loops -----------------------------------------------------------------------------------------

// Distance seen along z from p to the nearest curve of the chain.
double chn_chain_dist(ChnInput &in, const std::array<double, 3> &p) {
  double best = 1e300;
  for (auto *c : in.cvs) best = std::min(best, off_xy_dist(*c, p, 400));
  return best;
}

// An edge with a notch narrower than twice the distance: offset to the side
// away from the notch, the notch's offsets form a loop that is cut out.
// knot_scale stretches the knot ranges of the curves unevenly.
void chn_notched_edge(ChnInput &in, bool uneven) {
  in.add(chn_line(0, 0, 4, 0));
  in.add(chn_line(4, 0, 4, -2));
  in.add(chn_line(4, -2, 4.4, -2));
  in.add(chn_line(4.4, -2, 4.4, 0));
  in.add(chn_line(4.4, 0, 8, 0.5));
  if (uneven) {
    const double scale[5] = {100.0, 0.01, 3.0, 1.0, 0.25};
    for (int i = 0; i < 5; ++i)
      for (double &k : in.own[i]->knots) k *= scale[i];
  }
}

void chn_expect_no_closer(ChnInput &in, const ChnOut &o, double d) {
  for (int i = 0; i < o.num; ++i) {
    const TRVbsp_curve *c = o.cv[i];
    for (int s = 0; s <= 16; ++s) {
      const auto p = off_point(*c, off_range_lo(*c) + (off_range_hi(*c) - off_range_lo(*c)) * s / 16);
      EXPECT_GT(chn_chain_dist(in, p), d - 1e-3) << "piece " << i << " at " << s;
    }
  }
}

TEST_F(CmpChainTest, NarrowNotchLoopIsCutOut) {
  ChnInput in;
  chn_notched_edge(in, false);
  ChnArgs a;
  a.right = 0;  // left of the walk: away from the notch
  a.closed = 0;
  ChnOut raw(in.n());
  chn_run(in, a, raw);
  ASSERT_EQ(raw.rc, 0);
  EXPECT_EQ(raw.num_loops, 0);
  ASSERT_GT(raw.num, 2);
  for (TRVshort rm : {1, 2}) {
    a.rm_loop = rm;
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << rm;
    ASSERT_GE(o.num, 2) << rm;
    EXPECT_LT(o.num, raw.num) << rm;
    EXPECT_EQ(o.table[0], 0);
    EXPECT_EQ(o.table[o.num - 1], 4);
    chn_expect_connected(o, false);
    chn_expect_no_closer(in, o, 1.0);
    chn_expect_point(chn_start(o.cv[0]), 0, 1);
    // The two long edges' offsets cross over the notch: kept up to and from
    // their crossing.
    EXPECT_EQ(o.num, 2);
    EXPECT_NEAR(chn_end(o.cv[0])[1], 1.0, 1e-6);
    // The crossings nested inside the cut-out range make a returned loop.
    EXPECT_EQ(o.num_loops, 1) << rm;
    if (rm == 2) {
      for (auto *l : o.loops) EXPECT_EQ(l, nullptr);
      continue;
    }
    int total = 0;
    for (int i = 0; i < o.num_loops; ++i) total += o.numcvs_lp[i];
    ASSERT_GT(total, 0);
    for (int i = 0; i < total; ++i) {
      ASSERT_NE(o.loops[i], nullptr);
      // A notch piece, or a piece put between two of them.
      EXPECT_TRUE((o.loop_table[i] >= 1 && o.loop_table[i] <= 3) || o.loop_table[i] < 0)
          << o.loop_table[i];
    }
    EXPECT_EQ(o.loops[total], nullptr);
  }
}

// Pieces of unequal knot ranges: the loop is cut from the same places as
// with equal ranges (a chain parameter is read through the pieces' own
// ranges).
TEST_F(CmpChainTest, LoopCutDoesNotDependOnThePiecesKnotRanges) {
  ChnInput even, uneven;
  chn_notched_edge(even, false);
  chn_notched_edge(uneven, true);
  ChnArgs a;
  a.right = 0;
  a.closed = 0;
  a.rm_loop = 2;
  ChnOut oe(even.n()), ou(uneven.n());
  chn_run(even, a, oe);
  chn_run(uneven, a, ou);
  ASSERT_EQ(oe.rc, 0);
  ASSERT_EQ(ou.rc, 0);
  ASSERT_EQ(oe.num, ou.num);
  for (int i = 0; i < oe.num; ++i) {
    EXPECT_EQ(oe.table[i], ou.table[i]);
    EXPECT_LT(chn_dist(chn_start(oe.cv[i]), chn_start(ou.cv[i])), 1e-6) << i;
    EXPECT_LT(chn_dist(chn_end(oe.cv[i]), chn_end(ou.cv[i])), 1e-6) << i;
  }
  chn_expect_no_closer(uneven, ou, 1.0);
}

}  // namespace

namespace {

// ---- edge cases --------------------------------------------------------------------------------------

TEST_F(CmpChainTest, ChainEdgeCases) {
  struct Case {
    const char *what;
    std::function<void(ChnInput &)> make;
    ChnArgs args;
    BSrc rc;
    std::vector<int> table;  // expected entries (num_offcvs their count)
  };
  auto open_args = [](std::vector<double> d, TRVshort rm = 0) {
    ChnArgs a;
    a.closed = 0;
    a.uniform = d.size() == 1;
    a.dist = d;
    a.codes = std::vector<int>(d.size(), 51);
    a.rm_loop = rm;
    return a;
  };
  auto two_lines = [](ChnInput &in) {
    in.add(chn_line(0, 0, 4, 0));
    in.add(chn_line(4, 0, 4, 3));
  };
  auto point_line_point = [](ChnInput &in) {
    in.add(chn_line(0, 0, 0, 0, 0, 2));  // along the normal: a point seen along z
    in.add(chn_line(0, 0, 4, 0, 2, 2));
    in.add(chn_line(4, 0, 4, 0, 2, 5));
  };
  const std::vector<Case> cases = {
      {"one curve", [](ChnInput &in) { in.add(chn_line(0, 0, 4, 0)); }, open_args({1}), BSINARG,
       {}},
      {"uniform zero distance: copies", two_lines, open_args({0}), 0, {0, 1}},
      {"per-curve distances at most dist_tol: copies", two_lines, open_args({1e-6, 0}), 0,
       {0, 1}},
      {"a uniform distance of dist_tol is offset", two_lines, open_args({1e-6}), 0, {0, 1}},
      {"a point curve between two lines: joined directly",
       [](ChnInput &in) {
         in.add(chn_line(0, 0, 4, 0));
         in.add(chn_line(4, 0, 4, 0));
         in.add(chn_line(4, 0, 4, 3));
       },
       open_args({1}), 0, {0, 2}},
      {"a segment along the normal: no piece, its neighbours joined across the height step",
       [](ChnInput &in) {
         in.add(chn_line(0, 0, 4, 0));
         in.add(chn_line(4, 0, 4, 0, 0, 2));
         in.add(chn_line(4, 0, 4, 3, 2, 2));
       },
       open_args({1}), 0, {0, 2}},
      {"every curve along the normal", [](ChnInput &in) {
         in.add(chn_line(0, 0, 0, 0, 0, 2));
         in.add(chn_line(0, 0, 0, 0, 2, 3));
       },
       open_args({1}), BSINARG, {}},
      {"one piece left, loops removed", point_line_point, open_args({1}, 1), 0, {1}},
      {"one piece left, loops dropped", point_line_point, open_args({1}, 2), 0, {1}},
      {"one piece left, loops kept", point_line_point, open_args({1}, 0), 0, {1}},
  };
  for (const Case &c : cases) {
    ChnInput in;
    c.make(in);
    const auto before = in.own[0]->poles;
    ChnOut o(in.n());
    chn_run(in, c.args, o);
    EXPECT_EQ(o.rc, c.rc) << c.what;
    EXPECT_EQ(o.num, static_cast<int>(c.table.size())) << c.what;
    EXPECT_EQ(o.num_loops, 0) << c.what;
    for (int i = 0; i < o.num && i < static_cast<int>(c.table.size()); ++i) {
      EXPECT_NE(o.cv[i], nullptr) << c.what;
      EXPECT_EQ(o.table[i], c.table[i]) << c.what << " entry " << i;
    }
    if (in.n() >= 2)
      for (int i = o.num; i < o.cap; ++i) EXPECT_EQ(o.cv[i], nullptr) << c.what << " slot " << i;
    EXPECT_EQ(in.own[0]->poles, before) << c.what << ": input changed";
  }
}

TEST_F(CmpChainTest, NullArgumentsAreRefused) {
  ChnInput in;
  chn_rectangle(in, 4, 2);
  ChnOut o(in.n());
  double nor[3] = {0, 0, 1}, d = 1;
  int code = 51;
  BScmpcvoffl(in.n(), in.cvs.data(), 1, nor, &d, 1, &code, 0, 1, 1, &o.num, o.cv.data(),
              o.table.data(), &o.num_loops, nullptr, nullptr, nullptr, &o.rc);
  EXPECT_EQ(o.rc, BSNULL);
  std::fill(o.cv.begin(), o.cv.begin() + o.cap, nullptr);
}

// The one-chain routine on a chain in the offset frame: entry tests and the
// walk's failures, with what stays in the slots.
TEST_F(CmpChainTest, OneChainEdgeCases) {
  struct Case {
    const char *what;
    std::vector<int> codes;
    TRVshort closed;
    BSrc rc;
    int stored;  // pieces left in the slots
  };
  const std::vector<Case> cases = {
      {"open chain starting with a corner", {52, 51, 51}, 0, BSDEGENERATE, 0},
      {"open chain ending with a corner", {51, 51, 52}, 0, BSDEGENERATE, 0},
      {"two blended curves", {53, 53}, 0, BSDEGENERATE, 0},
      {"closed chain starting with two corners", {52, 52, 51, 51}, 1, BSINARG, 0},
      {"one corner curve", {52}, 1, BSINARG, 0},
      {"closed chain of two with a corner", {51, 52}, 1, BSINARG, 0},
      {"one blended curve", {53}, 0, BSINARG, 0},
      {"an unknown code: the pieces before it stay", {51, 51, 50, 51}, 0, BSINARG, 2},
      {"code 54 first", {54, 51}, 0, BSINARG, 0},
  };
  for (const Case &c : cases) {
    ChnInput in;
    const double sq[5][2] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}};
    for (size_t i = 0; i < c.codes.size(); ++i)
      in.add(chn_line(sq[i][0], sq[i][1], sq[i + 1][0], sq[i + 1][1]));
    const int n = in.n();
    std::vector<int> codes(c.codes), index(n);
    std::vector<double> dist(n, 1.0);
    for (int i = 0; i < n; ++i) index[i] = i;
    std::vector<TRVbsp_curve *> slots(2 * n + 1, nullptr);
    std::vector<int> table(2 * n + 1, -999);
    double nor[3] = {0, 0, 1};
    int num = -1;
    BSrc rc = 0;
    BScmpcvoff1(n, in.cvs.data(), codes.data(), index.data(), 1, nor, dist.data(), 0, c.closed,
                &num, slots.data(), table.data(), &rc);
    EXPECT_EQ(rc, c.rc) << c.what;
    EXPECT_EQ(num, c.stored) << c.what;
    BSrc f = 0;
    for (int i = 0; i < 2 * n + 1; ++i) {
      if (i < c.stored) {
        EXPECT_NE(slots[i], nullptr) << c.what;
        EXPECT_EQ(table[i], i) << c.what;
      } else {
        EXPECT_EQ(slots[i], nullptr) << c.what << " slot " << i;
      }
      if (slots[i]) BSfreecv(&f, slots[i]);
    }
  }
}

// A closed rounded rectangle starting with a corner arc (code 52): the walk
// starts at the next curve and handles the corner last; the output begins
// with the corner again. Both neighbours are lines, so each arc moves with
// its corner and keeps its radius.
TEST_F(CmpChainTest, ClosedChainStartingWithACornerArc) {
  ChnInput in;
  in.add(chn_arc(5, 1, 1, -M_PI / 2, 0));
  in.add(chn_line(6, 1, 6, 3));
  in.add(chn_arc(5, 3, 1, 0, M_PI / 2));
  in.add(chn_line(5, 4, 1, 4));
  in.add(chn_arc(1, 3, 1, M_PI / 2, M_PI));
  in.add(chn_line(0, 3, 0, 1));
  in.add(chn_arc(1, 1, 1, M_PI, 1.5 * M_PI));
  in.add(chn_line(1, 0, 5, 0));
  ChnArgs a;
  a.uniform = 0;
  a.dist.assign(8, 0.5);
  a.codes = {52, 51, 52, 51, 52, 51, 52, 51};
  for (TRVshort rm : {0, 2}) {
    a.rm_loop = rm;
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << rm;
    ASSERT_EQ(o.num, 8) << rm;
    const double centre[4][2] = {{5.5, 0.5}, {5.5, 3.5}, {0.5, 3.5}, {0.5, 0.5}};
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(o.table[i], i) << rm;
      if (i % 2) continue;
      const TRVbsp_curve *c = o.cv[i];
      for (int s = 0; s <= 8; ++s) {
        const auto p =
            off_point(*c, off_range_lo(*c) + (off_range_hi(*c) - off_range_lo(*c)) * s / 8);
        EXPECT_NEAR(std::hypot(p[0] - centre[i / 2][0], p[1] - centre[i / 2][1]), 1.0, 1e-6)
            << "arc " << i;
      }
    }
    chn_expect_point(chn_start(o.cv[0]), 5.5, -0.5);
    chn_expect_connected(o, true);
  }
}

}  // namespace

namespace {

// ---- start of a closed chain ----------------------------------------------------------------------

// A triangle offset inward by distances near its size: the line from the
// chain's start to the offset's start crosses the offset again, but the
// offset has no self-intersection to move the start to, so it stays. No
// loop is cut; what comes back lies along the pieces made without loop
// removal (the stretches of them nearer the other sides than the distances
// cut off).
TEST_F(CmpChainTest, ClosedStartStaysWithoutSelfIntersection) {
  ChnInput in;
  const double P[3][2] = {{3.6525681747465364, -0.34730795728897812},
                          {-1.8436032714633737, 3.6922591514575744},
                          {-1.3123391635618371, -3.722121679667703}};
  for (int i = 0; i < 3; ++i)
    in.add(chn_line(P[i][0], P[i][1], P[(i + 1) % 3][0], P[(i + 1) % 3][1]));
  ChnArgs a;
  a.right = 0;
  a.uniform = 0;
  a.dist = {2.6471143132022914, 4.9699570617206792, 0.96869584044107326};
  a.codes = {51, 51, 51};
  ChnOut raw(in.n());
  chn_run(in, a, raw);
  ASSERT_EQ(raw.rc, 0);
  for (TRVshort rm : {1, 2}) {
    a.rm_loop = rm;
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << rm;
    ASSERT_GE(o.num, 1) << rm;
    ASSERT_LE(o.num, raw.num) << rm;
    // Distance from p to the segment of a raw piece (all are lines).
    auto along = [](const std::array<double, 3> &p, const TRVbsp_curve *cv) {
      const auto a = chn_start(cv), b = chn_end(cv);
      const double vx = b[0] - a[0], vy = b[1] - a[1], l2 = vx * vx + vy * vy;
      double t = l2 > 0 ? ((p[0] - a[0]) * vx + (p[1] - a[1]) * vy) / l2 : 0.0;
      t = std::clamp(t, 0.0, 1.0);
      return std::hypot(p[0] - a[0] - t * vx, p[1] - a[1] - t * vy);
    };
    for (int i = 0; i < o.num; ++i) {
      bool on = false;
      for (int j = 0; j < raw.num; ++j)
        on = on || (raw.table[j] == o.table[i] && along(chn_start(o.cv[i]), raw.cv[j]) < 1e-9 &&
                    along(chn_end(o.cv[i]), raw.cv[j]) < 1e-9);
      EXPECT_TRUE(on) << "piece " << i;
    }
  }
}

}  // namespace

namespace {

// A rectangle in a tilted plane offset seen along that plane's normal: the
// larger rectangle in the same plane.
TEST_F(CmpChainTest, TiltedRectangleSeenAlongItsNormal) {
  const double t = 0.6, c = std::cos(t), s = std::sin(t);
  auto lift = [&](double x, double y) { return std::array<double, 3>{x, y * c, y * s}; };
  const double sq[5][2] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}, {0, 0}};
  ChnInput in;
  for (int i = 0; i < 4; ++i) {
    const auto p = lift(sq[i][0], sq[i][1]), q = lift(sq[i + 1][0], sq[i + 1][1]);
    in.add(new Curve(2, {0, 0, 1, 1}, {p[0], p[1], p[2], q[0], q[1], q[2]}));
  }
  ChnArgs a;
  a.nor[0] = 0;
  a.nor[1] = -s;
  a.nor[2] = c;
  for (TRVshort rm : {0, 2}) {
    a.rm_loop = rm;
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << rm;
    ASSERT_EQ(o.num, 4) << rm;
    const double corners[5][2] = {{-1, -1}, {5, -1}, {5, 3}, {-1, 3}, {-1, -1}};
    for (int i = 0; i < 4; ++i) {
      const auto p = lift(corners[i][0], corners[i][1]), q = lift(corners[i + 1][0], corners[i + 1][1]);
      chn_expect_point(chn_start(o.cv[i]), p[0], p[1], p[2]);
      chn_expect_point(chn_end(o.cv[i]), q[0], q[1], q[2]);
    }
  }
}

}  // namespace

namespace {

// The neighbours of a corner arc are extended by ten times the larger of
// distance and radius before the fillet is made; a small circular neighbour
// extended past its whole circle fails the call with the warning 5.
TEST_F(CmpChainTest, SmallCircularNeighbourExtendedPastItsCircleFails) {
  ChnInput in;
  chn_filleted_valley(in, 0.5, 1.0);
  ChnArgs a;
  a.right = 0;
  a.closed = 0;
  a.uniform = 0;
  a.dist = {0.1, 0.1, 0.1};
  a.codes = {51, 52, 51};
  ChnOut o(in.n());
  chn_run(in, a, o);
  EXPECT_EQ(o.rc, BSEXTSHORT);
  EXPECT_EQ(o.num, 0);
  for (int i = 0; i < o.cap; ++i) EXPECT_EQ(o.cv[i], nullptr);
}

// A corner curve directly after a corner curve is offset as a plain piece:
// here a line of code 52 after a fillet arc comes back as the line's
// constant offset, joined to the next line as usual.
TEST_F(CmpChainTest, SecondCornerInARowIsAPlainPiece) {
  ChnInput in;
  chn_filleted_corner(in);
  in.add(chn_line(4, 4, 0, 4));
  ChnArgs a;
  a.closed = 0;
  a.uniform = 0;
  a.dist = {1, 1, 1, 1};
  a.codes = {51, 52, 52, 51};
  ChnOut o(in.n());
  chn_run(in, a, o);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.num, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(o.table[i], i);
  chn_expect_point(chn_start(o.cv[2]), 5, 0);
  chn_expect_point(chn_end(o.cv[2]), 5, 5);
  chn_expect_point(chn_end(o.cv[3]), 0, 5);
  chn_expect_connected(o, false);
}

}  // namespace

namespace {

// A closed chain of one closed curve and a point: the one piece is the
// single-curve offset, closed by itself; with loop removal it is its own
// merged curve.
TEST_F(CmpChainTest, ClosedChainOfOneValidCurve) {
  ChnInput in;
  in.add(new Curve(2, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 0, 4, 0, 0, 4, 2, 0, 0, 2, 0, 0, 0, 0}));
  in.add(chn_line(0, 0, 0, 0));
  for (TRVshort rm : {0, 1, 2}) {
    ChnArgs a;
    a.rm_loop = rm;
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << rm;
    ASSERT_EQ(o.num, 1) << rm;
    EXPECT_EQ(o.table[0], 0);
    EXPECT_EQ(o.num_loops, 0);
    chn_expect_point(chn_start(o.cv[0]), -1, -1);
    chn_expect_point(chn_end(o.cv[0]), -1, -1);
    const auto [lo, hi] = off_dist_range(*o.cv[0], in.own[0]->cv, 10);
    EXPECT_NEAR(lo, 1.0, 1e-6);
    EXPECT_LE(hi, std::sqrt(2.0) + 1e-6);
  }
}

// The same outline climbing by 1 along its one valid curve and closed by a
// segment along the normal: seen along the normal it closes, but its offset
// ends 1 above its start, and the closing gap is reported.
TEST_F(CmpChainTest, ClosedChainOfOneValidCurveThatDoesNotCloseInHeight) {
  ChnInput in;
  in.add(new Curve(2, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 0, 4, 0, 0, 4, 2, 0.5, 0, 2, 1, 0, 0, 1}));
  in.add(chn_line(0, 0, 0, 0, 1, 0));
  for (TRVshort rm : {0, 1, 2}) {
    ChnArgs a;
    a.rm_loop = rm;
    ChnOut o(in.n());
    chn_run(in, a, o);
    EXPECT_EQ(o.rc, BSNOTCONNECTED) << rm;
    ASSERT_EQ(o.num, 1) << rm;
    ASSERT_NE(o.cv[0], nullptr);
    EXPECT_EQ(o.table[0], 0);
  }
}

}  // namespace

namespace {

// Closed chains whose offset start lies where the line from the chain's
// start crosses the offset again: the start is moved to the first loop (by
// rotating the pieces, or by cutting the first piece in two and joining the
// halves again) before the loops are cut out. Inward offsets by distances
// near the size of the outline, found by a random search.
struct ChnMoveCase {
  const char *what;
  std::vector<std::array<double, 2>> pts;
  std::vector<double> dist;
  std::vector<int> codes;
  TRVshort fillet;
};

const ChnMoveCase kChnMoveCases[] = {
    {"pieces rotated",
     {{1.8785384736904989, 0.11373567560179258},
      {-1.0796934218718619, 1.0507689960273854},
      {-0.59855445397223428, -2.6111228474956079}},
     {4.6379335376585642, 0.92530584271242367, 0.78707963264260483},
     {53, 53, 52},
     0},
    {"first piece cut",
     {{1.5291495293739614, 0.64574953309726746},
      {0.055868847490236198, 1.5384444155930566},
      {-3.0774432933352891, 0.51852669334520507},
      {-4.6545290520306208, -0.80611574514107964},
      {0.6733817780261333, -3.8675005588721159}},
     {1.5808801794728022, 4.4133485434451432, 5.1533213024972939, 3.6600442695114248,
      1.1840246150817411},
     {53, 51, 51, 51, 53},
     1},
};

void chn_move_chain(const ChnMoveCase &c, ChnInput &in, ChnArgs &a) {
  const size_t n = c.pts.size();
  for (size_t i = 0; i < n; ++i)
    in.add(chn_line(c.pts[i][0], c.pts[i][1], c.pts[(i + 1) % n][0], c.pts[(i + 1) % n][1]));
  a.right = 0;
  a.uniform = 0;
  a.fillet = c.fillet;
  a.dist = c.dist;
  a.codes = c.codes;
}

TEST_F(CmpChainTest, ClosedStartMovedBeforeLoopsAreCut) {
  for (const ChnMoveCase &c : kChnMoveCases) {
    ChnInput in;
    ChnArgs a;
    chn_move_chain(c, in, a);
    ChnOut raw(in.n());
    chn_run(in, a, raw);
    ASSERT_EQ(raw.rc, 0) << c.what;
    for (TRVshort rm : {1, 2}) {
      a.rm_loop = rm;
      ChnOut o(in.n());
      chn_run(in, a, o);
      ASSERT_EQ(o.rc, 0) << c.what << " " << rm;
      ASSERT_GE(o.num, 1) << c.what;
      EXPECT_LT(o.num, raw.num) << c.what << ": loops cut out";
      for (int i = 0; i < o.num; ++i) {
        EXPECT_LT(o.table[i], in.n()) << c.what;
        EXPECT_EQ(off_range_lo(*o.cv[i]), 0.0) << c.what;
        EXPECT_EQ(off_range_hi(*o.cv[i]), 1.0) << c.what;
      }
      chn_expect_connected(o, true, 1e-5);
    }
  }
}

}  // namespace

namespace {

// A chain climbing along its middle line, offset inward seen along z: at
// each crossing the earlier piece's end is put on the later piece's point
// there, so the pieces meet in three dimensions; their far ends keep their
// heights.
TEST_F(CmpChainTest, HeightsMeetAtCuts) {
  ChnInput in;
  in.add(chn_line(0, 0, 4, 0, 0, 0));
  in.add(chn_line(4, 0, 4, 3, 0, 3));
  in.add(chn_line(4, 3, 0, 3, 3, 3));
  ChnArgs a;
  a.right = 0;
  a.closed = 0;
  ChnOut o(in.n());
  chn_run(in, a, o);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.num, 3);
  chn_expect_point(chn_start(o.cv[0]), 0, 1, 0);
  chn_expect_point(chn_end(o.cv[0]), 3, 1, 1);  // the climbing line's height at y = 1
  chn_expect_point(chn_start(o.cv[1]), 3, 1, 1);
  chn_expect_point(chn_end(o.cv[1]), 3, 2, 3);  // the top line's height
  chn_expect_point(chn_start(o.cv[2]), 3, 2, 3);
  chn_expect_point(chn_end(o.cv[2]), 0, 2, 3);
  chn_expect_connected(o, false);
}

}  // namespace

#include "tests/splinekit/offset/offset_record.h"

namespace {

// A closed cubic with a corner at its seam, cut at knots into a closed chain
// and offset to its inner side by more than its radius of curvature at both
// narrow ends: the offset runs through a swallowtail at each, and its start
// (at the corner's arc) lies inside the loop that runs over the seam. The
// start is moved onto the offset's outer run before the loops are cut, so
// that what is kept goes round the whole chain at the distance, not the
// swallowtail alone. Checked by dense sampling: every sample of the result
// lies at the distance from the curve (none nearer), and every point at the
// distance from the whole curve lies near the result. With sharp corners the
// seam is a corner away from the offset side, whose ends lie in the
// swallowtails about it and cross there nearer the curve than the distance:
// the corner is made by the lines along the ends instead, and the result is
// the single-curve offset with sharp corners (sampled both ways), also where
// the chain starts elsewhere and the seam is one of its inner joints.
TEST_F(CmpChainTest, ClosedStartInsideALoopMovedOntoTheOuterRun) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-seam-in-loop-1.txt"), &rec));
  TRVbsp_curve cv = plane_record(rec.order, rec.knots, rec.poles);
  cv.phy_closed = 1;
  // Where the corner arc at the seam is cut against its neighbours, the
  // pieces stay within about 1e-3 of the distance, not within the tolerance.
  const double ad = std::fabs(rec.d), near = 2e-3;
  OffResult sharp;
  ASSERT_EQ(offset_at(cv, rec.d, rec.right, 0, 2, rec.tol, &sharp), 0);
  const DenseCurve sharp_pts(*sharp.cv, 8);
  struct Row {
    std::vector<double> cuts;
    TRVshort rm_loop, fillet;
  } rows[] = {{{0, 8, 17}, 2, 1},         {{0, 6, 12, 17}, 1, 1}, {{0, 6, 12, 17}, 2, 1},
              {{0, 4, 9, 13, 17}, 2, 1},  {{0, 8, 17}, 2, 0},     {{0, 6, 12, 17}, 1, 0},
              {{0, 4, 9, 13, 17}, 2, 0},  {{8, 17, 0, 8}, 2, 1},  {{8, 17, 0, 8}, 2, 0},
              {{4, 9, 13, 17, 0, 4}, 1, 0}};
  for (const Row &row : rows) {
    std::string what = "cut at";
    for (double c : row.cuts) what += " " + std::to_string(static_cast<int>(c));
    what += ", loop code " + std::to_string(row.rm_loop) + ", fillet " + std::to_string(row.fillet);
    ChnInput in;
    for (size_t i = 0; i + 1 < row.cuts.size(); ++i) {
      if (!(row.cuts[i + 1] > row.cuts[i])) continue;  // over the seam
      TRVbsp_curve *p = nullptr;
      BSrc rc = 0;
      BSalloccv(cv.order, cv.num_poles, 0, 0, &p, &rc);
      ASSERT_EQ(rc, 0);
      const TRVboolean plan = 0;
      BSactivsplt(&rc, &cv, &row.cuts[i], &row.cuts[i + 1], p, &plan);
      ASSERT_EQ(rc, 0);
      TRVlong n = p->num_poles;
      in.add(new Curve(p->order, std::vector<double>(p->knots, p->knots + n + p->order),
                       std::vector<double>(p->poles, p->poles + 3 * n)));
      BSfreecv(&rc, p);
    }
    ChnArgs a;
    a.right = rec.right && rec.d > 0 ? 1 : 0;  // the recorded side
    a.dist = {ad};
    a.fillet = row.fillet;
    a.rm_loop = row.rm_loop;
    ChnOut o(in.n());
    chn_run(in, a, o);
    ASSERT_EQ(o.rc, 0) << what;
    ASSERT_GE(o.num, 2) << what;
    chn_expect_connected(o, true);
    for (int i = 0; i < o.num; ++i)
      EXPECT_GE(off_dist_range(*o.cv[i], cv, 20).first, ad - near) << what << ", piece " << i;
    TRVbsp_curve *whole = nullptr;
    BSrc rc = 0;
    BSmergarrcv(o.num, o.cv.data(), &whole, &rc);
    ASSERT_EQ(rc, 0) << what;
    if (row.fillet) {
      double over = 0.0, far = 0.0;
      check_offset(cv, *whole, rec.d, rec.right, rec.tol, &over, &far);
      EXPECT_LE(over, near) << what;
      EXPECT_LE(far, near) << what;
    } else {
      // Each curve's samples lie near the other curve.
      const DenseCurve pts(*whole, 8);
      double apart = 0.0;
      for (const DenseCurve *from : {&pts, &sharp_pts}) {
        const DenseCurve &to = from == &pts ? sharp_pts : pts;
        for (size_t i = 0; i < from->us.size(); ++i)
          apart = std::max(apart, to.dist({from->xy[2 * i], from->xy[2 * i + 1], 0.0}, 1e-7));
      }
      EXPECT_LE(apart, near) << what;
    }
    BSfreecv(&rc, whole);
  }
}

}  // namespace
