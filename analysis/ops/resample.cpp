#include "analysis/ops/resample.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/ops/ops_common.h"
#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/placement.h"
#include "model/status_codes.h"
#include "model/workspace.h"

using quandor::analysis::ops::copy_field_texts;
using quandor::analysis::ops::FloatRange;
using quandor::analysis::ops::fits_memory_budget;
using quandor::analysis::ops::is_value_field;
using quandor::analysis::ops::structured_grid_of;

ResampleSettings& ResampleState() {
  static ResampleSettings settings;
  return settings;
}

bool SetResampleSource(ResampleSettings& settings, Dataset* dataset) {
  StructuredGrid* g = structured_grid_of(dataset);
  if (!g) {
    settings.sourceDataset = nullptr;
    settings.sourceGrid = nullptr;
    return false;
  }
  settings.sourceDataset = dataset;
  settings.sourceGrid = g;
  settings.mode = kResampleNodeCount;
  for (int a = 0; a < 3; ++a) {
    settings.enabled[a] = 1;
    settings.factor[a] = static_cast<int>(g->dims[a]);
  }
  UpdateResampleCounts(settings);
  return true;
}

void SetResampleMode(ResampleSettings& settings, int mode) {
  settings.mode = static_cast<std::uint8_t>(std::clamp(mode, 0, 3));
  for (int a = 0; a < 3; ++a) {
    switch (settings.mode) {
      case kResampleInsertNodes: settings.factor[a] = 0; break;
      case kResampleNodeCount: settings.factor[a] = settings.sourceGrid ? int(settings.sourceGrid->dims[a]) : 1; break;
      default: settings.factor[a] = 1; break;
    }
  }
  UpdateResampleCounts(settings);
}

void UpdateResampleCounts(ResampleSettings& st) {
  if (!st.sourceGrid) return;
  for (int a = 0; a < 3; ++a) {
    const int S = static_cast<int>(st.sourceGrid->dims[a]);
    int& f = st.factor[a];
    const bool on = st.enabled[a] != 0;
    switch (st.mode) {
      case kResampleEveryNth:
        f = on ? std::clamp(f, 1, std::max(1, S - 1)) : 1;
        st.newCount[a] = (S - 1) / f + 1;
        break;
      case kResampleBlockAverage:
        f = on ? std::clamp(f, 1, std::max(1, S / 2)) : 1;
        st.newCount[a] = S / f;
        break;
      case kResampleInsertNodes:
        // The count must stay a 32-bit count: S + (S - 1) f <= INT_MAX.
        f = on ? std::clamp(f, 0, S > 1 ? (INT_MAX - S) / (S - 1) : 0) : 0;
        st.newCount[a] = S + (S - 1) * f;
        break;
      default:
        f = S == 1 ? 1 : (on ? std::max(f, 2) : S);
        st.newCount[a] = f;
        break;
    }
  }
  st.blockWeight = st.mode == kResampleBlockAverage
                       ? 1.0 / (double(st.factor[0]) * double(st.factor[1]) * double(st.factor[2]))
                       : 1.0;
}

ResampleAxisSteps ResampleSourcePositions(const ResampleSettings& st, int axis) {
  ResampleAxisSteps steps;
  const int N = std::max(1, st.newCount[axis]);
  steps.s.resize(N);
  steps.a.assign(N, 0);
  if (st.mode == kResampleEveryNth || st.mode == kResampleBlockAverage) {
    for (int n = 0; n < N; ++n) steps.s[n] = n * st.factor[axis];
    return steps;
  }
  const int S = st.sourceGrid ? static_cast<int>(st.sourceGrid->dims[axis]) : 1;
  const long long L = S - 1, M = N - 1;
  steps.M = static_cast<int>(M);
  if (M == 0 || L == 0) {
    std::fill(steps.s.begin(), steps.s.end(), 0);
    return steps;
  }
  const long long q = L / M, r = L - q * M;
  long long s = 0, rem = 0;
  for (int n = 0; n < N; ++n) {
    steps.s[n] = static_cast<int>(s);
    steps.a[n] = static_cast<int>(rem);
    rem += r;
    if (rem >= M) {
      ++s;
      rem -= M;
    }
    s += q;
  }
  return steps;
}

