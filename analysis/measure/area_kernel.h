// The area of an isosurface inside a block of cells of a structured grid,
// by marching cubes, and on request the area integral of a second field
// over that surface (the sum over all triangles of the triangle's area
// times the mean of the second field at its corners).
//
// Cells and corners: cell (i, j, k) of the block (i0 <= i < i1, j0 <= j < j1,
// k0 <= k < k1; k the fastest grid dimension) has the corners
//   c0 (i, j, k)      c1 (i, j, k+1)      c2 (i, j+1, k+1)      c3 (i, j+1, k)
//   c4 (i+1, j, k)    c5 (i+1, j, k+1)    c6 (i+1, j+1, k+1)    c7 (i+1, j+1, k)
// and the twelve edges of the drawing's table (CubeEdgeTable below, the
// display's g_cubeEdgeCorners). The case number has bit 7 - c set when
// corner c lies strictly above the threshold.
//
// AreaCaseTable is built once from three rules: an edge is cut when one
// corner is above and the other is not; on each face the cut edges are
// joined by segments, and on a face whose two diagonal corners alone are
// above, those two corners are cut off separately (corners above are never
// joined across a face diagonal); the closed polygons are split into
// triangles exactly as the drawing splits them (CubeCaseSplitOf,
// display/structured/isopara.h), so the area measured is the area of the
// surface drawn. 820 triangles in all.
//
// Values, positions and cut parameters are single precision as stored;
// the triangle areas are formed in double precision after the grid-space
// differences are scaled per axis (xy factor on x and y, z factor on z)
// and carried through the upper-left 3x3 part of the grid matrix.
//
// Main thread; the abort flag (platform/sys/abort_flag.h) is polled once
// per row of cells.
#pragma once

#include <cstdint>

struct Field;
struct IndexBlock;
struct StructuredGrid;

// One row of the area case table: 20 bytes.
struct AreaCase {
  std::uint8_t mask[4];    // cut-edge mask, unsigned 32-bit little-endian (bits 0..11 used)
  std::uint8_t count;      // triangles, 0..5
  std::uint8_t edges[15];  // `count` triples of edge numbers, then zeros

  std::uint32_t edge_mask() const {
    return std::uint32_t(mask[0]) | std::uint32_t(mask[1]) << 8 | std::uint32_t(mask[2]) << 16 |
           std::uint32_t(mask[3]) << 24;
  }
};
static_assert(sizeof(AreaCase) == 20);

// The 256 rows, indexed by the case number.
extern const AreaCase* const AreaCaseTable;
// The twelve cube edges: CubeEdgeTable[0][e] and CubeEdgeTable[1][e] are
// the corners of edge e (the drawing's table, display/structured/isopara.h).
extern const std::int8_t (&CubeEdgeTable)[2][12];

// Adds the area of the isosurface `field` = `threshold` inside `block` to
// *area and, when `weighting` is non-zero and `weight` is given and not
// symbolic, the area integral of `weight` to *weighted. The callers set
// both to 0 first. A block is clamped to the grid; an empty range measures
// nothing. When the abort flag is set both results (the weighted one only
// when it is being formed) become 0 and the kernel returns. A cell with a
// corner value that is not a finite number is left out; *left_out (when
// given) receives the number of cells left out.
void ComputeIsosurfaceArea(int weighting, const StructuredGrid* grid, const Field* field, const Field* weight,
                           const IndexBlock& block, double threshold, double xy_factor, double z_factor,
                           double* area, double* weighted, long long* left_out = nullptr);
