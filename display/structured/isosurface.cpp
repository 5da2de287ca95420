// Isosurfaces by marching cubes over the two-worker row pipeline.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"

using namespace quandor::display::detail;

int g_lightingPreference = 1;

namespace {

// Everything one isosurface pass keeps per cell.
struct CellState {
  NodeVertex edge[12];
  CornerMark snap[12];
  int snapped;
  double t[12];  // where each edge vertex lies between the edge's corners
  int column;    // the cell whose edge vertices the slots hold (-2: none)
  // Per cut edge: from its corner below the threshold to its corner above
  // (the direction of rising values there).
  float uphill[12][3];
};

// The edges a cell shares with the cell before it along the row, as (edge
// of the cell before, edge of this cell): both join the same two nodes in
// the same direction, so their vertices are the same.
constexpr int kSharedEdges[4][2] = {{1, 3}, {5, 7}, {9, 8}, {10, 11}};

// out = a + t (b - a) per component; out never overlaps a or b.
inline void lerp3(float* __restrict out, const float* a, const float* b, float t) {
  const float r[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
  out[0] = r[0], out[1] = r[1], out[2] = r[2];
}

// The cell's cut edges as the recorded strips hold their vertices: per
// edge the normal made ready for GL (at unit length, times the lighting
// flip) and then the position. Used when every vertex's normal is its
// interpolated gradient normal finished alone, so an edge's vertex is the
// same in every strip that uses it and is made once per edge.
struct ReadyEdges {
  float nv[12][6];
  int column;  // the cell whose edges nv holds (-2: none)
  bool arrays = false;  // GL's client array state is pushed
};

// The vertex of the edge from corner a to corner b at tf into o (normal,
// position), its normal finished as finish_normals finishes a gradient
// normal (scaled by flip / length).
inline void ready_edge(float* __restrict o, const NodeVertex& a, const NodeVertex& b, float tf, float flip) {
  lerp3(o + 3, a.position, b.position, tf);
  float n[3];
  lerp3(n, a.normal, b.normal, tf);
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0.0f) {
    const float s = flip / length;
    o[0] = n[0] * s, o[1] = n[1] * s, o[2] = n[2] * s;
  } else {
    o[0] = n[0], o[1] = n[1], o[2] = n[2];
  }
}

// One strip of ready edge vertices, recorded as cell_strip records a
// cell's strip (colours: `one_color` for every vertex, when given) and
// drawn from its record: the record's vertices are GL's interleaved
// normal-and-position layout (behind each vertex's colour), so GL reads the
// strip from there in one call instead of two calls a vertex. The colour
// is set once before the strip, as cell_strip sets it.
void ready_strip(const float (*nv)[6], const std::int8_t* list, int n, const float* one_color) {
  const bool colors = one_color != nullptr;
  float* const record = VMcache_reserve_strip(std::uint32_t(n), 1, colors ? 1 : 0);
  if (colors) glColor4fv(one_color);
  if (!record) {
    // Nothing records (memory ran out): drawn vertex by vertex.
    glBegin(GL_TRIANGLE_STRIP);
    for (int q = 0; q < n; ++q) glNormal3fv(nv[list[q]]), glVertex3fv(nv[list[q]] + 3);
    glEnd();
    return;
  }
  float* d = record;
  for (int q = 0; q < n; ++q) {
    if (colors) std::memcpy(d, one_color, 4 * sizeof(float)), d += 4;
    std::memcpy(d, nv[list[q]], 6 * sizeof(float));
    d += 6;
  }
  glInterleavedArrays(GL_N3F_V3F, colors ? 10 * sizeof(float) : 0, colors ? record + 4 : record);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, n);
}

// The case's primitives from ready edge vertices, as draw_case_groups
// draws them.
void draw_ready_case(const CubeCase& cc, const float (*nv)[6], const float* one_color) {
  int at = 0;
  for (int g = 0; g < 2; ++g) {
    const int kind = cc.group[g][0], count = cc.group[g][1];
    if (kind == 1) {
      ready_strip(nv, cc.edges + at, count, one_color);
      at += count;
    } else if (kind == 2) {
      for (int t = 0; t < count; ++t, at += 3) ready_strip(nv, cc.edges + at, 3, one_color);
    }
  }
}

