// The four implementations behind the six rows of the method table:
// constant, inverse distance (Metric, Shepard), multiquadric, and the radial
// splines with a linear part (thin-plate r^2 ln r, volume r^3).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>
#include <algorithm>

#include "gridding/interp/engine_internal.h"
#include "gridding/interp/gridding.h"
#include "gridding/interp/kernels.h"
#include "gridding/interp/parallel.h"
#include "gridding/interp/tiled_cholesky.h"
#include "model/matrix.h"
#include "platform/sys/memory.h"

namespace gs = gridding_status;
using gridding_detail::parallel_for;

extern "C" {
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info);
void dpocon_(const char* uplo, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info);
double dlansy_(const char* norm, const char* uplo, const int* n, const double* a, const int* lda, double* work);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc);
void dsyr2k_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
             const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc);
}

namespace {

thread_local double t_kernelRcond = 0.0;

void store_points(MethodState* s, int count, const double* x, const double* y, const double* z, const double* v) {
  s->count = count;
  s->x = x;
  s->y = y;
  s->z = z;
  s->values = v;
}

void clear_head(MethodState* s, const GriddingJob* job) {
  s->method = job->method;
  s->count = 0;
  s->x = s->y = s->z = s->values = nullptr;
}

inline double squared_distance(const MethodState* s, int i, const double p[3]) {
  const double dx = p[0] - s->x[i], dy = p[1] - s->y[i], dz = p[2] - s->z[i];
  return dx * dx + dy * dy + dz * dz;
}

// Maps a dense solver failure onto the method statuses.
int solve_status(int n, const double* a, const double* rhs, double* coefficients) {
  DenseSolveInfo info{};
  const int solved = SolveDenseSystemChecked(n, 1, a, rhs, coefficients, &info);
  t_kernelRcond = info.rcond;
  if (solved == 0) return gs::kSuccess;
  return info.result == kDenseNoMemory || info.result == kDenseBadSize ? gs::kNoMemory : gs::kSingular;
}

// Kernel systems from this many points on are solved by the projected
// Cholesky factorisations.
constexpr int kProjectedSplineMinCount = 200;

// A system of order n solved through SolveDenseSystem needs n*n doubles
// besides the solver's own copy; both must fit the budget before anything
// is allocated.
bool kernel_fits_budget(std::int64_t order) {
  if (order > kDenseSolveMaxOrder) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(order) * static_cast<std::uint64_t>(order) * 8 +
                              DenseSolveBytes(order, 1);
  return bytes <= DenseSolveMemoryBudget();
}

// The projected solves keep one n x n matrix and a few columns.
bool projected_fits_budget(std::int64_t n) {
  if (n > kDenseSolveMaxOrder) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) * 8 +
                              static_cast<std::uint64_t>(n) * 8 * 40;
  return bytes <= DenseSolveMemoryBudget();
}

gridding_detail::KernelKind kernel_of(int method) {
  return method == 4   ? gridding_detail::KernelKind::kThinPlate
         : method == 5 ? gridding_detail::KernelKind::kVolume
                       : gridding_detail::KernelKind::kMultiquadric;
}

// One long fit followed through the state's monitor: building the kernel
// matrix, factoring it and (for the leave-one-out residuals) inverting the
// factor, each a share of the whole in proportion to its work (a kernel
// value costs about 30 multiplications). Once the monitor says stop,
// every later report says so too and stopped() is true.
class FitStages {
 public:
  FitStages(const MethodState* s, int n, bool inverse) : monitor_(s->monitor) {
    const double m = n, fill = 15.0 * m * m, factor = m * m * m / 3.0, invert = inverse ? m * m * m / 6.0 : 0.0;
    fill_end_ = fill / (fill + factor + invert);
    factor_end_ = (fill + factor) / (fill + factor + invert);
  }
  bool stopped() const { return stopped_; }
  // The share `done` of the whole; false: stop.
  bool at(double done) {
    if (!stopped_ && monitor_.report && !monitor_.report(monitor_.context, done)) stopped_ = true;
    return !stopped_;
  }
  bool fill(double done) { return at(done * fill_end_); }
  gridding_detail::FactorHearing factor() { return stage(fill_end_, factor_end_); }
  gridding_detail::FactorHearing invert() { return stage(factor_end_, 1.0); }

 private:
  gridding_detail::FactorHearing stage(double begin, double end) {
    if (!monitor_.report) return {};
    return [this, begin, end](double done) { return at(begin + (end - begin) * done); };
  }
  FitMonitor monitor_;
  double fill_end_ = 0.0, factor_end_ = 1.0;
  bool stopped_ = false;
};

// Fills the upper triangle (j >= i) of the symmetric n x n kernel block of
// a row-major matrix of row length `ld`, rows spread over the threads. In
// LAPACK's column-major view this is the lower triangle. With `stages` the
// rows go in blocks, after each of which the monitor hears how far the fill
// is; false when it says stop (the matrix is then partly filled).
bool fill_upper(const MethodState* s, gridding_detail::KernelKind kind, double r2, int n, std::size_t ld, double* a,
                FitStages* stages = nullptr) {
  auto row_of = [&](std::int64_t row) {
    const std::size_t i = static_cast<std::size_t>(row);
    const double pi[3] = {s->x[i], s->y[i], s->z[i]};
    gridding_detail::kernel_row(kind, n - static_cast<int>(i), s->x + i, s->y + i, s->z + i, pi, r2, a + i * ld + i);
  };
  if (!stages) {
    parallel_for(s->threads, n, 16, row_of);
    return true;
  }
  constexpr int kRowsHeard = 256;
  for (int first = 0; first < n; first += kRowsHeard) {
    const int rows = std::min(kRowsHeard, n - first);
    parallel_for(s->threads, rows, 16, [&](std::int64_t r) { row_of(first + r); });
    // Row i holds n - i values: the rows above `rest` hold this share.
    const double rest = static_cast<double>(n - first - rows) / n;
    if (!stages->fill(1.0 - rest * rest)) return false;
  }
  return true;
}

// Copies the upper triangle into the lower one, in tiles spread over the
// threads (a plain column-by-column copy would stride through memory).
void mirror_upper(int threads, int n, std::size_t ld, double* a) {
  constexpr int kTile = 64;
  const int tiles = (n + kTile - 1) / kTile;
  parallel_for(threads, tiles, 1, [&](std::int64_t tile_row) {
    const std::size_t i0 = static_cast<std::size_t>(tile_row) * kTile;
    const std::size_t i1 = std::min<std::size_t>(i0 + kTile, static_cast<std::size_t>(n));
    for (std::size_t j0 = 0; j0 <= i0; j0 += kTile) {
      const std::size_t j1 = std::min<std::size_t>(j0 + kTile, static_cast<std::size_t>(n));
      for (std::size_t i = i0; i < i1; ++i)
        for (std::size_t j = j0; j < j1 && j < i; ++j) a[i * ld + j] = a[j * ld + i];
    }
  });
}

