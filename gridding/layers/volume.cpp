// The layer list, the layer matrices, the samplers and the volume builder.
//
// A volume's lattice follows the cells of the first layer that has a grid:
// every cell (or every step-th cell, or a block average, or a bilinear
// resampling to a node count) becomes one node column, and every layer one
// level (two with two_levels) of nodes in the third dimension.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gridding/gridlib/gridlib.h"
#include "gridding/layers/layers.h"
#include "gridding/layers/layers_internal.h"
#include "model/extents.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/matrix.h"
#include "model/placement.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/working_units.h"
#include "model/workspace.h"
#include "platform/hooks/hooks.h"
#include "platform/sys/fail_inject.h"

namespace fail = quandor::sys::fail;

namespace layers_detail {

// Whole-number stepping keeps mode 2 exact: no rounding error builds up along the axis, and the
// last node lands on the last source index. With 10 source cells and 5 outputs, span is 4, whole 2
// and rest 1, giving index/numerator pairs 0/0, 2/1, 4/2, 6/3 and 9/0. Modes 0 and 1 ignore
// source_count, so there setup_axis must have chosen step and output_count to fit the source.
std::vector<LatticeStep> lattice_steps(int mode, int source_count, int output_count, int step) {
  std::vector<LatticeStep> out;
  if (output_count <= 0) return out;
  out.reserve(static_cast<size_t>(output_count));
  if (mode != 2) {
    for (int k = 0; k < output_count; ++k) out.push_back({k * step, 0});
    return out;
  }
  // A single output has no span to divide by, so it is pinned to index 0 before the division
  // below.
  if (output_count < 2) {
    out.push_back({0, 0});
    return out;
  }
  const int span = output_count - 1;
  const int whole = (source_count - 1) / span;
  const int rest = (source_count - 1) % span;
  int index = 0, numerator = 0;
  for (int k = 0; k < output_count; ++k) {
    out.push_back({index, numerator});
    index += whole;
    numerator += rest;
    // The numerator stays below span, so one carry per step is enough. In the 10-to-5 case the
    // step after 6/3 reaches 8/4, which becomes 9/0.
    if (numerator >= span) {
      numerator -= span;
      ++index;
    }
  }
  return out;
}

// The strides are byte distances, hence the char pointer. With strides 400, 40 and 4, node (1, 2,
// 3) lies 400 + 80 + 12 = 492 bytes into the axis array. No index is checked here; callers must
// stay within the grid's dims.
float* node_coordinate(StructuredGrid* grid, int axis, int level, int row, int column) {
  auto* base = reinterpret_cast<char*>(grid->coords[axis]);
  // Each index is widened to 64 bits before the multiplication, so a large grid cannot overflow
  // int on the way to the offset.
  const int64_t offset = int64_t{level} * grid->strides[axis][0] + int64_t{row} * grid->strides[axis][1] +
                         int64_t{column} * grid->strides[axis][2];
  return reinterpret_cast<float*>(base + offset);
}

// Undoes the subtraction in put_node. The sum is formed in double, so the stored float offset
// loses nothing more when a thickness level reads its reference node back.
double node_place(StructuredGrid* grid, int axis, int level, int row, int column) {
  return grid->origin[axis] + *node_coordinate(grid, axis, level, row, column);
}

// A null list also yields -1. VMmake_volume_dataset relies on this, since it calls here before its
// own null test.
int first_grid_layer(const GridLayerList* list) {
  if (!list) return -1;
  for (int i = 0; i < list->layer_count; ++i)
    if (list->grids && list->grids[i]) return i;
  return -1;
}

// The slot array grows by one through allocate, copy and swap. Nothing in the dataset changes
// until the allocation has succeeded, so on failure the dataset is as before and the caller still
// has to dispose of the field.
int insert_field_front(Dataset* dataset, Field* field) {
  auto** slots = static_cast<Field**>(fail::malloc(sizeof(Field*) * static_cast<size_t>(dataset->nfields + 1)));
  if (!slots) return kStatusNoMemory;
  slots[0] = field;
  for (int s = 0; s < dataset->nfields; ++s) slots[s + 1] = dataset->fields[s];
  // Only the old pointer array is released; the fields themselves live on in the new one.
  std::free(dataset->fields);
  dataset->fields = slots;
  dataset->nfields += 1;
  dataset->current_field = field;
  return kStatusSuccess;
}

// Turns a LatticeStep numerator into a blend weight from 0 up to, but not including, 1. Numerator
// 1 with 5 outputs gives 0.25.
double fraction(int numerator, int output_count) {
  return output_count > 1 ? static_cast<double>(numerator) / (output_count - 1) : 0.0;
}

}  // namespace layers_detail

using namespace layers_detail;

// ---- the layer list -------------------------------------------------------------------

