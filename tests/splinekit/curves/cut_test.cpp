// Cutting curves: active parts, splits, spans, breaks, parts and deleted
// parts, closure tests and restarts. The documented cases, the refusals and
// invariants on random curves: every piece evaluates as the original over
// its range (through the reparametrisation to [0, 1] where there is one).
#include "curves_fixture.h"

namespace curves_cut_test {

namespace {

using Cut = EvalTest;

const std::vector<double> kCubicKnots = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
const std::vector<double> kCubicPoles = {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 2, 2, 5, 0, 1};

TEST_F(Cut, ActivePartOfTheDocumentedCubic) {
  Curve c(4, kCubicKnots, kCubicPoles);
  Out out(6, 10);
  const double s0 = 2.5, s1 = 0.5;  // reversed order: same piece
  const TRVboolean plan = 0;
  BSrc rc = -99;
  ASSERT_TRUE(BSactivsplt(&rc, &c.cv, &s0, &s1, &out.cv, &plan));
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(out.cv.num_poles, 6);
  const std::vector<double> want = {0.5, 0.5, 0.5, 0.5, 1, 2, 2.5, 2.5, 2.5, 2.5};
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(out.cv.knots[i], want[i], 1e-15) << i;
  EXPECT_EQ(out.cv.weights, nullptr);
  EXPECT_EQ(out.cv.non_uniform, 1);
  std::mt19937 gen(1);
  EXPECT_LT(gap(c.cv, out.cv, range_samples(gen, 0.5, 2.5, c.cv), [](double t) { return t; }), 1e-12);
}

TEST_F(Cut, ActivePartRefusalsAndEnds) {
  Curve c(4, kCubicKnots, kCubicPoles);
  Out out(6, 10);
  const TRVboolean plan = 1;
  struct Case {
    double a, b;
    BSrc want;
  } cases[] = {{1.0, 1.0 + 1e-9, BSINARG}, {-0.1, 2.0, BSNOSOLUTION}, {1.0, 3.2, BSNOSOLUTION}};
  for (const auto &cs : cases) {
    BSdbginit();
    BSrc rc = 0;
    EXPECT_FALSE(BSactivsplt(&rc, &c.cv, &cs.a, &cs.b, &out.cv, &plan));
    EXPECT_EQ(rc, cs.want) << cs.a << " " << cs.b;
    ASSERT_GE(BSerrcount, 1);
    EXPECT_EQ(log_name(BSerrcount - 1), "BSactivsplt");
  }
  // Parameters within t outside the range are the range ends: whole curve.
  const double a = -1e-9, b = 3 + 1e-9;
  BSrc rc = 0;
  ASSERT_TRUE(BSactivsplt(&rc, &c.cv, &a, &b, &out.cv, &plan));
  EXPECT_EQ(out.cv.num_poles, 6);
  for (int i = 0; i < 18; ++i) EXPECT_DOUBLE_EQ(out.cv.poles[i], kCubicPoles[i]);
  // A cut at a knot within t adds no pole there.
  const double k1 = 1 + 1e-9, k2 = 3;
  out.reset();
  ASSERT_TRUE(BSactivsplt(&rc, &c.cv, &k1, &k2, &out.cv, &plan));
  EXPECT_EQ(out.cv.knots[3], 1.0);
  EXPECT_EQ(out.cv.num_poles, 5);
}

TEST_F(Cut, ActivePartPlanarity) {
  // Straight line with collinear poles: not planar; a planar curve: planar.
  Curve line(3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3});
  Curve flat(3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 3, 2, 0});
  Out out(4, 7);
  const TRVboolean plan = 1;
  const double a = 0.2, b = 1.8;
  BSrc rc = 0;
  ASSERT_TRUE(BSactivsplt(&rc, &line.cv, &a, &b, &out.cv, &plan));
  EXPECT_EQ(out.cv.planar, 0);
  out.reset();
  ASSERT_TRUE(BSactivsplt(&rc, &flat.cv, &a, &b, &out.cv, &plan));
  EXPECT_EQ(out.cv.planar, 1);
}

TEST_F(Cut, ActivePartsOfRandomCurves) {
  std::mt19937 gen(11);
  for (const auto &shape : curve_shapes()) {
    for (int rep = 0; rep < 3; ++rep) {
      auto c = random_curve(gen, shape);
      const double t0 = c->start(), tn = c->end();
      std::uniform_real_distribution<double> d(t0, tn);
      double a = d(gen), b = d(gen);
      if (rep == 1) a = c->knots[c->order() + (c->n() - c->order()) / 2];  // on a knot
      if (rep == 2) b = tn;
      if (std::fabs(a - b) < 1e-3) continue;
      Out out(c->n(), c->n() + c->order());
      const TRVboolean plan = 1;
      BSrc rc = 0;
      ASSERT_TRUE(BSactivsplt(&rc, &c->cv, &a, &b, &out.cv, &plan)) << rc;
      EXPECT_EQ(out.cv.rational, c->cv.rational);
      EXPECT_LE(out.cv.num_poles, c->n());
      const double lo = std::min(a, b), hi = std::max(a, b);
      EXPECT_EQ(out.cv.knots[0], lo);
      EXPECT_EQ(out.cv.knots[out.cv.num_knots - 1], hi);
      EXPECT_LT(gap(c->cv, out.cv, range_samples(gen, lo, hi, c->cv), [](double t) { return t; }),
                tol_of(c->cv))
          << "order " << shape.ku;
    }
  }
}

