/*
 * Draws lines of a structured grid with OpenGL and can record them as vertex pieces for the
 * graphics cache or an export. The line and face functions all end in draw_line, which checks the
 * indices, picks the nodes and does the recording. The face functions put two crossing families of
 * lines together, each with its own stipple, and restore the previous stipple state when they
 * return. The drawing of a whole block goes through the face pairs enabled in g_gridLineAxes. An
 * abort request is looked at between families and faces and along curvilinear lines, so a stopped
 * drawing can be left incomplete.
 */
#include "display/lines/grid_lines.h"

#include <GL/gl.h>

#include <cstdlib>

#include "display/graphics_cache.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"

const LineStipple g_stippleTable[24] = {
    {0xAAAA, 2}, {0x6B6B, 1}, {0x6B6B, 2}, {0x7E7E, 1}, {0x7E7E, 2}, {0xDDDD, 1},
    {0xEEEE, 1}, {0xBBBB, 1}, {0x7777, 1}, {0x6666, 1}, {0x9999, 1}, {0xDDDD, 2},
    {0xAAAA, 2}, {0x6B6B, 1}, {0x6B6B, 2}, {0x7E7E, 1}, {0x7E7E, 2}, {0xDDDD, 1},
    {0xEEEE, 1}, {0xBBBB, 1}, {0x7777, 1}, {0x6666, 1}, {0x9999, 1}, {0xDDDD, 2},
};

int g_gridLineAxes[3] = {1, 1, 1};

void VMset_grid_line_axes(int i_faces, int j_faces, int k_faces) {
  g_gridLineAxes[0] = i_faces;
  g_gridLineAxes[1] = j_faces;
  g_gridLineAxes[2] = k_faces;
}

void VMapply_stipple(int entry) {
  // Wraps any integer into the table, negative ones included: 25 gives entry 1 and -1 gives entry
  // 23. The second remainder is needed because % keeps the sign of a negative operand.
  const LineStipple& s = g_stippleTable[((entry % 24) + 24) % 24];
  glLineStipple(s.factor, s.pattern);
  glEnable(GL_LINE_STIPPLE);
}

namespace {

bool capturing() { return g_graphicsCaching == 1 || ExportCaptureMode == 1; }

// The line from node `from` to node `to` along `axis` (0 i, 1 j, 2 k) with
// the other indices taken from `fixed`.
void draw_line(const StructuredGrid* g, int axis, int from, int to, const int fixed[3]) {
  // A line needs at least two nodes, so equal ends draw nothing.
  if (!g || from >= to || from < 0) return;
  // Indices outside the grid draw nothing.
  const int limit[3] = {int(g->dims[0]), int(g->dims[1]), int(g->dims[2])};
  // Testing the upper end is enough, since `from` is already known to be smaller and not negative.
  if (to >= limit[axis]) return;
  // The entry for the running axis is skipped; callers put a 0 there that is never used as an
  // index.
  for (int a = 0; a < 3; ++a)
    if (a != axis && (fixed[a] < 0 || fixed[a] >= limit[a])) return;
  float rgba[4] = {1, 1, 1, 1};
  // Has to be read before glBegin, because OpenGL does not allow state queries between glBegin and
  // glEnd. The colour and its alpha go only into the recorded vertices; the GL line uses the
  // current colour as it is.
  glGetFloatv(GL_CURRENT_COLOR, rgba);
  rgba[3] = 1.0f - g_drawTransparency;
  LineCapture cap{nullptr, nullptr, 0, kGridLinePiece};
  // If the buffers cannot be allocated, the line is still drawn, just not recorded.
  const bool capture = capturing() && VMgrow_line_capture(&cap) == kStatusSuccess;
  auto position = [&](int n, float p[3]) {
    int idx[3] = {fixed[0], fixed[1], fixed[2]};
    idx[axis] = n;
    for (int a = 0; a < 3; ++a)
      p[a] = VMgrid_coordinate(g, a, static_cast<unsigned>(idx[2]), static_cast<unsigned>(idx[1]),
                               static_cast<unsigned>(idx[0]));
  };
  float p[3];
  glBegin(GL_LINE_STRIP);
  // A grid line of a rectilinear grid is straight, so its two end nodes describe it fully.
  if (g->flags & kGridRectilinear) {
    position(from, p);
    glVertex3fv(p);
    if (capture) VMadd_line_vertex(p, rgba[0], rgba[1], rgba[2], rgba[3], &cap);
    position(to, p);
    glVertex3fv(p);
    if (capture) {
      VMadd_line_vertex(p, rgba[0], rgba[1], rgba[2], rgba[3], &cap);
      VMcapture_lines(&cap, 1);
    }
  } else {
    for (int n = from; n <= to; ++n) {
      position(n, p);
      glVertex3fv(p);
      if (capture) {
        VMadd_line_vertex(p, rgba[0], rgba[1], rgba[2], rgba[3], &cap);
        // A full piece is passed on and the next one starts with the same node, so the recorded
        // line has no gap. With 21 vertices a piece, a line over nodes 0 to 44 is recorded as 0 to
        // 20, 20 to 40 and 40 to 44.
        if (cap.count >= cap.capacity) {
          VMcapture_lines(&cap, 1);
          cap.count = 0;
          VMadd_line_vertex(p, rgba[0], rgba[1], rgba[2], rgba[3], &cap);
        }
      }
      // Only the loop is left, so glEnd and the freeing of the buffers below still happen.
      if (g_abortRequested.load()) break;
    }
    // A piece holding only the joint node of a full piece adds nothing.
    if (capture && cap.count > 1) VMcapture_lines(&cap, 1);
  }
  glEnd();
  std::free(cap.positions);
  std::free(cap.colors);
}

// Reads the stipple state when built and puts it back when destroyed, which also covers the early
// returns of the face functions after an abort.
struct SavedStipple {
  GLint factor = 1, pattern = 0xFFFF;
  GLboolean enabled = GL_FALSE;
  SavedStipple() {
    glGetIntegerv(GL_LINE_STIPPLE_REPEAT, &factor);
    glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
    enabled = glIsEnabled(GL_LINE_STIPPLE);
  }
  ~SavedStipple() {
    glLineStipple(factor, static_cast<GLushort>(pattern));
    if (enabled) glEnable(GL_LINE_STIPPLE);
    else glDisable(GL_LINE_STIPPLE);
  }
};

}  // namespace

