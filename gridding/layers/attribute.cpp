// Attribute fields sampled from surface grids onto the current dataset:
// one level of values per layer, written to consecutive nodes level by
// level, row by row, column by column.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gridding/gridlib/gridlib.h"
#include "gridding/layers/layers.h"
#include "gridding/layers/layers_internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"

using namespace layers_detail;

// Reads the one cell at row and column; the two numerators are ignored because nothing is averaged
// or interpolated. The value comes back in stored grid units, and sample_grid later divides it by
// the grid's value factor.
void VMsample_attribute_cell(const LayerSamplingState& s, GridHeader* grid, int row, int column, int, int,
                             double* value, int32_t* grid_status) {
  int32_t st = kGrSuccess;
  GRget_value(grid, row, column, value, &st);
  // The void status is passed on together with the fill value, so sample_grid can still tell a
  // void from a real sample and leave it unscaled.
  if (st == kGrVoidCell) *value = s.fill_value;
  *grid_status = st;
}

// Reuses the geometry sampler for blocks. That sampler takes its void replacement from void_level,
// so the fill value is put there in a local copy; the caller's state is const and stays as it was.
// The null argument is the second output, which attributes do not have.
void VMsample_attribute_block(const LayerSamplingState& s, GridHeader* grid, int row, int column, int rn, int cn,
                              double* value, int32_t* grid_status) {
  LayerSamplingState copy = s;
  copy.void_level = s.fill_value;
  VMsample_block_value(copy, grid, row, column, rn, cn, value, nullptr, grid_status);
}

// Same arrangement as the block sampler: a copy of the state carries the fill value in void_level,
// and only the first output is requested.
void VMsample_attribute_interpolated(const LayerSamplingState& s, GridHeader* grid, int row, int column, int rn,
                                     int cn, double* value, int32_t* grid_status) {
  LayerSamplingState copy = s;
  copy.void_level = s.fill_value;
  VMsample_interpolated_value(copy, grid, row, column, rn, cn, value, nullptr, grid_status);
}

void VMsetup_attribute_sampling(const LayerSamplingParams* params, int grid_rows, int grid_columns,
                                LayerSamplingState* state) {
  VMsetup_layer_sampling(params, grid_rows, grid_columns, state);
}

namespace {

// A factor of zero or below counts as 1, so the division in sample_grid never divides by zero or
// flips the sign.
int factor_of(const GridHeader* grid) {
  const int32_t f = grid->app_packet.value_factor();
  return f > 0 ? f : 1;
}

// Runs `value(j, c, &v)` over the lattice and writes each value at the node
// counter; false ends the layer (the handler set the status).
template <typename Value>
void write_level(int* counter, GridLayerList* list, Field* field, const LayerSamplingState* s, Value value) {
  // Columns run fastest, and the counter carries on from the previous layer. With 3 output rows
  // and 4 columns each layer writes 12 values, so layer 2 (from 0) starts at node 24.
  for (int j = 0; j < s->output_rows; ++j)
    for (int c = 0; c < s->output_columns; ++c) {
      double v = 0;
      // Leaves before the success status below is set, so the failure code stored by the callback
      // survives and stops the layer loop in VMbuild_attribute_field.
      if (!value(j, c, &v)) return;
      field->set_value(field, static_cast<size_t>(*counter), v);
      ++*counter;
    }
  list->layer_status = kStatusSuccess;
}

// A reference must be a level below the layer's own index, so layer 0 can never be of kind 2 or 3.
// The lattice must also fit the grid's columns (dims[0]) and rows (dims[1]), because node_place is
// then read at every lattice row and column.
bool reference_ok(const GridLayerList* list, int i, const StructuredGrid* grid, const LayerSamplingState* s) {
  const int r = list->reference_levels[i];
  // The test for r >= 0 has to come before the cast: a negative r would turn into a huge unsigned
  // number.
  return r >= 0 && r < i && static_cast<unsigned>(r) < grid->dims[2] &&
         static_cast<unsigned>(s->output_rows) <= grid->dims[1] &&
         static_cast<unsigned>(s->output_columns) <= grid->dims[0];
}

// A sampled grid value scaled to real units; false (status set) for a
// sample outside the grid.
bool sample_grid(GridLayerList* list, GridHeader* layer, const LayerSamplingState* s,
                 const std::vector<LatticeStep>& rows, const std::vector<LatticeStep>& cols, int j, int c, double* v,
                 bool* is_void) {
  int32_t st = kGrSuccess;
  s->attribute_sampler(*s, layer, rows[j].index, cols[c].index, rows[j].numerator, cols[c].numerator, v, &st);
  // A void is a normal result here; every other status than success ends the layer.
  if (st != kGrSuccess && st != kGrVoidCell) {
    list->layer_status = kLayerUnreadable;
    return false;
  }
  *is_void = st == kGrVoidCell;
  // Stored values are the real ones times the factor: 1250 with a factor of 100 becomes 12.5. A
  // void is not divided, since the callers put in list->fill_value, which is already in real
  // units.
  if (!*is_void) *v /= factor_of(layer);
  return true;
}

}  // namespace