// The symmetric n x n kernel block, both triangles.
bool fill_kernel(const MethodState* s, gridding_detail::KernelKind kind, double r2, int n, std::size_t ld, double* a,
                 FitStages* stages = nullptr) {
  if (!fill_upper(s, kind, r2, n, ld, a, stages)) return false;
  mirror_upper(s->threads, n, ld, a);
  return true;
}

// The affine span of a point set: its centroid, its dimension (0 for one
// position, 1 for points on a line, 2 for coplanar points, 3 otherwise) and
// orthonormal directions spanning it. A spline's linear polynomial lives on
// this span: the linear functions of directions across it take the same
// values at every point, so the full [1 x y z] polynomial would make the
// system singular, while fitting [1 u v] in the plane gives the surface that
// a fit of the two-dimensional data does. Full-dimensional point sets keep
// the coordinate axes.
struct AffineSpan {
  int rank = 0;
  double origin[3] = {0.0, 0.0, 0.0};
  double axis[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
};

// Eigenvalues (descending) and eigenvectors (rows) of a symmetric 3 x 3
// matrix by cyclic Jacobi rotations.
void symmetric_eigen3(double m[3][3], double values[3], double vectors[3][3]) {
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int sweep = 0; sweep < 60; ++sweep) {
    const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
    if (off == 0.0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (m[p][q] == 0.0) continue;
        const double theta = (m[q][q] - m[p][p]) / (2.0 * m[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
        for (int k = 0; k < 3; ++k) {  // columns p and q
          const double mkp = m[k][p], mkq = m[k][q];
          m[k][p] = c * mkp - sn * mkq;
          m[k][q] = sn * mkp + c * mkq;
        }
        for (int k = 0; k < 3; ++k) {  // rows p and q
          const double mpk = m[p][k], mqk = m[q][k];
          m[p][k] = c * mpk - sn * mqk;
          m[q][k] = sn * mpk + c * mqk;
        }
        m[p][q] = m[q][p] = 0.0;
        for (int k = 0; k < 3; ++k) {
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - sn * vkq;
          v[k][q] = sn * vkp + c * vkq;
        }
      }
  }
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return m[a][a] > m[b][b]; });
  for (int r = 0; r < 3; ++r) {
    values[r] = m[order[r]][order[r]];
    for (int k = 0; k < 3; ++k) vectors[r][k] = v[k][order[r]];
  }
}

// The centroid of n points and their scatter matrix about it.
void centred_scatter(int n, const double* x, const double* y, const double* z, double o[3], double m[3][3]) {
  o[0] = o[1] = o[2] = 0.0;
  for (int i = 0; i < n; ++i) o[0] += x[i], o[1] += y[i], o[2] += z[i];
  for (int a = 0; a < 3; ++a) o[a] /= n;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d[3] = {x[i] - o[0], y[i] - o[1], z[i] - o[2]};
    for (int r = 0; r < 3; ++r)
      for (int c = r; c < 3; ++c) m[r][c] += d[r] * d[c];
  }
  m[1][0] = m[0][1], m[2][0] = m[0][2], m[2][1] = m[1][2];
}

AffineSpan affine_span(int n, const double* x, const double* y, const double* z) {
  AffineSpan span;
  if (n < 1) return span;
  double o[3], m[3][3];
  centred_scatter(n, x, y, z, o, m);
  std::copy(o, o + 3, span.origin);
  double values[3], vectors[3][3];
  symmetric_eigen3(m, values, vectors);
  // The eigenvalues are exact only to round-off of the largest one, so the
  // spread along each direction is measured again on the points: across a
  // plane it is the round-off of the coordinates, some 1e-16 of the
  // extent. A direction whose spread is below 1e-10 of the largest (in
  // length) is round-off of a lower-dimensional set.
  double spread[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < n; ++i) {
    const double d[3] = {x[i] - o[0], y[i] - o[1], z[i] - o[2]};
    for (int r = 0; r < 3; ++r) {
      const double t = vectors[r][0] * d[0] + vectors[r][1] * d[1] + vectors[r][2] * d[2];
      spread[r] += t * t;
    }
  }
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return spread[a] > spread[b]; });
  const double largest = spread[order[0]];
  span.rank = 0;
  for (double v : spread)
    if (v > largest * 1e-20 && v > 0.0) ++span.rank;
  if (span.rank < 3)
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) span.axis[r][k] = vectors[order[r]][k];
  return span;
}

// Coordinates of point i in the span (rank of them).
void span_coordinates(const AffineSpan& span, double px, double py, double pz, double* u) {
  const double d[3] = {px - span.origin[0], py - span.origin[1], pz - span.origin[2]};
  for (int k = 0; k < span.rank; ++k) u[k] = span.axis[k][0] * d[0] + span.axis[k][1] * d[1] + span.axis[k][2] * d[2];
}

// The polynomial b0 + sum_k b_k u_k(p) of the span in the stored form
// c0 + cx x + cy y + cz z.
void polynomial_to_xyz(const AffineSpan& span, const double* b, double* c) {
  c[0] = b[0];
  c[1] = c[2] = c[3] = 0.0;
  for (int k = 0; k < span.rank; ++k) {
    const double* e = span.axis[k];
    c[0] -= b[1 + k] * (e[0] * span.origin[0] + e[1] * span.origin[1] + e[2] * span.origin[2]);
    for (int a = 0; a < 3; ++a) c[1 + a] += b[1 + k] * e[a];
  }
}

