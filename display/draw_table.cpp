// What the display kinds share: the shading set-up, the outline state,
// box and block-face geometry and the mesh kinds' node arrays
// (kinds/kind_support.h), the outline helpers and the quad emitter
// (draw_table.h).
#include "display/draw_table.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/emitters.h"
#include "display/kinds/kind_support.h"
#include "display/graphics_cache.h"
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

namespace quandor::display::kinds {

// Asks the published switches, not a context, because callers such as VMemit_quad have no context
// at hand.
bool capturing() { return g_graphicsCaching == 1 || ExportCaptureMode == 1; }

// A failure that draws nothing: logged in the status bar.
void log_failure(int code) { ShowStatus(code, kShowStatusBar); }

Grid* grid_of(const DisplayRecord* d) { return d && d->dataset ? d->dataset->grid : nullptr; }

// The type tag is checked before the downcast. No grid, or a grid of another type, logs a bad
// argument and gives null, so callers must test the result.
const StructuredGrid* structured_of(const DisplayRecord* d) {
  Grid* g = grid_of(d);
  if (!g || g->type != kGridStructured) {
    log_failure(kStatusBadArgument);
    return nullptr;
  }
  return static_cast<const StructuredGrid*>(g);
}

const FemMesh* mesh_of(const DisplayRecord* d) {
  Grid* g = grid_of(d);
  if (!g || g->type != kGridFemMesh) {
    log_failure(kStatusBadArgument);
    return nullptr;
  }
  return static_cast<const FemMesh*>(g);
}

// Falls back to DefaultShader, so the result is never null; unlike grid_of, it needs a display
// that is not null.
Shader* shader_of(const DisplayRecord* d) { return d->shader ? d->shader : &DefaultShader; }

void emit_material(const Shader* sh) {
  const ShaderLighting& l = sh->lighting;
  VMemit_material(l.ambient, l.diffuse, l.highlight, l.highlight_color, l.gloss, l.alpha);
}
void emit_object_color(const Shader* sh) {
  VMemit_color(sh->lighting.object_color[0], sh->lighting.object_color[1], sh->lighting.object_color[2]);
}

// The shading set-up of structured-grid kinds.
void shading(DisplayRecord* d, DrawContext& c, const Field* color_field, const StructuredGrid* grid, int flags) {
  Shader* sh = shader_of(d);
  bool normals = (sh->flags & kShaderNormals) != 0;
  // Normals need the shader's flag and can then be turned off in two ways: for rectilinear grids,
  // which takes both the flag and a grid passed in, or outright by kShadeNoNormals.
  if ((flags & kShadeNoNormalsOnRectilinear) && grid && (grid->flags & kGridRectilinear)) normals = false;
  if (flags & kShadeNoNormals) normals = false;
  // A symbol field forces colour mode 7 whatever the shader says; with no colour field, or an
  // ordinary one, the shader's own mode applies.
  c.set_shading(sh, (color_field && (color_field->flags & kFieldSymbol)) ? 7 : ShaderMode(sh),
                (sh->flags & kShaderValues) != 0, normals, d->transparency);
  // The flag leaves out the material alone; the object colour is sent in either case.
  if (!(flags & kShadeNoMaterial)) emit_material(sh);
  emit_object_color(sh);
}

// Saves the line stipple and the capture switches of an outline and
// restores them when it ends.
OutlineState::OutlineState(const DisplayRecord* d, DrawContext& c, bool no_capture)
    : context(c), restore_capture(no_capture) {
  c.set_transparency(d->transparency);
  // The caller's stipple is read back from GL and not assumed. Repeat, pattern and the enable flag
  // are kept apart because glLineStipple sets the first two without touching the third.
  glGetIntegerv(GL_LINE_STIPPLE_REPEAT, &factor);
  glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
  enabled = glIsEnabled(GL_LINE_STIPPLE);
  // The switches are saved only when they are suspended; restore_capture remembers that, so the
  // destructor does not write back a `capture` that was never filled.
  if (no_capture) capture = c.suspend_capture();
}

OutlineState::~OutlineState() {
  glLineStipple(factor, static_cast<GLushort>(pattern));
  if (enabled) glEnable(GL_LINE_STIPPLE);
  else glDisable(GL_LINE_STIPPLE);
  if (restore_capture) context.restore_capture(capture);
}

// Box corners 0..7 from a box xmin, xmax, ymin, ymax, zmin, zmax.
void box_corners(const float box[6], float c[8][3]) {
  // A 0 picks an axis's minimum and a 1 its maximum: corner 6, {1, 1, 1}, is (box[1], box[3],
  // box[5]). Corners 0 to 3 go round the zmin face and corner n + 4 lies above corner n, which
  // kBoxEdges relies on.
  const int sel[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int n = 0; n < 8; ++n)
    for (int a = 0; a < 3; ++a) c[n][a] = box[2 * a + sel[n][a]];
}

// Pairs of box_corners numbers that differ along one axis. The row number is also the stipple
// number in outline_box, so reordering rows changes which stipple an edge gets.
constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {4, 7},
                                  {7, 6}, {6, 5}, {5, 4}, {1, 5}, {2, 6}, {7, 3}};

