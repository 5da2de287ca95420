// The range slice (kind 11): the part of a grid plane where a field lies between two values.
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

// --- kind 11 range slice ---

void range_slice_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // One field both selects the band and colours it at first, and the band is the whole default
  // range, from low to high. Index and axis start at 0.
  params<RangeSliceParams>(d) = {f.field, f.field, f.block, f.low, f.high, 0, 0};
}

bool range_slice_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<RangeSliceParams>(d);
  // Any one of the three causes is enough for a redraw, and the tests stop at the first that
  // holds.
  bool changed = c.moved || field_changed(p.iso_field) || field_changed(p.shade_field);
  // Runs whatever the flag already says, because the index and block must be brought inside the
  // grid before the next draw uses them.
  clamp_slice_index_and_block(p.index, p.axis, p.block, c, changed);
  return changed;
}

}  // namespace

const DisplayParamOps kRangeSliceParams = {range_slice_defaults, range_slice_revalidate, shade_field_of<RangeSliceParams>,
                                           block_of<RangeSliceParams>, nullptr, nullptr, nullptr};

void VMdraw_range_slice_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<RangeSliceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, c, p->shade_field, g, kShadeNoNormalsOnRectilinear);
  int axes[3];
  // The axes array is filled only by this call, so it must not be read when the call fails. An
  // axis without a matching order is logged as a bad argument and nothing is drawn.
  if (!slice_axes(p->axis, axes)) return log_failure(kStatusBadArgument);
  // The first field decides which part of the plane lies between low and high; the second only
  // gives the colours, so the two may differ.
  const int s = VMdraw_band_face(g, p->iso_field, p->shade_field, &blk, p->low, p->high, int(p->index), axes[0],
                                 axes[1], axes[2]);
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_range_slice_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d, c);
  auto* p = VMdisplay_params<RangeSliceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  // Outlines the slice of the block first; the contours below then mark the band inside it.
  VMoutline_block_slice(g, &blk, int(p->index), p->axis, d->mode);
  const int axis = p->axis;
  // Contours exist only for axes 0 to 2. The stored axis is unsigned, so testing the upper end is
  // enough, and for a larger one the block outline above still stands.
  if (axis > 2) return;
  // The band's edges are the two contours of the selecting field: a band from 2 to 5 is shown by
  // the lines at 2 and at 5.
  VMdraw_plane_contour(g, p->iso_field, &blk, int(p->index), axis, p->low);
  VMdraw_plane_contour(g, p->iso_field, &blk, int(p->index), axis, p->high);
}

// ---- workspace values ----

void VMsave_range_slice_display(const DisplayRecord* d, DisplayItemWriter& out) {
  const auto* p = VMdisplay_params<RangeSliceParams>(d);
  out.put_block(p->block);
  out.put_field(kItemIsoField, p->iso_field);
  out.put_field(kItemShadeField, p->shade_field);
  out.put_real(kItemLow, p->low);
  out.put_real(kItemHigh, p->high);
  // The index is saved relative to an axis, so an axis outside 0 to 2 is replaced by 0 here. The
  // axis item itself keeps the raw value: an axis of 4 is written as 4 with its index saved for
  // axis 0, and loading turns the 4 into 0, so the two agree again.
  save_dimension_index(out, kItemParameter, p->index, p->axis < 3 ? p->axis : 0);
  out.put_integer(kItemAxis, p->axis);
}

void VMload_range_slice_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<RangeSliceParams>(d);
  const int axis = in.get_integer(kItemAxis);
  p->block = in.get_block();
  p->iso_field = in.get_field(kItemIsoField);
  p->shade_field = in.get_field(kItemShadeField);
  p->low = in.get_real(kItemLow);
  p->high = in.get_real(kItemHigh);
  // The test is made on the full integer, before narrowing to eight bits. Narrowing first would
  // let 256 through as 0 instead of rejecting it for being out of range.
  p->axis = static_cast<std::uint8_t>(axis >= 0 && axis <= 2 ? axis : 0);
  // Must follow the axis, because the saved index is read back for the axis just stored.
  p->index = load_dimension_index(in, kItemParameter, p->axis);
}
