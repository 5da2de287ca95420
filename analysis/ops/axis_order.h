// Axis order and direction of structured datasets: reversing and permuting
// the index axes of the grid geometry (one coordinate array or the whole
// grid) and, separately, of each field's stored values, in place.
//
// Axes are numbered after the grid dimensions: axis 0 is dims[0] (letter K,
// fastest), axis 1 dims[1] (J), axis 2 dims[2] (I). The state of each
// object is one byte (StructuredGrid::orientation[0..3] for the x, y, z
// arrays and the whole grid, Field::orientation): bits 0-2 the current
// permutation row, bit 3 + k set when axis k is reversed.
#pragma once

#include <cstdint>

struct Field;
struct StructuredGrid;

// Row p moves axis a to position p[a].
extern const int AxisPermutationTable[6][3];
// Index method (0-15) relabelled by row: each letter becomes the letter of
// the axis it moves to; DELTA stays DELTA.
extern const std::uint8_t AxisRelabelTable[6][16];
// The row that undoes `row` (rows 3 and 4 undo each other).
int InverseAxisRow(int row);

// Geometry objects (the index of their byte in StructuredGrid::orientation).
enum AxisOrderObject : int { kAxisObjectX = 0, kAxisObjectY = 1, kAxisObjectZ = 2, kAxisObjectGrid = 3 };

// Which geometry controls are allowed: bit r of rows allows permutation
// row r, bit k of reversals allows reversing axis k.
struct AxisEnableMasks {
  unsigned rows = 0;
  unsigned reversals = 0;
};
AxisEnableMasks GeometryEnableMasks(const StructuredGrid* grid, int object);

// The four operations. Geometry changes set the grid's geometry-changed
// flag; value changes set the field's changed flag.
void ReverseGeometryAxis(StructuredGrid* grid, int object, int axis);
void PermuteGeometryAxes(StructuredGrid* grid, int object, int row);
void ReverseValueAxis(Field* field, int axis);
// Values move as raw stored elements of their number type, so integer and
// multiplier-scaled fields keep their exact bits. kStatusSuccess (also for
// constant and coordinate fields, which hold no per-node values);
// kStatusNoMemory when the work buffer exceeds the memory budget or cannot
// be had: then nothing changes, not even the byte.
int PermuteValueAxes(Field* field, int row);

// What the row buttons do: undo every reversal of the object, then permute.
void ChooseGeometryRow(StructuredGrid* grid, int object, int row);
int ChooseValueRow(Field* field, int row);
