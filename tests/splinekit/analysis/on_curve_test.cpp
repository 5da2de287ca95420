// Points lying on random curves of high order must be found on them: the
// nearest-point routines (BSmdstptcv, BSmdstptscv, BSprptoncv, BSperpa) give
// distance zero within dist_tol. They depend on every real root of the
// perpendicularity polynomial of a span being found, which for orders of 9
// and more the power form alone does not give.
#include <array>

#include "analysis_fixture.h"

namespace {

struct OnCurveFailures {
  int mdstptcv = 0, mdstptscv = 0, prptoncv = 0, perpa = 0;
  double worst = 0.0;
};

// Points at random parameters of random clamped curves of order k with k to
// k + 4 poles; counts the points each routine does not find on the curve.
OnCurveFailures on_curve_failures(int k, bool rational, int points, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> coord(0.0, 1.0), wt(0.5, 2.0), uu(0.0, 1.0);
  const double dist_tol = BSparameters[BSTOLDIST];
  OnCurveFailures f;
  for (int trial = 0; trial < points; ++trial) {
    const int n = k + trial % 5;
    std::vector<double> poles(3 * n), w;
    for (double &x : poles) x = coord(gen);
    if (rational)
      for (int i = 0; i < n; ++i) w.push_back(wt(gen));
    Curve c(k, random_knots(gen, k, n, true, 1), poles, w);
    const double t = c.start() + (c.end() - c.start()) * uu(gen);
    const auto p = eval_point(c.cv, t);

    double par = 0.0, base[3], dist = 0.0;
    BSrc rc = 1;
    BSmdstptcv(&c.cv, p.data(), &par, base, &dist, &rc);
    if (rc != BSSUCCESS || !(dist < dist_tol)) ++f.mdstptcv;
    if (rc == BSSUCCESS) f.worst = std::max(f.worst, dist);

    double u[2], pts[6], dists[2];
    const double twice[6] = {p[0], p[1], p[2], p[0], p[1], p[2]};
    TRVboolean all_on = 0;
    rc = 1;
    BSmdstptscv(2, twice, &c.cv, u, pts, dists, &all_on, &rc);
    if (rc != BSSUCCESS || !all_on || !(dists[0] < dist_tol)) ++f.mdstptscv;

    TRVboolean on = 0;
    rc = 1;
    if (!BSprptoncv(&rc, &c.cv, p.data(), &par, &on) || !on) ++f.prptoncv;

    TRVshort num = 0;
    int side = 0;
    rc = 1;
    bool found = BSperpa(&rc, &c.cv, p.data(), p.data(), &num, &par, &side) && num == 1;
    if (found) {
      const auto q = eval_point(c.cv, par);
      found = dist3(q.data(), p.data()) < dist_tol;
    }
    if (!found) ++f.perpa;
  }
  return f;
}

}  // namespace

TEST_F(AnalysisTest, PointsOnHighOrderCurvesAreOnThem) {
  // Before the roots were checked, rational curves failed 3 of 300 points at
  // order 9 up to 64 at order 12 (distances up to 0.7), non-rational order 12
  // 9 of 300.
  struct Row {
    int order;
    bool rational;
    int points;
  };
  const Row table[] = {{9, true, 300},   {10, true, 300},  {11, true, 300},  {12, true, 300},
                       {9, false, 300},  {10, false, 300}, {11, false, 300}, {12, false, 300},
                       {13, true, 60},   {14, true, 60},   {15, true, 60},   {16, true, 60},
                       {14, false, 60},  {16, false, 60}};
  for (const Row &r : table) {
    SCOPED_TRACE("order " + std::to_string(r.order) + (r.rational ? " rational" : ""));
    const OnCurveFailures f =
        on_curve_failures(r.order, r.rational, r.points, 7919u * r.order + (r.rational ? 1 : 0));
    EXPECT_EQ(f.mdstptcv, 0) << "worst distance " << f.worst;
    EXPECT_EQ(f.mdstptscv, 0);
    EXPECT_EQ(f.prptoncv, 0);
    EXPECT_EQ(f.perpa, 0);
    EXPECT_LT(f.worst, 1e-9);
  }
}
