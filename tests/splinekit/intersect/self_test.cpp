// BScv_slfint and its parts (BSspnslfint, BSls_slfint, BSendptinbx): a
// figure eight, a loop in one span, a row of loops of a prolate cycloid
// (closed forms), a crossing on a knot, closed curves (their seam is no
// crossing), straight curves running back over themselves, overlaps on
// neighbouring spans merged, curves in space against a dense-sampling
// reference, and curves crowded into themselves against a dense polyline.
#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../offset/offset_record.h"
#include "cut_fixture.h"

using namespace xtest;

namespace {

// Prolate cycloid x = s - a sin s, y = 1 - a cos s (a > 1) with a loop about
// every s = 2 pi k; z = h cos s keeps its crossings in space.
Owned cycloid(double a, double s0, double s1, int pieces, double h = 0.0) {
  return hermite([=](double s) { return P3{s - a * std::sin(s), 1 - a * std::cos(s), h * std::cos(s)}; },
                 [=](double s) { return P3{1 - a * std::cos(s), a * std::sin(s), -h * std::sin(s)}; }, s0, s1, pieces);
}

// sigma with sigma = a sin sigma: the loop about 2 pi k closes at 2 pi k -+ sigma.
double loop_half_width(double a) {
  double s = 2.0;
  for (int i = 0; i < 60; ++i) s -= (s - a * std::sin(s)) / (1 - a * std::cos(s));
  return s;
}

void expect_pairs_ordered(const SelfCut &r, const std::string &what) {
  for (size_t k = 0; k < r.a.size(); ++k) EXPECT_LE(r.a[k], r.b[k]) << what << " pair " << k;
  for (size_t k = 0; k < r.c.size(); ++k) EXPECT_LT(r.c[k], r.d[k]) << what << " overlap " << k;
  EXPECT_TRUE(r.all_null_when_empty) << what << ": an empty kind's arrays are not NULL";
}

bool has_pair(const SelfCut &r, double a, double b, double tol) {
  for (size_t k = 0; k < r.a.size(); ++k)
    if (std::fabs(r.a[k] - a) < tol && std::fabs(r.b[k] - b) < tol) return true;
  return false;
}

// Crossings of a curve with itself by dense sampling and Newton: segment
// pairs of a fine polyline that come close, refined, kept when the two
// parameters differ.
std::vector<std::pair<double, double>> dense_self_crossings(const TRVbsp_curve &cv, int samples = 6000) {
  const double s0 = start_of(cv), s1 = end_of(cv);
  std::vector<P3> p(samples + 1);
  std::vector<double> t(samples + 1);
  for (int i = 0; i <= samples; ++i) {
    t[i] = s0 + (s1 - s0) * i / samples;
    p[i] = at(cv, t[i]);
  }
  double step = 0.0;
  for (int i = 0; i < samples; ++i) step = std::max(step, dist(p[i].data(), p[i + 1].data()));
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < samples; ++i)
    for (int j = i + 3; j < samples; ++j) {
      if (dist(p[i].data(), p[j].data()) > 2 * step) continue;
      double u = t[i], v = t[j];
      if (!newton(cv, cv, u, v) || std::fabs(u - v) < 1e-4 * (s1 - s0)) continue;
      if (u > v) std::swap(u, v);
      bool known = false;
      for (auto [a, b] : out) known = known || (std::fabs(a - u) < 1e-6 && std::fabs(b - v) < 1e-6);
      if (!known) out.push_back({u, v});
    }
  return out;
}

// Crossings of a planar curve with itself by a dense polyline: per_span
// points a non-empty span (uniform in the parameter), every pair of segments
// that are not neighbours and cross properly, found through a grid of cells;
// the parameters interpolated along each segment.
// At an inner knot of multiplicity order the curve may jump: the spans on
// either side end at their own end points (evaluated just off the knot) and
// no segment joins them.
std::vector<std::pair<double, double>> polyline_self_crossings(const TRVbsp_curve &cv, int per_span) {
  std::vector<double> t;
  std::vector<P3> p;
  std::vector<char> gap;  // no segment from point i to point i + 1
  bool open = true;       // the next span starts a new run of points
  for (int s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], b = cv.knots[s + 1];
    if (!(b > a)) continue;
    const bool breaks = s + cv.order <= cv.num_poles - 1 && cv.knots[s + cv.order] == b;
    for (int i = open ? 0 : 1; i <= per_span; ++i) {
      const double u = a + (b - a) * i / per_span;
      t.push_back(u);
      const double off = i == per_span && breaks ? -1e-9 : i == 0 && !t.empty() ? 1e-9 : 0.0;
      p.push_back(at(cv, u + off * (b - a)));
      gap.push_back(0);
    }
    if (breaks) gap.back() = 1;
    open = breaks;
  }
  const int segs = static_cast<int>(p.size()) - 1;
  double lo[2] = {p[0][0], p[0][1]}, hi[2] = {p[0][0], p[0][1]}, length = 0.0;
  for (const P3 &q : p)
    for (int c = 0; c < 2; ++c) {
      lo[c] = std::min(lo[c], q[c]);
      hi[c] = std::max(hi[c], q[c]);
    }
  for (int i = 0; i < segs; ++i) length += dist(p[i].data(), p[i + 1].data());
  // Cells about two segments wide, but no more than 512 along the larger
  // side of the box (a compact curve sampled densely would take a grid of
  // the square of its segments).
  const double cell = std::max(2.0 * length / segs, std::max(hi[0] - lo[0], hi[1] - lo[1]) / 512);
  const int nx = static_cast<int>((hi[0] - lo[0]) / cell) + 1, ny = static_cast<int>((hi[1] - lo[1]) / cell) + 1;
  std::vector<std::vector<int>> grid(static_cast<size_t>(nx) * ny);
  std::vector<int> first_x(static_cast<size_t>(segs)), first_y(static_cast<size_t>(segs));
  for (int i = 0; i < segs; ++i) {
    if (gap[static_cast<size_t>(i)]) continue;
    const int x0 = static_cast<int>((std::min(p[i][0], p[i + 1][0]) - lo[0]) / cell);
    const int x1 = static_cast<int>((std::max(p[i][0], p[i + 1][0]) - lo[0]) / cell);
    const int y0 = static_cast<int>((std::min(p[i][1], p[i + 1][1]) - lo[1]) / cell);
    const int y1 = static_cast<int>((std::max(p[i][1], p[i + 1][1]) - lo[1]) / cell);
    first_x[static_cast<size_t>(i)] = x0;
    first_y[static_cast<size_t>(i)] = y0;
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y) grid[static_cast<size_t>(x) * ny + y].push_back(i);
  }
  auto side = [&](int i, int j) {  // of point j against segment i
    return (p[i + 1][0] - p[i][0]) * (p[j][1] - p[i][1]) - (p[i + 1][1] - p[i][1]) * (p[j][0] - p[i][0]);
  };
  // Each pair of segments is tested in the first cell they share.
  std::vector<std::pair<int, int>> pairs;
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y) {
      const auto &in = grid[static_cast<size_t>(x) * ny + y];
      for (size_t a = 0; a < in.size(); ++a)
        for (size_t b = a + 1; b < in.size(); ++b) {
          const int i = std::min(in[a], in[b]), j = std::max(in[a], in[b]);
          if (j < i + 2 || std::max(first_x[i], first_x[j]) != x || std::max(first_y[i], first_y[j]) != y) continue;
          const double d1 = side(i, j), d2 = side(i, j + 1), d3 = side(j, i), d4 = side(j, i + 1);
          if ((d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0))
            if ((d3 < 0 && d4 > 0) || (d3 > 0 && d4 < 0)) pairs.push_back({i, j});
        }
    }
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::pair<double, double>> out;
  for (const auto &[i, j] : pairs) {
    const double d1 = side(i, j), d2 = side(i, j + 1), d3 = side(j, i), d4 = side(j, i + 1);
    out.push_back({t[i] + d3 / (d3 - d4) * (t[i + 1] - t[i]), t[j] + d1 / (d1 - d2) * (t[j + 1] - t[j])});
  }
  return out;
}

}  // namespace

TEST_F(IntersectTest, SelfFigureEight) {
  // x = sin s, y = sin 2s / 2 on [-0.3, pi + 0.3] passes the origin at s = 0
  // and s = pi.
  Owned eight = hermite([](double s) { return P3{std::sin(s), 0.5 * std::sin(2 * s), 0}; },
                        [](double s) { return P3{std::cos(s), std::cos(2 * s), 0}; }, -0.3, kPi + 0.3, 40);
  const SelfCut r = self_cut(eight->cv);
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(r.a.size(), 1u);
  EXPECT_TRUE(r.c.empty());
  EXPECT_NEAR(r.a[0], 0.0, 1e-4);
  EXPECT_NEAR(r.b[0], kPi, 1e-4);
  EXPECT_LT(dist(at(eight->cv, r.a[0]).data(), at(eight->cv, r.b[0]).data()), 1e-6);
  expect_pairs_ordered(r, "figure eight");
}

TEST_F(IntersectTest, SelfLoopInOneSpan) {
  Owned loop = make(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 3, 2, 0, -2, 2, 0, 1, 0, 0});
  const auto ref = dense_self_crossings(loop->cv);
  ASSERT_EQ(ref.size(), 1u);
  const SelfCut r = self_cut(loop->cv);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.a.size(), 1u);
  EXPECT_NEAR(r.a[0], ref[0].first, 1e-6);
  EXPECT_NEAR(r.b[0], ref[0].second, 1e-6);
  expect_pairs_ordered(r, "loop");
  // BSspnslfint itself, in the span's own parameters.
  int n = 0;
  double *p1 = nullptr, *p2 = nullptr;
  BSrc rc = 0;
  BSspnslfint(&rc, &loop->cv, &n, &p1, &p2);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(p1[0], ref[0].first, 1e-6);
  BSdbgfree(p1);
  BSdbgfree(p2);
  // A span without a loop: no pair, NULL arrays.
  Owned arch = make(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 2, 0, 3, 0, 0});
  p1 = p2 = reinterpret_cast<double *>(16);
  BSspnslfint(&rc, &arch->cv, &n, &p1, &p2);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(p1, nullptr);
  EXPECT_EQ(p2, nullptr);
  // A span of order 17 (the loop degree-raised past the fixed records):
  // BSOUTOFDESN with no pair and NULL arrays, from the span routine and the
  // driver alike.
  std::vector<double> poles17, knots17(17, 0.0);
  knots17.insert(knots17.end(), 17, 1.0);
  for (int i = 0; i < 17; ++i) {
    const double s = i / 16.0;
    poles17.insert(poles17.end(), {std::cos(7 * s), std::sin(5 * s), 0.0});
  }
  Owned high = make(17, knots17, poles17);
  p1 = p2 = reinterpret_cast<double *>(16);
  rc = 0;
  EXPECT_FALSE(BSspnslfint(&rc, &high->cv, &n, &p1, &p2));
  EXPECT_EQ(rc, BSOUTOFDESN);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(p1, nullptr);
  EXPECT_EQ(p2, nullptr);
  const SelfCut hr = self_cut(high->cv);
  EXPECT_EQ(hr.rc, BSOUTOFDESN);
  EXPECT_TRUE(hr.a.empty());
  EXPECT_TRUE(hr.all_null_when_empty);
}

