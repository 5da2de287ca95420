/*
 * Creates, validates, queries and frees the grids that give a dataset's nodes their positions. A
 * structured grid keeps one float array per axis and finds a value through byte strides derived
 * from its dims and index methods, while the other grid types hold a flat array of xyz triples;
 * VMgrid_node_position hides that difference from callers. Creation fixes the dims first, because
 * strides, array lengths and the shared coordinate block all follow from them. Positions read here
 * are local, without the grid's origin. After a change of matrix or working units,
 * VMupdate_dataset_transform has to run so that the combined matrix and the ranges of the data
 * coordinate fields follow.
 */
#include "model/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "model/working_units.h"

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Structured grids keep byte strides in ints: the largest stride is
// 4 x (node count), so node counts are limited to a quarter of INT_MAX.
constexpr std::uint64_t kMaxStructuredNodes = kMaxModelCount / 4;

// Shape of one axis array. A stride of 0 means the coordinate does not depend on that index, so
// the array holds no copies along it.
struct MethodLayout {
  std::uint64_t length;  // floats in the axis array
  std::uint64_t stride[3];  // floats per step of i, j, k
};

// The index-method table: array length and strides (in floats) of `method`
// on `axis`; methods outside 1..15 take the DELTA layout of the axis.
MethodLayout method_layout(const unsigned dims[3], int axis, int method) {
  // The dims run opposite to the indices: d0 counts k, d1 counts j and d2 counts i. Method letters
  // go from the slowest to the fastest index. With dims {2, 3, 4}, IJK has length 24 and strides
  // {6, 2, 1}, so the last node i=3, j=2, k=1 lands on 18 + 4 + 1 = 23.
  const std::uint64_t d0 = dims[0], d1 = dims[1], d2 = dims[2];
  switch (method) {
    case kIndexI: return {d2, {1, 0, 0}};
    case kIndexJ: return {d1, {0, 1, 0}};
    case kIndexK: return {d0, {0, 0, 1}};
    case kIndexIJ: return {d1 * d2, {d1, 1, 0}};
    case kIndexJI: return {d1 * d2, {1, d2, 0}};
    case kIndexIK: return {d0 * d2, {d0, 0, 1}};
    case kIndexKI: return {d0 * d2, {1, 0, d2}};
    case kIndexJK: return {d0 * d1, {0, d0, 1}};
    case kIndexKJ: return {d0 * d1, {0, 1, d1}};
    case kIndexIJK: return {d0 * d1 * d2, {d0 * d1, d0, 1}};
    case kIndexIKJ: return {d0 * d1 * d2, {d0 * d1, 1, d1}};
    case kIndexJIK: return {d0 * d1 * d2, {d0, d0 * d2, 1}};
    case kIndexJKI: return {d0 * d1 * d2, {1, d0 * d2, d2}};
    case kIndexKIJ: return {d0 * d1 * d2, {d1, 1, d1 * d2}};
    case kIndexKJI: return {d0 * d1 * d2, {1, d2, d1 * d2}};
    default:
      // DELTA ties x to k, y to j and z to i.
      if (axis == 0) return {d0, {0, 0, 1}};
      if (axis == 1) return {d1, {0, 1, 0}};
      return {d2, {1, 0, 0}};
  }
}

// Gives the xyz triples of the unstructured types. Null for a structured or unknown type, and for
// a grid created without nodes; callers then read position 0 or an empty range.
const float* node_array(const Grid* grid) {
  switch (grid->type) {
    case kGridSurface: return static_cast<const SurfaceGrid*>(grid)->nodes;
    case kGridFemMesh: return static_cast<const FemMesh*>(grid)->nodes;
    case kGridPoints: return static_cast<const PointGrid*>(grid)->nodes;
    default: return nullptr;
  }
}

// Row-major product a x b. The result is built in a local array, so out may be the same matrix as
// a or b.
void multiply(const float a[16], const float b[16], float out[16]) {
  float r[16];
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float s = 0.0f;
      for (int m = 0; m < 4; ++m) s += a[4 * row + m] * b[4 * m + col];
      r[4 * row + col] = s;
    }
  std::memcpy(out, r, sizeof r);
}

