// Each display kind's parameters: their defaults, their re-validation and
// where their colour field and index block lie (display_params.h).
#include "display/display_params.h"

#include <cmath>
#include <cstdlib>

#include "model/field.h"
#include "model/grid.h"
#include "model/workspace.h"

namespace {

// A null field counts as unchanged, so the callers can pass optional field slots without testing
// them first. The flag is only read here, never cleared.
bool field_changed(const Field* f) { return f && (f->flags & kFieldChanged); }

// Both bounds are inclusive. The flag is only ever set, never reset, so a caller can run several
// clamps into one result. The upper test comes last: should low exceed high, the index ends at
// high.
void clamp_index(std::uint32_t& index, std::uint32_t low, std::uint32_t high, bool& changed) {
  if (index < low) index = low, changed = true;
  if (index > high) index = high, changed = true;
}

void axis_bounds(const IndexBlock& b, int axis, std::uint32_t& lo, std::uint32_t& hi) {
  const std::uint32_t* v = &b.i0;
  lo = v[2 * (axis % 3)];
  hi = v[2 * (axis % 3) + 1];
}

// Clamps a block to a structured grid's dimensions.
void clamp_block(IndexBlock& b, const DisplayRevalidation& c, bool& changed) {
  // Without a structured grid the block stays as it is and the dimensions are not read. The flag
  // is raised only when the clamp altered a bound, so an earlier true survives.
  if (c.grid && VMclamp_index_block(&b, c.dims)) changed = true;
}

// Clamps an index on an axis of a block, before and after the block itself
// is clamped, so that the index follows a block the clamp shrank and never
// points past the grid.
void clamp_index_and_block(std::uint32_t& index, int axis, IndexBlock& b, const DisplayRevalidation& c, bool& changed) {
  // The bounds are read again after the block clamp because the first pair is then stale. With
  // bounds 0..99 and index 80, the first pass keeps 80; if the block shrinks to 0..49, the second
  // pass gives 49.
  std::uint32_t lo, hi;
  axis_bounds(b, axis, lo, hi);
  clamp_index(index, lo, hi, changed);
  clamp_block(b, c, changed);
  axis_bounds(b, axis, lo, hi);
  clamp_index(index, lo, hi, changed);
}

// The plane of kinds 8, 15 and 18 follows the z scale.
void replane(const DisplayRevalidation& c, double plane[4], float& stored_z_scale, double pitch, double yaw,
             double distance, bool& changed) {
  // An exact float comparison is enough, since the stored value is a plain copy of an earlier
  // scale. Only a new scale triggers the work: a change of pitch, yaw or distance alone is not
  // noticed here and leaves the plane as it was.
  if (stored_z_scale == c.z_scale) return;
  // The argument order differs from this function's own: distance comes first here and last there.
  // All three are doubles, so the compiler would accept a mix-up.
  VMcalc_display_plane(plane, c.dataset, distance, pitch, yaw);
  stored_z_scale = c.z_scale;
  changed = true;
}

// Dereferences without a test, so the display must be non-null and of a kind that P lists in
// kKinds. The tables at the end keep this by pairing each function with its own layout.
template <class P>
P& params(DisplayRecord* d) {
  return *VMdisplay_params<P>(d);
}

// Returns the address of the slot, not the field, so a caller can replace the field through it.
// Unlike params, it answers null for a display of another kind.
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

bool moved_only(DisplayRecord*, const DisplayRevalidation& c) { return c.moved; }

// --- kinds 1 box, 9 grid outline ---

void box_defaults(DisplayRecord* d, const DisplayDefaults&) { params<ColorParams>(d) = {{1, 1, 1}}; }

// --- kind 2 isosurface ---

void isosurface_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // One field starts as both the contoured and the colouring field. The level is the middle of the
  // range: 10 to 30 gives 20, and without a field 0 and 0 give 0. The list is positional, so it
  // must follow the member order of the layout.
  params<IsosurfaceParams>(d) = {f.field, f.field, f.block, (f.low + f.high) / 2};
}

