// What the display kinds' files (display/kinds/*.cpp) share: the grid and
// shader of a display, the shading set-up of the draw functions, the
// outline state, box and block-face geometry, the per-node arrays of the
// mesh kinds, and the helpers of the parameter functions. The drawing
// helpers live in display/draw_table.cpp; the parameter helpers are inline.
// Internal to display/: nothing outside it includes this header.
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "display/display_kinds.h"
#include "display/display_params.h"
#include "display/display_record.h"
#include "display/draw_context.h"

struct Field;
struct FemMesh;
struct Grid;
struct Shader;
struct StructuredGrid;

namespace quandor::display::kinds {

// ---- drawing -----------------------------------------------------------------------

// 1 while drawn primitives are also captured (for a cache or an export),
// for the shared helpers that draw without a context.
bool capturing();
// A failure that draws nothing: logged in the status bar.
void log_failure(int code);

Grid* grid_of(const DisplayRecord* d);
// The display's structured grid or mesh; null (logged) for another grid.
const StructuredGrid* structured_of(const DisplayRecord* d);
const FemMesh* mesh_of(const DisplayRecord* d);
// The display's shader, DefaultShader when it has none.
Shader* shader_of(const DisplayRecord* d);

void emit_material(const Shader* sh);
void emit_object_color(const Shader* sh);

enum ShadingFlags : int {
  kShadeNoNormalsOnRectilinear = 1,
  kShadeNoNormals = 2,
  kShadeNoMaterial = 4,
};

// The shading set-up of structured-grid kinds.
void shading(DisplayRecord* d, DrawContext& c, const Field* color_field, const StructuredGrid* grid, int flags = 0);
// The shading set-up of the mesh kinds.
void mesh_shading(DisplayRecord* d, DrawContext& c);

// Saves the line stipple of an outline, turns the captures off (unless
// told not to) and restores both when it ends.
struct OutlineState {
  GLint factor = 1, pattern = 0xFFFF;
  GLboolean enabled = GL_FALSE;
  DrawContext& context;
  DrawContext::CaptureSwitches capture{0, 0};
  bool restore_capture;
  OutlineState(const DisplayRecord* d, DrawContext& c, bool no_capture = true);
  ~OutlineState();
  OutlineState(const OutlineState&) = delete;
  OutlineState& operator=(const OutlineState&) = delete;
};

// Box corners 0..7 from a box xmin, xmax, ymin, ymax, zmin, zmax.
void box_corners(const float box[6], float c[8][3]);
// Twelve stippled edges of a box (not captured).
void outline_box(const float box[6], int mode);
// In-plane axes of a slice on `axis`: (j, k) for i, (k, i) for j, (j, i) for k.
bool slice_axes(int axis, int out[3]);

// The six faces of a block: index taken from the block, two in-plane axes, normal axis.
struct BlockFace {
  int bound;  // index into the block's six bounds
  int a, b, c;
};
inline constexpr BlockFace kBlockFaces[6] = {{0, 1, 2, 0}, {1, 2, 1, 0}, {2, 2, 0, 1},
                                             {3, 0, 2, 1}, {4, 0, 1, 2}, {5, 1, 0, 2}};

inline std::uint32_t bound(const IndexBlock* b, int n) { return (&b->i0)[n]; }

// 1 for the upper face on an axis on which the block is one node thick: it
// lies on the lower face, and drawn too it would fight that face over the
// same depth (the two face opposite ways), so only the lower one is drawn.
inline bool repeats_lower_face(const IndexBlock* b, const BlockFace& f) {
  return (f.bound & 1) != 0 && bound(b, f.bound) == bound(b, f.bound - 1);
}

// Edges of a block outline; `grid_order` takes (low, low), (low, high),
// (high, high), (high, low), else (low, low), (low, high), (high, low), (high, high).
void outline_edges(const StructuredGrid* g, int i0, int i1, int j0, int j1, int k0, int k1, bool grid_order,
                   int mode);
// The band faces of a value band on the six faces of the block.
void band_faces(const StructuredGrid* g, const Field* band, const Field* color, const IndexBlock* b, double low,
                double high);

// Displays keep their index blocks with i along the grid's slowest
// dimension (dims[2]) and k along the fastest (dims[0]), as the display
// records and the workspace file count them; the drawing routines count i
// along the fastest dimension. The draw and outline functions translate
// the block at this boundary: i and k swap places. A slice's axis, the
// cut-away's cut point (cx, cy, cz) and its corner already count the
// grid's dimensions, fastest first, as the drawing routines do (see
// VMslice_block_axis), and go to them as they are.
inline IndexBlock drawing_block(const IndexBlock& b) { return {b.k0, b.k1, b.j0, b.j1, b.i0, b.i1}; }

// Per-node float arrays of the mesh kinds, in one buffer.
struct NodeArrays {
  float* buffer = nullptr;
  float* values = nullptr;
  float* colors = nullptr;
  float* normals = nullptr;
  NodeArrays() = default;
  NodeArrays(const NodeArrays&) = delete;
  NodeArrays& operator=(const NodeArrays&) = delete;
  ~NodeArrays() { std::free(buffer); }
  bool allocate(int nodes, bool with_values, bool with_colors, bool with_normals);
};

void fill_field(float* out, const Field* f, int count);
// Distances a x + b y + c z of the mesh's nodes (d left out).
void fill_distances(float* out, const FemMesh* m, const double plane[4]);

// ---- parameters --------------------------------------------------------------------

bool field_changed(const Field* f);

inline void clamp_index(std::uint32_t& index, std::uint32_t low, std::uint32_t high, bool& changed) {
  if (index < low) index = low, changed = true;
  if (index > high) index = high, changed = true;
}

inline void axis_bounds(const IndexBlock& b, int axis, std::uint32_t& lo, std::uint32_t& hi) {
  const std::uint32_t* v = &b.i0;
  lo = v[2 * (axis % 3)];
  hi = v[2 * (axis % 3) + 1];
}

// Clamps a block to a structured grid's dimensions.
inline void clamp_block(IndexBlock& b, const DisplayRevalidation& c, bool& changed) {
  if (c.grid && VMclamp_index_block(&b, c.dims)) changed = true;
}

// The block's bounds on grid dimension `dim` (0 the fastest, see
// VMslice_block_axis).
inline void dimension_bounds(const IndexBlock& b, int dim, std::uint32_t& lo, std::uint32_t& hi) {
  axis_bounds(b, VMslice_block_axis(dim), lo, hi);
}

// Clamps `count` node indices, index[n] counting grid dimension dim[n],
// into the block, before and after the block itself is clamped, so that
// the indices follow a block the clamp shrank and never point past the
// grid.
inline void clamp_dimension_indices_and_block(std::uint32_t* const* index, const int* dim, int count, IndexBlock& b,
                                              const DisplayRevalidation& c, bool& changed) {
  std::uint32_t lo, hi;
  for (int n = 0; n < count; ++n) dimension_bounds(b, dim[n], lo, hi), clamp_index(*index[n], lo, hi, changed);
  clamp_block(b, c, changed);
  for (int n = 0; n < count; ++n) dimension_bounds(b, dim[n], lo, hi), clamp_index(*index[n], lo, hi, changed);
}

// Clamps a slice's index on its axis (the grid dimension) into the block
// and the block into the grid.
inline void clamp_slice_index_and_block(std::uint32_t& index, int axis, IndexBlock& b, const DisplayRevalidation& c,
                                        bool& changed) {
  std::uint32_t* const indices[1] = {&index};
  clamp_dimension_indices_and_block(indices, &axis, 1, b, c, changed);
}

// A node index along grid dimension `dim` from `item`, a fraction of that
// dimension's node count less one (a slice's PARAMETER, the cut-away's CX,
// CY, CZ). Files of earlier builds wrote the fraction of another
// dimension's count (the block pair numbered like the dimension): such a
// fraction is above 1 when that dimension is the shorter one, and is then
// taken back through that count, clamped to dimension `dim`.
std::uint32_t load_dimension_index(const DisplayItemReader& in, DisplayItem item, int dim);
// Writes a node index along grid dimension `dim` as that fraction.
void save_dimension_index(DisplayItemWriter& out, DisplayItem item, std::uint32_t index, int dim);

// The plane of kinds 8, 15 and 18 follows the z scale.
inline void replane(const DisplayRevalidation& c, double plane[4], float& stored_z_scale, double pitch, double yaw,
                    double distance, bool& changed) {
  if (stored_z_scale == c.z_scale) return;
  VMcalc_display_plane(plane, c.dataset, distance, pitch, yaw);
  stored_z_scale = c.z_scale;
  changed = true;
}

template <class P>
P& params(DisplayRecord* d) {
  return *VMdisplay_params<P>(d);
}

template <class P>
Field** shade_field_of(DisplayRecord* d) {
  P* p = VMdisplay_params<P>(d);
  return p ? &p->shade_field : nullptr;
}

template <class P>
IndexBlock* block_of(DisplayRecord* d) {
  P* p = VMdisplay_params<P>(d);
  return p ? &p->block : nullptr;
}

inline bool moved_only(DisplayRecord*, const DisplayRevalidation& c) { return c.moved; }

}  // namespace quandor::display::kinds