// Sets the part of the record that all grid types share. A null box becomes all zeros, and both
// matrices start as identity, so a new grid is unplaced until its matrix is set and the combined
// one recomputed.
void init_head(Grid* g, int type, const float box[6], int node_count) {
  g->type = type;
  if (box)
    std::memcpy(g->box, box, sizeof g->box);
  else
    std::fill(g->box, g->box + 6, 0.0f);
  g->node_count = node_count;
  std::memcpy(g->matrix, kIdentity, sizeof kIdentity);
  std::memcpy(g->combined, kIdentity, sizeof kIdentity);
  std::fill(g->origin, g->origin + 3, 0.0);
  std::fill(g->shift, g->shift + 3, 0.0);
}

}  // namespace

// Reads nothing but the dims, which lets VMcheck_grid_geometry call it on a bare shape without
// coordinates.
std::uint64_t VMaxis_array_length(const StructuredGrid* grid, int axis, int method) {
  return method_layout(grid->dims, axis, method).length;
}

// Changes only how the axis array is addressed; the array is neither resized nor reordered, so its
// contents must already suit the new method. The dims must be set before the call. Bad arguments
// are ignored.
void VMset_coord_index_method(StructuredGrid* grid, int axis, int method) {
  if (!grid || axis < 0 || axis > 2) return;
  const MethodLayout m = method_layout(grid->dims, axis, method);
  for (int s = 0; s < 3; ++s) grid->strides[axis][s] = static_cast<int>(4 * m.stride[s]);
  grid->methods[axis] = method;
}

int VMcreate_grid(StructuredGrid** out, const float box[6], const unsigned dims[3], const int methods[3]) {
  *out = nullptr;
  if (dims[0] == 0 || dims[1] == 0 || dims[2] == 0) return kStatusBadArgument;
  for (int a = 0; a < 3; ++a)
    if (methods[a] < 0 || methods[a] > kIndexKJI) return kStatusBadArgument;
  std::uint64_t nodes = 0;
  // This limit also makes the later conversions of node count, plane sizes and strides to int
  // lossless.
  if (!checked_count3(dims[0], dims[1], dims[2], nodes) || nodes > kMaxStructuredNodes) return kStatusNoMemory;

  auto* g = static_cast<StructuredGrid*>(std::calloc(1, sizeof(StructuredGrid)));
  if (!g) return kStatusNoMemory;
  init_head(g, kGridStructured, box, static_cast<int>(nodes));
  std::memcpy(g->dims, dims, sizeof g->dims);
  // Nodes in one plane of constant k, j and i in turn: dims {2, 3, 4} give 12, 8 and 6. The
  // multiplication is done in 64 bits, and since no dim is 0 each product is at most the node
  // count.
  g->plane_sizes[0] = static_cast<int>(std::uint64_t{dims[1]} * dims[2]);
  g->plane_sizes[1] = static_cast<int>(std::uint64_t{dims[0]} * dims[2]);
  g->plane_sizes[2] = static_cast<int>(std::uint64_t{dims[0]} * dims[1]);
  std::uint64_t lengths[3];
  std::uint64_t total = 0;
  for (int a = 0; a < 3; ++a) {
    VMset_coord_index_method(g, a, methods[a]);
    lengths[a] = VMaxis_array_length(g, a, methods[a]);
    total += lengths[a];  // each at most the node count: no overflow
  }
  // All three axes share one allocation, owned through coords[0]; coords[1] and coords[2] point
  // into it and must not be freed on their own.
  auto* block = static_cast<float*>(std::malloc(static_cast<std::size_t>(total) * sizeof(float)));
  if (!block) {
    std::free(g);
    return kStatusNoMemory;
  }
  g->coords[0] = block;
  g->coords[1] = block + lengths[0];
  g->coords[2] = block + lengths[0] + lengths[1];

  bool rectilinear = true, uniform = true, curvilinear = true;
  for (int a = 0; a < 3; ++a) {
    // These tests compare method numbers, so they rely on the single-index methods being numbered
    // up to kIndexK and the three-index ones from kIndexIJK on. A flag is set only if all three
    // axes qualify.
    rectilinear = rectilinear && methods[a] <= kIndexK;
    uniform = uniform && methods[a] == kIndexDelta;
    curvilinear = curvilinear && methods[a] >= kIndexIJK;
  }
  g->flags = (rectilinear ? std::uint32_t{kGridRectilinear} : 0u) | (uniform ? std::uint32_t{kGridUniform} : 0u) |
             (curvilinear ? std::uint32_t{kGridCurvilinear} : 0u);

  // Evenly spaced axes are computed from the box here. The arrays of the other axes are still
  // unset on return, and the caller must fill them before coordinates are read.
  for (int a = 0; a < 3; ++a) {
    if (methods[a] != kIndexDelta) continue;
    DeltaAxisWalk walk(g->box[2 * a], g->box[2 * a + 1], lengths[a]);
    for (std::uint64_t n = 0; n < lengths[a]; ++n) g->coords[a][n] = walk.next();
  }
  *out = g;
  return kStatusSuccess;
}