// The clamp is a statement of its own on purpose. Joined to the conditions with ||, it would be
// skipped whenever one of them already held, leaving the block outside the grid.
bool isosurface_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<IsosurfaceParams>(d);
  bool changed = c.moved || field_changed(p.iso_field) || field_changed(p.shade_field);
  clamp_block(p.block, c, changed);
  return changed;
}

// --- kind 3 slice ---

void slice_defaults(DisplayRecord* d, const DisplayDefaults& f) { params<SliceParams>(d) = {f.field, f.block, 0, 0}; }

bool slice_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<SliceParams>(d);
  bool changed = c.moved || field_changed(p.shade_field);
  clamp_index_and_block(p.index, p.axis, p.block, c, changed);
  return changed;
}

// --- kind 4 value band ---

void value_band_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // The band starts as the field's full range.
  params<ValueBandParams>(d) = {f.field, f.field, f.block, f.low, f.high};
}

// Only the block is corrected. The band limits keep their values even when the field has changed.
bool value_band_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<ValueBandParams>(d);
  bool changed = c.moved || field_changed(p.iso_field) || field_changed(p.shade_field);
  clamp_block(p.block, c, changed);
  return changed;
}

// --- kind 5 cut-away block ---

void cutaway_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  params<CutawayParams>(d) = {f.field, f.block, f.block.i1 / 2, f.block.j1 / 2, f.block.k1 / 2, 4};
}

// Same order as clamp_index_and_block, but spread over three indices because one clamp_block call
// handles the whole block: all corners first, then the block, then all corners again against the
// bounds it now has.
bool cutaway_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<CutawayParams>(d);
  bool changed = c.moved || field_changed(p.shade_field);
  std::uint32_t* corner[3] = {&p.cx, &p.cy, &p.cz};
  for (int a = 0; a < 3; ++a) {
    std::uint32_t lo, hi;
    axis_bounds(p.block, a, lo, hi);
    clamp_index(*corner[a], lo, hi, changed);
  }
  clamp_block(p.block, c, changed);
  for (int a = 0; a < 3; ++a) {
    std::uint32_t lo, hi;
    axis_bounds(p.block, a, lo, hi);
    clamp_index(*corner[a], lo, hi, changed);
  }
  return changed;
}

// --- kinds 6 block, 7 boundary, 10 sub-block ---

void block_defaults(DisplayRecord* d, const DisplayDefaults& f) { params<BlockParams>(d) = {f.field, f.block}; }

bool block_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<BlockParams>(d);
  bool changed = c.moved || field_changed(p.shade_field);
  clamp_block(p.block, c, changed);
  return changed;
}

// --- kind 8 oblique plane ---

void plane_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // With distance and both angles zero, the plane is z = 0 with its normal along z. Storing the
  // current z scale beside it marks the plane as up to date, so replane leaves it alone until the
  // scale changes.
  params<PlaneParams>(d) = {f.field, f.block, 0, 0, 0, {0, 0, 1, 0}, f.z_scale};
}

bool plane_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<PlaneParams>(d);
  bool changed = false;
  clamp_block(p.block, c, changed);
  if (field_changed(p.shade_field)) changed = true;
  replane(c, p.plane, p.plane_z_scale, p.pitch, p.yaw, p.distance, changed);
  return changed;
}

// --- kind 11 range slice ---

void range_slice_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  params<RangeSliceParams>(d) = {f.field, f.field, f.block, f.low, f.high, 0, 0};
}

// Either field can force a redraw, and so can an index moved by the clamp.
bool range_slice_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<RangeSliceParams>(d);
  bool changed = c.moved || field_changed(p.iso_field) || field_changed(p.shade_field);
  clamp_index_and_block(p.index, p.axis, p.block, c, changed);
  return changed;
}

// --- kind 12 probe lines ---

bool probe_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<ProbeParams>(d);
  bool changed = c.moved;
  // The dimensions describe a structured grid only, so without one the node is kept.
  if (c.grid) {
    // dims are (ni, nj, nk): k runs along the last.
    const std::uint32_t limit[3] = {c.dims[2] - 1, c.dims[1] - 1, c.dims[0] - 1};  // k, j, i
    std::uint32_t* v[3] = {&p.probe_k, &p.probe_j, &p.probe_i};
    for (int a = 0; a < 3; ++a)
      if (*v[a] > limit[a]) *v[a] = limit[a], changed = true;
  }
  return changed;
}

