/*
 * Cuts tetrahedral elements, or the faces on the mesh boundary, at a threshold and sends the
 * resulting triangles to OpenGL. In both paths a bit code is built from the node values; its low
 * bits pick a row of a triangle table and its other bits name the edges whose cut points must be
 * interpolated first. The finished points go to VMfem_emit_triangle, which branches on
 * g_drawColorMode. One zeroed ClassCursor and one MeshCapture last for a whole call, so the colour
 * band and the capture arrays carry over between triangles. An abort request ends the loop early,
 * and the call still returns success.
 */
#include "display/mesh/fem_draw.h"

#include <GL/gl.h>

#include <cstdlib>
#include <utility>

#include "display/emitters.h"
#include "display/graphics_cache.h"
#include "model/fem_mesh.h"
#include "model/status.h"
#include "model/status_codes.h"
#include "platform/sys/abort_flag.h"
#include "platform/sys/fail_inject.h"

// The index is the low four bits of VMtet_code. Complementary cases hold the same polygon wound
// the other way: case 1 is 0 3 2 and case 14 is 0 2 3. An entry changed without its complement
// makes part of the surface face backwards.
const TetCase g_tetCaseTable[16] = {
    {0, {{0, 0, 0}, {0, 0, 0}}},  // none
    {1, {{0, 3, 2}, {0, 0, 0}}},  // 0
    {1, {{0, 1, 4}, {0, 0, 0}}},  // 1
    {2, {{3, 2, 1}, {3, 1, 4}}},  // 0 1
    {1, {{2, 5, 1}, {0, 0, 0}}},  // 2
    {2, {{0, 3, 1}, {1, 3, 5}}},  // 0 2
    {2, {{0, 2, 5}, {0, 5, 4}}},  // 1 2
    {1, {{3, 5, 4}, {0, 0, 0}}},  // 0 1 2
    {1, {{4, 5, 3}, {0, 0, 0}}},  // 3
    {2, {{0, 4, 5}, {0, 5, 2}}},  // 0 3
    {2, {{0, 1, 5}, {3, 0, 5}}},  // 1 3
    {1, {{2, 1, 5}, {0, 0, 0}}},  // 0 1 3
    {2, {{2, 3, 1}, {3, 4, 1}}},  // 2 3
    {1, {{0, 4, 1}, {0, 0, 0}}},  // 0 2 3
    {1, {{0, 2, 3}, {0, 0, 0}}},  // 1 2 3
    {0, {{0, 0, 0}, {0, 0, 0}}},  // all
};