// The spline systems [K P; P^T 0] [a; b] = [f; 0], with K = (r^2 ln r) or
// (r^3) and P the q columns of the span's linear polynomial: both kernels
// are conditionally positive definite of order 2, so K is positive definite
// on the vectors orthogonal to P. With P = Q [R; 0] (q Householder
// reflections, Q = I - V T V^T in compact form), a = Q [0; w] and
// (Q^T K Q)[q:, q:] w = (Q^T f)[q:] is solved by Cholesky (a third of the
// arithmetic of LU), then R b = (Q^T f)[0:q] - (Q^T K Q)[0:q, q:] w.
// Q^T K Q = K - Z V^T - V Z^T with W = K V, Y = W T, M = T^T V^T W T and
// Z = Y - V M / 2: one symmetric product and one rank-2q update, both
// BLAS-3. `a` holds K's upper triangle (row-major, row length n; LAPACK's
// lower triangle), which is overwritten. Returns false when the projection
// does not apply (P not of full rank, Cholesky or conditioning failure,
// memory): the caller then solves the full system.
// Column norms squared of the inverse of the lower triangular factor L
// (order n, column-major, leading dimension ld) that `l` holds: entry j is
// (L L^T)^-1 at (j, j). L is overwritten by its inverse.
bool inverse_diagonal_of_factor(int n, double* l, int ld, double* out, FitStages* stages) {
  if (gridding_detail::triangular_inverse(n, l, ld, stages ? stages->invert() : gridding_detail::FactorHearing{}) != 0)
    return false;
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
    const double* col = l + j * static_cast<std::size_t>(ld);
    double sum = 0.0;
    for (std::size_t i = j; i < static_cast<std::size_t>(n); ++i) sum += col[i] * col[i];
    out[j] = sum;
  }
  return true;
}

