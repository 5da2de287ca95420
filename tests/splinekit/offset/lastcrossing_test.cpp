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
#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/small_angle_crossings.h"

namespace {

// A line of order 2 from p to q over [t0, t1], its poles owned.
struct Line {
  std::vector<double> poles, knots;
  TRVbsp_curve cv{};
  Line(const double *p, const double *q, double t0, double t1)
      : poles{p[0], p[1], p[2], q[0], q[1], q[2]}, knots{t0, t0, t1, t1} {
    cv = plane_record(2, knots, poles);
  }
  std::array<double, 3> at(double t) const {
    const double f = (t - knots[0]) / (knots[3] - knots[0]);
    return {poles[0] + f * (poles[3] - poles[0]), poles[1] + f * (poles[4] - poles[1]),
            poles[2] + f * (poles[5] - poles[2])};
  }
};

TEST(OffsetLastCrossing, PiecesCrossingAtASmallAngleBesideTheirEndsGiveTheExactCrossing) {
  for (const SmallAngleCrossing &row : small_angle_crossings()) {
    SCOPED_TRACE(row.turn);
    double a0[2], a1[2], b0[2], b1[2];
    row.ends(a0, a1, b0, b1);
    const double pa[3] = {a0[0], a0[1], 3.0}, qa[3] = {a1[0], a1[1], 3.0};
    const double pb[3] = {b0[0], b0[1], 7.0}, qb[3] = {b1[0], b1[1], 7.0};
    Line a(pa, qa, 0.0, 1.0), b(pb, qb, 1.0, 2.0);
    double r = -1.0, s = -1.0;
    bool found = false;
    BSrc rc = 0;
    ASSERT_TRUE(splinekit::off::flat_last_crossing(&a.cv, &b.cv, &r, &s, &found, &rc));
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(found);
    const double close = row.close();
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