// Twelve stippled edges of a box (not captured).
void outline_box(const float box[6], int mode) {
  float c[8][3];
  box_corners(box, c);
  for (int e = 0; e < 12; ++e) {
    // Mode 2 leaves the stipple as the caller set it. Otherwise it is set before glBegin, since GL
    // does not accept that change between glBegin and glEnd.
    if (mode != 2) VMapply_stipple(e);
    glBegin(GL_LINE_STRIP);
    glVertex3fv(c[kBoxEdges[e][0]]);
    glVertex3fv(c[kBoxEdges[e][1]]);
    glEnd();
  }
}

// In-plane axes of a slice on `axis`: (j, k) for i, (k, i) for j, (j, i) for k.
bool slice_axes(int axis, int out[3]) {
  // The third entry is the slice's own axis. The k row is (j, i), not the cyclic (i, j), so
  // in-plane orientation must be taken from this table. On a bad axis `out` stays untouched.
  static const int kAxes[3][3] = {{1, 2, 0}, {2, 0, 1}, {1, 0, 2}};
  if (axis < 0 || axis > 2) return false;
  std::copy(kAxes[axis], kAxes[axis] + 3, out);
  return true;
}

float grid_pos(const StructuredGrid* g, int axis, int i, int j, int k) {
  // VMgrid_coordinate takes its indices as k, j, i, the reverse of this function's parameters.
  return VMgrid_coordinate(g, axis, unsigned(k), unsigned(j), unsigned(i));
}

double node_value(const Field* f, const StructuredGrid* g, int i, int j, int k) {
  // i runs fastest, then j, then k: with dims 4 x 3 x 2, node (1, 2, 1) is 1 + 4 * (2 + 3 * 1) =
  // 21. Widening comes before the multiplications so that a large grid does not overflow int.
  return f->get_value(f, std::size_t(i) + std::size_t(g->dims[0]) * (std::size_t(j) + std::size_t(g->dims[1]) * std::size_t(k)));
}

bool block_fits(const StructuredGrid* g, const IndexBlock* b) {
  // Block bounds are inclusive node indices, hence the strict comparison with dims. A block one
  // node thick passes.
  return b->i0 <= b->i1 && b->j0 <= b->j1 && b->k0 <= b->k1 && b->i1 < g->dims[0] && b->j1 < g->dims[1] &&
         b->k1 < g->dims[2];
}

