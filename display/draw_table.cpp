#include "display/draw_table.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/emitters.h"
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

namespace {

bool capturing() { return g_graphicsCaching == 1 || ExportCaptureMode == 1; }

// A failure that draws nothing: logged in the status bar.
void log_failure(int code) { ShowStatus(code, kShowStatusBar); }

Grid* grid_of(const DisplayRecord* d) { return d && d->dataset ? d->dataset->grid : nullptr; }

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

Shader* shader_of(const DisplayRecord* d) { return d->shader ? d->shader : &DefaultShader; }

void emit_material(const Shader* sh) {
  const ShaderLighting& l = sh->lighting;
  VMemit_material(l.ambient, l.diffuse, l.highlight, l.highlight_color, l.gloss, l.alpha);
}
void emit_object_color(const Shader* sh) {
  VMemit_color(sh->lighting.object_color[0], sh->lighting.object_color[1], sh->lighting.object_color[2]);
}

enum ShadingFlags : int {
  kShadeNoNormalsOnRectilinear = 1,
  kShadeNoNormals = 2,
  kShadeNoMaterial = 4,
};

// The shading set-up of structured-grid kinds.
void shading(DisplayRecord* d, const Field* color_field, const StructuredGrid* grid, int flags = 0) {
  Shader* sh = shader_of(d);
  g_drawShader = sh;
  g_drawTransparency = d->transparency;
  g_drawColorMode = (color_field && (color_field->flags & kFieldSymbol)) ? 7 : ShaderMode(sh);
  g_drawValueColors = (sh->flags & kShaderValues) ? 1 : 0;
  g_drawNormals = (sh->flags & kShaderNormals) ? 1 : 0;
  if ((flags & kShadeNoNormalsOnRectilinear) && grid && (grid->flags & kGridRectilinear)) g_drawNormals = 0;
  if (flags & kShadeNoNormals) g_drawNormals = 0;
  if (!(flags & kShadeNoMaterial)) emit_material(sh);
  emit_object_color(sh);
}

// Saves the line stipple and the capture switches of an outline and
// restores them when it ends.
struct OutlineState {
  GLint factor = 1, pattern = 0xFFFF;
  GLboolean enabled = GL_FALSE;
  int caching, exporting;
  bool restore_capture;
  explicit OutlineState(const DisplayRecord* d, bool no_capture = true)
      : caching(g_graphicsCaching), exporting(ExportCaptureMode), restore_capture(no_capture) {
    g_drawTransparency = d->transparency;
    glGetIntegerv(GL_LINE_STIPPLE_REPEAT, &factor);
    glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
    enabled = glIsEnabled(GL_LINE_STIPPLE);
    if (no_capture) g_graphicsCaching = ExportCaptureMode = 0;
  }
  ~OutlineState() {
    glLineStipple(factor, static_cast<GLushort>(pattern));
    if (enabled) glEnable(GL_LINE_STIPPLE);
    else glDisable(GL_LINE_STIPPLE);
    if (restore_capture) {
      g_graphicsCaching = caching;
      ExportCaptureMode = exporting;
    }
  }
};

// Box corners 0..7 from a box xmin, xmax, ymin, ymax, zmin, zmax.
void box_corners(const float box[6], float c[8][3]) {
  const int sel[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int n = 0; n < 8; ++n)
    for (int a = 0; a < 3; ++a) c[n][a] = box[2 * a + sel[n][a]];
}

constexpr int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {4, 7},
                                  {7, 6}, {6, 5}, {5, 4}, {1, 5}, {2, 6}, {7, 3}};

// Twelve stippled edges of a box (not captured).
void outline_box(const float box[6], int mode) {
  float c[8][3];
  box_corners(box, c);
  for (int e = 0; e < 12; ++e) {
    if (mode != 2) VMapply_stipple(e);
    glBegin(GL_LINE_STRIP);
    glVertex3fv(c[kBoxEdges[e][0]]);
    glVertex3fv(c[kBoxEdges[e][1]]);
    glEnd();
  }
}

// In-plane axes of a slice on `axis`: (j, k) for i, (k, i) for j, (j, i) for k.
bool slice_axes(int axis, int out[3]) {
  static const int kAxes[3][3] = {{1, 2, 0}, {2, 0, 1}, {1, 0, 2}};
  if (axis < 0 || axis > 2) return false;
  std::copy(kAxes[axis], kAxes[axis] + 3, out);
  return true;
}

// The six faces of a block: index taken from the block, two in-plane axes, normal axis.
struct BlockFace {
  int bound;  // index into the block's six bounds
  int a, b, c;
};
constexpr BlockFace kBlockFaces[6] = {{0, 1, 2, 0}, {1, 2, 1, 0}, {2, 2, 0, 1},
                                      {3, 0, 2, 1}, {4, 0, 1, 2}, {5, 1, 0, 2}};

std::uint32_t bound(const IndexBlock* b, int n) { return (&b->i0)[n]; }