// Samplers -------------------------------------------------------------------

namespace {

inline float coord_at(const ResampleSource& src, int s0, int s1, int s2) {
  const StructuredGrid* g = src.grid;
  const long long off = (long long)s2 * g->strides[src.axis][0] + (long long)s1 * g->strides[src.axis][1] +
                        (long long)s0 * g->strides[src.axis][2];
  float v;
  std::memcpy(&v, reinterpret_cast<const char*>(g->coords[src.axis]) + off, sizeof v);
  return v;
}

inline double value_at(const ResampleSource& src, int s0, int s1, int s2) {
  const StructuredGrid* g = src.grid;
  const std::size_t node = std::size_t(s0) + std::size_t(g->dims[0]) * (std::size_t(s1) + std::size_t(g->dims[1]) * s2);
  return src.field->get_value(src.field, node * src.order + src.component);
}

// The trilinear rule that reads a neighbour only along axes whose remainder
// is not 0 (so the last node of an axis never reads past it).
template <typename Read>
inline double interpolate(const Read& v, const int s[3], const int a[3], const int M[3]) {
  const double t0 = a[0] ? double(a[0]) / M[0] : 0.0, t1 = a[1] ? double(a[1]) / M[1] : 0.0,
               t2 = a[2] ? double(a[2]) / M[2] : 0.0;
  auto w = [&](int d2, int d1) {
    const double v0 = v(s[0], s[1] + d1, s[2] + d2);
    return a[0] ? (1 - t0) * v0 + t0 * double(v(s[0] + 1, s[1] + d1, s[2] + d2)) : v0;
  };
  auto u = [&](int d2) { return a[1] ? (1 - t1) * w(d2, 0) + t1 * w(d2, 1) : w(d2, 0); };
  return a[2] ? (1 - t2) * u(0) + t2 * u(1) : u(0);
}

template <typename Read>
inline double box_mean(const Read& v, const int s[3], const ResampleSettings& st) {
  double sum = 0;
  for (int i2 = 0; i2 < st.factor[2]; ++i2)
    for (int i1 = 0; i1 < st.factor[1]; ++i1)
      for (int i0 = 0; i0 < st.factor[0]; ++i0) sum += v(s[0] + i0, s[1] + i1, s[2] + i2);
  return sum * st.blockWeight;
}

}  // namespace

double PointSampleCoord(const ResampleSource& src, const int s[3], const int*) { return coord_at(src, s[0], s[1], s[2]); }

double BoxAverageCoord(const ResampleSource& src, const int s[3], const int*) {
  return box_mean([&](int i0, int i1, int i2) { return double(coord_at(src, i0, i1, i2)); }, s, *src.settings);
}

double InterpolateCoord(const ResampleSource& src, const int s[3], const int a[3]) {
  return interpolate([&](int i0, int i1, int i2) { return coord_at(src, i0, i1, i2); }, s, a, src.M);
}

double PointSample(const ResampleSource& src, const int s[3], const int*) { return value_at(src, s[0], s[1], s[2]); }

namespace {

// Runs a blending rule over the values it reads; when one of them is void
// the sample is void.
template <typename Rule>
double void_aware(const ResampleSource& src, const Rule& rule) {
  if (!src.has_void) return rule([&](int i0, int i1, int i2) { return value_at(src, i0, i1, i2); });
  bool touched = false;
  const double v = rule([&](int i0, int i1, int i2) {
    const double x = value_at(src, i0, i1, i2);
    if (x == src.void_read) touched = true;
    return x;
  });
  return touched ? src.void_read : v;
}

}  // namespace

double BoxAverage(const ResampleSource& src, const int s[3], const int*) {
  return void_aware(src, [&](const auto& read) { return box_mean(read, s, *src.settings); });
}