// --- kind 13 envelope ---

void envelope_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // As for the isosurface, one field fills both roles and the level starts at the middle of its
  // range.
  params<EnvelopeParams>(d) = {f.field, f.field, f.block, (f.low + f.high) / 2, 0.5, 0};
}

bool envelope_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<EnvelopeParams>(d);
  bool changed = c.moved || field_changed(p.blob_field) || field_changed(p.shade_field);
  clamp_block(p.block, c, changed);
  return changed;
}

// --- kinds 15 mesh cut, 18 mesh section ---

void mesh_plane_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  params<MeshPlaneParams>(d) = {f.field, 0, 0, 0, {0, 0, 1, 0}, f.z_scale, 0};
}

// This layout has no index block, so nothing is clamped; only the field and the z scale are
// checked.
bool mesh_plane_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<MeshPlaneParams>(d);
  bool changed = field_changed(p.shade_field);
  replane(c, p.plane, p.plane_z_scale, p.pitch, p.yaw, p.distance, changed);
  return changed;
}

// --- kind 16 mesh isosurface ---

void mesh_isosurface_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // The lists must start null because mesh_isosurface_release frees all of them, and free ignores
  // null.
  params<MeshIsosurfaceParams>(d) = {f.field, f.field, (f.low + f.high) / 2, {nullptr, nullptr, nullptr}};
}

bool mesh_isosurface_revalidate(DisplayRecord* d, const DisplayRevalidation&) {
  auto& p = params<MeshIsosurfaceParams>(d);
  return field_changed(p.iso_field) || field_changed(p.shade_field);
}

// The element lists belong to the template; the copy builds its own.
void mesh_isosurface_own_copy(DisplayRecord* d) {
  // The reference makes the assignment reach the parameters. The lists are dropped, not freed: the
  // template still uses them, and keeping the pointers would free them twice.
  for (void*& list : params<MeshIsosurfaceParams>(d).element_lists) list = nullptr;
}

// VMfree_display calls this just before it frees the record. The pointers are not reset, so it
// must run only once per display, and the lists must come from the malloc family.
void mesh_isosurface_release(DisplayRecord* d) {
  for (void* list : params<MeshIsosurfaceParams>(d).element_lists) std::free(list);
}

// --- kind 17 mesh without geometry, 19 mesh boundary ---

bool mesh_only_revalidate(DisplayRecord* d, const DisplayRevalidation&) {
  auto& p = params<MeshFieldsParams>(d);
  return field_changed(p.fields[0]) || field_changed(p.fields[1]);
}

// Sets one slot only; the second keeps the zero that a new display's parameters start with.
void mesh_boundary_defaults(DisplayRecord* d, const DisplayDefaults& f) { params<MeshFieldsParams>(d).fields[0] = f.field; }

bool mesh_boundary_revalidate(DisplayRecord* d, const DisplayRevalidation&) {
  return field_changed(params<MeshFieldsParams>(d).fields[0]);
}

// Written out because this layout keeps its fields in an array and has no shade_field member for
// shade_field_of to use.
Field** mesh_boundary_shade_field(DisplayRecord* d) {
  MeshFieldsParams* p = VMdisplay_params<MeshFieldsParams>(d);
  return p ? &p->fields[0] : nullptr;
}

// --- kind 20 source points ---

void source_points_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // Finds the longest side of the grid's box, whose entries are low and high pairs per axis. Sides
  // of 200, 50 and 10 give 200, hence a largest weight of 20. Without a dataset or grid both stay
  // 0.
  float extent = 0;
  if (f.dataset && f.dataset->grid)
    for (int a = 0; a < 3; ++a)
      extent = std::fmax(extent, f.dataset->grid->box[2 * a + 1] - f.dataset->grid->box[2 * a]);
  // The z scale is not taken from the defaults here, unlike for the plane kinds;
  // source_points_revalidate stores the one in force when it finds a difference.
  SourcePointParams p{};
  p.shade_field = f.field;
  p.value_min = f.low;
  p.value_max = f.high;
  p.weight_min = 0;
  p.weight_max = 0.1 * extent;
  params<SourcePointParams>(d) = p;
}