int VMnew_grid_layer_list(int type, int count, GridLayerList** list) {
  // The output pointer is tested first and then cleared, so every later failure leaves the caller
  // with a null list.
  if (!list) return kStatusBadArgument;
  *list = nullptr;
  // The type tests are range checks, so they rely on kGeometryList being the lowest list type and
  // kZoneList the highest.
  if (count < 0 || type < kGeometryList || type > kZoneList) return kStatusBadArgument;
  // Zeroed memory matters here: arrays not yet allocated, and those a list type does not use, read
  // as null, which the release code and the null tests elsewhere depend on.
  auto* l = static_cast<GridLayerList*>(fail::calloc(1, sizeof(GridLayerList)));
  if (!l) return kStatusNoMemory;
  l->layer_count = count;
  const size_t n = static_cast<size_t>(count) + 1;  // never a zero-size request
  l->to_world = static_cast<double**>(fail::calloc(n, sizeof(double*)));
  l->to_grid = static_cast<double**>(fail::calloc(n, sizeof(double*)));
  l->layer_values = static_cast<double*>(fail::calloc(n, sizeof(double)));
  l->grids = static_cast<GridHeader**>(fail::calloc(n, sizeof(GridHeader*)));
  l->file_names = static_cast<char**>(fail::calloc(n, sizeof(char*)));
  bool ok = l->to_world && l->to_grid && l->layer_values && l->grids && l->file_names;
  // Zone lists carry no kinds or reference levels, and only geometry lists carry void levels. Code
  // shared between list types must test these pointers, as VMlevel_from_surface_grid does for
  // void_levels.
  if (type != kZoneList) {
    l->kinds = static_cast<int*>(fail::calloc(n, sizeof(int)));
    l->reference_levels = static_cast<int*>(fail::calloc(n, sizeof(int)));
    ok = ok && l->kinds && l->reference_levels;
  }
  if (type == kGeometryList) {
    l->void_levels = static_cast<double*>(fail::calloc(n, sizeof(double)));
    ok = ok && l->void_levels;
  }
  l->layer_status = kStatusSuccess;
  // Allocation results are gathered in ok and judged once, so a single release call handles
  // whichever arrays did get allocated.
  if (!ok) {
    VMfree_grid_layer_list(&l);
    return kStatusNoMemory;
  }
  *list = l;
  return kStatusSuccess;
}

// The list owns its grids, file names and matrices, so a grid placed in it must not be freed
// elsewhere. The per-array tests let this also take a list that VMnew_grid_layer_list built only
// in part. The caller's pointer ends up null, which makes a second call harmless.
void VMfree_grid_layer_list(GridLayerList** list) {
  if (!list || !*list) return;
  GridLayerList* l = *list;
  for (int i = 0; i < l->layer_count; ++i) {
    if (l->grids && l->grids[i]) GRfree(l->grids[i], nullptr);
    if (l->file_names) std::free(l->file_names[i]);
    if (l->to_world) std::free(l->to_world[i]);
    if (l->to_grid) std::free(l->to_grid[i]);
  }
  std::free(l->to_world);
  std::free(l->to_grid);
  std::free(l->layer_values);
  std::free(l->void_levels);
  std::free(l->kinds);
  std::free(l->reference_levels);
  std::free(l->grids);
  std::free(l->file_names);
  std::free(l);
  *list = nullptr;
}

// Combines the layer's own matrix with the storage matrix into forward, then inverts it. The layer
// matrix comes from the grid's packet when the coordinate system check succeeds; otherwise it is
// an identity that only scales z.
void VMgrid_layer_matrices(const GridHeader* grid, double forward[16], double inverse[16]) {
  double layer[16];
  int code = 0;
  VMcheck_coordinate_system(nullptr, &code);
  if (code == kStatusSuccess) {
    for (int e = 0; e < 16; ++e) layer[e] = grid->app_packet.storage_matrix(e);
  } else {
    GRidentity(layer);
    const int32_t factor = grid->app_packet.value_factor();
    // Divides cell values by the packet's factor: a factor of 100 puts 0.01 on the z diagonal, so
    // 250 scales to 2.5. A zero or negative factor counts as 1, which avoids dividing by zero or
    // flipping z.
    layer[10] = 1.0 / (factor > 0 ? factor : 1);
  }
  double a[16], b[16];
  VMget_storage_matrices(a, b, nullptr);
  const int16_t four = 4;
  int32_t st = 0;
  MAmulmx(&st, &four, &four, &four, layer, a, forward);
  // A matrix that cannot be inverted gives an identity inverse, so the caller's array holds usable
  // numbers either way.
  if (!MAinvmx(&st, &four, forward, inverse)) GRidentity(inverse);
}

// Must run for a layer after its grid is set and before the volume is built, because the level
// handlers refuse a grid without matrices. It can be called again after a grid changes, as the old
// pair is freed first. A layer without a grid succeeds and is left alone.
int VMset_layer_transforms(GridLayerList* list, int i) {
  if (!list || i < 0 || i >= list->layer_count) return kStatusBadArgument;
  if (!list->grids[i]) return kStatusSuccess;
  std::free(list->to_world[i]);
  std::free(list->to_grid[i]);
  list->to_world[i] = static_cast<double*>(fail::malloc(16 * sizeof(double)));
  list->to_grid[i] = static_cast<double*>(fail::malloc(16 * sizeof(double)));
  // Both matrices exist or neither does. Callers test only to_world, so a half-filled pair would
  // slip past them.
  if (!list->to_world[i] || !list->to_grid[i]) {
    std::free(list->to_world[i]);
    std::free(list->to_grid[i]);
    list->to_world[i] = list->to_grid[i] = nullptr;
    return kStatusNoMemory;
  }
  VMgrid_layer_matrices(list->grids[i], list->to_world[i], list->to_grid[i]);
  return kStatusSuccess;
}

