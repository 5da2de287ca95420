// The knot-insertion matrix against SISL's own knot insertion: the matrix
// applied to the coarse poles must give the poles SISL computes on the fine
// knots. (SISL is linked into this test executable only.)
#include <sisl.h>

#include <random>
#include <vector>

#include "kernel_fixture.h"

namespace {

using KernelAgainstSisl = KernelTest;

TEST_F(KernelAgainstSisl, KnotInsertionMatrix) {
  // The fixed seed gives the same poles on each run, so a failure can be repeated.
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> coord(-5, 5);
  struct Case {
    int order;
    std::vector<double> coarse;
    std::vector<double> inserted;
  } cases[] = {
      {2, {0, 0, 1, 2, 2}, {0.5, 1.5}},
      {3, {0, 0, 0, 0.4, 1, 1, 1}, {0.2, 0.4, 0.7}},
      {4, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}, {0.1, 0.3, 0.3, 0.8, 0.95}},
      {5, {-1, -1, -1, -1, -1, 0, 2, 2, 2, 2, 2}, {-0.5, 0, 0, 1, 1.5, 1.9}},
  };
  for (const Case &c : cases) {
    const int k = c.order;
    // A knot vector holds poles + order values: the first case has 5 knots of order 2, hence 3
    // poles.
    const int rn = static_cast<int>(c.coarse.size()) - k;
    std::vector<double> poles(3 * rn);
    for (double &p : poles) p = coord(gen);
    // The last three arguments ask for a polynomial B-spline, dimension 3, with SISL copying the
    // arrays.
    SISLCurve *coarse = newCurve(rn, k, const_cast<double *>(c.coarse.data()), poles.data(), 1, 3, 1);
    ASSERT_NE(coarse, nullptr);
    SISLCurve *fine = nullptr;
    int stat = 0;
    s1018(coarse, const_cast<double *>(c.inserted.data()), static_cast<int>(c.inserted.size()), &fine, &stat);
    // SISL reports errors as negative values and warnings as positive ones.
    ASSERT_GE(stat, 0);
    ASSERT_NE(fine, nullptr);
    const int n = fine->in;
    ASSERT_EQ(n, rn + static_cast<int>(c.inserted.size()));
    std::vector<double> imat(static_cast<size_t>(n) * rn);
    BSrc rc = 1;
    // Uses the fine knots SISL produced, so both results refer to the same knot vector.
    BSinsrt_mat(static_cast<TRVshort>(k), rn, c.coarse.data(), n, fine->et, imat.data(), &rc);
    EXPECT_EQ(rc, 0);
    for (int j = 0; j < n; ++j)
      for (int d = 0; d < 3; ++d) {
        double sum = 0;
        // The matrix is stored by rows: row j holds the shares of the rn coarse poles in fine pole
        // j.
        for (int i = 0; i < rn; ++i) sum += imat[j * rn + i] * poles[3 * i + d];
        EXPECT_NEAR(sum, fine->ecoef[3 * j + d], 1e-12) << "order " << k << " pole " << j;
      }
    freeCurve(coarse);
    freeCurve(fine);
  }
}

}  // namespace
