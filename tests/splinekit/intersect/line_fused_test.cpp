// Lines against full cylinders and cones: the single closed-form pass that
// BSxlngmcyl and BSxlngmcon take first against the chain of general
// routines it stands in for, over a table of random lines and segments and
// the awkward ones (along the axis, through the apex, along a ruling,
// tangent, on the seam, through the end circles). Return codes, counts,
// points and (u, v) agree; the pass answers for most random lines.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/analytic.h"

namespace line_fused {

namespace sa = splinekit::analytic;

struct Buffers {
  std::vector<double> poles = std::vector<double>(3 * 200), weights = std::vector<double>(200),
                      uk = std::vector<double>(40), vk = std::vector<double>(40);
  std::vector<double> cpoles = std::vector<double>(60), cknots = std::vector<double>(40),
                      cweights = std::vector<double>(20);
  TRVbsp_surface sf{};
  TRVbsp_curve cv{};
  Buffers() {
    sf.poles = poles.data();
    sf.weights = weights.data();
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
    cv.poles = cpoles.data();
    cv.knots = cknots.data();
    cv.weights = cweights.data();
  }
};

// A surface record, recognised once.
struct Kind {
  std::string name;
  Buffers b;
  BSgeom_bsp_surf g{};
  bool cone = false;
  double axis[3] = {0, 0, 1}, base[3] = {0, 0, 0}, height = 0.0, r0 = 0.0, r1 = 0.0;
};

void cylinder(Kind &k, double r, const double *c, const double *top) {
  BSrc rc = 0;
  double n[3], u[3];
  for (int i = 0; i < 3; ++i) n[i] = top[i] - c[i];
  int t = 0;
  BSprepcirc(&rc, c, &r, n, &k.b.cv, u, &t);
  ASSERT_EQ(rc, 0);
  BSsf_proj(&rc, &k.b.cv, c, top, &k.b.sf);
  ASSERT_EQ(rc, 0);
}

void cone(Kind &k, const double *a, const double *b) {
  BSrc rc = 0;
  k.b.cv.order = 2;
  k.b.cv.num_poles = 2;
  k.b.cv.num_knots = 4;
  k.b.cv.rational = 0;
  k.b.cv.weights = nullptr;
  for (int i = 0; i < 3; ++i) {
    k.b.cpoles[i] = a[i];
    k.b.cpoles[3 + i] = b[i];
  }
  k.b.cknots[0] = k.b.cknots[1] = 0;
  k.b.cknots[2] = k.b.cknots[3] = 1;
  const double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 1}, st = 0.0, sw = 360.0;
  const TRVshort full = 1;
  BSsf_rev(&rc, p1, p2, &k.b.cv, &full, &st, &sw, &k.b.sf);
  ASSERT_EQ(rc, 0);
  k.cone = true;
}

std::vector<Kind> &kinds() {
  static std::vector<Kind> out = [] {
    std::vector<Kind> v(6);
    {
      const double c[3] = {0, 0, 0}, top[3] = {0, 0, 5};
      cylinder(v[0], 2.0, c, top);
      v[0].name = "cylinder";
    }
    {
      const double c[3] = {1, -1, 0.5}, top[3] = {1, -1, -2.5};  // axis downwards
      cylinder(v[1], 1.5, c, top);
      v[1].name = "cylinder down";
    }
    {
      const double a[3] = {1, 0, 0}, b[3] = {3, 0, 4};
      cone(v[2], a, b);
      v[2].name = "frustum";
    }
    {
      const double a[3] = {0, 0, 0}, b[3] = {2, 0, 4};
      cone(v[3], a, b);
      v[3].name = "cone with apex";
    }
    {
      const double a[3] = {3, 0, 1}, b[3] = {1, 0, 4};
      cone(v[4], a, b);
      v[4].name = "frustum narrowing";
    }
    {
      const double c[3] = {-0.7, 1.3, 0.2}, top[3] = {1.9, -0.4, 3.1};  // an oblique axis
      cylinder(v[5], 1.7, c, top);
      v[5].name = "cylinder oblique";
    }
    for (Kind &k : v) {
      k.g.bspsf = &k.b.sf;
      BSrc rc = 0;
      BSsftgeomsf(&k.g, 0, 0, &rc);
      EXPECT_EQ(rc, 0) << k.name;
      EXPECT_EQ(k.g.type, k.cone ? 3 : 2) << k.name;
    }
    return v;
  }();
  return out;
}

