// Grids: the node geometry of a dataset.
//
// Every grid record starts with the common head `Grid` (type, box, node
// count, grid matrix, combined matrix, origin). The kinds:
//   0 StructuredGrid  nodes on a (slow i, middle j, fast k) lattice with one
//                     coordinate array per axis, indexed by the axis's index
//                     method through byte strides;
//   1 SurfaceGrid     triangles over a node array;
//   2 linear          a type code without a record (coordinate fields read 0);
//   3 FemMesh         tetrahedral mesh (model/fem_mesh.h);
//   4 PointGrid       scattered nodes.
// Boxes are xmin, xmax, ymin, ymax, zmin, zmax. Matrices are 16 floats,
// row-major (element 4r + c), applied to column vectors with the translation
// in elements 3, 7 and 11 and the division by row 3.
// Coordinates, boxes and the grid matrix are relative to the grid's origin,
// a storage point in double precision (0 for grids near the storage
// origin), and the matrix's translation has a double-precision remainder
// (the shift, 0 but after moves far out): model/placement.h holds the
// arithmetic of where a grid stands.
//
// Node count, array lengths and strides are computed in 64 bits and refused
// with kStatusNoMemory when they do not fit the record's 32-bit fields or memory.
#pragma once

#include <cstdint>

#include "model/grid_index.h"

struct Dataset;
struct Field;

enum GridType : int {
  kGridStructured = 0,
  kGridSurface = 1,
  kGridLinear = 2,
  kGridFemMesh = 3,
  kGridPoints = 4,
};

// Flags of StructuredGrid.
enum StructuredGridFlags : std::uint32_t {
  kGridRectilinear = 0x1,     // every axis method 0..3
  kGridCurvilinear = 0x2,     // every axis method 10..15
  kGridUniform = 0x4,         // every axis method 0 (DELTA)
  kGridTransformChanged = 0x8,
  kGridLeftHanded = 0x10,
};

// Axis index methods: how an axis array is indexed by (i, j, k); letters run
// from the slowest to the fastest index.
enum IndexMethod : int {
  kIndexDelta = 0,
  kIndexI = 1, kIndexJ = 2, kIndexK = 3,
  kIndexIJ = 4, kIndexJI = 5, kIndexIK = 6, kIndexKI = 7, kIndexJK = 8, kIndexKJ = 9,
  kIndexIJK = 10, kIndexIKJ = 11, kIndexJIK = 12, kIndexJKI = 13, kIndexKIJ = 14, kIndexKJI = 15,
};

struct Grid {
  int type;
  float box[6];
  int node_count;
  float matrix[16];    // grid-local to storage (relative to the origin)
  float combined[16];  // storage-to-working times the grid matrix
  double origin[3];    // storage point the coordinates are relative to
  double shift[3];     // what the grid matrix's translation holds beyond its floats
};

struct StructuredGrid : Grid {
  std::uint32_t flags;
  unsigned dims[3];         // d0 (fast k), d1 (j), d2 (slow i)
  float* coords[3];         // x, y, z arrays, one allocation starting at coords[0]
  int strides[3][3];        // per axis x, y, z: byte strides for i, j, k
  int plane_sizes[3];       // d1 d2, d0 d2, d0 d1
  int methods[3];           // index method per axis
  std::uint8_t orientation[4];
};

struct SurfaceGrid : Grid {
  int triangle_count;
  float* nodes;       // 3 floats per node
  void* extra1;       // further array, null at creation
  int* triangles;     // 3 node indices per triangle
  void* extra2;       // further array, null at creation
};

struct PointGrid : Grid {
  float* nodes;       // 3 floats per node
  int source_column;  // set by the scattered-point import
  int source_columns;
};

// Structured grids -----------------------------------------------------------

// Builds a structured grid. dims must all be at least 1 and methods 0..15.
// kStatusSuccess; kStatusBadArgument for a zero dimension or a method
// outside 0..15 (no grid); kStatusNoMemory when the grid is too large or
// memory runs out (no grid).
int VMcreate_grid(StructuredGrid** out, const float box[6], const unsigned dims[3], const int methods[3]);
// Frees the grid and its arrays; null is ignored. Always kStatusSuccess.
int VMfree_grid(StructuredGrid* grid);
// The one check of a stored structured grid, shared by the volume-file
// loader and the ASCII import: dimensions at least 1, methods 0..15, a node
// count VMcreate_grid accepts, and coordinate counts that are either all 0
// (then every axis must be DELTA) or exactly the axis array lengths the
// dimensions and methods give. 28433; 28034 for a method outside 0..15;
// 28094 for a grid too large; 28453 for a zero dimension, a dimension
// beyond an int (a negative count as stored) or coordinate counts that
// disagree. `lengths` and `node_count` (optional) receive the
// axis array lengths and the node count on success.
int VMcheck_grid_geometry(const std::uint32_t dims[3], const std::uint32_t methods[3], const std::int32_t counts[3],
                          std::int32_t lengths[3], std::uint64_t* node_count);
