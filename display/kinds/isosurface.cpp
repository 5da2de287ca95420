// The isosurface (kind 2): the surface where a field takes the threshold.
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

// --- kind 2 isosurface ---

void isosurface_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // One field serves at first for both the surface and its colours. The threshold starts
  // mid-range: limits of 10 and 30 give 20.
  params<IsosurfaceParams>(d) = {f.field, f.field, f.block, (f.low + f.high) / 2};
}

bool isosurface_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<IsosurfaceParams>(d);
  // A change in either field counts, as one shapes the surface and the other colours it. The tests
  // stop at the first that is true. The threshold is not adjusted here, even when the iso field
  // has changed.
  bool changed = c.moved || field_changed(p.iso_field) || field_changed(p.shade_field);
  clamp_block(p.block, c, changed);
  return changed;
}

}  // namespace

const DisplayParamOps kIsosurfaceParams = {isosurface_defaults, isosurface_revalidate, shade_field_of<IsosurfaceParams>,
                                           block_of<IsosurfaceParams>, nullptr, nullptr, nullptr};

void VMdraw_isosurface_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<IsosurfaceParams>(d);
  // The stored block counts i along the slowest dimension and the drawing routines along the
  // fastest, so they must be given this copy and not p->block.
  const IndexBlock blk = drawing_block(p->block);
  // Set up from the shade field, not the iso field, and before the surface is drawn under the
  // resulting state.
  shading(d, c, p->shade_field, g);
  const int s = VMdraw_isosurface(g, p->iso_field, p->shade_field, &blk, p->threshold);
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_isosurface_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  // Keeps the contour lines out of any capture and restores the switches on return, so it has to
  // be declared before the loop.
  OutlineState state(d, c);
  auto* p = VMdisplay_params<IsosurfaceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  // One pass for each of the three axes, at the same threshold as the drawn surface.
  for (int a = 0; a < 3; ++a) VMoutline_iso_contours(g, p->iso_field, &blk, a, p->threshold);
}

// ---- workspace values ----

void VMsave_isosurface_display(const DisplayRecord* d, DisplayItemWriter& out) {
  const auto* p = VMdisplay_params<IsosurfaceParams>(d);
  // Written in the stored order, so the load needs no swap of i and k.
  out.put_block(p->block);
  out.put_field(kItemIsoField, p->iso_field);
  out.put_field(kItemShadeField, p->shade_field);
  out.put_real(kItemThreshold, p->threshold);
}

void VMload_isosurface_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<IsosurfaceParams>(d);
  p->block = in.get_block();
  p->iso_field = in.get_field(kItemIsoField);
  p->shade_field = in.get_field(kItemShadeField);
  // Taken as read, with no check against the limits of the iso field.
  p->threshold = in.get_real(kItemThreshold);
}