double InterpolateValue(const ResampleSource& src, const int s[3], const int a[3]) {
  return void_aware(src, [&](const auto& read) { return interpolate(read, s, a, src.M); });
}

const ResampleSampler ResampleSamplerTable[8] = {PointSampleCoord, BoxAverageCoord, InterpolateCoord, InterpolateCoord,
                                                 PointSample,      BoxAverage,      InterpolateValue, InterpolateValue};

// Geometry and fields ------------------------------------------------------------

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define QUANDOR_RESAMPLE_WIDE 1
// The two inner loops of the plain float path four nodes at a time, on
// processors that have the wider registers; the same multiplications and
// additions in the same order as the plain loops (no fused ones), so the
// same values.
std::atomic<bool> g_resample_wide_allowed{true};

bool resample_wide_registers() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide && g_resample_wide_allowed.load(std::memory_order_relaxed);
}

// Source row r blended along axis 0 at the new nodes: s and a are the
// source positions and remainders, u0 and t0 the weights.
__attribute__((target("avx2"))) void resample_blend_row_wide(const float* r, const int* s, const int* a,
                                                              const double* u0, const double* t0, double* d, int N0) {
  int n0 = 0;
  for (; n0 + 4 <= N0; n0 += 4) {
    if (a[n0] && a[n0 + 1] && a[n0 + 2] && a[n0 + 3]) {
      // Each node's two neighbours with one load; then the first ones and
      // the second ones gathered in node order.
      auto pair = [&](int m) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + s[m])); };
      const __m256d ab = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_unpacklo_epi64(pair(n0), pair(n0 + 1))));
      const __m256d cd = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_unpacklo_epi64(pair(n0 + 2), pair(n0 + 3))));
      const __m256d v0 = _mm256_permute4x64_pd(_mm256_unpacklo_pd(ab, cd), 0xD8);
      const __m256d v1 = _mm256_permute4x64_pd(_mm256_unpackhi_pd(ab, cd), 0xD8);
      _mm256_storeu_pd(d + n0, _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(u0 + n0), v0),
                                             _mm256_mul_pd(_mm256_loadu_pd(t0 + n0), v1)));
      continue;
    }
    for (int m = n0; m < n0 + 4; ++m) {
      const double v0 = r[s[m]];
      d[m] = a[m] ? u0[m] * v0 + t0[m] * double(r[s[m] + 1]) : v0;
    }
  }
  for (; n0 < N0; ++n0) {
    const double v0 = r[s[n0]];
    d[n0] = a[n0] ? u0[n0] * v0 + t0[n0] * double(r[s[n0] + 1]) : v0;
  }
}

// A new row from four blended source rows (both remainders not 0).
__attribute__((target("avx2"))) void resample_combine_rows_wide(float* o, const double* w00, const double* w01,
                                                                 const double* w10, const double* w11, double t1,
                                                                 double t2, int N0) {
  const __m256d u1v = _mm256_set1_pd(1 - t1), t1v = _mm256_set1_pd(t1), u2v = _mm256_set1_pd(1 - t2),
                t2v = _mm256_set1_pd(t2);
  int n0 = 0;
  for (; n0 + 4 <= N0; n0 += 4) {
    const __m256d lo = _mm256_add_pd(_mm256_mul_pd(u1v, _mm256_loadu_pd(w00 + n0)),
                                     _mm256_mul_pd(t1v, _mm256_loadu_pd(w01 + n0)));
    const __m256d hi = _mm256_add_pd(_mm256_mul_pd(u1v, _mm256_loadu_pd(w10 + n0)),
                                     _mm256_mul_pd(t1v, _mm256_loadu_pd(w11 + n0)));
    _mm_storeu_ps(o + n0, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(u2v, lo), _mm256_mul_pd(t2v, hi))));
  }
  for (; n0 < N0; ++n0)
    o[n0] = static_cast<float>((1 - t2) * ((1 - t1) * w00[n0] + t1 * w01[n0]) + t2 * ((1 - t1) * w10[n0] + t1 * w11[n0]));
}
#endif

