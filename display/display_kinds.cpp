/*
 * Holds the constant table that describes each display kind, and answers questions about a kind by
 * looking up its row. Lookups go through VMdisplay_kind_row, whose null result for a number out of
 * range becomes a zero or null answer in the callers. Property dialogs and translated names are
 * kept in separate arrays with the same index, because they are filled at run time. The last
 * function uses a display's valid flags to choose between replaying a recorded drawing and
 * recording it again.
 */
#include "display/display_kinds.h"

#include <cstring>
#include <string>

#include "display/graphics_cache.h"
#include "display/kinds/kinds.h"
#include "model/grid.h"
#include "model/status.h"
#include "platform/sys/abort_flag.h"

namespace {

// One bit per grid type, so a row can allow several types and a test is a single AND.
constexpr unsigned grid(GridType t) { return 1u << t; }
constexpr unsigned kAllButLinear = grid(kGridStructured) | grid(kGridSurface) | grid(kGridFemMesh) | grid(kGridPoints);
constexpr unsigned kStructured = grid(kGridStructured);
constexpr unsigned kMesh = grid(kGridFemMesh);
constexpr unsigned kPoints = grid(kGridPoints);

// Messages that refuse a kind, by grid type 0..4.
constexpr int kRefusalByGridType[] = {28041, 28043, 28042, 28040, 28044};

}  // namespace