// Matrices are row-major with the translation in elements 3, 7 and 11 and the divisor in the last
// row. With an identity whose m[3] is 100, the point (1, 2, 3) becomes (101, 2, 3).
void VMtransform_point(const double m[16], const double p[3], float result[3], int* status) {
  double w = m[12] * p[0] + m[13] * p[1] + m[14] * p[2] + m[15];
  // A zero divisor is replaced by 1, so the result is the undivided sum and not an infinity.
  if (w == 0.0) w = 1.0;
  for (int r = 0; r < 3; ++r)
    result[r] = static_cast<float>((m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3]) / w);
  if (status) *status = kStatusSuccess;
}

namespace {

// The same with a double result.
void transform(const double m[16], double x, double y, double z, double out[3]) {
  // The level handlers use this version because map coordinates would lose digits in float before
  // put_node has subtracted the origin.
  double w = m[12] * x + m[13] * y + m[14] * z + m[15];
  if (w == 0.0) w = 1.0;
  for (int r = 0; r < 3; ++r) out[r] = (m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3]) / w;
}

// Swaps the argument order: the samplers pass row then column, while the grid library takes column
// first.
void cell_world(GridHeader* grid, int row, int column, double* x, double* y) {
  GRcell_to_world(grid, column, row, x, y, nullptr);
}

// Whether an axis blends with the next index: a weight above zero and the
// next index inside the grid (from index 0 on).
bool blends(int numerator, int index, int count) { return numerator > 0 && index + 1 < count; }

}  // namespace

// ---- samplers ------------------------------------------------------------------------

void VMsample_cell_position(const LayerSamplingState&, GridHeader* grid, int row, int column, int, int, double* x,
                            double* y, int32_t* grid_status) {
  // Reads the one cell at the lattice index. The numerators are unused, as lattice_steps gives 0
  // for them in mode 0.
  cell_world(grid, row, column, x, y);
  *grid_status = kGrSuccess;
}

// The node sits at the mean of the positions of its block's cells. The weight from
// VMsetup_layer_sampling is one over the cell count, so a 2 by 3 block uses 1/6. Void cells count
// too, which keeps the lattice regular whatever the values are.
void VMsample_block_position(const LayerSamplingState& s, GridHeader* grid, int row, int column, int, int, double* x,
                             double* y, int32_t* grid_status) {
  double sx = 0, sy = 0;
  for (int r = 0; r < s.row_step; ++r)
    for (int c = 0; c < s.column_step; ++c) {
      double cx = 0, cy = 0;
      cell_world(grid, row + r, column + c, &cx, &cy);
      sx += cx;
      sy += cy;
    }
  *x = sx * s.weight;
  *y = sy * s.weight;
  *grid_status = kGrSuccess;
}

// Moves x by the column fraction and y by the row fraction, starting from the cell at the lattice
// index. A neighbour is consulted only if blends allows it, so at the last row or column the node
// stays on the cell itself.
void VMsample_interpolated_position(const LayerSamplingState& s, GridHeader* grid, int row, int column,
                                    int row_numerator, int column_numerator, double* x, double* y,
                                    int32_t* grid_status) {
  double bx = 0, by = 0;
  cell_world(grid, row, column, &bx, &by);
  *x = bx;
  *y = by;
  if (blends(column_numerator, column, grid->columns)) {
    const double fc = fraction(column_numerator, s.output_columns);
    double nx = 0, ny = 0;
    cell_world(grid, row, column + 1, &nx, &ny);
    *x = (1 - fc) * bx + fc * nx;
  }
  if (blends(row_numerator, row, grid->rows)) {
    const double fr = fraction(row_numerator, s.output_rows);
    double nx = 0, ny = 0;
    cell_world(grid, row + 1, column, &nx, &ny);
    *y = (1 - fr) * by + fr * ny;
  }
  *grid_status = kGrSuccess;
}

// A void cell gets the fallback value but keeps its void status, so the caller can choose: the
// surface handler uses the value, the thickness handler looks at the status and adds nothing.
void VMsample_cell_value(const LayerSamplingState& s, GridHeader* grid, int row, int column, int, int, double* value,
                         double*, int32_t* grid_status) {
  int32_t st = kGrSuccess;
  GRget_value(grid, row, column, value, &st);
  if (st == kGrVoidCell) *value = s.void_level;
  *grid_status = st;
}

