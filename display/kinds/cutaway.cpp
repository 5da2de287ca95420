// The cut-away block (kind 5): a block with one octant cut out at a point.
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

// --- kind 5 cut-away block ---

// The cut point's indices, cx, cy and cz counting grid dimensions 0 (the
// fastest), 1 and 2.
constexpr int kCutDims[3] = {0, 1, 2};

void cutaway_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  auto& p = params<CutawayParams>(d);
  // The three zeros are placeholders that the loop below overwrites; the final 4 is the corner.
  p = {f.field, f.block, 0, 0, 0, 4};
  // The order of these pointers must match kCutDims, as entry a is paired with grid dimension
  // kCutDims[a].
  std::uint32_t* const cut[3] = {&p.cx, &p.cy, &p.cz};
  for (int a = 0; a < 3; ++a) {
    std::uint32_t lo, hi;
    // The bounds are looked up by grid dimension because the block is stored slowest dimension
    // first. The cut starts at half the upper bound, rounded down: a dimension running 0..9 is cut
    // at node 4.
    dimension_bounds(f.block, kCutDims[a], lo, hi);
    *cut[a] = hi / 2;
  }
}

bool cutaway_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<CutawayParams>(d);
  bool changed = c.moved || field_changed(p.shade_field);
  std::uint32_t* const cut[3] = {&p.cx, &p.cy, &p.cz};
  // For example, with cx at 8 in a block spanning 0..9, a grid shrunk to 6 nodes on that dimension
  // cuts the block to 0..5, and the second pass then brings cx down to 5.
  clamp_dimension_indices_and_block(cut, kCutDims, 3, p.block, c, changed);
  return changed;
}

}  // namespace

const DisplayParamOps kCutawayParams = {cutaway_defaults, cutaway_revalidate, shade_field_of<CutawayParams>,
                                        block_of<CutawayParams>, nullptr, nullptr, nullptr};

void VMdraw_cutaway_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<CutawayParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, c, p->shade_field, g, kShadeNoNormalsOnRectilinear);
  // Only the block is translated; the cut point already counts the grid's dimensions. The mask
  // keeps the corner within 0..7, one value for each octant.
  const int s =
      VMdraw_cutaway_block(g, p->shade_field, &blk, int(p->cx), int(p->cy), int(p->cz), p->corner & 7);
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_cutaway_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d, c);
  auto* p = VMdisplay_params<CutawayParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  // The same block, cut point and masked corner as in the draw function, so the outline matches
  // the drawn shape.
  VMoutline_cutaway(g, &blk, int(p->cx), int(p->cy), int(p->cz), p->corner & 7, d->mode);
}

// ---- workspace values ----

void VMsave_cutaway_display(const DisplayRecord* d, DisplayItemWriter& out) {
  const auto* p = VMdisplay_params<CutawayParams>(d);
  out.put_block(p->block);
  out.put_field(kItemShadeField, p->shade_field);
  // The index is stored as a fraction of the dimension's node count less one, so node 4 of 10 is
  // written as 4/9. The last argument is the grid dimension and must agree with the load.
  save_dimension_index(out, kItemCx, p->cx, 0);
  save_dimension_index(out, kItemCy, p->cy, 1);
  save_dimension_index(out, kItemCz, p->cz, 2);
  out.put_integer(kItemCorner, p->corner);
}

void VMload_cutaway_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<CutawayParams>(d);
  // Held as a full int until its range is checked. Narrowed first, 260 would turn into 4 and pass
  // as a valid corner.
  const int corner = in.get_integer(kItemCorner);
  p->block = in.get_block();
  p->cx = load_dimension_index(in, kItemCx, 0);
  p->cy = load_dimension_index(in, kItemCy, 1);
  p->cz = load_dimension_index(in, kItemCz, 2);
  // A corner outside 0..7 becomes 0, unlike in drawing, where the mask would wrap it.
  p->corner = static_cast<std::uint8_t>(corner >= 0 && corner <= 7 ? corner : 0);
  p->shade_field = in.get_field(kItemShadeField);
}
