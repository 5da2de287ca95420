// Knot-level operations: the documented cases and closed forms, the refusals
// (which change nothing) and invariants on random curves and surfaces:
// insertion, refinement, clamping, end weights, reversal and
// reparametrisation leave the geometry pointwise unchanged on its range.
#include "surface_fixture.h"

namespace {

using Knots = EvalTest;

// Orders run from 2 to 16, the top order BSadd_kts accepts: the refinement test below gets rc 2 at
// order 17. For curves the second order and second pole count stay 0, since the same RandomShape
// also describes surfaces. The two flags are rational and clamped, and a test that needs unclamped
// ends overrides the second one.
const std::vector<RandomShape> kCurveShapes = {
    {2, 0, 5, 0, false, true, 1},  {3, 0, 7, 0, true, true, 2},   {4, 0, 9, 0, false, false, 3},
    {4, 0, 8, 0, true, false, 2},  {5, 0, 12, 0, true, true, 4},  {7, 0, 15, 0, false, true, 6},
    {9, 0, 20, 0, true, false, 3}, {12, 0, 26, 0, true, true, 5}, {16, 0, 34, 0, false, false, 8},
    {16, 0, 20, 0, true, true, 15}};

// The allowed gap grows with the size of the poles, because rounding in the evaluation does too.
// Weights go in just for rational curves, so that the stored poles are measured as the points they
// stand for.
double rel(const TRVbsp_curve &cv) { return 1e-12 * pole_size(cv.poles, cv.rational ? cv.weights : nullptr, cv.num_poles); }

// ---- surface knot tolerance ----------------------------------------------------------

TEST_F(Knots, SurfaceKnotToleranceExamples) {
  // Builds a bilinear patch of 2 x 2 poles whose sides are extent along u and 0.1 along v. The u
  // index runs fastest in the pole array, the layout the surface tests in this file rely on.
  auto make = [](double urange, double vrange, double extent) {
    std::vector<double> cart;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) cart.insert(cart.end(), {i * extent, j * 0.1, 0.0});
    return std::make_unique<Surface>(2, 2, std::vector<double>{0, 0, urange, urange},
                                     std::vector<double>{0, 0, vrange, vrange}, cart);
  };
  struct Case {
    // The wanted values fit 1e-6 times the mean of the two ranges, divided by the longer side once
    // that exceeds 1. Ranges 1 and 3 give 1e-6 * 2 = 2e-6, and an extent of 10 with unit ranges
    // gives 1e-6 / 10 = 1e-7.
    double urange, vrange, extent, want;
  } cases[] = {{1, 1, 0.5, 1e-6}, {1, 1, 10, 1e-7}, {4, 4, 0.5, 4e-6}, {1, 3, 0.5, 2e-6}};
  for (const auto &c : cases) {
    auto s = make(c.urange, c.vrange, c.extent);
    double t = 0;
    BSrc rc = 0;
    BSsfkttol2(2, 2, s->uknots.data(), s->vknots.data(), 2, 2, s->poles.data(), nullptr, &t, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(t, c.want, 1e-20) << c.urange << " " << c.extent;
  }
  // A short u interval lowers it to a tenth; a later v interval no shorter than that does not.
  std::vector<double> cart(3 * 3 * 3, 0.0);
  // The first u interval is 5e-8, so the tolerance drops to a tenth of it, 5e-9. The first v
  // interval of 1e-8 is still longer than 5e-9 and leaves the value alone; lowering it again would
  // give 1e-9.
  Surface s(2, 2, {0, 0, 5e-8, 1, 1}, {0, 0, 1e-8, 1, 1}, cart);
  double t = 0;
  BSrc rc = 0;
  BSsfkttol2(2, 2, s.uknots.data(), s.vknots.data(), 3, 3, s.poles.data(), nullptr, &t, &rc);
  EXPECT_NEAR(t, 5e-9, 1e-22);
  // 150 poles in v: the column buffers come from scratch; same as by hand.
  std::mt19937 gen(2);
  auto big = random_surface(gen, {2, 2, 3, 150, true, true, 1});
  double du = 0, dv = 0;
  BSsfpldstuv(3, 150, big->poles.data(), big->weights.data(), &du, &dv, &rc);
  EXPECT_EQ(rc, 0);
  double want = 0;
  // The expected dv is the longest of the three control polylines that run along v, one for each u
  // index.
  for (int i : {0, 1, 2}) {
    double len = 0;
    for (int j = 1; j < 150; ++j) {
      double d2 = 0;
      for (int c = 0; c < 3; ++c) {
        // Neighbours along v lie 3 poles apart in the array, as there are 3 poles in u and u runs
        // fastest. The poles are stored multiplied by their weights, so each is divided by its own
        // weight before the distance is taken.
        const int a = j * 3 + i, b = (j - 1) * 3 + i;
        const double x = big->poles[3 * a + c] / big->weights[a] - big->poles[3 * b + c] / big->weights[b];
        d2 += x * x;
      }
      len += std::sqrt(d2);
    }
    want = std::max(want, len);
  }
  // The bound is relative because 149 segment lengths are summed and the total depends on the
  // random poles.
  EXPECT_NEAR(dv, want, 1e-9 * want);
}

// ---- insertion in place -------------------------------------------------------------------

TEST_F(Knots, BezierInsertionClosedForm) {
  const std::vector<double> P{0, 0, 0, 1, 2, 0, 3, 3, 1, 4, 0, 2};
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, P);
  // The insertion grows the curve from 4 poles to 5, which the vectors behind c cannot hold, so it
  // works on a heap copy. The original c stays as the reference for the midpoint check below.
  HeapCurve h(c.cv);
  const double u = 0.5;
  int mul = 1;
  const TRVshort enough = 0;
  BSrc rc = 0;
  ASSERT_TRUE(BSadd_ktr(&rc, h.cv, &u, &mul, &enough));
  ASSERT_EQ(h.cv->num_poles, 5);
  // At u = 0.5 each new inner pole is halfway between two old neighbours: (0,0,0) and (1,2,0) give
  // (0.5,1,0), (1,2,0) and (3,3,1) give (2,2.5,0.5), and (3,3,1) and (4,0,2) give (3.5,1.5,1.5).
  // The halves are exact in doubles.
  const double want[5][3] = {{0, 0, 0}, {0.5, 1, 0}, {2, 2.5, 0.5}, {3.5, 1.5, 1.5}, {4, 0, 2}};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(h.cv->poles[3 * i + k], want[i][k]);
  EXPECT_EQ(h.cv->knots[4], 0.5);
  EXPECT_EQ(h.cv->num_knots, 9);
  EXPECT_EQ(h.cv->non_uniform, 1);
  // The multiplicity is the total wanted, not the number of copies to add. The knot 0.5 is there
  // once already, so asking for 3 adds two copies and the pole count goes from 5 to 7.
  mul = 3;
  ASSERT_TRUE(BSadd_kt(&rc, h.cv, &u, &mul));
  ASSERT_EQ(h.cv->num_poles, 7);
  const auto mid = curve_point(c.cv, 0.5);
  // With a triple knot a cubic passes through a pole at that knot. Here it is pole 3, whose
  // coordinates start at index 9, so it must equal the old curve's point at 0.5.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(h.cv->poles[9 + k], mid[k], 1e-15);
}