// Averages only the cells that hold a value, so the divisor is their count and not the block size.
// Cells 10, 20, void and 30 give 60 / 3 = 20. A block with no valid cell takes the void level.
void VMsample_block_value(const LayerSamplingState& s, GridHeader* grid, int row, int column, int, int, double* value,
                          double*, int32_t* grid_status) {
  double sum = 0;
  int valid = 0;
  int32_t st = kGrSuccess;
  for (int r = 0; r < s.row_step; ++r) {
    for (int c = 0; c < s.column_step; ++c) {
      double v = 0;
      GRget_value(grid, row + r, column + c, &v, &st);
      if (st == kGrSuccess) {
        sum += v;
        ++valid;
      } else if (st != kGrVoidCell) {
        break;
      }
    }
    // The inner break leaves only the column loop, so the status is tested again to leave the row
    // loop on a read error.
    if (st != kGrSuccess && st != kGrVoidCell) break;
  }
  *value = valid > 0 ? sum / valid : s.void_level;
  *grid_status = st;
}

namespace {

// The bilinear blend of the cells that take part; void when any of them is.
void interpolate(const LayerSamplingState& s, GridHeader* grid, int row, int column, int row_numerator,
                 int column_numerator, double* value, int32_t* grid_status) {
  // An axis with numerator 0 takes no neighbour. This keeps reads inside the grid at the far edge,
  // and a void cell that would carry no weight cannot turn the node void.
  const bool across = blends(column_numerator, column, grid->columns);
  const bool down = blends(row_numerator, row, grid->rows);
  const double fc = across ? fraction(column_numerator, s.output_columns) : 0.0;
  const double fr = down ? fraction(row_numerator, s.output_rows) : 0.0;
  double v[2][2] = {{0, 0}, {0, 0}};
  bool any_void = false;
  for (int r = 0; r <= (down ? 1 : 0); ++r)
    for (int c = 0; c <= (across ? 1 : 0); ++c) {
      int32_t st = kGrSuccess;
      GRget_value(grid, row + r, column + c, &v[r][c], &st);
      // A void cell does not end the loop, since a later cell may still fail to read and that
      // error takes precedence over void.
      if (st == kGrVoidCell) {
        any_void = true;
      } else if (st != kGrSuccess) {
        *grid_status = st;
        *value = 0;
        return;
      }
    }
  if (any_void) {
    *grid_status = kGrVoidCell;
    return;
  }
  // Blends along the columns first, then between the two rows. For cells 10, 20 over 30, 40 with
  // fc 0.25 and fr 0.5, top is 12.5, bottom 32.5 and the result 22.5. Without a column neighbour
  // fc is 0, so the unread zero drops out.
  const double top = (1 - fc) * v[0][0] + fc * v[0][1];
  const double bottom = (1 - fc) * v[1][0] + fc * v[1][1];
  *value = down ? (1 - fr) * top + fr * bottom : top;
  *grid_status = kGrSuccess;
}

}  // namespace

void VMsample_interpolated_value(const LayerSamplingState& s, GridHeader* grid, int row, int column,
                                 int row_numerator, int column_numerator, double* value, double*,
                                 int32_t* grid_status) {
  // On void, interpolate leaves the value unset; the next line fills in the fallback, so the void
  // handling matches the single-cell sampler.
  interpolate(s, grid, row, column, row_numerator, column_numerator, value, grid_status);
  if (*grid_status == kGrVoidCell) *value = s.void_level;
}

namespace {

// One axis of the set-up: step or block, and the output count.
void setup_axis(int mode, int count, int given, int value, int* step, int* output) {
  switch (mode) {
    case 0: {
      // The step is limited to count - 1 so that both end cells can still be reached. With 10
      // cells and a step of 4 there are 9 / 4 + 1 = 3 nodes, at cells 0, 4 and 8.
      int st = (given && value >= 1) ? std::min(value, count - 1) : 1;
      if (st < 1) st = 1;  // a lattice of one row
      *step = st;
      *output = (count - 1) / st + 1;
      break;
    }
    case 1: {
      // A block may cover at most half the axis, which leaves at least two nodes when there are
      // two or more cells. With 10 cells and a block of 4 there are 2 nodes, and the last two
      // cells belong to no block.
      int block = (given && value >= 1) ? std::min(value, count / 2) : 1;
      // With a single cell, count / 2 is 0; the block goes back to 1 so the division below is
      // defined.
      if (block < 1) block = 1;
      *step = block;
      *output = count / block;
      break;
    }
    default:
      *step = 1;
      *output = given ? std::max(value, 2) : count;
      break;
  }
}

}  // namespace