struct AllSteps {
  ResampleAxisSteps axis[3];
  int M[3];
  explicit AllSteps(const ResampleSettings& st) {
    for (int a = 0; a < 3; ++a) {
      axis[a] = ResampleSourcePositions(st, a);
      M[a] = axis[a].M;
    }
  }
};

// Plain 32-bit float values to 32-bit float values: the same rules as the
// samplers on the raw arrays, without an accessor call per read.
void resample_plain_float(float* out, const float* in, const StructuredGrid* g, const ResampleSettings& st,
                          const AllSteps& steps, int first2, int last2) {
  const std::size_t S0 = g->dims[0], S01 = std::size_t(g->dims[0]) * g->dims[1];
  const int N0 = st.newCount[0], N1 = st.newCount[1];
  const auto& x = steps.axis[0];
  const auto& y = steps.axis[1];
  const auto& z = steps.axis[2];
  auto read = [&](int i0, int i1, int i2) { return double(in[i0 + S0 * i1 + S01 * i2]); };
  std::size_t e = std::size_t(first2) * N1 * N0;
  if (st.mode == kResampleEveryNth) {
    for (int n2 = first2; n2 < last2; ++n2)
      for (int n1 = 0; n1 < N1; ++n1) {
        const float* row = in + S0 * y.s[n1] + S01 * z.s[n2];
        for (int n0 = 0; n0 < N0; ++n0) out[e++] = row[x.s[n0]];
      }
    return;
  }
  if (st.mode == kResampleBlockAverage) {
    for (int n2 = first2; n2 < last2; ++n2)
      for (int n1 = 0; n1 < N1; ++n1)
        for (int n0 = 0; n0 < N0; ++n0) {
          const int s[3] = {x.s[n0], y.s[n1], z.s[n2]};
          out[e++] = static_cast<float>(box_mean(read, s, st));
        }
    return;
  }
  // Weights along axis 0 once per axis. Each source row is blended along
  // axis 0 once and kept while the new nodes use it; the new rows then blend
  // those along axes 1 and 2, with the same arithmetic as blending the
  // corners node by node.
#if defined(QUANDOR_RESAMPLE_WIDE)
  const bool wide = resample_wide_registers();
#endif
  std::vector<double> t0(N0), u0(N0);
  for (int n0 = 0; n0 < N0; ++n0) {
    t0[n0] = x.a[n0] ? double(x.a[n0]) / x.M : 0.0;
    u0[n0] = 1 - t0[n0];
  }
  // Source row j of plane `plane` blended along axis 0 into d.
  auto blend_row = [&](int plane, int j, double* d) {
    const float* r = in + S0 * j + S01 * plane;
#if defined(QUANDOR_RESAMPLE_WIDE)
    if (wide) {
      resample_blend_row_wide(r, x.s.data(), x.a.data(), u0.data(), t0.data(), d, N0);
      return;
    }
#endif
    int n0 = 0;
#if defined(__SSE2__)
    // Two nodes at a time where both fall between two source nodes: each
    // reads its pair of neighbours with one load.
    for (; n0 + 2 <= N0; n0 += 2) {
      if (!x.a[n0] || !x.a[n0 + 1]) {
        for (int m = n0; m < n0 + 2; ++m) {
          const int s0 = x.s[m];
          const double v0 = r[s0];
          d[m] = x.a[m] ? u0[m] * v0 + t0[m] * double(r[s0 + 1]) : v0;
        }
        continue;
      }
      const __m128d pa = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + x.s[n0]))));
      const __m128d pb =
          _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + x.s[n0 + 1]))));
      const __m128d v0 = _mm_unpacklo_pd(pa, pb), v1 = _mm_unpackhi_pd(pa, pb);
      _mm_storeu_pd(d + n0, _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(&u0[n0]), v0), _mm_mul_pd(_mm_loadu_pd(&t0[n0]), v1)));
    }
