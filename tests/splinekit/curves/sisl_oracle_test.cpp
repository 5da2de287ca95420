// Splits, order raising, joins and Bezier pieces against SISL (AGPL): s1710,
// s1750, s1715 and s1730. SISL takes homogeneous coefficients
// (x w, y w, z w, w), which is how the records store rational poles; the
// constructions are the same, so poles are compared. Linked into this test
// executable only.
#include <sisl.h>

#include "curves_fixture.h"

namespace curves_sisl_oracle_test {

namespace {

using AgainstSisl = EvalTest;

// Interleaves the coefficients with a stride of 3, or 4 with the weight last. Kind 2 marks a
// rational curve and kind 1 a polynomial one. The final 1 makes SISL copy the arrays, which is
// essential because both vectors die on return. The caller releases the curve with freeCurve.
SISLCurve *to_sisl(const TRVbsp_curve &c) {
  std::vector<double> k(c.knots, c.knots + c.num_knots), coef;
  for (int i = 0; i < c.num_poles; ++i) {
    for (int d = 0; d < 3; ++d) coef.push_back(c.poles[3 * i + d]);
    if (c.rational) coef.push_back(c.weights[i]);
  }
  return newCurve(c.num_poles, c.order, k.data(), coef.data(), c.rational ? 2 : 1, 3, 1);
}

// Largest difference of homogeneous poles and knots.
double gap_to(const TRVbsp_curve &c, const SISLCurve *s) {
  EXPECT_EQ(c.num_poles, s->in);
  EXPECT_EQ(c.order, s->ik);
  // Returns before indexing arrays whose sizes would not match; the value is large enough to fail
  // every bound used here.
  if (c.num_poles != s->in || c.order != s->ik) return 1e300;
  const int dim = c.rational ? 4 : 3;
  // For rational curves SISL keeps the homogeneous coefficients in rcoef, while ecoef holds the
  // divided ones, so the choice must follow the stride in dim.
  const double *coef = c.rational ? s->rcoef : s->ecoef;
  double g = 0;
  for (int i = 0; i < c.num_poles; ++i) {
    for (int d = 0; d < 3; ++d) g = std::max(g, std::fabs(c.poles[3 * i + d] - coef[dim * i + d]));
    if (c.rational) g = std::max(g, std::fabs(c.weights[i] - coef[dim * i + 3]));
  }
  for (int i = 0; i < c.num_knots; ++i) g = std::max(g, std::fabs(c.knots[i] - s->et[i]));
  return g;
}

// Keeps clamped shapes whose interior knots stay below full multiplicity, so that neighbouring
// spans meet.
std::vector<RandomShape> shapes() {
  std::vector<RandomShape> out;
  for (auto s : curve_shapes())
    if (s.ku <= 12 && s.max_mult < s.ku) out.push_back({s.ku, 0, s.nu, 0, s.rational, true, s.max_mult});
  return out;
}

// Splits at 59 percent of the domain and compares both halves, knots included.
TEST_F(AgainstSisl, SplitLikeS1710) {
  std::mt19937 gen(101);
  for (const auto &shape : shapes()) {
    auto c = random_curve(gen, shape);
    const double x = 0.41 * c->start() + 0.59 * c->end();
    const int cap = c->n() + c->order();
    Out l(cap, cap + c->order()), r(cap, cap + c->order());
    const TRVboolean plan = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BScvsplit(&rc, &c->cv, &x, &l.cv, &r.cv, &plan));
    SISLCurve *sc = to_sisl(c->cv), *s1 = nullptr, *s2 = nullptr;
    int stat = 0;
    s1710(sc, x, &s1, &s2, &stat);
    // SISL reports errors as negative status values and warnings as positive ones, so a warning is
    // accepted.
    ASSERT_GE(stat, 0);
    EXPECT_LT(gap_to(l.cv, s1), 1e-12 * 1e3) << "order " << shape.ku;
    EXPECT_LT(gap_to(r.cv, s2), 1e-12 * 1e3) << "order " << shape.ku;
    freeCurve(sc);
    freeCurve(s1);
    freeCurve(s2);
  }
}

// Raises by one degree in both libraries and compares the resulting poles and knots.
TEST_F(AgainstSisl, RaiseLikeS1750) {
  std::mt19937 gen(102);
  for (const auto &shape : shapes()) {
    if (shape.rational) continue;  // s1750 raises the Cartesian coefficients only
    auto c = random_curve(gen, shape);
    Out out(c->n() * 3 + 20, c->n() * 4 + 40);
    BSrc rc = 0;
    BScv_copy(&rc, &c->cv, &out.cv);
    out.cv.weights = nullptr;
    const TRVshort d = static_cast<TRVshort>(c->order()), enough = 1;
    ASSERT_TRUE(BSupthedegr(&rc, &out.cv, &d, &enough));
    SISLCurve *sc = to_sisl(c->cv), *raised = nullptr;
    int stat = 0;
    // s1750 takes the new order where BSupthedegr takes the new degree. For a cubic of order 4, d
    // is 4 and the argument here is 5, and both mean a quartic.
    s1750(sc, c->order() + 1, &raised, &stat);
    ASSERT_GE(stat, 0);
    EXPECT_LT(gap_to(out.cv, raised), 1e-9) << "order " << shape.ku;
    freeCurve(sc);
    freeCurve(raised);
  }
}

TEST_F(AgainstSisl, JoinLikeS1715) {
  std::mt19937 gen(103);
  for (const auto &shape : shapes()) {
    if (shape.rational) continue;
    auto a = random_curve(gen, shape);
    auto b = random_curve(gen, shape);
    const auto end = curve_point(a->cv, a->end()), start = curve_point(b->cv, b->start());
    // Moves b so that its start meets the end of a, giving both libraries a joint without a gap.
    for (int i = 0; i < b->n(); ++i)
      for (int k = 0; k < 3; ++k) b->poles[3 * i + k] += end[k] - start[k];
    const int cap = a->n() + b->n();
    Out out(cap, cap + a->order());
    BSrc rc = 0;
    BScomb2cvs(&a->cv, &b->cv, &out.cv, &rc);
    ASSERT_EQ(rc, 0);
    SISLCurve *sa = to_sisl(a->cv), *sb = to_sisl(b->cv), *joined = nullptr;
    int stat = 0;
    // The flags select the ends to join: 1 takes the end of the first curve and 0 the start of the
    // second, matching the order used by BScomb2cvs.
    s1715(sa, sb, 1, 0, &joined, &stat);
    ASSERT_GE(stat, 0);
    ASSERT_NE(joined, nullptr);
    // SISL keeps the knot multiplicity order at the joint (one pole more);
    // compare points at the same parameters.
    double g = 0;
    for (int i = 0; i <= 40; ++i) {
      // The joined domain is a's interval followed by b's length. With a on 0 to 5 and b on 2 to
      // 6, t runs from 0 to 9.
      const double t = a->start() + (a->end() + b->end() - b->start() - a->start()) * i / 40;
      const auto p = curve_point(out.cv, t);
      double q[3];
      int left = 0;
      // Derivative order 0 asks for the position alone, so q needs just three values.
      s1227(joined, 0, t, &left, q, &stat);
      for (int k = 0; k < 3; ++k) g = std::max(g, std::fabs(p[k] - q[k]));
    }
    EXPECT_LT(g, 1e-11) << "order " << shape.ku;
    freeCurve(sa);
    freeCurve(sb);
    freeCurve(joined);
  }
}

// Here the pieces come back as one array with shared end points, so the test has to map between
// two layouts.
TEST_F(AgainstSisl, BezierPiecesLikeS1730) {
  std::mt19937 gen(104);
  for (const auto &shape : shapes()) {
    if (shape.rational) continue;
    auto c = random_curve(gen, shape);
    const int k = c->order(), n = c->n(), d = k - 1;
    std::vector<double> blocks(3 * n);
    // BSbstobez reads one block per coordinate, all x, then all y, then all z, so the interleaved
    // poles are transposed first.
    for (int i = 0; i < n; ++i)
      for (int m = 0; m < 3; ++m) blocks[m * n + i] = c->poles[3 * i + m];
    // The inner bracket equals n - k + 1, the largest possible number of spans. For n = 7 and k =
    // 4 that is 4 spans of degree 3, hence 13 points and 39 values. Repeated interior knots need
    // less.
    std::vector<double> out(3 * ((n + k - 2 * d - 1) * d + 1));
    int nbez = 0;
    BSrc rc = 0;
    BSbstobez(d, 3, n + k, c->knots.data(), blocks.data(), &nbez, out.data(), &rc);
    ASSERT_EQ(rc, 0);
    SISLCurve *sc = to_sisl(c->cv), *bz = nullptr;
    int stat = 0;
    s1730(sc, &bz, &stat);
    ASSERT_GE(stat, 0);
    // SISL repeats the shared end point of neighbouring segments.
    const int segs = bz->in / k;
    // Two cubic segments take 8 poles in SISL but 7 here, because the point between them is stored
    // once.
    ASSERT_EQ(nbez, segs * d + 1) << "order " << k;
    // Segment s starts at s * d in our output and at s * k in SISL's. The coordinate blocks of the
    // output are nbez apart, not n.
    for (int s = 0; s < segs; ++s)
      for (int i = 0; i < k; ++i)
        for (int m = 0; m < 3; ++m)
          EXPECT_NEAR(out[m * nbez + s * d + i], bz->ecoef[3 * (s * k + i) + m], 1e-9) << "order " << k;
    freeCurve(sc);
    freeCurve(bz);
  }
}

}  // namespace

}  // namespace curves_sisl_oracle_test