// Kind, label, name id, grid types, lines only, saved, parameters, draw,
// outline, workspace save and load, export boxes (shape, filled, with),
// dialog template, new-display command.
const DisplayKindRow kDisplayKindTable[kDisplayKindCount] = {
    {kDisplayNone, "none", 0, kAllButLinear, false, false, &kMovedOnlyParams, nullptr, nullptr, nullptr, nullptr,
     {0, 0, kDisplayNone}, 0, 0},
    {kDisplayBox, "bounding box", 28303, kAllButLinear, true, true, &kBoxParams, VMdraw_box_display,
     VMoutline_box_display, VMsave_color_display, VMload_color_display, {0, 0, kDisplayBox}, 0, 0},
    {kDisplayIsosurface, "isosurface", 28330, kStructured, false, true, &kIsosurfaceParams, VMdraw_isosurface_display,
     VMoutline_isosurface_display, VMsave_isosurface_display, VMload_isosurface_display,
     {1029, 1035, kDisplayIsosurface}, 171, 32794},
    {kDisplaySlice, "slice", 28328, kStructured, false, true, &kSliceParams, VMdraw_slice_display,
     VMoutline_slice_display, VMsave_slice_display, VMload_slice_display, {1022, 1023, kDisplaySlice}, 185, 32797},
    {kDisplayValueBand, "value band", 28329, kStructured, false, true, &kValueBandParams, VMdraw_value_band_display,
     VMoutline_value_band_display, VMsave_value_band_display, VMload_value_band_display,
     {1024, 1025, kDisplayValueBand}, 173, 32795},
    {kDisplayCutaway, "cut-away block", 28308, kStructured, false, true, &kCutawayParams, VMdraw_cutaway_display,
     VMoutline_cutaway_display, VMsave_cutaway_display, VMload_cutaway_display, {1011, 1027, kDisplayCutaway}, 170,
     32791},
    {kDisplayBlock, "block", 28352, kStructured, false, true, &kBlockParams, VMdraw_block_display,
     VMoutline_block_display, VMsave_block_display, VMload_block_display, {1028, 0, kDisplayBlock}, 166, 32796},
    {kDisplayBoundary, "boundary", 28305, kStructured, true, true, &kBlockParams, VMdraw_boundary_display,
     VMoutline_boundary_display, VMsave_block_display, VMload_block_display, {1007, 0, kDisplayBoundary}, 167, 32793},
    {kDisplayPlane, "oblique plane", 28312, kStructured, false, true, &kPlaneParams, VMdraw_plane_display,
     VMoutline_plane_display, VMsave_plane_display, VMload_plane_display, {1013, 1014, kDisplayPlane}, 187, 32800},
    {kDisplayGridOutline, "grid outline", 28325, kStructured, true, true, &kBoxParams, VMdraw_grid_outline_display,
     VMoutline_grid_outline_display, VMsave_color_display, VMload_color_display, {1017, 0, kDisplayGridOutline}, 169,
     32792},
    {kDisplaySubBlock, "sub-block", 28347, kStructured, false, true, &kBlockParams, VMdraw_sub_block_display,
     VMoutline_block_display, VMsave_block_display, VMload_block_display, {1026, 0, kDisplaySubBlock}, 0, 0},
    {kDisplayRangeSlice, "range slice", 28307, kStructured, false, true, &kRangeSliceParams,
     VMdraw_range_slice_display, VMoutline_range_slice_display, VMsave_range_slice_display,
     VMload_range_slice_display, {1009, 1037, kDisplayRangeSlice}, 186, 32799},
    {kDisplayProbeLines, "probe lines", 28310, kStructured, true, false, &kProbeParams, VMdraw_probe_display,
     VMoutline_probe_display, nullptr, nullptr, {0, 0, kDisplayProbeLines}, 0, 0},
    {kDisplayEnvelope, "envelope", 28316, kStructured, false, true, &kEnvelopeParams, VMdraw_envelope_display,
     VMoutline_envelope_display, VMsave_envelope_display, VMload_envelope_display, {1015, 1016, kDisplayEnvelope},
     168, 32798},
    {kDisplayUnused14, "(not used)", 28351, 0u, false, false, nullptr, nullptr, nullptr, nullptr, nullptr,
     {0, 0, kDisplayUnused14}, 0, 0},
    {kDisplayMeshCut, "mesh cut", 28323, kMesh, false, false, &kMeshPlaneParams, VMdraw_mesh_cut_display,
     VMoutline_mesh_plane_display, nullptr, nullptr, {0, 0, kDisplayMeshCut}, 0, 0},
    {kDisplayMeshIsosurface, "mesh isosurface", 28322, kMesh, false, false, &kMeshIsosurfaceParams,
     VMdraw_mesh_isosurface_display, VMoutline_mesh_isosurface_display, nullptr, nullptr,
     {0, 0, kDisplayMeshIsosurface}, 0, 0},
    {kDisplayMeshOnly, "mesh, no geometry", 28321, kMesh, false, false, &kMeshOnlyParams, nullptr,
     VMoutline_box_display, nullptr, nullptr, {0, 0, kDisplayMeshOnly}, 0, 0},
    {kDisplayMeshSection, "mesh section", 28317, kMesh, false, false, &kMeshPlaneParams, VMdraw_mesh_section_display,
     VMoutline_mesh_plane_display, nullptr, nullptr, {0, 0, kDisplayMeshSection}, 0, 0},
    {kDisplayMeshBoundary, "mesh boundary", 28324, kMesh, false, false, &kMeshBoundaryParams,
     VMdraw_mesh_boundary_display, VMoutline_mesh_boundary_display, nullptr, nullptr,
     {1020, 1021, kDisplayMeshBoundary}, 0, 0},
    // Source points go with the sub-blocks' shape box and are never filled.
    {kDisplaySourcePoints, "source points", 28353, kPoints, false, true, &kSourcePointParams,
     VMdraw_source_points_display, VMoutline_source_points_display, VMsave_source_points_display,
     VMload_source_points_display, {0, 0, kDisplaySubBlock}, 188, 32801},
};

// A reference to the same array, not a second copy, so the two names cannot drift apart.
const DisplayKindRow (&DisplayDrawTable)[kDisplayKindCount] = kDisplayKindTable;

namespace {
// Kept outside the table because the rows are constant; a slot stays null until
// VMset_display_kind_dialog fills it.
DisplayDialogFunction g_kindDialogs[kDisplayKindCount] = {};
}  // namespace

void VMset_display_kind_dialog(int kind, DisplayDialogFunction run) {
  const DisplayKindRow* row = VMdisplay_kind_row(kind);
  // The row test also guards the array index: a number out of range has a null row and is ignored.
  if (row && row->dialog) g_kindDialogs[kind] = run;
}

DisplayDialogFunction VMdisplay_kind_dialog(int kind) {
  return VMdisplay_kind_row(kind) ? g_kindDialogs[kind] : nullptr;
}

char g_displayKindNames[kDisplayKindCount][kDisplayKindNameSize] = {};

const DisplayKindRow* VMdisplay_kind_row(int kind) {
  return (kind >= 0 && kind < kDisplayKindCount) ? &kDisplayKindTable[kind] : nullptr;
}

