// Two straight segments that cross at a tiny angle, their ends a few
// dist_tol off each other's line: they keep within dist_tol of each other
// along a stretch some 1e5 dist_tol long about the crossing, whose ends lie
// where the second segment's offset from the first's line passes dist_tol
// (closed form). BScvcvint once gave the crossing only. In both argument
// orders, as given, turned in the plane and moved into space: one record,
// covering that stretch but for its last hundredth at either end, its two
// stretches within dist_tol of each other at their ends and middle.
#include <algorithm>
#include <string>

#include "intersect_fixture.h"

using namespace xtest;

namespace {

TEST_F(IntersectTest, SegmentsAtATinyAngleShareTheStretchAboutTheirCrossing) {
  const double tol = BSparameters[BSTOLDIST];
  const struct {
    double x0, y0, x1, y1;  // the second segment's ends; the first runs from (0, 0) to (1, 0)
  } rows[] = {{0.1, 3.4 * tol, 0.9, -4.8 * tol}, {-0.2, -2.0 * tol, 0.7, 6.0 * tol}, {0.3, 12.0 * tol, 1.2, -3.0 * tol}};
  for (const auto &row : rows) {
    const double slope = (row.y1 - row.y0) / (row.x1 - row.x0);
    const double cross = row.x0 - row.y0 / slope, half = tol / std::fabs(slope);
    // The stretch of the first segment (its parameter is x) within
    // dist_tol of the second.
    const double lo = std::max({cross - half, 0.0, row.x0}), hi = std::min({cross + half, 1.0, row.x1});
    const Owned base_a = line({0, 0, 0}, {1, 0, 0}), base_b = line({row.x0, row.y0, 0}, {row.x1, row.y1, 0});
    for (int place = 0; place < 3; ++place) {
      const Owned a = place == 0   ? copy(base_a->cv)
                      : place == 1 ? moved(base_a->cv, motion_in_plane())
                                   : moved(base_a->cv, motion_into_space());
      const Owned b = place == 0   ? copy(base_b->cv)
                      : place == 1 ? moved(base_b->cv, motion_in_plane())
                                   : moved(base_b->cv, motion_into_space());
      for (const bool swapped : {false, true}) {
        const std::string what = "second from (" + std::to_string(row.x0) + ", " + std::to_string(row.y0 / tol) +
                                 " dist_tol) place " + std::to_string(place) + (swapped ? " swapped" : "");
        const Crossings r = swapped ? intersect_swapped(a->cv, b->cv) : intersect(a->cv, b->cv);
        ASSERT_EQ(r.rc, 0) << what;
        ASSERT_EQ(r.num_over(), 1) << what;
        const double u0 = std::min(r.o0[0], r.o0[1]), u1 = std::max(r.o0[0], r.o0[1]);
        EXPECT_LE(u0, lo + 0.01 * (hi - lo)) << what;
        EXPECT_GE(u1, hi - 0.01 * (hi - lo)) << what;
        for (const double s : {0.0, 0.5, 1.0}) {
          const double u = r.o0[0] + s * (r.o0[1] - r.o0[0]), v = r.o1[0] + s * (r.o1[1] - r.o1[0]);
          const P3 p = at(a->cv, u), q = at(b->cv, v);
          EXPECT_LE(dist(p.data(), q.data()), tol * (1.0 + 1e-9)) << what << " at " << s;
        }
      }
    }
  }
}

}  // namespace