// Fixes once, for the whole volume, the lattice size and the samplers each handler calls through
// the state. Without parameters or with resampling off, every cell becomes a node. Row and column
// settings are independent, and an axis whose value is not given falls back to single cells.
void VMsetup_layer_sampling(const LayerSamplingParams* params, int grid_rows, int grid_columns,
                            LayerSamplingState* state) {
  LayerSamplingState& s = *state;
  s = LayerSamplingState{};
  s.grid_rows = grid_rows;
  s.grid_columns = grid_columns;
  if (!params || !params->resample) {
    s.mode = 0;
    s.row_step = s.column_step = 1;
    s.output_rows = grid_rows;
    s.output_columns = grid_columns;
    s.position_sampler = VMsample_cell_position;
    s.value_sampler = VMsample_cell_value;
    s.attribute_sampler = VMsample_attribute_cell;
    return;
  }
  // Anything other than 0 or 1 becomes 2, so the mode is a valid index into the three tables
  // below. Their entries must stay in mode order: cell, block, interpolated.
  s.mode = (params->mode == 0 || params->mode == 1) ? params->mode : 2;
  setup_axis(s.mode, grid_rows, params->rows_given, params->rows, &s.row_step, &s.output_rows);
  setup_axis(s.mode, grid_columns, params->columns_given, params->columns, &s.column_step, &s.output_columns);
  s.weight = s.mode == 1 ? 1.0 / (static_cast<double>(s.row_step) * s.column_step) : 1.0;
  static constexpr LayerSampler positions[3] = {VMsample_cell_position, VMsample_block_position,
                                                VMsample_interpolated_position};
  static constexpr LayerSampler values[3] = {VMsample_cell_value, VMsample_block_value, VMsample_interpolated_value};
  static constexpr AttributeSampler attributes[3] = {VMsample_attribute_cell, VMsample_attribute_block,
                                                     VMsample_attribute_interpolated};
  s.position_sampler = positions[s.mode];
  s.value_sampler = values[s.mode];
  s.attribute_sampler = attributes[s.mode];
}

// ---- level handlers ---------------------------------------------------------------------

namespace {

// The level indices in the volume's third dimension that one layer fills.
struct Levels {
  int primary;
  int secondary;  // -1 without two levels
};

// Layer 3 fills level 3 alone, or with two levels the pair 6 and 7: primary 6 when ascending,
// primary 7 otherwise.
Levels levels_of(const GridLayerList* list, int i) {
  if (!list->two_levels) return {i, -1};
  return list->ascending ? Levels{2 * i, 2 * i + 1} : Levels{2 * i + 1, 2 * i};
}

// Collects the z range over all layers, in storage coordinates; VMfill_volume_levels resets it
// first and turns it into the box at the end.
void widen(GridLayerList* list, double z) {
  if (z < list->min_value) list->min_value = z;
  if (z > list->max_value) list->max_value = z;
}

// A node's place (storage coordinates) into the grid's coordinates, which
// are relative to its origin, and back.
void put_node(StructuredGrid* grid, int level, int row, int column, double x, double y, double z) {
  *node_coordinate(grid, 0, level, row, column) = static_cast<float>(x - grid->origin[0]);
  *node_coordinate(grid, 1, level, row, column) = static_cast<float>(y - grid->origin[1]);
  *node_coordinate(grid, 2, level, row, column) = static_cast<float>(z - grid->origin[2]);
}

// The lattice grid of a constant layer: its own grid, else the first one.
int lattice_layer(const GridLayerList* list, int i) { return list->grids[i] ? i : first_grid_layer(list); }

// Checks the reference level of a thickness layer: it must be a level that
// earlier layers have built.
bool reference_ok(const GridLayerList* list, int i, const StructuredGrid* grid) {
  // With two levels, layer 2 may refer to levels 0 to 3, since layers 0 and 1 have filled two
  // each. Level 0 can never refer to anything, so the first layer cannot be a thickness layer.
  const int r = list->reference_levels[i];
  const int built = list->two_levels ? 2 * i : i;
  return r >= 0 && r < built && static_cast<unsigned>(r) < grid->dims[2];
}

}  // namespace

// Kind 0: each node's position and value are sampled in grid coordinates and mapped together
// through to_world, the value as z. The outcome goes into layer_status, which is what stops the
// loop in VMfill_volume_levels.
void VMlevel_from_surface_grid(GridLayerList* list, StructuredGrid* grid, LayerSamplingState* state) {
  const int i = list->current_layer;
  GridHeader* layer = list->grids[i];
  if (!layer || !list->to_world[i]) {
    list->layer_status = kLayerMissingGrid;
    return;
  }
  double mapped[3];
  // The layer's void level is a storage elevation, while the samplers return grid values. Taking
  // it through the inverse matrix here lets the forward transform below bring it back to the
  // intended height.
  transform(list->to_grid[i], 0, 0, list->void_levels ? list->void_levels[i] : 0.0, mapped);
  state->void_level = mapped[2];
  state->second_level_offset = 2;
  const Levels lv = levels_of(list, i);
  // Indices are derived from the size held in the state, which VMmake_volume_dataset takes from
  // the first layer with a grid. That layer's lattice thus decides which rows and columns are read
  // from every other grid.
  const auto rows = lattice_steps(state->mode, state->grid_rows, state->output_rows, state->row_step);
  const auto cols = lattice_steps(state->mode, state->grid_columns, state->output_columns, state->column_step);
  for (int j = 0; j < state->output_rows; ++j)
    for (int c = 0; c < state->output_columns; ++c) {
      double x = 0, y = 0, v = 0;
      int32_t ps = kGrSuccess, vs = kGrSuccess;
      state->position_sampler(*state, layer, rows[j].index, cols[c].index, rows[j].numerator, cols[c].numerator, &x,
                              &y, &ps);
      state->value_sampler(*state, layer, rows[j].index, cols[c].index, rows[j].numerator, cols[c].numerator, &v,
                           nullptr, &vs);
      // A void value is no failure here, because the sampler has already put the void level into
      // v.
      if (ps != kGrSuccess || (vs != kGrSuccess && vs != kGrVoidCell)) {
        list->layer_status = kLayerUnreadable;
        return;
      }
      double w[3];
      transform(list->to_world[i], x, y, v, w);
      put_node(grid, lv.primary, j, c, w[0], w[1], w[2]);
      widen(list, w[2]);
      // The second node shares x and y with the first and lies the offset higher, whichever of the
      // two level indices it has. Both heights must widen the range or the box would miss one.
      if (lv.secondary >= 0) {
        put_node(grid, lv.secondary, j, c, w[0], w[1], w[2] + state->second_level_offset);
        widen(list, w[2] + state->second_level_offset);
      }
    }
  list->layer_status = kStatusSuccess;
}