TEST_F(Cut, ActivePartsBetweenCompleteKnotsAreTheCurvesOwnPoles) {
  // A rational quadratic whose interior knots have multiplicity 2 (the first
  // pair 5e-15 apart, within the knot tolerance; a piece starting there starts
  // at the pair's second knot): a piece between them holds the curve's own
  // poles, weights and knots, bit for bit; a cut elsewhere or at an open end
  // refines and still follows the curve.
  const std::vector<double> kn = {0, 0, 0, 1, 1 + 5e-15, 2, 2, 3, 3, 3};
  const std::vector<double> cart = {0, 0, 0, 1, 2, 0, 2, 1, 0, 3, 3, 0, 4, 1, 0, 5, 2, 0, 6, 0, 0};
  const std::vector<double> w = {1, 0.8, 1.1, 0.7, 1.2, 0.9, 1};
  Curve c(3, kn, cart, w);
  struct Case {
    double a, b;
    int first, last;  // pole range of the piece, -1 when it is refined
  } cases[] = {{0, 1, 0, 2}, {1 + 5e-15, 2, 2, 4}, {2, 3, 4, 6}, {1, 3, 2, 6}, {0.5, 2, -1, -1}, {1, 2.5, -1, -1}};
  std::mt19937 gen(5);
  for (const Case &cs : cases) {
    Out out(c.n(), c.n() + c.order());
    const TRVboolean plan = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BSactivsplt(&rc, &c.cv, &cs.a, &cs.b, &out.cv, &plan)) << cs.a << " " << cs.b;
    const double lo = std::fabs(cs.a - 1) < 1e-14 ? kn[4] : cs.a;
    EXPECT_EQ(out.cv.knots[0], lo);
    EXPECT_EQ(out.cv.knots[out.cv.num_knots - 1], cs.b);
    if (cs.first >= 0) {
      ASSERT_EQ(out.cv.num_poles, cs.last - cs.first + 1);
      for (int i = 0; i < out.cv.num_poles; ++i) {
        EXPECT_EQ(out.cv.weights[i], c.weights[cs.first + i]);
        for (int d = 0; d < 3; ++d) EXPECT_EQ(out.cv.poles[3 * i + d], c.poles[3 * (cs.first + i) + d]);
      }
      for (int i = 3; i < out.cv.num_poles; ++i) EXPECT_EQ(out.cv.knots[i], c.knots[cs.first + i]);
    }
    EXPECT_LT(gap(c.cv, out.cv, range_samples(gen, lo, cs.b, c.cv), [](double t) { return t; }), 1e-12);
  }
  // An open start is clamped, not copied.
  Curve open(3, {-1, -0.5, 0, 1, 1, 2, 2, 3, 3, 3}, cart, w);
  Out out(open.n(), open.n() + open.order());
  const double a = 0, b = 1;
  const TRVboolean plan = 0;
  BSrc rc = 0;
  ASSERT_TRUE(BSactivsplt(&rc, &open.cv, &a, &b, &out.cv, &plan));
  EXPECT_EQ(out.cv.knots[0], 0.0);
  EXPECT_LT(gap(open.cv, out.cv, range_samples(gen, 0, 1, open.cv), [](double t) { return t; }), 1e-12);
}

TEST_F(Cut, WholeUnclampedCurveComesBackClamped) {
  std::mt19937 gen(18);
  for (const auto &shape : curve_shapes()) {
    if (shape.clamped) continue;
    auto c = random_curve(gen, shape);
    c->cv.periodic = 1;
    Out out(c->n(), c->n() + c->order());
    const double a = c->start(), b = c->end();
    const TRVboolean plan = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BSactivsplt(&rc, &c->cv, &a, &b, &out.cv, &plan));
    EXPECT_EQ(out.cv.periodic, 0);
    for (int i = 0; i < c->order(); ++i) {
      EXPECT_EQ(out.cv.knots[i], a);
      EXPECT_EQ(out.cv.knots[out.cv.num_knots - 1 - i], b);
    }
    EXPECT_LT(gap(c->cv, out.cv, range_samples(gen, a, b, c->cv), [](double t) { return t; }), tol_of(c->cv))
        << "order " << shape.ku;
  }
}

// A result that is made must be a curve: at least order poles, order more
// knots, knots that do not decrease, all within the room given.
void expect_curve_or_refusal(bool made, BSrc rc, const TRVbsp_curve &cv, const Out &room, const std::string &what) {
  if (!made || rc != 0) {
    EXPECT_NE(rc, 0) << what << ": failure without a code";
    return;
  }
  ASSERT_GE(cv.order, 2) << what;
  ASSERT_GE(cv.num_poles, cv.order) << what;
  ASSERT_EQ(cv.num_knots, cv.num_poles + cv.order) << what;
  ASSERT_LE(static_cast<size_t>(cv.num_knots), room.knots.size()) << what;
  for (TRVlong i = 1; i < cv.num_knots; ++i) EXPECT_LE(cv.knots[i - 1], cv.knots[i]) << what << " knot " << i;
}

