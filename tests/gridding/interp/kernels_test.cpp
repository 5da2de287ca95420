// The vectorised kernels against the plain formulas: the logarithm within
// one unit in the last place of the C library's on every kind of positive
// number, kernel rows within a unit of the basis functions, and weighted
// sums within round-off of the sum of their terms' magnitudes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <cmath>
#include <random>
#include <vector>

#include "gridding/interp/gridding.h"
#include "gridding/interp/kernels.h"

namespace {

using gridding_detail::KernelKind;

// Counts the error in steps between want and the next double above it. Equal values return 0
// before the division. When want is 0 the step is the smallest subnormal, so the logarithm of 1
// has to come out as exactly 0. A NaN in got gives NaN here, which fails the comparisons made by
// the callers.
double ulps(double got, double want) {
  if (got == want) return 0.0;
  const double unit = std::fabs(std::nextafter(want, HUGE_VAL) - want);
  return std::fabs(got - want) / unit;
}

TEST(GriddingKernels, LogarithmWithinOneUnitInTheLastPlace) {
  std::vector<double> in = {1.0,           2.0,          0.5,           M_SQRT2,   M_SQRT1_2,      std::nextafter(1.0, 2.0),
                            std::nextafter(1.0, 0.0), DBL_MIN, DBL_TRUE_MIN, DBL_MAX,   1e-300,         1e300,
                            0.7071,        1.4142,       1.38,          1.42,      0.69,           0.71,
                            3.0e-320,      123456.789,   1.0 + 1e-12,   1.0 - 1e-12};
  std::mt19937_64 rng(17);
  for (int i = 0; i < 200000; ++i) {
    // Drawing bit patterns rather than values spreads the inputs over all the exponents. The sum
    // runs from 1, the smallest subnormal, to the pattern of DBL_MAX, so zero, infinity and NaN
    // cannot occur.
    std::uint64_t bits = rng() % 0x7FEFFFFFFFFFFFFFULL + 1;  // every positive finite double
    double d;
    std::memcpy(&d, &bits, sizeof d);
    in.push_back(d);
    in.push_back(std::ldexp(0.5 + static_cast<double>(rng() % 1000000) / 2e6, static_cast<int>(rng() % 40) - 20));
    // Offsets from 1 of shrinking size, down to a scale of 2^-49. The logarithm nears 0 there, so
    // a small absolute error is already many units in the last place.
    in.push_back(1.0 + std::ldexp(static_cast<double>(rng() % 2000000) / 1e6 - 1.0, -static_cast<int>(rng() % 50)));
  }
  std::vector<double> out(in.size());
  gridding_detail::kernel_log(static_cast<int>(in.size()), in.data(), out.data());
  double worst = 0.0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const double u = ulps(out[i], std::log(in[i]));
    worst = std::max(worst, u);
    ASSERT_LE(u, 1.0) << "log(" << in[i] << ") = " << out[i] << " against " << std::log(in[i]);
  }
  EXPECT_LE(worst, 1.0);
}

// One signature for the three basis functions, so that a single loop can test them. Only the
// multiquadric wrapper passes r2 on.
struct KernelCase {
  KernelKind kind;
  double r2;
  double (*basis)(const double*, const double*, double);
};

double thin_plate(const double* p, const double* q, double) { return VMthinplate_basis(p, q); }
double volume(const double* p, const double* q, double) { return VMvolume_spline_basis(p, q); }
double multiquadric(const double* p, const double* q, double r2) { return VMmultiquadric_basis(p, q, r2); }

TEST(GriddingKernels, RowsAndSumsAgreeWithTheBasisFunctions) {
  const KernelCase cases[] = {{KernelKind::kThinPlate, 0.0, thin_plate},
                              {KernelKind::kVolume, 0.0, volume},
                              {KernelKind::kMultiquadric, 0.04, multiquadric}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  // Lengths below, at and just past multiples of 4, 8 and 16, so that full blocks and leftover
  // elements of a vectorised loop are both exercised.
  for (int n : {1, 3, 4, 7, 8, 9, 15, 16, 17, 1000, 1003}) {
    std::vector<double> x(n), y(n), z(n), c(n), row(n);
    for (int i = 0; i < n; ++i) x[i] = u(rng), y[i] = u(rng), z[i] = u(rng), c[i] = u(rng);
    // The first node sits on a point: s = 0 there.
    const double nodes[2][3] = {{x[0], y[0], z[0]}, {0.25, -1.5, 2.0}};
    for (const KernelCase& k : cases)
      for (const auto& p : nodes) {
        SCOPED_TRACE("n " + std::to_string(n) + " kind " + std::to_string(static_cast<int>(k.kind)));
        gridding_detail::kernel_row(k.kind, n, x.data(), y.data(), z.data(), p, k.r2, row.data());
        double sum = 0.0, magnitude = 0.0;
        for (int i = 0; i < n; ++i) {
          const double q[3] = {x[i], y[i], z[i]};
          const double want = k.basis(p, q, k.r2);
          EXPECT_LE(ulps(row[i], want), 2.0) << i;
          sum += c[i] * want;
          magnitude += std::fabs(c[i] * want);
        }
        const double got = gridding_detail::kernel_sum(k.kind, n, x.data(), y.data(), z.data(), c.data(), p, k.r2);
        // The bound follows the sum of magnitudes, not the sum: the coefficients have both signs,
        // so the terms may cancel to almost nothing while their rounding errors stay.
        EXPECT_NEAR(got, sum, 1e-15 * magnitude + 1e-300);
      }
  }
}

}  // namespace