// Kind 1: only x and y come from a grid, the layer's own or the first in the list. The height is
// used as given, without the matrix, so layer_values must already be in storage coordinates.
void VMlevel_from_constant(GridLayerList* list, StructuredGrid* grid, LayerSamplingState* state) {
  const int i = list->current_layer;
  const int g = lattice_layer(list, i);
  if (g < 0 || !list->to_world[g]) {
    list->layer_status = kLayerMissingGrid;
    return;
  }
  GridHeader* lattice = list->grids[g];
  state->second_level_offset = 2;
  const Levels lv = levels_of(list, i);
  const double z = list->layer_values[i];
  const auto rows = lattice_steps(state->mode, state->grid_rows, state->output_rows, state->row_step);
  const auto cols = lattice_steps(state->mode, state->grid_columns, state->output_columns, state->column_step);
  for (int j = 0; j < state->output_rows; ++j)
    for (int c = 0; c < state->output_columns; ++c) {
      double x = 0, y = 0;
      int32_t ps = kGrSuccess;
      state->position_sampler(*state, lattice, rows[j].index, cols[c].index, rows[j].numerator, cols[c].numerator, &x,
                              &y, &ps);
      if (ps != kGrSuccess) {
        list->layer_status = kLayerUnreadable;
        return;
      }
      double w[3];
      // Transformed for x and y alone; w[2] is dropped in favour of the constant.
      transform(list->to_world[g], x, y, 0, w);
      put_node(grid, lv.primary, j, c, w[0], w[1], z);
      widen(list, z);
      if (lv.secondary >= 0) {
        put_node(grid, lv.secondary, j, c, w[0], w[1], z + state->second_level_offset);
        widen(list, z + state->second_level_offset);
      }
    }
  list->layer_status = kStatusSuccess;
}

namespace {

// Kinds 2 and 3: the reference level's node plus a thickness per node.
template <typename Thickness>
void level_on_reference(GridLayerList* list, StructuredGrid* grid, const LayerSamplingState* state,
                        Thickness thickness) {
  // Shared by both thickness kinds. The callback supplies one node's thickness, and x and y are
  // copied from the reference level so the new node stands directly above or below it. Only the
  // primary level is written.
  const int i = list->current_layer;
  if (!reference_ok(list, i, grid)) {
    list->layer_status = kLayerBadReference;
    return;
  }
  const int ref = list->reference_levels[i];
  const Levels lv = levels_of(list, i);
  for (int j = 0; j < state->output_rows; ++j)
    for (int c = 0; c < state->output_columns; ++c) {
      double t = 0;
      // A callback that returns false must have set layer_status first; this return leaves it
      // untouched.
      if (!thickness(j, c, &t)) return;
      const double x = node_place(grid, 0, ref, j, c);
      const double y = node_place(grid, 1, ref, j, c);
      const double z = node_place(grid, 2, ref, j, c) + t;
      put_node(grid, lv.primary, j, c, x, y, z);
      widen(list, z);
    }
  list->layer_status = kStatusSuccess;
}

}  // namespace

// Kind 2: checks the grid and prepares the lattice, then hands level_on_reference a callback that
// samples one thickness per node.
void VMlevel_from_thickness_grid(GridLayerList* list, StructuredGrid* grid, LayerSamplingState* state) {
  const int i = list->current_layer;
  GridHeader* layer = list->grids[i];
  if (!layer || !list->to_world[i]) {
    list->layer_status = kLayerMissingGrid;
    return;
  }
  const auto rows = lattice_steps(state->mode, state->grid_rows, state->output_rows, state->row_step);
  const auto cols = lattice_steps(state->mode, state->grid_columns, state->output_columns, state->column_step);
  level_on_reference(list, grid, state, [&](int j, int c, double* t) {
    double v = 0;
    int32_t vs = kGrSuccess;
    state->value_sampler(*state, layer, rows[j].index, cols[c].index, rows[j].numerator, cols[c].numerator, &v,
                         nullptr, &vs);
    // Tested before the general error check, since void is also a status other than success.
    if (vs == kGrVoidCell) {
      *t = 0;  // a void thickness keeps the reference elevation
      return true;
    }
    if (vs != kGrSuccess) {
      list->layer_status = kLayerUnreadable;
      return false;
    }
    double w[3];
    // Zeros for x and y keep their terms out of w[2], so the thickness depends on the cell value
    // and the matrix alone.
    transform(list->to_world[i], 0, 0, v, w);
    *t = w[2];
    return true;
  });
}

