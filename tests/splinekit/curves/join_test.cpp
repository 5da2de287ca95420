// Joining, merging, degree elevation and compatible curves: the documented
// cases, refusals, and invariants on random curves (a join reproduces both
// inputs, a raised curve has every point of the old one).
#include "curves_fixture.h"

namespace {

using Join = EvalTest;

// A heap curve (BSalloccv) copied from a Curve, freed at scope end.
struct Owned {
  TRVbsp_curve *cv = nullptr;
  // The source's order, pole count and rational flag size the allocation, which must come before
  // the copy because BScv_copy fills an existing curve.
  explicit Owned(const TRVbsp_curve &src) {
    BSrc rc = 0;
    BSalloccv(src.order, src.num_poles, src.rational, 0, &cv, &rc);
    BScv_copy(&rc, &src, cv);
  }
  Owned() = default;
  // The destructor frees whatever cv holds at that moment, so one curve must have one Owned.
  ~Owned() {
    BSrc rc = 0;
    if (cv) BSfreecv(&rc, cv);
  }
};

TEST_F(Join, TwoBezierSegments) {
  Curve a(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
  Curve b(4, {0, 0, 0, 0, 2, 2, 2, 2}, {3, 0, 0, 4, -1, 0, 5, 1, 0, 6, 2, 1});
  // Two cubic segments share the joint pole: 4 + 4 - 1 = 7 poles, and 7 + 4 = 11 knots.
  Out out(7, 11);
  BSrc rc = 0;
  BScomb2cvs(&a.cv, &b.cv, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(out.cv.num_poles, 7);
  // BScomb2cvs keeps the parameter lengths: b's range 0 to 2 is moved to 1 to 3 behind a's 0 to 1.
  // The joint knot is triple, one less than the order.
  const std::vector<double> want = {0, 0, 0, 0, 1, 1, 1, 3, 3, 3, 3};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(out.cv.knots[i], want[i]);
  // The last pole of b has z = 1 while the other poles lie in z = 0, so the joined curve is not
  // flat.
  EXPECT_EQ(out.cv.planar, 0);
  out.reset();
  ASSERT_TRUE(BS2cvsto1(&rc, &a.cv, &b.cv, &out.cv));
  // BS2cvsto1 also scales the knots to 0 to 1. The total length is 3, so the joint moves from 1 to
  // 1/3, and b's parameter t is found at (1 + t) / 3.
  const std::vector<double> norm = {0, 0, 0, 0, 1.0 / 3, 1.0 / 3, 1.0 / 3, 1, 1, 1, 1};
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(out.cv.knots[i], norm[i], 1e-15);
  std::vector<double> ts;
  for (int i = 0; i <= 20; ++i) ts.push_back(i / 20.0);
  EXPECT_LT(gap(a.cv, out.cv, ts, [](double t) { return t / 3; }), 1e-14);
  EXPECT_LT(gap(b.cv, out.cv, ts, [](double t) { return (1 + t) / 3; }), 1e-14);
}

TEST_F(Join, RefusalsAndClosure) {
  Curve a(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
  // This curve starts where a ends, so the refusal comes from the order, 3 against 4: BScomb2cvs
  // does not raise the lower one.
  Curve q(3, {0, 0, 0, 1, 1, 1}, {3, 0, 0, 4, 1, 0, 0, 0, 0});
  Out out(7, 11);
  BSrc rc = 0;
  BScomb2cvs(&a.cv, &q.cv, &out.cv, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  // A curve flagged closed is refused with a code of its own, although a's last pole still meets
  // b's first.
  a.cv.phy_closed = 1;
  Curve b(4, {0, 0, 0, 0, 1, 1, 1, 1}, {3, 0, 0, 4, -1, 0, 1, 0, 0, 0, 0, 0});
  BScomb2cvs(&a.cv, &b.cv, &out.cv, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  a.cv.phy_closed = 0;
  // Free ends meet: closed result with identical end poles.
  BScomb2cvs(&a.cv, &b.cv, &out.cv, &rc);
  // The code left by the two refusals must also be cleared by a successful call.
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(out.cv.phy_closed, 1);
  // Offset 18 is the seventh and last pole. The comparison is exact, so the two ends of a closed
  // result must be the same numbers, not merely close.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.cv.poles[k], out.cv.poles[18 + k]);
  EXPECT_EQ(out.cv.planar, 1);
}

TEST_F(Join, RationalWithNonRational) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  Curve line(3, {0, 0, 0, 1, 1, 1}, {0, 1, 0, -1, 1, 0, -2, 1, 0});
  // The joint pole at (0, 1, 0) is shared: 3 + 3 - 1 = 5 poles and 5 + 3 = 8 knots.
  Out out(5, 8);
  BSrc rc = 0;
  BScomb2cvs(&arc.cv, &line.cv, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(out.cv.rational, 1);
  // Poles 2 to 4 are the joint and the rest of the line. The line has no weights of its own, so
  // the join has to supply 1 for it.
  for (int i = 2; i < 5; ++i) EXPECT_EQ(out.cv.weights[i], 1.0);
  std::vector<double> ts;
  for (int i = 0; i <= 20; ++i) ts.push_back(i / 20.0);
  EXPECT_LT(gap(arc.cv, out.cv, ts, [](double t) { return t; }), 1e-14);
  EXPECT_LT(gap(line.cv, out.cv, ts, [](double t) { return 1 + t; }), 1e-14);
  // Both orders of the pair, both rational.
  Curve arc2(3, quarter_circle_knots(), {0, 1, 0, -1, 1, 0, -1, 0, 0}, {2, 2 * std::sqrt(0.5), 2});
  out.reset();
  BScomb2cvs(&arc.cv, &arc2.cv, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  // The weights of arc2 start at 2, so the join must bring them to the scale of the first arc. A
  // common factor on all weights moves no point and no parameter, which is why the map is still 1
  // + t.
  EXPECT_LT(gap(arc2.cv, out.cv, ts, [](double t) { return 1 + t; }), 1e-14);
  out.reset();
  BScomb2cvs(&line.cv, &arc2.cv, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
}

TEST_F(Join, MergeTurnsAndRaises) {
  // Line Q->P and line Q->R: merged P, Q, R.
  Curve qp(2, {0, 0, 1, 1}, {1, 1, 0, 0, 0, 0});
  Curve qr(2, {0, 0, 1, 1}, {1, 1, 0, 2, 0, 0});
  Out out(3, 5);
  BSrc rc = 0;
  // Both lines start at Q, so the first has to be reversed before the ends follow each other. The
  // result runs from P to R, and Q is stored once.
  BSmergecvnn(&qp.cv, &qr.cv, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  const std::vector<double> want = {0, 0, 0, 1, 1, 0, 2, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out.cv.poles[i], want[i]);
  // A quadratic and a cubic: the quadratic's copy is raised first.
  Curve quad(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0});
  Curve cub(4, {0, 0, 0, 0, 1, 1, 1, 1}, {2, 0, 0, 3, -1, 0, 4, 1, 0, 5, 0, 1});
  // Raised to order 4 the quadratic has 4 poles, so the result has 4 + 4 - 1 = 7 poles and 11
  // knots.
  Out o2(7, 11);
  ASSERT_TRUE(BSmerge_cv(&rc, &quad.cv, &cub.cv, &o2.cv));
  EXPECT_EQ(o2.cv.order, 4);
  EXPECT_EQ(o2.cv.num_poles, 7);
  std::vector<double> ts;
  for (int i = 0; i <= 20; ++i) ts.push_back(i / 20.0);
  // Both ranges have length 1 and the result is scaled to 0 to 1, so the joint is at 1/2.
  EXPECT_LT(gap(quad.cv, o2.cv, ts, [](double t) { return t / 2; }), 1e-14);
  EXPECT_LT(gap(cub.cv, o2.cv, ts, [](double t) { return (1 + t) / 2; }), 1e-14);
  // Far ends: no join; closed input: refused.
  Curve far(2, {0, 0, 1, 1}, {10, 0, 0, 11, 0, 0});
  BSmergecvnn(&qp.cv, &far.cv, &out.cv, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  // BSmerge_cv answers a closed input with BSINARG, where BScomb2cvs gives BSDEGENERATE.
  far.cv.phy_closed = 1;
  EXPECT_FALSE(BSmerge_cv(&rc, &qp.cv, &far.cv, &out.cv));
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(Join, RandomJoinsReproduceBothInputs) {
  std::mt19937 gen(21);
  for (auto shape : curve_shapes()) {
    shape.clamped = true;  // the ends are tested on the end poles
    auto a = random_curve(gen, shape);
    auto b = random_curve(gen, shape);
    // b starts where a ends: shift b's poles.
    const auto end = curve_point(a->cv, a->end()), start = curve_point(b->cv, b->start());
    for (int i = 0; i < b->n(); ++i) {
      // Rational poles are stored multiplied by their weight, so moving a point by d means adding
      // d * w to the stored value. With weight 2 a shift of 3 adds 6.
      const double w = b->cv.rational ? b->weights[i] : 1.0;
      for (int k = 0; k < 3; ++k) b->poles[3 * i + k] += (end[k] - start[k]) * w;
    }
    // The merge is given copies, so a and b are certain to be unchanged when the result is
    // compared with them.
    Owned ca(a->cv), cb(b->cv);
    TRVbsp_curve *arr[2] = {ca.cv, cb.cv};
    TRVbsp_curve *merged = nullptr;
    BSrc rc = 0;
    BSmergarrcv(2, arr, &merged, &rc);
    ASSERT_EQ(rc, 0) << "order " << shape.ku;
    // Clamped pieces: the joint sits at the share of a's range in the total.
    const double la = a->end() - a->start(), lb = b->end() - b->start(), tot = la + lb;
    std::vector<double> us;
    for (int i = 0; i <= 30; ++i) us.push_back(i / 30.0);
    // Rounding errors grow with the coordinates, so the tolerance follows the larger of the two
    // pole sets.
    const double tol = 1e-11 * std::max(pole_size(a->poles.data(), a->cv.rational ? a->weights.data() : nullptr, a->n()),
                                        pole_size(b->poles.data(), b->cv.rational ? b->weights.data() : nullptr, b->n()));
    double worst = 0;
    for (double u : us) {
      const auto pa = curve_point(a->cv, a->start() + u * la), pm = curve_point(*merged, u * la / tot);
      // With la = 2 and lb = 3 the joint is at 2 / 5 = 0.4, and the middle of b, u = 0.5, is read
      // at (2 + 1.5) / 5 = 0.7. At u = 0 and u = 1 the joint itself is read from both sides.
      const auto pb = curve_point(b->cv, b->start() + u * lb), pn = curve_point(*merged, (la + u * lb) / tot);
      for (int k = 0; k < 3; ++k) worst = std::max({worst, std::fabs(pa[k] - pm[k]), std::fabs(pb[k] - pn[k])});
    }
    EXPECT_LT(worst, tol) << "order " << shape.ku;
    BSfreecv(&rc, merged);
  }
}

TEST_F(Join, MergeArrayOfMixedOrders) {
  // The chain runs through (0, 0, 0), (1, 0, 0), (3, 0, 0) and (6, 0, 0) with orders 2, 3 and 4.
  // The result takes the highest order, and one curve with weights is enough to make it rational.
  Curve a(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  Curve b(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 2, 1, 0, 3, 0, 0});
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, {3, 0, 0, 4, -1, 0, 5, 1, 0, 6, 0, 0}, {1, 2, 1, 1});
  Owned oa(a.cv), ob(b.cv), oc(c.cv);
  TRVbsp_curve *arr[3] = {oa.cv, ob.cv, oc.cv};
  TRVbsp_curve *merged = nullptr;
  BSrc rc = 0;
  BSmergarrcv(3, arr, &merged, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(merged->order, 4);
  EXPECT_EQ(merged->rational, 1);
  // The merged knots run from 0 to 1, so parameter 1 is the last pole of the third curve, x = 6.
  const auto p = curve_point(*merged, 1.0);
  EXPECT_NEAR(p[0], 6, 1e-14);
  BSfreecv(&rc, merged);
  // An array of one curve is refused, not passed through as a copy.
  BSmergarrcv(1, arr, &merged, &rc);
  EXPECT_EQ(rc, BSINARG);
  if (merged) BSfreecv(&rc, merged);
}

// Merging an array gives exactly (bit for bit) what joining the curves one by
// one gives: each curve after the result so far with BSmergecvnn on copies
// whose phy_closed is cleared, and the knots normalised at the end. Chains of
// random pieces between joint points, each piece turned at random (so that the
// result so far or the next piece is reversed), with mixed orders (raising
// the next piece or the result so far), rational pieces whose end weights are
// 1 or not, open end knots, pieces shrunk to a point, flat and spatial chains
// and chains that close.
TEST_F(Join, MergeArrayEqualsOneByOneJoins) {
  std::mt19937 gen(67);
  std::uniform_real_distribution<double> coord(-3, 3), unit(0, 1);
  std::uniform_int_distribution<int> pieces(2, 14);
  // The first four entries must stay those of order 2 and 3, because the chains with orders = 0
  // pick from indices 0 to 3.
  const std::vector<RandomShape> shapes = {
      {2, 0, 2, 0, false, true, 1}, {2, 0, 4, 0, false, true, 1}, {3, 0, 3, 0, true, true, 1},
      {3, 0, 7, 0, true, true, 2},  {4, 0, 6, 0, false, false, 2}, {4, 0, 8, 0, true, true, 3},
      {3, 0, 5, 0, false, false, 1}, {6, 0, 9, 0, true, false, 3}};
  struct Case {
    int orders;  // 0: order 2 and 3 only; 1: any order; 2: one order a chain
    bool closed, flat;
  };
  const Case cases[] = {{0, false, true}, {0, true, true}, {1, false, false}, {1, true, true},
                        {2, false, false}, {2, true, false}, {0, true, false}, {1, false, true}};
  int chain_no = 0;
  for (const Case &cs : cases)
    for (int rep = 0; rep < 25; ++rep, ++chain_no) {
      const int n = pieces(gen);
      // Piece i runs between joint i and joint i + 1, so n pieces need n + 1 joints. A closed
      // chain repeats the first joint as the last.
      std::vector<std::array<double, 3>> joint(n + 1);
      for (auto &j : joint)
        for (int c = 0; c < 3; ++c) j[c] = cs.flat && c == 2 ? 0.0 : coord(gen);
      if (cs.closed) joint[n] = joint[0];
      std::vector<std::unique_ptr<Curve>> pcs;
      const int fixed = std::uniform_int_distribution<int>(0, 7)(gen);
      for (int i = 0; i < n; ++i) {
        int pick = cs.orders == 2 ? fixed : std::uniform_int_distribution<int>(0, 7)(gen);
        if (cs.orders == 0) pick = std::uniform_int_distribution<int>(0, 3)(gen);
        auto c = random_curve(gen, shapes[static_cast<size_t>(pick)]);
        const int np = c->n();
        const bool point = unit(gen) < 0.08;
        // A piece shrunk to a point pulls the next joint onto its own. This must happen before the
        // poles are placed, as this piece and the following one both read that joint. If it is the
        // last piece of a closed chain, the chain may no longer close.
        if (point) joint[i + 1] = joint[i];
        const bool turned = unit(gen) < 0.35;
        // Changing the end weights before the poles are divided by them does no harm: the two end
        // poles are replaced by joints below, and the inner weights stay as they were.
        if (c->cv.rational && unit(gen) < 0.5) c->weights[0] = c->weights[np - 1] = 1.0;
        for (int q = 0; q < np; ++q) {
          const double w = c->cv.rational ? c->weights[q] : 1.0;
          for (int k = 0; k < 3; ++k) {
            double x = c->poles[3 * q + k] / w;  // the random shapes store Cartesian poles weighted
            if (cs.flat && k == 2) x = 0.0;
            if (point) x = joint[i][k];
            // The end poles are set last, after flattening and shrinking, so that neighbouring
            // pieces get exactly the same joint coordinates. A turned piece starts at joint i + 1
            // and ends at joint i, which forces a reversal somewhere in the merge.
            if (q == 0) x = joint[turned ? i + 1 : i][k];
            if (q == np - 1) x = joint[turned ? i : i + 1][k];
            c->poles[3 * q + k] = x * w;
          }
        }
        if (unit(gen) < 0.1) c->cv.phy_closed = 1;  // cleared by the merge
        pcs.push_back(std::move(c));
      }
      std::vector<TRVbsp_curve *> arr;
      for (auto &c : pcs) arr.push_back(&c->cv);

      // One by one.
      int cap = 0;
      // The room is a generous sum over the pieces, since the result so far grows with each join
      // and may be raised. A piece of 3 poles counts as 3 + 2 * 5 * 16 = 163.
      for (auto &c : pcs) cap += c->n() + 2 * (c->n() + 2) * 16;
      auto fresh = [&] { return std::make_unique<Out>(cap, cap + 16); };
      auto acc = fresh();
      BSrc rc = 0;
      {
        acc->cv.num_boundaries = 0;
        ASSERT_TRUE(BScv_copy(&rc, arr[0], &acc->cv));
      }
      acc->cv.phy_closed = 0;
      BSrc want_rc = 0;
      // The chain stops at the first refused join, and that code is what the array merge must
      // report too.
      for (int i = 1; i < n && want_rc == 0; ++i) {
        auto next = fresh();
        ASSERT_TRUE(BScv_copy(&rc, arr[static_cast<size_t>(i)], &next->cv));
        next->cv.phy_closed = 0;
        auto out = fresh();
        // A join whose free ends meet sets phy_closed on its result, and a closed input is
        // refused. The flag is therefore cleared before each further join, for chains that touch
        // their start on the way.
        acc->cv.phy_closed = 0;
        BSmergecvnn(&acc->cv, &next->cv, &out->cv, &want_rc);
        // Each join writes to a new curve, and the result so far is replaced after a success, so
        // the inputs and the output never share storage.
        if (want_rc == 0) acc = std::move(out);
      }
      if (want_rc == 0) {
        // The knots are scaled once, after the last join. Scaling after each join would round
        // differently and spoil the bitwise comparison.
        ASSERT_TRUE(BSnorkts(&rc, &acc->cv.order, &acc->cv.num_poles, acc->cv.knots));
      }

      TRVbsp_curve *merged = nullptr;
      BSrc got_rc = 0;
      // The array merge runs after the reference is complete, so nothing it changes in the pieces
      // can reach the expected result.
      BSmergarrcv(n, arr.data(), &merged, &got_rc);
      // A curve is expected even when the merge reports a failure, and it is freed below in both
      // cases.
      ASSERT_NE(merged, nullptr);
      EXPECT_EQ(got_rc, want_rc) << "chain " << chain_no;
      if (got_rc == 0 && want_rc == 0) {
        const TRVbsp_curve &w = acc->cv, &g = *merged;
        // Order and counts must stop the test when they differ: the lengths compared below are
        // taken from w, and a shorter g would be read past its end.
        ASSERT_EQ(g.order, w.order) << "chain " << chain_no;
        ASSERT_EQ(g.num_poles, w.num_poles) << "chain " << chain_no;
        ASSERT_EQ(g.num_knots, w.num_knots) << "chain " << chain_no;
        EXPECT_EQ(g.rational, w.rational) << "chain " << chain_no;
        EXPECT_EQ(g.planar, w.planar) << "chain " << chain_no;
        EXPECT_EQ(g.phy_closed, w.phy_closed) << "chain " << chain_no;
        EXPECT_EQ(g.periodic, w.periodic);
        EXPECT_EQ(g.non_uniform, w.non_uniform);
        // Comparing bytes is stricter than comparing values: 0.0 and -0.0 count as different.
        EXPECT_EQ(std::memcmp(g.knots, w.knots, sizeof(double) * w.num_knots), 0) << "chain " << chain_no;
        EXPECT_EQ(std::memcmp(g.poles, w.poles, sizeof(double) * 3 * w.num_poles), 0) << "chain " << chain_no;
        // Weights are compared when both curves have them; a difference in the flag itself has
        // been reported above.
        if (w.rational && g.rational) {
          EXPECT_EQ(std::memcmp(g.weights, w.weights, sizeof(double) * w.num_poles), 0) << "chain " << chain_no;
        }
      }
      BSfreecv(&rc, merged);
    }
}

// ---- degree elevation ----------------------------------------------------------------

TEST_F(Join, RaiseQuadraticBezier) {
  Curve q(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 3, 3, 0, 6, 0, 3});
  Owned h(q.cv);
  const TRVshort d = 3;
  BSrc rc = 0;
  ASSERT_TRUE(BSupthe_deg(&rc, h.cv, &d));
  ASSERT_EQ(h.cv->num_poles, 4);
  // The end poles stay, and the inner ones are (P0 + 2 P1) / 3 = (2, 2, 0) and (2 P1 + P2) / 3 =
  // (4, 2, 1).
  const std::vector<double> want = {0, 0, 0, 2, 2, 0, 4, 2, 1, 6, 0, 3};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(h.cv->poles[i], want[i], 1e-14) << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(h.cv->knots[i], i < 4 ? 0.0 : 1.0);
}

TEST_F(Join, RaiseCubicWithDoubleKnot) {
  Curve c(4, {0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3}, {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 2, 2, 5, 0, 1, 6, 1, 1});
  // Raising by one degree adds one to the multiplicity of each distinct knot. The four values 0,
  // 1, 2 and 3 turn 11 knots into 15, and at order 5 that makes 10 poles.
  Out out(10, 15);
  BSrc rc = 0;
  BScv_copy(&rc, &c.cv, &out.cv);
  // The curve has no weights, and without the array the raise must not touch any.
  out.cv.weights = nullptr;
  const TRVshort d = 4, enough = 1;
  ASSERT_TRUE(BSupthedegr(&rc, &out.cv, &d, &enough));
  ASSERT_EQ(out.cv.num_poles, 10);
  const std::vector<double> want = {0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(out.cv.knots[i], want[i]);
  std::mt19937 gen(2);
  EXPECT_LT(gap(c.cv, out.cv, range_samples(gen, 0, 3, c.cv), [](double t) { return t; }), 1e-13);
  // Present degree: untouched; lower: refused.
  const TRVshort same = 4, lower = 2;
  EXPECT_TRUE(BSupthedegr(&rc, &out.cv, &same, &enough));
  EXPECT_FALSE(BSupthedegr(&rc, &out.cv, &lower, &enough));
  EXPECT_EQ(rc, BSINARG);
  // Neither the request for the present degree nor the refused one may change the curve raised
  // before.
  EXPECT_EQ(out.cv.order, 5);
}

// A periodic cubic whose range starts and ends inside a triple knot (a
// corner at its seam): clamped first, it keeps fewer poles, and the raised
// curve is built on the clamped knots alone.
TEST_F(Join, RaisePeriodicCubicWithACornerAtTheSeam) {
  std::vector<double> cart;
  const double ring[6][3] = {{0, 0, 0}, {2, -1, 0}, {4, 0, 1}, {5, 2, 0}, {3, 4, 0}, {0, 3, 1}};
  // Nine poles from a ring of six: the first three are repeated at the end, as a periodic cubic
  // needs.
  for (int i = 0; i < 9; ++i) cart.insert(cart.end(), ring[i % 6], ring[i % 6] + 3);
  // The range runs from knot index 3 to index 9, that is from 2 to 6. Each end is the middle one
  // of three equal knots, so one copy lies outside the range on either side.
  Curve c(4, {0, 1, 2, 2, 2, 3, 4, 5, 6, 6, 6, 7, 8}, cart);
  c.cv.periodic = 1;
  Out out(40, 60);
  BSrc rc = 0;
  BScv_copy(&rc, &c.cv, &out.cv);
  out.cv.weights = nullptr;
  const TRVshort d = 4, enough = 1;
  ASSERT_TRUE(BSupthedegr(&rc, &out.cv, &d, &enough)) << rc;
  EXPECT_EQ(out.cv.order, 5);
  EXPECT_EQ(out.cv.knots[0], 2.0);
  // At order 5 the last knot has index num_poles + 4. Finding 2 and 6 at the two ends shows that
  // the outer knots 0, 1, 7 and 8 are gone.
  EXPECT_EQ(out.cv.knots[out.cv.num_poles + 4], 6.0);
  std::mt19937 gen(3);
  EXPECT_LT(gap(c.cv, out.cv, range_samples(gen, 2, 6, c.cv), [](double t) { return t; }), 1e-12);
}

TEST_F(Join, RaisedQuarterCircleStaysOnTheCircle) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  Owned h(arc.cv);
  const TRVshort d = 3;
  BSrc rc = 0;
  ASSERT_TRUE(BSupthe_deg(&rc, h.cv, &d));
  for (int i = 0; i <= 20; ++i) {
    const auto p = curve_point(*h.cv, i / 20.0);
    // The raise must treat weights and weighted poles alike; if their ratio were disturbed, the
    // points would leave the unit circle.
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-14);
  }
}

TEST_F(Join, RaisedRandomCurvesKeepEveryPoint) {
  std::mt19937 gen(22);
  for (const auto &shape : curve_shapes()) {
    if (shape.ku >= 15) continue;
    auto c = random_curve(gen, shape);
    Owned h(c->cv);
    // The degree is the order less one, so asking for degree order() raises by one. A curve of
    // order 4 gets degree 5 and ends at order 6; one of order 10 gets degree 10 and ends at order
    // 11.
    const TRVshort d = static_cast<TRVshort>(c->order() + (shape.ku < 8 ? 1 : 0));  // by one or two
    BSrc rc = 0;
    ASSERT_TRUE(BSupthe_deg(&rc, h.cv, &d)) << rc;
    EXPECT_EQ(h.cv->order, d + 1);
    EXPECT_LT(gap(c->cv, *h.cv, range_samples(gen, c->start(), c->end(), c->cv), [](double t) { return t; }),
              tol_of(c->cv))
        << "order " << shape.ku << " rational " << shape.rational;
  }
}

TEST_F(Join, NewKnotVector) {
  std::vector<double> k = {0, 0, 0, 1, 2, 2, 2};
  // The new knots are written over the old ones, so the buffer must already have room for the
  // longer vector: 10 values against 7.
  double buf[16];
  std::copy(k.begin(), k.end(), buf);
  double *p = buf;
  int new_n = 0;
  BSrc rc = 0;
  BSnewktr(2, 3, 1, 3, &p, &new_n, &rc);
  ASSERT_EQ(rc, 0);
  // The count returned is the index of the last pole: 10 knots at order 4 belong to 6 poles,
  // numbered 0 to 5.
  EXPECT_EQ(new_n, 5);
  const std::vector<double> want = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], want[i]);
}

// ---- compatible curves ---------------------------------------------------------------------

// Largest distance from points of a (at us) to the curve b: nearest sample
// of b refined by golden-section search.
double set_gap(const TRVbsp_curve &a, const TRVbsp_curve &b, const std::vector<double> &us) {
  // The curve is defined between these two knots; clamped or not, sampling outside them would
  // leave its range.
  const double b0 = b.knots[b.order - 1], b1 = b.knots[b.num_poles];
  auto d2 = [&](const std::array<double, 3> &p, double t) {
    const auto q = curve_point(b, t);
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
  };
  double worst = 0;
  const int n = 2000;
  for (double u : us) {
    const auto p = curve_point(a, u);
    int best = 0;
    double bd = 1e300;
    // The coarse pass over 2001 parameters picks the right stretch of b, as the distance may have
    // several local minima and the refinement finds just one.
    for (int i = 0; i <= n; ++i) {
      const double v = d2(p, b0 + (b1 - b0) * i / n);
      if (v < bd) {
        bd = v;
        best = i;
      }
    }
    // The minimum is looked for between the two neighbours of the best sample. At either end of
    // the curve the missing neighbour is replaced by the end itself, so the search stays inside
    // the range.
    double lo = b0 + (b1 - b0) * std::max(0, best - 1) / n, hi = b0 + (b1 - b0) * std::min(n, best + 1) / n;
    const double g = 0.5 * (std::sqrt(5.0) - 1);
    // Each step keeps about 0.618 of the interval, so 100 steps shrink it by a factor near 1e-21,
    // beyond what a double can resolve.
    for (int it = 0; it < 100; ++it) {
      const double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
      if (d2(p, x1) < d2(p, x2)) hi = x2;
      else lo = x1;
    }
    worst = std::max(worst, std::sqrt(d2(p, 0.5 * (lo + hi))));
  }
  return worst;
}

// Holds the curves BSmkcvscp returns and frees them at scope end. The slots start null, so those a
// failed call leaves unset are skipped.
struct Compat {
  std::vector<TRVbsp_curve *> out;
  explicit Compat(int n) : out(n, nullptr) {}
  ~Compat() {
    BSrc rc = 0;
    for (auto *c : out)
      if (c) BSfreecv(&rc, c);
  }
};

TEST_F(Join, CompatibleBezierSegments) {
  Curve q(3, {0, 0, 0, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 0});
  Curve c(4, {1, 1, 1, 1, 3, 3, 3, 3}, {0, 1, 0, 1, 2, 0, 2, 2, 0, 3, 1, 0});
  TRVbsp_curve *in[2] = {&q.cv, &c.cv};
  Compat r(2);
  BSrc rc = 0;
  BSmkcvscp(2, in, r.out.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (auto *cv : r.out) {
    EXPECT_EQ(cv->order, 4);
    // The ranges 0 to 2 and 1 to 3 are both brought to 0 to 1, and the quadratic is raised to the
    // cubic's order, so the two knot vectors are the same.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cv->knots[i], i < 4 ? 0.0 : 1.0);
  }
  // The cubic has the highest order already and gains no knots. Scaling a knot vector does not
  // alter poles, so they must come back exactly.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(r.out[1]->poles[i], c.poles[i]);
  std::vector<double> us;
  for (int i = 0; i <= 20; ++i) us.push_back(i / 20.0);
  EXPECT_LT(gap(*r.out[0], q.cv, us, [](double u) { return 2 * u; }), 1e-14);
  BSmkcvscp(1, in, r.out.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(Join, CompatibleCubicsWithDifferentKnots) {
  Curve a(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0});
  Curve b(4, {0, 0, 0, 0, 0.5, 2, 2, 2, 2}, {0, 1, 0, 1, 2, 0, 2, 2, 0, 3, 1, 0, 4, 2, 0});  // 0.25 after normalising
  TRVbsp_curve *in[2] = {&a.cv, &b.cv};
  Compat r(2);
  BSrc rc = 0;
  BSmkcvscp(2, in, r.out.data(), &rc);
  ASSERT_EQ(rc, 0);
  // Scaled to 0 to 1, a has an inner knot at 0.5 and b one at 0.25. Each curve takes over the
  // other's knot, so both end with 10 knots and 6 poles.
  const std::vector<double> want = {0, 0, 0, 0, 0.25, 0.5, 1, 1, 1, 1};
  for (auto *cv : r.out) {
    ASSERT_EQ(cv->num_knots, 10);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(cv->knots[i], want[i], 1e-15);
  }
  std::vector<double> us;
  for (int i = 0; i <= 20; ++i) us.push_back(i / 20.0);
  EXPECT_LT(gap(*r.out[0], a.cv, us, [](double u) { return u; }), 1e-14);
  // The range of b was 0 to 2, so parameter u of the result is 2u on the input.
  EXPECT_LT(gap(*r.out[1], b.cv, us, [](double u) { return 2 * u; }), 1e-14);
}

TEST_F(Join, CompatibleNearlyEqualKnotsTakeTheirMean) {
  Curve a(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0});
  Curve b(4, {0, 0, 0, 0, 0.5 + 1e-9, 1, 1, 1, 1}, {0, 1, 0, 1, 2, 0, 2, 2, 0, 3, 1, 0, 4, 2, 0},
          {1, 2, 1, 2, 1});
  TRVbsp_curve *in[2] = {&a.cv, &b.cv};
  Compat r(2);
  BSrc rc = 0;
  BSmkcvscp(2, in, r.out.data(), &rc);
  ASSERT_EQ(rc, 0);
  // The two knots must be identical, not merely close. The inputs 0.5 and 0.5 + 1e-9 meet halfway
  // at 0.5 + 5e-10.
  EXPECT_EQ(r.out[0]->knots[4], r.out[1]->knots[4]);
  EXPECT_NEAR(r.out[0]->knots[4], 0.5 + 5e-10, 1e-15);
  EXPECT_EQ(r.out[0]->rational, 1);
  // Because b is rational, a becomes rational too, with weights of 1. Its poles then keep their
  // values, and as the close knots count as one, no knot is inserted that would change them.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.out[0]->weights[i], 1.0);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(r.out[0]->poles[i], a.poles[i]);
}

TEST_F(Join, CompatibleRandomSetsKeepTheirShapes) {
  std::mt19937 gen(23);
  for (int rep = 0; rep < 6; ++rep) {
    std::vector<std::unique_ptr<Curve>> cs;
    // The orders 3, 4 and 5 differ in each set, so two curves have to be raised to 5. The flags
    // that depend on rep vary the mix over the six rounds.
    for (const RandomShape &s : {RandomShape{3, 0, 6, 0, rep % 2 == 0, true, 2}, RandomShape{4, 0, 9, 0, false, rep % 3 == 0, 3},
                                 RandomShape{5, 0, 7, 0, true, true, 1}})
      cs.push_back(random_curve(gen, s));
    std::vector<TRVbsp_curve *> in;
    for (auto &c : cs) in.push_back(&c->cv);
    Compat r(3);
    BSrc rc = 0;
    BSmkcvscp(3, in.data(), r.out.data(), &rc);
    ASSERT_EQ(rc, 0);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(r.out[i]->num_knots, r.out[0]->num_knots);
      // The knots are compared exactly: compatible curves share one knot vector, with no tolerance
      // left between them.
      for (int j = 0; j < r.out[0]->num_knots; ++j) EXPECT_EQ(r.out[i]->knots[j], r.out[0]->knots[j]);
      EXPECT_EQ(r.out[i]->order, 5);
      const double a = cs[i]->start(), b = cs[i]->end();
      std::vector<double> us;
      for (int k = 0; k <= 30; ++k) us.push_back(k / 30.0);
      const double size = pole_size(cs[i]->poles.data(), cs[i]->cv.rational ? cs[i]->weights.data() : nullptr, cs[i]->n());
      // Rational end segments are reparametrised when their end weights are
      // normalised: the point set stays, the parameters move.
      const double worst = cs[i]->cv.rational ? set_gap(*r.out[i], cs[i]->cv, us)
                                              : gap(*r.out[i], cs[i]->cv, us, [&](double u) { return a + u * (b - a); });
      EXPECT_LT(worst, 1e-10 * size)
          << "rep " << rep << " curve " << i;
    }
  }
}

}  // namespace
