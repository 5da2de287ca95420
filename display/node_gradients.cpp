// Node gradients and normals, and the colour classes of values.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "display/emitters.h"
#include "model/fem_mesh.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "platform/sys/fail_inject.h"
#include "shading/shader.h"

namespace fail = quandor::sys::fail;

namespace {

// Node (i fastest, k slowest) of the field's structured grid.
struct NodeAccess {
  const Field* field;
  const StructuredGrid* grid;
  int n[3];  // node counts along i (fast), j, k (slow)
  // Must be checked before value or coord, since neither tests its indices.
  bool ok(int i, int j, int k) const { return i >= 0 && i < n[0] && j >= 0 && j < n[1] && k >= 0 && k < n[2]; }
  double value(int i, int j, int k) const {
    // Turns the three indices into a flat number with i fastest: for 4 x 3 x 2 nodes, node (1, 2,
    // 1) is 1 + 4 * (2 + 3 * 1) = 21. VMgrid_coordinate takes the slowest index first, hence the
    // reversed order in coord.
    return field->get_value(field, std::size_t(i) + std::size_t(n[0]) * (std::size_t(j) + std::size_t(n[1]) * k));
  }
  double coord(int axis, int i, int j, int k) const { return VMgrid_coordinate(grid, axis, k, j, i); }
};

// The grid type is tested before the cast to StructuredGrid. On false the caller must not use a,
// which may be unset.
bool access(const Field* f, NodeAccess& a) {
  if (!f || !f->grid || f->grid->type != kGridStructured || !f->get_value) return false;
  a.field = f;
  a.grid = static_cast<const StructuredGrid*>(f->grid);
  for (int d = 0; d < 3; ++d) a.n[d] = int(a.grid->dims[d]);
  return true;
}

double det3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Cramer's rule; false (and g untouched) for a zero determinant.
bool solve3(const double m[3][3], const double b[3], double g[3]) {
  // Each unknown is the determinant with its column replaced by b, divided by d. Just an exact
  // zero or a non-finite determinant is refused, so nearly singular systems still give an answer,
  // possibly a very large one.
  const double d = det3(m);
  if (d == 0.0 || !std::isfinite(d)) return false;
  for (int c = 0; c < 3; ++c) {
    double mc[3][3];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) mc[r][k] = (k == c) ? b[r] : m[r][k];
    g[c] = det3(mc) / d;
  }
  return true;
}

}  // namespace