// Applies the limits of VMcreate_grid to raw stored numbers without allocating coordinates, and
// compares the stored array lengths with those the methods require. The optional outputs are
// written only on success.
int VMcheck_grid_geometry(const std::uint32_t dims[3], const std::uint32_t methods[3], const std::int32_t counts[3],
                          std::int32_t lengths[3], std::uint64_t* node_count) {
  constexpr int kInconsistent = 28453;
  for (int a = 0; a < 3; ++a)
    if (methods[a] > static_cast<std::uint32_t>(kIndexKJI)) return kStatusBadArgument;
  // A node count of 0 describes no lattice, and one no int holds is a
  // negative count as the file stores it: either way the geometry is
  // damaged, not an argument out of range or too large for the memory.
  for (int a = 0; a < 3; ++a)
    if (dims[a] == 0 || dims[a] > kMaxModelCount) return kInconsistent;
  std::uint64_t nodes = 0;
  if (!checked_count3(dims[0], dims[1], dims[2], nodes) || nodes > kMaxStructuredNodes) return kStatusNoMemory;
  StructuredGrid shape{};
  for (int a = 0; a < 3; ++a) shape.dims[a] = dims[a];
  std::int32_t axis[3];
  for (int a = 0; a < 3; ++a) {
    const std::uint64_t length = VMaxis_array_length(&shape, a, static_cast<int>(methods[a]));
    if (length > kMaxModelCount) return kStatusNoMemory;
    axis[a] = static_cast<std::int32_t>(length);
  }
  if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0) {
    // Without stored arrays only evenly spaced axes have coordinates.
    for (int a = 0; a < 3; ++a)
      if (methods[a] != kIndexDelta) return kInconsistent;
  } else {
    // Once one count is nonzero, all three must match exactly. For dims {2, 3, 4} with DELTA axes,
    // {2, 3, 4} passes, but {0, 3, 4} fails on the first axis.
    for (int a = 0; a < 3; ++a)
      if (counts[a] != axis[a]) return kInconsistent;
  }
  if (lengths) std::copy(axis, axis + 3, lengths);
  if (node_count) *node_count = nodes;
  return kStatusSuccess;
}

int VMfree_grid(StructuredGrid* grid) {
  if (!grid) return kStatusSuccess;
  // Releases the coordinates of all three axes, since coords[0] is the start of the shared block.
  std::free(grid->coords[0]);
  std::free(grid);
  return kStatusSuccess;
}

// The indices are not checked: i must be below dims[2], j below dims[1] and k below dims[0].
// Strides are in bytes, hence the division. With dims {2, 3, 4} and method IJ they are {12, 4, 0},
// so i=2, j=1 gives offset 28, element 7, whatever k is.
float VMgrid_coordinate(const StructuredGrid* g, int axis, std::uint64_t i, std::uint64_t j, std::uint64_t k) {
  const std::uint64_t offset = i * static_cast<std::uint64_t>(g->strides[axis][0]) +
                               j * static_cast<std::uint64_t>(g->strides[axis][1]) +
                               k * static_cast<std::uint64_t>(g->strides[axis][2]);
  return g->coords[axis][offset / sizeof(float)];
}

// The node number is not checked against the node count. The origin is left out, so a caller that
// wants storage coordinates adds it in double precision, as VMfill_field_from_function does.
void VMgrid_node_position(const Grid* grid, std::uint64_t node, float xyz[3]) {
  if (grid->type == kGridStructured) {
    const auto* g = static_cast<const StructuredGrid*>(grid);
    const GridNodeIndex n = grid_node_indices(g->dims, node);
    for (int a = 0; a < 3; ++a) xyz[a] = VMgrid_coordinate(g, a, n.slow, n.middle, n.fast);
    return;
  }
  const float* nodes = node_array(grid);
  for (int a = 0; a < 3; ++a) xyz[a] = nodes ? nodes[3 * node + a] : 0.0f;
}

