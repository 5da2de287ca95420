// Segment against quadrilateral and triangle (BSquadln, BSquadln2,
// BStrqdln2, BSquadtol): the rules as a table, every collapsed edge giving
// the quadrilateral's own (u, v), and random patches against an independent
// solution (the bilinear system by Newton from a grid of starts).
#include "cut_fixture.h"

using namespace xtest;

namespace {

struct QuadHit {
  BSrc rc = 0;
  int n = 0;
  P3 pt{};
  double u = -1, v = -1, t = -1;
  TRVshort out = 9;
};

QuadHit quad(const std::array<P3, 4> &q, const P3 &a, const P3 &b, double qdist) {
  const TRVpoint qp[4] = {{q[0][0], q[0][1], q[0][2]},
                          {q[1][0], q[1][1], q[1][2]},
                          {q[2][0], q[2][1], q[2][2]},
                          {q[3][0], q[3][1], q[3][2]}};
  const TRVpoint ln[2] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
  QuadHit h;
  BSquadln(qp, ln, qdist, &h.n, h.pt.data(), &h.u, &h.v, &h.t, &h.out, &h.rc);
  return h;
}

P3 bilinear(const std::array<P3, 4> &q, double u, double v) {
  P3 p;
  for (int c = 0; c < 3; ++c)
    p[c] = q[0][c] + u * (q[1][c] - q[0][c]) + v * (q[2][c] - q[0][c]) + u * v * (q[3][c] + q[0][c] - q[1][c] - q[2][c]);
  return p;
}

P3 on_line(const P3 &a, const P3 &b, double t) { return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])}; }

// Every solution (u, v, t) in [0, 1]^3 of P(u, v) = L(t) by Newton from a
// 6 x 6 x 3 grid of starts.
std::vector<std::array<double, 3>> solutions(const std::array<P3, 4> &q, const P3 &a, const P3 &b) {
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 3; ++k) {
        double x[3] = {i / 5.0, j / 5.0, k / 2.0};
        bool ok = false;
        for (int it = 0; it < 50; ++it) {
          const double u = x[0], v = x[1], t = x[2];
          P3 f, J[3];
          const P3 P = bilinear(q, u, v), L = on_line(a, b, t);
          for (int c = 0; c < 3; ++c) {
            f[c] = P[c] - L[c];
            const double w3 = q[3][c] + q[0][c] - q[1][c] - q[2][c];
            J[0][c] = q[1][c] - q[0][c] + v * w3;
            J[1][c] = q[2][c] - q[0][c] + u * w3;
            J[2][c] = -(b[c] - a[c]);
          }
          // Solve J dx = -f by Cramer.
          auto det = [](const P3 &x0, const P3 &x1, const P3 &x2) {
            return x0[0] * (x1[1] * x2[2] - x1[2] * x2[1]) - x1[0] * (x0[1] * x2[2] - x0[2] * x2[1]) +
                   x2[0] * (x0[1] * x1[2] - x0[2] * x1[1]);
          };
          const double D = det(J[0], J[1], J[2]);
          if (std::fabs(D) < 1e-14) break;
          const P3 mf{-f[0], -f[1], -f[2]};
          const double dx[3] = {det(mf, J[1], J[2]) / D, det(J[0], mf, J[2]) / D, det(J[0], J[1], mf) / D};
          for (int c = 0; c < 3; ++c) x[c] += dx[c];
          if (std::fabs(dx[0]) + std::fabs(dx[1]) + std::fabs(dx[2]) < 1e-14) {
            ok = true;
            break;
          }
        }
        if (!ok) continue;
        bool inside = true;
        for (double c : x) inside = inside && c >= -1e-9 && c <= 1 + 1e-9;
        if (!inside) continue;
        bool known = false;
        for (const auto &s : out) known = known || (std::fabs(s[0] - x[0]) + std::fabs(s[1] - x[1]) < 1e-7);
        if (!known) out.push_back({x[0], x[1], x[2]});
      }
  return out;
}

}  // namespace