// Least-squares gradient from up to six direct neighbours, so the grid lines may run in oblique
// directions. The output is zeroed first and stays zero when the field, the indices or the system
// cannot be used.
void VMcurvi_gradient(float out[3], const Field* field, int k, int j, int i) {
  out[0] = out[1] = out[2] = 0.0f;
  NodeAccess a;
  if (!access(field, a) || !a.ok(i, j, k)) return;
  double p[3];
  for (int c = 0; c < 3; ++c) p[c] = a.coord(c, i, j, k);
  const double v = a.value(i, j, k);
  const int step[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  double m[3][3] = {}, b[3] = {};
  for (const auto& s : step) {
    const int ni = i + s[0], nj = j + s[1], nk = k + s[2];
    if (!a.ok(ni, nj, nk)) continue;
    double d[3];
    for (int c = 0; c < 3; ++c) d[c] = a.coord(c, ni, nj, nk) - p[c];
    const double dv = a.value(ni, nj, nk) - v;
    for (int r = 0; r < 3; ++r) {
      // Adds one neighbour to the normal equations m g = b. On a unit grid with value 2x, the two
      // neighbours along x give m[0][0] = 2 and b[0] = 4, so g[0] = 2. Boundary nodes simply add
      // fewer terms.
      b[r] += d[r] * dv;
      for (int c = 0; c < 3; ++c) m[r][c] += d[r] * d[c];
    }
  }
  double g[3];
  if (!solve3(m, b, g)) return;  // degenerate neighbourhood: the zero vector
  for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(g[c]);
}

// Differences along one index axis use just the coordinate of the same number, so the result is
// the gradient where index axes run along coordinate axes. VMcurvi_gradient does not need that.
void VMgrid_gradient(float out[3], const Field* field, int k, int j, int i) {
  out[0] = out[1] = out[2] = 0.0f;
  NodeAccess a;
  if (!access(field, a) || !a.ok(i, j, k)) return;
  const int idx[3] = {i, j, k};
  for (int axis = 0; axis < 3; ++axis) {
    const int n = a.n[axis], at = idx[axis];
    if (n < 2) continue;  // one node: no neighbour to difference with
    auto node = [&](int offset, int& ni, int& nj, int& nk) {
      int q[3] = {i, j, k};
      q[axis] += offset;
      ni = q[0], nj = q[1], nk = q[2];
    };
    // Offsets of the two samples: 0 and 1 at the first node, -1 and 0 at the last, -1 and 1
    // between them.
    int lo = at == 0 ? 0 : -1;
    int hi = at == 0 ? 1 : (at == n - 1 ? 0 : 1);
    int i0, j0, k0, i1, j1, k1;
    node(lo, i0, j0, k0);
    node(hi, i1, j1, k1);
    // The real distance is used, so uneven spacing is allowed: coordinates 0, 1, 3 with values 0,
    // 2, 8 give 8 / 3 at the middle node.
    const double du = a.coord(axis, i1, j1, k1) - a.coord(axis, i0, j0, k0);
    if (du == 0.0) continue;  // coincident coordinates
    out[axis] = static_cast<float>((a.value(i1, j1, k1) - a.value(i0, j0, k0)) / du);
  }
}

// Lists the elements with nodes on both sides of an axis-aligned plane, closed by -1. The caller
// owns the list. When nothing is cut the result is success with a null list, so test the pointer
// before reading it.
int VMfem_plane_elements(const FemMesh* mesh, int axis, double value, int** out_list) {
  if (!out_list) return kStatusBadArgument;
  *out_list = nullptr;
  if (!mesh || axis < 0 || axis > 2 || mesh->element_count < 0) return kStatusBadArgument;
  // The extra entry leaves room for the closing -1 even if every element is cut, and avoids a
  // request for zero bytes.
  auto* list = static_cast<int*>(fail::malloc((std::size_t(mesh->element_count) + 1) * sizeof(int)));
  if (!list) return kStatusNoMemory;
  int count = 0;
  for (int e = 0; e < mesh->element_count; ++e) {
    int beyond = 0;
    for (int q = 0; q < 4; ++q) {
      const int node = mesh->elements[4 * e + q];
      if (node < 0 || node >= mesh->node_count) continue;
      // A node lying on the plane counts as not beyond, as a value equal to the threshold does in
      // VMtet_code. Heights 0.5, 0.5, 0.5, 1 are cut by a plane at 0.5, while 0.5, 0.5, 0.5, 0 are
      // not.
      if (value < mesh->nodes[3 * node + axis]) ++beyond;
    }
    if (beyond != 0 && beyond != 4) list[count++] = e;
  }
  if (count == 0) {
    std::free(list);
    return kStatusSuccess;
  }
  list[count] = -1;
  auto* shrunk = static_cast<int*>(fail::realloc(list, (std::size_t(count) + 1) * sizeof(int)));
  if (!shrunk) {
    std::free(list);
    return kStatusBadArgument;
  }
  *out_list = shrunk;
  return kStatusSuccess;
}

// Swaps two corners when the face's normal points to the opposite node. For a face (0,0,0),
// (1,0,0), (0,1,0) with the fourth node at (0,0,1) the dot product is 1, so the last two are
// exchanged. A flat element gives 0 and keeps the table's order.
void VMfem_outward_face(const float* nodes, const int* element_nodes, int face, int out[3]) {
  const int f = face & 3;
  for (int c = 0; c < 3; ++c) out[c] = element_nodes[kFemFaceNodes[f][c]];
  const float* pa = nodes + 3 * static_cast<std::size_t>(out[0]);
  const float* pb = nodes + 3 * static_cast<std::size_t>(out[1]);
  const float* pc = nodes + 3 * static_cast<std::size_t>(out[2]);
  const float* pd = nodes + 3 * static_cast<std::size_t>(element_nodes[f]);  // the node opposite the face
  const double u[3] = {double(pb[0]) - pa[0], double(pb[1]) - pa[1], double(pb[2]) - pa[2]};
  const double v[3] = {double(pc[0]) - pa[0], double(pc[1]) - pa[1], double(pc[2]) - pa[2]};
  const double w[3] = {double(pd[0]) - pa[0], double(pd[1]) - pa[1], double(pd[2]) - pa[2]};
  const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // A normal toward the element's fourth node points into the element.
  if (n[0] * w[0] + n[1] * w[1] + n[2] * w[2] > 0) std::swap(out[1], out[2]);
}

// Gives the nodes of the listed faces unit normals pointing outward. Entries of other nodes are
// not written, so the caller must not expect them to be cleared.
void VMfem_node_normals(float* normals, const float* nodes, const int* elements, const int* face_elements,
                        const std::int8_t* face_numbers, int count) {
  auto face_node = [&](int f, int c) {
    int outward[3];
    VMfem_outward_face(nodes, elements + 4 * face_elements[f], face_numbers[f], outward);
    return outward[c];
  };
  // Clearing is a pass of its own because faces share nodes; clearing while adding would wipe what
  // earlier faces contributed.
  for (int f = 0; f < count; ++f)
    for (int c = 0; c < 3; ++c) {
      float* n = normals + 3 * face_node(f, c);
      n[0] = n[1] = n[2] = 0.0f;
    }
  for (int f = 0; f < count; ++f) {
    const float* pa = nodes + 3 * face_node(f, 0);
    const float* pb = nodes + 3 * face_node(f, 1);
    const float* pc = nodes + 3 * face_node(f, 2);
    const double u[3] = {double(pb[0]) - pa[0], double(pb[1]) - pa[1], double(pb[2]) - pa[2]};
    const double v[3] = {double(pc[0]) - pa[0], double(pc[1]) - pa[1], double(pc[2]) - pa[2]};
    // The cross product is left unscaled: its length is twice the face's area, so larger faces
    // weigh more in the sum.
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    for (int c = 0; c < 3; ++c) {
      float* out = normals + 3 * face_node(f, c);
      for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(out[k] + n[k]);
    }
  }
  // A shared node comes up several times here, which is harmless because its normal already has
  // unit length after the first. A zero sum stays zero.
  for (int f = 0; f < count; ++f)
    for (int c = 0; c < 3; ++c) {
      float* n = normals + 3 * face_node(f, c);
      const double len2 = double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2];
      if (len2 > 0) {
        const double len = std::sqrt(len2);
        for (int k = 0; k < 3; ++k) n[k] = static_cast<float>(n[k] / len);
      }
    }
}