// With `inverse_diagonal` (n entries, may be null) the diagonal of the
// kernel block of the system's inverse is given too: that block is
// Z (Z^T K Z)^-1 Z^T with Z = Q[:, q:], so entry k is y^T K2^-1 y with
// y = (Q^T e_k)[q:] = e_k[q:] - V[q:, :] T^T V[k, :]^T, which the factor of
// K2 = Z^T K Z, K2^-1 V[q:, :] and the q x q product V[q:, :]^T K2^-1 V[q:, :]
// give for every k.
bool solve_projected_spline(int count, double* a, const std::vector<double>& pcols, int q, const double* values,
                            int threads, FitStages& stages, double* alpha, double* beta,
                            double* inverse_diagonal = nullptr, const std::uint8_t* refitted = nullptr) {
  const std::size_t n = static_cast<std::size_t>(count), qs = static_cast<std::size_t>(q);
  if (count < 2 * q + 4) return false;
  std::vector<double> p, v, w, y, zc, f;
  try {
    p = pcols;
    v.assign(n * qs, 0.0);
    w.resize(n * qs);
    y.resize(n * qs);
    zc.resize(n * qs);
    f.assign(values, values + n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Householder QR of P (column-major, n x q).
  double pnorm = 0.0;
  for (double e : p) pnorm = std::max(pnorm, std::fabs(e));
  double r[4][4] = {}, tau[4] = {}, t[4][4] = {};
  for (std::size_t k = 0; k < qs; ++k) {
    double* pk = &p[k * n];
    double* vk = &v[k * n];
    double norm2 = 0.0;
    for (std::size_t i = k; i < n; ++i) norm2 += pk[i] * pk[i];
    const double norm = std::sqrt(norm2);
    if (!(norm > 1e-12 * pnorm * std::sqrt(static_cast<double>(n)))) return false;  // P rank-deficient
    const double b = pk[k] > 0 ? -norm : norm;
    for (std::size_t i = k; i < n; ++i) vk[i] = pk[i];
    vk[k] -= b;
    double vv = 0.0;
    for (std::size_t i = k; i < n; ++i) vv += vk[i] * vk[i];
    tau[k] = 2.0 / vv;
    r[k][k] = b;
    for (std::size_t col = k + 1; col < qs; ++col) {
      double* pc = &p[col * n];
      double d = 0.0;
      for (std::size_t i = k; i < n; ++i) d += vk[i] * pc[i];
      d *= tau[k];
      for (std::size_t i = k; i < n; ++i) pc[i] -= d * vk[i];
      r[k][col] = pc[k];
    }
  }
  // T of the compact form (LAPACK's dlarft, forward, column-wise).
  for (std::size_t j = 0; j < qs; ++j) {
    t[j][j] = tau[j];
    double g[4] = {};
    for (std::size_t i = 0; i < j; ++i) {
      double d = 0.0;
      for (std::size_t e = 0; e < n; ++e) d += v[i * n + e] * v[j * n + e];
      g[i] = d;
    }
    for (std::size_t i = 0; i < j; ++i) {
      double d = 0.0;
      for (std::size_t l = i; l < j; ++l) d += t[i][l] * g[l];
      t[i][j] = -tau[j] * d;
    }
  }
  const int ni = count, ld = count;
  {
    const char side = 'L', uplo = 'L';
    const double one = 1.0, zero = 0.0;
    dsymm_(&side, &uplo, &ni, &q, &one, a, &ld, v.data(), &ni, &zero, w.data(), &ni);  // W = K V
  }
  // Y = W T; G = V^T W; M = T^T G T.
  for (std::size_t j = 0; j < qs; ++j)
    for (std::size_t e = 0; e < n; ++e) {
      double d = 0.0;
      for (std::size_t i = 0; i <= j; ++i) d += w[i * n + e] * t[i][j];
      y[j * n + e] = d;
    }
  double g[4][4] = {}, gt[4][4] = {}, m[4][4] = {};
  for (std::size_t i = 0; i < qs; ++i)
    for (std::size_t j = 0; j < qs; ++j) {
      double d = 0.0;
      for (std::size_t e = 0; e < n; ++e) d += v[i * n + e] * w[j * n + e];
      g[i][j] = d;
    }
  for (std::size_t i = 0; i < qs; ++i)
    for (std::size_t j = 0; j < qs; ++j)
      for (std::size_t l = 0; l <= j; ++l) gt[i][j] += g[i][l] * t[l][j];
  for (std::size_t i = 0; i < qs; ++i)
    for (std::size_t j = 0; j < qs; ++j)
      for (std::size_t l = 0; l <= i; ++l) m[i][j] += t[l][i] * gt[l][j];
  for (std::size_t j = 0; j < qs; ++j)
    for (std::size_t e = 0; e < n; ++e) {
      double d = 0.0;
      for (std::size_t i = 0; i < qs; ++i) d += v[i * n + e] * m[i][j];
      zc[j * n + e] = y[j * n + e] - 0.5 * d;
    }
  {
    const char uplo = 'L', trans = 'N';
    const double minus_one = -1.0, one = 1.0;
    dsyr2k_(&uplo, &trans, &ni, &q, &minus_one, zc.data(), &ni, v.data(), &ni, &one, a, &ld);  // Q^T K Q
  }
  // f <- Q^T f = f - V T^T V^T f.
  {
    double vf[4] = {}, tvf[4] = {};
    for (std::size_t i = 0; i < qs; ++i)
      for (std::size_t e = 0; e < n; ++e) vf[i] += v[i * n + e] * f[e];
    for (std::size_t j = 0; j < qs; ++j)
      for (std::size_t i = 0; i <= j; ++i) tvf[j] += t[i][j] * vf[i];
    for (std::size_t i = 0; i < qs; ++i)
      for (std::size_t e = 0; e < n; ++e) f[e] -= v[i * n + e] * tvf[i];
  }
  // Cholesky of the projected block (rows and columns q..n-1).
  const int nz = count - q, one_rhs = 1;
  double* c_block = a + qs * n + qs;
  std::vector<double> work, rhs(f.begin() + q, f.end());
  std::vector<int> iwork;
  try {
    work.resize(3 * static_cast<std::size_t>(nz));
    iwork.resize(static_cast<std::size_t>(nz));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const char norm1 = '1', uplo = 'L';
  const double anorm = dlansy_(&norm1, &uplo, &nz, c_block, &ld, work.data());
  if (!stages.fill(1.0)) return false;
  int info = gridding_detail::tiled_cholesky(nz, c_block, ld, threads, stages.factor());
  if (info != 0) return false;
  double rcond = 0.0;
  dpocon_(&uplo, &nz, c_block, &ld, &anorm, &rcond, work.data(), iwork.data(), &info);
  t_kernelRcond = rcond;
  if (info != 0 || !(rcond >= kDenseSolveMinRcond)) return false;
  dpotrs_(&uplo, &nz, &one_rhs, c_block, &ld, rhs.data(), &nz, &info);
  if (info != 0) return false;
  // R b = (Q^T f)[0:q] - (Q^T K Q)[0:q, q:] w; row k of that block is
  // column k of the stored (column-major lower) triangle below row q.
  double rhs_q[4];
  for (std::size_t k = 0; k < qs; ++k) {
    double d = f[k];
    const double* col = a + k * n + qs;
    for (std::size_t i = 0; i < static_cast<std::size_t>(nz); ++i) d -= col[i] * rhs[i];
    rhs_q[k] = d;
  }
  for (int k = q - 1; k >= 0; --k) {
    double d = rhs_q[k];
    for (int j = k + 1; j < q; ++j) d -= r[k][j] * beta[j];
    beta[k] = d / r[k][k];
  }
  // a = Q [0; w] = x - V T V^T x.
  std::vector<double> coef(n, 0.0);
  for (std::size_t i = qs; i < n; ++i) coef[i] = rhs[i - qs];
  double vx[4] = {}, tvx[4] = {};
  for (std::size_t i = 0; i < qs; ++i)
    for (std::size_t e = 0; e < n; ++e) vx[i] += v[i * n + e] * coef[e];
  for (std::size_t i = 0; i < qs; ++i)
    for (std::size_t j = i; j < qs; ++j) tvx[i] += t[i][j] * vx[j];
  for (std::size_t i = 0; i < qs; ++i)
    for (std::size_t e = 0; e < n; ++e) coef[e] -= v[i * n + e] * tvx[i];
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(coef[i])) return false;
  for (int k = 0; k < q; ++k)
    if (!std::isfinite(beta[k])) return false;
  if (inverse_diagonal) {
    const std::size_t nzs = static_cast<std::size_t>(nz);
    std::vector<double> u, dinv;
    try {
      u.resize(nzs * qs);
      dinv.resize(nzs);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (std::size_t k = 0; k < qs; ++k)
      for (std::size_t i = 0; i < nzs; ++i) u[k * nzs + i] = v[k * n + qs + i];
    dpotrs_(&uplo, &nz, &q, c_block, &ld, u.data(), &nz, &info);  // K2^-1 V[q:, :]
    if (info != 0) return false;
    double sq[4][4] = {};
    for (std::size_t i = 0; i < qs; ++i)
      for (std::size_t j = 0; j < qs; ++j) {
        double d = 0.0;
        for (std::size_t e = 0; e < nzs; ++e) d += v[i * n + qs + e] * u[j * nzs + e];
        sq[i][j] = d;
      }
    if (!inverse_diagonal_of_factor(nz, c_block, ld, dinv.data(), &stages)) return false;
    for (std::size_t k = 0; k < n; ++k) {
      double rk[4] = {};
      for (std::size_t i = 0; i < qs; ++i)
        for (std::size_t j = 0; j <= i; ++j) rk[i] += t[j][i] * v[j * n + k];
      double d = 0.0;
      for (std::size_t i = 0; i < qs; ++i)
        for (std::size_t j = 0; j < qs; ++j) d += rk[i] * sq[i][j] * rk[j];
      if (k >= qs) {
        const std::size_t j = k - qs;
        double cross = 0.0;
        for (std::size_t i = 0; i < qs; ++i) cross += u[i * nzs + j] * rk[i];
        d += dinv[j] - 2.0 * cross;
      }
      // A point refitted anyway (its removal flattens the others) has a
      // diagonal of zero up to round-off, of either sign: it is not used.
      if ((!refitted || !refitted[k]) && (!(d > 0.0) || !std::isfinite(d))) return false;
      inverse_diagonal[k] = d;
    }
  }
  std::copy(coef.begin(), coef.end(), alpha);
  return true;
}

// The multiquadric system K a = f with K = sqrt(r^2 + c^2) (c = 0: r): -K
// is conditionally positive definite of order 1, so with the reflection H
// that maps the constant vector onto e1, H K H = [alpha b^T; b C] has C
// negative definite. C is factored by Cholesky (of -C), and the bordered
// system is closed through the Schur complement alpha - b^T C^-1 b. `a` is
// the n x n row-major kernel, overwritten. Returns false when this does not
// apply; the caller then solves the full system.
// With `inverse_diagonal` (n entries, may be null) the diagonal of K^-1 is
// given too: K^-1 = H M^-1 H with M = H K H = [alpha b^T; b C], whose
// inverse is [1/s, -u^T/s; -u/s, C^-1 + u u^T/s] with u = C^-1 b and the
// Schur complement s; so (K^-1)_kk = (M^-1)_kk - 2 beta v_k w_k +
// beta^2 v_k^2 v^T w with w = M^-1 v, and diag(C^-1) comes from the inverse
// of the Cholesky factor of -C.
bool solve_projected_multiquadric(int count, double* a, const double* values, int threads, FitStages& stages,
                                  double* coefficients, double* inverse_diagonal = nullptr) {
  const std::size_t n = static_cast<std::size_t>(count);
  if (count < 8) return false;
  std::vector<double> v, s, f(values, values + n);
  try {
    v.resize(n);
    s.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // H = I - beta v v^T maps (1, ..., 1) onto -sqrt(n) e1.
  const double root = std::sqrt(static_cast<double>(n));
  for (std::size_t i = 0; i < n; ++i) v[i] = 1.0;
  v[0] += root;
  const double beta = 1.0 / (root * (root + 1.0));
  double d = 0.0;
  for (std::size_t i = 0; i < n; ++i) d += v[i] * f[i];
  d *= beta;
  for (std::size_t i = 0; i < n; ++i) f[i] -= d * v[i];
  for (std::size_t i = 0; i < n; ++i) {
    double t = 0.0;
    const double* row = a + i * n;
    for (std::size_t j = 0; j < n; ++j) t += row[j] * v[j];
    s[i] = beta * t;
  }
  double vs = 0.0;
  for (std::size_t i = 0; i < n; ++i) vs += v[i] * s[i];
  const double g = 0.5 * beta * vs;
  for (std::size_t i = 0; i < n; ++i) s[i] -= g * v[i];
  for (std::size_t i = 0; i < n; ++i) {
    double* row = a + i * n;
    const double vi = v[i], si = s[i];
    for (std::size_t j = 0; j < n; ++j) row[j] = -(row[j] - (vi * s[j] + si * v[j]));  // -H K H
  }
  // -H K H = [-alpha -b^T; -b -C]; factor -C (rows and columns 1..n-1).
  const int nc = count - 1, lda = count, two = inverse_diagonal ? 3 : 2;
  double* c_block = a + n + 1;
  double anorm = 0.0;
  for (std::size_t i = 0; i < n - 1; ++i) {
    double t = 0.0;
    for (std::size_t j = 0; j < n - 1; ++j) t += std::fabs(c_block[i * n + j]);
    anorm = std::max(anorm, t);
  }
  const double alpha = -a[0];
  std::vector<double> rhs(static_cast<std::size_t>(two) * (n - 1)), work(3 * (n - 1));
  std::vector<int> iwork(n - 1);
  for (std::size_t i = 0; i < n - 1; ++i) {
    rhs[i] = -a[(i + 1) * n];  // b
    rhs[n - 1 + i] = f[i + 1];  // g1
    if (inverse_diagonal) rhs[2 * (n - 1) + i] = v[i + 1];
  }
  const char uplo = 'L';
  if (!stages.fill(1.0)) return false;
  int info = gridding_detail::tiled_cholesky(nc, c_block, lda, threads, stages.factor());
  if (info != 0) return false;
  double rcond = 0.0;
  dpocon_(&uplo, &nc, c_block, &lda, &anorm, &rcond, work.data(), iwork.data(), &info);
  t_kernelRcond = rcond;
  if (info != 0 || !(rcond >= kDenseSolveMinRcond)) return false;
  dpotrs_(&uplo, &nc, &two, c_block, &lda, rhs.data(), &nc, &info);
  if (info != 0) return false;
  // (-C)^-1 b and (-C)^-1 g1: C^-1 is their negative.
  double btu = 0.0, btt = 0.0;
  for (std::size_t i = 0; i < n - 1; ++i) {
    const double b = -a[(i + 1) * n];
    btu += b * -rhs[i];
    btt += b * -rhs[n - 1 + i];
  }
  const double sigma = alpha - btu;
  if (!(std::fabs(sigma) > 1e-14 * (std::fabs(alpha) + std::fabs(btu)))) return false;
  const double y0 = (f[0] - btt) / sigma;
  std::vector<double> y(n);
  y[0] = y0;
  for (std::size_t i = 0; i < n - 1; ++i) y[i + 1] = -rhs[n - 1 + i] + rhs[i] * y0;
  d = 0.0;
  for (std::size_t i = 0; i < n; ++i) d += v[i] * y[i];
  d *= beta;
  for (std::size_t i = 0; i < n; ++i) {
    y[i] -= d * v[i];
    if (!std::isfinite(y[i])) return false;
  }
  if (inverse_diagonal) {
    // u = C^-1 b = -(-C)^-1 b; w = M^-1 v.
    double uv = 0.0;
    for (std::size_t i = 0; i < n - 1; ++i) uv += -rhs[i] * v[i + 1];
    const double w0 = (v[0] - uv) / sigma;
    std::vector<double> w(n), ginv(n - 1);
    w[0] = w0;
    for (std::size_t i = 0; i < n - 1; ++i) w[i + 1] = -rhs[2 * (n - 1) + i] + rhs[i] * w0;
    if (!inverse_diagonal_of_factor(nc, c_block, lda, ginv.data(), &stages)) return false;
    double vw = 0.0;
    for (std::size_t i = 0; i < n; ++i) vw += v[i] * w[i];
    for (std::size_t k = 0; k < n; ++k) {
      const double mk = k == 0 ? 1.0 / sigma : -ginv[k - 1] + rhs[k - 1] * rhs[k - 1] / sigma;
      const double dk = mk - 2.0 * beta * v[k] * w[k] + beta * beta * v[k] * v[k] * vw;
      if (dk == 0.0 || !std::isfinite(dk)) return false;
      inverse_diagonal[k] = dk;
    }
  }
  std::copy(y.begin(), y.end(), coefficients);
  return true;
}

}  // namespace

double VMlast_kernel_rcond() { return t_kernelRcond; }

// Constant ---------------------------------------------------------------------

int VMconstant_init(MethodState* state, GriddingJob* job) {
  clear_head(state, job);
  state->coefficients = nullptr;
  return gs::kSuccess;
}

int VMconstant_prepare(MethodState* state, int count, const double* x, const double* y, const double* z,
                       const double* values) {
  store_points(state, count, x, y, z, values);
  return gs::kSuccess;
}

double VMconstant_evaluate(const MethodState* state, const double[3]) { return state->values[0]; }

void VMconstant_release(MethodState*) {}

// Inverse distance ---------------------------------------------------------------

int VMinvdist_init(MethodState* state, GriddingJob* job) {
  clear_head(state, job);
  if (job->method == 1) {
    state->power = job->power;
    const double p = state->power;
    state->mode = std::fabs(p) < 1e-30 ? 0 : std::fabs(p - 1) < 1e-30 ? 1 : std::fabs(p - 2) < 1e-30 ? 2 : 3;
  } else {
    state->power = 1.0;
    state->mode = 1;
  }
  const double a = job->param_a, b = job->param_b;
  if (a < 1e-30) {
    state->inv_radius = 0.0;
    state->background = 0.0;
  } else {
    double r = job->target_diagonal * a;
    if (state->mode == 2) r = r * r;
    else if (state->mode == 3) r = std::pow(r, state->power);
    if (r < 1e-30) r = 1e-30;
    state->inv_radius = 1.0 / r;
    state->background = b / r;
  }
  return gs::kSuccess;
}

int VMinvdist_prepare(MethodState* state, int count, const double* x, const double* y, const double* z,
                      const double* values) {
  store_points(state, count, x, y, z, values);
  state->idw_values = values;
  state->weight_base = state->inv_radius * count;
  state->value_base = count * state->background;
  return gs::kSuccess;
}

double VMinvdist_evaluate(const MethodState* s, const double p[3]) {
  double sum_w = 0.0, sum_wv = 0.0;
  const int n = s->count;
  const double* v = s->idw_values;
  switch (s->mode) {
    case 0:
      for (int i = 0; i < n; ++i) {
        sum_w += 1.0;
        sum_wv += v[i];
      }
      break;
    case 1:
      for (int i = 0; i < n; ++i) {
        const double d = std::sqrt(squared_distance(s, i, p));
        if (d < 1e-30) return v[i];
        const double w = 1.0 / d;
        sum_w += w;
        sum_wv += w * v[i];
      }
      break;
    case 2:
      for (int i = 0; i < n; ++i) {
        const double d2 = squared_distance(s, i, p);
        if (d2 < 1e-30) return v[i];
        const double w = 1.0 / d2;
        sum_w += w;
        sum_wv += w * v[i];
      }
      break;
    default:
      for (int i = 0; i < n; ++i) {
        const double d = std::sqrt(squared_distance(s, i, p));
        if (d < 1e-30) return v[i];
        const double dp = std::pow(d, s->power);
        if (dp < 1e-30) return v[i];
        const double w = 1.0 / dp;
        sum_w += w;
        sum_wv += w * v[i];
      }
      break;
  }
  return (sum_wv + s->value_base) / (sum_w + s->weight_base);
}

void VMinvdist_release(MethodState*) {}

// Multiquadric -------------------------------------------------------------------

double VMmultiquadric_basis(const double p[3], const double q[3], double r2) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz + r2);
}

int VMmultiquadric_init(MethodState* state, GriddingJob* job) {
  clear_head(state, job);
  state->coefficients = nullptr;
  double c = job->param_a;
  if (c > 1.0) {
    c = 1.0;
    job->param_a = 1.0;
  }
  state->r2 = (c * job->target_diagonal) * (c * job->target_diagonal);
  return gs::kSuccess;
}

int VMmultiquadric_prepare(MethodState* state, int count, const double* x, const double* y, const double* z,
                           const double* values) {
  store_points(state, count, x, y, z, values);
  state->coefficients = nullptr;
  if (count < 1) return gs::kSuccess;
  if (!kernel_fits_budget(count)) return gs::kNoMemory;
  const std::size_t n = static_cast<std::size_t>(count);
  double* coefficients = new (std::nothrow) double[n];
  auto* a = static_cast<double*>(quandor::sys::allocate_large_block(n * n * sizeof(double)));
  if (!coefficients || !a) {
    delete[] coefficients;
    quandor::sys::free_large_block(a);
    return gs::kNoMemory;
  }
  const auto kind = gridding_detail::KernelKind::kMultiquadric;
  FitStages stages(state, count, false);
  bool solved = false;
  if (fill_kernel(state, kind, state->r2, count, n, a, &stages) && count >= kProjectedSplineMinCount) {
    solved = solve_projected_multiquadric(count, a, values, state->threads, stages, coefficients);
    if (!solved && !stages.stopped()) fill_kernel(state, kind, state->r2, count, n, a);
  }
  const int status = stages.stopped() ? gs::kAborted
                     : solved         ? gs::kSuccess
                                      : solve_status(count, a, values, coefficients);
  quandor::sys::free_large_block(a);
  if (status != gs::kSuccess) {
    delete[] coefficients;
    return status;
  }
  state->coefficients = coefficients;
  return gs::kSuccess;
}

double VMmultiquadric_evaluate(const MethodState* s, const double p[3]) {
  return gridding_detail::kernel_sum(gridding_detail::KernelKind::kMultiquadric, s->count, s->x, s->y, s->z,
                                     s->coefficients, p, s->r2);
}

void VMmultiquadric_release(MethodState* state) {
  delete[] state->coefficients;
  state->coefficients = nullptr;
}

// Radial splines -------------------------------------------------------------------

double VMthinplate_basis(const double p[3], const double q[3]) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  const double s = dx * dx + dy * dy + dz * dz;
  return s == 0.0 ? 0.0 : 0.5 * s * std::log(s);
}

