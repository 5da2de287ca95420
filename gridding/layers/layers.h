// Layered volumes from stacked surface grids: the layer list that the layer
// dialogs fill, the per-layer transforms, the samplers and level handlers
// that build a structured volume whose levels lie on the surfaces, the
// attribute fields sampled onto such a volume, the zones of a structured
// dataset between surfaces, and x y z text grids with the two grid-file
// probes of the dialogs.
//
// Layer kinds: 0 grid value is the elevation, 1 constant elevation, 2 grid
// value added to a reference level, 3 constant added to a reference level.
//
// The sampling state is one LayerSamplingState per build, filled by
// VMsetup_layer_sampling (or VMsetup_attribute_sampling) and passed to the
// samplers and handlers; nothing of a build lives in globals. The zone
// matrix likewise lives for one VMbuild_zone_field.
//
// No header of app/ is included: the Precision preference reaches the x y z
// reader and the probes as an argument.
//
// Status results are the language bundle's message ids (28433 success).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <cstdio>

struct Dataset;
struct Field;
struct GridHeader;
struct StructuredGrid;

// Status codes of this module.
enum LayerStatus : int {
  kLayerGridNotCreated = 28025,   // the structured grid cannot be created
  kLayerBadFile = 28034,          // x y z file unreadable, or values that do not fit the field
  kLayerUnreadable = 28045,       // grid unreadable, or a sample outside the grid
  kLayerNoGrid = 28046,           // no layer, or no layer with a grid
  kLayerSizesDiffer = 28047,      // layer grids of different rows and columns
  kLayerRowBeyond = 28053,        // set with a row number beyond the rows
  kLayerMissingGrid = 28055,      // a layer needs a grid and there is none
  kLayerBadReference = 28137,     // a reference level that is not built before the layer
  kLayerCancelled = 28435,
  kMsgBuildingLayer = 28430,      // progress, %1 = layer index
  kMsgBuildingZones = 28429,      // progress
  kMsgReadingLayer = 28432,       // progress, %1 = file name
  kMsgClearStatus = 28393,        // "%1" with a blank: clears the status line
  kMsgVolumeFromGrids = 28232,    // command prompts
  kMsgVolumeFromLayers = 28233,
  kMsgZonesFromFiles = 28234,
  kMsgDefaultFieldName = 28302,   // "%1" = the default-name counter
  kMsgDefaultDescription = 28314,
  kMsgGridFilesName = 28565,      // file-type filter texts
  kMsgXyzFilesName = 28566,
  kMsgGridFilesExt = 28567,
  kMsgXyzFilesExt = 28568,
  kMsgAllFilesName = 28563,
  kMsgLayersTitle = 28569,        // alternative title of the surface-layer dialog
};

// List types of VMnew_grid_layer_list.
enum LayerListType : int { kGeometryList = 0, kAttributeList = 1, kZoneList = 2 };

struct GridLayerList {
  double max_value;
  double min_value;
  double fill_value;
  double** to_world;        // per layer: 16 doubles or null
  double** to_grid;         // per layer: inverse of to_world, or null
  double* layer_values;     // layer_count entries (zone lists: layer_count + 1)
  double* void_levels;      // geometry lists only
  int32_t layer_status;
  int current_layer;
  int ascending;
  int layer_count;
  int* kinds;               // null in zone lists
  int* reference_levels;    // null in zone lists
  GridHeader** grids;
  char** file_names;
  char name[20];
  char description[256];
  char units[32];
  uint8_t two_levels;
  uint8_t working_units;
};

// resample, mode (0 step, 1 block, 2 interpolate), rows given, columns
// given, row value, column value.
struct LayerSamplingParams {
  int32_t resample;
  int32_t mode;
  int32_t rows_given;
  int32_t columns_given;
  int32_t rows;
  int32_t columns;
};

struct LayerSamplingState;

// Position samplers give world x and y; value samplers the cell value in
// `first`. The grid status is the grid library's (kGrSuccess, kGrVoidCell,
// kGrOutOfRange ...).
using LayerSampler = void (*)(const LayerSamplingState& state, GridHeader* grid, int row, int column, int row_numerator,
                              int column_numerator, double* first, double* second, int32_t* grid_status);