// Thin loops inside one span that cross themselves at a small angle: the
// span's halving cuts such a loop near its crossing, and the crossing lies
// within the reach of a tangent contact of the pieces' join. The cubic
// x = A s^2, y = B (s^3 - c s) passes (A c, 0) at s = -+sqrt c; its loop is
// A c long and crosses at the angle 2 atan(B sqrt(c) / A). It is one Bezier
// span over s in [-1, 1] (so that the first halving cuts the loop at its
// tip), raised to the order of the row (a span of order 3, a conic, has no
// loop), turned and moved; the rational rows have the weights lambda^i,
// which leave the curve as it is. Against the crossings of a dense polyline
// and the closed form.
TEST_F(IntersectTest, SelfThinLoopsInOneSpan) {
  const double tol = BSparameters[BSTOLDIST];
  struct Row {
    double width;  // loop length in dist_tol
    double degrees;
    int order;
    double lambda;  // 0: not rational
  } rows[] = {{50, 0.5, 4, 0},   {50, 1, 5, 0},    {50, 2, 6, 0},     {50, 4, 7, 0},    {100, 0.5, 8, 0},
              {100, 1, 4, 0},    {100, 2, 5, 0},   {100, 4, 6, 0},    {200, 0.5, 7, 0}, {200, 1, 8, 0},
              {200, 2, 4, 0},    {200, 4, 5, 0},   {1000, 0.5, 6, 0}, {1000, 2, 7, 0},  {5000, 1, 8, 0},
              {150, 1.5, 5, 1.4}, {80, 0.7, 4, 0.8}, {300, 8, 4, 0}};
  for (const Row &row : rows) {
    const double c = 1e-3, w = row.width * tol, theta = row.degrees * kPi / 180;
    const double A = w / c, B = A * std::tan(theta / 2) / std::sqrt(c);
    // Power coefficients in t (s = s0 + h t), then the Bernstein poles.
    const double s0 = -1.0, s1 = 1.0, h = s1 - s0;
    const double px[4] = {A * s0 * s0, 2 * A * s0 * h, A * h * h, 0.0};
    const double py[4] = {B * (s0 * s0 * s0 - c * s0), B * (3 * s0 * s0 - c) * h, 3 * B * s0 * h * h, B * h * h * h};
    const double binom[4] = {1, 3, 3, 1};
    std::vector<std::array<double, 2>> bez(4, {0.0, 0.0});
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j <= i; ++j) {
        const double f = (j == 0 ? 1.0 : j == 1 ? i : j == 2 ? i * (i - 1) / 2.0 : i * (i - 1) * (i - 2) / 6.0) / binom[j];
        bez[i][0] += f * px[j];
        bez[i][1] += f * py[j];
      }
    while (static_cast<int>(bez.size()) < row.order) {
      const int n = static_cast<int>(bez.size());  // degree n - 1 raised to n
      std::vector<std::array<double, 2>> up(n + 1);
      for (int i = 0; i <= n; ++i)
        for (int d = 0; d < 2; ++d)
          up[i][d] = (i > 0 ? double(i) / n * bez[i - 1][d] : 0.0) + (i < n ? (1.0 - double(i) / n) * bez[i][d] : 0.0);
      bez = up;
    }
    const double turn = 0.3, cs = std::cos(turn), sn = std::sin(turn);
    auto place = [&](double u, double v) { return P3{0.2 + cs * u - sn * v, 0.1 + sn * u + cs * v, 0.0}; };
    std::vector<double> poles, weights;
    for (size_t i = 0; i < bez.size(); ++i) {
      const P3 q = place(bez[i][0], bez[i][1]);
      poles.insert(poles.end(), q.begin(), q.end());
      if (row.lambda > 0) weights.push_back(std::pow(row.lambda, static_cast<double>(i)));
    }
    const int k = row.order;
    std::vector<double> knots(static_cast<size_t>(k), 0.0);
    knots.insert(knots.end(), static_cast<size_t>(k), 1.0);
    Owned span = make(k, knots, poles, weights);
    const std::string what = "loop " + std::to_string(row.width) + " x tol at " + std::to_string(row.degrees) +
                             " degrees, order " + std::to_string(k) + (row.lambda > 0 ? " rational" : "");
    const auto ref = polyline_self_crossings(span->cv, 20000);
    ASSERT_EQ(ref.size(), 1u) << what;
    const P3 crossing = place(A * c, 0.0);
    EXPECT_LT(off(span->cv, ref[0].first, crossing), 1e-7) << what;
    const SelfCut r = self_cut(span->cv);
    ASSERT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(r.c.empty()) << what;
    expect_pairs_ordered(r, what);
    // The crossing found once, within its reach (the stretch over which the
    // branches stay within dist_tol of each other); any other pair is a
    // contact within dist_tol (the loop's tip, thinner than dist_tol).
    const double reach = tol / std::sin(theta);
    int found = 0;
    for (size_t k = 0; k < r.a.size(); ++k) {
      EXPECT_LT(dist(at(span->cv, r.a[k]).data(), at(span->cv, r.b[k]).data()), tol) << what;
      found += off(span->cv, r.a[k], crossing) < 2 * reach && off(span->cv, r.b[k], crossing) < 2 * reach;
    }
    EXPECT_EQ(found, 1) << what;
  }
}

// Curves with a thin loop inside one span (1e-4 and 2e-4 long, crossing at
// about 2 and 1.3 degrees) besides other crossings: every crossing of a
// dense polyline is found, the loop's among them.
TEST_F(IntersectTest, SelfThinLoopsOfLongerCurves) {
  const struct {
    const char *file;
    double a, b;
  } cases[] = {{"self_thin_loop_1.txt", 0.0706559828, 0.0777466718}, {"self_thin_loop_2.txt", 0.1759109026, 0.1811661878}};
  for (const auto &cs : cases) {
    OffsetRecord rec;
    ASSERT_TRUE(read_offset_record(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/" + cs.file, &rec))
        << cs.file;
    std::vector<double> cart = rec.poles;  // stored times the weights
    for (size_t i = 0; i < rec.weights.size(); ++i)
      for (int d = 0; d < 3; ++d) cart[3 * i + d] /= rec.weights[i];
    Owned cv = make(rec.order, rec.knots, cart, rec.weights);
    cv->cv.phy_closed = static_cast<TRVshort>(rec.closed);
    auto ref = polyline_self_crossings(cv->cv, 8000);
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << cs.file;
    expect_pairs_ordered(r, cs.file);
    EXPECT_TRUE(has_pair(r, cs.a, cs.b, 1e-8)) << cs.file;
    EXPECT_EQ(r.a.size(), ref.size()) << cs.file;
    for (const auto &[u, v] : ref) EXPECT_TRUE(has_pair(r, u, v, 1e-5)) << cs.file << ": " << u << " " << v;
    for (size_t k = 0; k < r.a.size(); ++k)
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), 1e-6) << cs.file;
  }
}

