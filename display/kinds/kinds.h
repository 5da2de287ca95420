// What each display kind's file in display/kinds/ gives the kind table
// (display/display_kinds.cpp): its parameter functions, its workspace
// save and load, and its draw and outline functions. One file per kind;
// kinds that share a parameter layout share a file.
//
// The draw and outline functions are called by a view with its OpenGL
// context current, the dataset's model matrix loaded and the display's
// cache recording. Draw functions set the drawing state (g_drawShader,
// g_drawColorMode, g_drawTransparency, g_drawNormals, g_drawValueColors)
// through the draw context before they draw. Outline functions capture
// nothing, except the probe-line outline. Failures that draw nothing are
// logged through the status messages (status bar), never shown as message
// boxes. Main thread only.
#pragma once

#include "display/display_kinds.h"
#include "display/display_params.h"
#include "display/display_record.h"
#include "display/draw_context.h"

// ---- parameter functions: one set per layout (and per kind where kinds of one layout differ)
extern const DisplayParamOps kMovedOnlyParams;       // kinds 0, 1, 9: redrawn when the grid moves
extern const DisplayParamOps kBoxParams;             // kinds 1, 9 (box.cpp)
extern const DisplayParamOps kIsosurfaceParams;      // kind 2 (isosurface.cpp)
extern const DisplayParamOps kSliceParams;           // kind 3 (slice.cpp)
extern const DisplayParamOps kValueBandParams;       // kind 4 (value_band.cpp)
extern const DisplayParamOps kCutawayParams;         // kind 5 (cutaway.cpp)
extern const DisplayParamOps kBlockParams;           // kinds 6, 7, 10 (block.cpp)
extern const DisplayParamOps kPlaneParams;           // kind 8 (plane.cpp)
extern const DisplayParamOps kRangeSliceParams;      // kind 11 (range_slice.cpp)
extern const DisplayParamOps kProbeParams;           // kind 12 (probe.cpp)
extern const DisplayParamOps kEnvelopeParams;        // kind 13 (envelope.cpp)
extern const DisplayParamOps kMeshPlaneParams;       // kinds 15, 18 (mesh_plane.cpp)
extern const DisplayParamOps kMeshIsosurfaceParams;  // kind 16 (mesh_isosurface.cpp)
extern const DisplayParamOps kMeshOnlyParams;        // kind 17 (mesh_fields.cpp)
extern const DisplayParamOps kMeshBoundaryParams;    // kind 19 (mesh_fields.cpp)
extern const DisplayParamOps kSourcePointParams;     // kind 20 (source_points.cpp)

// ---- workspace values ----------------------------------------------------------------
void VMsave_color_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_color_display(DisplayRecord* display, const DisplayItemReader& in);
void VMsave_isosurface_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_isosurface_display(DisplayRecord* display, const DisplayItemReader& in);
void VMsave_slice_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_slice_display(DisplayRecord* display, const DisplayItemReader& in);
void VMsave_value_band_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_value_band_display(DisplayRecord* display, const DisplayItemReader& in);
void VMsave_cutaway_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_cutaway_display(DisplayRecord* display, const DisplayItemReader& in);
void VMsave_block_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_block_display(DisplayRecord* display, const DisplayItemReader& in);
void VMsave_plane_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_plane_display(DisplayRecord* display, const DisplayItemReader& in);
void VMsave_range_slice_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_range_slice_display(DisplayRecord* display, const DisplayItemReader& in);
void VMsave_envelope_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_envelope_display(DisplayRecord* display, const DisplayItemReader& in);
void VMsave_source_points_display(const DisplayRecord* display, DisplayItemWriter& out);
void VMload_source_points_display(DisplayRecord* display, const DisplayItemReader& in);

// ---- draw and outline functions --------------------------------------------------------
void VMdraw_box_display(DisplayRecord* display, DrawContext& context);
void VMoutline_box_display(DisplayRecord* display, DrawContext& context);
void VMdraw_isosurface_display(DisplayRecord* display, DrawContext& context);
void VMoutline_isosurface_display(DisplayRecord* display, DrawContext& context);
void VMdraw_slice_display(DisplayRecord* display, DrawContext& context);
void VMoutline_slice_display(DisplayRecord* display, DrawContext& context);
void VMdraw_value_band_display(DisplayRecord* display, DrawContext& context);
void VMoutline_value_band_display(DisplayRecord* display, DrawContext& context);
void VMdraw_cutaway_display(DisplayRecord* display, DrawContext& context);
void VMoutline_cutaway_display(DisplayRecord* display, DrawContext& context);
void VMdraw_block_display(DisplayRecord* display, DrawContext& context);
void VMoutline_block_display(DisplayRecord* display, DrawContext& context);
void VMdraw_boundary_display(DisplayRecord* display, DrawContext& context);
void VMoutline_boundary_display(DisplayRecord* display, DrawContext& context);
void VMdraw_plane_display(DisplayRecord* display, DrawContext& context);
void VMoutline_plane_display(DisplayRecord* display, DrawContext& context);
void VMdraw_grid_outline_display(DisplayRecord* display, DrawContext& context);
void VMoutline_grid_outline_display(DisplayRecord* display, DrawContext& context);
void VMdraw_sub_block_display(DisplayRecord* display, DrawContext& context);
void VMdraw_range_slice_display(DisplayRecord* display, DrawContext& context);
void VMoutline_range_slice_display(DisplayRecord* display, DrawContext& context);
void VMdraw_probe_display(DisplayRecord* display, DrawContext& context);
void VMoutline_probe_display(DisplayRecord* display, DrawContext& context);
void VMdraw_envelope_display(DisplayRecord* display, DrawContext& context);
void VMoutline_envelope_display(DisplayRecord* display, DrawContext& context);
void VMdraw_mesh_cut_display(DisplayRecord* display, DrawContext& context);
void VMoutline_mesh_plane_display(DisplayRecord* display, DrawContext& context);
void VMdraw_mesh_isosurface_display(DisplayRecord* display, DrawContext& context);
void VMoutline_mesh_isosurface_display(DisplayRecord* display, DrawContext& context);
void VMdraw_mesh_section_display(DisplayRecord* display, DrawContext& context);
void VMdraw_mesh_boundary_display(DisplayRecord* display, DrawContext& context);
void VMoutline_mesh_boundary_display(DisplayRecord* display, DrawContext& context);
void VMdraw_source_points_display(DisplayRecord* display, DrawContext& context);
void VMoutline_source_points_display(DisplayRecord* display, DrawContext& context);
