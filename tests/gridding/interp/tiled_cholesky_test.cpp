// The tiled Cholesky factorisation against LAPACK's dpotrf: the same factor
// up to round-off on every thread count, and the same failing minor for a
// matrix that is not positive definite.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gridding/interp/tiled_cholesky.h"

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);

namespace {

// A symmetric positive definite matrix (column-major, full), rank-one
// updates of a diagonal: well conditioned, with tile-crossing structure.
std::vector<double> spd_matrix(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
  for (int r = 0; r < 8; ++r) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& e : v) e = u(rng);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(j) * n + i] += v[i] * v[j];
  }
  for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i) * n + i] += n;
  return a;
}

TEST(GriddingTiledCholesky, SameFactorAsLapackOnEveryThreadCount) {
  for (int n : {100, 600, 777}) {
    const std::vector<double> a = spd_matrix(n, 3);
    std::vector<double> want = a;
    int info = 0;
    const char lower = 'L';
    dpotrf_(&lower, &n, want.data(), &n, &info);
    ASSERT_EQ(info, 0);
    double scale = 0.0;
    for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(want[static_cast<std::size_t>(j) * n + j]));
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE("n " + std::to_string(n) + " threads " + std::to_string(threads));
      std::vector<double> got = a;
      // A leading dimension larger than n, as in the projected solves.
      const int lda = n + 3;
      std::vector<double> padded(static_cast<std::size_t>(lda) * n, 7.0);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) padded[static_cast<std::size_t>(j) * lda + i] = a[static_cast<std::size_t>(j) * n + i];
      ASSERT_EQ(gridding_detail::tiled_cholesky(n, padded.data(), lda, threads), 0);
      double worst = 0.0;
      for (int j = 0; j < n; ++j) {
        for (int i = j; i < n; ++i)
          worst = std::max(worst, std::fabs(padded[static_cast<std::size_t>(j) * lda + i] -
                                            want[static_cast<std::size_t>(j) * n + i]));
        // The strict upper triangle and the padding are not touched.
        for (int i = 0; i < j; ++i)
          ASSERT_EQ(padded[static_cast<std::size_t>(j) * lda + i], a[static_cast<std::size_t>(j) * n + i]);
        for (int i = n; i < lda; ++i) ASSERT_EQ(padded[static_cast<std::size_t>(j) * lda + i], 7.0);
      }
      EXPECT_LT(worst, 1e-12 * scale);
    }
  }
}

TEST(GriddingTiledCholesky, ReportsTheFailingMinorAsLapackDoes) {
  const int n = 600;
  for (int bad : {0, 255, 256, 599}) {
    std::vector<double> a = spd_matrix(n, 4);
    // Break positive definiteness at `bad`: a diagonal far below the
    // off-diagonal mass.
    a[static_cast<std::size_t>(bad) * n + bad] = -1.0;
    std::vector<double> want = a;
    int info = 0;
    const char lower = 'L';
    dpotrf_(&lower, &n, want.data(), &n, &info);
    ASSERT_GT(info, 0);
    for (int threads : {1, 4}) {
      std::vector<double> got = a;
      EXPECT_EQ(gridding_detail::tiled_cholesky(n, got.data(), n, threads), info) << bad << " " << threads;
    }
  }
}

}  // namespace
