// Helpers shared by the volume, attribute and zone builders.
#pragma once

#include <vector>

struct Dataset;
struct Field;
struct GridLayerList;
struct StructuredGrid;

namespace layers_detail {

// One lattice position along an axis: the source index and the fraction
// numerator over (output count - 1).
struct LatticeStep {
  int index;
  int numerator;
};

// The positions of the output nodes along one axis: modes 0 and 1 advance
// by `step`; mode 2 by the integer step and remainder of (source - 1) over
// (output - 1).
std::vector<LatticeStep> lattice_steps(int mode, int source_count, int output_count, int step);

// Address of a coordinate of node (level, row, column) through the strides.
float* node_coordinate(StructuredGrid* grid, int axis, int level, int row, int column);
// The same coordinate as a place: storage coordinates, the grid's origin
// added (model/placement.h).
double node_place(StructuredGrid* grid, int axis, int level, int row, int column);

// Index of the first layer with a grid, -1 when none.
int first_grid_layer(const GridLayerList* list);

// Puts the field in front of the dataset's fields and makes it current:
// 28433 or 28094.
int insert_field_front(Dataset* dataset, Field* field);

// numerator / (output - 1), 0 for fewer than two outputs.
double fraction(int numerator, int output_count);

}  // namespace layers_detail
