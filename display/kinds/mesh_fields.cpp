// The mesh without geometry (kind 17) and the mesh boundary (kind 19).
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

// --- kind 17 mesh without geometry, 19 mesh boundary ---

bool mesh_only_revalidate(DisplayRecord* d, const DisplayRevalidation&) {
  // Either field is enough for a redraw. The second field is not looked at once the first has
  // changed, and the re-validation argument is unused, so a moved grid alone does not count here.
  auto& p = params<MeshFieldsParams>(d);
  return field_changed(p.fields[0]) || field_changed(p.fields[1]);
}

// Sets the first field only, the one the draw function colours by; the second keeps its value.
void mesh_boundary_defaults(DisplayRecord* d, const DisplayDefaults& f) { params<MeshFieldsParams>(d).fields[0] = f.field; }

bool mesh_boundary_revalidate(DisplayRecord* d, const DisplayRevalidation&) {
  return field_changed(params<MeshFieldsParams>(d).fields[0]);
}

// Hands out the address of the field pointer rather than the field, so a caller can replace it in
// place; the result is null when the record yields no parameters.
Field** mesh_boundary_shade_field(DisplayRecord* d) {
  MeshFieldsParams* p = VMdisplay_params<MeshFieldsParams>(d);
  return p ? &p->fields[0] : nullptr;
}

}  // namespace

const DisplayParamOps kMeshOnlyParams = {nullptr, mesh_only_revalidate, nullptr, nullptr, nullptr, nullptr, nullptr};
const DisplayParamOps kMeshBoundaryParams = {mesh_boundary_defaults, mesh_boundary_revalidate, mesh_boundary_shade_field,
                                             nullptr, nullptr, nullptr, nullptr};

void VMdraw_mesh_boundary_display(DisplayRecord* d, DrawContext& c) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  const Field* shade = VMdisplay_params<MeshFieldsParams>(d)->fields[0];
  mesh_shading(d, c);
  // A null shading field is allowed: the boundary is then drawn without value colours and no
  // colour array is asked for.
  const bool want_colors = c.value_colors() && shade;
  NodeArrays arrays;
  // The false leaves out the per-node values, which only the isosurface and plane displays need.
  if (!arrays.allocate(m->node_count, false, want_colors, c.normals())) return log_failure(kStatusNoMemory);
  if (want_colors) fill_field(arrays.colors, shade, m->node_count);
  // Normals are computed from the boundary list alone, so both the element and the face array must
  // exist. This has to come before the faces are drawn, as the arrays are passed on below.
  if (arrays.normals && m->boundary_elements && m->boundary_faces)
    VMfem_node_normals(arrays.normals, m->nodes, m->elements, m->boundary_elements,
                       reinterpret_cast<const std::int8_t*>(m->boundary_faces), m->boundary_count);
  VMfem_boundary_faces(m, nullptr, arrays.colors, arrays.normals);
}

// Borrows the box outline, so outlining a boundary allocates no node arrays and does not walk the
// mesh here.
void VMoutline_mesh_boundary_display(DisplayRecord* d, DrawContext& c) {
  c.set_transparency(d->transparency);
  VMoutline_box_display(d, c);
}