// Kind 0: writes the sampled grid value itself. The dataset's grid is not needed, so that
// parameter has no name.
void VMattribute_from_grid(int* counter, GridLayerList* list, StructuredGrid*, Field* field,
                           LayerSamplingState* state) {
  const int i = list->current_layer;
  GridHeader* layer = list->grids[i];
  if (!layer) {
    list->layer_status = kLayerMissingGrid;
    return;
  }
  // The steps are worked out once per layer, from the lattice size held in the state rather than
  // from this layer's own rows and columns.
  const auto rows = lattice_steps(state->mode, state->grid_rows, state->output_rows, state->row_step);
  const auto cols = lattice_steps(state->mode, state->grid_columns, state->output_columns, state->column_step);
  write_level(counter, list, field, state, [&](int j, int c, double* v) {
    bool is_void = false;
    if (!sample_grid(list, layer, state, rows, cols, j, c, v, &is_void)) return false;
    if (is_void) *v = list->fill_value;
    return true;
  });
}

// Kind 1: one number for the whole lattice. It is written as it stands, without any value factor,
// and still advances the counter by a full level so that later layers keep their places.
void VMattribute_from_constant(int* counter, GridLayerList* list, StructuredGrid*, Field* field,
                               LayerSamplingState* state) {
  const double value = list->layer_values[list->current_layer];
  write_level(counter, list, field, state, [&](int, int, double* v) {
    *v = value;
    return true;
  });
}

// Kind 2: adds the sampled value to the z of the reference level. That z is read from the
// dataset's grid, not from values written to the field for an earlier layer. With z = 100 and a
// sample of 12.5 the node gets 112.5; a void gives the fill value plus z.
void VMattribute_from_thickness_grid(int* counter, GridLayerList* list, StructuredGrid* grid, Field* field,
                                     LayerSamplingState* state) {
  const int i = list->current_layer;
  // Checked before any node is read, since node_place is called with this level for every lattice
  // position.
  if (!reference_ok(list, i, grid, state)) {
    list->layer_status = kLayerBadReference;
    return;
  }
  GridHeader* layer = list->grids[i];
  if (!layer) {
    list->layer_status = kLayerMissingGrid;
    return;
  }
  const int ref = list->reference_levels[i];
  const auto rows = lattice_steps(state->mode, state->grid_rows, state->output_rows, state->row_step);
  const auto cols = lattice_steps(state->mode, state->grid_columns, state->output_columns, state->column_step);
  write_level(counter, list, field, state, [&](int j, int c, double* v) {
    bool is_void = false;
    if (!sample_grid(list, layer, state, rows, cols, j, c, v, &is_void)) return false;
    const double z = node_place(grid, 2, ref, j, c);
    *v = (is_void ? list->fill_value : *v) + z;
    return true;
  });
}

// Kind 3: as kind 2, but with the layer's constant in place of a sample, so no grid is needed and
// voids cannot occur.
void VMattribute_from_constant_thickness(int* counter, GridLayerList* list, StructuredGrid* grid, Field* field,
                                         LayerSamplingState* state) {
  const int i = list->current_layer;
  if (!reference_ok(list, i, grid, state)) {
    list->layer_status = kLayerBadReference;
    return;
  }
  const int ref = list->reference_levels[i];
  const double value = list->layer_values[i];
  write_level(counter, list, field, state, [&](int j, int c, double* v) {
    *v = node_place(grid, 2, ref, j, c) + value;
    return true;
  });
}

