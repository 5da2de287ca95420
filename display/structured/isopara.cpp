// Isoparametric faces: the strips between consecutive rows of a
// constant-index face, swept by the face-row pipeline.
#include <GL/gl.h>

#include <functional>

#include "display/structured/internal.h"
#include "model/grid.h"
#include "model/status_codes.h"

namespace {

using quandor::display::detail::StripWriter;

// One strip between the older row R and the newer row S by colouring mode.
void draw_row_pair(const GridRow* R, const GridRow* S, int vfirst, int vlast, StripCapture* cap, int cap_normals) {
  const int mode = g_drawColorMode;
  const NodeVertex* r = R->vertices;
  const NodeVertex* s = S->vertices;
  switch (mode) {
    case 1: {
      StripWriter w(cap, cap_normals, false);
      for (int v = vfirst; v <= vlast; ++v) {
        w.vertex(s[v]);
        w.vertex(r[v]);
      }
      break;
    }
    case 2:
    case 3:
    case 4:
    case 5: {
      StripWriter w(cap, cap_normals, true);
      int open_class = 0x7fffffff;
      for (int v = vfirst; v < vlast; ++v) {
        const int c = r[v].cls;
        const bool one = c == r[v + 1].cls && c == s[v].cls && c == s[v + 1].cls && r[v].color[0] > -0.005f;
        if (one) {
          if (!w.open() || open_class != c) {
            w.begin();
            open_class = c;
            w.vertex(s[v]);
            w.vertex(r[v]);
          }
          w.vertex(s[v + 1]);
          w.vertex(r[v + 1]);
        } else {
          w.end();
          VMemit_class_triangle(s[v], r[v], s[v + 1], cap);
          VMemit_class_triangle(r[v], r[v + 1], s[v + 1], cap);
        }
      }
      break;
    }
    case 6:
      glDisable(GL_LIGHTING);
      for (int v = vfirst; v < vlast; ++v) {
        VMemit_class_contours(r[v], r[v + 1], s[v + 1]);
        VMemit_class_contours(r[v], s[v + 1], s[v]);
      }
      break;
    case 7: {
      StripWriter w(cap, cap_normals, true);
      int start = vfirst;
      while (start < vlast) {
        int end = start + 1;
        while (end < vlast && r[end].cls == r[start].cls) ++end;
        w.begin();
        w.color(r[start].color);
        for (int v = start; v <= end; ++v) {
          w.vertex(s[v]);
          w.vertex(r[v]);
        }
        w.end();
        start = end;
      }
      break;
    }
    default:
      break;
  }
}

// Mode 8: each quad between half-way columns in the colour of its nearest node.
void draw_half_pass(const GridRow* R, const GridRow* S, const GridRow* node_row, int vfirst, int vlast,
                    StripCapture* cap, int cap_normals) {
  StripWriter w(cap, cap_normals, true);
  for (int v = vfirst; v < vlast; ++v) {
    const NodeVertex& n = node_row->vertices[(v % 2 == 0) ? v : v + 1];
    w.begin();
    w.color(n.color);
    w.vertex(S->vertices[v]);
    w.vertex(R->vertices[v]);
    w.vertex(S->vertices[v + 1]);
    w.vertex(R->vertices[v + 1]);
    w.end();
  }
}

}  // namespace

int VMdraw_isopara(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int index,
                   int advance_axis, int row_axis, int fixed_axis) {
  fixed_axis &= 3;
  if (!grid || !field || !block || fixed_axis > 2 || advance_axis < 0 || advance_axis > 2 || row_axis < 0 ||
      row_axis > 2)
    return kStatusBadArgument;
  const std::uint32_t* b = &block->i0;
  if (index < int(b[2 * fixed_axis]) || index > int(b[2 * fixed_axis + 1])) return kStatusBadArgument;
  if (b[2 * row_axis] == b[2 * row_axis + 1] || b[2 * advance_axis] == b[2 * advance_axis + 1]) return kStatusSuccess;
  quandor::display::detail::RowSet set(grid, field, advance_axis, row_axis, fixed_axis, g_drawValueColors, kScanNone);
  const int mode = g_drawColorMode;
  const bool seven = mode == 8;
  const int lo = int(b[2 * row_axis]), hi = int(b[2 * row_axis + 1]);
  const int vlast = seven ? 2 * (hi - lo) : hi - lo;
  // The strips are drawn with their vertices' normals in every mode (the
  // gradient's, or the facet normals of the rows when none were computed):
  // the capture keeps them, so that a replay of the recording is lit as the
  // drawing was.
  const int status = quandor::display::detail::sweep_face_rows(set, block, index, [&](GridRow** rows) {
    if (seven) {
      draw_half_pass(rows[0], rows[1], rows[0], 0, vlast, &set.capture, 1);
      draw_half_pass(rows[1], rows[2], rows[2], 0, vlast, &set.capture, 1);
    } else {
      draw_row_pair(rows[0], rows[1], 0, vlast, &set.capture, 1);
    }
    return true;
  });
  return status;
}
