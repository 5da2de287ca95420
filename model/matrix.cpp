/*
 * Solves dense linear systems in double precision by two routes. The small one eliminates rows in
 * an augmented work array and tolerates columns without a pivot as long as the right-hand side
 * agrees; inversion runs it against an identity matrix, and the 4x4 float inverse goes through
 * that. The large one hands copies to LAPACK, picks a symmetric or a general factorisation and
 * rejects systems whose estimated reciprocal condition is too low. It works under a memory budget
 * shared by the process and leaves its last condition estimate in a per-thread variable. Matrices
 * passed in are row-major. The MA functions return 1 for success, the other solvers and the 4x4
 * inverse 0.
 */
#include "model/matrix.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "platform/sys/memory.h"

#include "bserror.h"
#include "bsmemory.h"

namespace {

constexpr int kLocalInverseLimit = 10;  // MAinvmx: n up to this uses local storage

// Marks of the columns that had no pivot. One byte per column: small systems
// use the local array, larger ones a vector, so any number of unpivoted
// columns is recorded.
class ColumnMarks {
 public:
  explicit ColumnMarks(std::size_t n) {
    if (n > local_.size()) {
      heap_.assign(n, 0);
      marks_ = heap_.data();
    } else {
      local_.fill(0);
      marks_ = local_.data();
    }
  }
  unsigned char& operator[](std::size_t i) { return marks_[i]; }

 private:
  std::array<unsigned char, 64> local_{};
  std::vector<unsigned char> heap_;
  // Points into this object's own array for up to 64 columns, so a member-wise copy would still
  // refer to the source object; MAgauss therefore builds the marks in place.
  unsigned char* marks_ = nullptr;
};

// Stores the code, reports it under the caller's name and returns 0, so that a caller can fail in
// one return statement.
int fail(std::int32_t* status, std::int32_t code, const char* name) {
  *status = code;
  BSdbgrc(code, name);
  return 0;
}

}  // namespace

// Gaussian elimination with row pivoting on the n x (n + m) array [A | B] in work, which the
// caller provides with n (n + m) doubles. A and B are only read. Unknowns of columns without a
// pivot are set to 0. Example: A = (1 2; 2 4), B = (3; 6) swaps the rows, reduces the second to 0
// = 0 and gives X = (3, 0); with B = (3; 7) that row keeps -0.5 and the system is inconsistent,
// with X unwritten.
int MAgauss(std::int32_t* status, const std::int16_t* n_in, const std::int16_t* m_in, const double* A,
            const double* B, double* X, double* work) {
  *status = kMaSuccess;
  const int n = *n_in;
  const int m = *m_in;
  if (n < 0 || m < 0) return fail(status, kMaInconsistent, "MAgauss");
  const std::size_t N = static_cast<std::size_t>(n);
  const std::size_t M = static_cast<std::size_t>(m);
  const std::size_t width = N + M;
  auto w = [&](std::size_t row, std::size_t col) -> double& { return work[row * width + col]; };

  for (std::size_t i = 0; i < N; ++i) {
    std::memcpy(&work[i * width], &A[i * N], N * sizeof(double));
    if (M) std::memcpy(&work[i * width + N], &B[i * M], M * sizeof(double));
  }

  std::optional<ColumnMarks> marks;
  try {
    marks.emplace(N);
  } catch (const std::bad_alloc&) {
    return fail(status, kMaNoMemory, "MAgauss");
  }
  ColumnMarks& no_pivot = *marks;
  std::size_t unpivoted = 0;
  // r is the next pivot row. It advances only when a column yields a pivot, so it falls behind j
  // by the number of unpivoted columns.
  std::size_t r = 0;
  for (std::size_t j = 0; j < N; ++j) {
    std::size_t k = r;
    double largest = 0.0;
    for (std::size_t row = r; row < N; ++row) {
      const double v = std::fabs(w(row, j));
      if (v > largest) {
        largest = v;
        k = row;
      }
    }
    // Only an exact zero counts as no pivot; there is no tolerance, so a tiny rounding remainder
    // is still used as one.
    if (largest == 0.0) {
      no_pivot[j] = 1;
      ++unpivoted;
      continue;
    }
    if (k > r) {
      for (std::size_t c = 0; c < width; ++c) std::swap(w(r, c), w(k, c));
    }
    const double pivot = w(r, j);
    if (pivot != 1.0) {
      // Starts right of the pivot: the entries at and below it keep their old values, and nothing
      // reads them again. Back substitution takes the pivot as 1.
      for (std::size_t c = j + 1; c < width; ++c) w(r, c) /= pivot;
    }
    for (std::size_t row = r + 1; row < N; ++row) {
      const double f = w(row, j);
      if (f == 0.0) continue;
      for (std::size_t c = j + 1; c < width; ++c) w(row, c) -= f * w(r, c);
    }
    ++r;
  }

  if (unpivoted) *status = kMaNoPivot;

  // The rows left without pivot (one per unpivoted column) must have a zero
  // right-hand side.
  for (std::size_t c = 0; c < M; ++c) {
    for (std::size_t row = N - unpivoted; row < N; ++row) {
      if (w(row, N + c) != 0.0) return fail(status, kMaInconsistent, "MAgauss");
    }
  }

  for (std::size_t c = 0; c < M; ++c) {
    // Walking the columns backwards, row steps up once per pivoted column and so meets the row
    // that column was given. At this point r equals N - unpivoted.
    std::size_t row = r;  // pivot rows are assigned in column order
    for (std::size_t jj = N; jj-- > 0;) {
      if (no_pivot[jj]) {
        X[jj * M + c] = 0.0;
        continue;
      }
      --row;
      double sum = w(row, N + c);
      for (std::size_t q = jj + 1; q < N; ++q) sum -= w(row, q) * X[q * M + c];
      X[jj * M + c] = sum;
    }
  }

  // The low bit of the status separates success from failure. X is already filled here, whichever
  // value is returned.
  if (!(*status & 1)) {
    BSdbgrc(*status, "MAgauss");
    return 0;
  }
  return 1;
}