#endif
    for (; n0 < N0; ++n0) {
      const int s0 = x.s[n0];
      const double v0 = r[s0];
      d[n0] = x.a[n0] ? u0[n0] * v0 + t0[n0] * double(r[s0 + 1]) : v0;
    }
  };
  // The new rows of plane n2 from the blended source rows w.. of the two
  // source planes around it.
  auto blend_rows = [&](int n2, const auto& blended_of) {
    const double t2 = z.a[n2] ? double(z.a[n2]) / z.M : 0.0;
    const bool b2 = z.a[n2] != 0;
    for (int n1 = 0; n1 < N1; ++n1) {
      const double t1 = y.a[n1] ? double(y.a[n1]) / y.M : 0.0;
      const bool b1 = y.a[n1] != 0;
      const int j = y.s[n1];
      const double* w00 = blended_of(0, j);
      const double* w01 = b1 ? blended_of(0, j + 1) : w00;
      const double* w10 = b2 ? blended_of(1, j) : w00;
      const double* w11 = b2 && b1 ? blended_of(1, j + 1) : w10;
      float* o = out + e;
      if (b1 && b2) {
        int n0 = 0;
#if defined(QUANDOR_RESAMPLE_WIDE)
        if (wide) {
          resample_combine_rows_wide(o, w00, w01, w10, w11, t1, t2, N0);
          n0 = N0;
        }
#endif
#if defined(__SSE2__)
        // Two nodes at a time, each with the arithmetic of the plain loop.
        const __m128d u1v = _mm_set1_pd(1 - t1), t1v = _mm_set1_pd(t1), u2v = _mm_set1_pd(1 - t2),
                      t2v = _mm_set1_pd(t2);
        for (; n0 + 2 <= N0; n0 += 2) {
          const __m128d lo = _mm_add_pd(_mm_mul_pd(u1v, _mm_loadu_pd(w00 + n0)), _mm_mul_pd(t1v, _mm_loadu_pd(w01 + n0)));
          const __m128d hi = _mm_add_pd(_mm_mul_pd(u1v, _mm_loadu_pd(w10 + n0)), _mm_mul_pd(t1v, _mm_loadu_pd(w11 + n0)));
          const __m128 f = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(u2v, lo), _mm_mul_pd(t2v, hi)));
          _mm_storel_pi(reinterpret_cast<__m64*>(o + n0), f);
        }
#endif
        for (; n0 < N0; ++n0)
          o[n0] = static_cast<float>((1 - t2) * ((1 - t1) * w00[n0] + t1 * w01[n0]) +
                                     t2 * ((1 - t1) * w10[n0] + t1 * w11[n0]));
      } else if (b1) {
        for (int n0 = 0; n0 < N0; ++n0) o[n0] = static_cast<float>((1 - t1) * w00[n0] + t1 * w01[n0]);
      } else if (b2) {
        for (int n0 = 0; n0 < N0; ++n0) o[n0] = static_cast<float>((1 - t2) * w00[n0] + t2 * w10[n0]);
      } else {
        for (int n0 = 0; n0 < N0; ++n0) o[n0] = static_cast<float>(w00[n0]);
      }
      e += std::size_t(N0);
    }
  };

  // The source rows the new rows read, each given a place in a blended
  // plane: every row at most once however many new rows share it.
  const int S1 = int(g->dims[1]);
  std::vector<int> place(std::size_t(S1), -1);
  int used = 0;
  for (int n1 = 0; n1 < N1; ++n1)
    for (int d = 0; d <= (y.a[n1] ? 1 : 0); ++d) {
      int& k = place[std::size_t(y.s[n1] + d)];
      if (k < 0) k = used++;
    }
  // Two source planes blended along axis 0, kept while the new planes use
  // them (a source plane serves the one or two new planes around it). When
  // they would take much memory, only the rows the current new plane reads
  // are kept.
  constexpr std::size_t kPlaneCacheBytes = std::size_t(32) << 20;
  const std::size_t plane_doubles = std::size_t(used) * std::size_t(N0);
  std::vector<double> planes;
  std::vector<unsigned char> done;
  if (2 * plane_doubles * sizeof(double) <= kPlaneCacheBytes) {
    try {
      planes.resize(2 * plane_doubles);
      done.assign(2 * std::size_t(used), 0);
    } catch (const std::bad_alloc&) {
      planes.clear();
    }
  }
  if (!planes.empty()) {
    int held[2] = {-1, -1};  // the source plane in each half
    for (int n2 = first2; n2 < last2; ++n2) {
      int half_of[2] = {-1, -1};
      for (int p = 0; p < (z.a[n2] ? 2 : 1); ++p) {
        const int plane = z.s[n2] + p;
        int h = held[0] == plane ? 0 : held[1] == plane ? 1 : -1;
        if (h < 0) {
          // Planes are asked for in increasing order: the lower one is done
          // with (never the other plane of this new plane, which is higher).
          h = held[0] <= held[1] ? 0 : 1;
          if (p == 1 && h == half_of[0]) h = 1 - h;
          held[h] = plane;
          std::fill(done.begin() + std::ptrdiff_t(h) * used, done.begin() + std::ptrdiff_t(h + 1) * used, 0);
        }
        half_of[p] = h;
      }
      blend_rows(n2, [&](int p, int j) -> const double* {
        const int h = half_of[p];
        const std::size_t k = std::size_t(place[std::size_t(j)]);
        double* d = &planes[std::size_t(h) * plane_doubles + k * std::size_t(N0)];
        unsigned char& ready = done[std::size_t(h) * std::size_t(used) + k];
        if (!ready) {
          blend_row(z.s[n2] + p, j, d);
          ready = 1;
        }
        return d;
      });
    }
    return;
  }
  std::vector<double> blended(std::size_t(4) * std::size_t(N0));
  int kept[2][2];
  for (int n2 = first2; n2 < last2; ++n2) {
    kept[0][0] = kept[0][1] = kept[1][0] = kept[1][1] = -1;
    // Source row j of plane z.s[n2] + p blended along axis 0.
    blend_rows(n2, [&](int p, int j) -> const double* {
      int* k = kept[p];
      for (int slot = 0; slot < 2; ++slot)
        if (k[slot] == j) return &blended[std::size_t(2 * p + slot) * N0];
      // Rows are asked for in increasing order: the lower one is done with.
      const int slot = k[0] <= k[1] ? 0 : 1;
      k[slot] = j;
      double* d = &blended[std::size_t(2 * p + slot) * N0];
      blend_row(z.s[n2] + p, j, d);
      return d;
    });
  }
}

}  // namespace

