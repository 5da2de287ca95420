// Lines and polylines: the documented records, degenerate lines, chord-length
// knots, closure and the failures.
#include "construct_fixture.h"

// These tests build lines and polylines into caller-supplied records and read the result back from
// the arrays of a Buffer, which also supplies the storage the constructors write to. Records left
// without arrays, coincident points and runs of repeated points each have their own expected
// return code. The degenerate cases matter most, because the constructors disagree about them: the
// same pair of equal points is accepted by one and refused by another.
TEST_F(ConstructTest, TwoPointLineAndItsDegenerateForm) {
  const double p0[3] = {1, 2, 3}, p1[3] = {4, 6, 3};
  Buffer b;
  BSrc rc = 99;
  int type = 0;
  EXPECT_TRUE(BSptlngen(&rc, p0, p1, &b.cv, &type));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(type, 17);
  EXPECT_EQ(b.cv.order, 2);
  EXPECT_EQ(b.cv.num_poles, 2);
  EXPECT_EQ(b.cv.num_knots, 4);
  EXPECT_EQ(b.cv.weights, nullptr);
  EXPECT_EQ(std::vector<double>(b.knots.begin(), b.knots.begin() + 4),
            (std::vector<double>{0, 0, 1, 1}));
  const auto mid = point_at(b.cv, 0.5);
  EXPECT_NEAR(mid[0], 2.5, 1e-15);
  EXPECT_NEAR(mid[1], 4.0, 1e-15);

  // Coincident points: a point-line for BSptlngen, a failure for BSlngen.
  Buffer c;
  EXPECT_TRUE(BSptlngen(&rc, p0, p0, &c.cv, &type));
  EXPECT_EQ(type, 18);
  EXPECT_EQ(rc, 0);
  // The type output is optional. This call also leaves x = 4 in the second pole, which the check
  // on c.poles[3] below relies on.
  EXPECT_TRUE(BSptlngen(&rc, p0, p1, &c.cv, nullptr));
  type = 0;
  EXPECT_FALSE(BSlngen(&rc, p0, p0, &c.cv, &type));
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(type, 0);
  // The second pole held x = 4 from the previous call, so finding 1 here shows that the refused
  // line still had its poles written.
  EXPECT_EQ(c.poles[3], p0[0]);
  // A squared distance of exactly dist_sqtol counts as coincident.
  const double q0[3] = {0, 0, 0}, q1[3] = {1e-6, 0, 0};
  EXPECT_TRUE(BSptlngen(&rc, q0, q1, &c.cv, &type));
  // The expected type comes from the library's own distance function, so the check holds whichever
  // side of 1e-12 rounding puts the square of 1e-6. Only a strictly greater value makes a line.
  EXPECT_EQ(type, BSdistptpts(&rc, q0, q1) > 1e-12 ? 17 : 18);
}

TEST_F(ConstructTest, LineConstructorsRefuseMissingArrays) {
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0};
  TRVbsp_curve cv{};
  BSrc rc = 0;
  EXPECT_FALSE(BSptlngen(&rc, p0, p1, &cv, nullptr));
  EXPECT_EQ(rc, BSNULL);
  // The order is already set when the missing arrays are reported, so a failed call does not leave
  // the record untouched.
  EXPECT_EQ(cv.order, 2);
  EXPECT_FALSE(BSlngen(&rc, nullptr, p1, &cv, nullptr));
  EXPECT_EQ(rc, BSNULL);
  BSlngenord(p0, p1, 3, 0, &cv, &rc);
  EXPECT_EQ(rc, BSNULL);
  Buffer b;
  // With arrays in place, order 1 is refused as a bad argument rather than as a missing pointer.
  BSlngenord(p0, p1, 1, 0, &b.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(ConstructTest, LineOfAnyOrderHasEvenlySpacedPoles) {
  const double p0[3] = {0, 0, 0}, p1[3] = {3, 0, 0};
  for (TRVshort order : {2, 3, 4, 7}) {
    Buffer b(8, 8);
    BSrc rc = 99;
    BSlngenord(p0, p1, order, 0, &b.cv, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(b.cv.weights, nullptr);
    EXPECT_EQ(b.cv.num_knots, 2 * order);
    for (int i = 0; i < order; ++i) {
      // Order 4, for example, puts the poles at x = 0, 1, 2, 3. Even spacing is what makes the
      // parametrisation uniform at every order.
      EXPECT_NEAR(b.poles[3 * i], 3.0 * i / (order - 1), 1e-15) << order;
      EXPECT_EQ(b.knots[i], 0.0);
      EXPECT_EQ(b.knots[order + i], 1.0);
    }
    // The line is parametrised uniformly: c(t) = 3t.
    EXPECT_NEAR(point_at(b.cv, 0.3)[0], 0.9, 1e-14);
  }
  Buffer r(8, 8);
  BSrc rc = 0;
  BSlngenord(p0, p1, 3, 1, &r.cv, &rc);
  EXPECT_EQ(r.cv.rational, 1);
  EXPECT_EQ(r.weights[0] + r.weights[1] + r.weights[2], 3.0);
}

TEST_F(ConstructTest, LineOfAnyOrderBetweenCoincidentPointsIsThePoint) {
  const double p[3] = {1, -2, 5};
  Buffer b(8, 8);
  BSrc rc = 99;
  BSlngenord(p, p, 4, 0, &b.cv, &rc);
  // Unlike BSlngen, which answers BSDEGENERATE for equal points, this constructor succeeds and
  // repeats the point in all four poles.
  EXPECT_EQ(rc, 0);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite(b.poles[3 * i + c]));
      EXPECT_EQ(b.poles[3 * i + c], p[c]);
    }
}

