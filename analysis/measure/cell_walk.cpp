/*
 * Maps cells and nodes of a structured grid to memory for kernels that walk cells. Node (i, j, k)
 * has index (i x nj + j) x nk + k, and both readers of field values rely on that order. They check
 * no index themselves, so a caller first clamps its block and tests that the field covers the
 * grid.
 */
#include "analysis/measure/cell_walk.h"

#include <algorithm>

#include "display/display_record.h"

namespace quandor::analysis {

CellRange clamp_block(const StructuredGrid* grid, const IndexBlock& block) {
  CellRange r;
  if (!grid || !grid->coords[0] || !grid->coords[1] || !grid->coords[2]) return r;
  // dims[0] runs along k, dims[1] along j, dims[2] along i.
  const std::int64_t top_i = std::int64_t(grid->dims[2]) - 1, top_j = std::int64_t(grid->dims[1]) - 1,
                     top_k = std::int64_t(grid->dims[0]) - 1;
  // An axis has one cell fewer than nodes: with dims[2] = 5, i1 is at most 4, so the last cell, i
  // = 3, still finds its far corners on plane 4.
  r.i0 = block.i0, r.i1 = std::min<std::int64_t>(block.i1, top_i);
  r.j0 = block.j0, r.j1 = std::min<std::int64_t>(block.j1, top_j);
  r.k0 = block.k0, r.k1 = std::min<std::int64_t>(block.k1, top_k);
  if (r.empty()) r = CellRange{};
  return r;
}

PlaneReader::PlaneReader(const StructuredGrid* grid, const Field* field, const CellRange& range)
    : field_(field), plain_(VMfield_plain_floats(field)), range_(range), nj_(grid->dims[1]), nk_(grid->dims[0]) {}

void PlaneReader::read(std::int64_t i, float* out) const {
  const std::size_t row = row_length();
  for (std::int64_t j = range_.j0; j <= range_.j1; ++j) {
    // With nj = 4, nk = 5 and k0 = 3, row j = 2 of plane 1 starts at (1 x 4 + 2) x 5 + 3 = 33.
    const std::uint64_t first = (std::uint64_t(i) * nj_ + std::uint64_t(j)) * nk_ + std::uint64_t(range_.k0);
    if (plain_) {
      std::copy(plain_ + first, plain_ + first + row, out);
    } else {
      for (std::size_t k = 0; k < row; ++k) out[k] = static_cast<float>(field_->get_value(field_, first + k));
    }
    out += row;
  }
}

void CornerPositions::read(std::int64_t i, std::int64_t j, std::int64_t k, float out[8][3]) const {
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a)
      out[c][a] = at(a, i + kCornerOffset[c][0], j + kCornerOffset[c][1], k + kCornerOffset[c][2]);
}

bool field_covers_grid(const Field* field, const StructuredGrid* grid) {
  if (!field || !grid || !field->get_value) return false;
  if (field->flags & kFieldConstant) return true;
  // Widening the first factor keeps the product in 64 bits, so a large grid cannot wrap to a small
  // node count.
  const std::uint64_t nodes = std::uint64_t(grid->dims[0]) * grid->dims[1] * grid->dims[2];
  return VMfield_element_count(field) >= nodes;
}

Matrix3 grid_matrix3(const StructuredGrid* grid) {
  Matrix3 m{};
  m.identity = true;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      m.m[r][c] = grid->matrix[4 * r + c];
      // An exact comparison, so a matrix that is only nearly the identity is still applied.
      if (m.m[r][c] != (r == c ? 1.0 : 0.0)) m.identity = false;
    }
  return m;
}

// Expands along the first row and keeps the sign: a mirroring matrix gives a negative result.
double determinant3(const Matrix3& a) {
  const auto& m = a.m;
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void corner_values(const StructuredGrid* grid, const Field* field, std::int64_t i, std::int64_t j, std::int64_t k,
                   float out[8]) {
  const std::uint64_t nj = grid->dims[1], nk = grid->dims[0];
  for (int c = 0; c < 8; ++c) {
    const std::uint64_t n = (std::uint64_t(i + kCornerOffset[c][0]) * nj + std::uint64_t(j + kCornerOffset[c][1])) * nk +
                            std::uint64_t(k + kCornerOffset[c][2]);
    out[c] = static_cast<float>(field->get_value(field, n));
  }
}

}  // namespace quandor::analysis