double VMvolume_spline_basis(const double p[3], const double q[3]) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  const double s = dx * dx + dy * dy + dz * dz;
  return s * std::sqrt(s);
}

int VMspline_init(MethodState* state, GriddingJob* job) {
  clear_head(state, job);
  state->coefficients = nullptr;
  return gs::kSuccess;
}

namespace {

// The full bordered system of order n + q, solved by SolveDenseSystem: for
// small point sets (the local fits) and when the projection fails.
// The bordered system [K P; P^T 0] [a; b] = [f; 0] (order m = count + q,
// row-major, in `a` of m * m entries), balanced: the kernel block is
// divided by its largest entry s and each polynomial column by its own, d_k,
// which is D A D for a diagonal D. Unbalanced, kernel entries grow with the
// cube of the coordinates (1e15 for the volume spline at storage
// coordinates of 1e5) while the polynomial's stay near them, and the
// condition estimate of such a matrix calls a well-posed system singular.
// The balanced system's solution [a'; b'] gives a = a' / s and
// b_k = b'_k / d_k (*kernel_scale = s, column_scale[k] = d_k).
void full_spline_system(const MethodState* state, int count, const std::vector<double>& pcols, int q,
                        const double* values, double* a, double* rhs, double* kernel_scale, double* column_scale) {
  const std::size_t n = static_cast<std::size_t>(count), m = n + static_cast<std::size_t>(q);
  fill_kernel(state, kernel_of(state->method), 0.0, count, m, a);
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) s = std::max(s, std::fabs(a[i * m + j]));
  if (!(s > 0.0) || !std::isfinite(s)) s = 1.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) a[i * m + j] /= s;
  *kernel_scale = s;
  for (std::size_t k = 0; k < static_cast<std::size_t>(q); ++k) {
    double d = 0.0;
    for (std::size_t i = 0; i < n; ++i) d = std::max(d, std::fabs(pcols[k * n + i]));
    column_scale[k] = d > 0.0 && std::isfinite(d) ? d : 1.0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(q); ++k) {
      const double e = pcols[k * n + i] / column_scale[k];
      a[i * m + n + k] = e;
      a[(n + k) * m + i] = e;
    }
    rhs[i] = values[i];
  }
  for (std::size_t i = n; i < m; ++i) {
    rhs[i] = 0.0;
    for (std::size_t j = n; j < m; ++j) a[i * m + j] = 0.0;
  }
}