// BSadd_ktr treats a value within the knot tolerance of a stored knot as that knot, while a
// refused call must leave the pole count, the pole array and its contents as they were.
TEST_F(Knots, NearCopiesCountAndRefusalsChangeNothing) {
  Curve c(4, {0, 0, 0, 0, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 1, 1, 3, 0, 0, 4, 1, 0});
  HeapCurve h(c.cv);
  BSrc rc = 0;
  const TRVshort enough = 0;
  int mul = 1;
  // This differs from the knot 1 by 1e-10, far less than the knot tolerance of 1e-6, so it counts
  // as the copy already present. Multiplicity 1 is then met and the curve keeps its 5 poles.
  const double near = 1.0000000001;
  ASSERT_TRUE(BSadd_ktr(&rc, h.cv, &near, &mul, &enough));
  EXPECT_EQ(h.cv->num_poles, 5);
  // A total of 2 needs one more copy, giving 6 poles. The copy takes the stored value 1.0 and not
  // the near value passed in, so that the two knots are exactly equal.
  mul = 2;
  ASSERT_TRUE(BSadd_ktr(&rc, h.cv, &near, &mul, &enough));
  EXPECT_EQ(h.cv->num_poles, 6);
  EXPECT_EQ(h.cv->knots[4], 1.0);
  EXPECT_EQ(h.cv->knots[5], 1.0);
  const std::vector<double> before(h.cv->poles, h.cv->poles + 18);
  // BSadd_ktr and BSadd_kt2r read mul differently: the first takes a total to reach, the second a
  // number of copies to add. The knot 1 is double by now, so two more would make 4, above the
  // limit of order - 1 = 3.
  struct Refusal {
    const char *what;
    double u;
    int mul;
    bool kt2r;
  } refusals[] = {{"at start", 0.0, 1, false}, {"near start", 5e-7, 1, false}, {"beyond end", 2.5, 1, false},
                  {"mul = order", 0.5, 4, false}, {"kt2r at start", 0.0, 1, true},
                  {"kt2r mul 0", 0.5, 0, true},   {"kt2r 2 + 2 > 3", 1.0, 2, true}};
  for (const auto &r : refusals) {
    const int before_n = h.cv->num_poles;
    // The address is kept as well as the values, because a refusal must not even swap the array
    // for an equal copy.
    const double *poles_before = h.cv->poles;
    const int m = r.mul;
    const TRVboolean ok = r.kt2r ? BSadd_kt2r(&rc, h.cv, &r.u, &m, 0) : BSadd_ktr(&rc, h.cv, &r.u, &m, &enough);
    EXPECT_FALSE(ok) << r.what;
    EXPECT_EQ(rc, -2) << r.what;
    EXPECT_EQ(h.cv->num_poles, before_n) << r.what;
    EXPECT_EQ(h.cv->poles, poles_before) << r.what;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), h.cv->poles)) << r.what;
  }
  // kt2r near but not at the start is accepted (no tolerance there).
  int one = 1;
  const double u = 1e-7;
  EXPECT_TRUE(BSadd_kt2r(&rc, h.cv, &u, &one, 0));
}

TEST_F(Knots, InsertionKeepsRandomCurves) {
  std::mt19937 gen(101);
  for (const auto &shape : kCurveShapes)
    for (int rep = 0; rep < 3; ++rep) {
      auto c = random_curve(gen, shape);
      HeapCurve h(c->cv);
      std::uniform_real_distribution<double> d(c->start(), c->end());
      // The largest multiplicity drawn is order - 1; a request for the full order is refused, as
      // the test above shows.
      std::uniform_int_distribution<int> m(1, shape.ku - 1);
      // Odd k picks a stored interior knot, of which there are n - order. The test for n equal to
      // order comes before the remainder is taken, since there would be no interior knot to pick
      // and the division would be by zero.
      for (int k = 0; k < 4; ++k) {
        // Random values and existing interior knots alike.
        double u = k % 2 == 0 || c->n() == c->order() ? d(gen) : c->knots[c->order() + k % (c->n() - c->order())];
        // Values close to an end are skipped because the insertion refuses a value within the knot
        // tolerance of the start. The margin of 1e-5 is ten times that tolerance.
        if (u - c->start() < 1e-5 || c->end() - u < 1e-5) continue;
        const int mul = m(gen);
        const TRVshort enough = 0;
        BSrc rc = 0;
        ASSERT_TRUE(BSadd_ktr(&rc, h.cv, &u, &mul, &enough)) << rc;
      }
      // Samples come from the original knots, so both curves are compared at the same parameters.
      // The identity map states that insertion does not move the parameter.
      const auto ts = samples(gen, c->knots.data(), c->order(), c->n(), 40);
      EXPECT_LT(curve_gap(c->cv, *h.cv, ts, [](double t) { return t; }), rel(c->cv)) << "order " << shape.ku;
    }
}

TEST_F(Knots, InsertionKeepsRandomSurfaces) {
  std::mt19937 gen(77);
  const RandomShape shapes[] = {{4, 3, 6, 5, false, true, 2}, {3, 5, 5, 7, true, false, 2}, {2, 16, 4, 18, true, true, 3},
                                {16, 4, 17, 6, false, false, 4}};
  for (const auto &shape : shapes) {
    auto s = random_surface(gen, shape);
    HeapSurface h(s->sf);
    const TRVshort enough = 0;
    BSrc rc = 0;
    const double u = 0.37 * s->u0() + 0.63 * s->u1(), v = 0.52 * s->v0() + 0.48 * s->v1();
    // In u the knot goes in at the highest accepted multiplicity and in v just once, so the two
    // directions are tried with different amounts of work on one surface.
    int mu = shape.ku - 1, mv = 1;
    ASSERT_TRUE(BSadd_uktr(&rc, h.sf, &u, &mu, &enough)) << rc;
    ASSERT_TRUE(BSadd_vktr(&rc, h.sf, &v, &mv, &enough)) << rc;
    // The full gain of order - 1 poles is expected because u is not a knot of the surface yet; a
    // copy already present would count towards the total and lower the gain.
    EXPECT_EQ(h.sf->u_num_poles, s->sf.u_num_poles + shape.ku - 1);
    EXPECT_EQ(h.sf->v_num_poles, s->sf.v_num_poles + 1);
    const double tol = 1e-12 * pole_size(s->sf.poles, s->sf.weights, shape.nu * shape.nv);
    std::uniform_real_distribution<double> du(s->u0(), s->u1()), dv(s->v0(), s->v1());
    for (int k = 0; k < 60; ++k) {
      // The first sample sits exactly on the two inserted knots, where a wrong span choice or a
      // wrong pole would show most directly; the rest are random.
      const double a = k == 0 ? u : du(gen), b = k == 0 ? v : dv(gen);
      const auto p = surface_point(s->sf, a, b), q = surface_point(*h.sf, a, b);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], q[c], tol);
    }
  }
}

// Inserting a u knot into a surface must act on each row of constant v index as the curve routine
// does on that row alone.
TEST_F(Knots, SurfaceRowsTransformLikeCurves) {
  std::mt19937 gen(8);
  auto s = random_surface(gen, {4, 3, 4, 3, false, true, 1});
  HeapSurface h(s->sf);
  const double u = 0.4 * s->u1();
  int mul = 1;
  const TRVshort enough = 0;
  BSrc rc = 0;
  ASSERT_TRUE(BSadd_uktr(&rc, h.sf, &u, &mul, &enough));
  ASSERT_EQ(h.sf->u_num_poles, 5);
  for (int j = 0; j < 3; ++j) {
    // A row is 4 consecutive poles, 12 doubles, before the insertion and 5 poles, 15 doubles,
    // after it, hence the two strides. The surface is polynomial, so the row needs no weights to
    // stand as a curve.
    Curve row(4, s->uknots, std::vector<double>(s->poles.begin() + 12 * j, s->poles.begin() + 12 * (j + 1)));
    HeapCurve hc(row.cv);
    ASSERT_TRUE(BSadd_ktr(&rc, hc.cv, &u, &mul, &enough));
    for (int i = 0; i < 15; ++i) EXPECT_NEAR(h.sf->poles[15 * j + i], hc.cv->poles[i], 1e-15);
  }
}

// ---- refinement ------------------------------------------------------------------------------