float grid_pos(const StructuredGrid* g, int axis, int i, int j, int k) {
  return VMgrid_coordinate(g, axis, unsigned(k), unsigned(j), unsigned(i));
}

double node_value(const Field* f, const StructuredGrid* g, int i, int j, int k) {
  return f->get_value(f, std::size_t(i) + std::size_t(g->dims[0]) * (std::size_t(j) + std::size_t(g->dims[1]) * std::size_t(k)));
}

bool block_fits(const StructuredGrid* g, const IndexBlock* b) {
  return b->i0 <= b->i1 && b->j0 <= b->j1 && b->k0 <= b->k1 && b->i1 < g->dims[0] && b->j1 < g->dims[1] &&
         b->k1 < g->dims[2];
}

// Marching-squares segments of one cell; corner values relative to the
// contour (above when > 0) and corner positions in cell order c0 c1 c2 c3.
// Calls `segment(p, q)` for each segment.
template <class Segment>
void square_cell(const double v[4], const float p[4][3], Segment segment) {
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
    const double t = v[a] / (v[a] - v[b]);
    for (int x = 0; x < 3; ++x) pts[n][x] = static_cast<float>(p[a][x] + t * (p[b][x] - p[a][x]));
    if (++n % 2 == 0) segment(pts[n - 2], pts[n - 1]);
  }
}

void line(const float* a, const float* b) {
  glBegin(GL_LINE_STRIP);
  glVertex3fv(a);
  glVertex3fv(b);
  glEnd();
}

// Per-node float arrays of the mesh kinds, in one buffer.
struct NodeArrays {
  float* buffer = nullptr;
  float* values = nullptr;
  float* colors = nullptr;
  float* normals = nullptr;
  ~NodeArrays() { std::free(buffer); }
  bool allocate(int nodes, bool with_values, bool with_colors, bool with_normals) {
    const std::size_t n = std::size_t(std::max(nodes, 0));
    const std::size_t total = n * ((with_values ? 1 : 0) + (with_colors ? 1 : 0) + (with_normals ? 3 : 0));
    buffer = static_cast<float*>(quandor::sys::fail::calloc(std::max<std::size_t>(total, 1), sizeof(float)));
    if (!buffer) return false;
    float* p = buffer;
    if (with_values) values = p, p += n;
    if (with_colors) colors = p, p += n;
    if (with_normals) normals = p;
    return true;
  }
};

void mesh_shading(DisplayRecord* d) {
  Shader* sh = shader_of(d);
  g_drawShader = sh;
  g_drawTransparency = d->transparency;
  g_drawColorMode = ShaderMode(sh);
  g_drawValueColors = (sh->flags & kShaderValues) ? 1 : 0;
  g_drawNormals = (sh->flags & kShaderNormals) ? 1 : 0;
  emit_material(sh);
  emit_object_color(sh);
}

void fill_field(float* out, const Field* f, int count) {
  for (int n = 0; n < count; ++n) out[n] = f ? static_cast<float>(f->get_value(f, std::size_t(n))) : 0.0f;
}

// Distances a x + b y + c z of the mesh's nodes (d left out).
void fill_distances(float* out, const FemMesh* m, const double plane[4]) {
  for (int n = 0; n < m->node_count; ++n) {
    const float* p = m->nodes + 3 * std::size_t(n);
    out[n] = static_cast<float>(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2]);
  }
}

// The temporary indicator field of an envelope over the grid's nodes.
void make_indicator(Field* f, const StructuredGrid* grid, const EnvelopeParams* p) {
  std::memset(f, 0, sizeof *f);
  f->number_type = kNumberFloat32;
  f->order = 1;
  f->count = grid->node_count;
  f->grid = const_cast<StructuredGrid*>(grid);
  f->multiplier = 1.0;
  f->low = 0.0;
  f->high = 1.0;
  f->get_value = VMenvelope_indicator_value;
  f->get_int = VMenvelope_indicator_int;
  std::strcpy(f->name, "envelope");
  g_envelopeBlobField = p->blob_field;
  g_envelopeValue = p->value;
  g_envelopeTolerance = p->tolerance;
}

}  // namespace

const Field* g_envelopeBlobField = nullptr;
double g_envelopeValue = 0.0;
double g_envelopeTolerance = 0.0;

double VMenvelope_indicator_value(const Field*, std::size_t node) {
  const Field* b = g_envelopeBlobField;
  if (!b) return 0.0;
  return std::fabs(b->get_value(b, node) - g_envelopeValue) < g_envelopeTolerance ? 1.0 : 0.0;
}
int VMenvelope_indicator_int(const Field* f, std::size_t node) { return VMenvelope_indicator_value(f, node) > 0.5; }

