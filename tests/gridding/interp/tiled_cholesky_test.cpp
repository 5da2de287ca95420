// The tiled Cholesky factorisation against LAPACK's dpotrf: the same factor
// up to round-off on every thread count, and the same failing minor for a
// matrix that is not positive definite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <random>
#include <vector>

#include "gridding/interp/tiled_cholesky.h"

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
extern "C" void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info);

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

// Following the factorisation changes nothing in the factor; the calling
// thread hears it in thousandths of the work, and a stop ends it at once.
TEST(GriddingTiledCholesky, HeardOnTheCallingThreadAndStoppedAtOnce) {
  const int n = 777;
  const std::vector<double> a = spd_matrix(n, 5);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    std::vector<double> plain = a, heard = a;
    ASSERT_EQ(gridding_detail::tiled_cholesky(n, plain.data(), n, threads), 0);
    const std::thread::id caller = std::this_thread::get_id();
    int calls = 0;
    double last = -1.0;
    bool on_caller = true, rising = true;
    ASSERT_EQ(gridding_detail::tiled_cholesky(n, heard.data(), n, threads,
                                              [&](double done) {
                                                on_caller = on_caller && std::this_thread::get_id() == caller;
                                                rising = rising && done >= last;
                                                last = done;
                                                ++calls;
                                                return true;
                                              }),
              0);
    EXPECT_EQ(std::memcmp(plain.data(), heard.data(), plain.size() * sizeof(double)), 0);
    EXPECT_TRUE(on_caller);
    EXPECT_TRUE(rising);
    EXPECT_GT(calls, 3);
    // The end is heard on every thread count, whichever thread did the
    // last tasks.
    EXPECT_EQ(last, 1.0);
    calls = 0;
    std::vector<double> stopped = a;
    EXPECT_EQ(gridding_detail::tiled_cholesky(n, stopped.data(), n, threads, [&](double) { return ++calls < 2; }),
              gridding_detail::kFactorStopped);
    EXPECT_EQ(calls, 2);
  }
}

// The inverse of a factor beyond kWholeInverseOrder, block column by block
// column, against LAPACK's dtrtri of the whole; heard and stopped likewise.
TEST(GriddingTiledCholesky, TheBlockedTriangularInverseIsLapacksAndStops) {
  const int n = gridding_detail::kWholeInverseOrder + 100;
  std::vector<double> l = spd_matrix(n, 6);
  const char lower = 'L', non_unit = 'N';
  int info = 0;
  dpotrf_(&lower, &n, l.data(), &n, &info);
  ASSERT_EQ(info, 0);
  std::vector<double> want = l, got = l;
  dtrtri_(&lower, &non_unit, &n, want.data(), &n, &info);
  ASSERT_EQ(info, 0);
  int calls = 0;
  double last = -1.0;
  ASSERT_EQ(gridding_detail::triangular_inverse(n, got.data(), n,
                                                [&](double done) {
                                                  last = done;
                                                  ++calls;
                                                  return true;
                                                }),
            0);
  double worst = 0.0, scale = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      const std::size_t at = static_cast<std::size_t>(j) * n + i;
      scale = std::max(scale, std::fabs(want[at]));
      worst = std::max(worst, std::fabs(got[at] - want[at]));
    }
  EXPECT_LT(worst, 1e-12 * scale);
  EXPECT_GT(calls, 30);
  EXPECT_DOUBLE_EQ(last, 1.0);
  calls = 0;
  std::vector<double> stopped = l;
  EXPECT_EQ(gridding_detail::triangular_inverse(n, stopped.data(), n, [&](double) { return ++calls < 3; }),
            gridding_detail::kFactorStopped);
  EXPECT_EQ(calls, 3);
}

}  // namespace