// The columns of P = [1 u_1 .. u_r] (column-major, count rows); false when
// out of memory.
bool polynomial_columns(const AffineSpan& span, int count, const double* x, const double* y, const double* z,
                        std::vector<double>& pcols) {
  const std::size_t n = static_cast<std::size_t>(count);
  try {
    pcols.resize(n * static_cast<std::size_t>(1 + span.rank));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    double u[3];
    span_coordinates(span, x[i], y[i], z[i], u);
    pcols[i] = 1.0;
    for (int k = 0; k < span.rank; ++k) pcols[static_cast<std::size_t>(1 + k) * n + i] = u[k];
  }
  return true;
}

int solve_full_spline(const MethodState* state, int count, const std::vector<double>& pcols,
                      int q, const double* values, double* alpha, double* beta) {
  const std::int64_t m64 = static_cast<std::int64_t>(count) + q;
  if (!kernel_fits_budget(m64)) return gs::kNoMemory;
  const std::size_t n = static_cast<std::size_t>(count), m = static_cast<std::size_t>(m64);
  std::vector<double> a, rhs, solution;
  try {
    a.resize(m * m);
    rhs.assign(m, 0.0);
    solution.resize(m);
  } catch (const std::bad_alloc&) {
    return gs::kNoMemory;
  }
  double kernel_scale = 1.0, column_scale[4] = {1.0, 1.0, 1.0, 1.0};
  full_spline_system(state, count, pcols, q, values, a.data(), rhs.data(), &kernel_scale, column_scale);
  const int status = solve_status(static_cast<int>(m), a.data(), rhs.data(), solution.data());
  if (status != gs::kSuccess) return status;
  for (std::size_t i = 0; i < n; ++i) alpha[i] = solution[i] / kernel_scale;
  for (std::size_t k = 0; k < static_cast<std::size_t>(q); ++k) beta[k] = solution[n + k] / column_scale[k];
  return gs::kSuccess;
}

}  // namespace

