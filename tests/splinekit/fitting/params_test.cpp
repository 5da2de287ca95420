// Fitting parameters, knot placement and chord-length knots.
#include <cmath>
#include <vector>

#include "fitting_fixture.h"

// Checks the steps that lead from points to a knot vector against values worked out by hand.
// BScumdstopt measures the chords along a string, BSavgprsfft scales such measures to [0, 1] and
// averages them over several strings, and BSkts_f_fit places knots among the parameters and finds
// the span of each. BSktsprsfft delivers parameters, knots and spans in one call, or takes over
// those the caller supplies. BSchrdlkts and BSchrdlskts go straight from poles to chord-length
// knots. Most inputs lie on the x axis, where a chord is a plain difference.
TEST_F(FitTest, CumulativeMeasuresChooseCentripetalOnlyForLongChords) {
  struct Case {
    std::vector<double> x;
    int opt;
    std::vector<double> want;
  };
  const double s2 = std::sqrt(2.0);
  // The chords 1, 1, 2 contain none below 1, so their square roots are summed: 1, 2, 2 + sqrt(2).
  // The chords 0.5, 0.5, 1 include short ones and are summed as they are: 0.5, 1, 2.
  const Case cases[] = {
      {{0, 1, 2, 4}, 1, {1, 2, 2 + s2}},
      {{0, 0.5, 1, 2}, 0, {0.5, 1, 2}},
  };
  for (const auto &c : cases) {
    std::vector<double> pts;
    for (double x : c.x) pts.insert(pts.end(), {x, 0, 0});
    // On entry 2 leaves the choice to the routine, which writes back 1 for square roots or 0 for
    // plain lengths.
    int opt = 2;
    std::vector<double> dist(3);
    BSrc rc = -99;
    BScumdstopt(4, pts.data(), nullptr, 3, 3, &opt, dist.data(), &rc);
    EXPECT_EQ(rc, BSSUCCESS);
    EXPECT_EQ(opt, c.opt);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(dist[i], c.want[i], 1e-14);
    // Averaged parameters of the single string.
    double avg = 0;
    std::vector<double> pars(4);
    BSavgprsfft(1, 4, pts.data(), nullptr, 3, 3, 4, &avg, pars.data(), &rc);
    EXPECT_EQ(rc, BSSUCCESS);
    EXPECT_EQ(pars[0], 0.0);
    EXPECT_EQ(pars[3], 1.0);
    // A parameter is the running sum over the total. In the first case 1 / 3.414 = 0.293 and 2 /
    // 3.414 = 0.586, and avg returns the total itself.
    for (int i = 1; i < 3; ++i) EXPECT_NEAR(pars[i], c.want[i - 1] / c.want[2], 1e-14);
    EXPECT_NEAR(avg, c.want[2], 1e-14);
  }
}