// Squashed curves: poles across 2 in x and from a few dist_tol to a few
// hundred in y, so that their branches run side by side within a few
// dist_tol of each other over long stretches, each with a thin loop inside
// one span crossing at an angle of a thousandth of a degree to a third of a
// degree close to a halving join (the first four the search about the joins
// missed while it halved branches that lie side by side without crossing
// until its budget of pairs was spent). As they are, turned into space (the
// view along z then being an affine image of the plane) and, for single
// spans, rational with the weights lambda^i (the same curve): every crossing
// of a dense polyline is found, the loop's among them, and every pair
// returned meets within dist_tol.
TEST_F(IntersectTest, SelfThinLoopsOfSquashedCurves) {
  const double tol = BSparameters[BSTOLDIST];
  struct Row {
    int order;
    std::vector<double> knots, xy;  // poles in the plane
    double a, b;                    // the loop's crossing
  } rows[] = {
      {6, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
       {-0.5714523806392363, -7.113804806765083e-08, -0.08828991480946335, 2.2479483224444169e-07, -0.5438324162411725, -3.946725794282616e-06, -0.6825187031942289, 3.7087006919881544e-06, 0.38813542364129927, -2.5489174367944445e-06, -0.06691584988961607, -1.1717461214221172e-06},
       0.18767941676708363, 0.4721812541931511},
      {6, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 5.0, 5.0, 5.0, 5.0, 5.0},
       {0.7225752427481602, -8.962831546018403e-06, 0.2548784991164401, -4.3875536467834995e-06, 0.22642471280975274, 8.96673447211834e-06, 0.5866225519157782, -8.870032647879161e-06, -0.8190573826787823, -9.158148075460523e-07, 0.5093820679857155, -1.4899838951374843e-06, -0.16036775606935672, 2.338050312374042e-06, 0.21320433192959243, 1.1935636507354558e-06, 0.6683717353046024, -9.844951513065387e-06, 0.5873820447751956, 9.12364775686644e-06},
       0.53089942821398362, 0.80145848842407974},
      {8, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
       {-0.5497991164428196, 3.7476230779087394e-06, -0.07168473568843792, -4.753169059306761e-06, -0.07315167765916375, 8.15991334867579e-06, -0.03511124277769506, -5.628173086005883e-07, -0.9832559835518756, 2.0241433387012443e-06, 0.5939269442977595, -8.405583746649319e-06, -0.41933229282015017, 6.474567150400473e-06, -0.4723382411221779, -1.2587054429006454e-07},
       0.48632356162065893, 0.82672605433663671},
      {4, {0.0, 0.0, 0.0, 0.0, 1.7674988894529073, 3.2058670397963867, 4.540231245496547, 5.165830486193076, 5.49681510998149, 5.778771947639227, 6.839312114701091, 6.839312114701091, 6.839312114701091, 6.839312114701091},
       {0.45571904196052593, -0.00020937412226878932, -0.33766722043216446, -7.677076990249721e-06, 0.873326542477348, -0.00010410528241056461, 0.7790644074741719, 0.00015813727830716608, 0.8279380397026757, -0.0002558892225447854, 0.5126589060269306, -0.00010418880539825429, -0.541289522305094, -2.5698519779385952e-05, 0.8169012036678662, -0.00024632455260009797, -0.5354170344178825, 0.0001049064946566978, -0.5039944900242423, -0.00013761889449498345},
       2.746836825956597, 3.0051202938120105},
      {7, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 7.0, 7.0, 7.0, 7.0, 7.0, 7.0},
       {-0.9503892239588787, -2.6859909504387888e-05, 0.3185726987331472, -3.360070869503925e-05, -0.13942531949723147, 1.9837508396350097e-05, -0.6106912349222762, 2.069832715244564e-05, 0.06343885794117354, -1.9646954557413264e-05, -0.42564831332763386, -3.065529018447867e-05, -0.11781757745353605, -2.48833642936054e-06, 0.7024549977335321, -2.3851765945540418e-06, -0.28157802484336236, -3.030940355340208e-05, 0.2195678201412914, -3.1749465509603186e-05, -0.6600486610683021, 2.0909850505856903e-05, 0.7920897926653165, -1.2207757989314483e-05, 0.6733381235939426, 1.7994606578333824e-05},
       2.4087957281474988, 2.4582280649255788},
      {5, {1.1473912605773375, 1.3675638459585229, 2.0693689392403067, 2.949193188567345, 3.6820627029846946, 4.715974342980343, 6.347180564679225, 7.846825071942934, 9.031375329259745, 9.78026649176741, 11.7286574771895, 13.26462027281121, 13.877678104754082, 15.38836691631709, 17.07915227112757},
       {0.10650950540113469, -0.00010309569812036492, 0.009318252839484842, -4.1630873287147965e-07, 0.9676779071000736, -9.87796470171316e-05, -0.22042503224140264, -0.00014825027840286237, -0.10607700185825497, -0.00019276953458921483, -0.10718541075548027, -0.00016264074732403908, -0.6218507794362794, 3.6326103823464844e-05, -0.8727779352187629, 2.2359895492155533e-06, -0.20092535544389112, 4.497875697525235e-05, 0.2880820632153889, -2.2829200321003662e-05},
       6.8198090692239886, 7.2855252653163873},
      {5, {2.4520072402418416, 4.043062884766893, 4.615190198417516, 5.085490724781715, 5.30096020560537, 6.221979844329366, 6.78436583251902, 7.234711172663371, 8.250166740374954, 8.532105878945892, 8.953699465331185, 10.084968889202006, 10.732309637800492, 12.02013597844288, 12.445223411355128},
       {0.1721309344903612, 6.2638464108818575e-06, -0.779677520842365, -1.914823068707498e-05, 0.5144359608077189, -3.0248070243721226e-05, -0.6963616830744044, -2.7756828604767546e-06, 0.530352408105391, 9.533068203626444e-05, 0.0841813153198907, -8.204449684234434e-05, 0.21474686417227473, 1.1392597982948723e-05, 0.9403332037547074, 8.276228001194366e-05, 0.05383154548755642, 3.747112254127695e-06, -0.5136689468341225, -5.539844432591364e-05},
       7.7948126054354363, 7.8571658760261132},
  };
  for (const Row &row : rows) {
    const int n = static_cast<int>(row.xy.size() / 2);
    // The crossings of the plane form's polyline, about 16000 points in all
    // (the view along z of the form in space is an affine image of it).
    std::vector<std::pair<double, double>> ref;
    for (const char *form : {"plane", "space", "rational"}) {
      const bool space = form[0] == 's', rational = form[0] == 'r';
      if (rational && n != row.order) continue;
      const double turn = 0.6;  // about the x axis
      std::vector<double> poles, weights;
      for (int i = 0; i < n; ++i) {
        const double x = row.xy[2 * i], y = row.xy[2 * i + 1];
        poles.insert(poles.end(), {x, space ? y * std::cos(turn) : y, space ? y * std::sin(turn) : 0.0});
        if (rational) weights.push_back(std::pow(1.3, i));
      }
      Owned cv = make(row.order, row.knots, poles, weights);
      const std::string what = std::string(form) + " loop at " + std::to_string(row.a) + " " + std::to_string(row.b);
      if (!space) ref = polyline_self_crossings(cv->cv, std::max(1000, 16000 / (n - row.order + 1)));
      const SelfCut r = self_cut(cv->cv);
      ASSERT_EQ(r.rc, 0) << what;
      expect_pairs_ordered(r, what);
      if (!rational) {
        EXPECT_TRUE(has_pair(r, row.a, row.b, 1e-9)) << what;
        EXPECT_LT(dist(at(cv->cv, row.a).data(), at(cv->cv, row.b).data()), 1e-12) << what;
      }
      bool loop_in_ref = rational;
      for (const auto &[u, v] : ref) {
        EXPECT_TRUE(has_pair(r, u, v, 1e-5)) << what << ": " << u << " " << v;
        loop_in_ref = loop_in_ref || (std::fabs(u - row.a) < 1e-5 && std::fabs(v - row.b) < 1e-5);
      }
      EXPECT_TRUE(loop_in_ref) << what;
      for (size_t k = 0; k < r.a.size(); ++k)
        EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), tol) << what << " pair " << k;
    }
  }
}

// Squashed curves as the benchmark makes them (ten poles across 2 in x and
// 1e-4 in y, orders 4 and 5), whose branches cross at angles of 1e-5 to
// 1e-3 and run side by side within a few dist_tol elsewhere: a crossing the
// search once placed 9e-5 along its branches from where it lies (Newton's
// iteration stopped 3e-8 short of it), one it merged with the closest
// points of branches passing beside it, the two ends of a lens thinner than
// dist_tol (merged into one), a crossing beside a junction inside such a
// lens, and a curve once slow; and a C0 chain whose crossing 6e-3 beside a
// joint only the segment pairs next to the joint meet. Every crossing of a
// dense polyline, taken by Newton's iteration to where its two points
// coincide, comes back at that place (both parameters within 1e-9, the
// pair's points within 1e-12 of each other), and every pair returned meets
// within dist_tol.
TEST_F(IntersectTest, SelfCrossingsOfSquashedCurvesAtTheirPlace) {
  const double tol = BSparameters[BSTOLDIST];
  struct Row {
    int order;
    std::vector<double> knots, xy;  // poles in the plane
  } rows[] = {
      // placed 9e-5 along its branches
      {5,
       {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 6.0, 6.0, 6.0, 6.0},
       {-0.47434883542692974, 2.9460704755573807e-05, 0.9815818356674413, -1.415490237319931e-05, 0.08366569309932181, 2.0971746028453904e-05, -0.6740711530484995, -2.5793288526043184e-05, -0.499026592420167, 4.432032584802327e-06, -0.761339060801188, -1.3669340359704417e-05, -0.3951008570622597, -6.359024408784825e-05, -0.16826415929762784, 5.679053936413908e-05, 0.7185353023683037, -6.193047548518657e-05, -0.24026426525016564, -6.705748013262171e-05}},
      // merged with near misses beside it
      {4,
       {0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 7.0, 7.0, 7.0},
       {-0.9046348965068829, -3.0954578388429404e-05, 0.2983479489779226, -4.104119928551402e-05, -0.09348539328798011, -6.22717000622789e-05, 0.7599348014734919, 8.274853576582538e-05, -0.8093006021853686, 4.7266919171048436e-05, -0.36279777748724285, -1.0818656793574114e-05, 0.3237827064276051, -2.988111387379511e-05, -0.9509770966284794, 3.403271804657948e-05, 0.5936099660007053, -6.356244577700607e-05, 0.701788785663797, 6.858542578658272e-05}},
      // the two ends of a thin lens
      {5,
       {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 6.0, 6.0, 6.0, 6.0},
       {-0.1645393109042801, 1.3131849853703171e-06, 0.6545991916662941, 9.299795309872171e-05, -0.15601088817059805, 3.225703687938357e-05, 0.9710720862852229, -4.299949853164145e-05, -0.5534906178482464, 4.8180282661480806e-05, 0.8325067465499749, -1.1023706137774887e-05, 0.028309620577716244, -8.76631716839195e-05, -0.02140847646065458, 6.376475792506029e-05, 0.43010600906001684, 4.811272044022064e-05, -0.20460447829635842, 2.5419548104999265e-05}},
      // beside a junction in a thin lens
      {5,
       {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 6.0, 6.0, 6.0, 6.0},
       {-0.18282031164983914, -8.010740465091072e-05, -0.27234886935155633, -5.8028207394772255e-05, 0.21468746886773094, 0.00010891706111023273, 0.7648682849907571, 2.997655974248405e-05, 0.3409322145137057, 9.485832359791484e-05, 0.3635334841086646, -2.134926028068271e-06, 0.4996408945590234, -6.214077316606338e-05, -0.9802863513372861, -9.957949827240487e-05, 0.010368938090180135, -1.7073979827302553e-06, 0.27726068641190404, 1.7891120160400105e-05}},
      // once slow
      {5,
       {1.7796045322630967, 2.7796045322630967, 4.563042706842932, 5.831191370006222, 7.184408051908861, 8.18440805190886, 9.18440805190886, 10.18440805190886, 11.18440805190886, 12.18440805190886, 13.18440805190886, 14.18440805190886, 15.18440805190886, 16.18440805190886, 17.18440805190886},
       {-0.36736247487022955, 6.344160871019125e-05, -0.28486571718034526, 0.00012572523530525947, 0.8181931735387833, -4.481111780878546e-05, 0.04173220992739157, 4.6562824630195325e-05, -0.9347171714490476, -1.07716013641886e-05, 0.8377242747757787, 6.606629394934954e-05, 0.018785803018651404, 8.822550851604465e-05, -0.8727393919606536, -8.874660478493813e-06, 0.4585832980403062, 0.000102424638002844, -0.4854049803556493, 1.4762371874815018e-05}},
      // a C0 chain, beside a joint
      {4,
       {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 2.0, 2.0, 2.0, 3.0, 3.0, 3.0, 4.0, 4.0, 4.0, 4.0},
       {-0.004993361547296793, 0.4417447120193392, 0.09072111317557807, 0.5531409827938125, 0.09425045652236497, -0.44576009146252127, 0.4559678152295923, -0.24816003752639149, -0.057529831512067364, -0.5526789730558093, -0.6472877256490398, 0.9059275086627607, 0.6825249357368721, 0.8249671774242142, -0.006704970337447436, 0.8725967632378907, 0.8333158701721537, -0.5460600917858005, -0.3764718245398275, 0.8870885663817782, 1.2604312427837618, -1.128771558377332, 0.6394155252591349, 0.684028803433929, -0.7864838295745601, -0.9679228360353755}},
  };
  for (const Row &row : rows) {
    std::vector<double> poles;
    for (size_t i = 0; i + 1 < row.xy.size(); i += 2) poles.insert(poles.end(), {row.xy[i], row.xy[i + 1], 0.0});
    Owned cv = make(row.order, row.knots, poles);
    const std::string what = "order " + std::to_string(row.order) + " from " + std::to_string(row.xy[0]);
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    expect_pairs_ordered(r, what);
    for (size_t k = 0; k < r.a.size(); ++k)
      EXPECT_LT(dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()), tol) << what << " pair " << k;
    const auto ref = polyline_self_crossings(cv->cv, 4000);
    ASSERT_FALSE(ref.empty()) << what;
    for (auto [u, v] : ref) {
      ASSERT_TRUE(newton(cv->cv, cv->cv, u, v)) << what << ": " << u << " " << v;
      if (u > v) std::swap(u, v);
      bool back = false;
      for (size_t k = 0; k < r.a.size() && !back; ++k)
        back = std::fabs(r.a[k] - u) < 1e-9 && std::fabs(r.b[k] - v) < 1e-9 &&
               dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data()) < 1e-12;
      EXPECT_TRUE(back) << what << ": crossing at " << u << " " << v << " (" << at(cv->cv, u)[0] << ")";
    }
  }
}

