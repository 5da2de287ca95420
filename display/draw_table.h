// What the display kinds' draw and outline functions share: the outline
// helpers (block and slice edges, plane crossings, contours, mesh
// crossings), the envelope's indicator field and the quad emitter. Each
// kind's own draw and outline functions are in its file in display/kinds/
// (declared in display/kinds/kinds.h, which this header brings in); the
// shading set-up they share is in draw_table.cpp.
//
// Each function is called by a view with its OpenGL context current, the
// dataset's model matrix loaded and the display's cache recording.
// Failures that draw nothing are logged through the status messages
// (status bar), never shown as message boxes. Main thread only.
#pragma once

#include "display/display_kinds.h"
#include "display/display_record.h"
#include "display/kinds/kinds.h"

struct Field;
struct FemMesh;
struct StructuredGrid;
struct NodeVertex;
struct StripCapture;

// ---- outline helpers ---------------------------------------------------------
// The four edges of plane `index` on `axis` within the block (stipple 0
// unless sketch mode 2).
void VMoutline_block_slice(const StructuredGrid* grid, const IndexBlock* block, int index, int axis, int mode);
// The block's twelve edges as grid lines with stipples 0..11.
void VMoutline_block(const StructuredGrid* grid, const IndexBlock* block, int mode);
// The 21 edges of the block with octant `corner` removed at the cut point.
void VMoutline_cutaway(const StructuredGrid* grid, const IndexBlock* block, int cx, int cy, int cz, int corner,
                       int mode);
// Where the plane a x + b y + c z + d = 0 crosses the block's faces.
void VMoutline_plane_slice(const StructuredGrid* grid, const IndexBlock* block, const double plane[4], int mode);
// Contours at `value` on about six planes of `axis` (0 i, 1 j, 2 k).
void VMoutline_iso_contours(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int axis,
                            double value);
// The planes VMoutline_iso_contours contours between lo and hi, in order.
// Returns their count (at most max).
int VMiso_contour_planes(int lo, int hi, int* planes, int max);
// Marching squares at `value` on plane `index` of `axis` within the block.
void VMdraw_plane_contour(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int index,
                          int axis, double value);
// Where the plane crosses the mesh's boundary faces. 28433.
int VMoutline_mesh_plane(const FemMesh* mesh, const double plane[4]);
// Where the iso surface at `value` of the listed elements (ended by -1)
// crosses the plane coordinate[axis] = coordinate.
void VMoutline_mesh_isosurface(const FemMesh* mesh, const int* elements, int axis, double coordinate, double value,
                               const Field* field);

// ---- the envelope's indicator field -------------------------------------------
// Read accessors of the temporary indicator field of an envelope display:
// 1 where |blob value - envelope value| < tolerance, else 0. The blob field,
// value and tolerance come from the three globals below, which the envelope
// draw and outline functions set on the main thread for the length of one
// call: single-threaded use only (one envelope drawn at a time; the row
// workers of that call only read them).
double VMenvelope_indicator_value(const Field* field, std::size_t node);
int VMenvelope_indicator_int(const Field* field, std::size_t node);
extern const Field* g_envelopeBlobField;
extern double g_envelopeValue;
extern double g_envelopeTolerance;

// One quad as a four-vertex triangle strip with the face normal
// (p1 - p0) x (p2 - p0) stored in p0's normal; captured with normals and colours.
void VMemit_quad(NodeVertex* p0, NodeVertex* p1, NodeVertex* p2, NodeVertex* p3, const float color[4],
                 StripCapture* capture);