void VMemit_quad(NodeVertex* p0, NodeVertex* p1, NodeVertex* p2, NodeVertex* p3, const float color[4],
                 StripCapture* capture) {
  const float u[3] = {p1->position[0] - p0->position[0], p1->position[1] - p0->position[1],
                      p1->position[2] - p0->position[2]};
  const float v[3] = {p2->position[0] - p0->position[0], p2->position[1] - p0->position[1],
                      p2->position[2] - p0->position[2]};
  p0->normal[0] = u[1] * v[2] - u[2] * v[1];
  p0->normal[1] = u[2] * v[0] - u[0] * v[2];
  p0->normal[2] = u[0] * v[1] - u[1] * v[0];
  const NodeVertex* q[4] = {p0, p1, p2, p3};
  glColor4fv(color);
  glNormal3fv(p0->normal);
  glBegin(GL_TRIANGLE_STRIP);
  for (const NodeVertex* x : q) glVertex3fv(x->position);
  glEnd();
  if (capture && capturing() && capture->positions && capture->normals && capture->colors) {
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
    capture->count = 0;
  }
}

// ---- outline helpers ----------------------------------------------------------

void VMoutline_block_slice(const StructuredGrid* g, const IndexBlock* b, int index, int axis, int mode) {
  const int i0 = int(b->i0), i1 = int(b->i1), j0 = int(b->j0), j1 = int(b->j1), k0 = int(b->k0), k1 = int(b->k1);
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

namespace {

// Edges of a block outline; `grid_order` takes (low, low), (low, high),
// (high, high), (high, low), else (low, low), (low, high), (high, low), (high, high).
void outline_edges(const StructuredGrid* g, int i0, int i1, int j0, int j1, int k0, int k1, bool grid_order,
                   int mode) {
  const int order_grid[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  const int order_block[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  const auto& o = grid_order ? order_grid : order_block;
  const int I[2] = {i0, i1}, J[2] = {j0, j1}, K[2] = {k0, k1};
  int e = 0;
  for (int n = 0; n < 4; ++n) VMstipple_grid_line_k(g, I[o[n][0]], J[o[n][1]], k0, k1, e++, mode);
  for (int n = 0; n < 4; ++n) VMstipple_grid_line_i(g, i0, i1, J[o[n][0]], K[o[n][1]], e++, mode);
  for (int n = 0; n < 4; ++n) VMstipple_grid_line_j(g, I[o[n][0]], j0, j1, K[o[n][1]], e++, mode);
}

}  // namespace

void VMoutline_block(const StructuredGrid* g, const IndexBlock* b, int mode) {
  outline_edges(g, int(b->i0), int(b->i1), int(b->j0), int(b->j1), int(b->k0), int(b->k1), false, mode);
}

void VMoutline_cutaway(const StructuredGrid* g, const IndexBlock* b, int cx, int cy, int cz, int corner, int mode) {
  const int k = corner & 7;
  const bool high[3] = {k == 1 || k == 2 || k == 5 || k == 6, k == 2 || k == 3 || k == 6 || k == 7, k >= 4};
  const int lo[3] = {int(b->i0), int(b->j0), int(b->k0)};
  const int hi[3] = {int(b->i1), int(b->j1), int(b->k1)};
  int cut[3] = {cx, cy, cz};
  int near_end[3], far_end[3];
  for (int a = 0; a < 3; ++a) {
    cut[a] = std::clamp(cut[a], lo[a], hi[a]);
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
    if (extra >= 2) {
      ++lo, --hi;
      extra -= 2;
    }
  }
  if (lo == hi) add(lo);
  return count;
}

void VMoutline_iso_contours(const StructuredGrid* g, const Field* f, const IndexBlock* b, int axis, double value) {
  if (!g || !f || !b || axis < 0 || axis > 2) return;
  int planes[64];
  const int n = VMiso_contour_planes(int(bound(b, 2 * axis)), int(bound(b, 2 * axis + 1)), planes, 64);
  for (int p = 0; p < n && !g_abortRequested.load(); ++p) VMdraw_plane_contour(g, f, b, planes[p], axis, value);
}

void VMdraw_plane_contour(const StructuredGrid* g, const Field* f, const IndexBlock* b, int index, int axis,
                          double value) {
  if (!g || !f || !b || axis < 0 || axis > 2 || !block_fits(g, b)) return;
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
        v[c] = node_value(f, g, idx[0], idx[1], idx[2]) - value;
      }
      square_cell(v, p, [](const float* p0, const float* p1) { line(p0, p1); });
    }
}

int VMoutline_mesh_plane(const FemMesh* m, const double plane[4]) {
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
    if (on == 0 && (above == 3 || below == 3)) continue;
    float pts[3][3];
    int n = 0;
    if (on >= 2) {
      for (int c = 0; c < 3 && n < 2; ++c)
        if (std::fabs(s[c]) <= tol) std::copy(p[c], p[c] + 3, pts[n++]);
    } else {
      for (int c = 0; c < 3; ++c) {
        const int d = (c + 1) % 3;
        if (std::fabs(s[c]) <= tol) {
          std::copy(p[c], p[c] + 3, pts[n++]);
        } else if (std::fabs(s[d]) > tol && (s[c] > 0) != (s[d] > 0)) {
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
        if ((da < 0) == (db < 0) || da == db) continue;
        const double w = da / (da - db);
        for (int c = 0; c < 3; ++c) cross[n][c] = static_cast<float>(a[c] + w * (b[c] - a[c]));
        ++n;
      }
    if (n < 2) continue;
    int best_a = 0, best_b = 1;
    double best = -1;
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b) {
        double d = 0;
        for (int c = 0; c < 3; ++c) d += double(cross[a][c] - cross[b][c]) * (cross[a][c] - cross[b][c]);
        if (d > best) best = d, best_a = a, best_b = b;
      }
    line(cross[best_a], cross[best_b]);
  }
}

// ---- kind 1: box ----------------------------------------------------------------

void VMdraw_box_display(DisplayRecord* d) {
  Grid* g = grid_of(d);
  if (!g) return log_failure(kStatusBadArgument);
  const float* color = VMdisplay_params<ColorParams>(d)->color;
  g_drawTransparency = d->transparency;
  VMemit_color(color[0], color[1], color[2]);
  float box[6], c[8][3];
  VMgrid_coordinate_box(box, g);
  box_corners(box, c);
  const float alpha = 1.0f - d->transparency;
  static const int kStrips[4][10] = {
      {0, 1, 2, 3, 0, 4, 7, 6, 5, 4}, {1, 5}, {2, 6}, {7, 3}};
  static const int kCounts[4] = {10, 2, 2, 2};
  LineCapture cap{nullptr, nullptr, 0, 10};
  const bool capture = capturing() && VMgrow_line_capture(&cap) == kStatusSuccess;
  for (int s = 0; s < 4; ++s) {
    glBegin(GL_LINE_STRIP);
    cap.count = 0;
    for (int n = 0; n < kCounts[s]; ++n) {
      glVertex3fv(c[kStrips[s][n]]);
      if (capture) VMadd_line_vertex(c[kStrips[s][n]], color[0], color[1], color[2], alpha, &cap);
    }
    glEnd();
    if (capture) VMcapture_lines(&cap, 1);
  }
  std::free(cap.positions);
  std::free(cap.colors);
}

void VMoutline_box_display(DisplayRecord* d) {
  Grid* g = grid_of(d);
  if (!g) return;
  OutlineState state(d);
  if (g->type == kGridStructured) {
    const float* color = VMdisplay_params<ColorParams>(d)->color;
    glColor4f(color[0], color[1], color[2], 1.0f - d->transparency);
  } else if (g->type == kGridSurface || g->type == kGridFemMesh || g->type == kGridPoints) {
    float rgba[4] = {1, 1, 1, 1};
    glGetFloatv(GL_CURRENT_COLOR, rgba);
    glColor4f(rgba[0], rgba[1], rgba[2], 1.0f - d->transparency);
  } else {
    return;
  }
  float box[6];
  VMgrid_coordinate_box(box, g);
  outline_box(box, d->mode);
}

// ---- kinds 2 to 13: structured grids -------------------------------------------------

namespace {

// Displays keep their index parameters with i along the grid's slowest
// dimension (dims[2]) and k along the fastest (dims[0]), as the display
// records and the workspace file count them; the drawing routines count i
// along the fastest dimension. The draw and outline functions translate
// at this boundary: i and k swap places, so do the slice axes 0 and 2, the
// cut point's first and last index and the cut-away octant's high-i and
// high-k sides.
IndexBlock drawing_block(const IndexBlock& b) { return {b.k0, b.k1, b.j0, b.j1, b.i0, b.i1}; }
int drawing_axis(int axis) { return (axis == 0 || axis == 2) ? 2 - axis : axis; }
int drawing_corner(int corner) {
  static const int kSwapped[8] = {0, 4, 7, 3, 1, 5, 6, 2};
  return kSwapped[corner & 7];
}

}  // namespace

void VMdraw_isosurface_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<IsosurfaceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, p->shade_field, g);
  const int s = VMdraw_isosurface(g, p->iso_field, p->shade_field, &blk, p->threshold);
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_isosurface_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d);
  auto* p = VMdisplay_params<IsosurfaceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  for (int a = 0; a < 3; ++a) VMoutline_iso_contours(g, p->iso_field, &blk, a, p->threshold);
}