// Marching-squares segments of one cell; corner values relative to the
// contour (above when > 0) and corner positions in cell order c0 c1 c2 c3.
// Calls `segment(p, q)` for each segment.
template <class Segment>
void square_cell(const double v[4], const float p[4][3], Segment segment) {
  // Each corner's mask holds the two edges that meet there, so the XOR cancels an edge whose ends
  // are both above. Corner c0 alone gives 3, c0 and c1 give 3 ^ 6 = 5 (edges c3-c0 and c1-c2), and
  // all four give 0, as no corner above does.
  int code = 0;
  static const int kMask[4] = {3, 6, 0xC, 9};
  for (int c = 0; c < 4; ++c)
    if (v[c] > 0) code ^= kMask[c];
  if (!code) return;
  // Edge of bit b: bit 0 c3-c0, bit 1 c0-c1, bit 2 c1-c2, bit 3 c2-c3.
  static const int kEdge[4][2] = {{3, 0}, {0, 1}, {1, 2}, {2, 3}};
  float pts[4][3];
  int n = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if (!(code & (1 << bit))) continue;
    const int a = kEdge[bit][0], b = kEdge[bit][1];
    // A set bit means that one end is above zero and the other is not, so the divisor cannot be
    // zero. Values 1 and -3 give t = 0.25.
    const double t = v[a] / (v[a] - v[b]);
    for (int x = 0; x < 3; ++x) pts[n][x] = static_cast<float>(p[a][x] + t * (p[b][x] - p[a][x]));
    // The crossings number two or four, and go out in pairs in bit order. With two opposite
    // corners above, code is 15 and the pairs are bits 0, 1 and bits 2, 3: the segments cut off c0
    // and c2, whichever diagonal is above.
    if (++n % 2 == 0) segment(pts[n - 2], pts[n - 1]);
  }
}

void line(const float* a, const float* b) {
  glBegin(GL_LINE_STRIP);
  glVertex3fv(a);
  glVertex3fv(b);
  glEnd();
}

bool NodeArrays::allocate(int nodes, bool with_values, bool with_colors, bool with_normals) {
    const std::size_t n = std::size_t(std::max(nodes, 0));
    // One block holds the arrays asked for, in the order values, colours, normals. Ten nodes with
    // all three take 50 floats, with colours at 10 and normals at 20. The pointers lead into
    // `buffer`, so it is the one allocation to free.
    const std::size_t total = n * ((with_values ? 1 : 0) + (with_colors ? 1 : 0) + (with_normals ? 3 : 0));
    // At least one float is requested, so that a mesh without nodes is not taken for a failed
    // allocation: calloc may return null for size zero.
    buffer = static_cast<float*>(quandor::sys::fail::calloc(std::max<std::size_t>(total, 1), sizeof(float)));
    if (!buffer) return false;
    float* p = buffer;
    if (with_values) values = p, p += n;
    if (with_colors) colors = p, p += n;
    if (with_normals) normals = p;
    return true;
}

// The counterpart of shading() without flags: normals follow the shader alone, and the material is
// always sent.
void mesh_shading(DisplayRecord* d, DrawContext& c) {
  Shader* sh = shader_of(d);
  c.set_shading(sh, ShaderMode(sh), (sh->flags & kShaderValues) != 0, (sh->flags & kShaderNormals) != 0,
                d->transparency);
  emit_material(sh);
  emit_object_color(sh);
}

void fill_field(float* out, const Field* f, int count) {
  // Writes all `count` entries even without a field, as zeros, so the array is filled in both
  // cases.
  for (int n = 0; n < count; ++n) out[n] = f ? static_cast<float>(f->get_value(f, std::size_t(n))) : 0.0f;
}

// Distances a x + b y + c z of the mesh's nodes (d left out).
void fill_distances(float* out, const FemMesh* m, const double plane[4]) {
  // With plane[3] left out, the plane a x + b y + c z + d = 0 lies where these values equal -d, so
  // one filled array serves all parallel planes. They are true distances only for a normal of unit
  // length.
  for (int n = 0; n < m->node_count; ++n) {
    const float* p = m->nodes + 3 * std::size_t(n);
    out[n] = static_cast<float>(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2]);
  }
}

bool field_changed(const Field* f) { return f && (f->flags & kFieldChanged); }

std::uint32_t load_dimension_index(const DisplayItemReader& in, DisplayItem item, int dim) {
  const int along = VMslice_block_axis(dim);
  const double fraction = in.get_real(item);
  if (fraction > 1.0) {
    // Only earlier builds wrote more than 1: the index over block pair
    // `dim`'s node count less one.
    const double was = std::max(1u, in.node_count(dim % 3)) - 1.0;
    // The index is scaled by the old axis, rounded, then held to the axis in use. With 11 nodes on
    // the old axis and 21 along the slice, 1.5 gives 1.5 * 10 + 0.5 = 15.5, so 15. The std::max
    // calls keep both factors from going negative, which the unsigned cast could not take.
    const double last = std::max(1u, in.node_count(along)) - 1.0;
    return static_cast<std::uint32_t>(std::min(fraction * was + 0.5, last));
  }
  return in.get_index(item, along);
}

