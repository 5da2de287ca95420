/*
 * Measures a thresholded region by cutting each grid cell into tetrahedra and summing their
 * determinants. A table built once lists, for each cell parity and pattern of corners inside, the
 * tetrahedra that fill the inside part. The walk over the block then only classifies eight
 * corners, interpolates the cut points that are needed and looks up a row. Two planes of values
 * are kept and swapped as i advances. Sums stay signed and unscaled until the end, where the grid
 * matrix and the orientation of the coordinates are accounted for.
 */
#include "analysis/measure/volume_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "analysis/measure/area_kernel.h"
#include "analysis/measure/cell_walk.h"
#include "display/display_record.h"
#include "platform/sys/abort_flag.h"

// Entry n is point 20 + n, so point 22 of parity 0 lies between corners 3 and 6. The order within
// a pair sets the end at which the cut parameter is 0.
const std::int8_t TetraPointTable[2][6][2] = {
    {{1, 4}, {1, 6}, {3, 6}, {3, 4}, {1, 3}, {4, 6}},
    {{0, 5}, {2, 5}, {2, 7}, {0, 7}, {0, 2}, {5, 7}},
};

// In a unit cell the central tetrahedron has a determinant of magnitude 2 and the other four 1
// each: 6 in all, which divided by 6 gives the cell's volume of 1.
const std::int8_t TetraSplitTable[2][5][4] = {
    {{3, 6, 4, 1}, {3, 4, 0, 1}, {3, 6, 1, 2}, {6, 1, 5, 4}, {7, 6, 4, 3}},
    {{2, 7, 0, 5}, {3, 7, 0, 2}, {2, 5, 0, 1}, {2, 7, 5, 6}, {7, 0, 5, 4}},
};

namespace {

using quandor::analysis::CellRange;

// Columns are x, y, z, which run with k, j, i. The order must match the way the walk fills v[0] to
// v[7].
constexpr int kCornerPos[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// The two corners of point p (8..25) of a cell of the parity, in the order
// the cut parameter runs.
void point_corners(int parity, int p, int& a, int& b) {
  if (p < 20) {
    a = CubeEdgeTable[0][p - 8];
    b = CubeEdgeTable[1][p - 8];
  } else {
    a = TetraPointTable[parity][p - 20][0];
    b = TetraPointTable[parity][p - 20][1];
  }
}

// Finds the point on the edge joining two corners, in either order, or -1 if the split has no such
// edge. The linear search runs only while the tables are built.
int point_between(int parity, int a, int b) {
  for (int p = 8; p < 26; ++p) {
    int x = 0, y = 0;
    point_corners(parity, p, x, y);
    if ((x == a && y == b) || (x == b && y == a)) return p;
  }
  return -1;
}

// Unit-cube position of a point (cut points at the midpoints).
void unit_position(int parity, int p, double out[3]) {
  // Midpoints are enough for choosing an orientation: the pieces built below keep the sign of
  // their determinant wherever the cuts lie inside their edges.
  if (p < 8) {
    for (int x = 0; x < 3; ++x) out[x] = kCornerPos[p][x];
    return;
  }
  int a = 0, b = 0;
  point_corners(parity, p, a, b);
  for (int x = 0; x < 3; ++x) out[x] = 0.5 * (kCornerPos[a][x] + kCornerPos[b][x]);
}

double unit_determinant(int parity, const int t[4]) {
  double p[4][3];
  for (int v = 0; v < 4; ++v) unit_position(parity, t[v], p[v]);
  double d[3][3];
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 3; ++x) d[r][x] = p[r + 1][x] - p[0][x];
  return d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) - d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
         d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
}

struct Tables {
  TetraCase rows[512];
  // Per parity and corner: the corner's case bit and the bits of the points
  // on the split's edges that end in it.
  std::uint32_t corner_masks[2][8];

  Tables() {
    std::memset(rows, 0, sizeof rows);
    for (int parity = 0; parity < 2; ++parity) {
      for (int c = 0; c < 8; ++c) {
        // Corner bits fill 0 to 7 with corner 0 highest, and point p has bit p, so a whole cell's
        // state fits in 26 bits.
        std::uint32_t m = 1u << (7 - c);
        for (int p = 8; p < 26; ++p) {
          int a = 0, b = 0;
          point_corners(parity, p, a, b);
          if (a == c || b == c) m |= 1u << p;
        }
        corner_masks[parity][c] = m;
      }
      for (int cs = 0; cs < 256; ++cs) build_row(parity, cs, rows[parity * 256 + cs]);
    }
  }