void VMdraw_slice_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<SliceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, p->shade_field, g, kShadeNoNormalsOnRectilinear);
  int axes[3];
  if (!slice_axes(drawing_axis(p->axis), axes)) return log_failure(kStatusBadArgument);
  if (VMstart_isopara_thread() == kStatusSuccess) {
    const int s = VMdraw_isopara(g, p->shade_field, &blk, int(p->index), axes[0], axes[1], axes[2]);
    if (s != kStatusSuccess) log_failure(s);
  }
  VMstop_isopara_thread();
}

void VMoutline_slice_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d);
  auto* p = VMdisplay_params<SliceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  VMoutline_block_slice(g, &blk, int(p->index), drawing_axis(p->axis), d->mode);
}

namespace {
void band_faces(const StructuredGrid* g, const Field* band, const Field* color, const IndexBlock* b, double low,
                double high) {
  for (const BlockFace& f : kBlockFaces) {
    if (g_abortRequested.load()) return;
    const int s = VMdraw_band_face(g, band, color, b, low, high, int(bound(b, f.bound)), f.a, f.b, f.c);
    if (s != kStatusSuccess) log_failure(s);
  }
}
}  // namespace

void VMdraw_value_band_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<ValueBandParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, p->shade_field, g);
  if (p->high < 1e20) VMdraw_isosurface(g, p->iso_field, p->shade_field, &blk, p->high);
  if (p->low > -1e20) VMdraw_isosurface(g, p->iso_field, p->shade_field, &blk, p->low);
  if (g->flags & kGridRectilinear) g_drawNormals = 0;
  band_faces(g, p->iso_field, p->shade_field, &blk, p->low, p->high);
}