// Sets one axis's strides from the method table; a method outside 1..15 gets
// the DELTA strides of that axis and is stored unchanged.
void VMset_coord_index_method(StructuredGrid* grid, int axis, int method);
// Length of an axis array under a method (DELTA for unknown methods).
std::uint64_t VMaxis_array_length(const StructuredGrid* grid, int axis, int method);
// 1 when the grid's axes form a left-handed system, else 0 (no status).
int VMgrid_is_left_handed(const StructuredGrid* grid);
// The coordinates of an evenly spaced (DELTA) axis of `length` nodes from
// `low` to `high`, node after node, exactly as a grid computes them: each
// the previous one plus the step, summed in double precision.
class DeltaAxisWalk {
 public:
  DeltaAxisWalk(float low, float high, std::uint64_t length)
      : value_(low), delta_(length > 1 ? (static_cast<double>(high) - low) / static_cast<double>(length - 1) : 0.0) {}
  // The coordinate of the next node.
  float next() {
    const float v = static_cast<float>(value_);
    value_ += delta_;
    return v;
  }

 private:
  double value_;
  double delta_;
};
// Coordinate of node (i, j, k) on `axis`.
float VMgrid_coordinate(const StructuredGrid* grid, int axis, std::uint64_t i, std::uint64_t j, std::uint64_t k);

// Every grid kind -------------------------------------------------------------

// Node coordinates of node n of any grid (0 for the linear type).
void VMgrid_node_position(const Grid* grid, std::uint64_t node, float xyz[3]);
// Lowest and highest node coordinate on `axis`; always kStatusSuccess.
int VMgrid_axis_range(const Grid* grid, int axis, float* low, float* high);
void VMgrid_coordinate_box(float box[6], const Grid* grid);
// The box through the matrix; returns 1 (no status code).
int VMtransform_box(const float box[6], const float matrix[16], float out[6]);
void VMbox_corners(float corners[8][3], const float box[6]);
void VMidentity_matrix(float matrix[16]);
// Maps a point through a row-major matrix with the perspective division.
void VMtransform_point(const float matrix[16], const double in[3], double out[3]);
// The same by a matrix held in double precision.
void VMtransform_point(const double matrix[16], const double in[3], double out[3]);
// Frees a grid of any type by its type; null is ignored. Always
// kStatusSuccess.
int VMfree_any_grid(Grid* grid);

// Field helpers over grids ---------------------------------------------------

// Sets every node's value to the function of its storage coordinates (the
// grid's coordinates at its origin).
void VMfill_field_from_function(Grid* grid, Field* field, double (*function)(double x, double y, double z));
// Put the coordinate fields (nine on a structured grid, six on the others)
// into the dataset's slots from slot 0 or from `first_slot`:
// kStatusSuccess; kStatusBadArgument without a dataset or grid, or when the
// slots run out; kStatusNoMemory when the last field could not be made.
// *code (when given) receives the same.
int VMadd_coordinate_fields(Dataset* dataset, int* code);
int VMadd_coordinate_fields_at(Dataset* dataset, int first_slot);
void VMupdate_dataset_transform(Dataset* dataset);
// combined = S x grid matrix with the working units' storage-to-working S
// (the data coordinates of a node p are combined p + S origin).
void VMcompute_combined_matrix(Grid* grid);

// Surface and point grids ----------------------------------------------------

// kStatusSuccess; kStatusBadArgument for a negative count; kStatusNoMemory
// (no grid). The freeing functions ignore null and return kStatusSuccess.
int VMcreate_surface_grid(SurfaceGrid** out, const float box[6], int triangle_count, int node_count);
int VMfree_surface_grid(SurfaceGrid* grid);
int VMcreate_point_grid(PointGrid** out, const float box[6], int node_count);
int VMfree_point_grid(PointGrid* grid);