// Judges the handedness from the three edges leaving node (0, 0, 0), by the sign of I · (K x J).
// With x along k, y along j and z along i, all rising, the product is positive and the result 0;
// reversing one axis makes it negative and the result 1. A grid one node thick has no such cell
// and returns 0, as does a flat cell.
int VMgrid_is_left_handed(const StructuredGrid* g) {
  if (g->dims[0] <= 1 || g->dims[1] <= 1 || g->dims[2] <= 1) return 0;
  double p0[3], I[3], J[3], K[3];
  for (int a = 0; a < 3; ++a) {
    p0[a] = VMgrid_coordinate(g, a, 0, 0, 0);
    I[a] = VMgrid_coordinate(g, a, 1, 0, 0) - p0[a];
    J[a] = VMgrid_coordinate(g, a, 0, 1, 0) - p0[a];
    K[a] = VMgrid_coordinate(g, a, 0, 0, 1) - p0[a];
  }
  const double kxj[3] = {K[1] * J[2] - K[2] * J[1], K[2] * J[0] - K[0] * J[2], K[0] * J[1] - K[1] * J[0]};
  const double triple = I[0] * kxj[0] + I[1] * kxj[1] + I[2] * kxj[2];
  return triple >= 0.0 ? 0 : 1;
}

int VMgrid_axis_range(const Grid* grid, int axis, float* low, float* high) {
  *low = *high = 0.0f;
  if (!grid || axis < 0 || axis > 2) return kStatusSuccess;
  const float* values = nullptr;
  std::uint64_t count = 0, step = 1;
  if (grid->type == kGridStructured) {
    const auto* g = static_cast<const StructuredGrid*>(grid);
    values = g->coords[axis];
    count = VMaxis_array_length(g, axis, g->methods[axis]);
  } else if ((values = node_array(grid)) != nullptr) {
    // The triples are interleaved, so starting at the axis and stepping by 3 picks out one
    // coordinate.
    values += axis;
    count = static_cast<std::uint64_t>(std::max(0, grid->node_count));
    step = 3;
  }
  if (!values || count == 0) return kStatusSuccess;
  float lo = values[0], hi = values[0];
  for (std::uint64_t n = 1; n < count; ++n) {
    const float v = values[n * step];
    if (v < lo)
      lo = v;
    else if (v > hi)
      hi = v;
  }
  *low = lo;
  *high = hi;
  return kStatusSuccess;
}

void VMgrid_coordinate_box(float box[6], const Grid* grid) {
  for (int a = 0; a < 3; ++a) VMgrid_axis_range(grid, a, &box[2 * a], &box[2 * a + 1]);
}

namespace {

template <typename T>
void transform_point(const T m[16], const double in[3], double out[3]) {
  // The input is copied first, so in and out may be the same array. The matrix is row-major with
  // the translation in elements 3, 7 and 11; the division by w has no effect for a matrix whose
  // last row is 0 0 0 1.
  const double x = in[0], y = in[1], z = in[2];
  const double w = m[12] * x + m[13] * y + m[14] * z + m[15];
  out[0] = (m[0] * x + m[1] * y + m[2] * z + m[3]) / w;
  out[1] = (m[4] * x + m[5] * y + m[6] * z + m[7]) / w;
  out[2] = (m[8] * x + m[9] * y + m[10] * z + m[11]) / w;
}

}  // namespace

void VMtransform_point(const float m[16], const double in[3], double out[3]) { transform_point(m, in, out); }

void VMtransform_point(const double m[16], const double in[3], double out[3]) { transform_point(m, in, out); }

int VMtransform_box(const float box[6], const float matrix[16], float out[6]) {
  bool identity = true;
  for (int e = 0; e < 16 && identity; ++e) identity = matrix[e] == kIdentity[e];  // -0.0 == 0.0
  // An identity matrix returns the box bit for bit, with its ends in the order given. memmove
  // allows out to be the same array as box.
  if (identity) {
    std::memmove(out, box, 6 * sizeof(float));
    return 1;
  }
  float corners[8][3];
  VMbox_corners(corners, box);
  // Starts each range inside out, so that the first corner replaces both ends. All eight corners
  // are needed because a rotation can make any of them extreme: turning {0, 1, 0, 2, 0, 3} by 90
  // degrees about z (x' = -y, y' = x) gives {-2, 0, 0, 1, 0, 3}.
  float r[6] = {1e38f, -1e38f, 1e38f, -1e38f, 1e38f, -1e38f};
  for (auto& c : corners) {
    const double p[3] = {c[0], c[1], c[2]};
    double q[3];
    VMtransform_point(matrix, p, q);
    for (int a = 0; a < 3; ++a) {
      r[2 * a] = std::min(r[2 * a], static_cast<float>(q[a]));
      r[2 * a + 1] = std::max(r[2 * a + 1], static_cast<float>(q[a]));
    }
  }
  std::memcpy(out, r, sizeof r);
  return 1;
}

