// The volume of the part of a block of cells where a field lies above a
// threshold (side 0) or at or below it (side 0xFF), and on request the
// volume integral of a second field over that part.
//
// Each cell is split into five tetrahedra: the central one joins the four
// corners whose index sum i + j + k is odd, and each other corner forms one
// with its three edge neighbours; the split of a cell of parity
// (i + j + k) mod 2 = 1 is the mirror image of parity 0, so neighbouring
// cells share their face diagonals. Inside a tetrahedron the field is
// linear between its corners, so the region's boundary there is a plane
// and the measured volume is exact for that piecewise-linear field (and
// for a linear field, the exact volume of the block cut by the plane).
//
// Corners c0..c7 and the twelve cube edges are those of the area kernel
// (area_kernel.h). Points of a cell, numbered 0..25: 0..7 the corners,
// 8 + e on cube edge e, 20..25 on the six face diagonals of the cell's split
// (TetraPointTable). TetraCaseTable lists, per parity and case number (bit
// 7 - c set when corner c is in), the in-part of the five tetrahedra as at
// most 15 tetrahedra over those points, each ordered so that its
// determinant is positive when x grows with k, y with j and z with i. It
// is built once from the splits.
//
// Values, positions, cut points and weights are single precision; the
// tetrahedron determinants and the sums are double. Main thread; the abort
// flag (platform/sys/abort_flag.h) is polled once per row of cells.
#pragma once

#include <cstdint>

struct Field;
struct IndexBlock;
struct StructuredGrid;

// One row of the tetrahedron case table.
struct TetraCase {
  std::uint8_t length;       // bytes of `points` in use: four per tetrahedron, 0..60
  std::uint8_t points[60];   // tetrahedra of four point numbers
};

// Rows parity * 256 + case number (2 x 256 rows).
extern const TetraCase* const TetraCaseTable;
// The two corners of the face-diagonal points 20..25 for each parity.
extern const std::int8_t TetraPointTable[2][6][2];
// The five tetrahedra of each parity (central first) as corner numbers.
extern const std::int8_t TetraSplitTable[2][5][4];

// Sets *volume and *weighted to 0 and measures the region of `block` on
// `side` (0: value > threshold; 0xFF: value <= threshold); the weighted
// integral is formed exactly when `weight` is given. Results are in the
// units of the grid matrix's output (storage units) and never negative:
// a grid whose node coordinates run the mirrored way gives the magnitude.
// A block is clamped to the grid. With the abort flag set both results
// (the weighted one only when formed) come back 0. A cell with a corner
// value that is not a finite number is left out of both results;
// *left_out (when given) receives the number of cells left out.
void ComputeIsosurfaceVolume(const StructuredGrid* grid, const Field* field, const Field* weight,
                             const IndexBlock& block, double threshold, int side, double* volume, double* weighted,
                             long long* left_out = nullptr);
