// The last crossing of two neighbouring offset pieces seen along z, as the
// chain's corner pieces are cut with it: pieces that cross at a small angle
// and run past their crossing by less than dist_tol are reported by the
// intersection as an overlap about the crossing, not as a crossing. The
// crossing taken is the exact one inside the overlap, a closed form here
// (two lines through a known point), not the overlap's far end (the first
// piece's own end, off the second piece's line). The pieces lie at
// different heights: only their view along z counts.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "splinekit.h"
#include "splinekit/internal/offset.h"

namespace {

// A line of order 2 from p to q over [t0, t1], its poles owned.
struct Line {
  std::vector<double> poles, knots;
  TRVbsp_curve cv{};
  Line(const double *p, const double *q, double t0, double t1)
      : poles{p[0], p[1], p[2], q[0], q[1], q[2]}, knots{t0, t0, t1, t1} {
    cv.order = 2;
    cv.num_poles = 2;
    cv.num_knots = 4;
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.rational = 0;
    cv.weights = nullptr;
    cv.non_uniform = 1;
    cv.planar = 1;
  }
  std::array<double, 3> at(double t) const {
    const double f = (t - knots[0]) / (knots[3] - knots[0]);
    return {poles[0] + f * (poles[3] - poles[0]), poles[1] + f * (poles[4] - poles[1]),
            poles[2] + f * (poles[5] - poles[2])};
  }
};

TEST(OffsetLastCrossing, PiecesCrossingAtASmallAngleBesideTheirEndsGiveTheExactCrossing) {
  struct Row {
    double x, y;    // the crossing
    double turn;    // degrees from the first piece's direction to the second's
    double past;    // how far each piece runs past the crossing
    double len;     // the length of each piece before (after) it
  } rows[] = {
      {2.0, 1.0, 21.46, 2.2e-6, 0.3},
      {-5.0, 3.0, 40.0, 1.2e-6, 1.0},
      {0.5, 0.25, 8.0, 5e-6, 0.05},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.turn);
    const double a0 = 0.3, a1 = a0 + row.turn * M_PI / 180.0;
    const double ta[2] = {std::cos(a0), std::sin(a0)}, tb[2] = {std::cos(a1), std::sin(a1)};
    const double pa[3] = {row.x - row.len * ta[0], row.y - row.len * ta[1], 3.0},
                 qa[3] = {row.x + row.past * ta[0], row.y + row.past * ta[1], 3.0};
    const double pb[3] = {row.x - row.past * tb[0], row.y - row.past * tb[1], 7.0},
                 qb[3] = {row.x + row.len * tb[0], row.y + row.len * tb[1], 7.0};
    Line a(pa, qa, 0.0, 1.0), b(pb, qb, 1.0, 2.0);
    double r = -1.0, s = -1.0;
    bool found = false;
    BSrc rc = 0;
    ASSERT_TRUE(splinekit::off::flat_last_crossing(&a.cv, &b.cv, &r, &s, &found, &rc));
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(found);
    const double close = 1e-12 * std::max(1.0, std::hypot(row.x, row.y));
    const auto ea = a.at(r), sb = b.at(s);
    EXPECT_NEAR(ea[0], row.x, close);
    EXPECT_NEAR(ea[1], row.y, close);
    EXPECT_NEAR(sb[0], row.x, close);
    EXPECT_NEAR(sb[1], row.y, close);
    EXPECT_EQ(a.poles[2], 3.0) << "heights kept";
    EXPECT_EQ(b.poles[5], 7.0);
  }
}

}  // namespace