  static void build_row(int parity, int cs, TetraCase& row) {
    auto in = [cs](int c) { return ((cs >> (7 - c)) & 1) != 0; };
    std::vector<std::array<int, 4>> tets;
    auto add = [&](int a, int b, int c, int d) {
      int t[4] = {a, b, c, d};
      // Swapping two points flips the sign. With every row oriented alike, the walk can add signed
      // determinants without taking magnitudes.
      if (unit_determinant(parity, t) < 0) std::swap(t[1], t[3]);
      tets.push_back({t[0], t[1], t[2], t[3]});
    };
    auto cut = [parity](int a, int b) { return point_between(parity, a, b); };
    for (const auto& tet : TetraSplitTable[parity]) {
      int ins[4], outs[4], ni = 0, no = 0;
      // Sorts the four corners into inside and outside, each group in the tetrahedron's order.
      // With none inside, no branch below applies and nothing is added.
      for (int v = 0; v < 4; ++v) (in(tet[v]) ? ins[ni++] : outs[no++]) = tet[v];
      if (ni == 4) {
        add(tet[0], tet[1], tet[2], tet[3]);
      } else if (ni == 1) {
        // The corner first, the cut points on its edges in the tetrahedron's order.
        int t[4], n = 0;
        t[n++] = ins[0];
        for (int v = 0; v < 4; ++v)
          if (tet[v] != ins[0]) t[n++] = cut(ins[0], tet[v]);
        add(t[0], t[1], t[2], t[3]);
      } else if (ni == 2) {
        // The wedge between the two in-corners: triangle (a, ac, ad) swept
        // to (b, bc, bd), as three tetrahedra.
        const int a = ins[0], b = ins[1], c = outs[0], d = outs[1];
        const int p0 = a, p1 = cut(a, c), p2 = cut(a, d), q0 = b, q1 = cut(b, c), q2 = cut(b, d);
        // The three pieces share faces and fill the wedge without overlap. Each takes four
        // consecutive entries of the sequence p0, p1, p2, q0, q1, q2.
        add(p0, p1, p2, q0);
        add(p1, p2, q0, q1);
        add(p2, q0, q1, q2);
      } else if (ni == 3) {
        // The tetrahedron without the corner tetrahedron of its out-corner:
        // triangle (a, b, c) swept to (ad, bd, cd).
        const int a = ins[0], b = ins[1], c = ins[2], d = outs[0];
        const int p0 = a, p1 = b, p2 = c, q0 = cut(a, d), q1 = cut(b, d), q2 = cut(c, d);
        add(p0, p1, p2, q0);
        add(p1, p2, q0, q1);
        add(p2, q0, q1, q2);
      }
    }
    // Five tetrahedra give at most three pieces each, so 5 * 3 * 4 = 60 bytes, exactly the size of
    // points.
    row.length = static_cast<std::uint8_t>(4 * tets.size());
    for (std::size_t t = 0; t < tets.size(); ++t)
      for (int v = 0; v < 4; ++v) row.points[4 * t + v] = static_cast<std::uint8_t>(tets[t][v]);
  }
};

const Tables& tables() {
  // Built on the first call, so a caller does not depend on TetraCaseTable having been initialised
  // before it.
  static const Tables t;
  return t;
}

double det(const float* p0, const float* p1, const float* p2, const float* p3) {
  const double a0 = double(p1[0]) - p0[0], a1 = double(p1[1]) - p0[1], a2 = double(p1[2]) - p0[2];
  const double b0 = double(p2[0]) - p0[0], b1 = double(p2[1]) - p0[1], b2 = double(p2[2]) - p0[2];
  const double c0 = double(p3[0]) - p0[0], c1 = double(p3[1]) - p0[1], c2 = double(p3[2]) - p0[2];
  return a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0);
}

}  // namespace

const TetraCase* const TetraCaseTable = tables().rows;

