#include "model/matrix.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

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
  unsigned char* marks_ = nullptr;
};

int fail(std::int32_t* status, std::int32_t code, const char* name) {
  *status = code;
  BSdbgrc(code, name);
  return 0;
}

}  // namespace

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

  if (!(*status & 1)) {
    BSdbgrc(*status, "MAgauss");
    return 0;
  }
  return 1;
}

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

  const int ok = MAgauss(status, n_in, n_in, A, identity, X, work);
  if (block) BSdbgfree(block);
  if (!ok) {
    BSdbgrc(*status, "MAinvmx");
    return 0;
  }
  return 1;
}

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

int SolveDenseSystem(int n, int m, const double* A, const double* B, double* X) {
  if (n < 0 || m < 0 || n > std::numeric_limits<std::int16_t>::max() || m > std::numeric_limits<std::int16_t>::max())
    return -1;
  const std::size_t N = static_cast<std::size_t>(n), M = static_cast<std::size_t>(m);
  std::vector<double> rhs, work;
  try {
    rhs.assign(B, B + N * M);
    work.resize(N * (N + M));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const std::int16_t n16 = static_cast<std::int16_t>(n), m16 = static_cast<std::int16_t>(m);
  std::int32_t status = 0;
  return MAgauss(&status, &n16, &m16, A, rhs.data(), X, work.data()) ? 0 : -1;
}

int InvertMatrix4(float* destination, const float* source) {
  double a[16], x[16] = {};
  for (int i = 0; i < 16; ++i) a[i] = source[i];
  const std::int16_t n = 4;
  std::int32_t status = 0;
  const int ok = MAinvmx(&status, &n, a, x);
  for (int i = 0; i < 16; ++i) destination[i] = static_cast<float>(x[i]);
  return ok ? 0 : 1;
}
