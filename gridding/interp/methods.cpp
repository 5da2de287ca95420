// The four implementations behind the six rows of the method table:
// constant, inverse distance (Metric, Shepard), multiquadric, and the radial
// splines with a linear part (thin-plate r^2 ln r, volume r^3).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <algorithm>

#include "gridding/interp/gridding.h"
#include "gridding/interp/parallel.h"
#include "model/matrix.h"

namespace gs = gridding_status;
using gridding_detail::parallel_for;

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info);
void dpocon_(const char* uplo, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info);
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

// A kernel matrix of order n needs n*n doubles besides the solver's own
// copy; both must fit the budget before anything is allocated.
// Kernel systems from this many points on are solved by the projected
// Cholesky factorisations.
constexpr int kProjectedSplineMinCount = 200;

bool kernel_fits_budget(std::int64_t order) {
  if (order > kDenseSolveMaxOrder) return false;
  const std::uint64_t bytes = static_cast<std::uint64_t>(order) * static_cast<std::uint64_t>(order) * 8 +
                              DenseSolveBytes(order, 1);
  return bytes <= DenseSolveMemoryBudget();
}

// Fills the symmetric n x n kernel block of a row-major matrix of row length
// `ld`: the upper triangle is computed row by row (rows spread over the
// threads) and mirrored.
template <class Kernel>
void fill_kernel(const MethodState* s, int n, std::size_t ld, double* a, Kernel kernel) {
  parallel_for(s->threads, n, 16, [&](std::int64_t row) {
    const std::size_t i = static_cast<std::size_t>(row);
    const double pi[3] = {s->x[i], s->y[i], s->z[i]};
    for (std::size_t j = i; j < static_cast<std::size_t>(n); ++j) {
      const double pj[3] = {s->x[j], s->y[j], s->z[j]};
      a[i * ld + j] = kernel(pi, pj);
    }
  });
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    for (std::size_t j = 0; j < i; ++j) a[i * ld + j] = a[j * ld + i];
}


