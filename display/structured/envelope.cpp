// Envelope displays drawn blockwise: every node inside the envelope owns
// the box of space nearer to it than to its neighbours, and the display
// shows the outer surface of the union of these boxes (two workers) and,
// on the block faces, the faces of the boxes that they cut (one worker).
#include <GL/gl.h>

#include <algorithm>

#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"

using namespace quandor::display::detail;

// Points 0 to 7 are the cell's corners, 8 to 19 the middles of its edges, 20 to 25 the centres of
// its faces and 26 the centre of the cell. From 8 on, a row names the two points that its point
// lies half way between. Both have lower numbers than the point itself, so one ascending pass can
// fill the lattice.
const std::int8_t g_envelopeLattice[27][2] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},   {0, 1},
    {1, 2},   {2, 3},   {0, 3},   {4, 5},   {5, 6},   {6, 7},   {4, 7},   {0, 4},   {1, 5},
    {2, 6},   {3, 7},   {8, 10},  {17, 18}, {12, 14}, {16, 19}, {10, 14}, {8, 12},  {20, 22}};
// The edges that end at a corner, with the bits of g_envelopeEdgeQuads. Corner 0 has 0x908, that
// is 0x800, 0x100 and 0x008 for its edges to corners 1, 3 and 4.
const std::uint16_t g_envelopeCornerMask[8] = {0x908, 0xC04, 0x602, 0x301, 0x098, 0x0C4, 0x062, 0x031};
// An edge's quad crosses it half way, joining the edge's middle, the centres of the two faces
// beside it and the centre of the cell. For 0x800, the edge from corner 0 to 1, these are points
// 8, 20, 25 and 26. They are listed in strip order, not around the outline.
const EnvelopeQuad g_envelopeEdgeQuads[12] = {
    {0x800, {25, 26, 8, 20}, 0},  {0x400, {21, 26, 9, 20}, 1},  {0x200, {26, 24, 20, 10}, 3},
    {0x100, {26, 23, 20, 11}, 0}, {0x080, {12, 22, 25, 26}, 4}, {0x040, {13, 22, 21, 26}, 5},
    {0x020, {22, 14, 26, 24}, 7}, {0x010, {22, 15, 26, 23}, 4}, {0x008, {25, 16, 26, 23}, 0},
    {0x004, {17, 21, 25, 26}, 1}, {0x002, {21, 18, 26, 24}, 2}, {0x001, {26, 24, 23, 19}, 3}};
const std::int8_t g_envelopeFaceLattice[9][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {0, 1},
                                                 {1, 2}, {2, 3}, {0, 3}, {4, 6}};
// Row q is the quarter of the face cell around corner q, in strip order and wound the same way as
// the whole cell in g_envelopeCellQuad.
const std::int8_t g_envelopeCornerQuads[4][4] = {{4, 8, 0, 7}, {1, 5, 4, 8}, {5, 2, 8, 6}, {8, 6, 7, 3}};
const std::int8_t g_envelopeCellQuad[4] = {1, 2, 0, 3};

// Draws one quad as the triangles 0-1-2 and 3-2-1, which share the edge 1-2 and have the same
// winding. The normals are written into the caller's points, which neighbouring quads share, so
// they hold only until the next call and the points must be scratch copies. A null job leaves the
// normals unturned.
void VMemit_envelope_quad(NodeVertex* const* points, const int numbers[4], const float* color, const RowJob* job,
                          StripCapture* capture) {
  NodeVertex* q[4] = {points[numbers[0]], points[numbers[1]], points[numbers[2]], points[numbers[3]]};
  float n0[3], n3[3];
  VMfacet_normal(n0, q[0]->position, q[1]->position, q[2]->position);
  VMfacet_normal(n3, q[3]->position, q[2]->position, q[1]->position);
  // The quads are wound in index order. In a grid whose nodes run
  // left-handed their facet normals point into the envelope: turned round
  // they point out of it, as the winding does once the view reads it
  // mirrored.
  if (job && job->left_handed)
    for (int k = 0; k < 3; ++k) n0[k] = -n0[k], n3[k] = -n3[k];
  // The second triangle's normal goes only to point 3, the vertex that completes it in the strip
  // and from which OpenGL takes its colour under flat shading.
  for (int k = 0; k < 3; ++k) std::copy(n0, n0 + 3, q[k]->normal);
  std::copy(n3, n3 + 3, q[3]->normal);
  const int mode = g_drawColorMode;
  switch (mode) {
    case 1: {
      StripWriter w(capture, true, false);
      for (auto* p : q) w.vertex(*p);
      break;
    }
    case 2:
    case 3:
    case 4:
    case 5: {
      const int c = q[0]->cls;
      // One strip will do only when the four points share a valid class; otherwise the triangles
      // are handed on singly, to be drawn by class.
      if (c >= 0 && q[1]->cls == c && q[2]->cls == c && q[3]->cls == c) {
        StripWriter w(capture, true, true);
        for (auto* p : q) w.vertex(*p);
      } else {
        VMemit_class_triangle(*q[0], *q[1], *q[2], capture);
        VMemit_class_triangle(*q[3], *q[2], *q[1], capture);
      }
      break;
    }
    case 6:
      glDisable(GL_LIGHTING);
      VMemit_class_contours(*q[0], *q[1], *q[2]);
      VMemit_class_contours(*q[1], *q[2], *q[3]);
      break;
    case 7:
    case 8: {
      StripWriter w(capture, true, true);
      w.begin();
      if (color) w.color(color);
      for (auto* p : q) w.vertex(*p);
      break;
    }
    default:
      break;
  }
}