// Kind 3: needs neither grid nor matrix. The constant is added as it stands, so it must be in
// storage units; a negative one puts the level below its reference.
void VMlevel_from_constant_thickness(GridLayerList* list, StructuredGrid* grid, LayerSamplingState* state) {
  const double t = list->layer_values[list->current_layer];
  level_on_reference(list, grid, state, [&](int, int, double* out) {
    *out = t;
    return true;
  });
}

// Indexed by the layer's kind, so the order here defines what kinds 0 to 3 mean.
const VolumeLevelHandler VolumeLevelHandlers[4] = {VMlevel_from_surface_grid, VMlevel_from_constant,
                                                   VMlevel_from_thickness_grid, VMlevel_from_constant_thickness};

// Layers run strictly from first to last because a thickness layer reads levels that earlier
// layers wrote. The first failure ends the loop and leaves the box as it was; the levels already
// written remain in the grid for the caller to discard.
void VMfill_volume_levels(GridLayerList* list, LayerSamplingState* state, float box[6], StructuredGrid* grid,
                          int* status) {
  // The range starts inverted so that the first node sets both ends.
  list->min_value = DBL_MAX;
  list->max_value = -DBL_MAX;
  list->layer_status = kStatusSuccess;
  for (int i = 0; i < list->layer_count && list->layer_status == kStatusSuccess; ++i) {
    ShowMessage(kMsgBuildingLayer, 0, 0, "%d", i);
    list->current_layer = i;
    const int kind = list->kinds[i];
    if (kind < 0 || kind > 3) {
      list->layer_status = kStatusBadArgument;
      break;
    }
    VolumeLevelHandlers[kind](list, grid, state);
  }
  ShowMessage(kMsgClearStatus, 0, 0, "%s", " ");
  *status = list->layer_status;
  // The range is still inverted if no node was written, and the box then keeps its z values.
  // Otherwise z is made relative to the origin, like the node coordinates: heights 100 to 250 with
  // origin z 40 give 60 and 210.
  if (*status == kStatusSuccess && list->min_value <= list->max_value) {
    box[4] = static_cast<float>(list->min_value - grid->origin[2]);
    box[5] = static_cast<float>(list->max_value - grid->origin[2]);
  }
}

