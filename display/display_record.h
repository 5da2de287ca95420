// Display records: one way of showing one dataset (bounding box, isosurface,
// slice, block, ...). Every dataset owns a circular ring of DisplayRecords.
// This file holds the record and its freeing; the table of kinds is
// display_kinds.h. The redraw-suspend counter and the world and scene
// extents that the views fit themselves to belong to the model, which
// needs them too (model/redraw_suspend.h, model/extents.h).
#pragma once

#include <cstdint>

#include "model/extents.h"
#include "model/redraw_suspend.h"

struct Dataset;
struct Field;
struct Shader;
struct CacheChunk;
struct Workspace;

enum DisplayKind : int {
  kDisplayNone = 0,
  kDisplayBox = 1,
  kDisplayIsosurface = 2,
  kDisplaySlice = 3,
  kDisplayValueBand = 4,
  kDisplayCutaway = 5,
  kDisplayBlock = 6,
  kDisplayBoundary = 7,
  kDisplayPlane = 8,
  kDisplayGridOutline = 9,
  kDisplaySubBlock = 10,
  kDisplayRangeSlice = 11,
  kDisplayProbeLines = 12,
  kDisplayEnvelope = 13,
  kDisplayUnused14 = 14,
  kDisplayMeshCut = 15,
  kDisplayMeshIsosurface = 16,
  kDisplayMeshOnly = 17,
  kDisplayMeshSection = 18,
  kDisplayMeshBoundary = 19,
  kDisplaySourcePoints = 20,
};

enum DisplayFlags : std::uint32_t {
  kDisplayChanged = 0x01,
  kDisplayHighlighted = 0x02,
  kDisplayVisible = 0x04,
  kDisplayHighlightDrawn = 0x08,
  kDisplayDrawn = 0x10,
  kDisplayBodyCacheValid = 0x20,
  kDisplayOutlineCacheValid = 0x40,
};

// Sub-block of a structured grid, bounds inclusive: i0, i1, j0, j1, k0, k1.
struct IndexBlock {
  std::uint32_t i0, i1, j0, j1, k0, k1;
};

inline constexpr int kDisplayParamBytes = 120;

struct DisplayRecord {
  std::int8_t kind;
  std::int8_t drawn_level;  // -1: never drawn
  std::uint8_t level;
  std::uint32_t flags;
  Shader* shader;
  alignas(8) unsigned char params[kDisplayParamBytes];
  Dataset* dataset;
  CacheChunk* body_cache;
  CacheChunk* outline_cache;
  DisplayRecord* next;
  DisplayRecord* prev;
  DisplayRecord* saved_copy;
  std::int32_t saved_copy_valid;
  float transparency;
  std::int32_t mode;
  std::int32_t lines_only;
};

// Parameters of a mesh isosurface (kind 16): the three element lists are
// owned by the display.
struct MeshIsosurfaceParams {
  Field* iso_field;
  Field* shade_field;
  double threshold;
  void* element_lists[3];
};
static_assert(sizeof(MeshIsosurfaceParams) <= kDisplayParamBytes);

// Frees a display: kind 16's element lists, the saved copy, both caches and
// the record. Null is ignored. The display must be unlinked (or its whole
// ring being freed).
void VMfree_display(DisplayRecord* display);
// Frees a dataset's whole display ring from its head (the ring ends at the
// head or at a null link). Null is ignored.
void VMfree_display_ring(DisplayRecord* head);

namespace quandor::display {

// Installs VMfree_display_ring as the model's display release, so that
// freeing a dataset frees its display ring (model/release_hooks.h). The application
// calls it once at start-up; calling it again changes nothing.
void install_model_hooks();

}  // namespace quandor::display
