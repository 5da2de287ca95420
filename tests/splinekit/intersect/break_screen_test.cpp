// may_name_breaks, the screen that lets the intersections skip the naming
// of break sides: every parameter it clears is one the naming leaves alone
// (unnamed_at_break, given a point far off the curve, answers false there),
// probed at the knots, a few rounding steps beside them and up to twice the
// naming's window away; it clears the parameters near clusters of order
// knots clearly wider than that window, so that it screens something, and
// it looks only at the knots near the parameters it is given: a parameter
// far from the one break of a long curve is cleared. The clusters are
// spread over widths around the window's (2 times basis_tol times the
// parameter range), on ranges far from zero too, where the rounding of the
// window's ends counts.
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

// The probes around the inner knots of cv: each knot, four rounding steps
// either side of it, and up to twice the naming's window away.
std::vector<double> probes(const TRVbsp_curve &cv) {
  const double range = cv.knots[cv.num_poles] - cv.knots[cv.order - 1];
  const double window = BSparameters[BSTOLBASIS] * range;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> out;
  for (int i = cv.order; i < cv.num_poles; ++i) {
    const double q = cv.knots[i];
    out.push_back(q);
    double up = q, down = q;
    for (int s = 0; s < 4; ++s) {
      up = std::nextafter(up, inf);
      down = std::nextafter(down, -inf);
      out.push_back(up);
      out.push_back(down);
    }
    for (double f : {0.25, 0.5, 0.75, 1.0, 1.5, 2.0}) {
      out.push_back(q + f * window);
      out.push_back(q - f * window);
    }
  }
  return out;
}

// Whether the naming takes par for a parameter at a break.
bool named_at(const TRVbsp_curve &cv, double par) {
  const double far[3] = {1.0e9, -1.0e9, 1.0e9};
  return splinekit::unnamed_at_break(&cv, par, far);
}

}  // namespace

TEST(BreakScreenTest, ClearedParametersAreNotNamed) {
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
          SCOPED_TRACE(::testing::Message() << "order " << k << " range [" << r.a << ", " << r.b << "] copies "
                                            << copies << " width " << w << " windows");
          const std::vector<double> ts = probes(c.cv);
          bool named = false;
          for (double t : ts) {
            const bool may = splinekit::may_name_breaks(&c.cv, 1, &t);
            named = named || named_at(c.cv, t);
            if (!may) {
              ++cleared;
              EXPECT_FALSE(named_at(c.cv, t)) << "at " << t;
            }
            if (copies < k || w >= 1.0e3) {
              ++wide;
              EXPECT_FALSE(may) << "at " << t;
            }
          }
          // All probes at once: cleared only when each is.
          bool any = false;
          for (double t : ts) any = any || splinekit::may_name_breaks(&c.cv, 1, &t);
          EXPECT_EQ(splinekit::may_name_breaks(&c.cv, static_cast<int>(ts.size()), ts.data()), any);
          if (copies == k && w <= 1.0) EXPECT_TRUE(named);
        }
  EXPECT_GT(cleared, 0);
  EXPECT_GT(wide, 0);
}

// A long curve with one break: the parameters near it are not cleared, those
// elsewhere are (the screen does not answer for the whole curve).
TEST(BreakScreenTest, OnlyTheKnotsNearTheParametersCount) {
  const int k = 4;
  std::vector<double> knots(k, 0.0);
  for (int i = 1; i < 200; ++i)
    for (int c = 0; c < (i == 150 ? k : 1); ++c) knots.push_back(i);
  knots.insert(knots.end(), k, 200.0);
  const int n = static_cast<int>(knots.size()) - k;
  std::vector<double> poles;
  for (int i = 0; i < n; ++i) poles.insert(poles.end(), {static_cast<double>(i), 0.5 * (i % 2), 0.0});
  TRVbsp_curve cv{};
  cv.order = k;
  cv.num_poles = n;
  cv.num_knots = static_cast<TRVlong>(knots.size());
  cv.poles = poles.data();
  cv.knots = knots.data();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double par;
    bool may;
  } rows[] = {{150.0, true},  {std::nextafter(150.0, inf), true}, {std::nextafter(150.0, -inf), true},
              {149.5, false}, {150.5, false},                    {20.0, false},
              {0.0, false},   {200.0, false},                    {std::nan(""), false}};
  for (const auto &row : rows) {
    EXPECT_EQ(splinekit::may_name_breaks(&cv, 1, &row.par), row.may) << "at " << row.par;
    if (!row.may) EXPECT_FALSE(named_at(cv, row.par)) << "at " << row.par;
  }
  const double far_from_break[] = {3.0, 75.25, 149.0, 151.0, 199.0};
  EXPECT_FALSE(splinekit::may_name_breaks(&cv, 5, far_from_break));
  const double one_near[] = {3.0, 75.25, 150.0, 199.0};
  EXPECT_TRUE(splinekit::may_name_breaks(&cv, 4, one_near));
}

// Knots that do not ascend: what the screen clears the naming still leaves
// alone, since both search the knots alike.
TEST(BreakScreenTest, KnotsThatDoNotAscend) {
  KnotCurve c(3, 0.0, 1.0, 3, 0.2);
  std::swap(c.knots[4], c.knots[6]);
  for (double t : probes(c.cv))
    if (!splinekit::may_name_breaks(&c.cv, 1, &t)) EXPECT_FALSE(named_at(c.cv, t)) << "at " << t;
}