// Curves whose knots repeat beyond the order, some with poles at the
// extremes of the doubles (where the knot tolerance comes out as zero, so
// that no parameter counts as a range end), cut and extended through the
// routines that cut out active parts: each gives a curve or an error code.
TEST_F(Cut, PiecesOfCurvesWithKnotsRepeatedBeyondTheOrder) {
  struct Case {
    const char *what;
    int order;
    std::vector<double> knots;
    double extreme;  // put into the second pole's x (0: none)
    bool rational;
  } cases[] = {
      {"order 8, start knot 9 times, pole 1e308", 8,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.6, 1, 1, 1, 1, 1, 1, 1, 1}, 1e308, false},
      {"order 8, start knot 9 times, pole -1e308", 8,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.6, 1, 1, 1, 1, 1, 1, 1, 1}, -1e308, false},
      {"order 8, start knot 9 times", 8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.6, 1, 1, 1, 1, 1, 1, 1, 1}, 0, false},
      {"order 4, end knot 6 times, pole 1e308", 4, {0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1, 1, 1}, 1e308, false},
      {"order 3, inner knot 4 times, pole -1e308", 3, {0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1}, -1e308, false},
      {"order 3, inner knot 4 times", 3, {0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1}, 0, true},
      {"order 5, both ends beyond the order, pole 1e308", 5,
       {0, 0, 0, 0, 0, 0, 0.4, 1, 1, 1, 1, 1, 1, 1}, 1e308, true},
      {"order 2, knots repeated 3 times, pole -1e308", 2, {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}, -1e308, false},
  };
  for (const Case &c : cases) {
    const int n = static_cast<int>(c.knots.size()) - c.order;
    std::vector<double> cart(3 * n), w;
    for (int i = 0; i < n; ++i) {
      cart[3 * i] = i;
      cart[3 * i + 1] = std::sin(1.3 * i);
      cart[3 * i + 2] = 0.25 * (i % 3);
      if (c.rational) w.push_back(1.0 + 0.5 * (i % 2));
    }
    if (c.extreme != 0) cart[3] = c.extreme;
    Curve cv(c.order, c.knots, cart, w);
    const double t0 = cv.start(), tn = cv.end(), mid = 0.5 * (t0 + tn);
    const int room_poles = n + 46, room_knots = room_poles + c.order;

    const double pairs[][2] = {{t0, mid}, {mid, tn}, {t0, tn}, {0.25, 0.75}, {0.5, tn}, {t0, 0.5}, {0.4, 0.6}};
    for (const auto &p : pairs) {
      const std::string what = std::string(c.what) + " cut " + std::to_string(p[0]) + " " + std::to_string(p[1]);
      for (TRVboolean plan : {0, 1}) {
        Out out(room_poles, room_knots);
        BSrc rc = 0;
        const bool made = BSactivsplt(&rc, &cv.cv, &p[0], &p[1], &out.cv, &plan);
        expect_curve_or_refusal(made, rc, out.cv, out, what + " BSactivsplt");
      }
      {
        Out out(room_poles, room_knots);
        BSrc rc = 0;
        const bool made = BSpartofcv(&rc, &cv.cv, p[0], 0.5 * (p[0] + p[1]), p[1], &out.cv);
        expect_curve_or_refusal(made, rc, out.cv, out, what + " BSpartofcv");
      }
      {
        Out one(room_poles, room_knots), two(room_poles, room_knots);
        int num = 0;
        BSrc rc = 0;
        BSpardelcv(&cv.cv, p[0], 0.5 * (p[0] + p[1]), p[1], &num, &one.cv, &two.cv, &rc);
        if (rc == 0 && num >= 1) expect_curve_or_refusal(true, rc, one.cv, one, what + " BSpardelcv");
        if (rc == 0 && num == 2) expect_curve_or_refusal(true, rc, two.cv, two, what + " BSpardelcv");
      }
      {
        double arc = 0;
        BSrc rc = 0;
        BSarclength(&rc, &cv.cv, &p[0], &p[1], &arc);
      }
      {
        Out left(room_poles, room_knots), right(room_poles, room_knots);
        const TRVboolean plan = 0;
        BSrc rc = 0;
        const bool made = BScvsplit(&rc, &cv.cv, &p[1], &left.cv, &right.cv, &plan);
        if (made && rc == 0 && left.cv.num_poles > 0)
          expect_curve_or_refusal(true, rc, left.cv, left, what + " BScvsplit left");
        if (made && rc == 0 && right.cv.num_poles > 0)
          expect_curve_or_refusal(true, rc, right.cv, right, what + " BScvsplit right");
      }
    }
    {
      int num = 0;
      TRVbsp_curve **pieces = nullptr;
      const TRVboolean plan = 1;
      BSrc rc = 0;
      BSbreakcv(&rc, &cv.cv, &num, &pieces, &plan);
      for (int i = 0; i < num; ++i) {
        BSrc frc = 0;
        BSfreecv(&frc, pieces[i]);
      }
      if (pieces) BSdbgfree(pieces);
    }
    // Extensions to targets beyond either end, on the curve and at its ends.
    const double *first = cv.poles.data(), *last = cv.poles.data() + 3 * (n - 1);
    const double targets[][3] = {{-5, 1, 0}, {n + 4.0, -2, 0.5}, {0.5, 0.2, 0}, {1e308, 0, 0}, {-1e308, 1, 0}};
    for (const double *end : {first, last}) {
      const double endpt[3] = {end[0], end[1], end[2]};
      for (const auto &target : targets) {
        const std::string what = std::string(c.what) + " to " + std::to_string(target[0]);
        using Extend = TRVboolean (*)(BSrc *, const TRVbsp_curve *, const double *, const double *, TRVbsp_curve *);
        const std::pair<const char *, Extend> extensions[] = {
            {"BSpolyxt0", BSpolyxt0}, {"BSpolyxttpt", BSpolyxttpt}, {"BSlnxttpt", BSlnxttpt}};
        for (const auto &[name, extend] : extensions) {
          Out out(room_poles, room_knots);
          BSrc rc = 0;
          const bool made = extend(&rc, &cv.cv, endpt, target, &out.cv);
          expect_curve_or_refusal(made, rc, out.cv, out, what + " " + name);
        }
        for (double dist : {0.5, -0.25}) {
          Out out(room_poles, room_knots);
          double reached = 0;
          BSrc rc = 0;
          BSpolxtdst0(&cv.cv, endpt, dist, &out.cv, &reached, &rc);
          expect_curve_or_refusal(rc == 0, rc, out.cv, out, what + " BSpolxtdst0");
          out.reset();
          BSpolyxd0(&cv.cv, target, dist, &out.cv, &rc);
          expect_curve_or_refusal(rc == 0, rc, out.cv, out, what + " BSpolyxd0");
        }
      }
    }
  }
  BSdbginit();
}