// Nothing is recomputed for a new z scale: it is recorded, so that the next call compares equal,
// and a redraw is requested.
bool source_points_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<SourcePointParams>(d);
  bool changed = field_changed(p.shade_field);
  if (p.z_scale != c.z_scale) p.z_scale = c.z_scale, changed = true;
  return changed;
}

// A crossplot selection is never the template of a new display.
bool source_points_may_template(const DisplayRecord* d) { return !VMdisplay_params<SourcePointParams>(d)->crossplot; }

}  // namespace

// Slots go by position: defaults, revalidate, shade_field, block, own_copy, may_template, release.
// Null defaults leave the parameters zero.
const DisplayParamOps kMovedOnlyParams = {nullptr, moved_only, nullptr, nullptr, nullptr, nullptr, nullptr};
const DisplayParamOps kBoxParams = {box_defaults, moved_only, nullptr, nullptr, nullptr, nullptr, nullptr};
const DisplayParamOps kIsosurfaceParams = {isosurface_defaults, isosurface_revalidate, shade_field_of<IsosurfaceParams>,
                                           block_of<IsosurfaceParams>, nullptr, nullptr, nullptr};
const DisplayParamOps kSliceParams = {slice_defaults, slice_revalidate, shade_field_of<SliceParams>,
                                      block_of<SliceParams>, nullptr, nullptr, nullptr};
const DisplayParamOps kValueBandParams = {value_band_defaults, value_band_revalidate, shade_field_of<ValueBandParams>,
                                          block_of<ValueBandParams>, nullptr, nullptr, nullptr};
const DisplayParamOps kCutawayParams = {cutaway_defaults, cutaway_revalidate, shade_field_of<CutawayParams>,
                                        block_of<CutawayParams>, nullptr, nullptr, nullptr};
const DisplayParamOps kBlockParams = {block_defaults, block_revalidate, shade_field_of<BlockParams>,
                                      block_of<BlockParams>, nullptr, nullptr, nullptr};
const DisplayParamOps kPlaneParams = {plane_defaults, plane_revalidate, shade_field_of<PlaneParams>,
                                      block_of<PlaneParams>, nullptr, nullptr, nullptr};
const DisplayParamOps kRangeSliceParams = {range_slice_defaults, range_slice_revalidate, shade_field_of<RangeSliceParams>,
                                           block_of<RangeSliceParams>, nullptr, nullptr, nullptr};
// Without defaults, a new probe starts at node (0, 0, 0).
const DisplayParamOps kProbeParams = {nullptr, probe_revalidate, nullptr, nullptr, nullptr, nullptr, nullptr};
const DisplayParamOps kEnvelopeParams = {envelope_defaults, envelope_revalidate, shade_field_of<EnvelopeParams>,
                                         block_of<EnvelopeParams>, nullptr, nullptr, nullptr};
const DisplayParamOps kMeshPlaneParams = {mesh_plane_defaults, mesh_plane_revalidate, shade_field_of<MeshPlaneParams>,
                                          nullptr, nullptr, nullptr, nullptr};
// The one set here with own_copy and release, which depend on each other: whatever release frees,
// own_copy must first drop from a copy.
const DisplayParamOps kMeshIsosurfaceParams = {mesh_isosurface_defaults, mesh_isosurface_revalidate,
                                               shade_field_of<MeshIsosurfaceParams>, nullptr, mesh_isosurface_own_copy,
                                               nullptr, mesh_isosurface_release};
const DisplayParamOps kMeshOnlyParams = {nullptr, mesh_only_revalidate, nullptr, nullptr, nullptr, nullptr, nullptr};
const DisplayParamOps kMeshBoundaryParams = {mesh_boundary_defaults, mesh_boundary_revalidate, mesh_boundary_shade_field,
                                             nullptr, nullptr, nullptr, nullptr};
// The one set here that can refuse a display as template.
const DisplayParamOps kSourcePointParams = {source_points_defaults, source_points_revalidate,
                                            shade_field_of<SourcePointParams>, nullptr, nullptr,
                                            source_points_may_template, nullptr};
