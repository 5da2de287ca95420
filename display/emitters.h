// Coloured triangle and contour emitters, and the colour classes of values
// in the drawing shader's levels, with the node gradients and normals that
// the volume drawing algorithms share.
#pragma once

#include <cstdint>

#include "display/graphics_cache.h"

struct Shader;
struct Field;
struct FemMesh;

// One vertex of a row or of an edge point.
struct NodeVertex {
  float position[3];
  float normal[3];      // shading normal (not normalised)
  float grid_index[3];  // i, j, k in index space
  float field_value;    // the colour field's value: band boundaries are cut at it
  float scan_value;     // the value being scanned (iso field, band field, plane distance)
  float color_value;    // the value whose colour class is looked up
  float color[4];       // RGBA; red below -0.005 marks a band colour that is not drawn
  std::int32_t cls;     // colour class: -1 below the first level, nlevels above the last
};

// Six vertices of a strip (first to sixth).
struct Strip6 {
  const NodeVertex* v[6];
};

// Drawing state, set by each draw function through its draw context
// (display/draw_context.h) before it draws.
extern Shader* g_drawShader;
extern int g_drawColorMode;
extern std::uint8_t g_drawNormals;
extern std::uint8_t g_drawValueColors;

// Per component: for t >= 0 out = a + t (b - a); for t < 0 the same point
// at |t| computed from b's end, out = b - (1 - |t|) (b - a).
void VMlerp_point(const NodeVertex* a, const NodeVertex* b, NodeVertex* out, float t);
void VMlerp_normal(const NodeVertex* a, const NodeVertex* b, NodeVertex* out, float t);

// Draws one triangle cut into the drawing shader's colour bands; captures
// each drawn band (the capture's arrays hold six vertices).
void VMemit_class_triangle(NodeVertex p, NodeVertex q, NodeVertex r, StripCapture* capture);
// One strip through the record's second, third, first, fourth, sixth and
// fifth vertex; captured with normals and colours.
void VMemit_strip6(const Strip6* strip, StripCapture* capture);
// Draws the level lines that cross the triangle.
void VMemit_class_contours(NodeVertex p, NodeVertex q, NodeVertex r);

// What the band emitter sends, as a test or an exporter sees it: each
// emitted strip's vertices in strip order.
using EmitObserver = void (*)(const NodeVertex* vertices, int count, void* context);
void VMset_emit_observer(EmitObserver observer, void* context);

// Colour class lookup over the drawing shader's levels, one per drawing pass.
struct ClassCursor {
  int top;        // nlevels - 1
  int state;      // 0 within the levels, 1 below, 2 above
  float upper;    // upper bound of the cached band (exclusive)
  float lower;    // lower bound (inclusive)
  float cls;      // the cached class
  const float* levels;
  const float* source;  // ramp entry (state 0) or below / above colour
  const void* first_entry;
  float alpha;
  NodeVertex* vertex;  // the vertex to colour; set before each lookup
};

void VMinit_class_cursor(ClassCursor* cursor, float alpha);
void VMclass_of_value(ClassCursor* cursor);
// Colours a vertex of a drawing pass by the colouring mode (the node's
// colour-field value given).
void VMcolor_vertex(ClassCursor* cursor, NodeVertex* vertex, float field_value);

// Gradient of `field` at node (i fastest, k slowest) of a structured grid:
// least squares over the six neighbours. A degenerate neighbourhood (zero
// determinant) gives the zero vector.
void VMcurvi_gradient(float out[3], const Field* field, int k, int j, int i);
// The same by differences along the axes of a uniform grid; an axis of one
// node or two coincident coordinates gives 0 for that component.
void VMgrid_gradient(float out[3], const Field* field, int k, int j, int i);
// Elements cut by the plane coordinate[axis] = value; a new list ended by
// -1, or null when none is cut. 28433, 28094, 28034.
int VMfem_plane_elements(const FemMesh* mesh, int axis, double value, int** out_list);
// The three nodes of face `face` (0..3, the face opposite element node
// `face`) of the element with nodes `element_nodes`, in the face table's
// order turned, where needed, so that (b - a) x (c - a) points away from the
// element (out of the mesh for a boundary face) whichever way the element's
// own nodes wind.
void VMfem_outward_face(const float* nodes, const int* element_nodes, int face, int out[3]);
// Node normals from boundary faces, each face's normal taken outward.
void VMfem_node_normals(float* normals, const float* nodes, const int* elements, const int* face_elements,
                        const std::int8_t* face_numbers, int count);
void VMfem_gradient_normals(float* normals, const float* values, const float* nodes, const int* elements,
                            int node_count, int element_count);