// Squashed curves as the benchmark makes them, whose branches pass each
// other within dist_tol without crossing (coming within 1e-7 to 9e-7 of each
// other): in the middle of both branches, with the curve's start beside
// another branch, and (a longer curve) beside where one branch turns back. The branches meet there at this tolerance, once, where
// they come closest: one pair on the stretch where they stay within
// dist_tol, its points no farther apart than the least distance found by
// sampling the stretch and narrowing the best sample by golden sections
// (each point's foot on the other branch taken by Newton's iteration).
TEST_F(IntersectTest, SelfNearMissesOfSquashedCurvesMeetWhereClosest) {
  const double tol = BSparameters[BSTOLDIST];
  struct Row {
    int order;
    std::vector<double> knots, xy;  // poles in the plane
    double a_lo, a_hi, b_lo, b_hi;  // the stretch within dist_tol
  } rows[] = {
      // its middle
      {5,
       {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 6.0, 6.0, 6.0, 6.0},
       {-0.46199790061646084, 6.340656193072134e-05, 0.10264987763524847, -8.218348905935441e-05, -0.055049917114740055, 4.640707548385672e-05, -0.6160878474206685, -6.822234406836385e-06, -0.539274391687475, 1.5766044438581695e-06, -0.582863383109739, -8.61552809180585e-05, 0.037723751138674544, -6.264747329447638e-05, -0.2073734234925918, -7.505629208792937e-05, 0.01962055639750626, -7.605607664549288e-05, -0.42256433430126494, -5.1277219096974244e-05},
       4.64328, 4.98876, 5.66933, 5.711372},
      // its middle
      {4,
       {0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 7.0, 7.0, 7.0},
       {-0.34243776143744753, 3.433897921395225e-05, 0.8662972050646247, -2.7974358757766323e-05, 0.10911121214656405, 6.687079078754496e-06, -0.04550470601680301, -5.5470127623225695e-06, 0.8717269909609255, -1.2154331623820253e-05, -0.9062483887056794, -2.701077554464935e-05, -0.13489534593339825, -2.276007609665579e-05, 0.08314327073424499, 2.8817833426836664e-05, 0.8135837689855772, 3.0038043281587518e-05, 0.12973521796269227, -3.6328466580013105e-05},
       0.710509, 0.810084, 2.550892, 2.772177},
      // its middle
      {5,
       {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 6.0, 6.0, 6.0, 6.0},
       {-0.5397719617232037, 3.641697060265486e-05, -0.8300764555217993, -4.706551178949538e-05, 0.9104981666745158, -6.748762414908252e-06, -0.4141010600197417, -1.9437286605917073e-05, -0.16731836830044589, 5.252264654152644e-05, 0.9057933580856454, 8.546923699530451e-06, 0.7263574141635023, -6.207750939707102e-05, 0.35385572797653975, 8.400186082006437e-05, -0.7148275790591234, 1.8275210372430997e-05, 0.575313505835537, -4.4666436227578476e-05},
       1.7409, 1.84662, 5.736468, 5.761484},
      // the curve's start
      {4,
       {0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 7.0, 7.0, 7.0},
       {0.29544770962758804, 2.771953275216498e-05, -0.4368344208641969, 0.00015925020822666214, 0.5993223862101504, 5.299863299228448e-07, 0.5446306659441753, -0.00012169835139911582, 0.842035723555161, -0.00014743064707966068, -0.5427903809993095, 0.0001109337507379244, -0.38885677185331047, -5.078359096986883e-06, 0.30010717543355137, -0.0001153294296295143, -0.3884035197449609, 0.00012532627269655535, 0.7736838491910554, 4.928783953081454e-06},
       0.0, 0.005854, 0.938919, 0.95428},
      // the middle of a longer curve, beside where the other branch turns back
      {6,
       {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0, 17.0, 18.0, 19.0, 20.0, 21.0, 22.0, 23.0, 24.0, 25.0, 26.0, 27.0, 27.0, 27.0, 27.0, 27.0, 27.0},
       {0.6756024817355517, 7.567707709581973e-05, -0.27483443395544493, 0.0001765938266570566, 0.9580448826341157, 0.00013565968068781443, -0.7434783861326912, 1.909514336420811e-05, 0.13966728323893673, -3.1146402627274595e-05, -0.6806029118882384, 0.00018094077480161104, -0.6569749661365383, -3.21229262484174e-05, 0.20713191264753306, 2.861040996842151e-05, -0.4719684530138665, -0.00013957771812968579, 0.910505333997959, 0.0001633234513671302, -0.13326407770713933, 0.00023342698392669924, -0.21578914488268353, 6.895078072698875e-05, 0.49154624565773286, -7.006274548330292e-05, -0.9519193654659486, 4.251547801768333e-05, 0.9758996284778516, -9.606692263309671e-05, 0.18786607299494018, -6.602828518732623e-05, -0.6276174716317946, 0.00023640417946716737, -0.07843033554904277, -7.3073776956003e-05, 0.0006150961507496167, 0.00017256716826967707, 0.6448501665345558, -1.1335155562502636e-06, -0.4602711627184445, 0.00014981812995692027, 0.9378761189692679, -0.00018292202633790454, 0.061603196289163664, 0.00016111382641809265, -0.1575225340946016, -0.00016793729323278864, 0.5147728661203277, -0.00015802525139379896, -0.49863280321295733, 1.2631272931045486e-05, 0.3970353177845989, -2.674845422209934e-05, -0.6891594576432835, -0.00018650726997976438, 0.09249301258705489, 0.00014977428868779929, 0.6176408112098817, -0.00013308300868214543, 0.30099872525379867, 3.952399825833702e-05, -0.9429143496484133, -4.104463422861519e-05},
       10.76922, 10.87074, 26.848135, 26.849227},
  };
  for (const Row &row : rows) {
    std::vector<double> poles;
    for (size_t i = 0; i + 1 < row.xy.size(); i += 2) poles.insert(poles.end(), {row.xy[i], row.xy[i + 1], 0.0});
    Owned cv = make(row.order, row.knots, poles);
    const double t0 = start_of(cv->cv), t1 = end_of(cv->cv);
    const std::string what = "order " + std::to_string(row.order) + " near " + std::to_string(row.a_lo);
    // The distance from the point at a to its foot on the other branch
    // (found from *b, which receives it).
    auto foot_gap = [&](double a, double *b) {
      const auto p = at(cv->cv, a);
      for (int it = 0; it < 50; ++it) {
        double e[3][3];
        BSrc rc = 0;
        BScveval(&cv->cv, *b, 2, e, &rc);
        double g = 0.0, h = 0.0;
        for (int c = 0; c < 3; ++c) {
          g += e[1][c] * (e[0][c] - p[c]);
          h += e[1][c] * e[1][c] + e[2][c] * (e[0][c] - p[c]);
        }
        if (!(h > 0.0)) break;
        const double next = std::clamp(*b - g / h, t0, t1);
        const bool done = std::fabs(next - *b) < 1e-15;
        *b = next;
        if (done) break;
      }
      return dist(p.data(), at(cv->cv, *b).data());
    };
    const int samples = 400;
    const double step = (row.a_hi - row.a_lo) / samples;
    double best_a = row.a_lo, best_b = 0.5 * (row.b_lo + row.b_hi), least = HUGE_VAL, b = best_b;
    for (int i = 0; i <= samples; ++i) {
      const double a = row.a_lo + i * step, g = foot_gap(a, &b);
      if (g < least) {
        least = g;
        best_a = a;
        best_b = b;
      }
    }
    double lo = std::max(t0, best_a - step), hi = std::min(t1, best_a + step);
    const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int it = 0; it < 80; ++it) {
      const double x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
      double b1 = best_b, b2 = best_b;
      const double g1 = foot_gap(x1, &b1), g2 = foot_gap(x2, &b2);
      if (g1 < least) least = g1;
      if (g2 < least) least = g2;
      if (g1 < g2) {
        hi = x2;
      } else {
        lo = x1;
      }
    }
    ASSERT_GT(least, 0.1 * tol) << what;
    ASSERT_LT(least, tol) << what;
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    expect_pairs_ordered(r, what);
    int on = 0;
    for (size_t k = 0; k < r.a.size(); ++k) {
      const double gap = dist(at(cv->cv, r.a[k]).data(), at(cv->cv, r.b[k]).data());
      EXPECT_LT(gap, tol) << what << " pair " << k;
      const double slack = 1e-3;
      const bool there = r.a[k] >= row.a_lo - slack && r.a[k] <= row.a_hi + slack && r.b[k] >= row.b_lo - slack &&
                         r.b[k] <= row.b_hi + slack;
      if (!there) continue;
      ++on;
      EXPECT_LE(gap, least * (1.0 + 1e-6)) << what << ": pair " << r.a[k] << " " << r.b[k];
    }
    EXPECT_EQ(on, 1) << what;
  }
}