TEST_F(IntersectTest, QuadrilateralRules) {
  const std::array<P3, 4> sq = {P3{0, 0, 0}, P3{2, 0, 0}, P3{0, 2, 0}, P3{2, 2, 0}};
  const double qd = 1e-3;
  // The segment starts on the first corner: that corner, even when parallel.
  {
    const QuadHit h = quad(sq, {0, 0, 0}, {1, 1, 0}, qd);
    ASSERT_EQ(h.rc, 0);
    ASSERT_EQ(h.n, 1);
    EXPECT_EQ(h.u, 0.0);
    EXPECT_EQ(h.v, 0.0);
    EXPECT_EQ(h.t, 0.0);
  }
  // Through the centre: u = v = 0.5, the point on the segment.
  {
    const QuadHit h = quad(sq, {1, 1, -1}, {1, 1, 3}, qd);
    ASSERT_EQ(h.n, 1);
    EXPECT_NEAR(h.u, 0.5, 1e-15);
    EXPECT_NEAR(h.v, 0.5, 1e-15);
    EXPECT_NEAR(h.t, 0.25, 1e-15);
    EXPECT_EQ(h.out, 0);
    EXPECT_LT(dist(h.pt.data(), P3{1, 1, 0}.data()), 1e-15);
  }
  // In the plane: none.
  EXPECT_EQ(quad(sq, {0.5, -1, 0}, {0.5, 3, 0}, qd).n, 0);
  // Just outside an edge by less than qdist: the clamped patch point, out 1;
  // farther: nothing and out 0.
  {
    const QuadHit h = quad(sq, {2 + 0.5 * qd, 1, -1}, {2 + 0.5 * qd, 1, 1}, qd);
    ASSERT_EQ(h.n, 1);
    EXPECT_EQ(h.out, 1);
    EXPECT_EQ(h.u, 1.0);
    EXPECT_LT(dist(h.pt.data(), P3{2, 1, 0}.data()), 1e-15);
    const QuadHit g = quad(sq, {2 + 2 * qd, 1, -1}, {2 + 2 * qd, 1, 1}, qd);
    EXPECT_EQ(g.n, 0);
    EXPECT_EQ(g.out, 0);
  }
  // Perpendicular and ending before the patch: qdist / 2 short is accepted
  // with t = 1, 2 qdist short is not.
  {
    const QuadHit h = quad(sq, {1, 1, 1}, {1, 1, 0.5 * qd}, qd);
    ASSERT_EQ(h.n, 1);
    EXPECT_EQ(h.t, 1.0);
    EXPECT_EQ(h.out, 1);
    EXPECT_EQ(quad(sq, {1, 1, 1}, {1, 1, 2 * qd}, qd).n, 0);
  }
  // A degenerate segment, two collapsed edges: nothing.
  EXPECT_EQ(quad(sq, {1, 1, 1}, {1, 1, 1}, qd).n, 0);
  EXPECT_EQ(quad({P3{0, 0, 0}, P3{0, 0, 0}, P3{1, 1, 0}, P3{1, 1, 0}}, {0.5, 0.5, -1}, {0.5, 0.5, 1}, qd).n, 0);
  // A twisted patch crossed twice by the segment: one point, the first root
  // in [0, 1].
  {
    const std::array<P3, 4> tw = {P3{0, 0, 0}, P3{1, 0, 1}, P3{0, 1, 1}, P3{1, 1, 0}};
    const P3 a{-0.1, -0.1, 0.32}, b{1.1, 1.1, 0.32};  // z = 2s - 2s^2 = 0.32 at s = 0.2 and 0.8
    const auto sols = solutions(tw, a, b);
    const QuadHit h = quad(tw, a, b, qd);
    ASSERT_EQ(h.rc, 0);
    ASSERT_EQ(h.n, 1);
    EXPECT_LT(dist(bilinear(tw, h.u, h.v).data(), on_line(a, b, h.t).data()), 1e-9);
    EXPECT_EQ(sols.size(), 2u);
    EXPECT_TRUE(std::fabs(h.u - 0.2) < 1e-12 || std::fabs(h.u - 0.8) < 1e-12) << h.u;
  }
}

TEST_F(IntersectTest, QuadrilateralWithACollapsedEdgeGivesItsOwnParameters) {
  // Each edge collapsed in turn: the returned (u, v) evaluate, by the
  // quadrilateral's own formula, to the returned point.
  const P3 A{0, 0, 0}, B{3, 0, 0.2}, C{0, 3, -0.1}, D{3, 3, 0.4};
  const std::array<std::array<P3, 4>, 4> quads = {
      std::array<P3, 4>{A, A, C, D},  // edge 0 (q0-q1)
      std::array<P3, 4>{A, B, C, C},  // edge 1 (q2-q3)
      std::array<P3, 4>{A, B, A, D},  // edge 2 (q0-q2)
      std::array<P3, 4>{A, B, C, B},  // edge 3 (q1-q3)
  };
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> r(0.1, 0.9);
  for (int e = 0; e < 4; ++e)
    for (int i = 0; i < 20; ++i) {
      const P3 target = bilinear(quads[e], r(gen), r(gen));
      const P3 a{target[0] + 0.1, target[1] - 0.2, target[2] + 1}, b{target[0] - 0.1, target[1] + 0.2, target[2] - 1};
      const QuadHit h = quad(quads[e], a, b, 1e-6);
      ASSERT_EQ(h.rc, 0);
      ASSERT_EQ(h.n, 1) << "edge " << e << " case " << i;
      EXPECT_LT(dist(h.pt.data(), target.data()), 1e-9) << "edge " << e;
      EXPECT_LT(dist(bilinear(quads[e], h.u, h.v).data(), target.data()), 1e-9) << "edge " << e << " case " << i;
    }
}

