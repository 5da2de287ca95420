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

void cutaway_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  params<CutawayParams>(d) = {f.field, f.block, f.block.i1 / 2, f.block.j1 / 2, f.block.k1 / 2, 4};
}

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

}  // namespace

const DisplayParamOps kCutawayParams = {cutaway_defaults, cutaway_revalidate, shade_field_of<CutawayParams>,
                                        block_of<CutawayParams>, nullptr, nullptr, nullptr};

void VMdraw_cutaway_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<CutawayParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, c, p->shade_field, g, kShadeNoNormalsOnRectilinear);
  const int s = VMdraw_cutaway_block(g, p->shade_field, &blk, int(p->cz), int(p->cy), int(p->cx), drawing_corner(p->corner));
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_cutaway_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d, c);
  auto* p = VMdisplay_params<CutawayParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  VMoutline_cutaway(g, &blk, int(p->cz), int(p->cy), int(p->cx), drawing_corner(p->corner), d->mode);
}

// ---- workspace values ----

void VMsave_cutaway_display(const DisplayRecord* d, DisplayItemWriter& out) {
  const auto* p = VMdisplay_params<CutawayParams>(d);
  out.put_block(p->block);
  out.put_field(kItemShadeField, p->shade_field);
  out.put_fraction(kItemCx, p->cx, 0);
  out.put_fraction(kItemCy, p->cy, 1);
  out.put_fraction(kItemCz, p->cz, 2);
  out.put_integer(kItemCorner, p->corner);
}

void VMload_cutaway_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<CutawayParams>(d);
  const int corner = in.get_integer(kItemCorner);
  p->block = in.get_block();
  p->cx = in.get_index(kItemCx, 0);
  p->cy = in.get_index(kItemCy, 1);
  p->cz = in.get_index(kItemCz, 2);
  p->corner = static_cast<std::uint8_t>(corner >= 0 && corner <= 7 ? corner : 0);
  p->shade_field = in.get_field(kItemShadeField);
}