void VMoutline_value_band_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d);
  auto* p = VMdisplay_params<ValueBandParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  for (int a = 0; a < 3; ++a) {
    if (p->high < 1e20) VMoutline_iso_contours(g, p->iso_field, &blk, a, p->high);
    if (p->low > -1e20) VMoutline_iso_contours(g, p->iso_field, &blk, a, p->low);
  }
}

void VMdraw_cutaway_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<CutawayParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, p->shade_field, g, kShadeNoNormalsOnRectilinear);
  const int s = VMdraw_cutaway_block(g, p->shade_field, &blk, int(p->cz), int(p->cy), int(p->cx), drawing_corner(p->corner));
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_cutaway_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d);
  auto* p = VMdisplay_params<CutawayParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  VMoutline_cutaway(g, &blk, int(p->cz), int(p->cy), int(p->cx), drawing_corner(p->corner), d->mode);
}

void VMdraw_block_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<BlockParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, p->shade_field, g, kShadeNoNormalsOnRectilinear);
  const int s = VMdraw_block(g, p->shade_field, &blk);
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_block_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d);
  const IndexBlock blk = drawing_block(VMdisplay_params<BlockParams>(d)->block);
  VMoutline_block(g, &blk, d->mode);
}

void VMdraw_boundary_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<BlockParams>(d);
  shading(d, p->shade_field, g, kShadeNoNormals);
  const IndexBlock b = drawing_block(p->block);
  VMdraw_boundary(g, p->shade_field, int(b.i0), int(b.i1), int(b.j0), int(b.j1), int(b.k0), int(b.k1));
}

void VMoutline_boundary_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d);
  const IndexBlock b = drawing_block(VMdisplay_params<BlockParams>(d)->block);
  VMdraw_grid_lines(g, int(b.i0), int(b.i1), int(b.j0), int(b.j1), int(b.k0), int(b.k1));
}

void VMdraw_plane_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<PlaneParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, p->shade_field, g, kShadeNoNormals);
  const int s = VMdraw_plane_slice(g, p->shade_field, &blk, p->plane);
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_plane_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d);
  auto* p = VMdisplay_params<PlaneParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  VMoutline_plane_slice(g, &blk, p->plane, d->mode);
}

namespace {
void grid_outline(DisplayRecord* d, bool stippled) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  // Block indices as the drawing code counts them: i along dims[0] (fastest).
  const IndexBlock b = {0, g->dims[0] - 1, 0, g->dims[1] - 1, 0, g->dims[2] - 1};
  outline_edges(g, int(b.i0), int(b.i1), int(b.j0), int(b.j1), int(b.k0), int(b.k1), true, stippled ? d->mode : 2);
}
}  // namespace

void VMdraw_grid_outline_display(DisplayRecord* d) {
  const float* color = VMdisplay_params<ColorParams>(d)->color;
  g_drawTransparency = d->transparency;
  VMemit_color(color[0], color[1], color[2]);
  grid_outline(d, false);
}

void VMoutline_grid_outline_display(DisplayRecord* d) {
  OutlineState state(d);
  grid_outline(d, true);
}

void VMdraw_sub_block_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  shading(d, VMdisplay_params<BlockParams>(d)->shade_field, g, kShadeNoMaterial);
}

void VMdraw_range_slice_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<RangeSliceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, p->shade_field, g, kShadeNoNormalsOnRectilinear);
  int axes[3];
  if (!slice_axes(drawing_axis(p->axis), axes)) return log_failure(kStatusBadArgument);
  const int s = VMdraw_band_face(g, p->iso_field, p->shade_field, &blk, p->low, p->high, int(p->index), axes[0],
                                 axes[1], axes[2]);
  if (s != kStatusSuccess) log_failure(s);
}

