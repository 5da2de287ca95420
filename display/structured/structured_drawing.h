// The structured-grid drawing routines that displays call: isoparametric
// faces, blocks and cut-away blocks, isosurfaces, value bands on block
// faces, plane slices and envelopes.
//
// The routines never read the grid node by node while they draw: rows of
// nodes are computed by row workers (rows.h) and handed to the drawing
// thread through one of two pipelines (pipelines.h):
//
//   face rows      one row worker sweeps the rows of a constant-index face:
//                  VMdraw_isopara (block faces, slices), VMdraw_band_face
//                  and VMdraw_envelope_face. The callers of VMdraw_isopara
//                  and VMdraw_envelope_face start the worker
//                  (start_face_row_worker, entry VMstart_isopara_thread)
//                  around them; VMdraw_band_face and the block routines
//                  start and stop it themselves.
//   plane pairs    two row workers and a check worker sweep the cells
//                  between planes k and k + 1: VMdraw_isosurface,
//                  VMdraw_plane_slice and VMdraw_envelope, which start and
//                  stop the workers themselves.
//
// All routines run on the main (drawing) thread and read the drawing state
// of emitters.h (g_drawShader, g_drawColorMode, g_drawNormals,
// g_drawValueColors, g_drawTransparency) and capture while g_graphicsCaching
// or ExportCaptureMode is 1.
#pragma once

#include "display/display_record.h"
#include "display/emitters.h"
#include "display/graphics_cache.h"

struct Field;
struct StructuredGrid;

// The Lighting preference: 1 two-sided lighting; other values one-sided, in
// which case gradient normals of isosurfaces are negated. 1 at start.
extern int g_lightingPreference;

// Status codes of the drawing routines and their workers.
enum IsoparaStatus : int {
  kIsoparaNoRowMemory = 28470,
  kIsoparaThreadFailed = 28505,
  kIsoparaSemaphoreFailed = 28506,
  kIsoparaCheckWaitFailed = 28550,
  kIsoparaWaitFailed = 28551,
  kIsoparaReleaseFailed = 28554,
  kIsoparaCheckReleaseFailed = 28555,
  kIsoparaJobReleaseFailed = 28556,
  kIsoparaStopWaitFailed = 28557,
};

// Draws the face fixed_axis = index of the block (rows along advance_axis,
// vertices along row_axis). The caller has started the face-row worker.
// 28433; 28034 when index lies outside the block; 28470; 28551; 28556.
int VMdraw_isopara(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int index,
                   int advance_axis, int row_axis, int fixed_axis);
int VMdraw_isosurface(const StructuredGrid* grid, const Field* iso_field, const Field* color_field,
                      const IndexBlock* block, double threshold);
int VMdraw_block(const StructuredGrid* grid, const Field* field, const IndexBlock* block);
int VMdraw_cutaway_block(const StructuredGrid* grid, const Field* field, const IndexBlock* block, int a, int b,
                         int c, int corner);
int VMdraw_band_face(const StructuredGrid* grid, const Field* band_field, const Field* color_field,
                     const IndexBlock* block, double low, double high, int index, int axis_a, int axis_b,
                     int axis_c);
// A band face of a block, as VMdraw_band_face, with its normals turned
// round when `turn_normals` is set. The faces are wound in index order and
// their normals taken from the node positions: in a grid whose nodes run
// left-handed those point into the block, and turned round they point out
// of it, as the winding does once the view reads it mirrored.
int VMdraw_block_band_face(const StructuredGrid* grid, const Field* band_field, const Field* color_field,
                           const IndexBlock* block, double low, double high, int index, int axis_a, int axis_b,
                           int axis_c, int turn_normals);
int VMdraw_plane_slice(const StructuredGrid* grid, const Field* field, const IndexBlock* block,
                       const double plane[4]);
int VMdraw_envelope(const StructuredGrid* grid, const Field* envelope_field, const Field* color_field,
                    const IndexBlock* block, double value, double tolerance);
int VMdraw_envelope_face(const StructuredGrid* grid, const Field* envelope_field, const Field* color_field,
                         const IndexBlock* block, double value, double tolerance, int index, int axis_a,
                         int axis_b, int axis_c);
