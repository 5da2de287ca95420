// The closed-form arc fractions of full and half turns used by the analytic
// surface routines, against the general angle measurement and conversion
// (BSarcangpar, BSangqdofpt with BSangarctou): where the closed form answers
// it agrees with them; near the frame's axes and the span ends it declines,
// so that the general routines' exact values apply there.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "splinekit.h"
#include "splinekit/internal/analytic.h"

namespace arc_fractions {

namespace sa = splinekit::analytic;

struct Frame {
  double nor[3], st[3], ax[3];
};

Frame frame_from(std::mt19937 &gen) {
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  Frame f{};
  BSrc rc = 0;
  double t[3];
  do {
    for (int c = 0; c < 3; ++c) {
      f.nor[c] = U(gen);
      t[c] = U(gen);
    }
  } while (!BSnorvec(&rc, f.nor) || (splinekit::cross3(f.nor, t, f.st), !BSnorvec(&rc, f.st)));
  splinekit::cross3(f.nor, f.st, f.ax);
  return f;
}

// Angles to try: random ones and ones on or next to the span ends and the
// frame's axes, where the general routines snap.
double angle_of(int i, std::mt19937 &gen) {
  std::uniform_real_distribution<double> U(0.0, 1.0);
  const double specials[] = {0.0, sa::kPi / 2.0, 2.0 * sa::kPi / 3.0, sa::kPi, 4.0 * sa::kPi / 3.0, 3.0 * sa::kPi / 2.0, sa::kTwoPi};
  if (i % 3 == 0) return specials[(i / 3) % 7] + (i % 2 ? 1e-13 : -1e-9) * U(gen);
  return sa::kTwoPi * U(gen);
}

TEST(ArcFractions, FullTurnAgreesWithTheGeneralMeasurement) {
  std::mt19937 gen(4711);
  int answered = 0, declined = 0;
  for (int i = 0; i < 20000; ++i) {
    const Frame f = frame_from(gen);
    const double a = angle_of(i, gen);
    double p[3];
    for (int c = 0; c < 3; ++c) p[c] = std::cos(a) * f.st[c] + std::sin(a) * f.ax[c];
    BSrc rc = 0;
    ASSERT_TRUE(BSnorvec(&rc, p));
    double par = 0.0, ang = 0.0;
    TRVshort on = 0;
    BSarcangpar(f.nor, f.st, sa::kTwoPi, p, &par, &ang, &on, &rc);
    ASSERT_EQ(rc, 0);
    double frac = -1.0, fast_ang = -1.0;
    if (!sa::full_turn_fraction(f.nor, f.st, p, &frac, &fast_ang)) {
      ++declined;
      continue;
    }
    ++answered;
    EXPECT_NEAR(frac, par, 1e-10) << "angle " << a;
    EXPECT_EQ(fast_ang, ang) << "angle " << a;
    // Without the angle: the same fraction where it answers.
    double frac_only = -1.0;
    if (sa::full_turn_fraction(f.nor, f.st, p, &frac_only, nullptr)) EXPECT_NEAR(frac_only, par, 1e-10) << "angle " << a;
    // The same through a point about a centre, as the torus measures it.
    const double centre[3] = {1.5, -2.0, 0.25}, r = 0.75;
    double q[3];
    for (int c = 0; c < 3; ++c) q[c] = centre[c] + r * p[c];
    double qang = 0.0, qfrac = 0.0;
    TRVshort quad = 0;
    BSangqdofpt(0, centre, f.st, f.ax, f.nor, q, &quad, &qang, &rc);
    ASSERT_EQ(rc, 0);
    BSangarctou(sa::kTwoPi, qang, &qfrac, &rc);
    ASSERT_EQ(rc, 0);
    double pfrac = -1.0;
    if (sa::full_turn_fraction_of_point(centre, f.nor, f.st, q, &pfrac)) EXPECT_NEAR(pfrac, qfrac, 1e-10) << "angle " << a;
  }
  // Most directions take the closed form; the ones next to the axes and
  // span ends (a third of the table) do not.
  EXPECT_GT(answered, 12000);
  EXPECT_GT(declined, 1000);
}

TEST(ArcFractions, HalfTurnAgreesWithBSangarctou) {
  std::mt19937 gen(1312);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  int answered = 0;
  const double specials[] = {1.0, -1.0, 0.0, 1.0 - 1e-7, -1.0 + 1e-7, 1e-12, -1e-12};
  for (int i = 0; i < 20000; ++i) {
    const double c = i % 4 == 0 ? specials[(i / 4) % 7] : U(gen);
    double frac = -1.0;
    if (!sa::half_turn_fraction(c, &frac)) {
      EXPECT_TRUE(std::fabs(c) > 1.0 - 1e-6 || std::fabs(c) < 1e-8) << c;
      continue;
    }
    ++answered;
    double par = 0.0;
    BSrc rc = 0;
    BSangarctou(sa::kPi, std::acos(c), &par, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NEAR(frac, par, 1e-12) << c;
  }
  EXPECT_GT(answered, 14000);
}

}  // namespace arc_fractions