void VMoutline_range_slice_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  OutlineState state(d);
  auto* p = VMdisplay_params<RangeSliceParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  VMoutline_block_slice(g, &blk, int(p->index), drawing_axis(p->axis), d->mode);
  const int axis = drawing_axis(p->axis);
  if (axis > 2) return;
  VMdraw_plane_contour(g, p->iso_field, &blk, int(p->index), axis, p->low);
  VMdraw_plane_contour(g, p->iso_field, &blk, int(p->index), axis, p->high);
}

namespace {
void probe_lines(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<ProbeParams>(d);
  // The probe node in drawing indices (i fastest).
  const int i = int(p->probe_k), j = int(p->probe_j), k = int(p->probe_i);
  const int ni = int(g->dims[0]) - 1, nj = int(g->dims[1]) - 1, nk = int(g->dims[2]) - 1;
  if (p->planes == 0 || p->planes == 1) VMdraw_grid_line_i(g, 0, ni, j, k);
  if (p->planes == 0) VMdraw_grid_line_j(g, i, 0, nj, k);
  if (p->planes != 0 && p->planes != 1) VMdraw_grid_line_j(g, i, 0, nj, k);
  if (p->planes != 0) VMdraw_grid_line_k(g, i, j, 0, nk);
}
}  // namespace

void VMdraw_probe_display(DisplayRecord* d) {
  g_drawTransparency = d->transparency;
  probe_lines(d);
}

void VMoutline_probe_display(DisplayRecord* d) {
  OutlineState state(d, false);  // probe lines are captured as the draw function's are
  glLineStipple(1, 0xAAAA);
  glEnable(GL_LINE_STIPPLE);
  probe_lines(d);
}

void VMdraw_envelope_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<EnvelopeParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  shading(d, p->shade_field, g);
  if (!p->blob_field) return log_failure(kStatusBadArgument);
  if (p->flag) {
    g_drawNormals = 0;
    if (VMstart_isopara_thread() == kStatusSuccess) {
      for (const BlockFace& f : kBlockFaces)
        VMdraw_envelope_face(g, p->blob_field, p->shade_field, &blk, p->value, p->tolerance,
                             int(bound(&blk, f.bound)), f.a, f.b, f.c);
    }
    VMstop_isopara_thread();
    const int s = VMdraw_envelope(g, p->blob_field, p->shade_field, &blk, p->value, p->tolerance);
    if (s != kStatusSuccess) log_failure(s);
    return;
  }
  Field indicator;
  make_indicator(&indicator, g, p);
  band_faces(g, &indicator, p->shade_field, &blk, 0.5, 1.0);
  const int s = VMdraw_isosurface(g, &indicator, p->shade_field, &blk, 0.5);
  if (s != kStatusSuccess) log_failure(s);
  g_envelopeBlobField = nullptr;
}

void VMoutline_envelope_display(DisplayRecord* d) {
  const StructuredGrid* g = structured_of(d);
  if (!g) return;
  auto* p = VMdisplay_params<EnvelopeParams>(d);
  const IndexBlock blk = drawing_block(p->block);
  if (!p->blob_field) return;
  OutlineState state(d);
  Field indicator;
  make_indicator(&indicator, g, p);
  for (int a = 0; a < 3; ++a) VMoutline_iso_contours(g, &indicator, &blk, a, 0.5);
  g_envelopeBlobField = nullptr;
}

// ---- kinds 15 to 19: tetrahedral meshes ----------------------------------------------

namespace {
void mesh_plane(DisplayRecord* d, bool cut) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  auto* p = VMdisplay_params<MeshPlaneParams>(d);
  mesh_shading(d);
  const bool want_normals = cut && g_drawNormals;
  const bool want_colors = g_drawValueColors && p->shade_field;
  NodeArrays arrays;
  if (!arrays.allocate(m->node_count, true, want_colors, want_normals)) return log_failure(kStatusNoMemory);
  fill_distances(arrays.values, m, p->plane);
  if (want_colors) fill_field(arrays.colors, p->shade_field, m->node_count);
  if (want_normals && m->boundary_elements && m->boundary_faces)
    VMfem_node_normals(arrays.normals, m->nodes, m->elements, m->boundary_elements,
                       reinterpret_cast<const std::int8_t*>(m->boundary_faces), m->boundary_count);
  const std::uint8_t normals_flag = g_drawNormals;
  g_drawNormals = 0;
  if (VMfem_isosurface(m, arrays.values, arrays.colors, nullptr, -p->plane[3]) != kStatusSuccess) return;
  if (!cut) return;
  g_drawNormals = normals_flag;
  VMfem_clipped_faces(m, arrays.values, arrays.colors, arrays.normals, -p->plane[3], static_cast<int>(p->cut_side));
}
}  // namespace

void VMdraw_mesh_cut_display(DisplayRecord* d) { mesh_plane(d, true); }
void VMdraw_mesh_section_display(DisplayRecord* d) { mesh_plane(d, false); }

