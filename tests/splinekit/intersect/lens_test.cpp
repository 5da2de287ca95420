// Two curves that cut into each other a little way and leave each other
// again (a lens): both crossings come back, however shallow the lens
// (depths from 1.5 dist_tol), however small the angle (from 0.1 degree),
// wherever the lens lies on the spans (on their halving points or away),
// for orders 3 to 8 and a rational curve. The lenses are built in closed
// form: two graphs over one axis that differ by a quadratic with its roots
// at the crossings.
#include <string>
#include <vector>

#include "intersect_fixture.h"

using namespace xtest;

namespace {

// One lens: the graph of f over [x0, x1] and the graph of f + g over
// [y0, y1], g(x) = c (x - a)(x - b), c = tan^2(angle) / (4 depth), so that
// the second dips below the first by `depth` between the crossings at x = a
// and x = b, b - a = 4 depth / tan(angle), where the slopes differ by
// tan(angle). Each graph is one Bezier span, x linear in the parameter (the
// first one, when rational, reparametrized by s = l t / (l t + 1 - t), which
// gives the weights l^i and leaves the points in place), placed in space by
// a rigid motion.
struct Lens {
  int order;
  double depth, angle_deg;  // depth in dist_tol
  double centre;            // of the lens on the x axis
  double x0, x1, y0, y1;    // the graphs' ranges of x
  double k0, k1;            // knots of the second curve (k0 > k1: it runs backwards in x)
  double lambda;            // 1: the first curve polynomial
};

struct Built {
  Owned first, second;
  P3 crossing[2];
  double par_first[2], par_second[2];
  double sine;  // of the smaller crossing angle
};

Built build(const Lens &l, const Motion &m, double tol) {
  // f: a curved graph of degree order - 1.
  const std::vector<double> all = {0.1, 0.3, 0.6, -0.35, 0.25, -0.15, 0.1, -0.05};
  std::vector<double> f(all.begin(), all.begin() + l.order);
  const double t = std::tan(l.angle_deg * kPi / 180.0), h = l.depth * tol;
  const double w = 4.0 * h / t, c = t * t / (4.0 * h);
  const double a = l.centre - w / 2, b = l.centre + w / 2;
  std::vector<double> g = f;
  g[0] += c * a * b;
  g[1] += -c * (a + b);
  g[2] += c;
  const int n = l.order - 1;
  auto graph = [&](const std::vector<double> &p, double x0, double x1) {
    const std::vector<double> ys = bernstein(substituted(p, x0, x1), n);
    std::vector<double> cart;
    for (int i = 0; i <= n; ++i) {
      const double pt[3] = {x0 + (x1 - x0) * i / n, ys[i], 0.0};
      const P3 q = m.apply(pt);
      cart.insert(cart.end(), q.begin(), q.end());
    }
    return cart;
  };
  std::vector<double> w8;
  if (l.lambda != 1.0)
    for (int i = 0; i <= n; ++i) w8.push_back(std::pow(l.lambda, i));
  std::vector<double> kn(l.order, 0.0);
  kn.insert(kn.end(), l.order, 1.0);
  Built out;
  out.first = make(l.order, kn, graph(f, l.x0, l.x1), w8);
  std::vector<double> kn2(l.order, std::min(l.k0, l.k1));
  kn2.insert(kn2.end(), l.order, std::max(l.k0, l.k1));
  // Running backwards: the graph from y1 to y0 on rising knots.
  out.second = l.k0 < l.k1 ? make(l.order, kn2, graph(g, l.y0, l.y1))
                           : make(l.order, kn2, graph(g, l.y1, l.y0));
  double smallest = 1.0;
  for (int k = 0; k < 2; ++k) {
    const double x = k == 0 ? a : b;
    const double pt[3] = {x, poly_value(f, x), 0.0};
    out.crossing[k] = m.apply(pt);
    const double s = (x - l.x0) / (l.x1 - l.x0);
    out.par_first[k] = s / (l.lambda - l.lambda * s + s);
    out.par_second[k] = l.k0 + (l.k1 - l.k0) * (x - l.y0) / (l.y1 - l.y0);
    const double s1 = poly_slope(f, x), s2 = poly_slope(g, x);
    smallest = std::min(smallest, std::fabs(s2 - s1) / std::sqrt((1 + s1 * s1) * (1 + s2 * s2)));
  }
  out.sine = smallest;
  return out;
}

// Both crossings of the lens are returned, each within its reach (dist_tol
// over the sine of the crossing angle: the stretch over which the curves
// stay within dist_tol of each other) of its closed form; every point
// returned lies within that reach of one of them, at parameters that name
// points within dist_tol of it. (At the smallest angles a crossing may come
// back more than once, at places of its reach farther apart than the
// duplicate distance.)
void expect_lens(const Built &b, const Crossings &r, double tol, const std::string &what) {
  ASSERT_EQ(r.rc, 0) << what;
  EXPECT_EQ(r.num_over(), 0) << what;
  const double reach = tol / b.sine;
  for (int k = 0; k < 2; ++k) {
    EXPECT_LT(off(b.first->cv, b.par_first[k], b.crossing[k]), 1e-9) << what << " closed form " << k;
    EXPECT_LT(off(b.second->cv, b.par_second[k], b.crossing[k]), 1e-9) << what << " closed form " << k;
  }
  bool found[2] = {false, false};
  for (size_t i = 0; i < r.pts.size(); ++i) {
    int near = -1;
    for (int k = 0; k < 2; ++k)
      if (dist(r.pts[i].data(), b.crossing[k].data()) < 2 * reach) near = k;
    EXPECT_GE(near, 0) << what << " point " << i << " at " << r.p0[i] << " " << r.p1[i] << " is no crossing";
    if (near >= 0) found[near] = true;
    EXPECT_LT(off(b.first->cv, r.p0[i], r.pts[i]), tol) << what << " point " << i;
    EXPECT_LT(off(b.second->cv, r.p1[i], r.pts[i]), tol) << what << " point " << i;
  }
  for (int k = 0; k < 2; ++k)
    EXPECT_TRUE(found[k]) << what << ": crossing at " << b.par_first[k] << " " << b.par_second[k] << " missed";
}

TEST_F(IntersectTest, LensesGiveBothCrossings) {
  const double tol = BSparameters[BSTOLDIST];
  const Motion m = motion_into_space();
  const Motion flat = motion_in_plane();
  int cases = 0;
  for (int order = 3; order <= 8; ++order)
    for (const double depth : {1.5, 4.0, 18.0})
      for (const double angle : {0.1, 0.45, 2.0})
        for (const int place : {0, 1, 2}) {
          Lens l{order, depth, angle, 0.5, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 1.0};
          if (place == 1) {  // away from the halving points, the second curve backwards
            l.centre = 0.37;
            l.y0 = -0.2;
            l.y1 = 1.3;
            l.k0 = 2.0;
            l.k1 = -1.0;
          } else if (place == 2) {  // on the first curve's halving point only, rational
            l.x0 = 0.1;
            l.x1 = 0.9;
            l.y0 = -0.4;
            l.y1 = 1.1;
            l.k0 = -1.667;
            l.k1 = 0.977;
            l.lambda = order == 5 ? 1.6 : 1.0;
          }
          const Built b = build(l, order % 2 ? m : flat, tol);
          for (const bool rem_dup : {true, false})
            for (const bool swapped : {false, true}) {
              const std::string what = "order " + std::to_string(order) + " depth " + std::to_string(depth) +
                                       " angle " + std::to_string(angle) + " place " + std::to_string(place) +
                                       (rem_dup ? " rem_dup" : "") + (swapped ? " swapped" : "");
              const Crossings r = swapped ? intersect_swapped(b.first->cv, b.second->cv, rem_dup)
                                          : intersect(b.first->cv, b.second->cv, rem_dup);
              expect_lens(b, r, tol, what);
              ++cases;
            }
        }
  EXPECT_GT(cases, 0);
}

// Two recorded lenses (orders 5 and 4, 17.7 and 10.5 dist_tol deep, at 0.82
// and 0.42 degrees, crossings either side of each curve's middle): both
// crossings, with duplicates removed or not and either curve first.
TEST_F(IntersectTest, RecordedLensesGiveBothCrossings) {
  const double tol = BSparameters[BSTOLDIST];
  const struct {
    const char *file;
    double par0[2], par1[2], sine;
  } cases[] = {{"lens_pair_1.txt", {0.498759545272557, 0.5012404680082707}, {-0.34794123008441735, -0.34138127035035004},
                std::sin(0.82 * kPi / 180)},
               {"lens_pair_2.txt", {0.8707589605290718, 0.8734738147272074}, {0.498553275471662, 0.501447315956782},
                std::sin(0.42 * kPi / 180)}};
  for (const auto &cs : cases) {
    std::vector<Owned> cv = recorded_curves(cs.file);
    ASSERT_EQ(cv.size(), 2u) << cs.file;
    P3 crossing[2];
    for (int k = 0; k < 2; ++k) {
      crossing[k] = at(cv[0]->cv, cs.par0[k]);
      ASSERT_LT(off(cv[1]->cv, cs.par1[k], crossing[k]), 1e-9) << cs.file;
    }
    const double reach = tol / cs.sine;
    for (const bool rem_dup : {true, false})
      for (const bool swapped : {false, true}) {
        const std::string what = std::string(cs.file) + (rem_dup ? " rem_dup" : "") + (swapped ? " swapped" : "");
        const Crossings r = swapped ? intersect_swapped(cv[0]->cv, cv[1]->cv, rem_dup)
                                    : intersect(cv[0]->cv, cv[1]->cv, rem_dup);
        ASSERT_EQ(r.rc, 0) << what;
        ASSERT_EQ(r.pts.size(), 2u) << what;
        for (int k = 0; k < 2; ++k) {
          EXPECT_LT(dist(r.pts[k].data(), crossing[k].data()), reach) << what << " crossing " << k;
          EXPECT_LT(off(cv[0]->cv, r.p0[k], r.pts[k]), tol) << what << " crossing " << k;
          EXPECT_LT(off(cv[1]->cv, r.p1[k], r.pts[k]), tol) << what << " crossing " << k;
        }
      }
  }
}

}  // namespace