// The spline systems [K P; P^T 0] [a; c] = [f; 0] with K = (r^2 ln r) or
// (r^3) and P = [1 x y z]: both kernels are conditionally positive definite
// of order 2, so K is positive definite on the vectors orthogonal to the
// linear polynomials. With P = Q [R; 0] (four Householder reflections),
// a = Q [0; w] and Z^T K Z w = Z^T f is solved by Cholesky (a third of the
// arithmetic of LU), then R c = (Q^T f)[0:4] - (Q^T K Q)[0:4, 4:] w. `a` holds
// the m x m row-major system (m = n + 4) with K in its top-left block; the
// block is overwritten. Returns false when the projection does not apply
// (rank-deficient P, Cholesky or conditioning failure, memory): the caller
// then solves the full system.
bool solve_projected_spline(int count, double* a, const double* x, const double* y, const double* z,
                            const double* values, double* coefficients) {
  const std::size_t n = static_cast<std::size_t>(count), m = n + 4;
  if (count < 8) return false;
  std::vector<double> p, f, v, s;
  try {
    p.resize(n * 4);
    f.assign(values, values + n);
    v.resize(4 * n);
    s.resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) p[i * 4] = 1.0, p[i * 4 + 1] = x[i], p[i * 4 + 2] = y[i], p[i * 4 + 3] = z[i];
  double pnorm = 0.0;
  for (double e : p) pnorm = std::max(pnorm, std::fabs(e));
  double r[4][4] = {};
  std::vector<double> beta(4);
  for (std::size_t k = 0; k < 4; ++k) {
    double* vk = &v[k * n];
    double norm2 = 0.0;
    for (std::size_t i = k; i < n; ++i) norm2 += p[i * 4 + k] * p[i * 4 + k];
    const double alpha = p[k * 4 + k], norm = std::sqrt(norm2);
    if (norm <= 1e-12 * pnorm * std::sqrt(static_cast<double>(n))) return false;  // P rank-deficient
    const double b = alpha > 0 ? -norm : norm;
    for (std::size_t i = 0; i < n; ++i) vk[i] = i < k ? 0.0 : p[i * 4 + k];
    vk[k] -= b;
    double vv = 0.0;
    for (std::size_t i = k; i < n; ++i) vv += vk[i] * vk[i];
    beta[k] = vv > 0 ? 2.0 / vv : 0.0;
    // Remaining columns of P and the right-hand side.
    for (std::size_t col = k; col < 4; ++col) {
      double d = 0.0;
      for (std::size_t i = k; i < n; ++i) d += vk[i] * p[i * 4 + col];
      d *= beta[k];
      for (std::size_t i = k; i < n; ++i) p[i * 4 + col] -= d * vk[i];
    }
    double d = 0.0;
    for (std::size_t i = k; i < n; ++i) d += vk[i] * f[i];
    d *= beta[k];
    for (std::size_t i = k; i < n; ++i) f[i] -= d * vk[i];
    // K <- H K H = K - v q^T - q v^T with s = beta K v, q = s - (beta/2)(v^T s) v.
    // Rows above k change too (through q); v is zero there.
    for (std::size_t i = 0; i < n; ++i) {
      double t = 0.0;
      const double* row = a + i * m;
      for (std::size_t j = k; j < n; ++j) t += row[j] * vk[j];
      s[i] = beta[k] * t;
    }
    double vs = 0.0;
    for (std::size_t i = k; i < n; ++i) vs += vk[i] * s[i];
    const double g = 0.5 * beta[k] * vs;
    for (std::size_t i = k; i < n; ++i) s[i] -= g * vk[i];
    for (std::size_t i = 0; i < n; ++i) {
      double* row = a + i * m;
      const double vi = vk[i], si = s[i];
      for (std::size_t j = 0; j < n; ++j) row[j] -= vi * s[j] + si * vk[j];
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = i; j < 4; ++j) r[i][j] = p[static_cast<std::size_t>(i) * 4 + j];
  // Cholesky of the projected block (rows and columns 4..n-1).
  const int nz = count - 4, lda = static_cast<int>(m), one = 1;
  double* c_block = a + 4 * m + 4;
  double anorm = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(nz); ++i) {
    double t = 0.0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(nz); ++j) t += std::fabs(c_block[i * m + j]);
    anorm = std::max(anorm, t);
  }
  int info = 0;
  const char uplo = 'L';
  dpotrf_(&uplo, &nz, c_block, &lda, &info);
  if (info != 0) return false;
  double rcond = 0.0;
  std::vector<double> work;
  std::vector<int> iwork;
  try {
    work.resize(3 * static_cast<std::size_t>(nz));
    iwork.resize(static_cast<std::size_t>(nz));
  } catch (const std::bad_alloc&) {
    return false;
  }
  dpocon_(&uplo, &nz, c_block, &lda, &anorm, &rcond, work.data(), iwork.data(), &info);
  t_kernelRcond = rcond;
  if (info != 0 || !(rcond >= kDenseSolveMinRcond)) return false;
  std::vector<double> w(f.begin() + 4, f.end());
  dpotrs_(&uplo, &nz, &one, c_block, &lda, w.data(), &nz, &info);
  if (info != 0) return false;
  // R c = (Q^T f)[0:4] - (Q^T K Q)[0:4, 4:] w.
  double rhs4[4];
  for (std::size_t i = 0; i < 4; ++i) {
    double t = f[i];
    const double* row = a + i * m + 4;
    for (std::size_t j = 0; j < static_cast<std::size_t>(nz); ++j) t -= row[j] * w[j];
    rhs4[i] = t;
  }
  double cpoly[4];
  for (int i = 3; i >= 0; --i) {
    double t = rhs4[i];
    for (int j = i + 1; j < 4; ++j) t -= r[i][j] * cpoly[j];
    cpoly[i] = t / r[i][i];
  }
  // a = H1 H2 H3 H4 [0; w].
  std::vector<double> coef(n, 0.0);
  for (std::size_t i = 4; i < n; ++i) coef[i] = w[i - 4];
  for (int k = 3; k >= 0; --k) {
    const double* vk = &v[static_cast<std::size_t>(k) * n];
    double d = 0.0;
    for (std::size_t i = static_cast<std::size_t>(k); i < n; ++i) d += vk[i] * coef[i];
    d *= beta[static_cast<std::size_t>(k)];
    for (std::size_t i = static_cast<std::size_t>(k); i < n; ++i) coef[i] -= d * vk[i];
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(coef[i])) return false;
  std::copy(coef.begin(), coef.end(), coefficients);
  for (int i = 0; i < 4; ++i) coefficients[n + static_cast<std::size_t>(i)] = cpoly[i];
  return true;
}

// The multiquadric system K a = f with K = sqrt(r^2 + c^2) (c = 0: r): -K
// is conditionally positive definite of order 1, so with the reflection H
// that maps the constant vector onto e1, H K H = [alpha b^T; b C] has C
// negative definite. C is factored by Cholesky (of -C), and the bordered
// system is closed through the Schur complement alpha - b^T C^-1 b. `a` is
// the n x n row-major kernel, overwritten. Returns false when this does not
// apply; the caller then solves the full system.
bool solve_projected_multiquadric(int count, double* a, const double* values, double* coefficients) {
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
  const int nc = count - 1, lda = count, two = 2;
  double* c_block = a + n + 1;
  double anorm = 0.0;
  for (std::size_t i = 0; i < n - 1; ++i) {
    double t = 0.0;
    for (std::size_t j = 0; j < n - 1; ++j) t += std::fabs(c_block[i * n + j]);
    anorm = std::max(anorm, t);
  }
  const double alpha = -a[0];
  std::vector<double> rhs(2 * (n - 1)), work(3 * (n - 1));
  std::vector<int> iwork(n - 1);
  for (std::size_t i = 0; i < n - 1; ++i) {
    rhs[i] = -a[(i + 1) * n];  // b
    rhs[n - 1 + i] = f[i + 1];  // g1
  }
  int info = 0;
  const char uplo = 'L';
  dpotrf_(&uplo, &nc, c_block, &lda, &info);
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
  double* a = new (std::nothrow) double[n * n];
  if (!coefficients || !a) {
    delete[] coefficients;
    delete[] a;
    return gs::kNoMemory;
  }
  const double r2 = state->r2;
  fill_kernel(state, count, n, a,
              [r2](const double* p, const double* q) { return VMmultiquadric_basis(p, q, r2); });
  bool solved = false;
  if (count >= kProjectedSplineMinCount) {
    solved = solve_projected_multiquadric(count, a, values, coefficients);
    if (!solved)
      fill_kernel(state, count, n, a, [r2](const double* p, const double* q) { return VMmultiquadric_basis(p, q, r2); });
  }
  const int status = solved ? gs::kSuccess : solve_status(count, a, values, coefficients);
  delete[] a;
  if (status != gs::kSuccess) {
    delete[] coefficients;
    return status;
  }
  state->coefficients = coefficients;
  return gs::kSuccess;
}