// Indexed by the layer kind, so the order must follow kinds 0 to 3. VMbuild_attribute_field checks
// the kind before using it as an index.
const AttributeValueHandler AttributeValueHandlers[4] = {VMattribute_from_grid, VMattribute_from_constant,
                                                         VMattribute_from_thickness_grid,
                                                         VMattribute_from_constant_thickness};

// Checks the list and the dataset, takes the lattice from the first layer that has a grid, then
// lets one handler per layer fill a new field. The field belongs to this function until it has
// been inserted into the dataset; each failure before that frees it, so the dataset never receives
// a partly filled one.
void VMbuild_attribute_field(GridLayerList* list, const LayerSamplingParams* params, int* status) {
  Workspace* workspace = nullptr;
  int st = kStatusSuccess;
  if (VMget_workspace(&workspace, &st) != kStatusSuccess) {
    *status = st;
    return;
  }
  Dataset* dataset = nullptr;
  if (VMget_current_dataset(&dataset, &st) != kStatusSuccess) {
    *status = st;
    return;
  }
  // Zone lists have null kinds and are refused here, because the loop below reads a kind for each
  // layer.
  if (!list || !list->kinds || !dataset->grid || dataset->grid->type != kGridStructured) {
    *status = kStatusBadArgument;
    return;
  }
  if (list->layer_count == 0) {
    *status = kLayerNoGrid;
    return;
  }
  // Without any grid there is no lattice: constant layers would write
  // nothing and shift the later levels.
  const int g = first_grid_layer(list);
  if (g < 0) {
    *status = kLayerMissingGrid;
    return;
  }
  auto* grid = static_cast<StructuredGrid*>(dataset->grid);
  LayerSamplingState state;
  VMsetup_attribute_sampling(params, list->grids[g]->rows, list->grids[g]->columns, &state);
  // The sampling parameters carry no fill value, so it is copied from the list; the attribute
  // samplers read it from the state.
  state.fill_value = list->fill_value;
  // Every layer writes one lattice of values: they must fit the field.
  const int64_t values = int64_t{list->layer_count} * state.output_rows * state.output_columns;
  // Fewer values than nodes are accepted; the handlers then leave the remaining nodes unwritten.
  if (values > grid->node_count) {
    *status = kStatusBadArgument;
    return;
  }
  Field* field = nullptr;
  st = VMcreate_field(&field, grid, 0, kNumberFloat32, 1, grid->node_count);
  if (st != kStatusSuccess) {
    *status = st;
    return;
  }
  VMset_field_name(field, list->name);
  VMset_field_units(field, list->units);
  if (VMset_field_description(field, list->description) != kStatusSuccess) {
    VMfree_field(field);
    *status = kStatusNoMemory;
    return;
  }
  // Shared by all layers: each handler continues where the one before it stopped.
  int counter = 0;
  // Clears any status left in the list by an earlier build, which would otherwise keep the loop
  // from starting.
  list->layer_status = kStatusSuccess;
  for (int i = 0; i < list->layer_count && list->layer_status == kStatusSuccess; ++i) {
    ShowMessage(kMsgBuildingLayer, 0, 0, "%d", i);
    list->current_layer = i;
    const int kind = list->kinds[i];
    // Guards the index into the four-entry handler table.
    if (kind < 0 || kind > 3) {
      list->layer_status = kStatusBadArgument;
      break;
    }
    AttributeValueHandlers[kind](&counter, list, grid, field, &state);
  }
  ShowMessage(kMsgClearStatus, 0, 0, "%s", " ");
  st = list->layer_status;
  if (st == kStatusSuccess) {
    // The range is taken only once every layer has been written, and before the field joins the
    // dataset.
    VMfield_range(field, &field->low, &field->high);
    // Insertion can fail too; its status replaces st so that the line below frees the field in
    // that case as well.
    st = insert_field_front(dataset, field);
  }
  if (st != kStatusSuccess) VMfree_field(field);
  *status = st;
}
