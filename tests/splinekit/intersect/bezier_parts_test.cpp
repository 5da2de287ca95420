// Parts of a Bezier piece: part_piece gives, double for double, the part
// the two cuts of split_piece give (before t, then after s), and part_point
// the point part_piece gives for s = t; on plain and rational pieces of
// orders 2 to 16, for parameters inside the piece, at its ends, beyond them,
// a few rounding steps apart and equal, and on a piece of no length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "splinekit.h"
#include "splinekit/internal/intersect.h"

namespace bezier_parts {

// The part over [s, t] by two cuts of split_piece, a single point where it
// has no length.
splinekit::BezierPiece two_cuts(const splinekit::BezierPiece &x, double s, double t) {
  splinekit::BezierPiece before, rest, out;
  splinekit::split_piece(x, t, &before, &rest);
  splinekit::split_piece(before, s, &rest, &out);
  if (!(out.t1 > out.t0))
    for (int i = 0; i + 1 < out.n; ++i) {
      for (int c = 0; c < 4; ++c) out.h[i][c] = out.h[out.n - 1][c];
      for (int c = 0; c < 3; ++c) out.p[i][c] = out.p[out.n - 1][c];
    }
  return out;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const splinekit::BezierPiece &a, const splinekit::BezierPiece &b, const char *what) {
  ASSERT_EQ(a.n, b.n) << what;
  EXPECT_TRUE(same_bits(a.t0, b.t0)) << what;
  EXPECT_TRUE(same_bits(a.t1, b.t1)) << what;
  for (int i = 0; i < a.n; ++i) {
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(same_bits(a.h[i][c], b.h[i][c])) << what << " pole " << i;
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(same_bits(a.p[i][c], b.p[i][c])) << what << " pole " << i;
  }
}

splinekit::BezierPiece random_piece(std::mt19937 *g, int n, bool rational, bool flat) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  splinekit::BezierPiece x;
  x.n = n;
  const double scale = std::pow(10.0, 3.0 * u(*g)), shift = 1e3 * u(*g);
  for (int i = 0; i < n; ++i) {
    const double w = rational ? std::pow(4.0, u(*g)) : 1.0;
    for (int c = 0; c < 3; ++c) {
      x.p[i][c] = c == 2 ? 0.0 : shift + scale * u(*g);
      x.h[i][c] = w * x.p[i][c];
    }
    x.h[i][3] = w;
  }
  x.t0 = 10.0 * u(*g);
  x.t1 = flat ? x.t0 : x.t0 + std::pow(10.0, 2.0 * u(*g));
  return x;
}

TEST(BezierParts, PartAndPointAreThoseOfTwoCuts) {
  std::mt19937 g(181226);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < 400; ++k) {
    const int n = 2 + static_cast<int>(g() % 15);
    const splinekit::BezierPiece x = random_piece(&g, n, k % 2 == 1, k % 25 == 0);
    const double len = x.t1 - x.t0, inf = std::numeric_limits<double>::infinity();
    const double inside = x.t0 + u(g) * len;
    const double params[] = {x.t0,
                             x.t1,
                             inside,
                             x.t0 + u(g) * len,
                             std::nextafter(x.t0, inf),
                             std::nextafter(x.t1, -inf),
                             std::nextafter(inside, inf),
                             std::nextafter(std::nextafter(inside, inf), inf),
                             x.t0 - 0.5 * len - 1.0,
                             x.t1 + 0.5 * len + 1.0};
    for (double s : params)
      for (double t : params) {
        if (!(s <= t)) continue;
        splinekit::BezierPiece part;
        splinekit::part_piece(x, s, t, &part);
        expect_same(part, two_cuts(x, s, t), "part");
        if (testing::Test::HasFailure()) FAIL() << "piece " << k << " s " << s << " t " << t;
      }
    for (double t : params) {
      double p[3];
      splinekit::part_point(x, t, p);
      const splinekit::BezierPiece at = two_cuts(x, t, t);
      for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(same_bits(p[c], at.p[0][c])) << "piece " << k << " t " << t << " coordinate " << c;
    }
  }
}

}  // namespace bezier_parts
