// What the cell algorithms share: the case tables of marching cubes, value
// bands and envelopes, flat normals of strips, and the envelope's quads.
#pragma once

#include <cstdint>
#include <vector>

#include "display/emitters.h"
#include "display/graphics_cache.h"
#include "display/structured/rows.h"

// Computes the quad's normals and draws it (points q[p0..p3] in strip order).
void VMemit_envelope_quad(NodeVertex* const* points, const int numbers[4], const float* color, const RowJob* job,
                          StripCapture* capture);

// ---- flat normals of strips (band faces and plane slices) -----------------------

// A crossing point that coincides with a cell corner.
struct CornerMark {
  int coincides;
  int corner;
};
void VMfacet_normal(float out[3], const float a[3], const float b[3], const float c[3]);
int VMmark_collapsed_triangles(NodeVertex* const* slots, const CornerMark* marks, const int* slot_list,
                               int primitive_type, int n, int mark_count, std::uint8_t out_flags[12]);
void VMsum_facet_normals(NodeVertex* vertex, const std::uint8_t* flags, const float (*facet_normals)[3], int first,
                         int count);

// ---- tables --------------------------------------------------------------------

// Marching-cubes cases: the edge mask, two primitive groups {kind, count}
// (kind 1 one strip of count vertices, 2 count separate triangles) and
// the edge numbers of the groups' vertices.
struct CubeCase {
  std::uint16_t edge_mask;
  std::uint16_t zero;
  std::int8_t group[2][2];
  std::int8_t edges[16];
};
extern const CubeCase* const g_cubeCaseTable;  // 256 rows
// The one split of each case's polygons into triangles (edge numbers, each
// triangle wound as its polygon, polygon after polygon): the strips and
// triangles of g_cubeCaseTable draw exactly these, and the isosurface area
// is measured over them. A function, so that tables built during static
// initialisation elsewhere can use it.
struct CubeCaseSplit {
  int count;                 // 0..5
  std::int8_t edges[5][3];
};
const CubeCaseSplit& CubeCaseSplitOf(int cs);  // cs 0..255
// Edge e joins corner g_cubeEdgeCorners[0][e] to corner g_cubeEdgeCorners[1][e]
// (known when compiling, so that the cell loops fold it in).
inline constexpr std::int8_t g_cubeEdgeCorners[2][12] = {{0, 1, 3, 0, 4, 5, 7, 4, 0, 1, 2, 3},
                                                         {1, 2, 2, 3, 5, 6, 6, 7, 4, 5, 6, 7}};
// The closed polygons of case `cs` as lists of cut edges, each wound so that
// its normal points toward the corners above; on a face with two diagonal
// corners above, those corners are cut off singly. The faces (four corners
// each, in order around the face) are walked in the order given, which
// decides where each polygon starts.
std::vector<std::vector<int>> CubeCasePolygons(int cs, const int (&faces)[6][4]);

struct BandCase {
  std::int8_t header[2][2];
  std::int8_t slots[16];
};
extern const std::uint16_t g_bandCornerMasks[4][2];  // per corner: state H, state B
extern const std::int8_t* const g_bandCaseIndex;    // 256 entries
extern const BandCase* const g_bandCaseTable;       // 81 cases

extern const std::int8_t g_envelopeLattice[27][2];
extern const std::uint16_t g_envelopeCornerMask[8];
struct EnvelopeQuad {
  std::uint16_t bit;
  std::int8_t points[4];
  std::int8_t color_corner;
};
extern const EnvelopeQuad g_envelopeEdgeQuads[12];
extern const std::int8_t g_envelopeFaceLattice[9][2];
extern const std::int8_t g_envelopeCornerQuads[4][4];
extern const std::int8_t g_envelopeCellQuad[4];