// Inner knots of multiplicity order, where the walk over the spans cuts the
// curve apart. A break whose copies lie a few rounding steps apart (within
// the knot tolerance) is such a break too: the answers are those of the
// curve with equal copies, against a dense polyline. At a gap (the pieces do
// not meet) the span before it has no contact with the rest at its end: a
// crossing there, within the knot tolerance of the span's end, is kept.
TEST_F(IntersectTest, SelfBreaksWithinTheKnotTolerance) {
  for (const bool joined : {true, false}) {
    const int k = 3, n = 60;
    std::vector<double> poles;
    for (int j = 0; j < n; ++j) {
      const double a = 2.5 * j;
      poles.insert(poles.end(), {3 * std::cos(a) + 0.01 * j, 3 * std::sin(a) + 0.4 * std::sin(0.37 * j), 0.0});
    }
    // Breaks at knots 10 and 30, each of k copies.
    std::vector<double> knots(k, 0.0);
    for (int v = 1; static_cast<int>(knots.size()) < n; ++v) {
      const int copies = v == 10 || v == 30 ? k : 1;
      for (int c = 0; c < copies && static_cast<int>(knots.size()) < n; ++c) knots.push_back(v);
      if (copies == k && joined) {
        const size_t j = knots.size() - k;  // the first pole after the break
        for (int c = 0; c < 3; ++c) poles[3 * j + c] = poles[3 * (j - 1) + c];
      }
    }
    const double last = knots.back() + 1;
    knots.insert(knots.end(), k, last);
    std::vector<double> nudged = knots;
    for (size_t i = 1; i < nudged.size(); ++i)
      if (knots[i] == knots[i - 1] && knots[i] > 0 && knots[i] < last)
        nudged[i] = std::nextafter(std::nextafter(nudged[i - 1], 1e9), 1e9);
    ASSERT_NE(nudged, knots);
    const std::string what = joined ? "joined breaks" : "gaps";
    Owned exact = make(k, knots, poles), near = make(k, nudged, poles);
    const SelfCut r0 = self_cut(exact->cv);
    const SelfCut r1 = self_cut(near->cv);
    ASSERT_EQ(r0.rc, 0) << what;
    ASSERT_EQ(r1.rc, 0) << what;
    auto ref = polyline_self_crossings(exact->cv, 64);
    EXPECT_GT(ref.size(), 100u) << what;
    EXPECT_EQ(r0.a.size(), ref.size()) << what;
    ASSERT_EQ(r1.a.size(), r0.a.size()) << what;
    for (size_t i = 0; i < r0.a.size(); ++i) EXPECT_TRUE(has_pair(r1, r0.a[i], r0.b[i], 1e-9)) << what;
  }
  // A polyline whose first segment, (0, 0) to (1, 0) on [0, 1], ends at a
  // gap, and whose last segment crosses it delta before its end, delta
  // within the knot tolerance.
  for (const double scale : {0.25, 0.5, 0.9}) {
    std::vector<double> knots = {0, 0, 1, 1, 2, 3, 3};
    std::vector<double> poles = {0, 0, 0, 1, 0, 0, 3, 3, 0, 0, 1, 0, 0, -1, 0};
    Owned probe = make(2, knots, poles);
    double knot_tol = 0.0;
    BSrc rc = 0;
    BScvkttol2(2, probe->cv.knots, probe->cv.num_poles, probe->cv.poles, nullptr, &knot_tol, &rc);
    ASSERT_EQ(rc, 0);
    const double delta = scale * knot_tol;
    poles[9] = poles[12] = 1.0 - delta;
    Owned cv = make(2, knots, poles);
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << scale;
    ASSERT_EQ(r.a.size(), 1u) << scale;
    // (A parameter within the knot tolerance of the span's end is its end.)
    EXPECT_NEAR(r.a[0], 1.0 - delta, knot_tol) << scale;
    EXPECT_NEAR(r.b[0], 2.5, 1e-12) << scale;
    EXPECT_LT(dist(at(cv->cv, r.a[0]).data(), at(cv->cv, r.b[0]).data()), BSparameters[BSTOLDIST]) << scale;
  }
}

// Inner knots below full multiplicity (C0 joints and smoother) one of
// whose copies lies a few rounding steps from the others, which the header
// allows: the copies' knot interval is no span, and the walk's piece that
// holds it was refused. The recorded chain (a copy 1.1e-15 below three
// others) and built planar curves of orders 3 to 5 with such a knot, the
// copy moved 1 to 8 steps below or above the rest: each answers as the
// same curve with equal copies does (within the rounding the moved copy
// brings), and that answer has every crossing of a dense polyline.
TEST_F(IntersectTest, SelfKnotCopiesRoundingStepsApart) {
  auto expect_as_exact = [](TRVbsp_curve &near, TRVbsp_curve &exact, const std::string &what) -> SelfCut {
    const SelfCut r1 = self_cut(near), r0 = self_cut(exact);
    EXPECT_EQ(r0.rc, 0) << what;
    EXPECT_EQ(r1.rc, 0) << what;
    EXPECT_TRUE(r1.ok) << what;
    EXPECT_EQ(r1.a.size(), r0.a.size()) << what;
    EXPECT_EQ(r1.c.size(), r0.c.size()) << what;
    if (r1.a.size() != r0.a.size()) return r0;
    for (size_t i = 0; i < r0.a.size(); ++i) {
      EXPECT_TRUE(has_pair(r1, r0.a[i], r0.b[i], 1e-6)) << what << ": " << r0.a[i] << " " << r0.b[i];
      EXPECT_LT(dist(at(near, r1.a[i]).data(), at(near, r1.b[i]).data()), BSparameters[BSTOLDIST]) << what;
    }
    return r0;
  };
  {
    OffsetRecord rec;
    ASSERT_TRUE(read_offset_record(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/self_near_copy_knots.txt", &rec));
    Owned near = make(rec.order, rec.knots, rec.poles);
    std::vector<double> equal = rec.knots;
    for (size_t i = 1; i < equal.size(); ++i)
      if (equal[i] > equal[i - 1] && equal[i] - equal[i - 1] < 1e-12) equal[i - 1] = equal[i];
    ASSERT_NE(equal, rec.knots);
    Owned exact = make(rec.order, equal, rec.poles);
    expect_as_exact(near->cv, exact->cv, "recorded");
  }
  std::mt19937 gen(4711);
  std::uniform_real_distribution<double> coord(-1.0, 1.0);
  std::uniform_int_distribution<int> steps(1, 8);
  int crossings = 0;
  for (int k = 3; k <= 5; ++k)
    for (int mult = 2; mult < k; ++mult)
      for (bool above : {false, true}) {
        // Knots 0..6, the knot 3 of multiplicity mult, the others simple.
        std::vector<double> knots(static_cast<size_t>(k), 0.0);
        for (int v = 1; v <= 5; ++v) knots.insert(knots.end(), v == 3 ? static_cast<size_t>(mult) : 1u, v);
        knots.insert(knots.end(), static_cast<size_t>(k), 6.0);
        const int n = static_cast<int>(knots.size()) - k;
        std::vector<double> poles;
        for (int i = 0; i < n; ++i) poles.insert(poles.end(), {coord(gen), coord(gen), 0.0});
        std::vector<double> moved_copy = knots;
        const auto first = std::find(knots.begin(), knots.end(), 3.0) - knots.begin();
        const size_t which = static_cast<size_t>(above ? first + mult - 1 : first);
        for (int s = steps(gen); s > 0; --s) moved_copy[which] = std::nextafter(moved_copy[which], above ? 9.0 : -9.0);
        const std::string what = "order " + std::to_string(k) + " copies " + std::to_string(mult) +
                                 (above ? " one above" : " one below");
        Owned near = make(k, moved_copy, poles), exact = make(k, knots, poles);
        const SelfCut r0 = expect_as_exact(near->cv, exact->cv, what);
        const auto ref = polyline_self_crossings(exact->cv, 2000);
        for (auto [a, b] : ref) EXPECT_TRUE(has_pair(r0, a, b, 1e-3)) << what << ": " << a << " " << b;
        crossings += static_cast<int>(ref.size());
      }
  EXPECT_GT(crossings, 5);
}

TEST_F(IntersectTest, SelfLoopsOfAProlateCycloid) {
  const double a = 2.0, sigma = loop_half_width(a);
  for (double h : {0.0, 0.3}) {
    Owned c = cycloid(a, 0.0, 6 * kPi, 120, h);
    const SelfCut r = self_cut(c->cv);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.a.size(), 2u) << "h " << h;
    for (int k = 1; k <= 2; ++k)
      EXPECT_TRUE(has_pair(r, 2 * kPi * k - sigma, 2 * kPi * k + sigma, 1e-4)) << "loop " << k << " h " << h;
    for (size_t i = 0; i < r.a.size(); ++i)
      EXPECT_LT(dist(at(c->cv, r.a[i]).data(), at(c->cv, r.b[i]).data()), 1e-6);
    expect_pairs_ordered(r, "cycloid");
  }
}

TEST_F(IntersectTest, SelfCrossingOnAKnot) {
  // The polyline passes (1, 1) at its vertex (knot 1) and inside its last
  // segment: one pair.
  Owned poly = polyline({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}});
  const SelfCut r = self_cut(poly->cv);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.a.size(), 1u);
  EXPECT_NEAR(r.a[0], 1.0, 1e-9);
  EXPECT_NEAR(r.b[0], 3.5, 1e-9);
  expect_pairs_ordered(r, "knot");
  // A cubic whose crossing falls on one of its knots: the cycloid with
  // Hermite nodes at 2 pi - sigma.
  const double sigma = loop_half_width(2.0);
  const double s0 = 2 * kPi - sigma - 2.0, s1 = 2 * kPi + sigma + 1.0;
  Owned c = cycloid(2.0, s0, s1, 20);
  // Nodes every (s1 - s0) / 20: shift so that 2 pi - sigma is the 8th node.
  const double step = 2.0 / 8;
  Owned d = cycloid(2.0, 2 * kPi - sigma - 8 * step, 2 * kPi - sigma - 8 * step + 40 * step, 40);
  const SelfCut q = self_cut(d->cv);
  ASSERT_EQ(q.rc, 0);
  ASSERT_EQ(q.a.size(), 1u);
  EXPECT_NEAR(q.a[0], 2 * kPi - sigma, 1e-5);
  const SelfCut p = self_cut(c->cv);
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.a.size(), 1u);
}

// An order-2 curve whose last segment crosses its first at (1, 0): a quarter
// along the first segment and half along the last. With end weights wa, wb a
// segment reaches the fraction t of its chord at the local parameter
// wa t / (wa t + wb (1 - t)); the pair is that, and both parameters reach
// the crossing.
TEST_F(IntersectTest, SelfCrossingOfRationalPolylines) {
  auto local = [](double wa, double wb, double t) { return wa * t / (wa * t + wb * (1 - t)); };
  struct Row {
    std::vector<double> weights;
    double a, b;
  } rows[] = {{{}, 0.25, 3.5},
              {{1, 5, 1, 1, 4}, local(1, 5, 0.25), 3 + local(1, 4, 0.5)},
              {{5, 1, 2, 4, 1}, local(5, 1, 0.25), 3 + local(4, 1, 0.5)}};
  const P3 crossing = {1, 0, 0};
  for (const Row &row : rows) {
    Owned cv = make(2, {0, 0, 1, 2, 3, 4, 4}, {0, 0, 0, 4, 0, 0, 4, 2, 0, 1, 2, 0, 1, -2, 0}, row.weights);
    const std::string what = row.weights.empty() ? "without weights" : "weights from " + std::to_string(row.weights[0]);
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(r.c.empty()) << what;
    ASSERT_EQ(r.a.size(), 1u) << what;
    EXPECT_NEAR(r.a[0], row.a, 1e-12) << what;
    EXPECT_NEAR(r.b[0], row.b, 1e-12) << what;
    EXPECT_LT(off(cv->cv, r.a[0], crossing), 1e-12) << what;
    EXPECT_LT(off(cv->cv, r.b[0], crossing), 1e-12) << what;
  }
}