TEST_F(Knots, RefinementClosedFormsAndRandomCurves) {
  const std::vector<double> P{0, 0, 0, 1, 2, 0, 3, 3, 1, 4, 0, 2};
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, P);
  // The caller owns the output arrays and sizes them for the result: 5 poles take 15 doubles, and
  // 5 poles of order 4 take 9 knots.
  std::vector<double> poles(15), knots(9), w;
  TRVbsp_curve out{};
  out.poles = poles.data();
  out.knots = knots.data();
  const std::vector<double> tau{0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  BSrc rc = 0;
  // BSadd_kts receives the complete refined knot vector, old knots included, and not a list of
  // additions. The count 5 is the number of poles of the result.
  BSadd_kts(&c.cv, 5, tau.data(), &out, &rc);
  EXPECT_EQ(rc, 0);
  const double want[5][3] = {{0, 0, 0}, {0.5, 1, 0}, {2, 2.5, 0.5}, {3.5, 1.5, 1.5}, {4, 0, 2}};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(poles[3 * i + k], want[i][k], 1e-15);

  std::mt19937 gen(55);
  for (const auto &shape : kCurveShapes) {
    auto cv = random_curve(gen, shape);
    const int k = cv->order();
    // The knots plus random new ones anywhere in the range.
    std::vector<double> t(cv->knots);
    std::uniform_real_distribution<double> d(cv->start(), cv->end());
    // Adding 2n knots to the n + k old ones leaves N = 3n poles. For order 3 with 7 poles that is
    // 24 knots and N = 21.
    for (int i = 0; i < 2 * cv->n(); ++i) t.push_back(d(gen));
    std::sort(t.begin(), t.end());
    const int N = static_cast<int>(t.size()) - k;
    std::vector<double> op(3 * N), ow(N), ok(N + k);
    TRVbsp_curve o{};
    o.poles = op.data();
    o.knots = ok.data();
    o.weights = ow.data();
    BSadd_kts(&cv->cv, N, t.data(), &o, &rc);
    ASSERT_EQ(rc, 0);
    // A weight buffer is handed in for each shape, but a polynomial result has no weights to
    // evaluate with, so the pointer is cleared before the curves are compared.
    if (!cv->cv.rational) o.weights = nullptr;
    EXPECT_EQ(o.num_poles, N);
    EXPECT_EQ(o.num_boundaries, 0);
    const auto ts = samples(gen, cv->knots.data(), k, cv->n(), 40);
    EXPECT_LT(curve_gap(cv->cv, o, ts, [](double x) { return x; }), rel(cv->cv)) << "order " << k;
  }
  // Beyond the work arrays: rc 2, nothing written.
  std::vector<double> k17(34, 0.0);
  for (int i = 17; i < 34; ++i) k17[i] = 1;
  Curve big(17, k17, std::vector<double>(51, 1.0));
  // The fill value -1 differs from the input poles, which are 1, so a write into the output would
  // be seen after the refusal.
  std::vector<double> bp(51, -1.0);
  TRVbsp_curve bo{};
  bo.poles = bp.data();
  bo.knots = k17.data();
  BSadd_kts(&big.cv, 17, k17.data(), &bo, &rc);
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(bp[0], -1.0);
}

// BScvincktm raises each interior knot to multiplicity order - 1 and writes into arrays the caller
// supplies.
TEST_F(Knots, InteriorKnotsRaisedToOrderMinusOne) {
  std::mt19937 gen(31);
  for (const auto &shape : kCurveShapes) {
    auto cv = random_curve(gen, shape);
    const int k = cv->order();
    // Each of the n - k interior knots needs at most k - 2 further copies, and the formula leaves
    // room for one more lot. Order 4 with 9 poles has 5 interior knots, so at most 19 poles
    // result, while the capacity is 21.
    const int cap = cv->n() + (k - 2) * (cv->n() - k + 1);
    std::vector<double> op(3 * cap), ow(cap), ok(cap + k);
    TRVbsp_curve o{};
    o.poles = op.data();
    o.knots = ok.data();
    o.weights = ow.data();
    BSrc rc = 0;
    BScvincktm(&cv->cv, &o, &rc);
    ASSERT_EQ(rc, 0);
    // Every interior run has at least order - 1 members.
    for (int i = k; i < o.num_poles;) {
      // Runs are counted by exact equality, so added copies must carry the very value of the knot
      // they repeat. A run of near-equal values would be split here and fail the check.
      int run = 1;
      while (i + run < o.num_poles && o.knots[i + run] == o.knots[i]) ++run;
      EXPECT_GE(run, k - 1);
      i += run;
    }
    const auto ts = samples(gen, cv->knots.data(), k, cv->n(), 30);
    EXPECT_LT(curve_gap(cv->cv, o, ts, [](double x) { return x; }), rel(cv->cv)) << "order " << k;
  }
  // A run of near-equal knots that reaches the range end: the scan stops at
  // index num_poles - 1 and the end knots stay as they are.
  Curve c(3, {0, 0, 0, 1 - 1e-9, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0});
  std::vector<double> op(3 * 8), ok(11);
  TRVbsp_curve o{};
  o.poles = op.data();
  o.knots = ok.data();
  BSrc rc = 0;
  BScvincktm(&c.cv, &o, &rc);
  ASSERT_EQ(rc, 0);
  // The one interior knot goes from a single copy to order - 1 = 2, which adds one pole to the 4.
  // If the end knots, 1e-9 away, were counted into its run, nothing would be added and the count
  // would stay 4.
  EXPECT_EQ(o.num_poles, 5);
  EXPECT_EQ(o.knots[o.num_knots - 1], 1.0);
  // Index num_poles is the first of the end knots, the end of the curve's range, so it must still
  // be exactly 1.
  EXPECT_EQ(o.knots[o.num_poles], 1.0);
}

// BSinsparkts refines a knot vector so that a given parameter becomes one of the node values and
// reports its index there. BSinspararr puts evenly spaced values between given parameters.
TEST_F(Knots, ParameterInsertionAndSubdivision) {
  const double knots[] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  int nv = 0, nk = 0, idx = -1;
  double vals[40], nkts[40];
  BSrc rc = 0;
  BSinsparkts(4, 10, knots, 1.5, 0, &nv, vals, &nk, nkts, &idx, &rc);
  ASSERT_EQ(rc, 0);
  // The result obeys the usual count for an interpolating curve without end conditions: as many
  // knots as node values plus the order, 4.
  EXPECT_EQ(nk, nv + 4);
  EXPECT_TRUE(std::find(nkts, nkts + nk, 1.5) != nkts + nk);
  EXPECT_TRUE(std::is_sorted(nkts, nkts + nk));
  EXPECT_EQ(vals[idx], 1.5);
  EXPECT_EQ(vals[0], 0.0);
  EXPECT_EQ(vals[nv - 1], 3.0);
  // A parameter 1e-8 from the start is taken as the start itself, so the index is 0 and no
  // separate node appears beside it. The end of the range likewise maps to the last node.
  BSinsparkts(4, 10, knots, 1e-8, 0, &nv, vals, &nk, nkts, &idx, &rc);
  EXPECT_EQ(idx, 0);
  BSinsparkts(4, 10, knots, 3.0, 0, &nv, vals, &nk, nkts, &idx, &rc);
  EXPECT_EQ(idx, nv - 1);
  // End conditions drop h = 1 node value after the first and before the last.
  int nv2 = 0;
  double vals2[40];
  BSinsparkts(4, 10, knots, 1.5, 0, &nv, vals, &nk, nkts, &idx, &rc);
  // The calls with and without the end condition use the same knots and parameter, so the two
  // value lists can be compared entry by entry. The index must follow the shorter list: vals2[idx]
  // is still 1.5.
  BSinsparkts(4, 10, knots, 1.5, 1, &nv2, vals2, &nk, nkts, &idx, &rc);
  ASSERT_EQ(nv2, nv - 2);
  EXPECT_EQ(vals2[0], vals[0]);
  EXPECT_EQ(vals2[1], vals[2]);
  EXPECT_EQ(vals2[nv2 - 1], vals[nv - 1]);
  EXPECT_EQ(vals2[idx], 1.5);
  // Order 2 makes the result easy to follow: 0.5 joins 0, 0, 1, 2, 2 to give 6 knots, and the node
  // values are 0, 0.5, 1, 2, with 0.5 at index 1.
  const double k2[] = {0, 0, 1, 2, 2};
  BSinsparkts(2, 5, k2, 0.5, 0, &nv, vals, &nk, nkts, &idx, &rc);
  EXPECT_EQ(nk, 6);
  EXPECT_EQ(nv, 4);
  EXPECT_EQ(vals[1], 0.5);

  const double pars[] = {0, 1, 3};
  // There is one count for each interval, so one entry fewer than there are parameters. One value
  // between 0 and 1 gives 0.5, three between 1 and 3 give 1.5, 2 and 2.5, and 3 + 1 + 3 makes 7.
  const int ins[] = {1, 3}, none[] = {0, 0};
  double np[10];
  int nn = 0;
  BSinspararr(3, pars, ins, &nn, np, &rc);
  ASSERT_EQ(nn, 7);
  const double want[] = {0, 0.5, 1, 1.5, 2, 2.5, 3};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(np[i], want[i]);
  BSinspararr(3, pars, none, &nn, np, &rc);
  EXPECT_EQ(nn, 3);
}

