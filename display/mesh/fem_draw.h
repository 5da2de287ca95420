// Drawing of tetrahedral meshes: isosurfaces by marching tetrahedra, the
// mesh skin clipped to one side of a threshold, and the whole skin.
//
// The caller (the mesh draw functions of the draw table) builds per-node
// arrays: values (field value or signed plane distance), optional colour
// values and optional normals (three floats per node), and sets the drawing
// state. The routines cut, interpolate, colour by g_drawColorMode and emit
// triangles, capturing them while g_graphicsCaching or ExportCaptureMode
// is 1. Main thread only.
#pragma once

#include <cstdint>

struct FemMesh;
struct NodeVertex;
struct ClassCursor;
struct StripCapture;

// Edge-crossing bits of the marching-tetrahedra code.
enum TetEdgeBit : int {
  kTetEdge01 = 0x800,
  kTetEdge12 = 0x400,
  kTetEdge20 = 0x200,
  kTetEdge03 = 0x100,
  kTetEdge13 = 0x080,
  kTetEdge23 = 0x040,
  kTetEdgeMask = 0xFC0,
};
// Per node: the bits a node above the threshold toggles.
inline constexpr int kTetNodeMasks[4] = {0xB01, 0xC82, 0x644, 0x1C8};
// Edge points: E01, E12, E20, E03, E13, E23 (first node, second node).
inline constexpr int kTetEdgeNodes[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
inline constexpr int kTetEdgeBits[6] = {kTetEdge01, kTetEdge12, kTetEdge20, kTetEdge03, kTetEdge13, kTetEdge23};

// Triangles per case (index = nodes above the threshold, bits 0..3): count
// and up to two triangles of edge-point numbers (0 E01 .. 5 E23).
struct TetCase {
  std::int8_t count;
  std::int8_t edges[2][3];
};
extern const TetCase g_tetCaseTable[16];

// The marching-tetrahedra code of one element whose node values are v[0..3].
int VMtet_code(const float v[4], float threshold);

// Per-edge interpolation: (out, a, b, threshold, value a, value b).
using TetEdgeInterpolator = void (*)(NodeVertex* out, const NodeVertex* a, const NodeVertex* b, float threshold,
                                     float va, float vb);
// By 2 x (normals given) + (colour values given). The normal of an edge
// point is always interpolated from its nodes' normals (given or computed).
extern const TetEdgeInterpolator g_tetEdgeInterpolators[4];

// 28433; 28470 (shown) when the capture arrays cannot be allocated.
int VMfem_isosurface(const FemMesh* mesh, const float* values, const float* color_values, const float* normals,
                     double threshold);
int VMfem_clipped_faces(const FemMesh* mesh, const float* values, const float* color_values, const float* normals,
                        double threshold, int side);
int VMfem_boundary_faces(const FemMesh* mesh, const float* unused, const float* color_values, const float* normals);
void VMfem_emit_triangle(NodeVertex* a, NodeVertex* b, NodeVertex* c, ClassCursor* cursor, StripCapture* capture);
void VMfem_color_vertex(ClassCursor* cursor, NodeVertex* vertex);