void ResampleGeometry(StructuredGrid* to, const StructuredGrid* from, const ResampleSettings& st) {
  const AllSteps steps(st);
  const ResampleSampler sampler = ResampleSamplerTable[st.mode & 3];
  for (int c = 0; c < 3; ++c) {
    ResampleSource src;
    src.grid = from;
    src.axis = c;
    src.settings = &st;
    std::copy(steps.M, steps.M + 3, src.M);
    // Extent along each axis: the new count where the array varies, else 1.
    const int ext[3] = {to->strides[c][2] ? st.newCount[0] : 1, to->strides[c][1] ? st.newCount[1] : 1,
                        to->strides[c][0] ? st.newCount[2] : 1};
    char* base = reinterpret_cast<char*>(to->coords[c]);
    for (int n2 = 0; n2 < ext[2]; ++n2)
      for (int n1 = 0; n1 < ext[1]; ++n1)
        for (int n0 = 0; n0 < ext[0]; ++n0) {
          const int s[3] = {steps.axis[0].s[n0], steps.axis[1].s[n1], steps.axis[2].s[n2]};
          const int a[3] = {steps.axis[0].a[n0], steps.axis[1].a[n1], steps.axis[2].a[n2]};
          const float v = static_cast<float>(sampler(src, s, a));
          const long long off = (long long)n2 * to->strides[c][0] + (long long)n1 * to->strides[c][1] +
                                (long long)n0 * to->strides[c][2];
          std::memcpy(base + off, &v, sizeof v);
        }
  }
}