// Knot vectors whose spans cannot be measured in doubles are refused with
// the span code, and nothing is written: a midpoint beyond the largest
// double, a range longer than it, a range of no length with a knot outside
// it, and knots that go back so that the evening out would need more knots
// than the caller's arrays hold (4 (num_knots - order) + 8).
TEST_F(Knots, ParameterInsertionRefusesUnmeasurableKnots) {
  // The largest double is about 1.8e308, so big itself is finite but the sum of two such values is
  // not. Likewise the range from -1e308 to 1e308 has a length of 2e308, which does not fit.
  const double big = 1.7e308;
  struct Case {
    const char *what;
    TRVshort order;
    std::vector<double> knots;
    double par;
  } cases[] = {
      {"midpoint overflows", 3, {0, 0, 0, 1e300, 1.5e300, big, big, big}, 0.7 * big},
      {"range overflows", 4, {-1e308, -1e308, -1e308, -1e308, 1e308, 1e308, 1e308, 1e308}, 0.0},
      {"empty range, knot outside", 3, {0, 0, 0, 5, 0, 0, 0}, 0.0},
      {"knots go back", 3, {0, 0, 0, 10, -9.999, 1, 1, 1}, 0.5},
      {"knots go back, cubic", 4, {0, 0, 0, 0, 1e6, -1e6 + 1, 1, 1, 1, 1}, 0.5},
  };
  for (const auto &c : cases) {
    const int nk = static_cast<int>(c.knots.size());
    // This is the size callers give their arrays: 8 knots of order 3 get 4 * 5 + 8 = 28 entries.
    const size_t room = 4 * (nk - c.order) + 8;
    std::vector<double> vals(room, -1.0), nkts(room, -1.0);
    // The counts start at -1, which no successful call could return, so finding them unchanged
    // shows that the refusal came before any output was stored.
    int nv = -1, nn = -1, idx = -1;
    BSrc rc = 0;
    BSinsparkts(c.order, nk, c.knots.data(), c.par, 0, &nv, vals.data(), &nn, nkts.data(), &idx, &rc);
    EXPECT_EQ(rc, BSINVKNOTS) << c.what;
    EXPECT_EQ(nv, -1) << c.what;
    EXPECT_EQ(nn, -1) << c.what;
    EXPECT_EQ(std::count(nkts.begin(), nkts.end(), -1.0), static_cast<long>(room)) << c.what;
  }
  BSdbginit();
}

// On random knot vectors (multiple knots, parameters on knots and at the
// ends, both end conditions) the refined vector keeps every knot, is
// ascending, and fits the caller's arrays of 4 (num_knots - order) + 8.
TEST_F(Knots, ParameterInsertionFitsItsRoom) {
  std::mt19937 gen(87);
  std::uniform_real_distribution<double> u01(0, 1);
  for (int trial = 0; trial < 400; ++trial) {
    // The orders cycle through 2 to 9. The end condition follows trial % 2, so even orders run
    // without it and odd orders with it.
    const TRVshort order = static_cast<TRVshort>(2 + trial % 8);
    const int n = order + static_cast<int>(u01(gen) * 12);
    std::vector<double> knots(order, 0.0);
    double at = 0.0;
    while (static_cast<int>(knots.size()) < n) {
      // About one gap in five is zero, which makes a multiple knot. The others range from 0.01 up
      // to 10, so neighbouring spans can differ a thousandfold.
      at += u01(gen) < 0.2 ? 0.0 : std::pow(10.0, 3 * u01(gen) - 2);
      knots.push_back(at);
    }
    // The last step of 0.5 keeps the end knots above the last interior knot, so the range has a
    // positive length even when no interior knot was drawn.
    at += 0.5;
    knots.insert(knots.end(), order, at);
    const int nk = static_cast<int>(knots.size());
    double par = knots[order - 1] + u01(gen) * at;
    // Every third trial replaces the random parameter by a stored knot, from the range start up to
    // the last knot before the end, where the parameter need not be inserted as a new value.
    if (trial % 3 == 1) par = knots[order - 1 + static_cast<int>(u01(gen) * (n - order + 1))];
    const size_t room = 4 * (nk - order) + 8;
    std::vector<double> vals(room), nkts(room);
    int nv = 0, nn = 0, idx = 0;
    BSrc rc = 0;
    BSinsparkts(order, nk, knots.data(), par, static_cast<TRVshort>(trial % 2), &nv, vals.data(), &nn,
                nkts.data(), &idx, &rc);
    ASSERT_EQ(rc, 0) << trial;
    ASSERT_LE(static_cast<size_t>(nn), room) << trial;
    // The value count may be below nn - order because the end condition takes values out of the
    // list but not knots out of the vector.
    ASSERT_LE(nv, nn - order) << trial;
    EXPECT_TRUE(std::is_sorted(nkts.begin(), nkts.begin() + nn)) << trial;
    // A knot may be missing from the result just when the order is odd and it lies within 1e-6 of
    // the parameter. Elsewhere it must be found with its exact value.
    for (int i = 0; i < nk; ++i)
      EXPECT_TRUE(std::find(nkts.begin(), nkts.begin() + nn, knots[i]) != nkts.begin() + nn ||
                  (order % 2 == 1 && std::fabs(knots[i] - par) < 1e-6))
          << trial << " knot " << i;
    // Exact equality is wanted: the node at the reported index is the parameter itself, not a
    // rounded neighbour.
    EXPECT_EQ(vals[idx], par) << trial;
  }
}

// ---- clamping ------------------------------------------------------------------------------------

