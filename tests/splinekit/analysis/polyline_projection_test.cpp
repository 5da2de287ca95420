// Projection onto random rational polylines (order 2), on clamped and
// unclamped knots: whatever path gives the answer, the returned parameter,
// base point and distance describe one point of the curve, and a point
// reported on the curve is on it at the returned parameter.
#include <string>

#include "analysis_fixture.h"

namespace {

struct PolylineProjectionCase {
  bool clamped;
  int max_mult;
  double wlo, whi;  // weight range
  unsigned seed;
  bool nearest;  // also compare the distance with dense sampling
};

struct PolylineProjectionTally {
  int checked = 0, inconsistent = 0, false_on = 0, too_far = 0;
  double worst = 0.0;
};

PolylineProjectionTally project_on_random_polylines(const PolylineProjectionCase &c, int curves) {
  std::mt19937 gen(c.seed);
  std::uniform_real_distribution<double> coord(0.0, 1.0), wt(c.wlo, c.whi), uu(0.0, 1.0),
      off(-0.3, 0.3);
  const double dist_tol = BSparameters[BSTOLDIST];
  PolylineProjectionTally tally;
  for (int trial = 0; trial < curves; ++trial) {
    const int n = 2 + trial % 7;
    std::vector<double> poles(3 * n), w(n);
    for (double &x : poles) x = coord(gen);
    for (double &x : w) x = wt(gen);
    Curve cv(2, random_knots(gen, 2, n, c.clamped, c.max_mult), poles, w);
    // Points: on the chord of each segment, on the curve, and off both.
    std::vector<double> pts;
    for (int i = 0; i + 1 < n; ++i) {
      const double s = uu(gen);
      for (int d = 0; d < 3; ++d) pts.push_back(poles[3 * i + d] + s * (poles[3 * i + 3 + d] - poles[3 * i + d]));
    }
    for (int j = 0; j < 3; ++j) {
      const auto p = eval_point(cv.cv, cv.start() + (cv.end() - cv.start()) * uu(gen));
      pts.insert(pts.end(), p.begin(), p.end());
      for (int d = 0; d < 3; ++d) pts.push_back(p[d] + off(gen));
    }
    const int np = static_cast<int>(pts.size() / 3);
    std::vector<double> u(np), base(3 * np), dists(np);
    TRVboolean all_on = 0;
    BSrc rc = 1;
    BSmdstptscv(np, pts.data(), &cv.cv, u.data(), base.data(), dists.data(), &all_on, &rc);
    EXPECT_EQ(rc, BSSUCCESS);
    if (rc != BSSUCCESS) continue;
    for (int i = 0; i < np; ++i) {
      const double *p = &pts[3 * i];
      const auto q = eval_point(cv.cv, u[i]);
      const double gap = std::max(dist3(q.data(), &base[3 * i]),
                                  std::fabs(dist3(q.data(), p) - dists[i]));
      ++tally.checked;
      tally.worst = std::max(tally.worst, gap);
      if (gap > 1e-9) ++tally.inconsistent;
      if (c.nearest && dists[i] > brute_distance(cv.cv, p) + 1e-7) ++tally.too_far;

      double par = -1e300;
      TRVboolean on = 0;
      rc = 1;
      if (BSprptoncv(&rc, &cv.cv, p, &par, &on) && on) {
        const auto at = eval_point(cv.cv, par);
        if (!(dist3(at.data(), p) < dist_tol)) ++tally.false_on;
      }
    }
  }
  return tally;
}

}  // namespace

TEST_F(AnalysisTest, RationalPolylineAnswersDescribeOneCurvePoint) {
  // Before the answer was checked against the curve, repeated knots (where a
  // polyline jumps) gave base points up to 1.1 away from the curve's point at
  // the returned parameter, reported on the curve, or failed with BSINARG on
  // the span of no length; weights of both signs gave gaps up to 27. Simple
  // knots and positive weights stay as they were.
  const PolylineProjectionCase table[] = {
      {true, 1, 0.5, 2.0, 11, true},     {false, 1, 0.05, 20.0, 12, true},
      {true, 2, 0.5, 2.0, 13, false},    {false, 2, 0.5, 2.0, 14, false},
      {false, 2, 0.05, 20.0, 16, false}, {true, 2, 1.0, 1.0, 17, false},
      {false, 1, -1.0, 2.0, 18, false},
  };
  for (const auto &c : table) {
    SCOPED_TRACE(std::string(c.clamped ? "clamped" : "unclamped") + " multiplicity " +
                 std::to_string(c.max_mult) + " weights " + std::to_string(c.wlo) + " to " +
                 std::to_string(c.whi));
    const PolylineProjectionTally t = project_on_random_polylines(c, 60);
    EXPECT_EQ(t.checked, 594) << "a call failed";
    EXPECT_EQ(t.inconsistent, 0) << "worst gap " << t.worst;
    EXPECT_EQ(t.false_on, 0);
    EXPECT_EQ(t.too_far, 0);
  }
}