namespace {

// A lattice point half way between two others.
void lattice_point(NodeVertex& out, const NodeVertex& a, const NodeVertex& b, bool values, bool symbolic,
                   ClassCursor* cursor) {
  // The copy also brings over a's class and colour. For a symbolic field they stay, as codes
  // cannot be averaged: point 26 comes from 20, 20 from 8 and 8 from 0, so it keeps corner 0's
  // class.
  out = a;
  for (int x = 0; x < 3; ++x) {
    out.position[x] = 0.5f * (a.position[x] + b.position[x]);
    out.grid_index[x] = 0.5f * (a.grid_index[x] + b.grid_index[x]);
  }
  out.field_value = values ? 0.5f * (a.field_value + b.field_value) : 0.0f;
  const int mode = g_drawColorMode;
  if (!symbolic && mode != 1 && mode != 7 && mode != 8) {
    out.color_value = out.field_value;
    cursor->vertex = &out;
    VMclass_of_value(cursor);
  }
}

}  // namespace

int VMdraw_envelope(const StructuredGrid* grid, const Field* envelope_field, const Field* color_field,
                    const IndexBlock* block, double value, double tolerance) {
  if (!structured_args(grid, block) || !envelope_field) return kStatusBadArgument;
  if (!color_field) color_field = envelope_field;
  const WholeCellColouring whole_cells;  // each quad in its cell's corner-0 colour
  const int mode = g_drawColorMode;
  const bool symbolic = (color_field->flags & kFieldSymbol) != 0;
  const bool values = g_drawValueColors && !symbolic;
  RowSet set(grid, color_field, 1, 0, 2, values ? 1 : 0, kScanEnvelope);
  RowJob& job = set.job;
  // The envelope settings must be in the job before the sweep starts, since the rows' scan values
  // depend on them.
  job.envelope_field = envelope_field;
  job.envelope_value = value;
  job.envelope_tolerance = tolerance;
  ClassCursor cursor{};
  if (mode != 1) VMinit_class_cursor(&cursor, job.alpha);
  return sweep_plane_pairs(set, block, [&](GridRow** rows, int vf, int vl, const PairBits& bits) {
    const NodeVertex* r0 = rows[0]->vertices;
    const NodeVertex* s0 = rows[1]->vertices;
    const NodeVertex* r1 = rows[7]->vertices;
    const NodeVertex* s1 = rows[8]->vertices;
    NodeVertex lattice[27];
    NodeVertex* ptr[27];
    for (int p = 0; p < 27; ++p) ptr[p] = &lattice[p];
    // Cells with every corner inside or every one outside draw nothing.
    return for_each_cell(bits.cut, vf, vl, [&](int v) {
      if (g_abortRequested.load(std::memory_order_relaxed)) return false;
      const NodeVertex* c[8] = {&r0[v], &r0[v + 1], &s0[v + 1], &s0[v], &r1[v], &r1[v + 1], &s1[v + 1], &s1[v]};
      unsigned code = 0;
      // An edge with both ends inside is toggled twice and drops out, leaving the edges that the
      // surface crosses. With corners 0 and 1 inside, 0x908 ^ 0xC04 = 0x50C: four quads, and none
      // on the edge between them.
      for (int q = 0; q < 8; ++q)
        if (static_cast<int>(c[q]->scan_value) & 0xFF) code ^= g_envelopeCornerMask[q];
      if (code == 0) return true;
      // Working copies, because the row vertices are shared with other cells and the emitter
      // overwrites normals.
      for (int q = 0; q < 8; ++q) lattice[q] = *c[q];
      for (int p = 8; p < 27; ++p)
        lattice_point(lattice[p], lattice[g_envelopeLattice[p][0]], lattice[g_envelopeLattice[p][1]], values,
                      symbolic, &cursor);
      for (const EnvelopeQuad& eq : g_envelopeEdgeQuads) {
        if (!(code & eq.bit)) continue;
        const int numbers[4] = {eq.points[0], eq.points[1], eq.points[2], eq.points[3]};
        VMemit_envelope_quad(ptr, numbers, c[0]->color, &job, &set.capture);
      }
      return true;
    });
  });
}