TEST_F(FitTest, WeightedAndSkippedCoordinates) {
  // Homogeneous points: (2,0,0) with weight 2 is the point (1,0,0); the third
  // coordinate is left out with nd 2.
  const double pts[] = {0, 0, 5, 2, 0, 9, 6, 0, -3};
  // The third point is (6, 0) / 3 = (2, 0), so both chords are 1 and the running sums are 1 and 2.
  // Counting the third coordinate would lengthen both.
  const double w[] = {1, 2, 3};
  int opt = 0;
  double dist[2];
  BSrc rc = 0;
  BScumdstopt(3, pts, w, 3, 2, &opt, dist, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_NEAR(dist[0], 1.0, 1e-15);
  EXPECT_NEAR(dist[1], 2.0, 1e-15);
}

TEST_F(FitTest, SeveralStringsFallBackToChordLengthTogether) {
  // First string long chords only, second one short chord.
  std::vector<double> pts = {0, 0, 0, 2, 0, 0, 4, 0, 0, 7, 0, 0,
                             0, 1, 0, 2, 1, 0, 2.5, 1, 0, 7, 1, 0};
  std::vector<double> pars(4), ref(4), p1(4), p2(4);
  double avg = 0;
  BSrc rc = 0;
  BSavgprsfft(2, 4, pts.data(), nullptr, 3, 3, 4, &avg, pars.data(), &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // Reference: chord length of each string, averaged.
  std::vector<double> a(pts.begin(), pts.begin() + 12), b(pts.begin() + 12, pts.end());
  const auto ca = chord_params(a), cb = chord_params(b);
  // The chords are 2, 2, 3 and 2, 0.5, 4.5, so the one short chord decides for both strings. Point
  // 2 gets (4/7 + 2.5/7) / 2 = 0.464. Square roots on the first string alone would have moved its
  // point 1 from 0.286 to 0.310.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(pars[i], (ca[i] + cb[i]) / 2, 1e-14);
  EXPECT_NEAR(avg, 7.0, 1e-14);
}

TEST_F(FitTest, DegenerateStrings) {
  std::vector<double> same(12, 1.5);
  std::vector<double> pars(4);
  double avg = -1;
  BSrc rc = 0;
  // One degenerate string: uniform parameters, measure 0.
  BSavgprsfft(1, 4, same.data(), nullptr, 3, 3, 4, &avg, pars.data(), &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // Without any length to divide by, four points get 0, 1/3, 2/3 and 1.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(pars[i], i / 3.0, 1e-15);
  EXPECT_EQ(avg, 0.0);
  // Every one of several strings degenerate, or a string of one point: no
  // parameters exist.
  std::vector<double> two(24, 1.5);
  BSavgprsfft(2, 4, two.data(), nullptr, 3, 3, 4, &avg, pars.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
  BSavgprsfft(3, 1, two.data(), nullptr, 3, 3, 4, &avg, pars.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
  // A single point has no chord to measure, so the choice between the two measures is refused as
  // well.
  int opt = 2;
  double dist[1];
  BScumdstopt(1, two.data(), nullptr, 3, 3, &opt, dist, &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(FitTest, KnotPlacementCases) {
  struct Case {
    int order, periodic, num_seg;
    std::vector<double> pars;
    BSrc rc;
    std::vector<double> knots;
    std::vector<int> spn;
  };
  // spn is the index of the knot at the left of a parameter's span. A parameter lying on an
  // interior knot belongs to the span before it: in the first case 0.5 is knot 4 but gets span 3.
  // The last parameter gets the last span of nonzero length. Three segments over three parameters
  // at order 3 put the knots at 1/3 and 2/3, on either side of 0.5.
  const Case cases[] = {
      {4, 0, 2, {0, 0.5, 1}, BSSUCCESS, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {3, 3, 4}},
      {3, 0, 3, {0, 0.5, 1}, BSSUCCESS, {0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1}, {2, 3, 4}},
      {4, 0, 1, {0, 0.3, 0.6, 1}, BSSUCCESS, {0, 0, 0, 0, 1, 1, 1, 1}, {3, 3, 3, 3}},
      {4, 1, 1, {0, 0.3, 0.6, 1}, BSINARG, {}, {}},
      {3, 0, 2, {0, 0.1, 0.4, 0.7, 1}, BSSUCCESS, {0, 0, 0, 0.4, 1, 1, 1}, {2, 2, 2, 3, 3}},
      // A first span shorter than the knot tolerance: written, but rc says so.
      {4, 0, 3, {0, 1e-9, 0.5, 1}, BSNOSOLUTION, {0, 0, 0, 0, 1e-9, 0.5, 1, 1, 1, 1}, {}},
  };
  for (const auto &c : cases) {
    std::vector<double> knots(40, -7);
    std::vector<int> spn(c.pars.size(), -1);
    int nk = 0;
    BSrc rc = 0;
    BSkts_f_fit(c.order, c.periodic, 4, 1e-6, c.num_seg, static_cast<int>(c.pars.size()),
                c.pars.data(), &nk, knots.data(), spn.data(), &rc);
    EXPECT_EQ(rc, c.rc) << c.order << " " << c.num_seg;
    // A refused case has no expected knots, so just its status is checked.
    if (c.knots.empty()) continue;
    ASSERT_EQ(nk, static_cast<int>(c.knots.size()));
    for (int i = 0; i < nk; ++i) EXPECT_NEAR(knots[i], c.knots[i], 1e-15) << i;
    // The short-span case lists no spans, so this loop is empty for it.
    for (size_t i = 0; i < c.spn.size(); ++i) EXPECT_EQ(spn[i], c.spn[i]) << i;
  }
  // Only placement 4 exists.
  std::vector<double> knots(20), p = {0, 0.5, 1};
  std::vector<int> spn(3);
  int nk = 0;
  BSrc rc = 0;
  // The third argument is 3 and the other values are acceptable, so the refusal is due to the
  // placement.
  BSkts_f_fit(4, 0, 3, 1e-6, 2, 3, p.data(), &nk, knots.data(), spn.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(FitTest, PeriodicOddOrderKnotsAreShiftedMidpoints) {
  const std::vector<double> p = {0, 0.2, 0.5, 0.7, 1.0};
  std::vector<double> knots(20);
  std::vector<int> spn(5);
  int nk = 0;
  BSrc rc = 0;
  // Four segments at order 3 give 6 poles and 9 knots; the valid range is knots[2] to knots[6].
  BSkts_f_fit(3, 1, 4, 1e-6, 4, 5, p.data(), &nk, knots.data(), spn.data(), &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_EQ(nk, 9);
  // Interior: midpoints, the first one half the last interval before p[0].
  const double want[] = {-0.15, 0.1, 0.35, 0.6, 0.85};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(knots[2 + i], want[i], 1e-15);
  // Periodic extension with period 1.
  EXPECT_NEAR(knots[1], knots[5] - 1.0, 1e-15);
  // The outer knots repeat the inner spacing one period away: 0.35 - 1 = -0.65 here, and 0.1 + 1 =
  // 1.1 for knots[7].
  EXPECT_NEAR(knots[0], knots[4] - 1.0, 1e-15);
  EXPECT_NEAR(knots[7], knots[3] + 1.0, 1e-15);
  EXPECT_NEAR(knots[8], knots[4] + 1.0, 1e-15);
  // The last parameter, 1.0, lies between knots[6] = 0.85 and knots[7] = 1.1. Its span 6 is
  // therefore just beyond the valid range, which ends at knots[6].
  EXPECT_EQ(spn[4], nk - 3);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(knots[spn[i]] <= p[i] && p[i] <= knots[spn[i] + 1]);
}

TEST_F(FitTest, DriverScalesTheKnotToleranceAndHonoursGivenData) {
  // A large model: parameters, knots and spans all computed.
  std::vector<double> pts = {0, 0, 0, 100, 0, 0, 1e7, 0, 0, 2e7, 0, 0};
  std::vector<double> pars(4), knots(20);
  std::vector<int> spn(4);
  int nk = 0;
  const TRVshort none[3] = {0, 0, 0};
  BSrc rc = 0;
  BSktsprsfft(4, pts.data(), nullptr, 4, 0, 3, none, pars.data(), &nk, knots.data(), spn.data(),
              &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // Three segments at order 4 give 6 poles and 10 knots. The status above also shows that no span
  // was judged too short, which BSkts_f_fit would report as BSNOSOLUTION.
  EXPECT_EQ(nk, 10);
  // Given parameters and knots: only the spans are computed.
  const TRVshort given[3] = {1, 1, 0};
  std::vector<double> gp = {0, 0.25, 0.5, 1}, gk = {0, 0, 0, 0, 0.3, 1, 1, 1, 1};
  // With given knots nk is input, so it must match the 9 values in gk.
  nk = 9;
  BSktsprsfft(4, pts.data(), nullptr, 4, 0, 2, given, gp.data(), &nk, gk.data(), spn.data(), &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // 0 and 0.25 lie before the interior knot 0.3, which is knot 4, and get span 3; 0.5 and the end
  // parameter 1 get span 4.
  EXPECT_EQ(spn[0], 3);
  EXPECT_EQ(spn[1], 3);
  EXPECT_EQ(spn[2], 4);
  EXPECT_EQ(spn[3], 4);
}

TEST_F(FitTest, ChordLengthKnotsOfPolygons) {
  struct Case {
    int order, periodic;
    std::vector<double> xs;
    std::vector<double> knots;
  };
  // In the open cases an interior knot equals the mean of order - 1 consecutive chord fractions.
  // For 0, 1, 3, 6 the fractions are 1/6 and 3/6: order 2 uses them as they are, order 3 takes
  // their mean 2/6. The periodic case keeps the raw lengths instead of scaling to [0, 1].
  const Case cases[] = {
      {2, 0, {0, 1, 3, 6}, {0, 0, 1.0 / 6, 0.5, 1, 1}},
      {4, 0, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
      {3, 0, {0, 1, 3, 6}, {0, 0, 0, 2.0 / 6, 1, 1, 1}},
      {4, 0, {0, 1, 2, 3}, {0, 0, 0, 0, 1, 1, 1, 1}},
      {3, 1, {0, 1, 2}, {-2, -1, 0, 1, 2, 3}},
  };
  for (const auto &c : cases) {
    std::vector<double> poles;
    for (double x : c.xs) poles.insert(poles.end(), {x, 0, 0});
    const TRVlong n = static_cast<TRVlong>(c.xs.size());
    const TRVshort k = c.order, per = c.periodic;
    std::vector<double> knots(n + k);
    BSrc rc = 0;
    // The function returns 1 on success and 0 on refusal, in addition to the status in rc.
    EXPECT_EQ(BSchrdlkts(&rc, &n, poles.data(), &k, &per, knots.data()), 1);
    EXPECT_EQ(rc, BSSUCCESS);
    for (int i = 0; i < n + k; ++i) EXPECT_NEAR(knots[i], c.knots[i], 1e-15) << c.order << " " << i;
  }
  // Coincident poles keep the interior strictly increasing; order above the
  // pole count is refused.
  std::vector<double> poles = {0, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
  TRVlong n = 5;
  TRVshort k = 2, per = 0;
  std::vector<double> knots(7);
  BSrc rc = 0;
  EXPECT_EQ(BSchrdlkts(&rc, &n, poles.data(), &k, &per, knots.data()), 1);
  // Plain chord fractions would be 0, 1/3, 1/3, 2/3, 1 and repeat a knot at the coincident poles;
  // the test requires knots[1] to knots[5] to differ strictly.
  for (int i = 1; i < 5; ++i) EXPECT_LT(knots[i], knots[i + 1]) << i;
  k = 6;
  EXPECT_EQ(BSchrdlkts(&rc, &n, poles.data(), &k, &per, knots.data()), 0);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(FitTest, SurfaceChordKnotsOfTranslatedRows) {
  // Rows translates of each other: u knots equal those of any one row.
  const int n = 5, m = 3;
  std::vector<double> net;
  const double xs[] = {0, 1, 3, 4, 7};
  const double ys[] = {0, 2, 3};
  // The x and z values do not depend on j, so the rows have equal chords and averaging over them
  // changes nothing.
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i) net.insert(net.end(), {xs[i], ys[j], 0.1 * i});
  std::vector<double> uk(n + 4), vk(m + 2), row(n + 4);
  BSrc rc = 0;
  BSchrdlskts(4, 2, n, m, 0, 0, net.data(), uk.data(), vk.data(), &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  const TRVlong nn = n;
  const TRVshort k = 4, per = 0;
  // The first n poles of the net are its first row, so the same array serves as a single polygon.
  BSchrdlkts(&rc, &nn, net.data(), &k, &per, row.data());
  for (int i = 0; i < n + 4; ++i) EXPECT_NEAR(uk[i], row[i], 1e-15);
  EXPECT_EQ(vk[0], 0.0);
  EXPECT_EQ(vk[4], 1.0);
  EXPECT_NEAR(vk[2], 2.0 / 3.0, 1e-15);  // the first column chord over the column length
}
