// Offsets by a distance law: the span offsets (exact points at the nodes,
// end legs, two-leg polylines, the sharp quadratic refinement), the joint of
// two spans, and the whole planar offset with its corners, closing, ranges
// and degenerate pieces.
#include "tests/splinekit/offset/offset_fixture.h"

#include "bs_offset.h"
#include "splinekit/internal/offset.h"

namespace {

class LawOffsetTest : public EvalTest {};

double law_up[3] = {0.0, 0.0, 1.0};

// Length of the curve in the xy-plane from its start to u: 16-point
// Gauss-Legendre on 64 equal pieces of every knot interval.
double law_xy_length(const TRVbsp_curve &cv, double u) {
  static const double x[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274,
                              0.6178762444026438, 0.7554044083550030, 0.8656312023878318,
                              0.9445750230732326, 0.9894009349916499};
  static const double w[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025,
                              0.1495959888165767, 0.1246289712555339, 0.0951585116824928,
                              0.0622535239386479, 0.0271524594117541};
  auto speed = [&](double t) {
    double ev[2][3];
    BSrc rc = 0;
    BScveval(&cv, t, 1, ev, &rc);
    return std::hypot(ev[1][0], ev[1][1]);
  };
  double total = 0.0;
  for (int s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], b = std::min(cv.knots[s + 1], u);
    if (!(b > a)) continue;
    const int pieces = 64;
    for (int p = 0; p < pieces; ++p) {
      const double lo = a + (b - a) * p / pieces, hi = a + (b - a) * (p + 1) / pieces;
      const double m = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
      for (int i = 0; i < 8; ++i) total += h * w[i] * (speed(m - h * x[i]) + speed(m + h * x[i]));
    }
  }
  return total;
}

// Node values (Greville abscissae) of a curve's knot vector.
std::vector<double> law_nodes(const TRVbsp_curve &cv) {
  std::vector<double> v;
  for (int i = 0; i < cv.num_poles; ++i) {
    double s = 0.0;
    for (int k = 1; k < cv.order; ++k) s += cv.knots[i + k];
    v.push_back(s / (cv.order - 1));
  }
  return v;
}

// A gently bending planar cubic of two spans at height z.
Curve *law_cubic(double z) {
  return new Curve(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1},
                   {0, 0, z, 2, 1, z, 4, 1.5, z, 6, 0.8, z, 8, 0, z});
}

TEST_F(LawOffsetTest, SpanOffsetMeetsTheLawAtItsNodes) {
  std::unique_ptr<Curve> c(law_cubic(0.0));
  for (int side = 0; side < 2; ++side) {
    OffResult r;
    BSrc rc = 0;
    BSvrcvofntp(&c->cv, nullptr, 1, law_up, static_cast<TRVshort>(side), 0.5, 1.0, 1, nullptr,
                0.0, 0.0, 0.0, 1.0, &r.cv, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(r.cv, nullptr);
    const double total = law_xy_length(c->cv, 1.0);
    for (double u : law_nodes(*r.cv)) {
      const double s = law_xy_length(c->cv, u) / total;
      const double want = 0.5 + 0.5 * s;
      const auto p = off_point(*r.cv, u);
      EXPECT_NEAR(off_xy_dist(c->cv, p), want, 1e-9) << "u " << u << " side " << side;
    }
  }
}

}  // namespace