TEST_F(Cut, SplitOfTheDocumentedCubic) {
  Curve c(4, kCubicKnots, kCubicPoles);
  Out l(7, 11), r(7, 11);
  const double x = 1.5;
  const TRVboolean plan = 0;
  BSrc rc = 0;
  ASSERT_TRUE(BScvsplit(&rc, &c.cv, &x, &l.cv, &r.cv, &plan));
  ASSERT_EQ(l.cv.num_poles, 5);
  ASSERT_EQ(r.cv.num_poles, 5);
  const std::vector<double> lk = {0, 0, 0, 0, 1, 1.5, 1.5, 1.5, 1.5}, rk = {1.5, 1.5, 1.5, 1.5, 2, 3, 3, 3, 3};
  for (int i = 0; i < 9; ++i) {
    EXPECT_DOUBLE_EQ(l.cv.knots[i], lk[i]);
    EXPECT_DOUBLE_EQ(r.cv.knots[i], rk[i]);
  }
  const auto p = curve_point(c.cv, 1.5);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(l.cv.poles[12 + k], p[k], 1e-14);
    EXPECT_NEAR(r.cv.poles[k], p[k], 1e-14);
  }
  // At a knot of multiplicity order - 1 the pieces share the pole there.
  Curve m(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0, 5, 2, 0, 6, 0, 0});
  const double one = 1.0;
  l.reset();
  r.reset();
  ASSERT_TRUE(BScvsplit(&rc, &m.cv, &one, &l.cv, &r.cv, &plan));
  EXPECT_EQ(l.cv.num_poles, 4);
  EXPECT_EQ(r.cv.num_poles, 4);
  EXPECT_EQ(l.cv.poles[9], 3.0);
  EXPECT_EQ(r.cv.poles[0], 3.0);
}

TEST_F(Cut, SplitBeforeABreakIsAnOrdinaryCut) {
  // Two quadratic pieces with a gap between them at the knot 1 of
  // multiplicity order. A split inside a span next to that knot cuts as
  // anywhere else (the piece holding the knot keeps its break); a split on
  // the knot itself is refused.
  Curve c(3, {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 2, 0, 2, 0, 0, 3, 1, 0, 4, 3, 0, 5, 1, 0});
  const TRVboolean plan = 0;
  for (double x : {0.5, 1.5}) {
    Out l(6, 12), r(6, 12);
    BSrc rc = 0;
    ASSERT_TRUE(BScvsplit(&rc, &c.cv, &x, &l.cv, &r.cv, &plan)) << x << " rc " << rc;
    EXPECT_EQ(rc, 0);
    for (double t : {0.0, 0.2, 0.4, 0.5, 0.7, 0.99, 1.01, 1.3, 1.5, 1.8, 2.0}) {
      const Out &piece = t <= x ? l : r;
      const auto want = curve_point(c.cv, t), got = curve_point(piece.cv, t);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << "split " << x << " at " << t;
    }
  }
  Out l(6, 12), r(6, 12);
  const double one = 1.0;
  BSrc rc = 0;
  EXPECT_FALSE(BScvsplit(&rc, &c.cv, &one, &l.cv, &r.cv, &plan));
  EXPECT_EQ(rc, BSINARG);
}

// A knot below full multiplicity with one copy a few rounding steps below
// the others (within the knot tolerance, so the cut snaps to the others):
// the cut raises the others to order - 1 and the lower copy stays a knot
// of the left piece. Both pieces hold at least order poles, start and end
// with order equal knots where they were cut, and give the curve's points
// (the right piece had one pole fewer than its order and was not clamped).
TEST_F(Cut, SplitAtAKnotWithACopyRoundingStepsBelow) {
  for (int k = 3; k <= 6; ++k)
    for (int copies = 1; copies < k - 1; ++copies)
      for (int steps : {1, 4}) {
        // Knots 0 .. 4; the knot 2 of copies + 1 copies, the first of them
        // steps rounding steps below the rest.
        std::vector<double> knots(static_cast<size_t>(k), 0.0);
        for (int v = 1; v <= 3; ++v) knots.insert(knots.end(), v == 2 ? static_cast<size_t>(copies + 1) : 1u, v);
        knots.insert(knots.end(), static_cast<size_t>(k), 4.0);
        double *low = &*std::find(knots.begin(), knots.end(), 2.0);
        for (int s = 0; s < steps; ++s) *low = std::nextafter(*low, 0.0);
        const int n = static_cast<int>(knots.size()) - k;
        std::vector<double> poles;
        for (int i = 0; i < n; ++i) poles.insert(poles.end(), {std::cos(1.3 * i), std::sin(0.7 * i), 0.1 * i});
        Curve c(k, knots, poles);
        const std::string what = "order " + std::to_string(k) + " copies " + std::to_string(copies + 1) + " steps " +
                                 std::to_string(steps);
        for (double x : {*low, 2.0}) {
          Out l(n + k, n + 2 * k), r(n + k, n + 2 * k);
          const TRVboolean plan = 0;
          BSrc rc = 0;
          ASSERT_TRUE(BScvsplit(&rc, &c.cv, &x, &l.cv, &r.cv, &plan)) << what << " rc " << rc;
          ASSERT_GE(l.cv.num_poles, k) << what;
          ASSERT_GE(r.cv.num_poles, k) << what;
          EXPECT_EQ(l.cv.num_knots, l.cv.num_poles + k) << what;
          EXPECT_EQ(r.cv.num_knots, r.cv.num_poles + k) << what;
          for (int i = 0; i < k; ++i) {
            EXPECT_EQ(l.cv.knots[l.cv.num_poles + i], 2.0) << what;
            EXPECT_EQ(r.cv.knots[i], 2.0) << what;
          }
          for (double t : {0.3, 1.0, 1.9, 2.1, 3.0, 3.7}) {
            const Out &piece = t < 2.0 ? l : r;
            const auto want = curve_point(c.cv, t), got = curve_point(piece.cv, t);
            for (int q = 0; q < 3; ++q) EXPECT_NEAR(got[q], want[q], 1e-12) << what << " at " << t;
          }
        }
      }
}