// Checks the list, sizes the lattice, creates the grid, fills it and wraps it in a dataset. The
// cheap refusals come before any allocation, and result stays null unless every step succeeds.
void VMmake_volume_dataset(GridLayerList* list, const LayerSamplingParams* params, Dataset** result, int* status) {
  *result = nullptr;
  const int g = first_grid_layer(list);
  if (!list || list->layer_count == 0 || g < 0 || !list->kinds) {
    *status = kLayerNoGrid;
    return;
  }
  for (int i = 0; i < list->layer_count; ++i) {
    // Every layer that needs a grid has one with its matrices.
    const int kind = list->kinds[i];
    if ((kind == 0 || kind == 2) && (!list->grids[i] || !list->to_world[i])) {
      *status = kLayerMissingGrid;
      return;
    }
  }
  // The first grid may belong to a constant layer, which the loop above does not check, yet its
  // matrix places the whole lattice.
  if (!list->to_world[g]) {
    *status = kLayerMissingGrid;
    return;
  }
  GridHeader* lattice = list->grids[g];
  LayerSamplingState state;
  VMsetup_layer_sampling(params, lattice->rows, lattice->columns, &state);
  if (state.output_rows < 1 || state.output_columns < 1) {
    *status = kLayerNoGrid;
    return;
  }
  // Counted in 64 bits, because doubling a large layer count could overflow int before the limit
  // is tested.
  const int64_t levels = int64_t{list->layer_count} * (list->two_levels ? 2 : 1);
  if (levels > 0x7FFFFFFF) {
    *status = kLayerGridNotCreated;
    return;
  }
  const unsigned dims[3] = {static_cast<unsigned>(state.output_columns), static_cast<unsigned>(state.output_rows),
                            static_cast<unsigned>(levels)};
  float box[6];
  double c0[2], c1[2];
  // The first and last cells of the lattice grid give two opposite corners. Their order after the
  // transform depends on the matrix, hence the min and max below.
  GRcell_to_world(lattice, 0, 0, &c0[0], &c0[1], nullptr);
  GRcell_to_world(lattice, lattice->columns - 1, lattice->rows - 1, &c1[0], &c1[1], nullptr);
  double w0[3], w1[3];
  transform(list->to_world[g], c0[0], c0[1], 0, w0);
  transform(list->to_world[g], c1[0], c1[1], 0, w1);
  // Surface grids at map coordinates: the volume keeps its coordinates
  // relative to the low corner of its lattice (model/placement.h); its
  // levels are measured from the storage origin's z.
  const double low[3] = {std::min(w0[0], w1[0]), std::min(w0[1], w1[1]), 0.0};
  const double high[3] = {std::max(w0[0], w1[0]), std::max(w0[1], w1[1]), 0.0};
  std::string beyond;
  if (VMplace_check_reach(low, high, &beyond) != kStatusSuccess) {
    quandor::hooks::ui().message_box(beyond, quandor::status::kMessageBoxCaption, quandor::hooks::kMbOk);
    *status = kStatusBeyondReach;
    return;
  }
  double origin[3];
  VMplace_origin_for(low, high, origin);
  // The subtraction is done in double and only the small remainder is narrowed. A float near
  // 4,000,000 can resolve steps of only 0.25, so narrowing first would shift the corners.
  box[0] = static_cast<float>(low[0] - origin[0]);
  box[1] = static_cast<float>(high[0] - origin[0]);
  box[2] = static_cast<float>(low[1] - origin[1]);
  box[3] = static_cast<float>(high[1] - origin[1]);
  box[4] = 0.0f;
  box[5] = 0.0f;
  bool grid_z = false;
  // One layer of kind 0 or 2 is enough to let z differ from node to node, which calls for a z
  // array indexed by all three dimensions.
  for (int i = 0; i < list->layer_count; ++i) grid_z = grid_z || list->kinds[i] == 0 || list->kinds[i] == 2;
  const int methods[3] = {kIndexDelta, kIndexDelta, grid_z ? kIndexIJK : kIndexDelta};
  StructuredGrid* grid = nullptr;
  if (VMcreate_grid(&grid, box, dims, methods) != kStatusSuccess || !grid) {
    *status = kLayerGridNotCreated;
    return;
  }
  // Must come before the levels are filled, since put_node subtracts this origin and node_place
  // adds it back.
  std::copy(origin, origin + 3, grid->origin);
  // Levels that no handler writes (the copies of thickness layers) hold 0.
  const uint64_t z_length = VMaxis_array_length(grid, 2, methods[2]);
  std::memset(grid->coords[2], 0, static_cast<size_t>(z_length) * sizeof(float));
  // The fill also completes box[4] and box[5], so the box is copied into the grid only afterwards.
  VMfill_volume_levels(list, &state, box, grid, status);
  if (*status != kStatusSuccess) {
    // Until a dataset has been created around it, the grid belongs to this function, so both
    // failure paths from here on free it.
    VMfree_grid(grid);
    return;
  }
  std::memcpy(grid->box, box, sizeof box);
  if (VMgrid_is_left_handed(grid)) grid->flags |= kGridLeftHanded;
  Dataset* dataset = nullptr;
  const int made = VMcreate_dataset(&dataset, list->name, list->description, kGridStructured, grid, 9, 1);
  if (made != kStatusSuccess) {
    VMfree_grid(grid);
    *status = made;
    return;
  }
  dataset->flags |= kDatasetDerived;
  dataset->volume_file[0] = '\0';
  *result = dataset;
  *status = kStatusSuccess;
}

// Makes sure there is a workspace, builds the dataset, adds its coordinate fields and makes it
// current. The running status st gates each stage, so a failure skips the work that depends on it
// and is reported once at the end.
void VMbuild_volume_from_grids(GridLayerList* list, const LayerSamplingParams* params, int* status) {
  Workspace* workspace = nullptr;
  int st = kStatusSuccess;
  VMget_workspace(&workspace, &st);
  if (!workspace) {
    st = VMcreate_workspace(&workspace, list ? list->name : nullptr);
    if (st == kStatusSuccess) VMset_workspace(workspace, nullptr);
  } else {
    // A workspace is present, so whatever status came with the lookup must not block the stages
    // below.
    st = kStatusSuccess;
  }
  Dataset* previous = nullptr;
  // Remembered before the build so that the earlier current dataset can be restored if the new one
  // has to be removed.
  if (st == kStatusSuccess) VMget_current_dataset(&previous, nullptr);
  Dataset* dataset = nullptr;
  if (st == kStatusSuccess) {
    VMmake_volume_dataset(list, params, &dataset, &st);
    VMupdate_workspace_extents();
  }
  if (dataset) {
    VMcompute_combined_matrix(dataset->grid);
    VMadd_coordinate_fields(dataset, &st);
    if (st != kStatusSuccess) {
      // A volume without its coordinate fields cannot be displayed or saved:
      // take it out again, so a failed build leaves the workspace as it was.
      VMfree_dataset(dataset);
      // Cleared because the freed dataset must not be used after this block.
      dataset = nullptr;
      if (previous) VMset_current_dataset(previous, nullptr);
      VMupdate_workspace_extents();
    }
  }
  if (st != kStatusSuccess && st != kStatusBeyondReach)  // that refusal showed its own text
    ShowMessage(st, kShowMessageBox, 0, nullptr);
  else
    VMset_current_dataset(dataset, &st);
  *status = st;
}
