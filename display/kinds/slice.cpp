// The slice (kind 3): one grid plane coloured by a field.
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

// --- kind 3 slice ---

void slice_defaults(DisplayRecord* d, const DisplayDefaults& f) { params<SliceParams>(d) = {f.field, f.block, 0, 0}; }

bool slice_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<SliceParams>(d);
  // A moved grid always means a redraw, since the slice lies on grid nodes and moves with them.
  bool changed = c.moved || field_changed(p.shade_field);
  // Kept apart from the test above so that it runs in every case: a grid that has shrunk could
  // otherwise leave the index or the block outside it.
  clamp_slice_index_and_block(p.index, p.axis, p.block, c, changed);
  return changed;
}

}  // namespace

const DisplayParamOps kSliceParams = {slice_defaults, slice_revalidate, shade_field_of<SliceParams>,
                                      block_of<SliceParams>, nullptr, nullptr, nullptr};

void VMdraw_slice_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<SliceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, c, p->shade_field, g, kShadeNoNormalsOnRectilinear);
  int axes[3];
  // Checked before the isopara thread is started, so this early return has nothing to stop. The
  // axes array holds no usable values when the call fails.
  if (!slice_axes(p->axis, axes)) return log_failure(kStatusBadArgument);
  // The slice is drawn only if the thread started. The stop call below stands outside the test, so
  // it is reached after a failed start and after a failed draw alike.
  if (VMstart_isopara_thread() == kStatusSuccess) {
    // The index picks the plane, and the three axes from slice_axes say how the grid is walked. A
    // failure is logged here, not returned, so the stop call still follows.
    const int s = VMdraw_isopara(g, p->shade_field, &blk, int(p->index), axes[0], axes[1], axes[2]);
    if (s != kStatusSuccess) log_failure(s);
  }
  VMstop_isopara_thread();
}

void VMoutline_slice_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  // Set up before any line is drawn and kept until the function ends, so that the outline's
  // drawing state holds throughout.
  OutlineState state(d, c);
  auto* p = VMdisplay_params<SliceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  // Takes the stored axis as it is, without the slice_axes check that the draw function makes.
  VMoutline_block_slice(g, &blk, int(p->index), p->axis, d->mode);
}

// ---- workspace values ----

void VMsave_slice_display(const DisplayRecord* d, DisplayItemWriter& out) {
  const auto* p = VMdisplay_params<SliceParams>(d);
  out.put_block(p->block);
  out.put_field(kItemShadeField, p->shade_field);
  // An axis outside 0 to 2 has no dimension to save the index against, so 0 stands in for it.
  // Loading applies the same rule to the axis, which keeps index and axis matched.
  save_dimension_index(out, kItemParameter, p->index, p->axis < 3 ? p->axis : 0);
  out.put_integer(kItemAxis, p->axis);
}

void VMload_slice_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<SliceParams>(d);
  // Kept as a full integer until it has been checked: cast straight to eight bits, -1 would become
  // 255.
  const int axis = in.get_integer(kItemAxis);
  p->block = in.get_block();
  // Anything but 0, 1 or 2 becomes 0, so a loaded slice has an axis that the draw function can
  // use.
  p->axis = static_cast<std::uint8_t>(axis >= 0 && axis <= 2 ? axis : 0);
  // Depends on the axis set just above; in the other order the index would be read for the
  // record's previous axis.
  p->index = load_dimension_index(in, kItemParameter, p->axis);
  p->shade_field = in.get_field(kItemShadeField);
}