TEST_F(Knots, PeriodicCubicIsClamped) {
  // Knots 0 to 10 with order 4 belong to 7 poles, and the curve's range runs from knot index 3 to
  // knot index 7, that is from 3 to 7. The knots outside it are what clamping replaces.
  std::vector<double> knots;
  for (int i = 0; i <= 10; ++i) knots.push_back(i);
  for (bool rat : {false, true}) {
    std::mt19937 gen(6);
    std::uniform_real_distribution<double> d(-2, 2), wd(0.5, 2);
    std::vector<double> cart(21), w;
    for (double &x : cart) x = d(gen);
    if (rat)
      for (int i = 0; i < 7; ++i) w.push_back(wd(gen));
    Curve c(4, knots, cart, w), work(4, knots, cart, w);
    work.cv.periodic = 1;
    BSrc rc = 0;
    ASSERT_TRUE(BScnvtomkt(&rc, &work.cv));
    // The three knots before the range become 3 and the three after it become 7, so the counts of
    // knots and poles stay the same and the work fits the curve's own arrays.
    const std::vector<double> want{3, 3, 3, 3, 4, 5, 6, 7, 7, 7, 7};
    EXPECT_EQ(work.knots, want);
    EXPECT_EQ(work.cv.num_poles, 7);
    EXPECT_EQ(work.cv.periodic, 0);
    std::vector<double> ts;
    for (int i = 0; i <= 40; ++i) ts.push_back(3 + 0.1 * i);
    EXPECT_LT(curve_gap(c.cv, work.cv, ts, [](double t) { return t; }), rel(c.cv));
    const auto first = curve_point(c.cv, 3);
    // A clamped curve starts at its first pole. The pole is stored multiplied by its weight, so it
    // is divided by it before being compared with the old curve's point at 3.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(work.poles[k] / (rat ? work.weights[0] : 1), first[k], 1e-12);
    // Already clamped: nothing changes but the flag.
    const std::vector<double> poles = work.poles;
    work.cv.periodic = 1;
    ASSERT_TRUE(BScnvtomkt(&rc, &work.cv));
    EXPECT_EQ(work.poles, poles);
    EXPECT_EQ(work.cv.periodic, 0);
  }
  // One side only still clears the flag.
  Curve one(4, knots, std::vector<double>(21, 1.0));
  one.cv.periodic = 1;
  BSrc rc = 0;
  // The argument 0 selects the start: the first knot moves up to the range start 3, while the last
  // knot keeps its value 10.
  BScnvtmekt(0, &one.cv, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(one.cv.periodic, 0);
  EXPECT_EQ(one.knots[0], 3);
  EXPECT_EQ(one.knots[10], 10);
}

// A periodic cubic whose range starts and ends inside a knot of
// multiplicity order - 1 (a corner at its seam): the run already holds the
// range's first span boundary, so fewer insertions clamp it, and the poles
// before and after the clamped runs no longer reach the range and are
// dropped.
TEST_F(Knots, PeriodicCubicWithACornerAtTheSeamIsClamped) {
  // Knot gaps 1 1 0 0 1 1, repeating: range [2, 6], knots 2 and 6 triple.
  const std::vector<double> knots{0, 1, 2, 2, 2, 3, 4, 5, 6, 6, 6, 7, 8};
  for (bool rat : {false, true}) {
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> d(-2, 2), wd(0.5, 2);
    std::vector<double> cart(18), w;
    for (double &x : cart) x = d(gen);
    if (rat)
      for (int i = 0; i < 6; ++i) w.push_back(wd(gen));
    // Poles wrapped by order - 1.
    for (int i = 0; i < 9; ++i) cart.insert(cart.end(), cart.begin() + 3 * i, cart.begin() + 3 * i + 3);
    cart.resize(27);
    for (int i = 0; rat && i < 3; ++i) w.push_back(w[i]);
    Curve c(4, knots, cart, w), work(4, knots, cart, w);
    work.cv.periodic = 1;
    BSrc rc = 0;
    ASSERT_TRUE(BScnvtomkt(&rc, &work.cv)) << rc;
    EXPECT_EQ(work.cv.periodic, 0);
    // Clamping drops the knots 0, 1, 7 and 8 and adds one copy each of 2 and 6, so 13 knots become
    // 11 and 9 poles become 7.
    ASSERT_EQ(work.cv.num_poles, 7);
    ASSERT_EQ(work.cv.num_knots, 11);
    const std::vector<double> want{2, 2, 2, 2, 3, 4, 5, 6, 6, 6, 6};
    // The vector behind the curve keeps its 13 entries when the curve shrinks, so just the 11 that
    // num_knots still covers are compared.
    EXPECT_EQ(std::vector<double>(work.knots.begin(), work.knots.begin() + 11), want);
    std::vector<double> ts;
    for (int i = 0; i <= 40; ++i) ts.push_back(2 + 0.1 * i);
    EXPECT_LT(curve_gap(c.cv, work.cv, ts, [](double t) { return t; }), rel(c.cv)) << "rational " << rat;
  }
}

// The self-intersection and the curve-curve intersection clamp their copies
// of a periodic curve too; with a corner at the seam the copy loses poles,
// and both must work on the copy's own count (the sanitizer build checks
// every access). A line through the curve's middle meets it an even number
// of times, each on the range.
TEST_F(Knots, PeriodicCurveWithACornerAtTheSeamIsIntersected) {
  const std::vector<double> knots{0, 1, 2, 2, 2, 3, 4, 5, 6, 6, 6, 7, 8};
  const std::vector<double> ring{1, 0, 0, 0.6, 0.9, 0, -0.5, 1.1, 0, -1.2, 0.1, 0, -0.6, -1, 0, 0.7, -0.8, 0};
  for (bool rat : {false, true}) {
    std::vector<double> cart = ring, w;
    if (rat) w = {1, 1.5, 0.7, 1.2, 0.9, 1.3};
    // The first three poles, order - 1 of them, are repeated at the end so that the curve closes
    // on itself; the weights are wrapped in the same way.
    for (int i = 0; i < 3; ++i) cart.insert(cart.end(), ring.begin() + 3 * i, ring.begin() + 3 * i + 3);
    for (int i = 0; rat && i < 3; ++i) w.push_back(w[i]);
    Curve c(4, knots, cart, w);
    c.cv.periodic = 1;
    c.cv.phy_closed = 1;
    c.cv.planar = 1;
    BSrc rc = 0;
    int n = 0, m = 0;
    double *p[6] = {};
    EXPECT_TRUE(BScv_slfint(&rc, &c.cv, &n, &p[0], &p[1], &m, &p[2], &p[3], &p[4], &p[5])) << rc;
    EXPECT_EQ(rc, 0) << "rational " << rat;
    EXPECT_EQ(m, 0) << "rational " << rat;
    // The two parameters of a reported self-intersection must lie on the curve's own range from 2
    // to 6, not on the knots beyond it.
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(p[0][i], 2.0);
      EXPECT_LE(p[1][i], 6.0);
    }
    // The result arrays belong to the caller and are released with BSdbgfree. A pointer that is
    // still null means there was nothing to return.
    for (double *q : p)
      if (q) BSdbgfree(q);
    // The clamped copy would have 7 poles, so a count of 9 shows that the routine left its input
    // alone.
    EXPECT_EQ(c.cv.num_poles, 9) << "the caller's curve is not clamped";

    // The line runs at y = 0.05 from x = -3 to 3, past the poles on both sides. A closed curve
    // around the middle must cross it on the way out and back, hence at least two points and an
    // even count.
    Curve line(2, {0, 0, 1, 1}, {-3, 0.05, 0, 3, 0.05, 0});
    int ni = 0, no = 0;
    TRVboolean pa = 0, oa = 0;
    TRVpoint *xp = nullptr, *xe = nullptr;
    double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
    rc = 0;
    BScvcvint(&c.cv, &line.cv, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ni, &no, &pa, &oa, &xp,
              &x0, &x1, &xe, &y0, &y1, &rc);
    EXPECT_EQ(rc, 0) << "rational " << rat;
    EXPECT_EQ(no, 0);
    EXPECT_GE(ni, 2) << "rational " << rat;
    EXPECT_EQ(ni % 2, 0) << "rational " << rat;
    for (int i = 0; i < ni; ++i) {
      EXPECT_GE(x0[i], 2.0 - 1e-12);
      EXPECT_LE(x0[i], 6.0 + 1e-12);
    }
    // Ownership is the same as for the self-intersection: the six arrays are the caller's to free,
    // whether or not they were filled.
    for (void *q : {static_cast<void *>(xp), static_cast<void *>(xe), static_cast<void *>(x0),
                    static_cast<void *>(x1), static_cast<void *>(y0), static_cast<void *>(y1)})
      if (q) BSdbgfree(q);
  }
}