int VMspline_prepare(MethodState* state, int count, const double* x, const double* y, const double* z,
                     const double* values) {
  store_points(state, count, x, y, z, values);
  state->coefficients = nullptr;
  if (count < 0) return gs::kSuccess;
  const std::size_t n = static_cast<std::size_t>(count);
  double* coefficients = new (std::nothrow) double[n + 4];
  if (!coefficients) return gs::kNoMemory;
  if (count < 4) {
    // The mean of the values serves (evaluate); no system is solved.
    for (std::size_t i = 0; i < n; ++i) coefficients[i] = values[i];
    for (std::size_t i = n; i < n + 4; ++i) coefficients[i] = 0.0;
    state->coefficients = coefficients;
    return gs::kSuccess;
  }
  // The linear polynomial on the points' affine span: P = [1 u_1 .. u_r].
  const AffineSpan span = affine_span(count, x, y, z);
  const int q = 1 + span.rank;
  std::vector<double> pcols;
  if (!polynomial_columns(span, count, x, y, z, pcols)) {
    delete[] coefficients;
    return gs::kNoMemory;
  }
  double beta[4] = {0.0, 0.0, 0.0, 0.0};
  int status = gs::kSingular;
  bool solved = false;
  FitStages stages(state, count, false);
  if (count >= kProjectedSplineMinCount && projected_fits_budget(count)) {
    // Large systems go through the projected Cholesky solve; a failure
    // there (conditioning) falls back to the full system.
    auto* a = static_cast<double*>(quandor::sys::allocate_large_block(n * n * sizeof(double)));
    if (a) {
      if (fill_upper(state, kernel_of(state->method), 0.0, count, n, a, &stages))
        solved = solve_projected_spline(count, a, pcols, q, values, state->threads, stages, coefficients, beta);
      quandor::sys::free_large_block(a);
    }
  }
  status = stages.stopped() ? gs::kAborted
           : solved         ? gs::kSuccess
                            : solve_full_spline(state, count, pcols, q, values, coefficients, beta);
  if (status != gs::kSuccess) {
    delete[] coefficients;
    return status;
  }
  polynomial_to_xyz(span, beta, coefficients + n);
  state->coefficients = coefficients;
  return gs::kSuccess;
}

double VMspline_evaluate(const MethodState* s, const double p[3]) {
  const int n = s->count;
  const double* c = s->coefficients;
  if (n <= 3) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += c[i];
    return n > 0 ? sum / n : 0.0;
  }
  const double sum = gridding_detail::kernel_sum(kernel_of(s->method), n, s->x, s->y, s->z, c, p, 0.0);
  return sum + c[n] + c[n + 1] * p[0] + c[n + 2] * p[1] + c[n + 3] * p[2];
}

void VMspline_release(MethodState* state) {
  delete[] state->coefficients;
  state->coefficients = nullptr;
}

// Leave-one-out residuals -----------------------------------------------------------