// Inverts A by solving A X = I. A singular A fails as inconsistent, because a row left without a
// pivot still holds the 1 of its own identity column; X is then not written.
int MAinvmx(std::int32_t* status, const std::int16_t* n_in, const double* A, double* X) {
  *status = kMaSuccess;
  const int n = *n_in;
  if (n < 0) return fail(status, kMaInconsistent, "MAinvmx");
  const std::size_t N = static_cast<std::size_t>(n);

  double local_identity[kLocalInverseLimit * kLocalInverseLimit] = {};
  double local_work[kLocalInverseLimit * 2 * kLocalInverseLimit];
  double* identity = local_identity;
  double* work = local_work;
  void* block = nullptr;
  if (n > kLocalInverseLimit) {
    // 8 n n bytes for the identity plus 16 n n for the work array: 2904 bytes for n = 11. The
    // allocator takes an int, which makes 9459 the largest order that passes.
    const std::size_t bytes = N * N * 24;  // identity n x n and work n x 2n
    if (bytes > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      return fail(status, kMaNoMemory, "MAinvmx");
    block = BSdbgalloc(static_cast<int>(bytes));
    if (!block) return fail(status, kMaNoMemory, "MAinvmx");
    identity = static_cast<double*>(block);
    work = identity + N * N;
  }
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) identity[i * N + j] = i == j ? 1.0 : 0.0;

  // n is passed twice because the right-hand side has as many columns as A.
  const int ok = MAgauss(status, n_in, n_in, A, identity, X, work);
  if (block) BSdbgfree(block);
  if (!ok) {
    BSdbgrc(*status, "MAinvmx");
    return 0;
  }
  return 1;
}

// R (m x p) = A (m x n) times B (n x p). R is written while A and B are still being read, so it
// must not overlap them.
int MAmulmx(std::int32_t* status, const std::int16_t* m_in, const std::int16_t* n_in, const std::int16_t* p_in,
            const double* A, const double* B, double* R) {
  *status = kMaSuccess;
  const int m = *m_in, n = *n_in, p = *p_in;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < p; ++j) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += A[static_cast<std::size_t>(i) * n + k] * B[static_cast<std::size_t>(k) * p + j];
      R[static_cast<std::size_t>(i) * p + j] = sum;
    }
  }
  return 1;
}

