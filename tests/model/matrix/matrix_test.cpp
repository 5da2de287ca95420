// Dense matrix routines against closed forms and Eigen.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bserror.h"
#include "bsmemory.h"
#include "model/matrix.h"

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Values come row by row from the caller's generator, which is taken by reference and moves on
// with every draw. The order of calls in a test therefore decides its data: adding or swapping a
// call changes the matrices that follow, even with a fixed seed.
RowMatrix random_matrix(std::mt19937& rng, int rows, int cols) {
  std::uniform_real_distribution<double> d(-10.0, 10.0);
  RowMatrix m(rows, cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) m(i, j) = d(rng);
  return m;
}

// The result starts at -1, which is neither the 1 expected on success nor the 0 expected on
// failure, so a value left unset cannot pass either check.
struct Solve {
  std::int32_t status = 0;
  int result = -1;
  RowMatrix x;
};

Solve gauss(const RowMatrix& a, const RowMatrix& b) {
  const std::int16_t n = static_cast<std::int16_t>(a.rows()), m = static_cast<std::int16_t>(b.cols());
  Solve s;
  s.x = RowMatrix::Constant(n, m, 12345.0);
  std::vector<double> work(static_cast<std::size_t>(n) * (n + m));
  s.result = MAgauss(&s.status, &n, &m, a.data(), b.data(), s.x.data(), work.data());
  return s;
}

// Looks through the first BSerrcount entries of the log. The comparison is bounded by the size of
// the name field, so a name that fills the field without a terminator is not read past its end.
bool log_holds(const char* name) {
  for (int i = 0; i < BSerrcount; ++i)
    if (std::strncmp(BSfile_name[i].name, name, sizeof BSfile_name[i].name) == 0) return true;
  return false;
}

class MatrixTest : public ::testing::Test {
 protected:
  // Runs before each test. The checks on BSerrcount and log_holds count on a log without entries
  // from an earlier test.
  void SetUp() override { BSdbginit(); }
};

TEST_F(MatrixTest, GaussMatchesEigenOnRandomSystems) {
  std::mt19937 rng(7);
  for (int n : {1, 2, 3, 5, 10, 25, 60}) {
    for (int m : {1, 3}) {
      const RowMatrix a = random_matrix(rng, n, n);
      const RowMatrix b = random_matrix(rng, n, m);
      // Copies for the exact comparison below: the solver must do its elimination in the work area
      // and leave both inputs as they were.
      const RowMatrix a_before = a, b_before = b;
      const Solve s = gauss(a, b);
      ASSERT_EQ(s.result, 1) << n;
      EXPECT_EQ(s.status, kMaSuccess);
      const RowMatrix expected = a.partialPivLu().solve(b);
      // The 1 + norm factor makes the bound absolute for small solutions and relative for large
      // ones, so one constant serves sizes from 1 to 60.
      EXPECT_LT((s.x - expected).norm(), 1e-9 * (1.0 + expected.norm())) << "n=" << n << " m=" << m;
      EXPECT_EQ(a, a_before);
      EXPECT_EQ(b, b_before);
    }
  }
  EXPECT_EQ(BSerrcount, 0);
}

TEST_F(MatrixTest, ZeroMatrixWithZeroRightHandSideGivesZeroSolution) {
  const Solve s = gauss(RowMatrix::Zero(2, 2), RowMatrix::Zero(2, 1));
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.status, kMaNoPivot);
  // Both unknowns are free here, so zeros are written over the 12345.0 filler although the result
  // is 0. The status, not the result, tells this case from an inconsistent system, where the
  // filler stays.
  EXPECT_EQ(s.x, RowMatrix::Zero(2, 1));
  EXPECT_TRUE(log_holds("MAgauss"));
}

TEST_F(MatrixTest, ZeroMatrixWithNonZeroRightHandSideIsInconsistent) {
  const Solve s = gauss(RowMatrix::Zero(2, 2), RowMatrix::Ones(2, 1));
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.status, kMaInconsistent);
  EXPECT_EQ(s.x(0, 0), 12345.0);  // not computed
  EXPECT_TRUE(log_holds("MAgauss"));
}

