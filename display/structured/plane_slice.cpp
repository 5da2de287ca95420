// Plane slices: the polygon where a plane a x + b y + c z + d = 0 cuts the
// block, found as the isosurface of the signed distance at 0 and drawn with
// flat normals and the band-face primitives.
#include "display/structured/internal.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"

using namespace quandor::display::detail;

// Sweeps the block by pairs of neighbouring node planes and draws the polygon in each cell the
// plane cuts. The row job evaluates a x + b y + c z + d at the nodes as scan_value. The signs at a
// cell's eight corners then select a cube case, whose edges get interpolated vertices for
// draw_case_groups. The coefficients need no normalising, since a common positive factor cancels
// in the edge fraction.
int VMdraw_plane_slice(const StructuredGrid* grid, const Field* field, const IndexBlock* block,
                       const double plane[4]) {
  if (!structured_args(grid, block) || !field || !plane) return kStatusSuccess;
  const WholeCellColouring whole_cells;  // each cell in its corner-0 colour
  const int mode = g_drawColorMode;
  const bool symbolic = (field->flags & kFieldSymbol) != 0;
  const bool values = g_drawValueColors && !symbolic;
  RowSet set(grid, field, 1, 0, 2, values ? 1 : 0, kScanPlane);
  RowJob& job = set.job;
  for (int x = 0; x < 4; ++x) job.plane[x] = plane[x];
  ClassCursor cursor{};
  VMinit_class_cursor(&cursor, job.alpha);
  const bool flat = !g_drawNormals && mode != 6;
  sweep_plane_pairs(set, block, [&](GridRow** rows, int vf, int vl, const PairBits& bits) {
    const NodeVertex* r0 = rows[0]->vertices;
    const NodeVertex* s0 = rows[1]->vertices;
    const NodeVertex* r1 = rows[7]->vertices;
    const NodeVertex* s1 = rows[8]->vertices;
    NodeVertex edge[12];
    CornerMark marks[12];
    return for_each_cell(bits.cut, vf, vl, [&](int v) {
      if (g_abortRequested.load(std::memory_order_relaxed)) return false;
      // Corners 0 to 3 run round the cell's face in one plane, and 4 to 7 repeat that order in the
      // other. The case bits and g_cubeEdgeCorners both index this array, so its order must not
      // change.
      const NodeVertex* c[8] = {&r0[v], &r0[v + 1], &s0[v + 1], &s0[v], &r1[v], &r1[v + 1], &s1[v + 1], &s1[v]};
      int cs = 0;
      // Corner 0 sets bit 7 and corner 7 sets bit 0, so corner 0 alone gives case 128. A node
      // exactly on the plane counts as not positive.
      for (int q = 0; q < 8; ++q)
        if (c[q]->scan_value > 0.0f) cs |= 1 << (7 - q);
      if (cs == 0 || cs == 255) return true;
      const CubeCase& cc = g_cubeCaseTable[cs];
      int mark_count = 0;
      for (int e = 0; e < 12; ++e) {
        marks[e] = {0, 0};
        if (!(cc.edge_mask & (1u << e))) continue;
        const NodeVertex& P = *c[g_cubeEdgeCorners[0][e]];
        const NodeVertex& Q = *c[g_cubeEdgeCorners[1][e]];
        const float vp = P.scan_value, vq = Q.scan_value;
        // With vq = 3 and vp = -1, t is 3 / 4 = 0.75, three quarters of the way from Q to P.
        const float t = vp == vq ? 0.0f : vq / (vq - vp);  // measured from Q toward P
        // A crossing this close to an edge's end is marked with that end's corner number.
        if ((t >= -0.0005f && t <= 0.0005f) || (t >= 0.9995f && t <= 1.0005f)) {
          marks[e] = {1, t < 0.5f ? g_cubeEdgeCorners[1][e] : g_cubeEdgeCorners[0][e]};
          ++mark_count;
        }
        NodeVertex& out = edge[e];
        // Copying Q first gives a value to whatever the steps below leave alone, such as the class
        // of a symbolic field.
        out = Q;
        VMlerp_point(&Q, &P, &out, t);
        out.field_value = values ? Q.field_value + t * (P.field_value - Q.field_value) : 0.0f;
        out.scan_value = 0.0f;
        if (!symbolic && mode != 1 && mode != 7) {
          out.color_value = out.field_value;
          cursor.vertex = &out;
          VMclass_of_value(&cursor);
        }
        if (g_drawNormals) VMlerp_normal(&Q, &P, &out, t);
      }
      draw_case_groups(cc.group, cc.edges, edge, flat, marks, mark_count, c[0]->color, &set.capture);
      return true;
    });
  });
  // An aborted sweep also ends here with success.
  return kStatusSuccess;
}