void save_dimension_index(DisplayItemWriter& out, DisplayItem item, std::uint32_t index, int dim) {
  // The fraction is taken over the same axis that load_dimension_index reads it with; the two must
  // change together.
  out.put_fraction(item, index, VMslice_block_axis(dim));
}

void band_faces(const StructuredGrid* g, const Field* band, const Field* color, const IndexBlock* b, double low,
                double high) {
  const int left_handed = VMgrid_is_left_handed(g);
  for (const BlockFace& f : kBlockFaces) {
    // Tested once per face, so an abort leaves the faces already drawn in place.
    if (g_abortRequested.load()) return;
    if (repeats_lower_face(b, f)) continue;
    const int s =
        VMdraw_block_band_face(g, band, color, b, low, high, int(bound(b, f.bound)), f.a, f.b, f.c, left_handed);
    // A failed face is logged and the loop goes on with the rest.
    if (s != kStatusSuccess) log_failure(s);
  }
}

}  // namespace quandor::display::kinds

using namespace quandor::display::kinds;

void VMemit_quad(NodeVertex* p0, NodeVertex* p1, NodeVertex* p2, NodeVertex* p3, const float color[4],
                 StripCapture* capture) {
  // The normal comes from p0, p1 and p2 alone; p3 has no say, even if the quad is not flat. Edges
  // (1, 0, 0) and (0, 1, 0) give (0, 0, 1). It is not normalised: its length is twice the area of
  // that triangle.
  const float u[3] = {p1->position[0] - p0->position[0], p1->position[1] - p0->position[1],
                      p1->position[2] - p0->position[2]};
  const float v[3] = {p2->position[0] - p0->position[0], p2->position[1] - p0->position[1],
                      p2->position[2] - p0->position[2]};
  p0->normal[0] = u[1] * v[2] - u[2] * v[1];
  p0->normal[1] = u[2] * v[0] - u[0] * v[2];
  p0->normal[2] = u[0] * v[1] - u[1] * v[0];
  // Strip order, not order round the quad: the triangles share the edge p1-p2, so p3 must lie
  // opposite p0. Points given round the perimeter would make a folded shape.
  const NodeVertex* q[4] = {p0, p1, p2, p3};
  glColor4fv(color);
  glNormal3fv(p0->normal);
  glBegin(GL_TRIANGLE_STRIP);
  for (const NodeVertex* x : q) glVertex3fv(x->position);
  glEnd();
  if (capture && capturing() && capture->positions && capture->normals && capture->colors) {
    // Writes from the start of the capture's arrays, which need room for 12 position, 12 normal
    // and 16 colour floats. All four vertices get p0's normal.
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) {
        if (k < 3) {
          capture->positions[3 * i + k] = q[i]->position[k];
          capture->normals[3 * i + k] = p0->normal[k];
        }
        capture->colors[4 * i + k] = color[k];
      }
    capture->count = 4;
    VMcapture_strip(capture, 1, 1);
    // Emptied again, so that the same capture can take the next quad.
    capture->count = 0;
  }
}

// ---- outline helpers ----------------------------------------------------------

void VMoutline_block_slice(const StructuredGrid* g, const IndexBlock* b, int index, int axis, int mode) {
  const int i0 = int(b->i0), i1 = int(b->i1), j0 = int(b->j0), j1 = int(b->j1), k0 = int(b->k0), k1 = int(b->k1);
  // The four lines go round the slice's border, low and high on each in-plane axis, all with
  // stipple 0. `index` is used as given, so the caller must keep it within the grid; another axis
  // draws nothing.
  switch (axis) {
    case 0:
      VMstipple_grid_line_j(g, index, j0, j1, k0, 0, mode);
      VMstipple_grid_line_k(g, index, j1, k0, k1, 0, mode);
      VMstipple_grid_line_j(g, index, j0, j1, k1, 0, mode);
      VMstipple_grid_line_k(g, index, j0, k0, k1, 0, mode);
      break;
    case 1:
      VMstipple_grid_line_i(g, i0, i1, index, k0, 0, mode);
      VMstipple_grid_line_k(g, i1, index, k0, k1, 0, mode);
      VMstipple_grid_line_i(g, i0, i1, index, k1, 0, mode);
      VMstipple_grid_line_k(g, i0, index, k0, k1, 0, mode);
      break;
    case 2:
      VMstipple_grid_line_i(g, i0, i1, j0, index, 0, mode);
      VMstipple_grid_line_j(g, i1, j0, j1, index, 0, mode);
      VMstipple_grid_line_i(g, i0, i1, j1, index, 0, mode);
      VMstipple_grid_line_j(g, i0, j0, j1, index, 0, mode);
      break;
    default:
      break;
  }
}