double VMmultiquadric_evaluate(const MethodState* s, const double p[3]) {
  double sum = 0.0;
  for (int i = 0; i < s->count; ++i) {
    const double dx = p[0] - s->x[i], dy = p[1] - s->y[i], dz = p[2] - s->z[i];
    sum += s->coefficients[i] * std::sqrt(dx * dx + dy * dy + dz * dz + s->r2);
  }
  return sum;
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

int VMspline_prepare(MethodState* state, int count, const double* x, const double* y, const double* z,
                     const double* values) {
  store_points(state, count, x, y, z, values);
  state->coefficients = nullptr;
  if (count < 0) return gs::kSuccess;
  const std::int64_t m64 = static_cast<std::int64_t>(count) + 4;
  if (count >= 4 && !kernel_fits_budget(m64)) return gs::kNoMemory;
  const std::size_t n = static_cast<std::size_t>(count), m = static_cast<std::size_t>(m64);
  double* coefficients = new (std::nothrow) double[m];
  double* rhs = new (std::nothrow) double[m];
  double* a = count >= 4 ? new (std::nothrow) double[m * m] : nullptr;
  if (!coefficients || !rhs || (count >= 4 && !a)) {
    delete[] coefficients;
    delete[] rhs;
    delete[] a;
    return gs::kNoMemory;
  }
  for (std::size_t i = 0; i < n; ++i) rhs[i] = values[i];
  for (std::size_t i = n; i < m; ++i) rhs[i] = 0.0;
  int status = gs::kSuccess;
  if (count < 4) {
    std::memcpy(coefficients, rhs, m * sizeof(double));
  } else {
    if (state->method == 4) fill_kernel(state, count, m, a, VMthinplate_basis);
    else fill_kernel(state, count, m, a, VMvolume_spline_basis);
    for (std::size_t i = 0; i < n; ++i) {
      a[i * m + n] = a[n * m + i] = 1.0;
      a[i * m + n + 1] = a[(n + 1) * m + i] = x[i];
      a[i * m + n + 2] = a[(n + 2) * m + i] = y[i];
      a[i * m + n + 3] = a[(n + 3) * m + i] = z[i];
    }
    for (std::size_t i = n; i < m; ++i)
      for (std::size_t j = n; j < m; ++j) a[i * m + j] = 0.0;
    // Large systems go through the projected Cholesky solve; a failure
    // there (coplanar points, conditioning) falls back to the full system,
    // which is rebuilt since the projection overwrote its kernel block.
    bool solved = false;
    if (count >= kProjectedSplineMinCount) {
      solved = solve_projected_spline(count, a, x, y, z, values, coefficients);
      if (!solved) {
        if (state->method == 4) fill_kernel(state, count, m, a, VMthinplate_basis);
        else fill_kernel(state, count, m, a, VMvolume_spline_basis);
      }
    }
    status = solved ? gs::kSuccess : solve_status(static_cast<int>(m), a, rhs, coefficients);
  }
  delete[] a;
  delete[] rhs;
  if (status != gs::kSuccess) {
    delete[] coefficients;
    return status;
  }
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
  double sum = 0.0;
  if (s->method == 4) {
    for (int i = 0; i < n; ++i) {
      const double dx = p[0] - s->x[i], dy = p[1] - s->y[i], dz = p[2] - s->z[i];
      const double d2 = dx * dx + dy * dy + dz * dz;
      sum += c[i] * (d2 == 0.0 ? 0.0 : 0.5 * d2 * std::log(d2));
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const double dx = p[0] - s->x[i], dy = p[1] - s->y[i], dz = p[2] - s->z[i];
      const double d2 = dx * dx + dy * dy + dz * dz;
      sum += c[i] * (d2 * std::sqrt(d2));
    }
  }
  return sum + c[n] + c[n + 1] * p[0] + c[n + 2] * p[1] + c[n + 3] * p[2];
}

void VMspline_release(MethodState* state) {
  delete[] state->coefficients;
  state->coefficients = nullptr;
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