bool valid_block(const StructuredGrid* grid, const IndexBlock* b) {
  return b->i0 <= b->i1 && b->j0 <= b->j1 && b->k0 <= b->k1 && b->i1 < grid->dims[0] && b->j1 < grid->dims[1] &&
         b->k1 < grid->dims[2];
}

}  // namespace

namespace quandor::display::detail {
bool structured_args(const StructuredGrid* grid, const IndexBlock* block) {
  return grid && block && grid->type == kGridStructured && valid_block(grid, block);
}
}  // namespace quandor::display::detail

int VMdraw_isosurface(const StructuredGrid* grid, const Field* iso_field, const Field* color_field,
                      const IndexBlock* block, double threshold) {
  if (!structured_args(grid, block) || !iso_field || !iso_field->get_value) return kStatusBadArgument;
  if (!color_field || !color_field->get_value) color_field = iso_field;
  // Half-cell colouring (mode 8) draws each cell in the colour of its corner-0 node.
  const WholeCellColouring whole_cells;
  const int mode = g_drawColorMode;
  const bool symbolic = (color_field->flags & kFieldSymbol) != 0;
  const bool values = g_drawValueColors && !symbolic && color_field != iso_field;
  RowSet set(grid, color_field, 1, 0, 2, values ? 1 : 0, kScanFieldGradient);
  RowJob& job = set.job;
  job.scan_field = iso_field;
  job.threshold = threshold;
  job.edge_ends = 1;
  const float alpha = job.alpha;
  ClassCursor cursor{};
  if (mode != 1) VMinit_class_cursor(&cursor, alpha);

  // The template edge vertex: the threshold's colour and a zero normal.
  NodeVertex tmpl{};
  tmpl.field_value = static_cast<float>(threshold);
  tmpl.color_value = tmpl.field_value;
  tmpl.color[3] = alpha;
  if (mode != 1 && mode != 7) {
    cursor.vertex = &tmpl;
    VMclass_of_value(&cursor);
  }
  CellState cell;
  for (auto& e : cell.edge) e = tmpl;
  const bool flat = !g_drawNormals && mode != 6;
  const bool lerp_normals = g_drawNormals && mode != 6;
  const float flip = g_lightingPreference == 0 ? -1.0f : 1.0f;
  // Mode 6 draws contours without lighting; every other mode gets its
  // normals at unit length and facing the lit side.
  const NormalFinish finish{cell.uphill, flat, flip};
  const NormalFinish* shading = mode != 6 ? &finish : nullptr;
  // Gradient normals in the modes that draw whole strips in one colour or
  // none, recorded into a graphics cache: each edge vertex made once.
  const bool ready_modes = shading && !flat && lerp_normals && (mode == 1 || mode == 7);
  ReadyEdges ready;

  // A failed start or setup is shown by its routine and returned; a
  // synchronisation failure is shown and ends the pass.
  const int status = sweep_plane_pairs(set, block, [&](GridRow** rows, int vf, int vl, const PairBits& bits) {
    const NodeVertex* r0 = rows[0]->vertices;
    const NodeVertex* s0 = rows[1]->vertices;
    const NodeVertex* r1 = rows[7]->vertices;
    const NodeVertex* s1 = rows[8]->vertices;
    cell.column = -2;
    ready.column = -2;
    const bool use_ready = ready_modes && set.capture.positions && ExportCaptureMode != 1 && g_graphicsCaching == 1;
    if (bits.cut) {
      // The rows were computed a while ago and have left the caches: ask
      // for the corners of all the pair's cut cells before the first is drawn.
      for_each_cell(bits.cut, vf, vl, [&](int v) {
        for (const NodeVertex* row : {r0, s0, r1, s1}) {
          __builtin_prefetch(row + v);
          __builtin_prefetch(reinterpret_cast<const char*>(row + v + 2) - 1);
        }
        return true;
      });
    }
    // Cells the check worker found uncut give case 0 or 255; with sparse
    // rows their corners were not computed, so they are passed over here.
    return for_each_cell(bits.cut, vf, vl, [&](int v) {
      if (g_abortRequested.load(std::memory_order_relaxed)) return false;
      const NodeVertex* c[8] = {&r0[v], &r0[v + 1], &s0[v + 1], &s0[v], &r1[v], &r1[v + 1], &s1[v + 1], &s1[v]};
      int cs = 0;
      if (bits.cut) {
        cs = cell_case(bits, v);
      } else {
        for (int q = 0; q < 8; ++q)
          if (double(c[q]->scan_value) > threshold) cs |= 1 << (7 - q);
      }
      if (cs == 0 || cs == 255) return true;
      const CubeCase& cc = g_cubeCaseTable[cs];
      if (use_ready) {
        unsigned todo = cc.edge_mask;
        if (v == ready.column + 1) {
          // The cell before made the vertices of the face between them.
          for (const auto& shared : kSharedEdges) {
            const unsigned bit = 1u << shared[1];
            if (!(todo & bit)) continue;
            std::memcpy(ready.nv[shared[1]], ready.nv[shared[0]], sizeof ready.nv[0]);
            todo &= ~bit;
          }
        }
        ready.column = v;
        for (unsigned mask = todo; mask; mask &= mask - 1) {
          const int e = __builtin_ctz(mask);
          const NodeVertex& a = *c[g_cubeEdgeCorners[0][e]];
          const NodeVertex& b = *c[g_cubeEdgeCorners[1][e]];
          const double t = (threshold - double(a.scan_value)) / (double(b.scan_value) - double(a.scan_value));
          ready_edge(ready.nv[e], a, b, static_cast<float>(t), flip);
        }
        if (!ready.arrays) {
          // The strips are drawn from client arrays: GL's array state is
          // given back when the pass ends.
          glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
          ready.arrays = true;
        }
        draw_ready_case(cc, ready.nv, mode == 7 ? c[0]->color : nullptr);
        return true;
      }
      cell.snapped = 0;
      unsigned todo = cc.edge_mask;
      auto snap = [&](int e, double t) {
        cell.t[e] = t;
        cell.snap[e].coincides = 0;
        if ((t >= -0.005 && t <= 0.005) || (t >= 0.995 && t <= 1.005)) {
          cell.snap[e] = {1, t < 0.5 ? g_cubeEdgeCorners[0][e] : g_cubeEdgeCorners[1][e]};
          ++cell.snapped;
        }
      };
      if (v == cell.column + 1) {
        // The cell before computed the vertices of the face between them.
        for (const auto& shared : kSharedEdges) {
          const unsigned bit = 1u << shared[1];
          if (!(todo & bit)) continue;
          cell.edge[shared[1]] = cell.edge[shared[0]];
          for (int x = 0; x < 3; ++x) cell.uphill[shared[1]][x] = cell.uphill[shared[0]][x];
          snap(shared[1], cell.t[shared[0]]);
          todo &= ~bit;
        }
      }
      cell.column = v;
      for (unsigned mask = todo; mask; mask &= mask - 1) {
        const int e = __builtin_ctz(mask);  // the cut edges in edge order
        const NodeVertex& a = *c[g_cubeEdgeCorners[0][e]];
        const NodeVertex& b = *c[g_cubeEdgeCorners[1][e]];
        NodeVertex& out = cell.edge[e];
        const double t = (threshold - double(a.scan_value)) / (double(b.scan_value) - double(a.scan_value));
        const float tf = static_cast<float>(t);
        snap(e, t);
        lerp3(out.position, a.position, b.position, tf);
        const bool a_high = double(a.scan_value) > threshold;
        for (int x = 0; x < 3; ++x)
          cell.uphill[e][x] = a_high ? a.position[x] - b.position[x] : b.position[x] - a.position[x];
        if (values) {
          out.field_value = a.field_value + tf * (b.field_value - a.field_value);
          if (mode != 1 && mode != 7) {
            out.color_value = out.field_value;
            cursor.vertex = &out;  // the cached band first, a search only when it leaves it
            VMclass_of_value(&cursor);
          }
        }
        if (lerp_normals) lerp3(out.normal, a.normal, b.normal, tf);
      }
      draw_case_groups(cc.group, cc.edges, cell.edge, flat, cell.snap, cell.snapped, c[0]->color, &set.capture,
                       shading);
      return true;
    });
  });
  if (ready.arrays) glPopClientAttrib();
  return status;
}
