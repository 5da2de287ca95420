#include "display/display_kinds.h"

#include <cstring>
#include <string>

#include "model/grid.h"
#include "model/status.h"

namespace {

constexpr unsigned grid(GridType t) { return 1u << t; }
constexpr unsigned kAllButLinear = grid(kGridStructured) | grid(kGridSurface) | grid(kGridFemMesh) | grid(kGridPoints);
constexpr unsigned kStructured = grid(kGridStructured);
constexpr unsigned kMesh = grid(kGridFemMesh);
constexpr unsigned kPoints = grid(kGridPoints);

// Messages that refuse a kind, by grid type 0..4.
constexpr int kRefusalByGridType[] = {28041, 28043, 28042, 28040, 28044};

}  // namespace

// The draw and outline slots stay null until each kind's drawing lands.
const DisplayKindRow kDisplayKindTable[kDisplayKindCount] = {
    {kDisplayNone, "none", 0, kAllButLinear, false, false, nullptr, nullptr},
    {kDisplayBox, "bounding box", 28303, kAllButLinear, true, true, nullptr, nullptr},
    {kDisplayIsosurface, "isosurface", 28330, kStructured, false, true, nullptr, nullptr},
    {kDisplaySlice, "slice", 28328, kStructured, false, true, nullptr, nullptr},
    {kDisplayValueBand, "value band", 28329, kStructured, false, true, nullptr, nullptr},
    {kDisplayCutaway, "cut-away block", 28308, kStructured, false, true, nullptr, nullptr},
    {kDisplayBlock, "block", 28352, kStructured, false, true, nullptr, nullptr},
    {kDisplayBoundary, "boundary", 28305, kStructured, true, true, nullptr, nullptr},
    {kDisplayPlane, "oblique plane", 28312, kStructured, false, true, nullptr, nullptr},
    {kDisplayGridOutline, "grid outline", 28325, kStructured, true, true, nullptr, nullptr},
    {kDisplaySubBlock, "sub-block", 28347, kStructured, false, true, nullptr, nullptr},
    {kDisplayRangeSlice, "range slice", 28307, kStructured, false, true, nullptr, nullptr},
    {kDisplayProbeLines, "probe lines", 28310, kStructured, true, false, nullptr, nullptr},
    {kDisplayEnvelope, "envelope", 28316, kStructured, false, true, nullptr, nullptr},
    {kDisplayUnused14, "(not used)", 28351, 0u, false, false, nullptr, nullptr},
    {kDisplayMeshCut, "mesh cut", 28323, kMesh, false, false, nullptr, nullptr},
    {kDisplayMeshIsosurface, "mesh isosurface", 28322, kMesh, false, false, nullptr, nullptr},
    {kDisplayMeshOnly, "mesh, no geometry", 28321, kMesh, false, false, nullptr, nullptr},
    {kDisplayMeshSection, "mesh section", 28317, kMesh, false, false, nullptr, nullptr},
    {kDisplayMeshBoundary, "mesh boundary", 28324, kMesh, false, false, nullptr, nullptr},
    {kDisplaySourcePoints, "source points", 28353, kPoints, false, true, nullptr, nullptr},
};

char g_displayKindNames[kDisplayKindCount][kDisplayKindNameSize] = {};

const DisplayKindRow* VMdisplay_kind_row(int kind) {
  return (kind >= 0 && kind < kDisplayKindCount) ? &kDisplayKindTable[kind] : nullptr;
}

int VMdisplay_kind_allows_grid(int kind, int grid_type) {
  const DisplayKindRow* row = VMdisplay_kind_row(kind);
  if (!row || grid_type < 0 || grid_type > kGridPoints) return 0;
  return (row->grid_types & (1u << grid_type)) ? 1 : 0;
}

int VMdisplay_kind_refusal(int grid_type) {
  return (grid_type >= 0 && grid_type <= kGridPoints) ? kRefusalByGridType[grid_type] : 0;
}

void VMload_display_kind_names() {
  for (int k = 0; k < kDisplayKindCount; ++k) {
    char* slot = g_displayKindNames[k];
    slot[0] = '\0';
    if (kDisplayKindTable[k].name_id == 0) continue;
    std::string text;
    LoadMessageString(kDisplayKindTable[k].name_id, text);
    std::size_t n = text.size();
    if (n > kDisplayKindNameSize - 1) {
      n = kDisplayKindNameSize - 1;
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(slot, text.data(), n);
    slot[n] = '\0';
  }
}