TEST_F(IntersectTest, SelfCrossingNextToAJunction) {
  // Two cubic spans joined with continuous tangent at knot 1. The first runs
  // straight along the x axis to the origin, x = 3u - 3; the second, with
  // Bezier poles (0,0), (1,0), (-1,1), (b,-1), loops back and crosses the
  // axis at its local parameter 3/4, at x = 0.421875 b - 0.28125. So the
  // crossing lies eps = -x / 3 before the knot on the first span: close to
  // the junction, where the spans' own contact must still not count.
  for (const double eps : {1e-4, 2e-4, 3.75e-4, 6e-4, 1e-3, 2e-3}) {
    const double b = (0.28125 - 3 * eps) / 0.421875;
    Owned cv = make(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
                    {-3, 0, 0, -2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 1, 0, b, -1, 0});
    const std::string what = "eps " + std::to_string(eps);
    const SelfCut r = self_cut(cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(r.c.empty()) << what;
    EXPECT_EQ(r.a.size(), 1u) << what;
    for (size_t k = 0; k < r.a.size(); ++k) {
      EXPECT_NEAR(r.a[k], 1.0 - eps, 1e-9) << what;
      EXPECT_NEAR(r.b[k], 1.75, 1e-9) << what;
    }
    expect_pairs_ordered(r, what);
    // Run backwards the crossing lies just after the knot, on the second span.
    Owned back = reversed(cv->cv);
    const SelfCut q = self_cut(back->cv);
    ASSERT_EQ(q.rc, 0) << what << " reversed";
    EXPECT_EQ(q.a.size(), 1u) << what << " reversed";
    for (size_t k = 0; k < q.a.size(); ++k) {
      EXPECT_NEAR(q.a[k], -1.75, 1e-9) << what << " reversed";
      EXPECT_NEAR(q.b[k], -1.0 + eps, 1e-9) << what << " reversed";
    }
  }
  // A quartic on knots 0..5 whose small loop about knot 2 closes 3e-3 after
  // it and 0.18 before it (where OpenCASCADE's Geom2dAPI_InterCurveCurve
  // finds it too), besides two crossings far from any knot. Newton from
  // nearby starts gives the three pairs; each is found once.
  Owned quartic = make(4 + 1, clamped_knots(5, 9),
                       {0.68025675772944072,  0.54525137075072094,  0, -0.87295944698601591, -0.22806997781340443, 0,
                        0.83772061308757717,  -0.48801161949293725, 0, -0.4619561590993263,  -0.29745328454518394, 0,
                        0.26314250458518273,  -0.59766093978463664, 0, -0.56905677092716367, 0.51684478517860311,  0,
                        0.73131571312798593,  -0.9469046041777921,  0, 0.27784009668329102,  -0.50988235737832166, 0,
                        0.3146657998036162,   0.57028369737392426,  0});
  const SelfCut r = self_cut(quartic->cv);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.a.size(), 3u);
  const double starts[3][2] = {{0.07, 4.94}, {0.59, 2.47}, {1.82, 2.003}};
  P3 loop_point{};
  for (const auto &st : starts) {
    double u = st[0], v = st[1];
    ASSERT_TRUE(newton(quartic->cv, quartic->cv, u, v));
    loop_point = at(quartic->cv, u);
    int found = 0;
    for (size_t k = 0; k < r.a.size(); ++k) found += std::fabs(r.a[k] - u) < 1e-7 && std::fabs(r.b[k] - v) < 1e-7;
    EXPECT_EQ(found, 1) << "the crossing at " << u << ", " << v;
  }
  EXPECT_NEAR(loop_point[0], -0.061706160074722, 1e-9);  // the peer's point
  EXPECT_NEAR(loop_point[1], -0.411619248512043, 1e-9);
}

TEST_F(IntersectTest, SelfClosedCurvesAndNeighbouringSpans) {
  // Closed curves without a crossing, neighbouring spans meeting at their
  // knots: nothing, every array NULL.
  Owned circ = circle({0, 0, 0}, 1.0, {0, 0, 1});
  Owned ellipse = hermite([](double s) { return P3{2 * std::cos(s), std::sin(s), 0.1 * std::sin(3 * s)}; },
                          [](double s) { return P3{-2 * std::sin(s), std::cos(s), 0.3 * std::cos(3 * s)}; }, 0.0,
                          2 * kPi, 24);
  ellipse->cv.phy_closed = 1;
  Owned spiral = hermite([](double s) { return P3{s * std::cos(s), s * std::sin(s), 0}; },
                         [](double s) { return P3{std::cos(s) - s * std::sin(s), std::sin(s) + s * std::cos(s), 0}; },
                         0.5, 12.0, 30);
  Owned segment = line({0, 0, 0}, {1, 2, 3});
  for (TRVbsp_curve *cv : {&circ->cv, &ellipse->cv, &spiral->cv, &segment->cv}) {
    const SelfCut r = self_cut(*cv);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.a.empty());
    EXPECT_TRUE(r.c.empty());
    expect_pairs_ordered(r, "no crossing");
  }
  // A closed figure eight: the seam is no crossing, the middle is.
  Owned eight = hermite([](double s) { return P3{std::sin(s), 0.5 * std::sin(2 * s), 0}; },
                        [](double s) { return P3{std::cos(s), std::cos(2 * s), 0}; }, -kPi / 2, 3 * kPi / 2, 40);
  eight->cv.phy_closed = 1;
  const SelfCut r = self_cut(eight->cv);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.a.size(), 1u);
  EXPECT_NEAR(r.a[0], 0.0, 1e-4);
  EXPECT_NEAR(r.b[0], kPi, 1e-4);
}

TEST_F(IntersectTest, SelfOverlapsOfStraightAndDoublingCurves) {
  // A -> B -> back to the middle: one overlap, its second range descending.
  {
    Owned back = polyline({{0, 0, 0}, {2, 0, 0}, {1, 0, 0}});
    const SelfCut r = self_cut(back->cv);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.a.empty());
    ASSERT_EQ(r.c.size(), 1u);
    EXPECT_NEAR(r.c[0], 0.5, 1e-9);
    EXPECT_NEAR(r.d[0], 1.0, 1e-7);  // the turning point, found numerically
    EXPECT_NEAR(r.e[0], 2.0, 1e-9);
    EXPECT_NEAR(r.f[0], 1.0, 1e-7);
    EXPECT_GT(r.e[0], r.f[0]);
    expect_pairs_ordered(r, "back");
  }
  // The same as a quadratic whose poles lie on a line.
  {
    Owned back = make(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 2, 0, 0, 1, 0, 0});
    const SelfCut r = self_cut(back->cv);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.a.empty());
    EXPECT_LE(r.c.size(), 1u);
    for (size_t k = 0; k < r.c.size(); ++k) {
      EXPECT_GT(r.e[k], r.f[k]);
      EXPECT_LT(dist(at(back->cv, r.c[k]).data(), at(back->cv, r.e[k]).data()), 1e-6);
      EXPECT_LT(dist(at(back->cv, r.d[k]).data(), at(back->cv, r.f[k]).data()), 1e-6);
    }
  }
  // Straight and doubling back on unclamped knots: the first and the last
  // node lie outside the parameter range; the overlap is found inside it.
  {
    Owned back = make(3, {0, 1, 2, 3, 4, 5, 6}, {0, 0, 0, 1, 0, 0, 3, 0, 0, 1.5, 0, 0});
    const SelfCut r = self_cut(back->cv);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.a.empty());
    ASSERT_FALSE(r.c.empty());
    for (size_t k = 0; k < r.c.size(); ++k) {
      for (double t : {r.c[k], r.d[k], r.e[k], r.f[k]}) {
        EXPECT_GE(t, 2.0);
        EXPECT_LE(t, 4.0);
      }
      EXPECT_LT(dist(at(back->cv, r.c[k]).data(), at(back->cv, r.e[k]).data()), 1e-6);
      EXPECT_LT(dist(at(back->cv, r.d[k]).data(), at(back->cv, r.f[k]).data()), 1e-6);
    }
    expect_pairs_ordered(r, "unclamped back");
  }
  // Overlaps found on three neighbouring spans follow on: merged into one.
  {
    Owned back = polyline({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0.5, 0, 0}});
    const SelfCut r = self_cut(back->cv);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.a.empty()) << r.a.size() << " points";
    ASSERT_EQ(r.c.size(), 1u);
    EXPECT_NEAR(r.c[0], 1.5, 1e-9);
    EXPECT_NEAR(r.d[0], 4.0, 1e-9);
    EXPECT_NEAR(r.e[0], 5.0, 1e-9);
    EXPECT_NEAR(r.f[0], 4.0, 1e-9);
    expect_pairs_ordered(r, "merged");
  }
}

TEST_F(IntersectTest, SelfCurvesInSpaceMatchDenseSampling) {
  // Random curves in space and in the plane against the dense-sampling
  // reference. Crossings of the same two branches (each parameter within a
  // tenth of a span) closer together than 1000 dist_tol, where the branches
  // run nearly tangent, are one for the curve-curve merge (a near-tangent
  // contact): such reference crossings form one group, and each group is
  // found once. Two branches crossing a third that close by are two
  // crossings.
  std::mt19937 gen(31);
  std::uniform_real_distribution<double> c(-1, 1);
  int groups_total = 0, found = 0;
  double worst = 0.0;
  auto check = [&](const TRVbsp_curve &cv, const std::string &what, int samples = 3000) {
    const auto ref = dense_self_crossings(cv, samples);
    Owned copy_cv = copy(cv);
    const SelfCut r = self_cut(copy_cv->cv);
    ASSERT_EQ(r.rc, 0) << what;
    expect_pairs_ordered(r, what);
    std::vector<int> group(ref.size(), -1);
    int groups = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      if (group[i] >= 0) continue;
      group[i] = groups;
      for (size_t j = i + 1; j < ref.size(); ++j)
        if (group[j] < 0 && dist(at(cv, ref[i].first).data(), at(cv, ref[j].first).data()) < 2e-3 &&
            std::fabs(ref[i].first - ref[j].first) < 0.1 && std::fabs(ref[i].second - ref[j].second) < 0.1)
          group[j] = groups;
      ++groups;
    }
    groups_total += groups;
    std::vector<bool> hit(groups, false);
    for (size_t k = 0; k < r.a.size(); ++k) {
      worst = std::max(worst, dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()));
      int g = -1;
      for (size_t i = 0; i < ref.size(); ++i)
        if (std::fabs(ref[i].first - r.a[k]) < 1e-5 && std::fabs(ref[i].second - r.b[k]) < 1e-5) g = group[i];
      if (g < 0) {
        ADD_FAILURE() << what << ": pair " << r.a[k] << ", " << r.b[k] << " is no crossing of the reference";
        continue;
      }
      EXPECT_FALSE(hit[g]) << what << ": a crossing found twice at " << r.a[k];
      hit[g] = true;
    }
    for (int g = 0; g < groups; ++g) {
      found += hit[g];
      if (!hit[g])
        for (size_t i = 0; i < ref.size(); ++i)
          if (group[i] == g) ADD_FAILURE() << what << ": missed the crossing at " << ref[i].first << ", " << ref[i].second;
    }
  };
  for (int i = 0; i < 25; ++i) {
    std::vector<double> p;
    const int n = 9 + i % 5;
    for (int k = 0; k < n; ++k) p.insert(p.end(), {c(gen), c(gen), 0.5 * c(gen)});
    check(make(4, clamped_knots(4, n), p)->cv, "space curve " + std::to_string(i));
  }
  for (int i = 0; i < 25; ++i) {
    std::vector<double> p;
    const int n = 8 + i % 6;
    for (int k = 0; k < n; ++k) p.insert(p.end(), {c(gen), c(gen), 0.0});
    check(make(3 + i % 3, clamped_knots(3 + i % 3, n), p)->cv, "planar curve " + std::to_string(i));
  }
  // Long wandering planar curves: crossings between spans near each other
  // along the curve, most spans clear of all but their neighbours.
  for (int i = 0; i < 6; ++i) {
    std::vector<double> p;
    const int n = 50;
    for (int k = 0; k < n; ++k) p.insert(p.end(), {0.1 * k + 0.2 * c(gen), 0.2 * c(gen), 0.0});
    check(make(3 + i % 3, clamped_knots(3 + i % 3, n), p)->cv, "wandering curve " + std::to_string(i), 8000);
  }
  // Curves with a pole planted on the point of an earlier knot, k + 1 poles
  // after that knot's own: cutting the rest of the curve there gives a first
  // few spans whose end poles meet (as if closed) while the whole rest runs
  // on elsewhere.
  for (int i = 0; i < 8; ++i) {
    std::vector<double> p;
    const int k = 3 + i % 4, n = 30;
    const bool flat = i % 2 == 0;
    for (int m = 0; m < n; ++m) p.insert(p.end(), {0.15 * m + 0.3 * c(gen), 0.3 * c(gen), flat ? 0.0 : 0.3 * c(gen)});
    const std::vector<double> knots = clamped_knots(k, n);
    for (int j = k; j + k + 1 < n; j += 3) {
      const P3 q = at(make(k, knots, p)->cv, knots[static_cast<size_t>(j)]);
      std::copy(q.begin(), q.end(), p.begin() + 3 * (j + k + 1));
    }
    check(make(k, knots, p)->cv, "planted curve " + std::to_string(i));
  }
  std::printf("self-crossings: %d by dense sampling (nearly tangent pairs as one), %d found; largest distance between"
              " the two points %.3g\n", groups_total, found, worst);
  EXPECT_LT(worst, 1e-6);
}