struct Line {
  double p1[3], p2[3];
  TRVshort infinite;
  std::string what;
};

// The awkward lines of a kind, from its record: along the axis, through the
// apex, along a ruling, tangent, through the seam, through the end circles.
std::vector<Line> awkward(const Kind &k) {
  const BSgeom_bsp_surf &g = k.g;
  std::vector<Line> out;
  auto add = [&](const double *p, const double *d, const char *what) {
    Line l{{p[0], p[1], p[2]}, {d[0], d[1], d[2]}, 1, what};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double &x : l.p2) x /= n;
    out.push_back(l);
  };
  const double *ax = g.vec1, *sv = g.vec2;
  double side[3];
  splinekit::cross3(ax, sv, side);
  const double rmid = k.cone ? 0.5 * (g.len1 + g.len2) : g.len1;
  double mid[3], p[3], d[3];
  for (int c = 0; c < 3; ++c) mid[c] = 0.5 * (g.pt1[c] + g.pt2[c]);
  add(mid, ax, "along the axis");
  for (int c = 0; c < 3; ++c) p[c] = mid[c] + 0.5 * rmid * side[c];
  add(p, ax, "parallel to the axis");
  for (int c = 0; c < 3; ++c) p[c] = mid[c] + rmid * sv[c];
  add(p, side, "tangent on the seam");
  for (int c = 0; c < 3; ++c) d[c] = sv[c] + 0.3 * ax[c];
  add(mid, d, "through the seam");
  for (int c = 0; c < 3; ++c) d[c] = side[c] + 1e-9 * ax[c];
  for (int c = 0; c < 3; ++c) p[c] = mid[c] + (rmid + 0.3 * BSparameters[BSTOLDIST]) * sv[c];
  add(p, d, "tangent within the tolerance");
  for (int c = 0; c < 3; ++c) p[c] = g.pt1[c] + 0.5 * g.len1 * side[c];
  add(p, sv, "in the plane of the first end");
  for (int c = 0; c < 3; ++c) p[c] = g.pt2[c] + 0.5 * g.len2 * side[c];
  add(p, sv, "in the plane of the second end");
  for (int c = 0; c < 3; ++c) {
    p[c] = g.pt1[c] + g.len1 * sv[c];
    d[c] = g.pt2[c] - g.len2 * side[c] - p[c];
  }
  add(p, d, "through an end circle");
  if (k.cone) {
    add(g.pt5, side, "through the apex");
    for (int c = 0; c < 3; ++c) {
      d[c] = (g.pt2[c] + g.len2 * sv[c]) - (g.pt1[c] + g.len1 * sv[c]);
      p[c] = g.pt1[c] + g.len1 * sv[c];
    }
    add(p, d, "along a ruling");
    for (int c = 0; c < 3; ++c) p[c] = mid[c] + 0.2 * side[c];
    add(p, d, "parallel to a ruling");
  }
  return out;
}

std::vector<Line> random_lines(int n) {
  std::mt19937 gen(4099);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  std::vector<Line> out;
  for (int i = 0; i < n; ++i) {
    Line l{};
    l.infinite = i % 4 != 0;
    for (int c = 0; c < 3; ++c) l.p1[c] = 3.0 * U(gen);
    l.p1[2] += 2.0;
    double len = 0.0;
    do {
      for (double &x : l.p2) x = U(gen);
      len = std::sqrt(l.p2[0] * l.p2[0] + l.p2[1] * l.p2[1] + l.p2[2] * l.p2[2]);
    } while (len < 0.1);
    for (double &x : l.p2) x /= len;
    if (!l.infinite)
      for (int c = 0; c < 3; ++c) l.p2[c] = l.p1[c] + 4.0 * l.p2[c];
    l.what = "random " + std::to_string(i);
    out.push_back(l);
  }
  return out;
}