int VMdraw_envelope_face(const StructuredGrid* grid, const Field* envelope_field, const Field* color_field,
                         const IndexBlock* block, double value, double tolerance, int index, int axis_a,
                         int axis_b, int axis_c) {
  if (!structured_args(grid, block) || !envelope_field || axis_a < 0 || axis_a > 2 || axis_b < 0 || axis_b > 2 ||
      axis_c < 0 || axis_c > 2)
    return kStatusBadArgument;
  if (!color_field) color_field = envelope_field;
  const std::uint32_t* b = &block->i0;
  if (index < int(b[2 * axis_c]) || index > int(b[2 * axis_c + 1])) return kStatusBadArgument;
  // A single row along axis_a spans no cells, so there is nothing to draw and this is no error.
  if (b[2 * axis_a] == b[2 * axis_a + 1]) return kStatusSuccess;
  const WholeCellColouring whole_cells;
  const int mode = g_drawColorMode;
  const bool symbolic = (color_field->flags & kFieldSymbol) != 0;
  const bool values = g_drawValueColors && !symbolic;
  RowSet set(grid, color_field, axis_a, axis_b, axis_c, values ? 1 : 0, kScanEnvelopeFace);
  RowJob& job = set.job;
  job.envelope_field = envelope_field;
  job.envelope_value = value;
  job.envelope_tolerance = tolerance;
  ClassCursor cursor{};
  if (mode != 1) VMinit_class_cursor(&cursor, job.alpha);
  // Block bounds are inclusive: 3 to 7 gives 5 nodes and 4 cells.
  const int vcount = int(b[2 * axis_b + 1] - b[2 * axis_b]) + 1;
  return sweep_face_rows(set, block, index, [&](GridRow** rows) {
    const GridRow* A = rows[0];
    const GridRow* B = rows[1];
    NodeVertex lattice[9];
    NodeVertex* ptr[9];
    for (int p = 0; p < 9; ++p) ptr[p] = &lattice[p];
    for (int v = 0; v + 1 < vcount; ++v) {
      const NodeVertex* c[4] = {&A->vertices[v], &A->vertices[v + 1], &B->vertices[v + 1], &B->vertices[v]};
      int bits = 0;
      for (int q = 0; q < 4; ++q)
        if (c[q]->scan_value == 1.0f) bits |= 1 << q;
      if (bits == 0) continue;
      const float* cell_color = c[1]->grid_index[2] > c[0]->grid_index[2] ? c[0]->color : c[1]->color;
      for (int q = 0; q < 4; ++q) lattice[q] = *c[q];
      // With all four corners inside, the quarters fill the cell, so one quad replaces them and
      // the midpoints are not needed.
      if (bits == 15) {
        const int numbers[4] = {g_envelopeCellQuad[0], g_envelopeCellQuad[1], g_envelopeCellQuad[2],
                                g_envelopeCellQuad[3]};
        VMemit_envelope_quad(ptr, numbers, cell_color, &job, &set.capture);
        continue;
      }
      for (int p = 4; p < 9; ++p)
        lattice_point(lattice[p], lattice[g_envelopeFaceLattice[p][0]], lattice[g_envelopeFaceLattice[p][1]], values,
                      symbolic, &cursor);
      // Each inside corner draws its own quarter. With bits 5, corners 0 and 2 give two quads that
      // touch only at the centre, point 8.
      for (int q = 0; q < 4; ++q) {
        if (!(bits & (1 << q))) continue;
        const int numbers[4] = {g_envelopeCornerQuads[q][0], g_envelopeCornerQuads[q][1], g_envelopeCornerQuads[q][2],
                                g_envelopeCornerQuads[q][3]};
        VMemit_envelope_quad(ptr, numbers, cell_color, &job, &set.capture);
      }
    }
    return true;
  });
}