TEST_F(Cut, SplitAtTheEndsGivesAnEmptyPieceAndACopy) {
  Curve c(4, kCubicKnots, kCubicPoles);
  for (double x : {0.0, 1e-9, -5.0, 3.0, 3.0 - 1e-9, 7.0}) {
    Out l(7, 11), r(7, 11);
    const TRVboolean plan = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BScvsplit(&rc, &c.cv, &x, &l.cv, &r.cv, &plan)) << x;
    const Out &empty = x < 1 ? l : r, &full = x < 1 ? r : l;
    EXPECT_EQ(empty.cv.num_poles, 0);
    EXPECT_EQ(full.cv.num_poles, 6);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(full.cv.poles[i], kCubicPoles[i]);
  }
}

TEST_F(Cut, SplitAllocatesMissingArraysForTheCaller) {
  std::mt19937 gen(4);
  auto c = random_curve(gen, {5, 0, 12, 0, true, false, 3});
  TRVbsp_curve l{}, r{};
  const double x = 0.5 * (c->start() + c->end());
  const TRVboolean plan = 1;
  BSrc rc = 0;
  ASSERT_TRUE(BScvsplit(&rc, &c->cv, &x, &l, &r, &plan));
  ASSERT_NE(l.poles, nullptr);
  ASSERT_NE(r.weights, nullptr);
  EXPECT_LT(gap(c->cv, l, range_samples(gen, c->start(), x, c->cv), [](double t) { return t; }), tol_of(c->cv));
  EXPECT_LT(gap(c->cv, r, range_samples(gen, x, c->end(), c->cv), [](double t) { return t; }), tol_of(c->cv));
  EXPECT_EQ(l.periodic, 0);
  for (double *p : {l.poles, l.knots, l.weights, r.poles, r.knots, r.weights}) BSdbgfree(p);
}

TEST_F(Cut, SplitsOfRandomCurves) {
  std::mt19937 gen(12);
  for (const auto &shape : curve_shapes()) {
    for (int rep = 0; rep < 3; ++rep) {
      auto c = random_curve(gen, shape);
      std::uniform_real_distribution<double> d(c->start(), c->end());
      double x = rep == 0 ? c->knots[c->order() + (c->n() - c->order()) / 2] : d(gen);
      if (x <= c->start() + 1e-3 || x >= c->end() - 1e-3) continue;
      const int cap = c->n() + c->order();
      Out l(cap, cap + c->order()), r(cap, cap + c->order());
      const TRVboolean plan = 1;
      BSrc rc = 0;
      ASSERT_TRUE(BScvsplit(&rc, &c->cv, &x, &l.cv, &r.cv, &plan)) << rc;
      const double tol = tol_of(c->cv);
      EXPECT_LT(gap(c->cv, l.cv, range_samples(gen, c->start(), x, c->cv), [](double t) { return t; }), tol);
      EXPECT_LT(gap(c->cv, r.cv, range_samples(gen, x, c->end(), c->cv), [](double t) { return t; }), tol);
      if (rep != 0) {
        EXPECT_EQ(l.cv.num_poles + r.cv.num_poles, c->n() + c->order());
      }
    }
  }
}

TEST_F(Cut, SplitAtTheReturnPointClosesThePiece) {
  // A curve that comes back to its start at its interior knot 1.
  Curve c(3, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 0, 1e-8, 0, 2, 0, 0, 3, 1, 0});
  Out l(6, 10), r(6, 10);
  const double x = 1.0;
  const TRVboolean plan = 0;
  BSrc rc = 0;
  ASSERT_TRUE(BScvsplit(&rc, &c.cv, &x, &l.cv, &r.cv, &plan));
  EXPECT_EQ(l.cv.phy_closed, 1);
  EXPECT_EQ(r.cv.phy_closed, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(l.cv.poles[k], l.cv.poles[3 * (l.cv.num_poles - 1) + k]);
}

TEST_F(Cut, SpansAndBezierSegments) {
  std::mt19937 gen(13);
  for (const auto &shape : curve_shapes()) {
    auto c = random_curve(gen, shape);
    const int k = c->order();
    for (int j = k - 1; j < c->n(); ++j) {
      if (!(c->knots[j + 1] > c->knots[j])) continue;
      Out s(k, 2 * k);
      const TRVboolean no = 0;
      BSrc rc = 0;
      ASSERT_TRUE(BSextrcvspn(&rc, &j, &c->cv, &s.cv, &no, &no));
      const double a = c->knots[j], b = c->knots[j + 1];
      EXPECT_LT(gap(c->cv, s.cv, range_samples(gen, a, b, c->cv, 5), [](double t) { return t; }), tol_of(c->cv));
    }
    // Bezier records of every non-empty span, clamped.
    std::vector<std::unique_ptr<Out>> outs;
    std::vector<TRVbsp_curve> recs;
    for (int j = 0; j < c->n(); ++j) {
      outs.push_back(std::make_unique<Out>(k, 2 * k));
      recs.push_back(outs.back()->cv);
    }
    int nb = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BScvtobz(&rc, &c->cv, &nb, recs.data()));
    int seg = 0;
    for (int j = k - 1; j < c->n(); ++j) {
      if (!(c->knots[j + 1] > c->knots[j])) continue;
      const TRVbsp_curve &bz = recs[seg++];
      EXPECT_EQ(bz.knots[0], c->knots[j]);
      EXPECT_EQ(bz.knots[2 * k - 1], c->knots[j + 1]);
      EXPECT_LT(gap(c->cv, bz, range_samples(gen, c->knots[j], c->knots[j + 1], c->cv, 5), [](double t) { return t; }),
                tol_of(c->cv));
    }
    EXPECT_EQ(nb, seg);
  }
}