TEST_F(IntersectTest, QuadrilateralTolerances) {
  const P3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
  double ut = 0, vt = 0, tt = 0;
  BSrc rc = 0;
  BSquadtol(4, a.data(), b.data(), c.data(), d.data(), 0.01, &ut, &vt, &tt, &rc);
  EXPECT_DOUBLE_EQ(ut, 0.01);
  EXPECT_DOUBLE_EQ(vt, 0.01);
  const P3 b10{10, 0, 0}, c10{0, 10, 0}, d10{10, 10, 0};
  BSquadtol(4, a.data(), b10.data(), c10.data(), d10.data(), 0.01, &ut, &vt, &tt, &rc);
  EXPECT_DOUBLE_EQ(ut, 0.001);
  EXPECT_DOUBLE_EQ(vt, 0.001);
  BSquadtol(2, a.data(), b10.data(), nullptr, nullptr, 0.01, nullptr, nullptr, &tt, &rc);
  EXPECT_DOUBLE_EQ(tt, 0.001);
  BSquadtol(3, a.data(), b10.data(), c10.data(), nullptr, 0.01, &ut, &vt, nullptr, &rc);
  EXPECT_DOUBLE_EQ(ut, 0.001);
  EXPECT_NEAR(vt, 0.01 / (0.5 * (std::sqrt(200.0) + 10)), 1e-15);
}

TEST_F(IntersectTest, QuadrilateralsAgainstNewton) {
  // Random flat and twisted convex patches with random segments through a
  // random patch point (and segments that miss): the point found is a
  // solution, and a segment with a solution inside gets one.
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> c(-1, 1), r(0.05, 0.95);
  int hits = 0, misses = 0;
  for (int i = 0; i < 400; ++i) {
    std::array<P3, 4> q;
    // Corners of a unit-ish square moved by up to 0.4: convex patches (a
    // folded one has two (u, v) per plane point, of which the first root is
    // taken).
    for (auto &p : q) p = {0.4 * c(gen), 0.4 * c(gen), 0.3 * c(gen) * (i % 2)};
    q[1][0] += 2;
    q[2][1] += 2;
    q[3][0] += 2;
    q[3][1] += 2;
    const P3 target = bilinear(q, r(gen), r(gen));
    P3 dir{c(gen), c(gen), 1.0};
    const bool through = i % 4 != 3;
    const P3 a{target[0] + dir[0], target[1] + dir[1], target[2] + dir[2] + (through ? 0 : 3)},
        b{target[0] - 0.5 * dir[0], target[1] - 0.5 * dir[1], target[2] - 0.5 * dir[2] + (through ? 0 : 3)};
    const auto sols = solutions(q, a, b);
    const QuadHit h = quad(q, a, b, 1e-7);
    ASSERT_EQ(h.rc, 0);
    if (h.n == 1) {
      ++hits;
      EXPECT_LT(dist(bilinear(q, h.u, h.v).data(), on_line(a, b, h.t).data()), 1e-7) << i;
      EXPECT_LT(dist(h.pt.data(), on_line(a, b, h.t).data()), 1e-7) << i;
    } else {
      ++misses;
      EXPECT_TRUE(sols.empty()) << "case " << i << ": a solution at u " << sols[0][0] << " v " << sols[0][1] << " t "
                                << sols[0][2] << " twisted " << (i % 2) << " through " << through;
    if (!sols.empty() && h.n == 0) {
      for (auto &p : q) std::printf("  corner %.17g %.17g %.17g\n", p[0], p[1], p[2]);
      std::printf("  a %.17g %.17g %.17g\n  b %.17g %.17g %.17g\n", a[0], a[1], a[2], b[0], b[1], b[2]);
    }
    }
    if (!sols.empty()) {
      EXPECT_EQ(h.n, 1) << i;
    }
  }
  std::printf("segments against quadrilaterals: %d points, %d misses\n", hits, misses);
}
