#include "analysis/measure/area_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/measure/cell_walk.h"
#include "display/display_record.h"
#include "display/structured/isopara.h"
#include "platform/sys/abort_flag.h"

const std::int8_t (&CubeEdgeTable)[2][12] = g_cubeEdgeCorners;

namespace {

using quandor::analysis::CellRange;

bool above(int cs, int c) { return ((cs >> (7 - c)) & 1) != 0; }

struct Table {
  AreaCase rows[256];
  Table() {
    std::memset(rows, 0, sizeof rows);
    for (int cs = 0; cs < 256; ++cs) {
      AreaCase& row = rows[cs];
      std::uint32_t mask = 0;
      for (int e = 0; e < 12; ++e)
        if (above(cs, g_cubeEdgeCorners[0][e]) != above(cs, g_cubeEdgeCorners[1][e])) mask |= 1u << e;
      for (int b = 0; b < 4; ++b) row.mask[b] = static_cast<std::uint8_t>(mask >> (8 * b));
      // The drawing's own split: the area measured is that of the triangles drawn.
      const CubeCaseSplit& split = CubeCaseSplitOf(cs);
      for (int t = 0; t < split.count; ++t)
        for (int v = 0; v < 3; ++v) row.edges[3 * t + v] = static_cast<std::uint8_t>(split.edges[t][v]);
      row.count = static_cast<std::uint8_t>(split.count);
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

// One cut cell: its triangles' areas (and weighted areas) added.
struct CellArea {
  const quandor::analysis::Matrix3& m;
  double xy, z;
  bool scaled;

  double triangle(const float* p, const float* q, const float* r) const {
    double d1[3] = {double(q[0]) - p[0], double(q[1]) - p[1], double(q[2]) - p[2]};
    double d2[3] = {double(r[0]) - p[0], double(r[1]) - p[1], double(r[2]) - p[2]};
    if (scaled) {
      d1[0] *= xy, d1[1] *= xy, d1[2] *= z;
      d2[0] *= xy, d2[1] *= xy, d2[2] *= z;
    }
    double u[3], v[3];
    if (m.identity) {
      std::copy(d1, d1 + 3, u);
      std::copy(d2, d2 + 3, v);
    } else {
      for (int a = 0; a < 3; ++a) {
        u[a] = m.m[a][0] * d1[0] + m.m[a][1] * d1[1] + m.m[a][2] * d1[2];
        v[a] = m.m[a][0] * d2[0] + m.m[a][1] * d2[1] + m.m[a][2] * d2[2];
      }
    }
    const double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2], cz = u[0] * v[1] - u[1] * v[0];
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
  }
};

// The largest float not above t: for every float v, v > float_below(t)
// exactly when double(v) > t.
float float_below(double t) {
  float f = static_cast<float>(t);
  if (!std::isnan(t) && double(f) > t) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

// The classification of the area kernel (1 above the threshold, 0 at or
// below, 16 not a finite number) of values[0 .. m - 1], sixteen at a time;
// returns m, the caller doing the rest one by one.
std::size_t classify_floats(const float* values, std::size_t n, double threshold, std::uint8_t* out) {
  std::size_t e = 0;
#if defined(__SSE2__)
  const __m128 t = _mm_set1_ps(float_below(threshold));
  const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128i one = _mm_set1_epi32(1), sixteen = _mm_set1_epi32(16);
  for (; e + 16 <= n; e += 16) {
    __m128i r[4];
    for (int q = 0; q < 4; ++q) {
      const __m128 v = _mm_loadu_ps(values + e + 4 * q);
      const __m128 finite = _mm_cmplt_ps(_mm_and_ps(v, magnitude), inf);  // false for NaN
      const __m128 up = _mm_and_ps(finite, _mm_cmpgt_ps(v, t));
      r[q] = _mm_or_si128(_mm_and_si128(_mm_castps_si128(up), one), _mm_andnot_si128(_mm_castps_si128(finite), sixteen));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), bytes);
  }
#else
  (void)values, (void)n, (void)threshold, (void)out;
#endif
  return e;
}

// The column codes of the area kernel for nodes 0 .. m - 1 of a row from
// the classifications of its four rows, sixteen at a time; returns m.
std::size_t column_codes(const std::uint8_t* a0, const std::uint8_t* a1, const std::uint8_t* b0,
                         const std::uint8_t* b1, std::size_t n, std::uint8_t* out) {
  std::size_t e = 0;
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi8(1), sixteen = _mm_set1_epi8(16);
  auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; e + 16 <= n; e += 16) {
    const __m128i p = load(a0 + e), q = load(a1 + e), r = load(b0 + e), s = load(b1 + e);
    const __m128i bad = _mm_and_si128(_mm_or_si128(_mm_or_si128(p, q), _mm_or_si128(r, s)), sixteen);
    // Bytes of 0 or 1 shifted by at most three bits stay in their byte.
    const __m128i bits =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(p, one), 3), _mm_slli_epi16(_mm_and_si128(q, one), 2)),
                     _mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, one), 1), _mm_and_si128(s, one)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), _mm_or_si128(bad, bits));
  }