extern "C" {
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work, const int* lwork,
             int* info);
void dsytrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info);
void dsycon_(const char* uplo, const int* n, const double* a, const int* lda, const int* ipiv, const double* anorm,
             double* rcond, double* work, int* iwork, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info);
}

namespace {

// 0 means that no budget has been set, so setting 0 returns to the program's budget.
std::atomic<std::uint64_t> g_denseBudget{0};
thread_local double t_lastRcond = 0.0;

// Copies the condition estimate to the thread's variable on every return path. It refers to the
// result record, so it must be declared after it, to be destroyed first.
struct RcondRecorder {
  const DenseSolveInfo& info;
  ~RcondRecorder() { t_lastRcond = info.rcond; }
};

}  // namespace

// Estimated working memory in bytes. For n = 100 and m = 1: 8 (10000 + 100 + 400 + 6400) + 4 x 200
// = 136000.
std::uint64_t DenseSolveBytes(std::int64_t n, std::int64_t m) {
  if (n <= 0) return 0;
  const std::uint64_t N = static_cast<std::uint64_t>(n), M = static_cast<std::uint64_t>(m < 0 ? 0 : m);
  // Factor copy, right-hand sides, condition work (2n or 4n doubles), a
  // blocked factorisation work area of 64 columns, pivots and int work.
  return 8 * (N * N + N * M + 4 * N + 64 * N) + 4 * (2 * N);
}

std::uint64_t DenseSolveMemoryBudget() {
  const std::uint64_t set = g_denseBudget.load();
  if (set) return set;
  // The program's one memory budget (QUANDOR_MEMORY_BUDGET, else half the
  // physical memory).
  return quandor::sys::memory_budget();
}

void SetDenseSolveMemoryBudget(std::uint64_t bytes) { g_denseBudget = bytes; }

double DenseSolveLastRcond() { return t_lastRcond; }

