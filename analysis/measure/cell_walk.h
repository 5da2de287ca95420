// What the two cell kernels (isosurface area, threshold volume) share:
// the block clamped to the grid, node values read plane by plane (each
// value read once, rounded to single precision), corner positions read
// through the coordinate arrays' strides, and the grid matrix's 3x3 part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/field.h"
#include "model/grid.h"

struct IndexBlock;

namespace quandor::analysis {

// Cell ranges of a block clamped to the grid: cells i0 <= i < i1 and so on;
// empty() when any range holds no cell.
struct CellRange {
  std::int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0, k0 = 0, k1 = 0;
  bool empty() const { return i1 <= i0 || j1 <= j0 || k1 <= k0; }
};
CellRange clamp_block(const StructuredGrid* grid, const IndexBlock& block);

// The node values of one grid plane i over the block's j and k nodes
// (j0..j1, k0..k1 inclusive), row after row, in single precision.
class PlaneReader {
 public:
  PlaneReader(const StructuredGrid* grid, const Field* field, const CellRange& range);
  // Fills `out` (rows() x row_length() floats) with plane i.
  void read(std::int64_t i, float* out) const;
  std::size_t row_length() const { return static_cast<std::size_t>(range_.k1 - range_.k0 + 1); }
  std::size_t rows() const { return static_cast<std::size_t>(range_.j1 - range_.j0 + 1); }
  std::size_t size() const { return rows() * row_length(); }

 private:
  const Field* field_;
  const float* plain_;
  CellRange range_;
  std::uint64_t nj_, nk_;
};

// Positions of the eight corners of a cell (corner order c0..c7).
class CornerPositions {
 public:
  explicit CornerPositions(const StructuredGrid* grid) : grid_(grid) {}
  void read(std::int64_t i, std::int64_t j, std::int64_t k, float out[8][3]) const;
  float at(int axis, std::int64_t i, std::int64_t j, std::int64_t k) const {
    const std::int64_t offset = i * grid_->strides[axis][0] + j * grid_->strides[axis][1] + k * grid_->strides[axis][2];
    return *reinterpret_cast<const float*>(reinterpret_cast<const char*>(grid_->coords[axis]) + offset);
  }

 private:
  const StructuredGrid* grid_;
};

// Node offsets (di, dj, dk) of the corners c0..c7.
inline constexpr int kCornerOffset[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                            {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};

// Whether the field's accessor may be given every node index of the grid
// (a constant field takes any).
bool field_covers_grid(const Field* field, const StructuredGrid* grid);

// The upper-left 3x3 part of the grid matrix, in double precision.
struct Matrix3 {
  double m[3][3];
  bool identity;
};
Matrix3 grid_matrix3(const StructuredGrid* grid);
double determinant3(const Matrix3& m);

// Values of a field at the eight corners (single precision, through the
// field's accessor).
void corner_values(const StructuredGrid* grid, const Field* field, std::int64_t i, std::int64_t j, std::int64_t k,
                   float out[8]);

}  // namespace quandor::analysis