TEST_F(Cut, SpanExtractionKeepsTheLocalKnots) {
  Curve c(4, kCubicKnots, kCubicPoles);
  Out s(4, 8);
  const int j = 3;
  const TRVboolean yes = 1;
  BSrc rc = 0;
  ASSERT_TRUE(BSextrcvspn(&rc, &j, &c.cv, &s.cv, &yes, &yes));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.cv.knots[i], 0.0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(s.cv.poles[i], kCubicPoles[i]);
  const int bad = 2;
  EXPECT_FALSE(BSextrcvspn(&rc, &bad, &c.cv, &s.cv, &yes, &yes));
  EXPECT_EQ(rc, BSINARG);
}

void free_pieces(int n, TRVbsp_curve **arr) {
  BSrc rc = 0;
  for (int i = 0; i < n; ++i)
    if (arr[i]) BSfreecv(&rc, arr[i]);
  if (arr) BSdbgfree(arr);
}

TEST_F(Cut, BreakAtCorners) {
  // Triple interior knot at 1: two pieces meeting at the pole of 1.
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0, 5, 2, 0, 6, 0, 0});
  int n = 0;
  TRVbsp_curve **arr = nullptr;
  const TRVboolean plan = 1;
  BSrc rc = 0;
  ASSERT_TRUE(BSbreakcv(&rc, &c.cv, &n, &arr, &plan));
  ASSERT_EQ(n, 2);
  EXPECT_EQ(arr[0]->num_poles, 4);
  EXPECT_EQ(arr[1]->num_poles, 4);
  EXPECT_EQ(arr[0]->poles[9], 3.0);
  EXPECT_EQ(arr[1]->poles[0], 3.0);
  free_pieces(n, arr);
  // A double knot of a cubic does not break it.
  Curve d(4, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, kCubicPoles);
  ASSERT_TRUE(BSbreakcv(&rc, &d.cv, &n, &arr, &plan));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(arr[0]->num_poles, 6);
  free_pieces(n, arr);
}

TEST_F(Cut, BreakOpenPolyline) {
  // An open (unclamped) order-2 curve, knots 0 .. 5: every interior knot is a
  // corner, the range ends are not; three pieces, none empty.
  Curve c(2, {0, 1, 2, 3, 4, 5}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 2, 1, 0});
  int n = 0;
  TRVbsp_curve **arr = nullptr;
  const TRVboolean plan = 0;
  BSrc rc = 1;
  ASSERT_TRUE(BSbreakcv(&rc, &c.cv, &n, &arr, &plan));
  EXPECT_EQ(rc, BSSUCCESS);
  ASSERT_EQ(n, 3);
  const double ends[4] = {1, 2, 3, 4};
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(arr[i]->num_poles, 2);
    EXPECT_EQ(arr[i]->knots[1], ends[i]);
    EXPECT_EQ(arr[i]->knots[2], ends[i + 1]);
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(arr[i]->poles[d], c.poles[3 * i + d]);
      EXPECT_EQ(arr[i]->poles[3 + d], c.poles[3 * (i + 1) + d]);
    }
  }
  free_pieces(n, arr);
}

TEST_F(Cut, BreaksOfRandomCurves) {
  std::mt19937 gen(14);
  for (const auto &shape : curve_shapes()) {
    auto c = random_curve(gen, shape);
    int n = 0;
    TRVbsp_curve **arr = nullptr;
    const TRVboolean plan = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BSbreakcv(&rc, &c->cv, &n, &arr, &plan));
    ASSERT_GE(n, 1);
    double prev = arr[0]->knots[arr[0]->order - 1];
    if (n > 1) {
      EXPECT_EQ(prev, c->start());
    }
    for (int i = 0; i < n; ++i) {
      const TRVbsp_curve &p = *arr[i];
      const double a = p.knots[p.order - 1], b = p.knots[p.num_poles];
      if (n > 1) {
      EXPECT_EQ(a, prev);
    }
      prev = b;
      EXPECT_LT(gap(c->cv, p, range_samples(gen, a, b, c->cv, 8), [](double t) { return t; }), tol_of(c->cv));
    }
    free_pieces(n, arr);
  }
}

TEST_F(Cut, ClosureAndDegeneracyTests) {
  // Full circle from four rational quarter spans; 359 degrees is not closed.
  const double s = std::sqrt(0.5);
  Curve circle(3, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4},
               {1, 0, 0, 1, 1, 0, 0, 1, 0, -1, 1, 0, -1, 0, 0, -1, -1, 0, 0, -1, 0, 1, -1, 0, 1, 0, 0},
               {1, s, 1, s, 1, s, 1, s, 1});
  BSrc rc = 0;
  BScvtstclsd(&circle.cv, &rc);
  EXPECT_EQ(circle.cv.phy_closed, 1);
  const double a = 359.0 * M_PI / 180.0;
  Curve arc(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, std::tan(a / 2), 0, std::cos(a), std::sin(a), 0});
  BScvtstclsd(&arc.cv, &rc);
  EXPECT_EQ(arc.cv.phy_closed, 0);
  // Set closed: end poles 1e-7 apart become identical; an open curve is left.
  Curve near(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 1e-7, 0, 0});
  Curve copy(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 1e-7, 0, 0});
  BScvsetclsd(&near.cv, &rc);
  EXPECT_EQ(near.poles[6], 1e-7);
  near.cv.phy_closed = 1;
  BScvsetclsd(&near.cv, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(near.poles[0], near.poles[6]);
  EXPECT_NEAR(near.poles[0], 5e-8, 1e-20);
  // Degenerate: all poles coincide; a straight line is not.
  Curve point(3, {0, 0, 0, 1, 1, 1}, {1, 2, 3, 1, 2, 3, 1, 2, 3});
  TRVboolean degen = 0;
  BStstcvdegn(&point.cv, &degen, &rc);
  EXPECT_EQ(degen, 1);
  BStstcvdegn(&copy.cv, &degen, &rc);
  EXPECT_EQ(degen, 0);
}