namespace {

// ResampleField; true when it also set the new field's range (plain float
// fields, whose range is taken from each slice as it is written), so that
// no separate pass over the values is needed.
bool resample_field(Field* to, const Field* from, const ResampleSettings& st) {
  const auto* g = static_cast<const StructuredGrid*>(from->grid);
  const AllSteps steps(st);
  // Void values are looked for through the accessors.
  const bool plain = from->number_type == kNumberFloat32 && to->number_type == kNumberFloat32 && from->order == 1 &&
                     !((from->flags | to->flags) & (kFieldMult | kFieldConstant | kFieldCoordinate | kFieldVoid)) &&
                     from->values && to->values;
  if (plain) {
    const std::uint64_t work = std::uint64_t(st.newCount[0]) * st.newCount[1] * st.newCount[2];
    const std::size_t plane = std::size_t(st.newCount[0]) * std::size_t(st.newCount[1]);
    float* out = static_cast<float*>(to->values);
    std::vector<FloatRange> ranges(std::size_t(std::max(st.newCount[2], 0)));
    quandor::analysis::ops::parallel_slices(st.newCount[2], work, [&](int b, int e) {
      resample_plain_float(out, static_cast<const float*>(from->values), g, st, steps, b, e);
      // The slice's values are still in the cache: their range now.
      for (int n2 = b; n2 < e; ++n2) ranges[std::size_t(n2)].widen(out + std::size_t(n2) * plane, plane);
    });
    FloatRange range;
    for (const FloatRange& r : ranges) range.widen(r);
    return work > 0 && range.take(&to->low, &to->high);
  }
  const ResampleSampler sampler = ResampleSamplerTable[4 + (st.mode & 3)];
  ResampleSource src;
  src.grid = g;
  src.field = from;
  src.order = from->order;
  src.settings = &st;
  std::copy(steps.M, steps.M + 3, src.M);
  src.has_void = (from->flags & kFieldVoid) != 0;
  src.void_read = (from->flags & kFieldMult) ? from->void_value * from->multiplier : from->void_value;
  std::size_t e = 0;
  for (int n2 = 0; n2 < st.newCount[2]; ++n2)
    for (int n1 = 0; n1 < st.newCount[1]; ++n1)
      for (int n0 = 0; n0 < st.newCount[0]; ++n0) {
        const int s[3] = {steps.axis[0].s[n0], steps.axis[1].s[n1], steps.axis[2].s[n2]};
        const int a[3] = {steps.axis[0].a[n0], steps.axis[1].a[n1], steps.axis[2].a[n2]};
        for (int c = 0; c < from->order; ++c) {
          src.component = c;
          to->set_value(to, e++, sampler(src, s, a));
        }
      }
  return false;
}

}  // namespace

void ResampleField(Field* to, const Field* from, const ResampleSettings& st) { resample_field(to, from, st); }