int VMdisplay_kind_allows_grid(int kind, int grid_type) {
  const DisplayKindRow* row = VMdisplay_kind_row(kind);
  // The range test must come before the shift and keeps it within the bits that the grid masks
  // use.
  if (!row || grid_type < 0 || grid_type > kGridPoints) return 0;
  return (row->grid_types & (1u << grid_type)) ? 1 : 0;
}

int VMdisplay_kind_refusal(int grid_type) {
  return (grid_type >= 0 && grid_type <= kGridPoints) ? kRefusalByGridType[grid_type] : 0;
}

Field** VMdisplay_shade_field(DisplayRecord* display) {
  const DisplayKindRow* row = display ? VMdisplay_kind_row(display->kind) : nullptr;
  // Three things can be absent: the row, its parameter functions, or the shade_field function
  // among them. Each gives null, so callers need only one test. The result is the address of the
  // field pointer, which lets a caller replace the field as well as read it.
  return row && row->params && row->params->shade_field ? row->params->shade_field(display) : nullptr;
}

IndexBlock* VMdisplay_block(DisplayRecord* display) {
  const DisplayKindRow* row = display ? VMdisplay_kind_row(display->kind) : nullptr;
  return row && row->params && row->params->block ? row->params->block(display) : nullptr;
}

int VMdisplay_is_wound_in_space(const DisplayRecord* display) {
  return display && (display->kind == kDisplayBlock || display->kind == kDisplayCutaway ||
                     display->kind == kDisplaySlice || display->kind == kDisplayRangeSlice);
}

int VMdisplay_is_single_face(DisplayRecord* display) {
  if (!display || (display->kind != kDisplayBlock && display->kind != kDisplayCutaway &&
                   display->kind != kDisplayValueBand && display->kind != kDisplayEnvelope))
    return 0;
  const IndexBlock* block = VMdisplay_block(display);
  if (!block) return 0;
  // Walks the block as three low/high pairs, which relies on its six 32-bit members lying one
  // after another from i0. With 0..9, 4..4 and 0..7 the second pair is equal, so the result is 1.
  const std::uint32_t* b = &block->i0;
  for (int a = 0; a < 3; ++a)
    if (b[2 * a] == b[2 * a + 1]) return 1;
  return 0;
}

void VMload_display_kind_names() {
  for (int k = 0; k < kDisplayKindCount; ++k) {
    char* slot = g_displayKindNames[k];
    // Emptied first, so a kind without a name id ends up with an empty string.
    slot[0] = '\0';
    if (kDisplayKindTable[k].name_id == 0) continue;
    std::string text;
    LoadMessageString(kDisplayKindTable[k].name_id, text);
    std::size_t n = text.size();
    // The cut must not split a UTF-8 character. Bytes of the form 10xxxxxx continue a character,
    // so n moves back until text[n] starts one. For a 16-byte text ending in a two-byte character,
    // n starts at 15, where the second byte lies, and moves to 14; the 14 bytes before that
    // character are kept.
    if (n > kDisplayKindNameSize - 1) {
      n = kDisplayKindNameSize - 1;
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
  }
}

int VMdraw_display_cached(DisplayRecord* display, int outline, DisplayDrawFunction draw) {
  if (!display) return 0;
  // Body and outline each have their own flag and cache, so recording one leaves the other's state
  // alone.
  const std::uint32_t valid = outline ? kDisplayOutlineCacheValid : kDisplayBodyCacheValid;
  CacheChunk** cache = outline ? &display->outline_cache : &display->body_cache;
  // Both conditions are needed: setters clear the flag without releasing the cache, and a set flag
  // is of no use without a chunk to replay.
  if ((display->flags & valid) && *cache) {
    VMcache_replay(*cache);
    return 1;
  }
  VMcache_begin(cache);
  DrawContext context = DrawContext::begin();
  // A function passed by the caller takes precedence; without one the kind's own body or outline
  // function is chosen.
  if (draw) draw(display, context);
  else quandor::display::draw(display, outline, context);
  // The recording is closed before the flag is decided, also when the work was interrupted, so
  // begin and end stay paired.
  VMcache_end();
  // An interrupted or failed recording is never replayed.
  if (*cache && !g_abortRequested.load())
    display->flags |= valid;
  else
    display->flags &= ~valid;
  // Zero covers both a fresh recording and a null display; it does not mean that the drawing
  // failed.
  return 0;
}