// Corners 0 to 3 go round the b[4] face and 4 to 7 repeat the same x and y on the b[5] face, so
// corners n and n + 4 share an edge along z. Corner 2 is (b[1], b[3], b[4]).
void VMbox_corners(float c[8][3], const float b[6]) {
  const float xs[4] = {b[0], b[1], b[1], b[0]};
  const float ys[4] = {b[2], b[2], b[3], b[3]};
  for (int n = 0; n < 8; ++n) {
    c[n][0] = xs[n % 4];
    c[n][1] = ys[n % 4];
    c[n][2] = n < 4 ? b[4] : b[5];
  }
}

void VMidentity_matrix(float matrix[16]) { std::memcpy(matrix, kIdentity, sizeof kIdentity); }

int VMfree_any_grid(Grid* grid) {
  if (!grid) return kStatusSuccess;
  switch (grid->type) {
    case kGridStructured: return VMfree_grid(static_cast<StructuredGrid*>(grid));
    case kGridSurface: return VMfree_surface_grid(static_cast<SurfaceGrid*>(grid));
    case kGridFemMesh: return VMfree_fem_mesh(static_cast<FemMesh*>(grid));
    case kGridPoints: return VMfree_point_grid(static_cast<PointGrid*>(grid));
    default: return kStatusSuccess;  // the linear type has no record
  }
}

void VMfill_field_from_function(Grid* grid, Field* field, double (*function)(double, double, double)) {
  if (!grid || !field || !function) return;
  const auto n = static_cast<std::uint64_t>(std::max(0, grid->node_count));
  for (std::uint64_t node = 0; node < n; ++node) {
    float p[3];
    VMgrid_node_position(grid, node, p);
    // The node number serves as the element index, which matches a field of order 1. The accessor
    // checks no bounds, so the field needs at least node_count elements; a constant or coordinate
    // field ignores the write.
    field->set_value(field, node,
                     function(grid->origin[0] + p[0], grid->origin[1] + p[1], grid->origin[2] + p[2]));
  }
}

int VMadd_coordinate_fields_at(Dataset* dataset, int first_slot) {
  if (!dataset || !dataset->grid) return kStatusBadArgument;
  static const struct {
    int kind;
    const char* name;
  } kFields[] = {{kCoordX, "X field"},      {kCoordY, "Y field"},      {kCoordZ, "Z field"},
                 {kCoordDataX, "X data field"}, {kCoordDataY, "Y data field"}, {kCoordDataZ, "Z data field"},
                 {kCoordI, "I field"},      {kCoordJ, "J field"},      {kCoordK, "K field"}};
  Grid* grid = dataset->grid;
  // The I, J and K fields exist only on structured grids. They stand last in the table, so a count
  // of 6 leaves them out.
  const int count = grid->type == kGridStructured ? 9 : 6;
  int code = kStatusSuccess;
  int slot = first_slot;
  for (int f = 0; f < count; ++f) {
    if (slot < 0 || slot >= dataset->nfields) return kStatusBadArgument;  // the caller gave too few slots
    Field* field = nullptr;
    code = VMcreate_field(&field, grid, coordinate_flags(kFields[f].kind), kNumberFloat32, 1, grid->node_count);
    if (code != kStatusSuccess) continue;  // the next field takes the slot
    VMset_field_name(field, kFields[f].name);
    // The X, Y, Z and data ranges are taken from the grid's box, so the box must be correct before
    // these fields are added.
    VMupdate_field_range(field);
    // The old field is released only once its replacement is complete, so a failed creation leaves
    // the slot as it was. An empty slot is fine, because freeing null does nothing.
    VMfree_field(dataset->fields[slot]);
    dataset->fields[slot++] = field;
  }
  return code;
}