int BuildResampledDataset(const char* name, ResampleSettings& st, std::string* reason) {
  Dataset* src = st.sourceDataset;
  StructuredGrid* g = structured_grid_of(src);
  if (!g || g != st.sourceGrid) return kStatusBadArgument;
  UpdateResampleCounts(st);

  // The node count first (its product may leave 64 bits: counts of up to
  // 10^9 per axis are accepted), then everything the new dataset holds
  // against the budget, both before allocating.
  StructuredGrid probe = *g;
  std::uint64_t nodes = 1;
  bool too_many = false;
  for (int a = 0; a < 3; ++a) {
    probe.dims[a] = static_cast<unsigned>(st.newCount[a]);
    too_many |= __builtin_mul_overflow(nodes, static_cast<std::uint64_t>(st.newCount[a]), &nodes);
  }
  if (too_many || nodes > std::uint64_t(INT_MAX)) {
    if (reason)
      // In the dialog's order of the axes: 2, 1, 0.
      *reason = "The new grid would have " + std::to_string(st.newCount[2]) + " x " + std::to_string(st.newCount[1]) +
                " x " + std::to_string(st.newCount[0]) + " nodes; a grid holds at most " + std::to_string(INT_MAX) +
                " nodes.";
    return kStatusNoMemory;
  }
  std::uint64_t bytes = 0;
  for (int a = 0; a < 3; ++a) bytes += VMaxis_array_length(&probe, a, g->methods[a]) * sizeof(float);
  for (int s = 0; s < src->nfields; ++s) {
    const Field* f = src->fields[s];
    if (is_value_field(f))
      bytes += nodes * std::uint64_t(f->order) * std::uint64_t(std::max(1, VMnumber_type_size(f->number_type)));
  }
  if (!fits_memory_budget(bytes)) {
    if (reason) *reason = quandor::analysis::ops::memory_budget_refusal(bytes);
    return kStatusNoMemory;
  }

  StructuredGrid* ng = nullptr;
  const unsigned counts[3] = {probe.dims[0], probe.dims[1], probe.dims[2]};
  if (VMcreate_grid(&ng, g->box, counts, g->methods) != kStatusSuccess || !ng) return kStatusNoMemory;
  for (int a = 0; a < 3; ++a) {
    st.newLast[a] = st.newCount[a] - 1;
    st.sourceLast[a] = static_cast<int>(g->dims[a]) - 1;
  }
  ResampleGeometry(ng, g, st);
  VMcopy_grid_placement(ng, g);
  for (int a = 0; a < 3; ++a) VMgrid_axis_range(ng, a, &ng->box[2 * a], &ng->box[2 * a + 1]);

  Dataset* previous = nullptr;
  int ignored = 0;
  VMget_current_dataset(&previous, &ignored);
  Dataset* nd = nullptr;
  int code = VMcreate_dataset(&nd, name, src->description, kGridStructured, ng, src->nfields, 1);
  if (code != kStatusSuccess || !nd) {
    VMfree_grid(ng);
    return code == kStatusNameExists ? code : kStatusNoMemory;
  }
  nd->volume_file[0] = '\0';
  nd->flags |= kDatasetDerived;
  nd->reserved[0] = src->reserved[0];
  nd->reserved[1] = src->reserved[1];

  for (int s = 0; s < src->nfields; ++s) {
    const Field* f = src->fields[s];
    if (!f) continue;
    Field* nf = nullptr;
    bool range_taken = false;
    // A value field's every value is written below: its block is not cleared first.
    auto* create = is_value_field(f) ? VMcreate_field_unset : VMcreate_field;
    if (create(&nf, ng, f->flags & ~std::uint32_t(kFieldChanged), f->number_type, f->order,
               static_cast<int>(nodes)) != kStatusSuccess ||
        !nf || !copy_field_texts(nf, f)) {
      VMfree_field(nf);
      VMfree_dataset(nd);
      if (previous) VMset_current_dataset(previous, &ignored);
      return kStatusNoMemory;
    }
    nf->void_value = f->void_value;
    nf->multiplier = f->multiplier;
    nf->source_column = f->source_column;
    VMbind_field_accessors(nf);
    if (f->flags & kFieldConstant) {
      // A constant keeps its values (the value block holds one per component).
      if (nf->values && f->values) std::memcpy(nf->values, f->values, std::min(nf->value_bytes, f->value_bytes));
    } else if (!(f->flags & kFieldCoordinate)) {
      range_taken = resample_field(nf, f, st);
    }
    if (!range_taken) VMupdate_field_range(nf);
    nd->fields[s] = nf;
  }
  nd->current_field = nd->nfields > 0 ? nd->fields[0] : nullptr;
  VMset_current_dataset(nd, &ignored);
  VMupdate_workspace_extents();
  return kStatusSuccess;
}

namespace quandor::analysis::ops::testing {
void set_resample_wide_registers(bool allowed) {
#if defined(QUANDOR_RESAMPLE_WIDE)
  g_resample_wide_allowed.store(allowed, std::memory_order_relaxed);
#else
  (void)allowed;
#endif
}
}  // namespace quandor::analysis::ops::testing