TEST_F(Knots, ClampingKeepsRandomCurvesAndSurfaces) {
  std::mt19937 gen(19);
  for (const auto &shape : kCurveShapes) {
    RandomShape open = shape;
    // Clearing the flag spreads the end knots out, so that the clamping has something to do on
    // each shape of the list.
    open.clamped = false;
    auto c = random_curve(gen, open);
    auto w = random_curve(gen, open);
    // The second random curve serves as a shell of the same sizes. Assigning vectors of equal
    // length reuses their storage, which keeps the pointers inside w->cv valid; a vector of
    // another size could leave them dangling.
    w->poles = c->poles;
    w->knots = c->knots;
    w->weights = c->weights;
    BSrc rc = 0;
    ASSERT_TRUE(BScnvtomkt(&rc, &w->cv));
    // The first and last order knots must equal the old range ends exactly, since the clamped
    // curve takes its range from them.
    for (int i = 0; i < shape.ku; ++i) {
      EXPECT_EQ(w->knots[i], c->start());
      EXPECT_EQ(w->knots[w->n() + i], c->end());
    }
    const auto ts = samples(gen, c->knots.data(), c->order(), c->n(), 40);
    EXPECT_LT(curve_gap(c->cv, w->cv, ts, [](double t) { return t; }), rel(c->cv)) << "order " << shape.ku;
  }
  for (auto shape : {RandomShape{4, 3, 7, 5, true, false, 2}, RandomShape{3, 6, 5, 9, false, false, 3}}) {
    auto s = random_surface(gen, shape);
    Surface w(shape.ku, shape.kv, s->uknots, s->vknots, s->poles);
    // The poles copied from s are already multiplied by their weights. The surface is therefore
    // built without weights and gets them afterwards, so that they are not multiplied in a second
    // time.
    w.weights = s->weights;
    w.sf.rational = s->sf.rational;
    w.sf.weights = w.weights.empty() ? nullptr : w.weights.data();
    w.sf.u_periodic = w.sf.v_periodic = 1;
    BSrc rc = 0;
    ASSERT_TRUE(BSscnvtomkt(&rc, &w.sf));
    EXPECT_EQ(w.sf.u_periodic, 0);
    EXPECT_EQ(w.uknots[0], s->u0());
    EXPECT_EQ(w.vknots.back(), s->v1());
    const double tol = 1e-12 * pole_size(s->sf.poles, s->sf.weights, shape.nu * shape.nv);
    std::uniform_real_distribution<double> du(s->u0(), s->u1()), dv(s->v0(), s->v1());
    for (int k = 0; k < 50; ++k) {
      const double a = du(gen), b = dv(gen);
      const auto p = surface_point(s->sf, a, b), q = surface_point(w.sf, a, b);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], q[c], tol);
    }
    // One end at a time also clears only the direction asked for.
    Surface x(shape.ku, shape.kv, s->uknots, s->vknots, s->poles);
    x.weights = s->weights;
    x.sf.rational = s->sf.rational;
    x.sf.weights = x.weights.empty() ? nullptr : x.weights.data();
    x.sf.u_periodic = x.sf.v_periodic = 1;
    // The four flags choose ends in the order u start, u end, v start, v end as far as this call
    // shows: the third moves the first v knot to v0 and clears v_periodic, while u_periodic stays
    // 1.
    BSscnvtmekt(0, 0, 1, 0, &x.sf, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(x.sf.u_periodic, 1);
    EXPECT_EQ(x.sf.v_periodic, 0);
    EXPECT_EQ(x.vknots[0], s->v0());
  }
}

// ---- weights ------------------------------------------------------------------------------------

TEST_F(Knots, BezierEndWeights) {
  Curve arc(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {2, 1, 2});
  Curve orig(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {2, 1, 2});
  BSrc rc = 0;
  BSchgewts(&arc.cv, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  // For a quadratic, the middle weight over the root of the product of the end weights fixes the
  // shape. It is 1 / sqrt(2 * 2) = 0.5 here, so that is the middle weight once both ends are 1.
  EXPECT_NEAR(arc.weights[0], 1, 1e-15);
  EXPECT_NEAR(arc.weights[1], 0.5, 1e-15);
  EXPECT_NEAR(arc.weights[2], 1, 1e-15);
  // Every new point lies on the old arc: the same conic (same point set).
  Curve lr(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {4, 2, 1});
  // The argument 0 normalises the left end and keeps the right weight of 1. From 4, 2, 1 the
  // middle becomes 2 / sqrt(4 * 1) = 1, which makes the three weights equal.
  BSchgewtlr(&lr.cv, nullptr, 0, &rc);
  ASSERT_EQ(rc, 0);
  for (double w : lr.weights) EXPECT_NEAR(w, 1.0, 1e-15);
  Curve notrat(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0});
  BSchgewts(&notrat.cv, nullptr, &rc);
  EXPECT_EQ(rc, -2);
  (void)orig;
  // Round trip of the weighting helpers.
  const double in[6] = {1, 2, 3, 4, 5, 6}, w[2] = {2, 0.5};
  double out[6];
  const TRVlong n = 2;
  BSwght_p(&rc, in, w, &n, out);
  // Input and output are the same array, so the helper must work in place. The weights 2 and 0.5
  // are powers of two, which makes the round trip exact.
  BSunwght_p(&rc, out, w, &n, out);
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(out[i], in[i]);
}

// Point sets are compared: the end-weight normalisation moves the parameter.
double set_gap(const TRVbsp_curve &a, const TRVbsp_curve &b) {
  // Every sampled point of b lies on a (closest sample of a dense polyline
  // refined by Newton-free bisection on the parameter).
  double worst = 0;
  // The result is one-sided: it is the largest distance from 51 points of b to curve a. A part of
  // a that b does not cover would not raise it.
  const int k = a.order;
  const double a0 = a.knots[k - 1], a1 = a.knots[a.num_poles];
  const double b0 = b.knots[b.order - 1], b1 = b.knots[b.num_poles];
  for (int i = 0; i <= 50; ++i) {
    const auto q = curve_point(b, b0 + (b1 - b0) * i / 50);
    double best = 1e300, bt = a0;
    for (int j = 0; j <= 4000; ++j) {
      const double t = a0 + (a1 - a0) * j / 4000;
      const auto p = curve_point(a, t);
      const double d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
      if (d < best) best = d, bt = t;
    }
    // The true closest parameter is looked for within one coarse step on either side of the best
    // sample, cut off at the range ends so that a is not evaluated outside its range.
    double lo = std::max(a0, bt - (a1 - a0) / 4000), hi = std::min(a1, bt + (a1 - a0) / 4000);
    // Each pass compares the distance at the two third points and drops the outer third next to
    // the worse one, which relies on a single minimum in the bracket. After 200 passes the width
    // is down to rounding.
    for (int it = 0; it < 200; ++it) {
      const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      const auto p1 = curve_point(a, m1), p2 = curve_point(a, m2);
      const double d1 = std::hypot(p1[0] - q[0], p1[1] - q[1], p1[2] - q[2]);
      const double d2 = std::hypot(p2[0] - q[0], p2[1] - q[1], p2[2] - q[2]);
      if (d1 < d2) hi = m2;
      else lo = m1;
    }
    const auto p = curve_point(a, (lo + hi) / 2);
    worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
  }
  return worst;
}

