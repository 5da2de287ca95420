// The mesh isosurface (kind 16): the isosurface of a field on a tetrahedral mesh.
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

// --- kind 16 mesh isosurface ---

void mesh_isosurface_defaults(DisplayRecord* d, const DisplayDefaults& f) {
  // Surface and colours start from the same field, with the threshold midway in its default range:
  // low 2 and high 10 give 6. The null lists tell the outline function to build them on first use.
  params<MeshIsosurfaceParams>(d) = {f.field, f.field, (f.low + f.high) / 2, {nullptr, nullptr, nullptr}};
}

bool mesh_isosurface_revalidate(DisplayRecord* d, const DisplayRevalidation&) {
  auto& p = params<MeshIsosurfaceParams>(d);
  return field_changed(p.iso_field) || field_changed(p.shade_field);
}

// The element lists belong to the template; the copy builds its own.
void mesh_isosurface_own_copy(DisplayRecord* d) {
  // The loop variable must be a reference to the pointer. With a plain copy the record would keep
  // the template's pointers, and both records would later free the same lists.
  for (void*& list : params<MeshIsosurfaceParams>(d).element_lists) list = nullptr;
}

// Frees the lists the outline function stored. An axis that was never outlined holds null, which
// std::free ignores. The pointers are not cleared, so the parameters must not be used for
// outlining afterwards.
void mesh_isosurface_release(DisplayRecord* d) {
  for (void* list : params<MeshIsosurfaceParams>(d).element_lists) std::free(list);
}

}  // namespace

const DisplayParamOps kMeshIsosurfaceParams = {mesh_isosurface_defaults, mesh_isosurface_revalidate,
                                               shade_field_of<MeshIsosurfaceParams>, nullptr, mesh_isosurface_own_copy,
                                               nullptr, mesh_isosurface_release};

void VMdraw_mesh_isosurface_display(DisplayRecord* d, DrawContext& c) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  auto* p = VMdisplay_params<MeshIsosurfaceParams>(d);
  // Without a field there is no surface to find, so this is logged as a bad argument; the outline
  // function returns silently in the same case.
  if (!p->iso_field) return log_failure(kStatusBadArgument);
  mesh_shading(d, c);
  const bool want_colors = c.value_colors() && p->shade_field;
  NodeArrays arrays;
  if (!arrays.allocate(m->node_count, true, want_colors, c.normals())) return log_failure(kStatusNoMemory);
  // The values must be filled first: both the gradient normals and the surface itself are computed
  // from them.
  fill_field(arrays.values, p->iso_field, m->node_count);
  if (want_colors) fill_field(arrays.colors, p->shade_field, m->node_count);
  // Normals follow the gradient of the field over the elements, not the mesh boundary as in the
  // boundary display, because the surface runs through the interior.
  if (arrays.normals)
    VMfem_gradient_normals(arrays.normals, arrays.values, m->nodes, m->elements, m->node_count, m->element_count);
  VMfem_isosurface(m, arrays.values, arrays.colors, arrays.normals, p->threshold);
}

void VMoutline_mesh_isosurface_display(DisplayRecord* d, DrawContext& c) {
  const FemMesh* m = mesh_of(d);
  if (!m) return;
  auto* p = VMdisplay_params<MeshIsosurfaceParams>(d);
  if (!p->iso_field) return;
  OutlineState state(d, c);
  // Outlines the surface by its contour on three planes, one across each axis through the middle
  // of the mesh's box.
  for (int a = 0; a < 3; ++a) {
    // The box holds two bounds per axis, side by side: axis 1 uses entries 2 and 3, so bounds of
    // 10 and 30 put the plane at 20. The cast makes the sum run in double.
    const double mid = 0.5 * (double(m->box[2 * a]) + m->box[2 * a + 1]);
    // The list of elements met by the plane is kept in the record and reused by later outlines. It
    // does not depend on the threshold, so changing that needs no new list.
    if (!p->element_lists[a]) {
      int* list = nullptr;
      const int s = VMfem_plane_elements(m, a, mid, &list);
      // A failure costs only this axis: the others are still outlined, and the entry stays null,
      // so the next outline tries again.
      if (s != kStatusSuccess) {
        log_failure(s);
        continue;
      }
      // The record owns the list from here on and releases it with std::free, so it must come from
      // the matching C allocator.
      p->element_lists[a] = list;
    }
    VMoutline_mesh_isosurface(m, static_cast<const int*>(p->element_lists[a]), a, mid, p->threshold, p->iso_field);
  }
}