void ComputeIsosurfaceVolume(const StructuredGrid* grid, const Field* field, const Field* weight,
                             const IndexBlock& block, double threshold, int side, double* volume, double* weighted,
                             long long* left_out) {
  using namespace quandor::analysis;
  if (volume) *volume = 0.0;
  if (weighted) *weighted = 0.0;
  if (left_out) *left_out = 0;
  long long skipped = 0;
  if (!grid || !volume || !weighted || !field_covers_grid(field, grid)) return;
  // A weight that does not cover the grid is dropped: the volume is still measured and the
  // weighted result stays 0.
  if (!field_covers_grid(weight, grid)) weight = nullptr;
  const CellRange r = clamp_block(grid, block);
  if (r.empty()) return;

  const Tables& tab = tables();
  // Any non-zero side starts with all eight corners inside, and the corners above the threshold
  // are then flipped out.
  const std::uint32_t start = side ? 0xFFu : 0u;
  const CornerPositions positions(grid);
  const PlaneReader reader(grid, field, r);
  const std::size_t row = reader.row_length();

  std::vector<float> low, high;
  try {
    low.resize(reader.size());
    high.resize(reader.size());
  } catch (const std::bad_alloc&) {
    // If only the second buffer failed, the first is emptied too, since the test below looks at
    // low alone. The walk then reads the corners cell by cell.
    low.clear();
    high.clear();
  }
  const bool planes = !low.empty();
  if (planes) reader.read(r.i0, low.data());

  double sum = 0.0, weighted_sum = 0.0;
  for (std::int64_t i = r.i0; i < r.i1; ++i) {
    if (planes) reader.read(i + 1, high.data());
    for (std::int64_t j = r.j0; j < r.j1; ++j) {
      if (g_abortRequested.load(std::memory_order_relaxed)) {
        *volume = 0.0;
        *weighted = 0.0;
        return;
      }
      const std::size_t jj = static_cast<std::size_t>(j - r.j0) * row;
      const float* a0 = planes ? low.data() + jj : nullptr;
      const float* a1 = planes ? low.data() + jj + row : nullptr;
      const float* b0 = planes ? high.data() + jj : nullptr;
      const float* b1 = planes ? high.data() + jj + row : nullptr;
      for (std::int64_t k = r.k0; k < r.k1; ++k) {
        // Parity comes from grid indices, not offsets within the block, so a cell is split the
        // same way whichever block it is measured in.
        const int parity = static_cast<int>((i + j + k) & 1);
        float v[8];
        if (planes) {
          const std::size_t kk = static_cast<std::size_t>(k - r.k0);
          v[0] = a0[kk], v[1] = a0[kk + 1], v[2] = a1[kk + 1], v[3] = a1[kk];
          v[4] = b0[kk], v[5] = b0[kk + 1], v[6] = b1[kk + 1], v[7] = b1[kk];
        } else {
          corner_values(grid, field, i, j, k, v);
        }
        // A corner that is not a finite number has no side: the cell is
        // left out (and counted) rather than measured as below.
        if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]) &&
              std::isfinite(v[4]) && std::isfinite(v[5]) && std::isfinite(v[6]) && std::isfinite(v[7]))) {
          ++skipped;
          continue;
        }
        // Each corner above the threshold toggles its own bit and those of the points on its
        // edges. An edge with both ends above is toggled twice and ends up clear, so the point
        // bits left are exactly the edges that cross the threshold. A value equal to the threshold
        // counts as below.
        std::uint32_t mask = start;
        const std::uint32_t* cm = tab.corner_masks[parity];
        for (int c = 0; c < 8; ++c)
          if (double(v[c]) > threshold) mask ^= cm[c];
        if (mask == 0) continue;

        float p[26][3], w[26] = {};
        positions.read(i, j, k, p);
        if (weight) corner_values(grid, weight, i, j, k, w);
        // With all corners inside there are no crossings, and the row uses corner points only.
        if (mask != 0xFFu) {
          for (int q = 8; q < 26; ++q) {
            if (!(mask & (1u << q))) continue;
            int ca = 0, cb = 0;
            point_corners(parity, q, ca, cb);
            // The ends lie on different sides, so the divisor cannot be zero and t stays within 0
            // to 1. Values 2 and 6 with threshold 3 give t = 0.25.
            const float t = static_cast<float>((threshold - v[ca]) / (double(v[cb]) - v[ca]));
            for (int a = 0; a < 3; ++a) p[q][a] = p[ca][a] + t * (p[cb][a] - p[ca][a]);
            w[q] = w[ca] + t * (w[cb] - w[ca]);
          }
        }
        const TetraCase& tc = tab.rows[parity * 256 + (mask & 0xFFu)];
        for (int t = 0; t < tc.length; t += 4) {
          const std::uint8_t* q = tc.points + t;
          const double d = det(p[q[0]], p[q[1]], p[q[2]], p[q[3]]);
          sum += d;
          if (weight) weighted_sum += d * (double(w[q[0]]) + w[q[1]] + w[q[2]] + w[q[3]]);
        }
      }
    }
    // The plane at i + 1 becomes the low plane of the next step, so each plane is read once.
    if (planes) low.swap(high);
  }
  const double scale = std::fabs(determinant3(grid_matrix3(grid)));
  sum *= scale / 6.0;
  weighted_sum *= scale / 24.0;
  // Node coordinates that run the mirrored way give every tetrahedron a
  // negative determinant: the region's volume is the magnitude.
  if (sum < 0.0) {
    // Both sums change sign together; taking the magnitude of the weighted one would lose the sign
    // of negative weights.
    sum = -sum;
    weighted_sum = -weighted_sum;
  }
  *volume = sum;
  if (weight) *weighted = weighted_sum;
  // Written only after a complete walk, so an aborted one reports 0 cells left out.
  if (left_out) *left_out = skipped;
}