// Assumes the value varies linearly in an element, solves for that gradient and adds it to the
// four nodes. Elements count equally whatever their volume, and the results point toward higher
// values.
void VMfem_gradient_normals(float* normals, const float* values, const float* nodes, const int* elements,
                            int node_count, int element_count) {
  for (int i = 0; i < 3 * node_count; ++i) normals[i] = 0.0f;
  for (int e = 0; e < element_count; ++e) {
    const int* q = elements + 4 * e;
    const float* pa = nodes + 3 * q[0];
    double m[3][3], b[3];
    for (int r = 0; r < 3; ++r) {
      const float* p = nodes + 3 * q[r + 1];
      // Row r is the edge from node 0 to node r + 1 and b[r] the value change along it. Unit axis
      // edges with values 1, 3, 1, 1 give b = 2, 0, 0 and the gradient (2, 0, 0).
      for (int c = 0; c < 3; ++c) m[r][c] = double(p[c]) - pa[c];
      b[r] = double(values[q[r + 1]]) - values[q[0]];
    }
    double g[3];
    if (!solve3(m, b, g)) continue;  // flat element
    for (int n = 0; n < 4; ++n)
      for (int c = 0; c < 3; ++c) normals[3 * q[n] + c] = static_cast<float>(normals[3 * q[n] + c] + g[c]);
  }
  for (int n = 0; n < node_count; ++n) {
    float* v = normals + 3 * n;
    const double len2 = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
    if (len2 > 0) {
      const double len = std::sqrt(len2);
      for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(v[k] / len);
    }
  }
}

