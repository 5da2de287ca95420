// Radial kernels four points at a time. The loops are written once over
// four-lane vectors (the compiler's vector extensions) and built twice: for
// the baseline instruction set and for AVX2, chosen at run time. The file
// is compiled without floating-point contraction, so both builds round
// every operation alike.
#include "gridding/interp/kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace gridding_detail {
namespace {

#define KERNEL_INLINE inline __attribute__((always_inline))

typedef double v4d __attribute__((vector_size(32)));
typedef std::int64_t v4i __attribute__((vector_size(32)));
typedef std::uint64_t v4u __attribute__((vector_size(32)));

KERNEL_INLINE v4d splat(double v) { return v4d{v, v, v, v}; }
KERNEL_INLINE v4u splat_u(std::uint64_t v) { return v4u{v, v, v, v}; }
KERNEL_INLINE v4i splat_i(std::int64_t v) { return v4i{v, v, v, v}; }
// Lanes of a where mask is set (all ones), else of b.
KERNEL_INLINE v4d select(v4i mask, v4d a, v4d b) {
  return (v4d)(((v4u)mask & (v4u)a) | (~(v4u)mask & (v4u)b));
}
KERNEL_INLINE v4d load(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
KERNEL_INLINE void store(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }
// Lane by lane (the file is built without errno from the math functions, so
// this is one square-root instruction per lane or per vector).
KERNEL_INLINE v4d vsqrt(v4d a) { return v4d{std::sqrt(a[0]), std::sqrt(a[1]), std::sqrt(a[2]), std::sqrt(a[3])}; }

// fdlibm's logarithm (e_log.c) on four positive finite lanes: x = 2^k m
// with m in [sqrt(2)/2, sqrt(2)), f = m - 1, s = f / (2 + f) and
// log(1 + f) = f - hfsq + s (hfsq + R(s^2)), R a degree-14 even polynomial;
// error below one unit in the last place.
KERNEL_INLINE v4d log4(v4d x) {
  constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kLg1 = 6.666666666666735130e-01, kLg2 = 3.999999999940941908e-01,
                   kLg3 = 2.857142874366239149e-01, kLg4 = 2.222219843214978396e-01,
                   kLg5 = 1.818357216161805012e-01, kLg6 = 1.531383769920937332e-01,
                   kLg7 = 1.479819860511658591e-01;
  // Subnormal inputs are scaled by 2^54 first.
  const v4i subnormal = (v4i)x < splat_i(0x0010000000000000LL);
  const v4d xs = select(subnormal, x * splat(0x1p54), x);
  const v4u bits = (v4u)xs;
  const v4i hx = (v4i)((bits >> 32) & splat_u(0xFFFFF));  // high 20 bits of the mantissa
  // The exponent field as a double, exactly.
  const v4d field = (v4d)((bits >> 52) | splat_u(0x4330000000000000ULL)) - splat(0x1p52);
  // m or m / 2, whichever lies in [sqrt(2)/2, sqrt(2)).
  const v4i halve = hx >= splat_i(0x6a09c);
  const v4d m = (v4d)((bits & splat_u(0x000FFFFFFFFFFFFFULL)) |
                      ((v4u)halve & splat_u(0x3FE0000000000000ULL)) |
                      (~(v4u)halve & splat_u(0x3FF0000000000000ULL)));
  const v4d k = field - splat(1023.0) - select(subnormal, splat(54.0), splat(0.0)) +
                select(halve, splat(1.0), splat(0.0));
  const v4d f = m - splat(1.0);
  const v4d s = f / (splat(2.0) + f);
  const v4d z = s * s;
  const v4d w = z * z;
  const v4d t1 = w * (splat(kLg2) + w * (splat(kLg4) + w * splat(kLg6)));
  const v4d t2 = z * (splat(kLg1) + w * (splat(kLg3) + w * (splat(kLg5) + w * splat(kLg7))));
  const v4d r = t2 + t1;
  const v4d hfsq = splat(0.5) * f * f;
  const v4d wide = k * splat(kLn2Hi) - ((hfsq - (s * (hfsq + r) + k * splat(kLn2Lo))) - f);
  const v4d narrow = k * splat(kLn2Hi) - ((s * (f - r) - k * splat(kLn2Lo)) - f);
  const v4i use_wide = (hx > splat_i(0x6147a)) & (hx < splat_i(0x6b851));
  return select(use_wide, wide, narrow);
}

template <int Kind>
KERNEL_INLINE v4d phi(v4d s, double r2) {
  if constexpr (Kind == 0) {
    const v4d v = (splat(0.5) * s) * log4(s);
    return select(s == splat(0.0), splat(0.0), v);
  } else if constexpr (Kind == 1) {
    return s * vsqrt(s);
  } else {
    return vsqrt(s + splat(r2));
  }
}

// Squared distances from p to four points, as dx*dx + dy*dy + dz*dz.
KERNEL_INLINE v4d squared_distance(const double* x, const double* y, const double* z, const double p[3]) {
  const v4d dx = splat(p[0]) - load(x), dy = splat(p[1]) - load(y), dz = splat(p[2]) - load(z);
  return dx * dx + dy * dy + dz * dz;
}

// The last n % 8 points, copied into full blocks of eight; the spare lanes
// take the first point with a weight of 0.
struct Tail {
  double x[8], y[8], z[8], c[8];
};

KERNEL_INLINE int fill_tail(Tail& t, int n, int from, const double* x, const double* y, const double* z,
                            const double* c) {
  const int rest = n - from;
  for (int l = 0; l < 8; ++l) {
    const int i = l < rest ? from + l : 0;
    t.x[l] = x[i], t.y[l] = y[i], t.z[l] = z[i];
    t.c[l] = (c && l < rest) ? c[i] : 0.0;
  }
  return rest;
}

template <int Kind>
KERNEL_INLINE double sum_body(int n, const double* x, const double* y, const double* z, const double* c,
                              const double p[3], double r2) {
  v4d acc0 = splat(0.0), acc1 = splat(0.0);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const v4d s0 = squared_distance(x + i, y + i, z + i, p);
    const v4d s1 = squared_distance(x + i + 4, y + i + 4, z + i + 4, p);
    acc0 += load(c + i) * phi<Kind>(s0, r2);
    acc1 += load(c + i + 4) * phi<Kind>(s1, r2);
  }
  if (i < n) {
    Tail t;
    fill_tail(t, n, i, x, y, z, c);
    acc0 += load(t.c) * phi<Kind>(squared_distance(t.x, t.y, t.z, p), r2);
    acc1 += load(t.c + 4) * phi<Kind>(squared_distance(t.x + 4, t.y + 4, t.z + 4, p), r2);
  }
  return ((acc0[0] + acc0[1]) + (acc0[2] + acc0[3])) + ((acc1[0] + acc1[1]) + (acc1[2] + acc1[3]));
}

template <int Kind>
KERNEL_INLINE void row_body(int n, const double* x, const double* y, const double* z, const double p[3], double r2,
                            double* out) {
  int j = 0;
  for (; j + 4 <= n; j += 4) store(out + j, phi<Kind>(squared_distance(x + j, y + j, z + j, p), r2));
  if (j < n) {
    Tail t;
    const int rest = fill_tail(t, n, j, x, y, z, nullptr);
    double v[4];
    store(v, phi<Kind>(squared_distance(t.x, t.y, t.z, p), r2));
    for (int l = 0; l < rest; ++l) out[j + l] = v[l];
  }
}

KERNEL_INLINE void log_body(int n, const double* in, double* out) {
  int j = 0;
  for (; j + 4 <= n; j += 4) store(out + j, log4(load(in + j)));
  if (j < n) {
    double a[4] = {1.0, 1.0, 1.0, 1.0}, v[4];
    for (int l = 0; j + l < n; ++l) a[l] = in[j + l];
    store(v, log4(load(a)));
    for (int l = 0; j + l < n; ++l) out[j + l] = v[l];
  }
}

KERNEL_INLINE double sum_any(KernelKind kind, int n, const double* x, const double* y, const double* z,
                             const double* c, const double p[3], double r2) {
  switch (kind) {
    case KernelKind::kThinPlate: return sum_body<0>(n, x, y, z, c, p, r2);
    case KernelKind::kVolume: return sum_body<1>(n, x, y, z, c, p, r2);
    default: return sum_body<2>(n, x, y, z, c, p, r2);
  }
}

KERNEL_INLINE void row_any(KernelKind kind, int n, const double* x, const double* y, const double* z,
                           const double p[3], double r2, double* out) {
  switch (kind) {
    case KernelKind::kThinPlate: return row_body<0>(n, x, y, z, p, r2, out);
    case KernelKind::kVolume: return row_body<1>(n, x, y, z, p, r2, out);
    default: return row_body<2>(n, x, y, z, p, r2, out);
  }
}

double sum_baseline(KernelKind kind, int n, const double* x, const double* y, const double* z, const double* c,
                    const double p[3], double r2) {
  return sum_any(kind, n, x, y, z, c, p, r2);
}
void row_baseline(KernelKind kind, int n, const double* x, const double* y, const double* z, const double p[3],
                  double r2, double* out) {
  row_any(kind, n, x, y, z, p, r2, out);
}
void log_baseline(int n, const double* in, double* out) { log_body(n, in, out); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) double sum_avx2(KernelKind kind, int n, const double* x, const double* y,
                                                const double* z, const double* c, const double p[3], double r2) {
  return sum_any(kind, n, x, y, z, c, p, r2);
}
__attribute__((target("avx2"))) void row_avx2(KernelKind kind, int n, const double* x, const double* y,
                                              const double* z, const double p[3], double r2, double* out) {
  row_any(kind, n, x, y, z, p, r2, out);
}
__attribute__((target("avx2"))) void log_avx2(int n, const double* in, double* out) { log_body(n, in, out); }

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

double kernel_sum(KernelKind kind, int n, const double* x, const double* y, const double* z, const double* c,
                  const double p[3], double r2) {
  if (n <= 0) return 0.0;
#if defined(__x86_64__)
  if (has_avx2()) return sum_avx2(kind, n, x, y, z, c, p, r2);
#endif
  return sum_baseline(kind, n, x, y, z, c, p, r2);
}

void kernel_row(KernelKind kind, int n, const double* x, const double* y, const double* z, const double p[3],
                double r2, double* out) {
  if (n <= 0) return;
#if defined(__x86_64__)
  if (has_avx2()) return row_avx2(kind, n, x, y, z, p, r2, out);
#endif
  row_baseline(kind, n, x, y, z, p, r2, out);
}

void kernel_log(int n, const double* in, double* out) {
  if (n <= 0) return;
#if defined(__x86_64__)
  if (has_avx2()) return log_avx2(n, in, out);
#endif
  log_baseline(n, in, out);
}

}  // namespace gridding_detail
