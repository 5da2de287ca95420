// The oblique plane (kind 8): where a plane cuts the grid's block.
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

// --- kind 8 oblique plane ---

void plane_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // The plane starts as (0, 0, 1, 0), with its normal along z, and cuts the default block. The z
  // scale is recorded with it so that replane has one to work from.
  params<PlaneParams>(d) = {f.field, f.block, 0, 0, 0, {0, 0, 1, 0}, f.z_scale};
}

bool plane_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<PlaneParams>(d);
  // Each of the three steps can raise the flag and none may be skipped: the block must be clamped
  // and the plane brought up to date even if an earlier step has already asked for a redraw.
  bool changed = false;
  clamp_block(p.block, c, changed);
  if (field_changed(p.shade_field)) changed = true;
  replane(c, p.plane, p.plane_z_scale, p.pitch, p.yaw, p.distance, changed);
  return changed;
}

}  // namespace

const DisplayParamOps kPlaneParams = {plane_defaults, plane_revalidate, shade_field_of<PlaneParams>,
                                      block_of<PlaneParams>, nullptr, nullptr, nullptr};

void VMdraw_plane_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<PlaneParams>(d);
  // The stored block is converted in the same way for drawing and for outlining, so both cover the
  // same part of the grid.
  const IndexBlock blk = drawing_block(p->block);
  // The shading state must be set before the slice is drawn. The slice is flat and is drawn
  // without normals.
  shading(d, c, p->shade_field, g, kShadeNoNormals);
  const int s = VMdraw_plane_slice(g, p->shade_field, &blk, p->plane);
  // The status is only logged; the function reports nothing to its caller.
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_plane_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d, c);
  auto* p = VMdisplay_params<PlaneParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  // Needs neither the shading field nor the shading state, only the block and the plane; the
  // display's mode is passed along.
  VMoutline_plane_slice(g, &blk, p->plane, d->mode);
}

// ---- workspace values ----

void VMsave_plane_display(const DisplayRecord* d, DisplayItemWriter& out) {
  // Saves the angles and distance as well as the four plane coefficients, so a loaded plane can be
  // drawn as it was and still be adjusted. The z scale it was computed for is not among the items.
  const auto* p = VMdisplay_params<PlaneParams>(d);
  out.put_block(p->block);
  out.put_real(kItemPlanePitch, p->pitch);
  out.put_real(kItemPlaneYaw, p->yaw);
  out.put_real(kItemPlaneDistance, p->distance);
  out.put_reals(kItemPlane, p->plane, 4);
  out.put_field(kItemShadeField, p->shade_field);
}

// Reads the items that the save function writes. The z scale is not one of them, so the record
// keeps the value it already had.
void VMload_plane_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<PlaneParams>(d);
  p->block = in.get_block();
  p->pitch = in.get_real(kItemPlanePitch);
  p->yaw = in.get_real(kItemPlaneYaw);
  p->distance = in.get_real(kItemPlaneDistance);
  // Must point to four values, the number the save function writes. They are copied one by one, so
  // the record does not hold on to the reader's array.
  const double* plane = in.get_reals(kItemPlane);
  for (int c = 0; c < 4; ++c) p->plane[c] = plane[c];
  p->shade_field = in.get_field(kItemShadeField);
}
