// The perpendicularity factor of a span formed once and handed to the root
// searches of many points (internal, through the static form).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "splinekit/internal/analysis.h"

namespace {

// The root search of a span for many points may be handed the span's factor
// formed once: every foot, count, side and code must be what the search
// forming it itself gives, bit for bit. Random spans of orders 2 to 16,
// rational or not, from points far, near and on them, and spans whose
// every point is a foot (a point span).
TEST(PerpendicularFactor, FormedOnceGivesTheSameFeet) {
  std::mt19937_64 gen(20261215);
  std::uniform_real_distribution<double> coord(-10.0, 10.0), unit(0.0, 1.0);
  for (int trial = 0; trial < 600; ++trial) {
    const int nc = 2 + trial % 15;
    const bool rational = trial % 3 == 0, point_span = trial % 97 == 5;
    double rows[16][4] = {};
    for (int m = 0; m < nc; ++m) {
      for (int c = 0; c < 3; ++c) rows[m][c] = point_span ? (m == 0 ? 1.5 : 0.0) : coord(gen) / (m + 1);
      rows[m][3] = m == 0 ? 1.0 : (rational ? 0.2 * (unit(gen) - 0.5) : 0.0);
    }
    std::vector<splinekit::DoubleDouble> factor(static_cast<size_t>(splinekit::perpendicular_factor_size(nc)));
    ASSERT_TRUE(splinekit::form_perpendicular_factor(nc, rows, 0.0, 1.0, factor.data()));
    const TRVshort ncs = static_cast<TRVshort>(nc);
    for (int k = 0; k < 6; ++k) {
      double q[3], npoint[3];
      double on[3];
      splinekit::power_point(nc, rows, unit(gen), on);
      const double scale = k < 2 ? 100.0 : (k < 4 ? 0.01 : 0.0);
      for (int c = 0; c < 3; ++c) {
        q[c] = on[c] + scale * (unit(gen) - 0.5);
        npoint[c] = k == 5 ? q[c] : on[c] + 3.0 * (unit(gen) - 0.5);
      }
      BSrc rc1 = 0, rc2 = 0;
      TRVshort n1 = 0, n2 = 0;
      double u1 = -1.0, u2 = -1.0;
      int s1 = 0, s2 = 0;
      const TRVboolean ok1 =
          splinekit::nearest_perpendicular_foot(&rc1, &ncs, rows, npoint, q, &n1, &u1, &s1, nullptr);
      const TRVboolean ok2 =
          splinekit::nearest_perpendicular_foot(&rc2, &ncs, rows, npoint, q, &n2, &u2, &s2, factor.data());
      ASSERT_EQ(ok1, ok2) << trial << " " << k;
      ASSERT_EQ(rc1, rc2);
      ASSERT_EQ(n1, n2);
      ASSERT_EQ(s1, s2);
      ASSERT_EQ(std::memcmp(&u1, &u2, sizeof u1), 0) << trial << " " << k << " " << u1 << " " << u2;
      const double zero = 0.0, one = 1.0;
      double r1[64], r2[64];
      TRVshort m1 = 0, m2 = 0;
      splinekit::perpendicular_feet(&rc1, &ncs, rows, &zero, &one, npoint, &m1, r1, nullptr);
      splinekit::perpendicular_feet(&rc2, &ncs, rows, &zero, &one, npoint, &m2, r2, factor.data());
      ASSERT_EQ(rc1, rc2);
      ASSERT_EQ(m1, m2);
      for (int i = 0; i < m1; ++i) ASSERT_EQ(std::memcmp(&r1[i], &r2[i], sizeof r1[i]), 0) << trial << " " << k;
    }
  }
}

}  // namespace