struct Answer {
  BSrc rc = 0;
  int n = 0;
  TRVpoint pts[2] = {};
  double uv[4] = {};
};

TEST(LineFused, TheSinglePassAgreesWithTheGeneralChain) {
  std::vector<Line> lines = random_lines(4000);
  for (Kind &k : kinds()) {
    std::vector<Line> table = awkward(k);
    table.insert(table.end(), lines.begin(), lines.end());
    int answered = 0, hits = 0;
    for (const Line &l : table) {
      SCOPED_TRACE(k.name + ": " + l.what);
      Answer fused, chain;
      if (k.cone) {
        BSxlngmcon(l.p1, l.p2, l.infinite, &k.g, fused.pts, fused.uv, &fused.n, &fused.rc);
        sa::line_cone_chain(l.p1, l.p2, l.infinite, &k.g, chain.pts, chain.uv, &chain.n, &chain.rc);
      } else {
        BSxlngmcyl(l.p1, l.p2, l.infinite, &k.g, fused.pts, fused.uv, &fused.n, &fused.rc);
        sa::line_cylinder_chain(l.p1, l.p2, l.infinite, &k.g, chain.pts, chain.uv, &chain.n, &chain.rc);
      }
      ASSERT_EQ(fused.rc, chain.rc);
      ASSERT_EQ(fused.n, chain.n);
      for (int i = 0; i < chain.n; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(fused.pts[i][c], chain.pts[i][c], 1e-12) << "point " << i;
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(fused.uv[2 * i + c], chain.uv[2 * i + c], 1e-12) << "point " << i;
      }
      if (l.what.rfind("random", 0) != 0) continue;
      // How often the single pass answers by itself (infinite lines).
      if (!l.infinite) continue;
      TRVpoint p[2];
      BSrc rc = 0;
      const int n = k.cone ? sa::line_cone_fused(l.p1, l.p2, &k.g, p, fused.uv, &rc)
                           : sa::line_cylinder_fused(l.p1, l.p2, &k.g, p, fused.uv, &rc);
      if (chain.n > 0) ++hits;
      if (n > 0) ++answered;
    }
    EXPECT_GT(hits, 500) << k.name;
    EXPECT_GT(answered, hits * 9 / 10) << k.name;
  }
}

// Where the pass must decline, it does: the general routines' special
// cases and snaps apply there.
TEST(LineFused, DeclinesTheAwkwardLines) {
  for (Kind &k : kinds()) {
    for (const Line &l : awkward(k)) {
      if (l.what == "through the seam" || l.what.find("plane of") != std::string::npos ||
          (k.cone && l.what.rfind("tangent", 0) == 0) ||
          l.what == "through an end circle" || l.what == "parallel to a ruling")
        continue;  // answered or declined by the points' own places; a cone's tangent
                 // line is a double root of its quadratic, as in the chain
      SCOPED_TRACE(k.name + ": " + l.what);
      TRVpoint p[2];
      BSrc rc = 0;
      double uv[4];
      const int n = k.cone ? sa::line_cone_fused(l.p1, l.p2, &k.g, p, uv, &rc)
                           : sa::line_cylinder_fused(l.p1, l.p2, &k.g, p, uv, &rc);
      EXPECT_EQ(n, -1);
    }
  }
}