namespace quandor::display::kinds {

void outline_edges(const StructuredGrid* g, int i0, int i1, int j0, int j1, int k0, int k1, bool grid_order,
                   int mode) {
  // Both tables list the same four low/high corners. Grid order goes round them and block order
  // counts them, so position 2 is {1, 1} in one and {1, 0} in the other. The edges drawn are the
  // same; just their stipple numbers differ.
  const int order_grid[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const int order_block[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const auto& o = grid_order ? order_grid : order_block;
  const int I[2] = {i0, i1}, J[2] = {j0, j1}, K[2] = {k0, k1};
  int e = 0;
  for (int n = 0; n < 4; ++n) VMstipple_grid_line_k(g, I[o[n][0]], J[o[n][1]], k0, k1, e++, mode);
  for (int n = 0; n < 4; ++n) VMstipple_grid_line_i(g, i0, i1, J[o[n][0]], K[o[n][1]], e++, mode);
  for (int n = 0; n < 4; ++n) VMstipple_grid_line_j(g, I[o[n][0]], j0, j1, K[o[n][1]], e++, mode);
}

}  // namespace quandor::display::kinds

void VMoutline_block(const StructuredGrid* g, const IndexBlock* b, int mode) {
  outline_edges(g, int(b->i0), int(b->i1), int(b->j0), int(b->j1), int(b->k0), int(b->k1), false, mode);
}

void VMoutline_cutaway(const StructuredGrid* g, const IndexBlock* b, int cx, int cy, int cz, int corner, int mode) {
  const int k = corner & 7;
  // Corners are numbered as in box_corners, not as a bit per axis: corner 3 is low in i and high
  // in j, and corner 6 is high on all three.
  const bool high[3] = {k == 1 || k == 2 || k == 5 || k == 6, k == 2 || k == 3 || k == 6 || k == 7, k >= 4};
  const int lo[3] = {int(b->i0), int(b->j0), int(b->k0)};
  const int hi[3] = {int(b->i1), int(b->j1), int(b->k1)};
  int cut[3] = {cx, cy, cz};
  int near_end[3], far_end[3];
  for (int a = 0; a < 3; ++a) {
    // A cut point outside the block moves to its nearest face. std::clamp requires lo <= hi, so
    // the block's bounds must be in order.
    cut[a] = std::clamp(cut[a], lo[a], hi[a]);
    // far_end is the end of the axis at the removed octant, near_end the opposite one. Naming them
    // so lets one set of draw calls serve all eight corners.
    far_end[a] = high[a] ? hi[a] : lo[a];
    near_end[a] = high[a] ? lo[a] : hi[a];
  }
  int entry = 0;
  auto draw = [&](int axis, int from, int to, int p, int q) {
    // p and q: the fixed indices of the two other axes, in axis order.
    const int a = std::min(from, to), z = std::max(from, to);
    const int e = entry++;
    if (axis == 0) VMstipple_grid_line_i(g, a, z, p, q, e, mode);
    else if (axis == 1) VMstipple_grid_line_j(g, p, a, z, q, e, mode);
    else VMstipple_grid_line_k(g, p, q, a, z, e, mode);
  };
  // Seven edges per axis make the 21: three full ones, one cut short and three along the notch.
  // Their numbers advance even when a cut on the block's face leaves an edge without length, so
  // the other edges keep their stipples.
  for (int axis = 0; axis < 3; ++axis) {
    const int o0 = axis == 0 ? 1 : 0, o1 = axis == 2 ? 1 : 2;
    draw(axis, lo[axis], hi[axis], near_end[o0], near_end[o1]);
    draw(axis, lo[axis], hi[axis], far_end[o0], near_end[o1]);
    draw(axis, lo[axis], hi[axis], near_end[o0], far_end[o1]);
    draw(axis, near_end[axis], cut[axis], far_end[o0], far_end[o1]);  // shortened by the notch
    draw(axis, cut[axis], far_end[axis], cut[o0], cut[o1]);           // the notch's three inner edges
    draw(axis, cut[axis], far_end[axis], cut[o0], far_end[o1]);
    draw(axis, cut[axis], far_end[axis], far_end[o0], cut[o1]);
  }
}

void VMoutline_plane_slice(const StructuredGrid* g, const IndexBlock* b, const double plane[4], int mode) {
  if (!g || !b || !plane || !block_fits(g, b)) return;
  const float pa = float(plane[0]), pb = float(plane[1]), pc = float(plane[2]), pd = float(plane[3]);
  const bool rect = (g->flags & kGridRectilinear) != 0;
  // The counter is shared by all faces through the lambda's reference and goes 1 to 23, then 0, so
  // neighbouring segments get different stipple numbers.
  int stipple = 1;
  auto segment = [&](const float* p, const float* q) {
    if (mode != 2) {
      VMapply_stipple(stipple);
      stipple = (stipple + 1) % 24;
    }
    line(p, q);
  };
  for (const BlockFace& f : kBlockFaces) {
    const int fixed = f.c, ua = f.a, ub = f.b;
    const int index = int(bound(b, f.bound));
    const int a0 = int(bound(b, 2 * ua)), a1 = int(bound(b, 2 * ua + 1));
    const int b0 = int(bound(b, 2 * ub)), b1 = int(bound(b, 2 * ub + 1));
    // On a rectilinear grid a block face is a flat rectangle and the plane's expression is linear
    // across it, so the four corners decide and one step spans the whole face. Other grids are
    // walked cell by cell.
    const int step_a = rect ? std::max(a1 - a0, 1) : 1, step_b = rect ? std::max(b1 - b0, 1) : 1;
    for (int u = a0; u < a1; u += step_a)
      for (int w = b0; w < b1; w += step_b) {
        if (g_abortRequested.load()) return;
        const int cu[4] = {u, std::min(u + step_a, a1), std::min(u + step_a, a1), u};
        const int cw[4] = {w, w, std::min(w + step_b, b1), std::min(w + step_b, b1)};
        double v[4];
        float p[4][3];
        for (int c = 0; c < 4; ++c) {
          int idx[3];
          // Puts the face's fixed index and its two in-plane indices back into i, j, k order,
          // which grid_pos expects.
          idx[fixed] = index, idx[ua] = cu[c], idx[ub] = cw[c];
          for (int x = 0; x < 3; ++x) p[c][x] = grid_pos(g, x, idx[0], idx[1], idx[2]);
          v[c] = pa * p[c][0] + pb * p[c][1] + pc * p[c][2] + pd;
        }
        square_cell(v, p, segment);
      }
  }
}

int VMiso_contour_planes(int lo, int hi, int* planes, int max) {
  int count = 0;
  auto add = [&](int p) {
    if (count < max) planes[count++] = p;
  };
  // Planes come in pairs from the ends towards the middle. Up to 6 apart, all are taken; beyond
  // that the step aims at 6 planes for an odd distance and 7 for an even one. From 0 to 20, step
  // is 3 and extra 2: 0, 20, 4, 16, 7, 13, 10.
  const int n = hi - lo;
  int step = 1, extra = 0;
  if (n >= 7) {
    const int g = (n % 6) % 2 ? 6 : 7;
    step = n / (g - 1);
    extra = n % (g - 1);
  }
  while (lo < hi) {
    add(lo);
    add(hi);
    lo += step;
    hi -= step;
    // The remainder of the division is used up two at a time, one on each side, which keeps the
    // planes symmetric about the middle.
    if (extra >= 2) {
      ++lo, --hi;
      extra -= 2;
    }
  }
  // An even distance ends with both sides on the same plane, added once here. So does lo == hi
  // from the start; lo > hi gives none.
  if (lo == hi) add(lo);
  return count;
}

void VMoutline_iso_contours(const StructuredGrid* g, const Field* f, const IndexBlock* b, int axis, double value) {
  if (!g || !f || !b || axis < 0 || axis > 2) return;
  int planes[64];
  // At most seven planes come back, so 64 entries are ample.
  const int n = VMiso_contour_planes(int(bound(b, 2 * axis)), int(bound(b, 2 * axis + 1)), planes, 64);
  for (int p = 0; p < n && !g_abortRequested.load(); ++p) VMdraw_plane_contour(g, f, b, planes[p], axis, value);
}

void VMdraw_plane_contour(const StructuredGrid* g, const Field* f, const IndexBlock* b, int index, int axis,
                          double value) {
  if (!g || !f || !b || axis < 0 || axis > 2 || !block_fits(g, b)) return;
  // Checked against the grid, not the block: a plane outside the block's range on this axis is
  // still contoured over the block's in-plane extent.
  if (index < 0 || index >= int(g->dims[axis])) return;
  // In-plane axes: (j, k) for i, (i, k) for j, (i, j) for k.
  const int ua = axis == 0 ? 1 : 0, ub = axis == 2 ? 1 : 2;
  const int a0 = int(bound(b, 2 * ua)), a1 = int(bound(b, 2 * ua + 1));
  const int b0 = int(bound(b, 2 * ub)), b1 = int(bound(b, 2 * ub + 1));
  for (int u = a0; u < a1; ++u)
    for (int w = b0; w < b1; ++w) {
      if (g_abortRequested.load()) return;
      const int cu[4] = {u, u + 1, u + 1, u}, cw[4] = {w, w, w + 1, w + 1};
      double v[4];
      float p[4][3];
      for (int c = 0; c < 4; ++c) {
        int idx[3];
        idx[axis] = index, idx[ua] = cu[c], idx[ub] = cw[c];
        for (int x = 0; x < 3; ++x) p[c][x] = grid_pos(g, x, idx[0], idx[1], idx[2]);
        // The contour value is subtracted because square_cell cuts at zero; a node exactly at the
        // value counts as below.
        v[c] = node_value(f, g, idx[0], idx[1], idx[2]) - value;
      }
      square_cell(v, p, [](const float* p0, const float* p1) { line(p0, p1); });
    }
}

int VMoutline_mesh_plane(const FemMesh* m, const double plane[4]) {
  // A mesh without the arrays needed has nothing to outline, which counts as success.
  if (!m || !m->nodes || !m->elements || !m->boundary_elements || !m->boundary_faces) return kStatusSuccess;
  const float* box = m->box;
  const double tol = 1e-7 * std::fabs(plane[0] * (box[1] - box[0]) + plane[1] * (box[3] - box[2]) +
                                      plane[2] * (box[5] - box[4]) + plane[3]);
  for (int f = 0; f < m->boundary_count; ++f) {
    const int e = m->boundary_elements[f];
    if (e < 0 || e >= m->element_count) continue;
    const int local = m->boundary_faces[f] & 3;
    const float* p[3];
    double s[3];
    for (int c = 0; c < 3; ++c) {
      p[c] = m->nodes + 3 * std::size_t(m->elements[4 * std::size_t(e) + kFemFaceNodes[local][c]]);
      s[c] = plane[0] * p[c][0] + plane[1] * p[c][1] + plane[2] * p[c][2] + plane[3];
    }
    int on = 0, above = 0, below = 0;
    for (double d : s) {
      if (std::fabs(d) <= tol) ++on;
      else if (d > 0) ++above;
      else ++below;
    }
    // One vertex on the plane with the other two on the same side passes this test, but yields a
    // single point below and is dropped by n >= 2.
    if (on == 0 && (above == 3 || below == 3)) continue;
    // A face lying in the plane is not crossed by it: its edges that bound
    // the section are drawn by the faces that meet the plane there. Drawn
    // too, one edge each, the faces of a cut face would strew it with lines
    // (and, inverted, erase its border where they repeat it).
    if (on == 3) continue;
    float pts[3][3];
    int n = 0;
    // Exactly two vertices on the plane, as three were skipped above: the edge between them is the
    // crossing.
    if (on >= 2) {
      for (int c = 0; c < 3 && n < 2; ++c)
        if (std::fabs(s[c]) <= tol) std::copy(p[c], p[c] + 3, pts[n++]);
    } else {
      for (int c = 0; c < 3; ++c) {
        const int d = (c + 1) % 3;
        // A vertex on the plane is added on its own turn, so the edge test below leaves out edges
        // that end at one; otherwise the point would be added twice. This branch finds at most two
        // points.
        if (std::fabs(s[c]) <= tol) {
          std::copy(p[c], p[c] + 3, pts[n++]);
        } else if (std::fabs(s[d]) > tol && (s[c] > 0) != (s[d] > 0)) {
          // The ends have opposite signs, so the divisor is not zero: 2 and -6 give t = 0.25.
          const double t = s[c] / (s[c] - s[d]);
          for (int x = 0; x < 3; ++x) pts[n][x] = static_cast<float>(p[c][x] + t * (p[d][x] - p[c][x]));
          ++n;
        }
      }
    }
    if (n >= 2) line(pts[0], pts[1]);
  }
  return kStatusSuccess;
}

void VMoutline_mesh_isosurface(const FemMesh* m, const int* elements, int axis, double coordinate, double value,
                               const Field* field) {
  if (!m || !elements || !field || axis < 0 || axis > 2) return;
  const float th = static_cast<float>(value);
  // The list must end with a negative entry, as no length is passed.
  for (const int* e = elements; *e >= 0; ++e) {
    if (g_abortRequested.load()) return;
    if (*e >= m->element_count) continue;
    const int* en = m->elements + 4 * std::size_t(*e);
    float v[4];
    const float* p[4];
    for (int n = 0; n < 4; ++n) {
      v[n] = static_cast<float>(field->get_value(field, std::size_t(en[n])));
      p[n] = m->nodes + 3 * std::size_t(en[n]);
    }
    const int code = VMtet_code(v, th);
    if (!(code & kTetEdgeMask)) continue;
    // Indexed by tetrahedron edge, because the case table names triangle corners by edge number.
    // Entries of edges not crossed stay unset.
    float q[6][3];
    for (int x = 0; x < 6; ++x)
      if (code & kTetEdgeBits[x]) {
        const int a = kTetEdgeNodes[x][0], b = kTetEdgeNodes[x][1];
        const float t = (th - v[a]) / (v[b] - v[a]);
        for (int c = 0; c < 3; ++c) q[x][c] = p[a][c] + t * (p[b][c] - p[a][c]);
      }
    // Crossings of the polygon's triangles' edges with the axis plane; the
    // segment runs between the two crossings farthest apart.
    float cross[12][3];
    int n = 0;
    const TetCase& tc = g_tetCaseTable[code & 0xF];
    for (int t = 0; t < tc.count; ++t)
      for (int s = 0; s < 3; ++s) {
        const float* a = q[tc.edges[t][s]];
        const float* b = q[tc.edges[t][(s + 1) % 3]];
        const double da = a[axis] - coordinate, db = b[axis] - coordinate;
        // A corner on the plane counts with the positive side, so a triangle adds either no
        // crossing or two, and w below never divides by zero.
        if ((da < 0) == (db < 0) || da == db) continue;
        const double w = da / (da - db);
        for (int c = 0; c < 3; ++c) cross[n][c] = static_cast<float>(a[c] + w * (b[c] - a[c]));
        ++n;
      }
    if (n < 2) continue;
    int best_a = 0, best_b = 1;
    // Starts below zero so that the first pair is taken even if its points coincide. Squared
    // distances are enough for comparing.
    double best = -1;
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) {
        double d = 0;
        for (int c = 0; c < 3; ++c) d += double(cross[a][c] - cross[b][c]) * (cross[a][c] - cross[b][c]);
        if (d > best) best = d, best_a = a, best_b = b;
      }
    // One segment covers the whole polygon. For a quad split into two triangles, the crossing of
    // the shared edge appears twice between the outer points, and joining the farthest pair passes
    // over it.
    line(cross[best_a], cross[best_b]);
  }
}