// Attribute samplers: one value.
using AttributeSampler = void (*)(const LayerSamplingState& state, GridHeader* grid, int row, int column,
                                  int row_numerator, int column_numerator, double* value, int32_t* grid_status);

// The sampling state of one build.
struct LayerSamplingState {
  int grid_rows = 0;
  int grid_columns = 0;
  int row_step = 1;        // step (mode 0) or block (mode 1)
  int column_step = 1;
  int output_rows = 0;
  int output_columns = 0;
  double weight = 1.0;     // 1 / (row block x column block)
  int mode = 0;
  LayerSampler position_sampler = nullptr;
  LayerSampler value_sampler = nullptr;
  AttributeSampler attribute_sampler = nullptr;
  double void_level = 0.0;  // the current layer's void level in grid value units
  double fill_value = 0.0;  // attribute builds: value of a void sample
  int second_level_offset = 2;
};

// ---- the layer list -----------------------------------------------------------------

// Allocates a zero-filled list of `count` layers of the list type: 28433, or
// 28094 when memory runs out (the caller's pointer is then null); 28034 for a
// negative count or an unknown type.
int VMnew_grid_layer_list(int type, int count, GridLayerList** list);
// Frees the grids, names, matrices and arrays and sets *list to null; null is
// ignored.
void VMfree_grid_layer_list(GridLayerList** list);
// When layer i has a grid: its to_world and to_grid matrices. 28433, 28094
// (no memory), 28034 (bad index).
int VMset_layer_transforms(GridLayerList* list, int i);
// forward = layer matrix x the storage matrix A, inverse its inverse; the
// layer matrix is the grid's storage matrix when a coordinate system is
// loaded, else the identity with z scale 1 / value factor.
void VMgrid_layer_matrices(const GridHeader* grid, double forward[16], double inverse[16]);
// result = matrix applied to point with the perspective division.
void VMtransform_point(const double matrix[16], const double point[3], float result[3], int* status);

// ---- samplers -----------------------------------------------------------------------

void VMsample_cell_position(const LayerSamplingState&, GridHeader*, int, int, int, int, double*, double*, int32_t*);
void VMsample_block_position(const LayerSamplingState&, GridHeader*, int, int, int, int, double*, double*, int32_t*);
void VMsample_interpolated_position(const LayerSamplingState&, GridHeader*, int, int, int, int, double*, double*,
                                    int32_t*);
void VMsample_cell_value(const LayerSamplingState&, GridHeader*, int, int, int, int, double*, double*, int32_t*);
void VMsample_block_value(const LayerSamplingState&, GridHeader*, int, int, int, int, double*, double*, int32_t*);
void VMsample_interpolated_value(const LayerSamplingState&, GridHeader*, int, int, int, int, double*, double*,
                                 int32_t*);

// Fills `state` from the parameters and the lattice grid's rows and columns.
// A lattice of one row or column keeps steps and blocks at 1.
void VMsetup_layer_sampling(const LayerSamplingParams* params, int grid_rows, int grid_columns,
                            LayerSamplingState* state);

// ---- volume -----------------------------------------------------------------------

// Level handlers of kinds 0-3: fill the level(s) of list->current_layer and
// set list->layer_status.
void VMlevel_from_surface_grid(GridLayerList* list, StructuredGrid* grid, LayerSamplingState* state);
void VMlevel_from_constant(GridLayerList* list, StructuredGrid* grid, LayerSamplingState* state);
void VMlevel_from_thickness_grid(GridLayerList* list, StructuredGrid* grid, LayerSamplingState* state);
void VMlevel_from_constant_thickness(GridLayerList* list, StructuredGrid* grid, LayerSamplingState* state);
using VolumeLevelHandler = void (*)(GridLayerList*, StructuredGrid*, LayerSamplingState*);
extern const VolumeLevelHandler VolumeLevelHandlers[4];

