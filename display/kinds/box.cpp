// The bounding box (kind 1) and the grid outline (kind 9): a colour each.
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

// --- kinds 1 box, 9 grid outline ---

void box_defaults(DisplayRecord* d, const DisplayDefaults&) { params<ColorParams>(d) = {{1, 1, 1}}; }

}  // namespace

// With no defaults function, shade field or block, a display using this table reports a change
// only when c.moved is set.
const DisplayParamOps kMovedOnlyParams = {nullptr, moved_only, nullptr, nullptr, nullptr, nullptr, nullptr};
const DisplayParamOps kBoxParams = {box_defaults, moved_only, nullptr, nullptr, nullptr, nullptr, nullptr};

// ---- kind 1: box ----------------------------------------------------------------

void VMdraw_box_display(DisplayRecord* d, DrawContext& context) {
  // Any grid type will do here, because the box comes from the grid's coordinate extent and not
  // from node indices. The outline below, in contrast, accepts four named types.
  Grid* g = grid_of(d);
  if (!g) return log_failure(kStatusBadArgument);
  const float* color = VMdisplay_params<ColorParams>(d)->color;
  context.set_transparency(d->transparency);
  VMemit_color(color[0], color[1], color[2]);
  float box[6], c[8][3];
  VMgrid_coordinate_box(box, g);
  box_corners(box, c);
  // Transparency and alpha are opposites: a transparency of 0.25 gives an alpha of 0.75.
  const float alpha = 1.0f - d->transparency;
  // The four strips cover the twelve edges once each. The first runs through ten corners and so
  // draws nine edges: 0-1, 1-2, 2-3, 3-0, 0-4, 4-7, 7-6, 6-5 and 5-4. The three short strips add
  // 1-5, 2-6 and 7-3. Unused entries are zero, which is also a valid corner, so the loop must stop
  // at kCounts.
  static const int kStrips[4][10] = {
      {0, 1, 2, 3, 0, 4, 7, 6, 5, 4}, {1, 5}, {2, 6}, {7, 3}};
  static const int kCounts[4] = {10, 2, 2, 2};
  // The 10 matches the longest strip; a longer strip in the table would need it raised too.
  LineCapture cap{nullptr, nullptr, 0, 10};
  // The buffers are grown only while capturing. If that fails, the box is still drawn and just the
  // capture is dropped.
  const bool capture = context.capturing() && VMgrow_line_capture(&cap) == kStatusSuccess;
  for (int s = 0; s < 4; ++s) {
    glBegin(GL_LINE_STRIP);
    // Starting again from zero lets the strips share one pair of buffers without carrying over the
    // vertices of the strip before.
    cap.count = 0;
    for (int n = 0; n < kCounts[s]; ++n) {
      glVertex3fv(c[kStrips[s][n]]);
      if (capture) VMadd_line_vertex(c[kStrips[s][n]], color[0], color[1], color[2], alpha, &cap);
    }
    glEnd();
    if (capture) VMcapture_lines(&cap, 1);
  }
  // Both pointers are still null when nothing was captured, and free accepts null.
  std::free(cap.positions);
  std::free(cap.colors);
}

void VMoutline_box_display(DisplayRecord* d, DrawContext& c) {
  Grid* g = grid_of(d);
  if (!g) return;
  OutlineState state(d, c);
  if (g->type == kGridStructured) {
    const float* color = VMdisplay_params<ColorParams>(d)->color;
    glColor4f(color[0], color[1], color[2], 1.0f - d->transparency);
  } else if (g->type == kGridSurface || g->type == kGridFemMesh || g->type == kGridPoints) {
    // These grid types keep the current GL colour and take just the alpha from the display; a
    // structured grid uses the display's own colour.
    float rgba[4] = {1, 1, 1, 1};
    glGetFloatv(GL_CURRENT_COLOR, rgba);
    glColor4f(rgba[0], rgba[1], rgba[2], 1.0f - d->transparency);
  } else {
    // Leaving here still runs the destructor of OutlineState, so the stipple and captures are
    // restored.
    return;
  }
  float box[6];
  VMgrid_coordinate_box(box, g);
  outline_box(box, d->mode);
}

// ---- kind 9: grid outline

namespace {
void grid_outline(DisplayRecord* d, bool stippled) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  // Block indices as the drawing code counts them: i along dims[0] (fastest).
  const IndexBlock b = {0, g->dims[0] - 1, 0, g->dims[1] - 1, 0, g->dims[2] - 1};
  // The draw function passes mode 2 whatever the display's mode is; the outline function passes
  // the display's own. With dims of 10, 5 and 3 the edges span i 0..9, j 0..4 and k 0..2, already
  // in drawing order, so drawing_block is not applied.
  outline_edges(g, int(b.i0), int(b.i1), int(b.j0), int(b.j1), int(b.k0), int(b.k1), true, stippled ? d->mode : 2);
}
}  // namespace

void VMdraw_grid_outline_display(DisplayRecord* d, DrawContext& c) {
  const float* color = VMdisplay_params<ColorParams>(d)->color;
  c.set_transparency(d->transparency);
  VMemit_color(color[0], color[1], color[2]);
  grid_outline(d, false);
}

void VMoutline_grid_outline_display(DisplayRecord* d, DrawContext& c) {
  OutlineState state(d, c);
  grid_outline(d, true);
}

// ---- workspace values (kinds 1, 9) ----

void VMsave_color_display(const DisplayRecord* d, DisplayItemWriter& out) {
  out.put_floats(kItemColor, VMdisplay_params<ColorParams>(d)->color, 3);
}

void VMload_color_display(DisplayRecord* d, const DisplayItemReader& in) {
  auto* p = VMdisplay_params<ColorParams>(d);
  const float* color = in.get_floats(kItemColor);
  // Copies three components, the same count that the save writes.
  for (int c = 0; c < 3; ++c) p->color[c] = color[c];
}