TEST_F(IntersectTest, SelfScreens) {
  struct Row {
    const char *what;
    std::vector<double> pts;
    bool crosses;
  } rows[] = {
      {"simple", {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0}, false},
      {"crossing", {0, 0, 0, 2, 2, 0, 2, 0, 0, 0, 2, 0}, true},
      {"closing on its start", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0}, true},
      {"running back along its last segment", {0, 0, 0, 1, 0, 0, 2, 0, 0, 1.5, 0, 0}, true},
      {"two points", {0, 0, 0, 1, 1, 1}, false},
      {"a repeated point", {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0}, false},
  };
  for (const Row &r : rows) {
    TRVboolean s = 7;
    BSrc rc = 0;
    BSls_slfint(&rc, static_cast<int>(r.pts.size() / 3), r.pts.data(), &s);
    ASSERT_EQ(rc, 0) << r.what;
    EXPECT_EQ(s != 0, r.crosses) << r.what;
  }
  Owned inside = make(4, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 0, 2, 0, 0, 2, 2, 0});
  Owned outside = make(4, {0, 0, 0, 0, 1, 1, 1, 1}, {-1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 0, 0});
  TRVboolean in = 7;
  BSrc rc = 0;
  BSendptinbx(&rc, &inside->cv, &in);
  EXPECT_EQ(in, TRUE);
  BSendptinbx(&rc, &outside->cv, &in);
  EXPECT_EQ(in, FALSE);
}

namespace {

// One curve of the recorded answers: its record and the pairs (with the
// distance of their two curve points) that the library gave before its
// spans were walked on views and their pairs screened by joins.
struct Recorded {
  std::string name;
  Owned cv;
  std::vector<std::array<double, 3>> pairs;
};

// self_recorded.txt: per curve a line "curve NAME order poles rational
// closed", a line of knots, one line of Cartesian poles each, a line of
// weights when rational, then "pairs N" and N lines "a b gap" (hex floats).
std::vector<Recorded> read_recorded() {
  std::ifstream in(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/self_recorded.txt");
  std::vector<Recorded> out;
  std::string word;
  auto num = [&in] {
    std::string s;
    in >> s;
    return std::strtod(s.c_str(), nullptr);
  };
  while (in >> word) {
    if (word[0] == '#') {
      std::getline(in, word);
      continue;
    }
    Recorded r;
    int k = 0, n = 0, rational = 0, closed = 0;
    in >> r.name >> k >> n >> rational >> closed;
    std::vector<double> knots(n + k), cart(3 * n), w;
    for (double &x : knots) x = num();
    for (double &x : cart) x = num();
    if (rational) {
      w.resize(n);
      for (double &x : w) x = num();
    }
    r.cv = make(k, knots, cart, w);
    r.cv->cv.phy_closed = static_cast<TRVshort>(closed);
    int pairs = 0;
    in >> word >> pairs;
    for (int i = 0; i < pairs; ++i) r.pairs.push_back({num(), num(), num()});
    out.push_back(std::move(r));
  }
  return out;
}

double pole_extent(const TRVbsp_curve &cv) {
  const std::vector<double> p = cartesian(cv);
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (size_t i = 0; i < p.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], p[i]);
    hi[i % 3] = std::max(hi[i % 3], p[i]);
  }
  return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-300});
}

}  // namespace

// Random curves of orders 2 to 10 (unclamped, clamped, rational, closed,
// thin and squashed), with the pairs the library found before its span walk
// and the span pairs were made faster: every recorded pair is found again to
// 1e-12 of the parameter range, and its points meet to 1e-12 of the curve's
// size wherever they met so before. Further pairs (crossings at a small angle
// close to a recorded one) must meet within dist_tol.
// The screen on long strings against every pair of segments tried: rows of
// a serpentine (straight rows one apart, so that a point pushed towards the
// row below comes within a known distance of it) with one point pushed to
// just inside or just outside the meeting distance, or a row laid back over
// the one before; the whole turned, scaled and moved in space; and random
// walks, most of which cross themselves.
bool screen_by_every_pair(const std::vector<double> &in) {
  const double tol = BSparameters[BSTOLDIST];
  std::vector<std::array<double, 3>> p;
  for (size_t i = 0; i + 2 < in.size(); i += 3) {
    const std::array<double, 3> q{in[i], in[i + 1], in[i + 2]};
    if (!p.empty() && dist(q.data(), p.back().data()) < tol) continue;
    p.push_back(q);
  }
  const int n = static_cast<int>(p.size());
  if (n < 3) return false;
  for (int i = 0; i + 1 < n; ++i)
    for (int j = i + 2; j + 1 < n; ++j) {
      const TRVpoint a[2] = {{p[i][0], p[i][1], p[i][2]}, {p[i + 1][0], p[i + 1][1], p[i + 1][2]}};
      const TRVpoint b[2] = {{p[j][0], p[j][1], p[j][2]}, {p[j + 1][0], p[j + 1][1], p[j + 1][2]}};
      int found = 0;
      TRVpoint common[2];
      double u[2], v[2];
      BSrc rc = 0;
      BSxlnln(a, b, &found, common, u, v, &rc);
      if (found > 0) return true;
    }
  double u = 0.0;
  TRVboolean online = FALSE;
  BSrc rc = 0;
  BSpt_on_lne(&rc, p[n - 3].data(), p[n - 2].data(), p[n - 1].data(), &u, &online);
  return online != 0;
}

TEST_F(IntersectTest, SelfScreenOfLongStringsAsEveryPair) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double tol = std::sqrt(BSparameters[BSTOLSQDIST]);
  int crossing = 0, clear = 0;
  auto check = [&](const std::vector<double> &pts, const std::string &what, int expect = -1) {
    TRVboolean s = 7;
    BSrc rc = 0;
    BSls_slfint(&rc, static_cast<int>(pts.size() / 3), pts.data(), &s);
    ASSERT_EQ(rc, 0) << what;
    const bool want = screen_by_every_pair(pts);
    EXPECT_EQ(s != 0, want) << what;
    if (expect >= 0) EXPECT_EQ(s != 0, expect == 1) << what;
    (s ? crossing : clear) += 1;
  };
  // A serpentine of rows y = 0, 1, 2, ... of cols points each; row r runs
  // right when r is even. Returns the points in the plane.
  auto serpentine = [](int rows, int cols) {
    std::vector<std::array<double, 3>> p;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) p.push_back({static_cast<double>(r % 2 == 0 ? c : cols - 1 - c), double(r), 0.0});
    return p;
  };
  // Turned about a random axis, scaled and moved.
  auto place = [&](const std::vector<std::array<double, 3>> &p, double scale, double shift) {
    double ax[3] = {unit(gen), unit(gen), unit(gen)};
    const double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
    for (double &a : ax) a /= len;
    const double ang = 3.0 * unit(gen), c = std::cos(ang), sn = std::sin(ang);
    std::vector<double> out;
    for (const auto &q : p) {
      const double d = ax[0] * q[0] + ax[1] * q[1] + ax[2] * q[2];
      const double cr[3] = {ax[1] * q[2] - ax[2] * q[1], ax[2] * q[0] - ax[0] * q[2], ax[0] * q[1] - ax[1] * q[0]};
      for (int k = 0; k < 3; ++k) out.push_back(shift + scale * (q[k] * c + cr[k] * sn + ax[k] * d * (1 - c)));
    }
    return out;
  };
  for (int rows : {3, 12}) {
    const int cols = rows == 3 ? 6 : 80;
    for (double f : {0.0, 0.5, 0.99, 1.01, 2.0, 50.0}) {
      // Pushed: an inner point of row 2 down to f x the meeting distance
      // above row 1.
      std::vector<std::array<double, 3>> p = serpentine(rows, cols);
      p[2 * cols + cols / 2][1] = 1.0 + f * tol;
      const std::string what = std::to_string(rows) + " rows, point " + std::to_string(f) + " x tol above the row below";
      check(place(p, 1.0, 0.0), what + " (in the plane)", f < 0.9 ? 1 : f > 1.1 ? 0 : -1);
      for (double shift : {0.0, 1e4})
        for (double scale : {1e-2, 1.0, 1e3}) check(place(p, scale, shift), what + " (in space)");
    }
    // A row laid back over the one before it.
    std::vector<std::array<double, 3>> back = serpentine(rows, cols);
    for (int c = 0; c < cols; ++c) back[2 * cols + c][1] = 1.0;
    check(place(back, 1.0, 0.0), std::to_string(rows) + " rows, a row back over the one before", 1);
  }
  for (int i = 0; i < 40; ++i) {
    const int n = 5 + 17 * i;
    std::vector<double> w{0.0, 0.0, 0.0};
    for (int k = 1; k < n; ++k) {
      const bool flat = i % 2 == 0;
      for (int d = 0; d < 3; ++d) w.push_back(w[3 * (k - 1) + d] + (d == 2 && flat ? 0.0 : unit(gen)) + (d == 0 ? 0.3 : 0.0));
    }
    check(w, "random walk " + std::to_string(i));
  }
  EXPECT_GT(crossing, 0);
  EXPECT_GT(clear, 0);
}