// Runs the handlers in list order; on success stores the z range in box[4],
// box[5].
void VMfill_volume_levels(GridLayerList* list, LayerSamplingState* state, float box[6], StructuredGrid* grid,
                          int* status);
// Creates the structured grid and the dataset (made current by
// VMcreate_dataset).
void VMmake_volume_dataset(GridLayerList* list, const LayerSamplingParams* params, Dataset** result, int* status);
// The commands' entry: makes the dataset, its combined matrix and
// coordinate fields and makes it current; a failure is shown once.
void VMbuild_volume_from_grids(GridLayerList* list, const LayerSamplingParams* params, int* status);

// ---- attribute fields ------------------------------------------------------------------

void VMsample_attribute_cell(const LayerSamplingState&, GridHeader*, int, int, int, int, double*, int32_t*);
void VMsample_attribute_block(const LayerSamplingState&, GridHeader*, int, int, int, int, double*, int32_t*);
void VMsample_attribute_interpolated(const LayerSamplingState&, GridHeader*, int, int, int, int, double*, int32_t*);
void VMsetup_attribute_sampling(const LayerSamplingParams* params, int grid_rows, int grid_columns,
                                LayerSamplingState* state);

// Handlers of kinds 0-3: write the layer's values at *node_counter onward
// and set list->layer_status.
void VMattribute_from_grid(int* node_counter, GridLayerList* list, StructuredGrid* grid, Field* field,
                           LayerSamplingState* state);
void VMattribute_from_constant(int* node_counter, GridLayerList* list, StructuredGrid* grid, Field* field,
                               LayerSamplingState* state);
void VMattribute_from_thickness_grid(int* node_counter, GridLayerList* list, StructuredGrid* grid, Field* field,
                                     LayerSamplingState* state);
void VMattribute_from_constant_thickness(int* node_counter, GridLayerList* list, StructuredGrid* grid, Field* field,
                                         LayerSamplingState* state);
using AttributeValueHandler = void (*)(int*, GridLayerList*, StructuredGrid*, Field*, LayerSamplingState*);
extern const AttributeValueHandler AttributeValueHandlers[4];

// One new float field on the current dataset, sampled from the list.
void VMbuild_attribute_field(GridLayerList* list, const LayerSamplingParams* params, int* status);

// ---- zones -----------------------------------------------------------------------

// The zone matrix of one build: (n + 2) x (n + 2) transition bytes (255 none)
// and zone values, indexed [below][above] with surface index + 1.
struct ZoneMatrix {
  int size = 0;
  uint8_t* transitions = nullptr;
  double* zones = nullptr;
};
int VMbuild_zone_matrix(const GridLayerList* list, ZoneMatrix* matrix);
void VMfree_zone_matrix(ZoneMatrix* matrix);
void VMassign_zones(const GridLayerList* list, const ZoneMatrix* matrix, StructuredGrid* grid, Field* field);
// Creates the zone field at the front of the dataset's fields.
void VMbuild_zone_field(Dataset* dataset, GridLayerList* list, int* status);

// ---- x y z text grids and probes -----------------------------------------------------

// Reads an x y z text grid into a new in-memory grid of 32-bit cells whose
// value factor is the largest power of ten up to 10^precision (precision
// 0..9) for which every value fits. 28433, or 28034.
void VMread_xyz_grid(const char* path, int precision, GridHeader** grid, int* status);
void VMscan_xyz_layout(FILE* file, double* x0, double* y0, double* fast_spacing, double* slow_spacing,
                       int* points_per_line, int* order, int* direction, int* status);
// Only z of every line, in groups of points_per_line; *values is malloc'ed.
void VMread_xyz_values(FILE* file, double** values, int* line_count, int points_per_line, int* status);
// Reads a grid file (grid raster file, else x y z text): 28433 or 28045.
// The grid belongs to the caller.
int VMread_layer_grid(const char* path, int precision, GridHeader** grid);
// The middle of the file's value range as a working-unit elevation.
void VMgrid_file_mid_level(const char* path, int precision, double* z, int* status);
// Whether any cell of the file is void.
void VMgrid_has_voids(const char* path, int precision, int* flag, int* status);