// Returns 0, or -1 with the reason in info->result. X is written only in the last step, so a
// failure leaves it untouched, and it may share storage with A or B, which have been copied by
// then. An empty system succeeds with a reciprocal condition of 0.
int SolveDenseSystemChecked(int n, int m, const double* A, const double* B, double* X, DenseSolveInfo* info) {
  DenseSolveInfo local{};
  DenseSolveInfo& out = info ? *info : local;
  out = DenseSolveInfo{kDenseSolved, 0.0, false};
  const RcondRecorder record{out};
  if (n < 0 || m < 0 || n > kDenseSolveMaxOrder || m > kDenseSolveMaxOrder) {
    out.result = kDenseBadSize;
    return -1;
  }
  if (n == 0 || m == 0) return 0;
  // The order limits are tested first, so the size estimate sees only accepted dimensions.
  if (DenseSolveBytes(n, m) > DenseSolveMemoryBudget()) {
    out.result = kDenseNoMemory;
    return -1;
  }
  const std::size_t N = static_cast<std::size_t>(n), M = static_cast<std::size_t>(m);
  // Exact symmetry, compared tile by tile so both triangles stream through
  // the cache.
  bool symmetric = true;
  constexpr std::size_t kTile = 64;
  // Only pairs above the diagonal are compared, each with its mirror image. A NaN off the diagonal
  // differs from everything and so selects the LU path.
  for (std::size_t bi = 0; bi < N && symmetric; bi += kTile)
    for (std::size_t bj = bi; bj < N && symmetric; bj += kTile)
      for (std::size_t i = bi; i < std::min(N, bi + kTile) && symmetric; ++i)
        for (std::size_t j = std::max(bj, i + 1); j < std::min(N, bj + kTile); ++j)
          if (A[i * N + j] != A[j * N + i]) {
            symmetric = false;
            break;
          }
  out.symmetric = symmetric && n <= kDenseSymmetricMaxOrder;
  std::vector<double> a, b, work;
  std::vector<int> ipiv, iwork;
  try {
    a.assign(A, A + N * N);
    b.resize(N * M);
    ipiv.resize(N);
    iwork.resize(N);
    work.resize(std::max<std::size_t>(4 * N, 64 * N));
  } catch (const std::bad_alloc&) {
    out.result = kDenseNoMemory;
    return -1;
  }
  // LAPACK works on columns: the row-major A is its transpose there, and
  // the right-hand sides go in column by column.
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < M; ++j) b[j * N + i] = B[i * M + j];
  int lapack_info = 0;
  const int lda = n, nrhs = m;
  // 1-norm of A (of its transpose for the LU path: the infinity norm of A).
  double anorm = 0.0;
  // Must precede the factorisation, which overwrites a, while the condition estimators need the
  // norm of the original matrix.
  for (std::size_t col = 0; col < N; ++col) {
    double s = 0.0;
    for (std::size_t row = 0; row < N; ++row) s += std::fabs(a[col * N + row]);
    anorm = std::max(anorm, s);
  }
  if (symmetric && n <= kDenseSymmetricMaxOrder) {
    // Bunch-Kaufman symmetric-indefinite factorisation: half the
    // arithmetic of LU.
    const char uplo = 'L';
    const int lwork = static_cast<int>(std::min<std::size_t>(work.size(), static_cast<std::size_t>(INT32_MAX)));
    dsytrf_(&uplo, &n, a.data(), &lda, ipiv.data(), work.data(), &lwork, &lapack_info);
    if (lapack_info != 0) {
      out.result = kDenseSingular;
      return -1;
    }
    dsycon_(&uplo, &n, a.data(), &lda, ipiv.data(), &anorm, &out.rcond, work.data(), iwork.data(), &lapack_info);
    // Written as a negated comparison so that a NaN estimate is rejected too.
    if (lapack_info != 0 || !(out.rcond >= kDenseSolveMinRcond)) {
      out.result = kDenseSingular;
      return -1;
    }
    dsytrs_(&uplo, &n, &nrhs, a.data(), &lda, ipiv.data(), b.data(), &lda, &lapack_info);
  } else {
    dgetrf_(&n, &n, a.data(), &lda, ipiv.data(), &lapack_info);
    if (lapack_info != 0) {
      out.result = kDenseSingular;
      return -1;
    }
    const char norm = '1';
    dgecon_(&norm, &n, a.data(), &lda, &anorm, &out.rcond, work.data(), iwork.data(), &lapack_info);
    if (lapack_info != 0 || !(out.rcond >= kDenseSolveMinRcond)) {
      out.result = kDenseSingular;
      return -1;
    }
    // The factors are those of the transpose of A, so solving with the transposed factors gives A
    // X = B.
    const char trans = 'T';
    dgetrs_(&trans, &n, &nrhs, a.data(), &lda, ipiv.data(), b.data(), &lda, &lapack_info);
  }
  if (lapack_info != 0) {
    out.result = kDenseSingular;
    return -1;
  }
  // A solution that overflowed to infinity or became NaN is reported as singular instead of being
  // handed out.
  for (double value : b)
    if (!std::isfinite(value)) {
      out.result = kDenseSingular;
      return -1;
    }
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < M; ++j) X[i * M + j] = b[j * N + i];
  return 0;
}

int SolveDenseSystem(int n, int m, const double* A, const double* B, double* X) {
  return SolveDenseSystemChecked(n, m, A, B, X, nullptr);
}

// Returns 0 on success and 1 on failure, the reverse of MAinvmx. The source is copied first, so
// both pointers may name the same matrix. For a singular source x keeps its initial zeros, and the
// destination becomes the zero matrix.
int InvertMatrix4(float* destination, const float* source) {
  double a[16], x[16] = {};
  for (int i = 0; i < 16; ++i) a[i] = source[i];
  const std::int16_t n = 4;
  std::int32_t status = 0;
  const int ok = MAinvmx(&status, &n, a, x);
  for (int i = 0; i < 16; ++i) destination[i] = static_cast<float>(x[i]);
  return ok ? 0 : 1;
}