#else
  (void)a0, (void)a1, (void)b0, (void)b1, (void)n, (void)out;
#endif
  return e;
}

}  // namespace

const AreaCase* const AreaCaseTable = table().rows;

void ComputeIsosurfaceArea(int weighting, const StructuredGrid* grid, const Field* field, const Field* weight,
                           const IndexBlock& block, double threshold, double xy_factor, double z_factor,
                           double* area, double* weighted, long long* left_out) {
  using namespace quandor::analysis;
  if (left_out) *left_out = 0;
  long long skipped = 0;
  if (!grid || !area || !weighted || !field_covers_grid(field, grid)) return;
  // A symbolic weighting field has no integral: the weighted result stays.
  const bool weigh = weighting != 0 && weight != nullptr && !(weight->flags & kFieldSymbol) &&
                     field_covers_grid(weight, grid);
  const CellRange r = clamp_block(grid, block);
  if (r.empty()) return;

  const Matrix3 m = grid_matrix3(grid);
  const CellArea cell_area{m, xy_factor, z_factor, xy_factor != 1.0 || z_factor != 1.0};
  const CornerPositions positions(grid);
  const PlaneReader reader(grid, field, r);
  const AreaCase* const rows = AreaCaseTable;
  const std::size_t row = reader.row_length();

  // Plane values and, per node, whether it lies above the threshold; per
  // row of cells a 4-bit code per k (the four nodes of the cell's k face)
  // lets runs of cells wholly above or below be skipped eight at a time.
  std::vector<float> low, high;
  std::vector<std::uint8_t> low_above, high_above, column;
  try {
    low.resize(reader.size());
    high.resize(reader.size());
    low_above.resize(reader.size());
    high_above.resize(reader.size());
    column.resize(row + 8);
  } catch (const std::bad_alloc&) {
    low.clear();
    high.clear();
  }
  const bool planes = !low.empty();
  // 1 above, 0 at or below, 16 not a finite number (no side at all).
  auto classify = [threshold](const std::vector<float>& values, std::vector<std::uint8_t>& above) {
    std::size_t n = classify_floats(values.data(), values.size(), threshold, above.data());
    for (; n < values.size(); ++n)
      above[n] = !std::isfinite(values[n]) ? 16 : double(values[n]) > threshold ? 1 : 0;
  };
  if (planes) {
    reader.read(r.i0, low.data());
    classify(low, low_above);
  }

  double sum = 0.0, weighted_sum = 0.0;
  auto cut_cell = [&](std::int64_t i, std::int64_t j, std::int64_t k, const float v[8], int cs) {
    float p[8][3], w[8] = {};
    positions.read(i, j, k, p);
    if (weigh) corner_values(grid, weight, i, j, k, w);
    const AreaCase& c = rows[cs];
    const std::uint32_t mask = c.edge_mask();
    float x[12][3], xw[12];
    for (int e = 0; e < 12; ++e) {
      if (!(mask & (1u << e))) continue;
      const int ca = g_cubeEdgeCorners[0][e], cb = g_cubeEdgeCorners[1][e];
      const float t = static_cast<float>((threshold - v[ca]) / (double(v[cb]) - v[ca]));
      for (int a = 0; a < 3; ++a) x[e][a] = p[ca][a] + t * (p[cb][a] - p[ca][a]);
      xw[e] = w[ca] + t * (w[cb] - w[ca]);
    }
    for (int tr = 0; tr < c.count; ++tr) {
      const int e0 = c.edges[3 * tr], e1 = c.edges[3 * tr + 1], e2 = c.edges[3 * tr + 2];
      const double a = cell_area.triangle(x[e0], x[e1], x[e2]);
      sum += a;
      if (weigh) weighted_sum += a * (double(xw[e0]) + xw[e1] + xw[e2]) / 3.0;
    }
  };
  for (std::int64_t i = r.i0; i < r.i1; ++i) {
    if (planes) {
      reader.read(i + 1, high.data());
      classify(high, high_above);
    }
    for (std::int64_t j = r.j0; j < r.j1; ++j) {
      if (g_abortRequested.load(std::memory_order_relaxed)) {
        *area = 0.0;
        if (weigh) *weighted = 0.0;
        return;
      }
      if (!planes) {
        for (std::int64_t k = r.k0; k < r.k1; ++k) {
          float v[8];
          corner_values(grid, field, i, j, k, v);
          if (!std::all_of(v, v + 8, [](float x) { return std::isfinite(x); })) {
            ++skipped;
            continue;
          }
          int cs = 0;
          for (int c = 0; c < 8; ++c) cs |= (double(v[c]) > threshold) << (7 - c);
          if (cs != 0 && cs != 255) cut_cell(i, j, k, v, cs);
        }
        continue;
      }
      const std::size_t jj = static_cast<std::size_t>(j - r.j0) * row;
      const float* a0 = low.data() + jj;
      const float* a1 = a0 + row;
      const float* b0 = high.data() + jj;
      const float* b1 = b0 + row;
      const std::uint8_t* fa0 = low_above.data() + jj;
      const std::uint8_t* fa1 = fa0 + row;
      const std::uint8_t* fb0 = high_above.data() + jj;
      const std::uint8_t* fb1 = fb0 + row;
      // Column code of node k: bit 3 c0/c1 row, 2 c3/c2 row, 1 c4/c5 row,
      // 0 c7/c6 row; 0 or 15 when the four nodes agree; bit 4 when one of
      // them is not a finite number.
      std::uint8_t* col = column.data();
      for (std::size_t kk = column_codes(fa0, fa1, fb0, fb1, row, col); kk < row; ++kk) {
        const int bad = (fa0[kk] | fa1[kk] | fb0[kk] | fb1[kk]) & 16;
        col[kk] = static_cast<std::uint8_t>(bad | (fa0[kk] & 1) << 3 | (fa1[kk] & 1) << 2 | (fb0[kk] & 1) << 1 |
                                            (fb1[kk] & 1));
      }
      const std::size_t cells = row - 1;
      std::size_t kk = 0;
      while (kk < cells) {
        // Eight cells whose nine columns all agree (all 0 or all 15) hold no surface.
        if (kk + 9 <= row) {
          std::uint64_t word;
          std::memcpy(&word, col + kk, 8);
          const std::uint8_t last = col[kk + 8];
          if ((word == 0 && last == 0) || (word == 0x0F0F0F0F0F0F0F0Full && last == 15)) {
            kk += 8;
            continue;
          }
        }
        const int lo = col[kk], hi = col[kk + 1];
        if ((lo | hi) & 16) {  // a corner without a side: the cell is left out
          ++skipped;
          ++kk;
          continue;
        }
        // Corner c has bit 7 - c: c0 a0[k], c1 a0[k+1], c2 a1[k+1], c3 a1[k],
        // c4 b0[k], c5 b0[k+1], c6 b1[k+1], c7 b1[k].
        const int cs = ((lo >> 3) & 1) << 7 | ((hi >> 3) & 1) << 6 | ((hi >> 2) & 1) << 5 | ((lo >> 2) & 1) << 4 |
                       ((lo >> 1) & 1) << 3 | ((hi >> 1) & 1) << 2 | (hi & 1) << 1 | (lo & 1);
        if (cs != 0 && cs != 255) {
          const float v[8] = {a0[kk], a0[kk + 1], a1[kk + 1], a1[kk], b0[kk], b0[kk + 1], b1[kk + 1], b1[kk]};
          cut_cell(i, j, r.k0 + static_cast<std::int64_t>(kk), v, cs);
        }
        ++kk;
      }
    }
    if (planes) {
      low.swap(high);
      low_above.swap(high_above);
    }
  }
  *area += sum;
  if (weigh) *weighted += weighted_sum;
  if (left_out) *left_out = skipped;
}