// The closest points of two lines by the lean copy of BSlldist's steps
// are BSlldist's bits: the order of a cylinder's two crossings follows
// from their rounding. Lines of all scales and directions (unit and not),
// along the coordinate axes, nearly parallel and far apart.
TEST(LineFused, TheClosestPairIsBSlldistsBits) {
  std::mt19937 gen(8111);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 5);
  auto direction = [&](double *d, bool unit) {
    const int kind = pick(gen);
    double n = 0.0;
    do {
      for (int c = 0; c < 3; ++c) d[c] = kind == 0 ? (c == 2 ? 1.0 : 0.0) : kind == 1 ? (c == 0 ? -1.0 : 0.0) : U(gen);
      if (kind == 2) d[1] = 0.0;
      n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    } while (!(n > 0.1));
    if (unit)
      for (int c = 0; c < 3; ++c) d[c] /= n;
  };
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    const double scale = std::pow(10.0, 4.0 * U(gen));
    double q1[3], q2[3], u1[3], u2[3];
    for (int c = 0; c < 3; ++c) {
      q1[c] = scale * U(gen);
      q2[c] = scale * U(gen);
    }
    direction(u1, i % 5 != 0);
    direction(u2, i % 7 != 0);
    if (i % 11 == 0)  // nearly parallel
      for (int c = 0; c < 3; ++c) u2[c] = u1[c] + std::pow(10.0, -1.0 - 7.0 * (U(gen) + 1.0)) * U(gen);
    double a[3], b[3];
    if (!sa::skew_closest_pair(q1, q2, u1, u2, a, b)) continue;
    SCOPED_TRACE(i);
    TRVboolean parallel = 1;
    double dist = 0.0, r1[3], r2[3];
    BSrc rc = 0;
    BSlldist(&rc, q1, q2, u1, u2, &parallel, &dist, r1, r2);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(parallel, 0);
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(a[c], r1[c]);
      ASSERT_EQ(b[c], r2[c]);
    }
    ++compared;
  }
  EXPECT_GT(compared, 170000);
}

// Two crossings of a line with a cylinder come in the order of the chain
// (BSrpoly's roots, ordered by the rounding of the closest points) on a
// large table of lines of several scales, through the cylinders' boxes,
// passing at all distances from the axis, and the awkward ones.
TEST(LineFused, TwoCrossingsComeInTheChainsOrder) {
  std::mt19937 gen(7717);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  for (Kind &k : kinds()) {
    if (k.cone) continue;
    std::vector<Line> table = awkward(k);
    const BSgeom_bsp_surf &g = k.g;
    for (int i = 0; i < 30000; ++i) {
      Line l{};
      l.infinite = 1;
      const double reach = (i % 3 == 0 ? 0.9 : 2.0) * g.len1;
      for (int c = 0; c < 3; ++c) l.p1[c] = 0.5 * (g.pt1[c] + g.pt2[c]) + reach * U(gen) + (i % 4 == 0 ? 40.0 * U(gen) : 0.0);
      double n = 0.0;
      do {
        for (double &x : l.p2) x = U(gen);
        n = std::sqrt(l.p2[0] * l.p2[0] + l.p2[1] * l.p2[1] + l.p2[2] * l.p2[2]);
      } while (n < 0.1);
      for (double &x : l.p2) x /= n;
      l.what = "order " + std::to_string(i);
      table.push_back(l);
    }
    int two = 0;
    for (const Line &l : table) {
      Answer fused, chain;
      BSxlngmcyl(l.p1, l.p2, l.infinite, &k.g, fused.pts, fused.uv, &fused.n, &fused.rc);
      sa::line_cylinder_chain(l.p1, l.p2, l.infinite, &k.g, chain.pts, chain.uv, &chain.n, &chain.rc);
      SCOPED_TRACE(k.name + ": " + l.what);
      ASSERT_EQ(fused.rc, chain.rc);
      ASSERT_EQ(fused.n, chain.n);
      if (chain.n != 2) continue;
      ++two;
      for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(fused.pts[i][c], chain.pts[i][c], 1e-12) << "point " << i;
    }
    EXPECT_GT(two, 3000) << k.name;
  }
}

}  // namespace line_fused