// The recorded pairs come back as they were, but for those on a stretch the
// curve now returns as running over itself: on the thin curves, whose
// branches fold back and forth within dist_tol of a line, a span that folds
// back onto itself (its legs together up to its tip) is cut at its tip, and
// the stretch along which the fold's legs run, beyond the span too, is an
// overlap; a pair recorded there lies in its record (both parameters in
// the record's two stretches, which lie within dist_tol of each other all
// along).
TEST_F(IntersectTest, SelfAnswersAsRecorded) {
  const std::vector<Recorded> all = read_recorded();
  ASSERT_GE(all.size(), 30u);
  const double tol = BSparameters[BSTOLDIST];
  for (const Recorded &rec : all) {
    TRVbsp_curve &cv = rec.cv->cv;
    const SelfCut r = self_cut(cv);
    ASSERT_EQ(r.rc, 0) << rec.name;
    const double range = std::max({std::fabs(start_of(cv)), std::fabs(end_of(cv)), end_of(cv) - start_of(cv)});
    const double size = pole_extent(cv);
    std::vector<bool> used(r.a.size(), false);
    // The record that holds the pair (a, b), or -1.
    auto holding = [&](double a, double b) {
      auto inside = [](double t, double lo, double hi) { return t >= std::min(lo, hi) && t <= std::max(lo, hi); };
      for (size_t k = 0; k < r.c.size(); ++k)
        if ((inside(a, r.c[k], r.d[k]) && inside(b, r.e[k], r.f[k])) ||
            (inside(b, r.c[k], r.d[k]) && inside(a, r.e[k], r.f[k])))
          return static_cast<int>(k);
      return -1;
    };
    for (const auto &[a, b, gap] : rec.pairs) {
      size_t hit = r.a.size();
      for (size_t k = 0; k < r.a.size() && hit == r.a.size(); ++k)
        if (!used[k] && std::fabs(r.a[k] - a) <= 1e-12 * range && std::fabs(r.b[k] - b) <= 1e-12 * range) hit = k;
      if (hit == r.a.size()) {
        const int o = holding(a, b);
        ASSERT_GE(o, 0) << rec.name << ": pair " << a << " " << b << " not found again";
        EXPECT_LT(stretch_off(cv, r.c[o], r.d[o], r.e[o], r.f[o]), tol) << rec.name << ": record " << o;
        EXPECT_LT(stretch_off(cv, r.e[o], r.f[o], r.c[o], r.d[o]), tol) << rec.name << ": record " << o << " (back)";
        continue;
      }
      used[hit] = true;
      const double now = dist(at(cv, r.a[hit]).data(), at(cv, r.b[hit]).data());
      if (gap <= 1e-12 * size) {
        EXPECT_LE(now, 1e-12 * size) << rec.name << ": pair " << a << " " << b;
      }
    }
    for (size_t k = 0; k < r.a.size(); ++k) {
      if (!used[k]) {
        EXPECT_LT(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), 1e-6) << rec.name << " pair " << k;
      }
    }
    expect_pairs_ordered(r, rec.name);
  }
}

// A span whose end knots are not clamped (the first or last span of an
// unclamped curve) is halved in Bezier form: its outer poles lie off the
// curve, and halving the unclamped form kept them, so the end-point screen
// fired until a piece's knot interval vanished (BSINARG). The span alone and
// the whole curve, against dense sampling.
TEST_F(IntersectTest, SelfUnclampedEndSpans) {
  // An order-5 curve on unclamped knots: it crosses itself twice.
  Owned cv = make(5,
                  {1.8052722504911296, 2.8052722504911296, 3.8052722504911296, 4.80527225049113, 5.80527225049113,
                   6.80527225049113, 7.80527225049113, 9.548097072024687, 10.548097072024687, 12.427689424972733,
                   13.427689424972733, 13.761003790463718, 14.761003790463718, 15.761003790463718, 17.06071063382499},
                  {-0.5596674594057875, 0.5253896004655643, 0.0, -0.6286753385664228, -0.3372869025794236, 0.0,
                   -0.7878695917088663, -0.4316151990287964, 0.0, -0.8166450362163082, 0.1960752791056024, 0.0,
                   -1.052747371829396, -0.4948359836730569, 0.0, 0.41062709625287774, -1.2175050661157243, 0.0,
                   0.1808477823518586, 0.5779167211441494, 0.0, 0.44706821526080587, -0.9351891296007822, 0.0,
                   -1.3508836960556625, -0.4071731583968137, 0.0, 0.268524248753782, 0.5404585327578928, 0.0});
  const auto ref = dense_self_crossings(cv->cv);
  ASSERT_EQ(ref.size(), 2u);
  const SelfCut r = self_cut(cv->cv);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.a.size(), ref.size());
  for (const auto &[u, v] : ref) EXPECT_TRUE(has_pair(r, u, v, 1e-6)) << u << " " << v;
  expect_pairs_ordered(r, "unclamped");
  // Its first span on its own knots (unclamped at the start), which has no
  // loop of its own.
  Owned first = make(5, {1.8052722504911296, 2.8052722504911296, 3.8052722504911296, 4.80527225049113,
                         5.80527225049113, 6.80527225049113, 6.80527225049113, 6.80527225049113, 6.80527225049113,
                         6.80527225049113},
                     std::vector<double>(cv->cv.poles, cv->cv.poles + 15));
  int n = -1;
  double *p1 = nullptr, *p2 = nullptr;
  BSrc rc = 0;
  EXPECT_TRUE(BSspnslfint(&rc, &first->cv, &n, &p1, &p2));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(p1, nullptr);
  EXPECT_EQ(p2, nullptr);
}

// Curves crowded into themselves: a star whose poles jump about 2.5 radians
// round a circle, every span crossing dozens of others (thousands of
// crossings, far more meeting spans than spans). Every crossing found lies
// on both branches, is found once and is one of the crossings of a dense
// polyline, which has no others. In the star of order 4 some pairs of spans
// cross twice a short way apart, so close that every Newton run started from
// the spans' node segments there ends on the same one of the two. Stars with
// breaks have inner knots of multiplicity order or more, where the curve
// falls apart into pieces that meet in a corner (joined) or leave a gap; the
// walk over the spans cuts at such a knot as at any other.
TEST_F(IntersectTest, SelfCrowdedStarsMatchPolylineCrossings) {
  struct Row {
    int order, poles;
    double step;
    bool rational;
    int breaks;
    bool joined;
    int extra;  // copies of each break's knot beyond order
  } rows[] = {{2, 150, 2.5, true, 0, true, 0},  {3, 150, 2.5, false, 0, true, 0}, {4, 120, 2.9, false, 0, true, 0},
              {5, 150, 2.3, true, 0, true, 0},  {6, 100, 2.9, false, 0, true, 0}, {3, 150, 2.5, false, 3, true, 0},
              {3, 150, 2.5, false, 3, false, 0}, {4, 120, 2.9, true, 2, false, 0}, {3, 150, 2.5, false, 2, true, 1},
              {3, 140, 2.5, false, 2, false, 2}};
  for (const Row &row : rows) {
    std::vector<double> poles, weights;
    for (int j = 0; j < row.poles; ++j) {
      const double a = row.step * j;
      poles.insert(poles.end(), {3 * std::cos(a) + 0.01 * j, 3 * std::sin(a) + 0.4 * std::sin(0.37 * j), 0.0});
      if (row.rational) weights.push_back(1 + 0.3 * std::sin(0.9 * j));
    }
    // Inner knots 1, 2, ..., with each break a value repeated order + extra
    // times; a joined break repeats the pole before it as the first after it
    // (the extra poles between them lie off the curve).
    const int k = row.order, inner = row.poles - k;
    std::vector<double> knots(static_cast<size_t>(k), 0.0);
    double v = 1.0;
    for (int i = 0, b = 1; i < inner; ++v) {
      const bool at_break = b <= row.breaks && i >= b * inner / (row.breaks + 1);
      if (!at_break) {
        knots.push_back(v);
        ++i;
        continue;
      }
      const size_t j = knots.size();
      const size_t after = j + static_cast<size_t>(row.extra);
      knots.insert(knots.end(), static_cast<size_t>(k + row.extra), v);
      i += k + row.extra;
      ++b;
      if (row.joined)
        for (int c = 0; c < 3; ++c) poles[3 * after + c] = poles[3 * (j - 1) + c];
      if (row.joined && row.rational) weights[after] = weights[j - 1];
    }
    knots.insert(knots.end(), static_cast<size_t>(k), v);
    Owned star = make(row.order, knots, poles, weights);
    const std::string what = "star of order " + std::to_string(row.order) + " with " + std::to_string(row.breaks) +
                             (row.joined ? " joined" : "") + " breaks of " + std::to_string(k + row.extra) + " knots";
    constexpr int kPerSpan = 64;
    auto ref = polyline_self_crossings(star->cv, kPerSpan);
    std::sort(ref.begin(), ref.end());
    ASSERT_GT(ref.size(), 1000u) << what;
    const SelfCut r = self_cut(star->cv);
    ASSERT_EQ(r.rc, 0) << what;
    EXPECT_TRUE(r.c.empty()) << what;
    expect_pairs_ordered(r, what);
    EXPECT_EQ(r.a.size(), ref.size()) << what;
    // Each pair matched to its own polyline crossing within two segments in
    // both parameters.
    std::vector<bool> used(ref.size(), false);
    const double step = 1.0 / kPerSpan;
    double worst = 0.0;
    for (size_t k = 0; k < r.a.size(); ++k) {
      worst = std::max(worst, dist(at(star->cv, r.a[k]).data(), at(star->cv, r.b[k]).data()));
      size_t hit = ref.size();
      const auto from = std::lower_bound(ref.begin(), ref.end(), std::make_pair(r.a[k] - 2 * step, 0.0));
      for (size_t i = static_cast<size_t>(from - ref.begin()); i < ref.size() && ref[i].first < r.a[k] + 2 * step; ++i)
        if (!used[i] && std::fabs(ref[i].second - r.b[k]) < 2 * step) {
          hit = i;
          break;
        }
      EXPECT_LT(hit, ref.size()) << what << ": pair " << r.a[k] << " " << r.b[k] << " is no polyline crossing";
      if (hit < ref.size()) used[hit] = true;
    }
    EXPECT_LT(worst, 1e-6) << what;
  }
}