void VMdraw_grid_line_k(const StructuredGrid* grid, int i, int j, int k0, int k1) {
  const int fixed[3] = {i, j, 0};
  draw_line(grid, 2, k0, k1, fixed);
}
void VMdraw_grid_line_j(const StructuredGrid* grid, int i, int j0, int j1, int k) {
  const int fixed[3] = {i, 0, k};
  draw_line(grid, 1, j0, j1, fixed);
}
void VMdraw_grid_line_i(const StructuredGrid* grid, int i0, int i1, int j, int k) {
  const int fixed[3] = {0, j, k};
  draw_line(grid, 0, i0, i1, fixed);
}

void VMstipple_grid_line_i(const StructuredGrid* grid, int i0, int i1, int j, int k, int entry, int mode) {
  // In mode 2 the current stipple state is used as it is. Otherwise the new stipple stays on after
  // the call, as nothing is restored here.
  if (mode != 2) VMapply_stipple(entry);
  VMdraw_grid_line_i(grid, i0, i1, j, k);
}
void VMstipple_grid_line_j(const StructuredGrid* grid, int i, int j0, int j1, int k, int entry, int mode) {
  if (mode != 2) VMapply_stipple(entry);
  VMdraw_grid_line_j(grid, i, j0, j1, k);
}
void VMstipple_grid_line_k(const StructuredGrid* grid, int i, int j, int k0, int k1, int entry, int mode) {
  if (mode != 2) VMapply_stipple(entry);
  VMdraw_grid_line_k(grid, i, j, k0, k1);
}

// `a` is used for the lines along j, one per i, and `b` for the lines along i, one per j.
void VMgrid_lines_k_face(const StructuredGrid* grid, int i0, int i1, int j0, int j1, int k, int a, int b) {
  SavedStipple saved;
  if (g_abortRequested.load()) return;
  VMapply_stipple(a);
  for (int i = i0; i <= i1; ++i) VMdraw_grid_line_j(grid, i, j0, j1, k);
  if (g_abortRequested.load()) return;
  VMapply_stipple(b);
  for (int j = j0; j <= j1; ++j) VMdraw_grid_line_i(grid, i0, i1, j, k);
}

// Here `a` goes to the lines along k, one per j, and `b` to the lines along j, one per k.
void VMgrid_lines_i_face(const StructuredGrid* grid, int i, int j0, int j1, int k0, int k1, int a, int b) {
  SavedStipple saved;
  if (g_abortRequested.load()) return;
  VMapply_stipple(a);
  for (int j = j0; j <= j1; ++j) VMdraw_grid_line_k(grid, i, j, k0, k1);
  if (g_abortRequested.load()) return;
  VMapply_stipple(b);
  for (int k = k0; k <= k1; ++k) VMdraw_grid_line_j(grid, i, j0, j1, k);
}

// Here `a` goes to the lines along k, one per i, and `b` to the lines along i, one per k.
void VMgrid_lines_j_face(const StructuredGrid* grid, int i0, int i1, int j, int k0, int k1, int a, int b) {
  SavedStipple saved;
  if (g_abortRequested.load()) return;
  VMapply_stipple(a);
  for (int i = i0; i <= i1; ++i) VMdraw_grid_line_k(grid, i, j, k0, k1);
  if (g_abortRequested.load()) return;
  VMapply_stipple(b);
  for (int k = k0; k <= k1; ++k) VMdraw_grid_line_i(grid, i0, i1, j, k);
}

void VMdraw_grid_lines(const StructuredGrid* grid, int i0, int i1, int j0, int j1, int k0, int k1) {
  if (g_abortRequested.load()) return;
  // The switches are indexed i, j, k although the k faces are drawn first. Each of the six faces
  // has its own two stipple entries, 0 to 11 in all, so a face looks the same whichever others are
  // switched off.
  if (g_gridLineAxes[2]) {
    VMgrid_lines_k_face(grid, i0, i1, j0, j1, k0, 0, 1);
    VMgrid_lines_k_face(grid, i0, i1, j0, j1, k1, 2, 3);
  }
  if (g_abortRequested.load()) return;
  if (g_gridLineAxes[0]) {
    VMgrid_lines_i_face(grid, i0, j0, j1, k0, k1, 4, 5);
    VMgrid_lines_i_face(grid, i1, j0, j1, k0, k1, 6, 7);
  }
  if (g_abortRequested.load()) return;
  if (g_gridLineAxes[1]) {
    VMgrid_lines_j_face(grid, i0, i1, j0, k0, k1, 8, 9);
    VMgrid_lines_j_face(grid, i0, i1, j1, k0, k1, 10, 11);
  }
}