namespace {

// Face clipping: per node the bits it toggles; triangles per drawn-side
// case over points N0 N1 N2 (0..2) and P01 P12 P20 (3..5).
constexpr int kFaceNodeMasks[3] = {0x29, 0x1A, 0x34};
// Bit x, node pair x and point 3 + x belong together: 0x08 is the edge N0 N1, whose cut point is
// number 3.
constexpr int kFaceEdgeBits[3] = {0x08, 0x10, 0x20};
constexpr int kFaceEdgeNodes[3][2] = {{0, 1}, {1, 2}, {2, 0}};
// The index holds the kept nodes in bits 0..2. With N1 and N2 kept it is 6, and the quad N1 N2 P20
// P01 is split into 1 2 5 and 5 3 1, which keeps the winding of the face.
constexpr TetCase kFaceCases[8] = {
    {0, {{0, 0, 0}, {0, 0, 0}}}, {1, {{0, 3, 5}, {0, 0, 0}}}, {1, {{3, 1, 4}, {0, 0, 0}}},
    {2, {{0, 1, 5}, {5, 1, 4}}}, {1, {{4, 2, 5}, {0, 0, 0}}}, {2, {{0, 3, 2}, {3, 4, 2}}},
    {2, {{1, 2, 5}, {5, 3, 1}}}, {1, {{0, 1, 2}, {0, 0, 0}}},
};

constexpr int kNoCaptureMemory = 28470;  // capture arrays not available

bool capturing() { return g_graphicsCaching == 1 || ExportCaptureMode == 1; }

// Fraction of the way from a to b: threshold 5 between 2 and 8 gives 0.5. The callers use it on
// cut edges, where one value is above the threshold and the other is not, so the divisor is not
// zero.
float param(float threshold, float va, float vb) { return (threshold - va) / (vb - va); }

void lerp_position_normal(NodeVertex* out, const NodeVertex* a, const NodeVertex* b, float t) {
  VMlerp_point(a, b, out, t);
  VMlerp_normal(a, b, out, t);
}

void interpolate_plain(NodeVertex* out, const NodeVertex* a, const NodeVertex* b, float th, float va, float vb) {
  lerp_position_normal(out, a, b, param(th, va, vb));
  out->field_value = 0.0f;
}
void interpolate_value(NodeVertex* out, const NodeVertex* a, const NodeVertex* b, float th, float va, float vb) {
  const float t = param(th, va, vb);
  lerp_position_normal(out, a, b, t);
  out->field_value = a->field_value + t * (b->field_value - a->field_value);
}

// The result is not scaled to unit length; it is zero when the three points lie on one line.
void cross(float out[3], const float* p0, const float* p1, const float* p2) {
  const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const float v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

// The strip capture of one call: 12 vertices, or none while not capturing.
struct MeshCapture {
  // Null pointers stand for "not capturing", and free accepts them. The struct owns its arrays, so
  // keep it a local that is not copied.
  StripCapture strip{nullptr, nullptr, nullptr, 0};
  bool failed = false;
  MeshCapture() {
    if (!capturing()) return;
    strip.positions = static_cast<float*>(quandor::sys::fail::malloc(12 * 3 * sizeof(float)));
    strip.normals = static_cast<float*>(quandor::sys::fail::malloc(12 * 3 * sizeof(float)));
    strip.colors = static_cast<float*>(quandor::sys::fail::malloc(12 * 4 * sizeof(float)));
    // If one allocation fails, the destructor still frees the others. Callers must test failed
    // before get(), which looks at positions alone.
    failed = !strip.positions || !strip.normals || !strip.colors;
  }
  ~MeshCapture() {
    std::free(strip.positions);
    std::free(strip.normals);
    std::free(strip.colors);
  }
  StripCapture* get() { return strip.positions ? &strip : nullptr; }
};

// When normals is null, computed_normal is read instead and must be valid. Both optional arrays
// are indexed by mesh node number, not by the corner's place in the element.
void set_node(NodeVertex* v, const FemMesh* mesh, int node, const float* colors, const float* normals,
              const float* computed_normal) {
  const float* p = mesh->nodes + 3 * static_cast<std::size_t>(node);
  for (int a = 0; a < 3; ++a) {
    v->position[a] = p[a];
    v->normal[a] = normals ? normals[3 * static_cast<std::size_t>(node) + a] : computed_normal[a];
  }
  v->field_value = colors ? colors[node] : 0.0f;
}

int capture_failed() {
  ShowStatus(kNoCaptureMemory, kShowMessageBox);
  return kNoCaptureMemory;
}

}  // namespace

const TetEdgeInterpolator g_tetEdgeInterpolators[4] = {interpolate_plain, interpolate_value, interpolate_plain,
                                                      interpolate_value};

// Each node above the threshold toggles its own bit and its three edges, so an edge with both ends
// above cancels out. Nodes 0 and 1 above give 0xB01 ^ 0xC82 = 0x783: case 3 with edges 12, 20, 03
// and 13 cut. A value equal to the threshold counts as not above.
int VMtet_code(const float v[4], float threshold) {
  int code = 0;
  for (int n = 0; n < 4; ++n)
    if (v[n] > threshold) code ^= kTetNodeMasks[n];
  return code;
}

// VMinit_class_cursor leaves levels null when there is no shader to use or in mode 1; such
// vertices get class 0 and keep their colour fields.
void VMfem_color_vertex(ClassCursor* cursor, NodeVertex* vertex) {
  if (!cursor->levels) {
    vertex->cls = 0;
    return;
  }
  cursor->vertex = vertex;
  VMclass_of_value(cursor);  // keeps the cached band when the value lies inside it
}

// The class modes write colour and class into the three vertices, which is why they are not const.
// Modes 1 and 8 leave the cursor alone and draw with whatever colour is current.
void VMfem_emit_triangle(NodeVertex* a, NodeVertex* b, NodeVertex* c, ClassCursor* cursor, StripCapture* capture) {
  switch (g_drawColorMode) {
    case 1:
    case 8: {
      const NodeVertex* v[3] = {a, b, c};
      glBegin(GL_TRIANGLE_STRIP);
      for (const NodeVertex* x : v) {
        glNormal3fv(x->normal);
        glVertex3fv(x->position);
      }
      glEnd();
      if (capture && capturing()) {
        for (int i = 0; i < 3; ++i)
          for (int k = 0; k < 3; ++k) {
            capture->positions[3 * i + k] = v[i]->position[k];
            capture->normals[3 * i + k] = v[i]->normal[k];
          }
        // The count must be set before the strip is handed over; it is put back to 0 so that the
        // shared arrays start empty for the next triangle.
        capture->count = 3;
        VMcapture_strip(capture, 1, 0);
        capture->count = 0;
      }
      return;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      for (NodeVertex* x : {a, b, c}) {
        x->color_value = x->field_value;
        VMfem_color_vertex(cursor, x);
      }
      if (g_drawColorMode == 6) {
        // Lighting is not switched back on here, and the contours are not given the capture.
        glDisable(GL_LIGHTING);
        VMemit_class_contours(*a, *b, *c);
      } else {
        VMemit_class_triangle(*a, *b, *c, capture);
      }
      return;
    default:  // 0 and 7 draw nothing on meshes
      return;
  }
}

// Missing arrays count as nothing to draw and return success. Node numbers index the arrays
// unchecked, so they must be valid for the mesh and for the value, colour and normal arrays.
int VMfem_isosurface(const FemMesh* mesh, const float* values, const float* color_values, const float* normals,
                     double threshold) {
  if (!mesh || !values || !mesh->nodes || !mesh->elements) return kStatusSuccess;
  ClassCursor cursor{};
  VMinit_class_cursor(&cursor, 1.0f);
  MeshCapture cap;
  if (cap.failed) return capture_failed();
  const TetEdgeInterpolator interpolate = g_tetEdgeInterpolators[2 * (normals != nullptr) + (color_values != nullptr)];
  // The same float threshold serves the code and the interpolation; mixing it with the double
  // could put a cut point outside its edge.
  const float th = static_cast<float>(threshold);
  NodeVertex node[4];
  NodeVertex edge[6];
  for (int e = 0; e < mesh->element_count; ++e) {
    if (g_abortRequested.load()) break;
    const int* en = mesh->elements + 4 * static_cast<std::size_t>(e);
    const float v[4] = {values[en[0]], values[en[1]], values[en[2]], values[en[3]]};
    const int code = VMtet_code(v, th);
    // With no node above, or with all four above (code 0x00F), no edge bit is left and the element
    // holds no surface.
    if (!(code & kTetEdgeMask)) continue;
    // The table winds each triangle to face the higher values (the way the
    // gradient normals point) in a positively oriented element; in an
    // element wound the other way its last two corners are swapped, so that
    // the whole surface faces one way however the mesh's elements wind (two-
    // sided lighting turns round the normals of the triangles seen from
    // behind). The normals computed from the element's nodes turn with it.
    const bool reversed = !(VMfem_element_determinant(mesh, en) >= 0.0);
    float n012[3] = {0, 0, 0}, n3[3] = {0, 0, 0};
    if (!normals) {
      const float* p[4];
      for (int n = 0; n < 4; ++n) p[n] = mesh->nodes + 3 * static_cast<std::size_t>(en[n]);
      // Without given normals, nodes 0 to 2 take the normal of triangle 0 1 2 and node 3 that of
      // triangle 0 1 3. Swapping the last two points when reversed flips both.
      cross(n012, p[0], p[reversed ? 2 : 1], p[reversed ? 1 : 2]);
      cross(n3, p[0], p[reversed ? 3 : 1], p[reversed ? 1 : 3]);
    }
    for (int n = 0; n < 4; ++n) set_node(&node[n], mesh, en[n], color_values, normals, n == 3 ? n3 : n012);
    for (int x = 0; x < 6; ++x)
      if (code & kTetEdgeBits[x]) {
        int a = kTetEdgeNodes[x][0], b = kTetEdgeNodes[x][1];
        // From the node of lower number, so that the elements sharing the
        // edge compute the same point bit for bit (a watertight surface).
        if (en[a] > en[b]) std::swap(a, b);
        interpolate(&edge[x], &node[a], &node[b], th, v[a], v[b]);
      }
    // Just the cut edges were filled above, and the row for this code names no others. The swapped
    // indices turn 0 3 2 into 0 2 3 for a reversed element.
    const TetCase& tc = g_tetCaseTable[code & 0xF];
    for (int t = 0; t < tc.count; ++t)
      VMfem_emit_triangle(&edge[tc.edges[t][0]], &edge[tc.edges[t][reversed ? 2 : 1]],
                          &edge[tc.edges[t][reversed ? 1 : 2]], &cursor, cap.get());
  }
  return kStatusSuccess;
}

namespace {

// Shared loop of the two face routines; clip = false draws every face whole.
int draw_faces(const FemMesh* mesh, const float* values, const float* color_values, const float* normals,
               double threshold, int side, bool clip) {
  // The clipped routine also needs values; the whole-skin routine passes null for them, so that
  // test depends on clip.
  if (!mesh || !mesh->nodes || !mesh->elements || !mesh->boundary_elements || !mesh->boundary_faces)
    return kStatusSuccess;
  if (clip && !values) return kStatusSuccess;
  ClassCursor cursor{};
  VMinit_class_cursor(&cursor, 1.0f);
  MeshCapture cap;
  if (cap.failed) return capture_failed();
  const TetEdgeInterpolator interpolate = g_tetEdgeInterpolators[2 * (normals != nullptr) + (color_values != nullptr)];
  const float th = static_cast<float>(threshold);
  NodeVertex pt[6];
  for (int f = 0; f < mesh->boundary_count; ++f) {
    if (g_abortRequested.load()) break;
    const int element = mesh->boundary_elements[f];
    // The mask keeps the face number within 0..3. Entries with an element number out of range are
    // skipped rather than ending the loop.
    const int local = mesh->boundary_faces[f] & 3;
    if (element < 0 || element >= mesh->element_count) continue;
    const int* en = mesh->elements + 4 * static_cast<std::size_t>(element);
    // Faces wind outward (their normals lit from outside) whichever way the
    // element's nodes wind.
    int nn[3];
    VMfem_outward_face(mesh->nodes, en, local, nn);
    int code = 7;
    float v[3] = {0, 0, 0};
    if (clip) {
      // The low bits mark the nodes to keep. For side 0 they start clear and nodes above the
      // threshold set them; otherwise they start set and those nodes clear them. Side 1 with N0
      // above gives 7 ^ 0x29 = 0x2E: N1 and N2 kept, P01 and P20 cut.
      code = side ? 7 : 0;
      for (int n = 0; n < 3; ++n) {
        v[n] = values[nn[n]];
        if (v[n] > th) code ^= kFaceNodeMasks[n];
      }
      if (!(code & 7)) continue;
    }
    float face_normal[3] = {0, 0, 0};
    if (!normals)
      cross(face_normal, mesh->nodes + 3 * static_cast<std::size_t>(nn[0]), mesh->nodes + 3 * static_cast<std::size_t>(nn[1]),
            mesh->nodes + 3 * static_cast<std::size_t>(nn[2]));
    for (int n = 0; n < 3; ++n) set_node(&pt[n], mesh, nn[n], color_values, normals, face_normal);
    // A face kept whole has no cut edges and needs no interpolation; unclipped faces reach this
    // with the initial code 7.
    if ((code & 7) == 7) {
      VMfem_emit_triangle(&pt[0], &pt[1], &pt[2], &cursor, cap.get());
      continue;
    }
    for (int x = 0; x < 3; ++x)
      if (code & kFaceEdgeBits[x]) {
        int a = kFaceEdgeNodes[x][0], b = kFaceEdgeNodes[x][1];
        // Starting from the lower node number gives neighbouring faces the same cut point on their
        // common edge, matching the isosurface's rule.
        if (nn[a] > nn[b]) std::swap(a, b);
        interpolate(&pt[3 + x], &pt[a], &pt[b], th, v[a], v[b]);
      }
    const TetCase& fc = kFaceCases[code & 7];
    for (int t = 0; t < fc.count; ++t)
      VMfem_emit_triangle(&pt[fc.edges[t][0]], &pt[fc.edges[t][1]], &pt[fc.edges[t][2]], &cursor, cap.get());
  }
  return kStatusSuccess;
}

}  // namespace

// A side of 0 keeps the part above the threshold, and other values keep the rest.
int VMfem_clipped_faces(const FemMesh* mesh, const float* values, const float* color_values, const float* normals,
                        double threshold, int side) {
  return draw_faces(mesh, values, color_values, normals, threshold, side, true);
}

// The unnamed array is ignored; threshold and side have no effect because clip is false.
int VMfem_boundary_faces(const FemMesh* mesh, const float*, const float* color_values, const float* normals) {
  return draw_faces(mesh, nullptr, color_values, normals, 0.0, 0, false);
}