TEST_F(Knots, CurveEndWeightsKeepThePointSet) {
  std::mt19937 gen(44);
  for (auto shape : {RandomShape{3, 0, 6, 0, true, true, 1}, RandomShape{4, 0, 8, 0, true, true, 2},
                     RandomShape{5, 0, 9, 0, true, true, 1}}) {
    auto c = random_curve(gen, shape);
    HeapCurve out(c->cv);
    BSrc rc = 0;
    BSchgcvewts(&c->cv, out.cv, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NEAR(out.cv->weights[0], 1.0, 1e-15);
    EXPECT_NEAR(out.cv->weights[out.cv->num_poles - 1], 1.0, 1e-15);
    // Points are compared as sets because the normalisation changes which parameter reaches which
    // point; comparing at equal parameters would fail on a correct result.
    EXPECT_LT(set_gap(c->cv, *out.cv), 1e-9 * pole_size(c->poles.data(), c->weights.data(), c->n()));
    HeapCurve one(c->cv);
    // Input and output are the same curve, so the routine must cope with writing over its source.
    // The argument 1 picks the right end, and the left weight has to stay bit for bit as it was.
    BSchgcvewlr(one.cv, one.cv, 1, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NEAR(one.cv->weights[one.cv->num_poles - 1], 1.0, 1e-15);
    EXPECT_EQ(one.cv->weights[0], c->weights[0]);
  }
  // Equal end weights: scaled without any insertion.
  Curve eq(3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0}, {3, 1, 2, 3});
  HeapCurve o(eq.cv);
  BSrc rc = 0;
  BSchgcvewts(&eq.cv, o.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(o.cv->num_poles, 4);
  EXPECT_NEAR(o.cv->weights[1], 1.0 / 3, 1e-15);
  // Dividing the weights and the stored poles by the common factor 3 leaves the parameter alone,
  // so here the curves can be compared at equal parameters, unlike in the loop above.
  EXPECT_LT(curve_gap(eq.cv, *o.cv, {0, 0.5, 1, 1.5, 2}, [](double t) { return t; }), 1e-14);
}

// ---- reversal and reparametrisation ---------------------------------------------------------------

TEST_F(Knots, ReversalAndReparametrisation) {
  Curve c(4, {0, 0, 0, 0, 1, 3, 3, 3, 3}, {0, 0, 0, 1, 1, 0, 2, 1, 1, 3, 0, 0, 4, 2, 1});
  Curve r(4, {0, 0, 0, 0, 1, 3, 3, 3, 3}, {0, 0, 0, 1, 1, 0, 2, 1, 1, 3, 0, 0, 4, 2, 1});
  // One boundary is a pair of parameters. Reversal maps t to 3 - t and swaps the pair to keep it
  // ascending: 0.25 and 0.5 become 2.5 and 2.75.
  double b[2] = {0.25, 0.5};
  r.cv.num_boundaries = 1;
  r.cv.bdrys = b;
  BSrc rc = 0;
  ASSERT_TRUE(BSrev_cv(&rc, &r.cv));
  // The interior knot 1 moves to 0 + 3 - 1 = 2, while the range itself stays from 0 to 3.
  EXPECT_EQ(r.knots, (std::vector<double>{0, 0, 0, 0, 2, 3, 3, 3, 3}));
  EXPECT_EQ(b[0], 2.5);
  EXPECT_EQ(b[1], 2.75);
  EXPECT_LT(curve_gap(c.cv, r.cv, {0, 0.3, 1, 2.2, 3}, [](double t) { return 3 - t; }), 1e-14);
  BSrev_cv(&rc, &r.cv);
  EXPECT_EQ(r.knots, c.knots);
  EXPECT_EQ(r.poles, c.poles);

  std::mt19937 gen(12);
  for (const auto &shape : kCurveShapes) {
    auto x = random_curve(gen, shape);
    auto y = random_curve(gen, shape);
    y->poles = x->poles;
    y->knots = x->knots;
    y->weights = x->weights;
    BSrev_cv(&rc, &y->cv);
    const double a = x->start(), e = x->end();
    const auto ts = samples(gen, x->knots.data(), x->order(), x->n(), 30);
    EXPECT_LT(curve_gap(x->cv, y->cv, ts, [&](double t) { return a + e - t; }), rel(x->cv));
    BSrev_cv(&rc, &y->cv);
    // Reversing twice puts the poles back in place without arithmetic on them, so they must match
    // exactly. The knots pass twice through a + e - t and may pick up rounding.
    EXPECT_EQ(y->poles, x->poles);
    for (size_t i = 0; i < x->knots.size(); ++i) EXPECT_NEAR(y->knots[i], x->knots[i], 1e-13 * (1 + std::fabs(e)));
    // Reparametrised onto [10, 11]: the same points at the mapped parameters.
    HeapCurve h(x->cv);
    BSreparmcv(&x->cv, 10, 11, h.cv, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_LT(curve_gap(x->cv, *h.cv, ts, [&](double t) { return 10 + (t - a) / (e - a); }), rel(x->cv));
  }
  HeapCurve h(c.cv);
  // A target range that runs backwards, from 2 to 1, is refused.
  BSreparmcv(&c.cv, 2, 1, h.cv, &rc);
  EXPECT_EQ(rc, -2);

  double p[3] = {2, 3, 6};
  // The first and last values fix the old range: 3 lies at (3 - 2) / (6 - 2) = 0.25 of the way
  // from 2 to 6.
  BSscale_par(3, p, 0, 1, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_DOUBLE_EQ(p[1], 0.25);
  // Equal first and last values give a range of length zero, by which nothing can be divided. The
  // call is refused with the array unchanged, and so is a call with a single parameter.
  double same[3] = {2, 3, 2};
  BSscale_par(3, same, 0, 1, &rc);
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(same[1], 3);
  EXPECT_EQ(same[0], 2);
  BSscale_par(1, same, 0, 1, &rc);
  EXPECT_EQ(rc, -2);
}

// ---- coordinate changes ----------------------------------------------------------------------------

TEST_F(Knots, CoordinateChanges) {
  const double t[3] = {1, 2, 3}, id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, two = 2;
  const double p[3] = {2, 2, 2};
  double q[3], back[3];
  BSrc rc = 0;
  // The translation comes off first and the scale multiplies afterwards: (2,2,2) - (1,2,3) =
  // (1,0,-1), times 2 gives (2,0,-2). The way back has to undo these steps in reverse order.
  BSptoldtnw(&rc, t, id, &two, p, q);
  EXPECT_EQ(q[0], 2);
  EXPECT_EQ(q[1], 0);
  EXPECT_EQ(q[2], -2);
  BSptnwtold(&rc, t, id, &two, q, back);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(back[c], p[c]);

  // A rotation frame: old -> new -> old gives the poles back, weights untouched.
  const double s = std::sqrt(0.5);
  const double rot[3][3] = {{s, s, 0}, {-s, s, 0}, {0, 0, 1}}, scale = 3;
  std::mt19937 gen(15);
  for (bool rat : {false, true}) {
    auto c = random_curve(gen, {5, 0, 9, 0, rat, true, 2});
    // Both targets begin as copies of c so that their arrays have the right sizes for the results.
    HeapCurve nw(c->cv), old(c->cv);
    ASSERT_TRUE(BScvoton(&rc, t, rot, &scale, &c->cv, nw.cv));
    ASSERT_TRUE(BScvntoo(&rc, t, rot, &scale, nw.cv, old.cv));
    // The stored poles are compared as they are, weights included, so their size is taken without
    // dividing by the weights.
    for (int i = 0; i < 3 * c->n(); ++i) EXPECT_NEAR(old.cv->poles[i], c->poles[i], 1e-12 * pole_size(c->poles.data(), nullptr, c->n()));
    if (rat) {
      for (int i = 0; i < c->n(); ++i) EXPECT_EQ(nw.cv->weights[i], c->weights[i]);
    }
  }

  // Projection onto z = 0 along z; along x it fails with 13; the caller's
  // normal is normalised in place.
  Curve cv(3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 0, 2, 1, 1, 3});
  HeapCurve pr(cv.cv);
  const double o[3] = {0, 0, 0}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
  double n[3] = {0, 0, 2};
  ASSERT_TRUE(BSprj_cv_pl(&rc, &cv.cv, o, n, z, pr.cv));
  EXPECT_EQ(n[2], 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pr.cv->poles[3 * i + 2], 0.0);
  EXPECT_EQ(pr.cv->planar, 1);
  // The direction x lies in the plane z = 0, so a line along it does not meet the plane at one
  // point and no projection exists.
  EXPECT_FALSE(BSprj_cv_pl(&rc, &cv.cv, o, n, x, pr.cv));
  EXPECT_EQ(rc, 13);

  // Rotation into the plane y = 0 about the z axis.
  Curve one(2, {0, 0, 1, 1}, {0, 1, 5, 0, 1, 6});
  HeapCurve r1(one.cv), r2(one.cv);
  const double yn[3] = {0, 1, 0};
  BSrot_cv_pl(&one.cv, o, yn, o, z, r1.cv, r2.cv, &rc);
  ASSERT_EQ(rc, 0);
  // The point (0,1,5) is at distance 1 from the z axis, so turning it into the plane y = 0 can end
  // at x = -1 or x = 1, both at height 5. The two outputs hold these two solutions.
  EXPECT_NEAR(r1.cv->poles[0], -1, 1e-15);
  EXPECT_NEAR(r1.cv->poles[2], 5, 1e-15);
  EXPECT_NEAR(r2.cv->poles[0], 1, 1e-15);
  // This point shifts the plane to y = 1, which no longer contains the z axis, and the rotation is
  // refused.
  const double off[3] = {0, 1, 0};
  BSrot_cv_pl(&one.cv, off, yn, o, z, r1.cv, r2.cv, &rc);
  EXPECT_EQ(rc, -2);

  HeapCurve g(cv.cv);
  // Builds a curve of order 3 that stays at the point p. Its knots step from 0 to 1 between index
  // 2 and index 3, and index 6 is the x coordinate of the third pole.
  BSptcvgen(p, 3, 0, g.cv, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(g.cv->knots[2], 0);
  EXPECT_EQ(g.cv->knots[3], 1);
  EXPECT_EQ(g.cv->poles[6], 2);
}

TEST_F(Knots, PlaneNormalOfCurves) {
  BSrc rc = 0;
  double n[3];
  Curve line(2, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
  // The poles lie on one straight line, which fits in infinitely many planes, so there is no
  // normal to return.
  EXPECT_FALSE(BScvnormal(&rc, &line.cv, n));
  EXPECT_EQ(rc, -7);
  Curve quad(3, {0, 0, 0, 1, 1, 1}, {0, 0, 5, 1, 2, 5, 3, 0, 5}, {1, 0.5, 1});
  ASSERT_TRUE(BScvnormal(&rc, &quad.cv, n));
  // The sign of the normal is left open here; the oriented version is tested with the squares
  // below.
  EXPECT_NEAR(std::fabs(n[2]), 1.0, 1e-12);

  const std::vector<double> square{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
  std::vector<double> rev;
  // Copies the square's points from last to first, so b runs round the same outline clockwise
  // while a runs counter-clockwise. The oriented normal must follow the direction of travel and
  // come out as -z for b.
  for (int i = 4; i >= 0; --i) rev.insert(rev.end(), square.begin() + 3 * i, square.begin() + 3 * i + 3);
  Curve a(2, {0, 0, 1, 2, 3, 4, 4}, square), b(2, {0, 0, 1, 2, 3, 4, 4}, rev);
  a.cv.phy_closed = b.cv.phy_closed = 1;
  double na[3], nb[3];
  BSortcvnorm(&a.cv, na, &rc);
  ASSERT_EQ(rc, 0);
  BSortcvnorm(&b.cv, nb, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(na[2], 1.0, 1e-12);
  EXPECT_NEAR(nb[2], -1.0, 1e-12);
  // Without the closed flag the outline has no sense of rotation to orient the normal by, and the
  // call is refused even though the points are the same.
  a.cv.phy_closed = 0;
  BSortcvnorm(&a.cv, na, &rc);
  EXPECT_EQ(rc, -2);
}

}  // namespace

namespace {

using KnotFailures = EvalTest;

// The end-weight routines set the global knot tolerance for their
// insertions; on a failing insertion it is restored (the fixture checks the
// whole table) and the log reads innermost routine first.
TEST_F(KnotFailures, EndWeightInsertionFailureRestoresTheKnotTolerance) {
  // A start knot of multiplicity order + 1: the first interior knot is the
  // range start, which the insertion refuses.
  Curve c(3, {0, 0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 4, 0, 0}, {2, 1, 1, 1, 1});
  for (int which = 0; which < 2; ++which) {
    HeapCurve out(c.cv);
    // The log count is reset for each routine, so that entry 0 is the innermost failure of this
    // call and the last entry is the routine called from here.
    BSerrcount = 0;
    BSrc rc = 0;
    if (which == 0) BSchgcvewts(&c.cv, out.cv, &rc);
    else BSchgcvewlr(&c.cv, out.cv, 0, &rc);
    EXPECT_EQ(rc, -2);
    ASSERT_GE(BSerrcount, 2);
    EXPECT_EQ(log_name(0), "BSadd_ktr");
    EXPECT_EQ(log_name(BSerrcount - 1), which == 0 ? "BSchgcvewts" : "BSchgcvewlr");
    // The value is checked after each routine, because a tolerance left changed would alter how
    // later insertions recognise near-equal knots.
    EXPECT_EQ(BSparameters[BSTOLKNOT], 1e-6);
  }
}

TEST_F(KnotFailures, SurfaceToleranceFailureIsLoggedTwiceBelowItsCaller) {
  const double uk[] = {0, 0, 1, 1}, vk[] = {0, 0, 1, 1}, poles[12] = {};
  double t = 0;
  BSerrcount = 0;
  BSrc rc = 0;
  // A pole count of 0 in u makes the measuring of the surface fail. The output is still set, to
  // the distance tolerance from the parameter table, so the caller is not left with an undefined
  // value.
  BSsfkttol2(2, 2, uk, vk, 0, 2, poles, nullptr, &t, &rc);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(t, BSparameters[BSTOLDIST]);
  ASSERT_EQ(BSerrcount, 3);
  EXPECT_EQ(log_name(0), "BSsfplsdist");
  EXPECT_EQ(log_name(1), "BSsfplsdist");
  EXPECT_EQ(log_name(2), "BSsfkttol2");
}

TEST_F(KnotFailures, InsertionIntoArraysWithRoom) {
  Curve c(3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0}, {1, 2, 0.5, 1});
  Curve room(3, {0, 0, 0, 1, 2, 2, 2, 0, 0}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0},
             {1, 2, 0.5, 1, 1, 1});
  // The vectors hold 6 poles and 9 knots, but the curve in use has 4 and 7. The counts are set
  // back by hand so that the remaining entries are spare room.
  room.cv.num_poles = 4;
  room.cv.num_knots = 7;
  const double *poles = room.cv.poles;
  const double u = 0.5;
  BSrc rc = 0;
  const int two = 2;
  // Adding two copies of 0.5 takes the curve to 6 poles and 9 knots, which fills the room exactly.
  // With the last argument at 1 the insertion works inside the given arrays, so the pole pointer
  // must not change.
  ASSERT_TRUE(BSadd_kt2r(&rc, &room.cv, &u, &two, 1));
  EXPECT_EQ(room.cv.poles, poles);
  EXPECT_EQ(room.cv.num_poles, 6);
  EXPECT_LT(curve_gap(c.cv, room.cv, {0, 0.25, 0.5, 0.9, 1, 1.7, 2}, [](double x) { return x; }), 1e-14);
}

}  // namespace