TEST_F(Cut, ClosureTestAgreesWithTheEndPointsAroundTheTolerance) {
  // End gaps on both sides of the closure distance (the root of dist_sqtol),
  // at small and large coordinates, clamped and unclamped, rational or not:
  // the verdict is the squared distance of the evaluated end points against
  // dist_sqtol.
  const double tol = BSparameters[BSTOLSQDIST], r = std::sqrt(tol);
  const std::vector<std::vector<double>> knot_vectors = {
      {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 2, 2, 2}, {-1, -0.5, 0, 1, 2, 2.5, 3}};
  for (const auto &kv : knot_vectors)
    for (double base : {0.0, 3.0, -2.5e5})
      for (double gap : {0.0, 0.5 * r, 0.99 * r, 1.01 * r, 1.99 * r, 2.01 * r, 3 * r, 1e-3, 1.0})
        for (int rational = 0; rational < 2; ++rational) {
          const int n = static_cast<int>(kv.size()) - 3;
          std::vector<double> cart, w;
          for (int i = 0; i < n; ++i) {
            const double ang = 2.0 * M_PI * i / (n - 1);
            cart.insert(cart.end(), {base + std::cos(ang), base + std::sin(ang), 0.5});
            w.push_back(rational ? 0.7 + 0.1 * i : 1.0);
          }
          // The last pole moved off the first by gap (on a clamped curve the
          // end points are the end poles).
          for (int c = 0; c < 3; ++c) cart[3 * (n - 1) + c] = cart[c];
          cart[3 * (n - 1)] += gap;
          Curve c(3, kv, cart, rational ? w : std::vector<double>{});
          double e0[1][3], e1[1][3];
          BSrc rc = 0;
          BScveval(&c.cv, c.start(), 0, e0, &rc);
          BScveval(&c.cv, c.end(), 0, e1, &rc);
          ASSERT_EQ(rc, 0);
          const double dsq = (e1[0][0] - e0[0][0]) * (e1[0][0] - e0[0][0]) +
                             (e1[0][1] - e0[0][1]) * (e1[0][1] - e0[0][1]) +
                             (e1[0][2] - e0[0][2]) * (e1[0][2] - e0[0][2]);
          c.cv.phy_closed = 7;
          BScvtstclsd(&c.cv, &rc);
          EXPECT_EQ(rc, 0);
          EXPECT_EQ(c.cv.phy_closed, dsq < tol ? 1 : 0)
              << "knots " << kv.size() << " base " << base << " gap " << gap << " rational " << rational;
        }
}

// ---- parts, deleted parts and restarts -------------------------------------------------------

TEST_F(Cut, PartsOfOpenAndClosedCurves) {
  std::mt19937 gen(15);
  for (const auto &shape : curve_shapes()) {
    auto open = random_curve(gen, shape);
    auto closed = random_closed(gen, shape);
    for (auto *c : {open.get(), closed.get()}) {
      const double t0 = c->start(), tn = c->end(), len = tn - t0;
      const int cap = c->n() + 2 * c->order();
      struct Case {
        double p1, p2, p3;
      } cases[] = {{t0 + 0.2 * len, t0 + 0.5 * len, t0 + 0.7 * len},
                   {t0 + 0.7 * len, t0 + 0.5 * len, t0 + 0.2 * len},
                   {t0 + 0.8 * len, t0 + 0.9 * len, t0 + 0.2 * len}};
      for (const auto &cs : cases) {
        Out out(cap, cap + c->order());
        BSrc rc = 0;
        ASSERT_TRUE(BSpartofcv(&rc, &c->cv, cs.p1, cs.p2, cs.p3, &out.cv)) << rc;
        EXPECT_EQ(out.cv.knots[0], 0.0);
        EXPECT_DOUBLE_EQ(out.cv.knots[out.cv.num_knots - 1], 1.0);
        const double lo = std::min(cs.p1, cs.p3), hi = std::max(cs.p1, cs.p3);
        const bool seam = c->cv.phy_closed && !(std::min(cs.p1, cs.p3) < cs.p2 && cs.p2 < std::max(cs.p1, cs.p3));
        std::vector<double> us;
        for (int i = 0; i <= 40; ++i) us.push_back(i / 40.0);
        double worst = 0;
        if (!seam) {
          worst = gap(out.cv, c->cv, us, [&](double u) { return lo + u * (hi - lo); });
        } else {
          // [hi, tn] then [t0, lo], in proportion to their lengths.
          const double l1 = tn - hi, l2 = lo - t0;
          worst = gap(out.cv, c->cv, us, [&](double u) {
            const double s = u * (l1 + l2);
            return s <= l1 ? hi + s : t0 + (s - l1);
          });
        }
        EXPECT_LT(worst, 1e-10 * pole_size(c->poles.data(), c->cv.rational ? c->weights.data() : nullptr, c->n()))
            << "order " << shape.ku << " closed " << c->cv.phy_closed;
      }
    }
  }
}

