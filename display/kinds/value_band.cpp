// The value band (kind 4): where a field lies between two values.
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

// --- kind 4 value band ---

void value_band_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // The same field goes into both field slots, so a new band is shaded by the field that bounds it
  // until one of them is changed.
  params<ValueBandParams>(d) = {f.field, f.field, f.block, f.low, f.high};
}

bool value_band_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<ValueBandParams>(d);
  bool changed = c.moved || field_changed(p.iso_field) || field_changed(p.shade_field);
  // Runs after the other tests whatever their result, because the block must fit the grid before
  // it is used for drawing; it can also set `changed` itself.
  clamp_block(p.block, c, changed);
  return changed;
}

}  // namespace

const DisplayParamOps kValueBandParams = {value_band_defaults, value_band_revalidate, shade_field_of<ValueBandParams>,
                                          block_of<ValueBandParams>, nullptr, nullptr, nullptr};

// The band's surface is put together from up to two isosurfaces, one at each limit, and the parts
// of the block's faces between the limits. iso_field decides the shape, shade_field the colours.
void VMdraw_value_band_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<ValueBandParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, c, p->shade_field, g);
  // A limit at or beyond 1e20 in size means that side is open and has no surface. With low = 0.2
  // and high = 1e20 only the surface at 0.2 is drawn, while band_faces still receives both limits.
  if (p->high < 1e20) VMdraw_isosurface(g, p->iso_field, p->shade_field, &blk, p->high);
  if (p->low > -1e20) VMdraw_isosurface(g, p->iso_field, p->shade_field, &blk, p->low);
  // Has to follow the isosurfaces, which are drawn with the normals setting that shading() left;
  // only the faces drawn next are affected.
  if (g->flags & kGridRectilinear) c.set_normals(false);
  band_faces(g, p->iso_field, p->shade_field, &blk, p->low, p->high);
}

void VMoutline_value_band_display(DisplayRecord* d, DrawContext& c) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d, c);
  auto* p = VMdisplay_params<ValueBandParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  // Contours of both limits are drawn for each of the three index axes, with the same open-limit
  // tests as the shaded drawing, so an open side has no outline either.
  for (int a = 0; a < 3; ++a) {
    if (p->high < 1e20) VMoutline_iso_contours(g, p->iso_field, &blk, a, p->high);
    if (p->low > -1e20) VMoutline_iso_contours(g, p->iso_field, &blk, a, p->low);
  }
}

// ---- workspace values ----

void VMsave_value_band_display(const DisplayRecord* d, DisplayItemWriter& out) {
  // The block and both fields are written separately, since the shading field may differ from the
  // one that bounds the band.
  const auto* p = VMdisplay_params<ValueBandParams>(d);
  out.put_block(p->block);
  out.put_field(kItemIsoField, p->iso_field);
  out.put_field(kItemShadeField, p->shade_field);
  out.put_real(kItemLow, p->low);
  out.put_real(kItemHigh, p->high);
}

void VMload_value_band_display(DisplayRecord* d, const DisplayItemReader& in) {
  // Reads the same keys as the save, and the limits come back as plain numbers, so the 1e20 tests
  // for open sides apply to loaded bands too.
  auto* p = VMdisplay_params<ValueBandParams>(d);
  p->block = in.get_block();
  p->iso_field = in.get_field(kItemIsoField);
  p->shade_field = in.get_field(kItemShadeField);
  p->low = in.get_real(kItemLow);
  p->high = in.get_real(kItemHigh);
}