// Fills the slots from 0 on, replacing what they hold: nine for a structured grid, six for other
// types. The code pointer may be null and receives the same value as the return.
int VMadd_coordinate_fields(Dataset* dataset, int* code) {
  const int c = VMadd_coordinate_fields_at(dataset, 0);
  if (code) *code = c;
  return c;
}

void VMcompute_combined_matrix(Grid* grid) {
  // With column vectors the right-hand factor acts first: a point goes through the grid's own
  // matrix, then through the working-units matrix S.
  if (grid) multiply(VMworking_units().S, grid->matrix, grid->combined);
}

void VMupdate_dataset_transform(Dataset* dataset) {
  if (!dataset || !dataset->grid) return;
  VMcompute_combined_matrix(dataset->grid);
  if (dataset->grid->type == kGridStructured) static_cast<StructuredGrid*>(dataset->grid)->flags |= kGridTransformChanged;
  for (int s = 0; s < dataset->nfields; ++s) {
    Field* f = dataset->fields[s];
    if (!f || !(f->flags & kFieldCoordinate)) continue;
    const int kind = coordinate_kind(f->flags);
    // X, Y, Z and the index fields do not involve the matrix or the working units, so their ranges
    // stay valid. The data kinds compute each value from the current placement, so their accessors
    // need no rebinding, but the cached low and high do need refreshing.
    if (kind < kCoordDataX || kind > kCoordDataZ) continue;
    VMupdate_field_range(f);
    f->flags |= kFieldChanged;
  }
}

// The node and triangle arrays are returned unset for the caller to fill, with three floats per
// node and three ints per triangle.
int VMcreate_surface_grid(SurfaceGrid** out, const float box[6], int triangle_count, int node_count) {
  *out = nullptr;
  std::size_t node_bytes = 0, tri_bytes = 0;
  if (node_count < 0 || triangle_count < 0) return kStatusBadArgument;
  if (!checked_array_bytes(node_count, 3, sizeof(float), node_bytes) || !checked_array_bytes(triangle_count, 3, sizeof(int), tri_bytes))
    return kStatusNoMemory;
  auto* g = static_cast<SurfaceGrid*>(std::calloc(1, sizeof(SurfaceGrid)));
  if (!g) return kStatusNoMemory;
  init_head(g, kGridSurface, box, node_count);
  g->triangle_count = triangle_count;
  g->nodes = node_bytes ? static_cast<float*>(std::malloc(node_bytes)) : nullptr;
  g->triangles = tri_bytes ? static_cast<int*>(std::malloc(tri_bytes)) : nullptr;
  // A null array is an error only when bytes were requested; a count of 0 legitimately leaves it
  // null.
  if ((node_bytes && !g->nodes) || (tri_bytes && !g->triangles)) {
    // Works on the half-built grid because calloc zeroed the record: pointers not yet assigned are
    // null, which free ignores.
    VMfree_surface_grid(g);
    return kStatusNoMemory;
  }
  *out = g;
  return kStatusSuccess;
}

// The grid owns all four arrays, so anything stored in extra1 or extra2 must come from malloc or
// be null.
int VMfree_surface_grid(SurfaceGrid* grid) {
  if (!grid) return kStatusSuccess;
  std::free(grid->nodes);
  std::free(grid->extra1);
  std::free(grid->triangles);
  std::free(grid->extra2);
  std::free(grid);
  return kStatusSuccess;
}

// As with a surface grid, the coordinates are returned unset, and a node count of 0 gives a valid
// grid with a null array.
int VMcreate_point_grid(PointGrid** out, const float box[6], int node_count) {
  *out = nullptr;
  std::size_t bytes = 0;
  if (node_count < 0) return kStatusBadArgument;
  if (!checked_array_bytes(node_count, 3, sizeof(float), bytes)) return kStatusNoMemory;
  auto* g = static_cast<PointGrid*>(std::calloc(1, sizeof(PointGrid)));
  if (!g) return kStatusNoMemory;
  init_head(g, kGridPoints, box, node_count);
  g->nodes = bytes ? static_cast<float*>(std::malloc(bytes)) : nullptr;
  if (bytes && !g->nodes) {
    std::free(g);
    return kStatusNoMemory;
  }
  *out = g;
  return kStatusSuccess;
}

int VMfree_point_grid(PointGrid* grid) {
  if (!grid) return kStatusSuccess;
  std::free(grid->nodes);
  std::free(grid);
  return kStatusSuccess;
}