void VMoutline_mesh_plane_display(DisplayRecord* d) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  OutlineState state(d);
  VMoutline_mesh_plane(m, VMdisplay_params<MeshPlaneParams>(d)->plane);
}

void VMdraw_mesh_isosurface_display(DisplayRecord* d) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  auto* p = VMdisplay_params<MeshIsosurfaceParams>(d);
  if (!p->iso_field) return log_failure(kStatusBadArgument);
  mesh_shading(d);
  const bool want_colors = g_drawValueColors && p->shade_field;
  NodeArrays arrays;
  if (!arrays.allocate(m->node_count, true, want_colors, g_drawNormals != 0)) return log_failure(kStatusNoMemory);
  fill_field(arrays.values, p->iso_field, m->node_count);
  if (want_colors) fill_field(arrays.colors, p->shade_field, m->node_count);
  if (arrays.normals)
    VMfem_gradient_normals(arrays.normals, arrays.values, m->nodes, m->elements, m->node_count, m->element_count);
  VMfem_isosurface(m, arrays.values, arrays.colors, arrays.normals, p->threshold);
}

void VMoutline_mesh_isosurface_display(DisplayRecord* d) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  auto* p = VMdisplay_params<MeshIsosurfaceParams>(d);
  if (!p->iso_field) return;
  OutlineState state(d);
  for (int a = 0; a < 3; ++a) {
    const double mid = 0.5 * (double(m->box[2 * a]) + m->box[2 * a + 1]);
    if (!p->element_lists[a]) {
      int* list = nullptr;
      const int s = VMfem_plane_elements(m, a, mid, &list);
      if (s != kStatusSuccess) {
        log_failure(s);
        continue;
      }
      p->element_lists[a] = list;
    }
    VMoutline_mesh_isosurface(m, static_cast<const int*>(p->element_lists[a]), a, mid, p->threshold, p->iso_field);
  }
}

void VMdraw_mesh_boundary_display(DisplayRecord* d) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  const Field* shade = VMdisplay_params<MeshFieldsParams>(d)->fields[0];
  mesh_shading(d);
  const bool want_colors = g_drawValueColors && shade;
  NodeArrays arrays;
  if (!arrays.allocate(m->node_count, false, want_colors, g_drawNormals != 0)) return log_failure(kStatusNoMemory);
  if (want_colors) fill_field(arrays.colors, shade, m->node_count);
  if (arrays.normals && m->boundary_elements && m->boundary_faces)
    VMfem_node_normals(arrays.normals, m->nodes, m->elements, m->boundary_elements,
                       reinterpret_cast<const std::int8_t*>(m->boundary_faces), m->boundary_count);
  VMfem_boundary_faces(m, nullptr, arrays.colors, arrays.normals);
}

void VMoutline_mesh_boundary_display(DisplayRecord* d) {
  g_drawTransparency = d->transparency;
  VMoutline_box_display(d);
}

// ---- kind 20: source points ---------------------------------------------------------

namespace {

struct PointSizing {
  double across = 0, in_z = 0;
};

// Whether point n is shown and its half sizes; false when it is not.
bool point_selected(const SourcePointParams* p, std::size_t n, double* value) {
  *value = p->shade_field->get_value(p->shade_field, n);
  if (!p->crossplot && (*value < p->value_min || *value > p->value_max)) return false;
  for (int s = 0; s < 2; ++s) {
    const Field* f = p->select_field[s];
    if (!f) continue;
    const double v = f->get_value(f, n);
    if (v < p->select_range[s][0] || v > p->select_range[s][1]) return false;
  }
  return true;
}

PointSizing point_size(const SourcePointParams* p, double value) {
  const double vrange = p->value_max - p->value_min, wrange = p->weight_max - p->weight_min, zs = z_scale;
  PointSizing s;
  if (p->value_min == p->value_max) {
    s.across = 0.5 * wrange;
    s.in_z = 0.5 * wrange / zs;
  } else {
    const double t = std::max(value - p->value_min, 0.0);
    s.across = p->weight_min + t * wrange / vrange;
    s.in_z = p->weight_min / zs + t * wrange / (zs * vrange);
  }
  return s;
}

// The point grid and parameters of a source-point display, or null (logged)
// when it cannot be drawn. Marker heights divide by the vertical
// exaggeration, so a non-positive z scale draws nothing.
const PointGrid* source_points_of(DisplayRecord* d, const SourcePointParams** out) {
  Grid* g = grid_of(d);
  const auto* p = VMdisplay_params<SourcePointParams>(d);
  if (!g || g->type != kGridPoints || !p->shade_field || !(z_scale > 0.0f)) {
    log_failure(kStatusBadArgument);
    return nullptr;
  }
  *out = p;
  return static_cast<const PointGrid*>(g);
}

}  // namespace

