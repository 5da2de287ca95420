// Surface interpolation through point rows and the knot merging of curves.
#include <cmath>
#include <vector>

#include "fitting_fixture.h"

namespace fitting_surface_test {

namespace {

struct Surf {
  TRVbsp_surface *sf = nullptr;
  BSrc rc = -99;
  ~Surf() {
    if (sf) {
      BSrc r = 0;
      BSfreesf(&r, sf);
    }
  }
};

std::vector<double> row_params(const double *pts, int n) {
  std::vector<double> p(n);
  double avg = 0;
  BSrc rc = 0;
  BSavgprsfft(1, n, pts, nullptr, 3, 3, 4, &avg, p.data(), &rc);
  return p;
}

double height(double x, double y) { return 0.3 * std::sin(x) * std::cos(0.7 * y) + 0.1 * x * y; }

}  // namespace

TEST_F(FitTest, SurfaceThroughRowsOfDifferentLengths) {
  // Rows of 6, 9 and 7 points over a smooth height field, and two more.
  const std::vector<TRVlong> counts = {6, 9, 7, 8, 6};
  std::vector<double> pts;
  for (size_t r = 0; r < counts.size(); ++r)
    for (int i = 0; i < counts[r]; ++i) {
      const double x = 3.0 * i / (counts[r] - 1), y = 0.8 * r + 0.05 * i;
      pts.insert(pts.end(), {x, y, height(x, y)});
    }
  Surf s;
  BSdirfitsf(static_cast<TRVlong>(counts.size()), counts.data(), pts.data(), 4, 3, 0, 0, &s.sf, &s.rc);
  ASSERT_EQ(s.rc, BSSUCCESS);
  EXPECT_EQ(s.sf->u_order, 4);
  EXPECT_EQ(s.sf->v_order, 3);
  EXPECT_EQ(s.sf->u_num_knots, s.sf->u_num_poles + 4);
  EXPECT_EQ(s.sf->planar, 0);
  // The surface passes through every point at its row parameter and the
  // row's shared v parameter: compare with each row's own curve instead of
  // the v parameters, by checking the nearest v of the iso line.
  std::vector<double> vpars(counts.size());
  double off = 0;
  (void)off;
  size_t at = 0;
  for (size_t r = 0; r < counts.size(); ++r) {
    const auto up = row_params(&pts[at], counts[r]);
    // Find v where S(up[0], v) meets the first point of the row.
    double best = 1e300, bv = 0;
    for (int j = 0; j <= 4000; ++j) {
      double e[1][3];
      BSrc rc = 0;
      BSsfeval(s.sf, up[0], j / 4000.0, 0, e, &rc);
      const double d = dist3(e[0], &pts[at]);
      if (d < best) {
        best = d;
        bv = j / 4000.0;
      }
    }
    EXPECT_LT(best, 1e-3) << r;
    // Then every point of the row at that v (refined by the grid step).
    for (int i = 0; i < counts[r]; ++i) {
      double e[1][3];
      BSrc rc = 0;
      BSsfeval(s.sf, up[i], bv, 0, e, &rc);
      EXPECT_LT(dist3(e[0], &pts[at + 3 * i]), 2e-3) << r << " " << i;
    }
    at += 3 * counts[r];
  }
}

TEST_F(FitTest, PlanarArrayGivesAPlanarSurface) {
  const std::vector<TRVlong> counts = {3, 3, 3};
  std::vector<double> pts;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i) {
      const double x = i + 0.2 * r * r, y = r + 0.1 * i * i;
      pts.insert(pts.end(), {x, y, 0.5 * x - 0.25 * y + 1});
    }
  Surf s;
  BSdirfitsf(3, counts.data(), pts.data(), 3, 3, 0, 0, &s.sf, &s.rc);
  ASSERT_EQ(s.rc, BSSUCCESS);
  EXPECT_EQ(s.sf->planar, 1);
  const int np = s.sf->u_num_poles * s.sf->v_num_poles;
  for (int i = 0; i < np; ++i) {
    const double *p = &s.sf->poles[3 * i];
    EXPECT_NEAR(p[2], 0.5 * p[0] - 0.25 * p[1] + 1, 1e-12);
  }
}

