// The probe lines (kind 12): the grid lines through one node.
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

// --- kind 12 probe lines ---

bool probe_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<ProbeParams>(d);
  bool changed = c.moved;
  if (c.grid) {
    // dims are (ni, nj, nk): k runs along the last.
    const std::uint32_t limit[3] = {c.dims[2] - 1, c.dims[1] - 1, c.dims[0] - 1};  // k, j, i
    std::uint32_t* v[3] = {&p.probe_k, &p.probe_j, &p.probe_i};
    for (int a = 0; a < 3; ++a)
      if (*v[a] > limit[a]) *v[a] = limit[a], changed = true;
  }
  return changed;
}

}  // namespace

const DisplayParamOps kProbeParams = {nullptr, probe_revalidate, nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {
void probe_lines(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<ProbeParams>(d);
  // The probe node in drawing indices (i fastest): probe k counts the
  // slowest dimension, as the re-validation clamps it, probe i the fastest.
  const int i = int(p->probe_i), j = int(p->probe_j), k = int(p->probe_k);
  const int ni = int(g->dims[0]) - 1, nj = int(g->dims[1]) - 1, nk = int(g->dims[2]) - 1;
  if (p->planes == 0 || p->planes == 1) VMdraw_grid_line_i(g, 0, ni, j, k);
  if (p->planes == 0) VMdraw_grid_line_j(g, i, 0, nj, k);
  if (p->planes != 0 && p->planes != 1) VMdraw_grid_line_j(g, i, 0, nj, k);
  if (p->planes != 0) VMdraw_grid_line_k(g, i, j, 0, nk);
}
}  // namespace

void VMdraw_probe_display(DisplayRecord* d, DrawContext& c) {
  c.set_transparency(d->transparency);
  probe_lines(d);
}

void VMoutline_probe_display(DisplayRecord* d, DrawContext& c) {
  OutlineState state(d, c, false);  // probe lines are captured as the draw function's are
  glLineStipple(1, 0xAAAA);
  glEnable(GL_LINE_STIPPLE);
  probe_lines(d);
}
