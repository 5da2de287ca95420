// Display records: one way of showing one dataset (bounding box, isosurface,
// slice, block, ...). Every dataset owns a circular ring of DisplayRecords.
// This file holds the record and its freeing; the table of kinds is
// display_kinds.h. The redraw-suspend counter and the world and scene
// extents that the views fit themselves to belong to the model, which
// needs them too (model/redraw_suspend.h, model/extents.h).
#pragma once

#include <cstdint>
#include <type_traits>

#include "model/extents.h"
#include "model/redraw_suspend.h"

struct Dataset;
struct Field;
struct Shader;
struct CacheChunk;
struct Workspace;
struct StructuredGrid;

enum DisplayKind : int {
  kDisplayNone = 0,
  kDisplayBox = 1,
  kDisplayIsosurface = 2,
  kDisplaySlice = 3,
  kDisplayValueBand = 4,
  kDisplayCutaway = 5,
  kDisplayBlock = 6,
  kDisplayBoundary = 7,
  kDisplayPlane = 8,
  kDisplayGridOutline = 9,
  kDisplaySubBlock = 10,
  kDisplayRangeSlice = 11,
  kDisplayProbeLines = 12,
  kDisplayEnvelope = 13,
  kDisplayUnused14 = 14,
  kDisplayMeshCut = 15,
  kDisplayMeshIsosurface = 16,
  kDisplayMeshOnly = 17,
  kDisplayMeshSection = 18,
  kDisplayMeshBoundary = 19,
  kDisplaySourcePoints = 20,
};

enum DisplayFlags : std::uint32_t {
  kDisplayChanged = 0x01,
  kDisplayHighlighted = 0x02,
  kDisplayVisible = 0x04,
  kDisplayHighlightDrawn = 0x08,
  kDisplayDrawn = 0x10,
  kDisplayBodyCacheValid = 0x20,
  kDisplayOutlineCacheValid = 0x40,
};

// Sub-block of a structured grid, bounds inclusive: i0, i1, j0, j1, k0, k1,
// i along the grid's slowest dimension (dims[2]), k along the fastest.
struct IndexBlock {
  std::uint32_t i0, i1, j0, j1, k0, k1;
};

// A slice's axis (kinds 3 and 11, saved as AXIS) is the grid dimension its
// plane lies across: 0 the fastest (dims[0], shown as "K"), 1 the middle
// ("J"), 2 the slowest (dims[2], "I"). The cut point of the cut-away block
// (kind 5) counts the same dimensions: cx along 0, cy along 1, cz along 2,
// and its corner names high or low on dimensions 0, 1, 2 as the drawing's
// i, j, k. The block keeps the slowest first, so the pair of bounds of
// dimension `axis` is block pair 2 - axis.
inline int VMslice_block_axis(int axis) { return 2 - (axis % 3 + 3) % 3; }

inline constexpr int kDisplayParamBytes = 120;

// The bit of a kind in a layout's set of kinds.
constexpr unsigned kind_bit(DisplayKind kind) { return 1u << kind; }

struct DisplayRecord {
  std::int8_t kind;
  std::int8_t drawn_level;  // -1: never drawn
  std::uint8_t level;
  std::uint32_t flags;
  Shader* shader;
  alignas(8) unsigned char params[kDisplayParamBytes];
  Dataset* dataset;
  CacheChunk* body_cache;
  CacheChunk* outline_cache;
  DisplayRecord* next;
  DisplayRecord* prev;
  DisplayRecord* saved_copy;
  std::int32_t saved_copy_valid;
  float transparency;
  std::int32_t mode;
  std::int32_t lines_only;
};

// The one way to a display's parameters: the layout P of the display's
// kind, or null for a null display or one of a kind P is not the layout of
// (the record's params are suitably aligned for every layout). No code
// reinterprets the parameter block otherwise.
template <class P>
P* VMdisplay_params(DisplayRecord* display) {
  static_assert(sizeof(P) <= kDisplayParamBytes && alignof(P) <= 8 && std::is_trivially_copyable_v<P>);
  if (!display || display->kind < 0 || display->kind >= 32 || !(P::kKinds & (1u << display->kind))) return nullptr;
  return reinterpret_cast<P*>(display->params);
}
template <class P>
const P* VMdisplay_params(const DisplayRecord* display) {
  return VMdisplay_params<P>(const_cast<DisplayRecord*>(display));
}