namespace {

// Residuals through the inverse of the whole system (order m, row-major
// `a`, right-hand side `rhs`): residual k = c_k / (A^-1)_kk for k < n. For
// small systems and those the projected solves refuse.
int dense_leave_one_out(int m, const double* a, const double* rhs, int n, double* residuals,
                        const std::uint8_t* refitted = nullptr) {
  if (m > kDenseSolveMaxOrder) return gs::kNoMemory;
  const std::size_t ms = static_cast<std::size_t>(m);
  const std::uint64_t bytes = static_cast<std::uint64_t>(ms) * ms * 8 * 2 + DenseSolveBytes(m, m);
  if (bytes > DenseSolveMemoryBudget()) return gs::kNoMemory;
  std::vector<double> identity, inverse;
  try {
    identity.assign(ms * ms, 0.0);
    inverse.resize(ms * ms);
  } catch (const std::bad_alloc&) {
    return gs::kNoMemory;
  }
  for (std::size_t i = 0; i < ms; ++i) identity[i * ms + i] = 1.0;
  DenseSolveInfo info{};
  if (SolveDenseSystemChecked(m, m, a, identity.data(), inverse.data(), &info) != 0)
    return info.result == kDenseNoMemory || info.result == kDenseBadSize ? gs::kNoMemory : gs::kSingular;
  for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
    const double* row = &inverse[k * ms];
    double c = 0.0;
    for (std::size_t j = 0; j < ms; ++j) c += row[j] * rhs[j];
    const double d = row[k];
    if (refitted && refitted[k]) {
      residuals[k] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    if (d == 0.0 || !std::isfinite(d) || !std::isfinite(c)) return gs::kSingular;
    residuals[k] = c / d;
  }
  return gs::kSuccess;
}

// Marks the points whose removal leaves the others in an affine space of
// fewer dimensions than `rank` (the span of all of them): the scatter
// matrix of the others is that of all less (1 + 1/(n-1)) d d^T, with d the
// point's offset from the centroid.
void mark_span_dropping_points(int count, const double* x, const double* y, const double* z, int rank,
                               std::uint8_t* refit) {
  if (count < 2 || rank < 1) return;
  double o[3], scatter[3][3];
  centred_scatter(count, x, y, z, o, scatter);
  const double weight = 1.0 + 1.0 / (count - 1);
  for (int k = 0; k < count; ++k) {
    const double d[3] = {x[k] - o[0], y[k] - o[1], z[k] - o[2]};
    double m[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] = scatter[r][c] - weight * d[r] * d[c];
    double values[3], vectors[3][3];
    symmetric_eigen3(m, values, vectors);
    // The subtraction leaves round-off of some 1e-16 of the largest value
    // where the others are flat: anything near that is taken as flat, and
    // such points are refitted, which is exact either way.
    int others = 0;
    for (double v : values)
      if (v > values[0] * 1e-12 && v > 0.0) ++others;
    if (others < rank) refit[k] = 1;
  }
}

}  // namespace

int gridding_detail::kernel_leave_one_out(const MethodState* initialised, int count, const double* x, const double* y,
                                          const double* z, const double* values, double* residuals,
                                          std::uint8_t* refit) {
  MethodState s = *initialised;
  store_points(&s, count, x, y, z, values);
  s.coefficients = nullptr;
  for (int k = 0; k < count; ++k) refit[k] = 0;
  if (count < 2) return gs::kSingular;
  const std::size_t n = static_cast<std::size_t>(count);
  std::vector<double> coef, diag;
  try {
    coef.resize(n);
    diag.resize(n);
  } catch (const std::bad_alloc&) {
    return gs::kNoMemory;
  }
  FitStages stages(&s, count, true);
  if (s.method == 2) {
    const auto kind = gridding_detail::KernelKind::kMultiquadric;
    bool solved = false;
    if (count >= 8 && projected_fits_budget(count)) {
      auto* a = static_cast<double*>(quandor::sys::allocate_large_block(n * n * sizeof(double)));
      if (a) {
        if (fill_kernel(&s, kind, s.r2, count, n, a, &stages))
          solved = solve_projected_multiquadric(count, a, values, s.threads, stages, coef.data(), diag.data());
        quandor::sys::free_large_block(a);
      }
    }
    if (stages.stopped()) return gs::kAborted;
    if (!solved) {
      if (!kernel_fits_budget(count)) return gs::kNoMemory;
      std::vector<double> a;
      try {
        a.resize(n * n);
      } catch (const std::bad_alloc&) {
        return gs::kNoMemory;
      }
      fill_kernel(&s, kind, s.r2, count, n, a.data());
      return dense_leave_one_out(count, a.data(), values, count, residuals);
    }
  } else {
    const AffineSpan span = affine_span(count, x, y, z);
    const int q = 1 + span.rank;
    std::vector<double> pcols;
    if (!polynomial_columns(span, count, x, y, z, pcols)) return gs::kNoMemory;
    mark_span_dropping_points(count, x, y, z, span.rank, refit);
    bool solved = false;
    double beta[4] = {0.0, 0.0, 0.0, 0.0};
    if (count >= 2 * q + 4 && projected_fits_budget(count)) {
      auto* a = static_cast<double*>(quandor::sys::allocate_large_block(n * n * sizeof(double)));
      if (a) {
        if (fill_upper(&s, kernel_of(s.method), 0.0, count, n, a, &stages))
          solved = solve_projected_spline(count, a, pcols, q, values, s.threads, stages, coef.data(), beta,
                                          diag.data(), refit);
        quandor::sys::free_large_block(a);
      }
    }
    if (stages.stopped()) return gs::kAborted;
    if (!solved) {
      const std::size_t m = n + static_cast<std::size_t>(q);
      if (!kernel_fits_budget(static_cast<std::int64_t>(m))) return gs::kNoMemory;
      std::vector<double> a, rhs;
      try {
        a.resize(m * m);
        rhs.resize(m);
      } catch (const std::bad_alloc&) {
        return gs::kNoMemory;
      }
      // The balanced system D A D has the same residuals c_k / (A^-1)_kk.
      double kernel_scale = 1.0, column_scale[4];
      full_spline_system(&s, count, pcols, q, values, a.data(), rhs.data(), &kernel_scale, column_scale);
      return dense_leave_one_out(static_cast<int>(m), a.data(), rhs.data(), count, residuals, refit);
    }
  }
  for (std::size_t k = 0; k < n; ++k)
    residuals[k] = refit[k] ? std::numeric_limits<double>::quiet_NaN() : coef[k] / diag[k];
  return gs::kSuccess;
}

const InterpolationMethod kInterpolationMethods[kMethodCount] = {
    {VMconstant_init, VMconstant_prepare, VMconstant_evaluate, VMconstant_release},
    {VMinvdist_init, VMinvdist_prepare, VMinvdist_evaluate, VMinvdist_release},
    {VMmultiquadric_init, VMmultiquadric_prepare, VMmultiquadric_evaluate, VMmultiquadric_release},
    {VMinvdist_init, VMinvdist_prepare, VMinvdist_evaluate, VMinvdist_release},
    {VMspline_init, VMspline_prepare, VMspline_evaluate, VMspline_release},
    {VMspline_init, VMspline_prepare, VMspline_evaluate, VMspline_release},
};

const char* const kInterpolationMethodNames[kMethodCount] = {
    "Constant", "Metric", "Multiquadric", "Shepard", "Thinplate Spline", "Volume Spline",
};

const char* const kKrigingMethodNames[3] = {"Simple Kriging", "Ordinary Kriging", "Universal Kriging"};

const char* VMmethod_name(int method) {
  if (method >= 0 && method < kMethodCount) return kInterpolationMethodNames[method];
  if (VMis_kriging(method)) return kKrigingMethodNames[method - kSimpleKriging];
  return "";
}