void VMdraw_source_points_display(DisplayRecord* d) {
  const SourcePointParams* p = nullptr;
  const PointGrid* g = source_points_of(d, &p);
  if (!g) return;
  Shader* sh = shader_of(d);
  g_drawShader = sh;
  g_drawTransparency = d->transparency;
  g_drawNormals = 0;
  g_drawColorMode = 1;
  emit_material(sh);
  SetActiveShader(sh);
  StripCapture cap{nullptr, nullptr, nullptr, 0};
  if (capturing()) {
    cap.positions = static_cast<float*>(quandor::sys::fail::malloc(4 * 3 * sizeof(float)));
    cap.normals = static_cast<float*>(quandor::sys::fail::malloc(4 * 3 * sizeof(float)));
    cap.colors = static_cast<float*>(quandor::sys::fail::malloc(4 * 4 * sizeof(float)));
    if (!cap.positions || !cap.normals || !cap.colors) log_failure(kStatusNoMemory);  // drawn, not captured
  }
  // Faces of the cube over corners 0..7 (box corner numbering), outward, in strip order.
  static const int kFaces[6][4] = {{0, 3, 1, 2}, {4, 5, 7, 6}, {0, 1, 4, 5}, {3, 7, 2, 6}, {0, 4, 3, 7}, {1, 2, 5, 6}};
  for (int n = 0; n < g->node_count; ++n) {
    if (g_abortRequested.load()) break;
    double value;
    if (!point_selected(p, std::size_t(n), &value)) continue;
    const PointSizing s = point_size(p, value);
    float rgb[3];
    ShaderColorOfValue(sh, static_cast<float>(value), rgb);
    const float color[4] = {rgb[0], rgb[1], rgb[2], 1.0f - d->transparency};
    const float* c = g->nodes + 3 * std::size_t(n);
    const float box[6] = {float(c[0] - s.across), float(c[0] + s.across), float(c[1] - s.across),
                          float(c[1] + s.across), float(c[2] - s.in_z),   float(c[2] + s.in_z)};
    float corners[8][3];
    box_corners(box, corners);
    for (const auto& face : kFaces) {
      NodeVertex q[4] = {};
      for (int v = 0; v < 4; ++v) std::copy(corners[face[v]], corners[face[v]] + 3, q[v].position);
      VMemit_quad(&q[0], &q[1], &q[2], &q[3], color, cap.positions && cap.normals && cap.colors ? &cap : nullptr);
    }
  }
  std::free(cap.positions);
  std::free(cap.normals);
  std::free(cap.colors);
}

void VMoutline_source_points_display(DisplayRecord* d) {
  const SourcePointParams* p = nullptr;
  const PointGrid* g = source_points_of(d, &p);
  if (!g) return;
  OutlineState state(d);
  float rgba[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, rgba);
  glColor4f(rgba[0], rgba[1], rgba[2], 1.0f - d->transparency);
  for (int n = 0; n < g->node_count; ++n) {
    if (g_abortRequested.load()) break;
    double value;
    if (!point_selected(p, std::size_t(n), &value)) continue;
    const PointSizing s = point_size(p, value);
    const float* c = g->nodes + 3 * std::size_t(n);
    const float box[6] = {float(c[0] - s.across), float(c[0] + s.across), float(c[1] - s.across),
                          float(c[1] + s.across), float(c[2] - s.in_z),   float(c[2] + s.in_z)};
    outline_box(box, d->mode);
  }
}

// ---- the table -------------------------------------------------------------------------

const DisplayDrawRow DisplayDrawTable[kDisplayKindCount] = {
    {nullptr, nullptr},
    {VMdraw_box_display, VMoutline_box_display},
    {VMdraw_isosurface_display, VMoutline_isosurface_display},
    {VMdraw_slice_display, VMoutline_slice_display},
    {VMdraw_value_band_display, VMoutline_value_band_display},
    {VMdraw_cutaway_display, VMoutline_cutaway_display},
    {VMdraw_block_display, VMoutline_block_display},
    {VMdraw_boundary_display, VMoutline_boundary_display},
    {VMdraw_plane_display, VMoutline_plane_display},
    {VMdraw_grid_outline_display, VMoutline_grid_outline_display},
    {VMdraw_sub_block_display, VMoutline_block_display},
    {VMdraw_range_slice_display, VMoutline_range_slice_display},
    {VMdraw_probe_display, VMoutline_probe_display},
    {VMdraw_envelope_display, VMoutline_envelope_display},
    {nullptr, nullptr},
    {VMdraw_mesh_cut_display, VMoutline_mesh_plane_display},
    {VMdraw_mesh_isosurface_display, VMoutline_mesh_isosurface_display},
    {nullptr, VMoutline_box_display},
    {VMdraw_mesh_section_display, VMoutline_mesh_plane_display},
    {VMdraw_mesh_boundary_display, VMoutline_mesh_boundary_display},
    {VMdraw_source_points_display, VMoutline_source_points_display},
};