// Pass a zeroed cursor: on the early return nothing is written, and a null levels is how later
// lookups know there are no classes. The cursor keeps pointers into g_drawShader, which must not
// change while it is in use.
void VMinit_class_cursor(ClassCursor* c, float alpha) {
  if (!c || g_drawColorMode == 1 || !g_drawShader || g_drawShader->nlevels <= 0) return;
  const Shader* sh = g_drawShader;
  c->top = sh->nlevels - 1;
  c->levels = sh->level;
  c->state = 0;
  c->first_entry = sh->help + 1;
  c->source = sh->help[1].intercept;
  c->cls = 0.0f;
  c->lower = sh->level[0];
  // With one or two levels the first band is empty (lower equals upper), so the first lookup goes
  // through the search.
  c->upper = c->top > 1 ? sh->level[1] : sh->level[0];
  c->alpha = alpha;
}

void VMclass_of_value(ClassCursor* c) {
  NodeVertex* vx = c->vertex;
  if (!vx || !c->levels) return;
  const float v = vx->color_value;
  const Shader* sh = g_drawShader;
  // The kept band includes its lower end but not its upper one. Neighbouring vertices often share
  // a band, which saves the search.
  if (!(c->lower <= v && v < c->upper)) {
    if (v < c->levels[0]) {
      c->state = 1, c->upper = c->levels[0], c->lower = v, c->cls = -1.0f, c->source = sh->below_color;
    } else if (v > c->levels[c->top]) {
      // The kept band starts just above the top level: a value equal to it
      // lies in the last band (or is class 0 with one level) whatever the
      // cursor saw before, so colours never depend on the order of lookups.
      const float top = c->levels[c->top];
      c->state = 2, c->upper = v, c->lower = std::nextafter(top, std::numeric_limits<float>::infinity());
      c->cls = float(c->top + 1);
      c->source = sh->above_color;
    } else {
      // Bisects ascending levels. For 0, 10, 20, 30 the value 15 moves lo to 1, then hi to 2:
      // class 1. The value 30 ends in class 2, the last band. One level makes lo and hi equal, and
      // the loop stops after one pass.
      int lo = 0, hi = c->top;
      do {
        const int mid = (lo + hi) / 2;
        if (v < c->levels[mid])
          hi = mid;
        else
          lo = mid;
      } while (hi - lo > 1);
      c->state = 0, c->cls = float(lo), c->lower = c->levels[lo], c->upper = c->levels[hi];
      c->source = sh->help[lo + 1].intercept;
    }
  }
  vx->cls = static_cast<std::int32_t>(c->cls);
  if (c->state == 0) {
    // Colour is recomputed even when the band was kept, because it varies linearly with the value
    // inside the band. The slopes are read straight after the intercepts, so the two arrays must
    // stay adjacent.
    const float* e = c->source;  // intercept[3], slope[3]
    for (int k = 0; k < 3; ++k) vx->color[k] = e[k] + e[3 + k] * v;
  } else {
    for (int k = 0; k < 3; ++k) vx->color[k] = c->source[k];
  }
  vx->color[3] = c->alpha;
}

void VMcolor_vertex(ClassCursor* c, NodeVertex* vx, float field_value) {
  const int mode = g_drawColorMode;
  if (mode == 1 || !g_drawShader) return;
  if (mode == 7 || mode == 8) {
    const Shader* sh = g_drawShader;
    // In these modes the value is itself a class number. Truncation puts -0.5 in class 0; nlevels
    // and above take the colour used for values over the top level, matching the class
    // VMclass_of_value gives them.
    const int cls = static_cast<int>(field_value);  // toward zero
    const float* rgb = cls < 0 ? sh->below_color : (cls >= sh->nlevels ? sh->above_color : sh->color[cls]);
    for (int k = 0; k < 3; ++k) vx->color[k] = rgb[k];
    vx->color[3] = c->alpha;
    vx->cls = cls;
    return;
  }
  // With value colours off, the vertex is coloured as if its value were 0.
  vx->color_value = g_drawValueColors ? field_value : 0.0f;
  c->vertex = vx;
  VMclass_of_value(c);
}
