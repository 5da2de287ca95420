// Isosurfaces by marching cubes over the two-worker row pipeline.
#include "display/structured/isopara.h"

#include <algorithm>
#include <cmath>

#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"

using namespace quandor::display::detail;

namespace {

// Everything one isosurface pass keeps per cell.
struct CellState {
  NodeVertex edge[12];
  CornerMark snap[12];
  int snapped;
  // Per cut edge: from its corner below the threshold to its corner above
  // (the direction of rising values there).
  float uphill[12][3];
};

// The shading normals of one primitive made ready for GL: facet normals
// (whose direction follows the triangles' winding, which a grid that
// mirrors index space turns over) are turned to point up the field like
// gradient normals; then every normal is negated for one-sided lighting
// (it points to the lower values) and scaled to unit length.
void finish_normals(NodeVertex* const* p, int count, const int* edges, const CellState& cell, bool facets, float flip) {
  float up[3] = {0, 0, 0};
  if (facets)
    for (int q = 0; q < count; ++q)
      for (int x = 0; x < 3; ++x) up[x] += cell.uphill[edges[q]][x];
  for (int q = 0; q < count; ++q) {
    float* n = p[q]->normal;
    float sign = flip;
    if (facets && n[0] * up[0] + n[1] * up[1] + n[2] * up[2] < 0.0f) sign = -sign;
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f)
      for (int x = 0; x < 3; ++x) n[x] *= sign / length;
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
  const int saved_mode = g_drawColorMode;
  // Half-cell colouring (mode 8) draws each cell in the colour of its corner-0 node.
  if (g_drawColorMode == 8) g_drawColorMode = 7;
  const int mode = g_drawColorMode;
  const bool symbolic = (color_field->flags & kFieldSymbol) != 0;
  const bool values = g_drawValueColors && !symbolic && color_field != iso_field;
  const float alpha = 1.0f - g_drawTransparency;
  ClassCursor cursor{};
  if (mode != 1) VMinit_class_cursor(&cursor, alpha);

  RowSet set;
  RowJob& job = set.job;
  job.grid = grid;
  job.color_field = color_field;
  job.scan_field = iso_field;
  job.capture = &set.capture;
  job.row_axis = 0;
  job.advance_axis = 1;
  job.fixed_axis = 2;
  job.values_flag = values ? 1 : 0;
  job.scan_mode = kScanFieldGradient;
  job.alpha = alpha;
  job.threshold = threshold;
  GridRow** rows = set.pointers;

  int status = VMstart_isopara_threads();
  const int triple[3] = {0, 0, int(block->k0)};
  if (status == kStatusSuccess) status = VMsetup_isopara_rows(&job, set.rows, rows, block, triple, kPipelineRows);
  if (status == kStatusSuccess) {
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
    const bool shaded = mode != 6;  // mode 6 draws contours without lighting
    const float flip = g_lightingPreference == 0 ? -1.0f : 1.0f;
    const int j1 = int(block->j1);
    bool stop = false;
    for (int k = int(block->k0); k < int(block->k1) && !stop; ++k) {
      int j = 0;
      status = VMstart_isopara_plane(rows, block, k, &j);
      if (status != kStatusSuccess) break;  // a synchronisation failure ends the pass
      while (j < j1 && !stop) {
        int vf = 0, vl = 0, next = j1 + 1;
        status = VMnext_isopara_rows(k, j, int(block->k1), j1, rows, &vf, &vl, &next);
        if (status != kStatusSuccess) {
          stop = true;
          break;
        }
        const NodeVertex* r0 = rows[0]->vertices;
        const NodeVertex* s0 = rows[1]->vertices;
        const NodeVertex* r1 = rows[7]->vertices;
        const NodeVertex* s1 = rows[8]->vertices;
        // Cells the check worker found uncut give case 0 or 255; with sparse
        // rows their corners were not computed, so they are passed over here.
        const std::uint8_t* cut = pair_cut_cells(j);
        for (int v = vf; v < vl; ++v) {
          if (g_abortRequested.load(std::memory_order_relaxed)) {
            stop = true;
            break;
          }
          if (cut && !cut[v]) continue;
          const NodeVertex* c[8] = {&r0[v], &r0[v + 1], &s0[v + 1], &s0[v], &r1[v], &r1[v + 1], &s1[v + 1], &s1[v]};
          int cs = 0;
          for (int q = 0; q < 8; ++q)
            if (double(c[q]->scan_value) > threshold) cs |= 1 << (7 - q);
          if (cs == 0 || cs == 255) continue;
          const CubeCase& cc = g_cubeCaseTable[cs];
          cell.snapped = 0;
          for (int e = 0; e < 12; ++e) {
            if (!(cc.edge_mask & (1u << e))) continue;
            const NodeVertex& a = *c[g_cubeEdgeCorners[0][e]];
            const NodeVertex& b = *c[g_cubeEdgeCorners[1][e]];
            NodeVertex& out = cell.edge[e];
            const double t = (threshold - double(a.scan_value)) / (double(b.scan_value) - double(a.scan_value));
            const float tf = static_cast<float>(t);
            cell.snap[e].coincides = 0;
            if ((t >= -0.005 && t <= 0.005) || (t >= 0.995 && t <= 1.005)) {
              cell.snap[e] = {1, t < 0.5 ? g_cubeEdgeCorners[0][e] : g_cubeEdgeCorners[1][e]};
              ++cell.snapped;
            }
            for (int x = 0; x < 3; ++x) out.position[x] = a.position[x] + tf * (b.position[x] - a.position[x]);
            const bool a_high = double(a.scan_value) > threshold;
            for (int x = 0; x < 3; ++x) cell.uphill[e][x] = a_high ? a.position[x] - b.position[x] : b.position[x] - a.position[x];
            if (values) {
              out.field_value = a.field_value + tf * (b.field_value - a.field_value);
              if (mode != 1 && mode != 7) {
                out.color_value = out.field_value;
                cursor.vertex = &out;  // the cached band first, a search only when it leaves it
                VMclass_of_value(&cursor);
              }
            }
            if (lerp_normals)
              for (int x = 0; x < 3; ++x) out.normal[x] = a.normal[x] + tf * (b.normal[x] - a.normal[x]);
          }
          const float* corner0 = c[0]->color;
          int at = 0;
          for (int g = 0; g < 2; ++g) {
            const int kind = cc.group[g][0], count = cc.group[g][1];
            if (kind == 1) {
              NodeVertex* p[6];
              int list[6];
              for (int q = 0; q < count; ++q) list[q] = cc.edges[at + q], p[q] = &cell.edge[list[q]];
              if (flat) flat_normals(p, count, true, cell.snap, list, cell.snapped);
              if (shaded) finish_normals(p, count, list, cell, flat, flip);
              draw_cell_primitive(p, count, corner0, &set.capture);
              at += count;
            } else if (kind == 2) {
              for (int t = 0; t < count; ++t) {
                NodeVertex* p[3];
                int list[3];
                for (int q = 0; q < 3; ++q) list[q] = cc.edges[at + q], p[q] = &cell.edge[list[q]];
                if (flat) flat_normals(p, 3, false, nullptr, nullptr, 0);
                if (shaded) finish_normals(p, 3, list, cell, flat, flip);
                draw_cell_primitive(p, 3, corner0, &set.capture);
                at += 3;
              }
            }
          }
        }
        j = next;
      }
      if (status != kStatusSuccess) break;
      VMswap_check_rows();
    }
  }
  VMfree_isosurface_rows(&set.capture, &job, rows);
  g_drawColorMode = saved_mode;
  // A failed start or setup was shown by its routine and is returned; a
  // synchronisation failure was shown and ended the pass.
  return status;
}