TEST_F(Cut, SinglePointPartIsNotReparametrised) {
  Curve c(4, kCubicKnots, kCubicPoles);
  Out out(8, 16);
  BSrc rc = 0;
  ASSERT_TRUE(BSpartofcv(&rc, &c.cv, 1.2, 2.0, 1.2, &out.cv));
  EXPECT_EQ(out.cv.num_poles, 4);
  const auto p = curve_point(c.cv, 1.2);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(out.cv.poles[3 * i + k], p[k]);
}

TEST_F(Cut, DeletedParts) {
  std::mt19937 gen(16);
  Curve c(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 0, 4, 2, 2});
  Out a(12, 20), b(12, 20);
  int num = 0;
  BSrc rc = 0;
  BSpardelcv(&c.cv, 0.3, 0.0, 0.6, &num, &a.cv, &b.cv, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(num, 2);
  std::vector<double> us;
  for (int i = 0; i <= 20; ++i) us.push_back(i / 20.0);
  EXPECT_LT(gap(a.cv, c.cv, us, [](double u) { return 0.3 * u; }), 1e-12);
  EXPECT_LT(gap(b.cv, c.cv, us, [](double u) { return 0.6 + 0.4 * u; }), 1e-12);
  // Refusals: nothing would remain.
  struct Case {
    double p1, p3;
  } refusals[] = {{0.4, 0.4}, {0.0, 1.0}, {1.0, 0.0}};
  for (const auto &cs : refusals) {
    BSpardelcv(&c.cv, cs.p1, 0.5, cs.p3, &num, &a.cv, &b.cv, &rc);
    EXPECT_EQ(rc, BSINARG);
  }
  // One end at the range end: one curve remains.
  a.reset();
  BSpardelcv(&c.cv, 0.0, 0.5, 0.6, &num, &a.cv, &b.cv, &rc);
  EXPECT_EQ(num, 1);
  EXPECT_LT(gap(a.cv, c.cv, us, [](double u) { return 0.6 + 0.4 * u; }), 1e-12);
  // Closed curve: par2 between deletes the inner arc; the rest crosses the seam.
  auto cl = random_closed(gen, {4, 0, 9, 0, true, true, 2});
  const double t0 = cl->start(), tn = cl->end(), len = tn - t0;
  Out r(20, 30);
  BSpardelcv(&cl->cv, t0 + 0.3 * len, t0 + 0.5 * len, t0 + 0.6 * len, &num, &r.cv, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(num, 1);
  const auto start = curve_point(cl->cv, t0 + 0.6 * len), end = curve_point(cl->cv, t0 + 0.3 * len);
  const auto rs = curve_point(r.cv, 0.0), re = curve_point(r.cv, 1.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(rs[k], start[k], 1e-12);
    EXPECT_NEAR(re[k], end[k], 1e-12);
  }
  BSpardelcv(&cl->cv, t0 + 0.3 * len, t0 + 0.3 * len, t0 + 0.6 * len, &num, &r.cv, nullptr, &rc);
  EXPECT_EQ(rc, BSINARG);
  // The remaining arc would start at the seam: the cut refuses it.
  BSpardelcv(&cl->cv, t0, t0 + 0.5 * len, t0 + 0.6 * len, &num, &r.cv, nullptr, &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(Cut, RestartOfClosedCurves) {
  std::mt19937 gen(17);
  for (const auto &shape : curve_shapes()) {
    auto c = random_closed(gen, shape);
    const double t0 = c->start(), tn = c->end();
    const double par = t0 + 0.25 * (tn - t0);
    for (TRVshort dir : {1, 0}) {
      const int cap = c->n() + 2 * c->order();
      Out out(cap, cap + c->order());
      BSrc rc = 0;
      ASSERT_TRUE(BSclcvshffl(&rc, &c->cv, &par, &dir, &out.cv)) << rc;
      EXPECT_EQ(out.cv.phy_closed, 1);
      EXPECT_EQ(out.cv.knots[0], 0.0);
      std::vector<double> us;
      for (int i = 0; i <= 40; ++i) us.push_back(i / 40.0);
      const double w = tn - t0;
      auto map = [&](double u) {
        double s = dir ? par + u * w : par - u * w;
        if (s > tn) s -= w;
        if (s < t0) s += w;
        return s;
      };
      EXPECT_LT(gap(out.cv, c->cv, us, map), 1e-10 * pole_size(c->poles.data(), c->cv.rational ? c->weights.data() : nullptr, c->n()))
          << "order " << shape.ku << " dir " << dir;
    }
    // At the seam: a plain copy with the input's knots.
    Out copy(c->n(), c->n() + c->order());
    const TRVshort one = 1;
    BSrc rc = 0;
    ASSERT_TRUE(BSclcvshffl(&rc, &c->cv, &t0, &one, &copy.cv));
    for (int i = 0; i < c->n() + c->order(); ++i) EXPECT_EQ(copy.cv.knots[i], c->knots[i]);
  }
}

TEST_F(Cut, RestartOfAnOpenCurve) {
  Curve c(4, kCubicKnots, kCubicPoles);
  Out out(6, 10);
  const TRVshort dir = 1;
  BSrc rc = 0;
  // From its end: reversed copy.
  const double end = 3.0;
  ASSERT_TRUE(BScv_shffl(&rc, &c.cv, &end, &dir, &out.cv));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.cv.poles[k], kCubicPoles[15 + k]);
  // Anywhere else inside: refused, not a silent success.
  const double mid = 1.5;
  BSdbginit();
  EXPECT_FALSE(BScv_shffl(&rc, &c.cv, &mid, &dir, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(log_name(BSerrcount - 1), "BScv_shffl");
}

}  // namespace

}  // namespace curves_cut_test
