// The four implementations behind the six rows of the method table:
// constant, inverse distance (Metric, Shepard), multiquadric, and the radial
// splines with a linear part (thin-plate r^2 ln r, volume r^3).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gridding/interp/gridding.h"
#include "gridding/interp/parallel.h"
#include "model/matrix.h"

namespace gs = gridding_status;
using gridding_detail::parallel_for;

namespace {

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
  if (SolveDenseSystemChecked(n, 1, a, rhs, coefficients, &info) == 0) return gs::kSuccess;
  return info.result == kDenseNoMemory || info.result == kDenseBadSize ? gs::kNoMemory : gs::kSingular;
}

// A kernel matrix of order n needs n*n doubles besides the solver's own
// copy; both must fit the budget before anything is allocated.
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

}  // namespace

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
  const int status = solve_status(count, a, values, coefficients);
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
    status = solve_status(static_cast<int>(m), a, rhs, coefficients);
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
