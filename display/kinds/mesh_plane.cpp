// The mesh cut (kind 15) and mesh section (kind 18): a plane through a tetrahedral mesh.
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

// --- kinds 15 mesh cut, 18 mesh section ---

void mesh_plane_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // Starts with the plane (0, 0, 1, 0): its normal points along z and its constant term is zero.
  // The z scale is stored beside it, for replane to use on re-validation.
  params<MeshPlaneParams>(d) = {f.field, 0, 0, 0, {0, 0, 1, 0}, f.z_scale, 0};
}

bool mesh_plane_revalidate(DisplayRecord* d, const DisplayRevalidation& c) {
  auto& p = params<MeshPlaneParams>(d);
  // The field's answer is only the starting value. There is no early return, so replane also runs
  // when the field already forces a redraw and the plane does not fall behind.
  bool changed = field_changed(p.shade_field);
  replane(c, p.plane, p.plane_z_scale, p.pitch, p.yaw, p.distance, changed);
  return changed;
}

}  // namespace

const DisplayParamOps kMeshPlaneParams = {mesh_plane_defaults, mesh_plane_revalidate, shade_field_of<MeshPlaneParams>,
                                          nullptr, nullptr, nullptr, nullptr};

namespace {
// Draws both kinds by treating the plane as an isosurface of a per-node value. A section stops
// after that face; a cut goes on to draw the mesh's outer faces, clipped at the same level.
void mesh_plane(DisplayRecord* d, DrawContext& c, bool cut) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  auto* p = VMdisplay_params<MeshPlaneParams>(d);
  mesh_shading(d, c);
  // Only the clipped outer faces use node normals, so a section does not allocate them.
  const bool want_normals = cut && c.normals();
  const bool want_colors = c.value_colors() && p->shade_field;
  NodeArrays arrays;
  if (!arrays.allocate(m->node_count, true, want_colors, want_normals)) return log_failure(kStatusNoMemory);
  fill_distances(arrays.values, m, p->plane);
  if (want_colors) fill_field(arrays.colors, p->shade_field, m->node_count);
  if (want_normals && m->boundary_elements && m->boundary_faces)
    VMfem_node_normals(arrays.normals, m->nodes, m->elements, m->boundary_elements,
                       reinterpret_cast<const std::int8_t*>(m->boundary_faces), m->boundary_count);
  // The flat face is drawn with normals off. The setting is read before it is cleared because the
  // clipped faces need it back; a section leaves it off, which is fine as draw functions set their
  // own state first.
  const bool normals_flag = c.normals();
  c.set_normals(false);
  // The plane ax + by + cz + d = 0 is the level -d of ax + by + cz, hence the negated last entry:
  // (0, 0, 1, -5) gives the level 5. If this face fails, the clipped faces are not drawn either.
  if (VMfem_isosurface(m, arrays.values, arrays.colors, nullptr, -p->plane[3]) != kStatusSuccess) return;
  if (!cut) return;
  c.set_normals(normals_flag);
  // Must use the same values and level as the face above, or the clipped faces would not meet it.
  // The cut side is passed on to choose the part that is drawn.
  VMfem_clipped_faces(m, arrays.values, arrays.colors, arrays.normals, -p->plane[3], static_cast<int>(p->cut_side));
}
}  // namespace

void VMdraw_mesh_cut_display(DisplayRecord* d, DrawContext& c) { mesh_plane(d, c, true); }
void VMdraw_mesh_section_display(DisplayRecord* d, DrawContext& c) { mesh_plane(d, c, false); }

void VMoutline_mesh_plane_display(DisplayRecord* d, DrawContext& c) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  // Created before the outline is drawn and held until the function returns, so that its drawing
  // state covers the call below.
  OutlineState state(d, c);
  VMoutline_mesh_plane(m, VMdisplay_params<MeshPlaneParams>(d)->plane);
}
