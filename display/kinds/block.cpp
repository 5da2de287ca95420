// The block (kind 6), boundary (kind 7) and sub-block (kind 10): an index block's faces, wire frame or shading alone.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/emitters.h"
#include "display/draw_context.h"
#include "display/draw_table.h"
#include "display/graphics_cache.h"
#include "display/kinds/kind_support.h"
#include "display/kinds/kinds.h"
#include "display/lines/grid_lines.h"
#include "display/mesh/fem_draw.h"
#include "display/structured/isopara.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "model/workspace.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"
#include "shading/shader.h"

using namespace quandor::display::kinds;

namespace {

// --- kinds 6 block, 7 boundary, 10 sub-block ---

void block_defaults(DisplayRecord* d, const DisplayDefaults& f) { params<BlockParams>(d) = {f.field, f.block}; }

// The result is true when the display moved, its shade field changed or its block had to be
// clamped. The field test is skipped if c.moved is already true, but the clamp below runs in both
// cases.
bool block_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<BlockParams>(d);
  bool changed = c.moved || field_changed(p.shade_field);
  // The clamp can raise the flag but does not clear it, so an earlier reason for change is kept.
  // With no grid in c the block stays as it is.
  clamp_block(p.block, c, changed);
  return changed;
}

}  // namespace

const DisplayParamOps kBlockParams = {block_defaults, block_revalidate, shade_field_of<BlockParams>,
                                      block_of<BlockParams>, nullptr, nullptr, nullptr};

void VMdraw_block_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<BlockParams>(d);
  // This is a translated copy: i and k swap places while the stored block keeps its own order. A
  // stored block of i 0..9, j 0..4, k 0..2 is drawn as i 0..2, j 0..4, k 0..9.
  const IndexBlock blk = drawing_block(p->block);
  shading(d, c, p->shade_field, g, kShadeNoNormalsOnRectilinear);
  const int s = VMdraw_block(g, p->shade_field, &blk);
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_block_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  // Built after the grid test, so the early return changes no state. It must live until the end of
  // the function, because its destructor puts the stipple and the captures back.
  OutlineState state(d, c);
  const IndexBlock blk = drawing_block(VMdisplay_params<BlockParams>(d)->block);
  VMoutline_block(g, &blk, d->mode);
}

void VMdraw_boundary_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<BlockParams>(d);
  // Shading is set up before the faces are drawn, since they are drawn under the GL state it
  // leaves. Normals are left out here for any grid, not just for rectilinear ones.
  shading(d, c, p->shade_field, g, kShadeNoNormals);
  const IndexBlock b = drawing_block(p->block);
  VMdraw_boundary(g, p->shade_field, int(b.i0), int(b.i1), int(b.j0), int(b.j1), int(b.k0), int(b.k1));
}

void VMoutline_boundary_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d, c);
  const IndexBlock b = drawing_block(VMdisplay_params<BlockParams>(d)->block);
  VMdraw_grid_lines(g, int(b.i0), int(b.i1), int(b.j0), int(b.j1), int(b.k0), int(b.k1));
}

void VMdraw_sub_block_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  // No geometry follows: this kind ends with the shading set-up, and the block in its parameters
  // is not used here.
  shading(d, c, VMdisplay_params<BlockParams>(d)->shade_field, g, kShadeNoMaterial);
}

// ---- workspace values (kinds 6, 7, 10) ----

void VMsave_block_display(const DisplayRecord* d, DisplayItemWriter& out) {
  const auto* p = VMdisplay_params<BlockParams>(d);
  // The block is written in the display's own order, without drawing_block, and the load reads it
  // back the same way. Swapping i and k on one side alone would turn the block round on reload.
  out.put_block(p->block);
  out.put_field(kItemShadeField, p->shade_field);
}

void VMload_block_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<BlockParams>(d);
  // Taken as read; fitting it to the grid's dimensions is the work of block_revalidate.
  p->block = in.get_block();
  p->shade_field = in.get_field(kItemShadeField);
}
