// may_name_breaks, the screen that lets the intersections skip the naming
// of break sides: on every curve it clears, no parameter anywhere lies at a
// break for the naming (unnamed_at_break, given a point far off the curve,
// answers false at the knots, a few rounding steps beside them and up to
// twice the naming's window away), and it clears curves whose clusters of
// order knots are clearly wider than that window, so that it screens
// something. The clusters are spread over widths around the window's (2
// times basis_tol times the parameter range), on ranges far from zero too,
// where the rounding of the window's ends counts.
#include <cmath>
#include <limits>
#include <vector>

#include "intersect_fixture.h"
#include "splinekit/internal/intersect.h"

namespace {

struct KnotCurve {
  std::vector<double> poles, knots;
  TRVbsp_curve cv{};
  // Order k on [a, b] with one cluster of copies inner knots spread evenly
  // over width around the middle, and two simple knots beside it; the poles
  // run along x.
  KnotCurve(int k, double a, double b, int copies, double width) {
    const double mid = a + 0.5 * (b - a), quarter = 0.25 * (b - a);
    knots.assign(k, a);
    knots.push_back(a + quarter);
    for (int j = 0; j < copies; ++j) knots.push_back(copies == 1 ? mid : mid + width * j / (copies - 1));
    knots.push_back(b - quarter);
    const int n = static_cast<int>(knots.size());
    knots.insert(knots.end(), k, b);
    for (int i = 0; i < n; ++i) poles.insert(poles.end(), {static_cast<double>(i), 0.5 * (i % 2), 0.0});
    cv.order = static_cast<TRVshort>(k);
    cv.num_poles = n;
    cv.num_knots = static_cast<TRVlong>(knots.size());
    cv.poles = poles.data();
    cv.knots = knots.data();
  }
};

// Whether the naming takes any of the probes around the inner knots for a
// parameter at a break.
bool named_anywhere(const TRVbsp_curve &cv) {
  const double range = cv.knots[cv.num_poles] - cv.knots[cv.order - 1];
  const double window = BSparameters[BSTOLBASIS] * range;
  const double far[3] = {1.0e9, -1.0e9, 1.0e9};
  const double inf = std::numeric_limits<double>::infinity();
  for (int i = cv.order; i < cv.num_poles; ++i) {
    const double q = cv.knots[i];
    std::vector<double> probes = {q};
    double up = q, down = q;
    for (int s = 0; s < 4; ++s) {
      up = std::nextafter(up, inf);
      down = std::nextafter(down, -inf);
      probes.push_back(up);
      probes.push_back(down);
    }
    for (double f : {0.25, 0.5, 0.75, 1.0, 1.5, 2.0}) {
      probes.push_back(q + f * window);
      probes.push_back(q - f * window);
    }
    for (double t : probes)
      if (splinekit::unnamed_at_break(&cv, t, far)) return true;
  }
  return false;
}

}  // namespace

TEST(BreakScreenTest, ClearedCurvesHaveNoBreakAnywhere) {
  struct Range {
    double a, b;
  };
  const Range ranges[] = {
      {0.0, 1.0}, {-3.0, 5.0}, {1.0e6, 1.0e6 + 1.0e-3}, {-7.0e5, -7.0e5 + 0.5}, {2.0, 2.0 + 1.0e-9}};
  // Cluster widths in units of the window (basis_tol times the range): a
  // break needs its order copies within two of them.
  const double widths[] = {0.0, 1.0, 1.9999999, 2.0, 2.0000001, 2.01, 2.5, 3.99, 4.0, 4.5, 10.0, 1.0e3};
  int cleared = 0, wide = 0;
  for (int k = 2; k <= 5; ++k)
    for (const Range &r : ranges)
      for (double w : widths)
        for (int copies : {k - 1, k}) {
          const double window = BSparameters[BSTOLBASIS] * (r.b - r.a);
          KnotCurve c(k, r.a, r.b, copies, w * window);
          const bool may = splinekit::may_name_breaks(&c.cv);
          SCOPED_TRACE(::testing::Message() << "order " << k << " range [" << r.a << ", " << r.b << "] copies "
                                            << copies << " width " << w << " windows");
          if (!may) {
            ++cleared;
            EXPECT_FALSE(named_anywhere(c.cv));
          }
          if (copies < k || w >= 1.0e3) {
            ++wide;
            EXPECT_FALSE(may);
          }
          if (copies == k && w <= 1.0) {
            EXPECT_TRUE(named_anywhere(c.cv));
          }
        }
  EXPECT_GT(cleared, 0);
  EXPECT_GT(wide, 0);
}

// Knots that do not ascend are never cleared: the naming's binary searches
// may find anything there.
TEST(BreakScreenTest, KnotsThatDoNotAscendAreNotCleared) {
  KnotCurve c(3, 0.0, 1.0, 3, 0.2);
  std::swap(c.knots[4], c.knots[6]);
  EXPECT_TRUE(splinekit::may_name_breaks(&c.cv));
}