// The default draw mode of new displays (0 at start), the current layer
// that new displays take (1..64, 1 at start).
extern int g_defaultDrawMode;
extern int g_currentLayer;

// Creates an unlinked display of `kind` on `dataset` with the defaults (or
// a template copy of the newest display of that kind on the dataset).
// Statuses: 28125 no dataset, 28006 kind outside 0..20, the grid type's
// refusal (28040..28044), 28094 no memory; on failure *out is null.
int VMcreate_display(int kind, Dataset* dataset, DisplayRecord** out, int* status);
// Appends the display at the tail of the dataset's ring and makes it current.
int VMadd_display(Dataset* dataset, DisplayRecord* display, int* status);
// Unlinks the display from its dataset's ring (not freed). Null: nothing.
void VMremove_display(DisplayRecord* display);
// Copies the whole record; 0 when either is null, else 1. A copy that is
// made into another display's saved_copy shares cache and link pointers;
// nothing ever frees through a saved copy.
int VMcopy_display(DisplayRecord* destination, const DisplayRecord* source);
// The whole grid as a block: i along dims[2], j along dims[1], k along dims[0].
void VMfull_index_block(IndexBlock* block, const StructuredGrid* grid);
// Clamps against dimensions (ni, nj, nk); 1 when anything changed.
int VMclamp_index_block(IndexBlock* block, const unsigned dimensions[3]);
// Re-validates a display after its grid, fields, shader or z scale changed;
// returns drawn_level when the display is (or becomes) changed, else -1.
int VMvalidate_display(DisplayRecord* display);
// Gives every display using `old_shader` the shader `new_shader` (null:
// the default shader); returns how many of them had been drawn.
int VMreplace_shader(Shader* old_shader, Shader* new_shader);
void VMset_draw_mode(int mode);
void VMset_default_draw_mode(int mode);
int VMget_default_draw_mode();
// 64-bit mask of the layers on which displays of the workspace are drawn
// (word w, bit b: layer 16w + b + 1).
void VMdisplay_layer_mask(std::uint16_t mask[4], const Workspace* workspace);
// The plane a, b, c, d of kinds 8, 15 and 18 from distance, pitch and yaw.
void VMcalc_display_plane(double plane[4], const Dataset* dataset, double distance, double pitch, double yaw);

// Places the gridding window's temporary displays; each leaves the
// display's drawings to be recorded again and does nothing for a display
// of another kind or a negative index. A slice (kind 3) on axis 0..2 (the
// grid dimension, VMslice_block_axis) at `index`; a probe (kind 12) at node
// (k, j, i) = node[0..2], k along the slowest dimension, with its two
// lines in the slice plane `planes` (0: constant k, the i- and j-lines;
// 1: the i- and k-lines; 2: the j- and k-lines); a block, boundary or
// sub-block (kinds 6, 7, 10) over the inner ranges given slowest dimension
// first (low, high on each), as the block keeps them.
void VMset_slice_position(DisplayRecord* display, int axis, int index);
void VMset_probe_node(DisplayRecord* display, const int node[3], int planes);
void VMset_block_ranges(DisplayRecord* display, const int ranges[6]);

// Document commands on the graphics cache preference (g_graphicsCaching)
// and the views-loaded notice (nothing to do: returns 0).
void VMset_graphics_caching(int value);
void VMget_graphics_caching(int* value);
int VMviews_loaded_hook(int view_count);

// Frees a display: kind 16's element lists, the saved copy, both caches and
// the record. Null is ignored. The display must be unlinked (or its whole
// ring being freed).
void VMfree_display(DisplayRecord* display);
// Frees a dataset's whole display ring from its head (the ring ends at the
// head or at a null link). Null is ignored.
void VMfree_display_ring(DisplayRecord* head);

namespace quandor::display {

// Installs VMfree_display_ring as the model's display release, so that
// freeing a dataset frees its display ring (model/release_hooks.h). The application
// calls it once at start-up; calling it again changes nothing.
void install_model_hooks();

}  // namespace quandor::display

// The parameter layouts of the kinds.
#include "display/kinds/kind_params.h"