TEST_F(ConstructTest, PolylineKnotsFollowTheChords) {
  struct Case {
    std::vector<double> pts;
    std::vector<double> knots;
    int planar, closed;
  };
  // Repeated points in the middle still get a knot interval: chords 1, 0, 1 give 0.4 and 0.6, as
  // if the zero chord counted 0.5 in a total of 2.5. Chords 3 and 4 give the single inner knot
  // 3/7. In the last case the ends lie 5e-7 apart, which counts as closed.
  const Case cases[] = {
      {{0, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0}, {0, 0, 0.4, 0.6, 1, 1}, 0, 0},
      {{0, 0, 0, 3, 0, 0, 3, 4, 0}, {0, 0, 3.0 / 7, 1, 1}, 1, 0},
      {{0, 0, 0, 1, 0, 0, 1, 1, 0, 5e-7, 0, 0}, {0, 0, 1 / (2 + std::sqrt(2.0)), 2 / (2 + std::sqrt(2.0)), 1, 1}, 1, 1},
  };
  for (const auto &c : cases) {
    Buffer b(8, 2);
    std::vector<double> pts = c.pts;
    const int n = static_cast<int>(pts.size() / 3);
    double nvec[3];
    BSrc rc = 99;
    EXPECT_TRUE(BSlininter(&rc, &n, pts.data(), &b.cv, nvec));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(b.cv.non_uniform, 1);
    EXPECT_EQ(b.cv.planar, c.planar);
    EXPECT_EQ(b.cv.phy_closed, c.closed);
    ASSERT_EQ(b.cv.num_knots, n + 2);
    // The tolerance is loose because the closed case expects a last chord of exactly the square
    // root of 2, while its end point is 5e-7 off.
    for (int i = 0; i < n + 2; ++i) EXPECT_NEAR(b.knots[i], c.knots[i], 1e-6) << i;
    if (c.closed) {
      // Closing moves both end poles to the midpoint of the gap, half of 5e-7.
      EXPECT_EQ(b.poles[0], 2.5e-7);
      EXPECT_EQ(b.poles[3 * (n - 1)], 2.5e-7);
    }
  }
}

TEST_F(ConstructTest, PolylineFailures) {
  struct Case {
    std::vector<double> pts;
    BSrc rc;
  };
  // Two coincident points are degenerate, but with three or more the code is BSINARG: for a repeat
  // at the end, for three equal points in a row and for points that all coincide.
  const Case cases[] = {
      {{0, 0, 0}, BSINARG},
      {{0, 0, 0, 5e-7, 0, 0}, BSDEGENERATE},
      {{0, 0, 0, 1, 0, 0, 1 + 5e-7, 0, 0}, BSINARG},
      {{0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0}, BSINARG},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, BSINARG},
  };
  for (const auto &c : cases) {
    Buffer b(8, 2);
    std::vector<double> pts = c.pts;
    const int n = static_cast<int>(pts.size() / 3);
    double nvec[3] = {7, 7, 7};
    BSrc rc = 0;
    EXPECT_FALSE(BSlininter(&rc, &n, pts.data(), &b.cv, nvec));
    EXPECT_EQ(rc, c.rc) << n;
  }
  // Two points leave nvec alone and give the two-point line.
  Buffer b(8, 2);
  std::vector<double> pts = {0, 0, 0, 2, 0, 0};
  const int n = 2;
  double nvec[3] = {7, 7, 7};
  BSrc rc = 0;
  EXPECT_TRUE(BSlininter(&rc, &n, pts.data(), &b.cv, nvec));
  EXPECT_EQ(nvec[0], 7);
  EXPECT_EQ(b.cv.non_uniform, 0);
  // Points used in place.
  Buffer d(8, 2);
  std::vector<double> in_place = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  // The input array doubles as the pole array, so the points are read and written in the same
  // storage.
  d.cv.poles = in_place.data();
  const int m = 3;
  EXPECT_TRUE(BSlininter(&rc, &m, in_place.data(), &d.cv, nvec));
  EXPECT_EQ(in_place[4], 0.0);
}