TEST_F(MatrixTest, ZeroTopLeftIsSolvedBySwappingRows) {
  RowMatrix a(2, 2), b(2, 1);
  a << 0, 2, 3, 1;
  b << 4, 5;
  const Solve s = gauss(a, b);
  ASSERT_EQ(s.result, 1);
  // 2y = 4, 3x + y = 5 -> y = 2, x = 1.
  EXPECT_DOUBLE_EQ(s.x(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(s.x(1, 0), 2.0);
}

TEST_F(MatrixTest, RankDeficientConsistentSystemSetsFreeVariablesToZero) {
  // Columns 1 and 3 are zero: x1 and x3 are free and come back as 0.
  RowMatrix a(4, 4), b(4, 1);
  a << 2, 0, 1, 0,  //
      4, 0, 3, 0,   //
      0, 0, 0, 0,   //
      0, 0, 0, 0;
  // The first two rows read 2*x0 + x2 = 3 and 4*x0 + 3*x2 = 7, which gives x0 = 1 and x2 = 1. The
  // last two read 0 = 0 and keep the system consistent.
  b << 3, 7, 0, 0;
  const Solve s = gauss(a, b);
  EXPECT_EQ(s.status, kMaNoPivot);
  EXPECT_EQ(s.x(1, 0), 0.0);
  EXPECT_EQ(s.x(3, 0), 0.0);
  EXPECT_NEAR(s.x(0, 0), 1.0, 1e-12);
  EXPECT_NEAR(s.x(2, 0), 1.0, 1e-12);
}

// More than twenty columns without pivot: every one is recorded, the free
// variables are 0 and the pivoted ones solve their rows.
TEST_F(MatrixTest, ManyUnpivotedColumnsAreAllRecorded) {
  // Eight columns can have a pivot, which leaves 40 without one.
  const int n = 48;
  std::mt19937 rng(3);
  RowMatrix a = RowMatrix::Zero(n, n);
  // Only the first 8 columns are non-zero, in the first 8 rows.
  a.topLeftCorner(8, 8) = random_matrix(rng, 8, 8);
  RowMatrix b = RowMatrix::Zero(n, 2);
  b.topRows(8) = random_matrix(rng, 8, 2);
  const Solve s = gauss(a, b);
  EXPECT_EQ(s.status, kMaNoPivot);
  EXPECT_EQ(s.x.bottomRows(n - 8), RowMatrix::Zero(n - 8, 2));
  // With all other columns zero, the leading 8 by 8 block alone determines the pivoted unknowns,
  // so solving that block gives the reference.
  const RowMatrix expected = a.topLeftCorner(8, 8).partialPivLu().solve(b.topRows(8));
  EXPECT_LT((s.x.topRows(8) - expected).norm(), 1e-9 * (1.0 + expected.norm()));

  // Row 47 now reads 0 = 1 for the first right-hand side. The second one is still solvable, so a
  // single bad column is enough to make the whole call inconsistent.
  b(n - 1, 0) = 1.0;  // a row without pivot with a non-zero right-hand side
  EXPECT_EQ(gauss(a, b).status, kMaInconsistent);
}

TEST_F(MatrixTest, InverseMatchesEigen) {
  std::mt19937 rng(11);
  for (int n : {1, 4, 10, 11, 30}) {
    // The shift puts the diagonal between 10 and 30 while the other entries stay within 10 of
    // zero. The tight absolute bounds below depend on a well-conditioned matrix.
    const RowMatrix a = random_matrix(rng, n, n) + 20.0 * RowMatrix::Identity(n, n);
    RowMatrix x(n, n);
    const std::int16_t n16 = static_cast<std::int16_t>(n);
    std::int32_t status = 0;
    ASSERT_EQ(MAinvmx(&status, &n16, a.data(), x.data()), 1) << n;
    EXPECT_EQ(status, kMaSuccess);
    EXPECT_LT((x - a.inverse()).norm(), 1e-12 * n) << n;
    // Multiplying back checks the inverse without relying on Eigen's own inverse.
    EXPECT_LT((a * x - RowMatrix::Identity(n, n)).norm(), 1e-10);
  }
}

TEST_F(MatrixTest, InverseOfSingularMatrixFailsAndIsLogged) {
  RowMatrix a(3, 3), x(3, 3);
  // The second row is twice the first, so the rank is 2.
  a << 1, 2, 3, 2, 4, 6, 1, 1, 1;
  const std::int16_t n = 3;
  std::int32_t status = 0;
  EXPECT_EQ(MAinvmx(&status, &n, a.data(), x.data()), 0);
  // A set low bit marks success in these status codes, so a failure has to leave an even value.
  EXPECT_FALSE(status & 1);
  EXPECT_TRUE(log_holds("MAgauss"));
  EXPECT_TRUE(log_holds("MAinvmx"));
}

TEST_F(MatrixTest, LargeInverseReleasesItsTrackedWorkArea) {
  // The level is global and must be put back at the end. The checks in between use EXPECT rather
  // than ASSERT, so a failed one does not return early and skip the restore.
  const std::int32_t saved = BSdbglev;
  BSdbglev = 20;
  const TRVlong before = BSlist_al.number;
  const int n = 11;
  std::mt19937 rng(5);
  const RowMatrix a = random_matrix(rng, n, n) + 30.0 * RowMatrix::Identity(n, n);
  RowMatrix x(n, n);
  const std::int16_t n16 = n;
  std::int32_t status = 0;
  EXPECT_EQ(MAinvmx(&status, &n16, a.data(), x.data()), 1);
  // Comparing with the count taken before the call, not with 0, keeps blocks tracked elsewhere
  // from mattering.
  EXPECT_EQ(BSlist_al.number, before);
  BSdbglev = saved;
}

TEST_F(MatrixTest, ProductMatchesEigen) {
  std::mt19937 rng(2);
  // The sizes 3, 5 and 4 all differ, so a mix-up of m, n and p would show in the product.
  const RowMatrix a = random_matrix(rng, 3, 5), b = random_matrix(rng, 5, 4);
  RowMatrix r(3, 4);
  const std::int16_t m = 3, n = 5, p = 4;
  std::int32_t status = 0;
  EXPECT_EQ(MAmulmx(&status, &m, &n, &p, a.data(), b.data(), r.data()), 1);
  EXPECT_EQ(status, kMaSuccess);
  EXPECT_LT((r - a * b).norm(), 1e-12);
}

TEST_F(MatrixTest, SolveDenseSystemLeavesRightHandSideAndReportsFailure) {
  RowMatrix a(2, 2), b(2, 1), x(2, 1);
  a << 4, 1, 2, 3;
  b << 9, 13;
  const RowMatrix b_before = b;
  // Success is 0 and failure -1 here, unlike the 1 and 0 of the MA routines. The solution checks
  // by hand: 4 * 1.4 + 3.4 = 9 and 2 * 1.4 + 3 * 3.4 = 13.
  EXPECT_EQ(SolveDenseSystem(2, 1, a.data(), b.data(), x.data()), 0);
  EXPECT_EQ(b, b_before);
  EXPECT_NEAR(x(0, 0), 1.4, 1e-12);
  EXPECT_NEAR(x(1, 0), 3.4, 1e-12);
  EXPECT_EQ(SolveDenseSystem(2, 1, RowMatrix::Zero(2, 2).eval().data(), b.data(), x.data()), -1);
  // 40000 does not fit a signed 16-bit size, whose limit is 32767. The buffers hold a 2 by 2
  // system, so the refusal has to come before they are read.
  EXPECT_EQ(SolveDenseSystem(40000, 1, a.data(), b.data(), x.data()), -1);
}

// The LAPACK path: symmetric-indefinite and general systems against Eigen,
// the condition estimate and the memory budget.
TEST_F(MatrixTest, SolveDenseSystemCheckedAgainstEigen) {
  std::mt19937 rng(7);
  struct Case {
    int n, m;
    bool symmetric;
  };
  for (const Case c : {Case{1, 1, true}, Case{5, 1, true}, Case{60, 3, true}, Case{7, 2, false}, Case{80, 1, false}}) {
    RowMatrix a = random_matrix(rng, c.n, c.n);
    // Without eval() the sum would read the transpose from a while a is being overwritten.
    if (c.symmetric) a = (a + a.transpose()).eval();  // indefinite in general
    const RowMatrix b = random_matrix(rng, c.n, c.m);
    RowMatrix x(c.n, c.m);
    DenseSolveInfo info{};
    ASSERT_EQ(SolveDenseSystemChecked(c.n, c.m, a.data(), b.data(), x.data(), &info), 0) << c.n;
    EXPECT_EQ(info.result, kDenseSolved);
    // The caller passes no symmetry flag, so the routine has to find this out from the matrix
    // itself.
    EXPECT_EQ(info.symmetric, c.symmetric);
    EXPECT_GT(info.rcond, kDenseSolveMinRcond);
    const RowMatrix expected = a.fullPivLu().solve(b);
    EXPECT_LT((x - expected).norm() / expected.norm(), 1e-10) << c.n;
  }
}

TEST_F(MatrixTest, SolveDenseSystemCheckedRefusesSingularAndOversized) {
  // Rank-deficient by rounding: the third row is the sum of the first two
  // after scaling by 0.1, which is not exact in binary.
  RowMatrix a(3, 3), b(3, 1), x(3, 1);
  a << 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.5, 0.7, 0.9;
  b << 1, 2, 3;
  DenseSolveInfo info{};
  EXPECT_EQ(SolveDenseSystemChecked(3, 1, a.data(), b.data(), x.data(), &info), -1);
  EXPECT_EQ(info.result, kDenseSingular);
  EXPECT_LT(info.rcond, kDenseSolveMinRcond);
  RowMatrix s(2, 2);
  s << 1, 2, 2, 4;  // symmetric and singular
  EXPECT_EQ(SolveDenseSystemChecked(2, 1, s.data(), b.data(), x.data(), &info), -1);
  EXPECT_EQ(info.result, kDenseSingular);
  // The info block still holds kDenseSingular from the call above, so the next check also shows
  // that it is rewritten.
  EXPECT_EQ(SolveDenseSystemChecked(-1, 1, s.data(), b.data(), x.data(), &info), -1);
  EXPECT_EQ(info.result, kDenseBadSize);
  // The budget is checked before anything is allocated.
  SetDenseSolveMemoryBudget(DenseSolveBytes(2, 1) - 1);
  // The identity is solvable, so a budget one below the need is the one thing that can make this
  // call fail. The eval() gives the expression real storage that lives until the call returns.
  EXPECT_EQ(SolveDenseSystemChecked(2, 1, RowMatrix::Identity(2, 2).eval().data(), b.data(), x.data(), &info), -1);
  EXPECT_EQ(info.result, kDenseNoMemory);
  // Setting 0 does not forbid allocation: the budget is above the need again and the same solve
  // succeeds. Leaving this out would pass the tiny budget on to later tests.
  SetDenseSolveMemoryBudget(0);
  EXPECT_GT(DenseSolveMemoryBudget(), DenseSolveBytes(2, 1));
  EXPECT_EQ(SolveDenseSystemChecked(2, 1, RowMatrix::Identity(2, 2).eval().data(), b.data(), x.data(), &info), 0);
}

TEST_F(MatrixTest, InvertMatrix4) {
  // A rotation about z by 90 degrees with a translation: closed-form inverse.
  const float m[16] = {0, -1, 0, 5, 1, 0, 0, -2, 0, 0, 1, 3, 0, 0, 0, 1};
  // The rotation part is transposed and the translation becomes minus that transpose times (5, -2,
  // 3), which is (2, 5, -3).
  const float expected[16] = {0, 1, 0, 2, -1, 0, 0, 5, 0, 0, 1, -3, 0, 0, 0, 1};
  float inv[16];
  EXPECT_EQ(InvertMatrix4(inv, m), 0);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(inv[i], expected[i], 1e-6) << i;

  // The second row is twice the first. The return value is 1 for a singular matrix and 0 after a
  // successful inversion.
  const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(InvertMatrix4(inv, singular), 1);
}

}  // namespace