TEST_F(FitTest, TwoRowsLinearInVAndOrderTwoInU) {
  const std::vector<TRVlong> counts = {4, 4};
  std::vector<double> pts = {0, 0, 0, 1, 0, 1, 2, 0, 0, 3, 0, 1, 0, 2, 1, 1, 2, 0, 2, 2, 1, 3, 2, 0};
  Surf s;
  BSdirfitsf(2, counts.data(), pts.data(), 2, 2, 1, 0, &s.sf, &s.rc);
  // Order 2 in u cannot be periodic: the rows here are not closed either,
  // which only a periodic order above 2 would refuse.
  ASSERT_EQ(s.rc, BSINARG);
  Surf t;
  BSdirfitsf(2, counts.data(), pts.data(), 2, 2, 0, 0, &t.sf, &t.rc);
  ASSERT_EQ(t.rc, BSSUCCESS);
  EXPECT_EQ(t.sf->u_periodic, 0);
  ASSERT_EQ(t.sf->u_num_poles, 4);
  ASSERT_EQ(t.sf->v_num_poles, 2);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(t.sf->poles[i], pts[i]);
}

TEST_F(FitTest, SurfaceRefusalsAndCollapsedRows) {
  const std::vector<TRVlong> counts = {4, 4, 4};
  std::vector<double> pts;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) pts.insert(pts.end(), {1.0 * i, 1.0 * r, 0.0});
  // Periodic in u with open rows.
  Surf a;
  BSdirfitsf(3, counts.data(), pts.data(), 4, 3, 1, 0, &a.sf, &a.rc);
  EXPECT_EQ(a.rc, BSINARG);
  EXPECT_EQ(a.sf, nullptr);
  // Every row the same point string: the columns of row poles are all
  // degenerate, refused with the record's arrays valid or null.
  std::vector<double> same;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) same.insert(same.end(), {1.0 * i, 0.0, 0.0});
  Surf b;
  BSdirfitsf(3, counts.data(), same.data(), 4, 3, 0, 0, &b.sf, &b.rc);
  EXPECT_EQ(b.rc, BSINARG);
  ASSERT_NE(b.sf, nullptr);
  EXPECT_EQ(b.sf->poles, nullptr);
  // A row collapsed to one point (a pole of a sphere): its poles all equal it.
  std::vector<double> cone;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 4; ++i) {
      const double a2 = 1.5 * i / 3;
      cone.insert(cone.end(), {r * std::cos(a2), r * std::sin(a2), 1.0 * r});
    }
  Surf c;
  BSdirfitsf(3, counts.data(), cone.data(), 4, 3, 0, 0, &c.sf, &c.rc);
  ASSERT_EQ(c.rc, BSSUCCESS);
  for (int i = 0; i < c.sf->u_num_poles; ++i)
    for (int d = 0; d < 3; ++d) EXPECT_NEAR(c.sf->poles[3 * i + d], 0.0, 1e-15);
}

TEST_F(FitTest, KnotMergingMakesCurvesCompatible) {
  // Two cubics with different interior knots, one pair within the merge
  // tolerance of each other.
  std::vector<double> k1 = {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}, k2 = {0, 0, 0, 0, 0.3 + 1e-9, 0.8, 1, 1, 1, 1};
  std::vector<double> p1, p2;
  for (int i = 0; i < 6; ++i) {
    p1.insert(p1.end(), {1.0 * i, std::sin(i), 0});
    p2.insert(p2.end(), {1.0 * i, std::cos(i), 1});
  }
  double *poles[2] = {p1.data(), p2.data()}, *knots[2] = {k1.data(), k2.data()};
  const int np[2] = {6, 6};
  double *newpoles[2], *newknots = nullptr;
  int nn = 0;
  BSrc rc = 0;
  BSrefktspol(2, poles, 0, nullptr, knots, 4, np, newpoles, nullptr, &newknots, &nn, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(nn, 7);
  const std::vector<double> want = {0, 0, 0, 0, 0.3 + 5e-10, 0.6, 0.8, 1, 1, 1, 1};
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(newknots[i], want[i], 1e-15) << i;
  // The second curve is unchanged by inserting 0.6 (its shape is kept).
  Curve orig(4, k2, p2);
  TRVbsp_curve merged{};
  merged.order = 4;
  merged.num_poles = nn;
  merged.num_knots = nn + 4;
  merged.poles = newpoles[1];
  merged.knots = newknots;
  for (int j = 0; j <= 50; ++j) {
    const auto a = eval_at(orig.cv, j / 50.0), b = eval_at(merged, j / 50.0);
    EXPECT_LT(dist3(a.data(), b.data()), 1e-6);
  }
  BSdbgfree(newpoles[0]);
  BSdbgfree(newpoles[1]);
  BSdbgfree(newknots);
}

}  // namespace fitting_surface_test
