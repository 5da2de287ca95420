/*
 * Adds up the determinants of a mesh's tetrahedra in node coordinates, and beside them the same
 * amounts weighted by a field's four node values. The grid matrix enters once, after the loop,
 * because it stretches every tetrahedron by the same factor. Both outputs are zeroed before the
 * input is examined, so an early return leaves zeros in whichever were given.
 */
#include "analysis/measure/mesh_volume.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/workspace.h"

void ComputeMeshVolume(int weighting, const Dataset* mesh, int field_index, double* volume, double* weighted) {
  if (volume) *volume = 0.0;
  if (weighted) *weighted = 0.0;
  if (!mesh || !volume || !weighted || !mesh->grid || mesh->grid->type != kGridFemMesh) return;
  const auto* m = static_cast<const FemMesh*>(mesh->grid);
  const Field* field = nullptr;
  // A slot that is out of range or empty leaves the field null: the volume is still measured and
  // the weighted result stays 0.
  if (weighting && field_index >= 0 && field_index < mesh->nfields && mesh->fields) field = mesh->fields[field_index];
  if (!m->elements || !m->nodes) return;
  // Node indices the field's accessor may be given (a constant field takes any).
  const std::uint64_t readable =
      !field ? 0 : (field->flags & kFieldConstant) ? UINT64_MAX : VMfield_element_count(field);

  double sum = 0.0, weighted_sum = 0.0;
  const int* q = m->elements;
  for (int e = 0; e < m->element_count; ++e, q += 4) {
    if (q[0] < 0 || q[1] < 0 || q[2] < 0 || q[3] < 0 || q[0] >= m->node_count || q[1] >= m->node_count ||
        q[2] >= m->node_count || q[3] >= m->node_count)
      continue;
    const float* p0 = m->nodes + 3 * std::size_t(q[0]);
    const float* p1 = m->nodes + 3 * std::size_t(q[1]);
    const float* p2 = m->nodes + 3 * std::size_t(q[2]);
    const float* p3 = m->nodes + 3 * std::size_t(q[3]);
    const double a0 = double(p1[0]) - p0[0], a1 = double(p1[1]) - p0[1], a2 = double(p1[2]) - p0[2];
    const double b0 = double(p2[0]) - p0[0], b1 = double(p2[1]) - p0[1], b2 = double(p2[2]) - p0[2];
    const double c0 = double(p3[0]) - p0[0], c1 = double(p3[1]) - p0[1], c2 = double(p3[2]) - p0[2];
    // The magnitude is taken per tetrahedron, so mixed node orders cannot cancel out. Nodes at the
    // origin and one unit along each axis give d = 1, a volume of 1/6.
    const double d = std::fabs(a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0));
    sum += d;
    // A tetrahedron with a node beyond the readable values still counts in the volume but adds
    // nothing to the weighted sum.
    if (field && std::uint64_t(q[0]) < readable && std::uint64_t(q[1]) < readable &&
        std::uint64_t(q[2]) < readable && std::uint64_t(q[3]) < readable) {
      // The fourth, third, first and second node, added in that order.
      double w = field->get_value(field, std::size_t(q[3]));
      w += field->get_value(field, std::size_t(q[2]));
      w += field->get_value(field, std::size_t(q[0]));
      w += field->get_value(field, std::size_t(q[1]));
      weighted_sum += d * w;
    }
  }
  const float* g = m->matrix;
  const double det_m = double(g[0]) * (double(g[5]) * g[10] - double(g[6]) * g[9]) -
                       double(g[1]) * (double(g[4]) * g[10] - double(g[6]) * g[8]) +
                       double(g[2]) * (double(g[4]) * g[9] - double(g[5]) * g[8]);
  // w is a sum of four values, hence 24 = 6 * 4 below: d = 1 with the value 2 at each node gives 8
  // / 24 = 1/3, which is 2 times 1/6.
  const double scale = std::fabs(det_m);
  *volume = sum * scale / 6.0;
  *weighted = weighted_sum * scale / 24.0;
}
